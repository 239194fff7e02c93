#include "protect/CvarScanner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/KickQueue.h"
#include "core/PlayerQueries.h"
#include "core/PluginState.h"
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

// Longest numeric prefix read; longer digit runs are cut (the value is a float anyway).
const size_t MAX_NUMBER_TEXT = 63;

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
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '.')
    {
        ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    if (p == digits || (p == digits + 1 && *digits == '.'))
        return 0.0f;
    if (*p == 'e' || *p == 'E')
    {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (std::isdigit(static_cast<unsigned char>(*exponent)))
        {
            p = exponent;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
    }
    char number[MAX_NUMBER_TEXT + 1];
    const size_t length = std::min(static_cast<size_t>(p - start), MAX_NUMBER_TEXT);
    std::memcpy(number, start, length);
    number[length] = '\0';
    return std::strtof(number, nullptr);
}

void CvarScanner::Reset()
{
    m_flNextFrameCheck = 0.0f;
    m_flNextScan = 0.0f;
    m_cookies.clear();
}

void CvarScanner::OnGameFrame()
{
    if (!gpGlobals)
        return;
    const float now = gpGlobals->curtime;
    if (now < m_flNextFrameCheck)
        return;
    m_flNextFrameCheck = now + TS_CVARSCANNER_GAMEFRAME_INTERVAL;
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
    for (const char* name : QUERIED_CVARS)
    {
        const QueryCvarCookie_t cookie = helpers->StartQueryCvarValue(player, name);
        // The engine hands out no cookie for a client it cannot ask; no answer will come.
        if (cookie != InvalidQueryCvarCookie)
            m_cookies.push_back(cookie);
    }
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
    auto found = std::find(m_cookies.begin(), m_cookies.end(), cookie);
    if (found == m_cookies.end())
        return false;
    m_cookies.erase(found);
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
