#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/threaded/ClientComputeConstantBuffers.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientDynamicVertexBuffer.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/GpuProgramRequests.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/ChainedCommandRingBuffer.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"

#include <sched.h>

#include <algorithm>
#include <new>

namespace
{
ClientVertexDeclarationCache* s_DeclarationCache = nullptr;
int32_t s_DeclarationCacheCount = 0;

void ClientRingSleepHook(int32_t sleeping)
{
    ClientWaitTimer(sleeping != 0);
}

CommandRingBuffer* NewQueue(CommandRingBuffer::Mode mode, uint32_t size, MemoryLabel bufferLabel)
{
    void* memory = MallocWithLabel(sizeof(CommandRingBuffer), 64, kMemGfxThread);
    CommandRingBuffer* queue = new (memory) CommandRingBuffer(bufferLabel);
    queue->Create(mode, size);
    return queue;
}

void DeleteQueue(CommandRingBuffer* queue)
{
    if (queue == nullptr)
        return;
    queue->~CommandRingBuffer();
    FreeWithLabel(queue, kMemGfxThread);
}
}

// ---- The shared declaration cache ----

ClientVertexDeclarationCache::~ClientVertexDeclarationCache()
{
    Clear();
}

VertexDeclaration* ClientVertexDeclarationCache::CreateDeclaration(const VertexChannelLayout& layout)
{
    void* memory = MallocWithLabel(sizeof(ClientVertexDeclaration), 16, kMemGfxThread);
    ClientVertexDeclaration* declaration = new (memory) ClientVertexDeclaration();
    declaration->layout = layout;
    declaration->realDeclaration = nullptr;
    return declaration;
}

void ClientVertexDeclarationCache::DestroyDeclaration(VertexDeclaration* declaration)
{
    ClientVertexDeclaration* record = static_cast<ClientVertexDeclaration*>(declaration);
    record->~ClientVertexDeclaration();
    FreeWithLabel(record, kMemGfxThread);
}

ClientVertexDeclarationCache* GetClientVertexDeclarationCache()
{
    return s_DeclarationCache;
}

int32_t GetClientVertexDeclarationCacheCount()
{
    return __atomic_load_n(&s_DeclarationCacheCount, __ATOMIC_ACQUIRE);
}

// ---- Construction and destruction ----

GfxDeviceClient::GfxDeviceClient(MemoryLabel label, uint32_t flags, uint32_t bufferSize) : GfxDevice(label)
{
    m_Threaded = m_Serializing = GetGfxThreadingMode() != kGfxThreadingClientOnly;
    m_PreparesShaderValues = true;
    m_Secondary = (flags & kClientSecondary) != 0;
    m_Context.cubeFace = -1;
    m_Context.mipLevel = 0;
    m_Context.depthSlice = 0;
    m_Context.builtins.changed = true;
    CreateQueues(bufferSize);
    if (!m_Secondary && m_Contexts[0].queue != nullptr)
        m_Contexts[0].queue->SetWriterSleepHook(&ClientRingSleepHook);
    m_Context.worldViewDirty = false;
    if (!m_Secondary)
        m_Worker = QUARN_NEW(GfxDeviceWorker, kMemGfxDevice)(m_CurrentQueue);
    m_StateCaches = QUARN_NEW(ClientStateCaches, kMemGfxThread)();

    ClientRenderSurface* color = new ClientRenderSurface;
    InitBlankClientRenderSurface(*color, true);
    color->backBuffer = true;
    ClientRenderSurface* depth = new ClientRenderSurface;
    InitBlankClientRenderSurface(*depth, false);
    depth->backBuffer = true;
    m_BackBufferColor = color;
    m_BackBufferDepth = depth;

    if (__atomic_fetch_add(&s_DeclarationCacheCount, 1, __ATOMIC_ACQ_REL) == 0)
        s_DeclarationCache = new (MallocWithLabel(sizeof(ClientVertexDeclarationCache), 16, kMemGfxDevice)) ClientVertexDeclarationCache();
}

void GfxDeviceClient::CreateQueues(uint32_t bufferSize)
{
    if (m_Threaded)
    {
        if (m_Secondary)
        {
            void* memory = MallocWithLabel(sizeof(ChainedCommandRingBuffer), 64, kMemGfxThread);
            ChainedCommandRingBuffer* chained = new (memory) ChainedCommandRingBuffer();
            chained->Initialize(kClientStreamBlockSize, &AllocateClientStreamBlock, &FreeClientStreamBlock);
            m_Contexts[0].queue = chained;
        }
        else
        {
            m_Contexts[0].queue = NewQueue(CommandRingBuffer::kModeThreaded, bufferSize, GetMemoryLabel());
        }
    }
    m_Contexts[1].queue = NewQueue(CommandRingBuffer::kModeGrowable, 0, GetMemoryLabel());
    m_CurrentContext = &m_Contexts[0];
    m_CurrentQueue = m_Contexts[0].queue;
}

GfxDeviceClient::~GfxDeviceClient()
{
    if (__atomic_sub_fetch(&s_DeclarationCacheCount, 1, __ATOMIC_ACQ_REL) == 0 && s_DeclarationCache != nullptr)
    {
        s_DeclarationCache->CommitPending();
        s_DeclarationCache->~ClientVertexDeclarationCache();
        FreeWithLabel(s_DeclarationCache, kMemGfxDevice);
        s_DeclarationCache = nullptr;
    }
    DestroyDynamicVertexBuffer();
    CleanupSharedResources();
    if (m_Threaded && !m_Secondary && m_RealDevice != nullptr && m_CurrentQueue != nullptr)
    {
        PutCommand(kGfxCmdQuit);
        SubmitCommands();
        if (m_Worker != nullptr && m_Worker->IsStarted())
            m_Worker->WaitForReply();
    }
    // The worker thread still leaves the ring after its answer to Quit: it is joined
    // (and the real device destroyed) before the queues go.
    if (!m_Secondary && m_Worker != nullptr)
    {
        m_Worker->~GfxDeviceWorker();
        FreeWithLabel(m_Worker, kMemGfxDevice);
    }
    m_Worker = nullptr;
    QuarnDelete(m_StateCaches, kMemGfxThread);
    m_StateCaches = nullptr;
    for (ClientRecordingContext& context : m_Contexts)
    {
        if (context.queue != nullptr && context.queue->GetMode() == CommandRingBuffer::kModeChained)
        {
            ChainedCommandRingBuffer* chained = static_cast<ChainedCommandRingBuffer*>(context.queue);
            chained->~ChainedCommandRingBuffer();
            FreeWithLabel(chained, kMemGfxThread);
        }
        else
        {
            DeleteQueue(context.queue);
        }
        context.queue = nullptr;
    }
    m_CurrentQueue = nullptr;
    delete static_cast<ClientRenderSurface*>(m_BackBufferColor);
    delete static_cast<ClientRenderSurface*>(m_BackBufferDepth);
    m_BackBufferColor = nullptr;
    m_BackBufferDepth = nullptr;
}

void GfxDeviceClient::SetBackBufferRealSurfaces()
{
    AdoptRealBackBuffer(*static_cast<ClientRenderSurface*>(m_BackBufferColor),
        m_RealDevice != nullptr ? m_RealDevice->GetBackBufferColorSurface() : nullptr);
    AdoptRealBackBuffer(*static_cast<ClientRenderSurface*>(m_BackBufferDepth),
        m_RealDevice != nullptr ? m_RealDevice->GetBackBufferDepthSurface() : nullptr);
}

void GfxDeviceClient::AttachRealDevice(GfxDevice* device)
{
    m_RealDevice = device;
    m_Renderer = device->GetRenderer();
    m_MaxBufferedFrames = device->GetMaxBufferedFrames();
    m_StateCacheKey = device->GetStateCacheKey();
    SetBackBufferRealSurfaces();
}

void GfxDeviceClient::AttachRealDeviceOrNull(GfxDevice* device)
{
    if (device != nullptr)
    {
        AttachRealDevice(device);
        return;
    }
    m_RealDevice = nullptr;
    m_Renderer = kGfxRendererNull;
    m_MaxBufferedFrames = 1;
    m_StateCacheKey = 0;
}

// ---- Recording helpers ----

void GfxDeviceClient::RecordFlagCommand(GfxCommand command, bool value)
{
    PutCommand(command);
    PutFlag(value);
}

void GfxDeviceClient::RecordMatrix(GfxCommand command, const Matrix4x4f& matrix)
{
    PutCommand(command);
    Put(matrix, 4);
}

// ---- Render state and transforms ----

void GfxDeviceClient::InvalidateState()
{
    GfxDevice::InvalidateState();
    Matrix4x4f identity;
    identity.SetIdentity();
    m_Context.worldMatrix = identity;
    m_Context.projectionMatrix = identity;
    m_Context.worldViewMatrix = identity;
    m_Context.builtins.SetMatrix(kBuiltinMatrixView, identity);
    m_Context.builtins.SetMatrix(kBuiltinMatrixProjection, identity);
    m_Context.builtins.SetMatrix(kBuiltinMatrixViewProjection, identity);
    m_Context.worldViewDirty = false;
    if (m_Serializing)
        PutCommand(kGfxCmdInvalidateState);
    else
        m_RealDevice->InvalidateState();
}

void GfxDeviceClient::SetMaxBufferedFrames(int count)
{
    GfxDevice::SetMaxBufferedFrames(count);
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetMaxBufferedFrames);
        Put<int32_t>(count);
    }
    else
    {
        m_RealDevice->SetMaxBufferedFrames(count);
    }
}

void GfxDeviceClient::Clear(uint32_t clearFlags, const ColorRGBAf& color, float depth, uint32_t stencil)
{
    // While the frame is timed, the bound records know they were cleared.
    if (m_Stats.timing)
    {
        if ((clearFlags & 1u) != 0)
        {
            for (RenderSurfaceBase* surface : m_ActiveColor)
                if (surface != nullptr)
                    static_cast<ClientRenderSurface*>(surface)->contentState = 1;
        }
        if ((clearFlags & 6u) != 0 && m_ActiveDepth != nullptr)
            static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentState = 1;
    }
    if (!m_Serializing)
    {
        m_RealDevice->Clear(clearFlags, color, depth, stencil);
        return;
    }
    struct ClearRecord
    {
        uint32_t flags;
        ColorRGBAf color;
        float depth;
        uint32_t stencil;
    };
    static_assert(sizeof(ClearRecord) == 28, "the clear record is 28 bytes");
    PutCommand(kGfxCmdClear);
    Put(ClearRecord{clearFlags, color, depth, stencil}, 4);
    SubmitCommands();
}

void GfxDeviceClient::AsyncResourceUpload(int timeSliceMs, int bufferSizeMB, uint32_t stopTextureID)
{
    if (!m_Serializing)
    {
        m_RealDevice->AsyncResourceUpload(timeSliceMs, bufferSizeMB, stopTextureID);
        return;
    }
    PutCommand(kGfxCmdAsyncResourceUpload);
    Put<uint32_t>(uint32_t(timeSliceMs));
    Put<uint32_t>(uint32_t(bufferSizeMB));
    Put<uint32_t>(stopTextureID);
    SubmitCommands();
}

void GfxDeviceClient::SyncAsyncResourceUpload(TextureID texture, AsyncUploadRequest* request, uint32_t sequence, int bufferSizeMB)
{
    if (!m_Serializing)
    {
        m_RealDevice->SyncAsyncResourceUpload(texture, request, sequence, bufferSizeMB);
        return;
    }
    PutCommand(kGfxCmdSyncAsyncResourceUpload);
    Put<uint32_t>(uint32_t(texture));
    Put(GfxUploadWaitRecord{uint64_t(reinterpret_cast<uintptr_t>(request)), sequence}, 8);
    Put<uint32_t>(uint32_t(bufferSizeMB));
    SubmitCommands();
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool enable)
{
    if (m_Context.invertProjection == enable)
        return;
    // The client's own values turn too: the shader values made on this thread read the
    // projection sign of _ProjectionParams and the flipped projection from them.
    GfxDevice::SetInvertProjectionMatrix(enable);
    if (m_Serializing)
        RecordFlagCommand(kGfxCmdSetInvertProjectionMatrix, enable);
    else
        m_RealDevice->SetInvertProjectionMatrix(enable);
}

void GfxDeviceClient::RenderTargetBarrier()
{
    if (m_Serializing)
        PutCommand(kGfxCmdRenderTargetBarrier);
    else
        m_RealDevice->RenderTargetBarrier();
}

int GfxDeviceClient::GetParallelRenderingThreadCount(int itemCount) const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetParallelRenderingThreadCount(itemCount) : 0;
}

int GfxDeviceClient::GetMinItemsPerRenderJob() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetMinItemsPerRenderJob() : 0;
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
    m_SRGBWrite = enable;
    if (m_Serializing)
        RecordFlagCommand(kGfxCmdSetSRGBWrite, enable);
    else
        m_RealDevice->SetSRGBWrite(enable);
}

void GfxDeviceClient::SetInvertCulling(bool enable)
{
    m_Context.invertCulling = enable;
    m_Context.stateChanged = true;
    if (m_Serializing)
        RecordFlagCommand(kGfxCmdSetInvertCulling, enable);
    else
        m_RealDevice->SetInvertCulling(enable);
}

void GfxDeviceClient::SetForceCullMode(int32_t cullMode)
{
    m_Context.forcedCullMode = cullMode;
    m_Context.stateChanged = true;
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetForceCullMode);
        Put<int32_t>(cullMode);
    }
    else
    {
        m_RealDevice->SetForceCullMode(cullMode);
    }
}

void GfxDeviceClient::SetWireframe(bool enable)
{
    m_Wireframe = enable;
    if (m_Serializing)
        RecordFlagCommand(kGfxCmdSetWireframe, enable);
    else
        m_RealDevice->SetWireframe(enable);
}

void GfxDeviceClient::SetStencilRefOnly(int32_t stencilRef)
{
    GfxDevice::SetStencilRefOnly(stencilRef);
    m_CurrentContext->stencilRef = stencilRef;
}

void GfxDeviceClient::SetWorldMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetWorldMatrix(matrix);
    if (m_Serializing)
        RecordMatrix(kGfxCmdSetWorldMatrix, matrix);
    else
        m_RealDevice->SetWorldMatrix(matrix);
}

void GfxDeviceClient::SetViewMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetViewMatrix(matrix);
    if (m_Serializing)
        RecordMatrix(kGfxCmdSetViewMatrix, matrix);
    else
        m_RealDevice->SetViewMatrix(matrix);
}

void GfxDeviceClient::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    GfxDevice::SetProjectionMatrix(matrix);
    if (m_Serializing)
        RecordMatrix(kGfxCmdSetProjectionMatrix, matrix);
    else
        m_RealDevice->SetProjectionMatrix(matrix);
}

void GfxDeviceClient::UpdateViewProjectionMatrix()
{
    GfxDevice::UpdateViewProjectionMatrix();
    if (m_Serializing)
        PutCommand(kGfxCmdUpdateViewProjectionMatrix);
    else
        m_RealDevice->UpdateViewProjectionMatrix();
}

void GfxDeviceClient::SetWorldMatrixMirrored(bool mirrored)
{
    if (m_Serializing)
        RecordFlagCommand(kGfxCmdSetWorldMatrixMirrored, mirrored);
    else
        m_RealDevice->SetWorldMatrixMirrored(mirrored);
}

void GfxDeviceClient::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetViewport);
        Put(rect, 4);
    }
    else
    {
        m_RealDevice->SetViewport(rect);
    }
}

void GfxDeviceClient::SetScissorRect(const RectInt& rect)
{
    m_ScissorRect = rect;
    m_ScissorState = 1;
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetScissorRect);
        Put(rect, 4);
    }
    else
    {
        m_RealDevice->SetScissorRect(rect);
    }
}

void GfxDeviceClient::DisableScissor()
{
    m_ScissorState = 0;
    if (m_Serializing)
        PutCommand(kGfxCmdDisableScissor);
    else
        m_RealDevice->DisableScissor();
}

void GfxDeviceClient::SetGlobalDepthBias(float bias, float slopeBias)
{
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetGlobalDepthBias);
        Put<float>(bias);
        Put<float>(slopeBias);
    }
    else
    {
        m_RealDevice->SetGlobalDepthBias(bias, slopeBias);
    }
}

void GfxDeviceClient::UpdateConstantBuffer(uint64_t key, const void* data, size_t size)
{
    if (!m_Serializing)
    {
        m_RealDevice->UpdateConstantBuffer(key, data, size);
        return;
    }
    struct BufferRecord
    {
        uint64_t key;
        uint64_t size;
    };
    // Without data nothing can be copied: the worker is told size 0.
    if (data == nullptr)
        size = 0;
    PutCommand(kGfxCmdUpdateConstantBuffer);
    Put(BufferRecord{key, uint64_t(size)}, 8);
    if (size != 0)
    {
        const uint32_t length = uint32_t(size);
        if (length <= m_CurrentQueue->GetLargestContiguousBlock())
        {
            if (void* destination = m_CurrentQueue->GetWriteDataPointer((length + 3) & ~3u, 4))
                memcpy(destination, data, size);
        }
        else
        {
            m_CurrentQueue->WriteStreamingData(data, length, 4, kGfxStreamPieceSize);
        }
    }
    SubmitCommands();
}

// The count, both key lists and the instance count, recorded with the draws they resize.
void GfxDeviceClient::SetConstantBuffers(const uint64_t* previousKeys, const uint64_t* keys, int count, int instanceCount)
{
    if (!m_Serializing)
    {
        m_RealDevice->SetConstantBuffers(previousKeys, keys, count, instanceCount);
        return;
    }
    const int listed = count > 0 && previousKeys != nullptr && keys != nullptr ? count : 0;
    PutCommand(kGfxCmdSetConstantBuffers);
    Put(uint64_t(listed), 8);
    for (int i = 0; i < listed; ++i)
        Put(previousKeys[i], 8);
    for (int i = 0; i < listed; ++i)
        Put(keys[i], 8);
    Put(uint32_t(instanceCount));
}

// While recording, the blocks belong to the command stream: the client allocates them
// here and the worker frees them once uploaded.
void GfxDeviceClient::AllocateConstantBufferData(void** outData, const uint64_t* keys, const uint32_t* sizes, int count)
{
    if (!m_Serializing)
    {
        m_RealDevice->AllocateConstantBufferData(outData, keys, sizes, count);
        return;
    }
    for (int i = 0; i < count; ++i)
        outData[i] = MallocWithLabel(std::max<size_t>(sizes[i], 1), 16, kMemTempJobAlloc);
}

// The fill jobs may still be writing the blocks: the fence travels with them and the
// device thread waits on it, so the calling thread goes on recording. The caller's
// handle is cleared and its pointers handed over.
void GfxDeviceClient::CommitConstantBufferData(JobWaitHandle& fence, void** data, const uint64_t* keys, const uint32_t* sizes, int count)
{
    if (!m_Serializing)
    {
        m_RealDevice->CommitConstantBufferData(fence, data, keys, sizes, count);
        return;
    }
    struct CommitRecord
    {
        JobWaitHandle fence;
        uint64_t count;
    };
    static_assert(sizeof(CommitRecord) == 24, "the commit record is 24 bytes");
    const int listed = count > 0 ? count : 0;
    PutCommand(kGfxCmdCommitConstantBufferData);
    Put(CommitRecord{fence, uint64_t(listed)}, 8);
    for (int i = 0; i < listed; ++i)
        PutPointer(data[i]);
    for (int i = 0; i < listed; ++i)
        Put(keys[i], 8);
    for (int i = 0; i < listed; ++i)
        Put(uint64_t(sizes[i]), 8);
    for (int i = 0; i < listed; ++i)
        data[i] = nullptr;
    fence.Clear();
}

void GfxDeviceClient::ResendGlobalRenderState()
{
    if (m_Serializing)
        RecordFlagCommand(kGfxCmdSetInvertProjectionMatrix, m_Context.invertProjection);
    else if (m_RealDevice != nullptr)
        m_RealDevice->SetInvertProjectionMatrix(m_Context.invertProjection);
    SetInvertCulling(m_Context.invertCulling);
    SetForceCullMode(m_Context.forcedCullMode);
    SetGlobalDepthBias(m_Context.globalDepthBias, m_Context.globalSlopeDepthBias);
    SetSRGBWrite(m_SRGBWrite);
}

// ---- Frames, presents, fences, ownership ----

int GfxDeviceClient::GetPresentStage() const
{
    if (m_Threaded)
        return 1;
    return m_RealDevice != nullptr ? m_RealDevice->GetPresentStage() : 0;
}

void GfxDeviceClient::BeginFrame()
{
    m_Context.insideFrame = true;
    m_Context.stateChanged = true;
    if (m_Serializing)
    {
        // No XR module is part of this player, so its frame-start query never skips the wait.
        if (m_PresentPending)
        {
            m_Worker->WaitForPresentSignal(GfxDeviceWorker::kPresentSignal);
            m_PresentPending = false;
        }
        PutCommand(kGfxCmdBeginFrame);
    }
    else
    {
        m_RealDevice->BeginFrame();
    }
    if (m_RealDevice != nullptr)
        m_StateCacheKey = m_RealDevice->GetStateCacheKey();
}

void GfxDeviceClient::EndFrame()
{
    if (!m_Context.insideFrame)
        return;
    m_Context.insideFrame = false;
    m_Context.stateChanged = true;
    if (m_Serializing)
        PutCommand(kGfxCmdEndFrame);
    else
        m_RealDevice->EndFrame();
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs)
        CommitVertexDeclarations();
}

void GfxDeviceClient::PresentFrame()
{
    PresentFrameWithBlitPass(-1);
}

void GfxDeviceClient::PresentFrameWithBlitPass(int32_t blitPass)
{
    static_cast<ClientRenderSurface*>(m_BackBufferColor)->contentState = 0;
    static_cast<ClientRenderSurface*>(m_BackBufferDepth)->contentState = 0;
    if (!m_Serializing)
    {
        if (blitPass == -1)
            m_RealDevice->PresentFrame();
        else
            m_RealDevice->PresentFrameWithBlitPass(blitPass);
        return;
    }
    struct PresentRecord
    {
        uint32_t signal;
        int32_t blitValue;
        uint32_t presentCount;
    };
    static_assert(sizeof(PresentRecord) == 12, "the present record is 12 bytes");
    ++m_PresentCount;
    const bool signal = !m_PresentPending;
    m_PresentPending = true;
    PutCommand(kGfxCmdPresent);
    Put(PresentRecord{signal ? 1u : 0u, blitPass, uint32_t(m_PresentCount)}, 4);
    SubmitCommands();
}

void GfxDeviceClient::AdvanceDynamicVertexBufferFrame(uint32_t frame)
{
    if (m_Threaded)
    {
        OnWorkerQueue([&] {
            PutCommand(kGfxCmdAdvanceDynamicVertexBufferFrame);
            Put<uint32_t>(frame);
            SubmitCommands();
        });
    }
    else if (m_RealDevice != nullptr)
    {
        m_RealDevice->AdvanceDynamicVertexBufferFrame(frame);
    }
}

bool GfxDeviceClient::IsValidState()
{
    return m_RealDevice == nullptr || m_RealDevice->IsValidState();
}

bool GfxDeviceClient::HandleInvalidState()
{
    if (IsValidState())
        return true;
    EndGeometryJobFrame();
    bool result;
    if (IsInsideFrame())
    {
        EndFrame();
        AcquireThreadOwnership();
        result = m_RealDevice->HandleInvalidState();
        SetBackBufferRealSurfaces();
        ReleaseThreadOwnership();
        if (result)
            BeginFrame();
    }
    else
    {
        AcquireThreadOwnership();
        result = m_RealDevice->HandleInvalidState();
        SetBackBufferRealSurfaces();
        ReleaseThreadOwnership();
    }
    return result;
}

void GfxDeviceClient::IssuePluginEvent(int32_t eventID)
{
    if (!m_Serializing)
    {
        m_RealDevice->IssuePluginEvent(eventID);
        return;
    }
    PutCommand(kGfxCmdIssuePluginEvent);
    Put<int32_t>(eventID);
    SubmitCommands();
}

void GfxDeviceClient::IssuePluginEventAndData(GfxPluginRenderCallbackWithData callback, int32_t eventID, void* data)
{
    if (!m_Serializing)
    {
        m_RealDevice->IssuePluginEventAndData(callback, eventID, data);
        return;
    }
    PutCommand(kGfxCmdIssuePluginEventAndData);
    PutPointer(reinterpret_cast<const void*>(callback));
    Put<int32_t>(eventID);
    // No length: the pointer itself travels, and the data must outlive the command.
    Put<uint64_t>(0, 8);
    PutPointer(data);
    SubmitCommands();
}

void GfxDeviceClient::IssuePluginEventWithCallback(GfxPluginRenderCallback callback, int32_t eventID)
{
    if (!m_Serializing)
    {
        m_RealDevice->IssuePluginEventWithCallback(callback, eventID);
        return;
    }
    PutCommand(kGfxCmdIssuePluginEventWithCallback);
    PutPointer(reinterpret_cast<const void*>(callback));
    Put<int32_t>(eventID);
    SubmitCommands();
}

void GfxDeviceClient::Flush()
{
    if (m_Serializing)
    {
        PutCommand(kGfxCmdFlush);
        SubmitCommands();
    }
    else
    {
        m_RealDevice->Flush();
    }
}

void GfxDeviceClient::FinishRendering()
{
    MarkNotReplayable();
    if (!RecordsWaitedCommands())
    {
        m_RealDevice->FinishRendering();
        return;
    }
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdFinishRendering);
        SubmitCommands();
    });
    m_Worker->WaitForReply();
}

uint32_t GfxDeviceClient::InsertCPUFence()
{
    if (!m_Threaded)
        return 0;
    // A fence counts the worker's progress: it never goes into a display list, whose
    // plays would pass it again.
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdInsertCPUFence);
        SubmitCommands();
    });
    m_LastCPUFence = m_LastCPUFence == -1 ? 1 : m_LastCPUFence + 1;
    return uint32_t(m_LastCPUFence);
}

uint32_t GfxDeviceClient::GetNextCPUFence()
{
    if (!m_Threaded)
        return 0;
    return uint32_t(m_LastCPUFence == -1 ? 1 : m_LastCPUFence + 1);
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
    if (!m_Threaded)
        return;
    if (int32_t(fence - uint32_t(m_LastCPUFence)) > 0)
    {
        LogDeviceError("CPU fence is invalid or very old!");
        return;
    }
    m_Worker->WaitForCPUFence(fence);
}

// The fence travels by reference: the command holds one more reference, which the
// worker drops once the real device has used the fence. A display list would drop it
// at every play: a recording that holds one plays once.
void GfxDeviceClient::RecordGPUFence(GfxCommand command, GPUFence* fence, int stage)
{
    MarkNotReplayable();
    if (fence != nullptr)
        fence->Retain();
    PutCommand(command);
    PutPointer(fence);
    Put(uint32_t(stage));
}

void GfxDeviceClient::CreateGPUFence(GPUFence* fence, int stage)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->CreateGPUFence(fence, stage);
        return;
    }
    RecordGPUFence(kGfxCmdCreateGPUFence, fence, stage);
    SubmitCommands();
}

void GfxDeviceClient::WaitOnGPUFence(GPUFence* fence, int stage)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->WaitOnGPUFence(fence, stage);
        return;
    }
    RecordGPUFence(kGfxCmdWaitOnGPUFence, fence, stage);
}

void GfxDeviceClient::AcquireThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (++m_OwnershipCount > 1)
        return;
    MarkNotReplayable();
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdReleaseThreadOwnership);
        SubmitCommands();
    });
    if (!m_Secondary && m_Worker != nullptr && m_Worker->IsStarted())
        m_Worker->WaitForReply();
    if (m_RealDevice != nullptr)
        m_RealDevice->AcquireThreadOwnership();
    SetRealGfxDeviceOwner(GetCurrentGfxThreadID());
    m_Serializing = false;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
    if (!m_Threaded)
        return;
    if (--m_OwnershipCount > 0)
        return;
    if (m_RealDevice != nullptr)
        m_RealDevice->ReleaseThreadOwnership();
    m_Serializing = true;
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdAcquireThreadOwnership);
        SubmitCommands();
    });
    if (!m_Secondary && m_Worker != nullptr && m_Worker->IsStarted())
        m_Worker->WaitForReply();
}

void GfxDeviceClient::SetActiveContext(GraphicsContextHandle* context)
{
    ClientRenderSurface* color = static_cast<ClientRenderSurface*>(m_BackBufferColor);
    ClientRenderSurface* depth = static_cast<ClientRenderSurface*>(m_BackBufferDepth);
    MarkNotReplayable();
    if (!RecordsWaitedCommands())
    {
        m_RealDevice->SetActiveContext(context);
        SetBackBufferRealSurfaces();
        return;
    }
    OnWorkerQueue([&] {
        PutCommand(kGfxCmdSetActiveContext);
        Put<uint64_t>(uint64_t(reinterpret_cast<uintptr_t>(context)), 8);
        PutPointer(color);
        PutPointer(depth);
        SubmitCommands();
    });
    m_Worker->WaitForReply();
}

GpuProgram* GfxDeviceClient::CreateGpuProgram(int32_t programType, const dynamic_array<uint8_t>& source, CreateGpuProgramArgs& args)
{
    if (!m_Threaded || IsRealGfxDeviceThreadOwner())
        return m_RealDevice != nullptr ? m_RealDevice->CreateGpuProgram(programType, source, args) : nullptr;
    GpuProgram* result = nullptr;
    GpuProgramCreateRequest* request =
        QueueGpuProgramCreateRequest(m_Worker->GetProgramRequests(), programType, source, &args, &result);
    CommandRingBuffer* queue = m_Contexts[0].queue;
    queue->WriteValueType<int32_t>(kGfxCmdProcessGpuProgramRequests);
    queue->WriteSubmitData();
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (mode == kGfxThreadingLegacyJobs || mode == kGfxThreadingNativeJobs)
        m_Worker->RequestGpuProgramProcessing();
    request->done.Wait();
    FreeGpuProgramCreateRequest(request);
    return result;
}

VertexDeclaration* GfxDeviceClient::GetVertexDeclaration(const VertexChannelLayout& layout)
{
    return s_DeclarationCache->GetVertexDeclaration(layout);
}

void GfxDeviceClient::CommitVertexDeclarations()
{
    if (s_DeclarationCache != nullptr)
        s_DeclarationCache->CommitPending();
}

// ---- Statistics ----

void GfxDeviceClient::ResetFrameStats()
{
    m_Stats.ResetClientCounters();
    m_Stats.mainThreadTime = 0.0f;
    if (m_Serializing)
        PutCommand(kGfxCmdResetFrameStats);
    else
        m_RealDevice->ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
    static_cast<ClientRenderSurface*>(m_BackBufferColor)->contentState = 0;
    static_cast<ClientRenderSurface*>(m_BackBufferDepth)->contentState = 0;
    m_Stats.BeginTiming();
    if (m_Serializing)
    {
        GetClientWaitTimer().accumulated = 0;
        PutCommand(kGfxCmdBeginFrameStats);
    }
    else
    {
        m_RealDevice->BeginFrameStats();
    }
}

void GfxDeviceClient::EndFrameStats()
{
    m_Stats.EndTiming();
    if (m_Serializing)
    {
        const double waited = double(GetClientWaitTimer().accumulated * 1000) * 1e-9;
        m_Stats.mainThreadTime = float(double(m_Stats.mainThreadTime) - waited);
        PutCommand(kGfxCmdEndFrameStats);
    }
    else
    {
        m_RealDevice->EndFrameStats();
    }
}

void GfxDeviceClient::SaveDrawStats()
{
    GfxDeviceStats::CopyClientPart(m_SavedStats, m_Stats);
    if (m_Serializing)
        PutCommand(kGfxCmdSaveDrawStats);
    else
        m_RealDevice->SaveDrawStats();
}

void GfxDeviceClient::RestoreDrawStats()
{
    GfxDeviceStats::CopyClientPart(m_Stats, m_SavedStats);
    if (m_Serializing)
        PutCommand(kGfxCmdRestoreDrawStats);
    else
        m_RealDevice->RestoreDrawStats();
}

void GfxDeviceClient::SynchronizeStats()
{
    if (m_Threaded)
    {
        m_Worker->CopyFrameStats(m_Stats);
        PutCommand(kGfxCmdSynchronizeStats);
    }
    else if (m_RealDevice != nullptr)
    {
        GfxDeviceStats::CopyDrawPart(m_Stats, m_RealDevice->GetFrameStats());
    }
}

void GfxDeviceClient::CountSetPassCall()
{
    if (m_Serializing)
        PutCommand(kGfxCmdCountSetPassCall);
    else if (m_RealDevice != nullptr)
        m_RealDevice->CountSetPassCall();
}

// ---- Always forwarded ----

int GfxDeviceClient::GetDefaultRenderTextureFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultRenderTextureFormat() : 0;
}

int GfxDeviceClient::GetDefaultHDRRenderTextureFormat() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetDefaultHDRRenderTextureFormat() : 2;
}

bool GfxDeviceClient::IsRenderTargetSizeSupported(int width, int height) const
{
    return m_RealDevice != nullptr && m_RealDevice->IsRenderTargetSizeSupported(width, height);
}

bool GfxDeviceClient::ReservedTrueQuery()
{
    return m_RealDevice == nullptr || m_RealDevice->ReservedTrueQuery();
}

DynamicVertexBuffer* GfxDeviceClient::CreateDynamicVertexBuffer()
{
    return QUARN_NEW(ClientDynamicVertexBuffer, kMemGfxDevice)(*this);
}

bool GfxDeviceClient::StepsFrameInRender() const
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    return mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs;
}

void GfxDeviceClient::SetExecutionQueue(int queue)
{
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetExecutionQueue);
        Put<uint32_t>(uint32_t(queue));
    }
    else if (m_RealDevice != nullptr)
    {
        m_RealDevice->SetExecutionQueue(queue);
    }
}

size_t GfxDeviceClient::GetRenderSurfaceRecordSize(bool) const
{
    return sizeof(ClientRenderSurface);
}

// ---- Graphics jobs on pooled secondary clients ----

void GfxDeviceClient::WaitForJobRecordingEnd() const
{
    while (__atomic_load_n(&m_JobRecording, __ATOMIC_ACQUIRE) != 0)
        sched_yield();
}

namespace
{
struct AsyncJobRecord
{
    GfxAsyncCommandFunction function;
    void* context;
    void* userData;
    GfxDeviceClient* client;
};

void RunAsyncJob(void* userData)
{
    AsyncJobRecord* record = static_cast<AsyncJobRecord*>(userData);
    GfxDevice* previous = GetGfxDevice();
    GfxDeviceClient* client = record->client;
    SetGfxDeviceForThread(client);
    client->BeginJobRecording();
    CommandRingBuffer* queue = client->GetCurrentQueue();
    client->ResendGlobalRenderState();
    record->function(record->context, record->userData);
    queue->WriteValueType<int32_t>(kGfxCmdReleaseClientDevice);
    queue->WriteValueType<uint64_t>(uint64_t(reinterpret_cast<uintptr_t>(client)), 8);
    queue->WriteSubmitData();
    client->EndJobRecording();
    SetGfxDeviceForThread(previous);
    FreeWithLabel(record, kMemTempJobAlloc);
}
}

void GfxDeviceClient::ExecuteAsync(int count, GfxAsyncCommandFunction function, void** records, void* userData, const JobWaitHandle& fence)
{
    const GfxThreadingMode mode = GetGfxThreadingMode();
    if (!m_Serializing || (mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs))
    {
        GfxDevice::ExecuteAsync(count, function, records, userData, fence);
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        AsyncJobRecord* record = static_cast<AsyncJobRecord*>(MallocWithLabel(sizeof(AsyncJobRecord), 16, kMemTempJobAlloc));
        GfxDeviceClient* secondary = AcquireClientDevice(GetClientDevicePool(), m_Worker);
        secondary->CopyContextDataFrom(*this);
        *record = AsyncJobRecord{function, records[i], userData, secondary};
        PutCommand(kGfxCmdExecuteAsync);
        PutPointer(secondary->GetCurrentQueue());
        RegisterPendingJob(&RunAsyncJob, record, fence);
    }
    ResendGlobalRenderState();
    SubmitCommands();
}

// ---- On the real device, inside an ownership bracket ----

namespace
{
// The record of a description from the client's cache of its kind: a new record is
// created by the worker's command (serializing) or at once on the real device.
template<typename Record, typename Map, typename Description, typename Create>
Record* FindOrCreateStateRecord(Map& cache, const Description& state, Create create)
{
    const auto [node, added] = cache.try_emplace(typename Map::key_type(state));
    Record& record = node->second;
    if (added)
    {
        record.sourceState = state;
        record.realState = nullptr;
        create(record);
    }
    return &record;
}
}

DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& state)
{
    return FindOrCreateStateRecord<ClientBlendState>(m_StateCaches->blend, state, [&](ClientBlendState& record) {
        RecordOrCreateState(kGfxCmdCreateBlendState, &record, [&] { record.realState = m_RealDevice->CreateBlendState(state); });
    });
}
DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& state)
{
    return FindOrCreateStateRecord<ClientDepthState>(m_StateCaches->depth, state, [&](ClientDepthState& record) {
        RecordOrCreateState(kGfxCmdCreateDepthState, &record, [&] { record.realState = m_RealDevice->CreateDepthState(state); });
    });
}
DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& state)
{
    return FindOrCreateStateRecord<ClientStencilState>(m_StateCaches->stencil, state, [&](ClientStencilState& record) {
        RecordOrCreateState(kGfxCmdCreateStencilState, &record, [&] { record.realState = m_RealDevice->CreateStencilState(state); });
    });
}
DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& state)
{
    return FindOrCreateStateRecord<ClientRasterState>(m_StateCaches->raster, state, [&](ClientRasterState& record) {
        RecordOrCreateState(kGfxCmdCreateRasterState, &record, [&] { record.realState = m_RealDevice->CreateRasterState(state); });
    });
}

template<typename Create>
void GfxDeviceClient::RecordOrCreateState(GfxCommand command, const void* record, Create create)
{
    if (m_Serializing)
    {
        PutCommand(command);
        PutPointer(record);
        SubmitCommands();
    }
    else if (m_RealDevice != nullptr)
    {
        create();
    }
}

void GfxDeviceClient::SetBlendState(const DeviceBlendState* state)
{
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetBlendState);
        PutPointer(state);
    }
    else
    {
        m_RealDevice->SetBlendState(state != nullptr ? static_cast<const ClientBlendState*>(state)->realState : nullptr);
    }
}
void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetRasterState);
        PutPointer(state);
    }
    else
    {
        m_RealDevice->SetRasterState(state != nullptr ? static_cast<const ClientRasterState*>(state)->realState : nullptr);
    }
}
void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetDepthState);
        PutPointer(state);
    }
    else
    {
        m_RealDevice->SetDepthState(state != nullptr ? static_cast<const ClientDepthState*>(state)->realState : nullptr);
    }
}
void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    if (m_Serializing)
    {
        PutCommand(kGfxCmdSetStencilState);
        PutPointer(state);
        Put<int32_t>(stencilRef);
    }
    else
    {
        m_RealDevice->SetStencilState(state != nullptr ? static_cast<const ClientStencilState*>(state)->realState : nullptr, stencilRef);
    }
}
// The sheet travels flattened; the worker reads it in place.
void GfxDeviceClient::SetShaderProperties(const ShaderPropertySheet& properties)
{
    if (!m_Serializing)
    {
        m_RealDevice->SetShaderProperties(properties);
        return;
    }
    const uint32_t size = uint32_t(properties.GetFlattenedSize());
    PutCommand(kGfxCmdSetShaderProperties);
    Put<uint64_t>(size, 8);
    if (size <= m_CurrentQueue->GetLargestContiguousBlock())
    {
        if (void* destination = m_CurrentQueue->GetWriteDataPointer((size + 3) & ~3u, 4))
            properties.WriteFlattened(destination);
    }
    else
    {
        m_ShaderValueScratch.resize_uninitialized(size);
        properties.WriteFlattened(m_ShaderValueScratch.data());
        m_CurrentQueue->WriteStreamingData(m_ShaderValueScratch.data(), size, 4, kGfxStreamPieceSize);
    }
}

void GfxDeviceClient::SetStageFlags(const GpuProgramBindings& programs)
{
    ClientRecordingContext& context = *m_CurrentContext;
    for (bool& flag : context.stageFlags)
        flag = false;
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        const GpuProgram* program = programs.programs[stage];
        if (program == nullptr)
            continue;
        context.stageFlags[stage] = program->m_BackendKind == stage;
        // A program of type 6 holds the vertex and the fragment stage.
        if (program->m_BackendKind == 6)
            context.stageFlags[1] = context.stageFlags[2] = true;
    }
    context.shadersSet = true;
}

namespace
{
// Past one block of value records ({index, element count} then the elements), which
// ends with the index -1; an index says the element size through the table's order
// (scalars, then vectors, then matrices).
const uint8_t* SkipStageValueBlock(const uint8_t* position, int32_t floatCount, int32_t vectorCount)
{
    for (;;)
    {
        int16_t index;
        uint16_t count;
        memcpy(&index, position, 2);
        memcpy(&count, position + 2, 2);
        position += 4;
        if (index < 0)
            return position;
        const size_t elementBytes = index < floatCount ? 4 : index < floatCount + vectorCount ? 16 : 64;
        position += count * elementBytes;
    }
}

int32_t StageStreamWord(const uint8_t*& position)
{
    int32_t value;
    memcpy(&value, position, 4);
    position += 4;
    return value;
}

// The length of a stage's prepared value stream as its table wrote it: the values,
// the constant buffers' values, the textures, the buffers (ended by -1) and the
// samplers.
uint32_t MeasureStageValueStream(const GpuProgramParameters& parameters, const uint8_t* stream)
{
    const uint8_t* position = SkipStageValueBlock(stream, parameters.floatCount, parameters.vectorCount);
    for (const GpuConstantBuffer& buffer : parameters.constantBuffers)
        position = SkipStageValueBlock(position, buffer.floatCount, buffer.vectorCount);
    position += size_t(StageStreamWord(position)) * sizeof(GfxTextureParam);
    while (StageStreamWord(position) != -1)
        position += 4;
    position += size_t(StageStreamWord(position)) * 8;
    return uint32_t(position - stream);
}
} // namespace

// Values the caller prepared: they travel as they are, and a recording that holds
// them plays once (nothing says where they came from, so nothing could refresh them).
void GfxDeviceClient::SetShadersMainThread(const GpuProgramBindings& programs)
{
    SetStageFlags(programs);
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            SetRealDeviceShaders(programs);
        return;
    }
    MarkNotReplayable();
    PutShaderSetup(programs);
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        if (programs.programs[stage] == nullptr)
            continue;
        const uint8_t* stream = programs.streams[stage];
        const uint32_t size = stream != nullptr && programs.parameters[stage] != nullptr
            ? MeasureStageValueStream(*programs.parameters[stage], stream)
            : 0;
        PutStageValues(stream, size);
    }
    SubmitCommands();
}

void GfxDeviceClient::SetShadersWithProperties(const GpuProgramBindings& programs, const ShaderPropertySheet* properties,
    const ShaderPropertySheet* globalProperties)
{
    SetStageFlags(programs);
    if (!m_Serializing)
    {
        GpuProgramBindings stages;
        PrepareGpuProgramStageValues(programs, properties, globalProperties, stages, m_ShaderValueScratch);
        SetRealDeviceShaders(stages);
        return;
    }
    PutShaderSetup(programs);
    ClientRecordingContext& context = *m_CurrentContext;
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        if (programs.programs[stage] == nullptr)
            continue;
        m_ShaderValueScratch.resize_uninitialized(0);
        bool defaultTexture = false;
        if (const GpuProgramParameters* parameters = programs.parameters[stage])
        {
            // Patches name places in the recording buffer: the values follow their
            // 32-bit size, which starts on the 4-byte grid.
            const uint64_t valuesAt = m_IsRecording ? uint64_t(m_CurrentQueue->GetCurrentSize()) + 4 : 0;
            parameters->PrepareValuesWithFallback(properties, globalProperties, m_ShaderValueScratch, valuesAt,
                m_IsRecording ? &context.patches : nullptr, &defaultTexture);
        }
        // A default texture stands for one that is missing now: it is not patched.
        if (defaultTexture)
            context.notReplayable = true;
        PutStageValues(m_ShaderValueScratch.data(), uint32_t(m_ShaderValueScratch.size()));
    }
    SubmitCommands();
}

void GfxDeviceClient::SetRealDeviceShaders(const GpuProgramBindings& stages)
{
    if (GfxBackendDevice* backend = dynamic_cast<GfxBackendDevice*>(m_RealDevice))
        backend->SetShadersThreadable(stages);
    else
        m_RealDevice->SetShadersMainThread(stages);
    m_RealDevice->ClearChangeMask();
}

void GfxDeviceClient::PutShaderSetup(const GpuProgramBindings& programs)
{
    GfxShaderSetupRecord record = {};
    for (int stage = 0; stage < kGpuProgramStageCount; ++stage)
    {
        record.programs[stage] = ClientAddressOf(programs.programs[stage]);
        record.parameters[stage] = ClientAddressOf(programs.programs[stage] != nullptr ? programs.parameters[stage] : nullptr);
    }
    PutCommand(kGfxCmdSetShadersMainThread);
    Put(record, 8);
}

void GfxDeviceClient::PutStageValues(const void* values, uint32_t size)
{
    Put<uint32_t>(size);
    if (size != 0)
    {
        if (void* destination = m_CurrentQueue->GetWriteDataPointer((size + 3) & ~3u, 4))
            memcpy(destination, values, size);
    }
}

// The pool hooks have no command and every back end leaves them empty: the real
// device hears of them only while it is the calling thread's (nobody takes it from
// the worker for a hint).
void GfxDeviceClient::ColorSurfacePoolHook(RenderSurfaceBase* surface, bool flag)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->ColorSurfacePoolHook(RealSurfaceOf(surface), flag);
}

void GfxDeviceClient::DepthSurfacePoolHook(RenderSurfaceBase* surface, bool flag)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->DepthSurfacePoolHook(RealSurfaceOf(surface), flag);
}

void GfxDeviceClient::ColorSurfaceReuseHook(RenderSurfaceBase* surface, int first, int second, uint8_t third, float fourth)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->ColorSurfaceReuseHook(RealSurfaceOf(surface), first, second, third, fourth);
}

void GfxDeviceClient::DepthSurfaceReuseHook(RenderSurfaceBase* surface, int selector, int first, int second, uint8_t third, float fourth)
{
    if (GfxDevice* real = RealDeviceOfCallingThread())
        real->DepthSurfaceReuseHook(RealSurfaceOf(surface), selector, first, second, third, fourth);
}

void GfxDeviceClient::BeforeDrawCall()
{
    if (!m_Stats.timing)
        return;
    for (RenderSurfaceBase* surface : m_ActiveColor)
        if (surface != nullptr)
            static_cast<ClientRenderSurface*>(surface)->contentState = 2;
    if (m_ActiveDepth != nullptr)
        static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentState = 2;
}

void GfxDeviceClient::IgnoreActiveTargetsContents()
{
    for (RenderSurfaceBase* surface : m_ActiveColor)
        if (surface != nullptr)
            static_cast<ClientRenderSurface*>(surface)->contentState = 0;
    if (m_ActiveDepth != nullptr)
        static_cast<ClientRenderSurface*>(m_ActiveDepth)->contentState = 0;
}

void GfxDeviceClient::IgnoreSurfaceContents(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        static_cast<ClientRenderSurface*>(surface)->contentState = 0;
}

void GfxDeviceClient::CopyContextDataFrom(const GfxDevice& other)
{
    if (&other == this)
        return;
    GfxDevice::CopyContextDataFrom(other);
    m_ActiveTargetCount = 0;
    for (RenderSurfaceBase*& surface : m_ActiveColor)
        surface = nullptr;
    m_ActiveDepth = nullptr;
    if (const GfxDeviceClient* client = dynamic_cast<const GfxDeviceClient*>(&other))
        m_SRGBWrite = client->m_SRGBWrite;
}

// Each buffer is a client cell under an id the client issues, so creating one never
// waits for the back end's id: the worker (or the forward path) fills the cell.
void GfxDeviceClient::CreateComputeConstantBuffers(int count, const uint32_t* sizes, ComputeBufferID* outBuffers)
{
    if (count > kMaxComputeConstantBuffers)
    {
        LogDeviceError("CreateComputeConstantBuffers: more than 16 constant buffers in one call");
        return;
    }
    ClientComputeConstantBuffer* cells[kMaxComputeConstantBuffers] = {};
    for (int i = 0; i < count; ++i)
        outBuffers[i] = AddClientComputeConstantBuffer(sizes != nullptr ? sizes[i] : 0, &cells[i]);
    if (!m_Serializing)
    {
        ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
        if (m_RealDevice != nullptr)
            m_RealDevice->CreateComputeConstantBuffers(count, sizes, handles);
        for (int i = 0; i < count; ++i)
            cells[i]->realBuffer = handles[i];
        return;
    }
    // Played twice, a recording would make the buffers twice: it plays once.
    MarkNotReplayable();
    PutCommand(kGfxCmdCreateComputeConstantBuffers);
    Put(uint32_t(count < 0 ? 0 : count));
    for (int i = 0; i < count; ++i)
        PutPointer(cells[i]);
}

// The ids leave the table at once; the cells go once the commands recorded before,
// which may still name them, have run.
void GfxDeviceClient::DestroyComputeConstantBuffers(int count, const ComputeBufferID* buffers)
{
    if (count > kMaxComputeConstantBuffers)
    {
        LogDeviceError("DestroyComputeConstantBuffers: more than 16 constant buffers in one call");
        return;
    }
    ClientComputeConstantBuffer* cells[kMaxComputeConstantBuffers] = {};
    for (int i = 0; i < count; ++i)
        cells[i] = TakeClientComputeConstantBuffer(buffers[i]);
    if (!m_Serializing)
    {
        ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
        for (int i = 0; i < count; ++i)
        {
            handles[i] = RealComputeConstantBufferOf(cells[i]);
            FreeClientComputeConstantBuffer(cells[i]);
        }
        if (m_RealDevice != nullptr)
            m_RealDevice->DestroyComputeConstantBuffers(count < 0 ? 0 : count, handles);
        return;
    }
    // The worker frees the cells: a recording that holds them plays once.
    MarkNotReplayable();
    PutCommand(kGfxCmdDestroyComputeConstantBuffers);
    Put(uint32_t(count < 0 ? 0 : count));
    for (int i = 0; i < count; ++i)
        PutPointer(cells[i]);
}

// This form has no command of its own (the constant-buffer command carries the form
// with offsets and bind points) and every back end leaves it empty: while serializing
// it ends on the client.
void GfxDeviceClient::UpdateComputeConstantBuffers(int count, const ComputeBufferID* buffers, uint32_t bindings,
    const uint8_t* data, const uint32_t* sizes)
{
    if (count > kMaxComputeConstantBuffers)
    {
        LogDeviceError("UpdateComputeConstantBuffers: more than 16 constant buffers in one call");
        return;
    }
    GfxDevice* real = count > 0 ? RealDeviceOfCallingThread() : nullptr;
    if (real == nullptr)
        return;
    ClientComputeConstantBuffer* cells[kMaxComputeConstantBuffers] = {};
    FindClientComputeConstantBuffers(count, buffers, cells);
    ComputeBufferID handles[kMaxComputeConstantBuffers] = {};
    for (int i = 0; i < count; ++i)
        handles[i] = RealComputeConstantBufferOf(cells[i]);
    real->UpdateComputeConstantBuffers(count, handles, bindings, data, sizes);
}
