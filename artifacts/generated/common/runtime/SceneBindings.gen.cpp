// The native side of QuarnEngine.SceneManagement.Scene, SceneManager and of
// QuarnEngine.AsyncOperation.
#include "Runtime/Mono/BindingSupport_local.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/AsyncOperation.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

using namespace binding;

namespace
{
// Gives managed scripts their scene queries, scene management and asynchronous operations as
// internal calls. A script holds a scene as an integer handle, which the functions here resolve
// through the scene manager on each call. Queries answer an unresolved handle with a default,
// while calls such as SetActiveScene and MergeScenes raise for it. Queued loads and unloads come
// back as operations whose reference passes to a managed wrapper, and AsyncOperation's
// InternalDestroy gives that reference back. The entry tables tie the managed names to these
// functions and take effect once the registration functions at the end have run.
constexpr int32_t kCoreClassAsyncOperation = 9;

// Handle 0 never reaches the manager. It is also what the lookups below write when they find no
// scene, so the result of a failed lookup resolves to null again here.
Scene* SceneOfHandle(int32_t handle)
{
    return handle != 0 ? GetSceneManager().GetSceneByHandle(handle) : nullptr;
}

// Valid means only that the handle resolves. The loading state plays no part, so a scene that is
// still loading counts as valid.
bool Scene_IsValidInternal(int32_t handle) { return SceneOfHandle(handle) != nullptr; }

ManagedStringPtr Scene_GetPathInternal(int32_t handle)
{
    Scene* scene = SceneOfHandle(handle);
    // An unresolved handle gives a null string, which is distinct from the empty path of a scene
    // that was never saved.
    return scene != nullptr ? ReturnString(scene->GetPath()) : nullptr;
}

ManagedStringPtr Scene_GetNameInternal(int32_t handle)
{
    Scene* scene = SceneOfHandle(handle);
    return scene != nullptr ? ReturnString(scene->GetName()) : nullptr;
}

void Scene_SetNameInternal(int32_t handle, ManagedStringPtr name)
{
    Scene* scene = SceneOfHandle(handle);
    // A stale handle is ignored without an error here, unlike in the SceneManager calls that
    // change scenes.
    if (scene == nullptr)
        return;
    // A non-empty path marks a saved scene, whose name comes from its file. The test runs before
    // the new name is marshalled, so no converted text is alive when the exception is raised.
    if (!scene->GetPath().empty())
        scripting::RaiseInvalidOperationException(
            "Setting a name on a saved scene is not allowed (the filename is used as name). Scene: '%s'", scene->GetPath().c_str());
    const MarshalledString text(name);
    scene->SetName(text.Get());
}

// Scene records carry no identifier in the player: every scene reads as all zeros.
ManagedStringPtr Scene_GetGUIDInternal(int32_t)
{
    return ReturnString("00000000000000000000000000000000");
}

bool Scene_GetIsLoadedInternal(int32_t handle)
{
    Scene* scene = SceneOfHandle(handle);
    // State 2 is the loaded state; SetActiveScene and MergeScenes test for the same number.
    return scene != nullptr && scene->GetLoadingState() == 2;
}

int32_t Scene_GetLoadingStateInternal(int32_t handle)
{
    Scene* scene = SceneOfHandle(handle);
    // The 0 given for an unresolved handle is also the state that MoveGameObjectToScene reports as
    // not loaded, so a script cannot tell the two apart by this call alone.
    return scene != nullptr ? scene->GetLoadingState() : 0;
}

// The handle is not resolved at all, so even an invalid one reads as not dirty.
bool Scene_GetIsDirtyInternal(int32_t) { return false; }

int32_t Scene_GetBuildIndexInternal(int32_t handle)
{
    Scene* scene = SceneOfHandle(handle);
    // The fallback is -1 because 0 is a real index, that of the first scene in the build settings.
    return scene != nullptr ? scene->GetBuildIndex() : -1;
}

int32_t Scene_GetRootCountInternal(int32_t handle)
{
    Scene* scene = SceneOfHandle(handle);
    return scene != nullptr ? scene->GetRootCount() : 0;
}

// An unresolved handle gives no roots: the list is emptied, never written past.
void Scene_GetRootGameObjectsInternal(int32_t handle, ManagedObjectPtr list)
{
    scripting::RaiseIfNullArgument(list);
    // The roots are gathered natively first because FillManagedList has to be given the element
    // count before it fills anything.
    dynamic_array<GameObject*> roots(kMemTempAlloc);
    // A root transform without a GameObject is skipped, so the list can end up shorter than the
    // scene's number of root transforms.
    if (Scene* scene = SceneOfHandle(handle))
        scene->ForEachRoot([&](Transform& root) {
            if (GameObject* gameObject = root.GetGameObjectPtr())
                roots.push_back(gameObject);
        });
    ManagedClassPtr gameObjectClass = scripting::GetManagedClassOfNativeType(&GameObject::s_TypeRecord);
    // The elements are object references, hence the pointer size as element size. The callback
    // stores one wrapper per index, in the order the roots were visited.
    FillManagedList(list, gameObjectClass, sizeof(ManagedObjectPtr), int32_t(roots.size()), [&](ManagedArrayPtr array, int32_t i) {
        *scripting::GetArrayObjectElementAddress(array, i) = Wrap(roots[size_t(i)]);
    });
}

// The managed names are plain strings, so the compiler cannot catch a misspelling or a parameter
// list that no longer matches the managed declaration. Change both sides together.
const InternalCallEntry kSceneCalls[] = {
    {"QuarnEngine.SceneManagement.Scene::IsValidInternal", Fn(Scene_IsValidInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetPathInternal", Fn(Scene_GetPathInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetNameInternal", Fn(Scene_GetNameInternal)},
    {"QuarnEngine.SceneManagement.Scene::SetNameInternal", Fn(Scene_SetNameInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetGUIDInternal", Fn(Scene_GetGUIDInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetIsLoadedInternal", Fn(Scene_GetIsLoadedInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetLoadingStateInternal", Fn(Scene_GetLoadingStateInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetIsDirtyInternal", Fn(Scene_GetIsDirtyInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetBuildIndexInternal", Fn(Scene_GetBuildIndexInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetRootCountInternal", Fn(Scene_GetRootCountInternal)},
    {"QuarnEngine.SceneManagement.Scene::GetRootGameObjectsInternal", Fn(Scene_GetRootGameObjectsInternal)},
};

// A new wrapper of the scene manager's operation; the reference the scene manager
// handed out passes to the wrapper.
ManagedObjectPtr WrapOperation(AsyncOperation* operation)
{
    // The manager may hand back no operation; the script then receives null instead of a wrapper
    // around nothing.
    if (operation == nullptr)
        return nullptr;
    ManagedObjectPtr wrapper = WrapAsyncOperation(operation, GetCoreScriptingClasses().Class(kCoreClassAsyncOperation));
    // The release comes after the wrapper is made, so the operation has a reference at every
    // moment in between. Releasing first could destroy it before it is wrapped.
    operation->Release();
    return wrapper;
}

int32_t SceneManager_get_sceneCount() { return GetSceneManager().GetSceneCount(); }

int32_t SceneManager_get_sceneCountInBuildSettings()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Missing build settings count as zero scenes, which makes GetSceneByBuildIndex refuse every
    // index.
    return settings != nullptr ? int32_t(settings->scenes.size()) : 0;
}

void SceneManager_INTERNAL_CALL_GetActiveScene(int32_t* out)
{
    Scene* scene = GetSceneManager().GetActiveScene();
    *out = scene != nullptr ? scene->GetHandle() : 0;
}

bool SceneManager_INTERNAL_CALL_SetActiveScene(const int32_t* handle)
{
    Scene* scene = SceneOfHandle(*handle);
    if (scene == nullptr)
        scripting::RaiseArgumentException("SceneManager.SetActiveScene failed; invalid scene");
    // The state is read only after the null test above, and the message needs the scene's name, so
    // the two checks cannot change places.
    if (scene->GetLoadingState() != 2)
        scripting::RaiseArgumentException(
            "SceneManager.SetActiveScene failed; scene '%s' is not loaded and therefore cannot be set active", scene->GetName().c_str());
    // Passing both checks does not decide the result: the script gets the manager's own answer.
    return GetSceneManager().SetActiveScene(scene);
}

void SceneManager_INTERNAL_CALL_GetSceneAt(int32_t index, int32_t* out)
{
    SceneManager& manager = GetSceneManager();
    // With three scenes, 0 to 2 pass while -1 and 3 raise. The check has to come first because the
    // result of GetSceneAt is dereferenced at once.
    if (index < 0 || index >= manager.GetSceneCount())
        scripting::RaiseIndexOutOfRangeException("Scene index \"%d\" is out of range.", index);
    *out = manager.GetSceneAt(index)->GetHandle();
}

void SceneManager_INTERNAL_CALL_GetSceneByName(ManagedStringPtr name, int32_t* out)
{
    const MarshalledString text(name);
    // An unknown name is not an error: the script gets handle 0, for which IsValidInternal answers
    // false.
    Scene* scene = GetSceneManager().GetSceneByName(text.Get());
    *out = scene != nullptr ? scene->GetHandle() : 0;
}

void SceneManager_INTERNAL_CALL_GetSceneByBuildIndex(int32_t index, int32_t* out)
{
    // The range is that of the build settings, not of the scenes now present. With four scenes
    // listed, index 4 raises, while index 3 passes and still gives handle 0 if the manager has no
    // such scene.
    if (index < 0 || index >= SceneManager_get_sceneCountInBuildSettings())
        scripting::RaiseArgumentException(
            "GetSceneByBuildIndex: Invalid build index: %d\nTo add a scene to the build settings use the menu File->Build Settings...", index);
    Scene* scene = GetSceneManager().GetSceneByBuildIndex(index);
    *out = scene != nullptr ? scene->GetHandle() : 0;
}

ManagedObjectPtr SceneManager_LoadSceneAsyncNameIndexInternal(ManagedStringPtr name, int32_t buildIndex, bool additive, bool mustCompleteNextFrame)
{
    // Declared outside the block so that the marshalled name is already released when the wrapper
    // is created.
    PreloadOperation* operation = nullptr;
    {
        const MarshalledString text(name);
        // The additive flag becomes the load mode: 1 for additive, 0 otherwise.
        operation = GetSceneManager().LoadSceneAsync(text.Get(), buildIndex, additive ? 1 : 0, mustCompleteNextFrame);
    }
    return WrapOperation(operation);
}

void SceneManager_INTERNAL_CALL_GetSceneByPath(ManagedStringPtr path, int32_t* out)
{
    const MarshalledString text(path);
    // The path is looked up as the script gave it, without the name-to-path step that
    // FindSceneToUnload makes.
    Scene* scene = GetSceneManager().GetSceneByPath(text.Get());
    *out = scene != nullptr ? scene->GetHandle() : 0;
}

// By build index, or with -1 by name: a name holding '/' stands for the scene path
// the build settings give it (the path the scene was loaded under).
Scene* FindSceneToUnload(ManagedStringPtr name, int32_t buildIndex)
{
    SceneManager& manager = GetSceneManager();
    // Any value other than -1 is taken as an index, and the name is then ignored.
    if (buildIndex != -1)
        return manager.GetSceneByBuildIndex(buildIndex);
    const MarshalledString text(name);
    // "Level1" is looked up by name, while "Levels/Level1" is first turned into a scene path and
    // looked up by that.
    if (strchr(text.c_str(), '/') == nullptr)
        return manager.GetSceneByName(text.Get());
    const BuildSettings* settings = GetBuildSettingsPtr();
    // Without build settings there is no list to match the name against, so the path is built from
    // the name alone.
    return manager.GetSceneByPath(settings != nullptr ? settings->GetScenePathFromName(text.Get()) : SceneNameToAssetPath(text.Get()));
}

ManagedObjectPtr SceneManager_UnloadSceneNameIndexInternal(ManagedStringPtr name, int32_t buildIndex, bool immediately, bool* success)
{
    *success = false;
    // Bit 0 is set while physics callbacks run. Only the immediate unload is barred then; the
    // queued one may go on. The success flag is cleared before this, so it is defined even when
    // the call raises.
    if (immediately && (GetRestrictedOperations() & 1u) != 0)
        scripting::RaiseInvalidOperationException(
            "Scene cannot be unloaded synchronous during physics callbacks, use UnloadSceneAsync(...)");
    Scene* scene = FindSceneToUnload(name, buildIndex);
    if (scene == nullptr)
        scripting::RaiseArgumentException("Scene to unload is invalid");
    // An immediate unload has no operation to return, so its outcome travels only through the
    // success flag.
    if (immediately)
    {
        *success = GetSceneManager().UnloadScene(*scene);
        return nullptr;
    }
    // For the queued unload, success means that an operation was created, not that the scene is
    // already gone.
    PreloadOperation* operation = GetSceneManager().UnloadSceneAsync(*scene);
    *success = operation != nullptr;
    return WrapOperation(operation);
}

bool SceneManager_INTERNAL_CALL_UnloadSceneInternal(const int32_t* handle)
{
    Scene* scene = SceneOfHandle(*handle);
    if (scene == nullptr)
        scripting::RaiseArgumentException("Scene to unload is invalid");
    return GetSceneManager().UnloadScene(*scene);
}

ManagedObjectPtr SceneManager_INTERNAL_CALL_UnloadSceneAsyncInternal(const int32_t* handle)
{
    Scene* scene = SceneOfHandle(*handle);
    if (scene == nullptr)
        scripting::RaiseArgumentException("Scene to unload is invalid");
    // If the manager gives no operation, WrapOperation turns that into a null result, which is the
    // script's only sign that nothing was queued.
    return WrapOperation(GetSceneManager().UnloadSceneAsync(*scene));
}

void SceneManager_INTERNAL_CALL_MergeScenes(const int32_t* source, const int32_t* destination)
{
    // The destination is checked before the source, so when both are invalid the script reads the
    // message about the destination.
    Scene* to = SceneOfHandle(*destination);
    if (to == nullptr)
        scripting::RaiseArgumentException("DestinationScene is invalid");
    if (to->GetLoadingState() != 2)
        scripting::RaiseArgumentException("Destination scene is not loaded");
    Scene* from = SceneOfHandle(*source);
    if (from == nullptr)
        scripting::RaiseArgumentException("Source scene is invalid");
    if (from->GetLoadingState() != 2)
        scripting::RaiseArgumentException("Source scene is not loaded");
    // Merging a scene into itself does nothing, but only after the checks: a scene that is not
    // loaded still raises.
    if (from != to)
        GetSceneManager().MergeScenes(*from, *to);
}

void SceneManager_INTERNAL_CALL_MoveGameObjectToScene(ManagedObjectPtr gameObjectWrapper, const int32_t* handle)
{
    Scene* scene = SceneOfHandle(*handle);
    if (scene == nullptr)
        scripting::RaiseArgumentException("Destination scene is not valid");
    // Only state 0 is refused, so a scene that is still loading can receive objects. MergeScenes
    // is stricter and asks for state 2.
    if (scene->GetLoadingState() == 0)
        scripting::RaiseArgumentException("Destination scene is not loaded");
    GameObject& gameObject = Self<GameObject>(gameObjectWrapper);
    Transform* transform = gameObject.GetTransformPtr();
    // Only roots can be moved, since the scene's list holds root transforms; a child has to be
    // detached from its parent first.
    if (transform == nullptr || transform->GetParent() != nullptr)
        scripting::RaiseArgumentException("Gameobject is not a root in a scene");
    // The transform leaves its old root list before it enters the new one, so that it is never
    // listed in two scenes at once. The removal takes no scene, only the transform.
    Scene::RemoveRootTransform(*transform);
    scene->AddRootTransform(*transform);
}

void SceneManager_INTERNAL_CALL_CreateScene(ManagedStringPtr name, int32_t* out)
{
    *out = 0;
    // Null and empty names raise different exception types, so the two tests stay separate. The
    // out handle is already 0 by then.
    if (name == nullptr)
        scripting::RaiseArgumentNullException("The input scene name cannot be null");
    if (scripting::GetStringLength(name) == 0)
        scripting::RaiseArgumentException("The input scene name cannot be empty");
    Scene* existing = nullptr;
    Scene* scene = nullptr;
    {
        const MarshalledString text(name);
        // The lookup comes before the creation, so a name already in use leaves no half-made scene
        // behind.
        existing = GetSceneManager().GetSceneByName(text.Get());
        if (existing == nullptr)
        {
            scene = GetSceneManager().CreateScene();
            scene->SetName(text.Get());
        }
    }
    // The scene found carries the same name, so nothing owned is alive at the raise.
    if (existing != nullptr)
        scripting::RaiseArgumentException("Scene with name \"%s\" already exists", existing->GetName().c_str());
    *out = scene->GetHandle();
}

// The INTERNAL_CALL_ entries exchange scenes through pointers to the integer handle, both as
// arguments and as results. The others pass plain values and objects.
const InternalCallEntry kSceneManagerCalls[] = {
    {"QuarnEngine.SceneManagement.SceneManager::get_sceneCount", Fn(SceneManager_get_sceneCount)},
    {"QuarnEngine.SceneManagement.SceneManager::get_sceneCountInBuildSettings", Fn(SceneManager_get_sceneCountInBuildSettings)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetActiveScene", Fn(SceneManager_INTERNAL_CALL_GetActiveScene)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_SetActiveScene", Fn(SceneManager_INTERNAL_CALL_SetActiveScene)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneAt", Fn(SceneManager_INTERNAL_CALL_GetSceneAt)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneByName", Fn(SceneManager_INTERNAL_CALL_GetSceneByName)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneByBuildIndex", Fn(SceneManager_INTERNAL_CALL_GetSceneByBuildIndex)},
    {"QuarnEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal", Fn(SceneManager_LoadSceneAsyncNameIndexInternal)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_GetSceneByPath", Fn(SceneManager_INTERNAL_CALL_GetSceneByPath)},
    {"QuarnEngine.SceneManagement.SceneManager::UnloadSceneNameIndexInternal", Fn(SceneManager_UnloadSceneNameIndexInternal)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_UnloadSceneInternal", Fn(SceneManager_INTERNAL_CALL_UnloadSceneInternal)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_UnloadSceneAsyncInternal", Fn(SceneManager_INTERNAL_CALL_UnloadSceneAsyncInternal)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_MergeScenes", Fn(SceneManager_INTERNAL_CALL_MergeScenes)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_MoveGameObjectToScene", Fn(SceneManager_INTERNAL_CALL_MoveGameObjectToScene)},
    {"QuarnEngine.SceneManagement.SceneManager::INTERNAL_CALL_CreateScene", Fn(SceneManager_INTERNAL_CALL_CreateScene)},
};

// The wrapper's reference: the operation lets go of the wrapper, then the wrapper's
// reference is released. The native pointer is taken out of the wrapper first, so that
// a second destroy (or a later call) finds nothing.
void AsyncOperation_InternalDestroy(ManagedObjectPtr self)
{
    if (self == nullptr)
        return;
    // The wrapper keeps its native pointer in the first field after the managed object header.
    void** field = reinterpret_cast<void**>(reinterpret_cast<char*>(self) + kManagedObjectHeaderSize);
    // Reading and clearing are one atomic step, so of two destroys running at the same time just
    // one gets the pointer and releases the reference.
    AsyncOperation* operation = static_cast<AsyncOperation*>(__atomic_exchange_n(field, nullptr, __ATOMIC_ACQ_REL));
    if (operation == nullptr)
        return;
    // The wrapper link is cut first because the release may drop the last reference, after which
    // the operation can no longer be used.
    operation->ReleaseScriptingObject();
    operation->Release();
}

// The properties go to the native operation on each call; nothing is cached on the managed side.
bool AsyncOperation_get_isDone(ManagedObjectPtr self) { return HandleSelf<AsyncOperation>(self).IsDone(); }
float AsyncOperation_get_progress(ManagedObjectPtr self) { return HandleSelf<AsyncOperation>(self).GetProgress(); }
int32_t AsyncOperation_get_priority(ManagedObjectPtr self) { return HandleSelf<AsyncOperation>(self).GetPriority(); }
// A negative priority is refused before the operation is looked at.
void AsyncOperation_set_priority(ManagedObjectPtr self, int32_t value)
{
    if (value < 0)
    {
        LogMessage("Priority can't be set to negative value", 0, "", __LINE__, 1);
        // The call still takes effect: -3 logs the message and then sets priority 0, rather than
        // keeping the earlier priority.
        value = 0;
    }
    HandleSelf<AsyncOperation>(self).SetPriority(value);
}
bool AsyncOperation_get_allowSceneActivation(ManagedObjectPtr self) { return HandleSelf<AsyncOperation>(self).GetAllowSceneActivation(); }
void AsyncOperation_set_allowSceneActivation(ManagedObjectPtr self, bool value) { HandleSelf<AsyncOperation>(self).SetAllowSceneActivation(value); }

const InternalCallEntry kAsyncOperationCalls[] = {
    {"QuarnEngine.AsyncOperation::InternalDestroy", Fn(AsyncOperation_InternalDestroy)},
    {"QuarnEngine.AsyncOperation::get_isDone", Fn(AsyncOperation_get_isDone)},
    {"QuarnEngine.AsyncOperation::get_progress", Fn(AsyncOperation_get_progress)},
    {"QuarnEngine.AsyncOperation::get_priority", Fn(AsyncOperation_get_priority)},
    {"QuarnEngine.AsyncOperation::set_priority", Fn(AsyncOperation_set_priority)},
    {"QuarnEngine.AsyncOperation::get_allowSceneActivation", Fn(AsyncOperation_get_allowSceneActivation)},
    {"QuarnEngine.AsyncOperation::set_allowSceneActivation", Fn(AsyncOperation_set_allowSceneActivation)},
};
} // namespace

// Binds the calls of Scene only; SceneManager and AsyncOperation have their own functions below,
// and a table's calls are not bound until its function has run.
void RegisterSceneBindings()
{
    RegisterTable(kSceneCalls);
}

void RegisterSceneManagerBindings()
{
    RegisterTable(kSceneManagerCalls);
}

void RegisterAsyncOperationBindings()
{
    RegisterTable(kAsyncOperationCalls);
}
