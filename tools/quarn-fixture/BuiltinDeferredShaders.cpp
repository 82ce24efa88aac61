// The deferred shading and light pre-pass shaders: the G-buffer, pre-pass base and
// final passes' texts and the light passes.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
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

bool PlanDeferredShader(FixtureShaderKind kind, ShaderPlan& plan)
{
    switch (kind)
    {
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
            AddSimplePrograms(plan, DeferredFinalText);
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
    default:
        return false;
    }
    return true;
}
} // namespace builtin_shaders
