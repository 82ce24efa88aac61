/*
 * Checks when the 2D world manager breaks a joint, by calling its BreakJoints on a joint whose
 * limits and reactions are plain fields. A static registrar registers the joint's type, and the
 * type's class initializer hooks a message callback that counts breaks in a static counter. Adding
 * the component links it to the manager. Each test then sets the fields, calls BreakJoints
 * directly without stepping the world, and reads the counter, and in one test the instance table,
 * to see the outcome.
 */
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/Joint2D.h"
#include "Modules/physics2d/Physics2DBreakableJoint.h"
#include "Modules/physics2d/Physics2DMessages.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/TypeRegistry.h"

#include <limits>

// A joint whose reaction is whatever the test sets; it records "OnJointBreak2D".
class TestBreakableJoint final : public Behaviour, public Physics2DBreakableJoint
{
public:
    static TypeRecord s_TypeRecord;
    TestBreakableJoint(MemoryLabel label, CreationMode mode) : Behaviour(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void AddToManager() override { GetPhysics2DWorldManager()->AddBreakableJoint(*this); }
    void RemoveFromManager() override { GetPhysics2DWorldManager()->RemoveBreakableJoint(*this); }
    float GetBreakForce() const override { return breakForce; }
    float GetBreakTorque() const override { return breakTorque; }
    Vector2f GetReactionForce(float) override { return reactionForce; }
    float GetReactionTorque(float) override { return reactionTorque; }
    Behaviour& GetJointBehaviour() override { return *this; }

    // Infinite until a test lowers it: no finite reaction exceeds infinity, so a limit the test
    // leaves alone cannot cause a break.
    float breakForce = std::numeric_limits<float>::infinity();
    float breakTorque = std::numeric_limits<float>::infinity();
    Vector2f reactionForce;
    float reactionTorque = 0.0f;
    // Static, since the count has to outlive the joint, which a break destroys.
    static int s_Breaks;
};
TypeRecord TestBreakableJoint::s_TypeRecord;
int TestBreakableJoint::s_Breaks = 0;

namespace
{
void RegisterTestBreakableJoint()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TestBreakableJoint::s_TypeRecord, &Behaviour::s_TypeRecord,
        "TestBreakableJoint", "", 1000302, int32_t(sizeof(TestBreakableJoint)), false, true);
    s_Info.factory = ProduceObjectOfClass<TestBreakableJoint>;
    s_Info.initializeClass = [] {
        // Registered, as a script's handler is written, for the joint's class: the
        // message carries the Joint2D.
        GetMessageHandler().RegisterMessageCallback(&TestBreakableJoint::s_TypeRecord, kOnJointBreak2D,
            [](Object*, int32_t, MessageData& data) {
                // Counts the message only when it carries a Joint2D, so a break sent with another
                // parameter type reads as no break.
                if (data.parameterType == &Joint2D::s_TypeRecord)
                    ++TestBreakableJoint::s_Breaks;
            },
            &Joint2D::s_TypeRecord);
    };
    TypeRegistry::RegisterType(s_Info);
}
const Physics2DTestClassRegistrar s_Registrar(RegisterTestBreakableJoint);

class JointBreakingTest : public Physics2DComponentTest
{
protected:
    TestBreakableJoint* MakeJoint()
    {
        GameObject* holder = MakeBall("holder", Vector3f(0, 0, 0));
        // The counter is shared by the tests and by the rounds of a loop, so it starts from zero
        // with each new joint.
        TestBreakableJoint::s_Breaks = 0;
        return Add<TestBreakableJoint>(holder);
    }
};

// The reaction torque is compared as returned, with its sign: a torque in the
// negative sense never exceeds a positive limit, however large it is.
TEST_F(JointBreakingTest, TorqueBreaksOnlyAboveTheLimitWithItsSign)
{
    struct Case
    {
        float torque;
        bool breaks;
    };
    // Against the limit of 10, a torque of 12 breaks, 10 itself holds, and -1e9 holds because no
    // absolute value is taken.
    for (Case c : {Case{-12.0f, false}, Case{-1e9f, false}, Case{12.0f, true}, Case{10.0f, false}, Case{-9.0f, false}, Case{9.0f, false}})
    {
        SCOPED_TRACE(c.torque);
        TestBreakableJoint* joint = MakeJoint();
        // Taken first, because a break leaves the pointer dangling; the lookup below goes by id
        // alone.
        const int32_t id = joint->GetInstanceID();
        joint->breakTorque = 10.0f;
        joint->reactionTorque = c.torque;
        Manager().BreakJoints(0.02f);
        EXPECT_EQ(c.breaks ? 1 : 0, TestBreakableJoint::s_Breaks);
        EXPECT_EQ(c.breaks, FindInstanceIDInTable(id) == nullptr) << "a broken joint is destroyed after its message";
    }
}

TEST_F(JointBreakingTest, ForceBreaksByItsLengthAndInfiniteLimitsNeverBreak)
{
    TestBreakableJoint* joint = MakeJoint();
    // The length of (3, 4) is 5, the number the two finite limits below are set around.
    joint->reactionForce = Vector2f(3, 4);
    joint->reactionTorque = 1e9f;
    Manager().BreakJoints(0.02f);
    EXPECT_EQ(0, TestBreakableJoint::s_Breaks);
    joint->breakForce = 5.0f;
    Manager().BreakJoints(0.02f);
    EXPECT_EQ(0, TestBreakableJoint::s_Breaks) << "a length of exactly the limit holds";
    joint->breakForce = 4.9f;
    Manager().BreakJoints(0.02f);
    EXPECT_EQ(1, TestBreakableJoint::s_Breaks);
}
} // namespace
