/*
 * Appends kick and action records, keeps each generic precache name once with a fixed index, and
 * empties the level's precache and forced-file lists in ClearLevelTables.
 */
#include "engine_records.h"

#include "record_limits.h"

namespace sim
{

void EngineRecords::RecordAction(const std::string& command, const std::string& detail)
{
    m_actions.push_back(EngineAction{command, detail});
}

// A linear search keeps each name once: precaching "a", "b", then "a" again returns 0, 1, then 0.
int EngineRecords::PrecacheGeneric(const std::string& file)
{
    for (size_t i = 0; i < m_precache.size(); ++i)
        if (m_precache[i] == file)
            return static_cast<int>(i);
    m_precache.push_back(file);
    return static_cast<int>(m_precache.size() - 1);
}

bool EngineRecords::IsGenericPrecached(const std::string& file) const
{
    for (const std::string& entry : m_precache)
        if (entry == file)
            return true;
    return false;
}

void EngineRecords::ClearLevelTables()
{
    m_precache.clear();
    m_forcedFiles.clear();
}

void EngineRecords::Trim()
{
    TrimOldest(m_kicks);
    TrimOldest(m_actions);
}

} // namespace sim
