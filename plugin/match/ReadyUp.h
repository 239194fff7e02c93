#pragma once
// Ready-up mode: admins start it, players declare themselves ready by chat, the match goes live when
// enough are. Until the mode itself is built, nothing is ever waiting for players, so every operation
// has nothing to do.
#include "edict.h"

class ConVar;
class IGameEvent;

extern ConVar ts_readyup_max;

class ReadyUp
{
public:
    void SetGameDefaultTeamNames() {}
    void OnGameFrame() {}
    void OnLevelShutdown() {}
    void Event(IGameEvent* event) {}
    void AddReadyPlayer(edict_t* player) {}
    void RemoveReadyPlayer(edict_t* player) {}
    // Ends ready-up; the flag says whether the match goes live.
    void Complete(bool goLive) {}
    void PrintReadyList(edict_t* player) {}
};
