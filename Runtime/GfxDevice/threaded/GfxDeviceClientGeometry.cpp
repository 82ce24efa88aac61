// Geometry jobs, dynamic batching, releases of shared data, immediate mode, external
// textures, XR and the plug-in blit through the client: recorded while the client
// serializes, forwarded to the real device otherwise.

#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/GfxCountedRecord.h"
#include "Runtime/threads/ThreadSharedObject.h"

#include <algorithm>
#include <cstring>

namespace
{
static_assert(sizeof(GeometryJobRequest) == 48, "a geometry job travels as its 48-byte request");
static_assert(sizeof(DynamicBatchSource) <= 96, "a batched mesh's source fits its 96-byte block");
} // namespace

// ---- Geometry jobs ----

// The jobs are scheduled on the device's thread into the back end's own buffers; the
// requests travel whole, their buffers still the client's records.
void GfxDeviceClient::ScheduleGeometryJobs(JobFunction function, const GeometryJobRequest* requests, int count)
{
    const int listed = std::max(count, 0);
    if (!m_Serializing)
    {
        if (m_RealDevice == nullptr)
        {
            GfxDevice::ScheduleGeometryJobs(function, requests, count);
            return;
        }
        dynamic_array<GeometryJobRequest> real(kMemTempAlloc);
        real.assign(requests, requests + listed);
        for (GeometryJobRequest& request : real)
        {
            request.vertexBuffer = RealBufferOf(request.vertexBuffer);
            request.indexBuffer = RealBufferOf(request.indexBuffer);
        }
        m_RealDevice->ScheduleGeometryJobs(function, real.data(), listed);
        return;
    }
    // A replay would run the jobs again over data they freed.
    MarkNotReplayable();
    PutCommand(kGfxCmdScheduleGeometryJobs);
    PutPointer(reinterpret_cast<const void*>(function));
    Put<uint32_t>(uint32_t(listed));
    const uint32_t bytes = uint32_t(listed) * uint32_t(sizeof(GeometryJobRequest));
    if (void* destination = m_CurrentQueue->GetWriteDataPointer(bytes, 8))
        if (bytes != 0)
            memcpy(destination, requests, bytes);
    SubmitCommands();
}

void GfxDeviceClient::WaitOnGeometryJobFence(uint32_t fence)
{
    // The fences are this client's: one no longer live was waited for already.
    if (!m_GeometryJobFences.IsValid(fence))
        return;
    m_GeometryJobFences.FreeHandle(fence);
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->FinishGeometryJobAt(fence);
        else
            FinishGeometryJobAt(fence);
        return;
    }
    PutCommand(kGfxCmdWaitOnGeometryJobFence);
    Put<uint32_t>(fence & VersionedIndexAllocator::kIndexMask);
}

void GfxDeviceClient::EndGeometryJobFrame()
{
    // The client's own part: its fences, and the dynamic geometry it schedules itself.
    GfxDevice::EndGeometryJobFrame();
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->EndGeometryJobFrame();
        return;
    }
    PutCommand(kGfxCmdEndGeometryJobFrame);
    SubmitCommands();
}

// The jobs fill a chunk of the real device's dynamic vertex buffer on its thread. The
// caller gets a fresh handle of the client's buffer, which the worker ties to that
// chunk, so the client's draws of it find the filled chunk. No fence is handed back:
// the worker waits for the jobs before it runs the next command.
JobWaitHandle GfxDeviceClient::ScheduleDynamicGeometryJobs(JobForEachFunction function, JobFunction completion, void* jobData,
    DynamicGeometryJobRecord* records, int count, int topology, ChunkHandle& outChunk)
{
    // Forwarded, the jobs fill the client's own buffer, which forwards to the real one:
    // FinishPendingDynamicChunk, which the callers call on this device, releases it.
    if (!m_Serializing)
        return GfxDevice::ScheduleDynamicGeometryJobs(function, completion, jobData, records, count, topology, outChunk);
    // The jobs run once, over data their completion frees.
    MarkNotReplayable();
    outChunk.Reset();
    if (DynamicVertexBuffer* buffer = GetDynamicVertexBuffer())
        buffer->InitChunkHandle(outChunk);
    PutCommand(kGfxCmdScheduleDynamicGeometryJobs);
    PutPointer(jobData);
    PutPointer(reinterpret_cast<const void*>(function));
    PutPointer(reinterpret_cast<const void*>(completion));
    Put<uint32_t>(uint32_t(std::max(count, 0)));
    PutPointer(records);
    Put<int32_t>(topology);
    Put(outChunk, 8);
    SubmitCommands();
    return JobWaitHandle();
}

// ---- Dynamic batching ----

// The batch's chunk is the real device's, on its thread: on the record path there is
// no memory to answer with.
void* GfxDeviceClient::BeginDynamicBatching(uint32_t channelMask, uint32_t secondChannelMask, uint32_t vertexStride,
    VertexDeclaration* declaration, uint32_t vertexCapacity, uint32_t indexCapacity, int topology)
{
    if (!m_Serializing)
    {
        if (m_RealDevice == nullptr)
            return nullptr;
        return m_RealDevice->BeginDynamicBatching(channelMask, secondChannelMask, vertexStride,
            RealDeclarationOf(*m_RealDevice, declaration), vertexCapacity, indexCapacity, topology);
    }
    PutCommand(kGfxCmdBeginDynamicBatching);
    Put(GfxDynamicBatchRecord{channelMask, secondChannelMask, vertexStride, 0, ClientAddressOf(declaration), vertexCapacity,
            indexCapacity, topology, 0},
        8);
    return nullptr;
}

// The mesh's arrays are read when the command runs: the caller keeps them until then.
void GfxDeviceClient::DynamicBatchMesh(const DynamicBatchSource& mesh, const Matrix4x4f& transform, uint32_t firstVertex,
    uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount, uint32_t flags, uint32_t constant)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->DynamicBatchMesh(mesh, transform, firstVertex, vertexCount, indices, indexCount, flags, constant);
        return;
    }
    // A replay would read the caller's arrays long after the call.
    MarkNotReplayable();
    GfxBatchMeshRecord record = {};
    memcpy(record.transform, transform.GetPtr(), sizeof(record.transform));
    memcpy(record.source, &mesh, sizeof(mesh));
    record.firstVertex = firstVertex;
    record.vertexCount = vertexCount;
    record.indices = ClientAddressOf(indices);
    record.indexCount = indexCount;
    record.flags = flags;
    record.constant = constant;
    PutCommand(kGfxCmdDynamicBatchMesh);
    Put(record, 8);
    SubmitCommands();
}

void GfxDeviceClient::EndDynamicBatching(uint32_t transformType)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->EndDynamicBatching(transformType);
        return;
    }
    PutCommand(kGfxCmdEndDynamicBatching);
    Put<uint32_t>(transformType);
    SubmitCommands();
}

// ---- Releases of shared data ----
//
// The device is told that it no longer needs the data, and the caller drops its own
// reference right after. Commands queued before (uploads by address, jobs) may still
// read the data, so the release command holds a reference of its own, which the worker
// drops once it has run them.

void GfxDeviceClient::ReleaseSharedMeshData(GfxCountedRecord* data)
{
    if (data == nullptr)
        return;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ReleaseSharedMeshData(data);
        return;
    }
    // Played again, the command would drop a reference nobody added.
    MarkNotReplayable();
    data->AddRef();
    PutCommand(kGfxCmdReleaseSharedMeshData);
    PutPointer(data);
}

void GfxDeviceClient::ReleaseSharedTextureData(GfxCountedRecord* data)
{
    if (data == nullptr)
        return;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ReleaseSharedTextureData(data);
        return;
    }
    MarkNotReplayable();
    data->AddRef();
    PutCommand(kGfxCmdReleaseSharedTextureData);
    PutPointer(data);
}

void GfxDeviceClient::ReleaseRefCountedObject(ThreadSharedObject* object)
{
    if (object == nullptr)
        return;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ReleaseRefCountedObject(object);
        return;
    }
    MarkNotReplayable();
    object->AddRef();
    PutCommand(kGfxCmdReleaseRefCountedObject);
    PutPointer(object);
}

// ---- Immediate mode ----
//
// The real device's immediate-mode renderer collects the geometry on its thread; the
// client only knows whether a primitive is open, which ImmediateEnd answers.

namespace
{
struct ImmediateVector3
{
    float x, y, z;
};
static_assert(sizeof(ImmediateVector3) == 12, "an immediate vector is 12 bytes");

struct ImmediateTexCoordRecord
{
    int32_t unit;
    float x, y, z;
};
static_assert(sizeof(ImmediateTexCoordRecord) == 16, "an immediate texture coordinate is 16 bytes");

struct ImmediateBeginRecord
{
    int32_t primitive;
    int32_t channelMask;
};
} // namespace

void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ImmediateVertex(x, y, z);
        return;
    }
    PutCommand(kGfxCmdImmediateVertex);
    Put(ImmediateVector3{x, y, z}, 4);
    SubmitCommands();
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ImmediateNormal(x, y, z);
        return;
    }
    PutCommand(kGfxCmdImmediateNormal);
    Put(ImmediateVector3{x, y, z}, 4);
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ImmediateColor(r, g, b, a);
        return;
    }
    PutCommand(kGfxCmdImmediateColor);
    Put(ColorRGBAf{r, g, b, a}, 4);
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ImmediateTexCoordAll(x, y, z);
        return;
    }
    PutCommand(kGfxCmdImmediateTexCoordAll);
    Put(ImmediateVector3{x, y, z}, 4);
}

void GfxDeviceClient::ImmediateTexCoord(int unit, float x, float y, float z)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ImmediateTexCoord(unit, x, y, z);
        return;
    }
    PutCommand(kGfxCmdImmediateTexCoord);
    Put(ImmediateTexCoordRecord{unit, x, y, z}, 4);
}

void GfxDeviceClient::ImmediateBegin(int primitive, int32_t channelMask)
{
    m_ImmediateOpen = true;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ImmediateBegin(primitive, channelMask);
        return;
    }
    PutCommand(kGfxCmdImmediateBegin);
    Put(ImmediateBeginRecord{primitive, channelMask}, 4);
    SubmitCommands();
}

bool GfxDeviceClient::ImmediateEnd()
{
    BeforeDrawCall();
    const bool wasOpen = m_ImmediateOpen;
    m_ImmediateOpen = false;
    if (!m_Serializing)
        return m_RealDevice != nullptr ? m_RealDevice->ImmediateEnd() : wasOpen;
    PutCommand(kGfxCmdImmediateEnd);
    SubmitCommands();
    return wasOpen;
}

// ---- External textures ----

void GfxDeviceClient::UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture, int dimension)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->UpdateExternalTextureFromNative(texture, nativeTexture, dimension);
        return;
    }
    PutCommand(kGfxCmdUpdateExternalTextureFromNative);
    Put(GfxExternalTextureRecord{uint32_t(texture), 0, uint64_t(nativeTexture), uint32_t(dimension), 0}, 8);
    SubmitCommands();
}

void GfxDeviceClient::ReleaseExternalTexture(TextureID texture)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ReleaseExternalTexture(texture);
        return;
    }
    PutCommand(kGfxCmdReleaseExternalTexture);
    Put<uint32_t>(uint32_t(texture));
    SubmitCommands();
}

// ---- XR ----
//
// The requests reach the real device, which hands them to the XR module's render-event
// handler; the client does not wait for the worker and answers null, as the device
// does.

void GfxDeviceClient::SetXRDisplay(int displayIndex)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetXRDisplay(displayIndex);
        return;
    }
    PutCommand(kGfxCmdSetXRDisplay);
    Put<uint32_t>(uint32_t(displayIndex));
}

void* GfxDeviceClient::XRDeviceRequest(int requestKind, intptr_t value)
{
    if (!m_Serializing)
        return m_RealDevice != nullptr ? m_RealDevice->XRDeviceRequest(requestKind, value) : nullptr;
    struct XRRequestRecord
    {
        uint32_t kind;
        uint32_t value;
    };
    PutCommand(kGfxCmdXRDeviceRequest);
    Put(XRRequestRecord{uint32_t(requestKind), uint32_t(value)}, 4);
    return nullptr;
}

// ---- The plug-in blit ----
//
// The parameters travel as a copy; the worker puts the back end's surface in place of
// the client record before it hands the callback the copy's address.

static_assert(sizeof(GfxPluginBlitParameters) == 32, "the plug-in blit parameters are 32 bytes");

void GfxDeviceClient::IssuePluginCustomBlit(GfxPluginRenderCallbackWithData callback, void* data)
{
    // Without parameters the callback is told with null, as the device base does.
    if (data == nullptr)
    {
        IssuePluginEventAndData(callback, 6, nullptr);
        return;
    }
    GfxPluginBlitParameters parameters;
    memcpy(&parameters, data, sizeof(parameters));
    if (!m_Serializing)
    {
        if (m_RealDevice == nullptr)
            return;
        parameters.destination = RealSurfaceOf(parameters.destination);
        m_RealDevice->IssuePluginCustomBlit(callback, &parameters);
        return;
    }
    PutCommand(kGfxCmdIssuePluginCustomBlit);
    PutPointer(reinterpret_cast<const void*>(callback));
    Put(parameters, 8);
    SubmitCommands();
}
