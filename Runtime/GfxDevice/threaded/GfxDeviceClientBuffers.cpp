// Buffers and draws through the client: the engine holds client buffer records, and the
// back end is handed only its own buffers, translated at once on the forward path or
// by the worker when it runs the command.

#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>

namespace
{
// The streams with the back end's buffers in place of the client's.
struct ClientRealStreams
{
    explicit ClientRealStreams(const VertexStreamSource* streams, int count)
    {
        translated.resize_uninitialized(size_t(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            translated[size_t(i)] = VertexStreamSource{RealBufferOf(streams[i].buffer), streams[i].stride};
    }
    dynamic_array<VertexStreamSource> translated{kMemTempAlloc};
};
}

int GfxDeviceClient::GetRendererLevel() const
{
    return m_RealDevice != nullptr ? m_RealDevice->GetRendererLevel() : 0;
}

void GfxDeviceClient::PutStreams(const VertexStreamSource* streams, int count)
{
    const uint32_t listed = uint32_t(std::max(count, 0));
    GfxStreamEntry* entries = static_cast<GfxStreamEntry*>(m_CurrentQueue->GetWriteDataPointer(listed * uint32_t(sizeof(GfxStreamEntry)), 8));
    if (entries == nullptr)
        return;
    for (uint32_t i = 0; i < listed; ++i)
        entries[i] = GfxStreamEntry{ClientAddressOf(streams[i].buffer), streams[i].stride, 0};
}

GfxBuffer* GfxDeviceClient::CreateBuffer(const GfxBufferDesc& desc, const void* initialData)
{
    ClientGfxBuffer* buffer = QUARN_NEW(ClientGfxBuffer, kMemGfxThread)(desc);
    LinkResourceListNode(*this, &buffer->GetResourceNode());
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            buffer->realBuffer = m_RealDevice->CreateBuffer(desc, initialData);
        return buffer;
    }
    // A list played twice would make a second back-end buffer for the one record.
    MarkNotReplayable();
    const bool hasData = initialData != nullptr && desc.size != 0;
    PutCommand(kGfxCmdCreateBuffer);
    PutPointer(buffer);
    Put<uint32_t>(hasData ? 1u : 0u);
    // The interface has no upload flags for buffers: the data is always copied.
    Put<uint32_t>(0u);
    if (hasData)
        SendData(initialData, desc.size, false);
    else
        SubmitCommands();
    return buffer;
}

void GfxDeviceClient::UpdateBuffer(GfxBuffer* buffer, const void* data, size_t size)
{
    if (buffer == nullptr)
        return;
    ClientGfxBuffer* record = static_cast<ClientGfxBuffer*>(buffer);
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UpdateBuffer(record->realBuffer, data, size);
        return;
    }
    MarkNotReplayable();
    // The back ends take the buffer's whole size from the data.
    const uint32_t length = record->GetDesc().size;
    const bool hasData = data != nullptr && length != 0;
    PutCommand(kGfxCmdUpdateBuffer);
    Put(GfxBufferUpdateRecord{ClientAddressOf(record), 0u, hasData ? 1u : 0u}, 8);
    if (hasData)
        SendData(data, length, false);
    else
        SubmitCommands();
}

void* GfxDeviceClient::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    if (buffer == nullptr)
        return nullptr;
    ClientGfxBuffer* record = static_cast<ClientGfxBuffer*>(buffer);
    if (!m_Serializing)
        return m_RealDevice != nullptr ? m_RealDevice->BeginBufferWrite(record->realBuffer, offset, size) : nullptr;
    // The bytes are staged here and travel with EndBufferWrite. No offset and no size
    // ask for the whole buffer, as the back ends give it.
    if (offset == 0 && size == 0)
        size = size_t(record->GetDesc().size);
    if (record->staging != nullptr)
        FreeWithLabel(record->staging, kMemGfxThread);
    record->staging = MallocWithLabel(std::max<size_t>(size, 1), 32, kMemGfxThread);
    record->stagingOffset = offset;
    record->stagingSize = size;
    return record->staging;
}

void GfxDeviceClient::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    ClientGfxBuffer* record = static_cast<ClientGfxBuffer*>(buffer);
    if (record->staging == nullptr)
    {
        // Begun on the real device (forward path): ended there too.
        if (!m_Serializing && m_RealDevice != nullptr)
            m_RealDevice->EndBufferWrite(record->realBuffer, bytesWritten);
        return;
    }
    // Never more than was staged.
    const uint64_t written = std::min<uint64_t>(bytesWritten, record->stagingSize);
    if (written != 0)
    {
        if (m_Serializing)
        {
            MarkNotReplayable();
            PutCommand(kGfxCmdEndBufferWrite);
            Put(GfxBufferWriteRecord{ClientAddressOf(record), record->stagingOffset, written}, 8);
            SendData(record->staging, size_t(written), false);
        }
        else if (m_RealDevice != nullptr)
        {
            // Staged while recording, ended after the client took the device: written as
            // the worker would.
            WriteBufferRange(*m_RealDevice, record->realBuffer, record->stagingOffset, written, record->staging);
        }
    }
    FreeWithLabel(record->staging, kMemGfxThread);
    record->staging = nullptr;
    record->stagingOffset = 0;
    record->stagingSize = 0;
}

void WriteBufferRange(GfxDevice& device, GfxBuffer* buffer, uint64_t offset, uint64_t size, const void* data)
{
    const uint64_t capacity = buffer != nullptr ? buffer->GetDesc().size : 0;
    if (offset > capacity || size > capacity || offset + size > capacity)
    {
        LogDeviceError("Illegal offset/size in BeginBufferWrite()");
        return;
    }
    void* destination = device.BeginBufferWrite(buffer, size_t(offset), size_t(size));
    if (destination == nullptr)
        return;
    if (size != 0)
        memcpy(destination, data, size_t(size));
    device.EndBufferWrite(buffer, size_t(size));
}

void GfxDeviceClient::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    ClientGfxBuffer* record = static_cast<ClientGfxBuffer*>(buffer);
    UnlinkResourceListNode(&record->GetResourceNode());
    if (record->staging != nullptr)
    {
        FreeWithLabel(record->staging, kMemGfxThread);
        record->staging = nullptr;
    }
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr && record->realBuffer != nullptr)
            m_RealDevice->DeleteBuffer(record->realBuffer);
        QuarnDelete(record, kMemGfxThread);
        return;
    }
    // Played twice, a list would delete the buffer twice.
    MarkNotReplayable();
    PutCommand(kGfxCmdDeleteBuffer);
    PutPointer(record);
    SubmitCommands();
}

void GfxDeviceClient::SetBufferName(GfxBuffer* buffer, const char* name)
{
    MarkNotReplayable();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetBufferName(RealBufferOf(buffer), name);
        return;
    }
    RecordName(kGfxCmdSetBufferName, buffer, name);
}

void* GfxDeviceClient::GetNativeBufferPointer(GfxBuffer* buffer)
{
    // The back end's buffer may still be made by the worker: asked in its bracket.
    if (buffer == nullptr)
        return nullptr;
    return OnRealDevice([&](GfxDevice& real) { return real.GetNativeBufferPointer(RealBufferOf(buffer)); });
}

void GfxDeviceClient::RecordName(GfxCommand command, const void* object, const char* name)
{
    const char* text = name != nullptr ? name : "";
    // The terminating zero travels with the name, so the worker passes it in place.
    const uint32_t length = uint32_t(strlen(text)) + 1;
    PutCommand(command);
    Put(GfxNameRecord{ClientAddressOf(object), length, 0}, 8);
    if (void* destination = m_CurrentQueue->GetWriteDataPointer((length + 3) & ~3u, 4))
        memcpy(destination, text, length);
}

// ---- Draws ----

void GfxDeviceClient::DrawBuffersImpl(GfxBuffer* indexBuffer, uint32_t indexStride, const VertexStreamSource* streams,
    int streamCount, const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* declaration, uint32_t requiredChannels)
{
    BeforeDrawCall();
    if (!m_Serializing)
    {
        if (m_RealDevice == nullptr)
            return;
        const ClientRealStreams real(streams, streamCount);
        m_RealDevice->DrawBuffersImpl(RealBufferOf(indexBuffer), indexStride, real.translated.data(), streamCount, ranges,
            rangeCount, RealDeclarationOf(*m_RealDevice, declaration), requiredChannels);
        return;
    }
    const uint32_t listedRanges = uint32_t(std::max(rangeCount, 0));
    PutCommand(kGfxCmdDrawBuffers);
    Put(GfxDrawBuffersRecord{ClientAddressOf(indexBuffer), indexStride, uint32_t(std::max(streamCount, 0)), listedRanges, 0,
            ClientAddressOf(declaration), requiredChannels, 0},
        8);
    PutStreams(streams, streamCount);
    const uint32_t rangeBytes = listedRanges * uint32_t(sizeof(DrawBuffersRange));
    if (void* destination = m_CurrentQueue->GetWriteDataPointer(rangeBytes, 4))
        if (rangeBytes != 0)
            memcpy(destination, ranges, rangeBytes);
    SubmitCommands();
}

void GfxDeviceClient::DrawBuffersIndirect(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount, int topology,
    ComputeBufferID argumentBuffer, uint32_t argumentOffset, VertexDeclaration* declaration, uint32_t requiredChannels)
{
    BeforeDrawCall();
    if (!m_Serializing)
    {
        if (m_RealDevice == nullptr)
            return;
        const ClientRealStreams real(streams, streamCount);
        m_RealDevice->DrawBuffersIndirect(RealBufferOf(indexBuffer), real.translated.data(), streamCount, topology, argumentBuffer,
            argumentOffset, RealDeclarationOf(*m_RealDevice, declaration), requiredChannels);
        return;
    }
    PutCommand(kGfxCmdDrawBuffersIndirect);
    Put(GfxDrawIndirectRecord{ClientAddressOf(indexBuffer), uint32_t(std::max(streamCount, 0)), 0, ClientAddressOf(declaration),
            int32_t(topology), uint32_t(argumentBuffer), argumentOffset, requiredChannels},
        8);
    PutStreams(streams, streamCount);
    SubmitCommands();
}

void GfxDeviceClient::DrawNullGeometry(int topology, int vertexCount, int instanceCount)
{
    BeforeDrawCall();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DrawNullGeometry(topology, vertexCount, instanceCount);
        return;
    }
    PutCommand(kGfxCmdDrawNullGeometry);
    Put(int32_t(topology));
    Put(int32_t(vertexCount));
    Put(int32_t(instanceCount));
}

void GfxDeviceClient::DrawNullGeometryIndirect(int topology, ComputeBufferID argumentBuffer, uint32_t offset)
{
    BeforeDrawCall();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DrawNullGeometryIndirect(topology, argumentBuffer, offset);
        return;
    }
    PutCommand(kGfxCmdDrawNullGeometryIndirect);
    Put(int32_t(topology));
    Put(uint32_t(argumentBuffer));
    Put(offset);
}

void GfxDeviceClient::DrawProceduralIndexed(GfxBuffer* indexBuffer, int topology, int indexCount, int instanceCount)
{
    BeforeDrawCall();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DrawProceduralIndexed(RealBufferOf(indexBuffer), topology, indexCount, instanceCount);
        return;
    }
    PutCommand(kGfxCmdDrawProceduralIndexed);
    Put(int32_t(topology));
    PutPointer(indexBuffer);
    Put(uint32_t(indexCount));
    Put(uint32_t(instanceCount));
    // The row's third value: no argument of this interface fills it.
    Put(uint32_t(0));
}

void GfxDeviceClient::DrawProceduralIndexedIndirect(GfxBuffer* indexBuffer, int topology, ComputeBufferID argumentBuffer,
    uint32_t offset)
{
    BeforeDrawCall();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DrawProceduralIndexedIndirect(RealBufferOf(indexBuffer), topology, argumentBuffer, offset);
        return;
    }
    PutCommand(kGfxCmdDrawProceduralIndexedIndirect);
    Put(int32_t(topology));
    PutPointer(indexBuffer);
    Put(uint32_t(argumentBuffer));
    Put(offset);
}

// ---- GPU skinning ----
// Client records stand for the back end's skinning states; a skinning record given by
// pointer is the device's once handed over (its reference keeps it alive until the
// command has run).

GPUSkinningInfo* GfxDeviceClient::CreateGPUSkinningInfo()
{
    if (!CreatesGPUSkinningInfo())
        return nullptr;
    ClientGPUSkinningInfo* record = QUARN_NEW(ClientGPUSkinningInfo, kMemGfxThread)();
    GPUSkinningInfo* handle = reinterpret_cast<GPUSkinningInfo*>(record);
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            record->realInfo = m_RealDevice->CreateGPUSkinningInfo();
        return handle;
    }
    MarkNotReplayable();
    PutCommand(kGfxCmdCreateGPUSkinningInfo);
    PutPointer(record);
    SubmitCommands();
    return handle;
}

void GfxDeviceClient::DeleteGPUSkinningInfo(GPUSkinningInfo* info)
{
    if (info == nullptr)
        return;
    ClientGPUSkinningInfo* record = AsClientSkinningInfo(info);
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr && record->realInfo != nullptr)
            m_RealDevice->DeleteGPUSkinningInfo(record->realInfo);
        QuarnDelete(record, kMemGfxThread);
        return;
    }
    MarkNotReplayable();
    PutCommand(kGfxCmdDeleteGPUSkinningInfo);
    PutPointer(record);
    SubmitCommands();
}

void GfxDeviceClient::UpdateSkinSourceData(GPUSkinningInfo* info, SkinningData* record)
{
    // The client's record keeps the record's bone count, answered without the worker.
    if (info != nullptr)
        AsClientSkinningInfo(info)->value = uint32_t(GetGfxSkinningBoneCount(record));
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UpdateSkinSourceData(RealSkinningInfoOf(info), record);
        else
            ReleaseGfxSkinningRecord(record);
        return;
    }
    // The worker's device takes the record over when the command runs.
    PutCommand(kGfxCmdUpdateSkinSourceData);
    PutPointer(info);
    PutPointer(record);
    SubmitCommands();
}

void GfxDeviceClient::RecordSkin(const GfxSkinSource& source, GfxBuffer* skinBuffer, const void* skin, GfxBuffer* output,
    uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch, bool compute)
{
    PutCommand(kGfxCmdSkinOnGPU);
    GfxSkinRecord record = {};
    record.sourceBuffer = ClientAddressOf(source.vertexBuffer);
    record.sourceStride = source.stride;
    record.skinBuffer = ClientAddressOf(skinBuffer);
    record.skin = ClientAddressOf(skin);
    record.output = ClientAddressOf(output);
    record.vertexCount = vertexCount;
    record.bonesPerVertex = bonesPerVertex;
    record.channels = channels;
    record.lastInBatch = lastInBatch ? 1 : 0;
    record.padding[0] = compute ? 1 : 0;
    Put(record, 8);
    SubmitCommands();
}

void GfxDeviceClient::SkinOnGPU(const GfxSkinSource& source, GfxBuffer* skinBuffer, GPUSkinningInfo* info, GfxBuffer* output,
    uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels, bool lastInBatch)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SkinOnGPU(GfxSkinSource{RealBufferOf(source.vertexBuffer), source.stride}, RealBufferOf(skinBuffer),
                RealSkinningInfoOf(info), RealBufferOf(output), vertexCount, bonesPerVertex, channels, lastInBatch);
        return;
    }
    RecordSkin(source, skinBuffer, info, output, vertexCount, bonesPerVertex, channels, lastInBatch, false);
}

// With the built-in skinning shader the client skins as every device does, through
// itself on the calling (main) thread: the shader's kernels were made through the
// client, and their dispatch travels as the shader's other commands do. Without it the
// call goes to the back end, which may skin in a form of its own.
void GfxDeviceClient::SkinOnGPUWithCompute(const GfxSkinSource& source, GfxBuffer* skinBuffer, GfxBuffer* boneBuffer,
    GfxBuffer* output, uint32_t vertexCount, uint32_t bonesPerVertex, uint32_t channels)
{
    if (ResolveGfxSkinningShader())
    {
        GfxDevice::SkinOnGPUWithCompute(source, skinBuffer, boneBuffer, output, vertexCount, bonesPerVertex, channels);
        return;
    }
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SkinOnGPUWithCompute(GfxSkinSource{RealBufferOf(source.vertexBuffer), source.stride},
                RealBufferOf(skinBuffer), RealBufferOf(boneBuffer), RealBufferOf(output), vertexCount, bonesPerVertex, channels);
        return;
    }
    RecordSkin(source, skinBuffer, boneBuffer, output, vertexCount, bonesPerVertex, channels, false, true);
}

void GfxDeviceClient::UpdateSkinBonePoses(GfxBuffer* boneBuffer, SkinningData* record)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UpdateSkinBonePoses(RealBufferOf(boneBuffer), record);
        else
            ReleaseGfxSkinningRecord(record);
        return;
    }
    PutCommand(kGfxCmdUpdateSkinBonePoses);
    PutPointer(boneBuffer);
    PutPointer(record);
    SubmitCommands();
}
