#include "plugin_host.h"

#include "console_output.h"

#include <dlfcn.h>

namespace sim
{

namespace
{
typedef void* (*PluginCreateInterfaceFn)(const char* name, int* returnCode);
}

PluginHost::PluginHost(ConsoleOutput& output, CreateInterfaceFn engineFactory, CreateInterfaceFn gameFactory)
    : m_output(output), m_engineFactory(engineFactory), m_gameFactory(gameFactory)
{
}

PluginHost::~PluginHost()
{
    UnloadAll();
}

bool PluginHost::Load(const std::string& path)
{
    // RTLD_LOCAL: the plugin's own copies of tier1 and friends must never resolve to ours.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        const char* err = dlerror();
        m_output.Print("Failed to load plugin \"" + path + "\": " + (err ? err : "unknown error") + "\n");
        return false;
    }
    auto create = reinterpret_cast<PluginCreateInterfaceFn>(dlsym(handle, "CreateInterface"));
    IServerPluginCallbacks* callbacks = nullptr;
    if (create)
        callbacks =
            static_cast<IServerPluginCallbacks*>(create(INTERFACEVERSION_ISERVERPLUGINCALLBACKS, nullptr));
    if (!callbacks)
    {
        m_output.Print("Failed to load plugin \"" + path +
                       "\": no " INTERFACEVERSION_ISERVERPLUGINCALLBACKS " interface\n");
        dlclose(handle);
        return false;
    }

    ++m_callDepth;
    bool loaded = callbacks->Load(m_engineFactory, m_gameFactory);
    --m_callDepth;
    if (!loaded)
    {
        // A refused load is forgotten: no Unload, no further callbacks.
        m_output.Print("Failed to load plugin \"" + path + "\"\n");
        m_closeLater.push_back(handle);
        CloseDeferred();
        return false;
    }
    m_plugins.push_back(LoadedPlugin{m_nextId++, path, handle, callbacks, false});
    m_output.Print("Loaded plugin \"" + path + "\"\n");
    return true;
}

bool PluginHost::Unload(int id)
{
    for (size_t i = 0; i < m_plugins.size(); ++i)
    {
        if (m_plugins[i].id != id)
            continue;
        LoadedPlugin plugin = m_plugins[i];
        // Out of the list first: whatever Unload triggers must not call the plugin again.
        m_plugins.erase(m_plugins.begin() + static_cast<long>(i));
        ++m_callDepth;
        plugin.callbacks->Unload();
        --m_callDepth;
        m_closeLater.push_back(plugin.handle);
        CloseDeferred();
        m_output.Print("Unloaded plugin \"" + plugin.path + "\"\n");
        return true;
    }
    m_output.Print("Unable to find plugin " + std::to_string(id) + "\n");
    return false;
}

void PluginHost::UnloadAll()
{
    while (!m_plugins.empty())
        Unload(m_plugins.back().id);
}

bool PluginHost::Pause(int id)
{
    for (LoadedPlugin& plugin : m_plugins)
    {
        if (plugin.id != id)
            continue;
        if (plugin.paused)
        {
            m_output.Print("Plugin is already paused\n");
            return false;
        }
        ++m_callDepth;
        plugin.callbacks->Pause();
        --m_callDepth;
        // Looked up again: Pause may have changed the list.
        for (LoadedPlugin& p : m_plugins)
            if (p.id == id)
                p.paused = true;
        CloseDeferred();
        m_output.Print("Paused plugin " + std::to_string(id) + "\n");
        return true;
    }
    m_output.Print("Unable to find plugin " + std::to_string(id) + "\n");
    return false;
}

bool PluginHost::UnPause(int id)
{
    for (LoadedPlugin& plugin : m_plugins)
    {
        if (plugin.id != id)
            continue;
        if (!plugin.paused)
        {
            m_output.Print("Plugin is not paused\n");
            return false;
        }
        plugin.paused = false;
        ++m_callDepth;
        plugin.callbacks->UnPause();
        --m_callDepth;
        CloseDeferred();
        m_output.Print("Unpaused plugin " + std::to_string(id) + "\n");
        return true;
    }
    m_output.Print("Unable to find plugin " + std::to_string(id) + "\n");
    return false;
}

void PluginHost::PrintList()
{
    m_output.Print("Loaded plugins:\n---------------------\n");
    for (LoadedPlugin& plugin : m_plugins)
    {
        ++m_callDepth;
        const char* description = plugin.callbacks->GetPluginDescription();
        --m_callDepth;
        m_output.Print(std::to_string(plugin.id) + ":\t\"" + (description ? description : "") + "\"" +
                       (plugin.paused ? " (paused)" : "") + "\n");
    }
    m_output.Print("---------------------\n");
}

IServerPluginCallbacks* PluginHost::NextToCall(int& last, int end) const
{
    // The list is in load order with rising ids, so the next plugin to call is the first one with an id
    // above the last one called, however the list changed meanwhile. Runs every frame: nothing is
    // allocated.
    for (const LoadedPlugin& plugin : m_plugins)
    {
        if (plugin.id <= last || plugin.id >= end)
            continue;
        last = plugin.id;
        if (!plugin.paused)
            return plugin.callbacks;
    }
    return nullptr;
}

void PluginHost::CloseDeferred()
{
    // A plugin may unload itself (or be unloaded) from inside one of its own callbacks; its code must
    // stay mapped until that call has returned.
    if (m_callDepth > 0)
        return;
    for (void* handle : m_closeLater)
        dlclose(handle);
    m_closeLater.clear();
}

} // namespace sim
