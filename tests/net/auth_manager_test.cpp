// Choosing the auth host with ts_authhost, and the players report.
#include "auth_host_fixture.h"

using namespace nettest;

namespace
{
// Checks ts_authhost and ts_players as the console and players see them: choosing, repeating and
// removing a host, known league aliases versus custom URLs, and a login inside the URL kept out of
// all output. It also checks that each player gets one record, which is gone after he leaves. The
// class adds Type to the auth host test fixture: Type runs a console command and returns only what
// that command printed. Tests that pass false to StartHost then choose the host themselves with
// ts_authhost.
class AuthManagerTest : public AuthHostTest
{
protected:
    std::string Type(const std::string& line)
    {
        // Marking the console length before the command means the result holds only that command's
        // output. For example, a new host prints two lines and a repeat prints one.
        const size_t mark = S().ConsoleOutput().size();
        S().Command(line);
        return S().ConsoleSince(mark);
    }
};

// The steps run in order on one server, and each depends on the host the step before left. Known
// names are matched without regard to case and stored lower-case. Only the first argument is used.
// Repeating the current host is refused, and an empty quoted argument removes the host.
TEST_F(AuthManagerTest, ChoosingAndRemovingTheHost)
{
    const struct
    {
        // Typed at the server console exactly as given, quotes and trailing words included.
        const char* typed;
        const char* printed; // exactly what the console shows ("" nothing)
    } steps[] = {
        {"ts_authhost", "[Tesmar] No auth-host is currently configured\n"},
        {"ts_authhost none", "[Tesmar] No auth-host is currently configured\n"},
        {"ts_authhost BOE",
         "[Tesmar] Attempting to set ts_authhost \"BOE\"\n[Tesmar] Auth-Host changed to: boe (KNOWN)\n"},
        {"ts_authhost boe", "[Tesmar] ts_authhost is already set to \"boe\"\n"},
        {"ts_authhost", "[Tesmar] ts_authhost is currently set to \"boe\"\n"},
        {"ts_authhost \"cevo\" and more words",
         "[Tesmar] Attempting to set ts_authhost \"cevo\"\n[Tesmar] Auth-Host changed to: cevo (KNOWN)\n"},
        {"ts_authhost " TESMAR_TEST_THESGL_URL_UPPER,
         "[Tesmar] Attempting to set ts_authhost \"" TESMAR_TEST_THESGL_URL_UPPER
         "\"\n[Tesmar] Auth-Host changed to: thesgl (KNOWN)\n"},
        {"ts_authhost http://127.0.0.1:9/Custom",
         "[Tesmar] Attempting to set ts_authhost \"http://127.0.0.1:9/Custom\"\n[Tesmar] Auth-Host changed "
         "to: "
         "http://127.0.0.1:9/Custom\n"},
        {"ts_authhost http://127.0.0.1:9/Custom",
         "[Tesmar] ts_authhost is already set to \"http://127.0.0.1:9/Custom\"\n"},
        {"ts_authhost \"\"", "[Tesmar] Auth-Host Removed\n"},
    };
    // The whole output must match, so an extra console line fails a step as surely as a missing
    // one.
    for (const auto& step : steps)
        EXPECT_EQ(step.printed, Type(step.typed)) << step.typed;
}

TEST_F(AuthManagerTest, NewHostLooksUpEveryoneAndOnlyWebUrlsAreFetched)
{
    const int alice = Join(S(), "alice", "STEAM_0:1:1234");
    S().AdvanceSeconds(PLAYER_MANAGER_SECONDS);
    // A file URL is taken like any custom host, and fails as a transfer: libcurl may speak only HTTP(S).
    S().Command("ts_authhost file:///etc/passwd");
    // Players see the change with colour bytes, and the URL is shown as typed.
    EXPECT_TRUE(S().Saw(alice, sim::MessageKind::CHAT,
                        "\x03Tesmar:\x04 Auth-Host changed to:\x01 file:///etc/passwd\n"));
    ASSERT_TRUE(
        RunUntil(S(), [&] { return S().Saw(alice, sim::MessageKind::CHAT, "Unable to authenticate"); }));
    EXPECT_TRUE(Contains(PluginLog(S()), "[Tesmar] TSAuthHost returned - ")) << PluginLog(S());

    // Starting the peer makes alice be asked again, and she gets her division line. The file URL
    // never reached the peer, which holds exactly one request.
    StartHost();
    ASSERT_TRUE(RunUntil(S(), [&] { return S().Saw(alice, sim::MessageKind::CHAT, "Division 1"); }));
    EXPECT_EQ(1u, m_host->Requests().size());
}

TEST_F(AuthManagerTest, PlayersReport)
{
    // With no host at all, the report says so.
    EXPECT_EQ("[Tesmar] Players list unavailable, no auth-host in use!\n", Type("ts_players"));
    StartHost();
    // With a host set but nobody answered yet, the report gives a different line.
    EXPECT_EQ("[Tesmar] There are no players authed with the auth-host!\n", Type("ts_players"));
    const int alice = JoinForAuth("alice", "STEAM_0:1:1234");
    // bob joins with Join, not JoinForAuth, and is never waited for. He is expected in the
    // unauthed table.
    const int bob = Join(S(), "bob", "STEAM_0:0:555");
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(alice, "alice"); }));
    const std::string report = Type("ts_players");
    const std::string expected =
        "[Tesmar] ts_authhost \"" + HostUrl() +
        "\" (UNKNOWN)\nAuthenticated Players:\n \n>> alice - 0:1:1234\n\x04Team Alpha\n"
        "Division 1\nTesmar (Auth-Host) Unauthed Players:\nUID  | Name                 | "
        "Steam ID      \n";
    // find returning 0 means the report starts with this text. The unauthed rows that follow are
    // matched loosely, by bob's padded name.
    EXPECT_EQ(0u, report.find(expected)) << report;
    EXPECT_TRUE(Contains(report, " | bob                  | ")) << report;
    // A player asks for it in his console.
    const size_t mark = S().Transcript(bob).size();
    S().ClientCommand(bob, "ts_players");
    std::string seen;
    for (size_t i = mark; i < S().Transcript(bob).size(); ++i)
        seen += S().Transcript(bob)[i].text;
    EXPECT_TRUE(Contains(seen, ">> alice - 0:1:1234\n")) << seen;
    // With ts_warmode off, the report is unavailable even though a host and an authed player
    // exist.
    S().Command("ts_warmode 0");
    EXPECT_EQ("[Tesmar] Players list unavailable whilst ts_warmode is disabled\n", Type("ts_players"));
}

// The league table's addresses are build settings; a test build points them at a loopback port.
TEST_F(AuthManagerTest, KnownLeagueHostAnswersUnderItsAlias)
{
    // The peer listens on the port the test build gives the known league table, so the alias lnr
    // reaches it.
    StartHost({"--port", std::to_string(TESMAR_TEST_AUTH_PORT)}, false);
    S().Command("ts_authhost lnr");
    const int alice = JoinForAuth("alice", "STEAM_0:1:1234");
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(alice, "alice"); }));
    // Chat shows the alias, not the URL.
    const std::vector<std::string> expected = {"lnr", "\n", "\x04Team Alpha", "\n", "Division 1", "\n"};
    EXPECT_EQ(expected, ChatAfterAnnouncement(alice, "alice"));
    ASSERT_EQ(1u, m_host->Requests().size());
    // The request goes to the path belonging to the alias.
    EXPECT_EQ(0u, m_host->Requests()[0].find("POST /auth/lnr.php ua=Tesmar body=uid=0:1:1234&"));
}

// A host URL may carry a login for the league's web server; players and logs see the URL without it.
TEST_F(AuthManagerTest, CredentialsInTheHostUrlAreNeverShown)
{
    StartHost({}, false);
    const std::string url = HostUrl();
    const std::string withLogin = "http://league:s3cret@" + url.substr(std::string("http://").size());
    const int bob = Join(S(), "bob", "STEAM_0:0:11");
    S().AdvanceSeconds(1.0);
    S().Command("ts_authhost " + withLogin);
    // Printing the current host must leave the password out as well.
    S().Command("ts_authhost");
    const int alice = JoinForAuth("alice", "STEAM_0:1:1234");
    // The refused player's transcript holds console lines about the host, so it is searched too.
    const int banned = JoinForAuth("mallory", "STEAM_0:0:77");
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(alice, "alice") && !Connected(S(), "mallory"); }))
        << S().ConsoleOutput();
    EXPECT_EQ("\x04Team Alpha", ChatAfterAnnouncement(alice, "alice").at(2))
        << "the login must still be used";
    // The report names the URL with the login removed.
    EXPECT_TRUE(Contains(Type("ts_players"), "[Tesmar] ts_authhost \"" + url + "\" (UNKNOWN)"));
    S().ClientCommand(bob, "ts_players");
    S().ClientCommand(bob, "ts_status");
    for (const int client : {alice, bob, banned})
        for (const sim::TranscriptEntry& entry : S().Transcript(client))
            EXPECT_FALSE(Contains(entry.text, "s3cret")) << client << ": " << entry.text;
    // Chat names the host as host and path, with no login.
    EXPECT_TRUE(S().Saw(bob, sim::MessageKind::CHAT, url.substr(std::string("http://").size())));
    EXPECT_FALSE(Contains(S().ConsoleOutput(), "s3cret")) << S().ConsoleOutput();
    EXPECT_FALSE(Contains(PluginLog(S()), "s3cret")) << PluginLog(S());
}

// A password whose '/', '#', '?' or space is not percent-encoded cannot be told from the host and path:
// such a URL is refused whole, and no part of it is shown anywhere. Encoded, the same login works.
TEST_F(AuthManagerTest, LoginThatIsNotPercentEncodedIsRefusedAndNeverShown)
{
    StartHost({}, false);
    const std::string hostAndPath = HostUrl().substr(std::string("http://").size());
    const int bob = Join(S(), "bob", "STEAM_0:0:11");
    S().AdvanceSeconds(PLAYER_MANAGER_SECONDS);
    S().Command("log on");
    const struct
    {
        std::string typed;
        // True for an unencoded '/', ' ' or '#' in the password. %2F in its place is accepted.
        bool refused;
    } rows[] = {
        {"ts_authhost http://leagueuser:Pa/ss1@" + hostAndPath, true},
        {"ts_authhost \"http://leagueuser:Pa ss1@" + hostAndPath + "\"", true},
        {"ts_authhost http://leagueuser:Pa ss1@" + hostAndPath, true},
        {"ts_authhost http://leagueuser:Pa#ss1@" + hostAndPath, true},
        {"ts_authhost http://leagueuser:Pa%2Fss1@" + hostAndPath, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.typed);
        // Clears the host first, so a refused row cannot be mistaken for the earlier host staying
        // set.
        S().Command("ts_authhost none");
        const std::string said = Type(row.typed);
        if (row.refused)
        {
            EXPECT_TRUE(Contains(said, "[Tesmar] ts_authhost refused: the login in its URL must be "
                                       "percent-encoded"))
                << said;
            EXPECT_EQ("[Tesmar] No auth-host is currently configured\n", Type("ts_authhost"));
        }
        else
        {
            // The URL shown is the one without the login.
            EXPECT_EQ("[Tesmar] ts_authhost is currently set to \"" + HostUrl() + "\"\n",
                      Type("ts_authhost"));
            ASSERT_TRUE(RunUntil(S(), [&] { return Announced(bob, "bob"); })) << S().ConsoleOutput();
        }
    }
    // Seen by the test when the peer has logged it, not when the plugin sent it.
    EXPECT_TRUE(RunUntil(S(), [&] { return m_host->Requests().size() == 1; }));
    S().AdvanceSeconds(1.0);
    // The four refused rows sent nothing. The one request comes from the encoded login.
    EXPECT_EQ(1u, m_host->Requests().size()) << "only the encoded login is used";
    // Neither half of the password appears in bob's transcript, the console or the plugin log.
    for (const char* part : {"Pa", "ss1"})
    {
        for (const sim::TranscriptEntry& entry : S().Transcript(bob))
            EXPECT_FALSE(Contains(entry.text, part)) << entry.text;
        EXPECT_FALSE(Contains(S().ConsoleOutput(), part)) << S().ConsoleOutput();
        EXPECT_FALSE(Contains(PluginLog(S()), part)) << PluginLog(S());
    }
}

// A host chosen while a player's ID is still validating asks about him once, not once more when the
// player manager hands him over; what it said about him goes when he leaves, and never to the next player
// in his slot.
TEST_F(AuthManagerTest, OneRecordPerPlayerAndNoneLeftWhenHeLeaves)
{
    StartHost({}, false);
    const int alice = Join(S(), "alice", "STEAM_0:1:1234");
    S().AdvanceSeconds(1.0);
    // The host is chosen one second after alice joins, before PLAYER_MANAGER_SECONDS have passed.
    S().Command("ts_authhost " + HostUrl());
    S().AdvanceSeconds(PLAYER_MANAGER_SECONDS + 2.0);
    ASSERT_TRUE(RunUntil(S(), [&] { return Announced(alice, "alice"); })) << S().ConsoleOutput();
    S().AdvanceSeconds(2.0);
    // One request, one division line and one report line show that no second record was made for
    // her.
    EXPECT_EQ(1u, m_host->Requests().size());
    EXPECT_EQ(1, CountOf(S().Texts(alice, sim::MessageKind::CHAT), "Division 1"));
    const std::string listed = Type("ts_players");
    EXPECT_EQ(1u, CountLines(listed, ">> alice - 0:1:1234\n")) << listed;

    S().Disconnect(alice);
    S().AdvanceTicks(2);
    // bob joins after alice leaves. The report must hold nothing of hers, neither her name nor her
    // team line.
    Join(S(), "bob", "STEAM_0:0:1002");
    S().AdvanceTicks(2);
    const std::string after = Type("ts_players");
    EXPECT_FALSE(Contains(after, "Team Alpha")) << after;
    EXPECT_FALSE(Contains(after, "alice")) << after;
}
} // namespace
