#pragma once
// Rcon failure guard and per-player command rate limit. No hook is installed yet.
#include "edict.h"

class CrashBlock
{
public:
    void Configure() {}
    void OnClientPutInServer(edict_t* player) {}
    void OnClientDisconnect(edict_t* player) {}
};
