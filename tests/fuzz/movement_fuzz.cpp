// User commands through the game's movement with the plugin's movement hook in front of it: view angles,
// velocities and buttons as clients send them (any float: NaN, infinities, denormals), at rates from a
// normal client's to a sped-up one's, from living and dead players, with the hook's switches and war mode
// changing underneath. The game's own checks then hold: what it applied is a number within its bounds.
// Input: records of 35 bytes: who (bit 0: alice or bob; bits 1-3: what else happens first), the rate, the
// buttons (4 bytes), view angles and velocity (3 floats each), the maximum speed (a float), and the ticks
// the commands run for.
#include <cmath>
#include <string>

#include "game/game_side.h"
#include "game/entities.h"
#include "fuzz_check.h"
#include "game/game_movement.h"
#include "sim_host.h"

namespace
{
int g_alice = 0;
int g_bob = 0;

// What the plugin's movement hook reads: its four switches, and war mode, which forces the crouch fix on.
const char* const SWITCHES[] = {"ts_bunnyfix", "ts_crouchfix", "ts_antispeedhack", "ts_checkviewangles",
                                "ts_warmode"};
const size_t SWITCH_COUNT = sizeof(SWITCHES) / sizeof(SWITCHES[0]);

// Held within sv_maxvelocity, then at most one command's gravity below it.
bool Applied(float value)
{
    return std::isfinite(value) && std::fabs(value) <= sim::MAX_VELOCITY + sim::GRAVITY * 0.015f + 1.0f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::HostOptions options;
    options.plugin = sim::TesmarPluginPath();
    // Kicked cheaters come back under the same name; what else lasts (warnings) is per player.
    options.inputsPerServer = 5000;
    fuzz::StartServer(options, argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzz::BeginInput())
        g_alice = g_bob = 0;
    sim::TestServer& s = fuzz::Server();
    sim::ClientManager& clients = s.Engine().Clients();
    fuzz::Input input(data, size);
    while (!input.Empty())
    {
        const uint8_t who = input.Byte();
        const int player =
            who & 1 ? fuzz::EnsurePlayer(g_bob, "bob", 3) : fuzz::EnsurePlayer(g_alice, "alice", 2);
        switch (who >> 1 & 7)
        {
        case 1: // dies: a dead player's commands take another path through the game and the hook
            s.Kill(player);
            break;
        case 2: // a switch flips
        {
            const char* name = SWITCHES[(who >> 4) % SWITCH_COUNT];
            s.Command(std::string(name) + (s.Var(name) == "1" ? " 0" : " 1"));
            break;
        }
        case 3: // the round restarts and he lives again
            s.Command("mp_restartgame 1");
            s.AdvanceSeconds(1.1);
            break;
        default:
            break;
        }

        sim::MovementPattern pattern;
        const uint8_t rate = input.Byte();
        // Up to four commands a tick, or a rate in commands per second from 1 to 255.
        if (rate < 4)
            pattern.commandsPerTick = rate + 1;
        else
            pattern.commandsPerSecond = rate;
        pattern.buttons = static_cast<int>(input.Byte() | input.Byte() << 8 | input.Byte() << 16 |
                                           static_cast<uint32_t>(input.Byte()) << 24);
        pattern.viewAngles = QAngle(input.Float(), input.Float(), input.Float());
        pattern.velocity = Vector(input.Float(), input.Float(), input.Float());
        pattern.maxSpeed = input.Float();
        const int ticks = input.Byte() % 8 + 1;
        if (!clients.Client(player) || !clients.Client(player)->connected)
            continue;
        const int processed = clients.Client(player)->lastMove.commandsProcessed;
        clients.SetMovement(player, pattern);
        s.AdvanceTicks(ticks);

        // The plugin may have kicked him for what he sent; otherwise, walking, the game applied numbers only
        // (the dead and other move types take the velocity as it came). At a low rate the ticks may have
        // carried no command of this record; then the last one is an earlier record's.
        const sim::ClientRecord* client = clients.Client(player);
        CCSPlayer* entity = client && client->connected ? s.Engine().Rules().Player(player) : nullptr;
        if (entity && entity->IsAlive() && entity->GetMoveType() == MOVETYPE_WALK &&
            client->lastMove.commandsProcessed > processed)
        {
            const Vector& velocity = client->lastMove.velocity;
            FUZZ_CHECK(Applied(velocity.x) && Applied(velocity.y) && Applied(velocity.z),
                       "the velocity the game applied is a number within sv_maxvelocity");
        }
    }
    for (int* slot : {&g_alice, &g_bob})
        if (*slot && clients.Client(*slot) && clients.Client(*slot)->connected)
            clients.StopMoving(*slot);
    s.AdvanceTicks(1);
    return 0;
}
