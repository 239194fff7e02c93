#pragma once
// The game's networked classes and their tables, walked by name to find where an entity holds a
// field. Offsets are byte offsets into the entity object.

class SendTable;

class SendProp
{
public:
    const char* m_pVarName = nullptr;
    int m_Offset = 0;
    SendTable* m_pDataTable = nullptr; // set when the property is a nested data table

    const char* GetName() const { return m_pVarName; }
    int GetOffset() const { return m_Offset; }
    SendTable* GetDataTable() const { return m_pDataTable; }
};

class SendTable
{
public:
    SendProp* m_pProps = nullptr;
    int m_nProps = 0;
    const char* m_pNetTableName = nullptr;

    int GetNumProps() const { return m_nProps; }
    SendProp* GetProp(int i) { return &m_pProps[i]; }
    const char* GetName() const { return m_pNetTableName; }
};

class ServerClass
{
public:
    const char* m_pNetworkName = nullptr;
    SendTable* m_pTable = nullptr;
    ServerClass* m_pNext = nullptr;

    const char* GetName() const { return m_pNetworkName; }
};

struct datamap_t;

// One field of a save/restore table.
struct typedescription_t
{
    const char* fieldName = nullptr; // may be null
    int fieldOffset = 0;
    datamap_t* td = nullptr; // embedded table when the field is a structure
};

struct datamap_t
{
    typedescription_t* dataDesc = nullptr;
    int dataNumFields = 0;
    const char* dataClassName = nullptr;
    datamap_t* baseMap = nullptr;
};
