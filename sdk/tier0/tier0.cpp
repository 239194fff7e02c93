/*
 * Implements the tier0 services every module shares: console output through a replaceable sink, a
 * wall clock shifted by a host-set offset, a parsed command line, and the default receive hook
 * behind g_pVCR. All state sits in file-scope singletons, so a sink or clock offset the host sets
 * is seen by every later Msg or Plat_WallTime call.
 */
#include "tier0/icommandline.h"
#include "tier0/platform.h"
#include "tier0/vcr.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace
{
MsgOutputFn g_msgOutput = nullptr;
long long g_wallClockOffset = 0;

int DefaultRecvFrom(int socket, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength)
{
    // A negative size would reach the kernel as a huge unsigned one and let it write past the buffer.
    if (length < 0 || (fromLength && *fromLength < 0))
    {
        errno = EINVAL;
        return -1;
    }
    // len carries the caller's address size in and the sender address size back out; with no
    // fromLength no length pointer is passed.
    socklen_t len = fromLength ? static_cast<socklen_t>(*fromLength) : 0;
    ssize_t n =
        ::recvfrom(socket, buffer, static_cast<size_t>(length), flags, from, fromLength ? &len : nullptr);
    if (fromLength)
        *fromLength = static_cast<int>(len);
    return static_cast<int>(n);
}

VCR_t g_vcr = {&DefaultRecvFrom};

class CCommandLine final : public ICommandLine
{
public:
    void CreateCmdLine(const char* commandLine) override
    {
        m_line = commandLine ? commandLine : "";
        m_parms.clear();
        // Split on blanks; a double-quoted argument keeps its blanks.
        const char* p = m_line.c_str();
        // Example: `-game "my mod" +map x` yields four arguments, "-game", "my mod", "+map", "x";
        // an unclosed quote runs to the end of the line.
        while (*p)
        {
            while (*p == ' ' || *p == '\t')
                ++p;
            if (!*p)
                break;
            std::string arg;
            if (*p == '"')
            {
                ++p;
                while (*p && *p != '"')
                    arg += *p++;
                if (*p == '"')
                    ++p;
            }
            else
            {
                while (*p && *p != ' ' && *p != '\t')
                    arg += *p++;
            }
            m_parms.push_back(arg);
        }
    }
    const char* GetCmdLine() const override { return m_line.c_str(); }
    int FindParm(const char* psz) const override
    {
        if (!psz)
            return 0;
        // Index 0 is skipped because 0 is also the not-found answer.
        for (size_t i = 1; i < m_parms.size(); ++i)
        {
            if (strcasecmp(m_parms[i].c_str(), psz) == 0)
                return static_cast<int>(i);
        }
        return 0;
    }
    int ParmCount() const override { return static_cast<int>(m_parms.size()); }
    const char* GetParm(int index) const override
    {
        // An out-of-range index yields an empty string, never null.
        if (index < 0 || static_cast<size_t>(index) >= m_parms.size())
            return "";
        return m_parms[static_cast<size_t>(index)].c_str();
    }

private:
    std::string m_line;
    std::vector<std::string> m_parms;
};

CCommandLine g_commandLine;
} // namespace

VCR_t* g_pVCR = &g_vcr;

void Msg(const char* format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    // Output longer than 4095 bytes is cut off; the buffer stays NUL-terminated.
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (g_msgOutput)
        g_msgOutput(buffer);
    else
        fputs(buffer, stdout);
}

void Tier0_SetMsgOutput(MsgOutputFn fn)
{
    g_msgOutput = fn;
}

time_t Plat_WallTime()
{
    // Two Plat_AdvanceWallClock(3600) calls put this two hours ahead until Plat_ResetWallClock.
    return time(nullptr) + static_cast<time_t>(g_wallClockOffset);
}

bool Plat_LocalTime(time_t when, struct tm* out)
{
    // A null out gives false.
    return out && localtime_r(&when, out) != nullptr;
}

void Plat_AdvanceWallClock(long long seconds)
{
    g_wallClockOffset += seconds;
}

void Plat_ResetWallClock()
{
    g_wallClockOffset = 0;
}

ICommandLine* CommandLine()
{
    return &g_commandLine;
}
