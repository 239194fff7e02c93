#pragma once
// The game's player movement: every user command of every player goes through ProcessMovement,
// and what the movement data holds after the call is what the game applies.
#include "mathlib.h"

#define INTERFACENAME_GAMEMOVEMENT "GameMovement001"

class CBasePlayer;

class CMoveData
{
public:
    QAngle m_vecViewAngles; // x pitch, y yaw, z roll, degrees
    int m_nButtons = 0;     // IN_* bits held in this command
    int m_nOldButtons = 0;  // IN_* bits held in the previous command
    float m_flClientMaxSpeed = 0.0f;
    Vector m_vecVelocity;
};

class IGameMovement
{
public:
    virtual ~IGameMovement() {}
    virtual void ProcessMovement(CBasePlayer* player, CMoveData* move) = 0;
};
