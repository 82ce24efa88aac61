#pragma once

#include "Runtime/cameras/CullResults.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <cstdint>

// The occlusion system as the scene culling reads it. The cameras' answers through the
// occlusion module over the registry's tome (occlusion/RegistryOcclusionSystem.h);
// tests and tools may put their own in its place.
struct OcclusionVisibility;

class OcclusionSystem
{
public:
    virtual ~OcclusionSystem() = default;
    // The number of scene nodes the occlusion data covers (source 0).
    virtual uint32_t GetStaticNodeCount() const = 0;
    // A visibility handle whose result lands in `output` when merged.
    virtual int32_t CreateVisibility(IndexList* output) = 0;
    virtual void ReleaseVisibility(int32_t handle) = 0;
    // Part `part` of `partCount` of the query into the handle; true when the query is
    // unusable for this cull. Job threads, one part per job.
    virtual bool ComputeVisibility(int32_t handle, int32_t part, int32_t partCount, const SceneCullingParameters& parameters,
        int32_t extraWord) = 0;
    // Merges the parts' results into the first handle's list (visible list 0).
    virtual void MergeVisibility(const int32_t* handles, int32_t count) = 0;
    // Keeps the indices of `list` whose boxes the occlusion result shows.
    virtual void CullNodes(const AABB* bounds, IndexList& list) = 0;
    // The occlusion module's view of what the camera sees (the last static query's), for
    // the shadow caster queries; null when there is none.
    virtual const OcclusionVisibility* GetCameraVisibility() const { return nullptr; }
};

// The node filters of one culling job; each works in place on an index list.
// Appends the indices first..end-1 of `nodes` that pass the layer, scene mask,
// renderer, removal, shadows-only and LOD tests.
void FilterSceneNodes(const SceneCullingParameters& parameters, const SceneNode* nodes, uint64_t first, uint64_t end, IndexList& out);
// Keeps the indices whose box is not wholly behind one of the culling planes.
void FrustumCullNodes(const SceneCullingParameters& parameters, const AABB* bounds, IndexList& list);
// Keeps dynamic occludees in `list`, moves the others to `others`.
void SplitDynamicOccludees(const SceneNode* nodes, IndexList& list, IndexList& others);
void OcclusionCullNodes(const AABB* bounds, OcclusionSystem& occlusion, IndexList& list);
// Per-layer cull distances (mode 1 planar, 2 spherical, else none).
void LayerDistanceCullNodes(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list);
// The occlusion result of source 0: the pre-filter's tests (shadows-only last), then
// the layer distances.
void FilterOccludedStaticNodes(const SceneCullingParameters& parameters, const SceneNode* nodes, const AABB* bounds, IndexList& list);
// Appends other's indices to list and sorts list ascending.
void AppendAndSortIndices(IndexList& list, const IndexList& other);
int32_t CountNonEmptySources(const SceneCullingParameters& parameters);

// The culling jobs of the cull's sources, behind one fence, after the occlusion fence.
void ScheduleSceneCullingJobs(JobWaitHandle& fence, const JobWaitHandle& occlusionFence, CullResults& results);
// The occlusion queries (one job, or six with at least three workers).
void ScheduleOcclusionCullingJobs(JobWaitHandle& occlusionFence, CullResults& results);

// The per-type visibility callbacks the cull calls: Runtime/renderers/RendererVisibleCallbacks.h.

// The after-culling callbacks are the callback registry's cullAdditionalObjects list:
// called on the main thread once the culling jobs are done, in registration order,
// with the cull's parameters (its five sources among them) and its results (its five
// visible lists). The renderer registry registers its visibility update there, the
// terrain its trees' per-camera step. Registrants use the user-data form.
typedef CallbackRegistry::CullAdditionalCallbacks::FunctionWithUserData AfterCullingCallback;
// Runs that list with a cull's parameters and results (a shadow map runs it with its
// light's caster lists in place of the visible lists).
void CallAfterCullingCallbacks(CullResults& results);

// The whole cull of one camera: occlusion queries when the cull uses occlusion data,
// the source jobs, the jobs that collect the renderers wanting "OnWillRenderObject" or
// a per-type callback; then on the main thread the after-culling callbacks (among them
// the registry's became-visible and became-invisible notices), the "OnWillRenderObject"
// messages with the registry locked, and the per-type callbacks. Returns when every
// list is final. The lists must be allocated (InitVisibleLists).
void CullRenderersForCamera(CullResults& results);
