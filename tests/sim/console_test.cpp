// The console: command buffer timing, the issuing client's slot, precedence of later registrations,
// config files, aliases, cheat protection and the engine's variables.
#include "sim_test_util.h"

#include "engine/engine_interfaces.h"
#include "icvar.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace sim;

TEST(CommandBuffer, QueuedLinesWaitForTheNextFrameUnlessExecuted)
{
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int p = s.Connect("Alice");

    size_t mark = s.ConsoleOutput().size();
    // The plugin only queues the line; it runs at the next frame, not during the command.
    s.ClientCommand(p, "tp_queue echo queued");
    EXPECT_EQ(s.ConsoleSince(mark).find("tp echo: queued"), std::string::npos);
    s.AdvanceTicks(1);
    EXPECT_NE(s.ConsoleSince(mark).find("tp echo: queued"), std::string::npos);

    mark = s.ConsoleOutput().size();
    // This time the plugin also executes the buffer, so the echo runs before its ClientCommand
    // returns.
    s.ClientCommand(p, "tp_queue_exec echo now");
    std::string since = s.ConsoleSince(mark);
    ASSERT_NE(since.find("tp echo: now"), std::string::npos);
    EXPECT_LT(since.find("tp echo: now"), since.find("tp_queue_exec returned"));

    // Queued lines run as the server console, whoever queued them.
    const ExecutedCommand& last = s.ExecutedCommands().back();
    EXPECT_EQ(last.line, "echo now");
    EXPECT_EQ(last.commandClient, -1);
}

TEST(CommandBuffer, LinesSplitOnSemicolonsAndLineEndsOutsideQuotes)
{
    // Separators inside quotes stay, pieces lose their surrounding spaces and empty pieces are
    // dropped, which leaves nothing of " ;; \n".
    EXPECT_EQ(Console::SplitLines("a 1; b \"x;y\"\nc"), (std::vector<std::string>{"a 1", "b \"x;y\"", "c"}));
    EXPECT_EQ(Console::SplitLines(" ;; \n"), std::vector<std::string>{});
}

TEST(CommandClient, EveryCommandNamesTheIssuingSlot)
{
    struct Case
    {
        const char* who;
        int expected;
    };
    TestServer s;
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    int alice = s.Connect("Alice");
    int bob = s.Connect("Bob");
    ASSERT_EQ(bob, 2);
    s.WriteGameFile("cfg/who.cfg", "tp_whoami\n");
    // Clients report zero-based slots, one less than their index, while the server console and
    // config files report -1.
    for (const Case& c : {Case{"alice", 0}, Case{"bob", 1}, Case{"console", -1}, Case{"config", -1}})
    {
        size_t mark = s.ConsoleOutput().size();
        std::string who = c.who;
        if (who == "alice")
            s.ClientCommand(alice, "tp_whoami");
        else if (who == "bob")
            s.ClientCommand(bob, "tp_whoami");
        else if (who == "console")
            s.Command("tp_whoami");
        else
        {
            // The slot of the last client command must not leak into the file's commands.
            s.ClientCommand(alice, "tp_whoami");
            s.Command("exec who.cfg");
        }
        std::string since = s.ConsoleSince(mark);
        std::string expected = "tp_whoami " + std::to_string(c.expected) + "\n";
        // rfind takes the last tp_whoami line, so in the config case Alice's earlier 0 does not
        // count. The next check requires that this last line be the expected one.
        EXPECT_NE(since.rfind(expected), std::string::npos) << c.who << ": " << since;
        EXPECT_EQ(since.rfind("tp_whoami "), since.rfind(expected)) << c.who;
    }
    // A client's command for the plugin is announced with his slot before ClientCommand.
    size_t mark = s.ConsoleOutput().size();
    s.ClientCommand(bob, "hello");
    std::string since = s.ConsoleSince(mark);
    // For the same client, SetCommandClient gives slot 1 and ClientCommand gives index 2.
    EXPECT_LT(since.find("cb: SetCommandClient 1"), since.find("cb: ClientCommand 2 hello"));
}

TEST(Console, LaterRegistrationWinsUntilUnregistered)
{
    TestServer s;
    s.Command("echo before");
    // While loaded, the plugin's echo, printing "tp echo:", takes the name; unloading brings the
    // engine's echo back.
    ASSERT_TRUE(s.LoadPlugin(simtest::TestPluginPath()));
    s.Command("echo during");
    s.UnloadPlugins();
    s.Command("echo after");
    std::string out = s.ConsoleOutput();
    // Position 0 means nothing was printed before the first command.
    EXPECT_EQ(out.find("before\n"), 0u);
    EXPECT_NE(out.find("tp echo: during"), std::string::npos);
    EXPECT_NE(out.find("\nafter\n"), std::string::npos);
    EXPECT_EQ(out.find("tp echo: after"), std::string::npos);
}

TEST(Console, ConfigFilesAliasesAndBounds)
{
    TestServer s;
    // The // comment is cut, the semicolon separates two commands, and the alias is defined from
    // within the file.
    s.WriteGameFile("cfg/match.cfg",
                    "sv_cheats 1 // comment\nmp_startmoney 20000; alias go \"echo going\"\n");
    // Given without .cfg, the name still finds match.cfg.
    s.Command("exec match");
    EXPECT_EQ(s.Var("sv_cheats"), "1");
    EXPECT_EQ(s.Var("mp_startmoney"), "16000"); // clamped to its maximum
    s.Command("go");
    EXPECT_NE(s.ConsoleOutput().find("going\n"), std::string::npos);
    // A path climbing out with .. is refused.
    s.Command("exec ../../etc/passwd");
    EXPECT_NE(s.ConsoleOutput().find("invalid path"), std::string::npos);
    s.Command("exec missing.cfg");
    // The error names the file together with the system's reason.
    EXPECT_NE(s.ConsoleOutput().find("couldn't exec missing.cfg (No such file or directory)"),
              std::string::npos);
    // A server.cfg that is there but cannot be read is not skipped quietly at the level's start.
    std::filesystem::create_directories(s.GameDir() + "/cfg/server.cfg");
    s.Command("changelevel de_dust2");
    s.AdvanceTicks(2);
    EXPECT_NE(s.ConsoleOutput().find("exec: couldn't exec server.cfg (Is a directory)\n"), std::string::npos)
        << s.ConsoleOutput();
    s.Command("no_such_thing");
    EXPECT_NE(s.ConsoleOutput().find("Unknown command \"no_such_thing\""), std::string::npos);
}

TEST(Console, AliasesThatExpandIntoThemselvesStop)
{
    struct Case
    {
        const char* what;
        const char* define;
    };
    for (const Case& c :
         {Case{"itself", "alias loop loop"}, Case{"fourfold", "alias loop \"loop;loop;loop;loop\""}})
    {
        TestServer s;
        // Fresh server per case; with four copies a line, each level of expansion would grow
        // fourfold if nothing stopped it.
        s.Command(c.define);
        size_t before = s.ExecutedCommands().size();
        s.Command("loop");
        EXPECT_NE(s.ConsoleOutput().find("Alias \"loop\" nests too deep"), std::string::npos) << c.what;
        // The nesting stops well under 5000 commands, and the console keeps working afterwards.
        EXPECT_LT(s.ExecutedCommands().size() - before, 5000u) << c.what;
        s.Command("echo still here");
        EXPECT_NE(s.ConsoleOutput().find("still here\n"), std::string::npos) << c.what;
    }
}

TEST(Console, CheatCommandsFromClientsNeedSvCheats)
{
    TestServer s;
    int p = s.Connect("Alice");
    const size_t before = s.Actions().size(); // his client's voice reports reached the game
    s.ClientCommand(p, "ent_fire door open");
    EXPECT_TRUE(s.Saw(p, MessageKind::CONSOLE, "Can't use cheat command ent_fire"));
    // A refused cheat command reaches the game as no action.
    EXPECT_EQ(s.Actions().size(), before);
    s.Command("sv_cheats 1");
    s.ClientCommand(p, "ent_create point_servercommand");
    ASSERT_EQ(s.Actions().size(), before + 1);
    EXPECT_EQ(s.Actions().back().command, "ent_create");
    EXPECT_EQ(s.Actions().back().detail, "point_servercommand");
    // The action runs with the client's zero-based slot as issuer.
    EXPECT_EQ(s.ExecutedCommands().back().commandClient, p - 1);
}

TEST(Console, PauseHonoursSvPausable)
{
    TestServer s;
    s.AdvanceTicks(10);
    // sv_pausable is off at first, so pause does nothing.
    s.Command("pause");
    EXPECT_FALSE(s.Engine().Clock().IsPaused());
    s.Command("sv_pausable 1");
    s.Command("pause");
    ASSERT_TRUE(s.Engine().Clock().IsPaused());
    float before = s.Now();
    int frames = s.Engine().Clock().Globals().framecount;
    // While paused, game time stays put but frames still count: five ticks add five to framecount.
    s.AdvanceTicks(5);
    EXPECT_EQ(s.Now(), before);
    EXPECT_EQ(s.Engine().Clock().Globals().framecount, frames + 5);
    // pause toggles, so a second pause resumes and time moves again.
    s.Command("pause");
    s.AdvanceTicks(1);
    EXPECT_GT(s.Now(), before);
}

TEST(Console, ALineOf511CharactersOrMoreIsRefusedByTheTokenizer)
{
    TestServer s;
    const std::string warning =
        "CCommand::Tokenize: Encountered command which overflows the tokenizer buffer.. Skipping!\n";
    for (size_t length : {510u, 511u, 600u})
    {
        SCOPED_TRACE(length);
        // With "echo " the line has exactly length characters: 510 is echoed, while 511 and 600
        // print only the tokenizer's warning.
        const std::string line = "echo " + std::string(length - 5, 'x');
        size_t mark = s.ConsoleOutput().size();
        s.Command(line);
        EXPECT_EQ(s.ConsoleSince(mark), length < 511 ? line.substr(5) + "\n" : warning);
    }
}

TEST(Console, SetpauseAndUnpauseSetThePauseStateUnderTheSameRule)
{
    TestServer s;
    s.AdvanceTicks(1);
    s.Command("setpause");
    EXPECT_FALSE(s.Engine().Clock().IsPaused());
    EXPECT_NE(s.ConsoleOutput().find("Pause not allowed on this server."), std::string::npos);
    s.Command("sv_pausable 1");
    // setpause and unpause set a state (twice is the same as once); pause toggles it.
    for (const char* line : {"setpause", "setpause"})
    {
        s.Command(line);
        EXPECT_TRUE(s.Engine().Clock().IsPaused()) << line;
    }
    const float before = s.Now();
    s.AdvanceTicks(3);
    EXPECT_EQ(s.Now(), before);
    for (const char* line : {"unpause", "unpause"})
    {
        s.Command(line);
        EXPECT_FALSE(s.Engine().Clock().IsPaused()) << line;
    }
    s.AdvanceTicks(1);
    EXPECT_GT(s.Now(), before);
    // unpause reaches the game as an action too, and it is the last one.
    ASSERT_GE(s.Actions().size(), 2u);
    EXPECT_EQ(s.Actions().back().command, "unpause");
}

TEST(Console, SvPureIsACommandTheEngineKeeps)
{
    TestServer s;
    s.Command("sv_pure 2");
    EXPECT_EQ(s.Engine().Records().PureLevel(), 2);
    // 7 is refused and the level stays 2. sv_pure exists as a command but not as a variable.
    s.Command("sv_pure 7");
    EXPECT_EQ(s.Engine().Records().PureLevel(), 2);
    EXPECT_EQ(s.FindVar("sv_pure"), nullptr);
    EXPECT_NE(s.Engine().GetConsole().Registry().FindCommand("sv_pure"), nullptr);
}

TEST(EngineVariables, DefaultsFlagsAndBounds)
{
    struct Case
    {
        const char* name;
        const char* value;
        int flags;
        bool hasMax;
        float max;
    };
    const Case cases[] = {
        {"sv_rcon_minfailures", "5", 0, true, 20},
        {"sv_rcon_maxfailures", "10", 0, true, 20},
        {"sv_rcon_minfailuretime", "30", 0, false, 0},
        {"sv_cheats", "0", FCVAR_NOTIFY, false, 0},
        {"mp_startmoney", "800", FCVAR_GAMEDLL | FCVAR_NOTIFY, true, 16000},
        {"tv_delay", "10", 0, false, 0},
        {"sv_tags", "", FCVAR_NOTIFY, false, 0},
        {"coop", "0", FCVAR_NOTIFY, false, 0},
        {"sv_maxupdaterate", "60", FCVAR_REPLICATED, false, 0},
    };
    TestServer s;
    for (const Case& c : cases)
    {
        ConVar* var = s.FindVar(c.name);
        ASSERT_NE(var, nullptr) << c.name;
        EXPECT_STREQ(var->GetString(), c.value) << c.name;
        // Only requires these flags to be set; others may be set as well.
        EXPECT_EQ(var->GetFlags() & c.flags, c.flags) << c.name;
        float max = 0;
        // GetMax tells whether a maximum exists and writes it to max.
        EXPECT_EQ(var->GetMax(max), c.hasMax) << c.name;
        if (c.hasMax)
        {
            EXPECT_EQ(max, c.max) << c.name;
        }
    }
    // This profile has no sensitivity, while the client-build profile below adds it.
    EXPECT_EQ(s.FindVar("sensitivity"), nullptr);
    // The seventeen variables a plugin looks up at load all exist.
    for (const char* name :
         {"sv_client_predict", "sv_client_cmdrate_difference", "sv_client_min_interp_ratio",
          "sv_client_max_interp_ratio", "sv_lan", "sv_cheats", "sv_consistency", "sv_pure_kick_clients",
          "sv_pausable", "tv_delay", "mp_startmoney", "sv_minrate", "sv_maxrate", "sv_mincmdrate",
          "sv_maxcmdrate", "sv_minupdaterate", "sv_maxupdaterate"})
        EXPECT_NE(s.FindVar(name), nullptr) << name;
}

TEST(EngineVariables, ProfilesWithoutTvDelayOrAsAGameClient)
{
    ServerProfile profile;
    profile.noTvDelay = true;
    profile.clientBuild = true;
    profile.lan = true;
    // noTvDelay removes tv_delay, clientBuild adds sensitivity and lan sets sv_lan to 1.
    TestServer s(profile);
    EXPECT_EQ(s.FindVar("tv_delay"), nullptr);
    EXPECT_NE(s.FindVar("sensitivity"), nullptr);
    EXPECT_EQ(s.Var("sv_lan"), "1");
}

TEST(CommandBuffer, ConfigsThatExecThemselvesAreCutAtTheBoundForOneLine)
{
    TestServer s;
    // Six self-execs a line would fan out into 6^depth commands.
    std::string config;
    for (int i = 0; i < 6; ++i)
        config += "exec loop.cfg\n";
    s.WriteGameFile("cfg/loop.cfg", config);
    size_t mark = s.ConsoleOutput().size();
    size_t executed = s.ExecutedCommands().size();
    s.Command("exec loop.cfg");
    std::string printed = s.ConsoleSince(mark);
    // The cut is printed once for the line, and at most MAX_COMMANDS_PER_LINE commands run.
    const std::string cut = "Command line expands into more than 16384 commands; the rest is not run\n";
    size_t first = printed.find(cut);
    ASSERT_NE(first, std::string::npos) << printed.substr(0, 400);
    EXPECT_EQ(printed.find(cut, first + 1), std::string::npos) << "said once";
    EXPECT_LE(s.ExecutedCommands().size() - executed, static_cast<size_t>(Console::MAX_COMMANDS_PER_LINE));
    // The next line has its own allowance.
    mark = s.ConsoleOutput().size();
    s.Command("echo after");
    EXPECT_EQ(s.ConsoleSince(mark), "after\n");
}

TEST(CommandBuffer, EveryCommandOfAVeryLongLineRunsInOrder)
{
    TestServer s;
    const int count = 100000;
    // 100000 sv_gravity commands plus one echo, far more than the 16384 that cut the
    // self-executing config, yet every one runs, so that bound does not cut commands written out
    // in the line itself.
    std::string line;
    for (int i = 0; i < count; ++i)
        line += "sv_gravity " + std::to_string(i % 1000) + ";";
    line += "echo done";
    size_t executed = s.ExecutedCommands().size();
    size_t mark = s.ConsoleOutput().size();
    s.Command(line);
    EXPECT_EQ(s.ExecutedCommands().size() - executed, static_cast<size_t>(count + 1));
    // The last value set is 99999 % 1000 = 999, and sv_gravity prints nothing, so done is the only
    // output.
    EXPECT_EQ(s.Var("sv_gravity"), "999");
    EXPECT_EQ(s.ConsoleSince(mark), "done\n");
}

TEST(CommandBuffer, AStopSignalEndsALongLineBetweenTwoCommands)
{
    TestServer s;
    // The console checks the flag between commands; trip sets it, so echo after and the exec never
    // run.
    volatile std::sig_atomic_t stop = 0;
    s.Engine().GetConsole().SetStopFlag(&stop);
    s.Engine().GetConsole().AddCommand("trip", "", 0, [&stop](const CCommand&) { stop = 1; });
    size_t mark = s.ConsoleOutput().size();
    s.Command("echo before; trip; echo after; exec server.cfg");
    EXPECT_EQ(s.ConsoleSince(mark), "before\n");
    EXPECT_FALSE(s.Engine().GetConsole().HasQueued()) << "the rest of the line is dropped";
    // stop is declared after s and destroyed before it, so the console is given null instead of
    // being left pointing at the local.
    s.Engine().GetConsole().SetStopFlag(nullptr);
}
