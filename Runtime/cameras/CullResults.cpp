/*
 * Owns what one camera's cull produces, from the index lists the culling jobs fill to the render
 * data later stages read. The parameters are filled first, InitVisibleLists then sizes the lists,
 * and SyncCullingJobs has to finish before the lists are read or freed. GetSharedRenderData turns
 * the results into a SharedRenderData once and caches it. That record has its own reference count,
 * lights and probe copies, so it can outlive the CullResults that built it.
 */
#include "Runtime/cameras/CullResults.h"

#include "Runtime/cameras/ForwardLighting.h"

#include "Runtime/cameras/LightProbeProxyVolumeManager.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/math/BoxPlanesTest.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <new>

CullResults::CullResults()
    : visibilityChanged(kMemTempJobAlloc)
    , willRenderObject(kMemTempJobAlloc)
    , shadowedLights(kMemTempJobAlloc)
    , lightShadowFlags(kMemDynamicArray)
    , shadowCullingPerLight(kMemTempJobAlloc)
    , lodDataArrays(kMemTempJobAlloc)
    , terrainNodes(kMemTempJobAlloc)
    , terrainBounds(kMemTempJobAlloc)
    , occlusionBoxIndices(kMemTempJobAlloc)
    , occlusionBoxCorners(kMemTempJobAlloc)
    , lightIndices(kMemDynamicArray)
{
    // The array's elements are default-constructed, so they get their memory label here, before
    // anything is added.
    for (dynamic_array<RendererBase*>& list : visibleByType)
        list.set_memory_label(kMemTempJobAlloc);
}

CullResults::~CullResults()
{
    // The list jobs read the shared render data's nodes.
    WaitForJobs(perObjectLightFence);
    QuarnDelete(perObjectLights, kMemTempJobAlloc);
    // The frees below need the culling jobs finished, since a running job could still use the
    // lists.
    SyncCullingJobs();
    // Gives up this object's reference only; a render loop holding another keeps the data alive.
    if (sharedRenderData != nullptr)
        sharedRenderData->Release();
    if (occlusionVisibility >= 0 && sceneCullingParameters.occlusionData != nullptr)
        sceneCullingParameters.occlusionData->ReleaseVisibility(occlusionVisibility);
    OcclusionSystem* occlusion = sceneCullingParameters.occlusionData;
    for (ShadowCullingRecord& record : shadowCullingPerLight)
    {
        for (IndexList& list : record.visibleLists)
            FreeIndexList(list);
        if (record.occlusionVisibility >= 0 && occlusion != nullptr)
            occlusion->ReleaseVisibility(record.occlusionVisibility);
        if (record.occlusionCasterBuffer != nullptr)
            if (UmbraModuleInterface* umbra = GetUmbraModule())
                umbra->DestroyShadowCasterBuffer(record.occlusionCasterBuffer);
    }
    for (IndexList& list : visibleLists)
        FreeIndexList(list);
    if (shadowCullingData != nullptr)
        FreeWithLabel(shadowCullingData, kMemTempJobAlloc);
    ReleaseActiveLights(activeLights);
}

// Resets the scene mask and layer cull mode, so a caller with its own values sets them after this
// call. The count is clamped to 0..10: -1 stores no planes, 12 stores the first ten.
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
    // Resetting the whole list makes a second free harmless and gives AllocateIndexList its zero
    // count.
    list = IndexList();
}

void AllocateIndexListsForSpans(const SceneNodeSpan* spans, IndexList* lists)
{
    for (int i = 0; i < kCullSourceCount; ++i)
        AllocateIndexList(lists[i], uint32_t(spans[i].count));
}

void CullResults::InitOcclusionList(OcclusionSystem* occlusion)
{
    // The old handle goes back to the system named in sceneCullingParameters, not to the argument,
    // so the parameters must still name the system that made it.
    if (occlusionVisibility >= 0 && sceneCullingParameters.occlusionData != nullptr)
        sceneCullingParameters.occlusionData->ReleaseVisibility(occlusionVisibility);
    occlusionVisibility = -1;
    for (uint64_t& count : activeLights.groupCounts)
        count = 0;
    if (occlusion == nullptr)
        return;
    AllocateIndexList(visibleLists[kCullSourceOcclusionStatic], occlusion->GetStaticNodeCount());
    occlusionVisibility = occlusion->CreateVisibility(&visibleLists[kCullSourceOcclusionStatic]);
}

void CullResults::AllocateVisibleLists(const SceneNodeSpan* sources)
{
    for (int i = 0; i < kCullSourceCount; ++i)
    {
        // Reallocating list 0 would free the array that the visibility handle was created with.
        if (i == kCullSourceOcclusionStatic && occlusionVisibility >= 0)
            continue;
        AllocateIndexList(visibleLists[i], uint32_t(sources[i].count));
    }
}

void CullResults::InitVisibleLists()
{
    SceneCullingParameters& parameters = sceneCullingParameters;
    // Has to precede AllocateVisibleLists, which checks the handle to decide whether list 0 still
    // needs an array.
    if (useOcclusionCulling && parameters.occlusionData != nullptr)
        InitOcclusionList(parameters.occlusionData);
    AllocateVisibleLists(parameters.sources);
    parameters.visibleLists = visibleLists;
    parameters.useOcclusionCulling = useOcclusionCulling;
}

// Leaves out perObjectLightFence, which the destructor waits for separately.
void CullResults::SyncCullingJobs()
{
    WaitForJobs(sceneCullingFence);
    WaitForJobs(occlusionFence);
    WaitForJobs(visibilityFence);
    WaitForJobs(shadowCullingFence);
    WaitForJobs(localLightVisibilityFence);
    WaitForJobs(lightCullingFence);
    WaitForJobs(lightBoundsFence);
    for (ShadowCullingRecord& record : shadowCullingPerLight)
        WaitForJobs(record.fence);
}

// Moves the planes into each probe's frame instead of rotating its box, so the box test stays
// axis-aligned. bounds runs parallel to entries and needs count elements.
void ComputeReflectionProbeVisibility(const Plane* planes, int32_t planeCount, uint64_t sceneMask, const AABB* bounds,
    ReflectionProbeEntry* entries, size_t count)
{
    const int32_t used = std::min<int32_t>(std::max(planeCount, 0), SceneCullingParameters::kMaxCullingPlanes);
    Plane local[SceneCullingParameters::kMaxCullingPlanes];
    for (size_t i = 0; i < count; ++i)
    {
        ReflectionProbeEntry& entry = entries[i];
        entry.visible = 0;
        if ((entry.sceneMask & sceneMask) == 0)
            continue;
        const Matrix4x4f& m = entry.localToWorld;
        const Vector3f axes[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
        const Vector3f t(m.Get(0, 3), m.Get(1, 3), m.Get(2, 3));
        for (int32_t p = 0; p < used; ++p)
        {
            // n' = R^T n, d' = d + t.n - t.n', both over |n'|.
            const Vector3f n = planes[p].GetNormal();
            const Vector3f r(Dot(axes[0], n), Dot(axes[1], n), Dot(axes[2], n));
            // Keeps the plane's distance to the probe's position. For a probe at (10,0,0) whose Z
            // axis points along world X, the plane n = (1,0,0), d = -8 becomes r = (0,0,1), d = -8
            // + 10 - 0 = 2; the position lies 2 inside both.
            const float d = planes[p].d + Dot(t, n) - Dot(t, r);
            const float length = Magnitude(r);
            // A scaled matrix makes r longer or shorter than 1, so normal and d are divided by its
            // length; a zero length keeps scale 1 to avoid dividing by zero.
            const float scale = length > 0.0f ? 1.0f / length : 1.0f;
            local[p] = Plane{r.x * scale, r.y * scale, r.z * scale, d * scale};
        }
        entry.visible = TestBoxAgainstPlanes(local, used, bounds[i]) ? 1 : 0;
    }
}

// Reads visibleLists and lodDataArrays, so the jobs that fill them must be done;
// GetSharedRenderData calls SyncCullingJobs first for that reason.
bool CullResults::PrepareRenderNodes(int32_t flags, RenderNodeQueue& queue)
{
    RenderNodePrepareContext* context = BeginRenderNodeQueuePrepare(queue, sceneCullingParameters.sources, visibleLists,
        lodDataArrays.data(), uint32_t(lodDataArrays.size()), flags, nullptr);
    return EndRenderNodeQueuePrepare(context);
}

namespace
{
SortingGroupDataSource s_SortingGroupDataSource = nullptr;
}

SharedRenderData* CullResults::GetSharedRenderData()
{
    if (sharedRenderData != nullptr)
        return sharedRenderData;
    SyncCullingJobs();
    // Raw memory with placement new matches SharedRenderData::Release, which runs the destructor
    // and frees the block by label. The reference count starts at 1, and that reference belongs to
    // this CullResults.
    void* block = MallocWithLabel(sizeof(SharedRenderData), 16, kMemTempJobAlloc);
    SharedRenderData& data = *new (block) SharedRenderData();
    sharedRenderData = &data;
    PrepareRenderNodes(kRenderNodePrepareProjectors | kRenderNodePrepareProbeData, data.nodes);
    WaitForJobs(lightCullingFence);
    // The per-object light lists wait for the path that renders them
    // (StartPerObjectLightLists): the nodes it lights itself need none.
    CopyActiveLights(activeLights, data.activeLights);
    if (const ReflectionProbeManager* probes = GetReflectionProbeManager())
    {
        const ReflectionProbeDataSet& set = probes->GetProbeDataSet();
        data.reflectionProbeData.CopyFrom(set);
        data.hasReflectionProbeData = true;
        data.reflectionProbeBounds.assign(set.m_Bounds.begin(), set.m_Bounds.end());
        data.reflectionProbes.resize_initialized(set.m_ProbeData.size());
        for (size_t i = 0; i < set.m_ProbeData.size(); ++i)
        {
            ReflectionProbeEntry& entry = data.reflectionProbes[i];
            entry.localToWorld = set.m_ProbeData[i].localToWorld;
            // The probe's own scene mask, as the scriptable culling takes it: a camera
            // kept to one scene sees the probes of that scene.
            const Object* object = FindInstanceIDInTable(set.m_ProbeData[i].probeInstanceID);
            // An id that no longer resolves to a reflection probe, or a probe without a
            // GameObject, leaves the entry on its default scene mask.
            if (object != nullptr && object->IsDerivedFrom(&ReflectionProbe::s_TypeRecord))
                if (const GameObject* owner = static_cast<const ReflectionProbe*>(object)->GetGameObjectPtr())
                    entry.sceneMask = owner->GetCullSceneMask();
        }
    }
    ComputeReflectionProbeVisibility(sceneCullingParameters.cullingPlanes, sceneCullingParameters.cullingPlaneCount,
        sceneCullingParameters.sceneMask, data.reflectionProbeBounds.data(), data.reflectionProbes.data(), data.reflectionProbes.size());
    CaptureLightProbeContext(data.lightProbeContext);
    if (const LightProbeProxyVolumeManager* volumes = GetLightProbeProxyVolumeManager())
    {
        data.probeVolumes.Assign(volumes->GetDataList());
        data.probeVolumes.enabled = volumes->GetDataList().enabled;
    }
    // ~SharedRenderData gives back the reference acquired here.
    if (LightmapSettings* lightmaps = GetLightmapSettingsOrNull())
        data.lightmapFrameData = lightmaps->AcquireSharedData();
    if (TagManager* tags = GetTagManager())
    {
        data.sortingLayers.reserve(size_t(tags->GetSortingLayerCount()));
        for (int32_t i = 0; i < tags->GetSortingLayerCount(); ++i)
            data.sortingLayers.push_back(tags->GetSortingLayerAt(i));
    }
    if (s_SortingGroupDataSource != nullptr)
        s_SortingGroupDataSource(data.sortingGroups);
    return sharedRenderData;
}

void SetSortingGroupDataSource(SortingGroupDataSource source)
{
    s_SortingGroupDataSource = source;
}

SharedRenderData::SharedRenderData()
    : label(kMemTempJobAlloc)
    , nodes(kMemTempJobAlloc)
    , loopNodes(kMemTempJobAlloc)
    , perObjectLights(kMemTempJobAlloc)
    , reflectionProbeBounds(kMemTempJobAlloc)
    , reflectionProbes(kMemTempJobAlloc)
    , sortingLayers(kMemTempJobAlloc)
    , sortingGroups(kMemTempJobAlloc)
{
    ClearReflectionProbeSampleData(reflectionProbeSample);
}

SharedRenderData::~SharedRenderData()
{
    // The light list jobs work on this record's nodes, lights and lists, so they must end before
    // the members are destroyed.
    WaitForJobs(lightJobFence);
    if (lightmapFrameData != nullptr)
        lightmapFrameData->Release();
    ReleaseActiveLights(activeLights);
}

void SharedRenderData::StartPerObjectLightLists(int32_t lightingMode)
{
    // Modes 1 and below list every node alike.
    const int32_t mode = std::max(lightingMode, int32_t(1));
    // Modes 0 and 1 both become 1, so -1 is left to mean that nothing was started. A repeated
    // request for the same mode returns at once, even while its job still runs.
    if (perObjectLightMode == mode)
        return;
    // A job for the previous mode may still be writing the lists that are cleared and rebuilt
    // below.
    WaitForJobs(lightJobFence);
    perObjectLightMode = mode;
    // Without nodes or lights nothing is scheduled: the lists stay empty, not stale.
    perObjectLights.lightIndices.clear();
    perObjectLights.nodeOffsets.clear();
    BuildPerObjectLightLists(mode, nodes, activeLights, perObjectLights, lightJobFence);
}

// The returned reference is to the member itself, so starting another mode later overwrites what
// the caller sees.
const PerObjectLightLists& SharedRenderData::GetPerObjectLightLists()
{
    if (perObjectLightMode == -1)
        StartPerObjectLightLists(1);
    WaitForJobs(lightJobFence);
    return perObjectLights;
}

void SharedRenderData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    // Acquire-release ordering makes the other holders' earlier writes visible to the thread that
    // destroys the record.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    nodes.SyncPrepareJobs();
    // Copied out because the label is a member and is gone once the destructor has run, while the
    // free still needs it.
    const MemoryLabel ownLabel = label;
    this->~SharedRenderData();
    FreeWithLabel(this, ownLabel);
}
