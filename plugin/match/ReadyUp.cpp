#include "match/ReadyUp.h"

#include "tier1/convar.h"

ConVar ts_readyup_max(
    "ts_readyup_max", "10", 0,
    "The number of players which must be ready to complete ready-up (Note: All players on both "
    "teams must still be ready)",
    true, 1.0f, false, 0.0f);
