#pragma once

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GfxDevice;
class LightProbeContext;
struct RectInt;
class RenderNodeQueue;
struct LightProbeSample;
struct TextureInfo;
struct BuiltinShaderParamValues;
struct ShaderPassContext;
struct LightShaderData;
struct SharedLightData;

// One light that touches a node, with its score (higher first).
struct LightIndexAndScore
{
    int32_t index;
    float score;
};

// The lights of every node: pairs of node i run from nodeOffsets[i] (bits 0-30) to the
// next node's offset; bit 31: a light of the callbacks' ranges was added for the node.
struct PerObjectLightLists
{
    explicit PerObjectLightLists(MemoryLabel label) : lightIndices(label), nodeOffsets(label) {}
    dynamic_array<LightIndexAndScore> lightIndices;
    dynamic_array<int32_t> nodeOffsets;
};

// For every node that needs a list (mode 1 or less: every node; modes 2 and 3, the
// deferred paths: the nodes their pass cannot light, the others keep an offset and
// get no lights), the active lights that touch it, most important first: jobs of about 500 node-light pairs each and a
// completion that merges them, on the fence; the inputs stay untouched until it is
// done. Nothing is scheduled (and the output keeps its contents) without nodes or
// lights. The completion grows the output on a worker thread, so its label must be
// one whose memory any thread may free ("TempJobAlloc", not "TempAlloc").
void BuildPerObjectLightLists(int32_t lightingMode, const RenderNodeQueue& queue, const ActiveLights& lights, PerObjectLightLists& out,
    JobWaitHandle& fence);
// The same, waiting for the result.
void BuildPerObjectLightListsNow(int32_t lightingMode, const RenderNodeQueue& queue, const ActiveLights& lights, PerObjectLightLists& out);

// Which lights an object gets per pixel (additive passes) and per vertex, the
// directional light of its base pass, and the SH its other lights fold into.
struct ForwardLightBlock
{
    // Ambient and probe lighting (probe mode 2 and above) plus the folded lights.
    SphericalHarmonicsL2 sh;
    // Bits 2-4 of the lighting flags: below 2 the settings' own SH is used.
    int32_t probeMode = 0;
    const ActiveLight* mainLight = nullptr;
    float mainLightFactor = 1.0f;
    int32_t pixelLightCount = 0;
    int32_t vertexLightCount = 0;
    float pixelFade = 1.0f;
    float vertexFade = 1.0f;
    // Pixel lights first, then vertex lights, in the loop's light pointer array.
    uint32_t firstLight = 0;
};

// Bits of the lighting flags of BuildForwardLightBlock; bits 2-4 hold the probe mode.
enum ForwardLightingFlags : uint32_t
{
    kForwardLightingDropNonPixel = 1u << 0,
    kForwardLightingVertexLit = 1u << 1,
    kForwardLightingProbeModeShift = 2,
    kForwardLightingNoPixelLights = 1u << 5,
    kForwardLightingSkipClassification = 1u << 6,
};

// What a light block reads of its object beyond the layer: the bounds the folded
// lights are weighed at, the settings' SH, and the probes that give the occlusion
// factors (probe mode 2 and above). The factors, one per stored light, are appended to
// `factors` (same positions as the light pointers) when it is given.
struct ForwardObjectLighting
{
    AABB bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    const SphericalHarmonicsL2* settingsSH = nullptr;
    const LightProbeContext* probes = nullptr;
    const LightProbeSample* probeSample = nullptr;
    // The renderer's fixed-probe bit: the sample's cell is then the one probe its
    // owner chose, read as it is rather than interpolated.
    bool fixedProbe = false;
    // Light probe usage of the renderer: 1 blend probes, 2 proxy volume.
    int32_t probeUsage = 0;
    float occlusionBias = 0.0f;
    // The four occlusion factors of the renderer's light probe proxy volume at the
    // object, null outside a volume: the lights' factors are then the volume's.
    const float* volumeOcclusion = nullptr;
    // The SH of the renderer's light probe proxy volume at the object (its constant and
    // linear terms, all the volume keeps), null outside a volume: with light probe usage
    // 2 it takes the place of the probes interpolated at the object.
    const SphericalHarmonicsL2* volumeSH = nullptr;
    dynamic_array<float>* factors = nullptr;
    // The list is filtered (bit 31 of the node's light offset): lights already
    // accounted for are left out, except in vertex-lit mode.
    bool filter = false;
};

// Classifies the object's lights (sorted by importance, most important first) into the
// block, appending its light pointers: the main light; pixel lights up to the limit
// (important ones always); up to four vertex lights; the rest folded into the SH. At
// the pixel limit's cut the last pixel light fades out (pixelFade) into the vertex
// side, and the last vertex light fades into the SH (vertexFade), where the
// importances are less than 1000 apart.
void BuildForwardLightBlock(const LightIndexAndScore* list, int32_t count, const ActiveLights& lights, int32_t layer, uint32_t flags,
    int32_t pixelLightLimit, dynamic_array<const ActiveLight*>& lightPointers, ForwardLightBlock& block,
    const ForwardObjectLighting& object = ForwardObjectLighting());
// Folds one light into an object's SH with a weight: a directional light by its
// direction, another by its direction from the object's centre, attenuated by its
// distance (no nearer than the object's extents).
// Whether two blocks light their objects alike, so that both can draw in one batch:
// the same main light, light counts and lights, and main-light factor, per-light
// factors and fades within 1e-6. lights and factors are the loop's arrays the blocks
// index (factors may be shorter: a missing factor is 1).
bool SameForwardLightBlock(const ForwardLightBlock& a, const ForwardLightBlock& b, const ActiveLight* const* lights, const float* factors,
    size_t factorCount);
void AddLightToSH(const AABB& bounds, const SharedLightData& light, SphericalHarmonicsL2& sh, float weight);

// Light keyword bits 0-4: "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT",
// "POINT_COOKIE".
void SetLightKeyword(const SharedLightData& light, ShaderPassContext& context);
// Spot: projection by the cone; point: scale 1 / range; directional with a cookie: the
// cookie's tiling. Otherwise `out` is not written (false).
bool ComputeWorldToLightMatrix(const SharedLightData& light, Matrix4x4f& out);
// The light of one additive pass: position, world-to-light matrix, keyword, colour
// times `intensity` and the light texture (cookie or the default texture of its type).
void SetupForwardAddLight(const SharedLightData& light, BuiltinShaderParamValues& builtins, ShaderPassContext& context,
    const TextureInfo& defaultSpotTexture, const TextureInfo& defaultPointTexture, float intensity);
// The base pass: up to four vertex lights (each scaled by its factor, when given at
// the light pointers' positions) and the main directional light.
void SetupForwardBaseLights(const ForwardLightBlock& block, const ActiveLight* const* lightPointers, BuiltinShaderParamValues& builtins,
    ShaderPassContext& context, const TextureInfo& defaultSpotTexture, const TextureInfo& defaultPointTexture, const float* lightFactors = nullptr);
// n lights into the eight vertex-light slots (view space).
void SetupVertexLights(int32_t count, const LightShaderData* lights, const Matrix4x4f& view, BuiltinShaderParamValues& builtins,
    ShaderPassContext& context);
// The vertex-lit passes: the block's first (up to eight) vertex lights, each colour
// scaled by its active light's vertex intensity and its factor (when given at the
// light pointers' positions), into the vertex-light slots.
void SetupVertexLitLights(const ForwardLightBlock& block, const ActiveLight* const* lightPointers, const float* lightFactors,
    const Matrix4x4f& view, BuiltinShaderParamValues& builtins, ShaderPassContext& context);
// The scissor of a light's additive pass: the rect of the device's current eye (eye
// 0 unless stereo), a fraction of the view, scaled by the transform's width and height
// (values 2 and 3), moved by its origin (values 0 and 1) when applyOffset is set and
// rounded to whole pixels.
void SetLightScissorRect(const float* const eyeRects[2], bool stereo, const float transform[4], bool applyOffset, GfxDevice& device);
// On: scissor to the rect; off: no scissoring.
void SetScissorEnabled(bool on, const RectInt& rect, GfxDevice& device);
// The part of the view a light's bounding sphere covers, as fractions of the view
// (x, y, width, height, clamped to it; the whole view when the sphere reaches behind
// the camera's plane).
void ComputeLightScreenRect(const Matrix4x4f& worldToClip, const float sphere[4], float out[4]);
// 25 / r².
inline float AttenuationFromRange(float range)
{
    return 25.0f / (range * range);
}
