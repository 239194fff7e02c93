/*
 * Registers the admin's read-only console commands and formats what they print. Each handler is a
 * lambda holding a copy of AdminCommandParts, which is itself a set of references, so the console,
 * client table, level manager, clock and network channel must outlive the registered commands.
 * cvarlist and find walk the registry sorted by name, and every printed value passes through
 * ShownValue so protected variables show only whether they are set. The description helpers are
 * shared with the console's own printing of a variable typed alone.
 */
#include "admin_commands.h"

#include "client_table.h"
#include "console.h"
#include "game_clock.h"
#include "level_manager.h"
#include "net.h"

#include "tier0/platform.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <vector>

namespace sim
{

// Defined here once; the header declares it extern, so every user shares this one array.
const char GAME_VERSION[] = "1.0.0.34";

namespace
{
// What "version" and "status" report besides the game version.
const int NETWORK_PROTOCOL = 7;
const int BUILD_NUMBER = 3224;
const char GAME_FOLDER[] = "cstrike";

// Flag bits and the names the console shows for them, in the order it shows them.
const struct
{
    // FlagNames walks this table in order, so flags 0 with FCVAR_NOTIFY and FCVAR_GAMEDLL set
    // print as " game notify", whatever order the bits have.
    int flag;
    const char* name;
} FLAG_NAMES[] = {
    {FCVAR_GAMEDLL, "game"},        {FCVAR_ARCHIVE, "archive"},
    {FCVAR_NOTIFY, "notify"},       {FCVAR_REPLICATED, "replicated"},
    {FCVAR_CHEAT, "cheat"},         {FCVAR_PROTECTED, "protected"},
    {FCVAR_SPONLY, "sp"},           {FCVAR_USERINFO, "user"},
    {FCVAR_PRINTABLEONLY, "print"}, {FCVAR_UNLOGGED, "log"},
};

// cvarlist's columns.
const int CVARLIST_NAME_WIDTH = 40;
// Padded never truncates, so a name longer than its width pushes the later columns of that row to
// the right.
const int CVARLIST_VALUE_WIDTH = 8;
const int CVARLIST_FLAGS_WIDTH = 16;

// "%f" gives six decimals, so a bound of 0.5 prints as "0.500000".
std::string Number(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
}

// Pads on the right with spaces: "abc" at width 5 becomes "abc  "; text at or past the width is
// returned as is.
std::string Padded(const std::string& text, size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "mm:ss", or "h:mm:ss" past an hour, as status shows connected time.
std::string Duration(double seconds)
{
    // Negative times clamp to zero and fractions truncate. For example, 3725 seconds is past an
    // hour and gives "1:02:05", 65 seconds gives "01:05", and -3 gives "00:00".
    long total = seconds > 0.0 ? static_cast<long>(seconds) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", total / 3600, (total / 60) % 60, total % 60);
    else
        std::snprintf(text, sizeof(text), "%02ld:%02ld", total / 60, total % 60);
    return text;
}

// Drops at most one leading space, which is the one FlagNames puts before its first name.
std::string Trimmed(const std::string& text)
{
    return text.empty() || text[0] != ' ' ? text : text.substr(1);
}

// An empty prefix matches every name, which is how cvarlist without an argument lists everything.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool ContainsNoCase(const std::string& text, const std::string& needle)
{
    // Both strings are lowered on copies, so the match ignores case in each; an empty needle
    // matches everything.
    auto lower = [](std::string s)
    {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    return lower(text).find(lower(needle)) != std::string::npos;
}

// Every registered variable and command, by name.
std::vector<const ConCommandBase*> SortedCommands(const Console& console)
{
    // The registry list is newest first, so sorting gives the listing its name order. Two objects
    // of the same name both appear, in no guaranteed order between them.
    std::vector<const ConCommandBase*> all;
    for (const ConCommandBase* base = console.RegistryConst().GetCommands(); base; base = base->GetNext())
        all.push_back(base);
    std::sort(all.begin(), all.end(),
              [](const ConCommandBase* a, const ConCommandBase* b)
              { return strcasecmp(a->GetName(), b->GetName()) < 0; });
    return all;
}

// A variable's value as others may see it: a secret shows only whether it is set.
std::string ShownValue(const ConVar& var)
{
    // A protected variable shows "<set>" when its string is non-empty and "" when it is empty,
    // never the value itself.
    if (var.IsFlagSet(FCVAR_PROTECTED))
        return *var.GetString() ? "<set>" : "";
    return var.GetString();
}

void Status(const AdminCommandParts& p)
{
    // Slots are 1-based, from 1 through MaxClients; a slot without a record or with a disconnected
    // one is not counted.
    int players = 0;
    for (int i = 1; i <= p.clients.MaxClients(); ++i)
        players += p.clients.Get(i) && p.clients.Get(i)->connected ? 1 : 0;
    int port = p.net.Port();
    std::string out = "hostname: " + p.console.VarString("hostname") + "\n";
    // Reads, for example, "version : <game version>/7 3224 secure", with " insecure" when the
    // profile says so.
    out += "version : " + std::string(GAME_VERSION) + "/" + std::to_string(NETWORK_PROTOCOL) + " " +
           std::to_string(BUILD_NUMBER) + (p.profile.insecure ? " insecure" : " secure") + "\n";
    out += "udp/ip  :  127.0.0.1:" + std::to_string(port) + "\n";
    out += "map     :  " + p.levels.MapName() + "\n";
    // A SourceTV index of 0 means no SourceTV client, and then the line is left out.
    if (p.clients.SourceTvIndex())
        out += "sourcetv:  port " + std::to_string(port + SOURCETV_PORT_OFFSET) + ", delay " +
               p.console.VarString("tv_delay") + "s\n";
    out +=
        "players :  " + std::to_string(players) + " (" + std::to_string(p.profile.maxPlayers) + " max)\n\n";
    out += "# userid name uniqueid connected ping loss state adr\n";
    // The header lines stay in out and go out with the first row's print.
    for (int i = 1; i <= p.clients.MaxClients(); ++i)
    {
        const ClientRecord* client = p.clients.Get(i);
        if (!client || !client->connected)
            continue;
        std::string state = client->active ? "active" : "spawning";
        out += "# " + std::to_string(client->userId) + " \"" + client->name + "\" " + client->networkId;
        // Bots and SourceTV have no connection to measure.
        if (client->fake)
            out += " " + state + "\n";
        else
            out += " " + Duration(p.clock.GameTime() - client->connectedAt) + " " +
                   std::to_string(client->ping) + " " + std::to_string(client->loss) + " " + state + " " +
                   client->address + "\n";
        // One print per row keeps a long list in pieces the console output can take.
        p.console.Print(out);
        out.clear();
    }
    // Prints the header alone when no client is connected; otherwise out is empty here.
    p.console.Print(out);
}

void Version(const AdminCommandParts& p)
{
    // __TIME__ and __DATE__ are the compile time of this file, not the time the server started.
    p.console.Print("Protocol version " + std::to_string(NETWORK_PROTOCOL) + "\nExe version " + GAME_VERSION +
                    " (" + GAME_FOLDER + ")\nExe build: " + __TIME__ + " " + __DATE__ + " (" +
                    std::to_string(BUILD_NUMBER) + ") (" + std::to_string(GAME_APP_ID) + ")\n");
}

void CvarList(const AdminCommandParts& p, const CCommand& args)
{
    // The prefix is optional; without it, every entry is listed.
    std::string prefix = args.ArgC() > 1 ? args.Arg(1) : "";
    std::string out = "cvar list\n--------------\n";
    int count = 0;
    for (const ConCommandBase* base : SortedCommands(p.console))
    {
        if (!StartsWithNoCase(base->GetName(), prefix))
            continue;
        // Commands show "cmd" in the value column; variables show their value as ShownValue gives
        // it.
        std::string value = base->IsCommand() ? "cmd" : ShownValue(*static_cast<const ConVar*>(base));
        out += Padded(base->GetName(), CVARLIST_NAME_WIDTH) + " : " + Padded(value, CVARLIST_VALUE_WIDTH) +
               " : " + Padded(Trimmed(FlagNames(base->GetFlags())), CVARLIST_FLAGS_WIDTH) + " : " +
               (base->GetHelpText() ? base->GetHelpText() : "") + "\n";
        ++count;
    }
    // The total counts only the entries that matched the prefix.
    out += "--------------\n" + std::to_string(count) + " total convars/concommands";
    if (!prefix.empty())
        out += " starting with \"" + prefix + "\"";
    p.console.Print(out + "\n");
}

void Find(const AdminCommandParts& p, const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        p.console.Print("Usage:  find <string>\n");
        return;
    }
    std::string needle = args.Arg(1);
    std::string out;
    for (const ConCommandBase* base : SortedCommands(p.console))
    {
        const char* help = base->GetHelpText();
        // A match in either the name or the help text prints the entry's full description; an
        // entry without help text is matched on its name only.
        if (ContainsNoCase(base->GetName(), needle) || (help && ContainsNoCase(help, needle)))
            out += DescribeCommandBase(*base);
    }
    p.console.Print(out);
}

void Help(const AdminCommandParts& p, const CCommand& args)
{
    if (args.ArgC() < 2)
    {
        p.console.Print("Usage:  help <cvarname>\n");
        return;
    }
    // Looks up the single object the registry finds for the name, so a shadowed older object of
    // that name is never described.
    const ConCommandBase* base = p.console.RegistryConst().FindCommandBase(args.Arg(1));
    if (!base)
    {
        p.console.Print("help:  no cvar or command named " + std::string(args.Arg(1)) + "\n");
        return;
    }
    p.console.Print(DescribeCommandBase(*base));
}
} // namespace

// Each name is preceded by a space, so any non-empty result starts with one; no matching bits
// gives "".
std::string FlagNames(int flags)
{
    std::string out;
    for (const auto& entry : FLAG_NAMES)
        if (flags & entry.flag)
            out += std::string(" ") + entry.name;
    return out;
}

std::string DescribeVariable(const ConVar& var)
{
    // Built from ShownValue, so a protected variable's value is masked here as well.
    std::string out = "\"" + std::string(var.GetName()) + "\" = \"" + ShownValue(var) + "\"";
    // Variables flagged FCVAR_NEVER_AS_STRING show no default.
    if (!var.IsFlagSet(FCVAR_NEVER_AS_STRING))
        out += std::string(" ( def. \"") + var.GetDefault() + "\" )";
    float bound = 0.0f;
    // GetMin and GetMax report whether that bound exists and write it into the shared variable; a
    // missing bound adds nothing.
    if (var.GetMin(bound))
        out += " min. " + Number(bound);
    if (var.GetMax(bound))
        out += " max. " + Number(bound);
    out += "\n";
    std::string flags = FlagNames(var.GetFlags());
    if (!flags.empty())
        out += flags + "\n";
    const char* help = var.GetHelpText();
    if (help && *help)
        out += std::string(" - ") + help + "\n";
    return out;
}

// Variables get the full DescribeVariable text; commands get only the name, the flags and the
// help.
std::string DescribeCommandBase(const ConCommandBase& base)
{
    if (!base.IsCommand())
        return DescribeVariable(static_cast<const ConVar&>(base));
    std::string out = "\"" + std::string(base.GetName()) + "\"\n";
    std::string flags = FlagNames(base.GetFlags());
    if (!flags.empty())
        out += flags + "\n";
    const char* help = base.GetHelpText();
    if (help && *help)
        out += std::string(" - ") + help + "\n";
    return out;
}

void RegisterAdminCommands(const AdminCommandParts& parts)
{
    // Each lambda captures this copy by value. The copy holds only references, so no part is
    // copied, and the referenced objects must live as long as the commands.
    const AdminCommandParts p = parts;
    Console& console = parts.console;
    console.AddCommand("status", "Display map and connection status.", 0,
                       [p](const CCommand&) { Status(p); });
    console.AddCommand("version", "Print version info string.", 0, [p](const CCommand&) { Version(p); });
    console.AddCommand("cvarlist", "Show the list of convars/concommands.", 0,
                       [p](const CCommand& args) { CvarList(p, args); });
    console.AddCommand("find", "Find concommands with the specified string in their name/help text.", 0,
                       [p](const CCommand& args) { Find(p, args); });
    console.AddCommand("help", "Find help about a convar/concommand.", 0,
                       [p](const CCommand& args) { Help(p, args); });
}

} // namespace sim
