#pragma once
// The server console: the engine's variable and command registry, the command buffer, aliases and the
// execution of one line the way the engine does it.
#include "text_map.h"
#include "types.h"
#include "vstdlib/cvar.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim
{

class Server;

// An engine or game command. Handlers need the server, so the command carries its own callable instead
// of tier1's plain function pointer; plugins hook Dispatch like any other command's.
class EngineCommand : public ConCommand
{
public:
    using Handler = std::function<void(const CCommand&)>;
    EngineCommand(const char* name, const char* help, int flags, Handler handler);
    void Dispatch(const CCommand& command) override;

private:
    Handler m_handler;
};

// One engine or game variable as the server defines it at start.
struct VariableDef
{
    const char* name;
    const char* defaultValue;
    int flags;
    bool hasMin;
    float minValue;
    bool hasMax;
    float maxValue;
    const char* help = ""; // a string literal
};

class Console
{
public:
    explicit Console(Server& server);
    ~Console();

    ICvar& Registry() { return m_registry; }
    const ICvar& RegistryConst() const { return m_registry; }

    // Creates and registers an engine variable; the name and default must be string literals.
    ConVar* AddVariable(const VariableDef& def);
    // Creates and registers an engine command; gameCommand marks a command of the game module that a
    // client may issue from his console.
    EngineCommand* AddCommand(const char* name, const char* help, int flags, EngineCommand::Handler handler,
                              bool gameCommand = false);

    // ServerCommand: appends text to the buffer.
    void Queue(const std::string& text);
    // Runs the buffer until it is empty, lines queued meanwhile included (ServerExecute, frame start).
    void ExecuteBuffer();
    bool HasQueued() const { return !m_buffer.empty(); }

    // Splits text into lines (';' and line ends outside quotes) and runs each now.
    void Execute(const std::string& text, int commandClient);
    // Commands one line may expand into through exec and aliases, all levels together; the rest is cut
    // with a console line. Config files that exec each other can otherwise grow exponentially.
    static constexpr int MAX_COMMANDS_PER_LINE = 16384;
    // Runs one line now. commandClient is the 0-based slot of the issuing client, -1 for the console.
    void ExecuteLine(const std::string& line, int commandClient);
    // A line a client typed that the engine itself handles; false when it is not a command clients may
    // issue (the game's client command path then gets it).
    bool ExecuteClientLine(const CCommand& args, int commandClient);

    // Server console output, line by line as printed (echoed like every console line, see
    // Server::ConsolePrint).
    void Print(const std::string& text);
    // Keeps text in the console's output without echoing it; what Server::ConsolePrint stores with.
    void Append(const std::string& text);
    const std::string& Output() const { return m_output; }
    void ClearOutput() { m_output.clear(); }

    const std::vector<ExecutedCommand>& Executed() const { return m_executed; }
    // Trims the output and the executed lines to their bounds (record_limits.h); between frames only.
    void TrimRecords();

    // Aliases defined by "alias".
    bool HasAlias(const std::string& name) const;
    void SetAlias(const std::string& name, const std::string& value);
    void PrintAliases();

    static std::vector<std::string> SplitLines(const std::string& text);

private:
    void Dispatch(ConCommandBase* base, const CCommand& args, int commandClient);
    void RecordExecuted(const std::string& line, int commandClient);

    Server& m_server;
    CCvar m_registry;
    ICvar* m_previousModuleRegistry;
    std::vector<std::unique_ptr<ConCommandBase>> m_owned;
    std::vector<std::string> m_gameCommands;
    std::deque<std::string> m_buffer; // taken from the front: a long line's commands run in linear time
    TextMap m_aliases;
    std::vector<ExecutedCommand> m_executed;
    size_t m_executedBytes = 0; // of the lines in m_executed
    std::string m_output;
    int m_lineDepth = 0;    // ExecuteLine calls in progress
    int m_lineCommands = 0; // commands run since the outermost line began
    int m_aliasDepth = 0;
    int m_aliasExpansions = 0; // since the outermost alias of the line being run
};

} // namespace sim
