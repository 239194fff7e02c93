#pragma once
// The engine's voice server (who hears whom) and the game's rule that fills it in, pair by pair
// (voice_listening.h).
#include "game/voice_listening.h"
#include "ivoiceserver.h"

namespace sim
{
// A 64 x 64 listening matrix, a row per receiver and a column per sender. Nobody hears anybody until
// the game says so.
class VoiceServer : public IVoiceServer
{
public:
    // False for an index outside 1..64.
    bool GetClientListening(int receiver, int sender) override;
    // Records the pair; false (and nothing recorded) for an index outside 1..64.
    bool SetClientListening(int receiver, int sender, bool listen) override;
    // Clears the whole matrix.
    void Reset();
    // Calls of SetClientListening that reached the voice server since construction.
    long long GetSetCount() const { return m_nSets; }

private:
    bool m_bListening[VOICE_MAX_CLIENTS][VOICE_MAX_CLIENTS] = {}; // [receiver - 1][sender - 1]
    long long m_nSets = 0;
};
} // namespace sim
