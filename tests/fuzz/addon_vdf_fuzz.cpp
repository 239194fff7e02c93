// An addons/*.vdf as the engine reads it at start to find the plugins to load: whatever an admin, an
// installer or a half-finished update left there. It names at most one module, found under the game
// directory unless the name is absolute, and never anything but what its "file" key says.
// Input: the file's bytes.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/addon_files.h"
#include "fuzz_check.h"

namespace
{
std::string AddonsDir()
{
    static const std::string dir = []
    {
        char pattern[] = "/tmp/tesmar-fuzz-addons-XXXXXX";
        const char* made = mkdtemp(pattern);
        FUZZ_CHECK(made != nullptr, "a scratch directory can be made");
        return std::string(made);
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string dir = AddonsDir();
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(dir + "/plugin.vdf", std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::vector<std::string> problems;
    const std::vector<std::string> files = sim::AddonPluginFiles(dir, &problems);
    FUZZ_CHECK(files.size() + problems.size() == 1, "one VDF gives one module or one problem");
    for (const std::string& file : files)
    {
        FUZZ_CHECK(!file.empty(), "a module has a name");
        FUZZ_CHECK(text.find(file) != std::string::npos, "the module's name is text of the file");
        const std::string path = sim::PluginModulePath("/game", file);
        FUZZ_CHECK(file[0] == '/' || path.compare(0, 6, "/game/") == 0,
                   "a relative name stays under the game directory's path");
    }
    return 0;
}
