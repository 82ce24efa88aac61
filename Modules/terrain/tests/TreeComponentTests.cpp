// The Tree component: the visible-tree list fed by the renderer's visibility messages,
// one wind update per rendered frame whatever the number of cameras, the zone wind of
// trees without an asset and the SpeedTree wind shared inside an LODGroup.
#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/SpeedTreeWindDriver.h"
#include "Modules/terrain/Tree.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/renderers/LODGroup.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/GfxDevice/FastPropertyName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
std::vector<float> SheetVector(const ShaderPropertySheet& sheet, int32_t name)
{
    const int32_t index = sheet.FindProperty(name, kShaderPropVector);
    if (index < 0)
        return {};
    std::vector<float> value(4);
    std::memcpy(value.data(), sheet.GetValue(index), 4 * sizeof(float));
    return value;
}

struct TreeComponentTest : ::testing::Test
{
    std::vector<Object*> made;
    TimeManager* time = nullptr;
    Object* previousTime = nullptr;
    Camera* camera = nullptr;
    FastPropertyName marker{"_TreeTestMarker"};

    void SetUp() override
    {
        previousTime = GetManagerContext().GetManager(kManagerTimeManager);
        time = static_cast<TimeManager*>(Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        time->Reset();
        GetManagerContext().SetManager(kManagerTimeManager, time);
        made.push_back(time);
        GameObject* holder = CreateGameObjectWithComponents("Camera", "Transform", "Camera", nullptr);
        made.insert(made.begin(), holder);
        camera = holder->QueryComponent<Camera>();
    }
    void TearDown() override
    {
        GetManagerContext().SetManager(kManagerTimeManager, previousTime);
        for (Object* object : made)
            DestroyObjectImmediate(object);
    }
    GameObject& MeshTree(const char* name, int32_t assetID = 0)
    {
        GameObject* object = CreateGameObjectWithComponents(name, "Transform", "MeshFilter", "MeshRenderer", "Tree", nullptr);
        made.insert(made.begin(), object);
        object->QueryComponent<Tree>()->SetSpeedTreeWindAssetID(assetID);
        return *object;
    }
    Material& WindMaterial(float quality)
    {
        Material* material = Material::CreateMaterial(nullptr, 0);
        made.push_back(material);
        material->GetSavedProperties().floats[GetWindQualityPropertyName()] = quality;
        return *material;
    }
    static void Use(GameObject& tree, const Material& material)
    {
        MeshRenderer* renderer = tree.QueryComponent<MeshRenderer>();
        renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtrAt(material.GetInstanceID(), 0);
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
    WindZone& Zone()
    {
        GameObject* object = CreateGameObjectWithComponents("Wind", "Transform", "WindZone", nullptr);
        made.insert(made.begin(), object);
        return *object->QueryComponent<WindZone>();
    }
    bool Marked(GameObject& tree)
    {
        return tree.QueryComponent<MeshRenderer>()->GetWritableCustomProperties().HasProperty(marker.index);
    }
    void Mark(GameObject& tree)
    {
        tree.QueryComponent<MeshRenderer>()->GetWritableCustomProperties().SetFloat(marker.index, 1.0f);
    }
};

// Visible through the renderer's message, a tree is updated at once; three cameras of
// one frame update it no more; the next frame's first camera does; becoming visible
// again inside a frame adds one update; invisible trees leave the list.
TEST_F(TreeComponentTest, OneUpdatePerRenderedFrameOverThreeCameras)
{
    GameObject& tree = MeshTree("Tree");
    MeshRenderer& renderer = *tree.QueryComponent<MeshRenderer>();
    const int32_t before = CountVisibleTrees();
    Mark(tree);
    renderer.BecameVisible();
    EXPECT_EQ(before + 1, CountVisibleTrees());
    EXPECT_FALSE(Marked(tree)) << "updated when it became visible";
    EXPECT_EQ(std::vector<float>({0, 0, 0, 0}), SheetVector(renderer.GetWritableCustomProperties(), GetWindPropertyName()));

    Mark(tree);
    for (int32_t i = 0; i < 3; ++i)
        UpdateVisibleTreesWind(*camera);
    EXPECT_TRUE(Marked(tree)) << "not again in the same frame";
    time->Update();
    UpdateVisibleTreesWind(*camera);
    EXPECT_FALSE(Marked(tree)) << "the next frame's first camera updates it";
    Mark(tree);
    UpdateVisibleTreesWind(*camera);
    UpdateVisibleTreesWind(*camera);
    EXPECT_TRUE(Marked(tree));
    tree.QueryComponent<Tree>()->OnBecameVisible();
    EXPECT_FALSE(Marked(tree));
    EXPECT_EQ(time->GetRenderedFrameCount(), tree.QueryComponent<Tree>()->GetLastUpdateFrame());

    renderer.BecameInvisible();
    EXPECT_EQ(before, CountVisibleTrees());
    time->Update();
    Mark(tree);
    UpdateVisibleTreesWind(*camera);
    EXPECT_TRUE(Marked(tree)) << "invisible trees cost nothing";
}

// Without an asset: the zones' force in the tree's local space (a tree turned by a
// quarter about y sees the zone's +z wind along its own x axis), turbulence in w; the
// renderer stays batchable.
TEST_F(TreeComponentTest, TreesWithoutAnAssetGetTheZoneWindInTheirOwnSpace)
{
    Zone();
    GameObject& tree = MeshTree("Tree");
    tree.QueryComponent<Transform>()->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f * 0.5f));
    tree.QueryComponent<Tree>()->UpdateWind();
    const std::vector<float> wind = SheetVector(tree.QueryComponent<MeshRenderer>()->GetWritableCustomProperties(), GetWindPropertyName());
    ASSERT_EQ(4u, wind.size());
    // Pulse at time 0 over a box at the origin: 1.4995.
    EXPECT_NEAR(1.4995f, std::fabs(wind[0]), 1e-4f);
    EXPECT_NEAR(0.0f, wind[2], 1e-4f);
    EXPECT_NEAR(1.4995f, wind[3], 1e-4f);
    EXPECT_FALSE(tree.QueryComponent<MeshRenderer>()->GetTreeRenderingFlag());
}

// "_WindQuality" 0: no SpeedTree properties, no wind time, the block cleared; a quality
// material gets the full layout, live with a zone, and the renderer is not batched.
TEST_F(TreeComponentTest, TheMaterialsWindQualityDecidesOnSpeedTreeWind)
{
    SpeedTreeWindAsset& asset = Asset();
    GameObject& tree = MeshTree("Tree", asset.GetInstanceID());
    Use(tree, WindMaterial(0.0f));
    Mark(tree);
    Tree& component = *tree.QueryComponent<Tree>();
    component.UpdateWind();
    EXPECT_EQ(-1.0f, component.GetLastWindTime());
    EXPECT_FALSE(Marked(tree)) << "the property block was released";
    EXPECT_FALSE(tree.QueryComponent<MeshRenderer>()->GetTreeRenderingFlag());

    Use(tree, WindMaterial(3.0f));
    Zone();
    component.UpdateWind();
    EXPECT_EQ(0.0f, component.GetLastWindTime()) << "not playing: time 0";
    ShaderPropertySheet& sheet = tree.QueryComponent<MeshRenderer>()->GetWritableCustomProperties();
    EXPECT_EQ(16, sheet.GetPropertyCount());
    EXPECT_EQ(1.0f, sheet.GetFloatAtIndex(sheet.FindProperty(GetWindEnabledPropertyName(), kShaderPropFloat)));
    EXPECT_TRUE(tree.QueryComponent<MeshRenderer>()->GetTreeRenderingFlag());
    // The same time again evaluates nothing: the sheet keeps what is written into it.
    Mark(tree);
    component.UpdateWind();
    EXPECT_TRUE(Marked(tree));
}

// Two mesh LOD levels with trees of one asset: the first in the group's list owns the
// evaluation, the second copies its sheet.
TEST_F(TreeComponentTest, LODLevelsOfOneAssetShareTheFirstMeshTreesEvaluation)
{
    SpeedTreeWindAsset& asset = Asset();
    Material& material = WindMaterial(1.0f);
    GameObject& first = MeshTree("LOD0", asset.GetInstanceID());
    GameObject& second = MeshTree("LOD1", asset.GetInstanceID());
    Use(first, material);
    Use(second, material);
    GameObject* holder = CreateGameObjectWithComponents("Group", "Transform", "LODGroup", nullptr);
    made.insert(made.begin(), holder);
    LOD lods[2];
    lods[0].screenRelativeHeight = 0.5f;
    lods[0].renderers.emplace_back().instanceID = first.QueryComponent<MeshRenderer>()->GetInstanceID();
    lods[1].screenRelativeHeight = 0.25f;
    lods[1].renderers.emplace_back().instanceID = second.QueryComponent<MeshRenderer>()->GetInstanceID();
    holder->QueryComponent<LODGroup>()->SetLODs(lods, 2);
    ASSERT_EQ(holder->QueryComponent<LODGroup>(), second.QueryComponent<MeshRenderer>()->GetLODGroup());
    Zone();

    Tree& secondTree = *second.QueryComponent<Tree>();
    secondTree.UpdateWind();
    EXPECT_EQ(-1.0f, secondTree.GetLastWindTime()) << "the owner keeps the wind time";
    EXPECT_EQ(0.0f, first.QueryComponent<Tree>()->GetLastWindTime());
    ShaderPropertySheet& owned = first.QueryComponent<MeshRenderer>()->GetWritableCustomProperties();
    ShaderPropertySheet& copied = second.QueryComponent<MeshRenderer>()->GetWritableCustomProperties();
    owned.ComputeHash();
    copied.ComputeHash();
    EXPECT_EQ(owned.GetHash(), copied.GetHash());
    EXPECT_EQ(16, copied.GetPropertyCount());
}
} // namespace


namespace
{
// The class set-up hooks the cameras' pre-render list; the stored tree keeps its wind
// asset reference.
TEST_F(TreeComponentTest, TheTreeHooksTheCamerasAndStoresItsWindAsset)
{
    EXPECT_TRUE(GetGlobalCallbacks().beforeCameraRender.IsRegistered(UpdateVisibleTreesWind));
    SpeedTreeWindAsset& asset = Asset();
    GameObject& tree = MeshTree("Stored", asset.GetInstanceID());
    const std::vector<uint8_t> bytes = WriteObject(*tree.QueryComponent<Tree>());
    GameObject& other = MeshTree("Read");
    ReadObject(*other.QueryComponent<Tree>(), bytes);
    EXPECT_EQ(asset.GetInstanceID(), other.QueryComponent<Tree>()->GetSpeedTreeWindAssetID());
    EXPECT_EQ(&asset, other.QueryComponent<Tree>()->GetSpeedTreeWindAsset());
}
} // namespace
