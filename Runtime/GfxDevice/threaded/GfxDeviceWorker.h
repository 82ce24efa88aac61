#pragma once

#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AtomicQueue;
class ClientDisplayList;
class CommandRingBuffer;
class GfxDevice;
class Thread;

// The half of the threaded device that owns the real device: it reads the client's
// command stream and runs each command on the real device, in order, on the thread
// "QuarnGfxDeviceWorker". Results go back through reply fields in the client's memory
// and the reply semaphore; CPU fences and presents through a counter and the signal
// semaphores.
//
// How to use it: the client constructs it over its main ring, sets the real device,
// and in the threaded modes calls Startup. Without Startup (the client-only mode) no
// thread runs; destruction still destroys the real device.
class GfxDeviceWorker
{
public:
    enum SignalIndex
    {
        kPresentSignal = 0,
        kFenceSignal = 2,
        kSignalCount = 3,
    };

    explicit GfxDeviceWorker(CommandRingBuffer* mainRing);
    // Joins a started thread, then destroys the real device.
    virtual ~GfxDeviceWorker();
    GfxDeviceWorker(const GfxDeviceWorker&) = delete;
    GfxDeviceWorker& operator=(const GfxDeviceWorker&) = delete;

    // Reads commands from the ring until one ends the loop; publishes the read
    // position after every 64th command.
    virtual void RunCommands(CommandRingBuffer& ring);
    // Logs the unknown id, then stops the process: the stream has no point to resume at.
    virtual void ReportUnknownCommand(int32_t id, CommandRingBuffer& ring);
    virtual int32_t GetThreadProcessor() const { return -1; }
    virtual int32_t GetThreadPriority() const { return 2; }

    void SetRealDevice(GfxDevice* device) { m_RealDevice = device; }
    GfxDevice* GetRealDevice() const { return m_RealDevice; }

    void Startup();
    bool IsStarted() const { return m_WorkerThread != nullptr; }
    Thread* GetThread() const { return m_WorkerThread; }

    void WaitForReply();
    // Returns once the worker has passed the fence (signed 32-bit comparison, so the
    // counter may wrap).
    void WaitForCPUFence(uint32_t fence);
    void WaitForPresentSignal(int index);
    void CopyFrameStats(GfxDeviceStats& out);
    void RequestGpuProgramProcessing();
    AtomicQueue* GetProgramRequests() const { return m_ProgramRequests; }

    // Plays a recorded display list on the calling thread: the worker thread for the
    // PlayDisplayList command, the main thread of a client that does not serialize.
    void PlayDisplayList(const ClientDisplayList& list);

    // One command; true when it ends the loop.
    bool RunCommand(CommandRingBuffer& ring);
    const void* ReadDataBlock(CommandRingBuffer& ring, uint32_t size, bool byPointer);
    void EndDataBlock(CommandRingBuffer& ring);

    uint32_t GetFenceCounter() const { return __atomic_load_n(&m_FenceCounter, __ATOMIC_ACQUIRE); }
    // Tests start the counter near its wrap.
    void SetFenceCounter(uint32_t value) { __atomic_store_n(&m_FenceCounter, value, __ATOMIC_RELEASE); }
    int32_t GetLastCommand() const { return m_LastCommand; }

    // What passed between the two threads, for tests and diagnostics: commands run per
    // id, the client's waits for replies and present signals, the signals posted.
    uint32_t GetCommandRunCount(int32_t id) const
    {
        return id >= kGfxCmdFirst && id <= kGfxCmdLast ? __atomic_load_n(&m_CommandRuns[id - kGfxCmdFirst], __ATOMIC_ACQUIRE) : 0;
    }
    uint32_t GetReplyWaitCount() const { return __atomic_load_n(&m_ReplyWaits, __ATOMIC_ACQUIRE); }
    uint32_t GetPresentSignalPostCount() const { return __atomic_load_n(&m_PresentSignalPosts, __ATOMIC_ACQUIRE); }
    uint32_t GetPresentSignalWaitCount() const { return __atomic_load_n(&m_PresentSignalWaits, __ATOMIC_ACQUIRE); }
    CommandRingBuffer* GetMainRing() const { return m_MainRing; }

    // The worker of the calling thread (the one it constructed, or the worker thread's own).
    static GfxDeviceWorker* GetCurrent();

private:
    static void* ThreadMain(void* userData);
    static void OnWorkerRingWake(CommandRingBuffer* ring);
    void MakeCurrent(CommandRingBuffer* ring);
    void ServeProgramRequestsIfPending();
    void FillDynamicChunk(CommandRingBuffer& ring);
    void DrawDynamicChunk(CommandRingBuffer& ring);
    void SetShaders(CommandRingBuffer& ring);
    void SetShaderProperties(CommandRingBuffer& ring);
    // The commands of client records (buffers, draws, surfaces, textures, skinning,
    // passes, names); false for an id it does not know.
    bool RunRecordCommand(int32_t id, CommandRingBuffer& ring);
    // A kernel's preparation, compute constant buffers and resources, and GPU fences.
    void RunComputeKernelCommand(int32_t id, CommandRingBuffer& ring);
    // Geometry jobs, dynamic batching, releases of shared data, immediate mode, external
    // textures and XR; false for an id it does not know.
    bool RunGeometryCommand(int32_t id, CommandRingBuffer& ring);
    void SignalReply() { m_ReplySemaphore.Signal(); }

    // The real device's chunk that stands for a client handle of a frame: the real
    // buffer numbers its chunks from its own counters.
    struct RealChunk
    {
        uint32_t clientFrame;
        ChunkHandle handle;
    };
    dynamic_array<RealChunk> m_RealChunks;

    dynamic_array<uint8_t> m_DataBuffer;
    Semaphore m_SignalSemaphores[kSignalCount];
    Semaphore m_ReplySemaphore;
    Mutex m_StatsMutex;
    GfxDeviceStats m_StatsSnapshot;
    int32_t m_LastCommand = 0;
    GfxDevice* m_RealDevice = nullptr;
    Thread* m_WorkerThread = nullptr;
    CommandRingBuffer* m_MainRing = nullptr;
    CommandRingBuffer* m_CurrentRing = nullptr;
    uint32_t m_FenceCounter = 0;
    int32_t m_ProgramRequestsPending = 0;
    AtomicQueue* m_ProgramRequests = nullptr;
    // Each written by one thread only (the runs and posts by the worker, the waits by
    // the client), so a plain increment published with release suffices.
    uint32_t m_CommandRuns[kGfxCmdLast - kGfxCmdFirst + 1] = {};
    uint32_t m_ReplyWaits = 0;
    uint32_t m_PresentSignalPosts = 0;
    uint32_t m_PresentSignalWaits = 0;
};
