#pragma once
// Periodic queries of three client console variables that give an unfair advantage (mat_dxlevel, fps_max,
// net_graph). Every 7 to 14 seconds of game time each human player's client is asked for them; an answer
// out of range, or a client that will not answer, is kicked.
#include <vector>

#include "edict.h"
#include "iserverplugin.h"

class KickQueue;
class PlayerQueries;

// Seconds between two looks at the scan time.
#define TS_CVARSCANNER_GAMEFRAME_INTERVAL 0.2f
// Whole seconds between two scans, drawn anew each time from this closed range.
#define TS_CVARSCANNER_SCAN_INTERVAL_MIN 7
#define TS_CVARSCANNER_SCAN_INTERVAL_MAX 14

class CvarScanner
{
public:
    CvarScanner(const PlayerQueries& players, KickQueue& kicks) : m_players(players), m_kicks(kicks) {}

    bool Init() { return true; }
    // Level start and end: answers to queries sent before are ignored from now on.
    void Reset();
    void OnGameFrame();
    void ScanAllPlayers();
    void PerformScanOnPlayer(edict_t* player);
    float CalculateNextScanTime() const;
    // Removes the cookie from the outstanding list; true if it was there.
    bool FindAndRemoveQueryCookie(QueryCvarCookie_t cookie);
    // Called by the plugin object only while the plugin is active.
    void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player, EQueryCvarValueStatus status,
                                  const char* name, const char* value);

    // Queries sent and not yet answered.
    int OutstandingCount() const { return static_cast<int>(m_cookies.size()); }

private:
    const PlayerQueries& m_players;
    KickQueue& m_kicks;
    std::vector<QueryCvarCookie_t> m_cookies;
    float m_flNextFrameCheck = 0.0f;
    float m_flNextScan = 0.0f;
};

// The leading number of a text as the engine's tier1 reads it (sign, digits, fraction, exponent), or 0 when
// the text does not start with one. Unlike strtod it takes no "inf", "nan" or hexadecimal forms.
float LeadingNumber(const char* text);
