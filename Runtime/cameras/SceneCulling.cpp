#include "Runtime/cameras/SceneCulling.h"

#include "Runtime/cameras/LightCulling.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/math/BoxPlanesTest.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/MessageDescriptor.h"
#include "Runtime/renderers/Renderer.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/threads/JobFenceList.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <iterator>
#include <new>

namespace
{
constexpr int kMaxCullingJobs = 16;
constexpr int kOcclusionJobCount = 6;
constexpr size_t kStackScratchBytes = 2000;
constexpr int kMaxCollectionJobs = 16;
constexpr size_t kCollectionItemsPerJob = 500;

struct alignas(16) SceneCullingJobData
{
    const SceneCullingParameters* parameters;
    OcclusionSystem* occlusion;
    SceneNodeSpan source;
    const bool* useOcclusion;
    int32_t listIndex;
    IndexList* list;
    // Where the completion records whether a listed node handles "OnWillRenderObject".
    bool* listedWillRenderObject;
    JobRange ranges[kMaxCullingJobs];
    uint64_t jobCount;
    // Per job: whether a node it kept handles the message.
    bool jobWillRenderObject[kMaxCullingJobs];
};

struct alignas(16) OcclusionQueryJobData
{
    const SceneCullingParameters* parameters;
    OcclusionSystem* occlusion;
    bool* useOcclusion;
    int32_t jobCount;
    int32_t handles[kOcclusionJobCount];
    bool unusable[kOcclusionJobCount];
};

// The renderers' registry runs the cameras' cull visibility and occlusion rebuild
// through hooks that must be in place before the first registry is made. Every program
// that culls links this file, and so does every one that releases occlusion data (the
// registry's hooks register here), so its initialiser installs them before main.
struct RendererRegistryHooksInstaller
{
    RendererRegistryHooksInstaller() { InstallRendererRegistryHooks(); }
} s_RendererRegistryHooksInstaller;

bool PassesLayerAndLOD(const SceneCullingParameters& parameters, const SceneNode& node)
{
    if ((parameters.cullingMask & (1u << (uint32_t(node.layer) & 31))) == 0)
        return false;
    if ((node.sceneCullingMask & parameters.sceneMask) == 0)
        return false;
    if (node.renderer == nullptr || node.IsRemovalPending())
        return false;
    const uint32_t group = node.GetLODGroupIndex();
    if (group != 0)
    {
        if (node.lodDataIndex >= parameters.lodDataArrayCount)
            return false;
        const LODDataArray& data = parameters.lodDataArrays[node.lodDataIndex];
        if (group >= data.count || (data.masks[group] & node.lodMask) == 0)
            return false;
    }
    return true;
}

bool AnyWillRenderObject(const SceneNode* nodes, const int32_t* indices, uint64_t count)
{
    for (uint64_t k = 0; k < count; ++k)
        if (nodes[indices[k]].GetWillRenderObject())
            return true;
    return false;
}

bool PassesLayerDistance(const SceneCullingParameters& parameters, const SceneNode& node, const AABB& box)
{
    const float distance = parameters.layerCullDistances[uint32_t(node.layer) & 31];
    if (parameters.layerCullMode == 1)
    {
        const Plane& far = parameters.cullingPlanes[5];
        const Plane plane = {far.a, far.b, far.c, distance};
        return TestBoxAgainstPlanes(&plane, 1, box);
    }
    if (parameters.layerCullMode == 2)
    {
        if (distance == 0.0f)
            return true;
        const Vector3f d = box.m_Center - parameters.cameraPosition;
        return d.x * d.x + d.y * d.y + d.z * d.z <= distance * distance;
    }
    return true;
}

void SourceCullingJob(void* userData, unsigned jobIndex)
{
    SceneCullingJobData& data = *static_cast<SceneCullingJobData*>(userData);
    JobRange& range = data.ranges[jobIndex];
    const bool occlusion = *data.useOcclusion;
    if (data.listIndex == kCullSourceOcclusionStatic && occlusion)
    {
        range.count = 0;
        return;
    }
    const SceneCullingParameters& parameters = *data.parameters;
    IndexList out{data.list->indices + range.startIndex, 0, uint32_t(range.count)};
    FilterSceneNodes(parameters, data.source.nodes, range.startIndex, range.startIndex + range.count, out);
    if (!occlusion)
        FrustumCullNodes(parameters, data.source.bounds, out);
    else if (data.listIndex == kCullSourceDynamic)
    {
        const size_t bytes = size_t(out.count) * sizeof(int32_t);
        int32_t stackScratch[kStackScratchBytes / sizeof(int32_t)];
        int32_t* scratch = bytes <= kStackScratchBytes ? stackScratch : static_cast<int32_t*>(MallocWithLabel(bytes, 16, kMemTempAlloc));
        IndexList others{scratch, 0, out.count};
        SplitDynamicOccludees(data.source.nodes, out, others);
        OcclusionCullNodes(data.source.bounds, *data.occlusion, out);
        if (others.count != 0)
        {
            FrustumCullNodes(parameters, data.source.bounds, others);
            AppendAndSortIndices(out, others);
        }
        if (scratch != stackScratch)
            FreeWithLabel(scratch, kMemTempAlloc);
    }
    else
        OcclusionCullNodes(data.source.bounds, *data.occlusion, out);
    LayerDistanceCullNodes(parameters, data.source.nodes, data.source.bounds, out);
    if (parameters.customCull != nullptr)
        parameters.customCull(data.source.nodes, data.source.bounds, out, parameters.customCullUserData);
    range.count = out.count;
    // The kept nodes are few and just read: noting the message here spares the main
    // thread a scan of every node while the jobs run.
    data.jobWillRenderObject[jobIndex] = AnyWillRenderObject(data.source.nodes, out.indices, out.count);
}

void SourceCullingComplete(void* userData)
{
    SceneCullingJobData& data = *static_cast<SceneCullingJobData*>(userData);
    IndexList& list = *data.list;
    bool willRenderObject = false;
    if (data.listIndex == kCullSourceOcclusionStatic && *data.useOcclusion)
    {
        FilterOccludedStaticNodes(*data.parameters, data.source.nodes, data.source.bounds, list);
        willRenderObject = AnyWillRenderObject(data.source.nodes, list.indices, list.count);
    }
    else
    {
        uint64_t count = data.ranges[0].count;
        willRenderObject = data.jobWillRenderObject[0];
        for (uint64_t j = 1; j < data.jobCount; ++j)
        {
            const JobRange& range = data.ranges[j];
            std::copy(list.indices + range.startIndex, list.indices + range.startIndex + range.count, list.indices + count);
            count += range.count;
            willRenderObject = willRenderObject || data.jobWillRenderObject[j];
        }
        list.count = uint32_t(count);
    }
    *data.listedWillRenderObject = willRenderObject;
    data.~SceneCullingJobData();
    FreeWithLabel(&data, kMemTempJobAlloc);
}

void OcclusionQueryJob(void* userData, unsigned jobIndex)
{
    OcclusionQueryJobData& data = *static_cast<OcclusionQueryJobData*>(userData);
    data.unusable[jobIndex] = data.occlusion->ComputeVisibility(data.handles[jobIndex], int32_t(jobIndex), data.jobCount, *data.parameters,
        data.parameters->extraOcclusionWord);
}

void OcclusionQueryComplete(void* userData)
{
    OcclusionQueryJobData& data = *static_cast<OcclusionQueryJobData*>(userData);
    bool unusable = false;
    for (int32_t j = 0; j < data.jobCount; ++j)
        unusable = unusable || data.unusable[j];
    if (unusable)
        *data.useOcclusion = false;
    else
        data.occlusion->MergeVisibility(data.handles, data.jobCount);
    for (int32_t j = 1; j < data.jobCount; ++j)
        data.occlusion->ReleaseVisibility(data.handles[j]);
    data.~OcclusionQueryJobData();
    FreeWithLabel(&data, kMemTempJobAlloc);
}
} // namespace

void FilterSceneNodes(const SceneCullingParameters& parameters, const SceneNode* nodes, uint64_t first, uint64_t end, IndexList& out)
{
    for (uint64_t i = first; i < end; ++i)
    {
        const SceneNode& node = nodes[i];
        if (node.GetShadowCastingMode() != 3 && PassesLayerAndLOD(parameters, node))
            out.indices[out.count++] = int32_t(i);
    }
}

void FrustumCullNodes(const SceneCullingParameters& parameters, const AABB* bounds, IndexList& list)
{
    // The planes packed four at a time once, then every box against the groups.
    const int32_t planeCount = std::min<int32_t>(parameters.cullingPlaneCount, SceneCullingParameters::kMaxCullingPlanes);
    PlaneGroup4 groups[(SceneCullingParameters::kMaxCullingPlanes + 3) / 4];
    PackPlanes4(parameters.cullingPlanes, planeCount, groups);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        if (IntersectAABBPlanesSIMD(bounds[index], groups, planeCount))
            list.indices[kept++] = index;
    }
    list.count = kept;
}

void SplitDynamicOccludees(const SceneNode* nodes, IndexList& list, IndexList& others)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        if (nodes[index].dynamicOccludee != 0)
            list.indices[kept++] = index;
        else
            others.indices[others.count++] = index;
    }
    list.count = kept;
}

void OcclusionCullNodes(const AABB* bounds, OcclusionSystem& occlusion, IndexList& list)
{
    occlusion.CullNodes(bounds, list);
}

void LayerDistanceCullNodes(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list)
{
    if (parameters.layerCullMode != 1 && parameters.layerCullMode != 2)
        return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        if (PassesLayerDistance(parameters, nodes[index], bounds[index]))
            list.indices[kept++] = index;
    }
    list.count = kept;
}

void FilterOccludedStaticNodes(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        const SceneNode& node = nodes[index];
        if (PassesLayerAndLOD(parameters, node) && PassesLayerDistance(parameters, node, bounds[index]) && node.GetShadowCastingMode() != 3)
            list.indices[kept++] = index;
    }
    list.count = kept;
}

void AppendAndSortIndices(IndexList& list, const IndexList& other)
{
    std::copy(other.indices, other.indices + other.count, list.indices + list.count);
    list.count += other.count;
    std::sort(list.indices, list.indices + list.count);
}

int32_t CountNonEmptySources(const SceneCullingParameters& parameters)
{
    int32_t count = 0;
    for (const SceneNodeSpan& source : parameters.sources)
        count += source.count != 0 ? 1 : 0;
    return count;
}

void ScheduleSceneCullingJobs(JobWaitHandle& fence, const JobWaitHandle& occlusionFence, CullResults& results)
{
    SceneCullingParameters& parameters = results.sceneCullingParameters;
    std::fill(std::begin(results.listedWillRenderObject), std::end(results.listedWillRenderObject), false);
    const int32_t sourceCount = CountNonEmptySources(parameters);
    if (sourceCount == 0)
        return;
    // While occlusion jobs are in flight their completion may clear the flag: they were
    // only scheduled with it set, so that is its value for the split of the static list.
    const bool occlusionStatic = occlusionFence.IsEmpty() ? results.useOcclusionCulling : true;
    CombineJobFencesBegin(fence, sourceCount);
    for (int32_t i = 0; i < kCullSourceCount; ++i)
    {
        const SceneNodeSpan& source = parameters.sources[i];
        if (source.count == 0)
            continue;
        void* block = MallocWithLabel(sizeof(SceneCullingJobData), 16, kMemTempJobAlloc);
        SceneCullingJobData* data = new (block) SceneCullingJobData();
        data->parameters = &parameters;
        data->occlusion = parameters.occlusionData;
        data->source = source;
        data->useOcclusion = &results.useOcclusionCulling;
        data->listIndex = i;
        data->list = &results.visibleLists[i];
        data->listedWillRenderObject = &results.listedWillRenderObject[i];
        if (i == kCullSourceOcclusionStatic && occlusionStatic)
            data->jobCount = SplitIntoJobRangesByCount(data->ranges, size_t(source.count), 1);
        else
            data->jobCount = SplitIntoJobRanges(data->ranges, size_t(source.count), 256);
        CombineJobFencesAddForEach(fence, SourceCullingJob, data, uint32_t(data->jobCount), occlusionFence, SourceCullingComplete);
    }
    CombineJobFencesEnd(fence);
}

void ScheduleOcclusionCullingJobs(JobWaitHandle& occlusionFence, CullResults& results)
{
    SceneCullingParameters& parameters = results.sceneCullingParameters;
    OcclusionSystem* occlusion = parameters.occlusionData;
    if (occlusion == nullptr)
        return;
    void* block = MallocWithLabel(sizeof(OcclusionQueryJobData), 16, kMemTempJobAlloc);
    OcclusionQueryJobData* data = new (block) OcclusionQueryJobData();
    data->parameters = &parameters;
    data->occlusion = occlusion;
    data->useOcclusion = &results.useOcclusionCulling;
    const bool single = GetJobQueueWorkerCount() < 3 || parameters.extraOcclusionInput != nullptr;
    data->jobCount = single ? 1 : kOcclusionJobCount;
    data->handles[0] = results.occlusionVisibility;
    for (int32_t j = 1; j < data->jobCount; ++j)
        data->handles[j] = occlusion->CreateVisibility(nullptr);
    ScheduleJobParallelFor(occlusionFence, OcclusionQueryJob, data, uint32_t(data->jobCount), OcclusionQueryComplete, 1);
}

void CallAfterCullingCallbacks(CullResults& results)
{
    GetGlobalCallbacks().cullAdditionalObjects.Invoke(results.sceneCullingParameters, results);
}

namespace
{
// One collection sub-job's share of a visible list: positions [start, start + count)
// of the list; after the job, count holds how many of them it collected (written at
// the same positions of the row's scratch).
struct CollectionRow
{
    const IndexList* list;
    const SceneNode* nodes;
    int32_t* collected;
    JobRange ranges[kMaxCollectionJobs];
    uint32_t jobCount;
    uint32_t firstJob;
};

struct alignas(16) CollectionJobData
{
    CullResults* results;
    bool wanted[kRendererTypeCount];
    bool anyWanted;
    CollectionRow rows[kCullSourceCount];
    uint32_t jobCount;
};

void CollectVisibleJob(void* userData, unsigned jobIndex)
{
    CollectionJobData& data = *static_cast<CollectionJobData*>(userData);
    uint32_t r = 0;
    while (jobIndex >= data.rows[r].firstJob + data.rows[r].jobCount)
        ++r;
    CollectionRow& row = data.rows[r];
    JobRange& range = row.ranges[jobIndex - row.firstJob];
    // The split was made over the list's capacity before culling ended: the part
    // past the visible count is empty.
    const uint64_t listCount = row.list->count;
    const uint64_t end = std::min<uint64_t>(range.startIndex + range.count, listCount);
    int32_t* out = row.collected + range.startIndex;
    uint32_t kept = 0;
    for (uint64_t i = range.startIndex; i < end; ++i)
    {
        const SceneNode& node = row.nodes[row.list->indices[i]];
        // The renderer is read only when some type is wanted at all.
        if (node.GetWillRenderObject() || (data.anyWanted && data.wanted[node.renderer->GetRendererType()]))
            out[kept++] = int32_t(i);
    }
    range.count = kept;
}

void CollectVisibleComplete(void* userData)
{
    CollectionJobData& data = *static_cast<CollectionJobData*>(userData);
    CullResults& results = *data.results;
    for (const CollectionRow& row : data.rows)
    {
        for (uint32_t j = 0; j < row.jobCount; ++j)
        {
            const JobRange& range = row.ranges[j];
            const int32_t* collected = row.collected + range.startIndex;
            for (uint64_t k = 0; k < range.count; ++k)
            {
                const SceneNode& node = row.nodes[row.list->indices[collected[k]]];
                if (node.GetWillRenderObject())
                    results.willRenderObject.push_back(node.renderer);
                const RendererType type = node.renderer->GetRendererType();
                if (data.wanted[type])
                    results.visibleByType[type].push_back(node.renderer);
            }
        }
        if (row.collected != nullptr)
            FreeWithLabel(row.collected, kMemTempJobAlloc);
    }
    data.~CollectionJobData();
    FreeWithLabel(&data, kMemTempJobAlloc);
}

bool AnyRendererTypeWanted()
{
    return AnyRendererTypeVisibleCallback();
}

// The collection of the renderers that want a message or a per-type callback, after
// the culling jobs. Each list is split over its capacity (the count is not known until
// culling ends): at least 500 positions per sub-job, at most 16 per list. The caller
// schedules it only when some type is wanted or a listed node handles the message.
void ScheduleVisibleCollectionJobs(CullResults& results)
{
    void* block = MallocWithLabel(sizeof(CollectionJobData), 16, kMemTempJobAlloc);
    CollectionJobData* data = new (block) CollectionJobData();
    data->results = &results;
    for (int32_t type = 0; type < kRendererTypeCount; ++type)
    {
        data->wanted[type] = GetRendererTypeVisibleCallbackCount(type) != 0;
        data->anyWanted = data->anyWanted || data->wanted[type];
    }
    for (int32_t l = 0; l < kCullSourceCount; ++l)
    {
        CollectionRow& row = data->rows[l];
        row.list = &results.visibleLists[l];
        row.nodes = results.sceneCullingParameters.sources[l].nodes;
        row.firstJob = data->jobCount;
        const uint32_t capacity = row.list->capacity;
        if (capacity == 0 || row.nodes == nullptr)
            continue;
        row.collected = static_cast<int32_t*>(MallocWithLabel(size_t(capacity) * sizeof(int32_t), 16, kMemTempJobAlloc));
        row.jobCount = uint32_t(SplitIntoJobRanges(row.ranges, capacity, kCollectionItemsPerJob));
        data->jobCount += row.jobCount;
    }
    if (data->jobCount == 0)
    {
        CollectVisibleComplete(data);
        return;
    }
    ScheduleJobParallelForDepends(results.visibilityFence, CollectVisibleJob, data, data->jobCount, results.sceneCullingFence,
        CollectVisibleComplete);
}

// Sends "OnWillRenderObject" to the Renderer component of every collected renderer.
void SendWillRenderObject(const dynamic_array<RendererBase*>& renderers)
{
    for (RendererBase* base : renderers)
    {
        if (base->GetRendererType() == kRendererIntermediate)
            continue;
        MessageData data;
        Component::SendMessage(*static_cast<Renderer*>(base), kOnWillRenderObject, data);
    }
}
} // namespace

void CullRenderersForCamera(CullResults& results)
{
    SceneCullingParameters& parameters = results.sceneCullingParameters;
    parameters.visibleLists = results.visibleLists;
    if (results.useOcclusionCulling && parameters.occlusionData != nullptr)
        ScheduleOcclusionCullingJobs(results.occlusionFence, results);
    else
        results.useOcclusionCulling = false;
    ScheduleSceneCullingJobs(results.sceneCullingFence, results.occlusionFence, results);
    results.willRenderObject.clear();
    for (dynamic_array<RendererBase*>& list : results.visibleByType)
        list.clear();
    // With a type callback the collection follows the culling jobs at once. Without
    // one it runs only when a visible node handles the message, which the culling
    // completion notes: nothing to collect costs no round of jobs and no node scan.
    const bool typeWanted = AnyRendererTypeWanted();
    if (typeWanted)
        ScheduleVisibleCollectionJobs(results);
    if (parameters.cullLights)
    {
        // Light providers read the visible lists: they wait for the final ones (the
        // collection may have scheduled nothing, so the culling fence too).
        if (HasAdditionalLightsCallbacks())
        {
            WaitForJobs(results.visibilityFence);
            WaitForJobs(results.sceneCullingFence);
        }
        CullLightsForCamera(parameters, results);
    }
    WaitForJobs(results.sceneCullingFence);
    WaitForJobs(results.occlusionFence);
    if (!typeWanted && std::find(std::begin(results.listedWillRenderObject), std::end(results.listedWillRenderObject), true) !=
            std::end(results.listedWillRenderObject))
        ScheduleVisibleCollectionJobs(results);

    // The collection jobs read the registry's nodes until the fence below: what the
    // callbacks and the scripts add or remove waits for the registry's flush.
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (registry != nullptr)
        registry->SetLocked(true);
    CallAfterCullingCallbacks(results);
    WaitForJobs(results.visibilityFence);
    SendWillRenderObject(results.willRenderObject);
    if (registry != nullptr)
        registry->SetLocked(false);
    // Bounds moved by those scripts, and by the visibility handlers of the after-culling
    // step, are brought up to date (a call with nothing changed visits nothing).
    if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr(); updates != nullptr && registry != nullptr)
        updates->UpdateAll(registry);

    for (int32_t type = 0; type < kRendererTypeCount; ++type)
    {
        const dynamic_array<RendererBase*>& list = results.visibleByType[type];
        if (list.empty())
            continue;
        CallRendererTypeVisibleCallbacks(type, list.data(), list.size(), parameters);
    }
    results.culled = true;
}
