/*
 * Runs culls for script-driven render loops and records their rendering work for later playback. A
 * cull turns the script's parameters into a CullResults, which then answers questions about
 * visible lights, probes and shadow views. Draws, shadow draws and command buffer copies are kept
 * in side arrays that commands refer to by index, while camera commands carry their data in paged
 * memory. Submit waits for the cull jobs, prepares all shadows and draws, plays the commands in
 * recorded order and empties the recording. Cull results outlast a submit and are freed with the
 * context.
 */
#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/CullingGroup.h"
#include "Runtime/cameras/DrawRenderersJob.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/ScriptableShadows.h"
#include "Runtime/cameras/occlusion/RegistryOcclusionSystem.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/FrustumGeometry.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/shaders/ComputeBuffer.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>

#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kScriptableContextLogError = 1;

// The caster record of a visible light, or null (no shadows here, or casters not culled).
// Readers wait on its fence, which waiting clears: the record is handed out writable.
ShadowCullingRecord* ScriptableContextCasterRecord(const CullResults& results, int32_t lightIndex)
{
    // The bound is the number of visible lights, yet the index goes straight into the list of all
    // active lights. This relies on the visible lights standing before the others in that list.
    if (lightIndex < 0 || lightIndex >= results.GetVisibleLightCount())
        return nullptr;
    const int32_t index = results.activeLights.lights[size_t(lightIndex)].shadowRecordIndex;
    if (index < 0 || size_t(index) >= results.shadowCullingPerLight.size())
        return nullptr;
    return const_cast<ShadowCullingRecord*>(&results.shadowCullingPerLight[size_t(index)]);
}

// Larger boxes first: the squared length of the extent.
float ScriptableContextProbeSize(const ScriptVisibleReflectionProbe& probe)
{
    return SqrMagnitude(probe.bounds.m_Extent);
}
} // namespace

void ScriptableRenderContext::FillCullingCallback(CullResults& results) const
{
    results.perCameraCallback = m_PerCameraCallback;
    results.perCameraCallbackData = m_PerCameraCallbackData;
}

// Returns null, with a logged error, for a bad plane count or a missing camera. Otherwise the
// caller gets an object from the temporary job allocator that has to go back through Destroy; this
// method does not add it to the context's own list.
CullResults* CullResults::Cull(ScriptableRenderContext& context, const ScriptableCullingParameters& parameters)
{
    if (parameters.cullingPlaneCount < 1 || parameters.cullingPlaneCount > ScriptableCullingParameters::kMaxPlanes)
    {
        LogMessage("Culling parameters has no valid culling planes", 0, "", __LINE__, kScriptableContextLogError);
        return nullptr;
    }
    // The camera's sources, LOD views and shadow input come with the cull.
    Object* viewer = parameters.cameraReference.instanceID != 0 ? InstanceIDToObject(parameters.cameraReference.instanceID) : nullptr;
    // An id of 0, an unknown id and an object that is no camera all end as null here and share the
    // error below.
    Camera* camera = dynamic_cast<Camera*>(viewer);
    if (camera == nullptr)
    {
        LogMessage("A valid camera must be specified to provided for per-camera intermediate renderers & LOD fade", 0, "", __LINE__,
            kScriptableContextLogError);
        return nullptr;
    }
    // Terrains by the mask this cull runs with (the script may have changed the camera's);
    // a cull restricted to the camera's own renderers takes none.
    const bool culledTerrains = parameters.cameraReference.restricted == 0 && parameters.cullingMask != 0;
    if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule(); terrains != nullptr && culledTerrains)
        terrains->CullAllTerrains(parameters, parameters.cullingMask, parameters.sceneMask);
    CullResults* results = QUARN_NEW(CullResults, kMemTempJobAlloc)();
    OcclusionSystem* occlusion = (parameters.cullingFlags & kScriptCullOcclusion) != 0 ? GetRegistryOcclusionSystem() : nullptr;
    results->InitOcclusionList(occlusion);

    // The camera's own view distances, then what the script decided.
    SceneCullingParameters& scene = results->sceneCullingParameters;
    // The camera fills the whole structure first and the script's values are written over it. In
    // the other order the camera would undo what the script changed.
    camera->FillCullingParameters(scene);
    LODParameters lod;
    lod.orthographic = parameters.lodOrthographic;
    lod.cameraPosition = parameters.lodCameraPosition;
    lod.fieldOfView = parameters.lodFieldOfView;
    lod.orthographicSize = parameters.lodOrthographicSize;
    SetCullingPlanes(scene, lod, parameters.cullingMask, parameters.cullingPlanes, parameters.cullingPlaneCount);
    scene.sceneMask = parameters.sceneMask;
    std::copy(parameters.layerFarCullDistances, parameters.layerFarCullDistances + 32, scene.layerCullDistances);
    scene.layerCullMode = parameters.layerCullMode;
    scene.cameraPosition = parameters.cameraPosition;
    scene.cameraVelocity = parameters.velocity;
    // Which lights cast shadows follows the cull's own shadow distance.
    scene.shadowDistance = parameters.shadowDistance;
    scene.worldToClip = parameters.cullingMatrix;
    scene.hasWorldToClip = true;
    scene.occlusionData = occlusion;
    scene.useOcclusionCulling = occlusion != nullptr;
    results->useOcclusionCulling = occlusion != nullptr;
    // No casters to cull within no distance.
    const bool shadows = (parameters.cullingFlags & kScriptCullShadowCasters) != 0 && parameters.shadowDistance > 0.0f;
    scene.cullShadowCasters = shadows;
    // Nothing of a stereo request (flag 8) is copied into the results: the one reader of
    // the stereo culling view and projection, the single-pass shadow map, asks the XR
    // device for them where it renders. The shadowmask switch is taken where it is read,
    // by the shadow culling input (lightmaps' shadowmask on, quality shadowmask mode 0).
    scene.renderingPath = camera->GetActualRenderingPath();
    results->wantsShadowCasterBounds = true;
    // The cascade fit runs later, when the script asks for a directional shadow view. It needs the
    // camera as it was for this cull, so the values are copied here instead of being read from the
    // live camera.
    ScriptCascadeCamera& cascadeCamera = results->scriptCascadeCamera;
    cascadeCamera.cameraToWorld = parameters.cameraToWorld;
    cascadeCamera.implicitProjection = parameters.implicitProjection;
    cascadeCamera.projectionNear = parameters.projectionNear;
    cascadeCamera.projectionFar = parameters.projectionFar;
    cascadeCamera.nearClip = parameters.nearClip;
    cascadeCamera.shadowDistance = parameters.shadowDistance;
    cascadeCamera.orthographic = parameters.lodOrthographic != 0;
    cascadeCamera.fieldOfView = parameters.lodFieldOfView;
    results->hasScriptCascadeCamera = true;
    context.FillCullingCallback(*results);

    // Renderer updates are run before the camera hands over its sources, so the cull below works
    // on the registry as it stands after them.
    RendererRegistry* registry = GetRendererRegistryPtr();
    if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr(); updates != nullptr && registry != nullptr)
        updates->UpdateAll(registry);
    camera->FillCullingSources(*results, culledTerrains ? &parameters.cameraReference : nullptr);
    // A cull restricted to the camera's own renderers takes only the draws queued for the
    // camera: no scene renderers, no draws queued for every camera, no terrain trees, and
    // so no occlusion culling of the scene.
    const bool restricted = parameters.cameraReference.restricted != 0;
    if (restricted)
    {
        for (int32_t source = 0; source < kCullSourceCount; ++source)
            if (source != kCullSourceCameraIntermediate)
                scene.sources[source] = SceneNodeSpan{};
        results->useOcclusionCulling = false;
    }
    results->InitVisibleLists();
    camera->FillCullingLODData(*results, false, culledTerrains ? &parameters.cameraReference : nullptr);

    scene.cullLights = true;
    CullRenderersForCamera(*results);
    // A cull restricted to the camera's own renderers is not the camera's view of the
    // scene: its culling groups keep what the camera's last full cull gave them.
    CullingGroupManager* groups = GetCullingGroupManagerPtr();
    if (groups != nullptr && !restricted)
        groups->CullAndUpdate(scene, camera->GetInstanceID(), results->useOcclusionCulling ? GetRegistryOcclusionBuffer() : nullptr);
    // Casters are culled after the camera's own cull, and only when the flag and distance checked
    // above allow it. Without this step the queries for shadow views and caster bounds find no
    // culled casters to work with.
    if (shadows)
        CullShadowCasters(parameters, *results, parameters.shadowDistance);
    results->culled = true;
    // The pipeline's scripts run before the results are read and may add renderers or
    // queued draws, which moves the node arrays the jobs read: every job ends here.
    SharedRenderData* data = results->GetSharedRenderData();
    results->SyncCullingJobs();
    // Which visible lights touch each visible object, in a job readers wait for.
    results->perObjectLights = QUARN_NEW(PerObjectLightLists, kMemTempJobAlloc)(kMemTempJobAlloc);
    BuildPerObjectLightLists(0, data->nodes, results->activeLights, *results->perObjectLights, results->perObjectLightFence);
    return results;
}

void CullResults::Destroy(CullResults* results)
{
    QuarnDelete(results, kMemTempJobAlloc);
}

// The output is reset first, so nothing of a reused element remains. An entry without light data
// still gives its type, screen rectangle and flags, and leaves the rest at the defaults. A light
// crossing both the near and the far plane gets flags 1 | 2 = 3.
void ActiveLightToVisibleLight(const ActiveLight& entry, ScriptVisibleLight& out)
{
    out = ScriptVisibleLight{};
    const SharedLightData* light = entry.light;
    out.lightType = light != nullptr ? light->m_Type : entry.lightType;
    std::copy(entry.screenRect, entry.screenRect + 4, out.screenRect);
    out.flags = (entry.crossesNearPlane != 0 ? 1 : 0) | (entry.crossesFarPlane != 0 ? 2 : 0);
    if (light == nullptr)
        return;
    out.finalColor = light->finalColor;
    out.localToWorld = light->localToWorld;
    out.range = light->GetEffectiveRange();
    out.spotAngle = light->m_SpotAngle;
    out.instanceID = light->ownerInstanceID;
}

// Counted anew on each call by walking all active lights, so callers that need the number
// repeatedly keep it in a local.
int32_t CullResults::GetVisibleLightCount() const
{
    int32_t count = 0;
    for (const ActiveLight& entry : activeLights.lights)
        count += entry.notVisible == 0 ? 1 : 0;
    return count;
}

// Pass 0 for the visible lights and 1 for the ones that are not; any other value matches no entry
// and leaves the list empty. The order of the active lights is kept.
void CullResults::FillVisibleLightLists(int32_t which, dynamic_array<ScriptVisibleLight>& out) const
{
    out.clear();
    for (const ActiveLight& entry : activeLights.lights)
        if (int32_t(entry.notVisible != 0 ? 1 : 0) == which)
            ActiveLightToVisibleLight(entry, out.emplace_back());
}

void CullResults::FillVisibleReflectionProbes(const ScriptableCullingParameters& parameters, dynamic_array<ScriptVisibleReflectionProbe>& out) const
{
    out.clear();
    const ReflectionProbeManager* manager = GetReflectionProbeManager();
    if (manager == nullptr)
        return;
    const dynamic_array<ReflectionProbe*>& probes = manager->GetEnabledProbes();
    // Bounds and entries run parallel to the probe list: element i of all three is the same probe.
    // The loop must therefore add one of each for every probe, even one without an owner.
    dynamic_array<AABB> bounds(kMemTempAlloc);
    dynamic_array<ReflectionProbeEntry> entries(kMemTempAlloc);
    for (const ReflectionProbe* probe : probes)
    {
        const GameObject* owner = probe->GetGameObjectPtr();
        const Transform* transform = owner != nullptr ? owner->GetTransformPtr() : nullptr;
        bounds.push_back(probe->GetWorldBounds());
        ReflectionProbeEntry& entry = entries.emplace_back();
        entry.localToWorld = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
        // A probe without an owner keeps the scene mask its entry was created with.
        entry.sceneMask = owner != nullptr ? owner->GetCullSceneMask() : entry.sceneMask;
    }
    const SceneCullingParameters& scene = sceneCullingParameters;
    // Uses the planes and scene mask stored by the cull, not those in the parameters passed in,
    // which only supply the sort mode here. The result comes back in each entry's visible field.
    ComputeReflectionProbeVisibility(scene.cullingPlanes, scene.cullingPlaneCount, scene.sceneMask, bounds.data(), entries.data(), entries.size());
    for (size_t i = 0; i < probes.size(); ++i)
    {
        if (entries[i].visible == 0)
            continue;
        const ReflectionProbe& probe = *probes[i];
        ScriptVisibleReflectionProbe& visible = out.emplace_back();
        visible.bounds = bounds[i];
        visible.localToWorld = entries[i].localToWorld;
        visible.hdr = probe.GetTextureHDRDecodeValues();
        visible.center = probe.m_BoxOffset;
        visible.blendDistance = probe.m_BlendDistance;
        visible.importance = probe.m_Importance;
        visible.boxProjection = probe.m_BoxProjection ? 1 : 0;
        visible.instanceID = probe.GetInstanceID();
        visible.textureID = probe.GetTexture();
    }
    // Equal keys keep the visible order.
    const int32_t mode = parameters.reflectionProbeSortMode;
    // Mode 1 puts lower importance first. Mode 3 does the same and breaks ties by size, larger
    // first. Any other value but 0 sorts by size alone. Size is the squared extent: (2, 0, 0)
    // gives 4 and goes before (1, 1, 1) with 3.
    if (mode == 1)
        std::stable_sort(out.begin(), out.end(), [](const ScriptVisibleReflectionProbe& a, const ScriptVisibleReflectionProbe& b) {
            return a.importance < b.importance;
        });
    else if (mode == 3)
        std::stable_sort(out.begin(), out.end(), [](const ScriptVisibleReflectionProbe& a, const ScriptVisibleReflectionProbe& b) {
            if (a.importance != b.importance)
                return a.importance < b.importance;
            return ScriptableContextProbeSize(a) > ScriptableContextProbeSize(b);
        });
    else if (mode != 0)
        std::stable_sort(out.begin(), out.end(), [](const ScriptVisibleReflectionProbe& a, const ScriptVisibleReflectionProbe& b) {
            return ScriptableContextProbeSize(a) > ScriptableContextProbeSize(b);
        });
}

int32_t CullResults::GetLightIndicesCount()
{
    // The job may still be adding indices, so the size means nothing before the fence is passed.
    WaitForJobs(perObjectLightFence);
    return perObjectLights != nullptr ? int32_t(perObjectLights->lightIndices.size()) : 0;
}

void CullResults::FillLightIndices(ComputeBuffer* buffer)
{
    const size_t count = size_t(GetLightIndicesCount());
    // Compared in bytes, so the buffer's stride need not be that of an int: 10 indices need 40
    // bytes, and a buffer of 5 elements of 8 bytes just fits. A null buffer is reported even when
    // there is nothing to copy.
    if (buffer == nullptr || count * sizeof(int32_t) > buffer->GetCount() * buffer->GetStride())
    {
        LogMessage("FillLightIndices Compute buffer size must be big enough to hold the full light index count.", 0, "", __LINE__,
            kScriptableContextLogError);
        return;
    }
    if (count == 0)
        return;
    dynamic_array<int32_t> indices(kMemTempAlloc);
    indices.resize_uninitialized(count);
    // The list pairs each light index with a score; only the index goes to the buffer, so the data
    // is packed into a plain array first.
    for (size_t i = 0; i < count; ++i)
        indices[i] = perObjectLights->lightIndices[i].index;
    buffer->SetData(indices.data(), count * sizeof(int32_t), 0);
}

// Lights beyond the stored map stand for themselves. Before any map is set, three visible lights
// give 0, 1, 2.
void CullResults::GetLightIndexMap(dynamic_array<int32_t>& out) const
{
    const size_t count = size_t(GetVisibleLightCount());
    out.resize_initialized(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = i < lightIndices.size() ? lightIndices[i] : int32_t(i);
}

// Fails without changing anything when fewer values than visible lights are given; surplus values
// are ignored. The map is stored first, then the per-object light lists are rewritten to match,
// which is why their job has to be finished.
bool CullResults::SetLightIndexMap(const int32_t* values, int32_t count)
{
    const int32_t visible = GetVisibleLightCount();
    if (count < visible)
        return false;
    lightIndices.resize_initialized(size_t(visible));
    std::copy(values, values + visible, lightIndices.data());

    WaitForJobs(perObjectLightFence);
    if (perObjectLights == nullptr || perObjectLights->lightIndices.empty())
        return true;
    // Renumber the lists in order, dropping the lights mapped below 0; position[i] is
    // where entry i went (-1 dropped), position[n] the new count. An entry of a light
    // outside the map (an off-screen one) keeps its index.
    dynamic_array<LightIndexAndScore>& list = perObjectLights->lightIndices;
    const size_t n = list.size();
    dynamic_array<int32_t> position(kMemTempAlloc);
    position.resize_uninitialized(n + 1);
    size_t kept = 0;
    // With the map {1, -1, 0} and list entries for lights 0, 1, 2, 0, the mapped values are 1, -1,
    // 0, 1. The second entry is dropped, position becomes {0, -1, 1, 2} with 3 at the end, and the
    // list shrinks to 1, 0, 1.
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t v = list[i].index;
        const int32_t mapped = v >= 0 && v < visible ? lightIndices[size_t(v)] : v;
        if (mapped < 0)
        {
            position[i] = -1;
            continue;
        }
        position[i] = int32_t(kept);
        // Compacts in place. The write position never passes i, so no entry is overwritten before
        // it has been read.
        list[kept] = LightIndexAndScore{mapped, list[i].score};
        ++kept;
    }
    position[n] = int32_t(kept);
    list.resize_uninitialized(kept);

    dynamic_array<int32_t>& offsets = perObjectLights->nodeOffsets;
    const size_t objects = offsets.size();
    if (objects == 0)
        return true;
    // The top bit of a stored offset is not part of the list position and is masked off before the
    // offset is used as one.
    constexpr uint32_t kOffsetMask = 0x7FFFFFFFu;
    dynamic_array<int32_t> first(kMemTempAlloc);
    dynamic_array<int32_t> keptCounts(kMemTempAlloc);
    first.resize_initialized(objects, 0);
    keptCounts.resize_initialized(objects, 0);
    // Each object's entries run from its offset to the next one, so the last offset only marks an
    // end and gets no count. In the example above, offsets {0, 2, 4} give kept counts 1 and 2.
    for (size_t o = 0; o + 1 < objects; ++o)
    {
        const uint32_t start = uint32_t(offsets[o]) & kOffsetMask;
        const uint32_t end = uint32_t(offsets[o + 1]) & kOffsetMask;
        first[o] = start <= n ? position[start] : -1;
        for (uint32_t j = start; j < end && j < n; ++j)
            keptCounts[o] += position[j] >= 0 ? 1 : 0;
    }
    offsets[0] = first[0] >= 0 ? first[0] : 0;
    // Rebuilds the offsets as running sums: counts 1 and 2 turn {0, 2, 4} into {0, 1, 3}, whose
    // end matches the shortened list. An object that lost all its lights keeps an entry whose
    // start equals the next start.
    for (size_t o = 1; o < objects; ++o)
        offsets[o] = offsets[o - 1] + keptCounts[o - 1];
    return true;
}

// The output is a zero box whenever the result is false. Only an index out of range is logged; a
// light without a caster record or without visible casters is an ordinary false.
bool CullResults::GetShadowCasterBounds(int32_t lightIndex, AABB& out)
{
    out = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (lightIndex < 0 || lightIndex >= GetVisibleLightCount())
    {
        LogMessage("Out of range light index", 0, "", __LINE__, kScriptableContextLogError);
        return false;
    }
    ShadowCullingRecord* record = ScriptableContextCasterRecord(*this, lightIndex);
    if (record == nullptr)
        return false;
    // Both the visible lists and the caster bounds belong to the shadow cull's job, so neither is
    // read before this wait.
    WaitForJobs(record->fence);
    uint64_t casters = 0;
    for (const IndexList& list : record->visibleLists)
        casters += list.count;
    if (casters == 0)
        return false;
    // Turns corners into centre and half size: 2 to 6 on one axis becomes centre 4, extent 2.
    out = AABB((record->casterBounds.min + record->casterBounds.max) * 0.5f, (record->casterBounds.max - record->casterBounds.min) * 0.5f);
    return true;
}

namespace
{
// The data of a visible light with a caster record, as the cull took it, when it is of
// the type.
const SharedLightData* ScriptableContextShadowData(const CullResults& results, int32_t lightIndex, int32_t type)
{
    // This check also proves the index is in range, which the direct access to the light list
    // below depends on.
    if (ScriptableContextCasterRecord(results, lightIndex) == nullptr)
        return nullptr;
    const SharedLightData* light = results.activeLights.lights[size_t(lightIndex)].light;
    return light != nullptr && light->m_Type == type ? light : nullptr;
}

// No planes and no sphere (radius minus infinity).
ShadowSplitData ScriptableContextEmptySplit()
{
    ShadowSplitData split{};
    split.cullingSphere[3] = -INFINITY;
    return split;
}

// The shadow view methods call this first, so their outputs are defined on every early return. It
// returns false so that it can also stand as a failure result.
bool ScriptableContextNoShadowView(Matrix4x4f& view, Matrix4x4f& projection, ShadowSplitData& split)
{
    view = Matrix4x4f::identity;
    projection = Matrix4x4f::identity;
    split = ScriptableContextEmptySplit();
    return false;
}

// The planes through a point light's position that bound one cube face's view, four per
// face, from the twelve diagonal normals.
constexpr float kScriptableContextDiagonal = 0.70710677f;
// Each normal leans equally toward two axis directions and so serves two faces. The order matters,
// because the face table below refers to these rows by number.
constexpr float kScriptableContextDiagonalNormals[12][3] = {
    {kScriptableContextDiagonal, kScriptableContextDiagonal, 0},
    {kScriptableContextDiagonal, -kScriptableContextDiagonal, 0},
    {kScriptableContextDiagonal, 0, kScriptableContextDiagonal},
    {kScriptableContextDiagonal, 0, -kScriptableContextDiagonal},
    {-kScriptableContextDiagonal, kScriptableContextDiagonal, 0},
    {-kScriptableContextDiagonal, -kScriptableContextDiagonal, 0},
    {-kScriptableContextDiagonal, 0, kScriptableContextDiagonal},
    {-kScriptableContextDiagonal, 0, -kScriptableContextDiagonal},
    {0, kScriptableContextDiagonal, kScriptableContextDiagonal},
    {0, kScriptableContextDiagonal, -kScriptableContextDiagonal},
    {0, -kScriptableContextDiagonal, kScriptableContextDiagonal},
    {0, -kScriptableContextDiagonal, -kScriptableContextDiagonal},
};
// Rows follow the faces +X, -X, +Y, -Y, +Z, -Z, and each lists the four normals that lean toward
// its face. Normal 0, pointing to +X and +Y, appears in rows 0 and 2.
constexpr int kScriptableContextFacePlanes[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 4, 8, 9}, {1, 5, 10, 11}, {2, 6, 8, 10}, {3, 7, 9, 11}};
} // namespace

// Works only for a spot light with a caster record. On success just the matrices are filled: the
// split keeps the empty value set at the start, with no planes and no sphere.
bool CullResults::ComputeSpotShadowMatricesAndCullingPrimitives(int32_t lightIndex, Matrix4x4f& view, Matrix4x4f& projection, ShadowSplitData& split)
{
    const CullResults& results = *this;
    ScriptableContextNoShadowView(view, projection, split);
    const SharedLightData* light = ScriptableContextShadowData(results, lightIndex, kLightSpot);
    if (light == nullptr)
        return false;
    Matrix4x4f worldToShadow;
    CalculateSpotShadowMatrices(light->worldToLocal, light->spotCotangent, light->m_Range, light->m_Shadows.m_NearPlane,
        false, view, projection, worldToShadow);
    return true;
}

bool CullResults::ComputePointShadowMatricesAndCullingPrimitives(
    int32_t lightIndex, int32_t face, Matrix4x4f& view, Matrix4x4f& projection, ShadowSplitData& split, float fieldOfViewBias)
{
    const CullResults& results = *this;
    ScriptableContextNoShadowView(view, projection, split);
    const SharedLightData* light = ScriptableContextShadowData(results, lightIndex, kLightPoint);
    // The unsigned comparison also turns away negative faces, since -1 becomes a very large
    // number.
    if (light == nullptr || uint32_t(face) > 5)
        return false;
    const Vector3f position = light->GetPosition();
    view = CalculateCubeFaceView(face, position);
    split.cullingPlaneCount = 4;
    for (int i = 0; i < 4; ++i)
    {
        const float* n = kScriptableContextDiagonalNormals[kScriptableContextFacePlanes[face][i]];
        // The distance term moves the plane through the light. For a light at (2, 0, 0) and face
        // 0, the first plane has d of about -1.414; the point (5, 0, 0) gives +2.12 and is in
        // front, the origin gives -1.41 and is behind.
        split.cullingPlanes[i] = Plane{n[0], n[1], n[2], -(n[0] * position.x + n[1] * position.y + n[2] * position.z)};
    }
    // Ninety degrees at aspect 1 covers exactly one cube face. The bias widens the picture beyond
    // the face edges, while the culling planes above stay at the exact edges.
    projection.SetPerspective(90.0f + fieldOfViewBias, 1.0f, ShadowLightNearPlane(light->m_Range, light->m_Shadows.m_NearPlane),
        PointLightShadowFarPlane(light->m_Range));
    return true;
}

// Fits one cascade in steps: find which slice of the camera's frustum it covers, wrap the slice in
// a sphere, and place a light-aligned orthographic box around that sphere. It needs no
// CullResults, only the camera values, the light's axes and the caster bounds. It returns false
// for bad arguments, no casters or an empty range.
bool FitScriptDirectionalCascade(const ScriptCascadeCamera& camera, const Matrix4x4f& lightToWorld, const MinMaxAABB& casterBounds,
    int32_t splitIndex, int32_t splitCount, const Vector3f& splitRatio, int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f& view,
    Matrix4x4f& projection, ShadowSplitData& split)
{
    ScriptableContextNoShadowView(view, projection, split);
    // An index of at least 0 and below the count also forces the count to be 1 or more. With the
    // upper limit this keeps the writes to the fractions array inside it.
    if (splitIndex < 0 || splitIndex >= splitCount || splitCount > kMaxShadowCascades || shadowResolution < 1)
        return false;

    // The cascade boundaries as fractions of the range; past the count each is the
    // previous one times 1.01.
    float fractions[kMaxShadowCascades + 1] = {0.0f, splitRatio.x, splitRatio.y, splitRatio.z, 0.0f};
    // The last cascade ends at the full range, whatever ratio was given for it. Two cascades with
    // a first ratio of 0.25 give 0, 0.25, 1, 1.01, 1.0201.
    fractions[splitCount] = 1.0f;
    for (int32_t i = splitCount + 1; i <= kMaxShadowCascades; ++i)
        fractions[i] = fractions[i - 1] * 1.01f;

    const Vector3f& boxMin = casterBounds.min;
    const Vector3f& boxMax = casterBounds.max;
    // A box still at its inverted infinite start has taken in no caster. The caller gets false
    // with an identity view and a small fixed projection instead of infinite matrices.
    if ((boxMin.x == INFINITY && boxMin.y == INFINITY && boxMin.z == INFINITY) ||
        (boxMax.x == -INFINITY && boxMax.y == -INFINITY && boxMax.z == -INFINITY))
    {
        projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
        return false;
    }

    // How far past the shadow distance the range reaches, from the frustum's far corner.
    Matrix4x4f clipToCamera;
    // The inverse projection takes clip space back to camera space. The sum of its four columns is
    // its product with (1, 1, 1, 1), a corner of the far plane, which still has to be divided by
    // w.
    InvertMatrix4x4Full(camera.implicitProjection.GetPtr(), clipToCamera.GetPtr());
    const Vector4f farCorner = clipToCamera.GetColumn(0) + clipToCamera.GetColumn(1) + clipToCamera.GetColumn(2) + clipToCamera.GetColumn(3);
    float rangeScale = 1.0f;
    if (std::fabs(farCorner.w) > 1e-7f)
    {
        const Vector3f corner(farCorner.x / farCorner.w, farCorner.y / farCorner.w, farCorner.z / farCorner.w);
        // The corner's distance measured in far-plane depths. A square frustum with a 90 degree
        // view has its corner at (far, far, far) in size, so k is about 1.732.
        const float k = Magnitude(corner) / camera.projectionFar;
        const float m = GetShadowSphereFactor(camera.orthographic, camera.fieldOfView);
        // Solves for the depth at which the frustum's corner edge leaves a sphere centred on the
        // view axis at m times the shadow distance, with radius 1 - m times it. The result is a
        // fraction of that distance. With m = 0 the sphere sits at the camera and the formula
        // reduces to 1 / k, about 0.577 for the k above.
        rangeScale = (m + std::sqrt(k * k * (1.0f - m) * (1.0f - m) - k * k * m * m + m * m)) / (k * k);
    }
    // Expresses that depth as a fraction of the way from near to far plane, the form the corner
    // interpolation takes. With scale 1, distance 50, near 1 and far 101 it is 49 / 100 = 0.49.
    const float range = (rangeScale * camera.shadowDistance - camera.projectionNear) / (camera.projectionFar - camera.projectionNear);
    // Not a number (equal near and far) ends the range as well.
    if (!(range > 0.00001f))
        return false;

    Vector3f corners[8];
    CalculateFrustumCorners(clipToCamera, corners);
    // The same array is input and output: the full frustum goes in and the slice comes out. With
    // range 0.49 and cascade fractions 0.25 to 1, the slice runs from 0.1225 to 0.49.
    LerpFrustumCorners(corners, fractions[splitIndex] * range, fractions[splitIndex + 1] * range, corners);
    Vector3f cameraCenter;
    float radius = 0.0f;
    // A sphere is used because its radius depends on the slice alone. Turning or moving the camera
    // leaves the map's size and texel size unchanged, which the snapping below relies on. The
    // centre is found in camera space and only then moved to the world.
    CalculateFrustumSliceSphere(corners, cameraCenter, radius);
    const Vector3f center = camera.cameraToWorld.MultiplyPoint3(cameraCenter);

    // The sphere's box along the light's axes, a border of ten texels with cascades.
    const Vector3f right = lightToWorld.GetAxisX();
    const Vector3f up = lightToWorld.GetAxisY();
    const Vector3f forward = lightToWorld.GetAxisZ();
    float width = 2.0f * radius;
    float height = 2.0f * radius;
    const float depth = 2.0f * radius;
    const float texels = float(shadowResolution);
    if (splitCount >= 2)
    {
        // For radius 10 and 1000 texels the width is 20 and a texel 0.02, so the border adds 0.2.
        // A single cascade gets no border. The texel size used for snapping comes from the widened
        // box.
        width += width / texels * 10.0f;
        height += height / texels * 10.0f;
    }

    // Whole texels across the light, so a moving camera never shifts the map by part of
    // one.
    const double snapX = std::fmod(double(Dot(right, center)), double(width) / double(shadowResolution));
    const double snapY = std::fmod(double(Dot(up, center)), double(height) / double(shadowResolution));
    // Sets the view's origin 0.6 of the depth, that is 1.2 radii, behind the centre along the
    // light's direction.
    const Vector3f origin = center - right * float(snapX) - up * float(snapY) - forward * (depth * 0.5f * 1.2f);

    Matrix4x4f shadowToWorld = Matrix4x4f::identity;
    const Vector3f back = -forward;
    // The columns are the light's right, up and reversed forward axes and the origin. Forward is
    // reversed so that the light looks down the view's negative Z; the inverse of this matrix is
    // the view.
    for (int r = 0; r < 3; ++r)
    {
        shadowToWorld.Get(r, 0) = right[r];
        shadowToWorld.Get(r, 1) = up[r];
        shadowToWorld.Get(r, 2) = back[r];
        shadowToWorld.Get(r, 3) = origin[r];
    }
    InvertMatrix4x4Full(shadowToWorld.GetPtr(), view.GetPtr());
    // Near is 0.1 and far 2.3 radii from the origin. With radius 10 the sphere lies between 2 and
    // 22 and the planes at 1 and 23. A positive offset pulls the near plane back by ten times its
    // value to take in casters closer to the light; a negative one is ignored.
    projection.SetOrtho(-width / 2.0f, width / 2.0f, -height / 2.0f, height / 2.0f,
        0.1f * depth / 2.0f - 10.0f * std::max(nearPlaneOffset, 0.0f), 2.3f * depth / 2.0f);
    // The sphere keeps the centre before snapping and the radius without the border, so it
    // describes the camera slice and not the map's box. No culling planes are set for a cascade.
    split.cullingSphere[0] = center.x;
    split.cullingSphere[1] = center.y;
    split.cullingSphere[2] = center.z;
    split.cullingSphere[3] = radius;
    return true;
}

bool CullResults::ComputeDirectionalShadowMatricesAndCullingPrimitives(int32_t lightIndex, int32_t splitIndex, int32_t splitCount,
    const Vector3f& splitRatio, int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f& view, Matrix4x4f& projection, ShadowSplitData& split)
{
    const CullResults& results = *this;
    ScriptableContextNoShadowView(view, projection, split);
    ShadowCullingRecord* record = ScriptableContextCasterRecord(results, lightIndex);
    const SharedLightData* light = ScriptableContextShadowData(results, lightIndex, kLightDirectional);
    // The fit would turn away the same split and resolution values, but testing them here avoids
    // waiting for the cull job when the call cannot succeed.
    if (record == nullptr || light == nullptr || splitIndex < 0 || splitIndex >= splitCount || splitCount > kMaxShadowCascades ||
        shadowResolution < 1)
        return false;
    // The caster bounds handed to the fit are written by the shadow cull, so its job has to end
    // first.
    WaitForJobs(record->fence);
    ScriptCascadeCamera camera = results.scriptCascadeCamera;
    if (!results.hasScriptCascadeCamera)
    {
        // A camera cull's results: the camera as its shadow culling input holds it.
        if (results.shadowCullingData == nullptr)
            return false;
        const ShadowCullingInput& input = *results.shadowCullingData;
        camera.cameraToWorld = input.cameraToWorld;
        camera.implicitProjection = input.projection;
        // The shadow input has a single near distance, which therefore fills both the projection's
        // near plane and the camera's near clip below.
        camera.projectionNear = input.nearClip;
        camera.projectionFar = input.farClip;
        camera.nearClip = input.nearClip;
        camera.shadowDistance = input.shadowDistance;
        camera.orthographic = input.orthographic;
        camera.fieldOfView = input.fieldOfView;
    }
    return FitScriptDirectionalCascade(camera, light->localToWorld, record->casterBounds, splitIndex, splitCount, splitRatio,
        shadowResolution, nearPlaneOffset, view, projection, split);
}

ScriptableRenderContext::ScriptableRenderContext()
{
    // The page list has to be set up before the cursor starts on it, since recording a camera
    // command takes its memory through the cursor.
    m_Pages.Initialize("ScriptableRenderContext", kMemTempJobAlloc);
    m_Cursor.Reset();
    m_Cursor.Begin(m_Pages);
    m_Commands.reserve(128);
    EnsureBlitCopyWithDepthMaterial();
}

// The order matters: an open pass is closed first, cull results go next, then commands that were
// never submitted and the temporary targets shared by command buffers. ClearCommands starts the
// cursor on the pages again, so the pages are released last.
ScriptableRenderContext::~ScriptableRenderContext()
{
    // A pass begun without its end still returns its transient and emulated targets.
    if (m_InsideRenderPass && IsGfxDevice() && GetGfxDevice()->IsInsideRenderPass())
        GetGfxDevice()->EndRenderPass();
    m_InsideRenderPass = false;
    FinishRenderPass();
    // The cull results live as long as the context: scripts read them across submits.
    for (CullResults* results : m_CullResults)
        CullResults::Destroy(results);
    m_CullResults.clear();
    ClearCommands();
    ReleaseTempRTList(m_SharedTempRTs);
    m_Pages.ReleasePages();
}

// Copies the payload, so the caller's data may be gone by the time of Submit. When no memory can
// be taken, the command is dropped without being recorded.
void ScriptableRenderContext::AddPayloadCommand(int32_t type, const void* payload, size_t size)
{
    // A payload never spans two pages, and starts 8-aligned (render passes hold
    // pointers).
    const size_t pad = (8u - (m_Cursor.GetUsedBytes() & 7u)) & 7u;
    // A payload that no longer fits starts a new page, and one larger than the usual page size
    // gets a page of its own size.
    if (m_Cursor.Fits(pad + size))
        m_Cursor.Take(pad);
    else
        m_Cursor.NewPage(std::max(size, kPayloadPageSize));
    void* at = m_Cursor.Take(size);
    if (at == nullptr)
        return;
    if (size != 0)
        std::memcpy(at, payload, size);
    m_Commands.push_back(RenderLoopCommand{type, -1, at});
}

// For commands whose data sits in a side array: the index selects the element and the payload
// stays null. Payload commands are the reverse, with index -1.
void ScriptableRenderContext::AddCommand(int32_t type, int32_t index)
{
    m_Commands.push_back(RenderLoopCommand{type, index, nullptr});
}

// Stores the id and not a pointer, so the camera is looked up when the command runs and one
// destroyed since recording is simply skipped.
void ScriptableRenderContext::AddCameraCommand(int32_t type, int32_t cameraInstanceID)
{
    AddPayloadCommand(type, &cameraInstanceID, sizeof(cameraInstanceID));
}

// The settings, filter and render states are copied, but the cull results are kept as a pointer
// and must still exist when Submit prepares the draw.
void ScriptableRenderContext::DrawRenderers(CullResults* cullResults, const DrawRendererSettings& settings, const DrawFilterSettings& filter,
    const RenderStateEntry* states, size_t stateCount)
{
    DrawRenderersCommand& draw = m_DrawRecords.emplace_back();
    draw.settings = settings;
    draw.cullResults = cullResults;
    draw.filter = filter;
    // The states of all draws share one array. A start index is stored instead of an address
    // because later draws may make the array grow and move.
    draw.firstState = uint32_t(m_RenderStates.size());
    draw.stateCount = uint32_t(stateCount);
    for (size_t i = 0; i < stateCount; ++i)
        m_RenderStates.push_back(states[i]);
    AddCommand(kRenderLoopDrawRenderers, int32_t(m_DrawRecords.size() - 1));
}

void ScriptableRenderContext::DrawShadows(const DrawShadowsSettings& settings)
{
    // Consecutive records for the same light are joined into one run by Submit, so the order in
    // which a light's splits are recorded decides which split each one draws.
    m_ShadowRecords.push_back(settings);
    AddCommand(kRenderLoopDrawShadows, int32_t(m_ShadowRecords.size() - 1));
}

void ScriptableRenderContext::ExecuteCommandBuffer(const CommandBuffer& buffer)
{
    // The copy freezes the buffer as it is now; the script may clear or refill its own at once.
    // The context holds the copy until ClearCommands releases it.
    m_Buffers.push_back(buffer.CreateCopy());
    AddCommand(kRenderLoopExecuteCommandBuffer, int32_t(m_Buffers.size() - 1));
}

void ScriptableRenderContext::ExecuteCommandBufferAsync(const CommandBuffer& buffer, int32_t queueType)
{
    CommandBuffer* copy = buffer.CreateCopy();
    // Set on the copy only, so the caller's buffer keeps its own queue type.
    copy->SetQueueType(queueType);
    m_Buffers.push_back(copy);
    AddCommand(kRenderLoopExecuteCommandBufferAsync, int32_t(m_Buffers.size() - 1));
}

void ScriptableRenderContext::SetupCameraProperties(int32_t cameraInstanceID, bool stereo)
{
    AddCameraCommand(stereo ? kRenderLoopSetupCameraPropertiesStereo : kRenderLoopSetupCameraProperties, cameraInstanceID);
}

void ScriptableRenderContext::DrawSkybox(int32_t cameraInstanceID)
{
    AddCameraCommand(kRenderLoopDrawSkybox, cameraInstanceID);
}

void ScriptableRenderContext::StereoEndRender(int32_t cameraInstanceID)
{
    AddCameraCommand(kRenderLoopStereoEndRender, cameraInstanceID);
}

void ScriptableRenderContext::StartMultiEye(int32_t cameraInstanceID)
{
    AddCameraCommand(kRenderLoopStartMultiEye, cameraInstanceID);
}

void ScriptableRenderContext::StopMultiEye(int32_t cameraInstanceID)
{
    AddCameraCommand(kRenderLoopStopMultiEye, cameraInstanceID);
}

bool CheckShadowRun(const DrawShadowsSettings& settings)
{
    CullResults* results = settings.cullResults;
    if (results == nullptr)
    {
        LogMessage("A valid CullResults must be assigned to DrawShadows", 0, "", __LINE__, kScriptableContextLogError);
        return false;
    }
    // The lookup accepts any index and gives null for one out of range, so calling it before the
    // range test does no harm; both failures share one message.
    ShadowCullingRecord* record = ScriptableContextCasterRecord(*results, settings.lightIndex);
    if (settings.lightIndex < 0 || settings.lightIndex >= results->GetVisibleLightCount() || record == nullptr)
    {
        LogMessage("Light index must be a valid shadow casting light", 0, "", __LINE__, kScriptableContextLogError);
        return false;
    }
    // The caster lists are filled by the shadow cull's job, so the count below is valid only after
    // this wait.
    WaitForJobs(record->fence);
    uint64_t casters = 0;
    for (const IndexList& list : record->visibleLists)
        casters += list.count;
    if (casters == 0)
    {
        LogMessage("No valid shadow casters, use CullResults.GetShadowCasterBounds to determine if there are visible shadow caster for the light",
            0, "", __LINE__, kScriptableContextLogError);
        return false;
    }
    return true;
}

namespace
{
constexpr int32_t kScriptableContextLogWarning = 0x200;
constexpr uint32_t kScriptableContextSetupTarget = 4;

// The camera of a camera command: 0, or an id of no live camera, is none.
Camera* ScriptableContextCamera(const RenderLoopCommand& command)
{
    int32_t instanceID = 0;
    // Copied out byte by byte, as the payload is untyped memory. This fits only commands recorded
    // through AddCameraCommand.
    std::memcpy(&instanceID, command.payload, sizeof(instanceID));
    if (instanceID == 0)
        return nullptr;
    Object* object = FindInstanceIDInTable(instanceID);
    if (object == nullptr)
        object = LoadObjectFromPersistence(instanceID);
    return dynamic_cast<Camera*>(object);
}

bool ScriptableContextXRActive()
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    return xr != nullptr && xr->IsDeviceActive();
}
} // namespace

void ScriptableRenderContext::ExecuteSetupCameraProperties(Camera& camera, bool stereo)
{
    ShaderPassContext& context = *GetDefaultPassContextPtr();
    if (!stereo)
    {
        // The target is set before the set-up and read back after it. What the camera then reports
        // is remembered for the command buffers that follow in the same submit.
        camera.SetCurrentTargetTexture(camera.GetTargetTexture());
        camera.SetupRender(context, kScriptableContextSetupTarget);
        m_CameraSetUp = true;
        m_CameraTarget = camera.GetCurrentTargetTexture();
        return;
    }
    if (!ScriptableContextXRActive())
        LogMessageOnce(EngineString("SetupCameraProperties called with steroSetup == true, but no VRDevice active."), kScriptableContextLogWarning,
            camera.GetInstanceID());
    RenderTexture* target = camera.GetTargetTexture();
    // A camera without its own target falls back to the first eye texture; with no XR module the
    // target stays null. This path leaves m_CameraSetUp and m_CameraTarget as they were.
    if (target == nullptr)
        if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
            target = xr->GetEyeTexture(0);
    camera.SetCurrentTargetTexture(target);
    // The cameras set up no single-pass stereo of their own.
    LogMessageOnce(EngineString("Scriptable Render Pipeline stereo support requires single-pass stereo."), kScriptableContextLogWarning,
        camera.GetInstanceID());
}

// Works in phases: wait for culling, prepare shadows, prepare draws, play the commands, then
// release what was prepared. The recording is empty afterwards and the context can record again,
// while cull results and shared temporary targets stay for later submits.
void ScriptableRenderContext::Submit()
{
    // A camera set-up does not carry over: each submit starts without a camera target until a
    // set-up command runs.
    m_CameraSetUp = false;
    m_CameraTarget = nullptr;
    // What the culls left running, the per-object light lists that their draws read
    // last among them.
    for (CullResults* results : m_CullResults)
    {
        results->SyncCullingJobs();
        WaitForJobs(results->perObjectLightFence);
    }
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    if (device != nullptr)
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        // Writes are converted to sRGB only in the linear colour space; missing settings count as
        // not linear.
        device->SetSRGBWrite(settings != nullptr && settings->GetActiveColorSpace() == kLinearColorSpace);
    }

    // Consecutive shadow draws of one light form a run sharing one shadow state: its
    // commands draw nothing when the state cannot be made. Command p of a run draws the
    // casters of split p.
    dynamic_array<ShadowState*> shadowStates(kMemTempAlloc);
    dynamic_array<ShadowState*> shadowStateOfRecord(kMemTempAlloc);
    dynamic_array<uint32_t> shadowSplitMask(kMemTempAlloc);
    shadowStateOfRecord.resize_initialized(m_ShadowRecords.size(), nullptr);
    shadowSplitMask.resize_initialized(m_ShadowRecords.size(), 0u);
    // Records for lights 0, 0, 0, 2, 0 form three runs, since light 0 starts again after light 2.
    // Their split masks are 1, 2, 4, then 1, then 1. A run whose state is null keeps null for its
    // commands but does not enter the list to be finished and released.
    for (size_t first = 0; first < m_ShadowRecords.size();)
    {
        size_t end = first + 1;
        while (end < m_ShadowRecords.size() && m_ShadowRecords[end].lightIndex == m_ShadowRecords[first].lightIndex)
            ++end;
        ShadowState* state = ShadowState::Prepare(m_ShadowRecords[first], int32_t(end - first));
        for (size_t i = first; i < end; ++i)
        {
            shadowStateOfRecord[i] = state;
            // The remainder keeps the shift below the width of the mask; a 33rd command in one run
            // would use bit 0 again.
            shadowSplitMask[i] = 1u << ((i - first) % 32);
        }
        if (state != nullptr)
            shadowStates.push_back(state);
        first = end;
    }
    // Starts only after every run has gone through Prepare, so no state's jobs are scheduled while
    // another run is still being prepared.
    for (ShadowState* state : shadowStates)
    {
        ShadowState::EndPrepare(state);
        ShadowState::ScheduleJobs(state);
    }

    // Every draw is prepared before any command runs.
    dynamic_array<DrawRenderersJob*> draws(kMemTempAlloc);
    draws.resize_initialized(m_DrawRecords.size(), nullptr);
    // The address of a draw's states is formed here because recording is over and the array no
    // longer grows.
    for (size_t i = 0; i < m_DrawRecords.size(); ++i)
        draws[i] = DrawRenderersJob::Prepare(m_DrawRecords[i], m_RenderStates.data() + m_DrawRecords[i].firstState);

    ShaderPassContext* passContext = GetDefaultPassContextPtr();
    for (size_t position = 0; position < m_Commands.size(); ++position)
    {
        const RenderLoopCommand& command = m_Commands[position];
        switch (command.type)
        {
        case kRenderLoopDrawRenderers:
        {
            // Taken by reference so that clearing it below marks the job as used; otherwise the
            // release loop after playback would let go of it a second time.
            DrawRenderersJob*& job = draws[size_t(command.index)];
            if (passContext != nullptr)
                DrawRenderersJob::Execute(job, *passContext);
            else if (job != nullptr)
                job->Release();
            job = nullptr;
            break;
        }
        case kRenderLoopExecuteCommandBuffer:
        case kRenderLoopExecuteCommandBufferAsync:
        {
            CommandBuffer& buffer = *m_Buffers[size_t(command.index)];
            const int32_t queue = command.type == kRenderLoopExecuteCommandBuffer ? kGraphicsQueue : buffer.GetQueueType();
            // The execute callback gets each buffer even without a graphics device, and before the
            // buffer's own execution.
            if (m_Execute != nullptr)
                m_Execute(buffer, queue, m_ExecuteUserData);
            if (passContext != nullptr && device != nullptr)
            {
                RenderNodeQueue nodes(kMemTempAlloc);
                // The temporary targets go into the context's shared list, so one buffer can
                // create a target that a later one uses. The camera's target is passed only after
                // a set-up command in this submit.
                buffer.Execute(*passContext, nodes, true, &m_SharedTempRTs, queue, m_CameraSetUp ? m_CameraTarget : nullptr);
            }
            break;
        }
        case kRenderLoopSetupCameraProperties:
        case kRenderLoopSetupCameraPropertiesStereo:
            if (Camera* camera = ScriptableContextCamera(command); camera != nullptr && passContext != nullptr)
                ExecuteSetupCameraProperties(*camera, command.type == kRenderLoopSetupCameraPropertiesStereo);
            break;
        case kRenderLoopDrawSkybox:
            if (Camera* camera = ScriptableContextCamera(command))
                camera->RenderSkybox();
            break;
        case kRenderLoopStereoEndRender:
            // The cameras' stereo end is empty; an active XR device ends the set-up.
            if (ScriptableContextCamera(command) != nullptr && ScriptableContextXRActive())
            {
                m_CameraSetUp = false;
                m_CameraTarget = nullptr;
            }
            break;
        case kRenderLoopBeginRenderPass:
            ExecuteBeginRenderPass(position);
            break;
        case kRenderLoopBeginSubPass:
            // Outside a pass a sub-pass is ignored; the first after the begin is the
            // pass's own first.
            if (m_InsideRenderPass)
            {
                // For begin, sub-pass, sub-pass, end, the first sub-pass only clears the flag and
                // the second moves the device on, so NextSubPass is called once.
                if (m_FirstSubPassPending)
                    m_FirstSubPassPending = false;
                else if (device != nullptr)
                    device->NextSubPass();
            }
            break;
        case kRenderLoopEndRenderPass:
            // An end without a begin is ignored. The pass's state is reset even without a device,
            // so a later begin starts fresh.
            if (m_InsideRenderPass)
            {
                if (device != nullptr)
                    device->EndRenderPass();
                m_InsideRenderPass = false;
                FinishRenderPass();
            }
            break;
        case kRenderLoopDrawShadows:
            // The state may be null when the run could not be prepared; the command is still
            // played with its own split mask.
            if (passContext != nullptr)
                DrawShadowCasters(shadowStateOfRecord[size_t(command.index)], shadowSplitMask[size_t(command.index)], *passContext);
            break;
        // Accepted without any work. Without these cases the two commands would reach the default
        // branch and be logged as unknown.
        case kRenderLoopStartMultiEye:
        case kRenderLoopStopMultiEye:
            break;
        default:
            LogMessageOnce(FormatString("Unknown RenderLoop command: %d", command.type), kScriptableContextLogError, 0);
            break;
        }
    }
    // A draw whose command did not run (none here) still lets go of its job.
    for (DrawRenderersJob* job : draws)
        if (job != nullptr)
            job->Release();
    // States are shared by all commands of a run, so they are released once per run and only after
    // the last command has been played.
    for (ShadowState* state : shadowStates)
        ReleaseShadowState(state);
    // Ends the execution of each copy; the context's own reference to it is let go afterwards in
    // ClearCommands.
    for (CommandBuffer* buffer : m_Buffers)
        buffer->ReleaseAfterExecution();
    ClearCommands();
}

// Shared by Submit and the destructor. It drops the commands before the pages, because camera
// commands point into them, and releases the buffer copies whether or not they were executed. Cull
// results and temporary targets are left alone.
void ScriptableRenderContext::ClearCommands()
{
    m_Commands.clear();
    m_DrawRecords.clear();
    m_RenderStates.clear();
    m_ShadowRecords.clear();
    for (CommandBuffer* buffer : m_Buffers)
        buffer->Release();
    m_Buffers.clear();
    // The payloads go with their pages; recording starts on a fresh one.
    m_Pages.ReleasePages();
    m_Cursor.Reset();
    m_Cursor.Begin(m_Pages);
}
