// The terrain's built-in shaders: the splat layers, the trees (soft occlusion,
// SpeedTree wind and billboards) and the detail meshes and billboards.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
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

// Blends four tiled layers by the four channels of _Control, sampled at the patch's own
// coordinates. The weights are used as they come, not normalised: (0.25, 0.75, 0, 0) gives a
// quarter of _Splat0 plus three quarters of _Splat1, while weights that sum to less than 1 darken
// the result and all zeros give black. That lets PlanTerrainShader use the same text for the add
// pass, where a patch with no weight contributes nothing. The light runs from 0.45 for a face
// turned away to 1.0 for one facing the light direction.
std::string TerrainDiffuseText(uint32_t platform)
{
    // kTerrainVertex hands over the UV unscaled because one coordinate serves five lookups:
    // _Control needs it raw, and each layer applies its own _ST, scale in xy and offset in zw.
    // With _Splat0_ST at (8, 8, 0, 0) the first layer repeats eight times across a patch whose UVs
    // run from 0 to 1, while the control texture still covers it once.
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

// The plain counterpart of the terrain look: one texture times _Color under the same light
// formula, so a mesh beside the terrain with the same normal gets the same shade. The max holds a
// face turned away at 0.45, where kTreeLitFragment uses abs and lights both sides alike. Alpha is
// written as 1.0, whatever the texture or _Color hold.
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

// Only the vertex stage separates this from SpeedTreeWindText, as both pass kTreeLitFragment. An
// input added to that fragment text must therefore be written by kLitVertex and by the wind vertex
// stage too, or one of the two programs no longer links.
std::string TreeLitText(uint32_t platform)
{
    return Program(platform, kLitVertex, kTreeLitFragment);
}

// A SpeedTree-style tree: the lit tree look over a vertex stage that bends the mesh by
// the wind sheet (see FixtureShaderKind::SpeedTreeWind for the terms).
std::string SpeedTreeWindText(uint32_t platform)
{
    // Bend works in object space, before quarn_ObjectToWorld, and every term scales with the
    // height h, so vertices at or below y = 0 stay planted. The quality steps add up: above 0 the
    // whole tree leans, from 2 the branches swing as well, from 3 the leaves and fronds join in.
    // With wind (1, 0, 0), _ST_WindGlobal (0, 0.1, 0.5, 2) and quality 1, a vertex at y = 4 gets
    // weight (4 * 0.5)^2 = 4 and moves 0.4 along x; at y = 2 it moves 0.1. The normal passed on is
    // the unbent one.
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

// Places the quad by the two axes it is given, the same for the whole batch, so the quads stay
// parallel to each other; CameraFacingBillboardTreeText works out an axis for each tree instead.
// Both share the inputs and the fragment stage, so the varyings v_Color and v_UV must keep their
// meaning in both.
std::string BillboardTreeText(uint32_t platform)
{
    // The position is the tree's anchor and the second UV the corner's offset from it: anchor (10,
    // 0, 5) with axes (1, 0, 0) and (0, 1, 0) and offset (-2, 6) lands at (8, 6, 5). The atlas v
    // is snapped to 0 or 1, so anything above zero means the top edge and the quad spans the full
    // height of the atlas; only u selects a part of it.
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
    // The right axis is the ground direction to the camera turned by 90 degrees: a camera towards
    // -z gives ground (0, -1) and right (1, 0, 0). Straight above or below the tree that direction
    // has no length, so the same (0, -1) stands in and normalize never sees a zero vector. The
    // fade uses the anchor's ground distance: with z = 50 and w = 20, a tree 60 away gets 0.5. The
    // test on w also keeps the division from a zero band. Since the fragment stage cuts at 0.5 and
    // writes alpha 1, fading shows as texels appearing, not as blending.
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

// The fade works through the alpha test, not through blending: as v_Fade drops, more texels fall
// below _Cutoff and the detail thins out until, with a positive cutoff, nothing is left at 0. With
// _CameraPosition.w at 0.0001 the fade is still 1 up to a distance of about 70.7 and reaches 0 at
// 100; at the planned cutoff of 0.375 even a fully opaque texel is gone from about 90 on. The abs
// lights both faces of a blade alike.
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

// Serves both the grass and the vertex-lit details, whose vertices already stand where they
// should, so the position goes to Pass unchanged.
std::string DetailMeshText(uint32_t platform)
{
    // kDetailInputs ends with the function Pass and no main; the text appended here supplies it.
    // Pass writes every varying that kDetailFragment reads as well as gl_Position, so a main has
    // to call it.
    return Program(platform, std::string(kDetailInputs) + "void main() { Pass(in_POSITION0.xyz); }\n", kDetailFragment);
}

// Spreads each vertex from its anchor along the camera's axes, by the x and y of the tangent. Pass
// takes the spread position only for gl_Position and measures the fade from in_POSITION0, so
// corners that share an anchor fade together and a billboard does not thin out more on one side.
std::string DetailBillboardText(uint32_t platform)
{
    // in_TANGENT0 is declared only in this text, which is why PlanTerrainShader adds the extra
    // vertex channel for the billboard kind alone.
    return Program(platform,
        std::string(kDetailInputs) +
            "in vec4 in_TANGENT0;\n"
            "uniform vec4 _CameraRight;\n"
            "uniform vec4 _CameraUp;\n"
            "void main() { Pass(in_POSITION0.xyz + _CameraRight.xyz * in_TANGENT0.x + _CameraUp.xyz * in_TANGENT0.y); }\n",
        kDetailFragment);
}

// Fills the plan for the kinds handled here and returns true; for another kind it returns false
// with the plan untouched, as PlanUnlitShader does, so a caller can tell whose kind it is. The
// plan should come in empty: passes are appended, and the channel loops rewrite the first
// description of every slice already present. In each case AddSimplePrograms has to run before
// that loop, as the loop sets the channels on the slices the plan holds by then.
bool PlanTerrainShader(FixtureShaderKind kind, ShaderPlan& plan)
{
    switch (kind)
    {
    case FixtureShaderKind::TerrainDiffuse:
    case FixtureShaderKind::TerrainDiffuseAddPass:
    case FixtureShaderKind::Diffuse:
    {
        // The add pass counts as terrain too, so it gets the same textures and program as the base
        // terrain shader and differs in its name and pass state. Diffuse shares the case for its
        // channels and its single pass.
        const bool addPass = kind == FixtureShaderKind::TerrainDiffuseAddPass;
        const bool terrain = kind == FixtureShaderKind::TerrainDiffuse || addPass;
        plan.name = addPass ? "Hidden/TerrainEngine/Splatmap/Diffuse-AddPass" : terrain ? "Nature/Terrain/Diffuse" : "Diffuse";
        // The properties follow what the chosen text samples: the terrain text reads the control
        // texture and four layers, and has neither _MainTex nor _Color.
        if (terrain)
            plan.moreTextures = {"_Control", "_Splat0", "_Splat1", "_Splat2", "_Splat3"};
        else
        {
            // DiffuseText multiplies _MainTex by _Color, so both become properties here.
            plan.colorProperty = true;
            plan.mainTexProperty = true;
        }
        // Both functions have the same signature, so the choice is just which one is handed on; it
        // must agree with the properties picked above and the pass name below.
        AddSimplePrograms(plan, terrain ? TerrainDiffuseText : DiffuseText);
        // Each pair leads from a mesh channel to a vertex attribute: position, normal and first
        // UV, the three inputs the texts declare. Colour, channel 2 in the billboard and detail
        // cases, is left out because neither text reads it.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {1, 13}, {3, 15}};
        PassPlan pass{terrain ? "TERRAIN" : "DIFFUSE", nullptr};
        // The add pass goes over a patch that is already drawn, so it leaves the depth as it
        // stands and has a blend and depth test of its own; the other two kinds keep the defaults
        // of PassPlan.
        if (addPass)
        {
            pass.srcBlend = 1.0f;
            pass.destBlend = 1.0f;
            pass.depthTest = 3.0f;
            pass.depthWrite = false;
        }
        // One variant without keywords, using program 0; a kind with keyword variants would need
        // one entry for each, as the instanced error shader has.
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::TreeLit:
    case FixtureShaderKind::TreeRendertex:
    {
        // The two kinds share program, properties, channels and pass state; the name and the
        // dependency are all that differ.
        const bool lit = kind == FixtureShaderKind::TreeLit;
        plan.name = lit ? "Nature/Soft Occlusion" : "Hidden/Nature/Soft Occlusion Rendertex";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        // The dependency's name must stay equal to the name given to TreeRendertex above, since
        // that string is the only link between the two shaders. The rendertex kind itself names no
        // dependency.
        if (lit)
            plan.dependencies = {{"BillboardShader", "Hidden/Nature/Soft Occlusion Rendertex"}};
        AddSimplePrograms(plan, TreeLitText);
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {1, 13}, {3, 15}};
        PassPlan pass{"TREE", nullptr};
        // Both faces are drawn, which suits the abs in kTreeLitFragment: a leaf seen from behind
        // is lit like its front.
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
        // At the default of 0 Bend returns the vertex unchanged, so the tree stands still until
        // _WindQuality is raised and _WindEnabled is set to at least 0.5. The other wind uniforms
        // are not made properties here.
        plan.floats = {{"_WindQuality", 0.0f}};
        AddSimplePrograms(plan, SpeedTreeWindText);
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
        // Selects both the name and the vertex text; the rest is common, because the two texts
        // begin with the same kBillboardTreeInputs and so read the same four channels.
        const bool facing = kind == FixtureShaderKind::CameraFacingBillboardTree;
        plan.name = facing ? "Hidden/TerrainEngine/CameraFacingBillboardTree" : "Hidden/TerrainEngine/BillboardTree";
        plan.mainTexProperty = true;
        // The queue fits kBillboardTreeFragment, which drops texels by alpha and writes the rest
        // opaque.
        plan.queue = "AlphaTest";
        AddSimplePrograms(plan, facing ? CameraFacingBillboardTreeText : BillboardTreeText);
        // Position, colour and the two UV channels.
        for (FixtureShaderSlice& slice : plan.slices)
            slice.described[0].channels = {{0, 12}, {2, 14}, {3, 15}, {4, 16}};
        PassPlan pass{"BILLBOARD", nullptr};
        // Without culling a quad shows whichever way its corners wind after they are spread along
        // the axes.
        pass.culling = 0.0f;
        pass.variants.push_back({0, {}});
        plan.passes.push_back(pass);
        break;
    }
    case FixtureShaderKind::DetailGrass:
    case FixtureShaderKind::DetailVertexLit:
    case FixtureShaderKind::DetailBillboard:
    {
        // Grass and vertex-lit details differ in name alone; the billboard kind also has its own
        // vertex text and one more channel.
        const bool billboard = kind == FixtureShaderKind::DetailBillboard;
        plan.name = billboard                                     ? "Hidden/TerrainEngine/Details/BillboardWavingDoublePass"
                    : kind == FixtureShaderKind::DetailVertexLit ? "Hidden/TerrainEngine/Details/Vertexlit"
                                                                  : "Hidden/TerrainEngine/Details/WavingDoublePass";
        plan.mainTexProperty = true;
        // The default that kDetailFragment compares with texture alpha times fade: a texel of
        // alpha 0.5 is kept at full fade and dropped once the fade is below 0.75.
        plan.floats = {{"_Cutoff", 0.375f}};
        plan.queue = "AlphaTest";
        AddSimplePrograms(plan, billboard ? DetailBillboardText : DetailMeshText);
        // Position, normal, colour, the atlas coordinates and (billboards) the corners.
        for (FixtureShaderSlice& slice : plan.slices)
        {
            // The list is assigned first, in full, and the billboards' channel 7 is then appended
            // for in_TANGENT0; the other order would lose it.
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
    default:
        // Nothing has been written to the plan on this path, so the same plan can be offered to
        // another planner.
        return false;
    }
    return true;
}
} // namespace builtin_shaders
