/*
 * Draws the shadow casters of one light: the light's visible nodes are gathered into a
 * ShadowState, tested against each shadow split, then sorted and drawn by render jobs for each
 * draw request. Prepare and EndPrepare fill the node queue that the collection job reads, so they
 * come before ScheduleJobs; DrawShadowCasters then chains its sort behind the state's fence and
 * its render jobs behind the sort. The state and the record of each draw are reference counted,
 * because jobs may outlive the call that started them. The 64-bit sort key links the two halves:
 * sorting puts casters with equal render state side by side, and the drawing loop compares the
 * upper bits to decide where a batch ends.
 */
#include "Runtime/cameras/ScriptableShadows.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/BatchPropertySheet.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/cameras/shadows/ShadowCasterKeys.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/RayQueries.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Batch break reasons of the shadow draws: the two-sided flag, then the material state.
constexpr int32_t kShadowDrawBreakTwoSided = 9;
constexpr int32_t kShadowDrawBreakMaterial = 10;
// At most one render job per 256 nodes, and never more than 16.
constexpr size_t kShadowNodesPerJob = 256;
// Also the size of the range and context arrays, so the job count must stay clamped to it.
constexpr size_t kShadowMaxJobs = 16;
// Covers depth, sub-mesh and node type in the sort key. Masking them off leaves the material hash
// and the two-sided bit, the part that decides whether the shader pass must change.
constexpr uint64_t kShadowKeyLowBits = (uint64_t(1) << 40) - 1;
// Bit 2 of a node's transform type: its scale mirrors it.
constexpr uint32_t kShadowOddNegativeScale = 1u << 2;

int32_t ShadowCasterTag()
{
    // Looked up once; the initialisation of a function's static is thread safe, which matters
    // because jobs call this.
    static const int32_t tag = GetShaderTagID(EngineString("SHADOWCASTER"));
    return tag;
}

// The top two bits of the renderer-type byte: the shadow casting mode (2 two-sided).
bool CastsTwoSided(const RenderNode& node)
{
    return (node.rendererData.typeAndShadowCasting >> 6) == 2;
}

// The record of one executed DrawShadows command, shared by its sort job and render jobs.
struct ShadowDrawJobRecord
{
    ShadowDrawJobRecord() : sorted(kMemTempJobAlloc) {}
    // Gives back the reference DrawShadowCasters took, so the state lives at least as long as the
    // last job that uses the record.
    virtual ~ShadowDrawJobRecord()
    {
        if (state != nullptr)
            state->Release();
    }
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        // The acquire-release order makes the writes of the other holders visible to the last one
        // before it deletes the record.
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            QuarnDelete(this, kMemTempJobAlloc);
    }

    int32_t label = kMemTempJobAlloc;
    std::atomic<int32_t> refCount{1};
    ShadowState* state = nullptr;
    Matrix4x4f transform = Matrix4x4f::identity;
    uint32_t splitMask = 0;
    // Has two meanings in turn: the number of render jobs asked for until the sort runs, then the
    // number of ranges that were filled.
    std::atomic<uint32_t> jobCount{0};
    dynamic_array<ShadowDrawSortEntry> sorted;
    JobRange ranges[kShadowMaxJobs] = {};
    JobWaitHandle sortFence;
};

// One render job of a record: its own copy of the pass context and its index.
struct ShadowRenderJobContext
{
    ShadowRenderJobContext() : context(kMemTempJobAlloc) {}
    virtual ~ShadowRenderJobContext() = default;
    virtual void AfterJob() {}

    int32_t label = kMemTempJobAlloc;
    // The single reference belongs to the render job, which drops it at its end and so deletes the
    // context.
    std::atomic<int32_t> refCount{1};
    GfxDevice* device = nullptr;
    ShaderPassContext context;
    uint8_t flags[2] = {};
    int32_t jobIndex = 0;
};

// Builds and sorts the entries of a record, then cuts them into ranges for the render jobs. With
// no entries the count becomes 0, and render jobs already scheduled draw nothing.
void SortShadowCastersJob(void* userData)
{
    ShadowDrawJobRecord& record = *static_cast<ShadowDrawJobRecord*>(userData);
    BuildShadowDrawSortEntries(*record.state, record.splitMask, record.transform, record.sorted);
    if (record.sorted.empty())
    {
        record.jobCount.store(0, std::memory_order_release);
        return;
    }
    const size_t ranges = SplitIntoJobRangesByCount(record.ranges, record.sorted.size(), record.jobCount.load(std::memory_order_acquire));
    // The release store pairs with the acquire load in DrawShadowCastersJob, so a job that sees
    // the new count also sees the ranges.
    record.jobCount.store(uint32_t(ranges), std::memory_order_release);
}

// The device's render callback: range [index] of the record's sorted casters, drawn on
// the calling thread's device with batching off.
void DrawShadowCastersJob(void* contextRecord, void* userData)
{
    ShadowRenderJobContext& job = *static_cast<ShadowRenderJobContext*>(contextRecord);
    ShadowDrawJobRecord& record = *static_cast<ShadowDrawJobRecord*>(userData);
    job.device = GetGfxDevice();
    // A job whose index has no range skips the drawing but still cleans up: with 4 jobs scheduled
    // and 2 ranges filled, jobs 2 and 3 draw nothing.
    if (uint32_t(job.jobIndex) < record.jobCount.load(std::memory_order_acquire) && job.device != nullptr)
    {
        const JobRange& range = record.ranges[job.jobIndex];
        const ShadowState& state = *record.state;
        DrawShadowCastersRange(*job.device, job.context, state.nodes, state.casterNodes.data(), state.casters.data(),
            record.sorted.data() + range.startIndex, size_t(range.count), false);
    }
    job.AfterJob();
    if (job.refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(&job, kMemTempJobAlloc);
    // This may delete the record and, with it, the last reference to the state, so nothing may
    // touch either afterwards.
    record.Release();
}
} // namespace

ShadowState::ShadowState()
    : label(kMemTempJobAlloc), nodes(kMemTempJobAlloc), casterNodes(kMemTempJobAlloc), casters(kMemTempJobAlloc), splits(kMemTempJobAlloc)
{
}

ShadowState::~ShadowState() = default;

void ShadowState::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last holder runs after the collection (or is the collection's release job).
    fence.Clear();
    QuarnDelete(this, kMemTempJobAlloc);
}

// Starts a state for a run of settings that lie next to each other in memory. The light and cull
// results are taken from the first one only, so the whole run must share them; each setting adds
// just its split data. Returns null when CheckShadowRun refuses the run, otherwise a state to be
// given back through ReleaseShadowState.
ShadowState* ShadowState::Prepare(const DrawShadowsSettings& first, int32_t runLength)
{
    if (!CheckShadowRun(first))
        return nullptr;
    CullResults& results = *first.cullResults;
    // The light index leads to the active light, whose shadowRecordIndex in turn picks the culling
    // record holding the visible lists.
    const ActiveLight& active = results.activeLights.lights[size_t(first.lightIndex)];
    ShadowCullingRecord& record = results.shadowCullingPerLight[size_t(active.shadowRecordIndex)];
    ShadowState* state = QUARN_NEW(ShadowState, kMemTempJobAlloc)();
    const SceneCullingParameters& parameters = results.sceneCullingParameters;
    state->prepare = BeginRenderNodeQueuePrepare(state->nodes, parameters.sources, record.visibleLists, results.lodDataArrays.data(),
        uint32_t(results.lodDataArrays.size()), 0, nullptr);
    if (results.shadowCullingData != nullptr)
        std::copy(results.shadowCullingData->frustumPlanes, results.shadowCullingData->frustumPlanes + 6, state->lightPlanes);
    if (active.light != nullptr)
        state->lightToWorld = active.light->localToWorld;
    // A negative length counts as 0. The split data is copied so that the jobs need not read the
    // caller's settings later.
    const size_t count = size_t(std::max(runLength, 0));
    state->splits.reserve(count);
    state->splits.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        state->splits[i] = (&first)[i].splitData;
    return state;
}

// Clears the pointer once the preparation has ended, so a second call, or a call with null, does
// nothing.
void ShadowState::EndPrepare(ShadowState* state)
{
    if (state == nullptr || state->prepare == nullptr)
        return;
    EndRenderNodeQueuePrepare(state->prepare);
    state->prepare = nullptr;
}

void ShadowState::ScheduleJobs(ShadowState* state)
{
    if (state == nullptr)
        return;
    // This reference is for the jobs; ReleaseShadowStateJob drops it after the collection, so the
    // caller may release its own earlier.
    state->AddRef();
    if (!JobQueueExists())
    {
        CollectShadowCastersJob(state);
        ReleaseShadowStateJob(state);
        return;
    }
    ScheduleJob(state->fence, CollectShadowCastersJob, state);
    JobWaitHandle releaseFence;
    // The release runs as a job of its own behind the collection's fence, the same fence
    // DrawShadowCasters puts its sort behind.
    ScheduleJobAfter(releaseFence, ReleaseShadowStateJob, state, state->fence);
}

// Lists the material slots that can cast a shadow and groups them by node. A slot counts only if
// its material has a shader, the active sub-shader has a shadow caster pass, and the material has
// not disabled that pass.
void CollectShadowCastersJob(void* userData)
{
    ShadowState& state = *static_cast<ShadowState*>(userData);
    const int32_t shadowCasterTag = ShadowCasterTag();
    const RenderNodeQueue& nodes = state.nodes;
    for (uint32_t n = 0; n < nodes.GetNodeCount(); ++n)
    {
        const RenderNode& node = nodes.GetNode(n);
        const uint64_t first = state.casters.size();
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            MaterialSharedState* material = node.materials[slot].sharedMaterialData;
            Shader* shader = material != nullptr ? material->shader : nullptr;
            if (shader == nullptr)
                continue;
            const int32_t subShader = shader->GetActiveSubShaderIndex();
            int32_t passIndex = 0;
            if (subShader < 0 || shader->GetShadowCasterPassToUse(subShader, passIndex) == nullptr)
                continue;
            if (std::find(material->disabledPasses.begin(), material->disabledPasses.end(), shadowCasterTag) != material->disabledPasses.end())
                continue;
            // The sub-mesh index is offset by the node's place in its static batch: first sub-mesh
            // 5 and slot 2 give 7.
            state.casters.push_back(ShadowCasterEntry{int32_t(node.rendererData.staticBatchFirstSubMesh) + slot, subShader, shader, material});
        }
        // Nodes without casters get no entry, so positions here differ from node indices and
        // nodeIndex keeps the link. The casters of the node are the half-open range from first to
        // the current size. The bounds point into the node queue, which must stay unchanged while
        // the entries are used.
        if (state.casters.size() != first)
            state.casterNodes.push_back(
                ShadowCasterNodeEntry{&node.rendererData.transformInfo.worldAABB, int32_t(n), 1u, first, uint64_t(state.casters.size())});
    }
    CullShadowCasterSplits(
        state.casterNodes.data(), state.casterNodes.size(), state.lightToWorld, state.splits.data(), state.splits.size(), state.lightPlanes);
}

void ReleaseShadowStateJob(void* userData)
{
    static_cast<ShadowState*>(userData)->Release();
}

void ReleaseShadowState(ShadowState* state)
{
    if (state == nullptr)
        return;
    // The preparation jobs work on the node queue inside the state, so they are waited for before
    // the caller's reference goes.
    state->nodes.SyncPrepareJobs();
    state->Release();
}

// Writes to each entry a mask of the splits it may cast into. The sphere test, when used, chooses
// candidates, and the culling planes of each split then remove those the box misses.
void CullShadowCasterSplits(ShadowCasterNodeEntry* entries, size_t count, const Matrix4x4f& lightToWorld, const ShadowSplitData* splits,
    size_t splitCount, const Plane lightPlanes[6])
{
    uint32_t all = 0;
    // Three splits give 7. Bits repeat after 32, so split 33 shares bit 1.
    for (size_t s = 0; s < splitCount; ++s)
        all |= 1u << (s % 32);
    // The radius of the first split decides for all of them whether the sphere test is used;
    // without it each split starts as a candidate.
    const bool spheres = splitCount > 0 && splits[0].cullingSphere[3] > 0.0f;
    const Vector3f axisX(lightToWorld.Get(0, 0), lightToWorld.Get(1, 0), lightToWorld.Get(2, 0));
    const Vector3f axisY(lightToWorld.Get(0, 1), lightToWorld.Get(1, 1), lightToWorld.Get(2, 1));
    const Vector3f axisZ(lightToWorld.Get(0, 2), lightToWorld.Get(1, 2), lightToWorld.Get(2, 2));
    for (size_t i = 0; i < count; ++i)
    {
        ShadowCasterNodeEntry& entry = entries[i];
        const AABB& box = *entry.bounds;
        uint32_t mask = all;
        if (spheres)
        {
            mask = 0;
            const Vector3f c = box.m_Center;
            const float rc = Magnitude(box.m_Extent);
            const float cx = Dot(axisX, c), cy = Dot(axisY, c), cz = Dot(axisZ, c);
            int32_t boundary = -1;
            // D is how far the box centre can move along the light's Z axis before it meets the
            // nearest light plane.
            const float D = IntersectRayPlanesNearest(Ray{c, axisZ}, lightPlanes, 6, boundary);
            float E = 0.0f;
            if (boundary >= 0)
            {
                const Plane& plane = lightPlanes[boundary];
                const float x = std::fabs(Dot(plane.GetNormal(), c) + plane.d) / (D + 0.0001f);
                const float t = std::sqrt(1.0f - x * x);
                // For unit normals x is the cosine between ray and normal and t the sine, so the
                // path is lengthened by the radius times the tangent: at 45 degrees, a radius of 2
                // and D of 10 give about 12. The small constants prevent a division by zero when D
                // or x is 0.
                E = rc / (x / t + 0.0001f) + D;
            }
            const Vector3f q = c + axisZ * E;
            for (size_t s = 0; s < splitCount; ++s)
            {
                const Vector3f w(splits[s].cullingSphere[0], splits[s].cullingSphere[1], splits[s].cullingSphere[2]);
                const float r = splits[s].cullingSphere[3];
                const float sx = Dot(axisX, w), sy = Dot(axisY, w), sz = Dot(axisZ, w);
                // Treats the caster as a sphere swept along the light's Z axis. With radii 10 and
                // 2 reach is 144; a squared sideways distance of 44 leaves 100, so the caster's
                // centre may lie up to 10 beyond the split's centre along the axis.
                const float reach = (r + rc) * (r + rc);
                const float across = (cx - sx) * (cx - sx) + (cy - sy) * (cy - sy);
                if (across <= reach && cz <= sz + std::sqrt(reach - across))
                    mask |= 1u << (s % 32);
                const float inner = (0.6f * r) * (0.6f * r);
                // When both ends of the sweep lie well inside this split, later splits are left
                // out of the mask, so the order of the splits matters. For a radius of 10 the
                // limit is 36, the square of 6.
                if (SqrMagnitude(c - w) + rc * rc < inner && SqrMagnitude(q - w) + rc * rc < inner)
                    break;
            }
        }
        for (size_t s = 0; s < splitCount; ++s)
        {
            const uint32_t bit = 1u << (s % 32);
            if ((mask & bit) == 0)
                continue;
            // A split without planes keeps its bit.
            const int32_t planes = std::clamp(splits[s].cullingPlaneCount, 0, 10);
            if (planes > 0 && !IntersectAABBPlanes(box, splits[s].cullingPlanes, planes))
                mask &= ~bit;
        }
        entry.splitMask = mask;
    }
}

// Makes one sorted entry for each caster whose node reaches a requested split. From the top, the
// key holds the two-sided bit, 23 bits of material hash, 16 of node type, 8 of sub-mesh and 16 of
// depth, so render state outranks depth in the order.
void BuildShadowDrawSortEntries(const ShadowState& state, uint32_t splitMask, const Matrix4x4f& transform, dynamic_array<ShadowDrawSortEntry>& out)
{
    out.clear();
    out.reserve(state.casters.size());
    for (size_t e = 0; e < state.casterNodes.size(); ++e)
    {
        const ShadowCasterNodeEntry& entry = state.casterNodes[e];
        if ((entry.splitMask & splitMask) == 0)
            continue;
        const RenderNode& node = state.nodes.GetNode(uint32_t(entry.nodeIndex));
        const bool staticBatched = node.rendererData.staticBatchSubMeshCount != 0;
        uint64_t depth = 0;
        // Static batched nodes use their first sub-mesh in place of depth and leave the sub-mesh
        // field 0, so neighbours in the batch sort next to each other.
        if (staticBatched)
            depth = uint64_t(node.rendererData.staticBatchFirstSubMesh) & 0xFFFFu;
        else
        {
            const Vector3f& p = entry.bounds->m_Center;
            const float z = transform.Get(2, 0) * p.x + transform.Get(2, 1) * p.y + transform.Get(2, 2) * p.z + transform.Get(2, 3);
            const float w = transform.Get(3, 0) * p.x + transform.Get(3, 1) * p.y + transform.Get(3, 2) * p.z + transform.Get(3, 3);
            float d = z / w;
            // Written as a negated comparison so that NaN, as from 0 / 0, also becomes 0. A d of
            // 0.5 becomes 8191 and 1 becomes 16383, which fits the depth field.
            d = !(d > 0.0f) ? 0.0f : std::min(d, 1.0f);
            depth = uint64_t(d * 16383.0f);
        }
        const uint64_t twoSided = CastsTwoSided(node) ? kShadowCasterKeyTwoSidedBit : 0;
        for (uint64_t c = entry.firstCaster; c < entry.endCaster; ++c)
        {
            const ShadowCasterEntry& caster = state.casters[size_t(c)];
            const uint64_t subMesh = staticBatched ? 0 : uint64_t(uint8_t(caster.subMeshIndex));
            const uint64_t key = depth | subMesh << 16 | uint64_t(node.typeWord & 0xFFFFu) << 24 |
                                 uint64_t(caster.material->shadowCasterHash & 0x7FFFFFu) << 40 | twoSided;
            out.push_back(ShadowDrawSortEntry{key, int32_t(e), int32_t(c)});
        }
    }
    std::sort(out.begin(), out.end(), [](const ShadowDrawSortEntry& a, const ShadowDrawSortEntry& b) { return a.key < b.key; });
}

// Draws sorted entries, gathering them into a batch until the key, fade mode, node flags or
// property sheets call for a new one. Returns how many items were added; entries without a pass
// are not counted.
size_t DrawShadowCastersRange(GfxDevice& device, ShaderPassContext& context, const RenderNodeQueue& nodes, const ShadowCasterNodeEntry* nodeEntries,
    const ShadowCasterEntry* casters, const ShadowDrawSortEntry* entries, size_t count, bool batching)
{
    DrawBatcher batcher(nullptr, nodes, batching, true);
    RenderJobDeviceScope scope(&batcher);
    // A masked key has its low 40 bits clear and so can never be 1; the first entry therefore
    // always takes the break path and sets up its state.
    uint64_t previous = 1;
    int32_t lastFade = 0;
    uint32_t lastNodeFlags = 0;
    int32_t forcedCull = -1;
    RuntimePass* pass = nullptr;
    int32_t passIndex = 0;
    ShadowCasterSheetMemory sheets;
    size_t added = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const ShadowDrawSortEntry& entry = entries[i];
        const ShadowCasterNodeEntry& nodeEntry = nodeEntries[entry.nodeEntry];
        const ShadowCasterEntry& caster = casters[entry.casterEntry];
        const RenderNode& node = nodes.GetNode(uint32_t(nodeEntry.nodeIndex));
        batcher.SetLODFade(scope, node.lodFade);
        const int32_t fade = GetLODFadeMode(node.lodFade);
        const uint64_t k = entry.key & ~kShadowKeyLowBits;
        int32_t reason = kBatchBreakNone;
        if (k == previous)
        {
            const bool instancedBatch = batcher.GetInstancingLayout() != nullptr;
            if (fade != lastFade || (instancedBatch && ((node.flags ^ lastNodeFlags) & 6u) != 0))
                reason = kBatchBreakChanged;
            else
                reason = sheets.Test(instancedBatch, node.propertySheetHashes[0], batcher.GetRecordedPropertyHash(), node.propertySheetHashes[1],
                    instancedBatch && batcher.IsNodeSheetCompatible(node));
        }
        else if (((k ^ previous) >> 63) != 0)
            reason = kShadowDrawBreakTwoSided;
        else if (((k ^ previous) & kShadowCasterKeyMaterialMask) != 0)
            reason = kShadowDrawBreakMaterial;
        else
            reason = kBatchBreakChanged;
        if (reason != kBatchBreakNone)
        {
            // Pending items belong to the old state, so they are flushed before any of it changes.
            batcher.Flush(reason);
            context.SetLODFadeKeywords(fade);
            SetOddNegativeScale(device, (node.rendererData.transformInfo.transformType & kShadowOddNegativeScale) != 0);
            const int32_t cull = CastsTwoSided(node) ? 0 : -1;
            if (cull != forcedCull)
            {
                device.SetForceCullMode(cull);
                forcedCull = cull;
            }
            // A break within the same key, such as a new fade mode, reuses the pass already found
            // but still applies it again below.
            if (k != previous)
                pass = caster.shader->GetShadowCasterPassToUse(caster.subShaderIndex, passIndex);
            if (pass != nullptr)
                batcher.ApplyShaderPass(context, *caster.material, caster.shader, pass, passIndex, node.flags);
            lastNodeFlags = node.flags;
            sheets.Open(node.propertySheetHashes[1], batcher.IsNodeSheetCompatible(node));
        }
        previous = k;
        lastFade = fade;
        if (pass != nullptr)
        {
            batcher.Add(DrawBatcherItem{uint32_t(nodeEntry.nodeIndex), uint32_t(caster.subMeshIndex)});
            ++added;
        }
    }
    batcher.EndBatch();
    // Lifts the cull override so that a two-sided caster at the end does not affect later draws.
    device.SetForceCullMode(-1);
    return added;
}

// Queues one draw of the state's casters for the given splits. The record starts with the
// reference of this call and gains one for the sort job and one for each render job, so with 4
// render jobs and a job queue it reaches 6.
void DrawShadowCasters(ShadowState* state, uint32_t splitMask, const ShaderPassContext& context)
{
    if (state == nullptr || state->nodes.GetNodeCount() == 0)
        return;
    ShadowDrawJobRecord* record = QUARN_NEW(ShadowDrawJobRecord, kMemTempJobAlloc)();
    state->AddRef();
    record->state = state;
    record->splitMask = splitMask;
    // At least one job: without workers the estimate is 0, and the casters would not draw.
    const size_t jobs = std::clamp<size_t>(GetWorkerJobCountForItems(state->nodes.GetNodeCount(), kShadowNodesPerJob), 1, kShadowMaxJobs);
    record->jobCount.store(uint32_t(jobs), std::memory_order_release);
    if (JobQueueExists())
    {
        // Taken before scheduling, since the job may finish and release the record before the call
        // returns.
        record->AddRef();
        ScheduleJobAfter(record->sortFence, [](void* r) {
            SortShadowCastersJob(r);
            static_cast<ShadowDrawJobRecord*>(r)->Release();
        }, record, state->fence);
    }
    else
    {
        SortShadowCastersJob(record);
    }
    ShadowRenderJobContext* records[kShadowMaxJobs] = {};
    for (size_t i = 0; i < jobs; ++i)
    {
        records[i] = QUARN_NEW(ShadowRenderJobContext, kMemTempJobAlloc)();
        // Each job changes keywords and pass state in its context while drawing, so they cannot
        // share one.
        records[i]->context.CopyFrom(context);
        records[i]->jobIndex = int32_t(i);
        record->AddRef();
    }
    // The device receives the sort's fence because the callbacks read the sorted entries. Each
    // callback must run once, as it frees its own context and drops one reference to the record;
    // without a device they are called directly so that this still happens.
    if (GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr; device != nullptr)
        device->ExecuteAsync(int(jobs), DrawShadowCastersJob, reinterpret_cast<void**>(records), record, record->sortFence);
    else
        for (size_t i = 0; i < jobs; ++i)
            DrawShadowCastersJob(records[i], record);
    record->Release();
}
