/*
 * Keeps the list of scenes and moves each one through loading, activation and unloading. A load
 * request is resolved to file names, becomes a listed scene plus a load operation on the preload
 * queue, and ends in OnSceneLoadFinished, which may make the scene active. The scene list and the
 * loading list each hold their own reference, so a scene being loaded is held twice. Engine-wide
 * callbacks carry unload and active-scene changes to the script hook, while the free functions
 * near the top let transforms and GameObjects ask about scenes through function tables.
 */
#include "Runtime/scenes/SceneManager.h"

#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/serialization/LoadOperations.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/utilities/TextConversion.h"

#include <new>

namespace
{
// Null before CreateSceneManager and again from the start of DestroySceneManager, so the hooks
// below test it before use.
SceneManager* s_SceneManager = nullptr;

ScriptSceneEventFunction s_ScriptSceneEvent = nullptr;

// Without an installed hook the event is dropped. A handle or mode the event has no use for is
// passed as null.
void CallManagedSceneEvent(ScriptSceneEvent event, int32_t* firstHandle, int32_t* secondHandle, const int32_t* mode)
{
    if (s_ScriptSceneEvent != nullptr)
        s_ScriptSceneEvent(event, firstHandle, secondHandle, mode);
}

void ForwardSceneUnloaded(int32_t handle)
{
    CallManagedSceneEvent(kScriptSceneUnloaded, &handle, nullptr, nullptr);
}

// A missing scene is reported as handle 0, for instance as the previous scene when the first one
// becomes active after a single load.
void ForwardActiveSceneChanged(Scene* previous, Scene* scene)
{
    int32_t previousHandle = previous != nullptr ? previous->GetHandle() : 0;
    int32_t handle = scene != nullptr ? scene->GetHandle() : 0;
    CallManagedSceneEvent(kScriptSceneActiveChanged, &previousHandle, &handle, nullptr);
}

// Keeps the unused-asset collection from treating the scenes' level managers as garbage, inactive
// scenes included.
void MarkAllLevelManagers(UnusedAssetCollectionState& state)
{
    if (s_SceneManager == nullptr)
        return;
    for (int32_t i = 0; i < s_SceneManager->GetSceneCount(); ++i)
        s_SceneManager->GetSceneAt(i)->MarkLevelManagersReachable(state);
}

// The transforms' view of the scenes.
void AddRoot(Scene& scene, Transform& transform)
{
    scene.AddRootTransform(transform);
}

void RemoveRoot(Transform& transform)
{
    Scene::RemoveRootTransform(transform);
}

Scene* IntegratingScene()
{
    return s_SceneManager != nullptr ? s_SceneManager->GetIntegratingScene() : nullptr;
}

Scene* ActiveScene()
{
    return s_SceneManager != nullptr ? s_SceneManager->GetActiveScene() : nullptr;
}

// The initializers are positional and must follow the field order of SceneRootListAccess. The
// manager hands out the table's address, so it has to be a static object.
const SceneRootListAccess s_RootAccess = {AddRoot, RemoveRoot, IntegratingScene, ActiveScene};

// Returns false and leaves the mask untouched when no scene can be found at all.
bool SceneCullingMask(const GameObject& gameObject, uint64_t& mask)
{
    Scene* scene = nullptr;
    // Only roots are linked into their scene: a child's scene is its root's.
    if (Transform* transform = gameObject.GetTransformPtr())
        scene = transform->GetScene();
    // A GameObject without a transform, or whose transform reports no scene, takes the active
    // scene's mask.
    if (scene == nullptr)
        scene = ActiveScene();
    if (scene == nullptr)
        return false;
    mask = scene->GetCullingMask();
    return true;
}

void InitializeSceneManager(void*)
{
    CreateSceneManager();
}

void CleanupSceneManager(void*)
{
    DestroySceneManager();
}

RegisterRuntimeInitializeAndCleanup s_SceneManagerRegistration(InitializeSceneManager, CleanupSceneManager, 1);

// Gives up the one reference the list holds on each scene, then empties the list so no released
// pointer stays behind.
void ReleaseAll(dynamic_array<Scene*>& scenes)
{
    for (Scene* scene : scenes)
        scene->Release();
    scenes.clear();
}

// Matches by address and drops a single entry with its reference. Unless someone else holds a
// reference, the scene may be gone when this returns true.
bool RemoveFrom(dynamic_array<Scene*>& scenes, Scene& scene)
{
    for (size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i] == &scene)
        {
            scenes.erase(scenes.begin() + i);
            scene.Release();
            return true;
        }
    return false;
}
}

void SetScriptSceneEventFunction(ScriptSceneEventFunction function)
{
    s_ScriptSceneEvent = function;
}

// The bundle naming the scene is not enough: both its files must also be known to the
// stored-object manager. On false, out may already be partly filled.
bool CanLoadSceneFromAssetBundle(const EngineString& name, SceneLoadRequest& out)
{
    AssetBundleManager* bundles = GetAssetBundleManager();
    if (bundles == nullptr || !bundles->GetScenePaths(name, out.scenePath, out.sceneFile, out.sharedAssetsPath))
        return false;
    StoredObjectManager* files = GetStoredObjectManagerPtr();
    return files != nullptr && files->IsPathKnown(out.sceneFile) && files->IsPathKnown(out.sharedAssetsPath);
}

// An index of -1 means look up by name; with another index the name is ignored. Build index 3
// gives the scene file "level3" and the shared assets "sharedassets3.assets", while a bundle scene
// keeps the file names its bundle supplied.
bool ResolveSceneToLoad(const EngineString& name, int32_t buildIndex, SceneLoadRequest& out)
{
    out = SceneLoadRequest();
    const BuildSceneList* buildScenes = GetBuildSceneList();
    const int32_t count = buildScenes != nullptr ? buildScenes->getSceneCount() : 0;
    if (buildIndex == -1)
    {
        // A loaded scene bundle holding the scene answers before the build's scenes.
        if (CanLoadSceneFromAssetBundle(name, out))
            return true;
        // Clears whatever the failed bundle lookup may have written before the build's scenes are
        // tried.
        out = SceneLoadRequest();
        out.buildIndex = buildScenes != nullptr ? buildScenes->getSceneIndexByName(name) : -1;
        if (out.buildIndex >= 0 && out.buildIndex < count)
        {
            out.scenePath = buildScenes->getScenePath(out.buildIndex);
            out.sceneFile = FormatString("level%d", out.buildIndex);
        }
    }
    else
    {
        out.buildIndex = buildIndex;
        // This also covers a missing build list: the count is then 0, so every index is turned
        // away before buildScenes is dereferenced.
        if (buildIndex < 0 || buildIndex >= count)
            return false;
        out.scenePath = buildScenes->getScenePath(buildIndex);
        out.sceneFile = FormatString("level%d", buildIndex);
    }
    // A name found in neither a bundle nor the build list gets here with both strings still empty.
    // A found scene always has a file name.
    if (out.scenePath.empty() && out.sceneFile.empty())
        return false;
    out.sharedAssetsPath = FormatString("sharedassets%d.assets", out.buildIndex);
    return true;
}

// The DontDestroyOnLoad scene is held apart from m_Scenes, so DropScenesForSingleLoad and the
// unload checks never reach it through the list. It has no file to load and is marked loaded at
// once.
SceneManager::SceneManager()
{
    m_DontDestroyOnLoad = Scene::Create(kMemSceneManager, GenerateInstanceID(), EngineString("DontDestroyOnLoad"), EngineString(), -1);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.collectUnusedAssetRoots.Register(MarkAllLevelManagers);
    callbacks.sceneUnloading.Register(ForwardSceneUnloaded);
    callbacks.activeSceneChanged.Register(ForwardActiveSceneChanged);
    m_DontDestroyOnLoad->SetLoadingState(Scene::kLoaded);
    SetSceneRootListAccess(&s_RootAccess);
    GameObject::SetSceneCullingMaskQuery(SceneCullingMask);
}

// The hooks are withdrawn first so nothing calls back into a half-destroyed manager. Roots are
// detached before the references go, since a release may destroy the scene they are linked into.
SceneManager::~SceneManager()
{
    GameObject::SetSceneCullingMaskQuery(nullptr);
    SetSceneRootListAccess(nullptr);
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.collectUnusedAssetRoots.Unregister(MarkAllLevelManagers);
    callbacks.sceneUnloading.Unregister(ForwardSceneUnloaded);
    callbacks.activeSceneChanged.Unregister(ForwardActiveSceneChanged);
    m_DontDestroyOnLoad->DetachRoots();
    for (Scene* scene : m_Scenes)
        scene->DetachRoots();
    ReleaseAll(m_Loading);
    ReleaseAll(m_Scenes);
    m_DontDestroyOnLoad->Release();
}

// The only lookup here that can return the DontDestroyOnLoad scene; those by path, name and build
// index search m_Scenes alone.
Scene* SceneManager::GetSceneByHandle(int32_t handle)
{
    for (Scene* scene : m_Scenes)
        if (scene->GetHandle() == handle)
            return scene;
    return m_DontDestroyOnLoad->GetHandle() == handle ? m_DontDestroyOnLoad : nullptr;
}

Scene* SceneManager::GetSceneByPath(const EngineString& path)
{
    for (Scene* scene : m_Scenes)
        if (scene->GetPath() == path)
            return scene;
    return nullptr;
}

// Letter case is ignored. A plain name is compared with the last component of each scene's name,
// so "Town" finds "Maps/Town"; a name with a folder part must equal the whole scene name. The
// first match in list order wins.
Scene* SceneManager::GetSceneByName(const EngineString& name)
{
    const EngineString last = GetLastPathNameComponent(name);
    const bool plainName = last == name;
    for (Scene* scene : m_Scenes)
    {
        const EngineString& sceneName = scene->GetName();
        if (plainName)
        {
            const EngineString component = GetLastPathNameComponent(sceneName);
            if (component.size() == name.size() && StrICmp(component.c_str(), name.c_str()) == 0)
                return scene;
        }
        else if (sceneName.size() == name.size() && StrICmp(sceneName.c_str(), name.c_str()) == 0)
            return scene;
    }
    return nullptr;
}

// Scenes made by CreateScene carry index -1, so asking for -1 returns the first listed scene with
// that index rather than nothing.
Scene* SceneManager::GetSceneByBuildIndex(int32_t index)
{
    for (Scene* scene : m_Scenes)
        if (scene->GetBuildIndex() == index)
            return scene;
    return nullptr;
}

// Appends to out without clearing it. Unknown handles are skipped, so results need not line up
// with the handles passed in.
void SceneManager::GetScenesByHandles(const int32_t* handles, size_t count, dynamic_array<Scene*>& out)
{
    for (size_t i = 0; i < count; ++i)
        if (Scene* scene = GetSceneByHandle(handles[i]))
            out.push_back(scene);
}

// Takes scenes in any state but kNotLoaded, so those still loading or unloading are included,
// unlike in GetLoadedSceneCount.
void SceneManager::GetLoadedScenes(dynamic_array<Scene*>& out)
{
    for (Scene* scene : m_Scenes)
        if (scene->GetLoadingState() != Scene::kNotLoaded)
            out.push_back(scene);
}

int32_t SceneManager::GetLoadedSceneCount() const
{
    int32_t count = 0;
    for (Scene* scene : m_Scenes)
        count += scene->IsLoaded() ? 1 : 0;
    return count;
}

// A single load clears m_Active before the new scene is activated. In that gap the scene being
// integrated stands in, so code asking for the active scene still gets one.
Scene* SceneManager::GetActiveScene() const
{
    return m_Active != nullptr ? m_Active : GetIntegratingScene();
}

// The pointer and the level managers are switched before the callbacks run, so listeners already
// see the new scene as active. previous may be null, scene may not.
void SceneManager::ChangeActiveScene(Scene* previous, Scene* scene)
{
    m_Active = scene;
    scene->InstallLevelManagers();
    GetGlobalCallbacks().activeSceneChanged.Invoke(previous, scene);
}

// False also means the scene was already active; no event is sent then.
bool SceneManager::SetActiveScene(Scene* scene)
{
    if (scene == nullptr || !scene->IsLoaded() || scene == m_Active)
        return false;
    ChangeActiveScene(m_Active, scene);
    return true;
}

// The reference from creation passes to m_Scenes, so the caller gets a borrowed pointer. The scene
// must be marked loaded before it is returned, or SetActiveScene would refuse it.
Scene* SceneManager::CreateScene()
{
    Scene* scene = Scene::Create(kMemSceneManager, GenerateInstanceID(), EngineString(), EngineString(), -1);
    m_Scenes.push_back(scene);
    scene->CreateDefaultLevelManagers();
    scene->SetLoadingState(Scene::kLoaded);
    return scene;
}

Scene* SceneManager::CreateAndActivateScene()
{
    Scene* scene = CreateScene();
    SetActiveScene(scene);
    return scene;
}

bool SceneManager::RemoveScene(Scene& scene)
{
    return RemoveFrom(m_Scenes, scene);
}

void SceneManager::RemoveLoadingScene(Scene& scene)
{
    RemoveFrom(m_Loading, scene);
}

// The roots move first because UnloadScene destroys those the source still has. The result is that
// of the unload alone.
bool SceneManager::MergeScenes(Scene& source, Scene& destination)
{
    destination.TakeRootsFrom(source);
    GetGlobalCallbacks().scenesMerged.Invoke(&source, &destination);
    return UnloadScene(source);
}

// Accepts a GameObject or a component and works on the GameObject's transform. Other objects and
// null return false silently; a GameObject that is not a root is also logged.
bool SceneManager::DontDestroyOnLoad(Object* object)
{
    GameObject* gameObject = nullptr;
    if (object != nullptr && object->IsDerivedFrom(&GameObject::s_TypeRecord))
        gameObject = static_cast<GameObject*>(object);
    else if (object != nullptr && object->IsDerivedFrom(&Component::s_TypeRecord))
        gameObject = static_cast<Component*>(object)->GetGameObjectPtr();
    if (gameObject == nullptr)
        return false;
    Transform* transform = gameObject->GetTransformPtr();
    if (transform == nullptr || transform->GetParent() != nullptr)
    {
        LogMessage("DontDestroyOnLoad only work for root GameObjects or components on root GameObjects.", 0, "", __LINE__, 512,
            object->GetInstanceID());
        return false;
    }
    // The root leaves its present scene before it joins the other, so it is never linked into
    // both.
    Scene::RemoveRootTransform(*transform);
    m_DontDestroyOnLoad->AddRootTransform(*transform);
    return true;
}

void SceneManager::CollectDontDestroyOnLoadObjects(std::set<int32_t>& out)
{
    out.clear();
    // The survivors: whatever each root's GameObject references, directly or not (its
    // components, its children's GameObjects and theirs).
    dynamic_array<Transform*> roots(kMemTempAlloc);
    m_DontDestroyOnLoad->ForEachRoot([&](Transform& root) { roots.push_back(&root); });
    for (size_t i = roots.size(); i-- > 0;)
        if (GameObject* gameObject = roots[i]->GetGameObjectPtr())
            CollectDependencies(*gameObject, out);
}

// Answers whether some listed scene owns the manager, not which one.
bool SceneManager::FindLevelManagerOwner(const Object& object) const
{
    for (Scene* scene : m_Scenes)
        if (scene->OwnsLevelManager(object))
            return true;
    return false;
}

// Returns null after logging when the scene cannot be resolved; the message depends on whether a
// name, an empty name or an index was given. Otherwise the caller receives a reference to the
// operation and has to release it, as LoadScene does.
PreloadOperation* SceneManager::LoadSceneAsync(const EngineString& name, int32_t buildIndex, int32_t mode, bool finishAtOnce)
{
    SceneLoadRequest request;
    if (!ResolveSceneToLoad(name, buildIndex, request))
    {
        EngineString message;
        if (buildIndex < 0 && !name.empty())
            message = FormatString("Scene '%s' couldn't be loaded because it has not been added to the build settings or the AssetBundle has not been loaded.\nTo add a scene to the build settings use the menu File->Build Settings...",
                name.c_str());
        else if (buildIndex < 0)
            message = FormatString("Cannot load scene: Invalid scene name (empty string) and invalid build index %d", buildIndex);
        else
            message = FormatString("Scene with build index: %d couldn't be loaded because it has not been added to the build settings.\nTo add a scene to the build settings use the menu File->Build Settings...",
                buildIndex);
        LogMessage(message.c_str(), 0, "", __LINE__, 1);
        return nullptr;
    }
    return CreateSceneAndQueueLoad(request.scenePath, request.sceneFile, request.sharedAssetsPath, request.buildIndex, mode, finishAtOnce, nullptr);
}

// The scene is listed before its load runs, so lookups find it, in the loading state, from this
// call on.
PreloadOperation* SceneManager::CreateSceneAndQueueLoad(const EngineString& path, const EngineString& sceneFile,
    const EngineString& sharedAssetsPath, int32_t buildIndex, int32_t mode, bool finishAtOnce, Scene** outScene)
{
    Scene* scene = Scene::Create(kMemSceneLoad, GenerateInstanceID(), path, sharedAssetsPath, buildIndex);
    m_Scenes.push_back(scene);
    if (outScene != nullptr)
        *outScene = scene;
    return QueueSceneLoad(*scene, sceneFile, mode, finishAtOnce);
}

// Blocks until the whole preload queue is finished, including operations queued earlier by others.
// The returned scene is borrowed; m_Scenes holds the reference.
Scene* SceneManager::LoadScene(const EngineString& path, const EngineString& sceneFile, const EngineString& sharedAssetsPath,
    int32_t buildIndex, int32_t mode)
{
    Scene* scene = nullptr;
    PreloadOperation* operation = CreateSceneAndQueueLoad(path, sceneFile, sharedAssetsPath, buildIndex, mode, true, &scene);
    GetPreloadQueue().FinishAllQueuedOperations();
    operation->Release();
    return scene;
}

// The scene is marked as loading and put on m_Loading, with a second reference, before the
// operation is queued. DropScenesForSingleLoad relies on that state to spare the incoming scene.
PreloadOperation* SceneManager::QueueSceneLoad(Scene& scene, const EngineString& sceneFile, int32_t mode, bool finishAtOnce)
{
    SceneLoadOperation* operation = QUARN_NEW(SceneLoadOperation, kMemFile)(kMemFile);
    operation->Setup(scene, sceneFile, mode, finishAtOnce);
    scene.SetLoadingState(Scene::kLoading);
    scene.Retain();
    m_Loading.push_back(&scene);
    GetPreloadQueue().AddToQueue(operation);
    // These modes replace earlier scenes, so a collection of unused assets is queued behind the
    // load. Its operation is not needed here and the reference is given back at once.
    if (mode == kSceneLoadSingle || mode == 3)
        QueueUnloadUnusedAssets(true)->Release();
    return operation;
}

// All loaded scenes are announced first, while the list and the active scene are still intact;
// only then is the list rebuilt. With A loaded, B loading and C loaded, the callback runs for A
// and C and the list becomes just B.
void SceneManager::DropScenesForSingleLoad()
{
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    for (Scene* scene : m_Scenes)
        if (scene->IsLoaded())
            callbacks.sceneUnloading.Invoke(scene->GetHandle());
    dynamic_array<Scene*> kept;
    for (Scene* scene : m_Scenes)
    {
        if (scene->GetLoadingState() == Scene::kLoading)
        {
            // The list's reference moves along with the pointer, so there is neither a retain nor
            // a release.
            kept.push_back(scene);
            continue;
        }
        if (scene->IsLoaded())
        {
            scene->DestroyLevelManagers();
            // Roots are only unlinked here, not destroyed, so GameObjects that outlive the load do
            // not point at a released scene.
            scene->DetachRoots();
        }
        scene->Release();
    }
    m_Scenes.swap(kept);
    m_Active = nullptr;
}

// Integrations form a stack, and the innermost one is marked loaded and popped. It becomes active
// only when no scene is, as after a single load; an additive load leaves the active scene alone.
void SceneManager::OnSceneLoadFinished(Scene& scene, int32_t mode)
{
    if (Scene* innermost = GetIntegratingScene())
        innermost->SetLoadingState(Scene::kLoaded);
    // Removing the scene from m_Loading drops a reference, so this one keeps it valid until the
    // script event has been sent.
    scene.Retain();
    RemoveLoadingScene(scene);
    Scene* popped = m_Integrating.empty() ? nullptr : m_Integrating.back();
    if (!m_Integrating.empty())
        m_Integrating.pop_back();
    if (m_Active == nullptr && popped != nullptr && popped->IsLoaded())
        ChangeActiveScene(nullptr, popped);
    int32_t handle = scene.GetHandle();
    // Sent last, so script handlers find the scene loaded and any change of active scene already
    // made.
    CallManagedSceneEvent(kScriptSceneLoaded, &handle, nullptr, &mode);
    scene.Release();
}

// Refuses scenes outside the list, which includes the DontDestroyOnLoad scene, and those still
// loading or already unloading. A scene that was never loaded may go without further checks; a
// loaded one may not if it is the last.
bool SceneManager::CanUnloadScene(Scene& scene)
{
    bool listed = false;
    for (Scene* each : m_Scenes)
        listed |= each == &scene;
    if (!listed)
        return false;
    const int32_t state = scene.GetLoadingState();
    if (state == Scene::kNotLoaded)
        return true;
    if (state != Scene::kLoaded)
        return false;
    if (GetLoadedSceneCount() == 1)
    {
        LogMessage(FormatString("Unloading the last loaded scene %s(build index: %d), is not supported. Please use SceneManager.LoadScene()/EditorSceneManager.OpenScene() to switch to another scene.",
                       scene.GetPath().c_str(), scene.GetBuildIndex())
                       .c_str(),
            0, "", __LINE__, 512);
        return false;
    }
    return true;
}

// The state changes before the contents go, so a callback that asks to unload the same scene again
// is refused. The list's reference is dropped at the end, so callers should not use the scene
// after true.
bool SceneManager::UnloadScene(Scene& scene)
{
    if (!CanUnloadScene(scene))
        return false;
    scene.SetLoadingState(Scene::kUnloading);
    UnloadSceneContents(scene);
    RemoveScene(scene);
    return true;
}

// The operation gets the handle rather than a pointer, because the scene may leave the list before
// its turn comes. Marking it as unloading right away makes a second request return null.
PreloadOperation* SceneManager::UnloadSceneAsync(Scene& scene)
{
    if (!CanUnloadScene(scene))
        return nullptr;
    SceneUnloadOperation* operation = QUARN_NEW(SceneUnloadOperation, kMemDefault)(kMemDefault, scene.GetHandle());
    scene.SetLoadingState(Scene::kUnloading);
    GetPreloadQueue().AddToQueue(operation);
    return operation;
}

// If the scene is active, the first other loaded scene takes over while the old one still has its
// roots and managers. The unloading callbacks run after the roots are destroyed but before the
// level managers are, so listeners can still count on the latter.
void SceneManager::UnloadSceneContents(Scene& scene)
{
    if (&scene == m_Active)
        for (Scene* other : m_Scenes)
            if (other != &scene && other->IsLoaded())
            {
                ChangeActiveScene(&scene, other);
                break;
            }
    scene.DestroyRoots();
    GetGlobalCallbacks().sceneUnloading.Invoke(scene.GetHandle());
    scene.DestroyLevelManagers();
    scene.SetLoadingState(Scene::kNotLoaded);
}

void SceneManager::UnloadLoadingScenes()
{
    dynamic_array<Scene*> loading;
    // Emptying the member first keeps the loop on a private array that callbacks cannot change.
    loading.swap(m_Loading);
    for (Scene* scene : loading)
    {
        UnloadSceneContents(*scene);
        RemoveScene(*scene);
        // Gives up the loading list's reference. It comes after RemoveScene, which drops the scene
        // list's, so the scene stays valid until here.
        scene->Release();
    }
    loading.Deallocate();
}

SceneManager* GetSceneManagerPtr()
{
    return s_SceneManager;
}

// Valid only between CreateSceneManager and DestroySceneManager, as the pointer is not checked.
// Use GetSceneManagerPtr where the manager may be absent.
SceneManager& GetSceneManager()
{
    return *s_SceneManager;
}

// A second call keeps the existing manager. Memory and construction are separate steps, which
// DestroySceneManager mirrors with an explicit destructor call and a free under the same label.
void CreateSceneManager()
{
    if (s_SceneManager != nullptr)
        return;
    void* memory = MallocWithLabel(sizeof(SceneManager), 16, kMemSceneManager, 0, __FILE__, __LINE__);
    s_SceneManager = new (memory) SceneManager;
}

void DestroySceneManager()
{
    if (s_SceneManager == nullptr)
        return;
    SceneManager* manager = s_SceneManager;
    // Cleared before the destructor runs, so hooks reached during teardown see no manager instead
    // of one being destroyed.
    s_SceneManager = nullptr;
    manager->~SceneManager();
    FreeWithLabel(manager, kMemSceneManager);
}
