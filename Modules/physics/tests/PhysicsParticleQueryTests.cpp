// The particle collision query against the world's colliders, and the pushes it
// hands back to the bodies it hit.
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/PhysicsParticleQueries.h"
#include "Modules/physics/Rigidbody.h"
#include "Modules/physics/tests/PhysicsTestSupport.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"

#include <gtest/gtest.h>

#include <vector>

using namespace physics;

namespace
{
// One particle's path for a step. The tests fill it with brace lists, so the order of the fields
// matters. The index is what the query compares with its window end and reports back as the
// particle.
struct Segment
{
    int32_t index;
    Vector3f first;
    Vector3f second;
    float radius;
};

// Packs the segments four to a block, rounding up: five segments give (5 + 3) / 4 = 2 blocks with
// eight slots. Slots 5 to 7 then repeat segment 0 under index 1000, which lies past each window
// end used in these tests (600 at most), so Query reports nothing for them.
std::vector<SweptSphereBatch4> Blocks(const std::vector<Segment>& segments)
{
    std::vector<SweptSphereBatch4> blocks((segments.size() + 3) / 4);
    // An empty list gives no blocks, so the loop does not run and segments[0] is not read.
    for (size_t i = 0; i < blocks.size() * 4; ++i)
    {
        const Segment& s = segments[i < segments.size() ? i : 0];
        SweptSphereBatch4::SetElement(blocks.data(), i, {i < segments.size() ? s.index : 1000, s.first, s.second, s.radius, true});
    }
    return blocks;
}

// A ground slab whose top is y = 0 and a unit crate on a rigid body standing on it at
// x = 3 (its face towards the origin at x = 2.5).
class ParticleWorld : public ::testing::Test
{
protected:
    // Builds the scene through the ordinary components and then hands it to the physics world,
    // because the queries under test read the world and not the transforms.
    void SetUp() override
    {
        ASSERT_TRUE(EnsurePhysicsTestRuntime());
        ground = CreateGameObjectWithComponents("Ground", "Transform", "BoxCollider", nullptr);
        // The slab is one unit thick, so a centre at -0.5 puts its faces at y = -1 and y = 0.
        ground->GetTransformPtr()->SetPosition(Vector3f(0, -0.5f, 0));
        ground->QueryComponent<BoxCollider>()->SetSize(Vector3f(10, 1, 10));
        // On layer 3 before its collider makes its shape.
        crate = CreateGameObjectWithComponents("Crate", "Transform", nullptr);
        crate->SetLayer(3);
        AddComponentsByName(*crate, "BoxCollider", "Rigidbody", nullptr);
        crate->GetTransformPtr()->SetPosition(Vector3f(3, 0.5f, 0));
        crate->QueryComponent<Rigidbody>()->SetUseGravity(false);
        // Moved transforms are written to the world first and the world is prepared for queries
        // second. In the other order the preparation would work on the old positions.
        GetPhysicsManager().SyncTransformsIfNeeded();
        GetPhysicsManager().GetWorld().PrepareConcurrentQueries();
    }
    // The manager's world is shared between tests, so both objects leave it here. Objects that a
    // test adds for itself must be destroyed by that test.
    void TearDown() override
    {
        DestroyObjectImmediate(crate);
        DestroyObjectImmediate(ground);
    }
    // Runs one query and leaves its results in records and forces, which are cleared first so that
    // a test calling it in a loop sees the latest case alone. The default step of 0.5 s gives a
    // path of 1.5 units a speed of 3.
    void Query(const std::vector<Segment>& segments, uint32_t windowEnd, const ParticleCollisionQuerySettings& settings, bool playing = true,
        float stepLength = 0.5f)
    {
        records.clear();
        forces.clear();
        const std::vector<SweptSphereBatch4> blocks = Blocks(segments);
        CollideParticlesWithWorld(GetPhysicsManager().GetWorld(), playing, stepLength, blocks.data(), blocks.size(), windowEnd, settings, records,
            forces);
    }
    int32_t GroundID() const { return ground->QueryComponent<BoxCollider>()->GetInstanceID(); }
    int32_t CrateColliderID() const { return crate->QueryComponent<BoxCollider>()->GetInstanceID(); }
    int32_t CrateBodyID() const { return crate->QueryComponent<Rigidbody>()->GetInstanceID(); }

    GameObject* ground = nullptr;
    GameObject* crate = nullptr;
    dynamic_array<ParticleCollisionRecord> records { kMemTempAlloc };
    dynamic_array<ParticleColliderForce> forces { kMemTempAlloc };
};
} // namespace

TEST_F(ParticleWorld, HitsGiveTheSweptSegmentSurfaceAndReceiverAndSkipSlotsPastTheWindow)
{
    ParticleCollisionQuerySettings settings;
    settings.colliderForce = 2.0f;
    // Falling onto the ground; running into the crate; flying in the open; one slot at
    // the window end, which must be ignored although it would hit the ground.
    Query({{7, {0, 1, 0}, {0, -0.5f, 0}, 0.1f}, {8, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, 0.1f}, {9, {0, 5, 0}, {1, 5, 0}, 0.1f},
              {10, {1, 1, 1}, {1, -1, 1}, 0.1f}},
        10, settings);
    // Two of the four paths count: particle 9 flies at y = 5 above everything, and particle 10
    // equals the window end, which is exclusive.
    ASSERT_EQ(records.size(), 2u);
    const ParticleCollisionRecord& fall = records[0];
    EXPECT_EQ(fall.particle, 7u);
    EXPECT_EQ(fall.start, Vector3f(0, 1, 0));
    // The motion is the whole path, -0.5 - 1 = -1.5, and is not cut short at the hit.
    EXPECT_EQ(fall.motion, Vector3f(0, -1.5f, 0));
    EXPECT_NEAR(fall.normal.y, 1.0f, 1e-4f);
    // The point lies on the surface at y = 0, not at the sphere's centre, which is a radius of 0.1
    // higher at contact.
    EXPECT_NEAR(fall.point.y, 0.0f, 1e-3f);
    EXPECT_EQ(fall.collider, GroundID());
    EXPECT_EQ(fall.receiver, GroundID()) << "without a body the collider hears of it";
    const ParticleCollisionRecord& run = records[1];
    EXPECT_EQ(run.particle, 8u);
    EXPECT_NEAR(run.normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(run.point.x, 2.5f, 1e-3f);
    EXPECT_EQ(run.collider, CrateColliderID());
    // With a rigid body the receiver is the body while the collider is still named separately. The
    // ground above has no body, so there both ids are the same.
    EXPECT_EQ(run.receiver, CrateBodyID());
    // Only the crate takes a push: along the motion, the full force head on.
    ASSERT_EQ(forces.size(), 1u);
    EXPECT_EQ(forces[0].bodyInstanceID, CrateBodyID());
    EXPECT_NEAR(forces[0].force.x, 2.0f, 1e-4f);
    EXPECT_NEAR(forces[0].force.y, 0.0f, 1e-6f);
    EXPECT_NEAR(forces[0].point.x, 2.5f, 1e-3f);
}

TEST_F(ParticleWorld, AFieldOfBoxesGivesTheHitsOfOneWorldSweepPerParticle)
{
    // Forty-nine boxes in a 7 x 7 field above the ground and scattered spheres moving
    // through it in every direction: the batch query hits what one sweep of the whole
    // world per particle hits, at the same place, and misses what it misses.
    std::vector<GameObject*> boxes;
    for (int x = 0; x < 7; ++x)
        for (int z = 0; z < 7; ++z)
        {
            GameObject* box = CreateGameObjectWithComponents("Box", "Transform", "BoxCollider", nullptr);
            // The boxes stand 1.3 apart from -4 to 3.8 on both axes, and being 0.8 wide they leave
            // gaps of 0.5. The heights cycle through 2.0, 2.4 and 2.8, so paths meet tops, sides
            // and edges.
            box->GetTransformPtr()->SetPosition(Vector3f(float(x) * 1.3f - 4.0f, 2.0f + float((x + z) % 3) * 0.4f, float(z) * 1.3f - 4.0f));
            box->QueryComponent<BoxCollider>()->SetSize(Vector3f(0.8f, 0.5f + float(z % 2) * 0.4f, 0.8f));
            boxes.push_back(box);
        }
    // The boxes were added after SetUp had prepared the world, so the synchronising and preparing
    // are repeated.
    GetPhysicsManager().SyncTransformsIfNeeded();
    GetPhysicsManager().GetWorld().PrepareConcurrentQueries();
    std::vector<Segment> segments;
    // A fixed seed keeps the scattered paths the same from run to run.
    uint32_t seed = 0x1234567u;
    const auto next = [&seed](float low, float high) {
        // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The
        // upper 24 bits divided by 2^24 give a fraction from 0 to just under 1, and a float holds
        // each of these exactly.
        seed = seed * 1664525u + 1013904223u;
        return low + (high - low) * float(seed >> 8) / 16777216.0f;
    };
    // The indices run from 0 to 599, below the window end of 600, and 600 is a multiple of four,
    // so the 150 blocks need no padding.
    for (int32_t i = 0; i < 600; ++i)
    {
        const Vector3f first(next(-5.5f, 5.5f), next(-0.5f, 4.0f), next(-5.5f, 5.5f));
        const Vector3f motion(next(-1.0f, 1.0f), next(-1.5f, 1.0f), next(-1.0f, 1.0f));
        segments.push_back({ i, first, first + motion, next(0.02f, 0.3f) });
    }
    ParticleCollisionQuerySettings settings;
    Query(segments, 600, settings);

    const World& world = GetPhysicsManager().GetWorld();
    const QueryFilter filter { 0xFFFFFFFFu, 1 };
    size_t expectedHits = 0, matched = 0;
    for (const Segment& segment : segments)
    {
        const Vector3f travel = segment.second - segment.first;
        const float length = Magnitude(travel);
        Hit hit;
        const ParticleCollisionRecord* record = nullptr;
        // Records exist for hits alone, so they are searched by particle number and not by
        // position in the list.
        for (const ParticleCollisionRecord& r : records)
            if (r.particle == uint32_t(segment.index))
                record = &r;
        // A capsule whose two end points coincide is a sphere. The sweep takes a unit direction
        // and a distance, hence the division by the length.
        if (!world.SweepCapsule(segment.first, segment.first, segment.radius, travel / length, length, filter, hit))
        {
            // A particle that misses in the single sweep must have no record from the batch query
            // either.
            EXPECT_EQ(nullptr, record) << "particle " << segment.index << " hits nothing";
            continue;
        }
        ++expectedHits;
        ASSERT_NE(nullptr, record) << "particle " << segment.index;
        const Collider* collider = static_cast<const Collider*>(world.GetShape(hit.shape)->desc.owner);
        EXPECT_EQ(collider->GetInstanceID(), record->collider) << "particle " << segment.index;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(hit.point[c], record->point[c], 1e-4f) << "particle " << segment.index << " axis " << c;
        ++matched;
    }
    // Each hit found above has a record and each miss has none, so equal counts also rule out two
    // records for one particle.
    EXPECT_EQ(expectedHits, records.size());
    // Without these bounds, 10 and 90 per cent of the 600 paths, the comparison could pass on a
    // field that is hardly ever hit or hardly ever missed.
    EXPECT_GT(matched, 60u) << "the field is hit often";
    EXPECT_LT(matched, 540u) << "and missed often";
    // TearDown knows just the crate and the ground, so the boxes are removed here.
    for (GameObject* box : boxes)
        DestroyObjectImmediate(box);
}

TEST_F(ParticleWorld, ASphereStartingInsideAColliderIsReportedAtItsStart)
{
    // The path starts at the centre of the slab and moves up by 0.1 without leaving it. There is
    // no surface to take a normal from, so the expected normal is the reversed motion, (0, -1, 0).
    Query({{3, {0, -0.5f, 0}, {0, -0.4f, 0}, 0.1f}}, 4, ParticleCollisionQuerySettings());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].collider, GroundID());
    EXPECT_NEAR(records[0].normal.y, -1.0f, 1e-4f) << "against the motion";
}

TEST_F(ParticleWorld, PushesFollowTheMultipliersAndSpareKinematicBodiesAndStoppedWorlds)
{
    struct Case
    {
        const char* name;
        bool byAngle, bySpeed, bySize, kinematic, playing;
        float colliderForce;
        Vector3f from, to;
        float expected; // x of the force; < 0: no push at all
    };
    // The expected values, traced: oblique, the motion (1.5, 0, 1.5) gives 2 * 0.7071 * 0.7071 =
    // 1.0, one factor for the angle and one for the x share of the direction. For speed, 1.5 / 0.5
    // = 3 makes 6. For size, a radius of 0.1 has a volume of about 0.00419, which makes 0.0084.
    // With the angle switched off, the head-on direction still has an x share of 1.
    const Case cases[] = {
        {"head on, angle only", true, false, false, false, true, 2.0f, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, 2.0f},
        // 45 degrees into the face: direction (0.7071, 0, 0.7071), angle factor 0.7071.
        {"oblique, angle only", true, false, false, false, true, 2.0f, {1.5f, 0.5f, -1}, {3, 0.5f, 0.5f}, 2.0f * 0.70710678f * 0.70710678f},
        {"speed: 1.5 units in 0.5 s", false, true, false, false, true, 2.0f, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, 2.0f * 3.0f},
        {"size: the sphere's volume", false, false, true, false, true, 2.0f, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, 2.0f * 4.1887903f * 0.001f},
        {"kinematic body", true, false, false, true, true, 2.0f, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, -1.0f},
        {"world not playing", true, false, false, false, false, 2.0f, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, -1.0f},
        {"no collider force", true, false, false, false, true, 0.0f, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, -1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set on every pass, also to false, so that the kinematic case does not carry over into
        // the ones after it.
        crate->QueryComponent<Rigidbody>()->SetIsKinematic(c.kinematic);
        GetPhysicsManager().GetWorld().PrepareConcurrentQueries();
        ParticleCollisionQuerySettings settings;
        settings.colliderForce = c.colliderForce;
        settings.multiplyByAngle = c.byAngle;
        settings.multiplyBySpeed = c.bySpeed;
        settings.multiplyBySize = c.bySize;
        Query({{0, c.from, c.to, 0.1f}}, 1, settings, c.playing);
        // The particle has to bounce whether or not the body can be pushed, so the record is
        // required in all cases and only the force depends on them.
        ASSERT_EQ(records.size(), 1u) << "the hit is reported either way";
        if (c.expected < 0.0f)
        {
            EXPECT_TRUE(forces.empty());
            continue;
        }
        ASSERT_EQ(forces.size(), 1u);
        EXPECT_NEAR(forces[0].force.x, c.expected, 1e-4f);
    }
}

TEST_F(ParticleWorld, GatheringKeepsToTheShapeLimitTheLayersAndStillColliders)
{
    // The first path ends in the ground. The second runs into the crate with its lowest point at y
    // = 0.4, clear of the ground, so each path can hit one object and the count shows which was
    // gathered.
    const std::vector<Segment> both = {{0, {0, 1, 0}, {0, -0.5f, 0}, 0.1f}, {1, {1.5f, 0.5f, 0}, {3, 0.5f, 0}, 0.1f}};
    struct Case
    {
        const char* name;
        int32_t maxShapes;
        uint32_t layerMask;
        bool dynamicColliders;
        size_t hits;
    };
    // The crate lies on layer 3, the ground on layer 0.
    const Case cases[] = {
        {"no shapes allowed", 0, 0xFFFFFFFFu, true, 0},
        {"everything", 256, 0xFFFFFFFFu, true, 2},
        {"moving colliders left out", 256, 0xFFFFFFFFu, false, 1},
        {"the crate's layer only", 256, 1u << 3, true, 1},
        {"a layer of nothing", 256, 1u << 5, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleCollisionQuerySettings settings;
        settings.maxCollisionShapes = c.maxShapes;
        settings.layerMask = c.layerMask;
        settings.dynamicColliders = c.dynamicColliders;
        Query(both, 2, settings);
        EXPECT_EQ(records.size(), c.hits);
    }
}

TEST_F(ParticleWorld, PushesReachLiveBodiesOnly)
{
    Rigidbody* body = crate->QueryComponent<Rigidbody>();
    // The list is filled inside a lambda called on the spot, which lets the finished list be
    // const.
    const dynamic_array<ParticleColliderForce> pushes = [&] {
        dynamic_array<ParticleColliderForce> list(kMemTempAlloc);
        list.push_back({Vector3f(4, 0, 0), Vector3f(2.5f, 0.5f, 0), body->GetInstanceID()});
        list.push_back({Vector3f(0, 0, 0), Vector3f(2.5f, 0.5f, 0), body->GetInstanceID()});
        list.push_back({Vector3f(1, 0, 0), Vector3f(0, 0, 0), GroundID()}); // not a body
        list.push_back({Vector3f(1, 0, 0), Vector3f(0, 0, 0), 0});
        return list;
    }();
    ApplyParticleForcesToBodies(pushes);
    // The force is read from the world's body before any step is made. It must be 4: had either of
    // the last two pushes been applied to the crate, x would be 5 or 6.
    const Body* record = GetPhysicsManager().GetWorld().GetBody(body->GetActor());
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(record->force.x, 4.0f, 1e-5f);
    EXPECT_NEAR(record->force.y, 0.0f, 1e-5f);
}

TEST_F(ParticleWorld, TriggerGroupsFlagTheSpheresThatTouchTheListedCollidersOnly)
{
    // A trigger box around (0, 3, 0) of size 2: listed, so tested although queries
    // otherwise pass through triggers. The ground is not listed.
    GameObject* gate = CreateGameObjectWithComponents("Gate", "Transform", "BoxCollider", nullptr);
    gate->GetTransformPtr()->SetPosition(Vector3f(0, 3, 0));
    gate->QueryComponent<BoxCollider>()->SetSize(Vector3f(2, 2, 2));
    gate->QueryComponent<BoxCollider>()->SetIsTrigger(true);
    GetPhysicsManager().SyncTransformsIfNeeded();
    GetPhysicsManager().GetWorld().PrepareConcurrentQueries();
    std::vector<SweptSphereBatch4> groups = Blocks({
        {0, {-5, 3, 0}, {5, 3, 0}, 0.1f},      // straight through
        {1, {0.2f, 3, 0}, {0.2f, 3, 0}, 0.1f}, // standing inside
        {2, {0, 0.2f, 0}, {0, -0.2f, 0}, 0.1f}, // in the ground only
        {3, {1.05f, 5, 0}, {1.05f, 1, 0}, 0.1f}, // grazing the side within its radius
        {4, {2, 5, 0}, {2, 1, 0}, 0.1f},        // beside it
    });
    // The value 7 is neither of the two results, so a slot that the test left unwritten can be
    // told from one set to 0 or 1.
    for (SweptSphereBatch4& group : groups)
        for (uint32_t& flag : group.flag)
            flag = 7; // every slot is written
    Component* listed[] = {gate->QueryComponent<BoxCollider>()};
    TestParticleOverlapsInWorld(GetPhysicsManager().GetWorld(), groups.data(), groups.size(), listed, 1);
    std::vector<uint32_t> flags;
    // Slot i is in block i / 4 at place i % 4. Just the five real slots are read; the three
    // padding ones repeat segment 0.
    for (size_t i = 0; i < 5; ++i)
        flags.push_back(groups[i / 4].flag[i % 4]);
    // The gate reaches to x = 1. Sphere 3 at x = 1.05 with radius 0.1 comes to 0.95 and touches;
    // sphere 4 at x = 2 stops at 1.9 and does not.
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 0, 1, 0}));

    // A group whose four sweep boxes meet no listed collider is not tested and keeps
    // its flags; one slot whose box meets the gate's (off its corner, its sphere
    // missing) makes the whole group tested. (The slots touch the ground, which is not
    // listed.)
    std::vector<SweptSphereBatch4> far = Blocks({
        {0, {8, 3, 0}, {8, 0, 0}, 0.1f}, {1, {-8, 3, 0}, {-8, 0, 0}, 0.1f}, {2, {0, 3, 8}, {0, 0, 8}, 0.1f}, {3, {4, 3, 4}, {4, 0, 4}, 0.1f},
        {4, {8, 3, 0}, {8, 0, 0}, 0.1f}, {5, {1.09f, 4.09f, 0}, {1.09f, 4.09f, 0}, 0.1f}, {6, {0, 3, 8}, {0, 0, 8}, 0.1f},
        {7, {4, 3, 4}, {4, 0, 4}, 0.1f},
    });
    for (SweptSphereBatch4& group : far)
        for (uint32_t& flag : group.flag)
            flag = 7;
    TestParticleOverlapsInWorld(GetPhysicsManager().GetWorld(), far.data(), far.size(), listed, 1);
    flags.clear();
    for (size_t i = 0; i < 8; ++i)
        flags.push_back(far[i / 4].flag[i % 4]);
    // Slot 5 is the one that matters. Its box reaches from (1.09, 4.09) down to 0.99 and 3.99,
    // past the gate's corner at (1, 4), but the corner is 0.127 away from its centre and the
    // radius is 0.1. So the second group is tested and gets 0 throughout, while the first keeps
    // its 7s.
    EXPECT_EQ(flags, (std::vector<uint32_t>{7, 7, 7, 7, 0, 0, 0, 0}));
    DestroyObjectImmediate(gate);
}
