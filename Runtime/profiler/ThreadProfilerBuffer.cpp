/*
 * Gives each profiled thread a block writer fed by the dispatcher, and times its GPU samples
 * through an optional table of graphics callbacks. BeginGPUFrame and BeginGPUSample write begin
 * messages and put queries into the current slot of a three-slot ring. CollectGPUSamples ends the
 * frame, reads the oldest slot, returns its queries to a free list and makes that slot current.
 * The ring and free list are outside the writer's lock, so the GPU calls of one buffer must not
 * overlap.
 */
#include "Runtime/profiler/ThreadProfilerBuffer.h"

#include "Runtime/profiler/ProfilerDispatcher.h"
#include "Runtime/profiler/ProfilerGraphicsServices.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Null means no graphics support. Only the pointer is kept, so the table must outlive its use; the
// release store and acquire load make its contents visible to other threads.
const ProfilerGraphicsServices* s_GraphicsServices = nullptr;

void ResetSlotsAtCleanup(void*) { ResetThreadProfilerBufferSlots(); }
// Runs after every other clean-up, so that afterwards no thread has a buffer;
// removed again at process exit.
ScopedRuntimeInitializeAndCleanup s_SlotCleanup(nullptr, ResetSlotsAtCleanup, -1000000);
}

uint64_t GetThreadProfilerBufferSlotCleanupRegistration() { return s_SlotCleanup.GetRegistrationNumber(); }

void SetProfilerGraphicsServices(const ProfilerGraphicsServices* services) { __atomic_store_n(&s_GraphicsServices, services, __ATOMIC_RELEASE); }
const ProfilerGraphicsServices* GetProfilerGraphicsServices() { return __atomic_load_n(&s_GraphicsServices, __ATOMIC_ACQUIRE); }

ThreadProfilerBuffer::ThreadProfilerBuffer(MemoryLabel label, ProfilerDispatcher* dispatcher)
    : m_GPUSamples{dynamic_array<ProfilerGPUSampleEntry>(label), dynamic_array<ProfilerGPUSampleEntry>(label), dynamic_array<ProfilerGPUSampleEntry>(label)}
    , m_FreeQueries(label)
    , m_Dispatcher(dispatcher)
{
    // Taken from the constructing thread, so a buffer must be created on the thread it serves.
    m_ThreadId = uint64_t(Thread::GetCurrentThreadID());
}

ThreadProfilerBuffer::~ThreadProfilerBuffer()
{
    ReleaseGPUQueries();
    // Held until the end, so that no other writer can add to the block while it is committed or
    // given back.
    LockScope lock(*this);
    if (HoldsData())
        CommitBlock();
    if (m_Block != nullptr)
    {
        // An empty block goes back unwritten.
        m_Dispatcher->ReleaseBlockReference(m_Block);
        m_Block = nullptr;
    }
}

ProfilerBlock* ThreadProfilerBuffer::AcquireBlockFromSource(uint32_t bytes) { return m_Dispatcher->GetBlock(bytes); }

void ThreadProfilerBuffer::ReleaseBlock(ProfilerBlock* block) { m_Dispatcher->Enqueue(block); }

// Reuses the query returned last and creates one only when none is free. The result may be null.
ProfilerTimerQuery* ThreadProfilerBuffer::TakeFreeQuery()
{
    if (!m_FreeQueries.empty())
    {
        ProfilerTimerQuery* query = m_FreeQueries.back();
        m_FreeQueries.pop_back();
        return query;
    }
    const ProfilerGraphicsServices* services = GetProfilerGraphicsServices();
    if (services == nullptr || services->createTimerQuery == nullptr)
        return nullptr;
    return services->createTimerQuery();
}

void ThreadProfilerBuffer::ReturnQuery(ProfilerTimerQuery* query)
{
    if (query != nullptr)
        m_FreeQueries.push_back(query);
}

void ThreadProfilerBuffer::BeginGPUSample(uint32_t kind)
{
    uint32_t id;
    {
        // Id and message share one lock, so begin messages appear in the order of their ids.
        LockScope lock(*this);
        id = NextGPUSampleId();
        WriteGPUSampleBeginLocked(id);
    }
    ProfilerTimerQuery* query = TakeFreeQuery();
    m_GPUSamples[m_CurrentGPUSlot].push_back(ProfilerGPUSampleEntry{query, id, kind});
    // A device without timer queries gives null: the sample keeps its begin message
    // and is neither measured nor read.
    if (query == nullptr)
        return;
    const ProfilerGraphicsServices* services = GetProfilerGraphicsServices();
    if (services != nullptr && services->measure != nullptr)
        services->measure(query);
}

void ThreadProfilerBuffer::BeginGPUFrame()
{
    const ProfilerGraphicsServices* services = GetProfilerGraphicsServices();
    if (services != nullptr && services->beginTimerQueries != nullptr)
        services->beginTimerQueries();
    // Also makes the slot non-empty, which is how CollectGPUSamples knows that the frame has to be
    // ended.
    BeginGPUSample(0);
}

void ThreadProfilerBuffer::CollectGPUSamples()
{
    const ProfilerGraphicsServices* services = GetProfilerGraphicsServices();
    if (!m_GPUSamples[m_CurrentGPUSlot].empty())
    {
        // The closing sample needs its query measured before the queries are ended.
        BeginGPUSample(0);
        if (services != nullptr && services->endTimerQueries != nullptr)
            services->endTimerQueries();
    }
    // With slot 0 filled in frame N, the collects of N and N+1 read slots 1 and 2, and that of N+2
    // reads slot 0, giving the device time to finish.
    const uint32_t oldest = (m_CurrentGPUSlot + 1) % 3;
    dynamic_array<ProfilerGPUSampleEntry>& entries = m_GPUSamples[oldest];
    if (!entries.empty())
    {
        const bool xr = services != nullptr && services->xrDeviceWantsProfilerReadFlags != nullptr && services->xrDeviceWantsProfilerReadFlags();
        const uint32_t readFlags = xr ? 1 : 3;
        for (const ProfilerGPUSampleEntry& entry : entries)
        {
            if (entry.query == nullptr)
                continue;
            const uint64_t nanoseconds = services != nullptr && services->getElapsed != nullptr ? services->getElapsed(entry.query, readFlags) : 0xFFFFFFFFFFFFFFFFull;
            // The two highest values, one of them also used when nothing can be read, become
            // 0xFFFFFFFF. Others are rounded down: 2,500,999 ns gives 2500.
            const uint32_t microseconds = nanoseconds >= 0xFFFFFFFFFFFFFFFEull ? 0xFFFFFFFFu : uint32_t(nanoseconds / 1000);
            WriteGPUSampleResult(entry.sampleId, microseconds, uint8_t(entry.kind));
            // Only now may the query be reused; earlier, a new measurement could replace the
            // unread result.
            ReturnQuery(entry.query);
        }
        entries.clear();
    }
    m_CurrentGPUSlot = oldest;
}

// Samples still waiting are dropped without a result message. A query leaves the free list before
// it enters the ring, so none is deleted twice.
void ThreadProfilerBuffer::ReleaseGPUQueries()
{
    bool any = !m_FreeQueries.empty();
    for (const dynamic_array<ProfilerGPUSampleEntry>& slot : m_GPUSamples)
        for (const ProfilerGPUSampleEntry& entry : slot)
            any = any || entry.query != nullptr;
    if (!any)
    {
        for (dynamic_array<ProfilerGPUSampleEntry>& slot : m_GPUSamples)
            slot.clear();
        return;
    }
    const ProfilerGraphicsServices* services = GetProfilerGraphicsServices();
    auto release = [&](ProfilerTimerQuery* query) {
        if (query != nullptr && services != nullptr && services->deleteTimerQuery != nullptr)
            services->deleteTimerQuery(query);
    };
    for (dynamic_array<ProfilerGPUSampleEntry>& slot : m_GPUSamples)
    {
        for (const ProfilerGPUSampleEntry& entry : slot)
            release(entry.query);
        slot.clear();
    }
    for (ProfilerTimerQuery* query : m_FreeQueries)
        release(query);
    m_FreeQueries.clear();
}
