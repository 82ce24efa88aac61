#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/profiler/ProfilerMarker.h"
#include "Runtime/profiler/ProfilerTime.h"
#include "Runtime/profiler/ThreadProfilerBuffer.h"
#include "Runtime/threads/ReadWriteLock.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <pthread.h>

#include <cstdint>

class FileEntry;
class ProfilerBlockPool;
class ProfilerDispatcher;
class ProfilerFileStream;
class ProfilerStream;

// Called on the main thread at each frame boundary for a thread that writes its own
// frame boundaries.
typedef void (*ProfilerFrameCallback)(int32_t frameIndex, void* userData);

// The Profiler's record of one registered thread.
struct ProfilerThreadInfo
{
    uint64_t threadId;
    ThreadProfilerBuffer* buffer;
    ProfilerFrameCallback callback;
    void* userData;
    uint32_t shared;
    EngineString groupName;
    EngineString threadName;
};

// A thread as the output streams describe it.
struct ProfilerThreadDescription
{
    uint64_t threadId;
    uint32_t shared;
    EngineString groupName;
    EngineString threadName;
};

// The process-wide recorder of what every thread does, frame by frame. Each taking
// part thread writes compact messages into its own ThreadProfilerBuffer, found through
// the thread-local slot, so recording takes no shared lock. The Profiler owns the
// buffers (through its thread list), the block pool and the dispatcher that carries
// filled blocks to the output streams; it switches recording on and off and, once per
// frame on the main thread, closes the frame in every buffer. When the output cannot
// keep up it drops the recording and starts again at the next frame.
//
// Create it on the main thread (CreateProfiler registers the calling thread as the
// main thread). The writing operations may run on any registered thread and touch
// only that thread's buffer; they do nothing for a thread without a buffer or with a
// disabled one (the metadata writers excepted: they need a buffer). NewFrame runs on
// the main thread only.
class Profiler final
{
public:
    explicit Profiler(MemoryLabel label);
    virtual ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    virtual void SetEnabled(bool enabled);
    virtual void SetThreadEnabled(bool enabled);
    virtual void SetGPUProfiling(bool requested);
    virtual void NewFrame();
    virtual void WriteCurrentThreadFrame(uint64_t time, int32_t frameIndex);
    // The check for a buffer is inline: without one, or with a disabled one, a sample
    // costs a thread-local read and a branch.
    virtual void WriteSample(uint32_t markerId, uint16_t kind)
    {
        ThreadProfilerBuffer* buffer = GetThreadProfilerBufferSlot();
        if (buffer != nullptr && !buffer->IsDisabled())
            WriteSampleToBuffer(buffer, markerId, kind, 0);
    }
    virtual void WriteSampleWithWord(uint32_t markerId, uint16_t kind, uint32_t value);
    virtual bool WriteSampleWithByte(uint32_t markerId, uint16_t kind, uint8_t value);
    virtual void WriteFlaggedSample(uint32_t markerId, uint16_t kind);
    virtual uint32_t WriteGPUSampleBegin();
    virtual void WriteMetadataInt32(int32_t value);
    virtual void WriteMetadataUInt32(uint32_t value);
    virtual void WriteMetadataInt64(int64_t value);
    virtual void WriteMetadataUInt64(uint64_t value);
    virtual void WriteMetadataFloat(float value);
    virtual void WriteMetadataDouble(double value);
    virtual void WriteMetadataString(const EngineString& value);
    virtual void WriteMetadataBlob(const void* bytes, uint32_t length);
    virtual void WriteMetadataString16(const uint16_t* units, uint32_t count);
    virtual void WriteGCAllocation(int32_t size);
    virtual ThreadProfilerBuffer* GetCurrentThreadBuffer() { return GetThreadProfilerBufferSlot(); }
    // Arrays of 64-, 44- and 28-byte records and a byte array.
    virtual void WriteRecordArrays5(const void* records64, uint32_t count64, const void* records44, uint32_t count44,
        const void* records28, uint32_t count28, const uint8_t* bytes, uint32_t byteCount);
    // An array of 52-byte records and a byte array.
    virtual void WriteRecordArrays6(const void* records52, uint32_t count52, const uint8_t* bytes, uint32_t byteCount);
    // An array of 12-byte records, a byte array and an array of 32-bit values.
    virtual void WriteRecordArrays7(const void* records12, uint32_t count12, const uint8_t* bytes, uint32_t byteCount,
        const uint32_t* values, uint32_t valueCount);
    virtual void WriteCallstack(int32_t value, const uint64_t* addresses, uint32_t count);
    virtual void BeginGPUSampleIfActive(int32_t kind);
    // Registers the calling thread. A null name keeps the record's text and writes no
    // ThreadInfo. With a frame callback the thread writes its own frame boundaries.
    virtual void InitializeThread(const char* groupName, const char* threadName, ProfilerFrameCallback callback, void* userData);
    virtual void CleanupThread();
    virtual void ReleaseGPUResources();

    ThreadProfilerBuffer* GetOrCreateThreadBuffer();
    void FlushAllThreads();
    void GetThreadInfos(dynamic_array<ProfilerThreadDescription>& out);
    void AddStream(ProfilerStream* stream);
    void RemoveStream(ProfilerStream* stream);
    void SetMaxFreeBlockBytes(uint64_t bytes);
    void SetBlockOverflowThreshold(uint64_t bytes);
    void DestroyThreadBuffer(ThreadProfilerBuffer* buffer);
    void DisableAndDiscard();
    // Writes the frame sequence into another thread's buffer.
    void WriteThreadFrame(ThreadProfilerBuffer* buffer, uint64_t time, int32_t frameIndex);

    // The ".raw" output file. An empty path removes it; a path without the suffix
    // gets ".raw". False, after logging, when the file cannot be opened.
    bool SetOutputFile(const EngineString& path);
    bool OpenOutputStream(const FileEntry& entry);
    void SetOutputEnabled(bool enable);
    bool IsOutputEnabled() const;
    const EngineString& GetOutputPath() const { return m_OutputPath; }
    ProfilerFileStream* GetFileStream() const { return m_FileStream; }

    static void OnBlockPoolOverflow(bool over, void* userData, uint64_t bytes);

    int32_t GetFrameIndex() const { return m_FrameIndex; }
    bool IsGPUSamplingThisFrame() const { return m_GPUSamplingThisFrame; }
    bool IsReenablePending() const { return __atomic_load_n(&m_ReenablePending, __ATOMIC_ACQUIRE); }
    uint64_t GetMainThreadId() const { return uint64_t(m_MainThread); }
    ProfilerDispatcher* GetDispatcher() const { return m_Dispatcher; }
    ProfilerBlockPool* GetBlockPool() const { return m_BlockPool; }
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    uint32_t GetThreadCount();

private:
    static void WriteSampleToBuffer(ThreadProfilerBuffer* buffer, uint32_t markerId, uint16_t kind, uint8_t flags);
    void CommitForFlush(ThreadProfilerBuffer* buffer);
    void RemoveFileStream();

    bool m_GPUProfilingRequested = false;
    bool m_GPUSamplingThisFrame = false;
    int32_t m_FrameIndex = -1;
    dynamic_array<ProfilerThreadInfo> m_Threads;
    ReadWriteLock m_ThreadsLock;
    ProfilerDispatcher* m_Dispatcher = nullptr;
    ProfilerBlockPool* m_BlockPool = nullptr;
    ProfilerStream* m_ConnectionStream = nullptr;
    EngineString m_OutputPath;
    ProfilerFileStream* m_FileStream = nullptr;
    pthread_t m_MainThread;
    bool m_ReenablePending = false;
    // Set by an overflow while recording: the discarding switch-off waits for the
    // next frame boundary, where no writer's lock is held.
    bool m_DiscardPending = false;
    MemoryLabel m_Label;
};

// The instance, null until CreateProfiler; the active profiler, equal to it while
// recording is on.
void CreateProfiler();
void DestroyProfiler();
Profiler* GetProfiler();
Profiler* GetActiveProfiler();

// The calling thread's buffer, created on first use; null without a Profiler.
ThreadProfilerBuffer* GetCurrentThreadProfilerBuffer();
