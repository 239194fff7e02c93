#pragma once
// Fields of the game's entities that no engine interface exposes, read at byte offsets found by name
// in the game's send tables and data maps. An offset of 0 means "not found".
#include "edict.h"

#include <cstring>

class CBaseEntity;
class ServerClass;
class SendTable;
class SendProp;
struct datamap_t;

class InternalVarAccessor
{
public:
    // Resolves the cash, rotation, move type and flags offsets; false if any is missing.
    bool Init();
    // The offset the last Init could not find ("CCSPlayer.m_iAccount"); "" after a successful one.
    const char* GetMissingOffset() const { return m_pszMissing; }

    // -1 when the edict has no entity.
    int GetPlayerCash(edict_t* player) const;
    // Inline: the movement hook reads both on every user command.
    int GetPlayerFlags(CBaseEntity* entity) const { return ReadField<int>(entity, m_iFlagsOffset); }
    unsigned char GetEntityMoveType(CBaseEntity* entity) const
    {
        return ReadField<unsigned char>(entity, m_iMoveTypeOffset);
    }
    // The entity's absolute origin (three floats) inside the entity, or null. The data map lookup is
    // repeated on every call until it succeeds.
    float* GetAbsOrigin(edict_t* player);

    ServerClass* FindServerClass(const char* name) const;
    // Depth first through nested tables; the property's own offset is what counts.
    SendProp* FindSendProp(SendTable* table, const char* name) const;
    // Through embedded maps and base maps; 0 when not found.
    int FindInDataMap(datamap_t* map, const char* name) const;

    int GetRotationOffset() const { return m_iRotationOffset; }

private:
    template <typename T> static T ReadField(CBaseEntity* entity, int offset)
    {
        T value;
        std::memcpy(&value, reinterpret_cast<const char*>(entity) + offset, sizeof(T));
        return value;
    }

    int FindClassPropOffset(const char* className, const char* propName) const;

    int m_iCashOffset = 0;
    int m_iRotationOffset = 0;
    int m_iMoveTypeOffset = 0;
    int m_iFlagsOffset = 0;
    int m_iAbsOriginOffset = 0;
    const char* m_pszMissing = "";
};

// The game entity behind an edict, or null.
CBaseEntity* EntityOfEdict(edict_t* edict);
