#pragma once

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Light;
struct CullResults;
struct SceneCullingParameters;
struct SharedLightData;

// The lights gathered for one camera and, once culled, which of them touch the view.
struct SceneLightCollection
{
    explicit SceneLightCollection(MemoryLabel label);
    ~SceneLightCollection();
    SceneLightCollection(const SceneLightCollection&) = delete;
    SceneLightCollection& operator=(const SceneLightCollection&) = delete;

    // Sizes the culling outputs for the gathered local lights.
    void PrepareCullingOutputs();

    // One counted reference each.
    dynamic_array<SharedLightData*> directional;
    dynamic_array<SharedLightData*> local;
    // Per local light: centre x, y, z and radius.
    dynamic_array<float> spheres;
    // Per local light: 1 when its shadows are on at full strength.
    dynamic_array<uint8_t> shadowFlags;

    // Written by CullLocalLightsJob, each job in its own range, and compacted by
    // CombineCullLocalLightsJobs: the indices of the visible local lights, of those
    // just outside the view with their fade values, and per local light its screen
    // rectangles (two eyes of x, y, width, height) and the mask of non-empty ones.
    dynamic_array<uint32_t> visibleList;
    dynamic_array<uint32_t> fadingList;
    dynamic_array<float> fadeValues;
    dynamic_array<float> rects;
    dynamic_array<uint8_t> rectMasks;
    size_t visibleCount = 0;
    size_t fadingCount = 0;

    // The providers' records of each local type (spot, point), filled by
    // RunExtraLightCallbacks; the records hold no reference of their own.
    dynamic_array<ActiveLight> extraLights;
    size_t extraCounts[2] = {0, 0};
};

// Providers of further spot and point lights (particle lights, for example): run while
// a camera's local lights are added, once for spot lights and once for point lights
// (lightType), they append whole records to `extraLights` (the light pointer set; the
// list copies them with one more reference each). They may read the cull's visible
// lists through the parameters: the cull waits for its final lists first. The list is
// the callback registry's cullExtraObjects: at most 65 providers; a registration into a
// full list is logged and dropped (false). Main thread.
typedef void (*AdditionalLightsCallback)(void* userData, const SceneCullingParameters& parameters, int32_t lightType,
    dynamic_array<ActiveLight>& extraLights);
bool RegisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData);
void UnregisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData);
bool IsAdditionalLightsCallbackRegistered(AdditionalLightsCallback callback, void* userData);
bool HasAdditionalLightsCallbacks();

// A light the camera's lighting can use: not fully baked, sharing a bit of its culling
// mask with `cullingMask`, of an intensity of at least 0.001, and with an extent
// (IsLightValidForLighting).
bool IsLightRealtimeUsable(const SharedLightData& light, uint32_t cullingMask);
// The same test for a light of the scene, its derived data brought up to date first
// (the particle lights use it).
bool IsLightActiveForCullingMask(Light& light, uint32_t cullingMask);

// Walks the light manager's lights in list order: skipped are those outside the
// camera's scenes and those not realtime-usable for its layers; directional lights go
// to one list, spot and point lights to the other with their bounding spheres (a spot's
// range times its bounding factor) and shadow bytes. Another type logs "Unsupported
// light type".
void GatherCameraLights(const SceneCullingParameters& parameters, SceneLightCollection& lights);
// Local lights [first, end) of job `job` against the culling planes: the visible ones
// (with their screen rectangles) written from index `first` of the visible list, those
// within one more radius of the view from `first` of the fading list. The job's two
// counts go to jobCounts[2 * job] and [2 * job + 1], the visible one after the
// occlusion step below.
void CullLocalLightsJob(const SceneCullingParameters& parameters, SceneLightCollection& lights, uint32_t first, uint32_t end,
    size_t* jobCounts, size_t job, bool occlusionActive = false);
// The occlusion module's sphere test over a job's visible lights (visibleCount entries
// from `first` of the visible list), compacted in place: lights the camera's occlusion
// view hides are dropped, the shadow-casting ones stay in front. Nothing without the
// module, without the cull's occlusion data, or while occlusion is not active for the
// cull (occlusionActive: the results' flag once the occlusion queries are done).
void CullOccludedLocalLights(const SceneCullingParameters& parameters, SceneLightCollection& lights, uint32_t first, size_t& visibleCount,
    bool occlusionActive);
// Moves each job's entries behind the previous job's and sets the two list sizes.
void CombineCullLocalLightsJobs(SceneLightCollection& lights, const uint64_t* jobStarts, const size_t* jobCounts, size_t jobCount);
// The light's screen rectangles for each of the parameters' eyes (x, y, width,
// height in [0, 1] units; all zero when empty) and the mask of the eyes where the
// rectangle is not empty. Spot lights project their cone, point lights the cube of
// their range.
void CalculateLightScreenRects(const SharedLightData& light, const SceneCullingParameters& parameters, float outRects[8], uint8_t& outMask);
// Asks the providers for their spot lights, then their point lights.
void RunExtraLightCallbacks(const SceneCullingParameters& parameters, SceneLightCollection& lights);

// The main light first (the brightest directional light whose render mode is not 2,
// its luminance times 16 when it casts shadows; ties keep the earlier), then the others
// in list order; sets the directional shadow and mixed-subtractive flags and count.
void AddDirectionalActiveLights(const SceneLightCollection& lights, ActiveLights& active);
// The visible spot lights, then the visible point lights (each with the providers'
// extra lights of its type behind), then the spot and the point lights just outside
// the view. A visible light whose rectangles are all empty joins those outside with
// fade 1.
void AddLocalActiveLights(const SceneCullingParameters& parameters, SceneLightCollection& lights, ActiveLights& active);
// What a local light's record reads of the camera, from its culling parameters: the
// distance of a point along the view is Dot(viewDirection, p) + planeOffset; a visible
// light beyond farDistance is not on screen; no light casts shadows unless
// shadowsPossible (the shadow distance lies beyond the near distance).
struct LightCameraInfo
{
    Vector3f viewDirection;
    float planeOffset;
    float farDistance;
    uint8_t shadowsPossible;
    uint32_t cullingMask;

    static LightCameraInfo FromCullingParameters(const SceneCullingParameters& parameters);
    float DistanceAlongView(const Vector3f& point) const { return Dot(viewDirection, point) + planeOffset; }
};

// Record fillers: a directional light covers the whole screen; a local light takes its
// bounds, plane crossings, shadow flag and rectangles (rects: 8 floats, stereo when two
// eyes).
void SetupDirectionalActiveLight(SharedLightData& light, ActiveLight& entry);
void SetupLocalActiveLight(const SceneCullingParameters& parameters, SharedLightData& light, const float sphere[4], bool visible,
    float fade, const float* rects, ActiveLight& entry);
// For each active light in [first, end): a ShadowedLight when it casts shadows here.
void CreateShadowedLights(ActiveLights& active, dynamic_array<ShadowedLight>& shadowed, size_t first, size_t end, bool qualityShadows);

// The brightest directional light of the light manager chosen as the main light is
// (render mode 2 never; shadows count 16 times); with onlyRealtimeUsable, only lights
// realtime-usable with a non-zero culling mask take part. Null when none qualifies.
SharedLightData* FindBrightestDirectionalLight(bool onlyRealtimeUsable);
// The same search answering with the light component.
Light* FindBrightestDirectionalLightComponent(bool onlyRealtimeUsable);

// Builds the camera's active-light list (and its shadowed lights) in the results.
// Without lights and providers the list is empty, has no main light, and nothing is
// scheduled.
void CullLightsForCamera(const SceneCullingParameters& parameters, CullResults& results);

// 0 automatic, +1000 important, -1000 not important.
float GetLightImportanceBias(int32_t renderMode);
// Spot lights need a range and angle of at least 0.001, point lights a range of 1e-8.
bool IsLightValidForLighting(const SharedLightData& light);
