#pragma once
// A counter-terrorist may only defuse the planted bomb when he can see it. Every living human player on
// a playing team carries a pre-hook on his IsUseableEntity; using the planted bomb traces a line from
// his eyes to it, and world geometry in between refuses the use. The same hook refuses the use key on a
// few entity classes outright.
#include "services/Feature.h"
#include "services/PluginCommon.h"
#include "hook/hook.h"
#include "vtable_slots.h"

class CBaseEntity;
class IGameEvent;
class InternalVarAccessor;
class PlayerQueries;
class PluginState;

class DefuseFix : public IFeature
{
public:
    void LevelShutdown() override { OnLevelShutdown(); }
    void ClientActive(edict_t* player) override { OnClientActive(player); }
    void ClientDisconnect(edict_t* player) override { OnClientDisconnect(player); }
    void EdictFreed(const edict_t* edict) override { OnEdictFreed(edict); }
    void GameEvent(IGameEvent* event) override { OnEvent(event); }
    // CBasePlayer::IsUseableEntity(CBaseEntity* entity, unsigned int requiredCaps) -> bool
    using IsUseableHook = hook::DeclareManual<VTABLE_SLOT_ISUSEABLEENTITY, bool, CBaseEntity*, unsigned int>;

    DefuseFix(const PluginState& state, const PlayerQueries& players, InternalVarAccessor& vars)
        : m_state(state), m_players(players), m_vars(vars)
    {
    }

    // Follows the plugin's active state; true when that changed the rule's state.
    bool Configure(bool active);
    void Switch(bool active) override { Configure(active); }
    // "player_spawn" hooks the player, "player_death" unhooks him.
    void OnEvent(IGameEvent* event);
    // A new player in the slot starts without a hook on record.
    void OnClientActive(edict_t* player);
    void OnClientDisconnect(edict_t* player);
    // The level's entities go with it: no hook may stay on an object that is about to be freed, or it
    // would pass to whatever the allocator puts at that address next.
    void OnLevelShutdown() { RemoveAllHooks(); }
    void OnEdictFreed(const edict_t* edict);
    void RemoveAllHooks();
    // Adds (true) or removes (false) the hook on one player.
    void HookPlayer(edict_t* player, bool hook);
    bool IsUseableEntityHook(CBaseEntity* entity, unsigned int requiredCaps);

private:
    // Slot of a client edict (index - 1), or -1.
    static int SlotOf(const edict_t* player);
    void Unhook(int slot);
    // True when the player's eyes see the bomb (nothing of the world in between).
    bool CanSeeBomb(CBaseEntity* player, edict_t* bomb) const;

    const PluginState& m_state;
    const PlayerQueries& m_players;
    InternalVarAccessor& m_vars;

    bool m_bEnabled = false;
    hook::Handle<IsUseableHook> m_hooks[MAX_PLAYERS];
    // Game time of the player's last line-of-sight check (0: none) and what it found.
    float m_flLastCheck[MAX_PLAYERS] = {};
    bool m_bLastRefused[MAX_PLAYERS] = {};
};
