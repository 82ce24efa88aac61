/*
 * Prepares and runs the vertex-building jobs for the strips one camera sees. PrepareVisibleStrips
 * casts the visible renderers and hands them to the kind's Prepare function, which can pass them
 * on to PrepareStripJobs. That snapshots each strip into a single memory block holding a header,
 * the device's records and the jobs, then schedules RunStripJob over it. Each counted job must
 * release its references once, and the block is freed by FreeJobBlock or, when nothing is
 * scheduled, directly.
 */
#pragma once

// The preparation of the strip renderers' geometry jobs (PolylineRenderer's templates),
// for the line and trail geometry sources only.

#include "Runtime/renderers/PolylineRenderer.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace PolylineGeometryJobs
{
// Topology of the strips' chunk (a triangle strip).
constexpr int kStripTopology = 1;

inline void FreeJobBlock(void* block)
{
    FreeWithLabel(block, kMemTempJobAlloc);
}
} // namespace PolylineGeometryJobs

template<class Kind, class Job>
void PolylineRenderer::ReleaseStripJob(Job& job)
{
    job.parameters->Release();
    Kind::ReleaseSnapshot(job);
}

template<class Kind, class Job>
void PolylineRenderer::RunStripJob(void* block, unsigned index)
{
    StripJobBlock<Job>& jobs = *static_cast<StripJobBlock<Job>*>(block);
    Job& job = jobs.jobs[index];
    // Without vertex memory the build is skipped, but the job's references must still be released.
    if (void* vertices = jobs.records[index].vertexData)
        Kind::BuildStrip(job, static_cast<uint8_t*>(vertices));
    ReleaseStripJob<Kind, Job>(job);
}

template<class Kind, class Job>
void PolylineRenderer::PrepareStripJobs(Kind* const* strips, size_t count, const Matrix4x4f& worldToCamera)
{
    if (count == 0)
        return;
    // Rounds up to 16 bytes, so a 40-byte header would put the records at 48.
    const size_t recordsOffset = (sizeof(StripJobBlock<Job>) + 15) & ~size_t(15);
    const size_t jobsOffset = (recordsOffset + count * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(jobsOffset + count * sizeof(Job), 16, kMemTempJobAlloc));
    DynamicGeometryJobRecord* records = reinterpret_cast<DynamicGeometryJobRecord*>(memory + recordsOffset);
    StripJobBlock<Job>* block = new (memory) StripJobBlock<Job>{ records, reinterpret_cast<Job*>(memory + jobsOffset), 0 };
    // The prepared renderers, whose chunk handles are set once the jobs are scheduled.
    StackOrTempArray<Kind*> prepared(count);
    // No snapshot has been taken yet, so freeing the block is the whole cleanup.
    if (prepared.size() != count)
    {
        FreeWithLabel(memory, kMemTempJobAlloc);
        return;
    }

    Matrix4x4f cameraToWorld;
    worldToCamera.InvertGeneral3D(cameraToWorld);
    uint32_t byteOffset = 0;
    for (size_t i = 0; i < count; ++i)
    {
        Kind& strip = *strips[i];
        // The slot advances only when a strip has vertices, so an empty one leaves its slot to the
        // next. If the second of three is empty, the third takes slot 1, and jobs, records and
        // prepared stay matched by index.
        Job& job = *new (&block->jobs[block->count]) Job();
        const uint32_t vertexCount = strip.SnapshotStrip(job, worldToCamera, cameraToWorld);
        if (vertexCount == 0)
            continue;

        DynamicGeometryJobRecord& record = *new (&block->records[block->count]) DynamicGeometryJobRecord();
        const uint32_t stride = strip.m_Parameters->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
        record.vertexCount = vertexCount;
        record.vertexStride = stride;
        record.indexStride = 2;
        // Lit and unlit strips differ in stride, so the offset is rounded up to a whole number of
        // this strip's vertices: 100 with a stride of 24 becomes 120.
        byteOffset = (byteOffset + stride - 1) / stride * stride;
        strip.m_VertexByteOffset = int32_t(byteOffset);
        byteOffset += stride * vertexCount;
        strip.m_LightingFlag = strip.m_Parameters->generateLightingData;
        prepared[block->count++] = &strip;
    }

    GfxDevice* device = GetGfxDevice();
    if (block->count != 0 && device != nullptr)
    {
        ChunkHandle chunk;
        device->ScheduleDynamicGeometryJobs(RunStripJob<Kind, Job>, PolylineGeometryJobs::FreeJobBlock, block, block->records,
            int(block->count), PolylineGeometryJobs::kStripTopology, chunk);
        for (uint32_t i = 0; i < block->count; ++i)
            prepared[i]->m_Chunk = chunk;
    }
    else
    {
        // No job will run here, so the references taken by the snapshots are released by hand
        // before the block goes.
        for (uint32_t i = 0; i < block->count; ++i)
            ReleaseStripJob<Kind, Job>(block->jobs[i]);
        FreeWithLabel(memory, kMemTempJobAlloc);
    }
}

template<class Kind, void (*Prepare)(Kind* const*, size_t, const Matrix4x4f&)>
void PolylineRenderer::PrepareVisibleStrips(RendererBase* const* renderers, size_t count, const SceneCullingParameters&)
{
    const Matrix4x4f worldToCamera = GetCurrentCameraWorldToCamera();
    // Every visible renderer of the kind's type is one of the kind; the cast goes
    // through Renderer.
    StackOrTempArray<Kind*> strips(count);
    // Bounded by the array's own size, not count, so an array that came up short is not overrun.
    for (size_t i = 0; i < strips.size(); ++i)
        strips[i] = static_cast<Kind*>(static_cast<Renderer*>(renderers[i]));
    Prepare(strips.data(), strips.size(), worldToCamera);
}
