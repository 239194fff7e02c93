// tier0's process-wide services: the command line the plugin searches, the movable wall clock and the
// engine's default datagram read.
#include "tier0/icommandline.h"
#include "tier0/platform.h"
#include "tier0/vcr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <string>
#include <unistd.h>

namespace
{
struct FindParmRow
{
    const char* line;
    const char* parm;
    int index;
};

TEST(Tier0CommandLine, FindParmGivesTheArgumentIndex)
{
    const FindParmRow rows[] = {
        {"srcds_run -game cstrike +map de_dust2", "-game", 1},
        {"srcds_run -game cstrike +map de_dust2", "+map", 3},
        {"srcds_run -INSECURE", "-insecure", 1},
        {"srcds_run  \t -insecure", "-insecure", 1},
        {"srcds_run -game cstrike", "-insecure", 0},
        {"srcds_run -game cstrike", "cstrike", 2},
        // The program name is never a parameter.
        {"-insecure -game", "-insecure", 0},
        // A quoted argument is one argument, blanks and all, and only matches whole.
        {"srcds_run +hostname \"my -insecure server\" -insecure", "-insecure", 3},
        {"", "-insecure", 0},
    };
    for (const FindParmRow& row : rows)
    {
        CommandLine()->CreateCmdLine(row.line);
        EXPECT_EQ(CommandLine()->FindParm(row.parm), row.index) << row.line << " / " << row.parm;
    }
    EXPECT_EQ(CommandLine()->FindParm(nullptr), 0);
}

TEST(Tier0CommandLine, ArgumentsAreSplitWithQuotesRemoved)
{
    CommandLine()->CreateCmdLine("srcds_run +hostname \"League Match #1\" \"\" -port 27015 \"open");
    EXPECT_STREQ(CommandLine()->GetCmdLine(),
                 "srcds_run +hostname \"League Match #1\" \"\" -port 27015 \"open");
    ASSERT_EQ(CommandLine()->ParmCount(), 7);
    EXPECT_STREQ(CommandLine()->GetParm(2), "League Match #1");
    EXPECT_STREQ(CommandLine()->GetParm(3), "");
    EXPECT_STREQ(CommandLine()->GetParm(5), "27015");
    EXPECT_STREQ(CommandLine()->GetParm(6), "open") << "an unterminated quote runs to the end";
    EXPECT_STREQ(CommandLine()->GetParm(7), "");
    EXPECT_STREQ(CommandLine()->GetParm(-1), "");

    CommandLine()->CreateCmdLine(nullptr);
    EXPECT_EQ(CommandLine()->ParmCount(), 0);
    EXPECT_STREQ(CommandLine()->GetCmdLine(), "");
}

TEST(Tier0WallClock, HostMovesTheClockWithoutSleeping)
{
    const long long SIX_HOURS = 6 * 3600;
    Plat_ResetWallClock();
    time_t before = Plat_WallTime();
    Plat_AdvanceWallClock(SIX_HOURS);
    Plat_AdvanceWallClock(60);
    time_t after = Plat_WallTime();
    // The real clock may tick once between the two reads.
    EXPECT_GE(after - before, SIX_HOURS + 60);
    EXPECT_LE(after - before, SIX_HOURS + 61);
    Plat_ResetWallClock();
    EXPECT_LE(Plat_WallTime() - before, 1);

    struct tm local = {};
    EXPECT_TRUE(Plat_LocalTime(after, &local));
    EXPECT_FALSE(Plat_LocalTime(after, nullptr));
}

// A UDP socket on loopback that has sent itself one datagram.
class LoopbackSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(m_socket, 0) << "socket: " << strerror(errno);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << "bind: " << strerror(errno);
        socklen_t length = sizeof address;
        ASSERT_EQ(getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
        ASSERT_EQ(sendto(m_socket, "ping", 4, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 4)
            << "sendto: " << strerror(errno);
    }
    void TearDown() override
    {
        if (m_socket >= 0)
            close(m_socket);
    }

    int m_socket = -1;
};

TEST_F(LoopbackSocket, DefaultRecvFromReadsADatagramAndItsSender)
{
    char buffer[16] = {};
    sockaddr_in from = {};
    int fromLength = sizeof from;
    ASSERT_EQ(g_pVCR->Hook_recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                    &fromLength),
              4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(fromLength, static_cast<int>(sizeof from));
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
}

TEST_F(LoopbackSocket, DefaultRecvFromRefusesNegativeSizes)
{
    char buffer[16] = {};
    sockaddr_in from = {};
    int negative = -1;
    int fromLength = sizeof from;
    errno = 0;
    EXPECT_EQ(g_pVCR->Hook_recvfrom(m_socket, buffer, -1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength),
              -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(g_pVCR->Hook_recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                    &negative),
              -1);
    EXPECT_EQ(errno, EINVAL);
    // Nothing was consumed: the datagram still waits.
    EXPECT_EQ(g_pVCR->Hook_recvfrom(m_socket, buffer, sizeof buffer, MSG_DONTWAIT, nullptr, nullptr), 4);
}
} // namespace
