/*
 * Drives the global SceneManager through lookups, activation, unloading, merging and refused
 * loads, and checks both its return values and the notifications it sends. The fixture swaps in a
 * fresh manager around each test, so tests start without scenes. Engine callbacks append text to
 * s_SceneEvents, and the script-side function appends to s_ScriptSceneEvents once a test installs
 * it; comparing a whole list checks order as well as content. New root objects join the active
 * scene, so tests call SetActiveScene before they build objects.
 */
#include "Runtime/scenes/SceneManager.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_SceneEvents;

// A null previous is written as none, but scene is dereferenced unchecked, so a change must have a
// scene to go to. A change from First to Second gives "active First -> Second".
void RecordActiveChange(Scene* previous, Scene* scene)
{
    s_SceneEvents.push_back("active " + std::string(previous != nullptr ? previous->GetName().c_str() : "none") + " -> " +
                            scene->GetName().c_str());
}

void RecordUnloaded(int32_t)
{
    s_SceneEvents.push_back("unloaded");
}

int32_t ThreeScenes()
{
    return 3;
}

EngineString ScenePathAt(int32_t index)
{
    return FormatString("Assets/Scene%d.quarn", index);
}

int32_t SceneIndexByName(const EngineString&)
{
    return -1;
}

const BuildSceneList kThreeScenes = {ThreeScenes, ScenePathAt, SceneIndexByName};

// What the scripting layer's scene-event function would be handed.
std::vector<std::string> s_ScriptSceneEvents;

// Installed with SetScriptSceneEventFunction. The first handle is required; the second handle and
// the mode are optional and add text when present. With handles -2 and -4 an activation reads
// "active changed -2 -4", and an additive load of -6 reads "loaded -6 mode 1".
void RecordScriptSceneEvent(ScriptSceneEvent event, int32_t* firstHandle, int32_t* secondHandle, const int32_t* mode)
{
    // Indexed by the event value without a range check, so the order must follow the
    // ScriptSceneEvent enumerators 0, 1 and 2.
    const char* const names[] = {"active changed", "loaded", "unloaded"};
    std::string text = names[event];
    text += " " + std::to_string(*firstHandle);
    if (secondHandle != nullptr)
        text += " " + std::to_string(*secondHandle);
    if (mode != nullptr)
        text += " mode " + std::to_string(*mode);
    s_ScriptSceneEvents.push_back(text);
}

// Every scene the test made is unloaded and released again; roots left are destroyed.
class SceneManagerTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        ASSERT_NE(nullptr, GetSceneManagerPtr());
        DestroySceneManager();
        CreateSceneManager();
        s_SceneEvents.clear();
        GetGlobalCallbacks().activeSceneChanged.Register(RecordActiveChange);
        GetGlobalCallbacks().sceneUnloading.Register(RecordUnloaded);
    }
    void TearDown() override
    {
        // Unregistering comes first, so the cleanup below records nothing and the next SetUp does
        // not register the same functions a second time.
        GetGlobalCallbacks().activeSceneChanged.Unregister(RecordActiveChange);
        GetGlobalCallbacks().sceneUnloading.Unregister(RecordUnloaded);
        SceneManager& manager = GetSceneManager();
        for (int32_t i = 0; i < manager.GetSceneCount(); ++i)
        {
            manager.GetSceneAt(i)->DestroyRoots();
            manager.GetSceneAt(i)->DestroyLevelManagers();
        }
        // GetSceneCount does not include this scene, so the loop above has not reached its roots.
        manager.GetDontDestroyOnLoadScene().DestroyRoots();
        DestroySceneManager();
        // SetUp asserts that a manager exists, so one has to be left behind for the next test.
        CreateSceneManager();
        SetBuildSceneList(nullptr);
    }

    // The scene's name follows from the path: "Assets/Levels/Forest.quarn" gives "Forest".
    // Creating a scene does not make it active, so tests that need that call SetActiveScene.
    Scene* Named(const char* name)
    {
        Scene* scene = GetSceneManager().CreateScene();
        scene->SetPath(EngineString(name));
        return scene;
    }
};
}

TEST_F(SceneManagerTest, LookupsByNamePathIndexAndHandle)
{
    SceneManager& manager = GetSceneManager();
    Scene* forest = Named("Assets/Levels/Forest.quarn");
    EXPECT_STREQ("Forest", forest->GetName().c_str());
    EXPECT_EQ(forest, manager.GetSceneByName(EngineString("forest")));
    EXPECT_EQ(forest, manager.GetSceneByName(EngineString("FOREST")));
    EXPECT_EQ(forest, manager.GetSceneByPath(EngineString("Assets/Levels/Forest.quarn")));
    EXPECT_EQ(nullptr, manager.GetSceneByPath(EngineString("assets/levels/forest.quarn")));
    EXPECT_EQ(forest, manager.GetSceneByHandle(forest->GetHandle()));
    Scene& keep = manager.GetDontDestroyOnLoadScene();
    EXPECT_EQ(&keep, manager.GetSceneByHandle(keep.GetHandle()));
    EXPECT_EQ(nullptr, manager.GetSceneByName(EngineString("DontDestroyOnLoad")));
    // A scene that is not in the build list has build index -1, so a lookup of -1 finds it rather
    // than failing.
    EXPECT_EQ(forest, manager.GetSceneByBuildIndex(-1));
    EXPECT_EQ(Scene::kLoaded, forest->GetLoadingState());
    // A created scene gets an even negative handle; the remainder of an even negative number is 0
    // in C++ too, so the check holds below zero.
    EXPECT_EQ(0, forest->GetHandle() % 2);
    EXPECT_LT(forest->GetHandle(), 0);
}

TEST_F(SceneManagerTest, ScenesByHandlesAppendsTheScenesOfTheHandlesThatHaveOneInTheirOrder)
{
    SceneManager& manager = GetSceneManager();
    Scene* forest = Named("Assets/Levels/Forest.quarn");
    Scene* cave = Named("Assets/Levels/Cave.quarn");
    Scene& keep = manager.GetDontDestroyOnLoadScene();
    // 0, an odd id and a removed scene's handle name no scene.
    Scene* gone = Named("Assets/Levels/Gone.quarn");
    const int32_t goneHandle = gone->GetHandle();
    ASSERT_TRUE(manager.RemoveScene(*gone));
    // Of the seven handles, 0, goneHandle and 7 are skipped. The other four are appended, cave
    // twice because duplicates are kept, so with the one entry already in the list the size
    // becomes 1 + 4 = 5.
    const int32_t handles[] = {cave->GetHandle(), 0, keep.GetHandle(), goneHandle, forest->GetHandle(), 7, cave->GetHandle()};
    // What the list held stays in front.
    dynamic_array<Scene*> out;
    out.push_back(forest);
    manager.GetScenesByHandles(handles, sizeof(handles) / sizeof(handles[0]), out);
    ASSERT_EQ(5u, out.size());
    EXPECT_EQ(forest, out[0]);
    EXPECT_EQ(cave, out[1]);
    EXPECT_EQ(&keep, out[2]);
    EXPECT_EQ(forest, out[3]);
    EXPECT_EQ(cave, out[4]);
    // No handles: nothing appended.
    manager.GetScenesByHandles(nullptr, 0, out);
    EXPECT_EQ(5u, out.size());
}

TEST_F(SceneManagerTest, ScriptSceneEventsGoToTheInstalledFunctionWithTheScenesHandles)
{
    SceneManager& manager = GetSceneManager();
    Scene* first = Named("First.quarn");
    Scene* second = Named("Second.quarn");
    const std::string firstHandle = std::to_string(first->GetHandle());
    const std::string secondHandle = std::to_string(second->GetHandle());
    s_ScriptSceneEvents.clear();
    ASSERT_TRUE(manager.SetActiveScene(first));
    EXPECT_TRUE(s_ScriptSceneEvents.empty()) << "nothing without an installed function";

    SetScriptSceneEventFunction(RecordScriptSceneEvent);
    ASSERT_TRUE(manager.SetActiveScene(second));
    // Second is active by now, so unloading First sends the unload event without another active
    // change.
    EXPECT_TRUE(manager.UnloadScene(*first));
    Scene* loading = manager.CreateScene();
    loading->SetLoadingState(Scene::kLoading);
    manager.PushIntegratingScene(*loading);
    manager.OnSceneLoadFinished(*loading, kSceneLoadAdditive);
    const std::string loadingHandle = std::to_string(loading->GetHandle());
    // The function pointer is global and TearDown does not reset it. Removing it here also means
    // the activation that follows must not add a fourth entry.
    SetScriptSceneEventFunction(nullptr);
    ASSERT_TRUE(manager.SetActiveScene(loading));

    EXPECT_EQ((std::vector<std::string>{"active changed " + firstHandle + " " + secondHandle, "unloaded " + firstHandle,
                  "loaded " + loadingHandle + " mode 1"}),
        s_ScriptSceneEvents);
}

TEST_F(SceneManagerTest, UnloadingTheActiveOfTwoMovesActivityFirstAndTheLastIsRefused)
{
    SceneManager& manager = GetSceneManager();
    Scene* first = Named("First.quarn");
    Scene* second = Named("Second.quarn");
    ASSERT_TRUE(manager.SetActiveScene(first));
    EXPECT_FALSE(manager.SetActiveScene(first));
    // A new root joins the active scene.
    GameObject* root = MakeGameObject("root");
    ASSERT_EQ(first, root->GetTransformPtr()->GetSceneField());
    RecordingComponent* recorder = AddRecorder(root, "root");
    recorder->onDeactivate = [](RecordingComponent&) { s_SceneEvents.push_back("root destroyed"); };
    s_SceneEvents.clear();
    // Activity moves to Second while the root of First is still alive, then the root is destroyed,
    // and the unload callback runs after that.
    EXPECT_TRUE(manager.UnloadScene(*first));
    EXPECT_EQ((std::vector<std::string>{"active First -> Second", "root destroyed", "unloaded"}), s_SceneEvents);
    EXPECT_EQ(second, manager.GetActiveScene());
    EXPECT_EQ(1, manager.GetSceneCount());

    LogCapture log;
    EXPECT_FALSE(manager.UnloadScene(*second));
    EXPECT_EQ(1, log.Count("Unloading the last loaded scene Second.quarn(build index: -1), is not supported."));
}

// A root whose destruction is refused must not keep the unload going round for ever:
// it is taken out of the scene and stays alive.
TEST_F(SceneManagerTest, ARefusedRootEndsDestroyRoots)
{
    Scene* scene = Named("Scene.quarn");
    GetSceneManager().SetActiveScene(scene);
    GameObject* refused = MakeGameObject("refused");
    GameObject* other = MakeGameObject("other");
    const int32_t otherID = other->GetInstanceID();
    ASSERT_EQ(2, scene->GetRootCount());
    // The call returns the former restrictions. They are put back right after DestroyRoots,
    // otherwise the two DestroyObjectImmediate calls at the end would be refused as well.
    const uint32_t previous = SetRestrictedOperations(RestrictDestroyImmediate);
    LogCapture log;
    scene->DestroyRoots();
    SetRestrictedOperations(previous);
    EXPECT_TRUE(scene->IsRootListEmpty());
    EXPECT_EQ(2, log.Count("Destroying GameObjects immediately is not permitted"));
    EXPECT_EQ(nullptr, refused->GetTransformPtr()->GetSceneField());
    EXPECT_NE(nullptr, FindInstanceIDInTable(otherID));
    // Both objects are in no scene now, so the DestroyRoots calls in TearDown would not reach
    // them.
    DestroyObjectImmediate(refused);
    DestroyObjectImmediate(other);
}

TEST_F(SceneManagerTest, DontDestroyOnLoadTakesOnlyRoots)
{
    SceneManager& manager = GetSceneManager();
    Scene* scene = Named("Scene.quarn");
    manager.SetActiveScene(scene);
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", root);
    RecordingComponent* childRecorder = AddRecorder(child, "child");
    LogCapture log;
    EXPECT_FALSE(manager.DontDestroyOnLoad(childRecorder));
    EXPECT_EQ(1, log.Count("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects."));
    EXPECT_TRUE(manager.DontDestroyOnLoad(root));
    EXPECT_EQ(&manager.GetDontDestroyOnLoadScene(), root->GetTransformPtr()->GetSceneField());
    EXPECT_TRUE(scene->IsRootListEmpty());
    std::set<int32_t> survivors;
    manager.CollectDontDestroyOnLoadObjects(survivors);
    // Root and child each count with their Transform, which makes four, and the recorder on the
    // child is the fifth: the whole hierarchy is collected, components included.
    EXPECT_EQ(5u, survivors.size());
    EXPECT_EQ(1u, survivors.count(childRecorder->GetInstanceID()));
}

TEST_F(SceneManagerTest, AGameObjectTakesTheCullingMaskOfTheSceneHoldingItsRoot)
{
    SceneManager& manager = GetSceneManager();
    Scene* a = Named("A.quarn");
    Scene* b = Named("B.quarn");
    // b is active while the first hierarchy is built and a while the second is, so at the checks
    // the first one lies outside the active scene.
    manager.SetActiveScene(b);
    GameObject* root = MakeGameObject("root");
    GameObject* child = MakeGameObject("child", root);
    GameObject* grandChild = MakeGameObject("grandChild", child);
    manager.SetActiveScene(a);
    GameObject* activeRoot = MakeGameObject("activeRoot");
    GameObject* activeChild = MakeGameObject("activeChild", activeRoot);
    // Set after the objects exist, so a mask copied at creation would not pass.
    b->SetCullingMask(0x2);
    a->SetCullingMask(0x4);
    // Children of another scene than the active one answer their own scene's mask.
    const struct
    {
        GameObject* gameObject;
        uint64_t mask;
    } cases[] = {{root, 0x2}, {child, 0x2}, {grandChild, 0x2}, {activeRoot, 0x4}, {activeChild, 0x4}};
    for (const auto& c : cases)
        EXPECT_EQ(c.mask, c.gameObject->GetCullSceneMask()) << c.gameObject->GetName();
}

TEST_F(SceneManagerTest, MergingMovesRootsInOrderAndUnloadsTheSource)
{
    SceneManager& manager = GetSceneManager();
    Scene* a = Named("A.quarn");
    Scene* b = Named("B.quarn");
    manager.SetActiveScene(b);
    GameObject* b1 = MakeGameObject("b1");
    manager.SetActiveScene(a);
    // a2 is made before a1, yet the merged list has a1 in front of it; both precede b1, the root
    // that the target already held.
    GameObject* a2 = MakeGameObject("a2");
    GameObject* a1 = MakeGameObject("a1");
    EXPECT_TRUE(manager.MergeScenes(*a, *b));
    std::vector<GameObject*> roots;
    b->ForEachRoot([&](Transform& root) { roots.push_back(root.GetGameObjectPtr()); });
    EXPECT_EQ((std::vector<GameObject*>{a1, a2, b1}), roots);
    EXPECT_EQ(1, manager.GetSceneCount());
    EXPECT_EQ(b, manager.GetActiveScene());
}

TEST_F(SceneManagerTest, UnresolvableLoadsAreRefusedWithTheirReason)
{
    SetBuildSceneList(&kThreeScenes);
    SceneManager& manager = GetSceneManager();
    LogCapture log;
    // An empty name makes the build index decide, and 3 is one past the last entry of
    // kThreeScenes.
    EXPECT_EQ(nullptr, manager.LoadSceneAsync(EngineString(), 3, kSceneLoadSingle, false));
    EXPECT_EQ(1, log.Count("Scene with build index: 3 couldn't be loaded because it has not been added to the build settings."));
    EXPECT_EQ(nullptr, manager.LoadSceneAsync(EngineString(), -1, kSceneLoadSingle, false));
    EXPECT_EQ(1, log.Count("Cannot load scene: Invalid scene name (empty string) and invalid build index -1"));
    EXPECT_EQ(nullptr, manager.LoadSceneAsync(EngineString("Missing"), -2, kSceneLoadSingle, false));
    EXPECT_EQ(1, log.Count("Scene 'Missing' couldn't be loaded because it has not been added to the build settings"));
    EXPECT_EQ(0, manager.GetSceneCount());

    SceneLoadRequest request;
    // Index 2 is the last valid one. The file names are built from the number, while the scene
    // path comes from ScenePathAt.
    ASSERT_TRUE(ResolveSceneToLoad(EngineString(), 2, request));
    EXPECT_STREQ("level2", request.sceneFile.c_str());
    EXPECT_STREQ("sharedassets2.assets", request.sharedAssetsPath.c_str());
    EXPECT_STREQ("Assets/Scene2.quarn", request.scenePath.c_str());
}
