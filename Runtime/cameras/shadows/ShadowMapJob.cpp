/*
 * Turns one light's culled shadow casters into a rendered shadow map in two stages.
 * StartShadowMapJob waits for the light's caster lists, runs the callbacks on them, sizes the map
 * and schedules ShadowMapPrepareJob, which collects draw items, bounds, matrices and cascade
 * masks. RenderShadowMap waits for that job's fence and then draws the spot view, the cube faces
 * or the cascades through device jobs that end in RenderShadowCasters. The ShadowMapJob is shared
 * by reference count, with the release job and the draw contexts as holders, and the last release
 * frees it. Fields that the prepare job writes may be read only after prepareFence.
 */
#include "Runtime/cameras/shadows/ShadowMapJob.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/DrawBatcher.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/RenderJobDeviceScope.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCasterKeys.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/math/RayQueries.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/renderers/RendererDrawingUtilities.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/renderers/RendererVisibleCallbacks.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ReplacementShaderSelection.h"
#include "Runtime/shaders/RuntimeShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderKeywords.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/utilities/CallbackArray.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Pass masks for the light's command buffers, one bit per slice: bits 0 to 5 are the cube faces (1
// << face), bits 6 to 9 the cascades (64 << cascade, together 960) and bit 10 the spot view.
// RenderShadowMap builds the per-slice bits by shifting, so these sums have to agree with it.
constexpr int32_t kShadowMapPointMask = 63;
constexpr int32_t kShadowMapDirectionalMask = 960;
constexpr int32_t kShadowMapSpotMask = 1024;
// Built-in vector indices of the light values the shadow passes read.
constexpr int32_t kShadowBuiltinWorldSpaceLightPos0 = 34;
constexpr int32_t kShadowBuiltinLightPositionRange = 42;
constexpr int32_t kShadowBuiltinLightProjectionParams = 43;
// Batch breaks of caster drawing: the two-sided bit or the material's sort bits of the key.
constexpr int32_t kShadowBreakTwoSided = 9;
constexpr int32_t kShadowBreakMaterialSort = 10;

// A box is empty while a whole corner still has the infinite value of ShadowEmptyBounds; one
// infinite axis is not enough.
bool ShadowBoundsEmpty(const MinMaxAABB& box)
{
    return (box.min.x == INFINITY && box.min.y == INFINITY && box.min.z == INFINITY) ||
        (box.max.x == -INFINITY && box.max.y == -INFINITY && box.max.z == -INFINITY);
}

// The corners start inverted, so the first box given to ShadowGrowBounds replaces them outright:
// min(inf, 3) is 3 and max(-inf, 7) is 7.
MinMaxAABB ShadowEmptyBounds()
{
    MinMaxAABB box;
    box.min = Vector3f(INFINITY, INFINITY, INFINITY);
    box.max = Vector3f(-INFINITY, -INFINITY, -INFINITY);
    return box;
}

void ShadowGrowBounds(MinMaxAABB& box, const AABB& add)
{
    const Vector3f lo = add.m_Center - add.m_Extent;
    const Vector3f hi = add.m_Center + add.m_Extent;
    box.min = Vector3f(std::min(box.min.x, lo.x), std::min(box.min.y, lo.y), std::min(box.min.z, lo.z));
    box.max = Vector3f(std::max(box.max.x, hi.x), std::max(box.max.y, hi.y), std::max(box.max.z, hi.z));
}

ShadowMapDeviceCaps ShadowDeviceCaps()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    ShadowMapDeviceCaps out;
    out.cubeRenderTextures = caps.hasRenderToCubemap;
    out.nativeShadowMaps = caps.supportsRenderTextureFormat[kShadowMapFormatNativeShadowMap];
    // Cube shadow maps store distances in float colour targets on these devices.
    out.nativeCubeShadowMaps = false;
    out.formatRGBA8 = caps.supportsRenderTextureFormat[0];
    out.formatRFloat = caps.supportsRenderTextureFormat[14];
    out.formatRGFloat = caps.supportsRenderTextureFormat[12];
    out.formatRHalf = caps.supportsRenderTextureFormat[15];
    return out;
}
} // namespace

ShadowMapJob::ShadowMapJob(SharedLightData& lightData)
    : label(kMemTempJobAlloc)
    , light(&lightData)
    , casters(kMemTempJobAlloc)
    , drawItems(kMemTempJobAlloc)
    , nodes(kMemTempJobAlloc)
{
    // Keeps the light data alive until the destructor, as the prepare job and the command buffer
    // events read it after StartShadowMapJob has returned.
    light->AddRef();
    receiverBounds = ShadowEmptyBounds();
    casterBounds = ShadowEmptyBounds();
    for (int k = 0; k < kMaxShadowCascades; ++k)
    {
        worldToShadow[k].SetZero();
        // The fourth component is a squared radius, so minus infinity stands for a sphere that
        // holds no point.
        splitSpheres[k] = Vector4f(0.0f, 0.0f, 0.0f, -INFINITY);
    }
    for (int f = 0; f < 6; ++f)
    {
        cubeViews[f].SetZero();
        cubeProjections[f].SetZero();
    }
    spotView.SetZero();
    spotProjection.SetZero();
    layout = ShadowAtlasLayout{0, 0, 0, 0};
}

ShadowMapJob::~ShadowMapJob()
{
    light->Release();
}

// Drops one reference and frees the job with the last one; null is accepted. The acquire-release
// order makes the writes of other holders visible to the thread that runs the destructor.
void ReleaseShadowMapJob(ShadowMapJob* job)
{
    if (job == nullptr || job->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The label lives inside the block being destroyed, so it is copied out before the destructor
    // runs.
    const MemoryLabel label = job->label;
    job->~ShadowMapJob();
    FreeWithLabel(job, label);
}

namespace
{
void ShadowMapPrepareJobFunction(void* userData)
{
    ShadowMapPrepareJob(static_cast<ShadowMapJob*>(userData));
}

// Scheduled behind prepareFence, it gives back the reference StartShadowMapJob took for the
// scheduled work.
void ShadowMapReleaseJobFunction(void* userData)
{
    ReleaseShadowMapJob(static_cast<ShadowMapJob*>(userData));
}

// For failures before the job is scheduled, when nobody else can hold it: the count is forced to 1
// so that a single release frees it. Once the prepare job is scheduled, ReleaseShadowMapJob has to
// be used instead.
void ShadowMapDestroy(ShadowMapJob* job)
{
    job->refCount.store(1, std::memory_order_relaxed);
    ReleaseShadowMapJob(job);
}
} // namespace

namespace
{
CallbackArray<RendererBase* const*, size_t, const SceneCullingParameters&, const Matrix4x4f&> s_ShadowCasterTypeCallbacks[kRendererTypeCount];

// A type is worth collecting when either kind of callback exists for it, since both are called
// from the same list.
bool ShadowCasterTypeWanted(int32_t type)
{
    return !s_ShadowCasterTypeCallbacks[type].IsEmpty() || GetRendererTypeVisibleCallbackCount(type) != 0;
}

// Hands each renderer type with callbacks its casters among the light's caster lists:
// the renderers' own per-type callbacks (those a camera's cull calls), then the
// shadow-caster ones with the light's world-to-local matrix.
void CallShadowCasterTypeCallbacks(const CullResults& results, const ShadowCullingRecord& record, const SharedLightData& light)
{
    bool wanted = AnyRendererTypeVisibleCallback();
    for (const auto& callbacks : s_ShadowCasterTypeCallbacks)
        wanted = wanted || !callbacks.IsEmpty();
    // Without callbacks the caster lists are not walked and no per-type arrays are filled.
    if (!wanted)
        return;
    dynamic_array<RendererBase*> byType[kRendererTypeCount];
    for (int32_t list = 0; list < kCullSourceCount; ++list)
    {
        // Source and caster list go in pairs: an index in visibleLists[list] counts nodes of
        // sources[list] and means nothing in another source.
        const SceneNodeSpan& source = results.sceneCullingParameters.sources[list];
        const IndexList& casters = record.visibleLists[list];
        for (uint32_t i = 0; i < casters.count; ++i)
        {
            const int32_t index = casters.indices[i];
            // Indices outside the source are passed over, and below a node without a renderer gets
            // type -1 and is left out as well.
            if (source.nodes == nullptr || index < 0 || uint64_t(index) >= source.count)
                continue;
            RendererBase* renderer = source.nodes[index].renderer;
            const int32_t type = renderer != nullptr ? int32_t(renderer->GetRendererType()) : -1;
            if (type >= 0 && type < kRendererTypeCount && ShadowCasterTypeWanted(type))
                byType[type].push_back(renderer);
        }
    }
    // The callbacks get the current camera's parameters; with no current camera they get
    // default-constructed ones.
    SceneCullingParameters parameters;
    const CameraManager* cameras = GetCameraManagerPtr();
    if (const Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr)
        camera->FillCullingParameters(parameters);
    for (int32_t type = 0; type < kRendererTypeCount; ++type)
        if (!byType[type].empty())
        {
            CallRendererTypeVisibleCallbacks(type, byType[type].data(), byType[type].size(), parameters);
            s_ShadowCasterTypeCallbacks[type].Invoke(byType[type].data(), byType[type].size(), parameters, light.worldToLocal);
        }
}
} // namespace

// A type outside the table is ignored, as it would index past the callback arrays; the same holds
// for unregistering.
void RegisterRendererTypeShadowCasterCallback(int32_t type, RendererTypeShadowCasterCallback callback)
{
    if (type >= 0 && type < kRendererTypeCount)
        s_ShadowCasterTypeCallbacks[type].Register(callback);
}

void UnregisterRendererTypeShadowCasterCallback(int32_t type, RendererTypeShadowCasterCallback callback)
{
    if (type >= 0 && type < kRendererTypeCount)
        s_ShadowCasterTypeCallbacks[type].Unregister(callback);
}

// Creates and schedules the shadow map job of one light. Null means there is nothing to draw or no
// usable format, and then no job is left behind. On success the caller passes the job to
// RenderShadowMap and ends its use with ReleaseShadowMapJob; the reference of the scheduled work
// is separate and drops by itself.
ShadowMapJob* StartShadowMapJob(CullResults& results, const ActiveLight& active, int32_t shadowIndex, const MinMaxAABB& receiverBounds)
{
    if (ShadowBoundsEmpty(receiverBounds) || active.light == nullptr || results.shadowCullingData == nullptr || shadowIndex < 0 ||
        size_t(shadowIndex) >= results.shadowCullingPerLight.size())
        return nullptr;
    ShadowCullingRecord& record = results.shadowCullingPerLight[size_t(shadowIndex)];
    // The culling jobs write the record's caster lists up to this fence, so the wait has to come
    // before the lists are swapped or read.
    WaitForJobs(record.fence);
    // The light's casters count as seen: the after-culling callbacks (the registry's
    // became-visible notices among them) get its caster lists as the visible lists.
    // Bounds a notified script moved are brought up to date.
    const size_t notified = results.visibilityChanged.size();
    std::swap_ranges(results.visibleLists, results.visibleLists + kCullSourceCount, record.visibleLists);
    CallAfterCullingCallbacks(results);
    // Swapped back at once: the code below reads record.visibleLists as the light's casters, and
    // results.visibleLists must be the camera's own lists again for later readers.
    std::swap_ranges(results.visibleLists, results.visibleLists + kCullSourceCount, record.visibleLists);
    // A grown list means that the callbacks reported a change. The update runs before the render
    // nodes are prepared below, so that these are built after it.
    if (results.visibilityChanged.size() != notified)
    {
        RendererRegistry* registry = GetRendererRegistryPtr();
        if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr(); updates != nullptr && registry != nullptr)
            updates->UpdateAll(registry);
    }
    SharedLightData& light = *active.light;
    CallShadowCasterTypeCallbacks(results, record, light);
    const QualitySettings* qualitySettings = GetQualitySettingsPtr();
    // Without quality settings, or with no levels in them, the default-constructed level applies.
    const QualitySetting quality = qualitySettings != nullptr && qualitySettings->GetLevelCount() > 0 ? qualitySettings->GetCurrent() : QualitySetting();
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const bool cascadedTier = graphics != nullptr && graphics->GetActiveTierSettings().useCascadedShadowMaps;
    const bool prefer32Bit = graphics != nullptr && graphics->GetActiveTierSettings().prefer32BitShadowMaps;

    // The label has to be the one the constructor stores, because ReleaseShadowMapJob frees the
    // block with the stored label.
    void* block = MallocWithLabel(sizeof(ShadowMapJob), 16, kMemTempJobAlloc);
    ShadowMapJob* job = new (block) ShadowMapJob(light);
    job->receiverBounds = receiverBounds;
    // The job works on its own copy of the input. The copy still points at the cull's scene
    // parameters, which ComputeCasterCascadeMasks reads in the prepare job, so those must stay
    // alive until prepareFence.
    job->input = *results.shadowCullingData;
    job->replacementShader = results.replacementShader;
    job->replacementTag = results.replacementTag;
    // Levels run from 0 (low) to 3 (very high); a stored level outside them (the file's
    // word is not checked on load) takes the nearest.
    job->resolutionShift = 3 - std::clamp(light.GetShadowResolution(), 0, 3);
    job->customResolution = light.m_Shadows.m_CustomResolution;
    // Cascades need a directional light, a perspective camera and a graphics tier that uses them;
    // otherwise the split calculation is told that the map is not cascaded.
    const bool cascaded = light.m_Type == kLightDirectional && !job->input.orthographic && cascadedTier;
    job->splits = CalculateShadowCascadeSplits(cascaded, quality.shadowCascades, quality.shadowCascade2Split, quality.shadowCascade4Split,
        job->input.nearClip, job->input.shadowDistance);
    job->shadowProjection = quality.shadowProjection;
    job->cascadedShadows = cascadedTier;
    job->qualityShadows = quality.shadows;
    job->shadowDistance = job->input.shadowDistance;
    job->nearPlaneOffset = quality.shadowNearPlaneOffset;

    const SceneCullingParameters& parameters = results.sceneCullingParameters;
    // The queue is prepared from the light's caster lists, not the camera's visible lists, so its
    // nodes are this light's casters and node indices in the job refer to them.
    RenderNodePrepareContext* prepare = BeginRenderNodeQueuePrepare(job->nodes, parameters.sources, record.visibleLists,
        results.lodDataArrays.data(), uint32_t(results.lodDataArrays.size()), 0, nullptr);
    // Nothing has been scheduled yet, so the job can be destroyed directly.
    if (prepare == nullptr)
    {
        ShadowMapDestroy(job);
        return nullptr;
    }
    job->depthFormat = ChooseShadowMapDepthFormat(prefer32Bit);
    ShadowMapSizeLimits limits;
    const GraphicsCaps& caps = GetGraphicsCaps();
    limits.maxRenderTextureSize = caps.maxRenderTextureSize;
    limits.maxCubeMapSize = caps.maxCubeMapSize;
    // Memory size enters the map size as a yes or no: 480 MB or more counts as large.
    limits.largeGraphicsMemory = caps.videoMemoryMB >= 480;
    // A stereo view sizes the map for the eye that sees more of the light, per axis.
    const bool stereo = active.stereo != 0;
    const float screenX = stereo ? std::max(active.screenRect[2], active.stereoScreenRect[2]) : active.screenRect[2];
    const float screenY = stereo ? std::max(active.screenRect[3], active.stereoScreenRect[3]) : active.screenRect[3];
    const int32_t size = CalculateShadowMapSize(job->input.pixelWidth, job->input.pixelHeight, light.m_Type, screenX, screenY,
        job->resolutionShift, job->customResolution, limits);
    const bool point = light.m_Type == kLightPoint;
    // One size becomes the extent of the whole texture, which depends on the number of cascades
    // sharing it and on whether it is a cube.
    const ShadowMapExtent extent = CalculateShadowMapExtent(size, job->splits.count, point);
    job->width = extent.width;
    job->height = extent.height;
    const ShadowMapDeviceCaps deviceCaps = ShadowDeviceCaps();
    // A point light needs a cube target. Where the device cannot render to one, the format stays
    // at none and the check below drops the job.
    job->colorFormat = point && !deviceCaps.cubeRenderTextures ? kShadowMapFormatNone : ChooseShadowMapFormat(point, deviceCaps);
    job->cubeMap = point ? 1 : 0;
    // The prepare is ended before the result is judged, so the early return for a missing format
    // does not leave it open. A queue without nodes also ends the job here.
    const bool built = EndRenderNodeQueuePrepare(prepare);
    if (job->colorFormat == kShadowMapFormatNone || !built || job->nodes.GetNodeCount() == 0)
    {
        ShadowMapDestroy(job);
        return nullptr;
    }
    job->reversedDepth = caps.usesReverseZ;
    // Taken before scheduling: if the caller releases its job early, this reference still holds it
    // until the prepare job is done and the release job has run.
    job->refCount.fetch_add(1, std::memory_order_relaxed);
    ScheduleJob(job->prepareFence, ShadowMapPrepareJobFunction, job);
    JobWaitHandle releaseFence;
    ScheduleJobAfter(releaseFence, ShadowMapReleaseJobFunction, job, job->prepareFence);
    return job;
}

// Runs as a job behind prepareFence. It copies the light's values, turns each node's usable
// materials into draw items, gathers the caster bounds and then computes the matrices for the
// light type. Rendering reads these results from the job, so nothing here may be used before the
// fence is done.
void ShadowMapPrepareJob(ShadowMapJob* job)
{
    const SharedLightData& light = *job->light;
    job->lightPosition = light.GetPosition();
    job->lightDirection = light.GetForward();
    job->range = light.GetEffectiveRange();
    job->shadowType = light.m_Shadows.m_Type;
    job->shadowBias = light.m_Shadows.m_Bias;
    job->shadowNormalBias = light.m_Shadows.m_NormalBias;
    job->shadowNearPlane = light.m_Shadows.m_NearPlane;
    job->lightType = light.m_Type;

    const bool directional = job->lightType == kLightDirectional;
    const ReplacementShaderSelection selection{job->replacementShader, job->replacementTag};
    MinMaxAABB local = ShadowEmptyBounds();
    const RenderNodeQueue& nodes = job->nodes;
    for (uint32_t n = 0; n < nodes.GetNodeCount(); ++n)
    {
        const RenderNode& node = nodes.GetNode(n);
        const AABB& bounds = node.rendererData.transformInfo.worldAABB;
        // For a directional light, boxes that touch the shadowed part of the view grow
        // casterBounds and the others grow `local`. For other lights this is false and `local`
        // takes them all.
        const bool inFrustum = directional && IntersectAABBFrustum(bounds, job->input.frustumPlanes);
        // Marks where this node's draw items begin. The record below stores them as a half-open
        // range: a first node with two usable materials gets items 0 to 2, a second with one gets
        // 2 to 3.
        const uint64_t first = job->drawItems.size();
        for (int32_t slot = 0; slot < node.materialCount; ++slot)
        {
            MaterialSharedState* material = node.materials[slot].sharedMaterialData;
            if (material == nullptr || material->shader == nullptr)
                continue;
            const int32_t subShader = material->shader->ResolveSubShaderIndex(selection, *material);
            if (subShader < 0)
                continue;
            // The sub-shader index was resolved with the replacement selection, so it has to be
            // used with the replacement shader when there is one, and with the material's own
            // shader otherwise.
            Shader* shader = selection.replacement != nullptr ? selection.replacement : material->shader;
            int32_t passIndex = 0;
            if (shader->GetShadowCasterPassToUse(subShader, passIndex) == nullptr)
                continue;
            const int32_t subMesh = GetMaterialSlotSubMesh(slot, node.rendererData.staticBatchFirstSubMesh, node.rendererData.staticBatchSubMeshCount);
            job->drawItems.push_back(ShadowCasterDrawItem{subMesh, subShader, shader, material});
        }
        // No usable shadow caster pass in any slot: the node gets no record and does not widen the
        // bounds.
        if (job->drawItems.size() == first)
            continue;
        // The record points at the bounds inside the node queue, so the queue must outlive it and
        // stay unchanged. The slice mask starts at 1, slice 0, which is all that a spot light or a
        // single cascade without sphere fitting needs.
        job->casters.push_back(ShadowCasterRecord{&bounds, n, 1u, first, job->drawItems.size()});
        ShadowGrowBounds(inFrustum ? job->casterBounds : local, bounds);
    }
    // With no caster inside the shadowed view, the bounds of those outside it are used, since
    // their shadows can still fall into it.
    if (ShadowBoundsEmpty(job->casterBounds))
        job->casterBounds = local;

    // Filled before the early returns, so that lights without casters and slices that get no
    // matrix of their own still have a defined one.
    for (Matrix4x4f& m : job->worldToShadow)
        m = EmptyWorldToShadowMatrix(job->reversedDepth);
    // RenderShadowMap still clears the texture in this case. The atlas layout stays at zero tiles,
    // so a directional light visits no cascade.
    if (job->casters.empty())
        return;

    // Point lights are drawn through six face matrices that share one range and near plane, and
    // worldToShadow keeps its empty value.
    if (job->lightType == kLightPoint)
    {
        for (int f = 0; f < 6; ++f)
        {
            job->cubeViews[f] = CalculateCubeFaceView(f, job->lightPosition);
            job->cubeProjections[f] = CalculateCubeFaceProjection(job->range, job->shadowNearPlane);
        }
        return;
    }
    if (job->lightType == kLightSpot)
    {
        CalculateSpotShadowMatrices(light.worldToLocal, light.spotCotangent, job->range, job->shadowNearPlane, job->reversedDepth, job->spotView,
            job->spotProjection, job->worldToShadow[0]);
        return;
    }
    // Directional lights fit their matrices to the caster bounds, the receiver bounds and the
    // camera view, so this part has to follow the node loop.
    DirectionalCascadeInput input;
    input.lightToWorld = light.localToWorld;
    input.casterBounds = job->casterBounds;
    input.receiverBounds = job->receiverBounds;
    input.shadowProjection = job->shadowProjection;
    input.cameraProjection = job->input.projection;
    input.cameraToWorld = job->input.cameraToWorld;
    input.worldToClip = job->input.worldToClip;
    input.projectionNear = job->input.nearClip;
    input.projectionFar = job->input.farClip;
    input.sphereFactor = GetShadowSphereFactor(job->input.orthographic, job->input.fieldOfView);
    input.shadowDistance = job->shadowDistance;
    input.shadowNearPlaneOffset = job->nearPlaneOffset;
    input.splits = job->splits;
    // The atlas is divided by the final width and height, and RenderShadowMap places its viewports
    // from the same layout.
    input.layout = CalculateShadowAtlasLayout(job->splits.count, job->width, job->height);
    input.reversedDepth = job->reversedDepth;
    job->layout = input.layout;
    // The fit fills the cascades and split spheres that the mask computation on the next lines
    // reads, so the two calls cannot change places.
    job->cascadesLaidOut = FitDirectionalShadowCascades(input, job->cascades, job->splitSpheres, job->worldToShadow);
    ComputeCasterCascadeMasks(job->casters.data(), job->casters.size(), job->cascades, job->splits.count, light.localToWorld, job->input,
        job->splitSpheres, job->shadowProjection == 1);
}

namespace
{
// Whether the sphere of one cascade receives the shadow of a caster: the caster's
// sphere (centre c, radius r) overlaps the cascade's cylinder along the light and does
// not lie beyond the sphere's far side.
bool CascadeSphereReachesCaster(const Vector3f& lightX, const Vector3f& lightY, const Vector3f& lightZ, const Vector3f& sphereCenter,
    float sphereRadius, const Vector3f& casterCenter, float casterRadius)
{
    // The offset is split along the light's axes: x and y give the distance across the light,
    // which decides whether the shadow can meet the sphere at all, and z gives the position along
    // it.
    const Vector3f d = casterCenter - sphereCenter;
    const float dx = Dot(lightX, d);
    const float dy = Dot(lightY, d);
    const float h2 = dx * dx + dy * dy;
    const float reach = (sphereRadius + casterRadius) * (sphereRadius + casterRadius);
    if (reach < h2)
        return false;
    // Just the far side is limited, because a caster any distance up the light still throws its
    // shadow into the sphere. With sphere radius 3, caster radius 1 and h2 = 7, the caster's
    // centre may lie up to sqrt(16 - 7) = 3 past the sphere's centre.
    return Dot(lightZ, casterCenter) <= Dot(lightZ, sphereCenter) + std::sqrt(reach - h2);
}

// True when one sphere encloses both the caster's sphere and the point where its shadow leaves the
// shadowed range. The shadow then lies within this cascade, and later ones need not draw the
// caster.
bool CascadeSphereHoldsCaster(const Vector3f& sphereCenter, float sphereRadius, const Vector3f& casterCenter, float casterRadius,
    const Vector3f& shadowEnd)
{
    return Magnitude(casterCenter - sphereCenter) + casterRadius <= sphereRadius && Magnitude(shadowEnd - sphereCenter) <= sphereRadius;
}
} // namespace

// Sets each caster's sliceMask, where bit c means that it is drawn into cascade c. With sphere
// fitting the cascade spheres choose the bits first; with more than one cascade the caster planes
// of each camera slice then remove some. cascadeSpheres is read only with sphere fitting, and
// worldBounds must be valid for all casters.
void ComputeCasterCascadeMasks(ShadowCasterRecord* casters, size_t casterCount, const ShadowCascadeInfo* cascades, int cascadeCount,
    const Matrix4x4f& lightToWorld, const ShadowCullingInput& input, const Vector4f* cascadeSpheres, bool sphereFitting)
{
    // Keeps the count within the fixed arrays below and within the bits of the mask.
    cascadeCount = std::clamp(cascadeCount, 1, kMaxShadowCascades);
    // The masks are left as they came in; the prepare job has set them to slice 0.
    if (cascadeCount == 1 && !sphereFitting)
        return;
    // Unit axes are needed because the dot products below are compared with world-space radii; a
    // scaled light matrix would stretch them.
    const Vector3f lightX = NormalizeSafe(lightToWorld.GetAxisX());
    const Vector3f lightY = NormalizeSafe(lightToWorld.GetAxisY());
    const Vector3f lightZ = NormalizeSafe(lightToWorld.GetAxisZ());

    // The caster planes are made from the camera's own six culling planes, as the light's
    // caster culling made them: the input's frustum planes end at the shadow far plane,
    // which would cut a shadow running away from the camera short of the view's far plane.
    const Plane* cameraPlanes = input.sceneParameters != nullptr ? input.sceneParameters->cullingPlanes : input.frustumPlanes;
    // Each valid cascade's caster planes, from the camera slice it covers: the near-side
    // edge points pulled to the slice's near distance, the far-side ones to its far.
    Plane cascadePlanes[kMaxShadowCascades][10];
    // Zero planes means that the cascade is not tested. An invalid cascade can therefore keep its
    // bit when spheres are not used, which is harmless because RenderShadowMap skips invalid
    // cascades.
    int cascadePlaneCount[kMaxShadowCascades] = {};
    if (cascadeCount > 1)
    {
        for (int c = 0; c < cascadeCount; ++c)
        {
            if (cascades[c].valid == 0)
                continue;
            // The fractions scale the frustum edges to the slice. With clip planes at 0.3 and
            // 1000, a slice from 15 to 30 gives 50 and 0.03. A clip distance that is not positive
            // leaves the edge where it is.
            const float nearFraction = input.nearClip > 0.0f ? cascades[c].nearDistance / input.nearClip : 1.0f;
            const float farFraction = input.farClip > 0.0f ? cascades[c].farDistance / input.farClip : 1.0f;
            cascadePlaneCount[c] = CalculateShadowCasterPlanes(cameraPlanes, input.clipToWorld, input.cameraPosition, input.orthographic,
                true, lightZ, nearFraction, farFraction, cascadePlanes[c]);
        }
    }
    // The light's own caster planes: where a caster's shadow leaves the shadowed range.
    Plane lightPlanes[10];
    // Stays 0 without sphere fitting, where the planes are not used.
    int lightPlaneCount = 0;
    if (sphereFitting)
        lightPlaneCount = CalculateShadowCasterPlanes(cameraPlanes, input.clipToWorld, input.cameraPosition, input.orthographic, true,
            lightZ, 1.0f, input.shadowDistanceRatio, lightPlanes);

    // One bit per cascade: four cascades give 15.
    const uint32_t all = (1u << uint32_t(cascadeCount)) - 1u;
    for (size_t i = 0; i < casterCount; ++i)
    {
        ShadowCasterRecord& caster = casters[i];
        const AABB& box = *caster.worldBounds;
        uint32_t mask = all;
        if (sphereFitting)
        {
            mask = 0;
            const Vector3f center = box.m_Center;
            // The box's half diagonal is the radius of the sphere around it: extents 1, 2, 2 give
            // 3.
            const float r = Magnitude(box.m_Extent);
            int32_t nearest = -1;
            // D is the distance from the caster's centre along the light to the first plane ahead;
            // nearest stays -1 when there is none.
            const float D = IntersectRayPlanesNearest(Ray{center, lightZ}, lightPlanes, lightPlaneCount, nearest);
            // Without a plane ahead the shadow runs on: no sphere holds its end.
            bool endKnown = false;
            Vector3f end = center;
            if (nearest >= 0)
            {
                const Plane& plane = lightPlanes[nearest];
                // C is the centre's distance to the plane, E = |C| / D the cosine between the
                // light and the plane's normal, and F the matching sine. A sphere leaves a slanted
                // plane later than its centre does, by r * F / E. With |C| = 3, D = 5 and r = 3: E
                // = 0.6, F = 0.8, and the shadow ends at about 4 + 5 = 9 along the light. The
                // small constants keep the divisions finite.
                const float C = Dot(plane.GetNormal(), center) + plane.d;
                const float E = std::fabs(C) / (D + 0.0001f);
                const float F = std::sqrt(std::max(0.0f, 1.0f - E * E));
                const float B = F > 0.0f ? r / (E / F + 0.0001f) + D : D;
                end = center + lightZ * B;
                endKnown = true;
            }
            // Cascades are taken in index order up to the first sphere that holds the whole
            // shadow, so a caster that fits into cascade 0 is not drawn again in the later ones.
            for (int c = 0; c < cascadeCount; ++c)
            {
                if (cascades[c].valid == 0)
                    continue;
                const Vector3f sphereCenter(cascadeSpheres[c].x, cascadeSpheres[c].y, cascadeSpheres[c].z);
                // The sphere's w is its squared radius; a negative one counts as 0, which also
                // keeps the root defined.
                const float R = std::sqrt(std::max(0.0f, cascadeSpheres[c].w));
                if (CascadeSphereReachesCaster(lightX, lightY, lightZ, sphereCenter, R, center, r))
                    mask |= 1u << uint32_t(c);
                if (endKnown && CascadeSphereHoldsCaster(sphereCenter, R, center, r, end))
                    break;
            }
        }
        // The planes can only take bits away, so a cascade rejected by its sphere stays rejected.
        if (cascadeCount > 1)
        {
            for (int c = 0; c < cascadeCount; ++c)
                if (cascadePlaneCount[c] > 0 && !IntersectAABBPlanes(box, cascadePlanes[c], cascadePlaneCount[c]))
                    mask &= ~(1u << uint32_t(c));
        }
        caster.sliceMask = mask;
    }
}

// Draws the casters of one slice on the current device and returns the number of draw entries.
// Entries are collected, sorted by key and then merged into batches as long as the state they need
// stays the same. Target, matrices, viewport and light bias must be set beforehand. With
// `visible`, one flag per record in the same order replaces the slice mask.
size_t RenderShadowCasters(int32_t slice, const ShadowCullingInput& input, ShaderPassContext& context, const ShadowCasterRecord* records,
    size_t recordCount, const ShadowCasterDrawItem* items, const RenderNodeQueue& nodes, bool dynamicBatching, const int32_t* visible)
{
    dynamic_array<ShadowCasterSortEntry> entries(kMemTempAlloc);
    for (size_t r = 0; r < recordCount; ++r)
    {
        const ShadowCasterRecord& record = records[r];
        const bool drawn = visible != nullptr ? visible[r] != 0 : (record.sliceMask >> uint32_t(slice) & 1u) != 0;
        if (!drawn)
            continue;
        const RenderNode& node = nodes.GetNode(record.nodeIndex);
        for (uint64_t i = record.firstItem; i < record.endItem; ++i)
        {
            ShadowCasterKeyInput key;
            key.boundsCenter = record.worldBounds->m_Center;
            key.staticBatchSubMeshCount = node.rendererData.staticBatchSubMeshCount;
            key.staticBatchFirstSubMesh = node.rendererData.staticBatchFirstSubMesh;
            key.subMeshIndex = items[i].subMeshIndex;
            key.batchValue = uint16_t(node.typeWord);
            key.materialSortId = uint32_t(items[i].material->ownerMaterialID);
            // The upper bits of this byte hold the shadow-casting mode, the low six the renderer
            // type, which is read further down.
            key.twoSided = (node.rendererData.typeAndShadowCasting >> 6) == 2;
            // The entry stores the record's index in `records` and the item's index in the whole
            // item array, so sorting moves small entries and both can be looked up afterwards.
            entries.push_back(ShadowCasterSortEntry{MakeShadowCasterSortKey(key, input.worldToClip), uint32_t(r), uint32_t(i)});
        }
    }
    // Returns before any device state is touched, so an empty slice has nothing to restore.
    if (entries.empty())
        return 0;
    // Counts draw entries before batching, and only while the device's frame statistics are on.
    if (GfxDevice* counting = GetGfxDevice(); counting != nullptr && counting->GetFrameStats().timing)
        counting->GetFrameStats().m_Client.shadowCasters += uint32_t(entries.size());
    dynamic_array<ShadowCasterSortEntry> scratch(kMemTempAlloc);
    scratch.resize_uninitialized(entries.size());
    SortShadowCasterEntries(entries.data(), entries.size(), scratch.data());

    DrawBatcher batcher(nullptr, nodes, dynamicBatching, true);
    RenderJobDeviceScope scope(&batcher);
    GfxDevice& device = batcher.GetDevice();
    BuiltinShaderParamValues& builtins = batcher.GetBuiltins();
    // Kept to be put back after the last batch, because the device goes on to be used with the
    // caller's matrices.
    const Matrix4x4f view = device.GetViewMatrix();
    const Matrix4x4f world = device.GetWorldMatrix();
    device.SetGlobalDepthBias(1.0f, 1.0f);
    context.SetLODFadeKeywords(0);
    // The bias is copied out because the loop overwrites this same built-in vector. The two
    // versions differ in the third component, the normal bias, which is 0 for particles, trails
    // and lines.
    const float* current = builtins.vectors[kBuiltinVectorLightShadowBias];
    const float fullBias[4] = {current[0], current[1], current[2], current[3]};
    const float noNormalBias[4] = {current[0], current[1], 0.0f, current[3]};

    // State of the previous entry and of the open batch. Until the first entry has been handled
    // the values mean nothing, so the comparisons below are guarded by `first`.
    bool first = true;
    bool lastClass = false;
    uint64_t lastKey = 0;
    int32_t lastFade = 0;
    // Begins at the same unforced value that is set again at the end, so slices without two-sided
    // casters do not change the cull mode in the loop.
    int32_t forcedCull = -1;
    RuntimePass* pass = nullptr;
    int32_t passIndex = 0;
    uint32_t passNodeFlags = 0;
    ShadowCasterSheetMemory sheets;
    for (const ShadowCasterSortEntry& entry : entries)
    {
        const ShadowCasterRecord& record = records[entry.casterIndex];
        const ShadowCasterDrawItem& item = items[entry.drawItemIndex];
        const RenderNode& node = nodes.GetNode(record.nodeIndex);
        const bool particleClass = ShadowCasterDrawsWithoutNormalBias(int32_t(node.rendererData.typeAndShadowCasting & 0x3Fu));
        const bool classChange = !first && particleClass != lastClass;
        batcher.SetLODFade(scope, node.lodFade);
        // Just the sign of the fade selects the keywords, so casters at 0.2 and 0.7 can share a
        // batch while 0.2 and -0.2 cannot.
        const int32_t fade = node.lodFade == 0.0f ? 0 : (node.lodFade > 0.0f ? 1 : -1);
        const uint64_t materialBits = entry.key >> 40;
        const bool materialChange = first || materialBits != (lastKey >> 40);
        int32_t reason = kBatchBreakNone;
        if (!first)
        {
            // The node flags under mask 6 matter only to an instanced batch. They are compared
            // with the flags the pass was applied with, not with those of the previous entry.
            const bool instancedBatch = batcher.GetInstancingLayout() != nullptr;
            // Tested before the material because materialBits also contains the two-sided bit: in
            // the other order a two-sided change would be reported as a material change. The
            // property sheet test comes last and may assume that all else matches.
            if (((entry.key ^ lastKey) >> 63) != 0)
                reason = kShadowBreakTwoSided;
            else if (materialChange)
                reason = kShadowBreakMaterialSort;
            else if (fade != lastFade || classChange)
                reason = kBatchBreakChanged;
            else if (instancedBatch && ((node.flags ^ passNodeFlags) & 6u) != 0)
                reason = kBatchBreakChanged;
            else
                reason = sheets.Test(instancedBatch, node.propertySheetHashes[0], batcher.GetRecordedPropertyHash(), node.propertySheetHashes[1],
                    instancedBatch && batcher.IsNodeSheetCompatible(node));
        }
        if (first || reason != kBatchBreakNone)
        {
            // The open batch still needs the old state, so it is flushed before bias, keywords,
            // cull mode or pass change.
            if (!first)
                batcher.Flush(reason);
            // The bias vector has to be in place before ApplyShaderPass and the draws of the new
            // batch; it is rewritten only when the renderer class changes.
            if (first || classChange)
                builtins.SetVector(kBuiltinVectorLightShadowBias, particleClass ? noNormalBias : fullBias);
            // Set ahead of ApplyShaderPass, which receives this context and its keywords.
            context.SetLODFadeKeywords(fade);
            // Two-sided casters force mode 0; the others use -1, which forces nothing. Since the
            // two-sided bit is the key's highest, the mode changes at most once inside the loop.
            const int32_t cull = (node.rendererData.typeAndShadowCasting >> 6) == 2 ? 0 : -1;
            if (cull != forcedCull)
            {
                device.SetForceCullMode(cull);
                forcedCull = cull;
            }
            // After a change of fade, flags or property sheet alone, the shader pass found before
            // is still right and is merely applied again.
            if (materialChange || classChange)
                pass = item.shader->GetShadowCasterPassToUse(item.subShaderIndex, passIndex);
            if (pass != nullptr)
                batcher.ApplyShaderPass(context, *item.material, item.shader, pass, passIndex, node.flags);
            passNodeFlags = node.flags;
            // Opened after the pass is applied, so that the node's sheet is checked against the
            // batch that begins here.
            sheets.Open(node.propertySheetHashes[1], batcher.IsNodeSheetCompatible(node));
        }
        // Updated for joined entries too: the next entry is compared with its direct neighbour in
        // the sorted order.
        first = false;
        lastClass = particleClass;
        lastKey = entry.key;
        lastFade = fade;
        // Without a pass the entry is not drawn, though it still counts in the returned number.
        if (pass != nullptr)
            batcher.Add(DrawBatcherItem{record.nodeIndex, uint32_t(item.subMeshIndex)});
    }
    // The last batch is still open here and needs the current state, so it is ended before
    // anything is restored.
    batcher.EndBatch();
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    device.SetGlobalDepthBias(0.0f, 0.0f);
    device.SetForceCullMode(-1);
    // Batches may have left instancing switched on in the context, which the caller could go on
    // using.
    context.keywords.Disable(kKeywordInstancingOn);
    return entries.size();
}

// Carries what one device job needs to draw a run of casters. The records are copied, but their
// bounds pointers, the draw items and the nodes still belong to the shadow map job, so the context
// holds a reference on it until its destruction.
ShadowCasterDrawContext::ShadowCasterDrawContext(ShadowMapJob& shadowJob, const ShadowCasterRecord* first, size_t count, int32_t sliceIndex,
    bool batching)
    : label(kMemTempJobAlloc)
    , context(kMemTempJobAlloc)
    , casters(kMemTempJobAlloc)
    , dynamicBatching(batching)
    , slice(sliceIndex)
    , job(&shadowJob)
{
    shadowJob.refCount.fetch_add(1, std::memory_order_relaxed);
    casters.assign(first, first + count);
}

ShadowCasterDrawContext::~ShadowCasterDrawContext()
{
    ReleaseShadowMapJob(job);
}

// Same pattern as ReleaseShadowMapJob: the last holder copies the label out, destroys the context,
// which also lets go of the shadow map job, and frees the block.
void ShadowCasterDrawContext::Release()
{
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemoryLabel recordLabel = label;
    this->~ShadowCasterDrawContext();
    FreeWithLabel(this, recordLabel);
}

// Gives each draw context its own copy of the shader context, because RenderShadowCasters changes
// keywords in it and the device jobs may run at the same time. The stereo keywords are switched
// off in the copies: a shadow slice is drawn from one view whatever the camera does.
void PrepareShadowCasterDrawContexts(ShadowCasterDrawContext* const* contexts, size_t count, const ShaderPassContext& context)
{
    // Looked up on the first call and kept for later ones.
    static const int s_StereoInstancing = GetShaderKeywordIndex("STEREO_INSTANCING_ON");
    static const int s_StereoMultiview = GetShaderKeywordIndex("STEREO_MULTIVIEW_ON");
    for (size_t i = 0; i < count; ++i)
    {
        contexts[i]->context.CopyFrom(context);
        contexts[i]->context.keywords.Disable(s_StereoInstancing);
        contexts[i]->context.keywords.Disable(s_StereoMultiview);
    }
}

namespace
{
// Point-light flags of up to this many records live on the stack.
constexpr size_t kShadowFaceFlagsOnStack = 499;
} // namespace

// The body of one device job: draws the context's run of casters for its slice. It drops one
// reference on the context at the end, so the context may be gone when this returns.
void RenderShadowCastersJob(ShadowCasterDrawContext& draw)
{
    GfxDevice& device = *GetGfxDevice();
    // Shadow maps need filled triangles, so the wireframe state is switched off for the draw and
    // restored afterwards.
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    const ShadowMapJob& job = *draw.job;
    const size_t count = draw.casters.size();
    if (job.lightType == kLightPoint)
    {
        const int32_t face = std::clamp(draw.slice, 0, 5);
        Matrix4x4f viewProjection;
        // Projection times view, the face's world-to-clip matrix from which the side planes are
        // taken.
        MultiplyMatrices4x4(job.cubeProjections[face], job.cubeViews[face], viewProjection);
        int32_t stackFlags[kShadowFaceFlagsOnStack];
        dynamic_array<int32_t> heapFlags(kMemTempAlloc);
        int32_t* flags = stackFlags;
        // Larger runs take their flags from the heap; either way flag r belongs to record r of
        // this context's run, not of the whole job.
        if (count > kShadowFaceFlagsOnStack)
        {
            heapFlags.resize_uninitialized(count);
            flags = heapFlags.data();
        }
        for (size_t r = 0; r < count; ++r)
            flags[r] = ShadowCasterTouchesCubeFace(*draw.casters[r].worldBounds, viewProjection) ? 1 : 0;
        // Casters of point lights have no per-face bits in their slice mask. The flags decide
        // instead, so the slice number passed here is not used.
        RenderShadowCasters(0, job.input, draw.context, draw.casters.data(), count, job.drawItems.data(), job.nodes, draw.dynamicBatching, flags);
    }
    else
    {
        // A spot map has one slice, and the prepare job gave each record bit 0.
        const int32_t slice = job.lightType == kLightDirectional ? draw.slice : 0;
        RenderShadowCasters(slice, job.input, draw.context, draw.casters.data(), count, job.drawItems.data(), job.nodes, draw.dynamicBatching,
            nullptr);
    }
    device.SetWireframe(wireframe);
    // The references on the job's nodes and items go with the context, so this has to be the last
    // use of it.
    draw.Release();
}

void ShadowCasterDrawJobEntry(void* record, void*)
{
    RenderShadowCastersJob(*static_cast<ShadowCasterDrawContext*>(record));
}

namespace
{
// Missing build settings count as dynamic batching enabled. The two job-based threading modes turn
// it off whatever the settings say.
bool ShadowMapDynamicBatching()
{
    const BuildSettings* build = GetBuildSettingsPtr();
    const GfxThreadingMode mode = GetGfxThreadingMode();
    return (build == nullptr || build->enableDynamicBatching) && mode != kGfxThreadingLegacyJobs && mode != kGfxThreadingNativeJobs;
}

void ShadowMapClear(GfxDevice& device)
{
    device.Clear(kGfxClearAll, ColorRGBAf{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0);
}

// The projection first: setting the view recomputes the view-projection from it.
void ShadowMapSetViewProjection(GfxDevice& device, const Matrix4x4f& view, const Matrix4x4f& projection)
{
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
}

// Runs the light's command buffers of one event with a pass mask.
void ShadowMapEvent(const SharedLightData& light, ShaderPassContext& context, int32_t event, int32_t mask)
{
    light.commandBuffers.ExecuteEvent(event, mask, context, nullptr);
}

// Draws one slice (its matrices, viewport and built-ins set on the device) in `parts`
// device jobs over consecutive runs of the caster records, the last run taking the rest.
void ShadowMapDrawSlice(GfxDevice& device, ShadowMapJob& job, ShaderPassContext& context, int32_t slice, size_t parts, bool dynamicBatching)
{
    const size_t count = job.casters.size();
    if (count == 0)
        return;
    // At least one caster per part, so that no job gets an empty run.
    parts = std::clamp<size_t>(parts, 1, count);
    dynamic_array<ShadowCasterDrawContext*> contexts(kMemTempAlloc);
    contexts.resize_uninitialized(parts);
    // Rounded down, with the rest going to the last part: 301 casters in 3 parts make runs of 100,
    // 100 and 101.
    const size_t run = count / parts;
    for (size_t p = 0; p < parts; ++p)
    {
        const size_t first = p * run;
        const size_t n = p + 1 == parts ? count - first : run;
        void* block = MallocWithLabel(sizeof(ShadowCasterDrawContext), 16, kMemTempJobAlloc);
        contexts[p] = new (block) ShadowCasterDrawContext(job, job.casters.data() + first, n, slice, dynamicBatching);
    }
    // The shader context is copied before the jobs are issued, so later changes to it for the next
    // slice do not reach them.
    PrepareShadowCasterDrawContexts(contexts.data(), parts, context);
    // A second reference on each context: the job drops one when it has drawn, the loop after
    // ExecuteAsync drops the other. The contexts thus stay valid during the call even if a job
    // finishes at once.
    for (ShadowCasterDrawContext* draw : contexts)
        draw->AddRef();
    device.ExecuteAsync(int(parts), ShadowCasterDrawJobEntry, reinterpret_cast<void**>(contexts.data()), nullptr, JobWaitHandle());
    for (ShadowCasterDrawContext* draw : contexts)
        draw->Release();
}
} // namespace

// Renders the prepared job into a temporary texture and returns it, or null when a manager, the
// device or the texture is missing. On a failed creation the buffer goes back to the manager here;
// a returned one is still in use and left to the caller. Built-in light values and the last
// slice's matrices remain set on the device.
RenderTexture* RenderShadowMap(ShadowMapJob& job, ShaderPassContext& context, uint32_t renderTargetFlags)
{
    RenderBufferManager* buffers = GetRenderBufferManagerPtr();
    GfxDevice* devicePtr = GetGfxDevice();
    if (buffers == nullptr || devicePtr == nullptr)
        return nullptr;
    GfxDevice& device = *devicePtr;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const ShadowMapDepthFormat depth = ResolveShadowMapDepthFormat(ShadowMapDepthFormat(job.depthFormat), caps.rendererID, false);
    // Size and formats were fixed by StartShadowMapJob, so the texture can be requested before the
    // prepare job is done.
    RenderTexture* texture = buffers->GetTempBufferFromFlags(job.width, job.height, depth, job.colorFormat, job.cubeMap != 0 ? uint32_t(kTempCube) : 0u,
        0, 1, 0);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Shadowmap");
    // From here on the code reads what the prepare job writes, beginning with the shadow type for
    // the filter mode on the next line.
    WaitForJobs(job.prepareFence);
    texture->SetFilterMode(ChooseShadowMapFilterMode(job.colorFormat, false, job.cascadedShadows, job.shadowType == kLightShadowsSoft));
    texture->ApplySettings();
    if (!texture->IsCreated() && !texture->Create())
    {
        buffers->ReleaseTempBuffer(texture);
        return nullptr;
    }
    // All slices of this light type together, for the events around the whole map; the events
    // around one slice get just that slice's bit.
    const int32_t whole = job.lightType == kLightPoint ? kShadowMapPointMask : (job.lightType == kLightDirectional ? kShadowMapDirectionalMask : kShadowMapSpotMask);
    BuiltinShaderParamValues& builtins = device.GetBuiltinParamValues();
    if (job.lightType == kLightPoint)
    {
        // The fourth component is the inverse range, so a range of 10 is stored as 0.1.
        builtins.SetVector(kShadowBuiltinLightPositionRange, job.lightPosition.x, job.lightPosition.y, job.lightPosition.z, 1.0f / job.range);
        const Vector4f params = PointLightProjectionParams(job.range, job.shadowNearPlane, job.shadowBias);
        builtins.SetVector(kShadowBuiltinLightProjectionParams, params.x, params.y, params.z, params.w);
        // The bias does not depend on the face, so it is set once here, whereas spot lights and
        // cascades set theirs after their matrices.
        const Vector4f bias = PointLightShadowBias(job.shadowBias, false);
        builtins.SetVector(kBuiltinVectorLightShadowBias, bias.x, bias.y, bias.z, bias.w);
    }
    // The fourth component tells the two cases apart: 0 with a direction, 1 with a position.
    if (job.lightType == kLightDirectional)
        builtins.SetVector(kShadowBuiltinWorldSpaceLightPos0, job.lightDirection.x, job.lightDirection.y, job.lightDirection.z, 0.0f);
    else
        builtins.SetVector(kShadowBuiltinWorldSpaceLightPos0, job.lightPosition.x, job.lightPosition.y, job.lightPosition.z, 1.0f);

    const bool dynamicBatching = ShadowMapDynamicBatching();
    const size_t count = job.casters.size();
    // Parts of about 128 casters, no more than the device renders in parallel.
    const size_t parts = std::max<size_t>(
        1, std::min((count + 127) / 128, size_t(std::max(device.GetParallelRenderingThreadCount(int(count)), 1))));
    // Casters are drawn with inverted culling into cube faces and without it into other maps. The
    // device's own setting comes back after the last slice.
    const bool invertCulling = device.GetInvertCulling();
    device.SetInvertCulling(job.lightType == kLightPoint);
    const uint32_t flags = renderTargetFlags | 0x4u | 0x8u;
    const SharedLightData& light = *job.light;
    {
        // Billboards face each shadow view; the camera's billboard state comes back after.
        // Only a point light's faces turn them towards a position (the light's); the other
        // views turn them by the view's basis, with the position left at the origin.
        BillboardViewStateScope billboards(context.keywords, builtins);
        if (job.lightType == kLightSpot)
        {
            RenderTexture::SetActive(texture, 0, -1, 0, flags);
            ShadowMapClear(device);
            // Event 0 runs once on the cleared target, before the slice matrices are set. Events 4
            // and 5 enclose the casters of a slice, and event 1 follows the finished map.
            ShadowMapEvent(light, context, 0, whole);
            ShadowMapSetViewProjection(device, job.spotView, job.spotProjection);
            billboards.SetUp(false, job.spotView, Vector3f(0.0f, 0.0f, 0.0f));
            // Has to be set before the slice is drawn, because RenderShadowCasters takes the
            // vector it finds on the device as the full bias.
            const Vector4f bias = SpotLightShadowBias(job.shadowBias, false, job.reversedDepth);
            builtins.SetVector(kBuiltinVectorLightShadowBias, bias.x, bias.y, bias.z, bias.w);
            ShadowMapEvent(light, context, 4, kShadowMapSpotMask);
            ShadowMapDrawSlice(device, job, context, 0, parts, dynamicBatching);
            ShadowMapEvent(light, context, 5, kShadowMapSpotMask);
        }
        else if (job.lightType == kLightPoint)
        {
            for (int32_t face = 0; face < 6; ++face)
            {
                // Each face is a target of its own and needs its own clear.
                RenderTexture::SetActive(texture, 0, face, 0, flags);
                ShadowMapClear(device);
                // The event belongs to the whole map, so it runs with the first face only,
                // although it carries the mask of all six.
                if (face == 0)
                    ShadowMapEvent(light, context, 0, whole);
                billboards.SetUp(true, Matrix4x4f::identity, job.lightPosition);
                ShadowMapSetViewProjection(device, job.cubeViews[face], job.cubeProjections[face]);
                // One bit per face: face 3 gives 8.
                ShadowMapEvent(light, context, 4, 1 << face);
                ShadowMapDrawSlice(device, job, context, face, parts, dynamicBatching);
                ShadowMapEvent(light, context, 5, 1 << face);
            }
        }
        else
        {
            RenderTexture::SetActive(texture, 0, -1, 0, flags);
            ShadowMapClear(device);
            ShadowMapEvent(light, context, 0, whole);
            const bool softScreenSpace = job.cascadedShadows && UseSoftScreenSpaceShadows(job.shadowType, job.qualityShadows, job.shadowDistance);
            // Tiles are numbered row by row, so in a 2 by 2 atlas cascade 3 is at column 1, row 1.
            // The counter also advances past skipped cascades, which keeps the others in the tiles
            // that the layout gives them. The atlas is cleared once, above, and a skipped tile
            // stays cleared.
            int32_t cascade = 0;
            for (int32_t row = 0; row < job.layout.tilesDown; ++row)
            {
                for (int32_t column = 0; column < job.layout.tilesAcross; ++column, ++cascade)
                {
                    if (cascade >= job.splits.count || job.cascades[cascade].valid == 0)
                        continue;
                    const ShadowCascadeInfo& info = job.cascades[cascade];
                    ShadowMapSetViewProjection(device, info.view, info.projection);
                    billboards.SetUp(false, info.view, Vector3f(0.0f, 0.0f, 0.0f));
                    // Read after the cascade's projection is set, because the bias is computed
                    // from the projection in the form the device uses.
                    const float element10 = device.GetDeviceProjectionMatrix()[10];
                    const Vector4f bias = DirectionalLightShadowBias(job.shadowBias, job.shadowNormalBias, element10, info, softScreenSpace);
                    builtins.SetVector(kBuiltinVectorLightShadowBias, bias.x, bias.y, bias.z, bias.w);
                    const RectInt tile{column * job.layout.tileWidth, row * job.layout.tileHeight, job.layout.tileWidth, job.layout.tileHeight};
                    device.SetViewport(tile);
                    // A map with one cascade keeps a border of one texel at the cleared value: in
                    // a 2048 tile the casters are drawn to texels 1 to 2046, so nothing reaches
                    // the edge of the map.
                    const bool single = job.splits.count == 1;
                    if (single)
                        device.SetScissorRect(RectInt{tile.x + 1, tile.y + 1, tile.width - 2, tile.height - 2});
                    // One bit per cascade, starting above the six face bits: cascade 2 gives 256.
                    ShadowMapEvent(light, context, 4, 64 << cascade);
                    ShadowMapDrawSlice(device, job, context, cascade, parts, dynamicBatching);
                    ShadowMapEvent(light, context, 5, 64 << cascade);
                    // Switched off again so that the commands after this slice are not clipped to
                    // the tile.
                    if (single)
                        device.DisableScissor();
                }
            }
        }
    }
    device.SetInvertCulling(invertCulling);
    // Runs after the billboard and culling state has been restored, once for the whole map.
    ShadowMapEvent(light, context, 1, whole);
    return texture;
}
