#include "Modules/web/cloud/SessionEventQueue.h"

#include "Modules/web/cloud/CloudJobScheduler.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/TimeSinceStartup.h"

#include <cstring>

namespace
{
constexpr uint32_t kCloseBlockAfterEvent = 1;
constexpr uint32_t kSaveBlockAtOnce = 2;

// Names one filling of a block for the flush timer. The block id (unique per filling
// within the process) rather than only its seconds: a block refilled within the same
// second would otherwise look already seen and close at once.
uint64_t TokenOf(const SessionEventBlock& block)
{
    return (block.blockId << 16) | block.index;
}
} // namespace

bool SessionEventQueue::IsOpen() const
{
    const int32_t state = GetState();
    return state == kRunning || state == kPaused;
}

bool SessionEventQueue::Init(const EngineString& archiveFolder, CloudJobSchedulerBase* scheduler)
{
    if (GetState() != kUninitialized)
        return false;
    m_Scheduler = scheduler;
    __atomic_store_n(&m_CurrentBlock, kNoBlock, __ATOMIC_RELEASE);
    for (int32_t i = 0; i < kBlockCount; ++i)
    {
        SessionEventBlock& block = m_Blocks[i];
        block.Reset();
        block.index = uint16_t(i);
        block.owner = this;
        block.archiveRoot = archiveFolder;
    }
    __atomic_store_n(&m_State, kInitialized, __ATOMIC_RELEASE);
    return true;
}

bool SessionEventQueue::Shutdown()
{
    return __atomic_exchange_n(&m_State, kUninitialized, __ATOMIC_ACQ_REL) != kUninitialized;
}

bool SessionEventQueue::Start(const EngineString& header, int32_t eventsPerBlock, int32_t flushIntervalSeconds)
{
    const int32_t state = GetState();
    if (state == kUninitialized)
        return false;
    if (state == kRunning)
        return true;
    m_EventsPerBlock = eventsPerBlock;
    m_FlushInterval = flushIntervalSeconds;
    SetHeader(header);
    __atomic_store_n(&m_TimerArmed, 0, __ATOMIC_RELEASE);
    m_SeenToken = 0;
    __atomic_store_n(&m_ArmedToken, uint64_t(0), __ATOMIC_RELEASE);
    __atomic_store_n(&m_State, kRunning, __ATOMIC_RELEASE);
    return true;
}

bool SessionEventQueue::Pause(bool flushNow)
{
    if (GetState() != kRunning)
        return false;
    __atomic_store_n(&m_State, kPaused, __ATOMIC_RELEASE);
    if (flushNow)
        m_Scheduler->ScheduleJob(CloseCurrentBlockJob, this);
    return true;
}

bool SessionEventQueue::Stop()
{
    if (!IsOpen())
        return false;
    __atomic_store_n(&m_State, kInitialized, __ATOMIC_RELEASE);
    __atomic_store_n(&m_TimerArmed, 0, __ATOMIC_RELEASE);
    const int32_t current = GetCurrentBlock();
    if (GetPendingAdds() == 0 && current != kNoBlock)
    {
        SessionEventBlock& block = m_Blocks[current];
        CloseBlock(block);
        return block.flags[SessionEventBlock::kKeep];
    }
    return true;
}

void SessionEventQueue::SetHeader(const EngineString& header)
{
    MutexAutoLock lock(m_Mutex);
    m_Header.assign(header.c_str(), header.size());
}

bool SessionEventQueue::AddEvent(EventRecord* record)
{
    if (!IsOpen())
        return false;
    __atomic_add_fetch(&m_PendingAdds, 1, __ATOMIC_ACQ_REL);
    record->owner = this;
    record->AddRef();
    m_Scheduler->ScheduleJob(AddEventJob, record);
    return true;
}

void SessionEventQueue::AddEventJob(void* data)
{
    EventRecord* record = static_cast<EventRecord*>(data);
    SessionEventQueue& queue = *static_cast<SessionEventQueue*>(record->owner);
    queue.AddNow(record);
    record->Release();
    __atomic_sub_fetch(&queue.m_PendingAdds, 1, __ATOMIC_ACQ_REL);
}

void SessionEventQueue::CloseCurrentBlockJob(void* data)
{
    SessionEventQueue& queue = *static_cast<SessionEventQueue*>(data);
    const int32_t current = queue.GetCurrentBlock();
    if (current != kNoBlock)
        queue.CloseBlock(queue.m_Blocks[current]);
}

void SessionEventQueue::CloseArmedBlockJob(void* data)
{
    SessionEventBlock& block = *static_cast<SessionEventBlock*>(data);
    SessionEventQueue& queue = *static_cast<SessionEventQueue*>(block.owner);
    if (block.flags[SessionEventBlock::kTimerArmed] && block.flags[SessionEventBlock::kFlushRequested] && queue.IsOpen())
        queue.CloseBlock(block);
}

bool SessionEventQueue::TakeBlockIntoUse()
{
    MutexAutoLock lock(m_Mutex);
    for (int32_t i = 0; i < kBlockCount; ++i)
    {
        SessionEventBlock& block = m_Blocks[i];
        if (block.flags[SessionEventBlock::kInUse])
            continue;
        block.flags[SessionEventBlock::kInUse] = true;
        block.headerText.assign(m_Header.c_str(), m_Header.size());
        block.flags[SessionEventBlock::kHeaderDirty] = true;
        __atomic_store_n(&m_CurrentBlock, i, __ATOMIC_RELEASE);
        return true;
    }
    __atomic_store_n(&m_CurrentBlock, kNoBlock, __ATOMIC_RELEASE);
    return false;
}

void SessionEventQueue::AddNow(EventRecord* record)
{
    EngineString key(kMemString);
    if (record->groupKind == 2)
        key = "2";
    else if (record->groupKind == 3)
        key = FormatString("%u|%s", 3u, record->name.c_str());
    for (;;)
    {
        if (GetCurrentBlock() == kNoBlock && !TakeBlockIntoUse())
            return;
        SessionEventBlock& block = m_Blocks[GetCurrentBlock()];
        if (key.empty() && block.groupKey.empty())
            break;
        if (block.events.empty())
        {
            block.groupKey = key;
            block.flags[SessionEventBlock::kHeaderDirty] = true;
            break;
        }
        if (key.size() == block.groupKey.size() && memcmp(key.c_str(), block.groupKey.c_str(), key.size()) == 0 && record->groupKind != 3)
            break;
        // A change of group, or a group-3 event, starts a block of its own.
        CloseBlock(block);
    }
    SessionEventBlock& block = m_Blocks[GetCurrentBlock()];
    block.AddEvent(record);
    const bool full = int64_t(block.events.size()) >= int64_t(m_EventsPerBlock);
    if (IsOpen())
    {
        if ((record->dispatchFlags & kCloseBlockAfterEvent) != 0)
        {
            CloseBlock(block);
            return;
        }
        if ((record->dispatchFlags & kSaveBlockAtOnce) != 0)
        {
            block.Save();
            if (block.events.size() == 1 && m_Listener != nullptr)
                m_Listener->OnBlockStarted(block);
        }
        if (block.flags[SessionEventBlock::kTimerArmed])
        {
            if (full)
                CloseBlock(block);
            return;
        }
        if (full)
        {
            CloseBlock(block);
            return;
        }
        __atomic_store_n(&m_ArmedToken, TokenOf(block), __ATOMIC_RELEASE);
        block.flags[SessionEventBlock::kTimerArmed] = true;
        block.flags[SessionEventBlock::kFlushRequested] = false;
        __atomic_store_n(&m_TimerArmed, 1, __ATOMIC_RELEASE);
        return;
    }
    // Stopping: the last pending add (or a full block) closes the block.
    if (GetPendingAdds() > 1 && !full)
        return;
    CloseBlock(block);
}

void SessionEventQueue::CloseBlock(SessionEventBlock& block)
{
    __atomic_store_n(&m_TimerArmed, 0, __ATOMIC_RELEASE);
    int32_t expected = block.index;
    __atomic_compare_exchange_n(&m_CurrentBlock, &expected, kNoBlock, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    block.flags[SessionEventBlock::kTimerArmed] = false;
    block.flags[SessionEventBlock::kFlushRequested] = false;
    if (block.flags[SessionEventBlock::kEventsDirty] || block.flags[SessionEventBlock::kHeaderDirty])
        block.Save();
    if (m_Listener != nullptr && IsOpen())
        m_Listener->OnBlockReady(block);
    if (!block.flags[SessionEventBlock::kKeep])
        block.Reset();
}

void SessionEventQueue::Update()
{
    if (GetState() != kRunning || __atomic_load_n(&m_TimerArmed, __ATOMIC_ACQUIRE) == 0)
        return;
    const int32_t now = int32_t(GetTimeSinceStartup());
    const uint64_t armed = __atomic_load_n(&m_ArmedToken, __ATOMIC_ACQUIRE);
    if (armed != m_SeenToken)
    {
        m_SeenToken = armed;
        m_SeenTime = now;
    }
    if (now - m_SeenTime < m_FlushInterval)
        return;
    __atomic_store_n(&m_TimerArmed, 0, __ATOMIC_RELEASE);
    SessionEventBlock& block = m_Blocks[m_SeenToken & 0xFFFF];
    block.flags[SessionEventBlock::kFlushRequested] = true;
    m_Scheduler->ScheduleJob(CloseArmedBlockJob, &block);
}
