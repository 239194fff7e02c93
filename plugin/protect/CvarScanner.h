#pragma once
// Periodic queries of client console variables. No query is sent yet.
#include "edict.h"
#include "iserverplugin.h"

class CvarScanner
{
public:
    bool Init() { return true; }
    void Reset() {}
    void OnGameFrame() {}
    void OnQueryCvarValueFinished(QueryCvarCookie_t cookie, edict_t* player, EQueryCvarValueStatus status,
                                  const char* name, const char* value)
    {
    }
};
