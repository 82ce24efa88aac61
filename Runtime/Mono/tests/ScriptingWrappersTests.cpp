/*
 * Checks the ties between native objects and their managed wrappers, the lookups between native
 * types and managed classes, method searches, and calls from native code into managed classes. The
 * fixture loads the available assemblies before each test, so that the script and engine classes
 * can be found by name. Wrapper tests create a native object, ask for its wrapper, and delete the
 * object again, since the instance table is shared by the whole process. The last two tests read
 * counters kept on the managed side before and after a native action.
 */
#include "Runtime/Mono/ScriptingWrappers.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/serialization/AsyncOperation.h"

#include "Runtime/Mono/ScriptingThreadAttachment.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
MonoClass* Game(const char* name)
{
    return scripting::FindClass("GameScripts.dll", "Game", name);
}

MonoClass* Engine(const char* name)
{
    return scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine", name);
}

class ScriptingWrappersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
        // Finding one known script class proves that the script assembly is loaded; otherwise Game
        // would hand null classes to the tests, and their failures would mislead.
        ASSERT_NE(nullptr, Game("PlainStart"));
    }

    // Produce gives the asset its run-time instance id.
    static TextAsset* NewAsset()
    {
        return static_cast<TextAsset*>(
            Object::Produce(&TextAsset::s_TypeRecord, &TextAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }

    MonoManager* manager = nullptr;
};
} // namespace

TEST_F(ScriptingWrappersTest, AnObjectHasOneWrapperMadeOnFirstDemandAndTheIdsMapBothWays)
{
    EXPECT_EQ(nullptr, scripting::GetManagedWrapper(nullptr));
    EXPECT_EQ(nullptr, scripting::GetManagedObjectForInstanceID(0));
    EXPECT_EQ(0, scripting::GetInstanceIDOfManagedObject(nullptr));

    // Taken before the asset exists, so that the comparison at the end shows whether deleting it
    // gave its table entry back.
    const uint32_t registeredBefore = GetInstanceIDTable()->GetCount();
    TextAsset* asset = NewAsset();
    const int32_t id = asset->GetInstanceID();
    // Creating the native object makes no wrapper; the handle appears with the first
    // GetManagedWrapper.
    EXPECT_FALSE(asset->GetManagedReference().HasHandle());
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(asset);
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(scripting::FindManagedClassForNativeType(&TextAsset::s_TypeRecord), scripting::GetObjectClass(wrapper));
    EXPECT_EQ(asset, scripting::GetWrapperNativePointer(wrapper));
    EXPECT_EQ(wrapper, scripting::GetManagedWrapper(asset));
    EXPECT_EQ(id, scripting::GetInstanceIDOfManagedObject(wrapper));
    EXPECT_EQ(wrapper, scripting::GetManagedObjectForInstanceID(id));

    // A second managed object offered for a bound object stays unbound.
    ManagedObjectPtr late = scripting::CreateObject(scripting::GetObjectClass(wrapper));
    // The return value is the wrapper that counts, not the one offered. A caller must go on with
    // the result, because a late object has neither a native pointer nor an instance id.
    EXPECT_EQ(wrapper, scripting::BindManagedWrapper(late, asset));
    EXPECT_EQ(nullptr, scripting::GetWrapperNativePointer(late));
    EXPECT_EQ(0, scripting::GetInstanceIDOfManagedObject(late));

    // The managed object outlives the native one. Deleting must therefore cut the link from both
    // ends: the wrapper reads back a null pointer and id 0, and the old id no longer leads to a
    // wrapper.
    DeleteObject(asset);
    EXPECT_EQ(nullptr, scripting::GetWrapperNativePointer(wrapper));
    EXPECT_EQ(0, scripting::GetInstanceIDOfManagedObject(wrapper));
    EXPECT_EQ(nullptr, scripting::GetManagedObjectForInstanceID(id));
    // The deleted asset left no entry behind.
    EXPECT_EQ(registeredBefore, GetInstanceIDTable()->GetCount());
}

TEST_F(ScriptingWrappersTest, NativeTypesAndManagedClassesStandForEachOther)
{
    // The walk never consults Object's own entry unless it starts there.
    EXPECT_EQ(scripting::GetManagedClassOfNativeType(&Object::s_TypeRecord),
        scripting::FindManagedClassForNativeType(&Object::s_TypeRecord));
    EXPECT_EQ(nullptr, scripting::GetManagedClassOfNativeType(nullptr));

    // Not every class has a native type of its own. AudioOnlyThing is answered with Object's
    // record and scripts with MonoBehaviour's, while NotAScript and a null class give null.
    const struct
    {
        MonoClass* klass;
        const TypeRecord* type;
    } kCases[] = {
        {Engine("Object"), &Object::s_TypeRecord},
        {Engine("Component"), &Component::s_TypeRecord},
        {scripting::FindClass("QuarnEngine.CoreModule.dll", "QuarnEngine.Playables.Audio", "AudioOnlyThing"), &Object::s_TypeRecord},
        {Game("NotAScript"), nullptr},                      // not an engine object
        {Engine("MonoBehaviour"), &MonoBehaviour::s_TypeRecord},
        {Game("PlainStart"), &MonoBehaviour::s_TypeRecord}, // a script stands for the script component
        {Game("VovizaScript"), &MonoBehaviour::s_TypeRecord},
        {nullptr, nullptr},
    };
    // The failure text needs a class name, so the null row is given a fixed word instead of being
    // passed to GetClassName.
    for (const auto& entry : kCases)
        EXPECT_EQ(entry.type, scripting::FindNativeTypeForManagedClass(entry.klass))
            << (entry.klass != nullptr ? scripting::GetClassName(entry.klass) : "null");
}

TEST_F(ScriptingWrappersTest, MethodSearchesStopWhereTheyAreTold)
{
    MonoClass* derived = Game("DerivedEnable");
    MonoClass* base = Game("BaseEnable");
    MonoClass* behaviour = Engine("MonoBehaviour");
    ASSERT_NE(nullptr, derived);
    // The stop test applies only after stepping to a base class.
    ManagedMethodPtr own = scripting::FindMethodUpToBaseClass("OnEnable", derived, derived);
    // The starting class is searched even when it is also the stop class, so DerivedEnable's own
    // OnEnable is found.
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(derived, mono_method_get_class(own));
    // The stop class itself is not searched when reached from below. OnDisable is declared in
    // BaseEnable, so stopping there finds nothing, while stopping one step further up, at
    // MonoBehaviour, finds it.
    EXPECT_EQ(nullptr, scripting::FindMethodUpToBaseClass("OnDisable", derived, base));
    ManagedMethodPtr inherited = scripting::FindMethodUpToBaseClass("OnDisable", derived, behaviour);
    ASSERT_NE(nullptr, inherited);
    EXPECT_EQ(base, mono_method_get_class(inherited));
    // With a null stop class the search has no limit, and an unknown name still ends in null.
    EXPECT_EQ(nullptr, scripting::FindMethodUpToBaseClass("NoSuchMethod", derived, nullptr));

    // With 1 the search reaches the OnDisable inherited from BaseEnable; with 8 the same name on
    // the same class gives null.
    EXPECT_EQ(base, mono_method_get_class(scripting::FindMethodByNameWithFlags(derived, "OnDisable", 1)));
    EXPECT_EQ(nullptr, scripting::FindMethodByNameWithFlags(derived, "OnDisable", 8));
    EXPECT_EQ(nullptr, scripting::FindMethodByNameWithFlags(nullptr, "OnDisable", 0));

    EXPECT_EQ(base, mono_method_get_class(scripting::FindMethodInAssemblyClass("GameScripts.dll", "Game", "DerivedEnable", "OnDisable")));
    EXPECT_EQ(nullptr, scripting::FindMethodInAssemblyClass("GameScripts.dll", "Game", "NoSuchClass", "OnDisable"));

    // A generic class is passed over in favour of its first base without type parameters, here
    // MonoBehaviour. A class that is not generic is its own answer, and so is the limit class.
    EXPECT_EQ(behaviour, scripting::FindFirstUnparameterizedClass(Game("GenericScript`1"), behaviour));
    EXPECT_EQ(derived, scripting::FindFirstUnparameterizedClass(derived, behaviour));
    EXPECT_EQ(behaviour, scripting::FindFirstUnparameterizedClass(behaviour, behaviour));
}

TEST_F(ScriptingWrappersTest, CompanionObjectsArraysConstructorsAndTheDictionaryClass)
{
    ManagedReference reference;
    MonoClass* withPointer = TestClass("Wrapper");
    ManagedObjectPtr companion = scripting::GetOrCreateReferenceTarget(reference, withPointer);
    ASSERT_NE(nullptr, companion);
    // The companion stores the address of the ManagedReference itself, so the reference has to
    // stay where it is while the companion is in use.
    EXPECT_EQ(&reference, scripting::GetWrapperNativePointer(companion));
    EXPECT_EQ(companion, scripting::GetOrCreateReferenceTarget(reference, withPointer));
    // Lets go of the companion while the local reference it points to still exists.
    reference.Release();

    // A class without fields has no room for the native pointer after its header: no
    // companion is made, rather than writing into the next object of the heap.
    MonoClass* klass = Game("NotAScript");
    ManagedReference refused;
    EXPECT_EQ(nullptr, scripting::GetOrCreateReferenceTarget(refused, klass));
    // The refusal must leave the reference untouched, without a handle to an object that was never
    // bound.
    EXPECT_FALSE(refused.HasHandle());

    // The null in the middle must keep its place: the array has length 3, not 2, and element 1
    // reads back as null.
    ManagedObjectPtr items[3] = {scripting::CreateObject(klass), nullptr, scripting::CreateObject(klass)};
    ManagedArrayPtr array = scripting::CreateObjectArrayFromList(items, 3, klass);
    ASSERT_EQ(3, scripting::GetArrayLength(array));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(items[i], scripting::GetArrayObjectElement(array, i));
    // A null list is allowed when the count is 0 and gives an empty array rather than a null one.
    EXPECT_EQ(0, scripting::GetArrayLength(scripting::CreateObjectArrayFromList(nullptr, 0, klass)));

    CapturedLog log;
    // An exception from the constructor goes to the log and not to the caller, who still receives
    // the object. A non-null result therefore does not prove that the constructor finished.
    ManagedObjectPtr thrown = scripting::CreateObjectLoggingException(TestClass("ThrowingConstructor"));
    EXPECT_NE(nullptr, thrown);
    EXPECT_TRUE(log.Contains("constructor failed"));

    MonoClass* dictionary = mono_class_from_name(mono_get_corlib(), "System.Collections.Generic", "Dictionary`2");
    ASSERT_NE(nullptr, dictionary);
    EXPECT_TRUE(scripting::IsCoreLibraryDictionaryClass(dictionary));
    // The script assembly has a class of the same name, so a test by name alone would accept it;
    // the class must also come from the core library.
    ASSERT_NE(nullptr, Game("Dictionary`2"));
    EXPECT_FALSE(scripting::IsCoreLibraryDictionaryClass(Game("Dictionary`2")));
    EXPECT_FALSE(scripting::IsCoreLibraryDictionaryClass(nullptr));
}

TEST_F(ScriptingWrappersTest, ThreadsRacingForOneObjectAllGetTheWrapperThatIsBound)
{
    TextAsset* asset = NewAsset();
    constexpr int kThreads = 4;
    // All four threads wait here until the last has arrived, so their requests for the first
    // wrapper fall as close together as possible.
    std::latch start(kThreads);
    std::vector<ManagedObjectPtr> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            // Attached before the wait, so that the time attaching takes does not spread the
            // threads out again.
            scripting::ScopedThreadAttach attach(mono_get_root_domain());
            start.arrive_and_wait();
            // Each thread writes only its own element of a vector sized beforehand, so no lock is
            // needed; i is captured by value because the loop goes on changing it.
            seen[size_t(i)] = scripting::GetManagedWrapper(asset);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read after all threads have ended, this is the wrapper that won. A thread that lost the race
    // must have returned this one and not an object of its own.
    ManagedObjectPtr bound = scripting::GetManagedWrapper(asset);
    ASSERT_NE(nullptr, bound);
    for (ManagedObjectPtr wrapper : seen)
        EXPECT_EQ(bound, wrapper);
    DeleteObject(asset);
}

TEST_F(ScriptingWrappersTest, ARectTransformAsksTheManagedSideToReapplyItsDrivenProperties)
{
    const char* kCore = "QuarnEngine.CoreModule.dll";
    // Builds a new call each time and reads a running total, so the test compares two readings
    // instead of relying on a starting value.
    auto drivenCount = [&] {
        ManagedMethodCall call;
        call.ConstructForMethod(scripting::FindMethodByNames(kCore, "QuarnEngine", "RectTransform", "GetDrivenCount"));
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningInt(&exception);
    };
    // A new RectTransform's wake-up asks for it.
    const int32_t before = drivenCount();
    GameObject* gameObject = CreateGameObjectWithHideFlags("ui", true, 0, "RectTransform", nullptr);
    // Only growth is required, because creating the object may ask for the properties more than
    // once.
    EXPECT_LT(before, drivenCount());
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(gameObject->GetTransformPtr());
    ASSERT_NE(nullptr, wrapper);
    ManagedMethodCall check;
    check.ConstructForMethod(scripting::FindMethodByNames(kCore, "QuarnEngine", "RectTransform", "WasLastDriven"));
    // The transform's wrapper goes in as the argument, so the answer ties the request to this very
    // transform and not merely to some RectTransform.
    check.AddObject(wrapper);
    ManagedObjectPtr exception = nullptr;
    EXPECT_TRUE(check.InvokeReturningBool(&exception));
    DestroyObjectImmediate(gameObject);
}

namespace
{
// Reports itself done from the start, so completion can be invoked directly without any loading
// work behind it.
class FinishedOperation : public AsyncOperation
{
public:
    FinishedOperation() : AsyncOperation(kMemTempAlloc) {}
    bool IsDone() const override { return true; }
    float GetProgress() const override { return 1.0f; }
};
} // namespace

TEST_F(ScriptingWrappersTest, AFinishedOperationRaisesItsScriptObjectsCompletionEventOnce)
{
    const char* kCore = "QuarnEngine.CoreModule.dll";
    auto completed = [&] {
        ManagedMethodCall call;
        call.ConstructForMethod(scripting::FindMethodByNames(kCore, "QuarnEngine", "AsyncOperation", "GetCompleted"));
        ManagedObjectPtr exception = nullptr;
        return call.InvokeReturningInt(&exception);
    };
    const int32_t before = completed();
    FinishedOperation operation;
    // The completion event belongs to this managed object, so it has to be attached before
    // InvokeCompletion for the managed counter to move.
    operation.SetScriptingObject(scripting::CreateObject(Engine("AsyncOperation")));
    operation.InvokeCompletion();
    EXPECT_EQ(before + 1, completed());
    // The first completion also drops the handle to the script object.
    EXPECT_FALSE(operation.GetScriptingObject().HasHandle());
    // The repeated call must be harmless: the counter stays at before + 1 and does not reach
    // before + 2.
    operation.InvokeCompletion();
    EXPECT_EQ(before + 1, completed());
}
