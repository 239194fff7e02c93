/*
 * Runs one auth host's requests one player at a time. AddPlayerToAuth starts a request at once
 * when the host is idle, or else queues the player. OnGameFrame, on a fixed interval, either polls
 * the transfer in flight or starts the next queued player. A finished transfer ends in one of
 * three ways: a record announced to all, a refusal that kicks, or a failure record.
 * m_currentPlayer names the player whose answer is awaited, and every ending clears it. The
 * records feed the players report, which also lists connected humans that have no record.
 */
#include "net/TSAuthHost.h"

#include <algorithm>
#include <cstdio>

#include "services/EventLog.h"
#include "services/KickQueue.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "iplayerinfo.h"
#include "messaging/Messaging.h"
#include "net/AuthAnswer.h"
#include "util/TextUtils.h"
#include "tier0/platform.h"

// The single line of the record kept for a player whose host could not answer, so he still counts
// as handled and AddPlayerToAuth does not ask about him again.
static const char* const AUTH_FAILED_LINE = "Unable to authenticate with auth-host";
static const char* const AUTH_KICK_REASON = "Tesmar - Kick requested by Auth-Host";
static const char* const WEB_PREFIXES[] = {"http://", "https://"};

TSAuthHost::TSAuthHost(const PluginState& state, const PlayerQueries& players, KickQueue& kicks,
                       EventLog& events, const CaStore& caStore, std::string url)
    : m_state(state), m_players(players), m_kicks(kicks), m_events(events), m_url(std::move(url)),
      m_shownUrl(TextUtils::stripUserInfo(m_url)), m_hasAlias(false), m_transfer("TSAuthHost", caStore)
{
}

TSAuthHost::TSAuthHost(const PluginState& state, const PlayerQueries& players, KickQueue& kicks,
                       EventLog& events, const CaStore& caStore, std::string alias, std::string url)
    : m_state(state), m_players(players), m_kicks(kicks), m_events(events), m_url(std::move(url)),
      m_shownUrl(TextUtils::stripUserInfo(m_url)), m_hasAlias(true), m_alias(std::move(alias)),
      m_transfer("TSAuthHost", caStore)
{
}

void TSAuthHost::AddPlayerToAuth(edict_t* player)
{
    // One request and one record per player: a new host asks about everyone at once, and a player whose
    // ID validates just then is handed over a second time.
    if (player == m_currentPlayer || FindRecord(player) != m_records.end() ||
        std::find(m_queue.begin(), m_queue.end(), player) != m_queue.end())
        return;
    // With an idle host and nobody waiting, the request starts now rather than at the next tick;
    // otherwise the queue keeps the arrival order.
    if (m_queue.empty() && !m_busy)
    {
        AuthPlayer(player);
        return;
    }
    m_queue.push_back(player);
}

std::vector<AuthedPlayer>::iterator TSAuthHost::FindRecord(const edict_t* player)
{
    return std::find_if(m_records.begin(), m_records.end(),
                        [player](const AuthedPlayer& r) { return r.getPEntity() == player; });
}

void TSAuthHost::OnGameFrame()
{
    // Nothing is done until the interval has passed: after a tick at game time 5.00, a frame at
    // 5.03 returns here and the next work happens at 5.10 or later.
    if (!gpGlobals || gpGlobals->curtime < m_nextTick)
        return;
    m_nextTick = gpGlobals->curtime + TS_AUTHHOST_GAMEFRAME_INTERVAL;
    // While a transfer runs, the queue is left alone, so at most one request is in flight; once a
    // poll finishes a request, the next player starts on the following tick.
    if (m_busy)
    {
        Poll();
        return;
    }
    if (!m_queue.empty())
    {
        edict_t* player = m_queue.front();
        m_queue.pop_front();
        AuthPlayer(player);
    }
}

void TSAuthHost::OnClientDisconnect(edict_t* player)
{
    auto queued = std::find(m_queue.begin(), m_queue.end(), player);
    if (queued != m_queue.end())
        m_queue.erase(queued);
    // The queue holds each player at most once (AddPlayerToAuth checks it), so the single erase
    // above is enough; the records are swept whole.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [player](const AuthedPlayer& r) { return r.getPEntity() == player; }),
                    m_records.end());
    // The slot may be given to the next player to connect before the answer arrives: the answer about
    // the one who left must not be applied to him.
    if (player == m_currentPlayer)
        m_currentPlayer = nullptr;
}

void TSAuthHost::Reset()
{
    // Zero lets the first frame after a reset tick at once, whatever the game time is.
    m_nextTick = 0.0f;
    // No announcement here, so a request dropped by a reset leaves no failure record behind.
    if (m_busy)
        CleanUpFailedQuery(false);
    m_queue.clear();
    m_records.clear();
}

void TSAuthHost::AuthPlayer(edict_t* player)
{
    // A player gone before his turn is skipped silently and leaves no record.
    if (!m_players.IsPlayerAndConnected(player))
        return;
    m_currentPlayer = player;
    const std::string uid = ShortSteamId(player);

    // A transfer that cannot be set up counts as an unreachable host: the player gets the failure
    // record at once and m_busy stays false, so the queue moves on.
    if (!m_transfer.Create())
    {
        tsLog(true, "[Tesmar] DEBUG: Failed setting up connectivity in AuthPlayer()\n");
        AnnouncePlayer(nullptr);
        return;
    }
    char game[3];
    std::snprintf(game, sizeof(game), "%i", static_cast<int>(currentGame));
    m_request = "uid=" + uid + "&game=" + game + "&gameIP=" + m_state.GetGameIP() +
                "&gamePort=" + m_state.GetGamePort();
    // Cleared for each request, so neither an earlier answer nor its overflow flag carries over
    // into this one.
    m_response.clear();
    m_sink.overLimit = false;
    if (!m_transfer.Configure(m_url, m_request.c_str(), HttpTransfer::NetWriter, &m_sink,
                              TS_AUTHHOST_QUERY_TIMEOUT, m_sink.limit, &m_sink.overLimit))
    {
        tsLog(true, "[Tesmar] DEBUG: Failed to configure in AuthPlayer()\n");
        // This also releases what Create set up and gives the player his failure record before
        // clearing him.
        CleanUpFailedQuery(true);
        return;
    }
    m_busy = true;
    // A failed first step shows up on the next poll.
    m_transfer.Start();
}

void TSAuthHost::Poll()
{
    // Only a running transfer keeps its handle, and every other outcome ends the query and frees
    // it. BROKEN goes through CleanUpFailedQuery, which releases the handle itself, so it returns
    // before the common Release below.
    switch (m_transfer.Poll())
    {
    case HttpTransfer::TRANSFER_RUNNING:
        return;
    case HttpTransfer::TRANSFER_BROKEN:
        CleanUpFailedQuery(true);
        return;
    case HttpTransfer::TRANSFER_DONE:
        m_busy = false;
        // An error page is no answer about the player, whatever its body holds.
        if (m_transfer.AnsweredSuccess())
            OnResultFetched();
        else
            AnnouncePlayer(nullptr);
        break;
    // A failed or lost transfer gets the same failure record as a host that cannot be reached.
    case HttpTransfer::TRANSFER_FAILED:
    case HttpTransfer::TRANSFER_LOST:
        m_busy = false;
        AnnouncePlayer(nullptr);
        break;
    }
    m_transfer.Release();
}

void TSAuthHost::OnResultFetched()
{
    edict_t* player = m_currentPlayer;
    // A player who left, or whose slot a disconnect cleared, gets neither a record nor an
    // announcement for this answer.
    if (!m_players.IsPlayerAndConnected(player))
    {
        m_currentPlayer = nullptr;
        return;
    }
    AuthAnswer answer = AuthAnswer::Parse(m_response);
    switch (answer.kind)
    {
    case AuthAnswer::HOST_DOWN:
        tsLog(true, "Tesmar: The auth-host appears to be offline!\n");
        AnnouncePlayer(nullptr);
        return;
    case AuthAnswer::REFUSED:
        RefusePlayer(player, answer.lines);
        return;
    case AuthAnswer::NOT_UNDERSTOOD:
        tsLog(true, "Tesmar: Invalid or unknown response from auth-host\n");
        AnnouncePlayer(nullptr);
        return;
    case AuthAnswer::ACCEPTED:
        // linesSent counts what the host sent and lines holds what was kept; for example, 12 sent
        // and 10 kept logs that the first 10 are shown.
        if (answer.linesSent > answer.lines.size())
            tsLog(true,
                  "[Tesmar] The auth-host sent %zu lines about %s; the first %zu are shown, the rest was "
                  "dropped\n",
                  answer.linesSent, ShortSteamId(player).c_str(), answer.lines.size());
        // The record is added first so AnnouncePlayer gets a pointer to it; given a record,
        // AnnouncePlayer adds none of its own, so the pointer stays valid.
        m_records.emplace_back(player, std::move(answer.lines));
        AnnouncePlayer(&m_records.back());
        return;
    }
}

// A refused player keeps no record. His reason goes to everyone, he is shown which host refused
// him, the event is logged and his kick is queued.
void TSAuthHost::RefusePlayer(edict_t* player, const std::vector<std::string>& reason)
{
    ::AnnouncePlayer(player);
    for (const std::string& line : reason)
    {
        Messaging::SendAllMessage(line.c_str());
        Messaging::SendAllMessage("\n");
    }
    char hostLine[TS_CHAT_LINE_LENGTH];
    std::snprintf(hostLine, sizeof(hostLine), "ts_authhost \"%s\"\n", GetAuthAliasOrURL().c_str());
    engine->ClientPrintf(player, "[Tesmar] The Auth-Host refused your connection to the server...\n");
    engine->ClientPrintf(player, hostLine);
    m_events.PlayerEvent(player, "auth", {{"host", GetAuthAliasOrURL()}, {"result", "refused"}});
    m_kicks.Kick(player, AUTH_KICK_REASON, {"protection", protection::AUTH});
    m_currentPlayer = nullptr;
}

// announce is false only from Reset, where a dropped request must not leave a failure record.
void TSAuthHost::CleanUpFailedQuery(bool announce)
{
    if (announce)
        AnnouncePlayer(nullptr);
    m_transfer.Release();
    m_response.clear();
    m_request.clear();
    m_currentPlayer = nullptr;
    m_busy = false;
}

void TSAuthHost::AnnouncePlayer(const AuthedPlayer* record)
{
    // With nobody awaited (the player left, or his query already ended), a late result adds no
    // record to a slot that may now belong to someone else.
    if (!m_currentPlayer)
        return;
    const bool failed = !record;
    if (!record)
    {
        // A failure is recorded too, so the report lists the player with AUTH_FAILED_LINE.
        m_records.emplace_back(m_currentPlayer, std::vector<std::string>{AUTH_FAILED_LINE});
        record = &m_records.back();
    }
    m_events.PlayerEvent(m_currentPlayer, "auth",
                         {{"host", GetAuthAliasOrURL()}, {"result", failed ? "unavailable" : "accepted"}});
    ::AnnouncePlayer(m_currentPlayer);
    const std::vector<std::string>& lines = *record->getPlayerInformation();
    // The host's heading is sent only above a non-empty answer; a failure record always holds one
    // line, so it always gets the heading.
    if (!lines.empty())
    {
        Messaging::SendAllMessage(AuthAnswer::ChatText(stripHttp(GetAuthAliasOrURL())).c_str());
        Messaging::SendAllMessage("\n");
    }
    for (const std::string& line : lines)
    {
        Messaging::SendAllMessage(line.c_str());
        Messaging::SendAllMessage("\n");
    }
    m_currentPlayer = nullptr;
}

std::string TSAuthHost::stripHttp(std::string url)
{
    for (const char* prefix : WEB_PREFIXES)
    {
        const size_t length = std::char_traits<char>::length(prefix);
        if (url.compare(0, length, prefix) == 0)
            return url.erase(0, length);
    }
    return url;
}

// ---- the players report ----

void TSAuthHost::PrintAuthedPlayers(edict_t* requester)
{
    if (!engine)
        return;
    // Failure records count here too; refused players keep none, so they never stop this message.
    if (m_records.empty())
    {
        Messaging::PrintTo(requester, "[Tesmar] There are no players authed with the auth-host!\n");
        return;
    }
    char heading[TS_MENU_TEXT_LENGTH];
    std::snprintf(heading, sizeof(heading), "[Tesmar] ts_authhost \"%s\" (%s)\nAuthenticated Players:\n \n",
                  GetAuthAliasOrURL().c_str(), m_hasAlias ? "Known" : "UNKNOWN");
    Messaging::PrintTo(requester, heading);
    PrintRecords(requester);
    PrintUnauthedPlayers(requester);
}

void TSAuthHost::PrintRecords(edict_t* requester)
{
    char row[TS_LIST_ROW_LENGTH];
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        edict_t* entity = m_records[i].getPEntity();
        std::snprintf(row, sizeof(row), ">> %s - %s\n", ClientName(entity), ShortSteamId(entity).c_str());
        Messaging::PrintTo(requester, row);
        for (const std::string& line : *m_records[i].getPlayerInformation())
        {
            Messaging::PrintTo(requester, line.c_str());
            Messaging::PrintTo(requester, "\n");
        }
        // The separator goes between records only, never after the last one.
        if (i + 1 < m_records.size())
            Messaging::PrintTo(requester, "-----\n");
    }
}

void TSAuthHost::PrintUnauthedPlayers(edict_t* requester)
{
    if (!gpGlobals)
        return;
    bool titled = false;
    char row[TS_LIST_ROW_LENGTH];
    // Checks slots 1 to maxClients. Any entity passing IsHumanClient without a record is listed,
    // including the player in flight and those still queued. The title is printed only once the
    // first such player is found, so nothing appears when everyone has a record.
    for (int index = 1; index <= gpGlobals->maxClients; ++index)
    {
        edict_t* entity = engine->PEntityOfEntIndex(index);
        if (!IsHumanClient(entity))
            continue;
        if (std::any_of(m_records.begin(), m_records.end(),
                        [entity](const AuthedPlayer& r) { return r.getPEntity() == entity; }))
            continue;
        if (!titled)
        {
            std::snprintf(row, sizeof(row), "Tesmar (Auth-Host) Unauthed Players:\n%-4s | %-20s | %-14s\n",
                          "UID", "Name", "Steam ID");
            Messaging::PrintTo(requester, row);
            titled = true;
        }
        std::snprintf(row, sizeof(row), "#%-3i | %-20s | %-14s\n", engine->GetPlayerUserId(entity),
                      ClientName(entity), ShortSteamId(entity).c_str());
        Messaging::PrintTo(requester, row);
    }
}
