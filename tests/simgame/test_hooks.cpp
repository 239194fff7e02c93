// The game components under real per-instance hooks, the way a plugin installs them: by slot on one
// player entity, and typed on the movement and voice interfaces. The game must reach the patched entries.
#include <gtest/gtest.h>

#include "engine/voice_server.h"
#include "game/entities.h"
#include "game/game_movement.h"
#include "game/voice_listening.h"
#include "hook/hook.h"
#include "vtable_slots.h"

namespace
{
using IsUseableHook = hook::DeclareManual<VTABLE_SLOT_ISUSEABLEENTITY, bool, CBaseEntity*, unsigned int>;
using MovementHook = hook::Declare<&IGameMovement::ProcessMovement>;
using ListeningHook = hook::Declare<&IVoiceServer::SetClientListening>;

struct Refuser
{
    // Records the instance and caps the hook saw, and supersedes the original, so the use is
    // refused without the game's check.
    bool OnIsUseable(CBaseEntity* entity, unsigned int caps)
    {
        seenThis = hook::GetThis<CBasePlayer>();
        seenCaps = caps;
        hook::SetResult(MRES_SUPERCEDE);
        return false;
    }
    CBasePlayer* seenThis = nullptr;
    unsigned int seenCaps = 0;
};

TEST(SimGameHooks, HookBySlotOnOnePlayerDecidesHisUseOnly)
{
    CCSPlayer hooked;
    CCSPlayer other;
    hooked.SetTeamNumber(sim::TEAM_CT);
    other.SetTeamNumber(sim::TEAM_CT);
    CPlantedC4 bomb;
    bomb.SetAbsOrigin(Vector(0.0f, 0.0f, 10.0f));

    Refuser refuser;
    hook::Handle<IsUseableHook> handle;
    ASSERT_TRUE(handle.Add(&hooked, hook::PRE, &refuser, &Refuser::OnIsUseable)) << hook::GetLastError();
    EXPECT_FALSE(hooked.TryUse(&bomb));
    EXPECT_EQ(refuser.seenThis, &hooked);
    // TryUse asks with FCAP_IMPULSE_USE as its caps.
    EXPECT_EQ(refuser.seenCaps, sim::FCAP_IMPULSE_USE);
    EXPECT_FALSE(bomb.IsBeingDefused());
    // The hook is per instance: another player of the same class still defuses.
    EXPECT_TRUE(other.TryUse(&bomb));
    EXPECT_TRUE(bomb.IsBeingDefused());

    // Stop the defuse and remove the hook; the hooked player then uses normally again.
    bomb.StopDefusing();
    handle.Remove();
    EXPECT_TRUE(hooked.TryUse(&bomb));
}

struct MoveFixer
{
    // Clears duck and halves x velocity; MRES_HANDLED lets the game still run, on the changed
    // data, so 200 becomes 100 and no duck is applied.
    void OnProcessMovement(CBasePlayer*, CMoveData* move)
    {
        move->m_nButtons &= ~IN_DUCK;
        move->m_vecVelocity.x *= 0.5f;
        hook::SetResult(MRES_HANDLED);
    }
};

TEST(SimGameHooks, PreHookOnMovementChangesWhatTheGameApplies)
{
    sim::GameMovement movement(0.015f);
    CCSPlayer player;
    MoveFixer fixer;
    hook::Handle<MovementHook> handle;
    ASSERT_TRUE(handle.Add(&movement, hook::PRE, &fixer, &MoveFixer::OnProcessMovement))
        << hook::GetLastError();
    movement.RunCommand(&player, QAngle(), IN_DUCK, Vector(200.0f, 0.0f, 0.0f));
    EXPECT_EQ(player.GetLastAppliedMove().m_nButtons, 0);
    EXPECT_EQ(player.GetAbsVelocity().x, 100.0f);
    EXPECT_FALSE(player.GetFlags() & FL_DUCKING);
}

struct TeamTalk
{
    // Only the pair receiver 1, sender 2 is changed: Recall reruns the call with listen forced to
    // true, and MRES_IGNORED leaves the result to that rerun.
    bool OnSetClientListening(int receiver, int sender, bool listen)
    {
        if (receiver != 1 || sender != 2)
            return listen;
        hook::SetResult(MRES_IGNORED);
        return ListeningHook::Recall(receiver, sender, true);
    }
};

TEST(SimGameHooks, RecallInTheVoiceHookForcesThePair)
{
    sim::VoiceServer voice;
    TeamTalk talk;
    hook::Handle<ListeningHook> handle;
    ASSERT_TRUE(handle.Add(&voice, hook::PRE, &talk, &TeamTalk::OnSetClientListening))
        << hook::GetLastError();
    sim::UpdateVoiceListening(&voice, {{1, true, true, 3}, {2, true, false, 3}});
    EXPECT_TRUE(voice.GetClientListening(1, 2)) << "living hears dead only through the hook";
    EXPECT_TRUE(voice.GetClientListening(2, 1));
}
} // namespace
