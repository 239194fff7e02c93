#pragma once
// The server's client slots: one record per slot for the server's life, the lookups by user id, name
// and network ID, the free slot a connecting client takes and the user ids handed out.
#include "clients.h"

#include <memory>
#include <string>
#include <vector>

namespace sim
{

class ClientTable
{
public:
    using Records = std::vector<std::unique_ptr<ClientRecord>>;

    // Slots 1..maxClients.
    explicit ClientTable(int maxClients);
    ClientTable(const ClientTable&) = delete;
    ClientTable& operator=(const ClientTable&) = delete;

    int MaxClients() const { return static_cast<int>(m_records.size()); }
    // The record of a slot, null outside 1..MaxClients.
    ClientRecord* Get(int index);
    const ClientRecord* Get(int index) const;
    // Index of a connected client with this user id / name / network ID (names and IDs in any case);
    // 0 if none.
    int ByUserId(int userId) const;
    int ByName(const std::string& name) const;
    int ByNetworkId(const std::string& networkId) const;
    // The first free slot for a player, 0 when full; keepLastSlot leaves the last slot out (the one
    // SourceTV takes).
    int FreeSlot(bool keepLastSlot) const;
    // User ids count up from 2 for the server's life, never reused.
    int NextUserId() { return m_nextUserId++; }
    // The SourceTV client's slot, 0 when there is none.
    int SourceTvIndex() const { return m_sourceTvIndex; }
    void SetSourceTvIndex(int index) { m_sourceTvIndex = index; }

    // Transcript entries added to any slot since the server started: while it stands still, no
    // transcript has grown.
    size_t ShownCount() const { return m_shownCount; }

    // Every slot in index order, connected or not.
    Records::iterator begin() { return m_records.begin(); }
    Records::iterator end() { return m_records.end(); }
    Records::const_iterator begin() const { return m_records.begin(); }
    Records::const_iterator end() const { return m_records.end(); }

private:
    Records m_records; // index - 1
    int m_nextUserId = 2;
    int m_sourceTvIndex = 0;
    size_t m_shownCount = 0;
};

} // namespace sim
