#include "Runtime/cameras/LightCulling.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/ForwardLighting.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackArray.h"

#include <algorithm>
#include <new>
#include <tuple>

namespace
{
constexpr int32_t kLightCullingLogError = 1;
constexpr float kLightImportanceBias[3] = {0.0f, 1000.0f, -1000.0f};

float LightCullingLuminance(const SharedLightData& light)
{
    return (0.3f * light.m_Color.r + 0.59f * light.m_Color.g + 0.11f * light.m_Color.b) * light.m_Intensity;
}

void LightCullingFillEntry(SharedLightData& light, bool qualityShadows, ActiveLight& entry)
{
    light.AddRef();
    entry.light = &light;
    entry.lightType = light.m_Type;
    entry.renderMode = light.m_RenderMode;
    entry.cullingMask = light.m_CullingMask;
    entry.lightmappingClass = light.GetLightmapUsage();
    const LightmapBakeMode bake = light.GetBakingOutput();
    entry.bakeType = bake.lightmapBakeType;
    entry.mixedLightingMode = bake.mixedLightingMode;
    entry.position = light.GetPosition();
    entry.range = light.GetEffectiveRange();
    entry.luminance = LightCullingLuminance(light);
    entry.shadowsAllowed = qualityShadows ? 1 : 0;
    entry.castsShadows = light.m_Shadows.m_Type != kLightShadowsNone ? 1 : 0;
    entry.shadowRecordIndex = -1;
    entry.visible = 1;
}

uint32_t LightCullingTypeGroup(int32_t type, bool provided)
{
    if (provided)
        return type == kLightSpot ? ActiveLights::kOtherSpot : ActiveLights::kOtherPoint;
    return type == kLightSpot ? ActiveLights::kSelectedSpot : ActiveLights::kSelectedPoint;
}

constexpr uint32_t kMaxAdditionalLightsCallbacks = 65;
struct AdditionalLightsEntry
{
    AdditionalLightsCallback callback;
    void* userData;
};
AdditionalLightsEntry s_AdditionalLights[kMaxAdditionalLightsCallbacks];
uint32_t s_AdditionalLightsCount = 0;
} // namespace

void RegisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData)
{
    if (s_AdditionalLightsCount >= kMaxAdditionalLightsCallbacks)
    {
        ReportCallbackRegistrationFailed();
        return;
    }
    s_AdditionalLights[s_AdditionalLightsCount++] = AdditionalLightsEntry{callback, userData};
}

void UnregisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData)
{
    for (uint32_t i = 0; i < s_AdditionalLightsCount; ++i)
    {
        if (s_AdditionalLights[i].callback == callback && s_AdditionalLights[i].userData == userData)
        {
            --s_AdditionalLightsCount;
            for (uint32_t j = i; j < s_AdditionalLightsCount; ++j)
                s_AdditionalLights[j] = s_AdditionalLights[j + 1];
            return;
        }
    }
}

bool HasAdditionalLightsCallbacks()
{
    return s_AdditionalLightsCount != 0;
}

void AddAdditionalLight(SceneLightCollection& lights, SharedLightData& light, const float sphere[4])
{
    light.AddRef();
    lights.local.push_back(&light);
    for (int k = 0; k < 4; ++k)
        lights.spheres.push_back(sphere[k]);
    lights.shadowFlags.push_back(light.m_Shadows.m_Type != kLightShadowsNone ? 1 : 0);
}

SceneLightCollection::SceneLightCollection(MemoryLabel label)
    : directional(label)
    , local(label)
    , spheres(label)
    , shadowFlags(label)
    , visible(label)
{
}

SceneLightCollection::~SceneLightCollection()
{
    for (SharedLightData* light : directional)
        light->Release();
    for (SharedLightData* light : local)
        light->Release();
}

float GetLightImportanceBias(int32_t renderMode)
{
    return renderMode >= 0 && renderMode < 3 ? kLightImportanceBias[renderMode] : 0.0f;
}

bool IsLightValidForLighting(const SharedLightData& light)
{
    if (light.m_Type == kLightSpot)
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    if (light.m_Type == kLightPoint)
        return light.m_Range >= 1e-8f;
    return true;
}

void CollectSceneLights(const SceneCullingParameters& parameters, SceneLightCollection& lights)
{
    const LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return;
    manager->ForEachLight([&](const Light& component) {
        const SharedLightData& data = component.GetLightData();
        const GameObject* gameObject = component.GetGameObjectPtr();
        if (gameObject != nullptr && (gameObject->GetCullSceneMask() & parameters.sceneMask) == 0)
            return;
        if (data.GetLightmapUsage() == 2 || (data.m_CullingMask & parameters.cullingMask) == 0 || data.m_Intensity < 0.001f ||
            !IsLightValidForLighting(data))
            return;
        SharedLightData* light = component.AcquireLightData();
        switch (data.m_Type)
        {
        case kLightDirectional:
            lights.directional.push_back(light);
            return;
        case kLightSpot:
        case kLightPoint:
        case kLightArea:
        {
            const Vector3f position = data.GetPosition();
            float radius = data.m_Range;
            if (data.m_Type == kLightSpot)
                radius *= data.spotSecant;
            else if (data.m_Type == kLightArea)
                radius = data.areaRange;
            lights.local.push_back(light);
            for (float value : {position.x, position.y, position.z, radius})
                lights.spheres.push_back(value);
            lights.shadowFlags.push_back(data.m_Shadows.m_Type != kLightShadowsNone ? 1 : 0);
            return;
        }
        default:
            LogMessage("Unsupported light type", 0, "", __LINE__, kLightCullingLogError, component.GetInstanceID());
            light->Release();
            return;
        }
    });
}

void AddDirectionalActiveLights(const SceneLightCollection& lights, bool qualityShadows, ActiveLights& active)
{
    int32_t main = -1;
    float best = -1.0f;
    for (size_t i = 0; i < lights.directional.size(); ++i)
    {
        const SharedLightData& light = *lights.directional[i];
        if (light.m_RenderMode == kLightRenderNotImportant)
            continue;
        float score = LightCullingLuminance(light);
        if (light.m_Shadows.m_Type != kLightShadowsNone)
            score *= 16.0f;
        if (score > best)
        {
            best = score;
            main = int32_t(i);
        }
    }
    active.hasMainLight = main >= 0;
    active.directionalShadows = false;
    auto append = [&](SharedLightData* light) {
        ActiveLight& entry = active.lights.emplace_back();
        LightCullingFillEntry(*light, qualityShadows, entry);
        // Directional lights cast shadows whatever the quality's local-light setting.
        entry.shadowsAllowed = 1;
        if (entry.castsShadows != 0)
            active.directionalShadows = true;
        ++active.groupCounts[ActiveLights::kDirectional];
    };
    if (main >= 0)
        append(lights.directional[size_t(main)]);
    for (size_t i = 0; i < lights.directional.size(); ++i)
        if (int32_t(i) != main)
            append(lights.directional[i]);
}

void PrepareLocalLightCulling(const SceneCullingParameters& parameters, SceneLightCollection& lights)
{
    lights.additionalFirst = lights.local.size();
    for (int32_t type : {int32_t(kLightSpot), int32_t(kLightPoint)})
    {
        for (uint32_t i = 0; i < s_AdditionalLightsCount; ++i)
            s_AdditionalLights[i].callback(s_AdditionalLights[i].userData, parameters, type, lights);
    }
    lights.visible.resize_initialized(lights.local.size(), uint8_t(0));
}

void LocalLightVisibilityJob(const SceneCullingParameters& parameters, SceneLightCollection& lights, uint32_t first, uint32_t end)
{
    for (uint32_t i = first; i < end; ++i)
    {
        const float* s = &lights.spheres[size_t(i) * 4];
        bool inside = true;
        for (int32_t p = 0; p < parameters.cullingPlaneCount && inside; ++p)
        {
            const Plane& plane = parameters.cullingPlanes[p];
            inside = plane.a * s[0] + plane.b * s[1] + plane.c * s[2] + plane.d >= -s[3];
        }
        lights.visible[i] = inside ? 1 : 0;
    }
}

void AppendVisibleLocalLights(const SceneLightCollection& lights, bool qualityShadows, ActiveLights& active)
{
    const size_t additional = std::min(lights.additionalFirst, lights.local.size());
    for (const auto& [type, first, end] : {std::tuple<int32_t, size_t, size_t>{kLightSpot, 0, additional},
             {kLightPoint, 0, additional}, {kLightSpot, additional, lights.local.size()},
             {kLightPoint, additional, lights.local.size()}})
    {
        for (size_t i = first; i < end; ++i)
        {
            SharedLightData* light = lights.local[i];
            // Area lights are never realtime: they were dropped as baked.
            if (lights.visible[i] == 0 || light->m_Type != type)
                continue;
            ActiveLight& entry = active.lights.emplace_back();
            LightCullingFillEntry(*light, qualityShadows, entry);
            const float* s = &lights.spheres[i * 4];
            for (int k = 0; k < 4; ++k)
                entry.boundingSphere[k] = s[k];
            entry.boundsCenter = Vector3f(s[0], s[1], s[2]);
            entry.boundsExtent = Vector3f(s[3], s[3], s[3]);
            ++active.groupCounts[LightCullingTypeGroup(type, i >= additional)];
        }
    }
}

void CreateShadowedLights(ActiveLights& active, dynamic_array<ShadowedLight>& shadowed, size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i)
    {
        ActiveLight& entry = active.lights[i];
        if (entry.castsShadows != 0 && entry.shadowsAllowed != 0 && entry.light->m_Shadows.m_Type != kLightShadowsNone)
        {
            entry.shadowRecordIndex = int32_t(shadowed.size());
            ShadowedLight& record = shadowed.emplace_back();
            record.activeLightIndex = int32_t(i);
        }
        else
            entry.shadowRecordIndex = -1;
    }
}

namespace
{
// What one pass of light culling carries from the main thread to its jobs; freed by
// its completion job.
struct LightCullingJobData
{
    LightCullingJobData() : lights(kMemTempJobAlloc) {}

    SceneLightCollection lights;
    // A copy: the caller's parameters may be gone before the jobs run.
    SceneCullingParameters parameters;
    bool qualityShadows = false;
    CullResults* results = nullptr;
    JobRange ranges[16];
    size_t jobCount = 0;
};

constexpr size_t kLightCullingLightsPerJob = 32;

void LightCullingVisibilityJob(void* userData, unsigned index)
{
    auto* data = static_cast<LightCullingJobData*>(userData);
    const JobRange& range = data->ranges[index];
    LocalLightVisibilityJob(data->parameters, data->lights, uint32_t(range.startIndex), uint32_t(range.startIndex + range.count));
}

// Appends the visible spot and point lights, gives them their shadowed lights and
// drops the record with its light references.
void LightCullingComplete(void* userData)
{
    auto* data = static_cast<LightCullingJobData*>(userData);
    CullResults& results = *data->results;
    ActiveLights& active = results.activeLights;
    const size_t first = active.lights.size();
    AppendVisibleLocalLights(data->lights, data->qualityShadows, active);
    if (data->parameters.hasWorldToClip)
        for (size_t i = first; i < active.lights.size(); ++i)
            ComputeLightScreenRect(data->parameters.worldToClip, active.lights[i].boundingSphere, active.lights[i].screenRect);
    if (data->qualityShadows && data->parameters.cullShadowCasters)
        CreateShadowedLights(active, results.shadowedLights, first, active.lights.size());
    data->~LightCullingJobData();
    FreeWithLabel(data, kMemTempJobAlloc);
}
} // namespace

void CullLightsForCamera(const SceneCullingParameters& parameters, CullResults& results)
{
    ActiveLights& active = results.activeLights;
    const LightManager* manager = GetLightManagerPtr();
    const size_t sceneLights = manager != nullptr ? manager->GetLightCount() : 0;
    if (sceneLights == 0 && !HasAdditionalLightsCallbacks())
    {
        active.hasMainLight = false;
        active.directionalShadows = false;
        return;
    }
    const QualitySettings* quality = GetQualitySettingsPtr();
    void* block = MallocWithLabel(sizeof(LightCullingJobData), 16, kMemTempJobAlloc);
    LightCullingJobData* data = new (block) LightCullingJobData();
    data->qualityShadows = quality != nullptr && quality->GetLevelCount() > 0 && quality->GetCurrent().shadows != 0;
    data->parameters = parameters;
    data->results = &results;
    SceneLightCollection& lights = data->lights;
    lights.directional.reserve(sceneLights);
    if (sceneLights != 0)
        CollectSceneLights(parameters, lights);
    PrepareLocalLightCulling(parameters, lights);
    const size_t count = lights.directional.size() + lights.local.size();
    // Reserved whole: the completion job appends without moving what the main
    // thread may already read.
    active.lights.reserve(count);
    results.shadowedLights.reserve(count);
    results.lightIndices.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        results.lightIndices[i] = int32_t(i);
    AddDirectionalActiveLights(lights, data->qualityShadows, active);
    CreateShadowedLights(active, results.shadowedLights, 0, active.lights.size());
    results.lightShadowFlags.assign(lights.shadowFlags.data(), lights.shadowFlags.data() + lights.shadowFlags.size());
    if (lights.local.empty())
    {
        LightCullingComplete(data);
        return;
    }
    data->jobCount = SplitIntoJobRanges(data->ranges, lights.local.size(), kLightCullingLightsPerJob);
    ScheduleJobParallelFor(results.localLightVisibilityFence, LightCullingVisibilityJob, data, uint32_t(data->jobCount), nullptr);
    ScheduleJobAfter(results.lightCullingFence, LightCullingComplete, data, results.localLightVisibilityFence);
}
