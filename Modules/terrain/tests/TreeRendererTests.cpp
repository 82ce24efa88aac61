// The renderers of terrain tree instances: their render nodes' batching flags, the
// shared SpeedTree wind of one instance's renderers and its phases' resync.
#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Modules/terrain/TreeRendererPool.h"
#include "Modules/terrain/TreeRenderers.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Builds its objects by hand and owns them through made, which TearDown destroys from front to
// back. Prefabs and wind zones are inserted at the front while meshes, materials and assets are
// appended, so a source renderer's object goes before the mesh and material it points to.
struct TreeRendererTest : ::testing::Test
{
    std::vector<Object*> made;
    TreeLayerRenderer owner;
    Mesh* mesh = nullptr;

    void SetUp() override
    {
        mesh = NewTestObject<Mesh>();
        const Vector3f corners[2] = {Vector3f(-1, 0, -1), Vector3f(1, 4, 1)};
        // Two vertices give the mesh a box from (-1, 0, -1) to (1, 4, 1), which RecalculateBounds
        // has to work out before a test hands GetLocalAABB to a renderer.
        mesh->SetVertices(corners, 2);
        mesh->RecalculateBounds();
        made.push_back(mesh);
    }
    void TearDown() override
    {
        // The wind records were added with pointers to assets held in made, so they go while those
        // assets still exist.
        owner.ClearWindRecords();
        for (Object* object : made)
            DestroyObjectImmediate(object);
    }
    // Writes the quality straight into the saved floats. With withQuality false the entry is left
    // out altogether, which is a different case from a stored 0.
    Material& WindMaterial(float quality, bool withQuality = true)
    {
        Material* material = Material::CreateMaterial(nullptr, 0);
        made.push_back(material);
        if (withQuality)
            material->GetSavedProperties().floats[GetWindQualityPropertyName()] = quality;
        return *material;
    }
    // Makes a prefab with one material slot, whose renderer is the source a LODTreeMeshRenderer is
    // built from. The returned reference is good until TearDown destroys the prefab.
    MeshRenderer& Source(const Material& material)
    {
        GameObject* prefab = CreateGameObjectWithComponents("Level", "Transform", "MeshFilter", "MeshRenderer", nullptr);
        made.insert(made.begin(), prefab);
        prefab->QueryComponent<MeshFilter>()->SetSharedMesh(mesh);
        MeshRenderer& renderer = *prefab->QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterialPPtrAt(material.GetInstanceID(), 0);
        return renderer;
    }
    SpeedTreeWindAsset& Asset()
    {
        auto* asset = static_cast<SpeedTreeWindAsset*>(
            Object::Produce(&SpeedTreeWindAsset::s_TypeRecord, &SpeedTreeWindAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        asset->Reset();
        asset->Awake(kAwakeDefault);
        made.push_back(asset);
        return *asset;
    }
    void Zone()
    {
        GameObject* object = CreateGameObjectWithComponents("Wind", "Transform", "WindZone", nullptr);
        made.insert(made.begin(), object);
    }
    // Lets the renderer add itself to a queue of one node and returns the flags it wrote. A
    // negative index means it added nothing, and 0xFFFFFFFF stands for that, which can't be
    // mistaken for the 2 or 3 the tests expect.
    static uint32_t NodeFlags(RendererBase& renderer)
    {
        RenderNodeQueue queue(kMemTempAlloc);
        queue.GetNodeArray().resize_uninitialized(1);
        // resize_uninitialized leaves the node's bytes undefined, so they are cleared: a flag bit
        // the renderer doesn't write then reads as 0.
        std::memset(static_cast<void*>(queue.GetNodes()), 0, sizeof(RenderNode));
        const int32_t index = renderer.AddAsRenderNode(queue, 0.0f, 0);
        const uint32_t flags = index >= 0 ? queue.GetNode(uint32_t(index)).flags : 0xFFFFFFFFu;
        queue.SetNodeCount(index >= 0 ? 1 : 0);
        return flags;
    }
};

// Without "_WindQuality" the level draws without wind and batches (flags 3); with it, an
// asset and a zone's wind its node is not batched (flags 2).
TEST_F(TreeRendererTest, LODMeshNodesBatchUnlessTheirWindIsLive)
{
    SpeedTreeWindAsset& asset = Asset();
    Zone();
    const int32_t record = owner.AddWindRecord(0, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), &asset, true, false);
    struct Case
    {
        bool withQuality;
        float quality;
        uint32_t flags;
        bool hasSheet;
    };
    // The first two cases differ in whether the property is missing or 0, and both draw without
    // wind. Quality 2 gets a sheet and loses the lowest flag bit, 3 becoming 2.
    for (const Case& c : {Case{false, 0.0f, 3u, false}, Case{true, 0.0f, 3u, false}, Case{true, 2.0f, 2u, true}})
    {
        SCOPED_TRACE(c.quality);
        LODTreeMeshRenderer renderer(&owner, 0, Source(WindMaterial(c.quality, c.withQuality)), Matrix4x4f::identity, record);
        renderer.ApplyWind();
        EXPECT_EQ(c.hasSheet, renderer.GetCustomProperties() != nullptr);
        EXPECT_EQ(c.flags, NodeFlags(renderer));
        // Closes the wind frame before the next case evaluates the same record.
        owner.EndWindFrame();
    }
    // This renderer takes no wind record, so its node batches even though a zone is blowing.
    MeshTreeRenderer meshTree(&owner, 0, mesh, nullptr, Matrix4x4f::identity, mesh->GetLocalAABB());
    EXPECT_EQ(3u, NodeFlags(meshTree));
    meshTree.SetMesh(nullptr);
    EXPECT_EQ(0xFFFFFFFFu, NodeFlags(meshTree)) << "no mesh, no node";
}

// Two mesh levels and the billboard of one instance: one evaluation, the mesh levels
// share the full sheet, the billboard has the reduced one and the first phase.
TEST_F(TreeRendererTest, OneInstancesRenderersShareOneEvaluation)
{
    SpeedTreeWindAsset& asset = Asset();
    Zone();
    const int32_t record = owner.AddWindRecord(0, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), &asset, true, true);
    Material& material = WindMaterial(1.0f);
    LODTreeMeshRenderer near(&owner, 0, Source(material), Matrix4x4f::identity, record);
    LODTreeMeshRenderer far(&owner, 0, Source(material), Matrix4x4f::identity, record);
    LODTreeBillboardRenderer billboard(&owner, 0, record, 1);
    billboard.Initialize(Matrix4x4f::identity, AABB(), material.GetInstanceID(), 0, kIntermediateDefaultSceneMask, 0, 0);

    near.ApplyWind();
    ShaderPropertySheet* shared = near.GetCustomProperties();
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(16, shared->GetPropertyCount());
    // Overwritten after the first evaluation: a second one would fill it again.
    shared->SetFloat(GetWindEnabledPropertyName(), 5.0f);
    far.ApplyWind();
    billboard.ApplyWind();
    // Pointer equality shows that the far level got the near level's sheet, and the 5 still
    // standing in it shows that neither later ApplyWind filled it again.
    EXPECT_EQ(shared, far.GetCustomProperties());
    EXPECT_EQ(5.0f, shared->GetFloatAtIndex(shared->FindProperty(GetWindEnabledPropertyName(), kShaderPropFloat)));
    ASSERT_NE(nullptr, billboard.GetCustomProperties());
    EXPECT_EQ(4, billboard.GetCustomProperties()->GetPropertyCount());
    EXPECT_EQ(owner.GetWindRecord(record).phases.m_Phases[0], billboard.GetWindPhase());
    EXPECT_TRUE(near.IsWindValid());
}

// An instance not evaluated last frame takes over the wind's phases; one evaluated
// last frame adds the increments to its own.
TEST_F(TreeRendererTest, AReappearingInstanceResyncsItsPhases)
{
    SpeedTreeWindAsset& asset = Asset();
    Zone();
    SpeedTreeWindDriver& driver = *GetSpeedTreeWindDriver();
    const int32_t record = owner.AddWindRecord(0, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), &asset, true, false);
    // The start values tell the two outcomes apart. With 100 in the record and 7 in the asset, a
    // resync gives 7 and an accumulation would give 100 plus the increment. In the second round
    // the asset holds 50 and the record 7, so a resync would show as 50.
    owner.GetWindRecord(record).phases.m_Phases[0] = 100.0f;
    asset.m_Wind.m_Phases[0] = 7.0f;
    driver.Update(driver.GetTime() + 1.0f);
    owner.GetWindSheet(record, false);
    EXPECT_EQ(7.0f, owner.GetWindRecord(record).phases.m_Phases[0]) << "resynchronised";
    owner.EndWindFrame();
    asset.m_Wind.m_Phases[0] = 50.0f;
    driver.Update(driver.GetTime() + 1.0f);
    owner.GetWindSheet(record, false);
    EXPECT_EQ(7.0f + asset.m_Wind.m_PhaseDeltas[0], owner.GetWindRecord(record).phases.m_Phases[0]) << "accumulated";
}

TEST_F(TreeRendererTest, ShadowsSwitchCastingAndReceivingTogether)
{
    MeshTreeRenderer renderer(&owner, 0, mesh, nullptr, Matrix4x4f::identity, mesh->GetLocalAABB());
    renderer.SetShadows(false);
    EXPECT_EQ(0, renderer.GetShadowCastingMode());
    EXPECT_FALSE(renderer.GetReceiveShadows());
    renderer.SetShadows(true);
    EXPECT_EQ(1, renderer.GetShadowCastingMode());
    EXPECT_TRUE(renderer.GetReceiveShadows());
    // The layer is set after the renderer was made, and the mask still follows the owner. Layer 35
    // lies past the 32 bits of the mask and comes out as bit 35 - 32 = 3.
    owner.SetLayer(35);
    EXPECT_EQ(1u << 3, renderer.GetLayerMask());
}
} // namespace

namespace
{
// Renderers come from 8192-byte blocks in order, aligned; a larger request gets a block
// of its own size; clearing keeps the first block, rewound.
TEST(TreeRendererPoolTest, BlocksFillInOrderAndClearKeepsTheFirstRewound)
{
    TreeRendererPool pool;
    uint8_t* first = static_cast<uint8_t*>(pool.Allocate(10, 1));
    uint8_t* second = static_cast<uint8_t*>(pool.Allocate(8, 8));
    // The first request ends at offset 10 and the next multiple of 8 is 16. This one ends at 24,
    // so the 16-aligned request after it lands at 32 and ends at 36.
    EXPECT_EQ(first + 16, second) << "aligned up to 8";
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pool.Allocate(4, 16)) % 16);
    EXPECT_EQ(1u, pool.GetBlockCount());
    // From offset 36 this would start at 40 and end at 8220, past 8192, so a second block is
    // opened.
    pool.Allocate(8180, 8);
    EXPECT_EQ(2u, pool.GetBlockCount()) << "no room left in the first block";
    uint8_t* large = static_cast<uint8_t*>(pool.Allocate(20000, 16));
    EXPECT_EQ(3u, pool.GetBlockCount());
    // Writes the last byte of the request, so that a block shorter than 20000 bytes can show up as
    // a bad write.
    large[19999] = 1;
    pool.Clear();
    EXPECT_EQ(1u, pool.GetBlockCount());
    EXPECT_EQ(first, pool.Allocate(10, 1));

    TreeLayerRenderer owner;
    // Built in the rewound first block, with 3 as instance index, -1 in place of a wind record and
    // 1 as light probe usage.
    LODTreeBillboardRenderer* renderer = pool.Create<LODTreeBillboardRenderer>(&owner, 3, -1, 1);
    EXPECT_EQ(3, renderer->GetInstanceIndex());
    EXPECT_EQ(1, renderer->GetLightProbeUsage());
    // Destroyed by hand while the owner it was created with still exists. The owner was declared
    // after the pool and so leaves the scope before it.
    TreeRendererPool::Destroy(renderer);
}
} // namespace
