#pragma once
// Line-of-sight rule for defusing the bomb. No hook is installed yet.
#include "edict.h"

class IGameEvent;

class DefuseFix
{
public:
    void Configure() {}
    void OnClientActive(edict_t* player) {}
    void OnClientDisconnect(edict_t* player) {}
    void OnEvent(IGameEvent* event) {}
};
