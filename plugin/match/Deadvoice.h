#pragma once
// Voice between team mates whether they are alive or dead. A pre-hook on the engine's
// SetClientListening turns the game's "no" into a "yes" for two connected players of one team, unless
// the receiver muted the sender or either of them switched voice off (the game gives a player with voice
// off no voice at all), which the plugin learns from the clients' own "vban" and "VModEnable" reports.
#include <cstdint>

#include "core/ConsoleTarget.h"
#include "core/tesmar_globals.h"
#include "hook/hook.h"
#include "iserverplugin.h"
#include "ivoiceserver.h"

class ConVar;
class CCommand;
class IConVar;
class PluginState;

extern ConVar ts_deadvoice;

class Deadvoice
{
public:
    using ListeningHook = hook::Declare<&IVoiceServer::SetClientListening>;

    explicit Deadvoice(const PluginState& state) : m_state(state) {}

    // Client slots the mute lists cover from the next report on: the server's maximum, capped at 64.
    void Init(int maxClients);
    // Installs the hook while the plugin is active and ts_deadvoice is on, removes it otherwise; true
    // when it installed or removed it.
    bool Configure();
    // Records "vban" and "VModEnable"; the game always receives them too.
    PLUGIN_RESULT ClientCommand(const char* name, edict_t* player, const CCommand& command);
    bool OnSetClientListeningHook(int receiver, int sender, bool listen);
    static void onTSDeadVoiceChange(IConVar* var, const char* oldValue, float oldFloat);

private:
    // True when the pair is forced audible: no mute, voice on at both ends, both connected on one team.
    bool PairQualifies(int receiver, int sender);
    // Reads every client's connection and team once per server frame: the game sets all 64 x 63 pairs
    // in one go, and looking both players up again for every pair would cost the frame dearly.
    void RefreshClients();

    const PluginState& m_state;
    ConsoleTarget<Deadvoice> m_consoleTarget{this};
    hook::Handle<ListeningHook> m_hook;
    int m_iPlayerSlots = 0;
    // Bit s-1 of m_muted[r-1]: receiver r has muted sender s.
    std::uint64_t m_muted[MAX_PLAYERS] = {};
    // Bit c-1: client c reported voice switched on.
    std::uint64_t m_voiceEnabled = 0;
    int m_iClientsFrame = -1;      // framecount of the last RefreshClients; -1: never
    std::uint64_t m_connected = 0; // bit c-1: client c is connected
    int m_team[MAX_PLAYERS] = {};
};
