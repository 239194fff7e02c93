#pragma once
// Automatic SourceTV demos (ts_autorecord, off by default): when the match goes live, SourceTV records
// a demo named after the date, time and map; the level's end stops it. The demo's name goes to the
// engine's log. An admin may record or stop by hand at any time, so the engine's tv_record and
// tv_stoprecord are watched: a match goes live into a new demo whenever nothing records, and only a
// demo this class started is ever stopped by it.
#include <string>

#include "hook/hook.h"
#include "services/Feature.h"
#include "tier1/convar.h"

class EventLog;
class PlayerQueries;

extern ConVar ts_autorecord;

class AutoRecord : public IFeature
{
public:
    // A demo ends with its level.
    void LevelShutdown() override { OnLevelShutdown(); }
    AutoRecord(const PlayerQueries& players, EventLog& events) : m_players(players), m_events(events) {}

    // Load: starts watching tv_record and tv_stoprecord; a server without them is told, and the demos
    // are then left alone.
    void Init();
    // A live sequence starts (ts_lo3 or ready-up): with ts_autorecord on and SourceTV on the server, a
    // recording starts unless one (ours or an admin's) is already running.
    void OnMatchGoingLive();
    // The level ends: our recording, if one runs, is stopped; the engine ends an admin's itself.
    void OnLevelShutdown();
    // Unload: our recording, if one runs, is stopped, and the commands are no longer watched.
    void Shutdown();

    // The demo name for a time and a map: tesmar_YYYYMMDD_HHMMSS_<map>, the map cut to letters, digits,
    // '_' and '-' so that the name is one safe word of a console line and one file name.
    static std::string DemoName(const struct tm& when, const char* map);

private:
    using DispatchDecl = hook::Declare<&ConCommand::Dispatch>;
    // Who started the demo SourceTV records now.
    enum class Recording
    {
        NONE,
        OURS,
        ADMINS,
    };

    // After the engine ran the command.
    void OnTvRecord(const CCommand& args);
    void OnTvStopRecord(const CCommand& args);
    // Ends our recording, if one runs.
    void StopOurs();

    const PlayerQueries& m_players;
    EventLog& m_events;
    hook::Handle<DispatchDecl> m_tvRecordHook;
    hook::Handle<DispatchDecl> m_tvStopRecordHook;
    Recording m_recording = Recording::NONE;
    // Our own tv_record is running: the recording it starts is ours.
    bool m_bIssuing = false;
};
