#pragma once
// A release as the update tests and the update benchmark make it: a file's bytes, and its signature with
// this build's test release key made by the release signing tool (TESMAR_SIGN_PROGRAM and
// TESMAR_TEST_SIGNING_SEED name them).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace nettest
{

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The base64 signature of the file with this build's test release key, as the release signing tool
// makes it; "" when the tool fails.
inline std::string SignWithTestKey(const std::string& path)
{
    const std::string command =
        std::string("'") + TESMAR_SIGN_PROGRAM + "' sign '" + TESMAR_TEST_SIGNING_SEED + "' '" + path + "'";
    FILE* tool = popen(command.c_str(), "r");
    if (!tool)
        return std::string();
    std::string signature;
    char buffer[256];
    for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), tool)) > 0;)
        signature.append(buffer, got);
    const bool signedOk = pclose(tool) == 0;
    while (!signature.empty() && signature.back() == '\n')
        signature.pop_back();
    return signedOk ? signature : std::string();
}

} // namespace nettest
