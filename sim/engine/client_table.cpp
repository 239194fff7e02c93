/*
 * Builds the slot records once and answers lookups by scanning them in index order. Every lookup
 * skips slots that are not connected, and 0 stands for "no client", since slot indices start at 1.
 */
#include "client_table.h"

namespace sim
{

ClientTable::ClientTable(int maxClients)
{
    // Each record is handed a reference to this table's own counter, so every slot's Show adds to
    // the one ShownCount. A maxClients of 0 or less makes no slots.
    for (int i = 1; i <= maxClients; ++i)
        m_records.emplace_back(new ClientRecord(i, m_shownCount));
}

ClientRecord* ClientTable::Get(int index)
{
    if (index < 1 || index > MaxClients())
        return nullptr;
    return m_records[static_cast<size_t>(index - 1)].get();
}

const ClientRecord* ClientTable::Get(int index) const
{
    if (index < 1 || index > MaxClients())
        return nullptr;
    return m_records[static_cast<size_t>(index - 1)].get();
}

int ClientTable::ByUserId(int userId) const
{
    for (const auto& client : m_records)
        if (client->connected && client->userId == userId)
            return client->index;
    return 0;
}

int ClientTable::ByName(const std::string& name) const
{
    for (const auto& client : m_records)
        if (client->connected && SameText(client->name, name))
            return client->index;
    return 0;
}

int ClientTable::ByNetworkId(const std::string& networkId) const
{
    // The last match wins, as the console's kickid always found it.
    int index = 0;
    for (const auto& client : m_records)
        if (client->connected && SameText(client->networkId, networkId))
            index = client->index;
    return index;
}

int ClientTable::FreeSlot(bool keepLastSlot) const
{
    for (const auto& client : m_records)
    {
        // For example, with 10 slots, keepLastSlot set and slots 1 to 9 taken, this returns 0 even
        // when slot 10 is free.
        if (keepLastSlot && client->index == MaxClients())
            continue;
        if (!client->connected)
            return client->index;
    }
    return 0;
}

} // namespace sim
