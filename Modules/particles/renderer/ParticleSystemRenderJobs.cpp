#include "Modules/particles/renderer/ParticleSystemRenderer.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <new>

namespace
{
// The log's warning mode.
constexpr int32_t kIndexWidthWarning = 0x200;

// The geometry batch of one camera: one record per request, the last request (when
// any billboard system is planned) the shared quad indices.
struct ParticleRenderJobData
{
    DynamicGeometryJobRecord* requests;
    ParticleGeometryJobRecord* records;
    uint32_t count;
};

void ReleaseRecord(ParticleGeometryJobRecord& record)
{
    record.meshBlock.Release();
    if (record.particles == nullptr)
        return;
    if (record.particles->RemoveReference())
        DestroyParticleSystemSharedData(record.modules, record.particles, record.label);
    record.particles = nullptr;
    record.modules = nullptr;
}

void ParticleGeometryJob(void* userData, unsigned index)
{
    ParticleRenderJobData& data = *static_cast<ParticleRenderJobData*>(userData);
    const DynamicGeometryJobRecord& request = data.requests[index];
    ParticleGeometryJobRecord& record = data.records[index];
    if (request.vertexData == nullptr && request.indexData != nullptr)
    {
        WriteParticleQuadIndices(static_cast<uint16_t*>(request.indexData), request.indexCount / 6);
    }
    else if (request.vertexData != nullptr && record.particles != nullptr && record.meshBlock.meshCount > 0)
    {
        BuildMeshParticles(record, static_cast<uint8_t*>(request.vertexData), request.indexData);
    }
    else if (request.vertexData != nullptr && record.particles != nullptr)
    {
        WriteParticleBillboards(record, static_cast<uint8_t*>(request.vertexData));
    }
    ReleaseRecord(record);
}

void FreeParticleRenderJobData(void* userData)
{
    ParticleRenderJobData* data = static_cast<ParticleRenderJobData*>(userData);
    for (uint32_t i = 0; i < data->count; ++i)
        data->records[i].~ParticleGeometryJobRecord();
    FreeWithLabel(userData, kMemTempJobAlloc);
}
} // namespace

void WriteParticleQuadIndices(uint16_t* out, uint32_t quads)
{
    for (uint32_t q = 0; q < quads; ++q)
    {
        const uint16_t v = uint16_t(q * 4);
        uint16_t* at = out + size_t(q) * 6;
        at[0] = v;
        at[1] = uint16_t(v + 1);
        at[2] = uint16_t(v + 2);
        at[3] = v;
        at[4] = uint16_t(v + 2);
        at[5] = uint16_t(v + 3);
    }
}

uint32_t PlanParticleBillboardRequest(uint32_t particleCount, uint32_t vertexStride, DynamicGeometryJobRecord& request, uint32_t& maxQuads)
{
    const uint32_t groups = (particleCount + 3) / 4;
    maxQuads = std::max(maxQuads, groups * 4);
    request = DynamicGeometryJobRecord();
    request.vertexCount = groups * 16;
    request.indexCount = 0;
    request.vertexStride = vertexStride;
    request.indexStride = 2;
    return request.vertexCount;
}

void ParticleSystemRenderer::ScheduleRenderJobs(RendererBase* const* renderers, size_t count, const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition,
    const ParticleCameraExtent& camera)
{
    if (count == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    const size_t capacity = count + 1;
    const size_t requestsOffset = (sizeof(ParticleRenderJobData) + 15) & ~size_t(15);
    const size_t recordsOffset = (requestsOffset + capacity * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(recordsOffset + capacity * sizeof(ParticleGeometryJobRecord), 16, kMemTempJobAlloc));
    ParticleRenderJobData* data = new (memory) ParticleRenderJobData { reinterpret_cast<DynamicGeometryJobRecord*>(memory + requestsOffset),
        reinterpret_cast<ParticleGeometryJobRecord*>(memory + recordsOffset), 0 };
    StackOrTempArray<ParticleSystemRenderer*> planned(capacity);

    Matrix4x4f cameraToWorld;
    worldToCamera.InvertGeneral3D(cameraToWorld);
    uint32_t vertexOffset = 0;
    uint32_t indexOffset = 0;
    uint32_t maxQuads = 0;
    uint32_t j = 0;
    for (size_t i = 0; i < count; ++i)
    {
        ParticleSystemRenderer& renderer = *static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(renderers[i]));
        const GameObject* gameObject = renderer.GetGameObjectPtr();
        ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
        ParticleRendererFrameState& frame = renderer.m_FrameState;
        frame.particleCount = 0;
        if (system != nullptr)
        {
            system->SyncJobs(false);
            frame.particleCount = uint32_t(system->GetParticleCount());
        }
        if (renderer.m_VertexLayoutHash == 0)
            renderer.BuildVertexLayout();
        frame.meshCount = 0;
        frame.meshIndexCount = 0;
        frame.frameVertexStride = renderer.m_Layout.vertexStride;
        frame.vertexFormat = renderer.m_Layout.vertexFormat;
        frame.channelMask = renderer.m_Layout.channelMask;
        frame.trailVertexCount = 0;
        renderer.m_BatchKeyMask = 0;
        // A stored mode above 5 draws as none.
        const bool meshMode = renderer.m_RenderMode == kParticleRenderMesh;
        if (frame.particleCount == 0 || (!renderer.DrawsBillboards() && !meshMode))
            continue;
        ParticleGeometryJobRecord& record = *new (&data->records[j]) ParticleGeometryJobRecord();
        if (meshMode)
        {
            if (!PrepareMeshParticleBlock(record.meshBlock, renderer, system->GetParticleArrays()))
            {
                LogMessage("Trying to render a mesh with 32 bit indices, but only 16 bit indices are supported on this platform.", 0, "", __LINE__,
                    kIndexWidthWarning, renderer.GetInstanceID());
                record.meshBlock.Release();
                record.~ParticleGeometryJobRecord();
                continue;
            }
            // No mesh with vertices, or the first particle does not fit: nothing to draw.
            if (record.meshBlock.meshCount == 0 || record.meshBlock.vertexCount == 0)
            {
                record.meshBlock.Release();
                record.~ParticleGeometryJobRecord();
                continue;
            }
        }
        // Sprite frames are rebuilt once no earlier camera's job reads them.
        UVModule& sheet = system->GetModules().uv;
        if (sheet.GetEnabled() && sheet.mode == 1)
            system->SyncJobs(true);
        sheet.PrepareSpriteFrames(renderer);
        record.label = system->GetMemoryLabel();
        record.particles = &system->GetParticleArrays();
        record.modules = &system->GetModules();
        FillParticleRenderParameters(record, renderer, *system, worldToCamera, cameraToWorld, cameraPosition, camera);
        const uint32_t stride = renderer.m_Layout.vertexStride;
        vertexOffset = (vertexOffset + stride - 1) / stride * stride;
        frame.vertexOffset = vertexOffset;
        uint32_t vertices = 0;
        if (record.meshBlock.meshCount > 0)
        {
            const MeshParticleBlock& block = record.meshBlock;
            DynamicGeometryJobRecord& request = data->requests[j];
            request = DynamicGeometryJobRecord();
            request.vertexCount = block.vertexCount;
            request.indexCount = block.indexCount;
            request.vertexStride = stride;
            request.indexStride = block.indexFormat == 1 ? 4 : 2;
            vertices = block.vertexCount;
            indexOffset = (indexOffset + request.indexStride - 1) / request.indexStride * request.indexStride;
            frame.indexOffset = indexOffset;
            indexOffset += request.indexCount * request.indexStride;
            frame.meshCount = block.meshCount;
            frame.meshVertexCount = block.vertexCount;
            frame.meshIndexCount = block.indexCount;
            frame.meshIndexFormat = uint32_t(block.indexFormat);
        }
        else
        {
            vertices = PlanParticleBillboardRequest(frame.particleCount, stride, data->requests[j], maxQuads);
            frame.indexOffset = 0;
            indexOffset = (indexOffset + 1) & ~uint32_t(1);
        }
        vertexOffset += stride * vertices;
        record.particles->AddReference();
        planned[j] = &renderer;
        ++j;
    }
    if (maxQuads > 0)
    {
        // The shared quad indices, after every system's vertices and the mesh
        // systems' indices.
        const uint32_t quadOffset = (indexOffset + 1) & ~uint32_t(1);
        for (uint32_t k = 0; k < j; ++k)
            if (planned[k]->m_FrameState.meshCount == 0)
                planned[k]->m_FrameState.indexOffset = quadOffset;
        new (&data->records[j]) ParticleGeometryJobRecord();
        DynamicGeometryJobRecord& request = data->requests[j];
        request = DynamicGeometryJobRecord();
        request.indexCount = std::min(maxQuads, kMaxQuadsPerDraw) * 6;
        request.vertexStride = 1;
        request.indexStride = 2;
        planned[j] = nullptr;
        ++j;
    }
    data->count = j;
    if (j == 0 || device == nullptr)
    {
        FreeParticleRenderJobData(data);
        return;
    }
    ChunkHandle chunk;
    const JobWaitHandle fence =
        device->ScheduleDynamicGeometryJobs(ParticleGeometryJob, FreeParticleRenderJobData, data, data->requests, int(j), 0, chunk);
    for (uint32_t k = 0; k < j; ++k)
        if (planned[k] != nullptr)
            planned[k]->m_FrameState.geometryChunk = chunk;
    if (manager != nullptr)
    {
        manager->SetFenceA(fence);
        // A fence the device has inserted after the batch: the threaded device refuses
        // to wait for one it has not handed out yet.
        manager->SetGfxFenceA(device->InsertCPUFence());
    }
}

void ParticleSystemRenderer::OnVisibleParticleRenderers(RendererBase* const* renderers, size_t count, const SceneCullingParameters&)
{
    const Matrix4x4f worldToCamera = GetCurrentCameraWorldToCamera();
    Matrix4x4f cameraToWorld;
    worldToCamera.InvertGeneral3D(cameraToWorld);
    ParticleSystem::RefreshLateTransforms();
    ParticleCameraExtent extent;
    if (const Camera* camera = GetCurrentCameraPtr())
    {
        extent.farPlaneWorldWidth = camera->GetFarPlaneWorldWidth();
        extent.farDistance = camera->GetFar();
        extent.orthographic = camera->GetOrthographic();
    }
    ScheduleRenderJobs(renderers, count, worldToCamera, cameraToWorld.GetPosition(), extent);
}

// Render nodes ----------------------------------------------------------------------------

namespace
{
// One batch function per mask interaction: the variants differ only in the stencil
// state they bind.
template<int32_t kMaskInteraction>
void DrawParticleRenderNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count, uint32_t channels)
{
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    if (buffer == nullptr || count == 0)
        return;
    // The geometry jobs may still own the device's pending chunk.
    device->FinishPendingDynamicChunk();
    device->SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    if constexpr (kMaskInteraction != 0)
        device->SetMaskInteractionStencilState(CreateMaskInteractionStencilState(kMaskInteraction));
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    ranges.reserve(size_t(count) * 2);
    const ParticleRenderNodeData* chunkOwner = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = queue.GetNode(items[i].nodeIndex);
        if (node.rendererData.customProperties != nullptr)
            device->SetShaderPropertiesReferenced(*node.rendererData.customProperties);
        const ParticleRenderNodeData* data = static_cast<const ParticleRenderNodeData*>(node.customData);
        if (data == nullptr || items[i].subsetIndex == 1)
            continue;
        if (AppendParticleDrawRanges(*data, ranges) != 0 && chunkOwner == nullptr)
            chunkOwner = data;
    }
    if (chunkOwner == nullptr || ranges.empty() || chunkOwner->frame.vertexFormat == nullptr)
        return;
    VertexFormat* format = chunkOwner->frame.vertexFormat;
    VertexDeclaration* declaration = format->GetVertexDeclaration(channels, nullptr, 0);
    static_assert(sizeof(ParticleDrawRange) == sizeof(ChunkSubset), "draw ranges are chunk subsets");
    buffer->DrawChunk(chunkOwner->frame.geometryChunk, channels, format->GetAvailableChannels(), declaration,
        reinterpret_cast<const ChunkSubset*>(ranges.data()), int(ranges.size()));
}

template<int32_t kMaskInteraction>
void DrawParticleRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex)
{
    const DrawBatcherItem item { nodeIndex, uint32_t(subMeshIndex) };
    DrawParticleRenderNodes<kMaskInteraction>(queue, &item, 1, channels);
}

const RenderNodeDrawCallback kDrawParticleNode[3] = { DrawParticleRenderNode<0>, DrawParticleRenderNode<1>, DrawParticleRenderNode<2> };
const RenderNodeDrawBatchCallback kDrawParticleNodes[3] = { DrawParticleRenderNodes<0>, DrawParticleRenderNodes<1>, DrawParticleRenderNodes<2> };

template<bool kThreaded>
void PrepareParticleNodes(RenderNodePrepareJob& job)
{
    RenderNodeQueue& queue = *job.context->queue;
    const bool probes = (job.context->flags & kRenderNodePrepareProbeData) != 0;
    do
    {
        const SceneNode& sceneNode = GetRenderNodeJobSceneNode(job);
        RendererBase* base = sceneNode.renderer;
        if (base == nullptr || base->GetRendererType() != kRendererParticleSystem)
        {
            if (base == nullptr)
                ++job.itemIndex;
            break;
        }
        ParticleSystemRenderer& renderer = *static_cast<ParticleSystemRenderer*>(static_cast<Renderer*>(base));
        if (sceneNode.IsRemovalPending())
        {
            ++job.itemIndex;
            continue;
        }
        if constexpr (kThreaded)
        {
            if (!CanFillRenderNodeMaterialsThreaded(renderer))
            {
                job.DeferNodeToMainThread();
                ++job.itemIndex;
                continue;
            }
        }
        RenderNode& node = job.nodes[job.writeIndex];
        FillRenderNodeBasicData(renderer, node, GetRenderNodeJobLODFade(job, sceneNode));
        if (probes)
            FillRenderNodeProbeData(renderer, renderer.GetRendererData(), job.context->lightProbeContext, node);
        if constexpr (kThreaded)
            FillRenderNodeMaterialsThreaded(queue, renderer, job.pageCursor, node);
        else
            FillRenderNodeMaterials(queue, renderer, job.pageCursor, node);
        renderer.FillParticleNodeData(queue, job.pageCursor, node);
        ++job.writeIndex;
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit);
}
} // namespace

size_t AppendParticleDrawRanges(const ParticleRenderNodeData& data, dynamic_array<ParticleDrawRange>& out)
{
    const ParticleRendererFrameState& frame = data.frame;
    if (frame.particleCount == 0)
        return 0;
    if (frame.meshCount > 0)
    {
        if (frame.meshIndexCount == 0)
            return 0;
        out.push_back(ParticleDrawRange { frame.frameVertexStride, frame.vertexOffset, frame.meshVertexCount, frame.meshIndexFormat == 1 ? 4u : 2u,
            frame.indexOffset, frame.meshIndexCount });
        return 1;
    }
    if (data.renderMode > kParticleRenderVerticalBillboard)
        return 0;
    size_t added = 0;
    uint32_t vertexByteOffset = frame.vertexOffset;
    for (uint32_t left = frame.particleCount; left > 0;)
    {
        const uint32_t m = std::min(left, ParticleSystemRenderer::kMaxQuadsPerDraw);
        out.push_back(ParticleDrawRange { frame.frameVertexStride, vertexByteOffset, 4 * m, 2, frame.indexOffset, 6 * m });
        vertexByteOffset += 4 * m * frame.frameVertexStride;
        left -= m;
        ++added;
    }
    return added;
}

void ParticleSystemRenderer::FillParticleNodeData(RenderNodeQueue& queue, PageAllocatorCursor& cursor, RenderNode& node) const
{
    if (void* memory = queue.AllocateNodeData(cursor, sizeof(ParticleRenderNodeData)))
    {
        ParticleRenderNodeData* data = new (memory) ParticleRenderNodeData();
        data->frame = m_FrameState;
        // A stored mode above 5 draws as none.
        data->renderMode = m_RenderMode <= kParticleRenderNone ? int32_t(m_RenderMode) : int32_t(kParticleRenderNone);
        node.customData = data;
    }
    node.sortingFudge = m_SortingFudge;
    node.typeWord = 1;
    node.typeValue = m_VertexLayoutHash ^ m_BatchKeyMask;
    const int32_t mask = EffectiveMaskInteraction(m_MaskInteraction);
    node.drawCallback = kDrawParticleNode[mask];
    node.drawBatchCallback = kDrawParticleNodes[mask];
    node.cleanupCallback = nullptr;
}

int32_t ParticleSystemRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest { this, lodFade, nodeIndex, nullptr });
    if (index >= 0)
        FillParticleNodeData(queue, queue.GetMainThreadCursor(), queue.GetNode(uint32_t(index)));
    return index;
}

void ParticleSystemRenderer::PrepareRenderNodes(RenderNodePrepareJob& job)
{
    PrepareParticleNodes<false>(job);
}

void ParticleSystemRenderer::PrepareRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareParticleNodes<true>(job);
}
