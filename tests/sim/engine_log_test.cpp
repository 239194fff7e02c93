// The engine's log (log on|off, logaddress_*, the engine's own lines and LogPrint), the announcements of
// notify variables, and plugins found through addons/*.vdf.
#include "sim_test_util.h"

#include "engine/addon_files.h"

#include "eiface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace sim;

namespace
{
// Looks up the engine's server interface through the same factory a plugin uses, passing no
// return-code pointer, so LogPrint calls below go in the way a plugin's would.
IVEngineServer* Engine()
{
    return static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
}

// The lines of the one log file under logs/.
std::vector<std::string> LogFileLines(TestServer& s)
{
    // Exactly one file is expected, because each "log on" starts a new one; with more than one,
    // files[0] is whichever the directory listing gives first, and that order is unspecified.
    std::vector<std::string> lines;
    std::vector<std::string> files;
    // directory_iterator throws filesystem_error if logs/ does not exist, so a caller must have
    // run "log on" at least once.
    for (const auto& entry : std::filesystem::directory_iterator(s.GameDir() + "/logs"))
        files.push_back(entry.path().string());
    EXPECT_EQ(files.size(), 1u);
    if (files.empty())
        return lines;
    std::ifstream in(files[0]);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A suffix test, so the "L <date> - <time>: " stamp in front of each line does not have to be
// matched; an empty tail matches any line.
bool HasLineEndingWith(const std::vector<std::string>& lines, const std::string& tail)
{
    for (const std::string& line : lines)
        if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

// A UDP socket on loopback that a test reads log datagrams from.
class UdpListener
{
public:
    UdpListener()
    {
        // Binding with port 0 lets the kernel pick a free loopback port, and getsockname then
        // reads which one it picked, so parallel tests do not collide.
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t length = sizeof(addr);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
    }
    ~UdpListener() { close(m_fd); }
    int Port() const { return m_port; }
    // Every datagram waiting now (the server sent them before the call returned).
    std::vector<std::string> Drain()
    {
        std::vector<std::string> out;
        char buffer[2048];
        for (;;)
        {
            // MSG_DONTWAIT makes recv return -1 at once when nothing is queued, which ends the
            // loop instead of blocking; a datagram longer than 2048 bytes comes back cut to the
            // buffer's size.
            ssize_t got = recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got < 0)
                return out;
            out.emplace_back(buffer, static_cast<size_t>(got));
        }
    }

private:
    int m_fd;
    int m_port = 0;
};

// Every file line must begin with "L", a two-digit/two-digit/four-digit date, " - ", a
// two-digit:two-digit:two-digit time and ": ", before any text.
const std::regex STAMP("^L \\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d: .*");
} // namespace

TEST(EngineLog, LogOnWritesTheEnginesLinesAndPluginLinesStampedToAFileUnderLogs)
{
    TestServer s;
    // One frame is run first, so the log is opened on a server whose level has already started.
    s.AdvanceTicks(1);
    // Written while logging is off, so the check near the end expects it absent from the file.
    Engine()->LogPrint("before logging\n");
    // With no argument the command only reports the current state.
    s.Command("log");
    EXPECT_NE(s.ConsoleOutput().find("not currently logging"), std::string::npos);
    s.Command("log on");
    EXPECT_NE(s.ConsoleOutput().find("Server logging data to file logs/L"), std::string::npos);
    // Joins alice on team 2, which the expected lines below show as TERRORIST once her ID is
    // validated.
    int alice = s.Connect("alice", "STEAM_0:1:1234", 2);
    s.AdvanceSeconds(1.0);
    Engine()->LogPrint("a plugin's line\n");
    // A line without its own newline still becomes a separate stamped line in the file.
    Engine()->LogPrint("no line end");
    s.Engine().Clients().Kick(alice, "Too fast");
    // The level change logs the map load and a dump of the server cvars, in which sv_password's
    // value is hidden.
    s.Command("changelevel de_nuke");
    s.AdvanceTicks(1);
    // Closing writes a last "Log file closed" line, so every line checked here, the start and
    // close lines included, must carry the stamp.
    s.Command("log off");
    Engine()->LogPrint("after logging\n");

    const std::vector<std::string> lines = LogFileLines(s);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, STAMP)) << line;
    const std::vector<std::string> expected = {
        "\"alice<2><STEAM_ID_PENDING><>\" connected, address \"127.0.0.1:27005\"",
        "\"alice<2><STEAM_ID_PENDING><>\" entered the game",
        "\"alice<2><STEAM_0:1:1234><TERRORIST>\" STEAM USERID validated",
        ": a plugin's line",
        ": no line end",
        "Kick: \"alice<2><STEAM_0:1:1234><TERRORIST>\" was kicked by \"Console\" (message \"Too fast\")",
        "\"alice<2><STEAM_0:1:1234><TERRORIST>\" disconnected (reason \"Too fast\")",
        "Loading map \"de_nuke\"",
        "server cvars start",
        "\"mp_friendlyfire\" = \"0\"",
        "\"sv_password\" = \"***PROTECTED***\"",
        "server cvars end",
        "Started map \"de_nuke\" (CRC \"0\")",
        "Log file closed",
    };
    for (const std::string& tail : expected)
        EXPECT_TRUE(HasLineEndingWith(lines, tail)) << tail;
    EXPECT_FALSE(HasLineEndingWith(lines, "before logging"));
    EXPECT_FALSE(HasLineEndingWith(lines, "after logging"));
    // The file's first line names the file it is written to.
    EXPECT_NE(lines[0].find("Log file started (file \"logs/L"), std::string::npos) << lines[0];
    // sv_logecho 1: the lines show on the console too.
    EXPECT_NE(s.ConsoleOutput().find(": a plugin's line\n"), std::string::npos);
}

TEST(EngineLog, EachLogOnStartsANewFile)
{
    TestServer s;
    s.Command("log on");
    s.Command("log off");
    s.Command("log on");
    s.Command("log off");
    int files = 0;
    // Only names that fit the pattern are counted: "L", four digits, then "000" or "001", and
    // ".log". The two sessions differ only in that last digit, so any other file under logs/ is
    // ignored.
    for (const auto& entry : std::filesystem::directory_iterator(s.GameDir() + "/logs"))
        files +=
            std::regex_match(entry.path().filename().string(), std::regex("L\\d{4}00[01]\\.log")) ? 1 : 0;
    EXPECT_EQ(files, 2);
}

TEST(EngineLog, LinesStreamToLoopbackLogAddressesOnly)
{
    TestServer s;
    UdpListener listener;
    const std::string address = "127.0.0.1:" + std::to_string(listener.Port());
    s.Command("logaddress_list");
    EXPECT_NE(s.ConsoleOutput().find("logaddress_list:  no addresses in the list"), std::string::npos);
    // Refused in turn: a non-loopback address, a host name, no port, port 0 and a port that is not
    // a number.
    for (const char* refused :
         {"10.0.0.1:27500", "localhost:27500", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:x"})
    {
        // The mark limits the search to this one command's output, so one refusal's message cannot
        // satisfy the check for the next address.
        size_t mark = s.ConsoleOutput().size();
        s.Command(std::string("logaddress_add ") + refused);
        EXPECT_NE(s.ConsoleSince(mark).find("only a loopback address"), std::string::npos) << refused;
    }
    s.Command("logaddress_add " + address);
    // Adding the same address a second time does not create a second entry; the list below still
    // holds one.
    s.Command("logaddress_add " + address);
    EXPECT_NE(s.ConsoleOutput().find("logaddress_add:  address already in list"), std::string::npos);
    size_t mark = s.ConsoleOutput().size();
    s.Command("logaddress_list");
    EXPECT_EQ(s.ConsoleSince(mark), "logaddress_list:  1 entry\n" + address + "\n");
    EXPECT_EQ(s.Engine().Log().Addresses(), std::vector<std::string>{address});

    // Addresses only receive lines while logging is on; an entry in the list alone sends nothing.
    Engine()->LogPrint("while off\n");
    EXPECT_TRUE(listener.Drain().empty());
    s.Command("log on");
    // Discards the lines written by "log on" itself, so the next drain holds only the plugin's
    // line.
    listener.Drain();
    Engine()->LogPrint("streamed line\n");
    std::vector<std::string> got = listener.Drain();
    ASSERT_EQ(got.size(), 1u);
    const std::string& packet = got[0];
    ASSERT_GT(packet.size(), 6u);
    // Each datagram is four 0xFF bytes, an 'R', the stamped line and a closing NUL byte.
    EXPECT_EQ(packet.substr(0, 5), std::string(4, '\xFF') + "R");
    EXPECT_EQ(packet.back(), '\0');
    // Drops the 5 header bytes and the trailing NUL. For "streamed line\n" with its stamp of N
    // bytes, the packet is 5 + N + 14 + 1 bytes long and the substring is the N + 14 bytes in
    // between, newline kept.
    const std::string line = packet.substr(5, packet.size() - 6);
    EXPECT_TRUE(
        std::regex_match(line, std::regex("L \\d\\d/\\d\\d/\\d{4} - \\d\\d:\\d\\d:\\d\\d: streamed line\n")))
        << line;

    s.Command("logaddress_del " + address);
    Engine()->LogPrint("after del\n");
    EXPECT_TRUE(listener.Drain().empty());
    // A second delete of the same address is refused with a message rather than ignored.
    s.Command("logaddress_del " + address);
    EXPECT_NE(s.ConsoleOutput().find("logaddress_del:  address not found in the list"), std::string::npos);
}

TEST(NotifyVariables, EveryPlayerIsToldOfAChangeUnlessTheFlagWasRemoved)
{
    TestServer s;
    int alice = s.Connect("alice");
    int bob = s.Connect("bob");
    s.AddBot("bot");
    s.Command("log on");
    // Alice's mark is taken after everyone has connected, so messages she got while joining are
    // skipped. Bob's transcript is read from its start, which means connecting must produce no
    // cvar chat at all.
    size_t aliceMark = s.Transcript(alice).size();
    size_t events = s.Events().size();
    s.Command("mp_friendlyfire 1");
    // Changes with no notify flag produce no chat, no event and no log line.
    s.Command("mp_buytime 2"); // not flagged notify
    // sv_password is announced, but with its value hidden, in the chat, the event and the log.
    s.Command("sv_password secret");
    s.FindVar("mp_friendlyfire")->RemoveFlags(FCVAR_NOTIFY);
    // With the flag removed this real change from 1 to 0 goes unannounced, which is why no
    // "changed to 0" chat is expected.
    s.Command("mp_friendlyfire 0");
    s.FindVar("mp_friendlyfire")->AddFlags(FCVAR_NOTIFY);
    // The flag is back, but setting the value the cvar already has announces nothing.
    s.Command("mp_friendlyfire 0"); // no change, nothing to tell

    const std::vector<std::string> told = {"Server cvar \"mp_friendlyfire\" changed to 1\n",
                                           "Server cvar \"sv_password\" changed to ***PROTECTED***\n"};
    for (int client : {alice, bob})
    {
        std::vector<std::string> chat;
        for (size_t i = client == alice ? aliceMark : 0; i < s.Transcript(client).size(); ++i)
            if (s.Transcript(client)[i].kind == MessageKind::CHAT)
                chat.push_back(s.Transcript(client)[i].text);
        EXPECT_EQ(chat, told) << client;
    }
    std::vector<std::string> fired;
    for (size_t i = events; i < s.Events().size(); ++i)
        if (s.Events()[i].name == "server_cvar")
            fired.push_back(s.Events()[i].keys.at("cvarname") + "=" + s.Events()[i].keys.at("cvarvalue"));
    // The game event carries the same hidden value as the chat, and fires once per announced
    // change in the order the commands ran.
    EXPECT_EQ(fired, (std::vector<std::string>{"mp_friendlyfire=1", "sv_password=***PROTECTED***"}));
    s.Command("log off");
    const std::vector<std::string> lines = LogFileLines(s);
    EXPECT_TRUE(HasLineEndingWith(lines, "server_cvar: \"mp_friendlyfire\" \"1\""));
    // The unannounced change back to 0 leaves no server_cvar line in the log either.
    EXPECT_FALSE(HasLineEndingWith(lines, "server_cvar: \"mp_friendlyfire\" \"0\""));
    EXPECT_FALSE(HasLineEndingWith(lines, "server_cvar: \"sv_password\" \"secret\""));
}

TEST(AddonPlugins, TheModuleEachVdfNamesIsLoadedWithTheLibrarySuffixAdded)
{
    TestServer s;
    const std::string addons = s.GameDir() + "/addons";
    // The module sits in addons/ with its suffix, while the vdf below names it without one.
    std::filesystem::copy_file(simtest::TestPluginPath(), addons + "/sim_test_plugin.so");
    // A "//" comment line before the Plugin block is skipped while the file is parsed.
    s.WriteGameFile("addons/a_test.vdf",
                    "// a comment\n\"Plugin\"\n{\n\t\"file\"\t\"addons/sim_test_plugin\"\n}\n");
    s.WriteGameFile("addons/b_empty.vdf", "\"Plugin\"\n{\n}\n");
    // Returns the number of plugins loaded: only a_test.vdf names one, and b_empty.vdf is reported
    // on the console instead.
    EXPECT_EQ(s.Engine().LoadAddonPlugins(), 1);
    ASSERT_EQ(s.Engine().Plugins().Count(), 1);
    // The path is the game directory joined with the vdf's "file" value plus ".so".
    EXPECT_EQ(s.Engine().Plugins().Plugins()[0].path, addons + "/sim_test_plugin.so");
    EXPECT_NE(s.ConsoleOutput().find("addons/b_empty.vdf names no plugin (\"file\" key)"), std::string::npos);
    // One that cannot be read says why, not that it names nothing; a huge one is read no further than the
    // engine's buffer, so a "file" key behind it is never seen.
    std::filesystem::create_directory(addons + "/c_dir.vdf");
    // MAX_ADDON_VDF_BYTES spaces push the "file" key past what the reader keeps, so this file gets
    // two problems: the truncation and the missing key.
    s.WriteGameFile("addons/d_huge.vdf", "\"Plugin\"\n{\n" + std::string(MAX_ADDON_VDF_BYTES, ' ') +
                                             "\"file\" \"addons/sim_test_plugin\"\n}\n");
    std::vector<std::string> problems;
    // Problems are reported in the order of the vdf names, b to d; a_test.vdf, which names a
    // plugin, adds none.
    EXPECT_EQ(AddonPluginFiles(addons, &problems), std::vector<std::string>{"addons/sim_test_plugin"});
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "addons/b_empty.vdf names no plugin (\"file\" key)",
                            "addons/c_dir.vdf cannot be read: Is a directory",
                            "addons/d_huge.vdf: only its first 65536 bytes are read",
                            "addons/d_huge.vdf names no plugin (\"file\" key)",
                        }));

    // plugin_load follows the same rule.
    s.Command("plugin_unload 0");
    s.Command("plugin_load addons/sim_test_plugin");
    ASSERT_EQ(s.Engine().Plugins().Count(), 1);
    EXPECT_EQ(s.Engine().Plugins().Plugins()[0].path, addons + "/sim_test_plugin.so");
}

// Relative names are joined to the game directory with "/" and kept unnormalized ("../" stays).
// ".so" is added unless the name already ends in it. Absolute names are used as they are. A dot in
// a directory name such as "p.d" does not count as a suffix.
TEST(AddonPlugins, PluginModulePathTable)
{
    const struct
    {
        const char* file;
        const char* path;
    } cases[] = {
        {"addons/tesmar_i486", "/g/addons/tesmar_i486.so"},
        {"addons/tesmar_i486.so", "/g/addons/tesmar_i486.so"},
        {"../cstrike/addons/x", "/g/../cstrike/addons/x.so"},
        {"/opt/p/lib.so", "/opt/p/lib.so"},
        {"/opt/p.d/lib", "/opt/p.d/lib.so"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginModulePath("/g", c.file), c.path) << c.file;
}
