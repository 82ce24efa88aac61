// The effectors and the constant force: what each adds to the touching bodies, the
// one-way platform's decisions and the collider mask.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/ConstantForce2D.h"
#include "Modules/physics2d/Effectors2D.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2Fixture.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/DestroyObject.h"

#include <cmath>

namespace
{
// Fixture shared by the effector tests. A test builds a collider, hands it to an effector through
// the helpers below, runs fixed steps, and then reads either the engine body's force and torque
// accumulators or the effector's contact records. The engine's own fields are read directly
// because the effect of a single step is too small to judge by position.
class EffectorTest : public Physics2DComponentTest
{
protected:
    // A static collider used by an effector of the type, at the position.
    template<class T>
    T* MakeEffector(Collider2D* collider, bool trigger)
    {
        // Both flags are set before the effector is added, so it starts on a collider that is
        // already marked for its use. The tests pass true for the area, point and buoyancy kinds,
        // which act on overlapping bodies, and false for the surface and platform kinds, which
        // work on solid contacts.
        collider->SetIsTrigger(trigger);
        collider->SetUsedByEffector(true);
        return Add<T>(collider->GetGameObjectPtr());
    }
    // Adds no Rigidbody2D to the holder, so the effector stays where it is put. A test that needs
    // an effector on a moving body has to build the holder itself and call MakeEffector.
    template<class T>
    T* MakeTriggerCircleEffector(const Vector3f& position, float radius)
    {
        GameObject* holder = MakeObject("effector", position);
        CircleCollider2D* circle = Add<CircleCollider2D>(holder);
        circle->SetRadius(radius);
        return MakeEffector<T>(circle, true);
    }
    // A weightless ball, so that only the effector moves it.
    Rigidbody2D* MakeFloatingBall(const Vector3f& position, float radius = 0.5f)
    {
        GameObject* ball = MakeBall("ball", position, radius);
        Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
        // With gravity off, the velocity and position a test reads come from the starting velocity
        // and the effector alone.
        body->SetGravityScale(0.0f);
        return body;
    }
};

Quaternionf TurnedAboutZ(float degrees)
{
    // The factor is pi / 180, and a quaternion stores the half angle: 90 degrees gives half =
    // 0.7854, so z and w are both 0.7071.
    const float half = degrees * 0.017453292f * 0.5f;
    return Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half));
}

// Calls FixedUpdate by hand and never steps the world, because a step would use up the
// accumulators that the checks read.
TEST_F(EffectorTest, ConstantForceAddsItsForcesAndTorqueEachFixedStep)
{
    GameObject* ball = MakeObject("ball", Vector3f(0, 0, 0), nullptr, TurnedAboutZ(90));
    Rigidbody2D* body = Add<Rigidbody2D>(ball);
    Add<CircleCollider2D>(ball);
    ConstantForce2D* constant = Add<ConstantForce2D>(ball);
    constant->SetTorque(90.0f);
    constant->SetRelativeForce(Vector2f(1, 0));
    constant->FixedUpdate();
    // The torque setting of 90 arrives as 90 * pi / 180 = 1.5707964.
    EXPECT_FLOAT_EQ(1.5707964f, body->GetBody()->m_torque);
    EXPECT_NEAR(0.0f, body->GetBody()->m_force.x, 1e-6f);
    EXPECT_NEAR(1.0f, body->GetBody()->m_force.y, 1e-6f) << "(1, 0) turned by the body's 90 degrees";
    // It runs from the fixed-update list ahead of the default order.
    GetFixedUpdateBehaviourManager()->Update();
    // Nothing has cleared the accumulator since the direct call above, so the second run adds to
    // it and the torque doubles to about 3.1416.
    EXPECT_FLOAT_EQ(2.0f * 1.5707964f, body->GetBody()->m_torque);
}

// Checks that one bad component resets its whole vector while the neighbouring settings keep their
// values.
TEST_F(EffectorTest, ConstantForceResetsOnlyTheVectorThatIsNotFinite)
{
    // Created on its own without a GameObject, so nothing else owns it and the test must delete it
    // at the end.
    ConstantForce2D* constant = NewObject<ConstantForce2D>();
    constant->SetForce(Vector2f(1, NAN));
    constant->SetRelativeForce(Vector2f(2, 3));
    constant->SetTorque(INFINITY);
    constant->CheckConsistency();
    // The x of 1 was finite; it becomes 0 because the NaN in y discards the vector as a whole.
    EXPECT_EQ(0.0f, constant->GetForce().x);
    EXPECT_EQ(3.0f, constant->GetRelativeForce().y);
    EXPECT_EQ(0.0f, constant->GetTorque());
    DeleteObject(constant);
}

// The effector keeps its default magnitude of -10, and the negative sign means a pull. The ball
// sits on the +x side, so the expected force is the case's value negated on x.
TEST_F(EffectorTest, PointEffectorPullsWithItsMagnitudeAndFallsOffInverseSquared)
{
    struct Case
    {
        // As the expected values show, 0 ignores the distance, 1 divides by it and 2 divides by
        // its square.
        int32_t mode;
        float distance;
        float expected;
    };
    // At distance 4, mode 1 gives 10 / 4 = 2.5 and mode 2 gives 10 / 16 = 0.625. At 0.5 the
    // inverse square would give 40, but 10 is expected: a distance below 1 does not raise the
    // force above the magnitude.
    for (const Case& c : {Case{0, 3.0f, 10.0f}, Case{2, 0.5f, 10.0f}, Case{2, 4.0f, 10.0f / 16.0f}, Case{1, 4.0f, 2.5f}})
    {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.distance);
        PointEffector2D* point = MakeTriggerCircleEffector<PointEffector2D>(Vector3f(0, 0, 0), 5.0f);
        point->SetForceMode(c.mode);
        // The small radius keeps the ball well inside the effector's circle of 5, even at distance
        // 4.
        Rigidbody2D* body = MakeFloatingBall(Vector3f(c.distance, 0, 0), 0.1f);
        StepTimes(1);
        ASSERT_EQ(1u, point->GetContactRecordCount());
        // The force of this step waits in the accumulator for the next one.
        EXPECT_NEAR(-c.expected, body->GetBody()->m_force.x, 1e-4f) << "towards the effector";
        EXPECT_NEAR(0.0f, body->GetBody()->m_force.y, 1e-5f);
        // Both objects go at the end of each round; an effector left over at the origin would pull
        // the next ball too and spoil its force.
        DestroyNow(body->GetGameObjectPtr());
        DestroyNow(point->GetGameObjectPtr());
    }
}

// Starts from the defaults, magnitude 10 at angle 0, which push along +x. The later checks call
// ComputeForce directly, so they need no further steps.
TEST_F(EffectorTest, AreaEffectorPushesAlongItsAngleInWorldOrOwnSpace)
{
    AreaEffector2D* area = MakeTriggerCircleEffector<AreaEffector2D>(Vector3f(0, 0, 0), 5.0f);
    Rigidbody2D* body = MakeFloatingBall(Vector3f(1, 0, 0));
    StepTimes(1);
    EXPECT_NEAR(10.0f, body->GetBody()->m_force.x, 1e-5f);
    EXPECT_NEAR(0.0f, body->GetBody()->m_force.y, 1e-5f);
    EXPECT_NEAR(0.0f, body->GetBody()->m_torque, 1e-5f) << "at the centre of mass";
    // Turned by 90 degrees with a relative angle of 90: along -x; a negative w turns alike.
    area->SetForceAngle(90.0f);
    // The second quaternion is the negation of the 90 degree one, z = w = -0.7071. A quaternion
    // and its negation describe the same rotation, so reading the angle from it must not depend on
    // the sign of w.
    for (Quaternionf rotation : {TurnedAboutZ(90), Quaternionf(0, 0, -std::sin(0.25f * 3.1415927f), -std::cos(0.25f * 3.1415927f))})
    {
        area->GetGameObjectPtr()->GetTransformPtr()->SetRotation(rotation);
        // The object's 90 degrees and the effector's own 90 add up to 180, which gives (-10, 0).
        const Vector2f force = area->ComputeForce(0.0f);
        EXPECT_NEAR(-10.0f, force.x, 1e-4f);
        EXPECT_NEAR(0.0f, force.y, 1e-4f);
    }
    // With the global angle the object's rotation no longer counts: 90 degrees alone gives (0,
    // 10).
    area->SetUseGlobalAngle(true);
    EXPECT_NEAR(10.0f, area->ComputeForce(0.0f).y, 1e-4f);
    area->SetForceAngle(400.0f);
    // An angle beyond the range is clamped and not wrapped; 400 does not become 40.
    EXPECT_FLOAT_EQ(359.9999f, area->GetForceAngle());
}

// With the default speed 1 and force scale 0.1, a resting body gains 0.1 * (1 - 0) = 0.1 in one
// step. Unlike the point effector's force, which waits in the accumulator, this already shows in
// the velocity after that step.
TEST_F(EffectorTest, SurfaceEffectorCorrectsATenthOfTheSpeedDifferencePerStep)
{
    GameObject* belt = MakeGround("belt", Vector2f(10, 1));
    SurfaceEffector2D* surface = MakeEffector<SurfaceEffector2D>(belt->QueryComponent<Collider2D>(), false);
    // The belt's top is at y 0.5 and the ball's lowest point at 0.49, so the two touch from the
    // first step on.
    Rigidbody2D* body = MakeFloatingBall(Vector3f(0, 0.99f, 0));
    // A mass other than 1 shows that the correction is one of speed: the expected 0.1 does not
    // change with the mass.
    body->SetMassFromScript(2.0f);
    StepTimes(1);
    ASSERT_EQ(1u, surface->GetContactRecordCount());
    EXPECT_NEAR(0.1f, body->GetVelocity().x, 1e-4f);
    surface->SetForceScale(5.0f);
    EXPECT_EQ(1.0f, surface->GetForceScale());
}

// Checks that the two flags act on a contact that already exists, each on its own value, and that
// switching a flag back on restores the mixed value instead of leaving 0.
TEST_F(EffectorTest, SurfaceFlagsTakeFrictionAndBounceOutOfLiveContactsAndGiveThemBack)
{
    GameObject* belt = MakeGround("belt", Vector2f(10, 1));
    SurfaceEffector2D* surface = MakeEffector<SurfaceEffector2D>(belt->QueryComponent<Collider2D>(), false);
    MakeFloatingBall(Vector3f(0, 0.99f, 0));
    StepTimes(1);
    ASSERT_EQ(1u, surface->GetContactRecordCount());
    // The reference is used to the end of the test, so it relies on these setters updating the
    // contact in place. The platform's one-way setting, by contrast, destroys its contact.
    b2Contact& contact = *surface->GetContactRecords()[0].contact;
    // The fixtures change after the contact began, so the values expected below can only come from
    // the setters mixing again. Friction mixes as sqrt(0.25 * 0.64) = 0.4 and restitution as the
    // larger of 0.3 and 0.7.
    contact.GetFixtureA()->m_friction = 0.25f;
    contact.GetFixtureB()->m_friction = 0.64f;
    contact.GetFixtureA()->m_restitution = 0.3f;
    contact.GetFixtureB()->m_restitution = 0.7f;
    surface->SetUseFriction(false);
    EXPECT_EQ(0.0f, contact.m_friction);
    EXPECT_FLOAT_EQ(0.7f, contact.m_restitution) << "bounce still on: the mixed value";
    surface->SetUseBounce(false);
    EXPECT_EQ(0.0f, contact.m_restitution);
    surface->SetUseFriction(true);
    surface->SetUseBounce(true);
    EXPECT_FLOAT_EQ(0.4f, contact.m_friction);
    EXPECT_FLOAT_EQ(0.7f, contact.m_restitution);
}

// One body carries two colliders of different size, so that it has two contacts with the effector
// and its centre of mass differs from the centre of the colliders' joint box.
TEST_F(EffectorTest, AreaForceOnTheTouchingCollidersCentreIsAppliedOncePerBody)
{
    AreaEffector2D* area = MakeTriggerCircleEffector<AreaEffector2D>(Vector3f(0, 0, 0), 10.0f);
    area->SetUseGlobalAngle(true);
    area->SetForceAngle(90.0f);
    // Target 1 applies the force at the centre of the touching colliders rather than at the centre
    // of mass, and so it can produce a torque.
    area->SetForceTarget(1);
    GameObject* holder = MakeObject("pair", Vector3f(0, 0, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(holder);
    body->SetGravityScale(0.0f);
    CircleCollider2D* small = Add<CircleCollider2D>(holder);
    small->SetRadius(0.5f);
    small->SetOffset(Vector2f(-1, 0));
    CircleCollider2D* large = Add<CircleCollider2D>(holder);
    large->SetRadius(1.0f);
    large->SetOffset(Vector2f(2, 0));
    StepTimes(1);
    ASSERT_EQ(2u, area->GetContactRecordCount());
    b2Body& engineBody = *body->GetBody();
    EXPECT_NEAR(0.0f, engineBody.m_force.x, 1e-4f);
    EXPECT_NEAR(10.0f, engineBody.m_force.y, 1e-4f) << "once for the body, not once per collider";
    // The boxes span x from -1.5 to 3: the force acts at x 0.75, left of the centre of mass.
    const float arm = 0.75f - engineBody.GetWorldCenter().x;
    // Guards the torque check that follows: with an arm near zero it would pass without proving
    // anything. Weighted by area the centre of mass is at (0.25 * -1 + 1 * 2) / 1.25 = 1.4, so the
    // arm is about -0.65 and the torque about -6.5.
    EXPECT_LT(arm, -0.1f);
    EXPECT_NEAR(arm * 10.0f, engineBody.m_torque, 1e-3f);
}

// The transform is an argument of ComputeSubmergedArea, so one fixture can be measured at several
// poses without moving its body or stepping the world.
TEST_F(EffectorTest, SubmergedAreasOfABoxAndACircle)
{
    GameObject* holder = MakeBall("shapes", Vector3f(0, 0, 0));
    b2Fixture& circle = *holder->QueryComponent<Collider2D>()->GetFixtures()[0];
    b2Vec2 centroid;
    // A circle whose centre lies on the surface: half its area, 4r/(3 pi) below.
    EXPECT_NEAR(3.1415927f * 0.25f / 2.0f, ComputeSubmergedArea(circle, b2Transform(b2Vec2(0, 0), b2Rot(0.0f)), 0.0f, &centroid), 1e-5f);
    // For the radius of 0.5 this is about -0.2122, and the area checked before it is about 0.3927.
    EXPECT_NEAR(-4.0f * 0.5f / (3.0f * 3.1415927f), centroid.y, 1e-5f);
    EXPECT_EQ(0.0f, ComputeSubmergedArea(circle, b2Transform(b2Vec2(0, 2), b2Rot(0.0f)), 0.0f, &centroid)) << "above the surface";
    GameObject* boxHolder = MakeObject("box", Vector3f(5, 0, 0));
    Add<Rigidbody2D>(boxHolder);
    Add<BoxCollider2D>(boxHolder)->SetSize(Vector2f(1, 1));
    b2Fixture& box = *boxHolder->QueryComponent<Collider2D>()->GetFixtures()[0];
    const float area = ComputeSubmergedArea(box, b2Transform(b2Vec2(5, 0), b2Rot(0.0f)), 0.0f, &centroid);
    EXPECT_NEAR(0.5f, area, 1e-5f);
    EXPECT_NEAR(-0.25f, centroid.y, 1e-5f) << "the centre of the submerged half";
    // At y -3 the box's top is at -2.5, well below the surface at 0, so no part is cut off.
    EXPECT_NEAR(box.m_massProperties.area, ComputeSubmergedArea(box, b2Transform(b2Vec2(5, -3), b2Rot(0.0f)), 0.0f, &centroid), 1e-6f)
        << "wholly submerged: the stored area";
}

// Compares the force the effector left in the accumulator with one worked out here from density,
// submerged area and gravity, about 2 * 0.5 * 9.81 = 9.81.
TEST_F(EffectorTest, BuoyancyLiftsAHalfSubmergedBoxByTheDisplacedFluid)
{
    GameObject* water = MakeObject("water", Vector3f(0, 0, 0));
    BoxCollider2D* volume = Add<BoxCollider2D>(water);
    volume->SetSize(Vector2f(10, 10));
    // The offset brings the volume's top edge to y 0, level with the effector's default surface
    // level.
    volume->SetOffset(Vector2f(0, -5));
    BuoyancyEffector2D* buoyancy = MakeEffector<BuoyancyEffector2D>(volume, true);
    // Both drags default to 5 and would add their own force and torque to the lift, so they are
    // switched off.
    buoyancy->SetLinearDrag(0.0f);
    buoyancy->SetAngularDrag(0.0f);
    GameObject* boxHolder = MakeObject("box", Vector3f(0, 0, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(boxHolder);
    body->SetGravityScale(1.0f);
    Add<BoxCollider2D>(boxHolder)->SetSize(Vector2f(1, 1));
    StepTimes(1);
    ASSERT_EQ(1u, buoyancy->GetContactRecordCount());
    // Density 2 times the submerged area (half a unit, and the little the box sank in
    // its first step) times 9.81, at the submerged part's centre.
    const b2Fixture& fixture = *boxHolder->QueryComponent<Collider2D>()->GetFixtures()[0];
    b2Vec2 centroid;
    // Measured at the pose after the step, since the force in the accumulator belongs to that pose
    // and not to the starting one.
    const float submerged = ComputeSubmergedArea(fixture, body->GetBody()->GetTransform(), 0.0f, &centroid);
    EXPECT_NEAR(0.5f, submerged, 0.005f);
    EXPECT_NEAR(2.0f * submerged * 9.81f, body->GetBody()->m_force.y, 1e-3f);
    EXPECT_NEAR(0.0f, body->GetBody()->m_torque, 1e-4f);
}

TEST_F(EffectorTest, BuoyancyAngularDragIsCappedByTheInertiaAboutTheCentreOfMass)
{
    // A unit box whose centre of mass lies 2 to the side of the body origin, wholly
    // under the surface, weightless and without flow or linear drag: only the angular
    // drag acts. Its inertia about the centre is 1/6, about the origin 1/6 + 4.
    struct Case
    {
        // The setting under test; the expected torque opposes the spin, hence its negative sign.
        float angularDrag;
        float expectedTorque;
    };
    constexpr float kStep = 0.01f;
    constexpr float kSpin = 2.0f;
    // The cap is the torque that just stops the spin within one step: 2 * (1/6) / 0.01 = 33.3. A
    // larger one would turn the body the other way. Taking the inertia about the origin would give
    // about 833 instead. The small drag gives 2 * 0.1 * 1 = 0.2, far below the cap.
    const Case cases[] = {
        {1000000.0f, -kSpin * (1.0f / 6.0f) / kStep}, // the cap I / dt binds
        {0.1f, -kSpin * 0.1f * 1.0f},                 // angular drag times the area
    };
    GameObject* water = MakeObject("water", Vector3f(0, 0, 0));
    BoxCollider2D* volume = Add<BoxCollider2D>(water);
    volume->SetSize(Vector2f(20, 20));
    volume->SetOffset(Vector2f(0, -10));
    BuoyancyEffector2D* buoyancy = MakeEffector<BuoyancyEffector2D>(volume, true);
    buoyancy->SetLinearDrag(0.0f);
    GameObject* boxHolder = MakeObject("box", Vector3f(0, -3, 0));
    Rigidbody2D* body = Add<Rigidbody2D>(boxHolder);
    body->SetGravityScale(0.0f);
    BoxCollider2D* box = Add<BoxCollider2D>(boxHolder);
    box->SetSize(Vector2f(1, 1));
    box->SetOffset(Vector2f(2, 0));
    StepTimes(1);
    ASSERT_EQ(1u, buoyancy->GetContactRecordCount());
    b2Body& engineBody = *body->GetBody();
    // Confirms the setup before the cases run: the engine body's m_I must be about the centre of
    // mass, and that centre must be 2 away from the origin, or the two inertias could not be told
    // apart.
    ASSERT_NEAR(1.0f / 6.0f, engineBody.m_I, 1e-5f);
    ASSERT_NEAR(2.0f, engineBody.m_sweep.localCenter.x, 1e-5f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.angularDrag);
        buoyancy->SetAngularDrag(c.angularDrag);
        // Spin and accumulators are set afresh for each case, so neither the first step nor the
        // previous case leaks into the torque.
        engineBody.m_angularVelocity = kSpin;
        engineBody.m_force.SetZero();
        engineBody.m_torque = 0.0f;
        // Called directly with a known step length, so the torque stays in the accumulator to be
        // read and the cap can be computed exactly.
        buoyancy->UpdateEffector(kStep);
        EXPECT_NEAR(c.expectedTorque, engineBody.m_torque, 1e-3f);
    }
}

// Each case sends a weightless ball at a 10 by 1 platform and looks at which side it ends up on.
// An arc of 180 blocks from above and from the side, 360 blocks from below as well, and 0 lets
// even a ball from above through.
TEST_F(EffectorTest, OneWayPlatformsLetBodiesThroughFromBelowOnly)
{
    struct Case
    {
        float surfaceArc;
        Vector3f start;
        Vector2f velocity;
        bool collides;
    };
    const Case cases[] = {
        {180.0f, Vector3f(0, 1.2f, 0), Vector2f(0, -5), true},   // from above
        {180.0f, Vector3f(0, -1.2f, 0), Vector2f(0, 5), false},  // from below
        {180.0f, Vector3f(-5.7f, 0, 0), Vector2f(5, 0), true},   // from the side
        {360.0f, Vector3f(0, -1.2f, 0), Vector2f(0, 5), true},
        {0.0f, Vector3f(0, 1.2f, 0), Vector2f(0, -5), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.surfaceArc);
        SCOPED_TRACE(c.start.y);
        GameObject* platform = MakeGround("platform", Vector2f(10, 1));
        PlatformEffector2D* effector = MakeEffector<PlatformEffector2D>(platform->QueryComponent<Collider2D>(), false);
        effector->SetSurfaceArc(c.surfaceArc);
        Rigidbody2D* body = MakeFloatingBall(c.start);
        body->SetVelocity(c.velocity);
        // The steps must be enough for an unhindered ball to cross the whole platform; with too
        // few, a passing ball would be taken for a blocked one.
        StepTimes(30);
        const Vector2f position = body->GetPosition();
        // The direction of travel picks the test. Vertically the ball's centre must be beyond the
        // far face at 0.5 or -0.5. From the side a blocked ball stops near x -5.5, so a centre
        // beyond -4.4 means it has entered.
        const bool passed = c.velocity.y > 0 ? position.y > 0.6f : (c.velocity.y < 0 ? position.y < -0.6f : position.x > -4.4f);
        EXPECT_EQ(!c.collides, passed) << position.x << " " << position.y;
        DestroyNow(body->GetGameObjectPtr());
        DestroyNow(platform);
    }
}

TEST_F(EffectorTest, ASettingChangeDecidesAPassingContactAgain)
{
    GameObject* platform = MakeGround("platform", Vector2f(10, 1));
    PlatformEffector2D* effector = MakeEffector<PlatformEffector2D>(platform->QueryComponent<Collider2D>(), false);
    Rigidbody2D* body = MakeFloatingBall(Vector3f(0, -1.2f, 0));
    body->SetVelocity(Vector2f(0, 5));
    // The ball starts 0.2 below the platform, so contact takes a few steps. Stopping at the first
    // record keeps the ball overlapping for the rest of the test, and the limit of 10 ends the
    // loop if no contact comes.
    for (int i = 0; i < 10 && effector->GetContactRecordCount() == 0; ++i)
        StepTimes(1);
    ASSERT_EQ(1u, effector->GetContactRecordCount());
    EXPECT_NE(0u, effector->GetContactRecords()[0].contact->m_flags & b2Contact::kKeepDisabled) << "from below: passes";
    // The contact read above is gone after this call, so no pointer to it may be kept; the last
    // check fetches the record again.
    effector->SetUseOneWay(false);
    EXPECT_EQ(0u, effector->GetContactRecordCount()) << "the refresh destroyed the contact";
    // The re-filtered pair is found again at the end of the next step and touches in the one after.
    StepTimes(2);
    ASSERT_EQ(1u, effector->GetContactRecordCount());
    EXPECT_EQ(0u, effector->GetContactRecords()[0].contact->m_flags & b2Contact::kKeepDisabled) << "begun anew: collides";
}

// A sleeping body is not simulated, so without the wake-up it would stay at its old height
// although the lift has changed.
TEST_F(EffectorTest, ABuoyancyDensityChangeWakesTheFloatingBodies)
{
    GameObject* water = MakeObject("water", Vector3f(0, 0, 0));
    BoxCollider2D* volume = Add<BoxCollider2D>(water);
    volume->SetSize(Vector2f(10, 10));
    volume->SetOffset(Vector2f(0, -5));
    BuoyancyEffector2D* buoyancy = MakeEffector<BuoyancyEffector2D>(volume, true);
    Rigidbody2D* body = MakeFloatingBall(Vector3f(0, 0, 0));
    StepTimes(1);
    ASSERT_EQ(1u, buoyancy->GetContactRecordCount());
    // Put to sleep by hand, because the test should not depend on how long the ball takes to come
    // to rest.
    body->GetBody()->PutToSleep();
    buoyancy->SetDensity(3.0f);
    EXPECT_TRUE(body->GetBody()->IsAwake());
}

// The ball falls from above, which the default arc of 180 would block, so falling through can only
// be due to the mask. The pair must not leave a record either.
TEST_F(EffectorTest, AColliderMaskOfZeroAdmitsNothing)
{
    GameObject* platform = MakeGround("platform", Vector2f(10, 1));
    PlatformEffector2D* effector = MakeEffector<PlatformEffector2D>(platform->QueryComponent<Collider2D>(), false);
    effector->SetColliderMask(0);
    Rigidbody2D* body = MakeFloatingBall(Vector3f(0, 1.2f, 0));
    body->SetVelocity(Vector2f(0, -5));
    StepTimes(30);
    EXPECT_LT(body->GetPosition().y, -0.6f) << "fell through";
    EXPECT_EQ(0u, effector->GetContactRecordCount());
    effector->SetColliderMask(0xFFFFFFFFu);
    EXPECT_TRUE(effector->GetUseColliderMask());
    EXPECT_TRUE(effector->GetDesignedForNonTrigger());
    EXPECT_FALSE(effector->GetDesignedForTrigger());
    EXPECT_TRUE(effector->GetRequiresCollider());
}
// Two overlapping trigger circles, 1.5 apart with radius 1 each, share one contact. The second has
// a Rigidbody2D because two static colliders make no contact with each other.
TEST_F(EffectorTest, AContactOfTwoEffectorsIsRecordedOnceInEachFromItsOwnSide)
{
    AreaEffector2D* first = MakeTriggerCircleEffector<AreaEffector2D>(Vector3f(0, 0, 0), 1.0f);
    GameObject* holder = MakeObject("second", Vector3f(1.5f, 0, 0));
    Add<Rigidbody2D>(holder)->SetGravityScale(0.0f);
    CircleCollider2D* circle = Add<CircleCollider2D>(holder);
    circle->SetRadius(1.0f);
    PointEffector2D* second = MakeEffector<PointEffector2D>(circle, true);
    StepTimes(1);
    ASSERT_EQ(1u, first->GetContactRecordCount());
    ASSERT_EQ(1u, second->GetContactRecordCount());
    EXPECT_EQ(first->GetContactRecords()[0].contact, second->GetContactRecords()[0].contact);
    // The two records mirror each other: what is the own collider for one is the other collider
    // for the second, and ownIsA differs accordingly.
    EXPECT_EQ(first->GetContactRecords()[0].ownCollider, second->GetContactRecords()[0].otherCollider);
    EXPECT_NE(first->GetContactRecords()[0].ownIsA, second->GetContactRecords()[0].ownIsA);
    // The first effector outlives the contact, so its record has to go with it; otherwise it would
    // hold a pointer to a destroyed contact.
    DestroyNow(holder);
    EXPECT_EQ(0u, first->GetContactRecordCount()) << "the contact's end removed the record";
}

// Friction is switched off before the effector is disabled, so the friction left in the contact
// shows that the flag was not applied. The record is kept all the same.
TEST_F(EffectorTest, ADisabledEffectorRecordsButDecidesNothing)
{
    GameObject* belt = MakeGround("belt", Vector2f(10, 1));
    SurfaceEffector2D* surface = MakeEffector<SurfaceEffector2D>(belt->QueryComponent<Collider2D>(), false);
    surface->SetUseFriction(false);
    surface->SetEnabled(false);
    MakeFloatingBall(Vector3f(0, 0.99f, 0));
    StepTimes(1);
    ASSERT_EQ(1u, surface->GetContactRecordCount());
    EXPECT_GT(surface->GetContactRecords()[0].contact->m_friction, 0.0f) << "no contact-begin while disabled";
}

// The collider keeps the effector that drives it as effectors come and go on its
// GameObject: an added one is taken at once; removing any effector forgets the cached
// one, even while another stays (the collider finds that one again when it wakes);
// and none is held once the last has gone (also on an inactive GameObject, where the
// effector's deactivation does not run).
TEST_F(EffectorTest, TheColliderFollowsTheEffectorsOfItsGameObject)
{
    AreaEffector2D* area = MakeTriggerCircleEffector<AreaEffector2D>(Vector3f(0, 0, 0), 5.0f);
    GameObject* holder = area->GetGameObjectPtr();
    Collider2D* collider = holder->QueryComponent<Collider2D>();
    ASSERT_EQ(area, collider->GetEffector());

    // The GameObject's message alone caches the added effector.
    collider->SetEffector(nullptr);
    MessageData added;
    // The message carries the added component, here the area effector that is already present, so
    // a handler can be tested without adding anything.
    added.SetObject(&Component::s_TypeRecord, area);
    holder->SendMessage(kOnDidAddComponent, added);
    EXPECT_EQ(area, collider->GetEffector());

    // A second effector (as a loaded scene may hold; adding refuses it), taken when added.
    // Removing it, or one that is not the cached one, leaves the collider undriven by
    // the area effector that stays.
    auto addSecond = [holder] { return static_cast<PointEffector2D*>(AddComponentWithoutChecks(*holder, &PointEffector2D::s_TypeRecord)); };
    PointEffector2D* point = addSecond();
    ASSERT_EQ(point, collider->GetEffector());
    DestroyObjectImmediate(point);
    EXPECT_EQ(nullptr, collider->GetEffector()) << "the cached effector removed";
    Rigidbody2D* body = MakeFloatingBall(Vector3f(1, 0, 0));
    // The area effector still exists and the ball lies inside its circle, yet the force stays 0
    // because the collider no longer refers to it.
    StepTimes(1);
    EXPECT_EQ(0.0f, body->GetBody()->m_force.x) << "not pushed by the effector that stays";
    point = addSecond();
    // Puts the area effector back in the cache by hand, so that the removal that follows concerns
    // an effector that is not the cached one.
    collider->SetEffector(area);
    DestroyObjectImmediate(point);
    EXPECT_EQ(nullptr, collider->GetEffector()) << "another effector removed";

    // Waking again finds the effector that stays.
    holder->SetActive(false);
    holder->SetActive(true);
    EXPECT_EQ(area, collider->GetEffector());

    // The last effector gone, on an active and on an inactive GameObject.
    for (bool active : {true, false})
    {
        holder->SetActive(active);
        // The first round destroys the area effector, so the second adds a new one. The active
        // state is set beforehand, which means the new effector is added to a GameObject that is
        // already inactive.
        Effector2D* last = active ? static_cast<Effector2D*>(area) : Add<SurfaceEffector2D>(holder);
        ASSERT_EQ(last, collider->GetEffector());
        DestroyObjectImmediate(last);
        EXPECT_EQ(nullptr, collider->GetEffector()) << (active ? "active" : "inactive");
    }
    holder->SetActive(true);
}

// Every ranged float setting of the five kinds: its value after Reset and the range
// its setter holds it to (a NaN is held at the low end, except by the platform's
// setters, which store it; its consistency check then makes it 0).
template<class T>
struct RangedSetting
{
    // Names the setting in the trace of a failed check, since one loop tests them all.
    const char* name;
    float (T::*get)() const;
    void (T::*set)(float);
    // Compared before the first call of the setter, while the effector still holds its starting
    // value.
    float initial;
    float low;
    float high;
};

// Runs each setting through its start value, both ends of its range, a NaN and a value inside the
// range. The array size N is deduced from the table, so a new row needs no other change.
template<class T, size_t N>
void ExpectRangedSettings(T& effector, const RangedSetting<T> (&settings)[N], bool setterKeepsNaN = false)
{
    for (const RangedSetting<T>& setting : settings)
    {
        SCOPED_TRACE(setting.name);
        EXPECT_FLOAT_EQ((effector.*setting.get)(), setting.initial);
        (effector.*setting.set)(-1.0e9f);
        // The probes of -1e9 and 1e9 lie outside the widest range in the tables, 1000000 either
        // way, so each must come back as the limit.
        EXPECT_FLOAT_EQ((effector.*setting.get)(), setting.low);
        (effector.*setting.set)(1.0e9f);
        EXPECT_FLOAT_EQ((effector.*setting.get)(), setting.high);
        (effector.*setting.set)(std::nanf(""));
        if (setterKeepsNaN)
        {
            EXPECT_TRUE(std::isnan((effector.*setting.get)())) << (effector.*setting.get)();
            effector.CheckConsistency();
            // The repaired value is 0 and not the low end; the rotational offset tells these
            // apart, as its range starts at -359.9999.
            EXPECT_EQ((effector.*setting.get)(), 0.0f);
        }
        else
            EXPECT_FLOAT_EQ((effector.*setting.get)(), setting.low);
        (effector.*setting.set)(0.5f);
        // 0.5 lies inside each range in the tables, so it must be stored unchanged. It also
        // replaces the NaN result before the next setting is tested.
        EXPECT_FLOAT_EQ((effector.*setting.get)(), 0.5f);
    }
}

TEST_F(EffectorTest, EveryRangedSettingStartsAtItsDefaultAndIsHeldToItsRange)
{
    constexpr float kLimit = 1000000.0f;
    // Just under a full turn, so the angle settings never reach 360 itself.
    constexpr float kAngle = 359.9999f;
    using P = PointEffector2D;
    const RangedSetting<P> kPoint[] = {
        {"point force magnitude", &P::GetForceMagnitude, &P::SetForceMagnitude, -10.0f, -kLimit, kLimit},
        {"point force variation", &P::GetForceVariation, &P::SetForceVariation, 0.0f, -kLimit, kLimit},
        {"point distance scale", &P::GetDistanceScale, &P::SetDistanceScale, 1.0f, 0.0001f, kLimit},
        {"point drag", &P::GetDrag, &P::SetDrag, 0.0f, 0.0f, kLimit},
        {"point angular drag", &P::GetAngularDrag, &P::SetAngularDrag, 0.0f, 0.0f, kLimit},
    };
    using A = AreaEffector2D;
    const RangedSetting<A> kArea[] = {
        {"area force angle", &A::GetForceAngle, &A::SetForceAngle, 0.0f, -kAngle, kAngle},
        {"area force magnitude", &A::GetForceMagnitude, &A::SetForceMagnitude, 10.0f, -kLimit, kLimit},
        {"area force variation", &A::GetForceVariation, &A::SetForceVariation, 0.0f, -kLimit, kLimit},
        {"area drag", &A::GetDrag, &A::SetDrag, 0.0f, 0.0f, kLimit},
        {"area angular drag", &A::GetAngularDrag, &A::SetAngularDrag, 0.0f, 0.0f, kLimit},
    };
    using S = SurfaceEffector2D;
    const RangedSetting<S> kSurface[] = {
        {"surface speed", &S::GetSpeed, &S::SetSpeed, 1.0f, -kLimit, kLimit},
        {"surface speed variation", &S::GetSpeedVariation, &S::SetSpeedVariation, 0.0f, -kLimit, kLimit},
        {"surface force scale", &S::GetForceScale, &S::SetForceScale, 0.1f, 0.0f, 1.0f},
    };
    using B = BuoyancyEffector2D;
    const RangedSetting<B> kBuoyancy[] = {
        {"buoyancy surface level", &B::GetSurfaceLevel, &B::SetSurfaceLevel, 0.0f, -kLimit, kLimit},
        {"buoyancy density", &B::GetDensity, &B::SetDensity, 2.0f, 0.0f, kLimit},
        {"buoyancy linear drag", &B::GetLinearDrag, &B::SetLinearDrag, 5.0f, 0.0f, kLimit},
        {"buoyancy angular drag", &B::GetAngularDrag, &B::SetAngularDrag, 5.0f, 0.0f, kLimit},
        {"buoyancy flow angle", &B::GetFlowAngle, &B::SetFlowAngle, 0.0f, -kAngle, kAngle},
        {"buoyancy flow magnitude", &B::GetFlowMagnitude, &B::SetFlowMagnitude, 0.0f, -kLimit, kLimit},
        {"buoyancy flow variation", &B::GetFlowVariation, &B::SetFlowVariation, 0.0f, -kLimit, kLimit},
    };
    using F = PlatformEffector2D;
    const RangedSetting<F> kPlatform[] = {
        {"platform surface arc", &F::GetSurfaceArc, &F::SetSurfaceArc, 180.0f, 0.0f, 360.0f},
        {"platform side arc", &F::GetSideArc, &F::SetSideArc, 1.0f, 0.0f, 180.0f},
        {"platform rotational offset", &F::GetRotationalOffset, &F::SetRotationalOffset, 0.0f, -kAngle, kAngle},
    };
    // These checks use getters and setters without stepping the world, so the effectors need no
    // bodies to act on.
    ExpectRangedSettings(*MakeTriggerCircleEffector<P>(Vector3f(0, 0, 0), 1.0f), kPoint);
    ExpectRangedSettings(*MakeTriggerCircleEffector<A>(Vector3f(10, 0, 0), 1.0f), kArea);
    ExpectRangedSettings(*MakeTriggerCircleEffector<B>(Vector3f(20, 0, 0), 1.0f), kBuoyancy);
    GameObject* belt = MakeGround("belt", Vector2f(2, 1));
    ExpectRangedSettings(*MakeEffector<S>(belt->QueryComponent<Collider2D>(), false), kSurface);
    GameObject* platform = MakeGround("platform", Vector2f(2, 1));
    // The final argument selects the NaN path in which the setter stores the value and the
    // consistency check repairs it.
    ExpectRangedSettings(*MakeEffector<F>(platform->QueryComponent<Collider2D>(), false), kPlatform, true);
}

// The reverse of the 180 degree cases in the one-way test: with the platform turned over, the ball
// from above passes and the one from below is stopped.
TEST_F(EffectorTest, ARotationalOffsetOf180TurnsThePlatformOver)
{
    struct Case
    {
        Vector3f start;
        Vector2f velocity;
        bool passes;
    };
    for (const Case& c : {Case{Vector3f(0, 1.2f, 0), Vector2f(0, -5), true}, Case{Vector3f(0, -1.2f, 0), Vector2f(0, 5), false}})
    {
        SCOPED_TRACE(c.start.y);
        GameObject* platform = MakeGround("platform", Vector2f(10, 1));
        PlatformEffector2D* effector = MakeEffector<PlatformEffector2D>(platform->QueryComponent<Collider2D>(), false);
        effector->SetRotationalOffset(180.0f);
        Rigidbody2D* body = MakeFloatingBall(c.start);
        body->SetVelocity(c.velocity);
        StepTimes(30);
        const float y = body->GetPosition().y;
        // A falling ball has passed once its centre is below -0.6, a rising one once it is above
        // 0.6, each beyond the far face.
        EXPECT_EQ(c.passes, c.velocity.y < 0 ? y < -0.6f : y > 0.6f) << y;
        DestroyNow(body->GetGameObjectPtr());
        // The next round builds its platform in the same place, so this one must be gone or the
        // ball would meet both.
        DestroyNow(platform);
    }
}
} // namespace
