// The per-frame cost of the network services: polling a transfer whose peer has not answered yet, which
// is what every 0.1 s tick of the auth host or the updater does while a request is out.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "net/CaStore.h"
#include "net/HttpTransfer.h"

namespace
{
// A loopback listener that completes connections (the kernel's backlog) but never reads or answers.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(m_fd, 4) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

void BM_PollTransferAwaitingAnswer(benchmark::State& state)
{
    SilentListener listener;
    std::string body;
    BoundedText sink{&body, 64 * 1024};
    CaStore caStore;
    HttpTransfer transfer("Bench", caStore);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/auth.php";
    if (!listener.Port() || !transfer.Create() ||
        !transfer.Configure(url, "uid=0:1:1234&game=0", HttpTransfer::NetWriter, &sink, 15, sink.limit,
                            &sink.overLimit) ||
        !transfer.Start())
    {
        state.SkipWithError("could not start a transfer");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(transfer.Poll());
}
BENCHMARK(BM_PollTransferAwaitingAnswer);

void BM_NetWriterAppend1KiB(benchmark::State& state)
{
    std::string block(1024, 'x');
    for (auto _ : state)
    {
        std::string body;
        BoundedText sink{&body, 64 * 1024};
        for (int i = 0; i < 64; ++i)
            benchmark::DoNotOptimize(HttpTransfer::NetWriter(&block[0], 1, block.size(), &sink));
    }
}
BENCHMARK(BM_NetWriterAppend1KiB);
} // namespace

BENCHMARK_MAIN();
