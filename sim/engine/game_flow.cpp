// The game's flow: teams, spawning and dying, rounds with freeze time, restarts, the bomb and voice.
#include "game_side.h"
#include "server.h"

#include "game/entities.h"
#include "game/voice_server.h"

namespace sim
{

void Server::JoinTeam(int index, int team)
{
    ClientRecord* client = Client(index);
    // Teams outside TEAM_UNASSIGNED..TEAM_CT, and clients not yet put in the server, are ignored.
    if (!client || !client->connected || !client->inServer || team < TEAM_UNASSIGNED || team > TEAM_CT)
        return;
    // Choosing the current team again does nothing: no event, no respawn.
    if (client->team == team)
        return;
    // Kept before the overwrite so player_team can report the previous team.
    int oldTeam = client->team;
    client->team = team;
    client->alive = false;
    if (CCSPlayer* player = Player(index))
    {
        player->SetTeamNumber(team);
        player->SetAlive(false);
        // Until he spawns he watches: the game moves him as a free-flying observer.
        player->SetMoveType(MOVETYPE_OBSERVER);
    }
    GameEvent event("player_team");
    event.Set("userid", client->userId)
        .Set("team", team)
        .Set("oldteam", oldTeam)
        .Set("disconnect", 0)
        .Set("name", client->name);
    m_events.Fire(event);
    // Joining a playing team puts the player in the game at once; the round rules here are not strict
    // about late joiners.
    if (team == TEAM_TERRORIST || team == TEAM_CT)
        Spawn(index);
    // A team change can leave one side empty or with nobody alive, so the win check runs after it.
    CheckRoundWin();
}

void Server::Spawn(int index)
{
    ClientRecord* client = Client(index);
    CCSPlayer* player = Player(index);
    // Only a connected client on a playing team who has a player entity spawns; anyone else is
    // left as he is.
    if (!client || !client->connected || !player ||
        (client->team != TEAM_TERRORIST && client->team != TEAM_CT))
        return;
    client->alive = true;
    player->SetAlive(true);
    player->SetMoveType(MOVETYPE_WALK);
    player->SetFlags(FL_ONGROUND);
    player->SetViewOffset(Vector(0.0f, 0.0f, VIEW_HEIGHT_STANDING));
    // Each team spawns in a row on its side of the map.
    float side = client->team == TEAM_TERRORIST ? -1000.0f : 1000.0f;
    // Example: a terrorist in slot 3 stands at (-1000, 192, 0), and a CT in slot 3 at (1000, 192,
    // 0).
    player->SetAbsOrigin(Vector(side, 64.0f * static_cast<float>(index), 0.0f));
    player->SetAbsVelocity(Vector());
    // A knife or secondary weapon already held is kept, so a respawn each round does not stack
    // weapons.
    if (!player->Weapon_GetSlot(WEAPON_SLOT_KNIFE))
        player->GiveNamedItem("weapon_knife");
    if (!player->Weapon_GetSlot(WEAPON_SLOT_SECONDARY))
        player->GiveNamedItem(client->team == TEAM_TERRORIST ? "weapon_glock" : "weapon_usp");
    GameEvent event("player_spawn");
    event.Set("userid", client->userId);
    m_events.Fire(event);
}

void Server::Kill(int index, int attackerIndex)
{
    ClientRecord* client = Client(index);
    // Only a living connected client can die, so a second Kill of the same player fires no second
    // death.
    if (!client || !client->connected || !client->alive)
        return;
    client->alive = false;
    if (CCSPlayer* player = Player(index))
    {
        player->SetAlive(false);
        // Only the primary slot is taken away; knife and pistol stay for the next spawn, which
        // hands them out only when they are missing.
        player->RemoveWeaponSlot(WEAPON_SLOT_PRIMARY);
    }
    ClientRecord* attacker = Client(attackerIndex);
    // The score: a kill of another player counts one, killing oneself takes one away.
    if (attacker && attacker->connected)
        attacker->frags += attacker == client ? -1 : 1;
    // With no connected attacker the death goes to the world, with attacker 0.
    GameEvent event("player_death");
    event.Set("userid", client->userId)
        .Set("attacker", attacker && attacker->connected ? attacker->userId : 0)
        .Set("weapon", attacker && attacker->connected ? "ak47" : "world")
        .Set("headshot", 0);
    m_events.Fire(event);
    // A death can leave one side with nobody alive, which ends the round.
    CheckRoundWin();
}

void Server::SetPlayerMoveType(int index, MoveType_t moveType)
{
    if (CCSPlayer* player = Player(index))
        player->SetMoveType(moveType);
}

void Server::SetInVehicle(int index, bool inVehicle)
{
    ClientRecord* client = Client(index);
    if (client && client->connected)
        client->inVehicle = inVehicle;
}

bool Server::GiveWeapon(int index, const std::string& className)
{
    CCSPlayer* player = Player(index);
    return player && player->GiveNamedItem(className.c_str()) != nullptr;
}

void Server::SetPlayerOrigin(int index, const Vector& origin)
{
    if (CCSPlayer* player = Player(index))
        player->SetAbsOrigin(origin);
}

edict_t* Server::AllocateEdict(CBaseEntity& entity)
{
    // The scan starts after the last client slot, so player edicts are never handed to other
    // entities; the first free slot is taken, and null comes back when all are in use.
    for (int i = m_globals.maxClients + 1; i < MAX_EDICTS; ++i)
    {
        if (!m_edicts[i].IsFree())
            continue;
        entity.AttachEdict(&m_edicts[i]);
        edict_t* edict = &m_edicts[i];
        m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->OnEdictAllocated(edict); });
        return edict;
    }
    return nullptr;
}

void Server::FreeEdict(CBaseEntity& entity)
{
    edict_t* edict = entity.GetEdict();
    entity.DetachEdict();
    // An entity that had no edict is detached quietly, and plugins hear OnEdictFreed only when
    // there was one.
    if (edict)
        m_plugins->ForEach([edict](IServerPluginCallbacks* p) { p->OnEdictFreed(edict); });
}

void Server::RemoveBomb()
{
    if (!m_bomb)
        return;
    FreeEdict(*m_bomb);
    m_bomb.reset();
}

edict_t* Server::PlantBomb(const Vector& origin)
{
    // Any bomb already planted goes first, so at most one exists.
    RemoveBomb();
    std::unique_ptr<CPlantedC4> bomb(new CPlantedC4());
    bomb->SetAbsOrigin(origin);
    edict_t* edict = AllocateEdict(*bomb);
    // If no edict is free, the new bomb is destroyed with its unique_ptr and no event fires; the
    // previous bomb is already gone by then.
    if (!edict)
        return nullptr;
    m_bomb = std::move(bomb);
    GameEvent event("bomb_planted");
    event.Set("userid", 0).Set("site", 0);
    m_events.Fire(event);
    return edict;
}

edict_t* Server::CreateEntity(const std::string& className, const Vector& origin)
{
    std::unique_ptr<CBaseEntity> entity;
    // Class names that map to a weapon slot become weapons; anything else is a plain entity.
    if (WeaponSlotOfClass(className.c_str()) >= 0)
        entity.reset(new CBaseCombatWeapon(className.c_str()));
    else
        entity.reset(new CBaseEntity(className.c_str()));
    entity->SetAbsOrigin(origin);
    edict_t* edict = AllocateEdict(*entity);
    // Only an entity that got an edict is kept; otherwise it is destroyed when this returns.
    if (edict)
        m_worldEntities.push_back(std::move(entity));
    return edict;
}

bool Server::RemoveEntity(edict_t* edict)
{
    for (size_t i = 0; i < m_worldEntities.size(); ++i)
    {
        if (!edict || m_worldEntities[i]->GetEdict() != edict)
            continue;
        // The entity is moved out of the list before FreeEdict, so it still exists while plugins
        // hear its edict freed; it is destroyed on return.
        std::unique_ptr<CBaseEntity> entity = std::move(m_worldEntities[i]);
        m_worldEntities.erase(m_worldEntities.begin() + static_cast<long>(i));
        FreeEdict(*entity);
        return true;
    }
    return false;
}

void Server::RemoveWorldEntities()
{
    // Each pass removes the last entity in the list by its edict.
    while (!m_worldEntities.empty())
        RemoveEntity(m_worldEntities.back()->GetEdict());
}

bool Server::UseEntity(int index, edict_t* target)
{
    CCSPlayer* player = Player(index);
    // A free edict, or one with no entity behind it, cannot be used.
    if (!player || !target || target->IsFree() || !target->GetUnknown())
        return false;
    return player->TryUse(target->GetUnknown()->GetBaseEntity());
}

void Server::StartRound()
{
    RemoveBomb();
    ++m_roundsStarted;
    m_roundRunning = true;
    m_roundOver = false;
    m_freezeTime = true;
    // Example: at time 100 with mp_freezetime 6 and mp_roundtime 5, freeze time ends at 106 and
    // the round at 406.
    m_freezeEndsAt = m_time + VarFloat("mp_freezetime", 6.0f);
    m_roundEndsAt = m_freezeEndsAt + 60.0 * VarFloat("mp_roundtime", 5.0f);
    // No next round is scheduled until this one ends.
    m_nextRoundAt = -1.0;
    // Every connected player on a playing team respawns; spectators and unassigned players stay
    // out.
    for (auto& client : m_clients)
        if (client->connected && (client->team == TEAM_TERRORIST || client->team == TEAM_CT))
            Spawn(client->index);
    GameEvent event("round_start");
    // timelimit is in seconds: a round time of 5 minutes gives 300.
    event.Set("timelimit", static_cast<int>(60.0f * VarFloat("mp_roundtime", 5.0f)))
        .Set("fraglimit", 0)
        .Set("objective", "BOMB TARGET");
    m_events.Fire(event);
}

void Server::EndRound(int winner, const std::string& message)
{
    m_roundOver = true;
    // Freeze time is cleared so that a round ending during it never fires round_freeze_end later.
    m_freezeTime = false;
    // ThinkRounds starts the next round once game time reaches this, by default 5 seconds after
    // the end.
    m_nextRoundAt = m_time + VarFloat("mp_round_restart_delay", 5.0f);
    GameEvent event("round_end");
    event.Set("winner", winner).Set("reason", winner == TEAM_CT ? 8 : 9).Set("message", message);
    m_events.Fire(event);
}

void Server::CheckRoundWin()
{
    if (!m_roundRunning || m_roundOver || VarInt("mp_ignore_round_win_conditions", 0))
        return;
    // Counts are indexed by team number; clients on teams below the terrorists are skipped.
    int players[4] = {0, 0, 0, 0};
    int alive[4] = {0, 0, 0, 0};
    for (auto& client : m_clients)
    {
        if (!client->connected || client->team < TEAM_TERRORIST)
            continue;
        ++players[client->team];
        alive[client->team] += client->alive ? 1 : 0;
    }
    // A side wins only when both sides have players and only the other side has nobody alive; if
    // both sides are dead at once, the round does not end.
    if (players[TEAM_TERRORIST] && players[TEAM_CT] && !alive[TEAM_TERRORIST] && alive[TEAM_CT])
        EndRound(TEAM_CT, "#CTs_Win");
    else if (players[TEAM_TERRORIST] && players[TEAM_CT] && !alive[TEAM_CT] && alive[TEAM_TERRORIST])
        EndRound(TEAM_TERRORIST, "#Terrorists_Win");
}

void Server::ThinkRounds()
{
    // The game reads mp_restartgame each frame: a positive value schedules a restart that many seconds
    // ahead and the variable goes back to 0.
    if (!m_restartGameVar)
        m_restartGameVar = FindVar("mp_restartgame"); // engine-owned: looked up once
    ConVar* restart = m_restartGameVar;
    if (restart && restart->GetInt() > 0)
    {
        // Example: mp_restartgame 3 at time 50 schedules the restart for 53.
        m_restartAt = m_time + restart->GetInt();
        restart->SetValue(0);
    }
    // The 1e-9 slack lets a time reached by adding float tick intervals count as due despite
    // rounding.
    if (m_restartAt >= 0.0 && m_time + 1e-9 >= m_restartAt)
    {
        m_restartAt = -1.0;
        ++m_roundRestarts;
        // A restart resets every player's money before the new round starts.
        int money = VarInt("mp_startmoney", 800);
        for (auto& player : m_players)
            if (player)
                player->SetAccount(money);
        StartRound();
    }
    // A new round starts only once a next-round time has been set, which EndRound does, and game
    // time has reached it.
    if ((!m_roundRunning || m_roundOver) && m_nextRoundAt >= 0.0 && m_time + 1e-9 >= m_nextRoundAt)
        StartRound();
    if (m_freezeTime && m_time + 1e-9 >= m_freezeEndsAt)
    {
        m_freezeTime = false;
        GameEvent event("round_freeze_end");
        m_events.Fire(event);
    }
    // When the round time runs out after freeze time, the CTs win.
    if (m_roundRunning && !m_roundOver && !m_freezeTime && m_time + 1e-9 >= m_roundEndsAt)
        EndRound(TEAM_CT, "#Target_Saved");
    // This runs every frame, but UpdateVoice returns early until the game's voice timer says an
    // update is due.
    UpdateVoice();
}

void Server::UpdateVoice()
{
    VoiceGameManager& voiceGame = m_game->VoiceGame();
    if (!voiceGame.UpdateDue(m_time))
        return;
    // The list is a member reused on each update, so it is cleared first.
    std::vector<VoiceParticipant>& players = m_voiceParticipants;
    players.clear();
    for (auto& client : m_clients)
    {
        // Disconnected and hltv clients take no part in voice.
        if (!client->connected || client->hltv)
            continue;
        VoiceParticipant p;
        p.clientIndex = client->index;
        p.connected = true;
        p.alive = client->alive;
        p.team = client->team;
        voiceGame.Describe(p);
        players.push_back(p);
    }
    // Passed through VoiceIface, so hooks on that interface see the game's listening updates.
    UpdateVoiceListening(m_game->VoiceIface(), players);
}

void Server::SayCommand(const CCommand& args)
{
    std::string text = args.ArgS();
    // One pair of surrounding quotes is stripped: "hi there" becomes hi there; a single quote
    // character is kept as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    // m_commandClient is zero-based while Client takes the slot index, hence the +1; a negative
    // value means the console issued the command.
    ClientRecord* client = Client(m_commandClient + 1);
    if (m_commandClient >= 0 && client && client->connected)
    {
        GameEvent say("player_say");
        say.Set("userid", client->userId).Set("text", text);
        m_events.Fire(say);
        return;
    }
    // Console chat goes into the transcript of every connected human client, not bots, and then
    // onto the server console.
    for (auto& other : m_clients)
        if (other->connected && !other->fake)
            AddTranscript(other->index, MessageKind::CHAT, "Console: " + text + "\n");
    ConsolePrint("Console: " + text + "\n");
}

} // namespace sim
