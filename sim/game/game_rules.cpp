// The game's rules: teams, spawning and dying, rounds with freeze time and restarts, the bomb, the
// world's entities, the game's client commands and voice.
#include "game/game_rules.h"

#include "engine/client_table.h"
#include "engine/console.h"
#include "engine/edict_table.h"
#include "engine/engine_records.h"
#include "engine/events.h"
#include "engine/game_clock.h"

#include "engine/engine_trace.h"
#include "game/entities.h"
#include "game/voice_game_manager.h"

#include <algorithm>
#include <cstdlib>

namespace sim
{

namespace
{
// The entity's edict goes back to the engine, which tells the plugins.
void FreeEdict(EdictTable& edicts, CBaseEntity& entity)
{
    // The edict has to be read before DetachEdict, because after that the entity no longer reports
    // it. The engine is told only when the entity actually had an edict.
    edict_t* edict = entity.GetEdict();
    entity.DetachEdict();
    if (edict)
        edicts.NotifyFreed(edict);
}
} // namespace

// m_voiceIface holds the address of the voice server that the parts refer to, so later voice
// updates go through that pointer.
GameRules::GameRules(const GameRulesParts& parts, int maxClients) : m_parts(parts), m_voiceIface(&parts.voice)
{
    // Slot i holds the player of client index i + 1, so maxClients 32 gives slots 0..31 for
    // indices 1..32. A zero or negative count leaves the table empty, and then Player() returns
    // null for every index.
    m_players.resize(static_cast<size_t>(maxClients > 0 ? maxClients : 0));
}

GameRules::~GameRules() = default;

CCSPlayer& GameRules::CreatePlayer(int index, edict_t* edict)
{
    // The index is not range-checked here, so the caller must pass 1..maxClients. reset destroys
    // any player already in that slot.
    std::unique_ptr<CCSPlayer>& player = m_players[static_cast<size_t>(index - 1)];
    player.reset(new CCSPlayer());
    player->AttachEdict(edict);
    player->SetTeamNumber(0);
    player->SetAlive(false);
    player->SetMoveType(MOVETYPE_OBSERVER); // watching until he joins a team and spawns
    // The starting cash is read from mp_startmoney, with 800 passed to VarInt as its fallback.
    player->SetAccount(m_parts.console.VarInt("mp_startmoney", 800));
    return *player;
}

void GameRules::RemovePlayer(int index)
{
    // An out-of-range index is ignored, and resetting an empty slot changes nothing.
    if (index >= 1 && index <= static_cast<int>(m_players.size()))
        m_players[static_cast<size_t>(index - 1)].reset();
}

void GameRules::ClientActivated(ClientRecord& client)
{
    int index = client.index;
    // Bots and the players of the last level take their team again.
    if (client.team != 0 && client.connected)
    {
        int team = client.team;
        // The team is cleared first because JoinTeam returns early when the client is already on
        // that team. Without this, the rejoin would fire no event and spawn nobody, and the event
        // reports oldteam 0.
        client.team = 0;
        JoinTeam(index, team);
    }
}

void GameRules::LevelStart(double now)
{
    m_roundRunning = false;
    m_freezeTime = false;
    m_roundOver = false;
    // Setting the next round to now makes Think start the first round on the first frame whose
    // game time reaches now. A restart time of -1 means no restart is pending.
    m_nextRoundAt = now;
    m_restartAt = -1.0;
}

void GameRules::LevelEnd()
{
    // The bomb and world entities go through FreeEdict, so the engine hears of each freed edict.
    // Player entities are left to RemovePlayer.
    RemoveBomb();
    RemoveWorldEntities();
    m_roundRunning = false;
    m_freezeTime = false;
}

void GameRules::DestroyEntities()
{
    // Unlike LevelEnd, the objects are dropped without FreeEdict, so the edict table is never
    // notified.
    m_bomb.reset();
    m_worldEntities.clear();
    for (auto& player : m_players)
        player.reset();
}

void GameRules::JoinTeam(int index, int team)
{
    ClientRecord* client = m_parts.clients.Get(index);
    // A disconnected client, one not yet in the server, or a team outside TEAM_UNASSIGNED..TEAM_CT
    // is ignored.
    if (!client || !client->connected || !client->inServer || team < TEAM_UNASSIGNED || team > TEAM_CT)
        return;
    // Choosing the current team again does nothing: no event and no respawn.
    if (client->team == team)
        return;
    int oldTeam = client->team;
    client->team = team;
    // Changing team marks the player dead without a player_death event and without touching frags.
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
    m_parts.events.Fire(event);
    // Joining a playing team puts the player in the game at once; the round rules here are not strict
    // about late joiners.
    if (team == TEAM_TERRORIST || team == TEAM_CT)
        Spawn(index);
    // A team change can decide the round. For example, T has two players, one already dead, and
    // the living one moves to CT: T then has players but nobody alive, so CT wins.
    CheckRoundWin();
}

void GameRules::Spawn(int index)
{
    ClientRecord* client = m_parts.clients.Get(index);
    CCSPlayer* player = Player(index);
    // Spawning needs a connected client, an existing player entity and a playing team. A player
    // who is already alive is spawned again and moved to his row.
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
    // Terrorists stand at x = -1000 and CTs at x = 1000, with y = 64 × index. For example, CT
    // index 3 lands at (1000, 192, 0), and no two indices share a spot.
    player->SetAbsOrigin(Vector(side, 64.0f * static_cast<float>(index), 0.0f));
    player->SetAbsVelocity(Vector());
    // Weapons are given only into empty slots, so a pistol carried over from the last round is
    // kept and never doubled. Terrorists get the glock and CTs the usp.
    if (!player->Weapon_GetSlot(WEAPON_SLOT_KNIFE))
        player->GiveNamedItem("weapon_knife");
    if (!player->Weapon_GetSlot(WEAPON_SLOT_SECONDARY))
        player->GiveNamedItem(client->team == TEAM_TERRORIST ? "weapon_glock" : "weapon_usp");
    GameEvent event("player_spawn");
    event.Set("userid", client->userId);
    m_parts.events.Fire(event);
}

void GameRules::Kill(int index, int attackerIndex)
{
    ClientRecord* client = m_parts.clients.Get(index);
    // A disconnected or already dead client is ignored, so a death is never reported or scored
    // twice.
    if (!client || !client->connected || !client->alive)
        return;
    client->alive = false;
    if (CCSPlayer* player = Player(index))
    {
        player->SetAlive(false);
        // Only the primary slot is emptied on death; the knife and secondary stay.
        player->RemoveWeaponSlot(WEAPON_SLOT_PRIMARY);
    }
    // When no connected attacker record is found, no score changes and the event reports attacker
    // 0 with weapon "world".
    ClientRecord* attacker = m_parts.clients.Get(attackerIndex);
    // The score: a kill of another player counts one, killing oneself takes one away.
    if (attacker && attacker->connected)
        attacker->frags += attacker == client ? -1 : 1;
    GameEvent event("player_death");
    event.Set("userid", client->userId)
        .Set("attacker", attacker && attacker->connected ? attacker->userId : 0)
        .Set("weapon", attacker && attacker->connected ? "ak47" : "world")
        .Set("headshot", 0);
    m_parts.events.Fire(event);
    CheckRoundWin();
}

void GameRules::SetPlayerMoveType(int index, MoveType_t moveType)
{
    if (CCSPlayer* player = Player(index))
        player->SetMoveType(moveType);
}

void GameRules::SetInVehicle(int index, bool inVehicle)
{
    ClientRecord* client = m_parts.clients.Get(index);
    if (client && client->connected)
        client->inVehicle = inVehicle;
}

bool GameRules::GiveWeapon(int index, const std::string& className)
{
    CCSPlayer* player = Player(index);
    // Returns false when the client has no player or GiveNamedItem returns null.
    return player && player->GiveNamedItem(className.c_str()) != nullptr;
}

void GameRules::SetPlayerOrigin(int index, const Vector& origin)
{
    if (CCSPlayer* player = Player(index))
        player->SetAbsOrigin(origin);
}

void GameRules::RemoveBomb()
{
    if (!m_bomb)
        return;
    FreeEdict(m_parts.edicts, *m_bomb);
    m_bomb.reset();
}

edict_t* GameRules::PlantBomb(const Vector& origin)
{
    // Any earlier bomb is freed first, so at most one bomb exists. If allocation then fails,
    // m_bomb stays empty.
    RemoveBomb();
    std::unique_ptr<CPlantedC4> bomb(new CPlantedC4());
    bomb->SetAbsOrigin(origin);
    // Allocate hands the chosen slot to the callback, which attaches it to the bomb. On failure
    // the unique_ptr destroys the new bomb at return and no event fires.
    edict_t* edict = m_parts.edicts.Allocate([&bomb](edict_t* slot) { bomb->AttachEdict(slot); });
    if (!edict)
        return nullptr;
    m_bomb = std::move(bomb);
    GameEvent event("bomb_planted");
    event.Set("userid", 0).Set("site", 0);
    m_parts.events.Fire(event);
    return edict;
}

edict_t* GameRules::CreateEntity(const std::string& className, const Vector& origin)
{
    std::unique_ptr<CBaseEntity> entity;
    // A class name that WeaponSlotOfClass maps to a slot becomes a weapon; anything else becomes a
    // plain entity.
    if (WeaponSlotOfClass(className.c_str()) >= 0)
        entity.reset(new CBaseCombatWeapon(className.c_str()));
    else
        entity.reset(new CBaseEntity(className.c_str()));
    entity->SetAbsOrigin(origin);
    edict_t* edict = m_parts.edicts.Allocate([&entity](edict_t* slot) { entity->AttachEdict(slot); });
    // Only entities that got an edict are kept. Otherwise the new entity is destroyed when this
    // call returns.
    if (edict)
        m_worldEntities.push_back(std::move(entity));
    return edict;
}

bool GameRules::RemoveEntity(edict_t* edict)
{
    for (size_t i = 0; i < m_worldEntities.size(); ++i)
    {
        // A null edict never matches, so RemoveEntity(nullptr) returns false.
        if (!edict || m_worldEntities[i]->GetEdict() != edict)
            continue;
        // The entity leaves the list before its edict is freed, so while NotifyFreed runs the list
        // no longer holds it. The object itself lives until this call returns.
        std::unique_ptr<CBaseEntity> entity = std::move(m_worldEntities[i]);
        m_worldEntities.erase(m_worldEntities.begin() + static_cast<long>(i));
        FreeEdict(m_parts.edicts, *entity);
        return true;
    }
    return false;
}

void GameRules::RemoveWorldEntities()
{
    // Entities are taken from the back, each looked up by its own edict, so every one of them goes
    // through FreeEdict.
    while (!m_worldEntities.empty())
        RemoveEntity(m_worldEntities.back()->GetEdict());
}

bool GameRules::UseEntity(int index, edict_t* target)
{
    CCSPlayer* player = Player(index);
    // The target must be an occupied edict with an unknown. The entity's TryUse then decides.
    if (!player || !target || target->IsFree() || !target->GetUnknown())
        return false;
    return player->TryUse(target->GetUnknown()->GetBaseEntity());
}

void GameRules::StartRound()
{
    // A bomb left over from the last round is removed before the new one starts.
    RemoveBomb();
    ++m_roundsStarted;
    m_roundRunning = true;
    m_roundOver = false;
    m_freezeTime = true;
    // mp_freezetime is in seconds and mp_roundtime in minutes. For example, at game time 100 with
    // 6 and 5, freeze ends at 106 and the round at 106 + 300 = 406.
    m_freezeEndsAt = m_parts.clock.GameTime() + m_parts.console.VarFloat("mp_freezetime", 6.0f);
    m_roundEndsAt = m_freezeEndsAt + 60.0 * m_parts.console.VarFloat("mp_roundtime", 5.0f);
    // -1 stops Think from starting another round until EndRound schedules one.
    m_nextRoundAt = -1.0;
    for (auto& client : m_parts.clients)
        if (client->connected && (client->team == TEAM_TERRORIST || client->team == TEAM_CT))
            Spawn(client->index);
    GameEvent event("round_start");
    // timelimit is reported in whole seconds, so mp_roundtime 5 gives 300.
    event.Set("timelimit", static_cast<int>(60.0f * m_parts.console.VarFloat("mp_roundtime", 5.0f)))
        .Set("fraglimit", 0)
        .Set("objective", "BOMB TARGET");
    m_parts.events.Fire(event);
}

void GameRules::EndRound(int winner, const std::string& message)
{
    m_roundOver = true;
    m_freezeTime = false;
    // The next round is due mp_round_restart_delay seconds after now, for example 5. Think starts
    // it then.
    m_nextRoundAt = m_parts.clock.GameTime() + m_parts.console.VarFloat("mp_round_restart_delay", 5.0f);
    GameEvent event("round_end");
    event.Set("winner", winner).Set("reason", winner == TEAM_CT ? 8 : 9).Set("message", message);
    m_parts.events.Fire(event);
}

void GameRules::CheckRoundWin()
{
    // Win checks run only while a round is running and not yet over, and never while
    // mp_ignore_round_win_conditions is nonzero.
    if (!m_roundRunning || m_roundOver || m_parts.console.VarInt("mp_ignore_round_win_conditions", 0))
        return;
    // Both arrays are indexed directly by team number. Clients below TEAM_TERRORIST are skipped.
    int players[4] = {0, 0, 0, 0};
    int alive[4] = {0, 0, 0, 0};
    for (auto& client : m_parts.clients)
    {
        if (!client->connected || client->team < TEAM_TERRORIST)
            continue;
        ++players[client->team];
        alive[client->team] += client->alive ? 1 : 0;
    }
    // A win needs players on both teams, one team with nobody alive and the other with someone
    // alive. If both are wiped out, nothing ends here and the timer decides. Example: T has 2
    // players with 0 alive and CT has 3 with 1 alive, so CT wins.
    if (players[TEAM_TERRORIST] && players[TEAM_CT] && !alive[TEAM_TERRORIST] && alive[TEAM_CT])
        EndRound(TEAM_CT, "#CTs_Win");
    else if (players[TEAM_TERRORIST] && players[TEAM_CT] && !alive[TEAM_CT] && alive[TEAM_TERRORIST])
        EndRound(TEAM_TERRORIST, "#Terrorists_Win");
}

void GameRules::Think()
{
    // The game reads mp_restartgame each frame: a positive value schedules a restart that many seconds
    // ahead and the variable goes back to 0.
    if (!m_restartGameVar)
        m_restartGameVar = m_parts.console.FindVar("mp_restartgame"); // engine-owned: looked up once
    ConVar* restart = m_restartGameVar;
    if (restart && restart->GetInt() > 0)
    {
        // The restart is due that many seconds ahead: mp_restartgame 3 at time 50 restarts at 53.
        m_restartAt = m_parts.clock.GameTime() + restart->GetInt();
        // Resetting the variable to 0 keeps the next frame from scheduling the restart again.
        restart->SetValue(0);
    }
    // The 1e-9 slack lets a deadline equal to the current game time fire despite rounding.
    if (m_restartAt >= 0.0 && m_parts.clock.GameTime() + 1e-9 >= m_restartAt)
    {
        m_restartAt = -1.0;
        ++m_roundRestarts;
        // A restart gives every existing player the starting cash again before the round starts.
        int money = m_parts.console.VarInt("mp_startmoney", 800);
        for (auto& player : m_players)
            if (player)
                player->SetAccount(money);
        StartRound();
    }
    // This starts the level's first round (set by LevelStart) and each round after EndRound.
    // StartRound sets m_nextRoundAt to -1, so only one round starts per frame.
    if ((!m_roundRunning || m_roundOver) && m_nextRoundAt >= 0.0 &&
        m_parts.clock.GameTime() + 1e-9 >= m_nextRoundAt)
        StartRound();
    // The freeze flag is cleared here, so round_freeze_end fires once per round.
    if (m_freezeTime && m_parts.clock.GameTime() + 1e-9 >= m_freezeEndsAt)
    {
        m_freezeTime = false;
        GameEvent event("round_freeze_end");
        m_parts.events.Fire(event);
    }
    // The clock is checked only after freeze time. When it runs out, CTs win with #Target_Saved.
    if (m_roundRunning && !m_roundOver && !m_freezeTime && m_parts.clock.GameTime() + 1e-9 >= m_roundEndsAt)
        EndRound(TEAM_CT, "#Target_Saved");
    UpdateVoice();
}

void GameRules::UpdateVoice()
{
    VoiceGameManager& voiceGame = m_parts.voiceGame;
    // The voice manager's timer spaces the updates, so most frames return here.
    if (!voiceGame.UpdateDue(m_parts.clock.GameTime()))
        return;
    // The member vector is reused, so it is only cleared and refilled.
    CollectVoiceParticipants(m_voiceParticipants);
    // m_voiceIface is passed so listening changes go through the interface pointer.
    UpdateVoiceListening(m_voiceIface, m_voiceParticipants);
}

void GameRules::CollectVoiceParticipants(std::vector<VoiceParticipant>& players)
{
    VoiceGameManager& voiceGame = m_parts.voiceGame;
    // Each update starts from an empty list. Disconnected clients and hltv clients are left out.
    players.clear();
    for (auto& client : m_parts.clients)
    {
        if (!client->connected || client->hltv)
            continue;
        VoiceParticipant p;
        p.clientIndex = client->index;
        p.connected = true;
        p.alive = client->alive;
        p.team = client->team;
        // Describe fills in what the voice manager knows about this client.
        voiceGame.Describe(p);
        players.push_back(p);
    }
}

void GameRules::SayCommand(const CCommand& args)
{
    std::string text = args.ArgS();
    // One pair of surrounding quotes is stripped: "hi there" in quotes becomes hi there, while a
    // single quote character is kept.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    // CommandClient() counts from 0 and the client table from 1, hence the +1. A negative value
    // means the console issued the line.
    ClientRecord* client = m_parts.clients.Get(m_parts.console.CommandClient() + 1);
    if (m_parts.console.CommandClient() >= 0 && client && client->connected)
    {
        GameEvent say("player_say");
        say.Set("userid", client->userId).Set("text", text);
        m_parts.events.Fire(say);
        return;
    }
    // The console's line is shown to each connected client that is not fake and printed on the
    // server console.
    for (auto& other : m_parts.clients)
        if (other->connected && !other->fake)
            other->Show(MessageKind::CHAT, "Console: " + text + "\n");
    m_parts.console.Print("Console: " + text + "\n");
}

void GameRules::AddWall(const Vector& corner, const Vector& opposite)
{
    m_parts.trace.AddWall(corner, opposite);
}

void GameRules::SetPlayerCash(int index, int cash)
{
    if (CCSPlayer* player = Player(index))
        player->SetAccount(cash);
}

bool GameRules::UseBomb(int index)
{
    if (!m_bomb)
        return false;
    // The state before the use is kept so that bomb_begindefuse fires only when a defuse starts,
    // not on every use during one.
    const bool wasDefusing = m_bomb->IsBeingDefused();
    if (!UseEntity(index, m_bomb->GetEdict()))
        return false;
    const ClientRecord* client = m_parts.clients.Get(index);
    // m_bomb is checked again because the use calls into the entity, which runs code outside this
    // class.
    if (!wasDefusing && m_bomb && m_bomb->IsBeingDefused() && client)
    {
        GameEvent event("bomb_begindefuse");
        event.Set("userid", client->userId).Set("haskit", 0);
        m_parts.events.Fire(event);
    }
    return true;
}

bool GameRules::PlayerUse(int index)
{
    CCSPlayer* player = Player(index);
    if (!player)
        return false;
    std::vector<edict_t*> candidates;
    // The bomb is listed first, then world entities in list order. stable_sort keeps that order at
    // equal distances, so the bomb wins a tie.
    if (m_bomb && m_bomb->GetEdict())
        candidates.push_back(m_bomb->GetEdict());
    for (const auto& entity : m_worldEntities)
        if (entity->GetEdict())
            candidates.push_back(entity->GetEdict());
    const Vector eyes = player->EyePosition();
    // The squared distance from the eyes gives the same order as the distance, without a square
    // root.
    auto distance = [&eyes](edict_t* e)
    {
        const Vector d = e->GetUnknown()->GetBaseEntity()->GetAbsOrigin() - eyes;
        return d.Dot(d);
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&distance](edict_t* a, edict_t* b) { return distance(a) < distance(b); });
    for (edict_t* target : candidates)
    {
        const bool bomb = m_bomb && target == m_bomb->GetEdict();
        // The bomb goes through UseBomb so that a defuse start is reported.
        if (bomb ? UseBomb(index) : UseEntity(index, target))
            return true;
        // A use can leave the client without a player entity. The search then stops with false
        // instead of trying further candidates.
        if (!Player(index))
            return false;
    }
    return false;
}

void GameRules::ClientCommand(ClientRecord& client, const CCommand& args)
{
    std::string name = args.Arg(0);
    if (SameText(name, "jointeam"))
    {
        // atoi turns a non-number into 0, which JoinTeam accepts if it is within its range.
        JoinTeam(client.index, std::atoi(args.Arg(1)));
        return;
    }
    if (SameText(name, "spectate"))
    {
        JoinTeam(client.index, 1);
        return;
    }
    if (SameText(name, "kill"))
    {
        // No attacker is given, so nobody's score changes for this death.
        Kill(client.index);
        return;
    }
    if (SameText(name, "noclip"))
    {
        // A cheat: the game lets a living player fly through walls only while sv_cheats is on.
        CCSPlayer* player = Player(client.index);
        if (m_parts.console.VarInt("sv_cheats", 0) == 0)
            client.Show(
                MessageKind::CONSOLE,
                "Can't use cheat command noclip in multiplayer, unless the server has sv_cheats set to 1.\n");
        else if (player && player->IsAlive())
        {
            // Noclip is toggled: from noclip back to walk, and from any other move type to noclip.
            // A dead player gets no change and no message.
            const bool on = player->GetMoveType() != MOVETYPE_NOCLIP;
            player->SetMoveType(on ? MOVETYPE_NOCLIP : MOVETYPE_WALK);
            client.Show(MessageKind::CONSOLE, on ? "noclip ON\n" : "noclip OFF\n");
        }
        return;
    }
    // vban and VModEnable reach the voice manager with every word, the command name included, and
    // are then recorded like menuselect.
    const bool voiceReport = SameText(name, "vban") || SameText(name, "VModEnable");
    if (voiceReport)
    {
        std::vector<std::string> words;
        for (int i = 0; i < args.ArgC(); ++i)
            words.emplace_back(args.Arg(i));
        m_parts.voiceGame.ClientCommand(client.index, words);
    }
    if (voiceReport || SameText(name, "menuselect"))
    {
        // The name and the full argument line are recorded, and nothing is shown to the client.
        m_parts.records.RecordAction(name, args.ArgS());
        return;
    }
    // Every other command is answered on the client's console as unknown.
    client.Show(MessageKind::CONSOLE, "Unknown command: " + name + "\n");
}

} // namespace sim
