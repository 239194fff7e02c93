/*
 * Keeps what each client reported about voice and decides when a voice update is due.
 * ClientCommand parses the two voice commands into per-slot state, ClientGone clears a slot, and
 * Describe copies that state into a VoiceParticipant for the listening rule. Indices outside 1..64
 * read as voice off and nothing muted.
 */
#include "game/voice_game_manager.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace sim
{
namespace
{
// The game reads the words of "vban" as the client wrote them, hexadecimal.
std::uint32_t ParseHexWord(const std::string& text)
{
    // Text that is not hex yields 0, muting nobody from that word.
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}
} // namespace

bool VoiceGameManager::ClientCommand(int clientIndex, const std::vector<std::string>& args)
{
    if (args.empty())
        return false;
    const bool vban = strcasecmp(args[0].c_str(), "vban") == 0;
    if (!vban && strcasecmp(args[0].c_str(), "VModEnable") != 0)
        return false;
    // A recognised command is reported as handled even when it is ignored for a bad index or a
    // missing argument.
    if (!IsVoiceClientIndex(clientIndex) || args.size() < 2)
        return true;
    if (!vban)
    {
        m_voiceEnabled[clientIndex] = std::atoi(args[1].c_str()) != 0;
        return true;
    }
    std::uint64_t mask = 0;
    // The first word covers clients 1..32, the second 33..64: "vban 5 1" gives mask 0x100000005,
    // muting clients 1, 3 and 33; words past the second are ignored.
    for (size_t word = 1; word < args.size() && word <= 2; ++word)
        mask |= static_cast<std::uint64_t>(ParseHexWord(args[word])) << (32 * (word - 1));
    m_muted[clientIndex] = mask;
    return true;
}

void VoiceGameManager::ClientGone(int clientIndex)
{
    if (!IsVoiceClientIndex(clientIndex))
        return;
    m_voiceEnabled[clientIndex] = false;
    m_muted[clientIndex] = 0;
}

bool VoiceGameManager::UpdateDue(double now)
{
    // The small tolerance makes a time equal to the schedule count as due despite rounding.
    if (now + 1e-9 < m_nextUpdate)
        return false;
    // Scheduled from the current time, so a late frame moves later updates too: due at 0.3, seen
    // at 0.31, next at 0.61.
    m_nextUpdate = now + VOICE_UPDATE_INTERVAL;
    return true;
}

void VoiceGameManager::Describe(VoiceParticipant& participant) const
{
    participant.voiceEnabled = VoiceEnabled(participant.clientIndex);
    participant.muted = MutedMask(participant.clientIndex);
}

bool VoiceGameManager::VoiceEnabled(int clientIndex) const
{
    return IsVoiceClientIndex(clientIndex) && m_voiceEnabled[clientIndex];
}

std::uint64_t VoiceGameManager::MutedMask(int clientIndex) const
{
    return IsVoiceClientIndex(clientIndex) ? m_muted[clientIndex] : 0;
}
} // namespace sim
