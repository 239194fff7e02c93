#pragma once
// A player who has become active and whose network ID has not yet been seen validated.
#include "edict.h"

class UnauthedPlayer
{
public:
    UnauthedPlayer(edict_t* player, float deadline) : m_pEntity(player), m_flTimeOut(deadline) {}

    edict_t* getpEntity() const { return m_pEntity; }
    // Game time after which the player's network ID is looked at.
    float getTimeOut() const { return m_flTimeOut; }

private:
    edict_t* m_pEntity;
    float m_flTimeOut;
};
