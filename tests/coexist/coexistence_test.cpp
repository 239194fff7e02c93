// Our plugin beside another plugin that hooks the same entries, by the project's hook library or by writing
// its own function into the entry, in every order and through every way either of them changes: the server
// keeps running, both plugins' handlers run wherever they are installed, and the command guard keeps
// guarding.
#include "simfixture.h"

#include "const.h"
#include "game/game_side.h"
#include "game/entities.h"
#include "game/game_movement.h"
#include "game/voice_game_manager.h"
#include "loopback_udp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

namespace
{
enum Entry
{
    VOICE,
    COMMAND,
    DATAGRAMS,
    MOVEMENT,
};
const char* const ENTRY_NAMES[] = {"voice", "cmd", "recv", "move"};

// Our switches that take our hook on the entry out (all of them, for movement).
const char* const ENTRY_SWITCHES[][4] = {
    {"ts_deadvoice"},
    {"ts_crashblock"},
    {"ts_dosprotect"},
    {"ts_bunnyfix", "ts_crouchfix", "ts_antispeedhack", "ts_checkviewangles"},
};

enum Action
{
    TOGGLE_OURS,   // our switch for the entry off and on again
    TOGGLE_ACTIVE, // ts_active off and on again
    UNLOAD_OURS,
    UNLOAD_THEIRS,
    RELOAD_THEIRS, // unloaded and loaded again within one frame (hooking as before)
    UPDATE_THEIRS, // unloaded, and a changed build loaded within the same frame (hooking as before)
    PAUSE_OURS,    // paused for a frame, then unpaused
    PAUSE_THEIRS,
};
const char* const ACTION_NAMES[] = {"ToggleOurs",   "ToggleActive", "UnloadOurs", "UnloadTheirs",
                                    "ReloadTheirs", "UpdateTheirs", "PauseOurs",  "PauseTheirs"};

struct Row
{
    bool library; // theirs hooks by the hook library, else by writing the entry itself
    bool oursFirst;
    Action action;
    Entry entry;
};

std::string NameOf(const Row& row)
{
    return std::string(row.library ? "Library" : "Raw") + (row.oursFirst ? "OursFirst" : "TheirsFirst") +
           ACTION_NAMES[row.action] + "_" + ENTRY_NAMES[row.entry];
}

// The calls the other plugin's hooks counted, as it reports them.
struct TheirCounts
{
    int voice = -1;
    int cmd = -1;
    int recv = -1;
    int move = -1;

    int Of(Entry entry) const
    {
        const int counts[] = {voice, cmd, recv, move};
        return counts[entry];
    }
};

class Coexistence : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        const Row& row = GetParam();
        m_server = std::make_unique<sim::TestServer>();
        ASSERT_TRUE(m_server->IsReady()) << m_server->Error();
        if (row.oursFirst)
        {
            LoadOurs();
            LoadTheirs(OTHER_PLUGIN_A);
        }
        else
        {
            LoadTheirs(OTHER_PLUGIN_A);
            LoadOurs();
        }
        S().AdvanceTicks(1);
    }

    sim::TestServer& S() { return *m_server; }

    void LoadOurs()
    {
        ASSERT_TRUE(S().LoadPlugin()) << S().ConsoleOutput();
        m_ours = m_nextId++;
    }
    void LoadTheirs(const char* path)
    {
        ASSERT_TRUE(S().LoadPlugin(path)) << S().ConsoleOutput();
        m_theirs = m_nextId++;
        const std::string line =
            std::string("op_hook ") + (GetParam().library ? "lib " : "raw ") + ENTRY_NAMES[GetParam().entry];
        const std::string answer = Console(line);
        ASSERT_NE(std::string::npos, answer.find("op: hooked")) << answer;
    }

    std::string Console(const std::string& line)
    {
        const size_t mark = S().ConsoleOutput().size();
        S().Command(line);
        return S().ConsoleSince(mark);
    }

    void Act()
    {
        const Row& row = GetParam();
        switch (row.action)
        {
        case TOGGLE_OURS:
            for (const char* name : ENTRY_SWITCHES[row.entry])
                if (name != nullptr)
                    S().Command(std::string(name) + " 0");
            S().AdvanceTicks(1);
            for (const char* name : ENTRY_SWITCHES[row.entry])
                if (name != nullptr)
                    S().Command(std::string(name) + " 1");
            break;
        case TOGGLE_ACTIVE:
            S().Command("ts_active 0");
            S().AdvanceTicks(1);
            S().Command("ts_active 1");
            break;
        case UNLOAD_OURS:
        {
            S().Command("plugin_unload " + std::to_string(m_ours));
            m_ours = -1;
            // Under their hook ours stays in the chain, forwarding, and says so; on top it just leaves.
            const std::string log = S().ReadGameFile("addons/ts_logs/tesmar.log");
            EXPECT_EQ(row.oursFirst, log.find("Tesmar stays loaded") != std::string::npos) << log;
            break;
        }
        case UNLOAD_THEIRS:
            S().Command("plugin_unload " + std::to_string(m_theirs));
            m_theirs = -1;
            break;
        case RELOAD_THEIRS:
        case UPDATE_THEIRS:
            S().Command("plugin_unload " + std::to_string(m_theirs));
            LoadTheirs(row.action == UPDATE_THEIRS ? OTHER_PLUGIN_B : OTHER_PLUGIN_A);
            break;
        case PAUSE_OURS:
        case PAUSE_THEIRS:
        {
            const int id = row.action == PAUSE_OURS ? m_ours : m_theirs;
            S().Command("plugin_pause " + std::to_string(id));
            S().AdvanceTicks(1);
            S().Command("plugin_unpause " + std::to_string(id));
            break;
        }
        }
        S().AdvanceTicks(2);
    }

    TheirCounts Theirs()
    {
        TheirCounts counts;
        const std::string answer = Console("op_stats");
        const size_t at = answer.find(": voice=");
        if (at != std::string::npos)
            std::sscanf(answer.c_str() + at, ": voice=%d cmd=%d recv=%d move=%d", &counts.voice, &counts.cmd,
                        &counts.recv, &counts.move);
        return counts;
    }

    // Players join after whatever the action did to those there before (a pause or ts_active removes them).
    void Join()
    {
        m_alive = S().Connect("Alice" + std::to_string(m_round), "STEAM_0:0:1" + std::to_string(m_round), 2);
        m_dead = S().Connect("Bob" + std::to_string(m_round), "STEAM_0:0:2" + std::to_string(m_round), 2);
        ++m_round;
        ASSERT_NE(0, m_alive);
        ASSERT_NE(0, m_dead);
        S().Kill(m_dead);
        S().AdvanceSeconds(1.5);
    }

    // Makes the entry's calls happen; true when our handler's effect shows.
    bool Exercise()
    {
        switch (GetParam().entry)
        {
        case VOICE:
            S().AdvanceSeconds(sim::VOICE_UPDATE_INTERVAL);
            // The game keeps the living from the dead; ours lets team mates hear each other.
            return S().Engine().Game().Voice().GetClientListening(m_alive, m_dead);
        case COMMAND:
            Console("echo coexist");
            return true; // the guard is checked on every row
        case DATAGRAMS:
        {
            sim::LoopbackUdpClient sender(S().Engine().Net().Port());
            const int before = S().Engine().Net().DatagramsRead();
            EXPECT_TRUE(sender.Send(sim::Connectionless('T', std::string("Source Engine Query") + '\0')));
            EXPECT_TRUE(sender.Send(sim::Connectionless('l', std::string(1, '\0'))));
            S().AdvanceTicks(2);
            // The query reaches the engine; ours keeps the flood datagram from it.
            return S().Engine().Net().DatagramsRead() - before == 1;
        }
        case MOVEMENT:
        {
            // A jump at an infinite speed right after landing: our bunny fix stops it.
            CCSPlayer* player = S().Engine().Rules().Player(m_alive);
            EXPECT_NE(nullptr, player);
            if (player == nullptr)
                return false;
            S().Engine().Rules().SetPlayerOrigin(m_alive, Vector());
            player->SetFlags(0);
            Move(player, 0, Vector());
            S().AdvanceTicks(1);
            Move(player, 0, Vector());
            S().AdvanceTicks(5);
            return Move(player, IN_JUMP, Vector(std::numeric_limits<float>::infinity(), 0.0f, 0.0f)).x ==
                   0.0f;
        }
        }
        return false;
    }

    Vector Move(CCSPlayer* player, int buttons, const Vector& velocity)
    {
        CMoveData move;
        sim::GameMovement::SetupMove(player, QAngle(), buttons, velocity, &move);
        S().Engine().Game().ProcessMovement(player, &move);
        return player->GetLastAppliedMove().m_vecVelocity;
    }

    // How many of eight lines said at once reach the game, and of eight of the other plugin's commands.
    int SaysThatRun()
    {
        int before = 0;
        for (const sim::FiredEvent& event : S().Events())
            before += event.name == "player_say" ? 1 : 0;
        for (int i = 0; i < 8; ++i)
            S().Say(m_alive, "burst " + std::to_string(i));
        int after = 0;
        for (const sim::FiredEvent& event : S().Events())
            after += event.name == "player_say" ? 1 : 0;
        return after - before;
    }
    int PingsThatRun()
    {
        const size_t mark = S().ConsoleOutput().size();
        for (int i = 0; i < 8; ++i)
            S().ClientCommand(m_alive, "op_ping");
        const std::string since = S().ConsoleSince(mark);
        int count = 0;
        for (size_t at = since.find("op_ping "); at != std::string::npos; at = since.find("op_ping ", at + 1))
            ++count;
        return count;
    }

    // Both plugins' handlers run where they are installed, and the guard guards while ours is loaded.
    void ExpectBothRunning(const char* when)
    {
        SCOPED_TRACE(when);
        const Entry entry = GetParam().entry;
        Join();
        const TheirCounts before = Theirs();
        const bool oursShows = Exercise();
        if (m_theirs >= 0)
        {
            EXPECT_GT(Theirs().Of(entry), before.Of(entry)) << "their hook on " << ENTRY_NAMES[entry];
        }
        if (m_ours >= 0)
        {
            EXPECT_TRUE(oursShows) << "our hook on " << ENTRY_NAMES[entry];
            S().AdvanceSeconds(1.5);
            EXPECT_EQ(5, SaysThatRun()) << "the guard on the engine's commands";
            if (m_theirs >= 0)
            {
                S().AdvanceSeconds(1.5);
                EXPECT_EQ(5, PingsThatRun()) << "the guard on the other plugin's commands";
            }
        }
        else if (entry != COMMAND)
        {
            EXPECT_FALSE(oursShows) << "our hook left behind on " << ENTRY_NAMES[entry];
        }
        const std::string echo = Console("echo still here");
        EXPECT_NE(std::string::npos, echo.find("still here\n")) << echo;
    }

    std::unique_ptr<sim::TestServer> m_server;
    int m_nextId = 0;
    int m_ours = -1;
    int m_theirs = -1;
    int m_alive = 0;
    int m_dead = 0;
    int m_round = 0;
};

TEST_P(Coexistence, NeitherCrashesHangsNorUnguards)
{
    ExpectBothRunning("before");
    Act();
    ExpectBothRunning("after");
    // Both leave as the engine's shutdown takes them, in load order reversed.
    S().UnloadPlugins();
    S().AdvanceTicks(2);
}

std::vector<Row> AllRows()
{
    std::vector<Row> rows;
    for (bool library : {true, false})
        for (bool oursFirst : {true, false})
            for (int action = TOGGLE_OURS; action <= PAUSE_THEIRS; ++action)
                for (int entry = VOICE; entry <= MOVEMENT; ++entry)
                    rows.push_back(
                        Row{library, oursFirst, static_cast<Action>(action), static_cast<Entry>(entry)});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Orders, Coexistence, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return NameOf(info.param); });

} // namespace
