#pragma once
// The one place that removes players. Parts decide in the middle of callbacks and hooks; the queue
// issues "kickid" on the next simulated frame (or at once through ActionAll) and keeps issuing it
// until the engine reports the player gone.
#include <vector>

#include "services/Feature.h"
#include "services/EventLog.h"
#include "services/PluginCommon.h"

struct kickInfo_t
{
    edict_t* pEntity;
    char reason[MAX_REASON_LENGTH];
};

class KickQueue : public IFeature
{
public:
    void LevelInit() override { Reset(); }
    void LevelShutdown() override { Reset(); }
    void Frame(bool simulating) override
    {
        if (simulating)
            OnGameFrame();
    }
    void ClientDisconnect(edict_t* player) override { OnDisconnect(player); }
    // Every kick queued goes to the engine's log once, with its cause.
    explicit KickQueue(EventLog& events) : m_events(events) {}

    // Queues a kick of a connected player (bots too, never SourceTV); a player already queued keeps his
    // first reason. Reasons are cut to MAX_REASON_LENGTH - 1 characters. The kick is logged as
    // "tesmar_kick" with its cause ({"protection", protection::...} for a protection that fired, {"cause",
    // ...} for an admin's or the plugin's decision), the reason and the details.
    void Kick(edict_t* player, const char* reason, const LogProperty& cause,
              const LogProperties& details = {});
    // Issues every queued kick; entries stay until the player's disconnect or Reset.
    void OnGameFrame();
    void ActionAll() { OnGameFrame(); }
    // Forgets the player (he has left).
    void OnDisconnect(edict_t* player);
    bool IsOnKickQueue(edict_t* player) const;
    void Reset() { m_kicks.clear(); }
    int Count() const { return static_cast<int>(m_kicks.size()); }
    // Queues a kick of every human player, for the cause; with reload the kicks run at once and the
    // current map is reloaded.
    void KickAllPlayers(const char* reason, bool reload, const char* cause);

private:
    EventLog& m_events;
    std::vector<kickInfo_t> m_kicks;
};
