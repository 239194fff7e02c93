/* Makes (once) the update signing key of a test build and prints its public half in hexadecimal.
 * The secret seed stays in the build directory; it is never part of the repository. */
#include <sodium.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    char text[sodium_base64_ENCODED_LEN(crypto_sign_SEEDBYTES, sodium_base64_VARIANT_ORIGINAL)];
    char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
    size_t length = 0;
    FILE* file;
    if (argc != 2 || sodium_init() < 0)
        return 1;
    file = fopen(argv[1], "r");
    if (file)
    {
        size_t got = fread(text, 1, sizeof(text) - 1, file);
        fclose(file);
        text[got] = '\0';
        if (sodium_base642bin(seed, sizeof(seed), text, strlen(text), " \r\n", &length, NULL,
                              sodium_base64_VARIANT_ORIGINAL) != 0 ||
            length != sizeof(seed))
            return 2;
    }
    else
    {
        randombytes_buf(seed, sizeof(seed));
        sodium_bin2base64(text, sizeof(text), seed, sizeof(seed), sodium_base64_VARIANT_ORIGINAL);
        umask(077);
        file = fopen(argv[1], "w");
        if (!file || fprintf(file, "%s\n", text) < 0 || fclose(file) != 0)
            return 3;
    }
    crypto_sign_seed_keypair(pk, sk, seed);
    sodium_bin2hex(hex, sizeof(hex), pk, sizeof(pk));
    printf("%s", hex);
    return 0;
}
