#pragma once
// The files the game ships in its "scripts" folder: what a real server finds there under the "MOD" path
// (weapon scripts, gameplay tables, the client's own HUD and key files).
#include <string>

namespace sim
{

// Writes every shipped script file that <gameDir>/scripts lacks; files already there are kept. False with
// the reason in *error when one cannot be written.
bool InstallGameScripts(const std::string& gameDir, std::string* error);

} // namespace sim
