#include "match/Deadvoice.h"

#include "tier1/convar.h"

ConVar ts_deadvoice("ts_deadvoice", "1", 0, "Enable/Disable voice communication with dead players", true,
                    0.0f, true, 1.0f);
