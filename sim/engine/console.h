#pragma once
// The server console: the engine's variable and command registry, the command buffer, aliases and the
// execution of one line the way the engine does it.
#include "text_map.h"
#include "types.h"
#include "vstdlib/cvar.h"

#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim
{

class ClientTable;
class ConsoleOutput;
class PluginHost;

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
    // Prints go to output; plugins hear of the issuing client before every command; clients are told
    // when a command they issued is refused.
    Console(ConsoleOutput& output, PluginHost& plugins, ClientTable& clients);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    ICvar& Registry() { return m_registry; }
    const ICvar& RegistryConst() const { return m_registry; }

    // Creates and registers an engine variable; the name and default must be string literals.
    ConVar* AddVariable(const VariableDef& def);
    // Creates and registers an engine command; gameCommand marks a command of the game module that a
    // client may issue from his console.
    EngineCommand* AddCommand(const char* name, const char* help, int flags, EngineCommand::Handler handler,
                              bool gameCommand = false);

    ConVar* FindVar(const std::string& name);
    // The variable's text, "" when there is none.
    std::string VarString(const std::string& name);
    // The variable's value, or the fallback when the server has no such variable.
    int VarInt(const std::string& name, int fallback);
    float VarFloat(const std::string& name, float fallback);

    // A line typed at the server console: queued behind what waits and run at once.
    void Run(const std::string& line);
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

    // Server console output (ConsoleOutput::Print).
    void Print(const std::string& text);
    const std::string& Output() const;

    // SetCommandClient on every plugin: the 0-based slot of the client whose command runs next, -1 for
    // the console.
    void SetCommandClient(int slot);
    int CommandClient() const { return m_commandClient; }

    // A flag a signal handler sets (SIGTERM); while it is set the console runs no further command, so a
    // long line cannot hold the process past the signal.
    void SetStopFlag(const volatile std::sig_atomic_t* flag) { m_stopFlag = flag; }
    bool StopSignalled() const { return m_stopFlag && *m_stopFlag; }
    // "quit": the process is to end after the frame.
    void RequestQuit() { m_quit = true; }
    bool QuitRequested() const { return m_quit; }

    const std::vector<ExecutedCommand>& Executed() const { return m_executed; }
    // Trims the executed lines to their bound (record_limits.h); between frames only.
    void TrimRecords();

    // Aliases defined by "alias".
    bool HasAlias(const std::string& name) const;
    void SetAlias(const std::string& name, const std::string& value);
    void PrintAliases();

    static std::vector<std::string> SplitLines(const std::string& text);

private:
    void Dispatch(ConCommandBase* base, const CCommand& args, int commandClient);
    void RecordExecuted(const std::string& line, int commandClient);

    ConsoleOutput& m_output;
    PluginHost& m_plugins;
    ClientTable& m_clients;
    CCvar m_registry;
    ICvar* m_previousModuleRegistry;
    std::vector<std::unique_ptr<ConCommandBase>> m_owned;
    std::vector<std::string> m_gameCommands;
    std::deque<std::string> m_buffer; // taken from the front: a long line's commands run in linear time
    TextMap m_aliases;
    std::vector<ExecutedCommand> m_executed;
    int m_commandClient = -1;
    const volatile std::sig_atomic_t* m_stopFlag = nullptr;
    bool m_quit = false;
    size_t m_executedBytes = 0; // of the lines in m_executed
    int m_lineDepth = 0;    // ExecuteLine calls in progress
    int m_lineCommands = 0; // commands run since the outermost line began
    int m_aliasDepth = 0;
    int m_aliasExpansions = 0; // since the outermost alias of the line being run
};

} // namespace sim
