// The checks of the server the plugin runs in.
#include "app/Tesmar.h"
#include "eiface.h"
#include "icvar.h"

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
