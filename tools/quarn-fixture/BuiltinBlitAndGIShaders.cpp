// The built-in blit shaders (copies, XR and depth blits, the video decode, the
// compositing and mask, texture slices, cube maps, the sky box) and the GI debug views.

#include "tools/quarn-fixture/BuiltinShaderPieces.h"

namespace builtin_shaders
{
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
    // Decoding comes before the gamma step, so the power 2.2 acts on the expanded colour. With
    // _Decode_HDR (5, 1), a channel of 0.4 and an alpha of 0.5 the result is 0.4 * 5 * 0.5 = 1.0.
    // Both pow bases are clamped at 0 because GLSL leaves pow undefined for a negative base. The
    // output alpha is fixed at 1, since the texel's alpha is a scale here and not an opacity.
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
    // The position comes from the UV alone, so the mesh's own shape and object matrix have no
    // effect. With st = (0.5, 0.5, 0.25, 0) the UV (1, 1) lands at (0.75, 0.5, 0), which
    // quarn_MatrixVP then takes to the screen.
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

// Also serves the VR distortion shader. The texel is multiplied by _Color, so a plan that uses
// this text needs the colour property: an unset uniform would be zero and the result black.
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
    // The suffixes must come in this order: with both flags set the name is "highp
    // sampler2DMSArray". The precision is spelled out because GLSL ES has no default one for array
    // samplers.
    std::string sampler = std::string("highp sampler2D") + (multisampled ? "MS" : "") + (array ? "Array" : "");
    std::string read;
    // A multisampled texture can't be filtered or read at normalised coordinates, so v_UV is
    // scaled to a texel: 0.75 of a width of 1024 is column 768. The last argument of these fetches
    // is the sample index, not a mip level. textureSize gives three components for an array, hence
    // the .xy there. A whole _ArraySliceIndex picks the same layer through texture() and through
    // int().
    if (!multisampled)
        read = array ? "texture(_MainTex, vec3(v_UV, _ArraySliceIndex))" : "texture(_MainTex, v_UV)";
    else if (array)
        read = "texelFetch(_MainTex, ivec3(ivec2(v_UV * vec2(textureSize(_MainTex).xy)), int(_ArraySliceIndex)), 0)";
    else
        read = "texelFetch(_MainTex, ivec2(v_UV * vec2(textureSize(_MainTex))), 0)";
    // The slice uniform is declared only for arrays, matching the reads above. A depth variant
    // writes the red channel to gl_FragDepth and still sets fragColor; its pass masks the colour
    // out.
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform "
            + sampler + " _MainTex;\n" + (array ? "uniform float _ArraySliceIndex;\n" : "") + "out vec4 fragColor;\n"
            + "void main() { vec4 texel = " + read + "; fragColor = texel;" + (toDepth ? " gl_FragDepth = texel.r;" : "") + " }\n");
}

// Colour and depth are read at the same UV, the depth from the red channel of _dname. The pass
// must have depth writes on or the gl_FragDepth value is lost.
std::string BlitCopyWithDepthText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _dname;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_MainTex, v_UV); gl_FragDepth = texture(_dname, v_UV).r; }\n");
}

// A plain weighted sum of all four channels, alpha included. The weights are not normalised: with
// both at 1, inputs of 0.6 and 0.7 give 1.3, and limiting that is left to the render target.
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

// Pass is a template argument so that each instance has the plain one-parameter signature
// AddSimplePrograms is given. It must be 0 to 7, the index into kBodies. In ToRGB a luma byte of
// 16 becomes 0 and one of 235 becomes 1.15625 * 219 / 255, about 0.993. Body 1 takes the alpha
// half as it is, while body 2 expands it from that same range. Body 4 reads alpha from the green
// channel of the right half, and body 7 alone doesn't flip or split.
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
    // The shared functions go first because the bodies, and CbCr in the semi-planar ones, use the
    // samplers declared there. For a split picture only the luma coordinate is halved: uv.x = 0.5
    // reads colour at 0.25 and alpha at 0.75, but chroma still at 0.5. In CbCr a plane 8 texels
    // wide holds 4 pairs, so uv.x = 0.6 gives pair 2, texels 4 and 5. Fetching whole texels keeps
    // filtering from mixing Cb with Cr.
    return Program(platform, kBlitVertex, std::string(kVideoDecodeFunctions) + kBodies[Pass]);
}

// The mask is a hard cut on its red channel, strictly above one half: an 8-bit 128 shows the
// picture and 127 gives opaque black.
std::string MaskText(uint32_t platform)
{
    return Program(platform, kBlitVertex,
        "in vec2 v_UV;\n"
        "uniform sampler2D _MainTex;\n"
        "uniform sampler2D _Mask;\n"
        "out vec4 fragColor;\n"
        "void main() { fragColor = texture(_Mask, v_UV).r > 0.5 ? texture(_MainTex, v_UV) : vec4(0.0, 0.0, 0.0, 1.0); }\n");
}

// A sky box face: the box around the camera at the far plane, its gradient running
// along the face's second texture coordinate from the face's low to its high colour.
std::string SkyFaceText(uint32_t platform, int32_t face)
{
    // Each entry is two colours, low then high, pasted as the first two arguments of mix(). face
    // indexes the table unchecked and must be 0 to 5, in the order of the pass names in
    // PlanBlitShader.
    static const char* const kFaceColors[6] = {
        "vec3(0.85, 0.75, 0.55), vec3(0.25, 0.45, 0.85)", // front
        "vec3(0.80, 0.70, 0.60), vec3(0.20, 0.35, 0.75)", // back
        "vec3(0.90, 0.65, 0.45), vec3(0.30, 0.40, 0.80)", // left
        "vec3(0.75, 0.80, 0.65), vec3(0.20, 0.50, 0.80)", // right
        "vec3(0.30, 0.50, 0.90), vec3(0.15, 0.30, 0.75)", // up
        "vec3(0.35, 0.28, 0.20), vec3(0.20, 0.16, 0.12)", // down
    };
    // p.xyww puts w into z, so the perspective divide yields exactly 1 for every vertex; the
    // reversed branch yields 0 the same way. The clamp on v_UV.y keeps the gradient between its
    // two colours when texture coordinates run outside 0 to 1.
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

// The face _faceIndex of the source cubemap: the direction that samples texel
// (s, t) of that face, by the cube-map face table.
std::string ConvertTextureText(uint32_t platform)
{
    // v_UV is first brought from 0..1 to -1..1. On face 0 the centre (0.5, 0.5) gives the
    // direction (1, 0, 0) and the corner (0, 0) gives (1, 1, 1). Adding 0.5 before the int
    // conversion keeps a float index slightly below a whole number on its face. An index above 5
    // ends up on the last face.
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

// _MainTex at v_UV and _Slice: a depth coordinate of a volume or a layer of an array.
std::string SampleSliceText(uint32_t platform, const char* sampler, const char* lookup)
{
    // _Slice has a different scale for each caller. In a volume of 4 slices the centre of the
    // second is (1 + 0.5) / 4 = 0.375, whereas the second layer of an array is simply 1.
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
    // sampler3D, like sampler2DArray below, has no default precision in GLSL ES, so the highp is
    // needed for the text to compile there.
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

// _value 0 gives _TexA and 1 gives _TexB. The mip level is explicit so that a caller can filter
// one level at a time, independent of the size of the quad drawn. The direction needs no
// normalising, as a cube lookup ignores its length.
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
    // u and v span the plane at right angles to n. The up vector changes when n is nearly
    // vertical, since its cross product with a parallel vector is zero and can't be normalised.
    // The factor 2 is there because a cube face spans -1 to 1: with _Texel = 1/64 and _Scale = 1
    // the step is 1/32, one texel at the middle of a 64-texel face. _Radius 1 averages 9 taps and
    // 2 averages 25, while 0 leaves the single tap at n.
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

// Fills plan for the kinds handled here and returns false for the others, leaving plan untouched
// so that the caller can try elsewhere. plan.slices must already hold the GLSL slices: the cases
// add programs to those and only then append a Vulkan slice, if they have one. Programs are stored
// in pairs per slice, so the pass with index n names program 2 * n in its variant.
bool PlanBlitShader(FixtureShaderKind kind, ShaderPlan& plan)
{
    switch (kind)
    {
    case FixtureShaderKind::BlitCopy:
    case FixtureShaderKind::ConvertTexture:
    {
        const bool copy = kind == FixtureShaderKind::BlitCopy;
        plan.name = copy ? "Hidden/BlitCopy" : "Hidden/ConvertTexture";
        // The copy's tint (white unless a material sets it), for custom render
        // textures initialised from a texture.
        plan.colorProperty = copy;
        plan.mainTexProperty = true;
        // The dimension has to agree with the sampler in the program text: here 2 goes with the
        // copy's sampler2D and 4 with the converter's samplerCube.
        plan.mainTexDimension = copy ? 2 : 4;
        // Must run before the Vulkan slice is appended, so that the GLSL text goes to the GLSL
        // slices only. The converter appends no Vulkan slice.
        AddSimplePrograms(plan, copy ? BlitCopyText : ConvertTextureText);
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
        // BlitCopyText multiplies by _Color, so the property is declared here as well.
        plan.colorProperty = true;
        plan.mainTexProperty = true;
        AddSimplePrograms(plan, BlitCopyText);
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
        // For these kinds the last slice is popped below, which relies on the caller having put
        // the OpenGL ES slice last.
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
        // Runs before the Vulkan slice is appended: any platform other than kCorePlatform is given
        // the ES program type here.
        for (FixtureShaderSlice& slice : plan.slices)
        {
            const uint32_t type = slice.platform == kCorePlatform ? kCoreProgramType : kES3ProgramType;
            slice.described.push_back(FixtureProgramText{XRBlitText(slice.platform, array, multisampled, toDepth), type, {}});
            slice.described.push_back(FixtureProgramText{std::string(), type, {}});
        }
        // The block is two 4x4 matrices of 64 bytes each, at 0 and 64, and a vec4 at 128, which
        // makes 144 bytes. Names, offsets and size have to match what the Vulkan vertex stage
        // declares.
        std::vector<FixtureConstantBuffer> buffers = {{"VGlobals", 144,
            {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}}, 0u | (1u << 26)}};
        // Only the array variants read a slice, so only they get this second block. Its single
        // float is padded to 16 bytes. _MainTex keeps the low number 2 whether or not the block is
        // present.
        if (array)
            buffers.push_back({"PGlobals", 16, {{"_ArraySliceIndex", 0, 1, false}}, 1u | (1u << 27)});
        // The three flags must be the ones given to XRBlitText, so that the Vulkan and GLSL
        // programs do the same work. The texture entry repeats the dimension and the multisampling
        // of the sampler.
        plan.slices.push_back(VulkanSliceOf(UnlitVulkanVertexStage(), XRBlitVulkanFragmentStage(array, multisampled, toDepth),
            {{0, 12}, {3, 15}}, buffers, {{"_MainTex", 2u | (1u << 27), array ? 5u : 2u, multisampled}}));
        // The depth variants turn depth writes on and clear the colour mask, so only gl_FragDepth
        // reaches the target. The slice copy does the reverse.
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
        // The preview reads _MainTex and no _Color; the other two read _Color and no texture.
        plan.colorProperty = !preview;
        plan.mainTexProperty = preview;
        AddSimplePrograms(plan, kind == FixtureShaderKind::UnlitColor ? UnlitColorText : preview ? GIDebugTextureUVText : GIDebugUVLayoutText);
        // Both GI debug programs use a texture coordinate, so their first program gets the
        // position and first UV channels in every slice. This has to come after AddSimplePrograms,
        // as described[0] must exist.
        if (kind != FixtureShaderKind::UnlitColor)
            for (FixtureShaderSlice& slice : plan.slices)
                slice.described[0].channels = {{0, 12}, {3, 15}};
        PassPlan pass{"GIDEBUG", nullptr};
        // The _Color draws blend by their alpha. The preview keeps the default blend state, and
        // its program writes an alpha of 1.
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
        AddSimplePrograms(plan, BlitCopyWithDepthText);
        // The unlit Vulkan slice used by the plain copy won't do here, as this fragment stage
        // reads a second texture. The vertex stage and its 144-byte block are the shared ones.
        plan.slices.push_back(VulkanSliceOf(UnlitVulkanVertexStage(), BlitCopyWithDepthVulkanFragmentStage(), {{0, 12}, {3, 15}},
            {{"VGlobals", 144,
                {{"quarn_ObjectToWorld", 0, 4, true}, {"quarn_MatrixVP", 64, 4, true}, {"_MainTex_ST", 128, 4, false}}, 0u | (1u << 26)}},
            {{"_MainTex", 2u | (1u << 27), 2}, {"_dname", 3u | (1u << 27), 2}}));
        // Depth writes are on for the value from _dname, and the colour mask stays at its default
        // because this blit stores colour too.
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
        // The order of these eight calls fixes the program indices. It must stay in step with
        // kBodies and with kNames below, or a pass would run another pass's decoder.
        AddSimplePrograms(plan, VideoDecodeText<0>);
        AddSimplePrograms(plan, VideoDecodeText<1>);
        AddSimplePrograms(plan, VideoDecodeText<2>);
        AddSimplePrograms(plan, VideoDecodeText<3>);
        AddSimplePrograms(plan, VideoDecodeText<4>);
        AddSimplePrograms(plan, VideoDecodeText<5>);
        AddSimplePrograms(plan, VideoDecodeText<6>);
        AddSimplePrograms(plan, VideoDecodeText<7>);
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
            // Two program entries belong to each pass: pass 5 starts at program 10 and the
            // composite pass, 7, at program 14.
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
        // The name must be spelled as the sampler uniform in the program text, which is how the
        // texture finds its sampler.
        plan.secondTexture = compositing ? "_SecondTex" : "_Mask";
        AddSimplePrograms(plan, compositing ? CompositingText : MaskText);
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
        // 3 goes with the sampler3D text and 5 with the sampler2DArray one, so both choices have
        // to hang on the same flag.
        plan.mainTexDimension = volume ? 3 : 5;
        AddSimplePrograms(plan, volume ? SampleVolumeText : SampleArrayText);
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
        // The blend reads _TexA and _TexB and has no _MainTex, so that property is declared for
        // the copy and the blur only.
        plan.mainTexProperty = kind != FixtureShaderKind::CubeBlend;
        plan.mainTexDimension = 4;
        AddSimplePrograms(plan, kind == FixtureShaderKind::CubeBlend ? CubeBlendText : kind == FixtureShaderKind::CubeCopy ? CubeCopyText : CubeBlurText);
        PassPlan pass{"CUBE", nullptr};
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
        // Each face adds two entries to every slice, so the up face, 4, holds programs 8 and 9.
        // The passes below count on that.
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
        // Same order as kFaceColors in SkyFaceText, because one index selects the colours, the
        // programs and the pass name.
        static const char* const kFaceNames[6] = {"FRONT", "BACK", "LEFT", "RIGHT", "UP", "DOWN"};
        for (uint32_t face = 0; face < 6; ++face)
        {
            PassPlan pass{kFaceNames[face], nullptr};
            // Uses the depth test of the video composite pass and not that of the blits: the
            // vertices lie on the far plane, so the sky stays behind geometry already drawn. With
            // depth writes off it leaves the depth buffer as it was.
            pass.depthTest = 4.0f;
            pass.depthWrite = false;
            pass.culling = 0.0f;
            pass.variants.push_back({face * 2, {}});
            plan.passes.push_back(pass);
        }
        break;
    }
    // Kinds not handled above are reported before anything in plan has been changed.
    default:
        return false;
    }
    return true;
}
} // namespace builtin_shaders
