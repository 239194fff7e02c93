#pragma once
// The self-updater. No update server is contacted yet and no replaced library is ever left behind.
class TSUpdater
{
public:
    void Reset() {}
    void OnGameFrame(bool simulating) {}
    void OnClientDisconnect() {}
    bool RemoveOldTesmar() { return false; }
};
