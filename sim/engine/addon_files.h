#pragma once
// The files an installed plugin brings beside its library in addons/.
#include <cstddef>
#include <string>
#include <vector>

namespace sim
{
// Copies the VDF files (*.vdf) found in the library's directory into addonsDir, each only when addonsDir
// has no file of that name yet, as an admin installs a plugin once and the plugin may rewrite them later.
// Returns how many were copied.
int InstallPluginVdfFiles(const std::string& libraryPath, const std::string& addonsDir);

// Bytes of an addons/*.vdf the engine reads; the rest of a larger file is not looked at.
const size_t MAX_ADDON_VDF_BYTES = 64 * 1024;

// The module each addons/*.vdf names in its "file" key, as the engine finds plugins at start: one entry a
// VDF file that has the key, in file-name order. A VDF without it, one that cannot be read (with the
// reason) and one cut to MAX_ADDON_VDF_BYTES are reported in *problems (one line each).
std::vector<std::string> AddonPluginFiles(const std::string& addonsDir, std::vector<std::string>* problems);
// The path the engine loads a plugin named "file" from: under the game directory unless absolute, with the
// platform's library suffix (".so") added when the name has no suffix of its own.
std::string PluginModulePath(const std::string& gameDir, const std::string& file);
} // namespace sim
