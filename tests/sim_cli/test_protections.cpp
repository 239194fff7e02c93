// The protections seen through the real tesmar-sim binary with the real plugin: scripted players whose
// clients send too many user commands, impossible view angles or a forbidden frame-rate limit, and another
// plugin unloaded under the command guard.
#include <gtest/gtest.h>

#include "output_lines.h"
#include "run_sim.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
using clitest::HasLine;
using clitest::HasLineStarting;
using clitest::RunSim;

namespace fs = std::filesystem;

// Plays the scenario text for that many seconds with transcripts.
clitest::RunResult RunScenario(const std::string& text, const char* seconds)
{
    const fs::path scenario =
        fs::temp_directory_path() / ("tesmar-protect-" + std::to_string(getpid()) + ".scenario");
    std::ofstream(scenario) << text;
    const clitest::RunResult run =
        RunSim({"--port", "0", "--scenario", scenario.string(), "--run-for", seconds, "--transcripts"});
    std::error_code ignored;
    fs::remove(scenario, ignored);
    return run;
}

TEST(TesmarSimProtections, SpeedHackerIsKickedAfterFiveSecondsAndTheHonestPlayerAndBadFpsAsTheyShouldBe)
{
    // fast sends 95 user commands a second from t=1 at 66 ticks (94 in a window of 66 ticks), honest 66.
    // "say" probes who is still there.
    // zeros and hex report fps_max 30 in forms their own clients read as 30.
    const clitest::RunResult run =
        RunScenario("join fast team=t\n"
                    "join honest team=ct\n"
                    "join lowfps team=t\n"
                    "query lowfps fps_max value=30\n"
                    "at 1 move fast rate=95 buttons=forward angles=0,90,0 speed=250\n"
                    "move honest rate=66 buttons=forward angles=0,90,0 speed=250\n"
                    "at 6.5 say fast still here\n"
                    "at 8 say fast bye\n"
                    "join zeros team=ct\n"
                    "query zeros fps_max value=" +
                        std::string(70, '0') +
                        "30\n"
                        "join hex team=ct\n"
                        "query hex fps_max value=0x1E\n",
                    "60");
    ASSERT_EQ(0, run.status) << "tesmar-sim did not run to the end\n" << run.output;
    const std::string& out = run.output;

    EXPECT_TRUE(HasLine(out, "[fast] kicked: [Tesmar] Speed-Hack Detected")) << out;
    // Still there 5.5 s after he started, gone by 7 s: more than five over-rate seconds.
    EXPECT_FALSE(HasLine(out, "[tesmar-sim] scenario line 7: \"fast\" is not on the server")) << out;
    EXPECT_TRUE(HasLine(out, "[tesmar-sim] scenario line 8: \"fast\" is not on the server")) << out;
    EXPECT_FALSE(HasLineStarting(out, "[honest] kicked:")) << out;
    for (const char* name : {"lowfps", "zeros", "hex"})
        EXPECT_TRUE(HasLine(out, std::string("[") + name +
                                     "] kicked: [Tesmar] fps_max must be set to at least \"66\""))
            << out;
}

TEST(TesmarSimProtections, AClientThatNeverAnswersIsKickedAndAPauseHoldsNoLineBack)
{
    // silent holds forbidden values of all three queried variables and answers no query; the server is
    // paused for two seconds on the way, and the line after the unpause still comes.
    const clitest::RunResult run = RunScenario("console sv_pausable 1\n"
                                               "join silent team=t\n"
                                               "cvar silent mat_dxlevel 70\n"
                                               "cvar silent fps_max 10\n"
                                               "cvar silent net_graph 3\n"
                                               "query silent mat_dxlevel never\n"
                                               "query silent fps_max never\n"
                                               "query silent net_graph never\n"
                                               "join honest team=ct\n"
                                               "at 1 console setpause\n"
                                               "at 3 console unpause\n"
                                               "at 4 say honest still here\n",
                                               "60");
    ASSERT_EQ(0, run.status) << "tesmar-sim did not run to the end\n" << run.output;
    const std::string& out = run.output;
    EXPECT_TRUE(HasLine(out, "Server paused.")) << out;
    EXPECT_NE(std::string::npos, out.find(" line 12: say honest still here\n")) << out;
    EXPECT_TRUE(
        HasLine(out, "[silent] kicked: [Tesmar] Your client did not report mat_dxlevel within 30 seconds"))
        << out;
    EXPECT_FALSE(HasLineStarting(out, "[honest] kicked:")) << out;
}

TEST(TesmarSimProtections, ViewAnglesThatAreNotNumbersAreInvalid)
{
    const clitest::RunResult run = RunScenario("join nanpitch team=t\n"
                                               "join infroll team=ct\n"
                                               "join honest team=ct\n"
                                               "at 1 move nanpitch rate=66 angles=nan,90,0 speed=250\n"
                                               "move infroll rate=66 angles=0,90,-inf velocity=inf,0,0\n"
                                               "move honest rate=66 angles=89,90,0 speed=250\n",
                                               "10");
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_TRUE(HasLine(run.output, "[nanpitch] kicked: [Tesmar] Invalid Eye-Angles Detected")) << run.output;
    EXPECT_TRUE(HasLine(run.output, "[infroll] kicked: [Tesmar] Invalid Eye-Angles Detected")) << run.output;
    EXPECT_FALSE(HasLineStarting(run.output, "[honest] kicked:")) << run.output;
}

TEST(TesmarSimProtections, AnotherPluginUnloadedUnderTheCommandGuardLeavesTheServerRunning)
{
    // The other plugin's commands are hooked, its library is unloaded, then the guard is switched off.
    const clitest::RunResult run =
        RunSim({"--port", "0", "--run-for", "2", "+plugin_load", SIM_TEST_PLUGIN_PATH, "+ts_crashblock", "0",
                "+ts_crashblock", "1", "+plugin_unload", "1", "+ts_crashblock", "0"});
    ASSERT_EQ(0, run.status) << run.output;
    const size_t unloaded = run.output.find("Unloaded plugin \"" SIM_TEST_PLUGIN_PATH "\"\n");
    ASSERT_NE(std::string::npos, unloaded) << run.output;
    const std::string after = run.output.substr(unloaded);
    EXPECT_NE(std::string::npos,
              after.find("\n[Tesmar] Unhooked ConCommands\nts_crashblock changed now \"0\"\n"))
        << run.output;
}

} // namespace
