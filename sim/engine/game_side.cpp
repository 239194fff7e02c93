/*
 * Builds the game module for one server. The profile supplies the game DLL's description and the
 * movement's tick interval, and the rules get the console, clients, edicts, clock, events,
 * records, voice and trace. GameInterface and EngineSideInterface answer interface versions by
 * exact string match. A level start hands the game its edicts and resets voice, a leaving client
 * loses every voice link, and a user command runs the player's think and then his movement through
 * a volatile interface pointer.
 */
#include "game_side.h"

#include "client_table.h"
#include "console.h"
#include "edict_table.h"
#include "events.h"
#include "game_clock.h"
#include "types.h"

#include "engine/IEngineTrace.h"
#include "game/entities.h"
#include "igamemovement.h"
#include "ivoiceserver.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sim
{

namespace
{
GameProfile MakeGameProfile(const ServerProfile& profile)
{
    // Only the description and tick interval pass into the game's profile.
    GameProfile game;
    game.gameDescription = profile.gameDescription;
    game.tickInterval = profile.tickInterval;
    return game;
}
} // namespace

float SimGameDLL::GetTickInterval() const
{
    // Read from the clock, so a change to the clock's interval shows at once.
    return m_clock.TickInterval();
}

void GameClients::ClientSettingsChanged(edict_t* edict)
{
    ClientRecord* client = m_clients.Get(m_edicts.IndexOf(edict));
    if (!client || !client->connected)
        return;
    const char* name = client->CvarValue("name");
    // An empty or unchanged name fires no event.
    if (!name || !*name || client->name == name)
        return;
    GameEvent change("player_changename");
    // The event is filled before client->name changes, so oldname holds the previous name.
    change.Set("userid", client->userId).Set("oldname", client->name).Set("newname", name);
    client->name = name;
    m_events.Fire(change);
}

GameSide::GameSide(const ServerProfile& profile, const std::string& gameDir, Console& console,
                   ClientTable& clients, EdictTable& edicts, GameClock& clock, GameEventManager& events,
                   EngineRecords& records)
    : m_gameDir(gameDir), m_console(console), m_clock(clock), m_dll(clock, MakeGameProfile(profile)),
      m_clients(clients, edicts, events), m_movement(profile.tickInterval),
      m_rules(GameRulesParts{console, clients, edicts, clock, events, records, m_voiceGame, m_voice, m_trace},
              clients.MaxClients()),
      m_movementIface(&m_movement), m_voiceIface(&m_voice)
{
}

void* GameSide::GameInterface(const char* name)
{
    // An exact string compare, so any other interface version gets null.
    if (std::strcmp(name, INTERFACEVERSION_SERVERGAMEDLL) == 0)
        return static_cast<IServerGameDLL*>(&m_dll);
    if (std::strcmp(name, INTERFACEVERSION_SERVERGAMEENTS) == 0)
        return static_cast<IServerGameEnts*>(&m_ents);
    if (std::strcmp(name, INTERFACEVERSION_SERVERGAMECLIENTS) == 0)
        return static_cast<IServerGameClients*>(&m_clients);
    if (std::strcmp(name, INTERFACENAME_GAMEMOVEMENT) == 0)
        return static_cast<IGameMovement*>(&m_movement);
    return nullptr;
}

void* GameSide::EngineSideInterface(const char* name)
{
    if (std::strcmp(name, INTERFACEVERSION_ENGINETRACE_SERVER) == 0)
        return static_cast<IEngineTrace*>(&m_trace);
    if (std::strcmp(name, INTERFACEVERSION_VOICESERVER) == 0)
        return static_cast<IVoiceServer*>(&m_voice);
    return nullptr;
}

void GameSide::OnLevelStart(edict_t* edicts, int count)
{
    m_ents.SetEdicts(edicts, count);
    // The movement's frame time is taken from the clock's interval at each level start.
    m_movement.SetFrameTime(m_clock.TickInterval());
    m_voice.Reset();
    m_voiceGame.LevelStart();
}

void GameSide::ExecServerConfig()
{
    // Only a missing server.cfg is skipped quietly; one that is there but cannot be read is exec'd all the
    // same, so that exec says on the console why it did not run.
    struct stat status;
    if (stat((m_gameDir + "/cfg/server.cfg").c_str(), &status) != 0 && errno == ENOENT)
        return;
    m_console.Queue("exec server.cfg\n");
    m_console.ExecuteBuffer();
}

void GameSide::OnLevelEnd()
{
    m_voice.Reset();
}

void GameSide::OnClientGone(int index)
{
    m_voiceGame.ClientGone(index);
    // A leaving client neither hears nor is heard until the game's next update says otherwise.
    for (int other = 1; other <= VOICE_MAX_CLIENTS; ++other)
    {
        m_voice.SetClientListening(index, other, false);
        m_voice.SetClientListening(other, index, false);
    }
}

void GameSide::ProcessMovement(CBasePlayer* player, CMoveData* move)
{
    // As the game runs a user command: the player's think first, then his movement.
    if (player)
        player->PreThink(m_clock.Globals().curtime);
    // A null player still reaches ProcessMovement; only PreThink is skipped.
    IGameMovement* movement = m_movementIface;
    movement->ProcessMovement(player, move);
}

} // namespace sim
