// The jobs device's own calls (construction, programs, declarations, the command
// buffers a job is given) and the graphics jobs: a batch of jobs recording in parallel
// into secondary buffers that continue the pass.
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/ComputeProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineMap.h"
#include "Runtime/GfxDevice/vulkan/VKProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKImageTransfers.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKStateCaches.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VKVertexDeclarations.h"
#include "Runtime/GfxDevice/vulkan/internal/GraphicsJobsMode.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

namespace
{
// A device program freed once the GPU is past the fence value it was stamped with.
class GpuProgramReleaseNode : public DeferredReleaseNode
{
public:
    explicit GpuProgramReleaseNode(GpuProgram* program) : m_Program(program) {}
    ~GpuProgramReleaseNode() override { QuarnDelete(m_Program, kMemGfxDevice); }

private:
    GpuProgram* m_Program;
};
}

// ---- The jobs device.

GfxDeviceVKJobs::GfxDeviceVKJobs(MemoryLabel, VKContext* context) : m_VKContext(context)
{
    // The null device's construction invalidated the state and reset the frame
    // statistics; the Vulkan values follow.
    m_Renderer = kGfxRendererVulkan;
    m_Context.invertCulling = false;
    m_Context.stateChanged = true;
    m_Context.globalDepthBias = 0.0f;
    m_Context.globalSlopeDepthBias = 0.0f;
    // As on the null device; no other field of this base takes a value of its own on
    // Vulkan.
    m_MaxBufferedFrames = -1;
    m_BackBufferBottomUp = context != nullptr && DrawsBackBufferBottomUp(*context);
}

GfxDeviceVKJobs::~GfxDeviceVKJobs()
{
    // The dynamic vertex buffer a jobs device knows is the main device's: only the main
    // device frees it.
    if (m_IsJobsDevice)
        __atomic_store_n(&m_DynamicVBO, static_cast<DynamicVertexBuffer*>(nullptr), __ATOMIC_RELEASE);
    QuarnDelete(m_RenderPassState, kMemGfxDevice);
    m_RenderPassState = nullptr;
    QuarnDelete(m_ConstantBufferState, kMemGfxDevice);
    m_ConstantBufferState = nullptr;
    QuarnDelete(m_Descriptors, kMemGfxDevice);
    m_Descriptors = nullptr;
}

void GfxDeviceVKJobs::InitializeDrawState(VKUploadRing* constantsRing, uint32_t uniformAlignment, const VKPipelineDeviceInfo& deviceInfo)
{
    m_Descriptors = QUARN_NEW(VKDescriptorState, kMemGfxDevice)(VK_PIPELINE_BIND_POINT_GRAPHICS);
    m_ConstantBufferState = QUARN_NEW(VKConstantBufferState, kMemGfxDevice)(constantsRing, uniformAlignment);
    m_PipelineDeviceInfo = deviceInfo;
    ResetGraphicsState(m_AppliedState);
}

VKCommandBuffer* GfxDeviceVKJobs::BeginDrawCommands()
{
    // A job's context continues the pass it was given; outside one nothing is drawn.
    if (m_CurrentCommandBuffer == nullptr || m_CommandBufferState != kInsideRenderPass || m_CurrentCommandBuffer->GetCurrent() == VK_NULL_HANDLE)
        return nullptr;
    return m_CurrentCommandBuffer;
}

// ---- Constant buffers by key.

void GfxDeviceVKJobs::UpdateConstantBuffer(uint64_t key, const void* data, size_t size)
{
    if (data == nullptr || size == 0 || m_ConstantBufferState == nullptr)
        return;
    const int32_t index = m_ConstantBufferState->FindByIdentity(key);
    if (index >= 0)
        m_ConstantBufferState->Write(m_FenceValue, index, data, size, 0, true);
}

void GfxDeviceVKJobs::SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int)
{
    if (count > 0 && previousKeys != nullptr && keys != nullptr && m_ConstantBufferState != nullptr)
        m_ConstantBufferState->SwitchBuffers(m_FenceValue, previousKeys, keys, count);
}

void GfxDeviceVKJobs::AllocateConstantBufferData(void** outData, const uint64_t* keys, const uint32_t* sizes, int count)
{
    size_t scratch = 0;
    for (int i = 0; i < count; ++i)
    {
        const int32_t index = m_ConstantBufferState != nullptr ? m_ConstantBufferState->FindByIdentity(keys[i]) : -1;
        outData[i] = index >= 0 ? m_ConstantBufferState->GetWritablePointer(m_FenceValue, index) : nullptr;
        // The fill writes up to the key's size (its high half) whatever it gets.
        if (outData[i] == nullptr)
            scratch = std::max<size_t>(scratch, std::max<size_t>(sizes[i], size_t(keys[i] >> 32)));
    }
    if (scratch == 0)
        return;
    if (m_ConstantScratch.size() < scratch)
        m_ConstantScratch.resize_uninitialized(scratch);
    for (int i = 0; i < count; ++i)
    {
        if (outData[i] == nullptr)
            outData[i] = m_ConstantScratch.data();
    }
}

void GfxDeviceVKJobs::CommitConstantBufferData(JobWaitHandle& fence, void** data, const uint64_t*, const uint32_t*, int count)
{
    if (!fence.IsEmpty())
        WaitForJobs(fence);
    for (int i = 0; i < count; ++i)
        data[i] = nullptr;
}

// ---- Surfaces and random-write targets.

void GfxDeviceVKJobs::DiscardContents(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        surface->loadAction = kLoadActionDontCare;
}

// A target is kept by its id (the draws look it up again: the object may be made
// anew in between), but one whose id names nothing is not set at all.
void GfxDeviceVKJobs::SetRandomWriteTargetTexture(int index, TextureID texture)
{
    if (index < 0 || index >= kRandomWriteTargetCount || GetVKTextureIdTable().Find(texture) == nullptr)
        return;
    m_RandomWriteTargets[index] = RandomWriteTarget{1u, uint32_t(texture)};
    m_HasRandomWriteTargets = true;
}

void GfxDeviceVKJobs::SetRandomWriteTargetBuffer(int index, ComputeBufferID buffer)
{
    if (index < 0 || index >= kRandomWriteTargetCount || m_ImageManager == nullptr ||
        m_ImageManager->FindComputeBuffer(uint32_t(buffer)) == nullptr)
        return;
    m_RandomWriteTargets[index] = RandomWriteTarget{2u, uint32_t(buffer)};
    m_HasRandomWriteTargets = true;
}

void GfxDeviceVKJobs::ClearRandomWriteTargets()
{
    for (RandomWriteTarget& target : m_RandomWriteTargets)
        target = RandomWriteTarget{};
    m_HasRandomWriteTargets = false;
}

bool GfxDeviceVKJobs::MakeImageWritableForDraws(TextureVK& texture, VkPipelineStageFlags, VkDescriptorImageInfo& info)
{
    VKImage* image = texture.GetImage();
    if (image == nullptr || image->GetLayout() != VK_IMAGE_LAYOUT_GENERAL)
        return false;
    info = VkDescriptorImageInfo{};
    info.imageView = image->GetStorageView();
    info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    image->SetLastUse(m_FenceValue);
    return true;
}

int GfxDeviceVKJobs::GetDefaultHDRRenderTextureFormat() const
{
    return GetGraphicsCapsVK().defaultHDRRenderTextureFormat;
}

VKCommandBuffer* GfxDeviceVKJobs::AcquireWorkerCommandBuffer()
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    return device != nullptr ? device->AcquireWorkerCommandBuffer() : nullptr;
}

VKCommandBuffer* GfxDeviceVKJobs::GetUploadCommandBuffer()
{
    // The main device's upload buffer is the render thread's: it takes, begins and
    // submits it while jobs run, so a job never reaches for it. A job makes no uploads
    // of its own (they are the main device's operations) and is given none.
    return m_UploadCommandBuffer;
}

GpuProgram* GfxDeviceVKJobs::CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    if (programType != 25)
        return NullGfxDevice::CreateGpuProgram(programType, source, args);
    GpuProgram* program = GfxDevice::CreateGpuProgram(programType, source, args);
    // Graphics jobs make no uploads: the default images the program's texture
    // bindings read without a texture are made with it, on the render thread.
    const GpuProgramParameters* parameters = args.createdParameters != nullptr ? args.createdParameters : args.parameters;
    if (program != nullptr && program->IsSupported() && parameters != nullptr && m_ImageManager != nullptr && !m_IsJobsDevice)
    {
        for (const GpuTextureParameter& texture : parameters->textureParams)
        {
            if (m_ImageManager->GetDefaultImage(texture.dimension) == nullptr)
                m_ImageManager->MakeDefaultImage(*GetUploadCommandBuffer(), texture.dimension);
        }
    }
    return program;
}

VertexDeclaration* GfxDeviceVKJobs::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (device == nullptr || device->GetVertexDeclarations() == nullptr)
        return nullptr;
    return device->GetVertexDeclarations()->GetVertexDeclaration(layout);
}

GfxBuffer* GfxDeviceVKJobs::GetDefaultVertexBuffer(int defaultType, int vertexCount)
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (!m_IsJobsDevice || device == nullptr || static_cast<GfxDeviceVKJobs*>(device) == this)
        return GfxDevice::GetDefaultVertexBuffer(defaultType, vertexCount);
    // The main device's buffer when it holds the vertices; growing it makes buffers,
    // which a job cannot (the refusal of the job's own attempt is reported).
    const int type = defaultType == 1 ? 1 : 0;
    GfxBuffer* shared = device->m_DefaultVertexBuffers[type];
    const uint64_t needed = uint64_t(GetDefaultVertexStride(type) != 0 ? GetDefaultVertexStride(type) : 1) * uint64_t(std::max(vertexCount, 1));
    if (shared != nullptr && (GetGraphicsCaps().zeroStrideDefaultVertexStreams || shared->GetDesc().size >= needed))
        return shared;
    return GfxDevice::GetDefaultVertexBuffer(defaultType, vertexCount);
}

DynamicVertexBuffer* GfxDeviceVKJobs::CreateDynamicVertexBuffer()
{
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (device == nullptr || static_cast<GfxDeviceVKJobs*>(device) == this)
        return nullptr;
    return device->GetDynamicVertexBuffer();
}

void GfxDeviceVKJobs::DestroyGpuProgram(GpuProgram* program)
{
    if (program == nullptr)
        return;
    GfxDeviceVK* device = GetGfxDeviceVK();
    if (device == nullptr)
    {
        QuarnDelete(program, kMemGfxDevice);
        return;
    }
    device->ForgetProgram(program);
    // Pipelines of the program may be in frames the GPU has not finished.
    GpuProgramReleaseNode* node = QUARN_NEW(GpuProgramReleaseNode, kMemGfxDevice)(program);
    node->SetLastUse(device->GetFenceValue());
    DeferredReleaseNode::Release(node);
}

// ---- Graphics jobs.

struct GfxDeviceVKJobs::JobBatch
{
    RenderPassStateVK::JobSnapshot pass;
    GfxDeviceContextData context;
    VKRenderState state;
    VKDescriptorState descriptors{VK_PIPELINE_BIND_POINT_GRAPHICS};
    RectInt viewport = {0, 0, 0, 0};
    RectInt scissor = {0, 0, 0, 0};
    bool scissorEnabled = false;
    // The draws' random-write targets the jobs' draws bind too.
    RandomWriteTarget randomWriteTargets[kRandomWriteTargetCount] = {};
    bool hasRandomWriteTargets = false;
    bool backBufferActive = true;
    int32_t backBufferImageIndex = -2;
    const RenderSurfaceBase* target = nullptr;
    GrabSource grab;
    uint64_t fenceValue = 0;
    BufferAllocator* allocator = nullptr;
    VKImageManager* images = nullptr;
    VKStateCaches* caches = nullptr;
    VKUploadRing* geometry = nullptr;
    RenderPassCacheVK* renderPasses = nullptr;
    // The jobs that have not finished with the batch; the last one frees it.
    std::atomic<int32_t> running{0};
};

struct GfxDeviceVK::JobRecord
{
    GfxDeviceVK* device = nullptr;
    JobBatch* batch = nullptr;
    GfxAsyncCommandFunction function = nullptr;
    void* record = nullptr;
    void* userData = nullptr;
    VKCommandBuffer* commands = nullptr;
    JobSemaphore* semaphore = nullptr;
};

void GfxDeviceVKJobs::BeginJob(const JobBatch& batch, VKCommandBuffer& commands)
{
    InvalidateState();
    RestoreBuiltinValues(batch.context);
    m_BufferAllocator = batch.allocator;
    m_ImageManager = batch.images;
    m_StateCaches = batch.caches;
    m_GeometryRing = batch.geometry;
    m_RenderPassCache = batch.renderPasses;
    m_FenceValue = batch.fenceValue;
    m_BackBufferImageIndex = batch.backBufferImageIndex;
    m_BackBufferActive = batch.backBufferActive;
    m_DrawTarget = batch.target;
    m_GrabSource = batch.grab;
    m_Viewport = batch.viewport;
    m_Scissor = batch.scissor;
    m_ScissorEnabled = batch.scissorEnabled;
    memcpy(m_RandomWriteTargets, batch.randomWriteTargets, sizeof(m_RandomWriteTargets));
    m_HasRandomWriteTargets = batch.hasRandomWriteTargets;
    // The job binds its own programs; nothing of an earlier job's stays.
    m_GraphicsState = batch.state;
    m_GraphicsState.SetProgram(m_FenceValue, nullptr, nullptr, 0, *m_ConstantBufferState, *m_Descriptors);
    m_GraphicsState.installedLayouts = 0;
    m_LastPipeline = VK_NULL_HANDLE;
    m_LastPipelineKeyVersion = 0;
    m_CompatibleKeyVersion = 0;
    m_AppliedBuffer = nullptr;
    m_AppliedCommands = VK_NULL_HANDLE;
    m_BoundVertexCommands = nullptr;
    m_BoundIndexCommands = nullptr;
    m_Descriptors->CopyFrom(batch.descriptors);
    m_CurrentCommandBuffer = &commands;
    m_RenderPassState->RestoreForJob(commands, batch.pass, true);
    m_CommandBufferState = commands.GetKind() == VKCommandBuffer::kSecondaryInRenderPass ? kInsideRenderPass : kOutsideRenderPass;
    BeginFrame();
}

void GfxDeviceVKJobs::EndJob()
{
    EndFrame();
    if (m_CurrentCommandBuffer != nullptr)
    {
        if (m_CurrentCommandBuffer->GetCurrent() != VK_NULL_HANDLE)
            m_CurrentCommandBuffer->End();
        // The pass goes on in the batch's next context: its end is not this job's.
        const RenderPassStateVK::JobSnapshot outside;
        m_RenderPassState->RestoreForJob(*m_CurrentCommandBuffer, outside, false);
    }
    m_CurrentCommandBuffer = nullptr;
    m_CommandBufferState = kNoCommandBuffer;
    m_GrabSource = GrabSource{};
    m_GraphicsState.SetProgram(m_FenceValue, nullptr, nullptr, 0, *m_ConstantBufferState, *m_Descriptors);
    m_LastPipeline = VK_NULL_HANDLE;
}

void GfxDeviceVK::ExecuteAsyncJob(void* data)
{
    JobRecord* job = static_cast<JobRecord*>(data);
    GfxDeviceVK& device = *job->device;
    GfxDevice* previous = GetGfxDevice();
    // There are more jobs devices than threads that run jobs: one is always idle soon.
    GfxDeviceVKJobs* jobs = device.TakeIdleJobsDevice();
    while (jobs == nullptr)
    {
        std::this_thread::yield();
        jobs = device.TakeIdleJobsDevice();
    }
    SetGfxDeviceForThread(jobs);
    jobs->BeginJob(*job->batch, *job->commands);
    job->function(job->record, job->userData);
    jobs->EndJob();
    SetGfxDeviceForThread(previous);
    device.ReturnIdleJobsDevice(jobs);

    JobSemaphore* semaphore = job->semaphore;
    if (job->batch->running.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(job->batch, kMemTempJobAlloc);
    QuarnDelete(job, kMemTempJobAlloc);
    // The submission thread replays the contexts once the last job is done with its own.
    if (semaphore->pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
        semaphore->semaphore.Signal();
}

void GfxDeviceVK::ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence)
{
    if (!InGraphicsJobsMode() || count <= 0 || !JobQueueExists() || GetIdleJobsDeviceCount() == 0 || m_TaskExecutor == nullptr)
    {
        GfxDevice::ExecuteAsync(count, function, records, userData, fence);
        return;
    }
    // The jobs continue the target's pass: it is begun here (a clear waiting as its
    // load operation is done by it); a batch outside any pass, or in a later subpass,
    // runs here.
    if (BeginDrawCommands() == nullptr || m_RenderPassState->GetCurrentSubpass() != 0)
    {
        GfxDevice::ExecuteAsync(count, function, records, userData, fence);
        return;
    }

    JobBatch* batch = QUARN_NEW(JobBatch, kMemTempJobAlloc)();
    SaveBuiltinValues(batch->context);
    batch->state = m_GraphicsState;
    batch->descriptors.CopyFrom(*m_Descriptors);
    batch->viewport = m_Viewport;
    batch->scissor = m_Scissor;
    batch->scissorEnabled = m_ScissorEnabled;
    memcpy(batch->randomWriteTargets, m_RandomWriteTargets, sizeof(batch->randomWriteTargets));
    batch->hasRandomWriteTargets = m_HasRandomWriteTargets;
    batch->backBufferActive = m_BackBufferActive;
    batch->backBufferImageIndex = m_BackBufferImageIndex;
    batch->target = GetDrawTarget();
    batch->grab = FindGrabSource();
    batch->fenceValue = m_FenceValue;
    batch->allocator = m_BufferAllocator;
    batch->images = m_ImageManager;
    batch->caches = m_StateCaches;
    batch->geometry = m_GeometryRing;
    batch->renderPasses = m_RenderPassCache;
    batch->running.store(count, std::memory_order_relaxed);

    // Entry 0 is the device's own context, up to its secondary buffer in the pass (the
    // pass's begin, when it was begun in this context, is in its stream); the jobs'
    // contexts follow in job order.
    // Kept in one TempAlloc block whatever the batch's size: one allocation a batch.
    const size_t listCount = size_t(count) + 1;
    dynamic_array<VKCommandBuffer*> lists(kMemTempAlloc);
    lists.resize_uninitialized(listCount);
    VKCommandBuffer* own = m_CurrentCommandBuffer;
    if (own->GetCurrent() != VK_NULL_HANDLE)
        own->End();
    lists[0] = own;
    m_RenderPassState->CaptureForJob(batch->pass);
    // The device goes on in the same pass in a new context, after the jobs' secondary
    // buffers; what the pass's end records later comes with it.
    m_CurrentCommandBuffer = AcquireWorkerCommandBuffer();
    m_RenderPassState->RestoreForJob(*m_CurrentCommandBuffer, batch->pass, true);
    m_CommandBufferState = m_CurrentCommandBuffer->GetKind() == VKCommandBuffer::kSecondaryInRenderPass ? kInsideRenderPass : kOutsideRenderPass;

    JobSemaphore* semaphore = AcquireJobSemaphore();
    semaphore->pending.store(count, std::memory_order_relaxed);
    JobBatchDispatcher dispatcher;
    for (int i = 0; i < count; ++i)
    {
        JobRecord* job = QUARN_NEW(JobRecord, kMemTempJobAlloc)();
        job->device = this;
        job->batch = batch;
        job->function = function;
        job->record = records[i];
        job->userData = userData;
        job->commands = AcquireWorkerCommandBuffer();
        job->semaphore = semaphore;
        lists[size_t(i) + 1] = job->commands;
        // Pending until it has run: the caller's SyncPendingJobs waits for it before
        // freeing the job data.
        RegisterPendingJob(dispatcher, ExecuteAsyncJob, job, fence);
    }

    // The jobs start now; the replay waits for them on the submission thread.
    dispatcher.KickJobs();
    m_TaskExecutor->WaitOnSemaphore(&semaphore->semaphore);
    m_TaskExecutor->ExecuteRecordedLists(lists.data(), int32_t(listCount));
    const uint64_t fenceValue = m_FenceValue;
    m_JobSemaphoreInFlight.push_back({fenceValue, semaphore});
    for (VKCommandBuffer* list : lists)
        ParkWorker(fenceValue, list);
}
