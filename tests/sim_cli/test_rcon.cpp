// tesmar-sim's remote console from outside: the binary started with --port 0 and a password on its
// command line, driven over TCP by an independent client until "quit" ends it.
#include "../sim/rcon_client.h"
#include "run_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// tesmar-sim as a child process whose standard output and error this test reads.
class SimProcess
{
public:
    explicit SimProcess(const std::vector<std::string>& testArgs)
    {
        const std::vector<std::string> args = clitest::SimArguments(testArgs);
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(TESMAR_SIM_EXE));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(TESMAR_SIM_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
    }
    ~SimProcess()
    {
        if (m_pid > 0 && !m_exited)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }

    // Reads output until it holds text or the process's output ends; false after the deadline.
    bool WaitForOutput(const std::string& text, std::chrono::seconds limit)
    {
        auto deadline = Clock::now() + limit;
        while (m_output.find(text) == std::string::npos)
            if (!ReadSome(deadline))
                return false;
        return true;
    }

    // Reads the rest of the output and reaps the process; its exit status, or -1.
    int WaitForExit(std::chrono::seconds limit)
    {
        auto deadline = Clock::now() + limit;
        while (ReadSome(deadline))
        {
        }
        int status = 0;
        if (Clock::now() >= deadline || waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Output() const { return m_output; }
    void Signal(int signal) { kill(m_pid, signal); }

private:
    bool ReadSome(Clock::time_point deadline)
    {
        if (m_out < 0 || Clock::now() >= deadline)
            return false;
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            return true;
        char buffer[4096];
        ssize_t got = read(m_out, buffer, sizeof(buffer));
        if (got <= 0)
            return false;
        m_output.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_exited = false;
    std::string m_output;
};

// Reads until the client holds count packets; the process keeps running frames by itself.
bool Await(rcontest::RconClient& c, size_t count)
{
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (c.Packets().size() < count && !c.Closed() && Clock::now() < deadline)
        c.Receive(100);
    return c.Packets().size() >= count;
}

// The whole session: the TCP port read from the output, login, two commands, then "quit" over rcon.
void RunSession(const std::vector<std::string>& args, const std::string& password)
{
    SimProcess sim(args);
    const std::string prefix = "[tesmar-sim] TCP 127.0.0.1:";
    ASSERT_TRUE(sim.WaitForOutput(prefix, std::chrono::seconds(60))) << sim.Output();
    ASSERT_TRUE(sim.WaitForOutput("[Tesmar] Plugin Successfully Loaded!", std::chrono::seconds(60)))
        << sim.Output();
    int port = std::atoi(sim.Output().c_str() + sim.Output().find(prefix) + prefix.size());
    ASSERT_GT(port, 0) << sim.Output();

    rcontest::RconClient c;
    ASSERT_TRUE(c.Connect(port));
    c.Send(1, rcontest::AUTH, password);
    ASSERT_TRUE(Await(c, 2));
    EXPECT_EQ(c.Packets()[1].type, rcontest::AUTH_RESPONSE);
    ASSERT_EQ(c.Packets()[1].id, 1) << "login refused";

    c.Send(2, rcontest::EXECCOMMAND, "echo hi");
    ASSERT_TRUE(Await(c, 3));
    EXPECT_EQ(c.Packets()[2].id, 2);
    EXPECT_EQ(c.Packets()[2].body, "hi\n");
    c.Send(3, rcontest::EXECCOMMAND, "status");
    ASSERT_TRUE(Await(c, 4));
    EXPECT_NE(c.Packets()[3].body.find("map     :  de_dust2\n"), std::string::npos) << c.Packets()[3].body;

    c.Send(4, rcontest::EXECCOMMAND, "quit");
    EXPECT_EQ(sim.WaitForExit(std::chrono::seconds(60)), 0) << sim.Output();
    EXPECT_NE(sim.Output().find("Tesmar: Plugin UNLOADED!"), std::string::npos) << sim.Output();
    EXPECT_EQ(sim.Output().find(password), std::string::npos) << "the password must not be printed";
}

TEST(TesmarSimRcon, PrintsItsTcpPortAndAnswersCommandsUntilQuit)
{
    const std::string password = "Pw with blanks";
    {
        SCOPED_TRACE("+rcon_password");
        RunSession({"--port", "0", "+rcon_password", password}, password);
    }
    {
        SCOPED_TRACE("--rcon-password");
        RunSession({"--port", "0", "--rcon-password", password}, password);
    }
}

// SIGTERM stops the server between two commands: start commands that would run for a minute (a thousand
// execs of a config at the bound of one line's commands) end within seconds of the signal.
TEST(TesmarSimSignal, SigtermStopsALongRunOfCommands)
{
    char pattern[] = "/tmp/tesmar-sigterm-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string gameDir = pattern;
    ASSERT_EQ(mkdir((gameDir + "/cfg").c_str(), 0755), 0);
    {
        std::ofstream big(gameDir + "/cfg/big.cfg");
        for (int i = 0; i < 16000; ++i)
            big << "sv_gravity " << (i % 800) << "\n";
    }
    std::vector<std::string> words = {"--port", "0", "--game-dir", gameDir};
    for (int i = 0; i < 1000; ++i)
    {
        words.push_back("+exec");
        words.push_back("big.cfg");
    }
    SimProcess sim(words);
    ASSERT_TRUE(sim.WaitForOutput("Plugin Successfully Loaded!", std::chrono::seconds(60))) << sim.Output();
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.WaitForExit(std::chrono::seconds(15)), 0) << sim.Output().substr(0, 2000);
    std::filesystem::remove_all(gameDir);
}

} // namespace
