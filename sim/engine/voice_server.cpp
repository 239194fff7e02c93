#include "voice_server.h"

namespace sim
{
bool VoiceServer::GetClientListening(int receiver, int sender)
{
    if (!IsVoiceClientIndex(receiver) || !IsVoiceClientIndex(sender))
        return false;
    return m_bListening[receiver - 1][sender - 1];
}

bool VoiceServer::SetClientListening(int receiver, int sender, bool listen)
{
    // The game's voice update calls this for every pair of players, so it stays a few instructions: both
    // bounds in one test (the unsigned rows and columns are both below 64 exactly when their OR is). The
    // subtractions are unsigned: a plugin may pass INT_MIN.
    ++m_nSets;
    const unsigned row = static_cast<unsigned>(receiver) - 1u;
    const unsigned column = static_cast<unsigned>(sender) - 1u;
    if ((row | column) >= static_cast<unsigned>(VOICE_MAX_CLIENTS))
        return false;
    m_bListening[row][column] = listen;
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
} // namespace sim
