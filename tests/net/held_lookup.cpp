#include "held_lookup.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <pthread.h>
#include <vector>

namespace
{
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<pthread_t> g_waiting; // threads inside a held lookup
bool g_released = false;
bool g_joinedWhileHeld = false;

bool IsHeld(const char* node)
{
    if (!node)
        return false;
    const size_t length = std::strlen(node);
    const size_t suffix = std::strlen(nettest::heldlookup::HELD_DOMAIN);
    return length > suffix && std::strcmp(node + length - suffix, nettest::heldlookup::HELD_DOMAIN) == 0;
}

template <typename Function> Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (!IsHeld(node))
    {
        using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
        static const Real real = Next<Real>("getaddrinfo");
        return real(node, service, hints, result);
    }
    std::unique_lock<std::mutex> lock(g_mutex);
    g_waiting.push_back(pthread_self());
    g_changed.notify_all();
    g_changed.wait(lock, [] { return g_released; });
    g_waiting.erase(std::find(g_waiting.begin(), g_waiting.end(), pthread_self()));
    g_changed.notify_all();
    *result = nullptr;
    return EAI_NONAME;
}

extern "C" int pthread_join(pthread_t thread, void** value)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (std::find(g_waiting.begin(), g_waiting.end(), thread) != g_waiting.end())
        {
            g_joinedWhileHeld = true;
            g_released = true;
            g_changed.notify_all();
        }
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
    return g_waiting.size();
}

bool JoinedWhileHeld()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_joinedWhileHeld;
}

void ReleaseAll()
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_released = true;
    g_changed.notify_all();
    g_changed.wait(lock, [] { return g_waiting.empty(); });
}

void Reset()
{
    ReleaseAll();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_released = false;
    g_joinedWhileHeld = false;
}
} // namespace nettest::heldlookup
