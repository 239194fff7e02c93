/*
 * Runs a UDP socket bound to the loopback address. Open records the port the kernel actually
 * bound, so port 0 gives a real port. ReadAll drains up to a per-frame cap through the VCR receive
 * hook, recording each datagram's type byte and passing it to the handler. Close removes the
 * socket from the shared SocketPoll before closing it, and the destructor calls Close.
 */
#include "net.h"

#include "socket_poll.h"

#include "tier0/vcr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim
{

namespace
{
// Large enough for any UDP payload the engine accepts.
const int MAX_DATAGRAM = 65536;
} // namespace

NetChannel::~NetChannel()
{
    Close();
}

bool NetChannel::Open(int port, std::string& error)
{
    // Reopening first releases any socket from an earlier Open.
    Close();
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        error = "bind 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    // Without O_NONBLOCK, the receive in ReadAll would wait for data instead of returning a
    // negative value once the queue is empty.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        error = std::string("fcntl: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    socklen_t len = sizeof(addr);
    // Reads back the kernel's choice when port is 0, so Port() reports it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_socket = fd;
    m_port = ntohs(addr.sin_port);
    return true;
}

void NetChannel::Close()
{
    if (m_socket >= 0)
    {
        m_poll.Forget(m_socket);
        close(m_socket);
    }
    // A second Close finds -1 and does nothing more.
    m_socket = -1;
}

int NetChannel::ReadAll()
{
    if (m_socket < 0)
        return 0;
    // One static buffer is shared by every channel. The handler's pointer is valid only until the
    // next datagram overwrites it.
    static char buffer[MAX_DATAGRAM];
    int count = 0;
    while (count < MAX_READ_PER_FRAME)
    {
        sockaddr_in from;
        int fromLength = sizeof(from);
        int n = g_pVCR->Hook_recvfrom(m_socket, buffer, MAX_DATAGRAM, 0, reinterpret_cast<sockaddr*>(&from),
                                      &fromLength);
        // Any failure ends the frame's reads, not only an empty queue.
        if (n < 0)
            break;
        ++count;
        ++m_read;
        // A datagram shorter than 5 bytes counts as not connectionless and is recorded as -1.
        bool connectionless = n >= 5 && static_cast<unsigned char>(buffer[0]) == 0xFF &&
                              static_cast<unsigned char>(buffer[1]) == 0xFF &&
                              static_cast<unsigned char>(buffer[2]) == 0xFF &&
                              static_cast<unsigned char>(buffer[3]) == 0xFF;
        if (m_types.size() < MAX_TYPES_KEPT)
            m_types.push_back(connectionless ? static_cast<unsigned char>(buffer[4]) : -1);
        if (m_handler)
            m_handler(reinterpret_cast<const unsigned char*>(buffer), n, from);
    }
    return count;
}

bool NetChannel::SendTo(const void* data, int length, const sockaddr_in& to)
{
    if (m_socket < 0 || length < 0)
        return false;
    ssize_t sent = sendto(m_socket, data, static_cast<size_t>(length), 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    // A partial send also counts as a failure.
    return sent == length;
}

} // namespace sim
