#pragma once
// One player the auth host has answered for: his entity and the lines it sent about him.
#include <string>
#include <vector>

#include "edict.h"

class AuthedPlayer
{
public:
    AuthedPlayer(edict_t* entity, const std::vector<std::string>& information)
        : m_entity(entity), m_information(information)
    {
    }
    edict_t* getPEntity() const { return m_entity; }
    const std::vector<std::string>* getPlayerInformation() const { return &m_information; }

private:
    edict_t* m_entity;
    std::vector<std::string> m_information;
};
