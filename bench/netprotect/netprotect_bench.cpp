// Cost of the datagram screen: a read of an accepted datagram through the screen against the engine's
// plain read, on a real loopback UDP socket and on an in-memory source that isolates the screen's own
// work, and the cost per datagram the screen discards.

#include "services/PluginState.h"
#include "protect/NetProtect.h"
#include "tier0/platform.h"
#include "tier0/vcr.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace
{
// Datagrams queued before each timed batch (a frame's worth of traffic on a busy server).
constexpr int BATCH = 128;
constexpr int BUFFER = 2048;

const std::string INFO_QUERY = std::string(4, '\xFF') + "TSource Engine Query" + '\0';
const std::string FLOOD = std::string(4, '\xFF') + "l" + '\0';

// A loopback socket pair: the server's non-blocking socket and a client that fills it.
class Loopback
{
public:
    Loopback()
    {
        m_server = socket(AF_INET, SOCK_DGRAM, 0);
        m_client = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(m_to);
        getsockname(m_server, reinterpret_cast<sockaddr*>(&m_to), &len);
        fcntl(m_server, F_SETFL, fcntl(m_server, F_GETFL, 0) | O_NONBLOCK);
        const int queue = 4 * 1024 * 1024;
        setsockopt(m_server, SOL_SOCKET, SO_RCVBUF, &queue, sizeof(queue));
    }
    ~Loopback()
    {
        close(m_server);
        close(m_client);
    }
    void Fill(const std::string& datagram, int count)
    {
        for (int i = 0; i < count; ++i)
            sendto(m_client, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&m_to),
                   sizeof(m_to));
    }
    int Server() const { return m_server; }

private:
    int m_server = -1;
    int m_client = -1;
    sockaddr_in m_to{};
};

// The plugin announces every switch of the entry on the console; not part of what is measured.
void Silent(const char*) {}
const bool g_quiet = (Tier0_SetMsgOutput(&Silent), true);

// The screen, with the plugin's state as it is after a load (active).
PluginState g_pluginState;
NetProtect g_screen(g_pluginState);

// The engine's entry as it was before the screen went in.
VCRRecvFromFn g_engineEntry = nullptr;

// Puts the screen in the entry exactly as the plugin does when active with ts_dosprotect on.
void ScreenIn()
{
    if (!g_engineEntry)
        g_engineEntry = g_pVCR->Hook_recvfrom;
    g_screen.Configure(true);
}

int Read(VCRRecvFromFn entry, int socket, char* buffer)
{
    sockaddr_in from;
    int fromLength = sizeof(from);
    return entry(socket, buffer, BUFFER, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
}

void ReadAcceptedBatches(benchmark::State& state, bool screened)
{
    ScreenIn();
    VCRRecvFromFn entry = screened ? g_pVCR->Hook_recvfrom : g_engineEntry;
    Loopback net;
    char buffer[BUFFER];
    for (auto _ : state)
    {
        state.PauseTiming();
        net.Fill(INFO_QUERY, BATCH);
        state.ResumeTiming();
        for (int i = 0; i < BATCH; ++i)
            benchmark::DoNotOptimize(Read(entry, net.Server(), buffer));
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_SocketReadUnscreened(benchmark::State& state)
{
    ReadAcceptedBatches(state, false);
}
BENCHMARK(BM_SocketReadUnscreened);

void BM_SocketReadScreenedAccepted(benchmark::State& state)
{
    ReadAcceptedBatches(state, true);
}
BENCHMARK(BM_SocketReadScreenedAccepted);

// A batch of flood datagrams: one screened read discards them all and reports that nothing waits.
void BM_SocketScreenedDropped(benchmark::State& state)
{
    ScreenIn();
    Loopback net;
    char buffer[BUFFER];
    for (auto _ : state)
    {
        state.PauseTiming();
        net.Fill(FLOOD, BATCH);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Read(g_pVCR->Hook_recvfrom, net.Server(), buffer));
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}
BENCHMARK(BM_SocketScreenedDropped);

// An in-memory source that always has the same datagram waiting: the difference between the two
// benchmarks below is the screen's own work, without the system call that dominates a real read.
const std::string* g_memoryDatagram = &INFO_QUERY;
int MemoryRecv(int, char* buffer, int length, int, sockaddr*, int*)
{
    const int n = static_cast<int>(g_memoryDatagram->size());
    std::memcpy(buffer, g_memoryDatagram->data(), static_cast<size_t>(n < length ? n : length));
    return n;
}

void MemoryRead(benchmark::State& state, bool screened)
{
    g_screen.EnableHook(false);
    VCRRecvFromFn saved = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom = &MemoryRecv;
    g_screen.Configure(true);
    VCRRecvFromFn entry = screened ? g_pVCR->Hook_recvfrom : &MemoryRecv;
    char buffer[BUFFER];
    for (auto _ : state)
        benchmark::DoNotOptimize(Read(entry, 0, buffer));
    g_screen.EnableHook(false);
    g_pVCR->Hook_recvfrom = saved;
    state.SetItemsProcessed(state.iterations());
}

void BM_MemoryReadUnscreened(benchmark::State& state)
{
    MemoryRead(state, false);
}
BENCHMARK(BM_MemoryReadUnscreened);

void BM_MemoryReadScreenedAccepted(benchmark::State& state)
{
    MemoryRead(state, true);
}
BENCHMARK(BM_MemoryReadScreenedAccepted);
} // namespace

BENCHMARK_MAIN();
