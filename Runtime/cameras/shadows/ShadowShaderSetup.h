#pragma once

#include "Runtime/cameras/shadows/ShadowCascades.h"

#include <cstdint>

struct BuiltinShaderParamValues;
struct ShaderPassContext;

// The shadow keywords of a pass context: SHADOWS_SOFT for soft shadows where allowed
// in a game built with soft shadows, SHADOWS_SPLIT_SPHERES for a directional light
// with stable fit, then exactly one of SHADOWS_SCREEN (screen-space), SHADOWS_CUBE
// (point light) and SHADOWS_DEPTH.
void SetShadowKeywords(ShaderPassContext& context, int32_t lightType, int32_t shadowType, int32_t shadowProjection, bool screenSpace,
    bool softAllowed);
// Clears SHADOWS_DEPTH through SHADOWS_SINGLE_CASCADE.
void ClearShadowKeywords(ShaderPassContext& context);

// Whether the graphics device can render shadows at all.
bool SupportsShadows();
// Shadows are rendered when the device supports them, the quality level has them, the
// caller wants them and the shadow distance (written to outDistance) is positive.
bool GetShadowsEnabledAndDistance(bool wanted, float& outDistance);
// The device does not refuse screen-space shadows, the quality level asks for soft
// shadows (above 1) and shadows reach out: the render loops' soft-allowed flag.
bool UseScreenSpaceShadows(int32_t qualityShadows, float shadowDistance);
// A soft-shadow light's screen-space shadows are drawn soft: the screen-space test
// above holds and the device filters soft shadows (else they draw hard).
bool UseSoftScreenSpaceShadows(int32_t shadowType, int32_t qualityShadows, float shadowDistance);
// The active graphics tier uses cascaded shadow maps: only then are a directional
// light's shadows collected into screen space (and its map split into cascades).
bool TierUsesCascadedShadowMaps();

// Publishes a directional light's cascades to the shaders: world-to-shadow matrices 1 to
// 3, the split distances, spheres, squared radii and cascade scales; sets
// SHADOWS_SINGLE_CASCADE for fewer than two cascades and clears it otherwise.
void SetCascadedShadowParameters(BuiltinShaderParamValues& builtins, const Matrix4x4f worldToShadow[kMaxShadowCascades], int32_t cascadeCount,
    const float splitDistances[kMaxShadowCascades + 1], const Vector4f splitSpheres[kMaxShadowCascades], ShaderPassContext& context);
