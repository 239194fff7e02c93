#pragma once
// The engine's game event system: named events with string keys, fired by the game to listeners that
// registered for the event's name.
#include "igameevents.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim
{

class GameEvent : public IGameEvent
{
public:
    explicit GameEvent(std::string name) : m_name(std::move(name)) {}

    const char* GetName() const override { return m_name.c_str(); }
    int GetInt(const char* keyName, int defaultValue = 0) const override;
    const char* GetString(const char* keyName, const char* defaultValue = "") const override;

    GameEvent& Set(const std::string& key, const std::string& value);
    GameEvent& Set(const std::string& key, int value);
    const std::map<std::string, std::string>& Keys() const { return m_keys; }

private:
    std::string m_name;
    std::map<std::string, std::string> m_keys;
};

// A fired event as the engine logged it, for tests.
struct FiredEvent
{
    std::string name;
    std::map<std::string, std::string> keys;
};

class GameEventManager : public IGameEventManager2
{
public:
    GameEventManager();

    bool AddListener(IGameEventListener2* listener, const char* name, bool serverSide) override;
    void RemoveListener(IGameEventListener2* listener) override;

    // Delivers the event to every listener of its name, in registration order. A listener added or
    // removed by a listener takes effect from the next event.
    void Fire(GameEvent& event);
    bool IsListening(IGameEventListener2* listener, const std::string& name) const;
    // Listeners of objects about to vanish (an unloaded plugin that forgot to remove itself).
    void RemoveAll() { m_listeners.clear(); }

    const std::vector<FiredEvent>& Fired() const { return m_fired; }
    // Events dropped from the front of Fired() by TrimRecord; Fired()[0] is event number FiredDropped().
    size_t FiredDropped() const { return m_firedDropped; }
    void TrimRecord();

private:
    size_t m_firedDropped = 0;
    std::vector<std::string> m_known;
    std::vector<std::pair<std::string, IGameEventListener2*>> m_listeners;
    std::vector<FiredEvent> m_fired;
};

} // namespace sim
