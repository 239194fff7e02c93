#pragma once
// The engine's commands an admin reads the server with: status, version, cvarlist, find and help, and
// the description the console prints when a variable's name is typed alone.
#include <string>

class ConCommandBase;
class ConVar;

namespace sim
{

class Server;
class Console;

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
// Text for a terminal: bytes below 0x20 (but line end and tab) and DEL written as \xNN, so a player's
// name cannot move the cursor or recolour the admin's console.
std::string EscapeForTerminal(const std::string& text);

// Registers status, version, cvarlist, find and help on the server's console.
void RegisterAdminCommands(Server& server, Console& console);

} // namespace sim
