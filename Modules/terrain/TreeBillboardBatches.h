#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Mesh;
struct Rectf;
struct TreeInstanceStore;

// The billboard batch tree of a terrain's mesh trees: a two-dimensional kd-tree over
// their horizontal world positions whose leaves (at most the leaf limit of trees after
// a build, twice that after insertions) each own one mesh of camera-facing quads,
// indexed back to front for the side the camera looks from. Main thread.
struct TreeBillboardBatchNode
{
    TreeBillboardBatchNode(const TreeInstanceStore* treeStore, dynamic_array<int64_t>&& treeList);
    ~TreeBillboardBatchNode();
    TreeBillboardBatchNode(const TreeBillboardBatchNode&) = delete;
    TreeBillboardBatchNode& operator=(const TreeBillboardBatchNode&) = delete;
    // Every node is one allocation under "Terrain", whoever news or deletes it.
    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    // Splits along the longer horizontal extent of the trees' positions, down to the
    // leaf limit; trees in one spot stay together.
    void Split(const Vector3f& terrainPosition, const Vector3f& terrainSize, int32_t limit);
    // Puts the store's last tree into its leaf; false when that leaf already holds
    // twice the limit (the caller builds the tree again).
    bool Insert(const Vector3f& terrainPosition, const Vector3f& terrainSize, int32_t limit);
    // Writes the mesh's index list back to front for the view cell (cell 4: list order).
    void SortForViewCell(int32_t cell);
    bool IsLeaf() const { return positive == nullptr; }
    MinMaxAABB GetBounds() const { return bounds; }

    const TreeInstanceStore* store;
    dynamic_array<int64_t> trees;
    MinMaxAABB bounds;
    Mesh* mesh = nullptr;
    int32_t sortedCell = 0;
    int32_t wantedCell = 0;
    int32_t drawnState = 0;
    Vector3f splitNormal = Vector3f(1.0f, 0.0f, 0.0f);
    float splitOffset = 0.0f;
    TreeBillboardBatchNode* positive = nullptr;
    TreeBillboardBatchNode* negative = nullptr;
};

// The batch tree of the store's mesh-prototype trees (kind 1); null without any.
TreeBillboardBatchNode* BuildTreeBillboardBatchTree(const TreeInstanceStore& store, const Vector3f& terrainPosition, const Vector3f& terrainSize,
    int32_t limit);

// The 3 × 3 cell of the XZ plane around the box the point is in: column from x (0 at or
// below min, 2 above max), row from z (0 above max, 2 at or below min).
int32_t ComputeViewCell(const Vector3f& point, const MinMaxAABB& box);
// The direction from a box toward the camera's side, by cell.
const Vector3f& GetViewCellDirection(int32_t cell);
// The positions in trees of a leaf's quads, back to front for the view cell (cell 4,
// the camera above the box: list order), into order's trees.size() entries.
void ComputeViewCellOrder(const TreeInstanceStore& store, const dynamic_array<int64_t>& trees, int32_t cell, uint32_t* order);

// A run-time billboard mesh (hide flags 61) with the given name; null leaves it unnamed
// (the near-billboard mesh). Batch meshes are "tree billboard".
Mesh* CreateTreeBillboardMesh(const char* name = "tree billboard");
// Writes four vertices per tree (position, colour, atlas and offset coordinates), the
// mesh bounds and, when asked, the index list in list order. rects holds the atlas
// rectangle of each prototype.
void BuildTreeBillboardMesh(Mesh& mesh, const TreeInstanceStore& store, const int64_t* trees, size_t count, bool withIndices, const Rectf* rects,
    size_t rectCount, const Vector3f& terrainPosition, const Vector3f& terrainSize);
