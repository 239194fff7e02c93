#pragma once
// Loading server plugins and calling them: dlopen, the ISERVERPLUGINCALLBACKS003 object, Load with the
// server's two factories, pause state, unload and dlclose.
#include "iserverplugin.h"

#include <string>
#include <vector>

namespace sim
{

class ConsoleOutput;

struct LoadedPlugin
{
    int id;
    std::string path;
    void* handle;
    IServerPluginCallbacks* callbacks;
    bool paused;
};

class PluginHost
{
public:
    // The factories are what every plugin's Load receives: the engine's and the game server's.
    PluginHost(ConsoleOutput& output, CreateInterfaceFn engineFactory, CreateInterfaceFn gameFactory);
    ~PluginHost();

    // Opens the library at path and calls Load. A refusal (or a library without the interface) is
    // reported on the console, the library is closed and the plugin is never called again.
    bool Load(const std::string& path);
    // Unload and close; false for an unknown id.
    bool Unload(int id);
    void UnloadAll();
    bool Pause(int id);
    bool UnPause(int id);
    // plugin_print's listing.
    void PrintList();

    const std::vector<LoadedPlugin>& Plugins() const { return m_plugins; }
    int Count() const { return static_cast<int>(m_plugins.size()); }

    // Calls fn(IServerPluginCallbacks*) on every loaded plugin that is not paused, in load order. A
    // plugin unloaded during the walk is skipped; its library is closed only once no plugin call is on
    // the stack. A template, not a std::function: the engine calls plugins several times a frame.
    template <typename Fn> void ForEach(Fn&& fn)
    {
        ForEachUntilStop(
            [&fn](IServerPluginCallbacks* callbacks)
            {
                fn(callbacks);
                return PLUGIN_CONTINUE;
            });
    }
    // As ForEach, stopping after the first plugin whose call returns PLUGIN_STOP; that result or
    // PLUGIN_CONTINUE.
    template <typename Fn> PLUGIN_RESULT ForEachUntilStop(Fn&& fn)
    {
        // Plugins loaded during the walk (ids from end on) wait for the next one.
        const int end = m_nextId;
        int last = -1;
        PLUGIN_RESULT result = PLUGIN_CONTINUE;
        while (IServerPluginCallbacks* callbacks = NextToCall(last, end))
        {
            ++m_callDepth;
            result = fn(callbacks);
            --m_callDepth;
            if (result == PLUGIN_STOP)
                break;
        }
        CloseDeferred();
        return result;
    }

    // A call that may run a plugin's code without going through its callbacks (a console command whose
    // Dispatch a plugin hooked): libraries unloaded meanwhile stay mapped until the outermost call ends.
    void EnterCall() { ++m_callDepth; }
    void LeaveCall()
    {
        --m_callDepth;
        CloseDeferred();
    }

private:
    // The walk's next plugin to call after the one with id last (-1 at the start), below end and not
    // paused, with last moved to its id; null when none is left. Walks nest (a plugin's call can start
    // another), so the position is the caller's.
    IServerPluginCallbacks* NextToCall(int& last, int end) const;
    void CloseDeferred();

    ConsoleOutput& m_output;
    CreateInterfaceFn m_engineFactory;
    CreateInterfaceFn m_gameFactory;
    std::vector<LoadedPlugin> m_plugins;
    std::vector<void*> m_closeLater;
    int m_nextId = 0;
    int m_callDepth = 0;
};

} // namespace sim
