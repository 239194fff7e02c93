#pragma once
// Ready-up mode: an admin starts it, players on the two playing teams declare themselves ready by chat
// while a menu shows the counts, and the match goes live on three once ts_readyup_max players are ready.
#include <vector>

#include "services/Feature.h"
#include "services/ConsoleTarget.h"
#include "edict.h"

class ConVar;
class EventLog;
class IGameEvent;
class OnThreeSystem;
class PlayerQueries;
class PluginState;

extern ConVar ts_readyup_max;

// Names of the two playing teams in the menu.
#define TEAM1_CSS "T Team"
#define TEAM2_CSS "CT Team"

class ReadyUp : public IFeature
{
public:
    void LevelShutdown() override { OnLevelShutdown(); }
    void Frame(bool simulating) override
    {
        if (simulating)
            OnGameFrame();
    }
    void ClientDisconnect(edict_t* player) override { OnClientDisconnect(player); }
    // Going live starts the live-on-three sequence. Ready, not ready and going live go to the engine's log.
    ReadyUp(const PluginState& state, const PlayerQueries& players, OnThreeSystem& onThree, EventLog& events)
        : m_state(state), m_players(players), m_onThree(onThree), m_events(events)
    {
    }

    void SetGameDefaultTeamNames();
    // Enters ready-up: the teams are read from the server and the menu is shown.
    void Start();
    // Leaves ready-up; with announce, the players see it end and the console says so.
    void Complete(bool announce);
    // Complete(true), then a live-on-three sequence.
    void CompleteAndGoLive();
    bool IsReadyUpInProgress() const { return m_bInProgress; }
    // "!ready" and "!unready" from a player.
    void AddReadyPlayer(edict_t* player);
    void RemoveReadyPlayer(edict_t* player);
    // The ready and not-ready players, into the requesting player's console (the server console for null).
    void PrintReadyList(edict_t* requester) const;
    // ts_readyup_max changed: go live if enough are ready now, else show the new count.
    void OnMinReadyPlayersChange();
    // Re-sends the menu shortly before the last one leaves the screen.
    void OnGameFrame();
    void OnLevelShutdown() { Complete(false); }
    // "player_team" changes the teams; other events do nothing.
    void Event(IGameEvent* event);
    // The player has left: he no longer counts, whether or not the game announces it with an event.
    void OnClientDisconnect(edict_t* player);
    // ts_readyup: with 0 or 1 ends or starts ready-up, without an argument toggles it.
    void ReadyUpCommand(int argc, const char* firstArgument);

private:
    void RepopulateTeams();
    void ShowReadyUpDialog();
    void RemoveEverywhere(edict_t* player);
    bool IsReady() const;
    bool ShouldEnd() const { return m_team1Players.empty() && m_team2Players.empty(); }
    int GetNumPlayersReady() const;
    int GetNumTotalPlayers() const;
    bool IsPlayerReady(edict_t* player) const;

    const PluginState& m_state;
    const PlayerQueries& m_players;
    OnThreeSystem& m_onThree;
    EventLog& m_events;
    ConsoleTarget<ReadyUp> m_consoleTarget{this};
    bool m_bInProgress = false;
    float m_flLastDisplayTime = 0.0f;
    const char* m_pszTeam1Name = "Team 1";
    const char* m_pszTeam2Name = "Team 2";
    std::vector<edict_t*> m_team1Ready;
    std::vector<edict_t*> m_team2Ready;
    std::vector<edict_t*> m_team1Players;
    std::vector<edict_t*> m_team2Players;
};
