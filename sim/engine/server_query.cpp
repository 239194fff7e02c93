#include "server_query.h"

#include "admin_commands.h"
#include "client_table.h"
#include "console.h"
#include "game_clock.h"
#include "level_manager.h"
#include "net.h"
#include "types.h"

#include <cstring>
#include <random>

namespace sim
{

namespace
{
// Connectionless packets start with a header of four 0xFF bytes; parts of a split answer with 0xFFFFFFFE.
const unsigned char QUERY_INFO = 'T';
const unsigned char QUERY_PLAYER = 'U';
const unsigned char QUERY_RULES = 'V';
const unsigned char QUERY_CHALLENGE = 'W';
const char REPLY_INFO = 'I';
const char REPLY_PLAYER = 'D';
const char REPLY_RULES = 'E';
const char REPLY_CHALLENGE = 'A';
const char INFO_REQUEST_TEXT[] = "Source Engine Query";
const unsigned char PROTOCOL_VERSION = 17;
// Extra data flags of the information answer, in the order their fields follow the version.
const unsigned char EDF_GAME_PORT = 0x80;
const unsigned char EDF_STEAM_ID = 0x10;
const unsigned char EDF_SOURCETV = 0x40;
const unsigned char EDF_KEYWORDS = 0x20;
const unsigned char EDF_GAME_ID = 0x01;
// The server's Steam ID: public universe, game server account type, instance 1; the account number is
// the game port, so two servers on one machine differ.
const unsigned long long STEAM_ID_UNIVERSE_PUBLIC = 1ull << 56;
const unsigned long long STEAM_ID_TYPE_GAMESERVER = 3ull << 52;
const unsigned long long STEAM_ID_INSTANCE = 1ull << 32;
// Payload bytes per datagram; an answer longer than that goes out in parts.
const size_t MAX_UNSPLIT = 1248;

void PutLong(std::string& out, int value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<unsigned int>(value) >> (8 * i)) & 0xFF);
}

void PutShort(std::string& out, int value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void PutLongLong(std::string& out, unsigned long long value)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutFloat(std::string& out, float value)
{
    int bits;
    std::memcpy(&bits, &value, sizeof(bits));
    PutLong(out, bits);
}

void PutString(std::string& out, const std::string& text)
{
    out += text;
    out += '\0';
}

std::string Header(char type)
{
    return std::string(4, '\xFF') + type;
}

int ReadLong(const unsigned char* p)
{
    return static_cast<int>(static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
                            (static_cast<unsigned int>(p[2]) << 16) |
                            (static_cast<unsigned int>(p[3]) << 24));
}
} // namespace

ServerQuery::ServerQuery(const ServerProfile& profile, Console& console, const ClientTable& clients,
                         const LevelManager& levels, const GameClock& clock, NetChannel& net)
    : m_profile(profile), m_console(console), m_clients(clients), m_levels(levels), m_clock(clock),
      m_net(net), m_secret(std::random_device{}())
{
}

int ServerQuery::ChallengeFor(const sockaddr_in& from) const
{
    // Stable for one address and port during this server's life, not guessable from outside.
    unsigned int h = m_secret;
    for (unsigned int part :
         {static_cast<unsigned int>(from.sin_addr.s_addr), static_cast<unsigned int>(from.sin_port)})
    {
        h ^= part + 0x9E3779B9u + (h << 6) + (h >> 2);
        h *= 0x85EBCA6Bu;
    }
    // -1 asks for a challenge, so it is never one.
    return static_cast<int>(h == 0xFFFFFFFFu ? 1u : h);
}

bool ServerQuery::Answer(const unsigned char* data, int length, const sockaddr_in& from)
{
    if (length < 5 || ReadLong(data) != -1)
        return false;
    unsigned char type = data[4];
    if (type == QUERY_INFO)
    {
        const int textEnd = 5 + static_cast<int>(sizeof(INFO_REQUEST_TEXT));
        if (length < textEnd || std::memcmp(data + 5, INFO_REQUEST_TEXT, sizeof(INFO_REQUEST_TEXT)) != 0)
            return false;
        // Like the player list, the information answer (far larger than the request) needs the asker's
        // challenge first, so a forged source address cannot aim it at somebody else.
        if (length < textEnd + 4 || ReadLong(data + textEnd) != ChallengeFor(from))
            SendChallenge(from);
        else
            Send(Info(), from);
        return true;
    }
    if (type == QUERY_CHALLENGE)
    {
        SendChallenge(from);
        return true;
    }
    if (type != QUERY_PLAYER && type != QUERY_RULES)
        return false;
    if (length < 9)
        return false;
    int challenge = ReadLong(data + 5);
    if (challenge != ChallengeFor(from))
    {
        // Unknown or missing challenge: the asker gets his number and has to ask again with it.
        SendChallenge(from);
        return true;
    }
    Send(type == QUERY_PLAYER ? Players() : Rules(), from);
    return true;
}

std::string ServerQuery::Info() const
{
    int players = 0;
    int bots = 0;
    for (int i = 1; i <= m_clients.MaxClients(); ++i)
    {
        const ClientRecord* client = m_clients.Get(i);
        if (!client || !client->connected || client->hltv)
            continue;
        ++players;
        bots += client->fake ? 1 : 0;
    }
    std::string out = Header(REPLY_INFO);
    out += static_cast<char>(PROTOCOL_VERSION);
    PutString(out, m_console.VarString("hostname"));
    PutString(out, m_levels.MapName());
    PutString(out, "cstrike");
    PutString(out, m_profile.gameDescription);
    PutShort(out, GAME_APP_ID);
    out += static_cast<char>(players);
    out += static_cast<char>(m_profile.maxPlayers);
    out += static_cast<char>(bots);
    out += 'd'; // dedicated
    out += 'l'; // Linux
    out += static_cast<char>(m_console.VarString("sv_password").empty() ? 0 : 1);
    out += static_cast<char>(m_profile.insecure || m_profile.lan ? 0 : 1);
    PutString(out, GAME_VERSION);
    AppendExtraData(out);
    return out;
}

void ServerQuery::AppendExtraData(std::string& out) const
{
    int port = m_net.Port();
    bool sourceTv = m_clients.SourceTvIndex() != 0;
    // The tags are how server browsers find servers by what they run ("tesmar" for a protected one).
    std::string keywords = m_console.VarString("sv_tags");
    unsigned char flags = EDF_GAME_PORT | EDF_STEAM_ID | EDF_GAME_ID;
    if (sourceTv)
        flags |= EDF_SOURCETV;
    if (!keywords.empty())
        flags |= EDF_KEYWORDS;
    out += static_cast<char>(flags);
    PutShort(out, port);
    PutLongLong(out, STEAM_ID_UNIVERSE_PUBLIC | STEAM_ID_TYPE_GAMESERVER | STEAM_ID_INSTANCE |
                         static_cast<unsigned long long>(port));
    if (sourceTv)
    {
        PutShort(out, port + SOURCETV_PORT_OFFSET);
        PutString(out, m_console.VarString("tv_name"));
    }
    if (!keywords.empty())
        PutString(out, keywords);
    // The game ID's low 24 bits are the application ID.
    PutLongLong(out, static_cast<unsigned long long>(GAME_APP_ID));
}

void ServerQuery::SendChallenge(const sockaddr_in& to)
{
    std::string reply = Header(REPLY_CHALLENGE);
    PutLong(reply, ChallengeFor(to));
    Send(reply, to);
}

std::string ServerQuery::Players() const
{
    std::string list;
    int count = 0;
    for (int i = 1; i <= m_clients.MaxClients(); ++i)
    {
        const ClientRecord* client = m_clients.Get(i);
        if (!client || !client->connected || client->hltv)
            continue;
        list += static_cast<char>(count++);
        PutString(list, client->name);
        PutLong(list, client->frags);                                                 // score
        PutFloat(list, static_cast<float>(m_clock.GameTime() - client->connectedAt)); // seconds
    }
    std::string out = Header(REPLY_PLAYER);
    out += static_cast<char>(count);
    return out + list;
}

std::string ServerQuery::Rules() const
{
    std::string list;
    int count = 0;
    const ICvar& registry = m_console.RegistryConst();
    for (const ConCommandBase* base = registry.GetCommands(); base; base = base->GetNext())
    {
        if (base->IsCommand() || !base->IsFlagSet(FCVAR_NOTIFY))
            continue;
        const ConVar* var = static_cast<const ConVar*>(base);
        // A password is never sent: only whether one is set.
        std::string value = var->GetString();
        if (var->IsFlagSet(FCVAR_PROTECTED))
            value = value.empty() ? "0" : "1";
        PutString(list, var->GetName());
        PutString(list, value);
        ++count;
    }
    std::string out = Header(REPLY_RULES);
    PutShort(out, count);
    return out + list;
}

void ServerQuery::Send(const std::string& payload, const sockaddr_in& to)
{
    ++m_answered;
    if (payload.size() <= MAX_UNSPLIT)
    {
        m_net.SendTo(payload.data(), static_cast<int>(payload.size()), to);
        return;
    }
    int id = m_nextSplitId++ & 0x7FFFFFFF;
    size_t parts = (payload.size() + MAX_UNSPLIT - 1) / MAX_UNSPLIT;
    for (size_t n = 0; n < parts; ++n)
    {
        std::string part;
        PutLong(part, -2);
        PutLong(part, id);
        part += static_cast<char>(parts);
        part += static_cast<char>(n);
        PutShort(part, static_cast<int>(MAX_UNSPLIT));
        part += payload.substr(n * MAX_UNSPLIT, MAX_UNSPLIT);
        m_net.SendTo(part.data(), static_cast<int>(part.size()), to);
    }
}

} // namespace sim
