// The client cvar scanner: what each answer leads to in and out of war mode, answers that are not values,
// answers that arrive after a level change, and a plugin that is switched off.
#include "plugin_test_util.h"

#include <algorithm>

using namespace plugintest;

namespace
{
// The reasons as the kicked player reads them: everything but the line end, quotes included.
const char* const QUERY_REASON = "[Tesmar] Unable to query player cvars";
const char* const DXLEVEL_REASON = "[Tesmar] mat_dxlevel must be set to at least \"80\"";
const char* const DXLEVEL_WARMODE_REASON = "[Tesmar] mat_dxlevel must be set to \"80\" or \"81\" in warmode";
const char* const FPS_MAX_REASON = "[Tesmar] fps_max must be set to at least \"66\"";
const char* const NET_GRAPH_REASON = "[Tesmar] net_graph must be set to \"0\" or \"1\"";

// Longer than the longest time between two scans, plus the answer's frames.
const double SCAN_SECONDS = 15.0;
// What a client has to answer a question, and the reason he reads when he did not.
const double DEADLINE_SECONDS = 30.0;
const char* const SILENT_REASON = "[Tesmar] Your client did not report mat_dxlevel within 30 seconds";

class CvarScannerTest : public PluginTest
{
protected:
    int Join(const std::string& name, const std::string& cvar, const sim::QueryAnswer& answer,
             int delayFrames = 3)
    {
        sim::ClientOptions options;
        options.name = name;
        options.team = 2;
        options.queryDelayFrames = delayFrames;
        options.queryOverrides[cvar] = answer;
        return S().Connect(options);
    }
    void WarModeOff()
    {
        S().Command("ts_warmode 0");
        S().AdvanceTicks(2); // the map reload
    }
};

TEST_F(CvarScannerTest, AnswersAreJudgedByVariableAndWarMode)
{
    struct Case
    {
        const char* cvar;
        const char* value;
        const char* outside; // reason outside war mode, null: accepted
        const char* inWar;   // the same in war mode
    };
    const Case cases[] = {
        {"mat_dxlevel", "90", nullptr, DXLEVEL_WARMODE_REASON},
        {"mat_dxlevel", "81", nullptr, nullptr},
        {"mat_dxlevel", "80.0", nullptr, nullptr},
        {"mat_dxlevel", "70", DXLEVEL_REASON, DXLEVEL_WARMODE_REASON},
        {"mat_dxlevel", "high", DXLEVEL_REASON, DXLEVEL_WARMODE_REASON}, // no number: 0
        {"fps_max", "0", nullptr, nullptr},
        {"fps_max", "100", nullptr, nullptr},
        {"fps_max", "66", nullptr, nullptr},
        {"fps_max", "30", FPS_MAX_REASON, FPS_MAX_REASON},
        {"fps_max", "65.9abc", FPS_MAX_REASON, FPS_MAX_REASON},
        {"fps_max", "nan", nullptr, nullptr}, // no number: 0, no limit
        {"net_graph", "-1", nullptr, nullptr},
        {"net_graph", "1", nullptr, nullptr},
        {"net_graph", "2", NET_GRAPH_REASON, NET_GRAPH_REASON},
        {"net_graph", "3", NET_GRAPH_REASON, NET_GRAPH_REASON},
    };
    for (bool warMode : {true, false})
    {
        if (!warMode)
            WarModeOff();
        std::vector<std::string> names;
        for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        {
            names.push_back(std::string(warMode ? "W" : "P") + std::to_string(i));
            ASSERT_NE(0, Join(names.back(), cases[i].cvar, sim::QueryAnswer{0, cases[i].value, false}));
        }
        S().AdvanceSeconds(SCAN_SECONDS);
        for (size_t i = 0; i < names.size(); ++i)
        {
            const char* reason = warMode ? cases[i].inWar : cases[i].outside;
            const std::vector<std::string> expected =
                reason ? std::vector<std::string>{reason} : std::vector<std::string>{};
            EXPECT_EQ(expected, KickReasons(S(), names[i]))
                << cases[i].cvar << " " << cases[i].value << (warMode ? " in war mode" : "");
        }
    }
}

TEST_F(CvarScannerTest, AnAnswerIsReadAsTheClientReadsItsOwnVariable)
{
    // Every form the client's own conversion reads as 30, and two it reads as 0.
    struct Answer
    {
        std::string text;
        bool thirty; // false: 0
    };
    const Answer answers[] = {{"30", true},    {std::string(70, '0') + "30", true},
                              {"0x1E", true},  {" 30", true},
                              {"30abc", true}, {"3e1", true},
                              {"-0", false},   {"", false}};
    struct Variable
    {
        const char* cvar;
        const char* at30[2]; // reason outside and in war mode; null: accepted
        const char* at0[2];
    };
    const Variable variables[] = {
        {"fps_max", {FPS_MAX_REASON, FPS_MAX_REASON}, {nullptr, nullptr}},
        {"net_graph", {NET_GRAPH_REASON, NET_GRAPH_REASON}, {nullptr, nullptr}},
        {"mat_dxlevel", {DXLEVEL_REASON, DXLEVEL_WARMODE_REASON}, {DXLEVEL_REASON, DXLEVEL_WARMODE_REASON}},
    };
    for (bool warMode : {true, false})
    {
        if (!warMode)
            WarModeOff();
        std::vector<std::string> names;
        for (const Variable& v : variables)
        {
            for (const Answer& a : answers)
            {
                names.push_back(std::string(warMode ? "W" : "P") + std::to_string(names.size()));
                ASSERT_NE(0, Join(names.back(), v.cvar, sim::QueryAnswer{0, a.text, false}));
            }
        }
        S().AdvanceSeconds(SCAN_SECONDS);
        size_t i = 0;
        for (const Variable& v : variables)
        {
            for (const Answer& a : answers)
            {
                const char* reason = (a.thirty ? v.at30 : v.at0)[warMode ? 1 : 0];
                const std::vector<std::string> expected =
                    reason ? std::vector<std::string>{reason} : std::vector<std::string>{};
                EXPECT_EQ(expected, KickReasons(S(), names[i++]))
                    << v.cvar << " \"" << a.text << "\"" << (warMode ? " in war mode" : "");
            }
        }
    }
}

TEST_F(CvarScannerTest, AnAnswerThatIsNoValueKicksOnceWithTheQueryReason)
{
    const int statuses[] = {eQueryCvarValueStatus_CvarNotFound, eQueryCvarValueStatus_NotACvar,
                            eQueryCvarValueStatus_CvarProtected};
    for (int status : statuses)
    {
        const std::string name = "S" + std::to_string(status);
        sim::ClientOptions options;
        options.name = name;
        options.team = 3;
        for (const char* cvar : {"mat_dxlevel", "fps_max", "net_graph"})
            options.queryOverrides[cvar] = sim::QueryAnswer{status, "", false};
        ASSERT_NE(0, S().Connect(options));
    }
    S().AdvanceSeconds(SCAN_SECONDS);
    for (int status : statuses)
        EXPECT_EQ(std::vector<std::string>{QUERY_REASON}, KickReasons(S(), "S" + std::to_string(status)));
}

TEST_F(CvarScannerTest, AnswersSentBeforeALevelChangeAreIgnored)
{
    // His client takes 200 frames to answer; the map changes while his answers are on their way.
    const int slow = Join("Slow", "fps_max", sim::QueryAnswer{0, "30", false}, 200);
    ASSERT_NE(0, slow);
    int frames = 0;
    while (S().Engine().Clients().Client(slow)->queries.empty() && frames++ < 2000)
        S().AdvanceTicks(1);
    ASSERT_FALSE(S().Engine().Clients().Client(slow)->queries.empty());
    S().Command("changelevel de_nuke");
    S().AdvanceTicks(200); // the old answers arrive; the new level's queries are still out
    EXPECT_EQ("de_nuke", S().Engine().Levels().MapName());
    EXPECT_TRUE(S().Engine().Clients().Client(slow)->connected);
    EXPECT_TRUE(KickReasons(S(), "Slow").empty());
    // The new level scanned him at its first frame; that answer counts.
    S().AdvanceTicks(10);
    EXPECT_EQ(std::vector<std::string>{FPS_MAX_REASON}, KickReasons(S(), "Slow"));
}

TEST_F(CvarScannerTest, AClientIsAskedForAVariableAgainOnlyOnceHeAnswered)
{
    // Slow answers 20 s after each question, longer than any time between two scans.
    const int slow = Join("Slow", "fps_max", sim::QueryAnswer{0, "100", false}, 20 * 67);
    ASSERT_NE(0, slow);
    size_t mostOutstanding = 0;
    for (int second = 0; second < 150; ++second)
    {
        S().AdvanceSeconds(1.0);
        mostOutstanding = std::max(mostOutstanding, S().Engine().Clients().Client(slow)->queries.size());
    }
    EXPECT_EQ(3u, mostOutstanding);
    EXPECT_TRUE(S().Kicks().empty());
    // His answers still lead to new questions: a bad value now is found.
    S().Engine().Clients().SetQueryAnswer(slow, "fps_max", sim::QueryAnswer{0, "30", false});
    S().AdvanceSeconds(60.0);
    EXPECT_EQ(std::vector<std::string>{FPS_MAX_REASON}, KickReasons(S(), "Slow"));
}

TEST_F(CvarScannerTest, AClientSilentPastTheDeadlineIsKickedAndALaggingOneIsNot)
{
    // Silent holds forbidden values of all three and answers nothing; Lagging answers every question
    // half a second before the deadline, with accepted values.
    sim::ClientOptions options;
    options.name = "Silent";
    options.team = 2;
    options.cvars = {{"mat_dxlevel", "70"}, {"fps_max", "10"}, {"net_graph", "3"}};
    for (const char* cvar : {"mat_dxlevel", "fps_max", "net_graph"})
        options.queryOverrides[cvar] = sim::QueryAnswer{0, "", true};
    const int silent = S().Connect(options);
    ASSERT_NE(0, silent);
    const int lagging = Join("Lagging", "fps_max", sim::QueryAnswer{0, "100", false},
                             static_cast<int>((DEADLINE_SECONDS - 0.5) / 0.015));
    ASSERT_NE(0, lagging);
    int frames = 0;
    while (S().Engine().Clients().Client(silent)->queries.empty() && frames++ < 2000)
        S().AdvanceTicks(1);
    ASSERT_FALSE(S().Engine().Clients().Client(silent)->queries.empty());
    S().AdvanceSeconds(DEADLINE_SECONDS - 0.5);
    EXPECT_TRUE(S().Kicks().empty()) << "kicked before the deadline";
    S().AdvanceSeconds(1.0);
    EXPECT_EQ(std::vector<std::string>{SILENT_REASON}, KickReasons(S(), "Silent"));
    // Several minutes of answers that each come just in time.
    S().AdvanceSeconds(200.0);
    EXPECT_TRUE(KickReasons(S(), "Lagging").empty());
    EXPECT_TRUE(S().Engine().Clients().Client(lagging)->connected);
}

TEST_F(CvarScannerTest, NobodyIsKickedWhileThePluginIsOff)
{
    S().Command("ts_active 0");
    ASSERT_NE(0, Join("Cheater", "net_graph", sim::QueryAnswer{0, "3", false}));
    ASSERT_NE(0, Join("Hidden", "fps_max", sim::QueryAnswer{eQueryCvarValueStatus_CvarProtected, "", false}));
    ASSERT_NE(0, Join("Silent", "net_graph", sim::QueryAnswer{0, "", true}));
    S().AdvanceSeconds(SCAN_SECONDS + DEADLINE_SECONDS * 2);
    EXPECT_TRUE(S().Kicks().empty());
}
} // namespace
