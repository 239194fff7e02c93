#pragma once
// The engine's voice server: who hears whom, as the game's voice update fills it in pair by pair.
#include "ivoiceserver.h"

namespace sim
{
constexpr int VOICE_MAX_CLIENTS = 64;

// A client index the voice tables have a row for (1..64).
inline bool IsVoiceClientIndex(int index)
{
    return index >= 1 && index <= VOICE_MAX_CLIENTS;
}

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
