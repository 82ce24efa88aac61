// The shadows' shader texts: the shadowed base passes' cascade lookups, the shadow
// caster and the screen-space shadow collection.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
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

bool PlanShadowShader(FixtureShaderKind kind, ShaderPlan& plan)
{
    switch (kind)
    {
    case FixtureShaderKind::ScreenSpaceShadows:
    {
        plan.name = "Hidden/Internal-ScreenSpaceShadows";
        AddSimplePrograms(plan, ScreenSpaceShadowsText);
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
    default:
        return false;
    }
    return true;
}
} // namespace builtin_shaders
