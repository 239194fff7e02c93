#pragma once
// Questions the tesmar-sim tests ask of a run's output, one whole line at a time.
#include <sstream>
#include <string>

namespace clitest
{
// Some line of the output is exactly this text.
inline bool HasLine(const std::string& output, const std::string& line)
{
    std::istringstream in(output);
    std::string each;
    while (std::getline(in, each))
        if (each == line)
            return true;
    return false;
}

// Some line of the output starts with this text.
inline bool HasLineStarting(const std::string& output, const std::string& start)
{
    std::istringstream in(output);
    std::string each;
    while (std::getline(in, each))
        if (each.rfind(start, 0) == 0)
            return true;
    return false;
}
} // namespace clitest
