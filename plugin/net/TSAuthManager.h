#pragma once
// The league auth host chosen by the admin. No host can be chosen yet, so none is ever set.
#include <string>

#include "edict.h"

class TSAuthManager
{
public:
    void Reset() {}
    void OnGameFrame() {}
    void OnClientDisconnect(edict_t* player) {}
    bool IsAuthHostSet() const { return false; }
    std::string GetAuthAliasOrURL() const { return std::string(); }
    bool HasAlias() const { return false; }
    void AddPlayerToAuth(edict_t* player) {}
    void PrintAuthedPlayers(edict_t* player) {}
};
