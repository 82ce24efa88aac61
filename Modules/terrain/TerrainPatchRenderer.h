#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Heightmap;

// One node of a terrain's patch quadtree: a 17 x 17-vertex patch at (x, y, level).
struct PatchNode
{
    enum State : int32_t
    {
        kHidden = 0, // covered by a drawn ancestor, or not visited
        kSplit = 1,  // the children decide
        kDrawn = 2,  // drawn at this level
    };
    enum Flags : uint8_t
    {
        kNear = 1, // closer than the base-map distance
        kRebuildVertices = 2,
        kEdgeMaskChanged = 4,
    };

    int32_t edgeMask = -1;
    float error = 1.0f;
    int32_t state = kHidden;
    int32_t previousState = kHidden;
    int32_t x = 0;
    int32_t y = 0;
    int32_t level = 0;
    AABB bounds;
    uint8_t flags = 0;
};

// What the level choice needs of the camera.
struct PatchLODCamera
{
    Vector3f position;
    float verticalFieldOfView = 60.0f; // degrees
    float nearClip = 0.3f;
    float screenHeight = 240.0f; // pixels
};

// One terrain's heightmap for one camera: the patch quadtree in one flat array
// (finest level first, root last), the level chosen per node by its projected error,
// and the stitching pass that keeps neighbouring drawn patches, also across linked
// terrains, within one level of each other. Main thread; the renderers of one camera
// are processed one after the other.
class TerrainPatchRenderer
{
public:
    enum Direction : int32_t
    {
        kLeft = 0,   // -X
        kRight = 1,  // +X
        kTop = 2,    // +Z
        kBottom = 3, // -Z
    };

    TerrainPatchRenderer(int32_t terrainDataInstanceID, const Vector3f& position);

    // The node array sized to the heightmap's levels, each node's error and bounds read.
    void BuildNodes();
    // Forgets every state and rebuilds the nodes (after a change of heights or size).
    void RebuildNodes();
    // Errors read again, every drawn patch's vertices to be rebuilt.
    void RefreshPatchErrors();
    void RefreshPatchBounds();

    void SetNeighbors(TerrainPatchRenderer* left, TerrainPatchRenderer* top, TerrainPatchRenderer* right, TerrainPatchRenderer* bottom);
    TerrainPatchRenderer* GetNeighbor(int32_t direction) const { return m_Neighbors[direction]; }

    // The node at (x, y, level), one step past the edge taken from the linked
    // neighbour; null past that.
    PatchNode* GetNode(int32_t x, int32_t y, int32_t level);
    PatchNode* GetNodeAndOwner(int32_t x, int32_t y, int32_t level, TerrainPatchRenderer*& owner);
    PatchNode* GetNeighbourNode(const PatchNode& node, int32_t direction);
    static int32_t NodeIndex(int32_t levels, int32_t x, int32_t y, int32_t level);

    // Chooses every node's state for this camera: maximumLOD below 0 allows level 0,
    // above the level count only the root.
    void SelectLOD(const PatchLODCamera& camera, int32_t maximumLOD, float pixelError, float basemapDistance);
    // Splits hidden neighbours of drawn nodes until no side meets a patch more than
    // one level coarser.
    void EnforceNeighbours();
    // Bit per side (0 -X, 1 +X, 2 +Z, 3 -Z): set when the same-level neighbour is
    // absent, split or drawn; clear when it lies inside a coarser drawn patch.
    int32_t ComputeEdgeMask(const PatchNode& node);

    int32_t GetLevelCount() const { return m_LevelCount; }
    int32_t GetMaxLODLevel() const { return m_MaxLODLevel; }
    float GetLODFactor() const { return m_LODFactor; }
    int32_t GetTerrainDataID() const { return m_TerrainData; }
    const Vector3f& GetPosition() const { return m_Position; }
    dynamic_array<PatchNode>& GetNodes() { return m_Nodes; }
    const dynamic_array<PatchNode>& GetNodes() const { return m_Nodes; }

private:
    const Heightmap* GetHeightmap() const;
    PatchNode& NodeAt(int32_t x, int32_t y, int32_t level) { return m_Nodes[size_t(NodeIndex(m_LevelCount, x, y, level))]; }
    void SelectNodeLOD(PatchNode& node);
    void SetSubtreeState(const PatchNode& node, int32_t state);
    void EnforceNodeNeighbours(PatchNode& node);
    void ForceSplitParent(PatchNode& node);
    bool IsNear(const PatchNode& node) const;

    TerrainPatchRenderer* m_Neighbors[4] = {nullptr, nullptr, nullptr, nullptr};
    dynamic_array<PatchNode> m_Nodes{kMemTerrain};
    int32_t m_LevelCount = 0;
    Vector3f m_Position;
    Vector3f m_CameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t m_MaxLODLevel = 0;
    float m_LODFactor = 0.0f;
    float m_BasemapDistanceSqr = 0.0f;
    int32_t m_TerrainData;
};
