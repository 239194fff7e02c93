#pragma once
// The game's rule of who hears whom and its voice update, which tells the engine's voice server the
// rule's answer for every pair of players. Kept apart from the voice server itself: the update calls it
// through the interface only, for every pair, and a plugin's hook on that call must see each one.
#include <cstdint>
#include <vector>

#include "engine/voice_server.h"

namespace sim
{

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
