#pragma once
// One simulated dedicated server process: the engine (engine/server.h) with the game module (game/)
// loaded into it. Only this library links both; the engine reaches the game through the module's
// interface alone.
#include "engine/server.h"

#include "game/game_side.h"

namespace sim
{

class DedicatedServer : public Server
{
public:
    explicit DedicatedServer(const ServerProfile& profile);

    // The game module; its rules (rounds, teams, the bomb, voice) and the game's state.
    GameSide& Game() { return static_cast<GameSide&>(Module()); }
    GameRules& Rules() { return Game().Rules(); }
};

} // namespace sim
