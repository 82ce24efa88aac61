#pragma once

#include "Runtime/cameras/ScriptableRenderContext.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// The shadow draws of a scriptable render context. Consecutive DrawShadows commands of
// one light share one ShadowState, prepared at Submit: the light's visible casters as a
// render-node queue, its culling planes and matrix, and one split per command. A
// collection job turns the nodes into caster entries and culls them against the
// splits; each command then sorts the casters of its split in a job and draws them in
// the device's render jobs. States, records and contexts are reference counted and
// freed by whoever drops the last reference.

class GfxDevice;
class Shader;
struct MaterialSharedState;
struct RenderNodePrepareContext;
struct ShaderPassContext;

// One material slot of a caster node that has a shadow-caster pass.
struct ShadowCasterEntry
{
    int32_t subMeshIndex;
    int32_t subShaderIndex;
    Shader* shader;
    MaterialSharedState* material;
};

// One render node with caster entries [firstCaster, endCaster); bit s of splitMask: the
// node casts into split s.
struct ShadowCasterNodeEntry
{
    const AABB* bounds;
    int32_t nodeIndex;
    uint32_t splitMask;
    uint64_t firstCaster;
    uint64_t endCaster;
};

// Bits 0-15 depth 0..16383 (or the node's first static-batch sub-mesh), 16-23 the low
// byte of the sub-mesh, 24-39 the node's mesh word, 40-62 the material's state hash,
// 63 two-sided.
struct ShadowDrawSortEntry
{
    uint64_t key;
    int32_t nodeEntry;
    int32_t casterEntry;
};

struct ShadowState
{
    ShadowState();
    ~ShadowState();
    ShadowState(const ShadowState&) = delete;
    ShadowState& operator=(const ShadowState&) = delete;

    // The run's state, or null with the run's error: no results ("A valid CullResults
    // must be assigned to DrawShadows"), a light index that is not a shadow-casting
    // visible light ("Light index must be a valid shadow casting light"), or no caster
    // ("No valid shadow casters, …"). Starts the preparation of the casters' render
    // nodes. Main thread.
    static ShadowState* Prepare(const DrawShadowsSettings& first, int32_t runLength);
    // Finishes the render-node preparation (null: nothing).
    static void EndPrepare(ShadowState* state);
    // The collection job, then the release job after it (null: nothing).
    static void ScheduleJobs(ShadowState* state);

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Frees the state at the last reference.
    void Release();

    int32_t label;
    std::atomic<int32_t> refCount{1};
    JobWaitHandle fence;
    RenderNodePrepareContext* prepare = nullptr;
    RenderNodeQueue nodes;
    dynamic_array<ShadowCasterNodeEntry> casterNodes;
    dynamic_array<ShadowCasterEntry> casters;
    // The light's culling data: the cull's six shadow culling planes and the light's
    // local-to-world matrix.
    Plane lightPlanes[6];
    Matrix4x4f lightToWorld = Matrix4x4f::identity;
    dynamic_array<ShadowSplitData> splits;
};

// Job functions over a state: the caster collection (with the split culling) and the
// release of the collection's reference.
void CollectShadowCastersJob(void* state);
void ReleaseShadowStateJob(void* state);
// The context's release after the command loop: waits for the node preparation jobs
// first. Null: nothing.
void ReleaseShadowState(ShadowState* state);

// Sets every entry's split mask (split s is bit s mod 32). With split 0's sphere radius
// above 0 a caster's light-space position is tested against each split's sphere, and a
// caster whose centre and shadow end lie within 0.6 of a split's radius is kept out of
// the later splits; then each kept split's planes must not leave the box outside.
void CullShadowCasterSplits(ShadowCasterNodeEntry* entries, size_t count, const Matrix4x4f& lightToWorld, const ShadowSplitData* splits,
    size_t splitCount, const Plane lightPlanes[6]);

// The sort entries of the casters visible in the split mask, sorted by key.
void BuildShadowDrawSortEntries(const ShadowState& state, uint32_t splitMask, const Matrix4x4f& transform,
    dynamic_array<ShadowDrawSortEntry>& out);

// Draws the sort entries in order on the device, batching consecutive casters of one
// material state; culling is forced off for two-sided casters. Returns the draws added.
size_t DrawShadowCastersRange(GfxDevice& device, ShaderPassContext& context, const RenderNodeQueue& nodes, const ShadowCasterNodeEntry* nodeEntries,
    const ShadowCasterEntry* casters, const ShadowDrawSortEntry* entries, size_t count, bool batching);

// Executes one DrawShadows command of the state's run (split mask 1 << its place in
// the run): a sort job after the collection, then the device's render jobs. Null or a
// state without nodes: nothing.
void DrawShadowCasters(ShadowState* state, uint32_t splitMask, const ShaderPassContext& context);
