/*
 * Records the path, directory, file name and MD5 of the shared library that holds this code. The
 * loader is asked which file contains ModuleAnchor. If the loader gives no name, the default file
 * under the game's addons directory is used instead.
 */
#include "services/ModuleInformation.h"

#include <dlfcn.h>

#include "eiface.h"
#include "engine/EngineInterfaces.h"
#include "util/md5.h"

static const int GAME_DIR_LENGTH = 1024;
static const char* const DEFAULT_MODULE_FILE = "tesmar_i486.so";

// Any address inside this library's own code serves for asking the loader which file holds it.
static void ModuleAnchor() {}

bool ModuleInformation::InitModuleInformation()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0)
        return false;
    return InitModuleInformation(info.dli_fname ? info.dli_fname : "");
}

bool ModuleInformation::InitModuleInformation(const std::string& loaderPath)
{
    std::string fullPath = loaderPath;
    std::string directory;
    std::string fileName;

    if (!fullPath.empty())
    {
        // The last backslash is preferred, and a slash is looked for only when there is none. A
        // path with neither, such as libx.so, leaves the file name empty, so the call returns
        // false.
        size_t separator = fullPath.rfind('\\');
        if (separator == std::string::npos)
            separator = fullPath.rfind('/');
        if (separator != std::string::npos)
        {
            fileName = fullPath.substr(separator + 1);
            directory = fullPath.substr(0, separator + 1);
        }
        else
        {
            directory = fullPath;
        }
    }
    else
    {
        // Stays empty when engine is null, so the path becomes /addons/ followed by the default
        // file.
        char gameDir[GAME_DIR_LENGTH] = "";
        if (engine)
            engine->GetGameDir(gameDir, sizeof(gameDir));
        directory = std::string(gameDir) + "/addons/";
        fileName = DEFAULT_MODULE_FILE;
        fullPath = directory + fileName;
    }

    m_moduleInfo.fullPath = fullPath;
    m_moduleInfo.directory = directory;
    m_moduleInfo.fileName = fileName;
    // The paths are stored even on failure; the hash is computed only when both the directory and
    // the file name are set.
    if (directory.empty() || fileName.empty())
        return false;

    m_moduleInfo.md5 = MD5FileHex(fullPath.c_str());
    return true;
}
