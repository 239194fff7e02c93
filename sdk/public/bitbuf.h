#pragma once
// The writer a user message is composed with. Byte-aligned: every field is written whole, in order,
// and the engine reads them back in the same order. A write past the end sets the overflow flag and
// is dropped; nothing is written outside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>

class bf_write
{
public:
    bf_write() = default;
    bf_write(void* data, int bytes) { StartWriting(data, bytes); }

    // Point the writer at a new buffer and clear it.
    void StartWriting(void* data, int bytes)
    {
        m_pData = static_cast<unsigned char*>(data);
        m_nDataBytes = bytes > 0 ? bytes : 0;
        m_nCurByte = 0;
        m_bOverflow = false;
    }
    void Reset()
    {
        m_nCurByte = 0;
        m_bOverflow = false;
    }

    void WriteByte(int val) { WriteRaw(static_cast<unsigned char>(val & 0xFF)); }
    void WriteChar(int val) { WriteRaw(static_cast<unsigned char>(static_cast<signed char>(val))); }
    void WriteShort(int val)
    {
        // Little-endian, as the engine's bit buffers store multi-byte values.
        WriteRaw(static_cast<unsigned char>(val & 0xFF));
        WriteRaw(static_cast<unsigned char>((val >> 8) & 0xFF));
    }
    // A NUL-terminated string; null writes an empty one.
    void WriteString(const char* str)
    {
        if (str)
        {
            for (; *str; ++str)
                WriteRaw(static_cast<unsigned char>(*str));
        }
        WriteRaw(0);
    }

    int GetNumBytesWritten() const { return m_nCurByte; }
    const unsigned char* GetData() const { return m_pData; }
    bool IsOverflowed() const { return m_bOverflow; }

private:
    void WriteRaw(unsigned char b)
    {
        if (m_bOverflow || !m_pData || m_nCurByte >= m_nDataBytes)
        {
            m_bOverflow = true;
            return;
        }
        m_pData[m_nCurByte++] = b;
    }

    unsigned char* m_pData = nullptr;
    int m_nDataBytes = 0;
    int m_nCurByte = 0;
    bool m_bOverflow = false;
};
