#pragma once
// The one place that removes players. Parts decide in the middle of callbacks and hooks; the queue
// issues "kickid" on the next simulated frame (or at once through ActionAll) and keeps issuing it
// until the engine reports the player gone.
#include <vector>

#include "core/tesmar_globals.h"

struct kickInfo_t
{
    edict_t* pEntity;
    char reason[MAX_REASON_LENGTH];
};

class KickQueue
{
public:
    // Queues a kick of a connected player (bots too, never SourceTV); a player already queued keeps his
    // first reason. Reasons are cut to MAX_REASON_LENGTH - 1 characters.
    void Kick(edict_t* player, const char* reason);
    // Issues every queued kick; entries stay until the player's disconnect or Reset.
    void OnGameFrame();
    void ActionAll() { OnGameFrame(); }
    // Forgets the player (he has left).
    void OnDisconnect(edict_t* player);
    bool IsOnKickQueue(edict_t* player) const;
    void Reset() { m_kicks.clear(); }
    int Count() const { return static_cast<int>(m_kicks.size()); }
    // Queues a kick of every human player; with reload the kicks run at once and the current map is
    // reloaded.
    void KickAllPlayers(const char* reason, bool reload);

private:
    std::vector<kickInfo_t> m_kicks;
};
