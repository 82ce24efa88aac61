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

// The custom-property part of a shadow caster's batch test, once material, fade mode
// and class match: 0 when the node joins the open batch, else the break reason (12: its
// property values differ and the batch is not instanced; 13: an instanced batch and
// the node's sheet does not fit the layout). The memory keeps the layout word of the
// last sheet looked at and whether it fit; a node with a new layout word updates it and
// the decision is taken with the updated value, so an incompatible node never joins.
struct ShadowCasterSheetMemory
{
    // Called for the first node of every batch (after the pass is applied).
    void Open(uint32_t nodeLayoutHash, bool nodeCompatible)
    {
        layoutHash = nodeLayoutHash;
        compatible = nodeLayoutHash == 0 || nodeCompatible;
    }
    // valueHash and layoutHash: the node's two property-sheet words; batchValueHash:
    // the open batch's; nodeCompatible: whether the node's sheet fits the layout.
    int32_t Test(bool instancedBatch, uint32_t valueHash, uint32_t batchValueHash, uint32_t nodeLayoutHash, bool nodeCompatible)
    {
        if (valueHash == batchValueHash)
            return 0;
        if (!instancedBatch)
            return 12;
        if (nodeLayoutHash != layoutHash)
            Open(nodeLayoutHash, nodeCompatible);
        return compatible ? 0 : 13;
    }

    uint32_t layoutHash = 0;
    bool compatible = true;
};
