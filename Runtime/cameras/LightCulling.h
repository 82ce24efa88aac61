#pragma once

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/utilities/dynamic_array.h"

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
};

// Walks the light manager's lights: skipped are those outside the camera's scenes,
// fully baked, outside the camera's layers, below an intensity of 0.001 or invalid for
// lighting; directional lights, then the spot and point lights with their bounding
// spheres (a spot's range times its secant). Another type logs "Unsupported light
// type".
void CollectSceneLights(const SceneCullingParameters& parameters, SceneLightCollection& lights);
// The main light first (the brightest directional light that is not "not important",
// its brightness times 16 when it casts shadows), then the others in list order.
void AddDirectionalActiveLights(const SceneLightCollection& lights, bool qualityShadows, ActiveLights& active);
// Sizes the visibility results of the local lights.
void PrepareLocalLightCulling(SceneLightCollection& lights);
// Tests the spheres of local lights [first, end) against the culling planes.
void LocalLightVisibilityJob(const SceneCullingParameters& parameters, SceneLightCollection& lights, uint32_t first, uint32_t end);
// Appends the visible local lights: spot lights, then point lights.
void AppendVisibleLocalLights(const SceneLightCollection& lights, bool qualityShadows, ActiveLights& active);
// For each active light in [first, end): a ShadowedLight when it casts shadows here.
void CreateShadowedLights(ActiveLights& active, dynamic_array<ShadowedLight>& shadowed, size_t first, size_t end);

// Builds the camera's active-light list (and its shadowed lights) in the results.
void CullLightsForCamera(const SceneCullingParameters& parameters, CullResults& results);

// 0 automatic, +1000 important, -1000 not important.
float GetLightImportanceBias(int32_t renderMode);
// Spot lights need a range and angle of at least 0.001, point lights a range of 1e-8.
bool IsLightValidForLighting(const SharedLightData& light);
