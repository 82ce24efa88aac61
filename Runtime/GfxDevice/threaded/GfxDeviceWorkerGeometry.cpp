// The worker's side of geometry jobs, dynamic batching, releases of shared data,
// immediate mode, external textures and XR.

#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include "Runtime/GfxDevice/GfxCountedRecord.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientStateRecords.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/WorkerCommandReads.h"
#include "Runtime/threads/CommandRingBuffer.h"
#include "Runtime/threads/ThreadSharedObject.h"

#include <cstring>

namespace
{
struct GeometryVector3
{
    float x, y, z;
};
} // namespace

bool GfxDeviceWorker::RunGeometryCommand(int32_t id, CommandRingBuffer& ring)
{
    GfxDevice& device = *m_RealDevice;
    switch (id)
    {
        // ---- Geometry jobs ----
        case kGfxCmdScheduleGeometryJobs:
        {
            JobFunction function = reinterpret_cast<JobFunction>(RecordPointerFrom<void>(ring));
            const uint32_t count = RecordValueFrom<uint32_t>(ring);
            const GeometryJobRequest* requests =
                static_cast<const GeometryJobRequest*>(ring.GetReadDataPointer(count * uint32_t(sizeof(GeometryJobRequest)), 8));
            dynamic_array<GeometryJobRequest> real(kMemTempAlloc);
            if (requests != nullptr)
                real.assign(requests, requests + count);
            // The jobs write into the back end's buffers behind the client's records.
            for (GeometryJobRequest& request : real)
            {
                request.vertexBuffer = RealBufferOf(request.vertexBuffer);
                request.indexBuffer = RealBufferOf(request.indexBuffer);
            }
            ring.ReadReleaseData();
            device.ScheduleGeometryJobs(function, real.data(), int(real.size()));
            return true;
        }
        case kGfxCmdScheduleDynamicGeometryJobs:
        {
            void* jobData = RecordPointerFrom<void>(ring);
            JobForEachFunction function = reinterpret_cast<JobForEachFunction>(RecordPointerFrom<void>(ring));
            JobFunction completion = reinterpret_cast<JobFunction>(RecordPointerFrom<void>(ring));
            const uint32_t count = RecordValueFrom<uint32_t>(ring);
            DynamicGeometryJobRecord* records = RecordPointerFrom<DynamicGeometryJobRecord>(ring);
            const int32_t topology = RecordValueFrom<int32_t>(ring);
            const ChunkHandle client = ring.ReadValueType<ChunkHandle>(8);
            ring.ReadReleaseData();
            ChunkHandle real;
            device.ScheduleDynamicGeometryJobs(function, completion, jobData, records, int(count), topology, real);
            // The client draws the chunk by its own handle after this command: the jobs
            // finish and the real buffer takes the chunk back first.
            device.FinishPendingDynamicChunk();
            // A chunk the real buffer refused (both pointers null) is not drawn.
            if ((real.vertexData != nullptr || real.indexData != nullptr) && client.id >= 0)
            {
                const uint32_t slot = uint32_t(client.id);
                if (slot >= m_RealChunks.size())
                    m_RealChunks.resize_initialized(slot + 1, RealChunk{~0u, ChunkHandle()});
                m_RealChunks[slot] = RealChunk{client.frame, real};
            }
            return true;
        }
        case kGfxCmdWaitOnGeometryJobFence: device.FinishGeometryJobAt(RecordValueFrom<uint32_t>(ring)); return true;
        case kGfxCmdEndGeometryJobFrame: device.EndGeometryJobFrame(); return true;

        // ---- Dynamic batching ----
        case kGfxCmdBeginDynamicBatching:
        {
            const GfxDynamicBatchRecord record = ring.ReadValueType<GfxDynamicBatchRecord>(8);
            device.BeginDynamicBatching(record.channelMask, record.secondChannelMask, record.vertexStride,
                RealDeclarationAt(device, record.declaration), uint32_t(record.vertexCapacity), uint32_t(record.indexCapacity),
                record.topology);
            return true;
        }
        case kGfxCmdDynamicBatchMesh:
        {
            const GfxBatchMeshRecord record = ring.ReadValueType<GfxBatchMeshRecord>(8);
            DynamicBatchSource source;
            memcpy(&source, record.source, sizeof(source));
            Matrix4x4f transform;
            memcpy(transform.GetPtr(), record.transform, sizeof(record.transform));
            device.DynamicBatchMesh(source, transform, record.firstVertex, record.vertexCount,
                RecordAddress<const uint16_t>(record.indices), record.indexCount, record.flags, record.constant);
            ring.ReadReleaseData();
            return true;
        }
        case kGfxCmdEndDynamicBatching: device.EndDynamicBatching(RecordValueFrom<uint32_t>(ring)); return true;

        // ---- Releases of shared data: the command's own reference, no device call ----
        case kGfxCmdReleaseSharedMeshData: RecordPointerFrom<GfxCountedRecord>(ring)->Release(); return true;
        case kGfxCmdReleaseSharedTextureData: RecordPointerFrom<GfxCountedRecord>(ring)->Release(); return true;
        case kGfxCmdReleaseRefCountedObject: RecordPointerFrom<ThreadSharedObject>(ring)->Release(); return true;

        // ---- Immediate mode ----
        case kGfxCmdImmediateVertex:
        {
            const GeometryVector3 v = RecordValueFrom<GeometryVector3>(ring);
            device.ImmediateVertex(v.x, v.y, v.z);
            return true;
        }
        case kGfxCmdImmediateNormal:
        {
            const GeometryVector3 v = RecordValueFrom<GeometryVector3>(ring);
            device.ImmediateNormal(v.x, v.y, v.z);
            return true;
        }
        case kGfxCmdImmediateColor:
        {
            const ColorRGBAf c = RecordValueFrom<ColorRGBAf>(ring);
            device.ImmediateColor(c.r, c.g, c.b, c.a);
            return true;
        }
        case kGfxCmdImmediateTexCoordAll:
        {
            const GeometryVector3 v = RecordValueFrom<GeometryVector3>(ring);
            device.ImmediateTexCoordAll(v.x, v.y, v.z);
            return true;
        }
        case kGfxCmdImmediateTexCoord:
        {
            const int32_t unit = RecordValueFrom<int32_t>(ring);
            const GeometryVector3 v = RecordValueFrom<GeometryVector3>(ring);
            device.ImmediateTexCoord(unit, v.x, v.y, v.z);
            return true;
        }
        case kGfxCmdImmediateBegin:
        {
            const int32_t primitive = RecordValueFrom<int32_t>(ring);
            device.ImmediateBegin(primitive, RecordValueFrom<int32_t>(ring));
            return true;
        }
        case kGfxCmdImmediateEnd: device.ImmediateEnd(); return true;

        // ---- External textures ----
        case kGfxCmdUpdateExternalTextureFromNative:
        {
            const GfxExternalTextureRecord record = ring.ReadValueType<GfxExternalTextureRecord>(8);
            device.UpdateExternalTextureFromNative(TextureID(record.texture), intptr_t(record.nativeTexture), int(int32_t(record.value)));
            return true;
        }
        case kGfxCmdReleaseExternalTexture: device.ReleaseExternalTexture(TextureID(RecordValueFrom<uint32_t>(ring))); return true;

        // ---- XR ----
        case kGfxCmdSetXRDisplay: device.SetXRDisplay(int(RecordValueFrom<uint32_t>(ring))); return true;
        case kGfxCmdXRDeviceRequest:
        {
            const uint32_t kind = RecordValueFrom<uint32_t>(ring);
            const uint32_t value = RecordValueFrom<uint32_t>(ring);
            device.XRDeviceRequest(int(kind), intptr_t(value));
            return true;
        }
        // ---- The plug-in blit: the destination becomes the back end's, in a copy (a
        // display list's bytes are played again and keep the client's record) ----
        case kGfxCmdIssuePluginCustomBlit:
        {
            auto callback = reinterpret_cast<GfxPluginRenderCallbackWithData>(RecordPointerFrom<void>(ring));
            GfxPluginBlitParameters parameters = ring.ReadValueType<GfxPluginBlitParameters>(8);
            parameters.destination = RealSurfaceOf(parameters.destination);
            device.IssuePluginCustomBlit(callback, &parameters);
            return true;
        }
        default: return false;
    }
}
