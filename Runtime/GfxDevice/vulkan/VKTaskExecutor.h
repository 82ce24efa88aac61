#pragma once

#include "Runtime/GfxDevice/vulkan/VKDeferredCallbacks.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class CommandRingBuffer;
class DeferredReleaseNode;
class Semaphore;
class Thread;
class ThreadSharedObject;
class VKCommandBuffer;
class VKMemoryFlushList;
class VKSwapChain;
struct VKContext;

// The one place the Vulkan device hands work to the GPU queue: ending the frame's
// primary command buffer, replaying recorded command lists, submissions, presents
// and the release of objects queued work still uses, all in call order.
//
// Immediate mode (0) does every operation at once on the calling thread. Threaded
// mode (2, native graphics jobs) writes each as a small command into a fixed 64 KiB
// ring that the "Vulkan Submission Thread" carries out in order; a full ring blocks
// the writer. Only the device's render thread calls the operations; once started,
// the executor's state belongs to the submission thread, and Sync is the render
// thread's only way to know that everything queued before it was carried out.
class VKTaskExecutor
{
public:
    static constexpr int32_t kModeImmediate = 0;
    static constexpr int32_t kModeThreaded = 2;
    static constexpr uint32_t kRingSize = 65536;

    // The ring's command codes.
    enum Command : uint32_t
    {
        kCommandWaitOnSemaphore = 0,
        kCommandSetAcquireWait = 1,
        kCommandSetCommandBuffer = 2,
        kCommandClearCommandBuffer = 3,
        kCommandSubmit = 4,
        kCommandExecuteRecordedLists = 5,
        kCommandReleaseObject = 6,
        kCommandDeleteObject = 7,
        kCommandSubmitAndPresent = 8,
        kCommandReserved = 9,
        kCommandQueueCallback = 10,
        kCommandSync = 11,
        kCommandQuit = 12,
    };

    // One queued vkCmdPipelineBarrier of the replay; the barriers lie in a
    // recorded stream.
    struct PipelineBarrierBatch
    {
        uint32_t sourceStages;
        uint32_t destinationStages;
        uint32_t bufferBarrierCount;
        const VkBufferMemoryBarrier* bufferBarriers;
        uint32_t imageBarrierCount;
        const VkImageMemoryBarrier* imageBarriers;
    };

    VKTaskExecutor() = default;
    ~VKTaskExecutor();
    VKTaskExecutor(const VKTaskExecutor&) = delete;
    VKTaskExecutor& operator=(const VKTaskExecutor&) = delete;

    // Stores the fields; threaded mode makes the ring, the thread object and the idle
    // semaphore; both make the render-finished semaphore.
    void Initialize(void* owner, const VKContext* handles, int32_t mode, VKMemoryFlushList* rangeFlusher);
    // The owning device's deferred-callback queue, where QueueCallback's callbacks go
    // in queue order (set before Start). An executor without one, outside a device,
    // calls them where the command is carried out.
    void SetDeferredCallbacks(VKDeferredCallbacks* callbacks) { m_DeferredCallbacks = callbacks; }
    // Threaded mode: starts the submission thread.
    void Start();

    void WaitOnSemaphore(Semaphore* semaphore);
    void SetAcquireWait(int32_t imageIndex, VkSemaphore semaphore);
    void SetCommandBuffer(VKCommandBuffer* commands);
    void ClearCommandBuffer();
    // Ends the current primary buffer if it records and submits everything collected.
    void Submit(VkFence fence);
    // Replays the recorded lists onto the primary buffer (or, for primary lists,
    // collects their buffers for the next submission). The lists stay alive until
    // the next submission.
    void ExecuteRecordedLists(VKCommandBuffer* const* lists, int32_t count);
    void ReleaseObject(const ThreadSharedObject* object);
    // Destroys the object once queued work before it is carried out; null: nothing.
    void DeleteObject(DeferredReleaseNode* object);
    // Submits with the fence, signalling render-finished, then presents the image.
    void SubmitAndPresent(VKSwapChain* swapChain, int32_t imageIndex, VkFence fence);
    // Hands the callback to the deferred-callback queue once the work queued before it
    // was carried out (at once in immediate mode); the device calls it at its drain.
    void QueueCallback(const VKQueuedCallback& callback);
    // Threaded mode: returns once everything queued before it was carried out.
    void Sync();
    // Threaded mode: carries out what is queued, then the thread ends.
    void Shutdown();
    void Destroy();

    Thread* GetThread() const { return m_Thread; }
    int32_t GetMode() const { return m_Mode; }
    VkSemaphore GetRenderFinishedSemaphore() const { return m_RenderFinished; }
    // For checks in immediate mode (the submission thread's state otherwise).
    int32_t GetAcquiredImageIndex() const { return m_AcquiredImageIndex; }
    VKCommandBuffer* GetCommandBuffer() const { return m_CommandBuffer; }

private:
    static void* CommandLoop(void* userData);
    void Run();
    void WriteCode(Command code);
    void Publish();

    void DoSubmit(VkFence fence, VkSemaphore signal);
    void DoPresent(VKSwapChain* swapChain, int32_t imageIndex, VkFence fence);
    void DoDeleteObject(DeferredReleaseNode* object);
    void DoQueueCallback(const VKQueuedCallback& callback);
    void Replay(VKCommandBuffer* const* lists, int32_t count);
    void ReplayStream(VkCommandBuffer primary, VKCommandBuffer& list);
    void EmitPendingBegin(VkCommandBuffer primary, uint64_t first, uint64_t second, bool choosePass);
    void FlushBarriers(VkCommandBuffer primary);
    void FlushSecondaries(VkCommandBuffer primary);
    // The primary buffer's handle, begun when it was not recording.
    VkCommandBuffer EnsurePrimaryRecording();

    void* m_Owner = nullptr;
    const VKContext* m_Handles = nullptr;
    int32_t m_Mode = kModeImmediate;
    VKMemoryFlushList* m_RangeFlusher = nullptr;
    CommandRingBuffer* m_Ring = nullptr;
    Thread* m_Thread = nullptr;
    Semaphore* m_IdleSemaphore = nullptr;
    int32_t m_AcquiredImageIndex = -1;
    VkSemaphore m_WaitSemaphore = VK_NULL_HANDLE;
    VKCommandBuffer* m_CommandBuffer = nullptr;
    VkSemaphore m_RenderFinished = VK_NULL_HANDLE;
    dynamic_array<VkCommandBuffer> m_SubmitList{kMemGfxDevice};
    dynamic_array<VkCommandBuffer> m_PendingSecondaries{kMemGfxDevice};
    dynamic_array<PipelineBarrierBatch> m_PendingBarriers{kMemGfxDevice};
    VkRenderPassBeginInfo* m_PendingBeginInfo = nullptr;
    VkFramebuffer m_LastFramebuffer = VK_NULL_HANDLE;
    VKDeferredCallbacks* m_DeferredCallbacks = nullptr;
    bool m_Started = false;
    // Callbacks written since the last publish: they are published in batches (the
    // next command of another kind, a full batch or a full ring publishes them).
    uint32_t m_UnpublishedCallbacks = 0;
};
