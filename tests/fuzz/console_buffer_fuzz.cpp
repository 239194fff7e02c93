// The engine's command buffer: text from configuration files, rcon and the console split into lines at
// ';' and line ends outside quotes, aliases, exec of files under cfg/ (which include each other here), the
// cap on how far one line may expand, and the buffer run at the next frame, with the plugin loaded: its
// variables and commands (ts_lo3, ts_readyup, ts_matchconfig's exec, the guarded variables) are run the
// way admins and configuration files run them. Every command of the engine is in reach of an input, but
// for those the fuzz host takes out (quit, plugin loading, ts_authhost).
// Input: the text, queued as ServerCommand queues it, then run.
#include <fstream>

#include "fuzz_check.h"
#include "sim_host.h"

namespace
{

void WriteConfigFiles(sim::TestServer& s)
{
    // Files that exec each other and define aliases, for exec to find.
    const std::pair<const char*, const char*> files[] = {
        {"cfg/a.cfg", "alias x \"echo a; exec b\"\nexec b // the other\nsv_gravity 600\n"},
        {"cfg/b.cfg", "exec a.cfg\nalias y x;y\n"},
        {"cfg/server.cfg", "hostname \"fuzz\"\nexec a\nexec tesmar.cfg\n"},
        {"cfg/tesmar.cfg", "ts_warmode 1\nts_readyup_max 2\nts_startmoney 800\nts_matchconfig match.cfg\n"},
        {"cfg/match.cfg", "mp_friendlyfire 1\nts_startmoney 16000\nexec a\n"},
    };
    for (const auto& file : files)
        std::ofstream(s.GameDir() + "/" + file.first, std::ios::binary) << file.second;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.plugin = sim::TesmarPluginPath();
    // Aliases and variables an input sets stay for the next ones.
    options.inputsPerServer = 2000;
    WriteConfigFiles(fuzz::StartServer(options, argc, argv));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzz::BeginInput())
        WriteConfigFiles(fuzz::Server());
    sim::TestServer& s = fuzz::Server();
    s.Engine().GetConsole().Queue(std::string(reinterpret_cast<const char*>(data), size));
    s.Engine().GetConsole().ExecuteBuffer();
    // What a command queued for the next frame (and a level change) does.
    s.AdvanceTicks(1);
    FUZZ_CHECK(!s.Engine().GetConsole().QuitRequested(), "nothing but quit stops the server");
    return 0;
}
