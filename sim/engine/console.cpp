#include "console.h"

#include "admin_commands.h"
#include "client_table.h"
#include "console_output.h"
#include "plugin_host.h"
#include "record_limits.h"

#include "tier0/platform.h"

#include <strings.h>

namespace sim
{

namespace
{
// Aliases that expand into themselves must not hang the server: a limit on the nesting, and one on the
// expansions a single line may cause, since "alias a \"a;a;a;a\"" grows fourfold at every level.
const int MAX_ALIAS_DEPTH = 16;
const int MAX_ALIAS_EXPANSIONS = 1024;
} // namespace

EngineCommand::EngineCommand(const char* name, const char* help, int flags, Handler handler)
    : ConCommand(name, help, flags), m_handler(std::move(handler))
{
}

void EngineCommand::Dispatch(const CCommand& command)
{
    if (m_handler)
        m_handler(command);
}

Console::Console(ConsoleOutput& output, PluginHost& plugins, ClientTable& clients)
    : m_output(output), m_plugins(plugins), m_clients(clients), m_previousModuleRegistry(g_pCVar)
{
    // The engine's own variables change through this module's copy of tier1, which reports changes to
    // the registry it is connected to.
    g_pCVar = &m_registry;
}

Console::~Console()
{
    for (auto& object : m_owned)
        m_registry.UnregisterConCommand(object.get());
    m_owned.clear();
    g_pCVar = m_previousModuleRegistry;
}

ConVar* Console::AddVariable(const VariableDef& def)
{
    ConVar* var = new ConVar(def.name, def.defaultValue, def.flags, def.help ? def.help : "", def.hasMin,
                             def.minValue, def.hasMax, def.maxValue);
    m_owned.emplace_back(var);
    m_registry.RegisterConCommand(var);
    return var;
}

EngineCommand* Console::AddCommand(const char* name, const char* help, int flags,
                                   EngineCommand::Handler handler, bool gameCommand)
{
    EngineCommand* command = new EngineCommand(name, help, flags, std::move(handler));
    m_owned.emplace_back(command);
    m_registry.RegisterConCommand(command);
    if (gameCommand)
        m_gameCommands.emplace_back(name);
    return command;
}

namespace
{
// Calls take(start, length) for each line of text, in one pass: ';' and line ends outside quotes end a
// line, leading blanks are skipped and blank lines left out. Stops early when take returns false.
template <typename Take> void ForEachLine(const std::string& text, Take take)
{
    size_t start = 0;
    bool quoted = false;
    auto end = [&](size_t at)
    {
        while (start < at && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        bool more = start >= at || take(start, at - start);
        start = at + 1;
        return more;
    };
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '"')
            quoted = !quoted;
        if ((c == ';' && !quoted) || c == '\n' || c == '\r')
        {
            // A line end closes an open quote, as in the engine's command buffer.
            if (c != ';')
                quoted = false;
            if (!end(i))
                return;
        }
    }
    end(text.size());
}

// Lines queued between two looks at the stop signal.
const size_t STOP_CHECK_LINES = 4096;
} // namespace

std::vector<std::string> Console::SplitLines(const std::string& text)
{
    std::vector<std::string> out;
    ForEachLine(text,
                [&](size_t start, size_t length)
                {
                    out.emplace_back(text, start, length);
                    return true;
                });
    return out;
}

void Console::Queue(const std::string& text)
{
    // A stop signal also ends the queueing of a very long line, not only its running.
    size_t queued = 0;
    ForEachLine(text,
                [&](size_t start, size_t length)
                {
                    m_buffer.emplace_back(text, start, length);
                    return ++queued % STOP_CHECK_LINES != 0 || !StopSignalled();
                });
}

void Console::ExecuteBuffer()
{
    // Lines a command queues while this runs are run in the same pass, behind what was already waiting.
    while (!m_buffer.empty())
    {
        // A stop signal ends a long line between two of its commands; what is left is dropped.
        if (StopSignalled())
        {
            m_buffer.clear();
            return;
        }
        std::string line = std::move(m_buffer.front());
        m_buffer.pop_front();
        ExecuteLine(line, -1);
    }
}

void Console::Execute(const std::string& text, int commandClient)
{
    for (const std::string& line : SplitLines(text))
        ExecuteLine(line, commandClient);
}

void Console::ExecuteLine(const std::string& line, int commandClient)
{
    struct DepthScope
    {
        int& depth;
        explicit DepthScope(int& d) : depth(d) { ++depth; }
        ~DepthScope() { --depth; }
    } scope(m_lineDepth);
    if (m_lineDepth == 1)
        m_lineCommands = 0;
    if (StopSignalled() || m_lineCommands > MAX_COMMANDS_PER_LINE)
        return;
    if (++m_lineCommands > MAX_COMMANDS_PER_LINE)
    {
        Print("Command line expands into more than " + std::to_string(MAX_COMMANDS_PER_LINE) +
              " commands; the rest is not run\n");
        return;
    }
    // The engine's tokenizer refuses a line that does not fit its buffer with its terminator; the line is
    // skipped, not cut and run.
    if (line.size() >= CCommand::COMMAND_MAX_LENGTH - 1)
    {
        Print("CCommand::Tokenize: Encountered command which overflows the tokenizer buffer.. Skipping!\n");
        return;
    }
    CCommand args;
    args.Tokenize(line.c_str());
    if (args.ArgC() == 0)
        return;
    RecordExecuted(line, commandClient);
    SetCommandClient(commandClient);

    // Aliases come first: that is what makes shadowing a command by an alias possible.
    if (const std::string* alias = m_aliases.Find(args.Arg(0)))
    {
        if (m_aliasDepth == 0)
            m_aliasExpansions = 0;
        if (m_aliasDepth >= MAX_ALIAS_DEPTH || ++m_aliasExpansions > MAX_ALIAS_EXPANSIONS)
        {
            Print("Alias \"" + std::string(args.Arg(0)) + "\" nests too deep\n");
            return;
        }
        // A copy: the expansion may redefine the alias.
        std::string value = *alias;
        ++m_aliasDepth;
        Execute(value, commandClient);
        --m_aliasDepth;
        return;
    }

    ConCommandBase* base = m_registry.FindCommandBase(args.Arg(0));
    if (!base)
    {
        Print("Unknown command \"" + std::string(args.Arg(0)) + "\"\n");
        return;
    }
    Dispatch(base, args, commandClient);
}

void Console::Dispatch(ConCommandBase* base, const CCommand& args, int commandClient)
{
    if (base->IsCommand())
    {
        // Through the vtable: a plugin may have hooked this command's Dispatch, so its code may be on the
        // stack when the command unloads it.
        m_plugins.EnterCall();
        static_cast<ConCommand*>(base)->Dispatch(args);
        m_plugins.LeaveCall();
        return;
    }
    ConVar* var = static_cast<ConVar*>(base);
    if (args.ArgC() == 1)
    {
        Print(DescribeVariable(*var));
        return;
    }
    std::string value = args.ArgC() == 2 ? args.Arg(1) : args.ArgS();
    static_cast<IConVar*>(var)->SetValue(value.c_str());
}

bool Console::ExecuteClientLine(const CCommand& args, int commandClient)
{
    ConCommand* command = m_registry.FindCommand(args.Arg(0));
    if (!command)
        return false;
    bool gameCommand = command->IsFlagSet(FCVAR_GAMEDLL);
    for (const std::string& name : m_gameCommands)
        gameCommand = gameCommand || SameText(name, args.Arg(0));
    if (!gameCommand)
        return false;
    ConVar* cheats = m_registry.FindVar("sv_cheats");
    if (command->IsFlagSet(FCVAR_CHEAT) && !(cheats && cheats->GetBool()))
    {
        if (ClientRecord* client = m_clients.Get(commandClient + 1))
            client->Show(MessageKind::CONSOLE,
                         "Can't use cheat command " + std::string(args.Arg(0)) +
                             " in multiplayer, unless the server has sv_cheats set to 1.\n");
        return true;
    }
    RecordExecuted(args.GetCommandString(), commandClient);
    SetCommandClient(commandClient);
    m_plugins.EnterCall();
    command->Dispatch(args);
    m_plugins.LeaveCall();
    return true;
}

void Console::Print(const std::string& text)
{
    m_output.Print(text);
}

const std::string& Console::Output() const
{
    return m_output.Text();
}

void Console::SetCommandClient(int slot)
{
    m_commandClient = slot;
    m_plugins.ForEach([slot](IServerPluginCallbacks* p) { p->SetCommandClient(slot); });
}

void Console::RecordExecuted(const std::string& line, int commandClient)
{
    m_executed.push_back(ExecutedCommand{line, commandClient});
    m_executedBytes += line.size();
}

void Console::TrimRecords()
{
    TrimOldestLines(m_executed, m_executedBytes,
                    [](const ExecutedCommand& c) -> const std::string& { return c.line; });
}

ConVar* Console::FindVar(const std::string& name)
{
    return m_registry.FindVar(name.c_str());
}

std::string Console::VarString(const std::string& name)
{
    ConVar* var = FindVar(name);
    return var ? var->GetString() : "";
}

int Console::VarInt(const std::string& name, int fallback)
{
    ConVar* var = FindVar(name);
    return var ? var->GetInt() : fallback;
}

float Console::VarFloat(const std::string& name, float fallback)
{
    ConVar* var = FindVar(name);
    return var ? var->GetFloat() : fallback;
}

void Console::Run(const std::string& line)
{
    Queue(line);
    ExecuteBuffer();
}

bool Console::HasAlias(const std::string& name) const
{
    return m_aliases.Find(name) != nullptr;
}

void Console::SetAlias(const std::string& name, const std::string& value)
{
    m_aliases.Set(name, value);
}

void Console::PrintAliases()
{
    Print("Current alias commands:\n");
    for (const auto& alias : m_aliases)
        Print(alias.first + " : " + alias.second + "\n");
}

} // namespace sim
