#pragma once
// Checks on every player movement. No movement hook is installed yet; the tick rate is kept for it.
#include "edict.h"

class ConVar;
class IGameEvent;

extern ConVar ts_bunnyfix;
extern ConVar ts_crouchfix;
extern ConVar ts_antispeedhack;

class MovementHook
{
public:
    void SetTickRate(float tickRate) { m_flTickRate = tickRate; }
    float GetTickRate() const { return m_flTickRate; }
    void ConfigureHook() {}
    void OnClientActive(edict_t* player) {}
    void OnClientDisconnect(edict_t* player) {}
    void OnEvent(IGameEvent* event) {}

private:
    float m_flTickRate = 0.0f;
};
