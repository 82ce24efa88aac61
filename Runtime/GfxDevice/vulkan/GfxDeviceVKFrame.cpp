// The device's frame: command buffers and their submission, the command-buffer
// states, the back buffer's acquisition, render targets and clears, the present and
// flushes.
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"

#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/RenderPassFromTargets.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/DynamicVertexBufferVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKVertexDeclarations.h"
#include "Runtime/GfxDevice/vulkan/internal/GraphicsJobsMode.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/ThreadSharedObject.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstddef>

// ---- Command buffers and submission.

VKCommandBuffer* GfxDeviceVK::NewCommandBuffer()
{
    return QUARN_NEW(VKCommandBuffer, kMemGfxDevice)(
        m_VKContext->device, m_VKContext->queueFamilyIndex, GetGraphicsCapsVK().qualcommRecreateCommandPools);
}

VKCommandBuffer* GfxDeviceVK::AcquirePrimaryCommandBuffer()
{
    VKCommandBuffer* commands = nullptr;
    if (!m_PrimaryFree.empty())
    {
        commands = m_PrimaryFree.back();
        m_PrimaryFree.pop_back();
    }
    else
        commands = NewCommandBuffer();
    commands->Reset(m_FenceValue);
    return commands;
}

VKCommandBuffer* GfxDeviceVK::AcquireWorkerCommandBuffer()
{
    VKCommandBuffer* commands = nullptr;
    {
        MutexAutoLock lock(m_WorkerPoolLock);
        if (!m_WorkerFree.empty())
        {
            commands = m_WorkerFree.back();
            m_WorkerFree.pop_back();
        }
    }
    if (commands == nullptr)
        commands = NewCommandBuffer();
    commands->Reset(m_FenceValue);
    return commands;
}

VKCommandBuffer* GfxDeviceVK::GetUploadCommandBuffer()
{
    if (m_UploadCommandBuffer == nullptr)
        m_UploadCommandBuffer = AcquirePrimaryCommandBuffer();
    if (m_UploadCommandBuffer->GetKind() == VKCommandBuffer::kNotRecording)
        m_UploadCommandBuffer->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    return m_UploadCommandBuffer;
}

VkSemaphore GfxDeviceVK::AcquireSemaphore()
{
    if (!m_SemaphoreFree.empty())
    {
        const VkSemaphore semaphore = m_SemaphoreFree.back();
        m_SemaphoreFree.pop_back();
        return semaphore;
    }
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VkSemaphore semaphore = VK_NULL_HANDLE;
    g_Vulkan.vkCreateSemaphore(m_VKContext->device, &info, nullptr, &semaphore);
    return semaphore;
}

GfxDeviceVK::JobSemaphore* GfxDeviceVK::AcquireJobSemaphore()
{
    if (!m_JobSemaphoreFree.empty())
    {
        JobSemaphore* semaphore = m_JobSemaphoreFree.back();
        m_JobSemaphoreFree.pop_back();
        return semaphore;
    }
    JobSemaphore* semaphore = QUARN_NEW(JobSemaphore, kMemGfxDevice);
    semaphore->pending.store(0, std::memory_order_relaxed);
    return semaphore;
}

template<typename T>
void GfxDeviceVK::Recycle(dynamic_array<InFlight<T>>& inFlight, dynamic_array<T>& free, uint64_t completed)
{
    // Appended in fence order: the first unfinished entry ends the scan.
    size_t finished = 0;
    while (finished < inFlight.size() && inFlight[finished].fenceValue <= completed)
        free.push_back(inFlight[finished++].value);
    if (finished > 0)
        inFlight.erase(inFlight.begin(), inFlight.begin() + finished);
}

void GfxDeviceVK::RecycleCompletedWork()
{
    GetVKResourceListeners().Notify(kVKEventRecycle);
    m_ReleaseQueue.ProcessCompleted();
    // Jobs still pending may be looking declarations up without the cache's lock.
    if (m_PendingJobFences.empty())
        CommitVertexDeclarations();
    Recycle(m_SemaphoreInFlight, m_SemaphoreFree, VKFence::GetLastCompletedValue());
    Recycle(m_JobSemaphoreInFlight, m_JobSemaphoreFree, VKFence::GetLastCompletedValue());
    Recycle(m_PrimaryInFlight, m_PrimaryFree, VKFence::GetLastCompletedValue());
    // The drain point of the deferred-callback queue: what the executor handed over
    // runs here, on the device's thread, outside the worker pool lock.
    m_DeferredCallbacks.RunQueued();
    MutexAutoLock lock(m_WorkerPoolLock);
    Recycle(m_WorkerInFlight, m_WorkerFree, VKFence::GetLastCompletedValue());
}

void GfxDeviceVK::UpdateFences()
{
    // The pool waits only on fences the submission thread has handed to the queue. With
    // every fence in flight and the oldest still waiting in the executor's ring, that
    // thread catches up first, so that the next submission finds a free fence.
    if (VKFence::IsWaitingForSubmission())
        m_TaskExecutor->Sync();
    VKFence::Update(m_VKContext->device);
}

void GfxDeviceVK::CommitVertexDeclarations()
{
    if (m_VertexDeclarations != nullptr)
        m_VertexDeclarations->CommitPending();
}

void GfxDeviceVK::SubmitUploads(uint64_t fenceValue)
{
    if (m_UploadCommandBuffer == nullptr || m_UploadCommandBuffer->GetCurrent() == VK_NULL_HANDLE)
        return;
    // Uploads go first, in the same submission.
    m_TaskExecutor->ExecuteRecordedLists(&m_UploadCommandBuffer, 1);
    ParkPrimary(fenceValue, m_UploadCommandBuffer);
    m_UploadCommandBuffer = nullptr;
}

void GfxDeviceVK::SubmitCurrentContext(uint64_t fenceValue)
{
    if (m_CurrentCommandBuffer == nullptr)
        return;
    // The context's secondary buffers are complete; the replay places them on the
    // primary buffer in the order its stream names them.
    if (m_CurrentCommandBuffer->GetCurrent() != VK_NULL_HANDLE)
        m_CurrentCommandBuffer->End();
    m_TaskExecutor->ExecuteRecordedLists(&m_CurrentCommandBuffer, 1);
    ParkWorker(fenceValue, m_CurrentCommandBuffer);
    m_CurrentCommandBuffer = nullptr;
    m_CommandBufferState = kNoCommandBuffer;
}

void GfxDeviceVK::SubmitCommandBuffers(bool continueRecording)
{
    if (m_TaskExecutor == nullptr || m_PrimaryCommandBuffer == nullptr)
        return;
    // Nothing is recorded yet: the submission only carries the frame's fence, so that
    // everything stamped with the value counts as finished once it signals.
    m_GeometryRing->FlushAndCopy(nullptr);
    m_ConstantsRing->FlushAndCopy(nullptr);
    const uint64_t submitted = m_FenceValue;
    SubmitUploads(submitted);
    SubmitCurrentContext(submitted);
    UpdateFences();
    const VkFence fence = VKFence::Submit(m_VKContext->device, m_FenceValue);
    PassFenceValueToDynamicBuffer();
    m_TaskExecutor->Submit(fence);
    ReplacePrimary(submitted, continueRecording);
}

void GfxDeviceVK::PassFenceValueToDynamicBuffer()
{
    // Only this device makes its buffer (CreateDynamicVertexBuffer).
    if (DynamicVertexBuffer* buffer = __atomic_load_n(&m_DynamicVBO, __ATOMIC_ACQUIRE))
        static_cast<DynamicVertexBufferVK*>(buffer)->SetFrameSerial(m_FenceValue);
}

void GfxDeviceVK::ReplacePrimary(uint64_t fenceValue, bool continueRecording)
{
    // The submitted primary buffer is the queue's until its fence value completes.
    ParkPrimary(fenceValue, m_PrimaryCommandBuffer);
    m_PrimaryCommandBuffer = continueRecording ? AcquirePrimaryCommandBuffer() : nullptr;
    m_TaskExecutor->ClearCommandBuffer();
    if (m_PrimaryCommandBuffer != nullptr)
        m_TaskExecutor->SetCommandBuffer(m_PrimaryCommandBuffer);
}

void GfxDeviceVK::ContinueOutsidePasses()
{
    if (m_CurrentCommandBuffer == nullptr || m_RenderPassState == nullptr || m_RenderPassState->IsInsidePass())
        return;
    if (m_CurrentCommandBuffer->GetCurrent() == VK_NULL_HANDLE)
        m_CurrentCommandBuffer->Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    m_CommandBufferState = kOutsideRenderPass;
}

VKCommandBuffer* GfxDeviceVK::CurrentContext()
{
    if (m_CurrentCommandBuffer == nullptr && m_PrimaryCommandBuffer != nullptr)
    {
        m_CurrentCommandBuffer = AcquireWorkerCommandBuffer();
        m_CommandBufferState = kOutsideRenderPass;
    }
    return m_CurrentCommandBuffer;
}

void GfxDeviceVK::SetCommandBufferState(uint32_t state)
{
    if (m_PrimaryCommandBuffer == nullptr || m_RenderPassState == nullptr)
        return;
    // Asking for the state the device records in changes nothing (inside a pass, as
    // long as no other pass waits to be begun).
    if (m_CurrentCommandBuffer != nullptr && m_CurrentCommandBuffer->GetCurrent() != VK_NULL_HANDLE)
    {
        const VKCommandBuffer::Kind kind = m_CurrentCommandBuffer->GetKind();
        const bool inside = m_RenderPassState->IsInsidePass();
        if (state == kInsideRenderPass ? kind == VKCommandBuffer::kSecondaryInRenderPass && inside && !m_RenderPassState->HasPendingPass()
                                       : kind == VKCommandBuffer::kSecondary && !inside)
        {
            m_CommandBufferState = state;
            return;
        }
    }
    VKCommandBuffer& commands = *CurrentContext();
    if (state != kInsideRenderPass)
    {
        // Transfers and barriers cannot be recorded inside a pass: an open one ends,
        // storing what it drew (its depth and multisampled samples too, whatever its
        // setup says, for the pass goes on loading them), and is asked for again
        // (loading it) for what draws next.
        if (m_RenderPassState->IsInsidePass())
        {
            RenderPassSetup setup = m_RenderPassState->GetSetup();
            m_RenderPassState->FinishPass(commands, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
            for (RenderPassAttachment& attachment : setup.attachments)
                attachment.loadAction = kLoadActionLoad;
            m_RenderPassState->SetRenderPass(commands, setup);
        }
        // A secondary buffer that continued a pass is complete; the work outside passes
        // goes into one of its own.
        if (commands.GetCurrent() != VK_NULL_HANDLE && commands.GetKind() != VKCommandBuffer::kSecondary)
            commands.End();
        if (commands.GetCurrent() == VK_NULL_HANDLE)
            commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        m_CommandBufferState = kOutsideRenderPass;
        return;
    }
    // Nothing asked for (a present that kept the frame ended the pass): the target's
    // pass, the back buffer's or the render textures', keeping what was drawn into it.
    if (!m_RenderPassState->HasPendingPass() && !m_RenderPassState->IsInsidePass())
    {
        if (m_BackBufferActive && m_BackBufferImageIndex >= 0)
            RequestBackBufferPass(commands, kLoadActionLoad);
        else if (!m_BackBufferActive && !m_TargetPass.attachments.empty())
        {
            RenderPassSetup setup = m_TargetPass;
            for (RenderPassAttachment& attachment : setup.attachments)
                attachment.loadAction = kLoadActionLoad;
            m_RenderPassState->SetRenderPass(commands, setup);
        }
    }
    // The begin goes into the context's stream and the pass continues in a secondary
    // buffer of its own (the tracker records both).
    if (m_RenderPassState->HasPendingPass())
    {
        m_RenderPassState->EnsurePassBegun(commands);
        // An explicit pass begun again (after a transfer inside it) goes on at the
        // sub-pass it was in, the ones before stepped through empty.
        while (IsInsideRenderPass() && m_RenderPassState->IsInsidePass() && m_RenderPassState->GetCurrentSubpass() < m_CurrentSubPass)
            m_RenderPassState->NextSubpass(commands, m_RenderPassState->GetCurrentSubpass() + 1);
    }
    if (m_RenderPassState->IsInsidePass() && commands.GetCurrent() != VK_NULL_HANDLE &&
        commands.GetKind() == VKCommandBuffer::kSecondaryInRenderPass)
    {
        m_CommandBufferState = kInsideRenderPass;
        return;
    }
    // No pass could begin: the work goes on outside passes.
    if (commands.GetCurrent() != VK_NULL_HANDLE && commands.GetKind() != VKCommandBuffer::kSecondary)
        commands.End();
    if (commands.GetCurrent() == VK_NULL_HANDLE)
        commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    m_CommandBufferState = kOutsideRenderPass;
}

void GfxDeviceVK::RequestBackBufferPass(VKCommandBuffer& commands, uint32_t loadAction)
{
    RenderPassSetup setup;
    RenderPassAttachment attachment;
    attachment.surface = GetBackBufferColorSurface();
    attachment.loadAction = loadAction;
    setup.attachments.push_back(attachment);
    RenderPassSubPass subPass;
    subPass.colorAttachments.push_back(0);
    setup.subPasses.push_back(subPass);
    AddBackBufferDepth(setup, loadAction, kStoreActionStore);
    m_RenderPassState->SetRenderPass(commands, setup);
}

// ---- The frame.

void GfxDeviceVK::ForgetFlushedRanges()
{
    // The submission thread flushes every range written since the frame began at each
    // submission; once it has submitted everything recorded, they are all flushed.
    if (InGraphicsJobsMode() && m_CurrentCommandBuffer == nullptr &&
        (m_UploadCommandBuffer == nullptr || m_UploadCommandBuffer->GetCurrent() == VK_NULL_HANDLE))
        m_FlushList.Reset();
}

bool GfxDeviceVK::AcquireBackBuffer()
{
    if (m_BackBufferImageIndex != -2)
        return true;
    if (m_PrimaryCommandBuffer == nullptr)
        return false;
    if (m_SwapChain == nullptr || m_SwapChain->GetSwapchain() == VK_NULL_HANDLE)
        return BeginFrameWithoutImage();
    m_TaskExecutor->Sync();
    if (m_CurrentCommandBuffer != nullptr || (m_UploadCommandBuffer != nullptr && m_UploadCommandBuffer->GetCurrent() != VK_NULL_HANDLE))
    {
        // Work recorded before the frame began (uploads) goes first.
        SubmitCommandBuffers(true);
        if (InGraphicsJobsMode())
            m_TaskExecutor->Sync();
    }
    ForgetFlushedRanges();
    UpdateFences();
    RecycleCompletedWork();

    const VkSemaphore semaphore = AcquireSemaphore();
    uint32_t index = 0;
    if (!m_SwapChain->AcquireNextImage(semaphore, index, nullptr))
    {
        // No image this frame: the semaphore was not signalled and can be used again.
        m_SemaphoreFree.push_back(semaphore);
        return false;
    }
    m_TaskExecutor->SetAcquireWait(int32_t(index), semaphore);
    ParkSemaphore(m_FenceValue, semaphore);
    m_BackBufferImageIndex = int32_t(index);
    m_DisplayList->GetOutput(0)->imageIndex = int32_t(index);

    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    VKImage* image = m_SwapChain->GetBackBufferImage(index);
    if (image != nullptr && image->GetLayout() != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
    {
        // The previous contents are not kept.
        image->SetLayoutState(VK_IMAGE_LAYOUT_UNDEFINED, 0);
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    // Only the pass asked for here discards; the back-buffer surfaces' own load actions
    // stay. The frame's image is acquired lazily, often after the back buffer was bound:
    // marked "don't load" here, the next binding of the back buffer in this frame would
    // discard what was drawn into it since.
    if (m_BackBufferActive)
    {
        RequestBackBufferPass(commands, kLoadActionDontCare);
        m_RenderPassState->ForceLoadActions(-1, kLoadActionDontCare);
    }
    else if (!m_TargetPass.attachments.empty())
        m_RenderPassState->SetRenderPass(commands, m_TargetPass);
    return true;
}

void GfxDeviceVK::LeaveBackBuffer()
{
    if (m_BackBufferImageIndex < 0 || m_PrimaryCommandBuffer == nullptr || m_RenderPassState == nullptr || !m_BackBufferActive)
        return;
    VKCommandBuffer& commands = *CurrentContext();
    // A requested pass may carry a clear as its load operation: it is begun first.
    if (m_RenderPassState->HasPendingPass())
        m_RenderPassState->EnsurePassBegun(commands);
    // A target switch: the pass keeps its depth and samples.
    if (m_RenderPassState->IsInsidePass())
        m_RenderPassState->FinishPass(commands, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
    m_RenderPassState->DropPending();
    EnsureOutsideRenderPass();
}

void GfxDeviceVK::EnterBackBuffer(int32_t imageIndex, bool furtherDisplay)
{
    m_BackBufferImageIndex = imageIndex;
    if (imageIndex < 0 || m_PrimaryCommandBuffer == nullptr || m_SwapChain == nullptr || m_RenderPassState == nullptr)
        return;
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    VKImage* image = m_SwapChain->GetBackBufferImage(uint32_t(imageIndex));
    if (furtherDisplay && image != nullptr && image->GetLayout() != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
    {
        // Freshly acquired: its previous contents are not kept.
        image->SetLayoutState(VK_IMAGE_LAYOUT_UNDEFINED, 0);
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    }
    if (m_BackBufferActive)
        RequestBackBufferPass(commands, kLoadActionLoad);
}

bool GfxDeviceVK::BeginFrameWithoutImage()
{
    // A device without a window draws into render textures only: the frame has no
    // back-buffer image (index -1) and ends in a plain submission. What the GPU has
    // finished goes back to the free lists, as at the start of a frame with an image.
    m_BackBufferImageIndex = -1;
    m_TaskExecutor->Sync();
    ForgetFlushedRanges();
    UpdateFences();
    RecycleCompletedWork();
    EnsureOutsideRenderPass();
    VKCommandBuffer& commands = *m_CurrentCommandBuffer;
    if (!m_BackBufferActive && !m_TargetPass.attachments.empty())
        m_RenderPassState->SetRenderPass(commands, m_TargetPass);
    return true;
}

void GfxDeviceVK::FinishTargetPass(VKCommandBuffer& commands, bool override, int32_t depthStore, int32_t resolveMode)
{
    RenderPassSetup finished;
    const RenderPassSetup& current = m_RenderPassState->GetSetup();
    for (const RenderPassAttachment& attachment : current.attachments)
        finished.attachments.push_back(attachment);
    m_RenderPassState->FinishPass(commands, override, depthStore, resolveMode);
    if (m_RenderPassState->IsInsidePass())
        return;
    ContinueOutsidePasses();
    for (const RenderPassAttachment& attachment : finished.attachments)
    {
        const RenderSurfaceBase* surface = attachment.surface;
        if (surface == nullptr || surface->backBuffer || surface == GetBackBufferColorSurface() || surface == GetBackBufferDepthSurface())
            continue;
        const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(surface);
        for (VKImage* image : {info.image, info.resolveImage})
        {
            if (image == nullptr || (image->GetUsage() & VK_IMAGE_USAGE_SAMPLED_BIT) == 0 ||
                image->GetLayout() == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
                continue;
            // An image kept in the general layout (a random-write target) may have been
            // written by any stage, and that layout's accesses need them all.
            const VkPipelineStageFlags written = image->GetLayout() == VK_IMAGE_LAYOUT_GENERAL
                ? VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT)
                : HasDepthAspect(image->GetFormat())
                ? VkPipelineStageFlags(VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT)
                : VkPipelineStageFlags(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
            TransitionImage(commands, *image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, written,
                VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            image->SetLastUse(m_FenceValue);
        }
    }
}

void GfxDeviceVK::AddBackBufferDepth(RenderPassSetup& setup, uint32_t loadAction, uint32_t storeAction) const
{
    if (m_BackBufferDepthImage == nullptr || GetBackBufferDepthSurface() == nullptr)
        return;
    RenderPassAttachment attachment;
    attachment.surface = GetBackBufferDepthSurface();
    attachment.loadAction = loadAction;
    attachment.storeAction = storeAction;
    setup.depthAttachmentIndex = int32_t(setup.attachments.size());
    setup.attachments.push_back(attachment);
}

namespace
{
// The conversion resolves every multisampled target that was to be stored; one with
// nothing to resolve into inside the pass (a depth surface, a colour surface whose
// resolve surface is its own) keeps its samples stored instead, as asked.
void KeepUnresolvableSurfacesStored(RenderPassSetup& pass, const RenderTargetSetup& targets)
{
    for (size_t i = 0; i < pass.attachments.size(); ++i)
    {
        RenderPassAttachment& attachment = pass.attachments[i];
        const bool depth = int32_t(i) == pass.depthAttachmentIndex;
        const uint32_t asked = depth ? targets.depthStoreAction : targets.colorStoreAction[i];
        if (attachment.storeAction == kStoreActionResolve && asked != kStoreActionResolve &&
            !GetVKSurfaceKeyInfo(attachment.surface).hasResolveTarget)
            attachment.storeAction = asked;
    }
}

// A render texture's pass, less what cannot be attached: a surface without storage (the
// colour beside a shadow map, the depth of a target made without depth, a surface whose
// image could not be made) and the back buffer's depth, which goes with the back buffer's
// colour only. The sub-pass's indices follow the attachments kept.
void KeepAttachableTargets(RenderPassSetup& pass)
{
    int32_t kept[kMaxSupportedRenderTargets + 1];
    dynamic_array<RenderPassAttachment> attachments(kMemDynamicArray);
    for (size_t i = 0; i < pass.attachments.size(); ++i)
    {
        const RenderPassAttachment& attachment = pass.attachments[i];
        const bool attachable = attachment.surface != nullptr && !attachment.surface->backBuffer &&
            GetVKSurfaceKeyInfo(attachment.surface).image != nullptr;
        kept[i] = attachable ? int32_t(attachments.size()) : -1;
        if (attachable)
            attachments.push_back(attachment);
    }
    if (attachments.size() == pass.attachments.size())
        return;
    for (RenderPassSubPass& subPass : pass.subPasses)
    {
        dynamic_array<int32_t> colors(kMemDynamicArray);
        for (int32_t index : subPass.colorAttachments)
        {
            if (kept[index] >= 0)
                colors.push_back(kept[index]);
        }
        subPass.colorAttachments.swap(colors);
    }
    if (pass.depthAttachmentIndex >= 0)
    {
        pass.depthAttachmentIndex = kept[pass.depthAttachmentIndex];
        // Without its depth the sub-pass reads no depth either.
        if (pass.depthAttachmentIndex < 0)
        {
            for (RenderPassSubPass& subPass : pass.subPasses)
                subPass.flags = 0;
        }
    }
    pass.attachments.swap(attachments);
}
} // namespace

void GfxDeviceVK::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    NullGfxDevice::SetRenderTargetsImpl(setup);
    if (m_Stats.timing)
        ++m_Stats.m_Draw.renderTargetChanges;
    const bool wasTexture = !m_BackBufferActive;
    m_BackBufferActive = setup.colorCount == 0 || setup.color[0] == nullptr || setup.color[0] == GetBackBufferColorSurface() ||
        setup.color[0]->backBuffer;
    RenderPassSetup pass;
    if (!m_BackBufferActive)
    {
        MakeRenderPassSetupFromTargets(pass, setup);
        KeepUnresolvableSurfacesStored(pass, setup);
        KeepAttachableTargets(pass);
    }
    // A texture target stands until the targets change (the next frame begins it too).
    const bool sameTexture = wasTexture && !m_BackBufferActive && pass.attachments.size() == m_TargetPass.attachments.size() &&
        std::equal(pass.attachments.begin(), pass.attachments.end(), m_TargetPass.attachments.begin(),
            [](const RenderPassAttachment& a, const RenderPassAttachment& b) { return a.surface == b.surface && a.packedTarget == b.packedTarget; });
    m_TargetPass.attachments.clear();
    m_TargetPass.subPasses.clear();
    m_TargetPass.depthAttachmentIndex = pass.depthAttachmentIndex;
    for (const RenderPassAttachment& attachment : pass.attachments)
        m_TargetPass.attachments.push_back(attachment);
    for (const RenderPassSubPass& subPass : pass.subPasses)
        m_TargetPass.subPasses.push_back(subPass);
    if (m_PrimaryCommandBuffer == nullptr || m_BackBufferImageIndex == -2)
        return;
    VKCommandBuffer& commands = *CurrentContext();
    // What a render texture's pass drew becomes readable by the draws after it; like
    // every target switch, its depth and multisampled samples are stored.
    if (wasTexture && !sameTexture)
        FinishTargetPass(commands, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
    if (m_BackBufferActive)
    {
        RenderPassAttachment attachment;
        attachment.surface = GetBackBufferColorSurface();
        attachment.loadAction = setup.colorLoadAction[0];
        pass.attachments.push_back(attachment);
        RenderPassSubPass subPass;
        subPass.colorAttachments.push_back(0);
        pass.subPasses.push_back(subPass);
        // The back buffer's colour goes with its own depth; a render texture's depth
        // cannot share its pass.
        if (setup.depth == nullptr || setup.depth == GetBackBufferDepthSurface() || setup.depth->backBuffer)
            AddBackBufferDepth(pass, setup.depthLoadAction, kStoreActionStore);
        m_RenderPassState->SetRenderPass(commands, pass);
    }
    else if (pass.attachments.empty())
    {
        // Nothing to draw into: nothing is recorded until the targets change.
        m_RenderPassState->FinishPass(commands, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
        m_RenderPassState->DropPending();
        ContinueOutsidePasses();
    }
    else
        m_RenderPassState->SetRenderPass(commands, pass);
}

void GfxDeviceVK::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    if (!AcquireBackBuffer() || (!m_BackBufferActive && m_TargetPass.attachments.empty()) || (m_BackBufferActive && m_BackBufferImageIndex < 0))
        return;
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    const bool folded = m_RenderPassState->TryFoldClear(clearFlags, rgba, stencil, depth);
    SetCommandBufferState(kInsideRenderPass);
    if (!folded && m_CurrentCommandBuffer != nullptr)
    {
        // A clear that cannot be folded into the pass's load actions (part of the
        // target, or a pass already begun) is always recorded in the pass: were it
        // dropped, the caller's clear would silently not happen.
        m_RenderPassState->AllowInPassClears(true);
        m_RenderPassState->ClearInPass(*m_CurrentCommandBuffer, clearFlags, rgba, stencil, depth, InTargetRows(m_Viewport));
    }
}

// ---- Explicit render passes.

namespace
{
bool AsksForResolve(const RenderPassAttachment& attachment)
{
    return attachment.storeAction == kStoreActionResolve || attachment.storeAction == kStoreActionStoreAndResolve;
}

// A multisampled surface resolves inside its pass into its own texture's image only:
// the pass resolves the attachment where the surface it is to be resolved into is
// that image.
bool ExplicitPassResolvesAttachment(const RenderPassAttachment& attachment)
{
    const RenderSurfaceBase* surface = attachment.surface;
    if (surface == nullptr || surface->resolveSurface == nullptr)
        return false;
    const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(surface);
    if (info.samples < 2 || !info.hasResolveTarget || info.resolveImage == nullptr)
        return false;
    if (surface->resolveSurface == surface)
        return true;
    const VKSurfaceKeyInfo target = GetVKSurfaceKeyInfo(surface->resolveSurface);
    const VKImage* single = target.image != nullptr && target.image->GetSamples() == VK_SAMPLE_COUNT_1_BIT ? target.image : target.resolveImage;
    return single == info.resolveImage;
}
} // namespace

void GfxDeviceVK::SetSubPassTargets(int32_t subPass)
{
    const RenderPassSetup& pass = m_ActiveRenderPass;
    if (subPass < 0 || size_t(subPass) >= pass.subPasses.size())
        return;
    const RenderPassSubPass& sub = pass.subPasses[size_t(subPass)];
    RenderTargetSetup targets;
    targets.colorCount = uint32_t(std::min<size_t>(sub.colorAttachments.size(), kMaxSupportedRenderTargets));
    for (uint32_t i = 0; i < targets.colorCount; ++i)
        targets.color[i] = pass.attachments[size_t(sub.colorAttachments[i])].surface;
    if (pass.depthAttachmentIndex >= 0 && size_t(pass.depthAttachmentIndex) < pass.attachments.size())
        targets.depth = pass.attachments[size_t(pass.depthAttachmentIndex)].surface;
    if (targets.colorCount > 0)
    {
        const uint32_t packed = pass.attachments[size_t(sub.colorAttachments[0])].packedTarget;
        m_Context.depthSlice = int32_t(packed & 0xFFFFFu);
        m_Context.mipLevel = int32_t((packed >> 20) & 0xFFu);
        m_Context.cubeFace = int32_t(packed) >> 28;
    }
    m_Context.stateChanged = true;
    NullGfxDevice::SetRenderTargetsImpl(targets);
}

void GfxDeviceVK::BeginRenderPassImpl()
{
    if (m_RenderPassState == nullptr || !AcquireBackBuffer() || m_PrimaryCommandBuffer == nullptr)
        return;
    if (m_Stats.timing)
        ++m_Stats.m_Draw.renderTargetChanges;
    RenderPassSetup pass;
    pass.depthAttachmentIndex = m_ActiveRenderPass.depthAttachmentIndex;
    for (const RenderPassSubPass& subPass : m_ActiveRenderPass.subPasses)
        pass.subPasses.push_back(subPass);
    for (RenderPassAttachment attachment : m_ActiveRenderPass.attachments)
    {
        // Its samples are kept for the resolve after the pass.
        if (AsksForResolve(attachment) && !ExplicitPassResolvesAttachment(attachment))
            attachment.storeAction = kStoreActionStore;
        pass.attachments.push_back(attachment);
    }
    VKCommandBuffer& commands = *CurrentContext();
    // What a render texture's pass before it drew becomes readable by this one (a
    // target switch: depth and samples stored).
    if (!m_BackBufferActive && m_RenderPassState->IsInsidePass())
        FinishTargetPass(commands, true, RenderPassStateVK::kDepthStored, RenderPassStateVK::kResolveAfterPass);
    // The pass is the target until it ends: a transfer inside it asks for it again.
    m_BackBufferActive = false;
    m_TargetPass.attachments.clear();
    m_TargetPass.subPasses.clear();
    m_TargetPass.depthAttachmentIndex = pass.depthAttachmentIndex;
    for (const RenderPassAttachment& attachment : pass.attachments)
        m_TargetPass.attachments.push_back(attachment);
    for (const RenderPassSubPass& subPass : pass.subPasses)
        m_TargetPass.subPasses.push_back(subPass);
    SetSubPassTargets(0);
    m_RenderPassState->SetRenderPass(commands, pass);
    SetCommandBufferState(kInsideRenderPass);
}

void GfxDeviceVK::NextSubPassImpl()
{
    // A pass begun without a frame (no image to draw into) records nothing.
    if (m_RenderPassState == nullptr || m_PrimaryCommandBuffer == nullptr || m_BackBufferImageIndex == -2)
        return;
    // The sub-pass continues in a secondary buffer of its own: what the draws bound in
    // the one before is bound again. A pass not open (left for a transfer) is begun
    // again at this sub-pass.
    if (m_CurrentCommandBuffer != nullptr && m_RenderPassState->IsInsidePass() && !m_RenderPassState->HasPendingPass())
    {
        m_RenderPassState->NextSubpass(*m_CurrentCommandBuffer, m_CurrentSubPass);
        m_CommandBufferState = kInsideRenderPass;
    }
    else
        SetCommandBufferState(kInsideRenderPass);
    SetSubPassTargets(m_CurrentSubPass);
}

void GfxDeviceVK::EndRenderPassImpl()
{
    if (m_RenderPassState == nullptr || m_PrimaryCommandBuffer == nullptr || m_BackBufferImageIndex == -2)
        return;
    VKCommandBuffer& commands = *CurrentContext();
    // A pass nothing was drawn in still loads, clears and stores. Its depth is stored
    // or not as its setup says, a memoryless attachment resolved in it included: the
    // caller's store action is what keeps a depth texture's contents after an
    // explicit pass, so it is not forced to don't care.
    if (m_RenderPassState->HasPendingPass())
        m_RenderPassState->EnsurePassBegun(commands);
    FinishTargetPass(commands, false, -1, RenderPassStateVK::kResolveAsSetUp);
    m_RenderPassState->DropPending();
    for (const RenderPassAttachment& attachment : m_ActiveRenderPass.attachments)
    {
        if (!AsksForResolve(attachment) || ExplicitPassResolvesAttachment(attachment))
            continue;
        RenderSurfaceBase* surface = attachment.surface;
        if (surface == nullptr || surface->resolveSurface == nullptr)
        {
            LogMessage("Error: Attempting to resolve render surface with no resolve target specified.", 0, "", 0, 1);
            continue;
        }
        if (surface->samples < 2)
        {
            LogMessage("Error: Attempting to resolve a render surface that isn't antialiased.", 0, "", 0, 1);
            continue;
        }
        if (surface->colorSurface)
            ResolveColorSurface(surface, surface->resolveSurface, int(attachment.storeAction));
        else
            ResolveDepthIntoTexture(surface, surface->resolveSurface, int(attachment.storeAction));
    }
    // The back buffer is the target again, its pass asked for when something draws.
    RenderTargetSetup backBuffer;
    backBuffer.color[0] = GetBackBufferColorSurface();
    backBuffer.colorCount = 1;
    backBuffer.depth = GetBackBufferDepthSurface();
    SetRenderTargets(backBuffer);
}

void GfxDeviceVK::PresentFrame()
{
    if (m_BackBufferImageIndex == -1)
    {
        // Nothing to present: what the frame drew is submitted.
        if (m_PrimaryCommandBuffer == nullptr)
            return;
        FinishTargetPass(*CurrentContext(), true, 3, RenderPassStateVK::kResolveNone);
        m_RenderPassState->DropPending();
        SubmitCommandBuffers(true);
        m_BackBufferImageIndex = -2;
        return;
    }
    m_DisplayList->PresentAll();
}

void GfxDeviceVK::PresentBackBuffer(bool presentNow)
{
    if (m_PrimaryCommandBuffer == nullptr)
        return;
    VKCommandBuffer& commands = *CurrentContext();
    // A back buffer nobody drew into still shows something defined.
    if (m_BackBufferActive && m_RenderPassState->HasPendingPass())
        m_RenderPassState->EnsurePassBegun(commands);
    FinishTargetPass(commands, true, 3, RenderPassStateVK::kResolveNone);
    const uint32_t index = uint32_t(m_BackBufferImageIndex);
    // A multisampled back buffer is resolved into the swap chain's image after its pass
    // (a pass that resolved already leaves the same pixels).
    if (m_BackBufferTwin != nullptr)
    {
        if (VKImage* target = m_SwapChain->GetBackBufferImage(index))
            ResolveImage(commands, *m_BackBufferTwin, *target, 0, 0);
    }
    VKImage* image = m_SwapChain->GetPresentImage(commands, index);
    if (image != nullptr && image->GetLayout() != VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
    {
        const VkPipelineStageFlags source = (image->GetAccess() & (VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT)) != 0
            ? VK_PIPELINE_STAGE_TRANSFER_BIT
            : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        TransitionImage(commands, *image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, source, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    }
    m_GeometryRing->FlushAndCopy(nullptr);
    m_ConstantsRing->FlushAndCopy(nullptr);
    const uint64_t submitted = m_FenceValue;
    SubmitUploads(submitted);
    SubmitCurrentContext(submitted);
    UpdateFences();
    if (!presentNow)
    {
        // The frame goes on with its image and fence value, outside any pass.
        m_TaskExecutor->SubmitAndPresent(m_SwapChain, int32_t(index), VK_NULL_HANDLE);
        ReplacePrimary(submitted, true);
        EnsureOutsideRenderPass();
        return;
    }
    const VkFence fence = VKFence::Submit(m_VKContext->device, m_FenceValue);
    PassFenceValueToDynamicBuffer();
    m_TaskExecutor->SubmitAndPresent(m_SwapChain, int32_t(index), fence);
    ReplacePrimary(submitted, true);
    m_BackBufferImageIndex = -2;
    m_DisplayList->GetOutput(0)->imageIndex = -2;
}

void GfxDeviceVK::Flush()
{
    if (m_TaskExecutor == nullptr || m_PrimaryCommandBuffer == nullptr)
        return;
    if (m_CurrentCommandBuffer == nullptr)
    {
        SubmitCommandBuffers(true);
        return;
    }
    // The work so far is submitted and the device goes on in a fresh context of the
    // same kind: an open pass ends, storing, and is begun again, loading what it stored.
    const uint32_t kind = m_CommandBufferState == kInsideRenderPass && m_RenderPassState->IsInsidePass() ? kInsideRenderPass : kOutsideRenderPass;
    EnsureOutsideRenderPass();
    SubmitCommandBuffers(true);
    SetCommandBufferState(kind);
}

void GfxDeviceVK::FinishRendering()
{
    // As a flush: an open pass ends in the submitted buffer and goes on in the next.
    Flush();
    m_TaskExecutor->Sync();
    g_Vulkan.vkQueueWaitIdle(m_Queue);
}

void GfxDeviceVK::ReleaseRefCountedObject(ThreadSharedObject* object)
{
    if (object == nullptr)
        return;
    if (m_TaskExecutor != nullptr)
        m_TaskExecutor->ReleaseObject(object);
    else
        object->Release();
}

void GfxDeviceVK::FinishCommands()
{
    // The frame's image is held first, so the wait covers a frame begun as any other;
    // the device then goes on outside a pass. (The device's own waits, for read-backs,
    // go on in the pass they were in, as a flush does.)
    AcquireBackBuffer();
    FinishRendering();
    EnsureOutsideRenderPass();
}

void GfxDeviceVK::ParkPrimary(uint64_t fenceValue, VKCommandBuffer* commands)
{
    m_PrimaryInFlight.push_back(InFlight<VKCommandBuffer*>{fenceValue, commands});
}

void GfxDeviceVK::ParkWorker(uint64_t fenceValue, VKCommandBuffer* commands)
{
    MutexAutoLock lock(m_WorkerPoolLock);
    m_WorkerInFlight.push_back(InFlight<VKCommandBuffer*>{fenceValue, commands});
}

void GfxDeviceVK::ParkSemaphore(uint64_t fenceValue, VkSemaphore semaphore)
{
    m_SemaphoreInFlight.push_back(InFlight<VkSemaphore>{fenceValue, semaphore});
}

void GfxDeviceVK::FreePrimary(VKCommandBuffer* commands)
{
    m_PrimaryFree.push_back(commands);
}
