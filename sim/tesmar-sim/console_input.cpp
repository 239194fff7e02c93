#include "console_input.h"

#include "live_output.h"

#include "engine/server.h"

#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#ifdef TESMAR_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace simcli
{

namespace
{
// The one input that libedit's callback reaches (libedit keeps one line editor per process).
ConsoleInput* s_editing = nullptr;
const char PROMPT[] = "] ";
} // namespace

const char* ConsoleInput::Prompt()
{
    return PROMPT;
}

PromptKeeper::TypedLine ConsoleInput::Typed()
{
    PromptKeeper::TypedLine typed;
#ifdef TESMAR_HAVE_LIBEDIT
    if (rl_line_buffer && rl_end >= 0)
    {
        typed.text.assign(rl_line_buffer, static_cast<size_t>(rl_end));
        typed.cursor = rl_point >= 0 ? static_cast<size_t>(rl_point) : typed.text.size();
    }
#endif
    return typed;
}

void ConsoleInput::SetPromptKeeper(PromptKeeper* keeper)
{
    m_keeper = keeper;
    if (m_keeper)
        m_keeper->SetPromptShown(m_editing && m_open);
}

ConsoleInput::ConsoleInput()
{
#ifdef TESMAR_HAVE_LIBEDIT
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !s_editing)
    {
        s_editing = this;
        m_editing = true;
        rl_callback_handler_install(PROMPT, &ConsoleInput::OnEditedLine);
    }
#endif
}

ConsoleInput::~ConsoleInput()
{
#ifdef TESMAR_HAVE_LIBEDIT
    if (m_editing)
    {
        rl_callback_handler_remove();
        s_editing = nullptr;
    }
#endif
}

void ConsoleInput::Wait(sim::Server& server, LiveOutput& output, int timeoutMs)
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, m_open ? 1 : 0, timeoutMs) <= 0 || !m_open)
        return;
#ifdef TESMAR_HAVE_LIBEDIT
    if (m_editing)
    {
        m_server = &server;
        m_output = &output;
        rl_callback_read_char(); // may complete a line: OnEditedLine runs it
        m_server = nullptr;
        m_output = nullptr;
        return;
    }
#endif
    ReadRaw(server, output);
}

void ConsoleInput::OnEditedLine(char* line)
{
#ifdef TESMAR_HAVE_LIBEDIT
    ConsoleInput* self = s_editing;
    if (!self)
    {
        std::free(line);
        return;
    }
    // The line was taken: the editor has left the prompt's line and draws a fresh prompt once this
    // returns; what the command prints meanwhile goes straight out.
    if (self->m_keeper)
        self->m_keeper->SetPromptShown(false);
    if (!line)
    {
        // End of input (Ctrl-D): the server keeps running until "quit" or a signal.
        self->m_open = false;
        rl_callback_handler_remove();
        return;
    }
    std::string text = line;
    std::free(line);
    if (text.find_first_not_of(" \t") != std::string::npos)
        add_history(text.c_str());
    if (self->m_server && !self->m_server->GetConsole().QuitRequested())
    {
        self->m_server->GetConsole().Run(text);
        self->m_output->Poll();
    }
    if (self->m_keeper)
    {
        self->m_keeper->Flush();
        self->m_keeper->SetPromptShown(self->m_open);
    }
#else
    (void)line;
#endif
}

void ConsoleInput::ReadRaw(sim::Server& server, LiveOutput& output)
{
    char buffer[4096];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (got <= 0)
    {
        // End of input: the server keeps running until "quit" would have come, i.e. a signal.
        m_open = false;
        return;
    }
    // Only the bytes just read can hold a line end: a long line arriving in pieces is scanned once.
    size_t scanFrom = m_pending.size();
    m_pending.append(buffer, static_cast<size_t>(got));
    size_t start = 0;
    size_t end;
    while ((end = m_pending.find('\n', scanFrom)) != std::string::npos &&
           !server.GetConsole().QuitRequested() && !server.GetConsole().StopSignalled())
    {
        server.GetConsole().Run(m_pending.substr(start, end - start));
        output.Poll();
        start = end + 1;
        scanFrom = start;
    }
    m_pending.erase(0, start);
}

} // namespace simcli
