#pragma once
// Live-on-three and knives-on-three: three mp_restartgame in a row, each issued when the game has
// carried out the one before (its round start), announced to the players.
#include <functional>

#include "services/Feature.h"
#include "services/ConsoleTarget.h"

class AutoRecord;
class ConVar;
class CCommand;
class EventLog;
class PluginState;
class TsMatch;

extern ConVar ts_matchconfig;
extern ConVar ts_startmoney;

class OnThreeSystem : public IFeature
{
public:
    void LevelInit() override { Stop(); }
    void LevelShutdown() override { Stop(); }
    // The match commands print the Steam IDs before a live sequence; a live sequence starts the automatic
    // demo; every restart and the end of a sequence go to the engine's log. endReadyUp ends ready-up
    // silently when a command starts a sequence, which replaces it.
    OnThreeSystem(const PluginState& state, TsMatch& match, AutoRecord& autoRecord, EventLog& events,
                  std::function<void()> endReadyUp)
        : m_state(state), m_match(match), m_autoRecord(autoRecord), m_events(events),
          m_endReadyUp(std::move(endReadyUp))
    {
    }

    // A live sequence (true) or a knives sequence with the standard delays of 1, 1 and 3 seconds.
    void Start(bool live);
    // Starts over with the given restart delays, in seconds; a running sequence begins again.
    void Start(bool live, int delay1, int delay2, int delay3);
    // Announces restart n (1 to 3) and issues it with its delay.
    void StartRound(int restart);
    void RestartRound(int seconds);
    // The game fired "round_start": the next restart, or the end of the sequence after the third.
    void OnRoundStart();
    // Ends the sequence with its announcement; a live one resets the start money first.
    void Complete();
    // Ends the sequence silently (level changes).
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    // A sequence runs, or ts_lo3 is running the match configuration before starting one.
    bool IsBusy() const { return m_bRunning || m_bStarting; }
    bool IsLive() const { return m_bLive; }
    // ts_lo3: the match configuration, the Steam IDs in chat, then a live sequence.
    void LiveOnThreeCommand();
    // ts_ko3: a knives sequence.
    void KnivesOnThreeCommand();

private:
    static const int RESTART_COUNT = 3;

    // The checks both commands ("LO3" or "KO3") make before anything happens; false, with the reason on
    // the console and in the log, when the command must stop.
    bool MayStartSequence(const char* command) const;
    // What both commands do once the checks passed and ts_lo3's configuration ran.
    void StartFromCommand(bool live);

    // Runs the match configuration named by ts_matchconfig; a name that could smuggle in another command
    // is refused and logged.
    void ExecuteMatchConfig();

    const PluginState& m_state;
    TsMatch& m_match;
    AutoRecord& m_autoRecord;
    EventLog& m_events;
    std::function<void()> m_endReadyUp;
    ConsoleTarget<OnThreeSystem> m_consoleTarget{this};

    bool m_bLive = true;
    bool m_bRunning = false;
    // ts_lo3 is running the match configuration: a start from inside it is a second start.
    bool m_bStarting = false;
    int m_iRestartsSeen = 0;
    int m_restartDelays[RESTART_COUNT] = {1, 1, 3};
};

// Whether a ts_matchconfig value may be passed to "exec": nothing that could end the command line and
// start another (';', '"', line breaks).
bool IsSafeMatchConfigName(const char* name);
