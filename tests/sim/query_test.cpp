// Server queries on the game's UDP socket: information at once, the player list and the rules only
// with the challenge the server handed to the asking address, and nothing for a query the VCR screen
// dropped.
#include "sim_test_util.h"

#include "game/entities.h"
#include "tier0/vcr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>

using namespace sim;

namespace
{
// A query client on loopback; every exchange runs one server frame between asking and reading.
class QueryClient
{
public:
    explicit QueryClient(int port)
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(static_cast<uint16_t>(port));
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~QueryClient() { close(m_fd); }

    // Sends the packet, runs a frame, and returns the answer ("" when none came).
    std::string Ask(TestServer& s, const std::string& packet)
    {
        sendto(m_fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&m_to), sizeof(m_to));
        s.AdvanceTicks(1);
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            return "";
        char buffer[4096];
        ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

private:
    int m_fd;
    sockaddr_in m_to{};
};

std::string Packet(char type, const std::string& body)
{
    return std::string(4, '\xFF') + type + body;
}

std::string Long(int value)
{
    std::string out(4, '\0');
    std::memcpy(&out[0], &value, 4);
    return out;
}

// The NUL-terminated strings of a payload from an offset on.
std::vector<std::string> Strings(const std::string& payload, size_t from)
{
    std::vector<std::string> out;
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

VCRRecvFromFn g_engineRecv = nullptr;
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

    std::string info = client.Ask(s, Packet('T', std::string("Source Engine Query") + '\0'));
    ASSERT_GT(info.size(), 6u);
    EXPECT_EQ(info.substr(0, 5), Packet('I', ""));
    std::vector<std::string> texts = Strings(info, 6);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "Test Arena");
    EXPECT_EQ(texts[1], "de_dust2");
    EXPECT_EQ(texts[2], "cstrike");
    EXPECT_EQ(texts[3], "Counter-Strike: Source");
    size_t counts = 6 + texts[0].size() + texts[1].size() + texts[2].size() + texts[3].size() + 4 + 2;
    EXPECT_EQ(info[counts], 2) << "players, the bot included";
    EXPECT_EQ(info[counts + 1], 10) << "maximum";
    EXPECT_EQ(info[counts + 2], 1) << "bots";
    EXPECT_EQ(info[counts + 5], 1) << "password set";

    // Without the challenge both lists answer with it; a wrong one is no better.
    std::string challenge = client.Ask(s, Packet('U', Long(-1)));
    ASSERT_EQ(challenge.size(), 9u);
    EXPECT_EQ(challenge[4], 'A');
    EXPECT_EQ(client.Ask(s, Packet('V', Long(12345)))[4], 'A');
    std::string number = challenge.substr(5, 4);

    std::string players = client.Ask(s, Packet('U', number));
    ASSERT_GT(players.size(), 6u);
    EXPECT_EQ(players[4], 'D');
    EXPECT_EQ(players[5], 2);
    EXPECT_EQ(Strings(players, 7)[0], "Alice");

    std::string rules = client.Ask(s, Packet('V', number));
    ASSERT_GT(rules.size(), 7u);
    EXPECT_EQ(rules[4], 'E');
    std::vector<std::string> pairs = Strings(rules, 7);
    std::map<std::string, std::string> values;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        values[pairs[i]] = pairs[i + 1];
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
    g_engineRecv = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom = &DropPlayerQueries;
    std::string dropped = client.Ask(s, Packet('U', Long(-1)));
    std::string info = client.Ask(s, Packet('T', std::string("Source Engine Query") + '\0'));
    g_pVCR->Hook_recvfrom = g_engineRecv;
    EXPECT_EQ(dropped, "");
    EXPECT_EQ(info.substr(0, 5), Packet('I', ""));
    EXPECT_EQ(s.Engine().Queries().Answered(), 1);
}
