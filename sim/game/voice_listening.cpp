// The voice update. Only the interface of the voice server is known here, so the compiler cannot guess
// the engine's own implementation behind the call and inline it in the pair loop: with a plugin's hook
// installed every call goes through the patched entry, and the loop is kept for that path.
#include "game/voice_listening.h"

namespace sim
{
namespace
{
// A client's bit in the masks below (bit s-1 for client s, as in a mute mask); 0 outside 1..64.
std::uint64_t ClientBit(int index)
{
    return IsVoiceClientIndex(index) ? std::uint64_t(1) << (index - 1) : 0;
}

// Whom each receiver may hear, as masks of client bits, built once per update so that each of the
// update's pairs is a bit test rather than the rule's comparisons: the connected members of each team,
// and the connected players alive.
class ListeningMasks
{
public:
    explicit ListeningMasks(const std::vector<VoiceParticipant>& players)
    {
        for (const VoiceParticipant& p : players)
        {
            const std::uint64_t bit = ClientBit(p.clientIndex);
            if (!p.connected || !bit)
                continue;
            AddToTeam(p.team, bit);
            if (p.alive)
                m_alive |= bit;
        }
    }

    // The senders of 1..64 this receiver hears: the game's rule, his voice switch and his mutes.
    std::uint64_t Heard(const VoiceParticipant& receiver) const
    {
        if (!receiver.voiceEnabled)
            return 0;
        const std::uint64_t heard = TeamMask(receiver.team) & ~receiver.muted;
        return receiver.alive ? heard & m_alive : heard;
    }

private:
    void AddToTeam(int team, std::uint64_t bit)
    {
        for (int i = 0; i < m_teamCount; ++i)
        {
            if (m_teams[i] == team)
            {
                m_masks[i] |= bit;
                return;
            }
        }
        // Each entry has at least one of the 64 bits, so there are never more entries than bits.
        m_teams[m_teamCount] = team;
        m_masks[m_teamCount++] = bit;
    }

    std::uint64_t TeamMask(int team) const
    {
        for (int i = 0; i < m_teamCount; ++i)
            if (m_teams[i] == team)
                return m_masks[i];
        return 0;
    }

    int m_teams[VOICE_MAX_CLIENTS];
    std::uint64_t m_masks[VOICE_MAX_CLIENTS];
    int m_teamCount = 0;
    std::uint64_t m_alive = 0;
};

// The update pair by pair through the rule, for a set of players the masks cannot hold (an index
// outside 1..64, or one index twice): the same calls in the same order.
void UpdateVoiceListeningByRule(IVoiceServer* voice, const std::vector<VoiceParticipant>& players)
{
    for (const VoiceParticipant& receiver : players)
    {
        if (!receiver.connected)
            continue;
        for (const VoiceParticipant& sender : players)
        {
            if (!sender.connected || sender.clientIndex == receiver.clientIndex)
                continue;
            const bool muted = IsVoiceClientIndex(sender.clientIndex) &&
                               (receiver.muted >> (sender.clientIndex - 1) & 1u) != 0;
            voice->SetClientListening(receiver.clientIndex, sender.clientIndex,
                                      receiver.voiceEnabled && !muted &&
                                          GameAllowsListening(receiver, sender));
        }
    }
}
} // namespace

bool GameAllowsListening(const VoiceParticipant& receiver, const VoiceParticipant& sender)
{
    if (receiver.team != sender.team)
        return false;
    return !receiver.alive || sender.alive;
}

void UpdateVoiceListening(IVoiceServer* voice, const std::vector<VoiceParticipant>& players)
{
    if (!voice)
        return;
    // The senders in the update's order, as client indices: the pair loop below is the sweep's hot path
    // (64 x 63 calls on a full server) and reads nothing else of them.
    int senders[VOICE_MAX_CLIENTS];
    int count = 0;
    std::uint64_t seen = 0;
    for (const VoiceParticipant& p : players)
    {
        if (!p.connected)
            continue;
        const std::uint64_t bit = ClientBit(p.clientIndex);
        if (!bit || (seen & bit) != 0)
            return UpdateVoiceListeningByRule(voice, players);
        seen |= bit;
        senders[count++] = p.clientIndex;
    }
    const ListeningMasks masks(players);
    int position = 0; // the receiver's own place among the senders: every other one is a pair
    for (const VoiceParticipant& receiver : players)
    {
        if (!receiver.connected)
            continue;
        const int r = receiver.clientIndex;
        const std::uint64_t heard = masks.Heard(receiver);
        for (int i = 0; i < position; ++i)
            voice->SetClientListening(r, senders[i], (heard >> (senders[i] - 1) & 1u) != 0);
        for (int i = position + 1; i < count; ++i)
            voice->SetClientListening(r, senders[i], (heard >> (senders[i] - 1) & 1u) != 0);
        ++position;
    }
}
} // namespace sim
