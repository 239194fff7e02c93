#include "rcon.h"

#include "server.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim
{

namespace
{
// Connections held at once; more are accepted and closed at once.
const size_t MAX_RCON_CLIENTS = 32;
// Connections taken from the listen queue in one frame, so a flood cannot stall a frame.
const int MAX_ACCEPTS_PER_FRAME = 16;
// Bytes read from one client in one frame; the rest waits in the socket for the next frame.
const size_t MAX_READ_PER_FRAME = 64 * 1024;
// Answers a client leaves unread beyond this are its problem: it is dropped.
const size_t MAX_PENDING_OUTPUT = 1024 * 1024;
// Failure times kept per address; bounds the memory an attacker can make the window hold.
const size_t MAX_TRACKED_FAILURES = 4096;

// The two header fields after the size, and the two NULs that close every packet.
const int HEADER_AFTER_SIZE = 8;
const int TRAILER = 2;

int32_t ReadInt32(const std::string& data, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(data[at + static_cast<size_t>(i)]);
    int32_t out;
    std::memcpy(&out, &value, sizeof(out));
    return out;
}

void WriteInt32(std::string& out, int32_t value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void WritePacket(std::string& out, int id, int type, const std::string& body)
{
    WriteInt32(out, static_cast<int32_t>(HEADER_AFTER_SIZE + body.size() + TRAILER));
    WriteInt32(out, id);
    WriteInt32(out, type);
    out += body;
    out += '\0';
    out += '\0';
}

// Time depends on the attempt's length only, never on where it first differs from the secret.
bool SameSecret(const std::string& secret, const std::string& attempt)
{
    if (secret.empty())
        return false;
    size_t diff = secret.size() ^ attempt.size();
    for (size_t i = 0; i < attempt.size(); ++i)
        diff |= static_cast<unsigned char>(secret[i % secret.size()] ^ attempt[i]);
    return diff == 0;
}
} // namespace

struct RconServer::Client
{
    int fd = -1;
    std::string ip;
    std::string address; // ip:port
    bool authenticated = false;
    bool peerClosed = false;
    std::string input;
    std::string output;
};

RconServer::RconServer(Server& server) : m_server(server) {}

RconServer::~RconServer()
{
    Close();
}

bool RconServer::Open(int port, std::string& error)
{
    Close();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // A restarted server may take its port back while old connections linger in TIME_WAIT.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0)
    {
        error = "listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_listener = fd;
    m_port = ntohs(addr.sin_port);
    return true;
}

void RconServer::Close()
{
    while (!m_clients.empty())
    {
        Flush(*m_clients.back());
        Drop(m_clients.size() - 1);
    }
    if (m_listener >= 0)
        close(m_listener);
    m_listener = -1;
}

bool RconServer::IsBanned(const std::string& ip) const
{
    for (const RconBan& ban : m_bans)
        if (ban.ip == ip)
            return true;
    return false;
}

void RconServer::Poll(double now)
{
    if (m_listener < 0)
        return;
    Accept();
    for (size_t i = 0; i < m_clients.size();)
    {
        Client& client = *m_clients[i];
        // A ban closes every connection from that address, not only the one that failed.
        bool keep = !IsBanned(client.ip) && Read(client) && HandlePackets(client, now) && Flush(client) &&
                    !client.peerClosed;
        if (keep)
            ++i;
        else
        {
            // Answers already due (a refusal before the drop) still go out as far as the socket takes them.
            Flush(client);
            Drop(i);
        }
    }
}

void RconServer::Accept()
{
    for (int i = 0; i < MAX_ACCEPTS_PER_FRAME; ++i)
    {
        sockaddr_in from;
        socklen_t length = sizeof(from);
        int fd =
            accept4(m_listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            continue; // a connection reset while queued: try the next one
        }
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
        if (IsBanned(ip) || m_clients.size() >= MAX_RCON_CLIENTS)
        {
            close(fd);
            continue;
        }
        std::unique_ptr<Client> client(new Client);
        client->fd = fd;
        client->ip = ip;
        client->address = std::string(ip) + ":" + std::to_string(ntohs(from.sin_port));
        m_clients.push_back(std::move(client));
    }
}

bool RconServer::Read(Client& client)
{
    char buffer[16 * 1024];
    size_t total = 0;
    while (total < MAX_READ_PER_FRAME)
    {
        ssize_t got = recv(client.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got == 0)
        {
            // What came before the close is still answered (as far as the socket still takes it).
            client.peerClosed = true;
            return true;
        }
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        client.input.append(buffer, static_cast<size_t>(got));
        total += static_cast<size_t>(got);
    }
    return true;
}

bool RconServer::HandlePackets(Client& client, double now)
{
    size_t at = 0;
    bool keep = true;
    while (keep && client.input.size() - at >= 4)
    {
        int32_t size = ReadInt32(client.input, at);
        // Judged on the size field alone, so a garbage stream is dropped before it is buffered.
        if (size < RCON_MIN_PACKET_SIZE || size > RCON_MAX_REQUEST_SIZE)
            return false;
        size_t end = at + 4 + static_cast<size_t>(size);
        if (client.input.size() < end)
            break;
        int id = ReadInt32(client.input, at + 4);
        int type = ReadInt32(client.input, at + 8);
        size_t bodyStart = at + 4 + HEADER_AFTER_SIZE;
        size_t bodyLength = end - TRAILER - bodyStart;
        const char* body = client.input.data() + bodyStart;
        if (client.input[end - 2] != '\0' || client.input[end - 1] != '\0' ||
            std::memchr(body, '\0', bodyLength) != nullptr)
            return false;
        keep = HandlePacket(client, id, type, std::string(body, bodyLength), now);
        at = end;
    }
    client.input.erase(0, at);
    return keep;
}

bool RconServer::HandlePacket(Client& client, int id, int type, const std::string& body, double now)
{
    if (type == SERVERDATA_AUTH)
        return Authenticate(client, id, body, now);
    // Nothing but a login is listened to before one succeeded.
    if (!client.authenticated)
        return false;
    if (type == SERVERDATA_EXECCOMMAND)
    {
        Execute(client, id, body);
        return true;
    }
    if (type == SERVERDATA_RESPONSE_VALUE)
    {
        // Mirrored, so a client can tell where a multi-packet answer to its previous request ends.
        WritePacket(client.output, id, SERVERDATA_RESPONSE_VALUE, "");
        return true;
    }
    return false;
}

bool RconServer::Authenticate(Client& client, int id, const std::string& attempt, double now)
{
    client.authenticated = false;
    WritePacket(client.output, id, SERVERDATA_RESPONSE_VALUE, "");
    std::string password = m_server.VarString("rcon_password");
    if (password.empty())
    {
        // rcon is switched off: no password exists to guess, so nothing counts as a failure.
        WritePacket(client.output, RCON_AUTH_REFUSED_ID, SERVERDATA_AUTH_RESPONSE, "");
        return true;
    }
    if (SameSecret(password, attempt))
    {
        client.authenticated = true;
        WritePacket(client.output, id, SERVERDATA_AUTH_RESPONSE, "");
        return true;
    }
    WritePacket(client.output, RCON_AUTH_REFUSED_ID, SERVERDATA_AUTH_RESPONSE, "");
    m_server.ConsolePrint("Bad rcon_password from " + client.address + "\n");
    // A ban closes the connection once the refusal is sent.
    return !CountFailure(client.ip, now);
}

// The ban rule. Each wrong password from an address counts one failure at the current game time. The
// address is banned when, counting this failure, (a) more than sv_rcon_minfailures of its failures lie
// within the last sv_rcon_minfailuretime seconds (a failure exactly that old no longer counts), or (b) it
// has failed more than sv_rcon_maxfailures times since the server started. The three variables are read
// anew at every failure, so a change takes effect with the next one; failures that fell out of the window
// are forgotten by (a) even if the window is widened later. A ban lasts as long as the server.
bool RconServer::CountFailure(const std::string& ip, double now)
{
    int minFailures = m_server.VarInt("sv_rcon_minfailures", 0);
    int maxFailures = m_server.VarInt("sv_rcon_maxfailures", 0);
    double window = m_server.VarFloat("sv_rcon_minfailuretime", 0.0f);

    Failures& f = m_failures[ip];
    ++f.total;
    while (!f.recent.empty() && (now - f.recent.front() >= window || f.recent.size() >= MAX_TRACKED_FAILURES))
        f.recent.pop_front();
    f.recent.push_back(now);

    bool ban = static_cast<long long>(f.recent.size()) > minFailures || f.total > maxFailures;
    if (!ban)
        return false;
    m_bans.push_back(RconBan{ip, now, f.total});
    m_server.ConsolePrint("Banning " + ip + " from rcon after " + std::to_string(f.total) +
                          " failed attempts\n");
    return true;
}

void RconServer::Execute(Client& client, int id, const std::string& body)
{
    m_commands.push_back(RconCommand{client.address, body});
    // The answer is what the line printed on the server console, as the console shows it.
    size_t mark = m_server.ConsoleOutput().size();
    m_server.ConsoleCommand(body);
    const std::string& console = m_server.ConsoleOutput();
    std::string text = console.size() >= mark ? console.substr(mark) : console;
    // The body is a C string on the wire: a NUL inside would end it early.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());

    size_t at = 0;
    do
    {
        std::string chunk = text.substr(at, static_cast<size_t>(RCON_MAX_RESPONSE_BODY));
        WritePacket(client.output, id, SERVERDATA_RESPONSE_VALUE, chunk);
        at += chunk.size();
    } while (at < text.size());
}

bool RconServer::Flush(Client& client)
{
    while (!client.output.empty())
    {
        ssize_t sent =
            send(client.fd, client.output.data(), client.output.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            return false;
        }
        client.output.erase(0, static_cast<size_t>(sent));
    }
    return client.output.size() <= MAX_PENDING_OUTPUT;
}

void RconServer::Drop(size_t index)
{
    // Closing a socket with unread input makes the kernel reset the connection, and a reset may throw
    // away the last answer before the client has read it ("Server shutting down." after quit). So end
    // our side first, then read off what the client still sent, then close.
    int fd = m_clients[index]->fd;
    shutdown(fd, SHUT_WR);
    char discard[4096];
    for (int i = 0; i < 64 && recv(fd, discard, sizeof(discard), MSG_DONTWAIT) > 0; ++i)
    {
    }
    close(fd);
    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace sim
