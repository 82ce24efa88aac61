#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/cameras/shadows/ShadowCasterCulling.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/renderers/QualitySettings.h"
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
constexpr int32_t kScriptableContextGraphicsQueue = 3;

// Outside when the sphere lies wholly behind one plane.
bool ScriptableContextSphereInside(const ScriptableCullingParameters& parameters, const Vector3f& center, float radius)
{
    for (int32_t i = 0; i < parameters.cullingPlaneCount; ++i)
    {
        const Plane& plane = parameters.cullingPlanes[i];
        if (plane.a * center.x + plane.b * center.y + plane.c * center.z + plane.d < -radius)
            return false;
    }
    return true;
}

// The light of a visible entry, when it still lives.
const Light* ScriptableContextVisibleLight(const ScriptVisibleLight& visible)
{
    Object* object = visible.instanceID != 0 ? FindInstanceIDInTable(visible.instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&Light::s_TypeRecord) ? static_cast<const Light*>(object) : nullptr;
}

// The caster cull of the visible lights that cast shadows: the scene sources, LOD views
// and shadow culling input the camera's own cull would use, with the script's planes and
// layers, and one caster record (with its bounds) per light, its jobs scheduled.
void ScriptableContextCullShadowCasters(const ScriptableCullingParameters& parameters, Camera& camera, ScriptCullResults& results)
{
    results.shadowCasterIndex.resize_initialized(results.lights.size(), -1);
    // As in the camera's light culling: directional lights cast shadows whatever the
    // quality level says, the others only when its shadows are on.
    const QualitySettings* quality = GetQualitySettingsPtr();
    const bool qualityShadows = quality != nullptr && quality->GetLevelCount() > 0 && quality->GetCurrent().shadows != 0;
    dynamic_array<size_t> shadowed(kMemTempAlloc);
    for (size_t i = 0; i < results.lights.size(); ++i)
    {
        const Light* light = ScriptableContextVisibleLight(results.lights[i]);
        if (light != nullptr && light->GetLightData().m_Shadows.m_Type != kLightShadowsNone &&
            (qualityShadows || light->GetLightData().m_Type == kLightDirectional))
            shadowed.push_back(i);
    }
    if (shadowed.empty())
        return;

    RendererRegistry* registry = GetRendererRegistryPtr();
    RendererUpdateManager* updates = GetRendererUpdateManagerPtr();
    if (updates != nullptr && registry != nullptr)
        updates->UpdateAll(registry);

    CullResults* cull = QUARN_NEW(CullResults, kMemTempJobAlloc)();
    results.casterCull = cull;
    SceneCullingParameters& scene = cull->sceneCullingParameters;
    camera.FillCullingParameters(scene);
    const int32_t layerCullMode = scene.layerCullMode;
    SetCullingPlanes(scene, scene.lodParameters, parameters.cullingMask, parameters.cullingPlanes, parameters.cullingPlaneCount);
    scene.layerCullMode = layerCullMode;
    std::copy(parameters.layerFarCullDistances, parameters.layerFarCullDistances + 32, scene.layerCullDistances);
    scene.cameraPosition = parameters.cameraPosition;
    scene.worldToClip = parameters.cullingMatrix;
    scene.hasWorldToClip = true;
    scene.cullShadowCasters = true;
    camera.FillCullingSources(scene);
    camera.FillCullingLODData(*cull, false);

    void* block = MallocWithLabel(sizeof(ShadowCullingInput), 16, kMemTempJobAlloc);
    cull->shadowCullingData = new (block) ShadowCullingInput();
    InitShadowCullingInput(camera, scene, true, parameters.shadowDistance, *cull->shadowCullingData);
    // Sized once: the jobs write into the records.
    cull->shadowCullingPerLight.resize_initialized(shadowed.size());
    for (size_t s = 0; s < shadowed.size(); ++s)
    {
        SharedLightData* data = ScriptableContextVisibleLight(results.lights[shadowed[s]])->AcquireLightData();
        results.shadowLights.push_back(data);
        results.shadowCasterIndex[shadowed[s]] = int32_t(s);
        ShadowCullingRecord& record = cull->shadowCullingPerLight[s];
        record.wantsCasterBounds = true;
        ScheduleLightCasterCulling(scene, *cull->shadowCullingData, *data, record);
    }
    // The lights' jobs run side by side, but end with the cull: the pipeline's scripts
    // run before the results are read and may add renderers or queued draws, which
    // moves the node arrays the jobs read, or move renderers, whose boxes the next cull
    // rewrites.
    for (ShadowCullingRecord& record : cull->shadowCullingPerLight)
        WaitForJobs(record.fence);
}

// The caster record of a visible light, or null.
ShadowCullingRecord* ScriptableContextCasterRecord(const ScriptCullResults& results, int32_t lightIndex)
{
    if (lightIndex < 0 || size_t(lightIndex) >= results.shadowCasterIndex.size() || results.casterCull == nullptr)
        return nullptr;
    const int32_t index = results.shadowCasterIndex[size_t(lightIndex)];
    return index >= 0 ? &results.casterCull->shadowCullingPerLight[size_t(index)] : nullptr;
}
} // namespace

ScriptCullResults::~ScriptCullResults()
{
    // The record waits for the caster jobs, which read the lights' data.
    QuarnDelete(casterCull, kMemTempJobAlloc);
    for (SharedLightData* light : shadowLights)
        light->Release();
}

ScriptCullResults* CullForScriptablePipeline(const ScriptableCullingParameters& parameters)
{
    if (parameters.cullingPlaneCount < 1 || parameters.cullingPlaneCount > ScriptableCullingParameters::kMaxPlanes)
    {
        LogMessage("Culling parameters has no valid culling planes", 0, "", __LINE__, kScriptableContextLogError);
        return nullptr;
    }
    Object* viewer = parameters.cameraReference.instanceID != 0 ? InstanceIDToObject(parameters.cameraReference.instanceID) : nullptr;
    if (viewer == nullptr)
    {
        LogMessage("A valid camera must be specified to provided for per-camera intermediate renderers & LOD fade", 0, "", __LINE__,
            kScriptableContextLogError);
        return nullptr;
    }
    if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule(); terrains != nullptr && parameters.cameraReference.cullingMask != 0)
        terrains->CullAllTerrains(parameters, parameters.cullingMask, parameters.sceneMask);
    ScriptCullResults* results = QUARN_NEW(ScriptCullResults, kMemTempJobAlloc)();
    if (LightManager* lights = GetLightManagerPtr())
        lights->ForEachLight([&](Light& light) {
            const SharedLightData& data = light.GetLightData();
            const GameObject* owner = light.GetGameObjectPtr();
            const Transform* transform = owner != nullptr ? owner->GetTransformPtr() : nullptr;
            if (transform == nullptr || !light.GetEnabled() || ((1u << (owner->GetLayer() & 31)) & parameters.cullingMask) == 0)
                return;
            const Matrix4x4f localToWorld = transform->GetLocalToWorldMatrix();
            if (data.m_Type != kLightDirectional && !ScriptableContextSphereInside(parameters, localToWorld.GetPosition(), data.GetEffectiveRange()))
                return;
            ScriptVisibleLight visible{};
            visible.lightType = data.m_Type;
            visible.finalColor = light.GetFinalColor(false);
            visible.screenRect[2] = 1.0f;
            visible.screenRect[3] = 1.0f;
            visible.localToWorld = localToWorld;
            visible.range = data.m_Range;
            visible.spotAngle = data.m_SpotAngle;
            visible.instanceID = light.GetInstanceID();
            results->lightIndexMap.push_back(int32_t(results->lights.size()));
            results->lights.push_back(visible);
            results->lightLists.push_back(0);
        });
    if (const ReflectionProbeManager* probes = GetReflectionProbeManager())
        for (ReflectionProbe* probe : probes->GetEnabledProbes())
        {
            const AABB bounds = probe->GetWorldBounds();
            if (ScriptableContextSphereInside(parameters, bounds.m_Center, std::sqrt(SqrMagnitude(bounds.m_Extent))))
                results->reflectionProbes.push_back(probe->GetInstanceID());
        }
    Camera* camera = dynamic_cast<Camera*>(viewer);
    if (camera != nullptr && (parameters.cullingFlags & kScriptCullShadowCasters) != 0 && parameters.shadowDistance > 0.0f)
        ScriptableContextCullShadowCasters(parameters, *camera, *results);
    return results;
}

void DestroyScriptCullResults(ScriptCullResults* results)
{
    QuarnDelete(results, kMemTempJobAlloc);
}

bool GetScriptShadowCasterBounds(const ScriptCullResults& results, int32_t lightIndex, Vector3f& center, Vector3f& extents)
{
    center = Vector3f(0, 0, 0);
    extents = Vector3f(0, 0, 0);
    if (lightIndex < 0 || size_t(lightIndex) >= results.lights.size())
    {
        LogMessage("Out of range light index", 0, "", __LINE__, kScriptableContextLogError);
        return false;
    }
    ShadowCullingRecord* record = ScriptableContextCasterRecord(results, lightIndex);
    if (record == nullptr)
        return false;
    WaitForJobs(record->fence);
    uint64_t casters = 0;
    for (const IndexList& list : record->visibleLists)
        casters += list.count;
    if (casters == 0)
        return false;
    center = (record->casterBounds.min + record->casterBounds.max) * 0.5f;
    extents = (record->casterBounds.max - record->casterBounds.min) * 0.5f;
    return true;
}

namespace
{
// The data of a visible light with a caster record, as the cull took it, when it is of
// the type.
const SharedLightData* ScriptableContextShadowData(const ScriptCullResults& results, int32_t lightIndex, int32_t type)
{
    if (lightIndex < 0 || size_t(lightIndex) >= results.shadowCasterIndex.size())
        return nullptr;
    const int32_t index = results.shadowCasterIndex[size_t(lightIndex)];
    const SharedLightData* light = index >= 0 ? results.shadowLights[size_t(index)] : nullptr;
    return light != nullptr && light->m_Type == type ? light : nullptr;
}

// No planes and no sphere (radius minus infinity).
ScriptShadowSplitData ScriptableContextEmptySplit()
{
    ScriptShadowSplitData split{};
    split.cullingSphere[3] = -INFINITY;
    return split;
}

bool ScriptableContextNoShadowView(Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split)
{
    view = Matrix4x4f::identity;
    projection = Matrix4x4f::identity;
    split = ScriptableContextEmptySplit();
    return false;
}

// The planes through a point light's position that bound one cube face's view, four per
// face, from the twelve diagonal normals.
constexpr float kScriptableContextDiagonal = 0.70710677f;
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
constexpr int kScriptableContextFacePlanes[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 4, 8, 9}, {1, 5, 10, 11}, {2, 6, 8, 10}, {3, 7, 9, 11}};
} // namespace

bool ComputeScriptSpotShadowMatrices(
    const ScriptCullResults& results, int32_t lightIndex, Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split)
{
    ScriptableContextNoShadowView(view, projection, split);
    const SharedLightData* light = ScriptableContextShadowData(results, lightIndex, kLightSpot);
    if (light == nullptr)
        return false;
    Matrix4x4f worldToShadow;
    CalculateSpotShadowMatrices(light->worldToLocal, light->spotCotangent, light->m_Range, light->m_Shadows.m_NearPlane,
        GetGraphicsCaps().usesReverseZ, view, projection, worldToShadow);
    return true;
}

bool ComputeScriptPointShadowMatrices(const ScriptCullResults& results, int32_t lightIndex, int32_t face, float fieldOfViewBias,
    Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split)
{
    ScriptableContextNoShadowView(view, projection, split);
    const SharedLightData* light = ScriptableContextShadowData(results, lightIndex, kLightPoint);
    if (light == nullptr || uint32_t(face) > 5)
        return false;
    const Vector3f position = light->GetPosition();
    view = CalculateCubeFaceView(face, position);
    split.cullingPlaneCount = 4;
    for (int i = 0; i < 4; ++i)
    {
        const float* n = kScriptableContextDiagonalNormals[kScriptableContextFacePlanes[face][i]];
        split.cullingPlanes[i] = Plane{n[0], n[1], n[2], -(n[0] * position.x + n[1] * position.y + n[2] * position.z)};
    }
    projection.SetPerspective(90.0f + fieldOfViewBias, 1.0f, ShadowLightNearPlane(light->m_Range, light->m_Shadows.m_NearPlane),
        PointLightShadowFarPlane(light->m_Range));
    return true;
}

bool ComputeScriptDirectionalShadowMatrices(const ScriptCullResults& results, int32_t lightIndex, int32_t splitIndex, int32_t splitCount,
    const Vector3f& splitRatio, int32_t shadowResolution, float nearPlaneOffset, Matrix4x4f& view, Matrix4x4f& projection,
    ScriptShadowSplitData& split)
{
    ScriptableContextNoShadowView(view, projection, split);
    ShadowCullingRecord* record = ScriptableContextCasterRecord(results, lightIndex);
    const SharedLightData* light = ScriptableContextShadowData(results, lightIndex, kLightDirectional);
    if (record == nullptr || light == nullptr || splitIndex < 0 || splitIndex >= splitCount || splitCount > kMaxShadowCascades ||
        shadowResolution < 1)
        return false;
    WaitForJobs(record->fence);
    const ShadowCullingInput& camera = *results.casterCull->shadowCullingData;

    DirectionalCascadeInput input;
    input.lightToWorld = light->localToWorld;
    input.casterBounds = record->casterBounds;
    input.shadowProjection = 1;
    input.cameraProjection = camera.projection;
    input.cameraToWorld = camera.cameraToWorld;
    input.worldToClip = camera.worldToClip;
    input.projectionNear = camera.nearClip;
    input.projectionFar = camera.farClip;
    input.sphereFactor = GetShadowSphereFactor(camera.orthographic, camera.fieldOfView);
    input.shadowDistance = camera.shadowDistance;
    input.shadowNearPlaneOffset = nearPlaneOffset;
    input.splits.count = splitCount;
    const float ratios[3] = {splitRatio.x, splitRatio.y, splitRatio.z};
    input.splits.fractions[0] = 0.0f;
    for (int32_t i = 1; i < splitCount; ++i)
        input.splits.fractions[i] = ratios[i - 1];
    input.splits.fractions[splitCount] = 1.0f;
    for (int32_t i = splitCount + 1; i <= kMaxShadowCascades; ++i)
        input.splits.fractions[i] = input.splits.fractions[i - 1] * 1.01f;
    input.layout = ShadowAtlasLayout{1, 1, shadowResolution, shadowResolution};

    ShadowCascadeInfo cascade;
    Vector4f sphere;
    const bool fitted = FitDirectionalShadowCascade(input, splitIndex, cascade, sphere);
    if (!input.casterBounds.IsValid())
    {
        projection = cascade.projection;
        return false;
    }
    if (!fitted)
        return false;
    view = cascade.view;
    projection = cascade.projection;
    split.cullingSphere[0] = cascade.splitCenter.x;
    split.cullingSphere[1] = cascade.splitCenter.y;
    split.cullingSphere[2] = cascade.splitCenter.z;
    split.cullingSphere[3] = cascade.splitRadius;
    return true;
}

ScriptableRenderContext::~ScriptableRenderContext()
{
    Clear();
}

void ScriptableRenderContext::Record(int32_t kind, const void* payload, size_t size)
{
    const size_t offset = (m_Arena.size() + 15) & ~size_t(15);
    m_Arena.resize_initialized(offset + size);
    if (size != 0)
        std::memcpy(m_Arena.data() + offset, payload, size);
    m_Commands.push_back(Command{kind, uint32_t(offset)});
}

void ScriptableRenderContext::ExecuteCommandBuffer(const CommandBuffer& buffer, int32_t queue)
{
    m_Buffers.push_back(buffer.CreateCopy());
    m_BufferQueues.push_back(queue);
    m_Commands.push_back(Command{queue == kScriptableContextGraphicsQueue ? kExecuteCommandBuffer : kExecuteCommandBufferAsync,
        uint32_t(m_Buffers.size() - 1)});
}

void ScriptableRenderContext::Submit()
{
    for (const Command& command : m_Commands)
    {
        switch (command.kind)
        {
        case kExecuteCommandBuffer:
        case kExecuteCommandBufferAsync:
            if (m_Execute != nullptr)
                m_Execute(*m_Buffers[command.payload], m_BufferQueues[command.payload], m_ExecuteUserData);
            break;
        case kDrawRenderers:
        case kDrawShadows:
        case kDrawSkybox:
        case kBeginRenderPass:
        case kBeginSubPass:
        case kEndRenderPass:
        case kSetupCameraProperties:
        case kStereoEndRender:
        case kStartMultiEye:
        case kStopMultiEye:
            break;
        default:
            LogMessage(FormatString("Unknown RenderLoop command: %d", command.kind).c_str(), 0, "", __LINE__, kScriptableContextLogError);
            break;
        }
    }
    Clear();
}

void ScriptableRenderContext::Clear()
{
    m_Commands.clear();
    m_Arena.clear();
    for (CommandBuffer* buffer : m_Buffers)
        buffer->Release();
    m_Buffers.clear();
    m_BufferQueues.clear();
    for (ScriptCullResults* results : m_CullResults)
        DestroyScriptCullResults(results);
    m_CullResults.clear();
}
