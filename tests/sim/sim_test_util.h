#pragma once
// Helpers shared by the simulator's tests.
#include "simfixture.h"

#include <sstream>
#include <string>
#include <vector>

namespace simtest
{

inline std::string TestPluginPath()
{
    return SIM_TEST_PLUGIN_PATH;
}

// The console lines that start with prefix ("cb: ", "event: "), in order.
inline std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// Position of needle in text, or npos; for checking that one line came before another.
inline size_t Pos(const std::string& text, const std::string& needle)
{
    return text.find(needle);
}

} // namespace simtest
