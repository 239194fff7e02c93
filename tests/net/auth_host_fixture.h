#pragma once
// A server with the plugin and a reference auth host on loopback, chosen with ts_authhost.
#include <fstream>

#include "net_test_util.h"

namespace nettest
{

// Forty lines, "line 1" to "line 40", as the roster writes them.
inline std::string ManyLines()
{
    std::string lines;
    for (int i = 1; i <= 40; ++i)
        lines += (i > 1 ? "|line " : "line ") + std::to_string(i);
    return lines;
}

const std::string ROSTER = "# Steam ID, verdict, lines or reason\n"
                           "STEAM_0:1:1234 accept \\x04Team Alpha|Division 1\n"
                           "0:0:77 refuse Banned for cheating\n"
                           "STEAM_0:0:78 refuse\n"
                           "STEAM_0:0:11 accept Player One\n"
                           "STEAM_0:0:12 accept Player Two\n"
                           "STEAM_0:0:13 accept Player Three\n"
                           "STEAM_0:0:90 accept " +
                           std::string(300, 'x') + "|short\n" + "STEAM_0:0:91 accept " + ManyLines() + "\n";

class AuthHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        m_server = std::make_unique<sim::TestServer>();
        ASSERT_TRUE(m_server->IsReady()) << m_server->Error();
        ASSERT_TRUE(m_server->LoadPlugin()) << m_server->ConsoleOutput();
        m_server->AdvanceTicks(1);
    }

    // Starts the reference host with the roster and extra switches, and makes it the server's host.
    void StartHost(std::vector<std::string> args = {}, bool select = true)
    {
        std::ofstream(m_dir.File("roster.txt")) << ROSTER;
        args.insert(args.begin(), {"--roster", m_dir.File("roster.txt")});
        m_host = std::make_unique<PeerProcess>(TESMAR_AUTHHOST_PROGRAM, args, m_dir.File("authhost.log"));
        ASSERT_TRUE(m_host->Started()) << "the reference auth host did not start";
        if (select)
            S().Command("ts_authhost " + HostUrl());
    }
    std::string HostUrl() const { return m_host->Url("/league/auth.php"); }

    // Joins a player and runs the frames up to the player manager handing him to the auth host.
    int JoinForAuth(const std::string& name, const std::string& steamId)
    {
        const int client = Join(S(), name, steamId);
        S().AdvanceSeconds(PLAYER_MANAGER_SECONDS);
        return client;
    }

    // The chat lines the client saw after the plugin's own line about the named player.
    std::vector<std::string> ChatAfterAnnouncement(int client, const std::string& name)
    {
        const std::vector<std::string> chat = S().Texts(client, sim::MessageKind::CHAT);
        const size_t at = AnnouncementAt(chat, name);
        if (at == chat.size())
            return {};
        return std::vector<std::string>(chat.begin() + static_cast<long>(at) + 1, chat.end());
    }
    bool Announced(int client, const std::string& name)
    {
        const std::vector<std::string> chat = S().Texts(client, sim::MessageKind::CHAT);
        return AnnouncementAt(chat, name) != chat.size();
    }
    // Where the plugin's line about the named player is in the chat; its size when it is not there.
    static size_t AnnouncementAt(const std::vector<std::string>& chat, const std::string& name)
    {
        size_t at = 0;
        while (at < chat.size() && !Contains(chat[at], "Tesmar 4.5RC1 [\x04 " + name + " - "))
            ++at;
        return at;
    }

    sim::TestServer& S() { return *m_server; }

    ScratchDir m_dir;
    std::unique_ptr<sim::TestServer> m_server;
    std::unique_ptr<PeerProcess> m_host;
};

} // namespace nettest
