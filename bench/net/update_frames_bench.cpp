// What a 64 MiB update costs the server's frames: the real plugin in the simulated server downloads a
// signed 64 MiB module from the reference update server on loopback, verifies it and installs it, and
// every frame from the offer to the rewritten VDF files is measured (CPU time of the game thread, which
// is what the frame pays; wall time beside it). Prints the largest frame, the 99th percentile and the
// median, next to the same figures for idle frames of the same server.
//
//   tesmar_update_frames [MODULE_MIB]   (64 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "util/md5.h"
#include "peer_process.h"
#include "simfixture.h"
#include "test_release.h"

namespace fs = std::filesystem;

namespace
{
struct FrameCost
{
    double cpuMs;
    double wallMs;
};

double ThreadCpuMs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Not inlined: callgrind counts and dumps each frame by this name (--toggle-collect, --dump-after).
__attribute__((noinline)) FrameCost OneFrame(sim::TestServer& server)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    server.AdvanceTicks(1);
    const double cpu = ThreadCpuMs() - cpuStart;
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    return {cpu, wall};
}

void Report(const char* what, std::vector<FrameCost> frames)
{
    if (frames.empty())
        return;
    auto figure = [&](double FrameCost::*field, double quantile)
    {
        std::vector<double> values;
        for (const FrameCost& frame : frames)
            values.push_back(frame.*field);
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<size_t>(quantile * values.size()))];
    };
    const size_t largest = static_cast<size_t>(std::max_element(frames.begin(), frames.end(),
                                                                [](const FrameCost& a, const FrameCost& b)
                                                                { return a.cpuMs < b.cpuMs; }) -
                                               frames.begin());
    std::printf(
        "%-32s %5zu frames  cpu max %6.3f ms (frame %zu)  p99 %6.3f ms  median %6.3f ms  last %6.3f ms  "
        "wall max %6.3f ms\n",
        what, frames.size(), frames[largest].cpuMs, largest + 1, figure(&FrameCost::cpuMs, 0.99),
        figure(&FrameCost::cpuMs, 0.5), frames.back().cpuMs, figure(&FrameCost::wallMs, 1.0));
}

} // namespace

int main(int argc, char** argv)
{
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
    std::string pattern = (fs::temp_directory_path() / "tesmar-update-frames-XXXXXX").string();
    if (!mkdtemp(&pattern[0]))
        return 1;
    const fs::path dir = pattern;
    const fs::path game = dir / "game";
    fs::create_directories(dir / "plugin");
    fs::create_directories(game);

    // The plugin under test, marked so that its digest is its own, with its VDF files.
    const fs::path built = sim::TesmarPluginPath();
    for (const auto& entry : fs::directory_iterator(built.parent_path()))
        if (entry.path().extension() == ".vdf")
            fs::copy_file(entry.path(), dir / "plugin" / entry.path().filename());
    std::string plugin = nettest::ReadBytes(built.string());
    plugin += "\ntesmar-update-frames " + dir.string();
    std::ofstream(dir / "plugin/tesmar_i486.so", std::ios::binary) << plugin;

    // The release: random bytes of the given size, signed with the build's test key.
    std::string release(mib * 1024 * 1024, '\0');
    std::mt19937_64 random(17);
    for (size_t i = 0; i + 8 <= release.size(); i += 8)
    {
        const uint64_t word = random();
        std::copy(reinterpret_cast<const char*>(&word), reinterpret_cast<const char*>(&word) + 8,
                  &release[i]);
    }
    const fs::path module = dir / "release.so";
    std::ofstream(module, std::ios::binary) << release;
    const std::string signature = nettest::SignWithTestKey(module.string());
    if (signature.empty())
    {
        std::fprintf(stderr, "tesmar-sign failed\n");
        return 1;
    }
    int status = 0;
    {
        nettest::PeerProcess updates(TESMAR_UPDATESERVER_PROGRAM,
                                     {"--module", module.string(), "--version", "4.6", "--id", "rel-46",
                                      "--port", std::to_string(TESMAR_TEST_UPDATE_PORT), "--client",
                                      MD5StringHex(plugin), "--signature", signature},
                                     (dir / "updates.log").string());
        sim::ServerProfile profile;
        profile.gameDir = game.string();
        sim::TestServer server(profile);
        if (!updates.Started() || !server.IsReady() ||
            !server.LoadPlugin((dir / "plugin/tesmar_i486.so").string()))
        {
            std::fprintf(stderr, "could not start the update server or the simulated server\n");
            return 1;
        }
        // Idle frames first, while nothing else runs: what the frame costs without an update.
        server.Command("ts_autoupdate 0");
        std::vector<FrameCost> idle;
        for (int i = 0; i < 1000; ++i)
            idle.push_back(OneFrame(server));
        server.Command("ts_autoupdate 1");
        std::vector<FrameCost> update;
        const auto log = [&] { return server.ReadGameFile("addons/ts_logs/tesmar.log"); };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool installed = false;
        while (!installed && std::chrono::steady_clock::now() < deadline)
        {
            update.push_back(OneFrame(server));
            // The frame rate of a real server: the game thread sleeps between frames.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (update.size() % 16 == 0 || log().find("Update Successfully Downloaded") != std::string::npos)
                installed = log().find("VDF files updated following update downloaded!") != std::string::npos;
        }
        const uintmax_t onDisk = fs::exists(game / "addons/tesmar46_i486.so")
                                     ? fs::file_size(game / "addons/tesmar46_i486.so")
                                     : 0;
        std::printf("module %zu MiB, installed: %s (%ju bytes on disk)\n", mib, installed ? "yes" : "NO",
                    onDisk);
        Report("idle frames", idle);
        Report("frames from ts_autoupdate 1 on", update);
        status = installed ? 0 : 1;
        if (!installed)
            std::printf("%s\n", log().c_str());
    }
    fs::remove_all(dir);
    return status;
}
