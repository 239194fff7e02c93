#include "net/update_signature.h"

#include <algorithm>
#include <sodium.h>

#include "util/md5.h"
#include "net/net_settings.h"

namespace
{
bool DecodeSignature(const std::string& text, unsigned char (&signature)[crypto_sign_BYTES])
{
    size_t length = 0;
    return sodium_base642bin(signature, sizeof(signature), text.c_str(), text.size(), nullptr, &length,
                             nullptr, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == sizeof(signature);
}

bool PublicKey(unsigned char (&key)[crypto_sign_PUBLICKEYBYTES])
{
    const char* hex = TESMAR_UPDATE_PUBLIC_KEY_HEX;
    size_t length = 0;
    return hex[0] &&
           sodium_hex2bin(key, sizeof(key), hex, std::char_traits<char>::length(hex), nullptr, &length,
                          nullptr) == 0 &&
           length == sizeof(key);
}
} // namespace

bool HasUpdateSigningKey()
{
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    return PublicKey(key);
}

bool IsWellFormedSignature(const std::string& signatureBase64)
{
    unsigned char signature[crypto_sign_BYTES];
    return DecodeSignature(signatureBase64, signature);
}

struct DownloadCheck::State
{
    md5 digest;
    crypto_sign_state signature;
};

DownloadCheck::DownloadCheck() : m_state(std::make_unique<State>())
{
    Restart();
}

DownloadCheck::~DownloadCheck() = default;

// No sodium_init: it only picks CPU-specific code for primitives this check never uses (BLAKE2b, Argon2,
// ChaCha20, Salsa20, Poly1305, X25519) and sets up the random generator and guarded allocations, which it
// does not use either, while calling it would link all of them into the module that digests its own file
// at every load. SHA-512 and Ed25519 have a single portable implementation that needs no set-up.
void DownloadCheck::Restart()
{
    m_state->digest = md5();
    crypto_sign_init(&m_state->signature);
}

void DownloadCheck::Add(const char* data, size_t length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    // md5 counts in unsigned int: hand it the bytes in pieces that always fit.
    for (size_t done = 0; done < length;)
    {
        const unsigned int piece = static_cast<unsigned int>(std::min<size_t>(length - done, 1u << 20));
        m_state->digest.Update(bytes + done, piece);
        done += piece;
    }
    crypto_sign_update(&m_state->signature, bytes, length);
}

bool DownloadCheck::Holds(const std::string& digestHex, const std::string& signatureBase64)
{
    m_state->digest.Finalize();
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    unsigned char signature[crypto_sign_BYTES];
    if (DigestHex(m_state->digest.Digest()) != digestHex || !PublicKey(key) ||
        !DecodeSignature(signatureBase64, signature))
        return false;
    return crypto_sign_final_verify(&m_state->signature, signature, key) == 0;
}
