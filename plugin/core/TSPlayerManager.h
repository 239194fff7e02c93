#pragma once
// Watches players who have just become active: 20 seconds of game time later a validated Steam ID is
// handed on to the greeting and auth-host lookup, a pending one is removed from the server.
#include <vector>

#include "core/UnauthedPlayer.h"

#define PLAYERMANAGER_RUN_INTERVAL 0.35f
#define PLAYER_MANAGER_UNAUTHEDTIMEOUT 20.0f

class TSPlayerManager
{
public:
    // Human players only; bots and SourceTV never wait.
    void OnClientActive(edict_t* player);
    void OnClientDisconnect(edict_t* player);
    // The sweep, at most once every PLAYERMANAGER_RUN_INTERVAL of game time.
    void OnGameFrame();
    void Reset();

    int WaitingCount() const { return static_cast<int>(m_players.size()); }

private:
    std::vector<UnauthedPlayer> m_players;
    float m_flNextTick = 0.0f;
};
