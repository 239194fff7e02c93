/*
 * Keeps a terminal prompt below the server's output. While the prompt is shown, text is buffered
 * until a line end. Then the prompt line is erased, the complete lines are written, and the prompt
 * is redrawn with what the admin has typed. While the prompt is not shown, text passes straight
 * through. PromptKeeperBuf routes ostream writes into the same path.
 */
#include "prompt_keeper.h"

namespace simcli
{

namespace
{
// Back to the line's start and erase it (the prompt and what was typed).
const char ERASE_LINE[] = "\r\x1b[K";
} // namespace

PromptKeeper::PromptKeeper(std::ostream& out, std::string prompt, TypedSource typed)
    : m_out(out), m_prompt(std::move(prompt)), m_typed(std::move(typed))
{
}

void PromptKeeper::Write(const std::string& text)
{
    if (!m_shown)
    {
        m_out << text;
        m_out.flush();
        return;
    }
    m_partial += text;
    // Example: with "a\nb" pending, "a\n" is emitted and "b" waits for its line end.
    size_t end = m_partial.rfind('\n');
    if (end == std::string::npos)
        return;
    std::string lines = m_partial.substr(0, end + 1);
    m_partial.erase(0, end + 1);
    Emit(lines);
}

void PromptKeeper::Flush()
{
    if (m_partial.empty())
        return;
    std::string rest = m_partial + "\n";
    m_partial.clear();
    if (m_shown)
        Emit(rest);
    else
    {
        m_out << rest;
        m_out.flush();
    }
}

void PromptKeeper::TakeDown()
{
    Flush();
    if (!m_shown)
        return;
    m_shown = false;
    m_out << ERASE_LINE;
    m_out.flush();
}

void PromptKeeper::Emit(const std::string& lines)
{
    TypedLine typed = m_typed ? m_typed() : TypedLine();
    // A cursor past the end is clamped to the end. Example: typed "status" with cursor 2 ends with
    // ESC[4D, four columns back.
    if (typed.cursor > typed.text.size())
        typed.cursor = typed.text.size();
    m_out << ERASE_LINE << lines << m_prompt << typed.text;
    // The cursor goes back to where the admin left it inside his line.
    if (typed.cursor < typed.text.size())
        m_out << "\x1b[" << (typed.text.size() - typed.cursor) << 'D';
    m_out.flush();
}

PromptKeeperBuf::int_type PromptKeeperBuf::overflow(int_type c)
{
    if (c != traits_type::eof())
        m_keeper.Write(std::string(1, traits_type::to_char_type(c)));
    // Returning not_eof reports success, even for an eof argument.
    return traits_type::not_eof(c);
}

std::streamsize PromptKeeperBuf::xsputn(const char* s, std::streamsize n)
{
    m_keeper.Write(std::string(s, static_cast<size_t>(n)));
    return n;
}

} // namespace simcli
