/*
 * Keeps m_recording in step with SourceTV by hooking tv_record and tv_stoprecord after the engine
 * has run them. OnMatchGoingLive issues its own tv_record with m_bIssuing raised, which is how the
 * hook tells our demo from an admin's. StopOurs and the level and unload paths only ever stop a
 * demo marked as ours. Init must run before OnMatchGoingLive can record anything.
 */
#include "match/AutoRecord.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "services/EventLog.h"
#include "services/PlayerQueries.h"
#include "services/PluginCommon.h"
#include "messaging/ts_log.h"
#include "eiface.h"
#include "tier0/dbg.h"
#include "tier0/platform.h"
#include "tier1/convar.h"

namespace
{
// Map names are long at most 64 characters in the engine; a demo name stays well inside a console line.
const size_t MAX_MAP_PART = 64;
} // namespace

// Clamped to 0..1; it is read only when a match goes live, so changing it later leaves a running
// demo alone.
ConVar ts_autorecord("ts_autorecord", "0", 0,
                     "Record a SourceTV demo from the moment the match goes live to the end of the map "
                     "(1=On / 0=Off)",
                     true, 0.0f, true, 1.0f);

std::string AutoRecord::DemoName(const struct tm& when, const char* map)
{
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &when);
    std::string name = std::string("tesmar_") + stamp + "_";
    // The prefix "tesmar_" plus the 15-character stamp plus "_" is 23 characters, so the name is
    // cut at 87.
    const size_t limit = name.size() + MAX_MAP_PART;
    for (const char* c = map ? map : ""; *c && name.size() < limit; ++c)
    {
        const unsigned char byte = static_cast<unsigned char>(*c);
        // A map "de dust!" becomes "de_dust_"; a null map leaves the name ending in "_".
        name += std::isalnum(byte) || byte == '_' || byte == '-' ? *c : '_';
    }
    return name;
}

void AutoRecord::Init()
{
    ConCommand* record = GetConCommand("tv_record");
    ConCommand* stop = GetConCommand("tv_stoprecord");
    if (!record || !stop)
    {
        tsLog(true, "[Tesmar] ts_autorecord: no tv_record or tv_stoprecord on the server, no demo will be "
                    "recorded\n");
        return;
    }
    // If the second hook fails, the first is removed as well, so IsAdded on the record hook tells
    // OnMatchGoingLive whether both commands are watched.
    if (!m_tvRecordHook.Add(record, hook::POST, this, &AutoRecord::OnTvRecord) ||
        !m_tvStopRecordHook.Add(stop, hook::POST, this, &AutoRecord::OnTvStopRecord))
    {
        tsLog(true, "[Tesmar] ts_autorecord: unable to watch the SourceTV commands: %s\n",
              hook::GetLastError());
        m_tvRecordHook.Remove();
    }
}

void AutoRecord::OnTvRecord(const CCommand& args)
{
    // The engine records only with SourceTV on the server, a file name and no demo already running.
    if (m_recording != Recording::NONE || args.ArgC() < 2 || !m_players.getSourceTV())
        return;
    // Set only when the engine could have started a demo; an ignored or refused tv_record leaves
    // the state unchanged.
    m_recording = m_bIssuing ? Recording::OURS : Recording::ADMINS;
}

void AutoRecord::OnTvStopRecord(const CCommand& args)
{
    // Any stop, whether by us or an admin, clears the state; an admin stopping our demo means we
    // never stop it again.
    m_recording = Recording::NONE;
}

void AutoRecord::OnMatchGoingLive()
{
    if (!ts_autorecord.GetBool() || !engine || !gpGlobals)
        return;
    if (!m_tvRecordHook.IsAdded())
    {
        Msg("[Tesmar] ts_autorecord: the SourceTV commands are not watched, no demo recorded\n");
        return;
    }
    if (!m_players.getSourceTV())
    {
        // Without SourceTV nothing records, whatever was started before it left.
        m_recording = Recording::NONE;
        Msg("[Tesmar] ts_autorecord: no SourceTV on the server, no demo recorded\n");
        return;
    }
    // A second live sequence in the same level keeps the demo already running instead of starting
    // another.
    if (m_recording == Recording::OURS)
        return;
    if (m_recording == Recording::ADMINS)
    {
        Msg("[Tesmar] ts_autorecord: SourceTV is already recording a demo, no demo started\n");
        return;
    }
    struct tm now = {};
    if (!Plat_LocalTime(Plat_WallTime(), &now))
    {
        Msg("[Tesmar] ts_autorecord: unable to read the time, no demo recorded\n");
        return;
    }
    const std::string name = DemoName(now, gpGlobals->mapname);
    char command[TS_CHAT_LINE_LENGTH];
    std::snprintf(command, sizeof(command), "tv_record %s\n", name.c_str());
    // ServerExecute runs the queued command at once, so OnTvRecord sees the flag raised; otherwise
    // the command would run later and the demo would count as the admin's.
    m_bIssuing = true;
    engine->ServerCommand(command);
    engine->ServerExecute();
    m_bIssuing = false;
    // Still not OURS means the hook judged the command as refused, for example when SourceTV left
    // in between.
    if (m_recording != Recording::OURS)
    {
        Msg("[Tesmar] ts_autorecord: SourceTV did not start the demo\n");
        return;
    }
    // The logged file name carries the ".dem" extension the engine adds to the name passed to
    // tv_record.
    m_events.ServerEvent("demo", {{"file", name + ".dem"}});
}

void AutoRecord::StopOurs()
{
    if (m_recording != Recording::OURS || !engine)
        return;
    engine->ServerCommand("tv_stoprecord\n");
    engine->ServerExecute();
    // Without the watch on tv_stoprecord (it failed, or went at unload), the demo is ended all the same.
    m_recording = Recording::NONE;
}

void AutoRecord::OnLevelShutdown()
{
    StopOurs();
    // The engine ends every demo with its level.
    m_recording = Recording::NONE;
}

void AutoRecord::Shutdown()
{
    StopOurs();
    m_tvRecordHook.Remove();
    m_tvStopRecordHook.Remove();
}
