// Server classes, send tables and data maps: the offsets a plugin finds by name must be where the entity
// really holds the field. Lookups here walk the tables the way a plugin does (depth first, own offset).
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "game/datamaps.h"
#include "game/entities.h"
#include "game/server_game_dll.h"
#include "vtable_call.h"

namespace
{
// Walks the server-class list from GetAllServerClasses through m_pNext and returns the first class
// whose name matches exactly, with case counting; nullptr when the list holds no such name.
ServerClass* FindClass(IServerGameDLL& game, const char* name)
{
    for (ServerClass* c = game.GetAllServerClasses(); c; c = c->m_pNext)
    {
        if (std::strcmp(c->GetName(), name) == 0)
            return c;
    }
    return nullptr;
}

// Depth first; path collects the names of the tables passed through.
SendProp* FindProp(SendTable* table, const char* name, std::string* path)
{
    // A prop's own name is checked before its data table is searched, so a table prop with the
    // wanted name is returned itself, and the first match in prop order wins; path is only written
    // on success.
    for (int i = 0; i < table->GetNumProps(); ++i)
    {
        SendProp* prop = table->GetProp(i);
        if (std::strcmp(prop->GetName(), name) == 0)
        {
            *path += table->GetName();
            return prop;
        }
        if (prop->GetDataTable())
        {
            // On the way back out each enclosing table puts its name and ">" in front, so
            // m_iAccount under DT_CSPlayer in DT_CSLocalPlayerExclusive gives
            // "DT_CSPlayer>DT_CSLocalPlayerExclusive".
            if (SendProp* found = FindProp(prop->GetDataTable(), name, path))
            {
                *path = std::string(table->GetName()) + ">" + *path;
                return found;
            }
        }
    }
    return nullptr;
}

// Searches the map, then each base map through baseMap, descending into embedded maps by td; an
// embedded field's offset is relative to its own structure and is not added to the enclosing
// field's offset. 0 means not found, so callers check for a value above 0.
int FindInMap(datamap_t* map, const char* name)
{
    for (; map; map = map->baseMap)
    {
        for (int i = 0; i < map->dataNumFields; ++i)
        {
            const typedescription_t& field = map->dataDesc[i];
            // Unnamed entries cannot be compared by strcmp and are passed over.
            if (!field.fieldName)
                continue;
            if (std::strcmp(field.fieldName, name) == 0)
                return field.fieldOffset;
            if (field.td)
            {
                if (int offset = FindInMap(field.td, name))
                    return offset;
            }
        }
    }
    return 0;
}

// Plain byte arithmetic from the start of the object; nothing checks that a T really sits at that
// offset.
template <class T> T* At(CBaseEntity* entity, int offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(entity) + offset);
}

// Each row finds a prop the way a plugin does, writes through its offset, then reads back through
// the player's own accessor, so a wrong offset shows up as a failed read-back rather than a wrong
// number.
TEST(SimGameTables, SendPropertyOffsetsAreWhereThePlayerHoldsTheField)
{
    sim::ServerGameDLL game;
    CCSPlayer player;
    const struct
    {
        const char* serverClass;
        const char* prop;
        const char* path;
        // Writes a test value at the given byte offset inside player.
        std::function<void(int)> write;
        // True when the player's accessor sees the value write stored.
        std::function<bool()> readBack;
    } rows[] = {
        {"CCSPlayer", "m_iAccount", "DT_CSPlayer>DT_CSLocalPlayerExclusive",
         [&](int offset) { *At<int>(&player, offset) = 16000; },
         [&] { return player.GetAccount() == 16000; }},
        {"CBaseEntity", "m_angRotation", "DT_BaseEntity",
         [&](int offset) { *At<QAngle>(&player, offset) = QAngle(1.0f, 2.0f, 3.0f); },
         [&] { return player.GetAbsAngles().y == 2.0f && player.GetAbsAngles().z == 3.0f; }},
        {"CBaseEntity", "movetype", "DT_BaseEntity",
         [&](int offset) { *At<unsigned char>(&player, offset) = MOVETYPE_NOCLIP; },
         [&] { return player.GetMoveType() == MOVETYPE_NOCLIP; }},
        {"CBasePlayer", "m_fFlags", "DT_BasePlayer",
         [&](int offset) { *At<int>(&player, offset) = FL_DUCKING; },
         [&] { return player.GetFlags() == FL_DUCKING; }},
        {"CCSPlayer", "m_fFlags", "DT_CSPlayer>DT_BasePlayer",
         [&](int offset) { *At<int>(&player, offset) = FL_ONGROUND; },
         [&] { return player.GetFlags() == FL_ONGROUND; }},
    };
    for (const auto& row : rows)
    {
        // m_fFlags appears in two rows, so failures are labelled with class and prop.
        SCOPED_TRACE(std::string(row.serverClass) + "." + row.prop);
        ServerClass* serverClass = FindClass(game, row.serverClass);
        ASSERT_NE(serverClass, nullptr);
        std::string path;
        SendProp* prop = FindProp(serverClass->m_pTable, row.prop, &path);
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(path, row.path);
        // A zero offset would write over the start of the object rather than a field.
        ASSERT_GT(prop->GetOffset(), 0);
        row.write(prop->GetOffset());
        EXPECT_TRUE(row.readBack());
    }
}

TEST(SimGameTables, ProfileDescribesTheGameAndCanBreakThePlayerClass)
{
    sim::ServerGameDLL standard;
    EXPECT_STREQ(standard.GetGameDescription(), "Counter-Strike: Source");
    EXPECT_FLOAT_EQ(standard.GetTickInterval(), 0.015f);
    // The player class heads the list.
    EXPECT_STREQ(standard.GetAllServerClasses()->GetName(), "CCSPlayer");

    sim::GameProfile renamed;
    renamed.gameDescription = "Team Fortress";
    renamed.tickInterval = 0.01f;
    renamed.serverClasses.playerClassName = "CTFPlayer";
    sim::ServerGameDLL other(renamed);
    EXPECT_STREQ(other.GetGameDescription(), "Team Fortress");
    EXPECT_FLOAT_EQ(other.GetTickInterval(), 0.01f);
    // Renaming the player class removes the old name while the base classes stay reachable.
    EXPECT_EQ(FindClass(other, "CCSPlayer"), nullptr);
    EXPECT_NE(FindClass(other, "CTFPlayer"), nullptr);
    EXPECT_NE(FindClass(other, "CBaseEntity"), nullptr);

    sim::GameProfile poor;
    poor.serverClasses.withAccount = false;
    sim::ServerGameDLL noCash(poor);
    std::string path;
    // With withAccount off the player table lacks m_iAccount while other props remain.
    EXPECT_EQ(FindProp(FindClass(noCash, "CCSPlayer")->m_pTable, "m_iAccount", &path), nullptr);
    EXPECT_NE(FindProp(FindClass(noCash, "CBasePlayer")->m_pTable, "m_fFlags", &path), nullptr);
}

TEST(SimGameTables, DataMapChainReachesBaseAndEmbeddedFields)
{
    CCSPlayer player;
    // Reached through the vtable slot, as a plugin would call it.
    datamap_t* map = CallGetDataDescMap(&player);
    ASSERT_NE(map, nullptr);

    // The origin is not in the player's own map, only in a base map down the chain.
    for (int i = 0; i < map->dataNumFields; ++i)
    {
        const char* name = map->dataDesc[i].fieldName;
        EXPECT_FALSE(name && std::strcmp(name, "m_vecAbsOrigin") == 0);
    }
    // Found only by following baseMap, as the loop above shows.
    const int originOffset = FindInMap(map, "m_vecAbsOrigin");
    ASSERT_GT(originOffset, 0);
    *At<Vector>(&player, originOffset) = Vector(-5.0f, 6.0f, 7.5f);
    EXPECT_EQ(player.GetAbsOrigin(), Vector(-5.0f, 6.0f, 7.5f));

    // An embedded field's offset is within its own structure: add the structure's offset to reach it.
    const int stateOffset = FindInMap(map, "pl");
    const int deadOffset = FindInMap(map, "deadflag");
    ASSERT_GT(stateOffset, 0);
    ASSERT_GT(deadOffset, 0);
    // The embedded offset alone is smaller than CPlayerState, so it needs stateOffset added to
    // land on the field.
    EXPECT_LT(deadOffset, static_cast<int>(sizeof(CPlayerState)));
    // SetAlive(false) must set deadflag, read back at stateOffset + deadOffset.
    player.SetAlive(false);
    EXPECT_TRUE(*At<bool>(&player, stateOffset + deadOffset));

    CPlantedC4 bomb;
    // The bomb's chain puts the origin at the same offset as the player's.
    EXPECT_EQ(FindInMap(CallGetDataDescMap(&bomb), "m_vecAbsOrigin"), originOffset);
    bomb.SetDataDescMap(sim::DataMapWithoutAbsOrigin());
    // With a map lacking the field the search ends with 0.
    EXPECT_EQ(FindInMap(CallGetDataDescMap(&bomb), "m_vecAbsOrigin"), 0);
}
} // namespace
