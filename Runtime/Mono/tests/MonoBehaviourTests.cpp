/*
 * Runs script components and scriptable objects through their whole life: binding to a script
 * class, engine callbacks, storage and loading, reload, unloading and shutdown. The managed probe
 * classes report each callback through an internal call into one shared list, which the tests take
 * and compare in order. The fixture gives each test its own delayed-call manager, because a
 * pending Start waits there until it runs or is cancelled. Scripts and GameObjects made through
 * the fixture are cleaned up by it, whereas detached behaviours and loaded objects must be removed
 * by the test itself.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptClassRegistry.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Mono/serialization/ManagedFieldSerialization.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/CoreMessages.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <vector>

MonoManager* GetLoadedTestMonoManager();

namespace
{
// The callbacks reported by managed code since the list was last taken. SetUp clears it and
// TakeCalls empties it, so each comparison covers only what happened after the one before.
std::vector<std::string> s_Calls;

void Probe_Record(ManagedStringPtr what)
{
    s_Calls.push_back(scripting::ConvertStringToUTF8(what).c_str());
}

// Lets a script destroy an engine object from inside its own callback. A null target, or a wrapper
// already detached from its native object, is ignored.
void Probe_DestroyNow(ManagedObjectPtr target)
{
    if (Object* object = target != nullptr ? static_cast<Object*>(scripting::GetWrapperNativePointer(target)) : nullptr)
        DestroyObjectImmediate(object);
}

using Calls = std::vector<std::string>;

// A script-callable message that disabled components do not get.
MessageDescriptor kTestWhenEnabled("OnTestWhenEnabled", MessageOption::ScriptCallable | MessageOption::OnlyWhenEnabled);

// "type name flags:hex size:n" for every node, in tree order.
std::vector<std::string> DescribeNodes(const TypeTree& tree)
{
    std::vector<std::string> nodes;
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        TypeTreeIterator it(&tree, i);
        // Longer descriptions would be cut off at 159 characters rather than overrun the buffer.
        char line[160];
        snprintf(line, sizeof(line), "%s %s flags:%x size:%d", it.GetTypeName(), it.GetName(), it->m_MetaFlag, it->m_ByteSize);
        nodes.push_back(line);
    }
    return nodes;
}

// Hands over the recorded calls and leaves the list empty by swapping. A comparison that uses it
// therefore also resets the record for the next step.
Calls TakeCalls()
{
    Calls calls;
    calls.swap(s_Calls);
    return calls;
}

// Owns what it creates through NewGameObject and Script and destroys it in TearDown. A test that
// deletes such an object itself must also take it out of the list, or it would be deleted twice.
class MonoBehaviourTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = GetLoadedTestMonoManager();
        ASSERT_NE(nullptr, manager);
        manager->LoadAssemblies(manager->GetAvailableAssemblies());
        static bool s_Registered = false;
        // Internal calls belong to the whole process, not to one test, so they are registered only
        // the first time the fixture is set up.
        if (!s_Registered)
        {
            s_Registered = true;
            scripting::RegisterInternalCall("Game.Probe::Record", reinterpret_cast<const void*>(Probe_Record));
            scripting::RegisterInternalCall("Game.Probe::DestroyNow", reinterpret_cast<const void*>(Probe_DestroyNow));
        }
        // A new manager for each test means that a Start left pending by one test cannot run in
        // another. It has to be installed before a script is added, because enabling a behaviour
        // queues its Start here.
        delayed = static_cast<DelayedCallManager*>(Object::Produce(
            &DelayedCallManager::s_TypeRecord, &DelayedCallManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        GetManagerContext().SetManager(kManagerDelayedCallManager, delayed);
        GetFrameClocks() = FrameClocks();
        s_Calls.clear();
    }

    void TearDown() override
    {
        // GameObjects go first, while their scripts and the delayed-call manager still exist:
        // disabling a behaviour calls into its script and cancels its pending start. The manager
        // is taken out of the table before it is deleted, so no dangling pointer stays there.
        for (GameObject* gameObject : gameObjects)
            DestroyObjectImmediate(gameObject);
        for (MonoScript* script : scripts)
        {
            script->CleanupOnMainThread();
            DeleteObject(script);
        }
        GetManagerContext().SetManager(kManagerDelayedCallManager, nullptr);
        DeleteObject(delayed);
    }

    // Makes a new script object on each call, even for a class name used before; the registry test
    // depends on getting two scripts for one class. The class is always looked for in namespace
    // Game of GameScripts.dll.
    MonoScript* Script(const char* className)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), className, "Game", "GameScripts.dll", false);
        script->Awake(kAwakeDefault);
        scripts.push_back(script);
        return script;
    }

    GameObject* NewGameObject(bool active)
    {
        // The component names form an open-ended argument list, and the null pointer marks its
        // end.
        GameObject* gameObject = CreateGameObjectWithHideFlags("probe", active, 0, "Transform", nullptr);
        gameObjects.push_back(gameObject);
        return gameObject;
    }

    // A script component on the GameObject, its script set afterwards as loading does.
    MonoBehaviour* AddScript(GameObject* gameObject, const char* className)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
        // On an active GameObject with the behaviour enabled, this call creates the managed
        // instance and runs Awake and OnEnable before it returns. Start is only queued.
        behaviour->SetScript(Script(className)->GetInstanceID(), nullptr);
        return behaviour;
    }

    // Has no GameObject and is not tracked by the fixture, so the test must delete it. Nothing
    // wakes it by itself either; a test that wants its callbacks calls Awake.
    MonoBehaviour* NewDetachedBehaviour()
    {
        return static_cast<MonoBehaviour*>(
            Object::Produce(&MonoBehaviour::s_TypeRecord, &MonoBehaviour::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    }

    static void UpdatePass() { GetUpdateBehaviourManager()->Update(); }
    // Runs the queued Start calls, as opposed to UpdatePass, which goes through the list of
    // updating behaviours. Either of them may be the one that runs a pending Start.
    void RunDelayedStarts() { delayed->Update(7); }

    MonoManager* manager = nullptr;
    DelayedCallManager* delayed = nullptr;
    std::vector<GameObject*> gameObjects;
    std::vector<MonoScript*> scripts;
};
} // namespace

TEST_F(MonoBehaviourTest, ALifeRunsAwakeEnableStartUpdatesDisableAndDestroyInOrder)
{
    GameObject* gameObject = NewGameObject(true);
    MonoBehaviour* behaviour = AddScript(gameObject, "LifecycleProbe");
    ASSERT_NE(nullptr, behaviour->GetInstance());
    EXPECT_EQ((Calls{"Awake", "OnEnable"}), TakeCalls());
    // The single entry is the Start still waiting to run.
    EXPECT_EQ(1u, delayed->GetEntryCount());

    // The first Update runs Start first when the delayed start has not run yet.
    UpdatePass();
    EXPECT_EQ((Calls{"Start", "Update"}), TakeCalls());
    // The queued Start comes due after Update has already run it. It must do nothing then, so the
    // next list begins with Update and holds no second Start.
    RunDelayedStarts();
    UpdatePass();
    GetFixedUpdateBehaviourManager()->Update();
    GetLateUpdateBehaviourManager()->Update();
    RenderObjectList::RenderAll();
    EXPECT_EQ((Calls{"Update", "FixedUpdate", "LateUpdate", "OnRenderObject"}), TakeCalls());
    EXPECT_EQ(0u, delayed->GetEntryCount());

    behaviour->SetEnabled(false);
    UpdatePass();
    // A disabled behaviour leaves the update list and the render list alike, so OnDisable is all
    // that gets recorded.
    RenderObjectList::RenderAll();
    EXPECT_EQ((Calls{"OnDisable"}), TakeCalls());
    behaviour->SetEnabled(true);
    UpdatePass();
    // Enabling again does not repeat Awake or Start; those belong to the first time only.
    EXPECT_EQ((Calls{"OnEnable", "Update"}), TakeCalls());

    // The wrapper of a script component is its instance.
    EXPECT_EQ(behaviour->GetInstance(), scripting::GetManagedWrapper(behaviour));
    DestroyObjectImmediate(behaviour);
    // Destroying an enabled behaviour first disables it, so OnDisable comes before OnDestroy.
    EXPECT_EQ((Calls{"OnDisable", "OnDestroy"}), TakeCalls());
    EXPECT_EQ(0, RenderObjectList::Count());
    // The destroyed behaviour must be gone from the update list by now, otherwise this pass would
    // reach a deleted object.
    UpdatePass();
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(MonoBehaviourTest, StartWaitsForTheBehaviourToTakePart)
{
    // Inactive GameObject: nothing until activation, then Awake, OnEnable, Start.
    GameObject* inactive = NewGameObject(false);
    AddScript(inactive, "LifecycleProbe");
    // Shows that an inactive GameObject has not even queued a Start, as running the queue yields
    // nothing.
    RunDelayedStarts();
    EXPECT_TRUE(TakeCalls().empty());
    inactive->Activate();
    RunDelayedStarts();
    EXPECT_EQ((Calls{"Awake", "OnEnable", "Start"}), TakeCalls());

    // Disabled before its delayed start: the pending start is cancelled, and runs
    // once the behaviour is enabled again.
    MonoBehaviour* behaviour = AddScript(NewGameObject(true), "LifecycleProbe");
    behaviour->SetEnabled(false);
    EXPECT_EQ(0u, delayed->GetEntryCount());
    RunDelayedStarts();
    EXPECT_EQ((Calls{"Awake", "OnEnable", "OnDisable"}), TakeCalls());
    behaviour->SetEnabled(true);
    RunDelayedStarts();
    // The second run proves that Start is used up: the list below holds it once.
    RunDelayedStarts();
    EXPECT_EQ((Calls{"OnEnable", "Start"}), TakeCalls());
    EXPECT_TRUE(behaviour->DidStart());
}

TEST_F(MonoBehaviourTest, ADisabledBehaviourOfAnActiveObjectIsAwokenButNotEnabled)
{
    GameObject* gameObject = NewGameObject(true);
    auto* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*gameObject, &MonoBehaviour::s_TypeRecord));
    // Disabled before a script is set, which AddScript could not show, since there the script is
    // set on an enabled component.
    behaviour->SetEnabled(false);
    behaviour->SetScript(Script("LifecycleProbe")->GetInstanceID(), nullptr);
    EXPECT_TRUE(TakeCalls().empty());
    // With the behaviour disabled, setting the script ran no callback at all. Awake has to be
    // asked for, and it still runs then, while OnEnable, Start and Update stay away.
    behaviour->Awake(kAwakeDefault);
    UpdatePass();
    RunDelayedStarts();
    EXPECT_EQ((Calls{"Awake"}), TakeCalls());
    EXPECT_TRUE(behaviour->DidAwake());
}

namespace
{
// Makes one filter per request and records the bypass values it is given.
class FilterRecordingAudio : public AudioModuleInterface
{
public:
    AudioCustomFilter* CreateCustomFilter(MonoBehaviour*) override
    {
        ++made;
        // The address of a plain int serves as the filter handle. It is only passed around and
        // cast, never read through, so it needs no real filter behind it.
        return reinterpret_cast<AudioCustomFilter*>(&filterStandIn);
    }
    FMOD::DSP* GetFilterDSP(AudioCustomFilter* filter) override { return reinterpret_cast<FMOD::DSP*>(filter); }
    FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) override { return reinterpret_cast<FMOD::DSP*>(filter); }
    void SetDSPBypass(FMOD::DSP*, bool bypass) override { bypasses.push_back(bypass); }
    int made = 0;
    std::vector<bool> bypasses;
    int filterStandIn = 0;
};
} // namespace

TEST_F(MonoBehaviourTest, LeavingTheManagerAlwaysBypassesTheAudioFilter)
{
    // A filter script disabled by its throwing Awake stops its enabling before the
    // bypass is cleared; leaving the manager still makes its filter and bypasses it.
    FilterRecordingAudio audio;
    // The audio module is process-wide and this one lives on the stack, so the test has to set it
    // back to null before returning.
    SetAudioModule(&audio);
    {
        CapturedLog log;
        MonoBehaviour* failed = AddScript(NewGameObject(true), "ThrowingAwakeAudioFilter");
        EXPECT_FALSE(failed->GetEnabled());
        EXPECT_EQ(1, audio.made);
        // One entry only: the enabling never got as far as clearing the bypass, so the value set
        // on leaving is the first and last.
        EXPECT_EQ((std::vector<bool>{true}), audio.bypasses);
    }
    // Starts the record afresh, so the healthy script below is judged on its own calls.
    audio.made = 0;
    audio.bypasses.clear();
    MonoBehaviour* filter = AddScript(NewGameObject(true), "GoodAudioFilter");
    filter->SetEnabled(false);
    EXPECT_EQ(1, audio.made);
    // Enabling clears the bypass (false) and disabling sets it (true). Both use the same filter,
    // as the count of 1 shows.
    EXPECT_EQ((std::vector<bool>{false, true}), audio.bypasses);
    SetAudioModule(nullptr);
}

TEST_F(MonoBehaviourTest, ScriptFailuresStopTheSequence)
{
    {
        CapturedLog log;
        MonoBehaviour* behaviour = AddScript(NewGameObject(true), "ThrowingAwake");
        EXPECT_EQ((Calls{"Awake"}), TakeCalls());
        // The exception switches the behaviour off, which is why neither OnEnable nor Start
        // follows.
        EXPECT_FALSE(behaviour->GetEnabled());
        EXPECT_TRUE(log.Contains("awake failed"));
    }
    {
        // The script destroys its own object inside Awake: no OnEnable, no Start.
        GameObject* gameObject = NewGameObject(true);
        // The returned pointer is deliberately not kept: the behaviour has already destroyed
        // itself by the time AddScript returns.
        AddScript(gameObject, "DestroyedInAwake");
        RunDelayedStarts();
        UpdatePass();
        EXPECT_EQ((Calls{"Awake"}), TakeCalls());
        EXPECT_EQ(1, gameObject->GetComponentCount());  // only the Transform is left
    }
    {
        // A throwing Update is logged each frame; the behaviour stays in its list.
        CapturedLog log;
        MonoBehaviour* behaviour = AddScript(NewGameObject(true), "ThrowingUpdate");
        UpdatePass();
        UpdatePass();
        EXPECT_EQ((Calls{"Update", "Update"}), TakeCalls());
        // Two passes give two entries, so a failing script is neither silenced after its first
        // error nor removed from the list.
        EXPECT_EQ(2u, log.Count("update failed"));
        EXPECT_TRUE(behaviour->GetEnabled());
        // Takes the behaviour out of the update list, so that it cannot add calls or errors to
        // what follows.
        behaviour->SetEnabled(false);
    }
    {
        // A throwing constructor is logged; the instance is kept and awoken.
        CapturedLog log;
        MonoBehaviour* behaviour = AddScript(NewGameObject(true), "ThrowingConstructor");
        // Unlike a throwing Awake, a throwing constructor does not end the sequence: the instance
        // exists and its Awake still runs.
        EXPECT_NE(nullptr, behaviour->GetInstance());
        EXPECT_EQ((Calls{"ctor", "Awake"}), TakeCalls());
        EXPECT_TRUE(log.Contains("ctor failed"));
    }
}

TEST_F(MonoBehaviourTest, AScriptableObjectWithoutGameObjectIsWokenAndDestroyedWithItsOwnCalls)
{
    MonoBehaviour* object = NewDetachedBehaviour();
    object->SetName("settings");
    EXPECT_STREQ("settings", object->GetName());
    object->SetName(object->GetName() + 1);  // a text inside its own buffer
    // The source text overlapped the name being replaced, so the old buffer must not be released
    // or overwritten before the copy is made. From "settings", one character further on, comes
    // "ettings".
    EXPECT_STREQ("ettings", object->GetName());
    object->SetScript(Script("VovizaProbe")->GetInstanceID(), nullptr);
    EXPECT_EQ(kScriptTypeZuvuvezuvoVoviza, object->GetScriptType());
    // Without a GameObject there is no activation to trigger the callbacks, so this call runs
    // Awake and OnEnable. No Start is expected.
    object->Awake(kAwakeDefault);
    EXPECT_EQ((Calls{"Awake", "OnEnable"}), TakeCalls());
    EXPECT_EQ(EngineString("Game.VovizaProbe"), object->GetScriptFullClassName());
    // Calls OnDisable directly but does not mark the object as finished: the destruction below
    // sends OnDisable once more, followed by OnDestroy.
    EXPECT_TRUE(object->DisableZuvuvezuvoVoviza());
    EXPECT_EQ((Calls{"OnDisable"}), TakeCalls());
    DestroyObjectImmediate(object);
    EXPECT_EQ((Calls{"OnDisable", "OnDestroy"}), TakeCalls());
}

TEST_F(MonoBehaviourTest, ScriptAssignmentRefusesWhatCannotRunAndKeepsWhatIsSet)
{
    GameObject* gameObject = NewGameObject(true);
    MonoBehaviour* behaviour = AddScript(gameObject, "LifecycleProbe");
    TakeCalls();
    // Both are kept from before the assignments, the instance to show that it survives one and is
    // unbound by the other.
    ManagedObjectPtr instance = behaviour->GetInstance();
    const int32_t scriptID = behaviour->GetScriptInstanceID();

    // The same id again: nothing is rebuilt.
    behaviour->SetScript(scriptID, nullptr);
    EXPECT_EQ(instance, behaviour->GetInstance());
    EXPECT_TRUE(TakeCalls().empty());

    // A scriptable-object script cannot be a component.
    behaviour->SetScript(Script("VovizaProbe")->GetInstanceID(), nullptr);
    EXPECT_EQ(0, behaviour->GetScriptInstanceID());
    EXPECT_EQ(nullptr, behaviour->GetInstance());
    // The last script in the fixture's list is the one just refused. It must not have had a cache
    // built for it.
    EXPECT_EQ(nullptr, scripts.back()->GetScriptCache());
    // Replacing the script disables the old instance but does not count as destroying the
    // component, so there is no OnDestroy.
    EXPECT_EQ((Calls{"OnDisable"}), TakeCalls());
    // The old instance is no longer bound to the behaviour.
    EXPECT_EQ(nullptr, scripting::GetWrapperNativePointer(instance));

    // Three ways in which a script cannot run. Only the first has no class at all; the other two
    // have one that cannot be used, and this decides what a repeated assignment reports.
    const struct
    {
        const char* className;
        const char* message;
        bool missing;
    } kRefused[] = {
        {"NoSuchScript", "The referenced script on this Behaviour is missing!", true},
        {"AbstractScript", "The class named 'Game.AbstractScript' is abstract. The script class can't be abstract!", false},
        {"NotAScript", "The class named 'Game.NotAScript' is not derived from MonoBehaviour or ZuvuvezuvoVoviza!", false},
    };
    for (const auto& entry : kRefused)
    {
        CapturedLog log;
        MonoBehaviour* refused = AddScript(gameObject, entry.className);
        EXPECT_TRUE(log.Contains(entry.message)) << entry.className << ": " << log.Text();
        EXPECT_EQ(nullptr, refused->GetInstance());
        // The id stays set although nothing runs, unlike the scriptable-object script above, which
        // left it at 0. The component thus still knows which script it was meant to have.
        EXPECT_NE(0, refused->GetScriptInstanceID());
        // Setting it again only reports a missing class, naming the GameObject.
        refused->SetScript(refused->GetScriptInstanceID(), nullptr);
        // The expected answer is the row's flag itself: the missing class is reported again, while
        // the abstract and the unrelated class must not produce this message.
        EXPECT_EQ(entry.missing, log.Contains("The referenced script on this Behaviour (Game Object 'probe') is missing!"))
            << entry.className;
        EXPECT_EQ(nullptr, scripting::GetManagedWrapper(refused));
    }

    // OnGUI without the GUI module is reported each time the behaviour takes part.
    {
        CapturedLog log;
        MonoBehaviour* gui = AddScript(gameObject, "GuiScript");
        gui->SetEnabled(false);
        gui->SetEnabled(true);
        // One report comes from AddScript, which enables the behaviour, and the second from
        // switching it off and on again.
        EXPECT_EQ(2u, log.Count("OnGUI function detected on MonoBehaviour, but not called, because IMGUI module is stripped.\n"));
    }
}

namespace
{
// Minus one marks that no depth warning has arrived yet. An entry without a context would not be
// told from it if 0 were the starting value.
int32_t s_DepthWarningContext = -1;
// Keeps the context id of the last depth warning and ignores other messages, so unrelated log
// output cannot disturb the result.
void RecordDepthWarningContext(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t instanceID, int32_t, void*)
{
    if (message.find("Serialization depth limit") != EngineString::npos)
        s_DepthWarningContext = instanceID;
}
} // namespace

// The depth warning's context is the script of the class that declares the field, when
// it is built on the main thread.
TEST_F(MonoBehaviourTest, TheDepthWarningPointsAtTheScriptOfTheFieldsClass)
{
    // This script is never passed to the builder. It has to exist because the warning, raised
    // while the holder class is worked through, must point at it and not at the holder's script.
    MonoScript* script = Script("DepthCycleB");
    ASSERT_NE(nullptr, script->GetClass());
    MonoClass* holder = Script("DepthCycleHolder")->GetClass();
    ASSERT_NE(nullptr, holder);
    s_DepthWarningContext = -1;
    SetLogMessageHandler(RecordDepthWarningContext);
    FieldCommandList list;
    BuildCommandList(holder, TransferKindKey{kScriptTransferDirectRead, 0}, list);
    // The handler is removed straight after the build, so that later messages do not reach this
    // test's function.
    RemoveLogMessageHandler(RecordDepthWarningContext);
    EXPECT_EQ(script->GetInstanceID(), s_DepthWarningContext);
}

TEST_F(MonoBehaviourTest, TheScriptRegistryKeepsOneIdPerScriptAndSkipsTheDestroyed)
{
    // A reference to the live registry, so the size and order checks below see each change as it
    // happens.
    dynamic_array<int32_t>& ids = manager->GetScriptRegistry();
    MonoScript* older = Script("LifecycleProbe");
    MonoScript* newer = Script("LifecycleProbe");
    MonoClass* klass = older->GetClass();
    ASSERT_NE(nullptr, klass);
    const size_t count = ids.size();
    // Both calls must leave the registry unchanged: the script is already listed, and null is
    // ignored.
    ScriptClassRegistry::AddScript(older);
    ScriptClassRegistry::AddScript(nullptr);
    EXPECT_EQ(count, ids.size());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // Run-time ids fall: the newer script comes first; once destroyed it is skipped.
    EXPECT_EQ(newer, ScriptClassRegistry::FindScriptForClass(klass));
    const int32_t newerID = newer->GetInstanceID();
    // The script leaves the fixture's list before it is deleted, otherwise TearDown would delete
    // it again.
    scripts.erase(std::find(scripts.begin(), scripts.end(), newer));
    newer->CleanupOnMainThread();
    DeleteObject(newer);
    EXPECT_EQ(older, ScriptClassRegistry::FindScriptForClass(klass));
    EXPECT_EQ(count, ids.size());
    // The id of the destroyed script is still registered. Lookups must therefore allow for ids
    // that no longer lead to an object, and here the search goes on to the older script.
    EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), newerID));

    // A name splits at its last dot; a bare name matches any namespace.
    MonoScript* boss = static_cast<MonoScript*>(
        Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // Built by hand because Script() fixes the namespace to Game, and this case needs one that
    // contains a dot itself.
    boss->Init(EngineString(), "Boss", "Game.Enemies", "GameScripts.dll", false);
    scripts.push_back(boss);
    // Splitting at the last dot turns "Enemies.Boss" into namespace "Enemies", which is not the
    // full "Game.Enemies" and so finds nothing. Letter case counts, and an empty name matches no
    // script.
    const struct
    {
        const char* name;
        MonoScript* found;
    } kCases[] = {
        {"Game.Enemies.Boss", boss},
        {"Boss", boss},
        {"Enemies.Boss", nullptr},
        {"Game.Boss", nullptr},
        {"Game.Enemies.boss", nullptr},
        {"", nullptr},
    };
    for (const auto& entry : kCases)
        EXPECT_EQ(entry.found, ScriptClassRegistry::FindScriptByName(entry.name)) << entry.name;

    // While loading, an object without a wrapper gets one under the (recursive) table lock.
    MonoScript* bare = Script("PlainStart");
    EXPECT_FALSE(bare->GetManagedReference().HasHandle());
    ManagedObjectPtr wrapper = scripting::GetManagedObjectForInstanceIDWhileLoading(bare->GetInstanceID(), 0x800000);
    ASSERT_NE(nullptr, wrapper);
    // The binding must hold in both directions: wrapper to script here, script to wrapper on the
    // next line.
    EXPECT_EQ(bare, scripting::GetWrapperNativePointer(wrapper));
    EXPECT_EQ(wrapper, scripting::GetManagedWrapper(bare));
}

TEST_F(MonoBehaviourTest, AScriptClassFindsItsRegisteredScript)
{
    MonoScript* script = Script("LifecycleProbe");
    MonoClass* klass = script->GetClass();
    ASSERT_NE(nullptr, klass);
    EXPECT_EQ(script, ScriptClassRegistry::FindScriptForClass(klass));
    EXPECT_EQ(script, ScriptClassRegistry::FindScriptByName("Game.LifecycleProbe"));
    EXPECT_EQ(script, ScriptClassRegistry::FindScriptByName("LifecycleProbe"));
    EXPECT_EQ(nullptr, ScriptClassRegistry::FindScriptByName("Other.LifecycleProbe"));

    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*NewGameObject(true), &MonoBehaviour::s_TypeRecord));
    // Given only a class, the behaviour looks up the script registered for it and takes over that
    // script's id, so it can be stored like one whose script was set by id.
    behaviour->SetScriptClass(klass, nullptr);
    EXPECT_EQ(script->GetInstanceID(), behaviour->GetScriptInstanceID());
    EXPECT_EQ((Calls{"Awake", "OnEnable"}), TakeCalls());
    // What the script class requires, from the managed helper.
    ManagedArrayPtr required = behaviour->GetRequiredComponentTypes();
    ASSERT_NE(nullptr, required);
    EXPECT_EQ(1, scripting::GetArrayLengthUnchecked(required));
    // A class that requires nothing gives null and not an empty array, so callers must check for
    // null before asking for the length.
    EXPECT_EQ(nullptr, MonoBehaviour::GetRequiredComponentTypes(scripting::FindClass("GameScripts.dll", "Game", "PlainStart")));
    EXPECT_EQ(nullptr, MonoBehaviour::GetRequiredComponentTypes(nullptr));

    // A copy takes the other's script asset and gets an instance of its own.
    MonoBehaviour* copy = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*NewGameObject(true), &MonoBehaviour::s_TypeRecord));
    copy->CopyScriptFrom(*behaviour);
    EXPECT_EQ(script->GetInstanceID(), copy->GetScriptInstanceID());
    // The script asset is shared between the two, but the managed instances must not be, or both
    // components would work on the same fields.
    EXPECT_NE(behaviour->GetInstance(), copy->GetInstance());
    EXPECT_EQ((Calls{"Awake", "OnEnable"}), TakeCalls());

    // While loading, an id resolves to its managed object without loading anything.
    EXPECT_EQ(behaviour->GetInstance(), scripting::GetManagedObjectForInstanceIDWhileLoading(behaviour->GetInstanceID(), 0x800000));
    EXPECT_EQ(behaviour->GetInstance(), scripting::GetManagedObjectForInstanceIDWhileLoading(behaviour->GetInstanceID(), 0));
    // Id 0 and an id that belongs to nothing both give null, without an error.
    EXPECT_EQ(nullptr, scripting::GetManagedObjectForInstanceIDWhileLoading(0, 0x800000));
    EXPECT_EQ(nullptr, scripting::GetManagedObjectForInstanceIDWhileLoading(987654, 0x800000));
    // The longer overload takes two extra pointers. The result is the same whether they point
    // somewhere or are null.
    int ignored = 0;
    EXPECT_EQ(behaviour->GetInstance(),
        scripting::GetManagedObjectForInstanceIDWhileLoading(behaviour->GetInstanceID(), 0x800000, &ignored, &ignored));
    EXPECT_EQ(nullptr, scripting::GetManagedObjectForInstanceIDWhileLoading(0, 0x800000, nullptr, nullptr));

    // An abstract class is refused by name, then bound as a bare class (no instance).
    MonoScript* abstractScript = Script("AbstractScript");
    MonoBehaviour* other = static_cast<MonoBehaviour*>(AddComponentWithoutChecks(*NewGameObject(true), &MonoBehaviour::s_TypeRecord));
    CapturedLog log;
    other->SetScriptClass(abstractScript->GetClass(), nullptr);
    EXPECT_TRUE(log.Contains("Can not create instance of abstract class 'AbstractScript'."));
    // Having no instance is the state to expect here, so code using such a behaviour must check
    // for one before calling into the script.
    EXPECT_EQ(nullptr, other->GetInstance());
}

TEST_F(MonoBehaviourTest, TheStoredFormHoldsTheScriptAndTheNameAndRebindsOnRead)
{
    MonoBehaviour* written = NewDetachedBehaviour();
    written->SetName("abcde");
    MonoScript* script = Script("LifecycleProbe");
    written->SetScript(script->GetInstanceID(), nullptr);
    const std::vector<uint8_t> bytes = WriteDirect(*written);
    // m_GameObject (12), m_Enabled (1, aligned to 4), m_Script (4 + 8), m_Name (4 + 5, aligned to 4).
    ASSERT_EQ(12u + 4u + 12u + 12u, bytes.size());
    int32_t storedScript = 0;
    // Offset 16 follows from the 12 bytes of the object pointer and the 4 of the enabled flag with
    // its padding. In this direct form the first part of the script pointer is the instance id
    // itself.
    std::memcpy(&storedScript, &bytes[16], 4);
    EXPECT_EQ(script->GetInstanceID(), storedScript);
    // The name's length sits at 28 and its text at 32. Five characters and three zero bytes fill
    // the last 8 of the 40 bytes.
    EXPECT_EQ(0, std::memcmp(&bytes[32], "abcde\0\0\0", 8));

    MonoBehaviour* read = NewDetachedBehaviour();
    // The returned count must equal the size written: reading fewer or more bytes than writing
    // produced would shift whatever follows in a file.
    EXPECT_EQ(bytes.size(), ReadDirect(*read, bytes));
    EXPECT_STREQ("abcde", read->GetName());
    EXPECT_EQ(script->GetInstanceID(), read->GetScriptInstanceID());
    EXPECT_NE(nullptr, read->GetInstance());
    // Reading binds the script by its id and creates a new instance; it does not take over the
    // writer's.
    EXPECT_NE(written->GetInstance(), read->GetInstance());

    // Through the type tree the same data reads back the same way.
    const TypeTree tree = GenerateTree(*read, "MonoBehaviour");
    MonoBehaviour* throughTree = NewDetachedBehaviour();
    ReadThroughTree(*throughTree, "MonoBehaviour", tree, bytes);
    EXPECT_STREQ("abcde", throughTree->GetName());
    EXPECT_EQ(script->GetInstanceID(), throughTree->GetScriptInstanceID());
    EXPECT_NE(nullptr, throughTree->GetInstance());
    DeleteObject(throughTree);

    const std::vector<std::string> nodes = DescribeNodes(tree);
    // Only the tail of the tree is compared. Since it ends with the name, the probe script has
    // added no field nodes of its own after it.
    const std::vector<std::string> expected = {
        "PPtr<MonoScript> m_Script flags:0 size:12",
        "int m_FileID flags:800001 size:4",
        "SInt64 m_PathID flags:800001 size:8",
        // The string's own flag 1, given to its children; the array is aligned after.
        "string m_Name flags:8001 size:-1",
        "Array Array flags:4001 size:-1",
        "int size flags:1 size:4",
        "char data flags:1 size:1",
    };
    // Needed before the next line, which steps back seven nodes from the end and would leave the
    // vector if there were fewer.
    ASSERT_GE(nodes.size(), expected.size());
    EXPECT_EQ(expected, std::vector<std::string>(nodes.end() - std::ptrdiff_t(expected.size()), nodes.end()));

    DeleteObject(written);
    DeleteObject(read);
    s_Calls.clear();
}

TEST_F(MonoBehaviourTest, AGeneratedTreePlacesScriptFieldsInTheManagedInstance)
{
    MonoBehaviour* behaviour = AddScript(NewGameObject(true), "Counter");
    ManagedObjectPtr instance = behaviour->GetInstance();
    ASSERT_NE(nullptr, instance);
    ManagedFieldPtr field = scripting::GetClassField(behaviour->GetScriptClass(), "count");
    ASSERT_NE(nullptr, field);

    TypeTree tree(kMemTypeTree);
    GenerateTypeTree(*behaviour, tree, 0);
    const TypeTreeIterator count = FindTypeTreeChildByPath(tree.Root(), "count");
    ASSERT_TRUE(count);
    // The top bit marks an offset as counted from the managed instance instead of the component. A
    // field at offset 24 would be stored as 0x80000018.
    EXPECT_EQ(uint32_t(scripting::GetFieldOffset(field)) | 0x80000000u, count.GetByteOffset());
    // The native fields keep their offsets in the component itself.
    const TypeTreeIterator enabled = FindTypeTreeChildByPath(tree.Root(), "m_Enabled");
    ASSERT_TRUE(enabled);
    // A native field has the top bit clear, so a reader can tell from the offset alone which of
    // the two objects it applies to.
    EXPECT_EQ(0u, enabled.GetByteOffset() & 0x80000000u);
    EXPECT_NE(kNoByteOffset, enabled.GetByteOffset());

    // Without an instance the script fields have no offset (and no node).
    MonoBehaviour* bare = NewDetachedBehaviour();
    TypeTree bareTree(kMemTypeTree);
    GenerateTypeTree(*bare, bareTree, 0);
    // A behaviour without a script has no class to take fields from, so its tree ends with the
    // native part.
    EXPECT_FALSE(FindTypeTreeChildByPath(bareTree.Root(), "count"));
    DeleteObject(bare);
    s_Calls.clear();
}

// Script fields are looked up among the renames of the script class, not of the
// native MonoBehaviour class that wraps them.
TEST_F(MonoBehaviourTest, AScriptFieldStoredUnderAnOlderNameOfItsScriptClassIsRead)
{
    MonoScript* script = Script("Counter");
    MonoBehaviour* written = NewDetachedBehaviour();
    written->SetScript(script->GetInstanceID(), nullptr);
    ASSERT_NE(nullptr, written->GetInstance());
    ManagedFieldPtr field = scripting::GetClassField(written->GetScriptClass(), "count");
    ASSERT_NE(nullptr, field);
    int32_t count = 7;
    // The field is set through the runtime by address, before the bytes are written, so the 7 is
    // part of the stored data.
    scripting::SetFieldValue(written->GetInstance(), field, &count);
    const std::vector<uint8_t> bytes = WriteDirect(*written);

    TypeTree stored = GenerateTree(*written, "MonoBehaviour");
    const TypeTreeIterator storedCount = FindTypeTreeChildByPath(stored.Root(), "count");
    ASSERT_TRUE(storedCount);
    // Only the description is changed, not the bytes. The pair now looks like data saved when the
    // field still had its earlier name.
    stored.SetName(storedCount, "countBeforeItsRename");
    // Registered under the script's class name and maps the stored name to the current one.
    // Without it the stored value would match no field.
    RegisterRenamedSerializedField("Counter", "countBeforeItsRename", "count");
    // A rename registered for the native class does not reach script fields.
    RegisterRenamedSerializedField("MonoBehaviour", "countBeforeItsRename", "unrelatedScriptField");

    MonoBehaviour* read = NewDetachedBehaviour();
    ReadThroughTree(*read, "MonoBehaviour", stored, bytes);
    ASSERT_NE(nullptr, read->GetInstance());
    // Minus one differs from the 7 and from a field's default of 0, so a failed read cannot pass
    // unnoticed.
    int32_t readCount = -1;
    // Reads the field straight from the instance's memory. The offset counts from the start of the
    // managed object, so it is added to the object's own address.
    std::memcpy(&readCount, reinterpret_cast<const char*>(read->GetInstance()) + scripting::GetFieldOffset(field), sizeof(readCount));
    EXPECT_EQ(7, readCount);

    DeleteObject(written);
    DeleteObject(read);
    s_Calls.clear();
}

TEST_F(MonoBehaviourTest, AReloadReleasesEveryInstanceAndTheCallsStop)
{
    MonoBehaviour* behaviour = AddScript(NewGameObject(true), "LifecycleProbe");
    ManagedObjectPtr instance = behaviour->GetInstance();
    TakeCalls();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.push_back(behaviour->GetInstanceID());
    // Works on ids and not on pointers. Afterwards the component still exists, but without
    // instance or cache, and the old instance no longer points back to it.
    ReleaseAllMonoBehaviourInstances(ids);
    EXPECT_EQ(nullptr, behaviour->GetInstance());
    EXPECT_EQ(nullptr, behaviour->GetScriptCache());
    EXPECT_EQ(nullptr, scripting::GetWrapperNativePointer(instance));
    // Still in the lists: the calls do nothing.
    UpdatePass();
    RunDelayedStarts();
    // Disabling would normally call OnDisable. With the instance gone it must pass silently, as
    // must the pending Start and the Update before it.
    behaviour->SetEnabled(false);
    EXPECT_TRUE(TakeCalls().empty());
}

namespace
{
// The stored bytes of a behaviour without GameObject: enabled, the script at the
// given local id of the same file, and the name.
std::vector<uint8_t> StoredBehaviour(int64_t scriptLocalID, const char* name)
{
    std::vector<uint8_t> bytes(12, 0);                       // m_GameObject: none
    bytes.insert(bytes.end(), {1, 0, 0, 0});                 // m_Enabled, aligned
    // File id 0 means the same file, so the script is found by its local id alone.
    const int32_t fileID = 0;
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&fileID), reinterpret_cast<const uint8_t*>(&fileID) + 4);
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&scriptLocalID), reinterpret_cast<const uint8_t*>(&scriptLocalID) + 8);
    // The length counts the characters without the terminating zero, which is not stored.
    const int32_t length = int32_t(std::strlen(name));
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&length), reinterpret_cast<const uint8_t*>(&length) + 4);
    bytes.insert(bytes.end(), name, name + length);
    // Rounds the size up to a multiple of 4. With "bound" it is 12 + 4 + 12 + 4 + 5 = 37, and with
    // "orphan" 38; both become 40.
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    return bytes;
}

// Local ids 1 and 3: scripts of LifecycleProbe and of a missing class; 2 and 4: a
// behaviour without GameObject using each ("bound", "orphan").
bool WriteScriptedFile(const std::string& path)
{
    SerializedFileWriteSettings settings;
    // No layout description goes into the file, so the loader must read the bytes exactly in the
    // order the class itself uses.
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    const char* kScripts[] = {"LifecycleProbe", "NoSuchScript"};
    for (int i = 0; i < 2; ++i)
    {
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), kScripts[i], "Game", "GameScripts.dll", false);
        // With i = 0 and 1 the scripts get the local ids 1 and 3, and each behaviour the number
        // after its script, 2 and 4.
        writer.AddObject(1 + 2 * i, *script);
        DeleteObject(script);
        // The type entry refers to the script, so a loader can learn which script a behaviour uses
        // before reading the behaviour's own bytes.
        const int32_t type = writer.AddType(114, nullptr, int16_t(writer.AddScriptType(0, 1 + 2 * i)));
        const std::vector<uint8_t> data = StoredBehaviour(1 + 2 * i, i == 0 ? "bound" : "orphan");
        writer.AddObjectData(2 + 2 * i, type, data.data(), data.size());
    }
    return writer.WriteToFile(path.c_str());
}

// The stored-object manager and the read manager for one test, when none exist.
struct StoredObjectsForTest
{
    // These two flags are set before the constructor body runs, so they record what existed
    // beforehand. Only what this object created is destroyed again.
    bool ownReader = GetAsyncReadManager() == nullptr;
    bool ownManager = GetStoredObjectManagerPtr() == nullptr;
    StoredObjectsForTest()
    {
        if (ownReader)
            CreateAsyncReadManager();
        if (ownManager)
            CreateStoredObjectManager();
    }
    ~StoredObjectsForTest()
    {
        // Taken down in the reverse order of creation: the stored-object manager goes while the
        // reader still exists.
        if (ownManager)
            DestroyStoredObjectManager();
        if (ownReader)
            DestroyAsyncReadManager();
    }
};
} // namespace

TEST_F(MonoBehaviourTest, ALoadedBehaviourIsBoundToItsScriptBeforeItsDataIsRead)
{
    char folder[] = "/tmp/quarn-behaviours-XXXXXX";
    // The call fills in the Xs in place, so the template has to be a writable array and not a
    // pointer to a literal.
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/scripted.assets";
    ASSERT_TRUE(WriteScriptedFile(path));
    // Set up by hand instead of through StoredObjectsForTest, because the cached file is closed
    // between the two teardown steps at the end.
    const bool ownReader = GetAsyncReadManager() == nullptr;
    if (ownReader)
        CreateAsyncReadManager();
    const bool ownManager = GetStoredObjectManagerPtr() == nullptr;
    if (ownManager)
        CreateStoredObjectManager();
    StoredObjectManager& stored = GetStoredObjectManager();
    const EngineString file(path.c_str());
    // Scripts are loaded first, as preloading does.
    MonoScript* script = PPtr<MonoScript>(stored.GetInstanceIDFromPathAndLocalID(file, 1)).Get();
    ASSERT_NE(nullptr, script);
    ASSERT_NE(nullptr, script->GetClass());
    // Getting the object through its pointer loads it from the file. The script was loaded above,
    // so its class is already known when the behaviour's fields are read.
    MonoBehaviour* bound = PPtr<MonoBehaviour>(stored.GetInstanceIDFromPathAndLocalID(file, 2)).Get();
    ASSERT_NE(nullptr, bound);
    EXPECT_EQ(script->GetInstanceID(), bound->GetScriptInstanceID());
    EXPECT_STREQ("bound", bound->GetName());
    ASSERT_NE(nullptr, bound->GetInstance());
    EXPECT_EQ(script->GetClass(), scripting::GetObjectClass(bound->GetInstance()));

    // A script that is not loaded counts as missing: no instance, the data kept, and
    // the read's second assignment only reports.
    CapturedLog log;
    // Asking for the id does not load the script, which is what keeps it missing for the behaviour
    // below.
    const int32_t orphanScript = stored.GetInstanceIDFromPathAndLocalID(file, 3);
    MonoBehaviour* orphan = PPtr<MonoBehaviour>(stored.GetInstanceIDFromPathAndLocalID(file, 4)).Get();
    ASSERT_NE(nullptr, orphan);
    EXPECT_EQ(nullptr, orphan->GetInstance());
    // The id and the name survive although the script could not be bound, so the stored settings
    // are not lost.
    EXPECT_EQ(orphanScript, orphan->GetScriptInstanceID());
    EXPECT_STREQ("orphan", orphan->GetName());
    // The two wordings tell the two assignments apart: the first comes from binding before the
    // read, the second, with the GameObject's name, from the read itself. Each must appear once.
    EXPECT_EQ(1u, log.Count("The referenced script on this Behaviour is missing!"));
    EXPECT_EQ(1u, log.Count("The referenced script on this Behaviour (Game Object '<null>') is missing!"));
    // Loading creates an instance for the first behaviour but runs none of its callbacks.
    EXPECT_TRUE(TakeCalls().empty());

    // The behaviours go before the script that the first of them uses.
    for (Object* object : {static_cast<Object*>(bound), static_cast<Object*>(orphan), static_cast<Object*>(script)})
        DestroyObjectImmediate(object);
    // Looks in the table and does not load: if the missing script's object has come to exist
    // meanwhile, it must be removed too, and if not there is nothing to do.
    if (Object* other = FindInstanceIDInTable(orphanScript))
        DestroyObjectImmediate(other);
    if (ownManager)
        DestroyStoredObjectManager();
    AsyncReadCloseCachedFile(file);
    if (ownReader)
        DestroyAsyncReadManager();
    // The folder can be removed only when it is empty, so the file goes first.
    std::remove(path.c_str());
    rmdir(folder);
}

// A behaviour whose stored bytes are longer than its class reads is reported with the
// class name of its script when that script is loaded, and as unknown otherwise.
TEST_F(MonoBehaviourTest, ASizeMismatchOfABehaviourNamesItsScriptWhenTheScriptIsLoaded)
{
    char folder[] = "/tmp/quarn-behaviours-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/mismatched.assets";
    {
        SerializedFileWriteSettings settings;
        settings.typeTrees = false;
        SerializedFileWriter writer(settings);
        MonoScript* script = static_cast<MonoScript*>(
            Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        script->Init(EngineString(), "LifecycleProbe", "Game", "GameScripts.dll", false);
        writer.AddObject(1, *script);
        DeleteObject(script);
        // 2 uses the script at 1; 4 a script at 3 that the file does not hold.
        for (int64_t scriptID : {1, 3})
        {
            const int32_t type = writer.AddType(114, nullptr, int16_t(writer.AddScriptType(0, scriptID)));
            std::vector<uint8_t> data = StoredBehaviour(scriptID, "bound");
            // Four surplus bytes make the stored size 44 while the class reads 40, which are the
            // two numbers in the expected message.
            data.resize(data.size() + 4, 0);
            writer.AddObjectData(scriptID + 1, type, data.data(), data.size());
        }
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
    }
    std::vector<int32_t> loaded;
    {
        // Its destructor takes down the managers at the end of this block, so everything that uses
        // them, including the clean-up of the loaded objects, stays inside.
        StoredObjectsForTest objects;
        StoredObjectManager& stored = GetStoredObjectManager();
        const EngineString file(path.c_str());
        CapturedLog log;
        MonoScript* script = PPtr<MonoScript>(stored.GetInstanceIDFromPathAndLocalID(file, 1)).Get();
        ASSERT_NE(nullptr, script);
        // The %s is filled in separately for each case: a guess at the class name where the script
        // is loaded, and a general phrase where it is not.
        const char* kMessage = "A script behaviour (%s) has a different serialization layout when loading. (Read 40 bytes but expected 44 "
                               "bytes)\nDid you #ifdef QUARN_EDITOR a section of your serialized properties in any of your scripts?";
        ASSERT_NE(nullptr, PPtr<MonoBehaviour>(stored.GetInstanceIDFromPathAndLocalID(file, 2)).Get());
        EXPECT_EQ(1u, log.Count(FormatString(kMessage, "probably Game.LifecycleProbe?").c_str()));
        ASSERT_NE(nullptr, PPtr<MonoBehaviour>(stored.GetInstanceIDFromPathAndLocalID(file, 4)).Get());
        EXPECT_EQ(1u, log.Count(FormatString(kMessage, "script unknown or not yet loaded").c_str()));
        for (int64_t localID : {1, 2, 3, 4})
            loaded.push_back(stored.GetInstanceIDFromPathAndLocalID(file, localID));
        // The script with local id 3 is not in the file, so an id may have no object. Each one is
        // looked up before it is destroyed.
        for (int32_t id : loaded)
            if (Object* object = FindInstanceIDInTable(id))
                DestroyObjectImmediate(object);
        // The stream is unloaded before the cached file is closed, and both happen while the
        // managers still exist.
        stored.UnloadStream(file, true);
        AsyncReadCloseCachedFile(file);
    }
    TakeCalls();
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(MonoBehaviourTest, UnusedScriptableObjectsAreToldBeforeTheyAreUnloadedUnlessTheManagedSideHoldsThem)
{
    MonoScript* script = Script("VovizaProbe");
    // Kept by its hide flag, so that only the objects below are candidates.
    script->SetHideFlags(32);
    // Ids are kept instead of pointers because the objects are to be deleted by the engine, and
    // afterwards only an id can be looked up without touching freed memory.
    int32_t ids[2];
    for (int32_t& id : ids)
    {
        MonoBehaviour* object = NewDetachedBehaviour();
        object->SetScript(script->GetInstanceID(), nullptr);
        object->Awake(kAwakeDefault);
        id = object->GetInstanceID();
    }
    TakeCalls();
    // This runtime's liveness walk reports every object a strong handle holds, so
    // with managed references the wrapped objects stay.
    UnloadUnusedAssets(true);
    EXPECT_NE(nullptr, FindInstanceIDInTable(ids[0]));
    EXPECT_NE(nullptr, FindInstanceIDInTable(ids[1]));
    EXPECT_TRUE(TakeCalls().empty());
    // With managed references ignored, nothing else holds the two objects and they are unloaded.
    UnloadUnusedAssets(false);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(ids[0]));
    EXPECT_EQ(nullptr, FindInstanceIDInTable(ids[1]));
    // Each object is told once through OnDisable, and OnDestroy is not among the calls. Clean-up
    // that must happen on unloading therefore belongs in OnDisable.
    EXPECT_EQ((Calls{"OnDisable", "OnDisable"}), TakeCalls());
    EXPECT_NE(nullptr, FindInstanceIDInTable(script->GetInstanceID()));
}

TEST_F(MonoBehaviourTest, EngineMessagesReachTheScriptMethodOfTheirName)
{
    GameObject* gameObject = NewGameObject(true);
    MonoBehaviour* behaviour = AddScript(gameObject, "MessageProbe");
    // A negative index would mean that the message has no registered number, and the script method
    // could not be found for it.
    ASSERT_GE(kTestWhenEnabled.messageIndex, 0);
    MessageData none;
    gameObject->SendMessage(kOnTransformParentChanged, none);
    gameObject->SendMessage(kTestWhenEnabled, none);
    // Both messages arrive while the behaviour is enabled, which shows that the one missing later
    // is held back by the disabling and not by a failed lookup.
    EXPECT_EQ((Calls{"ParentChanged", "WhenEnabled"}), TakeCalls());
    behaviour->SetEnabled(false);
    gameObject->SendMessage(kOnTransformParentChanged, none);
    gameObject->SendMessage(kTestWhenEnabled, none);
    // Only the message limited to enabled components is held back; an ordinary one reaches a
    // disabled script too.
    EXPECT_EQ((Calls{"ParentChanged"}), TakeCalls());
    // Without an instance the behaviour handles nothing.
    EXPECT_TRUE(MonoBehaviour::CanHandleMessage(behaviour, kOnTransformParentChanged.messageIndex, none));
    // The component stays attached to the GameObject, so sending still passes it by. Without an
    // instance it must report that it cannot handle the message.
    behaviour->ReleaseMonoInstance();
    EXPECT_FALSE(MonoBehaviour::CanHandleMessage(behaviour, kOnTransformParentChanged.messageIndex, none));
    gameObject->SendMessage(kOnTransformParentChanged, none);
    EXPECT_TRUE(TakeCalls().empty());
}

namespace
{
void MarkCacheAsStateMachine(MonoScriptCache* cache)
{
    // Sets the mark from outside, through the callback for new caches, so the test can have such a
    // behaviour without a real animator.
    cache->isStateMachineBehaviour = true;
}

// The instance ids of the log entries whose message holds the text.
struct LogContexts
{
    // Registers its own address as the receiver, so the object must stay where it is and must not
    // be copied while it is registered. The destructor removes the same pair again.
    explicit LogContexts(const char* text) : text(text) { GetGlobalCallbacks().logMessage.Register(&LogContexts::Receive, this); }
    ~LogContexts() { GetGlobalCallbacks().logMessage.Unregister(&LogContexts::Receive, this); }
    static void Receive(void* self, const LogMessageData& record, LogType, bool)
    {
        LogContexts& contexts = *static_cast<LogContexts*>(self);
        // An entry may come without a message, and searching a null text would crash.
        if (record.m_Message != nullptr && strstr(record.m_Message, contexts.text) != nullptr)
            contexts.ids.push_back(record.m_InstanceID);
    }
    const char* text;
    std::vector<int32_t> ids;
};
} // namespace

TEST_F(MonoBehaviourTest, TheImageFilterCallbackStartsTheScriptAndLogsWithTheBehavioursId)
{
    // The camera may render before the delayed start has run: Start comes first, once.
    MonoBehaviour* behaviour = AddScript(NewGameObject(true), "RenderImageProbe");
    TakeCalls();
    behaviour->RenderImageFilter(nullptr, nullptr);
    behaviour->RenderImageFilter(nullptr, nullptr);
    RunDelayedStarts();
    // Start has three chances to run, two renders and the delayed queue, and must be taken by the
    // first alone.
    EXPECT_EQ((Calls{"Start", "OnRenderImage", "OnRenderImage"}), TakeCalls());

    {
        CapturedLog quiet;
        LogContexts contexts("render image failed");
        MonoBehaviour* throwing = AddScript(NewGameObject(true), "ThrowingRenderImage");
        throwing->RenderImageFilter(nullptr, nullptr);
        // Expects exactly one matching entry, carrying the behaviour's own id, so the message can
        // be traced back to the component that failed.
        EXPECT_EQ((std::vector<int32_t>{throwing->GetInstanceID()}), contexts.ids);
    }

    // A state machine behaviour is run by the animator, never as an image filter.
    GetGlobalCallbacks().scriptCacheCreated.Register(MarkCacheAsStateMachine);
    // The callback is registered only around this one call, so that no other script's cache gets
    // the mark.
    MonoBehaviour* stateMachine = AddScript(NewGameObject(true), "StateMachineRenderImage");
    GetGlobalCallbacks().scriptCacheCreated.Unregister(MarkCacheAsStateMachine);
    // The instance must exist, otherwise the silence checked below would prove nothing about the
    // mark.
    ASSERT_NE(nullptr, stateMachine->GetInstance());
    TakeCalls();
    stateMachine->RenderImageFilter(nullptr, nullptr);
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(MonoBehaviourTest, TheCamerasScriptEventsAreCalledWithTheCamera)
{
    GameObject* gameObject = CreateGameObjectWithHideFlags("camera", true, 0, "Transform", "Camera", nullptr);
    gameObjects.push_back(gameObject);
    Camera* camera = gameObject->QueryComponent<Camera>();
    ASSERT_NE(nullptr, camera);
    // Fetches the text collected on the managed side. The call returns a plain object reference,
    // so it is cast to a string reference before conversion.
    auto takeEvents = [] {
        ManagedObjectPtr events = scripting::CallStaticMethodByClassName("Camera", "TakeEvents", nullptr);
        return std::string(scripting::ConvertStringToUTF8(reinterpret_cast<ManagedStringPtr>(events)).c_str());
    };
    // Throws away events left over from earlier rendering, because the managed side keeps them
    // across tests.
    takeEvents();
    EXPECT_TRUE(camera->SendPreCullEvents(CameraCullingRequest()));
    camera->SendPostRenderEvents(0);
    // One text shows both the order and the argument: each event names the camera it was given.
    EXPECT_EQ("PreCull camera;PostRender camera;", takeEvents());
}

TEST_F(MonoBehaviourTest, ABehaviourLoadedOnTheLoadingThreadGetsItsInstanceThere)
{
    char folder[] = "/tmp/quarn-behaviours-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/scripted.assets";
    ASSERT_TRUE(WriteScriptedFile(path));
    {
        // The inner block ends the managers' life before the file and folder are removed.
        StoredObjectsForTest stored;
        StoredObjectManager& manager = GetStoredObjectManager();
        const EngineString file(path.c_str());
        // Loaded here first, because a behaviour whose script is not yet loaded would count as
        // missing its script and get no instance.
        MonoScript* script = PPtr<MonoScript>(manager.GetInstanceIDFromPathAndLocalID(file, 1)).Get();
        ASSERT_NE(nullptr, script);
        const int32_t behaviourID = manager.GetInstanceIDFromPathAndLocalID(file, 2);
        CapturedLog log;
        ObjectListLoadOperation* operation = QUARN_NEW(ObjectListLoadOperation, kMemDefault)(kMemDefault);
        operation->GetInstanceIDs().push_back(behaviourID);
        GetPreloadQueue().AddToQueue(operation);
        // Waits until the queued load has finished, so the object can be examined without racing
        // against the loading thread.
        GetPreloadQueue().FinishAllQueuedOperations();
        EXPECT_TRUE(operation->IsDone());
        // Comes after the last use of the operation, which may be gone once this reference is
        // given up.
        operation->Release();
        StopPreloading();
        DestroyPreloadQueue();
        // An unattached thread is refused by the runtime with this message, so its absence shows
        // that the loading thread could make managed calls.
        EXPECT_FALSE(log.Contains("Thread is not attached to scripting runtime")) << log.Text();
        // Only looks in the table. Going through an object pointer would load the behaviour on
        // this thread if it were absent and so hide a failed background load.
        auto* behaviour = static_cast<MonoBehaviour*>(FindInstanceIDInTable(behaviourID));
        ASSERT_NE(nullptr, behaviour);
        ASSERT_NE(nullptr, behaviour->GetInstance());
        EXPECT_EQ(script->GetClass(), scripting::GetObjectClass(behaviour->GetInstance()));
        EXPECT_STREQ("bound", behaviour->GetName());
        DestroyObjectImmediate(behaviour);
        DestroyObjectImmediate(script);
        AsyncReadCloseCachedFile(file);
    }
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(MonoBehaviourTest, TheShutdownCleanupGivesTheScriptItsDestructionCallsOnce)
{
    GameObject* gameObject = NewGameObject(true);
    MonoBehaviour* behaviour = AddScript(gameObject, "LifecycleProbe");
    RunDelayedStarts();
    TakeCalls();
    EXPECT_FALSE(behaviour->IsScriptInstanceCleanedUp());
    // Runs the destruction callbacks while the component itself stays alive, and marks it as done.
    // The mark is what makes the second call below do nothing.
    behaviour->CleanupScriptInstance();
    EXPECT_EQ((Calls{"OnDisable", "OnDestroy"}), TakeCalls());
    EXPECT_TRUE(behaviour->IsScriptInstanceCleanedUp());
    behaviour->CleanupScriptInstance();
    EXPECT_TRUE(TakeCalls().empty());
    // The shutdown sweeps delete it without messages.
    DeleteObjectQuiet(behaviour);
    // The behaviour was deleted before its GameObject. The list is then cleared, because TearDown
    // would otherwise destroy the deleted GameObject once more.
    DeleteObjectQuiet(gameObject);
    gameObjects.clear();
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(MonoBehaviourTest, TheScriptComponentClassIsSealedAndConcrete)
{
    // Sealed means that no native class derives from this one: the differences between scripts lie
    // in their managed classes. It must be concrete and have a factory, since components and
    // scriptable objects are created directly from this type record.
    EXPECT_TRUE(MonoBehaviour::s_TypeRecord.isSealed);
    EXPECT_FALSE(MonoBehaviour::s_TypeRecord.isAbstract);
    EXPECT_NE(nullptr, MonoBehaviour::s_TypeRecord.factory);
}
