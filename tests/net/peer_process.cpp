#include "peer_process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace nettest
{

namespace
{
const int START_TIMEOUT_MS = 5000;
const int STOP_TIMEOUT_MS = 5000;
// A peer outlives no test: it stops by itself after this long whatever happens to the test.
const char* const PEER_LIFETIME_SECONDS = "120";

// Reads the first line the child prints, waiting at most the start time-out.
std::string ReadFirstLine(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (line.find('\n') == std::string::npos)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buffer[128];
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        line.append(buffer, static_cast<size_t>(got));
    }
    return line;
}
} // namespace

PeerProcess::PeerProcess(const std::string& program, std::vector<std::string> args,
                         const std::string& logFile)
    : m_logFile(logFile)
{
    args.insert(args.end(), {"--log", logFile, "--exit-after", PEER_LIFETIME_SECONDS});
    // The log holds this peer's requests only.
    std::ofstream(logFile, std::ios::trunc).flush();
    int out[2];
    if (pipe(out) != 0)
        return;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0)
    {
        // The peer goes when the test process goes, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    const std::string line = m_pid > 0 ? ReadFirstLine(out[0]) : std::string();
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.rfind("listening on 127.0.0.1:", 0) == 0 && colon != std::string::npos)
        m_port = std::atoi(line.c_str() + colon + 1);
}

std::string PeerProcess::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string PeerProcess::Log() const
{
    std::ifstream in(m_logFile);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> PeerProcess::Requests() const
{
    std::vector<std::string> requests;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("POST ", 0) == 0 || line.rfind("GET ", 0) == 0)
            requests.push_back(line);
    return requests;
}

size_t PeerProcess::Answers() const
{
    size_t answers = 0;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);)
        answers += line.rfind("answer", 0) == 0 ? 1 : 0;
    return answers;
}

void PeerProcess::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOP_TIMEOUT_MS);
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    m_port = 0;
}

} // namespace nettest
