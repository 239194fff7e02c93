#pragma once
// tesmar-sim's command line: options first, then "+command args" lines for the server console.
#include "engine/types.h"

#include <string>
#include <vector>

namespace simcli
{

struct Options
{
    sim::ServerProfile profile;             // what the server is started as
    std::string plugin;                     // empty: tesmar_i486.so next to the executable
    std::string scenario;                   // empty: no scenario
    double runFor = -1.0;                   // game seconds to run as fast as possible; negative: real time
    bool transcripts = false;               // print what human players are shown
    bool events = false;                    // print the game events fired
    std::vector<std::string> startCommands; // "+command args", without the '+'
    std::string rconPassword;               // empty: rcon_password keeps its value
    std::vector<std::string> fsFaults;      // --fs-fault specifications, in order
    bool help = false;
};

// The defaults of tesmar-sim (a real server's port, the console echoed to standard output).
Options DefaultOptions();
// False with a message naming the bad option.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
const char* Usage();

} // namespace simcli
