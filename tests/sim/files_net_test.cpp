// The game directory and file system, and the datagram socket read through the VCR table.
#include "loopback_udp.h"
#include "sim_test_util.h"

#include "eiface.h"
#include "tier0/vcr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

using namespace sim;

namespace
{
bool IsDir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int g_hookCalls = 0;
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
        dir = s.GameDir();
        for (const char* sub : {"cfg", "maps", "scripts", "addons"})
            EXPECT_TRUE(IsDir(dir + "/" + sub)) << sub;
        auto* engine =
            static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
        char buffer[8];
        engine->GetGameDir(buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer), dir.substr(0, 7)); // cut, terminated
    }
    EXPECT_FALSE(IsDir(dir));
}

TEST(FileSystem, SearchPathsWritesAndFind)
{
    TestServer s;
    IFileSystem& fs = s.Engine().Files();
    FileHandle_t f = fs.Open("scripts/a.txt", "w", "MOD");
    ASSERT_NE(f, FILESYSTEM_INVALID_HANDLE);
    EXPECT_EQ(fs.FPrintf(f, "%s %d\n", "x", 1), 4);
    fs.Close(f);
    s.WriteGameFile("scripts/b.ctx", "b");
    EXPECT_TRUE(fs.FileExists("scripts/a.txt", "MOD"));
    EXPECT_EQ(fs.Size("scripts/a.txt", "MOD"), 4u);
    EXPECT_FALSE(fs.FileExists("scripts/a.txt", "OTHER"));

    std::vector<std::string> names;
    FileFindHandle_t handle;
    for (const char* name = fs.FindFirstEx("scripts/*.*", "MOD", &handle); name; name = fs.FindNext(handle))
        names.push_back(name);
    fs.FindClose(handle);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a.txt", "b.ctx"}));

    // A plugin's own path ID over its directory.
    std::string addons = s.GameDir() + "/addons";
    fs.AddSearchPath(addons.c_str(), "TESMAR");
    fs.CreateDirHierarchy("ts_logs", "TESMAR");
    EXPECT_TRUE(fs.IsDirectory("ts_logs", "TESMAR"));
    EXPECT_TRUE(fs.RenameFile("scripts/a.txt", "scripts/c.txt", "MOD"));
    EXPECT_TRUE(fs.RemoveFile("scripts/c.txt", "MOD"));
    EXPECT_FALSE(fs.RemoveFile("scripts/c.txt", "MOD"));
    EXPECT_TRUE(fs.RemoveSearchPath(addons.c_str(), "TESMAR"));
    EXPECT_FALSE(fs.IsDirectory("ts_logs", "TESMAR"));
    EXPECT_EQ(s.Engine().Files().OpenHandles(), 0);
}

TEST(Datagrams, EveryWaitingDatagramIsReadThroughTheVcrEntryEachFrame)
{
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    int port = s.Engine().Net().Port();
    ASSERT_GT(port, 0);
    g_original = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom = &CountingRecv;
    g_hookCalls = 0;

    {
        LoopbackUdpClient client(port);
        client.Send(Connectionless('T', std::string("Source Engine Query") + '\0'));
        client.Send(Connectionless('l', "...."));
        client.Send("");
    }

    s.AdvanceTicks(1);
    g_pVCR->Hook_recvfrom = g_original;
    EXPECT_EQ(s.Engine().Net().DatagramsRead(), 3);
    EXPECT_EQ(s.Engine().Net().Types(), (std::vector<int>{'T', 'l', -1}));
    EXPECT_EQ(g_hookCalls, 4); // three datagrams and the read that found none waiting
}

TEST(Datagrams, AFrameWithNothingWaitingReadsNoSocket)
{
    // One poll a frame over the sockets: an idle frame makes no read that finds nothing, and the frame
    // after a datagram arrived reads it.
    TestServer s;
    ASSERT_TRUE(s.IsReady()) << s.Error();
    ASSERT_TRUE(s.Engine().Rcon().IsOpen());
    g_original = g_pVCR->Hook_recvfrom;
    g_pVCR->Hook_recvfrom = &CountingRecv;
    g_hookCalls = 0;
    s.AdvanceTicks(100);
    const int idleCalls = g_hookCalls;
    {
        LoopbackUdpClient client(s.Engine().Net().Port());
        client.Send(Connectionless('T', std::string("Source Engine Query") + '\0'));
    }
    s.AdvanceTicks(1);
    g_pVCR->Hook_recvfrom = g_original;
    EXPECT_EQ(idleCalls, 0);
    EXPECT_EQ(s.Engine().Net().DatagramsRead(), 1);
}

TEST(Precache, GenericListAndForcedFilesAreRecorded)
{
    TestServer s;
    auto* engine =
        static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
    EXPECT_FALSE(engine->IsGenericPrecached("scripts/a.ctx"));
    int first = engine->PrecacheGeneric("scripts/a.ctx", true);
    EXPECT_EQ(engine->PrecacheGeneric("scripts/a.ctx"), first);
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/a.ctx"));
    engine->ForceExactFile("maps/de_dust2.bsp");
    EXPECT_EQ(s.ForcedFiles(), std::vector<std::string>{"maps/de_dust2.bsp"});
}

TEST(Precache, TheGamePrecachesItsWeaponScriptsAndBothListsLastOneLevel)
{
    TestServer s;
    s.AdvanceTicks(1);
    auto* engine =
        static_cast<IVEngineServer*>(Server::EngineFactory(INTERFACEVERSION_VENGINESERVER, nullptr));
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/weapon_ak47.txt"));
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/weapon_c4.txt"));
    EXPECT_FALSE(engine->IsGenericPrecached("scripts/hudlayout.res"));
    engine->PrecacheGeneric("scripts/custom.txt");
    engine->ForceExactFile("scripts/weapon_ak47.txt");
    s.Command("changelevel de_nuke");
    s.AdvanceTicks(1);
    EXPECT_TRUE(s.ForcedFiles().empty());
    EXPECT_FALSE(engine->IsGenericPrecached("scripts/custom.txt"));
    EXPECT_TRUE(engine->IsGenericPrecached("scripts/weapon_ak47.txt"));
}
