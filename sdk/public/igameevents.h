#pragma once
// Game events: named key/value records the game fires ("player_death", "round_start", ...).

#define INTERFACEVERSION_GAMEEVENTSMANAGER2 "GAMEEVENTSMANAGER002"

class IGameEvent
{
public:
    virtual ~IGameEvent() {}
    virtual const char* GetName() const = 0;
    // Value of a key; the default when the key is absent or not a number.
    virtual int GetInt(const char* keyName, int defaultValue = 0) const = 0;
    // Value of a key as text; the default when the key is absent.
    virtual const char* GetString(const char* keyName, const char* defaultValue = "") const = 0;
};

class IGameEventListener2
{
public:
    virtual ~IGameEventListener2() {}
    virtual void FireGameEvent(IGameEvent* event) = 0;
};

class IGameEventManager2
{
public:
    // Listen to one event by name; false if the event is unknown.
    virtual bool AddListener(IGameEventListener2* listener, const char* name, bool serverSide) = 0;
    // Stop listening to every event.
    virtual void RemoveListener(IGameEventListener2* listener) = 0;

protected:
    ~IGameEventManager2() = default;
};
