#include "console_input.h"

#include "live_output.h"

#include "engine/server.h"

#include <cstdlib>
#include <poll.h>
#include <unistd.h>

#ifdef TESMAR_HAVE_LIBEDIT
#include <dlfcn.h>
#include <editline/readline.h>
#endif

namespace simcli
{

namespace
{
// The one input that libedit's callback reaches (libedit keeps one line editor per process).
ConsoleInput* s_editing = nullptr;
const char PROMPT[] = "] ";

#ifdef TESMAR_HAVE_LIBEDIT
// libedit, opened only when an admin types at a terminal: a run from a script or a test (most runs)
// never loads it and the four libraries it pulls in, which would cost every start of the process.
struct LineEditor
{
    decltype(&rl_callback_handler_install) install = nullptr;
    decltype(&rl_callback_handler_remove) remove = nullptr;
    decltype(&rl_callback_read_char) readChar = nullptr;
    decltype(&add_history) addHistory = nullptr;
    char** lineBuffer = nullptr; // rl_line_buffer
    int* end = nullptr;          // rl_end
    int* point = nullptr;        // rl_point
};
LineEditor s_editor;

// Loads libedit into s_editor; false (and nothing loaded) when it or one of its names is missing.
bool LoadLineEditor()
{
    if (s_editor.install)
        return true;
    void* library = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        library = dlopen("libedit.so", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    LineEditor editor;
    editor.install =
        reinterpret_cast<decltype(editor.install)>(dlsym(library, "rl_callback_handler_install"));
    editor.remove = reinterpret_cast<decltype(editor.remove)>(dlsym(library, "rl_callback_handler_remove"));
    editor.readChar = reinterpret_cast<decltype(editor.readChar)>(dlsym(library, "rl_callback_read_char"));
    editor.addHistory = reinterpret_cast<decltype(editor.addHistory)>(dlsym(library, "add_history"));
    editor.lineBuffer = static_cast<char**>(dlsym(library, "rl_line_buffer"));
    editor.end = static_cast<int*>(dlsym(library, "rl_end"));
    editor.point = static_cast<int*>(dlsym(library, "rl_point"));
    if (!editor.install || !editor.remove || !editor.readChar || !editor.addHistory || !editor.lineBuffer ||
        !editor.end || !editor.point)
    {
        dlclose(library);
        return false;
    }
    // Kept open for the process's life: the editor's state lives in the library.
    s_editor = editor;
    return true;
}
#endif
} // namespace

const char* ConsoleInput::Prompt()
{
    return PROMPT;
}

PromptKeeper::TypedLine ConsoleInput::Typed()
{
    PromptKeeper::TypedLine typed;
#ifdef TESMAR_HAVE_LIBEDIT
    if (s_editor.install && *s_editor.lineBuffer && *s_editor.end >= 0)
    {
        typed.text.assign(*s_editor.lineBuffer, static_cast<size_t>(*s_editor.end));
        typed.cursor = *s_editor.point >= 0 ? static_cast<size_t>(*s_editor.point) : typed.text.size();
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
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !s_editing && LoadLineEditor())
    {
        s_editing = this;
        m_editing = true;
        s_editor.install(PROMPT, &ConsoleInput::OnEditedLine);
    }
#endif
}

ConsoleInput::~ConsoleInput()
{
#ifdef TESMAR_HAVE_LIBEDIT
    if (m_editing)
    {
        s_editor.remove();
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
        s_editor.readChar(); // may complete a line: OnEditedLine runs it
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
        s_editor.remove();
        return;
    }
    std::string text = line;
    std::free(line);
    if (text.find_first_not_of(" \t") != std::string::npos)
        s_editor.addHistory(text.c_str());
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
