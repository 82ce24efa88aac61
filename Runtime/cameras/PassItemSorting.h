#pragma once

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"

#include <cstddef>
#include <cstdint>

class Shader;

// The draw items of the camera depth and depth-normals passes: one per drawn
// material slot, sorted so that items that can share a batch (same subshader, same
// static-batch mesh, same material) follow one another and, within equal higher key
// bits, nearer geometry comes first.
//
// Sort key, most significant first: subshader index (8 bits, bits 56-63); the mesh
// sort id inside a static batch, else 0x3FFF (14 bits, 42-55); the view-space depth's
// IEEE bits >> 22 (10 bits, 32-41); bits 1-8 of the material's instance id (24-31);
// the static batch's first sub-mesh (8 bits, 16-23); the mesh sort id (16 bits, 0-15).

struct ReplacementPassItem
{
    uint64_t key;
    int32_t node;
    int32_t subshader;
    Shader* shader;
    int32_t slot;
    float lodFade;
    // (sorting layer value + 0x8000) << 16 | (sorting order + 0x8000).
    uint32_t sorting;
    // The renderer's word after its sorting word (its sorting group), copied with it;
    // not used for ordering.
    uint32_t rendererFlags;
    uint16_t drawOrder;
};

struct ShadowCasterPassItem
{
    uint64_t key;
    int32_t node;
    int32_t subshader;
    Shader* shader;
    int32_t slot;
};

// staticBatchSubMeshCount is the node's static-batch sub-mesh count (0 outside a
// static batch); meshSortId the node's mesh run-time id (0 when none).
inline uint64_t MakePassItemSortKey(int32_t subshader, uint32_t meshSortId, uint32_t staticBatchSubMeshCount,
    uint32_t staticBatchFirstSubMesh, uint32_t depthBits, int32_t materialInstanceID)
{
    const uint32_t batchBits = staticBatchSubMeshCount != 0 ? (meshSortId & 0x3FFFu) : 0x3FFFu;
    const uint32_t high = (uint32_t(subshader) & 0xFFu) << 24 | batchBits << 10 | depthBits >> 22;
    const uint32_t low = (uint32_t(materialInstanceID) & 0x1FEu) << 23 | (staticBatchFirstSubMesh & 0xFFu) << 16 | (meshSortId & 0xFFFFu);
    return uint64_t(high) << 32 | low;
}

// The IEEE bits of the view-space depth of a point: row 2 of the world-to-camera
// matrix applied to (point, 1). The camera looks down -z, so geometry in front has
// the sign bit set and nearer geometry smaller bits.
uint32_t ComputePassItemDepthBits(const Matrix4x4f& worldToCamera, const Vector3f& worldPoint);

// Ordering: the sorting word, then the key, then the larger draw order first.
inline bool ReplacementPassItemLess(const ReplacementPassItem& a, const ReplacementPassItem& b)
{
    if (a.sorting != b.sorting)
        return a.sorting < b.sorting;
    if (a.key != b.key)
        return a.key < b.key;
    return a.drawOrder > b.drawOrder;
}

// Ordering: the key, then the material slot.
inline bool ShadowCasterPassItemLess(const ShadowCasterPassItem& a, const ShadowCasterPassItem& b)
{
    return a.key != b.key ? a.key < b.key : a.slot < b.slot;
}

// In-place, unstable sorts. budget is the element count for a whole list; ranges
// below 32 are insertion-sorted, an exhausted budget falls back to heap sort.
void SortReplacementPassItems(ReplacementPassItem* first, ReplacementPassItem* end, ptrdiff_t budget);
void SortShadowCasterPassItems(ShadowCasterPassItem* first, ShadowCasterPassItem* end, ptrdiff_t budget);

// The sort jobs of the pass lists: the record is allocated under "TempJobAlloc" by the
// scheduler and freed by the job after sorting.
template<class Item>
struct PassItemSortJobData
{
    Item* first;
    Item* end;
    ptrdiff_t count;
};
void SortReplacementPassListJob(PassItemSortJobData<ReplacementPassItem>* job);
void SortShadowCasterPassListJob(PassItemSortJobData<ShadowCasterPassItem>* job);
