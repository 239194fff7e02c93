#pragma once
// Watches players who have just become active: 20 seconds of game time later a validated Steam ID is
// handed on to the greeting and auth-host lookup, a pending one is removed from the server.
#include <functional>
#include <vector>

#include "services/Feature.h"
#include "net/UnauthedPlayer.h"

#define PLAYERMANAGER_RUN_INTERVAL 0.35f
#define PLAYER_MANAGER_UNAUTHEDTIMEOUT 20.0f

class KickQueue;
class PlayerQueries;

class TSPlayerManager : public IFeature
{
public:
    void LevelInit() override { Reset(); }
    void LevelShutdown() override { Reset(); }
    void Frame(bool simulating) override
    {
        if (simulating)
            OnGameFrame();
    }
    void ClientActive(edict_t* player) override { OnClientActive(player); }
    void ClientDisconnect(edict_t* player) override { OnClientDisconnect(player); }
    // A player whose Steam ID validated in time is handed to beginAuth; the others are kicked.
    TSPlayerManager(const PlayerQueries& players, KickQueue& kicks, std::function<void(edict_t*)> beginAuth)
        : m_players(players), m_kicks(kicks), m_beginAuth(std::move(beginAuth))
    {
    }

    // Human players only; bots and SourceTV never wait.
    void OnClientActive(edict_t* player);
    void OnClientDisconnect(edict_t* player);
    // The sweep, at most once every PLAYERMANAGER_RUN_INTERVAL of game time.
    void OnGameFrame();
    void Reset();

    int WaitingCount() const { return static_cast<int>(m_waiting.size()); }

private:
    const PlayerQueries& m_players;
    KickQueue& m_kicks;
    std::function<void(edict_t*)> m_beginAuth;
    std::vector<UnauthedPlayer> m_waiting;
    float m_flNextTick = 0.0f;
};
