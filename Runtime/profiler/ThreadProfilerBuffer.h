#pragma once

#include "Runtime/profiler/ProfilerBlockWriter.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ProfilerDispatcher;
struct ProfilerTimerQuery;

// One GPU sample waiting for its timer query's result; query is null when the device
// gave none (the sample is then neither measured nor read).
struct ProfilerGPUSampleEntry
{
    ProfilerTimerQuery* query;
    uint32_t sampleId;
    uint32_t kind;
};

// A profiled thread's writer: its blocks come from the dispatcher and are committed
// back to it. Created disabled on the thread's first contact with the Profiler,
// enabled by Profiler::InitializeThread. The GPU sample ring keeps the samples of the
// last three frames; results are read two frames after the frame that issued them.
class ThreadProfilerBuffer : public ProfilerBlockWriter
{
public:
    ThreadProfilerBuffer(MemoryLabel label, ProfilerDispatcher* dispatcher);
    // Gives the timer queries back and commits the last partly filled block.
    ~ThreadProfilerBuffer() override;

    ProfilerBlock* AcquireBlockFromSource(uint32_t bytes) override;
    void ReleaseBlock(ProfilerBlock* block) override;

    // The next GPU sample id (the first is 1).
    uint32_t NextGPUSampleId() { return ++m_GPUSampleCounter; }
    void BeginGPUSample(uint32_t kind);
    void BeginGPUFrame();
    void CollectGPUSamples();
    void ReleaseGPUQueries();
    ProfilerTimerQuery* TakeFreeQuery();
    void ReturnQuery(ProfilerTimerQuery* query);

    const dynamic_array<ProfilerGPUSampleEntry>& GetGPUSlot(uint32_t index) const { return m_GPUSamples[index]; }
    uint32_t GetCurrentGPUSlot() const { return m_CurrentGPUSlot; }

private:
    uint32_t m_GPUSampleCounter = 0;
    dynamic_array<ProfilerGPUSampleEntry> m_GPUSamples[3];
    uint32_t m_CurrentGPUSlot = 0;
    dynamic_array<ProfilerTimerQuery*> m_FreeQueries;
    ProfilerDispatcher* m_Dispatcher;
};

// The profiler's thread-local slot: each thread's ThreadProfilerBuffer, or null.
// Lock-free to read. ResetThreadProfilerBufferSlots (what the runtime's clean-up
// does) leaves every thread without a buffer at once.
//
// Instead of a thread-specific key that the runtime's clean-up deletes and creates
// again, a slot is valid only while its generation is the current one: the clean-up
// advances the generation and every thread is left without a buffer at once.
struct ThreadProfilerBufferSlot
{
    ThreadProfilerBuffer* buffer;
    uint64_t generation;
};
namespace profiler_detail
{
// Plain thread-local storage without construction, readable from any translation unit.
extern __thread ThreadProfilerBufferSlot t_BufferSlot;
extern uint64_t g_BufferSlotGeneration;
}

inline ThreadProfilerBuffer* GetThreadProfilerBufferSlot()
{
    return profiler_detail::t_BufferSlot.generation == __atomic_load_n(&profiler_detail::g_BufferSlotGeneration, __ATOMIC_RELAXED)
        ? profiler_detail::t_BufferSlot.buffer
        : nullptr;
}
void SetThreadProfilerBufferSlot(ThreadProfilerBuffer* buffer);
void ResetThreadProfilerBufferSlots();
// The start-up registry's entry that runs ResetThreadProfilerBufferSlots at the
// runtime's clean-up; removed at process exit.
uint64_t GetThreadProfilerBufferSlotCleanupRegistration();
