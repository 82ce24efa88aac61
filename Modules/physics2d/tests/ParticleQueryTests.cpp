// The 2D world's particle services: circles swept against the colliders with their
// records and pushes, and trigger segments against listed colliders.
#include "Modules/physics2d/EdgeCollider2D.h"
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/memory/MemoryManager.h"

#include <algorithm>
#include <vector>

namespace
{
struct Slot
{
    int32_t index;
    Vector3f first;
    Vector3f second;
    float radius;
};

std::vector<SweptSphereBatch4> Groups(const std::vector<Slot>& slots)
{
    std::vector<SweptSphereBatch4> groups((slots.size() + 3) / 4);
    for (size_t i = 0; i < groups.size() * 4; ++i)
    {
        const Slot& s = slots[i < slots.size() ? i : 0];
        SweptSphereBatch4::SetElement(groups.data(), i, {i < slots.size() ? s.index : 1000, s.first, s.second, s.radius, false});
    }
    return groups;
}

class ParticleQuery2DTest : public Physics2DComponentTest
{
protected:
    void Collide(const std::vector<Slot>& slots, const ParticleCollisionQuerySettings& settings, float stepLength = 0.5f)
    {
        records.clear();
        forces.clear();
        const std::vector<SweptSphereBatch4> groups = Groups(slots);
        ParticleCollision2DQuery query;
        query.stepLength = stepLength;
        query.groups = groups.data();
        query.groupCount = groups.size();
        query.windowEnd = 100;
        query.settings = settings;
        query.records = &records;
        query.forces = &forces;
        Manager().CollideParticles(query);
    }
    dynamic_array<ParticleCollisionRecord> records{kMemTempAlloc};
    dynamic_array<ParticleColliderForce> forces{kMemTempAlloc};
};

TEST_F(ParticleQuery2DTest, CirclesStopAtTheSurfaceWithTheirColliderAndBody)
{
    // Ground whose top is y = 0; a dynamic ball of radius 0.5 at (4, 0.5).
    GameObject* ground = MakeGround("ground", Vector2f(10, 1), Vector3f(0, -0.5f, 0));
    GameObject* ball = MakeBall("ball", Vector3f(4, 0.5f, 0));
    ParticleCollisionQuerySettings settings;
    settings.colliderForce = 3.0f;
    Collide({{5, {0, 1, 2}, {0, -1, 2}, 0.1f}, {6, {2, 0.5f, 0}, {4, 0.5f, 0}, 0.1f}, {7, {-2, 5, 0}, {-2, 4, 0}, 0.1f}}, settings);
    ASSERT_EQ(records.size(), 2u);
    const ParticleCollisionRecord& fall = records[0];
    EXPECT_EQ(fall.particle, 5u);
    EXPECT_NEAR(fall.normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(fall.point.y, 0.1f, 0.02f) << "the centre at impact, a radius above";
    EXPECT_FLOAT_EQ(fall.point.z, 2.0f) << "z carried from the start";
    EXPECT_NEAR(fall.motion.y, -1.0f, 1e-6f) << "the unit motion";
    const int32_t groundID = ground->QueryComponent<BoxCollider2D>()->GetInstanceID();
    EXPECT_EQ(fall.collider, groundID);
    EXPECT_EQ(fall.receiver, groundID) << "no body: the collider";
    const ParticleCollisionRecord& run = records[1];
    EXPECT_EQ(run.collider, ball->QueryComponent<CircleCollider2D>()->GetInstanceID());
    EXPECT_EQ(run.receiver, ball->QueryComponent<Rigidbody2D>()->GetInstanceID());
    EXPECT_NEAR(run.normal.x, -1.0f, 1e-3f);
    // Only the ball takes a push, head on: the full force along +x.
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_NEAR(forces[0].force.x, 3.0f, 1e-4f);
    EXPECT_EQ(forces[0].bodyInstanceID, ball->QueryComponent<Rigidbody2D>()->GetInstanceID());
    // The pushes reach the body as forces.
    Manager().ApplyParticleForces(forces);
    EXPECT_NEAR(ball->QueryComponent<Rigidbody2D>()->GetBody()->m_force.x, 3.0f, 1e-4f);
}

TEST_F(ParticleQuery2DTest, WhatIsNeverHit)
{
    MakeGround("ground", Vector2f(10, 1), Vector3f(0, -0.5f, 0));
    GameObject* sensor = MakeGround("sensor", Vector2f(1, 1), Vector3f(-3, 3, 0));
    sensor->QueryComponent<BoxCollider2D>()->SetIsTrigger(true);
    MakeBall("ball", Vector3f(3, 3, 0));
    const Slot intoGround = {0, {0, 1, 0}, {0, -1, 0}, 0.1f};
    const Slot intoSensor = {1, {-3, 5, 0}, {-3, 1, 0}, 0.1f};
    const Slot intoBall = {2, {3, 5, 0}, {3, 1, 0}, 0.1f};
    struct Case
    {
        const char* name;
        Slot slot;
        int32_t maxShapes;
        bool dynamicColliders;
        size_t hits;
    };
    const Case cases[] = {
        {"no shapes allowed", intoGround, 0, true, 0},
        {"a radius of 0.0001", {0, {0, 1, 0}, {0, -1, 0}, 0.0001f}, 256, true, 0},
        {"a sensor", intoSensor, 256, true, 0},
        {"a dynamic body with moving colliders left out", intoBall, 256, false, 0},
        {"the dynamic body otherwise", intoBall, 256, true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleCollisionQuerySettings settings;
        settings.maxCollisionShapes = c.maxShapes;
        settings.dynamicColliders = c.dynamicColliders;
        Collide({c.slot}, settings);
        EXPECT_EQ(records.size(), c.hits);
    }
}

TEST_F(ParticleQuery2DTest, StartingInsideIsPushedOutAtMostTheCorrectionAndGrazingPushesNothing)
{
    MakeGround("ground", Vector2f(10, 1), Vector3f(0, -0.5f, 0));
    GameObject* box = MakeBall("crate", Vector3f(0, 3, 0));
    ParticleCollisionQuerySettings settings;
    settings.colliderForce = 2.0f;
    // Deep in the ground from the start: found at t 0 and moved by at most the
    // largest correction.
    Collide({{0, {0, -0.4f, 0}, {0, -0.45f, 0}, 0.1f}}, settings);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_GE(records[0].point.y, -0.4f - 1e-5f);
    EXPECT_LE(records[0].point.y, -0.4f + Settings().GetMaxLinearCorrection() + 1e-5f);
    // Sliding off the top of the ball, a little into it at the start (normal across the
    // motion): with the angle factor the push is 0.
    Collide({{1, {0, 3.55f, 0}, {2, 3.55f, 0}, 0.1f}}, settings);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_NEAR(forces[0].force.x, 0.0f, 0.05f);
    EXPECT_NEAR(forces[0].force.y, 0.0f, 1e-6f);
    (void)box;
}

TEST_F(ParticleQuery2DTest, StartingInsideTakesTheNormalOfTheNearestFace)
{
    // Ground from x -5 to 5 and y -1 to 0. A particle deep inside, nearer the right face
    // than the top, whatever its motion: the contact's normal is the right face's, and
    // the push-out follows from the contact's separation (0.2 inside, plus the radius
    // and the polygon skin).
    MakeGround("ground", Vector2f(10, 1), Vector3f(0, -0.5f, 0));
    const float radius = 0.1f;
    const float separation = -0.2f - radius - Settings().GetDefaultContactOffset();
    const float pushOut = std::min(Settings().GetMaxLinearCorrection(), -(separation + 0.005f) * Settings().GetBaumgarteScale());
    struct Case
    {
        const char* name;
        Vector3f second;
    };
    const Case cases[] = {
        {"at rest", {4.8f, -0.5f, 0}},
        {"moving down", {4.8f, -0.55f, 0}},
        {"moving along the face", {4.8f, -0.3f, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Collide({{0, {4.8f, -0.5f, 0}, c.second, radius}}, ParticleCollisionQuerySettings());
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NEAR(records[0].normal.x, 1.0f, 1e-4f);
        EXPECT_NEAR(records[0].normal.y, 0.0f, 1e-4f);
        EXPECT_NEAR(records[0].point.x, 4.8f + pushOut, 1e-4f);
        EXPECT_NEAR(records[0].point.y, -0.5f, 1e-4f) << "found at t 0";
    }
}

TEST_F(ParticleQuery2DTest, TheShapeLimitCountsFixtureChildren)
{
    // A chain of six edges below the particles: with a limit of two children only the two
    // edges the broad phase reports first take part, so at most one of two particles
    // falling on far apart edges is hit.
    GameObject* floor = MakeObject("floor");
    EdgeCollider2D* edge = Add<EdgeCollider2D>(floor);
    const Vector2f points[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    ASSERT_TRUE(edge->SetPoints(points, 7));
    ParticleCollisionQuerySettings settings;
    const std::vector<Slot> falling = {{0, {0.5f, 1, 0}, {0.5f, -1, 0}, 0.1f}, {1, {5.5f, 1, 0}, {5.5f, -1, 0}, 0.1f}};
    Collide(falling, settings);
    EXPECT_EQ(records.size(), 2u) << "both edges within the default limit";
    settings.maxCollisionShapes = 1;
    Collide(falling, settings);
    EXPECT_EQ(records.size(), 1u) << "one child collected, one particle hit";
}

TEST_F(ParticleQuery2DTest, TriggerSegmentsCountInsideOrCrossingAndNeverATriggerCollider)
{
    // An edge collider of four points: its third edge runs from (2, 0) to (2, 2).
    GameObject* fence = MakeObject("fence");
    EdgeCollider2D* edge = Add<EdgeCollider2D>(fence);
    const Vector2f points[] = {{0, 0}, {1, 0}, {2, 0}, {2, 2}};
    ASSERT_TRUE(edge->SetPoints(points, 4));
    GameObject* gate = MakeGround("gate", Vector2f(1, 1), Vector3f(-5, 0, 0));
    gate->QueryComponent<BoxCollider2D>()->SetIsTrigger(true);
    GameObject* post = MakeGround("post", Vector2f(1, 1), Vector3f(8, 0, 0));
    std::vector<SweptSphereBatch4> groups = Groups({
        {0, {1.5f, 1, 0}, {2.5f, 1, 0}, 0.1f}, // across the third edge
        {1, {-6, 0, 0}, {-4, 0, 0}, 0.1f},     // through the trigger gate
        {2, {8, 0, 0}, {8, 0.1f, 0}, 0.1f},    // starting inside the post
        {3, {5, 5, 0}, {6, 5, 0}, 0.1f},       // nowhere
    });
    groups[0].flag[3] = 1; // a result set before stays set
    Component* listed[] = {edge, gate->QueryComponent<BoxCollider2D>(), post->QueryComponent<BoxCollider2D>()};
    ParticleTrigger2DQuery query{groups.data(), groups.size(), listed, 3};
    Manager().TestSegmentsAgainstColliders(query);
    EXPECT_EQ(groups[0].flag[0], 1u);
    EXPECT_EQ(groups[0].flag[1], 0u);
    EXPECT_EQ(groups[0].flag[2], 1u);
    EXPECT_EQ(groups[0].flag[3], 1u);
}
// The query's own lists (the collected fixture children, a slot mask for each) are
// temporary blocks of the engine's allocators, never of the general heap.
TEST_F(ParticleQuery2DTest, TheQueryListsAreTemporaryBlocks)
{
    MakeGround("ground", Vector2f(10, 1), Vector3f(0, -0.5f, 0));
    MakeGround("wall", Vector2f(1, 10), Vector3f(6, 0, 0));
    const std::vector<SweptSphereBatch4> groups = Groups({{5, {0, 1, 0}, {0, -1, 0}, 0.1f}, {6, {5, 0.5f, 0}, {7, 0.5f, 0}, 0.1f}});
    ParticleCollision2DQuery query;
    query.stepLength = 0.5f;
    query.groups = groups.data();
    query.groupCount = groups.size();
    query.windowEnd = 100;
    query.records = &records;
    query.forces = &forces;
    records.reserve(8);
    forces.reserve(8);
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    Manager().CollideParticles(query);
    memory.SetLabelCounting(false);
    EXPECT_EQ(2u, records.size());
    EXPECT_EQ(0u, memory.GetLabelAllocationCount(kMemNewDelete));
}
} // namespace
