#include "peer_common.h"

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <thread>

namespace peer
{

namespace
{
// Serialises log writes from the server's handler threads so lines do not interleave.
std::mutex g_logMutex;
std::ofstream g_logFile;
std::mutex g_stopMutex;
std::condition_variable g_stopSignal;
// Read and written only under g_stopMutex; g_stopSignal wakes waiters when it turns true.
bool g_stopping = false;
bool g_abandonOnStop = false;

// Notifies under the lock, so a waiter cannot miss the change between checking its predicate and
// starting to wait.
void RequestStop()
{
    std::lock_guard<std::mutex> lock(g_stopMutex);
    g_stopping = true;
    g_stopSignal.notify_all();
}
} // namespace

// An argument starting with -- takes the next argument as its value, unless that one also starts
// with --; otherwise its value is "1". For example, --mode html --verbose gives mode=html and
// verbose=1. Other arguments are skipped, and a repeated name keeps its last value.
Options::Options(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string name = argv[i];
        if (name.rfind("--", 0) != 0)
            continue;
        name.erase(0, 2);
        if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
            m_values[name] = argv[++i];
        else
            m_values[name] = "1";
    }
}

std::string Options::Get(const std::string& name, const std::string& fallback) const
{
    auto it = m_values.find(name);
    return it == m_values.end() ? fallback : it->second;
}

int Options::GetInt(const std::string& name, int fallback) const
{
    auto it = m_values.find(name);
    // atoi yields 0 for a non-numeric value, so --port x means port 0.
    return it == m_values.end() ? fallback : std::atoi(it->second.c_str());
}

void OpenLog(const std::string& path)
{
    // Appends, so runs share one log file; an empty path leaves logging to stderr only.
    if (!path.empty())
        g_logFile.open(path, std::ios::app);
}

void Log(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logFile.is_open())
        g_logFile << line << '\n' << std::flush;
    std::cerr << line << std::endl;
}

std::string Describe(const httplib::Request& request)
{
    return request.method + " " + request.target + " ua=" + request.get_header_value("User-Agent") +
           " body=" + request.body;
}

bool Stopping()
{
    std::lock_guard<std::mutex> lock(g_stopMutex);
    return g_stopping;
}

// Returns when the time is up or as soon as the stop flag is set, whichever comes first, and at
// once if it is already set.
void WaitUnlessStopping(int milliseconds)
{
    std::unique_lock<std::mutex> lock(g_stopMutex);
    g_stopSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), [] { return g_stopping; });
}

int Serve(httplib::Server& server, int port, int exitAfterSeconds, const char* name)
{
    // Only this thread takes the stop signals; the server's threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask has to be in place before the serving thread is created, because new threads
    // inherit it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const char* const host = "127.0.0.1";
    // Port 0 takes any free port, and the one chosen is printed; a named port that fails to bind
    // gives -1.
    const int bound =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
    {
        std::fprintf(stderr, "%s: cannot listen on %s:%d\n", name, host, port);
        return 1;
    }
    std::printf("listening on %s:%d\n", host, bound);
    std::fflush(stdout);
    Log(std::string(name) + " listening on " + host + ":" + std::to_string(bound));
    std::thread serving([&server] { server.listen_after_bind(); });

    // Without --exit-after the wait is capped at one day. sigtimedwait returns the signal number
    // on a signal and -1 when time runs out.
    timespec limit = {exitAfterSeconds > 0 ? exitAfterSeconds : 24 * 3600, 0};
    const int got = sigtimedwait(&signals, nullptr, &limit);
    Log(std::string(name) + (got > 0 ? " stopping on a signal" : " stopping: its time is up"));
    if (g_abandonOnStop)
    {
        // Connections still open are dropped unanswered, as when a host dies.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    // Setting the flag first releases handlers waiting in WaitUnlessStopping, such as a silent
    // host's, so stop and join can finish.
    RequestStop();
    server.stop();
    serving.join();
    return 0;
}

void AbandonConnectionsOnStop()
{
    g_abandonOnStop = true;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // A backslash, x and two hex digits become one byte: \x41 gives A. Any other backslash is
        // copied as it is, and i + 3 < size keeps the reads inside the string.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3])))
        {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

std::string Base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each full group of three bytes gives four characters: Man is 0x4D616E, split into 19, 22, 5
    // and 46, which gives TWFu.
    for (; i + 2 < bytes.size(); i += 3)
    {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (i < bytes.size())
    {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string ReadFile(const std::string& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // ok tells whether the file opened; a missing file yields an empty string.
    if (ok)
        *ok = in.is_open();
    return in.is_open() ? content.str() : std::string();
}

} // namespace peer
