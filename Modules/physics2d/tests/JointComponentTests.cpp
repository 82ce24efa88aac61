// The joint components: the shared life cycle of Joint2D and AnchoredJoint2D, and
// each concrete joint's settings, clamps, engine definition and stored form.

#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Joint2D.h"
#include "Modules/physics2d/Joints2D.h"
#include "Modules/physics2d/engine/b2DistanceJoint.h"
#include "Modules/physics2d/engine/b2MouseJoint.h"
#include "Modules/physics2d/engine/b2PrismaticJoint.h"
#include "Modules/physics2d/engine/b2RevoluteJoint.h"
#include "Modules/physics2d/engine/b2RopeJoint.h"
#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/DestroyObject.h"

#include <cmath>
#include <limits>

namespace
{
class JointComponentTest : public Physics2DComponentTest
{
protected:
    // A dynamic ball with a joint of the type; the joint holds the world unless a
    // connected body is given.
    template<class T>
    T* MakeJointOn(const char* name, const Vector3f& position, Rigidbody2D* connected = nullptr)
    {
        GameObject* holder = MakeBall(name, position);
        // Adding the component already creates an engine joint to the world; a connected body
        // given below makes a second creation, so whatever a joint measures at creation is
        // measured again against that body.
        T* joint = Add<T>(holder);
        if (connected != nullptr)
            joint->SetConnectedBody(connected);
        return joint;
    }
};

Quaternionf RotationAboutZ(float degrees)
{
    // A quaternion holds half the rotation: 30 degrees gives a half angle of about 0.2618 radians,
    // hence z = 0.2588 and w = 0.9659.
    const float half = degrees * 0.017453292f * 0.5f;
    return Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half));
}

TEST_F(JointComponentTest, AJointToItsOwnBodyWarnsAtEachAttemptAndMakesNone)
{
    Physics2DLogCapture log;
    GameObject* ball = MakeBall("self", Vector3f(0, 0, 0));
    HingeJoint2D* hinge = Add<HingeJoint2D>(ball);
    EXPECT_NE(nullptr, hinge->GetEngineJoint()) << "holds the world at first";
    // The ball's own body is refused as the other end. The joint to the world is gone after this
    // call, so the component is left without an engine joint.
    hinge->SetConnectedBody(ball->QueryComponent<Rigidbody2D>());
    EXPECT_EQ(nullptr, hinge->GetEngineJoint());
    EXPECT_EQ(1, log.Count("Cannot create 2D joint on 'self' as it connects to itself.\n"));
    // Nothing has changed since the refusal, yet the attempt warns again. The capture counts from
    // its construction, so the total is 2.
    hinge->ReCreate(false);
    EXPECT_EQ(2, log.Count("Cannot create 2D joint on 'self' as it connects to itself.\n"));
    EXPECT_EQ(nullptr, hinge->GetEngineJoint());
}

TEST_F(JointComponentTest, WithoutAConnectedBodyTheAnchorIsPlacedInTheWorld)
{
    GameObject* ball = MakeBall("ball", Vector3f(2, 3, 0));
    // Scaled before the joint is added, so the creations below see the scale of 2 in x.
    ball->GetTransformPtr()->SetLocalScale(Vector3f(2, 1, 1));
    HingeJoint2D* hinge = Add<HingeJoint2D>(ball);
    hinge->SetAnchor(Vector2f(1, 0));
    ASSERT_NE(nullptr, hinge->GetEngineJoint());
    // The anchor scales with the Transform: (2, 0) from the body at (2, 3).
    EXPECT_NEAR(4.0f, hinge->GetConnectedAnchor().x, 1e-5f);
    EXPECT_NEAR(3.0f, hinge->GetConnectedAnchor().y, 1e-5f);
    // The world's end of a joint is the manager's ground body, held as body B here.
    EXPECT_EQ(Manager().GetGroundBody(), hinge->GetEngineJoint()->GetBodyB());
    // A connected body that no longer exists counts as the world.
    GameObject* other = MakeBall("other", Vector3f(5, 3, 0));
    hinge->SetConnectedBody(other->QueryComponent<Rigidbody2D>());
    EXPECT_EQ(other->QueryComponent<Rigidbody2D>()->GetBody(), hinge->GetEngineJoint()->GetBodyB());
    // The world anchor x of 4, less the other body's x of 5, gives -1.
    EXPECT_NEAR(-1.0f, hinge->GetConnectedAnchor().x, 1e-5f) << "in the connected body's frame";
    // Destroyed at once; from here on neither the object nor its body may be used. The hinge still
    // refers to the body that is gone, which is what the re-creation below has to cope with.
    DestroyNow(other);
    EXPECT_EQ(nullptr, hinge->GetEngineJoint()) << "the connected body's going took the engine joint";
    hinge->ReCreate(false);
    ASSERT_NE(nullptr, hinge->GetEngineJoint());
    EXPECT_EQ(Manager().GetGroundBody(), hinge->GetEngineJoint()->GetBodyB());
    // Back to the value in world space, so the -1 measured in the lost body's frame was not
    // carried over.
    EXPECT_NEAR(4.0f, hinge->GetConnectedAnchor().x, 1e-5f);
}

TEST_F(JointComponentTest, BreakLimitsLinkTheJointAndANegativeForceBreaksAtOnce)
{
    GameObject* ball = MakeBall("hanging", Vector3f(0, 0, 0));
    // The recorder goes on the same object as the joint; its entries read as object name, message,
    // then the name of the joint's object.
    AddRecorder(ball, "hanging");
    HingeJoint2D* hinge = Add<HingeJoint2D>(ball);
    hinge->SetAnchor(Vector2f(0, 1));
    hinge->SetBreakForce(-5.0f);
    // Negative limits are clamped to 0, where a reaction of any length above 0 breaks the joint.
    EXPECT_EQ(0.0f, hinge->GetBreakForce());
    // Back to infinite limits: unlinked, the joint holds through a step.
    hinge->SetBreakForce(std::numeric_limits<float>::infinity());
    // The id is kept because the joint pointer is dangling once the break has destroyed the
    // component.
    const int32_t id = hinge->GetInstanceID();
    // Had the earlier limit of 0 stayed in force, the reaction of this step would have broken the
    // joint here.
    StepTimes(1);
    EXPECT_NE(nullptr, FindInstanceIDInTable(id));
    hinge->SetBreakForce(-5.0f);
    StepTimes(1);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(id)) << "a broken joint is destroyed after its message";
    // One message over both steps shows that the step with infinite limits sent none.
    ASSERT_EQ(1u, Recorded2DMessages().size());
    EXPECT_EQ("hanging OnJointBreak2D hanging", Recorded2DMessages()[0]);
}

TEST_F(JointComponentTest, ReactionsOfTooShortAStepAreZero)
{
    HingeJoint2D* hinge = MakeJointOn<HingeJoint2D>("ball", Vector3f(0, 0, 0));
    hinge->SetAnchor(Vector2f(0, 1));
    // The reactions come from what the solver applied during a step, so the world has to run
    // before there is anything to read.
    StepTimes(2);
    EXPECT_GT(std::fabs(hinge->GetReactionForce(0.02f).y), 0.0f);
    // A reaction force is an impulse divided by the step. For a step as short as 0.00005 the
    // component answers 0 instead of a hugely magnified force.
    EXPECT_EQ(0.0f, hinge->GetReactionForce(0.00005f).y);
    EXPECT_EQ(0.0f, hinge->GetReactionTorque(0.00005f));
}

TEST_F(JointComponentTest, AnchorChangesWithoutAnEngineJointOnlyStore)
{
    HingeJoint2D* hinge = MakeJointOn<HingeJoint2D>("ball", Vector3f(0, 0, 0));
    // Disabling takes the engine joint away; the settings stay in the component.
    hinge->SetEnabled(false);
    EXPECT_EQ(nullptr, hinge->GetEngineJoint());
    hinge->SetAnchor(Vector2f(1, 2));
    EXPECT_EQ(2.0f, hinge->GetAnchor().y);
    EXPECT_EQ(nullptr, hinge->GetEngineJoint());
    hinge->SetEnabled(true);
    ASSERT_NE(nullptr, hinge->GetEngineJoint());
    // With the body at the origin and no scale, the stored anchor (1, 2) appears at x = 1 in the
    // world.
    EXPECT_NEAR(1.0f, hinge->GetEngineJoint()->GetWorldAnchorA().x, 1e-5f) << "the next creation uses it";
}

TEST_F(JointComponentTest, HingeLimitsKeepTheirOrderAndReachTheEngineSorted)
{
    HingeJoint2D* hinge = MakeJointOn<HingeJoint2D>("ball", Vector3f(0, 0, 0));
    JointAngleLimits2D limits;
    // Given in the wrong order on purpose: the component must hand back 30 and -30 as set, while
    // the engine must receive -30 as lower and 30 as upper, in radians.
    limits.m_LowerAngle = 30.0f;
    limits.m_UpperAngle = -30.0f;
    hinge->SetLimits(limits);
    EXPECT_EQ(30.0f, hinge->GetLimits().m_LowerAngle);
    EXPECT_EQ(-30.0f, hinge->GetLimits().m_UpperAngle);
    // SetLimits has switched the limits on by itself; the test makes no call to SetUseLimits.
    EXPECT_TRUE(hinge->GetUseLimits());
    const b2RevoluteJoint* joint = static_cast<const b2RevoluteJoint*>(hinge->GetEngineJoint());
    EXPECT_TRUE(joint->IsLimitEnabled());
    EXPECT_FLOAT_EQ(-30.0f * 0.017453292f, joint->GetLowerLimit());
    EXPECT_FLOAT_EQ(30.0f * 0.017453292f, joint->GetUpperLimit());
    // A re-creation sorts them too.
    hinge->ReCreate(false);
    // Fetched again, since the re-creation replaced the engine joint the old pointer referred to.
    joint = static_cast<const b2RevoluteJoint*>(hinge->GetEngineJoint());
    EXPECT_FLOAT_EQ(-30.0f * 0.017453292f, joint->GetLowerLimit());
}

TEST_F(JointComponentTest, HingeKeepsItsReferenceAngleUntilTheConnectedBodyChanges)
{
    GameObject* other = MakeBall("other", Vector3f(3, 0, 0));
    Rigidbody2D* otherBody = other->QueryComponent<Rigidbody2D>();
    HingeJoint2D* hinge = MakeJointOn<HingeJoint2D>("ball", Vector3f(0, 0, 0), otherBody);
    EXPECT_NEAR(0.0f, hinge->GetReferenceAngle(), 1e-4f);
    // Turn the other body; a setting change re-creates the joint with the kept angle.
    otherBody->GetBody()->PlaceAt(otherBody->GetBody()->GetPosition(), 0.5f);
    // Moving the anchor re-creates the engine joint while the bodies stand 0.5 radians apart. A
    // reference angle measured here would read about 28.6 degrees; the kept one still reads 0.
    hinge->SetAnchor(Vector2f(0.5f, 0));
    EXPECT_NEAR(0.0f, hinge->GetReferenceAngle(), 1e-4f);
    // Passing the same body again still counts as a change of connection and drops the kept angle.
    hinge->SetConnectedBody(otherBody);
    EXPECT_NEAR(0.5f * 57.29578f, hinge->GetReferenceAngle(), 1e-3f) << "measured afresh";
    // A step of zero length gives 0, not a division by zero.
    EXPECT_EQ(0.0f, hinge->GetMotorTorque(0.0f));
}

TEST_F(JointComponentTest, HingeMotorClampsAndSwitchesTheMotorOn)
{
    HingeJoint2D* hinge = MakeJointOn<HingeJoint2D>("ball", Vector3f(0, 0, 0));
    JointMotor2D motor;
    // Both values lie outside their ranges: the speed is cut to 1000000 and the negative force
    // raised to 0. The engine gets the clamped speed in radians, about 17453.29.
    motor.m_MotorSpeed = 2000000.0f;
    motor.m_MaximumMotorForce = -1.0f;
    hinge->SetMotor(motor);
    EXPECT_EQ(1000000.0f, hinge->GetMotor().m_MotorSpeed);
    EXPECT_EQ(0.0f, hinge->GetMotor().m_MaximumMotorForce);
    EXPECT_TRUE(hinge->GetUseMotor());
    const b2RevoluteJoint* joint = static_cast<const b2RevoluteJoint*>(hinge->GetEngineJoint());
    EXPECT_TRUE(joint->IsMotorEnabled());
    EXPECT_FLOAT_EQ(1000000.0f * 0.017453292f, joint->GetMotorSpeed());
    hinge->SetUseMotor(false);
    // The pointer fetched before SetUseMotor is still read here, so that setter has to change the
    // live engine joint and not replace it.
    EXPECT_FALSE(joint->IsMotorEnabled());
}

TEST_F(JointComponentTest, SliderLimitsNeverInvertAndItsAngleReCreates)
{
    SliderJoint2D* slider = MakeJointOn<SliderJoint2D>("ball", Vector3f(0, 0, 0));
    JointTranslationLimits2D limits;
    // A lower limit of 5 above an upper limit of 2 raises the upper one to 5. The hinge, in
    // contrast, stores such a pair as given and sorts it for the engine.
    limits.m_LowerTranslation = 5.0f;
    limits.m_UpperTranslation = 2.0f;
    slider->SetLimits(limits);
    EXPECT_EQ(5.0f, slider->GetLimits().m_LowerTranslation);
    EXPECT_EQ(5.0f, slider->GetLimits().m_UpperTranslation);
    ASSERT_NE(nullptr, slider->GetEngineJoint());
    // With auto-configuration each creation measures the angle between the anchors.
    slider->SetAutoConfigureAngle(false);
    // Holds only because auto-configuration is off; the new axis is (cos 45, sin 45), about
    // (0.7071, 0.7071). The engine joint is fetched after this call, as the angle change
    // re-creates it.
    slider->SetAngle(45.0f);
    const b2PrismaticJoint* joint = static_cast<const b2PrismaticJoint*>(slider->GetEngineJoint());
    ASSERT_NE(nullptr, joint);
    EXPECT_NEAR(std::cos(45.0f * 0.017453292f), joint->GetLocalAxisA().x, 1e-5f);
    slider->SetAngle(2000000.0f);
    EXPECT_EQ(1000000.0f, slider->GetAngle());
}

TEST_F(JointComponentTest, OldSliderDataConvertsItsAngleAndMotorSpeed)
{
    struct Case
    {
        int32_t version;
        float angle;
        float speed;
        bool autoConfigureAngle;
    };
    const float pi = 3.1415927f;
    // The same stored 90 degrees and speed of 180 are read under three versions. Version 4 returns
    // them unchanged, version 3 turns the speed into 180 * pi / 180 = pi and switches
    // auto-configuration off, and version 1 yields an angle of 0 with the speed untouched.
    for (const Case& c : {Case{1, 0.0f, 180.0f, true}, Case{3, 90.0f, pi, false}, Case{4, 90.0f, 180.0f, true}})
    {
        SCOPED_TRACE(c.version);
        SliderJoint2D* stored = NewObject<SliderJoint2D>();
        // Stored as true, so the false expected for version 3 must come from the loading and not
        // from the data.
        stored->SetAutoConfigureAngle(true);
        JointMotor2D motor;
        motor.m_MotorSpeed = 180.0f;
        stored->SetMotor(motor);
        stored->SetAngle(90.0f);
        TypeTree tree = TreeOf(*stored);
        dynamic_array<uint8_t> bytes = Stream(*stored);
        // Only the version in the type tree is altered. The bytes keep the current layout, so any
        // difference in the result is due to the version handling.
        tree.Root()->m_Version = c.version;
        SliderJoint2D* loaded = NewObject<SliderJoint2D>();
        ReadThrough(*loaded, tree, bytes);
        EXPECT_FLOAT_EQ(c.angle, loaded->GetAngle());
        EXPECT_FLOAT_EQ(c.speed, loaded->GetMotor().m_MotorSpeed);
        EXPECT_EQ(c.autoConfigureAngle, loaded->GetAutoConfigureAngle());
        // These two were made with NewObject and belong to no GameObject, so the test deletes them
        // itself.
        DeleteObject(stored);
        DeleteObject(loaded);
    }
}

TEST_F(JointComponentTest, OldAnchoredDataLoadsWithoutAutoConfigurationAndTheOldCollisionName)
{
    HingeJoint2D* stored = NewObject<HingeJoint2D>();
    // Both flags are stored as true: the first must be overruled by the old version, the second
    // must survive its field's change of name.
    stored->SetAutoConfigureConnectedAnchor(true);
    stored->SetEnableCollision(true);
    TypeTree tree = TreeOf(*stored);
    dynamic_array<uint8_t> bytes = Stream(*stored);
    // m_EnableCollision holds true under its old name.
    tree.SetName(FindField(tree, "m_EnableCollision"), "m_CollideConnected");
    tree.Root()->m_Version = 3;
    HingeJoint2D* loaded = NewObject<HingeJoint2D>();
    ReadThrough(*loaded, tree, bytes);
    EXPECT_FALSE(loaded->GetAutoConfigureConnectedAnchor());
    EXPECT_TRUE(loaded->GetEnableCollision());
    DeleteObject(stored);
    DeleteObject(loaded);
}

TEST_F(JointComponentTest, AWheelNeedsAConnectedBodyAndNeverMovesItsConnectedAnchor)
{
    WheelJoint2D* wheel = MakeJointOn<WheelJoint2D>("wheel", Vector3f(0, 0, 0));
    // Other joints fall back to the world without a connected body; the wheel makes no engine
    // joint at all.
    EXPECT_EQ(nullptr, wheel->GetEngineJoint());
    GameObject* car = MakeBall("car", Vector3f(0, 2, 0));
    // An anchor configured from the bodies would get x = 0, as wheel and car share that x. The 0.5
    // therefore shows that the stored value was left alone, even with auto-configuration on.
    wheel->SetConnectedAnchor(Vector2f(0.5f, -1));
    wheel->SetConnectedBody(car->QueryComponent<Rigidbody2D>());
    ASSERT_NE(nullptr, wheel->GetEngineJoint());
    EXPECT_TRUE(wheel->GetAutoConfigureConnectedAnchor());
    EXPECT_EQ(0.5f, wheel->GetConnectedAnchor().x) << "stays as stored";
    JointMotor2D motor;
    motor.m_MotorSpeed = 2000000.0f;
    wheel->SetMotor(motor);
    EXPECT_EQ(2000000.0f, wheel->GetMotor().m_MotorSpeed) << "unclamped until CheckConsistency";
    // The wheel's motor setter stores what it is given, unlike the hinge's; the range is applied
    // by this call.
    wheel->CheckConsistency();
    EXPECT_EQ(1000000.0f, wheel->GetMotor().m_MotorSpeed);
    EXPECT_EQ(0.0f, wheel->GetMotorTorque(0.0f));
}

TEST_F(JointComponentTest, DistanceClampsAndMaxDistanceOnlySwapsInARope)
{
    GameObject* other = MakeBall("other", Vector3f(3, 0, 0));
    DistanceJoint2D* distance = MakeJointOn<DistanceJoint2D>("ball", Vector3f(0, 0, 0), other->QueryComponent<Rigidbody2D>());
    ASSERT_NE(nullptr, distance->GetEngineJoint());
    EXPECT_EQ(b2JointType_Distance, distance->GetEngineJoint()->GetType());
    EXPECT_NEAR(3.0f, distance->GetDistance(), 1e-5f) << "measured at creation";
    // Zero is raised to the shortest length allowed, 0.005, both in the component and in the
    // engine joint.
    distance->SetDistance(0.0f);
    EXPECT_EQ(0.005f, distance->GetDistance());
    EXPECT_EQ(0.005f, static_cast<const b2DistanceJoint*>(distance->GetEngineJoint())->GetLength());
    // Without this the change of kind below would measure the distance again and replace the 2 by
    // the 3 between the bodies.
    distance->SetAutoConfigureDistance(false);
    distance->SetDistance(2.0f);
    distance->SetMaxDistanceOnly(true);
    ASSERT_EQ(b2JointType_Rope, distance->GetEngineJoint()->GetType());
    EXPECT_EQ(2.0f, static_cast<const b2RopeJoint*>(distance->GetEngineJoint())->GetMaxLength());
    // Comparing the pointers before and after tells a call without effect from one that re-creates
    // an equal joint.
    const b2Joint* rope = distance->GetEngineJoint();
    distance->SetMaxDistanceOnly(true);
    EXPECT_EQ(rope, distance->GetEngineJoint()) << "the same value does nothing";
}

TEST_F(JointComponentTest, SettersClampToTheirRanges)
{
    SpringJoint2D* spring = MakeJointOn<SpringJoint2D>("spring", Vector3f(0, 0, 0));
    spring->SetDampingRatio(1.5f);
    EXPECT_EQ(1.0f, spring->GetDampingRatio());
    // The spring is made as the engine's distance joint, hence the cast.
    EXPECT_EQ(1.0f, static_cast<const b2DistanceJoint*>(spring->GetEngineJoint())->GetDampingRatio());
    FrictionJoint2D* friction = MakeJointOn<FrictionJoint2D>("friction", Vector3f(3, 0, 0));
    friction->SetMaxTorque(-3.0f);
    EXPECT_EQ(0.0f, friction->GetMaxTorque());
    RelativeJoint2D* relative = MakeJointOn<RelativeJoint2D>("relative", Vector3f(6, 0, 0));
    relative->SetCorrectionScale(2.0f);
    EXPECT_EQ(1.0f, relative->GetCorrectionScale());
    TargetJoint2D* target = MakeJointOn<TargetJoint2D>("target", Vector3f(9, 0, 0));
    // Each pair is a value given and the value expected, one below and one above the range of 0 to
    // 1000000.
    const float cases[][2] = {{-5.0f, 0.0f}, {2e6f, 1e6f}};
    for (const auto& c : cases)
    {
        target->SetMaxForce(c[0]);
        EXPECT_EQ(c[1], target->GetMaxForce());
        EXPECT_EQ(c[1], static_cast<const b2MouseJoint*>(target->GetEngineJoint())->GetMaxForce());
    }
}

TEST_F(JointComponentTest, RelativeJointTakesTheBodiesOffsetAtCreation)
{
    GameObject* other = MakeObject("other", Vector3f(3, 4, 0), nullptr, RotationAboutZ(30));
    // MakeObject gives a rotated object without a body, so the body is added here, before a joint
    // may connect to it.
    Add<Rigidbody2D>(other);
    GameObject* ball = MakeBall("ball", Vector3f(1, 1, 0));
    RelativeJoint2D* relative = Add<RelativeJoint2D>(ball);
    // Holding the world, it drives the body to where it is.
    EXPECT_NEAR(1.0f, relative->GetTarget().x, 1e-5f);
    EXPECT_NEAR(1.0f, relative->GetTarget().y, 1e-5f);
    relative->SetEnabled(false);
    EXPECT_EQ(0.0f, relative->GetTarget().x) << "no engine joint";
    EXPECT_EQ(0.0f, relative->GetTarget().y);
    // Connected while disabled, so the offsets are taken when the joint is enabled, from (3, 4) -
    // (1, 1) = (2, 3) and 30 - 0 degrees.
    relative->SetConnectedBody(other->QueryComponent<Rigidbody2D>());
    relative->SetEnabled(true);
    ASSERT_NE(nullptr, relative->GetEngineJoint());
    EXPECT_NEAR(2.0f, relative->GetLinearOffset().x, 1e-5f);
    EXPECT_NEAR(3.0f, relative->GetLinearOffset().y, 1e-5f);
    EXPECT_NEAR(30.0f, relative->GetAngularOffset(), 1e-3f);
    relative->SetEnabled(false);
    // The angular offset is a stored setting and survives the disabling, whereas the target above
    // is derived from the engine joint and drops to 0.
    EXPECT_NEAR(30.0f, relative->GetAngularOffset(), 1e-3f) << "the field without an engine joint";
}

TEST_F(JointComponentTest, TargetJointTakesItsTargetFromThePositionAndRefusesAConnectedBody)
{
    Physics2DLogCapture log;
    GameObject* ball = MakeBall("pulled", Vector3f(2, 3, 0));
    // The uneven scale shows that the anchor is scaled but the target is not: the target stays at
    // the body's position (2, 3).
    ball->GetTransformPtr()->SetLocalScale(Vector3f(2, 5, 1));
    TargetJoint2D* target = Add<TargetJoint2D>(ball);
    EXPECT_EQ(2.0f, target->GetTarget().x);
    EXPECT_EQ(3.0f, target->GetTarget().y);
    target->SetAnchor(Vector2f(1, 0));
    const b2MouseJoint* joint = static_cast<const b2MouseJoint*>(target->GetEngineJoint());
    ASSERT_NE(nullptr, joint);
    // The order of the bodies is the reverse of the hinge's: the ground is body A and the pulled
    // body is body B, so the anchor is read with GetWorldAnchorB.
    EXPECT_EQ(Manager().GetGroundBody(), joint->GetBodyA());
    const b2Vec2 anchor = joint->GetWorldAnchorB();
    EXPECT_NEAR(4.0f, anchor.x, 1e-5f) << "the anchor (1, 0) scaled by (2, 5)";
    EXPECT_NEAR(3.0f, anchor.y, 1e-5f);
    GameObject* other = MakeBall("other", Vector3f(0, 0, 0));
    target->SetConnectedBody(other->QueryComponent<Rigidbody2D>());
    EXPECT_EQ(1, log.Count("The connected body for the 'TargetJoint2D' type cannot be set."));
    target->SetEnableCollision(false);
    EXPECT_EQ(1, log.Count("The enable collision flag for the 'TargetJoint2D' type cannot be changed."));
    // Both setters logged and changed nothing: there is still no connected body and the collision
    // flag is still true.
    EXPECT_EQ(0, target->GetConnectedBodyInstanceID());
    EXPECT_TRUE(target->GetEnableCollision());
}

TEST_F(JointComponentTest, FixedJointKeepsTheAngleOfItsFirstCreation)
{
    GameObject* ball = MakeObject("ball", Vector3f(0, 0, 0), nullptr, RotationAboutZ(30));
    Add<Rigidbody2D>(ball);
    FixedJoint2D* fixed = Add<FixedJoint2D>(ball);
    // The reference is the connected side's angle less the body's own: 0 - 30 = -30.
    EXPECT_NEAR(-30.0f, fixed->GetReferenceAngle(), 1e-3f) << "welded to the world at its pose";
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->GetBody()->PlaceAt(body->GetBody()->GetPosition(), 1.0f);
    // The body now stands at 1 radian, but a re-creation caused by a setting keeps the first
    // angle.
    fixed->SetAnchor(Vector2f(0.5f, 0));
    EXPECT_NEAR(-30.0f, fixed->GetReferenceAngle(), 1e-3f);
    // The joint held the world already; setting the connection again is enough to measure, and 1
    // radian reads as -57.29578 degrees.
    fixed->SetConnectedBody(nullptr);
    EXPECT_NEAR(-57.29578f, fixed->GetReferenceAngle(), 1e-3f) << "measured anew";
    fixed->SetEnabled(false);
    // Read from the engine joint, so it is 0 without one, unlike the relative joint's offset.
    EXPECT_EQ(0.0f, fixed->GetReferenceAngle());
}
} // namespace
