// What an admin reads at the console: a variable typed alone, status, version, cvarlist, find and help,
// and the terminal echo that no player-controlled byte can take over.
#include "sim_test_util.h"

#include "engine/admin_commands.h"

#include <gtest/gtest.h>

using namespace sim;

namespace
{
// What one console line printed.
std::string Printed(TestServer& s, const std::string& line)
{
    size_t mark = s.ConsoleOutput().size();
    s.Command(line);
    return s.ConsoleSince(mark);
}
} // namespace

TEST(AdminCommands, AVariableTypedAlonePrintsValueDefaultBoundsFlagsAndHelp)
{
    ServerProfile profile;
    profile.echoConsole = true; // as tesmar-sim runs it: the admin reads the terminal
    TestServer s(profile);
    s.Command("sv_tags tesmar,ts_warmode");
    testing::internal::CaptureStdout();
    std::string printed = Printed(s, "sv_tags");
    std::string terminal = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "\"sv_tags\" = \"tesmar,ts_warmode\" ( def. \"\" )\n notify\n - Server tags. Used to "
                       "provide extra information to clients when they're browsing for servers. Separate "
                       "tags with a comma.\n");
    EXPECT_EQ(terminal, printed) << "the admin at the terminal sees it too";

    struct Case
    {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"mp_freezetime",
         "\"mp_freezetime\" = \"6\" ( def. \"6\" ) min. 0.000000 max. 60.000000\n game notify\n"},
        {"sv_maxcmdrate", "\"sv_maxcmdrate\" = \"40\" ( def. \"40\" )\n replicated\n"},
        // A secret shows only that it is set.
        {"rcon_password hunter2; rcon_password",
         "\"rcon_password\" = \"<set>\" ( def. \"\" )\n protected log\n"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Printed(s, k.line), k.expected) << k.line;
}

TEST(AdminCommands, StatusHasTheHeaderAndEachPlayersTimePingAndLoss)
{
    ServerProfile profile;
    profile.maxPlayers = 10;
    TestServer s(profile);
    s.Command("hostname \"League Match\"");
    ClientOptions alice;
    alice.name = "alice";
    alice.steamId = "STEAM_0:1:1234";
    alice.ping = 42;
    alice.loss = 3;
    alice.address = "127.0.0.7:27005";
    s.Connect(alice);
    s.AddBot("Bot Carl", 3);
    s.AdvanceSeconds(65.0);
    std::string status = Printed(s, "status");
    const char* const expected[] = {
        "hostname: League Match\n",
        "version : 1.0.0.34/7 3224 secure\n",
        "udp/ip  :  127.0.0.1:",
        "map     :  de_dust2\n",
        "players :  2 (10 max)\n\n# userid name uniqueid connected ping loss state adr\n",
        "\"alice\" STEAM_0:1:1234 01:05 42 3 active 127.0.0.7:27005\n",
        "\"Bot Carl\" BOT active\n",
    };
    size_t at = 0;
    for (const char* line : expected)
    {
        size_t found = status.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << status;
        at = found;
    }
    EXPECT_EQ(status.find("sourcetv:"), std::string::npos);
}

TEST(AdminCommands, VersionCvarlistFindAndHelp)
{
    TestServer s;
    EXPECT_NE(Printed(s, "version").find("Exe version 1.0.0.34 (cstrike)\n"), std::string::npos);

    std::string list = Printed(s, "cvarlist sv_rcon_");
    EXPECT_NE(list.find("sv_rcon_maxfailures"), std::string::npos);
    EXPECT_NE(list.find("sv_rcon_minfailuretime"), std::string::npos);
    EXPECT_EQ(list.find("sv_tags"), std::string::npos) << "only the prefix";
    EXPECT_NE(list.find("\n3 total convars/concommands starting with \"sv_rcon_\"\n"), std::string::npos)
        << list;
    EXPECT_NE(Printed(s, "cvarlist").find(" : cmd "), std::string::npos) << "commands are listed too";
    std::string secret = (s.Command("rcon_password hunter2"), Printed(s, "cvarlist rcon_pass"));
    EXPECT_NE(secret.find("rcon_password                            : <set>    : protected log"),
              std::string::npos)
        << secret;
    EXPECT_EQ(secret.find("hunter2"), std::string::npos) << "a secret's value is not listed";

    // find looks in names and help texts, without regard to case.
    std::string found = Printed(s, "find BROWSING");
    EXPECT_EQ(found.find("\"sv_tags\" = "), 0u) << found;
    EXPECT_EQ(Printed(s, "find"), "Usage:  find <string>\n");

    EXPECT_EQ(Printed(s, "help changelevel"), "\"changelevel\"\n - Change server to the specified map\n");
    EXPECT_EQ(Printed(s, "help no_such_thing"), "help:  no cvar or command named no_such_thing\n");
}

TEST(AdminCommands, ControlBytesFromPlayersReachTheTerminalEscaped)
{
    EXPECT_EQ(EscapeForTerminal("a\x1b[31mred\r\x07\x7f\tok\n"), "a\\x1b[31mred\\x0d\\x07\\x7f\tok\n");
    ServerProfile profile;
    profile.echoConsole = true;
    TestServer s(profile);
    ClientOptions evil;
    evil.name = "\x1b]0;owned\x07\x1b[2J";
    s.Connect(evil);
    testing::internal::CaptureStdout();
    std::string status = Printed(s, "status");
    std::string terminal = testing::internal::GetCapturedStdout();
    EXPECT_NE(status.find("\x1b[2J"), std::string::npos) << "rcon answers keep the bytes";
    EXPECT_EQ(terminal.find('\x1b'), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\"\\x1b]0;owned\\x07\\x1b[2J\""), std::string::npos) << terminal;
}
