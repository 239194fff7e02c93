#pragma once
// Answers to the Source server query protocol on the game's UDP socket: server information (A2S_INFO),
// the player list (A2S_PLAYER) and the rules (A2S_RULES, every variable flagged notify). Each needs the
// challenge number the server hands to the asking address first, so a forged source address cannot make
// the server send its larger answers to somebody else.
#include <netinet/in.h>

#include <string>

namespace sim
{

class ClientTable;
class GameClock;
class Console;
class LevelManager;
class NetChannel;
struct ServerProfile;

class ServerQuery
{
public:
    ServerQuery(const ServerProfile& profile, Console& console, const ClientTable& clients,
                const LevelManager& levels, const GameClock& clock, NetChannel& net);

    // One datagram the engine accepted; answers it when it is a query. False when it was not one.
    bool Answer(const unsigned char* data, int length, const sockaddr_in& from);

    int Answered() const { return m_answered; }

private:
    std::string Info() const;
    // The extra data after the version: game port, Steam ID, SourceTV, keywords, game ID.
    void AppendExtraData(std::string& out) const;
    void SendChallenge(const sockaddr_in& to);
    std::string Players() const;
    std::string Rules() const;
    int ChallengeFor(const sockaddr_in& from) const;
    // Sends the answer whole, or in numbered parts when it exceeds one datagram.
    void Send(const std::string& payload, const sockaddr_in& to);

    const ServerProfile& m_profile;
    Console& m_console;
    const ClientTable& m_clients;
    const LevelManager& m_levels;
    const GameClock& m_clock;
    NetChannel& m_net;
    unsigned int m_secret;
    int m_nextSplitId = 1;
    int m_answered = 0;
};

} // namespace sim
