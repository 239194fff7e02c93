/*
 * Registers the server's console variables and commands from fixed tables, and holds the handlers
 * those commands run. Each command row names a member function, which RegisterCommands wraps in a
 * callable bound to this object. Handlers read their arguments, print a usage line when arguments
 * are missing, and pass the work to the client, level, log, clock, record, game or plugin parts.
 * Exec reads a file under cfg/ and runs each of its lines through the console. It tracks how
 * deeply exec calls nest and stops at a fixed limit.
 */
#include "engine_commands.h"

#include "client_manager.h"
#include "console.h"
#include "addon_files.h"
#include "engine_log.h"
#include "engine_records.h"
#include "game_clock.h"
#include "game_module.h"
#include "level_manager.h"
#include "plugin_host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sim
{

namespace
{
// These short names keep the table rows below within one line each.
const int GAME = FCVAR_GAMEDLL;
const int NOTIFY = FCVAR_NOTIFY;
const int REPL = FCVAR_REPLICATED;
const int CHEAT = FCVAR_CHEAT;

// name, default, flags, has min, min, has max, max
const VariableDef ENGINE_VARIABLES[] = {
    {"hostname", "Counter-Strike: Source", 0, false, 0, false, 0, "Hostname for server."},
    {"sv_password", "", FCVAR_PROTECTED | NOTIFY, false, 0, false, 0},
    {"rcon_password", "", FCVAR_PROTECTED | FCVAR_UNLOGGED, false, 0, false, 0},
    {"sv_lan", "0", 0, false, 0, false, 0},
    {"sv_cheats", "0", NOTIFY | REPL, false, 0, false, 0},
    {"sv_consistency", "1", REPL, false, 0, false, 0},
    {"sv_pure_kick_clients", "1", 0, false, 0, false, 0},
    {"sv_pausable", "0", NOTIFY, false, 0, false, 0},
    {"sv_tags", "", NOTIFY, false, 0, false, 0,
     "Server tags. Used to provide extra information to clients when they're browsing for servers. "
     "Separate tags with a comma."},
    {"sv_client_predict", "-1", REPL, true, -1, true, 1},
    {"sv_client_cmdrate_difference", "20", REPL, true, 0, false, 0},
    {"sv_client_min_interp_ratio", "1", REPL, false, 0, false, 0},
    {"sv_client_max_interp_ratio", "5", REPL, false, 0, false, 0},
    {"sv_minrate", "5000", REPL, true, 0, true, 100000},
    {"sv_maxrate", "0", REPL, true, 0, true, 100000},
    {"sv_mincmdrate", "0", REPL, false, 0, false, 0},
    {"sv_maxcmdrate", "40", REPL, false, 0, false, 0},
    {"sv_minupdaterate", "10", REPL, false, 0, false, 0},
    {"sv_maxupdaterate", "60", REPL, false, 0, false, 0},
    {"sv_rcon_minfailures", "5", 0, true, 1, true, 20},
    {"sv_rcon_maxfailures", "10", 0, true, 1, true, 20},
    {"sv_rcon_minfailuretime", "30", 0, true, 1, false, 0},
    {"sv_allow_wait_command", "1", REPL, false, 0, false, 0},
    {"sv_allow_color_correction", "1", REPL, false, 0, false, 0},
    {"sv_allow_voice_from_file", "1", REPL, false, 0, false, 0},
    {"sv_allowupload", "1", 0, false, 0, false, 0},
    {"sv_allowdownload", "1", 0, false, 0, false, 0},
    {"sv_voiceenable", "1", 0, false, 0, false, 0},
    {"sv_alltalk", "0", NOTIFY, false, 0, false, 0},
    {"sv_gravity", "800", NOTIFY | REPL, false, 0, false, 0},
    {"phys_timescale", "1", CHEAT | REPL, false, 0, false, 0},
    {"host_framerate", "0", 0, false, 0, false, 0},
    {"tv_enable", "0", NOTIFY, false, 0, false, 0},
    {"tv_password", "", FCVAR_PROTECTED | NOTIFY, false, 0, false, 0},
    {"tv_name", "SourceTV", 0, false, 0, false, 0},
    {"sv_logecho", "1", 0, false, 0, false, 0, "Echo log information to the console."},
};

// Every row here carries GAME (FCVAR_GAMEDLL), which marks it as the game module's, unlike the
// engine rows above.
const VariableDef GAME_VARIABLES[] = {
    {"mp_startmoney", "800", GAME | NOTIFY, true, 800, true, 16000},
    {"mp_freezetime", "6", GAME | NOTIFY, true, 0, true, 60},
    {"mp_roundtime", "5", GAME | NOTIFY, true, 1, true, 9},
    {"mp_buytime", "1.5", GAME, true, 0.25f, false, 0},
    {"mp_forcecamera", "1", GAME | REPL, true, 0, true, 2},
    {"mp_restartgame", "0", GAME, true, 0, true, 60},
    {"mp_round_restart_delay", "5", GAME, false, 0, false, 0},
    {"mp_ignore_round_win_conditions", "0", GAME, false, 0, false, 0},
    {"mp_friendlyfire", "0", GAME | NOTIFY, false, 0, false, 0},
    {"mp_maxrounds", "0", GAME | NOTIFY, true, 0, false, 0},
    {"mp_timelimit", "0", GAME | NOTIFY, false, 0, false, 0},
    {"mp_c4timer", "45", GAME | NOTIFY, true, 10, true, 90},
    {"sv_allowminmodels", "1", GAME | REPL, false, 0, false, 0},
    {"sv_disablefreezecam", "0", GAME | REPL, false, 0, false, 0},
    {"sv_nostats", "0", GAME, false, 0, false, 0},
    {"sv_nonemesis", "0", GAME | REPL, false, 0, false, 0},
    {"sv_nomvp", "0", GAME | REPL, false, 0, false, 0},
    {"sv_nowinpanel", "0", GAME | REPL, false, 0, false, 0},
    // Shared-code variables of other games that the server still carries and shows in its rules.
    {"coop", "0", GAME | NOTIFY, false, 0, false, 0},
    {"deathmatch", "1", GAME | NOTIFY, false, 0, false, 0},
    {"mp_teamlist", "hgrunt;scientist", GAME | NOTIFY, false, 0, false, 0},
    {"mp_allowNPCs", "1", GAME | NOTIFY, false, 0, false, 0},
    {"r_AirboatViewDampenDamp", "1.0", GAME | NOTIFY | REPL, false, 0, false, 0},
    {"r_AirboatViewDampenFreq", "7.0", GAME | NOTIFY | REPL, false, 0, false, 0},
    {"r_AirboatViewZHeight", "0.0", GAME | NOTIFY | REPL, false, 0, false, 0},
    {"r_JeepViewDampenDamp", "1.0", GAME | NOTIFY | REPL, false, 0, false, 0},
    {"r_JeepViewDampenFreq", "7.0", GAME | NOTIFY | REPL, false, 0, false, 0},
    {"r_JeepViewZHeight", "10.0", GAME | NOTIFY | REPL, false, 0, false, 0},
    {"r_VehicleViewDampen", "1", GAME | NOTIFY | REPL, false, 0, false, 0},
};

// These two are registered only when the server profile asks for them; see RegisterVariables.
const VariableDef TV_DELAY = {"tv_delay", "10", 0, true, 0, false, 0};
// Only a game client has it; a library that finds it knows it runs inside one.
const VariableDef SENSITIVITY = {"sensitivity", "3", FCVAR_ARCHIVE, true, 0.0001f, true, 10000000};

// Everything after the first argument, without the blanks that follow it and without surrounding
// quotes: how the engine's commands read a free-text tail ("kickid 2 some reason").
std::string TailAfterFirst(const CCommand& args)
{
    // ArgS is the text after the command name. For "kickid 2 some reason" it is "2 some reason":
    // the scan below skips "2", and trimming leaves "some reason".
    std::string rest = args.ArgS();
    // Skip the first argument as the tokeniser saw it (quoted or not).
    size_t pos = 0;
    while (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == '\t'))
        ++pos;
    // A quoted first argument is skipped up to its closing quote. If the quote is never closed, it
    // takes the rest of the text, and the tail is empty.
    if (pos < rest.size() && rest[pos] == '"')
    {
        size_t close = rest.find('"', pos + 1);
        pos = close == std::string::npos ? rest.size() : close + 1;
    }
    else
    {
        while (pos < rest.size() && rest[pos] != ' ' && rest[pos] != '\t')
            ++pos;
    }
    rest = rest.substr(pos);
    size_t first = rest.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    rest = rest.substr(first);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
    // Only one pair of quotes that encloses the whole tail is removed. For "kickid 2 \"bye now\""
    // the result is bye now, and any quotes inside are kept.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        rest = rest.substr(1, rest.size() - 2);
    return rest;
}

// The address of logaddress_add and logaddress_del: "ip port" is taken as "ip:port", as the engine does.
std::string LogAddressArgument(const CCommand& args)
{
    // Two arguments are joined with a colon, so Arg(1) "a" and Arg(2) "27500" give "a:27500". Any
    // later arguments are ignored.
    return args.ArgC() > 2 ? std::string(args.Arg(1)) + ":" + args.Arg(2) : std::string(args.Arg(1));
}

// exec inside exec goes no deeper than this.
const int MAX_EXEC_DEPTH = 8;

// A file name under cfg/ that cannot leave it.
bool SafeConfigName(const std::string& name)
{
    // Names that are empty, absolute, contain ".." anywhere, or contain a backslash are refused.
    // So even "a..b.cfg" is refused.
    return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
           name.find('\\') == std::string::npos;
}

// Why a script file cannot be run ("" when it can): what opening it says, or that it is no regular file
// (a directory opens, and then reads as nothing).
std::string UnreadableReason(const std::string& path)
{
    // O_CLOEXEC keeps the descriptor from passing to any process started later. The file is opened
    // only to check what it is.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat status;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    // A directory reports the system's EISDIR text. Any other file that is not a regular file gets
    // a fixed phrase.
    return regular ? std::string() : S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}
} // namespace

// One row of COMMANDS. run is a member function pointer that RegisterCommands binds to the
// EngineCommands object.
struct EngineCommands::CommandDef
{
    const char* name;
    const char* help;
    int flags;
    void (EngineCommands::*run)(const CCommand&);
    // A command of the game module that a client may issue from his console.
    bool clientIssuable;
};

// Some handlers serve two names: changelevel and map, say and say_team, quit and exit. Rows marked
// clientIssuable go onto the console's list of game commands, which ExecuteClientLine checks along
// with FCVAR_GAMEDLL. ent_create and ent_fire also carry CHEAT, so a client is refused them unless
// sv_cheats is set.
const EngineCommands::CommandDef EngineCommands::COMMANDS[] = {
    {"kickid", "Kick a player by userid or uniqueid, with a message.", 0, &EngineCommands::KickId, false},
    {"kick", "Kick a player by name.", 0, &EngineCommands::KickByName, false},
    {"banid", "Add a user id to the ban list.", 0, &EngineCommands::BanId, false},
    {"changelevel", "Change server to the specified map", 0, &EngineCommands::ChangeLevel, false},
    {"map", "Start playing on specified map.", 0, &EngineCommands::ChangeLevel, false},
    {"exec", "Execute script file.", 0, &EngineCommands::Exec, false},
    {"tv_record", "Starts SourceTV demo recording.", 0, &EngineCommands::TvRecord, false},
    {"tv_stoprecord", "Stops SourceTV demo recording.", 0, &EngineCommands::TvStopRecord, false},
    // Players may pause too when the server allows it.
    {"pause", "Toggle the server pause state.", 0, &EngineCommands::Pause, true},
    {"setpause", "Set the pause state of the server.", 0, &EngineCommands::SetPause, true},
    {"unpause", "Unpause the game.", 0, &EngineCommands::Unpause, true},
    {"log", "Enables logging to file, console, and udp < on | off >.", 0, &EngineCommands::Log, false},
    {"logaddress_add", "Set address and port for remote host <ip:port>.", 0, &EngineCommands::LogAddressAdd,
     false},
    {"logaddress_del", "Remove address and port for remote host <ip:port>.", 0,
     &EngineCommands::LogAddressDel, false},
    {"logaddress_delall", "Remove all udp addresses being logged to", 0, &EngineCommands::LogAddressDelAll,
     false},
    {"logaddress_list", "List all addresses currently being used by logaddress.", 0,
     &EngineCommands::LogAddressList, false},
    {"alias", "Alias a command.", 0, &EngineCommands::Alias, false},
    {"sv_pure", "Show user data.", 0, &EngineCommands::SvPure, false},
    {"ent_create", "Creates an entity of the given type where the player is looking.", GAME | CHEAT,
     &EngineCommands::EntCreate, true},
    {"ent_fire", "Usage:\nent_fire <target> [action] [value] [delay]", GAME | CHEAT, &EngineCommands::EntFire,
     true},
    // Chat is a command of the game module that clients issue; the server console may say things too.
    {"say", "Display player message", GAME, &EngineCommands::Say, true},
    {"say_team", "Display player message to team", GAME, &EngineCommands::Say, true},
    {"quit", "Exit the engine.", 0, &EngineCommands::Quit, false},
    {"exit", "Exit the engine.", 0, &EngineCommands::Quit, false},
    {"echo", "Echo text to console.", 0, &EngineCommands::Echo, false},
    {"plugin_load", "plugin_load <filename> : loads a plugin", 0, &EngineCommands::PluginLoad, false},
    {"plugin_unload", "plugin_unload <index> : unloads a plugin", 0, &EngineCommands::PluginUnload, false},
    {"plugin_pause", "plugin_pause <index> : pauses a loaded plugin", 0, &EngineCommands::PluginPause, false},
    {"plugin_unpause", "plugin_unpause <index> : unpauses a paused plugin", 0, &EngineCommands::PluginUnpause,
     false},
    {"plugin_print", "Prints details about loaded plugins", 0, &EngineCommands::PluginPrint, false},
};

// The tables must be registered before the FindVar calls below. Those calls use the result without
// a null check.
void EngineCommands::RegisterVariables()
{
    const ServerProfile& profile = m_parts.profile;
    for (const VariableDef& def : ENGINE_VARIABLES)
        m_console.AddVariable(def);
    for (const VariableDef& def : GAME_VARIABLES)
        m_console.AddVariable(def);
    if (!profile.noTvDelay)
        m_console.AddVariable(TV_DELAY);
    if (profile.clientBuild)
        m_console.AddVariable(SENSITIVITY);
    // sv_lan and tv_enable both come from ENGINE_VARIABLES, registered just above, so FindVar
    // finds them here.
    if (profile.lan)
        m_console.FindVar("sv_lan")->SetValue(1);
    if (profile.sourceTv)
        m_console.FindVar("tv_enable")->SetValue(1);
}

void EngineCommands::RegisterCommands()
{
    for (const CommandDef& def : COMMANDS)
    {
        // The member pointer is copied into the lambda, and this is captured. This object must
        // therefore stay alive as long as the console can dispatch these commands.
        auto run = def.run;
        m_console.AddCommand(
            def.name, def.help, def.flags, [this, run](const CCommand& args) { (this->*run)(args); },
            def.clientIssuable);
    }
}

void EngineCommands::KickId(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.Print("Usage:  kickid < userid | uniqueid > { message }\n");
        return;
    }
    std::string who = args.Arg(1);
    int index = 0;
    // An argument made only of digits is taken as a userid, anything else as a network id. A
    // result of 0 means no such player.
    if (!who.empty() && who.find_first_not_of("0123456789") == std::string::npos)
        index = m_parts.clients.ClientByUserId(std::atoi(who.c_str()));
    else
        index = m_parts.clients.Table().ByNetworkId(who);
    if (!index)
    {
        m_console.Print("kickid:  no player with id " + who + "\n");
        return;
    }
    std::string reason = TailAfterFirst(args);
    // With no text after the id, the kick uses the default console message.
    m_parts.clients.Kick(index, reason.empty() ? "Kicked by Console" : reason);
}

void EngineCommands::KickByName(const CCommand& args)
{
    // The whole argument text is matched as the name, so a name with spaces can be kicked without
    // quoting each word.
    int index = m_parts.clients.ClientByName(args.ArgS());
    if (!index)
    {
        m_console.Print("Can't kick \"" + std::string(args.ArgS()) + "\", name not found\n");
        return;
    }
    m_parts.clients.Kick(index, "Kicked by Console");
}

void EngineCommands::BanId(const CCommand& args)
{
    // Nothing is banned here; the arguments are only recorded as an action.
    m_parts.records.RecordAction("banid", args.ArgS());
}

void EngineCommands::ChangeLevel(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.Print("changelevel <levelname> : continue game on a new level\n");
        return;
    }
    // Both changelevel and map come here. Only the first argument is passed on as the level name.
    m_parts.levels.RequestLevelChange(args.Arg(1));
}

void EngineCommands::Exec(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.Print("exec <filename>: execute a script file\n");
        return;
    }
    std::string name = args.Arg(1);
    if (!SafeConfigName(name))
    {
        m_console.Print("exec " + name + ": invalid path.\n");
        return;
    }
    // Opening is tried on the name as given first. Only if that fails and the name has no dot is
    // ".cfg" added: "exec server" tries cfg/server, then cfg/server.cfg. "exec a.txt" is never
    // retried.
    const std::string dir = m_parts.gameDir + "/cfg/";
    std::ifstream file(dir + name);
    if (!file && name.find('.') == std::string::npos)
    {
        name += ".cfg";
        file.open(dir + name);
    }
    // This check runs even when the stream opened, because a directory opens but reads as nothing.
    // The reason it gives becomes part of the message.
    const std::string unreadable = UnreadableReason(dir + name);
    if (!file || !unreadable.empty())
    {
        m_console.Print("exec: couldn't exec " + name + " (" + unreadable + ")\n");
        return;
    }
    // The depth is checked after the file checks, so a missing file reports that it could not be
    // run even at the limit.
    if (m_execDepth >= MAX_EXEC_DEPTH)
    {
        m_console.Print("exec " + name + ": nested too deep\n");
        return;
    }
    // A nested exec reaches this handler again through Execute, ExecuteLine and Dispatch, so the
    // count rises by one per level. The console's per-line command limit applies on top of this.
    ++m_execDepth;
    std::string line;
    while (std::getline(file, line))
    {
        // Everything from the first "//" on is dropped before the line runs. Execute then splits
        // what is left on ';' and line ends.
        size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.erase(comment);
        // Config files run as the server console.
        m_console.Execute(line, -1);
    }
    --m_execDepth;
}

void EngineCommands::TvRecord(const CCommand& args)
{
    // An index of 0 means no SourceTV client is present.
    if (!m_parts.clients.SourceTvIndex())
    {
        m_console.Print("SourceTV not active.\n");
        return;
    }
    if (args.ArgC() < 2)
    {
        m_console.Print("Usage: tv_record <filename>\n");
        return;
    }
    // Only one demo records at a time; an empty demo name means nothing is recording.
    if (!m_parts.clients.SourceTvDemo().empty())
    {
        m_console.Print("SourceTV already recording to " + m_parts.clients.SourceTvDemo() + ".\n");
        return;
    }
    // ".dem" is always appended, so "tv_record match1" writes match1.dem even if the argument
    // already ends in .dem.
    const std::string file = std::string(args.Arg(1)) + ".dem";
    m_parts.records.RecordAction("tv_record", args.Arg(1));
    m_parts.clients.StartSourceTvDemo(file);
    m_console.Print("Recording SourceTV demo to " + file + "...\n");
}

void EngineCommands::TvStopRecord(const CCommand&)
{
    m_parts.records.RecordAction("tv_stoprecord", "");
    m_parts.clients.StopSourceTvDemo();
}

// Pause, setpause and unpause all use this. It refuses when sv_pausable is missing or false, and
// returns whether the state was set, so callers record only changes that were applied.
bool EngineCommands::SetPaused(bool paused)
{
    ConVar* pausable = m_console.FindVar("sv_pausable");
    if (!pausable || !pausable->GetBool())
    {
        m_console.Print("Pause not allowed on this server.\n");
        return false;
    }
    m_parts.clock.SetPaused(paused);
    m_console.Print(paused ? "Server paused.\n" : "Server unpaused.\n");
    return true;
}

void EngineCommands::Pause(const CCommand&)
{
    // The new state is the opposite of the clock's current one. A refused toggle leaves the clock
    // as it was and records nothing.
    const bool paused = !m_parts.clock.IsPaused();
    if (SetPaused(paused))
        m_parts.records.RecordAction("pause", paused ? "paused" : "unpaused");
}

void EngineCommands::SetPause(const CCommand&)
{
    // This sets and records a pause even when the server is already paused.
    if (SetPaused(true))
        m_parts.records.RecordAction("setpause", "paused");
}

void EngineCommands::Unpause(const CCommand&)
{
    if (SetPaused(false))
        m_parts.records.RecordAction("unpause", "unpaused");
}

void EngineCommands::Log(const CCommand& args)
{
    // The mode is compared with SameText. An empty or unknown mode prints the usage line and
    // whether logging is on.
    std::string mode = args.ArgC() > 1 ? args.Arg(1) : "";
    if (SameText(mode, "on"))
    {
        m_parts.log.Start();
        return;
    }
    if (SameText(mode, "off"))
    {
        // The message is printed only when logging was on, but Stop is called either way.
        if (m_parts.log.IsOn())
            m_console.Print("Server logging disabled.\n");
        m_parts.log.Stop();
        return;
    }
    m_console.Print(std::string("Usage:  log < on | off >\n") +
                    (m_parts.log.IsOn() ? "currently logging\n" : "not currently logging\n"));
}

void EngineCommands::LogAddressAdd(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.Print("Usage:  logaddress_add ip:port\n");
        return;
    }
    m_parts.log.AddAddress(LogAddressArgument(args));
}

void EngineCommands::LogAddressDel(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.Print("Usage:  logaddress_del ip:port\n");
        return;
    }
    m_parts.log.RemoveAddress(LogAddressArgument(args));
}

void EngineCommands::LogAddressDelAll(const CCommand&)
{
    m_parts.log.RemoveAllAddresses();
}

void EngineCommands::LogAddressList(const CCommand&)
{
    m_parts.log.ListAddresses();
}

void EngineCommands::Alias(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.PrintAliases();
        return;
    }
    // The alias value is the text after the name: "alias go \"say hi; say bye\"" stores say hi;
    // say bye, which Execute splits on ';' when go runs. "alias x" with no value stores an empty
    // alias. Because aliases are looked up before commands, it then hides any command named x.
    m_console.SetAlias(args.Arg(1), TailAfterFirst(args));
    m_parts.records.RecordAction("alias", args.ArgS());
}

void EngineCommands::SvPure(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.Print("sv_pure value is " + std::to_string(m_parts.records.PureLevel()) + "\n");
        return;
    }
    // atoi gives 0 for text with no leading digits, so "sv_pure abc" sets level 0.
    int level = std::atoi(args.Arg(1));
    if (level < 0 || level > 2)
    {
        m_console.Print("sv_pure: value must be 0, 1 or 2\n");
        return;
    }
    m_parts.records.SetPureLevel(level);
    m_parts.records.RecordAction("sv_pure", std::to_string(level));
    m_console.Print("sv_pure set to " + std::to_string(level) + ".\n");
}

void EngineCommands::EntCreate(const CCommand& args)
{
    // The action is recorded even when no class is given. Adding 1 turns the 0-based client slot
    // into an edict index, so the console's -1 becomes 0.
    m_parts.records.RecordAction("ent_create", args.ArgS());
    if (args.ArgC() < 2)
        return;
    m_parts.game.EntCreate(m_console.CommandClient() + 1, args.Arg(1));
}

void EngineCommands::EntFire(const CCommand& args)
{
    // Nothing is fired; the arguments are only recorded.
    m_parts.records.RecordAction("ent_fire", args.ArgS());
}

void EngineCommands::Say(const CCommand& args)
{
    m_parts.game.Say(args);
}

void EngineCommands::Quit(const CCommand&)
{
    // This only sets the flag. The process ends after the frame, once the caller checks
    // QuitRequested.
    m_console.RequestQuit();
    m_console.Print("Server shutting down.\n");
}

void EngineCommands::Echo(const CCommand& args)
{
    // ArgS is printed as the tokenizer left it, so quotes in the arguments appear in the output.
    m_console.Print(std::string(args.ArgS()) + "\n");
}

void EngineCommands::PluginLoad(const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        m_console.Print("plugin_load <filename>\n");
        return;
    }
    // The module path is built from the game directory and the first argument.
    m_parts.plugins.Load(PluginModulePath(m_parts.gameDir, args.Arg(1)));
}

// Unload, pause and unpause share this handler. atoi turns a non-number into index 0, and the
// operation's bool result is ignored.
void EngineCommands::PluginByIndex(const CCommand& args, const char* name, bool (PluginHost::*operation)(int))
{
    if (args.ArgC() < 2)
    {
        m_console.Print(std::string(name) + " <index>\n");
        return;
    }
    (m_parts.plugins.*operation)(std::atoi(args.Arg(1)));
}

void EngineCommands::PluginUnload(const CCommand& args)
{
    PluginByIndex(args, "plugin_unload", &PluginHost::Unload);
}

void EngineCommands::PluginPause(const CCommand& args)
{
    PluginByIndex(args, "plugin_pause", &PluginHost::Pause);
}

void EngineCommands::PluginUnpause(const CCommand& args)
{
    PluginByIndex(args, "plugin_unpause", &PluginHost::UnPause);
}

void EngineCommands::PluginPrint(const CCommand&)
{
    m_parts.plugins.PrintList();
}

} // namespace sim
