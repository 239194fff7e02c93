#pragma once
// The engine's commands an admin reads the server with: status, version, cvarlist, find and help, and
// the description the console prints when a variable's name is typed alone.
#include <string>

class ConCommandBase;
class ConVar;

namespace sim
{

class ClientTable;
class Console;
class GameClock;
class LevelManager;
class NetChannel;
struct ServerProfile;

// What the admin's commands read.
struct AdminCommandParts
{
    const ServerProfile& profile;
    Console& console;
    const ClientTable& clients;
    const LevelManager& levels;
    const GameClock& clock;
    const NetChannel& net;
};

// The game version as the engine reports it to queries and at the console.
extern const char GAME_VERSION[];
// The game's application ID (Counter-Strike: Source), as queries and "version" report it.
const int GAME_APP_ID = 240;
// SourceTV listens this many ports above the game port (27020 beside 27015).
const int SOURCETV_PORT_OFFSET = 5;

// '"name" = "value" ( def. "default" )' with the bounds, then a line of flag names and a line of help
// text when there are any.
std::string DescribeVariable(const ConVar& var);
// The description of a variable, or of a command ('"name"', flags, help).
std::string DescribeCommandBase(const ConCommandBase& base);
// The names of the flags an admin sees (" game notify replicated"), "" for none.
std::string FlagNames(int flags);

// Registers status, version, cvarlist, find and help on the server's console.
void RegisterAdminCommands(const AdminCommandParts& parts);

} // namespace sim
