#pragma once
// The game's networked server classes and their send tables. Every property's offset is where the
// entity object really holds the field; a data-table property ("baseclass", "cslocaldata") has offset 0
// and nests another table, whose properties again carry whole-object offsets.
#include <string>

#include "server_class.h"

namespace sim
{
// Variations of the game a plugin must cope with (or refuse).
struct ServerClassOptions
{
    // Network name of the player class; another name makes the game look like another mod.
    std::string playerClassName = "CCSPlayer";
    // False leaves "m_iAccount" out of the player's tables.
    bool withAccount = true;
};

// The list GetAllServerClasses hands out: player class, "CBasePlayer", "CBaseCombatCharacter",
// "CPlantedC4", "CBaseEntity", in that order. Owns every table; not copyable (the list points into it).
class ServerClassList
{
public:
    explicit ServerClassList(const ServerClassOptions& options = ServerClassOptions());
    ServerClassList(const ServerClassList&) = delete;
    ServerClassList& operator=(const ServerClassList&) = delete;

    // Head of the linked list.
    ServerClass* GetHead() { return &m_Classes[0]; }
    // The class with exactly that network name, or null.
    ServerClass* Find(const char* networkName);

private:
    enum
    {
        CLASS_PLAYER,
        CLASS_BASEPLAYER,
        CLASS_COMBAT,
        CLASS_C4,
        CLASS_ENTITY,
        CLASS_COUNT
    };

    std::string m_PlayerClassName;

    SendProp m_EntityProps[4];
    SendProp m_CombatProps[1];
    SendProp m_BasePlayerProps[4];
    SendProp m_LocalProps[1];
    SendProp m_CSPlayerProps[2];
    SendProp m_C4Props[1];

    SendTable m_EntityTable;
    SendTable m_CombatTable;
    SendTable m_BasePlayerTable;
    SendTable m_LocalTable;
    SendTable m_CSPlayerTable;
    SendTable m_C4Table;

    ServerClass m_Classes[CLASS_COUNT];
};
} // namespace sim
