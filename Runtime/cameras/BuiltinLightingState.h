#pragma once

#include <cstdint>

struct BuiltinShaderParamValues;
struct SharedLightData;
struct SharedLightmapSettingsData;
struct ShaderPassContext;
struct Vector4f;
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

// How the shaders decode the scene's baked lightmaps (the plain texture decode values
// without lightmap settings) and its realtime ones, as the lightmap settings give them
// now.
void GetLightmapDecodeValues(Vector4f& baked, Vector4f& realtime);
// The render loops' lightmap decode values in the pass context's sheet:
// "quarn_Lightmap_HDR" the first, "quarn_DynamicLightmap_HDR" the second, as vectors
// (no colour conversion).
void SetLightTextureProperties(const Vector4f& lightmapDecode, const Vector4f& dynamicLightmapDecode, ShaderPassContext& context);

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
