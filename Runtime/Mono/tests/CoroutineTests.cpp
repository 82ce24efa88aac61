/*
 * Runs coroutines, delayed invokes, messages, destruction, component queries and scriptable
 * objects through a live test runtime. The test scripts report what they do through registered
 * native functions that append to one shared list; a test drives time with Frame, then takes the
 * list and compares the exact order. SetUp installs a new delayed-call manager and notes the
 * number of live coroutines, and TearDown expects that number again. A test that keeps a
 * coroutine's managed object must therefore let go of it, either itself or through the probe
 * scripts' GiveUpAll.
 */
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/BindingSupport_local.h"

#include "Runtime/Mono/CachedMethodLookup.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Mono/ComponentsByManagedType.h"
#include "Runtime/Mono/ManagedAttributeManager.h"
#include "Runtime/Mono/ScriptDestroy.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ZuvuvezuvoVovizaCreation.h"
#include "Runtime/Mono/ScriptingExceptionLog.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
using Steps = std::vector<std::string>;
// File-wide because the native functions called by scripts have no access to the fixture. SetUp
// clears it, so steps do not carry over between tests.
Steps s_Steps;

// Swapping hands over the steps and leaves the list empty, so each comparison covers just what
// happened since the one before.
Steps TakeSteps()
{
    Steps steps;
    steps.swap(s_Steps);
    return steps;
}

void Steps_Record(ManagedStringPtr what)
{
    s_Steps.push_back(scripting::ConvertStringToUTF8(what).c_str());
}

// Appends a space and the number with up to nine significant digits, enough to tell floats apart:
// 5 gives "int 5", and the float nearest to 0.1 gives "float 0.100000001".
void Steps_RecordNumber(ManagedStringPtr what, double value)
{
    char number[32];
    snprintf(number, sizeof(number), " %.9g", value);
    s_Steps.push_back(std::string(scripting::ConvertStringToUTF8(what).c_str()) + number);
}

// Lets a script destroy its own GameObject in the middle of a call. A null component, one without
// a native side, or one without a GameObject is ignored.
void Steps_DestroyGameObjectNow(ManagedObjectPtr component)
{
    auto* native = component != nullptr ? static_cast<Component*>(scripting::GetWrapperNativePointer(component)) : nullptr;
    if (native != nullptr && native->GetGameObjectPtr() != nullptr)
        DestroyObjectImmediate(native->GetGameObjectPtr());
}

// The bindings of the scripts' coroutine calls, as the engine's bindings resolve them.
MonoBehaviour& Self(ManagedObjectPtr self)
{
    // A managed object can be non-null while its native side is gone, so the native pointer is
    // what decides.
    auto* behaviour = self != nullptr ? static_cast<MonoBehaviour*>(scripting::GetWrapperNativePointer(self)) : nullptr;
    if (behaviour == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(self);
    // Relies on the raise above not coming back here, since a null pointer would otherwise be
    // dereferenced.
    return *behaviour;
}

// Answers with the coroutine's managed object, or null when the routine ended in its first step or
// the GameObject is inactive.
ManagedObjectPtr Binding_StartCoroutineAuto(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    return Self(self).StartCoroutineFromEnumerator(routine);
}

void Binding_StopCoroutineByName(ManagedObjectPtr self, ManagedStringPtr name)
{
    Self(self).StopCoroutineByName(scripting::ConvertStringToUTF8(name).c_str());
}

void Binding_StopCoroutineViaEnumerator(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    Self(self).StopCoroutineByEnumerator(routine);
}

// Takes the managed Coroutine object and not an enumerator, so the native record is unwrapped
// first.
void Binding_StopCoroutine(ManagedObjectPtr self, ManagedObjectPtr routine)
{
    Self(self).StopCoroutine(Coroutine::FromManagedObject(routine));
}

void Binding_StopAllCoroutines(ManagedObjectPtr self)
{
    Self(self).StopAllCoroutines();
}

// A rate of 0 means the method runs once; the repeating variant passes its rate through.
void Binding_Invoke(ManagedObjectPtr self, ManagedStringPtr name, float time)
{
    Self(self).InvokeDelayed(name, time, 0.0f);
}

void Binding_InvokeRepeating(ManagedObjectPtr self, ManagedStringPtr name, float time, float rate)
{
    Self(self).InvokeDelayed(name, time, rate);
}

void Binding_CancelInvoke(ManagedObjectPtr self, ManagedStringPtr name)
{
    Self(self).CancelInvoke(name);
}

void Binding_CancelInvokeAll(ManagedObjectPtr self)
{
    Self(self).CancelAllInvokes();
}

bool Binding_IsInvoking(ManagedObjectPtr self, ManagedStringPtr name)
{
    return Self(self).IsInvoking(name);
}

bool Binding_IsInvokingAll(ManagedObjectPtr self)
{
    return Self(self).IsInvokingAny();
}

// Fills the caller's list from the component's GameObject and everything below it, inactive ones
// included. A null source leaves the query without a GameObject.
void Binding_FillComponentList(ManagedObjectPtr from, ManagedTypeObjectPtr type, ManagedObjectPtr list)
{
    ComponentQuery query;
    query.gameObject = from != nullptr ? static_cast<Component*>(scripting::GetWrapperNativePointer(from))->GetGameObjectPtr() : nullptr;
    query.type = type;
    query.resultList = list;
    query.recursive = true;
    query.includeInactive = true;
    FindComponentsOfManagedType(query);
}

// Called for the managed Coroutine object with the raw record pointer. It drops the managed side's
// hold; a record that is already finished is freed by this.
void Binding_ReleaseCoroutine(void* record)
{
    Coroutine::ReleaseManagedHold(static_cast<Coroutine*>(record));
}

// An operation that finishes when the test says so.
class TestOperation : public AsyncOperation
{
public:
    TestOperation() : AsyncOperation(kMemDefault) {}
    bool IsDone() const override { return done; }
    float GetProgress() const override { return done ? 1.0f : 0.0f; }
    // Setting it tells nobody: the test also has to call InvokeCompletion for a waiter to go on.
    bool done = false;
};

// Supplies script components, calls into their methods and a hand-driven frame. It owns the
// delayed-call manager, so tests can count its entries to see which waits and invokes are still
// pending.
class CoroutineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
        // The native functions are the same for the whole process, so they are registered by the
        // first test that runs and not again.
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            // The names must match namespace, class and method on the managed side. The casts hide
            // the signatures from the compiler, so a changed parameter list has to be matched by
            // hand in the function above.
            const std::pair<const char*, const void*> calls[] = {
                {"Game.Steps::Record", reinterpret_cast<const void*>(Steps_Record)},
                {"Game.Steps::RecordNumber", reinterpret_cast<const void*>(Steps_RecordNumber)},
                {"Game.Steps::DestroyGameObjectNow", reinterpret_cast<const void*>(Steps_DestroyGameObjectNow)},
                {"QuarnEngine.MonoBehaviour::StartCoroutine_Auto_Internal", reinterpret_cast<const void*>(Binding_StartCoroutineAuto)},
                {"QuarnEngine.MonoBehaviour::StopCoroutine", reinterpret_cast<const void*>(Binding_StopCoroutineByName)},
                {"QuarnEngine.MonoBehaviour::StopCoroutineViaEnumerator_Auto", reinterpret_cast<const void*>(Binding_StopCoroutineViaEnumerator)},
                {"QuarnEngine.MonoBehaviour::StopCoroutine_Auto", reinterpret_cast<const void*>(Binding_StopCoroutine)},
                {"QuarnEngine.MonoBehaviour::StopAllCoroutines", reinterpret_cast<const void*>(Binding_StopAllCoroutines)},
                {"QuarnEngine.Coroutine::ReleaseCoroutine", reinterpret_cast<const void*>(Binding_ReleaseCoroutine)},
                {"Game.ComponentLists::Fill", reinterpret_cast<const void*>(Binding_FillComponentList)},
                {"QuarnEngine.MonoBehaviour::Invoke", reinterpret_cast<const void*>(Binding_Invoke)},
                {"QuarnEngine.MonoBehaviour::InvokeRepeating", reinterpret_cast<const void*>(Binding_InvokeRepeating)},
                {"QuarnEngine.MonoBehaviour::CancelInvoke", reinterpret_cast<const void*>(Binding_CancelInvoke)},
                {"QuarnEngine.MonoBehaviour::Internal_CancelInvokeAll", reinterpret_cast<const void*>(Binding_CancelInvokeAll)},
                {"QuarnEngine.MonoBehaviour::IsInvoking", reinterpret_cast<const void*>(Binding_IsInvoking)},
                {"QuarnEngine.MonoBehaviour::Internal_IsInvokingAll", reinterpret_cast<const void*>(Binding_IsInvokingAll)},
            };
            for (const auto& [name, function] : calls)
                scripting::RegisterInternalCall(name, function);
        }
        // A new manager for each test, so GetEntryCount starts from 0 and no call from an earlier
        // test can fire.
        delayed = static_cast<DelayedCallManager*>(Object::Produce(
            &DelayedCallManager::s_TypeRecord, &DelayedCallManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Engine code finds the manager through this slot, so it has to be set before any script
        // starts a wait.
        GetManagerContext().SetManager(kManagerDelayedCallManager, delayed);
        // Resets the clocks, so the due times worked out in the tests do not depend on what ran
        // before.
        GetFrameClocks() = FrameClocks();
        // A baseline and not an assumed 0: the tests compare against it.
        liveBefore = Coroutine::GetLiveCount();
        s_Steps.clear();
    }

    // The order matters. Probes let go of their coroutine objects while their instances still
    // exist, then the GameObjects go, then the script assets. The delayed-call manager stays
    // installed until after that, because stopping a coroutine cancels its entry there.
    void TearDown() override
    {
        // These are raw pointers, so a test must not destroy a CoroutineProbe or InvokeProbe
        // before it ends.
        for (MonoBehaviour* probe : probes)
            Call(probe, "GiveUpAll");
        // By id: a GameObject destroys its children with it, and scripts destroy some.
        for (int32_t id : gameObjects)
            DestroyObjectImmediate(FindInstanceIDInTable(id));
        for (MonoScript* script : scripts)
        {
            script->CleanupOnMainThread();
            DeleteObject(script);
        }
        // The slot is emptied before the delete so that nothing can find the dead manager.
        GetManagerContext().SetManager(kManagerDelayedCallManager, nullptr);
        DeleteObject(delayed);
        // Catches coroutine records leaked by the test, for instance a kept handle that was not
        // released.
        EXPECT_EQ(liveBefore, Coroutine::GetLiveCount());
    }

    // Makes a GameObject named "probe" with a Transform at index 0 and the script at index 1. The
    // name appears in expected messages. With active set to false the script sits on an inactive
    // GameObject from the start.
    MonoBehaviour* NewProbe(const char* className = "CoroutineProbe", bool active = true)
    {
        GameObject* gameObject = CreateGameObjectWithHideFlags("probe", active, 0, "Transform", nullptr);
        gameObjects.push_back(gameObject->GetInstanceID());
        return AddBehaviour(gameObject, className);
    }

    // Makes a new script asset on every call, attaches an empty script component without the usual
    // checks and then gives it the script by id. Skipping the checks means no required components
    // are added behind the test's back.
    MonoBehaviour* AddBehaviour(GameObject* gameObject, const char* className)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
        script->Awake(kAwakeDefault);
        scripts.push_back(script);
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
        behaviour->SetScript(script->GetInstanceID(), nullptr);
        // Only these two classes are recorded for the GiveUpAll call in TearDown. With other
        // scripts, a test that starts coroutines has to release the kept objects itself.
        if (strcmp(className, "CoroutineProbe") == 0 || strcmp(className, "InvokeProbe") == 0)
            probes.push_back(behaviour);
        return behaviour;
    }

    // Calls a public method of the script; its result.
    static ManagedObjectPtr Call(MonoBehaviour* behaviour, const char* name, const char* text = nullptr)
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethodByName(behaviour->GetInstance(), name);
        if (text != nullptr)
            call.AddString(text);
        // An exception ends up in this local and is not reported, so a failing script method shows
        // only in the missing steps or result.
        ManagedObjectPtr exception = nullptr;
        return call.Invoke(&exception);
    }

    // The script's AsyncOperation object of a native operation.
    static ManagedObjectPtr OperationObject(AsyncOperation* operation)
    {
        // Unlike WrapAsyncOperation, this just stores the pointer and takes no reference, so the
        // counts in the tests cover the test's own reference and the waiting coroutine's.
        ManagedObjectPtr object = scripting::CreateObject(GetCoreScriptingClasses().Class(9));
        scripting::SetWrapperNativePointer(object, operation);
        return object;
    }

    // The name becomes the prefix of the steps, as in "a waits" and "a resumed", which keeps
    // several waiters apart.
    static void WaitForOperation(MonoBehaviour* behaviour, const char* name, ManagedObjectPtr operation)
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethodByName(behaviour->GetInstance(), "StartWaitForOperation");
        call.AddString(name);
        call.AddObject(operation);
        ManagedObjectPtr exception = nullptr;
        call.Invoke(&exception);
    }

    // The probe's Run (name, delay, rate); a null name passes null.
    static void Run(MonoBehaviour* behaviour, const char* name, float delay, float rate)
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethodByName(behaviour->GetInstance(), "Run");
        // A null name still has to fill its place, or delay and rate would move up by one
        // parameter.
        if (name != nullptr)
            call.AddString(name);
        else
            call.AddNullObject();
        call.AddFloat(delay);
        call.AddFloat(rate);
        ManagedObjectPtr exception = nullptr;
        call.Invoke(&exception);
    }

    static ManagedObjectPtr CallWithFloat(MonoBehaviour* behaviour, const char* name, float value)
    {
        ManagedMethodCall call;
        call.ConstructForInstanceMethodByName(behaviour->GetInstance(), name);
        call.AddFloat(value);
        ManagedObjectPtr exception = nullptr;
        return call.Invoke(&exception);
    }

    // One frame as the player loop runs it: the fixed step, the scripts' Update, the
    // delayed calls after it, the end of the frame.
    void Frame(double deltaTime = 0.1)
    {
        // All the clocks get the same time, so a call due at 0.15 runs in the second 0.1 frame
        // whichever clock it waits on.
        FrameClocks& clocks = GetFrameClocks();
        ++clocks.frameCount;
        clocks.frameTime += deltaTime;
        clocks.fixedTime = clocks.frameTime;
        clocks.currentTime = clocks.frameTime;
        // The passes must stay in this order. The expected steps depend on fixed-clock calls
        // coming before Update and frame-clock calls after it.
        delayed->Update(kDelayedCallFixedClock);
        GetUpdateBehaviourManager()->Update();
        delayed->Update(kDelayedCallFrameClock);
        delayed->Update(0x20);
    }

    MonoManager* manager = nullptr;
    DelayedCallManager* delayed = nullptr;
    // Ids and not pointers, because several tests destroy these GameObjects or their parents
    // before TearDown gets to them.
    std::vector<int32_t> gameObjects;
    std::vector<MonoScript*> scripts;
    // Filled by AddBehaviour and used by TearDown to release kept coroutine objects.
    std::vector<MonoBehaviour*> probes;
    int32_t liveBefore = 0;
};
} // namespace

// The unused-asset collection walks the managed side from each script component it
// visits: its instance and the enumerator of every coroutine running on it, whose
// locals may hold the only reference to an asset between two steps.
TEST_F(CoroutineTest, ARunningCoroutinesEnumeratorIsARootOfTheUnusedAssetWalk)
{
    // Reads from the scripting library a value it recorded during the last walk. It gives -1 when
    // the function or the record is missing, which then fails the comparison below.
    auto rootsOfLastWalk = []() {
        auto read = reinterpret_cast<int (*)(const char*, intptr_t*)>(dlsym(GetScriptingRuntimeLibrary(), "quarn_shim_get_recorded_setting"));
        intptr_t roots = -1;
        if (read == nullptr || read("mono_quarn_liveness_calculation_from_root", &roots) == 0)
            return intptr_t(-1);
        return roots;
    };
    MonoBehaviour* probe = NewProbe();
    ASSERT_NE(nullptr, Call(probe, "StartNullYields"));
    // Exactly one coroutine must be running, because the test compares root counts that differ by
    // that one enumerator.
    ASSERT_EQ(1, probe->GetCoroutines().Count());
    UnloadUnusedAssets(true);
    const intptr_t whileRunning = rootsOfLastWalk();
    // At least the script's instance and the enumerator. Other live script components may add
    // more, so only the lower bound is fixed.
    ASSERT_GE(whileRunning, 2);

    probe->StopAllCoroutines();
    ASSERT_TRUE(probe->GetCoroutines().IsEmpty());
    UnloadUnusedAssets(true);
    // The same walk with the coroutine stopped has one root fewer, for example 1 after 2. The
    // instance is still counted.
    EXPECT_EQ(whileRunning - 1, rootsOfLastWalk());
    TakeSteps();
}

// Follows one coroutine from its first step to its end, and shows that its record outlives the run
// for as long as the script keeps the managed object.
TEST_F(CoroutineTest, ANullYieldContinuesAfterTheNextFramesUpdateAndAKeptRecordLivesUntilItsObjectLetsGo)
{
    MonoBehaviour* probe = NewProbe();
    ManagedObjectPtr handle = Call(probe, "StartNullYields");
    EXPECT_EQ((Steps{"null 0"}), TakeSteps());
    ASSERT_NE(nullptr, handle);
    Coroutine* record = Coroutine::FromManagedObject(handle);
    ASSERT_NE(nullptr, record);
    // The script stored the handle, which counts as one hold separate from the running coroutine.
    EXPECT_EQ(1, record->keptByManagedObject);
    EXPECT_EQ(1, probe->GetCoroutines().Count());

    // Not again in the frame that yielded.
    delayed->Update(kDelayedCallFrameClock);
    EXPECT_TRUE(TakeSteps().empty());
    Frame();
    EXPECT_EQ((Steps{"Update", "null 1"}), TakeSteps());
    Frame();
    EXPECT_EQ((Steps{"Update", "null 2"}), TakeSteps());
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
    // Reading the record here is valid only because the managed object still holds it.
    EXPECT_TRUE(record->done);
    // Finished, but one above the baseline until GiveUpKept drops the hold on the next line.
    EXPECT_EQ(liveBefore + 1, Coroutine::GetLiveCount());
    Call(probe, "GiveUpKept");
    EXPECT_EQ(liveBefore, Coroutine::GetLiveCount());

    // Ended in its first step: no object, no record.
    EXPECT_EQ(nullptr, Call(probe, "StartEmpty"));
    EXPECT_EQ((Steps{"empty"}), TakeSteps());
    EXPECT_EQ(liveBefore, Coroutine::GetLiveCount());
    EXPECT_EQ(0u, delayed->GetEntryCount());
}

// Checks in which pass of the frame a wait ends, by where its step stands relative to "Update".
TEST_F(CoroutineTest, EveryKindOfWaitContinuesAtItsOwnPoint)
{
    MonoBehaviour* probe = NewProbe();
    CallWithFloat(probe, "StartSeconds", 0.25f);
    EXPECT_EQ((Steps{"seconds 0"}), TakeSteps());
    // Frames are 0.1 long, so the time goes 0.1, 0.2, 0.3. The wait of 0.25 is not over after two
    // frames and ends in the third, after Update.
    Frame();
    Frame();
    EXPECT_EQ((Steps{"Update", "Update"}), TakeSteps());
    Frame();
    EXPECT_EQ((Steps{"Update", "seconds 1"}), TakeSteps());

    // Fixed step, end of frame, then an unknown value waits one frame.
    Call(probe, "StartSpecial");
    EXPECT_EQ((Steps{"special 0"}), TakeSteps());
    Frame();
    // Both waits end in one frame: the fixed step before Update, the end of the frame after it.
    EXPECT_EQ((Steps{"special 1", "Update", "special 2"}), TakeSteps());
    Frame();
    EXPECT_EQ((Steps{"Update", "special 3"}), TakeSteps());
    EXPECT_EQ(0u, delayed->GetEntryCount());
}

// An endless wait must stay pending without blocking the queue for calls that are due.
TEST_F(CoroutineTest, ANaNDelayIsReportedAndNeverEndsWithoutHoldingUpOtherWaits)
{
    MonoBehaviour* probe = NewProbe();
    {
        CapturedLog log;
        CallWithFloat(probe, "StartSeconds", std::nanf(""));
        EXPECT_TRUE(log.Contains("float.NaN has been passed into WaitForSeconds which will result in an infinite wait time."));
    }
    Call(probe, "StartNullYields");
    // Three frames of 1000 seconds would end an ordinary wait, while the null yields still advance
    // one per frame.
    for (int frame = 0; frame < 3; ++frame)
        Frame(1000.0);
    EXPECT_EQ((Steps{"seconds 0", "null 0", "Update", "null 1", "Update", "null 2", "Update"}), TakeSteps());
    // The one entry left is the wait for NaN; stopping the coroutines is what removes it.
    EXPECT_EQ(1u, delayed->GetEntryCount());
    Call(probe, "GiveUpKept");
    Call(probe, "StopAll");
    EXPECT_EQ(0u, delayed->GetEntryCount());
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
}

TEST_F(CoroutineTest, AYieldedEnumeratorRunsAtOnceAndItsParentContinuesWhenItEnds)
{
    MonoBehaviour* probe = NewProbe();
    Call(probe, "StartOuter");
    // The inner routine's first step runs inside the outer one's yield, with no frame between
    // them.
    EXPECT_EQ((Steps{"outer 0", "inner 0"}), TakeSteps());
    // Parent and child are both listed on the behaviour while the child runs.
    EXPECT_EQ(2, probe->GetCoroutines().Count());
    Frame();
    // When the inner routine ends, the outer one continues in the same pass and does not wait for
    // another frame.
    EXPECT_EQ((Steps{"Update", "inner 1", "outer 1"}), TakeSteps());
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
    Call(probe, "GiveUpKept");

    // Stopping the parent by its object cancels the child's pending step too.
    Call(probe, "StartOuter");
    TakeSteps();
    Call(probe, "StopKept");
    // The pending entry belonged to the child, as the parent was waiting for it. Stopping the
    // parent has to reach down to that entry.
    EXPECT_EQ(0u, delayed->GetEntryCount());
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
    Frame();
    EXPECT_EQ((Steps{"Update"}), TakeSteps());
    Call(probe, "GiveUpKept");
}

// The child fails before it can suspend, so nothing is left that would resume the parent. The
// parent must then be ended as well, or its record would stay alive with no one to continue it.
TEST_F(CoroutineTest, AYieldedEnumeratorThatThrowsAtOnceEndsItsParentWithoutLeakingIt)
{
    MonoBehaviour* probe = NewProbe();
    CapturedLog log;
    Coroutine* parent = Coroutine::FromManagedObject(Call(probe, "StartYieldsThrowing"));
    EXPECT_EQ((Steps{"parent 0", "throwing"}), TakeSteps());
    EXPECT_TRUE(log.Contains("step failed"));
    // Nothing will continue the parent, so it ended in its first step: no record.
    EXPECT_EQ(nullptr, parent);
    EXPECT_EQ(liveBefore, Coroutine::GetLiveCount());
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
    Frame();
    // No further parent step shows up in the next frame.
    EXPECT_EQ((Steps{"Update"}), TakeSteps());
}

// A finishing coroutine can resume one waiter. The second waiter is refused with a message, and a
// wait for one that has already finished does not suspend at all.
TEST_F(CoroutineTest, OnlyOneCoroutineMayWaitForAnotherAndAFinishedOneContinuesAtOnce)
{
    MonoBehaviour* probe = NewProbe();
    Call(probe, "StartNullYields");
    Call(probe, "StartWaiter", "a");
    {
        CapturedLog log;
        Call(probe, "StartWaiter", "b");
        EXPECT_TRUE(log.Contains("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!"));
    }
    // "b waits" is recorded before the yield is examined, so it appears although the wait is
    // refused.
    EXPECT_EQ((Steps{"null 0", "a waits", "b waits"}), TakeSteps());
    Frame();
    Frame();
    // "a resumed" comes in the same pass as the last step of the routine it waited for.
    EXPECT_EQ((Steps{"Update", "null 1", "Update", "null 2", "a resumed"}), TakeSteps());
    Frame();
    // The refused waiter does not come back later: the third frame shows Update alone.
    EXPECT_EQ((Steps{"Update"}), TakeSteps());

    Call(probe, "StartWaiter", "c");
    // The first routine is finished but still kept by the script, so the yield is met at once and
    // both steps come from the one call.
    EXPECT_EQ((Steps{"c waits", "c resumed"}), TakeSteps());
    Call(probe, "GiveUpKept");
}

TEST_F(CoroutineTest, CoroutinesStopByNameByEnumeratorAndWhenTheirObjectIsDeactivated)
{
    // Start as a coroutine, stopped by its method name.
    MonoBehaviour* starter = NewProbe("CoroutineStartProbe");
    Frame();
    Frame();
    // Start is itself a coroutine here: the first frame runs its first step, the second frame
    // continues it.
    EXPECT_EQ((Steps{"start 0", "start 1"}), TakeSteps());
    starter->StopCoroutineByName("Start");
    EXPECT_TRUE(starter->GetCoroutines().IsEmpty());
    Frame();
    EXPECT_TRUE(TakeSteps().empty());

    MonoBehaviour* probe = NewProbe();
    Call(probe, "StartNullYields");
    // Stops by the enumerator that was passed to the start, so the step due in the next frame does
    // not run.
    Call(probe, "StopLastEnumerator");
    Frame();
    EXPECT_EQ((Steps{"null 0", "Update"}), TakeSteps());
    Call(probe, "GiveUpKept");

    // Deactivation stops them all; activation does not bring them back.
    Call(probe, "StartNullYields");
    Call(probe, "StartOuter");
    TakeSteps();
    probe->GetGameObjectPtr()->SetActive(false);
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
    // Deactivation also removes the pending entries, so nothing is left to fire after
    // reactivation.
    EXPECT_EQ(0u, delayed->GetEntryCount());
    probe->GetGameObjectPtr()->SetActive(true);
    Frame();
    EXPECT_EQ((Steps{"Update"}), TakeSteps());
    Call(probe, "GiveUpKept");
    EXPECT_EQ(0u, delayed->GetEntryCount());
}

TEST_F(CoroutineTest, AStepOfACoroutineStoppedThroughAnotherBehaviourReportsAContinueFailure)
{
    MonoBehaviour* owner = NewProbe();
    MonoBehaviour* stranger = NewProbe();
    Coroutine* record = Coroutine::FromManagedObject(Call(owner, "StartNullYields"));
    ASSERT_NE(nullptr, record);
    // The record is taken off its owner's list, but the pending call is filed under the owner and
    // is not cancelled by the other behaviour.
    stranger->StopCoroutine(record);
    EXPECT_TRUE(owner->GetCoroutines().IsEmpty());
    // This leftover entry is what fires in the next frame and finds a coroutine that cannot
    // continue.
    EXPECT_EQ(1u, delayed->GetEntryCount());
    CapturedLog log;
    Frame();
    EXPECT_EQ(1u, log.Count("Coroutine continue failure"));
    // The two updates come from the two probes; "null 1" is absent.
    EXPECT_EQ((Steps{"null 0", "Update", "Update"}), TakeSteps());
    Call(owner, "GiveUpKept");
}

TEST_F(CoroutineTest, AnInactiveObjectStartsNoCoroutine)
{
    MonoBehaviour* probe = NewProbe("CoroutineProbe", false);
    CapturedLog log;
    // Refused before the first step: no step is recorded and no record is created.
    EXPECT_EQ(nullptr, Call(probe, "StartNullYields"));
    EXPECT_TRUE(log.Contains("Coroutine couldn't be started because the the game object 'probe' is inactive!"));
    EXPECT_TRUE(TakeSteps().empty());
    EXPECT_EQ(liveBefore, Coroutine::GetLiveCount());
}

// Destroying an operation's script object (its InternalDestroy) makes the operation let
// go of the script object, then releases the script object's reference: an operation
// still held elsewhere (the queue) no longer keeps the script object.
TEST_F(CoroutineTest, DestroyingTheScriptObjectOfAHeldOperationDropsTheOperationsHoldOnIt)
{
    auto* operation = QUARN_NEW(TestOperation, kMemDefault)();
    ManagedObjectPtr object = binding::WrapAsyncOperation(operation, GetCoreScriptingClasses().Class(9));
    ASSERT_NE(nullptr, object);
    // One reference is the test's own, the other belongs to the script object.
    ASSERT_EQ(2, operation->GetRefCount());
    ASSERT_TRUE(operation->GetScriptingObject().HasHandle());
    ManagedMethodCall destroy;
    destroy.ConstructForInstanceMethodByName(object, "Release");
    ManagedObjectPtr exception = nullptr;
    destroy.Invoke(&exception);
    ASSERT_EQ(nullptr, exception);
    // The script object's reference is gone and the test's remains, so the operation is still
    // valid below.
    EXPECT_EQ(1, operation->GetRefCount());
    EXPECT_FALSE(operation->GetScriptingObject().HasHandle());
    operation->done = true;
    // Completing an operation whose script object has been released must work without it.
    operation->InvokeCompletion();
    operation->Release();
}

// A waiting coroutine holds a reference to the operation and occupies its single resume callback.
// Both must be given back when the operation completes and when the waiter is stopped.
TEST_F(CoroutineTest, AnAsynchronousOperationResumesItsOneWaiterWhenItCompletes)
{
    MonoBehaviour* probe = NewProbe();
    auto* operation = QUARN_NEW(TestOperation, kMemDefault)();
    ManagedObjectPtr object = OperationObject(operation);
    WaitForOperation(probe, "a", object);
    // The test's reference plus the one taken by the waiting coroutine.
    EXPECT_EQ(2, operation->GetRefCount());
    EXPECT_TRUE(operation->HasResumeCallback());
    {
        // A second waiter is told and goes on next frame.
        CapturedLog log;
        WaitForOperation(probe, "b", object);
        EXPECT_TRUE(log.Contains("This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be yielded once."));
    }
    Frame();
    // The refused waiter is treated like a null yield and resumes in this frame, while the first
    // keeps waiting for the operation.
    EXPECT_EQ((Steps{"a waits", "b waits", "Update", "b resumed"}), TakeSteps());
    operation->done = true;
    operation->InvokeCompletion();
    // The waiter runs inside InvokeCompletion; no frame is needed.
    EXPECT_EQ((Steps{"a resumed"}), TakeSteps());
    EXPECT_FALSE(operation->HasResumeCallback());
    EXPECT_EQ(1, operation->GetRefCount());

    // A finished operation waits one frame; a stopped waiter lets go of its operation.
    WaitForOperation(probe, "c", object);
    Frame();
    // A finished operation does not continue at once the way a finished coroutine does: the resume
    // comes after the next Update.
    EXPECT_EQ((Steps{"c waits", "Update", "c resumed"}), TakeSteps());
    operation->done = false;
    WaitForOperation(probe, "d", object);
    Call(probe, "StopAll");
    EXPECT_FALSE(operation->HasResumeCallback());
    EXPECT_EQ(1, operation->GetRefCount());
    operation->InvokeCompletion();
    // Only the step from before the stop is there, so the late completion resumed nobody.
    EXPECT_EQ((Steps{"d waits"}), TakeSteps());
    operation->Release();
}

namespace
{
// Boxes the value from its address. The class picked by the index must have the layout of T;
// nothing here checks that, so the typed helpers below pair them.
template<typename T>
ManagedObjectPtr Boxed(int32_t commonIndex, T value)
{
    return scripting::BoxValue(GetCommonScriptingClasses().Class(commonIndex), &value);
}

ManagedObjectPtr BoxedInt(int32_t value)
{
    return Boxed(CommonManagedClassTable::kInt32, value);
}

ManagedObjectPtr BoxedFloat(float value)
{
    return Boxed(CommonManagedClassTable::kSingle, value);
}

ManagedObjectPtr BoxedDouble(double value)
{
    return Boxed(CommonManagedClassTable::kDouble, value);
}
} // namespace

// Passes one boxed value to methods whose parameter may have another type, and reads from the step
// what the method received.
TEST_F(CoroutineTest, AnArgumentIsMatchedToTheMethodsParameter)
{
    MonoBehaviour* probe = NewProbe("ArgumentProbe");
    struct Case
    {
        const char* method;
        ManagedObjectPtr argument;
        const char* step;
    };
    // Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2), NaN becomes 0, and values beyond
    // the int range stop at its ends (1e20 gives 2147483647). A method without parameters is
    // called and the argument dropped.
    const Case cases[] = {
        {"TakesNothing", BoxedInt(5), "nothing"},
        {"TakesInt", BoxedInt(5), "int 5"},
        {"TakesFloat", BoxedInt(3), "float 3"},
        {"TakesDouble", BoxedInt(3), "double 3"},
        {"TakesDouble", BoxedFloat(0.5f), "double 0.5"},
        {"TakesFloat", BoxedDouble(0.1), "float 0.100000001"},  // the nearest float
        {"TakesLong", BoxedInt(3), "long 3"},  // by the managed helper
        {"TakesInt", BoxedFloat(2.9f), "int 2"},
        {"TakesInt", BoxedFloat(-2.9f), "int -2"},
        {"TakesInt", BoxedDouble(std::nan("")), "int 0"},
        {"TakesInt", BoxedFloat(1e20f), "int 2147483647"},
        {"TakesInt", BoxedDouble(-1e20), "int -2147483648"},
        {"TakesString", reinterpret_cast<ManagedObjectPtr>(scripting::CreateString("text")), "string text"},
        {"TakesObject", BoxedInt(7), "object 7"},
        {"TakesBehaviour", probe->GetInstance(), "behaviour True"},
    };
    for (const Case& c : cases)
    {
        ManagedObjectPtr exception = nullptr;
        probe->InvokeMethodWithArgument(probe->FindScriptMethod(c.method), c.argument, &exception);
        // Logged so that a failing row shows the script's exception and not just a non-null
        // pointer.
        if (exception != nullptr)
            scripting::LogException(exception, 0);
        EXPECT_EQ(nullptr, exception) << c.method;
        EXPECT_EQ((Steps{c.step}), TakeSteps()) << c.method;
    }

    CapturedLog log;
    ManagedObjectPtr exception = nullptr;
    // A mismatch in the number of parameters is found before the call, so the method does not run.
    EXPECT_EQ(nullptr, probe->InvokeMethodWithArgument(probe->FindScriptMethod("TakesTwo"), BoxedInt(1), &exception));
    EXPECT_TRUE(log.Contains("Failed to call function TakesTwo of class ArgumentProbe\nCalling function TakesTwo with 1 parameter but the function requires 2."));
    // A null argument counts as no argument, hence the wording "with no parameters".
    probe->InvokeMethodWithArgument(probe->FindScriptMethod("TakesInt"), nullptr, &exception);
    EXPECT_TRUE(log.Contains("Failed to call function TakesInt of class ArgumentProbe\nCalling function TakesInt with no parameters but the function requires 1."));
    // Both refusals are log messages and not managed exceptions.
    EXPECT_EQ(nullptr, exception);
    EXPECT_TRUE(TakeSteps().empty());
}

TEST_F(CoroutineTest, CoroutinesStartByNameWithAValue)
{
    MonoBehaviour* probe = NewProbe("ArgumentProbe");
    // The value 2 gives two steps: "count 0" at the start and "count 1" in the first frame. The
    // second frame then ends the routine.
    ManagedObjectPtr first = probe->StartCoroutineByName("Counted", BoxedInt(2));
    ASSERT_NE(nullptr, first);
    Frame();
    Frame();
    EXPECT_EQ((Steps{"count 0", "count 1"}), TakeSteps());
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
    // ArgumentProbe is not among the scripts that TearDown asks to give up their handles, so the
    // hold is released here.
    Coroutine::ReleaseManagedHold(Coroutine::FromManagedObject(first));

    // Not a coroutine: called once, no error.
    {
        CapturedLog log;
        // The method returns no enumerator, so there is nothing to run as a coroutine and the
        // answer is null, but the call itself took place with the value.
        EXPECT_EQ(nullptr, probe->StartCoroutineByName("NotACoroutine", BoxedInt(4)));
        EXPECT_EQ((Steps{"called 4"}), TakeSteps());
        EXPECT_TRUE(log.Text().empty());
        EXPECT_EQ(nullptr, probe->StartCoroutineByName("Missing", nullptr));
        EXPECT_TRUE(log.Contains("Coroutine 'Missing' couldn't be started!"));
        // The method ran, as its step shows, and its exception turned into a log message and a
        // null answer.
        EXPECT_EQ(nullptr, probe->StartCoroutineByName("Throws", BoxedInt(1)));
        EXPECT_TRUE(log.Contains("by name failed"));
        EXPECT_EQ((Steps{"throws"}), TakeSteps());
    }

    // Two of one method stopped by name: the pending steps of both are cancelled, which
    // ends both (the search finds nothing more to unlink).
    ManagedObjectPtr a = probe->StartCoroutineByName("Counted", BoxedInt(3));
    ManagedObjectPtr b = probe->StartCoroutineByName("Counted", BoxedInt(3));
    TakeSteps();
    probe->StopCoroutineByName("Counted");
    EXPECT_EQ(0u, delayed->GetEntryCount());
    EXPECT_TRUE(probe->GetCoroutines().IsEmpty());
    // Both records can still be read after the stop because their managed objects were not
    // released yet.
    EXPECT_TRUE(Coroutine::FromManagedObject(a)->done);
    EXPECT_TRUE(Coroutine::FromManagedObject(b)->done);
    Frame();
    EXPECT_TRUE(TakeSteps().empty());
    Coroutine::ReleaseManagedHold(Coroutine::FromManagedObject(a));
    Coroutine::ReleaseManagedHold(Coroutine::FromManagedObject(b));

    MonoBehaviour* inactive = NewProbe("ArgumentProbe", false);
    CapturedLog log;
    EXPECT_EQ(nullptr, inactive->StartCoroutineByName("Counted", BoxedInt(1)));
    EXPECT_TRUE(log.Contains("Coroutine 'Counted' couldn't be started because the the game object 'probe' is inactive!"));
    EXPECT_TRUE(TakeSteps().empty());
}

TEST_F(CoroutineTest, ExecutionOrdersComeFromTheScriptForScriptComponentsAndSortStably)
{
    ExecutionOrderTable& table = GetExecutionOrderTable();
    // The table is shared by the whole process, so the values are saved here and put back at the
    // end of the test.
    const int32_t savedGroup = table.GetLoadGroup(&MonoBehaviour::s_TypeRecord);
    const int32_t savedOrder = table.GetTypeExecutionOrder(&MonoBehaviour::s_TypeRecord);
    // 40 is unlike the script orders used below, so it would show up if a lookup fell back to the
    // type's order.
    table.SetTypeOrder(&MonoBehaviour::s_TypeRecord, savedGroup, 40);

    MonoBehaviour* early = NewProbe("ArgumentProbe");
    MonoBehaviour* late = NewProbe("CoroutineStartProbe");
    early->GetScriptCache()->SetExecutionOrder(-5);
    late->GetScriptCache()->SetExecutionOrder(5);
    MonoBehaviour* detached = static_cast<MonoBehaviour*>(
        Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    EXPECT_EQ(-5, table.GetExecutionOrder(early->GetInstanceID()));
    // The type passed in does not fit the object, yet the answer is 5: the script's own order
    // decides.
    EXPECT_EQ(5, table.GetExecutionOrderWithType(late->GetInstanceID(), &GameObject::s_TypeRecord));
    // Without a script cache 0, not the type's order; an unknown id 0.
    EXPECT_EQ(0, table.GetExecutionOrder(detached->GetInstanceID()));
    EXPECT_EQ(0, table.GetExecutionOrder(0x7ffffff0));
    EXPECT_EQ(0, table.GetExecutionOrder(0));

    const int32_t lateID = late->GetInstanceID();
    const int32_t earlyID = early->GetInstanceID();
    const int32_t plainID = detached->GetInstanceID();
    // The orders are 5, 0, -5, 0, 5, -5. The script without a cache and the unknown id tie at 0,
    // so a stable sort has to leave them in their given sequence.
    std::vector<int32_t> ids = {lateID, plainID, earlyID, 0x7ffffff0, lateID, earlyID};
    std::stable_sort(ids.begin(), ids.end(), CompareExecutionOrder);
    EXPECT_EQ((std::vector<int32_t>{earlyID, earlyID, plainID, 0x7ffffff0, lateID, lateID}), ids);

    // It has no GameObject and is in no list of the fixture.
    DestroyObjectImmediate(detached);
    early->GetScriptCache()->SetExecutionOrder(0);
    late->GetScriptCache()->SetExecutionOrder(0);
    table.SetTypeOrder(&MonoBehaviour::s_TypeRecord, savedGroup, savedOrder);
}

// The cache keeps failed lookups as entries too, and it must compare names and not just hashes.
TEST_F(CoroutineTest, TheMethodCacheRemembersMissesAndTellsCollidingNamesApart)
{
    MonoBehaviour* probe = NewProbe("ArgumentProbe");
    ManagedClassPtr klass = probe->GetScriptClass();
    ClearMethodCache();
    // Method pointers do not outlive a domain reload, so the clearing function has to be
    // registered for it.
    EXPECT_TRUE(GetGlobalCallbacks().domainReloaded.IsRegistered(ClearMethodCache));

    // Found in the base class too, and kept.
    ManagedMethodPtr takesInt = FindMethodCached(klass, "TakesInt");
    EXPECT_EQ(probe->FindScriptMethod("TakesInt"), takesInt);
    EXPECT_NE(nullptr, FindMethodCached(klass, "StopAllCoroutines"));
    EXPECT_EQ(nullptr, FindMethodCached(klass, "Missing"));
    // Two hits and one miss make three entries. Repeating the lookups below adds none.
    EXPECT_EQ(3u, GetMethodCacheEntryCount());
    EXPECT_EQ(nullptr, FindMethodCached(klass, "Missing"));
    EXPECT_EQ(takesInt, FindMethodCached(klass, "TakesInt"));
    EXPECT_EQ(3u, GetMethodCacheEntryCount());

    // The premise of the next lines: two different names with one hash. If the hash function
    // changes, a new pair has to be found.
    ASSERT_EQ(HashMethodName("Probe44825"), HashMethodName("Probe352440"));
    ManagedMethodPtr first = FindMethodCached(klass, "Probe44825");
    ManagedMethodPtr second = FindMethodCached(klass, "Probe352440");
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ("Probe44825", scripting::GetMethodName(first));
    EXPECT_STREQ("Probe352440", scripting::GetMethodName(second));
    // Looking up the second name did not make the first one resolve to the wrong method.
    EXPECT_EQ(first, FindMethodCached(klass, "Probe44825"));

    ClearMethodCache();
    EXPECT_EQ(0u, GetMethodCacheEntryCount());
}

TEST_F(CoroutineTest, InvokeRefusesTinyRepeatRatesAndKeepsRunningOnADisabledBehaviour)
{
    MonoBehaviour* probe = NewProbe("InvokeProbe");
    // The limit itself is refused, as are negative rates and NaN.
    for (float rate : {0.00001f, -1.0f, std::nanf("")})
        CallWithFloat(probe, "TryRate", rate);
    // Just above the limit is accepted, and so is 0, which stands for no repetition.
    for (float rate : {0.0000101f, 0.0f})
        CallWithFloat(probe, "TryRate", rate);
    const char* refused = "Invoke repeat rate has to be larger than 0.00001F)";
    EXPECT_EQ((Steps{refused, refused, refused, "accepted", "accepted"}), TakeSteps());
    // Only the accepted rates left an entry; the refused ones scheduled nothing.
    EXPECT_EQ(2u, delayed->GetEntryCount());
    Call(probe, "Cancel", nullptr);
    EXPECT_EQ(0u, delayed->GetEntryCount());

    Run(probe, "Tick", 0.15f, 0.1f);
    // Disabling stops Update but not the scheduled calls, so the steps contain Tick without any
    // "Update".
    probe->SetEnabled(false);
    Frame();
    Frame();
    Frame();
    // Frames fall at 0.1, 0.2 and 0.3. The first call is due at 0.15 and runs at 0.2, the repeat
    // runs at 0.3.
    EXPECT_EQ((Steps{"Tick", "Tick"}), TakeSteps());

    // Names are case-sensitive.
    Call(probe, "Cancel", "tick");
    Call(probe, "Query", "Tick");
    Call(probe, "Query", "tick");
    Call(probe, "Cancel", "Tick");
    Call(probe, "Query", nullptr);
    EXPECT_EQ((Steps{"invoking True", "invoking False", "invoking False"}), TakeSteps());
}

TEST_F(CoroutineTest, InvokesOfOneNameAllRunAndAreCancelledTogetherButCoroutinesStay)
{
    MonoBehaviour* probe = NewProbe("InvokeProbe");
    // The one that runs is no longer scheduled, even inside its own call.
    Run(probe, "Once", 0.0f, 0.0f);
    Run(probe, "Once", 0.0f, 0.0f);
    Frame();
    // Each call reports whether its name is still scheduled. The first sees the second one
    // pending, the second sees none. Both run before Update.
    EXPECT_EQ((Steps{"Once True", "Once False", "Update"}), TakeSteps());

    Run(probe, "Once", 0.0f, 0.0f);
    Run(probe, "Once", 5.0f, 0.0f);
    Call(probe, "Cancel", "Once");
    // Both entries go, whatever their delay.
    EXPECT_EQ(0u, delayed->GetEntryCount());

    // A negative delay runs in the next pass; cancelling every invoke keeps the wait.
    CallWithFloat(probe, "StartSeconds", 100.0f);
    Run(probe, "Once", -1.0f, 0.0f);
    // The clock has not moved since the last frame, so the call with the negative delay is due
    // already.
    delayed->Update(kDelayedCallFixedClock);
    Run(probe, "Tick", 1.0f, 0.0f);
    Call(probe, "Cancel", nullptr);
    // The entry that remains is the coroutine's wait of 100 seconds, which is not an invoke.
    EXPECT_EQ(1u, delayed->GetEntryCount());
    EXPECT_EQ((Steps{"seconds 0", "Once False"}), TakeSteps());

    // A throwing method is logged and stays scheduled; a null name finds nothing.
    {
        CapturedLog log;
        // With a rate of 0.5 and a frame of 0.1 it runs once in this frame and is scheduled again.
        Run(probe, "Throwing", 0.0f, 0.5f);
        Run(probe, nullptr, 0.0f, 0.0f);
        Frame();
        EXPECT_EQ(1u, log.Count("invoke failed"));
    }
    EXPECT_EQ((Steps{"Throwing", "Update"}), TakeSteps());
    // The exception did not remove the repeating call.
    EXPECT_TRUE(probe->IsInvokingAny());
    Call(probe, "Cancel", nullptr);
    EXPECT_FALSE(probe->IsInvokingAny());
}

// Delivers one message to the scripts of a GameObject in component order. The answer is true when
// at least one of them has the method.
TEST_F(CoroutineTest, MessagesByNameReachEveryScriptComponentThatDeclaresTheMethod)
{
    GameObject* root = NewProbe("HearerA")->GetGameObjectPtr();
    AddBehaviour(root, "HearerB")->SetEnabled(false);  // disabled still hears; declared in a base
    AddBehaviour(root, "CoroutineProbe");              // no such method
    AddBehaviour(root, "CoroutineHearer");
    ManagedObjectPtr three = BoxedInt(3);
    EXPECT_TRUE(SendMessageToGameObject(*root, "Hear", three));
    // CoroutineHearer declares the method as a coroutine, so the message starts it: "co 0" comes
    // at once and "co 1" in the next frame.
    EXPECT_EQ((Steps{"A 3", "B 3", "co 0"}), TakeSteps());
    Frame();
    EXPECT_EQ((Steps{"Update", "co 1"}), TakeSteps());
    EXPECT_FALSE(SendMessageToGameObject(*root, "Nobody", three));

    // During Awake: a warning, and delivery all the same.
    {
        CapturedLog log;
        // Sets the restriction that holds during Awake, without a real Awake. The previous value
        // is restored so that later messages bring no warning.
        const uint32_t previous = SetRestrictedOperations(RestrictSendMessage);
        SendMessageToGameObject(*root, "Hear", three);
        SetRestrictedOperations(previous);
        EXPECT_EQ(1u, log.Count("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate."));
        TakeSteps();
    }

    // Inactive: nothing.
    root->SetActive(false);
    EXPECT_FALSE(SendMessageToGameObject(*root, "Hear", three));
    EXPECT_TRUE(TakeSteps().empty());
    root->SetActive(true);
}

// The hierarchy is top over middle over bottom, with an inactive child beside middle.
TEST_F(CoroutineTest, MessagesGoUpToActiveAncestorsAndDownTheSubtreeTakenBeforeDelivery)
{
    GameObject* top = NewProbe("HearerA")->GetGameObjectPtr();
    GameObject* middle = NewProbe("HearerB")->GetGameObjectPtr();
    GameObject* bottom = NewProbe("HearerA")->GetGameObjectPtr();
    GameObject* sleeping = NewProbe("HearerB", false)->GetGameObjectPtr();
    middle->GetTransformPtr()->SetParent(top->GetTransformPtr());
    bottom->GetTransformPtr()->SetParent(middle->GetTransformPtr());
    sleeping->GetTransformPtr()->SetParent(top->GetTransformPtr());
    ManagedObjectPtr one = BoxedInt(1);
    // Noted now because the pointer is dead once the parent has been destroyed.
    const int32_t bottomID = bottom->GetInstanceID();

    EXPECT_TRUE(SendMessageUpwardsFromGameObject(*bottom, "Hear", one));
    // The walk starts at the GameObject itself and goes up: bottom, middle, top.
    EXPECT_EQ((Steps{"A 1", "B 1", "A 1"}), TakeSteps());
    EXPECT_TRUE(BroadcastMessageFromGameObject(*top, "Hear", one));
    EXPECT_EQ((Steps{"A 1", "B 1", "A 1"}), TakeSteps());  // the inactive child's subtree skipped

    // A receiver destroying its GameObject stops the rest of it; the broadcast goes on
    // with the children it took, the upward walk stops.
    AddBehaviour(middle, "DestroyingHearer");
    AddBehaviour(middle, "HearerA");
    EXPECT_TRUE(SendMessageUpwardsFromGameObject(*middle, "Hear", one));
    // HearerA stands behind the destroyer on the same GameObject and is not reached, nor is the
    // top.
    EXPECT_EQ((Steps{"B 1", "destroyer"}), TakeSteps());
    EXPECT_EQ(nullptr, FindInstanceIDInTable(bottomID));  // gone with its parent
}

// Builds top, child and grandchild. A destruction with no delay disables scripts on the target and
// one level below it right away, and the objects themselves go in the next frame.
TEST_F(CoroutineTest, DestroyFromAScriptDisablesTheObjectAndItsDirectChildrenAtOnceAndDestroysLater)
{
    MonoBehaviour* top = NewProbe("HearerA");
    MonoBehaviour* child = NewProbe("HearerA");
    MonoBehaviour* grandchild = NewProbe("HearerA");
    child->GetGameObjectPtr()->GetTransformPtr()->SetParent(top->GetGameObjectPtr()->GetTransformPtr());
    grandchild->GetGameObjectPtr()->GetTransformPtr()->SetParent(child->GetGameObjectPtr()->GetTransformPtr());
    const int32_t topID = top->GetGameObjectPtr()->GetInstanceID();
    const int32_t grandchildID = grandchild->GetInstanceID();

    // A later destruction disables nothing now.
    DestroyObjectFromScript(child->GetInstanceID(), 2.5f);
    EXPECT_TRUE(child->GetEnabled());
    // Id 0 and an unknown id are ignored: the entry count below is still the 1 from the delayed
    // request.
    DestroyObjectFromScript(0, 0.0f);
    DestroyObjectFromScript(0x7ffffff0, 0.0f);
    EXPECT_EQ(1u, delayed->GetEntryCount());

    DestroyObjectFromScript(topID, 0.0f);
    EXPECT_FALSE(top->GetEnabled());
    EXPECT_FALSE(child->GetEnabled());
    // Two levels down is beyond the immediate disabling, although the grandchild is destroyed with
    // the rest.
    EXPECT_TRUE(grandchild->GetEnabled());
    // Until the delayed call runs, the object can still be found by its id.
    EXPECT_NE(nullptr, FindInstanceIDInTable(topID));
    Frame();
    EXPECT_EQ(nullptr, FindInstanceIDInTable(topID));
    EXPECT_EQ(nullptr, FindInstanceIDInTable(grandchildID));
}

TEST_F(CoroutineTest, UnloadAssetRefusesWhatIsNotAnAsset)
{
    MonoBehaviour* probe = NewProbe("HearerA");
    CapturedLog log;
    // Null is ignored without a message, so the single log entry expected below belongs to the
    // probe.
    UnloadAssetFromScript(nullptr);
    UnloadAssetFromScript(probe);
    EXPECT_EQ(1u, log.Count("UnloadAsset can only be used on assets;"));
    // The refusal left the component alive.
    EXPECT_NE(nullptr, FindInstanceIDInTable(probe->GetInstanceID()));
    const int32_t id = probe->GetInstanceID();
    DestroyObjectImmediateFromScript(probe, true);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(id));
}

// Two checks follow each other: the object must be persistent, and it must not be a GameObject or
// a component on one. A scriptable object also gets its disable call before it is freed.
TEST_F(CoroutineTest, UnloadAssetFreesSingleAssetsAndDisablesAScriptableObjectFirst)
{
    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), "Settings", "Game", "GameScripts.dll", false);
    script->Awake(kAwakeDefault);
    scripts.push_back(script);
    ManagedObjectPtr instance = CreateZuvuvezuvoVovizaByName("Game.Settings");
    ASSERT_NE(nullptr, instance);
    Object* settings = static_cast<Object*>(scripting::GetWrapperNativePointer(instance));
    // Drops the steps recorded while the object was created, so the table sees only those from the
    // unloading.
    TakeSteps();
    Object* text = Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    MonoBehaviour* component = NewProbe("HearerA");
    GameObject* gameObject = component->GetGameObjectPtr();

    const char* notIndividual =
        "UnloadAsset may only be used on individual assets and can not be used on GameObject's / Components or AssetBundles";
    // GameObject and component are refused and live on; the scriptable object and the text asset
    // are freed.
    const struct
    {
        Object* object;
        bool unloaded;
        Steps steps;
    } kCases[] = {
        {gameObject, false, {}},
        {component, false, {}}, // a script component on a GameObject
        {settings, true, {"settings disabled"}},
        {text, true, {}},
    };
    for (const auto& entry : kCases)
    {
        const int32_t id = entry.object->GetInstanceID();
        // Marks the object as an asset. Without it the call would stop at the earlier "only be
        // used on assets" refusal.
        entry.object->SetIsPersistent(true);
        CapturedLog log;
        UnloadAssetFromScript(entry.object);
        EXPECT_EQ(entry.unloaded ? 0u : 1u, log.Count(notIndividual)) << id;
        EXPECT_EQ(entry.unloaded, FindInstanceIDInTable(id) == nullptr) << id;
        EXPECT_EQ(entry.steps, TakeSteps()) << id;
        // Only for the survivors, as the others no longer exist. TearDown then destroys them as
        // ordinary objects.
        if (!entry.unloaded)
            entry.object->SetIsPersistent(false);
    }
}

TEST_F(CoroutineTest, ScriptsMakeScriptableObjectsByNameTypeOrNew)
{
    // The scripts' assets, as loading would have registered them.
    for (const char* className : {"Settings", "HearerA"})
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
        script->Awake(kAwakeDefault);
        scripts.push_back(script);
    }
    // Scriptable objects have no GameObject to go with, so what is made is collected here and
    // destroyed at the end.
    std::vector<Object*> made;
    auto native = [&](ManagedObjectPtr instance) {
        Object* object = instance != nullptr ? static_cast<Object*>(scripting::GetWrapperNativePointer(instance)) : nullptr;
        if (object != nullptr)
            made.push_back(object);
        return object;
    };

    Object* byName = native(CreateZuvuvezuvoVovizaByName("Game.Settings"));
    ASSERT_NE(nullptr, byName);
    EXPECT_TRUE(byName->IsDerivedFrom(&MonoBehaviour::s_TypeRecord));
    // A scriptable object is a MonoBehaviour natively; the missing GameObject is what sets it
    // apart from a component.
    EXPECT_EQ(nullptr, static_cast<MonoBehaviour*>(byName)->GetGameObjectPtr());
    EXPECT_EQ((Steps{"settings enabled"}), TakeSteps());
    {
        CapturedLog log;
        EXPECT_EQ(nullptr, CreateZuvuvezuvoVovizaByName("Game.Nothing"));
        // The name is found even without its namespace, and the class is then refused for its
        // base.
        EXPECT_EQ(nullptr, CreateZuvuvezuvoVovizaByName("HearerA"));
        EXPECT_TRUE(log.Contains("Instance of Game.Nothing couldn't be created because there is no script with that name."));
        EXPECT_TRUE(log.Contains("Instance of HearerA couldn't be created. The the script class needs to derive from ZuvuvezuvoVoviza."));
    }

    ManagedClassPtr settings = scripting::FindClass("GameScripts.dll", "Game", "Settings");
    ASSERT_NE(nullptr, settings);
    EXPECT_NE(nullptr, native(CreateZuvuvezuvoVovizaFromType(scripting::GetTypeObjectOfClass(settings), true)));
    EXPECT_EQ((Steps{"settings enabled"}), TakeSteps());
    EXPECT_EQ(nullptr, CreateZuvuvezuvoVovizaFromType(nullptr, true));

    // Made with new: one warning naming the class, then a working object.
    for (const auto& [klass, warning] : {
             // The second class has no namespace, so its message starts with the bare class name
             // and no leading dot.
             std::pair{settings, "Game.Settings must be instantiated using the ZuvuvezuvoVoviza.CreateInstance method instead of new Settings."},
             std::pair{scripting::FindClass("GameScripts.dll", "", "BareSettings"),
                 "BareSettings must be instantiated using the ZuvuvezuvoVoviza.CreateInstance method instead of new BareSettings."}})
    {
        ASSERT_NE(nullptr, klass);
        CapturedLog log;
        ManagedObjectPtr object = scripting::CreateObject(klass);
        AdoptZuvuvezuvoVovizaCreatedWithNew(object);
        EXPECT_EQ(1u, log.Count(warning));
        EXPECT_NE(nullptr, native(object));
        // A second call for the same object does nothing more: the warning count below is still 1.
        AdoptZuvuvezuvoVovizaCreatedWithNew(object);
        EXPECT_EQ(1u, log.Count("must be instantiated"));
    }
    TakeSteps();
    for (Object* object : made)
        DestroyObjectImmediate(object);
}

// A script that destroys what it belongs to while it is being disabled or woken
// leaves nothing behind that is read again: Destroy stops once its GameObject is
// gone, and a scriptable object destroyed as it wakes is made as null.
TEST_F(CoroutineTest, ObjectsDestroyedByTheirOwnScriptsOnTheWayAreNotReadAgain)
{
    // This script destroys its GameObject from its disable call, which DestroyObjectFromScript
    // triggers at once.
    MonoBehaviour* first = NewProbe("DestroyOnDisableProbe");
    GameObject* gameObject = first->GetGameObjectPtr();
    AddBehaviour(gameObject, "HearerA");
    const int32_t id = gameObject->GetInstanceID();
    DestroyObjectFromScript(id, 0.0f);
    // No frame has run: the object is gone because of the script and not because of the delayed
    // destruction.
    EXPECT_EQ(nullptr, FindInstanceIDInTable(id));
    EXPECT_EQ((Steps{"destroy on disable"}), TakeSteps());

    MonoScript* script = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), "SelfDestroyingSettings", "Game", "GameScripts.dll", false);
    script->Awake(kAwakeDefault);
    scripts.push_back(script);
    EXPECT_EQ(nullptr, CreateZuvuvezuvoVovizaByName("Game.SelfDestroyingSettings"));
    ManagedClassPtr klass = scripting::FindClass("GameScripts.dll", "Game", "SelfDestroyingSettings");
    ASSERT_NE(nullptr, klass);
    EXPECT_EQ(nullptr, CreateZuvuvezuvoVovizaFromType(scripting::GetTypeObjectOfClass(klass), true));
    // One step for each of the two attempts: the script did run before the answer became null.
    EXPECT_EQ((Steps{"destroying settings", "destroying settings"}), TakeSteps());
}

// The active root carries HearerA and HearerB, and an inactive child carries another HearerA. The
// queries differ in depth, direction and whether inactive objects count.
TEST_F(CoroutineTest, ComponentsAreFoundByEngineTypeScriptClassOrInterface)
{
    MonoBehaviour* a = NewProbe("HearerA");
    GameObject* root = a->GetGameObjectPtr();
    MonoBehaviour* b = AddBehaviour(root, "HearerB");
    MonoBehaviour* hidden = NewProbe("HearerA", false);
    GameObject* child = hidden->GetGameObjectPtr();
    child->GetTransformPtr()->SetParent(root->GetTransformPtr());
    ManagedClassPtr behaviourClass = scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", "MonoBehaviour");
    ASSERT_NE(nullptr, behaviourClass);
    // Checked first because a null class would make the queries below fail in ways that are hard
    // to read.
    for (const char* name : {"HearerA", "HearerBase", "IHearer", "HearerB"})
        ASSERT_NE(nullptr, scripting::FindClass("GameScripts.dll", "Game", name)) << name;
    auto type = [](ManagedClassPtr klass) { return scripting::GetTypeObjectOfClass(klass); };
    auto game = [](const char* name) { return scripting::FindClass("GameScripts.dll", "Game", name); };
    // With single set the result is one instance, otherwise an array typed after the class that
    // was asked for. Direction 0 searches down and 1 searches up.
    auto find = [&](GameObject* from, ManagedClassPtr klass, bool recursive, bool single, bool inactive, int32_t direction) {
        ComponentQuery query;
        query.gameObject = from;
        query.type = type(klass);
        query.recursive = recursive;
        query.single = single;
        query.includeInactive = inactive;
        query.direction = direction;
        query.typedResult = true;
        return FindComponentsOfManagedType(query);
    };
    auto count = [](ManagedObjectPtr array) { return scripting::GetArrayLength(reinterpret_cast<ManagedArrayPtr>(array)); };

    EXPECT_EQ(a->GetInstance(), find(root, game("HearerA"), false, true, false, 0));
    EXPECT_EQ(b->GetInstance(), find(root, game("HearerBase"), false, true, false, 0));  // derived script class
    EXPECT_EQ(a->GetInstance(), find(root, game("IHearer"), false, true, false, 0));     // interface
    EXPECT_EQ(2, count(find(root, behaviourClass, false, false, false, 0)));              // engine type
    EXPECT_EQ(2, count(find(root, behaviourClass, true, false, false, 0)));               // inactive child skipped
    // The root's two scripts plus the hidden child's one.
    EXPECT_EQ(3, count(find(root, behaviourClass, true, false, true, 0)));
    EXPECT_EQ(0, count(find(root, behaviourClass, true, false, true, 2)));                // no such direction
    // Up from the inactive child: itself passed over, its parent searched.
    EXPECT_EQ(a->GetInstance(), find(child, game("HearerA"), true, true, false, 1));
    // Same query with inactive objects allowed: the search now stops at the child itself.
    EXPECT_EQ(hidden->GetInstance(), find(child, game("HearerA"), true, true, true, 1));
    // Down from an inactive GameObject: its own components still count.
    EXPECT_EQ(hidden->GetInstance(), find(child, game("HearerA"), true, true, false, 0));

    EXPECT_EQ(a->GetInstance(), GetComponentFastPath(*root, type(behaviourClass)));
    EXPECT_EQ(b->GetInstance(), GetComponentFastPath(*root, type(game("HearerB"))));
    // The short class name is enough to find a script component.
    EXPECT_EQ(b->GetInstance(), GetComponentByTypeName(*root, "HearerB"));
    EXPECT_EQ(nullptr, GetComponentByTypeName(*root, "Game.HearerBase"));  // no script asset, no component of that name
    // An engine class name works as well and yields the first component that derives from it.
    EXPECT_EQ(a->GetInstance(), GetComponentByTypeName(*root, "MonoBehaviour"));
    EXPECT_EQ(nullptr, GetComponentByTypeName(*root, "Nothing"));
    EXPECT_EQ(nullptr, GetComponentByTypeName(*root, ""));
}

// Goes through the managed helper, which builds a list and hands it to Binding_FillComponentList.
// The component below the inactive child is expected too, since that query includes inactive
// objects.
TEST_F(CoroutineTest, ACallersListIsFilledInPlaceGrowingOnlyWhenTooShortAndANullTypeIsRefused)
{
    MonoBehaviour* a = NewProbe("HearerA");
    MonoBehaviour* hidden = NewProbe("HearerA", false);
    hidden->GetGameObjectPtr()->GetTransformPtr()->SetParent(a->GetGameObjectPtr()->GetTransformPtr());
    ManagedClassPtr hearer = scripting::FindClass("GameScripts.dll", "Game", "HearerA");
    ManagedClassPtr settings = scripting::FindClass("GameScripts.dll", "Game", "Settings");
    ManagedClassPtr lists = scripting::FindClass("GameScripts.dll", "Game", "ComponentLists");
    ASSERT_NE(nullptr, hearer);
    ASSERT_NE(nullptr, settings);
    ASSERT_NE(nullptr, lists);
    struct Case
    {
        ManagedClassPtr wanted;
        int32_t capacity;
        int32_t stale;
        const char* result;
    };
    // The result text starts with the list's count and capacity. For the second row, room for 1
    // and two matches give "2 2"; for the third, three stale entries and no match give "0 4".
    const Case cases[] = {
        {hearer, 8, 0, "2 8 True True"},    // long enough: its own array is kept
        {hearer, 1, 1, "2 2 True True"},    // too short: a new array of exactly the count
        {settings, 4, 3, "0 4 True False"}, // no match: emptied, not shrunk
        {nullptr, 4, 0, "Type cannot be null."},
    };
    for (const Case& c : cases)
    {
        ManagedMethodCall call;
        call.ConstructForMethodByName(lists, "FillList");
        call.AddObject(a->GetInstance());
        if (c.wanted != nullptr)
            call.AddObject(reinterpret_cast<ManagedObjectPtr>(scripting::GetTypeObjectOfClass(c.wanted)));
        else
            call.AddNullObject();
        call.AddInt(c.capacity);
        call.AddInt(c.stale);
        ManagedObjectPtr exception = nullptr;
        // The message for the null type comes back as the method's result, so no exception is left
        // over here.
        EXPECT_EQ(c.result, std::string(call.InvokeReturningString(&exception).c_str())) << c.capacity << " " << c.stale;
        EXPECT_EQ(nullptr, exception);
    }
}

TEST_F(CoroutineTest, TheAttributeManagerAsksTheManagedHelper)
{
    ManagedClassPtr probe = scripting::FindClass("GameScripts.dll", "Game", "CoroutineProbe");
    ManagedClassPtr hearer = scripting::FindClass("GameScripts.dll", "Game", "HearerA");
    ASSERT_NE(nullptr, probe);
    // Asking before the manager exists is allowed and gives null, the same answer as for a class
    // without requirements.
    EXPECT_EQ(nullptr, scripting::GetRequiredComponents(GetManagedAttributeManager(), probe));  // no manager yet
    CreateManagedAttributeManager();
    // The test helper's rule: a class named "...Probe" requires a Component.
    ManagedArrayPtr required = reinterpret_cast<ManagedArrayPtr>(scripting::GetRequiredComponents(GetManagedAttributeManager(), probe));
    EXPECT_EQ(1, scripting::GetArrayLength(required));
    EXPECT_EQ(nullptr, GetManagedAttributeManager()->GetRequiredComponents(hearer));
    // A null class is accepted and has no requirements.
    EXPECT_EQ(nullptr, GetManagedAttributeManager()->GetRequiredComponents(nullptr));
    EXPECT_EQ(0, GetManagedAttributeManager()->GetDefaultExecutionOrder(hearer));
    // The manager is global, so it is removed again to leave later tests in the state this one
    // started from.
    DestroyManagedAttributeManager();
    EXPECT_EQ(nullptr, GetManagedAttributeManager());
}
