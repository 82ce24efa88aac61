/*
 * Exercises the scripting services against the live runtime: domains and thread attachment,
 * collection, the liveness walk, and the hooks through which core code reaches the runtime. The
 * fixture makes sure of the runtime before each test. The liveness callbacks report into one
 * static record, which the test resets before a walk and reads after it.
 */
#include "Runtime/Mono/ScriptingAPI.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/ScriptingStringServices.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
class ScriptingServicesTest : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the bodies may call the
    // runtime without checking it again.
    void SetUp() override { ASSERT_TRUE(EnsureTestRuntime()); }
};

struct LivenessRecord
{
    std::vector<ManagedObjectPtr> found;
    int worldStops = 0;
    int worldStarts = 0;
};
// Static because the callbacks are lambdas without captures, passed on as plain functions; they
// have no other way here to reach the test's data.
LivenessRecord s_Liveness;
} // namespace

TEST_F(ScriptingServicesTest, DomainsAndThreadAttachment)
{
    EXPECT_TRUE(scripting::HasCurrentDomain());
    EXPECT_EQ(scripting::GetRootDomain(), scripting::GetCurrentDomain());
    EXPECT_NE(nullptr, scripting::GetCurrentThread());
    bool unattachedSeesNone = false;
    bool attachedSeesOne = false;
    bool domainWhileAttached = false;
    ManagedDomainPtr domain = scripting::GetRootDomain();
    // The worker only stores its findings, and the test judges them after join, which also makes
    // reading the plain bools free of a race.
    std::thread worker([&] {
        unattachedSeesNone = scripting::GetCurrentThread() == nullptr;
        ManagedThreadPtr thread = scripting::AttachThread(domain);
        attachedSeesOne = thread != nullptr && scripting::GetCurrentThread() == thread;
        domainWhileAttached = scripting::GetCurrentDomain() == domain;
        scripting::DetachThread(thread);
    });
    worker.join();
    EXPECT_TRUE(unattachedSeesNone);
    EXPECT_TRUE(attachedSeesOne);
    EXPECT_TRUE(domainWhileAttached);
    EXPECT_FALSE(scripting::IsDebuggerAttached());
}

TEST_F(ScriptingServicesTest, GarbageCollectionFromNativeCodeAndTheCounter)
{
    ASSERT_GE(scripting::GetMaxGCGeneration(), 0);
    scripting::CollectGarbage(scripting::GetMaxGCGeneration());
    scripting::GarbageCollect(0);
    EXPECT_GT(scripting::GetHeapSize(), 0);
    EXPECT_GT(scripting::GetUsedHeapSize(), 0);
    // Compared with its own earlier value, because other code may already have moved the counter.
    const int32_t counter = scripting::GetCounter();
    scripting::IncrementCounter();
    EXPECT_EQ(counter + 1, scripting::GetCounter());
}

TEST_F(ScriptingServicesTest, LivenessReportsStronglyHeldObjectsOfTheFilterClassAndTheRoots)
{
    ManagedObjectPtr held = scripting::CreateObject(TestClass("Thing"));
    ManagedObjectPtr heldOther = scripting::CreateObject(TestClass("Unrelated"));
    ManagedObjectPtr root = scripting::CreateObject(TestClass("Thing"));
    ManagedReference strong;
    strong.AcquireStrong(held);
    ManagedReference strongOther;
    strongOther.AcquireStrong(heldOther);
    // Clears what an earlier run of this test in the same process would have left behind.
    s_Liveness = LivenessRecord();
    // The walk runs in a fixed order: begin, which stops the world, then statics and roots, then
    // end. AbstractThing is the filter class, so Thing objects are reported and Unrelated ones are
    // not.
    MonoLivenessState* state = scripting::BeginLivenessCalculation(
        TestClass("AbstractThing"), 100,
        [](MonoObject** objects, int count, void*) {
            for (int i = 0; i < count; ++i)
                s_Liveness.found.push_back(reinterpret_cast<ManagedObjectPtr>(objects[i]));
        },
        nullptr, [] { ++s_Liveness.worldStops; }, [] { ++s_Liveness.worldStarts; });
    EXPECT_EQ(1, s_Liveness.worldStops);
    scripting::LivenessFromStatics(state);
    // No ManagedReference holds root, so it is found by being passed in here. heldOther is passed
    // in too, and must still be filtered out.
    scripting::LivenessFromRoot(root, state);
    scripting::LivenessFromRoot(heldOther, state);
    scripting::EndLivenessCalculation(state);
    EXPECT_EQ(1, s_Liveness.worldStarts);
    // Asks only whether an object was reported; the order and number of reports are left open.
    auto contains = [](ManagedObjectPtr object) {
        for (ManagedObjectPtr found : s_Liveness.found)
            if (found == object)
                return true;
        return false;
    };
    EXPECT_TRUE(contains(held));
    EXPECT_TRUE(contains(root));
    EXPECT_FALSE(contains(heldOther));
    strong.Release();
    strongOther.Release();
}

TEST_F(ScriptingServicesTest, TheCoreReachesTheRuntimeThroughItsHooks)
{
    ScriptingStringServices& strings = GetScriptingStringServices();
    ManagedStringPtr text = strings.CreateString("hooked");
    EXPECT_EQ(6, strings.GetStringLength(text));
    EXPECT_STREQ("hooked", strings.ConvertStringToUTF8(text).c_str());
    EngineString marshalled;
    strings.MarshalStringArgument(marshalled, text);
    EXPECT_STREQ("hooked", marshalled.c_str());
    ASSERT_NE(nullptr, GetScriptingHandleFunctions());
    ManagedObjectPtr object = scripting::CreateObject(TestClass("Wrapper"));
    // The local's address serves merely as a distinctive pointer value to be read back from the
    // wrapper.
    int native = 0;
    GetScriptingHandleFunctions()->setNativeObjectPointer(object, &native);
    EXPECT_EQ(&native, scripting::GetWrapperNativePointer(object));
}
