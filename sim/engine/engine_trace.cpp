#include "engine_trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim
{
namespace
{
struct Crossing
{
    bool hit = false;
    float enter = 0.0f; // ray parameter where the segment's line enters the box
    float exit = 0.0f;  // and where it leaves
};

// Slab method: intersect the parameter intervals in which the line lies between each pair of planes.
Crossing CrossBox(const Vector& start, const Vector& delta, const Vector& mins, const Vector& maxs)
{
    const float s[3] = {start.x, start.y, start.z};
    const float d[3] = {delta.x, delta.y, delta.z};
    const float lo[3] = {mins.x, mins.y, mins.z};
    const float hi[3] = {maxs.x, maxs.y, maxs.z};
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(d[axis]) < 1e-12f)
        {
            // Parallel to this slab: inside it for the whole ray or never.
            if (s[axis] < lo[axis] || s[axis] > hi[axis])
                return Crossing();
            continue;
        }
        float t1 = (lo[axis] - s[axis]) / d[axis];
        float t2 = (hi[axis] - s[axis]) / d[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        enter = std::max(enter, t1);
        exit = std::min(exit, t2);
        if (enter > exit)
            return Crossing();
    }
    Crossing crossing;
    // Entering exactly at the end of the ray is not a hit: fraction 1.0 must mean "clear".
    crossing.hit = exit >= 0.0f && enter < 1.0f;
    crossing.enter = enter;
    crossing.exit = exit;
    return crossing;
}
} // namespace

void EngineTrace::AddWall(const Vector& mins, const Vector& maxs, int contents)
{
    const Vector lo(std::min(mins.x, maxs.x), std::min(mins.y, maxs.y), std::min(mins.z, maxs.z));
    const Vector hi(std::max(mins.x, maxs.x), std::max(mins.y, maxs.y), std::max(mins.z, maxs.z));
    m_Walls.push_back(Wall{lo, hi, contents});
}

void EngineTrace::TraceRay(const Ray_t& ray, unsigned int mask, ITraceFilter* traceFilter, trace_t* trace)
{
    ++m_nTraces;
    if (!trace)
        return;
    *trace = trace_t();
    trace->startpos = ray.m_Start;
    const bool worldBlocks = !traceFilter || traceFilter->GetTraceType() != TRACE_ENTITIES_ONLY;

    float fraction = 1.0f;
    for (const Wall& wall : m_Walls)
    {
        if (!worldBlocks || (static_cast<unsigned int>(wall.contents) & mask) == 0)
            continue;
        const Crossing crossing = CrossBox(ray.m_Start, ray.m_Delta, wall.mins, wall.maxs);
        if (!crossing.hit)
            continue;
        if (crossing.enter < 0.0f)
        {
            trace->startsolid = true;
            trace->allsolid = trace->allsolid || crossing.exit >= 1.0f;
            trace->contents = wall.contents;
            fraction = 0.0f;
        }
        else if (crossing.enter < fraction)
        {
            fraction = crossing.enter;
            trace->contents = wall.contents;
        }
    }
    trace->fraction = fraction;
    trace->endpos = ray.m_Start + ray.m_Delta * fraction;
}
} // namespace sim
