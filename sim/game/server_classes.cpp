/*
 * Builds the game's networked class list and the send tables it describes, all inside one object.
 * The constructor fills each property array, nests tables through offset-0 "baseclass" properties
 * (entity, then combat character, then base player, then the player class; the planted C4 nests
 * the entity table), and links the five classes in order. Find walks that chain. Tables and
 * classes point into this object's own arrays and string, so it must stay where it was built.
 */
#include "game/server_classes.h"

#include <cstring>

#include "game/entity_layout.h"

namespace sim
{
namespace
{
// count may be below N: the table then exposes only the first count properties of the array.
template <int N> void SetTable(SendTable& table, const char* name, SendProp (&props)[N], int count)
{
    table.m_pNetTableName = name;
    table.m_pProps = props;
    table.m_nProps = count;
}

void SetProp(SendProp& prop, const char* name, int offset, SendTable* nested = nullptr)
{
    prop.m_pVarName = name;
    prop.m_Offset = offset;
    prop.m_pDataTable = nested;
}
} // namespace

ServerClassList::ServerClassList(const ServerClassOptions& options)
    : m_PlayerClassName(options.playerClassName)
{
    SetProp(m_EntityProps[0], "m_vecOrigin", EntityLayout::ABS_ORIGIN);
    SetProp(m_EntityProps[1], "m_angRotation", EntityLayout::ROTATION);
    SetProp(m_EntityProps[2], "movetype", EntityLayout::MOVE_TYPE);
    SetProp(m_EntityProps[3], "m_iTeamNum", EntityLayout::TEAM);
    SetTable(m_EntityTable, "DT_BaseEntity", m_EntityProps, 4);

    SetProp(m_CombatProps[0], "baseclass", 0, &m_EntityTable);
    SetTable(m_CombatTable, "DT_BaseCombatCharacter", m_CombatProps, 1);

    SetProp(m_BasePlayerProps[0], "baseclass", 0, &m_CombatTable);
    SetProp(m_BasePlayerProps[1], "m_fFlags", EntityLayout::FLAGS);
    SetProp(m_BasePlayerProps[2], "m_lifeState", EntityLayout::LIFE_STATE);
    SetProp(m_BasePlayerProps[3], "m_flMaxspeed", EntityLayout::MAX_SPEED);
    SetTable(m_BasePlayerTable, "DT_BasePlayer", m_BasePlayerProps, 4);

    // The cash is only sent to its owner, so the game keeps it in a nested table of its own.
    SetProp(m_LocalProps[0], "m_iAccount", EntityLayout::ACCOUNT);
    // With withAccount false the table keeps its name but has zero properties, so "m_iAccount" is
    // filled in yet never reachable.
    SetTable(m_LocalTable, "DT_CSLocalPlayerExclusive", m_LocalProps, options.withAccount ? 1 : 0);

    SetProp(m_CSPlayerProps[0], "baseclass", 0, &m_BasePlayerTable);
    SetProp(m_CSPlayerProps[1], "cslocaldata", 0, &m_LocalTable);
    SetTable(m_CSPlayerTable, "DT_CSPlayer", m_CSPlayerProps, 2);

    SetProp(m_C4Props[0], "baseclass", 0, &m_EntityTable);
    SetTable(m_C4Table, "DT_PlantedC4", m_C4Props, 1);

    // The player class's name points into m_PlayerClassName's buffer, valid only while this object
    // lives.
    struct
    {
        const char* name;
        SendTable* table;
    } const classes[CLASS_COUNT] = {
        {m_PlayerClassName.c_str(), &m_CSPlayerTable},
        {"CBasePlayer", &m_BasePlayerTable},
        {"CBaseCombatCharacter", &m_CombatTable},
        {"CPlantedC4", &m_C4Table},
        {"CBaseEntity", &m_EntityTable},
    };
    for (int i = 0; i < CLASS_COUNT; ++i)
    {
        m_Classes[i].m_pNetworkName = classes[i].name;
        m_Classes[i].m_pTable = classes[i].table;
        // The last class ends the chain with null.
        m_Classes[i].m_pNext = i + 1 < CLASS_COUNT ? &m_Classes[i + 1] : nullptr;
    }
}

ServerClass* ServerClassList::Find(const char* networkName)
{
    if (!networkName)
        return nullptr;
    for (ServerClass* serverClass = GetHead(); serverClass; serverClass = serverClass->m_pNext)
    {
        // Case-sensitive, and the first match in list order wins.
        if (std::strcmp(serverClass->m_pNetworkName, networkName) == 0)
            return serverClass;
    }
    return nullptr;
}
} // namespace sim
