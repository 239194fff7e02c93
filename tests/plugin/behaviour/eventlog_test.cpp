// The plugin's events in the engine's log, as league tools read them: one "triggered" line per event,
// naming the player (or the console, or World), with player text unable to forge a line or a field; the
// counts of ts_stats; the automatic SourceTV demo.
#include "plugin_test_util.h"

#include <regex>

#include "engine/clients.h"

using namespace plugintest;

namespace
{
const char* const SPEEDHACK_REASON = "[Tesmar] Speed-Hack Detected";
// The cvar scanner asks every 7 to 14 s.
const double SCAN_SECONDS = 15.0;
// Engine team indices: Subject() writes 2 as "TERRORIST" and 3 as "CT" in the bracketed team
// field.
const int T_TEAM = 2;
const int CT_TEAM = 3;

// The plugin's lines of the engine's log since a mark of the console, which echoes the log; the engine's
// "L MM/DD/YYYY - HH:MM:SS: " stamp, where there is one, taken off.
std::vector<std::string> TriggeredLines(sim::TestServer& server, size_t mark = 0)
{
    // Anchored with ^, and each line is passed on its own, so only a stamp at the very start of a
    // line is removed; a stamp-like text later in the line, such as the one a player tries to
    // inject, stays where it is.
    static const std::regex STAMP("^L \\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d: ");
    std::vector<std::string> lines;
    const std::string text = server.ConsoleSince(mark);
    size_t start = 0;
    // Splits on '\n'. A last piece without a newline runs to the end of the text, and a trailing
    // newline ends the loop because start then equals size, so no empty tail line is produced.
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = std::regex_replace(text.substr(start, end - start), STAMP, "");
        // A forged line carried inside a field has its quotes written as \x22, so it never
        // contains this marker with a literal quote and cannot count as a line of its own.
        if (line.find(" triggered \"tesmar_") != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The lines of one event ("kick" for "tesmar_kick").
std::vector<std::string> EventLines(sim::TestServer& server, const std::string& event, size_t mark = 0)
{
    std::vector<std::string> lines;
    for (const std::string& line : TriggeredLines(server, mark))
    {
        // The closing quote in the pattern keeps an event from matching by prefix: "ready" finds `
        // triggered "tesmar_ready"` but not ` triggered "tesmar_readyup_complete"`.
        if (line.find(" triggered \"tesmar_" + event + "\"") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// The event names of the plugin's lines, in order.
std::vector<std::string> EventNames(sim::TestServer& server, size_t mark = 0)
{
    std::vector<std::string> names;
    for (const std::string& line : TriggeredLines(server, mark))
    {
        // Every line from TriggeredLines holds the marker, so this find cannot return npos; the
        // name runs from just after "tesmar_" to the next quote, giving "kick" for ` triggered
        // "tesmar_kick" (protection ...`.
        const size_t at = line.find(" triggered \"tesmar_") + std::string(" triggered \"tesmar_").size();
        names.push_back(line.substr(at, line.find('"', at) - at));
    }
    return names;
}

class EventLogTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        // Turns the engine log on; the console echoes it, and the TriggeredLines helpers read it
        // from there.
        S().Command("log on");
    }

    std::string Subject(int client, const std::string& name, const std::string& steamId, const char* team)
    {
        // Builds the log subject "name<userid><steamid><team>". The userid is read live from the
        // engine's client record, so the client must still be known when this is called.
        return "\"" + name + "<" + std::to_string(S().Engine().Clients().Client(client)->userId) + "><" +
               steamId + "><" + team + ">\"";
    }

    // A client that sends user commands at the rate, moving forward.
    void SendCommandsAt(int client, double perSecond)
    {
        sim::MovementPattern pattern;
        pattern.commandsPerSecond = perSecond;
        // Sets a forward velocity alongside the command rate, so the client moves while it sends.
        pattern.velocity = Vector(200.0f, 0.0f, 0.0f);
        S().Engine().Clients().SetMovement(client, pattern);
    }
};

TEST_F(EventLogTest, SpeedHackKickIsOneLineNamingThePlayersSteamId)
{
    const int alice = S().Connect("alice", "STEAM_0:1:1234", T_TEAM);
    const int bob = S().Connect("bob", "STEAM_0:0:5678", CT_TEAM);
    // Named before the kick: the engine forgets him with it.
    const std::string subject = Subject(alice, "alice", "STEAM_0:1:1234", "TERRORIST");
    // At 95 commands a second against Bob's 66, only Alice is expected to be kicked: the single
    // kick line checked below names her.
    SendCommandsAt(alice, 95.0);
    SendCommandsAt(bob, 66.0);
    S().AdvanceSeconds(8.0);
    ASSERT_EQ(std::vector<std::string>{SPEEDHACK_REASON}, KickReasons(S(), "alice"));

    const std::vector<std::string> expected = {
        subject + " triggered \"tesmar_kick\" (protection \"speedhack\") (reason "
                  "\"[Tesmar] Speed-Hack Detected\")"};
    // Exactly one kick line: Bob's rate produces none, and the kick itself is logged once.
    EXPECT_EQ(expected, EventLines(S(), "kick"));
}

TEST_F(EventLogTest, PlayerTextCannotForgeALineOrAField)
{
    // The name and the answer to the fps_max query are the player's to choose.
    const std::string forgedLine =
        "L 01/01/2030 - 00:00:00: \"x<9><STEAM_0:0:9><CT>\" triggered \"tesmar_live\"";
    sim::ClientOptions options;
    options.name = "e\"<2><STEAM_0:0:1><CT>"; // the engine keeps 31 bytes
    options.steamId = "STEAM_0:0:66";
    options.team = T_TEAM;
    // The value first closes the value field with a quote and parenthesis, then opens a fake
    // forced field, then starts a new log line with '\n'. The expected line shows all of it
    // escaped, with '\n' as \x0a.
    options.queryOverrides["fps_max"] = sim::QueryAnswer{0, "5\") (forced \"1\n" + forgedLine, false};
    const int eve = S().Connect(options);
    ASSERT_NE(0, eve);
    // The plugin writes quotes and angle brackets as \x22, \x3c and \x3e. The name is 22 bytes,
    // under the engine's 31, so it arrives whole.
    const std::string escapedName = "e\\x22\\x3c2\\x3e\\x3cSTEAM_0:0:1\\x3e\\x3cCT\\x3e";
    const std::string subject = Subject(eve, escapedName, "STEAM_0:0:66", "TERRORIST");
    // Fifteen seconds is past the scanner's 14 s upper bound, so at least one query of fps_max has
    // run.
    S().AdvanceSeconds(SCAN_SECONDS);

    const std::vector<std::string> lines = TriggeredLines(S());
    // One line only: the injected newline and forged line stayed inside the value field.
    ASSERT_EQ(1u, lines.size()) << S().ConsoleOutput();
    EXPECT_EQ(
        subject +
            " triggered \"tesmar_kick\" (protection \"client_cvar\") (reason \"[Tesmar] fps_max must be "
            "set to at least \\x2266\\x22\") (cvar \"fps_max\") (value \"5\\x22) (forced "
            "\\x221\\x0aL 01/01/2030 - 00:00:00: \\x22x\\x3c9\\x3e\\x3cSTEAM_0:0:9\\x3e\\x3cCT\\x3e\\x22 "
            "triggered \\x22tesmar_live\\x22\")",
        lines[0]);
    // The engine's own line of the kick gives the same reason, quotes kept, on one line.
    EXPECT_NE(
        std::string::npos,
        S().ConsoleOutput().find("was kicked by \"Console\" (message \"[Tesmar] fps_max must be set to at "
                                 "least \"66\"\")\n"))
        << S().ConsoleOutput();
}

TEST_F(EventLogTest, RefusedCommandsAndForcedVariablesNameWhoAsked)
{
    S().Command("sv_cheats 1");
    const int alice = S().Connect("alice", "STEAM_0:1:1234", T_TEAM);
    S().AdvanceTicks(70); // past the command window of the connect
    // The server console is logged with userid 0 and "Console" in the name, ID and team fields.
    const std::string console = "\"Console<0><Console><Console>\"";
    const std::string player = Subject(alice, "alice", "STEAM_0:1:1234", "TERRORIST");
    const struct
    {
        int client; // 0: the server console
        const char* line;
        std::string expected;
    } cases[] = {
        {0, "alias ts_warmode quit",
         console + " triggered \"tesmar_refused_command\" (protection \"alias\") (command \"alias ts_warmode "
                   "quit\")"},
        {alice, "ent_fire door open",
         player + " triggered \"tesmar_refused_command\" (protection \"ent_fire\") (command \"ent_fire door "
                  "open\")"},
        {alice, "ent_create point_servercommand",
         player + " triggered \"tesmar_refused_command\" (protection \"ent_create\") (command \"ent_create "
                  "point_servercommand\")"},
        {0, "sv_pure 0",
         console + " triggered \"tesmar_refused_command\" (protection \"sv_pure\") (command \"sv_pure 0\") "
                   "(forced \"2\")"},
        {0, "sv_consistency 0",
         console + " triggered \"tesmar_forced_cvar\" (protection \"cvar_lock\") (cvar \"sv_consistency\") "
                   "(value \"0\") (forced \"1\")"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Mark the console here so each case sees only the lines its own command produced, and
        // exactly one is expected.
        const size_t mark = S().ConsoleOutput().size();
        if (c.client)
            S().ClientCommand(c.client, c.line);
        else
            S().Command(c.line);
        EXPECT_EQ(std::vector<std::string>{c.expected}, TriggeredLines(S(), mark));
        S().AdvanceTicks(70); // a new rate window for every case
    }
}

TEST_F(EventLogTest, ReadyUpAndTheLiveSequenceLeaveTheirLines)
{
    const int alice = S().Connect("alice", "STEAM_0:1:1234", T_TEAM);
    const int bob = S().Connect("bob", "STEAM_0:0:5678", CT_TEAM);
    S().AdvanceSeconds(1.0);
    // With a maximum of two, Alice and Bob being ready is enough to complete the ready-up.
    S().Command("ts_readyup_max 2");
    S().Command("ts_readyup");
    const size_t mark = S().ConsoleOutput().size();
    S().Say(alice, "!ready");
    S().Say(alice, "!unready");
    S().Say(alice, "!ready");
    S().Say(bob, "!ready");
    S().AdvanceSeconds(12.0); // the three restarts

    const std::vector<std::string> expected = {"ready",   "unready", "ready",   "ready", "readyup_complete",
                                               "restart", "restart", "restart", "live"};
    EXPECT_EQ(expected, EventNames(S(), mark));
    const std::vector<std::string> restarts = EventLines(S(), "restart", mark);
    ASSERT_EQ(3u, restarts.size());
    // Events without a player are logged with World as the subject; the third restart carries
    // number "3".
    EXPECT_EQ("World triggered \"tesmar_restart\" (sequence \"live\") (number \"3\")", restarts[2]);
    EXPECT_EQ(std::vector<std::string>{"World triggered \"tesmar_readyup_complete\" (ready \"2\")"},
              EventLines(S(), "readyup_complete", mark));
    // Bob readied last, so his line is the last "ready" line; Alice's lines are only counted
    // through EventNames above.
    EXPECT_EQ(Subject(bob, "bob", "STEAM_0:0:5678", "CT") + " triggered \"tesmar_ready\"",
              EventLines(S(), "ready", mark).back());
}

TEST_F(EventLogTest, StatsCountEachProtectionAndEventThisLevelAndSinceLoad)
{
    S().Command("alias ts_warmode x");
    S().Command("alias kickid x");
    S().Command("changelevel de_nuke");
    S().AdvanceTicks(2);
    S().Command("alias quit x");

    const std::string stats = ConsoleAnswer(S(), "ts_stats");
    EXPECT_NE(std::string::npos, stats.find("[Tesmar] Counts this level / since load\nProtections:\n"))
        << stats;
    // Two refused aliases on the first level and one after the change: 1 on this level, 3 since
    // load.
    EXPECT_NE(std::string::npos, stats.find("\n alias                            1 / 3\n")) << stats;
    // A protection that never fired still gets a row, with 0 / 0.
    EXPECT_NE(std::string::npos, stats.find("\n speedhack                        0 / 0\n")) << stats;
    // Each refused alias also counts as one tesmar_refused_command event, so the event row matches
    // the alias row.
    EXPECT_NE(std::string::npos, stats.find("Events:\n tesmar_refused_command           1 / 3\n")) << stats;
}

class AutoRecordTest : public EventLogTest
{
protected:
    // Boots its own SourceTV profile instead of calling EventLogTest::SetUp, so logging is turned
    // on again here. Each test then starts with two players connected and a second already run.
    void SetUp() override
    {
        sim::ServerProfile profile;
        profile.sourceTv = true;
        Boot(profile);
        S().Command("log on");
        S().Connect("alice", "STEAM_0:1:1234", T_TEAM);
        S().Connect("bob", "STEAM_0:0:5678", CT_TEAM);
        S().AdvanceSeconds(1.0);
    }

    std::vector<std::string> Recordings()
    {
        std::vector<std::string> names;
        for (const sim::EngineAction& action : S().Actions())
        {
            if (action.command == "tv_record" || action.command == "tv_stoprecord")
                names.push_back(action.command + " " + action.detail);
        }
        return names;
    }
};

TEST_F(AutoRecordTest, OffByDefault)
{
    S().Command("ts_lo3");
    S().AdvanceSeconds(12.0);
    EXPECT_TRUE(Recordings().empty());
    EXPECT_TRUE(EventLines(S(), "demo").empty());
}

TEST_F(AutoRecordTest, GoingLiveRecordsUntilTheLevelEnds)
{
    S().Command("ts_autorecord 1");
    S().Command("ts_lo3");
    S().AdvanceSeconds(12.0);
    std::vector<std::string> recordings = Recordings();
    ASSERT_EQ(1u, recordings.size());
    EXPECT_TRUE(std::regex_match(recordings[0], std::regex("tv_record tesmar_\\d{8}_\\d{6}_de_dust2")))
        << recordings[0];
    // Takes off the "tv_record " prefix to leave the demo name; the log event adds ".dem" to it.
    const std::string demo = recordings[0].substr(std::string("tv_record ").size());
    EXPECT_EQ(std::vector<std::string>{"World triggered \"tesmar_demo\" (file \"" + demo + ".dem\")"},
              EventLines(S(), "demo"));

    S().Command("changelevel de_nuke");
    S().AdvanceTicks(2);
    recordings = Recordings();
    ASSERT_EQ(2u, recordings.size());
    // The level change made the plugin send the stop for the demo it had started.
    EXPECT_EQ("tv_stoprecord ", recordings[1]);
}

TEST_F(AutoRecordTest, AnAdminsStopLetsTheNextMatchRecordAgain)
{
    S().Command("ts_autorecord 1");
    S().Command("ts_lo3");
    S().AdvanceSeconds(12.0);
    const size_t console = S().ConsoleOutput().size();
    S().Command("tv_stoprecord");
    EXPECT_NE(std::string::npos, S().ConsoleSince(console).find("Completed SourceTV demo \"tesmar_"));
    S().AdvanceSeconds(1.0); // a second later: another demo name
    S().Command("ts_lo3");
    S().AdvanceSeconds(12.0);
    const std::vector<std::string> recordings = Recordings();
    // Three actions: the plugin's first record, the admin's stop, and the plugin's second record.
    ASSERT_EQ(3u, recordings.size());
    EXPECT_EQ(0u, recordings[2].find("tv_record tesmar_")) << recordings[2];
    EXPECT_EQ(2u, EventLines(S(), "demo").size());
    const std::string stats = ConsoleAnswer(S(), "ts_stats");
    // No level change happened between the two matches, so both counts are 2.
    EXPECT_NE(std::string::npos, stats.find("\n tesmar_demo                      2 / 2\n")) << stats;
}

TEST_F(AutoRecordTest, AnAdminsRecordingIsNeitherReplacedNorStopped)
{
    S().Command("ts_autorecord 1");
    S().Command("tv_record admin_demo");
    const size_t console = S().ConsoleOutput().size();
    S().Command("ts_lo3");
    S().AdvanceSeconds(12.0);
    EXPECT_NE(std::string::npos,
              S().ConsoleSince(console).find(
                  "[Tesmar] ts_autorecord: SourceTV is already recording a demo, no demo started\n"));
    EXPECT_TRUE(EventLines(S(), "demo").empty());
    // The level's end is the engine's to end his demo with; the plugin sends nothing.
    S().Command("changelevel de_nuke");
    S().AdvanceTicks(2);
    EXPECT_EQ(std::vector<std::string>{"tv_record admin_demo"}, Recordings());
    // An empty name after the change means the engine has ended the admin's demo itself.
    EXPECT_EQ("", S().Engine().Clients().SourceTvDemo());
    // On the new level nothing records: the next match records its own.
    S().Command("ts_lo3");
    S().AdvanceSeconds(12.0);
    // The new level's match starts its own demo, which is the first demo event of the test.
    EXPECT_EQ(1u, EventLines(S(), "demo").size());
}

TEST_F(EventLogTest, AutoRecordWithoutSourceTvSaysSo)
{
    S().Connect("alice", "STEAM_0:1:1234", T_TEAM);
    S().Command("ts_autorecord 1");
    // The plain EventLogTest server boots without SourceTV, so ts_lo3 answers with the notice
    // instead of recording.
    const std::string answer = ConsoleAnswer(S(), "ts_lo3");
    EXPECT_NE(std::string::npos,
              answer.find("[Tesmar] ts_autorecord: no SourceTV on the server, no demo recorded\n"))
        << answer;
}
} // namespace
