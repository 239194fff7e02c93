#pragma once
// Screen on the datagrams the engine receives, put in the engine's receive entry of g_pVCR: empty and
// type-'l' connectionless datagrams (flood attacks) and, on request, player-list queries never reach the
// engine.
#include "services/Feature.h"
#include "tier0/vcr.h"
#include "services/ConsoleTarget.h"
#include "tier1/convar.h"

class PluginState;

extern ConVar ts_dosprotect;
extern ConVar ts_ignoreplayerqueries;

// At most this many datagrams are discarded in one read: a sustained flood arrives faster than one
// core drains it, and the engine's frame must go on; its next read continues the drain.
#define TS_NET_MAX_DISCARDS_PER_READ 1024

class NetProtect : public IFeature
{
public:
    explicit NetProtect(const PluginState& state) : m_state(state) {}
    ~NetProtect() { EnableHook(false); }
    NetProtect(const NetProtect&) = delete;
    NetProtect& operator=(const NetProtect&) = delete;

    // Sets the screen's switches from the variables while active (clears them otherwise) and puts the
    // screen in while one is on, takes it out otherwise.
    void Configure(bool active);
    void Switch(bool active) override { Configure(active); }
    // ts_dosprotect or ts_ignoreplayerqueries changed: the screen follows while the plugin is active.
    void OnSwitchChange();
    void EnableHook(bool enable);
    bool IsHookEnabled() const { return m_bHookEnabled; }

private:
    const PluginState& m_state;
    ConsoleTarget<NetProtect> m_consoleTarget{this};
    bool m_bHookEnabled = false;
};

// The screen: reads through the entry it replaced and discards what it must, in a loop.
int TSRecvHook(int socket, char* buffer, int length, int flags, struct sockaddr* from, int* fromLength);
