// The collision and trigger messages, heard by scripts of the test probe
// (tests/managed/CollisionProbe.cs), and the world's contact and trigger reports
// under them.
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/tests/PhysicsTestSupport.h"
#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/Mono/tests/TestRuntime.h"

#include <gtest/gtest.h>

#include <string>

using namespace physics;

namespace
{
// Script components reach the module's Collision conversion through its interface.
class PhysicsCollisionMessages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsurePhysicsTestRuntime());
        InstallPhysicsModuleForTests();
    }
};
} // namespace

TEST_F(PhysicsCollisionMessages, EnterOnceStayWhileTouchingNoneAsleepExitOnce)
{
    EXPECT_EQ(CallCollisionProbe("EnterStayExit"),
        "Crate CollisionEnter Ground,Ground CollisionEnter Crate|Crate CollisionStay Ground,Ground CollisionStay Crate|True:|"
        "Crate CollisionExit Ground,Ground CollisionExit Crate|");
    EXPECT_EQ(GetPhysicsManager().GetCollisionMessages().GetPairCount(), 0u);
}

TEST_F(PhysicsCollisionMessages, TriggersTellBothSidesAndStaticCollidersNeverMeet)
{
    EXPECT_EQ(CallCollisionProbe("TriggerEnterStayExit"),
        "Ball TriggerEnter Zone,Zone TriggerEnter Ball|Ball TriggerStay Zone,Zone TriggerStay Ball|Ball TriggerExit Zone,Zone TriggerExit Ball|");
}

TEST_F(PhysicsCollisionMessages, DisabledScriptsHearAndGameObjectsWithoutCollidersDoNot)
{
    EXPECT_EQ(CallCollisionProbe("DisabledScriptsHear"), "Ground CollisionEnter Crate");
}

TEST_F(PhysicsCollisionMessages, ABodyDestroyedFromAMessageEndsItsPairsQuietly)
{
    CapturedLog log;
    EXPECT_EQ(CallCollisionProbe("DestroyedInAMessage"),
        "Crate CollisionEnter Ground,Ground CollisionEnter Crate||False|Ground CollisionEnter Second,Second CollisionEnter Ground|True|");
    EXPECT_EQ(log.Count("Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event callbacks or "
                        "OnValidate. You must use Destroy instead."),
        1u)
        << log.Text();
    EXPECT_EQ(GetPhysicsManager().GetCollisionMessages().GetPairCount(), 0u);
}

TEST_F(PhysicsCollisionMessages, EachSidesCollisionNamesTheOtherAndPointsAtTheReceiver)
{
    EXPECT_EQ(CallCollisionProbe("CollisionFields"),
        "Ground null Ground up True True (0.00,1.00,0.00) up|Crate Crate Crate down True True (0.00,-1.00,0.00) down");
}

TEST_F(PhysicsCollisionMessages, MeshCollidersTakeAMesh)
{
    EXPECT_EQ(CallCollisionProbe("SharedMeshType"), "QuarnEngine.Mesh True True");
}

// The world's reports: a pair's points and impulse, a trigger overlap after the
// bodies moved, and a pair at rest kept untested.
TEST(PhysicsWorldReports, ContactPairsTriggerOverlapsAndRestingPairs)
{
    World world;
    ShapeDesc ground;
    ground.halfExtents = Vector3f(5, 0.5f, 5);
    const ActorId groundActor = world.AddActor(ActorKind::kStatic, {Vector3f(0, -0.5f, 0)}, nullptr);
    const ShapeId groundShape = world.AddShape(groundActor, ground);
    const ActorId crate = world.AddActor(ActorKind::kDynamic, {Vector3f(0, 0.5f, 0)}, nullptr);
    const ShapeId crateShape = world.AddShape(crate, ShapeDesc());
    ShapeDesc zone;
    zone.trigger = true;
    zone.halfExtents = Vector3f(1, 1, 1);
    const ShapeId zoneShape = world.AddShape(world.AddActor(ActorKind::kStatic, {Vector3f(0, 3, 0)}, nullptr), zone);
    world.Step(0.02f);
    ASSERT_EQ(world.GetContactPairs().size(), 1u);
    const ContactPair& pair = world.GetContactPairs()[0];
    EXPECT_EQ(pair.shapeA, crateShape);
    EXPECT_EQ(pair.shapeB, groundShape);
    ASSERT_GT(pair.pointCount, 0u);
    float impulse = 0.0f;
    for (uint32_t i = 0; i < pair.pointCount; ++i)
    {
        const ContactPointReport& point = world.GetContactPoints()[pair.firstPoint + i];
        EXPECT_NEAR(point.normal.y, 1.0f, 1e-4f);
        impulse += point.normalImpulse;
    }
    EXPECT_GT(impulse, 0.0f) << "the ground holds the crate up";
    EXPECT_TRUE(world.GetTriggerPairs().empty());
    EXPECT_FALSE(world.IsPairResting(crateShape, groundShape)) << "an awake body";

    // Into the zone: the overlap is found at the step's end; a static zone with the
    // static ground is never a pair.
    world.SetActorPose(crate, {Vector3f(0, 3, 0)});
    world.GetBody(crate)->useGravity = false;
    world.Step(0.02f);
    ASSERT_EQ(world.GetTriggerPairs().size(), 1u);
    EXPECT_EQ(world.GetTriggerPairs()[0].a, zoneShape);
    EXPECT_EQ(world.GetTriggerPairs()[0].b, crateShape);
    world.Sleep(crate);
    world.Step(0.02f);
    EXPECT_TRUE(world.GetTriggerPairs().empty()) << "nothing of the pair moves: untested";
    EXPECT_TRUE(world.IsPairResting(zoneShape, crateShape));
    world.SetLayerCollision(0, 0, false);
    EXPECT_FALSE(world.IsPairResting(zoneShape, crateShape)) << "a pair the filter refuses does not rest touching";
}
