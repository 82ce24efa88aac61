#pragma once

#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/ScriptableRenderContext.h"
#include "Runtime/shaders/RuntimePassState.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

class GfxDevice;
class RenderNodeQueue;
class Shader;
struct MaterialSharedState;
struct RenderNode;
struct RuntimePass;
struct SharedRenderData;

// The sort criteria of a draw of visible renderers (DrawRendererSortSettings::flags).
enum DrawRendererSortFlags : uint32_t
{
    kDrawSortSortingLayer = 1,
    kDrawSortRenderQueue = 2,
    kDrawSortBackToFront = 4,
    kDrawSortCoarseFrontToBack = 8,
    kDrawSortBatching = 16,
    kDrawSortDrawOrder = 32,
};

// The per-object data a draw sets up (DrawRendererSettings::rendererConfiguration).
enum DrawRendererConfiguration : uint32_t
{
    kDrawPerObjectLightProbe = 1,
    kDrawPerObjectReflectionProbes = 2,
    kDrawPerObjectLightProbeProxyVolume = 4,
    kDrawPerObjectLightmaps = 8,
    kDrawPerObjectLightIndices = 16,
    kDrawPerObjectMotionVectors = 32,
    kDrawPerObjectLightIndices8 = 64,
};

// One drawn pass of one material slot of one render node.
struct DrawItem
{
    Shader* shader;
    // Bits 0-15 the node's property-block hash, 16-23 the material's render-state hash,
    // 24-31 its keywords and shader.
    uint32_t batchKey;
    uint32_t nodeIndex;
    int16_t renderQueue;
    uint16_t subMeshIndex;
    uint16_t reserved;
    uint16_t materialSlot;
    // Ascending is back to front: minus the squared distance (or the view-space z) of
    // the node's centre, minus its distance bias.
    float distance;
    float viewDepth;
    // The sub-mesh in bits 0-15, the node's batch word in 16-31.
    uint32_t subMeshAndBatch;
    uint32_t sortingKey;
    uint32_t sortingGroup;
    MaterialSharedState* material;
    RuntimePass* pass;
    int32_t passIndex;
};

// The material that replaces a draw's own, with one counted reference.
struct DrawOverrideMaterial
{
    MaterialSharedState* material;
    int32_t customRenderQueue;
    int32_t passIndex;
};

// The items of nodes [first, end) of the queue that pass the draw's filter: motion,
// layer, render queue, the named passes of the active subshader (a pass without a
// "LIGHTMODE" tag counts as "SRPDEFAULTUNLIT"), or the override material's pass.
void BuildDrawItems(const RenderNodeQueue& queue, const DrawRenderersCommand& command, const DrawOverrideMaterial* override,
    uint32_t first, uint32_t end, dynamic_array<DrawItem>& items);
// Whether a draws before b under the sort flags; node indices decide last.
bool CompareDrawItems(const DrawItem& a, const DrawItem& b, const RenderNode* nodes, uint32_t sortFlags);

// The ranges a draw of nodeCount nodes is cut into with `workers` worker threads:
// min(workers, 16, ceil(nodes / 256)), and at least one, also without workers (then
// drawn on the calling thread's device).
int32_t EstimateDrawRanges(size_t nodeCount, size_t workers);
// Splits count items (above 0) over at most `jobs` ranges of ceil(count / jobs) items,
// the last holding the rest; answers the number of ranges.
int32_t SplitDrawItems(size_t count, int32_t jobs, JobRange* ranges);

// The draw's sort of its items (Run's): by CompareDrawItems under the flags, nothing
// with flags 0.
void SortDrawItems(DrawItem* items, size_t count, const RenderNode* nodes, uint32_t sortFlags);

// One recorded draw of visible renderers on its way: Prepare (main thread, before the
// context's commands run) schedules a job that builds and sorts the draw items and
// splits them into at most 16 ranges; Execute (the command's turn) draws the ranges
// through the device's parallel entry. Reference counted; the executor holds the first
// reference until Execute.
class DrawRenderersJob
{
public:
    static constexpr int32_t kMaxRanges = 16;
    static constexpr size_t kNodesPerRange = 256;

    // Null, after "A valid CullResults must be assigned to DrawRenderers", without
    // cull results; null without nodes to draw.
    static DrawRenderersJob* Prepare(const DrawRenderersCommand& command, const RenderStateEntry* states);
    // Draws the ranges with copies of the pass context and drops the executor's
    // reference; null does nothing.
    static void Execute(DrawRenderersJob* job, ShaderPassContext& context);

    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // After the fence.
    const dynamic_array<DrawItem>& GetItems() const { return m_Items; }
    int32_t GetRangeCount() const { return m_JobCount.load(std::memory_order_acquire); }
    const JobRange& GetRange(int32_t index) const { return m_Ranges[index]; }
    JobWaitHandle& GetFence() { return m_Fence; }

    DrawRenderersJob();
    // Waits for the job, then drops the render data and the override material.
    ~DrawRenderersJob();
    DrawRenderersJob(const DrawRenderersJob&) = delete;
    DrawRenderersJob& operator=(const DrawRenderersJob&) = delete;

private:
    static void Run(void* userData);
    static void DrawRange(void* record, void* userData);

    std::atomic<int32_t> m_RefCount{1};
    JobWaitHandle m_Fence;
    dynamic_array<DrawItem> m_Items;
    DrawRenderersCommand m_Command;
    dynamic_array<RenderStateEntry> m_States;
    SharedRenderData* m_Data = nullptr;
    JobRange m_Ranges[kMaxRanges] = {};
    std::atomic<int32_t> m_JobCount{0};
    DrawOverrideMaterial* m_Override = nullptr;
};

// A draw's render states, converted for the device: the entry of tag 0 as the default,
// the first entry of every other "RenderType" tag value by tag.
struct RenderStateSets
{
    RenderStateOverride defaultSet;
    bool hasDefault = false;
    std::vector<std::pair<int32_t, RenderStateOverride>> byTag;
};
// A 108-byte block (blend, raster, depth, stencil, stencil reference, mask) as device
// state objects, those its mask names.
void CreateRenderStateSet(RenderStateOverride& out, GfxDevice& device, const uint8_t* block);
void BuildRenderStateSets(RenderStateSets& sets, GfxDevice& device, const RenderStateEntry* states, size_t stateCount);
// The set of the shader's "RenderType" tag, else the default, else none.
const RenderStateOverride* FindRenderStateSet(const RenderStateSets& sets, const Shader* shader);

// Draws items in the given order through a DrawBatcher on the calling thread's device,
// with the draw's batching switches and the per-object data it asks for (light probes,
// reflection probes, probe volumes, lightmaps, per-object light indices, motion
// vectors), each set when it changes; the queue's callback nodes run between the items
// of the queues around theirs. Consecutive items of one material, pass, mirror sign,
// fade mode, lightmaps and property block share a batch; a pass is applied with the
// render states of its shader's "RenderType" tag. Answers what the batcher drew.
DrawBatcher::Stats DrawRenderItems(const DrawItem* items, size_t count, const SharedRenderData& data, const DrawRenderersCommand& command,
    const RenderStateEntry* states, size_t stateCount, ShaderPassContext& context);
