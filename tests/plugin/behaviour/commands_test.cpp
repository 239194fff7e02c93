// Client commands, the reports they print, and the greeting or removal of joining players.
#include "plugin_test_util.h"

using namespace plugintest;

namespace
{
// The separator line the plugin prints around the protection banner in a joining player's console;
// the greeting test expects it right after a newline.
const char* const RULE = "==============================================================\n";

using CommandsTest = PluginTest;

TEST_F(CommandsTest, StatusReportInAnyLetterCase)
{
    const int alice = S().Connect("Alice", "STEAM_0:0:11", 2);
    // The command is typed in upper case; the plugin must still answer it, so the game never
    // prints "Unknown command" (checked at the end).
    const std::string report = PlayerAnswer(S(), alice, "TS_STATUS");
    const char* const expected[] = {
        "\nTesmar WarMode: ENABLED\n",
        "\nTesmar Status (1): Ok\n",
        "\nImportant Server Cvars:\n sv_cheats: 0\n sv_pure: 2\n sv_consistency: 1\n tv_delay: 10\n",
        "\nServer Net Settings:\n sv_minrate ",
        "\nTesmar Settings:\n ts_readyup_max: 10 / ts_startmoney: 800 / ts_allowcashcalling: 1 / "
        "ts_bunnyfix: 1 / "
        "ts_crouchfix: 1 / ts_antispeedhack: 1 / ts_deadvoice 1 / ts_matchconfig: NONE \n",
        " ts_authhost: NONE\n",
    };
    // Each part is searched for from where the previous one was found, so the parts must appear in
    // this order; a part that occurs only earlier in the report counts as missing.
    size_t at = 0;
    for (const char* part : expected)
    {
        const size_t found = report.find(part, at);
        EXPECT_NE(std::string::npos, found) << "missing, or out of order: " << part << "\nin:\n" << report;
        // On a miss the position stays where it was, so each later part is still checked and
        // reported on its own.
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(std::string::npos, report.find("Unknown command"));
}

TEST_F(CommandsTest, SwallowedAndPassedCommands)
{
    const int unassigned = S().Connect("Nobody", "STEAM_0:0:12", 0);
    const int spectator = S().Connect("Watcher", "STEAM_0:0:13", 1);
    // Team 0 is unassigned and team 1 a spectator: the unassigned player's spec_next is swallowed
    // with no answer, while the spectator's passes to the game, which answers "Unknown command".
    EXPECT_EQ("", PlayerAnswer(S(), unassigned, "spec_next"));
    EXPECT_EQ("Unknown command: spec_next\n", PlayerAnswer(S(), spectator, "spec_next"));
    EXPECT_EQ("[Tesmar] Tesmared Command\n", PlayerAnswer(S(), spectator, "ignorerad"));
    // Without an argument "vban" is not a voice command: it reaches the game.
    const size_t actions = S().Actions().size();
    S().ClientCommand(spectator, "vban");
    // Exactly one new action, and it is "vban": the bare command reached the game once and was not
    // swallowed.
    ASSERT_EQ(actions + 1, S().Actions().size());
    EXPECT_EQ("vban", S().Actions().back().command);
    EXPECT_EQ("Unknown command: something_else\n", PlayerAnswer(S(), spectator, "something_else"));

    const std::string help = PlayerAnswer(S(), spectator, "ts_help");
    // Each name must stand between spaces in the help, so a name that is only part of a longer
    // word does not count.
    for (const char* command :
         {"ts_status", "ts_netinfo", "ts_players", "ts_warnings", "ts_readylist", "ts_teamcash", "ts_help"})
        EXPECT_NE(std::string::npos, help.find(std::string(" ") + command + " ")) << command << " in\n"
                                                                                  << help;
}

// Each case builds its own server, because being a LAN server or insecure is fixed in the profile
// when the server is made.
TEST(CommandsWarnings, GradesFollowTheServer)
{
    const struct
    {
        const char* what;
        bool lan;
        bool insecure;
        const char* setup;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    } cases[] = {
        // The first level start raised sv_pure to 2.
        {"defaults",
         false,
         false,
         "",
         {"[Tesmar] No issues identified\n"},
         {"Critical", "-sv_pure", "Notices"}},
        // sv_consistency is locked: the 0 does not last.
        {"cheats, consistency refused",
         false,
         false,
         "sv_cheats 1; sv_consistency 0",
         {"Critical Warnings:\n", "-sv_cheats is active\n"},
         {"-sv_consistency is disabled\n"}},
        {"insecure internet server", false, true, "", {"-VAC has been disabled\n"}, {}},
        {"insecure LAN server", true, true, "", {}, {"-VAC has been disabled"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim::ServerProfile profile;
        profile.lan = c.lan;
        profile.insecure = c.insecure;
        sim::TestServer server(profile);
        ASSERT_TRUE(server.LoadPlugin());
        // One tick lets the first level start run before anyone joins, which is what raises
        // sv_pure to 2 in the defaults case.
        server.AdvanceTicks(1);
        const int alice = server.Connect("Alice", "STEAM_0:0:11", 2);
        // The setup runs after the join, so the report reflects the server when ts_warnings is
        // typed, not when the player arrived.
        if (*c.setup)
            server.Command(c.setup);
        const std::string text = PlayerAnswer(server, alice, "ts_warnings");
        for (const char* line : c.present)
            EXPECT_NE(std::string::npos, text.find(line)) << line << " in\n" << text;
        for (const char* line : c.absent)
            EXPECT_EQ(std::string::npos, text.find(line)) << line << " in\n" << text;
    }
}

TEST(CommandsNetInfo, ClientSettingsAreShownWithTheServerLimits)
{
    const struct
    {
        const char* what;
        const char* serverVars;
        const char* cvar;
        const char* value;
        // Worked example: rate 500 with sv_minrate 0 shows 1000, but with sv_maxrate 0 it stays
        // 500; cl_cmdrate 5 shows 10, and 150 under a ceiling of 200 shows 100.
        const char* shown; // the row's Rate/Cmd/Upd and Interp columns
    } cases[] = {
        // sv_maxcmdrate and sv_maxupdaterate are locked at 66.
        {"rate under 1000 raised", "sv_maxrate 20000; sv_minrate 0", "rate", "500",
         "| 1000 /66 /66  | 1.00   |"},
        {"no rate limits", "sv_maxrate 0; sv_minrate 0", "rate", "500", "| 500  /66 /66  | 1.00   |"},
        {"command rate floor", "sv_mincmdrate 0", "cl_cmdrate", "5", "| 25000/10 /66  |"},
        {"command rate ceiling", "sv_mincmdrate 0; sv_maxcmdrate 200", "cl_cmdrate", "150", "/100/66  |"},
        // Both interpolation ratio limits are locked at 1: the -1 that would let any ratio through is undone.
        {"interp held", "sv_client_min_interp_ratio -1", "cl_interp_ratio", "7.5", "| 1.00   |"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        sim::TestServer server;
        ASSERT_TRUE(server.LoadPlugin());
        server.AdvanceTicks(1);
        sim::ClientOptions options;
        options.name = "Alice";
        options.steamId = "STEAM_0:1:4242";
        options.cvars["name"] = "Alice";
        // Only one cvar differs per case; "name" is set as well, so the row shows Alice.
        options.cvars[c.cvar] = c.value;
        const int alice = server.Connect(options);
        ASSERT_NE(0, alice);
        // The server limits change after the connect, so the row is computed from the limits in
        // force when ts_netinfo runs.
        server.Command(c.serverVars);
        server.AdvanceSeconds(1.0); // his Steam ID validates
        const std::string text = PlayerAnswer(server, alice, "ts_netinfo");
        EXPECT_NE(std::string::npos, text.find("\nTesmar Client Net Settings:\nUID  | Name")) << text;
        EXPECT_NE(std::string::npos, text.find("| Alice                      | 0:1:4242     |")) << text;
        EXPECT_NE(std::string::npos, text.find(c.shown)) << text;
    }
}

// The player manager: 20 seconds of game time after a player becomes active his Steam ID decides.
class JoinTest : public PluginTest
{
protected:
    // Every joiner gets the same Steam ID, STEAM_0:1:777, and team 2; only the name and the
    // validation mode vary.
    int Join(const std::string& name, sim::Validation validation)
    {
        sim::ClientOptions options;
        options.name = name;
        options.cvars["name"] = name;
        options.steamId = "STEAM_0:1:777";
        options.validation = validation;
        options.team = 2;
        return S().Connect(options);
    }
};

TEST_F(JoinTest, ValidatedPlayerIsGreetedAfterTwentySeconds)
{
    S().Command("sv_cheats 1"); // something critical to warn about
    const int alice = Join("Alice", sim::Validation::AFTER_DELAY);
    const int bob = S().Connect("Bob", "STEAM_0:0:5", 3);
    // 19.5 seconds falls before the 20-second decision and 20.5 seconds after it, so the greeting
    // must appear between the two checks.
    S().AdvanceSeconds(19.5);
    const std::string announce = "\x03Tesmar 4.5RC1 [\x04 Alice - 0:1:777 \x03]\n";
    EXPECT_FALSE(S().Saw(bob, MessageKind::CHAT, announce));
    S().AdvanceSeconds(1.0);
    EXPECT_TRUE(S().Saw(bob, MessageKind::CHAT, announce));
    // The critical warnings (sv_cheats is on here) go to him alone, with the menu.
    const std::string critical = "\x03WARNING: Tesmar reported a critical issue! [\x01ts_warnings\x03]\n";
    EXPECT_TRUE(S().Saw(alice, MessageKind::CHAT, critical));
    // Bob sees the critical line exactly once, from his own greeting, so Alice's warning went only
    // to her.
    EXPECT_EQ(1, CountOf(S().Texts(bob, MessageKind::CHAT), critical)); // Bob's own greeting
    EXPECT_TRUE(S().Saw(alice, MessageKind::MENU, "ts_help (Show All Commands)\nts_netinfo (View Rates)\n"));
    for (const sim::TranscriptEntry& entry : S().Transcript(alice))
    {
        if (entry.kind != MessageKind::MENU)
            continue;
        // Every menu shown to her stays for 10 seconds, with menuKeys -1.
        EXPECT_EQ(10, entry.menuSeconds);
        EXPECT_EQ(-1, entry.menuKeys);
    }
    EXPECT_TRUE(S().Saw(alice, MessageKind::CONSOLE, "\n[Tesmar] ts_warnings output:\n"));
    EXPECT_TRUE(
        S().Saw(alice, MessageKind::CONSOLE,
                std::string("\n") + RULE + "This server is protected by Tesmar 4.5RC1 Server Plugin\n"));
    EXPECT_TRUE(S().Saw(alice, MessageKind::CONSOLE, "\n\nServer Tickrate: 66\n"));
    EXPECT_TRUE(S().Kicks().empty());
}

TEST_F(JoinTest, UnvalidatedPlayerIsRemovedAndNamedAsText)
{
    const int watcher = S().Connect("Watcher", "STEAM_0:0:5", 3);
    // The name is full of format specifiers; the notice and kick must carry it unchanged, which
    // proves it is printed as text.
    Join("100%s%n%d", sim::Validation::NEVER);
    S().AdvanceSeconds(20.5);
    const std::string notice = "\x03Tesmar:\x04 Removing [ 100%s%n%d ] No STEAM Auth\n";
    EXPECT_TRUE(S().Saw(watcher, MessageKind::CHAT, notice));
    EXPECT_EQ(std::vector<std::string>{"Tesmar - STEAM Auth Timeout, Restart Steam"},
              KickReasons(S(), "100%s%n%d"));
    // The same notice is written to the log, after the "] " that ends the log line's prefix.
    EXPECT_NE(std::string::npos, ReadLog(S()).find("] " + notice));
}

TEST_F(JoinTest, LanIdWaitsOnAnInternetServerAndLeavingIsSilent)
{
    const int lan = Join("Lanny", sim::Validation::LAN);
    const int leaver = Join("Leaver", sim::Validation::NEVER);
    // The leaver disconnects at 10 seconds, before his 20 seconds run out, and the clock then goes
    // to 40 seconds in all.
    S().AdvanceSeconds(10.0);
    S().Disconnect(leaver);
    S().AdvanceSeconds(30.0);
    EXPECT_TRUE(S().Kicks().empty());
    // On an internet server a LAN ID is neither accepted nor removed: Lanny gets no banner and no
    // removal notice.
    EXPECT_FALSE(S().Saw(lan, MessageKind::CONSOLE, "This server is protected by Tesmar"));
    EXPECT_FALSE(S().Saw(lan, MessageKind::CHAT, "Removing"));
}

TEST(JoinLan, LanIdIsValidOnALanServer)
{
    sim::ServerProfile profile;
    profile.lan = true;
    sim::TestServer server(profile);
    ASSERT_TRUE(server.LoadPlugin());
    server.AdvanceTicks(1);
    sim::ClientOptions options;
    options.name = "Lanny";
    options.validation = sim::Validation::LAN;
    // Here the profile is LAN, so the same LAN validation counts as valid and the banner arrives
    // after 20 seconds.
    const int lan = server.Connect(options);
    server.AdvanceSeconds(20.5);
    EXPECT_TRUE(server.Saw(lan, MessageKind::CONSOLE, "This server is protected by Tesmar"));
    EXPECT_TRUE(server.Kicks().empty());
}

TEST(ServerModified, TickRateChangedLaterMarksTheStatus)
{
    sim::TestServer server;
    ASSERT_TRUE(server.LoadPlugin());
    server.AdvanceTicks(1);
    // An interval of 0.01 seconds is 100 ticks per second instead of the 66 the reports expect; it
    // is changed after the plugin has loaded.
    server.Engine().Clock().SetTickInterval(0.01f);
    server.Command("changelevel de_inferno");
    // Two ticks let the reloaded level start, which is when the status turns to 8 and the log line
    // is written.
    server.AdvanceTicks(2);
    EXPECT_EQ("8", server.Var("ts_status"));
    EXPECT_NE(
        std::string::npos,
        ReadLog(server).find("] [Tesmar] This server has been modified in a way which is not supported\n"));
    // The modification is also reported to players who join later, in their ts_warnings.
    const int alice = server.Connect("Alice", "STEAM_0:0:11", 2);
    EXPECT_NE(std::string::npos,
              PlayerAnswer(server, alice, "ts_warnings")
                  .find("-The server has been modified in a way which may affect competitive play\n"));
}
} // namespace
