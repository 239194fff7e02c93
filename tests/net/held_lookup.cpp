#include "held_lookup.h"

#include <arpa/inet.h>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>

// The module's libcurl resolves names with c-ares, which sends its queries over UDP to port 53 of the
// name servers in /etc/resolv.conf. The program's connect() sends every such socket to a loopback sink
// instead: the sink answers "no such name" for every name but the held ones, which it never answers, so a
// lookup of a held name stays pending for as long as the test likes.
namespace
{
const uint16_t DNS_PORT = 53;
const size_t DNS_HEADER = 12;

std::mutex g_mutex;
std::set<std::string> g_held; // held names queried since the last Reset
bool g_joinedWhileHeld = false;
size_t g_lookups = 0;

std::once_flag g_sinkOnce;
int g_sink = -1;
sockaddr_in g_sinkAddress = {};

template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool IsHeld(const std::string& name)
{
    const size_t suffix = std::strlen(nettest::heldlookup::HELD_DOMAIN);
    return name.size() > suffix &&
           name.compare(name.size() - suffix, suffix, nettest::heldlookup::HELD_DOMAIN) == 0;
}

// The question name of a DNS query, "" when the packet is not one.
std::string QueryName(const unsigned char* packet, size_t length)
{
    std::string name;
    size_t at = DNS_HEADER;
    while (at < length && packet[at] != 0)
    {
        const size_t label = packet[at++];
        if (label > 63 || at + label > length)
            return "";
        name += (name.empty() ? "" : ".") + std::string(reinterpret_cast<const char*>(packet + at), label);
        at += label;
    }
    return name;
}

void ServeSink()
{
    unsigned char packet[512];
    for (;;)
    {
        sockaddr_storage from = {};
        socklen_t fromLength = sizeof(from);
        const ssize_t got =
            recvfrom(g_sink, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < static_cast<ssize_t>(DNS_HEADER))
            continue;
        const std::string name = QueryName(packet, static_cast<size_t>(got));
        if (IsHeld(name))
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_held.insert(name);
            continue;
        }
        packet[2] = 0x81;              // a response, recursion desired
        packet[3] = 0x83;              // recursion available, NXDOMAIN
        std::memset(packet + 6, 0, 6); // no answer, authority or additional records
        sendto(g_sink, packet, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

void OpenSink()
{
    g_sink = socket(AF_INET, SOCK_DGRAM, 0);
    g_sinkAddress.sin_family = AF_INET;
    g_sinkAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(g_sinkAddress);
    if (g_sink < 0 || bind(g_sink, reinterpret_cast<sockaddr*>(&g_sinkAddress), sizeof(g_sinkAddress)) != 0 ||
        getsockname(g_sink, reinterpret_cast<sockaddr*>(&g_sinkAddress), &length) != 0)
        return;
    std::thread(ServeSink).detach();
}

bool IsDnsDatagram(int fd, const sockaddr* address)
{
    int type = 0;
    socklen_t length = sizeof(type);
    if (!address || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM)
        return false;
    if (address->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port) == DNS_PORT;
    if (address->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port) == DNS_PORT;
    return false;
}
} // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    using Real = int (*)(int, const sockaddr*, socklen_t);
    static const Real real = Next<Real>("connect");
    if (!IsDnsDatagram(fd, address))
        return real(fd, address, length);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ++g_lookups;
    }
    std::call_once(g_sinkOnce, OpenSink);
    if (address->sa_family == AF_INET)
        return real(fd, reinterpret_cast<const sockaddr*>(&g_sinkAddress), sizeof(g_sinkAddress));
    // An IPv6 socket reaches the sink at its IPv4-mapped address.
    sockaddr_in6 mapped = {};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = g_sinkAddress.sin_port;
    mapped.sin6_addr.s6_addr[10] = 0xff;
    mapped.sin6_addr.s6_addr[11] = 0xff;
    std::memcpy(&mapped.sin6_addr.s6_addr[12], &g_sinkAddress.sin_addr, 4);
    return real(fd, reinterpret_cast<const sockaddr*>(&mapped), sizeof(mapped));
}

// A resolver that looked names up on threads would join them when a transfer ends; that is recorded.
extern "C" int pthread_join(pthread_t thread, void** value)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_held.empty())
            g_joinedWhileHeld = true;
    }
    using Real = int (*)(pthread_t, void**);
    static const Real real = Next<Real>("pthread_join");
    return real(thread, value);
}

namespace nettest::heldlookup
{
size_t Waiting()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_held.size();
}

bool JoinedWhileHeld()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_joinedWhileHeld;
}

void ReleaseAll()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held.clear();
}

size_t Lookups()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lookups;
}

void Reset()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held.clear();
    g_joinedWhileHeld = false;
    g_lookups = 0;
}
} // namespace nettest::heldlookup
