#pragma once

#include <cstdint>

struct BuiltinShaderParamValues;
struct SharedLightData;
struct SharedLightmapSettingsData;
struct ShaderPassContext;
class ShaderPropertySheet;
class SphericalHarmonicsL2;

// The lighting inputs of a render node that its shader reads from the built-in block
// and the lighting keywords of the job's pass context: lightmaps, the shadow mask and
// light-probe SH. These direct forms write the block of the calling thread's device.

// The node's lightmap indices; 0xFFFE and 0xFFFF both mean none.
struct LightmapIndices
{
    uint16_t staticIndex = 0xFFFF;
    uint16_t dynamicIndex = 0xFFFF;
};

// LIGHTMAP_ON, DIRLIGHTMAP_COMBINED and DYNAMICLIGHTMAP_ON and the lightmap textures of
// the node. Without any lightmap the keywords are cleared and the textures left as
// they were. An index past the table's entries selects an empty entry.
void SetLightmapState(const SharedLightmapSettingsData& lightmaps, LightmapIndices indices, ShaderPassContext& context);

// "quarn_Lightmap_HDR" and "quarn_DynamicLightmap_HDR": how the shaders decode the
// scene's baked lightmaps (the plain texture decode values without lightmap settings)
// and its realtime ones.
void SetLightmapDecodeValues(ShaderPropertySheet& properties);
// The same two values, for a caller that sets them later (render jobs).
void GetLightmapDecodeValues(float baked[4], float realtime[4]);

// "quarn_OcclusionMaskSelector", SHADOWS_SHADOWMASK and LIGHTMAP_SHADOW_MIXING for the
// light.
void SetOcclusionMaskState(bool mixing, const SharedLightData& light, ShaderPassContext& context);

// SHADOWS_SHADOWMASK and "quarn_ShadowMask": the node's shadow mask, or the built-in
// white texture when it has none or the mask is off.
void SetShadowMaskTexture(bool shadowMaskOn, const SharedLightmapSettingsData& lightmaps, LightmapIndices indices, ShaderPassContext& context);

// Both of the above; the shadow mask is on for a mixed light in shadow-mask mode.
void SetOcclusionMaskAndShadowMask(bool mixing, const SharedLightData& light, const SharedLightmapSettingsData& lightmaps,
    LightmapIndices indices, ShaderPassContext& context);

// Sets or clears LIGHTPROBE_SH and writes the SH's seven constants ("quarn_SHAr" …
// "quarn_SHC") into the block.
void SetProbeSHDirect(BuiltinShaderParamValues& builtins, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use);
