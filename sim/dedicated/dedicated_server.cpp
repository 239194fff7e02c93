/*
 * Builds a Server whose game module is produced by GameSide::Load.
 */
#include "dedicated/dedicated_server.h"

namespace sim
{

DedicatedServer::DedicatedServer(const ServerProfile& profile) : Server(profile, &GameSide::Load) {}

} // namespace sim
