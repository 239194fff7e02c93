// The plugin's datagram screen in the engine's receive entry, against the rule written apart: with
// ts_dosprotect, empty datagrams and connectionless type-'l' ones (four 0xFF bytes, then 'l', six bytes
// at least) are discarded; with ts_ignoreplayerqueries, connectionless type-'U' ones; everything else
// reaches the engine unchanged and in order. The real plugin is loaded in the simulated server; the
// entry it screens reads from a queue this target fills instead of a socket.
// Input: one byte of switches (bit 0 ts_dosprotect, bit 1 ts_ignoreplayerqueries), one byte choosing the
// engine's buffer size, then datagrams, each a chunk (two bytes of length, then the bytes).
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <netinet/in.h>

#include "fuzz_check.h"
#include "sim_host.h"
#include "tier0/vcr.h"

namespace
{
std::deque<std::string> g_queue;
int g_fromCapacity = 0;

// The entry the screen reads through: recvfrom on a queue. A datagram longer than the buffer is cut to
// it, as recvfrom cuts it.
int QueueRecvFrom(int, char* buffer, int length, int, sockaddr* from, int* fromLength)
{
    FUZZ_CHECK(fromLength && *fromLength == g_fromCapacity,
               "every read starts with the caller's address size");
    if (g_queue.empty())
    {
        errno = EWOULDBLOCK;
        return -1;
    }
    const std::string datagram = std::move(g_queue.front());
    g_queue.pop_front();
    const int n = std::min(length, static_cast<int>(datagram.size()));
    std::memcpy(buffer, datagram.data(), static_cast<size_t>(n));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(from, &source, sizeof(source));
    *fromLength = sizeof(source);
    return n;
}

bool DiscardedByTheRule(const std::string& seen, bool dosProtect, bool ignorePlayers)
{
    if (seen.empty())
        return dosProtect;
    if (seen.size() < 6 || seen.compare(0, 4, "\xFF\xFF\xFF\xFF") != 0)
        return false;
    return (seen[4] == 'l' && dosProtect) || (seen[4] == 'U' && ignorePlayers);
}

const int BUFFER_SIZES[] = {65536, 1400, 6, 5, 1};
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.plugin = sim::TesmarPluginPath();
    sim::TestServer& s = fuzz::StartServer(options, argc, argv);
    // The screen saves the entry it replaces whenever it goes in; switching it out and in again makes it
    // save the queue's entry.
    s.Command("ts_dosprotect 0");
    s.Command("ts_ignoreplayerqueries 0");
    g_pVCR->Hook_recvfrom = &QueueRecvFrom;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t switches = input.Byte();
    const bool dosProtect = switches & 1;
    const bool ignorePlayers = switches & 2;
    const int capacity = BUFFER_SIZES[input.Byte() % (sizeof(BUFFER_SIZES) / sizeof(BUFFER_SIZES[0]))];
    sim::TestServer& s = fuzz::Server();
    s.Command(std::string("ts_dosprotect ") + (dosProtect ? "1" : "0"));
    s.Command(std::string("ts_ignoreplayerqueries ") + (ignorePlayers ? "1" : "0"));

    std::deque<std::string> expected;
    g_queue.clear();
    while (!input.Empty())
    {
        std::string datagram = input.Chunk(2048);
        const std::string seen = datagram.substr(0, static_cast<size_t>(capacity));
        if (!DiscardedByTheRule(seen, dosProtect, ignorePlayers))
            expected.push_back(seen);
        g_queue.push_back(std::move(datagram));
    }

    std::vector<char> buffer(static_cast<size_t>(capacity));
    // The engine's reads: each returns the next datagram that passed, or nothing when the queue is dry (a
    // long run of discarded datagrams may take more than one read).
    for (int reads = 0; !g_queue.empty() || reads == 0; ++reads)
    {
        FUZZ_CHECK(reads <= 4096, "the screen drains the queue");
        sockaddr_in from;
        g_fromCapacity = sizeof(from);
        int fromLength = g_fromCapacity;
        const int n = g_pVCR->Hook_recvfrom(-1, buffer.data(), capacity, 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        FUZZ_CHECK(!expected.empty(), "no datagram the rule discards reaches the engine");
        FUZZ_CHECK(std::string(buffer.data(), static_cast<size_t>(n)) == expected.front(),
                   "the datagrams that pass arrive unchanged and in order");
        expected.pop_front();
    }
    FUZZ_CHECK(expected.empty(), "every datagram the rule lets pass reaches the engine");
    return 0;
}
