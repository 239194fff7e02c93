/*
 * Finds the byte offsets of entity fields by name and reads the fields at those offsets. Init
 * resolves its four offsets from the server DLL's send tables. The absolute origin is looked up in
 * an entity's data map the first time it is asked for. The cash, flags and move type readers use
 * whatever offsets Init last stored.
 */
#include "services/InternalVarAccessor.h"

#include <cstring>

#include "engine/EntityCalls.h"
#include "services/PluginCommon.h"
#include "eiface.h"
#include "server_class.h"

CBaseEntity* EntityOfEdict(edict_t* edict)
{
    IServerUnknown* unknown = edict ? edict->GetUnknown() : nullptr;
    return unknown ? unknown->GetBaseEntity() : nullptr;
}

// Zero when either the class or the property is missing, matching the offset-0 test in Init.
int InternalVarAccessor::FindClassPropOffset(const char* className, const char* propName) const
{
    ServerClass* serverClass = FindServerClass(className);
    if (!serverClass)
        return 0;
    SendProp* prop = FindSendProp(serverClass->m_pTable, propName);
    return prop ? prop->GetOffset() : 0;
}

bool InternalVarAccessor::Init()
{
    // Resolved in this order; the first that is missing stops the lookup.
    static const struct
    {
        const char* what; // as the admin is told: class.property
        const char* className;
        const char* propName;
        // A pointer to member, so one loop can fill each offset field through this->*offset.
        int InternalVarAccessor::*offset;
    } REQUIRED[] = {
        {"CCSPlayer.m_iAccount", "CCSPlayer", "m_iAccount", &InternalVarAccessor::m_iCashOffset},
        {"CBaseEntity.m_angRotation", "CBaseEntity", "m_angRotation",
         &InternalVarAccessor::m_iRotationOffset},
        {"CBaseEntity.movetype", "CBaseEntity", "movetype", &InternalVarAccessor::m_iMoveTypeOffset},
        {"CBasePlayer.m_fFlags", "CBasePlayer", "m_fFlags", &InternalVarAccessor::m_iFlagsOffset},
    };
    // Cleared first, so a successful Init after a failed one reports nothing missing.
    m_pszMissing = "";
    for (const auto& field : REQUIRED)
    {
        this->*field.offset = FindClassPropOffset(field.className, field.propName);
        // Offsets stored before the failing entry keep their new values, and later ones keep what
        // they had. For example, a missing movetype leaves cash and rotation resolved and flags
        // unchanged.
        if (this->*field.offset == 0)
        {
            m_pszMissing = field.what;
            return false;
        }
    }
    return true;
}

ServerClass* InternalVarAccessor::FindServerClass(const char* name) const
{
    if (!serverdll)
        return nullptr;
    for (ServerClass* serverClass = serverdll->GetAllServerClasses(); serverClass;
         serverClass = serverClass->m_pNext)
    {
        // The classes form a singly linked list starting at GetAllServerClasses; the first class
        // whose name is equal wins.
        if (serverClass->GetName() && std::strcmp(serverClass->GetName(), name) == 0)
            return serverClass;
    }
    return nullptr;
}

SendProp* InternalVarAccessor::FindSendProp(SendTable* table, const char* name) const
{
    if (!table)
        return nullptr;
    for (int i = 0; i < table->GetNumProps(); ++i)
    {
        SendProp* prop = table->GetProp(i);
        if (prop->GetName() && std::strcmp(prop->GetName(), name) == 0)
            return prop;
        // Depth first: a match nested under an earlier property wins over a property of the same
        // name later in this table.
        if (SendProp* nested = FindSendProp(prop->GetDataTable(), name))
            return nested;
    }
    return nullptr;
}

int InternalVarAccessor::FindInDataMap(datamap_t* map, const char* name) const
{
    // Walks the map and then each of its base maps; within a map, an embedded description is
    // searched when its field is reached.
    for (; map; map = map->baseMap)
    {
        for (int i = 0; i < map->dataNumFields; ++i)
        {
            const typedescription_t& field = map->dataDesc[i];
            if (!field.fieldName)
                continue;
            if (std::strcmp(field.fieldName, name) == 0)
                return field.fieldOffset;
            if (field.td)
            {
                int offset = FindInDataMap(field.td, name);
                if (offset != 0)
                    return offset;
            }
        }
    }
    return 0;
}

int InternalVarAccessor::GetPlayerCash(edict_t* player) const
{
    CBaseEntity* entity = EntityOfEdict(player);
    return entity ? ReadField<int>(entity, m_iCashOffset) : -1;
}

float* InternalVarAccessor::GetAbsOrigin(edict_t* player)
{
    CBaseEntity* entity = EntityOfEdict(player);
    if (!entity)
        return nullptr;
    // The offset found on one entity is then used for every later entity.
    if (m_iAbsOriginOffset == 0)
        m_iAbsOriginOffset = FindInDataMap(CBaseEntity_GetDataDescMap(entity), "m_vecAbsOrigin");
    if (m_iAbsOriginOffset == 0)
        return nullptr;
    // The pointer points into the entity itself, so writing through it changes the entity's
    // origin.
    return reinterpret_cast<float*>(reinterpret_cast<char*>(entity) + m_iAbsOriginOffset);
}
