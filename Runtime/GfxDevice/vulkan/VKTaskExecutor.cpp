/*
 * Carries submissions, presents, list replays and deferred releases to the Vulkan queue. In
 * threaded mode each public call writes a command code and its values into a ring buffer, and the
 * submission thread reads them back in Run and acts on them in the same order; in other modes the
 * caller does the work at once. Replay translates recorded streams into one primary command buffer
 * or collects finished primaries, and DoSubmit hands both to the queue. Pending barriers,
 * secondaries and the pass begin point into the recorded lists, so those lists have to stay alive
 * and unchanged until the submission. Initialize comes first, then Start, and Destroy ends it all.
 */
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"

#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKCheckResult.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/CommandRingBuffer.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/threads/ThreadSharedObject.h"

#include <cstring>

namespace
{
constexpr const char* kExecutorSource = "Runtime/GfxDevice/vulkan/VKTaskExecutor";
constexpr const char* kThreadName = "Vulkan Submission Thread";
// The 64th callback in a row publishes the batch. Another command publishes earlier, since Publish
// hands over everything written so far.
constexpr uint32_t kCallbackBatch = 64;

// Reads a value of the stream at an offset (the stream's values are not aligned
// for the type in general).
template<typename T>
T At(const uint8_t* data, size_t offset)
{
    // Copying the bytes avoids a misaligned read through a cast pointer; T has to be trivially
    // copyable for this.
    T value;
    memcpy(&value, data + offset, sizeof(T));
    return value;
}

// Rounds up to the next multiple of 8: 4 gives 8, 8 stays 8 and 20 gives 24. The offsets are
// counted from the start of a stream.
size_t Align8(size_t value)
{
    return (value + 7) & ~size_t(7);
}
}

VKTaskExecutor::~VKTaskExecutor()
{
    // Destroy nulls what it frees, so an earlier explicit call leaves nothing to do here. The
    // context has to outlive the executor while the semaphore still exists.
    Destroy();
}

// Ring, thread and idle semaphore exist only in threaded mode, and the thread does not run before
// Start. The pointers are overwritten without being freed, so a second Initialize needs a Destroy
// before it.
void VKTaskExecutor::Initialize(void* owner, const VKContext* handles, int32_t mode, VKMemoryFlushList* rangeFlusher)
{
    m_Owner = owner;
    m_Handles = handles;
    m_Mode = mode;
    m_RangeFlusher = rangeFlusher;
    m_AcquiredImageIndex = -1;
    m_WaitSemaphore = VK_NULL_HANDLE;
    m_CommandBuffer = nullptr;
    m_PendingBeginInfo = nullptr;
    m_LastFramebuffer = VK_NULL_HANDLE;
    if (m_Mode == kModeThreaded)
    {
        m_Ring = QUARN_NEW(CommandRingBuffer, kMemUtility)(CommandRingBuffer::kModeThreaded, kRingSize, kMemUtility);
        m_Thread = QUARN_NEW(Thread, kMemGfxDevice)();
        m_Thread->SetName(kThreadName);
        m_IdleSemaphore = QUARN_NEW(Semaphore, kMemThread)();
    }
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // Not reported: a refused semaphore stays null, and the submissions go without it.
    g_Vulkan.vkCreateSemaphore(m_Handles->device, &info, nullptr, &m_RenderFinished);
}

// A second call does nothing while the thread runs. The loop reads the ring and the idle
// semaphore, so Initialize must have made them.
void VKTaskExecutor::Start()
{
    if (m_Mode != kModeThreaded || m_Started)
        return;
    m_Started = true;
    m_Thread->Run(CommandLoop, this, 0, -1);
}

// The code goes in as 4 bytes with 4-byte alignment, just as Run reads it. The values that follow
// must match Run in type, order and alignment too; one difference would shift every later read.
void VKTaskExecutor::WriteCode(Command code)
{
    m_Ring->WriteValueType<uint32_t>(uint32_t(code), 4);
}

// The count restarts because batched callbacks written before this point go out with the current
// command.
void VKTaskExecutor::Publish()
{
    m_UnpublishedCallbacks = 0;
    m_Ring->WriteSubmitData();
}

// In threaded mode the submission thread blocks, not the caller, and the commands behind this one
// wait with it. The semaphore has to live until that wait is over.
void VKTaskExecutor::WaitOnSemaphore(Semaphore* semaphore)
{
    if (m_Mode != kModeThreaded)
    {
        semaphore->Wait();
        return;
    }
    WriteCode(kCommandWaitOnSemaphore);
    m_Ring->WriteValueType<Semaphore*>(semaphore, 8);
    Publish();
}

// The semaphore serves the next submission only: DoSubmit waits on it once and then clears it.
void VKTaskExecutor::SetAcquireWait(int32_t imageIndex, VkSemaphore semaphore)
{
    if (m_Mode != kModeThreaded)
    {
        m_AcquiredImageIndex = imageIndex;
        m_WaitSemaphore = semaphore;
        return;
    }
    WriteCode(kCommandSetAcquireWait);
    m_Ring->WriteValueType<int32_t>(imageIndex, 4);
    m_Ring->WriteValueType<VkSemaphore>(semaphore, 8);
    Publish();
}

// Only the pointer travels, so the command buffer must stay alive until a later command has
// replaced or cleared it on the executing side.
void VKTaskExecutor::SetCommandBuffer(VKCommandBuffer* commands)
{
    if (m_Mode != kModeThreaded)
    {
        m_CommandBuffer = commands;
        return;
    }
    WriteCode(kCommandSetCommandBuffer);
    m_Ring->WriteValueType<VKCommandBuffer*>(commands, 8);
    Publish();
}

void VKTaskExecutor::ClearCommandBuffer()
{
    if (m_Mode != kModeThreaded)
    {
        m_CommandBuffer = nullptr;
        return;
    }
    WriteCode(kCommandClearCommandBuffer);
    Publish();
}

// Submits without signalling a semaphore; only SubmitAndPresent passes one on for the present.
void VKTaskExecutor::Submit(VkFence fence)
{
    if (m_Mode != kModeThreaded)
    {
        DoSubmit(fence, VK_NULL_HANDLE);
        return;
    }
    WriteCode(kCommandSubmit);
    m_Ring->WriteValueType<VkFence>(fence, 8);
    Publish();
}

// The array of pointers is copied into the ring, so the caller may reuse it at once. The lists
// themselves are not copied: the submission thread reads, and partly writes, their streams later.
void VKTaskExecutor::ExecuteRecordedLists(VKCommandBuffer* const* lists, int32_t count)
{
    // Replay looks at the first list to choose its path, so an empty array must not get that far.
    if (count <= 0)
        return;
    if (m_Mode != kModeThreaded)
    {
        Replay(lists, count);
        return;
    }
    WriteCode(kCommandExecuteRecordedLists);
    m_Ring->WriteValueType<int32_t>(count, 4);
    // One block, as the queue side reads it: written pointer by pointer, a list that
    // meets the end of the ring would wrap at another place than the reading.
    const uint32_t size = uint32_t(count) * uint32_t(sizeof(VKCommandBuffer*));
    // With 8-byte pointers, three lists take one contiguous block of 24 bytes, which Run fetches
    // with the same size and alignment.
    if (void* destination = m_Ring->GetWriteDataPointer(size, 8))
        memcpy(destination, lists, size);
    Publish();
}

// The reference is dropped in queue order, after every command written before it, so objects those
// commands use are still held while they run.
void VKTaskExecutor::ReleaseObject(const ThreadSharedObject* object)
{
    if (m_Mode != kModeThreaded)
    {
        if (object != nullptr)
            object->Release();
        return;
    }
    WriteCode(kCommandReleaseObject);
    m_Ring->WriteValueType<const ThreadSharedObject*>(object, 8);
    Publish();
}

// Passes ownership on: the object is deleted after the commands queued before it, and the caller
// must not touch it again.
void VKTaskExecutor::DeleteObject(DeferredReleaseNode* object)
{
    if (m_Mode != kModeThreaded)
    {
        DoDeleteObject(object);
        return;
    }
    WriteCode(kCommandDeleteObject);
    m_Ring->WriteValueType<DeferredReleaseNode*>(object, 8);
    Publish();
}

// The swap chain is used later, on the submission thread, so it has to outlive this command; a
// Sync beforehand makes sure of that.
void VKTaskExecutor::SubmitAndPresent(VKSwapChain* swapChain, int32_t imageIndex, VkFence fence)
{
    if (m_Mode != kModeThreaded)
    {
        DoPresent(swapChain, imageIndex, fence);
        return;
    }
    WriteCode(kCommandSubmitAndPresent);
    m_Ring->WriteValueType<VKSwapChain*>(swapChain, 8);
    m_Ring->WriteValueType<int32_t>(imageIndex, 4);
    m_Ring->WriteValueType<VkFence>(fence, 8);
    Publish();
}

// The callback is stored by value and keeps its place among the other commands, but it may stay
// unseen by the thread until the next Publish.
void VKTaskExecutor::QueueCallback(const VKQueuedCallback& callback)
{
    if (m_Mode != kModeThreaded)
    {
        DoQueueCallback(callback);
        return;
    }
    WriteCode(kCommandQueueCallback);
    m_Ring->WriteValueType<VKQueuedCallback>(callback, 8);
    // Each publish hands a cache line to the submission thread; callbacks need no
    // promptness of their own, so they go in batches.
    if (++m_UnpublishedCallbacks >= kCallbackBatch)
        Publish();
}

// Commands are taken in order, so the answer to this one proves that all earlier ones were carried
// out, batched callbacks included. It says nothing about the GPU, which may still be working on
// what was submitted.
void VKTaskExecutor::Sync()
{
    if (m_Mode != kModeThreaded || !m_Started)
        return;
    // Every post of the idle semaphore answers one Sync, each waited for: no
    // earlier post can be left over.
    WriteCode(kCommandSync);
    Publish();
    m_IdleSemaphore->Wait();
}

// Quit is the last command in the ring, so everything queued before it still runs before the
// thread is joined.
void VKTaskExecutor::Shutdown()
{
    if (m_Mode != kModeThreaded || !m_Started)
        return;
    WriteCode(kCommandQuit);
    Publish();
    m_Thread->WaitForExit(false);
    m_Started = false;
}

// The thread is joined first because Run uses the ring and the idle semaphore until it returns.
void VKTaskExecutor::Destroy()
{
    if (m_Thread != nullptr)
    {
        Shutdown();
        QuarnDelete(m_Thread, kMemGfxDevice);
        m_Thread = nullptr;
    }
    if (m_IdleSemaphore != nullptr)
        QuarnDelete(m_IdleSemaphore, kMemThread);
    m_IdleSemaphore = nullptr;
    if (m_Ring != nullptr)
        QuarnDelete(m_Ring, kMemUtility);
    m_Ring = nullptr;
    // Vulkan requires that no submitted work still uses a semaphore when it is destroyed, so the
    // queue must be finished with it by now.
    if (m_RenderFinished != VK_NULL_HANDLE)
        g_Vulkan.vkDestroySemaphore(m_Handles->device, m_RenderFinished, nullptr);
    m_RenderFinished = VK_NULL_HANDLE;
    m_SubmitList.clear();
    m_PendingSecondaries.clear();
    m_PendingBarriers.clear();
}

// The user data is the executor that Start passed as this.
void* VKTaskExecutor::CommandLoop(void* userData)
{
    static_cast<VKTaskExecutor*>(userData)->Run();
    return nullptr;
}

// Most cases copy their values into locals or members and give the ring space back before doing
// the work, so a long wait or present does not hold room the writer may need. Replaying lists is
// different, as it reads the pointers inside the ring.
void VKTaskExecutor::Run()
{
    CommandRingBuffer& ring = *m_Ring;
    for (;;)
    {
        const uint32_t code = ring.ReadValueType<uint32_t>(4);
        switch (code)
        {
        case kCommandWaitOnSemaphore:
        {
            Semaphore* semaphore = ring.ReadValueType<Semaphore*>(8);
            ring.ReadReleaseData();
            semaphore->Wait();
            break;
        }
        case kCommandSetAcquireWait:
        {
            m_AcquiredImageIndex = ring.ReadValueType<int32_t>(4);
            m_WaitSemaphore = ring.ReadValueType<VkSemaphore>(8);
            ring.ReadReleaseData();
            break;
        }
        case kCommandSetCommandBuffer:
            m_CommandBuffer = ring.ReadValueType<VKCommandBuffer*>(8);
            ring.ReadReleaseData();
            break;
        case kCommandClearCommandBuffer:
            ring.ReadReleaseData();
            m_CommandBuffer = nullptr;
            break;
        case kCommandSubmit:
        {
            const VkFence fence = ring.ReadValueType<VkFence>(8);
            ring.ReadReleaseData();
            DoSubmit(fence, VK_NULL_HANDLE);
            break;
        }
        case kCommandExecuteRecordedLists:
        {
            const int32_t count = ring.ReadValueType<int32_t>(4);
            // The pointers are replayed where they lie; the room is given back after.
            const void* lists = count > 0 ? ring.GetReadDataPointer(uint32_t(count) * uint32_t(sizeof(void*)), 8) : nullptr;
            if (lists != nullptr)
                Replay(static_cast<VKCommandBuffer* const*>(lists), count);
            ring.ReadReleaseData();
            break;
        }
        case kCommandReleaseObject:
        {
            const ThreadSharedObject* object = ring.ReadValueType<const ThreadSharedObject*>(8);
            ring.ReadReleaseData();
            if (object != nullptr)
                object->Release();
            break;
        }
        case kCommandDeleteObject:
        {
            DeferredReleaseNode* object = ring.ReadValueType<DeferredReleaseNode*>(8);
            ring.ReadReleaseData();
            DoDeleteObject(object);
            break;
        }
        case kCommandSubmitAndPresent:
        {
            VKSwapChain* swapChain = ring.ReadValueType<VKSwapChain*>(8);
            const int32_t imageIndex = ring.ReadValueType<int32_t>(4);
            const VkFence fence = ring.ReadValueType<VkFence>(8);
            ring.ReadReleaseData();
            DoPresent(swapChain, imageIndex, fence);
            break;
        }
        // Does nothing, but its two values must be read so that the next code is found at the
        // right place.
        case kCommandReserved:
            ring.ReadValueType<int32_t>(4);
            ring.ReadValueType<int32_t>(4);
            ring.ReadReleaseData();
            break;
        case kCommandQueueCallback:
        {
            const VKQueuedCallback callback = ring.ReadValueType<VKQueuedCallback>(8);
            ring.ReadReleaseData();
            DoQueueCallback(callback);
            break;
        }
        case kCommandSync:
            ring.ReadReleaseData();
            m_IdleSemaphore->Signal();
            break;
        // The only way out of the loop; Shutdown is waiting for the thread to end.
        case kCommandQuit:
            ring.ReadReleaseData();
            return;
        default:
            ring.ReadReleaseData();
            break;
        }
    }
}

// Begins the current command buffer on first use, so a frame that replays nothing opens no
// recording here. Null means that no command buffer is set, and callers must check for it.
VkCommandBuffer VKTaskExecutor::EnsurePrimaryRecording()
{
    if (m_CommandBuffer == nullptr)
        return VK_NULL_HANDLE;
    if (m_CommandBuffer->GetCurrent() == VK_NULL_HANDLE)
        m_CommandBuffer->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    return m_CommandBuffer->GetCurrent();
}

// Closes the recording and submits everything collected. The submission goes out even with no
// command buffers, since the fence and the semaphores still have to take effect.
void VKTaskExecutor::DoSubmit(VkFence fence, VkSemaphore signal)
{
    // A list may end with barriers that no later command flushed; they go into the primary before
    // it is closed.
    if (!m_PendingSecondaries.empty() || !m_PendingBarriers.empty())
    {
        const VkCommandBuffer primary = EnsurePrimaryRecording();
        if (primary != VK_NULL_HANDLE)
        {
            FlushBarriers(primary);
            FlushSecondaries(primary);
        }
        else
        {
            // Nothing to record them on: they cannot outlive the lists they point into.
            m_PendingBarriers.clear();
            m_PendingSecondaries.clear();
        }
        m_PendingBeginInfo = nullptr;
    }
    // The replayed primary goes behind the finished primaries already collected and so comes last
    // in submission order.
    if (m_CommandBuffer != nullptr && m_CommandBuffer->GetCurrent() != VK_NULL_HANDLE)
        m_SubmitList.push_back(m_CommandBuffer->End());
    // Host writes to non-coherent memory must be flushed before the submission that reads them.
    if (m_RangeFlusher != nullptr)
        m_RangeFlusher->Flush();

    // Stages ahead of colour output may run before the acquired image is ready; only that stage
    // waits for the semaphore.
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    // With a count of 0 Vulkan ignores the array pointer, so the address of a null handle may be
    // passed. The same holds for the signal semaphore below.
    info.waitSemaphoreCount = m_WaitSemaphore != VK_NULL_HANDLE ? 1 : 0;
    info.pWaitSemaphores = &m_WaitSemaphore;
    info.pWaitDstStageMask = &waitStage;
    info.commandBufferCount = uint32_t(m_SubmitList.size());
    info.pCommandBuffers = m_SubmitList.data();
    info.signalSemaphoreCount = signal != VK_NULL_HANDLE ? 1 : 0;
    info.pSignalSemaphores = &signal;
    const VkResult result = g_Vulkan.vkQueueSubmit(m_Handles->queue, 1, &info, fence);
    if (result != VK_SUCCESS)
        VKReportResult(result, kExecutorSource, 800);
    // Only now may the device's thread wait on the fence (it comes from the device's
    // pool); a refused submission never signals it, and the pool is told so.
    if (fence != VK_NULL_HANDLE)
        VKFence::NoteSubmitted(result == VK_SUCCESS);
    // One signal satisfies one wait. Kept here, the semaphore would make the next submission wait
    // for a signal already used up.
    m_WaitSemaphore = VK_NULL_HANDLE;
    m_SubmitList.clear();
    // The next submission starts without a previous pass, so its first pass cannot match an
    // earlier framebuffer.
    m_LastFramebuffer = VK_NULL_HANDLE;
}

// The submission signals the semaphore the present waits on, so it has to come first. Without a
// swap chain or with a negative index the work and the fence are still submitted and only the
// present is left out.
void VKTaskExecutor::DoPresent(VKSwapChain* swapChain, int32_t imageIndex, VkFence fence)
{
    DoSubmit(fence, m_RenderFinished);
    if (swapChain != nullptr && imageIndex >= 0)
        swapChain->Present(m_RenderFinished, uint32_t(imageIndex));
}

void VKTaskExecutor::DoDeleteObject(DeferredReleaseNode* object)
{
    if (object != nullptr)
        QuarnDelete(object, kMemGfxDevice);
}

// Without a deferred queue the callback runs at once on the executing thread, and a null function
// is ignored.
void VKTaskExecutor::DoQueueCallback(const VKQueuedCallback& callback)
{
    if (m_DeferredCallbacks != nullptr)
        m_DeferredCallbacks->QueueDeferredCallback(callback);
    else if (callback.function != nullptr)
        callback.function(callback.data);
}

// ---- Replay of recorded lists.

void VKTaskExecutor::Replay(VKCommandBuffer* const* lists, int32_t count)
{
    // The first list decides for the whole array, so one call must not mix primary lists with
    // others.
    if (lists[0]->GetKind() == VKCommandBuffer::kPrimary)
    {
        // Primary lists are submitted as they are: their streams name only buffers.
        for (int32_t i = 0; i < count; ++i)
        {
            VKCommandBuffer& list = *lists[i];
            // Vulkan accepts only command buffers whose recording has ended, so an open list is
            // closed before its stream is read.
            if (list.GetCurrent() != VK_NULL_HANDLE)
                list.End();
            const GrowableBuffer& stream = list.GetStream();
            const uint8_t* data = stream.GetData();
            // Each record is 16 bytes, with the opcode at 0 and the handle at 8. A stream of 32
            // used bytes yields the handles at 8 and 24; the first other opcode ends the scan.
            for (size_t at = 0; at + 16 <= stream.GetUsed() && At<uint32_t>(data, at) == VKCommandBuffer::kOpExecute; at += 16)
                m_SubmitList.push_back(At<VkCommandBuffer>(data, at + 8));
        }
        return;
    }
    const VkCommandBuffer primary = EnsurePrimaryRecording();
    if (primary == VK_NULL_HANDLE)
        return;
    // Pending barriers and an open pass carry over from one list to the next, so the order of the
    // lists matters.
    for (int32_t i = 0; i < count; ++i)
        ReplayStream(primary, *lists[i]);
}

// Each batch keeps its own call, in recorded order. A pass begin is itself held back, so barriers
// met in its first subpass are recorded ahead of the pass.
void VKTaskExecutor::FlushBarriers(VkCommandBuffer primary)
{
    for (const PipelineBarrierBatch& batch : m_PendingBarriers)
        g_Vulkan.vkCmdPipelineBarrier(primary, batch.sourceStages, batch.destinationStages, 0, 0, nullptr, batch.bufferBarrierCount,
            batch.bufferBarriers, batch.imageBarrierCount, batch.imageBarriers);
    m_PendingBarriers.clear();
}

void VKTaskExecutor::FlushSecondaries(VkCommandBuffer primary)
{
    // vkCmdExecuteCommands does not allow a count of 0.
    if (m_PendingSecondaries.empty())
        return;
    g_Vulkan.vkCmdExecuteCommands(primary, uint32_t(m_PendingSecondaries.size()), m_PendingSecondaries.data());
    m_PendingSecondaries.clear();
}

// Emits the held-back pass begin once the end or the next subpass is reached. With no begin
// waiting, an earlier subpass already emitted it; the framebuffer is then forgotten, so the
// following pass takes the first variant.
void VKTaskExecutor::EmitPendingBegin(VkCommandBuffer primary, uint64_t first, uint64_t second, bool choosePass)
{
    if (m_PendingBeginInfo == nullptr)
    {
        m_LastFramebuffer = VK_NULL_HANDLE;
        return;
    }
    // With both handles given, passes on framebuffers A, A, B take first, second, first. If either
    // is 0, the render pass recorded in the info stays.
    if (choosePass && first != 0 && second != 0)
    {
        // Nothing was recorded inside the pass: the same framebuffer as the pass
        // before keeps what that pass left (the variant loads what it does not clear).
        m_PendingBeginInfo->renderPass =
            reinterpret_cast<VkRenderPass>(m_PendingBeginInfo->framebuffer == m_LastFramebuffer ? second : first);
    }
    m_LastFramebuffer = m_PendingBeginInfo->framebuffer;
    // Subpasses begun this way may contain only secondary command buffers, which is why
    // secondaries are collected and run together.
    g_Vulkan.vkCmdBeginRenderPass(primary, m_PendingBeginInfo, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    m_PendingBeginInfo = nullptr;
}

// Walks the records from front to back. Every case must move the offset by exactly the recorded
// size, or the next opcode is read from the middle of a value. Pending entries point into this
// stream, so it must not move or be reset before they are flushed.
void VKTaskExecutor::ReplayStream(VkCommandBuffer primary, VKCommandBuffer& list)
{
    // Mutable because a pass begin is completed in place, with its clear values here and its
    // render pass in EmitPendingBegin.
    uint8_t* data = list.GetMutableStream().GetData();
    const size_t used = list.GetStream().GetUsed();
    size_t at = 0;
    while (at + 4 <= used)
    {
        const uint32_t opcode = At<uint32_t>(data, at);
        // Payloads holding 64-bit handles start at the next multiple of 8 behind the opcode: a
        // record at 0 has its payload at 8, one at 12 has it at 16.
        const size_t a8 = Align8(at + 4);
        switch (opcode)
        {
        case VKCommandBuffer::kOpExecute:
        {
            FlushBarriers(primary);
            VkCommandBuffer secondary = At<VkCommandBuffer>(data, a8);
            // While a begin is held back the secondary has to wait for it. Outside a pass, or in a
            // later subpass whose begin is already out, it is executed directly.
            if (m_PendingBeginInfo != nullptr)
                m_PendingSecondaries.push_back(secondary);
            else
                g_Vulkan.vkCmdExecuteCommands(primary, 1, &secondary);
            at = a8 + 8;
            break;
        }
        case VKCommandBuffer::kOpBeginRenderPass:
        {
            FlushBarriers(primary);
            VkRenderPassBeginInfo* info = reinterpret_cast<VkRenderPassBeginInfo*>(data + a8);
            // The clear values lie right behind the 64-byte structure, so the pointer is set to
            // their present address. With the payload at 8 and two clear values of 16 bytes, the
            // next record starts at 8 + 64 + 32 = 104.
            info->pClearValues = reinterpret_cast<const VkClearValue*>(data + a8 + 64);
            m_PendingBeginInfo = info;
            at = a8 + 64 + 16 * size_t(info->clearValueCount);
            break;
        }
        case VKCommandBuffer::kOpEndRenderPass:
            // The order is fixed: barriers before the pass opens, then the begin, its secondaries
            // and the end.
            FlushBarriers(primary);
            EmitPendingBegin(primary, At<uint64_t>(data, a8), At<uint64_t>(data, a8 + 8), true);
            FlushSecondaries(primary);
            g_Vulkan.vkCmdEndRenderPass(primary);
            at = a8 + 16;
            break;
        case VKCommandBuffer::kOpNextSubpass:
            FlushBarriers(primary);
            // No variant is chosen here, so the pass begins with the render pass recorded in its
            // info.
            EmitPendingBegin(primary, 0, 0, false);
            FlushSecondaries(primary);
            g_Vulkan.vkCmdNextSubpass(primary, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
            at += 4;
            break;
        case VKCommandBuffer::kOpImageBarrier:
        case VKCommandBuffer::kOpBufferBarrier:
        {
            PipelineBarrierBatch batch = {};
            // These fields are 32-bit and follow the opcode directly; only the array is aligned.
            // For a record at 4 the count is at 16 and the array at 24.
            batch.sourceStages = At<uint32_t>(data, at + 4);
            batch.destinationStages = At<uint32_t>(data, at + 8);
            const uint32_t count = At<uint32_t>(data, at + 12);
            const size_t array = Align8(at + 16);
            if (opcode == VKCommandBuffer::kOpImageBarrier)
            {
                batch.imageBarrierCount = count;
                batch.imageBarriers = reinterpret_cast<const VkImageMemoryBarrier*>(data + array);
                at = array + sizeof(VkImageMemoryBarrier) * count;
            }
            else
            {
                batch.bufferBarrierCount = count;
                batch.bufferBarriers = reinterpret_cast<const VkBufferMemoryBarrier*>(data + array);
                at = array + sizeof(VkBufferMemoryBarrier) * count;
            }
            // The batch holds a pointer to the barriers, not a copy, and waits for the next
            // command that flushes.
            m_PendingBarriers.push_back(batch);
            break;
        }
        case VKCommandBuffer::kOpClearDepthStencilImage:
        {
            FlushBarriers(primary);
            const VkClearDepthStencilValue value = At<VkClearDepthStencilValue>(data, a8 + 12);
            const uint32_t count = At<uint32_t>(data, a8 + 20);
            g_Vulkan.vkCmdClearDepthStencilImage(primary, At<VkImage>(data, a8), VkImageLayout(At<uint32_t>(data, a8 + 8)), &value, count,
                reinterpret_cast<const VkImageSubresourceRange*>(data + a8 + 24));
            // A range is 20 bytes, so a record may end off an 8-byte boundary: payload at 8 with
            // one range ends at 52, and the next payload starts at 56.
            at = a8 + 24 + sizeof(VkImageSubresourceRange) * count;
            break;
        }
        case VKCommandBuffer::kOpClearColorImage:
        {
            FlushBarriers(primary);
            // The colour value takes 16 bytes against 8 for depth and stencil, which moves the
            // count to 28 and the ranges to 32.
            const VkClearColorValue value = At<VkClearColorValue>(data, a8 + 12);
            const uint32_t count = At<uint32_t>(data, a8 + 28);
            g_Vulkan.vkCmdClearColorImage(primary, At<VkImage>(data, a8), VkImageLayout(At<uint32_t>(data, a8 + 8)), &value, count,
                reinterpret_cast<const VkImageSubresourceRange*>(data + a8 + 32));
            at = a8 + 32 + sizeof(VkImageSubresourceRange) * count;
            break;
        }
        case VKCommandBuffer::kOpCopyBuffer:
        {
            FlushBarriers(primary);
            const uint32_t count = At<uint32_t>(data, a8 + 16);
            g_Vulkan.vkCmdCopyBuffer(primary, At<VkBuffer>(data, a8), At<VkBuffer>(data, a8 + 8), count,
                reinterpret_cast<const VkBufferCopy*>(data + a8 + 24));
            at = a8 + 24 + sizeof(VkBufferCopy) * count;
            break;
        }
        case VKCommandBuffer::kOpCopyImage:
        case VKCommandBuffer::kOpBlitImage:
        case VKCommandBuffer::kOpResolveImage:
        {
            // The three commands share one header and differ in the size of a region; only a blit
            // has a value behind its regions.
            FlushBarriers(primary);
            const VkImage source = At<VkImage>(data, a8);
            const VkImageLayout sourceLayout = VkImageLayout(At<uint32_t>(data, a8 + 8));
            const VkImage destination = At<VkImage>(data, a8 + 16);
            const VkImageLayout destinationLayout = VkImageLayout(At<uint32_t>(data, a8 + 24));
            const uint32_t count = At<uint32_t>(data, a8 + 28);
            const uint8_t* regions = data + a8 + 32;
            if (opcode == VKCommandBuffer::kOpCopyImage)
            {
                g_Vulkan.vkCmdCopyImage(primary, source, sourceLayout, destination, destinationLayout, count,
                    reinterpret_cast<const VkImageCopy*>(regions));
                at = a8 + 32 + sizeof(VkImageCopy) * count;
            }
            else if (opcode == VKCommandBuffer::kOpResolveImage)
            {
                g_Vulkan.vkCmdResolveImage(primary, source, sourceLayout, destination, destinationLayout, count,
                    reinterpret_cast<const VkImageResolve*>(regions));
                at = a8 + 32 + sizeof(VkImageResolve) * count;
            }
            else
            {
                // The filter follows the last region. With the payload at 8 and one 80-byte region
                // it lies at 120, and the next record starts at 124.
                const size_t filterAt = a8 + 32 + sizeof(VkImageBlit) * count;
                g_Vulkan.vkCmdBlitImage(primary, source, sourceLayout, destination, destinationLayout, count,
                    reinterpret_cast<const VkImageBlit*>(regions), VkFilter(At<uint32_t>(data, filterAt)));
                at = filterAt + 4;
            }
            break;
        }
        case VKCommandBuffer::kOpCopyBufferToImage:
        {
            FlushBarriers(primary);
            const uint32_t count = At<uint32_t>(data, a8 + 20);
            g_Vulkan.vkCmdCopyBufferToImage(primary, At<VkBuffer>(data, a8), At<VkImage>(data, a8 + 8),
                VkImageLayout(At<uint32_t>(data, a8 + 16)), count, reinterpret_cast<const VkBufferImageCopy*>(data + a8 + 24));
            at = a8 + 24 + sizeof(VkBufferImageCopy) * count;
            break;
        }
        case VKCommandBuffer::kOpCopyImageToBuffer:
        {
            FlushBarriers(primary);
            // The buffer handle comes after the image and its layout here, so count and regions
            // lie 4 and 8 bytes further on than in the opposite copy.
            const uint32_t count = At<uint32_t>(data, a8 + 24);
            g_Vulkan.vkCmdCopyImageToBuffer(primary, At<VkImage>(data, a8), VkImageLayout(At<uint32_t>(data, a8 + 8)),
                At<VkBuffer>(data, a8 + 16), count, reinterpret_cast<const VkBufferImageCopy*>(data + a8 + 32));
            at = a8 + 32 + sizeof(VkBufferImageCopy) * count;
            break;
        }
        // This record and the next put nothing into the primary; only their length matters, 40
        // payload bytes here and the bare opcode there.
        case 14:
            at = a8 + 40;
            break;
        case 15:
            at += 4;
            break;
        case 16:
        {
            const VkPipelineStageFlagBits stage = VkPipelineStageFlagBits(At<uint32_t>(data, at + 4));
            // The stage sits between opcode and pool, so the pool is aligned from 8 bytes on: a
            // record at 4 has its stage at 8, its pool at 16 and ends at 28.
            const size_t b = Align8(at + 8);
            g_Vulkan.vkCmdWriteTimestamp(primary, stage, At<VkQueryPool>(data, b), At<uint32_t>(data, b + 8));
            at = b + 12;
            break;
        }
        case 17:
        {
            const VkQueryPool pool = At<VkQueryPool>(data, a8);
            const uint32_t queries = At<uint32_t>(data, a8 + 8);
            // Each query fills 16 bytes, a 64-bit result and a 64-bit availability value, so three
            // queries take 48 bytes from the buffer's start. Without the wait flag an unfinished
            // query reports availability 0. The copy must precede the reset, which discards the
            // results.
            g_Vulkan.vkCmdCopyQueryPoolResults(primary, pool, 0, queries, At<VkBuffer>(data, a8 + 16), 0, 16,
                VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
            g_Vulkan.vkCmdResetQueryPool(primary, pool, 0, queries);
            at = a8 + 24;
            break;
        }
        // Its length is unknown, so the start of the next record cannot be found.
        default:
            // An unknown opcode ends this list's replay.
            return;
        }
    }
}
