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

namespace
{
constexpr uint32_t kCorePlatform = 15;
constexpr uint32_t kES3Platform = 9;
constexpr uint32_t kCoreProgramType = 6;
constexpr uint32_t kES3ProgramType = 4;
constexpr uint32_t kVulkanPlatform = 18;
constexpr uint32_t kVulkanProgramType = 25;

// The version line and, for fragment stages on ES, the precision.
std::string Header(uint32_t platform, bool fragment)
{
    if (platform == kCorePlatform)
        return "#version 330\n";
    return fragment ? "#version 300 es\nprecision highp float;\n" : "#version 300 es\n";
}

std::string Program(uint32_t platform, const std::string& vertex, const std::string& fragment)
{
    return "#ifdef VERTEX\n" + Header(platform, false) + vertex + "#endif\n#ifdef FRAGMENT\n" + Header(platform, true) + fragment + "#endif\n";
}

const char* const kTransformedVertex = "in vec4 in_POSITION0;\n"
                                       "uniform mat4 quarn_ObjectToWorld;\n"
                                       "uniform mat4 quarn_MatrixVP;\n"
                                       "void main() { gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0)); }\n";

std::string ErrorText(uint32_t platform)
{
    return Program(platform, kTransformedVertex,
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
}

// The error colour drawn per instance: each instance's matrix from the instancing
// block, an array of one struct that the device sizes per draw.
std::string InstancedErrorText(uint32_t platform, bool)
{
    return Program(platform,
        "#ifndef QUARN_RUNTIME_INSTANCING_ARRAY_SIZE\n#define QUARN_RUNTIME_INSTANCING_ARRAY_SIZE 2\n#endif\n"
        "in vec4 in_POSITION0;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform float quarn_BaseInstanceID;\n"
        "struct InstanceProps { mat4 quarn_ObjectToWorldArray; };\n"
        "layout(std140) uniform QuarnInstancingProps { InstanceProps quarn_Instances[QUARN_RUNTIME_INSTANCING_ARRAY_SIZE]; };\n"
        "void main() { gl_Position = quarn_MatrixVP * (quarn_Instances[int(quarn_BaseInstanceID) + gl_InstanceID].quarn_ObjectToWorldArray"
        " * vec4(in_POSITION0.xyz, 1.0)); }\n",
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n");
}

std::string ErrorTextOf(uint32_t platform, bool)
{
    return ErrorText(platform);
}

// The clear quad: drawn under the device's matrices (the unit square under the unit
// orthographic projection) in its vertex colour.
std::string ClearText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec4 v_Color;\n"
        "void main() { v_Color = in_COLOR0; gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0)); }\n",
        "in vec4 v_Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = v_Color; }\n");
}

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

std::string ForwardBaseText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 glstate_lightmodel_ambient;\n"
        "uniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec3 n = normalize(v_Normal);\n"
        "    vec3 l = normalize(_WorldSpaceLightPos0.xyz - v_WorldPosition * _WorldSpaceLightPos0.w);\n"
        "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
        "    vec3 light = glstate_lightmodel_ambient.rgb + max(0.0, dot(n, l)) * _LightColor0.rgb;\n"
        "    fragColor = vec4(albedo.rgb * light, albedo.a);\n"
        "}\n");
}

// The shadow map coordinate of a world position: the cascade whose split range holds
// the view depth (zero, which every map texel lets through, beyond the last).
const char* const kCascadeLookup = "uniform mat4 quarn_WorldToShadow0;\n"
                                   "uniform mat4 quarn_WorldToShadow1;\n"
                                   "uniform mat4 quarn_WorldToShadow2;\n"
                                   "uniform mat4 quarn_WorldToShadow3;\n"
                                   "uniform vec4 _LightSplitsNear;\n"
                                   "uniform vec4 _LightSplitsFar;\n"
                                   "vec3 CascadeShadowCoord(vec4 world, float viewDepth)\n"
                                   "{\n"
                                   "    vec4 w = vec4(greaterThanEqual(vec4(viewDepth), _LightSplitsNear)) * vec4(lessThan(vec4(viewDepth), _LightSplitsFar));\n"
                                   "    vec4 s = (quarn_WorldToShadow0 * world) * w.x + (quarn_WorldToShadow1 * world) * w.y +\n"
                                   "        (quarn_WorldToShadow2 * world) * w.z + (quarn_WorldToShadow3 * world) * w.w;\n"
                                   "    return s.xyz;\n"
                                   "}\n";

// The base pass lit by the main light through its shadow: the screen-space shadow
// texture at the fragment's pixel (SHADOWS_SCREEN), or the shadow map itself at the
// fragment's world position (SHADOWS_DEPTH).
std::string ForwardBaseShadowedText(uint32_t platform, bool screenSpace)
{
    const std::string shadow = screenSpace
        ? "uniform sampler2D _ShadowMapTexture;\n"
          "uniform vec4 _ScreenParams;\n"
          "float MainLightShadow() { return texture(_ShadowMapTexture, gl_FragCoord.xy / _ScreenParams.xy).r; }\n"
        : std::string("uniform highp sampler2DShadow _ShadowMapTexture;\n"
                      "uniform mat4 quarn_MatrixV;\n"
                      "uniform vec4 _LightShadowData;\n") +
            kCascadeLookup +
            "float MainLightShadow()\n"
            "{\n"
            "    vec4 world = vec4(v_WorldPosition, 1.0);\n"
            "    float depth = -(quarn_MatrixV * world).z;\n"
            "    return mix(_LightShadowData.x, 1.0, texture(_ShadowMapTexture, CascadeShadowCoord(world, depth)));\n"
            "}\n";
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 glstate_lightmodel_ambient;\n"
        "uniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\n"
        "out vec4 fragColor;\n" +
            shadow +
            "void main()\n"
            "{\n"
            "    vec3 n = normalize(v_Normal);\n"
            "    vec3 l = normalize(_WorldSpaceLightPos0.xyz - v_WorldPosition * _WorldSpaceLightPos0.w);\n"
            "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
            "    vec3 light = glstate_lightmodel_ambient.rgb + max(0.0, dot(n, l)) * _LightColor0.rgb * MainLightShadow();\n"
            "    fragColor = vec4(albedo.rgb * light, albedo.a);\n"
            "}\n");
}

std::string ForwardBaseScreenShadowText(uint32_t platform)
{
    return ForwardBaseShadowedText(platform, true);
}

std::string ForwardBaseDepthShadowText(uint32_t platform)
{
    return ForwardBaseShadowedText(platform, false);
}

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

std::string ForwardBaseRealtimeLightmapText(uint32_t platform, BaseShadow shadow)
{
    std::string shadowText = "float MainLightShadow() { return 1.0; }\n";
    if (shadow != BaseShadow::None)
    {
        // The shadowed text's shadow function, cut from the program between its
        // declarations and main.
        const std::string full = ForwardBaseShadowedText(platform, shadow == BaseShadow::Screen);
        const size_t fragment = full.find("#ifdef FRAGMENT");
        const size_t from = full.find("out vec4 fragColor;\n", fragment) + strlen("out vec4 fragColor;\n");
        shadowText = full.substr(from, full.find("void main()", from) - from);
    }
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec3 in_NORMAL0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform vec4 _MainTex_ST;\n"
        "uniform vec4 quarn_DynamicLightmapST;\n"
        "out vec3 v_Normal;\n"
        "out vec3 v_WorldPosition;\n"
        "out vec2 v_UV;\n"
        "out vec2 v_LightmapUV;\n"
        "void main()\n"
        "{\n"
        "    vec4 world = quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0);\n"
        "    v_WorldPosition = world.xyz;\n"
        "    v_Normal = mat3(quarn_ObjectToWorld) * in_NORMAL0;\n"
        "    v_UV = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
        "    v_LightmapUV = in_TEXCOORD0 * quarn_DynamicLightmapST.xy + quarn_DynamicLightmapST.zw;\n"
        "    gl_Position = quarn_MatrixVP * world;\n"
        "}\n",
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "in vec2 v_LightmapUV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D quarn_DynamicLightmap;\n"
        "uniform vec4 quarn_DynamicLightmap_HDR;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\n"
        "out vec4 fragColor;\n" +
            shadowText +
            "void main()\n"
            "{\n"
            "    vec3 n = normalize(v_Normal);\n"
            "    vec3 l = normalize(_WorldSpaceLightPos0.xyz - v_WorldPosition * _WorldSpaceLightPos0.w);\n"
            "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
            "    vec4 texel = texture(quarn_DynamicLightmap, v_LightmapUV);\n"
            "    vec3 bounced = pow(max(vec3(0.0), quarn_DynamicLightmap_HDR.x * texel.a * texel.rgb), vec3(quarn_DynamicLightmap_HDR.y));\n"
            "    vec3 light = bounced + max(0.0, dot(n, l)) * _LightColor0.rgb * MainLightShadow();\n"
            "    fragColor = vec4(albedo.rgb * light, albedo.a);\n"
            "}\n");
}

// The META pass the realtime GI draws a renderer's materials with: the mesh unwrapped
// to its first UV set, scaled and offset into the renderer's block of the system by
// "quarn_DynamicLightmapST", drawn under the capture's matrices; it writes the albedo
// when "quarn_MetaFragmentControl".x is set, else (emission) black, as these materials
// give off no light.
std::string MetaText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform vec4 _MainTex_ST;\n"
        "uniform vec4 quarn_DynamicLightmapST;\n"
        "out vec2 v_UV;\n"
        "void main()\n"
        "{\n"
        "    v_UV = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
        "    vec2 unwrapped = in_TEXCOORD0 * quarn_DynamicLightmapST.xy + quarn_DynamicLightmapST.zw;\n"
        "    gl_Position = quarn_MatrixVP * vec4(unwrapped, 0.0, 1.0);\n"
        "}\n",
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 quarn_MetaFragmentControl;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
        "    fragColor = quarn_MetaFragmentControl.x > 0.0 ? vec4(albedo.rgb, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);\n"
        "}\n");
}

// Depth only, for shadow maps and the camera's depth texture: the vertex pushed in
// along its normal by the normal bias (quarn_LightShadowBias.z, more where the surface
// turns from the light) and away in depth by the depth bias (x).
std::string ShadowCasterText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec3 in_NORMAL0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 quarn_LightShadowBias;\n"
        "void main()\n"
        "{\n"
        "    vec4 world = quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0);\n"
        "    if (quarn_LightShadowBias.z != 0.0)\n"
        "    {\n"
        "        vec3 n = normalize(mat3(quarn_ObjectToWorld) * in_NORMAL0);\n"
        "        vec3 l = normalize(_WorldSpaceLightPos0.xyz - world.xyz * _WorldSpaceLightPos0.w);\n"
        "        float c = dot(n, l);\n"
        "        world.xyz -= n * (quarn_LightShadowBias.z * sqrt(max(0.0, 1.0 - c * c)));\n"
        "    }\n"
        "    vec4 clip = quarn_MatrixVP * world;\n"
        "    clip.z += quarn_LightShadowBias.x * clip.w;\n"
        "    gl_Position = clip;\n"
        "}\n",
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(0.0); }\n");
}

// The screen-space collection: each pixel's world position from the camera's depth
// texture and the far-plane corner ray, looked up in the main light's shadow map.
std::string ScreenSpaceShadowsText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec3 in_TEXCOORD0;\n"
        "in vec3 in_TEXCOORD1;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec2 v_UV;\n"
        "out vec3 v_Ray;\n"
        "void main()\n"
        "{\n"
        "    v_UV = in_TEXCOORD0.xy;\n"
        "    v_Ray = in_TEXCOORD1;\n"
        "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
        "}\n",
        std::string("in vec2 v_UV;\n"
                    "in vec3 v_Ray;\n"
                    "uniform sampler2D _CameraDepthTexture;\n"
                    "uniform highp sampler2DShadow _ShadowMapTexture;\n"
                    "uniform vec4 _ZBufferParams;\n"
                    "uniform mat4 quarn_CameraToWorld;\n"
                    "uniform vec4 _LightShadowData;\n"
                    "out vec4 fragColor;\n") +
            kCascadeLookup +
            "void main()\n"
            "{\n"
            "    float depth = texture(_CameraDepthTexture, v_UV).r;\n"
            "    vec3 view = v_Ray / (_ZBufferParams.x * depth + _ZBufferParams.y);\n"
            "    vec4 world = quarn_CameraToWorld * vec4(view, 1.0);\n"
            "    fragColor = vec4(mix(_LightShadowData.x, 1.0, texture(_ShadowMapTexture, CascadeShadowCoord(world, view.z))));\n"
            "}\n");
}

std::string ForwardAddText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _LightTexture0;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\n"
        "uniform mat4 quarn_WorldToLight;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec3 n = normalize(v_Normal);\n"
        "    vec3 toLight = _WorldSpaceLightPos0.xyz - v_WorldPosition * _WorldSpaceLightPos0.w;\n"
        "    vec3 l = normalize(toLight);\n"
        "    // A point light (w 1) fades by the squared distance over its range: the\n"
        "    // light's space scaled by one over the range, looked up in the attenuation\n"
        "    // texture (its alpha).\n"
        "    vec3 lightCoord = (quarn_WorldToLight * vec4(v_WorldPosition, 1.0)).xyz;\n"
        "    float range = dot(lightCoord, lightCoord);\n"
        "    float attenuation = _WorldSpaceLightPos0.w > 0.0 ? texture(_LightTexture0, vec2(range, range)).a : 1.0;\n"
        "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
        "    fragColor = vec4(albedo.rgb * max(0.0, dot(n, l)) * _LightColor0.rgb * attenuation, 0.0);\n"
        "}\n");
}

// The forward additive pass of a spot light (SPOT; with SHADOWS_DEPTH its shadow map):
// quarn_WorldToLight takes the pixel into the spot's projection, whose xyz are its
// light-space position over the range (the squared length looks up the attenuation
// texture, _LightTextureB0) and whose xy / w lie within 0.5 of the axis inside the cone
// (w > 0 in front of the light); the disc is softened towards the cone's edge as the
// deferred light pass does.
std::string ForwardAddSpotText(uint32_t platform, bool shadowed)
{
    return Program(platform, kLitVertex,
        std::string("in vec3 v_Normal;\n"
                    "in vec3 v_WorldPosition;\n"
                    "in vec2 v_UV;\n"
                    "uniform sampler2D _MainTex;\n"
                    "uniform sampler2D _LightTextureB0;\n"
                    "uniform vec4 _Color;\n"
                    "uniform vec4 _WorldSpaceLightPos0;\n"
                    "uniform vec4 _LightColor0;\n"
                    "uniform mat4 quarn_WorldToLight;\n") +
            (shadowed ? "uniform highp sampler2DShadow _ShadowMapTexture;\n"
                        "uniform mat4 quarn_WorldToShadow0;\n"
                        "uniform vec4 _LightShadowData;\n"
                      : "") +
            "out vec4 fragColor;\n"
            "void main()\n"
            "{\n"
            "    vec3 n = normalize(v_Normal);\n"
            "    vec3 l = normalize(_WorldSpaceLightPos0.xyz - v_WorldPosition);\n"
            "    vec4 cone = quarn_WorldToLight * vec4(v_WorldPosition, 1.0);\n"
            "    float range = dot(cone.xyz, cone.xyz);\n"
            "    float attenuation = range < 1.0 && cone.w > 0.0 ? texture(_LightTextureB0, vec2(range, range)).a : 0.0;\n"
            "    attenuation *= 1.0 - smoothstep(0.8, 1.0, length(cone.xy / max(cone.w, 1e-6)) * 2.0);\n" +
            (shadowed ? "    attenuation *= mix(_LightShadowData.x, 1.0, textureProj(_ShadowMapTexture, quarn_WorldToShadow0 * vec4(v_WorldPosition, 1.0)));\n"
                      : "") +
            "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
            "    fragColor = vec4(albedo.rgb * max(0.0, dot(n, l)) * _LightColor0.rgb * attenuation, 0.0);\n"
            "}\n");
}

// The reflective base pass: the forward base pass's lit albedo with the reflection of
// the view about the normal in the renderer's first reflection probe, decoded by its
// values (multiplier x alpha^exponent, alpha counted only when w is 1).
std::string ReflectiveBaseText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform samplerCube quarn_SpecCube0;\n"
        "uniform vec4 quarn_SpecCube0_HDR;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 glstate_lightmodel_ambient;\n"
        "uniform vec4 _WorldSpaceLightPos0;\n"
        "uniform vec4 _LightColor0;\n"
        "uniform vec3 _WorldSpaceCameraPos;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec3 n = normalize(v_Normal);\n"
        "    vec3 l = normalize(_WorldSpaceLightPos0.xyz - v_WorldPosition * _WorldSpaceLightPos0.w);\n"
        "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
        "    vec3 light = glstate_lightmodel_ambient.rgb + max(0.0, dot(n, l)) * _LightColor0.rgb;\n"
        "    vec3 r = reflect(normalize(v_WorldPosition - _WorldSpaceCameraPos), n);\n"
        "    vec4 probe = textureLod(quarn_SpecCube0, r, 0.0);\n"
        "    float alpha = quarn_SpecCube0_HDR.w * (probe.a - 1.0) + 1.0;\n"
        "    vec3 reflection = quarn_SpecCube0_HDR.x * pow(alpha, quarn_SpecCube0_HDR.y) * probe.rgb;\n"
        "    fragColor = vec4(albedo.rgb * light * 0.3 + reflection * 0.7, albedo.a);\n"
        "}\n");
}

// The deferred paths' passes of the lit shader. The G-buffer pass writes albedo,
// specular (none), the normal packed into 0..1 and the ambient light, encoded as
// exp2(-light) so that the lights' multiplicative blend sums them.
std::string GBufferText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 glstate_lightmodel_ambient;\n"
        "layout(location = 0) out vec4 gbuffer0;\n"
        "layout(location = 1) out vec4 gbuffer1;\n"
        "layout(location = 2) out vec4 gbuffer2;\n"
        "layout(location = 3) out vec4 gbuffer3;\n"
        "void main()\n"
        "{\n"
        "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
        "    gbuffer0 = vec4(albedo.rgb, 1.0);\n"
        "    gbuffer1 = vec4(0.0);\n"
        "    gbuffer2 = vec4(normalize(v_Normal) * 0.5 + 0.5, 1.0);\n"
        "    gbuffer3 = vec4(exp2(-albedo.rgb * glstate_lightmodel_ambient.rgb), 1.0);\n"
        "}\n");
}

// The light pre-pass base: the normal packed into 0..1, no specular power.
std::string PrePassBaseText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(normalize(v_Normal) * 0.5 + 0.5, 0.0); }\n");
}

// The light pre-pass final: albedo times the ambient and the light buffer's light
// (LDR: the buffer holds exp2(-light)).
std::string PrePassFinalText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _LightBuffer;\n"
        "uniform vec4 _Color;\n"
        "uniform vec4 glstate_lightmodel_ambient;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec4 albedo = texture(_MainTex, v_UV) * _Color;\n"
        "    vec3 light = -log2(max(texelFetch(_LightBuffer, ivec2(gl_FragCoord.xy), 0).rgb, vec3(1.0 / 65536.0)));\n"
        "    fragColor = vec4(albedo.rgb * (glstate_lightmodel_ambient.rgb + light), albedo.a);\n"
        "}\n");
}

// The light passes of both deferred paths, drawn as a view quad (_LightAsQuad 1, the
// corners' camera-space rays in the normals) or as the light's volume mesh. The
// pixel's position comes from the camera's depth texture along the ray, turned to
// look down +z (camera space looks down -z) as quarn_CameraToWorld expects.
const char* const kLightPassVertex = "in vec4 in_POSITION0;\n"
                                     "in vec3 in_NORMAL0;\n"
                                     "uniform mat4 quarn_ObjectToWorld;\n"
                                     "uniform mat4 quarn_MatrixV;\n"
                                     "uniform mat4 quarn_MatrixVP;\n"
                                     "uniform float _LightAsQuad;\n"
                                     "out vec3 v_Ray;\n"
                                     "void main()\n"
                                     "{\n"
                                     "    vec4 world = quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0);\n"
                                     "    v_Ray = (_LightAsQuad > 0.5 ? in_NORMAL0 : (quarn_MatrixV * world).xyz) * vec3(1.0, 1.0, -1.0);\n"
                                     "    gl_Position = quarn_MatrixVP * world;\n"
                                     "}\n";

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

// The light reaching the pixel whose normal is n: a directional light along
// _LightDir, or a point or spot light at _LightPos faded by the attenuation texture
// over the squared distance in range units (_LightPos.w is one over the squared
// range). A spot light lights the disc of its cone in its projection
// (quarn_WorldToLight) in front of it, softened towards the cone's edge.
std::string LightPassFunction(int32_t kind)
{
    const bool directional = kind == kFixtureLightDirectional || kind == kFixtureLightDirectionalScreenShadow;
    const bool spot = kind == kFixtureLightSpot || kind == kFixtureLightSpotDepthShadow;
    std::string text = "in vec3 v_Ray;\n"
                       "uniform sampler2D _CameraDepthTexture;\n"
                       "uniform sampler2D _LightTextureB0;\n"
                       "uniform vec4 _ZBufferParams;\n"
                       "uniform mat4 quarn_CameraToWorld;\n"
                       "uniform vec4 _LightPos;\n"
                       "uniform vec4 _LightDir;\n"
                       "uniform vec4 _LightColor;\n"
                       "uniform vec4 _LightShadowData;\n";
    if (kind == kFixtureLightDirectionalScreenShadow)
        text += "uniform sampler2D _ShadowMapTexture;\n"
                "uniform vec4 _ScreenParams;\n";
    if (spot)
        text += "uniform mat4 quarn_WorldToLight;\n";
    if (kind == kFixtureLightSpotDepthShadow)
        text += "uniform highp sampler2DShadow _ShadowMapTexture;\n"
                "uniform mat4 quarn_WorldToShadow0;\n";
    text += "vec3 LightAt(ivec2 pixel, vec3 n)\n"
            "{\n";
    if (directional)
    {
        const char* shadow = kind == kFixtureLightDirectionalScreenShadow
            ? "    float shadow = texture(_ShadowMapTexture, gl_FragCoord.xy / _ScreenParams.xy).r;\n"
            : "    float shadow = 1.0;\n";
        return text + shadow + "    return max(0.0, dot(n, -_LightDir.xyz)) * _LightColor.rgb * shadow;\n}\n";
    }
    text += "    float depth = texelFetch(_CameraDepthTexture, pixel, 0).r;\n"
            "    float eyeDepth = 1.0 / (_ZBufferParams.z * depth + _ZBufferParams.w);\n"
            "    vec3 world = (quarn_CameraToWorld * vec4(v_Ray * (eyeDepth / v_Ray.z), 1.0)).xyz;\n"
            "    vec3 toLight = _LightPos.xyz - world;\n"
            "    float range = dot(toLight, toLight) * _LightPos.w;\n"
            "    float attenuation = range < 1.0 ? texture(_LightTextureB0, vec2(range, range)).a : 0.0;\n";
    if (spot)
        text += "    vec4 cone = quarn_WorldToLight * vec4(world, 1.0);\n"
                "    float edge = length(cone.xy / cone.w - 0.5) * 2.0;\n"
                "    attenuation *= dot(-toLight, _LightDir.xyz) > 0.0 ? 1.0 - smoothstep(0.8, 1.0, edge) : 0.0;\n";
    if (kind == kFixtureLightSpotDepthShadow)
        text += "    attenuation *= mix(_LightShadowData.x, 1.0, textureProj(_ShadowMapTexture, quarn_WorldToShadow0 * vec4(world, 1.0)));\n";
    return text + "    return max(0.0, dot(n, normalize(toLight))) * _LightColor.rgb * attenuation;\n"
                  "}\n";
}

// The deferred light: albedo x light into the G-buffer's light target, exp2(-x) in
// LDR (blended by the destination colour) and x in HDR (added), as _SrcBlend says.
std::string DeferredLightText(uint32_t platform, int32_t kind)
{
    return Program(platform, kLightPassVertex,
        LightPassFunction(kind) +
            "uniform sampler2D _CameraGBufferTexture0;\n"
            "uniform sampler2D _CameraGBufferTexture2;\n"
            "uniform float _SrcBlend;\n"
            "out vec4 fragColor;\n"
            "void main()\n"
            "{\n"
            "    ivec2 pixel = ivec2(gl_FragCoord.xy);\n"
            "    vec3 albedo = texelFetch(_CameraGBufferTexture0, pixel, 0).rgb;\n"
            "    vec3 n = normalize(texelFetch(_CameraGBufferTexture2, pixel, 0).xyz * 2.0 - 1.0);\n"
            "    vec3 light = albedo * LightAt(pixel, n);\n"
            "    fragColor = _SrcBlend > 1.5 ? vec4(exp2(-light), 1.0) : vec4(light, 1.0);\n"
            "}\n");
}

std::string DeferredDirectionalLightText(uint32_t platform)
{
    return DeferredLightText(platform, kFixtureLightDirectional);
}

std::string DeferredPointLightText(uint32_t platform)
{
    return DeferredLightText(platform, kFixtureLightPoint);
}

// The deferred final pass: the LDR light target decoded into the camera's target.
std::string DeferredFinalText(uint32_t platform)
{
    return Program(platform, kTransformedVertex,
        "uniform sampler2D _LightBuffer;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec3 encoded = texelFetch(_LightBuffer, ivec2(gl_FragCoord.xy), 0).rgb;\n"
        "    fragColor = vec4(-log2(max(encoded, vec3(1.0 / 65536.0))), 1.0);\n"
        "}\n");
}

// The pre-pass light into the light buffer: pass 0 (LDR) exp2(-light), multiplied in;
// pass 1 (HDR) the light, added.
std::string PrePassLightText(uint32_t platform, int32_t kind, bool hdr)
{
    return Program(platform, kLightPassVertex,
        LightPassFunction(kind) + "uniform sampler2D _CameraNormalsTexture;\n"
                                   "out vec4 fragColor;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    ivec2 pixel = ivec2(gl_FragCoord.xy);\n"
                                   "    vec3 n = normalize(texelFetch(_CameraNormalsTexture, pixel, 0).xyz * 2.0 - 1.0);\n"
                                   "    vec3 light = LightAt(pixel, n);\n" +
            (hdr ? "    fragColor = vec4(light, 0.0);\n" : "    fragColor = vec4(exp2(-light), 1.0);\n") + "}\n");
}

std::string PrePassDirectionalLDRText(uint32_t platform)
{
    return PrePassLightText(platform, kFixtureLightDirectional, false);
}

std::string PrePassPointLDRText(uint32_t platform)
{
    return PrePassLightText(platform, kFixtureLightPoint, false);
}

std::string PrePassDirectionalHDRText(uint32_t platform)
{
    return PrePassLightText(platform, kFixtureLightDirectional, true);
}

std::string PrePassPointHDRText(uint32_t platform)
{
    return PrePassLightText(platform, kFixtureLightPoint, true);
}

// The spot light's and the shadowed lights' programs of both paths, by light kind.
template <int32_t Kind>
std::string DeferredLightTextOf(uint32_t platform)
{
    return DeferredLightText(platform, Kind);
}

template <int32_t Kind, bool HDR>
std::string PrePassLightTextOf(uint32_t platform)
{
    return PrePassLightText(platform, Kind, HDR);
}

std::string ColorText(uint32_t platform, bool broken)
{
    return Program(platform,
        "const vec2 kCorners[3] = vec2[3](vec2(-0.75, -0.75), vec2(0.0, 0.75), vec2(0.75, -0.75));\n"
        "void main() { gl_Position = vec4(kCorners[gl_VertexID % 3], 0.0, 1.0); }\n",
        broken ? "out vec4 fragColor;\nvoid main() { fragColor = this does not compile; }\n"
               : "uniform vec4 _Color;\n"
                 "out vec4 fragColor;\n"
                 "void main() { fragColor = _Color; }\n");
}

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

// The realtime GI debug view's shaders. "Unlit/Color": _Color over the transformed
// vertices (wire boxes, frames), blended by its alpha.
std::string UnlitColorText(uint32_t platform)
{
    return Program(platform, kTransformedVertex,
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = _Color; }\n");
}

// "Hidden/GIDebug/TextureUV": a GI texture previewed on a quad, decoded by _Decode_HDR
// (x above 0: the RGBM range, y the power of the alpha; else the texel as it is), and
// brought to linear terms with _ConvertToLinearSpace.
std::string GIDebugTextureUVText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Decode_HDR;\n"
        "uniform float _ConvertToLinearSpace;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec4 texel = texture(_MainTex, v_UV);\n"
        "    vec3 colour = _Decode_HDR.x > 0.0 ? texel.rgb * _Decode_HDR.x * pow(max(texel.a, 0.0), _Decode_HDR.y) : texel.rgb;\n"
        "    if (_ConvertToLinearSpace > 0.5)\n"
        "        colour = pow(max(colour, vec3(0.0)), vec3(2.2));\n"
        "    fragColor = vec4(colour, 1.0);\n"
        "}\n");
}

// "Hidden/GIDebug/UV1sAsPositions": the mesh drawn at its lightmap UVs (the first UV set,
// by "quarn_LightmapST" with _StaticUV1, else by "quarn_DynamicLightmapST") in _Color.
std::string GIDebugUVLayoutText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform vec4 quarn_LightmapST;\n"
        "uniform vec4 quarn_DynamicLightmapST;\n"
        "uniform float _StaticUV1;\n"
        "void main()\n"
        "{\n"
        "    vec4 st = _StaticUV1 > 0.5 ? quarn_LightmapST : quarn_DynamicLightmapST;\n"
        "    gl_Position = quarn_MatrixVP * vec4(in_TEXCOORD0 * st.xy + st.zw, 0.0, 1.0);\n"
        "}\n",
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = _Color; }\n");
}

std::string BlitCopyText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_MainTex, v_UV) * _Color; }\n");
}

// An XR blit's fragment program: _MainTex read at v_UV (its layer _ArraySliceIndex for an
// array; sample 0 of the texel for a multisampled one), as the colour or the depth.
std::string XRBlitText(uint32_t platform, bool array, bool multisampled, bool toDepth)
{
    std::string sampler = std::string("highp sampler2D") + (multisampled ? "MS" : "") + (array ? "Array" : "");
    std::string read;
    if (!multisampled)
        read = array ? "texture(_MainTex, vec3(v_UV, _ArraySliceIndex))" : "texture(_MainTex, v_UV)";
    else if (array)
        read = "texelFetch(_MainTex, ivec3(ivec2(v_UV * vec2(textureSize(_MainTex).xy)), int(_ArraySliceIndex)), 0)";
    else
        read = "texelFetch(_MainTex, ivec2(v_UV * vec2(textureSize(_MainTex))), 0)";
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform "
            + sampler + " _MainTex;\n" + (array ? "uniform float _ArraySliceIndex;\n" : "") + "out vec4 fragColor;\n"
            + "void main() { vec4 texel = " + read + "; fragColor = texel;" + (toDepth ? " gl_FragDepth = texel.r;" : "") + " }\n");
}

std::string BlitCopyWithDepthText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _dname;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_MainTex, v_UV); gl_FragDepth = texture(_dname, v_UV).r; }\n");
}

std::string CompositingText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _SecondTex;\n"
        "uniform float _AlphaParam;\n"
        "uniform float _SecondAlphaParam;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_MainTex, v_UV) * _AlphaParam + texture(_SecondTex, v_UV) * _SecondAlphaParam; }\n");
}

// "Hidden/VideoDecode": YCbCr planes (Alpha8 textures, top row first) into RGBA, the
// video source's fixed-point BT.601 coefficients; the composite pass draws a finished
// picture with its opacity, the right eye shifted by _RightEyeUVOffset.
const char* const kVideoDecodeFunctions = "in vec2 v_UV;\n"
                                          "uniform sampler2D _MainTex;\n"
                                          "uniform sampler2D _SecondTex;\n"
                                          "uniform sampler2D _ThirdTex;\n"
                                          "uniform float _AlphaParam;\n"
                                          "out vec4 fragColor;\n"
                                          "vec3 ToRGB(float y, float cb, float cr)\n"
                                          "{\n"
                                          "    float c = 1.15625 * (y - 16.0 / 255.0);\n"
                                          "    cb -= 128.0 / 255.0;\n"
                                          "    cr -= 128.0 / 255.0;\n"
                                          "    return clamp(vec3(c + 1.59375 * cr, c - 0.390625 * cb - 0.8125 * cr, c + 1.984375 * cb), 0.0, 1.0);\n"
                                          "}\n";

// The semi-planar passes' chroma: one Alpha8 plane of Cb, Cr pairs side by side (as
// wide as the picture, half as high), the pair under the point read as one sample.
const char* const kSemiPlanarChroma = "vec2 CbCr(vec2 uv)\n"
                                      "{\n"
                                      "    ivec2 size = textureSize(_SecondTex, 0);\n"
                                      "    ivec2 last = max(ivec2(size.x / 2 - 1, size.y - 1), ivec2(0));\n"
                                      "    ivec2 p = clamp(ivec2(uv * vec2(float(size.x / 2), float(size.y))), ivec2(0), last);\n"
                                      "    return vec2(texelFetch(_SecondTex, ivec2(2 * p.x, p.y), 0).a, texelFetch(_SecondTex, ivec2(2 * p.x + 1, p.y), 0).a);\n"
                                      "}\n";

template<int Pass>
std::string VideoDecodeText(uint32_t platform)
{
    // Planar passes sample the planes flipped (their first row is the picture's top);
    // a split luma plane holds the colour in its left half and the alpha in its right.
    static const std::string kBodies[8] = {
        "void main() { vec2 uv = vec2(v_UV.x, 1.0 - v_UV.y);\n"
        "    fragColor = vec4(ToRGB(texture(_MainTex, uv).a, texture(_SecondTex, uv).a, texture(_ThirdTex, uv).a), 1.0); }\n",
        "void main() { vec2 uv = vec2(v_UV.x, 1.0 - v_UV.y);\n"
        "    fragColor = vec4(ToRGB(texture(_MainTex, vec2(uv.x * 0.5, uv.y)).a, texture(_SecondTex, uv).a, texture(_ThirdTex, uv).a),\n"
        "        texture(_MainTex, vec2(0.5 + uv.x * 0.5, uv.y)).a); }\n",
        "void main() { vec2 uv = vec2(v_UV.x, 1.0 - v_UV.y);\n"
        "    fragColor = vec4(ToRGB(texture(_MainTex, vec2(uv.x * 0.5, uv.y)).a, texture(_SecondTex, uv).a, texture(_ThirdTex, uv).a),\n"
        "        clamp(1.15625 * (texture(_MainTex, vec2(0.5 + uv.x * 0.5, uv.y)).a - 16.0 / 255.0), 0.0, 1.0)); }\n",
        "void main() { fragColor = texture(_MainTex, vec2(v_UV.x, 1.0 - v_UV.y)); }\n",
        "void main() { vec2 uv = vec2(v_UV.x, 1.0 - v_UV.y);\n"
        "    fragColor = vec4(texture(_MainTex, vec2(uv.x * 0.5, uv.y)).rgb, texture(_MainTex, vec2(0.5 + uv.x * 0.5, uv.y)).g); }\n",
        kSemiPlanarChroma + std::string("void main() { vec2 uv = vec2(v_UV.x, 1.0 - v_UV.y); vec2 c = CbCr(uv);\n"
        "    fragColor = vec4(ToRGB(texture(_MainTex, uv).a, c.x, c.y), 1.0); }\n"),
        kSemiPlanarChroma + std::string("void main() { vec2 uv = vec2(v_UV.x, 1.0 - v_UV.y); vec2 c = CbCr(uv);\n"
        "    fragColor = vec4(ToRGB(texture(_MainTex, vec2(uv.x * 0.5, uv.y)).a, c.x, c.y), texture(_MainTex, vec2(0.5 + uv.x * 0.5, uv.y)).a); }\n"),
        "void main() { vec4 c = texture(_MainTex, v_UV); fragColor = vec4(c.rgb, c.a * _AlphaParam); }\n"};
    return Program(platform, kBlitVertex, std::string(kVideoDecodeFunctions) + kBodies[Pass]);
}

std::string MaskText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _Mask;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_Mask, v_UV).r > 0.5 ? texture(_MainTex, v_UV) : vec4(0.0, 0.0, 0.0, 1.0); }\n");
}

std::string BillboardText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "in vec4 in_TEXCOORD1;\n"
        "uniform mat4 quarn_MatrixV;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform vec4 quarn_BillboardSize;\n"
        "out vec2 v_UV;\n"
        "void main()\n"
        "{\n"
        "    vec3 right = vec3(quarn_MatrixV[0][0], quarn_MatrixV[1][0], quarn_MatrixV[2][0]);\n"
        "    vec2 size = quarn_BillboardSize.xy * in_TEXCOORD1.xy;\n"
        "    vec3 world = in_POSITION0.xyz + right * ((in_TEXCOORD0.x - 0.5) * size.x)\n"
        "        + vec3(0.0, 1.0, 0.0) * (in_TEXCOORD0.y * size.y + quarn_BillboardSize.z * in_TEXCOORD1.y);\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    gl_Position = quarn_MatrixVP * vec4(world, 1.0);\n"
        "}\n",
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_MainTex, v_UV) * _Color; }\n");
}

// A sky box face: the box around the camera at the far plane, its gradient running
// along the face's second texture coordinate from the face's low to its high colour.
std::string SkyFaceText(uint32_t platform, int32_t face)
{
    static const char* const kFaceColors[6] = {
        "vec3(0.85, 0.75, 0.55), vec3(0.25, 0.45, 0.85)", // front
        "vec3(0.80, 0.70, 0.60), vec3(0.20, 0.35, 0.75)", // back
        "vec3(0.90, 0.65, 0.45), vec3(0.30, 0.40, 0.80)", // left
        "vec3(0.75, 0.80, 0.65), vec3(0.20, 0.50, 0.80)", // right
        "vec3(0.30, 0.50, 0.90), vec3(0.15, 0.30, 0.75)", // up
        "vec3(0.35, 0.28, 0.20), vec3(0.20, 0.16, 0.12)", // down
    };
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec2 v_UV;\n"
        "void main()\n"
        "{\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    vec4 p = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
        // At the far plane: depth 1, or 0 where the device's depth is reversed.
        "#ifdef QUARN_REVERSED_Z\n"
        "    gl_Position = vec4(p.xy, 0.0, p.w);\n"
        "#else\n"
        "    gl_Position = p.xyww;\n"
        "#endif\n"
        "}\n",
        std::string("in vec2 v_UV;\n"
                    "out vec4 fragColor;\n"
                    "void main() { fragColor = vec4(mix(") +
            kFaceColors[face] + ", clamp(v_UV.y, 0.0, 1.0)), 1.0); }\n");
}

// Flare quads: camera-space corners, their colour and a cell of the flare texture,
// its colour weighted by its alpha (a soft dot on a clear ground adds only its dot).
std::string FlareText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec4 v_Color;\n"
        "out vec2 v_UV;\n"
        "void main()\n"
        "{\n"
        "    v_Color = in_COLOR0;\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
        "}\n",
        "in vec4 v_Color;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _FlareTexture;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec4 t = texture(_FlareTexture, v_UV);\n"
        "    fragColor = vec4(t.rgb * t.a, t.a) * v_Color;\n"
        "}\n");
}

std::string UnlitText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_MainTex, v_UV) * _Color; }\n");
}

// The terrain patch: splat coordinates straight from the first UV channel.
const char* const kTerrainVertex = "in vec4 in_POSITION0;\n"
                                   "in vec3 in_NORMAL0;\n"
                                   "in vec2 in_TEXCOORD0;\n"
                                   "uniform mat4 quarn_ObjectToWorld;\n"
                                   "uniform mat4 quarn_MatrixVP;\n"
                                   "out vec3 v_Normal;\n"
                                   "out vec2 v_UV;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    v_Normal = mat3(quarn_ObjectToWorld) * in_NORMAL0;\n"
                                   "    v_UV = in_TEXCOORD0;\n"
                                   "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
                                   "}\n";

std::string TerrainDiffuseText(uint32_t platform)
{
    return Program(platform, kTerrainVertex,
        "in vec3 v_Normal;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _Control;\n"
        "uniform sampler2D _Splat0;\n"
        "uniform sampler2D _Splat1;\n"
        "uniform sampler2D _Splat2;\n"
        "uniform sampler2D _Splat3;\n"
        "uniform vec4 _Splat0_ST;\n"
        "uniform vec4 _Splat1_ST;\n"
        "uniform vec4 _Splat2_ST;\n"
        "uniform vec4 _Splat3_ST;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec4 w = texture(_Control, v_UV);\n"
        "    vec3 c = w.r * texture(_Splat0, v_UV * _Splat0_ST.xy + _Splat0_ST.zw).rgb\n"
        "        + w.g * texture(_Splat1, v_UV * _Splat1_ST.xy + _Splat1_ST.zw).rgb\n"
        "        + w.b * texture(_Splat2, v_UV * _Splat2_ST.xy + _Splat2_ST.zw).rgb\n"
        "        + w.a * texture(_Splat3, v_UV * _Splat3_ST.xy + _Splat3_ST.zw).rgb;\n"
        "    float light = 0.45 + 0.55 * max(dot(normalize(v_Normal), normalize(vec3(0.3, 1.0, -0.4))), 0.0);\n"
        "    fragColor = vec4(c * light, 1.0);\n"
        "}\n");
}

std::string DiffuseText(uint32_t platform)
{
    return Program(platform, kLitVertex,
        "in vec3 v_Normal;\n"
        "in vec3 v_WorldPosition;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    float light = 0.45 + 0.55 * max(dot(normalize(v_Normal), normalize(vec3(0.3, 1.0, -0.4))), 0.0);\n"
        "    fragColor = vec4(texture(_MainTex, v_UV).rgb * _Color.rgb * light, 1.0);\n"
        "}\n");
}

// A tree's mesh under the terrain surface's light, opaque; both faces lit alike.
const char* const kTreeLitFragment = "in vec3 v_Normal;\n"
                                     "in vec3 v_WorldPosition;\n"
                                     "in vec2 v_UV;\n"
                                     "uniform sampler2D _MainTex;\n"
                                     "uniform vec4 _Color;\n"
                                     "out vec4 fragColor;\n"
                                     "void main()\n"
                                     "{\n"
                                     "    float light = 0.45 + 0.55 * abs(dot(normalize(v_Normal), normalize(vec3(0.3, 1.0, -0.4))));\n"
                                     "    fragColor = vec4(texture(_MainTex, v_UV).rgb * _Color.rgb * light, 1.0);\n"
                                     "}\n";

std::string TreeLitText(uint32_t platform)
{
    return Program(platform, kLitVertex, kTreeLitFragment);
}

// A SpeedTree-style tree: the lit tree look over a vertex stage that bends the mesh by
// the wind sheet (see FixtureShaderKind::SpeedTreeWind for the terms).
std::string SpeedTreeWindText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec3 in_NORMAL0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform vec4 _MainTex_ST;\n"
        "uniform float _WindEnabled;\n"
        "uniform float _WindQuality;\n"
        "uniform vec4 _ST_WindVector;\n"
        "uniform vec4 _ST_WindGlobal;\n"
        "uniform vec4 _ST_WindBranch;\n"
        "uniform vec4 _ST_WindBranchTwitch;\n"
        "uniform vec4 _ST_WindBranchWhip;\n"
        "uniform vec4 _ST_WindBranchAnchor;\n"
        "uniform vec4 _ST_WindBranchAdherences;\n"
        "uniform vec4 _ST_WindTurbulences;\n"
        "uniform vec4 _ST_WindLeaf1Ripple;\n"
        "uniform vec4 _ST_WindLeaf1Tumble;\n"
        "uniform vec4 _ST_WindLeaf1Twitch;\n"
        "uniform vec4 _ST_WindLeaf2Ripple;\n"
        "uniform vec4 _ST_WindLeaf2Tumble;\n"
        "uniform vec4 _ST_WindLeaf2Twitch;\n"
        "uniform vec4 _ST_WindFrondRipple;\n"
        "out vec3 v_Normal;\n"
        "out vec3 v_WorldPosition;\n"
        "out vec2 v_UV;\n"
        "vec3 Bend(vec3 p, vec3 n)\n"
        "{\n"
        "    if (_WindEnabled < 0.5 || _WindQuality <= 0.0)\n"
        "        return p;\n"
        "    float h = max(p.y, 0.0);\n"
        "    vec3 wind = _ST_WindVector.xyz;\n"
        "    float scaled = h * _ST_WindGlobal.z;\n"
        "    float weight = scaled > 0.0 ? pow(scaled, max(_ST_WindGlobal.w, 1e-3)) : 0.0;\n"
        "    vec3 offset = wind * (_ST_WindGlobal.y * weight * (1.0 + 0.5 * sin(_ST_WindGlobal.x)));\n"
        "    if (_WindQuality >= 2.0)\n"
        "    {\n"
        "        float swing = _ST_WindBranch.y * (1.0 + 0.5 * sin(_ST_WindBranch.x)) * (1.0 + _ST_WindBranchTwitch.x * sin(_ST_WindBranch.x * _ST_WindBranchTwitch.y))\n"
        "            + _ST_WindBranch.w * (1.0 + 0.5 * sin(_ST_WindBranch.z)) * (1.0 + _ST_WindBranchTwitch.z * sin(_ST_WindBranch.z * _ST_WindBranchTwitch.w))\n"
        "            + _ST_WindBranchWhip.x + _ST_WindBranchWhip.y;\n"
        "        swing *= 1.0 + _ST_WindTurbulences.x + _ST_WindTurbulences.y;\n"
        "        vec3 along = wind * (1.0 - clamp(_ST_WindBranchAdherences.x, 0.0, 1.0))\n"
        "            + _ST_WindBranchAnchor.xyz * clamp(_ST_WindBranchAdherences.x, 0.0, 1.0);\n"
        "        offset += along * (swing * h) + _ST_WindBranchAnchor.xyz * (_ST_WindBranchAnchor.w * (_ST_WindBranchAdherences.y + _ST_WindBranchAdherences.z) * h);\n"
        "    }\n"
        "    if (_WindQuality >= 3.0)\n"
        "    {\n"
        "        float ripple = _ST_WindLeaf1Ripple.y * _ST_WindLeaf1Ripple.z * (1.0 + 0.5 * sin(_ST_WindLeaf1Ripple.x))\n"
        "            + _ST_WindLeaf2Ripple.y * _ST_WindLeaf2Ripple.z * (1.0 + 0.5 * sin(_ST_WindLeaf2Ripple.x))\n"
        "            + _ST_WindFrondRipple.y * _ST_WindFrondRipple.w * (1.0 + 0.5 * sin(_ST_WindFrondRipple.x + _ST_WindFrondRipple.z * h));\n"
        "        float tumble = (_ST_WindLeaf1Tumble.y + _ST_WindLeaf1Tumble.z) * (1.0 + 0.5 * sin(_ST_WindLeaf1Tumble.x)) + _ST_WindLeaf1Tumble.w\n"
        "            + (_ST_WindLeaf2Tumble.y + _ST_WindLeaf2Tumble.z) * (1.0 + 0.5 * sin(_ST_WindLeaf2Tumble.x)) + _ST_WindLeaf2Tumble.w\n"
        "            + _ST_WindLeaf1Twitch.x * (1.0 + 0.5 * sin(_ST_WindLeaf1Twitch.z)) * (1.0 + _ST_WindLeaf1Twitch.y)\n"
        "            + _ST_WindLeaf2Twitch.x * (1.0 + 0.5 * sin(_ST_WindLeaf2Twitch.z)) * (1.0 + _ST_WindLeaf2Twitch.y);\n"
        "        offset += n * (ripple * h) + wind * (tumble * h);\n"
        "    }\n"
        "    return p + offset;\n"
        "}\n"
        "void main()\n"
        "{\n"
        "    vec4 world = quarn_ObjectToWorld * vec4(Bend(in_POSITION0.xyz, normalize(in_NORMAL0)), 1.0);\n"
        "    v_WorldPosition = world.xyz;\n"
        "    v_Normal = mat3(quarn_ObjectToWorld) * in_NORMAL0;\n"
        "    v_UV = in_TEXCOORD0 * _MainTex_ST.xy + _MainTex_ST.zw;\n"
        "    gl_Position = quarn_MatrixVP * world;\n"
        "}\n",
        kTreeLitFragment);
}

// The billboard batch's vertices: position, colour, the atlas coordinates and the
// corner's offsets along the imposter camera's axes.
const char* const kBillboardTreeInputs = "in vec4 in_POSITION0;\n"
                                         "in vec4 in_COLOR0;\n"
                                         "in vec2 in_TEXCOORD0;\n"
                                         "in vec2 in_TEXCOORD1;\n"
                                         "uniform mat4 quarn_MatrixVP;\n"
                                         "out vec4 v_Color;\n"
                                         "out vec2 v_UV;\n";

// The atlas texel tinted by the tree's colour; the imposter's empty background dropped.
const char* const kBillboardTreeFragment = "in vec4 v_Color;\n"
                                           "in vec2 v_UV;\n"
                                           "uniform sampler2D _MainTex;\n"
                                           "out vec4 fragColor;\n"
                                           "void main()\n"
                                           "{\n"
                                           "    vec4 t = texture(_MainTex, v_UV);\n"
                                           "    if (t.a * v_Color.a < 0.5)\n"
                                           "        discard;\n"
                                           "    fragColor = vec4(t.rgb * v_Color.rgb, 1.0);\n"
                                           "}\n";

std::string BillboardTreeText(uint32_t platform)
{
    return Program(platform,
        std::string(kBillboardTreeInputs) +
            "uniform vec4 _TreeBillboardCameraRight;\n"
            "uniform vec4 _TreeBillboardCameraUp;\n"
            "void main()\n"
            "{\n"
            "    vec3 world = in_POSITION0.xyz + _TreeBillboardCameraRight.xyz * in_TEXCOORD1.x + _TreeBillboardCameraUp.xyz * in_TEXCOORD1.y;\n"
            "    v_Color = in_COLOR0;\n"
            "    v_UV = vec2(in_TEXCOORD0.x, in_TEXCOORD0.y > 0.0 ? 1.0 : 0.0);\n"
            "    gl_Position = quarn_MatrixVP * vec4(world, 1.0);\n"
            "}\n",
        kBillboardTreeFragment);
}

// Each quad turned about the up axis to face the camera position; batches (y of the
// distances 1) fade in from z over a band of w, the near billboards are not faded.
std::string CameraFacingBillboardTreeText(uint32_t platform)
{
    return Program(platform,
        std::string(kBillboardTreeInputs) +
            "uniform vec4 _TreeBillboardCameraPos;\n"
            "uniform vec4 _TreeBillboardDistances;\n"
            "void main()\n"
            "{\n"
            "    vec3 toCamera = _TreeBillboardCameraPos.xyz - in_POSITION0.xyz;\n"
            "    vec2 ground = length(toCamera.xz) > 1e-4 ? normalize(toCamera.xz) : vec2(0.0, -1.0);\n"
            "    vec3 right = vec3(-ground.y, 0.0, ground.x);\n"
            "    vec3 world = in_POSITION0.xyz + right * in_TEXCOORD1.x + vec3(0.0, in_TEXCOORD1.y, 0.0);\n"
            "    float fade = 1.0;\n"
            "    if (_TreeBillboardDistances.y > 0.5 && _TreeBillboardDistances.w > 0.0)\n"
            "        fade = clamp((length(toCamera.xz) - _TreeBillboardDistances.z) / _TreeBillboardDistances.w, 0.0, 1.0);\n"
            "    v_Color = vec4(in_COLOR0.rgb, in_COLOR0.a * fade);\n"
            "    v_UV = vec2(in_TEXCOORD0.x, in_TEXCOORD0.y > 0.0 ? 1.0 : 0.0);\n"
            "    gl_Position = quarn_MatrixVP * vec4(world, 1.0);\n"
            "}\n",
        kBillboardTreeFragment);
}

// A detail patch's vertices in terrain space, and the fade towards the detail distance.
const char* const kDetailInputs = "in vec4 in_POSITION0;\n"
                                  "in vec3 in_NORMAL0;\n"
                                  "in vec4 in_COLOR0;\n"
                                  "in vec2 in_TEXCOORD0;\n"
                                  "uniform mat4 quarn_ObjectToWorld;\n"
                                  "uniform mat4 quarn_MatrixVP;\n"
                                  "uniform vec4 _CameraPosition;\n"
                                  "out vec3 v_Normal;\n"
                                  "out vec4 v_Color;\n"
                                  "out vec2 v_UV;\n"
                                  "out float v_Fade;\n"
                                  "void Pass(vec3 local)\n"
                                  "{\n"
                                  "    vec3 d = in_POSITION0.xyz - _CameraPosition.xyz;\n"
                                  "    v_Fade = clamp(2.0 * (1.0 - dot(d, d) * _CameraPosition.w), 0.0, 1.0);\n"
                                  "    v_Normal = mat3(quarn_ObjectToWorld) * in_NORMAL0;\n"
                                  "    v_Color = in_COLOR0;\n"
                                  "    v_UV = in_TEXCOORD0;\n"
                                  "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(local, 1.0));\n"
                                  "}\n";

const char* const kDetailFragment = "in vec3 v_Normal;\n"
                                    "in vec4 v_Color;\n"
                                    "in vec2 v_UV;\n"
                                    "in float v_Fade;\n"
                                    "uniform sampler2D _MainTex;\n"
                                    "uniform float _Cutoff;\n"
                                    "out vec4 fragColor;\n"
                                    "void main()\n"
                                    "{\n"
                                    "    vec4 t = texture(_MainTex, v_UV);\n"
                                    "    if (t.a * v_Fade < _Cutoff)\n"
                                    "        discard;\n"
                                    "    float light = 0.45 + 0.55 * abs(dot(normalize(v_Normal), normalize(vec3(0.3, 1.0, -0.4))));\n"
                                    "    fragColor = vec4(t.rgb * v_Color.rgb * light, 1.0);\n"
                                    "}\n";

std::string DetailMeshText(uint32_t platform)
{
    return Program(platform, std::string(kDetailInputs) + "void main() { Pass(in_POSITION0.xyz); }\n", kDetailFragment);
}

std::string DetailBillboardText(uint32_t platform)
{
    return Program(platform,
        std::string(kDetailInputs) +
            "in vec4 in_TANGENT0;\n"
            "uniform vec4 _CameraRight;\n"
            "uniform vec4 _CameraUp;\n"
            "void main() { Pass(in_POSITION0.xyz + _CameraRight.xyz * in_TANGENT0.x + _CameraUp.xyz * in_TANGENT0.y); }\n",
        kDetailFragment);
}

// The face _faceIndex of the source cubemap: the direction that samples texel
// (s, t) of that face, by the cube-map face table.
std::string ConvertTextureText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform samplerCube _MainTex;\n"
        "uniform float _faceIndex;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec2 c = v_UV * 2.0 - 1.0;\n"
        "    int face = int(_faceIndex + 0.5);\n"
        "    vec3 direction = face == 0 ? vec3(1.0, -c.y, -c.x)\n"
        "        : face == 1 ? vec3(-1.0, -c.y, c.x)\n"
        "        : face == 2 ? vec3(c.x, 1.0, c.y)\n"
        "        : face == 3 ? vec3(c.x, -1.0, -c.y)\n"
        "        : face == 4 ? vec3(c.x, -c.y, 1.0)\n"
        "        : vec3(-c.x, -c.y, -1.0);\n"
        "    fragColor = texture(_MainTex, direction);\n"
        "}\n");
}

std::string StencilWriteText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "void main() { gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0)); }\n",
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(0.0); }\n");
}

// Screen-pixel quads: the vertex colour carries half the tint, so that tints up to 2
// brighten the texture.
std::string GUITextureText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec4 v_Color;\n"
        "out vec2 v_UV;\n"
        "void main()\n"
        "{\n"
        "    v_Color = in_COLOR0;\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
        "}\n",
        "in vec4 v_Color;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = 2.0 * v_Color * texture(_MainTex, v_UV); }\n");
}

// Canvas geometry: the vertex colour times _MainTex (plus _TextureSampleAdd, which
// turns alpha-only textures white); the clipped variant keeps only what lies inside
// _ClipRect (x min, y min, x max, y max in the canvas's own units). ETC1 textures take
// their alpha from _AlphaTex.
std::string UIText(uint32_t platform, bool clipped, bool separateAlpha)
{
    std::string fragment = "in vec4 v_Color;\n"
                           "in vec2 v_UV;\n"
                           "in vec2 v_Local;\n"
                           "uniform sampler2D _MainTex;\n"
                           "uniform vec4 _TextureSampleAdd;\n";
    if (separateAlpha)
        fragment += "uniform sampler2D _AlphaTex;\n";
    if (clipped)
        fragment += "uniform vec4 _ClipRect;\n";
    fragment += "out vec4 fragColor;\n"
                "void main()\n"
                "{\n"
                "    vec4 texel = texture(_MainTex, v_UV);\n";
    if (separateAlpha)
        fragment += "    texel.a = texture(_AlphaTex, v_UV).r;\n";
    fragment += "    vec4 color = (texel + _TextureSampleAdd) * v_Color;\n";
    if (clipped)
        fragment += "    vec2 inside = step(_ClipRect.xy, v_Local) * step(v_Local, _ClipRect.zw);\n"
                    "    color.a *= inside.x * inside.y;\n";
    fragment += "    fragColor = color;\n"
                "}\n";
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec4 v_Color;\n"
        "out vec2 v_UV;\n"
        "out vec2 v_Local;\n"
        "void main()\n"
        "{\n"
        "    v_Color = in_COLOR0;\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    v_Local = in_POSITION0.xy;\n"
        "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
        "}\n",
        fragment);
}

std::string UIDefaultText(uint32_t platform, bool clipped)
{
    return UIText(platform, clipped, false);
}

std::string UIDefaultETC1Text(uint32_t platform, bool clipped)
{
    return UIText(platform, clipped, true);
}

// Every canvas fragment adds the same small amount: bright where UI piles up.
std::string UIOverdrawText(uint32_t platform, bool)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "void main() { gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0)); }\n",
        "out vec4 fragColor;\n"
        "void main() { fragColor = vec4(0.1, 0.04, 0.02, 0.0); }\n");
}

// Text quads: the atlas holds coverage in its alpha; the vertex colour and _Color tint it.
std::string FontText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "out vec4 v_Color;\n"
        "out vec2 v_UV;\n"
        "void main()\n"
        "{\n"
        "    v_Color = in_COLOR0;\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
        "}\n",
        "in vec4 v_Color;\n"
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform vec4 _Color;\n"
        "out vec4 fragColor;\n"
        "void main() { vec4 tint = v_Color * _Color; fragColor = vec4(tint.rgb, tint.a * texture(_MainTex, v_UV).a); }\n");
}

// Immediate-mode GUI quads in GUI pixels: the eye position (the GUI matrix and the
// text's offset applied) goes through quarn_GUIClipTextureMatrix into the clip texture,
// whose alpha is 0 outside the clip rect. The blit draws unclipped.
std::string GUIQuadText(uint32_t platform, bool clipped, const char* colour)
{
    std::string fragment = "in vec4 v_Color;\n"
                           "in vec2 v_UV;\n"
                           "in vec2 v_ClipUV;\n"
                           "uniform sampler2D _MainTex;\n"
                           "uniform sampler2D _GUIClipTexture;\n"
                           "uniform vec4 _Color;\n"
                           "out vec4 fragColor;\n"
                           "void main()\n"
                           "{\n"
                           "    vec4 texel = texture(_MainTex, v_UV);\n"
                           "    vec4 color = ";
    fragment += colour;
    fragment += ";\n";
    if (clipped)
        fragment += "    color.a *= texture(_GUIClipTexture, v_ClipUV).a;\n";
    fragment += "    fragColor = color;\n"
                "}\n";
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixV;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform mat4 quarn_GUIClipTextureMatrix;\n"
        "out vec4 v_Color;\n"
        "out vec2 v_UV;\n"
        "out vec2 v_ClipUV;\n"
        "void main()\n"
        "{\n"
        "    vec4 world = quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0);\n"
        "    v_Color = in_COLOR0;\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    v_ClipUV = (quarn_GUIClipTextureMatrix * (quarn_MatrixV * world)).xy;\n"
        "    gl_Position = quarn_MatrixVP * world;\n"
        "}\n",
        fragment);
}

std::string GUIBlitText(uint32_t platform)
{
    return GUIQuadText(platform, false, "texel * v_Color");
}

std::string GUIClipText(uint32_t platform)
{
    return GUIQuadText(platform, true, "texel * v_Color");
}

// Text: the font atlas holds coverage in its alpha; the vertex colour and _Color tint it.
std::string GUIClipTextText(uint32_t platform)
{
    return GUIQuadText(platform, true, "vec4(v_Color.rgb * _Color.rgb, v_Color.a * _Color.a * texel.a)");
}

// Rounded rectangles of the style painter, in the GUI's own units (y down, as the
// vertices come): _Rect is (x, y, width, height); _CornerRadiuses the top-left,
// top-right, bottom-right and bottom-left radii; _BorderWidths the left, top, right and
// bottom widths (each the whole extent for a filled shape). Coverage is the signed
// distance to the outer rounded rectangle less that to the inner one, half a unit
// smoothed; the clip texture applies as for every clipped GUI quad.
std::string GUIRoundedRectText(uint32_t platform)
{
    return Program(platform,
        "in vec4 in_POSITION0;\n"
        "in vec4 in_COLOR0;\n"
        "in vec2 in_TEXCOORD0;\n"
        "uniform mat4 quarn_ObjectToWorld;\n"
        "uniform mat4 quarn_MatrixV;\n"
        "uniform mat4 quarn_MatrixVP;\n"
        "uniform mat4 quarn_GUIClipTextureMatrix;\n"
        "out vec4 v_Color;\n"
        "out vec2 v_UV;\n"
        "out vec2 v_ClipUV;\n"
        "out vec2 v_Position;\n"
        "void main()\n"
        "{\n"
        "    vec4 world = quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0);\n"
        "    v_Color = in_COLOR0;\n"
        "    v_UV = in_TEXCOORD0;\n"
        "    v_Position = in_POSITION0.xy;\n"
        "    v_ClipUV = (quarn_GUIClipTextureMatrix * (quarn_MatrixV * world)).xy;\n"
        "    gl_Position = quarn_MatrixVP * world;\n"
        "}\n",
        "in vec4 v_Color;\n"
        "in vec2 v_UV;\n"
        "in vec2 v_ClipUV;\n"
        "in vec2 v_Position;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _GUIClipTexture;\n"
        "uniform vec4 _Rect;\n"
        "uniform vec4 _CornerRadiuses;\n"
        "uniform vec4 _BorderWidths;\n"
        "out vec4 fragColor;\n"
        "// Signed distance from p to the box from lo to hi whose corner nearest p is\n"
        "// rounded by radius r (negative inside).\n"
        "float RoundedBoxDistance(vec2 p, vec2 lo, vec2 hi, float r)\n"
        "{\n"
        "    vec2 centre = (lo + hi) * 0.5;\n"
        "    vec2 extent = max((hi - lo) * 0.5, vec2(0.0));\n"
        "    vec2 q = abs(p - centre) - extent + vec2(r);\n"
        "    return length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;\n"
        "}\n"
        "void main()\n"
        "{\n"
        "    vec2 lo = _Rect.xy;\n"
        "    vec2 hi = _Rect.xy + _Rect.zw;\n"
        "    vec2 p = v_Position;\n"
        "    bool right = p.x > (lo.x + hi.x) * 0.5;\n"
        "    bool bottom = p.y > (lo.y + hi.y) * 0.5;\n"
        "    float radius = bottom ? (right ? _CornerRadiuses.z : _CornerRadiuses.w) : (right ? _CornerRadiuses.y : _CornerRadiuses.x);\n"
        "    float coverage = clamp(0.5 - RoundedBoxDistance(p, lo, hi, radius), 0.0, 1.0);\n"
        "    vec2 innerLo = lo + _BorderWidths.xy;\n"
        "    vec2 innerHi = hi - _BorderWidths.zw;\n"
        "    if (innerHi.x > innerLo.x && innerHi.y > innerLo.y)\n"
        "    {\n"
        "        float side = max(right ? _BorderWidths.z : _BorderWidths.x, bottom ? _BorderWidths.w : _BorderWidths.y);\n"
        "        float inner = clamp(0.5 - RoundedBoxDistance(p, innerLo, innerHi, max(radius - side, 0.0)), 0.0, 1.0);\n"
        "        coverage *= 1.0 - inner;\n"
        "    }\n"
        "    vec4 color = texture(_MainTex, v_UV) * v_Color;\n"
        "    color.a *= coverage * texture(_GUIClipTexture, v_ClipUV).a;\n"
        "    fragColor = color;\n"
        "}\n");
}

// _MainTex at v_UV and _Slice: a depth coordinate of a volume or a layer of an array.
std::string SampleSliceText(uint32_t platform, const char* sampler, const char* lookup)
{
    return Program(platform, kBlitVertex,
        std::string("in vec2 v_UV;\n"
                    "uniform ")
            + sampler
            + " _MainTex;\n"
              "uniform float _Slice;\n"
              "out vec4 fragColor;\n"
              "void main() { fragColor = texture(_MainTex, "
            + lookup + "); }\n");
}

std::string SampleVolumeText(uint32_t platform)
{
    return SampleSliceText(platform, "highp sampler3D", "vec3(v_UV, _Slice)");
}

std::string SampleArrayText(uint32_t platform)
{
    return SampleSliceText(platform, "highp sampler2DArray", "vec3(v_UV, _Slice)");
}

// The cube filters draw a quad per face whose texture coordinates are the face's
// corner directions.
const char* const kCubeFaceVertex = "in vec4 in_POSITION0;\n"
                                    "in vec3 in_TEXCOORD0;\n"
                                    "uniform mat4 quarn_ObjectToWorld;\n"
                                    "uniform mat4 quarn_MatrixVP;\n"
                                    "out vec3 v_Direction;\n"
                                    "void main()\n"
                                    "{\n"
                                    "    v_Direction = in_TEXCOORD0;\n"
                                    "    gl_Position = quarn_MatrixVP * (quarn_ObjectToWorld * vec4(in_POSITION0.xyz, 1.0));\n"
                                    "}\n";

std::string CubeBlendText(uint32_t platform)
{
    return Program(platform, kCubeFaceVertex,
        "in vec3 v_Direction;\n"
        "uniform samplerCube _TexA;\n"
        "uniform samplerCube _TexB;\n"
        "uniform float _value;\n"
        "uniform float _Level;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = mix(textureLod(_TexA, v_Direction, _Level), textureLod(_TexB, v_Direction, _Level), _value); }\n");
}

std::string CubeCopyText(uint32_t platform)
{
    return Program(platform, kCubeFaceVertex,
        "in vec3 v_Direction;\n"
        "uniform samplerCube _MainTex;\n"
        "uniform float _Level;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = textureLod(_MainTex, v_Direction, _Level); }\n");
}

// A box of (2 x _Radius + 1)^2 taps across the face, _Texel x _Scale apart.
std::string CubeBlurText(uint32_t platform)
{
    return Program(platform, kCubeFaceVertex,
        "in vec3 v_Direction;\n"
        "uniform samplerCube _MainTex;\n"
        "uniform float _Level;\n"
        "uniform float _Texel;\n"
        "uniform float _Scale;\n"
        "uniform float _Radius;\n"
        "out vec4 fragColor;\n"
        "void main()\n"
        "{\n"
        "    vec3 n = normalize(v_Direction);\n"
        "    vec3 up = abs(n.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);\n"
        "    vec3 u = normalize(cross(up, n));\n"
        "    vec3 v = cross(n, u);\n"
        "    int r = int(_Radius + 0.5);\n"
        "    float step = 2.0 * _Texel * _Scale;\n"
        "    vec4 sum = vec4(0.0);\n"
        "    for (int y = -r; y <= r; ++y)\n"
        "        for (int x = -r; x <= r; ++x)\n"
        "            sum += textureLod(_MainTex, n + (float(x) * u + float(y) * v) * step, _Level);\n"
        "    fragColor = sum / float((2 * r + 1) * (2 * r + 1));\n"
        "}\n");
}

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

SerializedSubProgram BlobRecord(uint32_t blob)
{
    SerializedSubProgram record;
    record.m_BlobIndex = blob;
    record.m_GpuProgramType = 0;
    return record;
}

// The unlit program for Vulkan: both stages in the vertex program's blob, with the
// constant buffers and the texture its stages bind, and an empty fragment program.
FixtureShaderSlice UnlitVulkanSlice()
{
    constexpr uint32_t kVertexStage = 1u << 26;
    constexpr uint32_t kFragmentStage = 1u << 27;
    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {UnlitVulkanVertexStage(), UnlitVulkanFragmentStage()});
    FixtureProgramText program{std::string(blob.begin(), blob.end()), kVulkanProgramType, {}};
    // Position and the first UV channel to locations 0 and 3.
    program.channels = {{0, 12}, {3, 15}};
    program.constantBuffers = {
        {"VGlobals", 144, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}},
            0u | kVertexStage},
        {"PGlobals", 16, {{"_Color", 0, 4, false}}, 1u | kFragmentStage}};
    program.textures = {{"_MainTex", 2u | kFragmentStage, 2}};
    return FixtureShaderSlice{kVulkanPlatform, {}, {program, FixtureProgramText{std::string(), kVulkanProgramType, {}}}};
}

// A Vulkan slice of one program (both stages in the vertex program's blob) with
// its channels, constant buffers and textures, and the empty fragment program.
FixtureShaderSlice VulkanSliceOf(const std::vector<uint32_t>& vertex, const std::vector<uint32_t>& fragment,
    std::vector<std::pair<uint32_t, uint32_t>> channels, std::vector<FixtureConstantBuffer> constantBuffers,
    std::vector<FixtureTextureBinding> textures)
{
    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {vertex, fragment});
    FixtureProgramText program{std::string(blob.begin(), blob.end()), kVulkanProgramType, {}};
    program.channels = std::move(channels);
    program.constantBuffers = std::move(constantBuffers);
    program.textures = std::move(textures);
    return FixtureShaderSlice{kVulkanPlatform, {}, {program, FixtureProgramText{std::string(), kVulkanProgramType, {}}}};
}

// The error colour over the transformed position.
FixtureShaderSlice ErrorVulkanSlice()
{
    return VulkanSliceOf(TransformedVulkanVertexStage(false), ErrorVulkanFragmentStage(), {{0, 12}},
        {{"VGlobals", 128, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}}, 0u | (1u << 26)}}, {});
}

// The forward-lit shaders' Vulkan programs at the GL slices' indices: the base pass
// (0), the add pass (2), the base pass through the screen-space shadow (4) or the
// shadow map (6), the shadow caster (8), the G-buffer pass (10) and the light
// pre-pass's base (12) and final (14) passes.
FixtureShaderSlice LitVulkanSlice(size_t programCount)
{
    constexpr uint32_t kVertexStage = 1u << 26;
    constexpr uint32_t kFragmentStage = 1u << 27;
    FixtureShaderSlice slice{kVulkanPlatform, {}, {}};
    for (size_t i = 0; i < programCount; ++i)
        slice.described.push_back(FixtureProgramText{std::string(), kVulkanProgramType, {}});
    const FixtureConstantBuffer vertexBuffer{"VGlobals", 144,
        {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}}, 0u | kVertexStage};
    const std::vector<FixtureBufferValue> baseValues = {{"_Color", 0, 4, false}, {"glstate_lightmodel_ambient", 16, 4, false},
        {"_WorldSpaceLightPos0", 32, 4, false}, {"_LightColor0", 48, 4, false}};
    const auto withValues = [&](uint32_t size, std::vector<FixtureBufferValue> more) {
        std::vector<FixtureBufferValue> values = baseValues;
        values.insert(values.end(), more.begin(), more.end());
        return FixtureConstantBuffer{"PGlobals", size, values, 1u | kFragmentStage};
    };
    const std::vector<FixtureBufferValue> cascades = {{"quarn_WorldToShadow0", 0, 4, true}, {"quarn_WorldToShadow1", 64, 4, true},
        {"quarn_WorldToShadow2", 128, 4, true}, {"quarn_WorldToShadow3", 192, 4, true}, {"_LightSplitsNear", 256, 4, false},
        {"_LightSplitsFar", 272, 4, false}};
    const auto cascadesFrom = [&](uint32_t offset) {
        std::vector<FixtureBufferValue> values = cascades;
        for (FixtureBufferValue& value : values)
            value.offset += offset;
        return values;
    };
    for (size_t at : {size_t(0), size_t(2), size_t(4), size_t(6)})
    {
        if (at >= programCount)
            continue;
        const bool add = at == 2;
        const std::vector<uint32_t> fragment = at == 4 ? LitShadowedVulkanFragmentStage(true)
            : at == 6                                 ? LitShadowedVulkanFragmentStage(false)
                                                      : LitVulkanFragmentStage(add);
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {LitVulkanVertexStage(), fragment});
        FixtureProgramText& program = slice.described[at];
        program.code = std::string(blob.begin(), blob.end());
        program.channels = {{0, 12}, {1, 13}, {3, 15}};
        program.textures = {{"_MainTex", 2u | kFragmentStage, 2}};
        if (add)
        {
            program.constantBuffers = {vertexBuffer,
                {"PGlobals", 112,
                    {{"_Color", 0, 4, false}, {"_WorldSpaceLightPos0", 16, 4, false}, {"_LightColor0", 32, 4, false},
                        {"quarn_WorldToLight", 48, 4, true}},
                    1u | kFragmentStage}};
            program.textures.push_back({"_LightTexture0", 3u | kFragmentStage, 2});
        }
        else if (at == 4)
        {
            program.constantBuffers = {vertexBuffer, withValues(96, {{"_ScreenParams", 64, 4, false}, {"_ProjectionParams", 80, 4, false}})};
            program.textures.push_back({"_ShadowMapTexture", 3u | kFragmentStage, 2});
        }
        else if (at == 6)
        {
            std::vector<FixtureBufferValue> more = {{"quarn_MatrixV", 64, 4, true}, {"_LightShadowData", 128, 4, false}};
            const std::vector<FixtureBufferValue> lookup = cascadesFrom(144);
            more.insert(more.end(), lookup.begin(), lookup.end());
            program.constantBuffers = {vertexBuffer, withValues(432, more)};
            program.textures.push_back({"_ShadowMapTexture", 3u | kFragmentStage, 2});
        }
        else
            program.constantBuffers = {vertexBuffer, withValues(64, {})};
    }
    if (programCount > 8)
    {
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {ShadowCasterVulkanVertexStage(), ConstantColorVulkanFragmentStage(0, 0, 0, 0)});
        FixtureProgramText& caster = slice.described[8];
        caster.code = std::string(blob.begin(), blob.end());
        caster.channels = {{0, 12}, {1, 13}};
        caster.constantBuffers = {{"VGlobals", 160,
            {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_WorldSpaceLightPos0", 128, 4, false},
                {"quarn_LightShadowBias", 144, 4, false}},
            0u | kVertexStage}};
    }
    if (programCount > 14)
    {
        const auto deferredPass = [&](size_t at, const std::vector<uint32_t>& fragment) -> FixtureProgramText& {
            const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {LitVulkanVertexStage(), fragment});
            FixtureProgramText& program = slice.described[at];
            program.code = std::string(blob.begin(), blob.end());
            program.channels = {{0, 12}, {1, 13}, {3, 15}};
            program.constantBuffers = {vertexBuffer};
            return program;
        };
        FixtureProgramText& gbuffer = deferredPass(10, GBufferVulkanFragmentStage());
        gbuffer.constantBuffers.push_back(
            {"PGlobals", 32, {{"_Color", 0, 4, false}, {"glstate_lightmodel_ambient", 16, 4, false}}, 1u | kFragmentStage});
        gbuffer.textures = {{"_MainTex", 2u | kFragmentStage, 2}};
        deferredPass(12, PrePassBaseVulkanFragmentStage());
        FixtureProgramText& final = deferredPass(14, PrePassFinalVulkanFragmentStage());
        final.constantBuffers.push_back({"PGlobals", 64,
            {{"_Color", 0, 4, false}, {"glstate_lightmodel_ambient", 16, 4, false}, {"_ScreenParams", 32, 4, false},
                {"_ProjectionParams", 48, 4, false}},
            1u | kFragmentStage});
        final.textures = {{"_MainTex", 2u | kFragmentStage, 2}, {"_LightBuffer", 3u | kFragmentStage, 2}};
    }
    return slice;
}

// A lit base program of Vulkan (unshadowed, screen-shadowed or depth-shadowed, as
// LitVulkanSlice makes them) with the realtime lightmap in the ambient's place: the
// vertex buffer gains quarn_DynamicLightmapST, the fragment buffer's ambient becomes
// quarn_DynamicLightmap_HDR, and the lightmap is sampled at binding 4.
FixtureProgramText LightmappedVulkanProgram(const FixtureProgramText& base, int shadowKind)
{
    constexpr uint32_t kVertexStage = 1u << 26;
    constexpr uint32_t kFragmentStage = 1u << 27;
    FixtureProgramText program = base;
    const std::vector<uint8_t> blob =
        MakeVulkanProgramBlob(0, {LitLightmappedVulkanVertexStage(), LitLightmappedVulkanFragmentStage(shadowKind)});
    program.code = std::string(blob.begin(), blob.end());
    for (FixtureConstantBuffer& buffer : program.constantBuffers)
    {
        if (buffer.bindingWord == (0u | kVertexStage))
        {
            buffer.size = 160;
            buffer.values.push_back({"quarn_DynamicLightmapST", 144, 4, false});
        }
        for (FixtureBufferValue& value : buffer.values)
        {
            if (value.name == "glstate_lightmodel_ambient")
                value.name = "quarn_DynamicLightmap_HDR";
        }
    }
    program.textures.push_back({"quarn_DynamicLightmap", 4u | kFragmentStage, 2});
    return program;
}

// The META pass for Vulkan.
FixtureProgramText MetaVulkanProgram()
{
    constexpr uint32_t kVertexStage = 1u << 26;
    constexpr uint32_t kFragmentStage = 1u << 27;
    const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {MetaVulkanVertexStage(), MetaVulkanFragmentStage()});
    FixtureProgramText program{std::string(blob.begin(), blob.end()), kVulkanProgramType, {}};
    program.channels = {{0, 12}, {3, 15}};
    program.constantBuffers = {
        {"VGlobals", 96, {{"quarn_MatrixVP", 0, 4, true}, {"_MainTex_ST", 64, 4, false}, {"quarn_DynamicLightmapST", 80, 4, false}},
            0u | kVertexStage},
        {"PGlobals", 32, {{"_Color", 0, 4, false}, {"quarn_MetaFragmentControl", 16, 4, false}}, 1u | kFragmentStage}};
    program.textures = {{"_MainTex", 2u | kFragmentStage, 2}};
    return program;
}

// The screen-space shadow collection for Vulkan.
FixtureShaderSlice ScreenSpaceShadowsVulkanSlice()
{
    constexpr uint32_t kFragmentStage = 1u << 27;
    std::vector<FixtureBufferValue> values = {{"_ZBufferParams", 0, 4, false}, {"quarn_CameraToWorld", 16, 4, true},
        {"_LightShadowData", 80, 4, false}, {"quarn_WorldToShadow0", 96, 4, true}, {"quarn_WorldToShadow1", 160, 4, true},
        {"quarn_WorldToShadow2", 224, 4, true}, {"quarn_WorldToShadow3", 288, 4, true}, {"_LightSplitsNear", 352, 4, false},
        {"_LightSplitsFar", 368, 4, false}};
    return VulkanSliceOf(ScreenSpaceShadowsVulkanVertexStage(), ScreenSpaceShadowsVulkanFragmentStage(), {{0, 12}, {3, 15}, {4, 16}},
        {{"VGlobals", 128, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}}, 0u | (1u << 26)},
            {"PGlobals", 384, values, 1u | kFragmentStage}},
        {{"_CameraDepthTexture", 2u | kFragmentStage, 2}, {"_ShadowMapTexture", 3u | kFragmentStage, 2}});
}

// The deferred and pre-pass lighting shaders' Vulkan programs at the GL slice's
// indices, keyed alike: the light passes over their shared buffers and textures, and
// the deferred final pass (deferred index 4).
FixtureShaderSlice LightingVulkanSlice(const FixtureShaderSlice& gl, bool deferred)
{
    constexpr uint32_t kVertexStage = 1u << 26;
    constexpr uint32_t kFragmentStage = 1u << 27;
    const FixtureConstantBuffer vertexBuffer{"VGlobals", 208,
        {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixV", 64, 4, true}, {"quarn_MatrixVP", 128, 4, true}, {"_LightAsQuad", 192, 1, false}},
        0u | kVertexStage};
    const FixtureConstantBuffer fragmentBuffer{"PGlobals", 320,
        {{"_ZBufferParams", 0, 4, false}, {"quarn_CameraToWorld", 16, 4, true}, {"_LightPos", 80, 4, false}, {"_LightDir", 96, 4, false},
            {"_LightColor", 112, 4, false}, {"_LightShadowData", 128, 4, false}, {"_ScreenParams", 144, 4, false},
            {"_ProjectionParams", 160, 4, false}, {"_SrcBlend", 176, 1, false}, {"quarn_WorldToLight", 192, 4, true},
            {"quarn_WorldToShadow0", 256, 4, true}},
        1u | kFragmentStage};
    std::vector<FixtureTextureBinding> textures = {{"_CameraDepthTexture", 2u | kFragmentStage, 2}, {"_LightTextureB0", 3u | kFragmentStage, 2}};
    if (deferred)
    {
        textures.push_back({"_CameraGBufferTexture0", 4u | kFragmentStage, 2});
        textures.push_back({"_CameraGBufferTexture2", 5u | kFragmentStage, 2});
    }
    else
        textures.push_back({"_CameraNormalsTexture", 4u | kFragmentStage, 2});
    textures.push_back({"_ShadowMapTexture", 6u | kFragmentStage, 2});
    // The light kind and range of each program, as the GL slice orders them.
    struct LightProgram
    {
        uint32_t at;
        VulkanLightKind kind;
        bool hdr;
    };
    const std::vector<LightProgram> lights = deferred
        ? std::vector<LightProgram>{{0, VulkanLightKind::Directional, false}, {2, VulkanLightKind::Point, false},
              {6, VulkanLightKind::Spot, false}, {8, VulkanLightKind::DirectionalScreenShadow, false},
              {10, VulkanLightKind::SpotDepthShadow, false}}
        : std::vector<LightProgram>{{0, VulkanLightKind::Directional, false}, {2, VulkanLightKind::Point, false},
              {4, VulkanLightKind::Directional, true}, {6, VulkanLightKind::Point, true}, {8, VulkanLightKind::Spot, false},
              {10, VulkanLightKind::DirectionalScreenShadow, false}, {12, VulkanLightKind::SpotDepthShadow, false},
              {14, VulkanLightKind::Spot, true}, {16, VulkanLightKind::DirectionalScreenShadow, true},
              {18, VulkanLightKind::SpotDepthShadow, true}};
    FixtureShaderSlice slice{kVulkanPlatform, {}, {}};
    for (const FixtureProgramText& program : gl.described)
        slice.described.push_back(FixtureProgramText{std::string(), kVulkanProgramType, program.keywords});
    for (const LightProgram& light : lights)
    {
        const std::vector<uint32_t> fragment =
            deferred ? DeferredLightVulkanFragmentStage(light.kind) : PrePassLightVulkanFragmentStage(light.kind, light.hdr);
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {LightPassVulkanVertexStage(), fragment});
        FixtureProgramText& program = slice.described[light.at];
        program.code = std::string(blob.begin(), blob.end());
        program.channels = {{0, 12}, {1, 13}};
        program.constantBuffers = {vertexBuffer, fragmentBuffer};
        program.textures = textures;
    }
    if (deferred)
    {
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {TransformedVulkanVertexStage(false), DeferredFinalVulkanFragmentStage()});
        FixtureProgramText& program = slice.described[4];
        program.code = std::string(blob.begin(), blob.end());
        program.channels = {{0, 12}};
        program.constantBuffers = {{"VGlobals", 128, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}}, 0u | kVertexStage},
            {"PGlobals", 32, {{"_ScreenParams", 0, 4, false}, {"_ProjectionParams", 16, 4, false}}, 1u | kFragmentStage}};
        program.textures = {{"_LightBuffer", 2u | kFragmentStage, 2}};
    }
    return slice;
}

// Text programs at even blob indices, the empty fragment program after each.
void AddProgram(ShaderPlan& plan, const std::vector<std::string>& keywords, std::string (*text)(uint32_t, bool), bool broken)
{
    for (FixtureShaderSlice& slice : plan.slices)
    {
        const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
        slice.described.push_back(FixtureProgramText{text(slice.platform, broken), type, keywords});
        slice.described.push_back(FixtureProgramText{std::string(), type, keywords});
    }
}

// While the tool writing game data compiles them, the Vulkan slice holds the programs
// compiled from the GL core slice's texts, at the same indices and keywords, in place of
// the written stages (which give the same pictures; they stay what the shaders built in
// memory carry, without the compiler). A failure is recorded for the writing to stop on.
// Left out: the programs broken on purpose, and the per-instance variants, whose
// instance array the device sizes per draw in a form the compiled block does not declare.
void AddCompiledVulkanPrograms(ShaderPlan& plan)
{
    if (!IsCompilingVulkanPrograms())
        return;
    const auto slice = [&plan](uint32_t platform) -> FixtureShaderSlice* {
        for (FixtureShaderSlice& candidate : plan.slices)
            if (candidate.platform == platform)
                return &candidate;
        return nullptr;
    };
    if (slice(kCorePlatform) == nullptr)
        return;
    if (slice(kVulkanPlatform) == nullptr)
        plan.slices.push_back(FixtureShaderSlice{kVulkanPlatform, {}, {}});
    const FixtureShaderSlice* core = slice(kCorePlatform);
    FixtureShaderSlice* vulkan = slice(kVulkanPlatform);
    for (FixtureProgramText& program : vulkan->described)
        program = FixtureProgramText{std::string(), kVulkanProgramType, program.keywords};
    while (vulkan->described.size() < core->described.size())
    {
        const FixtureProgramText& gl = core->described[vulkan->described.size()];
        vulkan->described.push_back(FixtureProgramText{std::string(), kVulkanProgramType, gl.keywords});
    }
    for (size_t i = 0; i < core->described.size(); ++i)
    {
        const FixtureProgramText& gl = core->described[i];
        if (gl.code.empty() ||
            std::find(plan.brokenPrograms.begin(), plan.brokenPrograms.end(), i) != plan.brokenPrograms.end() ||
            gl.code.find("QUARN_RUNTIME_INSTANCING_ARRAY_SIZE") != std::string::npos)
            continue;
        CompiledVulkanProgram compiled;
        std::string error;
        if (!CompileGLProgramForVulkan(gl.code, compiled, error))
        {
            RecordVulkanProgramFailure(plan.name, error);
            continue;
        }
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {compiled.vertex, compiled.fragment});
        if (blob.empty())
        {
            RecordVulkanProgramFailure(plan.name, "a stage does not compress");
            continue;
        }
        FixtureProgramText& program = vulkan->described[i];
        program.code = std::string(blob.begin(), blob.end());
        program.channels = std::move(compiled.channels);
        program.constantBuffers = std::move(compiled.constantBuffers);
        program.textures = std::move(compiled.textures);
    }
}

ShaderPlan Plan(FixtureShaderKind kind)
{
    ShaderPlan plan;
    plan.slices = {FixtureShaderSlice{kCorePlatform, {}, {}}, FixtureShaderSlice{kES3Platform, {}, {}}};
    auto simple = [&](std::string (*text)(uint32_t)) {
        for (FixtureShaderSlice& slice : plan.slices)
        {
            const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
            slice.described.push_back(FixtureProgramText{text(slice.platform), type, {}});
            slice.described.push_back(FixtureProgramText{std::string(), type, {}});
        }
    };
    switch (kind)
    {
    case FixtureShaderKind::Error:
    {
        plan.name = "Hidden/InternalErrorShader";
        simple(ErrorText);
        plan.slices.push_back(ErrorVulkanSlice());
        PassPlan pass{"ERROR", nullptr};
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::InstancedError:
    {
        plan.name = "Fixture/InstancedError";
        AddProgram(plan, {}, ErrorTextOf, false);
        AddProgram(plan, {"INSTANCING_ON"}, InstancedErrorText, false);
        PassPlan pass{"ERROR", nullptr};
        pass.instancingVariant = true;
        pass.variants.push_back({0, {}});
        pass.variants.push_back({2, {"INSTANCING_ON"}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Clear:
    {
        // Pass i clears what the clear flags i name (1 colour, 2 depth, 4 stencil): the
        // quad in the unit square at the far plane (its depth clamped, not clipped),
        // colour written only with bit 1, depth only with bit 2, the stencil replaced
        // by 0 only with bit 4; every pass drawn whatever is there.
        plan.name = "Hidden/InternalClear";
        simple(ClearText);
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}};
        plan.slices.push_back(VulkanSliceOf(ClearQuadVulkanVertexStage(), ClearVulkanFragmentStage(), {{0, 12}, {2, 13}},
            {{"VGlobals", 128, {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}}, 0u | (1u << 26)}}, {}));
        for (uint32_t flags = 0; flags < 8; ++flags)
        {
            PassPlan pass{"CLEAR", nullptr};
            pass.depthTest = 8.0f;
            pass.depthClip = false;
            pass.depthWrite = (flags & 2u) != 0;
            pass.colorMask = (flags & 1u) != 0 ? 15.0f : 0.0f;
            pass.stencilPass = (flags & 4u) != 0 ? 2.0f : 0.0f;
            pass.culling = 0.0f;
            pass.variants.push_back({0, {}});
            plan.passes.push_back(pass);
        }
        break;
    }
    case FixtureShaderKind::ForwardLit:
    case FixtureShaderKind::Standard:
    case FixtureShaderKind::ForwardLitShadowed:
    {
        const bool shadowed = kind == FixtureShaderKind::ForwardLitShadowed;
        plan.name = kind == FixtureShaderKind::Standard ? "Standard" : (shadowed ? "Quarn/ForwardLitShadowed" : "Quarn/ForwardLit");
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        simple(ForwardBaseText);
        simple(ForwardAddText);
        if (shadowed)
        {
            simple(ForwardBaseScreenShadowText);
            simple(ForwardBaseDepthShadowText);
            simple(ShadowCasterText);
            simple(GBufferText);
            simple(PrePassBaseText);
            simple(PrePassFinalText);
        }
        // Every program: position, normal and first UV channel to in_POSITION0,
        // in_NORMAL0 and in_TEXCOORD0, as the unlit shader has them.
        for (FixtureShaderSlice& slice : plan.slices)
            for (size_t program = 0; program < slice.described.size(); program += 2)
                slice.described[program].channels = {{0, 12}, {1, 13}, {3, 15}};
        plan.slices.push_back(LitVulkanSlice(plan.slices[0].described.size()));
        PassPlan base{"FORWARD", "ForwardBase"};
        base.variants.push_back({0, {}});
        PassPlan add{"FORWARD_DELTA", "ForwardAdd"};
        add.srcBlend = 1.0f;
        add.destBlend = 1.0f;
        add.depthWrite = false;
        add.variants.push_back({2, {}});
        plan.passes.push_back(base);
        plan.passes.push_back(add);
        if (shadowed)
        {
            for (FixtureShaderSlice& slice : plan.slices)
            {
                slice.described[4].keywords = slice.described[5].keywords = {"SHADOWS_SCREEN"};
                slice.described[6].keywords = slice.described[7].keywords = {"SHADOWS_DEPTH"};
            }
            plan.passes[0].variants.push_back({4, {"SHADOWS_SCREEN"}});
            plan.passes[0].variants.push_back({6, {"SHADOWS_DEPTH"}});
            PassPlan caster{"SHADOWCASTER", "ShadowCaster"};
            caster.variants.push_back({8, {}});
            plan.passes.push_back(caster);
            PassPlan gbuffer{"DEFERRED", "Deferred"};
            gbuffer.variants.push_back({10, {}});
            plan.passes.push_back(gbuffer);
            PassPlan prePassBase{"PREPASS", "PrePassBase"};
            prePassBase.variants.push_back({12, {}});
            plan.passes.push_back(prePassBase);
            PassPlan prePassFinal{"PREPASS_FINAL", "PrePassFinal"};
            prePassFinal.variants.push_back({14, {}});
            plan.passes.push_back(prePassFinal);
        }
        // The realtime-lightmapped base variants (and, shadowed, with each shadow), after
        // every other program. Vulkan's are the base programs they extend with the
        // lightmap in the ambient's place.
        struct Lightmapped
        {
            BaseShadow shadow;
            uint32_t extends;
            std::vector<std::string> keywords;
        };
        std::vector<Lightmapped> lightmapped = {{BaseShadow::None, 0, {"DYNAMICLIGHTMAP_ON"}}};
        if (shadowed)
        {
            lightmapped.push_back({BaseShadow::Screen, 4, {"SHADOWS_SCREEN", "DYNAMICLIGHTMAP_ON"}});
            lightmapped.push_back({BaseShadow::Depth, 6, {"SHADOWS_DEPTH", "DYNAMICLIGHTMAP_ON"}});
        }
        for (const Lightmapped& variant : lightmapped)
        {
            const uint32_t at = uint32_t(plan.slices[0].described.size());
            for (FixtureShaderSlice& slice : plan.slices)
            {
                if (slice.platform == kVulkanPlatform)
                {
                    slice.described.push_back(LightmappedVulkanProgram(slice.described[variant.extends], int(variant.shadow)));
                    slice.described.push_back(slice.described[variant.extends + 1]);
                }
                else
                {
                    const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
                    slice.described.push_back(
                        FixtureProgramText{ForwardBaseRealtimeLightmapText(slice.platform, variant.shadow), type, {}});
                    slice.described.back().channels = {{0, 12}, {1, 13}, {3, 15}};
                    slice.described.push_back(FixtureProgramText{std::string(), type, {}});
                }
                slice.described[at].keywords = slice.described[at + 1].keywords = variant.keywords;
            }
            plan.passes[0].variants.push_back({at, variant.keywords});
        }
        // The shadowed shader's META pass, last.
        if (shadowed)
        {
            const uint32_t at = uint32_t(plan.slices[0].described.size());
            for (FixtureShaderSlice& slice : plan.slices)
            {
                if (slice.platform == kVulkanPlatform)
                {
                    slice.described.push_back(MetaVulkanProgram());
                    slice.described.push_back(slice.described[1]);
                    continue;
                }
                const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
                slice.described.push_back(FixtureProgramText{MetaText(slice.platform), type, {}});
                slice.described.back().channels = {{0, 12}, {3, 15}};
                slice.described.push_back(FixtureProgramText{std::string(), type, {}});
            }
            PassPlan meta{"META", "Meta"};
            meta.culling = 0.0f;
            meta.variants.push_back({at, {}});
            plan.passes.push_back(meta);
            // The additive pass's spot light, bare and with its shadow map. The Vulkan
            // programs written here are the point light's (the tool writing game data
            // compiles the spot's from these texts in their place).
            for (const bool spotShadowed : {false, true})
            {
                const uint32_t spotAt = uint32_t(plan.slices[0].described.size());
                const std::vector<std::string> keywords =
                    spotShadowed ? std::vector<std::string>{"SPOT", "SHADOWS_DEPTH"} : std::vector<std::string>{"SPOT"};
                for (FixtureShaderSlice& slice : plan.slices)
                {
                    if (slice.platform == kVulkanPlatform)
                    {
                        slice.described.push_back(slice.described[2]);
                        slice.described.push_back(slice.described[3]);
                    }
                    else
                    {
                        const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
                        slice.described.push_back(FixtureProgramText{ForwardAddSpotText(slice.platform, spotShadowed), type, {}});
                        slice.described.back().channels = {{0, 12}, {1, 13}, {3, 15}};
                        slice.described.push_back(FixtureProgramText{std::string(), type, {}});
                    }
                    slice.described[spotAt].keywords = slice.described[spotAt + 1].keywords = keywords;
                }
                plan.passes[1].variants.push_back({spotAt, keywords});
            }
        }
        break;
    }
    case FixtureShaderKind::ScreenSpaceShadows:
    {
        plan.name = "Hidden/Internal-ScreenSpaceShadows";
        simple(ScreenSpaceShadowsText);
        // Position and the first two UV channels (the quad's corner and its far-plane ray).
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {3, 15}, {4, 16}};
        plan.slices.push_back(ScreenSpaceShadowsVulkanSlice());
        PassPlan pass{"COLLECT", nullptr};
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::DeferredShading:
    case FixtureShaderKind::PrePassLighting:
    {
        const bool deferred = kind == FixtureShaderKind::DeferredShading;
        plan.name = deferred ? "Hidden/Internal-DeferredShading" : "Hidden/Internal-PrePassLighting";
        auto keyed = [&](std::string (*text)(uint32_t), const std::vector<std::string>& keywords) {
            for (FixtureShaderSlice& slice : plan.slices)
            {
                const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
                slice.described.push_back(FixtureProgramText{text(slice.platform), type, keywords});
                slice.described.back().channels = {{0, 12}, {1, 13}};
                slice.described.push_back(FixtureProgramText{std::string(), type, keywords});
            }
        };
        // Each light pass: the directional program, then the point light's ("POINT"); the
        // spot light and shadowed variants follow.
        // The C++ sets the light passes' depth, stencil and culling itself.
        auto lightPass = [&](const char* name, uint32_t firstBlob) {
            PassPlan pass{name, nullptr};
            pass.depthWrite = false;
            pass.culling = 0.0f;
            pass.variants.push_back({firstBlob, {}});
            pass.variants.push_back({firstBlob + 2, {"POINT"}});
            return pass;
        };
        if (deferred)
        {
            keyed(DeferredDirectionalLightText, {});
            keyed(DeferredPointLightText, {"POINT"});
            simple(DeferredFinalText);
            for (FixtureShaderSlice& slice : plan.slices)
                slice.described[4].channels = {{0, 12}};
            keyed(DeferredLightTextOf<kFixtureLightSpot>, {"SPOT"});
            keyed(DeferredLightTextOf<kFixtureLightDirectionalScreenShadow>, {"SHADOWS_SCREEN"});
            keyed(DeferredLightTextOf<kFixtureLightSpotDepthShadow>, {"SPOT", "SHADOWS_DEPTH"});
            PassPlan light = lightPass("LIGHT", 0);
            light.variants.push_back({6, {"SPOT"}});
            light.variants.push_back({8, {"SHADOWS_SCREEN"}});
            light.variants.push_back({10, {"SPOT", "SHADOWS_DEPTH"}});
            light.srcBlendName = "_SrcBlend";
            light.destBlendName = "_DstBlend";
            plan.passes.push_back(light);
            // The final pass decodes only where the G-buffer pass drew (stencil bit 7).
            PassPlan decode{"FINAL", nullptr};
            decode.depthTest = 8.0f;
            decode.depthWrite = false;
            decode.culling = 0.0f;
            decode.stencilComp = 3.0f;
            decode.stencilReadMask = 128.0f;
            decode.stencilRefName = "_StencilNonBackground";
            decode.variants.push_back({4, {}});
            plan.passes.push_back(decode);
        }
        else
        {
            keyed(PrePassDirectionalLDRText, {});
            keyed(PrePassPointLDRText, {"POINT"});
            keyed(PrePassDirectionalHDRText, {});
            keyed(PrePassPointHDRText, {"POINT"});
            keyed(PrePassLightTextOf<kFixtureLightSpot, false>, {"SPOT"});
            keyed(PrePassLightTextOf<kFixtureLightDirectionalScreenShadow, false>, {"SHADOWS_SCREEN"});
            keyed(PrePassLightTextOf<kFixtureLightSpotDepthShadow, false>, {"SPOT", "SHADOWS_DEPTH"});
            keyed(PrePassLightTextOf<kFixtureLightSpot, true>, {"SPOT"});
            keyed(PrePassLightTextOf<kFixtureLightDirectionalScreenShadow, true>, {"SHADOWS_SCREEN"});
            keyed(PrePassLightTextOf<kFixtureLightSpotDepthShadow, true>, {"SPOT", "SHADOWS_DEPTH"});
            // LDR: the buffer starts white and each light multiplies in; HDR: it adds.
            PassPlan ldr = lightPass("LIGHT_LDR", 0);
            ldr.srcBlend = 2.0f;
            ldr.destBlend = 0.0f;
            PassPlan hdr = lightPass("LIGHT_HDR", 4);
            hdr.srcBlend = 1.0f;
            hdr.destBlend = 1.0f;
            // The spot light and the shadowed lights: programs 8-12 (LDR) and 14-18 (HDR).
            for (uint32_t i = 0; i < 2; ++i)
            {
                PassPlan& pass = i == 0 ? ldr : hdr;
                const uint32_t first = 8 + 6 * i;
                pass.variants.push_back({first, {"SPOT"}});
                pass.variants.push_back({first + 2, {"SHADOWS_SCREEN"}});
                pass.variants.push_back({first + 4, {"SPOT", "SHADOWS_DEPTH"}});
            }
            plan.passes.push_back(ldr);
            plan.passes.push_back(hdr);
        }
        plan.slices.push_back(LightingVulkanSlice(plan.slices[0], deferred));
        break;
    }
    case FixtureShaderKind::Color:
    {
        plan.name = "Fixture/Color";
        plan.colorProperty = true;
        AddProgram(plan, {}, ColorText, false);
        AddProgram(plan, {"FIXTURE_BROKEN"}, ColorText, true);
        plan.brokenPrograms = {2};
        PassPlan pass{"COLOR", nullptr};
        pass.srcBlend = 5.0f;
        pass.destBlend = 10.0f;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        pass.variants.push_back({2, {"FIXTURE_BROKEN"}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Broken:
    {
        plan.name = "Fixture/Broken";
        plan.colorProperty = true;
        AddProgram(plan, {}, ColorText, true);
        plan.brokenPrograms = {0};
        PassPlan pass{"BROKEN", nullptr};
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::BlitCopy:
    case FixtureShaderKind::ConvertTexture:
    {
        const bool copy = kind == FixtureShaderKind::BlitCopy;
        plan.name = copy ? "Hidden/BlitCopy" : "Hidden/ConvertTexture";
        // The copy's tint (white unless a material sets it), for custom render
        // textures initialised from a texture.
        plan.colorProperty = copy;
        plan.mainTexProperty = true;
        plan.mainTexDimension = copy ? 2 : 4;
        simple(copy ? BlitCopyText : ConvertTextureText);
        // The copy's Vulkan program is the unlit one: the texture tinted by _Color.
        if (copy)
            plan.slices.push_back(UnlitVulkanSlice());
        PassPlan pass{copy ? "BLIT" : "CONVERT", nullptr};
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::VRDistortion:
    {
        // The copy's programs: the grid's vertices carry the distorted positions and
        // the eye's UVs.
        plan.name = "Hidden/VR/Internal-VRDistortion";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        simple(BlitCopyText);
        plan.slices.push_back(UnlitVulkanSlice());
        PassPlan pass{"DISTORT", nullptr};
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::VRBlitTexArraySlice:
    case FixtureShaderKind::BlitToDepth:
    case FixtureShaderKind::BlitToDepthMSAA:
    case FixtureShaderKind::VRBlitTexArraySliceToDepth:
    case FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA:
    {
        const bool array = kind == FixtureShaderKind::VRBlitTexArraySlice || kind == FixtureShaderKind::VRBlitTexArraySliceToDepth ||
            kind == FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA;
        const bool multisampled = kind == FixtureShaderKind::BlitToDepthMSAA || kind == FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA;
        const bool toDepth = kind != FixtureShaderKind::VRBlitTexArraySlice;
        plan.name = kind == FixtureShaderKind::VRBlitTexArraySlice ? "Hidden/VR/BlitTexArraySlice"
            : kind == FixtureShaderKind::BlitToDepth                ? "Hidden/BlitToDepth"
            : kind == FixtureShaderKind::BlitToDepthMSAA            ? "Hidden/BlitToDepth_MSAA"
            : kind == FixtureShaderKind::VRBlitTexArraySliceToDepth ? "Hidden/VR/BlitTexArraySliceToDepth"
                                                                    : "Hidden/VR/BlitTexArraySliceToDepth_MSAA";
        plan.mainTexProperty = true;
        plan.mainTexDimension = array ? 5 : 2;
        if (array)
            plan.floats = {{"_ArraySliceIndex", 0.0f}};
        // OpenGL ES 3.0 has no multisampled samplers.
        if (multisampled)
            plan.slices.pop_back();
        for (FixtureShaderSlice& slice : plan.slices)
        {
            const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
            slice.described.push_back(FixtureProgramText{XRBlitText(slice.platform, array, multisampled, toDepth), type, {}});
            slice.described.push_back(FixtureProgramText{std::string(), type, {}});
        }
        std::vector<FixtureConstantBuffer> buffers = {{"VGlobals", 144,
            {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}}, 0u | (1u << 26)}};
        if (array)
            buffers.push_back({"PGlobals", 16, {{"_ArraySliceIndex", 0, 1, false}}, 1u | (1u << 27)});
        plan.slices.push_back(VulkanSliceOf(UnlitVulkanVertexStage(), XRBlitVulkanFragmentStage(array, multisampled, toDepth),
            {{0, 12}, {3, 15}}, buffers, {{"_MainTex", 2u | (1u << 27), array ? 5u : 2u, multisampled}}));
        PassPlan pass{toDepth ? "BLIT_TO_DEPTH" : "BLIT_SLICE", nullptr};
        pass.depthTest = 8.0f;
        pass.depthWrite = toDepth;
        pass.colorMask = toDepth ? 0.0f : 15.0f;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::UnlitColor:
    case FixtureShaderKind::GIDebugTextureUV:
    case FixtureShaderKind::GIDebugUVLayout:
    {
        const bool preview = kind == FixtureShaderKind::GIDebugTextureUV;
        plan.name = kind == FixtureShaderKind::UnlitColor ? "Unlit/Color" : preview ? "Hidden/GIDebug/TextureUV" : "Hidden/GIDebug/UV1sAsPositions";
        plan.colorProperty = !preview;
        plan.mainTexProperty = preview;
        simple(kind == FixtureShaderKind::UnlitColor ? UnlitColorText : preview ? GIDebugTextureUVText : GIDebugUVLayoutText);
        if (kind != FixtureShaderKind::UnlitColor)
            for (FixtureShaderSlice& slice : plan.slices)
                slice.described[0].channels = {{0, 12}, {3, 15}};
        PassPlan pass{"GIDEBUG", nullptr};
        if (!preview)
        {
            pass.srcBlend = 5.0f;
            pass.destBlend = 10.0f;
        }
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::BlitCopyWithDepth:
    {
        plan.name = "Hidden/BlitCopyWithDepth";
        plan.mainTexProperty = true;
        plan.secondTexture = "_dname";
        simple(BlitCopyWithDepthText);
        plan.slices.push_back(VulkanSliceOf(UnlitVulkanVertexStage(), BlitCopyWithDepthVulkanFragmentStage(), {{0, 12}, {3, 15}},
            {{"VGlobals", 144,
                {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}}, 0u | (1u << 26)}},
            {{"_MainTex", 2u | (1u << 27), 2}, {"_dname", 3u | (1u << 27), 2}}));
        PassPlan pass{"BLIT_DEPTH", nullptr};
        pass.depthTest = 8.0f;
        pass.depthWrite = true;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::VideoDecode:
    {
        plan.name = "Hidden/VideoDecode";
        plan.mainTexProperty = true;
        plan.secondTexture = "_SecondTex";
        plan.moreTextures = {"_ThirdTex"};
        simple(VideoDecodeText<0>);
        simple(VideoDecodeText<1>);
        simple(VideoDecodeText<2>);
        simple(VideoDecodeText<3>);
        simple(VideoDecodeText<4>);
        simple(VideoDecodeText<5>);
        simple(VideoDecodeText<6>);
        simple(VideoDecodeText<7>);
        static const char* const kNames[8] = {"YCbCr_TO_RGB1", "YCbCrA_TO_RGBAFull", "YCbCrA_TO_RGBA", "Flip_RGBA_To_RGBA",
            "Flip_RGBASplit_To_RGBA", "Flip_SemiPlanarYCbCr_To_RGB1", "Flip_SemiPlanarYCbCrA_To_RGBA", "Composite_RGBA_TO_RGBA"};
        for (uint32_t index = 0; index < 8; ++index)
        {
            PassPlan pass{kNames[index], nullptr};
            pass.depthWrite = false;
            pass.culling = 0.0f;
            if (index == 7)
            {
                // Over what the camera drew, behind its geometry on the far plane.
                pass.depthTest = 4.0f;
                pass.srcBlend = 5.0f;
                pass.destBlend = 10.0f;
            }
            else
                pass.depthTest = 8.0f;
            pass.variants.push_back({2 * index, {}});
            plan.passes.push_back(pass);
        }
        break;
    }
    case FixtureShaderKind::Compositing:
    case FixtureShaderKind::Mask:
    {
        const bool compositing = kind == FixtureShaderKind::Compositing;
        plan.name = compositing ? "Hidden/Compositing" : "Fixture/Mask";
        plan.mainTexProperty = true;
        plan.secondTexture = compositing ? "_SecondTex" : "_Mask";
        simple(compositing ? CompositingText : MaskText);
        PassPlan pass{compositing ? "COMPOSITE" : "MASK", nullptr};
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::SampleVolume:
    case FixtureShaderKind::SampleArray:
    {
        const bool volume = kind == FixtureShaderKind::SampleVolume;
        plan.name = volume ? "Fixture/SampleVolume" : "Fixture/SampleArray";
        plan.mainTexProperty = true;
        plan.mainTexDimension = volume ? 3 : 5;
        simple(volume ? SampleVolumeText : SampleArrayText);
        PassPlan pass{};
        pass.name = "SAMPLE";
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::CubeBlend:
    case FixtureShaderKind::CubeCopy:
    case FixtureShaderKind::CubeBlur:
    {
        plan.name = kind == FixtureShaderKind::CubeBlend ? "Hidden/CubeBlend" : kind == FixtureShaderKind::CubeCopy ? "Hidden/CubeCopy" : "Hidden/CubeBlur";
        plan.mainTexProperty = kind != FixtureShaderKind::CubeBlend;
        plan.mainTexDimension = 4;
        simple(kind == FixtureShaderKind::CubeBlend ? CubeBlendText : kind == FixtureShaderKind::CubeCopy ? CubeCopyText : CubeBlurText);
        PassPlan pass{"CUBE", nullptr};
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::TerrainDiffuse:
    case FixtureShaderKind::TerrainDiffuseAddPass:
    case FixtureShaderKind::Diffuse:
    {
        const bool addPass = kind == FixtureShaderKind::TerrainDiffuseAddPass;
        const bool terrain = kind == FixtureShaderKind::TerrainDiffuse || addPass;
        plan.name = addPass ? "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass" : terrain ? "Nature/Terrain/Diffuse" : "Diffuse";
        if (terrain)
            plan.moreTextures = {"_Control", "_Splat0", "_Splat1", "_Splat2", "_Splat3"};
        else
        {
            plan.colorProperty = true;
            plan.mainTexProperty = true;
        }
        simple(terrain ? TerrainDiffuseText : DiffuseText);
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {1, 13}, {3, 15}};
        PassPlan pass{terrain ? "TERRAIN" : "DIFFUSE", nullptr};
        if (addPass)
        {
            pass.srcBlend = 1.0f;
            pass.destBlend = 1.0f;
            pass.depthTest = 3.0f;
            pass.depthWrite = false;
        }
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::TreeLit:
    case FixtureShaderKind::TreeRendertex:
    {
        const bool lit = kind == FixtureShaderKind::TreeLit;
        plan.name = lit ? "Nature/Soft Occlusion" : "Hidden/Nature/Soft Occlusion Rendertex";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        if (lit)
            plan.dependencies = {{"BillboardShader", "Hidden/Nature/Soft Occlusion Rendertex"}};
        simple(TreeLitText);
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {1, 13}, {3, 15}};
        PassPlan pass{"TREE", nullptr};
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::SpeedTreeWind:
    {
        plan.name = "Nature/SpeedTree";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        plan.floats = {{"_WindQuality", 0.0f}};
        simple(SpeedTreeWindText);
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {1, 13}, {3, 15}};
        PassPlan pass{"TREE", nullptr};
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::BillboardTree:
    case FixtureShaderKind::CameraFacingBillboardTree:
    {
        const bool facing = kind == FixtureShaderKind::CameraFacingBillboardTree;
        plan.name = facing ? "Hidden/TerrainEngine/CameraFacingBillboardTree" : "Hidden/TerrainEngine/BillboardTree";
        plan.mainTexProperty = true;
        plan.queue = "AlphaTest";
        simple(facing ? CameraFacingBillboardTreeText : BillboardTreeText);
        // Position, colour and the two UV channels.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}, {3, 15}, {4, 16}};
        PassPlan pass{"BILLBOARD", nullptr};
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::DetailGrass:
    case FixtureShaderKind::DetailVertexLit:
    case FixtureShaderKind::DetailBillboard:
    {
        const bool billboard = kind == FixtureShaderKind::DetailBillboard;
        plan.name = billboard                                     ? "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"
                    : kind == FixtureShaderKind::DetailVertexLit ? "Hidden/TerrainEngine/Details/Vertexlit"
                                                                  : "Hidden/TerrainEngine/Details/WavingDoublePass";
        plan.mainTexProperty = true;
        plan.floats = {{"_Cutoff", 0.375f}};
        plan.queue = "AlphaTest";
        simple(billboard ? DetailBillboardText : DetailMeshText);
        // Position, normal, colour, the atlas coordinates and (billboards) the corners.
        for (FixtureShaderSlice& slice : plan.slices)
        {
            slice.described[0].channels = {{0, 12}, {1, 13}, {2, 14}, {3, 15}};
            if (billboard)
                slice.described[0].channels.push_back({7, 19});
        }
        PassPlan pass{"DETAIL", nullptr};
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Unlit:
    {
        plan.name = "Quarn/Unlit";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        simple(UnlitText);
        // The mesh's position, normal and first UV channel, to the attributes the
        // GLSL names in_POSITION0, in_NORMAL0 and in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {1, 13}, {3, 15}};
        plan.slices.push_back(UnlitVulkanSlice());
        PassPlan pass{"UNLIT", nullptr};
        // Both faces: the depth test alone decides what shows.
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Billboard:
    {
        plan.name = "Fixture/Billboard";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        simple(BillboardText);
        // Position and the first two UV channels, to in_POSITION0, in_TEXCOORD0 and
        // in_TEXCOORD1.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {3, 15}, {4, 16}};
        PassPlan pass{"BILLBOARD", nullptr};
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::StencilWrite:
    {
        plan.name = "Hidden/Internal-StencilWrite";
        simple(StencilWriteText);
        PassPlan pass{"STENCILWRITE", nullptr};
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::GUITexture:
    {
        plan.name = "Hidden/Internal-GUITexture";
        plan.mainTexProperty = true;
        simple(GUITextureText);
        // Position, colour and first UV channel, to in_POSITION0, in_COLOR0 and
        // in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}, {3, 15}};
        PassPlan pass{"GUITEXTURE", nullptr};
        pass.srcBlend = 5.0f;
        pass.destBlend = 10.0f;
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::SpriteDefault:
    case FixtureShaderKind::Particles:
    {
        const bool particles = kind == FixtureShaderKind::Particles;
        plan.name = particles ? "Quarn/Particles" : "Sprites/Default";
        plan.mainTexProperty = true;
        plan.queue = "Transparent";
        AddProgram(plan, {}, UIDefaultText, false);
        // Position, colour and first UV channel, to in_POSITION0, in_COLOR0 and
        // in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}, {3, 15}};
        PassPlan pass{particles ? "PARTICLES" : "SPRITE", nullptr};
        pass.srcBlend = 5.0f;
        pass.destBlend = 10.0f;
        // Particles hide behind the scene's geometry (less-or-equal); sprites always pass.
        pass.depthTest = particles ? 4.0f : 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Flare:
    {
        plan.name = "Hidden/Internal-Flare";
        // No _FlareTexture property: the flare layer sets it globally per flare texture,
        // and a material property would hide it.
        simple(FlareText);
        // Position, colour and first UV channel, to in_POSITION0, in_COLOR0 and in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}, {3, 15}};
        PassPlan pass{"FLARE", nullptr};
        pass.srcBlend = 1.0f;
        pass.destBlend = 1.0f;
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Skybox6:
    {
        plan.name = "Quarn/Skybox6";
        for (int32_t face = 0; face < 6; ++face)
            for (FixtureShaderSlice& slice : plan.slices)
            {
                const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
                slice.described.push_back(FixtureProgramText{SkyFaceText(slice.platform, face), type, {}});
                slice.described.push_back(FixtureProgramText{std::string(), type, {}});
            }
        // The box's position and first UV channel, to in_POSITION0 and in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            for (size_t program = 0; program < slice.described.size(); program += 2)
                slice.described[program].channels = {{0, 12}, {3, 15}};
        static const char* const kFaceNames[6] = {"FRONT", "BACK", "LEFT", "RIGHT", "UP", "DOWN"};
        for (uint32_t face = 0; face < 6; ++face)
        {
            PassPlan pass{kFaceNames[face], nullptr};
            pass.depthTest = 4.0f;
            pass.depthWrite = false;
            pass.culling = 0.0f;
            pass.variants.push_back({face * 2, {}});
            plan.passes.push_back(pass);
        }
        break;
    }
    case FixtureShaderKind::UIDefault:
    case FixtureShaderKind::UIDefaultETC1:
    case FixtureShaderKind::UIOverdraw:
    {
        const bool overdraw = kind == FixtureShaderKind::UIOverdraw;
        plan.name = kind == FixtureShaderKind::UIDefault ? "UI/Default" : overdraw ? "Hidden/UI/Overdraw" : "UI/DefaultETC1";
        plan.mainTexProperty = true;
        // Blended, without depth writes: drawn after the scene's opaque geometry.
        plan.queue = "Transparent";
        std::string (*text)(uint32_t, bool) = kind == FixtureShaderKind::UIDefault ? UIDefaultText : overdraw ? UIOverdrawText : UIDefaultETC1Text;
        AddProgram(plan, {}, text, false);
        AddProgram(plan, {"QUARN_UI_CLIP_RECT"}, text, true);
        // Position, colour and first UV channel, to in_POSITION0, in_COLOR0 and
        // in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            for (size_t program = 0; program < slice.described.size(); program += 2)
                slice.described[program].channels = {{0, 12}, {2, 14}, {3, 15}};
        PassPlan pass{overdraw ? "OVERDRAW" : "UI", nullptr};
        pass.srcBlend = overdraw ? 1.0f : 5.0f;
        pass.destBlend = overdraw ? 1.0f : 10.0f;
        // The canvas sets the depth test: always for overlays, less-or-equal in a scene.
        pass.depthTestName = "quarn_GUIZTestMode";
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        pass.variants.push_back({2, {"QUARN_UI_CLIP_RECT"}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::Font:
    {
        plan.name = "Quarn/Font";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        simple(FontText);
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}, {3, 15}};
        PassPlan pass{"FONT", nullptr};
        pass.srcBlend = 5.0f;
        pass.destBlend = 10.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::GUIBlit:
    case FixtureShaderKind::GUIClip:
    case FixtureShaderKind::GUIClipText:
    case FixtureShaderKind::GUIRoundedRect:
    {
        plan.name = kind == FixtureShaderKind::GUIBlit   ? "Hidden/Internal-GUITextureBlit"
                  : kind == FixtureShaderKind::GUIClip   ? "Hidden/Internal-GUITextureClip"
                  : kind == FixtureShaderKind::GUIClipText ? "Hidden/Internal-GUITextureClipText"
                                                           : "Hidden/Internal-GUIRoundedRect";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        simple(kind == FixtureShaderKind::GUIBlit       ? GUIBlitText
               : kind == FixtureShaderKind::GUIClipText ? GUIClipTextText
               : kind == FixtureShaderKind::GUIClip     ? GUIClipText
                                                        : GUIRoundedRectText);
        // Position, colour and first UV channel, to in_POSITION0, in_COLOR0 and
        // in_TEXCOORD0.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}, {3, 15}};
        PassPlan pass{"GUI", nullptr};
        pass.srcBlend = 5.0f;
        pass.destBlend = 10.0f;
        pass.depthTest = 8.0f;
        pass.depthWrite = false;
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::ForwardLitReflective:
    {
        plan.name = "Quarn/ForwardLitReflective";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        simple(ReflectiveBaseText);
        simple(ForwardAddText);
        for (FixtureShaderSlice& slice : plan.slices)
            for (size_t program = 0; program < slice.described.size(); program += 2)
                slice.described[program].channels = {{0, 12}, {1, 13}, {3, 15}};
        PassPlan base{"FORWARD", "ForwardBase"};
        base.variants.push_back({0, {}});
        PassPlan add{"FORWARD_DELTA", "ForwardAdd"};
        add.srcBlend = 1.0f;
        add.destBlend = 1.0f;
        add.depthWrite = false;
        add.variants.push_back({2, {}});
        plan.passes.push_back(base);
        plan.passes.push_back(add);
        break;
    }
    case FixtureShaderKind::NoFragment:
    {
        plan.name = "Fixture/NoFragment";
        simple(ErrorText);
        PassPlan pass{"VERTEX_ONLY", "ForwardBase"};
        pass.fragment = false;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    }
    AddCompiledVulkanPrograms(plan);
    return plan;
}

void FillParsedForm(Shader& shader, const ShaderPlan& plan)
{
    shader.SetName(plan.name);
    SerializedShader& form = shader.GetOrCreateParsedForm();
    form = SerializedShader();
    form.m_Name = plan.name;
    if (plan.colorProperty)
    {
        SerializedProperty color;
        color.m_Name = "_Color";
        color.m_Description = "Color";
        color.m_Type = kSerializedPropColor;
        for (float& value : color.m_DefValue)
            value = 1.0f;
        form.m_PropInfo.m_Props.push_back(color);
    }
    if (plan.mainTexProperty)
    {
        SerializedProperty texture;
        texture.m_Name = "_MainTex";
        texture.m_Description = "Albedo";
        texture.m_Type = kSerializedPropTexture;
        texture.m_DefTexture.m_DefaultName = "white";
        texture.m_DefTexture.m_TexDim = plan.mainTexDimension;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    if (plan.secondTexture != nullptr)
    {
        SerializedProperty texture;
        texture.m_Name = plan.secondTexture;
        texture.m_Description = plan.secondTexture;
        texture.m_Type = kSerializedPropTexture;
        texture.m_DefTexture.m_DefaultName = "black";
        texture.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    for (const char* name : plan.moreTextures)
    {
        SerializedProperty texture;
        texture.m_Name = name;
        texture.m_Description = name;
        texture.m_Type = kSerializedPropTexture;
        texture.m_DefTexture.m_DefaultName = "black";
        texture.m_DefTexture.m_TexDim = 2;
        form.m_PropInfo.m_Props.push_back(texture);
    }
    for (const auto& [name, value] : plan.floats)
    {
        SerializedProperty number;
        number.m_Name = name;
        number.m_Description = name;
        number.m_Type = kSerializedPropFloat;
        number.m_DefValue[0] = value;
        form.m_PropInfo.m_Props.push_back(number);
    }
    SerializedSubShader sub;
    sub.m_Tags.tags[GetShaderTagID(EngineString("RenderType"))] = GetShaderTagID(EngineString("Opaque"));
    if (plan.queue != nullptr)
        sub.m_Tags.tags[GetShaderTagID(EngineString("Queue"))] = GetShaderTagID(EngineString(plan.queue));
    for (const PassPlan& planned : plan.passes)
    {
        SerializedPass pass;
        SerializedShaderState& state = pass.m_State;
        state.m_Name = planned.name;
        state.zClip.val = planned.depthClip ? 1.0f : 0.0f;
        state.zTest.val = planned.depthTest;
        if (planned.depthTestName != nullptr)
            state.zTest.name.Init(planned.depthTestName);
        state.zWrite.val = planned.depthWrite ? 1.0f : 0.0f;
        state.culling.val = planned.culling;
        state.rtBlend[0].srcBlend.val = planned.srcBlend;
        state.rtBlend[0].destBlend.val = planned.destBlend;
        state.rtBlend[0].srcBlendAlpha.val = planned.srcBlend;
        state.rtBlend[0].destBlendAlpha.val = planned.destBlend;
        state.rtBlend[0].colMask.val = planned.colorMask;
        if (planned.srcBlendName != nullptr)
            for (SerializedShaderFloatValue* value : {&state.rtBlend[0].srcBlend, &state.rtBlend[0].srcBlendAlpha})
                value->name.Init(planned.srcBlendName);
        if (planned.destBlendName != nullptr)
            for (SerializedShaderFloatValue* value : {&state.rtBlend[0].destBlend, &state.rtBlend[0].destBlendAlpha})
                value->name.Init(planned.destBlendName);
        for (SerializedStencilOp* op : {&state.stencilOp, &state.stencilOpFront, &state.stencilOpBack})
        {
            op->comp.val = planned.stencilComp;
            op->pass.val = planned.stencilPass;
        }
        state.stencilReadMask.val = planned.stencilReadMask;
        if (planned.stencilRefName != nullptr)
            state.stencilRef.name.Init(planned.stencilRefName);
        state.stencilWriteMask.val = 255.0f;
        if (planned.lightMode != nullptr)
            state.m_Tags.tags[kShaderTagLightMode] = GetShaderTagID(EngineString(planned.lightMode));
        pass.m_ProgramMask = 1u << kPassProgramVertex;
        if (planned.fragment)
            pass.m_ProgramMask |= 1u << kPassProgramFragment;
        for (const PassPlan::Variant& variant : planned.variants)
        {
            pass.m_Programs[kPassProgramVertex].m_SubPrograms.push_back(BlobRecord(variant.vertexBlob));
            if (planned.fragment)
                pass.m_Programs[kPassProgramFragment].m_SubPrograms.push_back(BlobRecord(variant.vertexBlob + 1));
        }
        pass.m_HasInstancingVariant = planned.instancingVariant;
        sub.m_Passes.push_back(pass);
    }
    form.m_SubShaders.push_back(sub);
    for (const auto& [role, target] : plan.dependencies)
    {
        SerializedShaderDependency dependency;
        dependency.from = role;
        dependency.to = target;
        form.m_Dependencies.push_back(dependency);
    }
}

Shader* ProduceShader()
{
    return static_cast<Shader*>(Object::Produce(&Shader::s_TypeRecord, &Shader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The stored material: the engine's fields with the shader reference as a file-local
// {file id 0, path id} pair and the saved maps by name.
struct StoredColorValue
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r", 1);
        transfer.Transfer(g, "g", 1);
        transfer.Transfer(b, "b", 1);
        transfer.Transfer(a, "a", 1);
    }
    float r = 0, g = 0, b = 0, a = 0;
};

struct LocalShaderReference
{
    static const char* GetTypeString() { return "PPtr<Shader>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fileID, "m_FileID", 0x800001);
        transfer.Transfer(pathID, "m_PathID", 0x800001);
    }
    int32_t fileID = 0;
    int64_t pathID = 0;
};

struct StoredVector2Value
{
    static const char* GetTypeString() { return "Vector2f"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(x, "x");
        transfer.Transfer(y, "y");
    }
    float x = 0, y = 0;
};

struct LocalTextureReference
{
    static const char* GetTypeString() { return "PPtr<Texture>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(fileID, "m_FileID", 0x800001);
        transfer.Transfer(pathID, "m_PathID", 0x800001);
    }
    int32_t fileID = 0;
    int64_t pathID = 0;
};

struct StoredTexEnvValue
{
    static const char* GetTypeString() { return "QuarnTexEnv"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(texture, "m_Texture");
        transfer.Transfer(scale, "m_Scale", 0x200000);
        transfer.Transfer(offset, "m_Offset", 0x200000);
    }
    LocalTextureReference texture;
    StoredVector2Value scale{1.0f, 1.0f};
    StoredVector2Value offset;
};

struct StoredSheet
{
    static const char* GetTypeString() { return "QuarnPropertySheet"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(textures, "m_TexEnvs");
        transfer.Transfer(floats, "m_Floats");
        transfer.Transfer(colors, "m_Colors");
    }
    std::map<EngineString, StoredTexEnvValue> textures;
    std::map<EngineString, float> floats;
    std::map<EngineString, StoredColorValue> colors;
};

struct StoredMaterialRecord
{
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(shader, "m_Shader");
        transfer.Transfer(keywords, "m_ShaderKeywords");
        transfer.Transfer(lightmapFlags, "m_LightmapFlags");
        transfer.Transfer(instancing, "m_EnableInstancingVariants");
        transfer.Transfer(doubleSided, "m_DoubleSidedGI");
        transfer.Align();
        transfer.Transfer(queue, "m_CustomRenderQueue");
        transfer.Transfer(tagMap, "stringTagMap");
        transfer.Transfer(passes, "disabledShaderPasses");
        transfer.Align();
        transfer.Transfer(sheet, "m_SavedProperties");
    }
    EngineString name;
    LocalShaderReference shader;
    EngineString keywords;
    uint32_t lightmapFlags = 4;
    bool instancing = false;
    bool doubleSided = false;
    int32_t queue = -1;
    std::map<EngineString, EngineString> tagMap;
    std::vector<EngineString> passes;
    StoredSheet sheet;
};
} // namespace

std::string FixtureShaderText(FixtureShaderKind kind, int pass, uint32_t platform)
{
    const ShaderPlan plan = Plan(kind);
    for (const FixtureShaderSlice& slice : plan.slices)
    {
        if (slice.platform == platform)
            return slice.described[size_t(plan.passes[size_t(pass)].variants[0].vertexBlob)].code;
    }
    return std::string();
}

std::vector<uint8_t> StoreFixtureShader(FixtureShaderKind kind, bool bigEndian)
{
    const ShaderPlan plan = Plan(kind);
    Shader* shader = ProduceShader();
    FillParsedForm(*shader, plan);
    const std::vector<uint8_t> bytes = StoreShaderWithSlices(*shader, PackFixtureSlices(plan.slices), bigEndian);
    DeleteObject(shader);
    return bytes;
}

Shader* MakeFixtureShader(FixtureShaderKind kind)
{
    const std::vector<uint8_t> stored = StoreFixtureShader(kind);
    Shader* shader = ProduceShader();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(stored.data(), stored.data() + stored.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(kReadWriteFromSerializedFile, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    shader->Transfer(transfer);
    shader->AwakeOnLoadThread();
    shader->Awake(0);
    return shader;
}

std::vector<uint8_t> StoreFixtureMaterial(const FixtureMaterialValues& values)
{
    StoredMaterialRecord record;
    record.name = values.name.c_str();
    record.shader.pathID = values.shaderLocalID;
    record.keywords = values.keywords.c_str();
    for (const auto& [name, value] : values.floats)
        record.sheet.floats[EngineString(name.c_str())] = value;
    for (const auto& [name, localID] : values.textures)
        record.sheet.textures[EngineString(name.c_str())].texture.pathID = localID;
    for (const auto& [name, value] : values.colors)
    {
        StoredColorValue color;
        color.r = value.size() > 0 ? value[0] : 0.0f;
        color.g = value.size() > 1 ? value[1] : 0.0f;
        color.b = value.size() > 2 ? value[2] : 0.0f;
        color.a = value.size() > 3 ? value[3] : 0.0f;
        record.sheet.colors[EngineString(name.c_str())] = color;
    }
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(kReadWriteFromSerializedFile, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    record.Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string SkinningKernelSource(uint32_t index)
{
    const uint32_t bones = index / 4 == 0 ? 1 : index / 4 == 1 ? 2 : 4;
    const bool normals = (index & 1u) != 0;
    const bool tangents = (index & 2u) != 0;
    const uint32_t stride = 3 + (normals ? 3 : 0) + (tangents ? 4 : 0);
    std::string text = "#version 430\n"
                       "layout(local_size_x = 64) in;\n"
                       "layout(std140, binding = 0) uniform SkinParams { uint g_VertCount; };\n"
                       "layout(std430, binding = 0) readonly buffer g_mBones { mat4 bones[]; };\n"
                       "layout(std430, binding = 1) readonly buffer g_SourceVBO { float sourceVertices[]; };\n"
                       "layout(std430, binding = 2) readonly buffer g_SourceSkin { uint influences[]; };\n"
                       "layout(std430, binding = 3) writeonly buffer g_MeshVertsOut { float outputVertices[]; };\n"
                       "vec3 Read3(uint at) { return vec3(sourceVertices[at], sourceVertices[at + 1u], sourceVertices[at + 2u]); }\n"
                       "void Write3(uint at, vec3 v) { outputVertices[at] = v.x; outputVertices[at + 1u] = v.y; outputVertices[at + 2u] = v.z; }\n"
                       "void main() {\n"
                       "    uint v = gl_GlobalInvocationID.x;\n"
                       "    if (v >= g_VertCount) return;\n";
    if (bones == 1)
        text += "    mat4 m = bones[influences[v]];\n";
    else
    {
        const std::string count = std::to_string(bones);
        text += "    uint at = v * " + std::to_string(bones * 2) + "u;\n"
                "    mat4 m = mat4(0.0);\n"
                "    for (uint i = 0u; i < " + count + "u; ++i)\n"
                "        m += bones[influences[at + " + count + "u + i]] * uintBitsToFloat(influences[at + i]);\n";
    }
    text += "    uint s = v * " + std::to_string(stride) + "u;\n"
            "    Write3(s, (m * vec4(Read3(s), 1.0)).xyz);\n";
    uint32_t offset = 3;
    if (normals)
    {
        text += "    Write3(s + 3u, mat3(m) * Read3(s + 3u));\n";
        offset += 3;
    }
    if (tangents)
    {
        const std::string at = "s + " + std::to_string(offset) + "u";
        text += "    Write3(" + at + ", mat3(m) * Read3(" + at + "));\n"
                "    outputVertices[" + at + " + 3u] = sourceVertices[" + at + " + 3u];\n";
    }
    text += "}\n";
    return text;
}

std::vector<uint8_t> StoreSkinningComputeShader()
{
    ComputeShader* shader = static_cast<ComputeShader*>(
        Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    shader->SetName("internalskinning.compute");
    ComputeShaderVariant& variant = shader->GetVariants().emplace_back();
    variant.targetRenderer = kGfxRendererOpenGLCore;
    variant.targetLevel = 10;
    static const char* const kNames[4] = {"", "N", "T", "NT"};
    for (uint32_t k = 0; k < kSkinningKernelCount; ++k)
    {
        ComputeShaderKernel& kernel = variant.kernels.emplace_back();
        kernel.name = FastPropertyName((std::string("Skin") + std::to_string(k / 4 == 0 ? 1 : k / 4 == 1 ? 2 : 4) + kNames[k % 4]).c_str());
        const std::string code = SkinningKernelSource(k);
        kernel.code.assign(reinterpret_cast<const uint8_t*>(code.data()), reinterpret_cast<const uint8_t*>(code.data()) + code.size());
        for (uint32_t& size : kernel.threadGroupSize)
            size = 1;
        kernel.threadGroupSize[0] = 64;
    }
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(kReadWriteFromSerializedFile, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    shader->Transfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    DeleteObject(shader);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

ComputeShader* MakeSkinningComputeShader()
{
    const std::vector<uint8_t> stored = StoreSkinningComputeShader();
    ComputeShader* shader = static_cast<ComputeShader*>(
        Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(stored.data(), stored.data() + stored.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(kReadWriteFromSerializedFile, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    shader->Transfer(transfer);
    shader->Awake(0);
    return shader;
}

std::string WriteBuiltinShaderResources(const std::string& folder, bool deferredShaders)
{
    Shader* treeShader = ProduceShader();
    TypeTree shaderTree;
    GenerateTypeTree(*treeShader, shaderTree, kReadWriteFromSerializedFile);
    DeleteObject(treeShader);
    mkdir((folder + "/Resources").c_str(), 0755);
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    const int32_t type = writer.AddType(48, &shaderTree);
    const std::vector<uint8_t> error = StoreFixtureShader(FixtureShaderKind::Error);
    const std::vector<uint8_t> clear = StoreFixtureShader(FixtureShaderKind::Clear);
    writer.AddObjectData(17, type, error.data(), error.size());
    writer.AddObjectData(68, type, clear.data(), clear.size());
    const std::vector<uint8_t> blit = StoreFixtureShader(FixtureShaderKind::BlitCopy);
    const std::vector<uint8_t> convert = StoreFixtureShader(FixtureShaderKind::ConvertTexture);
    writer.AddObjectData(kBuiltinBlitCopyLocalID, type, blit.data(), blit.size());
    writer.AddObjectData(kBuiltinConvertTextureLocalID, type, convert.data(), convert.size());
    const std::vector<uint8_t> guiTexture = StoreFixtureShader(FixtureShaderKind::GUITexture);
    writer.AddObjectData(kBuiltinGUITextureLocalID, type, guiTexture.data(), guiTexture.size());
    const std::vector<uint8_t> standard = StoreFixtureShader(FixtureShaderKind::Standard);
    writer.AddObjectData(kBuiltinStandardLocalID, type, standard.data(), standard.size());
    const std::vector<uint8_t> stencilWrite = StoreFixtureShader(FixtureShaderKind::StencilWrite);
    writer.AddObjectData(kBuiltinStencilWriteLocalID, type, stencilWrite.data(), stencilWrite.size());
    const std::vector<uint8_t> compositing = StoreFixtureShader(FixtureShaderKind::Compositing);
    writer.AddObjectData(kBuiltinCompositingLocalID, type, compositing.data(), compositing.size());
    const std::vector<uint8_t> videoDecode = StoreFixtureShader(FixtureShaderKind::VideoDecode);
    writer.AddObjectData(kBuiltinVideoDecodeLocalID, type, videoDecode.data(), videoDecode.size());
    const std::vector<uint8_t> copyWithDepth = StoreFixtureShader(FixtureShaderKind::BlitCopyWithDepth);
    writer.AddObjectData(kBuiltinBlitCopyWithDepthLocalID, type, copyWithDepth.data(), copyWithDepth.size());
    const std::vector<uint8_t> distortion = StoreFixtureShader(FixtureShaderKind::VRDistortion);
    writer.AddObjectData(kBuiltinVRDistortionLocalID, type, distortion.data(), distortion.size());
    const FixtureShaderKind blits[5] = {FixtureShaderKind::VRBlitTexArraySlice, FixtureShaderKind::BlitToDepth,
        FixtureShaderKind::BlitToDepthMSAA, FixtureShaderKind::VRBlitTexArraySliceToDepth, FixtureShaderKind::VRBlitTexArraySliceToDepthMSAA};
    for (size_t i = 0; i < 5; ++i)
    {
        const std::vector<uint8_t> blit = StoreFixtureShader(blits[i]);
        writer.AddObjectData(kBuiltinVRBlitLocalIDs[i], type, blit.data(), blit.size());
    }
    // The realtime GI debug view's shaders, found by name.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::UnlitColor, kBuiltinUnlitColorLocalID},
             std::pair{FixtureShaderKind::GIDebugTextureUV, kBuiltinGIDebugTextureUVLocalID},
             std::pair{FixtureShaderKind::GIDebugUVLayout, kBuiltinGIDebugUVLayoutLocalID}})
    {
        const std::vector<uint8_t> debug = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, debug.data(), debug.size());
    }
    // The cubemap filters a realtime reflection probe's refresh copies and blurs through.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::CubeBlend, kBuiltinCubeBlendLocalID},
             std::pair{FixtureShaderKind::CubeCopy, kBuiltinCubeCopyLocalID}, std::pair{FixtureShaderKind::CubeBlur, kBuiltinCubeBlurLocalID}})
    {
        const std::vector<uint8_t> filter = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, filter.data(), filter.size());
    }
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::UIDefault, kBuiltinUIDefaultLocalID},
             std::pair{FixtureShaderKind::UIDefaultETC1, kBuiltinUIDefaultETC1LocalID}, std::pair{FixtureShaderKind::UIOverdraw, kBuiltinUIOverdrawLocalID}})
    {
        const std::vector<uint8_t> ui = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, ui.data(), ui.size());
    }
    // The immediate-mode GUI's four shaders, found by name.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::GUIBlit, kBuiltinGUIBlitLocalID},
             std::pair{FixtureShaderKind::GUIClip, kBuiltinGUIClipLocalID}, std::pair{FixtureShaderKind::GUIClipText, kBuiltinGUIClipTextLocalID},
             std::pair{FixtureShaderKind::GUIRoundedRect, kBuiltinGUIRoundedRectLocalID}})
    {
        const std::vector<uint8_t> gui = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, gui.data(), gui.size());
    }
    // The terrain surface's first pass and its fallback, found by name.
    for (const auto& [kind, localID] :
        {std::pair{FixtureShaderKind::TerrainDiffuse, kBuiltinTerrainDiffuseLocalID}, std::pair{FixtureShaderKind::Diffuse, kBuiltinDiffuseLocalID},
            std::pair{FixtureShaderKind::TerrainDiffuseAddPass, kBuiltinTerrainDiffuseAddPassLocalID}})
    {
        const std::vector<uint8_t> surface = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, surface.data(), surface.size());
    }
    // The terrain's tree shaders, found by name (the mesh trees' own shader travels with
    // their materials), and the wind-bent tree shader games' tree materials may name.
    for (const auto& [kind, localID] : {std::pair{FixtureShaderKind::TreeRendertex, kBuiltinTreeRendertexLocalID},
             std::pair{FixtureShaderKind::BillboardTree, kBuiltinBillboardTreeLocalID},
             std::pair{FixtureShaderKind::CameraFacingBillboardTree, kBuiltinCameraFacingBillboardTreeLocalID},
             std::pair{FixtureShaderKind::SpeedTreeWind, kBuiltinSpeedTreeWindLocalID},
             std::pair{FixtureShaderKind::DetailGrass, kBuiltinDetailGrassLocalID},
             std::pair{FixtureShaderKind::DetailVertexLit, kBuiltinDetailVertexLitLocalID},
             std::pair{FixtureShaderKind::DetailBillboard, kBuiltinDetailBillboardLocalID}})
    {
        const std::vector<uint8_t> tree = StoreFixtureShader(kind);
        writer.AddObjectData(localID, type, tree.data(), tree.size());
    }
    const std::vector<uint8_t> flare = StoreFixtureShader(FixtureShaderKind::Flare);
    writer.AddObjectData(kBuiltinFlareLocalID, type, flare.data(), flare.size());
    const std::vector<uint8_t> screenSpaceShadows = StoreFixtureShader(FixtureShaderKind::ScreenSpaceShadows);
    writer.AddObjectData(kBuiltinScreenSpaceShadowsLocalID, type, screenSpaceShadows.data(), screenSpaceShadows.size());
    if (deferredShaders)
    {
        const std::vector<uint8_t> deferred = StoreFixtureShader(FixtureShaderKind::DeferredShading);
        writer.AddObjectData(kBuiltinDeferredShadingLocalID, type, deferred.data(), deferred.size());
        const std::vector<uint8_t> prePass = StoreFixtureShader(FixtureShaderKind::PrePassLighting);
        writer.AddObjectData(kBuiltinPrePassLightingLocalID, type, prePass.data(), prePass.size());
    }
    {
        Object* treeShader = Object::Produce(&ComputeShader::s_TypeRecord, &ComputeShader::s_TypeRecord, 0, kMemBaseObject,
            CreationMode::Default);
        TypeTree computeTree;
        GenerateTypeTree(*treeShader, computeTree, kReadWriteFromSerializedFile);
        DeleteObject(treeShader);
        const int32_t computeType = writer.AddType(72, &computeTree);
        const std::vector<uint8_t> skinning = StoreSkinningComputeShader();
        writer.AddObjectData(kBuiltinSkinningComputeLocalID, computeType, skinning.data(), skinning.size());
    }
    AddBuiltinPrimitiveMeshes(writer);
    AddSplashLogoResources(writer);
    AddBuiltinFontResources(writer, type);
    AddBuiltinGUISkinResources(writer);
    const std::string name = "Resources/quarn default resources";
    return writer.WriteToFile((folder + "/" + name).c_str()) ? name : std::string();
}

void AddFixtureShaderAndMaterial(SerializedFileWriter& writer, FixtureShaderKind kind, const FixtureMaterialValues& values,
    int64_t materialLocalID)
{
    Shader* treeShader = ProduceShader();
    TypeTree shaderTree;
    GenerateTypeTree(*treeShader, shaderTree, kReadWriteFromSerializedFile);
    DeleteObject(treeShader);
    Material* treeMaterial = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    TypeTree materialTree;
    GenerateTypeTree(*treeMaterial, materialTree, kReadWriteFromSerializedFile);
    DeleteObject(treeMaterial);
    const std::vector<uint8_t> shader = StoreFixtureShader(kind);
    const std::vector<uint8_t> material = StoreFixtureMaterial(values);
    writer.AddObjectData(values.shaderLocalID, writer.AddType(48, &shaderTree), shader.data(), shader.size());
    writer.AddObjectData(materialLocalID, writer.AddType(21, &materialTree), material.data(), material.size());
}

void AddFixtureMaterial(SerializedFileWriter& writer, const FixtureMaterialValues& values, int64_t materialLocalID)
{
    Material* treeMaterial = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    TypeTree materialTree;
    GenerateTypeTree(*treeMaterial, materialTree, kReadWriteFromSerializedFile);
    DeleteObject(treeMaterial);
    const std::vector<uint8_t> material = StoreFixtureMaterial(values);
    writer.AddObjectData(materialLocalID, writer.AddType(21, &materialTree), material.data(), material.size());
}

std::vector<std::string> WriteBuiltinShaderFixtures(const std::string& folder)
{
    Shader* treeShader = ProduceShader();
    TypeTree shaderTree;
    GenerateTypeTree(*treeShader, shaderTree, kReadWriteFromSerializedFile);
    DeleteObject(treeShader);
    Material* treeMaterial = static_cast<Material*>(
        Object::Produce(&Material::s_TypeRecord, &Material::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    TypeTree materialTree;
    GenerateTypeTree(*treeMaterial, materialTree, kReadWriteFromSerializedFile);
    DeleteObject(treeMaterial);

    if (WriteBuiltinShaderResources(folder).empty())
        return {};
    SerializedFileWriter writer(SerializedFileWriteSettings{});
    const int32_t shaderType = writer.AddType(48, &shaderTree);
    const int32_t materialType = writer.AddType(21, &materialTree);
    struct Entry
    {
        FixtureShaderKind kind;
        FixtureMaterialValues material;
    };
    const Entry entries[] = {
        {FixtureShaderKind::ForwardLit, {"ForwardLitMaterial", 1, "", {}, {{"_Color", {0.8f, 0.6f, 0.4f, 1.0f}}}}},
        {FixtureShaderKind::NoFragment, {"NoFragmentMaterial", 3, "", {{"_Unused", 1.0f}}, {}}},
        {FixtureShaderKind::Color, {"ColorMaterial", 5, "", {}, {{"_Color", {0.2f, 0.4f, 0.6f, 0.5f}}}}},
    };
    int64_t localID = 1;
    for (const Entry& entry : entries)
    {
        const std::vector<uint8_t> shader = StoreFixtureShader(entry.kind);
        const std::vector<uint8_t> material = StoreFixtureMaterial(entry.material);
        writer.AddObjectData(localID, shaderType, shader.data(), shader.size());
        writer.AddObjectData(localID + 1, materialType, material.data(), material.size());
        localID += 2;
    }
    if (!writer.WriteToFile((folder + "/materials.assets").c_str()))
        return {};
    return {"Resources/quarn default resources", "materials.assets"};
}
