#pragma once

#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class RenderTexture;
class RendererBase;
class Shader;
struct ActiveLight;
struct CullResults;
struct SceneCullingParameters;
struct ShaderPassContext;
struct SharedLightData;

// One draw of a caster's material slot with its shadow-caster pass.
struct ShadowCasterDrawItem
{
    int32_t subMeshIndex;
    int32_t subShaderIndex;
    Shader* shader;
    MaterialSharedState* material;
};

// One caster render node with at least one draw item: its world box, node index, the
// cascades it is drawn into (bit n: cascade n) and its items [firstItem, endItem).
struct ShadowCasterRecord
{
    const AABB* worldBounds;
    uint32_t nodeIndex;
    uint32_t sliceMask;
    uint64_t firstItem;
    uint64_t endItem;
};

// One light's shadow map for one camera. Reference counted: the caller holds one
// reference, the preparation job another until it is done.
struct alignas(16) ShadowMapJob
{
    explicit ShadowMapJob(SharedLightData& light);
    virtual ~ShadowMapJob();

    std::atomic<int32_t> refCount{1};
    MemoryLabel label;
    SharedLightData* light;
    MinMaxAABB receiverBounds;
    int32_t shadowProjection = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t cubeMap = 0;
    int32_t resolutionShift = 0;
    int32_t customResolution = -1;
    float nearPlaneOffset = 0.0f;
    int32_t colorFormat = kShadowMapFormatNativeShadowMap;
    int32_t depthFormat = kShadowMapDepth16;
    MinMaxAABB casterBounds;
    ShadowCullingInput input;
    dynamic_array<ShadowCasterRecord> casters;
    dynamic_array<ShadowCasterDrawItem> drawItems;
    int32_t lightType = 1;
    float range = 0.0f;
    int32_t shadowType = 0;
    float shadowBias = 0.0f;
    float shadowNormalBias = 0.0f;
    float shadowNearPlane = 0.0f;
    Vector3f lightPosition = Vector3f(0, 0, 0);
    Vector3f lightDirection = Vector3f(0, 0, 1);
    RenderNodeQueue nodes;
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    JobWaitHandle prepareFence;
    ShadowCascadeInfo cascades[kMaxShadowCascades];
    Vector4f splitSpheres[kMaxShadowCascades];
    ShadowCascadeSplits splits;
    ShadowAtlasLayout layout;
    int32_t cascadesLaidOut = 0;
    Matrix4x4f cubeViews[6];
    Matrix4x4f cubeProjections[6];
    Matrix4x4f spotView;
    Matrix4x4f spotProjection;
    bool cascadedShadows = false;
    bool reversedDepth = false;
    int32_t qualityShadows = 0;
    float shadowDistance = 0.0f;
    Shader* replacementShader = nullptr;
    int32_t replacementTag = 0;
};

// Per renderer type (0 to 11): callbacks that see that type's shadow casters of each
// light whose shadow map starts, with the current camera's culling parameters (default
// ones without a current camera) and the light's world-to-local matrix. Main thread.
// Each type holds 65; a registration into a full list logs the failure and is dropped.
typedef void (*RendererTypeShadowCasterCallback)(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters,
    const Matrix4x4f& lightWorldToLocal);
void RegisterRendererTypeShadowCasterCallback(int32_t type, RendererTypeShadowCasterCallback callback);
void UnregisterRendererTypeShadowCasterCallback(int32_t type, RendererTypeShadowCasterCallback callback);

// Starts the shadow map of the shadowed light `shadowIndex` of the cull (its active
// light entry given); null when no map is rendered: an empty receiver box, no caster
// nodes, or a device without the map's texture kind.
ShadowMapJob* StartShadowMapJob(CullResults& results, const ActiveLight& light, int32_t shadowIndex, const MinMaxAABB& receiverBounds);
// Sets in which cascades (bit c: cascade c) each caster of a directional light is
// drawn. One cascade without sphere fitting leaves the masks alone. Otherwise masks
// start with every cascade, or, with sphere fitting (the stable fit's split spheres:
// centre, squared radius), with the valid cascades whose sphere the caster's shadow
// reaches, stopping at the first sphere that holds the caster and the end of its
// shadow. With more cascades, a cascade whose own caster planes (the camera slice it
// covers) leave the caster's box outside is cleared. lightToWorld: the light's axes.
void ComputeCasterCascadeMasks(ShadowCasterRecord* casters, size_t casterCount, const ShadowCascadeInfo* cascades, int cascadeCount,
    const Matrix4x4f& lightToWorld, const ShadowCullingInput& input, const Vector4f* cascadeSpheres, bool sphereFitting);
// Drops one reference; the last frees the job.
void ReleaseShadowMapJob(ShadowMapJob* job);
// The preparation job: light fields, draw items and caster records, and every matrix
// of the map (cube faces, spot view or the fitted cascades). Worker thread.
void ShadowMapPrepareJob(ShadowMapJob* job);
// Waits for the preparation and renders the casters into a temporary render texture
// named "Shadowmap" (the caller releases it); null when none can be had.
RenderTexture* RenderShadowMap(ShadowMapJob& job, ShaderPassContext& context, uint32_t renderTargetFlags);

// One part of a slice (cube face, cascade or the spot view): a run of the job's caster
// records drawn on one device job with its own pass-context copy. Holds a reference on
// the job, whose draw items, nodes and matrices it reads. Reference counted: 1 for
// RenderShadowMap, one more while the device has not run it.
struct alignas(16) ShadowCasterDrawContext
{
    ShadowCasterDrawContext(ShadowMapJob& job, const ShadowCasterRecord* first, size_t count, int32_t slice, bool dynamicBatching);
    virtual ~ShadowCasterDrawContext();
    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last frees the context.
    void Release();

    MemoryLabel label;
    std::atomic<int32_t> refCount{1};
    ShaderPassContext context;
    dynamic_array<ShadowCasterRecord> casters;
    bool dynamicBatching = false;
    int32_t slice = 0;
    ShadowMapJob* job;
};

// Copies the pass context into each draw context, without the stereo keywords (a
// shadow slice is rendered once, not per eye).
void PrepareShadowCasterDrawContexts(ShadowCasterDrawContext* const* contexts, size_t count, const ShaderPassContext& context);
// The device job of one part: wireframe off; a point light's part draws the casters
// within its cube face's side planes, other lights' parts the casters whose slice mask
// holds the part's cascade (0 for a spot light). Drops the device's reference.
void RenderShadowCastersJob(ShadowCasterDrawContext& draw);
// The same as the device's job function: its record is a ShadowCasterDrawContext.
void ShadowCasterDrawJobEntry(void* record, void* userData);

// Draws the casters of one slice (cube face, cascade or the spot view, whose matrices
// and viewport are set) with their shadow-caster passes, sorted by caster key.
// visible: one flag per record (null: the records' slice masks decide). Returns the
// number of draw entries.
size_t RenderShadowCasters(int32_t slice, const ShadowCullingInput& input, ShaderPassContext& context, const ShadowCasterRecord* records,
    size_t recordCount, const ShadowCasterDrawItem* items, const RenderNodeQueue& nodes, bool dynamicBatching, const int32_t* visible);
