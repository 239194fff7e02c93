/*
 * Runs the engine's log. It opens a numbered per-day file under the game directory's logs folder
 * and stamps each line with the local wall-clock time. Each line then goes to the file, to every
 * registered loopback address as a connectionless datagram, and to the console while sv_logecho is
 * nonzero. Start must come first, because Print drops lines while logging is off. Stop writes a
 * closing line before turning logging off, so a file closed through Stop or the destructor ends
 * with that line. Addresses are stored parsed and compared by their canonical "ip:port" text.
 */
#include "engine_log.h"

#include "clients.h"
#include "console.h"
#include "net.h"

#include "tier1/convar.h"

#include "tier0/platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace sim
{

namespace
{
// The connectionless header of a log datagram, then the line and its NUL: "\xFF\xFF\xFF\xFFRL ...".
const char LOG_PACKET_TYPE = 'R';
// Files of one day: L<MMDD>000.log to L<MMDD>999.log.
const int MAX_FILES_PER_DAY = 1000;

// Maps team numbers 1 to 3 to their log names; any other number gives an empty name, so the
// player's last field reads "<>".
const char* TeamName(int team)
{
    switch (team)
    {
    case 1:
        return "Spectator";
    case 2:
        return "TERRORIST";
    case 3:
        return "CT";
    default:
        return "";
    }
}

// "ip:port" of a loopback address (127.0.0.0/8) with a port; false for anything else.
bool ParseLoopback(const std::string& text, sockaddr_in& out)
{
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    std::string ip = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
        return false;
    long number = std::strtol(port.c_str(), nullptr, 10);
    std::memset(&out, 0, sizeof(out));
    out.sin_family = AF_INET;
    if (number < 1 || number > 65535 || inet_pton(AF_INET, ip.c_str(), &out.sin_addr) != 1)
        return false;
    out.sin_port = htons(static_cast<uint16_t>(number));
    // s_addr is in network order, so converting it to host order puts the first octet in the top
    // byte: 127.x.y.z shifted right by 24 gives 127.
    return (ntohl(out.sin_addr.s_addr) >> 24) == 127;
}

std::string AddressText(const sockaddr_in& address)
{
    // Produces canonical text: a port written "07500" comes back as "7500", so the same address
    // added in two spellings is caught as a duplicate.
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, ip, sizeof(ip));
    return std::string(ip) + ":" + std::to_string(ntohs(address.sin_port));
}
} // namespace

std::string LogStamp(time_t when)
{
    struct tm local;
    // If the local time cannot be read, the fields are zeroed and the stamp reads "L 01/00/1900 -
    // 00:00:00: ", because month and year are stored offset by one and by 1900.
    if (!Plat_LocalTime(when, &local))
        std::memset(&local, 0, sizeof(local));
    char text[64];
    std::snprintf(text, sizeof(text), "L %02d/%02d/%04d - %02d:%02d:%02d: ", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string NotifiedValue(const ConVar& var)
{
    return var.IsFlagSet(FCVAR_PROTECTED) ? "***PROTECTED***" : var.GetString();
}

// For example, name "P", user id 7, network id "X" and team 3 give "P<7><X><CT>".
std::string LogPlayer(const ClientRecord& client)
{
    return client.name + "<" + std::to_string(client.userId) + "><" + client.networkId + "><" +
           TeamName(client.team) + ">";
}

EngineLog::EngineLog(const std::string& gameDir, Console& console, NetChannel& net)
    : m_gameDir(gameDir), m_console(console), m_net(net)
{
}

EngineLog::~EngineLog()
{
    Stop();
}

bool EngineLog::Start()
{
    // A second "log on" keeps the open file instead of starting another.
    if (m_on)
        return true;
    std::string dir = m_gameDir + "/logs";
    // An existing logs directory is fine; any other failure returns before any file is tried.
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    {
        m_console.Print("Unable to create " + dir + ": " + std::strerror(errno) + "\n");
        return false;
    }
    struct tm local;
    if (!Plat_LocalTime(Plat_WallTime(), &local))
        std::memset(&local, 0, sizeof(local));
    // Tries numbers 000 to 999 for today's month and day and skips each existing name, so the
    // first free one is opened: with L0312000.log and L0312001.log present, the log goes to
    // L0312002.log. If a free name fails to open, the attempt ends rather than moving to the next
    // number.
    for (int n = 0; n < MAX_FILES_PER_DAY && !m_file; ++n)
    {
        char name[64];
        std::snprintf(name, sizeof(name), "logs/L%02d%02d%03d.log", local.tm_mon + 1, local.tm_mday, n);
        std::string path = m_gameDir + "/" + name;
        if (access(path.c_str(), F_OK) == 0)
            continue;
        m_file = std::fopen(path.c_str(), "a");
        if (!m_file)
        {
            m_console.Print("Unable to open " + path + " for logging: " + std::strerror(errno) + "\n");
            return false;
        }
        m_fileName = name;
    }
    if (!m_file)
    {
        m_console.Print("Unable to open a log file: every name of today is taken\n");
        return false;
    }
    // Set before the first Print, because Print drops lines while logging is off.
    m_on = true;
    m_console.Print("Server logging data to file " + m_fileName + "\n");
    Print("Log file started (file \"" + m_fileName + "\") (game \"" + m_gameDir + "\") (version \"3224\")");
    return true;
}

void EngineLog::Stop()
{
    if (!m_on)
        return;
    // Written while m_on is still true, because Print discards lines once it is false.
    Print("Log file closed");
    m_on = false;
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_fileName.clear();
}

void EngineLog::Print(const std::string& text)
{
    if (!m_on)
        return;
    std::string line = LogStamp(Plat_WallTime()) + text;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    Write(line);
}

void EngineLog::Write(const std::string& line)
{
    if (m_file)
    {
        // Flushed line by line: a tool tailing the file sees each line as it happens.
        std::fputs(line.c_str(), m_file);
        std::fflush(m_file);
    }
    if (!m_addresses.empty())
    {
        // The datagram is four 0xFF bytes, the 'R' type, the stamped line and a trailing NUL that
        // the size counts, so a 30-character line makes a 36-byte datagram.
        std::string packet = std::string(4, '\xFF') + LOG_PACKET_TYPE + line;
        packet += '\0';
        for (const sockaddr_in& to : m_addresses)
            m_net.SendTo(packet.data(), static_cast<int>(packet.size()), to);
    }
    // The variable is read for each line, so a change to sv_logecho takes effect on the next line
    // written.
    if (m_console.VarInt("sv_logecho", 0) != 0)
        m_console.Print(line);
}

bool EngineLog::AddAddress(const std::string& address)
{
    sockaddr_in to;
    if (!ParseLoopback(address, to))
    {
        m_console.Print("logaddress_add:  unable to add \"" + address +
                        "\": only a loopback address with a port (127.0.0.1:27500) is accepted\n");
        return false;
    }
    // Duplicates are found by canonical text, not by comparing the raw structures.
    const std::string text = AddressText(to);
    for (const sockaddr_in& known : m_addresses)
    {
        if (AddressText(known) == text)
        {
            m_console.Print("logaddress_add:  address already in list\n");
            return false;
        }
    }
    m_addresses.push_back(to);
    m_console.Print("logaddress_add:  " + text + "\n");
    return true;
}

bool EngineLog::RemoveAddress(const std::string& address)
{
    sockaddr_in to;
    // Text that does not parse is compared as written. Every stored address prints as a parsable
    // loopback "ip:port", so such text never matches and the call reports that the address was not
    // found.
    std::string text = ParseLoopback(address, to) ? AddressText(to) : address;
    for (size_t i = 0; i < m_addresses.size(); ++i)
    {
        if (AddressText(m_addresses[i]) != text)
            continue;
        // Only the first match is removed; AddAddress refuses duplicates, so there is at most one.
        m_addresses.erase(m_addresses.begin() + static_cast<long>(i));
        m_console.Print("logaddress_del:  " + text + "\n");
        return true;
    }
    m_console.Print("logaddress_del:  address not found in the list\n");
    return false;
}

void EngineLog::RemoveAllAddresses()
{
    m_addresses.clear();
    m_console.Print("logaddress_delall:  all addresses cleared\n");
}

std::vector<std::string> EngineLog::Addresses() const
{
    std::vector<std::string> texts;
    for (const sockaddr_in& address : m_addresses)
        texts.push_back(AddressText(address));
    return texts;
}

void EngineLog::ListAddresses()
{
    if (m_addresses.empty())
    {
        m_console.Print("logaddress_list:  no addresses in the list\n");
        return;
    }
    // The count picks its noun: one address prints "1 entry", two print "2 entries".
    std::string out = "logaddress_list:  " + std::to_string(m_addresses.size()) +
                      (m_addresses.size() == 1 ? " entry\n" : " entries\n");
    for (const std::string& text : Addresses())
        out += text + "\n";
    m_console.Print(out);
}

} // namespace sim
