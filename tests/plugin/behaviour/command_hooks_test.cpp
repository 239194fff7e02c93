// The plugin's commands in front of "alias", "sv_pure", "ent_create" and "ent_fire", and the pure level the
// plugin records from what passes through "sv_pure".
#include "plugin_test_util.h"

#include <algorithm>

using namespace plugintest;

namespace
{
const char* const ALIAS_REFUSED = "[Tesmar] Secure warning: Alias could not be applied\n";
const char* const PURE_REMOVAL_CHAT = "\x03Tesmar:\x04 sv_pure changed, Removing all players\n";
const char* const PURE_REASON = "sv_pure changed, retry your connection to the server";

int ActionCount(sim::TestServer& server, const std::string& command)
{
    const auto& actions = server.Actions();
    return static_cast<int>(std::count_if(actions.begin(), actions.end(),
                                          [&](const sim::EngineAction& a) { return a.command == command; }));
}

using CommandHooksTest = PluginTest;

TEST_F(CommandHooksTest, LoadPutsTheFourCommandsInFront)
{
    for (const char* name : {"alias", "sv_pure", "ent_create", "ent_fire"})
    {
        EXPECT_NE(std::string::npos,
                  S().ConsoleOutput().find(std::string("[Tesmar] Hooked Server ConCommand '") + name + "'\n"))
            << name;
    }
}

TEST_F(CommandHooksTest, AliasesOverSecurityNamesAreRefused)
{
    const struct
    {
        const char* line;
        const char* name;
        bool refused;
    } cases[] = {
        {"alias ts_warmode x", "ts_warmode", true},
        // Every setting of the plugin's own, variables and commands alike.
        {"alias ts_crashblock \"echo x\"", "ts_crashblock", true},
        {"alias TS_AUTORECORD x", "TS_AUTORECORD", true},
        {"alias ts_stats echo", "ts_stats", true},
        {"alias SV_CHEATS \"sv_cheats 1\"", "SV_CHEATS", true},
        {"alias rcon_password echo", "rcon_password", true},
        {"alias quit echo", "quit", true},
        {"alias warmup \"mp_restartgame 1\"", "warmup", false},
        {"alias ts_warmodes x", "ts_warmodes", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.refused ? 1 : 0, CountSubstr(ConsoleAnswer(S(), c.line), ALIAS_REFUSED));
        EXPECT_EQ(!c.refused, S().Engine().GetConsole().HasAlias(c.name));
    }
    // The refused aliases do not shadow the variables: they still set what they set.
    S().Command("ts_warmode 0");
    EXPECT_EQ("0", S().Var("ts_warmode"));
    S().Command("ts_crashblock 0");
    EXPECT_EQ("0", S().Var("ts_crashblock"));
    // Without arguments "alias" lists the aliases, as the engine's command does.
    EXPECT_NE(std::string::npos, ConsoleAnswer(S(), "alias").find("warmup : mp_restartgame 1\n"));
}

TEST_F(CommandHooksTest, AliasRefusalHoldsWhileInactive)
{
    S().Command("ts_active 0");
    EXPECT_EQ(1, CountSubstr(ConsoleAnswer(S(), "alias kickid echo"), ALIAS_REFUSED));
    EXPECT_FALSE(S().Engine().GetConsole().HasAlias("kickid"));
}

TEST_F(CommandHooksTest, ClientsCannotCreateCommandEntitiesOrFireEntities)
{
    S().Command("sv_cheats 1");
    const int alice = S().Connect("Alice", "STEAM_0:0:11", 2);
    ASSERT_NE(0, alice);
    S().AdvanceTicks(70); // past the command window of the connect

    const struct
    {
        const char* line;
        bool fromClient;
        bool runs;
    } cases[] = {
        {"ent_create point_servercommand", true, false},
        {"ent_create POINT_ClientCommand", true, false},
        {"ent_create logic_timer", true, false},
        {"ent_create prop_physics", true, true},
        {"ent_create point_servercommand", false, true},
        {"ent_fire door open", true, false},
        {"ent_fire door open", false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.line) + (c.fromClient ? " from a client" : " from the console"));
        const std::string command = std::string(c.line).substr(0, std::string(c.line).find(' '));
        const int before = ActionCount(S(), command);
        if (c.fromClient)
            S().ClientCommand(alice, c.line);
        else
            S().Command(c.line);
        EXPECT_EQ(before + (c.runs ? 1 : 0), ActionCount(S(), command));
        S().AdvanceTicks(70); // a new rate window for every case
    }
    // Nothing refused here is reported.
    EXPECT_EQ(std::string::npos, ConsoleTextSince(S(), alice, 0).find("ent_"));
}

TEST_F(CommandHooksTest, ClientEntityCommandsRunWhileInactive)
{
    S().Command("sv_cheats 1");
    S().Command("ts_active 0");
    const int alice = S().Connect("Alice", "STEAM_0:0:11", 2);
    ASSERT_NE(0, alice);
    S().ClientCommand(alice, "ent_create point_servercommand");
    S().ClientCommand(alice, "ent_fire door open");
    EXPECT_EQ(1, ActionCount(S(), "ent_create"));
    EXPECT_EQ(1, ActionCount(S(), "ent_fire"));
}

// The map reloads the server has run so far.
int ChangeLevels(sim::TestServer& server)
{
    int count = 0;
    for (const sim::ExecutedCommand& command : server.ExecutedCommands())
        count += command.line.rfind("changelevel ", 0) == 0 ? 1 : 0;
    return count;
}

class PureLevelTest : public PluginTest
{
protected:
    void SetUp() override
    {
        Boot();
        // The first level start raised the level to 2 before anyone could join.
        S().AdvanceTicks(2);
        ASSERT_EQ(2, S().Engine().Records().PureLevel());
        m_alice = S().Connect("Alice", "STEAM_0:0:11", 2);
        ASSERT_NE(0, m_alice);
    }
    int m_alice = 0;
};

TEST_F(PureLevelTest, FirstLevelStartRaisesTheLevelWithItsTagWithoutAReload)
{
    EXPECT_EQ("tesmar,ts_warmode,sv_pure2", S().Var("sv_tags"));
    EXPECT_EQ(std::string::npos, ReadLog(S()).find("sv_pure change, Removing all players"));
    EXPECT_EQ(0, ChangeLevels(S()));
    // At pure 2 nobody is warned that sv_pure is disabled.
    EXPECT_EQ(std::string::npos, PlayerAnswer(S(), m_alice, "ts_warnings").find("-sv_pure is disabled"));
}

TEST_F(PureLevelTest, LoweringToZeroIsRefusedAndTheLevelStays)
{
    const std::string notice = "\x03Tesmar:\x04 sv_pure forced to 2\n";
    int refusals = 0;
    // The engine reads "00" and "0 now" as 0 as well.
    for (const char* line : {"sv_pure 0", "sv_pure 00", "sv_pure 0 now"})
    {
        SCOPED_TRACE(line);
        const size_t executed = S().ExecutedCommands().size();
        S().Command(line);
        ++refusals;
        EXPECT_EQ(2, S().Engine().Records().PureLevel());
        bool reasserted = false;
        for (size_t i = executed; i < S().ExecutedCommands().size(); ++i)
            reasserted = reasserted || S().ExecutedCommands()[i].line == "sv_pure 2";
        EXPECT_TRUE(reasserted);
        EXPECT_EQ(refusals, CountOf(S().Texts(m_alice, MessageKind::CHAT), notice));
        EXPECT_EQ(refusals, CountSubstr(ReadLog(S()), notice));
    }
    EXPECT_TRUE(S().Kicks().empty());
    // The level players see reported is the real one.
    EXPECT_NE(std::string::npos, ConsoleAnswer(S(), "sv_pure").find("sv_pure value is 2\n"));
}

TEST_F(PureLevelTest, ChangingTheLevelSwitchesTagsAndEmptiesTheServer)
{
    S().Command("sv_pure 1");
    EXPECT_EQ(1, S().Engine().Records().PureLevel());
    EXPECT_EQ("tesmar,ts_warmode,sv_pure1", S().Var("sv_tags"));
    EXPECT_TRUE(S().Saw(m_alice, MessageKind::CHAT, PURE_REMOVAL_CHAT));
    EXPECT_EQ(std::vector<std::string>{PURE_REASON}, KickReasons(S(), "Alice"));
    EXPECT_TRUE(Executed(S(), "changelevel de_dust2"));
    // War mode raises the level to 2 at the reloaded map's start, before anyone is back: no second reload.
    S().AdvanceTicks(4);
    EXPECT_EQ(2, S().Engine().Records().PureLevel());
    EXPECT_EQ("tesmar,ts_warmode,sv_pure2", S().Var("sv_tags"));
    EXPECT_EQ(1, ChangeLevels(S()));

    // The same level again changes nothing.
    const int bob = S().Connect("Bob", "STEAM_0:0:12", 3);
    ASSERT_NE(0, bob);
    S().Command("sv_pure 2");
    EXPECT_TRUE(KickReasons(S(), "Bob").empty());
    EXPECT_FALSE(S().Saw(bob, MessageKind::CHAT, PURE_REMOVAL_CHAT));
}

TEST_F(PureLevelTest, OneAdminCommandReloadsTheMapOnce)
{
    const struct
    {
        const char* before; // run first, its reload let pass; "" for none
        const char* command;
    } cases[] = {
        {"", "sv_pure 1"},                        // war mode puts 2 back at the reloaded map's start
        {"ts_active 0;sv_pure 0", "ts_active 1"}, // the level recorded while inactive is raised then
        {"", "ts_warmode 0"},
        {"", "ts_warmode 1"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        if (c.before[0])
        {
            S().Command(c.before);
            S().AdvanceTicks(4);
        }
        ASSERT_NE(0, S().Connect("Carol", "STEAM_0:0:13", 3));
        const int before = ChangeLevels(S());
        S().Command(c.command);
        S().AdvanceTicks(6);
        EXPECT_EQ(1, ChangeLevels(S()) - before);
        EXPECT_EQ(2, S().Engine().Records().PureLevel());
    }
}

TEST_F(PureLevelTest, OtherArgumentsPassStraightThrough)
{
    for (const char* line : {"sv_pure", "sv_pure 3", "sv_pure -1", "sv_pure 2 1"})
    {
        SCOPED_TRACE(line);
        S().Command(line);
        EXPECT_EQ(2, S().Engine().Records().PureLevel());
        EXPECT_TRUE(S().Kicks().empty());
        EXPECT_EQ("tesmar,ts_warmode,sv_pure2", S().Var("sv_tags"));
    }
    EXPECT_TRUE(Executed(S(), "sv_pure 3")); // it reached the engine, which refused it itself
}

TEST_F(PureLevelTest, WhileInactiveTheRecordFollowsSilently)
{
    S().Command("ts_active 0");
    S().Command("sv_pure 0");
    EXPECT_EQ(0, S().Engine().Records().PureLevel());
    EXPECT_TRUE(S().Kicks().empty());
    EXPECT_FALSE(S().Saw(m_alice, MessageKind::CHAT, PURE_REMOVAL_CHAT));
    // Active again, the recorded 0 is raised at the next map start.
    S().Command("ts_active 1");
    S().AdvanceTicks(3);
    EXPECT_EQ(2, S().Engine().Records().PureLevel());
}

TEST_F(PureLevelTest, AnAdminsLevelOneIsKeptAtMapStartWithoutWarMode)
{
    S().Command("ts_warmode 0");
    S().AdvanceTicks(2);
    S().Command("sv_pure 1");
    S().AdvanceTicks(2);
    ASSERT_EQ(1, S().Engine().Records().PureLevel());
    const size_t executed = S().ExecutedCommands().size();
    S().Engine().Levels().ChangeLevel("de_nuke");
    for (size_t i = executed; i < S().ExecutedCommands().size(); ++i)
        EXPECT_NE("sv_pure 2", S().ExecutedCommands()[i].line);
    EXPECT_EQ(1, S().Engine().Records().PureLevel());
    EXPECT_EQ("tesmar,sv_pure1", S().Var("sv_tags"));
}
} // namespace
