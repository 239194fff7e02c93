#include "rcon.h"

#include "console.h"
#include "record_limits.h"
#include "socket_poll.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim
{

namespace
{
// Connections the kernel completes before we accept them; room for a burst of idle ones, so an admin's
// connect behind them is not left waiting for the kernel's retry.
const int LISTEN_BACKLOG = 128;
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

std::string EncodePacket(int id, int type, const std::string& body)
{
    std::string out;
    WriteInt32(out, static_cast<int32_t>(HEADER_AFTER_SIZE + body.size() + TRAILER));
    WriteInt32(out, id);
    WriteInt32(out, type);
    out += body;
    out += '\0';
    out += '\0';
    return out;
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
    // One answer packet. Each goes out in a write of its own: some clients take one packet per read.
    struct Outgoing
    {
        std::string bytes;
        bool nextFrame; // held until the next frame, so it cannot share a read with the packet before
    };

    int fd = -1;
    int pollSlot = -1; // in the frame's poll; -1 until the connection was polled once
    std::string ip;
    std::string address; // ip:port
    bool authenticated = false;
    bool peerClosed = false;
    double connectedAt = 0.0;  // host time
    double lastActivity = 0.0; // host time of the last bytes received
    std::string input;
    std::deque<Outgoing> output;
    size_t outputBytes = 0;
};

RconServer::RconServer(Console& console, SocketPoll& poll) : m_console(console), m_poll(poll) {}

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
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, LISTEN_BACKLOG) != 0)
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
        FlushAndDrop(m_clients.size() - 1);
    if (m_listener >= 0)
    {
        m_poll.Forget(m_listener);
        close(m_listener);
    }
    m_listener = -1;
}

bool RconServer::IsBanned(const std::string& ip) const
{
    return m_banned.count(ip) != 0;
}

void RconServer::AddSockets(SocketPoll& poll)
{
    m_listenerSlot = poll.Add(m_listener);
    for (auto& client : m_clients)
        client->pollSlot = poll.Add(client->fd);
}

void RconServer::Poll(double now, double hostTime, const SocketPoll& ready)
{
    if (m_listener < 0)
        return;
    m_hostTime = hostTime;
    if (ready.Readable(m_listenerSlot))
        Accept();
    for (size_t i = 0; i < m_clients.size();)
    {
        Client& client = *m_clients[i];
        for (Client::Outgoing& packet : client.output)
            packet.nextFrame = false;
        // A connection accepted in this frame was not polled yet: it is read at once, as it may hold a
        // request already.
        bool readable = ready.Readable(client.pollSlot);
        client.pollSlot = -1;
        // A ban closes every connection from that address, not only the one that failed.
        bool keep = !IsBanned(client.ip) && (!readable || Read(client)) && HandlePackets(client, now) &&
                    Flush(client) && !client.peerClosed && !TimedOut(client);
        if (keep)
            ++i;
        else
            FlushAndDrop(i);
    }
}

bool RconServer::TimedOut(const Client& client) const
{
    if (!client.authenticated)
        return m_hostTime - client.connectedAt >= RCON_LOGIN_TIMEOUT;
    return m_hostTime - client.lastActivity >= RCON_IDLE_TIMEOUT;
}

// Connections that never log in must not lock admins out: at a cap, the oldest connection that has not
// logged in makes room. Only when every connection counted against the cap has logged in is the new one
// refused.
bool RconServer::MakeRoom(const std::string& ip)
{
    size_t fromIp = 0;
    for (const auto& client : m_clients)
        fromIp += client->ip == ip ? 1 : 0;
    bool perAddress = fromIp >= RCON_MAX_CLIENTS_PER_ADDRESS;
    if (!perAddress && m_clients.size() < RCON_MAX_CLIENTS)
        return true;
    // Oldest first: m_clients is in the order of acceptance.
    for (size_t i = 0; i < m_clients.size(); ++i)
    {
        const Client& client = *m_clients[i];
        if (client.authenticated || (perAddress && client.ip != ip))
            continue;
        Drop(i);
        return true;
    }
    return false;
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
        if (IsBanned(ip) || !MakeRoom(ip))
        {
            close(fd);
            continue;
        }
        // Answers are small and each must leave at once, not wait for the previous one's acknowledgement.
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::unique_ptr<Client> client(new Client);
        client->fd = fd;
        client->connectedAt = m_hostTime;
        client->lastActivity = m_hostTime;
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
        client.lastActivity = m_hostTime;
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
    // Before a login succeeded nothing runs; the request gets an empty answer, as the engine gives.
    if (!client.authenticated)
    {
        Queue(client, id, SERVERDATA_RESPONSE_VALUE, "");
        return true;
    }
    if (type == SERVERDATA_EXECCOMMAND)
    {
        Execute(client, id, body);
        return true;
    }
    if (type == SERVERDATA_RESPONSE_VALUE)
    {
        // Mirrored and followed by the end marker, so a client can tell where a multi-packet answer to
        // its previous request ends.
        Queue(client, id, SERVERDATA_RESPONSE_VALUE, "");
        Queue(client, id, SERVERDATA_RESPONSE_VALUE,
              std::string(RCON_END_MARKER_BODY, sizeof(RCON_END_MARKER_BODY)));
        return true;
    }
    return false;
}

bool RconServer::Authenticate(Client& client, int id, const std::string& attempt, double now)
{
    client.authenticated = false;
    Queue(client, id, SERVERDATA_RESPONSE_VALUE, "");
    // The verdict follows a frame later: a widely used client reads only one packet per read and would
    // never see it if both arrived together.
    std::string password = m_console.VarString("rcon_password");
    if (password.empty())
    {
        // rcon is switched off: no password exists to guess, so nothing counts as a failure.
        Queue(client, RCON_AUTH_REFUSED_ID, SERVERDATA_AUTH_RESPONSE, "", true);
        return true;
    }
    if (SameSecret(password, attempt))
    {
        client.authenticated = true;
        client.lastActivity = m_hostTime;
        Queue(client, id, SERVERDATA_AUTH_RESPONSE, "", true);
        return true;
    }
    Queue(client, RCON_AUTH_REFUSED_ID, SERVERDATA_AUTH_RESPONSE, "", true);
    m_console.Print("Bad rcon_password from " + client.address + "\n");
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
    int minFailures = m_console.VarInt("sv_rcon_minfailures", 0);
    int maxFailures = m_console.VarInt("sv_rcon_maxfailures", 0);
    double window = m_console.VarFloat("sv_rcon_minfailuretime", 0.0f);

    if (m_failures.size() >= RCON_MAX_FAILURE_RECORDS && m_failures.find(ip) == m_failures.end())
        ForgetOldestFailures();
    Failures& f = m_failures[ip];
    ++f.total;
    f.last = now;
    size_t expired = 0;
    while (expired < f.recent.size() &&
           (now - f.recent[expired] >= window || f.recent.size() - expired >= MAX_TRACKED_FAILURES))
        ++expired;
    f.recent.erase(f.recent.begin(), f.recent.begin() + static_cast<std::ptrdiff_t>(expired));
    f.recent.push_back(now);

    bool ban = static_cast<long long>(f.recent.size()) > minFailures || f.total > maxFailures;
    if (!ban)
        return false;
    const int total = f.total;
    // A banned address never gets as far as a login again: its count is of no further use.
    m_failures.erase(ip);
    m_bans.push_back(RconBan{ip, now, total});
    m_banned.insert(ip);
    m_console.Print("Banning " + ip + " from rcon after " + std::to_string(total) + " failed attempts\n");
    return true;
}

void RconServer::ForgetOldestFailures()
{
    std::vector<double> lasts;
    lasts.reserve(m_failures.size());
    for (const auto& entry : m_failures)
        lasts.push_back(entry.second.last);
    const size_t half = lasts.size() / 2;
    std::nth_element(lasts.begin(), lasts.begin() + static_cast<std::ptrdiff_t>(half), lasts.end());
    const double cut = lasts[half];
    for (auto it = m_failures.begin(); it != m_failures.end();)
        it = it->second.last < cut ? m_failures.erase(it) : std::next(it);
    // Failures of one frame share their time: ties at the cut go too, until half remains.
    for (auto it = m_failures.begin(); it != m_failures.end() && m_failures.size() > lasts.size() - half;)
        it = it->second.last == cut ? m_failures.erase(it) : std::next(it);
}

void RconServer::Execute(Client& client, int id, const std::string& body)
{
    m_commands.push_back(RconCommand{client.address, body});
    m_commandBytes += body.size();
    // The admin at the server's own console sees who ran what; the line is not part of the answer.
    m_console.Print("rcon from \"" + client.address + "\": command \"" + body + "\"\n");
    // The answer is what the line printed on the server console, as the console shows it.
    size_t mark = m_console.Output().size();
    m_console.Run(body);
    const std::string& console = m_console.Output();
    std::string text = console.size() >= mark ? console.substr(mark) : console;
    // The body is a C string on the wire: a NUL inside would end it early.
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());

    // Packets end at a line end where one fits, so clients that print each packet print whole lines.
    const size_t most = static_cast<size_t>(RCON_MAX_RESPONSE_BODY);
    size_t at = 0;
    do
    {
        size_t length = std::min(most, text.size() - at);
        if (text.size() - at > most)
        {
            size_t lineEnd = text.rfind('\n', at + most - 1);
            if (lineEnd != std::string::npos && lineEnd >= at)
                length = lineEnd + 1 - at;
        }
        Queue(client, id, SERVERDATA_RESPONSE_VALUE, text.substr(at, length));
        at += length;
    } while (at < text.size());
}

void RconServer::TrimRecord()
{
    m_commandsDropped += TrimOldestLines(m_commands, m_commandBytes,
                                         [](const RconCommand& c) -> const std::string& { return c.line; });
}

void RconServer::Queue(Client& client, int id, int type, const std::string& body, bool nextFrame)
{
    client.output.push_back(Client::Outgoing{EncodePacket(id, type, body), nextFrame});
    client.outputBytes += client.output.back().bytes.size();
}

bool RconServer::Flush(Client& client)
{
    while (!client.output.empty() && !client.output.front().nextFrame)
    {
        std::string& bytes = client.output.front().bytes;
        ssize_t sent = send(client.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            return false;
        }
        client.outputBytes -= static_cast<size_t>(sent);
        if (static_cast<size_t>(sent) < bytes.size())
        {
            bytes.erase(0, static_cast<size_t>(sent));
            break;
        }
        client.output.pop_front();
    }
    return client.outputBytes <= MAX_PENDING_OUTPUT;
}

void RconServer::FlushAndDrop(size_t index)
{
    // Answers already due (a refusal before the drop, "Server shutting down." at close) still go out as
    // far as the socket takes them, held ones too: no later frame will send them.
    Client& client = *m_clients[index];
    for (Client::Outgoing& packet : client.output)
        packet.nextFrame = false;
    Flush(client);
    Drop(index);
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
    m_poll.Forget(fd);
    close(fd);
    m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace sim
