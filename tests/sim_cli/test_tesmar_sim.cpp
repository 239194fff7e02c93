// The real tesmar-sim binary with the real plugin, run as the README and outside scripts run it: exit
// status and what it prints.
#include <gtest/gtest.h>

#include "output_lines.h"
#include "run_sim.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using clitest::HasLine;
using clitest::HasLineStarting;
using clitest::RunResult;
using clitest::RunSim;

namespace fs = std::filesystem;

// A scratch directory for scenario files and game directories, removed afterwards.
class TesmarSim : public ::testing::Test
{
protected:
    // Each test gets its own directory from mkdtemp, which replaces the trailing XXXXXX in place
    // with a unique name, creates the directory and returns null on failure, so runs never share
    // scenario files or game directories.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tesmar-sim-test-XXXXXX").string();
        // mkdtemp writes the chosen name back into its argument, so the pattern is copied into a
        // mutable, null-terminated buffer instead of being passed from the string.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // A failed ASSERT in SetUp skips the test body; m_dir then stays empty, which TearDown
        // checks before removing anything.
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        m_dir = buffer.data();
    }
    void TearDown() override
    {
        // The error_code overload of remove_all reports failure without throwing, so a cleanup
        // problem cannot turn a passed test into an exception out of TearDown.
        std::error_code ignored;
        if (!m_dir.empty())
            fs::remove_all(m_dir, ignored);
    }

    // Writes text into a file called name in the scratch directory and returns the full path to
    // pass as --scenario; an existing file of that name is overwritten, and a failed write is not
    // reported here.
    std::string WriteScenario(const std::string& name, const std::string& text)
    {
        std::string path = (m_dir / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed to the simulator.
        std::ofstream(path) << text;
        return path;
    }

    // Filled by SetUp and deleted with all its contents by TearDown; game directories for
    // --game-dir are built beneath it.
    fs::path m_dir;
};

TEST_F(TesmarSim, ExampleMatchShowsTheCoreAtWork)
{
    // --transcripts prints what each player receives as "[name] kind: text" lines and --events
    // prints game events as "[event] ..." lines; every expected line below is one of these or a
    // plugin message.
    RunResult r = RunSim({"--port", "0", "--scenario", TESMAR_EXAMPLE_SCENARIO, "--run-for", "85",
                          "--transcripts", "--events"});
    // A failed run ends the test at once and prints the whole output, since none of the line
    // checks would mean anything.
    ASSERT_EQ(r.status, 0) << r.output;
    const char* expected[] = {
        // Loaded at start.
        "[Tesmar] Attempting to load plugin",
        "[Tesmar] Game: \"Counter-Strike: Source\"",
        "[Tesmar] Plugin Successfully Loaded!",
        // alice, validated, is greeted: the announcement, the welcome with the status report.
        "[alice] chat: \\x03Tesmar 4.5RC1 [\\x04 alice - 0:1:1234 \\x03]",
        "[alice] console: This server is protected by Tesmar 4.5RC1 Server Plugin",
        // bob never validates and is removed.
        "[alice] chat: \\x03Tesmar:\\x04 Removing [ bob ] No STEAM Auth",
        "[bob] kicked: Tesmar - STEAM Auth Timeout, Restart Steam",
        // A round.
        "[event] round_end message=#Terrorists_Win reason=9 winner=2",
        // ts_active 0.
        "[alice] hint: TESMAR HAS BEEN DISABLED",
        "[carol] chat: \\x03Tesmar:\\x04 WARNING Tesmar has been deactivated!",
        "[alice] menu: [Tesmar] Has been disabled (ts_active 0)",
        // ts_active 1: every player removed and the map reloaded.
        "[alice] chat: \\x03Tesmar:\\x04 Active Mode, Removing All Players!",
        "[alice] kicked: Tesmar is now active, retry your connection to the server",
        "[carol] kicked: Tesmar is now active, retry your connection to the server",
        // Unloaded at the end of the run.
        "Tesmar: Plugin UNLOADED!",
    };
    // Each line is checked for presence only, in any order, and EXPECT reports every missing line
    // rather than the first; order is checked in ExampleMatchReadiesUpAndGoesLiveOnThree.
    for (const char* line : expected)
        EXPECT_TRUE(HasLine(r.output, line)) << "missing line: " << line;
    // The first level start raises sv_pure to 2 before anyone could join, which needs no reload; the reload
    // after ts_active 1 is the second level start.
    size_t spawns = 0;
    // Counts matches by restarting the search one character past each hit; because the prefix ends
    // in a space, names that merely start with server_spawn are not counted.
    for (size_t at = r.output.find("[event] server_spawn "); at != std::string::npos;
         at = r.output.find("[event] server_spawn ", at + 1))
        ++spawns;
    // A third spawn would mean an extra map reload; only one would mean the reload after ts_active
    // 1 did not happen.
    EXPECT_EQ(spawns, 2u);
}

// Where a whole line stands in the output, searching from a line number on; npos when it does not.
size_t LineFrom(const std::vector<std::string>& lines, size_t from, const std::string& line)
{
    // Lines are compared whole and exactly, so a line that only contains the text does not count.
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i] == line)
            return i;
    return std::string::npos;
}

// Splits at newlines; getline drops each newline, keeps a last line that has none, and adds no
// empty line after a trailing newline.
std::vector<std::string> Lines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(TesmarSim, ExampleMatchReadiesUpAndGoesLiveOnThree)
{
    RunResult r = RunSim({"--port", "0", "--scenario", TESMAR_EXAMPLE_SCENARIO, "--run-for", "85",
                          "--transcripts", "--events"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Split once so LineFrom can resume each search just after the previous match.
    const std::vector<std::string> lines = Lines(r.output);
    // What alice sees, in this order.
    const char* expected[] = {
        "[alice] chat: \\x03[Tesmar]\\x04 You have been marked as ready",
        "[alice] menu: [Tesmar] Ready-Up",
        "[alice] menu: T Team: 1/2",
        "[alice] menu: CT Team: 0/2",
        "[alice] center: LIVE ON THREE RESTARTS",
        "[alice] chat: \\x03[Tesmar]\\x04 Restart 1",
        "[event] round_start fraglimit=0 objective=BOMB TARGET timelimit=300",
        "[alice] chat: \\x03[Tesmar]\\x04 Restart 2",
        "[event] round_start fraglimit=0 objective=BOMB TARGET timelimit=300",
        "[alice] chat: \\x03[Tesmar]\\x04 Restart 3",
        "[event] round_start fraglimit=0 objective=BOMB TARGET timelimit=300",
        "[alice] chat: \\x03[Tesmar]\\x04 MATCH IS LIVE!!!",
        "[alice] center: Match is LIVE!!!",
        // And a round is played.
        "[event] round_freeze_end",
        "[event] round_end message=#Terrorists_Win reason=9 winner=2",
    };
    // Index of the first line the next expected line may occupy; moving it past each match
    // enforces the order, so the three identical round_start lines must match three different
    // lines, each after its own Restart announcement.
    size_t at = 0;
    for (const char* line : expected)
    {
        const size_t found = LineFrom(lines, at, line);
        // ASSERT rather than EXPECT: after a miss there is no valid position for the following
        // searches to continue from.
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << r.output;
        at = found + 1;
    }
    // The game's scripts in the fresh game directory are forced at map start, the client's own files not.
    EXPECT_TRUE(HasLine(r.output, "[Tesmar] Forcing file: scripts/weapon_ak47.txt")) << r.output;
    // Searched in the raw output rather than as a whole line, so any mention of the client file,
    // forced or not, fails.
    EXPECT_EQ(r.output.find("scripts/hudlayout.res"), std::string::npos) << r.output;
}

TEST_F(TesmarSim, MatchConfigHidingACommandIsRefusedAndTheServerRunsOn)
{
    // The quoted value holds a semicolon followed by quit; the later ts_lo3 and say show whether
    // the server survived it.
    std::string path = WriteScenario("lo3.scenario", "join alice team=t\n"
                                                     "at 1 console ts_matchconfig \"x;quit\"\n"
                                                     "console ts_lo3\n"
                                                     "at 3 say alice still here\n");
    RunResult r = RunSim({"--port", "0", "--scenario", path, "--run-for", "5", "--transcripts"});
    ASSERT_EQ(r.status, 0) << r.output;
    // Neither an "Executing" line nor the shutdown message may appear: the value was not run as a
    // config and its quit never reached the server.
    EXPECT_TRUE(HasLine(r.output, "[Tesmar] Invalid ts_matchconfig value, not executed")) << r.output;
    EXPECT_EQ(r.output.find("Executing"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Server shutting down."), std::string::npos) << r.output;
    // The ts_lo3 issued after the refusal still starts the restarts.
    EXPECT_TRUE(HasLine(r.output, "[alice] chat: \\x03[Tesmar]\\x04 Restart 1")) << r.output;
    EXPECT_NE(r.output.find("line 4: say alice still here"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Tesmar: Plugin UNLOADED!"), std::string::npos) << r.output;
}

TEST_F(TesmarSim, ExampleMatchShowsTeamCashDeadVoiceAndTheDefuseRule)
{
    RunResult r = RunSim({"--port", "0", "--scenario", TESMAR_EXAMPLE_SCENARIO, "--run-for", "120",
                          "--transcripts", "--events"});
    ASSERT_EQ(r.status, 0) << r.output;
    // In this order: the team's cash in freeze time, the refusal after it, the dead team mate heard
    // until muted, the defuse behind the wall refused and the one in sight started.
    const char* expected[] = {
        "[dan] chat: \\x04finn:\\x03 $4750",
        "[dan] chat: \\x04fay:\\x03 $3000+",
        "[dan] chat: \\x04dan:\\x03 $3000",
        "[dan] console: [Tesmar] This command is only available during freeze-time",
        "[tesmar-sim] voice: fay hears ",
        "finn (dead)",
        "[tesmar-sim] voice: fay hears ",
        "[dan] center: You must be able to see the bomb to defuse!",
        "[event] bomb_begindefuse ",
    };
    // Searched as raw text, not whole lines: "finn (dead)" is part of a voice line, and moving one
    // past each match start lets the next fragment be found inside that same line.
    size_t at = 0;
    for (const char* text : expected)
    {
        const size_t found = r.output.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << text;
        at = found + 1;
    }
    // rfind starting at at finds the last voice line that begins before the bomb_begindefuse
    // match; the ASSERTs above guarantee at least one exists.
    const size_t lastVoice = r.output.rfind("[tesmar-sim] voice: fay hears ", at);
    // lineEnd is npos when that voice line ends the output; substr then takes everything to the
    // end.
    const size_t lineEnd = r.output.find('\n', lastVoice);
    // In the last voice line before the defuse, fay no longer hears finn.
    EXPECT_EQ(r.output.substr(lastVoice, lineEnd - lastVoice).find("finn"), std::string::npos)
        << "fay muted finn";
}

TEST_F(TesmarSim, RefusedLoadsExitNonZeroWithThePluginsMessage)
{
    // Each case supplies its own flags, put ahead of a common tail, and the plugin's lines that
    // must appear.
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"--tick-interval", "0.01"},
         {"[Tesmar] This server has been modified in a way which is not supported (Unloading)"}},
        {{"--game-description", "Day of Defeat: Source"},
         {"[Tesmar] Game: \"Day of Defeat: Source\"", "[Tesmar] Does not support this game/mod currently",
          "Please contact the development team at the Tesmar site"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", "0", "--run-for", "1"});
        RunResult r = RunSim(args);
        // Exit status 1 marks a refused load, unlike the status 2 of a scenario error; c.args[0]
        // names the case in each failure.
        EXPECT_EQ(r.status, 1) << c.args[0] << "\n" << r.output;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(r.output, line)) << c.args[0] << ": missing line: " << line << "\n"
                                                 << r.output;
        // In both cases the success line must be absent, not merely joined by the refusal message.
        EXPECT_FALSE(HasLine(r.output, "[Tesmar] Plugin Successfully Loaded!")) << c.args[0];
    }
}

TEST_F(TesmarSim, AServerRefusedAtStartExitsOneCleanly)
{
    // 64 players and SourceTV need 65 slots: refused before anything else of the server is built.
    RunResult r = RunSim({"--port", "0", "--maxplayers", "64", "--sourcetv", "--run-for", "1"});
    // A refused server exits with the same status 1 as a refused plugin; only the message tells
    // them apart.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the server did not start: max players must be between 1 and 64"),
              std::string::npos)
        << r.output;
}

TEST_F(TesmarSim, ScenarioErrorNamesTheLineAndRunsNothing)
{
    // The error sits on the third line of the file; the comment line still counts, so the path is
    // reported with :3.
    std::string path = WriteScenario("bad.scenario", "join alice\n# fine so far\nat 3 sya alice hi\n");
    RunResult r = RunSim({"--port", "0", "--scenario", path, "--run-for", "5"});
    // Status 2 for a scenario error, distinct from the 1 of a refused start or load.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find(path + ":3: unknown directive \"sya\""), std::string::npos) << r.output;
    // No [Tesmar] line at all: the whole scenario is checked before the server and plugin are
    // started.
    EXPECT_EQ(r.output.find("[Tesmar]"), std::string::npos) << "the server must not start:\n" << r.output;
}

TEST_F(TesmarSim, ServerRunsOnAfterThePluginIsUnloaded)
{
    // The plugin watched sv_cheats while loaded; once it is gone the engine must not call into it.
    std::string path = WriteScenario("unload.scenario", "join alice team=t\n"
                                                        "at 1 console plugin_unload 0\n"
                                                        "at 2 console sv_cheats 1\n"
                                                        "at 3 console sv_cheats 0\n");
    RunResult r = RunSim({"--port", "0", "--scenario", path, "--run-for", "4"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(HasLine(r.output, "Tesmar: Plugin UNLOADED!")) << r.output;
    EXPECT_NE(r.output.find("line 4: console sv_cheats 0"), std::string::npos) << r.output;
}

TEST_F(TesmarSim, KicksAndRefusalsPrintTheReason)
{
    // With --maxplayers 2, carol is the third join and is refused; kickid 3 reaches Big Al, whose
    // quoted name holds a space, with its own reason, while kick by name uses the console's
    // default reason.
    std::string path = WriteScenario("kick.scenario", "join alice team=t\n"
                                                      "join \"Big Al\"\n"
                                                      "join carol\n"
                                                      "at 1 console kickid 3 \"Bye now\"\n"
                                                      "at 2 console kick alice\n"
                                                      "at 3 say alice still here?\n");
    RunResult r =
        RunSim({"--port", "0", "--maxplayers", "2", "--scenario", path, "--run-for", "4", "--transcripts"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(HasLine(r.output, "[carol] refused: Server is full.")) << r.output;
    EXPECT_TRUE(HasLine(r.output, "[Big Al] kicked: Bye now")) << r.output;
    EXPECT_TRUE(HasLine(r.output, "[alice] kicked: Kicked by Console")) << r.output;
    // The say after alice is kicked is reported by scenario line number and does not fail the run,
    // as the status 0 above shows.
    EXPECT_TRUE(HasLine(r.output, "[tesmar-sim] scenario line 6: \"alice\" is not on the server"))
        << r.output;
}

TEST_F(TesmarSim, LoadLineIsLoggedBesideTheLibrary)
{
    fs::path gameDir = m_dir / "cstrike";
    // --run-for 0 still loads the plugin, which is all this needs.
    RunResult r = RunSim({"--port", "0", "--game-dir", gameDir.string(), "--run-for", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    // The scratch directory starts empty, so the run itself must create addons/ts_logs under the
    // given game directory.
    std::ifstream log(gameDir / "addons" / "ts_logs" / "tesmar.log");
    ASSERT_TRUE(log) << "no log beside the library";
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Only the shape of the timestamp prefix is matched, two digits per field, since its value
    // changes with each run.
    std::regex loaded(R"(\[\d\d/\d\d/\d\d-\d\d:\d\d\] \[Tesmar\] Plugin Successfully Loaded!)");
    EXPECT_TRUE(std::regex_search(text, loaded)) << text;
}

TEST_F(TesmarSim, InjectedFileSystemFaultsReachThePlugin)
{
    // Every line the log cannot take reaches the console: with the disk full after 40 bytes, a line logged
    // without echo is on the console, and the log holds no more than the disk took.
    fs::path gameDir = m_dir / "cstrike";
    // +ts_active 0 is a start command; the disk-full fault lets only the first 40 bytes into the
    // log.
    RunResult r = RunSim({"--port", "0", "--game-dir", gameDir.string(), "--fs-fault", "disk-full:40",
                          "--run-for", "0", "+ts_active", "0"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(HasLine(r.output, "[Tesmar] Plugin Successfully Loaded!")) << r.output;
    // The ts_active change is found on the console, whether or not the log took it.
    EXPECT_NE(std::string::npos, r.output.find("ts_active changed now \"0\"")) << r.output;
    std::error_code ignored;
    // With an error_code, file_size returns the maximum uintmax_t on failure, so a missing log
    // also fails this check.
    EXPECT_LE(fs::file_size(gameDir / "addons" / "ts_logs" / "tesmar.log", ignored), 40u);
}

TEST_F(TesmarSim, RealTimeRunsStartCommandsThenTheConsoleUntilQuit)
{
    // The second argument is the console input; with no --run-for, the run lasts until that quit.
    RunResult r = RunSim({"--port", "0", "+echo", "from", "the", "command", "line"},
                         "echo typed at the console\nquit\n");
    ASSERT_EQ(r.status, 0) << r.output;
    size_t start = r.output.find("from the command line\n");
    size_t typed = r.output.find("typed at the console\n");
    ASSERT_NE(start, std::string::npos) << r.output;
    ASSERT_NE(typed, std::string::npos) << r.output;
    // Start commands from the command line run before anything typed at the console.
    EXPECT_LT(start, typed);
    EXPECT_NE(r.output.find("Tesmar: Plugin UNLOADED!"), std::string::npos) << "quit must unload the plugin";
}

TEST_F(TesmarSim, LockedVariablesAndProtectedAliasesHoldAtTheConsole)
{
    std::string scenario = WriteScenario("locks.scenario", "at 1 join alice team=t\n"
                                                           "at 2 console sv_maxcmdrate 100\n"
                                                           "console alias ts_warmode x\n"
                                                           "console ts_warmode 0\n");
    RunResult r = RunSim({"--port", "0", "--scenario", scenario, "--run-for", "3", "--transcripts"});
    ASSERT_EQ(r.status, 0) << r.output;
    // One notice on the console and one in alice's chat.
    std::regex notice("\"sv_maxcmdrate\" forced to 66\\.0");
    // distance over sregex_iterator counts the non-overlapping matches in the whole output.
    const auto notices =
        std::distance(std::sregex_iterator(r.output.begin(), r.output.end(), notice), std::sregex_iterator());
    EXPECT_EQ(notices, 2) << r.output;
    EXPECT_TRUE(HasLine(r.output, "[alice] chat: \\x03Tesmar:\\x04 \"sv_maxcmdrate\" forced to 66.0"))
        << r.output;
    // The alias on ts_warmode is refused, so the following console ts_warmode 0 still sets the
    // plugin's variable.
    EXPECT_TRUE(HasLine(r.output, "[Tesmar] Secure warning: Alias could not be applied")) << r.output;
    // ts_warmode is still the plugin's variable, not an alias: switching it empties the server.
    EXPECT_TRUE(HasLine(r.output, "[alice] kicked: ts_warmode changed, retry your connection to the server"))
        << r.output;
}

} // namespace
