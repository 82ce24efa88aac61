#include "Modules/tilemap/TilemapRenderer.h"

#include "Modules/tilemap/Tilemap.h"
#include "Modules/tilemap/TilemapChunkBuild.h"
#include "Modules/tilemap/TilemapRenderNodes.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/renderers/RenderNodeFill.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/math/AABB.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

TypeRecord TilemapRenderer::s_TypeRecord;
int32_t TilemapRenderer::s_InScene = 0;

namespace
{
// The chunk size's stored flags: the first given with the field, so that its x, y and
// z inherit it; the second set on the field's node alone once it is described.
constexpr uint32_t kChunkSizeMetaFlags = 0x800000;
constexpr uint32_t kChunkSizeNodeMetaFlags = 0x200000;
constexpr int32_t kLogWarningMode = 512;

Vector3Int AtLeastOne(const Vector3Int& size)
{
    return Vector3Int(std::max(size.x, 1), std::max(size.y, 1), std::max(size.z, 1));
}
} // namespace

TilemapRenderer::TilemapRenderer(MemoryLabel label, CreationMode mode)
    : Renderer(kRendererTilemap, label, mode)
    , m_Chunks(label)
{
    SetShadowCastingModeBits(0);
    SetReceiveShadows(false);
    SetLightProbeUsage(0);
    GetTransformInfoInternal().localAABB = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void TilemapRenderer::Awake(int32_t mode)
{
    Renderer::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
        m_Tilemap = gameObject->QueryComponent<Tilemap>();
    if ((mode & 0xD) != 0)
        UpdateLocalBounds();
    ApplyMaskInteraction();
}

void TilemapRenderer::CleanupOnMainThread()
{
    Renderer::CleanupOnMainThread();
    m_Chunks.Clear();
}

void TilemapRenderer::ApplyMaskInteraction()
{
    static const int32_t s_MaskInteraction = FastPropertyName("_MaskInteraction").index;
    ShaderPropertySheet& properties = GetWritableCustomProperties();
    properties.ReserveProperties(1);
    properties.SetFloat(s_MaskInteraction, float(m_MaskInteraction));
    properties.ComputeHash();
}

void TilemapRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    m_ChunkSize = AtLeastOne(m_ChunkSize);
}

namespace
{
uint32_t MaterialStateHash(int32_t instanceID)
{
    Material* material = instanceID != 0 ? PPtr<Material>(instanceID).Get() : nullptr;
    return material != nullptr ? material->ComputeStateHash() : 0u;
}
} // namespace

void TilemapRenderer::ResetWithContext()
{
    Renderer::ResetWithContext();
    // The sprite default: tiles draw as sprites do.
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    SetMaterialCount(1);
    SetMaterialPPtrAt(settings != nullptr ? settings->GetDefault2DMaterialPPtr(0) : 0, 0);
    m_MaterialHash = MaterialStateHash(GetMaterial(0));
    m_ChunkSize = Vector3Int(32, 32, 32);
    m_MaxChunkCount = 16;
    m_MaxFrameAge = 16;
    m_DirtyStamp = 0;
    m_MaskInteraction = 0;
}

void TilemapRenderer::MarkAllChunksDirty()
{
    // Without a time manager (no player) no frame has been rendered.
    const TimeManager* time = GetTimeManagerPtr();
    m_DirtyStamp = time != nullptr ? uint32_t(time->GetRenderedFrameCount()) : 0u;
}

void TilemapRenderer::SetChunkSize(const Vector3Int& size)
{
    if (size == m_ChunkSize)
        return;
    m_ChunkSize = size;
    MarkAllChunksDirty();
}

void TilemapRenderer::SetSortOrder(int32_t order)
{
    if (order == m_SortOrder)
        return;
    m_SortOrder = order;
    MarkAllChunksDirty();
}

void TilemapRenderer::UpdateLocalBounds()
{
    if (m_Tilemap != nullptr)
        GetTransformInfoInternal().localAABB = m_Tilemap->GetLocalBounds();
}

// Chunks ----------------------------------------------------------------------

namespace
{
// floor(value / size) in float: rounded to nearest, less one where that passes the
// quotient.
int32_t ChunkOf(float value, float size)
{
    const float quotient = value / size;
    float rounded = std::nearbyint(quotient);
    if (rounded > quotient)
        rounded -= 1.0f;
    return int32_t(std::clamp(rounded, float(INT32_MIN), 2147483520.0f));
}
} // namespace

TilemapChunk& TilemapRenderer::GetOrCreateChunk(const TilemapChunkKey& key)
{
    if (TilemapChunk* chunk = m_Chunks.Find(key))
        return *chunk;
    void* memory = MallocWithLabel(sizeof(TilemapChunk), alignof(TilemapChunk) > 16 ? alignof(TilemapChunk) : 16, kMemTilemap, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        throw std::bad_alloc();
    TilemapChunk* chunk = new (memory) TilemapChunk();
    try
    {
        m_Chunks.Insert(key, chunk);
    }
    catch (...)
    {
        TilemapChunkDelete()(chunk);
        throw;
    }
    return *chunk;
}

void TilemapChunkDelete::operator()(TilemapChunk* chunk) const
{
    chunk->~TilemapChunk();
    FreeWithLabel(chunk, kMemTilemap);
}

TilemapChunk* TilemapRenderer::FindChunk(const TilemapChunkKey& key)
{
    return m_Chunks.Find(key);
}

void TilemapRenderer::InvalidateChunkAtCell(const Vector3Int& cell)
{
    if (m_ChunkSize.x <= 0 || m_ChunkSize.y <= 0)
        return;
    const TilemapChunkKey key{ChunkOf(float(cell.x), float(m_ChunkSize.x)), ChunkOf(float(cell.y), float(m_ChunkSize.y))};
    if (TilemapChunk* chunk = FindChunk(key))
        chunk->builtFrame = -1;
}

TilemapChunkRange TilemapRenderer::GetChunkRange(const TilemapVisibleRect& rect) const
{
    if (!HasChunkLayout())
        return TilemapChunkRange{0, 0, -1, -1};
    const float sx = float(m_ChunkSize.x), sy = float(m_ChunkSize.y);
    return TilemapChunkRange{ChunkOf(rect.minX, sx), ChunkOf(rect.minY, sy), ChunkOf(rect.maxX, sx), ChunkOf(rect.maxY, sy)};
}

uint32_t TilemapRenderer::CountVisibleChunks() const
{
    const TilemapChunkRange range = GetChunkRange(m_VisibleRect);
    if (range.maxX < range.minX || range.maxY < range.minY)
        return 0;
    const int64_t count = (int64_t(range.maxX) - range.minX + 1) * (int64_t(range.maxY) - range.minY + 1);
    return count > 0 && count <= int64_t(UINT32_MAX) ? uint32_t(count) : 0u;
}

std::vector<TilemapChunk*> TilemapRenderer::CollectVisibleChunks(int32_t renderedFrame)
{
    std::vector<TilemapChunk*> chunks;
    if (CountVisibleChunks() == 0)
        return chunks;
    const TilemapChunkRange range = GetChunkRange(m_VisibleRect);
    const bool topDown = m_SortOrder == 2 || m_SortOrder == 3;
    const bool rightToLeft = m_SortOrder == 1 || m_SortOrder == 3;
    for (int64_t row = 0; row <= int64_t(range.maxY) - range.minY; ++row)
    {
        const int32_t cy = int32_t(topDown ? range.maxY - row : range.minY + row);
        for (int64_t column = 0; column <= int64_t(range.maxX) - range.minX; ++column)
        {
            const int32_t cx = int32_t(rightToLeft ? range.maxX - column : range.minX + column);
            if (TilemapChunk* chunk = FindChunk(TilemapChunkKey{cx, cy}))
            {
                chunk->lastUsedFrame = renderedFrame;
                chunks.push_back(chunk);
            }
        }
    }
    return chunks;
}

void TilemapRenderer::EvictChunks(uint32_t renderedFrame)
{
    if (m_MaxChunkCount >= m_Chunks.size())
        return;
    struct Entry
    {
        TilemapChunkKey key;
        int32_t lastUsed;
    };
    dynamic_array<Entry> entries(kMemTempAlloc);
    entries.reserve(m_Chunks.size());
    for (const auto& [key, chunk] : m_Chunks)
        entries.push_back(Entry{key, chunk->lastUsedFrame});
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.lastUsed > b.lastUsed; });
    for (size_t i = entries.size(); i-- > 0 && m_Chunks.size() > m_MaxChunkCount;)
    {
        if (uint32_t(entries[i].lastUsed) + m_MaxFrameAge >= renderedFrame)
            break;
        m_Chunks.Erase(entries[i].key);
    }
}

// Chunk render data -----------------------------------------------------------

TilemapChunk::TilemapChunk() : renderData(TilemapChunkRenderData::Create()) {}

TilemapChunkRenderData* TilemapChunk::MakeRenderDataWritable()
{
    if (renderData == nullptr)
        renderData = TilemapChunkRenderData::Create();
    else if (renderData->GetRefCount() != 1)
    {
        // A node still draws the old data: it keeps it, the chunk starts anew.
        renderData->Release();
        renderData = TilemapChunkRenderData::Create();
    }
    renderData->ClearBatches();
    renderData->AddRef();
    return renderData;
}

TilemapChunkRenderData* TilemapChunk::AddRenderDataReference()
{
    if (renderData != nullptr)
        renderData->AddRef();
    return renderData;
}

void TilemapChunk::Release()
{
    if (renderData == nullptr)
        return;
    renderData->WaitForBuild();
    renderData->Release();
    renderData = nullptr;
}

// Visibility and building -----------------------------------------------------

namespace
{
Matrix4x4f LocalToWorldOf(const Component& component)
{
    const GameObject* gameObject = component.GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
}

// One chunk of a build pass: what its gather job writes and its mesh job reads. Job
// memory ("TempJobAlloc"), as are the pass's list of them and the gathered batches.
struct TilemapBuildJob
{
    const Tilemap* tilemap;
    TilemapSpriteSnapshot* snapshot;
    TilemapChunkRenderData* data;
    int32_t cx;
    int32_t cy;
    Vector3Int chunkSize;
    int32_t sortOrder;
    TilemapChunkBatches batches{kMemTempJobAlloc};
};

TilemapBuildJob* NewBuildJob(const TilemapBuildJob& fields)
{
    void* memory = MallocWithLabel(sizeof(TilemapBuildJob), alignof(TilemapBuildJob), kMemTempJobAlloc, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        throw std::bad_alloc();
    return new (memory) TilemapBuildJob(fields);
}

void DeleteBuildJob(TilemapBuildJob* job)
{
    job->~TilemapBuildJob();
    FreeWithLabel(job, kMemTempJobAlloc);
}

void TilemapGatherJob(void* userData, unsigned index)
{
    TilemapBuildJob& job = *static_cast<TilemapBuildJob**>(userData)[index];
    GatherTilemapChunk(*job.tilemap, *job.snapshot, job.cx, job.cy, job.chunkSize, job.sortOrder, job.batches);
}

// Drops the job's references; the chunk may have been freed meanwhile, the data lives
// on until its last holder lets go.
void TilemapMeshJob(void* userData)
{
    TilemapBuildJob* job = static_cast<TilemapBuildJob*>(userData);
    BuildTilemapChunkMesh(*job->snapshot, job->batches, *job->data);
    job->data->Release();
    job->snapshot->Release();
    DeleteBuildJob(job);
}
} // namespace

namespace
{
// At least this many chunk boxes a culling job.
constexpr size_t kChunksPerCullingJob = 128;

// One visibility pass: what every culling job reads, and per job the cell range of the
// visible chunks of its share (main thread waits for them all).
struct TilemapCullingJobData
{
    const Tilemap* tilemap;
    Matrix4x4f localToWorld;
    Plane planes[6];
    TilemapChunkRange chunks;
    int64_t width;
    int64_t sx, sy;
    float hz;
    Vector3f extent;
    JobRange ranges[16];
    int64_t minX[16], minY[16], maxX[16], maxY[16];
};

void TilemapCullingJob(void* userData, unsigned jobIndex)
{
    TilemapCullingJobData& data = *static_cast<TilemapCullingJobData*>(userData);
    const JobRange& range = data.ranges[jobIndex];
    int64_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    const float sx = float(data.sx), sy = float(data.sy);
    for (uint64_t i = range.startIndex; i < range.startIndex + range.count; ++i)
    {
        const int64_t cx = data.chunks.minX + int64_t(i % uint64_t(data.width));
        const int64_t cy = data.chunks.minY + int64_t(i / uint64_t(data.width));
        const Vector3f centre = data.tilemap->CellToLocalInterpolated(Vector3f(float(cx) * sx + sx * 0.5f, float(cy) * sy + sy * 0.5f, data.hz));
        if (!IntersectAABBFrustum(TransformAABB(AABB(centre, data.extent), data.localToWorld), data.planes))
            continue;
        minX = std::min<int64_t>(minX, cx * data.sx);
        minY = std::min<int64_t>(minY, cy * data.sy);
        maxX = std::max<int64_t>(maxX, (cx + 1) * data.sx - 1);
        maxY = std::max<int64_t>(maxY, (cy + 1) * data.sy - 1);
    }
    data.minX[jobIndex] = minX;
    data.minY[jobIndex] = minY;
    data.maxX[jobIndex] = maxX;
    data.maxY[jobIndex] = maxY;
}
} // namespace

void TilemapRenderer::ComputeVisibleRectangle(const Plane* planes)
{
    if (m_Tilemap == nullptr || !HasChunkLayout())
        return;
    const Vector3Int& origin = m_Tilemap->GetOrigin();
    const Vector3Int& size = m_Tilemap->GetSize();
    const float sx = float(m_ChunkSize.x), sy = float(m_ChunkSize.y);
    const TilemapChunkRange range{ChunkOf(float(origin.x), sx), ChunkOf(float(origin.y), sy), ChunkOf(float(int64_t(origin.x) + size.x), sx),
        ChunkOf(float(int64_t(origin.y) + size.y), sy)};
    if (range.maxX < range.minX || range.maxY < range.minY)
        return;
    const int64_t width = int64_t(range.maxX) - range.minX + 1;
    const uint64_t count = uint64_t(width) * uint64_t(int64_t(range.maxY) - range.minY + 1);

    // The boxes are tested on the job workers, at least kChunksPerCullingJob a job.
    void* memory = MallocWithLabel(sizeof(TilemapCullingJobData), 16, kMemTempJobAlloc, 0, __FILE__, __LINE__);
    if (memory == nullptr)
        return;
    TilemapCullingJobData& data = *new (memory) TilemapCullingJobData();
    data.tilemap = m_Tilemap;
    data.localToWorld = LocalToWorldOf(*m_Tilemap);
    std::copy(planes, planes + 6, data.planes);
    data.chunks = range;
    data.width = width;
    data.sx = m_ChunkSize.x;
    data.sy = m_ChunkSize.y;
    data.hz = float(size.z) * 0.5f;
    if (std::fabs(data.hz) < 0.1f)
        data.hz = 0.1f;
    const Vector3f blockSize = m_Tilemap->GetCellBlockLocalSize(Vector3f(sx * 0.5f, sy * 0.5f, data.hz));
    data.extent = Vector3f(std::fabs(blockSize.x), std::fabs(blockSize.y), std::fabs(blockSize.z));
    const size_t jobs = SplitIntoJobRanges(data.ranges, size_t(count), kChunksPerCullingJob);
    if (JobQueueExists() && jobs > 1)
    {
        JobWaitHandle fence;
        ScheduleJobParallelFor(fence, TilemapCullingJob, &data, uint32_t(jobs), nullptr, 1);
        WaitForJobs(fence);
    }
    else
    {
        for (size_t job = 0; job < jobs; ++job)
            TilemapCullingJob(&data, unsigned(job));
    }
    int64_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (size_t job = 0; job < jobs; ++job)
    {
        minX = std::min(minX, data.minX[job]);
        minY = std::min(minY, data.minY[job]);
        maxX = std::max(maxX, data.maxX[job]);
        maxY = std::max(maxY, data.maxY[job]);
    }
    data.~TilemapCullingJobData();
    FreeWithLabel(memory, kMemTempJobAlloc);
    m_VisibleRect = TilemapVisibleRect{float(minX), float(minY), float(maxX), float(maxY)};
}

void TilemapRenderer::UpdateVisibleChunks(const Plane* planes)
{
    if (m_Tilemap == nullptr)
        return;
    ComputeVisibleRectangle(planes);
    const auto toCell = [](float value) { return int32_t(std::clamp(value, float(INT32_MIN), 2147483520.0f)); };
    TilemapAnimationRegion region;
    region.minimum = Vector3Int(toCell(std::min(m_VisibleRect.minX, m_VisibleRect.maxX)), toCell(std::min(m_VisibleRect.minY, m_VisibleRect.maxY)), 0);
    region.maximum = Vector3Int(toCell(std::max(m_VisibleRect.minX, m_VisibleRect.maxX)), toCell(std::max(m_VisibleRect.minY, m_VisibleRect.maxY)), 0);
    m_Tilemap->QueueAnimationRegion(region);

    const uint32_t materialHash = GetMaterialCount() > 0 ? MaterialStateHash(GetMaterial(0)) : 0u;
    const bool materialChanged = materialHash != m_MaterialHash;
    if (materialChanged)
    {
        m_MaterialHash = materialHash;
        MarkAllChunksDirty();
    }
    const TilemapChunkRange range = GetChunkRange(m_VisibleRect);
    if (range.maxX < range.minX || range.maxY < range.minY)
        return;
    if (!materialChanged)
    {
        bool allBuilt = true;
        for (int64_t cy = range.minY; cy <= range.maxY && allBuilt; ++cy)
            for (int64_t cx = range.minX; cx <= range.maxX && allBuilt; ++cx)
            {
                const TilemapChunk* chunk = FindChunk(TilemapChunkKey{int32_t(cx), int32_t(cy)});
                allBuilt = chunk != nullptr && chunk->builtFrame >= int32_t(m_DirtyStamp);
            }
        if (allBuilt)
            return;
    }
    ScheduleChunkBuilds(range);
}

void TilemapRenderer::ScheduleChunkBuilds(const TilemapChunkRange& range)
{
    if (m_Tilemap == nullptr || range.maxX < range.minX || range.maxY < range.minY)
        return;
    TilemapSpriteSnapshot* snapshot = nullptr;
    dynamic_array<TilemapBuildJob*> jobs(kMemTempJobAlloc);
    for (int64_t cy = range.minY; cy <= range.maxY; ++cy)
    {
        for (int64_t cx = range.minX; cx <= range.maxX; ++cx)
        {
            TilemapChunk& chunk = GetOrCreateChunk(TilemapChunkKey{int32_t(cx), int32_t(cy)});
            if (chunk.builtFrame >= int32_t(m_DirtyStamp))
                continue;
            if (snapshot == nullptr)
                snapshot = TilemapSpriteSnapshot::Create(*m_Tilemap);
            snapshot->AddRef();
            jobs.push_back(NewBuildJob(TilemapBuildJob{
                m_Tilemap, snapshot, chunk.MakeRenderDataWritable(), int32_t(cx), int32_t(cy), m_ChunkSize, m_SortOrder}));
            chunk.builtFrame = int32_t(m_DirtyStamp);
        }
    }
    if (snapshot == nullptr)
        return;
    snapshot->Release();
    if (!JobQueueExists())
    {
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            TilemapGatherJob(jobs.data(), unsigned(i));
            TilemapMeshJob(jobs[i]);
        }
        return;
    }
    // The cells are read on the workers while the main thread waits: scripts may edit
    // the tilemap before the chunks are drawn. The meshes need only the gathered tiles.
    JobWaitHandle gather;
    ScheduleJobParallelFor(gather, TilemapGatherJob, jobs.data(), uint32_t(jobs.size()), nullptr, 1);
    WaitForJobs(gather);
    for (TilemapBuildJob* job : jobs)
        ScheduleJob(job->data->fence, TilemapMeshJob, job, 1);
}

int32_t TilemapRenderer::AddAsRenderNode(RenderNodeQueue& queue, float lodFade, int32_t nodeIndex)
{
    if (GetMaterialCount() > 1)
    {
        const GameObject* gameObject = GetGameObjectPtr();
        char message[512];
        std::snprintf(message, sizeof(message),
            "%s has more than 1 material attached to its TilemapRenderer. Use Debug Inspector to reset the TilemapRenderer's material list.",
            gameObject != nullptr ? gameObject->GetName() : "");
        LogMessage(message, 0, "", __LINE__, kLogWarningMode);
        return -1;
    }
    if (m_Tilemap == nullptr || CountVisibleChunks() == 0)
        return -1;
    const int32_t index = FillRenderNodeFromRenderer(queue, RenderNodeRequest{this, lodFade, nodeIndex, nullptr});
    if (index < 0)
        return index;
    RenderNode& node = queue.GetNode(uint32_t(index));
    ClearRenderNodeProbeUsage(node);
    AttachTilemapRenderNodeData(queue, queue.GetMainThreadCursor(), *this, node);
    return index;
}

void TilemapRenderer::OnVisibleTilemapRenderers(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters)
{
    if (parameters.cullingPlaneCount < 6)
        return;
    for (size_t i = 0; i < count; ++i)
        if (renderers[i] != nullptr && renderers[i]->GetRendererType() == kRendererTilemap)
            static_cast<TilemapRenderer*>(static_cast<Renderer*>(renderers[i]))->UpdateVisibleChunks(parameters.cullingPlanes);
}

void TilemapRenderer::OnAddedToScene()
{
    if (s_InScene++ == 0)
        RegisterRendererTypeVisibleCallback(kRendererTilemap, OnVisibleTilemapRenderers);
}

void TilemapRenderer::OnRemovedFromScene()
{
    if (s_InScene > 0 && --s_InScene == 0)
        UnregisterRendererTypeVisibleCallback(kRendererTilemap, OnVisibleTilemapRenderers);
}

void TilemapRenderer::InitializeRendering()
{
    RegisterTilemapRenderNodeCallbacks();
    if (RendererUpdateManager* manager = GetRendererUpdateManagerPtr())
        manager->RegisterDispatchUpdate(kRendererTilemap, RendererUpdateManager::UpdateRenderersOfType<kRendererTilemap>, CreateRendererUpdateJobData,
            CreateRendererUpdateJobDataForRenderer, DestroyRendererUpdateJobData);
    // The masked draws' stencil states follow the device: made when the graphics start
    // and when the device makes its objects again, forgotten when it releases them.
    if (!GetGlobalCallbacks().engineGraphicsInitialized.IsRegistered(CreateTilemapMaskStencilStates))
        GetGlobalCallbacks().engineGraphicsInitialized.Register(CreateTilemapMaskStencilStates);
    RegisterDeviceResourceCallbacks(ClearTilemapMaskStencilStates, CreateTilemapMaskStencilStates);
}

void TilemapRenderer::CleanupRendering()
{
    if (s_InScene > 0)
        UnregisterRendererTypeVisibleCallback(kRendererTilemap, OnVisibleTilemapRenderers);
    s_InScene = 0;
    GetGlobalCallbacks().engineGraphicsInitialized.Unregister(CreateTilemapMaskStencilStates);
    UnregisterDeviceResourceCallbacks(ClearTilemapMaskStencilStates, CreateTilemapMaskStencilStates);
}

template<class TransferFunction>
void TilemapRenderer::Transfer(TransferFunction& transfer)
{
    Renderer::Transfer(transfer);
    if constexpr (!IsRemapTransfer<TransferFunction>())
    {
        transfer.Transfer(m_ChunkSize, "m_ChunkSize", kChunkSizeMetaFlags);
        if constexpr (TransferFunction::IsGeneratingTypeTree())
            transfer.GetCurrentNode().FirstChild().LastSibling()->m_MetaFlag |= kChunkSizeNodeMetaFlags;
        transfer.Transfer(m_MaxChunkCount, "m_MaxChunkCount");
        transfer.Transfer(m_MaxFrameAge, "m_MaxFrameAge");
        transfer.Transfer(m_SortOrder, "m_SortOrder");
        transfer.Transfer(m_MaskInteraction, "m_MaskInteraction");
        transfer.Align();
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(TilemapRenderer)
template void TilemapRenderer::Transfer(DirectWriteTransfer&);
template void TilemapRenderer::Transfer(TypeTreeGenerateTransfer&);
template void TilemapRenderer::Transfer(DirectReadTransfer&);
