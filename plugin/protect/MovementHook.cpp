#include "protect/MovementHook.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <strings.h>

#include "const.h"
#include "services/InternalVarAccessor.h"
#include "services/KickQueue.h"
#include "services/PlayerQueries.h"
#include "services/PluginState.h"
#include "eiface.h"
#include "igameevents.h"
#include "iplayerinfo.h"
#include "messaging/Messaging.h"
#include "tier0/dbg.h"
#include "tier1/convar.h"

namespace
{
// Speed hack: commands are counted in windows of tick rate ticks. A window with more than OVER_RATE_FACTOR x
// tick rate commands is over-rate; after two over-rate windows in a row the player's velocity is scaled
// down by tick rate / last window count (when that is below CLAMP_FACTOR), and after five the command
// that takes the current window beyond KICK_FACTOR x tick rate kicks. The factors are single precision on
// purpose: the thresholds they give (69 commands over-rate at 66 ticks, 104 at 100) depend on it.
const float SPEED_WINDOW = 1.0f; // before the tick interval is known
// A window closes at the first tick at or after its start plus (tick rate - this) ticks: half a tick
// early, so that neither float rounding of the game time nor the tick interval not dividing a second
// evenly (0.015 s at 66) lets a window take in one more tick.
const float WINDOW_CLOSE_MARGIN_TICKS = 0.5f;
const float OVER_RATE_FACTOR = 1.04f;
const float CLAMP_FACTOR = 0.96f;
const float KICK_FACTOR = 1.35f;
const int CLAMP_AFTER_WINDOWS = 1; // more than this many over-rate windows: clamp
const int KICK_AFTER_WINDOWS = 4;  // more than this many: kick

// Bunny fix: a fresh jump within LANDING_GRACE of landing, faster than the maximum speed by so much that
// max^2 / speed^2 is below BUNNY_RATIO_LIMIT, keeps only that ratio of its horizontal velocity.
const float LANDING_GRACE = 0.25f;
const float BUNNY_RATIO_LIMIT = 0.91f;

// Crouch fix: duck pressed again within DUCK_GRACE of releasing it, while still ducked, is dropped.
const float DUCK_GRACE = 0.3f;

// The command bits the movement gate tests (see IsQuietCommand): off the ground (the flag, inverted), a
// fresh jump and a change of duck. Each is the bit of its own flag or button.
const int LOUD_IN_AIR = FL_ONGROUND;
const int LOUD_JUMP = IN_JUMP;
const int LOUD_DUCK = IN_DUCK;
static_assert((LOUD_IN_AIR & LOUD_JUMP) == 0 && (LOUD_IN_AIR & LOUD_DUCK) == 0 &&
                  (LOUD_JUMP & LOUD_DUCK) == 0,
              "the gate's bits are distinct");

// War mode: upward speed in the air is capped here.
const float WARMODE_MAX_UPWARD_SPEED = 305.0f;

// View angles: pitch and roll, mapped from 0..360 to -180..180, must lie within this range. They are
// looked at on every command: a check at set times would let a client send invalid angles in between.
const float VIEW_ANGLE_LIMIT = 90.0f;
const float HALF_TURN = 180.0f;
const float FULL_TURN = 360.0f;

// Player links: 64 - log2 of the table size, for Fibonacci hashing of entity addresses (the top bits of the
// product are the well-mixed ones).
const unsigned LINK_HASH_SHIFT = 56;
const std::uint64_t FIBONACCI_MULTIPLIER = 0x9E3779B97F4A7C15ull;

// A link the engine refused keeps its place in its probe run but never validates: its edict holds no
// entity, while its occupant is not null.
edict_t g_noEdict;

const char SPEEDHACK_REASON[] = "[Tesmar] Speed-Hack Detected";
const char VIEWANGLES_REASON[] = "[Tesmar] Invalid Eye-Angles Detected";

float MapAngle(float angle)
{
    return angle > HALF_TURN ? angle - FULL_TURN : angle;
}

// A velocity component scaled down by a fix. One that is not finite cannot be scaled (infinity x 0 is not a
// number): it stops, the limit of the scaling.
float Scaled(float component, float factor)
{
    return std::isfinite(component) ? component * factor : 0.0f;
}

// The announcement of a switch that only needs the hook reconfigured.
void ForwardSwitchChange(IConVar* var, const char* oldValue, const char* onText, const char* offText)
{
    if (MovementHook* movementHook = ConsoleTarget<MovementHook>::Get())
        movementHook->OnSwitchChange(var, oldValue, onText, offText);
}

void onTSBunnyFixChange(IConVar* var, const char* oldValue, float oldFloat)
{
    ForwardSwitchChange(var, oldValue, "\x03Tesmar:\x04 Bunnyhopping Disabled\n",
                        "\x03Tesmar:\x04 Bunnyhopping Enabled\n");
}

void onTSAntiSpeedHackChange(IConVar* var, const char* oldValue, float oldFloat)
{
    ForwardSwitchChange(var, oldValue, "\x03Tesmar:\x04 Anti-Speedhack Enabled\n",
                        "\x03Tesmar:\x04 Anti-Speedhack Disabled\n");
}

void onTSViewanglesCheckChange(IConVar* var, const char* oldValue, float oldFloat)
{
    ForwardSwitchChange(var, oldValue, "\x03Tesmar:\x04 View-Angles Check Enabled\n",
                        "\x03Tesmar:\x04 View-Angles Check Disabled\n");
}

void onTSCrouchFixChange(IConVar* var, const char* oldValue, float oldFloat)
{
    if (MovementHook* movementHook = ConsoleTarget<MovementHook>::Get())
        movementHook->OnCrouchFixChange(var, oldValue);
}
} // namespace

void MovementHook::OnSwitchChange(IConVar* var, const char* oldValue, const char* onText, const char* offText)
{
    // ConfigureHook reads the switches afresh; only the way out before it has to.
    if (!m_state.IsActive() || !var || IsSameConVarText(*static_cast<ConVar*>(var), oldValue))
    {
        RefreshSwitches();
        return;
    }
    ConfigureHook(true);
    Messaging::SendAllMessage(static_cast<ConVar*>(var)->GetBool() ? onText : offText);
}

void MovementHook::OnCrouchFixChange(IConVar* var, const char* oldValue)
{
    // As above: ConfigureHook, at the end, reads the switches afresh.
    if (!m_state.IsActive() || !var || IsSameConVarText(*static_cast<ConVar*>(var), oldValue))
    {
        RefreshSwitches();
        return;
    }
    if (ts_crouchfix.GetBool())
    {
        Messaging::SendAllMessage("\x03Tesmar:\x04 Crouch Fix Enabled\n");
    }
    else if (ts_warmode.GetBool())
    {
        // Re-enters this callback, which announces "Crouch Fix Enabled" before the notice below.
        ts_crouchfix.SetValue(1);
        Messaging::SendAllMessage("\x03Tesmar:\x04 War Mode enabled, Crouch Fix forced to 1\n");
    }
    else
    {
        Messaging::SendAllMessage("\x03Tesmar:\x04 Crouch Fix Disabled\n");
    }
    ConfigureHook(true);
}

ConVar ts_bunnyfix("ts_bunnyfix", "1", 0, "Enable/Disable the bunnyhopping fix", true, 0.0f, true, 1.0f,
                   onTSBunnyFixChange);
ConVar ts_crouchfix("ts_crouchfix", "1", 0, "Enable/Disable the crouch-bug fix", true, 0.0f, true, 1.0f,
                    onTSCrouchFixChange);
ConVar ts_antispeedhack("ts_antispeedhack", "1", 0, "Enable/Disable speed-hack prevention", true, 0.0f, true,
                        1.0f, onTSAntiSpeedHackChange);
ConVar ts_checkviewangles("ts_checkviewangles", "1", 0,
                          "Enable/Disable detection of cheats which manipulate the view-angles", true, 0.0f,
                          true, 1.0f, onTSViewanglesCheckChange);

static_assert((1u << (64 - LINK_HASH_SHIFT)) == 4 * MAX_PLAYERS, "the link hash covers the link table");

MovementHook::MovementHook(const PluginState& state, const PlayerQueries& players,
                           const InternalVarAccessor& vars, KickQueue& kicks)
    : m_state(state), m_players(players), m_vars(vars), m_kicks(kicks)
{
    // The switches are read when the hook goes in (ConfigureHook): they may not be built yet.
    InitialiseMovementStateAllClients();
    ForgetLinks();
}

void MovementHook::SetTickRate(float tickRate)
{
    m_flTickRate = tickRate;
    const float interval = gpGlobals ? gpGlobals->interval_per_tick : 0.0f;
    m_flSpeedWindow = interval > 0.0f ? (tickRate - WINDOW_CLOSE_MARGIN_TICKS) * interval : SPEED_WINDOW;
}

void MovementHook::ForgetLinks()
{
    for (PlayerLink& link : m_links)
        link = PlayerLink{};
    m_iLinksUsed = 0;
}

__attribute__((always_inline)) inline const MovementHook::PlayerLink*
MovementHook::FindLink(CBaseEntity* entity)
{
    PlayerLink* link =
        m_links + ((reinterpret_cast<std::uintptr_t>(entity) * FIBONACCI_MULTIPLIER) >> LINK_HASH_SHIFT);
    for (;;)
    {
        if (__builtin_expect(link->entity == entity, 1))
        {
            // The entity may have gone and another been built at its address (a new level): then the edict
            // holds someone else, or nobody.
            if (__builtin_expect(link->edict->m_pUnk == link->occupant, 1))
                return link;
            return MakeLink(*link, entity);
        }
        if (link->entity == nullptr)
            return MakeLink(*link, entity);
        link = link + 1 == m_links + LINK_ENTRIES ? m_links : link + 1;
    }
}

const MovementHook::PlayerLink* MovementHook::MakeLink(PlayerLink& link, CBaseEntity* entity)
{
    edict_t* edict = gameEnts->BaseEntityToEdict(entity);
    IPlayerInfo* info = edict ? playerinfomanager->GetPlayerInfo(edict) : nullptr;
    const int index = info ? engine->IndexOfEdict(edict) - 1 : -1;
    if (index < 0 || index >= MAX_PLAYERS)
    {
        // Nothing is remembered of a refusal: the next command asks again.
        if (link.entity == entity)
        {
            link.edict = &g_noEdict;
            link.occupant = reinterpret_cast<IServerUnknown*>(&g_noEdict);
        }
        return nullptr;
    }
    PlayerLink* target = &link;
    if (link.entity == nullptr)
    {
        if (m_iLinksUsed >= LINK_ENTRIES / 2)
        {
            // Only stale links can fill half the table: start again.
            ForgetLinks();
            target = &m_links[(reinterpret_cast<std::uintptr_t>(entity) * FIBONACCI_MULTIPLIER) >>
                              LINK_HASH_SHIFT];
        }
        ++m_iLinksUsed;
    }
    *target =
        PlayerLink{entity, edict, edict->GetUnknown(), info, &m_states[index], this, info->IsFakeClient()};
    return target;
}

bool MovementHook::ConfigureHook(bool active)
{
    RefreshSwitches();
    const bool wanted = active && (ts_bunnyfix.GetBool() || ts_crouchfix.GetBool() ||
                                   ts_antispeedhack.GetBool() || ts_checkviewangles.GetBool());
    if (wanted)
    {
        if (m_hook.IsAdded())
            return false;
        InitialiseMovementStateAllClients();
        // Clients came and went while the hook was out without telling it.
        ForgetLinks();
        // The handler relies on these without testing them on every command.
        if (!gameMovement || !gameEnts || !playerinfomanager || !engine || !gpGlobals)
        {
            Msg("[Tesmar] Unable to hook player movement: an engine interface is missing\n");
            return false;
        }
        if (!m_hook.Add(gameMovement, hook::PRE, this, &MovementHook::OnProcessMovementHook))
        {
            Msg("[Tesmar] Unable to hook player movement: %s\n", hook::GetLastError());
            return false;
        }
        Msg("[Tesmar] Movement Hook Enabled\n");
        return true;
    }
    if (!m_hook.IsAdded())
        return false;
    m_hook.Remove();
    Msg("[Tesmar] Movement Hook Disabled\n");
    return true;
}

void MovementHook::InitialiseMovementStateIndex(int index)
{
    if (index < 0 || index >= MAX_PLAYERS)
        return;
    const float now = gpGlobals ? gpGlobals->curtime : 0.0f;
    MovementState& state = m_states[index];
    state.inAir = false;
    state.landingTime = 0.0f;
    state.duckReleaseTime = 0.0f;
    state.overRateSeconds = 0;
    state.lastWindowCount = 0;
    state.windowCount = 0;
    state.windowEnd = gpGlobals ? now + m_flSpeedWindow : 0.0f;
    state.quietUntil = QuietUntil(state);
}

float MovementHook::QuietUntil(const MovementState& state) const
{
    // The gate asks "now < quietUntil", the full checks "now >= windowEnd".
    float until = INFINITY;
    if (m_bSpeedCheck)
    {
        if (state.overRateSeconds > CLAMP_AFTER_WINDOWS)
            return -INFINITY;
        until = state.windowEnd;
    }
    if (m_bBunnyFix && state.inAir)
        return -INFINITY;
    return until;
}

void MovementHook::RefreshSwitches()
{
    m_bSpeedCheck = ts_antispeedhack.GetBool();
    const bool viewCheck = ts_checkviewangles.GetBool();
    m_flPlainPitchRoll = viewCheck ? VIEW_ANGLE_LIMIT : INFINITY;
    m_flPlainYaw = viewCheck ? FLT_MAX : INFINITY;
    m_bBunnyFix = ts_bunnyfix.GetBool();
    m_iCountStep = m_bSpeedCheck ? 1 : 0;
    m_iLoudEvents = LOUD_IN_AIR | (m_bBunnyFix ? LOUD_JUMP : 0) | (ts_crouchfix.GetBool() ? LOUD_DUCK : 0);
    for (MovementState& state : m_states)
        state.quietUntil = QuietUntil(state);
}

void MovementHook::InitialiseMovementStateAllClients()
{
    for (int i = 0; i < MAX_PLAYERS; ++i)
        InitialiseMovementStateIndex(i);
}

void MovementHook::InitialiseMovementStatePlayer(edict_t* player)
{
    if (!engine || !m_players.IsPlayer(player))
        return;
    InitialiseMovementStateIndex(engine->IndexOfEdict(player) - 1);
}

void MovementHook::GameEvent(IGameEvent* event)
{
    if (event && event->GetName() && strcasecmp(event->GetName(), "player_spawn") == 0)
        OnEvent(event);
}

void MovementHook::OnEvent(IGameEvent* event)
{
    if (!event)
        return;
    const int userid = event->GetInt("userid", 0);
    if (userid > 0)
        InitialiseMovementStatePlayer(m_players.GetEntityByUserID(userid));
}

void MovementHook::OnClientActive(edict_t* player)
{
    ForgetLinks();
    InitialiseMovementStatePlayer(player);
}

void MovementHook::OnClientDisconnect(edict_t* player)
{
    // His slot's next client may be a bot in an entity at the same address.
    ForgetLinks();
    InitialiseMovementStatePlayer(player);
}

__attribute__((always_inline)) inline bool MovementHook::CheckSpeed(MovementState& state, float now,
                                                                    CMoveData* move, bool& kick)
{
    if (__builtin_expect(now >= state.windowEnd, 0))
    {
        state.windowEnd = now + m_flSpeedWindow;
        if (state.windowCount > m_flTickRate * OVER_RATE_FACTOR)
            ++state.overRateSeconds;
        else
            state.overRateSeconds = 0;
        state.lastWindowCount = state.windowCount;
        state.windowCount = 0;
    }
    ++state.windowCount;
    if (__builtin_expect(state.overRateSeconds <= CLAMP_AFTER_WINDOWS, 1) || state.lastWindowCount <= 0)
        return false;
    const float ratio = m_flTickRate / static_cast<float>(state.lastWindowCount);
    if (!(ratio < CLAMP_FACTOR))
        return false;
    move->m_vecVelocity.x = Scaled(move->m_vecVelocity.x, ratio);
    move->m_vecVelocity.y = Scaled(move->m_vecVelocity.y, ratio);
    move->m_vecVelocity.z = Scaled(move->m_vecVelocity.z, ratio);
    kick = state.windowCount > m_flTickRate * KICK_FACTOR && state.overRateSeconds > KICK_AFTER_WINDOWS;
    return true;
}

__attribute__((always_inline)) inline bool MovementHook::FixBunnyHop(MovementState& state, float now,
                                                                     bool onGround, CMoveData* move)
{
    if (!onGround)
    {
        state.inAir = true;
        return false;
    }
    if (state.inAir)
    {
        state.landingTime = now;
        state.inAir = false;
    }
    const bool freshJump = (move->m_nButtons & IN_JUMP) && !(move->m_nOldButtons & IN_JUMP);
    if (!freshJump || !(state.landingTime > now - LANDING_GRACE))
        return false;
    Vector& velocity = move->m_vecVelocity;
    const float speedSquared = velocity.x * velocity.x + velocity.y * velocity.y;
    const float maxSquared = move->m_flClientMaxSpeed * move->m_flClientMaxSpeed;
    if (!(speedSquared > maxSquared))
        return false;
    // The ratio of the squares, not of the speeds: the player ends below the maximum speed. A speed that is
    // not a number never got here; an infinite one gives 0.
    const float factor = maxSquared / speedSquared;
    if (!(factor < BUNNY_RATIO_LIMIT))
        return false;
    velocity.x = Scaled(velocity.x, factor);
    velocity.y = Scaled(velocity.y, factor);
    return true;
}

__attribute__((always_inline)) inline bool MovementHook::FixCrouch(MovementState& state, float now, int flags,
                                                                   CMoveData* move)
{
    const bool ducking = (move->m_nButtons & IN_DUCK) != 0;
    const bool wasDucking = (move->m_nOldButtons & IN_DUCK) != 0;
    if (!ducking && wasDucking)
    {
        state.duckReleaseTime = now;
        return false;
    }
    if (ducking && !wasDucking && (flags & FL_DUCKING) && state.duckReleaseTime > now - DUCK_GRACE)
    {
        move->m_nButtons &= ~IN_DUCK;
        return true;
    }
    return false;
}

__attribute__((always_inline)) inline bool
MovementHook::IsQuietCommand(const MovementState& state, float now, int flags, const CMoveData* move) const
{
    // In the air the bunny fix and war mode's cap have work, so the full checks take every such command;
    // with neither switch on they change nothing there either.
    const int changed = move->m_nButtons ^ move->m_nOldButtons;
    const int events =
        (~flags & LOUD_IN_AIR) | (changed & move->m_nButtons & LOUD_JUMP) | (changed & LOUD_DUCK);
    // Angles within +-90 (and a finite yaw) are valid without mapping; anything else, a pitch of 300
    // included, takes the full checks. Every comparison with a NaN is false, so a NaN takes them too.
    const QAngle& angles = move->m_vecViewAngles;
    const bool plainAngles = std::fabs(angles.x) <= m_flPlainPitchRoll &&
                             std::fabs(angles.z) <= m_flPlainPitchRoll && std::fabs(angles.y) <= m_flPlainYaw;
    return (events & m_iLoudEvents) == 0 && plainAngles && now < state.quietUntil;
}

void MovementHook::OnProcessMovementHook(CBasePlayer* player, CMoveData* move)
{
    // The interfaces it reads were there when the hook went in (ConfigureHook) and stay for the library's
    // life.
    if (!player || !move)
        return;
    // Every player class derives from CBaseEntity first, so the pointers coincide.
    CBaseEntity* entity = reinterpret_cast<CBaseEntity*>(player);
    if (m_vars.GetEntityMoveType(entity) != MOVETYPE_WALK)
        return;
    // Read before the engine calls below, so that the flags survive them and the entity need not.
    const int flags = m_vars.GetPlayerFlags(entity);
    // Edict, slot, player info and bot status are the engine's answers of this entity's first command;
    // life, team and vehicle change at any time and are asked on every one.
    const PlayerLink* link = FindLink(entity);
    if (!link || link->fake)
        return;
    if (link->info->IsDead() || link->info->IsObserver() || link->info->IsInAVehicle())
        return;

    MovementState& state = *link->state;
    const float now = gpGlobals->curtime;
    // Nearly every command is one of these, from a player walking on the ground: only the speed count moves.
    const MovementHook& self = *link->owner;
    if (__builtin_expect(self.IsQuietCommand(state, now, flags, move), 1))
    {
        state.windowCount += self.m_iCountStep;
        return;
    }
    link->owner->CheckCommand(state, now, flags, move, link->edict);
}

void MovementHook::CheckCommand(MovementState& state, float now, int flags, CMoveData* move, edict_t* edict)
{
    const bool onGround = (flags & FL_ONGROUND) != 0;
    bool modified = false;
    bool speedKick = false;

    if (ts_antispeedhack.GetBool())
        modified |= CheckSpeed(state, now, move, speedKick);
    if (ts_bunnyfix.GetBool())
        modified |= FixBunnyHop(state, now, onGround, move);
    if (ts_crouchfix.GetBool() && onGround)
        modified |= FixCrouch(state, now, flags, move);
    if (ts_warmode.GetBool() && !onGround && move->m_vecVelocity.z > WARMODE_MAX_UPWARD_SPEED)
    {
        move->m_vecVelocity.z = WARMODE_MAX_UPWARD_SPEED;
        modified = true;
    }
    if (modified)
        hook::SetResult(MRES_HANDLED);
    // Kicks only queue, and the view check reads nothing the fixes change, so both come last.
    if (speedKick)
        m_kicks.Kick(edict, SPEEDHACK_REASON, {"protection", protection::SPEEDHACK});
    if (ts_checkviewangles.GetBool())
        CheckViewAngles(edict, move);
    state.quietUntil = QuietUntil(state);
}

void MovementHook::CheckViewAngles(edict_t* edict, const CMoveData* move)
{
    const float pitch = MapAngle(move->m_vecViewAngles.x);
    const float roll = MapAngle(move->m_vecViewAngles.z);
    // Asked as "inside the range", which no NaN is: every comparison with NaN is false. An angle that is
    // not a finite number is invalid, the yaw included.
    const bool valid = pitch >= -VIEW_ANGLE_LIMIT && pitch <= VIEW_ANGLE_LIMIT && roll >= -VIEW_ANGLE_LIMIT &&
                       roll <= VIEW_ANGLE_LIMIT && std::isfinite(move->m_vecViewAngles.y);
    if (valid || m_kicks.IsOnKickQueue(edict))
        return;
    m_kicks.Kick(edict, VIEWANGLES_REASON, {"protection", protection::VIEW_ANGLES},
                 {{"pitch", std::to_string(pitch)}, {"roll", std::to_string(roll)}});
    tsLog(false, "Kicked player with invalid eye-angles: x=%.2f, z=%.2f\n", pitch, roll);
}
