#include "Runtime/cameras/shadows/ForwardShadows.h"

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/RenderLoopPropertyNames.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/shadows/ScreenSpaceShadows.h"
#include "Runtime/cameras/shadows/ShadowMapJob.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kForwardShadowWorldToShadow0 = 6;
constexpr int32_t kForwardShadowLightShadowData = 52;

void ForwardShadowsBindTexture(ShaderPassContext& context, RenderTexture* texture)
{
    TexturePropertyName name;
    name.name = DeferredShadingNames::ShadowMapTexture.index;
    context.properties.SetTexture(name, texture);
}
} // namespace

namespace
{
const ActiveLight* ShadowedMainLight(const CullResults& results)
{
    const ActiveLights& lights = results.activeLights;
    if (!lights.hasMainLight || lights.lights.empty() || results.shadowCullingData == nullptr)
        return nullptr;
    const ActiveLight& main = lights.lights[0];
    if (main.light == nullptr || main.lightType != kLightDirectional || main.shadowRecordIndex < 0)
        return nullptr;
    return &main;
}

int32_t ForwardShadowsQualityShadows()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().shadows : 0;
}
} // namespace

bool MainLightCastsShadows(const CullResults& results)
{
    return ShadowedMainLight(results) != nullptr;
}

ForwardMainLightShadows RenderForwardMainLightShadows(Camera& camera, CullResults& results, const RenderNodeQueue& nodes,
    ShaderPassContext& context, uint32_t renderTargetFlags)
{
    ForwardMainLightShadows out;
    GfxDevice* device = GetGfxDevice();
    const ActiveLight* mainLight = ShadowedMainLight(results);
    if (device == nullptr || mainLight == nullptr)
        return out;
    const ActiveLight& main = *mainLight;

    // The receivers: the visible nodes within the shadow range.
    const ShadowCullingInput& input = *results.shadowCullingData;
    MinMaxAABB receivers;
    receivers.min = Vector3f(INFINITY, INFINITY, INFINITY);
    receivers.max = Vector3f(-INFINITY, -INFINITY, -INFINITY);
    for (uint32_t i = 0; i < nodes.GetNodeCount(); ++i)
    {
        const AABB& box = nodes.GetNode(i).rendererData.transformInfo.worldAABB;
        if (!input.IntersectsShadowRange(box))
            continue;
        const Vector3f lo = box.m_Center - box.m_Extent;
        const Vector3f hi = box.m_Center + box.m_Extent;
        receivers.min = Vector3f(std::min(receivers.min.x, lo.x), std::min(receivers.min.y, lo.y), std::min(receivers.min.z, lo.z));
        receivers.max = Vector3f(std::max(receivers.max.x, hi.x), std::max(receivers.max.y, hi.y), std::max(receivers.max.z, hi.z));
    }
    ShadowMapJob* job = StartShadowMapJob(results, main, main.shadowRecordIndex, receivers);
    if (job == nullptr)
        return out;

    RenderTexture* previous = RenderTexture::GetActive(0);
    const RectInt viewport = device->GetViewport();
    const Matrix4x4f view = device->GetViewMatrix();
    const Matrix4x4f projection = device->GetProjectionMatrix();
    RenderTexture* map = RenderShadowMap(*job, context, renderTargetFlags);
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    const int32_t qualityShadows = ForwardShadowsQualityShadows();
    if (map != nullptr)
    {
        const ShadowSphereInfo sphere = GetShadowSphere(input);
        const Vector4f fade = GetShadowFadeParameters(input.farClip, job->light->m_Shadows.m_Strength, sphere.shadowDistance, sphere.radius);
        builtins.SetVector(kForwardShadowLightShadowData, fade.x, fade.y, fade.z, fade.w);
        builtins.SetMatrix(kForwardShadowWorldToShadow0, job->worldToShadow[0]);
        SetCascadedShadowParameters(builtins, job->worldToShadow, job->splits.count, job->splits.distances, job->splitSpheres, context);
        const bool softAllowed = UseScreenSpaceShadows(qualityShadows, job->shadowDistance);
        if (TierUsesCascadedShadowMaps())
        {
            out.screenSpace = CollectScreenSpaceShadows(camera, *job->light, map, job->shadowType, job->shadowProjection, context, renderTargetFlags);
            if (out.screenSpace != nullptr)
                ForwardShadowsBindTexture(context, out.screenSpace);
            else
                ClearShadowKeywords(context);
        }
        else
        {
            out.shadowMap = map;
            ForwardShadowsBindTexture(context, map);
            SetShadowKeywords(context, kLightDirectional, job->shadowType, job->shadowProjection, false, softAllowed);
        }
    }
    // Its caster nodes go with the job: the jobs that still read them (the instance data
    // fills of its draws) finish first.
    job->nodes.SyncPrepareJobs();
    ReleaseShadowMapJob(job);
    RenderTexture::SetActive(previous, 0, -1, 0, renderTargetFlags);
    device->SetViewport(viewport);
    device->SetProjectionMatrix(projection);
    device->SetViewMatrix(view);
    return out;
}

void ReleaseForwardMainLightShadows(ForwardMainLightShadows& shadows, ShaderPassContext& context)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    for (RenderTexture** texture : {&shadows.shadowMap, &shadows.screenSpace})
    {
        if (*texture != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(*texture);
        *texture = nullptr;
    }
    ForwardShadowsBindTexture(context, nullptr);
    ClearShadowKeywords(context);
}
