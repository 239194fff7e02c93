#include "protect/CvarScanner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "services/KickQueue.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "vstdlib/random.h"

namespace
{
// The queried client variables, in the order the queries go out.
const char* const QUERIED_CVARS[] = {"mat_dxlevel", "fps_max", "net_graph"};

// Accepted values. fps_max is a fixed frame rate, not the server's tick rate.
const float DXLEVEL_MIN = 80.0f;
const float DXLEVEL_WARMODE_A = 80.0f;
const float DXLEVEL_WARMODE_B = 81.0f;
const float FPS_MAX_UNLIMITED = 0.0f;
const float FPS_MAX_MIN = 66.0f;
const float NET_GRAPH_MAX = 1.0f;

const char QUERY_FAILED_REASON[] = "[Tesmar] Unable to query player cvars\n";
const char DXLEVEL_REASON[] = "[Tesmar] mat_dxlevel must be set to at least \"80\"\n";
const char DXLEVEL_WARMODE_REASON[] = "[Tesmar] mat_dxlevel must be set to \"80\" or \"81\" in warmode\n";
const char FPS_MAX_REASON[] = "[Tesmar] fps_max must be set to at least \"66\"\n";
const char NET_GRAPH_REASON[] = "[Tesmar] net_graph must be set to \"0\" or \"1\"\n";
// The client is kicked with the variable it kept to itself.
const char SILENT_REASON_FORMAT[] = "[Tesmar] Your client did not report %s within %d seconds";

// The reason to kick for a variable's value, or null when the value is accepted.
const char* ReasonFor(const char* name, float value)
{
    if (strcasecmp(name, "mat_dxlevel") == 0)
    {
        if (ts_warmode.GetBool())
            return value != DXLEVEL_WARMODE_A && value != DXLEVEL_WARMODE_B ? DXLEVEL_WARMODE_REASON
                                                                            : nullptr;
        return value < DXLEVEL_MIN ? DXLEVEL_REASON : nullptr;
    }
    if (strcasecmp(name, "fps_max") == 0)
        return value > FPS_MAX_UNLIMITED && value < FPS_MAX_MIN ? FPS_MAX_REASON : nullptr;
    if (strcasecmp(name, "net_graph") == 0)
        return value > NET_GRAPH_MAX ? NET_GRAPH_REASON : nullptr;
    return nullptr;
}
} // namespace

float LeadingNumber(const char* text)
{
    if (!text)
        return 0.0f;
    // Read to the end of the number, however long: a client runs with what its own conversion gave, and
    // a cut after so many leading zeros would read a forbidden value as 0.
    const float value = std::strtof(text, nullptr);
    return std::isnan(value) ? 0.0f : value;
}

void CvarScanner::Reset()
{
    m_flNextFrameCheck = 0.0f;
    m_flNextScan = 0.0f;
    m_queries.clear();
}

void CvarScanner::OnGameFrame()
{
    if (!gpGlobals)
        return;
    const float now = gpGlobals->curtime;
    if (now < m_flNextFrameCheck)
        return;
    m_flNextFrameCheck = now + TS_CVARSCANNER_GAMEFRAME_INTERVAL;
    KickSilentClients(now);
    if (now >= m_flNextScan)
    {
        ScanAllPlayers();
        m_flNextScan = CalculateNextScanTime();
    }
}

void CvarScanner::ScanAllPlayers()
{
    if (!engine || !gpGlobals)
        return;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* player = engine->PEntityOfEntIndex(i);
        if (IsHumanClient(player))
            PerformScanOnPlayer(player);
    }
}

void CvarScanner::PerformScanOnPlayer(edict_t* player)
{
    if (!helpers)
        return;
    const float now = gpGlobals ? gpGlobals->curtime : 0.0f;
    for (const char* name : QUERIED_CVARS)
    {
        if (IsOutstanding(player, name))
            continue;
        const QueryCvarCookie_t cookie = helpers->StartQueryCvarValue(player, name);
        // The engine hands out no cookie for a client it cannot ask; no answer will come.
        if (cookie != InvalidQueryCvarCookie)
            m_queries.push_back(OutstandingQuery{cookie, player, name, now + TS_CVARSCANNER_ANSWER_DEADLINE,
                                                 m_state.IsActive()});
    }
}

bool CvarScanner::IsOutstanding(edict_t* player, const char* cvar) const
{
    for (const OutstandingQuery& query : m_queries)
    {
        if (query.player == player && query.cvar == cvar)
            return true;
    }
    return false;
}

void CvarScanner::KickSilentClients(float now)
{
    // Answers are judged only while the plugin is active, so only then is silence. A query sent while it
    // was off stays unjudged: its answer would have been dropped, not missed.
    if (!m_state.IsActive())
        return;
    for (const OutstandingQuery& query : m_queries)
    {
        if (!query.judged || now < query.deadline || !m_players.IsPlayerAndConnected(query.player))
            continue;
        char reason[MAX_REASON_LENGTH];
        std::snprintf(reason, sizeof(reason), SILENT_REASON_FORMAT, query.cvar,
                      static_cast<int>(TS_CVARSCANNER_ANSWER_DEADLINE));
        // The queue takes a player once; his other overdue questions add nothing.
        m_kicks.Kick(query.player, reason, {"protection", protection::CLIENT_CVAR},
                     {{"cvar", query.cvar}, {"status", "no answer"}});
    }
}

void CvarScanner::OnClientDisconnect(edict_t* player)
{
    m_queries.erase(std::remove_if(m_queries.begin(), m_queries.end(),
                                   [player](const OutstandingQuery& query)
                                   { return query.player == player; }),
                    m_queries.end());
}

float CvarScanner::CalculateNextScanTime() const
{
    const float now = gpGlobals ? gpGlobals->curtime : 0.0f;
    const int seconds =
        randomStr ? randomStr->RandomInt(TS_CVARSCANNER_SCAN_INTERVAL_MIN, TS_CVARSCANNER_SCAN_INTERVAL_MAX)
                  : TS_CVARSCANNER_SCAN_INTERVAL_MAX;
    return now + static_cast<float>(seconds);
}

bool CvarScanner::FindAndRemoveQueryCookie(QueryCvarCookie_t cookie)
{
    auto found = std::find_if(m_queries.begin(), m_queries.end(),
                              [cookie](const OutstandingQuery& query) { return query.cookie == cookie; });
    if (found == m_queries.end())
        return false;
    m_queries.erase(found);
    return true;
}

void CvarScanner::OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player,
                                           EQueryCvarValueStatus status, const char* name, const char* value)
{
    // Somebody else's query, or one sent before the last level change.
    if (!FindAndRemoveQueryCookie(cookie))
        return;
    if (!m_players.IsPlayerAndConnected(player))
        return;
    if (status != eQueryCvarValueStatus_ValueIntact)
    {
        m_kicks.Kick(player, QUERY_FAILED_REASON, {"protection", protection::CLIENT_CVAR},
                     {{"cvar", name ? name : ""}, {"status", std::to_string(static_cast<int>(status))}});
        return;
    }
    if (!name)
        return;
    if (const char* reason = ReasonFor(name, LeadingNumber(value)))
        m_kicks.Kick(player, reason, {"protection", protection::CLIENT_CVAR},
                     {{"cvar", name}, {"value", value ? value : ""}});
}
