// The datagram screen in the engine's receive entry, on the simulated server's real UDP socket: what
// reaches the engine under each switch, the bounded drain of a queued burst, and a live flood from several
// senders while frames go on.
#include "loopback_udp.h"
#include "plugin_test_util.h"

#include "tier0/vcr.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace plugintest;

namespace
{
const char* const INFO_QUERY_BODY = "Source Engine Query";

using sim::Connectionless;

const std::string EMPTY;
const std::string FLOOD = Connectionless('l', std::string(1, '\0'));
const std::string PLAYERS = Connectionless('U', std::string(4, '\xFF')); // challenge request
const std::string SHORT_PLAYERS = Connectionless('U', "");               // 5 bytes
const std::string INFO = Connectionless('T', std::string(INFO_QUERY_BODY) + '\0');

using Sender = sim::LoopbackUdpClient;

class NetProtectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engineEntry = g_pVCR->Hook_recvfrom;
        m_server = std::make_unique<sim::TestServer>();
        ASSERT_TRUE(m_server->IsReady()) << m_server->Error();
        ASSERT_TRUE(m_server->LoadPlugin()) << m_server->ConsoleOutput();
        m_server->AdvanceTicks(3);
    }
    void TearDown() override
    {
        m_server.reset();
        EXPECT_EQ(m_engineEntry, g_pVCR->Hook_recvfrom);
    }
    sim::TestServer& S() { return *m_server; }
    int Port() { return S().Engine().Net().Port(); }

    // Datagrams the engine received from one frame after sending this one.
    int Reached(Sender& sender, const std::string& datagram)
    {
        const int before = S().Engine().Net().DatagramsRead();
        EXPECT_TRUE(sender.Send(datagram));
        S().AdvanceTicks(1);
        return S().Engine().Net().DatagramsRead() - before;
    }

    VCRRecvFromFn m_engineEntry = nullptr;
    std::unique_ptr<sim::TestServer> m_server;
};

TEST_F(NetProtectTest, WhatReachesTheEngineFollowsTheSwitches)
{
    const struct
    {
        const char* switches;
        bool screened;     // the screen sits in the entry
        bool floodReaches; // empty and type-'l' datagrams
        bool playersReaches;
    } cases[] = {
        {"ts_dosprotect 1; ts_ignoreplayerqueries 0", true, false, true},
        {"ts_dosprotect 1; ts_ignoreplayerqueries 1", true, false, false},
        {"ts_dosprotect 0; ts_ignoreplayerqueries 1", true, true, false},
        {"ts_dosprotect 0; ts_ignoreplayerqueries 0", false, true, true},
    };
    Sender sender(Port());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.switches);
        S().Command(c.switches);
        EXPECT_EQ(c.screened, g_pVCR->Hook_recvfrom != m_engineEntry);
        EXPECT_EQ(c.floodReaches ? 1 : 0, Reached(sender, EMPTY));
        EXPECT_EQ(c.floodReaches ? 1 : 0, Reached(sender, FLOOD));
        EXPECT_EQ(c.playersReaches ? 1 : 0, Reached(sender, PLAYERS));
        EXPECT_EQ(c.playersReaches, !sender.Answer().empty());
        // Too short to be screened, and a type the screen never drops.
        EXPECT_EQ(1, Reached(sender, SHORT_PLAYERS));
        EXPECT_EQ(1, Reached(sender, INFO));
        // The engine answers an info query without a challenge with its challenge.
        EXPECT_EQ(Connectionless('A', ""), sender.Answer().substr(0, 5));
    }
}

TEST_F(NetProtectTest, TheEntryFollowsTheSwitchesActivationAndUnload)
{
    ASSERT_NE(std::string::npos, S().ConsoleOutput().find("[Tesmar] Net Hook Enabled\n"));
    EXPECT_NE(std::string::npos, ConsoleAnswer(S(), "ts_dosprotect 0").find("[Tesmar] Net Hook Disabled\n"));
    EXPECT_EQ(m_engineEntry, g_pVCR->Hook_recvfrom);
    EXPECT_NE(std::string::npos,
              ConsoleAnswer(S(), "ts_ignoreplayerqueries 1").find("[Tesmar] Net Hook Enabled\n"));
    EXPECT_NE(m_engineEntry, g_pVCR->Hook_recvfrom);

    S().Command("ts_active 0");
    EXPECT_EQ(m_engineEntry, g_pVCR->Hook_recvfrom);
    S().Command("ts_dosprotect 1"); // nothing until activation
    EXPECT_EQ(m_engineEntry, g_pVCR->Hook_recvfrom);
    S().Command("ts_active 1");
    EXPECT_NE(m_engineEntry, g_pVCR->Hook_recvfrom);

    S().UnloadPlugins();
    EXPECT_EQ(m_engineEntry, g_pVCR->Hook_recvfrom);
}

TEST_F(NetProtectTest, AQueuedBurstIsDrainedAtMost1024DatagramsPerRead)
{
    // Room for the whole burst in the socket's queue, or the kernel would drop part of it.
    const int burst = 2500;
    const int wanted = 8 * 1024 * 1024;
    setsockopt(S().Engine().Net().Socket(), SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    int granted = 0;
    socklen_t size = sizeof(granted);
    getsockopt(S().Engine().Net().Socket(), SOL_SOCKET, SO_RCVBUF, &granted, &size);
    if (granted < burst * 2048)
        GTEST_SKIP() << "the system grants a receive queue of only " << granted << " bytes";

    Sender sender(Port());
    for (int i = 0; i < burst; ++i)
        ASSERT_TRUE(sender.Send(i % 2 ? EMPTY : FLOOD));
    ASSERT_TRUE(sender.Send(INFO));
    const int before = S().Engine().Net().DatagramsRead();
    // 1024 discarded per read: the query behind the burst is reached by the third frame's read.
    for (int frame = 1; frame <= 2; ++frame)
    {
        SCOPED_TRACE(frame);
        S().AdvanceTicks(1);
        EXPECT_EQ(before, S().Engine().Net().DatagramsRead());
        EXPECT_EQ("", sender.Answer(0));
    }
    S().AdvanceTicks(1);
    EXPECT_EQ(before + 1, S().Engine().Net().DatagramsRead());
    EXPECT_EQ(Connectionless('A', ""), sender.Answer().substr(0, 5));
}

TEST_F(NetProtectTest, FramesGoOnDuringALiveFloodAndNothingOfItReachesTheEngine)
{
    // Three senders, each stopping by itself after a bounded number of datagrams or two seconds.
    const int perSender = 300000;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::atomic<long> sent{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
    {
        ++running;
        senders.emplace_back(
            [&, t]
            {
                Sender flood(Port());
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                for (int i = 0; i < perSender && !stop; ++i)
                {
                    flood.Send((i + t) % 2 ? EMPTY : FLOOD);
                    ++sent;
                    if (i % 1024 == 0 && std::chrono::steady_clock::now() > until)
                        break;
                }
                --running;
            });
    }
    while (sent < 5000 && running == 3)
        std::this_thread::yield();

    const size_t typesMark = S().Engine().Net().Types().size();
    const int readMark = S().Engine().Net().DatagramsRead();
    Sender client(Port());
    int answered = 0;
    const int frames = 40;
    for (int frame = 0; frame < frames; ++frame)
    {
        client.Send(INFO); // a query client asks again until it gets an answer, as real ones do
        S().AdvanceTicks(1);
        while (!client.Answer(0).empty())
            ++answered;
    }
    const bool floodStillOn = running > 0;
    stop = true;
    for (std::thread& sender : senders)
        sender.join();

    EXPECT_TRUE(floodStillOn) << "the frames ended only after the flood";
    EXPECT_GT(answered, 0);
    // Everything the engine read was one of the client's queries.
    const auto& types = S().Engine().Net().Types();
    for (size_t i = typesMark; i < types.size(); ++i)
        EXPECT_EQ('T', types[i]) << "datagram " << i;
    EXPECT_EQ(answered, S().Engine().Net().DatagramsRead() - readMark);
}
} // namespace
