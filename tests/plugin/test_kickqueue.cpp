// The kick queue against a recording engine whose kicks disconnect at once, inside ServerExecute, the
// way a real engine re-enters the plugin.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "services/PluginCommon.h"
#include "eiface.h"
#include "iplayerinfo.h"
#include "services/KickQueue.h"
#include "services/PluginState.h"

namespace
{
// Player info whose user id and connected, SourceTV and bot flags each test sets per slot.
// IsFakeClient is true for bots and SourceTV alike, so the queue cannot use it alone to tell the
// two apart, and the refusal test keeps them on separate slots.
class FakePlayerInfo : public IPlayerInfo
{
public:
    const char* GetName() override { return "p"; }
    int GetUserID() override { return userId; }
    const char* GetNetworkIDString() override { return "STEAM_0:0:1"; }
    int GetTeamIndex() override { return 0; }
    bool IsConnected() override { return connected; }
    bool IsHLTV() override { return hltv; }
    bool IsPlayer() override { return true; }
    bool IsFakeClient() override { return bot || hltv; }
    bool IsDead() override { return false; }
    bool IsInAVehicle() override { return false; }
    bool IsObserver() override { return false; }

    int userId = 0;
    bool connected = true;
    bool hltv = false;
    bool bot = false;
};

// Number of edicts and player infos in the fixture. Edict i is entity index i + 1, because there
// is no world edict here.
const int SLOTS = 4;
// Log property passed with every kick whose logging is not under test.
const LogProperty CAUSE{"protection", "test"};

// The fixture is itself the engine and the player info manager. SetUp installs it in the globals
// engine and playerinfomanager, and TearDown clears them so that no later test reaches a destroyed
// fixture.
class KickQueueTest : public ::testing::Test, public IVEngineServer, public IPlayerInfoManager
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < SLOTS; ++i)
        {
            m_edicts[i].m_fStateFlags = 0;
            // User ids 10..13 give slot = userId - 10. ServerExecute depends on this, so "kickid
            // 11 ..." frees slot 1.
            m_infos[i].userId = 10 + i;
        }
        engine = this;
        playerinfomanager = this;
    }
    void TearDown() override
    {
        engine = nullptr;
        playerinfomanager = nullptr;
    }

    // IVEngineServer: a kickid disconnects the player before ServerExecute returns.
    void ServerCommand(const char* str) override { m_buffer += str; }
    // Swaps the pending text out before acting on it, so commands issued from inside OnDisconnect
    // start a fresh buffer instead of altering the one being parsed. The text is recorded whole,
    // and a leading "kickid N" frees that slot and calls back into the queue, as a real engine
    // does during a walk.
    void ServerExecute() override
    {
        std::string buffer;
        buffer.swap(m_buffer);
        m_executed.push_back(buffer);
        int userId = 0;
        // sscanf reads only the first command in the buffer. If several kicks were batched into
        // one execute, only the first player would disconnect here.
        if (m_disconnectOnKick && std::sscanf(buffer.c_str(), "kickid %d", &userId) == 1)
        {
            const int slot = userId - 10;
            m_edicts[slot].m_fStateFlags = FL_EDICT_FREE;
            m_queue.OnDisconnect(&m_edicts[slot]);
        }
    }
    void ClientPrintf(edict_t*, const char*) override {}
    bf_write* UserMessageBegin(IRecipientFilter*, int) override { return nullptr; }
    void MessageEnd() override {}
    const char* GetClientConVarValue(int, const char*) override { return nullptr; }
    // One-based, matching PEntityOfEntIndex below: edict 0 is index 1.
    int IndexOfEdict(const edict_t* edict) override { return static_cast<int>(edict - m_edicts) + 1; }
    edict_t* PEntityOfEntIndex(int index) override { return &m_edicts[index - 1]; }
    // User id and player info are indexed by the edict's offset in m_edicts, so both follow what
    // SetUp and the tests wrote into m_infos.
    int GetPlayerUserId(const edict_t* edict) override { return m_infos[edict - m_edicts].userId; }
    const char* GetPlayerNetworkIDString(const edict_t*) override { return "STEAM_0:0:1"; }
    void GetGameDir(char* dir, int) override { dir[0] = '\0'; }
    void ForceExactFile(const char*) override {}
    int PrecacheGeneric(const char*, bool) override { return 0; }
    bool IsGenericPrecached(const char*) const override { return false; }
    void LogPrint(const char* msg) override { m_logLines.push_back(msg); }

    // IPlayerInfoManager
    IPlayerInfo* GetPlayerInfo(edict_t* edict) override { return &m_infos[edict - m_edicts]; }
    CGlobalVars* GetGlobalVars() override { return nullptr; }

    edict_t* Slot(int i) { return &m_edicts[i]; }

    edict_t m_edicts[SLOTS];
    FakePlayerInfo m_infos[SLOTS];
    std::string m_buffer;
    std::vector<std::string> m_executed;
    // Cleared by tests whose kicked player must stay connected after the kickid runs.
    bool m_disconnectOnKick = true;
    std::vector<std::string> m_logLines;
    // Members are initialised in declaration order. m_events takes m_state and m_queue takes
    // m_events, so these three must keep this order.
    PluginState m_state;
    EventLog m_events{m_state};
    KickQueue m_queue{m_events};
};

// Each kickid frees its slot and removes its entry while ActionAll is still walking. All three
// kicks must still run, in order, and leave the queue empty.
TEST_F(KickQueueTest, KicksThatDisconnectInsideTheWalkReachEveryone)
{
    for (int i = 0; i < 3; ++i)
        m_queue.Kick(Slot(i), "bye", CAUSE);
    m_queue.ActionAll();
    const std::vector<std::string> expected = {"kickid 10 bye\n", "kickid 11 bye\n", "kickid 12 bye\n"};
    EXPECT_EQ(expected, m_executed);
    EXPECT_EQ(0, m_queue.Count());
}

// With no disconnect, every game frame sends the kick again: two frames give two executions. After
// OnDisconnect the entry is gone and a third frame sends nothing.
TEST_F(KickQueueTest, PlayerWhoStaysIsKickedAgainEveryWalkUntilGone)
{
    m_disconnectOnKick = false;
    m_queue.Kick(Slot(0), "again", CAUSE);
    m_queue.OnGameFrame();
    m_queue.OnGameFrame();
    EXPECT_EQ(2u, m_executed.size());
    m_queue.OnDisconnect(Slot(0));
    m_queue.OnGameFrame();
    EXPECT_EQ(2u, m_executed.size());
}

// Slot 0's second kick is ignored, so Count is 4 and the first reason is used. The ';' is dropped
// ("first;quit" becomes "firstquit"), 250 characters are cut to 199, an empty reason leaves
// "kickid 12 \n", and quotes survive while '\n' and '\r' are removed.
TEST_F(KickQueueTest, ReasonsAreCleanedCutAndKeptFromTheFirstKick)
{
    m_queue.Kick(Slot(0), "first;quit", CAUSE);
    m_queue.Kick(Slot(0), "second", CAUSE);
    m_queue.Kick(Slot(1), std::string(250, 'r').c_str(), CAUSE);
    m_queue.Kick(Slot(2), "", CAUSE);
    m_queue.Kick(Slot(3), "say \"x\"\nquit\r", CAUSE);
    ASSERT_EQ(4, m_queue.Count());
    m_queue.ActionAll();
    ASSERT_EQ(4u, m_executed.size());
    EXPECT_EQ("kickid 10 firstquit\n", m_executed[0]);
    EXPECT_EQ("kickid 11 " + std::string(199, 'r') + "\n", m_executed[1]);
    EXPECT_EQ("kickid 12 \n", m_executed[2]);
    EXPECT_EQ("kickid 13 say \"x\"quit\n", m_executed[3]);
}

// A null edict, SourceTV, a disconnected player and a free edict are all refused, while a bot is
// accepted, leaving exactly one entry. Reset must empty the queue.
TEST_F(KickQueueTest, RefusesWhatCannotBeKicked)
{
    m_infos[0].hltv = true;
    m_infos[1].connected = false;
    m_edicts[2].m_fStateFlags = FL_EDICT_FREE;
    m_infos[3].bot = true; // bots can be kicked
    m_queue.Kick(nullptr, "x", CAUSE);
    for (int i = 0; i < SLOTS; ++i)
        m_queue.Kick(Slot(i), "x", CAUSE);
    EXPECT_EQ(1, m_queue.Count());
    EXPECT_TRUE(m_queue.IsOnKickQueue(Slot(3)));
    m_queue.Reset();
    EXPECT_EQ(0, m_queue.Count());
}

// Two kicks on slot 0 and two walks still give one log line, carrying the first kick's cause,
// reason and details. The refused SourceTV kick logs nothing. Quotes in the reason appear as \x22,
// and team index 0 from the fake shows as "Unassigned".
TEST_F(KickQueueTest, EachQueuedKickIsLoggedOnceWithItsCauseReasonAndDetails)
{
    m_disconnectOnKick = false;
    m_queue.Kick(Slot(0), "Tesmar - \"quoted\"", {"protection", "speedhack"}, {{"rate", "250"}});
    m_queue.Kick(Slot(0), "second", {"protection", "name"});
    m_queue.OnGameFrame();
    m_queue.OnGameFrame();
    m_infos[1].hltv = true;
    m_queue.Kick(Slot(1), "never queued", CAUSE);
    const std::vector<std::string> expected = {
        "\"<10><STEAM_0:0:1><Unassigned>\" triggered \"tesmar_kick\" (protection \"speedhack\") (reason "
        "\"Tesmar - \\x22quoted\\x22\") (rate \"250\")\n"};
    EXPECT_EQ(expected, m_logLines);
}
} // namespace
