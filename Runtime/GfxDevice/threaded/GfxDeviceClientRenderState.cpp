// The client's render state: clears, transforms, viewport, constant buffers and the
// blend, depth, stencil and raster state objects, recorded when serializing and on
// the real device otherwise.

#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Thread.h"

#include <algorithm>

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

void GfxDeviceClient::SetAsyncUploadSettings(int timeSliceMs, int bufferSize, bool persistent)
{
    if (!m_Serializing)
    {
        m_RealDevice->SetAsyncUploadSettings(timeSliceMs, bufferSize, persistent);
        return;
    }
    PutCommand(kGfxCmdSetAsyncUploadSettings);
    Put<uint32_t>(uint32_t(timeSliceMs));
    Put<uint32_t>(uint32_t(bufferSize));
    Put<uint32_t>(persistent ? 1u : 0u);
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
    // Copied inline (the command published first, so the worker starts on it while the
    // copy is made) or streamed; without data, published as it is.
    SendData(data, size, false);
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
