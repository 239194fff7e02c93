// tesmar-sim's command line: whatever a user or a script passes. It is refused with a message, or gives
// a server profile within the bounds the server relies on.
// Input: the arguments, separated by NUL bytes.
#include <cmath>
#include <vector>

#include "fuzz_check.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    std::vector<std::string> args;
    while (!input.Empty())
        args.push_back(input.Until('\0'));
    simcli::Options options = simcli::DefaultOptions();
    std::string error;
    if (!simcli::ParseOptions(args, options, error))
    {
        FUZZ_CHECK(!error.empty(), "a refusal says what is wrong");
        return 0;
    }
    const sim::ServerProfile& profile = options.profile;
    FUZZ_CHECK(profile.maxPlayers >= 1 && profile.maxPlayers <= 64, "player slots are 1 to 64");
    FUZZ_CHECK(std::isfinite(profile.tickInterval) && profile.tickInterval > 0.0f, "a tick takes some time");
    FUZZ_CHECK(profile.udpPort >= 0 && profile.udpPort <= 65535, "the port is a port");
    FUZZ_CHECK(options.runFor < 0.0 || (std::isfinite(options.runFor) && options.runFor <= 10000000.0),
               "--run-for is in range");
    for (const std::string& command : options.startCommands)
        FUZZ_CHECK(!command.empty(), "every +command has a command");
    return 0;
}
