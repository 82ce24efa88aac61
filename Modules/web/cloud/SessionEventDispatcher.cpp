#include "Modules/web/cloud/SessionEventDispatcher.h"

#include "Modules/web/cloud/CloudJobScheduler.h"
#include "Modules/web/cloud/CloudServiceConfig.h"
#include "Runtime/files/FileInfoList.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/SpookyHash.h"
#include "Runtime/utilities/TextConversion.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
constexpr int32_t kDefaultRetryDelay = 60;
constexpr int32_t kStateRunning = 1;
constexpr int32_t kStateInitialized = 3;

const char* LastPathComponent(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
} // namespace

SessionEventDispatcher::SessionEventDispatcher(RestClient* restClient)
    : m_ArchiveFolder(kMemString), m_FillingFolder(kMemString), m_RestClient(restClient), m_Body(kMemString)
{
    m_ResponseSink.SetListener(this);
}

int32_t SessionEventDispatcher::Now()
{
    return int32_t(GetTimeSinceStartup());
}

bool SessionEventDispatcher::Init(const EngineString& archiveFolder, char* readBuffer, size_t bufferSize, CloudJobSchedulerBase* scheduler)
{
    if (GetState() != 0)
        return false;
    m_ArchiveFolder = archiveFolder;
    m_ReadBuffer = readBuffer;
    m_ReadBufferSize = bufferSize;
    __atomic_store_n(&m_Scheduler, scheduler, __ATOMIC_RELEASE);
    m_BlockInHand = nullptr;
    m_FillingFolder.clear();
    m_OwnBlock.Reset();
    m_OwnBlock.archiveRoot = archiveFolder;
    m_RestClient->SetDownloadSink(&m_ResponseSink);
    __atomic_store_n(&m_State, kStateInitialized, __ATOMIC_RELEASE);
    return true;
}

// The scheduler is read once: a transfer's thread finishing a post may meet the main
// thread's Shutdown, which lets the scheduler go.
void SessionEventDispatcher::ScheduleOnWorker(void (*job)(void*))
{
    if (CloudJobSchedulerBase* scheduler = __atomic_load_n(&m_Scheduler, __ATOMIC_ACQUIRE))
        scheduler->ScheduleJob(job, this);
}

bool SessionEventDispatcher::Shutdown()
{
    __atomic_store_n(&m_State, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&m_Scheduler, static_cast<CloudJobSchedulerBase*>(nullptr), __ATOMIC_RELEASE);
    return true;
}

bool SessionEventDispatcher::SetConfig(const CloudServiceConfig* config)
{
    const int32_t state = GetState();
    if (state == 0 || config == nullptr)
        return false;
    {
        MutexAutoLock lock(m_SettingsLock);
        m_GivenConfig = *config;
        __atomic_store_n(&m_NewSettings, true, __ATOMIC_RELEASE);
    }
    if (state == kStateRunning)
        return true;
    __atomic_store_n(&m_State, kStateRunning, __ATOMIC_RELEASE);
    // The block in hand is the worker's: a job still running from before the stop may
    // be letting it go. The archived-blocks job leaves a block still in hand alone.
    ScheduleOnWorker(ArchivedBlocksJob);
    return true;
}

void SessionEventDispatcher::SetRequestHeader(const EngineString& name, const EngineString& value)
{
    MutexAutoLock lock(m_SettingsLock);
    m_NewHeaders.push_back({name, value});
    __atomic_store_n(&m_NewSettings, true, __ATOMIC_RELEASE);
}

void SessionEventDispatcher::TakeNewSettings()
{
    if (!__atomic_load_n(&m_NewSettings, __ATOMIC_ACQUIRE))
        return;
    dynamic_array<std::pair<EngineString, EngineString>> headers(kMemDynamicArray);
    {
        MutexAutoLock lock(m_SettingsLock);
        m_Config = m_GivenConfig;
        headers.swap(m_NewHeaders);
        __atomic_store_n(&m_NewSettings, false, __ATOMIC_RELAXED);
    }
    if (headers.empty())
        return;
    MutexAutoLock lock(m_ClientLock);
    for (const auto& header : headers)
        m_RestClient->SetRequestHeader(header.first.c_str(), header.second.c_str());
}

bool SessionEventDispatcher::Stop()
{
    int32_t expected = kStateRunning;
    return __atomic_compare_exchange_n(&m_State, &expected, kStateInitialized, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void SessionEventDispatcher::ResetRetryDelay()
{
    MutexAutoLock lock(m_SettingsLock);
    m_RetryStep = 0;
    if (GetWait() != 0)
        __atomic_store_n(&m_Wait, !m_GivenConfig.retryDelays.empty() ? m_GivenConfig.retryDelays[0] : kDefaultRetryDelay, __ATOMIC_RELEASE);
}

void SessionEventDispatcher::RequestArchived()
{
    if (GetState() != 0)
        ScheduleOnWorker(ArchivedBlocksJob);
}

void SessionEventDispatcher::Update()
{
    if (GetState() != kStateRunning)
        return;
    {
        MutexAutoLock lock(m_ClientLock);
        if (m_RestClient->Update())
            m_RestClient->OnUpdated();
    }
    const int32_t wait = GetWait();
    if (wait != 0 && Now() - m_WaitStart >= wait)
    {
        __atomic_store_n(&m_Wait, 0, __ATOMIC_RELEASE);
        if (GetState() != 0)
            ScheduleOnWorker(RetryJob);
    }
}

void SessionEventDispatcher::OnBlockStarted(SessionEventBlock& block)
{
    m_FillingFolder = block.folderName;
}

void SessionEventDispatcher::OnBlockReady(SessionEventBlock& block)
{
    TakeNewSettings();
    m_FillingFolder.clear();
    if (!IsIdle() || !IsRunning())
        return;
    Take(block);
    if (SendFromBlockInHand() == 0)
        DropBlock();
}

int32_t SessionEventDispatcher::GroupKindOf(const SessionEventBlock& block) const
{
    if (block.groupKey.empty())
        return m_Config.defaultGroup;
    return int32_t(strtol(block.groupKey.c_str(), nullptr, 10));
}

void SessionEventDispatcher::Take(SessionEventBlock& block)
{
    __atomic_store_n(&m_Idle, false, __ATOMIC_RELEASE);
    block.flags[SessionEventBlock::kInUse] = true;
    block.flags[SessionEventBlock::kKeep] = true;
    m_BlockInHand = &block;
}

uint64_t SessionEventDispatcher::SendFromBlockInHand()
{
    MutexAutoLock lock(m_ClientLock);
    SessionEventBlock& block = *m_BlockInHand;
    for (;;)
    {
        uint64_t n = block.events.size();
        if (m_Config.eventsPerPost != 0 && uint64_t(m_Config.eventsPerPost) < n)
            n = uint64_t(m_Config.eventsPerPost);
        m_EventsInPost = n;
        if (n == 0)
            return 0;
        const int32_t kind = GroupKindOf(block);
        if (kind == 3)
        {
            const char* bar = strchr(block.groupKey.c_str(), '|');
            m_RestClient->SetUrl(bar != nullptr && bar[1] != '\0' ? bar + 1 : block.groupKey.c_str());
            m_Body = block.events[0]->text;
            m_EventsInPost = 1;
            m_SkippedInPost = 0;
        }
        else if (kind == 1)
        {
            m_RestClient->SetUrl(m_Config.eventsUrl.c_str());
            uint64_t bitZero = 0;
            m_EventsInPost = block.BuildObjectBatch(size_t(n), m_Config.headerKey.c_str(), m_Config.eventsKey.c_str(), m_Body, bitZero,
                m_SkippedInPost);
        }
        else
        {
            m_RestClient->SetUrl(m_Config.commonUrl.c_str());
            uint64_t bitZero = 0;
            m_EventsInPost = block.BuildLineBatch(size_t(n), m_Config.commonKey.c_str(), m_Body, bitZero, m_SkippedInPost);
        }
        if (m_SkippedInPost != n)
            break;
        // Every event of the window was invalid: passed over without a post.
        block.RemoveFirstEvents(size_t(n));
    }
    PrepareRequest();
    ++m_ContinuousPosts;
    if (m_Config.continuousRequestLimit != 0 && m_Config.continuousRequestPause != 0 && m_ContinuousPosts > m_Config.continuousRequestLimit)
    {
        m_ContinuousPosts = 1;
        m_WaitStart = Now();
        __atomic_store_n(&m_Wait, m_Config.continuousRequestPause, __ATOMIC_RELEASE);
    }
    else
        PostNow();
    return m_EventsInPost;
}

void SessionEventDispatcher::PrepareRequest()
{
    m_Attempt = 0;
    m_RestClient->SetRequestHeader("Accept", "*/*");
    m_RestClient->SetRequestHeader("Content-Type", "application/json");
    m_RestClient->SetRequestHeader("event_count", FormatString("%u", unsigned(m_EventsInPost)).c_str());
    m_RestClient->SetUploadData(m_Body.c_str(), m_Body.size());
    Hash128 hash;
    SpookyHash::Hash128(m_Body.c_str(), m_Body.size(), &hash.u64[0], &hash.u64[1]);
    m_RestClient->SetRequestHeader("data_block_id", Hash128ToString(hash).c_str());
    m_RestClient->SetRequestHeader("expired_session_dropped", FormatString("%u", unsigned(m_ExpiredDropped)).c_str());
    m_ExpiredDropped = 0;
}

void SessionEventDispatcher::PostNow()
{
    ++m_Attempt;
    m_RestClient->SetRequestHeader("data_retry_count", FormatString("%u", unsigned(m_Attempt)).c_str());
    m_RestClient->SetRequestHeader("continuous_request", FormatString("%u", unsigned(m_ContinuousPosts)).c_str());
    m_ResponseSink.ResetFlags();
    m_RestClient->Post();
}

void SessionEventDispatcher::OnRequestDone(DispatchResponseSink& sink)
{
    const int32_t state = GetState();
    if (state == 0)
        return;
    // Without the client lock: the transfer's thread holds its download handler's lock
    // here, which a post on the worker takes to let the previous handler go. The next
    // post waits for what this schedules or sets below, after the code was read.
    const int32_t code = m_RestClient->GetResponseCode();
    const bool answered = !sink.IsAborted() || (code >= 400 && code <= 499);
    if (state != kStateRunning)
    {
        // Stopped while the post was out: the block is settled now (what the server
        // took leaves it, the rest stays on disk), so a restart takes blocks again.
        ScheduleOnWorker(answered ? AfterSendJob : SettleStoppedJob);
        return;
    }
    if (answered)
    {
        __atomic_store_n(&m_Wait, 0, __ATOMIC_RELEASE);
        {
            MutexAutoLock lock(m_SettingsLock);
            m_RetryStep = 0;
        }
        ScheduleOnWorker(AfterSendJob);
        return;
    }
    MutexAutoLock lock(m_SettingsLock);
    const dynamic_array<int32_t>& retryDelays = m_GivenConfig.retryDelays;
    const size_t delays = retryDelays.size();
    if (m_RetryStep + 1 < delays)
        ++m_RetryStep;
    // A list made shorter by a change since the last failure: its last entry.
    if (delays != 0 && m_RetryStep >= delays)
        m_RetryStep = delays - 1;
    m_WaitStart = Now();
    __atomic_store_n(&m_Wait, delays != 0 ? retryDelays[size_t(m_RetryStep)] : kDefaultRetryDelay, __ATOMIC_RELEASE);
}

void SessionEventDispatcher::ReleaseBlockInHand()
{
    m_BlockInHand->Reset();
    m_BlockInHand = nullptr;
    __atomic_store_n(&m_Idle, true, __ATOMIC_RELEASE);
}

void SessionEventDispatcher::DropBlock()
{
    m_BlockInHand->DeleteFolder(m_BlockInHand->folderName.c_str());
    ReleaseBlockInHand();
}

bool SessionEventDispatcher::FinishBlock()
{
    SessionEventBlock& block = *m_BlockInHand;
    if (block.DeleteFolder(block.folderName.c_str()))
    {
        ReleaseBlockInHand();
        return true;
    }
    block.SetDispatched(block.folderName.c_str());
    return !SendDeleteFailedReport();
}

bool SessionEventDispatcher::SendDeleteFailedReport()
{
    SessionEventBlock& block = *m_BlockInHand;
    m_FailedDeletions[block.folderName] = 1;
    m_EventsInPost = 0;
    m_SkippedInPost = 0;
    const int32_t kind = GroupKindOf(block);
    // A group-3 block has no batch form: its report would go out with whatever body
    // and URL the previous post left, so there is none, and no answer to wait for.
    if (kind == 3)
    {
        ReleaseBlockInHand();
        return false;
    }
    MutexAutoLock lock(m_ClientLock);
    if (kind == 1)
    {
        m_RestClient->SetUrl(m_Config.eventsUrl.c_str());
        block.BuildDeleteFailedObjectBatch(m_Config.headerKey.c_str(), m_Config.eventsKey.c_str(), m_Body);
    }
    else
    {
        m_RestClient->SetUrl(m_Config.commonUrl.c_str());
        block.BuildDeleteFailedLineBatch(m_Config.commonKey.c_str(), m_Body);
    }
    ReleaseBlockInHand();
    PrepareRequest();
    PostNow();
    return true;
}

void SessionEventDispatcher::AfterSendJob(void* data)
{
    SessionEventDispatcher& dispatcher = *static_cast<SessionEventDispatcher*>(data);
    dispatcher.TakeNewSettings();
    if (SessionEventBlock* block = dispatcher.m_BlockInHand)
    {
        block->RemoveFirstEvents(size_t(dispatcher.m_SkippedInPost + dispatcher.m_EventsInPost));
        if (!dispatcher.IsRunning())
        {
            dispatcher.SettleStoppedBlock();
            return;
        }
        if (!block->events.empty() && dispatcher.SendFromBlockInHand() != 0)
            return;
        if (!dispatcher.FinishBlock())
            return;
    }
    dispatcher.RunArchivedBlocksLoop();
}

void SessionEventDispatcher::SettleStoppedBlock()
{
    SessionEventBlock* const block = m_BlockInHand;
    if (block == nullptr)
        return;
    if (!block->events.empty())
        block->SaveEventsIfDirty();
    else
        block->DeleteFolder(block->folderName.c_str());
    ReleaseBlockInHand();
}

void SessionEventDispatcher::SettleStoppedJob(void* data)
{
    SessionEventDispatcher& dispatcher = *static_cast<SessionEventDispatcher*>(data);
    dispatcher.TakeNewSettings();
    if (dispatcher.m_BlockInHand == nullptr)
        return;
    if (!dispatcher.IsRunning())
    {
        dispatcher.SettleStoppedBlock();
        return;
    }
    // Started again before this ran: the unanswered window goes out once more.
    dispatcher.SendFromBlockInHand();
}

void SessionEventDispatcher::ArchivedBlocksJob(void* data)
{
    SessionEventDispatcher& dispatcher = *static_cast<SessionEventDispatcher*>(data);
    dispatcher.TakeNewSettings();
    dispatcher.RunArchivedBlocksLoop();
}

void SessionEventDispatcher::RunArchivedBlocksLoop()
{
    while (m_BlockInHand == nullptr && IsRunning())
    {
        SessionEventBlock* stored = FindNextStoredBlock();
        if (stored == nullptr)
        {
            __atomic_store_n(&m_Idle, true, __ATOMIC_RELEASE);
            m_ContinuousPosts = 0;
            return;
        }
        Take(*stored);
        if (SendFromBlockInHand() == 0)
            DropBlock();
    }
}

SessionEventBlock* SessionEventDispatcher::FindNextStoredBlock()
{
    const uint64_t now = uint64_t(time(nullptr));
    for (int pass = 0; pass < 2 && IsRunning(); ++pass)
    {
        FileInfoList entries;
        GetFileSystem()->EnumerateDirectory(m_ArchiveFolder.c_str(), entries, false, 0);
        for (size_t i = 0; i < entries.size() && IsRunning(); ++i)
        {
            const char* name = LastPathComponent(entries[i].m_Path);
            if (!m_FillingFolder.empty() && strcmp(name, m_FillingFolder.c_str()) == 0)
                return nullptr;
            auto failed = m_FailedDeletions.find(EngineString::CreateReference(name, strlen(name)));
            if (failed != m_FailedDeletions.end())
            {
                if (m_OwnBlock.DeleteFolder(name))
                    m_FailedDeletions.erase(failed);
                else
                    ++failed->second;
                continue;
            }
            uint32_t seconds = 0;
            uint16_t counter = 0;
            ParseBlockId(name, seconds, counter);
            bool discard = false;
            if (m_Config.eventExpiry != 0 && seconds != 0 && now >= seconds && now - seconds >= uint64_t(m_Config.eventExpiry))
            {
                ++m_ExpiredDropped;
                discard = true;
            }
            else if (SessionEventBlock::IsDispatched(m_ArchiveFolder, name))
                discard = true;
            else
            {
                m_OwnBlock.Reset();
                if (m_OwnBlock.Load(name, m_ReadBuffer, m_ReadBufferSize))
                    return &m_OwnBlock;
                discard = true;
            }
            if (discard && !m_OwnBlock.DeleteFolder(name))
                m_FailedDeletions[EngineString(name)] = 1;
        }
    }
    return nullptr;
}

void SessionEventDispatcher::RetryJob(void* data)
{
    SessionEventDispatcher& dispatcher = *static_cast<SessionEventDispatcher*>(data);
    dispatcher.TakeNewSettings();
    SessionEventBlock* block = dispatcher.m_BlockInHand;
    if (block == nullptr || !dispatcher.IsRunning())
        return;
    const int32_t expiry = dispatcher.m_Config.eventExpiry;
    const uint64_t now = uint64_t(time(nullptr));
    if (expiry == 0 || block->idSeconds == 0 || now < block->idSeconds || now - block->idSeconds < uint64_t(expiry))
    {
        MutexAutoLock lock(dispatcher.m_ClientLock);
        dispatcher.PostNow();
        return;
    }
    ++dispatcher.m_ExpiredDropped;
    if (dispatcher.FinishBlock())
        dispatcher.RunArchivedBlocksLoop();
}
