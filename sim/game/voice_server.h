#pragma once
// The engine's voice server (who hears whom) and the game's rule that fills it in, pair by pair.
#include <cstdint>
#include <vector>

#include "ivoiceserver.h"

namespace sim
{
constexpr int VOICE_MAX_CLIENTS = 64;

// A client index the voice tables have a row for (1..64).
inline bool IsVoiceClientIndex(int index)
{
    return index >= 1 && index <= VOICE_MAX_CLIENTS;
}

// A 65 x 65 listening matrix indexed by client index (row 0 and column 0 unused). Nobody hears anybody
// until the game says so.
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
    bool m_bListening[VOICE_MAX_CLIENTS + 1][VOICE_MAX_CLIENTS + 1] = {};
    long long m_nSets = 0;
};

// One client as the game's voice rule sees him.
struct VoiceParticipant
{
    int clientIndex = 0;
    bool connected = false;
    bool alive = false;
    int team = 0;
    bool voiceEnabled = true; // his client reported voice switched on: he hears what the rule allows
    std::uint64_t muted = 0;  // bit s-1: he has muted the sender with client index s
};

// The game's rule without all-talk: only team mates hear each other; living players hear only the
// living, the dead hear their whole team. Spectators and unassigned players are never alive, so they
// hear the others of their own team.
bool GameAllowsListening(const VoiceParticipant& receiver, const VoiceParticipant& sender);

// The game's voice update: for every ordered pair of distinct connected participants, calls
// voice->SetClientListening(receiver, sender, heard) through the interface, heard being the rule for a
// receiver with voice on who has not muted the sender, so a plugin's hook on that
// virtual function sees every call and can change what is recorded.
void UpdateVoiceListening(IVoiceServer* voice, const std::vector<VoiceParticipant>& players);
} // namespace sim
