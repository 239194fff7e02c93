// Release signing for the updater: the update server sends this signature with each offer, and the plugin
// installs only a module that verifies under the public key its build fixes. The signature is Ed25519ph
// (RFC 8032's pre-hashed Ed25519: the key signs the SHA-512 of the file), so the plugin can check a download
// piece by piece as it arrives instead of holding a frame for the whole module.
//
//   tesmar-sign keygen SEEDFILE            makes a secret seed (mode 0600); prints the public key (hex)
//   tesmar-sign pubkey SEEDFILE            prints the public key of an existing seed
//   tesmar-sign sign SEEDFILE MODULE       prints the base64 Ed25519ph signature of the module file
//   tesmar-sign verify PUBKEY MODULE SIG   exit status 0 when the signature is valid
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Feeds the file's bytes to the pre-hashed signature state, a block at a time.
bool HashFile(const std::string& path, crypto_sign_state& state)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    crypto_sign_init(&state);
    unsigned char block[64 * 1024];
    for (size_t got; (got = std::fread(block, 1, sizeof(block), file)) > 0;)
        crypto_sign_update(&state, block, got);
    const bool read = !std::ferror(file);
    std::fclose(file);
    return read;
}

bool ReadAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    out = content.str();
    return true;
}

bool LoadSeed(const std::string& path, unsigned char (&seed)[crypto_sign_SEEDBYTES])
{
    std::string text;
    size_t length = 0;
    return ReadAll(path, text) &&
           sodium_base642bin(seed, sizeof(seed), text.c_str(), text.size(), " \r\n", &length, nullptr,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == sizeof(seed);
}

void PrintPublicKey(const unsigned char (&seed)[crypto_sign_SEEDBYTES])
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    char hex[sizeof(pk) * 2 + 1];
    sodium_bin2hex(hex, sizeof(hex), pk, sizeof(pk));
    std::printf("%s\n", hex);
    sodium_memzero(sk, sizeof(sk));
}

int Keygen(const std::string& path)
{
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0)
    {
        std::fprintf(stderr, "tesmar-sign: %s exists; not overwriting a key\n", path.c_str());
        return 1;
    }
    unsigned char seed[crypto_sign_SEEDBYTES];
    randombytes_buf(seed, sizeof(seed));
    char text[sodium_base64_ENCODED_LEN(crypto_sign_SEEDBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof(text), seed, sizeof(seed), sodium_base64_VARIANT_ORIGINAL);
    umask(077);
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || std::fprintf(file, "%s\n", text) < 0 || std::fclose(file) != 0)
    {
        std::fprintf(stderr, "tesmar-sign: cannot write %s\n", path.c_str());
        return 1;
    }
    PrintPublicKey(seed);
    sodium_memzero(seed, sizeof(seed));
    return 0;
}

int Sign(const std::string& seedPath, const std::string& modulePath)
{
    unsigned char seed[crypto_sign_SEEDBYTES];
    crypto_sign_state module;
    if (!LoadSeed(seedPath, seed) || !HashFile(modulePath, module))
    {
        std::fprintf(stderr, "tesmar-sign: cannot read the seed or the module\n");
        return 1;
    }
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, seed);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_final_create(&module, signature, nullptr, sk);
    sodium_memzero(sk, sizeof(sk));
    sodium_memzero(seed, sizeof(seed));
    char text[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof(text), signature, sizeof(signature), sodium_base64_VARIANT_ORIGINAL);
    std::printf("%s\n", text);
    return 0;
}

int Verify(const std::string& publicHex, const std::string& modulePath, const std::string& signatureText)
{
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char signature[crypto_sign_BYTES];
    size_t pkLength = 0, sigLength = 0;
    crypto_sign_state module;
    if (sodium_hex2bin(pk, sizeof(pk), publicHex.c_str(), publicHex.size(), nullptr, &pkLength, nullptr) !=
            0 ||
        pkLength != sizeof(pk) ||
        sodium_base642bin(signature, sizeof(signature), signatureText.c_str(), signatureText.size(), nullptr,
                          &sigLength, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        sigLength != sizeof(signature) || !HashFile(modulePath, module))
    {
        std::fprintf(stderr, "tesmar-sign: malformed key, signature or unreadable module\n");
        return 2;
    }
    const bool valid = crypto_sign_final_verify(&module, signature, pk) == 0;
    std::printf("%s\n", valid ? "valid" : "INVALID");
    return valid ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3)
        return Keygen(argv[2]);
    if (command == "pubkey" && argc == 3)
    {
        unsigned char seed[crypto_sign_SEEDBYTES];
        if (!LoadSeed(argv[2], seed))
            return 1;
        PrintPublicKey(seed);
        return 0;
    }
    if (command == "sign" && argc == 4)
        return Sign(argv[2], argv[3]);
    if (command == "verify" && argc == 5)
        return Verify(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: tesmar-sign keygen SEEDFILE | pubkey SEEDFILE | sign SEEDFILE MODULE | "
                         "verify PUBKEY MODULE SIGNATURE\n");
    return 2;
}
