// Entity layout: the vtable slots plugins call or hook by number, calls through those raw entries,
// the use key, and the edict <-> entity mapping.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "game/datamaps.h"
#include "game/entities.h"
#include "game/game_ents.h"
#include "vtable_call.h"
#include "vtable_slots.h"

namespace
{
// Each row compares the slot SlotOf reports for a member function with the game's slot constant
// and names the function on a mismatch; overrides are listed beside their base to show they keep
// the base's slot.
TEST(SimGameEntities, VirtualFunctionsSitAtTheGameSlots)
{
    const struct
    {
        const char* function;
        int slot;
        int expected;
    } rows[] = {
        {"IServerUnknown::GetBaseEntity", SlotOf(&IServerUnknown::GetBaseEntity), 0},
        {"CBaseEntity::GetDataDescMap", SlotOf(&CBaseEntity::GetDataDescMap), VTABLE_SLOT_GETDATADESCMAP},
        {"CBaseEntity::MyCombatCharacterPointer", SlotOf(&CBaseEntity::MyCombatCharacterPointer),
         VTABLE_SLOT_MYCOMBATCHARACTERPOINTER},
        {"CBaseCombatCharacter::MyCombatCharacterPointer",
         SlotOf(&CBaseCombatCharacter::MyCombatCharacterPointer), VTABLE_SLOT_MYCOMBATCHARACTERPOINTER},
        {"CBaseEntity::EyePosition", SlotOf(&CBaseEntity::EyePosition), VTABLE_SLOT_EYEPOSITION},
        {"CBaseCombatCharacter::Weapon_GetSlot", SlotOf(&CBaseCombatCharacter::Weapon_GetSlot),
         VTABLE_SLOT_WEAPON_GETSLOT},
        {"CBasePlayer::IsUseableEntity", SlotOf(&CBasePlayer::IsUseableEntity), VTABLE_SLOT_ISUSEABLEENTITY},
        {"CCSPlayer::IsUseableEntity", SlotOf(&CCSPlayer::IsUseableEntity), VTABLE_SLOT_ISUSEABLEENTITY},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.slot, row.expected) << row.function;
}

class SimGameSlotCalls : public ::testing::Test
{
protected:
    // The bomb stands 30 units from the player along x and the prop 490, putting them on either
    // side of the use reach checked below; CT matters for defusing.
    SimGameSlotCalls()
    {
        m_Player.SetAbsOrigin(Vector(10.0f, 20.0f, 30.0f));
        m_Player.SetTeamNumber(sim::TEAM_CT);
        m_Bomb.SetAbsOrigin(Vector(40.0f, 20.0f, 30.0f));
        m_FarAway.SetAbsOrigin(Vector(500.0f, 20.0f, 30.0f));
    }

    CCSPlayer m_Player;
    CPlantedC4 m_Bomb;
    CBaseEntity m_FarAway{"prop_physics"};
};

TEST_F(SimGameSlotCalls, RawEntriesReachTheRightFunction)
{
    // The rifle fills the primary slot, slot 0, which the Weapon_GetSlot rows look up.
    CBaseCombatWeapon* rifle = m_Player.GiveNamedItem("weapon_ak47");
    ASSERT_NE(rifle, nullptr);
    CCSPlayer dead;
    dead.SetAlive(false);

    const struct
    {
        const char* call;
        std::function<bool()> check;
    } rows[] = {
        {"GetDataDescMap on a player",
         [&] { return CallGetDataDescMap(&m_Player) == sim::CSPlayerDataMap(); }},
        {"GetDataDescMap on the bomb",
         [&] { return CallGetDataDescMap(&m_Bomb) == sim::PlantedC4DataMap(); }},
        {"GetDataDescMap on a weapon", [&] { return CallGetDataDescMap(rifle) == sim::WeaponDataMap(); }},
        {"MyCombatCharacterPointer on a player",
         [&] {
             // Cast to the base subobject, so the comparison uses the same pointer the slot
             // function returns.
             return CallMyCombatCharacterPointer(&m_Player) == static_cast<CBaseCombatCharacter*>(&m_Player);
         }},
        {"MyCombatCharacterPointer on a prop",
         [&] { return CallMyCombatCharacterPointer(&m_FarAway) == nullptr; }},
        {"EyePosition standing", [&]
         { return CallEyePosition(&m_Player) == Vector(10.0f, 20.0f, 30.0f + sim::VIEW_HEIGHT_STANDING); }},
        {"EyePosition of the bomb is its origin",
         [&] { return CallEyePosition(&m_Bomb) == m_Bomb.GetAbsOrigin(); }},
        {"Weapon_GetSlot primary", [&] { return CallWeaponGetSlot(&m_Player, 0) == rifle; }},
        {"Weapon_GetSlot empty secondary", [&] { return CallWeaponGetSlot(&m_Player, 1) == nullptr; }},
        {"Weapon_GetSlot out of range", [&] { return CallWeaponGetSlot(&m_Player, 9) == nullptr; }},
        {"IsUseableEntity within reach", [&] { return CallIsUseableEntity(&m_Player, &m_Bomb, 0); }},
        {"IsUseableEntity out of reach", [&] { return !CallIsUseableEntity(&m_Player, &m_FarAway, 0); }},
        {"IsUseableEntity on itself", [&] { return !CallIsUseableEntity(&m_Player, &m_Player, 0); }},
        {"IsUseableEntity by a dead player", [&] { return !CallIsUseableEntity(&dead, &m_Bomb, 0); }},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(row.check()) << row.call;
}

TEST_F(SimGameSlotCalls, PrimarySlotFollowsWhatIsGivenAndRemoved)
{
    // A pistol goes to the secondary slot and leaves primary empty; an unknown item name yields
    // null.
    EXPECT_EQ(m_Player.GiveNamedItem("weapon_usp")->GetSlot(), sim::WEAPON_SLOT_SECONDARY);
    EXPECT_EQ(CallWeaponGetSlot(&m_Player, 0), nullptr);
    EXPECT_EQ(m_Player.GiveNamedItem("weapon_teleporter"), nullptr);
    CBaseCombatWeapon* awp = m_Player.GiveNamedItem("weapon_awp");
    EXPECT_EQ(CallWeaponGetSlot(&m_Player, 0), awp);
    // Removing slot 0 empties primary and leaves the pistol in slot 1.
    m_Player.RemoveWeaponSlot(0);
    EXPECT_EQ(CallWeaponGetSlot(&m_Player, 0), nullptr);
    EXPECT_NE(CallWeaponGetSlot(&m_Player, 1), nullptr);
}

// A player class whose IsUseableEntity refuses everything stands in for a hook on that slot.
class RefusingPlayer : public CCSPlayer
{
public:
    // Overriding the slot's function has the effect a pre-hook that always refuses would have.
    bool IsUseableEntity(CBaseEntity*, unsigned int) override { return false; }
};

TEST_F(SimGameSlotCalls, UseStartsDefusingOnlyForALivingCounterTerroristTheGameLets)
{
    edict_t slot;
    // The player needs an edict, because the bomb records its defuser as that edict.
    m_Player.AttachEdict(&slot);
    EXPECT_TRUE(m_Player.TryUse(&m_Bomb));
    EXPECT_TRUE(m_Bomb.IsBeingDefused());
    EXPECT_EQ(m_Bomb.GetDefuser(), &slot);

    CPlantedC4 bomb;
    bomb.SetAbsOrigin(m_Bomb.GetAbsOrigin());
    m_Player.SetTeamNumber(sim::TEAM_TERRORIST);
    // A terrorist's use succeeds yet starts no defuse; the far prop is out of reach and refused.
    EXPECT_TRUE(m_Player.TryUse(&bomb)) << "a terrorist may use it, but does not defuse";
    EXPECT_FALSE(bomb.IsBeingDefused());
    EXPECT_FALSE(m_Player.TryUse(&m_FarAway));

    RefusingPlayer refusing;
    refusing.SetTeamNumber(sim::TEAM_CT);
    refusing.SetAbsOrigin(m_Player.GetAbsOrigin());
    // Same team and place as m_Player, so only the overridden IsUseableEntity can explain the
    // refusal.
    EXPECT_FALSE(refusing.TryUse(&bomb)) << "TryUse must ask through the vtable";
    EXPECT_FALSE(bomb.IsBeingDefused());
}

TEST(SimGameEnts, MapsEdictsAndEntitiesBothWays)
{
    edict_t edicts[4];
    sim::GameEnts ents;
    // Only edicts inside this array of 4 map to entities; one outside it, like outside, maps to
    // null even when attached.
    ents.SetEdicts(edicts, 4);
    edict_t outside;

    auto player = std::make_unique<CCSPlayer>();
    CPlantedC4 bomb;
    CPlantedC4 stray;
    player->AttachEdict(&edicts[1]);
    bomb.AttachEdict(&edicts[3]);
    stray.AttachEdict(&outside);

    EXPECT_EQ(ents.EdictToBaseEntity(&edicts[1]), player.get());
    EXPECT_EQ(ents.BaseEntityToEdict(player.get()), &edicts[1]);
    // Attaching writes the entity's class name into its edict.
    EXPECT_STREQ(edicts[3].GetClassName(), "planted_c4");
    EXPECT_EQ(ents.BaseEntityToEdict(&bomb), &edicts[3]);
    EXPECT_EQ(ents.EdictToBaseEntity(&edicts[2]), nullptr) << "free edict";
    EXPECT_EQ(ents.EdictToBaseEntity(nullptr), nullptr);
    EXPECT_EQ(ents.BaseEntityToEdict(&stray), nullptr) << "edict of another array";
    EXPECT_EQ(ents.BaseEntityToEdict(nullptr), nullptr);

    // Destroying the player detaches it: the edict turns free, its unknown null, and the lookup
    // null.
    player.reset();
    EXPECT_TRUE(edicts[1].IsFree()) << "a destroyed entity frees its edict";
    EXPECT_EQ(edicts[1].GetUnknown(), nullptr);
    EXPECT_EQ(ents.EdictToBaseEntity(&edicts[1]), nullptr);
}
} // namespace
