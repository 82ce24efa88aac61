#pragma once

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class RenderNodeQueue;
class Texture;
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

// For every node that needs a list (mode 1 or less: every node), the active lights
// that touch it, most important first. Nothing changes without nodes or lights.
void BuildPerObjectLightLists(int32_t lightingMode, const RenderNodeQueue& queue, const ActiveLights& lights, PerObjectLightLists& out);

// Which lights an object gets per pixel (additive passes) and per vertex, and the
// directional light of its base pass.
struct ForwardLightBlock
{
    const ActiveLight* mainLight = nullptr;
    float mainLightFactor = 1.0f;
    int32_t pixelLightCount = 0;
    int32_t vertexLightCount = 0;
    float pixelFade = 1.0f;
    float vertexFade = 1.0f;
    // Pixel lights first, then vertex lights, in the loop's light pointer array.
    uint32_t firstLight = 0;
};

// Bits of the lighting flags of BuildForwardLightBlock.
enum ForwardLightingFlags : uint32_t
{
    kForwardLightingDropNonPixel = 1u << 0,
    kForwardLightingVertexLit = 1u << 1,
    kForwardLightingNoPixelLights = 1u << 5,
    kForwardLightingSkipClassification = 1u << 6,
};

// Classifies the object's sorted lights into the block, appending its light pointers.
void BuildForwardLightBlock(const LightIndexAndScore* list, int32_t count, const ActiveLights& lights, int32_t layer, uint32_t flags,
    int32_t pixelLightLimit, dynamic_array<const ActiveLight*>& lightPointers, ForwardLightBlock& block);

// Light keyword bits 0-4: "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT",
// "POINT_COOKIE".
void SetLightKeyword(const SharedLightData& light, ShaderPassContext& context);
// Spot: projection by the cone; point: scale 1 / range; directional with a cookie: the
// cookie's tiling. Otherwise `out` is not written (false).
bool ComputeWorldToLightMatrix(const SharedLightData& light, Matrix4x4f& out);
// The light of one additive pass: position, world-to-light matrix, keyword, colour
// times `intensity` and the light texture (cookie or the default texture of its type).
void SetupForwardAddLight(const SharedLightData& light, BuiltinShaderParamValues& builtins, ShaderPassContext& context,
    const Texture* defaultSpotTexture, const Texture* defaultPointTexture, float intensity);
// The base pass: up to four vertex lights and the main directional light.
void SetupForwardBaseLights(const ForwardLightBlock& block, const ActiveLight* const* lightPointers, BuiltinShaderParamValues& builtins,
    ShaderPassContext& context, const Texture* defaultSpotTexture, const Texture* defaultPointTexture);
// n lights into the eight vertex-light slots (view space).
void SetupVertexLights(int32_t count, const LightShaderData* lights, const Matrix4x4f& view, BuiltinShaderParamValues& builtins,
    ShaderPassContext& context);
// 25 / r².
inline float AttenuationFromRange(float range)
{
    return 25.0f / (range * range);
}
