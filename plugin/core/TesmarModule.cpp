// Where the plugin's library lies and what it is, and the checks of the server it runs in.
#include <dlfcn.h>

#include "core/Tesmar.h"
#include "eiface.h"
#include "icvar.h"
#include "iplayerinfo.h"
#include "net/md5.h"

static const int GAME_DIR_LENGTH = 1024;
static const char* const DEFAULT_MODULE_FILE = "tesmar_i486.so";

// Any address inside this library's own code serves for asking the loader which file holds it.
static void ModuleAnchor() {}

bool Tesmar::InitModuleInformation()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0)
        return false;
    return InitModuleInformation(info.dli_fname ? info.dli_fname : "");
}

bool Tesmar::InitModuleInformation(const std::string& loaderPath)
{
    std::string fullPath = loaderPath;
    std::string directory;
    std::string fileName;

    if (!fullPath.empty())
    {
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
    if (directory.empty() || fileName.empty())
        return false;

    m_moduleInfo.md5 = MD5FileHex(fullPath.c_str());
    return true;
}

int TicksPerSecond(float tickInterval)
{
    return tickInterval > 0.0f ? static_cast<int>(1.0f / tickInterval) : 0;
}

bool Tesmar::ValidateServer(bool initialLoad)
{
    if (m_iTickRate != TS_SUPPORTED_TICKRATE)
        return false;
    if (initialLoad)
        return true;
    // A level change can bring another tick interval than the one the plugin was loaded with.
    return serverdll && TicksPerSecond(serverdll->GetTickInterval()) == TS_SUPPORTED_TICKRATE && gpGlobals &&
           TicksPerSecond(gpGlobals->interval_per_tick) == TS_SUPPORTED_TICKRATE;
}

bool Tesmar::IsRunningOnClient()
{
    // Only a game client has a mouse sensitivity; a dedicated server never registers it.
    return CvarIface && CvarIface->FindVar("sensitivity") != nullptr;
}

edict_t* Tesmar::getSourceTV()
{
    if (!engine || !gpGlobals)
        return nullptr;
    for (int i = 1; i <= gpGlobals->maxClients; ++i)
    {
        edict_t* entity = engine->PEntityOfEntIndex(i);
        IPlayerInfo* info = GetLivePlayerInfo(entity);
        if (info && info->IsHLTV())
            return entity;
    }
    return nullptr;
}
