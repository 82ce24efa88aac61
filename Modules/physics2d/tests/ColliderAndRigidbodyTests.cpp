/*
 * Checks how 2D colliders and rigid bodies turn component settings into physics engine state. The
 * tests build GameObjects, change them through the component setters, and then read both the
 * component and the fixtures, bodies or joints behind it. Collider tests cover placement, density,
 * materials, shapes and bounds; rigid body tests cover pose, mass, constraints, movement, forces
 * and root motion. Where a result appears only after simulation, a test steps the world first, and
 * the expected numbers rest on a step of 0.02 seconds. Tests that must not see gravity set it to
 * zero before they create their bodies.
 */
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/PhysicsMaterial2D.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Modules/physics2d/engine/b2WheelJoint.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/RootMotionData.h"

#include <cmath>

namespace
{
class ColliderTest : public Physics2DComponentTest
{
};

// Builds a rotation about z from degrees, using the half angle as quaternions require. For 90
// degrees the half angle is about 0.7854, which gives z and w of about 0.7071 each.
Quaternionf AboutZ(float degrees)
{
    const float half = degrees * 0.017453292f * 0.5f;
    return Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half));
}

// A relative transform maps the collider into the space of the body that carries it, so it depends
// on which body that is: its own, a parent's or the ground.
TEST_F(ColliderTest, RelativeTransformsOnTheBodyAChildAndTheGround)
{
    // The body is moved and turned on purpose: with an identity pose, world space and body space
    // would give the same numbers.
    GameObject* body = MakeObject("body", Vector3f(2, 3, 0), nullptr, AboutZ(90));
    Add<Rigidbody2D>(body);
    CircleCollider2D* own = Add<CircleCollider2D>(body);
    // Its own GameObject: no translation part.
    EXPECT_NEAR(0.0f, own->GetRelativeTransform().Get(0, 3), 1e-5f);
    EXPECT_NEAR(0.0f, own->GetRelativeTransform().Get(1, 3), 1e-5f);
    // The body's 90 degree turn cancels out; if world rotation leaked in, this entry would be 0.
    EXPECT_NEAR(1.0f, own->GetRelativeTransform().Get(0, 0), 1e-5f);
    // A child one unit along the body's x (world +y) sits at (1, 0) in body space.
    GameObject* child = MakeObject("child", Vector3f(2, 4, 0), body, AboutZ(90));
    CircleCollider2D* circle = Add<CircleCollider2D>(child);
    EXPECT_NEAR(1.0f, circle->GetRelativeTransform().Get(0, 3), 1e-5f);
    EXPECT_NEAR(0.0f, circle->GetRelativeTransform().Get(1, 3), 1e-5f);
    // The child has no rigid body of its own, so its collider joins the parent's body.
    EXPECT_EQ(body->QueryComponent<Rigidbody2D>()->GetBody(), circle->GetAttachedBody());
    // Without any rigid body the ground body takes the world matrix.
    GameObject* loose = MakeObject("loose", Vector3f(5, 6, 0));
    BoxCollider2D* box = Add<BoxCollider2D>(loose);
    EXPECT_EQ(Manager().GetGroundBody(), box->GetAttachedBody());
    EXPECT_NEAR(5.0f, box->GetRelativeTransform().Get(0, 3), 1e-5f);
    EXPECT_NEAR(6.0f, box->GetRelativeTransform().Get(1, 3), 1e-5f);
}

// A refused density leaves the old value of 1 in place and logs once. With auto-mass on, the value
// is accepted but limited to the range from 0 to 1000000.
TEST_F(ColliderTest, DensityOnlyUnderADynamicAutoMassBody)
{
    Physics2DLogCapture log;
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Collider2D* collider = ball->QueryComponent<Collider2D>();
    collider->SetDensity(3.0f);
    EXPECT_EQ(1, log.Count("Density cannot be set on the collider unless it is attached to a dynamic rigid-body that is using auto-mass."));
    EXPECT_EQ(1.0f, collider->GetDensity());
    // Auto-mass must be on before the loop, or the setter would refuse each value as it did above.
    ball->QueryComponent<Rigidbody2D>()->SetUseAutoMass(true);
    const float cases[][2] = {{-5.0f, 0.0f}, {2000000.0f, 1000000.0f}, {2.0f, 2.0f}};
    for (const auto& c : cases)
    {
        collider->SetDensity(c[0]);
        EXPECT_EQ(c[1], collider->GetDensity());
    }
}

// The setter logs the refusal with the object's name and leaves the flag false.
TEST_F(ColliderTest, CompositeUseOnACircleIsRefused)
{
    Physics2DLogCapture log;
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    ball->QueryComponent<Collider2D>()->SetUsedByComposite(true);
    EXPECT_EQ(1, log.Count("CircleCollider2D.usedByComposite assign attempt for 'ball' is not valid as collider is not capable of being composited."));
    EXPECT_FALSE(ball->QueryComponent<Collider2D>()->GetUsedByComposite());
}

TEST_F(ColliderTest, OffsetsWithinTheToleranceDoNotRebuild)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Collider2D* collider = ball->QueryComponent<Collider2D>();
    // The fixture's address is remembered to show that the tiny offset below leaves the same
    // fixture in place.
    b2Fixture* fixture = collider->GetFixtures()[0];
    collider->SetOffset(Vector2f(0.000005f, 0.0f));
    EXPECT_EQ(fixture, collider->GetFixtures()[0]);
    // An offset within the tolerance is not even stored, so the value stays at exactly 0.
    EXPECT_EQ(0.0f, collider->GetOffset().x);
    collider->SetOffset(Vector2f(1.0f, 0.0f));
    EXPECT_EQ(1.0f, collider->GetOffset().x);
}

// Friction comes from the collider's material, then the rigid body's, then the default of 0.4. The
// material is changed and removed step by step to show each fallback.
TEST_F(ColliderTest, MaterialsResolveFromColliderBodyAndDefault)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Collider2D* collider = ball->QueryComponent<Collider2D>();
    EXPECT_FLOAT_EQ(0.4f, collider->GetFriction());
    EXPECT_FLOAT_EQ(0.0f, collider->GetBounciness());
    auto* material = static_cast<PhysicsMaterial2D*>(
        Object::Produce(&PhysicsMaterial2D::s_TypeRecord, &PhysicsMaterial2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Reset gives the new material its default values, which the next check reads.
    material->Reset();
    EXPECT_FLOAT_EQ(0.4f, material->GetFriction());
    material->SetFriction(-1.0f);
    // Friction has a lower limit of 0 and bounciness, below, an upper limit of 100000.
    EXPECT_EQ(0.0f, material->GetFriction());
    material->SetBounciness(250000.0f);
    EXPECT_EQ(100000.0f, material->GetBounciness());
    material->SetFriction(0.7f);
    ball->QueryComponent<Rigidbody2D>()->SetSharedMaterial(material->GetInstanceID());
    EXPECT_FLOAT_EQ(0.7f, collider->GetFriction());
    collider->SetMaterial(0);
    EXPECT_FLOAT_EQ(0.7f, collider->GetFriction()) << "the rigid body's material stands in";
    // Clearing the body's material brings the default back, and also leaves nothing here using the
    // material when it is deleted.
    ball->QueryComponent<Rigidbody2D>()->SetSharedMaterial(0);
    EXPECT_FLOAT_EQ(0.4f, collider->GetFriction());
    DeleteObject(material);
}

TEST_F(ColliderTest, CircleRadiusScalesWithTheLargerAxis)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0), 1.0f);
    ball->GetTransformPtr()->SetLocalScale(Vector3f(2, -3, 1));
    // The scale was changed on the Transform after the collider was built, so it has to be
    // synchronised before the fixture is read.
    Manager().SyncTransforms();
    Collider2D* collider = ball->QueryComponent<Collider2D>();
    ASSERT_EQ(1u, collider->GetFixtures().size());
    // The sign of the scale is ignored: the larger of 2 and |-3| times the radius 1 gives 3.
    EXPECT_FLOAT_EQ(3.0f, collider->GetFixtures()[0]->GetShape()->m_radius);
    CircleCollider2D* circle = static_cast<CircleCollider2D*>(collider);
    circle->SetRadius(0.0f);
    // A radius of 0 is raised to the minimum of 0.0001.
    EXPECT_EQ(0.0001f, circle->GetRadius());
}

// Size (2, 1) with offset (1, 0) spans x from 0 to 2 and y from -0.5 to 0.5. Both sizes are then
// pushed to their minimum, which leaves no usable shape.
TEST_F(ColliderTest, BoxCornersSizesAndTheirClamp)
{
    GameObject* holder = MakeObject("holder", Vector3f(0, 0, 0));
    BoxCollider2D* box = Add<BoxCollider2D>(holder);
    box->SetSize(Vector2f(2, 1));
    box->SetOffset(Vector2f(1, 0));
    ASSERT_EQ(1u, box->GetFixtures().size());
    const b2PolygonShape& polygon = *static_cast<const b2PolygonShape*>(box->GetFixtures()[0]->GetShape());
    ASSERT_EQ(4, polygon.m_pointCount);
    // The starting values lie outside the box, so the first corner replaces them. Comparing
    // extremes keeps the test independent of the order of the corners.
    float minX = 10, maxX = -10, minY = 10, maxY = -10;
    for (int i = 0; i < 4; ++i)
    {
        minX = std::min(minX, polygon.m_points[i].x), maxX = std::max(maxX, polygon.m_points[i].x);
        minY = std::min(minY, polygon.m_points[i].y), maxY = std::max(maxY, polygon.m_points[i].y);
    }
    EXPECT_NEAR(0.0f, minX, 1e-6f);
    EXPECT_NEAR(2.0f, maxX, 1e-6f);
    EXPECT_NEAR(-0.5f, minY, 1e-6f);
    EXPECT_NEAR(0.5f, maxY, 1e-6f);
    box->SetSize(Vector2f(0, -3));
    EXPECT_EQ(0.0001f, box->GetSize().x);
    EXPECT_EQ(0.0001f, box->GetSize().y);
    EXPECT_EQ(1, box->GetErrorState()) << "a box welded to a point makes no shape";
    EXPECT_FALSE(box->HasShapes());
}

// With shapes, the bounds surround them and take only their depth from the Transform. Without
// shapes, they shrink to a point at the Transform's position.
TEST_F(ColliderTest, BoundsSitAtTheTransformsDepthAndAtItsPositionWithoutShapes)
{
    GameObject* holder = MakeObject("holder", Vector3f(3, 4, 7));
    BoxCollider2D* box = Add<BoxCollider2D>(holder);
    box->SetSize(Vector2f(2, 1));
    const float radius = Collider2D::GetPolygonRadius();
    const AABB shaped = box->GetBounds();
    EXPECT_NEAR(3.0f, shaped.m_Center.x, 1e-5f);
    EXPECT_NEAR(4.0f, shaped.m_Center.y, 1e-5f);
    EXPECT_EQ(7.0f, shaped.m_Center.z);
    // The polygon's radius widens the bounds on every side, so the half width is 1 plus that
    // radius.
    EXPECT_NEAR(1.0f + radius, shaped.m_Extent.x, 1e-5f);
    EXPECT_NEAR(0.5f + radius, shaped.m_Extent.y, 1e-5f);
    // Disabling the collider removes its shapes, which leads to the second form of the bounds.
    box->SetEnabled(false);
    ASSERT_FALSE(box->HasShapes());
    const AABB empty = box->GetBounds();
    EXPECT_EQ(Vector3f(3, 4, 7), empty.m_Center);
    EXPECT_EQ(Vector3f(0, 0, 0), empty.m_Extent);
}

class RigidbodyTest : public Physics2DComponentTest
{
};

// A quaternion and its negative describe the same rotation, so both signs must give the body an
// angle of 90 degrees and not one that is a full turn away.
TEST_F(RigidbodyTest, ThePoseComesFromTheTransform)
{
    for (float sign : {1.0f, -1.0f})
    {
        Quaternionf rotation = AboutZ(90);
        rotation = rotation * sign;
        GameObject* holder = MakeObject("holder", Vector3f(3, 4, 7), nullptr, rotation);
        Rigidbody2D* body = Add<Rigidbody2D>(holder);
        ASSERT_NE(nullptr, body->GetBody());
        EXPECT_NEAR(3.0f, body->GetBody()->GetPosition().x, 1e-5f);
        EXPECT_NEAR(4.0f, body->GetBody()->GetPosition().y, 1e-5f);
        EXPECT_NEAR(1.5707964f, body->GetBody()->GetAngle(), 1e-5f);
        // The 2D body has no depth, so the z of 7 is kept beside it in the written pose.
        EXPECT_EQ(7.0f, body->m_WrittenPose.position.z);
        DestroyNow(holder);
    }
}

// With auto-mass, the mass follows from density and area. Density 0 would give no mass at all, so
// 1 stands in for it.
TEST_F(RigidbodyTest, AutoMassOfDensityZeroCollidersIsOneAndTriggersAddNone)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetUseAutoMass(true);
    Collider2D* collider = ball->QueryComponent<Collider2D>();
    collider->SetDensity(0.0f);
    EXPECT_FLOAT_EQ(1.0f, body->GetMass());
    collider->SetDensity(1.0f);
    const float massWithCircle = body->GetMass();
    // The ball's radius is 0.5, so at density 1 its mass is pi * 0.25, about 0.785.
    EXPECT_NEAR(3.1415927f * 0.25f, massWithCircle, 1e-3f);
    GameObject* child = MakeObject("child", Vector3f(0, 0, 0), ball);
    CircleCollider2D* trigger = Add<CircleCollider2D>(child);
    trigger->SetIsTrigger(true);
    // If the trigger counted, its radius of 3 would add about 28.3 to the mass, far too much to
    // miss.
    trigger->SetRadius(3.0f);
    EXPECT_FLOAT_EQ(massWithCircle, body->GetMass());
}

// Constraint slot 0 belongs to x and slot 1 to y. Freezing x adds a joint to the world that holds
// x and leaves y free.
TEST_F(RigidbodyTest, FreezingXMakesOneWheelJointAlongY)
{
    GameObject* ball = MakeBall("ball", Vector3f(1, 2, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetConstraints(kFreezePositionX);
    ASSERT_NE(nullptr, body->GetPositionConstraint(0));
    EXPECT_EQ(nullptr, body->GetPositionConstraint(1));
    EXPECT_EQ(1, Manager().GetWorld()->GetJointCount());
    // Setting the same constraint again must not leave a second joint in the world.
    body->SetConstraints(kFreezePositionX);
    EXPECT_EQ(1, Manager().GetWorld()->GetJointCount());
    // The body keeps its x and moves freely along y.
    body->SetVelocity(Vector2f(3, 0));
    StepTimes(10);
    // Unconstrained, a speed of 3 over ten steps of 0.02 would carry the ball 0.6 along x.
    EXPECT_NEAR(1.0f, ball->GetTransformPtr()->GetPosition().x, 1e-3f);
    EXPECT_LT(ball->GetTransformPtr()->GetPosition().y, 1.9f);
}

// Calls that do not suit the body's state each log one warning. Constraints are a special case:
// the warning appears, yet the value is stored for later.
TEST_F(RigidbodyTest, WarningsOfStaticBodiesAndAutoMass)
{
    Physics2DLogCapture log;
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetUseAutoMass(true);
    body->SetMassFromScript(5.0f);
    EXPECT_EQ(1, log.Count("Mass cannot be set on the rigid-body when it is using auto-mass."));
    body->SetBodyType(kRigidbody2DStatic);
    body->SetConstraints(kFreezePositionY);
    EXPECT_EQ(1, log.Count("Cannot use 'constraints' on a static body."));
    // The constraint was stored on a static body, so no joint has been made yet.
    EXPECT_EQ(0, Manager().GetWorld()->GetJointCount());
    body->SetVelocity(Vector2f(1, 0));
    body->SetAngularVelocity(1);
    body->MovePosition(Vector2f(1, 0));
    body->MoveRotation(1);
    // The four calls above use the same message with their own name in it, and each must be logged
    // exactly once.
    for (const char* name : {"velocity", "angularVelocity", "MovePosition", "MoveRotation"})
        EXPECT_EQ(1, log.Count(std::string("Cannot use '") + name + "' on a static body.")) << name;
    body->SetBodyType(kRigidbody2DDynamic);
    EXPECT_EQ(1, Manager().GetWorld()->GetJointCount()) << "the stored constraint applies once dynamic";
}

// The unknown types 7 and -1 fall back to 0, while 3 and 1 are left as they are.
TEST_F(RigidbodyTest, CheckConsistencyRepairsEnumerations)
{
    GameObject* holder = MakeObject("holder");
    Rigidbody2D* body = Add<Rigidbody2D>(holder);
    struct Row
    {
        int32_t stored;
        int32_t expected;
    };
    for (Row row : {Row{7, 0}, Row{3, 3}, Row{-1, 0}, Row{1, 1}})
    {
        body->SetBodyType(row.stored);
        body->CheckConsistency();
        EXPECT_EQ(row.expected, body->GetBodyType()) << row.stored;
    }
    body->SetBodyType(0);
}

// MovePosition works by giving the body a temporary velocity that covers the distance in one step.
// The velocity set earlier is saved and returns after that step.
TEST_F(RigidbodyTest, MovePositionReachesTheTargetInOneStepThenRestoresTheVelocity)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetVelocity(Vector2f(0, 2));
    body->MovePosition(Vector2f(1, 0));
    // Covering 1 unit in 0.02 seconds takes a speed of 50. It is read from the engine's body
    // because the component still reports the saved velocity.
    EXPECT_NEAR(50.0f, body->GetBody()->m_linearVelocity.x, 1e-3f);
    EXPECT_EQ(2.0f, body->GetVelocity().y) << "reads the saved velocity meanwhile";
    StepTimes(1);
    EXPECT_NEAR(1.0f, ball->GetTransformPtr()->GetPosition().x, 1e-4f);
    EXPECT_EQ(0.0f, body->GetVelocity().x);
    EXPECT_EQ(2.0f, body->GetVelocity().y);
    // No damping is left on the body after the move, so the restored velocity is not slowed.
    EXPECT_EQ(0.0f, body->GetBody()->m_linearDamping);
}

// From 170 to -170 degrees the short way is +20 degrees and the long way -340. The expected speed
// is 20 degrees in 0.02 seconds, about 17.45 radians per second.
TEST_F(RigidbodyTest, MoveRotationTakesTheShortWay)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* ball = MakeObject("ball", Vector3f(0, 0, 0), nullptr, AboutZ(170));
    Rigidbody2D* body = Add<Rigidbody2D>(ball);
    Add<CircleCollider2D>(ball);
    body->MoveRotation(-170.0f);
    EXPECT_NEAR(20.0f * 0.017453292f / 0.02f, body->GetBody()->m_angularVelocity, 1e-3f);
}

// Mode 1 is an impulse and mode 0 a force. With mass 2, an impulse of 4 adds a speed of 2 at once,
// while a force of 4 adds 4 / 2 * 0.02 = 0.04 during the step.
TEST_F(RigidbodyTest, ImpulsesChangeTheVelocityAtOnceForcesAfterTheStep)
{
    Settings().SetGravity(Vector2f(0, 0));
    GameObject* ball = MakeBall("ball", Vector3f(0, 0, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->SetMassFromScript(2.0f);
    body->AddForce(Vector2f(4, 0), 1);
    EXPECT_FLOAT_EQ(2.0f, body->GetVelocity().x);
    body->AddForce(Vector2f(0, 4), 0);
    // The force is only gathered so far; the velocity changes when the world is stepped.
    EXPECT_EQ(0.0f, body->GetVelocity().y);
    StepTimes(1);
    EXPECT_NEAR(0.04f, body->GetVelocity().y, 1e-5f);
}
// Sends the root motion message with the address of motion as its value. The receiver works on the
// caller's record, which is how the tests can read the applied flag afterwards.
void SendRootMotion(GameObject* gameObject, RootMotionData& motion)
{
    MessageData data;
    // The parameter type is taken from the message itself, so the data matches what that message
    // declares.
    data.parameterType = kOnAnimatorMoveBuiltin.parameterType;
    data.value = uint64_t(reinterpret_cast<uintptr_t>(&motion));
    SendMessageToGameObject(gameObject, kOnAnimatorMoveBuiltin, data);
}

// Kinematic bodies are moved directly, static ones ignore the motion, and dynamic ones are steered
// through velocity and force. The applied flag reports whether a body took the motion.
TEST_F(RigidbodyTest, RootMotionMovesKinematicBodiesAndSteersDynamicOnes)
{
    GameObject* moved = MakeBall("kinematic", Vector3f(1, 1, 0));
    moved->QueryComponent<Rigidbody2D>()->SetBodyType(kRigidbody2DKinematic);
    RootMotionData motion;
    motion.deltaPosition = Vector3f(1, 2, 3);
    motion.targetRotation = AboutZ(90);
    SendRootMotion(moved, motion);
    EXPECT_TRUE(motion.applied);
    // The position moves by the delta, from (1, 1) to (2, 3), and the z part of 3 is dropped. The
    // rotation is a target and not a delta.
    EXPECT_EQ(b2Vec2(2, 3), moved->QueryComponent<Rigidbody2D>()->GetBody()->GetPosition());
    EXPECT_NEAR(1.5707964f, moved->QueryComponent<Rigidbody2D>()->GetBody()->GetAngle(), 1e-5f);
    // The copy carries applied as true, so sending it again must leave the body where it is.
    RootMotionData taken = motion;
    SendRootMotion(moved, taken);
    EXPECT_EQ(b2Vec2(2, 3), moved->QueryComponent<Rigidbody2D>()->GetBody()->GetPosition()) << "already applied";

    GameObject* still = MakeBall("static", Vector3f(5, 1, 0));
    still->QueryComponent<Rigidbody2D>()->SetBodyType(kRigidbody2DStatic);
    RootMotionData ignored = RootMotionData{Vector3f(1, 2, 3), Quaternionf::identity, 0.0f, false};
    SendRootMotion(still, ignored);
    EXPECT_FALSE(ignored.applied);
    EXPECT_EQ(b2Vec2(5, 1), still->QueryComponent<Rigidbody2D>()->GetBody()->GetPosition());

    // Dynamic: the gravity weight decides who owns the vertical motion (no frame time
    // runs here, so the animation's own velocity is zero).
    struct Case
    {
        float weight;
        float velocityY;
        float forceY;
    };
    // Weight 1 keeps the falling speed of -4 and adds no force. Weight 0 replaces it with the
    // animation's 0 and adds an upward force of 9.81 * 2, which balances gravity on a mass of 2.
    for (const Case& c : {Case{1.0f, -4.0f, 0.0f}, Case{0.0f, 0.0f, 9.81f * 2.0f}})
    {
        GameObject* ball = MakeBall("dynamic", Vector3f(0, 0, 0));
        Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
        body->SetUseAutoMass(false);
        body->SetMassFromScript(2.0f);
        body->SetVelocity(Vector2f(3, -4));
        RootMotionData step{Vector3f(0, 0, 0), AboutZ(90), c.weight, false};
        SendRootMotion(ball, step);
        EXPECT_TRUE(step.applied);
        EXPECT_NEAR(c.velocityY, body->GetBody()->m_linearVelocity.y, 1e-4f) << c.weight;
        EXPECT_NEAR(c.forceY, body->GetBody()->m_force.y, 1e-3f) << c.weight;
        // A quarter turn within 0.02 seconds needs about 78.5 radians per second.
        EXPECT_NEAR(1.5707964f / 0.02f, body->GetBody()->m_angularVelocity, 1e-2f) << "the rotation moves over the next step";
    }
}

// Each entry holds a force, the world position where it acts and a body. Entries for a kinematic
// body or for no body must have no effect and must not stop the others.
TEST_F(RigidbodyTest, ForcesAtPositionsReachDynamicBodiesOnly)
{
    GameObject* ball = MakeBall("ball", Vector3f(1, 1, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    // The body is put to sleep first to show that the force wakes it.
    body->Sleep();
    GameObject* still = MakeBall("still", Vector3f(5, 1, 0));
    Rigidbody2D* stillBody = still->QueryComponent<Rigidbody2D>();
    stillBody->SetBodyType(kRigidbody2DKinematic);
    const Physics2DForceAtPosition forces[] = {{Vector3f(0, 2, 0), Vector3f(2, 1, 0), body}, {Vector3f(3, 0, 0), Vector3f(0, 0, 0), stillBody},
        {Vector3f(1, 1, 0), Vector3f(0, 0, 0), nullptr}};
    Manager().ApplyForcesAtPositions(forces, 3);
    EXPECT_FALSE(body->IsSleeping());
    EXPECT_FLOAT_EQ(2.0f, body->GetBody()->m_force.y);
    // The force acts one unit to the right of the centre at (1, 1), so it also turns the body.
    EXPECT_FLOAT_EQ(2.0f, body->GetBody()->m_torque) << "(2 - 1) * 2 - (1 - 1) * 0";
    EXPECT_EQ(0.0f, stillBody->GetBody()->m_force.x);
}
} // namespace

namespace
{
class RigidbodyPoseTest : public Physics2DComponentTest
{
};

// Walks through the conversions, the mass properties and the pose setters on one body at (3, 4),
// turned by 90 degrees.
TEST_F(RigidbodyPoseTest, PoseSettersConversionsAndMassPropertiesNeedABody)
{
    GameObject* holder = MakeObject("body", Vector3f(3, 4, 0), nullptr, AboutZ(90));
    Rigidbody2D* body = Add<Rigidbody2D>(holder);
    body->SetInertia(5.0f);
    // Given explicitly because the body has no collider to derive a centre from. Turned by 90
    // degrees, (1, 1) becomes (-1, 1), and adding (3, 4) gives (2, 5).
    body->SetCenterOfMass(Vector2f(1, 1));
    // Frames: one unit along the body's x is world +y.
    const Vector2f local = body->GetPoint(Vector2f(3, 5));
    EXPECT_NEAR(1.0f, local.x, 1e-5f);
    EXPECT_NEAR(0.0f, local.y, 1e-5f);
    const Vector2f world = body->GetRelativeVector(Vector2f(1, 0));
    EXPECT_NEAR(0.0f, world.x, 1e-5f);
    EXPECT_NEAR(1.0f, world.y, 1e-5f);
    // The explicit centre (1, 1) lies at (2, 5) in the world.
    EXPECT_NEAR(2.0f, body->GetWorldCenterOfMass().x, 1e-5f);
    EXPECT_NEAR(5.0f, body->GetWorldCenterOfMass().y, 1e-5f);
    // The angular velocity is in degrees per second, and 57.29578 degrees are one radian.
    body->SetAngularVelocity(57.29578f);
    const Vector2f velocity = body->GetPointVelocity(Vector2f(4, 4));
    EXPECT_NEAR(1.0f, velocity.x, 1e-4f) << "one radian per second about the centre";
    // From the centre (2, 5) to the point (4, 4) is (2, -1). One radian per second about the
    // centre turns that into the velocity (1, 2).
    EXPECT_NEAR(2.0f, velocity.y, 1e-4f);
    body->SetInertia(2e7f);
    // Inertia and position components share an upper limit of 1000000; 2e7 is cut down to it.
    EXPECT_EQ(1000000.0f, body->GetInertia());
    body->SetPosition(Vector2f(2e7f, -1));
    EXPECT_EQ(1000000.0f, body->GetPosition().x);
    body->SetRotation(45.0f);
    EXPECT_NEAR(45.0f, body->GetRotation(), 1e-4f);
    body->SetDragBehaviour(true);
    // While dragged, the body becomes kinematic in the engine; ending the drag makes it dynamic
    // again.
    EXPECT_EQ(b2BodyType_Kinematic, body->GetBody()->GetType());
    body->SetDragBehaviour(false);
    EXPECT_EQ(b2BodyType_Dynamic, body->GetBody()->GetType());
    // A layer change wakes the body.
    body->Sleep();
    holder->SetLayer(3);
    EXPECT_FALSE(body->IsSleeping());
}

// Without a body the conversions do not fall back to the Transform; they return zero.
TEST_F(RigidbodyPoseTest, FrameConversionsWithoutABodyAnswerZero)
{
    GameObject* holder = MakeObject("body", Vector3f(3, 4, 0), nullptr, AboutZ(90));
    Rigidbody2D* body = Add<Rigidbody2D>(holder);
    // Deactivating the object takes its body away while the component and its Transform remain,
    // which is the state under test.
    holder->SetActive(false);
    ASSERT_EQ(nullptr, body->GetBody());
    // The Transform's frame would give (1, 0), (3, 4), (1, -1) and (0, 1).
    const struct
    {
        const char* call;
        Vector2f result;
    } cases[] = {
        {"GetPoint", body->GetPoint(Vector2f(3, 5))},
        {"GetRelativePoint", body->GetRelativePoint(Vector2f(0, 0))},
        {"GetVector", body->GetVector(Vector2f(1, 1))},
        {"GetRelativeVector", body->GetRelativeVector(Vector2f(1, 0))},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(0.0f, c.result.x) << c.call;
        EXPECT_EQ(0.0f, c.result.y) << c.call;
    }
}
} // namespace
