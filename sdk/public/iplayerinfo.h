#pragma once
// What the game tells plugins about a client slot.
#include "edict.h"

#define INTERFACEVERSION_PLAYERINFOMANAGER "PlayerInfoManager002"

class IPlayerInfo
{
public:
    virtual const char* GetName() = 0;
    virtual int GetUserID() = 0;
    virtual const char* GetNetworkIDString() = 0;
    // 0 unassigned, 1 spectators, 2 terrorists, 3 counter-terrorists.
    virtual int GetTeamIndex() = 0;
    virtual bool IsConnected() = 0;
    // True for the SourceTV client.
    virtual bool IsHLTV() = 0;
    // True for a player entity (human, bot or SourceTV).
    virtual bool IsPlayer() = 0;
    // True for bots and SourceTV.
    virtual bool IsFakeClient() = 0;
    virtual bool IsDead() = 0;
    virtual bool IsInAVehicle() = 0;
    virtual bool IsObserver() = 0;

protected:
    ~IPlayerInfo() = default;
};

class IPlayerInfoManager
{
public:
    // Player info of a client slot, or null when the slot holds no player.
    virtual IPlayerInfo* GetPlayerInfo(edict_t* edict) = 0;
    virtual CGlobalVars* GetGlobalVars() = 0;

protected:
    ~IPlayerInfoManager() = default;
};
