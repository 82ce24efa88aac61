/*
 * Runs UnloadUnusedAssets on small object graphs and on assets loaded from written files, then
 * asks the instance ID table what is left. Objects survive here through hide flags, links from a
 * kept object, their class, or a callback that marks them as roots. The callback tests register in
 * a global registry and must unregister before they end. The fixture remembers the IDs of objects
 * made by hand and deletes the remaining ones after each test.
 */
#include "Runtime/serialization/UnloadUnusedAssets.h"

#include "Runtime/asset-bundles/AssetBundle.h"

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
class UnusedAssetsTest : public StoredObjectTest
{
protected:
    void TearDown() override
    {
        // IDs are stored instead of pointers because a run may already have destroyed the object.
        // The lookup then gives null, so this loop relies on DeleteObject accepting it.
        for (int32_t id : m_Made)
            DeleteObject(FindInstanceIDInTable(id));
        StoredObjectTest::TearDown();
    }
    template<class T>
    T* Make(int32_t value = 0)
    {
        T* object = MakeStandIn<T>(value);
        m_Made.push_back(object->GetInstanceID());
        return object;
    }
    // Only compares the pointer and never follows it, so it may be called with an object that has
    // since been destroyed.
    static bool Alive(const Object* object, int32_t id) { return FindInstanceIDInTable(id) == object; }

    std::vector<int32_t> m_Made;
};

TEST_F(UnusedAssetsTest, AKeptObjectKeepsWhatItRefersToAndWhatADestroyedObjectHeldGoes)
{
    Texture2DStandIn* texture = Make<Texture2DStandIn>(3);
    MaterialStandIn* material = Make<MaterialStandIn>(2);
    // Builds the chain keeper, material, texture. Only keeper gets hide flags, so the texture
    // survives the first run through two links, and deleting keeper leaves both others
    // unreachable.
    material->m_Links.push_back(LinkTo(texture));
    MaterialStandIn* keeper = Make<MaterialStandIn>(1);
    keeper->m_Links.push_back(LinkTo(material));
    keeper->SetHideFlags(32);
    const int32_t textureID = texture->GetInstanceID(), materialID = material->GetInstanceID();

    UnloadUnusedAssets(true);
    EXPECT_TRUE(Alive(texture, textureID));
    EXPECT_TRUE(Alive(material, materialID));

    DeleteObject(keeper);
    UnloadUnusedAssets(true);
    EXPECT_EQ(FindInstanceIDInTable(materialID), nullptr);
    EXPECT_EQ(FindInstanceIDInTable(textureID), nullptr);
}

TEST_F(UnusedAssetsTest, AnAssetBundleSurvivesButWhatOnlyItRefersToGoes)
{
    MaterialStandIn* material = Make<MaterialStandIn>(2);
    auto* bundle = static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    // The bundle is not created through Make, so its ID is added by hand for TearDown.
    m_Made.push_back(bundle->GetInstanceID());
    // The bundle's own flags (61) do not keep it: its class does.
    bundle->SetHideFlags(0);
    // An entry in the preload table does not count as a reference that keeps the material alive.
    bundle->m_PreloadTable.push_back(material->GetInstanceID());
    const int32_t materialID = material->GetInstanceID(), bundleID = bundle->GetInstanceID();
    UnloadUnusedAssets(true);
    EXPECT_TRUE(Alive(bundle, bundleID));
    EXPECT_EQ(FindInstanceIDInTable(materialID), nullptr);
}

TEST_F(UnusedAssetsTest, ASweptAssetReloadsUnderItsIdAndTheRunIsReported)
{
    const EngineString a = WriteSet("pair", "a.assets");
    const int32_t id = IDOf(a, 1);
    ASSERT_NE(InstanceIDToObject(id), nullptr);

    PrintedLineCapture printed;
    UnloadUnusedAssets(true);
    EXPECT_EQ(FindInstanceIDInTable(id), nullptr);
    const std::vector<std::string> lines = printed.Lines();
    ASSERT_EQ(lines.size(), 2u);
    int unloaded = -1, now = -1;
    // %7c skips no whitespace, so it catches the closing newlines, but it writes no terminator.
    // The zeroed eighth byte supplies one. The second scan reuses the buffer: its three characters
    // cover the two left by the first.
    char tail[8] = {};
    ASSERT_EQ(sscanf(lines[0].c_str(), "\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d%7c", &unloaded, &now, tail), 3)
        << lines[0];
    EXPECT_STREQ(tail, ".\n");
    // A lower bound, since the run may sweep more than this one asset.
    EXPECT_GE(unloaded, 1);
    EXPECT_EQ(uint32_t(now), GetInstanceIDTable()->GetCount());
    double total, find, mapping, mark, del;
    EXPECT_EQ(sscanf(lines[1].c_str(), "Total: %lf ms (FindLiveObjects: %lf ms CreateObjectMapping: %lf ms MarkObjects: %lf ms  DeleteObjects: %lf ms%7c",
                  &total, &find, &mapping, &mark, &del, tail),
        6)
        << lines[1];
    EXPECT_STREQ(tail, ")\n\n");

    Object* reloaded = InstanceIDToObject(id);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->GetInstanceID(), id);
    EXPECT_EQ(static_cast<FixtureAsset*>(reloaded)->m_Value, 10);
}

// Hands the ID to LoadWhileMarking, which is registered as a plain function and can carry no data;
// set it before the run.
int32_t s_LoadedByCallback = 0;
void LoadWhileMarking(UnusedAssetCollectionState&)
{
    InstanceIDToObject(s_LoadedByCallback);
}

TEST_F(UnusedAssetsTest, ARootCallbackThatLoadsIsReportedAndTheRunCompletes)
{
    const EngineString a = WriteSet("pair", "a.assets");
    const EngineString b = WriteSet("pair", "b.assets");
    const int32_t aID = IDOf(a, 1);
    // Asset a is loaded before the run and so can be swept, while b is first loaded by the
    // callback.
    ASSERT_NE(InstanceIDToObject(aID), nullptr);
    s_LoadedByCallback = IDOf(b, 1);
    SerializationLogCapture log;
    GetGlobalCallbacks().collectUnusedAssetRoots.Register(LoadWhileMarking);
    UnloadUnusedAssets(true);
    // Unregistered before the checks, since the registry is global and a callback left behind
    // would load assets in later runs.
    GetGlobalCallbacks().collectUnusedAssetRoots.Unregister(LoadWhileMarking);
    EXPECT_EQ(log.CountExact("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause deadlocks or crashes."), 1);
    // Loaded during marking: not a candidate of this run.
    EXPECT_NE(FindInstanceIDInTable(s_LoadedByCallback), nullptr);
    EXPECT_EQ(FindInstanceIDInTable(aID), nullptr);
}

TEST_F(UnusedAssetsTest, RootCallbacksMarkObjects)
{
    // Static, so the lambda can use it without a capture; a lambda with captures would not convert
    // to the function pointer that Register and Unregister share.
    static int32_t s_Marked = 0;
    MaterialStandIn* material = Make<MaterialStandIn>(1);
    s_Marked = material->GetInstanceID();
    auto mark = [](UnusedAssetCollectionState& state) { MarkInstanceIDReachable(s_Marked, state); };
    void (*function)(UnusedAssetCollectionState&) = mark;
    GetGlobalCallbacks().collectUnusedAssetRoots.Register(function);
    UnloadUnusedAssets(false);
    GetGlobalCallbacks().collectUnusedAssetRoots.Unregister(function);
    EXPECT_TRUE(Alive(material, s_Marked));
}
}
