#pragma once
// One poll() a frame over every socket the engine reads (the datagram socket, the remote console's
// listener and its connections), so a frame with nothing waiting costs one system call, not an empty
// read or accept on each socket.
#include <poll.h>

#include <vector>

namespace sim
{

class SocketPoll
{
public:
    SocketPoll() = default;
    SocketPoll(const SocketPoll&) = delete;
    SocketPoll& operator=(const SocketPoll&) = delete;

    // Forgets the sockets of the last frame.
    void Clear() { m_fds.clear(); }
    // A socket to watch for input; its slot for Readable, or -1 for no socket (fd < 0).
    int Add(int fd);
    // Asks the system once, without waiting, which sockets have input (or an error or a closed peer,
    // which a read reports). False when poll failed: every socket then counts as readable, so nothing is
    // left unread.
    bool Wait();
    // Whether a read of the socket in that slot finds something; a slot of -1 (a socket added after the
    // poll) counts as readable.
    bool Readable(int slot) const;

private:
    std::vector<pollfd> m_fds;
    bool m_failed = false;
};

} // namespace sim
