#pragma once
// Automatic SourceTV demos (ts_autorecord, off by default): when the match goes live, SourceTV records
// a demo named after the date, time and map; the level's end stops it. The demo's name goes to the
// engine's log.
#include <string>

#include "services/Feature.h"

class EventLog;
class PlayerQueries;
class ConVar;

extern ConVar ts_autorecord;

class AutoRecord : public IFeature
{
public:
    // A demo ends with its level.
    void LevelShutdown() override { Stop(); }
    AutoRecord(const PlayerQueries& players, EventLog& events) : m_players(players), m_events(events) {}

    // A live sequence starts (ts_lo3 or ready-up): with ts_autorecord on and SourceTV on the server, a
    // recording starts unless ours is already running.
    void OnMatchGoingLive();
    // The level ends (or the plugin unloads): our recording, if one runs, is stopped.
    void Stop();

    // The demo name for a time and a map: tesmar_YYYYMMDD_HHMMSS_<map>, the map cut to letters, digits,
    // '_' and '-' so that the name is one safe word of a console line and one file name.
    static std::string DemoName(const struct tm& when, const char* map);

private:
    const PlayerQueries& m_players;
    EventLog& m_events;
    bool m_bRecording = false;
};
