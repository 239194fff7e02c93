#include "match/AutoRecord.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "services/EventLog.h"
#include "services/PlayerQueries.h"
#include "services/PluginCommon.h"
#include "eiface.h"
#include "tier0/dbg.h"
#include "tier0/platform.h"
#include "tier1/convar.h"

namespace
{
// Map names are long at most 64 characters in the engine; a demo name stays well inside a console line.
const size_t MAX_MAP_PART = 64;
} // namespace

ConVar ts_autorecord("ts_autorecord", "0", 0,
                     "Record a SourceTV demo from the moment the match goes live to the end of the map "
                     "(1=On / 0=Off)",
                     true, 0.0f, true, 1.0f);

std::string AutoRecord::DemoName(const struct tm& when, const char* map)
{
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &when);
    std::string name = std::string("tesmar_") + stamp + "_";
    const size_t limit = name.size() + MAX_MAP_PART;
    for (const char* c = map ? map : ""; *c && name.size() < limit; ++c)
    {
        const unsigned char byte = static_cast<unsigned char>(*c);
        name += std::isalnum(byte) || byte == '_' || byte == '-' ? *c : '_';
    }
    return name;
}

void AutoRecord::OnMatchGoingLive()
{
    if (!ts_autorecord.GetBool() || m_bRecording || !engine || !gpGlobals)
        return;
    if (!m_players.getSourceTV())
    {
        Msg("[Tesmar] ts_autorecord: no SourceTV on the server, no demo recorded\n");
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
    engine->ServerCommand(command);
    engine->ServerExecute();
    m_bRecording = true;
    m_events.ServerEvent("demo", {{"file", name + ".dem"}});
}

void AutoRecord::Stop()
{
    if (!m_bRecording)
        return;
    m_bRecording = false;
    if (!engine)
        return;
    engine->ServerCommand("tv_stoprecord\n");
    engine->ServerExecute();
}
