// The server object: start-up and shut-down, plugin loading, levels and frames.
#include "server.h"

#include "addon_files.h"
#include "admin_commands.h"
#include "engine_commands.h"
#include "engine_interfaces.h"
#include "record_limits.h"
#include "game_side.h"

#include "tier0/icommandline.h"
#include "tier0/platform.h"
#include "tier0/vcr.h"

#include "game/entities.h"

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
Server* s_current = nullptr;
VCRRecvFromFn s_savedRecvFrom = nullptr;

void MsgToConsole(const char* text)
{
    if (s_current)
        s_current->ConsolePrint(text ? text : "");
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}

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
    int slots = profile.maxPlayers + (profile.sourceTv ? 1 : 0);
    return profile.maxPlayers < 1 || slots > MAX_CLIENT_SLOTS ? 0 : slots;
}
} // namespace

Server* Server::Current()
{
    return s_current;
}

Server::Server(const ServerProfile& profile)
    : m_profile(profile), m_tickInterval(profile.tickInterval), m_clients(ClientSlots(profile))
{
    if (s_current)
    {
        m_error = "another simulated server is running in this process";
        return;
    }
    s_current = this;
    s_savedRecvFrom = g_pVCR->Hook_recvfrom;

    for (int i = 0; i < MAX_EDICTS; ++i)
        m_edicts[i] = edict_t();
    m_edicts[0].m_fStateFlags = 0;
    m_edicts[0].m_pszClassName = "worldspawn";

    int maxClients = m_profile.maxPlayers + (m_profile.sourceTv ? 1 : 0);
    if (m_profile.maxPlayers < 1 || maxClients > MAX_CLIENT_SLOTS)
    {
        m_error = "max players must be between 1 and " + std::to_string(MAX_CLIENT_SLOTS);
        return;
    }
    m_globals.maxClients = maxClients;
    m_globals.interval_per_tick = m_tickInterval;
    m_map = m_profile.map;
    m_globals.mapname = m_map.c_str();

    std::string cmdLine =
        "./srcds_linux -game cstrike -console +maxplayers " + std::to_string(m_profile.maxPlayers);
    if (m_profile.insecure)
        cmdLine += " -insecure";
    cmdLine += " +map " + m_profile.map;
    CommandLine()->CreateCmdLine(cmdLine.c_str());
    Tier0_SetMsgOutput(&MsgToConsole);

    m_console.reset(new Console(*this));
    m_game.reset(new GameSide(*this));
    m_interfaces.reset(new EngineInterfaces(*this));
    m_plugins.reset(new PluginHost(*this));
    m_rcon.reset(new RconServer(*this));
    m_query.reset(new ServerQuery(*this));
    m_net.SetHandler([this](const unsigned char* data, int length, const sockaddr_in& from)
                     { m_query->Answer(data, length, from); });
    m_interfaces->Random().SetSeed(m_profile.randomSeed);

    if (!CreateGameDir())
        return;
    m_files.AddSearchPath(m_gameDir.c_str(), "MOD");
    m_files.AddSearchPath(m_gameDir.c_str(), "GAME");
    m_files.AddSearchPath(m_gameDir.c_str(), "DEFAULT_WRITE_PATH");

    m_commands.reset(new EngineCommands(*this, *m_console));
    m_commands->RegisterVariables();
    m_commands->RegisterCommands();
    RegisterAdminCommands(*this, *m_console);

    if (m_profile.udpPort >= 0)
    {
        std::string error;
        if (!m_net.Open(m_profile.udpPort, error))
            m_error = "UDP socket: " + error;
    }
    int rconPort = m_profile.rconPort == RCON_PORT_FROM_UDP ? m_profile.udpPort : m_profile.rconPort;
    if (rconPort >= 0 && m_error.empty())
    {
        std::string error;
        if (!m_rcon->Open(rconPort, error))
            m_error = "remote console: " + error;
    }
}

Server::~Server()
{
    if (s_current != this)
        return;
    // A real server leaving: clients dropped, the level shut down, then the plugins unloaded. A server
    // whose start-up was refused early has no plugin host yet and nothing of this to undo.
    if (m_plugins)
    {
        for (auto& client : m_clients)
            if (client->connected)
                RemoveClient(*client, "Server shutting down");
        if (m_inLevel)
        {
            m_plugins->ForEach([](IServerPluginCallbacks* p) { p->LevelShutdown(); });
            m_inLevel = false;
        }
        m_plugins->UnloadAll();
    }
    if (m_rcon)
        m_rcon->Close();
    // Nothing of an unloaded plugin may be called again.
    m_events.RemoveAll();
    if (m_game)
        m_game->Rules().DestroyEntities();
    m_plugins.reset();
    m_interfaces.reset();
    m_game.reset();
    m_commands.reset();
    m_console.reset();
    m_net.Close();
    m_net.SetHandler(nullptr);
    g_pVCR->Hook_recvfrom = s_savedRecvFrom;
    Tier0_SetMsgOutput(nullptr);
    Plat_ResetWallClock();
    CommandLine()->CreateCmdLine("");
    if (m_ownsGameDir && !m_gameDir.empty())
        nftw(m_gameDir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    s_current = nullptr;
}

bool Server::CreateGameDir()
{
    if (m_profile.gameDir.empty())
    {
        const char* tmp = std::getenv("TMPDIR");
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
        while (m_gameDir.size() > 1 && m_gameDir.back() == '/')
            m_gameDir.pop_back();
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
            ConsolePrint("Failed to load plugin \"" + libraryPath + "\": " + error + "\n");
            return false;
        }
    }
    InstallPluginVdfFiles(libraryPath, m_gameDir + "/addons");
    return m_plugins->Load(target);
}

void* Server::EngineFactory(const char* name, int* returnCode)
{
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

// ---- levels and time ----

void Server::StartLevel()
{
    if (!m_inLevel)
        LevelStart(m_map);
}

void Server::LevelStart(const std::string& map)
{
    m_map = map;
    m_globals.mapname = m_map.c_str();
    m_globals.interval_per_tick = m_tickInterval;
    m_inLevel = true;
    m_paused = false;
    m_game->OnLevelStart(m_edicts, MAX_EDICTS);

    GameEvent spawn("server_spawn");
    spawn.Set("hostname", VarString("hostname"))
        .Set("address", "127.0.0.1:" + std::to_string(m_net.Port()))
        .Set("port", std::to_string(m_net.Port()))
        .Set("game", "cstrike")
        .Set("mapname", m_map)
        .Set("maxplayers", m_globals.maxClients)
        .Set("os", "L")
        .Set("dedicated", 1)
        .Set("password", VarString("sv_password").empty() ? 0 : 1);
    m_events.Fire(spawn);

    std::string mapName = m_map;
    m_plugins->ForEach([&mapName](IServerPluginCallbacks* p) { p->LevelInit(mapName.c_str()); });
    // The game loads its level after the plugins heard of it: the weapon scripts it reads are precached
    // for clients, so they are in the generic precache list by the time plugins see ServerActivate.
    for (int i = 0; i < WeaponClassCount(); ++i)
        PrecacheGeneric(std::string("scripts/") + WeaponClassName(i) + ".txt");
    edict_t* edicts = m_edicts;
    int maxClients = m_globals.maxClients;
    m_plugins->ForEach([edicts, maxClients](IServerPluginCallbacks* p)
                       { p->ServerActivate(edicts, MAX_EDICTS, maxClients); });
    m_game->ExecServerConfig();

    // The first round begins with the level's first simulated frame.
    m_game->Rules().LevelStart(m_globals.curtime);

    if (m_profile.sourceTv && !m_sourceTvIndex)
    {
        ClientOptions tv;
        tv.name = "SourceTV";
        tv.bot = true;
        tv.cvars.clear();
        m_sourceTvIndex = ConnectClient(tv, true, nullptr);
    }
}

void Server::LevelEnd()
{
    m_plugins->ForEach([](IServerPluginCallbacks* p) { p->LevelShutdown(); });
    // Every entity goes with the level; clients stay connected and are put in the next one.
    m_game->Rules().LevelEnd();
    // Precache tables and the files clients must match are the level's own.
    m_precache.clear();
    m_forcedFiles.clear();
    for (auto& client : m_clients)
    {
        if (!client->connected)
            continue;
        client->active = false;
        client->inServer = false;
        client->alive = false;
        m_game->Rules().RemovePlayer(client->index);
        edict_t& e = m_edicts[client->index];
        e.m_pUnk = nullptr;
        m_plugins->ForEach([&e](IServerPluginCallbacks* p) { p->OnEdictFreed(&e); });
    }
    m_inLevel = false;
    m_game->OnLevelEnd();
}

void Server::ChangeLevel(const std::string& map)
{
    if (!m_inLevel)
    {
        m_map = map;
        StartLevel();
        return;
    }
    LevelEnd();
    LevelStart(map);
    for (auto& client : m_clients)
        if (client->connected && !client->inServer)
            PutInServerAndActivate(*client);
}

void Server::SetTickInterval(float seconds)
{
    if (seconds > 0.0f)
        m_tickInterval = seconds;
}

void Server::RunFrame(bool simulate)
{
    if (!m_inLevel)
        StartLevel();
    m_console->ExecuteBuffer();
    if (!m_pendingLevel.empty())
    {
        std::string map = m_pendingLevel;
        m_pendingLevel.clear();
        ChangeLevel(map);
    }
    ReadDatagrams();
    // The engine's own clock runs on every frame, paused or not; connection time-outs follow it.
    m_hostTime += m_tickInterval;
    m_rcon->Poll(m_time, m_hostTime);
    bool simulating = simulate && !m_paused;
    if (simulating)
    {
        m_time += m_globals.interval_per_tick;
        m_globals.curtime = static_cast<float>(m_time);
        ThinkClients();
        ThinkMovement();
    }
    ++m_globals.framecount;
    m_plugins->ForEach([simulating](IServerPluginCallbacks* p) { p->GameFrame(simulating); });
    if (simulating)
        m_game->Rules().Think();
    TrimRecords();
}

void Server::TrimRecords()
{
    m_console->TrimRecords();
    m_rcon->TrimRecord();
    m_events.TrimRecord();
    for (auto& client : m_clients)
        client->transcriptDropped += TrimOldest(client->transcript);
    TrimOldest(m_kicks);
    TrimOldest(m_actions);
}

void Server::RunTicks(int ticks)
{
    for (int i = 0; i < ticks && !m_quit; ++i)
        RunFrame(true);
}

void Server::RunSeconds(double seconds)
{
    double until = m_time + seconds - 1e-9;
    // Paused frames do not advance game time; give up after as many frames as the span would take.
    long long guard = static_cast<long long>(std::ceil(seconds / m_globals.interval_per_tick)) + 2;
    while (m_time < until && guard-- > 0 && !m_quit)
        RunFrame(true);
}

int Server::ReadDatagrams()
{
    return m_net.ReadAll();
}

void Server::SetRandomSeed(int seed)
{
    m_interfaces->Random().SetSeed(seed);
}

void Server::AdvanceWallClock(long long seconds)
{
    Plat_AdvanceWallClock(seconds);
}

// ---- console ----

void Server::ConsoleCommand(const std::string& line)
{
    m_console->Queue(line);
    m_console->ExecuteBuffer();
}

void Server::ServerCommand(const std::string& text)
{
    m_console->Queue(text);
}

void Server::ServerExecute()
{
    m_console->ExecuteBuffer();
}

ConVar* Server::FindVar(const std::string& name)
{
    return m_console->Registry().FindVar(name.c_str());
}

std::string Server::VarString(const std::string& name)
{
    ConVar* var = FindVar(name);
    return var ? var->GetString() : "";
}

int Server::VarInt(const std::string& name, int fallback)
{
    ConVar* var = FindVar(name);
    return var ? var->GetInt() : fallback;
}

float Server::VarFloat(const std::string& name, float fallback)
{
    ConVar* var = FindVar(name);
    return var ? var->GetFloat() : fallback;
}

void Server::ConsolePrint(const std::string& text)
{
    if (m_console)
        m_console->Append(text);
    if (m_profile.echoConsole)
    {
        // Player names and chat reach the console: no control byte of theirs reaches the terminal.
        std::cout << EscapeForTerminal(text);
        std::cout.flush();
    }
}

void Server::SetCommandClient(int slot)
{
    m_commandClient = slot;
    m_plugins->ForEach([slot](IServerPluginCallbacks* p) { p->SetCommandClient(slot); });
}

// ---- records ----

int Server::PrecacheGeneric(const std::string& file)
{
    for (size_t i = 0; i < m_precache.size(); ++i)
        if (m_precache[i] == file)
            return static_cast<int>(i);
    m_precache.push_back(file);
    return static_cast<int>(m_precache.size() - 1);
}

bool Server::IsGenericPrecached(const std::string& file) const
{
    for (const std::string& entry : m_precache)
        if (entry == file)
            return true;
    return false;
}

void Server::RecordAction(const std::string& command, const std::string& detail)
{
    m_actions.push_back(EngineAction{command, detail});
}

} // namespace sim
