#ifndef TESMAR_UTIL_MD5_H
#define TESMAR_UTIL_MD5_H

#include <string>

// MD5 message digest as defined by RFC 1321. Used to fingerprint the plugin's own module file for the update
// server and to verify a downloaded update; it is not used for anything that needs collision resistance.
class md5
{
public:
    static const unsigned int DIGEST_SIZE = 16;

    md5();

    // Adds bytes to the message. Ignored once the digest has been finalised.
    void Update(const unsigned char* data, unsigned int length);
    // Pads the message, appends its bit length and completes the digest. Only the first call has an effect.
    void Finalize();
    // The 16 digest bytes, valid after Finalize(); owned by this object.
    const unsigned char* Digest() const { return m_digest; }

private:
    static const unsigned int BLOCK_SIZE = 64;

    void Init();
    void Transform(const unsigned char block[BLOCK_SIZE]);
    static void Encode(unsigned char* output, const unsigned int* input, unsigned int length);
    static void Decode(unsigned int* output, const unsigned char* input, unsigned int length);

    unsigned int m_state[4];
    unsigned int m_count[2]; // message length in bits, low word first
    unsigned char m_buffer[BLOCK_SIZE];
    unsigned char m_digest[DIGEST_SIZE];
    bool m_finalized;
};

// The text form of a 16-byte digest: 32 lower-case hexadecimal digits (null for a null digest). The result is
// allocated with new[]; the caller releases it with delete[].
char* PrintMD5(const unsigned char* digest);
// The text form of the MD5 of a file's bytes, read in 16 KiB pieces; null when the file cannot be opened
// or read. Allocated with new[]; the caller releases it with delete[].
char* MD5File(const char* path);
// The text form of the MD5 of a text's bytes without its terminator (null for a null text). Allocated with
// new[]; the caller releases it with delete[].
char* MD5String(const char* text);

// Owning variants for new code: the same text forms, "" where MD5File gives null.
std::string DigestHex(const unsigned char* digest);
std::string MD5FileHex(const char* path);
std::string MD5StringHex(const std::string& text);

#endif
