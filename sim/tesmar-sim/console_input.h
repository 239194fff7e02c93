#pragma once
// Lines typed at standard input, run at the server console as they complete. At a terminal the line
// can be edited and earlier lines recalled (libedit, when the build found it); from a pipe or a file
// the bytes are taken as they come.
#include "prompt_keeper.h"

#include <string>

namespace sim
{
class Server;
}

namespace simcli
{

class LiveOutput;

class ConsoleInput
{
public:
    ConsoleInput();
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // False once standard input has ended.
    bool Open() const { return m_open; }
    // Waits up to timeoutMs for input and runs every complete line that arrived.
    void Wait(sim::Server& server, LiveOutput& output, int timeoutMs);
    // True when lines are edited at a terminal (with history).
    bool Editing() const { return m_editing; }
    // The prompt the line editor shows, and what the admin has typed after it so far.
    static const char* Prompt();
    static PromptKeeper::TypedLine Typed();
    // Told when the editor shows or takes away its prompt, so output goes above it (editing only).
    void SetPromptKeeper(PromptKeeper* keeper);

private:
    void ReadRaw(sim::Server& server, LiveOutput& output);
    static void OnEditedLine(char* line);

    bool m_open = true;
    bool m_editing = false;
    std::string m_pending;
    sim::Server* m_server = nullptr; // while an edited line may complete
    LiveOutput* m_output = nullptr;
    PromptKeeper* m_keeper = nullptr;
};

} // namespace simcli
