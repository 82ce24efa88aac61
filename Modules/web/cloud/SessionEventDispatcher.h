#pragma once

#include "Modules/web/cloud/CloudServiceConfig.h"
#include "Modules/web/cloud/RestClient.h"
#include "Modules/web/cloud/SessionEventQueue.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class CloudJobSchedulerBase;

// Posts a service's closed blocks, window by window, through the rest client; removes
// what was accepted, retries what failed after the configured delays, and when idle
// sends the blocks earlier runs left in the archive folder. Jobs on the service's one
// worker; Update, SetConfig, Stop and ResetRetryDelay on the main thread. The rest
// client's request is the worker's: the jobs set it up and post it, and the frames
// only poll it, under the client lock.
class SessionEventDispatcher : public SessionEventQueueListener, public DispatchRequestListener
{
public:
    static constexpr size_t kReadBufferSize = 2048;

    explicit SessionEventDispatcher(RestClient* restClient);
    ~SessionEventDispatcher() override = default;
    SessionEventDispatcher(const SessionEventDispatcher&) = delete;
    SessionEventDispatcher& operator=(const SessionEventDispatcher&) = delete;

    bool Init(const EngineString& archiveFolder, char* readBuffer, size_t bufferSize, CloudJobSchedulerBase* scheduler);
    bool Shutdown();
    // The settings are copied, also while running: the jobs take them at the start of
    // their next job (none reads them meanwhile), a failed post's wait and a reset
    // read them as last given. A start schedules the archived-blocks job, which finds
    // on the worker whether a block is still in hand.
    bool SetConfig(const CloudServiceConfig* config);
    // A request header for the posts after it: handed to the rest client by the worker
    // at the start of its next job, as the rest client's other headers are.
    void SetRequestHeader(const EngineString& name, const EngineString& value);
    bool Stop();
    void ResetRetryDelay();
    void Update();
    void RequestArchived();

    void OnBlockStarted(SessionEventBlock& block) override;
    void OnBlockReady(SessionEventBlock& block) override;
    void OnRequestDone(DispatchResponseSink& sink) override;

    int32_t GetState() const { return __atomic_load_n(&m_State, __ATOMIC_ACQUIRE); }
    bool IsIdle() const { return __atomic_load_n(&m_Idle, __ATOMIC_ACQUIRE); }
    int32_t GetWait() const { return __atomic_load_n(&m_Wait, __ATOMIC_ACQUIRE); }
    DispatchResponseSink& GetResponseSink() { return m_ResponseSink; }

private:
    // Schedules the job on the worker unless the dispatcher was shut down.
    void ScheduleOnWorker(void (*job)(void*));
    static void AfterSendJob(void* dispatcher);
    static void ArchivedBlocksJob(void* dispatcher);
    static void RetryJob(void* dispatcher);

    bool IsRunning() const { return GetState() == 1; }
    // Worker, first in every job: the settings and headers given since the last job.
    void TakeNewSettings();
    int32_t GroupKindOf(const SessionEventBlock& block) const;
    void Take(SessionEventBlock& block);
    uint64_t SendFromBlockInHand();
    // With the client lock held.
    void PrepareRequest();
    void PostNow();
    void DropBlock();
    // Deletes the finished block's folder and lets the block go; false when the folder
    // stays and a delete-failed report is out (its answer runs the after-send job).
    bool FinishBlock();
    void ReleaseBlockInHand();
    // Stopped with a block in hand: its events kept on disk (none: its folder goes),
    // the block let go, so the next start sends it from the archive.
    void SettleStoppedBlock();
    static void SettleStoppedJob(void* data);
    // False when there is no report to post (group 3).
    bool SendDeleteFailedReport();
    void RunArchivedBlocksLoop();
    SessionEventBlock* FindNextStoredBlock();
    static int32_t Now();

    int32_t m_State = 0;
    // The settings the jobs work with (worker only), and under the lock the settings
    // and headers given on the main thread, with the retry step that the waits of
    // failed posts and resets share.
    CloudServiceConfig m_Config;
    Mutex m_SettingsLock;
    CloudServiceConfig m_GivenConfig;
    dynamic_array<std::pair<EngineString, EngineString>> m_NewHeaders{kMemDynamicArray};
    bool m_NewSettings = false;
    EngineString m_ArchiveFolder;
    CloudJobSchedulerBase* m_Scheduler = nullptr;
    EngineString m_FillingFolder;
    bool m_Idle = true;
    char* m_ReadBuffer = nullptr;
    size_t m_ReadBufferSize = 0;
    uint64_t m_EventsInPost = 0;
    uint64_t m_SkippedInPost = 0;
    uint64_t m_Attempt = 0;
    uint64_t m_RetryStep = 0;
    int32_t m_WaitStart = 0;
    int32_t m_Wait = 0;
    int32_t m_ContinuousPosts = 0;
    int32_t m_ExpiredDropped = 0;
    RestClient* m_RestClient;
    // Held by the worker while it sets up and posts a request through the rest client,
    // and by Update while it polls the client.
    Mutex m_ClientLock;
    DispatchResponseSink m_ResponseSink;
    EngineString m_Body;
    SessionEventBlock* m_BlockInHand = nullptr;
    SessionEventBlock m_OwnBlock;
    // Folders whose deletion failed, with the count of attempts; CloudService nodes.
    std::map<EngineString, int32_t, std::less<EngineString>, LabelAllocator<std::pair<const EngineString, int32_t>, kMemCloudService>>
        m_FailedDeletions;
};
