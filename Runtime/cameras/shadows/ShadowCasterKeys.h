#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"

#include <cstddef>
#include <cstdint>

// The sort key of one shadow caster draw, the caster classes that draw without normal
// bias, and the cube-face selection of point-light casters. Pure functions.

struct ShadowCasterKeyInput
{
    Vector3f boundsCenter;        // the caster's world bounds
    uint32_t staticBatchSubMeshCount = 0;
    uint32_t staticBatchFirstSubMesh = 0;
    int32_t subMeshIndex = 0;
    uint16_t batchValue = 0;      // the render node's batch value
    uint32_t materialSortId = 0;
    bool twoSided = false;        // shadow-casting mode 2
};

// Bits 0-15 depth (or the static batch's first sub-mesh), 16-23 sub-mesh, 24-39 batch
// value, 40-62 material, 63 two-sided: two-sided casters sort last, materials group,
// and depth orders within a batch.
uint64_t MakeShadowCasterSortKey(const ShadowCasterKeyInput& input, const Matrix4x4f& worldToClip);

constexpr uint64_t kShadowCasterKeyTwoSidedBit = uint64_t(1) << 63;
constexpr uint64_t kShadowCasterKeyMaterialMask = ((uint64_t(1) << 23) - 1) << 40;

// Particles, trails and lines (renderer types 5 to 8) draw with normal bias 0.
inline bool ShadowCasterDrawsWithoutNormalBias(int rendererType) { return rendererType >= 5 && rendererType <= 8; }

// Whether a caster's world box lies within the side planes of a cube face's
// view-projection (its near and far planes are not tested).
bool ShadowCasterTouchesCubeFace(const AABB& worldBounds, const Matrix4x4f& faceViewProjection);

// One draw of a slice: its key, caster record and draw item.
struct ShadowCasterSortEntry
{
    uint64_t key;
    uint32_t casterIndex;
    uint32_t drawItemIndex;
};

// Sorts entries by key, ascending, with a byte-wise radix sort that skips the bytes
// all keys share. scratch holds at least count entries. Equal keys keep their order.
void SortShadowCasterEntries(ShadowCasterSortEntry* entries, size_t count, ShadowCasterSortEntry* scratch);
