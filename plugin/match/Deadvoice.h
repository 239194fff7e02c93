#pragma once
// Voice between dead and living team mates. No voice hook exists yet, so the voice commands are left
// to the game.
#include "edict.h"
#include "iserverplugin.h"

class ConVar;
class CCommand;

extern ConVar ts_deadvoice;

class Deadvoice
{
public:
    void Init(int maxClients) {}
    void Configure() {}
    PLUGIN_RESULT ClientCommand(const char* name, edict_t* player, const CCommand& command)
    {
        return PLUGIN_CONTINUE;
    }
};
