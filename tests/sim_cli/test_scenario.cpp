// Scenario files: the clock of "at" and "wait", what each directive carries, and errors that name the
// line.
#include "options.h"
#include "scenario.h"

#include "const.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace
{

// Reads the scenario from an in-memory stream under the name "test.scenario", which is the prefix
// that every expected message in ErrorsNameTheLine starts with.
bool Parse(const std::string& text, simcli::Scenario& out, std::string& error)
{
    std::istringstream in(text);
    return simcli::ParseScenario(in, "test.scenario", out, error);
}

// The 17 lines of text give 13 directives. The comment line, the blank line, "wait 1" and the bare
// "at 10" only move the clock or are skipped, so d[2] is "join bob" and d[12] is the last query.
TEST(ScenarioParse, ClockAndDirectives)
{
    const char* text = "# comment\n"
                       "join alice steam=STEAM_0:1:1234 team=t\n"
                       "at 2.5 join \"Big Al\" steam=pending:5 team=3\n"
                       "\n"
                       "wait 1\n"
                       "join bob steam=pending:never\n"
                       "join carol steam=lan\n"
                       "at 10\n"
                       "say \"Big Al\" !ready # not a comment\n"
                       "cmd alice ts_status; ts_netinfo\n"
                       "at 12 query alice fps_max notfound\n"
                       "query bob fps_max value=999\n"
                       "move alice rate=100 buttons=jump,duck angles=0,90,0 speed=250\n"
                       "kill bob by alice\n"
                       "console ts_active 0\n"
                       "join \"Al \\\"the Pal\\\" \\\\o/\" team=t\n"
                       "query carol net_graph never\n";
    simcli::Scenario s;
    std::string error;
    ASSERT_TRUE(Parse(text, s, error)) << error;
    ASSERT_EQ(s.directives.size(), 13u);
    const auto& d = s.directives;

    EXPECT_EQ(d[0].time, 0.0);
    EXPECT_EQ(d[0].line, 2);
    EXPECT_EQ(d[0].steamId, "STEAM_0:1:1234");
    // A literal STEAM_ ID gives AFTER_DELAY validation, and team=t comes out as 2, while the
    // numeric team=3 on the next join stays 3.
    EXPECT_EQ(d[0].validation, sim::Validation::AFTER_DELAY);
    EXPECT_EQ(d[0].team, 2);

    EXPECT_EQ(d[1].time, 2.5);
    EXPECT_EQ(d[1].player, "Big Al");
    EXPECT_EQ(d[1].validateAfter, 5.0);
    EXPECT_EQ(d[1].team, 3);
    // The source keeps the directive without its "at 2.5 " prefix.
    EXPECT_EQ(d[1].source, "join \"Big Al\" steam=pending:5 team=3");

    EXPECT_EQ(d[2].time, 3.5); // wait moves the clock on from the last "at"
    EXPECT_EQ(d[2].validation, sim::Validation::NEVER);
    EXPECT_EQ(d[3].validation, sim::Validation::LAN);
    // Two pending clients, "Big Al" and bob, must not share a generated ID, so the test compares
    // them.
    EXPECT_NE(d[1].steamId, d[2].steamId) << "pending clients need IDs of their own";

    // A bare "at 10" sets the time for the lines that follow it. The say keeps "# not a comment"
    // in its text, which shows that '#' only starts a comment at the start of a line.
    EXPECT_EQ(d[4].time, 10.0);
    EXPECT_EQ(d[4].type, simcli::DirectiveType::SAY);
    EXPECT_EQ(d[4].text, "!ready # not a comment");
    // The semicolon stays inside cmd's text, so both console commands travel as one string.
    EXPECT_EQ(d[5].text, "ts_status; ts_netinfo");

    EXPECT_EQ(d[6].time, 12.0);
    // "notfound" gives status 1 with no kept value, while value=999 gives status 0 with "999" as
    // the answer.
    EXPECT_EQ(d[6].answer.status, 1);
    EXPECT_FALSE(d[6].answerKeepsValue);
    EXPECT_EQ(d[7].answer.status, 0);
    EXPECT_EQ(d[7].answer.value, "999");

    EXPECT_EQ(d[8].move.commandsPerSecond, 100.0);
    // A comma list of buttons is ORed into one mask, so jump,duck gives IN_JUMP | IN_DUCK.
    EXPECT_EQ(d[8].move.buttons, IN_JUMP | IN_DUCK);
    EXPECT_EQ(d[8].move.angles[1], 90.0f);
    EXPECT_EQ(d[8].move.speed, 250.0f);

    // "kill bob by alice" keeps the killer's name in text.
    EXPECT_EQ(d[9].text, "alice");
    EXPECT_EQ(d[10].type, simcli::DirectiveType::CONSOLE);
    EXPECT_EQ(d[10].text, "ts_active 0");

    // Inside quotes \" is a quote and \\ a backslash.
    EXPECT_EQ(d[11].player, "Al \"the Pal\" \\o/");
    // A client that never answers, not one that answers with its value.
    EXPECT_TRUE(d[12].answer.never);
    EXPECT_FALSE(d[12].answerKeepsValue);
}

// Each of the ten lines is a directive, because none is a clock line. Wall and teleport both write
// their coordinate triples into origin.
TEST(ScenarioParse, MatchToolDirectives)
{
    const char* text = "join alice\njoin bob\n"
                       "wall 15,-50,0 25,50,128\n"
                       "teleport alice 1,2.5,3\n"
                       "use alice\n"
                       "cash alice 16000\n"
                       "give bob weapon_m4a1\n"
                       "mute alice bob\n"
                       "unmute alice bob\n"
                       "voice\n";
    simcli::Scenario s;
    std::string error;
    ASSERT_TRUE(Parse(text, s, error)) << error;
    ASSERT_EQ(s.directives.size(), 10u);
    const simcli::Directive& wall = s.directives[2];
    EXPECT_EQ(wall.type, simcli::DirectiveType::WALL);
    EXPECT_EQ(wall.origin[1], -50.0f);
    // Wall reads two triples: the first goes to origin and the second to corner, so corner[2] is
    // 128 from "25,50,128".
    EXPECT_EQ(wall.corner[2], 128.0f);
    EXPECT_EQ(s.directives[3].type, simcli::DirectiveType::TELEPORT);
    EXPECT_EQ(s.directives[3].origin[1], 2.5f);
    EXPECT_EQ(s.directives[4].type, simcli::DirectiveType::USE);
    // 16000 is a valid cash amount, while 20000 and 12.5 are refused in ErrorsNameTheLine.
    EXPECT_EQ(s.directives[5].amount, 16000);
    EXPECT_EQ(s.directives[6].text, "weapon_m4a1");
    EXPECT_EQ(s.directives[7].type, simcli::DirectiveType::MUTE);
    EXPECT_EQ(s.directives[7].text, "bob");
    EXPECT_EQ(s.directives[8].type, simcli::DirectiveType::UNMUTE);
    EXPECT_EQ(s.directives[9].type, simcli::DirectiveType::VOICE);
}

// nan and ±inf are accepted in move's angles and velocity, so a cheating client's values can be
// replayed. Finite values past the engine's types, such as speed=1e39 or velocity 1e308, are
// refused below.
TEST(ScenarioParse, UserCommandsCarryWhatACheatingClientSends)
{
    simcli::Scenario s;
    std::string error;
    ASSERT_TRUE(Parse("join alice\nmove alice angles=nan,0,-inf velocity=inf,1,nan\n", s, error)) << error;
    const simcli::MoveSpec& m = s.directives[1].move;
    EXPECT_TRUE(std::isnan(m.angles[0]));
    EXPECT_EQ(m.angles[2], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(m.velocity[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(m.velocity[1], 1.0f);
    // The third velocity component is nan, which can only be checked with isnan, because nan never
    // compares equal.
    EXPECT_TRUE(std::isnan(m.velocity[2]));
}

TEST(ScenarioParse, ErrorsNameTheLine)
{
    struct Case
    {
        const char* text;
        const char* expected; // the start of the message, with the line number
    };
    // The cases cover unknown words, unknown players, time going backwards (at 4 after at 5) and
    // clock bounds. Two waits of 9000000 go past the 10000000 limit even though each one alone is
    // within it. They also cover numbers that would overflow float or double.
    const Case cases[] = {
        {"join alice\nfrobnicate alice\n", "test.scenario:2: unknown directive"},
        {"join alice\nsay bob hi\n", "test.scenario:2: no player named \"bob\""},
        {"at 5 join alice\nat 4 say alice hi\n", "test.scenario:2: at 4 is earlier"},
        {"wait soon\n", "test.scenario:1: wait needs a number"},
        {"at -1 join alice\n", "test.scenario:1: at needs a number"},
        {"join alice team=9\n", "test.scenario:1: team must be"},
        {"join alice steam=pending:later\n", "test.scenario:1: steam=pending:SECONDS"},
        {"join alice colour=red\n", "test.scenario:1: join has no option \"colour\""},
        {"join alice steam=lan validate=3\n", "test.scenario:1: validate= only goes"},
        {"\n\njoin alice\nmove alice buttons=fly\n", "test.scenario:4: bad value for buttons"},
        {"join alice\nquery alice fps_max sometimes\n", "test.scenario:2: a query is answered"},
        {"join alice\nsay alice \"unterminated\n", "test.scenario:2: unterminated quote"},
        {"join alice\nkill alice with bob\n", "test.scenario:2: usage: kill"},
        {"plant 1,2\n", "test.scenario:1: usage: plant"},
        {"wall 0,0,0\n", "test.scenario:1: usage: wall"},
        {"join alice\nteleport alice 1,2\n", "test.scenario:2: usage: teleport"},
        {"join alice\ncash alice 20000\n", "test.scenario:2: cash must be a whole number"},
        {"join alice\ncash alice 12.5\n", "test.scenario:2: cash must be a whole number"},
        {"join alice\ngive alice weapon_laser\n", "test.scenario:2: give needs a weapon class"},
        {"join alice\nmute alice bob\n", "test.scenario:2: no player named \"bob\""},
        {"join alice\nuse alice bomb\n", "test.scenario:2: usage: use"},
        {"say\n", "test.scenario:1: usage: say"},
        // Numbers past what the engine's types hold are errors, not overflows.
        {"join alice\nmove alice rate=1e308\n",
         "test.scenario:2: bad value for rate: \"1e308\" (more than 0"},
        {"join alice\nmove alice speed=1e39\n", "test.scenario:2: bad value for speed"},
        {"join alice\nmove alice velocity=0,1e308,0\n", "test.scenario:2: bad value for velocity"},
        {"join alice\nmove alice angles=nanx,0,0\n", "test.scenario:2: bad value for angles"},
        {"join alice\nmove alice speed=inf\n", "test.scenario:2: bad value for speed"},
        {"join alice\nteleport alice nan,0,0\n", "test.scenario:2: usage: teleport"},
        {"plant 1e39,0,0\n", "test.scenario:1: usage: plant"},
        {"at 1e308 join alice\n", "test.scenario:1: at needs a number of seconds (0 to 10000000)"},
        {"wait 9000000\nwait 9000000\n", "test.scenario:2: wait takes the clock past"},
        {"join alice steam=pending:1e300\n", "test.scenario:1: steam=pending:SECONDS"},
        {"join alice ping=1000\n", "test.scenario:1: ping= needs a whole number from 0 to 999"},
        {"join alice loss=2.5\n", "test.scenario:1: loss= needs a whole number from 0 to 100"},
    };
    for (const Case& c : cases)
    {
        // A fresh Scenario for each case keeps directives from one case out of the next.
        simcli::Scenario s;
        std::string error;
        EXPECT_FALSE(Parse(c.text, s, error)) << c.text;
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << "scenario: " << c.text << "\nerror: " << error;
    }
}

TEST(Options, ValuesSwitchesAndStartCommands)
{
    // DefaultOptions fills in what the arguments leave out. With no --port given, udpPort stays
    // 27015.
    simcli::Options o = simcli::DefaultOptions();
    std::string error;
    // Both "--name value" and "--name=value" are accepted. A "+" word starts a start command that
    // takes the words after it up to the next "+" word.
    ASSERT_TRUE(
        simcli::ParseOptions({"--tick-interval", "0.01", "--game-description=Day of Defeat: Source", "--lan",
                              "--run-for", "30", "--fs-fault", "flush:*/ts_logs/*", "--fs-fault=disk-full:10",
                              "+exec", "match.cfg", "+say", "hello there", "+ts_warmode", "1"},
                             o, error))
        << error;
    EXPECT_FLOAT_EQ(o.profile.tickInterval, 0.01f);
    EXPECT_EQ(o.profile.gameDescription, "Day of Defeat: Source");
    EXPECT_TRUE(o.profile.lan);
    EXPECT_EQ(o.runFor, 30.0);
    EXPECT_EQ(o.profile.udpPort, 27015);
    EXPECT_EQ(o.fsFaults, (std::vector<std::string>{"flush:*/ts_logs/*", "disk-full:10"}));
    ASSERT_EQ(o.startCommands.size(), 3u);
    EXPECT_EQ(o.startCommands[0], "exec match.cfg");
    // A word holding a space is quoted again when rebuilt, so "hello there" becomes "\"hello
    // there\"".
    EXPECT_EQ(o.startCommands[1], "say \"hello there\"");
    EXPECT_EQ(o.startCommands[2], "ts_warmode 1");

    struct Case
    {
        std::vector<std::string> args;
        const char* expected;
    };
    // These are refused: a port past 65535, a zero tick interval, a missing value, a value given
    // to a switch, an empty map, a huge or infinite run-for, and an unknown fault kind.
    const Case bad[] = {
        {{"--frobnicate", "1"}, "unknown option \"--frobnicate\""},
        {{"--port", "70000"}, "bad value for --port"},
        {{"--tick-interval", "0"}, "bad value for --tick-interval"},
        {{"--run-for"}, "--run-for needs a value"},
        {{"--lan=1"}, "--lan takes no value"},
        {{"--map", ""}, "bad value for --map"},
        {{"--run-for", "1e308"}, "bad value for --run-for"},
        {{"--run-for", "inf"}, "bad value for --run-for"},
        {{"--fs-fault", "chmod:*"}, "bad value for --fs-fault"},
    };
    for (const Case& c : bad)
    {
        // Options are reset for each case, so values from earlier cases are not carried over.
        simcli::Options options = simcli::DefaultOptions();
        EXPECT_FALSE(simcli::ParseOptions(c.args, options, error)) << c.args[0];
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

} // namespace
