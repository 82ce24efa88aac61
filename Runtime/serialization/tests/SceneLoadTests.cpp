/*
 * Runs scene loads and unloads through the preload queue and checks the scenes, objects, labels,
 * module calls and log lines that result. The fixture writes a small scene file and a shared asset
 * file and replaces the global scene manager around each test. A test queues an operation through
 * the manager, then either steps it frame by frame with IntegrateQueuedOperations or runs it to
 * its end with FinishAllQueuedOperations, and releases the operation once it has read its state.
 * The log capture, the GI module, the substance system and the dynamic GI flag are global, so
 * whoever sets them must put them back. The last test stands apart and checks how a preload list
 * is arranged.
 */
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/scenes/SceneManager.h"

#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/scenes/DynamicGISettings.h"

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "tools/quarn-fixture/FirstSceneFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <string>
#include <vector>

namespace
{
// Guards s_Logged, since messages can arrive from the loading thread while the test thread counts.
std::mutex s_LogMutex;
std::vector<std::string> s_Logged;

void CaptureLog(const LogMessageData& record, LogType, bool)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    // A std::string must not be built from a null pointer, so a record without a message is kept
    // as an empty line.
    s_Logged.push_back(record.m_Message != nullptr ? record.m_Message : "");
}

// Counts lines, not occurrences: a line that holds the fragment twice adds one.
int CountLogged(const std::string& fragment)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    int count = 0;
    for (const std::string& line : s_Logged)
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    return count;
}

// A realtime-GI module that holds the activation until told otherwise and counts the
// loading thread's calls (the scene-data hooks as digits, in call order).
class FakeGI final : public EnlightenModuleInterface
{
public:
    void OnSceneLoadStarted() override { ++started; }
    // Each call shifts the earlier digits left: read and then prepare gives 1 and then 12, while
    // the reverse order would give 21. Zero means that neither was called.
    void ReadSceneData() override { sceneDataCalls = sceneDataCalls * 10 + 1; }
    void PrepareSceneData() override { sceneDataCalls = sceneDataCalls * 10 + 2; }
    bool IsReadyForScene(int32_t, int32_t, Object*, int32_t) override { return ready; }
    bool ready = false;
    // Atomic because the loading thread writes these counters and the test thread reads them.
    std::atomic<int> started{0};
    std::atomic<int> sceneDataCalls{0};
};

// The counting is done by the base class, whose GetLoadCounter the test reads; this class only
// gives ProcessQueue an empty body.
class CountingSubstanceSystem final : public SubstanceSystem
{
public:
    void ProcessQueue(int32_t) override {}
};

class SceneLoadTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        // A new manager rids the test of scenes left by earlier ones.
        DestroySceneManager();
        CreateSceneManager();
        // The scene file: two assets and a project-wide manager stored under its class.
        SerializedFileWriteSettings settings;
        SerializedFileWriter writer(settings);
        for (int64_t localID : {1, 2, 3})
        {
            StandInAsset& object = *MakeStandIn<StandInAsset>(int32_t(localID) * 10);
            writer.AddObject(localID, object, localID == 3 ? &GlobalGameManager::s_TypeRecord : nullptr);
            // The object is gone before WriteToFile runs, so AddObject has to take over its data
            // at once.
            DeleteObject(&object);
        }
        ASSERT_TRUE(writer.WriteToFile(Path("level0").c_str()));
        ASSERT_TRUE(WriteStandInFile(Path("sharedassets0.assets"), {}, {{1, &MaterialStandIn::s_TypeRecord, 5, {}}}));
        TakeStandInLoads();
        // Cleared before the callback is registered, so nothing can be appending at the same time.
        s_Logged.clear();
        GetGlobalCallbacks().logMessage.Register(CaptureLog);
    }
    void TearDown() override
    {
        GetGlobalCallbacks().logMessage.Unregister(CaptureLog);
        // Operations still in the queue may refer to scenes, so they are run out before the scene
        // manager is destroyed.
        GetPreloadQueue().FinishAllQueuedOperations();
        DestroySceneManager();
        CreateSceneManager();
        StoredObjectTest::TearDown();
    }

    // Waits for the loading thread to finish the operation's loading half.
    static void WaitPerformed(PreloadOperation& operation)
    {
        // The loading thread must already be running, which takes one IntegrateQueuedOperations
        // after the operation was queued; otherwise this loop would not end.
        while (operation.GetState() == PreloadOperation::kQueued)
            sched_yield();
    }
};
}

TEST_F(SceneLoadTest, TheFirstSceneLoadsOverThreeFramesAndBecomesActive)
{
    SceneManager& manager = GetSceneManager();
    Scene* empty = manager.CreateAndActivateScene();
    Scene* scene = nullptr;
    PreloadQueue& queue = GetPreloadQueue();
    // Paused, the first frame starts the loading thread and integrates nothing.
    queue.GetPauseMutex().Lock();
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/First.quarn"), EngineString("level0"),
        EngineString("sharedassets0.assets"), 0, kSceneLoadFirstScene, false, &scene);
    ASSERT_NE(nullptr, operation);
    queue.IntegrateQueuedOperations();
    EXPECT_FLOAT_EQ(0.0f, operation->GetProgress());
    // Has to come before WaitPerformed, since the loading half makes no progress while the queue
    // is paused.
    queue.GetPauseMutex().Unlock();
    EXPECT_EQ(Scene::kLoading, scene->GetLoadingState());
    // The scene's name is the file name in its path, without folder and extension:
    // "Assets/First.quarn" gives "First".
    EXPECT_STREQ("First", scene->GetName().c_str());
    WaitPerformed(*operation);
    // Progress stops at 0.9 when the loading half is done and stays there through the first
    // integration; it reaches 1 only with activation.
    EXPECT_FLOAT_EQ(0.9f, operation->GetProgress());

    queue.IntegrateQueuedOperations();
    // The extra step: performed and integrated, not yet activated.
    EXPECT_FALSE(operation->IsDone());
    EXPECT_FLOAT_EQ(0.9f, operation->GetProgress());
    queue.IntegrateQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_FLOAT_EQ(1.0f, operation->GetProgress());
    EXPECT_EQ(Scene::kLoaded, scene->GetLoadingState());
    EXPECT_EQ(1, CountLogged("UnloadTime: "));
    // The load dropped the empty scene; the loaded one is the active one.
    EXPECT_EQ(scene, manager.GetActiveScene());
    EXPECT_EQ(1, manager.GetSceneCount());
    (void)empty;

    // The scene's two assets and the shared one are loaded and awake; the scene's
    // project-wide manager is never read.
    EXPECT_NE(nullptr, FindInstanceIDInTable(IDOf(EngineString("sharedassets0.assets"), 1)));
    // Two from the scene file and one from the shared file. Reading the manager object as well
    // would make it four.
    EXPECT_EQ(3u, TakeStandInLoads().size());
    // Released last, because the state and progress above are read from the operation.
    operation->Release();
}

TEST_F(SceneLoadTest, AnAdditiveLoadUnloadsNothingAndAnUnreadyGIModuleHoldsIt)
{
    SceneManager& manager = GetSceneManager();
    Scene* first = manager.CreateAndActivateScene();
    // Its ready flag stays false throughout, so the finished load below shows that the module was
    // not asked, not that it agreed.
    FakeGI gi;
    SetEnlightenModule(&gi);
    Scene* scene = nullptr;
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Second.quarn"), EngineString("level0"),
        EngineString("sharedassets0.assets"), 0, kSceneLoadAdditive, false, &scene);
    PreloadQueue& queue = GetPreloadQueue();
    queue.IntegrateQueuedOperations();
    WaitPerformed(*operation);
    // One frame integrates the load and the next one activates it.
    for (int frame = 0; frame < 2; ++frame)
        queue.IntegrateQueuedOperations();
    // Without lightmap settings there is nothing to ask the module about.
    EXPECT_TRUE(operation->IsDone());
    // The module is a local object, so it must be detached before it goes out of scope.
    SetEnlightenModule(nullptr);
    EXPECT_EQ(0, CountLogged("UnloadTime: "));
    // The scene that was active stays active, and the loaded one joins it as the second.
    EXPECT_EQ(first, manager.GetActiveScene());
    EXPECT_EQ(2, manager.GetSceneCount());
    operation->Release();
}

// The objects of the scene file are made under the label of their scene; the shared
// assets keep the label of their file.
TEST_F(SceneLoadTest, SceneObjectsTakeTheLabelOfTheirScene)
{
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    Scene* scene = nullptr;
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Labelled.quarn"), EngineString("level0"),
        EngineString("sharedassets0.assets"), 0, kSceneLoadAdditive, false, &scene);
    GetPreloadQueue().FinishAllQueuedOperations();
    ASSERT_TRUE(operation->IsDone());
    // If the scene had the label of the file, the two branches below could not tell scene objects
    // from shared ones.
    ASSERT_NE(kMemSerialization, scene->GetMemoryLabel());
    const int32_t shared = IDOf(EngineString("sharedassets0.assets"), 1);
    const std::vector<int32_t> loaded = TakeStandInLoads();
    ASSERT_EQ(3u, loaded.size());
    int sceneObjects = 0;
    for (int32_t id : loaded)
    {
        const Object* object = FindInstanceIDInTable(id);
        ASSERT_NE(nullptr, object);
        if (id == shared)
            EXPECT_EQ(kMemSerialization, object->GetMemoryLabel());
        else
        {
            EXPECT_EQ(scene->GetMemoryLabel(), object->GetMemoryLabel());
            ++sceneObjects;
        }
    }
    // Makes sure the loop really met both scene objects and did not pass on shared assets alone.
    EXPECT_EQ(2, sceneObjects);
    operation->Release();
}

// An asynchronous unload is a queued operation made under the default label; once
// integrated the scene is gone from the manager's list.
TEST_F(SceneLoadTest, AnAsynchronousUnloadIsQueuedUnderTheDefaultLabel)
{
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    // A second scene that is not active is unloaded, so the manager still has a scene afterwards.
    Scene* second = manager.CreateScene();
    // Taken now because the scene must not be touched once it is unloaded; the handle is then the
    // way to ask for it.
    const int32_t handle = second->GetHandle();
    const int32_t scenesBefore = manager.GetSceneCount();
    PreloadOperation* operation = manager.UnloadSceneAsync(*second);
    ASSERT_NE(nullptr, operation);
    EXPECT_EQ(kMemDefault, operation->GetMemoryLabel());
    // The state changes as soon as the unload is queued, before any of it is integrated.
    EXPECT_EQ(Scene::kUnloading, second->GetLoadingState());
    GetPreloadQueue().FinishAllQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(nullptr, manager.GetSceneByHandle(handle));
    EXPECT_EQ(scenesBefore - 1, manager.GetSceneCount());
    operation->Release();
}

TEST_F(SceneLoadTest, EachLoadTellsTheGIModuleAndTheProceduralMaterialsAndHandsOverSceneDataOnlyWithDynamicGI)
{
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    FakeGI gi;
    SetEnlightenModule(&gi);
    CountingSubstanceSystem substances;
    SetSubstanceSystem(&substances);
    struct Case
    {
        bool dynamicGI;
        int sceneDataCalls;
    };
    // Both hooks, read before prepare, and only while the flag is set.
    const Case cases[] = {{false, 0}, {true, 12}};
    // The started count and the load counter run on over both cases, so they are compared with
    // this total; only sceneDataCalls starts again at zero for each case.
    int loads = 0;
    for (const Case& each : cases)
    {
        SCOPED_TRACE(each.dynamicGI);
        GetWritableDynamicGISettings().dynamicGI = each.dynamicGI;
        gi.sceneDataCalls = 0;
        PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Lit.quarn"), EngineString("level0"),
            EngineString("sharedassets0.assets"), 0, kSceneLoadAdditive, true, nullptr);
        GetPreloadQueue().FinishAllQueuedOperations();
        ++loads;
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(loads, gi.started.load());
        EXPECT_EQ(loads, substances.GetLoadCounter());
        EXPECT_EQ(each.sceneDataCalls, gi.sceneDataCalls.load());
        operation->Release();
    }
    // The flag is global and the two systems are locals of this test, so all three are put back
    // before it returns.
    GetWritableDynamicGISettings().dynamicGI = false;
    SetSubstanceSystem(nullptr);
    SetEnlightenModule(nullptr);
}

TEST_F(SceneLoadTest, AnUnopenableSceneFileLogsItsErrorYetCompletes)
{
    {
        FILE* file = fopen(Path("level9").c_str(), "wb");
        ASSERT_NE(nullptr, file);
        // The array is longer than the text and the language fills the rest with zeros, so all 64
        // bytes written are defined.
        const char garbage[64] = "not a serialized file, only its name";
        fwrite(garbage, 1, sizeof(garbage), file);
        fclose(file);
    }
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    Scene* scene = nullptr;
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Broken.quarn"), EngineString("level9"),
        EngineString(), 9, kSceneLoadAdditive, true, &scene);
    GetPreloadQueue().FinishAllQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    // A scene whose file cannot be read still ends as loaded, so code waiting for the operation
    // does not hang. The failure shows in the log, exactly once.
    EXPECT_EQ(Scene::kLoaded, scene->GetLoadingState());
    EXPECT_EQ(1, CountLogged("load 'level9'"));
    operation->Release();
}

TEST_F(SceneLoadTest, OnlyASingleLoadSweepsUnusedAssetsAfterwards)
{
    for (int32_t mode : {kSceneLoadAdditive, kSceneLoadSingle})
    {
        SCOPED_TRACE(mode);
        SceneManager& manager = GetSceneManager();
        // An additive load leaves the active scene in place, so the second pass can go on with the
        // scene of the first.
        if (manager.GetActiveScene() == nullptr)
            manager.CreateAndActivateScene();
        // Each pass counts only its own messages.
        s_Logged.clear();
        // The sweep reports through printed lines, not through the log callback, so it needs a
        // capture of its own, set up before the load.
        PrintedLineCapture printed;
        PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Level.quarn"), EngineString("level0"),
            EngineString("sharedassets0.assets"), 0, mode, true, nullptr);
        GetPreloadQueue().FinishAllQueuedOperations();
        EXPECT_TRUE(operation->IsDone());
        int sweeps = 0;
        for (const std::string& line : printed.Lines())
            sweeps += line.find("unused Assets to reduce memory usage") != std::string::npos ? 1 : 0;
        // A single load shows both signs once, the sweep and the unload time; an additive load
        // shows neither.
        EXPECT_EQ(mode == kSceneLoadSingle ? 1 : 0, sweeps);
        EXPECT_EQ(mode == kSceneLoadSingle ? 1 : 0, CountLogged("UnloadTime: "));
        operation->Release();
    }
}

namespace
{
// A root GameObject with its Transform, in the active scene.
GameObject* NewRootGameObject()
{
    GameObject* gameObject = static_cast<GameObject*>(
        Object::Produce(&GameObject::s_TypeRecord, &GameObject::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    gameObject->Reset();
    Transform* transform =
        static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    transform->Reset();
    // The Transform is attached before it is awakened, so it wakes as part of a complete
    // GameObject. The test below relies on it then belonging to the active scene.
    gameObject->AppendComponentEntry(transform);
    transform->Awake(kAwakeDefault);
    return gameObject;
}
}

TEST_F(SceneLoadTest, DontDestroyOnLoadObjectsSurviveASingleLoad)
{
    SceneManager& manager = GetSceneManager();
    Scene* previous = manager.CreateAndActivateScene();
    GameObject* kept = NewRootGameObject();
    GameObject* dropped = NewRootGameObject();
    // Shows that the object starts in the scene to be replaced; otherwise its disappearance would
    // prove nothing.
    ASSERT_EQ(previous, dropped->GetTransformPtr()->GetSceneField());
    ASSERT_TRUE(manager.DontDestroyOnLoad(kept));
    // The ids are read before the load, because the dropped object cannot be asked for its id
    // afterwards.
    const int32_t keptID = kept->GetInstanceID();
    const int32_t droppedID = dropped->GetInstanceID();
    Scene* scene = nullptr;
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Next.quarn"), EngineString("level0"),
        EngineString("sharedassets0.assets"), 0, kSceneLoadSingle, true, &scene);
    GetPreloadQueue().FinishAllQueuedOperations();
    // Comparing pointers shows that the very same object survived, not a copy under the same id.
    EXPECT_EQ(kept, FindInstanceIDInTable(keptID));
    EXPECT_EQ(nullptr, FindInstanceIDInTable(droppedID));
    EXPECT_EQ(scene, manager.GetActiveScene());
    EXPECT_EQ(&manager.GetDontDestroyOnLoadScene(), kept->GetTransformPtr()->GetSceneField());
    operation->Release();
    // Loads do not empty this scene, so the test destroys the kept object itself.
    manager.GetDontDestroyOnLoadScene().DestroyRoots();
}

namespace
{
// The Transform of the GameObject of that name in the scene's trees; null when absent.
Transform* FindInScene(const Scene& scene, const char* name)
{
    // Searches depth first with an explicit stack. It ends only when no child list leads back to
    // an ancestor, so it relies on the load having cut such loops.
    std::vector<Transform*> pending;
    scene.ForEachRoot([&](Transform& root) { pending.push_back(&root); });
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        const GameObject* gameObject = transform->GetGameObjectPtr();
        // A Transform without a GameObject cannot match, but its children are still searched.
        if (gameObject != nullptr && strcmp(gameObject->GetName(), name) == 0)
            return transform;
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            pending.push_back(&transform->GetChild(i));
    }
    return nullptr;
}
} // namespace

TEST_F(SceneLoadTest, AFatherChainThatReturnsToItselfIsCutWhereItClosesAndTheSceneLoads)
{
    // A walk up from "Loop A" (the first Transform loaded) meets the loop first: the
    // Transform whose father it has already met closes the loop and becomes a root.
    struct Case
    {
        const char* name;
        FatherCycle cycle;
        int repairs;
        const char* fatherOfA; // null for a root
        const char* fatherOfB;
        int32_t roots;
        Vector3f positionOfChild;
    };
    // In "pair", A and B are each other's father. The walk goes from A to B, finds that B's father
    // is the A it has met, and cuts there: B becomes the only root and A stays below it. In
    // "self", A loses itself as father, so A and B are both roots. The child hangs below A in each
    // case; with B above A, B's offset adds 2 in y, hence (1, 2, 3) instead of (1, 0, 3).
    const Case cases[] = {
        {"none", FatherCycle::None, 0, nullptr, "Loop A", 1, Vector3f(1, 0, 3)},
        {"self", FatherCycle::Self, 1, nullptr, nullptr, 2, Vector3f(1, 0, 3)},
        {"pair", FatherCycle::Pair, 1, "Loop B", nullptr, 1, Vector3f(1, 2, 3)},
        {"pair-unlisted", FatherCycle::PairUnlisted, 1, "Loop B", nullptr, 1, Vector3f(1, 2, 3)},
    };
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    // The loads are additive and earlier scenes stay loaded, so each case gets its own build index
    // and its own file.
    int32_t buildIndex = 1;
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        const std::string file = Path((std::string("cycle-") + entry.name).c_str());
        ASSERT_TRUE(WriteFatherCycleScene(file, entry.cycle));
        s_Logged.clear();
        Scene* scene = nullptr;
        PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/Loop.quarn"), EngineString(file.c_str()),
            EngineString(), buildIndex++, kSceneLoadAdditive, true, &scene);
        GetPreloadQueue().FinishAllQueuedOperations();
        EXPECT_TRUE(operation->IsDone());
        operation->Release();
        ASSERT_NE(nullptr, scene);
        EXPECT_EQ(entry.repairs, CountLogged("CheckConsistency: Transform parent chain loops back to itself"));

        Transform* a = FindInScene(*scene, "Loop A");
        Transform* b = FindInScene(*scene, "Loop B");
        Transform* child = FindInScene(*scene, "Loop Child");
        ASSERT_TRUE(a != nullptr && b != nullptr && child != nullptr);
        // The expected father is searched by name in the same scene, since earlier cases left
        // objects with equal names in theirs; null means a root.
        EXPECT_EQ(entry.fatherOfA != nullptr ? FindInScene(*scene, entry.fatherOfA) : nullptr, a->GetParent());
        EXPECT_EQ(entry.fatherOfB != nullptr ? FindInScene(*scene, entry.fatherOfB) : nullptr, b->GetParent());
        EXPECT_EQ(a, child->GetParent());
        EXPECT_EQ(entry.roots, scene->GetRootCount());
        // Each father lists its children once, and nothing else.
        EXPECT_EQ(entry.fatherOfB != nullptr ? 2u : 1u, a->GetChildrenCount());
        // A lists the child, and B as well when B's father is A; B lists only A, and only when A's
        // father is B. That gives 2 and 0 for "none", 1 and 0 for "self", and 1 and 1 for both
        // pairs.
        EXPECT_EQ(entry.fatherOfA != nullptr ? 1u : 0u, b->GetChildrenCount());
        // The cut tree woke whole: its pose storage holds the world positions and its
        // GameObjects are active.
        const Vector3f position = child->GetPosition();
        // Exact comparison works because the coordinates are small whole numbers, which floats
        // hold exactly.
        EXPECT_EQ(entry.positionOfChild.x, position.x);
        EXPECT_EQ(entry.positionOfChild.y, position.y);
        EXPECT_EQ(entry.positionOfChild.z, position.z);
        EXPECT_TRUE(child->GetGameObjectPtr()->IsActive());
    }
}

TEST(AssetBundleManagerTest, APreloadListKeepsEachIdOnceInLoadOrder)
{
    struct Case
    {
        std::vector<int32_t> list;
        std::vector<int32_t> arranged;
    };
    // Ids of no serialized file keep one place each, ascending.
    const Case cases[] = {{{}, {}}, {{3, 1, 3, 2, 1}, {1, 2, 3}}, {{5}, {5}}};
    // A dependency name that matches no loaded bundle must be passed over and add nothing to the
    // list.
    dynamic_array<EngineString> dependencies(kMemString);
    dependencies.push_back(EngineString("not loaded"));
    for (const Case& each : cases)
    {
        dynamic_array<int32_t> list(kMemTempAlloc);
        for (int32_t id : each.list)
            list.push_back(id);
        // The list is both input and output: {3, 1, 3, 2, 1} is rearranged in place to {1, 2, 3},
        // and an empty list stays empty.
        GetAssetBundleManager()->CollectPreloadDependencies(nullptr, dependencies, list, false, false);
        EXPECT_EQ(each.arranged, std::vector<int32_t>(list.begin(), list.end()));
    }
}
