#pragma once

#include <cstdint>
#include <vector>

// The deferred paths' Vulkan programs, the twins of the GL ones. A texel read at the
// fragment's pixel counts its rows as the target holds them: as given in a render
// texture (its flipped projection, _ProjectionParams.x < 0, turned the rows around
// already), bottom-up (_ScreenParams.y - y) in the back buffer.
//
// The lit shader's passes run over LitVulkanVertexStage (normal, world position and
// UV at locations 0 to 2, its buffer at binding 0):
//   G-buffer:       fragment buffer, binding 1: _Color 0, glstate_lightmodel_ambient 16 (32 bytes);
//                   _MainTex at binding 2; albedo, specular, normal and exp2(-ambient light) at
//                   locations 0 to 3.
//   pre-pass base:  the normal packed into 0..1, no bindings.
//   pre-pass final: fragment buffer, binding 1: _Color 0, glstate_lightmodel_ambient 16,
//                   _ScreenParams 32, _ProjectionParams 48 (64 bytes); _MainTex at binding 2 and
//                   _LightBuffer (exp2(-light)) at binding 3.
std::vector<uint32_t> GBufferVulkanFragmentStage();
std::vector<uint32_t> PrePassBaseVulkanFragmentStage();
std::vector<uint32_t> PrePassFinalVulkanFragmentStage();

// The light passes' vertex stage: position and normal at locations 0 and 1, the ray to
// the pixel out at location 0 (the quad's corner ray in the normal when _LightAsQuad is
// set, else the view-space position), turned to look down +z. Buffer, binding 0:
//   quarn_ObjectToWorld 0, quarn_MatrixV 64, quarn_MatrixVP 128, _LightAsQuad 192 (208 bytes)
std::vector<uint32_t> LightPassVulkanVertexStage();

// The light kinds of the light passes' fragment stages.
enum class VulkanLightKind
{
    Directional,
    Point,
    Spot,
    // The directional light's collected screen-space shadow.
    DirectionalScreenShadow,
    // The spot light's shadow map at the pixel's position.
    SpotDepthShadow,
};

// The light passes' fragment stages: the deferred one writes albedo x light into the
// light target, exp2(-x) when _SrcBlend > 1.5 (the LDR multiply) and x otherwise; the
// pre-pass one writes the light, exp2(-x) with alpha 1 (LDR) or x with alpha 0 (HDR).
// Buffer, binding 1 (every kind):
//   _ZBufferParams 0, quarn_CameraToWorld 16, _LightPos 80, _LightDir 96, _LightColor 112,
//   _LightShadowData 128, _ScreenParams 144, _ProjectionParams 160, _SrcBlend 176,
//   quarn_WorldToLight 192, quarn_WorldToShadow0 256 (320 bytes)
// Textures: _CameraDepthTexture 2, _LightTextureB0 3, _CameraGBufferTexture0 (deferred) or
// _CameraNormalsTexture (pre-pass) 4, _CameraGBufferTexture2 (deferred) 5, _ShadowMapTexture
// 6 (a depth comparison for the spot light's map).
std::vector<uint32_t> DeferredLightVulkanFragmentStage(VulkanLightKind kind);
std::vector<uint32_t> PrePassLightVulkanFragmentStage(VulkanLightKind kind, bool hdr);

// The deferred final pass over TransformedVulkanVertexStage(false): the LDR light
// target (_LightBuffer, binding 2) decoded, -log2(x). Buffer, binding 1: _ScreenParams
// 0, _ProjectionParams 16 (32 bytes).
std::vector<uint32_t> DeferredFinalVulkanFragmentStage();
