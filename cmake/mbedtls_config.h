/*
 * The module's mbedTLS configuration (cmake/StaticDepsBuild.cmake puts it in place of the library's own
 * config.h, so libcurl sees the headers as the library was built). A TLS 1.2 client and nothing more:
 * ECDHE key exchange (NIST P-256, P-384 and P-521, X25519) authenticated by RSA or ECDSA certificates,
 * AES-GCM, ChaCha20-Poly1305 and AES-CBC (with encrypt-then-MAC), SNI, extended master secret. Left out:
 * TLS 1.1 and older, the server side, DTLS, PSK, finite-field DHE, the other ciphers, renegotiation,
 * session tickets and the library's debug, self-test and text-dump code.
 */
#ifndef TESMAR_MBEDTLS_CONFIG_H
#define TESMAR_MBEDTLS_CONFIG_H

/* Platform: time for certificate validity, the file system for the host's CA store, getrandom() (or
 * /dev/urandom) for seeds. */
#define MBEDTLS_HAVE_ASM
#define MBEDTLS_HAVE_TIME
#define MBEDTLS_HAVE_TIME_DATE
#define MBEDTLS_FS_IO
#define MBEDTLS_ENTROPY_C
#define MBEDTLS_CTR_DRBG_C
#define MBEDTLS_AESNI_C

/* TLS 1.2, client side. */
#define MBEDTLS_SSL_TLS_C
#define MBEDTLS_SSL_CLI_C
#define MBEDTLS_SSL_PROTO_TLS1_2
#define MBEDTLS_SSL_SERVER_NAME_INDICATION
#define MBEDTLS_SSL_EXTENDED_MASTER_SECRET
#define MBEDTLS_SSL_ENCRYPT_THEN_MAC
#define MBEDTLS_KEY_EXCHANGE_ECDHE_RSA_ENABLED
#define MBEDTLS_KEY_EXCHANGE_ECDHE_ECDSA_ENABLED

/* Ciphers and digests. SHA-1 stays for certificates: several roots of the host's store are signed with
 * it, and a root that does not parse would be lost from the store. */
#define MBEDTLS_CIPHER_C
#define MBEDTLS_AES_C
#define MBEDTLS_GCM_C
#define MBEDTLS_CIPHER_MODE_CBC
#define MBEDTLS_CHACHA20_C
#define MBEDTLS_POLY1305_C
#define MBEDTLS_CHACHAPOLY_C
#define MBEDTLS_MD_C
#define MBEDTLS_SHA1_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA512_C

/* Public keys: RSA (PKCS#1 v1.5, and PSS in certificates) and elliptic curves. */
#define MBEDTLS_BIGNUM_C
#define MBEDTLS_RSA_C
#define MBEDTLS_PKCS1_V15
#define MBEDTLS_PKCS1_V21
#define MBEDTLS_ECP_C
#define MBEDTLS_ECDH_C
#define MBEDTLS_ECDSA_C
#define MBEDTLS_ECP_DP_SECP256R1_ENABLED
#define MBEDTLS_ECP_DP_SECP384R1_ENABLED
#define MBEDTLS_ECP_DP_SECP521R1_ENABLED
#define MBEDTLS_ECP_DP_CURVE25519_ENABLED
#define MBEDTLS_ECP_NIST_OPTIM
#define MBEDTLS_PK_C
#define MBEDTLS_PK_PARSE_C
#define MBEDTLS_PK_WRITE_C

/* Certificates: PEM bundles and hashed directories, key usage checked. */
#define MBEDTLS_ASN1_PARSE_C
#define MBEDTLS_ASN1_WRITE_C
#define MBEDTLS_OID_C
#define MBEDTLS_BASE64_C
#define MBEDTLS_PEM_PARSE_C
#define MBEDTLS_X509_USE_C
#define MBEDTLS_X509_CRT_PARSE_C
#define MBEDTLS_X509_RSASSA_PSS_SUPPORT
#define MBEDTLS_X509_CHECK_KEY_USAGE
#define MBEDTLS_X509_CHECK_EXTENDED_KEY_USAGE

/* libcurl asks for the version and for texts of error codes (which end in its error buffer and the
 * plugin's log). */
#define MBEDTLS_VERSION_C
#define MBEDTLS_ERROR_C

#include "mbedtls/check_config.h"

#endif /* TESMAR_MBEDTLS_CONFIG_H */
