#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class GfxBuffer;
class Heightmap;
class Material;
class Mesh;
class QuadTreeNodeRenderer;
class ShaderPropertySheet;
class Transform;
class VertexFormat;
struct ScriptableCullingParameters;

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
    // Held only while previousState is kDrawn; the index buffer is the renderer's
    // shared one of the edge mask.
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;

    // Makes both buffers valid for drawing: vertices rebuilt when flagged or missing,
    // the index buffer of the edge mask when it changed or is missing.
    void PrepareBuffers(class TerrainPatchRenderer& renderer);
    // Flags a vertex rebuild and, for a new mask, the index buffer change.
    void SetDirty(bool rebuildVertices, int32_t mask);
};

// What one Render call draws with.
struct PatchRenderContext
{
    const ScriptableCullingParameters* cullingParameters = nullptr;
    int32_t layer = 0;
    uint8_t castShadows = 0;
    int32_t reflectionProbeUsage = 0;
    Transform* probeAnchor = nullptr;
    const dynamic_array<Material*>* splatMaterials = nullptr;
    Material* basemapMaterial = nullptr;
    // The terrain's lightmaps: index 0 baked, 1 realtime (-1 none).
    int32_t lightmapIndex[2] = {-1, -1};
    Vector4f lightmapScaleOffset[2] = {Vector4f(1, 1, 0, 0), Vector4f(1, 1, 0, 0)};
};

// One patch vertex: position, normal, splat (and lightmap) coordinates.
constexpr uint32_t kPatchVertexStride = 32;
constexpr uint32_t kPatchVertexCount = 289;
constexpr uint32_t kPatchVertexChannelMask = 0x1B;
// The single-stream layout of a patch vertex: position, normal and uv0 at 0, 12 and
// 24; uv1 reads the same floats as uv0.
void GetPatchVertexLayout(ChannelLayout& layout, uint32_t& channelMask, uint32_t& stride);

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
    // Cleanup, and the queued transient renderers of this frame forget it.
    ~TerrainPatchRenderer();
    TerrainPatchRenderer(const TerrainPatchRenderer&) = delete;
    TerrainPatchRenderer& operator=(const TerrainPatchRenderer&) = delete;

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

    // Walks the quadtree after the level choice: each drawn node is queued for the
    // camera once per splat material when near, else once with the base-map material;
    // nodes that stop being drawn give their vertex buffers back to the pool.
    void Render(const PatchRenderContext& context);
    void RenderSubtree(PatchNode& node, const PatchRenderContext& context);
    void DrawNodeWithMaterial(PatchNode& node, const Matrix4x4f& matrix, Material* material, const PatchRenderContext& context);
    void ReleaseSubtree(PatchNode& node);
    void ReleaseNodeBuffers(PatchNode& node);
    // Every drawn node's buffers released and every state forgotten.
    void ResetNodes();
    // Device loss or a device change: every buffer deleted, every node to be rebuilt
    // at its next draw.
    void ReleaseGfxResources();
    // Before the renderer goes: every buffer deleted, the nodes freed.
    void Cleanup();

    // A vertex buffer of one patch filled from the heightmap: the oldest pooled one
    // when it has the right description, else a new one.
    GfxBuffer* BuildVertexBuffer(int32_t x, int32_t y, int32_t level);
    // The triangle list of the edge mask (made on first request).
    GfxBuffer* GetIndexBuffer(int32_t mask);
    void RecycleVertexBuffer(GfxBuffer* buffer);
    VertexFormat* GetVertexFormat();
    // The sheet every queued patch shares (not held; the terrain holds it).
    void SetPropertyBlock(ShaderPropertySheet* block) { m_PropertyBlock = block; }
    ShaderPropertySheet* GetPropertyBlock() const { return m_PropertyBlock; }
    uint32_t GetVertexStride() const { return kPatchVertexStride; }
    const dynamic_array<GfxBuffer*>& GetFreeVertexBuffers() const { return m_FreeVertexBuffers; }

    // A stand-alone mesh of patch (x, y, level): stitched on no side, hide flags 61.
    Mesh* CreatePatchMesh(int32_t x, int32_t y, int32_t level);
    // The finest patches as meshes named "<data>[x][y]", row by row in y; the caller
    // owns them.
    void CreatePatchMeshes(dynamic_array<Mesh*>& meshes);
    // The finest patches whose boxes overlap box as position-only meshes (one triangle
    // strip each, one reference each, owned by the caller); out is emptied first.
    void CollectPatchMeshData(dynamic_array<struct SharedMeshData*>& out, const AABB& box);

    // The transient renderers queued from this renderer link themselves here, so that
    // a renderer going before its camera has drawn leaves none pointing at it.
    void LinkTransient(QuadTreeNodeRenderer& renderer);
    void UnlinkTransient(QuadTreeNodeRenderer& renderer);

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

    void DeleteBuffer(GfxBuffer* buffer);
    void ReleaseAllNodeBuffers();

    TerrainPatchRenderer* m_Neighbors[4] = {nullptr, nullptr, nullptr, nullptr};
    dynamic_array<GfxBuffer*> m_FreeVertexBuffers{kMemTerrain};
    GfxBuffer* m_IndexBuffers[16] = {};
    VertexFormat* m_VertexFormat = nullptr;
    QuadTreeNodeRenderer* m_Transients = nullptr;
    ShaderPropertySheet* m_PropertyBlock = nullptr;
    dynamic_array<PatchNode> m_Nodes{kMemTerrain};
    int32_t m_LevelCount = 0;
    Vector3f m_Position;
    Vector3f m_CameraPosition = Vector3f(0.0f, 0.0f, 0.0f);
    int32_t m_MaxLODLevel = 0;
    float m_LODFactor = 0.0f;
    float m_BasemapDistanceSqr = 0.0f;
    int32_t m_TerrainData;
};
