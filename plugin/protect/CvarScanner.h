#pragma once
// Periodic queries of three client console variables that give an unfair advantage (mat_dxlevel, fps_max,
// net_graph). Every 7 to 14 seconds of game time each human player's client is asked for them; an answer
// out of range, or a client that will not answer, is kicked. A client is asked for a variable again only
// once it answered the last question about it: one that never answers costs one record per variable.
#include <vector>

#include "services/Feature.h"
#include "edict.h"
#include "iserverplugin.h"

class KickQueue;
class PlayerQueries;

// Seconds between two looks at the scan time.
#define TS_CVARSCANNER_GAMEFRAME_INTERVAL 0.2f
// Whole seconds between two scans, drawn anew each time from this closed range.
#define TS_CVARSCANNER_SCAN_INTERVAL_MIN 7
#define TS_CVARSCANNER_SCAN_INTERVAL_MAX 14

class CvarScanner : public IFeature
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
    void CvarQueryAnswered(QueryCvarCookie_t cookie, edict_t* player, EQueryCvarValueStatus status,
                           const char* name, const char* value) override
    {
        OnQueryCvarValueFinished(cookie, player, status, name, value);
    }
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
    // The player left: his slot's next client is asked afresh.
    void OnClientDisconnect(edict_t* player);
    // Called by the plugin object only while the plugin is active.
    void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player, EQueryCvarValueStatus status,
                                  const char* name, const char* value);

private:
    struct OutstandingQuery
    {
        QueryCvarCookie_t cookie;
        edict_t* player;
        const char* cvar; // one of the queried names
    };
    bool IsOutstanding(edict_t* player, const char* cvar) const;

    const PlayerQueries& m_players;
    KickQueue& m_kicks;
    // Queries sent and not yet answered, in the order sent.
    std::vector<OutstandingQuery> m_queries;
    float m_flNextFrameCheck = 0.0f;
    float m_flNextScan = 0.0f;
};

// The value a client's own variable holds for the text it reports: the platform's conversion of the whole
// leading number (blanks, sign, any number of digits, fraction, exponent, the hexadecimal form), or 0 when
// the text does not start with one. "nan" counts as no number: no limit can be checked against it.
float LeadingNumber(const char* text);
