/*
 * Records timed samples per thread and hands them to output streams. Each registered thread has
 * its own buffer, found through a thread-local slot; the write methods fill it, and filled blocks
 * go by way of the dispatcher to the streams. NewFrame, on the main thread, closes the frame in
 * the buffers and also finishes what a block pool overflow left pending. The active pointer is the
 * on/off switch, and the order in which it, the flush and the streams change decides whether the
 * last data is delivered or dropped. The thread list has its own lock, which callers of
 * FlushAllThreads must not hold.
 */
#include "Runtime/profiler/Profiler.h"

#include "Runtime/profiler/ProfilerBlockPool.h"
#include "Runtime/profiler/ProfilerDispatcher.h"
#include "Runtime/profiler/ProfilerGraphicsServices.h"
#include "Runtime/profiler/ProfilerMarkerRegistry.h"
#include "Runtime/profiler/ProfilerStream.h"
#include "Runtime/profiler/internal/ProfilerAllocation.h"
#include "Runtime/files/FileEntry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
inline ThreadProfilerBuffer* CurrentBuffer() { return GetThreadProfilerBufferSlot(); }

Profiler* s_Profiler = nullptr;
Profiler* s_ActiveProfiler = nullptr;

// The release store pairs with the acquire load in GetActiveProfiler, so a thread that sees the
// pointer also sees what was written before it, such as the reset frame index.
void SetActiveProfiler(Profiler* profiler) { __atomic_store_n(&s_ActiveProfiler, profiler, __ATOMIC_RELEASE); }

// Does nothing on purpose. Being non-null is what counts: NewFrame writes the main thread's frame
// directly, and a record without a callback would get the same boundary a second time from the
// loop over the list.
void EmptyFrameCallback(int32_t, void*) {}

// Blocks are 16 KiB. 32 of them make 512 KiB at the start, the free limit of 1 MiB equals 64
// blocks, and the overflow threshold of 16 MiB equals 1024 blocks.
constexpr uint64_t kBlockSize = 0x4000;
constexpr uint32_t kInitialBlocks = 32;
constexpr uint64_t kMaxFreeBlockBytes = 0x100000;
constexpr uint64_t kBlockOverflowThreshold = 0x1000000;
}

namespace profiler_detail
{
// The generation is stored beside the pointer because a thread cannot reach another thread's slot
// to clear it; a slot stamped with an earlier number can be told apart from a current one.
__thread ThreadProfilerBufferSlot t_BufferSlot = {nullptr, 0};
uint64_t g_BufferSlotGeneration = 0;
}

void SetThreadProfilerBufferSlot(ThreadProfilerBuffer* buffer)
{
    profiler_detail::t_BufferSlot.buffer = buffer;
    profiler_detail::t_BufferSlot.generation = __atomic_load_n(&profiler_detail::g_BufferSlotGeneration, __ATOMIC_RELAXED);
}

// Raises the generation, which leaves other threads' slots with an outdated stamp, and clears the
// caller's slot directly.
void ResetThreadProfilerBufferSlots()
{
    __atomic_add_fetch(&profiler_detail::g_BufferSlotGeneration, 1, __ATOMIC_RELEASE);
    profiler_detail::t_BufferSlot.buffer = nullptr;
}

Profiler* GetProfiler() { return __atomic_load_n(&s_Profiler, __ATOMIC_ACQUIRE); }
Profiler* GetActiveProfiler() { return __atomic_load_n(&s_ActiveProfiler, __ATOMIC_ACQUIRE); }

void CreateProfiler()
{
    if (s_Profiler != nullptr)
        return;
    Profiler* profiler = ProfilerNew<Profiler>(kMemProfiler, kMemProfiler);
    // The instance is published before the main thread is registered, so GetProfiler already
    // answers it while InitializeThread runs.
    __atomic_store_n(&s_Profiler, profiler, __ATOMIC_RELEASE);
    profiler->InitializeThread("", "Main Thread", EmptyFrameCallback, nullptr);
    if (ThreadProfilerBuffer* buffer = CurrentBuffer())
        buffer->SetShared(false);
}

void DestroyProfiler()
{
    Profiler* profiler = s_Profiler;
    if (profiler == nullptr)
        return;
    ProfilerDelete(profiler, kMemProfiler);
    __atomic_store_n(&s_Profiler, static_cast<Profiler*>(nullptr), __ATOMIC_RELEASE);
    SetActiveProfiler(nullptr);
}

ThreadProfilerBuffer* GetCurrentThreadProfilerBuffer()
{
    Profiler* profiler = GetProfiler();
    return profiler != nullptr ? profiler->GetOrCreateThreadBuffer() : nullptr;
}

// The pool is fully set up before the dispatcher is built on it, and the dispatcher is started
// last. The constructing thread is kept as the main thread, the one NewFrame accepts.
Profiler::Profiler(MemoryLabel label)
    : m_Threads(label)
    , m_OutputPath(label)
    , m_MainThread(pthread_self())
    , m_Label(label)
{
    m_BlockPool = ProfilerNew<ProfilerBlockPool>(label);
    m_BlockPool->Initialize(label, kBlockSize, kInitialBlocks);
    m_BlockPool->SetMaxFreeBytes(kMaxFreeBlockBytes);
    m_BlockPool->SetOverflowThreshold(kBlockOverflowThreshold);
    m_BlockPool->SetOverflowCallback(&Profiler::OnBlockPoolOverflow, this);
    m_Dispatcher = ProfilerNew<ProfilerDispatcher>(label, label, m_BlockPool, true);
    m_Dispatcher->Start();
}

// Takes things down in reverse order of dependence: recording stops, buffers are disabled, streams
// go, then the buffers, then the dispatcher the buffers were given, and last the pool the
// dispatcher was given.
Profiler::~Profiler()
{
    if (GetActiveProfiler() == this)
    {
        // Same order as switching off in SetEnabled: the flush comes before the streams are
        // disabled, so that data already recorded can still reach them.
        SetActiveProfiler(nullptr);
        FlushAllThreads();
        m_Dispatcher->DisableStreams(m_FrameIndex, false);
    }
    {
        AutoWriteLock lock(m_ThreadsLock);
        for (ProfilerThreadInfo& info : m_Threads)
        {
            info.buffer->SetDisabled(true);
            info.buffer->SetShared(true);
        }
    }
    ProfilerStream* streams[2] = {m_ConnectionStream, m_FileStream};
    for (ProfilerStream* stream : streams)
    {
        if (stream == nullptr)
            continue;
        {
            // The mutex covers the change of state because the stream is still listed; it is
            // released before RemoveStream is called.
            MutexAutoLock lock(m_Dispatcher->GetStreamListMutex());
            stream->SetEnabled(false, m_FrameIndex);
        }
        m_Dispatcher->RemoveStream(stream);
        ProfilerDelete(stream, m_Label);
    }
    m_ConnectionStream = nullptr;
    m_FileStream = nullptr;
    {
        AutoWriteLock lock(m_ThreadsLock);
        for (ProfilerThreadInfo& info : m_Threads)
        {
            // Only the calling thread's slot can be cleared from here, so it is compared with each
            // buffer before that buffer is deleted.
            if (CurrentBuffer() == info.buffer)
                SetThreadProfilerBufferSlot(nullptr);
            ProfilerDelete(info.buffer, m_Label);
        }
        m_Threads.clear();
    }
    ProfilerDelete(m_Dispatcher, m_Label);
    m_Dispatcher = nullptr;
    m_BlockPool->Destroy();
    ProfilerDelete(m_BlockPool, m_Label);
    m_BlockPool = nullptr;
}

uint32_t Profiler::GetThreadCount()
{
    AutoWriteLock lock(m_ThreadsLock);
    return uint32_t(m_Threads.size());
}

// Looks the thread up by id and creates a buffer only when none is listed. The write lock is held
// from the search to the push_back, so the list does not change in between. Null when the
// allocation fails.
ThreadProfilerBuffer* Profiler::GetOrCreateThreadBuffer()
{
    const uint64_t self = uint64_t(Thread::GetCurrentThreadID());
    AutoWriteLock lock(m_ThreadsLock);
    for (ProfilerThreadInfo& info : m_Threads)
        if (info.threadId == self)
            return info.buffer;
    ThreadProfilerBuffer* buffer = ProfilerNew<ThreadProfilerBuffer>(m_Label, m_Label, m_Dispatcher);
    if (buffer == nullptr)
        return nullptr;
    // A new buffer starts disabled, so the checked write methods skip it until InitializeThread or
    // SetThreadEnabled turns it on.
    buffer->SetDisabled(true);
    SetThreadProfilerBufferSlot(buffer);
    m_Threads.push_back(ProfilerThreadInfo{buffer->GetThreadId(), buffer, nullptr, nullptr, 0, EngineString(m_Threads.get_memory_label()), EngineString(m_Threads.get_memory_label())});
    return buffer;
}

void Profiler::InitializeThread(const char* groupName, const char* threadName, ProfilerFrameCallback callback, void* userData)
{
    // A filled slot counts as initialized, even if GetOrCreateThreadBuffer alone filled it. The
    // request is then logged and dropped: names and callback of the existing record stay as they
    // are.
    if (ThreadProfilerBuffer* existing = CurrentBuffer())
    {
        const EngineString message = FormatString("Thread %llu(\"%s\"/\"%s\") already initialized",
            (unsigned long long)existing->GetThreadId(), groupName != nullptr ? groupName : "", threadName != nullptr ? threadName : "");
        LogMessage(message.c_str(), 0, "", __LINE__, 0x200);
        return;
    }
    ThreadProfilerBuffer* buffer = GetOrCreateThreadBuffer();
    if (buffer == nullptr)
        return;
    if (callback != nullptr)
        buffer->SetShared(false);
    // Read after SetShared above, so that the record and the thread info message carry the state
    // the buffer really has.
    const uint32_t shared = buffer->IsShared() ? 1 : 0;
    {
        AutoWriteLock lock(m_ThreadsLock);
        for (ProfilerThreadInfo& info : m_Threads)
        {
            if (info.buffer != buffer)
                continue;
            if (callback != nullptr)
            {
                info.callback = callback;
                info.userData = userData;
            }
            info.shared = shared;
            if (groupName != nullptr)
                info.groupName = groupName;
            if (threadName != nullptr)
                info.threadName = threadName;
            break;
        }
    }
    // Written while the buffer is still disabled, so the thread's description precedes the samples
    // of the checked write methods. Both names are needed; with one null, the record is updated
    // but no message is written.
    if (groupName != nullptr && threadName != nullptr)
        buffer->WriteThreadInfo(EngineString(groupName), EngineString(threadName), shared);
    buffer->SetDisabled(false);
}

// Runs on the thread that is ending. The record leaves the list before the buffer is deleted, so
// that NewFrame and FlushAllThreads, which walk the list under the lock, cannot reach a deleted
// buffer.
void Profiler::CleanupThread()
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr)
        return;
    buffer->SetShared(true);
    {
        AutoWriteLock lock(m_ThreadsLock);
        for (size_t i = 0; i < m_Threads.size(); ++i)
        {
            if (m_Threads[i].buffer != buffer)
                continue;
            // Removes one record and keeps the order: its strings are destroyed, the later records
            // slide down as raw bytes, and the size shrinks without a destructor run on the
            // vacated last place. With 4 records and i = 1, two records move; for the last one,
            // zero bytes move.
            m_Threads[i].~ProfilerThreadInfo();
            memmove(static_cast<void*>(&m_Threads[i]), &m_Threads[i + 1], (m_Threads.size() - i - 1) * sizeof(ProfilerThreadInfo));
            m_Threads.resize_uninitialized(m_Threads.size() - 1);
            break;
        }
    }
    // A frame boundary with a special index in place of a frame number marks the thread's end. It
    // has to be the last message, as the buffer is deleted next.
    if (GetActiveProfiler() == this)
        buffer->WriteFrameBoundary(GetProfilerTicks(), kProfilerFrameIndexThreadEnd);
    ProfilerDelete(buffer, m_Label);
    SetThreadProfilerBufferSlot(nullptr);
}

void Profiler::SetThreadEnabled(bool enabled)
{
    if (ThreadProfilerBuffer* buffer = CurrentBuffer())
        buffer->SetDisabled(!enabled);
}

void Profiler::SetGPUProfiling(bool requested) { m_GPUProfilingRequested = requested; }

// Ends the running frame-time sample, writes the boundary and begins the sample again, so each
// frame lies inside one such sample. The boundary carries the time passed in, which NewFrame
// shares among threads, while the two samples take the clock at the moment of writing.
void Profiler::WriteThreadFrame(ThreadProfilerBuffer* buffer, uint64_t time, int32_t frameIndex)
{
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    const uint32_t frameTime = g_ProfilerMarkerFrameTime.GetId();
    buffer->WriteSample(kProfilerMessageSampleEnd, 0, frameTime, GetProfilerTicks());
    buffer->WriteFrameBoundary(time, uint32_t(frameIndex));
    buffer->WriteSample(kProfilerMessageSampleBegin, 0, frameTime, GetProfilerTicks());
}

// For a thread that registered a frame callback: NewFrame does not write into its buffer, so it
// has to place its own boundaries with this.
void Profiler::WriteCurrentThreadFrame(uint64_t time, int32_t frameIndex) { WriteThreadFrame(CurrentBuffer(), time, frameIndex); }

// Switches recording on or off; asking for the present state does nothing, so the frame index is
// not reset in the middle of a recording.
void Profiler::SetEnabled(bool enabled)
{
    const bool on = GetActiveProfiler() == this;
    if (on == enabled)
        return;
    if (enabled)
    {
        m_FrameIndex = 0;
        // Streams are enabled before the active pointer is set, so they are ready when the first
        // samples of the recording arrive.
        m_Dispatcher->EnableStreams(0);
        SetActiveProfiler(this);
        return;
    }
    // Clearing the pointer first marks recording as off; the flush then hands over partly filled
    // blocks while the streams are still enabled. DisableAndDiscard swaps the last two steps to
    // drop that data.
    SetActiveProfiler(nullptr);
    FlushAllThreads();
    m_Dispatcher->DisableStreams(m_FrameIndex, false);
}

// The frame boundary. Calls from other threads return at once. The work pending from an overflow
// comes first, since it can turn recording back on in time for this very frame.
void Profiler::NewFrame()
{
    if (!pthread_equal(pthread_self(), m_MainThread))
        return;
    if (__atomic_load_n(&m_ReenablePending, __ATOMIC_ACQUIRE))
    {
        // Set only if the overflow found recording on. The streams are disabled before the flush
        // here, so the leftovers of the broken recording are not delivered as part of the new one.
        if (__atomic_exchange_n(&m_DiscardPending, false, __ATOMIC_ACQ_REL))
        {
            m_Dispatcher->DisableStreams(m_FrameIndex, true);
            FlushAllThreads();
        }
        SetEnabled(true);
        __atomic_store_n(&m_ReenablePending, false, __ATOMIC_RELEASE);
    }
    if (GetActiveProfiler() != this)
        return;
    // SetEnabled puts the index at 0, so the first boundary of a recording is frame 1. The value
    // -1 lasts until recording is first enabled.
    ++m_FrameIndex;
    ThreadProfilerBuffer* mainBuffer = CurrentBuffer();
    // The flag still holds the previous frame's decision at this point, so results are collected
    // only if that frame was sampled. It is decided anew below.
    if (m_GPUSamplingThisFrame && mainBuffer != nullptr)
        mainBuffer->CollectGPUSamples();
    m_Dispatcher->Pump();

    const ProfilerGraphicsServices* services = GetProfilerGraphicsServices();
    bool gpu = m_GPUProfilingRequested && services != nullptr;
    if (gpu)
    {
        // A missing getThreadingMode counts as mode 0 and does not rule GPU sampling out, whereas
        // a missing timer query or world-playing function does.
        const int32_t mode = services->getThreadingMode != nullptr ? services->getThreadingMode() : 0;
        gpu = mode != 3 && mode != 4 && services->hasTimerQuerySupport != nullptr && services->hasTimerQuerySupport() &&
            services->isWorldPlayingThisFrame != nullptr && services->isWorldPlayingThisFrame();
    }
    m_GPUSamplingThisFrame = gpu;

    const uint64_t time = GetProfilerTicks();
    WriteThreadFrame(mainBuffer, time, m_FrameIndex);
    {
        // Callbacks run with the thread-list lock held, so they must not call methods that take
        // it, such as FlushAllThreads, GetThreadInfos or InitializeThread.
        AutoWriteLock lock(m_ThreadsLock);
        for (ProfilerThreadInfo& info : m_Threads)
        {
            if (info.callback != nullptr)
                info.callback(m_FrameIndex, info.userData);
            else
                WriteThreadFrame(info.buffer, time, m_FrameIndex);
        }
    }
    // Comes after the boundary has been written, so the GPU frame opens inside the new frame.
    if (m_GPUSamplingThisFrame && mainBuffer != nullptr)
        mainBuffer->BeginGPUFrame();
}

void Profiler::CommitForFlush(ThreadProfilerBuffer* buffer) { buffer->CommitBlockIfHoldsData(); }

// Commits the partly filled blocks. The caller's own buffer is done first whatever its record
// says; of the others, those with a frame callback are left out. Takes the thread-list lock.
void Profiler::FlushAllThreads()
{
    if (ThreadProfilerBuffer* own = CurrentBuffer())
        CommitForFlush(own);
    AutoWriteLock lock(m_ThreadsLock);
    for (ProfilerThreadInfo& info : m_Threads)
        if (info.callback == nullptr)
            CommitForFlush(info.buffer);
}

// Only notes what has to be done; NewFrame does it. Reports that the pool is back under its
// threshold, and those before recording was ever enabled, are ignored.
void Profiler::OnBlockPoolOverflow(bool over, void* userData, uint64_t)
{
    Profiler* profiler = static_cast<Profiler*>(userData);
    if (!over || profiler->m_FrameIndex == -1)
        return;
    LogMessage("Skipping profile frame. Receiver can not keep up with the amount of data sent", 0, "", 769, 0x200);
    // This runs on the thread taking the block, which may hold its buffer's spin lock
    // or (in NewFrame) the thread-list lock: the discarding switch-off and the flush,
    // which take those locks, wait for the next frame boundary on the main thread.
    if (GetActiveProfiler() == profiler)
    {
        SetActiveProfiler(nullptr);
        __atomic_store_n(&profiler->m_DiscardPending, true, __ATOMIC_RELEASE);
    }
    // Stored after m_DiscardPending: NewFrame loads this flag first with acquire, so once it sees
    // true it also sees the discard request.
    __atomic_store_n(&profiler->m_ReenablePending, true, __ATOMIC_RELEASE);
}

// Replaces the content of the output array with descriptions built under the lock. They leave out
// the buffer pointers, so a reader does not depend on the buffers' lifetime.
void Profiler::GetThreadInfos(dynamic_array<ProfilerThreadDescription>& out)
{
    AutoWriteLock lock(m_ThreadsLock);
    out.clear();
    for (const ProfilerThreadInfo& info : m_Threads)
        out.push_back(ProfilerThreadDescription{info.threadId, info.shared, EngineString(info.groupName.c_str(), info.groupName.size(), kMemString),
            EngineString(info.threadName.c_str(), info.threadName.size(), kMemString)});
}

void Profiler::AddStream(ProfilerStream* stream)
{
    // No mutex is needed yet: the state is set before the stream enters the dispatcher's list, so
    // it joins with the right one.
    stream->SetEnabled(GetActiveProfiler() == this, m_FrameIndex);
    m_Dispatcher->AddStream(stream);
}

void Profiler::RemoveStream(ProfilerStream* stream)
{
    // The stream is still in the list: the dispatcher may be delivering to it.
    {
        MutexAutoLock lock(m_Dispatcher->GetStreamListMutex());
        stream->SetEnabled(false, m_FrameIndex);
    }
    m_Dispatcher->RemoveStream(stream);
}

void Profiler::SetMaxFreeBlockBytes(uint64_t bytes) { m_BlockPool->SetMaxFreeBytes(bytes); }
void Profiler::SetBlockOverflowThreshold(uint64_t bytes) { m_BlockPool->SetOverflowThreshold(bytes); }

// Deletes the buffer without touching the thread list or the slot. It must no longer be listed, or
// the next walk over the list would use freed memory.
void Profiler::DestroyThreadBuffer(ThreadProfilerBuffer* buffer)
{
    if (GetActiveProfiler() == this)
        buffer->WriteFrameBoundary(GetProfilerTicks(), kProfilerFrameIndexThreadEnd);
    ProfilerDelete(buffer, m_Label);
}

// Disables the streams before the flush, so the committed remainder is dropped rather than
// delivered. Unlike after an overflow, recording is not set to restart.
void Profiler::DisableAndDiscard()
{
    if (GetActiveProfiler() != this)
        return;
    SetActiveProfiler(nullptr);
    m_Dispatcher->DisableStreams(m_FrameIndex, true);
    FlushAllThreads();
}

// Writing operations on the calling thread's buffer.

void Profiler::WriteSampleToBuffer(ThreadProfilerBuffer* buffer, uint32_t markerId, uint16_t kind, uint8_t flags)
{
    // Checks neither for null nor for a disabled buffer; WriteSample and WriteFlaggedSample do so
    // before calling.
    buffer->WriteSample(kind, flags, markerId, GetProfilerTicks());
}

void Profiler::WriteSampleWithWord(uint32_t markerId, uint16_t kind, uint32_t value)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    buffer->WriteSampleWithWord(kind, 0, markerId, GetProfilerTicks(), value);
}

// True means the sample was written and the thread therefore has an enabled buffer, which is what
// the metadata writers below rely on.
bool Profiler::WriteSampleWithByte(uint32_t markerId, uint16_t kind, uint8_t value)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return false;
    buffer->WriteSampleWithByte(kind, 0, markerId, GetProfilerTicks(), value);
    return true;
}

void Profiler::WriteFlaggedSample(uint32_t markerId, uint16_t kind)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    WriteSampleToBuffer(buffer, markerId, kind, 1);
}

// Answers the id given to the sample, or 0 when nothing was written.
uint32_t Profiler::WriteGPUSampleBegin()
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return 0;
    const uint32_t id = buffer->NextGPUSampleId();
    buffer->WriteGPUSampleBeginMessage(id);
    return id;
}

// The metadata writers use the slot without a check, so a thread without a buffer would
// dereference null. Call them only where a buffer is known to exist, for example after
// WriteSampleWithByte answered true.
void Profiler::WriteMetadataInt32(int32_t value) { CurrentBuffer()->WriteMetadataValue(kProfilerMetadataInt32, value); }
void Profiler::WriteMetadataUInt32(uint32_t value) { CurrentBuffer()->WriteMetadataValue(kProfilerMetadataUInt32, value); }
void Profiler::WriteMetadataInt64(int64_t value) { CurrentBuffer()->WriteMetadataValue(kProfilerMetadataInt64, value); }
void Profiler::WriteMetadataUInt64(uint64_t value) { CurrentBuffer()->WriteMetadataValue(kProfilerMetadataUInt64, value); }
void Profiler::WriteMetadataFloat(float value) { CurrentBuffer()->WriteMetadataValue(kProfilerMetadataFloat, value); }
void Profiler::WriteMetadataDouble(double value) { CurrentBuffer()->WriteMetadataValue(kProfilerMetadataDouble, value); }

void Profiler::WriteMetadataString(const EngineString& value)
{
    CurrentBuffer()->WriteMetadataBytes(kProfilerMetadataString, value.c_str(), uint32_t(value.size()));
}

void Profiler::WriteMetadataBlob(const void* bytes, uint32_t length) { CurrentBuffer()->WriteMetadataBytes(kProfilerMetadataBlob, bytes, length); }

void Profiler::WriteMetadataString16(const uint16_t* units, uint32_t count)
{
    // The length is in bytes, two per UTF-16 unit: 5 units give 10.
    CurrentBuffer()->WriteMetadataBytes(kProfilerMetadataString16, units, 2 * count);
}

void Profiler::WriteGCAllocation(int32_t size)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    // The size is enclosed by a begin and an end sample of the same marker, so the allocation
    // appears as a short sample of its own inside whatever is running.
    const uint32_t marker = g_ProfilerMarkerGCAlloc.GetId();
    buffer->WriteSample(kProfilerMessageSampleBegin, 0, marker, GetProfilerTicks());
    buffer->WriteGCAllocation(uint32_t(size));
    buffer->WriteSample(kProfilerMessageSampleEnd, 0, marker, GetProfilerTicks());
}

namespace
{
// Wraps the caller's memory as an array with equal size and capacity. The const_cast only
// satisfies the array's pointer type: the contents are to be read, not changed, and must stay
// valid for the whole call.
template<typename T>
dynamic_array<T> ArrayView(const void* data, size_t count)
{
    dynamic_array<T> view(kMemProfiler);
    view.assign_external(static_cast<T*>(const_cast<void*>(data)), count, count);
    return view;
}
}

void Profiler::WriteRecordArrays5(const void* records64, uint32_t count64, const void* records44, uint32_t count44,
    const void* records28, uint32_t count28, const uint8_t* bytes, uint32_t byteCount)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    // The records are passed as 32-bit words: 64, 44 and 28 bytes are 16, 11 and 7 words, so 3
    // records of 44 bytes become 33 words. Widening to size_t first keeps the product from
    // wrapping at 32 bits.
    buffer->WriteRecordArrays5(ArrayView<uint32_t>(records64, size_t(count64) * 16), ArrayView<uint32_t>(records44, size_t(count44) * 11),
        ArrayView<uint32_t>(records28, size_t(count28) * 7), ArrayView<uint8_t>(bytes, byteCount));
}

void Profiler::WriteRecordArrays6(const void* records52, uint32_t count52, const uint8_t* bytes, uint32_t byteCount)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    // Passed as bytes here, not words: 2 records give a length of 104.
    buffer->WriteRecordArrays6(ArrayView<uint8_t>(records52, size_t(count52) * 52), ArrayView<uint8_t>(bytes, byteCount));
}

void Profiler::WriteRecordArrays7(const void* records12, uint32_t count12, const uint8_t* bytes, uint32_t byteCount,
    const uint32_t* values, uint32_t valueCount)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    buffer->WriteRecordArrays7(ArrayView<uint8_t>(records12, size_t(count12) * 12), ArrayView<uint8_t>(bytes, byteCount),
        ArrayView<uint8_t>(values, size_t(valueCount) * 4));
}

void Profiler::WriteCallstack(int32_t value, const uint64_t* addresses, uint32_t count)
{
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    // The count travels in one byte. It is capped because a plain cast would turn 300 into 44;
    // with the cap, 255 are announced.
    buffer->WriteCallstack(uint32_t(value), addresses, uint8_t(count > 255 ? 255 : count));
}

void Profiler::BeginGPUSampleIfActive(int32_t kind)
{
    // NewFrame decides this once per frame, so with sampling off the call ends here without
    // looking up the buffer.
    if (!m_GPUSamplingThisFrame)
        return;
    ThreadProfilerBuffer* buffer = CurrentBuffer();
    if (buffer == nullptr || buffer->IsDisabled())
        return;
    buffer->BeginGPUSample(uint32_t(kind));
}

void Profiler::ReleaseGPUResources()
{
    // Cleared first so that BeginGPUSampleIfActive starts no further samples. The flush has to
    // come before the lock below because it takes the same lock itself.
    m_GPUSamplingThisFrame = false;
    FlushAllThreads();
    AutoWriteLock lock(m_ThreadsLock);
    for (ProfilerThreadInfo& info : m_Threads)
        info.buffer->ReleaseGPUQueries();
}

// The output file.

void Profiler::RemoveFileStream()
{
    if (m_FileStream == nullptr)
        return;
    // The dispatcher must let go of the stream before it is deleted, or it could still deliver
    // blocks to it.
    m_Dispatcher->RemoveStream(m_FileStream);
    ProfilerDelete(m_FileStream, m_Label);
    m_FileStream = nullptr;
}

bool Profiler::SetOutputFile(const EngineString& path)
{
    m_OutputPath = path;
    if (m_OutputPath.empty())
    {
        RemoveFileStream();
        return true;
    }
    static const char kSuffix[] = ".raw";
    const size_t suffixLength = sizeof(kSuffix) - 1;
    // The length test comes first, so that a shorter path is not read before its start. "run"
    // becomes "run.raw" and "run.raw" stays; the comparison is case-sensitive, so "run.RAW"
    // becomes "run.RAW.raw".
    if (m_OutputPath.size() < suffixLength || memcmp(m_OutputPath.c_str() + m_OutputPath.size() - suffixLength, kSuffix, suffixLength) != 0)
        m_OutputPath.append(kSuffix, suffixLength);
    FileEntry entry(m_OutputPath.c_str());
    if (OpenOutputStream(entry))
        return true;
    const EngineString message = FormatString("Failed to initialize profiler output data file: %s", m_OutputPath.c_str());
    LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
    // By now OpenOutputStream has already removed the earlier stream, so after a failure there is
    // neither a file nor a path.
    m_OutputPath.clear();
    return false;
}

bool Profiler::OpenOutputStream(const FileEntry& entry)
{
    // A replaced file hands its enabled state to the new one, so changing the path while writing
    // goes on writing. The first file starts disabled until SetOutputEnabled.
    bool wasEnabled = false;
    if (m_FileStream != nullptr)
    {
        wasEnabled = m_FileStream->IsEnabled();
        RemoveFileStream();
    }
    ProfilerFileStream* stream = ProfilerNew<ProfilerFileStream>(m_Label, m_Label, this, GetProfilerMarkerRegistry(), m_Dispatcher);
    if (!stream->Open(entry))
    {
        ProfilerDelete(stream, m_Label);
        return false;
    }
    // Stored only after Open succeeded, so m_FileStream is either null or an opened stream.
    m_FileStream = stream;
    stream->SetEnabled(wasEnabled, m_FrameIndex);
    m_Dispatcher->AddStream(stream);
    return true;
}

void Profiler::SetOutputEnabled(bool enable)
{
    if (m_FileStream == nullptr)
    {
        LogMessage("No file name has been specified", 0, "", __LINE__, 0x1);
        return;
    }
    // The stream is already in the dispatcher's list, so its state changes under the list's mutex,
    // as in RemoveStream.
    MutexAutoLock lock(m_Dispatcher->GetStreamListMutex());
    m_FileStream->SetEnabled(enable, m_FrameIndex);
}

bool Profiler::IsOutputEnabled() const { return m_FileStream != nullptr && m_FileStream->IsEnabled(); }
