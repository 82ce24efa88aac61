/*
 * Draws billboards by writing vertices that carry the instance's world position, scale and
 * rotation, so many instances of one asset fit in a single draw. The transform update stores
 * placement and bounds in the component, AddAsRenderNode copies the placement into a render node
 * along with a reference on the geometry, and the node's callbacks draw it. A single node is
 * written directly on the calling thread, while a batch is split into runs by geometry record and
 * filled by geometry jobs. The node's reference is dropped by ReleaseBillboardNode, and a run
 * holds another until its jobs are done.
 */
#include "Runtime/renderers/BillboardRenderer.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/VertexData.h"
#include "Runtime/meshes/VertexFormats.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

TypeRecord BillboardRenderer::s_TypeRecord;

namespace
{
inline constexpr char kBillboardAssetReferenceString[] = "PPtr<BillboardAsset>";
using BillboardAssetReference = ReferenceByID<kBillboardAssetReferenceString>;

constexpr float kBillboardTwoPi = 6.2831855f;
// Indices are 16 bits wide and are offset by the vertices before them in the run. With at most
// 65535 vertices the highest index is 65534, so the sum never wraps.
constexpr uint32_t kBillboardMaxRunVertices = 65535;
// The least number of instances per job once a run has more than one; PlanBillboardRuns divides by
// it, rounding down.
constexpr uint32_t kBillboardInstancesPerJob = 512;
constexpr uint32_t kBillboardStride = sizeof(BillboardVertex);
// Channels: vertex, texture coordinates 0 and 1.
constexpr uint32_t kBillboardChannels = (1u << 0) | (1u << 3) | (1u << 4);

struct BillboardPropertyNames
{
    FastPropertyName info{ "quarn_BillboardInfo" };
    FastPropertyName size{ "quarn_BillboardSize" };
    FastPropertyName imageTexCoords{ "quarn_BillboardImageTexCoords" };
    FastPropertyName normal{ "quarn_BillboardNormal" };
    FastPropertyName tangent{ "quarn_BillboardTangent" };
    FastPropertyName cameraParams{ "quarn_BillboardCameraParams" };
};

// Built on first use. RegisterClassCallbacks calls this early, so the names exist before anything
// is drawn.
const BillboardPropertyNames& GetBillboardPropertyNames()
{
    static const BillboardPropertyNames s_Names;
    return s_Names;
}

// The billboard layout: position, texture coordinate 0 and texture coordinate 1
// widened to four floats, interleaved in 36 bytes. Its shared format comes from the
// vertex format cache when the graphics start up.
struct BillboardVertexFormatRecord
{
    ChannelLayout layout = {};
    StaticVertexFormat record;

    BillboardVertexFormatRecord()
    {
        // A local copy of the defaults, so that widening texture coordinate 1 leaves the shared
        // table alone. The four floats hold the placement: scale x, scale y, rotation and a
        // reserved value.
        VertexFormatPair formats[kShaderChannelCount];
        std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
        formats[kShaderChannelTexCoord1] = VertexFormatPair{ kChannelFormatFloat, 4 };
        BuildInterleavedChannelLayout(int32_t(kBillboardChannels), formats, layout);
        RegisterStaticVertexFormat(record, kBillboardChannels, &layout);
    }
};
BillboardVertexFormatRecord s_BillboardVertexFormat;

// The declaration of the billboard format for the requested channels; directly from the
// device while the formats are not initialised (no graphics start-up, as in tools).
VertexDeclaration* BillboardVertexDeclaration(GfxDevice& device, uint32_t channels)
{
    if (VertexFormat* format = s_BillboardVertexFormat.record.format)
        return format->GetVertexDeclaration(channels, nullptr, 0);
    return device.GetVertexDeclaration(s_BillboardVertexFormat.layout);
}

// Fills the properties that depend on the asset alone. Both the draw path and
// MakeBillboardMaterialProperties use it, so the two agree.
void SetBillboardAssetProperties(ShaderPropertySheet& sheet, const BillboardAssetData& data)
{
    const BillboardPropertyNames& names = GetBillboardPropertyNames();
    const float images = float(data.imageTexCoords.size());
    // The second value is images per radian, which turns a view angle into an image number: 8
    // images give 8 / 6.2831855, about 1.273. Without images it is 0.
    const float info[4] = { images, images != 0.0f ? 1.0f / (kBillboardTwoPi / images) : 0.0f, 0.0f, 0.0f };
    const float size[4] = { data.width, data.height, data.bottom, 0.0f };
    sheet.ReserveProperties(data.imageTexCoords.size() + 2);
    sheet.SetVector(names.info.index, info);
    sheet.SetVector(names.size.index, size);
    sheet.SetArrayProperty(names.imageTexCoords.index, kShaderPropVector, data.imageTexCoords.data(), int32_t(data.imageTexCoords.size()));
}

// Writes one instance, data.vertices.size() vertices, and out must have room for them. Position
// and placement repeat in all of them; only the corner differs.
void WriteBillboardVertices(BillboardVertex* out, const BillboardAssetData& data, const Vector3f& position, const float placement[4])
{
    for (const Vector2f& corner : data.vertices)
    {
        out->position = position;
        out->corner[0] = corner.x;
        out->corner[1] = corner.y;
        std::memcpy(out->placement, placement, sizeof(out->placement));
        ++out;
    }
}

// One batched instance and the geometry jobs of one run.
struct BillboardInstance
{
    // Copied out of the node and its render data when the batch is set up, so the jobs need not
    // touch the queue.
    Vector3f position;
    float placement[4];
};

// What one geometry job of a run writes: instances [first, end) of the run, their
// indices offset from baseVertex (the vertices before the job's first instance).
struct BillboardGeometryJobData
{
    const BillboardAssetData* data;
    const BillboardInstance* instances;
    uint32_t first;
    uint32_t end;
    uint32_t baseVertex;
};

// One run's block: this header (one reference on the run's data), then the jobs'
// descriptors, their job data and the run's instances.
struct BillboardJobBlock
{
    // Released in BillboardJobsDone, not by the jobs themselves.
    BillboardAssetData* data;
    DynamicGeometryJobRecord* records;
    BillboardGeometryJobData* jobs;
    BillboardInstance* instances;
};

// Runs once per job index. The jobs share the block but write through their own record, so they
// need no locking among themselves.
void BillboardGeometryJob(void* userData, unsigned job)
{
    const BillboardJobBlock& block = *static_cast<const BillboardJobBlock*>(userData);
    const DynamicGeometryJobRecord& record = block.records[job];
    // Without memory to write to, the job leaves its part unfilled.
    if (record.vertexData == nullptr || record.indexData == nullptr)
        return;
    const BillboardGeometryJobData& work = block.jobs[job];
    const BillboardAssetData& data = *work.data;
    const uint32_t vertexCount = uint32_t(data.vertices.size());
    uint16_t* indices = static_cast<uint16_t*>(record.indexData);
    // Indices count from the start of the run, not of this job. With 6 vertices per billboard, a
    // job starting at instance 650 has base 3900, and its index 3 becomes 3903.
    uint32_t base = work.baseVertex;
    for (uint32_t i = work.first; i < work.end; ++i, base += vertexCount)
        for (uint16_t index : data.indices)
            *indices++ = uint16_t(index + base);
    BillboardVertex* vertices = static_cast<BillboardVertex*>(record.vertexData);
    for (uint32_t i = work.first; i < work.end; ++i, vertices += vertexCount)
        WriteBillboardVertices(vertices, data, work.instances[i].position, work.instances[i].placement);
}

void BillboardJobsDone(void* userData)
{
    BillboardJobBlock* block = static_cast<BillboardJobBlock*>(userData);
    // Must come before the free, since the pointer is stored in the block. This may be the last
    // reference if the asset has changed its data and the node is gone.
    block->data->Release();
    FreeWithLabel(block, kMemTempJobAlloc);
}

// Expects a chunk already handed back to the buffer. The whole chunk is one subset starting at
// vertex and index 0.
void DrawBillboardChunk(GfxDevice& device, DynamicVertexBuffer& buffer, const ChunkHandle& chunk, uint32_t channels,
    const BillboardAssetData& data, uint32_t vertexCount, uint32_t indexCount)
{
    // The sheet is local and must outlive the draw call below, as the device is given its values
    // just before.
    ShaderPropertySheet sheet(kMemTempAlloc);
    SetBillboardAssetProperties(sheet, data);
    device.SetShaderProperties(sheet.GetDeviceValues());
    const ChunkSubset subset{ kBillboardStride, 0, vertexCount, 2, 0, indexCount };
    const VertexFormat* format = s_BillboardVertexFormat.record.format;
    buffer.DrawChunk(chunk, channels, format != nullptr ? format->GetAvailableChannels() : kBillboardChannels,
        BillboardVertexDeclaration(device, channels), &subset, 1);
}
} // namespace

void ReleaseBillboardNode(RenderNodeQueue& queue, uint32_t nodeIndex)
{
    RenderNode& node = queue.GetNode(nodeIndex);
    if (BillboardRenderData* data = static_cast<BillboardRenderData*>(node.customData))
    {
        data->data->Release();
        // Clearing the pointer keeps a second call from releasing the reference twice.
        node.customData = nullptr;
    }
}

// Checks the indices once per record and keeps the answer in it, so later frames pay for one
// atomic load. A record without indices passes, as long as its vertex count is in range.
bool IsBillboardDataDrawable(BillboardAssetData& data)
{
    const uint8_t known = data.drawable.load(std::memory_order_acquire);
    if (known != 0)
        return known == 1;
    const size_t vertexCount = data.vertices.size();
    bool drawable = vertexCount != 0 && vertexCount <= kBillboardMaxRunVertices;
    // Stops at the first bad index. With 4 vertices, indices 0 to 3 pass and 4 fails.
    for (size_t i = 0; drawable && i < data.indices.size(); ++i)
        drawable = data.indices[i] < vertexCount;
    uint8_t expected = 0;
    // Threads may check the same record at once and reach the same answer, but only the one that
    // turns 0 into a result logs, so the message appears once per check.
    if (data.drawable.compare_exchange_strong(expected, drawable ? 1 : 2) && !drawable)
        LogMessage("BillboardAsset cannot be drawn: it needs 1 to 65535 vertices and every index below the vertex count.", 0, "",
            __LINE__, 1);
    return drawable;
}

// Groups nodes that share a geometry record, even when they are not neighbours. Each run covers a
// range of order, whose entries are positions in nodes. Records A, B, A give order 0, 2, 1 and the
// runs A (first 0, count 2) and B (first 2, count 1).
void PlanBillboardRuns(const BillboardRenderData* const* nodes, size_t count, dynamic_array<uint32_t>& order,
    dynamic_array<BillboardRun>& runs)
{
    order.clear();
    runs.clear();
    dynamic_array<uint8_t> done(kMemTempAlloc);
    done.resize_initialized(count, uint8_t(0));
    for (size_t i = 0; i < count; ++i)
    {
        const BillboardRenderData& node = *nodes[i];
        // Nodes that cannot be seen or drawn are marked done up front, so they enter no run. This
        // also keeps empty records away from the division below.
        if (node.scaleX <= 0.0f || node.scaleY <= 0.0f || !IsBillboardDataDrawable(*node.data))
            done[i] = 1;
    }
    for (size_t start = 0; start < count; ++start)
    {
        if (done[start])
            continue;
        BillboardAssetData* data = nodes[start]->data;
        // Between 1 and 65535 vertices, as checked above, so the limit is at least 1 and the run
        // takes its start node. With 6 vertices it is 10922 instances; nodes beyond that open
        // another run when start reaches them.
        const uint32_t limit = kBillboardMaxRunVertices / uint32_t(data->vertices.size());
        BillboardRun run{ data, uint32_t(order.size()), 0, 1 };
        // Nodes before start are done already, so the search need not look back.
        for (size_t i = start; i < count && run.count < limit; ++i)
        {
            if (done[i] || nodes[i]->data != data)
                continue;
            done[i] = 1;
            order.push_back(uint32_t(i));
            ++run.count;
        }
        // Rounded down but at least 1: 511 instances give 1 job, 1300 give 2. A job therefore gets
        // fewer than 1024 instances, apart from the division's remainder.
        run.jobCount = run.count < kBillboardInstancesPerJob ? 1 : run.count / kBillboardInstancesPerJob;
        runs.push_back(run);
    }
}

// The path for one billboard: it takes a chunk, fills it here and draws it, without jobs or an
// extra reference, since the node's own reference lasts through the call.
void BillboardBatchRenderer::RenderBillboard(const RenderNode& node, uint32_t channels)
{
    const BillboardRenderData* render = static_cast<const BillboardRenderData*>(node.customData);
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    if (render == nullptr || buffer == nullptr || render->scaleX <= 0.0f || render->scaleY <= 0.0f || !IsBillboardDataDrawable(*render->data))
        return;
    const BillboardAssetData& data = *render->data;
    // The vertices already hold the world position, so a node's own matrix would apply it twice.
    device->SetWorldMatrix(Matrix4x4f::identity);
    ChunkHandle chunk;
    const uint32_t vertexCount = uint32_t(data.vertices.size());
    const uint32_t indexCount = uint32_t(data.indices.size());
    if (!buffer->GetChunk(kBillboardStride, vertexCount, indexCount, 0, chunk))
        return;
    // The chunk holds one instance whose vertices start at 0, so the indices go in without an
    // offset.
    if (indexCount != 0)
        std::memcpy(chunk.indexData, data.indices.data(), indexCount * sizeof(uint16_t));
    const float placement[4] = { render->scaleX, render->scaleY, render->rotation, render->reserved };
    WriteBillboardVertices(static_cast<BillboardVertex*>(chunk.vertexData), data,
        node.rendererData.transformInfo.worldMatrix.GetPosition(), placement);
    // The buffer must have the chunk back, with the counts actually written, before it is drawn.
    buffer->ReleaseChunk(chunk, vertexCount, indexCount);
    DrawBillboardChunk(*device, *buffer, chunk, channels, data, vertexCount, indexCount);
}

void BillboardBatchRenderer::RenderBillboardBatch(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    uint32_t channels)
{
    GfxDevice* device = GetGfxDevice();
    DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
    if (count == 0 || buffer == nullptr)
        return;
    device->SetWorldMatrix(Matrix4x4f::identity);
    // Parallel to items, so a position from order picks the render data here and the node's
    // transform through items.
    dynamic_array<const BillboardRenderData*> nodes(kMemTempAlloc);
    nodes.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        nodes[i] = static_cast<const BillboardRenderData*>(queue.GetNode(items[i].nodeIndex).customData);
    dynamic_array<uint32_t> order(kMemTempAlloc);
    dynamic_array<BillboardRun> runs(kMemTempAlloc);
    PlanBillboardRuns(nodes.data(), count, order, runs);
    for (const BillboardRun& run : runs)
    {
        // Header, records, job data and instances share one allocation, each part starting on a
        // multiple of 16: adding 15 and clearing the low four bits turns 40 into 48. One free in
        // BillboardJobsDone returns them all.
        const size_t recordsOffset = (sizeof(BillboardJobBlock) + 15) & ~size_t(15);
        const size_t jobsOffset = (recordsOffset + run.jobCount * sizeof(DynamicGeometryJobRecord) + 15) & ~size_t(15);
        const size_t instancesOffset = (jobsOffset + run.jobCount * sizeof(BillboardGeometryJobData) + 15) & ~size_t(15);
        uint8_t* memory =
            static_cast<uint8_t*>(MallocWithLabel(instancesOffset + run.count * sizeof(BillboardInstance), 16, kMemTempJobAlloc));
        BillboardJobBlock* block = new (memory) BillboardJobBlock{ run.data, reinterpret_cast<DynamicGeometryJobRecord*>(memory + recordsOffset),
            reinterpret_cast<BillboardGeometryJobData*>(memory + jobsOffset), reinterpret_cast<BillboardInstance*>(memory + instancesOffset) };
        // The jobs' own reference, so the geometry cannot go away under them; BillboardJobsDone
        // releases it.
        run.data->AddRef();
        for (uint32_t i = 0; i < run.count; ++i)
        {
            const uint32_t position = order[run.first + i];
            const BillboardRenderData& render = *nodes[position];
            BillboardInstance& instance = block->instances[i];
            instance.position = queue.GetNode(items[position].nodeIndex).rendererData.transformInfo.worldMatrix.GetPosition();
            const float placement[4] = { render.scaleX, render.scaleY, render.rotation, render.reserved };
            std::memcpy(instance.placement, placement, sizeof(placement));
        }
        const uint32_t vertexCount = uint32_t(run.data->vertices.size());
        const uint32_t indexCount = uint32_t(run.data->indices.size());
        // The last job takes the remainder: 1301 instances in 2 jobs give 650 and 651.
        const uint32_t perJob = run.count / run.jobCount;
        for (uint32_t j = 0; j < run.jobCount; ++j)
        {
            const uint32_t first = j * perJob;
            const uint32_t end = j + 1 == run.jobCount ? run.count : first + perJob;
            const uint32_t instances = end - first;
            // The job's first vertex in the run is its first instance times the vertices per
            // instance, 650 * 6 = 3900 in that case.
            new (&block->jobs[j]) BillboardGeometryJobData{ run.data, block->instances, first, end, first * vertexCount };
            DynamicGeometryJobRecord& record = *new (&block->records[j]) DynamicGeometryJobRecord();
            // These sizes must cover exactly what BillboardGeometryJob writes for its instances,
            // as the job does no bounds check of its own.
            record.vertexCount = vertexCount * instances;
            record.indexCount = indexCount * instances;
            record.vertexStride = kBillboardStride;
            record.indexStride = 2;
        }
        ChunkHandle chunk;
        // From here the block belongs to the jobs, and BillboardJobsDone may free it at any time.
        // The draw below therefore reads the run, whose data the nodes still hold.
        device->ScheduleDynamicGeometryJobs(BillboardGeometryJob, BillboardJobsDone, block, block->records, int(run.jobCount), 0, chunk);
        // The run's chunk is drawn once its jobs filled it and the buffer took it back.
        device->FinishPendingDynamicChunk();
        DrawBillboardChunk(*device, *buffer, chunk, channels, *run.data, vertexCount * run.count, indexCount * run.count);
    }
}

void RenderBillboardNode(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t)
{
    const RenderNode& node = queue.GetNode(nodeIndex);
    GfxDevice* device = GetGfxDevice();
    // Set before the draw, which then adds the asset's own properties in DrawBillboardChunk.
    if (device != nullptr && node.rendererData.customProperties != nullptr)
        device->SetShaderPropertiesReferenced(node.rendererData.customProperties->GetDeviceValues());
    BillboardBatchRenderer::RenderBillboard(node, channels);
}

void RenderBillboardNodes(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext&, uint32_t channels)
{
    if (count == 0)
        return;
    // The first node's custom properties apply to the whole batch, so nodes batched together are
    // expected to share them.
    const RenderNode& first = queue.GetNode(items[0].nodeIndex);
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && first.rendererData.customProperties != nullptr)
        device->SetShaderPropertiesReferenced(first.rendererData.customProperties->GetDeviceValues());
    // One node needs no grouping, block or jobs.
    if (count == 1)
        BillboardBatchRenderer::RenderBillboard(first, channels);
    else
        BillboardBatchRenderer::RenderBillboardBatch(queue, items, count, channels);
}

// Fills a property block with the asset's values and the camera-dependent axes. The angle travels
// in the fourth component of the camera parameters.
void MakeBillboardMaterialProperties(ShaderPropertySheet& block, const Matrix4x4f& worldToCamera, const Vector3f& cameraPosition,
    const BillboardAssetData& data)
{
    const BillboardPropertyNames& names = GetBillboardPropertyNames();
    // Drops what an earlier camera or asset left in the block.
    block.Clear(true);
    SetBillboardAssetProperties(block, data);
    Vector3f tangent, normal;
    float angle;
    CalculateBillboardAxes(worldToCamera, tangent, normal, angle);
    const float tangentValue[4] = { tangent.x, tangent.y, tangent.z, 0.0f };
    const float normalValue[4] = { normal.x, normal.y, normal.z, 0.0f };
    const float cameraParams[4] = { cameraPosition.x, cameraPosition.y, cameraPosition.z, angle };
    block.SetVector(names.tangent.index, tangentValue);
    block.SetVector(names.normal.index, normalValue);
    block.SetVector(names.cameraParams.index, cameraParams);
    // Last, so that the hash covers all the values set above.
    block.ComputeHash();
}

// Component ---------------------------------------------------------------------------------

BillboardRenderer::BillboardRenderer(MemoryLabel label, CreationMode mode)
    : Renderer(kRendererBillboard, label, mode)
{
    // The link needs its target before AddUser, and it stays the same for the renderer's life.
    m_AssetUserLink.target = this;
    SetShadowCastingModeBits(0);
    SetReceiveShadows(false);
    SetLightProbeUsage(0);
    SetReflectionProbeUsage(0);
    // An empty box until an asset is found; SetLocalBoundsFromAsset replaces it.
    GetTransformInfoInternal().localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    BoundsChanged();
}

BillboardRenderer::~BillboardRenderer()
{
    // The asset's list must not keep a pointer to a destroyed renderer. If cleanup has already
    // unlinked it, this does nothing.
    BillboardAsset::RemoveUser(m_AssetUserLink);
}

void BillboardRenderer::CleanupOnMainThread()
{
    BillboardAsset::RemoveUser(m_AssetUserLink);
    Renderer::CleanupOnMainThread();
}

void BillboardRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    UpdateCachedAsset();
}

// The material belongs to the asset, so the count is 1 when the cached asset names one and 0
// otherwise.
int32_t BillboardRenderer::GetMaterialCount() const
{
    return m_CachedAsset != nullptr && m_CachedAsset->GetMaterialPPtr() != 0 ? 1 : 0;
}

int32_t BillboardRenderer::GetMaterial(int32_t) const
{
    return m_CachedAsset != nullptr ? m_CachedAsset->GetMaterialPPtr() : 0;
}

void BillboardRenderer::SetLocalBoundsFromAsset()
{
    // The box comes from the asset's size alone; UpdateBillboardRendererTransforms later scales
    // and moves it into the world.
    GetTransformInfoInternal().localAABB =
        m_CachedAsset != nullptr ? CalculateBillboardAABB(*m_CachedAsset) : AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    BoundsChanged();
}

void BillboardRenderer::SetBillboard(int32_t assetInstanceID)
{
    if (assetInstanceID == m_Billboard)
        return;
    m_Billboard = assetInstanceID;
    UpdateCachedAsset();
}

// Turns the stored ID into a pointer and moves this renderer to that asset's user list. An ID that
// finds nothing, or an object of another type, counts as no asset, but m_Billboard keeps the ID so
// a later call can try again.
void BillboardRenderer::UpdateCachedAsset()
{
    Object* object = m_Billboard != 0 ? InstanceIDToObject(m_Billboard) : nullptr;
    BillboardAsset* asset =
        object != nullptr && object->IsDerivedFrom(&BillboardAsset::s_TypeRecord) ? static_cast<BillboardAsset*>(object) : nullptr;
    // The same asset means that the link and the bounds are already in place.
    if (asset == m_CachedAsset)
        return;
    m_CachedAsset = asset;
    SetLocalBoundsFromAsset();
    BillboardAsset::RemoveUser(m_AssetUserLink);
    if (asset != nullptr)
        asset->AddUser(m_AssetUserLink);
}

// Called while the asset walks its user list. The link is left alone here because the asset clears
// it right after this call.
void BillboardRenderer::AssetDestroyed()
{
    // Cleared first, so the bounds below become empty instead of being read from the dying asset.
    m_CachedAsset = nullptr;
    SetLocalBoundsFromAsset();
}

// Only the bounds are derived from the asset and need refreshing; the geometry is taken anew when
// a node is added.
void BillboardRenderer::AssetChanged()
{
    SetLocalBoundsFromAsset();
}

// Returns the node's index, or -1 without touching the queue when there is no asset or its
// material ID does not lead to a Material.
int32_t BillboardRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    const int32_t materialID = GetMaterial(0);
    Object* material = materialID != 0 ? InstanceIDToObject(materialID) : nullptr;
    if (m_CachedAsset == nullptr || material == nullptr || !material->IsDerivedFrom(&Material::s_TypeRecord))
        return -1;
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{ this, lodFade, nodeIndex, nullptr });
    RenderNode& node = queue.GetNode(uint32_t(index));
    if (void* memory = queue.AllocateNodeData(queue.GetMainThreadCursor(), sizeof(BillboardRenderData)))
    {
        // The node gets its own copy of the placement and a reference on the current record, so
        // later edits to the component or the asset do not reach a node already queued.
        node.customData = new (memory)
            BillboardRenderData{ m_CachedAsset->AcquireData(), m_ScaleX, m_ScaleY, m_Rotation, m_Reserved, GetInstanceID() };
        // Set together with the reference it releases, so a failed allocation leaves nothing to
        // clean up.
        node.cleanupCallback = ReleaseBillboardNode;
    }
    node.flags = 1;
    node.drawCallback = RenderBillboardNode;
    node.drawBatchCallback = RenderBillboardNodes;
    return index;
}

// Refreshes placement, bounds and matrices for the transforms it is handed. An entry without a
// transform, game object or billboard component is passed over.
void BillboardRenderer::UpdateBillboardRendererTransforms(RendererUpdateJobData* data, uint32_t, const TransformAccess* transforms, uint64_t,
    uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const Transform* transform = transforms[i].hierarchy->transforms[transforms[i].index];
        const GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        BillboardRenderer* billboard = gameObject != nullptr ? gameObject->QueryComponent<BillboardRenderer>() : nullptr;
        if (billboard == nullptr)
            continue;
        const Vector3f position = transform->GetPosition();
        const Vector3f scale = transform->GetLossyScale();
        const Vector3f euler = QuaternionToEuler(transform->GetRotation(), kRotationOrderZXY);
        billboard->m_ScaleX = scale.x;
        billboard->m_ScaleY = scale.y;
        // Wraps the turn about the vertical axis into one positive circle: -1.5708 / 6.2831855 is
        // -0.25, its floor is -1, and the result is 4.7124.
        billboard->m_Rotation = euler.y - std::floor(euler.y / kBillboardTwoPi) * kBillboardTwoPi;

        Matrix4x4f world;
        // Scale x is used for z as well, because the local box has the width on both horizontal
        // axes. The rotation is left out of the matrix and travels in m_Rotation instead.
        world.SetScale(Vector3f(scale.x, scale.y, scale.x));
        world.SetPosition(position);
        TransformInfo& info = billboard->GetTransformInfoInternal();
        info.worldAABB = TransformAABB(info.localAABB, world);
        info.transformType = transforms[i].hierarchy->ComputeTransformType(transforms[i].index);
        // The previous matrix moves on once per frame, so a second update in the same frame keeps
        // it. A lastUpdateFrame of -1 means no earlier matrix exists, and the current one stands
        // in, which gives no motion. This must happen before worldMatrix is overwritten below.
        if (info.lastUpdateFrame != data->frame)
        {
            info.prevWorldMatrix = info.lastUpdateFrame == -1 ? world : info.worldMatrix;
            info.lastUpdateFrame = data->frame;
        }
        info.worldMatrix = world;
        const int32_t handle = billboard->GetSceneHandle();
        // A handle of -1 has no slot in the bounds array, so nothing is written for it.
        if (handle != -1 && data->bounds != nullptr)
            data->bounds[handle] = info.worldAABB;
    }
}

void BillboardRenderer::RegisterClassCallbacks()
{
    (void)GetBillboardPropertyNames();
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererBillboard, UpdateBillboardRendererTransforms, CreateRendererUpdateJobData,
            CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
}

template<class TransferFunction>
void BillboardRenderer::Transfer(TransferFunction& transfer)
{
    // The base class goes first, and reading and writing must keep this order. Only the asset's ID
    // is stored; the cached pointer is found from it in Awake, and placement comes from the
    // transform update.
    Renderer::Transfer(transfer);
    BillboardAssetReference asset;
    asset.instanceID = m_Billboard;
    transfer.Transfer(asset, "m_Billboard");
    m_Billboard = asset.instanceID;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(BillboardRenderer)

QUARN_INSTANTIATE_TRANSFERS(BillboardRenderer);

void RegisterBillboardRendererType()
{
    if (BillboardRenderer::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&BillboardRenderer::s_TypeRecord, &Renderer::s_TypeRecord,
        "BillboardRenderer", "", BillboardRenderer::kClassID, int32_t(sizeof(BillboardRenderer)), false, true);
    s_Info.factory = ProduceObjectOfClass<BillboardRenderer>;
    // The type system calls this when it initialises the class, which creates the property names
    // and hooks the transform update into the manager, if there is one.
    s_Info.initializeClass = [] { BillboardRenderer::RegisterClassCallbacks(); };
    TypeRegistry::RegisterType(s_Info);
}
