/*
 * Runs the 2D query layer on small scenes: ray, line and shape casts, overlaps and distances,
 * called on the query object and through colliders and rigid bodies. Many scenes lie along the x
 * axis with simple sizes, so an expected distance follows from centres, radii and the skin of the
 * polygon shapes. Casts fill either a fixed array up to a capacity or a list they append to, and
 * the tests rely on the nearest hit coming first. Some tests change a shared setting halfway
 * through, so the order of the lines within a test matters.
 */
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/Physics2DBindings.h"
#include "Modules/physics2d/Physics2DQueries.h"
#include "Modules/physics2d/PolygonCollider2D.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Modules/physics2d/engine/tests/Physics2DTestSupport.h"
#include "Runtime/memory/MemoryManager.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();

class QueryTest : public Physics2DComponentTest
{
protected:
    // A static circle of the radius (no rigid body: on the ground body).
    Collider2D* MakeCircle(const char* name, const Vector3f& position, float radius = 0.5f)
    {
        GameObject* object = MakeObject(name, position);
        CircleCollider2D* circle = Add<CircleCollider2D>(object);
        circle->SetRadius(radius);
        return circle;
    }
    const Physics2DQueries& Queries() { return Manager().GetQueries(); }
};

// Needs no world or fixture, since Normalize works on the filter's own fields alone.
TEST(QueryFilter2DTest, NormalisationOfDepthsAndAngles)
{
    struct Case
    {
        float depthMin, depthMax, angleMin, angleMax;
        float wantDepthMin, wantDepthMax, wantAngleMin, wantAngleMax;
    };
    const float lowest = -std::numeric_limits<float>::max();
    const float highest = std::numeric_limits<float>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // First row: 400 and -10 are limited to 359.9999 and 0 and come out in ascending order, while
    // the infinite depths become the largest finite floats. Second row: NaN opens a range
    // completely. Third row: finite limits in the wrong order are exchanged. Last row: 360 itself
    // is brought down to 359.9999.
    const Case cases[] = {
        {kInfinity, -kInfinity, 400.0f, -10.0f, lowest, highest, 0.0f, 359.9999f},
        {nan, nan, nan, nan, lowest, highest, 0.0f, 359.9999f},
        {5.0f, -2.0f, 270.0f, 90.0f, -2.0f, 5.0f, 90.0f, 270.0f},
        {-1.0f, 1.0f, 0.0f, 360.0f, -1.0f, 1.0f, 0.0f, 359.9999f},
    };
    for (const Case& c : cases)
    {
        QueryFilter2D filter;
        filter.depthMin = c.depthMin, filter.depthMax = c.depthMax;
        filter.normalAngleMin = c.angleMin, filter.normalAngleMax = c.angleMax;
        filter.Normalize();
        EXPECT_EQ(c.wantDepthMin, filter.depthMin);
        EXPECT_EQ(c.wantDepthMax, filter.depthMax);
        EXPECT_EQ(c.wantAngleMin, filter.normalAngleMin);
        EXPECT_EQ(c.wantAngleMax, filter.normalAngleMax);
    }
}

TEST(QueryFilter2DTest, NormalAnglesWrapIntoTheRange)
{
    struct Case
    {
        Vector2f normal;
        float lo, hi;
        bool invert, passes;
    };
    // The normal's angle is measured from +x, so (0, 1) is 90 and lies within 85..95. The last two
    // rows turn on the inversion, which reverses the answer for the same limits: 269.9999 misses
    // 270..280 and passes only when inverted.
    const Case cases[] = {
        {{1, 0}, 0, 10, false, true},
        {{0, 1}, 85, 95, false, true},
        // -y is 269.9999 (-90 wrapped by 359.9999).
        {{0, -1}, 260, 270, false, true},
        {{0, -1}, 270, 280, false, false},
        {{0, -1}, 270, 280, true, true},
        {{0, 1}, 85, 95, true, false},
    };
    for (const Case& c : cases)
    {
        QueryFilter2D filter;
        // The limits are set together with this switch, which makes the filter look at the angle.
        filter.filterByNormalAngle = true;
        filter.invertNormalAngle = c.invert;
        filter.normalAngleMin = c.lo, filter.normalAngleMax = c.hi;
        EXPECT_EQ(c.passes, filter.PassesNormalAngle(c.normal)) << c.normal.x << "," << c.normal.y << " in " << c.lo << ".." << c.hi;
    }
}

// Each kind of query has its own way of finding nothing: a count of 0, a null collider and false.
TEST_F(QueryTest, AnEmptyWorldAnswersNothing)
{
    RaycastHit2D hit;
    EXPECT_EQ(0, Queries().Raycast(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, &hit, 10.0f, 1));
    EXPECT_EQ(nullptr, Queries().OverlapPoint(Vector2f(0, 0), QueryFilter2D(), nullptr));
    EXPECT_FALSE(Manager().RaycastAny(Vector3f(0, 0, -10), Vector3f(0, 0, 1), kInfinity, -1, &hit));
}

TEST_F(QueryTest, AnInfiniteRayScalesItsFractionsToDistances)
{
    MakeCircle("near", Vector3f(3.5f, 0, 0));
    MakeCircle("far", Vector3f(8.5f, 0, 0));
    RaycastHit2D hits[2];
    // The direction has length 2 on purpose. The expected distances of 3 and 8, the circles'
    // centres less their radius of 0.5, hold only if it is normalised first.
    ASSERT_EQ(2, Queries().Raycast(Vector2f(0, 0), Vector2f(2, 0), QueryFilter2D(), nullptr, false, hits, kInfinity, 2));
    EXPECT_NEAR(3.0f, hits[0].distance, 1e-3f);
    // With an infinite length there is nothing to take a fraction of, so the fraction carries the
    // distance itself.
    EXPECT_NEAR(3.0f, hits[0].fraction, 1e-3f);
    EXPECT_NEAR(8.0f, hits[1].fraction, 1e-3f);
    EXPECT_NEAR(-1.0f, hits[0].normal.x, 1e-5f);
    // A finite ray keeps fractions along its length.
    ASSERT_EQ(1, Queries().Raycast(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, hits, 6.0f, 2));
    // The surface at x = 3 is halfway along a ray of length 6. The far circle, starting at 8, is
    // out of reach, so one hit is counted although there is room for two.
    EXPECT_NEAR(0.5f, hits[0].fraction, 1e-3f);
}

TEST_F(QueryTest, CapacityCutsKeepTheNearestHits)
{
    Collider2D* a = MakeCircle("a", Vector3f(2, 0, 0));
    Collider2D* b = MakeCircle("b", Vector3f(4, 0, 0));
    MakeCircle("c", Vector3f(6, 0, 0));
    RaycastHit2D hits[3] = {};
    RaycastHit2D untouched;
    // A marker for the slot beyond the capacity; finding 99 there after the cast shows that only
    // two entries were written.
    untouched.distance = 99.0f;
    hits[2] = untouched;
    // The line runs from x = 10 back to -10, so c at x = 6 comes first although it was made last.
    // Hits are kept by distance along the line, not in order of creation.
    ASSERT_EQ(2, Queries().Linecast(Vector2f(10, 0), Vector2f(-10, 0), QueryFilter2D(), nullptr, false, hits, 2));
    EXPECT_STREQ("c", hits[0].collider->GetGameObjectPtr()->GetName());
    EXPECT_EQ(99.0f, hits[2].distance);
    dynamic_array<RaycastHit2D> all(kMemTempAlloc);
    EXPECT_EQ(3, Queries().LinecastAll(Vector2f(0, 0), Vector2f(10, 0), QueryFilter2D(), nullptr, false, all));
    EXPECT_EQ(a, all[0].collider);
    EXPECT_EQ(b, all[1].collider);
    // The ignored collider does not hide the ones behind it.
    all.clear();
    // Ignoring a leaves b and c, with b now the nearest.
    EXPECT_EQ(2, Queries().LinecastAll(Vector2f(0, 0), Vector2f(10, 0), QueryFilter2D(), a, false, all));
    EXPECT_EQ(b, all[0].collider);
}

TEST_F(QueryTest, OneHitPerColliderInLongLists)
{
    // RaycastAll appends to the list: hits already in it count for their colliders.
    // With more than a handful the search goes through the collector's index.
    std::vector<Collider2D*> circles;
    // The centres are at x = 1, 3, 5 and so on up to 79, within reach of a ray of length 100 from
    // x = -1.
    for (int i = 0; i < 40; ++i)
        circles.push_back(MakeCircle("c", Vector3f(float(i) * 2.0f + 1.0f, 0, 0)));
    struct Case
    {
        float keptFraction;
        bool replaced;
    };
    // Fractions on this ray lie between 0 and 1. A kept hit at 2 is farther than any new one and
    // must be replaced, while a kept hit at 0 cannot be beaten and must stay.
    for (const Case& c : {Case{2.0f, true}, Case{0.0f, false}})
    {
        dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
        for (Collider2D* circle : circles)
        {
            RaycastHit2D kept;
            kept.collider = circle;
            kept.fraction = c.keptFraction;
            hits.push_back(kept);
        }
        // The answer is 40 and not 80, because a collider already in the list keeps one entry.
        ASSERT_EQ(40, Queries().RaycastAll(Vector2f(-1, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, hits, 100.0f));
        for (size_t i = 0; i < hits.size(); ++i)
        {
            if (c.replaced)
            {
                EXPECT_EQ(circles[i], hits[i].collider);
                // Circle i starts at x = 2i + 0.5, which is 2i + 1.5 from the ray's start. Divided
                // by the length of 100 this gives 0.02i + 0.015, so circle 0 is hit at 0.015.
                EXPECT_NEAR(float(i) * 0.02f + 0.015f, hits[i].fraction, 1e-4f);
            }
            else
                EXPECT_EQ(0.0f, hits[i].fraction);
        }
    }
}

TEST_F(QueryTest, StartingInsideAColliderReportsItFirst)
{
    Collider2D* around = MakeCircle("around", Vector3f(0, 0, 0), 1.0f);
    Collider2D* ahead = MakeCircle("ahead", Vector3f(5, 0, 0));
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    Settings().SetQueriesStartInColliders(true);
    ASSERT_LE(2, Queries().RaycastAll(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, hits, 10.0f));
    EXPECT_EQ(around, hits[0].collider);
    EXPECT_EQ(0.0f, hits[0].fraction);
    EXPECT_EQ(0.0f, hits[0].distance);
    // A start inside a shape meets no surface, so the normal is the ray's direction reversed.
    EXPECT_EQ(-1.0f, hits[0].normal.x);
    EXPECT_EQ(ahead, hits[1].collider);

    Settings().SetQueriesStartInColliders(false);
    hits.clear();
    // The count is left unchecked here; the loop only demands that no hit sits at the very start.
    Queries().RaycastAll(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, hits, 10.0f);
    for (const RaycastHit2D& hit : hits)
        EXPECT_NE(0.0f, hit.fraction) << "no start-inside hit without the setting";
    // A zero direction: only the start-inside step answers, with a zero normal.
    hits.clear();
    EXPECT_EQ(0, Queries().RaycastAll(Vector2f(0, 0), Vector2f(0, 0), QueryFilter2D(), nullptr, false, hits, 10.0f));
    // The setting is still off, yet passing true in place of false makes the start-inside step
    // answer for this one call.
    EXPECT_EQ(1, Queries().RaycastAll(Vector2f(0, 0), Vector2f(0, 0), QueryFilter2D(), nullptr, true, hits, 10.0f));
    // With a zero direction there is nothing to reverse, so the normal is zero as well.
    EXPECT_EQ(0.0f, hits[0].normal.x);
    EXPECT_EQ(0.0f, hits[0].normal.y);
    Settings().SetQueriesStartInColliders(true);
}

TEST_F(QueryTest, AColliderRaysFromItsOffsetPastItselfReportingCollidersHoldingTheStartOnlyWhenSet)
{
    Collider2D* around = MakeCircle("around", Vector3f(0, 0, 0), 2.0f);
    Collider2D* ahead = MakeCircle("ahead", Vector3f(5, 0, 0));
    // Its offset puts the start (and its own shape) at the origin, inside "around".
    Collider2D* caster = MakeCircle("caster", Vector3f(-1, 0, 0), 0.25f);
    // The position -1 plus the offset 1 puts the ray's start at x = 0. A start taken from the
    // transform would make the distance to "ahead" 5.5 instead of 4.5.
    caster->SetOffset(Vector2f(1, 0));
    for (bool startInside : {false, true})
    {
        Settings().SetQueriesStartInColliders(startInside);
        RaycastHit2D hits[4];
        const int32_t count = caster->Raycast(Vector2f(1, 0), QueryFilter2D(), hits, 4, 10.0f);
        // Put back before the ASSERT, which would leave the test at once on a failure.
        Settings().SetQueriesStartInColliders(true);
        // The caster's own circle holds the start too but is not counted, so the answers are 1 and
        // 2, not 2 and 3.
        ASSERT_EQ(startInside ? 2 : 1, count) << startInside;
        // Moves past the start-inside hit when there is one, so the checks on "ahead" serve both
        // rounds.
        const RaycastHit2D* next = hits;
        if (startInside)
        {
            EXPECT_EQ(around, next->collider);
            EXPECT_EQ(0.0f, next->fraction);
            EXPECT_EQ(0.0f, next->point.x);
            EXPECT_EQ(-1.0f, next->normal.x);
            ++next;
        }
        EXPECT_EQ(ahead, next->collider) << startInside;
        EXPECT_NEAR(4.5f, next->distance, 1e-4f) << startInside;
    }
}

// While the world is locked (inside its own step) the query layer answers nothing:
// casts, overlaps and the collider's own queries alike.
TEST_F(QueryTest, ALockedWorldAnswersNoQuery)
{
    Collider2D* a = MakeCircle("a", Vector3f(2, 0, 0));
    MakeCircle("b", Vector3f(2.6f, 0, 0));
    Collider2D* caster = MakeCircle("caster", Vector3f(6, 0, 0));
    b2World& world = *Manager().GetWorld();
    // Five queries, each set up to answer exactly 1 in an unlocked world. The line ends at x =
    // 1.8, inside a (1.5 to 2.5) but short of b (2.1 to 3.1), and a overlaps only b. The same
    // lambda runs again under the lock.
    auto answers = [&] {
        RaycastHit2D hit;
        dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
        dynamic_array<Collider2D*> colliders(kMemTempAlloc);
        std::vector<int32_t> counts;
        counts.push_back(Queries().Raycast(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, &hit, 10.0f, 1));
        counts.push_back(Queries().LinecastAll(Vector2f(0, 0), Vector2f(1.8f, 0), QueryFilter2D(), nullptr, false, hits));
        counts.push_back(Queries().OverlapPoint(Vector2f(2, 0), QueryFilter2D(), nullptr) != nullptr ? 1 : 0);
        counts.push_back(Queries().OverlapCollider(*a, nullptr, QueryFilter2D(), colliders));
        counts.push_back(caster->Raycast(Vector2f(-1, 0), QueryFilter2D(), &hit, 1, 10.0f));
        return counts;
    };
    // Proves that the scene has answers to give; without this the zeros below could come from a
    // bad setup.
    for (int32_t count : answers())
        ASSERT_EQ(1, count);
    // Sets the engine's flag by hand, so the lock can be tested without running queries from
    // inside a step.
    world.m_flags |= b2World::kLocked;
    const std::vector<int32_t> locked = answers();
    // Cleared before the comparison, so the world is usable again when TearDown destroys the
    // objects.
    world.m_flags &= ~uint32_t(b2World::kLocked);
    EXPECT_EQ(std::vector<int32_t>(locked.size(), 0), locked);
}

TEST_F(QueryTest, TriggersLayersAndDepthsFilterCandidates)
{
    Collider2D* trigger = MakeCircle("trigger", Vector3f(2, 0, 0));
    trigger->SetIsTrigger(true);
    Collider2D* layered = MakeCircle("layered", Vector3f(4, 0, 3));
    layered->GetGameObjectPtr()->SetLayer(1);
    auto count = [&](const QueryFilter2D& filter) {
        dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
        return Queries().LinecastAll(Vector2f(0, 0), Vector2f(10, 0), filter, nullptr, false, hits);
    };
    QueryFilter2D filter;
    // A default filter passes over the trigger and leaves the layered circle.
    EXPECT_EQ(1, count(filter));
    filter.hitTriggers = true;
    EXPECT_EQ(2, count(filter));
    // The setting wins over the filter: hitTriggers is still true, but the trigger is left out
    // again.
    Settings().SetQueriesHitTriggers(false);
    EXPECT_EQ(1, count(filter));
    Settings().SetQueriesHitTriggers(true);

    filter.filterByLayer = true;
    // Layer numbers test bit (layer AND 31): bit 1 is layer 1, bit 0 the trigger's 0.
    filter.layerMask = 1 << 1;
    EXPECT_EQ(1, count(filter));
    filter.layerMask = 1 << 0;
    EXPECT_EQ(1, count(filter));
    filter.layerMask = -1;

    filter.filterByDepth = true;
    // Both limits are inclusive, so 3 to 3 accepts the layered circle at z = 3 and refuses the
    // trigger at z = 0. Inverting the test below swaps the two, and the count stays 1.
    filter.depthMin = 3.0f, filter.depthMax = 3.0f;
    EXPECT_EQ(1, count(filter));
    filter.invertDepth = true;
    EXPECT_EQ(1, count(filter));
    // The infinite limits are in the wrong order and Normalize is not called here. Two hits show
    // that the query orders the limits itself; taken literally they would let nothing through.
    filter.depthMin = kInfinity, filter.depthMax = -kInfinity;
    filter.invertDepth = false;
    EXPECT_EQ(2, count(filter));
}

TEST_F(QueryTest, RayIntersectionAndTheModuleServices)
{
    GameObject* body = MakeBall("body", Vector3f(0, 0, 5));
    Collider2D* front = MakeCircle("front", Vector3f(0, 0, 2));
    RaycastHit2D hit;
    ASSERT_TRUE(Manager().RaycastAny(Vector3f(0, 0, -10), Vector3f(0, 0, 1), kInfinity, -1, &hit));
    EXPECT_EQ(front, hit.collider);
    // The ray starts at z = -10 and meets the circle's plane at z = 2, so the distance is measured
    // in depth: 12.
    EXPECT_NEAR(12.0f, hit.distance, 1e-4f);
    // "front" has no rigid body, so the message goes to its own GameObject.
    EXPECT_EQ(front->GetGameObjectPtr(), Manager().GetColliderMessageTarget(hit));
    // From the other side the body comes first; its message target is the rigid body's.
    ASSERT_TRUE(Manager().RaycastAny(Vector3f(0, 0, 10), Vector3f(0, 0, -1), kInfinity, -1, &hit));
    EXPECT_EQ(body, hit.collider->GetGameObjectPtr());
    EXPECT_EQ(body, Manager().GetColliderMessageTarget(hit));
    // A ray keeping its z crosses no depth; a layer mask without the layer finds nothing.
    EXPECT_FALSE(Manager().RaycastAny(Vector3f(-5, 0, 2), Vector3f(1, 0, 0), kInfinity, -1, &hit));
    // Both objects are on the default layer, so a mask with only bit 4 set leaves them out.
    EXPECT_FALSE(Manager().RaycastAny(Vector3f(0, 0, -10), Vector3f(0, 0, 1), kInfinity, 1 << 4, &hit));
    // Lens-flare occlusion asks only whether something is hit, without a record.
    EXPECT_TRUE(Manager().RaycastAny(Vector3f(0, 0, -10), Vector3f(0, 0, 1), kInfinity, -1, nullptr));
    EXPECT_FALSE(Manager().RaycastAny(Vector3f(0, 0, -10), Vector3f(0, 0, 1), kInfinity, 1 << 4, nullptr));
    // A collider at exactly the origin's depth is not met (t must be above 0).
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    // The ray starts in the plane of "front" at z = 2, so only "body" at z = 5 is counted.
    EXPECT_EQ(1, Queries().GetRayIntersectionAll(Vector3f(0, 0, 2), Vector3f(0, 0, 1), -1, nullptr, hits, kInfinity));
    // A hit without a collider has no target; it gives null.
    EXPECT_EQ(nullptr, Manager().GetColliderMessageTarget(RaycastHit2D()));
}

TEST_F(QueryTest, OverlapsListEachColliderOnceByDepth)
{
    Collider2D* deep = MakeCircle("deep", Vector3f(0, 0, 5));
    Collider2D* shallow = MakeCircle("shallow", Vector3f(0.2f, 0, -2));
    // The point lies in both circles; the one with the smaller z, -2 against 5, is the answer.
    EXPECT_EQ(shallow, Queries().OverlapPoint(Vector2f(0.1f, 0), QueryFilter2D(), nullptr));
    dynamic_array<Collider2D*> list(kMemTempAlloc);
    // A radius of 0 makes this a test at a point. The list is ordered by z, so the circle made
    // last comes first.
    ASSERT_EQ(2, Queries().OverlapCircleAll(Vector2f(0, 0), QueryFilter2D(), nullptr, list, 0.0f));
    EXPECT_EQ(shallow, list[0]);
    EXPECT_EQ(deep, list[1]);
    EXPECT_EQ(deep, Queries().OverlapPoint(Vector2f(0.1f, 0), QueryFilter2D(), shallow));
    // A zero-size box keeps its skin: a surface within the two skins of the centre overlaps.
    GameObject* wall = MakeGround("wall", Vector2f(1, 1), Vector3f(10.51f, 0, 0));
    // The wall's near face is at 10.51 - 0.5 = 10.01, only 0.01 from the box's centre. From 9.9 in
    // the next check the gap is 0.11, which the skins no longer bridge.
    EXPECT_EQ(wall->QueryComponent<Collider2D>(), Queries().OverlapBox(Vector2f(10, 0), Vector2f(0, 0), QueryFilter2D(), nullptr, 0.0f));
    EXPECT_EQ(nullptr, Queries().OverlapBox(Vector2f(9.9f, 0), Vector2f(0, 0), QueryFilter2D(), nullptr, 0.0f));
    EXPECT_EQ(nullptr, Queries().OverlapCircle(Vector2f(20, 0), QueryFilter2D(), nullptr, 1.0f));
    // The circle reaches x = 9.5 + 0.6 = 10.1, past the face at 10.01.
    EXPECT_EQ(wall->QueryComponent<Collider2D>(), Queries().OverlapCircle(Vector2f(9.5f, 0), QueryFilter2D(), nullptr, 0.6f));
}
} // namespace

namespace
{
TEST_F(QueryTest, CapsulesCoverTheirSizeInEitherDirection)
{
    struct Case
    {
        Vector2f probe;
        int32_t direction;
        bool found;
    };
    // Circles of radius 0.05 probing just inside and outside a (4, 1) horizontal
    // capsule and its (1, 4) vertical transpose, both centred at the origin.
    const Case cases[] = {
        {{1.9f, 0}, 1, true},
        {{2.1f, 0}, 1, false},
        {{0, 0.4f}, 1, true},
        {{0, 0.6f}, 1, false},
        {{0, 1.9f}, 0, true},
        {{0, 2.1f}, 0, false},
        {{0.6f, 0}, 0, false},
    };
    for (const Case& c : cases)
    {
        Collider2D* probe = MakeCircle("probe", Vector3f(c.probe.x, c.probe.y, 0), 0.04f);
        // Direction 0 is the upright capsule and 1 the lying one, and the size follows it. The
        // lying (4, 1) capsule ends at x = 2 and y = 0.5, so probes at 1.9 and 0.4 are found and
        // those at 2.1 and 0.6 are not.
        const Vector2f size = c.direction == 0 ? Vector2f(1, 4) : Vector2f(4, 1);
        EXPECT_EQ(c.found ? probe : nullptr, Queries().OverlapCapsule(Vector2f(0, 0), size, c.direction, QueryFilter2D(), nullptr, 0.0f))
            << c.probe.x << "," << c.probe.y << " direction " << c.direction;
        // Removed in each round, otherwise the next case could find the previous probe.
        DestroyNow(probe->GetGameObjectPtr());
    }
}

TEST_F(QueryTest, ColliderOverlapsSkipTheColliderAndItsBody)
{
    GameObject* body = MakeBall("body", Vector3f(0, 0, 0), 1.0f);
    // Fetched before the box is added, while the circle is the only Collider2D on the object.
    Collider2D* own = body->QueryComponent<Collider2D>();
    BoxCollider2D* sibling = Add<BoxCollider2D>(body);
    Collider2D* touching = MakeCircle("touching", Vector3f(1.4f, 0, 0));
    MakeCircle("apart", Vector3f(5, 0, 0));
    dynamic_array<Collider2D*> found(kMemTempAlloc);
    // With no body given, only the collider itself is left out. The sibling box and "touching"
    // remain; the latter starts at x = 0.9, inside the circle's radius of 1.
    ASSERT_EQ(2, Queries().OverlapCollider(*own, nullptr, QueryFilter2D(), found));
    EXPECT_TRUE(std::find(found.begin(), found.end(), own) == found.end());
    EXPECT_TRUE(std::find(found.begin(), found.end(), sibling) != found.end());
    found.clear();
    // Naming the body leaves out its other colliders too, so the sibling disappears from the
    // answer.
    ASSERT_EQ(1, Queries().OverlapCollider(*own, body->QueryComponent<Rigidbody2D>(), QueryFilter2D(), found));
    EXPECT_EQ(touching, found[0]);
}

TEST_F(QueryTest, DistanceBetweenColliders)
{
    Collider2D* a = MakeCircle("a", Vector3f(0, 0, 0), 1.0f);
    Collider2D* b = MakeCircle("b", Vector3f(5, 0, 0), 1.0f);
    DistanceResult2D result = Queries().Distance(*a, *b);
    EXPECT_EQ(1, result.valid);
    // The centres are 5 apart; less the two radii of 1 this leaves 3, between the points x = 1 and
    // x = 4.
    EXPECT_NEAR(3.0f, result.distance, 1e-4f);
    EXPECT_NEAR(1.0f, result.pointA.x, 1e-4f);
    EXPECT_NEAR(4.0f, result.pointB.x, 1e-4f);
    // From B's centre toward A's.
    EXPECT_NEAR(-1.0f, result.normal.x, 1e-4f);

    // Boxes whose cores overlap by 0.5: the depth and both skins, normal from A to B.
    const float skin = Collider2D::GetPolygonRadius();
    Collider2D* left = MakeGround("left", Vector2f(1, 1), Vector3f(20, 0, 0))->QueryComponent<Collider2D>();
    Collider2D* right = MakeGround("right", Vector2f(1, 1), Vector3f(20.5f, 0, 0))->QueryComponent<Collider2D>();
    result = Queries().Distance(*left, *right);
    EXPECT_EQ(1, result.valid);
    // The left box ends at x = 20.5 and the right one begins at 20, so they overlap by 0.5, and
    // each adds its skin. An overlap is reported as a negative distance.
    EXPECT_NEAR(-0.5f - 2.0f * skin, result.distance, 1e-3f);
    EXPECT_NEAR(1.0f, result.normal.x, 1e-4f);

    b->SetEnabled(false);
    // A disabled collider cannot be measured, which is reported as an invalid result and not as a
    // distance of 0.
    EXPECT_EQ(0, Queries().Distance(*a, *b).valid);
}
} // namespace

namespace
{
TEST_F(QueryTest, ShapeCastsStopWhereTheShapeFirstTouches)
{
    MakeGround("wall", Vector2f(1, 10), Vector3f(5.5f, 0, 0));
    const float skin = Collider2D::GetPolygonRadius();
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    // Radius 0.0001 is refused without a search; 0.00011 searches.
    EXPECT_EQ(0, Queries().CircleCastAll(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, hits, 0.0001f, 10.0f));
    EXPECT_EQ(1, Queries().CircleCastAll(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, hits, 0.00011f, 10.0f));

    // An infinite circle cast: the fraction is the distance travelled.
    RaycastHit2D hit;
    ASSERT_EQ(1, Queries().CircleCast(Vector2f(0, 0), Vector2f(1, 0), QueryFilter2D(), nullptr, false, &hit, 1.0f, kInfinity, 1));
    // The wall's near face is at 5.5 - 0.5 = 5. The circle's centre stops one radius and the
    // wall's skin before it, at 4 - skin.
    EXPECT_NEAR(4.0f - skin, hit.distance, 0.02f);
    EXPECT_NEAR(hit.distance, hit.fraction, 1e-3f);
    // The cast began at x = 0, so the centroid's x equals the distance travelled.
    EXPECT_NEAR(hit.distance, hit.centroid.x, 1e-3f);

    // A box head on against the wall: the midpoint of the two points, the normal back.
    ASSERT_EQ(1, Queries().BoxCast(Vector2f(0, 0), Vector2f(1, 1), Vector2f(1, 0), QueryFilter2D(), nullptr, false, 0.0f, 10.0f, &hit, 1));
    EXPECT_NEAR(0.0f, hit.point.y, 1e-3f);
    EXPECT_NEAR(-1.0f, hit.normal.x, 1e-4f);
    // The box's front is 0.5 ahead of its centre, which gives 5 - 0.5 = 4.5. Both shapes are
    // polygons, so two skins come off, where the circle cast lost one.
    EXPECT_NEAR(4.5f - 2.0f * skin, hit.centroid.x, 0.02f);

    // Starting inside: reported at the origin only with the start-inside setting.
    Settings().SetQueriesStartInColliders(true);
    // The box begins exactly on the wall, from x = 5 to 6, so it overlaps before it moves.
    ASSERT_EQ(1, Queries().BoxCast(Vector2f(5.5f, 0), Vector2f(1, 1), Vector2f(1, 0), QueryFilter2D(), nullptr, false, 0.0f, 1.0f, &hit, 1));
    EXPECT_EQ(0.0f, hit.fraction);
    EXPECT_EQ(0.0f, hit.distance);
    // The centroid stays where the cast began, because the shape did not travel.
    EXPECT_EQ(5.5f, hit.centroid.x);
    Settings().SetQueriesStartInColliders(false);
    EXPECT_EQ(0, Queries().BoxCast(Vector2f(5.5f, 0), Vector2f(1, 1), Vector2f(1, 0), QueryFilter2D(), nullptr, false, 0.0f, 1.0f, &hit, 1));
    Settings().SetQueriesStartInColliders(true);

    // A horizontal (3, 1) capsule sweeps 3 wide: its front is 1.5 ahead of its centre.
    ASSERT_EQ(1, Queries().CapsuleCast(Vector2f(0, 0), Vector2f(3, 1), 1, Vector2f(1, 0), QueryFilter2D(), nullptr, false, 0.0f, 10.0f, &hit, 1));
    // The wall's face at 5 less the capsule's half width of 1.5 gives 3.5.
    EXPECT_NEAR(3.5f, hit.centroid.x, 0.03f);
}

TEST_F(QueryTest, ColliderCastsSkipTheirOwnColliderAndBody)
{
    GameObject* body = MakeBall("body", Vector3f(0, 0, 0));
    Collider2D* own = body->QueryComponent<Collider2D>();
    BoxCollider2D* sibling = Add<BoxCollider2D>(body);
    sibling->SetOffset(Vector2f(2, 0));
    GameObject* wall = MakeGround("wall", Vector2f(1, 10), Vector3f(5.5f, 0, 0));
    dynamic_array<RaycastHit2D> hits(kMemTempAlloc);
    // With the flag set the sibling is passed over, although its box lies between the circle and
    // the wall.
    ASSERT_EQ(1, Queries().ColliderCastAll(*own, Vector2f(1, 0), QueryFilter2D(), true, hits, 10.0f));
    EXPECT_EQ(wall->QueryComponent<Collider2D>(), hits[0].collider);
    // The circle's centre stops 0.5 before the wall's face at x = 5.
    EXPECT_NEAR(4.5f, hits[0].distance, 0.02f);
    // The cast appends to the list, so the earlier wall hit has to go before hits[0] is read
    // again.
    hits.clear();
    // Without the flag the sibling on the same body is in the way from the start.
    ASSERT_EQ(2, Queries().ColliderCastAll(*own, Vector2f(1, 0), QueryFilter2D(), false, hits, 10.0f));
    EXPECT_EQ(sibling, hits[0].collider);
    for (const RaycastHit2D& hit : hits)
        EXPECT_NE(own, hit.collider);
}
} // namespace

namespace
{
// The attached colliders go after what the array already holds, each once (a collider
// with several shapes included), and their number is the answer.
TEST_F(QueryTest, AttachedCollidersAreAppendedAndCounted)
{
    GameObject* object = MakeObject("body", Vector3f(0, 0, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(object);
    Add<BoxCollider2D>(object);
    // An L-shaped path is made of several convex shapes.
    PolygonCollider2D* shapes = Add<PolygonCollider2D>(object);
    const Vector2f path[] = {Vector2f(0, 0), Vector2f(3, 0), Vector2f(3, 1), Vector2f(1, 1), Vector2f(1, 3), Vector2f(0, 3)};
    shapes->GetPaths().SetPathCount(1);
    shapes->GetPaths().SetPath(0, path, 6);
    shapes->OnPathsChanged();
    // With a single shape the test could not show that a collider of several shapes is listed
    // once.
    ASSERT_LT(1u, shapes->GetFixtures().size());
    Collider2D* other = MakeCircle("other", Vector3f(5, 0, 0));
    dynamic_array<Collider2D*> list(kMemTempAlloc);
    list.push_back(other);
    // The answer counts what was added, 2, and not the size of the list, which is 3.
    EXPECT_EQ(2, body->GetAttachedColliders(list));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(other, list[0]) << "what the array held stays first";
    // The order of the two attached colliders is left open; they only have to differ and belong to
    // the object.
    EXPECT_NE(list[1], list[2]);
    for (Collider2D* attached : {list[1], list[2]})
        EXPECT_EQ(object, attached->GetGameObjectPtr());
}

TEST_F(QueryTest, RigidbodyQueriesCoverEveryAttachedCollider)
{
    // Without gravity the dynamic body stays in place during the step, so the positions below
    // remain exact.
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* object = MakeObject("body", Vector3f(0, 0, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(object);
    BoxCollider2D* left = Add<BoxCollider2D>(object);
    BoxCollider2D* right = Add<BoxCollider2D>(object);
    // The right box now covers x = 0.5 to 1.5 and meets the wall, which begins at 1.5. The left
    // box ends at 0.5 and stays clear of it.
    right->SetOffset(Vector2f(1, 0));
    Collider2D* wall = MakeGround("wall", Vector2f(1, 4), Vector3f(2, 0, 0))->QueryComponent<Collider2D>();
    // The touching checks need contacts, and those come from a step of the world.
    StepTimes(1);
    dynamic_array<Collider2D*> attached(kMemTempAlloc);
    body->GetAttachedColliders(attached);
    EXPECT_EQ(2u, attached.size());
    EXPECT_TRUE(body->IsTouching(wall));
    EXPECT_FALSE(left->IsTouching(wall));
    EXPECT_TRUE(body->IsTouchingAnyWithFilter(QueryFilter2D()));
    EXPECT_TRUE(body->IsTouchingLayers(1 << 0));
    EXPECT_FALSE(body->IsTouchingLayers(1 << 4));
    // The point 1.2 lies only in the right box, so the body has to ask more than its first
    // collider. The mirrored point at -1.2 is in neither.
    EXPECT_TRUE(body->OverlapPoint(Vector2f(1.2f, 0)));
    EXPECT_FALSE(body->OverlapPoint(Vector2f(-1.2f, 0)));
    dynamic_array<Collider2D*> overlapping(kMemTempAlloc);
    EXPECT_EQ(1, body->OverlapCollider(QueryFilter2D(), overlapping));
    EXPECT_EQ(wall, overlapping[0]);
    EXPECT_EQ(wall, body->Distance(*wall).valid ? wall : nullptr);
    // The wall touches the right box, so the distance over the whole body is zero or below;
    // measured from the left box alone it would be nearly 1.
    EXPECT_GE(0.0f, body->Distance(*wall).distance);
}

TEST_F(QueryTest, RigidbodyCastsKeepTheNearestHitsAndSkipTheBody)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* object = MakeObject("body", Vector3f(0, 0, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(object);
    Add<CircleCollider2D>(object)->SetRadius(0.5f);
    // The box travels at y = 2 and is the one that can reach "far", while the circle at y = 0
    // meets "near" and "middle". The count of 3 therefore needs hits from both colliders.
    Add<BoxCollider2D>(object)->SetOffset(Vector2f(0, 2));
    Collider2D* nearest = MakeCircle("near", Vector3f(3, 0, 0));
    MakeCircle("middle", Vector3f(6, 0, 0));
    MakeCircle("far", Vector3f(9, 2, 0));
    RaycastHit2D hits[4];
    ASSERT_EQ(3, body->Cast(Vector2f(1, 0), hits, 4, 20.0f));
    EXPECT_EQ(nearest, hits[0].collider);
    // The array has four slots and three hits, so the last collider is null and has to be tested
    // before use.
    for (const RaycastHit2D& hit : hits)
        EXPECT_NE(body, hit.collider != nullptr ? hit.collider->GetAttachedRigidbody(false) : nullptr);
    RaycastHit2D first;
    // With room for one hit, the nearest has to survive out of the three.
    ASSERT_EQ(1, body->CastWithFilter(Vector2f(1, 0), QueryFilter2D(), &first, 1, 20.0f));
    EXPECT_EQ(nearest, first.collider);
}

// A rigid-body cast is one query: a collider that several of the body's colliders
// hit is reported once, with the nearest of those hits.
TEST_F(QueryTest, RigidbodyCastsReportEachHitColliderOnce)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* object = MakeObject("body", Vector3f(0, 0, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(object);
    Add<CircleCollider2D>(object)->SetRadius(0.5f);
    // The box reaches half a unit further towards the wall than the circle.
    Add<BoxCollider2D>(object)->SetOffset(Vector2f(0.5f, 1.5f));
    Collider2D* wall = MakeGround("wall", Vector2f(1, 10), Vector3f(5.5f, 0, 0))->QueryComponent<Collider2D>();
    for (bool withFilter : {false, true})
    {
        SCOPED_TRACE(withFilter ? "with a filter" : "without a filter");
        RaycastHit2D hits[4] = {};
        const int32_t count = withFilter ? body->CastWithFilter(Vector2f(1, 0), QueryFilter2D(), hits, 4, 20.0f)
                                         : body->Cast(Vector2f(1, 0), hits, 4, 20.0f);
        // Both colliders run into the wall, but the query answers for the wall once.
        ASSERT_EQ(1, count);
        EXPECT_EQ(wall, hits[0].collider);
        // The box's front starts at x = 1 and meets the face at 5 after 4 units; the circle would
        // need 4.5. The smaller distance must be the one kept.
        EXPECT_NEAR(4.0f, hits[0].distance, 0.05f);
        // The second slot is untouched, so the farther hit was not written behind the count.
        EXPECT_EQ(nullptr, hits[1].collider);
    }
}

TEST_F(QueryTest, ColliderCastsCopyWhatFitsAndSkipSiblingsOnlyWhenAsked)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* object = MakeObject("body", Vector3f(0, 0, 0));
    Add<Rigidbody2D>(object);
    CircleCollider2D* caster = Add<CircleCollider2D>(object);
    caster->SetRadius(0.5f);
    BoxCollider2D* sibling = Add<BoxCollider2D>(object);
    sibling->SetOffset(Vector2f(3, 0));
    Collider2D* far = MakeCircle("far", Vector3f(6, 0, 0));
    RaycastHit2D hits[3] = {};
    // The sibling box begins at x = 2.5, ahead of "far" at 5.5, so it comes first while siblings
    // are allowed.
    ASSERT_EQ(2, caster->Cast(Vector2f(1, 0), QueryFilter2D(), false, hits, 3, 20.0f));
    EXPECT_EQ(sibling, hits[0].collider);
    EXPECT_EQ(far, hits[1].collider);
    ASSERT_EQ(1, caster->Cast(Vector2f(1, 0), QueryFilter2D(), true, hits, 3, 20.0f));
    EXPECT_EQ(far, hits[0].collider);
    // No room, or nothing to sweep: nothing is written.
    RaycastHit2D untouched[2] = {};
    // With room for one, the answer is the number written, 1, and not the 2 that were in the way.
    EXPECT_EQ(1, caster->Cast(Vector2f(1, 0), QueryFilter2D(), false, untouched, 1, 20.0f));
    EXPECT_EQ(sibling, untouched[0].collider);
    EXPECT_EQ(nullptr, untouched[1].collider);
    EXPECT_EQ(0, caster->Cast(Vector2f(1, 0), QueryFilter2D(), false, hits, 0, 20.0f));
    // Disabling removes the shapes, which leaves the cast with nothing to sweep.
    caster->SetEnabled(false);
    ASSERT_FALSE(caster->HasShapes());
    EXPECT_EQ(0, caster->Cast(Vector2f(1, 0), QueryFilter2D(), false, hits, 3, 20.0f));
}

// The collider cast walks a temporary copy of the collider's shape list: the only
// blocks it takes under the module's label are the 2D engine's own (the caster's block
// allocator, the contacts it tries), none from the general heap.
TEST_F(QueryTest, AColliderCastsCopyOfItsShapesIsTemporary)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* object = MakeObject("body", Vector3f(0, 0, 0));
    Add<Rigidbody2D>(object);
    CircleCollider2D* caster = Add<CircleCollider2D>(object);
    Add<BoxCollider2D>(object)->SetOffset(Vector2f(0, 2));
    Collider2D* far = MakeCircle("far", Vector3f(6, 0, 0));
    // The manager's own buffers of the Transform synchronisation grow once, beforehand.
    StepTimes(1);
    // The results go into an array on the stack, so they add nothing to the allocation counts.
    RaycastHit2D hits[2] = {};
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Created after the label counts are reset and before counting starts, so both counters cover
    // the same cast.
    b2AllocCounter engineBlocks;
    // Limited to this thread, so allocations by job workers cannot change the numbers.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const int32_t count = caster->Cast(Vector2f(1, 0), QueryFilter2D(), true, hits, 2, 20.0f);
    // Switched off before the checks, which may allocate themselves.
    memory.SetLabelCounting(false);
    ASSERT_EQ(1, count);
    EXPECT_EQ(far, hits[0].collider);
    // Equal counts mean that each block under the module's label was one of the engine's; a
    // further allocation for the shape list would make the label's count larger.
    EXPECT_EQ(uint64_t(engineBlocks.Count()), memory.GetLabelAllocationCount(kMemPhysics2D));
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
}

// Without a distance to measure the answer is the invalid result, every field zero
// (a script reads its distance).
TEST_F(QueryTest, RigidbodyDistancesWithoutShapes)
{
    GameObject* object = MakeObject("empty", Vector3f(0, 0, 0));
    Rigidbody2D* empty = Add<Rigidbody2D>(object);
    Collider2D* other = MakeCircle("other", Vector3f(5, 0, 0));
    // First case: the body itself has no collider to measure from.
    DistanceResult2D result = empty->Distance(*other);
    EXPECT_EQ(0, result.valid);
    EXPECT_EQ(0.0f, result.distance);
    EXPECT_EQ(0.0f, result.pointA.x);
    EXPECT_EQ(0.0f, result.pointB.y);
    EXPECT_EQ(0.0f, result.normal.x);
    Rigidbody2D* ball = MakeBall("ball", Vector3f(0, 0, 0))->QueryComponent<Rigidbody2D>();
    // Second case: the body has a circle, but the other collider has lost its shapes. The answer
    // has to be the same invalid result.
    other->SetEnabled(false);
    result = ball->Distance(*other);
    EXPECT_EQ(0, result.valid);
    EXPECT_EQ(0.0f, result.distance);
}
} // namespace

namespace
{
class InstanceLookupTest : public Physics2DComponentTest
{
};

// Tries each lookup with ID 0, with an ID of its own class and with the ID of a live object of
// another class.
TEST_F(InstanceLookupTest, OnlyObjectsOfTheClassAreAnswered)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Collider2D* collider = ball->QueryComponent<Collider2D>();
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    const int32_t transform = ball->GetTransformPtr()->GetInstanceID();
    EXPECT_EQ(nullptr, Collider2DFromInstanceID(0));
    EXPECT_EQ(nullptr, Rigidbody2DFromInstanceID(0));
    EXPECT_EQ(collider, Collider2DFromInstanceID(collider->GetInstanceID()));
    EXPECT_EQ(body, Rigidbody2DFromInstanceID(body->GetInstanceID()));
    EXPECT_EQ(nullptr, Collider2DFromInstanceID(transform)) << "a Transform is no collider";
    // The collider belongs to this very body, yet its ID gives null: the lookup checks the class
    // of the object and does not go on to its rigid body.
    EXPECT_EQ(nullptr, Rigidbody2DFromInstanceID(collider->GetInstanceID()));
}
} // namespace
