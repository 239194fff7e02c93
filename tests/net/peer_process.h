#pragma once
// A reference peer from tools/ run as a child process for one test: it listens on loopback, logs every
// request to a file the test reads, dies with the test process, and is always stopped by the destructor.
#include <string>
#include <vector>

namespace nettest
{

class PeerProcess
{
public:
    // Starts the program with the arguments plus "--log <file> --exit-after 120" and waits (at most five
    // seconds) for its "listening on 127.0.0.1:PORT" line.
    PeerProcess(const std::string& program, std::vector<std::string> args, const std::string& logFile);
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool Started() const { return m_port > 0; }
    int Port() const { return m_port; }
    std::string Url(const std::string& path) const;
    // The request lines the peer logged so far ("POST /path ua=... body=...", "GET /target ua=... body=").
    std::vector<std::string> Requests() const;
    // How many answers the peer has sent (its "answer ..." lines).
    size_t Answers() const;
    // Everything the peer logged.
    std::string Log() const;
    // SIGTERM and wait; SIGKILL when it has not gone within five seconds.
    void Stop();

private:
    int m_pid = -1;
    int m_port = 0;
    std::string m_logFile;
};

} // namespace nettest
