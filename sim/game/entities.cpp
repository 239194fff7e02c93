/*
 * Implements the weapon-class table and the entity classes. Each constructor runs after its base's
 * and replaces the data map, so a CCSPlayer is left with the CCSPlayer map. AttachEdict and
 * DetachEdict keep an edict's m_pUnk, class name and free flag in step with the entity that owns
 * it. A combat character owns one weapon per slot, placed at the index WeaponSlotOfClass gives. A
 * player's use calls the virtual IsUseableEntity and then the target's virtual OnUse; for the
 * planted bomb, OnUse records the defuser's edict.
 */
#include "game/entities.h"

#include <cstring>

#include "game/datamaps.h"

namespace sim
{
namespace
{
struct WeaponClass
{
    const char* name;
    int slot;
};

// WeaponClassName exposes entries in this order. Every slot value here must stay below
// WEAPON_SLOT_COUNT, because GiveNamedItem indexes the weapon array with it.
const WeaponClass WEAPON_CLASSES[] = {
    {"weapon_ak47", WEAPON_SLOT_PRIMARY},
    {"weapon_m4a1", WEAPON_SLOT_PRIMARY},
    {"weapon_awp", WEAPON_SLOT_PRIMARY},
    {"weapon_famas", WEAPON_SLOT_PRIMARY},
    {"weapon_galil", WEAPON_SLOT_PRIMARY},
    {"weapon_aug", WEAPON_SLOT_PRIMARY},
    {"weapon_sg552", WEAPON_SLOT_PRIMARY},
    {"weapon_sg550", WEAPON_SLOT_PRIMARY},
    {"weapon_g3sg1", WEAPON_SLOT_PRIMARY},
    {"weapon_scout", WEAPON_SLOT_PRIMARY},
    {"weapon_mp5navy", WEAPON_SLOT_PRIMARY},
    {"weapon_p90", WEAPON_SLOT_PRIMARY},
    {"weapon_ump45", WEAPON_SLOT_PRIMARY},
    {"weapon_mac10", WEAPON_SLOT_PRIMARY},
    {"weapon_tmp", WEAPON_SLOT_PRIMARY},
    {"weapon_m3", WEAPON_SLOT_PRIMARY},
    {"weapon_xm1014", WEAPON_SLOT_PRIMARY},
    {"weapon_m249", WEAPON_SLOT_PRIMARY},
    {"weapon_glock", WEAPON_SLOT_SECONDARY},
    {"weapon_usp", WEAPON_SLOT_SECONDARY},
    {"weapon_p228", WEAPON_SLOT_SECONDARY},
    {"weapon_deagle", WEAPON_SLOT_SECONDARY},
    {"weapon_elite", WEAPON_SLOT_SECONDARY},
    {"weapon_fiveseven", WEAPON_SLOT_SECONDARY},
    {"weapon_knife", WEAPON_SLOT_KNIFE},
    {"weapon_hegrenade", WEAPON_SLOT_GRENADE},
    {"weapon_flashbang", WEAPON_SLOT_GRENADE},
    {"weapon_smokegrenade", WEAPON_SLOT_GRENADE},
    {"weapon_c4", WEAPON_SLOT_C4},
};
} // namespace

int WeaponSlotOfClass(const char* className)
{
    if (!className)
        return -1;
    for (const WeaponClass& weapon : WEAPON_CLASSES)
    {
        // The match is exact and case-sensitive, so "weapon_AK47" or "ak47" gives -1.
        if (std::strcmp(weapon.name, className) == 0)
            return weapon.slot;
    }
    return -1;
}

int WeaponClassCount()
{
    // This derives the count (29 here) from the table itself, so it follows any added entry.
    return static_cast<int>(sizeof(WEAPON_CLASSES) / sizeof(WEAPON_CLASSES[0]));
}

const char* WeaponClassName(int index)
{
    // With 29 entries, index 28 is "weapon_c4", while 29 or -1 gives null.
    return index >= 0 && index < WeaponClassCount() ? WEAPON_CLASSES[index].name : nullptr;
}
} // namespace sim

CBaseEntity::CBaseEntity(const char* className)
    : m_iClassname(className ? className : ""), m_pDataMap(sim::BaseEntityDataMap())
{
}

CBaseEntity::~CBaseEntity()
{
    // An edict must never keep pointing at a destroyed entity: plugins reach entities through it.
    DetachEdict();
}

datamap_t* CBaseEntity::GetDataDescMap()
{
    return m_pDataMap;
}

CBaseCombatCharacter* CBaseEntity::MyCombatCharacterPointer()
{
    return nullptr;
}

Vector CBaseEntity::EyePosition()
{
    return m_vecAbsOrigin + m_vecViewOffset;
}

void CBaseEntity::OnUse(CBasePlayer*) {}

void CBaseEntity::AttachEdict(edict_t* edict)
{
    // Any previous slot is released first, so one entity is never reachable from two edicts; a
    // null edict therefore only detaches.
    DetachEdict();
    if (!edict)
        return;
    m_pEdict = edict;
    edict->m_pUnk = this;
    // The edict borrows the string's buffer, which stays valid while the entity lives; DetachEdict
    // resets the name before the entity goes away.
    edict->m_pszClassName = m_iClassname.c_str();
    edict->m_fStateFlags &= ~FL_EDICT_FREE;
}

void CBaseEntity::DetachEdict()
{
    if (!m_pEdict)
        return;
    // The edict is cleared only while it still points at this entity; one already handed to
    // another entity keeps that entity's data.
    if (m_pEdict->m_pUnk == this)
    {
        m_pEdict->m_pUnk = nullptr;
        m_pEdict->m_pszClassName = "";
        m_pEdict->m_fStateFlags |= FL_EDICT_FREE;
    }
    m_pEdict = nullptr;
}

CBaseCombatWeapon::CBaseCombatWeapon(const char* className)
    : CBaseEntity(className), m_iSlot(sim::WeaponSlotOfClass(className))
{
    // This overwrites the base entity map set by CBaseEntity. m_iSlot is -1 for a class missing
    // from the table.
    SetDataDescMap(sim::WeaponDataMap());
}

CBaseCombatCharacter::CBaseCombatCharacter(const char* className) : CBaseEntity(className)
{
    SetDataDescMap(sim::CombatCharacterDataMap());
}

CBaseCombatCharacter::~CBaseCombatCharacter() = default;

CBaseCombatWeapon* CBaseCombatCharacter::Weapon_GetSlot(int slot)
{
    if (slot < 0 || slot >= sim::WEAPON_SLOT_COUNT)
        return nullptr;
    // The pointer is not owned by the caller; the weapon lives until its slot is replaced or
    // cleared, or the character is destroyed.
    return m_hMyWeapons[slot].get();
}

CBaseCombatWeapon* CBaseCombatCharacter::GiveNamedItem(const char* className)
{
    const int slot = sim::WeaponSlotOfClass(className);
    if (slot < 0)
        return nullptr;
    // The assignment destroys the weapon previously in the slot. For example, giving "weapon_m4a1"
    // after "weapon_ak47" frees the AK47 in slot 0, and pointers obtained for it must not be used
    // afterwards.
    m_hMyWeapons[slot] = std::make_unique<CBaseCombatWeapon>(className);
    return m_hMyWeapons[slot].get();
}

void CBaseCombatCharacter::RemoveWeaponSlot(int slot)
{
    if (slot >= 0 && slot < sim::WEAPON_SLOT_COUNT)
        m_hMyWeapons[slot].reset();
}

void CBaseCombatCharacter::RemoveAllItems()
{
    for (auto& weapon : m_hMyWeapons)
        weapon.reset();
}

CBasePlayer::CBasePlayer(const char* className) : CBaseCombatCharacter(className)
{
    SetDataDescMap(sim::BasePlayerDataMap());
    // Players walk from the start and see from 64 units above their origin; ApplyDuck later lowers
    // the offset while ducking.
    SetMoveType(MOVETYPE_WALK);
    SetViewOffset(Vector(0.0f, 0.0f, sim::VIEW_HEIGHT_STANDING));
}

bool CBasePlayer::IsUseableEntity(CBaseEntity* entity, unsigned int)
{
    if (!entity || entity == this || !IsAlive())
        return false;
    // The squared distance is compared so no square root is needed. A target 60 units across and
    // 80 below the eyes is exactly 100 away: 3600 + 6400 = 10000, which still passes.
    const Vector toTarget = entity->GetAbsOrigin() - EyePosition();
    return toTarget.Dot(toTarget) <= sim::PLAYER_USE_RANGE * sim::PLAYER_USE_RANGE;
}

bool CBasePlayer::TryUse(CBaseEntity* target)
{
    // A virtual call, so it goes through the (possibly patched) vtable entry of this object.
    if (!target || !IsUseableEntity(target, sim::FCAP_IMPULSE_USE))
        return false;
    // OnUse is reached only after the usability check, and TryUse returns true even when the
    // target ignores the use.
    target->OnUse(this);
    return true;
}

void CBasePlayer::SetAlive(bool alive)
{
    SetLifeState(alive ? sim::LIFE_ALIVE : sim::LIFE_DEAD);
    pl.deadflag = !alive;
    // Resetting to -1 on both life and death makes the first PreThink after a death start a fresh
    // countdown.
    m_flDeathCamStart = -1.0f;
}

void CBasePlayer::DeathCamThink(float now)
{
    // The first call after death only stores the time. With DEATH_CAM_TIME 3 and a death seen at
    // 10.0, the first call at 13.0 or later makes the player an observer; after that, PreThink
    // stops calling this.
    if (m_flDeathCamStart < 0.0f)
        m_flDeathCamStart = now;
    else if (now - m_flDeathCamStart >= sim::DEATH_CAM_TIME)
        SetMoveType(MOVETYPE_OBSERVER);
}

CCSPlayer::CCSPlayer() : CBasePlayer("player")
{
    SetDataDescMap(sim::CSPlayerDataMap());
}

CPlantedC4::CPlantedC4() : CBaseEntity("planted_c4")
{
    SetDataDescMap(sim::PlantedC4DataMap());
}

void CPlantedC4::OnUse(CBasePlayer* user)
{
    // Only a living counter-terrorist (team 3) starts defusing; an accepted use by anyone else
    // changes nothing.
    if (!user || !user->IsAlive() || user->GetTeamNumber() != sim::TEAM_CT)
        return;
    m_bBeingDefused = true;
    m_pDefuser = user->GetEdict();
}
