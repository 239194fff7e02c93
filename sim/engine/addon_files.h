#pragma once
// The files an installed plugin brings beside its library in addons/.
#include <string>

namespace sim
{
// Copies the VDF files (*.vdf) found in the library's directory into addonsDir, each only when addonsDir
// has no file of that name yet, as an admin installs a plugin once and the plugin may rewrite them later.
// Returns how many were copied.
int InstallPluginVdfFiles(const std::string& libraryPath, const std::string& addonsDir);
} // namespace sim
