#include "util/md5.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// T[i] = floor(2^32 * |sin(i + 1)|), i in radians.
const unsigned int SINE_TABLE[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts: Srk is used by every fourth step of round r, starting with its k-th step.
const unsigned int S11 = 7, S12 = 12, S13 = 17, S14 = 22;
const unsigned int S21 = 5, S22 = 9, S23 = 14, S24 = 20;
const unsigned int S31 = 4, S32 = 11, S33 = 16, S34 = 23;
const unsigned int S41 = 6, S42 = 10, S43 = 15, S44 = 21;

// The module digests its own file at every load: read straight into a buffer that holds many blocks,
// with no stdio buffer to copy through.
const std::size_t FILE_BLOCK_SIZE = 16 * 1024;

inline unsigned int RotateLeft(unsigned int x, unsigned int n)
{
    return (x << n) | (x >> (32 - n));
}

// The four auxiliary functions of the rounds.
inline unsigned int F(unsigned int x, unsigned int y, unsigned int z)
{
    return (x & y) | (~x & z);
}
inline unsigned int G(unsigned int x, unsigned int y, unsigned int z)
{
    return (x & z) | (y & ~z);
}
inline unsigned int H(unsigned int x, unsigned int y, unsigned int z)
{
    return x ^ y ^ z;
}
inline unsigned int I(unsigned int x, unsigned int y, unsigned int z)
{
    return y ^ (x | ~z);
}

// One step of each round: a = b + ((a + fn(b, c, d) + x + t) <<< s). Written out step by step below, the
// word index, rotation and constant of every step are known when compiling: no table lookup, no branch.
inline void FF(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x,
               unsigned int s, unsigned int t)
{
    a = b + RotateLeft(a + F(b, c, d) + x + t, s);
}
inline void GG(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x,
               unsigned int s, unsigned int t)
{
    a = b + RotateLeft(a + G(b, c, d) + x + t, s);
}
inline void HH(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x,
               unsigned int s, unsigned int t)
{
    a = b + RotateLeft(a + H(b, c, d) + x + t, s);
}
inline void II(unsigned int& a, unsigned int b, unsigned int c, unsigned int d, unsigned int x,
               unsigned int s, unsigned int t)
{
    a = b + RotateLeft(a + I(b, c, d) + x + t, s);
}

const char HEX_DIGITS[] = "0123456789abcdef";

// The C interface hands out texts that the caller frees with delete[].
char* CopyToNewText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}
} // namespace

md5::md5()
{
    Init();
}

void md5::Init()
{
    m_finalized = false;
    m_count[0] = m_count[1] = 0;
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    std::memset(m_buffer, 0, sizeof(m_buffer));
    std::memset(m_digest, 0, sizeof(m_digest));
}

void md5::Update(const unsigned char* data, unsigned int length)
{
    if (m_finalized || length == 0)
        return;

    unsigned int used = (m_count[0] >> 3) & (BLOCK_SIZE - 1);

    // The bit count is a 64-bit number kept in two words; carry into the high word by hand.
    const unsigned int addBits = length << 3;
    m_count[0] += addBits;
    if (m_count[0] < addBits)
        ++m_count[1];
    m_count[1] += length >> 29;

    // Compared as differences so that a length near the top of the unsigned range cannot wrap around.
    unsigned int consumed = 0;
    if (length >= BLOCK_SIZE - used)
    {
        consumed = BLOCK_SIZE - used;
        std::memcpy(&m_buffer[used], data, consumed);
        Transform(m_buffer);
        for (; length - consumed >= BLOCK_SIZE; consumed += BLOCK_SIZE)
            Transform(&data[consumed]);
        used = 0;
    }
    std::memcpy(&m_buffer[used], &data[consumed], length - consumed);
}

void md5::Finalize()
{
    if (m_finalized)
        return;

    unsigned char lengthBytes[8];
    Encode(lengthBytes, m_count, 8);

    // A single 1 bit, zeros up to 56 bytes mod 64, then the original length in bits.
    static const unsigned char PADDING[BLOCK_SIZE] = {0x80};
    const unsigned int used = (m_count[0] >> 3) & (BLOCK_SIZE - 1);
    const unsigned int padLength = (used < 56) ? (56 - used) : (120 - used);
    Update(PADDING, padLength);
    Update(lengthBytes, 8);

    Encode(m_digest, m_state, DIGEST_SIZE);
    m_finalized = true;
    // The message may have been secret; leave no trace of it in the object.
    std::memset(m_buffer, 0, sizeof(m_buffer));
}

void md5::Transform(const unsigned char block[BLOCK_SIZE])
{
    unsigned int x[16];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The block's words are little-endian, as the host's are: a plain copy is the decoding.
    std::memcpy(x, block, sizeof(x));
#else
    Decode(x, block, BLOCK_SIZE);
#endif

    unsigned int a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    // Round 1.
    FF(a, b, c, d, x[0], S11, SINE_TABLE[0]);
    FF(d, a, b, c, x[1], S12, SINE_TABLE[1]);
    FF(c, d, a, b, x[2], S13, SINE_TABLE[2]);
    FF(b, c, d, a, x[3], S14, SINE_TABLE[3]);
    FF(a, b, c, d, x[4], S11, SINE_TABLE[4]);
    FF(d, a, b, c, x[5], S12, SINE_TABLE[5]);
    FF(c, d, a, b, x[6], S13, SINE_TABLE[6]);
    FF(b, c, d, a, x[7], S14, SINE_TABLE[7]);
    FF(a, b, c, d, x[8], S11, SINE_TABLE[8]);
    FF(d, a, b, c, x[9], S12, SINE_TABLE[9]);
    FF(c, d, a, b, x[10], S13, SINE_TABLE[10]);
    FF(b, c, d, a, x[11], S14, SINE_TABLE[11]);
    FF(a, b, c, d, x[12], S11, SINE_TABLE[12]);
    FF(d, a, b, c, x[13], S12, SINE_TABLE[13]);
    FF(c, d, a, b, x[14], S13, SINE_TABLE[14]);
    FF(b, c, d, a, x[15], S14, SINE_TABLE[15]);
    // Round 2.
    GG(a, b, c, d, x[1], S21, SINE_TABLE[16]);
    GG(d, a, b, c, x[6], S22, SINE_TABLE[17]);
    GG(c, d, a, b, x[11], S23, SINE_TABLE[18]);
    GG(b, c, d, a, x[0], S24, SINE_TABLE[19]);
    GG(a, b, c, d, x[5], S21, SINE_TABLE[20]);
    GG(d, a, b, c, x[10], S22, SINE_TABLE[21]);
    GG(c, d, a, b, x[15], S23, SINE_TABLE[22]);
    GG(b, c, d, a, x[4], S24, SINE_TABLE[23]);
    GG(a, b, c, d, x[9], S21, SINE_TABLE[24]);
    GG(d, a, b, c, x[14], S22, SINE_TABLE[25]);
    GG(c, d, a, b, x[3], S23, SINE_TABLE[26]);
    GG(b, c, d, a, x[8], S24, SINE_TABLE[27]);
    GG(a, b, c, d, x[13], S21, SINE_TABLE[28]);
    GG(d, a, b, c, x[2], S22, SINE_TABLE[29]);
    GG(c, d, a, b, x[7], S23, SINE_TABLE[30]);
    GG(b, c, d, a, x[12], S24, SINE_TABLE[31]);
    // Round 3.
    HH(a, b, c, d, x[5], S31, SINE_TABLE[32]);
    HH(d, a, b, c, x[8], S32, SINE_TABLE[33]);
    HH(c, d, a, b, x[11], S33, SINE_TABLE[34]);
    HH(b, c, d, a, x[14], S34, SINE_TABLE[35]);
    HH(a, b, c, d, x[1], S31, SINE_TABLE[36]);
    HH(d, a, b, c, x[4], S32, SINE_TABLE[37]);
    HH(c, d, a, b, x[7], S33, SINE_TABLE[38]);
    HH(b, c, d, a, x[10], S34, SINE_TABLE[39]);
    HH(a, b, c, d, x[13], S31, SINE_TABLE[40]);
    HH(d, a, b, c, x[0], S32, SINE_TABLE[41]);
    HH(c, d, a, b, x[3], S33, SINE_TABLE[42]);
    HH(b, c, d, a, x[6], S34, SINE_TABLE[43]);
    HH(a, b, c, d, x[9], S31, SINE_TABLE[44]);
    HH(d, a, b, c, x[12], S32, SINE_TABLE[45]);
    HH(c, d, a, b, x[15], S33, SINE_TABLE[46]);
    HH(b, c, d, a, x[2], S34, SINE_TABLE[47]);
    // Round 4.
    II(a, b, c, d, x[0], S41, SINE_TABLE[48]);
    II(d, a, b, c, x[7], S42, SINE_TABLE[49]);
    II(c, d, a, b, x[14], S43, SINE_TABLE[50]);
    II(b, c, d, a, x[5], S44, SINE_TABLE[51]);
    II(a, b, c, d, x[12], S41, SINE_TABLE[52]);
    II(d, a, b, c, x[3], S42, SINE_TABLE[53]);
    II(c, d, a, b, x[10], S43, SINE_TABLE[54]);
    II(b, c, d, a, x[1], S44, SINE_TABLE[55]);
    II(a, b, c, d, x[8], S41, SINE_TABLE[56]);
    II(d, a, b, c, x[15], S42, SINE_TABLE[57]);
    II(c, d, a, b, x[6], S43, SINE_TABLE[58]);
    II(b, c, d, a, x[13], S44, SINE_TABLE[59]);
    II(a, b, c, d, x[4], S41, SINE_TABLE[60]);
    II(d, a, b, c, x[11], S42, SINE_TABLE[61]);
    II(c, d, a, b, x[2], S43, SINE_TABLE[62]);
    II(b, c, d, a, x[9], S44, SINE_TABLE[63]);

    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void md5::Encode(unsigned char* output, const unsigned int* input, unsigned int length)
{
    // Words go out least significant byte first, whatever the host's byte order.
    for (unsigned int i = 0, j = 0; j < length; ++i, j += 4)
    {
        output[j] = static_cast<unsigned char>(input[i] & 0xff);
        output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
        output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
        output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
    }
}

void md5::Decode(unsigned int* output, const unsigned char* input, unsigned int length)
{
    for (unsigned int i = 0, j = 0; j < length; ++i, j += 4)
        output[i] = static_cast<unsigned int>(input[j]) | (static_cast<unsigned int>(input[j + 1]) << 8) |
                    (static_cast<unsigned int>(input[j + 2]) << 16) |
                    (static_cast<unsigned int>(input[j + 3]) << 24);
}

std::string DigestHex(const unsigned char* digest)
{
    std::string text;
    text.reserve(md5::DIGEST_SIZE * 2);
    for (unsigned int i = 0; i < md5::DIGEST_SIZE; ++i)
    {
        text += HEX_DIGITS[digest[i] >> 4];
        text += HEX_DIGITS[digest[i] & 0x0f];
    }
    return text;
}

char* PrintMD5(const unsigned char* digest)
{
    if (digest == nullptr)
        return nullptr;
    return CopyToNewText(DigestHex(digest));
}

std::string MD5FileHex(const char* path)
{
    if (path == nullptr)
        return "";

    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return "";

    md5 context;
    unsigned char block[FILE_BLOCK_SIZE];
    ssize_t got;
    while ((got = read(file, block, sizeof(block))) != 0)
    {
        if (got > 0)
            context.Update(block, static_cast<unsigned int>(got));
        else if (errno != EINTR)
            break;
    }
    close(file);
    // A digest of a partly read file would be wrong, not empty.
    if (got < 0)
        return "";

    context.Finalize();
    return DigestHex(context.Digest());
}

char* MD5File(const char* path)
{
    const std::string hex = MD5FileHex(path);
    if (hex.empty())
        return nullptr;
    return CopyToNewText(hex);
}

std::string MD5StringHex(const std::string& text)
{
    md5 context;
    // Hashed in pieces so a text longer than an unsigned int can count is still taken whole.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    while (left > 0)
    {
        const unsigned int piece = left > 0x10000000u ? 0x10000000u : static_cast<unsigned int>(left);
        context.Update(bytes, piece);
        bytes += piece;
        left -= piece;
    }
    context.Finalize();
    return DigestHex(context.Digest());
}

char* MD5String(const char* text)
{
    if (text == nullptr)
        return nullptr;
    return CopyToNewText(MD5StringHex(text));
}
