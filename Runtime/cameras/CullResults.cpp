#include "Runtime/cameras/CullResults.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/threads/JobQueue.h"

#include <new>

CullResults::CullResults()
    : visibilityChanged(kMemTempJobAlloc), lodDataArrays(kMemTempJobAlloc), terrainNodes(kMemTempJobAlloc), terrainBounds(kMemTempJobAlloc)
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
    {
        FreeWithLabel(list.indices, kMemTempJobAlloc);
        list = IndexList();
    }
}

void CullResults::InitVisibleLists()
{
    SceneCullingParameters& parameters = sceneCullingParameters;
    for (int i = 0; i < kCullSourceCount; ++i)
    {
        IndexList& list = visibleLists[i];
        FreeWithLabel(list.indices, kMemTempJobAlloc);
        uint64_t capacity = parameters.sources[i].count;
        if (i == kCullSourceOcclusionStatic && useOcclusionCulling && parameters.occlusionData != nullptr)
            capacity = parameters.occlusionData->GetStaticNodeCount();
        list.count = 0;
        list.capacity = uint32_t(capacity);
        list.indices = capacity == 0 ? nullptr
                                     : static_cast<int32_t*>(MallocWithLabel(size_t(capacity) * sizeof(int32_t), 16, kMemTempJobAlloc));
    }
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
