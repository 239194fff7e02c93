// Who receives the plugin's chat lines, hint boxes and centre texts, and what they carry, against an
// engine that records every user message with its recipients: two players on each playing team, a
// spectator, a player on no team yet, a bot, SourceTV and a free slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitbuf.h"
#include "engine/EngineInterfaces.h"
#include "eiface.h"
#include "iplayerinfo.h"
#include "irecipientfilter.h"
#include "messaging/Messaging.h"

namespace
{
// One client slot, with entry i being client index i + 1. The free flag marks the edict
// FL_EDICT_FREE, and SlotInfo reports that slot as not connected.
struct SlotSetup
{
    const char* name;
    int team;
    bool bot;
    bool hltv;
    bool free;
};

// Client slots 1..8.
const SlotSetup SLOTS[] = {
    {"t1", 2, false, false, false},   {"ct1", 3, false, false, false}, {"viewer", 1, false, false, false},
    {"none", 0, false, false, false}, {"bot", 2, true, false, false},  {"tv", 1, false, true, false},
    {"gone", 2, false, false, true},  {"t2", 2, false, false, false},
};
// Eight client slots, also used as maxClients.
const int SLOT_COUNT = sizeof(SLOTS) / sizeof(SLOTS[0]);

// Player info that reads everything from its SlotSetup. The user id is always 0, and bots report
// "BOT" as their network id.
class SlotInfo : public IPlayerInfo
{
public:
    const char* GetName() override { return setup->name; }
    int GetUserID() override { return 0; }
    const char* GetNetworkIDString() override { return setup->bot ? "BOT" : "STEAM_0:0:1"; }
    int GetTeamIndex() override { return setup->team; }
    bool IsConnected() override { return !setup->free; }
    bool IsHLTV() override { return setup->hltv; }
    bool IsPlayer() override { return true; }
    bool IsFakeClient() override { return setup->bot || setup->hltv; }
    bool IsDead() override { return false; }
    bool IsInAVehicle() override { return false; }
    bool IsObserver() override { return false; }

    const SlotSetup* setup = nullptr;
};

// One user message as the engine saw it. Its payload is filled only when MessageEnd runs.
struct SentMessage
{
    int type;
    std::vector<std::string> recipients; // slot names
    std::string payload;
};

// Engine and player info manager for the messaging tests. Unlike the kick queue fixture,
// m_edicts[0] is the world and edict i is entity index i. SetUp sets gpGlobals with maxClients 8,
// and TearDown clears all three globals.
class MessagingTest : public ::testing::Test, public IVEngineServer, public IPlayerInfoManager
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < SLOT_COUNT; ++i)
        {
            m_infos[i].setup = &SLOTS[i];
            // Only "gone" (index 7) starts as a free edict. The other slots have zeroed state
            // flags.
            m_edicts[i + 1].m_fStateFlags = SLOTS[i].free ? FL_EDICT_FREE : 0;
        }
        m_globals.maxClients = SLOT_COUNT;
        engine = this;
        playerinfomanager = this;
        gpGlobals = &m_globals;
    }
    void TearDown() override
    {
        engine = nullptr;
        playerinfomanager = nullptr;
        gpGlobals = nullptr;
    }

    // Edict of the named slot, or nullptr for an unknown name.
    edict_t* Slot(const std::string& name)
    {
        for (int i = 0; i < SLOT_COUNT; ++i)
        {
            if (name == SLOTS[i].name)
                return &m_edicts[i + 1];
        }
        return nullptr;
    }

    // IVEngineServer: user messages are recorded, the rest is not used here.
    bf_write* UserMessageBegin(IRecipientFilter* filter, int type) override
    {
        // Messaging must end one message before beginning the next. Otherwise this fails, and
        // MessageEnd would store bytes under the wrong entry.
        EXPECT_FALSE(m_open) << "a message begun inside another";
        m_open = true;
        SentMessage sent;
        sent.type = type;
        for (int i = 0; i < filter->GetRecipientCount(); ++i)
        {
            const int index = filter->GetRecipientIndex(i);
            // Recipient index 2 is recorded as "ct1". Indices outside 1..8, such as the world, are
            // recorded as "?", so they can never match an expected name.
            sent.recipients.push_back(index >= 1 && index <= SLOT_COUNT ? SLOTS[index - 1].name : "?");
        }
        // Every message in these tests is expected to be sent unreliable.
        EXPECT_FALSE(filter->IsReliable());
        m_sent.push_back(sent);
        // Each message rewrites the same 256-byte buffer from the start, and MessageEnd copies it
        // out.
        m_writer.StartWriting(m_buffer, sizeof(m_buffer));
        return &m_writer;
    }
    void MessageEnd() override
    {
        EXPECT_TRUE(m_open);
        m_open = false;
        // Copies by length, not up to a terminator, so the zero bytes that open and close payloads
        // are kept.
        m_sent.back().payload.assign(reinterpret_cast<const char*>(m_writer.GetData()),
                                     static_cast<size_t>(m_writer.GetNumBytesWritten()));
    }
    void ServerCommand(const char*) override {}
    void ServerExecute() override {}
    void ClientPrintf(edict_t*, const char*) override {}
    const char* GetClientConVarValue(int, const char*) override { return nullptr; }
    int IndexOfEdict(const edict_t* edict) override { return static_cast<int>(edict - m_edicts); }
    edict_t* PEntityOfEntIndex(int index) override
    {
        // Accepts 0..8, the world included, and returns nullptr beyond.
        return index >= 0 && index <= SLOT_COUNT ? &m_edicts[index] : nullptr;
    }
    int GetPlayerUserId(const edict_t*) override { return 0; }
    const char* GetPlayerNetworkIDString(const edict_t* edict) override
    {
        // m_infos is offset by one from m_edicts because the world has no entry.
        return m_infos[edict - m_edicts - 1].GetNetworkIDString();
    }
    void GetGameDir(char* dir, int) override { dir[0] = '\0'; }
    void ForceExactFile(const char*) override {}
    int PrecacheGeneric(const char*, bool) override { return 0; }
    bool IsGenericPrecached(const char*) const override { return false; }
    void LogPrint(const char*) override {}

    // IPlayerInfoManager: slot 0 is the world and has no player info.
    IPlayerInfo* GetPlayerInfo(edict_t* edict) override
    {
        // The world and any edict outside 1..8 get nullptr, which
        // NothingIsBegunWithoutAPlayerOrTheEngine relies on.
        const long index = edict - m_edicts;
        return index >= 1 && index <= SLOT_COUNT ? &m_infos[index - 1] : nullptr;
    }
    CGlobalVars* GetGlobalVars() override { return &m_globals; }

    edict_t m_edicts[SLOT_COUNT + 1];
    SlotInfo m_infos[SLOT_COUNT];
    CGlobalVars m_globals;
    unsigned char m_buffer[256];
    bf_write m_writer;
    bool m_open = false;
    std::vector<SentMessage> m_sent;
};

using Names = std::vector<std::string>;

// For each sending function: the message type number and the exact recipients. HUMANS leaves out
// the bot, SourceTV and the free slot. A single send to any of those still begins one message,
// with no recipients. A team message to a bot reaches the humans of team 2, t1 and t2, but not the
// bot. A spectator's or teamless player's team message reaches only themselves, since SourceTV on
// team 1 is excluded.
TEST_F(MessagingTest, EachOperationReachesExactlyItsPlayers)
{
    const Names HUMANS = {"t1", "ct1", "viewer", "none", "t2"};
    const struct
    {
        const char* what;
        void (*send)(edict_t*, const char*);
        const char* player;
        int type;
        Names recipients;
    } cases[] = {
        {"chat to all", [](edict_t*, const char* t) { Messaging::SendAllMessage(t); }, nullptr, 3, HUMANS},
        {"hint to all", [](edict_t*, const char* t) { Messaging::SendAllHintMessage(t); }, nullptr, 22,
         HUMANS},
        {"centre to all", [](edict_t*, const char* t) { Messaging::SendAllCenteredMessage(t); }, nullptr, 5,
         HUMANS},
        {"chat to one", Messaging::SendSingleMessage, "ct1", 3, {"ct1"}},
        {"hint to one", Messaging::SendSingleHintMessage, "none", 22, {"none"}},
        {"centre to one", Messaging::SendSingleCenteredMessage, "viewer", 5, {"viewer"}},
        {"chat to a bot", Messaging::SendSingleMessage, "bot", 3, {}},
        {"hint to SourceTV", Messaging::SendSingleHintMessage, "tv", 22, {}},
        {"centre to a free slot", Messaging::SendSingleCenteredMessage, "gone", 5, {}},
        {"team of a terrorist", Messaging::SendTeamMessage, "t2", 3, {"t1", "t2"}},
        {"team of a spectator", Messaging::SendTeamMessage, "viewer", 3, {"viewer"}},
        {"team of a player on no team", Messaging::SendTeamMessage, "none", 3, {"none"}},
        {"team of a bot", Messaging::SendTeamMessage, "bot", 3, {"t1", "t2"}},
        {"menu to all", [](edict_t*, const char* t) { Messaging::SendAllMenu(6, t); }, nullptr, 10, HUMANS},
        {"menu to one",
         [](edict_t* p, const char* t) { Messaging::SendSingleMenu(p, 10, t); },
         "t1",
         10,
         {"t1"}},
        {"menu to a bot",
         [](edict_t* p, const char* t) { Messaging::SendSingleMenu(p, 10, t); },
         "bot",
         10,
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_sent.clear();
        // "To all" cases take no player, so they are handed nullptr.
        c.send(c.player ? Slot(c.player) : nullptr, "text");
        // Exactly one message per call, even when it has no recipients.
        ASSERT_EQ(1u, m_sent.size());
        EXPECT_EQ(c.type, m_sent[0].type);
        EXPECT_EQ(c.recipients, m_sent[0].recipients);
    }
}

// The text mixes control bytes, a '%' and a newline, which must reach the payload unchanged
// between each kind's fixed leading and trailing bytes, compared literally.
TEST_F(MessagingTest, PayloadsCarryTheTextUnchanged)
{
    const std::string text = "\x03Tesmar:\x04 100% [\x01ts_warnings\x04]\n";
    const struct
    {
        const char* what;
        void (*send)(const char*);
        std::string payload;
    } cases[] = {
        {"chat", Messaging::SendAllMessage, std::string(1, '\0') + text + std::string(2, '\0')},
        {"hint", Messaging::SendAllHintMessage, std::string(1, '\x01') + text + std::string(1, '\0')},
        {"centre", Messaging::SendAllCenteredMessage, std::string(1, '\x04') + text + std::string(1, '\0')},
        // All keys (-1 as 16 bits), six seconds, nothing more to come.
        {"menu", [](const char* t) { Messaging::SendAllMenu(6, t); },
         std::string("\xff\xff\x06", 3) + std::string(1, '\0') + text + std::string(1, '\0')},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_sent.clear();
        c.send(text.c_str());
        ASSERT_EQ(1u, m_sent.size());
        EXPECT_EQ(c.payload, m_sent[0].payload);
    }
}

// No message is begun for a null player, for the world's slot, or once gpGlobals is gone. TearDown
// clears gpGlobals again.
TEST_F(MessagingTest, NothingIsBegunWithoutAPlayerOrTheEngine)
{
    Messaging::SendSingleMessage(nullptr, "x");
    Messaging::SendTeamMessage(nullptr, "x");
    EXPECT_TRUE(m_sent.empty());
    // Slot 0 (the world) has no player info: no team to address.
    Messaging::SendTeamMessage(&m_edicts[0], "x");
    EXPECT_TRUE(m_sent.empty());
    gpGlobals = nullptr;
    Messaging::SendAllMessage("x");
    Messaging::SendSingleHintMessage(Slot("t1"), "x");
    EXPECT_TRUE(m_sent.empty());
}
} // namespace
