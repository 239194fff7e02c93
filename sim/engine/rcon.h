#pragma once
// The server's TCP remote console on the loopback address, polled once per frame: accepts, reads and
// answers without ever blocking the frame. Speaks the Source remote console protocol (little-endian
// size, request id, type, NUL-terminated body, one more NUL), authenticates against "rcon_password",
// runs commands as server console lines and bans source addresses that fail too often, following the
// engine's three failure variables.
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sim
{

class Console;
class SocketPoll;

// Packet types; EXECCOMMAND and AUTH_RESPONSE share a number, the direction tells them apart.
const int SERVERDATA_RESPONSE_VALUE = 0;
const int SERVERDATA_EXECCOMMAND = 2;
const int SERVERDATA_AUTH_RESPONSE = 2;
const int SERVERDATA_AUTH = 3;
// The request id an AUTH_RESPONSE carries when the password was refused.
const int RCON_AUTH_REFUSED_ID = -1;
// Largest size field a client may send (id, type, body and both NULs); anything larger is garbage.
const int RCON_MAX_REQUEST_SIZE = 4096;
// Smallest size field: id, type and the two NULs of an empty body.
const int RCON_MIN_PACKET_SIZE = 10;
// Largest size field of an answer packet; longer console output is split so no packet exceeds it.
const int RCON_MAX_RESPONSE_SIZE = 4096;
// Longest body of one answer packet: the size field less id, type and both NULs.
const int RCON_MAX_RESPONSE_BODY = RCON_MAX_RESPONSE_SIZE - RCON_MIN_PACKET_SIZE;
// The body of the packet the server sends after mirroring an empty RESPONSE_VALUE; clients use the
// pair to find the end of a long answer.
const char RCON_END_MARKER_BODY[] = {'\x00', '\x01', '\x00', '\x00'};
// Seconds a connection may take to log in, and may stay silent once logged in, before it is closed.
const double RCON_LOGIN_TIMEOUT = 10.0;
const double RCON_IDLE_TIMEOUT = 300.0;
// Connections held at once from one address and in all.
const size_t RCON_MAX_CLIENTS_PER_ADDRESS = 8;
const size_t RCON_MAX_CLIENTS = 32;
// Addresses whose failed logins are remembered at once. Past this, the half whose last failure is oldest
// is forgotten: a sweep of wrong logins from fresh addresses cannot grow the table without end, while
// an address that keeps guessing stays among the recent ones and reaches its ban.
const size_t RCON_MAX_FAILURE_RECORDS = 4096;

// One line an authenticated rcon client had executed.
struct RconCommand
{
    std::string address; // "ip:port" of the client
    std::string line;    // the request body as received
};

// One source address banned from rcon.
struct RconBan
{
    std::string ip;
    double time;  // game time of the failure that led to the ban
    int failures; // failures counted for that address so far
};

class RconServer
{
public:
    // The sockets are watched through poll, which is told before one closes.
    RconServer(Console& console, SocketPoll& poll);
    ~RconServer();
    RconServer(const RconServer&) = delete;
    RconServer& operator=(const RconServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port), non-blocking. False with the system's error text.
    bool Open(int port, std::string& error);
    // Closes the listener and every client connection.
    void Close();
    bool IsOpen() const { return m_listener >= 0; }
    int Port() const { return m_port; }

    // Adds the listener and every connection to the frame's poll.
    void AddSockets(SocketPoll& poll);
    // One frame's work: accepts waiting connections, reads what arrived (on the sockets the poll found
    // readable), answers complete requests and sends what is pending. now is the game time that failures
    // are stamped with; hostTime is the engine's own clock (it runs while the game is paused) that the
    // connection time-outs follow.
    void Poll(double now, double hostTime, const SocketPoll& ready);

    // Open client connections.
    int ClientCount() const { return static_cast<int>(m_clients.size()); }
    // The lines run, newest last; trimmed like the engine's other records (record_limits.h).
    const std::vector<RconCommand>& Commands() const { return m_commands; }
    // Lines trimmed from the front of Commands() so far.
    size_t CommandsDropped() const { return m_commandsDropped; }
    // Trims Commands() to its bounds; between frames only.
    void TrimRecord();
    const std::vector<RconBan>& Bans() const { return m_bans; }
    bool IsBanned(const std::string& ip) const;
    // Addresses with failed logins remembered now (at most RCON_MAX_FAILURE_RECORDS).
    size_t FailureRecords() const { return m_failures.size(); }

private:
    struct Client;
    struct Failures
    {
        int total = 0;
        double last = 0.0;          // game time of the latest failure
        std::vector<double> recent; // times of the failures inside the current window, oldest first
    };

    void Accept();
    // Makes room for a new connection from ip: true when it may be kept, after closing the oldest
    // connection that has not logged in if a cap is reached.
    bool MakeRoom(const std::string& ip);
    bool TimedOut(const Client& client) const;
    // False when the client is to be dropped.
    bool Read(Client& client);
    bool HandlePackets(Client& client, double now);
    bool HandlePacket(Client& client, int id, int type, const std::string& body, double now);
    bool Authenticate(Client& client, int id, const std::string& attempt, double now);
    bool CountFailure(const std::string& ip, double now);
    // Forgets the half of the failure records whose last failure is oldest.
    void ForgetOldestFailures();
    void Execute(Client& client, int id, const std::string& body);
    void Queue(Client& client, int id, int type, const std::string& body, bool nextFrame = false);
    bool Flush(Client& client);
    // Sends what is queued, held answers included, as far as the socket takes it, then drops.
    void FlushAndDrop(size_t index);
    void Drop(size_t index);

    Console& m_console;
    SocketPoll& m_poll;
    int m_listener = -1;
    int m_listenerSlot = -1; // in the frame's poll
    int m_port = 0;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::unordered_map<std::string, Failures> m_failures; // by source ip; a banned ip has none
    std::vector<RconCommand> m_commands;
    size_t m_commandBytes = 0; // of the lines in m_commands
    size_t m_commandsDropped = 0;
    std::vector<RconBan> m_bans;
    std::unordered_set<std::string> m_banned; // the ips of m_bans, looked up at every accept
    double m_hostTime = 0.0;                  // of the Poll running: connection times and time-outs follow it
};

} // namespace sim
