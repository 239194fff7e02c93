#pragma once
// Admin match tools for war mode: team kicks, the players' Steam IDs sent to SourceTV whenever a demo
// recording starts, and the engine's "pause", "setpause" and "unpause" refused in the middle of a round.
#include <memory>

#include "services/Feature.h"
#include "tier1/convar.h"
#include "services/ConsoleTarget.h"

class EventLog;
class KickQueue;
class PlayerQueries;
class PluginState;

// Used when a team kick command gets no reason.
#define DEFAULT_TEAM_KICK_REASON "Your team have been kicked from the server"

// The admin match commands (team kicks, ts_lo3, ts_ko3, ts_readyup) run only while the plugin is active and
// war mode is on; false, with the reason on the server console, when either is missing.
bool MayRunMatchCommand(const PluginState& state);

class TsMatch : public IFeature
{
public:
    TsMatch(const PluginState& state, const PlayerQueries& players, KickQueue& kicks, EventLog& events);
    ~TsMatch();

    // Finds the engine's "tv_record" and "pause" commands (and "setpause" and "unpause" where the engine
    // has them) and hooks them while the plugin is active; false when "tv_record" or "pause" is missing.
    bool Init();
    // Installs the command hooks while the plugin is active, removes them while it is not.
    void ConfigureHooks(bool active);
    void Switch(bool active) override { ConfigureHooks(active); }
    // Queues a kick of every player of the team and issues the kicks at once. SPEC_TEAM also takes the
    // players who have not chosen a team yet. Bots go too; SourceTV never does. The console is told how
    // many players were removed (or why none could be). The command's name is the kicks' cause in the log.
    void KickTeam(int team, const char* reason, const char* command);
    // The players' names and Steam IDs in chat: to the SourceTV client alone, or to every player.
    void PrintSteamIDs(bool toSourceTV);

    void OnTvRecordDispatchHook(const CCommand& args);
    void OnPauseDispatchHook(const CCommand& args);

private:
    // The hook handles live in the source file: the hook library's types are hidden inside the plugin
    // and must not show in a header that code outside it includes.
    struct Hooks;

    const PluginState& m_state;
    const PlayerQueries& m_players;
    KickQueue& m_kicks;
    EventLog& m_events;
    ConsoleTarget<TsMatch> m_consoleTarget{this};
    bool m_bHooked = false;
    ConCommand* m_pTvRecordCmd = nullptr;
    // "pause", then "setpause" and "unpause" (null where the engine has none).
    ConCommand* m_pauseCmds[3] = {};
    std::unique_ptr<Hooks> m_hooks;
};
