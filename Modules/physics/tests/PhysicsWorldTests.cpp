// The physics module's own world: queries against each shape kind, filtering, the
// step (resting, sleep, a hinge, its contact and trigger reports), bad input and
// determinism.
#include "Modules/physics/world/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

using namespace physics;

namespace
{
// Takes half sizes: Box({1, 2, 3}) is 2 by 4 by 6 and its top lies at y = 2.
ShapeDesc Box(const Vector3f& half)
{
    ShapeDesc desc;
    desc.kind = ShapeKind::kBox;
    desc.halfExtents = half;
    return desc;
}

ShapeDesc Sphere(float radius)
{
    ShapeDesc desc;
    desc.kind = ShapeKind::kSphere;
    desc.radius = radius;
    return desc;
}

// The half height covers the straight part without the caps: radius 0.5 and half height 1 put the
// tip 1.5 from the centre. Axis 0 is x and 1 is y.
ShapeDesc Capsule(float radius, float halfHeight, int32_t axis)
{
    ShapeDesc desc;
    desc.kind = ShapeKind::kCapsule;
    desc.radius = radius;
    desc.halfHeight = halfHeight;
    desc.axis = axis;
    return desc;
}

// A unit square in the plane y = 0 facing up, two triangles, remapped to faces 7 and 9.
ShapeDesc Quad()
{
    // The winding 0, 2, 1 and 0, 3, 2 makes both normals point to +y, which the back-face checks
    // depend on. The remap entry at a triangle's index is the face number a hit reports for it.
    auto mesh = std::make_shared<TriangleMesh>();
    mesh->vertices = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    mesh->indices = {0, 2, 1, 0, 3, 2};
    mesh->remap = {7, 9};
    ShapeDesc desc;
    desc.kind = ShapeKind::kTriangleMesh;
    desc.mesh = mesh;
    return desc;
}

// A corner of a cube cut off by the plane x + y + z = 1, with three faces on the coordinate
// planes. The hull must be built from its points first; a failed build is reported here and the
// test goes on.
ShapeDesc Tetra()
{
    auto convex = std::make_shared<ConvexMesh>();
    convex->points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_TRUE(convex->Build());
    ShapeDesc desc;
    desc.kind = ShapeKind::kConvex;
    desc.convex = convex;
    return desc;
}

// Gives each shape an actor of its own and returns the shape's id, or kInvalidId when the world
// refuses the shape, which the bad-input test relies on.
ShapeId AddStatic(World& world, const ShapeDesc& desc, const Vector3f& position)
{
    const ActorId actor = world.AddActor(ActorKind::kStatic, {position, Quaternionf::identity}, nullptr);
    return world.AddShape(actor, desc);
}

// Of unit length, so a hit distance along it is a plain difference in y.
const Vector3f kDown(0, -1, 0);
} // namespace

// Each case gets a world of its own, so the one shape in it is the only thing a ray can hit. The
// closest hit, the any-hit answer and the reach limit are checked with the same ray.
TEST(PhysicsWorldQueries, RaysHitEachShapeKindAtExactDistancesAndNormals)
{
    struct Case
    {
        const char* name;
        ShapeDesc desc;
        Vector3f origin, direction;
        float distance;
        Vector3f normal;
    };
    // Distances follow from the surfaces: the box top is at y = 2, so a ray from 10 travels 8. On
    // the slanted face y = z = 0.1 leaves x = 0.8, so a ray from 5 travels 4.2, and the normal has
    // 1/sqrt(3) = 0.57735 in each part.
    const Case cases[] = {
        {"box", Box({1, 2, 3}), {0, 10, 0}, kDown, 8.0f, {0, 1, 0}},
        {"box side", Box({1, 2, 3}), {-5, 0, 0}, {1, 0, 0}, 4.0f, {-1, 0, 0}},
        {"sphere", Sphere(2.0f), {0, 0, -10}, {0, 0, 1}, 8.0f, {0, 0, -1}},
        {"capsule cap", Capsule(0.5f, 1.0f, 1), {0, 10, 0}, kDown, 8.5f, {0, 1, 0}},
        {"capsule side", Capsule(0.5f, 1.0f, 1), {5, 0.5f, 0}, {-1, 0, 0}, 4.5f, {1, 0, 0}},
        {"capsule x axis", Capsule(0.5f, 1.0f, 0), {10, 0, 0}, {-1, 0, 0}, 8.5f, {1, 0, 0}},
        {"convex", Tetra(), {-5, 0.25f, 0.25f}, {1, 0, 0}, 5.0f, {-1, 0, 0}},
        {"convex slanted face", Tetra(), {5, 0.1f, 0.1f}, {-1, 0, 0}, 4.2f, {0.57735f, 0.57735f, 0.57735f}},
        {"mesh", Quad(), {0.5f, 3, 0.25f}, kDown, 3.0f, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        World world;
        const ShapeId shape = AddStatic(world, c.desc, {});
        ASSERT_NE(shape, kInvalidId) << c.name;
        Hit hit;
        ASSERT_TRUE(world.Raycast(c.origin, c.direction, 100.0f, {}, hit)) << c.name;
        EXPECT_NEAR(hit.distance, c.distance, 1e-4f) << c.name;
        EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-4f) << c.name;
        EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-4f) << c.name;
        EXPECT_NEAR(hit.normal.z, c.normal.z, 1e-4f) << c.name;
        EXPECT_EQ(hit.shape, shape) << c.name;
        EXPECT_TRUE(world.RaycastAny(c.origin, c.direction, 100.0f, {})) << c.name;
        // A reach 0.01 short of the surface must miss, so the maximum distance bounds the hit
        // itself and not just the search.
        EXPECT_FALSE(world.Raycast(c.origin, c.direction, c.distance - 0.01f, {}, hit)) << c.name << " beyond reach";
    }
}

// Checks what a mesh hit adds to a plain one: the remapped face number and the weights of the
// triangle's second and third corners.
TEST(PhysicsWorldQueries, MeshHitsReportRemappedFacesBarycentricsAndBackFacesOnlyWithTheFlag)
{
    World world;
    AddStatic(world, Quad(), {});
    Hit hit;
    ASSERT_TRUE(world.Raycast({0.5f, 3, 0.25f}, kDown, 10.0f, {}, hit));
    // Triangle 0 (corners 0, 2, 1): the point (0.5, 0, 0.25) is 0.625 of corner 2 and 0.125 of corner 1.
    EXPECT_EQ(hit.faceIndex, 7);
    EXPECT_NEAR(hit.barycentric.x, 0.625f, 1e-5f);
    EXPECT_NEAR(hit.barycentric.y, 0.125f, 1e-5f);
    // With z greater than x the point lies across the diagonal in triangle 1, whose remap entry is
    // 9.
    ASSERT_TRUE(world.Raycast({-0.5f, 3, 0.25f}, kDown, 10.0f, {}, hit));
    EXPECT_EQ(hit.faceIndex, 9);

    // From below, the ray meets the back of an upward face and misses. The setting is read at
    // query time, so turning it on needs no rebuilt shape; the normal then turns to face the ray,
    // y = -1.
    EXPECT_FALSE(world.Raycast({0.5f, -3, 0.25f}, {0, 1, 0}, 10.0f, {}, hit));
    world.settings.queriesHitBackfaces = true;
    ASSERT_TRUE(world.Raycast({0.5f, -3, 0.25f}, {0, 1, 0}, 10.0f, {}, hit));
    EXPECT_NEAR(hit.distance, 3.0f, 1e-5f);
    EXPECT_NEAR(hit.normal.y, -1.0f, 1e-5f);
    // Other shapes never report a face.
    World boxes;
    // The same hit object was last filled by a mesh, so the -1 must come from this query and not
    // from a fresh Hit.
    AddStatic(boxes, Box({1, 1, 1}), {});
    ASSERT_TRUE(boxes.Raycast({0, 5, 0}, kDown, 10.0f, {}, hit));
    EXPECT_EQ(hit.faceIndex, -1);
}

// The trigger on the default layer lies above the solid box on layer 5, so a downward ray tells by
// its first hit whether triggers were counted. The overlap query runs with the same filter and
// must agree with the ray.
TEST(PhysicsWorldQueries, TriggersAndLayerMasksFilterEveryQuery)
{
    World world;
    ShapeDesc trigger = Box({1, 1, 1});
    trigger.trigger = true;
    const ShapeId triggerShape = AddStatic(world, trigger, {0, 0, 0});
    ShapeDesc layered = Box({1, 1, 1});
    layered.layer = 5;
    const ShapeId layeredShape = AddStatic(world, layered, {0, -5, 0});

    struct Case
    {
        bool worldHitsTriggers;
        int32_t interaction;
        uint32_t mask;
        ShapeId expected;
    };
    // Interaction 0 follows the world's setting, 1 leaves triggers out and 2 counts them whatever
    // the setting says. The mask has one bit per layer: bit 5 finds just the layered box, and bit
    // 4 finds neither.
    const Case cases[] = {
        {true, 0, ~0u, triggerShape},
        {false, 0, ~0u, layeredShape},
        {true, 1, ~0u, layeredShape},
        {false, 2, ~0u, triggerShape},
        {true, 0, 1u << 5, layeredShape},
        {true, 0, 1u << 4, kInvalidId},
    };
    for (const Case& c : cases)
    {
        world.settings.queriesHitTriggers = c.worldHitsTriggers;
        const QueryFilter filter{c.mask, c.interaction};
        Hit hit;
        const bool found = world.Raycast({0, 10, 0}, kDown, 100.0f, filter, hit);
        EXPECT_EQ(found ? hit.shape : kInvalidId, c.expected) << c.interaction << " " << c.mask;
        std::vector<ShapeId> overlaps;
        // This box spans y from -5.5 to 0.5 and so reaches into both shapes, at -1 to 1 and at -6
        // to -4.
        world.OverlapBox({0, -2.5f, 0}, {0.5f, 3.0f, 0.5f}, Quaternionf::identity, filter, overlaps);
        // If the ray may hit the trigger, the solid box passes the same filter too, which makes
        // two overlaps. If the ray finds the solid box first, the trigger was filtered out and one
        // remains.
        const size_t expectedOverlaps = c.expected == kInvalidId ? 0 : c.expected == triggerShape ? 2 : 1;
        EXPECT_EQ(overlaps.size(), expectedOverlaps) << c.interaction << " " << c.mask;
    }
}

// Five thin plates at y = 0 to 4 test the hit count and the capacity limit; then overlap queries
// run just inside and just outside the touching distance of each shape kind.
TEST(PhysicsWorldQueries, AllHitsCapacityOverlapsAndChecksAgainstEachKind)
{
    World world;
    for (int i = 0; i < 5; ++i)
        AddStatic(world, Box({0.5f, 0.1f, 0.5f}), {0, float(i), 0});
    std::vector<Hit> hits;
    EXPECT_EQ(world.RaycastAll({0, 10, 0}, kDown, 100.0f, {}, hits), 5u);
    hits.clear();
    EXPECT_EQ(world.RaycastAll({0, 10, 0}, kDown, 100.0f, {}, hits, 2), 2u);
    EXPECT_EQ(hits.size(), 2u);
    // The vector still holds two hits from the call before, so the zero returned counts what this
    // call adds.
    EXPECT_EQ(world.RaycastAll({0, 10, 0}, kDown, 100.0f, {}, hits, 0), 0u);

    struct Case
    {
        const char* name;
        ShapeDesc desc;
        float touchingRadius; // a sphere at (3, 0, 0) touches the shape from this radius on
    };
    // Each shape reaches x = 1 on the x axis, so from (3, 0, 0) the gap is 2 for all of them. The
    // tetrahedron touches with a corner and the quad with an edge.
    const Case cases[] = {
        {"box", Box({1, 1, 1}), 2.0f},
        {"sphere", Sphere(1.0f), 2.0f},
        {"capsule", Capsule(1.0f, 2.0f, 1), 2.0f},
        {"convex", Tetra(), 2.0f},
        {"mesh", Quad(), 2.0f},
    };
    for (const Case& c : cases)
    {
        World single;
        AddStatic(single, c.desc, {});
        std::vector<ShapeId> out;
        // The list is not cleared between these calls, so the checks read the returned counts and
        // not its size.
        EXPECT_EQ(single.OverlapSphere({3, 0, 0}, c.touchingRadius + 0.01f, {}, out), 1u) << c.name;
        EXPECT_EQ(single.OverlapSphere({3, 0, 0}, c.touchingRadius - 0.01f, {}, out), 0u) << c.name;
        // The near end of the segment is at x = 3, so the capsule touches at the same radius as
        // the sphere.
        EXPECT_EQ(single.OverlapCapsule({3, 0, 0}, {4, 0, 0}, c.touchingRadius + 0.01f, {}, out), 1u) << c.name;
        // This box spans x from 3 to 4, which leaves a gap of 2 to the shape.
        EXPECT_EQ(single.OverlapBox({3.5f, 0, 0}, {0.5f, 0.5f, 0.5f}, Quaternionf::identity, {}, out), 0u) << c.name;
    }
}

// A sweep stops when the surfaces touch, so the distance is the drop to the target's top less the
// mover's own half size.
TEST(PhysicsWorldQueries, SweepsStopAtExactDistances)
{
    struct Case
    {
        const char* name;
        ShapeDesc target;
        float sphereDistance; // a unit sphere from y 10 down
        float boxDistance;    // a unit cube (half 0.5) from y 10 down
    };
    // For the capsule the top is at 1 + 1 = 2: the sphere stops after 10 - 2 - 1 = 7 and the cube
    // after 10 - 2 - 0.5 = 7.5. The quad's top is y = 0, which gives 9 and 9.5.
    const Case cases[] = {
        {"box", Box({2, 1, 2}), 8.0f, 8.5f},
        {"sphere", Sphere(1.0f), 8.0f, 8.5f},
        {"capsule", Capsule(1.0f, 1.0f, 1), 7.0f, 7.5f},
        {"mesh", Quad(), 9.0f, 9.5f},
    };
    for (const Case& c : cases)
    {
        World world;
        AddStatic(world, c.target, {});
        Hit hit;
        // A capsule whose two ends are the same point is a sphere.
        ASSERT_TRUE(world.SweepCapsule({0, 10, 0}, {0, 10, 0}, 1.0f, kDown, 100.0f, {}, hit)) << c.name;
        EXPECT_NEAR(hit.distance, c.sphereDistance, 2e-3f) << c.name;
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f) << c.name;
        ASSERT_TRUE(world.SweepBox({0, 10, 0}, {0.5f, 0.5f, 0.5f}, Quaternionf::identity, kDown, 100.0f, {}, hit)) << c.name;
        EXPECT_NEAR(hit.distance, c.boxDistance, 2e-3f) << c.name;
        // Sweeping upward leads away from the target, so nothing may be hit within the same reach.
        EXPECT_FALSE(world.SweepBox({0, 10, 0}, {0.5f, 0.5f, 0.5f}, Quaternionf::identity, {0, 1, 0}, 100.0f, {}, hit)) << c.name;
    }
}

// Both queries use the poses passed in and not those of the actors: the sphere's actor stands at x
// = 10, yet it is tested above the box.
TEST(PhysicsWorldQueries, ClosestPointAndPenetration)
{
    World world;
    const ShapeId box = AddStatic(world, Box({1, 1, 1}), {});
    const ShapeId sphere = AddStatic(world, Sphere(1.0f), {10, 0, 0});
    const ShapeId mesh = AddStatic(world, Quad(), {20, 0, 0});
    Vector3f out;
    // The point is clamped to the box on each axis: x goes from 3 to 1, while y = 0.5 is within
    // the box and stays.
    ASSERT_TRUE(world.ClosestPoint(box, {{0, 0, 0}, Quaternionf::identity}, {3, 0.5f, 0}, out));
    EXPECT_NEAR(out.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.5f, 1e-5f);
    ASSERT_TRUE(world.ClosestPoint(box, {{0, 0, 0}, Quaternionf::identity}, {0.2f, 0.1f, 0}, out));
    EXPECT_NEAR(out.x, 0.2f, 1e-6f); // inside: the point itself
    // A triangle mesh has no closest-point answer here, so the call returns false.
    EXPECT_FALSE(world.ClosestPoint(mesh, {{20, 0, 0}, Quaternionf::identity}, {0, 5, 0}, out));

    Vector3f direction;
    float distance;
    // The sphere's bottom is at 1.5 - 1 = 0.5 and the box's top at 1, so they overlap by 0.5. The
    // direction is the way the first shape must move to get free, here up.
    ASSERT_TRUE(world.ComputePenetration(sphere, {{0, 1.5f, 0}, Quaternionf::identity}, box, {{}, Quaternionf::identity}, direction, distance));
    EXPECT_NEAR(direction.y, 1.0f, 1e-4f);
    EXPECT_NEAR(distance, 0.5f, 1e-4f);
    // At 2.5 the sphere's bottom is at 1.5, above the box, so there is no penetration to report.
    EXPECT_FALSE(world.ComputePenetration(sphere, {{0, 2.5f, 0}, Quaternionf::identity}, box, {{}, Quaternionf::identity}, direction, distance));
}

// Compares the nearest hit with the smallest distance among all hits, over 900 boxes at heights 0
// to 4. A tree that skips a branch it should visit shows up as a missing or a farther hit.
TEST(PhysicsWorldQueries, TreeQueriesMatchAScanOverManyBoxes)
{
    World world;
    for (int x = 0; x < 30; ++x)
        for (int z = 0; z < 30; ++z)
            AddStatic(world, Box({0.4f, 0.4f, 0.4f}), {float(x), float((x * 7 + z * 3) % 5), float(z)});
    for (int i = 0; i < 50; ++i)
    {
        const Vector3f origin(float(i % 30) + 0.1f, 20.0f, float((i * 7) % 30) - 0.2f);
        // Every third ray is vertical and the others lean in x, so they also pass over
        // neighbouring columns. Normalizing keeps the distances in world units.
        const Vector3f direction = Normalize(Vector3f(0.05f * float(i % 3), -1.0f, 0.02f));
        Hit treeHit;
        const bool tree = world.Raycast(origin, direction, 100.0f, {}, treeHit);
        std::vector<Hit> all;
        world.RaycastAll(origin, direction, 100.0f, {}, all);
        float nearest = std::numeric_limits<float>::max();
        // Takes the minimum itself, so the check does not depend on the order of the hits.
        for (const Hit& h : all)
            nearest = std::min(nearest, h.distance);
        EXPECT_EQ(tree, !all.empty());
        if (tree)
        {
            // Compared without a tolerance: both queries must calculate the distance of the same
            // shape in the same way, to the last bit.
            EXPECT_EQ(treeHit.distance, nearest);
        }
    }
}

// A batch of rays gives each ray the hits RaycastAll gives it, in the same order:
// short wheel-like rays among many moving shapes, long and slanted rays over the whole
// grid, rays beside it, a wide moving shape, a trigger, and rays that query nothing.
TEST(PhysicsWorldQueries, ARayBatchGivesEveryRayTheHitsOfRaycastAllInItsOrder)
{
    World world;
    // The slab's top is y = 0. The short rays below end at y = 0.5, so they stay above it and test
    // the moving shapes.
    AddStatic(world, Box({100.0f, 0.5f, 100.0f}), {0.0f, -0.5f, 0.0f});
    for (int i = 0; i < 200; ++i)
    {
        // A grid of 20 by 10 actors, 3 apart, at heights 1, 1.25 and 1.5. The spacing leaves gaps
        // between neighbours, so a short ray can meet just the shape near it.
        const ActorId actor = world.AddActor(ActorKind::kDynamic,
            {{float(i % 20) * 3.0f - 30.0f, 1.0f + float(i % 3) * 0.25f, float(i / 20) * 3.0f - 15.0f}, Quaternionf::identity}, nullptr);
        world.AddShape(actor, i % 2 == 0 ? Box({0.5f, 0.2f, 1.0f}) : Sphere(0.6f));
    }
    // Spans the whole grid at y = 2.9 to 3.1, above the start of the short rays, so it concerns
    // just the rays that start higher.
    const ActorId wide = world.AddActor(ActorKind::kKinematic, {{0.0f, 3.0f, 0.0f}, Quaternionf::identity}, nullptr);
    world.AddShape(wide, Box({40.0f, 0.1f, 20.0f}));
    ShapeDesc triggerShape = Sphere(1.0f);
    triggerShape.trigger = true;
    world.AddShape(world.AddActor(ActorKind::kDynamic, {{3.0f, 1.0f, 3.0f}, Quaternionf::identity}, nullptr), triggerShape);

    std::vector<World::BatchRay> rays;
    // The starts are shifted in x by 0 to 0.6 against the shapes. At 0.6 a ray passes beside a box
    // of half width 0.5, so misses are mixed in with the hits.
    for (int i = 0; i < 200; ++i)
        rays.push_back({{float(i % 20) * 3.0f - 30.0f + 0.1f * float(i % 7), 2.0f, float(i / 20) * 3.0f - 15.0f + 0.3f}, kDown, 1.5f});
    // These rays check that unusual input gets the same answer from both calls: an infinite reach,
    // a NaN origin, and a negative and a zero reach among ordinary rays in one batch.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const World::BatchRay odd[] = {
        {{-40.0f, 2.0f, -20.0f}, Normalize(Vector3f(1.0f, -0.05f, 0.5f)), 100.0f}, // across the grid
        {{-30.0f, 5.0f, -15.0f}, kDown, std::numeric_limits<float>::infinity()},
        {{0.0f, 10.0f, 0.0f}, kDown, 20.0f},
        {{500.0f, 2.0f, 500.0f}, kDown, 5.0f}, // beside the grid
        {{3.0f, 5.0f, 3.0f}, kDown, 10.0f},    // through the trigger
        {{nan, 2.0f, 0.0f}, kDown, 5.0f},
        {{0.0f, 2.0f, 0.0f}, kDown, -1.0f},
        {{0.0f, 2.0f, 0.0f}, kDown, 0.0f},
    };
    rays.insert(rays.end(), std::begin(odd), std::end(odd));

    // 1 leaves the trigger out and 2 counts it, so both filter paths of the batch are compared.
    for (int trig : {1, 2})
    {
        QueryFilter filter;
        filter.triggerInteraction = trig;
        std::vector<Hit> hits;
        std::vector<uint32_t> offsets;
        world.RaycastAllBatch(rays.data(), rays.size(), filter, hits, offsets);
        // There is one offset more than there are rays: ray r owns the hits from offsets[r] up to,
        // but not including, offsets[r + 1], and a ray without hits has two equal offsets. The
        // loop below reads offsets[r + 1], so a wrong size must stop the test here.
        ASSERT_EQ(rays.size() + 1, offsets.size());
        size_t total = 0;
        for (size_t r = 0; r < rays.size(); ++r)
        {
            std::vector<Hit> expected;
            world.RaycastAll(rays[r].origin, rays[r].direction, rays[r].maxDistance, filter, expected);
            total += expected.size();
            ASSERT_EQ(expected.size(), size_t(offsets[r + 1] - offsets[r])) << "ray " << r;
            for (size_t h = 0; h < expected.size(); ++h)
            {
                const Hit& got = hits[offsets[r] + h];
                EXPECT_EQ(expected[h].shape, got.shape) << "ray " << r << " hit " << h;
                EXPECT_EQ(expected[h].distance, got.distance) << "ray " << r << " hit " << h;
                EXPECT_EQ(expected[h].normal, got.normal) << "ray " << r << " hit " << h;
            }
        }
        // Guards against a pass in which both calls find next to nothing and agree on it.
        EXPECT_GT(total, 150u) << "most short rays hit their moving shape";
    }
}

TEST(PhysicsWorldQueries, RemovingAnActorOfManyShapesFreesThemAndForgetsTheirIgnoredPairs)
{
    World world;
    const ActorId keep = world.AddActor(ActorKind::kStatic, {}, nullptr);
    const ShapeId kept = world.AddShape(keep, Box({0.5f, 0.5f, 0.5f}));
    const ActorId many = world.AddActor(ActorKind::kStatic, {{10.0f, 0.0f, 0.0f}, Quaternionf::identity}, nullptr);
    std::vector<ShapeId> shapes;
    for (int i = 0; i < 40; ++i)
    {
        ShapeDesc box = Box({0.2f, 0.2f, 0.2f});
        // The shapes form a column at x = 10 with centres from y = 0 to 39, all on one actor, so
        // removing that actor must release the whole set.
        box.local.position = Vector3f(0.0f, float(i), 0.0f);
        shapes.push_back(world.AddShape(many, box));
    }
    // The ignored pairs cover a removed shape as second member, as first member, and as both.
    world.SetPairIgnored(kept, shapes[3], true);
    world.SetPairIgnored(shapes[39], kept, true);
    world.SetPairIgnored(shapes[0], shapes[1], true);
    const size_t before = world.GetShapeCount();
    world.RemoveActor(many);
    EXPECT_EQ(before - 40, world.GetShapeCount());
    for (ShapeId id : shapes)
        EXPECT_EQ(nullptr, world.GetShape(id)) << id;
    Hit hit;
    // This ray runs down the whole column, so a single shape left in the query structure would be
    // hit.
    EXPECT_FALSE(world.Raycast({10.0f, 50.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 100.0f, {}, hit)) << "no removed shape is hit";
    // The freed ids come back for new shapes, which no old pair ignores.
    const ActorId other = world.AddActor(ActorKind::kStatic, {}, nullptr);
    std::vector<ShapeId> fresh;
    for (int i = 0; i < 40; ++i)
        fresh.push_back(world.AddShape(other, Box({0.1f, 0.1f, 0.1f})));
    // Freed ids may be handed out in another order, so both lists are sorted before they are
    // compared as sets.
    std::sort(fresh.begin(), fresh.end());
    std::sort(shapes.begin(), shapes.end());
    EXPECT_EQ(shapes, fresh);
    // Pairs are asked for by shape id, and these ids now belong to the new shapes. An entry left
    // from the removed actor would switch off a pair that nobody asked to ignore.
    EXPECT_FALSE(world.IsPairIgnored(kept, shapes[3]));
    EXPECT_FALSE(world.IsPairIgnored(shapes[39], kept));
    EXPECT_FALSE(world.IsPairIgnored(shapes[0], shapes[1]));
}

// The crate's bottom starts 1 above the ground's top at y = 0. The fall takes about 0.45 s of the
// 2 s simulated, which leaves the rest for settling and falling asleep at a centre height of 0.5.
TEST(PhysicsWorldStep, ABoxDroppedOntoAStaticBoxRestsOnItAndSleeps)
{
    World world;
    AddStatic(world, Box({5, 0.5f, 5}), {0, -0.5f, 0});
    const ActorId crate = world.AddActor(ActorKind::kDynamic, {{0, 1.5f, 0}, Quaternionf::identity}, nullptr);
    ASSERT_NE(world.AddShape(crate, Box({0.5f, 0.5f, 0.5f})), kInvalidId);
    for (int i = 0; i < 100; ++i)
        world.Step(0.02f);
    const Body& body = *world.GetBody(crate);
    EXPECT_NEAR(body.pose.position.y, 0.5f, 1e-3f);
    EXPECT_NEAR(body.pose.position.x, 0.0f, 1e-3f);
    EXPECT_TRUE(body.sleeping);
}

// The anchor 1 above the ball's centre at y = 5 meets the world point (0, 6, 0), so the hinge
// starts without a gap and has just the weight to hold.
TEST(PhysicsWorldStep, ABodyHungOnAHingeStaysAtItsAnchorAndCarriesItsWeight)
{
    World world;
    const ActorId bob = world.AddActor(ActorKind::kDynamic, {{0, 5, 0}, Quaternionf::identity}, nullptr);
    world.AddShape(bob, Sphere(0.25f));
    world.SetMass(bob, 2.0f);
    JointDesc hinge;
    hinge.bodyA = bob;
    hinge.anchorA = Vector3f(0, 1, 0);
    // No second body is set, so this anchor is a point in world space.
    hinge.anchorB = Vector3f(0, 6, 0);
    hinge.MakeHinge();
    const JointId joint = world.AddJoint(hinge);
    ASSERT_NE(joint, kInvalidId);
    for (int i = 0; i < 100; ++i)
        world.Step(0.02f);
    const Body& body = *world.GetBody(bob);
    const Vector3f anchor = TransformPoint(body.pose, hinge.anchorA);
    EXPECT_LT(Magnitude(anchor - hinge.anchorB), 1e-3f);
    // At rest the joint's upward force equals the weight: 2 * 9.81 = 19.62.
    EXPECT_NEAR(world.GetJoint(joint)->force.y, 2.0f * 9.81f, 0.05f);
    EXPECT_NEAR(world.GetJoint(joint)->angle, 0.0f, 0.1f);
}

// The world's reports: a pair's points and impulse, a trigger overlap after the
// bodies moved, and a pair at rest kept untested.
TEST(PhysicsWorldStep, ReportsContactPairsTriggerOverlapsAndRestingPairs)
{
    World world;
    const ShapeDesc ground = Box(Vector3f(5, 0.5f, 5));
    // The pose is given by its position alone; the rotation takes the default of its type.
    const ActorId groundActor = world.AddActor(ActorKind::kStatic, {Vector3f(0, -0.5f, 0)}, nullptr);
    const ShapeId groundShape = world.AddShape(groundActor, ground);
    const ActorId crate = world.AddActor(ActorKind::kDynamic, {Vector3f(0, 0.5f, 0)}, nullptr);
    const ShapeId crateShape = world.AddShape(crate, Box(Vector3f(0.5f, 0.5f, 0.5f)));
    ShapeDesc zone = Box(Vector3f(1, 1, 1));
    zone.trigger = true;
    const ShapeId zoneShape = world.AddShape(world.AddActor(ActorKind::kStatic, {Vector3f(0, 3, 0)}, nullptr), zone);
    // The crate starts with its bottom exactly on the ground's top, so one step is enough to form
    // the contact.
    world.Step(0.02f);
    ASSERT_EQ(world.GetContactPairs().size(), 1u);
    const ContactPair& pair = world.GetContactPairs()[0];
    // The crate comes first although the ground was added earlier. The normals below point up,
    // from shapeB towards shapeA.
    EXPECT_EQ(pair.shapeA, crateShape);
    EXPECT_EQ(pair.shapeB, groundShape);
    ASSERT_GT(pair.pointCount, 0u);
    float impulse = 0.0f;
    for (uint32_t i = 0; i < pair.pointCount; ++i)
    {
        // The points of all pairs share one list; a pair names its part of it by first index and
        // count.
        const ContactPointReport& point = world.GetContactPoints()[pair.firstPoint + i];
        EXPECT_NEAR(point.normal.y, 1.0f, 1e-4f);
        impulse += point.normalImpulse;
    }
    EXPECT_GT(impulse, 0.0f) << "the ground holds the crate up";
    // The zone spans y from 2 to 4 and the crate's top is at about 1, so they do not overlap yet.
    EXPECT_TRUE(world.GetTriggerPairs().empty());
    EXPECT_FALSE(world.IsPairResting(crateShape, groundShape)) << "an awake body";

    // Into the zone: the overlap is found at the step's end; a static zone with the
    // static ground is never a pair.
    world.SetActorPose(crate, {Vector3f(0, 3, 0)});
    // Without gravity the crate stays inside the zone during the next steps.
    world.GetBody(crate)->useGravity = false;
    world.Step(0.02f);
    ASSERT_EQ(world.GetTriggerPairs().size(), 1u);
    // The trigger shape comes first in the pair, followed by the shape inside it.
    EXPECT_EQ(world.GetTriggerPairs()[0].a, zoneShape);
    EXPECT_EQ(world.GetTriggerPairs()[0].b, crateShape);
    // With the crate asleep and the zone static, the step no longer lists the pair. Code that
    // follows overlaps must ask IsPairResting before it takes a missing pair for an exit.
    world.Sleep(crate);
    world.Step(0.02f);
    EXPECT_TRUE(world.GetTriggerPairs().empty()) << "nothing of the pair moves: untested";
    EXPECT_TRUE(world.IsPairResting(zoneShape, crateShape));
    // Both shapes are on layer 0, so switching off that layer against itself makes the filter
    // refuse the pair at once, without another step.
    world.SetLayerCollision(0, 0, false);
    EXPECT_FALSE(world.IsPairResting(zoneShape, crateShape)) << "a pair the filter refuses does not rest touching";
}

// Refusal shows in two ways: calls that return an id or a bool report it, while AddForce and
// SetMass are judged by the crate still being finite at the end.
TEST(PhysicsWorldStep, BadInputIsRefusedAndLeavesOtherBodiesFinite)
{
    World world;
    AddStatic(world, Box({5, 0.5f, 5}), {0, -0.5f, 0});
    const ActorId crate = world.AddActor(ActorKind::kDynamic, {{0, 1.5f, 0}, Quaternionf::identity}, nullptr);
    world.AddShape(crate, Box({0.5f, 0.5f, 0.5f}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(world.AddActor(ActorKind::kDynamic, {{nan, 0, 0}, Quaternionf::identity}, nullptr), kInvalidId);
    // This rotation has length 2, so it is finite but not a unit quaternion.
    EXPECT_EQ(world.AddActor(ActorKind::kDynamic, {{0, 0, 0}, Quaternionf(0, 0, 0, 2)}, nullptr), kInvalidId);
    EXPECT_FALSE(world.SetActorPose(crate, {{inf, 0, 0}, Quaternionf::identity}));
    // Covers zero, negative and NaN half extents, a zero and an infinite radius, a negative
    // capsule radius and an axis number beyond 2.
    const ShapeDesc bad[] = {Box({0, 1, 1}), Box({-1, 1, 1}), Box({nan, 1, 1}), Sphere(0.0f), Sphere(inf), Capsule(-1.0f, 1.0f, 1),
        Capsule(1.0f, 1.0f, 3)};
    for (const ShapeDesc& desc : bad)
        EXPECT_EQ(world.AddShape(crate, desc), kInvalidId);
    ShapeDesc degenerate = Quad();
    // A copy of the mesh, to which one bad index is added: 99 lies beyond the four vertices, and
    // seven indices do not make whole triangles.
    auto broken = std::make_shared<TriangleMesh>(*degenerate.mesh);
    broken->indices.push_back(99);
    degenerate.mesh = broken;
    EXPECT_EQ(AddStatic(world, degenerate, {}), kInvalidId);
    ConvexMesh flat;
    // Four points in the plane y = 0 enclose no volume, so there is no hull to build.
    flat.points = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    EXPECT_FALSE(flat.Build());
    world.AddForce(crate, {nan, 0, 0}, ForceMode::kForce);
    world.SetMass(crate, nan);
    // Joints: a non-finite anchor or axis is refused, non-finite settings are dropped.
    JointDesc joint;
    joint.bodyA = crate;
    joint.anchorB = Vector3f(0, 3, 0);
    joint.axis = Vector3f(nan, 0, 0);
    EXPECT_EQ(world.AddJoint(joint), kInvalidId);
    joint.axis = Vector3f(1, 0, 0);
    // The axes are set to limited so that the non-finite limits and softness below belong to
    // motions the joint constrains.
    for (JointMotion& motion : joint.linear)
        motion = JointMotion::kLimited;
    joint.angular[0] = JointMotion::kLimited;
    joint.linearMax = nan;
    joint.linearSoftness = {inf, nan};
    joint.angularLimits[0] = {nan, inf, nan, nan, {nan, -inf}};
    joint.angularDrives[1] = {inf, nan, nan, nan, inf};
    joint.motor = {true, nan, inf, false};
    joint.massScaleA = nan;
    joint.massScaleB = -inf;
    // Unlike a bad anchor or axis, bad settings leave a usable joint, so an id must come back.
    EXPECT_NE(world.AddJoint(joint), kInvalidId);
    Hit hit;
    EXPECT_FALSE(world.Raycast({nan, 0, 0}, kDown, 10.0f, {}, hit));
    EXPECT_FALSE(world.SweepCapsule({0, 5, 0}, {0, 5, 0}, nan, kDown, 10.0f, {}, hit));
    // The steps run the solver with the joint in place, so a NaN that got through would spread
    // into the crate's pose or velocity. The NaN and negative time steps follow last and must
    // leave the state finite as well.
    for (int i = 0; i < 20; ++i)
        world.Step(0.02f);
    world.Step(nan);
    world.Step(-1.0f);
    EXPECT_TRUE(IsFinite(world.GetBody(crate)->pose.position));
    EXPECT_TRUE(IsFinite(world.GetBody(crate)->linearVelocity));
}

// The scene mixes tilted boxes and spheres falling onto each other, so the result depends on the
// order of contacts and on rounding. Anything that varies between runs would show after 150 steps.
TEST(PhysicsWorldStep, TwoRunsGiveEqualBytes)
{
    // Builds a new world on each call and returns the poses by value, so the runs share no objects
    // made here.
    const auto run = []() {
        World world;
        AddStatic(world, Box({5, 0.5f, 5}), {0, -0.5f, 0});
        std::vector<Pose> poses;
        std::vector<ActorId> bodies;
        for (int i = 0; i < 6; ++i)
        {
            const Quaternionf tilt = AxisAngleToQuaternion(Normalize(Vector3f(1, 0, float(i))), 0.3f * float(i));
            const ActorId body = world.AddActor(ActorKind::kDynamic, {{0.3f * float(i), 1.0f + 1.1f * float(i), 0}, tilt}, nullptr);
            world.AddShape(body, i % 2 == 0 ? Box({0.5f, 0.5f, 0.5f}) : Sphere(0.4f));
            bodies.push_back(body);
        }
        for (int step = 0; step < 150; ++step)
            world.Step(0.02f);
        for (ActorId body : bodies)
            poses.push_back(world.GetBody(body)->pose);
        return poses;
    };
    const std::vector<Pose> first = run(), second = run();
    ASSERT_EQ(first.size(), second.size());
    // Compares bytes and not values, so even a 0 against a -0 counts as a difference.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(Pose)), 0);
    // Two runs that both ended in the same NaN bytes would pass the comparison, so the values are
    // checked too.
    for (const Pose& pose : first)
        EXPECT_TRUE(IsFinite(pose.position));
}

namespace
{
// A 1 kg ball on a 1 m arm: it starts level with its pivot at (0, 5, 0), a hinge about z
// (joint-local x), and gravity swings it down to negative angles.
struct Pendulum
{
    World world;
    ActorId bob = kInvalidId;
    JointId joint = kInvalidId;

    // Takes the description by value and fills in the body, anchors and axis itself; a motor or
    // drive set by the caller is kept.
    explicit Pendulum(JointDesc desc, bool gravity = true)
    {
        if (!gravity)
            world.settings.gravity = Vector3f::zero;
        bob = world.AddActor(ActorKind::kDynamic, {{1, 5, 0}, Quaternionf::identity}, nullptr);
        world.AddShape(bob, Sphere(0.1f));
        world.SetMass(bob, 1.0f);
        desc.bodyA = bob;
        // One to the left of the ball at (1, 5, 0) is the pivot (0, 5, 0), so the joint starts
        // closed and at angle 0.
        desc.anchorA = Vector3f(-1, 0, 0);
        desc.anchorB = Vector3f(0, 5, 0);
        desc.axis = Vector3f(0, 0, 1);
        desc.MakeHinge();
        joint = world.AddJoint(desc);
        EXPECT_NE(joint, kInvalidId);
    }
    // The angle and velocity read from here are in degrees, while the limits, targets and motor
    // speeds in a JointDesc are in radians.
    const JointState& State() const { return *world.GetJoint(joint); }
    // How far the ball's end of the joint has moved from the pivot; 0 when the hinge holds
    // exactly.
    float PivotError() const
    {
        return Magnitude(TransformPoint(world.GetBody(bob)->pose, Vector3f(-1, 0, 0)) - Vector3f(0, 5, 0));
    }
};
} // namespace

// Gravity pulls the arm towards negative angles, so it is the smaller limit that stops it.
TEST(PhysicsWorldJoints, AHingeStopsAtItsLimitsAndSwingsFreeWithout)
{
    struct Case
    {
        bool limited;
        float low, high; // degrees
        // The row with 30 as low and -45 as high expects -45: limits given in the wrong order
        // still count as a range.
        float expectedAngle;
    } cases[] = {{false, 0, 0, -90.0f}, {true, -30, 30, -30.0f}, {true, 30, -45, -45.0f}, {true, -10, 60, -10.0f}};
    for (const Case& c : cases)
    {
        JointDesc desc;
        Pendulum pendulum(desc);
        // Starts from the joint's own description, which already has the anchors and axis, so that
        // SetJointDesc changes nothing but the limits.
        JointDesc limited = pendulum.State().desc;
        if (c.limited)
        {
            limited.angular[0] = JointMotion::kLimited;
            limited.angularLimits[0].low = c.low * 0.0174533f;
            limited.angularLimits[0].high = c.high * 0.0174533f;
        }
        pendulum.world.SetJointDesc(pendulum.joint, limited);
        float lowest = 0.0f;
        for (int i = 0; i < 200; ++i)
        {
            pendulum.world.Step(0.02f);
            // The lowest angle over the whole run shows an overshoot that the final angle would
            // hide: with a limit of -30 it must stay above -31.5.
            lowest = std::min(lowest, pendulum.State().angle);
        }
        if (c.limited)
        {
            EXPECT_GT(lowest, c.expectedAngle - 1.5f) << c.low;
            EXPECT_NEAR(pendulum.State().angle, c.expectedAngle, 0.5f) << c.low;
        }
        else
            EXPECT_LT(lowest, -150.0f); // a free pendulum swings through the bottom
        // Swinging at 4 m/s the step drifts a little from the pivot; held, hardly.
        EXPECT_LT(pendulum.PivotError(), c.limited ? 2e-3f : 2e-2f) << c.low;
    }
}

// Gravity is off, so the motor alone changes the speed. The rows cover speeding up, braking from
// 300 to 90, a motor too weak to get there in time, and free spin, which leaves a faster hinge
// alone.
TEST(PhysicsWorldJoints, AHingeMotorReachesItsSpeedWithinItsForce)
{
    struct Case
    {
        float force;
        bool freeSpin;
        float startSpeed; // degrees per second
        // For the weak motor: the ball's inertia about the pivot is about 1.004, so a torque of
        // 0.5 gives 0.498 rad/s after 1 s, which is 28.5 degrees per second.
        float expected;
    } cases[] = {{100.0f, false, 0.0f, 90.0f}, {100.0f, false, 300.0f, 90.0f}, {0.5f, false, 0.0f, 28.5f},
        {100.0f, true, 200.0f, 200.0f}};
    for (const Case& c : cases)
    {
        JointDesc desc;
        desc.motor = {true, 90.0f * 0.0174533f, c.force, c.freeSpin};
        Pendulum pendulum(desc, false);
        pendulum.world.GetBody(pendulum.bob)->angularVelocity = Vector3f(0, 0, c.startSpeed * 0.0174533f);
        // The ball sits 1 from the pivot along x, so its speed in y must equal its spin in
        // radians. Otherwise the hinge would have to correct the start speed in the first step.
        pendulum.world.GetBody(pendulum.bob)->linearVelocity = Vector3f(0, c.startSpeed * 0.0174533f, 0);
        // Drag would take away some of the speed that the free-spin row expects to keep.
        pendulum.world.GetBody(pendulum.bob)->angularDrag = 0.0f;
        for (int i = 0; i < 50; ++i)
            pendulum.world.Step(0.02f);
        EXPECT_NEAR(pendulum.State().velocity, c.expected, c.expected * 0.05f) << c.force << " " << c.startSpeed;
    }
}

TEST(PhysicsWorldJoints, SpringsPullBackToTheirTargetAndRestWithinTheirRange)
{
    // A hinge spring turns the arm to its target angle against nothing.
    JointDesc hinge;
    // The fourth value is the target angle in radians; the result is read back in degrees.
    hinge.angularDrives[0] = {20.0f, 6.0f, FLT_MAX, 45.0f * 0.0174533f, 0.0f};
    Pendulum turned(hinge, false);
    for (int i = 0; i < 250; ++i)
        turned.world.Step(0.02f);
    EXPECT_NEAR(turned.State().angle, 45.0f, 0.5f);

    // A distance spring: pulled back when further than its maximum, left alone inside.
    struct Case
    {
        float maxDistance;
        // The body starts 2 from the anchor. A maximum of 0 pulls it all the way back, 1 pulls it
        // in to x = 1, and 3 already contains it, so it stays at 2.
        float expectedX;
    } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {3.0f, 2.0f}};
    for (const Case& c : cases)
    {
        World world;
        world.settings.gravity = Vector3f::zero;
        const ActorId body = world.AddActor(ActorKind::kDynamic, {{2, 5, 0}, Quaternionf::identity}, nullptr);
        world.AddShape(body, Sphere(0.1f));
        JointDesc spring;
        spring.bodyA = body;
        spring.anchorB = Vector3f(0, 5, 0);
        // With all three axes limited, linearMax bounds the distance from the anchor in whatever
        // direction the body lies.
        for (JointMotion& motion : spring.linear)
            motion = JointMotion::kLimited;
        spring.linearMax = c.maxDistance;
        spring.linearSoftness = {50.0f, 20.0f}; // overdamped: no swing into the free range
        ASSERT_NE(world.AddJoint(spring), kInvalidId);
        for (int i = 0; i < 300; ++i)
            world.Step(0.02f);
        EXPECT_NEAR(world.GetBody(body)->pose.position.x, c.expectedX, 0.02f) << c.maxDistance;
        // The body is off its anchor along x alone, so the spring must not move it in y.
        EXPECT_NEAR(world.GetBody(body)->pose.position.y, 5.0f, 1e-3f);
    }
}

// The weight of 9.81 lies between the two finite limits: 30 holds and 5 breaks. FLT_MAX stands for
// no limit.
TEST(PhysicsWorldJoints, AJointBreaksOverItsForceAndTheBodyFalls)
{
    // The hung ball pulls on its hinge with its weight, 9.81 N at rest.
    struct Case
    {
        float breakForce, breakTorque;
        bool breaks;
    } cases[] = {{30.0f, FLT_MAX, false}, {5.0f, FLT_MAX, true}, {FLT_MAX, FLT_MAX, false}};
    for (const Case& c : cases)
    {
        World world;
        const ActorId bob = world.AddActor(ActorKind::kDynamic, {{0, 5, 0}, Quaternionf::identity}, nullptr);
        world.AddShape(bob, Sphere(0.1f));
        JointDesc desc;
        desc.bodyA = bob;
        desc.anchorB = Vector3f(0, 5, 0);
        desc.MakeHinge();
        desc.breakForce = c.breakForce;
        desc.breakTorque = c.breakTorque;
        const JointId joint = world.AddJoint(desc);
        for (int i = 0; i < 50; ++i)
            world.Step(0.02f);
        EXPECT_EQ(world.GetJoint(joint)->broken, c.breaks) << c.breakForce;
        // A free fall over the 1 s simulated is about 4.9, far below the mark at 4, while a held
        // ball stays near 5.
        EXPECT_EQ(world.GetBody(bob)->pose.position.y < 4.0f, c.breaks) << c.breakForce;
        // A broken joint must report no force, and one that holds must report some.
        EXPECT_EQ(Magnitude(world.GetJoint(joint)->force) == 0.0f, c.breaks);
    }
}

// With equal scales both balls end at -0.5, sharing the speed. With 1000 the joint sees the mover
// as almost immovable, so the mover keeps -1 and the other ball is brought up to -1 as well.
TEST(PhysicsWorldJoints, MassScalesShareAnImpulseAsTheJointSeesTheBodies)
{
    // A moving and a resting ball tied at their midpoint by a joint that keeps their
    // distance: equal scales share the speed, a heavy-looking mover keeps it.
    for (float scale : {1.0f, 1000.0f})
    {
        World world;
        world.settings.gravity = Vector3f::zero;
        const ActorId mover = world.AddActor(ActorKind::kDynamic, {{0, 0, 0}, Quaternionf::identity}, nullptr);
        const ActorId rest = world.AddActor(ActorKind::kDynamic, {{1, 0, 0}, Quaternionf::identity}, nullptr);
        world.AddShape(mover, Sphere(0.1f));
        world.AddShape(rest, Sphere(0.1f));
        world.GetBody(mover)->linearVelocity = Vector3f(-1, 0, 0);
        JointDesc desc;
        desc.bodyA = mover;
        desc.bodyB = rest;
        // Half a unit from each ball towards the other, both anchors lie at x = 0.5, so the joint
        // starts closed and acts on the speeds alone.
        desc.anchorA = Vector3f(0.5f, 0, 0);
        desc.anchorB = Vector3f(-0.5f, 0, 0);
        desc.massScaleA = scale;
        world.AddJoint(desc);
        world.Step(0.02f);
        const float expected = scale == 1.0f ? -0.5f : -1.0f;
        EXPECT_NEAR(world.GetBody(mover)->linearVelocity.x, expected, 0.01f) << scale;
        // For the large scale this is -0.5 * 2 = -1. The total momentum grows from -1 to -2, which
        // is the accepted price of scaling the mass for one joint.
        EXPECT_NEAR(world.GetBody(rest)->linearVelocity.x, -0.5f * (scale == 1.0f ? 1.0f : 2.0f), 0.01f) << scale;
    }
}

// A single step is run, so what is left of the gap shows which of the two mechanisms closed it.
TEST(PhysicsWorldJoints, ProjectionMovesDriftedAnchorsBackAtOnce)
{
    // A ball whose anchor starts 1 m from where the joint holds it: the solver closes
    // the gap over several steps, projection at once down to its distance.
    for (float projection : {FLT_MAX, 0.1f})
    {
        World world;
        world.settings.gravity = Vector3f::zero;
        const ActorId ball = world.AddActor(ActorKind::kDynamic, {{1, 5, 0}, Quaternionf::identity}, nullptr);
        world.AddShape(ball, Sphere(0.1f));
        JointDesc desc;
        desc.bodyA = ball;
        desc.anchorB = Vector3f(0, 5, 0);
        desc.projectionDistance = projection;
        world.AddJoint(desc);
        world.Step(0.02f);
        // The ball's own anchor is left at its centre, so the gap is the distance from the centre
        // to the world anchor.
        const float gap = Magnitude(world.GetBody(ball)->pose.position - Vector3f(0, 5, 0));
        // FLT_MAX as the distance is never exceeded, so projection does nothing and over half the
        // gap remains. With 0.1 the ball is moved to exactly that distance and not onto the
        // anchor.
        if (projection == FLT_MAX)
            EXPECT_GT(gap, 0.5f);
        else
            EXPECT_NEAR(gap, 0.1f, 1e-4f);
    }
}
