#pragma once
// One look a frame at every socket the engine reads (the datagram socket, the remote console's listener
// and its connections), so a frame with nothing waiting costs one system call, not an empty read or
// accept on each socket. The sockets stay registered with the kernel between frames (epoll), so that one
// call does no work per socket; a socket's owner tells the poll before it closes one (Forget), as the
// number may come back for another socket.
#include <vector>

namespace sim
{

class SocketPoll
{
public:
    SocketPoll();
    ~SocketPoll();
    SocketPoll(const SocketPoll&) = delete;
    SocketPoll& operator=(const SocketPoll&) = delete;

    // Forgets the sockets of the last frame.
    void Clear() { m_fds.clear(); }
    // A socket to watch for input this frame; its slot for Readable, or -1 for no socket (fd < 0).
    int Add(int fd);
    // Asks the system once, without waiting, which sockets have input (or an error or a closed peer,
    // which a read reports). False when that failed: every socket then counts as readable, so nothing is
    // left unread.
    bool Wait();
    // Whether a read of the socket in that slot finds something; a slot of -1 (a socket added after the
    // poll) counts as readable.
    bool Readable(int slot) const;
    // The socket is about to be closed: the kernel stops watching it. Call before close().
    void Forget(int fd);

private:
    // Registers this frame's sockets the kernel does not watch yet and drops the ones no longer added;
    // false when the kernel refused one.
    bool Register();

    int m_epoll;
    std::vector<int> m_fds;     // this frame's sockets, by slot
    std::vector<char> m_ready;  // by slot, after Wait
    std::vector<int> m_watched; // the sockets registered with the kernel
    bool m_failed = false;
};

} // namespace sim
