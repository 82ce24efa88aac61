/*
 * Builds a queue's render nodes from five lists of scene node indices, in two halves.
 * BeginRenderNodeQueuePrepare sizes the node array, splits the items into ranges and schedules
 * PrepareJob over them; CombinePreparedNodes then closes the gaps the jobs leave.
 * EndRenderNodeQueuePrepare waits, builds what the jobs deferred, appends projector nodes and
 * frees the context. The halves must be paired, because the end callbacks, the final array size
 * and the freeing all belong to the second.
 */
#include "Runtime/renderers/RenderNodePrepare.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <cstring>
#include <new>

// Builder contract (threaded and main-thread forms alike): called with itemIndex below
// itemLimit; consumes items while they remain and their renderer type equals that of
// the first; for each writes a node at nodes[writeIndex] (and advances writeIndex),
// skips it, or (threaded only) defers it; leaves itemIndex at the first item not
// consumed and consumes at least one. Items whose scene node is pending removal are
// skipped.

namespace
{
RenderNodeCallbacks s_RenderNodeCallbacks[kRenderNodeCallbackSlots];

// Each item is an index into the source's nodes, so the look-up goes through two arrays. The item
// is not checked against itemLimit, so callers compare first.
RendererType ItemRendererType(const RenderNodePrepareJob& job, uint32_t item)
{
    const RendererBase* renderer = job.source->nodes[job.items[item]].renderer;
    return renderer != nullptr ? renderer->GetRendererType() : kRendererUnknown;
}

bool IsSkipped(const SceneNode& node)
{
    return node.IsRemovalPending() || node.renderer == nullptr;
}

// Types without a main-thread builder go to the main thread whole.
void DeferRunToMainThread(RenderNodePrepareJob& job)
{
    const RendererType type = ItemRendererType(job, job.itemIndex);
    // The body runs before the test, so at least one item is consumed; otherwise the loop in
    // PrepareJob would never advance.
    do
    {
        if (!IsSkipped(GetRenderNodeJobSceneNode(job)))
            job.DeferNodeToMainThread();
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit && ItemRendererType(job, job.itemIndex) == type);
}

// The main-thread path of types without a builder: the renderer's own AddAsRenderNode.
void AddRunAsRenderNodes(RenderNodePrepareJob& job)
{
    RenderNodeQueue& queue = *job.context->queue;
    const RendererType type = ItemRendererType(job, job.itemIndex);
    do
    {
        const SceneNode& node = GetRenderNodeJobSceneNode(job);
        if (!IsSkipped(node))
        {
            const int32_t written = node.renderer->AddAsRenderNode(queue, GetRenderNodeJobLODFade(job, node), int32_t(job.writeIndex));
            // A result of -1 means no node was written. With writeIndex at 7, -1 keeps it at 7 and
            // a returned 7 moves it to 8, so a refused item leaves no hole.
            if (written != -1)
                job.writeIndex = uint32_t(written) + 1;
        }
        ++job.itemIndex;
    } while (job.itemIndex < job.itemLimit && ItemRendererType(job, job.itemIndex) == type);
}

// Points the job at one list and the source of the same index. itemIndex and itemLimit are left as
// they were, so the caller must set both.
void LoadList(RenderNodePrepareJob& job, const RenderNodePrepareContext& context, uint32_t listIndex)
{
    const IndexList& list = context.lists[listIndex];
    job.listIndex = listIndex;
    job.items = list.indices;
    job.listCapacity = list.capacity;
    job.source = &context.sources[listIndex];
}

// Treats the five lists as one long sequence and handles the part inside this job's range. With
// list counts 100 and 50 and a range of 40 items from 80, end is 120: the first list gives items
// 80 to 99, the second items 0 to 19. Builders write at most one node per item, so the output
// stays inside the range too.
void PrepareJob(void* userData, unsigned jobIndex)
{
    RenderNodePrepareContext& context = *static_cast<RenderNodePrepareContext*>(userData);
    RenderNodePrepareJob& job = context.jobs[jobIndex];
    const JobRange& range = context.ranges[jobIndex];
    const uint64_t end = range.startIndex + range.count;
    uint64_t position = range.startIndex;
    uint64_t offset = 0;
    for (uint32_t l = 0; l < kRenderNodeSourceCount && position < end; ++l)
    {
        const uint32_t count = context.lists[l].count;
        if (count != 0 && position < offset + count)
        {
            LoadList(job, context, l);
            job.itemIndex = uint32_t(position - offset);
            job.itemLimit = uint32_t(std::min<uint64_t>(end - offset, count));
            while (job.itemIndex < job.itemLimit)
            {
                const RenderNodeCallbacks& slot = s_RenderNodeCallbacks[ItemRendererType(job, job.itemIndex)];
                if (slot.prepareMainThread != nullptr)
                    slot.prepareThreaded(job);
                else
                    DeferRunToMainThread(job);
            }
            position = offset + job.itemLimit;
        }
        offset += count;
    }
}

// Moves nodes from the tails of later jobs into the gaps behind earlier ones, so that
// the nodes end up contiguous at the front.
void CombinePreparedNodes(void* userData)
{
    RenderNodePrepareContext& context = *static_cast<RenderNodePrepareContext*>(userData);
    const uint32_t jobCount = context.jobCount;
    uint64_t counts[kRenderNodeMaxJobs];
    for (uint32_t j = 0; j < jobCount; ++j)
        counts[j] = context.jobs[j].writeIndex - context.ranges[j].startIndex;
    RenderNode* nodes = context.queue->GetNodes();
    // Example: starts 0, 4, 8 and counts 2, 4, 1. The gap at 2 takes node 8, the gap at 3 takes
    // node 7, and job 1 keeps nodes 4 to 6, so the node count is 7. The order of the nodes is not
    // kept.
    uint32_t donor = jobCount - 1;
    for (uint32_t b = 0; b + 1 < jobCount; ++b)
    {
        const uint64_t nextStart = context.ranges[b + 1].startIndex;
        while (context.ranges[b].startIndex + counts[b] < nextStart)
        {
            while (donor > b && counts[donor] == 0)
                --donor;
            if (donor <= b)
                break;
            // The count drops first because the last node sits at start + count - 1. The byte copy
            // hands over the node's references: the old slot ends up beyond the final count, so it
            // must not be released as well.
            --counts[donor];
            std::memcpy(static_cast<void*>(&nodes[context.ranges[b].startIndex + counts[b]]),
                &nodes[context.ranges[donor].startIndex + counts[donor]], sizeof(RenderNode));
            ++counts[b];
        }
    }
    // After the loop only the last job with nodes can be short of its range, so its end is the
    // total. Empty jobs behind it are ignored.
    uint64_t nodeCount = 0;
    for (uint32_t j = 0; j < jobCount; ++j)
    {
        if (counts[j] != 0)
            nodeCount = context.ranges[j].startIndex + counts[j];
    }
    context.queue->SetNodeCount(uint32_t(nodeCount));
}
} // namespace

void CaptureLightProbeContext(LightProbeContext& context)
{
    if (LightmapSettings* lightmaps = GetLightmapSettingsOrNull())
        context.Init(*lightmaps, GetRenderSettings());
}

RenderNodePrepareJob::RenderNodePrepareJob()
    : nodes(nullptr), writeIndex(0), listIndex(0), itemIndex(0), items(nullptr), itemLimit(0), listCapacity(0), source(nullptr),
      deferred(kMemTempJobAlloc), context(nullptr)
{
}

void RenderNodePrepareJob::DeferNodeToMainThread()
{
    // The list is stored with the item because one job's range can span several lists, and the end
    // step has to load the right one again.
    deferred.push_back(RenderNodeDeferredItem{int32_t(listIndex), int32_t(itemIndex)});
}

const SceneNode& GetRenderNodeJobSceneNode(const RenderNodePrepareJob& job)
{
    return job.source->nodes[job.items[job.itemIndex]];
}

float GetRenderNodeJobLODFade(const RenderNodePrepareJob& job, const SceneNode& node)
{
    const uint32_t group = node.GetLODGroupIndex();
    const RenderNodePrepareContext& context = *job.context;
    // Group 0 means no LOD group. The bounds checks here and below cover both levels of the
    // look-up: lodDataIndex picks the array, group the entry in it. Whatever the data does not
    // cover gets a fade of 0.
    if (group == 0 || node.lodMask == 0 || node.lodDataIndex >= context.lodDataCount)
        return 0.0f;
    const LODDataArray& data = context.lodData[node.lodDataIndex];
    if (group >= data.count || data.masks == nullptr || data.fades == nullptr)
        return 0.0f;
    return ComputeLODFade(node.lodMask, data.masks[group], data.fades[group]);
}

void RegisterRenderNodeCallbacks(int32_t type, RenderNodePrepareFunction prepareMainThread, RenderNodePrepareFunction prepareThreaded,
    RenderNodePrepareBeginFunction begin, RenderNodePrepareEndFunction end)
{
    if (type < 0 || type >= kRenderNodeCallbackSlots)
        return;
    s_RenderNodeCallbacks[type] = RenderNodeCallbacks{begin, end, prepareMainThread, prepareThreaded};
}

const RenderNodeCallbacks& GetRenderNodeCallbacks(int32_t type)
{
    // The mask wraps the type into the table instead of rejecting it, so 17 reads slot 1. This
    // works only while the slot count is a power of two.
    return s_RenderNodeCallbacks[type & (kRenderNodeCallbackSlots - 1)];
}

RenderNodePrepareContext* BeginRenderNodeQueuePrepare(RenderNodeQueue& queue, const SceneNodeSpan* sources, const IndexList* lists,
    const LODDataArray* lodData, uint32_t lodDataCount, int32_t flags, JobBatchDispatcher* batch)
{
    uint64_t total = 0;
    for (int i = 0; i < kRenderNodeSourceCount; ++i)
        total += lists[i].count;
    // Nothing has been allocated or resized yet, so the queue is untouched, and
    // EndRenderNodeQueuePrepare accepts the null. CombinePreparedNodes also relies on there being
    // work, since it computes jobCount - 1.
    if (total == 0)
        return nullptr;

    void* block = MallocWithLabel(sizeof(RenderNodePrepareContext), 16, kMemTempJobAlloc);
    RenderNodePrepareContext* context = new (block) RenderNodePrepareContext();
    context->queue = &queue;
    context->sources = sources;
    context->lists = lists;
    context->lodData = lodData;
    context->lodDataCount = lodDataCount;
    context->flags = flags;
    // The begin callbacks run before any job is scheduled, and each result is kept per type for
    // the matching end callback.
    for (int type = 0; type < kRenderNodeCallbackSlots; ++type)
        context->typeUserData[type] = s_RenderNodeCallbacks[type].begin != nullptr ? s_RenderNodeCallbacks[type].begin() : 0;

    // Room for a node per projector after the renderers' nodes. The array is sized
    // before any job runs, so jobs write into it without locking and it never moves
    // under them.
    const auto projectorCount = GetRendererHooks().projectorCount;
    const uint64_t projectors = (flags & kRenderNodePrepareProjectors) != 0 && projectorCount != nullptr ? projectorCount() : 0;
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    nodes.resize_uninitialized(size_t(total + projectors), true);

    context->jobCount = uint32_t(SplitIntoJobRanges(context->ranges, size_t(total), 128));
    CaptureLightProbeContext(context->lightProbeContext);
    for (uint32_t j = 0; j < context->jobCount; ++j)
    {
        RenderNodePrepareJob& job = context->jobs[j];
        job.nodes = nodes.data();
        job.context = context;
        job.writeIndex = uint32_t(context->ranges[j].startIndex);
    }
    // Read before scheduling, because CombinePreparedNodes overwrites the queue's count; the end
    // step compares its total with this value.
    context->startNodeCount = queue.GetNodeCount();

    if (batch != nullptr)
        batch->ScheduleJobParallelFor(context->fence, PrepareJob, context, context->jobCount, CombinePreparedNodes);
    else
        ScheduleJobParallelFor(context->fence, PrepareJob, context, context->jobCount, CombinePreparedNodes);
    return context;
}

bool EndRenderNodeQueuePrepare(RenderNodePrepareContext* context)
{
    if (context == nullptr)
        return false;
    if (!context->fence.IsEmpty())
        WaitForJobs(context->fence);

    RenderNodeQueue& queue = *context->queue;
    uint32_t count = queue.GetNodeCount();
    for (uint32_t j = 0; j < context->jobCount; ++j)
    {
        RenderNodePrepareJob& job = context->jobs[j];
        // Set even when the job deferred nothing: count is read back from it below, and until now
        // it holds a position in the job's own range.
        job.writeIndex = count;
        for (const RenderNodeDeferredItem& item : job.deferred)
        {
            LoadList(job, *context, uint32_t(item.listIndex));
            job.itemIndex = uint32_t(item.itemIndex);
            // A limit one past the item keeps a builder from running on into neighbours the job
            // has already handled.
            job.itemLimit = job.itemIndex + 1;
            while (job.itemIndex < job.itemLimit)
            {
                const RenderNodeCallbacks& slot = s_RenderNodeCallbacks[ItemRendererType(job, job.itemIndex)];
                if (slot.prepareMainThread != nullptr)
                    slot.prepareMainThread(job);
                else
                    AddRunAsRenderNodes(job);
            }
        }
        count = job.writeIndex;
    }
    queue.SetNodeCount(count);

    // Each projector adds its node after the renderers' nodes, in the set's order.
    uint32_t total = count;
    const auto prepareProjectors = GetRendererHooks().prepareProjectorNodes;
    if ((context->flags & kRenderNodePrepareProjectors) != 0 && prepareProjectors != nullptr)
        total += prepareProjectors(queue, count, context->jobs[0].pageCursor);
    // The queue's node count covers the renderers only; projector nodes sit behind it and are
    // counted separately.
    queue.SetProjectorNodeCount(total - count);
    // Cuts the array to the nodes really written. It was left uninitialized at its largest size,
    // and the queue's clean-up walks the whole array, so unwritten entries must not remain.
    queue.GetNodeArray().resize_uninitialized(total);

    for (int type = 0; type < kRenderNodeCallbackSlots; ++type)
    {
        if (s_RenderNodeCallbacks[type].end != nullptr)
            s_RenderNodeCallbacks[type].end(context->typeUserData[type]);
    }
    const bool changed = total != context->startNodeCount;
    context->~RenderNodePrepareContext();
    FreeWithLabel(context, kMemTempJobAlloc);
    return changed;
}
