#pragma once
// IEngineTrace over a world made of axis-aligned box walls. Entities never block: the world holds none
// that are solid to traces, so the filter only matters through its trace type (entities-only traces
// pass through every wall).
#include <vector>

#include "engine/IEngineTrace.h"

namespace sim
{
class EngineTrace : public IEngineTrace
{
public:
    // Adds a solid box (closed: touching its surface counts as entering it).
    void AddWall(const Vector& mins, const Vector& maxs, int contents = CONTENTS_SOLID);
    // Removes every wall (a new map).
    void ClearWalls() { m_Walls.clear(); }
    int GetWallCount() const { return static_cast<int>(m_Walls.size()); }
    // Number of traces run since construction.
    int GetTraceCount() const { return m_nTraces; }

    // Fraction of the ray before it first enters a wall whose contents meet the mask (1.0 = clear).
    // A ray starting inside a wall is startsolid with fraction 0 (allsolid if it also ends inside).
    void TraceRay(const Ray_t& ray, unsigned int mask, ITraceFilter* traceFilter, trace_t* trace) override;

private:
    struct Wall
    {
        Vector mins;
        Vector maxs;
        int contents;
    };

    std::vector<Wall> m_Walls;
    int m_nTraces = 0;
};
} // namespace sim
