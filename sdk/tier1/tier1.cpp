/*
 * Connects this module to the engine's console registry by asking each factory in order until one
 * answers, and clears that link on disconnect.
 */
#include "tier1/tier1.h"

bool ConnectTier1Libraries(CreateInterfaceFn* pFactoryList, int nFactoryCount)
{
    for (int i = 0; pFactoryList && i < nFactoryCount && !g_pCVar; ++i)
    {
        if (pFactoryList[i])
            g_pCVar = static_cast<ICvar*>(pFactoryList[i](CVAR_INTERFACE_VERSION, nullptr));
    }
    return g_pCVar != nullptr;
}

void DisconnectTier1Libraries()
{
    g_pCVar = nullptr;
}
