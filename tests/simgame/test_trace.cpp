// Ray traces against box walls.
#include <gtest/gtest.h>

#include "engine/engine_trace.h"

namespace
{
// Accepts every entity but declares an entities-only trace, under which the walls are not hit, as
// the "entities only" row expects.
class EntitiesOnlyFilter : public ITraceFilter
{
public:
    bool ShouldHitEntity(IHandleEntity*, int) override { return true; }
    TraceType_t GetTraceType() const override { return TRACE_ENTITIES_ONLY; }
};

TEST(SimGameTrace, FractionWhereTheRayFirstEntersAWall)
{
    sim::EngineTrace world;
    // First wall spans x 50 to 60, second x 75 to 80, both wide enough in y and z for every ray
    // below height 150.
    world.AddWall(Vector(60.0f, -100.0f, -100.0f), Vector(50.0f, 100.0f, 100.0f)); // corners in any order
    world.AddWall(Vector(75.0f, -100.0f, -100.0f), Vector(80.0f, 100.0f, 100.0f));
    // Ray 0 to -100 crosses this wall, yet its contents fall outside the mask, so the trace runs
    // through.
    world.AddWall(Vector(-30.0f, -10.0f, -10.0f), Vector(-20.0f, 10.0f, 10.0f), 0x2000000); // not in the mask

    CTraceFilterWorldAndPropsOnly worldFilter;
    EntitiesOnlyFilter entitiesOnly;
    const struct
    {
        const char* name;
        Vector start, end;
        ITraceFilter* filter;
        float fraction;
        bool startsolid;
    } rows[] = {
        {"through the first of two walls", {0, 0, 0}, {100, 0, 0}, &worldFilter, 0.5f, false},
        {"short of the wall", {0, 0, 0}, {40, 0, 0}, &worldFilter, 1.0f, false},
        {"ending exactly on its surface", {0, 0, 0}, {50, 0, 0}, &worldFilter, 1.0f, false},
        {"over the top", {0, 0, 150}, {100, 0, 150}, &worldFilter, 1.0f, false},
        {"from the other side", {100, 0, 0}, {0, 0, 0}, &worldFilter, 0.2f, false},
        {"diagonal", {0, -50, 0}, {100, 50, 0}, &worldFilter, 0.5f, false},
        {"contents outside the mask", {0, 0, 0}, {-100, 0, 0}, &worldFilter, 1.0f, false},
        {"starting inside", {55, 0, 0}, {0, 0, 0}, &worldFilter, 0.0f, true},
        {"no filter", {0, 0, 0}, {100, 0, 0}, nullptr, 0.5f, false},
        {"entities only", {0, 0, 0}, {100, 0, 0}, &entitiesOnly, 1.0f, false},
    };
    for (const auto& row : rows)
    {
        Ray_t ray;
        ray.Init(row.start, row.end);
        trace_t trace;
        world.TraceRay(ray, MASK_SOLID_BRUSHONLY, row.filter, &trace);
        EXPECT_FLOAT_EQ(trace.fraction, row.fraction) << row.name;
        EXPECT_EQ(trace.startsolid, row.startsolid) << row.name;
        // Worked: start 0, end 100, fraction 0.5 gives x 50.
        const Vector expectedEnd = row.start + (row.end - row.start) * row.fraction;
        EXPECT_NEAR(trace.endpos.x, expectedEnd.x, 1e-4) << row.name;
        EXPECT_NEAR(trace.endpos.y, expectedEnd.y, 1e-4) << row.name;
    }
    // Counts each TraceRay call: the ten rows above.
    EXPECT_EQ(world.GetTraceCount(), 10);

    Ray_t inside;
    inside.Init(Vector(52, 0, 0), Vector(58, 0, 0));
    trace_t trace;
    // Ray from 52 to 58 lies wholly inside the first wall, so allsolid is set and the wall's
    // contents are reported.
    world.TraceRay(inside, CONTENTS_SOLID, nullptr, &trace);
    EXPECT_TRUE(trace.allsolid);
    EXPECT_EQ(trace.contents, CONTENTS_SOLID);

    // With every wall removed the same ray runs its full length.
    world.ClearWalls();
    Ray_t through;
    through.Init(Vector(0, 0, 0), Vector(100, 0, 0));
    world.TraceRay(through, MASK_SOLID_BRUSHONLY, nullptr, &trace);
    EXPECT_EQ(trace.fraction, 1.0f);
}
} // namespace
