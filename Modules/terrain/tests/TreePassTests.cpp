// The tree pass: its distance bands, the near trees sorted into meshes, cross-fading
// meshes and near billboards, and the per-tree constants of the mesh trees.
#include "Modules/terrain/CameraFacingTreeLayerRenderer.h"
#include "Modules/terrain/Terrain.h"
#include "Modules/terrain/TerrainData.h"
#include "Modules/terrain/TreeImposterAtlas.h"
#include "Modules/terrain/TreeBillboardBatches.h"
#include "Modules/terrain/TreeLayerRenderer.h"
#include "Runtime/cameras/ScriptableCullingParameters.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/GfxDevice/FastPropertyName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
TEST(TreePassBandsTest, TheBandsFollowTheDistances)
{
    struct Case
    {
        float tree, billboard, fade;
        float S, F, B;
    };
    for (const Case& c : {Case{100, 50, 10, 50, 10, 60}, Case{100, 50, -1, 50, 0, 50}, Case{100, 200, 10, 100, 0, 100}, Case{100, 95, 10, 95, 5, 100}})
    {
        const TreePassBands bands = ComputeTreePassBands(c.tree, c.billboard, c.fade);
        EXPECT_EQ(c.S, bands.fadeStart) << c.billboard << " " << c.fade;
        EXPECT_EQ(c.F, bands.fadeLength) << c.billboard << " " << c.fade;
        EXPECT_EQ(c.B, bands.billboardStart) << c.billboard << " " << c.fade;
    }
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 5, 2));
    EXPECT_EQ(0.0f, HorizontalSqrDistanceToBox(Vector3f(0.5f, 100, -1), box)) << "height is ignored";
    EXPECT_EQ(4.0f + 9.0f, HorizontalSqrDistanceToBox(Vector3f(3, 0, -5), box));
    EXPECT_EQ(1.0f, TreeCrossFade(55, 50, 1e-7f)) << "no band";
    EXPECT_FLOAT_EQ(0.5f, TreeCrossFade(55, 50, 10));
}

// A fade of length 0: 1 below the start, 0 from it on, never NaN.
TEST(TreePassBandsTest, AnAlphaFadeOfLengthZeroIsAStep)
{
    EXPECT_EQ(1.0f, TreeFadeAlpha(9.0f, 10.0f, 0.0f));
    EXPECT_EQ(0.0f, TreeFadeAlpha(10.0f, 10.0f, 0.0f));
    EXPECT_EQ(0.0f, TreeFadeAlpha(11.0f, 10.0f, 0.0f));
    EXPECT_FLOAT_EQ(0.5f, TreeFadeAlpha(15.0f, 10.0f, 10.0f));
}

struct TreePassTest : ::testing::Test
{
    std::vector<Object*> made;
    TerrainData* data = nullptr;
    TreeInstanceStore* store = nullptr;
    ScriptableCullingParameters culling{};
    FastPropertyName squashAmount{"_SquashAmount"};

    void SetUp() override
    {
        data = CreateTerrainData();
        made.push_back(data);
        data->GetHeightmap().SetResolution(33);
        data->GetHeightmap().SetSize(Vector3f(1000, 600, 500));
        store = &data->GetTreeInstanceStore();
        Mesh* mesh = NewTestObject<Mesh>();
        const Vector3f corners[2] = {Vector3f(-1, 0, -1), Vector3f(1, 4, 1)};
        mesh->SetVertices(corners, 2);
        mesh->RecalculateBounds();
        made.push_back(mesh);
        store->m_Prepared.emplace_back();
        store->m_Prepared.back().m_Kind = 1;
        store->m_Prepared.back().m_Mesh = mesh->GetInstanceID();
        store->m_Prepared.back().m_Bounds = AABB(Vector3f(0, 2, 0), Vector3f(1, 2, 1));
        // Trees along +z from a camera at the origin: 10, 55, 70 and 150 away.
        for (float z : {10.0f, 55.0f, 70.0f, 150.0f})
        {
            TreeInstance instance;
            instance.position = Vector3f(0.5f, 0.0f, z / 500.0f);
            instance.widthScale = instance.heightScale = 1.0f;
            store->m_TreeInstances.push_back(instance);
        }
        culling.worldToClip.SetScale(Vector3f(1.0f / 2000.0f, 1.0f / 2000.0f, 1.0f / 2000.0f));
        culling.cameraPosition = Vector3f(0, 0, 0);
        culling.viewDirection = Vector3f(0, 0, 1);
    }
    void TearDown() override
    {
        for (Object* object : made)
            DestroyObjectImmediate(object);
    }
    float Squash(TreeLayerRenderer& renderer, int64_t tree)
    {
        const SceneNode& node = renderer.GetMeshTreeNodes()[size_t(renderer.GetInstanceMap()[size_t(tree)])];
        const ShaderPropertySheet* sheet = node.renderer->GetCustomProperties();
        const int32_t index = sheet->FindProperty(squashAmount.index, kShaderPropFloat);
        return index >= 0 ? sheet->GetFloatAtIndex(index) : -1.0f;
    }
};

// D 100, billboards from 50 over 10: the trees at 10 and 55 stay meshes (the second
// flattened halfway and without shadows), the one at 70 is a near billboard, the one at
// 150 is not drawn.
TEST_F(TreePassTest, NearTreesAreMeshesInTheBandAndBillboardsBeyondIt)
{
    TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), false);
    renderer.Render(culling, nullptr, 0, 50, 3, 100, 50, 10);
    EXPECT_EQ(std::vector<int64_t>({0, 1}), std::vector<int64_t>(renderer.GetVisibleMeshTrees().begin(), renderer.GetVisibleMeshTrees().end()));
    ASSERT_NE(nullptr, renderer.GetNearBillboardMesh());
    EXPECT_EQ(4u, renderer.GetNearBillboardMesh()->GetVertexCount());
    EXPECT_FLOAT_EQ(1.0f, Squash(renderer, 0));
    EXPECT_FLOAT_EQ(0.5f * 0.04f + 0.5f, Squash(renderer, 1));
    EXPECT_EQ(1, renderer.GetMeshTreeNodes()[0].renderer->GetShadowCastingMode());
    EXPECT_EQ(0, renderer.GetMeshTreeNodes()[1].renderer->GetShadowCastingMode()) << "shadows only while fully shown";
    EXPECT_EQ(3, renderer.GetMeshTreeNodes()[0].layer);

    // A negative cross-fade length: no band, the switch at 50, every mesh unflattened.
    renderer.Render(culling, nullptr, 0, 50, 3, 100, 50, -1);
    EXPECT_EQ(std::vector<int64_t>({0}), std::vector<int64_t>(renderer.GetVisibleMeshTrees().begin(), renderer.GetVisibleMeshTrees().end()));
    EXPECT_EQ(8u, renderer.GetNearBillboardMesh()->GetVertexCount());
    EXPECT_FLOAT_EQ(1.0f, Squash(renderer, 0));

    // Billboards beyond the tree distance: S = D, nothing is ever a billboard.
    renderer.Render(culling, nullptr, 0, 50, 3, 100, 200, 10);
    EXPECT_EQ(std::vector<int64_t>({0, 1, 2}), std::vector<int64_t>(renderer.GetVisibleMeshTrees().begin(), renderer.GetVisibleMeshTrees().end()));
}

// The near-billboard mesh is a hidden run-time mesh without a name; only the batch
// meshes are named "tree billboard".
TEST_F(TreePassTest, OnlyBatchMeshesAreNamedTreeBillboard)
{
    TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), false);
    renderer.Render(culling, nullptr, 0, 50, 0, 100, 50, 10);
    const Mesh* nearMesh = renderer.GetNearBillboardMesh();
    ASSERT_NE(nullptr, nearMesh);
    EXPECT_STREQ("", nearMesh->GetName());
    EXPECT_EQ(61u, nearMesh->GetHideFlags());

    culling.cameraPosition = Vector3f(0, 0, -300);
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    ASSERT_EQ(1u, renderer.GetBatchDrawList().size());
    const Mesh* batchMesh = renderer.GetBatchDrawList()[0]->mesh;
    ASSERT_NE(nullptr, batchMesh);
    EXPECT_STREQ("tree billboard", batchMesh->GetName());
    EXPECT_EQ(61u, batchMesh->GetHideFlags());
}

// Seen from far away the leaf is a batch with its own mesh, which it loses once the
// camera comes near.
TEST_F(TreePassTest, FarLeavesAreDrawnAsBatchesThatLoseTheirMeshOutOfView)
{
    TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), false);
    culling.cameraPosition = Vector3f(0, 0, -300);
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    ASSERT_EQ(1u, renderer.GetBatchDrawList().size());
    TreeBillboardBatchNode* leaf = renderer.GetBatchDrawList()[0];
    ASSERT_NE(nullptr, leaf->mesh);
    EXPECT_EQ(16u, leaf->mesh->GetVertexCount());
    EXPECT_EQ(7, leaf->sortedCell) << "the camera is on the leaf's -z side";
    culling.cameraPosition = Vector3f(0, 0, 0);
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    EXPECT_TRUE(renderer.GetBatchDrawList().empty());
    EXPECT_EQ(nullptr, leaf->mesh);
    EXPECT_EQ(0, leaf->drawnState);
}
} // namespace

namespace
{
// A batch drawn by the last pass whose leaf is full (twice the leaf limit) when one
// more tree arrives: the batch tree is built anew, and the next pass draws the new leaf
// instead of visiting the old one.
TEST_F(TreePassTest, AFullLeafThatIsRebuiltLeavesNoStaleBatchToDraw)
{
    store->m_TreeInstances.clear();
    TreeInstance instance;
    instance.position = Vector3f(0.5f, 0.0f, 0.9f);
    instance.widthScale = instance.heightScale = 1.0f;
    for (int32_t i = 0; i < 1000; ++i)
        store->m_TreeInstances.push_back(instance);
    TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), false);
    culling.cameraPosition = Vector3f(0, 0, -300);
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    ASSERT_EQ(1u, renderer.GetBatchDrawList().size());
    const TreeBillboardBatchNode* full = renderer.GetBatchTree();

    store->m_TreeInstances.push_back(instance);
    renderer.OnTreeInstanceAdded();
    ASSERT_NE(full, renderer.GetBatchTree()) << "the full leaf makes a new tree";
    EXPECT_TRUE(renderer.GetBatchDrawList().empty());
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    ASSERT_EQ(1u, renderer.GetBatchDrawList().size());
    EXPECT_EQ(renderer.GetBatchTree(), renderer.GetBatchDrawList()[0]);
    ASSERT_NE(nullptr, renderer.GetBatchDrawList()[0]->mesh);
    EXPECT_EQ(4004u, renderer.GetBatchDrawList()[0]->mesh->GetVertexCount());
}
} // namespace

namespace
{
// Without the project's billboard tree shader the renderer says which shader to
// include and still makes its billboard material.
TEST_F(TreePassTest, AMissingBillboardShaderIsReported)
{
    LogCapture capture;
    TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), true);
    EXPECT_EQ(1, capture.Count("Unable to find shaders used for the terrain engine. Please include Nature/Terrain/BillboardTree shader in Graphics settings."));
    EXPECT_NE(nullptr, renderer.GetBillboardMaterial());
}
} // namespace


namespace
{
// An XR device whose only answer that matters: it is active.
class ActiveTestXRDevice final : public VRDeviceModuleInterface
{
public:
    ActiveTestXRDevice() { SetVRDeviceModule(this); }
    ~ActiveTestXRDevice() override { SetVRDeviceModule(nullptr); }
    bool AllowPauseStateChange(int32_t, int32_t) override { return true; }
    void SetPlayerPaused(bool) override {}
    bool WantsRunInBackground() override { return false; }
    bool IsDeviceActive() override { return true; }
    bool IsStereoEnabled() override { return false; }
};

TEST(CameraFacingImposterTest, OnlyYawTurnsOf45DegreesRender)
{
    const float degree = 3.14159265f / 180.0f;
    EXPECT_TRUE(ImposterYawUnchanged(1.0f, 1.0f + 30.0f * degree));
    EXPECT_FALSE(ImposterYawUnchanged(1.0f, 1.0f + 50.0f * degree));
    EXPECT_FALSE(ImposterYawUnchanged(1.0f, 1.0f - 50.0f * degree));
    EXPECT_TRUE(ImposterYawUnchanged(1.0f, 1.0f + 2.0f * 3.14159265f + 10.0f * degree));
    EXPECT_FALSE(ImposterYawUnchanged(INFINITY, 1.0f));
}

// With an active XR device: billboard distance 50 over 10, the tree at 55 (in the band)
// is a fading mesh and a billboard, the one at 70 only a billboard, and nothing outside
// the frustum is drawn; a band of 0 switches at A. Without the device's shader the
// error names it.
TEST_F(TreePassTest, CameraFacingTreesFadeOutWhileTheirBillboardsFadeIn)
{
    ActiveTestXRDevice xr;
    LogCapture capture;
    CameraFacingTreeLayerRenderer renderer(store, Vector3f(-500, 0, 0));
    EXPECT_EQ(1, capture.Count("Please include Nature/Terrain/CameraFacingBillboardTree shader in Graphics settings."));
    ASSERT_NE(nullptr, renderer.GetCameraFacingAtlas());
    renderer.Render(culling, nullptr, 0, 50, 0, 100, 50, 10);
    EXPECT_EQ(40.0f, renderer.GetBillboardStart());
    EXPECT_EQ(60.0f, renderer.GetBillboardEnd());
    EXPECT_EQ(std::vector<int64_t>({0, 1}), std::vector<int64_t>(renderer.GetVisibleMeshTrees().begin(), renderer.GetVisibleMeshTrees().end()));
    ASSERT_NE(nullptr, renderer.GetNearBillboardMesh());
    EXPECT_EQ(8u, renderer.GetNearBillboardMesh()->GetVertexCount()) << "the trees at 55 and 70";
    EXPECT_FLOAT_EQ(1.0f, Squash(renderer, 1)) << "no flattening";

    renderer.Render(culling, nullptr, 0, 50, 0, 100, 50, 0);
    EXPECT_EQ(std::vector<int64_t>({0}), std::vector<int64_t>(renderer.GetVisibleMeshTrees().begin(), renderer.GetVisibleMeshTrees().end()));
    EXPECT_EQ(8u, renderer.GetNearBillboardMesh()->GetVertexCount());

    // Looking away (a frustum behind the camera): nothing near is drawn.
    culling.worldToClip.SetScale(Vector3f(1.0f / 2000.0f, 1.0f / 2000.0f, 1.0f / 2000.0f));
    Matrix4x4f away;
    away.SetTranslate(Vector3f(0, 0, 5000));
    culling.worldToClip = culling.worldToClip * away;
    renderer.Render(culling, nullptr, 0, 50, 0, 100, 50, 10);
    EXPECT_TRUE(renderer.GetVisibleMeshTrees().empty());
}

// Far from the camera the billboard constants carry the band width F as given, and A - F:
// (A + F) - A in single precision would be 0.0999756 for A 1000, F 0.1.
TEST_F(TreePassTest, CameraFacingBillboardsGetTheBandWidthExactly)
{
    ActiveTestXRDevice xr;
    LogCapture capture;
    CameraFacingTreeLayerRenderer renderer(store, Vector3f(-500, 0, 0));
    culling.cameraPosition = Vector3f(0, 0, -3000);
    renderer.Render(culling, nullptr, 0, 50, 0, 5000, 1000, 0.1f);
    ASSERT_FALSE(renderer.GetBatchDrawList().empty()) << "the leaf is a batch from there";
    const ShaderPropertySheet& sheet = renderer.GetBillboardConstants();
    const int32_t index = sheet.FindProperty(FastPropertyName("_TreeBillboardDistances").index, kShaderPropVector);
    ASSERT_GE(index, 0);
    float distances[4];
    std::memcpy(distances, sheet.GetValue(index), sizeof(distances));
    EXPECT_EQ(5000.0f * 5000.0f, distances[0]);
    EXPECT_EQ(1.0f, distances[1]) << "a batch";
    EXPECT_EQ(1000.0f - 0.1f, distances[2]);
    EXPECT_EQ(0.1f, distances[3]);
}

// Under XR a store whose prototypes are all kind 0 gives an inert renderer that still has
// its own atlas and material, and draws nothing.
TEST_F(TreePassTest, AnInertCameraFacingRendererStillMakesItsAtlasAndMaterial)
{
    store->m_Prepared[0].m_Kind = 0;
    {
        LogCapture capture;
        CameraFacingTreeLayerRenderer renderer(store, Vector3f(-500, 0, 0));
        EXPECT_TRUE(renderer.IsInert());
        EXPECT_EQ(nullptr, renderer.GetCameraFacingAtlas()) << "no XR device";
        EXPECT_EQ(nullptr, renderer.GetBillboardMaterial());
    }
    ActiveTestXRDevice xr;
    LogCapture capture;
    CameraFacingTreeLayerRenderer renderer(store, Vector3f(-500, 0, 0));
    EXPECT_TRUE(renderer.IsInert());
    EXPECT_NE(nullptr, renderer.GetCameraFacingAtlas());
    EXPECT_NE(nullptr, renderer.GetBillboardMaterial());
    EXPECT_EQ(nullptr, renderer.GetImposterAtlas()) << "the base part stays inert";
    renderer.Render(culling, nullptr, 0, 50, 0, 100, 50, 10);
    EXPECT_TRUE(renderer.GetVisibleMeshTrees().empty());
    EXPECT_EQ(nullptr, renderer.GetNearBillboardMesh());

    CameraFacingTreeLayerRenderer none(nullptr, Vector3f(0, 0, 0));
    EXPECT_EQ(nullptr, none.GetCameraFacingAtlas()) << "no store, nothing to build an atlas for";
}

// Allocations the calling thread makes under the general heap of the global new and
// under "Terrain" while the work runs.
struct LabelCounts
{
    uint64_t general = 0;
    uint64_t terrain = 0;
};
template<typename Work>
LabelCounts CountAllocations(Work&& work)
{
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    work();
    memory.SetLabelCounting(false);
    return LabelCounts{memory.GetLabelAllocationCount(kMemNewDelete), memory.GetLabelAllocationCount(kMemTerrain)};
}

// A tree renderer's own objects and arrays (the constants, the LOD manager, the atlas
// object, the prototype records) are counted under "Terrain": building and destroying a
// renderer takes from the general heap only what its atlas alone takes there. Under XR
// the camera-facing variant's atlas object is one more "Terrain" allocation on top of
// what the atlas itself makes.
TEST_F(TreePassTest, TreeRenderersCountTheirMemoryUnderTerrain)
{
    const auto base = [this] { TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), false); };
    const auto atlas = [this] { TreeImposterAtlas alone(*store); };
    base(); // names interned, registries grown
    const LabelCounts renderer = CountAllocations(base);
    const LabelCounts atlasAlone = CountAllocations(atlas);
    EXPECT_EQ(atlasAlone.general, renderer.general);
    EXPECT_LT(atlasAlone.terrain, renderer.terrain);

    LogCapture capture;
    const auto facing = [this] { CameraFacingTreeLayerRenderer renderer(store, Vector3f(-500, 0, 0)); };
    const LabelCounts withoutXR = CountAllocations(facing);
    ActiveTestXRDevice xr;
    const auto facingAtlas = [this] { CameraFacingTreeImposterAtlas alone(*store); };
    facing();
    const LabelCounts withXR = CountAllocations(facing);
    const LabelCounts facingAtlasAlone = CountAllocations(facingAtlas);
    EXPECT_EQ(facingAtlasAlone.terrain + 1, withXR.terrain - withoutXR.terrain);
}

TEST_F(TreePassTest, TheTerrainBuildsCameraFacingTreesWhileAnXRDeviceIsActive)
{
    ActiveTestXRDevice xr;
    GameObject* object = CreateGameObjectWithComponents("Ground", "Transform", "Terrain", nullptr);
    Terrain& terrain = *object->QueryComponent<Terrain>();
    terrain.SetTerrainData(data->GetInstanceID());
    TreeLayerRenderer* trees = terrain.CreateTreeRenderer();
    EXPECT_NE(nullptr, dynamic_cast<CameraFacingTreeLayerRenderer*>(trees));
    delete trees;
    DestroyGameObjectHierarchy(*object);
}
} // namespace

namespace
{
int s_PassColorSpace = kGammaColorSpace;
int PassColorSpace()
{
    return s_PassColorSpace;
}

// The mesh trees' colour (tree colour times lightmap colour) is a colour on their sheets:
// marked as one, stored in the active space, read back as the gamma colour.
TEST_F(TreePassTest, TheTreeInstanceColourIsSetAsAColour)
{
    SetActiveColorSpaceQuery(PassColorSpace);
    for (TreeInstance& instance : store->m_TreeInstances)
    {
        instance.color = ColorRGBA32(200, 100, 50, 255);
        instance.lightmapColor = ColorRGBA32(255, 127, 255, 255);
    }
    const float gamma[3] = {200.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f};
    const FastPropertyName instanceColor("_TreeInstanceColor");
    for (int space : {kGammaColorSpace, kLinearColorSpace})
    {
        s_PassColorSpace = space;
        TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), false);
        renderer.Render(culling, nullptr, 0, 50, 0, 100, 50, 10);
        const ShaderPropertySheet* sheet = renderer.GetMeshTreeNodes()[0].renderer->GetCustomProperties();
        const int32_t index = sheet->FindProperty(instanceColor.index, kShaderPropVector);
        ASSERT_GE(index, 0);
        EXPECT_NE(0u, sheet->GetDescriptor(index) & kShaderPropGammaBit) << space;
        float stored[4], readBack[4];
        std::memcpy(stored, sheet->GetValue(index), sizeof(stored));
        sheet->GetColorAtIndex(index, readBack);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(space == kLinearColorSpace ? GammaToLinearSpace(gamma[k]) : gamma[k], stored[k], 1e-6f) << space << " " << k;
            EXPECT_NEAR(gamma[k], readBack[k], 1e-5f) << space << " " << k;
        }
        EXPECT_EQ(1.0f, stored[3]);
    }
    SetActiveColorSpaceQuery(nullptr);
}

// A change of the project's colour space between passes drops every batch mesh and
// the near-billboard mesh: they come back built for the new space.
TEST_F(TreePassTest, AColourSpaceChangeRebuildsTheBillboardMeshes)
{
    SetActiveColorSpaceQuery(PassColorSpace);
    s_PassColorSpace = kGammaColorSpace;
    TreeLayerRenderer renderer(store, Vector3f(-500, 0, 0), false);
    culling.cameraPosition = Vector3f(0, 0, -300);
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    ASSERT_EQ(1u, renderer.GetBatchDrawList().size());
    TreeBillboardBatchNode* leaf = renderer.GetBatchDrawList()[0];
    const int32_t gammaMesh = leaf->mesh->GetInstanceID();
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    EXPECT_EQ(gammaMesh, leaf->mesh->GetInstanceID()) << "kept while the space stays";
    s_PassColorSpace = kLinearColorSpace;
    renderer.Render(culling, nullptr, 0, 50, 0, 1000, 50, 10);
    ASSERT_NE(nullptr, leaf->mesh);
    EXPECT_NE(gammaMesh, leaf->mesh->GetInstanceID());
    SetActiveColorSpaceQuery(nullptr);
}
} // namespace
