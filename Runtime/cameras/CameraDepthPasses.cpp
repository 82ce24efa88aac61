/*
 * Draws the depth, or the depth and normals, of a set of render nodes through sorted lists of pass
 * items. The entry points at the end fill a list from the whole node queue or from a visible list,
 * one item per usable material slot, and hand it to SchedulePassJobs. That sorts the items in a
 * job, splits them into ranges and gives the ranges to the graphics device, whose jobs draw them
 * through a DrawBatcher. Reference counts hold this together: the list keeps the shared render
 * data alive, and a reference taken for each job keeps its record and the list alive. A list must
 * therefore have its owner, view matrix and items in place before it is scheduled, and must not be
 * touched by its creator afterwards.
 */
#include "Runtime/cameras/CameraDepthPasses.h"

#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>

namespace
{
// Bit 2 of a node's transform type: the world matrix mirrors (odd negative scale).
constexpr uint32_t kDepthPassOddNegativeScale = 1u << 2;
// The shadow casting mode of nodes that RenderDepthFromQueue leaves out.
constexpr int32_t kDepthPassShadowsOnly = 3;
// The last render queue that still goes into the depth pass: 2500 is kept and 2501 dropped, unless
// the caller asks for any queue.
constexpr int32_t kDepthPassMaxQueue = 2500;
// Job-record pointers live on the stack up to this many jobs.
constexpr uint32_t kDepthPassStackJobs = 249;

// The mode sits above the low six bits, so a packed value of 0xC0 gives 3.
int32_t NodeShadowCastingMode(const RenderNode& node)
{
    return node.rendererData.typeAndShadowCasting >> 6;
}

// A custom queue of 0 or more on the slot wins over the shader's own. A negative one means not
// set, and 2000 is used when the shader has no runtime data either.
int32_t SlotRenderQueue(const RenderNodeMaterial& slot, const Shader& shader)
{
    if (slot.customRenderQueue >= 0)
        return slot.customRenderQueue;
    const RuntimeShader* runtime = shader.GetRuntimeShader();
    return runtime != nullptr ? runtime->renderQueue : 2000;
}

// Uses the centre of the node's world bounds, so all slots of one node share the same depth.
uint32_t NodeDepthBits(const Matrix4x4f& view, const RenderNode& node)
{
    return ComputePassItemDepthBits(view, node.rendererData.transformInfo.worldAABB.m_Center);
}

// Without a camera manager or a current camera this is the identity, and depths are then measured
// in world space.
Matrix4x4f CurrentCameraView()
{
    const CameraManager* manager = GetCameraManagerPtr();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    return camera != nullptr ? camera->GetWorldToCameraMatrix() : Matrix4x4f::identity;
}

int32_t CurrentShadowProjection()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadowProjection : 0;
}

// Maps a list type to its item type, sort job and render job, so that the scheduling code below is
// written once for both lists.
template<class List>
struct PassListTraits;

template<>
struct PassListTraits<ShadowCasterPassList>
{
    typedef ShadowCasterPassItem Item;
    static void Sort(PassItemSortJobData<Item>* job) { SortShadowCasterPassListJob(job); }
    static void Render(void* record, void* list)
    {
        RenderShadowCasterPassJob(static_cast<RenderPassJobData*>(record), static_cast<ShadowCasterPassList*>(list));
    }
};

template<>
struct PassListTraits<ReplacementPassList>
{
    typedef ReplacementPassItem Item;
    static void Sort(PassItemSortJobData<Item>* job) { SortReplacementPassListJob(job); }
    static void Render(void* record, void* list)
    {
        RenderReplacementPassJob(static_cast<RenderPassJobData*>(record), static_cast<ReplacementPassList*>(list));
    }
};

template<class List>
void SortJob(void* data)
{
    PassListTraits<List>::Sort(static_cast<PassItemSortJobData<typename PassListTraits<List>::Item>*>(data));
}

// The device's entry of a render job: the record and the list it draws from stay alive
// until the job has run (a threaded device runs it after the caller moved on).
template<class List>
void RunPassJob(void* record, void* list)
{
    PassListTraits<List>::Render(record, list);
    static_cast<RenderPassJobData*>(record)->Release();
    static_cast<List*>(list)->Release();
}

// Takes over the caller's reference to the list and drops it at the end, so the caller must not
// use the list after this call. An empty list still gets one job, with a count of 0.
template<class List>
DepthPassStats SchedulePassJobs(List* list, ShaderPassContext& context)
{
    typedef typename PassListTraits<List>::Item Item;
    DepthPassStats stats;
    const uint32_t n = uint32_t(list->items.size());
    auto* sort = QUARN_NEW(PassItemSortJobData<Item>, kMemTempJobAlloc)();
    // The sort job works on the list's storage through these raw pointers, so no item may be added
    // from here on: growing the array would leave them dangling.
    sort->first = list->items.data();
    sort->end = list->items.data() + n;
    sort->count = ptrdiff_t(n);
    ScheduleJobAfter(list->fence, SortJob<List>, sort, JobWaitHandle(), 0);

    GfxDevice& device = *GetGfxDevice();
    // The job records sit on the stack for up to kDepthPassStackJobs jobs, else in one
    // temporary allocation.
    const uint32_t jobCount = GetPassJobCount(n, device.GetParallelRenderingThreadCount(int(n)));
    uint32_t stackFirsts[kDepthPassStackJobs];
    uint32_t stackCounts[kDepthPassStackJobs];
    RenderPassJobData* stackJobs[kDepthPassStackJobs];
    const bool onHeap = jobCount > kDepthPassStackJobs;
    // One block holds both arrays, with counts starting right after firsts. For 300 jobs it has
    // 600 entries and counts begins at entry 300, which is why firsts is freed below and counts is
    // not.
    uint32_t* firsts = onHeap ? static_cast<uint32_t*>(MallocWithLabel(sizeof(uint32_t) * jobCount * 2, 16, kMemTempAlloc)) : stackFirsts;
    uint32_t* counts = onHeap ? firsts + jobCount : stackCounts;
    RenderPassJobData** jobs = onHeap ? static_cast<RenderPassJobData**>(MallocWithLabel(sizeof(void*) * jobCount, 16, kMemTempAlloc)) : stackJobs;
    SplitPassItemsIntoJobs(n, jobCount, firsts, counts);
    for (uint32_t i = 0; i < jobCount; ++i)
    {
        jobs[i] = QUARN_NEW(RenderPassJobData, kMemTempJobAlloc)();
        // A job gets its own copy of the context because the render jobs switch keywords in it; a
        // shared one would let jobs running side by side change each other's shader variants.
        jobs[i]->context.CopyFrom(context);
        jobs[i]->first = firsts[i];
        jobs[i]->count = counts[i];
        // The device's reference to the record and the job's to the list, dropped when the job has run.
        jobs[i]->AddRef();
        list->AddRef();
    }
    device.ExecuteAsync(int(jobCount), RunPassJob<List>, reinterpret_cast<void**>(jobs), list, list->fence);
    WaitForJobs(list->fence);
    stats.jobs = jobCount;
    stats.items = n;
    stats.batches = list->batches.load(std::memory_order_relaxed);
    stats.drawCalls = list->drawCalls.load(std::memory_order_relaxed);
    // Drops the references held since the records were created. The ones added for the device keep
    // the records alive until RunPassJob releases them.
    for (uint32_t i = 0; i < jobCount; ++i)
        jobs[i]->Release();
    list->Release();
    if (onHeap)
    {
        FreeWithLabel(firsts, kMemTempAlloc);
        FreeWithLabel(jobs, kMemTempAlloc);
    }
    return stats;
}

// Has to run before items are added, since their depth bits may be computed from viewMatrix and
// the render jobs later set the same matrix. The reserved size is an estimate: nodes with several
// materials can make the array grow, which is harmless until the list is scheduled.
template<class List>
void InitList(List& list, SharedRenderData& shared, size_t expectedItems)
{
    list.SetOwner(&shared);
    list.viewMatrix = CurrentCameraView();
    list.items.reserve(expectedItems);
}

// Calls add(node index, node, slot, depth bits) for each entry that names a node of
// the queue and one of its material slots.
template<class Add>
void ForEachVisibleSlot(const dynamic_array<VisibleListEntry>& visible, const RenderNodeQueue& queue, Add add)
{
    for (const VisibleListEntry& entry : visible)
    {
        // An entry may name a node beyond the queue or a slot the node does not have, including a
        // negative one. Such entries are skipped, so the callback can index the node's materials
        // directly.
        if (entry.nodeIndex >= queue.GetNodeCount())
            continue;
        const RenderNode& node = queue.GetNode(entry.nodeIndex);
        if (entry.materialSlot < 0 || entry.materialSlot >= node.materialCount)
            continue;
        add(entry.nodeIndex, node, entry.materialSlot, entry.depthBits);
    }
}

// A null or empty tag becomes tag ID 0; other tags are looked up by name.
ReplacementShaderSelection DepthNormalsSelection(Shader* replacement, const char* tag)
{
    return ReplacementShaderSelection{replacement, tag != nullptr && tag[0] != 0 ? GetShaderTagID(EngineString(tag)) : 0};
}
} // namespace

void RefCountedJobData::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
    // The acquire-release order makes what other threads wrote before their release visible to the
    // one that destroys the object.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label is a member, so it is copied out before the destructor ends the object's life and
    // is then used to free the memory.
    const MemoryLabel recordLabel = label;
    this->~RefCountedJobData();
    FreeWithLabel(this, recordLabel);
}

template<class Item>
PassList<Item>::~PassList()
{
    // The sort job points into the items, so it has to be finished before they are destroyed and
    // before the owner is let go.
    WaitForJobs(fence);
    if (owner != nullptr)
        owner->Release();
}

template<class Item>
void PassList<Item>::SetOwner(SharedRenderData* shared)
{
    // The new owner is referenced before the old one is released. If both are the same object, its
    // count cannot fall to zero in between.
    if (shared != nullptr)
        shared->AddRef();
    if (owner != nullptr)
        owner->Release();
    owner = shared;
}

template<class Item>
const RenderNodeQueue& PassList<Item>::GetNodes() const
{
    // Needs an owner set through SetOwner; the list's reference to it keeps the returned queue
    // valid for as long as the list lives.
    return owner->nodes;
}

// The member definitions above are in a source file, so the two item types in use are instantiated
// here for code elsewhere to link against.
template struct PassList<ShadowCasterPassItem>;
template struct PassList<ReplacementPassItem>;

// Starts one more job for each full 256 items, up to the thread count, and returns at least 1 even
// for no items or a thread count of 0. With 8 threads, 255 items give 1 job, 256 give 2 and 1000
// give 4; with 2 threads, 1000 items give 2.
uint32_t GetPassJobCount(uint32_t itemCount, int32_t threadCount)
{
    return std::min(itemCount / 256 + 1, uint32_t(std::max(threadCount, 1)));
}

// Cuts the items into adjoining ranges without gaps; the last range also takes the remainder. 1000
// items in 3 jobs start at 0, 333 and 666 with counts 333, 333 and 334. jobCount must not be 0,
// which GetPassJobCount guarantees.
void SplitPassItemsIntoJobs(uint32_t itemCount, uint32_t jobCount, uint32_t* firsts, uint32_t* counts)
{
    const uint32_t perJob = itemCount / jobCount;
    for (uint32_t i = 0; i < jobCount; ++i)
    {
        firsts[i] = i * perJob;
        counts[i] = i + 1 == jobCount ? itemCount - firsts[i] : perJob;
    }
}

// Without build settings (never in the player, which loads them before any camera
// renders) the option's default, on, is taken.
bool PassListsUseDynamicBatching()
{
    const BuildSettings* build = GetBuildSettingsPtr();
    const GfxThreadingMode mode = GetGfxThreadingMode();
    // In the two job-based threading modes dynamic batching stays off, whatever the build settings
    // say.
    return (build == nullptr || build->enableDynamicBatching) && mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs;
}

// Adds at most one item for a slot, and silently adds none if the slot has no shader, lies beyond
// the queue limit, or finds no matching subshader or shadow caster pass. The slot must be within
// the node's materials, as it is not checked here.
void AddShadowCasterPassItem(ShadowCasterPassList& list, uint32_t nodeIndex, const RenderNode& node, int32_t slot,
    const ReplacementShaderSelection& selection, uint32_t depthBits, bool anyQueue)
{
    const RenderNodeMaterial& entry = node.materials[slot];
    const MaterialSharedState* material = entry.sharedMaterialData;
    if (material == nullptr || material->shader == nullptr)
        return;
    const Shader& shader = *material->shader;
    if (!anyQueue && SlotRenderQueue(entry, shader) > kDepthPassMaxQueue)
        return;
    const int32_t subShader = shader.ResolveSubShaderIndex(selection, *material);
    if (subShader < 0)
        return;
    // The subshader index was resolved for the given selection, so it is used with the replacement
    // shader if there is one and with the material's own shader otherwise.
    Shader* drawShader = selection.replacement != nullptr ? selection.replacement : material->shader;
    int32_t passIndex = 0;
    if (drawShader->GetShadowCasterPassToUse(subShader, passIndex) == nullptr)
        return;
    const RendererData& data = node.rendererData;
    // The key is fixed when the item is added: the subshader, static batch data, depth and
    // material all go into it, and the sort job orders the items before they are drawn.
    const uint64_t key = MakePassItemSortKey(subShader, node.typeWord, data.staticBatchSubMeshCount, data.staticBatchFirstSubMesh,
        depthBits, material->ownerMaterialID);
    list.items.push_back(ShadowCasterPassItem{key, int32_t(nodeIndex), subShader, drawShader, slot});
}

// Unlike the shadow caster variant, this applies no queue limit and looks for no particular pass.
// The selection must carry a replacement shader, because the render job draws with the item's
// shader without testing it for null.
void AddReplacementPassItem(ReplacementPassList& list, uint32_t nodeIndex, const RenderNode& node, int32_t slot,
    const ReplacementShaderSelection& selection, uint32_t depthBits)
{
    const MaterialSharedState* material = node.materials[slot].sharedMaterialData;
    if (material == nullptr || material->shader == nullptr)
        return;
    const int32_t subShader = material->shader->ResolveSubShaderIndex(selection, *material);
    if (subShader < 0)
        return;
    const RendererData& data = node.rendererData;
    const uint64_t key = MakePassItemSortKey(subShader, node.typeWord, data.staticBatchSubMeshCount, data.staticBatchFirstSubMesh,
        depthBits, material->ownerMaterialID);
    list.items.push_back(ReplacementPassItem{key, int32_t(nodeIndex), subShader, selection.replacement, slot, node.lodFade,
        data.sortingKey, data.sortingGroup, node.drawOrder});
}

// Collects what decides whether a node can join the current batch. Returns the pass index, or -1
// together with a null pass, which the render job takes as a sign to skip the item.
int32_t FillShadowCasterDrawState(ShadowCasterDrawState& state, const RenderNode& node, const ShadowCasterPassItem& item)
{
    state.material = node.materials[item.slot].sharedMaterialData;
    state.shader = item.shader;
    int32_t passIndex = 0;
    state.pass = item.shader->GetShadowCasterPassToUse(item.subshader, passIndex);
    // Mirroring reverses the winding of the triangles, so it is part of the draw state: mirrored
    // and unmirrored nodes need different device settings.
    const bool odd = (node.rendererData.transformInfo.transformType & kDepthPassOddNegativeScale) != 0;
    state.drawState = MakeDepthPassDrawState(item.subshader, odd, GetLODFadeMode(node.lodFade));
    state.unused[0] = state.unused[1] = 0xFFFF;
    return state.pass != nullptr ? passIndex : -1;
}

DepthPassStats ScheduleShadowCasterPassJobs(ShadowCasterPassList* list, ShaderPassContext& context)
{
    return SchedulePassJobs(list, context);
}

DepthPassStats ScheduleReplacementPassJobs(ReplacementPassList* list, ShaderPassContext& context)
{
    return SchedulePassJobs(list, context);
}

// Draws one job's range of the sorted list. Consecutive items with matching state gather in the
// batcher, and a change of state flushes them.
void RenderShadowCasterPassJob(RenderPassJobData* job, ShadowCasterPassList* list)
{
    const RenderNodeQueue& queue = list->GetNodes();
    DrawBatcher batcher(job, queue, list->dynamicBatching, list->secondBatcherFlag);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();
    job->device = &device;
    device.SetViewMatrix(list->viewMatrix);
    BuiltinShaderParamValues& builtins = batcher.GetBuiltins();
    // Clears the light's shadow bias, so that a value left from drawing shadow maps cannot shift
    // the depth written here.
    builtins.SetVector(kBuiltinVectorLightShadowBias, 0.0f, 0.0f, 0.0f, 0.0f);
    ShaderPassContext& context = job->context;
    // The context is a copy of the caller's and may arrive with any of these keywords set, so the
    // unwanted ones are switched off explicitly.
    context.keywords.Enable(kKeywordShadowsDepth);
    context.keywords.Disable(kKeywordShadowsScreen);
    context.keywords.Disable(kKeywordShadowsCube);
    context.keywords.Disable(kKeywordShadowsSoft);
    if (list->shadowProjection == 1)
        context.keywords.Enable(kKeywordShadowsSplitSpheres);
    else
        context.keywords.Disable(kKeywordShadowsSplitSpheres);

    // Remembers the state between items of this job. As it is local, a batch does not run on from
    // one job's range into the next.
    DepthPassBatchTest batchTest;
    const ShadowCasterPassItem* items = list->items.data() + job->first;
    for (uint32_t i = 0; i < job->count; ++i)
    {
        const ShadowCasterPassItem& item = items[i];
        const RenderNode& node = queue.GetNode(uint32_t(item.node));
        ShadowCasterDrawState state;
        const int32_t passIndex = FillShadowCasterDrawState(state, node, item);
        if (state.pass == nullptr)
            continue;
        batcher.SetLODFade(scope, node.lodFade);
        const int32_t reason = TestDepthPassBatch(batchTest, batcher, node, state.material, state.pass, state.drawState);
        if (reason != kBatchBreakNone)
        {
            // The flush has to come first: the gathered items belong to the previous state and
            // would otherwise be drawn with the keywords, winding and shader pass set below.
            batcher.Flush(reason);
            context.SetLODFadeKeywords(GetDepthPassLODFadeMode(state.drawState));
            SetOddNegativeScale(device, IsDepthPassOddNegativeScale(state.drawState));
            batcher.ApplyShaderPass(context, *state.material, state.shader, state.pass, passIndex, node.flags);
        }
        const uint32_t subMesh = uint32_t(GetMaterialSlotSubMesh(item.slot, node.rendererData.staticBatchFirstSubMesh,
            node.rendererData.staticBatchSubMeshCount));
        batcher.Add(DrawBatcherItem{uint32_t(item.node), subMesh});
    }
    // Closes the last batch, which no change of state has flushed, and has to come before the
    // statistics are read.
    batcher.EndBatch();
    context.keywords.Disable(kKeywordInstancingOn);
    // Several jobs may add to these totals at once. Atomic addition keeps the sums right, and
    // relaxed order is enough because no other data depends on them.
    list->batches.fetch_add(batcher.GetStats().batches, std::memory_order_relaxed);
    list->drawCalls.fetch_add(batcher.GetStats().drawCalls, std::memory_order_relaxed);
    job->ReleaseDevice();
}

// Draws one job's range with the replacement shader. There is no batch test here: the LOD fade and
// winding are set for each item drawn, and its passes go out one by one.
void RenderReplacementPassJob(RenderPassJobData* job, ReplacementPassList* list)
{
    const RenderNodeQueue& queue = list->GetNodes();
    DrawBatcher batcher(job, queue, list->dynamicBatching, true);
    GfxDevice& device = batcher.GetDevice();
    job->device = &device;
    device.SetViewMatrix(list->viewMatrix);
    ShaderPassContext& context = job->context;
    const ReplacementPassItem* items = list->items.data() + job->first;
    for (uint32_t i = 0; i < job->count; ++i)
    {
        const ReplacementPassItem& item = items[i];
        const RenderNode& node = queue.GetNode(uint32_t(item.node));
        MaterialSharedState* material = node.materials[item.slot].sharedMaterialData;
        const RuntimeShader* runtime = item.shader->GetRuntimeShader();
        // The stored subshader index is checked against the runtime shader again before use; an
        // item that does not fit is skipped.
        if (runtime == nullptr || item.subshader >= runtime->GetSubShaderCount())
            continue;
        SetLODFadeDirect(device, context, item.lodFade);
        SetOddNegativeScale(device, (node.rendererData.transformInfo.transformType & kDepthPassOddNegativeScale) != 0);
        const RuntimeSubShader& subShader = runtime->GetSubShader(item.subshader);
        const uint32_t subMesh = uint32_t(GetMaterialSlotSubMesh(item.slot, node.rendererData.staticBatchFirstSubMesh,
            node.rendererData.staticBatchSubMeshCount));
        // Draws the subshader's passes in their declared order, so an item with three passes makes
        // three DrawImmediate calls.
        for (size_t p = 0; p < subShader.passes.size(); ++p)
            batcher.DrawImmediate(context, *material, item.shader, subShader.passes[p], int32_t(p), uint32_t(item.node), subMesh);
    }
    context.keywords.Disable(kKeywordInstancingOn);
    list->batches.fetch_add(batcher.GetStats().batches, std::memory_order_relaxed);
    list->drawCalls.fetch_add(batcher.GetStats().drawCalls, std::memory_order_relaxed);
    job->ReleaseDevice();
}

// Draws the depth of the whole queue from the current camera's view. An empty queue returns zeroed
// statistics before a list is created, so there is nothing to release on that path.
DepthPassStats RenderDepthFromQueue(SharedRenderData& shared, const ReplacementShaderSelection& selection, bool noDynamicBatching,
    ShaderPassContext& context)
{
    const RenderNodeQueue& queue = shared.nodes;
    if (queue.GetNodeCount() == 0)
        return DepthPassStats();
    auto* list = QUARN_NEW(ShadowCasterPassList, kMemTempJobAlloc)();
    InitList(*list, shared, queue.GetNodeCount());
    list->shadowProjection = CurrentShadowProjection();
    list->dynamicBatching = PassListsUseDynamicBatching() && !noDynamicBatching;
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        // A node that exists just to cast shadows is not seen by the camera, so its depth must not
        // be written.
        if (NodeShadowCastingMode(node) == kDepthPassShadowsOnly || node.materialCount < 1)
            continue;
        const uint32_t depthBits = NodeDepthBits(list->viewMatrix, node);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
            AddShadowCasterPassItem(*list, i, node, slot, selection, depthBits);
    }
    return ScheduleShadowCasterPassJobs(list, context);
}

// Draws the nodes of the whole queue with the replacement shader. The shadow casting mode is not
// looked at here, unlike in RenderDepthFromQueue.
DepthPassStats RenderDepthNormalsFromQueue(SharedRenderData& shared, Shader* replacement, const char* tag, ShaderPassContext& context)
{
    const RenderNodeQueue& queue = shared.nodes;
    if (queue.GetNodeCount() == 0)
        return DepthPassStats();
    const ReplacementShaderSelection selection = DepthNormalsSelection(replacement, tag);
    auto* list = QUARN_NEW(ReplacementPassList, kMemTempJobAlloc)();
    InitList(*list, shared, queue.GetNodeCount());
    list->dynamicBatching = PassListsUseDynamicBatching();
    for (uint32_t i = 0; i < queue.GetNodeCount(); ++i)
    {
        const RenderNode& node = queue.GetNode(i);
        const uint32_t depthBits = NodeDepthBits(list->viewMatrix, node);
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
            AddReplacementPassItem(*list, i, node, slot, selection, depthBits);
    }
    return ScheduleReplacementPassJobs(list, context);
}

// Draws the depth of the listed slots, with depth bits taken from the entries and not computed
// again. With anyQueue set, slots beyond queue 2500 are drawn too.
DepthPassStats RenderDepthFromVisible(const dynamic_array<VisibleListEntry>& visible, SharedRenderData& shared,
    const ReplacementShaderSelection& selection, bool noDynamicBatching, ShaderPassContext& context, bool anyQueue)
{
    if (visible.empty())
        return DepthPassStats();
    auto* list = QUARN_NEW(ShadowCasterPassList, kMemTempJobAlloc)();
    InitList(*list, shared, visible.size());
    list->shadowProjection = CurrentShadowProjection();
    list->dynamicBatching = PassListsUseDynamicBatching() && !noDynamicBatching;
    // Capturing by reference is fine because the callback runs before ForEachVisibleSlot returns.
    ForEachVisibleSlot(visible, shared.nodes, [&](uint32_t index, const RenderNode& node, int32_t slot, uint32_t depthBits) {
        AddShadowCasterPassItem(*list, index, node, slot, selection, depthBits, anyQueue);
    });
    return ScheduleShadowCasterPassJobs(list, context);
}

DepthPassStats RenderDepthNormalsWithSelection(const dynamic_array<VisibleListEntry>& visible, SharedRenderData& shared,
    const ReplacementShaderSelection& selection, ShaderPassContext& context)
{
    if (visible.empty())
        return DepthPassStats();
    auto* list = QUARN_NEW(ReplacementPassList, kMemTempJobAlloc)();
    InitList(*list, shared, visible.size());
    list->dynamicBatching = PassListsUseDynamicBatching();
    ForEachVisibleSlot(visible, shared.nodes, [&](uint32_t index, const RenderNode& node, int32_t slot, uint32_t depthBits) {
        AddReplacementPassItem(*list, index, node, slot, selection, depthBits);
    });
    return ScheduleReplacementPassJobs(list, context);
}

// Same as RenderDepthNormalsWithSelection, with the selection built from a shader and a tag name.
DepthPassStats RenderDepthNormalsFromVisible(const dynamic_array<VisibleListEntry>& visible, SharedRenderData& shared, Shader* replacement,
    const char* tag, ShaderPassContext& context)
{
    return RenderDepthNormalsWithSelection(visible, shared, DepthNormalsSelection(replacement, tag), context);
}
