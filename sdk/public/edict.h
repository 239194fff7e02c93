#pragma once
// Entity slots (edicts) and the engine's global variables.
#include "const.h"

class CBaseEntity;

// The server-side object behind an edict; the game hands out its entity through it.
class IServerUnknown
{
public:
    // The game entity, or null for an object that is not one.
    virtual CBaseEntity* GetBaseEntity() = 0;

protected:
    ~IServerUnknown() = default;
};

// One entity slot. Client slots are edicts 1..maxClients; the engine owns the array.
struct edict_t
{
    int m_fStateFlags = FL_EDICT_FREE;
    IServerUnknown* m_pUnk = nullptr;
    const char* m_pszClassName = "";

    // True while the slot holds no entity.
    bool IsFree() const { return (m_fStateFlags & FL_EDICT_FREE) != 0; }
    // The server object of the entity, or null.
    IServerUnknown* GetUnknown() const { return m_pUnk; }
    // The entity's class name ("player", "planted_c4", ...); never null.
    const char* GetClassName() const { return m_pszClassName ? m_pszClassName : ""; }
};

// Game time and server facts, read by plugins every frame.
class CGlobalVars
{
public:
    float curtime = 0.0f;           // game time in seconds; advances only on simulated frames
    int framecount = 0;             // frames run since the server started
    int maxClients = 0;             // number of client slots (edicts 1..maxClients)
    float interval_per_tick = 0.0f; // seconds per simulated tick
    const char* mapname = "";       // current map without path or extension
};
