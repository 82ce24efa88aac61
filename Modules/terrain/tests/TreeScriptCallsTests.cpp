// QuarnEngine.Tree and QuarnEngine.TerrainExtensions from scripts, through the terrain
// module's assembly.
#include "Modules/terrain/SpeedTreeWind.h"
#include "Modules/terrain/Tree.h"
#include "Modules/terrain/tests/TerrainScriptRuntime.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/cameras/LightFalloff.h"
#include "Runtime/objects/RectTransform.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// The four calls are registered in their order, each once, and each is declared by the
// assembly.
TEST(TreeScriptCalls, TheFourCallsAreRegisteredInOrder)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    std::vector<std::string> registered;
    for (const std::string& name : TerrainCallNames())
    {
        if (name.rfind("QuarnEngine.Tree::", 0) == 0 || name.rfind("QuarnEngine.TerrainExtensions::", 0) == 0)
            registered.push_back(name);
    }
    const std::vector<std::string> expected = {"QuarnEngine.TerrainExtensions::UpdateGIMaterialsForTerrain_Injected", "QuarnEngine.Tree::get_data",
        "QuarnEngine.Tree::set_data", "QuarnEngine.Tree::get_hasSpeedTreeWind"};
    EXPECT_EQ(expected, registered);
    const std::string declared = TerrainProbe("InternalCallNames");
    for (const std::string& name : expected)
        EXPECT_NE(std::string::npos, declared.find(name + "\n")) << name;
}

// data stays null, also after setting it; hasSpeedTreeWind follows the asset's life; a
// destroyed tree raises System.NullReferenceException; the GI refresh does nothing.
TEST(TreeScriptCalls, DataIsNullAndTheWindFollowsTheAsset)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    auto* asset = static_cast<SpeedTreeWindAsset*>(
        Object::Produce(&SpeedTreeWindAsset::s_TypeRecord, &SpeedTreeWindAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    asset->Reset();
    asset->Awake(kAwakeDefault);
    GameObject* object = CreateGameObjectWithComponents("WindTree", "Transform", "Tree", nullptr);
    object->QueryComponent<Tree>()->SetSpeedTreeWindAssetID(asset->GetInstanceID());
    EXPECT_EQ("True True True NullReferenceException", TerrainProbe("TreeCalls"));
    DestroyObjectImmediate(asset);
    EXPECT_EQ("True True False NullReferenceException", TerrainProbe("TreeCalls"));
    EXPECT_EQ("ok", TerrainProbe("RefreshGI"));
    DestroyObjectImmediate(object);
}
// With realtime GI running, a terrain's refresh reaches it once, for the terrain's
// whole rectangle.
class RecordingGIManager final : public RealtimeGIManager
{
public:
    FalloffRecord* GetLightFalloffTable() override { return nullptr; }
    bool UpdateGIMaterialsForTerrain(int32_t terrainInstanceID, const Rectf& uvBounds) override
    {
        ++calls;
        terrain = terrainInstanceID;
        rect = uvBounds;
        return true;
    }
    int calls = 0;
    int32_t terrain = 0;
    Rectf rect;
};

TEST(TreeScriptCalls, TheTerrainsGIRefreshReachesTheRealtimeGI)
{
    ASSERT_TRUE(EnsureTerrainScriptRuntime());
    RecordingGIManager gi;
    RealtimeGIManager* previous = GetRealtimeGIManager();
    SetRealtimeGIManager(&gi);
    EXPECT_EQ("ok", TerrainProbe("RefreshGI"));
    SetRealtimeGIManager(previous);
    EXPECT_EQ(gi.calls, 1);
    EXPECT_NE(gi.terrain, 0);
    const Rectf whole = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(gi.rect, whole);
}
} // namespace
