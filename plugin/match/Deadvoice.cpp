#include "match/Deadvoice.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "services/PluginState.h"
#include "eiface.h"
#include "iplayerinfo.h"
#include "messaging/Messaging.h"
#include "tier0/platform.h"
#include "tier1/convar.h"

ConVar ts_deadvoice("ts_deadvoice", "1", 0, "Enable/Disable voice communication with dead players", true,
                    0.0f, true, 1.0f, Deadvoice::onTSDeadVoiceChange);

namespace
{
// A "vban" carries the mute list as 32-bit hexadecimal words, senders 1-32 first.
const int VBAN_WORD_BITS = 32;
const int VBAN_WORDS_KEPT = MAX_PLAYERS / VBAN_WORD_BITS;

std::uint64_t Bit(int clientIndex)
{
    return std::uint64_t(1) << (clientIndex - 1);
}

// "%x" semantics: leading blanks, an optional sign and "0x"; no digits reads as 0.
std::uint32_t ParseHexWord(const char* text)
{
    unsigned int value = 0;
    if (!text || std::sscanf(text, "%x", &value) != 1)
        return 0;
    return value;
}

} // namespace

void Deadvoice::Init(int maxClients)
{
    m_iPlayerSlots = maxClients < 0 ? 0 : (maxClients > MAX_PLAYERS ? MAX_PLAYERS : maxClients);
}

bool Deadvoice::Configure(bool active)
{
    const bool wanted = active && ts_deadvoice.GetBool() && voiceserver;
    if (wanted == m_hook.IsAdded())
        return false;
    if (wanted)
    {
        // The handler relies on these without testing them for every pair.
        if (!engine || !playerinfomanager || !gpGlobals)
        {
            tsLog(true, "[Tesmar] Voice hook could not be installed: an engine interface is missing\n");
            return false;
        }
        // Clients came, went and changed teams while the hook was out: its first pair reads them afresh.
        m_iClientsFrame = -1;
        m_iForcedFrame = -1;
        if (!m_hook.Add(voiceserver, this))
        {
            tsLog(true, "[Tesmar] Voice hook could not be installed: %s\n", hook::GetLastError());
            return false;
        }
        Msg("[Tesmar] Voice Hook Enabled\n");
        return true;
    }
    m_hook.Remove();
    Msg("[Tesmar] Voice Hook Disabled\n");
    return true;
}

PLUGIN_RESULT Deadvoice::ClientCommand(const char* name, edict_t* player, const CCommand& command)
{
    if (!name || !engine || command.ArgC() < 2)
        return PLUGIN_CONTINUE;
    const int slot = engine->IndexOfEdict(player) - 1;
    if (slot < 0 || slot >= m_iPlayerSlots)
        return PLUGIN_CONTINUE;
    if (strcasecmp(name, "vban") == 0)
    {
        std::uint64_t muted = m_muted[slot];
        for (int n = 1; n < command.ArgC() && n <= VBAN_WORDS_KEPT; ++n)
        {
            const int shift = (n - 1) * VBAN_WORD_BITS;
            muted &= ~(std::uint64_t(0xFFFFFFFFu) << shift);
            muted |= std::uint64_t(ParseHexWord(command.Arg(n))) << shift;
        }
        if (muted != m_muted[slot])
            m_iForcedFrame = -1;
        m_muted[slot] = muted;
    }
    else if (strcasecmp(name, "VModEnable") == 0)
    {
        const std::uint64_t enabled = std::strtol(command.Arg(1), nullptr, 10) != 0
                                          ? m_voiceEnabled | Bit(slot + 1)
                                          : m_voiceEnabled & ~Bit(slot + 1);
        if (enabled != m_voiceEnabled)
            m_iForcedFrame = -1;
        m_voiceEnabled = enabled;
    }
    return PLUGIN_CONTINUE;
}

void Deadvoice::RefreshClients()
{
    m_iClientsFrame = gpGlobals->framecount;
    m_connected = 0;
    const int clients = gpGlobals->maxClients < MAX_PLAYERS ? gpGlobals->maxClients : MAX_PLAYERS;
    for (int index = 1; index <= clients; ++index)
    {
        IPlayerInfo* info = GetLivePlayerInfo(engine->PEntityOfEntIndex(index));
        if (!info || !info->IsConnected())
            continue;
        m_connected |= Bit(index);
        m_team[index - 1] = info->GetTeamIndex();
    }
}

void Deadvoice::RefreshForced()
{
    if (m_iClientsFrame != gpGlobals->framecount)
        RefreshClients();
    m_iForcedFrame = gpGlobals->framecount;
    // Both ends must be connected with voice on; a receiver's own bit never survives (he is not set to
    // hear himself through the plugin). The candidates fall into a few teams: each team's members are
    // found once and given to all of them.
    std::uint64_t rest = m_connected & m_voiceEnabled;
    for (std::uint64_t& forced : m_forced)
        forced = 0;
    while (rest != 0)
    {
        const int team = m_team[__builtin_ctzll(rest)];
        std::uint64_t mates = 0;
        for (std::uint64_t scan = rest; scan != 0; scan &= scan - 1)
        {
            if (m_team[__builtin_ctzll(scan)] == team)
                mates |= scan & -scan;
        }
        rest &= ~mates;
        for (std::uint64_t member = mates; member != 0; member &= member - 1)
        {
            const int slot = __builtin_ctzll(member);
            m_forced[slot] = mates & ~(member & -member) & ~m_muted[slot];
        }
    }
}

bool Deadvoice::FilterListening(int& receiver, int& sender, bool& listen)
{
    // A pair the game lets through is left alone. Both indexes are client indexes (1..64) exactly when
    // their predecessors, or'ed, stay below 64.
    const unsigned receiverBit = static_cast<unsigned>(receiver) - 1u;
    const unsigned senderBit = static_cast<unsigned>(sender) - 1u;
    if (listen || (receiverBit | senderBit) >= MAX_PLAYERS)
        return true;
    if (__builtin_expect(m_iForcedFrame != gpGlobals->framecount, 0))
        return false;
    if (__builtin_expect((m_forced[receiverBit] >> senderBit & 1u) != 0, 0))
        listen = true;
    return true;
}

void Deadvoice::onTSDeadVoiceChange(IConVar* var, const char* oldValue, float oldFloat)
{
    Deadvoice* deadvoice = ConsoleTarget<Deadvoice>::Get();
    if (!deadvoice || !deadvoice->m_state.IsActive() || IsSameConVarText(ts_deadvoice, oldValue))
        return;
    deadvoice->Configure(true);
    Messaging::SendAllMessage(ts_deadvoice.GetBool() ? "\x03Tesmar:\x04 Deadvoice Enabled\n"
                                                     : "\x03Tesmar:\x04 Deadvoice Disabled\n");
}
