#include "console_output.h"

#include "record_limits.h"

#include <iostream>

namespace sim
{

std::string EscapeForTerminal(const std::string& text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte != 0x7F) || c == '\n' || c == '\t')
        {
            out += c;
            continue;
        }
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
    }
    return out;
}

void ConsoleOutput::Print(const std::string& text)
{
    m_text += text;
    if (!m_echo)
        return;
    // Player names and chat reach the console: no control byte of theirs reaches the terminal.
    std::string shown = EscapeForTerminal(text);
    if (m_sink)
    {
        m_sink(shown);
        return;
    }
    std::cout << shown;
    std::cout.flush();
}

void ConsoleOutput::Trim()
{
    if (m_text.size() <= MAX_CONSOLE_OUTPUT_BYTES)
        return;
    // The window starts at a line's start, so no reader sees half a line.
    size_t cut = m_text.size() - CONSOLE_OUTPUT_WINDOW_BYTES;
    size_t lineStart = m_text.find('\n', cut);
    m_text.erase(0, lineStart == std::string::npos ? cut : lineStart + 1);
}

} // namespace sim
