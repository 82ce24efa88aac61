/*
 * Builds the SPIR-V fragment stages of the G-buffer, pre-pass, light and final passes, and the
 * vertex stage of the light passes. The helpers append instructions to a StageWriter and hand back
 * result ids, so C++ conditions decide what is emitted while the arithmetic itself runs on the
 * GPU. Two encodings tie the passes together and have to stay in step: normals go through Pack and
 * Unpack, LDR light through Encode and Decode. The light stages gather their inputs with
 * ReadLightInputs, and LightAt turns a normal into light for the chosen kind.
 */
#include "tools/quarn-fixture/VulkanDeferredPrograms.h"

#include "tools/quarn-fixture/SpirvStageWriter.h"

using namespace fixture_spirv;

namespace
{
enum : uint32_t
{
    kOpImageFetch = 95,
    kOpImage = 100,
    kOpConvertFToS = 110,
};
constexpr uint32_t kImageOperandsLod = 0x2;
constexpr uint32_t kGLSLSmoothStep = 49;
constexpr uint32_t kGLSLExp2 = 29;
constexpr uint32_t kGLSLLog2 = 30;
constexpr uint32_t kGLSLLength = 66;

// The fragment's pixel in the textures of the target's size, as an ivec2: rows as
// given where the target's run bottom-up (the device's constant), else turned.
struct PixelReader
{
    uint32_t ivec2 = 0;
    // The whole-number texel position that Fetch reads at.
    uint32_t pixel = 0;
    // u and v are the position divided by the target's size; LightAt samples the screen-space
    // shadow with them.
    uint32_t u = 0;
    uint32_t v = 0;
};

// screenParams has to hold the target's width in x and its height in y. The row order is chosen by
// a select in the emitted code, so one module serves both orders.
PixelReader ReadPixel(StageWriter& w, uint32_t screenParams)
{
    PixelReader reader;
    reader.ivec2 = w.NewType(kOpTypeVector, {w.i32, 2});
    const uint32_t fragCoord = w.FragCoord();
    const uint32_t x = w.Component(fragCoord, 0), y = w.Component(fragCoord, 1);
    const uint32_t height = w.Component(screenParams, 1);
    const uint32_t flipped = w.RowsBottomUp();
    const uint32_t row = w.Op(kOpSelect, w.f, {flipped, y, w.Op(kOpFSub, w.f, {height, y})});
    // The conversion drops the fraction: x = 10.5 reads column 10. With a height of 1080, a y of
    // 0.5 that has to be turned becomes 1079.5 and reads row 1079.
    reader.pixel = w.Op(kOpConvertFToS, reader.ivec2, {w.Op(kOpCompositeConstruct, w.v2, {x, row})});
    // The same place as a texture coordinate (the pixel's centre).
    reader.u = w.Op(kOpFDiv, w.f, {x, w.Component(screenParams, 0)});
    reader.v = w.Op(kOpFDiv, w.f, {row, height});
    return reader;
}

// texelFetch(sampler, pixel, 0).
uint32_t Fetch(StageWriter& w, uint32_t sampler, const PixelReader& reader)
{
    // OpImageFetch takes an image without a sampler, so the image is first taken out of the
    // sampled image.
    const uint32_t image = w.Op(kOpImage, w.image, {sampler});
    // The operand mask announces the level that follows it, here 0. A fetch does no filtering, so
    // neighbouring packed normals or encoded lights are not mixed.
    return w.Op(kOpImageFetch, w.v4, {image, reader.pixel, kImageOperandsLod, w.Int(0)});
}

uint32_t Splat3(StageWriter& w, uint32_t value)
{
    return w.Op(kOpCompositeConstruct, w.v3, {value, value, value});
}

// exp2(-x) and -log2(max(x, 1 / 65536)) of a vec3: the LDR light encoding.
uint32_t Encode(StageWriter& w, uint32_t light)
{
    // Light 0 encodes to 1, light 1 to 0.5 and light 2 to 0.25. Multiplying encoded values adds
    // the lights: 0.5 * 0.25 = 0.125, which decodes to 3. A multiplying blend can therefore gather
    // several lights.
    return w.Ext(w.v3, kGLSLExp2, {w.Op(kOpFNegate, w.v3, {light})});
}

uint32_t Decode(StageWriter& w, uint32_t encoded)
{
    // The floor keeps log2 away from 0, where it has no finite value. It also limits the decoded
    // light to 16 per channel, since log2(1 / 65536) is -16.
    const uint32_t clamped = w.Ext(w.v3, kGLSLFMax, {encoded, Splat3(w, w.Float(1.0f / 65536.0f))});
    return w.Op(kOpFNegate, w.v3, {w.Ext(w.v3, kGLSLLog2, {clamped})});
}

// The normal packed into 0..1 and unpacked.
uint32_t Unpack(StageWriter& w, uint32_t texel)
{
    const uint32_t scaled = w.Op(kOpVectorTimesScalar, w.v3, {w.XYZ(texel), w.Float(2)});
    // Undoes Pack: a texel of (0.5, 0.5, 1) gives (0, 0, 1). Normalizing again makes up for the
    // rounding of the stored texel.
    return w.Ext(w.v3, kGLSLNormalize, {w.Op(kOpFSub, w.v3, {scaled, Splat3(w, w.Float(1))})});
}

uint32_t Pack(StageWriter& w, uint32_t normal)
{
    // The components have to lie in -1..1 for the packed result to lie in 0..1, and an
    // interpolated normal need not have unit length, so it is normalized first.
    const uint32_t n = w.Ext(w.v3, kGLSLNormalize, {normal});
    return w.Op(kOpFAdd, w.v3, {w.Op(kOpVectorTimesScalar, w.v3, {n, w.Float(0.5f)}), Splat3(w, w.Float(0.5f))});
}

// The light passes' buffer and textures, read as one kind's stage needs them.
struct LightInputs
{
    StageWriter::Block globals;
    PixelReader reader;
    // The id of the input variable, not of its value. LightAt loads it on the path of the point
    // and spot lights.
    uint32_t ray = 0;
};

LightInputs ReadLightInputs(StageWriter& w)
{
    LightInputs inputs;
    inputs.ray = w.Input(w.v3, 0);
    // Member indices are positions in this list, and LightAt and the stages use them as plain
    // numbers: 6 is the target's size, 8 the blend mode, 9 and 10 the light and shadow matrices. A
    // member inserted in the middle shifts the ones after it.
    inputs.globals = w.Uniforms(1, {{w.v4, 0}, {w.m4, 16}, {w.v4, 80}, {w.v4, 96}, {w.v4, 112}, {w.v4, 128}, {w.v4, 144}, {w.v4, 160},
                                       {w.f, 176}, {w.m4, 192}, {w.m4, 256}});
    inputs.reader = ReadPixel(w, w.Member(inputs.globals, 6));
    return inputs;
}

// The light reaching the pixel whose normal is n: along _LightDir for a directional
// light, else from _LightPos faded by the attenuation texture over the squared
// distance in range units, within a spot light's cone, and through the shadows.
uint32_t LightAt(StageWriter& w, const LightInputs& in, VulkanLightKind kind, uint32_t n)
{
    // n has to be a unit vector in world space, because its dot products with world-space
    // directions are used as cosines.
    const uint32_t lightPos = w.Member(in.globals, 2), lightDir = w.Member(in.globals, 3), lightColor = w.XYZ(w.Member(in.globals, 4));
    const uint32_t shadowData = w.Member(in.globals, 5);
    // A directional light needs no position, so this branch returns before the depth and
    // attenuation textures are declared, and its stages use neither binding 2 nor 3.
    if (kind == VulkanLightKind::Directional || kind == VulkanLightKind::DirectionalScreenShadow)
    {
        uint32_t shadow = w.Float(1);
        if (kind == VulkanLightKind::DirectionalScreenShadow)
        {
            const uint32_t coordinates = w.Op(kOpCompositeConstruct, w.v2, {in.reader.u, in.reader.v});
            shadow = w.Component(w.Texture(w.Sampler(6, false), coordinates), 0);
        }
        // lightDir runs from the light into the scene, so it is negated to point back at the
        // light. The maximum with 0 leaves surfaces facing away unlit.
        const uint32_t d = w.Ext(w.f, kGLSLFMax, {w.Float(0), w.Op(kOpDot, w.f, {n, w.Op(kOpFNegate, w.v3, {w.XYZ(lightDir)})})});
        return w.Op(kOpVectorTimesScalar, w.v3, {lightColor, w.Op(kOpFMul, w.f, {d, shadow})});
    }
    // eyeDepth = 1 / (_ZBufferParams.z * depth + _ZBufferParams.w);
    // world = (quarn_CameraToWorld * vec4(ray * (eyeDepth / ray.z), 1)).xyz.
    const uint32_t zBuffer = w.Member(in.globals, 0), cameraToWorld = w.Member(in.globals, 1);
    const uint32_t depth = w.Component(Fetch(w, w.Sampler(2, false), in.reader), 0);
    // With z = -0.99 and w = 1, a depth of 0 gives an eye depth of 1 and a depth of 1 gives 100.
    const uint32_t eyeDepth = w.Op(kOpFDiv, w.f,
        {w.Float(1), w.Op(kOpFAdd, w.f, {w.Op(kOpFMul, w.f, {w.Component(zBuffer, 2), depth}), w.Component(zBuffer, 3)})});
    const uint32_t ray = w.Load(w.v3, in.ray);
    // Scales the ray until its z equals the eye depth: a ray of (2, 1, 4) at eye depth 8 becomes
    // (4, 2, 8).
    const uint32_t view = w.Op(kOpVectorTimesScalar, w.v3, {ray, w.Op(kOpFDiv, w.f, {eyeDepth, w.Component(ray, 2)})});
    const uint32_t world4 = w.Extend(w.XYZ(w.Op(kOpMatrixTimesVector, w.v4, {cameraToWorld, w.Extend(view, w.Float(1))})), w.Float(1));
    const uint32_t toLight = w.Op(kOpFSub, w.v3, {w.XYZ(lightPos), w.XYZ(world4)});
    // lightPos.w acts as one over the squared range. With w = 0.01, a distance of 5 gives 25 *
    // 0.01 = 0.25, and the value reaches 1 at a distance of 10.
    const uint32_t range = w.Op(kOpFMul, w.f, {w.Op(kOpDot, w.f, {toLight, toLight}), w.Component(lightPos, 3)});
    const uint32_t faded = w.Component(w.Texture(w.Sampler(3, false), w.Op(kOpCompositeConstruct, w.v2, {range, range})), 3);
    // From 1 on the light is cut to 0 whatever the texture holds there, so its edge texel cannot
    // leak light past the range.
    uint32_t attenuation = w.Op(kOpSelect, w.f, {w.Op(kOpFOrdLessThan, w.b, {range, w.Float(1)}), faded, w.Float(0)});
    if (kind == VulkanLightKind::Spot || kind == VulkanLightKind::SpotDepthShadow)
    {
        // edge = length(cone.xy / cone.w - 0.5) * 2, softened towards 1; nothing behind the light.
        const uint32_t cone = w.Op(kOpMatrixTimesVector, w.v4, {w.Member(in.globals, 9), world4});
        // The divide puts the cone's axis at (0.5, 0.5), which is why half is subtracted next. A
        // point behind the light can also project into the cone; the test on ahead removes it.
        const uint32_t projected = w.Op(kOpFDiv, w.v2, {w.XY(cone), w.Op(kOpCompositeConstruct, w.v2, {w.Component(cone, 3), w.Component(cone, 3)})});
        const uint32_t centred = w.Op(kOpFSub, w.v2, {projected, w.Op(kOpCompositeConstruct, w.v2, {w.Float(0.5f), w.Float(0.5f)})});
        const uint32_t edge = w.Op(kOpFMul, w.f, {w.Ext(w.f, kGLSLLength, {centred}), w.Float(2)});
        // An edge up to 0.8 keeps the full light, 0.9 keeps half of it, and from 1 on nothing is
        // left.
        const uint32_t soft = w.Op(kOpFSub, w.f, {w.Float(1), w.Ext(w.f, kGLSLSmoothStep, {w.Float(0.8f), w.Float(1), edge})});
        const uint32_t ahead = w.Op(kOpFOrdGreaterThan, w.b, {w.Op(kOpDot, w.f, {w.Op(kOpFNegate, w.v3, {toLight}), w.XYZ(lightDir)}), w.Float(0)});
        attenuation = w.Op(kOpFMul, w.f, {attenuation, w.Op(kOpSelect, w.f, {ahead, soft, w.Float(0)})});
    }
    if (kind == VulkanLightKind::SpotDepthShadow)
    {
        // mix(_LightShadowData.x, 1, textureProj(_ShadowMapTexture, quarn_WorldToShadow0 * world)).
        const uint32_t coordinates = w.Op(kOpMatrixTimesVector, w.v4, {w.Member(in.globals, 10), world4});
        const uint32_t wComponent = w.Component(coordinates, 3);
        // All four components are divided, so the comparison gets coordinates that are already
        // projected.
        const uint32_t divided = w.Op(kOpFDiv, w.v4, {coordinates, w.Op(kOpCompositeConstruct, w.v4, {wComponent, wComponent, wComponent, wComponent})});
        const uint32_t lookup = w.Compare(w.Sampler(6, true), divided);
        // A lookup of 0 leaves _LightShadowData.x of the light and a lookup of 1 leaves all of it;
        // with x = 0.3 a fully shadowed pixel keeps 0.3.
        const uint32_t shadow = w.Ext(w.f, kGLSLFMix, {w.Component(shadowData, 0), w.Float(1), lookup});
        attenuation = w.Op(kOpFMul, w.f, {attenuation, shadow});
    }
    const uint32_t d = w.Ext(w.f, kGLSLFMax, {w.Float(0), w.Op(kOpDot, w.f, {n, w.Ext(w.v3, kGLSLNormalize, {toLight})})});
    return w.Op(kOpVectorTimesScalar, w.v3, {lightColor, w.Op(kOpFMul, w.f, {d, attenuation})});
}
} // namespace

std::vector<uint32_t> GBufferVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    const uint32_t normalIn = w.Input(w.v3, 0), uvIn = w.Input(w.v2, 2);
    const uint32_t targets[4] = {w.Output(w.v4, 0), w.Output(w.v4, 1), w.Output(w.v4, 2), w.Output(w.v4, 3)};
    const StageWriter::Block globals = w.Uniforms(1, {{w.v4, 0}, {w.v4, 16}});
    const uint32_t albedo = w.Op(kOpFMul, w.v4, {w.Texture(w.Sampler(2, false), w.Load(w.v2, uvIn)), w.Member(globals, 0)});
    const uint32_t ambient = w.Op(kOpFMul, w.v3, {w.XYZ(albedo), w.XYZ(w.Member(globals, 1))});
    w.Store(targets[0], w.Extend(w.XYZ(albedo), w.Float(1)));
    w.Store(targets[1], w.Vec4(0, 0, 0, 0));
    w.Store(targets[2], w.Extend(Pack(w, w.Load(w.v3, normalIn)), w.Float(1)));
    // The ambient light is stored encoded, so lights blended on top by multiplication add to it,
    // and the final pass decodes the sum.
    w.Store(targets[3], w.Extend(Encode(w, ambient), w.Float(1)));
    return w.Finish();
}

std::vector<uint32_t> PrePassBaseVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    const uint32_t normalIn = w.Input(w.v3, 0);
    const uint32_t color = w.Output(w.v4, 0);
    w.Store(color, w.Extend(Pack(w, w.Load(w.v3, normalIn)), w.Float(0)));
    return w.Finish();
}

std::vector<uint32_t> PrePassFinalVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    const uint32_t uvIn = w.Input(w.v2, 2);
    const uint32_t color = w.Output(w.v4, 0);
    const StageWriter::Block globals = w.Uniforms(1, {{w.v4, 0}, {w.v4, 16}, {w.v4, 32}, {w.v4, 48}});
    const uint32_t mainTexture = w.Sampler(2, false), lightBuffer = w.Sampler(3, false);
    const PixelReader reader = ReadPixel(w, w.Member(globals, 2));
    const uint32_t albedo = w.Op(kOpFMul, w.v4, {w.Texture(mainTexture, w.Load(w.v2, uvIn)), w.Member(globals, 0)});
    // The ambient colour is a plain value while the buffer is encoded, so the buffer has to be
    // decoded before the two are added.
    const uint32_t light = w.Op(kOpFAdd, w.v3, {w.XYZ(w.Member(globals, 1)), Decode(w, w.XYZ(Fetch(w, lightBuffer, reader)))});
    w.Store(color, w.Extend(w.Op(kOpFMul, w.v3, {w.XYZ(albedo), light}), w.Component(albedo, 3)));
    return w.Finish();
}

std::vector<uint32_t> LightPassVulkanVertexStage()
{
    StageWriter w(kModelVertex);
    const uint32_t position = w.Input(w.v4, 0), normal = w.Input(w.v3, 1), rayOut = w.Output(w.v3, 0);
    const StageWriter::Block globals = w.Uniforms(0, {{w.m4, 0}, {w.m4, 64}, {w.m4, 128}, {w.f, 192}});
    const uint32_t world = w.Op(kOpMatrixTimesVector, w.v4, {w.Member(globals, 0), w.Extend(w.Load(w.v4, position), w.Float(1))});
    // ray = (_LightAsQuad > 0.5 ? normal : (quarn_MatrixV * world).xyz) * vec3(1, 1, -1).
    const uint32_t quad = w.Op(kOpFOrdGreaterThan, w.b, {w.Member(globals, 3), w.Float(0.5f)});
    const uint32_t viewPosition = w.XYZ(w.Op(kOpMatrixTimesVector, w.v4, {w.Member(globals, 1), world}));
    // In SPIR-V 1.0 a select between vectors needs a condition vector of the same size, so the one
    // test is repeated three times.
    const uint32_t chosen = w.Op(kOpSelect, w.v3, {w.Op(kOpCompositeConstruct, w.NewType(kOpTypeVector, {w.b, 3}), {quad, quad, quad}),
                                                     w.Load(w.v3, normal), viewPosition});
    const uint32_t turn = w.Op(kOpCompositeConstruct, w.v3, {w.Float(1), w.Float(1), w.Float(-1)});
    w.Store(rayOut, w.Op(kOpFMul, w.v3, {chosen, turn}));
    w.SetPosition(w.Op(kOpMatrixTimesVector, w.v4, {w.Member(globals, 2), world}));
    return w.Finish();
}

std::vector<uint32_t> DeferredLightVulkanFragmentStage(VulkanLightKind kind)
{
    StageWriter w(kModelFragment);
    const LightInputs in = ReadLightInputs(w);
    const uint32_t color = w.Output(w.v4, 0);
    const uint32_t albedo = w.XYZ(Fetch(w, w.Sampler(4, false), in.reader));
    const uint32_t n = Unpack(w, Fetch(w, w.Sampler(5, false), in.reader));
    // The surface colour is applied here, before encoding, because the light target holds finished
    // colour and the final pass only decodes it.
    const uint32_t light = w.Op(kOpFMul, w.v3, {albedo, LightAt(w, in, kind, n)});
    // _SrcBlend > 1.5 (the destination colour multiplies): vec4(exp2(-light), 1), else vec4(light, 1).
    const uint32_t multiplied = w.Op(kOpFOrdGreaterThan, w.b, {w.Member(in.globals, 8), w.Float(1.5f)});
    const uint32_t multipliedV = w.Op(kOpCompositeConstruct, w.bv4, {multiplied, multiplied, multiplied, multiplied});
    // Both results are computed and the select keeps one, so a single module serves both blend
    // modes; the mode is read from the buffer when drawing.
    w.Store(color, w.Op(kOpSelect, w.v4, {multipliedV, w.Extend(Encode(w, light), w.Float(1)), w.Extend(light, w.Float(1))}));
    return w.Finish();
}

std::vector<uint32_t> PrePassLightVulkanFragmentStage(VulkanLightKind kind, bool hdr)
{
    StageWriter w(kModelFragment);
    const LightInputs in = ReadLightInputs(w);
    const uint32_t color = w.Output(w.v4, 0);
    const uint32_t n = Unpack(w, Fetch(w, w.Sampler(4, false), in.reader));
    const uint32_t light = LightAt(w, in, kind, n);
    // Unlike the deferred stage's choice, this one is made while the module is built, so LDR and
    // HDR need separate modules. No surface colour enters here; the pre-pass final stage
    // multiplies it in.
    w.Store(color, hdr ? w.Extend(light, w.Float(0)) : w.Extend(Encode(w, light), w.Float(1)));
    return w.Finish();
}

std::vector<uint32_t> DeferredFinalVulkanFragmentStage()
{
    StageWriter w(kModelFragment);
    const uint32_t color = w.Output(w.v4, 0);
    const StageWriter::Block globals = w.Uniforms(1, {{w.v4, 0}, {w.v4, 16}});
    const uint32_t lightBuffer = w.Sampler(2, false);
    const PixelReader reader = ReadPixel(w, w.Member(globals, 0));
    w.Store(color, w.Extend(Decode(w, w.XYZ(Fetch(w, lightBuffer, reader))), w.Float(1)));
    return w.Finish();
}
