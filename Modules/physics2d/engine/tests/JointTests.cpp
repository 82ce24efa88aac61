/*
 * Checks each joint type's limits, motors, springs and lifetime rules against small worlds of unit
 * boxes. Some tests step a whole world with Advance and read the bodies afterwards. Others build a
 * JointHarness, which copies body state into solver arrays, and then call SetUpVelocityConstraints
 * before SolveVelocities or SolvePositions, because the set-up picks the limit state and masses
 * that the later calls use. Harness results are read from its own arrays, since nothing is written
 * back to the bodies. Lifetime tests watch joint counts and the callbacks gathered in a
 * RemovalLog.
 */
#include "Modules/physics2d/engine/b2JointTypes.h"
#include "Modules/physics2d/engine/b2World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Gravity is zero by default, so bodies move only through their starting velocities and the joints
// under test.
std::unique_ptr<b2World> MakeJointWorld(b2Vec2 gravity = b2Vec2(0.0f, 0.0f))
{
    return std::make_unique<b2World>(gravity);
}

// With the default half size the box is 1 x 1 at density 1, so its mass is 1 and its inertia 1/6
// (m_invI is 6). The expected numbers in the friction and motor tests rest on this.
b2Body* JointBox(b2World& world, b2BodyType type, b2Vec2 position, float half = 0.5f)
{
    b2BodyDef def;
    def.type = type;
    def.position = position;
    b2Body* body = world.CreateBody(def);
    b2PolygonShape box;
    box.SetBox(half, half);
    body->CreateFixture(box, 1.0f);
    return body;
}

// Runs one joint's solver by hand on the bodies' current state, as an island would.
struct JointHarness
{
    // The position in this list is the body's solver index. Tests pass the ground first, so entry
    // 1 of the arrays below is the moving body.
    std::vector<b2Body*> bodies;
    std::vector<b2SolverPosition> positions;
    std::vector<b2SolverVelocity> velocities;
    // Holds raw pointers into the two vectors above, so a harness must not be copied, and its
    // vectors must not grow once it is built.
    b2SolverContext context;

    // State is copied here, so a test has to set velocities and sweeps before building the
    // harness; later changes to a body are not seen. With warmStart false, impulses left from an
    // earlier run do not carry into this one.
    JointHarness(std::vector<b2Body*> list, float dt, bool warmStart, float dtRatio = 1.0f)
        : bodies(std::move(list))
    {
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            // Joints find their entries through this index. It is overwritten by each harness, so
            // two harnesses on the same bodies must list them in the same order if both are to be
            // used.
            bodies[i]->m_islandIndex = int32_t(i);
            positions.push_back({ bodies[i]->m_sweep.c, bodies[i]->m_sweep.a });
            velocities.push_back({ bodies[i]->m_linearVelocity, bodies[i]->m_angularVelocity });
        }
        context.step.dt = dt;
        // A zero step gets a zero inverse instead of a division by zero.
        context.step.inverseDt = dt > 0.0f ? 1.0f / dt : 0.0f;
        context.step.dtRatio = dtRatio;
        context.step.warmStarting = warmStart;
        // Taken only after the last push_back, because growing a vector may move its storage and
        // leave these pointers dangling.
        context.positions = positions.data();
        context.velocities = velocities.data();
    }
};

// Keeps callbacks in the order they arrive, which is what the lifetime tests compare. Joints are
// logged by type number, so a gear reads "joint 6" and a distance joint "joint 3".
struct RemovalLog : b2RemovalListener
{
    std::vector<std::string> log;
    // The type is read during the callback, while the joint still exists; keeping the pointer for
    // later would not be valid.
    void OnJointRemoved(b2Joint* joint) override { log.push_back("joint " + std::to_string(int(joint->GetType()))); }
    void OnFixtureRemoved(b2Fixture*) override { log.push_back("fixture"); }
};
} // namespace

TEST(Physics2DJoints, FactoryRefusesUnknownTypesAndReusesBlocks)
{
    auto world = MakeJointWorld();
    b2Body* a = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2Body* b = JointBox(*world, b2BodyType_Dynamic, b2Vec2(2, 0));
    // Valid types run from 1 to 11, so these are the values just outside each end and a negative
    // one. The bodies are valid, which leaves the type as the only ground for refusal.
    for (int type : { 0, 12, -1 })
    {
        b2JointDef def;
        def.type = b2JointType(type);
        def.bodyA = a;
        def.bodyB = b;
        EXPECT_EQ(world->CreateJoint(def), nullptr) << type;
    }
    EXPECT_EQ(world->GetJointCount(), 0);
    EXPECT_EQ(b2Joint::SizeOfType(12), 0);

    b2RevoluteJointDef def;
    def.InitializeAt(a, b, b2Vec2(1, 0));
    b2Joint* first = world->CreateJoint(def);
    world->DestroyJoint(first);
    // Same type and so same block size: the block freed by DestroyJoint is handed out again, which
    // gives an equal address.
    b2Joint* second = world->CreateJoint(def);
    EXPECT_EQ(first, second);
    for (int type = 1; type <= 11; ++type)
        EXPECT_LE(b2Joint::SizeOfType(type), 640) << type; // all from the block allocator's classes
}

TEST(Physics2DJoints, DumpNumbersJointsAndWritesGearsLast)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* a = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 2));
    b2Body* b = JointBox(*world, b2BodyType_Dynamic, b2Vec2(3, 2));
    b2RevoluteJointDef r1;
    r1.InitializeAt(ground, a, b2Vec2(0, 2));
    b2Joint* j1 = world->CreateJoint(r1);
    b2GearJointDef gear;
    gear.bodyA = a;
    gear.bodyB = b;
    b2RevoluteJointDef r2;
    r2.InitializeAt(ground, b, b2Vec2(3, 2));
    b2Joint* j2 = world->CreateJoint(r2);
    // Both coupled joints must exist before the gear is created from them, which is why the
    // definition is filled in only now.
    gear.joint1 = j1;
    gear.joint2 = j2;
    b2Joint* g = world->CreateJoint(gear);
    b2MouseJointDef mouse;
    mouse.bodyA = ground;
    mouse.bodyB = a;
    mouse.target = b2Vec2(0, 2);
    mouse.maxForce = 10.0f;
    world->CreateJoint(mouse);
    // Still 0 before the dump. Numbering is done by WriteDump, so indices mean nothing until it
    // has run.
    EXPECT_EQ(j1->m_index, 0);

    // The dump goes to standard output, so it is captured rather than returned.
    testing::internal::CaptureStdout();
    world->WriteDump();
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g->m_index, 1); // newest joint first: mouse 0, gear 1, revolute 2 and 3
    EXPECT_EQ(j1->m_index, 3);
    // The first gear is compared with the last revolute. The gear comes before both revolutes in
    // the world's list, so a single pass in list order would write joints[2] and joints[3] into
    // the gear before they had been created.
    size_t gearAt = text.find("b2GearJointDef jd;");
    size_t lastRevolute = text.rfind("b2RevoluteJointDef jd;");
    // Must stop the test here: npos is the largest size_t, so a missing gear would pass the
    // greater-than check below.
    ASSERT_NE(gearAt, std::string::npos);
    EXPECT_GT(gearAt, lastRevolute);
    EXPECT_NE(text.find("Mouse joint dumping is not supported.\n"), std::string::npos);
    // joint1 is j1, the oldest joint, hence index 3.
    EXPECT_NE(text.find("  jd.joint1 = joints[3];\n"), std::string::npos);
    EXPECT_NE(text.find("  joints[2] = m_world->CreateJoint(&jd);\n"), std::string::npos);
}

TEST(Physics2DJoints, RevoluteLimitsMotorAndReaction)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* wheel = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    struct Case
    {
        float lower;
        float upper;
        b2LimitState state;
    };
    // The wheel's angle is 0 in each case. A span of 0.05 counts as equal limits and 0.07 does
    // not, which brackets the threshold; in the last case 0 lies below the lower limit of 0.1.
    for (Case c : { Case{ -0.025f, 0.025f, b2LimitState_Equal }, Case{ -0.035f, 0.035f, b2LimitState_Inactive }, Case{ 0.1f, 0.5f, b2LimitState_AtLower } })
    {
        b2RevoluteJointDef def;
        def.InitializeAt(ground, wheel, b2Vec2(0, 0));
        def.enableLimit = true;
        def.lowerAngle = c.lower;
        def.upperAngle = c.upper;
        b2RevoluteJoint* joint = static_cast<b2RevoluteJoint*>(world->CreateJoint(def));
        JointHarness harness({ ground, wheel }, 1.0f / 60.0f, true);
        // The limit state is worked out here from the angles in the harness, not when the joint is
        // created.
        joint->SetUpVelocityConstraints(harness.context);
        EXPECT_EQ(joint->GetLimitState(), c.state) << c.upper - c.lower;
        world->DestroyJoint(joint);
    }

    b2RevoluteJointDef def;
    def.InitializeAt(ground, wheel, b2Vec2(0, 0));
    def.enableMotor = true;
    def.motorSpeed = 10.0f;
    def.maxMotorTorque = 5.0f;
    b2RevoluteJoint* motor = static_cast<b2RevoluteJoint*>(world->CreateJoint(def));
    // Ten steps are too few to reach the motor speed: 5 x 6 / 60 adds 0.5 rad/s per step, so the
    // wheel is at about 5 of the wanted 10 rad/s and the motor still pushes at its maximum.
    for (int i = 0; i < 10; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    // The argument is the inverse step, which turns an impulse into a torque. The motor's share is
    // reported apart by GetMotorTorque, so with no limit enabled this one is exactly zero.
    EXPECT_EQ(motor->GetReactionTorque(60.0f), 0.0f);
    EXPECT_NEAR(std::fabs(motor->GetMotorTorque(60.0f)), 5.0f, 1e-3f); // saturated
    // An inverse step of zero scales the force to zero whatever impulse is stored.
    EXPECT_EQ(motor->GetReactionForce(0.0f).x, 0.0f);

    wheel->PutToSleep();
    motor->SetLimits(0.0f, 0.0f); // unchanged: nobody woken
    EXPECT_FALSE(wheel->IsAwake());
    motor->SetLimits(-1.0f, 1.0f);
    EXPECT_TRUE(wheel->IsAwake());
    wheel->PutToSleep();
    motor->EnableMotor(true); // always wakes
    EXPECT_TRUE(wheel->IsAwake());
}

TEST(Physics2DJoints, RevolutePositionCorrectionIsLimited)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* arm = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2RevoluteJointDef def;
    def.InitializeAt(ground, arm, b2Vec2(0, 0));
    def.enableLimit = true;
    def.lowerAngle = -0.5f;
    def.upperAngle = 0.5f;
    b2RevoluteJoint* joint = static_cast<b2RevoluteJoint*>(world->CreateJoint(def));
    // Set straight on the sweep, which is where the harness takes its angles from. It has to come
    // before the harness is built.
    arm->m_sweep.a = 1.5f; // 1 rad past the upper limit
    JointHarness harness({ ground, arm }, 1.0f / 60.0f, false);
    joint->SetUpVelocityConstraints(harness.context);
    ASSERT_EQ(joint->GetLimitState(), b2LimitState_AtUpper);
    // False means that the error left is still above tolerance and more iterations are needed.
    EXPECT_FALSE(joint->SolvePositions(harness.context));
    // The ground is static, so the whole correction lands on the arm. Of the 1 rad of error, one
    // call removes no more than maxAngularCorrection.
    EXPECT_NEAR(harness.positions[1].a, 1.5f - g_b2Tuning.maxAngularCorrection, 1e-5f);
}

TEST(Physics2DJoints, PrismaticEqualLimits)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* slider = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    struct Case
    {
        float span;
        b2LimitState state;
    };
    // The limits are centred on the slider's translation of 0, for example -0.0045 to 0.0045. The
    // two spans lie on either side of 0.01, below which the limits are treated as one fixed
    // position.
    for (Case c : { Case{ 0.009f, b2LimitState_Equal }, Case{ 0.011f, b2LimitState_Inactive } })
    {
        b2PrismaticJointDef def;
        def.InitializeAt(ground, slider, b2Vec2(0, 0), b2Vec2(1, 0));
        def.enableLimit = true;
        def.lowerTranslation = -0.5f * c.span;
        def.upperTranslation = 0.5f * c.span;
        b2PrismaticJoint* joint = static_cast<b2PrismaticJoint*>(world->CreateJoint(def));
        JointHarness harness({ ground, slider }, 1.0f / 60.0f, true);
        joint->SetUpVelocityConstraints(harness.context);
        EXPECT_EQ(joint->GetLimitState(), c.state) << c.span;
        world->DestroyJoint(joint);
    }
    b2PrismaticJointDef def;
    // The axis is given with length 2 on purpose. If it were kept as is, the translation read
    // below would be 1.5 instead of 0.75.
    def.InitializeAt(ground, slider, b2Vec2(0, 0), b2Vec2(0, 2));
    b2PrismaticJoint* joint = static_cast<b2PrismaticJoint*>(world->CreateJoint(def));
    EXPECT_NEAR(joint->GetLocalAxisA().y, 1.0f, 1e-6f); // normalised
    // Moves the body without a step, so the translation must come from the current transforms and
    // not from solver data.
    slider->PlaceAt(b2Vec2(0.0f, 0.75f), 0.0f);
    EXPECT_NEAR(joint->GetJointTranslation(), 0.75f, 1e-6f);
}

TEST(Physics2DJoints, WheelWithoutSpringOrMotorIsNotWarmStarted)
{
    auto world = MakeJointWorld(b2Vec2(0.0f, -10.0f));
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* body = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 2));
    b2WheelJointDef def;
    def.InitializeAt(ground, body, body->GetWorldCenter(), b2Vec2(0, 1)); // freezes x
    def.frequencyHz = 0.0f;
    def.collideConnected = true;
    b2WheelJoint* wheel = static_cast<b2WheelJoint*>(world->CreateJoint(def));
    // Sideways motion, which the line constraint has to cancel within one step.
    body->m_linearVelocity = b2Vec2(3.0f, 0.0f);
    world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_NEAR(body->m_linearVelocity.x, 0.0f, 1e-4f);
    // The boxes start with a gap of 1 between them, so in this first step gravity alone acts along
    // the axis.
    EXPECT_LT(body->m_linearVelocity.y, 0.0f); // free along the axis
    // Makes sure that there is a stored impulse to lose; without it the zero checks below would
    // prove nothing.
    EXPECT_NE(wheel->GetLineImpulse(), 0.0f);

    // Warm starting is switched on here, yet the set-up still clears the impulses, because this
    // joint has neither a spring nor a motor.
    JointHarness harness({ ground, body }, 1.0f / 60.0f, true);
    wheel->SetUpVelocityConstraints(harness.context);
    EXPECT_EQ(wheel->GetLineImpulse(), 0.0f);
    EXPECT_EQ(wheel->GetSpringImpulse(), 0.0f);
    EXPECT_EQ(wheel->GetMotorImpulse(), 0.0f);
    EXPECT_EQ(wheel->GetReactionForce(60.0f).y, 0.0f); // no spring part along the axis

    // 0.3 is more than the 0.2 that one iteration of the distance joint corrects, so a full return
    // to the line shows that no such cap applies here.
    body->m_sweep.c.x = 0.3f; // off the line: one position iteration removes it all
    JointHarness offset({ ground, body }, 1.0f / 60.0f, false);
    // Needed even though only positions are solved, because the set-up stores the anchors and
    // masses that SolvePositions works with.
    wheel->SetUpVelocityConstraints(offset.context);
    wheel->SolvePositions(offset.context);
    EXPECT_NEAR(offset.positions[1].c.x, 0.0f, 1e-5f);
}

TEST(Physics2DJoints, WeldSpringLetsTheAngleSpringBack)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* plate = JointBox(*world, b2BodyType_Dynamic, b2Vec2(1, 0));
    b2WeldJointDef def;
    def.InitializeAt(ground, plate, b2Vec2(0.5f, 0.0f));
    // The spring softens only the angle. The anchor point stays rigid, which is why it is checked
    // after every step while the plate swings.
    def.frequencyHz = 2.0f;
    def.dampingRatio = 0.7f;
    world->CreateJoint(def);
    plate->m_angularVelocity = 5.0f;
    float maxAngle = 0.0f;
    // 180 steps are 3 seconds, or about six periods at 2 Hz, which is long enough for the damped
    // swing to die out.
    for (int i = 0; i < 180; ++i)
    {
        world->Advance(1.0f / 60.0f, 8, 3);
        maxAngle = std::fmax(maxAngle, plate->GetAngle());
        // The plate's centre starts at (1, 0), so its local point (-0.5, 0) is the weld anchor at
        // (0.5, 0).
        b2Vec2 anchor = plate->GetWorldPoint(b2Vec2(-0.5f, 0.0f));
        EXPECT_NEAR(anchor.x, 0.5f, 0.02f);
        EXPECT_NEAR(anchor.y, 0.0f, 0.02f);
    }
    // Shows that the plate really turned. A fully rigid weld would also end near angle 0 and pass
    // the next check.
    EXPECT_GT(maxAngle, 0.1f);
    EXPECT_NEAR(plate->GetAngle(), 0.0f, 0.02f);

    // Rigid weld between two bodies that cannot rotate keeps the anchors together.
    b2BodyDef fixedDef;
    fixedDef.type = b2BodyType_Dynamic;
    // With rotation fixed, neither body adds anything to the angular part of the weld's 3 x 3
    // system. Its angular row is then zero and the matrix cannot be inverted whole, yet the linear
    // part must still hold.
    fixedDef.fixedRotation = true;
    fixedDef.position = b2Vec2(5, 0);
    b2Body* f1 = world->CreateBody(fixedDef);
    fixedDef.position = b2Vec2(6, 0);
    b2Body* f2 = world->CreateBody(fixedDef);
    b2WeldJointDef rigid;
    rigid.InitializeAt(f1, f2, b2Vec2(5.5f, 0));
    world->CreateJoint(rigid);
    // Only f2 is pushed, so equal heights at the end mean that the weld dragged f1 along.
    f2->m_linearVelocity = b2Vec2(0.0f, 3.0f);
    for (int i = 0; i < 30; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    EXPECT_NEAR(f2->GetPosition().y, f1->GetPosition().y, 1e-3f);
}

TEST(Physics2DJoints, DistanceAndRope)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* bob = JointBox(*world, b2BodyType_Dynamic, b2Vec2(3, 0));
    b2DistanceJointDef def;
    def.InitializeAt(ground, bob, b2Vec2(0, 0), b2Vec2(3, 0));
    // Replaces the length of 3 that InitializeAt took from the anchors.
    def.length = 2.0f; // an error of 1
    b2DistanceJoint* distance = static_cast<b2DistanceJoint*>(world->CreateJoint(def));
    JointHarness harness({ ground, bob }, 1.0f / 60.0f, false);
    distance->SetUpVelocityConstraints(harness.context);
    // About 0.8 of the error is left after this call, so the joint is not yet solved.
    EXPECT_FALSE(distance->SolvePositions(harness.context));
    EXPECT_NEAR(harness.positions[1].c.x, 3.0f - 0.2f, 1e-4f); // m_MaxLinearCorrection per iteration
    world->DestroyJoint(distance);

    // The same definition and the same error of 1, now with a spring. A soft joint leaves its
    // error to the velocity solver, so SolvePositions reports success and moves nothing.
    def.frequencyHz = 2.0f;
    distance = static_cast<b2DistanceJoint*>(world->CreateJoint(def));
    JointHarness spring({ ground, bob }, 1.0f / 60.0f, false);
    distance->SetUpVelocityConstraints(spring.context);
    EXPECT_TRUE(distance->SolvePositions(spring.context));
    EXPECT_EQ(spring.positions[1].c.x, 3.0f);
    world->DestroyJoint(distance);

    // A rope with its anchors 0.004 apart clears its impulse and moves nobody.
    b2RopeJointDef rope;
    rope.bodyA = ground;
    rope.bodyB = bob;
    // The bob stands at x = 3 and the ground anchor at 2.996. At such a distance the direction
    // between the anchors is too unreliable to pull along.
    rope.localAnchorA = b2Vec2(2.996f, 0.0f);
    rope.localAnchorB = b2Vec2(0.0f, 0.0f);
    rope.maxLength = 1.0f;
    b2RopeJoint* ropeJoint = static_cast<b2RopeJoint*>(world->CreateJoint(rope));
    // Given a velocity so that a stray impulse would show up in the exact comparisons below.
    bob->m_linearVelocity = b2Vec2(1.0f, 2.0f);
    JointHarness close({ ground, bob }, 1.0f / 60.0f, true);
    ropeJoint->SetUpVelocityConstraints(close.context);
    EXPECT_EQ(ropeJoint->GetImpulse(), 0.0f);
    EXPECT_EQ(close.velocities[1].v.x, 1.0f);
    EXPECT_EQ(close.velocities[1].v.y, 2.0f);
    world->DestroyJoint(ropeJoint);

    // A slack rope acts only when the slack would be used up within the step.
    rope.localAnchorA = b2Vec2(0.0f, 0.0f);
    // The anchors are 3 apart, so the slack is 0.5. In 1/60 s a speed of 6 uses 0.1 of it and a
    // speed of 60 uses 1.0; the rope starts to act at about 30.
    rope.maxLength = 3.5f;
    ropeJoint = static_cast<b2RopeJoint*>(world->CreateJoint(rope));
    struct Case
    {
        float speed;
        bool acts;
    };
    for (Case c : { Case{ 6.0f, false }, Case{ 60.0f, true } })
    {
        bob->m_linearVelocity = b2Vec2(c.speed, 0.0f);
        // Built inside the loop because the new speed is copied only on construction.
        JointHarness slack({ ground, bob }, 1.0f / 60.0f, false);
        ropeJoint->SetUpVelocityConstraints(slack.context);
        ropeJoint->SolveVelocities(slack.context);
        // A rope can pull but not push, so its impulse is never positive.
        EXPECT_LE(ropeJoint->GetImpulse(), 0.0f);
        EXPECT_EQ(ropeJoint->GetImpulse() < 0.0f, c.acts) << c.speed;
    }
}

TEST(Physics2DJoints, FrictionAndMotor)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* puck = JointBox(*world, b2BodyType_Dynamic, b2Vec2(3, 0));
    b2FrictionJointDef def;
    def.InitializeAt(ground, puck, puck->GetWorldCenter());
    // Over one step the impulse limit is 6 / 60 = 0.1, so the speed falls from 5 to 4.9. For the
    // spin it is 3 / 60 = 0.05, which times m_invI of 6 takes 2 down to 1.7.
    def.maxForce = 6.0f;
    def.maxTorque = 3.0f;
    world->CreateJoint(def);
    puck->m_linearVelocity = b2Vec2(3.0f, 4.0f);
    puck->m_angularVelocity = 2.0f;
    float h = 1.0f / 60.0f;
    world->Advance(h, 8, 3);
    // The mass of the unit box is 1: speed drops by h x maximum as a vector.
    EXPECT_NEAR(puck->m_linearVelocity.Length(), 5.0f - h * 6.0f, 1e-4f);
    // The direction is unchanged because the limit applies to the impulse's length. Limiting x and
    // y one by one would give 2.9 / 3.9, or about 0.744.
    EXPECT_NEAR(puck->m_linearVelocity.x / puck->m_linearVelocity.y, 0.75f, 1e-4f);
    EXPECT_NEAR(puck->m_angularVelocity, 2.0f - h * 3.0f * puck->m_invI, 1e-4f);

    b2MotorJointDef motorDef;
    // Takes the offset from where the puck is now, about x = 3.05 after the step above.
    motorDef.InitializeAt(ground, puck);
    b2MotorJoint* motor = static_cast<b2MotorJoint*>(world->CreateJoint(motorDef));
    puck->PutToSleep();
    // Writing back the current values must not wake the body. Only a real change does, as the next
    // call shows.
    motor->SetLinearOffset(motor->GetLinearOffset());
    motor->SetAngularOffset(motor->GetAngularOffset());
    EXPECT_FALSE(puck->IsAwake());
    motor->SetLinearOffset(b2Vec2(4.0f, 0.0f));
    EXPECT_TRUE(puck->IsAwake());
    // The friction joint is still in the world and resists with up to 6, so the motor needs a far
    // larger maximum to win.
    motor->SetMaxForce(1000.0f);
    motor->SetCorrectionFactor(1.0f);
    for (int i = 0; i < 120; ++i)
        world->Advance(h, 8, 3);
    EXPECT_GT(puck->GetPosition().x, 3.1f); // pulled towards the offset
}

// A negative maximum torque is kept as given: the spin impulse is then pinned at
// -h x maximum whichever way the body turns, and the linear impulse is turned around.
TEST(Physics2DJoints, FrictionWithNegativeMaximaPinsTheSpinImpulse)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* puck = JointBox(*world, b2BodyType_Dynamic, b2Vec2(3, 0));
    b2FrictionJointDef def;
    def.InitializeAt(ground, puck, puck->GetWorldCenter());
    def.maxForce = -6.0f;
    def.maxTorque = -3.0f;
    b2FrictionJoint* friction = static_cast<b2FrictionJoint*>(world->CreateJoint(def));
    const float h = 1.0f / 60.0f;
    // Both turning directions are tried, since the spin impulse should come out the same for each.
    for (float spin : { 2.0f, -2.0f })
    {
        puck->m_linearVelocity = b2Vec2(3.0f, 4.0f);
        puck->m_angularVelocity = spin;
        // Without warm starting each case begins from zero impulse; otherwise the second would
        // start from what the first left behind.
        JointHarness harness({ ground, puck }, h, false);
        friction->SetUpVelocityConstraints(harness.context);
        friction->SolveVelocities(harness.context);
        // Reaction torque = impulse / h; the impulse is -h x (-3).
        EXPECT_NEAR(friction->GetReactionTorque(1.0f / h), 3.0f, 1e-4f) << spin;
        // The impulse of 0.05 times m_invI of 6 adds 0.3 either way: 2 becomes 2.3 and -2 becomes
        // -1.7.
        EXPECT_NEAR(harness.velocities[1].w, spin + h * 3.0f * puck->m_invI, 1e-4f) << spin;
        // The linear impulse keeps length h x 6 but points along the sliding.
        b2Vec2 force = friction->GetReactionForce(1.0f / h);
        // The sliding velocity (3, 4) has the unit direction (0.6, 0.8), so the expected force is
        // (3.6, 4.8).
        EXPECT_NEAR(force.x, 6.0f * 0.6f, 1e-3f) << spin;
        EXPECT_NEAR(force.y, 6.0f * 0.8f, 1e-3f) << spin;
    }
}

TEST(Physics2DJoints, PulleyDirectionThreshold)
{
    EXPECT_EQ(b2PulleyJoint::kMinSideLength, 0.049999997f);
    auto world = MakeJointWorld();
    b2Body* a = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 0), 0.1f);
    b2Body* b = JointBox(*world, b2BodyType_Dynamic, b2Vec2(5, 0), 0.1f);
    struct Case
    {
        float sideA;
        bool kept;
    };
    // The two lengths are neighbouring floats. A side exactly at the constant loses its direction
    // and the next larger value keeps it, so the comparison must be strictly greater.
    for (Case c : { Case{ 0.049999997f, false }, Case{ 0.05f, true } })
    {
        b2PulleyJointDef def;
        // Anchor A is straight above the body at the origin, so the side length equals sideA with
        // no rounding. Side B has length 2 and its direction runs from the ground anchor down to
        // the body.
        def.InitializeAt(a, b, b2Vec2(0.0f, c.sideA), b2Vec2(5, 2), b2Vec2(0, 0), b2Vec2(5, 0), 1.0f);
        b2PulleyJoint* pulley = static_cast<b2PulleyJoint*>(world->CreateJoint(def));
        JointHarness harness({ a, b }, 1.0f / 60.0f, false);
        pulley->SetUpVelocityConstraints(harness.context);
        EXPECT_EQ(pulley->GetDirectionA().LengthSquared() > 0.0f, c.kept) << c.sideA;
        EXPECT_NEAR(pulley->GetDirectionB().y, -1.0f, 1e-6f);
        // Ground anchors are world points and must shift with the origin: 5 - 1 = 4. Moving back
        // afterwards gives the next case the same starting positions.
        world->MoveOrigin(b2Vec2(1.0f, 0.0f));
        EXPECT_EQ(pulley->GetGroundAnchorB().x, 4.0f);
        world->MoveOrigin(b2Vec2(-1.0f, 0.0f));
        world->DestroyJoint(pulley);
    }
}

TEST(Physics2DJoints, GearRatioChangeKeepsTheConstant)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* a = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 3));
    b2Body* b = JointBox(*world, b2BodyType_Dynamic, b2Vec2(3, 3));
    b2RevoluteJointDef r1;
    r1.InitializeAt(ground, a, b2Vec2(0, 3));
    b2PrismaticJointDef p2;
    p2.InitializeAt(ground, b, b2Vec2(3, 3), b2Vec2(0, 1));
    b2GearJointDef def;
    def.joint1 = world->CreateJoint(r1);
    def.joint2 = world->CreateJoint(p2);
    def.ratio = 2.0f;
    b2GearJoint* gear = static_cast<b2GearJoint*>(world->CreateJoint(def));
    // The definition names no bodies. The gear takes the second body of each coupled joint.
    EXPECT_EQ(gear->GetBodyA(), a);
    EXPECT_EQ(gear->GetBodyB(), b);
    // Fixed at creation from both coordinates. Changing the ratio later keeps this value instead
    // of working it out again from the current pose.
    float constant = gear->GetConstant();
    gear->SetRatio(-1.0f);
    EXPECT_EQ(gear->GetConstant(), constant);
    a->m_angularVelocity = 1.0f;
    for (int i = 0; i < 60; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
    // Coordinate 1 + ratio x coordinate 2 stays at the constant: angle = translation.
    float angle = a->GetAngle();
    float translation = static_cast<b2PrismaticJoint*>(def.joint2)->GetJointTranslation();
    // Rules out a gear at rest, for which the next check would hold trivially.
    EXPECT_GT(std::fabs(angle), 0.1f);
    EXPECT_NEAR(angle - translation, constant, 0.01f);
}

// Destroying a joint a gear couples takes the gear with it first, told through the
// removal listener, instead of leaving the gear reading the freed joint.
TEST(Physics2DJoints, DestroyingACoupledJointRemovesItsGear)
{
    auto world = MakeJointWorld();
    RemovalLog removals;
    world->AttachRemovalListener(&removals);
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* a = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 3));
    b2Body* b = JointBox(*world, b2BodyType_Dynamic, b2Vec2(3, 3));
    b2RevoluteJointDef r1;
    r1.InitializeAt(ground, a, b2Vec2(0, 3));
    b2RevoluteJointDef r2;
    r2.InitializeAt(ground, b, b2Vec2(3, 3));
    b2GearJointDef def;
    def.joint1 = world->CreateJoint(r1);
    def.joint2 = world->CreateJoint(r2);
    world->CreateJoint(def);
    ASSERT_EQ(world->GetJointCount(), 3);

    world->DestroyJoint(def.joint1);
    EXPECT_EQ(world->GetJointCount(), 1);
    // Only the gear is reported. The joint that the caller destroys by hand is not, since the
    // caller already knows about it.
    ASSERT_EQ(removals.log.size(), 1u);
    EXPECT_EQ(removals.log[0], "joint 6");
    for (b2Joint* j = world->GetJointList(); j != nullptr; j = j->GetNext())
        EXPECT_NE(j->GetType(), b2JointType_Gear);

    // Removing the ground body takes the second revolute joint, and a new gear on it.
    b2RevoluteJointDef r3;
    r3.InitializeAt(ground, a, b2Vec2(0, 3));
    // The old joint1 pointer is dangling by now and has to be replaced before the definition is
    // used again. joint2 is still alive.
    def.joint1 = world->CreateJoint(r3);
    world->CreateJoint(def);
    removals.log.clear();
    world->RemoveBody(ground);
    EXPECT_EQ(world->GetJointCount(), 0);
    // Four entries: the two revolute joints on the ground, the gear that goes with the first of
    // them, and the ground's one fixture.
    ASSERT_EQ(removals.log.size(), 4u);
    EXPECT_EQ(removals.log[1], "joint 6"); // told before the gear goes, right after its joint
    EXPECT_EQ(removals.log.back(), "fixture");
    // Stepping afterwards would expose bodies or lists that still refer to the removed joints.
    for (int i = 0; i < 10; ++i)
        world->Advance(1.0f / 60.0f, 8, 3);
}

TEST(Physics2DJoints, RemovalListenerOrder)
{
    auto world = MakeJointWorld();
    RemovalLog removals;
    world->AttachRemovalListener(&removals);
    b2Body* a = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2Body* b = JointBox(*world, b2BodyType_Dynamic, b2Vec2(3, 0));
    b2DistanceJointDef def;
    def.InitializeAt(a, b, b2Vec2(0, 0), b2Vec2(3, 0));
    world->CreateJoint(def);
    // A second fixture, so that the log shows the joint leaving before both fixtures and not just
    // before one.
    b2CircleShape extra;
    extra.m_radius = 0.2f;
    a->CreateFixture(extra, 1.0f);
    world->RemoveBody(a);
    const std::vector<std::string> expected = { "joint 3", "fixture", "fixture" };
    EXPECT_EQ(removals.log, expected);
    EXPECT_EQ(world->GetBodyCount(), 1);
    // The joint must also be unlinked from the body that stays, or its list would point to freed
    // memory.
    EXPECT_EQ(b->GetJointList(), nullptr);
}

TEST(Physics2DJoints, MouseJointDampsSpinAndStaticTarget)
{
    auto world = MakeJointWorld();
    b2Body* ground = JointBox(*world, b2BodyType_Static, b2Vec2(0, 0));
    b2Body* body = JointBox(*world, b2BodyType_Dynamic, b2Vec2(0, 0));
    b2MouseJointDef def;
    def.bodyA = ground;
    def.bodyB = body;
    def.target = b2Vec2(0, 0);
    def.maxForce = 100.0f;
    def.frequencyHz = 0.0f; // read as 0.0001
    b2MouseJoint* mouse = static_cast<b2MouseJoint*>(world->CreateJoint(def));
    body->m_angularVelocity = 1.0f;
    JointHarness harness({ ground, body }, 1.0f / 60.0f, false);
    mouse->SetUpVelocityConstraints(harness.context);
    // The set-up alone takes 2 percent off the spin; SolveVelocities has not been called yet.
    EXPECT_FLOAT_EQ(harness.velocities[1].w, 0.98f);
    // A frequency of exactly zero would leave no softness at all, so a positive value shows that
    // the small replacement was used.
    EXPECT_GT(mouse->GetGamma(), 0.0f);

    mouse->SetTarget(b2Vec2(100, 0));
    for (int i = 0; i < 5; ++i)
    {
        JointHarness pull({ ground, body }, 1.0f / 60.0f, false);
        mouse->SetUpVelocityConstraints(pull.context);
        for (int j = 0; j < 8; ++j)
            mouse->SolveVelocities(pull.context);
        // The limit is maxForce x step, about 1.667, and it holds for the impulse summed over all
        // eight iterations, not for each one.
        EXPECT_LE(mouse->GetImpulse().Length(), 100.0f / 60.0f + 1e-4f);
    }

    // The same settings with the bodies swapped, so that the pulled body is the static one.
    b2MouseJointDef onStatic = def;
    onStatic.bodyB = ground;
    onStatic.bodyA = body;
    b2MouseJoint* staticMouse = static_cast<b2MouseJoint*>(world->CreateJoint(onStatic));
    world->Advance(1.0f / 60.0f, 8, 3); // the island pass applies the static wake rule
    // A marker: the attempt to wake the static body must clear this velocity and leave the body
    // asleep, while the new target is still stored.
    ground->m_linearVelocity = b2Vec2(1.0f, 0.0f);
    staticMouse->SetTarget(b2Vec2(4.0f, 4.0f));
    EXPECT_FALSE(ground->IsAwake());
    EXPECT_EQ(ground->m_linearVelocity.x, 0.0f);
    EXPECT_EQ(staticMouse->GetTarget().x, 4.0f);
}
