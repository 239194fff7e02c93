#pragma once
// Live-on-three and knives-on-three restarts. No sequence can be started yet, so none is ever running.
class ConVar;

extern ConVar ts_matchconfig;
extern ConVar ts_startmoney;

class OnThreeSystem
{
public:
    bool IsRunning() const { return false; }
    void OnRoundStart() {}
    void Stop() {}
};
