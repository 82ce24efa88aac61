/*
 * Turns the lights listed by the light manager into the active-light list that a camera renders
 * with. CullLightsForCamera gathers the usable lights on the main thread, runs the extra-light
 * callbacks and appends the directional entries at once, while spot and point lights go through
 * sphere, screen-rectangle and occlusion tests in parallel jobs. A completion job then compacts
 * the jobs' lists, appends the local entries and frees the shared job data. The per-light arrays
 * of SceneLightCollection share one index, and each culling job writes only its own range of them,
 * so no locks are needed. Entries made from scene lights hold counted references to their records.
 */
#include "Runtime/cameras/LightCulling.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/cameras/LightManager.h"
#include "Runtime/cameras/SceneCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/cameras/occlusion/UmbraModuleInterface.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Intersection.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include <xmmintrin.h>

namespace
{
constexpr int32_t kLightCullingLogError = 1;
constexpr float kLightImportanceBias[3] = {0.0f, 1000.0f, -1000.0f};
constexpr size_t kLightCullingLightsPerJob = 16;

// Green weighs most; white at intensity 2 gives (0.3 + 0.59 + 0.11) * 2 = 2.
float LightCullingLuminance(const SharedLightData& light)
{
    return (0.3f * light.m_Color.r + 0.59f * light.m_Color.g + 0.11f * light.m_Color.b) * light.m_Intensity;
}

// What every record takes from its light, whatever its kind.
void LightCullingFillCommon(SharedLightData& light, ActiveLight& entry)
{
    // This reference belongs to the entry and outlasts the culling pass, so whoever drops the
    // entry has to release it.
    light.AddRef();
    entry.light = &light;
    const LightmapBakeMode bake = light.GetBakingOutput();
    entry.lightDataValues[0] = light.m_BakingOutput.probeOcclusionLightIndex;
    entry.lightDataValues[1] = light.m_BakingOutput.occlusionMaskChannel;
    entry.bakeType = bake.lightmapBakeType;
    entry.mixedLightingMode = bake.mixedLightingMode;
    entry.lightDataByte = light.m_BakingOutput.isBaked ? 1 : 0;
    // No shadowed light yet; CreateShadowedLights stores an index here for the entries that get
    // one.
    entry.shadowRecordIndex = -1;
    entry.lightmappingClass = light.GetLightmapUsage();
    entry.cullingMask = light.m_CullingMask;
    static_assert(sizeof(entry.cookieData) == sizeof(LightCookieInfo), "the cookie record fills the cookie data");
    // The cached cookie counts only while hasCookie is set; otherwise the entry gets a default
    // record instead of stale cache contents.
    LightCookieInfo cookie = light.cookieInfo;
    if (!light.hasCookie)
        cookie = LightCookieInfo{};
    memcpy(entry.cookieData, &cookie, sizeof(cookie));
    entry.renderMode = light.m_RenderMode;
    entry.lightType = light.m_Type;
    entry.luminance = LightCullingLuminance(light);
}

// A light mixed in shadow-mask mode: its baked occlusion reaches the scene through the
// shadow masks, so the views it lights need theirs (the deferred path's fifth target).
bool IsMixedShadowMask(const SharedLightData& light)
{
    const LightmapBakeMode bake = light.GetBakingOutput();
    return bake.lightmapBakeType == kLightBakeMixed && bake.mixedLightingMode == kMixedLightingShadowmask;
}

// The main-light choice over `count` directional lights: -1 when none qualifies.
template <typename LightAt>
int32_t ChooseMainLight(size_t count, LightAt&& lightAt)
{
    int32_t main = -1;
    // Starts below zero so that a black light, which scores 0, can still be chosen when nothing
    // better exists.
    float best = -1.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const SharedLightData& light = lightAt(i);
        // The light's render mode decides, as it decides per-pixel lighting: a light
        // marked not important is never the main (per-pixel) light, whatever it bakes.
        if (light.m_RenderMode == kLightRenderNotImportant)
            continue;
        float score = LightCullingLuminance(light);
        // Shadow casters win unless they are far dimmer: a white caster at intensity 0.1 scores
        // 1.6 and beats a white light without shadows at intensity 1.
        if (light.m_Shadows.m_Type != kLightShadowsNone)
            score *= 16.0f;
        // Strictly greater, so among equal scores the light that comes first in the list stays the
        // main one.
        if (score > best)
        {
            best = score;
            main = int32_t(i);
        }
    }
    return main;
}

// The apex and the four far corners of a spot light's cone.
void SpotLightCorners(const SharedLightData& light, Vector3f out[5])
{
    const Vector3f position = light.GetPosition();
    const Vector3f forward = light.localToWorld.GetAxisZ();
    const Vector3f right = light.localToWorld.GetAxisX();
    const Vector3f up = light.localToWorld.GetAxisY();
    // Dividing by the cotangent gives half the width of the cone's base: range 10 and cotangent 2
    // give 5. A cotangent of zero or less is not used, and the range itself serves as the half
    // width.
    const float halfSize = light.spotCotangent > 0.0f ? light.m_Range / light.spotCotangent : light.m_Range;
    const Vector3f far = position + forward * light.m_Range;
    out[0] = position;
    out[1] = far + (right + up) * halfSize;
    out[2] = far + (right - up) * halfSize;
    out[3] = far + (up - right) * halfSize;
    out[4] = far - (right + up) * halfSize;
}

// The sphere centre's largest distance outside a culling plane (0 inside them all); the
// walk stops once it reaches `limit`, past which the answer no longer matters.
float SphereToFrustumDistance(const SceneCullingParameters& parameters, const float* s, float limit)
{
    // Starts at 0, so the result stays 0 while the centre is on the inner side of the planes. It
    // is the largest distance to a single plane, which near a frustum corner is less than the true
    // distance; the test therefore errs towards keeping a light.
    float distance = 0.0f;
    for (int32_t p = 0; p < parameters.cullingPlaneCount && distance < limit; ++p)
    {
        const Plane& plane = parameters.cullingPlanes[p];
        const float d = plane.a * s[0] + plane.b * s[1] + plane.c * s[2] + plane.d;
        distance = std::max(distance, -d);
    }
    return distance;
}

// What the render settings ask of the scene's lights: the sun's class, and each light's
// halo and flare brought up to the settings' strengths.
const bool s_RenderSettingsLightHooks = (SetRenderSettingsLightHooks(RenderSettingsLightHooks{
                                             &Light::s_TypeRecord,
                                             [] {
                                                 // Without a light manager there are no listed lights
                                                 // to refresh, so the hook does nothing.
                                                 if (LightManager* lights = GetLightManagerPtr())
                                                     lights->ForEachLight([](Light& light) { light.UpdateHalo(); });
                                             },
                                             [] {
                                                 if (LightManager* lights = GetLightManagerPtr())
                                                     lights->ForEachLight([](Light& light) { light.UpdateFlare(); });
                                             },
                                             [] { return FindBrightestDirectionalLightComponent(false); },
                                         }),
    true);
} // namespace

bool RegisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData)
{
    CallbackRegistry::CullExtraCallbacks& providers = GetGlobalCallbacks().cullExtraObjects;
    // Success is judged by the count: a registration that adds no entry leaves it unchanged, and
    // the function returns false.
    const uint32_t before = providers.GetCount();
    providers.Register(callback, userData);
    return providers.GetCount() != before;
}

bool IsAdditionalLightsCallbackRegistered(AdditionalLightsCallback callback, void* userData)
{
    return GetGlobalCallbacks().cullExtraObjects.IsRegistered(callback, userData);
}

void UnregisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData)
{
    GetGlobalCallbacks().cullExtraObjects.Unregister(callback, userData);
}

bool HasAdditionalLightsCallbacks()
{
    return !GetGlobalCallbacks().cullExtraObjects.IsEmpty();
}

SceneLightCollection::SceneLightCollection(MemoryLabel label)
    : directional(label)
    , local(label)
    , spheres(label)
    , shadowFlags(label)
    , visibleList(label)
    , fadingList(label)
    , fadeValues(label)
    , rects(label)
    , rectMasks(label)
    , extraLights(label)
{
}

// Gives back the references that GatherCameraLights acquired. Active-light entries took their own,
// so the records they point to survive this collection.
SceneLightCollection::~SceneLightCollection()
{
    for (SharedLightData* light : directional)
        light->Release();
    for (SharedLightData* light : local)
        light->Release();
}

// Has to run after gathering, because the sizes come from the number of local lights. The two
// index lists have a slot for every light, since each job writes from its own range's first slot;
// they start uninitialised and hold meaning only up to the counts. Rectangles take eight floats a
// light, four for each eye.
void SceneLightCollection::PrepareCullingOutputs()
{
    const size_t count = local.size();
    visibleList.resize_uninitialized(count);
    fadingList.resize_uninitialized(count);
    fadeValues.resize_uninitialized(count);
    rects.resize_initialized(count * 8, 0.0f);
    rectMasks.resize_initialized(count, uint8_t(0));
    visibleCount = 0;
    fadingCount = 0;
}

// Modes 0, 1 and 2 give 0, 1000 and -1000; a mode outside the table gives 0 instead of reading
// past its end.
float GetLightImportanceBias(int32_t renderMode)
{
    return renderMode >= 0 && renderMode < 3 ? kLightImportanceBias[renderMode] : 0.0f;
}

// Rejects spots and points too small to light anything. A spot needs both a range and an angle of
// at least 0.001; types other than spot and point pass without a size test.
bool IsLightValidForLighting(const SharedLightData& light)
{
    if (light.m_Type == kLightSpot)
        return light.m_Range >= 0.001f && light.m_SpotAngle >= 0.001f;
    if (light.m_Type == kLightPoint)
        return light.m_Range >= 1e-8f;
    return true;
}

// One shared mask bit is enough: a light with mask 4 is dropped for a camera with mask 3 and kept
// for one with mask 6. Because intensity is compared with >=, a NaN intensity drops the light as
// well.
bool IsLightRealtimeUsable(const SharedLightData& light, uint32_t cullingMask)
{
    return light.GetLightmapUsage() != 2 && (light.m_CullingMask & cullingMask) != 0 && light.m_Intensity >= 0.001f &&
        IsLightValidForLighting(light);
}

// Takes the component and not just the record, as it may have to update transforms first; this
// ties it to the main thread, unlike IsLightRealtimeUsable.
bool IsLightActiveForCullingMask(Light& light, uint32_t cullingMask)
{
    light.EnsureUpToDate();
    return IsLightRealtimeUsable(light.GetLightData(), cullingMask);
}

// Sorts the camera's usable lights into directional and local ones. local, spheres and shadowFlags
// grow together, so index i means the same light in all three, with its sphere at spheres[4 * i].
// Every record stored carries a reference that the collection's destructor releases.
void GatherCameraLights(const SceneCullingParameters& parameters, SceneLightCollection& lights)
{
    const LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return;
    manager->ForEachLight([&](const Light& component) {
        // A light without a GameObject has no scene mask to compare and skips this test.
        const GameObject* gameObject = component.GetGameObjectPtr();
        if (gameObject != nullptr && (gameObject->GetCullSceneMask() & parameters.sceneMask) == 0)
            return;
        // Comes before the record is read: the position must match the current transform, and
        // since the light clones a shared record before writing, a reference fetched earlier could
        // be to the old one.
        const_cast<Light&>(component).EnsureUpToDate();
        const SharedLightData& data = component.GetLightData();
        if (!IsLightRealtimeUsable(data, parameters.cullingMask))
            return;
        switch (data.m_Type)
        {
        case kLightDirectional:
            lights.directional.push_back(component.AcquireLightData());
            return;
        case kLightSpot:
        case kLightPoint:
        {
            const Vector3f position = data.GetPosition();
            // A spot's sphere is centred on its apex, so its radius has to stretch beyond the
            // range to take in the base: range 10 with spotSecant 1.25 gives 12.5.
            const float radius = data.m_Type == kLightSpot ? data.m_Range * data.spotSecant : data.m_Range;
            lights.local.push_back(component.AcquireLightData());
            for (float value : {position.x, position.y, position.z, radius})
                lights.spheres.push_back(value);
            // Only full-strength shadows set the flag; a strength of 0.5 stores 0. The occlusion
            // test reads it, and it later becomes the entry's shadowsAllowed.
            lights.shadowFlags.push_back(data.m_Shadows.m_Type != kLightShadowsNone && data.m_Shadows.m_Strength >= 1.0f ? 1 : 0);
            return;
        }
        default:
            // Reached by a light of another type that passed the usable test; it is logged on each
            // cull and gets no entry.
            LogMessage("Unsupported light type", 0, "", __LINE__, kLightCullingLogError, component.GetInstanceID());
            return;
        }
    });
}

namespace
{
// The signs of the axis offsets at each of the eight corners, four corners a vector. A
// spot light's cone: the apex (no offset), then the base (forward) with (right, up) at
// (+, +), (+, -), (-, +), (-, -), then the apex again (a repeated corner changes
// neither the rectangle nor whether a corner is behind the eye). A point light's range
// cube: corner c takes x, y, z from bits 0, 1, 2 of c (set: +).
alignas(16) constexpr float kSpotCornerSigns[3][8] = {
    {0, 1, 1, 1, 1, 0, 0, 0},
    {0, 1, 1, -1, -1, 0, 0, 0},
    {0, 1, -1, 1, -1, 0, 0, 0},
};
// Read by column: corner 5 is binary 101, so its signs are +x, -y, +z.
alignas(16) constexpr float kCubeCornerSigns[3][8] = {
    {-1, 1, -1, 1, -1, 1, -1, 1},
    {-1, -1, 1, 1, -1, -1, 1, 1},
    {-1, -1, -1, -1, 1, 1, 1, 1},
};

// Folds the upper pair onto the lower, then lane 1 onto lane 0: (4, 1, 3, 2) becomes (3, 1, ...)
// and then 1.
float HorizontalMin(__m128 v)
{
    v = _mm_min_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_min_ss(v, _mm_shuffle_ps(v, v, 1)));
}

// The same folding as HorizontalMin, with maxima.
float HorizontalMax(__m128 v)
{
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_max_ss(v, _mm_shuffle_ps(v, v, 1)));
}
} // namespace

// For each eye, projects the light's corners, clamps them to the clip square and stores their
// bounds as x, y, width and height in 0 to 1. Bit 0 of outMask is set when the first eye sees some
// area of the light and bit 1 when the second does, so 3 means both. An eye that sees nothing
// keeps a zero rectangle.
void CalculateLightScreenRects(const SharedLightData& light, const SceneCullingParameters& parameters, float outRects[8], uint8_t& outMask)
{
    // The corners in world space along with the offsets that make them: clip space is
    // linear in the point, so each corner's clip position is the base's plus the
    // projected offsets (adds only, one matrix product per axis). Only x, y and w of
    // the clip positions matter; the eight corners go four at a time, each with the
    // operations (and so the rounding) it would have on its own.
    Vector3f base;
    Vector3f axes[3];
    const float (*signs)[8];
    if (light.m_Type == kLightSpot)
    {
        const float halfSize = light.spotCotangent > 0.0f ? light.m_Range / light.spotCotangent : light.m_Range;
        base = light.GetPosition();
        axes[0] = light.localToWorld.GetAxisZ() * light.m_Range;
        axes[1] = light.localToWorld.GetAxisX() * halfSize;
        axes[2] = light.localToWorld.GetAxisY() * halfSize;
        signs = kSpotCornerSigns;
    }
    else
    {
        base = light.GetPosition();
        // The cube follows the world axes, since a point light's rotation does not change what it
        // reaches.
        axes[0] = Vector3f(light.m_Range, 0, 0);
        axes[1] = Vector3f(0, light.m_Range, 0);
        axes[2] = Vector3f(0, 0, light.m_Range);
        signs = kCubeCornerSigns;
    }
    outMask = 0;
    // Any count below 2 is treated as one eye; the second rectangle is still zeroed, so callers
    // never read leftovers.
    const int32_t eyes = parameters.eyeCount >= 2 ? 2 : 1;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        float* rect = outRects + eye * 4;
        rect[0] = rect[1] = rect[2] = rect[3] = 0.0f;
        if (eye >= eyes)
            continue;
        const Matrix4x4f& m = eye == 0 ? parameters.worldToClip : parameters.stereoWorldToClip;
        // Rows x, y and w of the base's and the offsets' clip positions.
        constexpr int kRows[3] = {0, 1, 3};
        __m128 clip[3][2];
        for (int r = 0; r < 3; ++r)
        {
            const int row = kRows[r];
            const float b = m.Get(row, 0) * base.x + m.Get(row, 1) * base.y + m.Get(row, 2) * base.z + m.Get(row, 3);
            // The offsets are directions, so the translation column is left out here; b already
            // contains it.
            float a[3];
            for (int k = 0; k < 3; ++k)
                a[k] = m.Get(row, 0) * axes[k].x + m.Get(row, 1) * axes[k].y + m.Get(row, 2) * axes[k].z;
            for (int half = 0; half < 2; ++half)
            {
                // The aligned load relies on the tables' alignas(16) and on moving in steps of
                // four floats, which is 16 bytes.
                __m128 value = _mm_add_ps(_mm_set1_ps(b), _mm_mul_ps(_mm_load_ps(signs[0] + 4 * half), _mm_set1_ps(a[0])));
                value = _mm_add_ps(value, _mm_mul_ps(_mm_load_ps(signs[1] + 4 * half), _mm_set1_ps(a[1])));
                clip[r][half] = _mm_add_ps(value, _mm_mul_ps(_mm_load_ps(signs[2] + 4 * half), _mm_set1_ps(a[2])));
            }
        }
        // A corner behind the eye projects through it: the light reaches the whole view.
        const __m128 nearW = _mm_set1_ps(1e-6f);
        // The mask has one bit per corner, and a single corner with w at or below 1e-6 is enough.
        // It also means that the division in the other branch never meets a zero w.
        const bool behind = _mm_movemask_ps(_mm_or_ps(_mm_cmple_ps(clip[2][0], nearW), _mm_cmple_ps(clip[2][1], nearW))) != 0;
        float minX, minY, maxX, maxY;
        if (behind)
        {
            minX = minY = -1.0f;
            maxX = maxY = 1.0f;
        }
        else
        {
            const __m128 low = _mm_set1_ps(-1.0f);
            const __m128 high = _mm_set1_ps(1.0f);
            __m128 x[2], y[2];
            for (int half = 0; half < 2; ++half)
            {
                const __m128 inverse = _mm_div_ps(high, clip[2][half]);
                // Clamping flattens a light that is off to one side: corners with x from 1.2 to
                // 1.8 all become 1, so minX equals maxX and the area test below leaves the eye's
                // rectangle empty.
                x[half] = _mm_min_ps(_mm_max_ps(_mm_mul_ps(clip[0][half], inverse), low), high);
                y[half] = _mm_min_ps(_mm_max_ps(_mm_mul_ps(clip[1][half], inverse), low), high);
            }
            minX = HorizontalMin(_mm_min_ps(x[0], x[1]));
            maxX = HorizontalMax(_mm_max_ps(x[0], x[1]));
            minY = HorizontalMin(_mm_min_ps(y[0], y[1]));
            maxY = HorizontalMax(_mm_max_ps(y[0], y[1]));
        }
        if (minX < maxX && minY < maxY)
        {
            // Maps -1..1 to 0..1: minX -0.5 and maxX 0.5 give x 0.25 and width 0.5.
            rect[0] = (1.0f + minX) * 0.5f;
            rect[1] = (1.0f + minY) * 0.5f;
            rect[2] = (maxX - minX) * 0.5f;
            rect[3] = (maxY - minY) * 0.5f;
            outMask = uint8_t(outMask | (1u << eye));
        }
    }
}

// Sorts the lights from first up to end into visible, fading or neither. Both lists are filled
// from slot first, and a range cannot yield more entries than it has lights, so jobs with separate
// ranges never touch the same slots.
void CullLocalLightsJob(const SceneCullingParameters& parameters, SceneLightCollection& lights, uint32_t first, uint32_t end,
    size_t* jobCounts, size_t job, bool occlusionActive)
{
    size_t visible = 0;
    size_t fading = 0;
    for (uint32_t i = first; i < end; ++i)
    {
        lights.rectMasks[i] = 0;
        const float* s = &lights.spheres[size_t(i) * 4];
        const float radius = s[3];
        // Past twice the radius a light neither shows nor fades, so no further plane could change
        // the outcome.
        const float distance = SphereToFrustumDistance(parameters, s, 2.0f * radius);
        if (radius > distance)
        {
            lights.visibleList[first + visible++] = i;
            if (parameters.hasWorldToClip)
                CalculateLightScreenRects(*lights.local[i], parameters, &lights.rects[size_t(i) * 8], lights.rectMasks[i]);
            else
                lights.rectMasks[i] = 1; // no projection: on screen, its rectangle unknown (zero)
        }
        else if (distance < 2.0f * radius)
        {
            lights.fadingList[first + fading] = i;
            // Falls from 1 at a distance of one radius to 0 at two: radius 10 and distance 15 give
            // 0.5. A zero radius cannot get here and divide by zero, because both tests are
            // strict.
            lights.fadeValues[first + fading] = 1.0f - (distance - radius) / radius;
            ++fading;
        }
    }
    jobCounts[2 * job] = visible;
    jobCounts[2 * job + 1] = fading;
    // Passes the visible count by reference, so it has to be stored first; the occlusion test may
    // then lower it. Fading lights are not tested for occlusion.
    CullOccludedLocalLights(parameters, lights, first, jobCounts[2 * job], occlusionActive);
}

// Removes occluded lights from one job's part of the visible list. Without the module, without
// occlusion data or with nothing visible, the list stays as it is. A light removed here does not
// move to the fading list, so it gets no active entry at all.
void CullOccludedLocalLights(const SceneCullingParameters& parameters, SceneLightCollection& lights, uint32_t first, size_t& visibleCount,
    bool occlusionActive)
{
    UmbraModuleInterface* umbra = GetUmbraModule();
    if (umbra == nullptr || parameters.occlusionData == nullptr || visibleCount == 0)
        return;
    OcclusionSphereJob sphereJob;
    sphereJob.mainVisibility = parameters.occlusionData->GetCameraVisibility();
    sphereJob.occlusionActive = occlusionActive;
    sphereJob.spheres = lights.spheres.data();
    sphereJob.callerData = lights.local.data();
    // Lights that cast shadows are worth the kit's finer test: a shadow map is dear.
    sphereJob.flags = lights.shadowFlags.data();
    static_assert(sizeof(uint32_t) == sizeof(int32_t), "the visible list is compacted as signed indices");
    sphereJob.indices = reinterpret_cast<int32_t*>(lights.visibleList.data());
    OcclusionRange range{int64_t(first), int64_t(visibleCount), 1};
    umbra->CullSphereIndices(sphereJob, range);
    // Holds the returned count between 0 and the number passed in, so the list can only shrink and
    // later reads stay inside this job's slots.
    visibleCount = size_t(std::clamp<int64_t>(range.count, 0, int64_t(visibleCount)));
}

// Closes the gaps between the jobs' parts, in place. With starts 0 and 16 and visible counts 3 and
// 5, entries 16 to 20 move to 3 to 7. The starts have to ascend, so that a write never lands on an
// entry still to be read. A fade value moves along with its index.
void CombineCullLocalLightsJobs(SceneLightCollection& lights, const uint64_t* jobStarts, const size_t* jobCounts, size_t jobCount)
{
    size_t visible = 0;
    size_t fading = 0;
    for (size_t job = 0; job < jobCount; ++job)
    {
        const size_t start = size_t(jobStarts[job]);
        for (size_t k = 0; k < jobCounts[2 * job]; ++k)
            lights.visibleList[visible++] = lights.visibleList[start + k];
        for (size_t k = 0; k < jobCounts[2 * job + 1]; ++k)
        {
            lights.fadingList[fading] = lights.fadingList[start + k];
            lights.fadeValues[fading++] = lights.fadeValues[start + k];
        }
    }
    lights.visibleCount = visible;
    lights.fadingCount = fading;
}

// Asks the callbacks for spots first and points second. All results land in one array, and the
// growth during each round gives that type's count; AddLocalActiveLights relies on this order to
// find each type's part.
void RunExtraLightCallbacks(const SceneCullingParameters& parameters, SceneLightCollection& lights)
{
    lights.extraLights.clear();
    for (int32_t t = 0; t < 2; ++t)
    {
        const size_t before = lights.extraLights.size();
        GetGlobalCallbacks().cullExtraObjects.Invoke(parameters, t == 0 ? kLightSpot : kLightPoint, lights.extraLights);
        lights.extraCounts[t] = lights.extraLights.size() - before;
    }
}

void SetupDirectionalActiveLight(SharedLightData& light, ActiveLight& entry)
{
    LightCullingFillCommon(light, entry);
    // Directional records are made on the main thread (the camera's cull), so they read
    // the cookie texture itself: it may have been resized, or have come to resolve,
    // since the light last filled its cache. Local records, made in the culling jobs,
    // keep the cache.
    LightCookieInfo cookie;
    if (!light.ReadCookieInfo(cookie))
        cookie = LightCookieInfo{};
    // Replaces the cached cookie that LightCullingFillCommon has just copied, so it must come
    // after that call.
    memcpy(entry.cookieData, &cookie, sizeof(cookie));
    entry.castsShadows = 1;
    entry.visible = 1;
    // Infinite extents and a full-screen rectangle: a directional light reaches everything, so no
    // bounds test should exclude it.
    entry.boundsCenter = Vector3f(0, 0, 0);
    entry.boundsExtent = Vector3f(INFINITY, INFINITY, INFINITY);
    for (float* rect : {entry.screenRect, entry.stereoScreenRect})
    {
        rect[0] = rect[1] = 0.0f;
        rect[2] = rect[3] = 1.0f;
    }
    entry.lightType = kLightDirectional;
    entry.position = light.GetPosition();
    entry.range = light.m_Range;
    entry.notVisible = 0;
    entry.fade = 1.0f;
}

LightCameraInfo LightCameraInfo::FromCullingParameters(const SceneCullingParameters& parameters)
{
    LightCameraInfo info;
    info.viewDirection = parameters.viewDirection;
    info.planeOffset = parameters.viewPlaneOffset;
    info.farDistance = parameters.farDistance;
    // A shadow distance that ends at or before the near distance leaves no visible depth in which
    // a shadow could appear.
    info.shadowsPossible = parameters.shadowDistance > parameters.nearDistance ? 1 : 0;
    info.cullingMask = parameters.cullingMask;
    return info;
}

// Fills a spot or point entry from its record, its sphere and the culling result. A fading light
// comes with visible false and null rects: its rectangles are zero, and it casts no shadows,
// because the shadow test needs entry.visible.
void SetupLocalActiveLight(const SceneCullingParameters& parameters, SharedLightData& light, const float sphere[4], bool visible,
    float fade, const float* rects, ActiveLight& entry)
{
    const LightCameraInfo camera = LightCameraInfo::FromCullingParameters(parameters);
    LightCullingFillCommon(light, entry);
    entry.visible = visible ? 1 : 0;
    entry.notVisible = visible ? 0 : 1;
    entry.fade = fade;
    for (int k = 0; k < 4; ++k)
    {
        entry.boundingSphere[k] = sphere[k];
        entry.screenRect[k] = visible && rects != nullptr ? rects[k] : 0.0f;
        entry.stereoScreenRect[k] = visible && rects != nullptr && parameters.eyeCount >= 2 ? rects[4 + k] : 0.0f;
    }
    entry.stereo = visible && parameters.eyeCount >= 2 ? 1 : 0;
    entry.position = light.GetPosition();
    entry.range = light.GetEffectiveRange();

    const Vector3f centre(sphere[0], sphere[1], sphere[2]);
    const float radius = sphere[3];
    auto dist = [&](const Vector3f& p) { return camera.DistanceAlongView(p); };
    // Both planes are moved slightly into the view, so a light that just touches one counts as
    // crossing it.
    const float nearPlane = parameters.nearDistance * 1.001f;
    const float farPlane = camera.farDistance * 0.999f;
    float nearest;
    if (light.m_Type == kLightSpot)
    {
        Vector3f corners[5];
        SpotLightCorners(light, corners);
        float lo = FLT_MAX, hi = -FLT_MAX;
        MinMaxAABB box;
        for (const Vector3f& corner : corners)
        {
            // Keeps an infinite distance within the finite float range before it enters the
            // minimum and maximum.
            const float d = std::clamp(dist(corner), -FLT_MAX, FLT_MAX);
            lo = std::min(lo, d);
            hi = std::max(hi, d);
            box.Encapsulate(corner);
        }
        entry.crossesNearPlane = lo <= nearPlane ? 1 : 0;
        entry.crossesFarPlane = hi >= farPlane ? 1 : 0;
        // Both values are lower bounds on the cone's depth, and the larger is the closer fit. For
        // a spot pointing away with its apex at 50 and a radius of 12.5, the sphere gives 37.5 and
        // the corners give 50, so 50 is used.
        nearest = std::max(dist(centre) - radius, lo);
        const AABB bounds = box.ToAABB();
        entry.boundsCenter = bounds.m_Center;
        entry.boundsExtent = bounds.m_Extent;
    }
    else
    {
        const float d = dist(centre);
        // The radius is enlarged for both plane tests: at distance 12, a light of radius 10 counts
        // as crossing the near plane, as 12 - 12.7 is negative.
        entry.crossesNearPlane = d - 1.27f * radius <= nearPlane ? 1 : 0;
        entry.crossesFarPlane = d + 1.27f * radius >= farPlane ? 1 : 0;
        nearest = d - radius;
        entry.boundsCenter = centre;
        entry.boundsExtent = Vector3f(radius, radius, radius);
    }
    // A light wholly past the far distance keeps its entry but loses its visible mark and its
    // rectangles, and the shadow test below then fails too.
    if (visible && nearest > camera.farDistance)
    {
        entry.visible = 0;
        for (int k = 0; k < 4; ++k)
            entry.screenRect[k] = entry.stereoScreenRect[k] = 0.0f;
    }

    bool shadows = nearest < parameters.shadowDistance && camera.shadowsPossible != 0 && entry.visible != 0;
    if (shadows && parameters.hasShadowCullingSphere)
    {
        const float* cull = parameters.shadowCullingSphere;
        const Vector3f cullCentre(cull[0], cull[1], cull[2]);
        const float reach = radius + cull[3];
        // Passing needs both tests: the light's sphere must meet the shadow sphere, and so must
        // its bounds, which for a spot follow the cone's corners instead of the sphere around its
        // apex.
        if (SqrMagnitude(centre - cullCentre) > reach * reach ||
            !IntersectAABBSphere(AABB(entry.boundsCenter, entry.boundsExtent), Sphere{cullCentre, cull[3]}))
            shadows = false;
    }
    entry.castsShadows = shadows ? 1 : 0;
}

// Places the main light first, so with hasMainLight set it is entry 0; the others follow in
// gathering order. The list must be empty on entry, since the group's count is taken from its
// whole size.
void AddDirectionalActiveLights(const SceneLightCollection& lights, ActiveLights& active)
{
    active.directionalShadows = false;
    active.directionalShadowMask = false;
    const int32_t main = ChooseMainLight(lights.directional.size(), [&](size_t i) -> const SharedLightData& { return *lights.directional[i]; });
    active.hasMainLight = main >= 0;
    if (main >= 0)
    {
        SharedLightData& light = *lights.directional[size_t(main)];
        SetupDirectionalActiveLight(light, active.lights.emplace_back());
        active.directionalShadowMask = IsMixedShadowMask(light);
    }
    for (size_t i = 0; i < lights.directional.size(); ++i)
    {
        SharedLightData& light = *lights.directional[i];
        // Tested before the main light is skipped, so that its shadows count as well.
        if (light.m_Shadows.m_Type != kLightShadowsNone)
            active.directionalShadows = true;
        if (int32_t(i) == main)
            continue;
        SetupDirectionalActiveLight(light, active.lights.emplace_back());
        if (IsMixedShadowMask(light))
            active.directionalShadowMask = true;
    }
    active.groupCounts[ActiveLights::kDirectional] = active.lights.size();
}

// Appends four groups in a fixed order: visible spots, visible points, off-screen spots,
// off-screen points. The group counts are what mark where one group ends and the next begins, so
// each append has to be matched by its count.
void AddLocalActiveLights(const SceneCullingParameters& parameters, SceneLightCollection& lights, ActiveLights& active)
{
    active.selectedShadowMask = false;
    size_t extraFirst = 0;
    for (int32_t t = 0; t < 2; ++t)
    {
        const int32_t type = t == 0 ? kLightSpot : kLightPoint;
        uint64_t count = 0;
        for (size_t k = 0; k < lights.visibleCount; ++k)
        {
            const uint32_t i = lights.visibleList[k];
            SharedLightData& light = *lights.local[i];
            if (light.m_Type != type)
                continue;
            if (lights.rectMasks[i] == 0)
            {
                // Nothing of it on screen: it only fades in from the side.
                lights.fadingList[lights.fadingCount] = i;
                // There is room for this: a light sits in at most one of the two lists, so a move
                // from visible to fading cannot take fadingCount past the number of local lights
                // the lists were sized for.
                lights.fadeValues[lights.fadingCount++] = 1.0f;
                continue;
            }
            ActiveLight& entry = active.lights.emplace_back();
            SetupLocalActiveLight(parameters, light, &lights.spheres[size_t(i) * 4], true, 1.0f, &lights.rects[size_t(i) * 8], entry);
            entry.shadowsAllowed = lights.shadowFlags[i];
            if (IsMixedShadowMask(light))
                active.selectedShadowMask = true;
            ++count;
        }
        for (size_t k = 0; k < lights.extraCounts[t]; ++k)
        {
            // Extra lights follow the scene's lights of the same type and count in the same group.
            // The entry is a copy, so it takes a reference of its own when it has a record.
            ActiveLight& entry = active.lights.emplace_back(lights.extraLights[extraFirst + k]);
            entry.extra = 1;
            if (entry.light != nullptr)
                entry.light->AddRef();
            ++count;
        }
        extraFirst += lights.extraCounts[t];
        active.groupCounts[t == 0 ? ActiveLights::kVisibleSpot : ActiveLights::kVisiblePoint] = count;
    }
    // Starts only after both visible passes are done, as those can still add to the fading list.
    for (int32_t t = 0; t < 2; ++t)
    {
        const int32_t type = t == 0 ? kLightSpot : kLightPoint;
        uint64_t count = 0;
        for (size_t k = 0; k < lights.fadingCount; ++k)
        {
            const uint32_t i = lights.fadingList[k];
            SharedLightData& light = *lights.local[i];
            if (light.m_Type != type)
                continue;
            ActiveLight& entry = active.lights.emplace_back();
            SetupLocalActiveLight(parameters, light, &lights.spheres[size_t(i) * 4], false, lights.fadeValues[k], nullptr, entry);
            entry.shadowsAllowed = lights.shadowFlags[i];
            ++count;
        }
        active.groupCounts[t == 0 ? ActiveLights::kOffscreenSpot : ActiveLights::kOffscreenPoint] = count;
    }
}

// Links entries and shadowed lights both ways: the entry stores its record's index and the record
// stores the entry's. It runs for the directional entries first and later for the local ones,
// appending to the same list, so first and end must cover only entries not handled before.
void CreateShadowedLights(ActiveLights& active, dynamic_array<ShadowedLight>& shadowed, size_t first, size_t end, bool qualityShadows)
{
    for (size_t i = first; i < end; ++i)
    {
        ActiveLight& entry = active.lights[i];
        // Directional lights cast shadows whatever the quality's local-light setting.
        const bool allowed = entry.lightType == kLightDirectional || qualityShadows;
        if (entry.castsShadows != 0 && allowed && entry.light != nullptr && entry.light->m_Shadows.m_Type != kLightShadowsNone)
        {
            // Read before the append, so the size is the index the new record is about to get.
            entry.shadowRecordIndex = int32_t(shadowed.size());
            ShadowedLight& record = shadowed.emplace_back();
            record.activeLightIndex = int32_t(i);
        }
        else
            entry.shadowRecordIndex = -1;
    }
}

// Picks among the listed directional lights by the same score as the main light, and returns null
// when none qualifies. With onlyRealtimeUsable, each light is brought up to date and has to pass
// the realtime test with a full mask, so no camera's own mask plays a part.
Light* FindBrightestDirectionalLightComponent(bool onlyRealtimeUsable)
{
    const LightManager* manager = GetLightManagerPtr();
    if (manager == nullptr)
        return nullptr;
    dynamic_array<Light*> candidates(kMemTempAlloc);
    manager->ForEachLight([&](const Light& component) {
        if (component.GetLightData().m_Type != kLightDirectional)
            return;
        Light& light = const_cast<Light&>(component);
        if (onlyRealtimeUsable)
        {
            light.EnsureUpToDate();
            const SharedLightData& data = light.GetLightData();
            if (data.m_CullingMask == 0 || !IsLightRealtimeUsable(data, 0xFFFFFFFFu))
                return;
        }
        candidates.push_back(&light);
    });
    const int32_t main = ChooseMainLight(candidates.size(), [&](size_t i) -> const SharedLightData& { return candidates[i]->GetLightData(); });
    return main >= 0 ? candidates[size_t(main)] : nullptr;
}

// The pointer is borrowed: no reference is added here, so a caller that keeps it has to take one.
SharedLightData* FindBrightestDirectionalLight(bool onlyRealtimeUsable)
{
    Light* light = FindBrightestDirectionalLightComponent(onlyRealtimeUsable);
    return light != nullptr ? const_cast<SharedLightData*>(&light->GetLightData()) : nullptr;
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
    // Not owned; the results have to stay alive and in place until the completion job has run.
    CullResults* results = nullptr;
    JobRange ranges[16];
    // Two counts for each range, visible at 2 * job and fading at 2 * job + 1, hence 32 for 16
    // ranges.
    size_t jobCounts[32] = {};
    size_t jobCount = 0;
};

// index selects both the range and the pair of counts, so parallel runs write to separate places
// in the shared data.
void CullLocalLightsJobEntry(void* userData, unsigned index)
{
    auto* data = static_cast<LightCullingJobData*>(userData);
    const JobRange& range = data->ranges[index];
    // The occlusion queries were done before this job (its dependency); their
    // completion clears the results' flag when the query was unusable.
    CullLocalLightsJob(data->parameters, data->lights, uint32_t(range.startIndex), uint32_t(range.startIndex + range.count),
        data->jobCounts, index, data->results->useOcclusionCulling);
}

// Compacts the jobs' lists, appends the local lights, gives them their shadowed
// lights and drops the record with its light references.
void CombineCullLocalLightsJobsEntry(void* userData)
{
    auto* data = static_cast<LightCullingJobData*>(userData);
    uint64_t starts[16];
    for (size_t job = 0; job < data->jobCount; ++job)
        starts[job] = data->ranges[job].startIndex;
    CombineCullLocalLightsJobs(data->lights, starts, data->jobCounts, data->jobCount);
    CullResults& results = *data->results;
    ActiveLights& active = results.activeLights;
    // Entries before this index are the directional ones, which already have their shadowed
    // lights; the pass below must not add them again.
    const size_t first = active.lights.size();
    AddLocalActiveLights(data->parameters, data->lights, active);
    if (data->qualityShadows && data->parameters.cullShadowCasters)
        CreateShadowedLights(active, results.shadowedLights, first, active.lights.size(), data->qualityShadows);
    // The record was made with placement new, so its destructor is called by hand before the block
    // is freed. This releases the collection's references, and must follow AddLocalActiveLights,
    // which takes the entries' own. Nothing may use data afterwards.
    data->~LightCullingJobData();
    FreeWithLabel(data, kMemTempJobAlloc);
}

// The local lights' culling jobs with their combination as completion; nothing
// scheduled (the combination run at once) without local lights.
void ScheduleCullLocalLights(JobWaitHandle& visibilityFence, JobWaitHandle& completionFence, const JobWaitHandle& occlusionFence,
    LightCullingJobData* data)
{
    const size_t count = data->lights.local.size();
    if (count == 0)
    {
        // Extra lights still have to be appended, so the combination runs here with a job count of
        // 0 and empty lists; it also frees data.
        CombineCullLocalLightsJobsEntry(data);
        return;
    }
    data->jobCount = SplitIntoJobRanges(data->ranges, count, kLightCullingLightsPerJob);
    // Depends on the occlusion fence because the jobs read the query's outcome. The combination in
    // turn waits for the visibility fence, so it sees every job's counts.
    ScheduleJobParallelForDepends(visibilityFence, CullLocalLightsJobEntry, data, uint32_t(data->jobCount), occlusionFence, nullptr);
    ScheduleJobAfter(completionFence, CombineCullLocalLightsJobsEntry, data, visibilityFence);
}
} // namespace

// Starts the whole pass on the main thread. On return the directional entries are complete, but
// the local ones are there only once lightCullingFence has completed. The job data is a separate
// allocation, so it can outlive this call.
void CullLightsForCamera(const SceneCullingParameters& parameters, CullResults& results)
{
    ActiveLights& active = results.activeLights;
    const LightManager* manager = GetLightManagerPtr();
    const size_t sceneLights = manager != nullptr ? manager->GetLightCount() : 0;
    // Callbacks can supply lights to a scene that has none, so the early return needs both sources
    // to be empty.
    if (sceneLights == 0 && !HasAdditionalLightsCallbacks())
    {
        active.hasMainLight = false;
        active.directionalShadows = false;
        return;
    }
    const QualitySettings* quality = GetQualitySettingsPtr();
    void* block = MallocWithLabel(sizeof(LightCullingJobData), 16, kMemTempJobAlloc);
    LightCullingJobData* data = new (block) LightCullingJobData();
    // Missing quality settings, or settings without levels, count as shadows off for local lights.
    data->qualityShadows = quality != nullptr && quality->GetLevelCount() > 0 && quality->GetCurrent().shadows != 0;
    data->parameters = parameters;
    data->results = &results;
    SceneLightCollection& lights = data->lights;
    lights.directional.reserve(sceneLights);
    if (sceneLights != 0)
        GatherCameraLights(parameters, lights);
    // Comes before the reservation below, because the extra lights are part of its count.
    RunExtraLightCallbacks(parameters, lights);
    lights.PrepareCullingOutputs();
    const size_t count = lights.directional.size() + lights.local.size() + lights.extraLights.size();
    // Reserved whole: the completion job appends without moving what the main
    // thread may already read.
    active.lights.reserve(count);
    results.shadowedLights.reserve(count);
    // Starts as the identity order: position i refers to light i.
    results.lightIndices.resize_uninitialized(count);
    for (size_t i = 0; i < count; ++i)
        results.lightIndices[i] = int32_t(i);
    AddDirectionalActiveLights(lights, active);
    CreateShadowedLights(active, results.shadowedLights, 0, active.lights.size(), data->qualityShadows);
    // Copied before scheduling, because the completion job frees lights together with data; with
    // no local lights that already happens inside the next call.
    results.lightShadowFlags.assign(lights.shadowFlags.data(), lights.shadowFlags.data() + lights.shadowFlags.size());
    ScheduleCullLocalLights(results.localLightVisibilityFence, results.lightCullingFence, results.occlusionFence, data);
}
