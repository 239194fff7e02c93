#pragma once
// A small remote console client for tests, written from the wire format alone (little-endian size
// counting the rest, request id, type, body, two NULs) and sharing no code with the server it talks to.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace rcontest
{

// Request and answer types of the protocol.
const int AUTH = 3;
const int AUTH_RESPONSE = 2;
const int EXECCOMMAND = 2;
const int RESPONSE_VALUE = 0;

struct Packet
{
    int id;
    int type;
    std::string body;
};

inline void PutLe32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

inline uint32_t GetLe32(const std::string& in, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(in[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(in[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(in[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(in[at + 3])) << 24;
}

// The bytes of one packet.
inline std::string Encode(int id, int type, const std::string& body)
{
    std::string out;
    PutLe32(out, static_cast<uint32_t>(body.size() + 10));
    PutLe32(out, static_cast<uint32_t>(id));
    PutLe32(out, static_cast<uint32_t>(type));
    out += body;
    out.append(2, '\0');
    return out;
}

class RconClient
{
public:
    RconClient() = default;
    ~RconClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    RconClient(const RconClient&) = delete;
    RconClient& operator=(const RconClient&) = delete;

    // Connects to 127.0.0.1:port from the loopback address sourceIp (127.0.0.2 is another "machine").
    bool Connect(int port, const char* sourceIp = "127.0.0.1")
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, sourceIp, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        return bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
               connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) == 0;
    }

    bool SendRaw(const std::string& bytes)
    {
        size_t at = 0;
        while (at < bytes.size())
        {
            ssize_t sent = send(m_fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            at += static_cast<size_t>(sent);
        }
        return true;
    }
    bool Send(int id, int type, const std::string& body) { return SendRaw(Encode(id, type, body)); }

    // Waits up to timeoutMs for bytes and takes every complete packet that arrived. A framing error in
    // what the server sent counts as a closed connection and is reported by Malformed().
    void Receive(int timeoutMs)
    {
        if (m_closed)
            return;
        pollfd fd{m_fd, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return;
        char buffer[8192];
        ssize_t got = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        {
            m_closed = true;
            return;
        }
        if (got > 0)
            m_pending.append(buffer, static_cast<size_t>(got));
        while (m_pending.size() >= 4)
        {
            uint32_t size = GetLe32(m_pending, 0);
            if (size < 10 || size > 4096 + 10)
            {
                m_malformed = m_closed = true;
                return;
            }
            if (m_pending.size() < 4 + size)
                break;
            // Bodies are text, except the end marker, whose four bytes hold NULs.
            size_t bodyEnd = 4 + size - 2;
            if (m_pending[bodyEnd] != '\0' || m_pending[bodyEnd + 1] != '\0')
            {
                m_malformed = m_closed = true;
                return;
            }
            m_packets.push_back(Packet{static_cast<int>(GetLe32(m_pending, 4)),
                                       static_cast<int>(GetLe32(m_pending, 8)),
                                       m_pending.substr(12, bodyEnd - 12)});
            m_pending.erase(0, 4 + size);
        }
    }

    std::vector<Packet>& Packets() { return m_packets; }
    // The server closed (or reset) the connection.
    bool Closed() const { return m_closed; }
    bool Malformed() const { return m_malformed; }

private:
    int m_fd = -1;
    bool m_closed = false;
    bool m_malformed = false;
    std::string m_pending;
    std::vector<Packet> m_packets;
};

} // namespace rcontest
