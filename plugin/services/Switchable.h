#pragma once
// A feature that holds something in the engine (hooks, a receive filter) only while the plugin is active.
// The root switches every one of them through this, in one stated order, and hands in the new state: a
// feature never has to read the active flag to learn that it is being switched off.
class ISwitchable
{
public:
    // Active: installs what the feature's own switches ask for; not active: takes out everything.
    virtual void Switch(bool active) = 0;

protected:
    ~ISwitchable() = default;
};
