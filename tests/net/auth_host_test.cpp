// The auth host against the reference host on loopback: every kind of answer, the request on the wire,
// the queue, players who leave, level changes and a host that never answers.
#include <sstream>

#include "auth_host_fixture.h"
#include "held_lookup.h"

using namespace nettest;

namespace
{
// Drives the plugin's auth-host client against a peer host on loopback and checks what ends up in
// players' chat and consoles, in the server console, in the engine log and in the plugin log. The
// table test drops the server and peer and runs SetUp again for each row, so no row sees players,
// kicks or output left by an earlier one. The other tests start one peer, join players and step
// game time until a condition holds. The last test replaces the peer with the held lookup, whose
// records are program-wide globals, so it resets them before each row.
const char* const UNABLE = "Unable to authenticate with auth-host";
// Compared with the reason of the last kick the server recorded, so a kick for any other reason is
// not counted as a refusal.
const char* const KICK_REASON = "Tesmar - Kick requested by Auth-Host";

// Going by the expected chat, the peer's answer depends on the Steam ID: 0:0:77 is refused with a
// reason, 0:0:78 without one, and 0:0:90 gets lines longer than a chat message.
TEST_F(AuthHostTest, EveryKindOfAnswer)
{
    const struct
    {
        const char* row;
        // Extra peer arguments. For example, --mode html makes the peer answer with an error page.
        std::vector<std::string> hostArgs;
        const char* steamId;
        // Stops the peer after its URL is read but before the player joins, so the plugin's
        // request finds no host.
        bool stopHostFirst;
        std::vector<std::string> chat; // what everybody reads after the plugin's line about the player
        bool kicked;
        const char* log; // a line the plugin's log must hold ("" none)
    } rows[] = {
        {"accepted: the host's lines",
         {},
         "STEAM_0:1:1234",
         false,
         {"HOST", "\n", "\x04Team Alpha", "\n", "Division 1", "\n"},
         false,
         ""},
        {"refused with a reason", {}, "STEAM_0:0:77", false, {"Banned for cheating", "\n"}, true, ""},
        {"refused without a reason", {}, "STEAM_0:0:78", false, {}, true, ""},
        {"an error page",
         {"--mode", "html"},
         "STEAM_0:1:1234",
         false,
         {"HOST", "\n", UNABLE, "\n"},
         false,
         "[Tesmar] TSAuthHost returned - the server answered HTTP 500 instead of an answer\n"},
        {"an error page without a bare <html>",
         {"--mode", "bad-gateway"},
         "STEAM_0:1:1234",
         false,
         {"HOST", "\n", UNABLE, "\n"},
         false,
         "[Tesmar] TSAuthHost returned - the server answered HTTP 502 instead of an answer\n"},
        {"a web page with status 200",
         {"--mode", "page"},
         "STEAM_0:1:1234",
         false,
         {"HOST", "\n", UNABLE, "\n"},
         false,
         "Tesmar: The auth-host appears to be offline!\n"},
        {"an empty body",
         {"--mode", "empty"},
         "STEAM_0:1:1234",
         false,
         {"HOST", "\n", UNABLE, "\n"},
         false,
         "Tesmar: Invalid or unknown response from auth-host\n"},
        {"a body of 0",
         {"--mode", "zero"},
         "STEAM_0:1:1234",
         false,
         {"HOST", "\n", UNABLE, "\n"},
         false,
         "Tesmar: Invalid or unknown response from auth-host\n"},
        {"an answer over 64 KiB",
         {"--mode", "huge"},
         "STEAM_0:1:1234",
         false,
         {"HOST", "\n", UNABLE, "\n"},
         false,
         "[Tesmar] TSAuthHost returned - "},
        {"the host is down",
         {},
         "STEAM_0:1:1234",
         true,
         {"HOST", "\n", UNABLE, "\n"},
         false,
         "[Tesmar] TSAuthHost returned - "},
        {"lines longer than a chat message",
         {},
         "STEAM_0:0:90",
         false,
         {"HOST", "\n", std::string(127, 'x'), "\n", "short", "\n"},
         false,
         ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        // Dropping the previous row's peer and server and running SetUp again gives each row a
        // fresh server with no queued players, earlier kicks or old console text.
        m_host.reset();
        m_server.reset();
        SetUp();
        // Turns the engine log on. The tesmar_auth line checked at the end of the row is searched
        // for in the console output.
        S().Command("log on");
        StartHost(row.hostArgs);
        const std::string url = HostUrl();
        const std::string hostShown = url.substr(std::string("http://").size());
        if (row.stopHostFirst)
            m_host->Stop();
        const int client = JoinForAuth("alice", row.steamId);
        ASSERT_TRUE(RunUntil(S(), [&] { return Announced(client, "alice"); })) << S().ConsoleOutput();
        S().AdvanceTicks(3); // the kick queue acts on the next frames
        std::vector<std::string> expected = row.chat;
        // HOST in a row stands for that shown host. It is substituted here because the URL is only
        // read after the peer starts.
        for (std::string& line : expected)
            if (line == "HOST")
                line = hostShown;
        EXPECT_EQ(expected, ChatAfterAnnouncement(client, "alice"));
        EXPECT_EQ(row.kicked, !Connected(S(), "alice"));
        // Being disconnected alone could have another cause. The reason of the last recorded kick
        // ties the drop to the auth host.
        const bool kickedForAuth = !S().Kicks().empty() && S().Kicks().back().reason == KICK_REASON;
        EXPECT_EQ(row.kicked, kickedForAuth);
        if (row.kicked)
        {
            // A refused player gets each of these lines in his console exactly once. The second
            // line names the configured URL in full, scheme included.
            const std::vector<std::string> console = S().Texts(client, sim::MessageKind::CONSOLE);
            EXPECT_EQ(1,
                      CountOf(console, "[Tesmar] The Auth-Host refused your connection to the server...\n"));
            EXPECT_EQ(1, CountOf(console, "ts_authhost \"" + HostUrl() + "\"\n"));
        }
        // An empty log string means the row checks nothing in the plugin log. Rows ending in a
        // dash only check that a failure line was written, whatever its reason.
        if (*row.log)
        {
            EXPECT_TRUE(Contains(PluginLog(S()), row.log)) << PluginLog(S());
        }
        // The answer in the engine's log, once.
        const char* result = row.kicked ? "refused" : *row.log ? "unavailable" : "accepted";
        const std::string authLine =
            "\" triggered \"tesmar_auth\" (host \"" + url + "\") (result \"" + result + "\")";
        const std::string& console = S().ConsoleOutput();
        const size_t first = console.find(authLine);
        EXPECT_NE(std::string::npos, first) << console;
        // Searching again from one past the first match proves the line appears exactly once.
        EXPECT_EQ(std::string::npos, console.find(authLine, first + 1)) << console;
        m_host.reset();
    }
}

// A host that sends a flood of lines gets a handful of them shown and kept; the console says the rest
// was dropped.
TEST_F(AuthHostTest, AnswerOfManyLinesIsCutToAHandful)
{
    StartHost();
    const int client = JoinForAuth("alice", "STEAM_0:0:91");
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(client, "alice"); })) << S().ConsoleOutput();
    std::vector<std::string> expected = {HostUrl().substr(std::string("http://").size()), "\n"};
    for (int i = 1; i <= 5; ++i)
        expected.insert(expected.end(), {"line " + std::to_string(i), "\n"});
    EXPECT_EQ(expected, ChatAfterAnnouncement(client, "alice"));
    EXPECT_TRUE(Contains(S().ConsoleOutput(),
                         "[Tesmar] The auth-host sent 40 lines about 0:0:91; the first 5 are shown, the rest "
                         "was dropped\n"))
        << S().ConsoleOutput();
    // Only console text after this mark is read, so the report is just what ts_players printed.
    const size_t mark = S().ConsoleOutput().size();
    S().Command("ts_players");
    const std::string report = S().ConsoleSince(mark);
    // The stored record keeps the same five lines as the chat, under the ID without its STEAM_
    // prefix.
    EXPECT_TRUE(Contains(report, ">> alice - 0:0:91\nline 1\nline 2\nline 3\nline 4\nline 5\n")) << report;
    EXPECT_FALSE(Contains(report, "line 6")) << report;
}

TEST_F(AuthHostTest, RequestOnTheWire)
{
    StartHost();
    const int client = JoinForAuth("alice", "STEAM_0:1:1234");
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(client, "alice"); }));
    const std::vector<std::string> requests = m_host->Requests();
    ASSERT_EQ(1u, requests.size());
    // The Steam ID goes out without its STEAM_ prefix, game is 0, and gamePort is the port
    // SpawnPort reports for this server.
    EXPECT_EQ("POST /league/auth.php ua=Tesmar body=uid=0:1:1234&game=0&gameIP=127.0.0.1&gamePort=" +
                  SpawnPort(S()),
              requests[0]);
}

TEST_F(AuthHostTest, QueueInOrderOneRequestAtATime)
{
    // Delaying each answer by 150 ms leaves time for requests to overlap if the plugin sent them
    // together.
    StartHost({"--delay-ms", "150"});
    const int one = Join(S(), "one", "STEAM_0:0:11");
    const int two = Join(S(), "two", "STEAM_0:0:12");
    const int three = Join(S(), "three", "STEAM_0:0:13");
    S().AdvanceSeconds(PLAYER_MANAGER_SECONDS);
    // Waiting until the first player sees the third player announced means all three answers were
    // handled.
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(one, "three"); }));
    // The peer logs a request when it arrives and its answer when it goes: one at a time alternates them.
    std::vector<std::string> order;
    std::istringstream log(m_host->Log());
    for (std::string line; std::getline(log, line);)
    {
        // Takes the six characters after "uid=", which is the whole ID here. For example, "0:0:11"
        // comes from "uid=0:0:11&game=0...".
        if (line.rfind("POST ", 0) == 0)
            order.push_back("request " + line.substr(line.find("uid=") + 4, 6));
        else if (line.rfind("answer ", 0) == 0)
            order.push_back("answer");
    }
    // Strict alternation shows that no two requests were open at once, and requests follow the
    // join order.
    const std::vector<std::string> expected = {"request 0:0:11", "answer",         "request 0:0:12",
                                               "answer",         "request 0:0:13", "answer"};
    EXPECT_EQ(expected, order);
    // Every player, the first one included, sees the third player's announcement.
    for (int client : {one, two, three})
        EXPECT_TRUE(S().Saw(client, sim::MessageKind::CHAT, "Player Three"));
}

TEST_F(AuthHostTest, PlayerWhoLeavesWhileQueuedIsNeverAsked)
{
    // The 200 ms delay keeps the second player queued while the first request waits for its
    // answer.
    StartHost({"--delay-ms", "200"});
    const int one = Join(S(), "one", "STEAM_0:0:11");
    const int two = Join(S(), "two", "STEAM_0:0:12");
    S().AdvanceSeconds(PLAYER_MANAGER_SECONDS);
    S().Disconnect(two);
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(one, "one"); }));
    // The extra second and the wait for an answer in the peer's log give a request for the second
    // player time to go out. Only one request must have arrived.
    S().AdvanceSeconds(1.0);
    ASSERT_TRUE(RunUntil(S(), [&] { return Contains(m_host->Log(), "answer"); }));
    const std::vector<std::string> requests = m_host->Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_TRUE(Contains(requests[0], "uid=0:0:11&"));
}

TEST_F(AuthHostTest, PlayerWhoLeavesWhileAskedGetsNothingAndHisSlotsNextOwnerIsNotJudged)
{
    StartHost({"--delay-ms", "300"});
    const int watcher = Join(S(), "watcher", "STEAM_0:0:11");
    S().AdvanceSeconds(PLAYER_MANAGER_SECONDS);
    // The watcher is announced first, so his transcript can show whether the banned player is
    // announced later.
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(watcher, "watcher"); }));
    const int banned = JoinForAuth("banned", "STEAM_0:0:77");
    // A second request means the host is now being asked about the banned player.
    ASSERT_TRUE(RunUntil(S(), [&] { return m_host->Requests().size() == 2; }));
    S().Disconnect(banned);
    // Someone else takes the slot while the refusal is on its way.
    Join(S(), "newcomer", "STEAM_0:1:1234");
    // Waits for the peer to log its answer for that request.
    ASSERT_TRUE(RunUntil(S(), [&] { return Contains(m_host->Log(), "answer 1,"); }));
    S().AdvanceSeconds(1.0);
    // No announcement, no refusal text and no recorded kick show that the newcomer was not judged
    // by what was said about the slot's previous owner.
    EXPECT_FALSE(Announced(watcher, "banned"));
    EXPECT_FALSE(S().Saw(watcher, sim::MessageKind::CHAT, "Banned for cheating"));
    EXPECT_TRUE(Connected(S(), "newcomer"));
    EXPECT_TRUE(S().Kicks().empty());
}

TEST_F(AuthHostTest, LevelChangeDropsTheRequestWithoutAFailure)
{
    // The silent peer takes the request and never answers, so only the level change can end it.
    StartHost({"--mode", "silent"});
    const int client = JoinForAuth("alice", "STEAM_0:1:1234");
    ASSERT_TRUE(RunUntil(S(), [&] { return m_host->Requests().size() == 1; }));
    S().Command("changelevel de_inferno");
    S().AdvanceSeconds(2.0);
    // The dropped request shows no failure in chat or in the plugin log.
    EXPECT_FALSE(S().Saw(client, sim::MessageKind::CHAT, UNABLE));
    EXPECT_FALSE(Contains(PluginLog(S()), "TSAuthHost returned"));
    // Stopping the peer later must not bring a late failure either, because the request is already
    // gone.
    m_host->Stop();
    S().AdvanceSeconds(1.0);
    EXPECT_FALSE(S().Saw(client, sim::MessageKind::CHAT, UNABLE));
}

TEST_F(AuthHostTest, HostThatNeverAnswersNeverHoldsAFrame)
{
    StartHost({"--mode", "silent"});
    const int client = JoinForAuth("alice", "STEAM_0:1:1234");
    ASSERT_TRUE(RunUntil(S(), [&] { return m_host->Requests().size() == 1; }));
    // Five seconds of game time pass with the request open: a frame that waited for the answer would
    // have waited for libcurl's 15-second time-out and ended the request with it.
    const float before = S().Now();
    S().AdvanceSeconds(5.0);
    // Game time must have moved by the full five seconds.
    EXPECT_GE(S().Now() - before, 5.0f);
    EXPECT_FALSE(Announced(client, "alice"));
    EXPECT_FALSE(Contains(PluginLog(S()), "TSAuthHost returned"));
    // The host gives up the connection: the player is marked and stays.
    m_host->Stop();
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(client, "alice"); }));
    // The failure marks the player with the UNABLE line but keeps him connected.
    EXPECT_TRUE(S().Saw(client, sim::MessageKind::CHAT, UNABLE));
    EXPECT_TRUE(Connected(S(), "alice"));
    EXPECT_TRUE(Contains(PluginLog(S()), "[Tesmar] TSAuthHost returned - "));
}
} // namespace

namespace
{
// A name lookup that never ends holds no frame: whatever ends the request while the name server has not
// answered returns at once, and no resolver thread is waited for.
TEST_F(AuthHostTest, EndingARequestWhoseNameIsStillLookedUpNeverWaitsForTheLookup)
{
    const struct
    {
        const char* row;
        const char* command; // ends the request ("" unloads the plugin)
    } rows[] = {
        {"a level change", "changelevel de_inferno"},
        {"another host", "ts_authhost none"},
        {"the plugin is unloaded", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        // Restarts the server and clears the held lookup's names and join flag, which would
        // otherwise carry over from the previous row.
        m_server.reset();
        SetUp();
        heldlookup::Reset();
        // A host under HELD_DOMAIN: the name server never answers its lookup.
        S().Command(std::string("ts_authhost http://league") + heldlookup::HELD_DOMAIN + "/auth.php");
        JoinForAuth("alice", "STEAM_0:1:1234");
        // Waits until the name server has been asked once for the held name.
        ASSERT_TRUE(RunUntil(S(), [] { return heldlookup::Waiting() == 1; }));
        if (*row.command)
            S().Command(row.command);
        else
            S().UnloadPlugins();
        // Still looking the name up: whatever ended the request returned without waiting for it.
        EXPECT_EQ(1u, heldlookup::Waiting());
        EXPECT_FALSE(heldlookup::JoinedWhileHeld());
        // Forgets the held name before the next row. The query itself is never answered.
        heldlookup::ReleaseAll();
        S().AdvanceSeconds(1.0);
    }
}
} // namespace
