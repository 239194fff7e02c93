#include "match/DefuseFix.h"

#include <cstring>
#include <strings.h>

#include "services/InternalVarAccessor.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "engine/EntityCalls.h"
#include "eiface.h"
#include "engine/IEngineTrace.h"
#include "igameevents.h"
#include "iplayerinfo.h"
#include "messaging/Messaging.h"

namespace
{
// Entities nobody may use: dropped defuse kits, grenades in flight, physics props, brushes; every
// weapon lying around goes by its prefix.
const char* const REFUSED_CLASSES[] = {"item_defuser", "smokegrenade_projectile", "prop_physics",
                                       "prop_physics_multiplayer", "func_brush"};
const char REFUSED_PREFIX[] = "weapon_";
const char PLANTED_BOMB_CLASS[] = "planted_c4";

// Seconds between two line-of-sight checks of one player.
const float CHECK_INTERVAL = 0.1f;
// The trace aims this far above the bomb's origin, at its body rather than the floor it lies on.
const float BOMB_AIM_HEIGHT = 9.0f;

bool IsRefusedClass(const char* name)
{
    if (std::strncmp(name, REFUSED_PREFIX, sizeof(REFUSED_PREFIX) - 1) == 0)
        return true;
    for (const char* refused : REFUSED_CLASSES)
    {
        if (strcasecmp(name, refused) == 0)
            return true;
    }
    return false;
}
} // namespace

bool DefuseFix::Configure(bool active)
{
    if (active == m_bEnabled)
        return false;
    m_bEnabled = active;
    return true;
}

int DefuseFix::SlotOf(const edict_t* player)
{
    if (!player || !engine)
        return -1;
    // Entities past the client slots (the bomb, weapons in the world) are no players.
    const int clients =
        gpGlobals && gpGlobals->maxClients < MAX_PLAYERS ? gpGlobals->maxClients : MAX_PLAYERS;
    const int slot = engine->IndexOfEdict(player) - 1;
    return slot >= 0 && slot < clients ? slot : -1;
}

void DefuseFix::OnEvent(IGameEvent* event)
{
    if (!event || !event->GetName())
        return;
    const int userid = event->GetInt("userid", 0);
    if (userid <= 0)
        return;
    const bool spawn = strcasecmp(event->GetName(), "player_spawn") == 0;
    if (!spawn && strcasecmp(event->GetName(), "player_death") != 0)
        return;
    edict_t* player = m_players.GetEntityByUserID(userid);
    if (player)
        HookPlayer(player, spawn);
}

void DefuseFix::OnClientActive(edict_t* player)
{
    const int slot = SlotOf(player);
    if (slot < 0 || !m_players.IsPlayer(player))
        return;
    // Whatever was hooked in this slot belonged to the previous occupant's entity.
    Unhook(slot);
}

void DefuseFix::OnClientDisconnect(edict_t* player)
{
    HookPlayer(player, false);
}

void DefuseFix::OnEdictFreed(const edict_t* edict)
{
    const int slot = SlotOf(edict);
    if (slot >= 0)
        Unhook(slot);
}

void DefuseFix::RemoveAllHooks()
{
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        Unhook(slot);
}

void DefuseFix::Unhook(int slot)
{
    // The handle knows the object it hooked, so removal needs neither the player's info (gone at
    // disconnect) nor his entity object (maybe freed already).
    m_hooks[slot].Remove();
    m_flLastCheck[slot] = 0.0f;
    m_bLastRefused[slot] = false;
}

void DefuseFix::HookPlayer(edict_t* player, bool hook)
{
    const int slot = SlotOf(player);
    if (slot < 0)
        return;
    if (!hook)
    {
        Unhook(slot);
        return;
    }
    if (!m_state.IsActive() || !m_players.IsPlayer(player) || !gameEnts)
        return;
    IPlayerInfo* info = GetLivePlayerInfo(player);
    if (!info || info->GetTeamIndex() == UNDEFINED_TEAM || info->GetTeamIndex() == SPEC_TEAM)
        return;
    m_flLastCheck[slot] = 0.0f;
    m_bLastRefused[slot] = false;
    CBaseEntity* object = gameEnts->EdictToBaseEntity(player);
    if (!object)
        return;
    if (m_hooks[slot].IsAdded())
    {
        if (m_hooks[slot].GetObject() == object)
            return;
        m_hooks[slot].Remove(); // a stale hook on an object the slot no longer holds
    }
    if (!m_hooks[slot].Add(object, hook::PRE, this, &DefuseFix::IsUseableEntityHook))
        tsLog(true, "[Tesmar] Defuse hook could not be installed: %s\n", hook::GetLastError());
}

bool DefuseFix::CanSeeBomb(CBaseEntity* player, edict_t* bomb) const
{
    const float* origin = m_vars.GetAbsOrigin(bomb);
    if (!origin || !enginetrace)
        return true; // nothing to trace against: the game decides
    Ray_t ray;
    ray.Init(CBasePlayer_EyePosition(player), Vector(origin[0], origin[1], origin[2] + BOMB_AIM_HEIGHT));
    CTraceFilterWorldAndPropsOnly filter;
    trace_t trace;
    enginetrace->TraceRay(ray, MASK_SOLID_BRUSHONLY, &filter, &trace);
    return trace.fraction == 1.0f;
}

bool DefuseFix::IsUseableEntityHook(CBaseEntity* entity, unsigned int requiredCaps)
{
    if (!m_bEnabled || !entity || !gameEnts || !engine || !gpGlobals)
        return false;
    edict_t* target = gameEnts->BaseEntityToEdict(entity);
    if (!target)
        return false;
    const char* className = target->GetClassName();
    if (IsRefusedClass(className))
    {
        hook::SetResult(MRES_SUPERCEDE);
        return false;
    }
    if (strcasecmp(className, PLANTED_BOMB_CLASS) != 0 || m_state.IsRoundEnd())
        return false;
    CBaseEntity* player = hook::GetThis<CBaseEntity>();
    edict_t* playerEdict = player ? gameEnts->BaseEntityToEdict(player) : nullptr;
    IPlayerInfo* info = playerEdict ? GetLivePlayerInfo(playerEdict) : nullptr;
    const int slot = SlotOf(playerEdict);
    if (!info || info->GetTeamIndex() != CT_TEAM || slot < 0)
        return false;
    const float now = gpGlobals->curtime;
    if (now - CHECK_INTERVAL <= m_flLastCheck[slot])
    {
        // Between two checks the last verdict stands: a refusal that lapsed on the next frame would let
        // the game start the defuse after all.
        if (m_bLastRefused[slot])
            hook::SetResult(MRES_SUPERCEDE);
        return false;
    }
    m_flLastCheck[slot] = now;
    m_bLastRefused[slot] = !CanSeeBomb(player, target);
    if (!m_bLastRefused[slot])
        return false;
    Messaging::SendSingleCenteredMessage(playerEdict, "You must be able to see the bomb to defuse!");
    hook::SetResult(MRES_SUPERCEDE);
    return false;
}
