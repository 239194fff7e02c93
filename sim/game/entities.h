#pragma once
// The game server's entity classes, laid out so that the virtual functions plugins call or hook by
// number sit at the slots of vtable_slots.h, and the networked fields sit where the send tables and
// data maps say. Entities carry the engine's class names, so they live at global scope.
#include <memory>
#include <string>

#include "const.h"
#include "edict.h"
#include "igamemovement.h"
#include "mathlib.h"
#include "server_class.h"
#include "game/vtable_pad.h"

class CBaseCombatCharacter;
class CBasePlayer;

namespace sim
{
struct EntityLayout;
class GameMovement;

// Team numbers of Counter-Strike: Source.
constexpr int TEAM_UNASSIGNED = 0;
constexpr int TEAM_SPECTATOR = 1;
constexpr int TEAM_TERRORIST = 2;
constexpr int TEAM_CT = 3;

// m_lifeState values.
constexpr unsigned char LIFE_ALIVE = 0;
constexpr unsigned char LIFE_DEAD = 2;

// Capability bit the game asks for when a player presses the use key.
constexpr unsigned int FCAP_IMPULSE_USE = 0x10;

// How far (game units, from the eyes to the target's origin) a player can use an entity. Larger than the
// game's own reach so that a standing player can reach a bomb on the floor without crouching over it.
constexpr float PLAYER_USE_RANGE = 100.0f;

// Seconds a dead player watches his own death before he becomes an observer.
constexpr float DEATH_CAM_TIME = 3.0f;

// Eye height above the feet, standing and ducked.
constexpr float VIEW_HEIGHT_STANDING = 64.0f;
constexpr float VIEW_HEIGHT_DUCKED = 46.0f;

// Weapon slots of a combat character; slot 0 holds the primary weapon (rifles, SMGs, shotguns...).
constexpr int WEAPON_SLOT_PRIMARY = 0;
constexpr int WEAPON_SLOT_SECONDARY = 1;
constexpr int WEAPON_SLOT_KNIFE = 2;
constexpr int WEAPON_SLOT_GRENADE = 3;
constexpr int WEAPON_SLOT_C4 = 4;
constexpr int WEAPON_SLOT_COUNT = 5;

// The slot a weapon class goes into ("weapon_ak47" -> 0), or -1 for a class the game does not know.
int WeaponSlotOfClass(const char* className);
// The weapon classes the game knows, in a fixed order: index 0 up to WeaponClassCount() - 1; null outside.
int WeaponClassCount();
const char* WeaponClassName(int index);
} // namespace sim

// The root of every entity. IServerUnknown comes first, so its GetBaseEntity is slot 0 and the entity
// object starts at the same address as its IServerUnknown.
class CBaseEntity : public IServerUnknown
{
public:
    explicit CBaseEntity(const char* className);
    CBaseEntity(const CBaseEntity&) = delete;
    CBaseEntity& operator=(const CBaseEntity&) = delete;

    // Slot 0.
    CBaseEntity* GetBaseEntity() override { return this; }
    // Slots 1 and 2: Itanium puts two destructor entries (complete and deleting) in the vtable.
    virtual ~CBaseEntity();

    SIM_VPAD_8(PadEntityA)
    SIM_VPAD_1(PadEntityB) // slots 3..11

        // Slot 12: the entity's save/restore table (a chain through base maps).
        virtual datamap_t* GetDataDescMap();

    SIM_VPAD_32(PadEntityC)
    SIM_VPAD_16(PadEntityD) SIM_VPAD_8(PadEntityE) SIM_VPAD_1(PadEntityF) // 13..69

        // Slot 70: this entity as a combat character, or null when it is not one.
        virtual CBaseCombatCharacter* MyCombatCharacterPointer();

    SIM_VPAD_32(PadEntityG)
    SIM_VPAD_16(PadEntityH) SIM_VPAD_8(PadEntityI) SIM_VPAD_1(PadEntityJ) // 71..127

        // Slot 128: where the entity looks from: its origin raised by its view offset. Returned by value.
        virtual Vector EyePosition();
    // Slot 129: the game's reaction once a player's use of this entity was accepted; nothing by default.
    virtual void OnUse(CBasePlayer* user);

    // Class name ("player", "planted_c4", "weapon_ak47"...); stays valid while the entity lives.
    const char* GetClassname() const { return m_iClassname.c_str(); }

    // Puts the entity into an engine slot: the edict points at it and is no longer free.
    void AttachEdict(edict_t* edict);
    // Frees the entity's engine slot, if any. The destructor does this too.
    void DetachEdict();
    // The entity's engine slot, or null.
    edict_t* GetEdict() const { return m_pEdict; }

    // Replaces the data map GetDataDescMap returns (e.g. one lacking a field a plugin looks for).
    void SetDataDescMap(datamap_t* map) { m_pDataMap = map; }

    const Vector& GetAbsOrigin() const { return m_vecAbsOrigin; }
    void SetAbsOrigin(const Vector& origin) { m_vecAbsOrigin = origin; }
    const QAngle& GetAbsAngles() const { return m_angRotation; }
    void SetAbsAngles(const QAngle& angles) { m_angRotation = angles; }
    const Vector& GetAbsVelocity() const { return m_vecAbsVelocity; }
    void SetAbsVelocity(const Vector& velocity) { m_vecAbsVelocity = velocity; }
    const Vector& GetViewOffset() const { return m_vecViewOffset; }
    void SetViewOffset(const Vector& offset) { m_vecViewOffset = offset; }
    MoveType_t GetMoveType() const { return static_cast<MoveType_t>(m_MoveType); }
    void SetMoveType(MoveType_t type) { m_MoveType = static_cast<unsigned char>(type); }
    int GetTeamNumber() const { return m_iTeamNum; }
    void SetTeamNumber(int team) { m_iTeamNum = team; }
    bool IsAlive() const { return m_lifeState == sim::LIFE_ALIVE; }

protected:
    void SetLifeState(unsigned char state) { m_lifeState = state; }

private:
    friend struct sim::EntityLayout;

    std::string m_iClassname;
    edict_t* m_pEdict = nullptr;
    datamap_t* m_pDataMap;
    Vector m_vecAbsOrigin;
    QAngle m_angRotation;
    Vector m_vecAbsVelocity;
    Vector m_vecViewOffset;
    int m_iTeamNum = sim::TEAM_UNASSIGNED;
    unsigned char m_MoveType = MOVETYPE_NONE;
    unsigned char m_lifeState = sim::LIFE_ALIVE;
};

// A weapon, held in a combat character's slot or lying in the world ("weapon_ak47", ...).
class CBaseCombatWeapon : public CBaseEntity
{
public:
    explicit CBaseCombatWeapon(const char* className);
    // The slot the weapon goes into (sim::WeaponSlotOfClass), -1 if unknown.
    int GetSlot() const { return m_iSlot; }

private:
    int m_iSlot;
};

// An entity that can carry weapons.
class CBaseCombatCharacter : public CBaseEntity
{
public:
    explicit CBaseCombatCharacter(const char* className);
    ~CBaseCombatCharacter() override;

    CBaseCombatCharacter* MyCombatCharacterPointer() override { return this; }

    SIM_VPAD_128(PadCombatA) // slots 130..257

    // Slot 258: the weapon held in a slot (0 = primary), or null when the slot is empty or out of range.
    virtual CBaseCombatWeapon* Weapon_GetSlot(int slot);

    // Creates a weapon of that class in its slot, replacing what was there; null for an unknown class.
    CBaseCombatWeapon* GiveNamedItem(const char* className);
    // Destroys the weapon in a slot, if any.
    void RemoveWeaponSlot(int slot);
    // Destroys every weapon held.
    void RemoveAllItems();

private:
    std::unique_ptr<CBaseCombatWeapon> m_hMyWeapons[sim::WEAPON_SLOT_COUNT];
};

// Player state kept as an embedded structure (its own data map inside the player's).
struct CPlayerState
{
    QAngle v_angle; // view angles of the last applied command
    bool deadflag = false;
};

class CBasePlayer : public CBaseCombatCharacter
{
public:
    explicit CBasePlayer(const char* className = "player");

    SIM_VPAD_128(PadPlayerA)
    SIM_VPAD_4(PadPlayerB) SIM_VPAD_2(PadPlayerC) SIM_VPAD_1(PadPlayerD) // 259..393

        // Slot 394: the game's answer whether this player may use the entity: he is alive, the entity is
        // another one, and it lies within PLAYER_USE_RANGE of his eyes. requiredCaps is not consulted.
        virtual bool IsUseableEntity(CBaseEntity* entity, unsigned int requiredCaps);

    // The use key on an entity: asks IsUseableEntity through the vtable (so a hook on that slot decides)
    // and, when it answers yes, lets the entity react (OnUse). True when the use went through.
    bool TryUse(CBaseEntity* target);

    int GetFlags() const { return m_fFlags; }
    void SetFlags(int flags) { m_fFlags = flags; }
    // Alive or dead (life state and the dead flag together).
    void SetAlive(bool alive);
    // The game's per-command think before movement: a dead player watches his death for DEATH_CAM_TIME
    // (still moving as he did), then becomes a free-flying observer.
    void PreThink(float now)
    {
        if (!IsAlive() && GetMoveType() != MOVETYPE_OBSERVER)
            DeathCamThink(now);
    }
    const QAngle& GetEyeAngles() const { return pl.v_angle; }
    float GetMaxSpeed() const { return m_flMaxspeed; }
    void SetMaxSpeed(float speed) { m_flMaxspeed = speed; }

    // Buttons of the last command the game applied; they are the next command's old buttons.
    int GetLastButtons() const { return m_nButtons; }
    // The movement data of the last command as the game received it (after every pre-hook).
    const CMoveData& GetLastAppliedMove() const { return m_LastMove; }
    // Number of commands the game applied to this player.
    int GetAppliedMoveCount() const { return m_nMovesApplied; }

private:
    friend struct sim::EntityLayout;
    friend class sim::GameMovement;

    void DeathCamThink(float now);

    int m_fFlags = FL_ONGROUND;
    CPlayerState pl;
    float m_flMaxspeed = 250.0f;
    float m_flUnduckRemaining = 0.0f;
    float m_flDeathCamStart = -1.0f; // game time of the first command after his death; -1 while alive
    int m_nButtons = 0;
    CMoveData m_LastMove;
    int m_nMovesApplied = 0;
};

class CCSPlayer : public CBasePlayer
{
public:
    CCSPlayer();

    int GetAccount() const { return m_iAccount; }
    void SetAccount(int cash) { m_iAccount = cash; }

private:
    friend struct sim::EntityLayout;

    int m_iAccount = 800;
};

// The planted bomb. A living counter-terrorist whose use is accepted starts defusing it.
class CPlantedC4 : public CBaseEntity
{
public:
    CPlantedC4();

    void OnUse(CBasePlayer* user) override;

    bool IsBeingDefused() const { return m_bBeingDefused; }
    // The edict of the player defusing, or null (none, or a player without an engine slot).
    edict_t* GetDefuser() const { return m_pDefuser; }
    void StopDefusing()
    {
        m_bBeingDefused = false;
        m_pDefuser = nullptr;
    }

private:
    bool m_bBeingDefused = false;
    edict_t* m_pDefuser = nullptr;
};
