#pragma once
// Runs the built tesmar-sim as an admin would from a shell, for the tests that read its whole output.
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace clitest
{
struct RunResult
{
    int status = -1;    // exit status, -1 when the process did not exit normally
    std::string output; // standard output and standard error together
};

inline std::string ShellQuote(const std::string& word)
{
    std::string out = "'";
    for (char ch : word)
        out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// The command line of tesmar-sim with the tests' module and then args (a --plugin among them wins).
inline std::vector<std::string> SimArguments(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--plugin", TESMAR_TEST_MODULE};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Runs tesmar-sim with args; stdinText, if any, is piped to it.
inline RunResult RunSim(const std::vector<std::string>& args, const std::string& stdinText = "")
{
    std::string command;
    if (!stdinText.empty())
        command = "printf '%s' " + ShellQuote(stdinText) + " | ";
    command += ShellQuote(TESMAR_SIM_EXE);
    for (const std::string& arg : SimArguments(args))
        command += " " + ShellQuote(arg);
    command += " 2>&1";
    if (stdinText.empty())
        command += " </dev/null";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}
} // namespace clitest
