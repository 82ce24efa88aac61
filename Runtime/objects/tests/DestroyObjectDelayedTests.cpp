#include "Runtime/objects/DestroyObjectDelayed.h"

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The least delayed call manager: calls are kept with the object's instance id and
// run, in order, when the clock passes their time and the id still names an object.
struct QueuedCall
{
    int32_t instanceID;
    DelayedCallFunction callback;
    void* userData;
    float due;
    float repeat;
};

std::vector<QueuedCall> g_Calls;
float g_Now = 0;
std::vector<Object*> g_Destroyed;
// Objects the fake destruction rules refuse (as a component another one needs).
std::vector<Object*> g_Refused;

void Schedule(Object* object, DelayedCallFunction callback, void* userData, float delay, DelayedCallCleanupFunction, float repeat)
{
    g_Calls.push_back({object->GetInstanceID(), callback, userData, g_Now + delay, repeat});
}

void Destroy(Object* object, bool allowDependencies)
{
    EXPECT_FALSE(allowDependencies);
    for (Object* refused : g_Refused)
    {
        if (refused == object)
            return;
    }
    g_Destroyed.push_back(object);
    DeleteObject(object);
}

void Advance(float seconds)
{
    g_Now += seconds;
    std::vector<QueuedCall> pending;
    for (const QueuedCall& call : g_Calls)
    {
        if (call.due > g_Now)
        {
            pending.push_back(call);
            continue;
        }
        if (Object* object = GetInstanceIDTable()->Find(call.instanceID))
        {
            EXPECT_EQ(0, call.callback(object, call.userData));
        }
    }
    g_Calls = pending;
}

class DestroyObjectDelayedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Calls.clear();
        g_Destroyed.clear();
        g_Refused.clear();
        g_Now = 0;
        m_InstalledSchedule = GetDelayedCallScheduler();
        m_InstalledDestroy = GetDestroyObjectImmediateFunction();
        SetDelayedCallScheduler(Schedule);
        SetDestroyObjectImmediateFunction(Destroy);
    }
    // The hooks the runtime installed go back for the tests that follow in this process.
    void TearDown() override
    {
        SetDelayedCallScheduler(m_InstalledSchedule);
        SetDestroyObjectImmediateFunction(m_InstalledDestroy);
    }

    ScheduleDelayedCallFunction m_InstalledSchedule = nullptr;
    DestroyObjectImmediateFunction m_InstalledDestroy = nullptr;
};
} // namespace

TEST_F(DestroyObjectDelayedTest, TheObjectGoesWhenTheDelayHasPassed)
{
    TestAsset* asset = NewTestObject<TestAsset>();
    const int32_t id = asset->GetInstanceID();
    DestroyObjectDelayed(asset, 2.0f);
    ASSERT_EQ(1u, g_Calls.size());
    EXPECT_EQ(nullptr, g_Calls[0].userData);
    EXPECT_EQ(0.0f, g_Calls[0].repeat);
    Advance(1.0f);
    EXPECT_NE(nullptr, GetInstanceIDTable()->Find(id));
    Advance(1.5f);
    EXPECT_EQ(nullptr, GetInstanceIDTable()->Find(id));
    EXPECT_EQ(1u, g_Destroyed.size());
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(DestroyObjectDelayedTest, GoneOrRefusedObjectsAreLeftAlone)
{
    // Destroyed by other means first: the callback never runs.
    TestAsset* early = NewTestObject<TestAsset>();
    DestroyObjectDelayed(early, 1.0f);
    DeleteObject(early);
    // Two delayed destructions: the first destroys, the second finds nothing.
    TestAsset* twice = NewTestObject<TestAsset>();
    DestroyObjectDelayed(twice, 1.0f);
    DestroyObjectDelayed(twice, 2.0f);
    // Refused by the destruction rules: it stays and is not queued again.
    TestAsset* needed = NewTestObject<TestAsset>();
    const int32_t neededID = needed->GetInstanceID();
    g_Refused.push_back(needed);
    DestroyObjectDelayed(needed, 1.0f);
    Advance(5.0f);
    EXPECT_EQ(1u, g_Destroyed.size());
    EXPECT_EQ(static_cast<Object*>(twice), g_Destroyed[0]);
    EXPECT_EQ(needed, GetInstanceIDTable()->Find(neededID));
    EXPECT_TRUE(g_Calls.empty());
    DeleteObject(needed);

    // Without the hooks nothing is scheduled or destroyed.
    SetDelayedCallScheduler(nullptr);
    SetDestroyObjectImmediateFunction(nullptr);
    TestAsset* kept = NewTestObject<TestAsset>();
    DestroyObjectDelayed(kept, 0.0f);
    EXPECT_EQ(0, DestroyObjectDelayedCallback(kept, nullptr));
    EXPECT_TRUE(g_Calls.empty());
    DeleteObject(kept);
}
