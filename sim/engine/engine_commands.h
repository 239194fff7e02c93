#pragma once
// The engine's and the game's console variables and commands of a dedicated server: the variables with
// their defaults, flags and bounds, and the commands, each registered from one table row and run by one
// function. The commands an admin reads the server with (status, cvarlist...) are in admin_commands.h.
#include <string>

class CCommand;

namespace sim
{

class ClientManager;
class Console;
class EngineLog;
class EngineRecords;
class GameClock;
class GameModule;
class LevelManager;
class PluginHost;
struct ServerProfile;

// What the engine's commands act on.
struct EngineCommandParts
{
    const ServerProfile& profile;
    const std::string& gameDir;
    Console& console;
    ClientManager& clients;
    LevelManager& levels;
    PluginHost& plugins;
    GameClock& clock;
    EngineRecords& records;
    EngineLog& log;
    GameModule& game;
};

class EngineCommands
{
public:
    explicit EngineCommands(const EngineCommandParts& parts) : m_parts(parts), m_console(parts.console) {}
    EngineCommands(const EngineCommands&) = delete;
    EngineCommands& operator=(const EngineCommands&) = delete;

    // The engine's and the game's variables, then the profile's settings of them (LAN, SourceTV).
    void RegisterVariables();
    // Every command of the table on the server's console.
    void RegisterCommands();

private:
    void KickId(const CCommand& args);
    void KickByName(const CCommand& args);
    void BanId(const CCommand& args);
    void ChangeLevel(const CCommand& args);
    void Exec(const CCommand& args);
    void TvRecord(const CCommand& args);
    void TvStopRecord(const CCommand& args);
    void Pause(const CCommand& args);
    void SetPause(const CCommand& args);
    void Unpause(const CCommand& args);
    // Pauses or resumes the game when the server is pausable; false (with the console's refusal) when
    // it is not.
    bool SetPaused(bool paused);
    void Log(const CCommand& args);
    void LogAddressAdd(const CCommand& args);
    void LogAddressDel(const CCommand& args);
    void LogAddressDelAll(const CCommand& args);
    void LogAddressList(const CCommand& args);
    void Alias(const CCommand& args);
    void SvPure(const CCommand& args);
    void EntCreate(const CCommand& args);
    void EntFire(const CCommand& args);
    void Say(const CCommand& args);
    void Quit(const CCommand& args);
    void Echo(const CCommand& args);
    void PluginLoad(const CCommand& args);
    void PluginUnload(const CCommand& args);
    void PluginPause(const CCommand& args);
    void PluginUnpause(const CCommand& args);
    void PluginPrint(const CCommand& args);
    // The plugin commands that take a plugin's index.
    void PluginByIndex(const CCommand& args, const char* name, bool (PluginHost::*operation)(int));

    struct CommandDef;
    static const CommandDef COMMANDS[];

    EngineCommandParts m_parts;
    Console& m_console;
    int m_execDepth = 0; // exec of a file that execs others, which may not nest without end
};

} // namespace sim
