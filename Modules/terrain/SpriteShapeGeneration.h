#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Mesh;

// The sprite shape's parameters in native form: the transform, the fill texture's
// instance id, six values (the second the spline detail) and four switches (0 or 1).
struct SpriteShapeParameters
{
    float transform[16] = {};
    int32_t fillTextureID = 0;
    uint32_t values[6] = {};
    uint8_t flags[4] = {};
};

struct SpriteShapeAngleRange
{
    uint32_t values[3] = {};
    dynamic_array<int32_t> sprites{kMemDynamicArray};
};

// Points (40-byte records) and metadata (20-byte records) are views of the caller's
// arrays.
struct SpriteShapeInputs
{
    const void* points = nullptr;
    size_t pointCount = 0;
    const void* metaData = nullptr;
    size_t metaDataCount = 0;
    std::vector<SpriteShapeAngleRange> angleRanges;
    dynamic_array<int32_t> spriteIDs{kMemDynamicArray};
    dynamic_array<int32_t> cornerIDs{kMemDynamicArray};
};

// The sprite shape generator as far as this player has one: its three input checks,
// in order (the message of the first that fails is answered), and for input that passes
// an empty mesh and result.
const char* GenerateSpriteShape(dynamic_array<int32_t>& result, Mesh* mesh, const SpriteShapeParameters& parameters, const SpriteShapeInputs& inputs);
