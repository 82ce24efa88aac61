#pragma once

#include "Runtime/cameras/PassItemSorting.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/shaders/ReplacementShaderSelection.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class RenderNodeQueue;
struct RuntimePass;
class Shader;
struct MaterialSharedState;
struct RenderNode;
struct SharedRenderData;

// The camera's depth and depth-normals passes: every drawable material slot of a queue
// becomes a pass item, the items are sorted in a job and split into render jobs that
// the device runs (on worker devices where it renders in parallel). The depth pass
// draws each slot's shadow-caster pass, batched; the depth-normals pass draws every
// pass of the replacement subshader chosen by a tag, one node at a time.

// What the render jobs of one pass drew, summed over its jobs.
struct DepthPassStats
{
    uint32_t jobs = 0;
    uint32_t items = 0;
    uint32_t batches = 0;
    uint32_t drawCalls = 0;
};

// Base of the reference-counted job records: the last Release destroys the record
// and frees it under its label.
struct RefCountedJobData
{
    explicit RefCountedJobData(MemoryLabel recordLabel) : label(recordLabel) {}
    virtual ~RefCountedJobData() = default;
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    MemoryLabel label;
    std::atomic<int32_t> refCount{1};
};

// The items of one pass with the render data whose nodes they draw (one reference
// held on it).
template<class Item>
struct PassList : RefCountedJobData
{
    PassList() : RefCountedJobData(kMemTempJobAlloc), items(kMemTempJobAlloc) {}
    ~PassList() override;
    // Holds one reference on the render data.
    void SetOwner(SharedRenderData* shared);
    const RenderNodeQueue& GetNodes() const;

    SharedRenderData* owner = nullptr;
    dynamic_array<Item> items;
    JobWaitHandle fence;
    Matrix4x4f viewMatrix;
    bool dynamicBatching = false;
    // Filled by the render jobs.
    std::atomic<uint32_t> batches{0};
    std::atomic<uint32_t> drawCalls{0};
};

struct ShadowCasterPassList : PassList<ShadowCasterPassItem>
{
    // The quality level's shadow projection (1: stable fit, split spheres).
    int32_t shadowProjection = 0;
    bool secondBatcherFlag = true;
};

struct ReplacementPassList : PassList<ReplacementPassItem>
{
};

// One render job: its device (set while it runs), its own copy of the caller's pass
// context and its range of items.
struct RenderPassJobData : RefCountedJobData
{
    RenderPassJobData() : RefCountedJobData(kMemTempJobAlloc), context(kMemTempJobAlloc) {}
    void ReleaseDevice() { device = nullptr; }

    class GfxDevice* device = nullptr;
    ShaderPassContext context;
    uint32_t first = 0;
    uint32_t count = 0;
};

// An entry of a render loop's visible list: a node, one of its material slots and the
// IEEE bits of its view-space depth.
struct VisibleListEntry
{
    uint32_t nodeIndex;
    int32_t materialSlot;
    uint32_t depthBits;
};

// What the depth job draws an item with: the slot's material, the item's shader, its
// shadow-caster pass and the batch test's draw-state word.
struct ShadowCasterDrawState
{
    MaterialSharedState* material = nullptr;
    Shader* shader = nullptr;
    RuntimePass* pass = nullptr;
    uint32_t drawState = 0;
    uint16_t unused[2] = {0xFFFF, 0xFFFF};
};
// Fills the draw state of the item of that node; gives the shadow-caster pass index,
// -1 (and no pass) when the item's subshader has none.
int32_t FillShadowCasterDrawState(ShadowCasterDrawState& state, const RenderNode& node, const ShadowCasterPassItem& item);

// The render jobs of n items on a device that renders on `threadCount` threads:
// min(n / 256 + 1, threadCount), at least 1.
uint32_t GetPassJobCount(uint32_t itemCount, int32_t threadCount);
// Ranges of n / jobCount items, the last job taking the rest.
void SplitPassItemsIntoJobs(uint32_t itemCount, uint32_t jobCount, uint32_t* firsts, uint32_t* counts);

// Whether the lists batch dynamically: the build's dynamic batching on and a threading
// mode other than the graphics-jobs ones.
bool PassListsUseDynamicBatching();

// The per-slot steps, separated for callers that build their own lists.
// Slots of queues above 2500 are left out unless anyQueue is set.
void AddShadowCasterPassItem(ShadowCasterPassList& list, uint32_t nodeIndex, const struct RenderNode& node, int32_t slot,
    const ReplacementShaderSelection& selection, uint32_t depthBits, bool anyQueue = false);
void AddReplacementPassItem(ReplacementPassList& list, uint32_t nodeIndex, const struct RenderNode& node, int32_t slot,
    const ReplacementShaderSelection& selection, uint32_t depthBits);

// Sort, split, run, release (the list's reference is dropped).
DepthPassStats ScheduleShadowCasterPassJobs(ShadowCasterPassList* list, ShaderPassContext& context);
DepthPassStats ScheduleReplacementPassJobs(ReplacementPassList* list, ShaderPassContext& context);
void RenderShadowCasterPassJob(RenderPassJobData* job, ShadowCasterPassList* list);
void RenderReplacementPassJob(RenderPassJobData* job, ReplacementPassList* list);

// The depth pass over every node of the render data's queue; nothing for an empty one.
DepthPassStats RenderDepthFromQueue(SharedRenderData& shared, const ReplacementShaderSelection& selection, bool noDynamicBatching,
    ShaderPassContext& context);
// The depth-normals pass with the replacement shader chosen by the tag ("RenderType").
DepthPassStats RenderDepthNormalsFromQueue(SharedRenderData& shared, Shader* replacement, const char* tag, ShaderPassContext& context);
// The same passes over a render loop's visible list of the render data's nodes;
// nothing for an empty list. Entries outside the nodes or their slots are left out.
// anyQueue: the depth of transparent slots too (the render loop's depth top-up).
DepthPassStats RenderDepthFromVisible(const dynamic_array<VisibleListEntry>& visible, SharedRenderData& shared,
    const ReplacementShaderSelection& selection, bool noDynamicBatching, ShaderPassContext& context, bool anyQueue = false);
DepthPassStats RenderDepthNormalsFromVisible(const dynamic_array<VisibleListEntry>& visible, SharedRenderData& shared, Shader* replacement,
    const char* tag, ShaderPassContext& context);
DepthPassStats RenderDepthNormalsWithSelection(const dynamic_array<VisibleListEntry>& visible, SharedRenderData& shared,
    const ReplacementShaderSelection& selection, ShaderPassContext& context);
