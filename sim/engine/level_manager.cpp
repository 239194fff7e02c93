/*
 * Drives the level lifecycle. LevelStart sets the map name and the clock, gives the game its
 * edicts and fires server_spawn. It then runs the plugins' LevelInit, the game's precache, the
 * plugins' ServerActivate and the game's ServerActivate in that order, before the first round and
 * SourceTV. LevelEnd runs the plugins' LevelShutdown and the game's shutdown, clears the level
 * tables, and removes each connected client's player and frees his edict. ChangeLevel chains the
 * two and puts clients back, and a requested change waits in m_pendingLevel until
 * RunPendingChange.
 */
#include "level_manager.h"

#include "client_manager.h"
#include "console.h"
#include "edict_table.h"
#include "engine_log.h"
#include "engine_records.h"
#include "events.h"
#include "game_clock.h"
#include "game_module.h"
#include "net.h"
#include "plugin_host.h"

namespace sim
{

LevelManager::LevelManager(const std::string& firstMap, GameClock& clock, EdictTable& edicts,
                           ClientManager& clients, PluginHost& plugins, Console& console,
                           GameEventManager& events, EngineRecords& records, EngineLog& log, GameModule& game,
                           const NetChannel& net)
    : m_clock(clock), m_edicts(edicts), m_clients(clients), m_plugins(plugins), m_console(console),
      m_events(events), m_records(records), m_log(log), m_game(game), m_net(net), m_map(firstMap)
{
    // mapname points into m_map, so it has to be set again whenever m_map is reassigned, as
    // LevelStart does.
    m_clock.Globals().mapname = m_map.c_str();
}

void LevelManager::StartLevel()
{
    // Calling this while a level runs does nothing.
    if (!m_inLevel)
        LevelStart(m_map);
}

void LevelManager::LevelStart(const std::string& map)
{
    m_map = map;
    CGlobalVars& globals = m_clock.Globals();
    globals.mapname = m_map.c_str();
    m_clock.StartLevel();
    m_inLevel = true;
    m_log.Print("Loading map \"" + m_map + "\"");
    LogServerVariables();
    // The game gets every edict slot, MAX_EDICTS of them.
    m_game.LevelInit(m_edicts.All(), MAX_EDICTS);

    GameEvent spawn("server_spawn");
    spawn.Set("hostname", m_console.VarString("hostname"))
        .Set("address", "127.0.0.1:" + std::to_string(m_net.Port()))
        .Set("port", std::to_string(m_net.Port()))
        .Set("game", "cstrike")
        .Set("mapname", m_map)
        .Set("maxplayers", globals.maxClients)
        .Set("os", "L")
        .Set("dedicated", 1)
        .Set("password", m_console.VarString("sv_password").empty() ? 0 : 1);
    m_events.Fire(spawn);

    std::string mapName = m_map;
    m_plugins.ForEach([&mapName](IServerPluginCallbacks* p) { p->LevelInit(mapName.c_str()); });
    m_game.LevelPrecache();
    edict_t* edicts = m_edicts.All();
    int maxClients = globals.maxClients;
    m_plugins.ForEach([edicts, maxClients](IServerPluginCallbacks* p)
                      { p->ServerActivate(edicts, MAX_EDICTS, maxClients); });
    m_game.ServerActivate();
    // The simulated level has no map file, hence no checksum of one.
    m_log.Print("Started map \"" + m_map + "\" (CRC \"0\")");

    // The first round begins with the level's first simulated frame.
    m_game.LevelStart(globals.curtime);
    m_clients.ConnectSourceTv();
}

void LevelManager::LogServerVariables()
{
    if (!m_log.IsOn())
        return;
    m_log.Print("server cvars start");
    for (const ConCommandBase* base = m_console.RegistryConst().GetCommands(); base; base = base->GetNext())
    {
        if (base->IsCommand() || !base->IsFlagSet(FCVAR_NOTIFY))
            continue;
        const ConVar* var = static_cast<const ConVar*>(base);
        m_log.Print("\"" + std::string(var->GetName()) + "\" = \"" + NotifiedValue(*var) + "\"");
    }
    m_log.Print("server cvars end");
}

void LevelManager::LevelEnd()
{
    m_plugins.ForEach([](IServerPluginCallbacks* p) { p->LevelShutdown(); });
    // SourceTV's demo is the level's: a level change ends it.
    m_clients.StopSourceTvDemo();
    // Every entity goes with the level; clients stay connected and are put in the next one.
    m_game.LevelShutdown();
    // Precache tables and the files clients must match are the level's own.
    m_records.ClearLevelTables();
    // Clients stay connected but are marked out of the server; ChangeLevel relies on that to know
    // whom to put back.
    for (auto& client : m_clients.Table())
    {
        if (!client->connected)
            continue;
        client->active = false;
        client->inServer = false;
        client->alive = false;
        m_game.RemovePlayer(client->index);
        edict_t* e = m_edicts.Edict(client->index);
        // The edict loses its entity pointer before NotifyFreed reports it.
        e->m_pUnk = nullptr;
        m_edicts.NotifyFreed(e);
    }
    m_inLevel = false;
    m_game.LevelEnded();
}

void LevelManager::ChangeLevel(const std::string& map)
{
    // With no level running, the map is simply started and no clients are put back.
    if (!m_inLevel)
    {
        m_map = map;
        StartLevel();
        return;
    }
    LevelEnd();
    LevelStart(map);
    // Only clients that LevelEnd took out (connected, not inServer) are put back and activated.
    for (auto& client : m_clients.Table())
        if (client->connected && !client->inServer)
            m_clients.PutInServerAndActivate(*client);
}

void LevelManager::RunPendingChange()
{
    if (m_pendingLevel.empty())
        return;
    std::string map = m_pendingLevel;
    // Cleared before the change, so a changelevel issued during it stays pending for the next
    // frame instead of being lost.
    m_pendingLevel.clear();
    ChangeLevel(map);
}

void LevelManager::ShutdownLevel()
{
    // Unlike LevelEnd, only the plugins hear of this; the game, the records and the clients are
    // left as they are.
    if (!m_inLevel)
        return;
    m_plugins.ForEach([](IServerPluginCallbacks* p) { p->LevelShutdown(); });
    m_inLevel = false;
}

} // namespace sim
