#pragma once
// A league's auth host: every validated player's Steam ID is posted to it, one request at a time, and its
// answer is announced to all, or refuses and kicks the player. A host that cannot be reached keeps nobody
// out: the player is marked "Unable to authenticate with auth-host" and plays on.
#include <deque>
#include <string>
#include <vector>

#include "edict.h"
#include "net/AuthedPlayer.h"
#include "net/HttpTransfer.h"

class EventLog;
class KickQueue;
class CaStore;
class PlayerQueries;
class PluginState;

#define TS_AUTHHOST_GAMEFRAME_INTERVAL 0.1f
#define TS_AUTHHOST_QUERY_TIMEOUT 15
// An answer longer than this aborts the transfer with a write error.
#define TS_AUTHHOST_MAX_ANSWER_BYTES (64 * 1024)

class TSAuthHost
{
public:
    // A custom host: the URL an admin typed. The plugin state gives the server's address for the requests.
    TSAuthHost(const PluginState& state, const PlayerQueries& players, KickQueue& kicks, EventLog& events,
               const CaStore& caStore, std::string url);
    // A known league host with its short name.
    TSAuthHost(const PluginState& state, const PlayerQueries& players, KickQueue& kicks, EventLog& events,
               const CaStore& caStore, std::string alias, std::string url);

    std::string GetAuthURL() const { return m_url; }
    std::string GetAuthAlias() const { return m_alias; }
    // The host's name wherever it is shown or logged: a URL never with a login it may carry.
    std::string GetAuthAliasOrURL() const { return m_hasAlias ? m_alias : m_shownUrl; }
    bool HasAlias() const { return m_hasAlias; }

    // Starts the player's request at once when the host is idle, else queues him (once).
    void AddPlayerToAuth(edict_t* player);
    void OnGameFrame();
    void OnClientDisconnect(edict_t* player);
    // Drops the request in flight without a failure record, the queue and the records.
    void Reset();
    void PrintAuthedPlayers(edict_t* requester);

private:
    void AuthPlayer(edict_t* player);
    void Poll();
    void OnResultFetched();
    void RefusePlayer(edict_t* player, const std::vector<std::string>& reason);
    void CleanUpFailedQuery(bool announce);
    // Announces the record (null: the failure record for the current player) and forgets the player.
    void AnnouncePlayer(const AuthedPlayer* record);
    std::vector<AuthedPlayer>::iterator FindRecord(const edict_t* player);
    void PrintRecords(edict_t* requester);
    void PrintUnauthedPlayers(edict_t* requester);
    static std::string stripHttp(std::string url);

    const PluginState& m_state;
    const PlayerQueries& m_players;
    KickQueue& m_kicks;
    EventLog& m_events;
    std::string m_url;
    std::string m_shownUrl;
    bool m_hasAlias;
    std::string m_alias;
    bool m_busy = false;
    float m_nextTick = 0.0f;
    std::deque<edict_t*> m_queue;
    std::vector<AuthedPlayer> m_records;
    HttpTransfer m_transfer;
    std::string m_response;
    BoundedText m_sink{&m_response, TS_AUTHHOST_MAX_ANSWER_BYTES};
    // libcurl keeps a pointer to the POST fields, not a copy: the text lives as long as the transfer.
    std::string m_request;
    edict_t* m_currentPlayer = nullptr;
};
