// The per-camera side of trail renderers: expiry, strip jobs into the frame's dynamic
// vertex buffer, the render node, and the class registration.
#include "Runtime/renderers/TrailRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/renderers/LineParameters.h"
#include "Runtime/renderers/LineRenderer.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/renderers/RendererAnimationBindings.h"
#include "Runtime/renderers/StripGeometry.h"
#include "Runtime/renderers/StripRenderNodes.h"

#include <algorithm>
#include <new>

namespace
{
constexpr int kTrailStripTopology = 1;
constexpr uint64_t kTrailMaxStripBytes = 0x7FFFFFFFull;

// One prepared trail of one camera: counted references to its snapshot, and the count,
// oldest index, head and matrices fixed at preparation.
struct TrailGeometryJobData
{
    LineParameters* parameters;
    Matrix4x4f buildMatrix;
    Matrix4x4f outputMatrix;
    int32_t positionCount;
    int32_t oldest;
    TrailPointBuffer* points;
    Vector3f head;
};

struct TrailGeometryJobBlock
{
    DynamicGeometryJobRecord* records;
    TrailGeometryJobData* jobs;
    uint32_t count;
};

void TrailGeometryJobsDone(void* block)
{
    FreeWithLabel(block, kMemTempJobAlloc);
}
} // namespace

uint32_t TrailRenderer::CalculateVertexCount() const
{
    if (m_Count <= 0)
        return 0;
    const uint64_t count = CalculateStripVertexCount(uint64_t(m_Count) + 1, m_Parameters->numCornerVertices, m_Parameters->numCapVertices, false);
    const uint64_t stride = m_Parameters->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
    return count * stride <= kTrailMaxStripBytes ? uint32_t(count) : 0;
}

void TrailRenderer::PrepareVisibleTrails(TrailRenderer* const* trails, size_t count, const Matrix4x4f& worldToCamera)
{
    if (count == 0)
        return;
    const size_t recordsOffset = (sizeof(TrailGeometryJobBlock) + 15) & ~size_t(15);
    const size_t jobsOffset = (recordsOffset + count * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(jobsOffset + count * sizeof(TrailGeometryJobData), 16, kMemTempJobAlloc));
    TrailGeometryJobBlock* block = new (memory) TrailGeometryJobBlock{ reinterpret_cast<DynamicGeometryJobRecord*>(memory + recordsOffset),
        reinterpret_cast<TrailGeometryJobData*>(memory + jobsOffset), 0 };
    // The prepared renderers, whose chunk handles are set once the jobs are scheduled.
    StackOrTempArray<TrailRenderer*> prepared(count);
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
        TrailRenderer& trail = *trails[i];
        trail.RemoveExpiredPoints(true);
        const uint32_t vertexCount = trail.CalculateVertexCount();
        if (vertexCount == 0)
            continue;
        TrailGeometryJobData& job = *new (&block->jobs[block->count]) TrailGeometryJobData();
        trail.m_Parameters->AddRef();
        trail.m_Points->AddRef();
        job.parameters = trail.m_Parameters;
        job.points = trail.m_Points;
        job.positionCount = trail.m_Count + 1;
        job.oldest = trail.m_Oldest;
        const Matrix4x4f& world = trail.GetTransformInfoInternal().worldMatrix;
        job.head = world.GetPosition();
        if (trail.m_Parameters->alignment == LineParameters::kAlignmentView)
        {
            job.buildMatrix = worldToCamera;
            job.outputMatrix = cameraToWorld;
        }
        else
        {
            const Vector3f half = (trail.m_PointsMax - trail.m_PointsMin) * 0.5f;
            const float lift = std::max(half.x, std::max(half.y, half.z)) + 1.0f;
            job.outputMatrix.SetPositionAndBasis(world.GetAxisZ() * lift, world.GetAxisX(), world.GetAxisY(), world.GetAxisZ());
            job.buildMatrix = InvertAffineRobust(job.outputMatrix);
        }

        DynamicGeometryJobRecord& record = *new (&block->records[block->count]) DynamicGeometryJobRecord();
        const uint32_t stride = trail.m_Parameters->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
        record.vertexCount = vertexCount;
        record.vertexStride = stride;
        record.indexStride = 2;
        byteOffset = (byteOffset + stride - 1) / stride * stride;
        trail.m_VertexByteOffset = int32_t(byteOffset);
        byteOffset += stride * vertexCount;
        trail.m_LightingFlag = trail.m_Parameters->generateLightingData;
        prepared[block->count++] = &trail;
    }

    GfxDevice* device = GetGfxDevice();
    if (block->count != 0 && device != nullptr)
    {
        ChunkHandle chunk;
        device->ScheduleDynamicGeometryJobs(BuildGeometryJob, TrailGeometryJobsDone, block, block->records, int(block->count),
            kTrailStripTopology, chunk);
        for (uint32_t i = 0; i < block->count; ++i)
            prepared[i]->m_Chunk = chunk;
    }
    else
    {
        for (uint32_t i = 0; i < block->count; ++i)
        {
            block->jobs[i].parameters->Release();
            block->jobs[i].points->Release();
        }
        FreeWithLabel(memory, kMemTempJobAlloc);
    }
}

void TrailRenderer::BuildGeometryJob(void* jobData, unsigned index)
{
    TrailGeometryJobBlock& block = *static_cast<TrailGeometryJobBlock*>(jobData);
    TrailGeometryJobData& job = block.jobs[index];
    if (void* vertices = block.records[index].vertexData)
    {
        // Head first, then the points from the newest to the oldest.
        constexpr int32_t kStackPositions = 166;
        Vector3f stackPositions[kStackPositions];
        Vector3f* positions = job.positionCount <= kStackPositions
            ? stackPositions
            : static_cast<Vector3f*>(MallocWithLabel(size_t(job.positionCount) * sizeof(Vector3f), 16, kMemTempAlloc));
        const dynamic_array<TrailPoint>& ring = job.points->ring;
        const int32_t size = int32_t(ring.size());
        positions[0] = job.head;
        for (int32_t i = 1; i < job.positionCount; ++i)
            positions[i] = ring[size_t((job.oldest + job.positionCount - 1 - i) % size)].position;
        BuildStripGeometry(static_cast<uint8_t*>(vertices), *job.parameters, job.buildMatrix, job.outputMatrix, positions, job.positionCount,
            false);
        if (positions != stackPositions)
            FreeWithLabel(positions, kMemTempAlloc);
    }
    job.parameters->Release();
    job.points->Release();
}

void TrailRenderer::OnVisibleTrails(RendererBase* const* renderers, size_t count, const SceneCullingParameters&)
{
    const Matrix4x4f worldToCamera = GetCurrentCameraWorldToCamera();
    StackOrTempArray<TrailRenderer*> trails(count);
    for (size_t i = 0; i < trails.size(); ++i)
        trails[i] = static_cast<TrailRenderer*>(static_cast<Renderer*>(renderers[i]));
    PrepareVisibleTrails(trails.data(), trails.size(), worldToCamera);
}

void TrailRenderer::FillStripNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node, uint32_t vertexCount) const
{
    // Trails (lit 13, unlit 12) never batch with lines (15, 14).
    ::FillStripNodeData(queue, cursor, node, m_Chunk, m_VertexByteOffset, m_LightingFlag, vertexCount, m_LightingFlag ? 13 : 12);
}

int32_t TrailRenderer::FillRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    const uint32_t vertexCount = CalculateVertexCount();
    if (vertexCount == 0)
        return -1;
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{ this, lodFade, nodeIndex, nullptr });
    FillStripNodeData(queue, queue.GetMainThreadCursor(), queue.GetNode(uint32_t(index)), vertexCount);
    return index;
}

int32_t TrailRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    return FillRenderNode(queue, lodFade, nodeIndex);
}

void TrailRenderer::PrepareRenderNodes(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<TrailRenderer, kRendererTrail, false>(job);
}

void TrailRenderer::PrepareRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareStripRenderNodes<TrailRenderer, kRendererTrail, true>(job);
}

int32_t TrailRenderer::s_TrailsInScene = 0;

void TrailRenderer::InitializeClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        s_AddPointSystem = dispatch->RegisterSystem("gTrailRendererAddPointSystem", 7);
    RegisterRenderNodeCallbacks(kRendererTrail, PrepareRenderNodes, PrepareRenderNodesThreaded, nullptr, nullptr);
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererTrail, UpdateTransformAndBounds, PrepareTransformUpdate, PrepareSingleTransformUpdate,
            DestroyRendererUpdateJobData);
    RegisterTrailRendererAnimationBindings();
}

void TrailRenderer::CleanupClass()
{
    CleanupTrailRendererAnimationBindings();
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
        dispatch->UnregisterSystem(s_AddPointSystem);
    s_AddPointSystem = -1;
    if (s_TrailsInScene > 0)
        UnregisterRendererTypeVisibleCallback(kRendererTrail, OnVisibleTrails);
    s_TrailsInScene = 0;
}

// Registered only while some trail is in the scene, as for lines.
void TrailRenderer::CountInScene(bool added)
{
    if (added && s_TrailsInScene++ == 0)
        RegisterRendererTypeVisibleCallback(kRendererTrail, OnVisibleTrails);
    else if (!added && s_TrailsInScene > 0 && --s_TrailsInScene == 0)
        UnregisterRendererTypeVisibleCallback(kRendererTrail, OnVisibleTrails);
}
