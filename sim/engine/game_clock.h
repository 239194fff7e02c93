#pragma once
// The server's time: the globals plugins read (curtime, framecount, tick interval), game time kept in
// double precision, the engine's own clock that runs while the game is paused, and the pause state.
#include "edict.h"

namespace sim
{

class GameClock
{
public:
    GameClock(float tickInterval, int maxClients);
    GameClock(const GameClock&) = delete;
    GameClock& operator=(const GameClock&) = delete;

    CGlobalVars& Globals() { return m_globals; }
    const CGlobalVars& Globals() const { return m_globals; }
    // Game time in seconds, kept in double precision (curtime is its float copy).
    double GameTime() const { return m_time; }
    // The engine's clock: a tick more on every frame, simulated or not; connection time-outs follow it.
    double HostTime() const { return m_hostTime; }
    // The game's tick interval; the globals follow it at the next level start (StartLevel).
    float TickInterval() const { return m_tickInterval; }
    void SetTickInterval(float seconds);
    // A new level: the globals take the tick interval.
    void StartLevel();

    // Paused frames do not simulate ("pause", "setpause", "unpause").
    bool IsPaused() const { return m_paused; }
    void SetPaused(bool paused) { m_paused = paused; }

    // Every frame, simulated or not, moves the engine's clock one tick.
    void AdvanceHostTime() { m_hostTime += m_tickInterval; }
    // A frame that simulates (asked to, and not paused) moves game time one tick; true when it does.
    bool AdvanceGameTime(bool simulate);
    // Counts a frame in the globals.
    void EndFrame() { ++m_globals.framecount; }

private:
    float m_tickInterval;
    CGlobalVars m_globals;
    double m_time = 0.0; // game time, accumulated without float drift
    double m_hostTime = 0.0;
    bool m_paused = false;
};

} // namespace sim
