/*
 * Keeps the server's tick clock: the constructor and StartLevel copy the tick interval into the
 * globals, and AdvanceGameTime adds it to double game time and mirrors that as curtime.
 */
#include "game_clock.h"

namespace sim
{

GameClock::GameClock(float tickInterval, int maxClients) : m_tickInterval(tickInterval)
{
    m_globals.maxClients = maxClients;
    m_globals.interval_per_tick = m_tickInterval;
}

void GameClock::SetTickInterval(float seconds)
{
    // Zero or negative intervals are ignored, so the last valid one stays.
    if (seconds > 0.0f)
        m_tickInterval = seconds;
}

void GameClock::StartLevel()
{
    m_globals.interval_per_tick = m_tickInterval;
    m_paused = false;
}

bool GameClock::AdvanceGameTime(bool simulate)
{
    if (!simulate || m_paused)
        return false;
    m_time += m_globals.interval_per_tick;
    m_globals.curtime = static_cast<float>(m_time);
    return true;
}

} // namespace sim
