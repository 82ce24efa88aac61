// The built-in lit forward shaders: the base pass (with its realtime-lightmapped
// variants and its META pass), the additive pass and the reflective shader.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
// Lights the surface with ambient plus one Lambert term. The light vector is the light's xyz minus
// the pixel position times its w, so one text serves both kinds: with w 0 the position drops out
// and xyz is the direction itself, and with w 1 the subtraction gives the vector to a positioned
// light. The fragment uniforms are the ones LitVulkanSlice lays out in its base values, so a
// uniform added here needs a place there too.
std::string ForwardBaseText(uint32_t platform)
{
    // The clamp at 0 leaves a face turned away from the light at plain ambient; without it the
    // negative dot product would subtract light. The albedo's alpha goes out unlit.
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

// Builds the base pass with the realtime lightmap standing in for the ambient. The main function
// calls MainLightShadow in each variant, so only the body of that function changes between
// unshadowed, screen-space and shadow-map texts, and the lighting code stays one piece.
std::string ForwardBaseRealtimeLightmapText(uint32_t platform, BaseShadow shadow)
{
    std::string shadowText = "float MainLightShadow() { return 1.0; }\n";
    if (shadow != BaseShadow::None)
    {
        // The shadowed text's shadow function, cut from the program between its
        // declarations and main.
        const std::string full = ForwardBaseShadowedText(platform, shadow == BaseShadow::Screen);
        // The search starts at the fragment half, so a match in the vertex half can't be taken.
        // This and the two searches after it rely on the exact wording of ForwardBaseShadowedText;
        // changing its markers, its output declaration or its main line means changing them here
        // as well.
        const size_t fragment = full.find("#ifdef FRAGMENT");
        // Starts just behind the output declaration, because the fragment text below declares
        // fragColor itself and a second declaration would not compile. Uniforms the shadow
        // function reads must therefore stand after fragColor in the shadowed text, or be declared
        // in the text below.
        const size_t from = full.find("out vec4 fragColor;\n", fragment) + strlen("out vec4 fragColor;\n");
        // The second argument of substr is a length, hence the subtraction of the start from the
        // position of main.
        shadowText = full.substr(from, full.find("void main()", from) - from);
    }
    // The vertex half is written out here since it must also hand on v_LightmapUV, made from the
    // same in_TEXCOORD0 as v_UV but with its own scale and offset. The lightmap decodes as (x *
    // alpha * rgb) to the power y: with x 2, y 1, alpha 0.5 and a red of 0.4, red gives 0.4. The
    // clamp comes before pow, which GLSL leaves undefined for a negative base. The shadow scales
    // the direct light alone, so bounced light remains in shadowed places.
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
    // The triangle lands where its UV says, not where its vertex position is: a UV of (0.5, 0.5)
    // under a scale of (0.25, 0.25) and an offset of (0.5, 0) goes to (0.625, 0.125) before the
    // matrix. The albedo is looked up with the separate _MainTex_ST, so the texture's tiling
    // doesn't move the renderer's block. Alpha is 1 in both outcomes, which marks each covered
    // texel.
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

// Gives one further light's share, to be added onto what the base pass drew. It leaves the ambient
// out, since the base pass has counted it once and each added light would count it again.
std::string ForwardAddText(uint32_t platform)
{
    // The lookup coordinate is the squared length, so no square root is needed: a pixel at half
    // the range has a light-space length of 0.5 and reads the texture at 0.25. A directional light
    // (w 0) skips the texture and keeps 1.0. The output alpha is 0 because FillParsedForm blends
    // alpha with the same factors as color, and an additive alpha above 0 would raise the one
    // already in the target.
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
    // The first literal is wrapped in std::string so that the + operators join strings and not
    // pointers. The range and w tests cut light beyond the range and behind the lamp, where the
    // projection would mirror the cone. The edge fades over the outer fifth: an offset of 0.45
    // doubles to 0.9, smoothstep gives 0.5 and half the light stays. The floor under w keeps the
    // division finite. With a shadow, a fully blocked pixel keeps the fraction _LightShadowData.x
    // of its light, as mix returns that for a comparison result of 0.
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
    // The vector given to reflect runs from the camera to the surface, as reflect expects an
    // incoming direction. With quarn_SpecCube0_HDR.w at 0 the alpha term becomes 1 whatever the
    // texel holds; with w 1, a texel alpha of 0.5, x 2 and y 1 the color is scaled by 1. The
    // lookup is pinned to the cube's level 0, so the reflection is sharp at any distance. The
    // surface is 0.3 lit albedo and 0.7 reflection, and the reflection is not dimmed by the light
    // or tinted by the albedo.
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

// The forward-lit shaders' Vulkan programs at the GL slices' indices: the base pass
// (0), the add pass (2), the base pass through the screen-space shadow (4) or the
// shadow map (6), the shadow caster (8), the G-buffer pass (10) and the light
// pre-pass's base (12) and final (14) passes.
FixtureShaderSlice LitVulkanSlice(size_t programCount)
{
    // Binding words carry the binding number in their low bits and one of these two bits for the
    // stage, so 1u | kFragmentStage is binding 1 of the fragment stage.
    constexpr uint32_t kVertexStage = 1u << 26;
    constexpr uint32_t kFragmentStage = 1u << 27;
    FixtureShaderSlice slice{kVulkanPlatform, {}, {}};
    // All entries are made before any is filled, so Vulkan has as many as the GL slices and one
    // blob index fits every slice. Programs come in pairs: the even entry gets a blob holding both
    // stages, and the odd one, the fragment's, stays without code but must exist.
    for (size_t i = 0; i < programCount; ++i)
        slice.described.push_back(FixtureProgramText{std::string(), kVulkanProgramType, {}});
    // Two matrices of 64 bytes and one vector of 16 make the 144 bytes. LightmappedVulkanProgram
    // appends its own vector right at that end, so growing this buffer means moving that offset
    // too.
    const FixtureConstantBuffer vertexBuffer{"VGlobals", 144,
        {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}}, 0u | kVertexStage};
    // Four vectors of 16 bytes fill offsets 0 to 63, which is why the values added for the
    // shadowed variants begin at 64.
    const std::vector<FixtureBufferValue> baseValues = {{"_Color", 0, 4, false}, {"glstate_lightmodel_ambient", 16, 4, false},
        {"_WorldSpaceLightPos0", 32, 4, false}, {"_LightColor0", 48, 4, false}};
    // Puts further fragment values behind the shared four. The size is taken as given and not
    // worked out from the values, so a caller that adds one must raise the size by hand.
    const auto withValues = [&](uint32_t size, std::vector<FixtureBufferValue> more) {
        std::vector<FixtureBufferValue> values = baseValues;
        values.insert(values.end(), more.begin(), more.end());
        return FixtureConstantBuffer{"PGlobals", size, values, 1u | kFragmentStage};
    };
    // These offsets count from the start of the cascade block, which takes four matrices and two
    // vectors, 288 bytes in all; cascadesFrom moves them to their place in the real buffer.
    const std::vector<FixtureBufferValue> cascades = {{"quarn_WorldToShadow0", 0, 4, true}, {"quarn_WorldToShadow1", 64, 4, true},
        {"quarn_WorldToShadow2", 128, 4, true}, {"quarn_WorldToShadow3", 192, 4, true}, {"_LightSplitsNear", 256, 4, false},
        {"_LightSplitsFar", 272, 4, false}};
    // Works on a copy, leaving the list above at its relative offsets. From 144,
    // quarn_WorldToShadow0 lands at 144 and _LightSplitsFar at 272 + 144 = 416.
    const auto cascadesFrom = [&](uint32_t offset) {
        std::vector<FixtureBufferValue> values = cascades;
        for (FixtureBufferValue& value : values)
            value.offset += offset;
        return values;
    };
    for (size_t at : {size_t(0), size_t(2), size_t(4), size_t(6)})
    {
        // A shader without shadows has four entries, so only 0 and 2 are filled and the shadowed
        // indices are passed over.
        if (at >= programCount)
            continue;
        const bool add = at == 2;
        // The flag tells the two shadowed stages apart, true for the screen-space shadow at 4 and
        // false for the shadow map at 6; the remaining two indices differ only in whether they are
        // the add pass.
        const std::vector<uint32_t> fragment = at == 4 ? LitShadowedVulkanFragmentStage(true)
            : at == 6                                 ? LitShadowedVulkanFragmentStage(false)
                                                      : LitVulkanFragmentStage(add);
        const std::vector<uint8_t> blob = MakeVulkanProgramBlob(0, {LitVulkanVertexStage(), fragment});
        FixtureProgramText& program = slice.described[at];
        program.code = std::string(blob.begin(), blob.end());
        program.channels = {{0, 12}, {1, 13}, {3, 15}};
        // Textures start at binding 2 because the vertex and fragment buffers take 0 and 1. The
        // second texture of a pass, where it has one, follows at 3.
        program.textures = {{"_MainTex", 2u | kFragmentStage, 2}};
        if (add)
        {
            // The add pass has no ambient, so the light's position moves up to 16 and its color to
            // 32, and the shared base values can't be used. The matrix at 48 takes 64 bytes and
            // brings the buffer to 112.
            program.constantBuffers = {vertexBuffer,
                {"PGlobals", 112,
                    {{"_Color", 0, 4, false}, {"_WorldSpaceLightPos0", 16, 4, false}, {"_LightColor0", 32, 4, false},
                        {"quarn_WorldToLight", 48, 4, true}},
                    1u | kFragmentStage}};
            program.textures.push_back({"_LightTexture0", 3u | kFragmentStage, 2});
        }
        else if (at == 4)
        {
            // The two vectors bring the base's 64 bytes to 96.
            program.constantBuffers = {vertexBuffer, withValues(96, {{"_ScreenParams", 64, 4, false}, {"_ProjectionParams", 80, 4, false}})};
            program.textures.push_back({"_ShadowMapTexture", 3u | kFragmentStage, 2});
        }
        else if (at == 6)
        {
            // The view matrix fills 64 to 127 and the shadow data 128 to 143. The cascades go in
            // at 144 and their 288 bytes end at 432, the size passed below; these three numbers
            // have to change together.
            std::vector<FixtureBufferValue> more = {{"quarn_MatrixV", 64, 4, true}, {"_LightShadowData", 128, 4, false}};
            const std::vector<FixtureBufferValue> lookup = cascadesFrom(144);
            more.insert(more.end(), lookup.begin(), lookup.end());
            program.constantBuffers = {vertexBuffer, withValues(432, more)};
            program.textures.push_back({"_ShadowMapTexture", 3u | kFragmentStage, 2});
        }
        else
            program.constantBuffers = {vertexBuffer, withValues(64, {})};
    }
    // The caster takes position and normal but no UV, and its fragment stage is a constant color,
    // so it needs no fragment buffer and no texture. Its vertex buffer puts the light's position
    // and the bias in the place where the other passes keep _MainTex_ST, for 160 bytes.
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
    // The test is against the last of the three deferred indices, so 10, 12 and 14 are filled
    // together or not at all.
    if (programCount > 14)
    {
        // Fills what the three passes share: the lit vertex stage, its channels and its buffer.
        // The returned reference points into slice.described, so nothing may be appended to that
        // vector while a caller still uses it.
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
        // The result is dropped on purpose: this pass keeps just the vertex buffer and binds no
        // texture or fragment values.
        deferredPass(12, PrePassBaseVulkanFragmentStage());
        FixtureProgramText& final = deferredPass(14, PrePassFinalVulkanFragmentStage());
        // The screen and projection vectors sit at 32 and 48 here, not at the 64 and 80 of the
        // screen-shadowed base, as no light values come before them.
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
    // The copy brings the base's channels, textures and buffers along, so only the differences are
    // written below. It also leaves the base program itself unchanged for its own variant.
    FixtureProgramText program = base;
    const std::vector<uint8_t> blob =
        MakeVulkanProgramBlob(0, {LitLightmappedVulkanVertexStage(), LitLightmappedVulkanFragmentStage(shadowKind)});
    program.code = std::string(blob.begin(), blob.end());
    for (FixtureConstantBuffer& buffer : program.constantBuffers)
    {
        // The vertex buffer is known by its binding word, not by its name or place. Its 144 bytes
        // grow by one vector at offset 144 to 160.
        if (buffer.bindingWord == (0u | kVertexStage))
        {
            buffer.size = 160;
            buffer.values.push_back({"quarn_DynamicLightmapST", 144, 4, false});
        }
        for (FixtureBufferValue& value : buffer.values)
        {
            // Only the name changes. Both are four-component vectors, so the value stays at offset
            // 16 and neither the buffer's size nor the values after it move.
            if (value.name == "glstate_lightmodel_ambient")
                value.name = "quarn_DynamicLightmap_HDR";
        }
    }
    // Binding 4 holds in all three variants: 3 belongs to the shadow texture and is left open when
    // there is none.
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
    // Position and first UV are enough, as the pass does no lighting and reads no normal.
    program.channels = {{0, 12}, {3, 15}};
    // There is no object matrix, since the mesh is placed by its UVs: the one matrix and two
    // vectors give 96 bytes, and _MainTex_ST sits at 64, not at the 128 of the lit passes.
    program.constantBuffers = {
        {"VGlobals", 96, {{"quarn_MatrixVP", 0, 4, true}, {"_MainTex_ST", 64, 4, false}, {"quarn_DynamicLightmapST", 80, 4, false}},
            0u | kVertexStage},
        {"PGlobals", 32, {{"_Color", 0, 4, false}, {"quarn_MetaFragmentControl", 16, 4, false}}, 1u | kFragmentStage}};
    program.textures = {{"_MainTex", 2u | kFragmentStage, 2}};
    return program;
}

// Fills the plan for a lit kind and returns true, or returns false with the plan untouched so that
// Plan can ask the next planner. Variants name their programs by index into a slice's list, so the
// order in which programs are added is part of the result, and every slice must list the same
// programs at the same indices.
bool PlanLitShader(FixtureShaderKind kind, ShaderPlan& plan)
{
    switch (kind)
    {
    case FixtureShaderKind::ForwardLit:
    case FixtureShaderKind::Standard:
    case FixtureShaderKind::ForwardLitShadowed:
    {
        const bool shadowed = kind == FixtureShaderKind::ForwardLitShadowed;
        plan.name = kind == FixtureShaderKind::Standard ? "Standard" : (shadowed ? "Quarn/ForwardLitShadowed" : "Quarn/ForwardLit");
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        // The order of these calls fixes the indices the passes and LitVulkanSlice use: the base
        // at 0 and the add pass at 2.
        AddSimplePrograms(plan, ForwardBaseText);
        AddSimplePrograms(plan, ForwardAddText);
        if (shadowed)
        {
            // These six take 4, 6, 8, 10, 12 and 14 in this order. Swapping two would pair a pass
            // with the wrong text here and with the wrong stages in Vulkan.
            AddSimplePrograms(plan, ForwardBaseScreenShadowText);
            AddSimplePrograms(plan, ForwardBaseDepthShadowText);
            AddSimplePrograms(plan, ShadowCasterText);
            AddSimplePrograms(plan, GBufferText);
            AddSimplePrograms(plan, PrePassBaseText);
            AddSimplePrograms(plan, PrePassFinalText);
        }
        // Every program: position, normal and first UV channel to in_POSITION0,
        // in_NORMAL0 and in_TEXCOORD0, as the unlit shader has them.
        for (FixtureShaderSlice& slice : plan.slices)
            for (size_t program = 0; program < slice.described.size(); program += 2)
                slice.described[program].channels = {{0, 12}, {1, 13}, {3, 15}};
        // Joined after the loop above, which would otherwise replace the channels LitVulkanSlice
        // chose, such as the shadow caster's two. The count comes from the first GL slice so that
        // the lists are equally long.
        plan.slices.push_back(LitVulkanSlice(plan.slices[0].described.size()));
        PassPlan base{"FORWARD", "ForwardBase"};
        base.variants.push_back({0, {}});
        PassPlan add{"FORWARD_DELTA", "ForwardAdd"};
        // The add pass lays its light over the pixels the base pass has drawn, hence the additive
        // blend and no depth writing: the surface's depth is already there.
        add.srcBlend = 1.0f;
        add.destBlend = 1.0f;
        add.depthWrite = false;
        add.variants.push_back({2, {}});
        // The base must be pass 0 and the add pass 1, because the code below reaches them by these
        // numbers to give them more variants.
        plan.passes.push_back(base);
        plan.passes.push_back(add);
        if (shadowed)
        {
            // The Vulkan slice is included, as it was appended before. Both entries of a pair get
            // the keywords, the empty fragment entry too.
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
            // Read once before the slices grow, as every slice puts its pair at this index.
            // Without shadows there are 4 entries, so the variant sits at 4; with shadows there
            // are 16, so the three sit at 16, 18 and 20.
            const uint32_t at = uint32_t(plan.slices[0].described.size());
            for (FixtureShaderSlice& slice : plan.slices)
            {
                if (slice.platform == kVulkanPlatform)
                {
                    slice.described.push_back(LightmappedVulkanProgram(slice.described[variant.extends], int(variant.shadow)));
                    // Copies the base's empty fragment entry, which keeps the pair complete. The
                    // copy still has the base's keywords until they are replaced below.
                    slice.described.push_back(slice.described[variant.extends + 1]);
                }
                else
                {
                    // GL text is stored under one of two program types, core or ES3, according to
                    // the slice's platform.
                    const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
                    slice.described.push_back(
                        FixtureProgramText{ForwardBaseRealtimeLightmapText(slice.platform, variant.shadow), type, {}});
                    slice.described.back().channels = {{0, 12}, {1, 13}, {3, 15}};
                    // The GL text before it holds both halves, so the fragment entry has no code
                    // of its own.
                    slice.described.push_back(FixtureProgramText{std::string(), type, {}});
                }
                // Set after both branches, so that the copied Vulkan entries trade the keywords of
                // the program they extend, such as SHADOWS_SCREEN alone, for the full set with
                // DYNAMICLIGHTMAP_ON.
                slice.described[at].keywords = slice.described[at + 1].keywords = variant.keywords;
            }
            plan.passes[0].variants.push_back({at, variant.keywords});
        }
        // The shadowed shader's META pass, last.
        if (shadowed)
        {
            // With the lightmapped variants in place this is 22, and the two spot variants that
            // follow take 24 and 26.
            const uint32_t at = uint32_t(plan.slices[0].described.size());
            for (FixtureShaderSlice& slice : plan.slices)
            {
                if (slice.platform == kVulkanPlatform)
                {
                    slice.described.push_back(MetaVulkanProgram());
                    // Entry 1 is the base pass's fragment entry, which has neither code nor
                    // keywords, so it serves as this pair's second half.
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
                // Read again for each variant, since the one before has lengthened every slice by
                // two.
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
                    // The Vulkan copies come from the add pass without keywords, so the spot's
                    // must be written on both entries in each slice.
                    slice.described[spotAt].keywords = slice.described[spotAt + 1].keywords = keywords;
                }
                plan.passes[1].variants.push_back({spotAt, keywords});
            }
        }
        break;
    }
    case FixtureShaderKind::ForwardLitReflective:
    {
        plan.name = "Quarn/ForwardLitReflective";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        // The add pass is the same text as the other lit shaders use, again at index 2 behind the
        // base at 0. This kind has no shadowed or lightmapped variants and appends no Vulkan slice
        // of its own.
        AddSimplePrograms(plan, ReflectiveBaseText);
        AddSimplePrograms(plan, ForwardAddText);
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
    default:
        // Not a lit kind: nothing has been written to the plan yet, so the next planner starts
        // from a clean one.
        return false;
    }
    return true;
}
} // namespace builtin_shaders
