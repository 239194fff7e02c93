#pragma once
// What the fuzz targets share: a check that stops the run on a broken property (libFuzzer then keeps the
// input as a crash file), and reading one input in pieces. An input that runs out reads as zeros and
// empty texts, so every byte string is a valid input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(condition, what)                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, what);                  \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace fuzz
{

class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
    // The bytes up to the next separator (which is consumed) or to the end.
    std::string Until(char separator)
    {
        std::string out;
        while (!Empty())
        {
            const char c = static_cast<char>(m_data[m_at++]);
            if (c == separator)
                break;
            out += c;
        }
        return out;
    }
    // A chunk: its length in two bytes (little-endian, at most `most`), then that many bytes, or fewer
    // when the input ends first.
    std::string Chunk(size_t most)
    {
        size_t length = Byte();
        length |= static_cast<size_t>(Byte()) << 8;
        if (length > most)
            length = most;
        if (length > m_size - m_at)
            length = m_size - m_at;
        std::string out(reinterpret_cast<const char*>(m_data + m_at), length);
        m_at += length;
        return out;
    }
    // Four bytes as they lie in memory: every float, NaNs and infinities included.
    float Float()
    {
        uint8_t bytes[4] = {Byte(), Byte(), Byte(), Byte()};
        float value;
        std::memcpy(&value, bytes, sizeof(value));
        return value;
    }
    std::string Rest()
    {
        std::string out(reinterpret_cast<const char*>(m_data + m_at), m_size - m_at);
        m_at = m_size;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace fuzz
