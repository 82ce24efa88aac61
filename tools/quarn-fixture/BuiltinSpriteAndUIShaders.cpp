// The sprites', particles', billboards', flares', the UI's, the fonts' and the
// immediate-mode GUI's built-in shaders.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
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

bool PlanSpriteAndUIShader(FixtureShaderKind kind, ShaderPlan& plan)
{
    switch (kind)
    {
    case FixtureShaderKind::Billboard:
    {
        plan.name = "Fixture/Billboard";
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        AddSimplePrograms(plan, BillboardText);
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
    case FixtureShaderKind::GUITexture:
    {
        plan.name = "Hidden/Internal-GUITexture";
        plan.mainTexProperty = true;
        AddSimplePrograms(plan, GUITextureText);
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
        AddSimplePrograms(plan, FlareText);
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
        AddSimplePrograms(plan, FontText);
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
        AddSimplePrograms(plan, kind == FixtureShaderKind::GUIBlit       ? GUIBlitText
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
    default:
        return false;
    }
    return true;
}
} // namespace builtin_shaders
