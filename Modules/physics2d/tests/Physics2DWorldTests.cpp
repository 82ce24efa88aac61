/*
 * Tests the 2D module as a whole: class registration, the rules of manual simulation, the settings
 * and how they reach the engine, and the life of the shared world. The tests go through the
 * manager and settings objects and then read the result from the engine itself, from g_b2Tuning or
 * the world's gravity, to show that a setting was passed on. Refused calls are checked twice, by
 * their return value and by the logged message. Log counts add up within a test, because a capture
 * is never emptied.
 */
#include "Modules/physics2d/tests/Physics2DComponentTestSupport.h"

#include "Modules/physics2d/engine/b2World.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <limits>

namespace
{
class Physics2DModuleTest : public Physics2DComponentTest
{
};

// Looks classes up by ID and compares the rest of the record. Collider2D is the one abstract row,
// so it alone is expected to have no factory.
TEST_F(Physics2DModuleTest, ClassesCarryTheirIdsBasesAndModuleName)
{
    struct Row
    {
        const char* name;
        int32_t id;
        const char* base;
        bool isAbstract;
    };
    const Row rows[] = {{"Physics2DSettings", 19, "GlobalGameManager", false}, {"Rigidbody2D", 50, "Component", false},
        {"PhysicsMaterial2D", 62, "NamedObject", false}, {"Collider2D", 53, "Behaviour", true}, {"CircleCollider2D", 58, "Collider2D", false},
        {"BoxCollider2D", 61, "Collider2D", false}};
    for (const Row& row : rows)
    {
        const TypeRecord* type = FindTypeByClassID(row.id);
        // Has to be an ASSERT, since the lines below read through the pointer.
        ASSERT_NE(nullptr, type) << row.name;
        EXPECT_STREQ(row.name, type->className);
        EXPECT_STREQ(row.base, type->base->className) << row.name;
        EXPECT_STREQ("Physics2D", type->module) << row.name;
        EXPECT_EQ(row.isAbstract, type->isAbstract) << row.name;
        EXPECT_EQ(row.isAbstract, type->factory == nullptr) << row.name;
    }
    // The registered module and the manager are one object, reached through two types.
    EXPECT_EQ(GetPhysics2DWorldManager(), static_cast<Physics2DWorldManager*>(GetPhysics2DModule()));
}

TEST_F(Physics2DModuleTest, SimulateRefusesAutoSimulationNegativeTimeAndCallbacks)
{
    Physics2DLogCapture log;
    const char* negative = "Physics2D.Simulate(...) was called with a negative time.  This is not supported therefore the simulation was not run.";
    // An empty world refuses a negative time as any other does, and answers true
    // without a word for a step it has nothing to do in.
    Settings().SetAutoSimulation(false);
    ASSERT_TRUE(Manager().IsWorldEmpty());
    EXPECT_FALSE(Manager().Simulate(-1.0f));
    EXPECT_EQ(1, log.Count(negative));
    EXPECT_TRUE(Manager().Simulate(0.02f));
    // The fragment also matches the earlier refusal, so a count still at 1 shows that the
    // successful step logged nothing.
    EXPECT_EQ(1, log.Count("Physics2D.Simulate"));

    GameObject* ball = MakeBall("ball", Vector3f(0, 5, 0));
    EXPECT_FALSE(Manager().Simulate(-1.0f));
    EXPECT_EQ(2, log.Count(negative));
    EXPECT_TRUE(Manager().Simulate(0.02f));
    EXPECT_LT(ball->GetTransformPtr()->GetPosition().y, 5.0f);

    Settings().SetAutoSimulation(true);
    // The same time step succeeded above; only the auto simulation setting has changed.
    EXPECT_FALSE(Manager().Simulate(0.02f));
    EXPECT_EQ(1, log.Count("Physics2D.Simulate(...) was called but auto simulation is active."));
}

TEST_F(Physics2DModuleTest, SimulateFromInsideACallbackIsRefused)
{
    Settings().SetAutoSimulation(false);
    // The ball's bottom is at 0.55 - 0.5 = 0.05 and the ground's top at 0.5, so they overlap from
    // the start and the first step already delivers a message.
    GameObject* ball = MakeBall("ball", Vector3f(0, 0.55f, 0));
    MakeGround("ground", Vector2f(20, 1), Vector3f(0, 0, 0));
    MessageRecorder2D* recorder = AddRecorder(ball, "ball");
    // onMessage is a plain function pointer, so the lambda cannot capture and has to write to a
    // static. The assignment below sets it again, because the initialiser runs only once even if
    // the test is repeated in one process.
    static bool s_Result = true;
    s_Result = true;
    recorder->onMessage = [](MessageRecorder2D&, const char*, void*) { s_Result = GetPhysics2DWorldManager()->Simulate(0.02f); };
    Physics2DLogCapture log;
    ASSERT_TRUE(Manager().Simulate(0.02f));
    // Without a delivered message the nested Simulate would not have run, and the result below
    // would say nothing about it.
    ASSERT_FALSE(Recorded2DMessages().empty());
    EXPECT_FALSE(s_Result);
    // At least one, not exactly one: the hook calls Simulate for each message the ball receives.
    EXPECT_LE(1, log.Count("Physics2D.Simulate(...) was called from a physics callback.  This is not supported as it can cause many side effects"));
}

TEST_F(Physics2DModuleTest, LayerMatrixOperationsAndTheirRangeErrors)
{
    Physics2DLogCapture log;
    // 32 is one past the last layer. A bad layer number gives the answers of a layer that ignores
    // nothing: a full mask here, and false from GetIgnoreLayerCollision below.
    EXPECT_EQ(0xFFFFFFFFu, Settings().GetLayerCollisionMask(32));
    EXPECT_EQ(1, log.Count("Failed GetLayerCollisionMask : layer numbers must be between 0 and 31"));
    Settings().IgnoreLayerCollision(-1, 0, true);
    EXPECT_EQ(1, log.Count("Failed IgnoreLayerCollision : layer numbers must be between 0 and 31"));
    EXPECT_FALSE(Settings().GetIgnoreLayerCollision(0, 40));
    EXPECT_EQ(1, log.Count("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and 31"));

    Settings().IgnoreLayerCollision(3, 3, true);
    EXPECT_TRUE(Settings().GetIgnoreLayerCollision(3, 3));
    // Ignoring layer 3 against itself clears one bit of its own mask: 0xFFFFFFFF becomes
    // 0xFFFFFFF7.
    EXPECT_EQ(~(1u << 3), Settings().GetLayerCollisionMask(3));
    // Setting a mask writes one entry only.
    Settings().SetLayerCollisionMask(2, 0);
    // The first argument picks the mask and the second the bit. Layer 2 now has mask 0, while
    // layer 5 still has bit 2 set, so the two argument orders disagree.
    EXPECT_TRUE(Settings().GetIgnoreLayerCollision(2, 5));
    EXPECT_FALSE(Settings().GetIgnoreLayerCollision(5, 2));
}

TEST_F(Physics2DModuleTest, SettersClampAsTheSettingsDo)
{
    Settings().SetVelocityIterations(0);
    Settings().SetPositionIterations(-4);
    EXPECT_EQ(1, Settings().GetVelocityIterations());
    EXPECT_EQ(1, Settings().GetPositionIterations());
    Settings().SetDefaultContactOffset(5.0f);
    EXPECT_EQ(1.0f, Settings().GetDefaultContactOffset());
    // The setter also writes the engine's tuning, and it is the limited value 1 that arrives
    // there, not the 5 passed in.
    EXPECT_EQ(1.0f, g_b2Tuning.contactOffset);
    Settings().SetTimeToSleep(0.0f);
    EXPECT_FLOAT_EQ(0.0001f, g_b2Tuning.timeToSleep);
    // Reset alone, without an Awake after it, has to put the defaults back into the engine's
    // tuning.
    Settings().Reset();
    EXPECT_FLOAT_EQ(0.01f, g_b2Tuning.contactOffset);
    EXPECT_FLOAT_EQ(6.2831855f, g_b2Tuning.maxRotationSpeed);
    EXPECT_FLOAT_EQ(0.034906585f, g_b2Tuning.angularSleepTolerance);
}

// A NaN from a script lands at the low end of the setting's range, so the values the
// engine is given stay usable.
TEST_F(Physics2DModuleTest, NotANumberSettingsTakeTheLowEnd)
{
    // Ordered comparisons with NaN are false, so whether a clamp stops it depends on how its
    // comparisons are written.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        void (Physics2DSettings::*set)(float);
        float (Physics2DSettings::*get)() const;
        float low;
    } kCases[] = {
        {&Physics2DSettings::SetVelocityThreshold, &Physics2DSettings::GetVelocityThreshold, 0.0001f},
        {&Physics2DSettings::SetMaxAngularCorrection, &Physics2DSettings::GetMaxAngularCorrection, 0.0001f},
        {&Physics2DSettings::SetTimeToSleep, &Physics2DSettings::GetTimeToSleep, 0.0001f},
        {&Physics2DSettings::SetDefaultContactOffset, &Physics2DSettings::GetDefaultContactOffset, 0.0001f},
    };
    for (const auto& entry : kCases)
    {
        (Settings().*entry.set)(nan);
        EXPECT_EQ(entry.low, (Settings().*entry.get)());
    }
    EXPECT_EQ(0.0001f, g_b2Tuning.contactOffset);
    EXPECT_EQ(0.0001f, g_b2Tuning.timeToSleep);
    // Kept out of the table because its low end is 0.1 and the value is read from a field.
    Settings().SetContactArrowScale(nan);
    EXPECT_EQ(0.1f, Settings().contactArrowScale);
    Settings().Reset();
}

// Both changes must reach the world; only the waking depends on the new gravity being other than
// zero.
TEST_F(Physics2DModuleTest, ZeroGravityWakesNobodyAndOtherGravityWakesSleepers)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 5, 0));
    Rigidbody2D* body = ball->QueryComponent<Rigidbody2D>();
    body->Sleep();
    Settings().SetGravity(Vector2f(0, 0));
    EXPECT_TRUE(body->IsSleeping());
    EXPECT_EQ(0.0f, Manager().GetWorld()->m_gravity.y);
    Settings().SetGravity(Vector2f(0, -1));
    EXPECT_FALSE(body->IsSleeping());
    EXPECT_EQ(-1.0f, Manager().GetWorld()->m_gravity.y);
}

TEST_F(Physics2DModuleTest, AnEmptiedWorldIsRebuiltWithTheCurrentGravity)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 5, 0));
    b2World* before = Manager().GetWorld();
    Settings().SetGravity(Vector2f(1, 2));
    Manager().RecreateWorldIfEmpty();
    EXPECT_EQ(before, Manager().GetWorld()) << "a world with bodies stays";
    DestroyNow(ball);
    EXPECT_TRUE(Manager().IsWorldEmpty());
    Settings().SetGravity(Vector2f(3, -4));
    // Here the rebuild is reached through the unload callback and not by calling the manager.
    GetGlobalCallbacks().objectsUnloaded.Invoke();
    // The world is fetched again, because a rebuild may have left the earlier pointer dangling.
    ASSERT_NE(nullptr, Manager().GetWorld());
    EXPECT_EQ(3.0f, Manager().GetWorld()->m_gravity.x);
    EXPECT_EQ(-4.0f, Manager().GetWorld()->m_gravity.y);
}

TEST_F(Physics2DModuleTest, ABallFallsAndLandsOnTheGround)
{
    GameObject* ball = MakeBall("ball", Vector3f(0, 5, 7));
    MakeGround("ground", Vector2f(20, 1));
    // 150 steps of 0.02 make 3 seconds, enough to fall 4 units and settle. The ball then rests at
    // the ground's top, 0.5, plus its radius, 0.5, which gives y = 1.
    StepTimes(150);
    const Vector3f position = ball->GetTransformPtr()->GetPosition();
    EXPECT_NEAR(1.0f, position.y, 0.02f);
    EXPECT_NEAR(0.0f, position.x, 0.001f);
    EXPECT_EQ(7.0f, position.z) << "the physics never changes z";
}
} // namespace
