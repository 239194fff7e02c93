#pragma once
// Events of consequence in the engine's log, in the form stats tools parse:
//   "<name><<userid>><<steamid>><<team>>" triggered "tesmar_<event>" (<key> "<value>") ...
// (or World / the console as the subject), written through the engine's LogPrint so that "log on" keeps
// them and "logaddress_add" streams them. Player-controlled text is escaped so it can neither end the
// line nor close a field. It also counts every event and every protection that fired, since the level
// started and since load, for ts_stats. The plugin's own log file is separate and keeps its lines.
#include <map>
#include <string>
#include <vector>

#include "services/Feature.h"
#include "services/ConsoleTarget.h"
#include "edict.h"

class PluginState;

// The protections whose events are counted for ts_stats, named as they appear in a line's
// (protection "<name>") property.
namespace protection
{
constexpr const char* SPEEDHACK = "speedhack";
constexpr const char* VIEW_ANGLES = "view_angles";
constexpr const char* CLIENT_CVAR = "client_cvar";
constexpr const char* NAME = "name";
constexpr const char* CMDRATE = "cmdrate";
constexpr const char* AUTH = "auth";
constexpr const char* STEAM_VALIDATION = "steam_validation";
constexpr const char* ANTISPAM = "antispam";
constexpr const char* CVAR_LOCK = "cvar_lock";
constexpr const char* SV_PURE = "sv_pure";
constexpr const char* ALIAS = "alias";
constexpr const char* ENT_CREATE = "ent_create";
constexpr const char* ENT_FIRE = "ent_fire";
constexpr const char* PAUSE = "pause";
constexpr const char* MATCH_CONFIG = "matchconfig";
} // namespace protection

// One (<key> "<value>") of a line. Keys are ours; values may come from players and are escaped.
struct LogProperty
{
    const char* key;
    std::string value;
};

using LogProperties = std::vector<LogProperty>;

class EventLog : public IFeature
{
public:
    void LevelInit() override { OnLevelInit(); }
    // The command client of the plugin state says who asked for a command that is refused.
    explicit EventLog(const PluginState& state) : m_state(state) {}

    // An event of a player ("tesmar_" is put before the event's name).
    void PlayerEvent(edict_t* player, const char* event, const LogProperties& properties = {});
    // An event of whoever issued the command being executed: a player, or the console (rcon included).
    void CommandEvent(const char* event, const LogProperties& properties = {});
    // An event of the server itself ("World").
    void ServerEvent(const char* event, const LogProperties& properties = {});

    // The level's counts start again.
    void OnLevelInit();
    // ts_stats: the counts per protection and per event, this level and since load, on the console.
    void PrintStats() const;

    // The subject of a player's line: "name<userid><steamid><team>", the name escaped.
    static std::string PlayerSubject(edict_t* player);
    // The line for a subject (already formatted), an event and its properties, with its line end; cut
    // to at most MAX_LINE bytes by leaving out whole properties from the end.
    static std::string FormatLine(const std::string& subject, const char* event,
                                  const LogProperties& properties);
    // Text made safe for a field: control bytes, '"', '\\', '<' and '>' as \xNN; cut to at most
    // MAX_FIELD bytes without splitting an escape.
    static std::string Escape(const std::string& text);

    // Room for the engine's 25-byte time stamp in a 1024-byte log line.
    static constexpr size_t MAX_LINE = 998;
    static constexpr size_t MAX_FIELD = 192;

private:
    struct Counts
    {
        int level = 0;
        int load = 0;
        void Add()
        {
            ++level;
            ++load;
        }
    };

    void Write(const std::string& subject, const char* event, const LogProperties& properties);

    const PluginState& m_state;
    ConsoleTarget<EventLog> m_consoleTarget{this};
    std::map<std::string, Counts> m_events;
    std::map<std::string, Counts> m_protections;
};
