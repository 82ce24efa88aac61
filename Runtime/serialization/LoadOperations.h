#pragma once

#include "Runtime/serialization/ChunkedRecordQueue.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct TypeRecord;

// What load operations need of the texture uploads that run beside loading, installed
// by the upload manager while it exists (SetAsyncUploadAccess); without it no object
// has a pending upload.
class AsyncUploadAccess
{
public:
    struct PendingUpload
    {
        void* handle;
        uint32_t uploadID; // 0: none
    };
    virtual ~AsyncUploadAccess() = default;
    virtual PendingUpload GetPendingUpload(Object& object) = 0;
    // True while the handle's current upload is still the given one.
    virtual bool IsUploadStillPending(void* handle, uint32_t uploadID) = 0;
    // The quality level's upload time slice and buffer size, at every integration step.
    virtual void ApplyQualitySettings() {}
};
void SetAsyncUploadAccess(AsyncUploadAccess* access);
AsyncUploadAccess* GetAsyncUploadAccess();

// Loads a list of objects by instance id on the loading thread and hands each loaded
// object to the main thread through two record queues: heavy assets (animation
// clips, textures, audio clips, meshes) as soon as they are read, textures once their
// upload is done, then the rest in awake order. The main thread integrates them in
// slices within the frame's budget and never waits for the loading thread.
class ObjectListLoadOperation : public PreloadOperation
{
public:
    struct UploadRecord
    {
        void* handle;
        uint32_t uploadID;
        int32_t instanceID;
    };

    explicit ObjectListLoadOperation(MemoryLabel label);
    ~ObjectListLoadOperation() override;

    void Perform() override;
    bool IntegrateTimeSliced(int32_t budgetMs) override;
    void IntegrateMainThread() override;

    dynamic_array<int32_t>& GetInstanceIDs() { return m_InstanceIDs; }
    void SetKeepOrder(bool keepOrder) { m_KeepOrder = keepOrder; }
    // Null: the steady clock.
    void SetClock(const PreloadClock* clock);

    // The per-object callback of the load's progress record (loading thread).
    static void QueueLoadedObject(Object* object, void* operation);

    static constexpr int kHeavyClassCount = 4;

protected:
    // Hands objects to the time-sliced integration in this order (loading thread),
    // published a block at a time.
    void PushDeferredObjects(const dynamic_array<int32_t>& instanceIDs)
    {
        m_DeferredObjects.PushRange(instanceIDs.data(), uint32_t(instanceIDs.size()));
    }

private:
    int64_t NowMicroseconds() const { return m_Clock.nowMicroseconds(m_Clock.userData); }
    // False when the loading thread holds the pending lock: the step ends there.
    static bool IntegrateObject(int32_t instanceID);

    dynamic_array<int32_t> m_InstanceIDs;
    bool m_KeepOrder = true;
    RecordQueue<int32_t> m_DeferredObjects;
    RecordQueue<UploadRecord> m_Uploads;
    PreloadClock m_Clock;
    // The classes whose objects are integrated as soon as they are read (null: not
    // registered), looked up when Perform starts.
    const TypeRecord* m_HeavyTypes[kHeavyClassCount] = {};
};

// A script's asynchronous resource load.
class ResourceLoadOperation : public ObjectListLoadOperation
{
public:
    explicit ResourceLoadOperation(MemoryLabel label) : ObjectListLoadOperation(label) { SetKeepOrder(false); }
};

// Closes unused serialized files on the loading thread, then unloads unused assets
// on the main thread; nothing else is performed until that has run.
class UnusedAssetsUnloadOperation : public PreloadOperation
{
public:
    UnusedAssetsUnloadOperation(MemoryLabel label, bool includeManagedReferences)
        : PreloadOperation(label), m_IncludeManagedReferences(includeManagedReferences)
    {
    }
    void Perform() override;
    void IntegrateMainThread() override;
    bool CanLoadNextBeforeIntegration() override { return false; }

private:
    bool m_IncludeManagedReferences;
};

// Unloads a scene asynchronously, found by its handle among the scene manager's
// scenes (through the handler the scene manager installs); the handle is then
// cleared and the operation done.
class SceneUnloadOperation : public PreloadOperation
{
public:
    SceneUnloadOperation(MemoryLabel label, int32_t sceneHandle) : PreloadOperation(label), m_SceneHandle(sceneHandle) {}
    void Perform() override {}
    void IntegrateMainThread() override;
    int32_t GetSceneHandle() const { return m_SceneHandle; }

private:
    int32_t m_SceneHandle;
};

// The scene manager's unloading of a scene by handle; null uninstalls.
typedef void (*SceneUnloadHandler)(int32_t sceneHandle);
void SetSceneUnloadHandler(SceneUnloadHandler handler);

// The assets of the Resources entries of the path (every entry for an empty path)
// and their dependencies, loaded as a queued operation. Returns it with the
// creator's reference (the queue holds another).
PreloadOperation* CreateResourceLoadOperation(const EngineString& path);
// Queues an unused-asset unload; returned with the creator's reference.
PreloadOperation* QueueUnloadUnusedAssets(bool includeManagedReferences);
// Queues one and waits for every queued operation.
void UnloadUnusedAssetsNow(bool includeManagedReferences);
