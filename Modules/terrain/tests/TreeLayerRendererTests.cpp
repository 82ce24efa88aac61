// The tree layer renderer: renderer objects and scene nodes per tree instance, the
// inert renderer, LOD-group prototypes, probes, added and changed instances.
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TreeBillboardBatches.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct TreeLayerRendererTest : ::testing::Test
{
    std::vector<Object*> made;
    TerrainData* data = nullptr;
    TreeInstanceStore* store = nullptr;
    Mesh* mesh = nullptr;
    // The level renderers of the last LODPrototype.
    MeshRenderer* levels[3] = {};
    const Vector3f terrainPosition = Vector3f(-500, 0, 0);

    void SetUp() override
    {
        data = CreateTerrainData();
        made.push_back(data);
        data->GetHeightmap().SetResolution(33);
        data->GetHeightmap().SetSize(Vector3f(1000, 600, 500));
        store = &data->GetTreeInstanceStore();
        mesh = NewTestObject<Mesh>();
        const Vector3f corners[2] = {Vector3f(-1, 0, -1), Vector3f(1, 4, 1)};
        mesh->SetVertices(corners, 2);
        mesh->RecalculateBounds();
        made.push_back(mesh);
    }
    void TearDown() override
    {
        for (Object* object : made)
            DestroyObjectImmediate(object);
    }
    // Prototype 0 a mesh tree, 1 nothing drawable.
    void MeshPrototypes()
    {
        store->m_Prepared.clear();
        store->m_Prepared.emplace_back();
        store->m_Prepared.back().m_Kind = 1;
        store->m_Prepared.back().m_Mesh = mesh->GetInstanceID();
        store->m_Prepared.back().m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
        store->m_Prepared.emplace_back();
    }
    MeshRenderer& Level(const char* name, GameObject& root)
    {
        GameObject* object = CreateGameObjectWithComponents(name, "Transform", "MeshFilter", "MeshRenderer", nullptr);
        made.insert(made.begin(), object);
        object->QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
        object->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
        return *object->QueryComponent<MeshRenderer>();
    }
    // A four-level group: r0 in levels 0 and 1, r1 in 1, r2 in 2, nothing with a mesh in 3.
    void LODPrototype()
    {
        GameObject* root = CreateGameObjectWithComponents("LODTree", "Transform", "LODGroup", nullptr);
        made.insert(made.begin(), root);
        MeshRenderer& r0 = Level("R0", *root);
        MeshRenderer& r1 = Level("R1", *root);
        MeshRenderer& r2 = Level("R2", *root);
        r1.GetGameObjectPtr()->QueryComponent<Transform>()->SetLocalPosition(Vector3f(1, 0, 0));
        levels[0] = &r0;
        levels[1] = &r1;
        levels[2] = &r2;
        LOD lods[4];
        const float heights[4] = {0.6f, 0.4f, 0.2f, 0.1f};
        for (int32_t i = 0; i < 4; ++i)
            lods[i].screenRelativeHeight = heights[i];
        lods[0].renderers.emplace_back().instanceID = r0.GetInstanceID();
        lods[1].renderers.emplace_back().instanceID = r0.GetInstanceID();
        lods[1].renderers.emplace_back().instanceID = r1.GetInstanceID();
        lods[2].renderers.emplace_back().instanceID = r2.GetInstanceID();
        root->QueryComponent<LODGroup>()->SetLODs(lods, 4);
        store->m_Prepared.emplace_back();
        PreparedTreePrototype& p = store->m_Prepared.back();
        p.m_Kind = 2;
        p.m_LODGroup = root->QueryComponent<LODGroup>()->GetInstanceID();
        p.m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
    }
    void Add(const Vector3f& position, int32_t prototype, float width = 1.0f, float rotation = 0.0f)
    {
        TreeInstance instance;
        instance.position = position;
        instance.widthScale = width;
        instance.heightScale = 1.0f;
        instance.rotation = rotation;
        instance.index = prototype;
        store->m_TreeInstances.push_back(instance);
    }
};

TEST_F(TreeLayerRendererTest, AStoreWithoutDrawablePrototypesGivesAnInertRenderer)
{
    store->m_Prepared.emplace_back();
    Add(Vector3f(0.5f, 0, 0.5f), 0);
    TreeLayerRenderer renderer(store, terrainPosition);
    EXPECT_TRUE(renderer.IsInert());
    dynamic_array<SceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    renderer.PrepareForRender();
    renderer.CollectSceneNodes(nodes, bounds);
    EXPECT_TRUE(nodes.empty());
}

// A node per mesh tree at its world position, the scaled-away one disabled, trees of a
// prototype that draws nothing mapped to -1; only the visible mesh trees are collected.
TEST_F(TreeLayerRendererTest, MeshTreesGetANodeEachAtTheirWorldPosition)
{
    MeshPrototypes();
    Add(Vector3f(0.5f, 0.25f, 1.0f), 0);
    Add(Vector3f(0.1f, 0.0f, 0.1f), 0, 0.0f);
    Add(Vector3f(0.2f, 0.0f, 0.2f), 1);
    TreeLayerRenderer renderer(store, terrainPosition);
    ASSERT_FALSE(renderer.IsInert());
    EXPECT_EQ(std::vector<int32_t>({0, 1, -1}), std::vector<int32_t>(renderer.GetInstanceMap().begin(), renderer.GetInstanceMap().end()));
    ASSERT_EQ(2u, renderer.GetMeshTreeNodes().size());
    const AABB& box = renderer.GetMeshTreeBounds()[0];
    EXPECT_NEAR(0.0f, box.m_Center.x, 1e-4f);
    EXPECT_NEAR(152.0f, box.m_Center.y, 1e-4f) << "150 plus the prototype's centre";
    EXPECT_NEAR(500.0f, box.m_Center.z, 1e-4f);
    EXPECT_FALSE(renderer.IsMeshTreeDisabled(0));
    EXPECT_TRUE(renderer.IsMeshTreeDisabled(1));
    ASSERT_NE(nullptr, renderer.GetBatchTree());
    EXPECT_EQ(2u, renderer.GetBatchTree()->trees.size());

    dynamic_array<SceneNode> nodes(kMemTempAlloc);
    dynamic_array<AABB> bounds(kMemTempAlloc);
    renderer.CollectSceneNodes(nodes, bounds);
    EXPECT_TRUE(nodes.empty()) << "no pass has listed a visible mesh tree";
    renderer.GetVisibleMeshTrees().push_back(0);
    renderer.GetVisibleMeshTrees().push_back(1);
    renderer.CollectSceneNodes(nodes, bounds);
    ASSERT_EQ(1u, nodes.size()) << "the disabled tree is never culled";
    EXPECT_EQ(renderer.GetMeshTreeNodes()[0].renderer, nodes[0].renderer);
}

// One LOD renderer per distinct mesh renderer of the levels, its mask holding every
// level it is in; the half turn turns the mesh levels.
TEST_F(TreeLayerRendererTest, LODGroupTreesGetOneRendererPerDistinctLevelRenderer)
{
    LODPrototype();
    Add(Vector3f(0.5f, 0, 0.5f), 0, 1.0f, 3.14159265f);
    TreeLayerRenderer renderer(store, terrainPosition);
    const dynamic_array<SceneNode>& nodes = renderer.GetLODGroupNodes();
    ASSERT_EQ(3u, nodes.size());
    EXPECT_EQ(0b011, nodes[0].lodMask);
    EXPECT_EQ(0b010, nodes[1].lodMask);
    EXPECT_EQ(0b100, nodes[2].lodMask);
    EXPECT_NE(0u, nodes[0].GetLODGroupIndex());
    EXPECT_EQ(nullptr, renderer.GetBatchTree()) << "no mesh trees";
    // R1 sits one unit along its local x: turned by π it is one unit toward -x.
    const Matrix4x4f& matrix = nodes[1].renderer->GetRendererData().transformInfo.worldMatrix;
    EXPECT_NEAR(-1.0f, matrix.GetPosition().x, 1e-4f);
    EXPECT_NEAR(250.0f, matrix.GetPosition().z, 1e-4f);

    // Width scale 0 disables every node of the instance.
    store->m_TreeInstances[0].widthScale = 0.0f;
    renderer.OnTreeInstanceChanged(0);
    for (size_t n = 0; n < nodes.size(); ++n)
        EXPECT_TRUE(renderer.IsLODGroupNodeDisabled(n)) << n;
}

// A changed LOD tree places each mesh renderer by the entry it was made from: R0 gone
// before the second tree is added, that tree's first renderer is R1's, one unit along x.
TEST_F(TreeLayerRendererTest, AChangedLODTreeKeepsEachRendererOnItsOwnEntry)
{
    LODPrototype();
    Add(Vector3f(0.5f, 0, 0.5f), 0);
    TreeLayerRenderer renderer(store, terrainPosition);
    ASSERT_EQ(3u, renderer.GetLODGroupNodes().size());
    DestroyObjectImmediate(levels[0]);
    Add(Vector3f(0.5f, 0, 0.5f), 0);
    renderer.OnTreeInstanceAdded();
    const dynamic_array<SceneNode>& nodes = renderer.GetLODGroupNodes();
    ASSERT_EQ(5u, nodes.size()) << "R1 and R2 only";
    EXPECT_EQ(0b010, nodes[3].lodMask);
    for (const float width : {1.0f, 2.0f})
    {
        SCOPED_TRACE(width);
        store->m_TreeInstances[1].widthScale = width;
        renderer.OnTreeInstanceChanged(1);
        EXPECT_NEAR(width, nodes[3].renderer->GetRendererData().transformInfo.worldMatrix.GetPosition().x, 1e-4f);
        EXPECT_NEAR(0.0f, nodes[4].renderer->GetRendererData().transformInfo.worldMatrix.GetPosition().x, 1e-4f);
    }
}

// The probe range (5, 10): instances 0 to 9 use probes 5 to 14, the others none.
TEST_F(TreeLayerRendererTest, TheTreeProbeRangeFixesTheProbesOfTheFirstInstances)
{
    MeshPrototypes();
    for (int32_t i = 0; i < 12; ++i)
        Add(Vector3f(float(i) / 12.0f, 0, 0.5f), 0);
    TreeLayerRenderer renderer(store, terrainPosition);
    renderer.SetTreeProbeRange(5, 10);
    for (size_t i = 0; i < 12; ++i)
    {
        const RendererBase& tree = *renderer.GetMeshTreeNodes()[i].renderer;
        EXPECT_EQ(i < 10, tree.GetFixedLightProbe()) << i;
        EXPECT_EQ(i < 10 ? int32_t(5 + i) : -1, tree.GetLightProbeHint()) << i;
    }
}

// An added mesh tree joins the nodes and the batch tree; a rebuild of the batch tree
// empties the visible list and rebuilds the renderers at the next pass.
TEST_F(TreeLayerRendererTest, AddedTreesJoinAndRebuildsWaitForThePass)
{
    MeshPrototypes();
    Add(Vector3f(0.5f, 0, 0.5f), 0);
    TreeLayerRenderer renderer(store, terrainPosition);
    Add(Vector3f(0.6f, 0, 0.5f), 0);
    renderer.OnTreeInstanceAdded();
    EXPECT_EQ(2u, renderer.GetMeshTreeNodes().size());
    EXPECT_EQ(2u, renderer.GetBatchTree()->trees.size());

    renderer.GetVisibleMeshTrees().push_back(1);
    renderer.RebuildBatchTree(500);
    EXPECT_TRUE(renderer.GetVisibleMeshTrees().empty());
    EXPECT_TRUE(renderer.NeedsRebuild());
    store->m_TreeInstances.pop_back();
    renderer.PrepareForRender();
    EXPECT_FALSE(renderer.NeedsRebuild());
    EXPECT_EQ(1u, renderer.GetMeshTreeNodes().size());
}
} // namespace


namespace
{
// The tree renderer's LOD manager reaches the cameras' LOD data at its id, unless the
// terrains' managers are skipped.
TEST_F(TreeLayerRendererTest, TheTreeLODManagerIsCollectedForTheCameras)
{
    LODPrototype();
    Add(Vector3f(0.5f, 0, 0.5f), 0);
    TreeLayerRenderer renderer(store, terrainPosition);
    const int32_t id = renderer.GetLODManager().GetManagerID();
    ASSERT_GT(id, 0);
    dynamic_array<LODGroupManager*> managers(kMemTempAlloc);
    CollectLODGroupManagers(managers, false);
    ASSERT_GT(managers.size(), size_t(id));
    EXPECT_EQ(&renderer.GetLODManager(), managers[size_t(id)]);
    EXPECT_EQ(uint16_t(id), renderer.GetLODGroupNodes()[0].lodDataIndex);
    CollectLODGroupManagers(managers, true);
    EXPECT_EQ(nullptr, managers[size_t(id)]);
}
} // namespace
