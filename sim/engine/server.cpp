// The server object: start-up and shut-down, plugin loading, levels and frames.
#include "server.h"

#include "addon_files.h"
#include "admin_commands.h"
#include "engine_commands.h"
#include "engine_interfaces.h"
#include "user_messages.h"
#include "variable_notifier.h"

#include "tier0/icommandline.h"
#include "tier0/platform.h"
#include "tier0/vcr.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace sim
{

namespace
{
// The one live server: set by the constructor unless another is live, cleared last by that
// server's destructor; the static plugin factories reach the engine through it.
Server* s_current = nullptr;
// The VCR recvfrom hook as it stood at construction; the destructor puts it back.
VCRRecvFromFn s_savedRecvFrom = nullptr;

// The console output of the live server, once it has one.
ConsoleOutput* s_output = nullptr;

// Receives tier0's messages; they are dropped until CreateParts sets s_output, and a null text
// prints as empty.
void MsgToConsole(const char* text)
{
    if (s_output)
        s_output->Print(text ? text : "");
}

// nftw callback: with FTW_DEPTH a directory's entries come before it, so std::remove deletes files
// and then each emptied directory; a nonzero return stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

// Byte-for-byte copy that truncates any existing target; on failure error names the path and, for
// an open failure, the system's text.
bool CopyFile(const std::string& from, const std::string& to, std::string& error)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
    {
        error = "cannot read " + from + ": " + std::strerror(errno);
        return false;
    }
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        error = "cannot write " + to + ": " + std::strerror(errno);
        return false;
    }
    // Streams the whole source; a failed insertion sets out's failbit, which the check below turns
    // into an error.
    out << in.rdbuf();
    if (!out)
    {
        error = "copy to " + to + " failed";
        return false;
    }
    return true;
}
// The client slots of a profile: its players and SourceTV; none when out of range (refused at start).
int ClientSlots(const ServerProfile& profile)
{
    // Example: maxPlayers 10 with SourceTV gives 11 slots; maxPlayers 0, or a total above
    // MAX_CLIENT_SLOTS, gives 0.
    int slots = profile.maxPlayers + (profile.sourceTv ? 1 : 0);
    return profile.maxPlayers < 1 || slots > MAX_CLIENT_SLOTS ? 0 : slots;
}
} // namespace

Server* Server::Current()
{
    return s_current;
}

Server::Server(const ServerProfile& profile, GameModuleLoader loadGame)
    : m_profile(profile), m_loadGame(loadGame), m_net(m_poll)
{
    // A second server returns before touching s_current, so its destructor sees s_current != this
    // and leaves the live server's globals alone.
    if (s_current)
    {
        m_error = "another simulated server is running in this process";
        return;
    }
    s_current = this;
    s_savedRecvFrom = g_pVCR->Hook_recvfrom;

    // Returning here leaves m_plugins null, which makes the destructor skip dropping clients,
    // shutting the level and unloading plugins.
    int maxClients = ClientSlots(m_profile);
    if (maxClients == 0)
    {
        m_error = "max players must be between 1 and " + std::to_string(MAX_CLIENT_SLOTS);
        return;
    }

    // Example: maxPlayers 12, insecure, map de_dust2 gives "./srcds_linux -game cstrike -console
    // +maxplayers 12 -insecure +map de_dust2".
    std::string cmdLine =
        "./srcds_linux -game cstrike -console +maxplayers " + std::to_string(m_profile.maxPlayers);
    if (m_profile.insecure)
        cmdLine += " -insecure";
    cmdLine += " +map " + m_profile.map;
    CommandLine()->CreateCmdLine(cmdLine.c_str());
    Tier0_SetMsgOutput(&MsgToConsole);

    // Runs before CreateGameDir, so m_gameDir is still empty while the parts are built.
    CreateParts();
    m_interfaces->Random().SetSeed(m_profile.randomSeed);

    if (!CreateGameDir())
        return;
    m_files.AddSearchPath(m_gameDir.c_str(), "MOD");
    m_files.AddSearchPath(m_gameDir.c_str(), "GAME");
    m_files.AddSearchPath(m_gameDir.c_str(), "DEFAULT_WRITE_PATH");

    m_commands->RegisterVariables();
    m_commands->RegisterCommands();
    RegisterAdminCommands(AdminCommandParts{m_profile, *m_console, *m_table, *m_levels, *m_clock, m_net});

    // A negative UDP port means no datagram socket is opened.
    if (m_profile.udpPort >= 0)
    {
        std::string error;
        if (!m_net.Open(m_profile.udpPort, error))
            m_error = "UDP socket: " + error;
    }
    // RCON_PORT_FROM_UDP reuses the UDP port number for the TCP listener; the listener is opened
    // only if nothing failed before.
    int rconPort = m_profile.rconPort == RCON_PORT_FROM_UDP ? m_profile.udpPort : m_profile.rconPort;
    if (rconPort >= 0 && m_error.empty())
    {
        std::string error;
        if (!m_rcon->Open(rconPort, error))
            m_error = "remote console: " + error;
    }
}

void Server::CreateParts()
{
    m_output.reset(new ConsoleOutput(m_profile.echoConsole));
    s_output = m_output.get();
    m_plugins.reset(new PluginHost(*m_output, &Server::EngineFactory, &Server::GameFactory));
    m_table.reset(new ClientTable(ClientSlots(m_profile)));
    m_clock.reset(new GameClock(m_profile.tickInterval, m_table->MaxClients()));
    m_edicts.reset(new EdictTable(m_table->MaxClients(), *m_plugins));
    m_records.reset(new EngineRecords());
    m_console.reset(new Console(*m_output, *m_plugins, *m_table));
    m_log.reset(new EngineLog(m_gameDir, *m_console, m_net));
    m_notifier.reset(new VariableNotifier(*m_console, *m_table, m_events, *m_log));
    // The game module is loaded once the parts it is handed exist; the client manager and level
    // manager built after it receive it.
    m_game = m_loadGame(GameModuleParts{m_profile, m_gameDir, *m_console, *m_table, *m_edicts, *m_clock,
                                        m_events, *m_records, m_voice, m_trace});
    // The lambda reads m_levels only when called, so it may be built before m_levels is.
    m_clients.reset(new ClientManager(m_profile, *m_table, *m_edicts, *m_clock, *m_console, *m_plugins,
                                      m_events, *m_records, *m_log, *m_game,
                                      [this] { m_levels->StartLevel(); }));
    m_levels.reset(new LevelManager(m_profile.map, *m_clock, *m_edicts, *m_clients, *m_plugins, *m_console,
                                    m_events, *m_records, *m_log, *m_game, m_net));
    m_messages.reset(new UserMessages(*m_table, *m_console, *m_records));
    m_interfaces.reset(new EngineInterfaces(
        EngineInterfaceParts{m_gameDir, *m_console, *m_clients, *m_edicts, *m_messages, *m_records, *m_log,
                             m_files, m_events, *m_clock, *m_game, m_voice, m_trace}));
    m_commands.reset(
        new EngineCommands(EngineCommandParts{m_profile, m_gameDir, *m_console, *m_clients, *m_levels,
                                              *m_plugins, *m_clock, *m_records, *m_log, *m_game}));
    m_rcon.reset(new RconServer(*m_console, m_poll));
    m_query.reset(new ServerQuery(m_profile, *m_console, *m_table, *m_levels, *m_clock, m_net));
    // Every datagram the channel reads is handed to the query answerer.
    m_net.SetHandler([this](const unsigned char* data, int length, const sockaddr_in& from)
                     { m_query->Answer(data, length, from); });
}

Server::~Server()
{
    // Only the live server tears down global state; a refused second server owns none of it.
    if (s_current != this)
        return;
    // A real server leaving: clients dropped, the level shut down, then the plugins unloaded. A server
    // whose start-up was refused early has no parts yet and nothing of this to undo.
    if (m_plugins)
    {
        m_clients->DropAll("Server shutting down");
        m_levels->ShutdownLevel();
        m_plugins->UnloadAll();
    }
    // The rcon listener and connections close before the console and poll they use are torn down.
    if (m_rcon)
        m_rcon->Close();
    // Nothing of an unloaded plugin may be called again.
    m_events.RemoveAll();
    if (m_game)
        m_game->DestroyEntities();
    // Parts go roughly in reverse of creation, so each is destroyed before the parts it holds
    // references to (query and rcon before the console, the log before the console, the console
    // before the plugin host).
    m_query.reset();
    m_rcon.reset();
    m_commands.reset();
    m_interfaces.reset();
    m_messages.reset();
    m_levels.reset();
    m_clients.reset();
    m_game.reset();
    m_notifier.reset();
    m_log.reset();
    m_console.reset();
    m_plugins.reset();
    // From here, process-wide state is restored: the socket, the recvfrom hook, tier0 output, the
    // wall clock and the command line.
    m_net.Close();
    m_net.SetHandler(nullptr);
    g_pVCR->Hook_recvfrom = s_savedRecvFrom;
    Tier0_SetMsgOutput(nullptr);
    s_output = nullptr;
    Plat_ResetWallClock();
    CommandLine()->CreateCmdLine("");
    // Only a directory made by mkdtemp is removed; FTW_PHYS keeps the walk from following symbolic
    // links out of it.
    if (m_ownsGameDir && !m_gameDir.empty())
        nftw(m_gameDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    s_current = nullptr;
}

bool Server::CreateGameDir()
{
    if (m_profile.gameDir.empty())
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the XXXXXX in place, hence
        // the writable buffer.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tesmar-sim-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
        {
            m_error = std::string("cannot create a temporary game directory: ") + std::strerror(errno);
            return false;
        }
        m_gameDir = buffer.data();
        m_ownsGameDir = true;
    }
    else
    {
        m_gameDir = m_profile.gameDir;
        // Trailing slashes go but a lone "/" stays: "/srv/game//" becomes "/srv/game".
        while (m_gameDir.size() > 1 && m_gameDir.back() == '/')
            m_gameDir.pop_back();
        // An existing directory is accepted as is, and m_ownsGameDir stays false, so it is never
        // deleted.
        if (mkdir(m_gameDir.c_str(), 0755) != 0 && errno != EEXIST)
        {
            m_error = "cannot create game directory " + m_gameDir + ": " + std::strerror(errno);
            return false;
        }
    }
    for (const char* sub : {"cfg", "maps", "scripts", "addons"})
    {
        std::string dir = m_gameDir + "/" + sub;
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        {
            m_error = "cannot create " + dir + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// ---- plugins ----

std::string Server::AddonPath(const std::string& libraryPath) const
{
    // Only the base name is kept: "/build/x/plug.so" loads from "<gamedir>/addons/plug.so".
    size_t slash = libraryPath.rfind('/');
    std::string base = slash == std::string::npos ? libraryPath : libraryPath.substr(slash + 1);
    return m_gameDir + "/addons/" + base;
}

bool Server::LoadPlugin(const std::string& libraryPath)
{
    std::string target = AddonPath(libraryPath);
    // Never copy over a library that may be mapped already: the copy is made once per server.
    if (access(target.c_str(), F_OK) != 0)
    {
        std::string error;
        if (!CopyFile(libraryPath, target, error))
        {
            m_output->Print("Failed to load plugin \"" + libraryPath + "\": " + error + "\n");
            return false;
        }
    }
    // The vdf files are installed on every call, even when the library copy already existed.
    InstallPluginVdfFiles(libraryPath, m_gameDir + "/addons");
    return m_plugins->Load(target);
}

int Server::LoadAddonPlugins()
{
    std::vector<std::string> problems;
    int loaded = 0;
    // Each plugin that loads adds one; the problems found while reading the vdf files are printed
    // after all loads.
    for (const std::string& file : AddonPluginFiles(m_gameDir + "/addons", &problems))
        loaded += m_plugins->Load(PluginModulePath(m_gameDir, file)) ? 1 : 0;
    for (const std::string& problem : problems)
        m_output->Print(problem + "\n");
    return loaded;
}

void* Server::EngineFactory(const char* name, int* returnCode)
{
    // Null, with IFACE_FAILED, when no server is live or its interfaces are not built yet;
    // returnCode may be null.
    void* object = s_current && s_current->m_interfaces ? s_current->m_interfaces->Engine(name) : nullptr;
    if (returnCode)
        *returnCode = object ? IFACE_OK : IFACE_FAILED;
    return object;
}

void* Server::GameFactory(const char* name, int* returnCode)
{
    void* object = s_current && s_current->m_interfaces ? s_current->m_interfaces->Game(name) : nullptr;
    if (returnCode)
        *returnCode = object ? IFACE_OK : IFACE_FAILED;
    return object;
}

// ---- frames ----

void Server::RunFrame(bool simulate)
{
    m_levels->StartLevel();
    m_console->ExecuteBuffer();
    m_levels->RunPendingChange();
    // The poll is rebuilt each frame: the datagram socket first, then the rcon listener and
    // connections, before one wait.
    m_poll.Clear();
    int datagrams = m_poll.Add(m_net.Socket());
    m_rcon->AddSockets(m_poll);
    m_poll.Wait();
    if (m_poll.Readable(datagrams))
        m_net.ReadAll();
    // The engine's own clock runs on every frame, paused or not; connection time-outs follow it.
    m_clock->AdvanceHostTime();
    m_rcon->Poll(m_clock->GameTime(), m_clock->HostTime(), m_poll);
    // False when simulate is false or the game is paused; then clients and the game do not think,
    // but plugins still get GameFrame.
    bool simulating = m_clock->AdvanceGameTime(simulate);
    if (simulating)
    {
        m_clients->Think();
        m_clients->ThinkMovement();
    }
    m_clock->EndFrame();
    m_plugins->ForEach([simulating](IServerPluginCallbacks* p) { p->GameFrame(simulating); });
    if (simulating)
        m_game->GameFrame();
    // Trimming runs last, so no record shrinks while a command in this frame reads it.
    TrimRecords();
}

void Server::TrimRecords()
{
    m_output->Trim();
    m_console->TrimRecords();
    m_rcon->TrimRecord();
    m_events.TrimRecord();
    m_clients->TrimTranscripts();
    m_records->Trim();
}

void Server::RunTicks(int ticks)
{
    for (int i = 0; i < ticks && !m_console->QuitRequested(); ++i)
        RunFrame(true);
}

void Server::RunSeconds(double seconds)
{
    // The 1e-9 slack keeps float drift from costing an extra tick. Guard example: 1 second at
    // 0.015625 per tick allows ceil(64)+2 = 66 frames.
    double until = m_clock->GameTime() + seconds - 1e-9;
    // Paused frames do not advance game time; give up after as many frames as the span would take.
    long long guard = static_cast<long long>(std::ceil(seconds / m_clock->Globals().interval_per_tick)) + 2;
    while (m_clock->GameTime() < until && guard-- > 0 && !m_console->QuitRequested())
        RunFrame(true);
}

void Server::SetRandomSeed(int seed)
{
    m_interfaces->Random().SetSeed(seed);
}

void Server::AdvanceWallClock(long long seconds)
{
    Plat_AdvanceWallClock(seconds);
}

} // namespace sim
