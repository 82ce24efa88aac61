#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Material;
class SerializedFileWriter;
class Shader;

// The engine's built-in shaders and the forward shader for lit scenes, as this
// project writes them: its own GLSL (one text per program, the stages under
// "#ifdef VERTEX" / "#ifdef FRAGMENT"), in slices for OpenGL core (platform 15) and
// OpenGL ES 3 (platform 9), the vertex stage carrying the text and the fragment stage
// an empty program of the same type.
//   Error          "Hidden/InternalErrorShader": magenta, drawn in place of what
//                  cannot run; built-in resource "Internal-ErrorShader.shader".
//   Clear          "Hidden/InternalClear": eight passes, pass i clearing what clear
//                  flags i name (1 colour, 2 depth, 4 stencil) with a quad in the
//                  vertex colour under the device's matrices, no depth test or
//                  culling, depth clamped; "Internal-Clear.shader".
//   ForwardLit     "Quarn/ForwardLit": _MainTex x _Color x (ambient + N.L x light
//                  colour) in a "ForwardBase" pass, one more light added by a
//                  "ForwardAdd" pass (blend one, one; a point light attenuated by
//                  _LightTexture0). Its base pass's DYNAMICLIGHTMAP_ON variant takes
//                  the renderer's texel of the realtime lightmap ("quarn_DynamicLightmap"
//                  at the first UV set through "quarn_DynamicLightmapST", decoded by
//                  "quarn_DynamicLightmap_HDR") in place of the ambient.
//   Standard       "Standard": the ForwardLit programs and passes under the name
//                  the engine's default material is made from.
//   Color          "Fixture/Color": _Color blended over the target (blend 5/10) on a
//                  triangle made from the vertex index (null geometry); its
//                  FIXTURE_BROKEN variant does not compile.
//   BlitCopy       "Hidden/BlitCopy": _MainTex (scaled and offset by _MainTex_ST)
//                  times _Color (white by default), no depth test or culling: the
//                  plain blit's material.
//   ConvertTexture "Hidden/ConvertTexture": face _faceIndex (a global float) of the
//                  cubemap _MainTex written into the face being drawn.
//   SampleVolume   "Fixture/SampleVolume": the 3D texture _MainTex at depth
//                  coordinate _Slice (a float), as the blit vertex program lays it out.
//   SampleArray    "Fixture/SampleArray": layer _Slice of the 2D array _MainTex.
//   CubeBlend      "Hidden/CubeBlend": the cubemaps _TexA and _TexB mixed by _value
//                  at mip _Level, in the direction of texture coordinate 0.
//   CubeCopy       "Hidden/CubeCopy": the cubemap _MainTex at mip _Level.
//   CubeBlur       "Hidden/CubeBlur": a box of taps of _MainTex at mip _Level around
//                  the direction, _Texel x _Scale apart, _Radius taps each way.
//   Unlit          "Quarn/Unlit": _MainTex x _Color, unlit, in one pass without
//                  culling; its vertex program reads the mesh's position, normal
//                  and first UV channel.
//   GUITexture     "Hidden/Internal-GUITexture": _MainTex times twice the vertex
//                  colour, blended over the target (blend 5/10), no depth test or
//                  culling: the splash screen's screen-pixel quads.
//   NoFragment     "Fixture/NoFragment": one pass with only a vertex program.
//   Broken         "Fixture/Broken": one pass whose only variant does not compile.
enum class FixtureShaderKind
{
    Error,
    Clear,
    ForwardLit,
    Standard,
    BlitCopy,
    ConvertTexture,
    CubeBlend,
    CubeCopy,
    CubeBlur,
    Color,
    NoFragment,
    Broken,
    SampleVolume,
    SampleArray,
    Unlit,
    GUITexture,
    // The error colour with a per-instance variant ("INSTANCING_ON").
    InstancedError,
    // "Hidden/Internal-StencilWrite": the mesh's positions only, black, no depth
    // write or culling: the light volumes the deferred paths mark in the stencil.
    StencilWrite,
    // The forward-lit shader with shadowed base variants (SHADOWS_SCREEN, SHADOWS_DEPTH),
    // a shadow-caster pass, the G-buffer pass ("Deferred") and the light pre-pass's
    // "PrePassBase" and "PrePassFinal"; each base variant also with DYNAMICLIGHTMAP_ON;
    // last the "Meta" pass that realtime GI draws its albedo with. Its additive pass
    // also lights a spot light's cone ("SPOT", with "SHADOWS_DEPTH" its shadow map).
    ForwardLitShadowed,
    // The screen-space collection of a directional light's shadow map.
    ScreenSpaceShadows,
    // "Hidden/Internal-DeferredShading": pass 0 lights the G-buffer into its light
    // target (directional, "POINT" or "SPOT", the shadowed directional light under
    // "SHADOWS_SCREEN" and spot light under "SHADOWS_DEPTH"; blend from _SrcBlend and
    // _DstBlend), pass 1
    // decodes the LDR light target into the camera's target where stencil bit 7 is set.
    DeferredShading,
    // "Hidden/Internal-PrePassLighting": the light pre-pass's lights from the normals
    // buffer into the light buffer, pass 0 for LDR (multiplied in), pass 1 for HDR,
    // each with the deferred shader's light and shadow variants.
    PrePassLighting,
    // "Fixture/Billboard": a billboard's corners (first UV channel, scaled by the second's
    // x and y) spread from its position across the view's right axis and the world's up,
    // sized by "quarn_BillboardSize"; the checker tinted like the unlit shader.
    Billboard,
    // "Hidden/Compositing": _MainTex x _AlphaParam + _SecondTex x _SecondAlphaParam,
    // no depth test or culling: the texture mixer's blend.
    Compositing,
    // "Hidden/VideoDecode": the video decode passes (YCbCr planes into RGBA, seven
    // layouts) and the composite pass that draws a video picture with its opacity,
    // depth-tested (less or equal) and blended over the target.
    VideoDecode,
    // "Fixture/Mask": _MainTex where the red of _Mask is above one half, else black;
    // no depth test or culling.
    Mask,
    // "Hidden/BlitCopyWithDepth": _MainTex's colour and _dname's depth written together,
    // the depth test always passing: a scriptable pass's emulated back buffer copied to
    // the screen.
    BlitCopyWithDepth,
    // "UI/Default": canvas geometry, the vertex colour times _MainTex (plus
    // _TextureSampleAdd), blended over the target (blend 5/10) in the transparent
    // queue, no depth write or culling, the depth test from "quarn_GUIZTestMode"; its "QUARN_UI_CLIP_RECT"
    // variant keeps only what lies inside _ClipRect.
    UIDefault,
    // "UI/DefaultETC1": the same with the alpha from _AlphaTex's red channel.
    UIDefaultETC1,
    // "Sprites/Default": the vertex colour (the sprite renderer's, written into the
    // vertices) times _MainTex, blended over the target (blend 5/10) in the transparent
    // queue, always passing the depth test, no depth write or culling.
    SpriteDefault,
    // "Quarn/Particles": the particles' vertex colour times _MainTex, blended over the
    // target (blend 5/10) in the transparent queue, depth-tested, no depth write or
    // culling.
    Particles,
    // "Quarn/Skybox6": six unlit passes, one a box face (front, back, left, right, up,
    // down), each its own gradient from the face's first texture coordinate; drawn at
    // the far plane (less-or-equal, no depth write or culling).
    Skybox6,
    // "Hidden/Internal-Flare": the flare quads' vertex colour times _FlareTexture, added
    // over the image (blend 1/1), always passing the depth test, no depth write or
    // culling.
    Flare,
    // "Hidden/UI/Overdraw": a small constant added (blend 1/1) per canvas fragment.
    UIOverdraw,
    // "Quarn/Font": the text shader of the built-in font "Font.shader": the alpha of
    // the font atlas _MainTex times _Color and the vertex colour, blended over the
    // target (blend 5/10), no depth write or culling.
    Font,
    // "Quarn/ForwardLitReflective": the forward-lit shader whose base pass mixes the lit
    // albedo with the view's reflection in the renderer's first reflection probe
    // ("quarn_SpecCube0", decoded by "quarn_SpecCube0_HDR"); its add pass is ForwardLit's.
    ForwardLitReflective,
    // The immediate-mode GUI's quads in GUI pixels, blended over the target (blend
    // 5/10), no depth test or culling: "Hidden/Internal-GUITextureBlit" _MainTex times
    // the vertex colour; "Hidden/Internal-GUITextureClip" the same times the alpha of
    // _GUIClipTexture at the eye position mapped by quarn_GUIClipTextureMatrix;
    // "Hidden/Internal-GUITextureClipText" the font atlas's alpha as coverage, tinted by
    // the vertex colour and _Color, clipped the same way; "Hidden/Internal-GUIRoundedRect"
    // the clipped quad with square corners.
    GUIBlit,
    GUIClip,
    GUIClipText,
    GUIRoundedRect,
    // The realtime GI debug view's "Unlit/Color" (_Color, alpha-blended),
    // "Hidden/GIDebug/TextureUV" (a GI texture decoded on a quad) and
    // "Hidden/GIDebug/UV1sAsPositions" (a mesh at its lightmap UVs in _Color).
    UnlitColor,
    GIDebugTextureUV,
    GIDebugUVLayout,
    // "Nature/Terrain/Diffuse": a terrain patch's four layers "_Splat0" .. "_Splat3"
    // (each scaled and offset by its _ST) weighted by the channels of "_Control", under
    // a fixed light from above; the patch's position, normal and first UV channel.
    TerrainDiffuse,
    // "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass": the same, added over the first
    // pass (blend one, one; depth test equal).
    TerrainDiffuseAddPass,
    // "Diffuse": _MainTex x _Color under the same light: the terrains' base-map and
    // add-pass fallback.
    Diffuse,
    // "Nature/Soft Occlusion": a tree's mesh, _MainTex x _Color under the same light,
    // both faces drawn; its dependency "BillboardShader" names the next one.
    TreeLit,
    // "Hidden/Nature/Soft Occlusion Rendertex": the same look with alpha 1, drawn into
    // the tree imposter texture (whose clear alpha is 0).
    TreeRendertex,
    // "Hidden/TerrainEngine/BillboardTree": the terrain's billboard batches, each quad's
    // corners spread from the tree's position along "_TreeBillboardCameraRight" and
    // "_TreeBillboardCameraUp" by the second UV channel; the first UV channel's x is the
    // atlas column, its y's sign the top or bottom row; texels of alpha under one half
    // are dropped, the rest tinted by the vertex colour.
    BillboardTree,
    // "Hidden/TerrainEngine/CameraFacingBillboardTree": the same quads turned about the
    // up axis towards "_TreeBillboardCameraPos", faded in over the band of
    // "_TreeBillboardDistances" (z, w) when its y is 1.
    CameraFacingBillboardTree,
    // The terrain's detail shaders, the patch meshes in terrain space drawn both faces
    // alike: texels of the detail atlas "_MainTex" whose alpha, faded out towards the
    // detail distance ("_CameraPosition".w is its inverse square), is under "_Cutoff"
    // are dropped, the rest tinted by the vertex colour under the terrain surface's light.
    // The details stand still (the wave constants are not read), so captures repeat.
    // "Hidden/TerrainEngine/Details/WavingDoublePass" (grass) and
    // "Hidden/TerrainEngine/Details/Vertexlit" take the mesh's positions;
    // "Hidden/TerrainEngine/Details/BillboardWavingDoublePass" spreads each quad's
    // corners from its root along "_CameraRight" and "_CameraUp" by the tangent's x, y.
    DetailGrass,
    DetailVertexLit,
    DetailBillboard,
    // "Nature/SpeedTree": a tree's mesh with the "Nature/Soft Occlusion" look, its vertices
    // bent in object space by the wind sheet of the tree ("_WindEnabled" and the fifteen
    // "_ST_Wind..." vectors) at the material's "_WindQuality" (a float property, default
    // 0). With "_WindEnabled" under 0.5 or a quality of 0 or less the mesh is drawn
    // unbent. Otherwise, with h the vertex's height (object y, 0 below the origin), W
    // the direction "_ST_WindVector".xyz, N the vertex normal and s(a) = 1 + sin(a) / 2:
    // - every quality: W x "_ST_WindGlobal".y x (h x G.z)^G.w x s(G.x) (G the global
    //   vector: phase, distance, inverse height, height exponent), the whole tree leaning;
    // - quality 2 and up, the branches: the swing (B.y s(B.x)(1 + T.x sin(B.x T.y)) +
    //   B.w s(B.z)(1 + T.z sin(B.z T.w)) + whip.x + whip.y)(1 + turbulences.x + .y) x h
    //   (B "_ST_WindBranch", T "_ST_WindBranchTwitch") along W turned towards the anchor
    //   direction by adherence x, plus the anchor direction x its length x (adherences y
    //   + z) x h;
    // - quality 3 and up, the leaves and fronds: N x h x (the two leaf groups' ripple
    //   distance x leeward scalar x s(phase) + the frond ripple's distance x lighting
    //   scalar x s(phase + tile x h)), plus W x h x (each group's (tumble flip + twist) x
    //   s(tumble phase) + tumble adherence + twitch throw x s(twitch phase) x (1 +
    //   sharpness)).
    SpeedTreeWind,
    // "Hidden/VR/Internal-VRDistortion": an XR eye's _MainTex (tinted by _Color, white
    // unless set) over the headset's distortion grid in the window; no depth test or
    // culling.
    VRDistortion,
    // The XR eye blits, no culling or depth test: "Hidden/VR/BlitTexArraySlice" copies
    // layer _ArraySliceIndex of the 2D array _MainTex; "Hidden/BlitToDepth" writes the
    // first channel of _MainTex as the depth and no colour, "Hidden/BlitToDepth_MSAA"
    // of a multisampled _MainTex (sample 0 of each texel), and
    // "Hidden/VR/BlitTexArraySliceToDepth" and "Hidden/VR/BlitTexArraySliceToDepth_MSAA"
    // likewise from layer _ArraySliceIndex of a 2D array. The multisampled ones have no
    // OpenGL ES 3 slice.
    VRBlitTexArraySlice,
    BlitToDepth,
    BlitToDepthMSAA,
    VRBlitTexArraySliceToDepth,
    VRBlitTexArraySliceToDepthMSAA,
};

// The shader's stored fields (NamedObject part, parsed form, packed slices,
// dependencies, baked flag) in the file's byte order. Needs the fixture engine.
std::vector<uint8_t> StoreFixtureShader(FixtureShaderKind kind, bool bigEndian = false);
// A registered shader object read from that stored form and built (the platform
// slice of the running device), as the loading steps do.
Shader* MakeFixtureShader(FixtureShaderKind kind);
// The GLSL text of a shader's pass for a platform (15 or 9).
std::string FixtureShaderText(FixtureShaderKind kind, int pass, uint32_t platform);

// A material's stored fields for a shader at a local id of the same file, with
// float, colour and texture properties (saved in name order; a texture by its local
// id in the same file, scale 1 and offset 0).
struct FixtureMaterialValues
{
    std::string name;
    int64_t shaderLocalID = 0;
    std::string keywords;
    std::vector<std::pair<std::string, float>> floats;
    std::vector<std::pair<std::string, std::vector<float>>> colors;
    std::vector<std::pair<std::string, int64_t>> textures = {};
};
std::vector<uint8_t> StoreFixtureMaterial(const FixtureMaterialValues& values);
// Adds a shader of the kind at values.shaderLocalID and the material at
// materialLocalID to the writer, both types with their trees.
void AddFixtureShaderAndMaterial(SerializedFileWriter& writer, FixtureShaderKind kind, const FixtureMaterialValues& values,
    int64_t materialLocalID);
// Adds only the material (its shader already in the writer at values.shaderLocalID).
void AddFixtureMaterial(SerializedFileWriter& writer, const FixtureMaterialValues& values, int64_t materialLocalID);

// Local ids of the built-in blit shaders in the built-in resources: found by name
// through the game's shader registry, which names them.
constexpr int64_t kBuiltinBlitCopyLocalID = 20001;
constexpr int64_t kBuiltinConvertTextureLocalID = 20002;
constexpr int64_t kBuiltinGUITextureLocalID = 20003;
constexpr int64_t kBuiltinStandardLocalID = 20004;
constexpr int64_t kBuiltinStencilWriteLocalID = 20005;
// The screen-space shadow collection, named by the graphics settings' slot 3.
constexpr int64_t kBuiltinScreenSpaceShadowsLocalID = 20006;
// The deferred paths' light shaders, named by the graphics settings' slots 0 and 2.
constexpr int64_t kBuiltinDeferredShadingLocalID = 20007;
constexpr int64_t kBuiltinPrePassLightingLocalID = 20008;
// The texture mixer's blend, found by name.
constexpr int64_t kBuiltinCompositingLocalID = 20009;
// The video players' decode and composite shader, found by name.
constexpr int64_t kBuiltinVideoDecodeLocalID = 20014;
// The emulated back buffer's copy with its depth, found by name.
constexpr int64_t kBuiltinBlitCopyWithDepthLocalID = 20013;
// The XR mirror's distortion shader.
constexpr int64_t kBuiltinVRDistortionLocalID = 20051;
// The XR eye blits, in the order of their kinds 1, 4, 5, 6 and 7.
constexpr int64_t kBuiltinVRBlitLocalIDs[5] = {20052, 20053, 20054, 20055, 20056};
// The cubemap filters "Hidden/CubeBlend", "Hidden/CubeCopy" and "Hidden/CubeBlur", found
// by name: a realtime reflection probe's refresh goes through them.
constexpr int64_t kBuiltinCubeBlendLocalID = 20010;
constexpr int64_t kBuiltinCubeCopyLocalID = 20011;
constexpr int64_t kBuiltinCubeBlurLocalID = 20012;
// The canvases' shaders "UI/Default", "UI/DefaultETC1" and "Hidden/UI/Overdraw".
constexpr int64_t kBuiltinUIDefaultLocalID = 20031;
constexpr int64_t kBuiltinUIDefaultETC1LocalID = 20032;
constexpr int64_t kBuiltinUIOverdrawLocalID = 20033;
// The immediate-mode GUI's shaders.
constexpr int64_t kBuiltinGUIBlitLocalID = 20981;
constexpr int64_t kBuiltinGUIClipLocalID = 20982;
constexpr int64_t kBuiltinGUIClipTextLocalID = 20983;
constexpr int64_t kBuiltinGUIRoundedRectLocalID = 20984;
// The terrain surface shaders "Nature/Terrain/Diffuse", "Diffuse" and the add pass.
constexpr int64_t kBuiltinTerrainDiffuseLocalID = 10410;
constexpr int64_t kBuiltinDiffuseLocalID = 10411;
constexpr int64_t kBuiltinTerrainDiffuseAddPassLocalID = 10412;
// The terrain's tree shaders: the imposter shader the mesh trees' shader depends on and
// the two billboard shaders, found by name.
constexpr int64_t kBuiltinTreeRendertexLocalID = 10413;
constexpr int64_t kBuiltinBillboardTreeLocalID = 10414;
constexpr int64_t kBuiltinCameraFacingBillboardTreeLocalID = 10415;
// The terrain's three detail shaders, found by name.
constexpr int64_t kBuiltinDetailGrassLocalID = 104500;
constexpr int64_t kBuiltinDetailVertexLitLocalID = 104501;
constexpr int64_t kBuiltinDetailBillboardLocalID = 104502;
// "Nature/SpeedTree", the wind-bent tree shader.
constexpr int64_t kBuiltinSpeedTreeWindLocalID = 11040;
// The realtime GI debug view's three shaders, found by name.
constexpr int64_t kBuiltinUnlitColorLocalID = 20041;
constexpr int64_t kBuiltinGIDebugTextureUVLocalID = 20042;
constexpr int64_t kBuiltinGIDebugUVLayoutLocalID = 20043;
// The lens flare shader, named by the graphics settings' slot 7.
constexpr int64_t kBuiltinFlareLocalID = 10420;
// The built-in font "Arial.ttf" and its pieces (the engine's fixed rows).
constexpr int64_t kBuiltinFontMaterialLocalID = 10100;
constexpr int64_t kBuiltinFontShaderLocalID = 10101;
constexpr int64_t kBuiltinFontLocalID = 10102;
constexpr int64_t kBuiltinFontTextureLocalID = 10103;

// The built-in skinning compute shader "internalskinning.compute".
constexpr int64_t kBuiltinSkinningComputeLocalID = 17000;
constexpr uint32_t kSkinningKernelCount = 12;
// Skinning kernel `index` (4 x (bones per vertex / 2) + 2 x tangents + normals) as
// GLSL compute text for the GL core device of 4.3 up: one thread per vertex in groups
// of 64, "g_VertCount" in a uniform block, and the storage buffers "g_mBones" (4x4
// matrices), "g_SourceVBO" and "g_MeshVertsOut" (float stream 0: position, then normal
// and tangent when present) and "g_SourceSkin" (per vertex an int32 bone, two or four
// weights followed by as many bones).
std::string SkinningKernelSource(uint32_t index);
// The skinning compute shader, stored (class 72): the twelve kernels as one GL core
// variant of level 10 (4.3), which every later core level uses.
std::vector<uint8_t> StoreSkinningComputeShader();
class ComputeShader;
// That shader read back from its stored form and woken on the calling thread's device.
ComputeShader* MakeSkinningComputeShader();

// Writes "Resources/quarn default resources" into folder: the built-in error shader
// at local id 17 and the clear shader at 68, "Hidden/BlitCopy",
// "Hidden/ConvertTexture", "Hidden/Internal-GUITexture", "Standard",
// "Hidden/Internal-StencilWrite", "Hidden/Compositing", "Hidden/VideoDecode", the three cubemap
// filters, the three UI shaders, the terrain surface and tree shaders at the ids above,
// "internalskinning.compute", the primitive meshes
// (PrimitiveMeshes.h) and the splash screen's engine logo (SplashFixture.h), the
// player's built-in resources; the deferred light shaders unless left out. The
// written name; empty on a failed write.
std::string WriteBuiltinShaderResources(const std::string& folder, bool deferredShaders = true);

// Writes the set's further files into folder: "Resources/quarn default resources"
// (the error shader at local id 17, the clear shader at 68) and "materials.assets"
// (Quarn/ForwardLit at 1 with "ForwardLitMaterial" at 2, Fixture/NoFragment at 3
// with "NoFragmentMaterial" at 4, Fixture/Color at 5 with "ColorMaterial" at 6). The
// written names; empty on a failed write.
std::vector<std::string> WriteBuiltinShaderFixtures(const std::string& folder);
