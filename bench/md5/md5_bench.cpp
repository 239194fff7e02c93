// Cost of the MD5 digest that fingerprints the plugin's module at every load: a 1 MiB file read in the
// digest's 1024-byte blocks, and the same megabyte already in memory. The "blocks" counter is the number of
// 64-byte blocks hashed per iteration, so callgrind's instruction count of one iteration divided by it gives
// instructions per block.
#include "util/md5.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr std::size_t MEGABYTE = 1024 * 1024;
constexpr std::size_t MD5_BLOCK = 64;

// Deterministic, incompressible-looking content.
std::vector<unsigned char> TestBytes()
{
    std::vector<unsigned char> bytes(MEGABYTE);
    unsigned int state = 12345;
    for (unsigned char& byte : bytes)
    {
        state = state * 1103515245u + 12345u;
        byte = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// A 1 MiB file in the temporary directory, removed when the benchmark ends.
class TempFile
{
public:
    TempFile()
    {
        char name[] = "/tmp/tesmar_md5_benchXXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        const std::vector<unsigned char> bytes = TestBytes();
        m_ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        m_path = name;
    }
    ~TempFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }
    bool Ok() const { return m_ok; }

private:
    std::string m_path;
    bool m_ok = false;
};

void SetCounters(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MEGABYTE));
    state.counters["blocks"] = static_cast<double>(MEGABYTE / MD5_BLOCK);
}

void BM_MD5File1MiB(benchmark::State& state)
{
    TempFile file;
    if (!file.Ok())
    {
        state.SkipWithError("cannot write the temporary file");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(MD5FileHex(file.Path().c_str()));
    SetCounters(state);
}
BENCHMARK(BM_MD5File1MiB);

void BM_MD5Memory1MiB(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = TestBytes();
    for (auto _ : state)
    {
        md5 context;
        context.Update(bytes.data(), static_cast<unsigned int>(bytes.size()));
        context.Finalize();
        benchmark::DoNotOptimize(context.Digest());
    }
    SetCounters(state);
}
BENCHMARK(BM_MD5Memory1MiB);
} // namespace

BENCHMARK_MAIN();
