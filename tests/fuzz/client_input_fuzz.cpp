// What players send: console lines, chat, names and other client variables, and the name a client
// connects with, through the real plugin in the simulated server (its command handlers, chat commands,
// name and settings checks, kick queue).
// Input: records separated by NUL bytes. A record's first byte says what it is; an upper-case letter
// makes bob the sender instead of alice. c: a console line; s: chat; t: team chat; n: a name change;
// v: "variable value", a client variable; j: a client connecting with that name (who leaves again).
#include "fuzz_check.h"
#include "sim_host.h"

namespace
{
int g_alice = 0;
int g_bob = 0;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.plugin = sim::TesmarPluginPath();
    // Players come and go, names change, matches start: a fresh server now and then keeps inputs from
    // being judged on what thousands of others left.
    options.inputsPerServer = 5000;
    fuzz::StartServer(options, argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzz::BeginInput())
        g_alice = g_bob = 0;
    sim::TestServer& s = fuzz::Server();
    fuzz::Input input(data, size);
    while (!input.Empty())
    {
        const std::string record = input.Until('\0');
        if (record.empty())
            continue;
        const char kind = record[0];
        const bool fromBob = kind >= 'A' && kind <= 'Z';
        const int player =
            fromBob ? fuzz::EnsurePlayer(g_bob, "bob", 3) : fuzz::EnsurePlayer(g_alice, "alice", 2);
        const std::string text = record.substr(1);
        switch (fromBob ? kind - 'A' + 'a' : kind)
        {
        case 'c':
            s.ClientCommand(player, text);
            break;
        case 's':
            s.Say(player, text);
            break;
        case 't':
            s.SayTeam(player, text);
            break;
        case 'n':
            s.SetClientCvar(player, "name", text);
            break;
        case 'v':
        {
            const size_t blank = text.find(' ');
            s.SetClientCvar(player, text.substr(0, blank),
                            blank == std::string::npos ? "" : text.substr(blank + 1));
            break;
        }
        case 'j':
        {
            sim::ClientOptions options;
            options.name = text;
            std::string reject;
            if (const int joined = s.Connect(options, &reject))
                s.Disconnect(joined);
            break;
        }
        default:
            break;
        }
    }
    // The kick queue, chat replies and the checks that run on frames.
    s.AdvanceTicks(2);
    return 0;
}
