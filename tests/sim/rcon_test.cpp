// The TCP remote console: login, commands and their console output, framing errors, several clients,
// and the ban the engine's three failure variables decide, on game time.
#include "rcon_client.h"
#include "engine/record_limits.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <memory>

using namespace sim;
using rcontest::Packet;
using rcontest::RconClient;

namespace
{

const char* const PASSWORD = "s3cret pass";
// The body of the packet that follows the mirror of an empty RESPONSE_VALUE.
const std::string END_MARKER("\x00\x01\x00\x00", 4);

class Rcon : public ::testing::Test
{
protected:
    Rcon() { m_s.FindVar("rcon_password")->SetValue(PASSWORD); }

    std::unique_ptr<RconClient> Open(const char* sourceIp = "127.0.0.1")
    {
        std::unique_ptr<RconClient> c(new RconClient);
        EXPECT_TRUE(c->Connect(m_s.Engine().Rcon().Port(), sourceIp));
        return c;
    }

    // Frames that leave game time where it is, until the client holds count packets; false when the
    // server closed the connection first.
    bool Pump(RconClient& c, size_t count)
    {
        for (int i = 0; i < 400; ++i)
        {
            if (c.Packets().size() >= count)
                return true;
            if (c.Closed())
                return false;
            m_s.Engine().RunFrame(false);
            c.Receive(5);
        }
        return false;
    }

    // True when the server closed the connection (packets may arrive before the close).
    bool PumpUntilClosed(RconClient& c)
    {
        for (int i = 0; i < 400 && !c.Closed(); ++i)
        {
            m_s.Engine().RunFrame(false);
            c.Receive(5);
        }
        return c.Closed();
    }

    // Logs in and returns the id of the AUTH_RESPONSE (the request id, or -1), or -2 when no answer came.
    int Login(RconClient& c, const std::string& password, int id = 1)
    {
        size_t before = c.Packets().size();
        c.Send(id, rcontest::AUTH, password);
        if (!Pump(c, before + 2))
            return -2;
        const Packet& empty = c.Packets()[before];
        const Packet& answer = c.Packets()[before + 1];
        EXPECT_EQ(empty.type, rcontest::RESPONSE_VALUE);
        EXPECT_EQ(empty.id, id);
        EXPECT_EQ(empty.body, "");
        EXPECT_EQ(answer.type, rcontest::AUTH_RESPONSE);
        return answer.id;
    }

    // Runs a line; the answer's bodies joined, up to the mirror of an empty RESPONSE_VALUE sent behind
    // it (which is how a client finds the end of an answer split over several packets).
    std::string Exec(RconClient& c, const std::string& line, int id = 5, size_t* packets = nullptr)
    {
        const int marker = 1000 + id;
        size_t before = c.Packets().size();
        c.Send(id, rcontest::EXECCOMMAND, line);
        c.Send(marker, rcontest::RESPONSE_VALUE, "");
        std::string text;
        for (size_t at = before;; ++at)
        {
            if (!Pump(c, at + 1))
            {
                ADD_FAILURE() << "no end of answer to \"" << line << "\"";
                return text;
            }
            const Packet& p = c.Packets()[at];
            if (p.id == marker)
            {
                // The mirror, then the end marker the engine sends behind it.
                EXPECT_EQ(p.body, "");
                if (!Pump(c, at + 2))
                {
                    ADD_FAILURE() << "no end marker after \"" << line << "\"";
                    break;
                }
                EXPECT_EQ(c.Packets()[at + 1].body, END_MARKER) << "after \"" << line << "\"";
                break;
            }
            EXPECT_EQ(p.id, id);
            EXPECT_EQ(p.type, rcontest::RESPONSE_VALUE);
            text += p.body;
            if (packets)
                ++*packets;
        }
        return text;
    }

    void SetVar(const char* name, const char* value) { m_s.FindVar(name)->SetValue(value); }

    TestServer m_s;
};

TEST_F(Rcon, LoginAnswersTheRequestIdOnlyForTheExactPassword)
{
    struct Case
    {
        std::string attempt;
        int answer;
    };
    const Case cases[] = {
        {PASSWORD, 7}, {"s3cret", -1}, {"s3cret pass!", -1}, {"S3CRET PASS", -1}, {"", -1},
    };
    for (const Case& c : cases)
    {
        auto client = Open();
        EXPECT_EQ(Login(*client, c.attempt, 7), c.answer) << "attempt \"" << c.attempt << "\"";
    }
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty()) << "four failures stay under the default limit";
    // The password is never shown on the console.
    EXPECT_EQ(m_s.ConsoleOutput().find(PASSWORD), std::string::npos) << m_s.ConsoleOutput();
}

TEST_F(Rcon, EmptyPasswordRefusesEveryLoginWithoutCountingFailures)
{
    SetVar("rcon_password", "");
    auto c = Open();
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(Login(*c, i % 2 ? "" : PASSWORD, 3), -1) << "attempt " << i;
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty());
    EXPECT_FALSE(c->Closed());
    // Setting a password switches it on for the same connection.
    SetVar("rcon_password", "now");
    EXPECT_EQ(Login(*c, "now", 4), 4);
}

TEST_F(Rcon, ExecRunsAConsoleLineAndAnswersWhatItPrinted)
{
    auto c = Open();
    ASSERT_EQ(Login(*c, PASSWORD), 1);
    EXPECT_EQ(Exec(*c, "echo hello  there"), "hello  there\n");
    EXPECT_EQ(Exec(*c, "echo one; echo two"), "one\ntwo\n");
    EXPECT_EQ(Exec(*c, "sv_rcon_minfailures 7"), "");
    EXPECT_EQ(m_s.Var("sv_rcon_minfailures"), "7");
    EXPECT_EQ(Exec(*c, "no_such_command"), "Unknown command \"no_such_command\"\n");
    EXPECT_NE(Exec(*c, "status").find("map     :  de_dust2\n"), std::string::npos);

    const std::vector<RconCommand>& done = m_s.Engine().Rcon().Commands();
    ASSERT_EQ(done.size(), 5u);
    EXPECT_EQ(done[0].line, "echo hello  there");
    EXPECT_EQ(done[0].address.compare(0, 10, "127.0.0.1:"), 0) << done[0].address;
    EXPECT_EQ(m_s.ExecutedCommands().back().line, "status");
    EXPECT_EQ(m_s.ExecutedCommands().back().commandClient, -1);
}

TEST_F(Rcon, PluginSeesTheConsoleAsIssuerAndItsOutputIsAnswered)
{
    ASSERT_TRUE(m_s.LoadPlugin(simtest::TestPluginPath()));
    int alice = m_s.Connect("alice");
    m_s.ClientCommand(alice, "tp_whoami"); // the last issuer was a client
    auto c = Open();
    ASSERT_EQ(Login(*c, PASSWORD), 1);
    std::string who = Exec(*c, "tp_whoami");
    EXPECT_NE(who.find("cb: SetCommandClient -1\n"), std::string::npos) << who;
    EXPECT_NE(who.find("tp_whoami -1\n"), std::string::npos) << who;
}

TEST_F(Rcon, LongAnswerIsSplitIntoPacketsOfAtMost4096Bytes)
{
    std::string config, expected;
    for (int i = 0; i < 100; ++i)
    {
        std::string line = "line" + std::to_string(i) + std::string(90, 'x');
        config += "echo " + line + "\n";
        expected += line + "\n";
    }
    m_s.WriteGameFile("cfg/long.cfg", config);
    auto c = Open();
    ASSERT_EQ(Login(*c, PASSWORD), 1);
    size_t packets = 0;
    EXPECT_EQ(Exec(*c, "exec long.cfg", 9, &packets), expected);
    // No packet's size field (id, type, body, two NULs) over 4096, and every packet ends with a whole
    // line (each line here is 96 bytes, so 42 fit).
    EXPECT_EQ(packets, (expected.size() + 42 * 96 - 1) / (42 * 96));
    for (const Packet& p : c->Packets())
    {
        EXPECT_LE(p.body.size() + 10, 4096u);
        if (p.id == 9)
        {
            EXPECT_EQ(p.body.back(), '\n');
        }
    }

    EXPECT_EQ(Exec(*c, "echo after"), "after\n") << "the connection goes on after a long answer";
}

TEST_F(Rcon, PacketsArrivingInPiecesAreAnsweredOnceComplete)
{
    auto c = Open();
    std::string bytes = rcontest::Encode(2, rcontest::AUTH, PASSWORD) +
                        rcontest::Encode(3, rcontest::EXECCOMMAND, "echo pieces");
    // One byte a frame, then the rest of both packets at once with the start of a third.
    for (size_t i = 0; i < 6; ++i)
    {
        c->SendRaw(bytes.substr(i, 1));
        m_s.Engine().RunFrame(false);
    }
    std::string third = rcontest::Encode(4, rcontest::EXECCOMMAND, "echo third");
    c->SendRaw(bytes.substr(6) + third.substr(0, 5));
    ASSERT_TRUE(Pump(*c, 3));
    EXPECT_EQ(c->Packets()[1].id, 2);
    EXPECT_EQ(c->Packets()[2].body, "pieces\n");
    c->SendRaw(third.substr(5));
    ASSERT_TRUE(Pump(*c, 4));
    EXPECT_EQ(c->Packets()[3].body, "third\n");
}

TEST_F(Rcon, RequestsBeforeLoginGetAnEmptyAnswerAndRunNothing)
{
    struct Case
    {
        const char* what;
        bool wrongLoginFirst;
        int type;
    };
    const Case cases[] = {
        {"exec without login", false, rcontest::EXECCOMMAND},
        {"exec after a refused login", true, rcontest::EXECCOMMAND},
        {"empty value without login", false, rcontest::RESPONSE_VALUE},
    };
    for (const Case& k : cases)
    {
        auto c = Open();
        if (k.wrongLoginFirst)
        {
            ASSERT_EQ(Login(*c, "guess"), -1) << k.what;
        }
        size_t before = c->Packets().size();
        c->Send(8, k.type, "echo sneaked");
        ASSERT_TRUE(Pump(*c, before + 1)) << k.what;
        const Packet& answer = c->Packets()[before];
        EXPECT_EQ(answer.id, 8) << k.what;
        EXPECT_EQ(answer.type, rcontest::RESPONSE_VALUE) << k.what;
        EXPECT_EQ(answer.body, "") << k.what;
        EXPECT_EQ(m_s.ConsoleOutput().find("sneaked"), std::string::npos) << k.what;
        // The connection stays, and a login on it still works.
        EXPECT_EQ(Login(*c, PASSWORD, 9), 9) << k.what;
    }
    EXPECT_TRUE(m_s.Engine().Rcon().Commands().empty());
}

TEST_F(Rcon, GarbageDropsOnlyTheClientThatSentIt)
{
    auto raw = [](uint32_t size, const std::string& rest)
    {
        std::string out;
        rcontest::PutLe32(out, size);
        return out + rest;
    };
    std::string noTerminators = raw(12, std::string("\x01\0\0\0\x02\0\0\0echo", 12));
    std::string nulInBody = raw(15, std::string("\x01\0\0\0\x02\0\0\0ec\0ho\0\0", 15));
    struct Case
    {
        const char* what;
        std::string bytes;
        bool login; // logged in before sending
    };
    const Case cases[] = {
        {"size over 4096", raw(4097, std::string(12, 'a')), false},
        {"huge size", raw(0x7fffffff, ""), true},
        {"negative size", raw(0xfffffff0u, ""), true},
        {"size under 10", raw(9, std::string(9, '\0')), true},
        {"text protocol", "GET / HTTP/1.0\r\n\r\n", false},
        {"body without its NULs", noTerminators, true},
        {"NUL inside the body", nulInBody, true},
        {"unknown type", rcontest::Encode(1, 9, "x"), true},
    };
    auto good = Open();
    ASSERT_EQ(Login(*good, PASSWORD), 1);
    int n = 0;
    for (const Case& k : cases)
    {
        auto bad = Open();
        if (k.login)
        {
            ASSERT_EQ(Login(*bad, PASSWORD), 1) << k.what;
        }
        bad->SendRaw(k.bytes);
        EXPECT_TRUE(PumpUntilClosed(*bad)) << k.what;
        std::string word = "still" + std::to_string(++n);
        EXPECT_EQ(Exec(*good, "echo " + word), word + "\n") << k.what;
    }
    EXPECT_EQ(m_s.Engine().Rcon().ClientCount(), 1);
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty()) << "framing errors are not password failures";
}

TEST_F(Rcon, TwoClientsAtOnceEachGetTheirOwnAnswers)
{
    auto a = Open();
    auto b = Open();
    // Both logins and both commands arrive before the server's next frame.
    a->SendRaw(rcontest::Encode(11, rcontest::AUTH, PASSWORD) +
               rcontest::Encode(12, rcontest::EXECCOMMAND, "echo for a"));
    b->SendRaw(rcontest::Encode(21, rcontest::AUTH, "wrong") +
               rcontest::Encode(22, rcontest::EXECCOMMAND, "echo b"));
    ASSERT_TRUE(Pump(*a, 3));
    EXPECT_EQ(a->Packets()[1].id, 11);
    EXPECT_EQ(a->Packets()[2].id, 12);
    EXPECT_EQ(a->Packets()[2].body, "for a\n");
    ASSERT_TRUE(Pump(*b, 3));
    EXPECT_EQ(b->Packets()[1].id, -1);
    EXPECT_EQ(b->Packets()[2].id, 22) << "b's exec after a refused login gets an empty answer";
    EXPECT_EQ(b->Packets()[2].body, "");
    EXPECT_EQ(Exec(*a, "echo a again"), "a again\n");
}

TEST_F(Rcon, DefaultLimitsBanTheAddressAtTheSixthQuickFailure)
{
    auto authed = Open();
    ASSERT_EQ(Login(*authed, PASSWORD), 1);
    auto other = Open("127.0.0.2");
    ASSERT_EQ(Login(*other, PASSWORD), 1);

    auto c = Open();
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(Login(*c, "guess" + std::to_string(i)), -1) << "failure " << i;
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty());
    EXPECT_EQ(Login(*c, "guess6"), -1) << "the refusal still goes out";
    EXPECT_TRUE(PumpUntilClosed(*c));

    const std::vector<RconBan>& bans = m_s.Engine().Rcon().Bans();
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(bans[0].ip, "127.0.0.1");
    EXPECT_EQ(bans[0].failures, 6);
    // Every connection from that address goes, even one that had logged in, and the right password no
    // longer gets a new one in; another address is not affected.
    EXPECT_TRUE(PumpUntilClosed(*authed));
    auto again = Open();
    again->Send(1, rcontest::AUTH, PASSWORD);
    EXPECT_TRUE(PumpUntilClosed(*again));
    EXPECT_TRUE(again->Packets().empty());
    EXPECT_EQ(Exec(*other, "echo unaffected"), "unaffected\n");
}

TEST_F(Rcon, NoBanOnceTheLimitsAreRaisedPastTheirMaxima)
{
    // What a plugin does to take failure tracking out of play: maxima removed, 99999/99999/1.
    m_s.FindVar("sv_rcon_minfailures")->RemoveMax();
    m_s.FindVar("sv_rcon_maxfailures")->RemoveMax();
    SetVar("sv_rcon_minfailures", "99999");
    SetVar("sv_rcon_maxfailures", "99999");
    SetVar("sv_rcon_minfailuretime", "1");
    ASSERT_EQ(m_s.Var("sv_rcon_maxfailures"), "99999");

    auto c = Open();
    for (int i = 1; i <= 40; ++i)
        ASSERT_EQ(Login(*c, "guess"), -1) << "failure " << i;
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty());
    EXPECT_EQ(Login(*c, PASSWORD), 1);
    EXPECT_EQ(Exec(*c, "echo in"), "in\n");
}

TEST_F(Rcon, FailuresOlderThanTheWindowNoLongerCount)
{
    SetVar("sv_rcon_minfailures", "2");
    SetVar("sv_rcon_minfailuretime", "10");
    SetVar("sv_rcon_maxfailures", "20");
    // A connection that has not logged in goes after 10 s, so the later attempts come on new ones.
    auto c = Open();
    ASSERT_EQ(Login(*c, "a"), -1);
    m_s.AdvanceSeconds(1.0);
    ASSERT_EQ(Login(*c, "b"), -1);
    m_s.AdvanceSeconds(9.5); // the first failure is now 10.5 s old, the second 9.5 s
    c = Open();
    ASSERT_EQ(Login(*c, "c"), -1);
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty()) << "two failures inside the window";
    m_s.AdvanceSeconds(10.5); // b and c have left the window too
    c = Open();
    ASSERT_EQ(Login(*c, "d"), -1);
    ASSERT_EQ(Login(*c, "e"), -1);
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty());
    ASSERT_EQ(Login(*c, "f"), -1); // d, e, f: three within ten seconds
    EXPECT_TRUE(PumpUntilClosed(*c));
    ASSERT_EQ(m_s.Engine().Rcon().Bans().size(), 1u);
    EXPECT_EQ(m_s.Engine().Rcon().Bans()[0].failures, 6);
}

TEST_F(Rcon, WrongLoginsFromThousandsOfAddressesKeepABoundedRecordAndStillBanAPersistentGuesser)
{
    SetVar("sv_rcon_minfailures", "1000");
    SetVar("sv_rcon_minfailuretime", "1");
    SetVar("sv_rcon_maxfailures", "20"); // its largest value
    const int sweep = 10000;
    int guesses = 0;
    for (int i = 0; i < sweep; ++i)
    {
        const std::string ip = "127.9." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        auto c = Open(ip.c_str());
        ASSERT_EQ(Login(*c, "wrong"), -1) << ip;
        // One address keeps guessing slowly among them, across the forgetting of the oldest records: only
        // the total limit can catch it.
        if (i % 400 == 0 && guesses <= 20)
        {
            auto guesser = Open("127.8.0.1");
            ASSERT_EQ(Login(*guesser, "guess"), -1) << "guess " << guesses;
            ++guesses;
        }
        m_s.AdvanceTicks(1);
        ASSERT_LE(m_s.Engine().Rcon().FailureRecords(), RCON_MAX_FAILURE_RECORDS) << "after " << ip;
    }
    ASSERT_EQ(guesses, 21);
    const std::vector<RconBan>& bans = m_s.Engine().Rcon().Bans();
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(bans[0].ip, "127.8.0.1");
    EXPECT_EQ(bans[0].failures, 21);
    EXPECT_TRUE(m_s.Engine().Rcon().IsBanned("127.8.0.1"));
    EXPECT_FALSE(m_s.Engine().Rcon().IsBanned("127.9.0.1"));
}

TEST_F(Rcon, TotalLimitUsesTheValueInForceAtEachFailure)
{
    SetVar("sv_rcon_minfailures", "20");
    SetVar("sv_rcon_minfailuretime", "1");
    SetVar("sv_rcon_maxfailures", "3");
    for (int i = 1; i <= 3; ++i)
    {
        auto early = Open();
        ASSERT_EQ(Login(*early, "x"), -1) << "failure " << i;
        m_s.AdvanceSeconds(2.0);
    }
    auto c = Open();
    SetVar("sv_rcon_maxfailures", "5"); // raised before the fourth
    ASSERT_EQ(Login(*c, "x"), -1);
    ASSERT_EQ(Login(*c, "x"), -1);
    EXPECT_TRUE(m_s.Engine().Rcon().Bans().empty());
    ASSERT_EQ(Login(*c, "x"), -1);
    EXPECT_TRUE(PumpUntilClosed(*c));
    ASSERT_EQ(m_s.Engine().Rcon().Bans().size(), 1u);
    EXPECT_EQ(m_s.Engine().Rcon().Bans()[0].failures, 6);
}

TEST_F(Rcon, LoginVerdictLeavesInAWriteOfItsOwnAFrameAfterTheEmptyAnswer)
{
    for (const char* password : {PASSWORD, "wrong"})
    {
        auto c = Open();
        c->Send(4, rcontest::AUTH, password);
        ASSERT_TRUE(Pump(*c, 1)) << password;
        // Whatever arrived by now is the empty answer alone; the verdict comes with the next frame.
        for (int i = 0; i < 5; ++i)
            c->Receive(5);
        EXPECT_EQ(c->Packets().size(), 1u) << password;
        ASSERT_TRUE(Pump(*c, 2)) << password;
        EXPECT_EQ(c->Packets()[1].type, rcontest::AUTH_RESPONSE) << password;
    }
}

TEST_F(Rcon, CommandLeavesOneLineOnTheServerConsoleNamingTheAddress)
{
    auto c = Open();
    ASSERT_EQ(Login(*c, PASSWORD), 1);
    size_t mark = m_s.ConsoleOutput().size();
    EXPECT_EQ(Exec(*c, "echo hi"), "hi\n") << "the line is not part of the answer";
    std::string console = m_s.ConsoleSince(mark);
    EXPECT_NE(console.find("rcon from \"127.0.0.1:"), std::string::npos) << console;
    EXPECT_NE(console.find("\": command \"echo hi\"\n"), std::string::npos) << console;
}

TEST_F(Rcon, ConnectionsTimeOutBeforeLoginAfterTenSecondsAndWhenIdleAfterFiveMinutes)
{
    auto silent = Open();
    auto admin = Open();
    ASSERT_EQ(Login(*admin, PASSWORD), 1);
    m_s.AdvanceSeconds(9.5);
    EXPECT_EQ(m_s.Engine().Rcon().ClientCount(), 2);
    m_s.AdvanceSeconds(1.0);
    EXPECT_TRUE(PumpUntilClosed(*silent)) << "never logged in";
    EXPECT_EQ(m_s.Engine().Rcon().ClientCount(), 1);
    EXPECT_EQ(Exec(*admin, "echo here"), "here\n");

    // Each request starts the five minutes again; a pause does not stop the clock.
    m_s.AdvanceSeconds(290.0);
    EXPECT_EQ(Exec(*admin, "echo awake"), "awake\n");
    m_s.AdvanceSeconds(290.0);
    EXPECT_EQ(m_s.Engine().Rcon().ClientCount(), 1);
    m_s.Command("sv_pausable 1");
    m_s.Command("pause");
    for (int i = 0; i < 1000; ++i) // 15 s of paused frames
        m_s.Engine().RunFrame(true);
    EXPECT_TRUE(PumpUntilClosed(*admin)) << "idle for five minutes";
}

TEST_F(Rcon, IdleConnectionsMakeRoomInsteadOfLockingAdminsOut)
{
    // Over the cap of 8 per address: the oldest that has not logged in goes.
    std::vector<std::unique_ptr<RconClient>> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(Open());
    m_s.Engine().RunFrame(false);
    auto admin = Open();
    ASSERT_EQ(Login(*admin, PASSWORD), 1);
    EXPECT_TRUE(PumpUntilClosed(*idle[0]));
    EXPECT_EQ(m_s.Engine().Rcon().ClientCount(), 8);

    // Over the cap of 32 in all, from many addresses.
    for (int i = 0; i < 30; ++i)
        idle.push_back(Open(("127.0.1." + std::to_string(i + 1)).c_str()));
    m_s.Engine().RunFrame(false);
    m_s.Engine().RunFrame(false);
    EXPECT_EQ(m_s.Engine().Rcon().ClientCount(), 32);
    auto second = Open("127.0.2.1");
    ASSERT_EQ(Login(*second, PASSWORD), 1);
    EXPECT_EQ(Exec(*admin, "echo first"), "first\n");
    EXPECT_EQ(Exec(*second, "echo second"), "second\n");

    // Eight logged-in connections from one address: a ninth is refused, the eight stay.
    std::vector<std::unique_ptr<RconClient>> admins;
    for (int i = 0; i < 8; ++i)
    {
        admins.push_back(Open("127.0.3.1"));
        ASSERT_EQ(Login(*admins.back(), PASSWORD), 1) << i;
    }
    auto ninth = Open("127.0.3.1");
    EXPECT_TRUE(PumpUntilClosed(*ninth));
    for (auto& a : admins)
        EXPECT_EQ(Exec(*a, "echo kept"), "kept\n");
}

// A TCP listener on a port the kernel picked; the port stays taken while it lives.
struct TakenPort
{
    TakenPort()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd, 1) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    ~TakenPort() { close(fd); }
    int fd;
    int port = 0;
};

TEST(RconPort, SameNumberAsUdpByDefaultAnyFreeOrNone)
{
    int free = 0;
    {
        TakenPort probe; // released at once: free for the server's two sockets
        free = probe.port;
    }
    ASSERT_GT(free, 0);
    {
        ServerProfile p;
        p.udpPort = free;
        TestServer s(p);
        ASSERT_TRUE(s.IsReady()) << s.Error();
        EXPECT_EQ(s.Engine().Net().Port(), free);
        EXPECT_EQ(s.Engine().Rcon().Port(), free);
    }
    struct Case
    {
        int udp, rcon;
        bool open;
    };
    const Case cases[] = {
        {0, RCON_PORT_FROM_UDP, true}, {-1, RCON_PORT_FROM_UDP, false}, {0, -1, false}, {-1, 0, true}};
    for (const Case& k : cases)
    {
        ServerProfile p;
        p.udpPort = k.udp;
        p.rconPort = k.rcon;
        TestServer s(p);
        ASSERT_TRUE(s.IsReady()) << s.Error();
        EXPECT_EQ(s.Engine().Rcon().IsOpen(), k.open) << k.udp << " " << k.rcon;
        if (k.open)
        {
            EXPECT_GT(s.Engine().Rcon().Port(), 0);
        }
    }
    // A port in use is a start-up failure that says which socket failed.
    TakenPort taken;
    ServerProfile p;
    p.rconPort = taken.port;
    TestServer s(p);
    EXPECT_FALSE(s.IsReady());
    EXPECT_EQ(s.Error().compare(0, 15, "remote console:"), 0) << s.Error();
}

} // namespace

// A bot that logs in once and sends long lines all day must not grow the server: the rcon record and
// the console's executed lines keep a bounded window of the newest lines, by count and by bytes.
TEST_F(Rcon, RecordsOfLongLinesOverOneLoginStayBounded)
{
    auto c = Open();
    ASSERT_EQ(Login(*c, PASSWORD), 1);
    // Just under the length the console's tokenizer refuses, so that every line also runs and lands in the
    // console's record of executed lines.
    const std::string padding(480, 'x');
    const int lines = 7000; // 3.4 MB of lines, over three times the byte bound
    for (int i = 0; i < lines; ++i)
    {
        // Sets a variable: the answer stays empty, as a monitoring bot's polls leave the console small.
        const std::string line = "sv_gravity 800 " + std::to_string(i) + " " + padding;
        ASSERT_EQ(Exec(*c, line), "") << "line " << i;
        // Frames end with the trim: every line lands in the record before any of it goes.
        const RconServer& rcon = m_s.Engine().Rcon();
        ASSERT_EQ(rcon.CommandsDropped() + rcon.Commands().size(), static_cast<size_t>(i) + 1);
    }
    m_s.AdvanceTicks(1);
    const RconServer& rcon = m_s.Engine().Rcon();
    size_t bytes = 0;
    for (const RconCommand& command : rcon.Commands())
        bytes += command.line.size();
    EXPECT_LE(bytes, MAX_RECORD_LINE_BYTES);
    EXPECT_GT(rcon.CommandsDropped(), 0u);
    EXPECT_EQ(rcon.Commands().back().line, "sv_gravity 800 " + std::to_string(lines - 1) + " " + padding);
    size_t executedBytes = 0;
    for (const ExecutedCommand& command : m_s.ExecutedCommands())
        executedBytes += command.line.size();
    EXPECT_LE(executedBytes, MAX_RECORD_LINE_BYTES);
    EXPECT_EQ(m_s.ExecutedCommands().back().line, rcon.Commands().back().line);
}
