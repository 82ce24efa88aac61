#pragma once

#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/math/AABB.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/PageAllocator.h"
#include "Runtime/renderers/RendererBase.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct MaterialSharedState;
struct ShaderPassContext;
class RenderNodeQueue;

// One material slot of a node: a counted reference to the material's shared data and
// its custom render queue (-1 when the default material stood in).
struct RenderNodeMaterial
{
    MaterialSharedState* sharedMaterialData;
    int32_t customRenderQueue;
};

// One entry of a batch handed to a node's batch callback: the node index and the
// sub-mesh (subset) it draws.
struct DrawBatcherItem
{
    uint32_t nodeIndex;
    uint32_t subsetIndex;
};

// Draws node `nodeIndex` of the queue with the channels the active pass reads.
typedef void (*RenderNodeDrawCallback)(const RenderNodeQueue& queue, uint32_t nodeIndex, uint32_t channels, int32_t subMeshIndex);
// What a render loop allows a batch callback to do with the batch it hands over. (An
// instanced batch's per-instance layout reaches the callback through
// GetActiveInstancingLayout.)
struct RenderNodeBatchContext
{
    // Small meshes of consecutive items may be merged into one draw from the dynamic
    // vertex buffer: the loop's switch is on and the object draws with one pass. A
    // callback merges what needs no such copy (a static batch's ranges) either way.
    bool dynamicBatching = false;
};

// Draws a batch of nodes of one type at once.
typedef void (*RenderNodeDrawBatchCallback)(const RenderNodeQueue& queue, const DrawBatcherItem* items, uint32_t count,
    const RenderNodeBatchContext& context, uint32_t channels);
// Releases the node's per-type data when the queue is cleared.
typedef void (*RenderNodeCleanupCallback)(RenderNodeQueue& queue, uint32_t nodeIndex);

// Called by a render loop when its drawing reaches the extra node's render queue, with
// the pass context the loop draws with.
typedef void (*RenderExtraNodeCallback)(const RenderNodeQueue& queue, uint32_t extraIndex, ShaderPassContext& context);

// A node of the queue that is not drawn but run when drawing reaches its render queue
// (type 1: a before-queue callback). The queue keeps them in render-queue order.
struct RenderExtraNode
{
    int32_t type;
    int32_t renderQueue;
    RenderExtraNodeCallback callback;
    void* userData;
};

// The flat, self-contained draw record of one visible renderer for one render. Plain
// memory: the preparation's combine step moves nodes with a byte copy.
struct RenderNode
{
    // Bit 1 of the mesh renderer's flags: the node is not statically batched.
    static constexpr uint32_t kMeshNotStaticBatched = 1u << 1;
    static constexpr uint16_t kNoProbeIndex = 0xFFFF;

    // The renderer's data block, copied whole; the node holds one reference to its
    // custom property sheet (none when null).
    RendererData rendererData;
    uint32_t reserved0;
    int32_t layer;
    int32_t materialCount;
    // The node's sort word, set by a type's builder (the mesh renderer: an identifier
    // of its mesh); 0 by default.
    uint32_t typeWord;
    float lodFade;
    // Added to the node's distance in the camera's transparency sort (particle
    // renderers set it); 0 by default.
    float sortingFudge;
    uint8_t lodMask;
    uint32_t reserved1;
    // The custom property sheet's value hash and layout hash; 0 without a sheet.
    uint32_t propertySheetHashes[2];
    uint16_t lightProbeProxyVolumeIndex;
    uint16_t drawOrder;
    uint16_t probeAnchorIndices[2];
    AABB probeBounds;
    LightProbeSample lightProbeSample;
    // materialCount entries in the queue's pages; null when materialCount < 1.
    RenderNodeMaterial* materials;
    // Per-type data in the queue's pages (the mesh renderer's MeshRenderingData).
    void* customData;
    RenderNodeDrawCallback drawCallback;
    // The draw the motion-vector pass uses for a node with last-position data (bit 1 of
    // the renderer flags); the skinned renderer's draws with last frame's vertices.
    RenderNodeDrawCallback drawImmediateCallback;
    RenderNodeDrawBatchCallback drawBatchCallback;
    RenderNodeCleanupCallback cleanupCallback;
    uint32_t flags;
    uint32_t typeValue;
    int32_t rendererInstanceId;
    RendererBase* renderer;
};

// The render nodes of one render, with the pages their auxiliary data lives in and
// the fences of jobs that still read them. Filled once by a preparation
// (RenderNodePrepare.h), read by the render loops, then destroyed.
class RenderNodeQueue
{
public:
    explicit RenderNodeQueue(MemoryLabel label);
    // Runs the nodes' clean-up callbacks, drops their sheet and material references,
    // then releases every page.
    ~RenderNodeQueue();
    RenderNodeQueue(const RenderNodeQueue&) = delete;
    RenderNodeQueue& operator=(const RenderNodeQueue&) = delete;

    RenderNode* GetNodes() { return m_Nodes.data(); }
    const RenderNode* GetNodes() const { return m_Nodes.data(); }
    RenderNode& GetNode(uint32_t index) { return m_Nodes[index]; }
    const RenderNode& GetNode(uint32_t index) const { return m_Nodes[index]; }
    dynamic_array<RenderNode>& GetNodeArray() { return m_Nodes; }

    // The valid nodes at the front of the array.
    uint32_t GetNodeCount() const { return m_NodeCount; }
    void SetNodeCount(uint32_t count) { m_NodeCount = count; }
    uint32_t GetProjectorNodeCount() const { return m_ProjectorNodeCount; }
    void SetProjectorNodeCount(uint32_t count) { m_ProjectorNodeCount = count; }

    PageAllocator& GetPageAllocator() { return m_Pages; }
    // The cursor of main-thread fills (AddAsRenderNode); jobs have their own.
    PageAllocatorCursor& GetMainThreadCursor() { return m_MainThreadCursor; }
    // `bytes` (rounded to 16) from the cursor's page, a fresh page of at least 32 KiB
    // when it lacks room; null only when the allocator is out of pages.
    void* AllocateNodeData(PageAllocatorCursor& cursor, size_t bytes);

    // The extra nodes, in render-queue order; an added node goes after those of its
    // queue.
    uint32_t GetExtraNodeCount() const { return uint32_t(m_ExtraNodes.size()); }
    const RenderExtraNode& GetExtraNode(uint32_t index) const { return m_ExtraNodes[index]; }
    void AddExtraNode(const RenderExtraNode& node);

    void AddJobFence(const JobWaitHandle& fence);
    // Waits for every fence that reads the nodes, then forgets them.
    void SyncPrepareJobs();
    size_t GetJobFenceCount() const { return m_JobFences.size(); }

private:
    void ClearNodes();

    dynamic_array<RenderNode> m_Nodes;
    PageAllocator m_Pages;
    PageAllocatorCursor m_MainThreadCursor;
    uint32_t m_NodeCount = 0;
    uint32_t m_ProjectorNodeCount = 0;
    dynamic_array<JobWaitHandle> m_JobFences;
    dynamic_array<RenderExtraNode> m_ExtraNodes;
};

// Drops one counted reference to a property sheet; the last destroys it.
void ReleaseRenderNodePropertySheet(ShaderPropertySheet* sheet);
