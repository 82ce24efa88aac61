#include "Runtime/scenes/SceneLoadOperation.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"
#include "Runtime/objects/DelayedCallManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/objects/MessageParameterTypes.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/input/InputAxesReset.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/scenes/DynamicGISettings.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/LoadProgress.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <set>
#include <time.h>

namespace
{
MessageDescriptor kOnLevelWasLoaded("OnLevelWasLoaded", 1, &MessageParameterTypes::Int);

void (*s_PrepareSceneForRendering)() = nullptr;
void (*s_ReapplyQualityLevel)() = nullptr;
void (*s_ReleaseRenderStateAfterLoad)() = nullptr;
void (*s_FinishDeviceJobsBeforeUnload)() = nullptr;
void (*s_RunAfterFirstSceneLoadMethods)() = nullptr;

double SteadyMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Class ids of the classes integrated in slices.
const int32_t kDeferredIntegrationClassIDs[] = {21 /* Material */, 213 /* Sprite */, 74 /* AnimationClip */, 27 /* Texture */,
    83 /* AudioClip */, 43 /* Mesh */};

void UnloadSceneByHandle(int32_t handle)
{
    if (SceneManager* manager = GetSceneManagerPtr())
        if (Scene* scene = manager->GetSceneByHandle(handle))
        {
            manager->UnloadSceneContents(*scene);
            manager->RemoveScene(*scene);
        }
}

struct UnloadHandlerInstaller
{
    UnloadHandlerInstaller() { SetSceneUnloadHandler(UnloadSceneByHandle); }
} s_UnloadHandlerInstaller;

// A GameObject with this hide flag is passed over by the scene unload.
constexpr uint32_t kHideFlagKeptThroughUnload = 4;
// The awake queue's bucket of game managers.
constexpr int kGameManagerAwakeBucket = 0;
// The delayed calls that run once a scene has finished loading.
constexpr int32_t kDelayedCallsAfterSceneLoad = 16;

SceneLoadTimingCallbacks s_TimingCallbacks;
SceneLightingAdoption s_LightingAdoption = nullptr;

// The loading queue's integration callbacks, told that a scene integration is under
// way.
void RunPreloadIntegrationCallbacks()
{
    GetGlobalCallbacks().loadingProgress.Invoke(true);
}
}

SceneLoadTimingCallbacks& GetSceneLoadTimingCallbacks()
{
    return s_TimingCallbacks;
}

void SetSceneLightingAdoption(SceneLightingAdoption adoption)
{
    s_LightingAdoption = adoption;
}

const MessageDescriptor& GetOnLevelWasLoadedMessage()
{
    return kOnLevelWasLoaded;
}

namespace
{
// The deferred classes' records, looked up once (the registry is fixed once the
// engine has started; the first use is on the loading thread, hence the
// thread-safe static initialisation).
struct DeferredIntegrationRecords
{
    DeferredIntegrationRecords()
    {
        for (int32_t id : kDeferredIntegrationClassIDs)
        {
            const TypeRecord* record = FindTypeByClassID(id);
            if (record != nullptr && record->HasRuntimeIndex())
                records[count++] = record;
        }
    }
    const TypeRecord* records[sizeof(kDeferredIntegrationClassIDs) / sizeof(kDeferredIntegrationClassIDs[0])] = {};
    int count = 0;
};
}

bool IsDeferredIntegrationType(const TypeRecord* type)
{
    if (type == nullptr)
        return false;
    static const DeferredIntegrationRecords s_Records;
    for (int i = 0; i < s_Records.count; ++i)
        if (type->IsDerivedFrom(s_Records.records[i]))
            return true;
    return false;
}

void CollectSceneGameObjects(dynamic_array<int32_t>& out)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindAllInstanceIDsOfType(&GameObject::s_TypeRecord, ids, false);
    for (int32_t id : ids)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object != nullptr && !object->IsPersistent() && (object->GetHideFlags() & kHideFlagKeptThroughUnload) == 0)
            out.push_back(id);
    }
}

namespace
{
// Roots first (each takes its hierarchy with it), then whatever the ids still name.
void DestroyGameObjectsInTwoPasses(const dynamic_array<int32_t>& ids)
{
    for (int32_t id : ids)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object == nullptr || !object->IsDerivedFrom(&GameObject::s_TypeRecord))
            continue;
        Transform* transform = static_cast<GameObject*>(object)->GetTransformPtr();
        if (transform == nullptr || transform->GetParent() == nullptr)
            DestroyObjectImmediate(object);
    }
    for (int32_t id : ids)
        if (Object* object = FindInstanceIDInTable(id))
            DestroyObjectImmediate(object);
}
}

void DestroyGameObjects(const dynamic_array<int32_t>& ids)
{
    DestroyGameObjectsInTwoPasses(ids);
    GetGlobalCallbacks().objectsUnloaded.Invoke();
}

void UnloadAllSceneGameObjects()
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    CollectSceneGameObjects(ids);
    DestroyGameObjects(ids);
    if (SceneManager* manager = GetSceneManagerPtr())
        manager->DropScenesForSingleLoad();
}

void UnloadSceneGameObjectsTimed()
{
    // No job of the device may still read an object that is destroyed here.
    if (s_FinishDeviceJobsBeforeUnload != nullptr)
        s_FinishDeviceJobsBeforeUnload();
    const double start = SteadyMilliseconds();
    dynamic_array<int32_t> collected(kMemTempAlloc);
    CollectSceneGameObjects(collected);
    // The objects of the scene being integrated stay (the survivors of a single load
    // carry the kept hide flag for the unload, so they were not collected).
    SceneManager* manager = GetSceneManagerPtr();
    Scene* integrating = manager != nullptr ? manager->GetIntegratingScene() : nullptr;
    dynamic_array<int32_t> ids(kMemTempAlloc);
    for (int32_t id : collected)
    {
        Transform* transform = static_cast<GameObject*>(FindInstanceIDInTable(id))->GetTransformPtr();
        if (integrating != nullptr && transform != nullptr && transform->GetRoot().GetSceneField() == integrating)
            continue;
        ids.push_back(id);
    }
    DestroyGameObjectsInTwoPasses(ids);
    if (manager != nullptr)
        manager->DropScenesForSingleLoad();
    GetGlobalCallbacks().objectsUnloaded.Invoke();
    LogMessage(FormatString("UnloadTime: %f ms\n", SteadyMilliseconds() - start).c_str(), 0, "", __LINE__, 4);
}

void SetPrepareSceneForRenderingFunction(void (*prepare)())
{
    s_PrepareSceneForRendering = prepare;
}

void SetReapplyQualityLevelFunction(void (*reapply)())
{
    s_ReapplyQualityLevel = reapply;
}

void SetReleaseRenderStateAfterLoadFunction(void (*release)())
{
    s_ReleaseRenderStateAfterLoad = release;
}

void SetFinishDeviceJobsBeforeUnloadFunction(void (*finish)())
{
    s_FinishDeviceJobsBeforeUnload = finish;
}

void SetAfterFirstSceneLoadFunction(void (*run)())
{
    s_RunAfterFirstSceneLoadMethods = run;
}

void AfterSceneLoadCleanup()
{
    GetGlobalCallbacks().sceneLoadIntegrated.Invoke();
    if (s_ReleaseRenderStateAfterLoad != nullptr)
        s_ReleaseRenderStateAfterLoad();
    ClearLogMessageOnceRegistry();
    if (s_PrepareSceneForRendering != nullptr)
        s_PrepareSceneForRendering();
    // The physics manager takes up the settings of the scene just loaded.
    if (Object* physics = FindGameManager(kManagerPhysicsManager))
        physics->Awake(0);
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(kDelayedCallsAfterSceneLoad);
    if (s_ReapplyQualityLevel != nullptr)
        s_ReapplyQualityLevel();
}

SceneLoadOperation::SceneLoadOperation(MemoryLabel label) : ObjectListLoadOperation(label), m_Path(kMemString), m_AwakeQueue(label) {}

SceneLoadOperation::~SceneLoadOperation()
{
    if (m_Scene != nullptr)
        m_Scene->Release();
}

void SceneLoadOperation::Setup(Scene& scene, const EngineString& path, int32_t mode, bool mustCompleteNextFrame)
{
    scene.Retain();
    m_Scene = &scene;
    m_Path = path;
    m_LoadMode = mode;
    m_MustCompleteNextFrame = mustCompleteNextFrame;
}

void SceneLoadOperation::Perform()
{
    if (SubstanceSystem* substances = GetSubstanceSystem())
        substances->IncrementLoadCounter();
    EnlightenModuleInterface* gi = GetEnlightenModule();
    if (gi != nullptr)
        gi->OnSceneLoadStarted();
    StoredObjectManager& manager = GetStoredObjectManager();
    const EngineString sharedPath = m_Scene->GetSharedAssetsPath();
    dynamic_array<int32_t> preload(kMemSerialization);
    if (!sharedPath.empty())
    {
        const int32_t id = manager.GetInstanceIDFromPathAndLocalID(sharedPath, 1);
        Object* object = FindObjectByInstanceID(id, true);
        if (object == nullptr)
            object = manager.ReadObjectNow(id);
        if (object != nullptr && object->IsDerivedFrom(&PreloadData::s_TypeRecord))
        {
            PreloadData& data = *static_cast<PreloadData*>(object);
            data.CopyAssetInstanceIDs(preload);
            if (AssetBundleManager* manager = GetAssetBundleManager())
                manager->CollectPreloadDependencies(nullptr, data.m_Dependencies, preload, false, false);
        }
        else if (object != nullptr && object->IsDerivedFrom(&AssetBundle::s_TypeRecord))
        {
            // A scene of a bundle: the preload runs of the bundle's entries for it.
            const AssetBundle& bundle = *static_cast<const AssetBundle*>(object);
            const AssetBundle::Range range = bundle.FindAssetRange(m_Scene->GetPath());
            for (auto entry = range.first; entry != range.second; ++entry)
                bundle.AppendPreloadRun(entry->second, preload);
        }
        else if (object == nullptr)
        {
            // Shared assets that are there but cannot be opened leave every reference
            // of the scene into them null: the scene says what it goes without.
            const EngineString sharedError = manager.GetStreamLoadError(sharedPath);
            if (!sharedError.empty())
                LogMessage(FormatString("The scene '%s' could not load its shared assets: %s", m_Path.c_str(), sharedError.c_str()).c_str(), 0,
                    "", __LINE__, 1);
        }
    }

    const EngineString error = manager.GetStreamLoadError(m_Path);
    if (!error.empty())
        LogMessage(error.c_str(), 0, "", __LINE__, 1);

    dynamic_array<int64_t> sceneList(kMemTempAlloc);
    dynamic_array<int32_t> awakeIndices(kMemTempAlloc);
    manager.LockFiles();
    {
        dynamic_array<int64_t> localIDs(kMemTempAlloc);
        dynamic_array<const TypeRecord*> types(kMemTempAlloc);
        manager.GetLocalIDsAndTypesOfStream(m_Path, localIDs, types);
        // Files hold runs of one class: the last class's answers are kept.
        const TypeRecord* lastType = nullptr;
        bool lastSkipped = false;
        bool lastAwoken = false;
        for (size_t i = 0; i < localIDs.size(); ++i)
        {
            const TypeRecord* type = types[i];
            if (type != lastType || i == 0)
            {
                const bool known = type != nullptr && type->HasRuntimeIndex();
                lastSkipped = known && type->IsDerivedFrom(&GlobalGameManager::s_TypeRecord);
                lastAwoken = known && !IsDeferredIntegrationType(type);
                lastType = type;
            }
            if (lastSkipped)
                continue;
            if (lastAwoken)
                awakeIndices.push_back(int32_t(sceneList.size()));
            sceneList.push_back(localIDs[i]);
        }
    }
    manager.UnlockFiles();

    LoadProgress progress;
    progress.output = GetProgressTarget();
    progress.weight = 0.9f;
    progress.totalCount = float(preload.size() + sceneList.size());
    progress.callbacks.push_back(LoadProgress::Callback{QueueLoadedObject, this});
    manager.LoadObjectList(preload.data(), int32_t(preload.size()), progress, false);
    preload.Deallocate();
    // The scene's objects are produced with the label of their scene record.
    auto labelSceneObjects = [&]() {
        if (SerializedFile* sceneFile = manager.GetStreamFile(m_Path))
            sceneFile->SetObjectMemoryLabel(m_Scene->GetMemoryLabel());
    };
    labelSceneObjects();

    if (!sharedPath.empty())
        manager.LoadStreamObjects(sharedPath, nullptr, nullptr, -1, false, progress);
    dynamic_array<int32_t> pending(kMemTempAlloc);
    manager.QueuePendingForIntegration(pending);
    PushDeferredObjects(pending);

    manager.LockFiles();
    // Again under the file lock: while it was free the file may have been closed and
    // opened anew.
    labelSceneObjects();
    dynamic_array<int32_t> sceneIDs(sceneList.size(), 0, kMemTempAlloc);
    manager.LoadStreamObjects(m_Path, sceneList.data(), sceneIDs.data(), int32_t(sceneList.size()), true, progress);
    dynamic_array<int32_t> awakeIDs(kMemTempAlloc);
    for (int32_t index : awakeIndices)
        awakeIDs.push_back(sceneIDs[size_t(index)]);
    manager.MovePendingToAwakeQueue(awakeIDs.data(), int32_t(awakeIDs.size()), m_AwakeQueue);
    pending.clear();
    manager.QueuePendingForIntegration(pending);
    PushDeferredObjects(pending);
    if (gi != nullptr && GetWritableDynamicGISettings().dynamicGI.load(std::memory_order_relaxed))
    {
        gi->ReadSceneData();
        gi->PrepareSceneData();
    }
    if (!manager.IsExplicitStream(m_Path))
        manager.UnloadStream(m_Path, true);
    if (!sharedPath.empty() && !manager.IsExplicitStream(sharedPath))
        manager.UnloadStream(sharedPath, true);
    manager.UnlockFiles();
    SetProgress(0.9f);
}

bool SceneLoadOperation::IntegrateTimeSliced(int32_t budgetMs)
{
    if (!ObjectListLoadOperation::IntegrateTimeSliced(budgetMs))
        return false;
    // The loading thread fills the awake queue until the operation is performed; the
    // queue finishes nothing before that either.
    if (GetState() != kPerformed)
        return false;
    if (!m_ExtraFrameGiven)
    {
        m_ExtraFrameGiven = true;
        return false;
    }
    EnlightenModuleInterface* gi = GetEnlightenModule();
    if (gi == nullptr)
        return true;
    const TypeRecord* lightmapSettings = GetManagerContext().GetManagerType(kManagerLightmapSettings);
    if (lightmapSettings == nullptr)
        return true;
    // The scene's objects are not registered before the activation: the lighting
    // manager is found among the queued game managers.
    Object* object = m_AwakeQueue.FindFirstOfType(kGameManagerAwakeBucket, lightmapSettings);
    if (object == nullptr)
        return true;
    return gi->IsReadyForScene(budgetMs, m_Scene->GetHandle(), object, m_LoadMode);
}

void SceneLoadOperation::AwakeSceneObjects()
{
    // The per-scene managers are game managers: only that bucket can hold them.
    dynamic_array<int32_t> ids(kMemTempAlloc);
    m_AwakeQueue.AppendBucketInstanceIDs(kGameManagerAwakeBucket, ids);
    dynamic_array<Scene::LoadedObject> loaded(kMemTempAlloc);
    for (int32_t id : ids)
        if (Object* object = FindInstanceIDInTable(id))
            loaded.push_back(Scene::LoadedObject{id, object->GetType()});
    m_Scene->InitializeLevelManagers(loaded.data(), loaded.size());
    // Only the additive modes leave the active scene's managers installed.
    if (m_LoadMode != kSceneLoadAdditive && m_LoadMode != kSceneLoadAdditiveKeepingManagers)
        m_Scene->InstallLevelManagers();
    CallbackRegistry& callbacks = GetGlobalCallbacks();
    callbacks.sceneObjectsLoaded.Invoke(m_Scene->GetHandle(), m_AwakeQueue, m_LoadMode);
    m_AwakeQueue.AwakeAllAfterLoad();
    callbacks.sceneObjectsAwoken.Invoke(m_Scene->GetHandle(), m_AwakeQueue, m_LoadMode);
}

void SceneLoadOperation::ActivateScene()
{
    std::set<int32_t> survivors;
    if (SceneManager* manager = GetSceneManagerPtr())
        manager->CollectDontDestroyOnLoadObjects(survivors);
    RunPreloadIntegrationCallbacks();
    if (AudioModuleInterface* audio = GetAudioModule())
        audio->PauseVideoTextures();
    // The survivors carry the kept hide flag while the scene unloads (destroy handlers
    // that run then see it), and lose it again unless they had it before.
    // By id: a destroy handler may destroy a survivor too.
    dynamic_array<int32_t> marked(kMemTempAlloc);
    for (int32_t id : survivors)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object == nullptr || (object->GetHideFlags() & kHideFlagKeptThroughUnload) != 0)
            continue;
        object->Object::SetHideFlags(object->GetHideFlags() | kHideFlagKeptThroughUnload);
        marked.push_back(id);
    }
    UnloadSceneGameObjectsTimed();
    for (int32_t id : marked)
        if (Object* object = FindInstanceIDInTable(id))
            object->Object::SetHideFlags(object->GetHideFlags() & ~kHideFlagKeptThroughUnload);
    if (ResetInputAxesFunction resetInputAxes = GetResetInputAxesFunction())
        resetInputAxes();
    m_AwakeQueue.RegisterAll();
    AwakeSceneObjects();
    PlayerAfterLevelLoad();
    RunPreloadIntegrationCallbacks();
    if (m_LoadMode == kSceneLoadSingle)
    {
        MessageData data;
        data.SetInt(&MessageParameterTypes::Int, m_Scene->GetBuildIndex());
        SendMessageToEveryActiveGameObject(kOnLevelWasLoaded, data);
    }
    GetGlobalCallbacks().sceneLoadCompleted.Invoke();
    // The loaded scenes were replaced: the frame clock starts again for the new level.
    if (TimeManager* time = GetTimeManagerPtr())
        time->ResetLevelTime();
}

void SceneLoadOperation::IntegrateMainThread()
{
    SceneManager* manager = GetSceneManagerPtr();
    if (manager != nullptr)
        manager->PushIntegratingScene(*m_Scene);
    ObjectListLoadOperation::IntegrateMainThread();
    RunPreloadIntegrationCallbacks();
    if (m_LoadMode == kSceneLoadSingle)
        ActivateScene();
    else if (m_LoadMode == kSceneLoadFirstScene)
    {
        ActivateScene();
        RunPreloadIntegrationCallbacks();
        if (Object* physics = FindGameManager(kManagerPhysicsManager))
            physics->Awake(0);
    }
    else
    {
        m_AwakeQueue.RegisterAll();
        AwakeSceneObjects();
        RunPreloadIntegrationCallbacks();
    }
    RunPreloadIntegrationCallbacks();
    // Also without a lighting manager: the realtime GI is told of every loaded scene.
    if (s_LightingAdoption != nullptr)
        s_LightingAdoption(GetManagerContext().GetManagerOrNull(kManagerLightmapSettings), m_Scene->GetHandle(), m_AwakeQueue, m_LoadMode);
    if (manager != nullptr)
        manager->OnSceneLoadFinished(*m_Scene, m_LoadMode);
    if (m_LoadMode == kSceneLoadFirstScene && s_RunAfterFirstSceneLoadMethods != nullptr)
        s_RunAfterFirstSceneLoadMethods();
    m_AwakeQueue.~LoadAwakeQueue();
    new (&m_AwakeQueue) LoadAwakeQueue(GetMemoryLabel());
    SetProgress(1.0f);
}

void SceneLoadOperation::ReportTimings(float performMs, float integrateMs, float timeSlicedMs, float totalMs)
{
    const SceneLoadTimings timings{m_Scene->GetBuildIndex(), performMs, integrateMs, timeSlicedMs, totalMs};
    s_TimingCallbacks.Invoke(&timings, m_Scene->GetName().c_str());
}
