// The movement hook on the game's ProcessMovement, driven with user commands the way the game runs them:
// the speed-hack windows at 66 ticks, the bunny and crouch fixes, the view-angle check, the war-mode
// upward cap, the players it must leave alone, and its four switches.
#include "plugin_test_util.h"

#include "const.h"
#include "game/game_side.h"
#include "game/entities.h"
#include "game/game_movement.h"

#include <cmath>
#include <limits>

using namespace plugintest;

namespace
{
const char* const SPEEDHACK_REASON = "[Tesmar] Speed-Hack Detected";
const char* const VIEWANGLES_REASON = "[Tesmar] Invalid Eye-Angles Detected";
const float MAX_SPEED = 250.0f;
const float NAN_ANGLE = std::numeric_limits<float>::quiet_NaN();
const float INF_ANGLE = std::numeric_limits<float>::infinity();
// A speed window: one second of commands at the tick rate, 66 ticks of 0.015 s.
const int WINDOW_TICKS = 66;
const double TICK_SECONDS = 0.015;

class MovementTest : public PluginTest
{
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        m_alice = S().Connect("Alice", "STEAM_0:0:11", 2);
        ASSERT_NE(0, m_alice);
    }

    CCSPlayer* Player(int client) { return S().Engine().Rules().Player(client); }

    // One user command in the current tick, through the game's (hooked) ProcessMovement; what the game
    // received after the hook.
    CMoveData Send(int client, int buttons, const Vector& velocity, const QAngle& angles = QAngle())
    {
        CCSPlayer* player = Player(client);
        EXPECT_NE(nullptr, player);
        if (!player)
            return CMoveData();
        CMoveData move;
        sim::GameMovement::SetupMove(player, angles, buttons, velocity, &move);
        S().Engine().Game().ProcessMovement(player, &move);
        return player->GetLastAppliedMove();
    }

    // Count commands in one tick; the velocity of the last one as the game received it.
    float SendBatch(int client, int count, float speed)
    {
        CMoveData last;
        for (int i = 0; i < count && Player(client); ++i)
            last = Send(client, 0, Vector(speed, 0.0f, 0.0f));
        return last.m_vecVelocity.x;
    }

    // Lands the player, waits, then jumps at `speed` (split 0.6 / 0.8 between x and y): the share of the
    // horizontal velocity the game received.
    float JumpAfterLanding(int client, int ticksAfterLanding, float speed)
    {
        S().Engine().Rules().SetPlayerOrigin(client, Vector());
        Player(client)->SetFlags(0); // airborne, just above the floor
        Send(client, 0, Vector());   // the game lands him
        EXPECT_TRUE(Player(client)->GetFlags() & FL_ONGROUND);
        S().AdvanceTicks(1);
        Send(client, 0, Vector()); // first command on the ground: the landing
        S().AdvanceTicks(ticksAfterLanding);
        const CMoveData got = Send(client, IN_JUMP, Vector(speed * 0.6f, speed * 0.8f, 0.0f));
        EXPECT_NEAR(got.m_vecVelocity.x / (speed * 0.6f), got.m_vecVelocity.y / (speed * 0.8f), 0.0001f);
        return got.m_vecVelocity.x / (speed * 0.6f);
    }

    // Ducks, releases, waits, then presses duck again: the buttons the game received.
    int DuckAfterRelease(int client, int ticksAfterRelease)
    {
        Send(client, IN_DUCK, Vector());
        S().AdvanceTicks(1);
        Send(client, 0, Vector()); // released; the game stands him up over the next commands
        EXPECT_TRUE(Player(client)->GetFlags() & FL_DUCKING);
        S().AdvanceTicks(ticksAfterRelease);
        EXPECT_TRUE(Player(client)->GetFlags() & FL_DUCKING);
        return Send(client, IN_DUCK, Vector()).m_nButtons;
    }

    int m_alice = 0;
};

TEST_F(MovementTest, SpeedWindowsAt66Ticks)
{
    // Each batch closes the window of the one before. 68 commands a window are allowed; from 69 on a window
    // is over-rate and, once two in a row were, the velocity is scaled by 66 / last window count.
    struct Case
    {
        int perWindow;
        float expectedFactorFromThirdWindow;
    };
    const Case cases[] = {{66, 1.0f}, {68, 1.0f}, {69, 66.0f / 69.0f}, {80, 66.0f / 80.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.perWindow);
        S().Engine().Rules().Spawn(m_alice); // a fresh record
        S().AdvanceTicks(1);
        for (int window = 1; window <= 6; ++window)
        {
            const float got = SendBatch(m_alice, c.perWindow, 200.0f);
            const float factor = window >= 3 ? c.expectedFactorFromThirdWindow : 1.0f;
            EXPECT_FLOAT_EQ(200.0f * factor, got) << "window " << window;
            S().AdvanceTicks(WINDOW_TICKS);
        }
    }
    EXPECT_TRUE(KickReasons(S(), "Alice").empty());
}

TEST_F(MovementTest, FiveOverRateWindowsThenTheNinetiethCommandKicks)
{
    for (int window = 1; window <= 5; ++window)
    {
        SendBatch(m_alice, 95, 200.0f);
        S().AdvanceTicks(WINDOW_TICKS);
    }
    // The sixth window: five over-rate windows are behind him; 89 commands are still tolerated.
    SendBatch(m_alice, 89, 200.0f);
    S().AdvanceTicks(1);
    EXPECT_TRUE(KickReasons(S(), "Alice").empty());
    // 89 commands in the tick before and this one make 90.
    SendBatch(m_alice, 1, 200.0f);
    S().AdvanceTicks(1);
    EXPECT_EQ(std::vector<std::string>{SPEEDHACK_REASON}, KickReasons(S(), "Alice"));
}

TEST_F(MovementTest, PlayersTheHookLeavesAlone)
{
    // Hundreds of commands a window with impossible view angles: none of them is changed or kicked.
    const int bot = S().AddBot("Bot", 3);
    const int dead = S().Connect("Dead", "STEAM_0:0:12", 3);
    const int spectator = S().Connect("Watcher", "STEAM_0:0:13", 1);
    const int ladder = S().Connect("Climber", "STEAM_0:0:14", 2);
    const int noclip = S().Connect("Ghost", "STEAM_0:0:15", 2);
    const int rider = S().Connect("Rider", "STEAM_0:0:16", 3);
    S().Kill(dead);
    S().Engine().Rules().SetPlayerMoveType(ladder, MOVETYPE_LADDER);
    S().Engine().Rules().SetPlayerMoveType(noclip, MOVETYPE_NOCLIP);
    S().Engine().Rules().SetInVehicle(rider, true);
    const std::pair<int, const char*> players[] = {{bot, "Bot"},           {dead, "Dead"},
                                                   {spectator, "Watcher"}, {ladder, "Climber"},
                                                   {noclip, "Ghost"},      {rider, "Rider"}};
    S().AdvanceSeconds(3.5);
    for (int window = 0; window < 8; ++window)
    {
        for (const auto& player : players)
        {
            for (int i = 0; i < 150; ++i)
            {
                const CMoveData got =
                    Send(player.first, IN_JUMP, Vector(400.0f, 0.0f, 500.0f), QAngle(120, 0, 120));
                EXPECT_EQ(400.0f, got.m_vecVelocity.x) << player.second;
            }
        }
        S().AdvanceTicks(WINDOW_TICKS);
    }
    for (const auto& player : players)
        EXPECT_TRUE(KickReasons(S(), player.second).empty()) << player.second;
}

// The hook remembers which slot and kind of client each player entity is; whatever the game does to its
// players afterwards, every command must be judged on who the player is now. Probe: the war-mode cap on
// an airborne command, which applies exactly to the players the checks apply to.
TEST_F(MovementTest, PlayersAreJudgedAsTheyAreNowNotAsTheyWereAtTheirFirstCommand)
{
    auto checked = [&](int client)
    {
        Player(client)->SetFlags(0);
        const float z = Send(client, 0, Vector(0.0f, 0.0f, 400.0f)).m_vecVelocity.z;
        Player(client)->SetFlags(FL_ONGROUND);
        S().AdvanceTicks(1);
        return z == 305.0f;
    };
    ASSERT_TRUE(checked(m_alice));

    // Life, vehicle and team change after his first command.
    S().Kill(m_alice);
    EXPECT_FALSE(checked(m_alice)) << "dead";
    S().Engine().Rules().Spawn(m_alice);
    EXPECT_TRUE(checked(m_alice)) << "spawned again";
    S().Engine().Rules().SetInVehicle(m_alice, true);
    EXPECT_FALSE(checked(m_alice)) << "in a vehicle";
    S().Engine().Rules().SetInVehicle(m_alice, false);
    EXPECT_TRUE(checked(m_alice)) << "out of the vehicle";
    S().JoinTeam(m_alice, 1);
    S().Engine().Rules().SetPlayerMoveType(m_alice,
                                           MOVETYPE_WALK); // only the spectator question stops him now
    EXPECT_FALSE(checked(m_alice)) << "spectator";
    S().JoinTeam(m_alice, 3);
    EXPECT_TRUE(checked(m_alice)) << "back in the game";

    // A slot changes hands between a bot and a human; the new client's entity is often built where the old
    // one's was.
    const int bot = S().AddBot("Bot", 3);
    EXPECT_FALSE(checked(bot)) << "bot";
    S().Disconnect(bot);
    const int human = S().Connect("Heir", "STEAM_0:0:12", 3);
    ASSERT_EQ(bot, human);
    EXPECT_TRUE(checked(human)) << "the human after the bot";
    S().Disconnect(human);
    const int bot2 = S().AddBot("Bot2", 2);
    ASSERT_EQ(human, bot2);
    EXPECT_FALSE(checked(bot2)) << "the bot after the human";

    // A new level builds every entity again, not necessarily where each player's was: here the allocator
    // tends to hand the human the bot's old place and the bot the human's.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        S().Engine().Levels().ChangeLevel("de_nuke");
        S().AdvanceTicks(2);
        EXPECT_TRUE(checked(m_alice));
        EXPECT_FALSE(checked(bot2));
    }
    EXPECT_TRUE(KickReasons(S(), "Alice").empty());
}

TEST_F(MovementTest, BunnyFixCutsAFastJumpRightAfterLanding)
{
    struct Case
    {
        int ticksAfterLanding;
        float speedTimesMax;
        float expectedShare; // of the horizontal velocity kept
    };
    const Case cases[] = {
        {13, 1.2f, 1.0f / 1.44f}, // 0.195 s after landing at 1.2 x max: max^2 / speed^2
        {13, 1.04f, 1.0f},        // 0.925 is not below 0.91
        {17, 1.2f, 1.0f},         // 0.255 s: too late for the fix
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ticksAfterLanding);
        S().AdvanceTicks(20);
        EXPECT_NEAR(c.expectedShare,
                    JumpAfterLanding(m_alice, c.ticksAfterLanding, MAX_SPEED * c.speedTimesMax), 0.0001f);
    }
}

TEST_F(MovementTest, CrouchFixIgnoresADuckPressedRightAfterReleaseOnTheGround)
{
    EXPECT_EQ(0, DuckAfterRelease(m_alice, 10)) << "0.15 s after release: ignored";
    Send(m_alice, 0, Vector());
    S().AdvanceTicks(21);
    ASSERT_TRUE(Player(m_alice)->GetFlags() & FL_DUCKING);
    EXPECT_EQ(IN_DUCK, Send(m_alice, IN_DUCK, Vector()).m_nButtons) << "0.465 s after release: works";

    // In the air the fix does nothing.
    Send(m_alice, 0, Vector());
    S().AdvanceTicks(1);
    Player(m_alice)->SetFlags(FL_DUCKING);
    EXPECT_EQ(IN_DUCK, Send(m_alice, IN_DUCK, Vector()).m_nButtons);
}

TEST_F(MovementTest, ViewAnglesOutOfRangeKickOnceWithOneLogLine)
{
    struct Case
    {
        const char* name;
        QAngle angles;
        bool kicked;
        const char* logLine;
    };
    const Case cases[] = {
        {"Pitch90", QAngle(90.0f, 0.0f, 0.0f), false, nullptr},
        {"Pitch300", QAngle(300.0f, 0.0f, 0.0f), false, nullptr}, // -60
        {"PitchHalf", QAngle(90.5f, 0.0f, 0.0f), true,
         "Kicked player with invalid eye-angles: x=90.50, z=0.00\n"},
        {"Roll100", QAngle(0.0f, 0.0f, 100.0f), true,
         "Kicked player with invalid eye-angles: x=0.00, z=100.00\n"},
        {"Pitch200", QAngle(200.0f, 0.0f, 0.0f), true,
         "Kicked player with invalid eye-angles: x=-160.00, z=0.00\n"},
        // Not finite numbers: invalid, whichever angle.
        {"PitchNaN", QAngle(NAN_ANGLE, 0.0f, 0.0f), true,
         "Kicked player with invalid eye-angles: x=nan, z=0.00\n"},
        {"RollNaN", QAngle(0.0f, 0.0f, NAN_ANGLE), true,
         "Kicked player with invalid eye-angles: x=0.00, z=nan\n"},
        {"RollInf", QAngle(0.0f, 0.0f, INF_ANGLE), true,
         "Kicked player with invalid eye-angles: x=0.00, z=inf\n"},
        {"YawNaN", QAngle(0.0f, NAN_ANGLE, 0.0f), true, nullptr},
        {"YawInf", QAngle(0.0f, -INF_ANGLE, 0.0f), true, nullptr},
    };
    for (const Case& c : cases)
    {
        const int player = S().Connect(c.name, "STEAM_0:0:20", 3);
        ASSERT_NE(0, player) << c.name;
        S().AdvanceSeconds(1.0);
        for (int i = 0; i < 5; ++i)
            Send(player, 0, Vector(), c.angles);
        S().AdvanceTicks(1);
        const std::vector<std::string> expected =
            c.kicked ? std::vector<std::string>{VIEWANGLES_REASON} : std::vector<std::string>{};
        EXPECT_EQ(expected, KickReasons(S(), c.name)) << c.name;
        if (c.logLine)
        {
            EXPECT_EQ(1, CountSubstr(ReadLog(S()), c.logLine)) << c.name;
        }
    }
    EXPECT_EQ(8, CountSubstr(ReadLog(S()), "Kicked player with invalid eye-angles"));
}

// The angles are looked at on every command: a client cannot learn when to send valid ones.
TEST_F(MovementTest, ViewAnglesValidOnlyNowAndThenAreFoundAndValidOnesNeverKick)
{
    // Valid for 0.2 s around every 3.015 s after his spawn, pitch 120 the rest of the time.
    S().Engine().Rules().Spawn(m_alice);
    for (int tick = 1; tick <= 60 * 66 && KickReasons(S(), "Alice").empty(); ++tick)
    {
        const double sinceSpawn = tick * TICK_SECONDS;
        const double phase = std::fmod(sinceSpawn + 0.1, 3.015);
        Send(m_alice, 0, Vector(), QAngle(phase < 0.2 ? 0.0f : 120.0f, 0.0f, 0.0f));
        S().AdvanceTicks(1);
    }
    EXPECT_EQ(std::vector<std::string>{VIEWANGLES_REASON}, KickReasons(S(), "Alice"));
    EXPECT_EQ(1, CountSubstr(ReadLog(S()), "Kicked player with invalid eye-angles: x=120.00, z=0.00\n"));

    // A minute of every valid pitch and roll, both ways of writing them, and any finite yaw.
    const int bob = S().Connect("Bob", "STEAM_0:0:12", 3);
    ASSERT_NE(0, bob);
    for (int tick = 0; tick < 60 * 66; ++tick)
    {
        const float sweep = static_cast<float>(tick % 181) - 90.0f; // -90 .. 90
        const float pitch = tick % 2 ? sweep : (sweep < 0.0f ? sweep + 360.0f : sweep);
        Send(bob, 0, Vector(), QAngle(pitch, static_cast<float>(tick) * 7.0f, -sweep));
        S().AdvanceTicks(1);
    }
    EXPECT_TRUE(KickReasons(S(), "Bob").empty());
}

// A client that sends a steady rate of commands, spread over the ticks as the network delivers them.
TEST_F(MovementTest, SpeedKickComesAboveNinetyCommandsAWindowOnly)
{
    struct Case
    {
        const char* name;
        double perSecond; // commands per second of game time
        bool kicked;
    };
    // 66 ticks of 0.015 s make a window: 66.7/s is one command a tick, 89.5/s gives windows of 88 or 89
    // commands, 92/s windows of 91.
    const Case cases[] = {
        {"OnePerTick", 1.0 / TICK_SECONDS, false}, {"Below", 89.5, false}, {"Above", 92.0, true}};
    for (const Case& c : cases)
    {
        const int player = S().Connect(c.name, "STEAM_0:0:30", 3);
        ASSERT_NE(0, player) << c.name;
        S().AdvanceTicks(1);
        long sent = 0;
        float lastSpeed = 0.0f;
        for (int tick = 1; tick <= 30 * 66 && KickReasons(S(), c.name).empty(); ++tick)
        {
            const long due = static_cast<long>(tick * TICK_SECONDS * c.perSecond + 1e-6);
            if (due > sent)
                lastSpeed = SendBatch(player, static_cast<int>(due - sent), 200.0f);
            sent = due;
            S().AdvanceTicks(1);
        }
        const std::vector<std::string> expected =
            c.kicked ? std::vector<std::string>{SPEEDHACK_REASON} : std::vector<std::string>{};
        EXPECT_EQ(expected, KickReasons(S(), c.name)) << c.name;
        if (!c.kicked && c.perSecond < 68.0)
        {
            EXPECT_FLOAT_EQ(200.0f, lastSpeed) << c.name << " was slowed down";
        }
    }
}

TEST_F(MovementTest, TheFixesNeverHandTheGameAVelocityThatIsNotANumber)
{
    const float inf = std::numeric_limits<float>::infinity();
    // A fresh jump right after landing at an infinite horizontal speed: the bunny fix stops it.
    for (const Vector& velocity :
         {Vector(inf, 0.0f, 0.0f), Vector(-inf, 100.0f, 0.0f), Vector(inf, inf, 0.0f)})
    {
        SCOPED_TRACE(testing::Message() << velocity.x << "," << velocity.y);
        S().AdvanceTicks(20);
        S().Engine().Rules().SetPlayerOrigin(m_alice, Vector());
        Player(m_alice)->SetFlags(0);
        Send(m_alice, 0, Vector());
        S().AdvanceTicks(1);
        Send(m_alice, 0, Vector());
        S().AdvanceTicks(5);
        const CMoveData got = Send(m_alice, IN_JUMP, velocity);
        EXPECT_EQ(0.0f, got.m_vecVelocity.x);
        EXPECT_EQ(0.0f, got.m_vecVelocity.y);
    }
    // A speed hacker's clamped velocity: the infinite component stops, the finite ones are scaled.
    S().AdvanceTicks(WINDOW_TICKS);
    for (int window = 1; window <= 3; ++window)
    {
        SendBatch(m_alice, 80, 200.0f);
        S().AdvanceTicks(WINDOW_TICKS);
    }
    const CMoveData got = Send(m_alice, 0, Vector(inf, 200.0f, -inf));
    EXPECT_EQ(0.0f, got.m_vecVelocity.x);
    EXPECT_FLOAT_EQ(200.0f * 66.0f / 80.0f, got.m_vecVelocity.y);
    EXPECT_EQ(0.0f, got.m_vecVelocity.z);
}

TEST_F(MovementTest, WarModeCapsUpwardSpeedInTheAirOnly)
{
    Player(m_alice)->SetFlags(0);
    EXPECT_EQ(305.0f, Send(m_alice, 0, Vector(0.0f, 0.0f, 400.0f)).m_vecVelocity.z);
    S().AdvanceTicks(1);
    Player(m_alice)->SetFlags(FL_ONGROUND);
    EXPECT_EQ(400.0f, Send(m_alice, 0, Vector(0.0f, 0.0f, 400.0f)).m_vecVelocity.z);
}

TEST_F(MovementTest, CrouchFixInWarModeIsForcedBackAfterItsOwnNotice)
{
    const size_t mark = S().Transcript(m_alice).size();
    S().Command("ts_crouchfix 0");
    EXPECT_EQ("1", S().Var("ts_crouchfix"));
    const std::vector<std::string> expected = {"\x03Tesmar:\x04 Crouch Fix Enabled\n",
                                               "\x03Tesmar:\x04 War Mode enabled, Crouch Fix forced to 1\n"};
    EXPECT_EQ(expected, ChatSince(S(), m_alice, mark));
}

TEST_F(MovementTest, SwitchesAnnounceAndTheHookFollowsThem)
{
    S().Command("ts_warmode 0"); // removes Alice and reloads the map
    S().AdvanceTicks(2);
    const int bob = S().Connect("Bob", "STEAM_0:0:12", 2);
    size_t console = S().ConsoleOutput().size();
    const char* const offs[] = {"ts_bunnyfix 0", "ts_crouchfix 0", "ts_antispeedhack 0",
                                "ts_checkviewangles 0"};
    for (const char* off : offs)
        S().Command(off);
    EXPECT_EQ(1, CountSubstr(S().ConsoleSince(console), "[Tesmar] Movement Hook Disabled\n"));
    const std::vector<std::string> offNotices = {
        "\x03Tesmar:\x04 Bunnyhopping Enabled\n", "\x03Tesmar:\x04 Crouch Fix Disabled\n",
        "\x03Tesmar:\x04 Anti-Speedhack Disabled\n", "\x03Tesmar:\x04 View-Angles Check Disabled\n"};
    EXPECT_EQ(offNotices, S().Texts(bob, MessageKind::CHAT));

    // Unhooked: a speed hacker's commands reach the game untouched.
    for (int window = 0; window < 4; ++window)
    {
        EXPECT_EQ(200.0f, SendBatch(bob, 100, 200.0f));
        S().AdvanceTicks(WINDOW_TICKS);
    }

    // Inactive: switches change silently and the hook stays away until the plugin is active again.
    S().Command("ts_active 0");
    console = S().ConsoleOutput().size();
    const size_t chat = S().Texts(bob, MessageKind::CHAT).size();
    S().Command("ts_antispeedhack 1");
    EXPECT_EQ(chat, S().Texts(bob, MessageKind::CHAT).size());
    EXPECT_EQ(std::string::npos, S().ConsoleSince(console).find("Movement Hook"));
    S().Command("ts_active 1");
    EXPECT_EQ(1, CountSubstr(S().ConsoleSince(console), "[Tesmar] Movement Hook Enabled\n"));
}

// Which commands may skip the full checks is decided when a switch changes, not on every command: a switch
// changed between two commands of one tick counts from the second.
TEST_F(MovementTest, ASwitchChangedBetweenTwoCommandsCountsFromTheNext)
{
    // Commands sent while the speed check is off are not counted: 30 + 30 in the first window is not over
    // the rate, so after an over-rate second window the third is not yet clamped.
    S().Engine().Rules().Spawn(m_alice); // a fresh record
    S().AdvanceTicks(1);
    SendBatch(m_alice, 30, 200.0f);
    S().Command("ts_antispeedhack 0");
    SendBatch(m_alice, 40, 200.0f);
    S().Command("ts_antispeedhack 1");
    SendBatch(m_alice, 30, 200.0f);
    S().AdvanceTicks(WINDOW_TICKS);
    SendBatch(m_alice, 80, 200.0f);
    S().AdvanceTicks(WINDOW_TICKS);
    EXPECT_FLOAT_EQ(200.0f, SendBatch(m_alice, 80, 200.0f)) << "one over-rate window only";
    S().AdvanceTicks(WINDOW_TICKS);
    EXPECT_FLOAT_EQ(200.0f * 66.0f / 80.0f, SendBatch(m_alice, 80, 200.0f)) << "the second one in a row";

    // The view check switched on after its time had passed looks at the very next command.
    const char* const offs[] = {"ts_bunnyfix 0", "ts_antispeedhack 0", "ts_checkviewangles 0"};
    for (const char* off : offs)
        S().Command(off);
    S().AdvanceTicks(WINDOW_TICKS);
    Send(m_alice, 0, Vector(), QAngle(120.0f, 0.0f, 0.0f));
    S().AdvanceSeconds(3.5);
    Send(m_alice, 0, Vector(), QAngle(120.0f, 0.0f, 0.0f));
    S().Command("ts_checkviewangles 1");
    Send(m_alice, 0, Vector(), QAngle(120.0f, 0.0f, 0.0f));
    S().AdvanceTicks(1);
    EXPECT_EQ(std::vector<std::string>{VIEWANGLES_REASON}, KickReasons(S(), "Alice"));
}

// Most commands skip the full checks, and which ones may skip them depends on the switches that are on:
// each check must still do its work with the other three off.
TEST_F(MovementTest, EachCheckWorksWithTheOtherSwitchesOff)
{
    S().Command("ts_warmode 0"); // lets the crouch fix go off; removes Alice and reloads the map
    S().AdvanceTicks(2);
    const int bob = S().Connect("Bob", "STEAM_0:0:12", 2);
    ASSERT_NE(0, bob);
    const std::string switches[] = {"ts_bunnyfix", "ts_crouchfix", "ts_antispeedhack", "ts_checkviewangles"};
    auto only = [&](const std::string& on)
    {
        S().Command(on + " 1");
        for (const std::string& name : switches)
        {
            if (name != on)
                S().Command(name + " 0");
        }
        S().Engine().Rules().Spawn(bob); // a fresh record
        S().AdvanceTicks(1);
    };

    only("ts_bunnyfix");
    EXPECT_NEAR(1.0f / 1.44f, JumpAfterLanding(bob, 13, MAX_SPEED * 1.2f), 0.0001f);

    only("ts_crouchfix");
    EXPECT_EQ(0, DuckAfterRelease(bob, 10));

    only("ts_antispeedhack");
    for (int window = 1; window <= 3; ++window)
    {
        const float factor = window == 3 ? 66.0f / 80.0f : 1.0f;
        EXPECT_FLOAT_EQ(200.0f * factor, SendBatch(bob, 80, 200.0f)) << "window " << window;
        S().AdvanceTicks(WINDOW_TICKS);
    }

    only("ts_checkviewangles");
    S().AdvanceSeconds(3.5);
    Send(bob, 0, Vector(), QAngle(120.0f, 0.0f, 0.0f));
    S().AdvanceTicks(1);
    EXPECT_EQ(std::vector<std::string>{VIEWANGLES_REASON}, KickReasons(S(), "Bob"));
}
} // namespace
