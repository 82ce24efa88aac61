/*
 * Turns the particle systems visible to one camera into dynamic vertex and index data, then draws
 * them from render nodes. PrepareGeometry gathers the camera's values; ScheduleRenderJobs plans
 * one batch for particles and one for trails, and leaves each system's byte offsets and chunk in
 * its renderer's m_FrameState. FillParticleNodeData copies that state into the node, so planning
 * has to precede node filling for the same camera. The draw callbacks turn the copies into ranges
 * over the shared chunks. Each planned record of a system holds a reference to its particle data
 * until its job has run.
 */
#include "Modules/particles/renderer/ParticleSystemRenderer.h"

#include "Modules/particles/ParticleQuadKernels.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/renderer/ParticleBillboards.h"
#include "Modules/particles/renderer/ParticleTrails.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/renderers/StripGeometry.h"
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
    // Both arrays lie in the same allocation as this header, so freeing the header frees them too.
    // Slot i of requests and slot i of records describe the same job.
    DynamicGeometryJobRecord* requests;
    ParticleGeometryJobRecord* records;
    // The number of constructed records, which FreeParticleRenderJobData destroys; slots past it
    // are raw memory.
    uint32_t count;
};

// Gives back the mesh block and then the reference to the particle data; whoever drops the last
// reference destroys that data. Clearing the pointers lets a second call return early, and the
// null test also covers the shared index record, which has no particles.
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

// The memory given to the request and the contents of its record choose the writer. Index memory
// without vertex memory means the shared quad indices, a block with meshes means mesh copies, and
// other particle records mean billboards. A request that matches none still reaches the release at
// the end, so its reference is returned.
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
        if (record.meshBlock.meshCount == 1)
            BuildMeshParticles(record, static_cast<uint8_t*>(request.vertexData), request.indexData);
        else
            BuildMeshParticlesMultiMesh(record, static_cast<uint8_t*>(request.vertexData), request.indexData);
    }
    else if (request.vertexData != nullptr && record.particles != nullptr)
    {
        WriteParticleBillboards(record, static_cast<uint8_t*>(request.vertexData));
    }
    ReleaseRecord(record);
}

// The records were built by placement new, so their destructors are called by hand before the
// block goes. ScheduleRenderJobs also calls this itself when nothing was handed to the device.
void FreeParticleRenderJobData(void* userData)
{
    ParticleRenderJobData* data = static_cast<ParticleRenderJobData*>(userData);
    for (uint32_t i = 0; i < data->count; ++i)
        data->records[i].~ParticleGeometryJobRecord();
    FreeGeometryJobData(userData);
}

// The trail batch of one camera: one record per request, one strip each.
struct ParticleTrailJobData
{
    DynamicGeometryJobRecord* requests;
    ParticleTrailJobRecord* records;
    uint32_t count;
};

// Lays header, requests and records out in one block, each start rounded up to 16 bytes: an end at
// 20 would become (20 + 15) & ~15 = 32. Only the header is constructed here; the caller fills the
// slots and sets count once it knows how many it used.
ParticleTrailJobData* AllocateTrailJobData(size_t capacity)
{
    const size_t requestsOffset = (sizeof(ParticleTrailJobData) + 15) & ~size_t(15);
    const size_t recordsOffset = (requestsOffset + capacity * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(recordsOffset + capacity * sizeof(ParticleTrailJobRecord), 16, kMemTempJobAlloc));
    return new (memory) ParticleTrailJobData { reinterpret_cast<DynamicGeometryJobRecord*>(memory + requestsOffset),
        reinterpret_cast<ParticleTrailJobRecord*>(memory + recordsOffset), 0 };
}

// The strip is written before the reference is dropped, because the release may destroy the arrays
// that WriteParticleTrails reads.
void ParticleTrailGeometryJob(void* userData, unsigned index)
{
    ParticleTrailJobData& data = *static_cast<ParticleTrailJobData*>(userData);
    const DynamicGeometryJobRecord& request = data.requests[index];
    ParticleTrailJobRecord& record = data.records[index];
    WriteParticleTrails(record, static_cast<uint8_t*>(request.vertexData), request.vertexCount);
    if (record.particles != nullptr && record.particles->RemoveReference())
        DestroyParticleSystemSharedData(record.modules, record.particles, record.label);
    record.particles = nullptr;
    record.modules = nullptr;
}
} // namespace

// Two triangles over four consecutive vertices: quad 2 starts at vertex 8 and gives 8, 9, 10, 8,
// 10, 11. The indices are 16 bits wide, so the pattern holds for up to 16384 quads, whose last
// vertex is 65535; beyond that the numbers would wrap.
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

// Plans whole groups of four particles with 16 vertices each. Five particles give (5 + 3) / 4 = 2
// groups, so 32 vertices, and raise maxQuads to at least 8. The request asks for no indices,
// because the billboard systems share one set sized from maxQuads. The returned vertex count lets
// the caller advance its offset.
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

// The loop plans each renderer, the part after it appends the shared quad indices, and the end
// hands both blocks to the device or frees them. i counts renderers, j particle records and t
// trail records; they drift apart because a system may need one record, both or neither.
void ParticleSystemRenderer::ScheduleRenderJobs(RendererBase* const* renderers, size_t count, const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition,
    const ParticleCameraExtent& camera)
{
    if (count == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    // One slot more than there are renderers, for the shared quad index request.
    const size_t capacity = count + 1;
    const size_t requestsOffset = (sizeof(ParticleRenderJobData) + 15) & ~size_t(15);
    const size_t recordsOffset = (requestsOffset + capacity * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
    uint8_t* memory = static_cast<uint8_t*>(MallocWithLabel(recordsOffset + capacity * sizeof(ParticleGeometryJobRecord), 16, kMemTempJobAlloc));
    ParticleRenderJobData* data = new (memory) ParticleRenderJobData { reinterpret_cast<DynamicGeometryJobRecord*>(memory + requestsOffset),
        reinterpret_cast<ParticleGeometryJobRecord*>(memory + recordsOffset), 0 };
    StackOrTempArray<ParticleSystemRenderer*> planned(capacity);
    ParticleTrailJobData* trails = AllocateTrailJobData(count);
    StackOrTempArray<ParticleSystemRenderer*> trailed(count);
    uint32_t trailOffset = 0;
    uint32_t t = 0;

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
        // The frame state outlives a camera, so the count is cleared first. Without a system it
        // stays 0, and the range functions then add nothing, whatever older offsets remain.
        frame.particleCount = 0;
        if (system != nullptr)
        {
            // Request sizes, offsets and draw ranges all derive from the count read after this
            // call, so it must still hold when the geometry job writes.
            system->SyncJobs(false);
            frame.particleCount = uint32_t(system->GetParticleCount());
        }
        // A hash of 0 marks a layout that is out of date. Setters and loading only zero it, and
        // the rebuild waits until the renderer is planned here.
        if (renderer.m_VertexLayoutHash == 0)
            renderer.BuildVertexLayout();
        frame.meshCount = 0;
        frame.meshIndexCount = 0;
        frame.frameVertexStride = renderer.m_Layout.vertexStride;
        frame.vertexFormat = renderer.m_Layout.vertexFormat;
        frame.channelMask = renderer.m_Layout.channelMask;
        frame.trailVertexCount = 0;
        const TrailModule* trail = system != nullptr ? &system->GetModules().trail : nullptr;
        // Lit trails never batch with unlit ones.
        renderer.m_BatchKeyMask = trail != nullptr && trail->GetEnabled() && trail->generateLightingData ? ~uint32_t(0) : 0u;
        // A stored mode above 5 draws as none.
        const bool meshMode = renderer.m_RenderMode == kParticleRenderMesh;
        // Past this test system and trail are not null, since a renderer without a system has a
        // count of 0.
        if (frame.particleCount == 0)
            continue;
        bool geometry = renderer.DrawsBillboards() || meshMode;
        ParticleGeometryJobRecord* planning = nullptr;
        if (geometry)
        {
            // Built in slot j before it is known whether the system will use it. The branches that
            // give up destroy the record without raising j, so the next system reuses the slot and
            // the slots below j are the live ones.
            ParticleGeometryJobRecord& record = *new (&data->records[j]) ParticleGeometryJobRecord();
            planning = &record;
            if (meshMode && !PrepareMeshParticleBlock(record.meshBlock, renderer, system->GetParticleArrays()))
            {
                // The meshes are left out; the trails still draw.
                LogMessage("Trying to render a mesh with 32 bit indices, but only 16 bit indices are supported on this platform.", 0, "", __LINE__,
                    kIndexWidthWarning, renderer.GetInstanceID());
                record.meshBlock.Release();
                record.~ParticleGeometryJobRecord();
                planning = nullptr;
                geometry = false;
            }
            else if (meshMode && record.meshBlock.meshCount == 0)
            {
                // No mesh with vertices: nothing to draw, trails included.
                record.meshBlock.Release();
                record.~ParticleGeometryJobRecord();
                continue;
            }
            else if (meshMode && record.meshBlock.vertexCount == 0)
            {
                // Not even the first particle's mesh fits below the vertex limit: no
                // meshes, but the trails still draw.
                record.meshBlock.Release();
                record.~ParticleGeometryJobRecord();
                planning = nullptr;
                geometry = false;
            }
        }
        if (trail->GetEnabled())
        {
            frame.trailVertexCount = CountParticleTrailVertices(system->GetModules(), system->GetParticleArrays());
            if (frame.trailVertexCount != 0)
            {
                ParticleTrailJobRecord& record = *new (&trails->records[t]) ParticleTrailJobRecord();
                FillParticleTrailJobRecord(record, renderer, *system, worldToCamera, cameraToWorld);
                const uint32_t stride = trail->generateLightingData ? kStripLitVertexStride : kStripVertexStride;
                // Lit and unlit strips share the chunk, so the start is rounded up to a whole
                // number of this system's vertices. After 240 bytes of unlit vertices, a lit strip
                // with stride 52 starts at 291 / 52 * 52 = 260.
                trailOffset = (trailOffset + stride - 1) / stride * stride;
                frame.trailVertexOffset = trailOffset;
                frame.trailHasLighting = trail->generateLightingData ? 1 : 0;
                DynamicGeometryJobRecord& request = trails->requests[t];
                request = DynamicGeometryJobRecord();
                request.vertexCount = frame.trailVertexCount;
                request.indexCount = 0;
                request.vertexStride = stride;
                request.indexStride = 2;
                trailOffset += stride * frame.trailVertexCount;
                // Separate from the reference that the same system's geometry record takes, as the
                // two jobs may end in either order.
                record.particles->AddReference();
                trailed[t] = &renderer;
                ++t;
            }
        }
        if (!geometry)
            continue;
        ParticleGeometryJobRecord& record = *planning;
        // Sprite frames are rebuilt once no earlier camera's job reads them.
        UVModule& sheet = system->GetModules().uv;
        if (sheet.GetEnabled() && sheet.mode == 1)
            system->SyncJobs(true);
        sheet.PrepareSpriteFrames(renderer);
        record.label = system->GetMemoryLabel();
        record.particles = &system->GetParticleArrays();
        record.modules = &system->GetModules();
        PrepareGeometryJobRecord(record, renderer, *system, worldToCamera, cameraToWorld, cameraPosition, camera);
        const uint32_t stride = renderer.m_Layout.vertexStride;
        // A byte offset, rounded up to a multiple of the stride because systems with different
        // layouts follow one another in one chunk. The draws read the chunk at the offsets kept
        // here, so this arithmetic has to agree with where each request's data is placed.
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
            // Indices are aligned to their own width: after 6 bytes of 16-bit indices, a system
            // with 32-bit ones starts at (6 + 3) / 4 * 4 = 8.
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
            // Holds the place until the shared offset is known after the loop. Billboards add no
            // index bytes, but the running offset is still rounded as the mesh branch would do for
            // a 2-byte stride and a count of 0.
            frame.indexOffset = 0;
            indexOffset = (indexOffset + 1) & ~uint32_t(1);
        }
        vertexOffset += stride * vertices;
        // Taken only now that the record can no longer be given up; ReleaseRecord returns it.
        record.particles->AddReference();
        planned[j] = &renderer;
        ++j;
    }
    if (maxQuads > 0)
    {
        // The shared quad indices, after every system's vertices and the mesh
        // systems' indices.
        const uint32_t quadOffset = (indexOffset + 1) & ~uint32_t(1);
        // Runs before the null entry for the index record joins planned, so each pointer here can
        // be followed.
        for (uint32_t k = 0; k < j; ++k)
            if (planned[k]->m_FrameState.meshCount == 0)
                planned[k]->m_FrameState.indexOffset = quadOffset;
        // An empty record keeps the slot valid for ReleaseRecord and for the destructor loop.
        new (&data->records[j]) ParticleGeometryJobRecord();
        DynamicGeometryJobRecord& request = data->requests[j];
        request = DynamicGeometryJobRecord();
        // Capped at one draw's worth, since longer systems are split into draws that each start
        // again at the first index. A maxQuads of 8 asks for 48 indices.
        request.indexCount = std::min(maxQuads, kMaxQuadsPerDraw) * 6;
        request.vertexStride = 1;
        request.indexStride = 2;
        planned[j] = nullptr;
        ++j;
    }
    // Stored before j may be set to 0 below, so that the destructors still run for the records
    // that were built.
    data->count = j;
    trails->count = t;
    if (device == nullptr)
    {
        // Nothing runs the jobs: their references go back at once.
        for (uint32_t k = 0; k < j; ++k)
            ReleaseRecord(data->records[k]);
        for (uint32_t k = 0; k < t; ++k)
            ParticleTrailGeometryJob(trails, k);
        // Sends both blocks to the branches that free them here, and keeps the null device from
        // being used further down.
        j = t = 0;
    }
    if (j == 0)
    {
        FreeParticleRenderJobData(data);
    }
    else
    {
        // A fresh empty handle each time: the device fills every field, its top bit too,
        // so nothing is carried over from an earlier chunk.
        ChunkHandle chunk;
        const JobWaitHandle fence =
            device->ScheduleDynamicGeometryJobs(ParticleGeometryJob, FreeParticleRenderJobData, data, data->requests, int(j), 0, chunk);
        // The job block belongs to the device from here on and may already be gone, so the chunk
        // reaches the renderers through the local array.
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
    if (t == 0)
    {
        FreeGeometryJobData(trails);
        return;
    }
    // One triangle strip per system, joined by repeated vertices.
    ChunkHandle trailChunk;
    const JobWaitHandle trailFence =
        device->ScheduleDynamicGeometryJobs(ParticleTrailGeometryJob, FreeGeometryJobData, trails, trails->requests, int(t), 1, trailChunk);
    for (uint32_t k = 0; k < t; ++k)
        trailed[k]->m_FrameState.trailChunk = trailChunk;
    if (manager != nullptr)
    {
        manager->SetFenceB(trailFence);
        manager->SetGfxFenceB(device->InsertCPUFence());
    }
}

// Registered as the visible callback of this renderer type. Late transforms are refreshed first,
// before any job record is filled from the systems.
void ParticleSystem::PrepareRender(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters)
{
    RefreshLateTransforms();
    ParticleSystemRenderer::PrepareGeometry(renderers, count, parameters);
}

// Without a camera object the extent keeps its default values, while the view matrix and the
// velocity are still used. The inverse is needed here just for the camera's position.
void ParticleSystemRenderer::PrepareGeometry(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters)
{
    const Matrix4x4f worldToCamera = GetCurrentCameraWorldToCamera();
    Matrix4x4f cameraToWorld;
    worldToCamera.InvertGeneral3D(cameraToWorld);
    ParticleCameraExtent extent;
    if (const Camera* camera = GetCurrentCameraPtr())
    {
        extent.farPlaneWorldWidth = camera->GetFarPlaneWorldWidth();
        extent.farDistance = camera->GetFar();
        extent.orthographic = camera->GetOrthographic();
    }
    extent.velocity = parameters.cameraVelocity;
    ScheduleRenderJobs(renderers, count, worldToCamera, cameraToWorld.GetPosition(), extent);
}

// Render nodes ----------------------------------------------------------------------------

namespace
{
// Trail vertices: position, colour, uv (24 bytes); with lighting data also normal and
// tangent (52 bytes).
constexpr uint32_t kTrailChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
constexpr uint32_t kLitTrailChannels = kTrailChannels | (1u << kShaderChannelNormal) | (1u << kShaderChannelTangent);
// Bits 0, 2 and 3 sum to 1 + 4 + 8 = 13, and bits 1 and 7 bring the lit mask to 143. A renumbered
// channel stops the build here instead of misreading the strip vertices.
static_assert(kTrailChannels == 13 && kLitTrailChannels == 143, "the strip builder's layouts");
StaticVertexFormat s_TrailVertexFormat;
StaticVertexFormat s_LitTrailVertexFormat;
const int s_TrailFormatRegistration = RegisterStaticVertexFormat(s_TrailVertexFormat, kTrailChannels);
const int s_LitTrailFormatRegistration = RegisterStaticVertexFormat(s_LitTrailVertexFormat, kLitTrailChannels);

// The strip builder's layout straight from the device while the shared formats do not
// exist (no graphics start-up, as in tools).
VertexDeclaration* TrailDeclaration(GfxDevice& device, bool lighting, uint32_t channels)
{
    const StaticVertexFormat& shared = lighting ? s_LitTrailVertexFormat : s_TrailVertexFormat;
    if (shared.format != nullptr)
        return shared.format->GetVertexDeclaration(channels, nullptr, 0);
    VertexChannelLayout layout = {};
    // The second number is a byte offset. Lit vertices run position 0, normal 12, colour 24, uv 28
    // and tangent 36, ending at 52; unlit ones run position 0, colour 12 and uv 16, ending at 24.
    // They have to match the bytes that WriteParticleTrails produces.
    layout.channels[kShaderChannelVertex] = ChannelInfo { 0, 0, 0, 3 };
    if (lighting)
    {
        layout.channels[kShaderChannelNormal] = ChannelInfo { 0, 12, 0, 3 };
        layout.channels[kShaderChannelColor] = ChannelInfo { 0, 24, 3, 4 };
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo { 0, 28, 0, 2 };
        layout.channels[kShaderChannelTangent] = ChannelInfo { 0, 36, 0, 4 };
    }
    else
    {
        layout.channels[kShaderChannelColor] = ChannelInfo { 0, 12, 3, 4 };
        layout.channels[kShaderChannelTexCoord0] = ChannelInfo { 0, 16, 0, 2 };
    }
    return device.GetVertexDeclaration(layout);
}

// The batch's trails (material slot 1 entries), one range per system with trail
// vertices, in one call over the trail chunk.
void DrawParticleTrails(GfxDevice& device, DynamicVertexBuffer& buffer, const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    uint32_t channels)
{
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    ChunkHandle chunk;
    bool haveChunk = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The particle pass in DrawParticleRenderNodes skips exactly the items kept here, so no
        // item is drawn by both.
        if (items[i].subsetIndex != 1)
            continue;
        const ParticleRenderNodeData* data = static_cast<const ParticleRenderNodeData*>(queue.GetNode(items[i].nodeIndex).customData);
        // The range is added while the condition is evaluated, so that call has to stay ahead of
        // the haveChunk test; otherwise only the first system's trail would be drawn. One chunk is
        // enough because ScheduleRenderJobs gives the same one to all trails of a camera.
        if (data != nullptr && AddParticleTrailDrawRange(*data, ranges) != 0 && !haveChunk)
        {
            chunk = data->frame.trailChunk;
            haveChunk = true;
        }
    }
    if (ranges.empty())
        return;
    // One declaration serves all ranges. Lit systems get a different typeValue through
    // m_BatchKeyMask, so the first range speaks for the rest.
    const bool lighting = ranges[0].vertexStride == kStripLitVertexStride;
    buffer.DrawChunk(chunk, channels, lighting ? kLitTrailChannels : kTrailChannels, TrailDeclaration(device, lighting, channels),
        reinterpret_cast<const ChunkSubset*>(ranges.data()), int(ranges.size()));
}

} // namespace

// Indexed by mask interaction. A null entry means not created yet or forgotten. The pointers are
// borrowed: clearing them destroys nothing.
const DeviceStencilState* ParticleMaskStencilStates[3] = {nullptr, nullptr, nullptr};

void CreateParticleMaskStencilStates()
{
    for (int32_t interaction = 0; interaction < 3; ++interaction)
        ParticleMaskStencilStates[interaction] = CreateMaskInteractionStencilState(interaction);
}

void ClearParticleMaskStencilStates()
{
    for (const DeviceStencilState*& state : ParticleMaskStencilStates)
        state = nullptr;
}

namespace
{
// One batch function per mask interaction: the variants differ only in the stencil
// state they bind.
template<int32_t kMaskInteraction>
void DrawParticleRenderNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels)
{
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    if (buffer == nullptr || count == 0)
        return;
    // The geometry jobs may still own the device's pending chunk.
    device->FinishPendingDynamicChunk();
    // With an identity world matrix, a system's placement has to be in its vertices already, which
    // lets systems with different transforms share one draw call.
    device->SetWorldMatrixAndType(Matrix4x4f::identity, 0);
    if constexpr (kMaskInteraction != 0)
    {
        // Before the graphics start (or between a release and the re-creation) the table
        // is empty: the device's cache answers then.
        const DeviceStencilState* state = ParticleMaskStencilStates[kMaskInteraction];
        device->SetMaskInteractionStencilState(state != nullptr ? state : CreateMaskInteractionStencilState(kMaskInteraction));
    }
    // The renderers' own properties reach the trails as well as the particles.
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = queue.GetNode(items[i].nodeIndex);
        if (node.rendererData.customProperties != nullptr)
            device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    }
    DrawParticleTrails(*device, *buffer, queue, items, count, channels);
    dynamic_array<ParticleDrawRange> ranges(kMemTempAlloc);
    ranges.reserve(size_t(count) * 2);
    const ParticleRenderNodeData* chunkOwner = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const RenderNode& node = queue.GetNode(items[i].nodeIndex);
        const ParticleRenderNodeData* data = static_cast<const ParticleRenderNodeData*>(node.customData);
        if (data == nullptr || items[i].subsetIndex == 1)
            continue;
        // The first system that adds a range lends its chunk and vertex format to the whole batch.
        // This relies on the batch sharing one camera's chunk and one layout, which typeValue
        // carries as the layout hash.
        if (AppendParticleDrawRanges(*data, ranges) != 0 && chunkOwner == nullptr)
            chunkOwner = data;
    }
    if (chunkOwner == nullptr || ranges.empty() || chunkOwner->frame.vertexFormat == nullptr)
        return;
    VertexFormat* format = chunkOwner->frame.vertexFormat;
    VertexDeclaration* declaration = format->GetVertexDeclaration(channels, nullptr, 0);
    static_assert(sizeof(ParticleDrawRange) == sizeof(ChunkSubset), "draw ranges are chunk subsets");
    // The ranges are passed on as raw ChunkSubset memory, so both types need the same field order
    // as well as the equal size checked above.
    buffer->DrawChunk(chunkOwner->frame.geometryChunk, channels, format->GetAvailableChannels(), declaration,
        reinterpret_cast<const ChunkSubset*>(ranges.data()), int(ranges.size()));
}

// A single node is drawn as a batch of one. The sub-mesh index becomes the item's subset, so 1
// draws the trails and other values the particles.
template<int32_t kMaskInteraction>
void DrawParticleRenderNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex)
{
    const DrawBatcherItem item { nodeIndex, uint32_t(subMeshIndex) };
    DrawParticleRenderNodes<kMaskInteraction>(queue, &item, 1, RenderNodeBatchContext(), channels);
}

// Indexed with the result of EffectiveMaskInteraction, which has to lie in 0 to 2. A further
// interaction needs an entry here, in the batch table and in ParticleMaskStencilStates.
const RenderNodeDrawCallback kDrawParticleNode[3] = { DrawParticleRenderNode<0>, DrawParticleRenderNode<1>, DrawParticleRenderNode<2> };
const RenderNodeDrawBatchCallback kDrawParticleNodes[3] = { DrawParticleRenderNodes<0>, DrawParticleRenderNodes<1>, DrawParticleRenderNodes<2> };

// Fills nodes for a run of particle renderers and stops at the first item of another kind.
// itemIndex passes each item handled but writeIndex only the nodes filled, so skipped items leave
// no gaps. The limit is tested after the body, so at least one item has to be waiting on entry.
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
            // An item without a renderer is used up before leaving; one of another renderer type
            // stays in place for the function of that type.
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
        // Comes last, so that its sorting, flag, type and callback values are the ones that remain
        // in the node.
        renderer.FillParticleNodeData(queue, job.pageCursor, node);
        ++job.writeIndex;
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit);
}
} // namespace

// Returns the strip's vertex count, or 0 when nothing was added. The index count of 0 marks a draw
// without indices.
uint32_t AddParticleTrailDrawRange(const ParticleRenderNodeData& data, dynamic_array<ParticleDrawRange>& out)
{
    const ParticleRendererFrameState& frame = data.frame;
    if (frame.particleCount == 0 || frame.trailVertexCount == 0)
        return 0;
    out.push_back(ParticleDrawRange { frame.trailHasLighting ? kStripLitVertexStride : kStripVertexStride, frame.trailVertexOffset, frame.trailVertexCount,
        2, 0, 0 });
    return frame.trailVertexCount;
}

// Returns the number of ranges added. Meshes take one; billboards take one for each full or
// partial kMaxQuadsPerDraw. The ranges follow the true particle count, not the padded plan: five
// particles draw 20 vertices and 30 indices although 32 vertices were planned.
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
    // Also stops a mesh system whose meshes were left out while planning: its particle count is
    // not 0, yet no billboard vertices exist for it.
    if (data.renderMode > kParticleRenderVerticalBillboard)
        return 0;
    size_t added = 0;
    uint32_t vertexByteOffset = frame.vertexOffset;
    for (uint32_t left = frame.particleCount; left > 0;)
    {
        const uint32_t m = std::min(left, ParticleSystemRenderer::kMaxQuadsPerDraw);
        // Each range starts again at the first shared index and moves its vertex start instead,
        // which keeps the 16-bit indices in reach. With a limit of M, 2M + 5 particles give ranges
        // of M, M and 5 quads.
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
        // A copy, because planning for another camera overwrites m_FrameState while this node may
        // still wait to be drawn.
        data->frame = m_FrameState;
        // A stored mode above 5 draws as none.
        data->renderMode = m_RenderMode <= kParticleRenderNone ? int32_t(m_RenderMode) : int32_t(kParticleRenderNone);
        node.customData = data;
    }
    node.sortingFudge = m_SortingFudge;
    node.typeWord = 1;
    // Batchable, but for meshes drawn with 32-bit indices.
    const bool wideMeshes = m_RenderMode == kParticleRenderMesh && m_FrameState.meshIndexFormat == 1;
    node.flags = wideMeshes ? 0u : 1u;
    // Lit trails flip every bit of the hash: 0x12 stays 0x12 without them and becomes 0xFFFFFFED
    // with them, so otherwise equal systems get different values.
    node.typeValue = m_VertexLayoutHash ^ m_BatchKeyMask;
    const int32_t mask = EffectiveMaskInteraction(m_MaskInteraction);
    node.drawCallback = kDrawParticleNode[mask];
    node.drawBatchCallback = kDrawParticleNodes[mask];
    // Nothing runs at the end of the node's life, so ParticleRenderNodeData must not come to own
    // anything.
    node.cleanupCallback = nullptr;
}

// Adds a single renderer outside the prepare jobs, through the main thread's cursor. A negative
// index means that no node was made and is passed back unchanged.
int32_t ParticleSystemRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest { this, lodFade, nodeIndex, nullptr });
    if (index >= 0)
        FillParticleNodeData(queue, queue.GetMainThreadCursor(), queue.GetNode(uint32_t(index)));
    return index;
}

void ParticleSystemRenderer::PrepareParticleSystemRenderNodes(RenderNodePrepareJob& job)
{
    PrepareParticleNodes<false>(job);
}

void ParticleSystemRenderer::PrepareParticleSystemRenderNodesThreaded(RenderNodePrepareJob& job)
{
    PrepareParticleNodes<true>(job);
}
