#include "game/game_side.h"

#include "engine/client_table.h"
#include "engine/console.h"
#include "engine/edict_table.h"
#include "engine/engine_records.h"
#include "engine/events.h"
#include "engine/game_clock.h"
#include "engine/types.h"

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
    GameProfile game;
    game.gameDescription = profile.gameDescription;
    game.tickInterval = profile.tickInterval;
    return game;
}
} // namespace

float SimGameDLL::GetTickInterval() const
{
    return m_clock.TickInterval();
}

void GameClients::ClientSettingsChanged(edict_t* edict)
{
    ClientRecord* client = m_clients.Get(m_edicts.IndexOf(edict));
    if (!client || !client->connected)
        return;
    const char* name = client->CvarValue("name");
    if (!name || !*name || client->name == name)
        return;
    GameEvent change("player_changename");
    change.Set("userid", client->userId).Set("oldname", client->name).Set("newname", name);
    client->name = name;
    m_events.Fire(change);
}

GameSide::GameSide(const GameModuleParts& parts)
    : m_gameDir(parts.gameDir), m_console(parts.console), m_clock(parts.clock), m_records(parts.records),
      m_dll(parts.clock, MakeGameProfile(parts.profile)),
      m_clients(parts.clients, parts.edicts, parts.events), m_movement(parts.profile.tickInterval),
      m_voice(parts.voice), m_trace(parts.trace),
      m_rules(GameRulesParts{parts.console, parts.clients, parts.edicts, parts.clock, parts.events,
                             parts.records, m_voiceGame, m_voice, m_trace},
              parts.clients.MaxClients()),
      m_movementIface(&m_movement), m_voiceIface(&m_voice)
{
}

std::unique_ptr<GameModule> GameSide::Load(const GameModuleParts& parts)
{
    return std::unique_ptr<GameModule>(new GameSide(parts));
}

void* GameSide::GameInterface(const char* name)
{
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

void GameSide::LevelInit(edict_t* edicts, int count)
{
    m_ents.SetEdicts(edicts, count);
    m_movement.SetFrameTime(m_clock.TickInterval());
    m_voice.Reset();
    m_voiceGame.LevelStart();
}

void GameSide::LevelPrecache()
{
    // The game loads its level after the plugins heard of it: the weapon scripts it reads are precached
    // for clients, so they are in the generic precache list by the time plugins see ServerActivate.
    for (int i = 0; i < WeaponClassCount(); ++i)
        m_records.PrecacheGeneric(std::string("scripts/") + WeaponClassName(i) + ".txt");
}

void GameSide::ServerActivate()
{
    // Only a missing server.cfg is skipped quietly; one that is there but cannot be read is exec'd all the
    // same, so that exec says on the console why it did not run.
    struct stat status;
    if (stat((m_gameDir + "/cfg/server.cfg").c_str(), &status) != 0 && errno == ENOENT)
        return;
    m_console.Queue("exec server.cfg\n");
    m_console.ExecuteBuffer();
}

void GameSide::LevelEnded()
{
    m_voice.Reset();
}

void GameSide::ClientDisconnected(int index)
{
    m_voiceGame.ClientGone(index);
    // A leaving client neither hears nor is heard until the game's next update says otherwise.
    for (int other = 1; other <= VOICE_MAX_CLIENTS; ++other)
    {
        m_voice.SetClientListening(index, other, false);
        m_voice.SetClientListening(other, index, false);
    }
    m_rules.CheckRoundWin();
}

bool GameSide::PlayerRunCommand(ClientRecord& client, CMoveData& move)
{
    CCSPlayer* player = m_rules.Player(client.index);
    if (!player)
        return false;
    ProcessMovement(player, &move);
    // The plugin may have kicked him from inside the movement hook.
    if (client.connected && (move.m_nButtons & IN_USE) != 0)
        m_rules.PlayerUse(client.index);
    return true;
}

void GameSide::EntCreate(int issuerIndex, const char* className)
{
    // Where the issuing player stands (the world's origin for the server console).
    CCSPlayer* player = m_rules.Player(issuerIndex);
    m_rules.CreateEntity(className, player ? player->GetAbsOrigin() : Vector(0.0f, 0.0f, 0.0f));
}

void GameSide::ProcessMovement(CBasePlayer* player, CMoveData* move)
{
    // As the game runs a user command: the player's think first, then his movement.
    if (player)
        player->PreThink(m_clock.Globals().curtime);
    IGameMovement* movement = m_movementIface;
    movement->ProcessMovement(player, move);
}

} // namespace sim
