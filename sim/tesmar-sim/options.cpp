// Command-line options of tesmar-sim. Outside scripts call it with these names, so they stay as they are.
#include "options.h"

#include "engine/file_system.h"

#include <cmath>
#include <cstdlib>

namespace simcli
{

namespace
{
// Longest --run-for: four months of game time.
const double MAX_RUN_FOR_SECONDS = 1e7;

// Succeeds only when strtod consumes the whole text and the result is finite, so "", "1.5s", "nan"
// and "inf" all fail. out is written even when the text fails, so callers must test the result
// before using it.
bool ParseDouble(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(out);
}

// A base-10 integer within [min, max]. The long is range-checked before the cast, so a value
// beyond int never reaches out. On any failure out is left as it was, so the field keeps its
// default.
bool ParseInt(const std::string& text, int min, int max, int& out)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end != '\0' || value < min || value > max)
        return false;
    out = static_cast<int>(value);
    return true;
}

// A console line rebuilt from the shell's words: a word with blanks gets its quotes back.
std::string Quote(const std::string& word)
{
    // Example: "match.cfg" comes back as it is, while "hello world", "a;b" and the empty word come
    // back in double quotes, so the console reads each of them as one argument.
    if (!word.empty() && word.find_first_of(" \t;") == std::string::npos)
        return word;
    return "\"" + word + "\"";
}

// Options that are switches; every other option takes a value.
const char* const SWITCHES[] = {"--insecure",    "--lan",          "--sourcetv",
                                "--no-tv-delay", "--client-build", "--transcripts",
                                "--events",      "--help",         "-h"};

// This decides two things: whether ParseOptions must take a value for the option, and whether
// Apply may accept an empty one.
bool IsSwitch(const std::string& name)
{
    for (const char* candidate : SWITCHES)
        if (name == candidate)
            return true;
    return false;
}

// UNKNOWN is a name that matches nothing, and BAD_VALUE is a known option with an unusable value.
// ParseOptions reports the two with different messages.
enum class Applied
{
    OK,
    BAD_VALUE,
    UNKNOWN,
};

// Sets the field that an option names, either in o or in its server profile; switches ignore
// value. Each value is range-checked here, so a bad setting stops the start before any server is
// built.
Applied Apply(const std::string& name, const std::string& value, Options& o)
{
    sim::ServerProfile& p = o.profile;
    double number = 0.0;
    bool ok = true;
    if (name == "--insecure")
        p.insecure = true;
    else if (name == "--lan")
        p.lan = true;
    else if (name == "--sourcetv")
        p.sourceTv = true;
    else if (name == "--no-tv-delay")
        p.noTvDelay = true;
    else if (name == "--client-build")
        p.clientBuild = true;
    else if (name == "--transcripts")
        o.transcripts = true;
    else if (name == "--events")
        o.events = true;
    else if (name == "--help" || name == "-h")
        o.help = true;
    else if (name == "--plugin")
        o.plugin = value;
    else if (name == "--scenario")
        o.scenario = value;
    else if (name == "--game-dir")
        p.gameDir = value;
    else if (name == "--map")
        p.map = value;
    else if (name == "--game-description")
        p.gameDescription = value;
    else if (name == "--maxplayers")
        ok = ParseInt(value, 1, 64, p.maxPlayers);
    else if (name == "--port")
        ok = ParseInt(value, 0, 65535, p.udpPort); // the remote console follows on TCP
    else if (name == "--rcon-password")
        o.rconPassword = value;
    else if (name == "--fs-fault")
    {
        // Checked here so that a mistake stops the start, like every other bad value.
        sim::FileSystem probe;
        // The spec is tried on a throwaway file system and only its text is kept. Run later adds
        // that text to the server's own file system, ignoring the result there.
        std::string ignored;
        ok = probe.AddFaultSpec(value, ignored);
        o.fsFaults.push_back(value);
    }
    else if (name == "--seed")
        ok = ParseInt(value, 0, 2147483647, p.randomSeed);
    else if (name == "--tick-interval")
    {
        // A tick must last more than zero and at most one second.
        ok = ParseDouble(value, number) && number > 0.0 && number <= 1.0;
        p.tickInterval = static_cast<float>(number);
    }
    else if (name == "--run-for")
    {
        // Bounded, so the number of frames it takes fits the frame counter.
        ok = ParseDouble(value, number) && number >= 0.0 && number <= MAX_RUN_FOR_SECONDS;
        o.runFor = number;
    }
    else
        return Applied::UNKNOWN;
    // A text value may not be empty either ("--map ''" is a mistake, not a choice).
    if (!IsSwitch(name) && value.empty())
        ok = false;
    return ok ? Applied::OK : Applied::BAD_VALUE;
}
} // namespace

Options DefaultOptions()
{
    // Only the port and the console echo are changed from ServerProfile's own defaults. runFor
    // stays negative, so real-time mode with the console is what a bare run gets.
    Options o;
    o.profile.udpPort = 27015;
    o.profile.echoConsole = true;
    return o;
}

// Options are read until the first argument that starts with '+'. From there on every word belongs
// to a start command. On failure out keeps whatever the options before the bad one set.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error)
{
    size_t i = 0;
    for (; i < args.size() && (args[i].empty() || args[i][0] != '+'); ++i)
    {
        const std::string written = args[i];
        std::string name = written, value;
        size_t eq = name.find('=');
        // Only double-dash names split at '='. Example: "--map=de_nuke" gives the name "--map" and
        // the value "de_nuke", while "-h=1" is not split and is looked up whole.
        bool inlineValue = name.compare(0, 2, "--") == 0 && eq != std::string::npos;
        if (inlineValue)
        {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        bool takesValue = !IsSwitch(name);
        if (!takesValue && inlineValue)
        {
            error = name + " takes no value";
            return false;
        }
        if (takesValue && !inlineValue)
        {
            if (i + 1 >= args.size())
            {
                error = name + " needs a value";
                return false;
            }
            // The next argument is taken as the value whatever it looks like, so "--map +exec"
            // sets the map to "+exec".
            value = args[++i];
        }
        Applied applied = Apply(name, value, out);
        if (applied == Applied::UNKNOWN)
        {
            // The message quotes the argument as it was written, "=value" included.
            error = "unknown option \"" + written + "\"";
            return false;
        }
        if (applied == Applied::BAD_VALUE)
        {
            error = "bad value for " + name + ": \"" + value + "\"";
            return false;
        }
    }
    // The rest is "+command args" groups, run at the console at start like a server's command line.
    for (; i < args.size(); ++i)
    {
        // Example: the words "+exec" "match.cfg" "+say" "hello world" give the commands "exec
        // match.cfg" and "say \"hello world\"". back() always has an element, because this loop
        // starts at the argument that stopped the first one, which begins with '+'.
        if (!args[i].empty() && args[i][0] == '+')
        {
            if (args[i].size() == 1)
            {
                error = "\"+\" needs a command name";
                return false;
            }
            out.startCommands.push_back(args[i].substr(1));
        }
        else
            out.startCommands.back() += " " + Quote(args[i]);
    }
    return true;
}

const char* Usage()
{
    return "usage: tesmar-sim [options] [+command args ...]\n"
           "  --plugin PATH            plugin library, for development (default: what the game directory's\n"
           "                           addons/*.vdf name, or else tesmar_i486.so next to tesmar-sim)\n"
           "  --game-dir DIR           game directory (default: a fresh temporary one, removed at exit)\n"
           "  --map NAME               first map (default de_dust2)\n"
           "  --maxplayers N           player slots, 1-64 (default 24)\n"
           "  --tick-interval SECONDS  seconds per tick (default 0.015)\n"
           "  --game-description TEXT  what the game calls itself (default \"Counter-Strike: Source\")\n"
           "  --port N                 UDP and TCP (remote console) port on 127.0.0.1 (default 27015;\n"
           "                           0 picks free ones)\n"
           "  --rcon-password TEXT     the remote console's password (default: none, rcon refused);\n"
           "                           the same as +rcon_password TEXT\n"
           "  --insecure --lan --sourcetv --no-tv-delay --client-build\n"
           "                           server profile switches\n"
           "  --seed N                 the engine's random seed (default 0)\n"
           "  --fs-fault SPEC          make the file system fail (repeatable): open:, write:, flush:,\n"
           "                           close:, rename: or remove: and a pattern of absolute paths\n"
           "                           ('*' crosses '/'), or disk-full:BYTES\n"
           "  --scenario FILE          timed directives to play (see the README)\n"
           "  --run-for SECONDS        run that much game time at full speed, unload and exit;\n"
           "                           without it: real time, console on standard input until quit\n"
           "  --transcripts            print what players are shown: [<name>] <kind>: <text>\n"
           "  --events                 print the game events fired: [event] <name> key=value ...\n"
           "  +command args            server console commands run at start (+exec match.cfg)\n";
}

} // namespace simcli
