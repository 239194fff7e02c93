#pragma once
// Shared by the network-service tests: a scratch directory, frames run while a real peer works, and the
// plugin joined by players whose Steam IDs are looked up.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "simfixture.h"

namespace nettest
{
namespace fs = std::filesystem;

// A directory of its own for one test, removed with it.
class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tesmar-net-XXXXXX").string();
        m_path = mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            fs::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs whole frames until the condition holds, for at most the given real time: the peer answers in real
// time, the server's frames never wait for it. Between frames the test yields a millisecond to the peer.
inline bool RunUntil(sim::TestServer& server, const std::function<bool()>& done, double wallSeconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wallSeconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        server.AdvanceTicks(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline int CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    int count = 0;
    for (const std::string& t : texts)
        count += t == text ? 1 : 0;
    return count;
}

// How often a line (or any text) occurs in a text.
inline size_t CountLines(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}

inline bool Contains(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

// The texts of the plugin's log file.
inline std::string PluginLog(sim::TestServer& server)
{
    return server.ReadGameFile("addons/ts_logs/tesmar.log");
}

// The port the server announced in server_spawn.
inline std::string SpawnPort(sim::TestServer& server)
{
    for (const sim::FiredEvent& event : server.Events())
        if (event.name == "server_spawn")
            return event.keys.at("port");
    return std::string();
}

// Connects a human who becomes active at once and is validated half a second later; the player manager
// hands him to the auth host 20 seconds after he became active.
inline int Join(sim::TestServer& server, const std::string& name, const std::string& steamId)
{
    return server.Connect(name, steamId, 2);
}

inline bool Connected(sim::TestServer& server, const std::string& name)
{
    return server.Engine().Clients().ClientByName(name) != 0;
}

const double PLAYER_MANAGER_SECONDS = 20.5;
} // namespace nettest
