#include "Runtime/cameras/ScriptableRenderContext.h"

#include "Runtime/cameras/CommandBuffer.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/ReflectionProbe.h"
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
