#pragma once

#include "Modules/terrain/TreeRendererPool.h"
#include "Modules/terrain/TreeRenderers.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <memory>
#include <vector>

class BillboardAsset;
class Light;
class LODGroupManager;
class Material;
struct Plane;
struct ScriptableCullingParameters;
class Mesh;
class SpeedTreeWindAsset;
class TreeImposterAtlas;
struct TreeBillboardBatchNode;
struct TreeInstance;
struct TreeInstanceStore;

// The distance bands of a tree pass, measured in the XZ plane: nothing beyond D, the
// cross-fade band from S over F, billboards from B = S + F on.
struct TreePassBands
{
    float treeDistance;
    float fadeStart;
    float fadeLength;
    float billboardStart;
};
TreePassBands ComputeTreePassBands(float treeDistance, float billboardDistance, float crossFadeLength);
// The squared distance from the point to the box in the XZ plane (height ignored).
float HorizontalSqrDistanceToBox(const Vector3f& point, const AABB& box);
// The mesh tree's fade toward its billboard at distance d: 3u² - 2u³ of
// u = (S + F - d) / F, 1 with no band (|F| at most 1e-6).
float TreeCrossFade(float d, float fadeStart, float fadeLength);
// The alpha of a tree fading out from alphaStart over F: 1 below alphaStart and 0 from
// it on when F is 0.
float TreeFadeAlpha(float d, float alphaStart, float fadeLength);

// The squared horizontal distance the last pass that visited the tree wrote into the
// trailing value of its record.
float TreeScratchDistance(const TreeInstance& instance);
void SetTreeScratchDistance(TreeInstance& instance, float value);

// One distinct renderer of an LODGroup tree prototype.
struct TreeLODRendererEntry
{
    int32_t rendererID = 0;
    Mesh* mesh = nullptr;
    // The renderer's local position, rotation and scale; the identity without a Transform.
    Matrix4x4f localMatrix = Matrix4x4f::identity;
    // Bit i: the renderer is in LOD level i.
    uint8_t lodMask = 0;
};

// What the renderers of one prototype draw with, resolved again before every pass.
// Owner of an object the tree renderer made with QUARN_NEW under "Terrain", where all
// of the renderer's memory is counted.
struct TerrainObjectDelete
{
    template<typename T>
    void operator()(T* object) const
    {
        QuarnDelete(object, kMemTerrain);
    }
};
template<typename T>
using TerrainOwned = std::unique_ptr<T, TerrainObjectDelete>;

struct TreePrototypeRenderInfo
{
    Mesh* mesh = nullptr;
    dynamic_array<TreeLODRendererEntry> lodRenderers{kMemTerrain};
    int32_t windAssetID = 0;
    SpeedTreeWindAsset* windAsset = nullptr;
    uint8_t valid = 0;
    int32_t billboardAssetID = 0;
    BillboardAsset* billboardAsset = nullptr;
};
using TreePrototypeRenderInfoList = std::vector<TreePrototypeRenderInfo, LabelAllocator<TreePrototypeRenderInfo, kMemTerrain>>;

// One terrain's tree renderer for one camera: a renderer object and a scene node per
// mesh tree (handed to culling while the tree is near enough to be a mesh), per mesh
// level and billboard of every LODGroup tree (always handed over; its own LOD manager
// picks the level), the billboard batch tree of the mesh trees and the SpeedTree wind
// records of the LODGroup trees. A store without a drawable prototype gives an inert
// renderer. Main thread.
class TreeLayerRenderer
{
public:
    // An inert renderer.
    TreeLayerRenderer();
    TreeLayerRenderer(TreeInstanceStore* store, const Vector3f& terrainPosition, bool createMaterial = true);
    virtual ~TreeLayerRenderer();
    TreeLayerRenderer(const TreeLayerRenderer&) = delete;
    TreeLayerRenderer& operator=(const TreeLayerRenderer&) = delete;

    bool IsInert() const { return m_Store == nullptr; }
    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer) { m_Layer = layer; }
    float GetLODBiasMultiplier() const { return m_LODBiasMultiplier; }
    void SetLODBiasMultiplier(float multiplier) { m_LODBiasMultiplier = multiplier; }

    // After heights or instances changed: a new batch tree now, the renderers at the
    // next pass.
    void RebuildBatchTree(int32_t limit);
    // The store's last instance was appended.
    void OnTreeInstanceAdded();
    // One instance was overwritten (same position and prototype).
    void OnTreeInstanceChanged(int32_t index);
    // First step of every pass: a pending rebuild, else the cached references resolved again.
    void PrepareForRender();
    // The camera's culling input: the visible mesh trees' nodes, then every LOD-group
    // node; disabled nodes (an instance scaled to 0) are left out. The wind records
    // remember what this frame used.
    // includeLODGroups false leaves the LOD-group trees out (a culling run that has no
    // LOD data of this renderer's LOD manager).
    void CollectSceneNodes(dynamic_array<SceneNode>& nodes, dynamic_array<AABB>& bounds, bool includeLODGroups = true);
    // The baked light probes of the trees: instance i uses probe first + i when i < count.
    void SetTreeProbeRange(int32_t first, int32_t count);

    // The pass for one camera: the batches and near billboards it draws, the mesh trees
    // it leaves for culling with their per-tree constants.
    virtual void Render(const ScriptableCullingParameters& culling, const Light* const* lights, size_t lightCount, int32_t maximumFullLODCount,
        int32_t layer, float treeDistance, float billboardDistance, float crossFadeLength);
    // Visits a batch node: far leaves in the frustum into the draw list, near leaves'
    // trees into the near-billboard or the visible mesh-tree list; the far half first.
    void CullBatchNode(TreeBillboardBatchNode* node, const Plane* planes, dynamic_array<int64_t>& nearList, const Vector3f& camera,
        float billboardStartSqr, float treeDistanceSqr);
    // A near leaf's trees within the tree distance and the frustum: each into the
    // near-billboard list, the visible mesh-tree list or both, as the renderer draws
    // them; every tree's scratch distance set.
    virtual void CullNearTrees(const TreeBillboardBatchNode& node, const Plane* planes, dynamic_array<int64_t>& nearList, const Vector3f& camera,
        float billboardStartSqr, float treeDistanceSqr);
    // Drops the visible mesh trees without a node or not nearer than maxSqr; writes the
    // rest's bend, colour, scale, squash and wind and switches their shadows.
    void SetMeshTreeConstants(bool crossFade, bool imposterScaling, bool alphaFade, const Vector3f& squashNormal, float fadeLength, float fadeStart,
        float maxSqr, float alphaStart);
    // The first four lights' directions and colours as the global vector arrays.
    static void SetTreeLights(const Light* const* lights, size_t count);
    void UpdateLODSettings(int32_t layer);
    void DiscardBatchMeshes();
    void AddBatchToDrawList(TreeBillboardBatchNode& node);
    void SetBillboardCameraConstants(float treeDistanceSqr);
    Material* GetBillboardMaterial() const { return m_BillboardMaterial; }
    const ShaderPropertySheet& GetBillboardConstants() const { return m_BillboardConstants; }
    Mesh* GetNearBillboardMesh() const { return m_NearMesh; }
    TreeImposterAtlas* GetImposterAtlas() const { return m_Atlas.get(); }

    void RefreshWindAssets();
    void RefreshBillboardAssets();
    void RefreshMeshes();

    // A new record (its sheets laid out) for an instance of a prototype; its index.
    int32_t AddWindRecord(uint16_t prototypeIndex, const AABB& bounds, SpeedTreeWindAsset* asset, bool hasMesh, bool hasBillboard);
    TreeWindRecord& GetWindRecord(int32_t index) { return m_WindRecords[size_t(index)]; }
    size_t GetWindRecordCount() const { return m_WindRecords.size(); }
    // The wind of a record, evaluated at the first request of the frame: the mesh or
    // billboard sheet, whether a wind was produced and the first phase. Null for -1 or
    // a record without wind asset.
    TreeWindSheet GetWindSheet(int32_t recordIndex, bool billboard);
    // At the end of a pass: what was used this frame is remembered, the frame bits
    // cleared.
    void EndWindFrame();
    // Every record's sheets and local wind given back.
    void ClearWindRecords();

    // Read access for the pass and for tests.
    const dynamic_array<int32_t>& GetInstanceMap() const { return m_InstanceMap; }
    const dynamic_array<SceneNode>& GetMeshTreeNodes() const { return m_MeshTreeNodes; }
    const dynamic_array<AABB>& GetMeshTreeBounds() const { return m_MeshTreeBounds; }
    const dynamic_array<SceneNode>& GetLODGroupNodes() const { return m_LODGroupNodes; }
    bool IsMeshTreeDisabled(size_t node) const { return m_MeshTreeDisabled[node] != 0; }
    bool IsLODGroupNodeDisabled(size_t node) const { return m_LODGroupDisabled[node] != 0; }
    const TreePrototypeRenderInfoList& GetPrototypeInfo() const { return m_PrototypeInfo; }
    TreeBillboardBatchNode* GetBatchTree() const { return m_BatchTree; }
    dynamic_array<int64_t>& GetVisibleMeshTrees() { return m_VisibleMeshTrees; }
    dynamic_array<TreeBillboardBatchNode*>& GetBatchDrawList() { return m_BatchDrawList; }
    LODGroupManager& GetLODManager() { return *m_LODManager; }
    bool NeedsRebuild() const { return m_NeedsRebuild != 0; }
    const Vector3f& GetTerrainPosition() const { return m_TerrainPosition; }
    const Vector3f& GetTerrainSize() const { return m_TerrainSize; }
    TreeInstanceStore* GetStore() const { return m_Store; }

protected:
    // The start of a camera's pass: the renderers prepared and the camera's six frustum
    // planes written to `planes`. False, with nothing left visible, when there is
    // nothing to draw (no tree store, or no batch tree).
    bool BeginCameraPass(const ScriptableCullingParameters& culling, int32_t layer, Plane* planes);
    // Rebuilds the batch draw list and the visible mesh trees from the batch tree in
    // the frustum, as CullBatchNode sorts them (the near billboards' trees into
    // nearList); a batch drawn last pass and not this one loses its mesh, and a colour
    // space change drops every batch mesh.
    void CullBatches(const Plane* planes, const Vector3f& camera, float billboardStartSqr, float treeDistanceSqr, dynamic_array<int64_t>& nearList);
    // The near billboards' dynamic mesh, made on the first pass that draws near
    // billboards; it stays null when it cannot be made.
    void CreateNearMeshOnce();
    // The atlas whose rectangles the billboard meshes take.
    virtual TreeImposterAtlas* GetDrawingAtlas() const { return m_Atlas.get(); }
    void RebuildPrototypeInfo();
    void RebuildRenderers();
    void ClearRenderers();
    void AddMeshTree(int32_t index);
    void AddLODGroupTree(int32_t index);
    void ApplyProbeRange(TreeIntermediateRenderer& renderer) const;
    void ReplaceBatchTree(TreeBillboardBatchNode* root);
    static bool IsDisabled(const TreeInstance& instance);
    virtual void CreateBillboardMaterial();
    void DrawBillboardMesh(Mesh& mesh, int32_t layer, const ScriptableCullingParameters& culling);
    void BuildBillboardMesh(Mesh& mesh, const int64_t* trees, size_t count, bool withIndices);
    void SetBillboardTexture();

    TreeInstanceStore* m_Store = nullptr;
    Material* m_BillboardMaterial = nullptr;
    ShaderPropertySheet m_BillboardConstants{kMemTerrain};
    Vector3f m_TerrainSize;
    int32_t m_Layer = -1;
    Vector3f m_TerrainPosition;
    Vector3f m_CameraPosition;
    TreeBillboardBatchNode* m_BatchTree = nullptr;
    Mesh* m_NearMesh = nullptr;
    TerrainOwned<TreeImposterAtlas> m_Atlas;
    int32_t m_ColorSpace = 0;
    dynamic_array<int64_t> m_VisibleMeshTrees{kMemTerrain};
    dynamic_array<TreeBillboardBatchNode*> m_BatchDrawList{kMemTerrain};
    TreeRendererPool m_Pool;
    uint8_t m_NeedsRebuild = 0;
    dynamic_array<int32_t> m_InstanceMap{kMemTerrain};
    dynamic_array<SceneNode> m_MeshTreeNodes{kMemTerrain};
    dynamic_array<AABB> m_MeshTreeBounds{kMemTerrain};
    dynamic_array<uint8_t> m_MeshTreeDisabled{kMemTerrain};
    int32_t m_TreeProbeBase = -1;
    int32_t m_TreeProbeCount = 0;
    TerrainOwned<LODGroupManager> m_LODManager;
    float m_LODBiasMultiplier = 1.0f;
    TreePrototypeRenderInfoList m_PrototypeInfo;
    dynamic_array<TreeWindRecord> m_WindRecords{kMemTerrain};
    dynamic_array<SceneNode> m_LODGroupNodes{kMemTerrain};
    dynamic_array<AABB> m_LODGroupBounds{kMemTerrain};
    dynamic_array<uint8_t> m_LODGroupDisabled{kMemTerrain};
};
