// Server queries on the game's UDP socket: information, the player list and the rules only with the
// challenge the server handed to the asking address, the information's extra data, nothing for a query
// the VCR screen dropped, and a bounded number of datagrams read per frame.
#include "loopback_udp.h"
#include "sim_test_util.h"

#include "game/entities.h"
#include "tier0/vcr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace sim;

namespace
{
// A query client on loopback; every exchange runs one server frame between asking and reading.
class QueryClient
{
public:
    // The port is the server's game port, taken from Net().Port() in every test.
    explicit QueryClient(int port) : m_socket(port) {}

    // Sends the packet, runs a frame, and returns the answer ("" when none came).
    std::string Ask(TestServer& s, const std::string& packet)
    {
        m_socket.Send(packet);
        // The single tick gives the server one frame to read the datagram and send its answer
        // before the socket is read.
        s.AdvanceTicks(1);
        // This returns "" when nothing arrived in the wait, which is how a dropped or unanswered
        // query shows up.
        return m_socket.Answer(200);
    }

private:
    LoopbackUdpClient m_socket;
};

std::string Long(int value)
{
    // This copies the int's four bytes in host order, which matches the wire's little-endian order
    // on little-endian hosts; Long(-1) gives four 0xFF bytes.
    std::string out(4, '\0');
    std::memcpy(&out[0], &value, 4);
    return out;
}

// The NUL-terminated strings of a payload from an offset on.
std::vector<std::string> Strings(const std::string& payload, size_t from)
{
    std::vector<std::string> out;
    // The walk stops at the first string without a terminator. For example "ab\0c" from 0 yields
    // only {"ab"}, because the trailing "c" is dropped.
    while (from < payload.size())
    {
        size_t end = payload.find('\0', from);
        if (end == std::string::npos)
            break;
        out.push_back(payload.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

// The terminating NUL is part of the request body, so it is appended explicitly; a string built
// from the literal alone would stop short of it.
const std::string INFO_REQUEST = std::string("Source Engine Query") + '\0';

// A2S_INFO as clients have asked since challenges came to it: the bare request, then again with the
// number the server answered. "" when either step failed.
std::string AskInfo(QueryClient& client, TestServer& s)
{
    std::string challenge = client.Ask(s, Connectionless('T', INFO_REQUEST));
    // A challenge answer is 9 bytes: the 4-byte header, the type byte 'A', and the 4-byte number
    // at offsets 5 to 8.
    if (challenge.size() != 9 || challenge[4] != 'A')
        return "";
    // The second request repeats the first with the four challenge bytes appended to the body.
    return client.Ask(s, Connectionless('T', INFO_REQUEST + challenge.substr(5, 4)));
}

// Little-endian readers over an answer; at moves past what was read.
struct Reader
{
    const std::string& data;
    size_t at;
    unsigned long long Number(int bytes)
    {
        unsigned long long value = 0;
        // Bytes past the end of the data read as zero.
        for (int i = 0; i < bytes && at + static_cast<size_t>(i) < data.size(); ++i)
            value |= static_cast<unsigned long long>(static_cast<unsigned char>(data[at + i])) << (8 * i);
        // at advances by the full width even when the data ran out, so a short answer leaves at
        // beyond size(), which the final at == size() checks catch.
        at += static_cast<size_t>(bytes);
        return value;
    }
    std::string Text()
    {
        size_t end = data.find('\0', at);
        std::string out = data.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Without a terminator, the rest of the data is the text and at stops at size().
        at = end == std::string::npos ? data.size() : end + 1;
        return out;
    }
};

// This holds the engine's own recvfrom hook, so the replacement can forward to it and the test can
// put it back.
VCRRecvFromFn g_engineRecv = nullptr;
// This replacement keeps reading and discards every datagram of at least 6 bytes whose type byte
// at offset 4 is 'U'. It returns the first other result, including short reads and errors.
int DropPlayerQueries(int socket, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength)
{
    for (;;)
    {
        int n = g_engineRecv(socket, buffer, length, flags, from, fromLength);
        if (n < 6 || buffer[4] != 'U')
            return n;
    }
}
} // namespace

TEST(ServerQueries, InformationPlayersAndRulesWithTheChallenge)
{
    ServerProfile profile;
    profile.maxPlayers = 10;
    TestServer s(profile);
    ASSERT_TRUE(s.IsReady()) << s.Error();
    s.Connect("Alice", "STEAM_0:0:1", TEAM_CT);
    s.AddBot("Bot1", TEAM_TERRORIST);
    s.Command("hostname \"Test Arena\"");
    s.Command("sv_password secret");
    QueryClient client(s.Engine().Net().Port());

    std::string info = AskInfo(client, s);
    ASSERT_GT(info.size(), 6u);
    EXPECT_EQ(info.substr(0, 5), Connectionless('I', ""));
    std::vector<std::string> texts = Strings(info, 6);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Test Arena");
    EXPECT_EQ(texts[1], "de_dust2");
    EXPECT_EQ(texts[2], "cstrike");
    EXPECT_EQ(texts[3], "Counter-Strike: Source");
    // The offset of the player count is 6 leading bytes (header, 'I', the protocol byte), the four
    // strings, their four NULs, and the 2-byte application id. From there +1 is the maximum, +2
    // the bots and +5 the visibility byte.
    size_t counts = 6 + texts[0].size() + texts[1].size() + texts[2].size() + texts[3].size() + 4 + 2;
    EXPECT_EQ(info[counts], 2) << "players, the bot included";
    EXPECT_EQ(info[counts + 1], 10) << "maximum";
    EXPECT_EQ(info[counts + 2], 1) << "bots";
    EXPECT_EQ(info[counts + 5], 1) << "password set";

    // Without the challenge both lists answer with it; a wrong one is no better.
    std::string challenge = client.Ask(s, Connectionless('U', Long(-1)));
    ASSERT_EQ(challenge.size(), 9u);
    EXPECT_EQ(challenge[4], 'A');
    // A rules query with a number the server never handed out also gets an 'A' answer instead of
    // the rules.
    EXPECT_EQ(client.Ask(s, Connectionless('V', Long(12345)))[4], 'A');
    std::string number = challenge.substr(5, 4);

    std::string players = client.Ask(s, Connectionless('U', number));
    ASSERT_GT(players.size(), 6u);
    EXPECT_EQ(players[4], 'D');
    EXPECT_EQ(players[5], 2);
    // Names start at offset 7, after the count byte and the first entry's index byte.
    EXPECT_EQ(Strings(players, 7)[0], "Alice");

    std::string rules = client.Ask(s, Connectionless('V', number));
    ASSERT_GT(rules.size(), 7u);
    EXPECT_EQ(rules[4], 'E');
    std::vector<std::string> pairs = Strings(rules, 7);
    std::map<std::string, std::string> values;
    // The names and values alternate, so a stray unpaired string at the end is ignored.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        values[pairs[i]] = pairs[i + 1];
    // Bytes 5 and 6 hold the rule count as a little-endian 16-bit number, and it must match the
    // pairs read.
    EXPECT_EQ(values.size(), static_cast<size_t>(static_cast<unsigned char>(rules[5]) | (rules[6] << 8)));
    EXPECT_EQ(values["mp_startmoney"], "800");
    EXPECT_EQ(values.count("sv_tags"), 1u);
    EXPECT_EQ(values["sv_password"], "1") << "only whether a password is set";
    EXPECT_EQ(values.count("sv_maxcmdrate"), 0u) << "not flagged notify";
}

TEST(ServerQueries, AQueryTheVcrScreenDropsIsNeverAnswered)
{
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    QueryClient client(s.Engine().Net().Port());
    // The hook is swapped in before either query and restored before any check, so a failed
    // expectation does not leave it installed.
    g_engineRecv = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom = &DropPlayerQueries;
    std::string dropped = client.Ask(s, Connectionless('U', Long(-1)));
    std::string info = AskInfo(client, s);
    g_pVCR->Hook_recvfrom = g_engineRecv;
    EXPECT_EQ(dropped, "");
    EXPECT_EQ(info.substr(0, 5), Connectionless('I', ""));
    // The count is 2 because the player query was discarded before the engine saw it.
    EXPECT_EQ(s.Engine().Queries().Answered(), 2) << "the challenge and the information";
}

TEST(ServerQueries, InformationNeedsTheChallengeOfTheAskingAddress)
{
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    QueryClient client(s.Engine().Net().Port());
    struct Case
    {
        const char* what;
        std::string tail;
    };
    const Case cases[] = {
        {"no challenge", ""},
        {"asks for one", Long(-1)},
        {"a wrong one", Long(12345)},
        {"a cut one", std::string("\x01\x02", 2)},
    };
    for (const Case& k : cases)
    {
        std::string answer = client.Ask(s, Connectionless('T', INFO_REQUEST + k.tail));
        // Every variant, including the 2-byte cut number, gets a fresh 9-byte challenge instead of
        // the information.
        ASSERT_EQ(answer.size(), 9u) << k.what;
        EXPECT_EQ(answer[4], 'A') << k.what;
    }
    // A second asker's number does not open the first one's answer and vice versa.
    QueryClient other(s.Engine().Net().Port());
    // The second client's number opens the answer only for that client, so a challenge is bound to
    // whoever asked for it.
    std::string theirs = other.Ask(s, Connectionless('T', INFO_REQUEST)).substr(5, 4);
    EXPECT_EQ(client.Ask(s, Connectionless('T', INFO_REQUEST + theirs))[4], 'A');
    EXPECT_EQ(other.Ask(s, Connectionless('T', INFO_REQUEST + theirs))[4], 'I');
}

TEST(ServerQueries, InformationCarriesPortSteamIdKeywordsSourceTvAndGameId)
{
    struct Case
    {
        const char* what;
        bool sourceTv;
        const char* tags;
    };
    const Case cases[] = {
        {"tags, no SourceTV", false, "tesmar,ts_warmode"},
        {"SourceTV, no tags", true, ""},
    };
    for (const Case& k : cases)
    {
        ServerProfile profile;
        profile.sourceTv = k.sourceTv;
        TestServer s(profile);
        ASSERT_TRUE(s.IsReady()) << s.Error();
        s.Command(std::string("sv_tags \"") + k.tags + "\"");
        QueryClient client(s.Engine().Net().Port());
        std::string info = AskInfo(client, s);
        ASSERT_GT(info.size(), 6u) << k.what;
        // Starting at 6 skips the header, 'I' and the protocol byte; the loop then skips the four
        // strings.
        Reader r{info, 6};
        for (int i = 0; i < 4; ++i)
            r.Text();
        r.at += 2 + 3 + 4; // application id, counts, type, environment, visibility, VAC
        EXPECT_EQ(r.Text(), "1.0.0.34") << k.what;
        // 0x40 is expected only with SourceTV, and 0x20 only when the tags are non-empty.
        unsigned flags = static_cast<unsigned>(r.Number(1));
        EXPECT_EQ(flags, 0x80u | 0x10u | 0x01u | (k.sourceTv ? 0x40u : 0u) | (*k.tags ? 0x20u : 0u))
            << k.what;
        int port = s.Engine().Net().Port();
        EXPECT_EQ(r.Number(2), static_cast<unsigned long long>(port)) << k.what;
        unsigned long long steamId = r.Number(8);
        // The top 12 bits of the 64-bit id must be (1<<4)|3, which is 19.
        EXPECT_EQ(steamId >> 52, (1ull << 4) | 3ull) << k.what << ": public universe, game server";
        if (k.sourceTv)
        {
            // In this profile the SourceTV port is the game port plus 5.
            EXPECT_EQ(r.Number(2), static_cast<unsigned long long>(port + 5)) << k.what;
            EXPECT_EQ(r.Text(), "SourceTV") << k.what;
        }
        if (*k.tags)
        {
            EXPECT_EQ(r.Text(), k.tags) << k.what;
        }
        // Only the low 24 bits of the game id are compared.
        EXPECT_EQ(r.Number(8) & 0xFFFFFF, 240u) << k.what << ": the game id's application";
        EXPECT_EQ(r.at, info.size()) << k.what << ": nothing after the game id";
    }
}

TEST(ServerQueries, PlayerListCarriesScoresAndConnectedTime)
{
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    int alice = s.Connect("Alice", "STEAM_0:0:1", TEAM_CT);
    s.AdvanceSeconds(3.0);
    int bob = s.Connect("Bob", "STEAM_0:0:2", TEAM_TERRORIST);
    int carl = s.Connect("Carl", "STEAM_0:0:3", TEAM_TERRORIST);
    s.AdvanceSeconds(1.0);
    s.Engine().Rules().Kill(bob, alice);
    s.Engine().Rules().Kill(carl, carl);
    QueryClient client(s.Engine().Net().Port());
    // The 'U' query with -1 asks for a challenge, and substr(5, 4) takes its number for the real
    // player-list query.
    std::string number = client.Ask(s, Connectionless('U', Long(-1))).substr(5, 4);
    std::string players = client.Ask(s, Connectionless('U', number));
    ASSERT_GT(players.size(), 6u);
    // Starting at 5 puts the reader on the player count byte.
    Reader r{players, 5};
    ASSERT_EQ(r.Number(1), 3u);
    const struct
    {
        const char* name;
        int score;
        float minSeconds;
    } expected[] = {{"Alice", 1, 4.0f}, {"Bob", 0, 1.0f}, {"Carl", -1, 1.0f}};
    for (const auto& row : expected)
    {
        // This skips each entry's index byte.
        r.Number(1);
        EXPECT_EQ(r.Text(), row.name);
        // The score goes through a 32-bit unsigned value to restore its sign, so 0xFFFFFFFF
        // compares as -1.
        EXPECT_EQ(static_cast<int>(static_cast<unsigned>(r.Number(4))), row.score) << row.name;
        unsigned bits = static_cast<unsigned>(r.Number(4));
        float seconds;
        // The four bytes are the raw bits of a float, copied rather than converted.
        std::memcpy(&seconds, &bits, sizeof(seconds));
        EXPECT_GE(seconds, row.minSeconds) << row.name;
        EXPECT_LT(seconds, row.minSeconds + 0.5f) << row.name;
    }
}

TEST(ServerQueries, AFloodIsReadAFrameAtATimeAndGameTimeGoesOn)
{
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    const std::string request = Connectionless('T', INFO_REQUEST);
    // The flood is three times the per-frame read limit, so at least two frames' worth stays
    // queued after the first frame.
    const int flood = 3 * NetChannel::MAX_READ_PER_FRAME;
    int sent = 0;
    {
        LoopbackUdpClient flooder(s.Engine().Net().Port());
        for (int i = 0; i < flood; ++i)
            sent += flooder.Send(request) ? 1 : 0;
    }
    ASSERT_GT(sent, NetChannel::MAX_READ_PER_FRAME) << "the socket took too few to fill a frame";
    double before = s.Engine().Clock().GameTime();
    s.AdvanceTicks(1);
    // One frame reads exactly the limit and no more, and the game clock still advances.
    EXPECT_EQ(s.Engine().Net().DatagramsRead(), NetChannel::MAX_READ_PER_FRAME);
    EXPECT_GT(s.Engine().Clock().GameTime(), before);
    // The kernel keeps only as many as its buffer holds; the following frames read what it kept.
    s.AdvanceTicks(4);
    // DatagramsRead is a running total, so after five frames it counts everything the kernel kept.
    int kept = s.Engine().Net().DatagramsRead();
    EXPECT_GT(kept, NetChannel::MAX_READ_PER_FRAME) << "more than one frame's worth was waiting";
    s.AdvanceTicks(1);
    // An unchanged total after another frame shows the socket was drained.
    EXPECT_EQ(s.Engine().Net().DatagramsRead(), kept) << "nothing left after that";
}
