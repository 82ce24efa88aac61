#pragma once

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct CullResults;
struct SceneCullingParameters;
struct SharedLightData;

// The lights gathered for one camera before their visibility is known.
struct SceneLightCollection
{
    explicit SceneLightCollection(MemoryLabel label);
    ~SceneLightCollection();
    SceneLightCollection(const SceneLightCollection&) = delete;
    SceneLightCollection& operator=(const SceneLightCollection&) = delete;

    // One counted reference each.
    dynamic_array<SharedLightData*> directional;
    dynamic_array<SharedLightData*> local;
    // Per local light: centre x, y, z and radius.
    dynamic_array<float> spheres;
    // Per local light: whether its settings cast shadows.
    dynamic_array<uint8_t> shadowFlags;
    // Per local light, written by the visibility test: 1 visible.
    dynamic_array<uint8_t> visible;
    // The local lights from this index on came from the additional-light providers
    // (all of them are the scene's until PrepareLocalLightCulling).
    size_t additionalFirst = SIZE_MAX;
};

// Providers of further spot and point lights (particle lights, for example): run while
// a camera's local lights are prepared, once for spot lights and once for point lights
// (lightType), they add their lights with AddAdditionalLight. They may read the cull's
// visible lists through the parameters: the cull waits for its final lists first. At
// most 65 providers; a registration into a full list is logged and dropped.
typedef void (*AdditionalLightsCallback)(void* userData, const SceneCullingParameters& parameters, int32_t lightType,
    SceneLightCollection& lights);
void RegisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData);
void UnregisterAdditionalLightsCallback(AdditionalLightsCallback callback, void* userData);
bool HasAdditionalLightsCallbacks();
// Adds a provided light (one more counted reference) with its bounding sphere (centre
// x, y, z and radius).
void AddAdditionalLight(SceneLightCollection& lights, SharedLightData& light, const float sphere[4]);

// Walks the light manager's lights: skipped are those outside the camera's scenes,
// fully baked, outside the camera's layers, below an intensity of 0.001 or invalid for
// lighting; directional lights, then the spot and point lights with their bounding
// spheres (a spot's range times its secant). Another type logs "Unsupported light
// type".
void CollectSceneLights(const SceneCullingParameters& parameters, SceneLightCollection& lights);
// The main light first (the brightest directional light that is not "not important",
// its brightness times 16 when it casts shadows), then the others in list order.
void AddDirectionalActiveLights(const SceneLightCollection& lights, bool qualityShadows, ActiveLights& active);
// Adds the providers' spot lights, then their point lights, after the scene's local
// lights, and sizes the visibility results.
void PrepareLocalLightCulling(const SceneCullingParameters& parameters, SceneLightCollection& lights);
// Tests the spheres of local lights [first, end) against the culling planes.
void LocalLightVisibilityJob(const SceneCullingParameters& parameters, SceneLightCollection& lights, uint32_t first, uint32_t end);
// Appends the visible local lights in four groups: the scene's spot lights, its point
// lights, then the providers' spot lights and their point lights.
void AppendVisibleLocalLights(const SceneLightCollection& lights, bool qualityShadows, ActiveLights& active);
// For each active light in [first, end): a ShadowedLight when it casts shadows here.
void CreateShadowedLights(ActiveLights& active, dynamic_array<ShadowedLight>& shadowed, size_t first, size_t end);

// Builds the camera's active-light list (and its shadowed lights) in the results.
// Without lights and providers the list is empty, has no main light, and nothing is
// scheduled.
void CullLightsForCamera(const SceneCullingParameters& parameters, CullResults& results);

// 0 automatic, +1000 important, -1000 not important.
float GetLightImportanceBias(int32_t renderMode);
// Spot lights need a range and angle of at least 0.001, point lights a range of 1e-8.
bool IsLightValidForLighting(const SharedLightData& light);
