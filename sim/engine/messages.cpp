/*
 * Decodes raw user-message payloads into DecodedMessage values. A private Reader walks the byte
 * buffer with a cursor, and each read returns false rather than going past the end.
 * DecodeUserMessage picks the field order by message id and sets valid only when every read in
 * that order succeeds. MessageKindName gives each kind a short label, and EscapeControlBytes
 * writes control bytes as visible text.
 */
#include "messages.h"

#include <cstdio>

namespace sim
{

namespace
{
class Reader
{
public:
    Reader(const unsigned char* data, int length) : m_data(data), m_length(length) {}

    bool Byte(int& out)
    {
        if (m_pos >= m_length)
            return false;
        out = m_data[m_pos++];
        return true;
    }
    bool Char(int& out)
    {
        if (m_pos >= m_length)
            return false;
        // Sign-extends the byte, so 0xF6 gives -10.
        out = static_cast<signed char>(m_data[m_pos++]);
        return true;
    }
    bool Short(int& out)
    {
        if (m_pos + 2 > m_length)
            return false;
        // Little-endian and sign-extended: bytes 0xFF 0x7F give 32767, while 0x00 0x80 give
        // -32768.
        out = static_cast<short>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    // A NUL-terminated string; false when the terminator is missing.
    bool String(std::string& out)
    {
        out.clear();
        while (m_pos < m_length)
        {
            char c = static_cast<char>(m_data[m_pos++]);
            if (c == '\0')
                return true;
            out += c;
        }
        return false;
    }

private:
    const unsigned char* m_data;
    int m_length;
    int m_pos = 0;
};
} // namespace

const char* MessageKindName(MessageKind kind)
{
    switch (kind)
    {
    case MessageKind::CHAT:
        return "chat";
    case MessageKind::HINT:
        return "hint";
    case MessageKind::CENTER:
        return "center";
    case MessageKind::MENU:
        return "menu";
    case MessageKind::CONSOLE:
        return "console";
    case MessageKind::KICKED:
        return "kicked";
    }
    // Reached only for a value outside the listed cases.
    return "?";
}

DecodedMessage DecodeUserMessage(int type, const unsigned char* data, int length)
{
    DecodedMessage out;
    Reader reader(data, length);
    int a = 0, b = 0, c = 0;
    switch (type)
    {
    case USERMSG_SAYTEXT:
        out.kind = MessageKind::CHAT;
        // The && chain stops at the first failed read, so a payload that lacks the trailing byte
        // is invalid even though its text was decoded.
        out.valid = reader.Byte(a) && reader.String(out.text) && reader.Byte(b);
        break;
    case USERMSG_TEXTMSG:
        out.valid = reader.Byte(a) && reader.String(out.text);
        // After a failed read a is still 0, so the kind falls to CONSOLE.
        if (a == HUD_PRINTCENTER)
            out.kind = MessageKind::CENTER;
        else if (a == HUD_PRINTTALK)
            out.kind = MessageKind::CHAT;
        else
            out.kind = MessageKind::CONSOLE;
        break;
    case USERMSG_HINTTEXT:
        out.kind = MessageKind::HINT;
        out.valid = reader.Byte(a) && reader.String(out.text);
        break;
    case USERMSG_SHOWMENU:
        out.kind = MessageKind::MENU;
        out.valid = reader.Short(a) && reader.Char(b) && reader.Byte(c) && reader.String(out.text);
        // These fields are filled even when the chain failed: unread ones keep 0.
        out.menuContinues = c != 0;
        out.menuKeys = a;
        out.menuSeconds = b;
        break;
    default:
        break;
    }
    return out;
}

std::string EscapeControlBytes(const std::string& text, bool keepLineEnds)
{
    std::string out;
    for (char ch : text)
    {
        unsigned char u = static_cast<unsigned char>(ch);
        // Bytes at 0x80 and above pass through because u is unsigned. A tab becomes "\x09", and
        // '\n' becomes "\x0A" only when keepLineEnds is false.
        if (u < 0x20 && !(keepLineEnds && (ch == '\n' || ch == '\r')))
        {
            // "\xNN" plus its NUL needs 5 bytes.
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02X", u);
            out += buf;
        }
        else
            out += ch;
    }
    return out;
}

} // namespace sim
