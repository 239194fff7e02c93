// The voice server's matrix and the game's listening rule, applied pair by pair through the interface.
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "game/voice_server.h"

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
