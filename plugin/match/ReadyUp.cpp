/*
 * Runs ready-up mode. The ts_readyup command and changes to ts_readyup_max reach ReadyUp through
 * the instance ConsoleTarget returns, player chat calls AddReadyPlayer and RemoveReadyPlayer, and
 * game events and disconnects keep four lists current: the members of each playing team and the
 * ready players of each. Every change re-sends the menu, and OnGameFrame re-sends it before it
 * times out. Once the combined ready count reaches ts_readyup_max, the go-live event is logged,
 * ready-up ends and the on-three sequence starts. Start must come first, because the player and
 * event handlers do nothing while m_bInProgress is false.
 */
#include "match/ReadyUp.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>

#include "services/EventLog.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "igameevents.h"
#include "iplayerinfo.h"
#include "match/OnThreeSystem.h"
#include "match/TsMatch.h"
#include "messaging/Messaging.h"
#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace
{
// The menu stays this long on screen; it is sent again half a second before it would go.
const int READYUP_DISPLAYTIME_SECS = 5;
// A menu shown at time t is replaced on the first frame after t + 5 - 0.5 = t + 4.5, so the box is
// replaced before it lapses.
const float READYUP_RESEND_MARGIN_SECS = 0.5f;
// The "ended" menu replaces the ready-up menu for this long.
const int READYUP_ENDED_DISPLAYTIME_SECS = 1;

const char* const READYUP_MENU_FORMAT =
    "[Tesmar] Ready-Up\n \nThe match will begin when all players are ready\nSay: \"!ready\" to confirm you "
    "are "
    "ready\n\"!unready\" to remove ready status\nConsole command: ts_readylist to see ready players\n \n%s: "
    "%i/%i\n%s: %i/%i";

void Erase(std::vector<edict_t*>& list, edict_t* player)
{
    // Erase-remove drops every copy of the pointer; a pointer that is not in the list leaves it
    // unchanged.
    list.erase(std::remove(list.begin(), list.end(), player), list.end());
}

bool Contains(const std::vector<edict_t*>& list, edict_t* player)
{
    return std::find(list.begin(), list.end(), player) != list.end();
}

// "name - 0:1:1234" for the ready list.
void PrintPlayerLine(edict_t* requester, edict_t* player)
{
    char line[TS_LIST_ROW_LENGTH];
    std::snprintf(line, sizeof(line), "%s - %s\n", ClientName(player), ShortSteamId(player).c_str());
    Messaging::PrintTo(requester, line);
}

void ts_readyup(const CCommand& args)
{
    // With no registered ReadyUp the command does nothing. Arg(1) is passed even when there is no
    // argument; ReadyUpCommand only looks at it when argc is 2.
    if (ReadyUp* readyUp = ConsoleTarget<ReadyUp>::Get())
        readyUp->ReadyUpCommand(args.ArgC(), args.Arg(1));
}

void onTSReadyUpMaxChange(IConVar* var, const char* oldValue, float oldFloatValue)
{
    // Setting the same text again is ignored, so no re-check and no chat announcement follow.
    if (IsSameConVarText(ts_readyup_max, oldValue))
        return;
    // Re-checks a running ready-up before announcing, so lowering the limit to the current ready
    // count goes live at once; for example, 6 ready and the limit changed from 10 to 6.
    if (ReadyUp* readyUp = ConsoleTarget<ReadyUp>::Get())
        readyUp->OnMinReadyPlayersChange();
    char message[TS_CHAT_LINE_LENGTH];
    std::snprintf(message, sizeof(message), "\x03Tesmar:\x04 ts_readyup_max changed - now \"%i\"\n",
                  ts_readyup_max.GetInt());
    Messaging::SendAllMessage(message);
}
} // namespace

// The lower bound is 1 and there is no upper bound; a value above the number of players on both
// teams leaves ready-up open until it is ended some other way.
ConVar ts_readyup_max(
    "ts_readyup_max", "10", 0,
    "The number of players which must be ready to complete ready-up (Note: All players on both "
    "teams must still be ready)",
    true, 1.0f, false, 0.0f, onTSReadyUpMaxChange);
static ConCommand ts_readyup_command("ts_readyup", ts_readyup, "Starts/Ends Ready-Up Mode");

void ReadyUp::ReadyUpCommand(int argc, const char* firstArgument)
{
    if (!MayRunMatchCommand(m_state))
        return;
    const bool running = IsReadyUpInProgress();
    // A sequence ends ready-up when it starts; ready-up started now would restart the match when enough
    // players say "!ready".
    const bool starts = !running && !(argc == 2 && std::string(firstArgument) == "0");
    if (starts && m_onThree.IsBusy())
    {
        tsLog(true, "[Tesmar] Unable to start Ready-Up Mode, LO3/KO3 in progress\n");
        return;
    }
    // Only argc 2 selects an explicit mode; any other first argument such as "2", or more
    // arguments, falls through to the toggle below.
    if (argc == 2 && std::string(firstArgument) == "0")
    {
        if (running)
            Complete(true);
        else
            Msg("[Tesmar] Ready-Up Mode is not running\n");
    }
    else if (argc == 2 && std::string(firstArgument) == "1")
    {
        if (!running)
            Start();
        else
            Msg("[Tesmar] Ready-Up Mode is already running\n");
    }
    else if (running)
    {
        Complete(true);
    }
    else
    {
        Start();
    }
}

void ReadyUp::SetGameDefaultTeamNames()
{
    m_pszTeam1Name = TEAM1_CSS;
    m_pszTeam2Name = TEAM2_CSS;
}

void ReadyUp::Start()
{
    Msg("[Tesmar] Ready-Up Mode Started\n");
    m_bInProgress = true;
    // Ready status from an earlier run is dropped and both team lists are rebuilt from the server
    // before the first menu, so the counts start at 0 of the current team sizes.
    m_team1Ready.clear();
    m_team2Ready.clear();
    RepopulateTeams();
    ShowReadyUpDialog();
}

void ReadyUp::RepopulateTeams()
{
    // The lists are cleared first, so without engine globals both teams stay empty. Only human
    // clients on TEAM_ONE or TEAM_TWO among slots 1..maxClients are kept.
    m_team1Players.clear();
    m_team2Players.clear();
    if (!engine || !gpGlobals)
        return;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        if (!IsHumanClient(entity))
            continue;
        const int team = playerinfomanager->GetPlayerInfo(entity)->GetTeamIndex();
        if (team == TEAM_ONE)
            m_team1Players.push_back(entity);
        else if (team == TEAM_TWO)
            m_team2Players.push_back(entity);
    }
}

void ReadyUp::ShowReadyUpDialog()
{
    char text[TS_REPORT_LINE_LENGTH];
    // Each team line reads ready/members, for example "T Team: 3/5". The names stay "Team 1" and
    // "Team 2" until SetGameDefaultTeamNames runs. The send time is stored for OnGameFrame.
    std::snprintf(text, sizeof(text), READYUP_MENU_FORMAT, m_pszTeam1Name,
                  static_cast<int>(m_team1Ready.size()), static_cast<int>(m_team1Players.size()),
                  m_pszTeam2Name, static_cast<int>(m_team2Ready.size()),
                  static_cast<int>(m_team2Players.size()));
    Messaging::SendAllMenu(READYUP_DISPLAYTIME_SECS, text);
    if (gpGlobals)
        m_flLastDisplayTime = gpGlobals->curtime;
}

void ReadyUp::OnGameFrame()
{
    if (!m_bInProgress || !gpGlobals)
        return;
    // This is the same as curtime > last + 4.5. For example, a menu sent at 100.0 is re-sent on
    // the first frame after 104.5, before the 5-second box lapses at 105.0.
    if (gpGlobals->curtime - READYUP_DISPLAYTIME_SECS + READYUP_RESEND_MARGIN_SECS > m_flLastDisplayTime)
        ShowReadyUpDialog();
}

void ReadyUp::Complete(bool announce)
{
    if (!m_bInProgress)
        return;
    // All four lists are emptied even on a silent end, so a later Start never sees stale pointers.
    // Without announce, no replacement menu is sent and the current one runs out on its own.
    m_team1Ready.clear();
    m_team2Ready.clear();
    m_team1Players.clear();
    m_team2Players.clear();
    m_bInProgress = false;
    if (!announce)
        return;
    Messaging::SendAllMenu(READYUP_ENDED_DISPLAYTIME_SECS, "[Tesmar] Ready-Up Ended");
    Msg("[Tesmar] Ready Mode Ended\n");
}

void ReadyUp::CompleteAndGoLive()
{
    // The event reads the ready count before Complete clears the lists; logged afterwards it would
    // always say 0. Complete then ends ready-up before the on-three sequence starts.
    m_events.ServerEvent("readyup_complete", {{"ready", std::to_string(GetNumPlayersReady())}});
    Complete(true);
    m_onThree.Start(true);
}

void ReadyUp::AddReadyPlayer(edict_t* player)
{
    if (!m_bInProgress)
        return;
    // Removing first keeps the player in at most one ready list, once. For a player who is already
    // ready, this also sends the not-ready line and menu before he is re-added.
    RemoveReadyPlayer(player);
    // Bots and SourceTV take no part; a player on his way out neither.
    IPlayerInfo* info = GetLivePlayerInfo(player);
    if (!IsHumanClient(player) || !info->IsConnected())
        return;
    // A player outside the two playing teams, such as a spectator, is not recorded and gets no
    // confirmation.
    const int team = info->GetTeamIndex();
    if (team == TEAM_ONE)
        m_team1Ready.push_back(player);
    else if (team == TEAM_TWO)
        m_team2Ready.push_back(player);
    else
        return;
    Messaging::SendSingleMessage(player, "\x03[Tesmar]\x04 You have been marked as ready\n");
    m_events.PlayerEvent(player, "ready");
    // Every accepted ready re-checks the limit, so the player whose ready brings the count to
    // ts_readyup_max starts the match.
    if (IsReady())
        CompleteAndGoLive();
    else
        ShowReadyUpDialog();
}

void ReadyUp::RemoveReadyPlayer(edict_t* player)
{
    // An unready from a player who is not ready does nothing, and no message is sent.
    if (!m_bInProgress || !IsPlayerReady(player))
        return;
    Erase(m_team1Ready, player);
    Erase(m_team2Ready, player);
    Messaging::SendSingleMessage(player, "\x03[Tesmar]\x04 You have been marked as not-ready\n");
    m_events.PlayerEvent(player, "unready");
    ShowReadyUpDialog();
}

// Silent removal from all four lists, with no message or menu, for players who are leaving.
void ReadyUp::RemoveEverywhere(edict_t* player)
{
    Erase(m_team1Players, player);
    Erase(m_team2Players, player);
    Erase(m_team1Ready, player);
    Erase(m_team2Ready, player);
}

bool ReadyUp::IsReady() const
{
    // Ready players on both teams are counted together, not per team; for example, with a limit of
    // 10, 7 T and 3 CT ready is enough.
    return GetNumPlayersReady() >= ts_readyup_max.GetInt();
}

int ReadyUp::GetNumPlayersReady() const
{
    return static_cast<int>(m_team1Ready.size() + m_team2Ready.size());
}

int ReadyUp::GetNumTotalPlayers() const
{
    return static_cast<int>(m_team1Players.size() + m_team2Players.size());
}

bool ReadyUp::IsPlayerReady(edict_t* player) const
{
    return Contains(m_team1Ready, player) || Contains(m_team2Ready, player);
}

void ReadyUp::OnMinReadyPlayersChange()
{
    if (!m_bInProgress)
        return;
    if (IsReady())
        CompleteAndGoLive();
    else
        ShowReadyUpDialog();
}

void ReadyUp::OnClientDisconnect(edict_t* player)
{
    if (!m_bInProgress || !player)
        return;
    // Ends silently once neither team has a member left. Otherwise no menu is sent here, and the
    // lower counts appear with the next menu send.
    RemoveEverywhere(player);
    if (ShouldEnd())
        Complete(false);
}

void ReadyUp::Event(IGameEvent* event)
{
    if (!m_bInProgress || !event)
        return;
    // Events without a positive userid are ignored. A resolved player who is not a human client is
    // ignored, while an unresolved userid is kept for the disconnect case below.
    const int userid = event->GetInt("userid", 0);
    if (userid <= 0)
        return;
    edict_t* player = m_players.GetEntityByUserID(userid);
    if (GetLivePlayerInfo(player) && !IsHumanClient(player))
        return;
    // Any event other than player_team, compared case-insensitively, stops here.
    if (!event->GetName() || strcasecmp(event->GetName(), "player_team") != 0)
        return;

    if (event->GetInt("disconnect", 0) != 0)
    {
        // The player may be gone from the server already; OnClientDisconnect has then dropped him.
        if (player)
            RemoveEverywhere(player);
        // The disconnect may have emptied both teams; then ready-up ends without a menu.
        if (ShouldEnd())
        {
            Complete(false);
            return;
        }
    }
    else
    {
        // A team change of a player the server no longer knows changes nothing.
        if (!player)
            return;
        const int oldTeam = event->GetInt("oldteam", 0);
        const int newTeam = event->GetInt("team", 0);
        // A team change moves the player between the member lists, or out of both when he joins
        // neither playing team, and clears his ready status. For example, a ready T player who
        // joins CT is not ready until he says !ready again.
        if (oldTeam != newTeam)
        {
            Erase(m_team1Players, player);
            Erase(m_team2Players, player);
            if (newTeam == TEAM_ONE)
                m_team1Players.push_back(player);
            else if (newTeam == TEAM_TWO)
                m_team2Players.push_back(player);
            RemoveReadyPlayer(player);
        }
    }
    ShowReadyUpDialog();
}

void ReadyUp::PrintReadyList(edict_t* requester) const
{
    if (!engine || !gpGlobals)
        return;
    if (!m_bInProgress)
    {
        Messaging::PrintTo(
            requester, "\n[Tesmar] Unable to display Ready/Not-Ready list whilst Ready-Up Mode not active\n");
        return;
    }
    // The ready section and its ts_readyup_max note appear only when someone is ready. Players are
    // listed in slot order, not in the order they became ready.
    if (GetNumPlayersReady() > 0)
    {
        char note[TS_CHAT_LINE_LENGTH];
        std::snprintf(note, sizeof(note),
                      "Note: At least %i players must also be ready to go live (ts_readyup_max)\n",
                      ts_readyup_max.GetInt());
        Messaging::PrintTo(requester, note);
        Messaging::PrintTo(requester, "\nPlayers Ready:\n");
        for (int i = 1; i <= gpGlobals->maxClients; ++i)
        {
            edict_t* entity = engine->PEntityOfEntIndex(i);
            if (IsHumanClient(entity) && IsPlayerReady(entity))
                PrintPlayerLine(requester, entity);
        }
    }
    // The not-ready header is printed only before the first matching player. Spectators and
    // unassigned players are skipped, so with everyone ready nothing follows the ready list.
    bool header = false;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        if (!IsHumanClient(entity) || IsPlayerReady(entity))
            continue;
        const int team = playerinfomanager->GetPlayerInfo(entity)->GetTeamIndex();
        if (team != TEAM_ONE && team != TEAM_TWO)
            continue;
        if (!header)
            Messaging::PrintTo(requester, "\nPlayers Not-Ready:\n");
        header = true;
        PrintPlayerLine(requester, entity);
    }
}
