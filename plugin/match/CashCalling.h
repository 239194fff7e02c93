#pragma once
// Team cash display during freeze time.
#include "edict.h"

class ConVar;

extern ConVar ts_allowcashcalling;

class CashCalling
{
public:
    void CallCash(edict_t* player) {}
};
