#pragma once

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/ProbeLightingState.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/threads/JobWaitHandle.h"

#include <cmath>
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

struct SceneNode;
class RendererBase;
class OcclusionSystem;
struct OcclusionShadowCasterBuffer;
class Shader;
struct ShadowCullingInput;
struct SharedLightmapSettingsData;
struct SortingLayerEntry;
class ScriptableRenderContext;
struct ScriptableCullingParameters;
struct ScriptVisibleLight;
struct ScriptVisibleReflectionProbe;
struct ShadowSplitData;
class ComputeBuffer;

// The five sources of a cull, by index.
enum CullingSource : int32_t
{
    kCullSourceOcclusionStatic = 0,
    kCullSourceDynamic = 1,
    kCullSourceGlobalIntermediate = 2,
    kCullSourceCameraIntermediate = 3,
    kCullSourceTerrain = 4,
    kCullSourceCount = 5,
};

// The last filter a cull may run: called per job with its part of the list.
typedef void (*CustomCullCallback)(const SceneNode* nodes, const AABB* bounds, IndexList& list, void* userData);

// How one camera culls the scene; filled by the camera before the culling jobs.
struct SceneCullingParameters
{
    static constexpr int kMaxCullingPlanes = 10;

    LODParameters lodParameters;
    Plane cullingPlanes[kMaxCullingPlanes] = {};
    int32_t cullingPlaneCount = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
    uint64_t sceneMask = 0x8000000000000000ull;
    // Planar mode: distances of planes with the far plane's (plane 5) normal;
    // spherical mode: distances from the camera, 0 no limit.
    float layerCullDistances[32] = {};
    // 0 none, 1 planar, 2 spherical.
    int32_t layerCullMode = 0;
    Vector3f cameraPosition = Vector3f(0, 0, 0);
    // The camera's position change as the camera keeps it (world space); stretched
    // particles are drawn against it.
    Vector3f cameraVelocity = Vector3f(0, 0, 0);
    // The camera's culling matrix, which the light culling projects the visible local
    // lights' spheres by to find their screen rects (none without it).
    Matrix4x4f worldToClip = Matrix4x4f::identity;
    bool hasWorldToClip = false;
    // With two eyes, the second eye's matrix (the first is worldToClip).
    Matrix4x4f stereoWorldToClip = Matrix4x4f::identity;
    int32_t eyeCount = 1;
    // How the light culling measures distances along the view: dist(p) = viewDirection .
    // p + viewPlaneOffset; local lights nearer than nearDistance or farther than
    // farDistance cross those planes, and only lights nearer than shadowDistance cast
    // shadows (none when it does not exceed nearDistance).
    Vector3f viewDirection = Vector3f(0, 0, 1);
    float viewPlaneOffset = 0.0f;
    float nearDistance = 0.0f;
    float farDistance = INFINITY;
    float shadowDistance = INFINITY;
    // Centre x, y, z and radius: local lights that cannot reach it cast no shadows.
    float shadowCullingSphere[4] = {};
    bool hasShadowCullingSphere = false;
    SceneNodeSpan sources[kCullSourceCount];
    // One view per LOD group manager id.
    const LODDataArray* lodDataArrays = nullptr;
    uint32_t lodDataArrayCount = 0;
    bool cullShadowCasters = false;
    bool useOcclusionCulling = false;
    // Light culling runs with the pass (CullRenderersForCamera).
    bool cullLights = false;
    int32_t renderingPath = 0;
    IndexList* visibleLists = nullptr;
    OcclusionSystem* occlusionData = nullptr;
    int32_t registryWord = 0;
    const void* extraOcclusionInput = nullptr;
    int32_t extraOcclusionWord = 0;
    CustomCullCallback customCull = nullptr;
    void* customCullUserData = nullptr;
};

// Copies the LOD parameters and up to 10 planes, stores their count and the layer
// mask; the scene mask becomes 0x8000000000000000 and the cull-distance mode 0.
void SetCullingPlanes(SceneCullingParameters& parameters, const LODParameters& lod, uint32_t layerMask, const Plane* planes, int32_t planeCount);
// An index array of `capacity` entries ("TempJobAlloc"), count 0; an earlier array is
// freed first.
void AllocateIndexList(IndexList& list, uint32_t capacity);
void FreeIndexList(IndexList& list);
// One list per span, each as large as its span.
void AllocateIndexListsForSpans(const SceneNodeSpan* spans, IndexList* lists);

struct SharedRenderData;

// A reflection probe as the cull sees it: its transform, its scene mask and whether it
// is visible in this cull.
struct ReflectionProbeEntry
{
    Matrix4x4f localToWorld;
    uint64_t sceneMask = 0x8000000000000000ull;
    uint8_t visible = 0;
};

// Sets each entry's visible flag: its mask shares a bit with sceneMask and its box
// lies inside the culling planes brought into the probe's frame (rotation undone, the
// translation kept). Scratch for ten planes: main thread.
void ComputeReflectionProbeVisibility(const Plane* planes, int32_t planeCount, uint64_t sceneMask, const AABB* bounds,
    ReflectionProbeEntry* entries, size_t count);

// The shadow casters of one light: five visible lists, their jobs' fence and the
// occlusion system's handle (-1 none). With wantsCasterBounds set before the caster
// culling, casterBounds is the union of the kept casters' boxes at the fence.
struct ShadowCullingRecord
{
    IndexList visibleLists[kCullSourceCount];
    JobWaitHandle fence;
    MinMaxAABB casterBounds;
    bool wantsCasterBounds = false;
    int32_t occlusionVisibility = -1;
    // A directional light's occlusion caster query (the occlusion module's), freed with
    // the results.
    OcclusionShadowCasterBuffer* occlusionCasterBuffer = nullptr;
};

// The camera values a script cull's directional shadow cascades are fitted to, as its
// culling parameters gave them.
struct ScriptCascadeCamera
{
    Matrix4x4f cameraToWorld = Matrix4x4f::identity;
    // Made from the projection near and far, field of view and aspect.
    Matrix4x4f implicitProjection = Matrix4x4f::identity;
    float projectionNear = 0.3f;
    float projectionFar = 1000.0f;
    float nearClip = 0.3f;
    float shadowDistance = 0.0f;
    bool orthographic = false;
    float fieldOfView = 60.0f;
};

// What one cull of one camera produces and every later stage reads.
struct CullResults
{
    CullResults();
    // Waits for the culling jobs, frees the lists and drops the shared render data.
    ~CullResults();
    CullResults(const CullResults&) = delete;
    CullResults& operator=(const CullResults&) = delete;

    // A scriptable pipeline's cull of the parameters (ScriptableRenderContext.cpp): the
    // camera culls' pipeline on new results ("TempJobAlloc"), with the parameters'
    // planes, masks, layer distances and flags; its jobs are done when it returns. Null
    // after logging the error of parameters without planes (count outside 1..10) or
    // without a camera.
    static CullResults* Cull(ScriptableRenderContext& context, const ScriptableCullingParameters& parameters);
    // Destroys and frees results of Cull; null does nothing.
    static void Destroy(CullResults* results);

    // What scripts read of a scriptable cull (ScriptableRenderContext.cpp). Visible
    // lights are the active lights that are not off-screen; they lead the list.
    int32_t GetVisibleLightCount() const;
    // The lights as scripts list them, in the active-light order: which 0 the visible
    // lights, which 1 the off-screen lights that still light visible objects.
    void FillVisibleLightLists(int32_t which, dynamic_array<ScriptVisibleLight>& out) const;
    // The enabled reflection probes inside the cull's planes whose scene mask shares a
    // bit with its scene mask, in the probe manager's order, then stably sorted by the
    // parameters' sort mode: 0 none, 1 ascending importance, 3 ascending importance then
    // larger box first, any other larger box first.
    void FillVisibleReflectionProbes(const ScriptableCullingParameters& parameters, dynamic_array<ScriptVisibleReflectionProbe>& out) const;
    // The per-object light lists: their entry count, and the visible-light index of
    // each entry uploaded from element 0 (refused, with an error, into a null buffer or
    // one smaller than the entries).
    int32_t GetLightIndicesCount();
    void FillLightIndices(ComputeBuffer* buffer);
    // The map has one entry per visible light (the identity after the cull). Setting it
    // renumbers the per-object lists (a negative entry drops the light); an array
    // shorter than the visible lights changes nothing and gives false.
    void GetLightIndexMap(dynamic_array<int32_t>& out) const;
    bool SetLightIndexMap(const int32_t* values, int32_t count);
    // The box of a visible light's shadow casters (zero when false): false, logging
    // "Out of range light index", for an index outside the visible lights; false for a
    // light without casters; else waits for the light's caster jobs.
    bool GetShadowCasterBounds(int32_t lightIndex, AABB& out);
    // The shadow views of a visible light with a caster record, as the cull took it: a
    // spot light's view and projection (no planes, no sphere); a point light's for one
    // cube face 0..5 (the face's view, its four planes through the light and a
    // projection of 90 degrees plus the bias); one cascade (splitIndex of splitCount, at
    // most 4) of a directional light, fitted by FitScriptDirectionalCascade with its
    // split sphere. False with identities and no planes or sphere otherwise; a
    // directional light without casters gets the unit box's orthographic projection.
    bool ComputeSpotShadowMatricesAndCullingPrimitives(int32_t lightIndex, Matrix4x4f& view, Matrix4x4f& projection, ShadowSplitData& split);
    bool ComputePointShadowMatricesAndCullingPrimitives(
        int32_t lightIndex, int32_t face, Matrix4x4f& view, Matrix4x4f& projection, ShadowSplitData& split, float fieldOfViewBias);
    bool ComputeDirectionalShadowMatricesAndCullingPrimitives(int32_t lightIndex, int32_t splitIndex, int32_t splitCount, const Vector3f& splitRatio,
        int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f& view, Matrix4x4f& projection, ShadowSplitData& split);

    // With occlusion data: list 0 as large as the occlusion system's count, and the
    // visibility handle that writes into it; without, no handle.
    void InitOcclusionList(OcclusionSystem* occlusion);
    // Lists 1 to 4 as large as their sources; list 0 too unless the occlusion list
    // was made.
    void AllocateVisibleLists(const SceneNodeSpan* sources);
    // Both from the parameters (their occlusion data when occlusion is used), and
    // points the parameters at the lists.
    void InitVisibleLists();
    // Waits for every culling fence: scene, occlusion, collection, shadow casters,
    // light culling, light bounds, then every light's shadow casters.
    void SyncCullingJobs();
    // Builds the shared render data (and prepares its nodes) on first demand.
    SharedRenderData* GetSharedRenderData();
    // Fills `queue` from the visible lists; true when it gained nodes.
    bool PrepareRenderNodes(int32_t flags, RenderNodeQueue& queue);

    JobWaitHandle occlusionFence;
    JobWaitHandle sceneCullingFence;
    // The light culling's completion, after the visibility jobs of its spot and point
    // lights.
    JobWaitHandle lightCullingFence;
    JobWaitHandle localLightVisibilityFence;
    JobWaitHandle lightBoundsFence;
    IndexList visibleLists[kCullSourceCount];
    bool useOcclusionCulling = false;
    // The occlusion system's visibility handle for list 0 (-1 none).
    int32_t occlusionVisibility = -1;
    JobWaitHandle visibilityFence;
    dynamic_array<RendererBase*> visibilityChanged;
    // The visible renderers whose GameObject handles "OnWillRenderObject", in list
    // order; filled by the collection jobs.
    dynamic_array<RendererBase*> willRenderObject;
    // Per visible list: whether one of its nodes handles "OnWillRenderObject"; set by
    // the scene culling's completion.
    bool listedWillRenderObject[kCullSourceCount] = {};
    dynamic_array<RendererBase*> visibleByType[kRendererTypeCount];
    ActiveLights activeLights;
    // One record per active light that casts shadows in this cull.
    dynamic_array<ShadowedLight> shadowedLights;
    // One byte per gathered spot or point light: whether its settings cast shadows.
    dynamic_array<uint8_t> lightShadowFlags;
    dynamic_array<ShadowCullingRecord> shadowCullingPerLight;
    SceneCullingParameters sceneCullingParameters;
    dynamic_array<LODDataArray> lodDataArrays;
    dynamic_array<SceneNode> terrainNodes;
    dynamic_array<AABB> terrainBounds;
    // The shadow culling input ("TempJobAlloc", owned) and its jobs' fence.
    ShadowCullingInput* shadowCullingData = nullptr;
    // Set by a scriptable cull from its parameters; the camera culls leave it unset and
    // their cascades read the shadow culling input.
    ScriptCascadeCamera scriptCascadeCamera;
    bool hasScriptCascadeCamera = false;
    JobWaitHandle shadowCullingFence;
    // From the occlusion data, for the per-light shadow culling: box indices, and each
    // box's minimum then maximum corner.
    dynamic_array<int32_t> occlusionBoxIndices;
    dynamic_array<Vector3f> occlusionBoxCorners;
    // 0, 1, 2, ... one per gathered light.
    dynamic_array<int32_t> lightIndices;
    bool culled = false;
    // The per-camera render callback of the scriptable context that culled, with its data.
    void (*perCameraCallback)(void*) = nullptr;
    void* perCameraCallbackData = nullptr;
    // Scripts ask for the box of each shadowed light's casters (ShadowCullingRecord).
    bool wantsShadowCasterBounds = false;
    // A scriptable cull's per-object light lists over the shared render data's nodes
    // ("TempJobAlloc", owned) and the fence of the job that builds them.
    PerObjectLightLists* perObjectLights = nullptr;
    JobWaitHandle perObjectLightFence;
    // The replacement shader the cull chose (null: materials draw with their own) and
    // the tag id of its tag.
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
    SharedRenderData* sharedRenderData = nullptr;
};

// A sorting group as the render loop sorts its members: the group's bounds and its
// layering key, by group index.
struct SortingGroupRenderData
{
    AABB bounds;
    uint32_t layeringKey = 0;
};

// Who fills a cull's sorting-group records (the sorting groups' manager registers
// itself at start-up); none leaves them empty.
typedef void (*SortingGroupDataSource)(dynamic_array<SortingGroupRenderData>& destination);
void SetSortingGroupDataSource(SortingGroupDataSource source);

// The render data built once per cull from its results; reference counted so that a
// render loop may hold it beyond the cull results.
struct alignas(16) SharedRenderData
{
    SharedRenderData();
    ~SharedRenderData();

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last reference waits for the node jobs and destroys the record.
    void Release();

    MemoryLabel label;
    std::atomic<int32_t> refCount{1};
    RenderNodeQueue nodes;
    RenderNodeQueue loopNodes;
    // A copy of the cull's lights (each referenced once more).
    ActiveLights activeLights;
    // Starts the per-object light lists for the lighting mode of the path that renders
    // (BuildPerObjectLightLists: 1 or less lists every node, 2 the light pre-pass and 3
    // deferred shading only the nodes their forward loops draw): nothing when they are
    // built or being built for that mode, else they are built anew on lightJobFence.
    // Main thread.
    void StartPerObjectLightLists(int32_t lightingMode);
    // The lists, done; those of every node when no path started them. Main thread.
    const PerObjectLightLists& GetPerObjectLightLists();

    // The per-object light lists over the nodes and the copied lights, the fence of their
    // jobs and the lighting mode they are for (-1: none started).
    JobWaitHandle lightJobFence;
    PerObjectLightLists perObjectLights;
    int32_t perObjectLightMode = -1;
    // Copies of the reflection probes' boxes and entries, each entry with its
    // visibility in this cull; the two-probe sample the render loop applies.
    dynamic_array<AABB> reflectionProbeBounds;
    dynamic_array<ReflectionProbeEntry> reflectionProbes;
    ReflectionProbeSampleData reflectionProbeSample;
    // The reflection probe manager's probe data set as the cull found it: the render
    // loops pick each node's probes from this copy, since they may draw in jobs after the
    // main thread has rebuilt the manager's arrays. Set only with a manager.
    ReflectionProbeDataSet reflectionProbeData;
    bool hasReflectionProbeData = false;
    // The proxy volumes' records of this frame, by the nodes' volume indices.
    ProbeVolumeDataList probeVolumes;
    dynamic_array<SortingLayerEntry> sortingLayers;
    // The sorting groups of the cull's nodes; a node of a group below this count sorts
    // by the group's bounds and key. Empty while no sorting group is collected.
    dynamic_array<SortingGroupRenderData> sortingGroups;
    LightProbeContext lightProbeContext;
    // One counted reference to the lightmap settings' shared data, or null.
    SharedLightmapSettingsData* lightmapFrameData = nullptr;
};
