#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/shadows/ShadowCascades.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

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
} // namespace

ScriptCullResults* CullForScriptablePipeline(const ScriptableCullingParameters& parameters)
{
    if (parameters.cullingPlaneCount < 1 || parameters.cullingPlaneCount > ScriptableCullingParameters::kMaxPlanes)
    {
        LogMessage("Culling parameters has no valid culling planes", 0, "", __LINE__, kScriptableContextLogError);
        return nullptr;
    }
    if (parameters.cameraInstanceID == 0 || InstanceIDToObject(parameters.cameraInstanceID) == nullptr)
    {
        LogMessage("A valid camera must be specified to provided for per-camera intermediate renderers & LOD fade", 0, "", __LINE__,
            kScriptableContextLogError);
        return nullptr;
    }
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
    for (ReflectionProbe* probe : GetReflectionProbeManager().GetEnabledProbes())
    {
        const AABB bounds = probe->GetWorldBounds();
        if (ScriptableContextSphereInside(parameters, bounds.m_Center, std::sqrt(SqrMagnitude(bounds.m_Extent))))
            results->reflectionProbes.push_back(probe->GetInstanceID());
    }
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
    return false;
}

namespace
{
// The light of a visible entry when it is of the type and casts shadows.
const Light* ScriptableContextShadowLight(const ScriptCullResults& results, int32_t lightIndex, int32_t type)
{
    if (lightIndex < 0 || size_t(lightIndex) >= results.lights.size())
        return nullptr;
    const ScriptVisibleLight& visible = results.lights[size_t(lightIndex)];
    Object* object = visible.instanceID != 0 ? FindInstanceIDInTable(visible.instanceID) : nullptr;
    const Light* light = object != nullptr && object->IsDerivedFrom(&Light::s_TypeRecord) ? static_cast<const Light*>(object) : nullptr;
    if (light == nullptr || light->GetLightData().m_Type != type || light->GetLightData().m_Shadows.m_Type == kLightShadowsNone)
        return nullptr;
    return light;
}

bool ScriptableContextNoShadowView(Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split)
{
    view = Matrix4x4f::identity;
    projection = Matrix4x4f::identity;
    split = ScriptShadowSplitData{};
    return false;
}

void ScriptableContextSplitPlanes(const Matrix4x4f& view, const Matrix4x4f& projection, ScriptShadowSplitData& split)
{
    split = ScriptShadowSplitData{};
    Matrix4x4f viewProjection;
    MultiplyMatrices4x4(projection, view, viewProjection);
    ExtractProjectionPlanes(viewProjection, split.cullingPlanes);
    split.cullingPlaneCount = 6;
}
} // namespace

bool ComputeScriptSpotShadowMatrices(
    const ScriptCullResults& results, int32_t lightIndex, Matrix4x4f& view, Matrix4x4f& projection, ScriptShadowSplitData& split)
{
    const Light* light = ScriptableContextShadowLight(results, lightIndex, kLightSpot);
    if (light == nullptr)
        return ScriptableContextNoShadowView(view, projection, split);
    const SharedLightData& data = light->GetLightData();
    Matrix4x4f worldToLocal;
    InvertMatrix4x4Full(results.lights[size_t(lightIndex)].localToWorld.GetPtr(), worldToLocal.GetPtr());
    const float cotangent = 1.0f / std::tan(data.m_SpotAngle * 0.5f * 3.14159265f / 180.0f);
    Matrix4x4f worldToShadow;
    CalculateSpotShadowMatrices(worldToLocal, cotangent, data.m_Range, data.m_Shadows.m_NearPlane, GetGraphicsCaps().usesReverseZ, view, projection,
        worldToShadow);
    ScriptableContextSplitPlanes(view, projection, split);
    return true;
}

bool ComputeScriptPointShadowMatrices(const ScriptCullResults& results, int32_t lightIndex, int32_t face, Matrix4x4f& view,
    Matrix4x4f& projection, ScriptShadowSplitData& split)
{
    const Light* light = ScriptableContextShadowLight(results, lightIndex, kLightPoint);
    if (light == nullptr || face < 0 || face > 5)
        return ScriptableContextNoShadowView(view, projection, split);
    const SharedLightData& data = light->GetLightData();
    view = CalculateCubeFaceView(face, results.lights[size_t(lightIndex)].localToWorld.GetPosition());
    projection = CalculateCubeFaceProjection(data.m_Range, data.m_Shadows.m_NearPlane);
    ScriptableContextSplitPlanes(view, projection, split);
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
