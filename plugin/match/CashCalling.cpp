/*
 * Builds the team cash list for ts_teamcash during freeze time. CallCash applies the refusals,
 * then CollectSortedTeam gathers one CashPlayer per team slot using InternalVarAccessor for money
 * and virtual-table calls for the primary weapon, and sorts them with compareCashPlayers. A player
 * gets coloured chat lines; the server console gets plain Msg output for both teams. The
 * ts_allowcashcalling callback announces changes to everyone while the plugin is active.
 */
#include "match/CashCalling.h"

#include <algorithm>
#include <cstdio>

#include "services/InternalVarAccessor.h"
#include "services/PluginState.h"
#include "engine/EntityCalls.h"
#include "eiface.h"
#include "iplayerinfo.h"
#include "messaging/Messaging.h"
#include "tier0/dbg.h"
#include "tier1/convar.h"

// The change callback is static, so it reaches the object through ConsoleTarget instead of a
// member pointer.
ConVar ts_allowcashcalling("ts_allowcashcalling", "1", 0,
                           "Enable/Disable ability to display team cash situation", true, 0.0f, true, 1.0f,
                           CashCalling::onTSAllowCashCallingChange);

namespace
{
// The weapon slot rifles, SMGs and shotguns go into.
const int PRIMARY_WEAPON_SLOT = 0;
} // namespace

void CashCalling::CallCash(edict_t* requester)
{
    // Fails silently because without the engine interfaces even a refusal message could not be
    // delivered.
    if (currentGame != GAMETYPE_CSS || !m_state.IsActive() || !engine || !playerinfomanager || !gpGlobals)
        return;
    if (!ts_allowcashcalling.GetBool())
    {
        Messaging::PrintTo(requester, "[Tesmar] This command is currently disabled\n");
        return;
    }
    if (!ts_warmode.GetBool())
    {
        Messaging::PrintTo(requester, "[Tesmar] This command may only be used when ts_warmode is enabled\n");
        return;
    }
    if (!m_state.IsFreezeTime())
    {
        Messaging::PrintTo(requester, "[Tesmar] This command is only available during freeze-time\n");
        return;
    }
    // The refusals above are checked first, so the console gets lists only when a player would
    // also be answered.
    if (!requester)
    {
        // The server console belongs to no team: it is shown both lists, without the chat colours.
        PrintTeamToConsole(TEAM_ONE, "Terrorists");
        PrintTeamToConsole(TEAM_TWO, "Counter-Terrorists");
        return;
    }
    IPlayerInfo* info = GetLivePlayerInfo(requester);
    // Spectators and unassigned players get no reply, because they have no team list to show.
    if (!info || (info->GetTeamIndex() != TEAM_ONE && info->GetTeamIndex() != TEAM_TWO))
        return;

    // Rows live on the stack; CollectTeam caps the scan at the capacity, so the array never
    // overflows.
    CashPlayer rows[MAX_PLAYERS];
    const int count = CollectSortedTeam(info->GetTeamIndex(), rows, MAX_PLAYERS);

    // The blank first line sets the list apart from earlier chat.
    Messaging::SendSingleMessage(requester, " \n");
    Messaging::SendSingleMessage(requester, "\x03[Tesmar] Team Cash:\n");
    for (int i = 0; i < count; ++i)
    {
        char line[TS_CHAT_LINE_LENGTH];
        // A player with $4750 and a rifle prints as "name: $4750+"; the +, as in the console list,
        // marks a primary weapon.
        std::snprintf(line, sizeof(line), "\x04%s:\x03 $%i%s\n", ClientName(rows[i].getpEdict()),
                      rows[i].getCash(), rows[i].getPrimaryWeapon() ? "+" : "");
        Messaging::SendSingleMessage(requester, line);
    }
}

int CashCalling::CollectSortedTeam(int team, CashPlayer* rows, int capacity) const
{
    const int count = CollectTeam(team, rows, capacity);
    // The lambda turns the three-way comparison into the strict less-than that std::sort needs.
    std::sort(rows, rows + count,
              [](const CashPlayer& a, const CashPlayer& b) { return compareCashPlayers(&a, &b) < 0; });
    return count;
}

void CashCalling::PrintTeamToConsole(int team, const char* teamName) const
{
    CashPlayer rows[MAX_PLAYERS];
    const int count = CollectSortedTeam(team, rows, MAX_PLAYERS);
    Msg("[Tesmar] Team Cash (%s):\n", teamName);
    for (int i = 0; i < count; ++i)
    {
        Msg("%s: $%i%s\n", ClientName(rows[i].getpEdict()), rows[i].getCash(),
            rows[i].getPrimaryWeapon() ? "+" : "");
    }
}

int CashCalling::CollectTeam(int team, CashPlayer* rows, int capacity) const
{
    int count = 0;
    // With more client slots than capacity, only the first capacity slots are scanned.
    const int maxClients = gpGlobals->maxClients < capacity ? gpGlobals->maxClients : capacity;
    for (int index = 1; index <= maxClients; ++index)
    {
        edict_t* entity = engine->PEntityOfEntIndex(index);
        IPlayerInfo* info = GetLivePlayerInfo(entity);
        // Only the team number filters rows, so bots and the requester are included.
        if (!info || !info->IsPlayer() || info->GetTeamIndex() != team)
            continue;
        const int cash = m_vars.GetPlayerCash(entity);
        rows[count++] = CashPlayer(entity, cash, HasPrimaryWeapon(entity));
    }
    return count;
}

int CashCalling::compareCashPlayers(const CashPlayer* a, const CashPlayer* b)
{
    // 5000 against 3000 gives -1, so the richer player sorts first.
    if (a->getCash() != b->getCash())
        return a->getCash() < b->getCash() ? 1 : -1;
    // At equal cash, the player who already has a primary weapon comes first.
    if (a->getPrimaryWeapon() != b->getPrimaryWeapon())
        return a->getPrimaryWeapon() ? -1 : 1;
    return 0;
}

bool CashCalling::HasPrimaryWeapon(edict_t* entity)
{
    if (!entity || !gameEnts)
        return false;
    // Edict to entity to combat character, each step able to yield null; a non-character entity
    // counts as having no weapon.
    CBaseEntity* object = gameEnts->EdictToBaseEntity(entity);
    if (!object)
        return false;
    CBaseCombatCharacter* character = CBaseEntity_MyCombatCharacterPointer(object);
    // A weapon present in slot 0 (rifle, SMG or shotgun) earns the + mark.
    return character && CSSCBaseCombatCharacter_Weapon_GetSlot(character, PRIMARY_WEAPON_SLOT) != nullptr;
}

void CashCalling::onTSAllowCashCallingChange(IConVar* var, const char* oldValue, float oldFloat)
{
    const CashCalling* cashCalling = ConsoleTarget<CashCalling>::Get();
    // A set that leaves the text unchanged, such as "1" to "1", is not announced, and nothing is
    // announced while the plugin is inactive.
    if (!cashCalling || !cashCalling->m_state.IsActive() || IsSameConVarText(ts_allowcashcalling, oldValue))
        return;
    tsLog(false, "ts_allowcashcalling changed now \"%s\"\n", ts_allowcashcalling.GetString());
    Messaging::SendAllMessage(ts_allowcashcalling.GetBool() ? "\x03Tesmar:\x04 Team cash calling enabled\n"
                                                            : "\x03Tesmar:\x04 Team cash calling disabled\n");
}
