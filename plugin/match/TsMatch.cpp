/*
 * Provides the war-mode match tools: the MayRunMatchCommand gate used by admin match commands,
 * three team kick commands that queue kicks through KickQueue, and engine command hooks. Init
 * looks up tv_record and the pause commands, then ConfigureHooks installs or removes the hooks
 * whenever the plugin's active state changes through Switch. The tv_record hook sends every
 * human's Steam ID to SourceTV after recording starts. The pause hooks cancel pausing mid-round
 * and log each refusal through EventLog. The hook handles live in the Hooks struct owned by
 * m_hooks.
 */
#include "match/TsMatch.h"

#include <cstdio>
#include <string>

#include "services/EventLog.h"
#include "services/KickQueue.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "hook/hook.h"
#include "iplayerinfo.h"
#include "messaging/Messaging.h"
#include "tier0/dbg.h"

namespace
{
const char* const TV_RECORD_COMMAND = "tv_record";
// Every command that pauses or resumes the server; the first one the engine must have.
const char* const PAUSE_COMMANDS[] = {"pause", "setpause", "unpause"};
// The element count of PAUSE_COMMANDS is 3, which matches the size of m_pauseCmds.
const int PAUSE_COMMAND_COUNT = sizeof(PAUSE_COMMANDS) / sizeof(PAUSE_COMMANDS[0]);

// Blank chat lines around the Steam ID list, so it stands apart in the chat history and the demo.
const int STEAM_ID_LIST_PADDING = 8;

// Sends one line either to the SourceTV client alone or to every player's chat.
void SendSteamIDLine(bool toSourceTV, edict_t* sourceTV, const char* text)
{
    if (toSourceTV)
        Messaging::SendSourceTVMessage(sourceTV, text);
    else
        Messaging::SendAllMessage(text);
}

// The three team kick commands share everything but their team and usage line.
void TeamKickCommand(const CCommand& args, int team, const char* usage)
{
    // More than one word means an unquoted reason. For example, ts_kickt cheating team gives ArgC
    // 3 and prints only the usage line, while ts_kickt "cheating team" gives ArgC 2. Arg(0), the
    // command's own name, becomes the kick cause.
    if (args.ArgC() > 2)
    {
        Msg("%s", usage);
        return;
    }
    if (TsMatch* match = ConsoleTarget<TsMatch>::Get())
        match->KickTeam(team, args.ArgC() == 2 ? args.Arg(1) : DEFAULT_TEAM_KICK_REASON, args.Arg(0));
}

void ts_kickt(const CCommand& args)
{
    TeamKickCommand(args, T_TEAM, "ts_kickt format: ts_kickt <REASON>\n");
}

void ts_kickct(const CCommand& args)
{
    TeamKickCommand(args, CT_TEAM, "ts_kickct format: ts_kickct <REASON>\n");
}

void ts_kickspec(const CCommand& args)
{
    TeamKickCommand(args, SPEC_TEAM, "ts_kickspec format: ts_kickspec <REASON>\n");
}
} // namespace

bool MayRunMatchCommand(const PluginState& state)
{
    // The plugin's active state is checked before war mode, so only the first missing condition is
    // reported.
    if (!state.IsActive())
    {
        Msg("[Tesmar] Plugin must be active to run this command! (ts_active)\n");
        return false;
    }
    if (!ts_warmode.GetBool())
    {
        Msg("[Tesmar] ts_warmode must be enabled to use this function\n");
        return false;
    }
    return true;
}

static ConCommand ts_kickt_command("ts_kickt", ts_kickt, "Kick all terrorist team players");
static ConCommand ts_kickct_command("ts_kickct", ts_kickct, "Kick all counter-terrorist team players");
static ConCommand ts_kickspec_command("ts_kickspec", ts_kickspec, "Kick all spectating players");

struct TsMatch::Hooks
{
    using DispatchHook = hook::Declare<&ConCommand::Dispatch>;

    // Adds one command hook and says so on the console; a refusal is logged with the hook library's reason.
    static void Add(hook::Handle<DispatchHook>& handle, ConCommand* command, hook::Phase phase,
                    TsMatch* owner, void (TsMatch::*handler)(const CCommand&), const char* name)
    {
        if (handle.Add(command, phase, owner, handler))
            Msg("[Tesmar] Hooked Server ConCommand \"%s\"\n", name);
        else
            tsLog(true, "[Tesmar] Unable to hook Server ConCommand \"%s\": %s\n", name, hook::GetLastError());
    }

    hook::Handle<DispatchHook> tvRecord;
    hook::Handle<DispatchHook> pause[PAUSE_COMMAND_COUNT];
};

TsMatch::TsMatch(const PluginState& state, const PlayerQueries& players, KickQueue& kicks, EventLog& events)
    : m_state(state), m_players(players), m_kicks(kicks), m_events(events), m_hooks(new Hooks())
{
}

TsMatch::~TsMatch() = default;

bool TsMatch::Init()
{
    // Only tv_record and pause are required; a missing setpause or unpause leaves a null slot that
    // ConfigureHooks skips.
    m_pTvRecordCmd = GetConCommand(TV_RECORD_COMMAND);
    for (int i = 0; i < PAUSE_COMMAND_COUNT; ++i)
        m_pauseCmds[i] = GetConCommand(PAUSE_COMMANDS[i]);
    if (!m_pTvRecordCmd || !m_pauseCmds[0])
        return false;
    ConfigureHooks(m_state.IsActive());
    return true;
}

void TsMatch::ConfigureHooks(bool active)
{
    if (!m_pTvRecordCmd || !m_pauseCmds[0])
        return;
    // m_bHooked makes repeated calls with the same state do nothing. It is set even when a hook
    // fails to add, so a failed hook is only tried again after the plugin is switched off and on.
    if (active && !m_bHooked)
    {
        // tv_record is hooked after dispatch so the Steam IDs are sent once recording has begun
        // and land in the demo. The pause commands are hooked before dispatch so
        // OnPauseDispatchHook can cancel them.
        Hooks::Add(m_hooks->tvRecord, m_pTvRecordCmd, hook::POST, this, &TsMatch::OnTvRecordDispatchHook,
                   TV_RECORD_COMMAND);
        for (int i = 0; i < PAUSE_COMMAND_COUNT; ++i)
        {
            if (m_pauseCmds[i])
                Hooks::Add(m_hooks->pause[i], m_pauseCmds[i], hook::PRE, this, &TsMatch::OnPauseDispatchHook,
                           PAUSE_COMMANDS[i]);
        }
        m_bHooked = true;
    }
    else if (!active && m_bHooked)
    {
        // The unhook line is printed only for handles whose Remove returns true.
        if (m_hooks->tvRecord.Remove())
            Msg("[Tesmar] Unhooked Server ConCommand \"%s\"\n", TV_RECORD_COMMAND);
        for (int i = 0; i < PAUSE_COMMAND_COUNT; ++i)
        {
            if (m_hooks->pause[i].Remove())
                Msg("[Tesmar] Unhooked Server ConCommand \"%s\"\n", PAUSE_COMMANDS[i]);
        }
        m_bHooked = false;
    }
}

void TsMatch::KickTeam(int team, const char* reason, const char* command)
{
    if (!MayRunMatchCommand(m_state) || !engine || !gpGlobals)
        return;
    int removed = 0;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        IPlayerInfo* info = GetLivePlayerInfo(entity);
        if (!info || !info->IsPlayer() || info->IsHLTV())
            continue;
        const int playerTeam = info->GetTeamIndex();
        // For SPEC_TEAM, a player with no team yet (UNDEFINED_TEAM) also counts; any other team
        // must match exactly. SourceTV and slots without live player info are skipped.
        const bool onTeam =
            team == SPEC_TEAM ? playerTeam == SPEC_TEAM || playerTeam == UNDEFINED_TEAM : playerTeam == team;
        // The queue cleans the reason of anything that could end the kick command and start another.
        if (!onTeam)
            continue;
        m_kicks.Kick(entity, reason, {"cause", command});
        // Only players who actually landed on the queue are counted, so the total can be lower
        // than the team size.
        removed += m_kicks.IsOnKickQueue(entity) ? 1 : 0;
    }
    // Issues all queued kicks together after the scan, then reports the count, for example
    // "ts_kickt: kicked 1 player".
    m_kicks.ActionAll();
    Msg("[Tesmar] %s: kicked %d player%s\n", command, removed, removed == 1 ? "" : "s");
}

void TsMatch::OnTvRecordDispatchHook(const CCommand& args)
{
    if (m_state.IsActive() && ts_warmode.GetBool() && args.ArgC() >= 1)
        PrintSteamIDs(true);
}

void TsMatch::OnPauseDispatchHook(const CCommand& args)
{
    // Pausing is for freeze time and the break between rounds; mid-round it would hand one side a
    // tactical time-out.
    if (!m_state.IsActive() || !ts_warmode.GetBool() || !cvar_sv_pausable || !cvar_sv_pausable->GetBool() ||
        m_state.IsRoundEnd() || m_state.IsFreezeTime())
        return;
    // Reached only in war mode, with sv_pausable on and the round in play. MRES_SUPERCEDE keeps
    // the engine's own pause command from running, which works because this hook runs before
    // dispatch.
    hook::SetResult(MRES_SUPERCEDE);
    Msg("[Tesmar] %s refused: in war mode the game pauses only in freeze time or after the round\n",
        args.Arg(0));
    // The refusal is logged with the full command line, arguments included.
    m_events.CommandEvent("refused_command",
                          {{"protection", protection::PAUSE}, {"command", args.GetCommandString()}});
}

void TsMatch::PrintSteamIDs(bool toSourceTV)
{
    if (!engine || !gpGlobals)
        return;
    edict_t* sourceTV = nullptr;
    // For SourceTV, the list needs the SourceTV client; without one nothing is sent.
    if (toSourceTV && !(sourceTV = m_players.getSourceTV()))
        return;

    // The header and padding are sent lazily before the first human, so a server with no humans
    // gets no lines at all; the closing padding is skipped for the same reason.
    bool listed = false;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        if (!IsHumanClient(entity))
            continue;
        const std::string steamId = ShortSteamId(entity);
        if (!listed)
        {
            // There are eight blank lines before the header and eight after the last player. For
            // example, three humans listed to SourceTV make 8 + 2 + 3 + 8 = 21 lines.
            for (int pad = 0; pad < STEAM_ID_LIST_PADDING; ++pad)
                SendSteamIDLine(toSourceTV, sourceTV, " \n");
            SendSteamIDLine(toSourceTV, sourceTV, "Player Steam IDs:\n");
            if (toSourceTV)
                SendSteamIDLine(toSourceTV, sourceTV, TESMAR_DESCRIPTION "\n");
            listed = true;
        }
        char line[TS_CHAT_LINE_LENGTH];
        std::snprintf(line, sizeof(line), "%s - %s\n", ClientName(entity), steamId.c_str());
        SendSteamIDLine(toSourceTV, sourceTV, line);
    }
    if (!listed)
        return;
    for (int pad = 0; pad < STEAM_ID_LIST_PADDING; ++pad)
        SendSteamIDLine(toSourceTV, sourceTV, " \n");
}
