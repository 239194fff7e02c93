#include "socket_poll.h"

#include <cstddef>

namespace sim
{

int SocketPoll::Add(int fd)
{
    if (fd < 0)
        return -1;
    pollfd entry;
    entry.fd = fd;
    entry.events = POLLIN;
    entry.revents = 0;
    m_fds.push_back(entry);
    return static_cast<int>(m_fds.size() - 1);
}

bool SocketPoll::Wait()
{
    m_failed = false;
    if (m_fds.empty())
        return true;
    if (poll(m_fds.data(), static_cast<nfds_t>(m_fds.size()), 0) < 0)
        m_failed = true;
    return !m_failed;
}

bool SocketPoll::Readable(int slot) const
{
    if (slot < 0 || m_failed)
        return true;
    if (static_cast<std::size_t>(slot) >= m_fds.size())
        return true;
    return (m_fds[static_cast<std::size_t>(slot)].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

} // namespace sim
