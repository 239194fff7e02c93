#pragma once
// What the two reference peers share: loopback-only serving, a request log, a bounded lifetime and a
// clean stop on SIGINT/SIGTERM.
#include <map>
#include <string>

namespace httplib
{
class Server;
struct Request;
} // namespace httplib

namespace peer
{

// "--name value" pairs; a lone "--name" holds "1".
class Options
{
public:
    Options(int argc, char** argv);
    std::string Get(const std::string& name, const std::string& fallback = "") const;
    int GetInt(const std::string& name, int fallback) const;
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }

private:
    std::map<std::string, std::string> m_values;
};

// Appends one line to the log file (when one was given) and to standard error.
void OpenLog(const std::string& path);
void Log(const std::string& line);
// One line describing a request: method, target exactly as sent, User-Agent and body.
std::string Describe(const httplib::Request& request);

// Binds 127.0.0.1 (port 0: any free port), prints "listening on 127.0.0.1:PORT" on standard output and
// serves until SIGINT/SIGTERM or until exitAfterSeconds have passed. Returns the process status.
int Serve(httplib::Server& server, int port, int exitAfterSeconds, const char* name);
// Makes the stop end the process at once, dropping open connections without an answer.
void AbandonConnectionsOnStop();
// True once the peer is stopping; slow handlers give up waiting then.
bool Stopping();
// Sleeps up to the given time, less when the peer stops.
void WaitUnlessStopping(int milliseconds);

// Turns "\xNN" escapes into bytes (for colour codes in roster lines).
std::string Unescape(const std::string& text);
std::string Base64(const std::string& bytes);
std::string ReadFile(const std::string& path, bool* ok);

} // namespace peer
