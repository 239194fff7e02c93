#pragma once
// Questions about the players on the server, answered from the engine: who is a human player, who is
// connected, who has a user id, how many humans play, where SourceTV sits.
#include "edict.h"

class PlayerQueries
{
public:
    // A human player that is not a bot by network ID either.
    bool IsPlayer(edict_t* entity) const;
    // As IsPlayer, and still connected.
    bool IsPlayerAndConnected(edict_t* entity) const;
    // The player with that user id; null if none.
    edict_t* GetEntityByUserID(int userid) const;
    int GetNumRealPlayers() const;
    // The SourceTV client; null if none.
    edict_t* getSourceTV() const;
};
