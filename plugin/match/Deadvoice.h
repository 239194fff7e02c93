#pragma once
// Voice between team mates whether they are alive or dead. A filter on the engine's
// SetClientListening turns the game's "no" into a "yes" for two connected players of one team, unless
// the receiver muted the sender or either of them switched voice off (the game gives a player with voice
// off no voice at all), which the plugin learns from the clients' own "vban" and "VModEnable" reports.
#include <cstdint>

#include "services/Feature.h"
#include "services/ConsoleTarget.h"
#include "services/PluginCommon.h"
#include "hook/hook.h"
#include "iserverplugin.h"
#include "ivoiceserver.h"

class ConVar;
class CCommand;
class IConVar;
class PluginState;

extern ConVar ts_deadvoice;

class Deadvoice : public IFeature
{
public:
    void ServerActivate(int maxClients) override { Init(maxClients); }
    explicit Deadvoice(const PluginState& state) : m_state(state) {}

    // Client slots the mute lists cover from the next report on: the server's maximum, capped at 64.
    void Init(int maxClients);
    // Installs the hook while the plugin is active and ts_deadvoice is on, removes it otherwise; true
    // when it installed or removed it.
    bool Configure(bool active);
    void Switch(bool active) override { Configure(active); }
    // Records "vban" and "VModEnable"; the game always receives them too.
    PLUGIN_RESULT ClientCommand(const char* name, edict_t* player, const CCommand& command);
    static void onTSDeadVoiceChange(IConVar* var, const char* oldValue, float oldFloat);

private:
    // Runs for every pair the game sets (64 x 63 of them at each voice update of a full server), inside the
    // engine's call: turns a "no" into a "yes" for a pair made audible. False, having changed nothing,
    // when the decisions are not those of this frame yet.
    bool FilterListening(int& receiver, int& sender, bool& listen);
    // Decides, for every receiver, the senders he is made to hear: both connected on one team, voice on at
    // both ends, not muted by him. Once a server frame, at the first pair the game sets in it, and again
    // in that frame only after a "vban" or "VModEnable" changed something.
    void RefreshForced();
    // Reads every client's connection and team; once per server frame.
    void RefreshClients();

    using ListeningFilter = hook::DeclareFilter<&IVoiceServer::SetClientListening,
                                                &Deadvoice::FilterListening, &Deadvoice::RefreshForced>;

    const PluginState& m_state;
    ConsoleTarget<Deadvoice> m_consoleTarget{this};
    hook::Handle<ListeningFilter> m_hook;
    int m_iPlayerSlots = 0;
    // Bit s-1 of m_muted[r-1]: receiver r has muted sender s.
    std::uint64_t m_muted[MAX_PLAYERS] = {};
    // Bit c-1: client c reported voice switched on.
    std::uint64_t m_voiceEnabled = 0;
    int m_iClientsFrame = -1;      // framecount of the last RefreshClients; -1: never
    std::uint64_t m_connected = 0; // bit c-1: client c is connected
    int m_team[MAX_PLAYERS] = {};
    // Bit s-1 of m_forced[r-1]: receiver r is made to hear sender s. Valid while m_iForcedFrame is the
    // server's framecount; -1 after a change of the mute lists or voice switches, or before the first.
    std::uint64_t m_forced[MAX_PLAYERS] = {};
    int m_iForcedFrame = -1;
};
