#include "match/CashCalling.h"

#include "tier1/convar.h"

ConVar ts_allowcashcalling("ts_allowcashcalling", "1", 0,
                           "Enable/Disable ability to display team cash situation", true, 0.0f, true, 1.0f);
