/*
 * Implements game events as a name plus keys whose values are all stored as text, so GetInt parses
 * them back. The manager keeps ordered (name, listener) pairs and accepts only names from the
 * built-in list. Fire logs each event before delivering it, and TrimRecord bounds that log while
 * counting what it drops.
 */
#include "events.h"

#include "record_limits.h"

#include "text_map.h"

#include <cstdlib>

namespace sim
{

void GameEventManager::TrimRecord()
{
    // TrimOldest's return is added so that FiredDropped keeps numbering the surviving events from
    // the first one ever fired.
    m_firedDropped += TrimOldest(m_fired);
}

namespace
{
// Events of the engine and the game that a listener may ask for.
const char* const KNOWN_EVENTS[] = {
    "server_spawn",  "server_shutdown",  "player_connect",   "player_disconnect", "player_activate",
    "player_say",    "player_team",      "player_spawn",     "player_death",      "player_hurt",
    "round_start",   "round_end",        "round_freeze_end", "bomb_planted",      "bomb_defused",
    "bomb_exploded", "bomb_begindefuse", "game_newmap",      "player_changename", "server_cvar",
};
} // namespace

int GameEvent::GetInt(const char* keyName, int defaultValue) const
{
    if (!keyName)
        return defaultValue;
    auto it = m_keys.find(keyName);
    if (it == m_keys.end())
        return defaultValue;
    // strtol takes leading digits, so "12abc" yields 12, while "abc" consumes nothing and falls
    // back to the default; the long is narrowed to int.
    char* end = nullptr;
    long value = std::strtol(it->second.c_str(), &end, 10);
    if (end == it->second.c_str())
        return defaultValue;
    return static_cast<int>(value);
}

const char* GameEvent::GetString(const char* keyName, const char* defaultValue) const
{
    if (!keyName)
        return defaultValue;
    auto it = m_keys.find(keyName);
    return it == m_keys.end() ? defaultValue : it->second.c_str();
}

GameEvent& GameEvent::Set(const std::string& key, const std::string& value)
{
    m_keys[key] = value;
    return *this;
}

GameEvent& GameEvent::Set(const std::string& key, int value)
{
    m_keys[key] = std::to_string(value);
    return *this;
}

GameEventManager::GameEventManager()
{
    for (const char* name : KNOWN_EVENTS)
        m_known.emplace_back(name);
}

bool GameEventManager::AddListener(IGameEventListener2* listener, const char* name, bool serverSide)
{
    if (!listener || !name)
        return false;
    // Unlisted event names are refused; names are compared with SameText.
    bool known = false;
    for (const std::string& k : m_known)
        known = known || SameText(k, name);
    if (!known)
        return false;
    if (IsListening(listener, name))
        return true;
    m_listeners.emplace_back(name, listener);
    return true;
}

void GameEventManager::RemoveListener(IGameEventListener2* listener)
{
    // Erasing without advancing i keeps the next entry from being skipped, so every pair of this
    // listener goes, whatever its name.
    for (size_t i = 0; i < m_listeners.size();)
    {
        if (m_listeners[i].second == listener)
            m_listeners.erase(m_listeners.begin() + static_cast<long>(i));
        else
            ++i;
    }
}

bool GameEventManager::IsListening(IGameEventListener2* listener, const std::string& name) const
{
    for (const auto& entry : m_listeners)
        if (entry.second == listener && SameText(entry.first, name))
            return true;
    return false;
}

void GameEventManager::Fire(GameEvent& event)
{
    // The event is logged before delivery, so one with no listeners still shows in Fired().
    m_fired.push_back(FiredEvent{event.GetName(), event.Keys()});
    // Targets are copied first, so a listener that registers during the walk does not extend it.
    std::vector<IGameEventListener2*> targets;
    for (const auto& entry : m_listeners)
        if (SameText(entry.first, event.GetName()))
            targets.push_back(entry.second);
    for (IGameEventListener2* listener : targets)
    {
        // A listener removed by an earlier one in this walk is not called.
        bool still = false;
        for (const auto& entry : m_listeners)
            still = still || entry.second == listener;
        if (still)
            listener->FireGameEvent(&event);
    }
}

} // namespace sim
