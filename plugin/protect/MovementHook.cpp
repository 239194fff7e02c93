#include "protect/MovementHook.h"

#include "tier1/convar.h"

ConVar ts_bunnyfix("ts_bunnyfix", "1", 0, "Enable/Disable the bunnyhopping fix", true, 0.0f, true, 1.0f);
ConVar ts_crouchfix("ts_crouchfix", "1", 0, "Enable/Disable the crouch-bug fix", true, 0.0f, true, 1.0f);
ConVar ts_antispeedhack("ts_antispeedhack", "1", 0, "Enable/Disable speed-hack prevention", true, 0.0f, true,
                        1.0f);
