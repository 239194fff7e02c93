#pragma once
// Connecting this module's copy of tier1 to the engine.
#include "icvar.h"
#include "tier1/interface.h"

// Asks each factory in turn for the engine's console registry (CVAR_INTERFACE_VERSION) and keeps the
// first answer in g_pCVar. True when g_pCVar is set.
bool ConnectTier1Libraries(CreateInterfaceFn* pFactoryList, int nFactoryCount);
// Forgets the registry (g_pCVar null). Unregister the module's objects first.
void DisconnectTier1Libraries();
