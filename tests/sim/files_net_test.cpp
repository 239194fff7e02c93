// The game directory and file system, and the datagram socket read through the VCR table.
#include "loopback_udp.h"
#include "sim_test_util.h"

#include "eiface.h"
#include "engine/socket_poll.h"
#include "tier0/vcr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

using namespace sim;

namespace
{
// True only when stat succeeds and the path is a directory; a missing path or a plain file gives
// false.
bool IsDir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A UDP socket bound to a free loopback port, which goes into *port.
int BoundUdpSocket(int* port)
{
    // Port 0 in the address lets the kernel pick a free port, read back through getsockname. On
    // any failure -1 is returned and *port is left untouched.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return -1;
    *port = ntohs(addr.sin_port);
    return fd;
}

// Counts every recvfrom that goes through the VCR table while CountingRecv is installed; each test
// resets it to 0 after installing the hook.
int g_hookCalls = 0;
// Must hold the table's previous entry before CountingRecv is installed, because the hook calls
// straight through it.
VCRRecvFromFn g_original = nullptr;
int CountingRecv(int socket, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength)
{
    ++g_hookCalls;
    return g_original(socket, buffer, length, flags, from, fromLength);
}
} // namespace

TEST(GameDir, TemporaryDirectoryWithItsFoldersIsRemovedAfterwards)
{
    std::string dir;
    {
        TestServer s;
        // Copied out here because the directory is checked again after the server has been
        // destroyed.
        dir = s.GameDir();
        for (const char* sub : {"cfg", "maps", "scripts", "addons"})
            EXPECT_TRUE(IsDir(dir + "/" + sub)) << sub;
        auto* engine =
            static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
        char buffer[8];
        engine->GetGameDir(buffer, sizeof(buffer));
        // An 8-byte buffer holds 7 characters and the NUL. For a directory "/tmp/abcdef" the
        // engine writes "/tmp/ab".
        EXPECT_EQ(std::string(buffer), dir.substr(0, 7)); // cut, terminated
    }
    // Leaving the scope destroyed the TestServer, which removes the whole temporary directory with
    // its subfolders.
    EXPECT_FALSE(IsDir(dir));
}

TEST(FileSystem, SearchPathsWritesAndFind)
{
    TestServer s;
    IFileSystem& fs = s.Engine().Files();
    FileHandle_t f = fs.Open("scripts/a.txt", "w", "MOD");
    ASSERT_NE(f, FILESYSTEM_INVALID_HANDLE);
    // FPrintf returns the bytes it wrote: "x 1\n" is 4, which is also the size reported once the
    // file is closed.
    EXPECT_EQ(fs.FPrintf(f, "%s %d\n", "x", 1), 4);
    fs.Close(f);
    s.WriteGameFile("scripts/b.ctx", "b");
    EXPECT_TRUE(fs.FileExists("scripts/a.txt", "MOD"));
    EXPECT_EQ(fs.Size("scripts/a.txt", "MOD"), 4u);
    // "OTHER" has no search path registered, so the file is not found under it.
    EXPECT_FALSE(fs.FileExists("scripts/a.txt", "OTHER"));

    std::vector<std::string> names;
    FileFindHandle_t handle;
    for (const char* name = fs.FindFirstEx("scripts/*.*", "MOD", &handle); name; name = fs.FindNext(handle))
        names.push_back(name);
    fs.FindClose(handle);
    std::sort(names.begin(), names.end());
    // The search lists "." and ".." as well; names are sorted because the listing order is
    // unspecified.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "b.ctx"}));

    // A plugin's own path ID over its directory.
    std::string addons = s.GameDir() + "/addons";
    // Registers addons/ under a new path ID, so names given with "TESMAR" resolve inside that
    // directory.
    fs.AddSearchPath(addons.c_str(), "TESMAR");
    fs.CreateDirHierarchy("ts_logs", "TESMAR");
    EXPECT_TRUE(fs.IsDirectory("ts_logs", "TESMAR"));
    EXPECT_TRUE(fs.RenameFile("scripts/a.txt", "scripts/c.txt", "MOD"));
    EXPECT_TRUE(fs.RemoveFile("scripts/c.txt", "MOD"));
    // The second remove fails because the file is already gone.
    EXPECT_FALSE(fs.RemoveFile("scripts/c.txt", "MOD"));
    EXPECT_TRUE(fs.RemoveSearchPath(addons.c_str(), "TESMAR"));
    // Once its search path is removed, the ID no longer resolves to addons/.
    EXPECT_FALSE(fs.IsDirectory("ts_logs", "TESMAR"));
    // Every handle opened here was closed, and the find handle was released by FindClose.
    EXPECT_EQ(s.Engine().Files().OpenHandles(), 0);
}

TEST(Datagrams, EveryWaitingDatagramIsReadThroughTheVcrEntryEachFrame)
{
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    int port = s.Engine().Net().Port();
    ASSERT_GT(port, 0);
    // The previous entry is saved first and put back after the frame, so later reads use the
    // original function.
    g_original = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom = &CountingRecv;
    g_hookCalls = 0;

    {
        // The client lives only inside this block, so its socket is closed once the three
        // datagrams are sent, before the server's frame reads them.
        LoopbackUdpClient client(port);
        client.Send(Connectionless('T', std::string("Source Engine Query") + '\0'));
        client.Send(Connectionless('l', "...."));
        // An empty datagram has no type byte and is recorded as -1.
        client.Send("");
    }

    s.AdvanceTicks(1);
    g_pVCR->Hook_recvfrom = g_original;
    EXPECT_EQ(s.Engine().Net().DatagramsRead(), 3);
    EXPECT_EQ(s.Engine().Net().Types(), (std::vector<int>{'T', 'l', -1}));
    // All three queued datagrams are read in one frame, and the read loop ends on a fourth call
    // that finds nothing.
    EXPECT_EQ(g_hookCalls, 4); // three datagrams and the read that found none waiting
}

TEST(Datagrams, AFrameWithNothingWaitingReadsNoSocket)
{
    // One poll a frame over the sockets: an idle frame makes no read that finds nothing, and the frame
    // after a datagram arrived reads it.
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    // Rcon being open means the frame has a second socket besides the game port to look at.
    ASSERT_TRUE(s.Engine().Rcon().IsOpen());
    g_original = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom = &CountingRecv;
    g_hookCalls = 0;
    s.AdvanceTicks(100);
    // Taken before the datagram is sent, so it counts only the 100 idle frames.
    const int idleCalls = g_hookCalls;
    {
        LoopbackUdpClient client(s.Engine().Net().Port());
        client.Send(Connectionless('T', std::string("Source Engine Query") + '\0'));
    }
    s.AdvanceTicks(1);
    g_pVCR->Hook_recvfrom = g_original;
    // Zero calls over 100 frames: the poll reported no input, so no socket was read.
    EXPECT_EQ(idleCalls, 0);
    EXPECT_EQ(s.Engine().Net().DatagramsRead(), 1);
}

TEST(SocketPoll, ReportsTheSocketsWithInputAndOneThatTakesAClosedSocketsNumber)
{
    // The sender comes first, so that nothing below the sockets under test is closed during the test: a
    // socket opened after one of them closed gets that one's number.
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    // Sends one byte from the sender socket to a loopback port; true only if sendto reports all of
    // it written.
    auto send = [sender](int port)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 1;
    };
    SocketPoll poll;
    // One frame's look at two sockets: whether each has input.
    auto look = [&poll](int first, int second)
    {
        // Clear empties the watch list, so each look starts over; Add returns the index that
        // Readable takes.
        poll.Clear();
        const int a = poll.Add(first);
        const int b = poll.Add(second);
        // The test expects Wait to return true even when neither socket has input.
        EXPECT_TRUE(poll.Wait());
        return std::make_pair(poll.Readable(a), poll.Readable(b));
    };
    int quietPort = 0;
    int busyPort = 0;
    const int quiet = BoundUdpSocket(&quietPort);
    const int busy = BoundUdpSocket(&busyPort);
    ASSERT_GE(quiet, 0);
    ASSERT_GE(busy, 0);
    EXPECT_EQ(look(quiet, busy), std::make_pair(false, false));
    ASSERT_TRUE(send(busyPort));
    EXPECT_EQ(look(quiet, busy), std::make_pair(false, true));
    // A second look without reading reports the same byte again.
    EXPECT_EQ(look(quiet, busy), std::make_pair(false, true)) << "input stays reported until it is read";
    char byte;
    // Reading the one queued byte empties the socket, so the next look reports no input.
    ASSERT_EQ(recv(busy, &byte, 1, 0), 1);
    EXPECT_EQ(look(quiet, busy), std::make_pair(false, false));

    // Its owner closes the socket and a new one takes its number.
    poll.Forget(busy);
    close(busy);
    int laterPort = 0;
    const int later = BoundUdpSocket(&laterPort);
    // POSIX hands out the lowest free descriptor, so the new socket gets busy's number because the
    // sender and quiet were opened before it.
    ASSERT_EQ(later, busy);
    EXPECT_EQ(look(quiet, later), std::make_pair(false, false));
    ASSERT_TRUE(send(laterPort));
    EXPECT_EQ(look(quiet, later), std::make_pair(false, true))
        << "the new socket under the old number is watched";
    // -1 is not an index returned by Add in the last look, and the test expects Readable to answer
    // true for it.
    EXPECT_TRUE(poll.Readable(-1)) << "a socket added after the look counts as readable";
    close(later);
    close(quiet);
    close(sender);
}

TEST(Precache, GenericListAndForcedFilesAreRecorded)
{
    TestServer s;
    auto* engine =
        static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
    EXPECT_FALSE(engine->IsGenericPrecached("scripts/a.ctx"));
    // Returns the index given to the name; asking again, here without the preload flag, returns
    // the same index instead of adding an entry.
    int first = engine->PrecacheGeneric("scripts/a.ctx", true);
    EXPECT_EQ(engine->PrecacheGeneric("scripts/a.ctx"), first);
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/a.ctx"));
    engine->ForceExactFile("maps/de_dust2.bsp");
    EXPECT_EQ(s.ForcedFiles(), std::vector<std::string>{"maps/de_dust2.bsp"});
}

TEST(Precache, TheGamePrecachesItsWeaponScriptsAndBothListsLastOneLevel)
{
    TestServer s;
    // One frame runs the level start, during which the game precaches its weapon scripts.
    s.AdvanceTicks(1);
    auto* engine =
        static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/weapon_ak47.txt"));
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/weapon_c4.txt"));
    // Only the weapon scripts are precached by the game; other files under scripts/ are not.
    EXPECT_FALSE(engine->IsGenericPrecached("scripts/hudlayout.res"));
    engine->PrecacheGeneric("scripts/custom.txt");
    engine->ForceExactFile("scripts/weapon_ak47.txt");
    s.Command("changelevel de_nuke");
    s.AdvanceTicks(1);
    // Both lists are emptied by the level change: the forced file and the plugin's own precache
    // are gone.
    EXPECT_TRUE(s.ForcedFiles().empty());
    EXPECT_FALSE(engine->IsGenericPrecached("scripts/custom.txt"));
    // The game precaches its weapon scripts again at the new level's start.
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/weapon_ak47.txt"));
}

namespace
{
// Writes "0123456789" through the engine's file system; the file's size afterwards (-1 when missing).
struct WriteOutcome
{
    // The defaults describe a file that was never opened: nothing written, no OK state and size
    // -1.
    bool opened = false;
    int written = 0;
    bool okAfterWrite = false;
    bool okAfterFlush = false;
    long long size = -1;
};

WriteOutcome WriteTenBytes(TestServer& s, const char* name)
{
    IFileSystem& fs = s.Engine().Files();
    WriteOutcome out;
    FileHandle_t f = fs.Open(name, "wb", "MOD");
    out.opened = f != FILESYSTEM_INVALID_HANDLE;
    if (out.opened)
    {
        // Write returns the number of bytes written, or -1 when a fault fails it.
        out.written = fs.Write("0123456789", 10, f);
        out.okAfterWrite = fs.IsOk(f);
        // IsOk is checked after the write and again after the flush, because a fault can surface
        // only once buffered bytes are flushed.
        fs.Flush(f);
        out.okAfterFlush = fs.IsOk(f);
        // Closed even on error, so the OpenHandles check in the caller stays at 0.
        fs.Close(f);
    }
    struct stat st;
    // The size is read straight from the disk by the real path, so it shows what reached the file
    // rather than what the file system reports.
    if (stat((s.GameDir() + "/" + name).c_str(), &st) == 0)
        out.size = st.st_size;
    return out;
}
} // namespace

TEST(FileSystem, InjectedFaultsFailWhatADiskWould)
{
    const struct
    {
        const char* row;
        const char* spec;
        bool opened;
        int written;
        bool okAfterWrite;
        bool okAfterFlush;
        long long size;
    } rows[] = {
        {"no fault", nullptr, true, 10, true, true, 10},
        {"a fault on another name", "write:*/other.txt", true, 10, true, true, 10},
        {"open", "open:*/cfg/*.txt", false, 0, false, false, -1},
        {"write", "write:*.txt", true, -1, false, false, 0},
        // The disk's error shows only when the buffered bytes reach it.
        {"flush", "flush:*/cfg/f.txt", true, 10, true, false, 0},
        {"disk full after 4 bytes", "disk-full:4", true, 10, true, false, 4},
        {"disk full", "disk-full:0", true, 10, true, false, 0},
    };
    // Each row gets its own TestServer, so a fault added for one row cannot affect the next.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.row);
        TestServer s;
        std::string error;
        // The spec is "operation:pattern", where * matches across the game directory's path, or
        // "disk-full:N" for a byte count. The "write" row gives size 0 because the open had
        // already created the file; "disk-full:4" lets 4 bytes reach it.
        if (row.spec)
        {
            ASSERT_TRUE(s.Engine().Files().AddFaultSpec(row.spec, error)) << error;
        }
        const WriteOutcome out = WriteTenBytes(s, "cfg/f.txt");
        EXPECT_EQ(row.opened, out.opened);
        EXPECT_EQ(row.written, out.written);
        EXPECT_EQ(row.okAfterWrite, out.okAfterWrite);
        EXPECT_EQ(row.okAfterFlush, out.okAfterFlush);
        EXPECT_EQ(row.size, out.size);
        EXPECT_EQ(0, s.Engine().Files().OpenHandles());
    }
}

TEST(FileSystem, InjectedFaultsOnCloseRenameAndRemove)
{
    TestServer s;
    FileSystem& fs = s.Engine().Files();
    fs.AddFault(FileOp::CLOSE, "*/cfg/closed.txt");
    fs.AddFault(FileOp::RENAME, "*/cfg/keep.txt");
    fs.AddFault(FileOp::REMOVE, "*/cfg/keep.txt");
    // A close that fails loses what was still buffered.
    FileHandle_t f = fs.Open("cfg/closed.txt", "w", "MOD");
    ASSERT_NE(f, FILESYSTEM_INVALID_HANDLE);
    // FPrintf still reports 5 bytes; the loss happens when the failing close drops the buffer.
    EXPECT_EQ(5, fs.FPrintf(f, "%s", "lost\n"));
    fs.Close(f);
    EXPECT_EQ("", s.ReadGameFile("cfg/closed.txt"));

    s.WriteGameFile("cfg/keep.txt", "old");
    s.WriteGameFile("cfg/new.txt", "new");
    // A rename fails when either its source or its target matches the faulted name; with the
    // remove also failing, keep.txt keeps "old".
    EXPECT_FALSE(fs.RenameFile("cfg/new.txt", "cfg/keep.txt", "MOD"));
    EXPECT_FALSE(fs.RenameFile("cfg/keep.txt", "cfg/moved.txt", "MOD"));
    EXPECT_FALSE(fs.RemoveFile("cfg/keep.txt", "MOD"));
    EXPECT_EQ("old", s.ReadGameFile("cfg/keep.txt"));

    // Removes every fault, so the same rename now succeeds and replaces keep.txt.
    fs.ClearFaults();
    EXPECT_TRUE(fs.RenameFile("cfg/new.txt", "cfg/keep.txt", "MOD"));
    EXPECT_EQ("new", s.ReadGameFile("cfg/keep.txt"));
}

TEST(FileSystem, FaultSpecificationsThatAreNotOneAreRefused)
{
    TestServer s;
    // Refused in turn: empty, no colon, empty pattern, an unknown operation, and disk-full with no
    // count, a negative count and a count with a suffix. Each refusal must also fill the error
    // text.
    for (const char* spec : {"", "write", "write:", "chmod:*", "disk-full:", "disk-full:-1", "disk-full:1k"})
    {
        std::string error;
        EXPECT_FALSE(s.Engine().Files().AddFaultSpec(spec, error)) << spec;
        EXPECT_FALSE(error.empty()) << spec;
    }
}
