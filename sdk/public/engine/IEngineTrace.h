#pragma once
// Ray traces against the world.
#include "mathlib.h"

#define INTERFACEVERSION_ENGINETRACE_SERVER "EngineTraceServer003"

class IHandleEntity;

// Contents bits.
#define CONTENTS_SOLID 0x1
#define CONTENTS_WINDOW 0x2
#define CONTENTS_GRATE 0x8
#define CONTENTS_MOVEABLE 0x4000
#define MASK_SOLID_BRUSHONLY (CONTENTS_SOLID | CONTENTS_MOVEABLE | CONTENTS_WINDOW | CONTENTS_GRATE)

// A line from start to end.
struct Ray_t
{
    Vector m_Start;
    Vector m_Delta;

    void Init(const Vector& start, const Vector& end)
    {
        m_Start = start;
        m_Delta = end - start;
    }
};

class CGameTrace
{
public:
    Vector startpos;
    Vector endpos;
    float fraction = 1.0f; // 1.0 when nothing was hit
    bool allsolid = false;
    bool startsolid = false;
    int contents = 0;
};
typedef CGameTrace trace_t;

enum TraceType_t
{
    TRACE_EVERYTHING = 0,
    TRACE_WORLD_ONLY,
    TRACE_ENTITIES_ONLY,
    TRACE_EVERYTHING_FILTER_PROPS,
};

class ITraceFilter
{
public:
    // Whether an entity may stop the ray.
    virtual bool ShouldHitEntity(IHandleEntity* entity, int contentsMask) = 0;
    virtual TraceType_t GetTraceType() const = 0;

protected:
    ~ITraceFilter() = default;
};

// Only world geometry and static props stop the ray.
class CTraceFilterWorldAndPropsOnly : public ITraceFilter
{
public:
    bool ShouldHitEntity(IHandleEntity*, int) override { return false; }
    TraceType_t GetTraceType() const override { return TRACE_EVERYTHING; }
};

class IEngineTrace
{
public:
    virtual void TraceRay(const Ray_t& ray, unsigned int mask, ITraceFilter* traceFilter, trace_t* trace) = 0;

protected:
    ~IEngineTrace() = default;
};
