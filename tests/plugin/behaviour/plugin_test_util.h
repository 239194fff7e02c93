#pragma once
// Shared by the plugin's behaviour tests: a server with the real plugin loaded and its first level
// running, and small readers of what players and the log show.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "simfixture.h"

namespace plugintest
{
using sim::MessageKind;

// The texts of the plugin's log file ("" when missing).
inline std::string ReadLog(sim::TestServer& server, const std::string& name = "tesmar.log")
{
    return server.ReadGameFile("addons/ts_logs/" + name);
}

inline int CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    int count = 0;
    for (const std::string& t : texts)
        count += t == text ? 1 : 0;
    return count;
}

inline int CountSubstr(const std::string& haystack, const std::string& needle)
{
    int count = 0;
    for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1))
        ++count;
    return count;
}

// Kick reasons the engine recorded for a player name.
inline std::vector<std::string> KickReasons(sim::TestServer& server, const std::string& name)
{
    std::vector<std::string> reasons;
    for (const sim::KickRecord& kick : server.Kicks())
    {
        if (kick.name == name)
            reasons.push_back(kick.reason);
    }
    return reasons;
}

inline bool Executed(sim::TestServer& server, const std::string& line)
{
    for (const sim::ExecutedCommand& command : server.ExecutedCommands())
    {
        if (command.line == line)
            return true;
    }
    return false;
}

// How many times the server ran exactly this command line.
inline int ExecutedCount(sim::TestServer& server, const std::string& line)
{
    int count = 0;
    for (const sim::ExecutedCommand& command : server.ExecutedCommands())
        count += command.line == line ? 1 : 0;
    return count;
}

using Seen = std::vector<std::pair<MessageKind, std::string>>;

// The engine's own chat line for a change of a notify variable ('Server cvar "x" changed to y'): not
// the plugin's words, so the readers below leave it out.
inline bool EngineAnnouncement(const sim::TranscriptEntry& entry)
{
    return entry.kind == MessageKind::CHAT && entry.text.rfind("Server cvar \"", 0) == 0;
}

// What a client received after a mark (a previous transcript size), kind and text, in order; the
// engine's variable announcements left out.
inline Seen SeenSince(sim::TestServer& server, int client, size_t mark)
{
    Seen seen;
    const auto& transcript = server.Transcript(client);
    for (size_t i = mark; i < transcript.size(); ++i)
        if (!EngineAnnouncement(transcript[i]))
            seen.emplace_back(transcript[i].kind, transcript[i].text);
    return seen;
}

// The chat lines a client got after a mark, in order; the engine's variable announcements left out.
inline std::vector<std::string> ChatSince(sim::TestServer& server, int client, size_t mark)
{
    std::vector<std::string> chat;
    const auto& transcript = server.Transcript(client);
    for (size_t i = mark; i < transcript.size(); ++i)
    {
        if (transcript[i].kind == MessageKind::CHAT && !EngineAnnouncement(transcript[i]))
            chat.push_back(transcript[i].text);
    }
    return chat;
}

// Everything a client saw in his console after a mark (a previous transcript size).
inline std::string ConsoleTextSince(sim::TestServer& server, int client, size_t mark)
{
    std::string text;
    const auto& transcript = server.Transcript(client);
    for (size_t i = mark; i < transcript.size(); ++i)
    {
        if (transcript[i].kind == MessageKind::CONSOLE)
            text += transcript[i].text;
    }
    return text;
}

// What a player's console got from a command he typed.
inline std::string PlayerAnswer(sim::TestServer& server, int client, const std::string& command)
{
    const size_t mark = server.Transcript(client).size();
    server.ClientCommand(client, command);
    return ConsoleTextSince(server, client, mark);
}

// What the server console printed for a command typed at it.
inline std::string ConsoleAnswer(sim::TestServer& server, const std::string& command)
{
    const size_t mark = server.ConsoleOutput().size();
    server.Command(command);
    return server.ConsoleSince(mark);
}

// A server with the plugin loaded and the first level started.
class PluginTest : public ::testing::Test
{
protected:
    // serverCfg: the text of cfg/server.cfg, which the server runs at every level start ("" writes none).
    void Boot(const sim::ServerProfile& profile = sim::ServerProfile(), const std::string& serverCfg = "")
    {
        m_server = std::make_unique<sim::TestServer>(profile);
        ASSERT_TRUE(m_server->IsReady()) << m_server->Error();
        if (!serverCfg.empty())
            m_server->WriteGameFile("cfg/server.cfg", serverCfg);
        ASSERT_TRUE(m_server->LoadPlugin()) << m_server->ConsoleOutput();
        m_server->AdvanceTicks(1);
    }
    void SetUp() override { Boot(); }

    sim::TestServer& S() { return *m_server; }

    std::unique_ptr<sim::TestServer> m_server;
};
} // namespace plugintest
