/*
 * Stores who hears whom in a bounds-checked matrix and fills it from the game's rule.
 * UpdateVoiceListening asks GameAllowsListening for each ordered pair of distinct connected
 * participants and passes the answer through the IVoiceServer interface. SetClientListening counts
 * every call it receives, so the count shows how many calls an update made.
 */
#include "game/voice_server.h"

namespace sim
{
bool VoiceServer::GetClientListening(int receiver, int sender)
{
    if (!IsVoiceClientIndex(receiver) || !IsVoiceClientIndex(sender))
        return false;
    return m_bListening[receiver][sender];
}

bool VoiceServer::SetClientListening(int receiver, int sender, bool listen)
{
    // Counted before the index check, so rejected calls are counted as well.
    ++m_nSets;
    if (!IsVoiceClientIndex(receiver) || !IsVoiceClientIndex(sender))
        return false;
    m_bListening[receiver][sender] = listen;
    return true;
}

void VoiceServer::Reset()
{
    for (auto& row : m_bListening)
    {
        for (bool& cell : row)
            cell = false;
    }
}

bool GameAllowsListening(const VoiceParticipant& receiver, const VoiceParticipant& sender)
{
    if (receiver.team != sender.team)
        return false;
    // A living receiver hears only living team mates; a dead one hears his team whether they are
    // alive or not.
    return !receiver.alive || sender.alive;
}

void UpdateVoiceListening(IVoiceServer* voice, const std::vector<VoiceParticipant>& players)
{
    if (!voice)
        return;
    for (const VoiceParticipant& receiver : players)
    {
        if (!receiver.connected)
            continue;
        for (const VoiceParticipant& sender : players)
        {
            // Pairs are skipped by index, so a duplicated index is never paired with itself.
            if (!sender.connected || sender.clientIndex == receiver.clientIndex)
                continue;
            // An index outside 1..64 has no mute bit and counts as not muted, which also keeps the
            // shift in range.
            const bool muted = IsVoiceClientIndex(sender.clientIndex) &&
                               (receiver.muted >> (sender.clientIndex - 1) & 1u) != 0;
            // A receiver with voice off gets false for every sender.
            voice->SetClientListening(receiver.clientIndex, sender.clientIndex,
                                      receiver.voiceEnabled && !muted &&
                                          GameAllowsListening(receiver, sender));
        }
    }
}
} // namespace sim
