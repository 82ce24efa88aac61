/*
 * Carries out the queued load and unload operations. For an object list, Perform reads the objects
 * and a per-object callback fills two record queues meanwhile; IntegrateTimeSliced empties them on
 * the main thread within a time budget, uploads before deferred objects. A record is popped only
 * after its object was integrated, so a step that gives up resumes at the same record. The
 * functions at the end build an operation, fill it before it enters the preload queue, and return
 * it to the caller.
 */
#include "Runtime/serialization/LoadOperations.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/ResourceManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/serialization/UnloadUnusedAssets.h"

#include <time.h>

namespace
{
// Borrowed, never deleted here. While it is null the callback records no uploads, and upload
// records already queued are integrated without waiting.
AsyncUploadAccess* s_UploadAccess = nullptr;

// The monotonic clock does not jump when the wall clock is set, so a budget cannot stretch or
// collapse. Nanoseconds are cut off: 2 s and 3500 ns give 2000003.
int64_t SteadyMicroseconds(void*)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void NoSleep(void*, double)
{
}

const PreloadClock kSteadyClock = {SteadyMicroseconds, NoSleep, nullptr};

// How far ahead of the object being integrated the deferred queue is looked at: the
// pending entries first, their objects once those entries have arrived.
constexpr uint32_t kPrefetchEntryDistance = 16;
// Half the entry distance, so an entry asked for 16 records ahead has eight integrations to arrive
// before its object is asked for.
constexpr uint32_t kPrefetchObjectDistance = 8;

// The classes whose objects are integrated as soon as they are read.
constexpr int32_t kHeavyClassIDs[ObjectListLoadOperation::kHeavyClassCount] = {74 /* AnimationClip */, 27 /* Texture */, 83 /* AudioClip */, 43 /* Mesh */};
}

void SetAsyncUploadAccess(AsyncUploadAccess* access)
{
    s_UploadAccess = access;
}

AsyncUploadAccess* GetAsyncUploadAccess()
{
    return s_UploadAccess;
}

// Object lists ----------------------------------------------------------------------------

ObjectListLoadOperation::ObjectListLoadOperation(MemoryLabel label)
    : PreloadOperation(label), m_InstanceIDs(label), m_DeferredObjects(4096, kMemSerialization), m_Uploads(0x6000, kMemSerialization),
      m_Clock(kSteadyClock)
{
}

ObjectListLoadOperation::~ObjectListLoadOperation() = default;

// The clock struct is copied, so the caller's may go away, but what its userData points to must
// live as long as this operation uses the clock.
void ObjectListLoadOperation::SetClock(const PreloadClock* clock)
{
    m_Clock = clock != nullptr ? *clock : kSteadyClock;
}

// The upload test comes first and returns, so a texture with a pending upload enters only the
// upload queue although its class is also a heavy one. Objects that match neither test are left
// for Perform to push after the load.
void ObjectListLoadOperation::QueueLoadedObject(Object* object, void* userData)
{
    ObjectListLoadOperation& operation = *static_cast<ObjectListLoadOperation*>(userData);
    if (s_UploadAccess != nullptr)
    {
        const AsyncUploadAccess::PendingUpload upload = s_UploadAccess->GetPendingUpload(*object);
        if (upload.uploadID != 0)
        {
            operation.m_Uploads.Push(UploadRecord{upload.handle, upload.uploadID, object->GetInstanceID()});
            return;
        }
    }
    for (const TypeRecord* heavy : operation.m_HeavyTypes)
        if (heavy != nullptr && object->IsDerivedFrom(heavy))
        {
            operation.m_DeferredObjects.Push(object->GetInstanceID());
            return;
        }
}

void ObjectListLoadOperation::Perform()
{
    CountLoadInPreloadBusyService();
    LoadProgress progress;
    progress.output = GetProgressTarget();
    // Reading fills only the first nine tenths: at 50 of 200 objects the output is 50 x 0.9 / 200
    // = 0.225. The last line of Perform sets 1.
    progress.weight = 0.9f;
    progress.totalCount = float(m_InstanceIDs.size());
    progress.doneCount = 0.0f;
    progress.callbacks.push_back(LoadProgress::Callback{QueueLoadedObject, this});

    // The heavy classes are looked up once per load, not once per object read.
    for (int i = 0; i < kHeavyClassCount; ++i)
        m_HeavyTypes[i] = FindTypeByClassID(kHeavyClassIDs[i]);

    StoredObjectManager& manager = GetStoredObjectManager();
    // QueueLoadedObject runs during this call, so the callback and m_HeavyTypes must be in place
    // before it.
    manager.LoadObjectList(m_InstanceIDs.data(), int32_t(m_InstanceIDs.size()), progress, !m_KeepOrder);
    dynamic_array<int32_t> pending(kMemTempAlloc);
    manager.QueuePendingForIntegration(pending);
    PushDeferredObjects(pending);

    // The list is dropped once loaded; from here on GetInstanceIDs gives an empty array.
    m_InstanceIDs = dynamic_array<int32_t>(m_InstanceIDs.get_memory_label());
    SetProgress(1.0f);
}

bool ObjectListLoadOperation::IntegrateObject(int32_t instanceID)
{
    StoredObjectManager& manager = GetStoredObjectManager();
    if (!manager.TryLockPending())
        return false;
    manager.IntegratePendingObject(instanceID);
    return true;
}

// False asks for another step. A budget of 0 integrates nothing and returns false while records
// remain.
bool ObjectListLoadOperation::IntegrateTimeSliced(int32_t budgetMs)
{
    if (!m_Uploads.IsEmpty() || !m_DeferredObjects.IsEmpty())
    {
        const int64_t start = NowMicroseconds();
        // Whole milliseconds are compared: with a budget of 4, 3999 us still starts a record and
        // 4000 us does not. A record already started runs to its end, so a step can exceed the
        // budget.
        auto withinBudget = [&]() { return (NowMicroseconds() - start) / 1000 < budgetMs; };
        while (withinBudget())
        {
            UploadRecord record;
            if (!m_Uploads.Peek(record))
                break;
            // Ends the whole step, not just this loop, so deferred objects also wait behind an
            // upload that is still running.
            if (s_UploadAccess != nullptr && s_UploadAccess->IsUploadStillPending(record.handle, record.uploadID))
                return false;
            if (!IntegrateObject(record.instanceID))
                return false;
            m_Uploads.Pop();
        }
        StoredObjectManager& manager = GetStoredObjectManager();
        while (withinBudget())
        {
            int32_t instanceID;
            if (!m_DeferredObjects.Peek(instanceID))
                break;
            if (!manager.TryLockPending())
                return false;
            // Objects are integrated strictly one after the other; what the next ones
            // will touch is only fetched ahead, so that their cache misses overlap
            // this object's work instead of each waiting behind the locks' fences.
            int32_t ahead;
            if (m_DeferredObjects.PeekAhead(kPrefetchEntryDistance, ahead))
                manager.PrefetchPendingEntry(ahead);
            if (m_DeferredObjects.PeekAhead(kPrefetchObjectDistance, ahead))
                manager.PrefetchPendingObject(ahead);
            manager.IntegratePendingObject(instanceID);
            m_DeferredObjects.Pop();
        }
        // Reached with records left when the budget ran out, or when the loading thread pushed
        // more meanwhile.
        if (!m_Uploads.IsEmpty() || !m_DeferredObjects.IsEmpty())
            return false;
    }
    // Done once the procedural materials' generations are too.
    return !IsPreloadBusyServiceBusy();
}

void ObjectListLoadOperation::IntegrateMainThread()
{
    m_Uploads.FreeBlocks();
    m_DeferredObjects.FreeBlocks();
}

// Unused assets and scenes ---------------------------------------------------------------

void UnusedAssetsUnloadOperation::Perform()
{
    GetStoredObjectManager().UnloadUnusedStreams();
}

void UnusedAssetsUnloadOperation::IntegrateMainThread()
{
    UnloadUnusedAssets(m_IncludeManagedReferences);
    SetProgress(1.0f);
}

namespace
{
SceneUnloadHandler s_SceneUnloadHandler = nullptr;
}

void SetSceneUnloadHandler(SceneUnloadHandler handler)
{
    s_SceneUnloadHandler = handler;
}

// With no handler or a handle of 0 nothing is unloaded, yet the operation still completes.
// Clearing the handle makes a second call skip the handler.
void SceneUnloadOperation::IntegrateMainThread()
{
    if (s_SceneUnloadHandler != nullptr && m_SceneHandle != 0)
        s_SceneUnloadHandler(m_SceneHandle);
    m_SceneHandle = 0;
    SetProgress(1.0f);
}

PreloadOperation* CreateResourceLoadOperation(const EngineString& path)
{
    ResourceLoadOperation* operation = QUARN_NEW(ResourceLoadOperation, kMemFile)(kMemFile);
    if (const ResourceManager* manager = GetResourceManagerPtr())
    {
        const ResourceManager::Range range = path.empty() ? manager->GetAllEntries() : manager->GetPathRange(path);
        for (auto it = range.first; it != range.second; ++it)
            manager->GetDependencies(it->second, operation->GetInstanceIDs());
    }
    // The ids are gathered before queuing because the loading thread may start Perform once the
    // operation is in the queue. Without a resource manager the operation is queued with an empty
    // list.
    GetPreloadQueue().AddToQueue(operation);
    return operation;
}

PreloadOperation* QueueUnloadUnusedAssets(bool includeManagedReferences)
{
    UnusedAssetsUnloadOperation* operation = QUARN_NEW(UnusedAssetsUnloadOperation, kMemDefault)(kMemDefault, includeManagedReferences);
    GetPreloadQueue().AddToQueue(operation);
    return operation;
}

void UnloadUnusedAssetsNow(bool includeManagedReferences)
{
    // Gives up only the creator's reference; the queue's own keeps the operation alive until it
    // has run.
    QueueUnloadUnusedAssets(includeManagedReferences)->Release();
    GetPreloadQueue().FinishAllQueuedOperations();
}
