#pragma once

// What the built-in shaders' files share: the platforms and program types, the
// common text pieces, the plan of a shader's passes and programs, every shader text
// and each family's planner, in the builtin_shaders namespace.

#include "tools/quarn-fixture/BuiltinShaderFixture.h"

#include "Runtime/objects/SerializeObject.h"
#include "tools/quarn-fixture/GUISkinFixture.h"
#include "tools/quarn-fixture/PrimitiveMeshes.h"
#include "tools/quarn-fixture/ShaderFixture.h"
#include "tools/quarn-fixture/SplashFixture.h"
#include "tools/quarn-fixture/TextFixtures.h"
#include "tools/quarn-fixture/VulkanBlitPrograms.h"
#include "tools/quarn-fixture/VulkanDeferredPrograms.h"
#include "tools/quarn-fixture/VulkanPrograms.h"
#include "tools/quarn-fixture/VulkanShaderCompiler.h"

#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectReadTransfer.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/shaders/ComputeShader.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/SerializedShader.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderTags.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace builtin_shaders
{
constexpr uint32_t kCorePlatform = 15;

constexpr uint32_t kES3Platform = 9;

constexpr uint32_t kCoreProgramType = 6;

constexpr uint32_t kES3ProgramType = 4;

constexpr uint32_t kVulkanPlatform = 18;

constexpr uint32_t kVulkanProgramType = 25;

const char* const kTransformedVertex = "in vec4 in_POSITION0;\n"
                                       "uniform mat4 quarn_ObjectToWorld;\n"
                                       "uniform mat4 quarn_MatrixVP;\n"
                                       "void main() { gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0)); }\n";

const char* const kLitVertex = "in vec4 in_POSITION0;\n"
                               "in vec3 in_NORMAL0;\n"
                               "in vec2 in_TEXCOORD0;\n"
                               "uniform mat4 quarn_ObjectToWorld;\n"
                               "uniform mat4 quarn_MatrixVP;\n"
                               "uniform vec4 _MainTex_ST;\n"
                               "out vec3 v_Normal;\n"
                               "out vec3 v_WorldPosition;\n"
                               "out vec2 v_UV;\n"
                               "void main()\n"
                               "{\n"
                               "    vec4 world = quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0);\n"
                               "    v_WorldPosition = world.xyz;\n"
                               "    v_Normal = mat3(quarn_ObjectToWorld) * in_NORMAL0;\n"
                               "    v_UV = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
                               "    gl_Position = quarn_MatrixVP * world;\n"
                               "}\n";

// The base pass of a renderer with a realtime lightmap (DYNAMICLIGHTMAP_ON), unshadowed
// or with the main light's shadow as above: the lightmap at the mesh's first UV set,
// scaled and offset into the renderer's block of the atlas by "quarn_DynamicLightmapST",
// takes the place of the ambient term. The texel is decoded by
// "quarn_DynamicLightmap_HDR" (x the scale, applied with the alpha: 1 for RGB9e5
// atlases, RGBM's range for RGBM ones; y the power, 1/2.2 in gamma space).
enum class BaseShadow
{
    None,
    Screen,
    Depth,
};

// The light kinds of the light passes' programs, as the light and shadow keywords
// select them.
enum FixtureLightKind
{
    kFixtureLightDirectional,
    kFixtureLightPoint,
    kFixtureLightSpot,
    // SHADOWS_SCREEN: the directional light's collected screen-space shadow.
    kFixtureLightDirectionalScreenShadow,
    // SPOT with SHADOWS_DEPTH: the spot light's shadow map at the pixel's position.
    kFixtureLightSpotDepthShadow,
};

const char* const kBlitVertex = "in vec4 in_POSITION0;\n"
                                "in vec2 in_TEXCOORD0;\n"
                                "uniform mat4 quarn_ObjectToWorld;\n"
                                "uniform mat4 quarn_MatrixVP;\n"
                                "uniform vec4 _MainTex_ST;\n"
                                "out vec2 v_UV;\n"
                                "void main()\n"
                                "{\n"
                                "    v_UV = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
                                "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
                                "}\n";

// One pass: its name, light mode, blend factors and the programs of its variants
// (blob indices of the vertex text and the empty fragment program; keywords).
struct PassPlan
{
    const char* name;
    const char* lightMode;
    float srcBlend = 1.0f;
    float destBlend = 0.0f;
    // Blend factors taken from material floats of these names instead.
    const char* srcBlendName = nullptr;
    const char* destBlendName = nullptr;
    // The stencil test: comparison, read mask, and the reference from a float of this name.
    float stencilComp = 8.0f;
    float stencilReadMask = 255.0f;
    const char* stencilRefName = nullptr;
    // The stencil operation where the test passes (0 keeps the value).
    float stencilPass = 0.0f;
    // The channels written (bits r, g, b, a from 8 down; 0 writes no colour).
    float colorMask = 15.0f;
    // Depth clipping; off clamps the depth to the depth range instead.
    bool depthClip = true;
    bool depthWrite = true;
    float depthTest = 4.0f;
    // The depth test taken from a float of this name (material, else global) instead.
    const char* depthTestName = nullptr;
    float culling = 2.0f;
    bool fragment = true;
    bool instancingVariant = false;
    struct Variant
    {
        uint32_t vertexBlob;
        std::vector<std::string> keywords;
    };
    std::vector<Variant> variants{};
};

struct ShaderPlan
{
    const char* name;
    std::vector<PassPlan> passes;
    // Per platform, the programs in blob order (texts and empties).
    std::vector<FixtureShaderSlice> slices;
    bool colorProperty = false;
    bool mainTexProperty = false;
    // The dimension "_MainTex" is declared with.
    int32_t mainTexDimension = 2;
    // More 2D texture properties (default black), after the others.
    std::vector<const char*> moreTextures{};
    // A second 2D texture property after "_MainTex", when set.
    const char* secondTexture = nullptr;
    // The sub-shader's "Queue" tag (none: the geometry queue).
    const char* queue = nullptr;
    // The parsed form's dependencies: {role, shader name}.
    std::vector<std::pair<const char*, const char*>> dependencies{};
    // Float properties {name, default}, after the textures.
    std::vector<std::pair<const char*, float>> floats{};
    // Programs whose text does not compile on purpose: they get no compiled Vulkan twin.
    std::vector<size_t> brokenPrograms{};
};

// Adds a program of the text to every GL slice (with its empty fragment program).
void AddSimplePrograms(ShaderPlan& plan, std::string (*text)(uint32_t));
// The version line and, for fragment stages on ES, the precision.
std::string Header(uint32_t platform, bool fragment);
std::string Program(uint32_t platform, const std::string& vertex, const std::string& fragment);
SerializedSubProgram BlobRecord(uint32_t blob);
// The unlit program for Vulkan: both stages in the vertex program's blob, with the
// constant buffers and the texture its stages bind, and an empty fragment program.
FixtureShaderSlice UnlitVulkanSlice();
// A Vulkan slice of one program (both stages in the vertex program's blob) with
// its channels, constant buffers and textures, and the empty fragment program.
FixtureShaderSlice VulkanSliceOf(const std::vector<uint32_t>& vertex, const std::vector<uint32_t>& fragment,
    std::vector<std::pair<uint32_t, uint32_t>> channels, std::vector<FixtureConstantBuffer> constantBuffers,
    std::vector<FixtureTextureBinding> textures);
// The error colour over the transformed position.
FixtureShaderSlice ErrorVulkanSlice();
// Text programs at even blob indices, the empty fragment program after each.
void AddProgram(ShaderPlan& plan, const std::vector<std::string>& keywords, std::string (*text)(uint32_t, bool), bool broken);
// While the tool writing game data compiles them, the Vulkan slice holds the programs
// compiled from the GL core slice's texts, at the same indices and keywords, in place of
// the written stages (which give the same pictures; they stay what the shaders built in
// memory carry, without the compiler). A failure is recorded for the writing to stop on.
// Left out: the programs broken on purpose, and the per-instance variants, whose
// instance array the device sizes per draw in a form the compiled block does not declare.
void AddCompiledVulkanPrograms(ShaderPlan& plan);

// BuiltinUnlitShaders.cpp.
std::string ErrorText(uint32_t platform);
std::string InstancedErrorText(uint32_t platform, bool);
std::string ErrorTextOf(uint32_t platform, bool);
std::string ClearText(uint32_t platform);
std::string ColorText(uint32_t platform, bool broken);
std::string UnlitText(uint32_t platform);
std::string StencilWriteText(uint32_t platform);
// Plans the kinds of this family's shaders; false for any other kind.
bool PlanUnlitShader(FixtureShaderKind kind, ShaderPlan& plan);

// BuiltinLitShaders.cpp.
std::string ForwardBaseText(uint32_t platform);
std::string ForwardBaseRealtimeLightmapText(uint32_t platform, BaseShadow shadow);
std::string MetaText(uint32_t platform);
std::string ForwardAddText(uint32_t platform);
std::string ForwardAddSpotText(uint32_t platform, bool shadowed);
std::string ReflectiveBaseText(uint32_t platform);
FixtureShaderSlice LitVulkanSlice(size_t programCount);
FixtureProgramText LightmappedVulkanProgram(const FixtureProgramText& base, int shadowKind);
FixtureProgramText MetaVulkanProgram();
// Plans the kinds of this family's shaders; false for any other kind.
bool PlanLitShader(FixtureShaderKind kind, ShaderPlan& plan);

// BuiltinShadowShaders.cpp.
std::string ForwardBaseShadowedText(uint32_t platform, bool screenSpace);
std::string ForwardBaseScreenShadowText(uint32_t platform);
std::string ForwardBaseDepthShadowText(uint32_t platform);
std::string ShadowCasterText(uint32_t platform);
std::string ScreenSpaceShadowsText(uint32_t platform);
FixtureShaderSlice ScreenSpaceShadowsVulkanSlice();
// Plans the kinds of this family's shaders; false for any other kind.
bool PlanShadowShader(FixtureShaderKind kind, ShaderPlan& plan);

// BuiltinDeferredShaders.cpp.
std::string GBufferText(uint32_t platform);
std::string PrePassBaseText(uint32_t platform);
std::string PrePassFinalText(uint32_t platform);
std::string LightPassFunction(int32_t kind);
std::string DeferredLightText(uint32_t platform, int32_t kind);
std::string DeferredDirectionalLightText(uint32_t platform);
std::string DeferredPointLightText(uint32_t platform);
std::string DeferredFinalText(uint32_t platform);
std::string PrePassLightText(uint32_t platform, int32_t kind, bool hdr);
std::string PrePassDirectionalLDRText(uint32_t platform);
std::string PrePassPointLDRText(uint32_t platform);
std::string PrePassDirectionalHDRText(uint32_t platform);
std::string PrePassPointHDRText(uint32_t platform);
FixtureShaderSlice LightingVulkanSlice(const FixtureShaderSlice& gl, bool deferred);
// Plans the kinds of this family's shaders; false for any other kind.
bool PlanDeferredShader(FixtureShaderKind kind, ShaderPlan& plan);

// BuiltinBlitAndGIShaders.cpp.
std::string UnlitColorText(uint32_t platform);
std::string GIDebugTextureUVText(uint32_t platform);
std::string GIDebugUVLayoutText(uint32_t platform);
std::string BlitCopyText(uint32_t platform);
std::string XRBlitText(uint32_t platform, bool array, bool multisampled, bool toDepth);
std::string BlitCopyWithDepthText(uint32_t platform);
std::string CompositingText(uint32_t platform);
std::string MaskText(uint32_t platform);
std::string SkyFaceText(uint32_t platform, int32_t face);
std::string ConvertTextureText(uint32_t platform);
std::string SampleSliceText(uint32_t platform, const char* sampler, const char* lookup);
std::string SampleVolumeText(uint32_t platform);
std::string SampleArrayText(uint32_t platform);
std::string CubeBlendText(uint32_t platform);
std::string CubeCopyText(uint32_t platform);
std::string CubeBlurText(uint32_t platform);
// Plans the kinds of this family's shaders; false for any other kind.
bool PlanBlitShader(FixtureShaderKind kind, ShaderPlan& plan);

// BuiltinSpriteAndUIShaders.cpp.
std::string BillboardText(uint32_t platform);
std::string FlareText(uint32_t platform);
std::string GUITextureText(uint32_t platform);
std::string UIText(uint32_t platform, bool clipped, bool separateAlpha);
std::string UIDefaultText(uint32_t platform, bool clipped);
std::string UIDefaultETC1Text(uint32_t platform, bool clipped);
std::string UIOverdrawText(uint32_t platform, bool);
std::string FontText(uint32_t platform);
std::string GUIQuadText(uint32_t platform, bool clipped, const char* colour);
std::string GUIBlitText(uint32_t platform);
std::string GUIClipText(uint32_t platform);
std::string GUIClipTextText(uint32_t platform);
std::string GUIRoundedRectText(uint32_t platform);
// Plans the kinds of this family's shaders; false for any other kind.
bool PlanSpriteAndUIShader(FixtureShaderKind kind, ShaderPlan& plan);

// BuiltinTerrainShaders.cpp.
std::string TerrainDiffuseText(uint32_t platform);
std::string DiffuseText(uint32_t platform);
std::string TreeLitText(uint32_t platform);
std::string SpeedTreeWindText(uint32_t platform);
std::string BillboardTreeText(uint32_t platform);
std::string CameraFacingBillboardTreeText(uint32_t platform);
std::string DetailMeshText(uint32_t platform);
std::string DetailBillboardText(uint32_t platform);
// Plans the kinds of this family's shaders; false for any other kind.
bool PlanTerrainShader(FixtureShaderKind kind, ShaderPlan& plan);

} // namespace builtin_shaders
