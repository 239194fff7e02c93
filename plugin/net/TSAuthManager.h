#pragma once
// Which auth host the server uses: one of the leagues' known hosts by alias, a custom one by URL, or none.
// The choice survives level changes; only the host's queue and records are reset.
#include <memory>
#include <string>
#include <vector>

#include "services/Feature.h"
#include "services/ConsoleTarget.h"
#include "edict.h"
#include "net/TSAuthHost.h"

class CCommand;
class EventLog;
class KickQueue;
class CaStore;
class PlayerQueries;
class PluginState;

class TSAuthManager : public IFeature
{
public:
    void LevelInit() override { Reset(); }
    void LevelShutdown() override { Reset(); }
    void Frame(bool simulating) override
    {
        if (simulating)
            OnGameFrame();
    }
    void ClientDisconnect(edict_t* player) override { OnClientDisconnect(player); }
    // The hosts it makes are handed the same services.
    TSAuthManager(const PluginState& state, const PlayerQueries& players, KickQueue& kicks, EventLog& events,
                  const CaStore& caStore);
    ~TSAuthManager();
    TSAuthManager(const TSAuthManager&) = delete;
    TSAuthManager& operator=(const TSAuthManager&) = delete;

    // Makes the host current (null removes it); a custom host that stops being current is deleted.
    void SetAuthHost(TSAuthHost* host);
    void RemoveAuthHost() { SetAuthHost(nullptr); }
    bool IsAuthHostSet() const { return m_current != nullptr; }
    std::string GetAuthAliasOrURL() const
    {
        return m_current ? m_current->GetAuthAliasOrURL() : std::string();
    }
    bool HasAlias() const { return m_current && m_current->HasAlias(); }
    // The first known host whose alias or URL equals the key exactly; null if none.
    TSAuthHost* GetAuthHostByURLOrAlias(const std::string& key) const;

    void AddPlayerToAuth(edict_t* player);
    void OnClientDisconnect(edict_t* player);
    void Reset();
    void OnGameFrame();
    void PrintAuthedPlayers(edict_t* requester);

    void ChangeTSAuthHost(const CCommand& args);
    void TSPlayersCommand(const CCommand& args);

private:
    bool IsWorking() const;
    void AuthAllPlayers();

    const PluginState& m_state;
    const PlayerQueries& m_players;
    KickQueue& m_kicks;
    EventLog& m_events;
    const CaStore& m_caStore;
    ConsoleTarget<TSAuthManager> m_consoleTarget{this};
    // Points into the known table, or to a custom host (no alias) that it owns.
    TSAuthHost* m_current = nullptr;
    std::vector<std::unique_ptr<TSAuthHost>> m_known;
};
