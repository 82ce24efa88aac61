#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fixture's written Vulkan programs: SPIR-V modules written word by word by a small
// module writer, compressed into the stored Vulkan program blob. They are the Vulkan
// slices of the shaders the tests build in memory, without a shader compiler; the game
// data the fixture tool writes carries the programs compiled from the GL text instead
// (VulkanShaderCompiler.h), which give the same pictures.

// Appends SPIR-V instructions and hands out result ids; Finish gives the module
// with its header (version 1.0, id bound from the ids handed out). Instructions go
// to the current one of four sections, which the module holds in order (a writer
// can declare a type or constant while it writes the code that uses it).
class SpirvModuleWriter
{
public:
    static constexpr uint32_t kSectionCount = 4;
    uint32_t NewId() { return m_NextId++; }
    void SetSection(uint32_t section) { m_Section = section < kSectionCount ? section : kSectionCount - 1; }
    // One instruction: the opcode and its operand words.
    void Op(uint32_t opcode, std::initializer_list<uint32_t> operands);
    void OpWords(uint32_t opcode, const std::vector<uint32_t>& operands);
    // An instruction whose operands end in a nul-terminated string, then more words.
    void OpWithString(uint32_t opcode, std::initializer_list<uint32_t> before, const std::string& text,
        std::initializer_list<uint32_t> after = {});
    std::vector<uint32_t> Finish() const;

private:
    std::vector<uint32_t> m_Words[kSectionCount];
    uint32_t m_Section = 0;
    uint32_t m_NextId = 1;
};

// The unlit textured program's stages, the Vulkan twin of the GL unlit program:
// the vertex stage reads the position at location 0 and the first UV channel at
// location 3, transforms by quarn_ObjectToWorld then quarn_MatrixVP (y turned around
// for Vulkan's clip space) and passes the
// UV scaled and offset by _MainTex_ST; the fragment stage outputs
// texture(_MainTex, uv) * _Color. Constant buffers (std140 offsets):
//   set 0 binding 0, vertex:   quarn_ObjectToWorld 0, quarn_MatrixVP 64, _MainTex_ST 128 (144 bytes)
//   set 0 binding 1, fragment: _Color 0 (16 bytes)
//   set 0 binding 2, fragment: _MainTex, a combined image sampler.
std::vector<uint32_t> UnlitVulkanVertexStage();
std::vector<uint32_t> UnlitVulkanFragmentStage();

// The unlit vertex stage, with or without the UV: without it the constant buffer at
// set 0 binding 0 holds the two matrices alone (128 bytes) and nothing is passed on.
std::vector<uint32_t> TransformedVulkanVertexStage(bool uv);
// The error colour: vec4(1, 0, 1, 1), no bindings.
std::vector<uint32_t> ErrorVulkanFragmentStage();
// The clear quad: the position at location 0 as given (y turned around), the colour
// at location 1 passed on to the fragment stage, which outputs it; no bindings.
std::vector<uint32_t> ClearVulkanVertexStage();
std::vector<uint32_t> ClearVulkanFragmentStage();

// The forward-lit programs, the Vulkan twins of the GL ones: the vertex stage reads
// the position, normal and first UV at locations 0, 1 and 3 with the unlit stage's
// constant buffer (set 0 binding 0) and passes the world normal, world position and
// UV at locations 0 to 2. The fragment stage's constant buffer (set 0 binding 1):
//   base: _Color 0, glstate_lightmodel_ambient 16, _WorldSpaceLightPos0 32, _LightColor0 48 (64 bytes)
//   add:  _Color 0, _WorldSpaceLightPos0 16, _LightColor0 32, quarn_WorldToLight 48 (112 bytes)
// _MainTex at binding 2, the add pass's _LightTexture0 at binding 3.
std::vector<uint32_t> LitVulkanVertexStage();
std::vector<uint32_t> LitVulkanFragmentStage(bool add);

// The shadow caster: the lit vertex inputs' position and normal (locations 0 and 1)
// pushed in along the normal by quarn_LightShadowBias.z (more where the surface turns
// from the light) and away in depth by its x; the fragment stage outputs zero (a
// depth-only pass drops it). Constant buffer at set 0 binding 0, vertex:
//   quarn_ObjectToWorld 0, quarn_MatrixVP 64, _WorldSpaceLightPos0 128, quarn_LightShadowBias 144 (160 bytes)
std::vector<uint32_t> ShadowCasterVulkanVertexStage();
// A constant colour at location 0, no bindings.
std::vector<uint32_t> ConstantColorVulkanFragmentStage(float r, float g, float b, float a);

// The screen-space shadow collection: the position, the quad's corner (location 3)
// and its far-plane ray (location 4) with the two matrices at set 0 binding 0 (128
// bytes); the fragment stage finds each pixel's world position from
// _CameraDepthTexture (binding 2) and the ray, and looks it up in the main light's
// shadow map _ShadowMapTexture (binding 3, a depth comparison) through the cascade
// whose split range holds its view depth. Fragment constant buffer, binding 1:
//   _ZBufferParams 0, quarn_CameraToWorld 16, _LightShadowData 80, quarn_WorldToShadow0..3 96, 160, 224, 288,
//   _LightSplitsNear 352, _LightSplitsFar 368 (384 bytes)
std::vector<uint32_t> ScreenSpaceShadowsVulkanVertexStage();
std::vector<uint32_t> ScreenSpaceShadowsVulkanFragmentStage();

// The forward base pass lit through the main light's shadow, over the lit vertex
// stage: the screen-space shadow texture at the fragment's pixel (screen: true;
// _ShadowMapTexture at binding 3, rows turned around unless the projection is
// flipped), or the shadow map at the fragment's world position (a depth comparison
// at binding 3 through the cascades). Fragment constant buffer, binding 1: the base
// pass's 64 bytes, then
//   screen: _ScreenParams 64, _ProjectionParams 80 (96 bytes)
//   depth:  quarn_MatrixV 64, _LightShadowData 128, quarn_WorldToShadow0..3 144, 208, 272, 336,
//           _LightSplitsNear 400, _LightSplitsFar 416 (432 bytes)
std::vector<uint32_t> LitShadowedVulkanFragmentStage(bool screen);

// The base pass of a renderer with a realtime lightmap. Vertex: the lit vertex stage's
// inputs, outputs and buffer (binding 0), with quarn_DynamicLightmapST at 144 (160
// bytes) and the lightmap's coordinate out at location 3. Fragment: the base pass
// unshadowed (0), through the screen-space shadow (1) or the shadow map (2), with
// quarn_DynamicLightmap_HDR in the ambient's place (16) and the lightmap (binding 4)
// in the ambient's stead, decoded as pow(max(0, x * a * rgb), y).
std::vector<uint32_t> LitLightmappedVulkanVertexStage();
std::vector<uint32_t> LitLightmappedVulkanFragmentStage(int shadowKind);

// The realtime GI's META pass: the first UV set (location 3) unwrapped by
// quarn_DynamicLightmapST and drawn by quarn_MatrixVP (vertex buffer, binding 0:
// quarn_MatrixVP 0, _MainTex_ST 64, quarn_DynamicLightmapST 80; 96 bytes); the
// albedo texture(_MainTex) * _Color (binding 2) when quarn_MetaFragmentControl.x is
// set, else black (fragment buffer, binding 1: _Color 0, quarn_MetaFragmentControl
// 16; 32 bytes).
std::vector<uint32_t> MetaVulkanVertexStage();
std::vector<uint32_t> MetaVulkanFragmentStage();

// The copy with depth, over the unlit vertex stage: texture(_MainTex, uv) (binding 2)
// and the depth from _dname's first channel (binding 3).
std::vector<uint32_t> BlitCopyWithDepthVulkanFragmentStage();

// The device draw tests' triangle program: the position's x and y as given (y turned
// around for Vulkan); the fragment outputs vec4(_ColorScale * _Color.rg, _Color.ba)
// from the constant buffer at set 0 binding 1 (_Color 0, the 2 x 2 _ColorScale 16;
// 48 bytes).
std::vector<uint32_t> TriangleVulkanVertexStage();
std::vector<uint32_t> TriangleVulkanFragmentStage();

// A compute stage of 64 invocations a group that fills a storage buffer (set 0
// binding 1, 32-bit elements): values[i] = i * _Fill.x + _Fill.y, _Fill an unsigned
// vector in the uniform buffer at binding 0.
std::vector<uint32_t> FillVulkanComputeStage();

// A stored Vulkan program blob: the flags word, five {offset, size} stage entries
// (vertex, fragment, hull, domain, geometry; absent stages zero) and each present
// stage's compressed SPIR-V after them. Empty when a stage does not compress.
std::vector<uint8_t> MakeVulkanProgramBlob(uint32_t flags, const std::vector<std::vector<uint32_t>>& stages);
