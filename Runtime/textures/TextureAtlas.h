#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Texture2D;
struct Rectf;
struct Vector2f;

// A binary-tree rectangle packer over an atlas: leaves hold placed rectangles, free
// leaves are split around the next one. Edge bits: 1 left, 2 right, 4 top, 8 bottom
// edge of the atlas.
struct AtlasPackNode
{
    AtlasPackNode* children[2] = {nullptr, nullptr};
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    bool used = false;
    uint32_t edges = 15;

    AtlasPackNode() = default;
    ~AtlasPackNode() { DestroyChildren(); }
    AtlasPackNode(const AtlasPackNode&) = delete;
    AtlasPackNode& operator=(const AtlasPackNode&) = delete;
    void DestroyChildren();
    // The leaf that now holds a width x height rectangle, or null. With scaleToFit a
    // rectangle wider or taller than an atlas-spanning leaf shrinks (the caller's
    // values change); a rectangle that fits only without its padding at the right or
    // bottom edge lies flush with it; with alignTo4 every cut is on the 4-texel grid.
    static AtlasPackNode* Insert(AtlasPackNode& node, float& width, float& height, bool alignTo4, bool scaleToFit, float paddingX,
        float paddingY);
};

// Packs the unique textures into the atlas (power-of-two, at most the next power of
// two of maximumSize) and gives each its UV rectangle. False, the atlas unchanged,
// when nothing fits after 100 shrink steps.
bool BuildTextureAtlas(Texture2D& atlas, int32_t maximumSize, int32_t count, Texture2D* const* textures, Rectf* outRects, int32_t padding);

// Spreads the sizes over as many width x height atlases as needed: each size's
// position and atlas index. False for a negative padding or size and when the cancel
// flag is set.
bool PackRectsIntoAtlases(dynamic_array<Vector2f>& sizes, int32_t atlasWidth, int32_t atlasHeight, dynamic_array<Vector2f>& outPositions,
    dynamic_array<int32_t>& outAtlasIndices, int32_t& outAtlasCount, int32_t padding, const bool* cancel);

