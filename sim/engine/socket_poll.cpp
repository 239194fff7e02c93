#include "socket_poll.h"

#include <algorithm>
#include <cstddef>
#include <sys/epoll.h>
#include <unistd.h>

namespace sim
{

namespace
{
// This many ready sockets in one frame or more (a dozen remote console connections at once) mark every
// socket readable: the reads find out.
const int MAX_EVENTS = 16;

bool Contains(const std::vector<int>& fds, int fd)
{
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}
} // namespace

SocketPoll::SocketPoll() : m_epoll(epoll_create1(EPOLL_CLOEXEC)) {}

SocketPoll::~SocketPoll()
{
    if (m_epoll >= 0)
        close(m_epoll);
}

int SocketPoll::Add(int fd)
{
    if (fd < 0)
        return -1;
    m_fds.push_back(fd);
    return static_cast<int>(m_fds.size() - 1);
}

void SocketPoll::Forget(int fd)
{
    auto watched = std::find(m_watched.begin(), m_watched.end(), fd);
    if (watched == m_watched.end())
        return;
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_watched.erase(watched);
}

bool SocketPoll::Register()
{
    // Most frames add the sockets of the last one, in the same order.
    if (m_fds == m_watched)
        return true;
    for (size_t i = 0; i < m_watched.size();)
    {
        if (Contains(m_fds, m_watched[i]))
        {
            ++i;
            continue;
        }
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_watched[i], nullptr);
        m_watched.erase(m_watched.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (int fd : m_fds)
    {
        if (Contains(m_watched, fd))
            continue;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            return false;
        m_watched.push_back(fd);
    }
    return true;
}

bool SocketPoll::Wait()
{
    m_failed = false;
    m_ready.assign(m_fds.size(), 0);
    if (m_fds.empty())
        return true;
    epoll_event events[MAX_EVENTS];
    int count = m_epoll >= 0 && Register() ? epoll_wait(m_epoll, events, MAX_EVENTS, 0) : -1;
    if (count < 0 || count == MAX_EVENTS)
    {
        m_failed = true;
        return count >= 0;
    }
    // Input, an error or a closed peer: each makes the read report something.
    for (int i = 0; i < count; ++i)
        for (size_t slot = 0; slot < m_fds.size(); ++slot)
            if (m_fds[slot] == events[i].data.fd)
                m_ready[slot] = 1;
    return true;
}

bool SocketPoll::Readable(int slot) const
{
    if (slot < 0 || m_failed)
        return true;
    if (static_cast<std::size_t>(slot) >= m_ready.size())
        return true;
    return m_ready[static_cast<std::size_t>(slot)] != 0;
}

} // namespace sim
