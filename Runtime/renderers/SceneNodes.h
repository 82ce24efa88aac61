#pragma once

#include "Runtime/math/AABB.h"

#include <cstdint>

class RendererBase;

// The scene's renderer nodes as the renderer registry keeps them and a cull hands
// them to the render-node preparation: a node per renderer, the spans of nodes with
// their boxes, and the visible lists of node indices.

// A renderer's entry in the registry, addressed by its scene handle (an index; -1 is
// no node).
struct SceneNode
{
    static constexpr uint32_t kLODGroupIndexMask = 0x0FFFFFFF;
    static constexpr uint32_t kWillRenderObjectBit = 1u << 28;
    static constexpr uint32_t kRemovalPendingBit = 1u << 29;
    static constexpr uint32_t kShadowCastingShift = 30;

    uint64_t sceneCullingMask = 0x8000000000000000ull;
    RendererBase* renderer = nullptr;
    int32_t layer = 0;
    int32_t occlusionIndex = -1;
    uint16_t lodDataIndex = 0;
    uint16_t dynamicOccludee = 1;
    uint8_t lodMask = 0;
    uint8_t reserved[3] = {};
    // Bits 0-27 LOD group index, 28 OnWillRenderObject, 29 removal pending, 30-31
    // shadow casting mode.
    uint32_t packed = 0;

    uint32_t GetLODGroupIndex() const { return packed & kLODGroupIndexMask; }
    void SetLODGroupIndex(uint32_t index) { packed = (packed & ~kLODGroupIndexMask) | (index & kLODGroupIndexMask); }
    int32_t GetShadowCastingMode() const { return int32_t(packed >> kShadowCastingShift); }
    void SetShadowCastingMode(int32_t mode) { packed = (packed & ~(3u << kShadowCastingShift)) | (uint32_t(mode & 3) << kShadowCastingShift); }
    bool GetWillRenderObject() const { return (packed & kWillRenderObjectBit) != 0; }
    void SetWillRenderObject(bool value) { packed = value ? packed | kWillRenderObjectBit : packed & ~kWillRenderObjectBit; }
    bool IsRemovalPending() const { return (packed & kRemovalPendingBit) != 0; }
};

// A visible list: scene-node indices into one source, pre-sized from the source.
struct IndexList
{
    int32_t* indices = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

// A renderer source: scene nodes with their boxes beside them.
struct SceneNodeSpan
{
    const AABB* bounds = nullptr;
    const SceneNode* nodes = nullptr;
    uint64_t count = 0;
};
