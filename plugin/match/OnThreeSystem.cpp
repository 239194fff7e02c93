#include "match/OnThreeSystem.h"

#include "tier1/convar.h"

ConVar ts_matchconfig(
    "ts_matchconfig", "", 0,
    "The name of the config file to be executed when Tesmar performs a LO3 (Leave empty to not "
    "execute a config)");
ConVar ts_startmoney("ts_startmoney", "800", 0,
                     "After running 'ts_lo3' the start money will be reset to this value", true, 0.0f, true,
                     16000.0f);
