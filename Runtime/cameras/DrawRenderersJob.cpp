/*
 * Draws the visible render nodes of one cull result, in two stages. A prepare step filters the
 * nodes into one draw item per node, material slot and pass, sorts the items and cuts them into
 * ranges, on a worker if there is a job queue. An execute step then hands ranges to the device,
 * and each range walks its items in order, joins neighbours into batches and sets per-object data
 * when it changes. The job object is reference counted: the caller holds one reference, which the
 * execute step gives up, and each range holds another. The number of ranges starts as an estimate
 * and is replaced by the real number once the items are known, so a range may find nothing to
 * draw.
 */
#include "Runtime/cameras/DrawRenderersJob.h"

#include "Runtime/cameras/BuiltinLightingState.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/LightmapSTState.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/shadows/ShadowCasterKeys.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderTags.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/math/Vector4.h"

#include <xxhash.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kDrawRenderersLogError = 1;
constexpr uint32_t kDrawItemNeutralSortingKey = 0x80008000u;
// All of the top 20 bits are set, which is the pattern DrawNodeHasNoGroup looks for.
constexpr uint32_t kDrawItemNoSortingGroup = 0xFFFFF000u;
constexpr uint32_t kDrawItemKeywordSeed = 0x8f37154bu;
// An override with this pass index draws nothing: BuildDrawItems skips the slot.
constexpr int32_t kDrawOverrideNoPass = 2147483647;
// The motion-vector matrices among the built-in matrices: "quarn_MatrixPreviousM",
// "quarn_MatrixPreviousVP" and "quarn_MatrixNonJitteredVP".
constexpr int32_t kDrawBuiltinMatrixPreviousM = 19;
constexpr int32_t kDrawBuiltinMatrixPreviousVP = 20;
constexpr int32_t kDrawBuiltinMatrixNonJitteredVP = 21;
// Bit 2 of a node's transform type: the world matrix mirrors (odd negative scale).
constexpr uint32_t kDrawTransformOddNegativeScale = 1u << 2;

// Compares element by element with an absolute tolerance, so tiny rounding differences between two
// frames' matrices do not count as motion. A NaN element never counts as different, because the
// comparison with it is false.
bool DrawMatricesDiffer(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.GetPtr()[i] - b.GetPtr()[i]) > 0.00001f)
            return true;
    return false;
}

// Motion vector mode: bits 2-3 of the renderer data's flags byte.
int32_t DrawNodeMotionMode(const RenderNode& node)
{
    return (node.rendererData.flags >> 2) & 3;
}

// Bit 1 of the renderer data's flags byte: the node has last-position data (a skinned
// mesh keeps its previous vertices), so it has motion even under a still transform.
bool DrawNodeHasLastPositions(const RenderNode& node)
{
    return (node.rendererData.flags & (1u << 1)) != 0;
}

// Only the top 20 bits decide; the low 12 may hold anything, so 0xFFFFF123 is also "no group".
bool DrawNodeHasNoGroup(uint32_t sortingGroup)
{
    return (sortingGroup & 0xFFFFF000u) == 0xFFFFF000u;
}

// The byte holds the sign and the upper seven of the eight exponent bits, so each bucket spans a
// factor of four in magnitude. For example -4 and -5 both give 0xC0 (magnitudes from 2 up to 8),
// while -100 gives 0xC2.
uint32_t DrawTopByte(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits >> 24;
}

// Packs both lightmap indices so that one comparison covers them: indices 3 and 1 give 0x00010003.
// The sort and the batch test both use this word and have to agree on it.
uint32_t DrawLightmapWord(const RenderNode& node)
{
    return uint32_t(node.rendererData.lightmapIndex[0]) | (uint32_t(node.rendererData.lightmapIndex[1]) << 16);
}

// The draws of one range: the range and the job's own pass context.
struct DrawRangeRecord
{
    DrawRangeRecord() : context(kMemTempJobAlloc) {}
    ShaderPassContext context;
    int32_t jobIndex = 0;
    // The baked and realtime lightmaps' decode values, taken once per Execute.
    Vector4f lightmapDecode;
    Vector4f dynamicLightmapDecode;
};

// "SRPDEFAULTUNLIT": what a pass without a "LIGHTMODE" tag answers to.
int32_t DrawDefaultUnlitTag()
{
    static const int32_t tag = GetShaderTagID(EngineString("SRPDEFAULTUNLIT"));
    return tag;
}
} // namespace

// Appends to items for the nodes from first up to, but not including, end. Items come out in node
// order, then slot order, then pass order; that is the final order when no sort flags are set.
void BuildDrawItems(const RenderNodeQueue& queue, const DrawRenderersCommand& command, const DrawOverrideMaterial* override,
    uint32_t first, uint32_t end, dynamic_array<DrawItem>& items)
{
    const DrawRendererSettings& settings = command.settings;
    // Asking for motion vectors also turns on a filter: a node is then kept only if it has last
    // positions, its matrix changed, or its motion mode is 2.
    const bool motionOnly = (uint32_t(settings.rendererConfiguration) & kDrawPerObjectMotionVectors) != 0;
    const int32_t unlit = DrawDefaultUnlitTag();
    for (uint32_t nodeIndex = first; nodeIndex < end; ++nodeIndex)
    {
        const RenderNode& node = queue.GetNode(nodeIndex);
        const TransformInfo& transform = node.rendererData.transformInfo;
        if (motionOnly && !DrawNodeHasLastPositions(node) && !DrawMatricesDiffer(transform.worldMatrix, transform.prevWorldMatrix) &&
            DrawNodeMotionMode(node) != 2)
            continue;
        if (node.materialCount < 1 || node.materials == nullptr)
            continue;
        // The mask with 31 keeps the shift within the word's width.
        if ((uint32_t(command.filter.layerMask) & (1u << (uint32_t(node.layer) & 31))) == 0)
            continue;
        const Vector3f center = transform.worldAABB.m_Center;
        float distance;
        const Matrix4x4f& view = settings.sorting.worldToCameraMatrix;
        const float viewZ = view.Get(2, 0) * center.x + view.Get(2, 1) * center.y + view.Get(2, 2) * center.z + view.Get(2, 3);
        // Ascending distance means far to near. In perspective the squared distance is negated: a
        // node 10 units away gets -100 and sorts before one 2 units away with -4. An orthographic
        // camera uses the depth along the view axis instead.
        if (settings.sorting.orthographic == 0)
            distance = -SqrMagnitude(center - settings.sorting.cameraPosition);
        else
            distance = viewZ;
        // A positive fudge lowers the value, so the node sorts as if it were farther away. The
        // viewDepth stored below is not changed by it.
        distance -= node.sortingFudge;

        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            const RenderNodeMaterial& entry = node.materials[slot];
            MaterialSharedState* material = entry.sharedMaterialData;
            if (material == nullptr || material->shader == nullptr || material->shader->GetRuntimeShader() == nullptr)
                continue;
            Shader* shader = material->shader;
            const RuntimeShader& runtime = *shader->GetRuntimeShader();
            const int32_t active = shader->GetActiveSubShaderIndex();
            if (active < 0 || active >= runtime.GetSubShaderCount())
                continue;
            // A custom queue of 0 or more replaces the sub-shader's own; a negative one means that
            // none is set.
            const int32_t renderQueue = entry.customRenderQueue >= 0 ? entry.customRenderQueue : runtime.GetSubShaderRenderQueue(active);
            if (renderQueue < command.filter.renderQueueMin || renderQueue > command.filter.renderQueueMax)
                continue;
            const RuntimeSubShader* subShader = &runtime.GetSubShader(active);

            int32_t chosen[16];
            int32_t chosenCount = 0;
            for (int32_t name : settings.shaderPassNames)
            {
                // Neither value names a pass. Without this test, -1 could be taken for a real
                // request, although it is also what a pass without a tag reports.
                if (name == -1 || name == 0)
                    continue;
                // Disabled passes are looked up in the node's own material, even when an override
                // material does the drawing.
                if (std::find(material->disabledPasses.begin(), material->disabledPasses.end(), name) != material->disabledPasses.end())
                    continue;
                // Each name takes the first pass that answers to it; later passes with the same
                // tag are not drawn for that name.
                for (size_t p = 0; p < subShader->passes.size(); ++p)
                {
                    const int32_t lightMode = subShader->passes[p]->GetLightModeTag();
                    if ((lightMode != -1 ? lightMode : unlit) == name)
                    {
                        chosen[chosenCount++] = int32_t(p);
                        break;
                    }
                }
            }
            if (chosenCount == 0)
                continue;
            MaterialSharedState* drawMaterial = material;
            // The override comes in only after the node's own material has passed the queue filter
            // and matched a pass name. So an override never shows a node that would not have been
            // drawn without it, and the item keeps the original material's queue. However many
            // passes matched, just one override pass is drawn.
            if (override != nullptr)
            {
                drawMaterial = override->material;
                shader = drawMaterial->shader;
                const RuntimeShader* overrideRuntime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
                subShader = overrideRuntime != nullptr ? overrideRuntime->GetActiveSubShader() : nullptr;
                if (subShader == nullptr || override->passIndex == kDrawOverrideNoPass)
                    continue;
                // A pass index of 0 or below selects the first pass; one past the last pass skips
                // the slot.
                const int32_t pass = override->passIndex < 1 ? 0 : override->passIndex;
                if (size_t(pass) >= subShader->passes.size())
                    continue;
                chosen[0] = pass;
                chosenCount = 1;
            }
            // Passes are emitted in sub-shader order, not in the order of the requested names:
            // names that matched passes 3 and then 1 give items for 1 and then 3.
            std::sort(chosen, chosen + chosenCount);

            const uint32_t subMesh = uint32_t(
                GetMaterialSlotSubMesh(slot, node.rendererData.staticBatchFirstSubMesh, node.rendererData.staticBatchSubMeshCount));
            // An instanced batch can hold nodes with different property values, so for such
            // materials the property hash is left out of the key and does not pull those nodes
            // apart in the sort.
            const uint32_t propertyHash = (drawMaterial->flags & MaterialSharedState::kInstancingVariants) != 0 ? 0u : node.propertySheetHashes[0];
            // Just eight bits are kept, so different shaders or keyword sets may collide. That
            // costs at most a less favourable order, because DrawRenderItems compares the material
            // and pass themselves before it joins items.
            const uint32_t keywordHash =
                (XXH32(drawMaterial->keywords.words, sizeof(drawMaterial->keywords.words), kDrawItemKeywordSeed) ^ uint32_t(shader->GetInstanceID())) & 0xFFu;
            // Property hash in bits 0-15, render state in 16-23, keywords and shader in 24-31. For
            // example 0x12345, 0x1AB and 0x7F give 0x7FAB2345.
            const uint32_t batchKey = (propertyHash & 0xFFFFu) | ((drawMaterial->renderStateHash & 0xFFu) << 16) | (keywordHash << 24);
            for (int32_t c = 0; c < chosenCount; ++c)
            {
                DrawItem& item = items.emplace_back();
                item.shader = shader;
                item.batchKey = batchKey;
                item.nodeIndex = nodeIndex;
                item.renderQueue = int16_t(renderQueue);
                item.subMeshIndex = uint16_t(subMesh);
                item.reserved = 0xFFFF;
                item.materialSlot = uint16_t(slot);
                item.distance = distance;
                item.viewDepth = -viewZ;
                // The sub-mesh sits in the low half and the low 16 bits of the type word in the
                // high half: sub-mesh 3 with type word 2 gives 0x00020003.
                item.subMeshAndBatch = (subMesh & 0xFFFFu) | (node.typeWord << 16);
                item.sortingKey = kDrawItemNeutralSortingKey;
                item.sortingGroup = kDrawItemNoSortingGroup;
                item.material = drawMaterial;
                item.pass = subShader->passes[size_t(chosen[c])];
                item.passIndex = chosen[c];
            }
        }
    }
}

// True if a draws before b. Each enabled flag adds a criterion, and a tie falls through to the
// next, so the order of these blocks is the priority of the criteria. Layer keys, groups and draw
// order are read from the nodes, not from the neutral values stored in the items.
bool CompareDrawItems(const DrawItem& a, const DrawItem& b, const RenderNode* nodes, uint32_t sortFlags)
{
    const RenderNode& na = nodes[a.nodeIndex];
    const RenderNode& nb = nodes[b.nodeIndex];
    if ((sortFlags & kDrawSortSortingLayer) != 0 && na.rendererData.sortingKey != nb.rendererData.sortingKey)
        return na.rendererData.sortingKey < nb.rendererData.sortingKey;
    if ((sortFlags & kDrawSortRenderQueue) != 0 && a.renderQueue != b.renderQueue)
        return a.renderQueue < b.renderQueue;
    if ((sortFlags & kDrawSortBackToFront) != 0)
    {
        if (std::isnan(a.distance) || std::isnan(b.distance))
            return false;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        const uint32_t ga = na.rendererData.sortingGroup;
        const uint32_t gb = nb.rendererData.sortingGroup;
        // Groups count as soon as one of the two nodes has one. A "no group" value is larger than
        // any real group, so at equal distance grouped nodes come first.
        if (!(DrawNodeHasNoGroup(ga) && DrawNodeHasNoGroup(gb)) && ga != gb)
            return ga < gb;
        if (na.drawOrder != nb.drawOrder)
            return na.drawOrder < nb.drawOrder;
        // Within one node, slots with different batch keys keep their slot order.
        if (a.nodeIndex == b.nodeIndex && a.batchKey != b.batchKey && a.materialSlot != b.materialSlot)
            return a.materialSlot < b.materialSlot;
    }
    // Compares coarse buckets rather than exact distances, which leaves room for the batching
    // criteria below to order the items inside a bucket. For negative distances the smaller byte
    // is the nearer bucket, so near items go first.
    if ((sortFlags & kDrawSortCoarseFrontToBack) != 0 && DrawTopByte(a.distance) != DrawTopByte(b.distance))
        return DrawTopByte(a.distance) < DrawTopByte(b.distance);
    if ((sortFlags & kDrawSortBatching) != 0)
    {
        const bool sa = na.rendererData.staticBatchSubMeshCount != 0;
        const bool sb = nb.rendererData.staticBatchSubMeshCount != 0;
        // Statically batched nodes go before all others, and the two kinds use different criteria
        // from here on.
        if (sa != sb)
            return sa;
        if (sa)
        {
            if (a.batchKey != b.batchKey)
                return a.batchKey < b.batchKey;
            if (int32_t(na.typeWord) != int32_t(nb.typeWord))
                return int32_t(na.typeWord) < int32_t(nb.typeWord);
            if (na.rendererData.staticBatchFirstSubMesh != nb.rendererData.staticBatchFirstSubMesh)
                return na.rendererData.staticBatchFirstSubMesh < nb.rendererData.staticBatchFirstSubMesh;
            // Items that tie here count as equal: neither the draw order nor the node index is
            // consulted, and std::sort promises no order among them.
            return false;
        }
        // The lightmaps come before the batch key because a change of lightmap ends a batch
        // whatever the material is.
        if (DrawLightmapWord(na) != DrawLightmapWord(nb))
            return DrawLightmapWord(na) < DrawLightmapWord(nb);
        if (a.batchKey != b.batchKey)
            return a.batchKey < b.batchKey;
        if (a.subMeshAndBatch != b.subMeshAndBatch)
            return a.subMeshAndBatch > b.subMeshAndBatch;
    }
    // Higher draw order first here, whereas the back-to-front branch above puts the lower one
    // first.
    if ((sortFlags & kDrawSortDrawOrder) != 0 && na.drawOrder != nb.drawOrder)
        return na.drawOrder > nb.drawOrder;
    // The node index settles remaining ties between different nodes. Two items of the same node
    // that get this far compare equal.
    return a.nodeIndex < b.nodeIndex;
}

void SortDrawItems(DrawItem* items, size_t count, const RenderNode* nodes, uint32_t sortFlags)
{
    // Without flags the items keep the order in which BuildDrawItems appended them.
    if (sortFlags == 0)
        return;
    // An introspective sort: quicksort, heapsort past its depth limit, insertion sort
    // for short partitions.
    std::sort(items, items + count, [nodes, sortFlags](const DrawItem& a, const DrawItem& b) { return CompareDrawItems(a, b, nodes, sortFlags); });
}

// The upper limit kMaxRanges matters to callers: the job's range array and the record array in
// Execute are filled up to the resulting number.
int32_t EstimateDrawRanges(size_t nodeCount, size_t workers)
{
    // Rounds up, so one node more than kNodesPerRange already asks for a second range.
    const size_t wanted = (nodeCount + DrawRenderersJob::kNodesPerRange - 1) / DrawRenderersJob::kNodesPerRange;
    const size_t count = std::min({workers, size_t(DrawRenderersJob::kMaxRanges), wanted});
    return int32_t(std::max<size_t>(count, 1));
}

// Cuts count items into consecutive ranges of equal size, the last one possibly shorter. Both
// count and jobs must be at least 1, since each leads to a divisor; Run returns before this call
// when there are no items.
int32_t SplitDrawItems(size_t count, int32_t jobs, JobRange* ranges)
{
    // Rounding up the size can leave fewer ranges than jobs, never more: 10 items for 4 jobs give
    // 3, 3, 3 and 1, but 5 items for 4 jobs give 2, 2 and 1.
    const size_t per = (count + size_t(jobs) - 1) / size_t(jobs);
    const size_t rangeCount = (count + per - 1) / per;
    for (size_t i = 0; i < rangeCount; ++i)
    {
        ranges[i].startIndex = i * per;
        ranges[i].count = std::min(per, count - i * per);
        ranges[i].rangeCount = rangeCount;
    }
    return int32_t(rangeCount);
}

DrawRenderersJob::DrawRenderersJob()
    : m_Items(kMemTempJobAlloc)
    , m_States(kMemDynamicArray)
{
}

DrawRenderersJob::~DrawRenderersJob()
{
    // Run works on m_Data and m_Override through a plain pointer to the job, so it has to be
    // finished before either is given back.
    WaitForJobs(m_Fence);
    if (m_Data != nullptr)
        m_Data->Release();
    if (m_Override != nullptr)
    {
        m_Override->material->Release();
        QuarnDelete(m_Override, kMemTempJobAlloc);
    }
}

void DrawRenderersJob::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference. The acquire-release order makes the other threads' writes visible before the
    // object is destroyed.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, kMemTempJobAlloc);
}

// Returns null when there are no cull results or no nodes; Execute accepts that null. Otherwise
// the caller gets a reference that Execute gives up, so a job is executed once and not touched
// afterwards.
DrawRenderersJob* DrawRenderersJob::Prepare(const DrawRenderersCommand& command, const RenderStateEntry* states)
{
    if (command.cullResults == nullptr)
    {
        LogMessage("A valid CullResults must be assigned to DrawRenderers", 0, "", __LINE__, kDrawRenderersLogError);
        return nullptr;
    }
    SharedRenderData* data = command.cullResults->GetSharedRenderData();
    const uint32_t nodeCount = data != nullptr ? data->nodes.GetNodeCount() : 0;
    if (nodeCount == 0)
        return nullptr;
    // Without worker threads the estimate is 0 jobs: at least one range still draws.
    const int32_t estimate = EstimateDrawRanges(nodeCount, GetJobQueueWorkerCount());

    DrawRenderersJob* job = QUARN_NEW(DrawRenderersJob, kMemTempJobAlloc)();
    job->m_Command = command;
    // The states are copied into the job's own array, which starts at 0, so the caller's array
    // need not outlive this call.
    job->m_Command.firstState = 0;
    if (command.stateCount != 0)
        job->m_States.assign(states, states + command.stateCount);
    const int32_t overrideID = command.settings.overrideMaterialInstanceID;
    if (overrideID != 0)
    {
        // The table of loaded objects is tried first; loading happens only on a miss.
        Object* object = FindInstanceIDInTable(overrideID);
        if (object == nullptr)
            object = LoadObjectFromPersistence(overrideID);
        // If the ID leads to no object or to something other than a material, m_Override stays
        // null and the nodes draw with their own materials.
        if (auto* material = dynamic_cast<Material*>(object))
        {
            job->m_Override = QUARN_NEW(DrawOverrideMaterial, kMemTempJobAlloc)();
            job->m_Override->material = material->AcquireSharedMaterialData();
            job->m_Override->customRenderQueue = material->GetCustomRenderQueue();
            job->m_Override->passIndex = command.settings.overrideMaterialPassIndex;
        }
    }
    // Taken before scheduling, because Run may start at once on another thread and reads the nodes
    // through m_Data.
    data->AddRef();
    job->m_Data = data;
    // Has to be stored before Run starts: Run reads it as the largest number of ranges it may
    // make, then replaces it with the real number.
    job->m_JobCount.store(estimate, std::memory_order_release);
    // The job holds no reference: whoever drops the last one waits for its fence.
    if (JobQueueExists())
        ScheduleJob(job->m_Fence, Run, job);
    else
        Run(job);
    return job;
}

void DrawRenderersJob::Run(void* userData)
{
    DrawRenderersJob& job = *static_cast<DrawRenderersJob*>(userData);
    const RenderNodeQueue& nodes = job.m_Data->nodes;
    BuildDrawItems(nodes, job.m_Command, job.m_Override, 0, nodes.GetNodeCount(), job.m_Items);
    const size_t count = job.m_Items.size();
    // Zero ranges makes each record created from the estimate draw nothing, and keeps
    // SplitDrawItems from dividing by zero.
    if (count == 0)
    {
        job.m_JobCount.store(0, std::memory_order_release);
        return;
    }
    SortDrawItems(job.m_Items.data(), count, nodes.GetNodes(), uint32_t(job.m_Command.settings.sorting.flags));
    const int32_t ranges = SplitDrawItems(count, job.m_JobCount.load(std::memory_order_acquire), job.m_Ranges);
    // This can only lower the number, so there is already a record for each range if Execute went
    // by the estimate.
    job.m_JobCount.store(ranges, std::memory_order_release);
}

// Runs once for each record made by Execute. The record and its job reference are given up on both
// paths, whether or not the range has items.
void DrawRenderersJob::DrawRange(void* record, void* userData)
{
    DrawRangeRecord& range = *static_cast<DrawRangeRecord*>(record);
    DrawRenderersJob& job = *static_cast<DrawRenderersJob*>(userData);
    // Execute may have counted with the estimate. With an estimate of 4 and 5 items there are 3
    // ranges, and the record with index 3 has nothing to do.
    if (range.jobIndex < job.GetRangeCount())
    {
        SetLightTextureProperties(range.lightmapDecode, range.dynamicLightmapDecode, range.context);
        const JobRange& slice = job.m_Ranges[range.jobIndex];
        DrawRenderItems(job.m_Items.data() + slice.startIndex, size_t(slice.count), *job.m_Data, job.m_Command, job.m_States.data(),
            job.m_States.size(), range.context);
    }
    QuarnDelete(&range, kMemTempJobAlloc);
    job.Release();
}

void DrawRenderersJob::Execute(DrawRenderersJob* job, ShaderPassContext& context)
{
    if (job == nullptr)
        return;
    // Run may still be working at this point, so this is either the estimate or the final number.
    // Both are valid, because DrawRange checks its index again.
    const int32_t estimate = job->GetRangeCount();
    if (estimate > 0 && IsGfxDevice())
    {
        DrawRangeRecord* records[kMaxRanges];
        // The decode values as the scene's lightmap settings give them now.
        Vector4f lightmapDecode, dynamicLightmapDecode;
        GetLightmapDecodeValues(lightmapDecode, dynamicLightmapDecode);
        for (int32_t i = 0; i < estimate; ++i)
        {
            records[i] = QUARN_NEW(DrawRangeRecord, kMemTempJobAlloc)();
            // Each range changes keywords in its context while drawing, so it needs its own copy.
            records[i]->context.CopyFrom(context);
            records[i]->jobIndex = i;
            records[i]->lightmapDecode = lightmapDecode;
            records[i]->dynamicLightmapDecode = dynamicLightmapDecode;
            // One reference per range, all taken before the ranges are handed over: an early range
            // may finish and release while others have not started.
            job->AddRef();
        }
        // DrawRange reads m_Items and m_Ranges without waiting for Run, so it relies on the fence
        // passed here.
        GetGfxDevice()->ExecuteAsync(estimate, DrawRange, reinterpret_cast<void**>(records), job, job->m_Fence);
    }
    // Gives up the caller's reference, also when there was no device or no range.
    job->Release();
}

namespace
{
// "quarn_LightIndicesOffsetAndCount", "quarn_4LightIndices0", "quarn_4LightIndices1" and
// "quarn_MotionVectorsParams" among the built-in vectors.
constexpr int32_t kDrawBuiltinVectorLightIndicesOffsetAndCount = 113;
constexpr int32_t kDrawBuiltinVectorLightIndices0 = 114;
constexpr int32_t kDrawBuiltinVectorLightIndices1 = 115;
constexpr int32_t kDrawBuiltinVectorMotionVectorsParams = 116;
// Clears the top bit of a node offset, which is not part of the position in the index list.
constexpr uint32_t kDrawLightIndexOffsetMask = 0x7FFFFFFFu;

// The per-object light indices of the nodes as the last draw set them: unchanged lists
// set nothing (and so break no batch).
struct PerObjectLightIndexState
{
    const PerObjectLightLists* lists = nullptr;
    uint32_t lastStart = 0;
    // No list can have this count, because masked offsets stay below it, so the first node's list
    // is written in any case.
    uint32_t lastCount = UINT32_MAX;
    // When set, up to eight indices are also written into the two index vectors.
    bool packed = false;
};

// The parts of a 108-byte render state block: blend (68 bytes), raster (16), depth (2),
// stencil (14), the stencil reference and the mask (bit 1 blend, 2 raster, 4 depth, 8
// stencil).
constexpr size_t kRenderStateBlendAt = 0;
constexpr size_t kRenderStateRasterAt = 68;
constexpr size_t kRenderStateDepthAt = 84;
constexpr size_t kRenderStateStencilAt = 86;
constexpr size_t kRenderStateStencilRefAt = 100;
constexpr size_t kRenderStateMaskAt = 104;
// The parts lie back to back: 68 + 16 = 84, 84 + 2 = 86, 86 + 14 = 100. A stencil description
// above 14 bytes would run into the reference value.
static_assert(sizeof(GfxBlendState) == 68 && sizeof(GfxRasterState) == 16 && sizeof(GfxDepthState) == 2 && sizeof(GfxStencilState) <= 14,
    "the render state block holds the device's state descriptions");

void WriteDrawBuiltinVector(DrawBatcher& batcher, int32_t index, const float value[4])
{
    batcher.GetBuiltins().SetVector(index, value);
    batcher.RecordBuiltinVector(index, value);
}

void SetPerObjectLightIndexProperties(PerObjectLightIndexState& state, DrawBatcher& batcher, uint32_t nodeIndex)
{
    const PerObjectLightLists& lists = *state.lists;
    // A node's list ends where the next node's begins, so entry nodeIndex + 1 must exist.
    // Otherwise the values of the previous draw stay in place.
    if (size_t(nodeIndex) + 1 >= lists.nodeOffsets.size())
        return;
    // With offsets 0x80000004 and 7 the list starts at 4 and has 3 entries.
    const uint32_t start = uint32_t(lists.nodeOffsets[nodeIndex]) & kDrawLightIndexOffsetMask;
    const uint32_t end = uint32_t(lists.nodeOffsets[nodeIndex + 1]) & kDrawLightIndexOffsetMask;
    const uint32_t count = end > start ? end - start : 0;
    // Compares the contents, not the positions: two nodes with equal lists stored at different
    // places share the values already set. Two empty lists match as well.
    if (count == state.lastCount)
    {
        bool same = true;
        for (uint32_t i = 0; i < count && same; ++i)
            same = lists.lightIndices[start + i].index == lists.lightIndices[state.lastStart + i].index;
        if (same)
            return;
    }
    state.lastStart = start;
    state.lastCount = count;
    if (state.packed)
    {
        int32_t packed[8] = {};
        for (uint32_t i = 0; i < std::min(count, 8u); ++i)
            packed[i] = lists.lightIndices[start + i].index;
        float vectors[2][4];
        // Copies the bits rather than converting, so the integer indices arrive unchanged in the
        // float vectors.
        std::memcpy(vectors, packed, sizeof(vectors));
        WriteDrawBuiltinVector(batcher, kDrawBuiltinVectorLightIndices0, vectors[0]);
        // The second vector is written only when the first is full. With 6 lights, indices 4 and 5
        // go there and the rest is zero; with 4 or fewer it keeps its earlier content.
        if (count > 4)
            WriteDrawBuiltinVector(batcher, kDrawBuiltinVectorLightIndices1, vectors[1]);
    }
    const float offsetAndCount[4] = {float(start), float(count), 0.0f, 0.0f};
    WriteDrawBuiltinVector(batcher, kDrawBuiltinVectorLightIndicesOffsetAndCount, offsetAndCount);
}
} // namespace

void CreateRenderStateSet(RenderStateOverride& out, GfxDevice& device, const uint8_t* block)
{
    // Starts from the defaults, so parts whose mask bit is clear hold nothing from an earlier use.
    // A mask of 5, for example, creates just the blend and depth states.
    out = RenderStateOverride();
    uint32_t mask;
    std::memcpy(&mask, block + kRenderStateMaskAt, sizeof(mask));
    out.flags = mask & 15u;
    if ((mask & 1u) != 0)
    {
        GfxBlendState blend;
        std::memcpy(&blend, block + kRenderStateBlendAt, sizeof(blend));
        out.blend = device.CreateBlendState(blend);
    }
    if ((mask & 2u) != 0)
    {
        GfxRasterState raster;
        std::memcpy(&raster, block + kRenderStateRasterAt, sizeof(raster));
        out.raster = device.CreateRasterState(raster);
    }
    if ((mask & 4u) != 0)
    {
        GfxDepthState depth;
        std::memcpy(&depth, block + kRenderStateDepthAt, sizeof(depth));
        out.depth = device.CreateDepthState(depth);
    }
    if ((mask & 8u) != 0)
    {
        GfxStencilState stencil;
        std::memcpy(&stencil, block + kRenderStateStencilAt, sizeof(stencil));
        out.stencil = device.CreateStencilState(stencil);
        std::memcpy(&out.stencilRef, block + kRenderStateStencilRefAt, sizeof(out.stencilRef));
    }
}

// Picks the set whose tag equals the shader's RenderType, else the default set, else null. A
// shader that is null or has no runtime shader is looked up as -1.
const RenderStateOverride* FindRenderStateSet(const RenderStateSets& sets, const Shader* shader)
{
    const RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    static const int32_t renderType = GetShaderTagID(EngineString("RenderType"));
    const int32_t tag = runtime != nullptr ? runtime->GetTag(renderType, false) : -1;
    for (const std::pair<int32_t, RenderStateOverride>& entry : sets.byTag)
        if (entry.first == tag)
            return &entry.second;
    return sets.hasDefault ? &sets.defaultSet : nullptr;
}

void BuildRenderStateSets(RenderStateSets& sets, GfxDevice& device, const RenderStateEntry* states, size_t stateCount)
{
    for (size_t i = 0; i < stateCount; ++i)
    {
        const RenderStateEntry& entry = states[i];
        // Render type 0 marks the default set. As with the tags, the first entry wins and later
        // ones create no device states.
        if (entry.renderType == 0)
        {
            if (!sets.hasDefault)
            {
                CreateRenderStateSet(sets.defaultSet, device, entry.stateBlock);
                sets.hasDefault = true;
            }
            continue;
        }
        // The first entry for a tag wins.
        const bool known = std::any_of(sets.byTag.begin(), sets.byTag.end(),
            [&](const std::pair<int32_t, RenderStateOverride>& set) { return set.first == entry.renderType; });
        if (known)
            continue;
        RenderStateOverride set;
        CreateRenderStateSet(set, device, entry.stateBlock);
        sets.byTag.emplace_back(entry.renderType, set);
    }
}

// Draws the items in the given order and joins only neighbours, so the quality of the batches
// depends on the sort. For each item it first runs callbacks that are due, then sets the
// per-object data, then decides whether the open batch can go on, and finally adds the item.
DrawBatcher::Stats DrawRenderItems(const DrawItem* items, size_t count, const SharedRenderData& data, const DrawRenderersCommand& command,
    const RenderStateEntry* states, size_t stateCount, ShaderPassContext& context)
{
    const uint32_t batching = uint32_t(command.settings.flags);
    const uint32_t configuration = uint32_t(command.settings.rendererConfiguration);
    const RenderNodeQueue& queue = data.nodes;
    DrawBatcher batcher(nullptr, queue, (batching & 1u) != 0, (batching & 2u) != 0);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();

    RenderStateSets sets;
    BuildRenderStateSets(sets, device, states, stateCount);
    // The per-object data the draw asks for, each set only when it changes.
    ProbeSHState probeSH;
    InitProbeSHState(probeSH, batcher, context, nullptr);
    ProbeVolumeState volumeState;
    InitProbeVolumeState(volumeState, batcher, nullptr);
    ReflectionProbeState reflections;
    InitReflectionProbeState(reflections, batcher, nullptr);
    ReflectionProbeSampleData nodeReflections;
    LightmapSTState lightmaps;
    lightmaps.Init(batcher, &context);
    // The lightmap scale and offsets last given to the job: a lightmapped node with the
    // same values leaves them (and the batch) as they are.
    bool lightmapApplied = false;
    bool lastLightmapped = false;
    Vector4f lastLightmapST[2];
    PerObjectLightIndexState lightIndices;
    lightIndices.lists = command.cullResults != nullptr ? command.cullResults->perObjectLights : nullptr;
    lightIndices.packed = (configuration & kDrawPerObjectLightIndices8) != 0;
    // Null when probe volumes are off, which skips the volume step for all items.
    const ProbeVolumeDataList* volumes = data.probeVolumes.enabled ? &data.probeVolumes : nullptr;

    // The callback nodes (skybox-like draws queued by render queue) run between the
    // items of the queues around theirs; those below the draw's range are not its own.
    uint32_t extra = 0;
    while (extra < queue.GetExtraNodeCount() && queue.GetExtraNode(extra).renderQueue < command.filter.renderQueueMin)
        ++extra;
    int32_t currentQueue = command.filter.renderQueueMin;
    // Runs the callbacks up to and including the given queue and moves extra past them, so none
    // runs twice within this call. Nodes of another type are stepped over without a flush.
    auto runExtraNodes = [&](int32_t upTo, bool flushFirst) {
        bool flushed = !flushFirst;
        for (; extra < queue.GetExtraNodeCount() && queue.GetExtraNode(extra).renderQueue <= upTo; ++extra)
        {
            const RenderExtraNode& node = queue.GetExtraNode(extra);
            if (node.type != 1)
                continue;
            // Items gathered so far must be drawn before the callback draws, or they would end up
            // behind it. The flush waits for the first callback that is really due.
            if (!flushed)
            {
                batcher.Flush(kBatchBreakChanged);
                flushed = true;
            }
            // An earlier instanced batch may have left this keyword on in the shared context.
            context.keywords.Disable(kKeywordInstancingOn);
            if (node.callback != nullptr)
                node.callback(queue, extra, context);
        }
    };

    // Null means that no batch can be continued, so the next item opens a new one.
    const DrawItem* previous = nullptr;
    uint32_t batchKeywordWord = 0;
    ShadowCasterSheetMemory sheets;
    for (size_t i = 0; i < count; ++i)
    {
        const DrawItem& item = items[i];
        const RenderNode& node = queue.GetNode(item.nodeIndex);
        // Only a step up to a higher queue runs callbacks: an item of queue 2500 after one of 2000
        // first runs those up to and including 2500.
        if (item.renderQueue > currentQueue)
        {
            currentQueue = item.renderQueue;
            const uint32_t before = extra;
            runExtraNodes(currentQueue, true);
            // The callback was given the context and may have changed it, so the next item has to
            // apply its pass again.
            if (extra != before)
                previous = nullptr;
        }
        const bool odd = (node.rendererData.transformInfo.transformType & kDrawTransformOddNegativeScale) != 0;
        const int fadeMode = GetLODFadeMode(node.lodFade);
        // The node's keyword word, less bit value 2 for a node lit by a lightmap or by
        // blended probes.
        uint32_t keywordWord = node.flags;
        if ((configuration & (kDrawPerObjectLightIndices | kDrawPerObjectLightIndices8)) != 0 && lightIndices.lists != nullptr)
            SetPerObjectLightIndexProperties(lightIndices, batcher, item.nodeIndex);
        if ((configuration & kDrawPerObjectLightmaps) != 0)
        {
            const bool lightmapped = IsNodeLightmapped(node);
            const Vector4f* st = node.rendererData.lightmapST;
            // The scale and offset are compared only for a lightmapped node; two nodes without
            // lightmaps in a row need no update, whatever values they carry.
            if (!lightmapApplied || lightmapped != lastLightmapped ||
                (lightmapped && (st[0] != lastLightmapST[0] || st[1] != lastLightmapST[1])))
            {
                lightmaps.Apply(node);
                lightmapApplied = true;
                lastLightmapped = lightmapped;
                lastLightmapST[0] = st[0];
                lastLightmapST[1] = st[1];
            }
            // The mask makes 0xFFFE and 0xFFFF both count as "no lightmap". An index such as 5 is
            // a real one and clears the bit.
            if ((node.rendererData.lightmapIndex[0] & 0xFFFEu) != 0xFFFEu)
                keywordWord &= ~2u;
        }
        if ((configuration & kDrawPerObjectLightProbe) != 0)
        {
            const int32_t usage = ComputeLightProbeSampleMode(data.lightProbeContext.flags, node, false);
            probeSH.Apply(data.lightProbeContext, node, usage);
            if (usage >= 2)
                keywordWord &= ~2u;
        }
        if ((configuration & kDrawPerObjectLightProbeProxyVolume) != 0 && volumes != nullptr)
            SetProbeVolumeForNode(volumeState, *volumes, node.lightProbeProxyVolumeIndex);
        if ((configuration & kDrawPerObjectReflectionProbes) != 0)
        {
            GetRenderNodeReflectionProbeData(&data, node, nodeReflections);
            // A bytewise comparison can at worst report a difference that does not matter, which
            // only sets the same values once more.
            if (std::memcmp(&nodeReflections, &reflections.sample, sizeof(nodeReflections)) != 0)
            {
                reflections.sample = nodeReflections;
                ApplyReflectionProbes(batcher, nodeReflections);
            }
        }
        batcher.SetLODFade(scope, node.lodFade);
        if ((configuration & kDrawPerObjectMotionVectors) != 0)
        {
            // The previous matrix belongs to one object, so the pending item must be drawn before
            // its values are overwritten. With motion vectors on, no two items therefore share a
            // batch.
            batcher.Flush(kBatchBreakChanged);
            BuiltinShaderParamValues& builtins = batcher.GetBuiltins();
            builtins.SetMatrix(kDrawBuiltinMatrixPreviousVP, command.settings.sorting.previousVPMatrix);
            builtins.SetMatrix(kDrawBuiltinMatrixNonJitteredVP, command.settings.sorting.nonJitteredVPMatrix);
            builtins.SetMatrix(kDrawBuiltinMatrixPreviousM, node.rendererData.transformInfo.prevWorldMatrix);
            // x tells the shader whether the node has last-position data to read.
            const float motion[4] = {DrawNodeHasLastPositions(node) ? 1.0f : 0.0f, DrawNodeMotionMode(node) == 2 ? 0.0f : 1.0f, -0.001f, 0.0f};
            // The second component is 0 for motion mode 2 and 1 for the other modes.
            // BuildDrawItems keeps mode 2 nodes even if they did not move.
            WriteDrawBuiltinVector(batcher, kDrawBuiltinVectorMotionVectorsParams, motion);
        }
        // The batch goes on for the same material, pass, transform sign (only the
        // negative-scale bit of the transform type: the device reads no other), fade mode and
        // lightmaps; an instanced batch also needs the same keyword bits 1-2; different
        // property values need an instanced batch whose layout the node's block fits
        // (reasons 12 and 13 otherwise).
        int32_t reason = kBatchBreakChanged;
        // The reason stays "changed" unless all the tests below pass; only then do the property
        // sheets decide.
        if (previous != nullptr && previous->material == item.material && previous->pass == item.pass)
        {
            const RenderNode& last = queue.GetNode(previous->nodeIndex);
            if (((last.rendererData.transformInfo.transformType ^ node.rendererData.transformInfo.transformType) & kDrawTransformOddNegativeScale) == 0 &&
                GetLODFadeMode(last.lodFade) == fadeMode && DrawLightmapWord(last) == DrawLightmapWord(node))
            {
                const bool instancedBatch = batcher.GetInstancingLayout() != nullptr;
                // The comparison is with the keyword word that opened the batch, not with the
                // previous item's, since the pass was applied with that one. Words 2 and 4 differ
                // in the tested bits, while 8 and 0 do not.
                if (!(instancedBatch && ((keywordWord ^ batchKeywordWord) & 6u) != 0))
                    reason = sheets.Test(instancedBatch, node.propertySheetHashes[0], batcher.GetRecordedPropertyHash(), node.propertySheetHashes[1],
                        instancedBatch && batcher.IsNodeSheetCompatible(node));
            }
        }
        if (reason != kBatchBreakNone)
        {
            // The flush comes before any state change, because the pending items were collected
            // under the old keywords, culling sign and lightmaps.
            batcher.Flush(reason);
            context.SetLODFadeKeywords(fadeMode);
            SetOddNegativeScale(device, odd);
            // Lightmap and fade settings go into the context first, since ApplyShaderPass works
            // from that context.
            if ((configuration & kDrawPerObjectLightmaps) != 0 && data.lightmapFrameData != nullptr)
            {
                LightmapIndices indices;
                indices.staticIndex = node.rendererData.lightmapIndex[0];
                indices.dynamicIndex = node.rendererData.lightmapIndex[1];
                SetLightmapState(*data.lightmapFrameData, indices, context);
            }
            batcher.ApplyShaderPass(
                context, *item.material, item.shader, item.pass, item.passIndex, keywordWord, false, nullptr, FindRenderStateSet(sets, item.shader));
            batchKeywordWord = keywordWord;
            // Remembers the opening node's sheet, against which later items are tested.
            sheets.Open(node.propertySheetHashes[1], batcher.IsNodeSheetCompatible(node));
        }
        // Each item is added, whether it continues the batch or has just opened one.
        batcher.Add(DrawBatcherItem{item.nodeIndex, item.subMeshIndex});
        previous = &item;
    }
    // The last batch is still open after the loop. Once it is ended, the remaining callbacks need
    // no flush of their own.
    batcher.EndBatch();
    runExtraNodes(command.filter.renderQueueMax, false);
    // Leaves the caller's context without the instancing keyword, whichever kind of batch came
    // last.
    context.keywords.Disable(kKeywordInstancingOn);
    return batcher.GetStats();
}
