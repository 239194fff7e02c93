#pragma once
// Periodic queries of three client console variables that give an unfair advantage (mat_dxlevel, fps_max,
// net_graph). Every 7 to 14 seconds of game time each human player's client is asked for them; an answer
// out of range, or a client that will not answer, is kicked. A client is asked for a variable again only
// once it answered the last question about it, so one that stays silent would never be asked again: each
// question has a deadline (TS_CVARSCANNER_ANSWER_DEADLINE), after which the silent client is kicked with
// the variable's name.
#include <vector>

#include "services/Feature.h"
#include "edict.h"
#include "iserverplugin.h"

class KickQueue;
class PlayerQueries;
class PluginState;

// Seconds between two looks at the scan time.
#define TS_CVARSCANNER_GAMEFRAME_INTERVAL 0.2f
// Whole seconds between two scans, drawn anew each time from this closed range.
#define TS_CVARSCANNER_SCAN_INTERVAL_MIN 7
#define TS_CVARSCANNER_SCAN_INTERVAL_MAX 14
// Seconds of game time a client has to answer a question. A client answers within its round trip, well
// under a second, and the question travels on the reliable channel, so lag only delays it: 30 s is more
// than any lag a player can still play through, and a silent client is still gone within a few scans.
// A paused server's game time stands still, so the pause never counts against its clients.
#define TS_CVARSCANNER_ANSWER_DEADLINE 30.0f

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
    CvarScanner(const PluginState& state, const PlayerQueries& players, KickQueue& kicks)
        : m_state(state), m_players(players), m_kicks(kicks)
    {
    }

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
        float deadline;   // game time by which the answer must have come
        bool judged;      // sent while the plugin was active: its answer, or its silence, counts
    };
    bool IsOutstanding(edict_t* player, const char* cvar) const;
    // Kicks the players whose answers are overdue.
    void KickSilentClients(float now);

    const PluginState& m_state;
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
