// What players send: console lines, chat, names and other client variables, and the name a client
// connects with, through the real plugin in the simulated server (its command handlers, chat commands,
// name and settings checks, kick queue).
// Input: records separated by NUL bytes. A record's first byte says what it is; an upper-case letter
// makes bob the sender instead of alice. c: a console line; s: chat; t: team chat; n: a name change;
// v: "variable value", a client variable; j: a client connecting with that name (who leaves again);
// q: how the client answers the plugin's query of a variable from now on: a status digit (0 intact, 1 not
// found, 2 not a cvar, 3 protected), "n" for no answer at all or anything else for his real value, then
// "variable value"; w: game time passes (the text's first byte, up to 15 seconds), enough for the plugin's
// next round of queries and their answers.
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
        case 'q':
        {
            const std::string rest = text.empty() ? std::string() : text.substr(1);
            const size_t blank = rest.find(' ');
            const std::string cvar = rest.substr(0, blank);
            sim::QueryAnswer answer;
            answer.value = blank == std::string::npos ? "" : rest.substr(blank + 1);
            const char how = text.empty() ? '\0' : text[0];
            if (how >= '0' && how <= '3')
                answer.status = how - '0';
            answer.never = how == 'n';
            if (how == 'n' || (how >= '0' && how <= '3'))
                s.Engine().Clients().SetQueryAnswer(player, cvar, answer);
            else
                s.Engine().Clients().ResetQueryAnswer(player, cvar);
            break;
        }
        case 'w':
            s.AdvanceSeconds(text.empty() ? 0.0 : static_cast<unsigned char>(text[0]) % 16);
            break;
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
