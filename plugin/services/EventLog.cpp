/*
 * Formats event lines for the engine's log and counts them for ts_stats. PlayerEvent, CommandEvent
 * and ServerEvent each pick a subject (a player's formatted identity, the console or World) and
 * pass it to Write. Write counts the event and any protection property, then hands the formatted
 * line to LogPrint. Player text is escaped and each field is cut to a fixed size. OnLevelInit
 * zeroes only the level counts, so the load counts add up across levels.
 */
#include "services/EventLog.h"

#include <cstdio>

#include "services/PluginState.h"
#include "services/PluginCommon.h"
#include "eiface.h"
#include "iplayerinfo.h"
#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace
{
// Put before the event name both in the written line and in the key the event is counted under, so
// ts_stats lists the prefixed names.
const char* const EVENT_PREFIX = "tesmar_";
// Already quoted and bracketed like a player subject, since FormatLine inserts a subject
// unchanged; World is written bare.
const char* const CONSOLE_SUBJECT = "\"Console<0><Console><Console>\"";
const char* const WORLD_SUBJECT = "World";

// The game's team names, as its own log lines show them, by team index.
const char* const TEAM_NAMES[] = {"Unassigned", "Spectator", "TERRORIST", "CT"};

// Every protection ts_stats lists, fired or not.
const char* const PROTECTIONS[] = {
    protection::SPEEDHACK,
    protection::VIEW_ANGLES,
    protection::CLIENT_CVAR,
    protection::NAME,
    protection::CMDRATE,
    protection::AUTH,
    protection::STEAM_VALIDATION,
    protection::ANTISPAM,
    protection::CVAR_LOCK,
    protection::SV_PURE,
    protection::ALIAS,
    protection::ENT_CREATE,
    protection::ENT_FIRE,
    protection::PAUSE,
    protection::MATCH_CONFIG,
};

const int STATS_NAME_WIDTH = 32;

// Prints nothing while no EventLog lives, because Get() is then null.
void ts_stats(const CCommand&)
{
    if (const EventLog* log = ConsoleTarget<EventLog>::Get())
        log->PrintStats();
}

// True for a byte that could end a line or a field, or the escape itself: it is written as \xNN.
bool NeedsEscape(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\' || byte == '<' || byte == '>';
}

void PrintCounts(const char* name, int level, int load)
{
    Msg(" %-*s %d / %d\n", STATS_NAME_WIDTH, name, level, load);
}
} // namespace

static ConCommand ts_stats_command("ts_stats", ts_stats,
                                   "Shows how often each protection fired and each event happened, since "
                                   "the level started and since the plugin was loaded");

std::string EventLog::Escape(const std::string& text)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (char c : text)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // An escaped byte takes four output bytes (\xNN). The first byte that does not fit ends
        // the copy, so nothing after it is kept: with 190 bytes out, an escaped byte would make
        // 194 > 192, and the result stays at 190.
        const size_t width = NeedsEscape(byte) ? 4 : 1;
        if (out.size() + width > MAX_FIELD)
            break;
        if (width == 1)
        {
            out += c;
            continue;
        }
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
    }
    return out;
}

std::string EventLog::PlayerSubject(edict_t* player)
{
    IPlayerInfo* info = GetLivePlayerInfo(player);
    if (!engine || !info)
        return "\"<-1><><>\"";
    const char* networkId = engine->GetPlayerNetworkIDString(player);
    const int team = info->GetTeamIndex();
    // An index outside 0..3 leaves the team field empty instead of indexing past the table.
    const char* teamName = team >= 0 && team < static_cast<int>(sizeof(TEAM_NAMES) / sizeof(TEAM_NAMES[0]))
                               ? TEAM_NAMES[team]
                               : "";
    return "\"" + Escape(ClientName(player)) + "<" + std::to_string(engine->GetPlayerUserId(player)) + "><" +
           Escape(networkId ? networkId : "") + "><" + teamName + ">\"";
}

std::string EventLog::FormatLine(const std::string& subject, const char* event,
                                 const LogProperties& properties)
{
    std::string line = subject + " triggered \"" + EVENT_PREFIX + event + "\"";
    for (const LogProperty& property : properties)
    {
        const std::string field = std::string(" (") + property.key + " \"" + Escape(property.value) + "\")";
        // The +1 is the line end added on return. Only properties are dropped, and every property
        // from the first one that does not fit is left out, even a shorter later one.
        if (line.size() + field.size() + 1 > MAX_LINE)
            break;
        line += field;
    }
    return line + "\n";
}

void EventLog::Write(const std::string& subject, const char* event, const LogProperties& properties)
{
    // Counted whether or not a line is written, so ts_stats still counts events while engine is
    // null.
    m_events[std::string(EVENT_PREFIX) + event].Add();
    for (const LogProperty& property : properties)
    {
        // Each property keyed "protection" counts its own value, so a line with two such
        // properties counts two protections.
        if (std::string(property.key) == "protection")
            m_protections[property.value].Add();
    }
    if (engine)
        engine->LogPrint(FormatLine(subject, event, properties).c_str());
}

void EventLog::PlayerEvent(edict_t* player, const char* event, const LogProperties& properties)
{
    Write(PlayerSubject(player), event, properties);
}

void EventLog::CommandEvent(const char* event, const LogProperties& properties)
{
    // The engine names the issuing client by slot (0-based); the console and rcon are negative.
    const int slot = m_state.GetCommandIndex();
    // Entity index 0 is the world, so slot 0 is entity 1. A null edict falls back to the console
    // subject.
    edict_t* player = slot >= 0 && engine ? engine->PEntityOfEntIndex(slot + 1) : nullptr;
    Write(player ? PlayerSubject(player) : CONSOLE_SUBJECT, event, properties);
}

void EventLog::ServerEvent(const char* event, const LogProperties& properties)
{
    Write(WORLD_SUBJECT, event, properties);
}

void EventLog::OnLevelInit()
{
    for (auto& entry : m_events)
        entry.second.level = 0;
    for (auto& entry : m_protections)
        entry.second.level = 0;
}

void EventLog::PrintStats() const
{
    Msg("[Tesmar] Counts this level / since load\nProtections:\n");
    for (const char* name : PROTECTIONS)
    {
        const auto found = m_protections.find(name);
        // A protection that never fired prints as 0 / 0 instead of being left out.
        const Counts counts = found == m_protections.end() ? Counts() : found->second;
        PrintCounts(name, counts.level, counts.load);
    }
    Msg("Events:\n");
    if (m_events.empty())
        Msg(" none since load\n");
    // Events appear only once they have been seen, in the map's alphabetical key order.
    for (const auto& entry : m_events)
        PrintCounts(entry.first.c_str(), entry.second.level, entry.second.load);
}
