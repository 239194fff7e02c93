#include "services/ServerValidation.h"

#include "eiface.h"
#include "engine/EngineInterfaces.h"
#include "icvar.h"
#include "services/PluginCommon.h"

bool ServerValidation::IsSupported(int loadTickRate, bool initialLoad)
{
    if (loadTickRate != TS_SUPPORTED_TICKRATE)
        return false;
    if (initialLoad)
        return true;
    // A level change can bring another tick interval than the one the plugin was loaded with.
    return serverdll && TicksPerSecond(serverdll->GetTickInterval()) == TS_SUPPORTED_TICKRATE && gpGlobals &&
           TicksPerSecond(gpGlobals->interval_per_tick) == TS_SUPPORTED_TICKRATE;
}

bool ServerValidation::IsRunningOnClient()
{
    // Only a game client has a mouse sensitivity; a dedicated server never registers it.
    return CvarIface && CvarIface->FindVar("sensitivity") != nullptr;
}
