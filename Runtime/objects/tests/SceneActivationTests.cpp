#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/scenes/SceneManager.h"

#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/application/PlayerState.h"
#include "Runtime/input/InputAxesReset.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
std::vector<int32_t> s_LevelsLoaded;
int s_Unloaded = 0;

void CountUnloaded()
{
    ++s_Unloaded;
}

// Records the build index of every "OnLevelWasLoaded" its GameObject receives.
class LevelListener : public Component
{
public:
    static TypeRecord s_TypeRecord;
    LevelListener(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    static void InitializeClass()
    {
        // The handler ignores the receiving object and logs only the index, so two listeners
        // hearing one message would leave two entries.
        GetMessageHandler().RegisterMessageCallback(&s_TypeRecord, GetOnLevelWasLoadedMessage(),
            [](Object*, int32_t, MessageData& data) { s_LevelsLoaded.push_back(data.GetInt()); }, &MessageParameterTypes::Int);
    }
};
TypeRecord LevelListener::s_TypeRecord;

// The per-scene lighting manager of slot 26, as little as a scene needs to carry one.
class LightmapSettingsStandIn : public LevelGameManager
{
public:
    static TypeRecord s_TypeRecord;
    LightmapSettingsStandIn(MemoryLabel label, CreationMode mode) : LevelGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // The count goes up once per woken manager, which lets the scene callbacks tell whether they
    // run before or after the wake.
    void Awake(int32_t mode) override
    {
        LevelGameManager::Awake(mode);
        ++s_Awoken;
    }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    int32_t m_GIWorkflowMode = 1;
    // Shared by all instances and raised by any test that wakes one, so a test that reads it sets
    // it to zero first.
    static int s_Awoken;
};
int LightmapSettingsStandIn::s_Awoken = 0;
TypeRecord LightmapSettingsStandIn::s_TypeRecord;

template<class TransferFunction>
void LightmapSettingsStandIn::Transfer(TransferFunction& transfer)
{
    // The base class goes first, so its data precedes the workflow mode in the stream.
    LevelGameManager::Transfer(transfer);
    transfer.Transfer(m_GIWorkflowMode, "m_GIWorkflowMode");
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(LightmapSettingsStandIn)

// Stands in the physics manager's slot; its wake is what a first-scene load asks of it.
class PhysicsManagerProbe : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    PhysicsManagerProbe(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Defined further down, after the step log it writes to. It does not call the base Awake;
    // logging the call is all it does.
    void Awake(int32_t mode) override;
};
TypeRecord PhysicsManagerProbe::s_TypeRecord;

// The registration records are function-local statics, so they stay alive after the call. Each one
// has its factory filled in before it is handed to RegisterType.
void RegisterSceneActivationClasses()
{
    static TypeRegistrationInfo physics = MakeTypeRegistrationInfo(&PhysicsManagerProbe::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "PhysicsManagerProbe", "", 1000792, int32_t(sizeof(PhysicsManagerProbe)), false, false);
    physics.factory = ProduceObjectOfClass<PhysicsManagerProbe>;
    TypeRegistry::RegisterType(physics);
    static TypeRegistrationInfo listener = MakeTypeRegistrationInfo(&LevelListener::s_TypeRecord, &Component::s_TypeRecord, "LevelListener",
        "", 1000791, int32_t(sizeof(LevelListener)), false, false);
    listener.factory = ProduceObjectOfClass<LevelListener>;
    // This hooks up the message callback; without it the listener would receive OnLevelWasLoaded
    // but log nothing.
    listener.initializeClass = LevelListener::InitializeClass;
    TypeRegistry::RegisterType(listener);
    // Registered under the name LightmapSettings instead of its C++ name. The GI test asserts that
    // the lighting slot resolves to this type before relying on it.
    static TypeRegistrationInfo lightmaps = MakeTypeRegistrationInfo(&LightmapSettingsStandIn::s_TypeRecord, &LevelGameManager::s_TypeRecord,
        "LightmapSettings", "", 157, int32_t(sizeof(LightmapSettingsStandIn)), false, false);
    lightmaps.factory = ProduceObjectOfClass<LightmapSettingsStandIn>;
    TypeRegistry::RegisterType(lightmaps);
}
TestTypeRegistrar s_SceneActivationRegistrar(RegisterSceneActivationClasses);

// A realtime-GI module that holds the activation until told otherwise.
class FakeGI final : public EnlightenModuleInterface
{
public:
    // Keeps the arguments of the latest call only, but counts every call, so a test can see that a
    // held load asks again on later frames.
    bool IsReadyForScene(int32_t, int32_t sceneHandle, Object* lightmapSettings, int32_t loadMode) override
    {
        ++asked;
        handle = sceneHandle;
        settings = lightmapSettings;
        mode = loadMode;
        return ready;
    }
    bool ready = false;
    int asked = 0;
    int32_t handle = 0;
    Object* settings = nullptr;
    // Starts at a value that is no load mode used here; 0 would look like a call for a single
    // load.
    int32_t mode = -1;
};

// Scene loads through the stored-object manager and the loading queue, over files in
// a folder of the test's own.
class SceneActivationTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // created.
        char pattern[] = "/tmp/quarn-scene-activation-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_Folder = pattern;
        // The file system is created on first need and left in place, while the read manager below
        // is torn down again if this fixture made it.
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        if (GetAsyncReadManager() == nullptr)
        {
            CreateAsyncReadManager();
            // Remembered so that TearDown destroys only a read manager that this fixture created.
            m_MadeReadManager = true;
        }
        CreateStoredObjectManager();
        // Replaces any existing manager, so scenes left from earlier work do not show up in this
        // test.
        DestroySceneManager();
        CreateSceneManager();
        s_LevelsLoaded.clear();
    }
    void TearDown() override
    {
        // Loads still in the queue are finished first, since they use the scenes, managers and
        // files that the next steps take away.
        GetPreloadQueue().FinishAllQueuedOperations();
        StopPreloading();
        DestroyPreloadQueue();
        SceneManager& manager = GetSceneManager();
        for (int32_t i = 0; i < manager.GetSceneCount(); ++i)
        {
            // Objects are destroyed while the scene manager still exists, because the scenes that
            // hold them are reached through it.
            manager.GetSceneAt(i)->DestroyRoots();
            manager.GetSceneAt(i)->DestroyLevelManagers();
        }
        // The scene of the kept objects is emptied separately, as the loop over the indexed scenes
        // does not stand in for it.
        manager.GetDontDestroyOnLoadScene().DestroyRoots();
        DestroySceneManager();
        // Leaves an empty manager behind instead of none for whatever runs next.
        CreateSceneManager();
        DestroyStoredObjectManager();
        if (m_MadeReadManager)
            DestroyAsyncReadManager();
        // Some recorded paths were never written, such as the missing level; unlink just fails for
        // those. The files go before the folder because rmdir removes only an empty one.
        for (const std::string& file : m_Files)
            unlink(file.c_str());
        rmdir(m_Folder.c_str());
    }

    // Builds a path in the test's folder and notes it for deletion, without creating a file. The
    // result is a copy, so a later call that grows the list does not invalidate it.
    std::string Path(const char* name)
    {
        m_Files.push_back(m_Folder + "/" + name);
        return m_Files.back();
    }

    std::string m_Folder;
    std::vector<std::string> m_Files;
    bool m_MadeReadManager = false;
};
}

TEST_F(SceneActivationTest, OnlyASingleLoadSendsOnLevelWasLoadedWithTheBuildIndex)
{
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    // Kept through single loads; an unopenable scene file still completes its load.
    GameObject* listener = MakeGameObject("Listener");
    listener->AppendComponentEntry(static_cast<Component*>(
        Object::Produce(&LevelListener::s_TypeRecord, &LevelListener::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)));
    ASSERT_TRUE(manager.DontDestroyOnLoad(listener));
    const std::string missing = Path("missing-level");
    // Only the two single loads expect a message, 7 and then 4. The closing single load matters:
    // it shows that the listener survived the loads before it, so the empty results in between do
    // not come from a lost listener.
    const struct
    {
        int32_t mode;
        int32_t buildIndex;
        std::vector<int32_t> expected;
    } cases[] = {{kSceneLoadSingle, 7, {7}}, {kSceneLoadAdditive, 8, {}}, {kSceneLoadFirstScene, 9, {}}, {kSceneLoadSingle, 4, {4}}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.mode);
        // Without this, the index from an earlier case would still be in the log when a silent
        // mode is checked.
        s_LevelsLoaded.clear();
        Scene* scene = manager.LoadScene(EngineString("Assets/Level.quarn"), EngineString(missing.c_str()), EngineString(), entry.buildIndex,
            entry.mode);
        ASSERT_NE(nullptr, scene);
        EXPECT_EQ(Scene::kLoaded, scene->GetLoadingState());
        EXPECT_EQ(entry.expected, s_LevelsLoaded);
    }
}

TEST_F(SceneActivationTest, EveryModeButTheAdditiveOnesInstallsTheLoadedScenesManagers)
{
    // The active scene's lighting manager stays installed over an additive load
    // (modes 1 and 5); every other load mode installs the manager of the scene it
    // loaded.
    SceneManager& manager = GetSceneManager();
    const std::string missing = Path("missing-level");
    const struct
    {
        int32_t mode;
        bool installsLoaded;
    } cases[] = {{kSceneLoadAdditive, false}, {3, true}, {4, true}, {kSceneLoadAdditiveKeepingManagers, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Each case starts with a new active scene whose managers are installed, so it is known
        // who holds the slot before the load.
        Scene* active = manager.CreateAndActivateScene();
        active->InstallLevelManagers();
        ASSERT_NE(nullptr, active->GetLevelManager(kManagerLightmapSettings));
        Scene* scene = manager.LoadScene(EngineString("Assets/Level.quarn"), EngineString(missing.c_str()), EngineString(), 3, c.mode);
        ASSERT_NE(nullptr, scene);
        // Both scenes must have a lighting manager of their own, even though the file cannot be
        // opened. Otherwise the comparison below could match on null.
        ASSERT_NE(nullptr, scene->GetLevelManager(kManagerLightmapSettings));
        EXPECT_EQ((c.installsLoaded ? scene : active)->GetLevelManager(kManagerLightmapSettings),
            GetManagerContext().GetManagerOrNull(kManagerLightmapSettings));
    }
}

namespace
{
int32_t s_WatchedID = 0;
std::vector<uint32_t> s_HideFlagsAtUnload;
// Looks the object up by id because it runs while objects are being destroyed. A watched object
// that is already gone adds no entry, and the test then fails on an empty list instead of reading
// a dead pointer.
void RecordHideFlagsAtUnload()
{
    if (Object* object = FindInstanceIDInTable(s_WatchedID))
        s_HideFlagsAtUnload.push_back(object->GetHideFlags());
}
} // namespace

// During a single load's unload the survivors carry hide-flag bit 2 (what destroy
// handlers running then read); afterwards it is cleared again on those that did not
// carry it before, and kept on one that did.
TEST_F(SceneActivationTest, SurvivorsCarryTheKeptBitOnlyWhileTheSceneUnloads)
{
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    GameObject* plain = MakeGameObject("Plain");
    GameObject* marked = MakeGameObject("Marked");
    // The value 4 is bit 2, so this object carries the kept bit before any load.
    marked->SetHideFlags(4);
    ASSERT_TRUE(manager.DontDestroyOnLoad(plain));
    ASSERT_TRUE(manager.DontDestroyOnLoad(marked));
    GetGlobalCallbacks().objectsUnloaded.Register(RecordHideFlagsAtUnload);
    const std::string missing = Path("missing-level");
    for (GameObject* watched : {plain, marked})
    {
        s_WatchedID = watched->GetInstanceID();
        s_HideFlagsAtUnload.clear();
        manager.LoadScene(EngineString("Assets/Level.quarn"), EngineString(missing.c_str()), EngineString(), 1, kSceneLoadSingle);
        // Exactly one entry means the callback ran once during the load and found the object
        // alive. The plain object goes from 0 to 4 and back to 0; the marked one reads 4
        // throughout.
        EXPECT_EQ(s_HideFlagsAtUnload, std::vector<uint32_t>{4u}) << watched->GetName();
        EXPECT_EQ(watched->GetHideFlags(), watched == marked ? 4u : 0u) << watched->GetName();
    }
    GetGlobalCallbacks().objectsUnloaded.Unregister(RecordHideFlagsAtUnload);
}

namespace
{
// A scene file holding one LightmapSettings.
bool WriteLightmappedScene(const std::string& path)
{
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    Object* settings = Object::Produce(&LightmapSettingsStandIn::s_TypeRecord, &LightmapSettingsStandIn::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    writer.AddObject(1, *settings);
    // The object is gone before the file is written, so the writer has to take its data in
    // AddObject.
    DeleteObject(settings);
    return writer.WriteToFile(path.c_str());
}

std::vector<std::string> s_AwakeEvents;

// Puts one callback into one line of text. For handle 5 in an additive load, with the manager in
// the queue and already awake, it logs "after 5 mode 1 queued awoken 1". The word "queued" is left
// out if the queue holds no lighting manager.
void RecordAwakeEvent(const char* what, int32_t handle, LoadAwakeQueue& queue, int32_t mode)
{
    const bool queued = queue.FindFirstOfType(0, &LightmapSettingsStandIn::s_TypeRecord) != nullptr;
    s_AwakeEvents.push_back(std::string(what) + " " + std::to_string(handle) + " mode " + std::to_string(mode) + (queued ? " queued" : "") +
        " awoken " + std::to_string(LightmapSettingsStandIn::s_Awoken));
}

// The callback signature has no room for a label, so each of the two moments gets its own small
// function.
void RecordBeforeAwake(int32_t handle, LoadAwakeQueue& queue, int32_t mode)
{
    RecordAwakeEvent("before", handle, queue, mode);
}

void RecordAfterAwake(int32_t handle, LoadAwakeQueue& queue, int32_t mode)
{
    RecordAwakeEvent("after", handle, queue, mode);
}
}

TEST_F(SceneActivationTest, TheSceneAwakeCallbacksRunAroundTheWake)
{
    const std::string file = Path("lightmapped");
    ASSERT_TRUE(WriteLightmappedScene(file));
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.sceneObjectsLoaded.Register(RecordBeforeAwake);
    callbacks.sceneObjectsAwoken.Register(RecordAfterAwake);
    s_AwakeEvents.clear();
    LightmapSettingsStandIn::s_Awoken = 0;
    Scene* scene = manager.LoadScene(EngineString("Assets/Lit.quarn"), EngineString(file.c_str()), EngineString(), 3, kSceneLoadAdditive);
    // Unregistered before the assertion below, because a failing ASSERT returns from the test at
    // once and would leave the recorders in the global registry.
    callbacks.sceneObjectsLoaded.Unregister(RecordBeforeAwake);
    callbacks.sceneObjectsAwoken.Unregister(RecordAfterAwake);
    ASSERT_NE(nullptr, scene);
    const std::string handle = std::to_string(scene->GetHandle());
    // The count goes from 0 to 1 between the two lines, which places the wake between the
    // callbacks. The manager is still found in the queue at both moments.
    EXPECT_EQ((std::vector<std::string>{"before " + handle + " mode 1 queued awoken 0", "after " + handle + " mode 1 queued awoken 1"}),
        s_AwakeEvents);
}

namespace
{
std::vector<std::string> s_LightingSeen;

// Records only whether a manager was passed and the load mode; the handle and the queue are
// ignored.
void RecordLightingSlot(Object* settings, int32_t, LoadAwakeQueue&, int32_t mode)
{
    s_LightingSeen.push_back(std::string(settings != nullptr ? "manager" : "none") + " mode " + std::to_string(mode));
}
} // namespace

// A scene without lighting data still reaches the lighting code once it is awake, with
// no manager: the realtime GI hears of every loaded scene.
TEST_F(SceneActivationTest, AScenesLightingStepRunsWithoutALightingManager)
{
    const std::string file = Path("unlit");
    {
        // No object is added, so the file is a readable scene without a lighting manager, unlike
        // the missing file used in other tests.
        SerializedFileWriter writer(SerializedFileWriteSettings{});
        ASSERT_TRUE(writer.WriteToFile(file.c_str()));
    }
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    GameManagerTable& managers = GetManagerContext();
    Object* const previous = managers.GetManagerOrNull(kManagerLightmapSettings);
    // An additive load passes on the active scene's manager if there is one, so the slot is
    // emptied to make sure that none can be handed over.
    managers.SetManager(kManagerLightmapSettings, nullptr);
    SetSceneLightingAdoption(RecordLightingSlot);
    s_LightingSeen.clear();
    Scene* scene = manager.LoadScene(EngineString("Assets/Unlit.quarn"), EngineString(file.c_str()), EngineString(), 4, kSceneLoadAdditive);
    // The hook and the slot are restored before the first assertion that could end the test early.
    SetSceneLightingAdoption(nullptr);
    managers.SetManager(kManagerLightmapSettings, previous);
    ASSERT_NE(nullptr, scene);
    EXPECT_EQ((std::vector<std::string>{"none mode 1"}), s_LightingSeen);
}

TEST_F(SceneActivationTest, AnUnreadyGIModuleHoldsTheLoadAtNineTenths)
{
    const std::string file = Path("lightmapped");
    ASSERT_TRUE(WriteLightmappedScene(file));
    ASSERT_EQ(&LightmapSettingsStandIn::s_TypeRecord, GetManagerContext().GetManagerType(kManagerLightmapSettings));
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    FakeGI gi;
    SetEnlightenModule(&gi);
    Scene* scene = nullptr;
    // The scene is returned through the last argument as soon as the load is queued, so its handle
    // can be compared while the load is still held. The returned operation is released at the end
    // of the test.
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Lit.quarn"), EngineString(file.c_str()), EngineString(), 2,
        kSceneLoadAdditive, false, &scene);
    PreloadQueue& queue = GetPreloadQueue();
    queue.IntegrateQueuedOperations();
    // This thread only yields here, so the operation has to leave the queued state through work
    // done on another thread.
    while (operation->GetState() == PreloadOperation::kQueued)
        sched_yield();
    // Stands for four frames, in each of which the load gets a chance to finish and must not take
    // it.
    for (int frame = 0; frame < 4; ++frame)
        queue.IntegrateQueuedOperations();
    EXPECT_FALSE(operation->IsDone());
    EXPECT_FLOAT_EQ(0.9f, operation->GetProgress());
    // More than one question shows that the module is polled again on later frames instead of
    // being asked once.
    EXPECT_GE(gi.asked, 2);
    EXPECT_EQ(scene->GetHandle(), gi.handle);
    ASSERT_NE(nullptr, gi.settings);
    // The module receives the lighting manager from the file, before the load is complete.
    EXPECT_EQ(&LightmapSettingsStandIn::s_TypeRecord, gi.settings->GetType());
    EXPECT_EQ(kSceneLoadAdditive, gi.mode);

    gi.ready = true;
    // A single further step is enough once the module agrees; progress goes from 0.9 straight to
    // 1.
    queue.IntegrateQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_FLOAT_EQ(1.0f, operation->GetProgress());
    // The module is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    SetEnlightenModule(nullptr);
    operation->Release();
}

TEST_F(SceneActivationTest, TheSceneUnloadDestroysRootsFirstAndSkipsKeptObjects)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child", root);
    GameObject* kept = MakeGameObject("Kept");
    kept->SetHideFlags(4);
    // The ids are kept because the pointers to root and child cannot be used once the objects are
    // destroyed.
    const int32_t rootID = root->GetInstanceID();
    const int32_t childID = child->GetInstanceID();
    const int32_t keptID = kept->GetInstanceID();

    dynamic_array<int32_t> collected(kMemTempAlloc);
    CollectSceneGameObjects(collected);
    // The counts check two things: children are collected as well as roots, and neither is listed
    // twice. The object with hide flag 4 is left out.
    EXPECT_EQ(1, std::count(collected.begin(), collected.end(), rootID));
    EXPECT_EQ(1, std::count(collected.begin(), collected.end(), childID));
    EXPECT_EQ(0, std::count(collected.begin(), collected.end(), keptID));

    s_Unloaded = 0;
    GetGlobalCallbacks().objectsUnloaded.Register(CountUnloaded);
    // The child first in the list: it goes with its root's hierarchy all the same.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    ids.push_back(childID);
    ids.push_back(rootID);
    DestroyGameObjects(ids);
    GetGlobalCallbacks().objectsUnloaded.Unregister(CountUnloaded);
    EXPECT_EQ(nullptr, FindInstanceIDInTable(rootID));
    EXPECT_EQ(nullptr, FindInstanceIDInTable(childID));
    EXPECT_EQ(kept, FindInstanceIDInTable(keptID));
    // The callback runs once for the whole batch, not once for each destroyed object.
    EXPECT_EQ(1, s_Unloaded);
    // The unload skipped this object, so the test deletes it itself.
    DeleteGameObjectSubtree(kept);
}

TEST_F(SceneActivationTest, TheTidyUpAfterALoadForgetsTheMessagesLoggedOnce)
{
    LogCapture log;
    const EngineString message("A warning said once a level");
    LogMessageOnce(message, 2, 0);
    LogMessageOnce(message, 2, 0);
    AfterSceneLoadCleanup();
    LogMessageOnce(message, 2, 0);
    int count = 0;
    for (const std::string& line : log.Messages())
        count += line.find("A warning said once a level") != std::string::npos ? 1 : 0;
    // The second call is swallowed and the third logs again after the tidy-up, giving 2. A count
    // of 1 would mean the memory was kept, and 3 that repeats were never suppressed.
    EXPECT_EQ(2, count);
}

namespace
{
// What the activation tells its neighbours, in order.
std::vector<std::string> s_Steps;

void PhysicsManagerProbe::Awake(int32_t mode)
{
    s_Steps.push_back("physics awake " + std::to_string(mode));
}

class RecordingAudio final : public AudioModuleInterface
{
public:
    void PauseVideoTextures() override { s_Steps.push_back("audio"); }
};

// Calls that report the end of the work are dropped, so each "integrating" entry stands for a busy
// report.
void RecordIntegrationProgress(bool busy)
{
    if (busy)
        s_Steps.push_back("integrating");
}
void RecordUnloaded()
{
    s_Steps.push_back("unloaded");
}
void RecordAxesReset()
{
    s_Steps.push_back("axes");
}
void RecordAwoken(int32_t, LoadAwakeQueue&, int32_t)
{
    s_Steps.push_back("awoken");
}
void RecordAfterLevelLoad()
{
    s_Steps.push_back("after level load");
}
void RecordRenderStateRelease()
{
    s_Steps.push_back("render state");
}
void RecordDeviceJobsFinished()
{
    s_Steps.push_back("device jobs");
}
void RecordLevelLoaded()
{
    s_Steps.push_back("level loaded");
}
// Set by the test for each load, after the scene is created and before the queue is worked on, so
// it is in place when the lighting step runs.
int32_t s_ExpectedHandle = 0;
// Tells whose manager was passed by comparing it with the one in the load queue. Anything else is
// logged as the active scene's, so the result is only meaningful for files that contain a lighting
// manager, as the ones here do. The handle appears in the text only when it is wrong, which keeps
// the expected lists free of run-dependent numbers.
void RecordLighting(Object* settings, int32_t handle, LoadAwakeQueue& queue, int32_t mode)
{
    const bool own = settings == queue.FindFirstOfType(0, &LightmapSettingsStandIn::s_TypeRecord);
    s_Steps.push_back(std::string("lighting ") + (own ? "of the scene" : "of the active scene") + " mode " + std::to_string(mode) +
        (handle == s_ExpectedHandle ? "" : " wrong handle"));
}
// Real durations vary, so only their plausibility is checked: none may be negative, and the total
// may not be less than the perform part. With 4 ms of perform and a total of 3 ms, the entry would
// end in " invalid".
void RecordTimings(const SceneLoadTimings* timings, const char* name)
{
    const bool valid = timings->performMs >= 0 && timings->integrateMs >= 0 && timings->timeSlicedMs >= 0 && timings->totalMs >= timings->performMs;
    s_Steps.push_back("timings " + std::to_string(timings->buildIndex) + " " + name + (valid ? "" : " invalid"));
}
}

TEST_F(SceneActivationTest, TheActivationTellsItsNeighboursInStepOrder)
{
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    RecordingAudio audio;
    SetAudioModule(&audio);
    // Made by hand and owned by the test, which also deletes it at the end.
    Object* physics = Object::Produce(&PhysicsManagerProbe::s_TypeRecord, &PhysicsManagerProbe::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    GameManagerTable& managers = GetManagerContext();
    Object* const previousPhysics = managers.GetManagerOrNull(kManagerPhysicsManager);
    managers.SetManager(kManagerPhysicsManager, physics);
    SetResetInputAxesFunction(RecordAxesReset);
    SetSceneLightingAdoption(RecordLighting);
    SetReleaseRenderStateAfterLoadFunction(RecordRenderStateRelease);
    SetFinishDeviceJobsBeforeUnloadFunction(RecordDeviceJobsFinished);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.loadingProgress.Register(RecordIntegrationProgress);
    callbacks.objectsUnloaded.Register(RecordUnloaded);
    callbacks.sceneObjectsAwoken.Register(RecordAwoken);
    callbacks.sceneLoadIntegrated.Register(RecordAfterLevelLoad);
    callbacks.sceneLoadCompleted.Register(RecordLevelLoaded);
    GetSceneLoadTimingCallbacks().Register(RecordTimings);

    // The device finishes its jobs before the old scenes' objects go; the tidy-up after
    // the level load drops the old render state and wakes the physics manager for the
    // new scene.
    const std::vector<std::string> replaced = {"integrating", "integrating", "audio", "device jobs", "unloaded", "axes", "awoken", "after level load",
        "render state", "physics awake 0", "integrating", "level loaded"};
    // The first-scene load shares all replacing steps with a single load, then wakes the physics
    // manager a second time before the lighting step.
    std::vector<std::string> first = replaced;
    first.insert(first.end(), {"integrating", "physics awake 0", "integrating", "lighting of the scene mode 2", "timings 0 Lit0"});
    std::vector<std::string> single = replaced;
    single.insert(single.end(), {"integrating", "lighting of the scene mode 0", "timings 1 Lit1"});
    // Nothing is replaced here, so the audio, unload, axes and level-loaded steps are absent. The
    // lighting step gets the active scene's manager, because an additive load does not install
    // that of the new scene.
    const std::vector<std::string> additive = {"integrating", "awoken", "integrating", "integrating", "lighting of the active scene mode 1",
        "timings 2 Lit2"};
    // The table refers to the lists above instead of copying them, so they have to stay alive
    // through the loop.
    const struct
    {
        int32_t mode;
        const std::vector<std::string>& expected;
    } cases[] = {{kSceneLoadFirstScene, first}, {kSceneLoadSingle, single}, {kSceneLoadAdditive, additive}};
    int32_t buildIndex = 0;
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.mode);
        // Uses the index before the call below raises it, so the first case loads Lit0 with build
        // index 0 and reports "timings 0 Lit0". The name in the report is the asset path without
        // folder and extension.
        const std::string name = "Lit" + std::to_string(buildIndex);
        const std::string file = Path(name.c_str());
        ASSERT_TRUE(WriteLightmappedScene(file));
        Scene* scene = nullptr;
        s_Steps.clear();
        PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString(("Assets/" + name + ".quarn").c_str()),
            EngineString(file.c_str()), EngineString(), buildIndex++, entry.mode, false, &scene);
        s_ExpectedHandle = scene->GetHandle();
        PreloadQueue& queue = GetPreloadQueue();
        while (!operation->IsDone())
            queue.IntegrateQueuedOperations();
        operation->Release();
        // Whatever the load queued behind itself finishes here, so it cannot write into the log of
        // the next case.
        queue.FinishAllQueuedOperations();
        // What follows the load (the sweep of a single load) is not the activation's.
        std::vector<std::string> steps(s_Steps.begin(), std::find_if(s_Steps.begin(), s_Steps.end(), [](const std::string& step) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The copied range ends with the first timing entry, the last step that belongs
            // to the activation.
            return step.rfind("timings", 0) == 0;
        }) + 1);
        EXPECT_EQ(entry.expected, steps);
    }

    GetSceneLoadTimingCallbacks().Unregister(RecordTimings);
    callbacks.sceneLoadCompleted.Unregister(RecordLevelLoaded);
    callbacks.sceneLoadIntegrated.Unregister(RecordAfterLevelLoad);
    callbacks.sceneObjectsAwoken.Unregister(RecordAwoken);
    callbacks.objectsUnloaded.Unregister(RecordUnloaded);
    callbacks.loadingProgress.Unregister(RecordIntegrationProgress);
    SetReleaseRenderStateAfterLoadFunction(nullptr);
    SetFinishDeviceJobsBeforeUnloadFunction(nullptr);
    SetSceneLightingAdoption(nullptr);
    SetResetInputAxesFunction(nullptr);
    // The previous manager returns to the slot before the probe is deleted, so the table does not
    // point to a destroyed object.
    managers.SetManager(kManagerPhysicsManager, previousPhysics);
    DeleteObject(physics);
    // The audio module is a local object and must not stay installed after the test returns.
    SetAudioModule(nullptr);
}
