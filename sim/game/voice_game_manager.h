#pragma once
// The game's half of voice: what every client reported about himself ("VModEnable": whether his voice
// is switched on, "vban": whom he has muted) and when the game next tells the engine's voice server
// who hears whom. The game does that on a timer, not every frame.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/voice_server.h"
#include "game/voice_listening.h"

namespace sim
{
// Seconds between two voice updates of the game.
constexpr double VOICE_UPDATE_INTERVAL = 0.3;

class VoiceGameManager
{
public:
    // "vban" and "VModEnable" from a client (index 1..64); false for any other command. args[0] is the
    // command name. A client with voice off hears nobody; a muted sender is not heard by the client.
    bool ClientCommand(int clientIndex, const std::vector<std::string>& args);
    // The slot's reports are forgotten when its client leaves: the next one reports his own.
    void ClientGone(int clientIndex);
    // The first update of a level runs on its first frame.
    void LevelStart() { m_nextUpdate = 0.0; }
    // True when an update is due at this game time; schedules the next one.
    bool UpdateDue(double now);
    // Fills in what the client reported (voice on, mutes) for the game's listening rule.
    void Describe(VoiceParticipant& participant) const;

    bool VoiceEnabled(int clientIndex) const;
    std::uint64_t MutedMask(int clientIndex) const;

private:
    bool m_voiceEnabled[VOICE_MAX_CLIENTS + 1] = {};
    std::uint64_t m_muted[VOICE_MAX_CLIENTS + 1] = {};
    double m_nextUpdate = 0.0;
};
} // namespace sim
