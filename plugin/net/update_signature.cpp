#include "net/update_signature.h"

#include <cstdio>
#include <sodium.h>

#include "net/TSUpdater.h"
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

bool ReadDownloadedModule(const std::string& path, std::string& bytes)
{
    bytes.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char block[4096];
    size_t got;
    bool fits = true;
    while (fits && (got = std::fread(block, 1, sizeof(block), file)) > 0)
    {
        fits = bytes.size() + got <= TS_UPDATER_MAX_DOWNLOAD_BYTES;
        if (fits)
            bytes.append(block, got);
    }
    const bool ok = fits && !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool VerifyUpdateSignature(const std::string& bytes, const std::string& signatureBase64)
{
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    unsigned char signature[crypto_sign_BYTES];
    if (sodium_init() < 0 || !PublicKey(key) || !DecodeSignature(signatureBase64, signature))
        return false;
    return crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), key) == 0;
}
