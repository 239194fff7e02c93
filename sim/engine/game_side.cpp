#include "game_side.h"

#include "server.h"

#include "engine/IEngineTrace.h"
#include "game/entities.h"
#include "igamemovement.h"
#include "ivoiceserver.h"

#include <cstring>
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
    return m_server.TickInterval();
}

void GameClients::ClientSettingsChanged(edict_t* edict)
{
    ClientRecord* client = m_server.Client(m_server.IndexOf(edict));
    if (!client || !client->connected)
        return;
    const char* name = client->CvarValue("name");
    if (!name || !*name || client->name == name)
        return;
    GameEvent change("player_changename");
    change.Set("userid", client->userId).Set("oldname", client->name).Set("newname", name);
    client->name = name;
    m_server.FireEvent(change);
}

GameSide::GameSide(Server& server)
    : m_server(server), m_dll(server, MakeGameProfile(server.Profile())), m_clients(server),
      m_movement(server.Profile().tickInterval), m_rules(server, server.MaxClients()),
      m_movementIface(&m_movement), m_voiceIface(&m_voice)
{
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
    m_movement.SetFrameTime(m_server.TickInterval());
    m_voice.Reset();
    m_voiceGame.LevelStart();
}

void GameSide::ExecServerConfig()
{
    if (access((m_server.GameDir() + "/cfg/server.cfg").c_str(), R_OK) != 0)
        return;
    m_server.ServerCommand("exec server.cfg\n");
    m_server.ServerExecute();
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
        player->PreThink(m_server.Globals().curtime);
    IGameMovement* movement = m_movementIface;
    movement->ProcessMovement(player, move);
}

} // namespace sim
