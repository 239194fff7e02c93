#pragma once
// The server's UDP socket on the loopback address. Every frame the engine reads it dry through tier0's
// g_pVCR->Hook_recvfrom, so a plugin that replaced that entry screens every datagram.
#include <netinet/in.h>

#include <functional>
#include <string>
#include <vector>

namespace sim
{

class SocketPoll;

class NetChannel
{
public:
    // The socket is watched through poll, which is told before it closes.
    explicit NetChannel(SocketPoll& poll) : m_poll(poll) {}
    ~NetChannel();
    NetChannel(const NetChannel&) = delete;
    NetChannel& operator=(const NetChannel&) = delete;

    // Binds 127.0.0.1:port (0: any free port), non-blocking. False with the system's error text.
    bool Open(int port, std::string& error);
    void Close();
    bool IsOpen() const { return m_socket >= 0; }
    int Port() const { return m_port; }
    int Socket() const { return m_socket; }

    // What the engine does with each datagram it received (after any screen in the VCR entry).
    using Handler = std::function<void(const unsigned char* data, int length, const sockaddr_in& from)>;
    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    // Reads until nothing waits or MAX_READ_PER_FRAME datagrams were read (the rest waits in the socket
    // for the next frame, so a flood cannot stop the frame); returns how many the engine received.
    static constexpr int MAX_READ_PER_FRAME = 128;
    int ReadAll();
    // One datagram to an address; false when the system refused it.
    bool SendTo(const void* data, int length, const sockaddr_in& to);

    int DatagramsRead() const { return m_read; }
    // Byte 4 of each connectionless datagram read (four 0xFF bytes first), -1 for other datagrams; only
    // the first MAX_TYPES_KEPT, so a flood cannot grow the record without bound.
    static const size_t MAX_TYPES_KEPT = 4096;
    const std::vector<int>& Types() const { return m_types; }

private:
    SocketPoll& m_poll;
    int m_socket = -1;
    int m_port = 0;
    int m_read = 0;
    std::vector<int> m_types;
    Handler m_handler;
};

} // namespace sim
