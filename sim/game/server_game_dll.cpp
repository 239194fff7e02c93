/*
 * Copies a profile's description, tick interval and class options into the engine-facing game
 * object.
 */
#include "game/server_game_dll.h"

namespace sim
{
ServerGameDLL::ServerGameDLL(const GameProfile& profile)
    : m_GameDescription(profile.gameDescription), m_flTickInterval(profile.tickInterval),
      m_ServerClasses(profile.serverClasses)
{
}
} // namespace sim
