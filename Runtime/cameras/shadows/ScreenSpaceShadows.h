#pragma once

#include "Runtime/cameras/ShadowCache.h"

#include <cstdint>

class Camera;
class Material;
class RenderTexture;
struct ShaderPassContext;
struct SharedLightData;

// Collects a directional light's shadow map into a screen-sized texture, "Screenspace
// ShadowMap", with the built-in screen-space shadow shader (graphics settings slot 3):
// one full-screen quad whose vertices carry the camera's far-plane corner rays. The
// shadow map is released here (it is not needed after the collection); the lit passes
// then read the collected texture under SHADOWS_SCREEN. Null, with the light left
// unshadowed, when the slot is off or has no shader (a warning, once) or no texture can
// be had (nothing is drawn then). With keepShadowMap the map is left to its owner.
RenderTexture* CollectScreenSpaceShadows(Camera& camera, const SharedLightData& light, RenderTexture* shadowMap, int32_t shadowType,
    int32_t shadowProjection, ShaderPassContext& context, uint32_t renderTargetFlags, bool keepShadowMap = false);

// Collects the map of a directional light that a camera's shadow cache kept, for the
// camera's current view: "quarn_WorldToShadow0" and the cascade parameters from the
// record, then the collection, which leaves the map to the cache. Null as
// CollectScreenSpaceShadows, and for a record that holds no directional light's map.
RenderTexture* CollectCachedDirectionalShadows(Camera& camera, const SharedLightData& light, const ShadowCache::Record& record,
    ShaderPassContext& context, uint32_t renderTargetFlags);

// The collection's cached material (null until the first collection); the run-time
// clean-up forgets it.
Material*& ScreenSpaceShadowMaterial();
