#pragma once

#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/memory/PageAllocator.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct IndexList;
struct SceneNodeSpan;
struct SceneNode;
struct LODDataArray;
class JobBatchDispatcher;
struct RenderNodePrepareContext;

// Preparation flags.
enum RenderNodePrepareFlags : int32_t
{
    kRenderNodePrepareProjectors = 1 << 0,
    kRenderNodePrepareProbeData = 1 << 1,
};

constexpr int kRenderNodeSourceCount = 5;
constexpr int kRenderNodeMaxJobs = 16;
constexpr int kRenderNodeCallbackSlots = 16;

// A deferred item: built on the main thread by the end step.
struct RenderNodeDeferredItem
{
    int32_t listIndex;
    int32_t itemIndex;
};

// The record every builder receives: where to write and which items to consume.
struct RenderNodePrepareJob
{
    RenderNode* nodes;
    uint32_t writeIndex;
    uint32_t listIndex;
    uint32_t itemIndex;
    PageAllocatorCursor pageCursor;
    const int32_t* items;
    uint32_t itemLimit;
    uint32_t listCapacity;
    const SceneNodeSpan* source;
    dynamic_array<RenderNodeDeferredItem> deferred;
    RenderNodePrepareContext* context;

    RenderNodePrepareJob();
    // Leaves the current item to the main thread.
    void DeferNodeToMainThread();
};

// A builder consumes a run of items of one renderer type (see the contract in
// RenderNodePrepare.cpp).
typedef void (*RenderNodePrepareFunction)(RenderNodePrepareJob& job);
typedef uintptr_t (*RenderNodePrepareBeginFunction)();
typedef void (*RenderNodePrepareEndFunction)(uintptr_t userData);

struct RenderNodeCallbacks
{
    RenderNodePrepareBeginFunction begin;
    RenderNodePrepareEndFunction end;
    RenderNodePrepareFunction prepareMainThread;
    RenderNodePrepareFunction prepareThreaded;
};

// One per preparation, from begin to end.
struct alignas(16) RenderNodePrepareContext
{
    RenderNodeQueue* queue;
    uint32_t startNodeCount;
    const SceneNodeSpan* sources;
    const IndexList* lists;
    const LODDataArray* lodData;
    uint32_t lodDataCount;
    uint32_t jobCount;
    RenderNodePrepareJob jobs[kRenderNodeMaxJobs];
    JobWaitHandle fence;
    JobRange ranges[kRenderNodeMaxJobs];
    int32_t flags;
    uintptr_t typeUserData[kRenderNodeCallbackSlots];
    LightProbeContext lightProbeContext;
};

// Module registration, before any rendering.
void RegisterRenderNodeCallbacks(int32_t type, RenderNodePrepareFunction prepareMainThread, RenderNodePrepareFunction prepareThreaded,
    RenderNodePrepareBeginFunction begin, RenderNodePrepareEndFunction end);
const RenderNodeCallbacks& GetRenderNodeCallbacks(int32_t type);

// Sizes the queue and schedules the builder jobs; null (nothing done) for five empty
// lists. sources and lists hold five entries each and must outlive the preparation.
RenderNodePrepareContext* BeginRenderNodeQueuePrepare(RenderNodeQueue& queue, const SceneNodeSpan* sources, const IndexList* lists,
    const LODDataArray* lodData, uint32_t lodDataCount, int32_t flags, JobBatchDispatcher* batch);
// Waits for the jobs, builds the deferred items on the main thread and frees the
// context; true when the node count changed. False for null.
bool EndRenderNodeQueuePrepare(RenderNodePrepareContext* context);

// The probe context of the current lightmap and render settings (left as it is when
// there are no lightmap settings). Main thread.
void CaptureLightProbeContext(LightProbeContext& context);

// The scene node of the job's current item.
const SceneNode& GetRenderNodeJobSceneNode(const RenderNodePrepareJob& job);
// Its LOD fade from the preparation's LOD data (0 without a LOD group).
float GetRenderNodeJobLODFade(const RenderNodePrepareJob& job, const SceneNode& node);
