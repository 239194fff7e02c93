#include "addon_files.h"

#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace sim
{

int InstallPluginVdfFiles(const std::string& libraryPath, const std::string& addonsDir)
{
    const size_t slash = libraryPath.rfind('/');
    const std::string sourceDir = slash == std::string::npos ? "." : libraryPath.substr(0, slash);
    if (sourceDir == addonsDir)
        return 0;
    DIR* dir = opendir(sourceDir.c_str());
    if (!dir)
        return 0;
    int copied = 0;
    const std::string suffix = ".vdf";
    while (dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string target = addonsDir + "/" + name;
        if (access(target.c_str(), F_OK) == 0)
            continue;
        std::ifstream in(sourceDir + "/" + name, std::ios::binary);
        std::ofstream out(target, std::ios::binary);
        if (in && out && (out << in.rdbuf()))
            ++copied;
    }
    closedir(dir);
    return copied;
}

} // namespace sim
