#include "Runtime/cameras/CullResults.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/threads/JobQueue.h"

#include <new>

CullResults::CullResults()
    : visibilityChanged(kMemTempJobAlloc), willRenderObject(kMemTempJobAlloc), lodDataArrays(kMemTempJobAlloc), terrainNodes(kMemTempJobAlloc), terrainBounds(kMemTempJobAlloc)
{
    for (dynamic_array<RendererBase*>& list : visibleByType)
        list.set_memory_label(kMemTempJobAlloc);
}

CullResults::~CullResults()
{
    SyncCullingJobs();
    if (sharedRenderData != nullptr)
        sharedRenderData->Release();
    if (occlusionVisibility >= 0 && sceneCullingParameters.occlusionData != nullptr)
        sceneCullingParameters.occlusionData->ReleaseVisibility(occlusionVisibility);
    for (IndexList& list : visibleLists)
        FreeIndexList(list);
}

void SetCullingPlanes(SceneCullingParameters& parameters, const LODParameters& lod, uint32_t layerMask, const Plane* planes, int32_t planeCount)
{
    parameters.lodParameters = lod;
    const int32_t count = planeCount < 0 ? 0 : (planeCount > SceneCullingParameters::kMaxCullingPlanes ? SceneCullingParameters::kMaxCullingPlanes : planeCount);
    for (int32_t i = 0; i < count; ++i)
        parameters.cullingPlanes[i] = planes[i];
    parameters.cullingPlaneCount = count;
    parameters.cullingMask = layerMask;
    parameters.sceneMask = 0x8000000000000000ull;
    parameters.layerCullMode = 0;
}

void AllocateIndexList(IndexList& list, uint32_t capacity)
{
    FreeIndexList(list);
    list.capacity = capacity;
    list.indices = capacity == 0 ? nullptr : static_cast<int32_t*>(MallocWithLabel(size_t(capacity) * sizeof(int32_t), 16, kMemTempJobAlloc));
}

void FreeIndexList(IndexList& list)
{
    if (list.indices != nullptr)
        FreeWithLabel(list.indices, kMemTempJobAlloc);
    list = IndexList();
}

void AllocateIndexListsForSpans(const SceneNodeSpan* spans, IndexList* lists)
{
    for (int i = 0; i < kCullSourceCount; ++i)
        AllocateIndexList(lists[i], uint32_t(spans[i].count));
}

void CullResults::InitOcclusionList(OcclusionSystem* occlusion)
{
    if (occlusionVisibility >= 0 && sceneCullingParameters.occlusionData != nullptr)
        sceneCullingParameters.occlusionData->ReleaseVisibility(occlusionVisibility);
    occlusionVisibility = -1;
    if (occlusion == nullptr)
        return;
    AllocateIndexList(visibleLists[kCullSourceOcclusionStatic], occlusion->GetStaticNodeCount());
    occlusionVisibility = occlusion->CreateVisibility(&visibleLists[kCullSourceOcclusionStatic]);
}

void CullResults::AllocateVisibleLists(const SceneNodeSpan* sources)
{
    for (int i = 0; i < kCullSourceCount; ++i)
    {
        if (i == kCullSourceOcclusionStatic && occlusionVisibility >= 0)
            continue;
        AllocateIndexList(visibleLists[i], uint32_t(sources[i].count));
    }
}

void CullResults::InitVisibleLists()
{
    SceneCullingParameters& parameters = sceneCullingParameters;
    if (useOcclusionCulling && parameters.occlusionData != nullptr)
        InitOcclusionList(parameters.occlusionData);
    AllocateVisibleLists(parameters.sources);
    parameters.visibleLists = visibleLists;
    parameters.useOcclusionCulling = useOcclusionCulling;
}

void CullResults::SyncCullingJobs()
{
    WaitForJobs(occlusionFence);
    WaitForJobs(sceneCullingFence);
    WaitForJobs(visibilityFence);
    WaitForJobs(lightBoundsFence);
    WaitForJobs(lightCullingFence);
}

bool CullResults::PrepareRenderNodes(int32_t flags, RenderNodeQueue& queue)
{
    RenderNodePrepareContext* context = BeginRenderNodeQueuePrepare(queue, sceneCullingParameters.sources, visibleLists,
        lodDataArrays.data(), uint32_t(lodDataArrays.size()), flags, nullptr);
    return EndRenderNodeQueuePrepare(context);
}

SharedRenderData* CullResults::GetSharedRenderData()
{
    if (sharedRenderData != nullptr)
        return sharedRenderData;
    SyncCullingJobs();
    void* block = MallocWithLabel(sizeof(SharedRenderData), 16, kMemTempJobAlloc);
    sharedRenderData = new (block) SharedRenderData();
    CaptureLightProbeContext(sharedRenderData->lightProbeContext);
    PrepareRenderNodes(kRenderNodePrepareProbeData, sharedRenderData->nodes);
    return sharedRenderData;
}

SharedRenderData::SharedRenderData() : label(kMemTempJobAlloc), nodes(kMemTempJobAlloc), loopNodes(kMemTempJobAlloc) {}

SharedRenderData::~SharedRenderData() = default;

void SharedRenderData::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    nodes.SyncPrepareJobs();
    const MemoryLabel ownLabel = label;
    this->~SharedRenderData();
    FreeWithLabel(this, ownLabel);
}
