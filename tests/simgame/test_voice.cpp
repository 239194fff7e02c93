// The voice server's matrix and the game's listening rule, applied pair by pair through the interface.
#include <climits>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice_server.h"
#include "game/voice_listening.h"

namespace
{
// Counts the calls and forces one pair on, as a plugin's pre-hook on SetClientListening could.
class OverridingVoiceServer : public sim::VoiceServer
{
public:
    bool SetClientListening(int receiver, int sender, bool listen) override
    {
        m_Calls.insert({receiver, sender});
        ++m_nCalls;
        if (receiver == 1 && sender == 2)
            listen = true;
        return sim::VoiceServer::SetClientListening(receiver, sender, listen);
    }

    std::set<std::pair<int, int>> m_Calls;
    int m_nCalls = 0;
};

TEST(SimGameVoice, LivingHearLivingTeamMatesDeadHearTheirWholeTeam)
{
    const std::vector<sim::VoiceParticipant> players = {
        {1, true, true, 2},  // living terrorist
        {2, true, false, 2}, // dead terrorist
        {3, true, true, 3},  // living counter-terrorist
        {4, true, false, 3}, // dead counter-terrorist
        {5, true, false, 1}, // spectator
        {6, true, false, 1}, // spectator
        {7, false, true, 2}, // connecting terrorist
    };
    sim::VoiceServer voice;
    sim::UpdateVoiceListening(&voice, players);
    const struct
    {
        int receiver, sender;
        bool hears;
    } rows[] = {
        {1, 2, false}, {2, 1, true}, {3, 4, false}, {4, 3, true},  {1, 3, false}, {2, 4, false},
        {4, 2, false}, {5, 6, true}, {6, 5, true},  {5, 1, false}, {1, 7, false}, {7, 1, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(voice.GetClientListening(row.receiver, row.sender), row.hears)
            << row.receiver << " hears " << row.sender;

    OverridingVoiceServer hooked;
    sim::UpdateVoiceListening(&hooked, players);
    EXPECT_EQ(hooked.m_nCalls, 6 * 5) << "every ordered pair of connected players, once";
    EXPECT_EQ(hooked.m_Calls.size(), 30u);
    EXPECT_TRUE(hooked.GetClientListening(1, 2)) << "the override decides what is recorded";
    EXPECT_FALSE(hooked.GetClientListening(3, 4));
}

// Every call of the update, in order.
class RecordingVoiceServer : public IVoiceServer
{
public:
    bool GetClientListening(int, int) override { return false; }
    bool SetClientListening(int receiver, int sender, bool listen) override
    {
        m_Calls.emplace_back(receiver, sender, listen);
        return true;
    }

    std::vector<std::tuple<int, int, bool>> m_Calls;
};

// The calls the update must make, written out from its contract: every ordered pair of distinct connected
// participants in their order, heard when the receiver's voice is on, he has not muted the sender and the
// game's rule allows it.
std::vector<std::tuple<int, int, bool>> ExpectedCalls(const std::vector<sim::VoiceParticipant>& players)
{
    std::vector<std::tuple<int, int, bool>> calls;
    for (const sim::VoiceParticipant& r : players)
    {
        for (const sim::VoiceParticipant& s : players)
        {
            if (!r.connected || !s.connected || r.clientIndex == s.clientIndex)
                continue;
            const bool muted =
                s.clientIndex >= 1 && s.clientIndex <= 64 && (r.muted >> (s.clientIndex - 1) & 1u);
            calls.emplace_back(r.clientIndex, s.clientIndex,
                               r.voiceEnabled && !muted && sim::GameAllowsListening(r, s));
        }
    }
    return calls;
}

sim::VoiceParticipant Player(int index, int team, bool alive, bool voiceOn = true, std::uint64_t muted = 0)
{
    sim::VoiceParticipant p;
    p.clientIndex = index;
    p.connected = true;
    p.alive = alive;
    p.team = team;
    p.voiceEnabled = voiceOn;
    p.muted = muted;
    return p;
}

// A full server: both teams with living and dead players, spectators, mutes (of team mates, of the
// other team, of client 64) and voice switched off.
std::vector<sim::VoiceParticipant> FullServer()
{
    std::vector<sim::VoiceParticipant> players;
    for (int i = 1; i <= 64; ++i)
    {
        const int team = i % 7 == 0 ? 1 : 2 + i % 2;
        std::uint64_t muted = 0;
        if (i % 5 == 0)
            muted = (std::uint64_t(1) << (i % 64)) | (std::uint64_t(1) << 63) | 0x5;
        players.push_back(Player(i, team, i % 3 != 0, i % 11 != 0, muted));
    }
    return players;
}

TEST(SimGameVoice, UpdateCallsEveryPairInOrderWithTheRulesAnswer)
{
    std::vector<sim::VoiceParticipant> withGap = FullServer();
    withGap[9].connected = false;
    withGap.erase(withGap.begin() + 40, withGap.begin() + 50);
    const struct
    {
        std::string name;
        std::vector<sim::VoiceParticipant> players;
    } rows[] = {
        {"a full server", FullServer()},
        {"a connecting player and free slots", withGap},
        {"players out of index order, an unusual team number",
         {Player(9, 3, true), Player(2, 7, false), Player(5, 3, false, true, 1u << 8), Player(3, 7, true)}},
        {"nobody", {}},
        {"one player", {Player(1, 2, true)}},
        // Indices the voice tables have no row for, and one index twice: the pairs still go out.
        {"an index outside 1..64",
         {Player(0, 2, true), Player(1, 2, true), Player(65, 2, false), Player(64, 2, true, true, ~0ull)}},
        {"one index twice",
         {Player(4, 2, true), Player(4, 3, true), Player(6, 2, false), Player(7, 3, true)}},
    };
    for (const auto& row : rows)
    {
        RecordingVoiceServer voice;
        sim::UpdateVoiceListening(&voice, row.players);
        EXPECT_EQ(voice.m_Calls, ExpectedCalls(row.players)) << row.name;
    }
}

TEST(SimGameVoice, MatrixRefusesIndicesAtTheEndsOfTheIntRange)
{
    sim::VoiceServer voice;
    for (int index : {INT_MIN, INT_MIN + 1, -1, INT_MAX})
    {
        EXPECT_FALSE(voice.SetClientListening(index, 1, true)) << index;
        EXPECT_FALSE(voice.SetClientListening(1, index, true)) << index;
        EXPECT_FALSE(voice.GetClientListening(index, 1)) << index;
    }
    EXPECT_FALSE(voice.GetClientListening(1, 1));
}

TEST(SimGameVoice, MatrixAcceptsOnlyClientIndices)
{
    sim::VoiceServer voice;
    EXPECT_TRUE(voice.SetClientListening(64, 1, true));
    EXPECT_TRUE(voice.GetClientListening(64, 1));
    EXPECT_FALSE(voice.GetClientListening(1, 64));
    EXPECT_FALSE(voice.SetClientListening(0, 1, true));
    EXPECT_FALSE(voice.SetClientListening(1, 65, true));
    EXPECT_FALSE(voice.GetClientListening(65, 1));
    voice.Reset();
    EXPECT_FALSE(voice.GetClientListening(64, 1));
}
} // namespace
