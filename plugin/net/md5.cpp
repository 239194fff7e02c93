#include "md5.h"

#include <cstdio>
#include <cstring>
#include <memory>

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

// Left-rotation amounts: four per round, used in turn by the sixteen steps of that round.
const unsigned int ROTATIONS[4][4] = {
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
};

// Which of the sixteen message words step i of each round reads is (START + STRIDE * i) mod 16.
const unsigned int WORD_START[4] = {0, 1, 5, 0};
const unsigned int WORD_STRIDE[4] = {1, 5, 3, 7};

const std::size_t FILE_BLOCK_SIZE = 1024;

inline unsigned int RotateLeft(unsigned int x, unsigned int n)
{
    return (x << n) | (x >> (32 - n));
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
    Decode(x, block, BLOCK_SIZE);

    unsigned int a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (unsigned int step = 0; step < 64; ++step)
    {
        const unsigned int round = step / 16;
        const unsigned int i = step % 16;
        unsigned int mixed = 0;
        switch (round)
        {
        case 0:
            mixed = F(b, c, d);
            break;
        case 1:
            mixed = G(b, c, d);
            break;
        case 2:
            mixed = H(b, c, d);
            break;
        default:
            mixed = I(b, c, d);
            break;
        }
        const unsigned int word = x[(WORD_START[round] + WORD_STRIDE[round] * i) % 16];
        const unsigned int sum = a + mixed + word + SINE_TABLE[step];
        // Rotate the registers: the new b is computed from the old a, the others move one place on.
        a = d;
        d = c;
        c = b;
        b = b + RotateLeft(sum, ROTATIONS[round][i % 4]);
    }

    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    std::memset(x, 0, sizeof(x));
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

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return "";

    md5 context;
    unsigned char block[FILE_BLOCK_SIZE];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof(block), file.get())) > 0)
        context.Update(block, static_cast<unsigned int>(got));
    // A short read is either the end or an error; a digest of a partly read file would be wrong, not empty.
    if (std::ferror(file.get()))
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
