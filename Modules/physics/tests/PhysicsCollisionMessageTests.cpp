// The collision and trigger messages, heard by scripts of the test probe
// (tests/managed/CollisionProbe.cs).
#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsCollisionMessages.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/tests/PhysicsTestSupport.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace physics;

namespace
{
// Script components reach the module's Collision conversion through its interface.
class PhysicsCollisionMessages : public ::testing::Test
{
protected:
    // The base class runs this before each test of the fixture. A fatal assertion here keeps the
    // test body from running, so no probe script is called without a runtime. The module is
    // installed second, once the runtime is known to be up.
    void SetUp() override
    {
        ASSERT_TRUE(EnsurePhysicsTestRuntime());
        InstallPhysicsModuleForTests();
    }
};
} // namespace

TEST_F(PhysicsCollisionMessages, EnterOnceStayWhileTouchingNoneAsleepExitOnce)
{
    // The probe's answer is split by "|" into stages and by "," into messages, each giving
    // receiver, message and other side. Enter and Stay come in separate stages, each told to both
    // objects. The third stage, "True:", lists no message, and the empty text after the last "|"
    // shows that nothing follows Exit.
    EXPECT_EQ(CallCollisionProbe("EnterStayExit"),
        "Crate CollisionEnter Ground,Ground CollisionEnter Crate|Crate CollisionStay Ground,Ground CollisionStay Crate|True:|"
        "Crate CollisionExit Ground,Ground CollisionExit Crate|");
    // The count is checked apart from the text because an Exit message alone would not show that
    // the pair was also dropped from the manager's list.
    EXPECT_EQ(GetPhysicsManager().GetCollisionMessages().GetPairCount(), 0u);
}

TEST_F(PhysicsCollisionMessages, TriggersTellBothSidesAndStaticCollidersNeverMeet)
{
    // The full string is compared, so an extra message from a meeting of static colliders would
    // fail the test as surely as a missing one.
    EXPECT_EQ(CallCollisionProbe("TriggerEnterStayExit"),
        "Ball TriggerEnter Zone,Zone TriggerEnter Ball|Ball TriggerStay Zone,Zone TriggerStay Ball|Ball TriggerExit Zone,Zone TriggerExit Ball|");
}

TEST_F(PhysicsCollisionMessages, DisabledScriptsHearAndGameObjectsWithoutCollidersDoNot)
{
    // The answer holds one entry, received by Ground. A second entry after a comma would mean that
    // the other side had been told too.
    EXPECT_EQ(CallCollisionProbe("DisabledScriptsHear"), "Ground CollisionEnter Crate");
}

TEST_F(PhysicsCollisionMessages, ABodyDestroyedFromAMessageEndsItsPairsQuietly)
{
    // The log capture has to exist before the probe runs, since the error counted below is written
    // during that call.
    CapturedLog log;
    // No CollisionExit appears after the first stage although the pair was touching: destroying
    // the crate ends it without a message. The later stage shows Ground still meeting a second
    // body normally.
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
    // The two halves are the two receivers' views of one contact. The normal changes sign between
    // them, (0, 1, 0) against (0, -1, 0), so neither side has to flip it.
    EXPECT_EQ(CallCollisionProbe("CollisionFields"),
        "Ground null Ground up True True (0.00,1.00,0.00) up|Crate Crate Crate down True True (0.00,-1.00,0.00) down");
}

TEST_F(PhysicsCollisionMessages, MeshCollidersTakeAMesh)
{
    EXPECT_EQ(CallCollisionProbe("SharedMeshType"), "QuarnEngine.Mesh True True");
}

// Settings and materials stored by older data under their former field names.
TEST(PhysicsRenamedFields, OlderNamesOfTheManagerAndMaterialFieldsAreKnown)
{
    // These are plain tests without the fixture, so the runtime is started here.
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    struct Case
    {
        const char* type;
        const char* current;
        const char* older;
    };
    // One current name may have several older ones: m_DefaultSolverVelocityIterations has two
    // rows, and both must be found in the same set.
    const Case cases[] = {
        {"PhysicsManager", "m_BounceThreshold", "m_BounceTreshold"},
        {"PhysicsManager", "m_DefaultSolverIterations", "m_SolverIterationCount"},
        {"PhysicsManager", "m_DefaultSolverVelocityIterations", "m_SolverVelocityIterationCount"},
        {"PhysicsManager", "m_DefaultSolverVelocityIterations", "m_SolverVelocityIterations"},
        {"PhysicMaterial", "bounciness", "bouncyness"},
    };
    for (const Case& c : cases)
    {
        // The lookup goes from type and current name to the set of older names, not the other way
        // round.
        const RenamedFieldSet* older = FindRenamedSerializedFields(GetRenamedSerializedFields(), c.type, c.current);
        ASSERT_NE(nullptr, older) << c.type << "." << c.current;
        EXPECT_TRUE(older->Contains(c.older)) << c.type << "." << c.current << " from " << c.older;
    }
}

TEST(PhysicsScriptMessages, TheModuleDeclaresEachOfItsMessagesOnceWithItsOptionsAndParameter)
{
    ASSERT_TRUE(EnsurePhysicsTestRuntime());
    struct Case
    {
        const char* name;
        int32_t options;
        const TypeRecord* parameterType;
    };
    // Stay messages and both other collision messages carry the tracking bit, while OnTriggerEnter
    // and OnTriggerExit are expected without it. The options are compared whole, so an additional
    // bit fails too.
    const int32_t tracked = MessageOption::ScriptCallable | MessageOption::TrackedInMask;
    const Case cases[] = {
        {"OnCollisionEnter", tracked, &MessageParameterTypes::Collision},
        {"OnCollisionStay", tracked, &MessageParameterTypes::Collision},
        {"OnCollisionExit", tracked, &MessageParameterTypes::Collision},
        {"OnTriggerEnter", MessageOption::ScriptCallable, &Collider::s_TypeRecord},
        {"OnTriggerStay", tracked, &Collider::s_TypeRecord},
        {"OnTriggerExit", MessageOption::ScriptCallable, &Collider::s_TypeRecord},
        {"OnJointBreak", MessageOption::ScriptCallable, &MessageParameterTypes::Float},
        // A type of its own, so that a script's one-parameter handler is accepted.
        {"OnControllerColliderHit", MessageOption::ScriptCallable, &g_ControllerColliderHitMessageType},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The loop counts matches instead of stopping at the first, so a message declared twice
        // gives 2 and fails just as a missing one gives 0.
        int found = 0;
        for (const MessageDescriptor* descriptor : GetMessageDescriptors())
        {
            if (std::strcmp(descriptor->name, c.name) != 0)
                continue;
            ++found;
            EXPECT_EQ(descriptor->options, c.options);
            // Parameter types are compared by the address of their record, so a different record
            // with the same name would not pass.
            EXPECT_EQ(descriptor->parameterType, c.parameterType);
            EXPECT_EQ(descriptor->scriptParameterClassName, nullptr);
        }
        EXPECT_EQ(found, 1);
    }
}
