#pragma once
// What the engine keeps that has no other visible effect, for tests and tools to read: kicks, actions of
// engine commands (ent_create, tv_record...), the level's precache list and the files clients must hold
// exactly, and the pure level set with "sv_pure".
#include "types.h"

#include <string>
#include <vector>

namespace sim
{

class EngineRecords
{
public:
    EngineRecords() = default;
    EngineRecords(const EngineRecords&) = delete;
    EngineRecords& operator=(const EngineRecords&) = delete;

    const std::vector<KickRecord>& Kicks() const { return m_kicks; }
    void RecordKick(const KickRecord& kick) { m_kicks.push_back(kick); }
    const std::vector<EngineAction>& Actions() const { return m_actions; }
    void RecordAction(const std::string& command, const std::string& detail);

    // The files clients must hold exactly, and the generic precache list, of the running level: both
    // start empty at each level's end; the game precaches its weapon scripts ("scripts/weapon_ak47.txt")
    // before the plugins' ServerActivate.
    const std::vector<std::string>& ForcedFiles() const { return m_forcedFiles; }
    void ForceExactFile(const std::string& file) { m_forcedFiles.push_back(file); }
    // The file's index in the precache list, added when new.
    int PrecacheGeneric(const std::string& file);
    bool IsGenericPrecached(const std::string& file) const;
    void ClearLevelTables();

    // Pure level kept by the engine's "sv_pure" command.
    int PureLevel() const { return m_pureLevel; }
    void SetPureLevel(int level) { m_pureLevel = level; }

    // Keeps the kicks and actions within their bounds (record_limits.h); at the end of each frame.
    void Trim();

private:
    std::vector<KickRecord> m_kicks;
    std::vector<EngineAction> m_actions;
    std::vector<std::string> m_forcedFiles;
    std::vector<std::string> m_precache;
    int m_pureLevel = 0;
};

} // namespace sim
