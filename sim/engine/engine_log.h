#pragma once
// The engine's log: with "log on" every line goes to a file under logs/ of the game directory and, as a
// datagram, to each address of "logaddress_add" (loopback only), each prefixed with the engine's
// "L MM/DD/YYYY - HH:MM:SS: " stamp from the wall clock plugins read. Plugins log through
// IVEngineServer::LogPrint; the engine writes its own lines for connects, disconnects, kicks and map
// starts. With "sv_logecho 1" (the default) each line is also printed on the server console.
#include <netinet/in.h>

#include <cstdio>
#include <string>
#include <vector>

class ConVar;

namespace sim
{

class Console;
class NetChannel;
struct ClientRecord;

// The prefix every log line starts with, for a wall-clock time.
std::string LogStamp(time_t when);
// A notify variable's value as players and the log are told it: a protected one's is hidden.
std::string NotifiedValue(const ConVar& var);
// How a player appears in a log line: "name<userid><steamid><team>".
std::string LogPlayer(const ClientRecord& client);

class EngineLog
{
public:
    // gameDir is the server's game directory (read when logging starts).
    EngineLog(const std::string& gameDir, Console& console, NetChannel& net);
    ~EngineLog();
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    // "log on": a new file logs/L<MMDD><NNN>.log (the first free number) and the lines from now on.
    // False with the reason on the console when the file cannot be made.
    bool Start();
    // "log off": the file is closed; nothing is logged until the next Start.
    void Stop();
    bool IsOn() const { return m_on; }

    // One line (a final line end is added when missing); nothing while logging is off.
    void Print(const std::string& text);

    // The addresses lines are streamed to. Add refuses all but loopback addresses and duplicates; each
    // operation prints what it did on the console, as the engine's commands do.
    bool AddAddress(const std::string& address);
    bool RemoveAddress(const std::string& address);
    void RemoveAllAddresses();
    void ListAddresses();
    // The addresses as "ip:port", in the order added.
    std::vector<std::string> Addresses() const;

private:
    void Write(const std::string& line);

    const std::string& m_gameDir; // the server's, set once its directory exists
    Console& m_console;
    NetChannel& m_net;
    bool m_on = false;
    std::FILE* m_file = nullptr;
    std::string m_fileName;
    std::vector<sockaddr_in> m_addresses; // in the order added
};

} // namespace sim
