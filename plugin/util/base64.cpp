#include "util/base64.h"

namespace
{
const int NOT_IN_ALPHABET = -1;

// The 6-bit value of an alphabet character, or NOT_IN_ALPHABET. "=" is not in the alphabet either.
int SextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return NOT_IN_ALPHABET;
}
} // namespace

std::string base64_decode(const std::string& encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size() / 4 * 3 + 2);

    unsigned int group = 0; // up to four sextets, most significant first
    int pending = 0;
    for (const char ch : encoded)
    {
        const int sextet = SextetOf(static_cast<unsigned char>(ch));
        if (sextet == NOT_IN_ALPHABET)
            break;
        group = (group << 6) | static_cast<unsigned int>(sextet);
        if (++pending == 4)
        {
            decoded += static_cast<char>((group >> 16) & 0xff);
            decoded += static_cast<char>((group >> 8) & 0xff);
            decoded += static_cast<char>(group & 0xff);
            group = 0;
            pending = 0;
        }
    }

    // Two sextets carry one whole byte, three carry two; a single sextet is not even one byte.
    if (pending == 2)
    {
        decoded += static_cast<char>((group >> 4) & 0xff);
    }
    else if (pending == 3)
    {
        decoded += static_cast<char>((group >> 10) & 0xff);
        decoded += static_cast<char>((group >> 2) & 0xff);
    }
    return decoded;
}
