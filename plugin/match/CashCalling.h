#pragma once
// Team cash in freeze time: a player asks with ts_teamcash and is told, in chat, every team mate's
// money, richest first, with a mark for those who already carry a primary weapon.
#include "services/ConsoleTarget.h"
#include "edict.h"

class ConVar;
class IConVar;
class InternalVarAccessor;
class PluginState;

extern ConVar ts_allowcashcalling;

// One row of the list.
class CashPlayer
{
public:
    CashPlayer() = default;
    CashPlayer(edict_t* entity, int cash, bool primaryWeapon)
        : m_pEdict(entity), m_iCash(cash), m_bPrimaryWeapon(primaryWeapon)
    {
    }
    edict_t* getpEdict() const { return m_pEdict; }
    int getCash() const { return m_iCash; }
    bool getPrimaryWeapon() const { return m_bPrimaryWeapon; }

private:
    edict_t* m_pEdict = nullptr;
    int m_iCash = 0;
    bool m_bPrimaryWeapon = false;
};

class CashCalling
{
public:
    CashCalling(const PluginState& state, const InternalVarAccessor& vars) : m_state(state), m_vars(vars) {}

    // Answers one request of the player; refusals go to his console. A null requester is the server
    // console, which is shown both teams.
    void CallCash(edict_t* requester);
    // Negative when a goes first: more cash first, then a primary weapon first; 0 when equal on both.
    static int compareCashPlayers(const CashPlayer* a, const CashPlayer* b);
    static bool HasPrimaryWeapon(edict_t* entity);
    static void onTSAllowCashCallingChange(IConVar* var, const char* oldValue, float oldFloat);

private:
    // Fills rows with the requester's team (himself and bots included); the number of rows.
    int CollectTeam(int team, CashPlayer* rows, int capacity) const;
    // CollectTeam, richest first.
    int CollectSortedTeam(int team, CashPlayer* rows, int capacity) const;
    void PrintTeamToConsole(int team, const char* teamName) const;

    const PluginState& m_state;
    const InternalVarAccessor& m_vars;
    ConsoleTarget<CashCalling> m_consoleTarget{this};
};
