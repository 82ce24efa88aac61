#pragma once

#include "Modules/web/cloud/CloudFileWriteRequest.h"
#include "Modules/web/cloud/CloudJobScheduler.h"
#include "Modules/web/cloud/CloudServiceConfig.h"
#include "Modules/web/cloud/RestClient.h"
#include "Modules/web/cloud/SessionEventDispatcher.h"
#include "Modules/web/cloud/SessionEventQueue.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

enum CloudServiceType : int32_t
{
    kCloudServiceUnknownType = 0,
    kCloudServiceAnalytics = 1,
    kCloudServiceEditor = 2,
    kCloudServiceTypeCount = 3,
};

const char* GetCloudServiceTypeName(CloudServiceType type);

// Told of finished configuration downloads (main thread) and file reads (worker).
class CloudServiceListener
{
public:
    virtual void OnConfigDownloaded(const EngineString& fileName, const EngineString& etag, bool changed, int32_t responseCode) = 0;
    virtual void OnFileRead(const EngineString& fileName, const EngineString& contents, bool success) = 0;
    virtual ~CloudServiceListener() = default;
};

typedef dynamic_array<std::pair<EngineString, EngineString>> CloudRequestHeaders;

// One configuration download: the body goes beside the target file and replaces it
// only after a complete 2xx answer.
class CloudConfigRequest : public CloudFileWriteRequest
{
public:
    CloudConfigRequest();
    bool SetPath(const EngineString& path) override;

    WebRequestRestClient restClient;
    EngineString etag;
    bool changed = true;
    EngineString fileName;
    EngineString body;
    // The transfer could not be started: reported at once.
    bool failedToStart = false;
};

// The back end of one connected service: its folder under the persistent data path,
// its dispatch settings, the worker, the event queue and dispatcher with their rest
// client, configuration downloads and file reads and writes in the folder. Owned by
// the cloud web services manager and shared by count. Main thread unless noted.
class CloudServiceHandler
{
public:
    static constexpr size_t kDispatchBufferSize = 2048;
    // Start flags.
    static constexpr uint8_t kDeleteArchive = 1;
    static constexpr uint8_t kDeleteServiceFolder = 2;

    static CloudServiceHandler* Create(CloudServiceType type);
    void AddRef() { __atomic_add_fetch(&m_ReferenceCount, 1, __ATOMIC_RELAXED); }
    void Release();
    int32_t GetReferenceCount() const { return __atomic_load_n(&m_ReferenceCount, __ATOMIC_ACQUIRE); }

    bool Start(const EngineString& folderName, uint8_t flags);
    bool Stop();
    void SetListener(CloudServiceListener* listener) { m_Listener = listener; }
    // True when the handler should leave the update list.
    bool Update();
    bool SetConfig(const CloudServiceConfig& config, const CloudRequestHeaders& headers);

    bool WriteFile(const EngineString& fileName, const void* bytes, size_t size);
    bool WriteFile(const EngineString& fileName, const EngineString& data) { return WriteFile(fileName, data.c_str(), data.size()); }
    // Any thread.
    bool ReadFile(const EngineString& fileName, EngineString& out);
    bool ReadFileAsync(const EngineString& fileName);
    // Any thread (the connect client calls it from the worker).
    bool QueueConfigRequest(const EngineString& fileName, const EngineString& url, const CloudRequestHeaders& headers, const EngineString& body);
    // A job of the service's own on its worker, after the work queued before it; false
    // when the handler is not started.
    bool ScheduleJob(JobFunction function, void* userData) { return IsStarted() && m_Scheduler.ScheduleJob(function, userData); }

    bool StartEventQueue(const EngineString& header, int32_t eventsPerBlock, int32_t flushInterval)
    {
        return m_Queue.Start(header, eventsPerBlock, flushInterval);
    }
    bool PauseEventQueue(bool flushNow) { return m_Queue.Pause(flushNow); }
    bool StopEventQueue() { return m_Queue.Stop(); }
    bool QueueEvent(EventRecord* record) { return m_Queue.AddEvent(record); }
    bool StopDispatcher() { return m_Dispatcher.Stop(); }
    void ResetRetryDelay() { m_Dispatcher.ResetRetryDelay(); }
    bool FlushEvents();

    CloudServiceType GetServiceType() const { return m_Type; }
    bool IsStarted() const { return m_Started != 0; }
    const EngineString& GetServiceFolder() const { return m_ServiceFolder; }
    const EngineString& GetArchiveFolder() const { return m_ArchiveFolder; }
    const CloudServiceConfig& GetConfig() const { return m_Config; }
    SessionEventQueue& GetEventQueue() { return m_Queue; }
    SessionEventDispatcher& GetDispatcher() { return m_Dispatcher; }
    size_t GetPendingConfigRequestCount();

private:
    explicit CloudServiceHandler(CloudServiceType type);
    ~CloudServiceHandler();

    static void ReadFileJob(void* record);
    void StartConfigRequest(CloudConfigRequest& request);
    void FinishConfigRequest(CloudConfigRequest& request);

    CloudServiceType m_Type;
    EngineString m_FolderName;
    EngineString m_TypeName;
    EngineString m_ServiceFolder;
    EngineString m_ArchiveFolder;
    CloudServiceConfig m_Config;
    CloudJobScheduler m_Scheduler;
    SessionEventQueue m_Queue;
    WebRequestRestClient m_EventRestClient;
    SessionEventDispatcher m_Dispatcher{&m_EventRestClient};
    char* m_DispatchBuffer = nullptr;
    int32_t m_Started = 0;
    int32_t m_ReferenceCount = 1;
    // Guards the config requests: queued from the worker, walked on the main thread.
    Mutex m_RequestLock;
    dynamic_array<CloudConfigRequest*> m_ConfigRequests{kMemCloudService};
    CloudServiceListener* m_Listener = nullptr;
};
