/*
 * Patches a loaded asset bundle with archives written to disk by the engine's own writers and
 * checks what survives. The fixture writes and loads a bundle with internal name "patchme", loads
 * only its asset at local id 2 and marks that asset with a fake managed wrapper. The tests then
 * write further archives and hand them to PatchAssetBundles. The archives share one node name and
 * the same local ids, so results are looked up by the instance ids recorded in SetUp, not through
 * asset pointers kept across a patch. A last test runs the refresh step alone on Transforms.
 */
#include "Runtime/asset-bundles/AssetBundlePatching.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManifest.h"
#include "Runtime/asset-bundles/AssetBundleStreamingLoadOperation.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Gives the template helpers GenerateTree and WriteDirect one Transfer to call, so the type tree
// and the object bytes come from the same field list. It only refers to the bundle, which must
// stay alive while the helpers run.
struct BundleFields
{
    AssetBundle& bundle;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        bundle.Transfer(transfer);
    }
};

// Handles of a stand-in managed runtime: handle n holds the pointer stored at n.
std::vector<ManagedObjectPtr> s_Handles;
uint32_t AcquireHandle(ManagedObjectPtr object)
{
    s_Handles.push_back(object);
    return uint32_t(s_Handles.size() - 1);
}
void ReleaseHandle(uint32_t) {}
ManagedObjectPtr HandleTarget(uint32_t handle)
{
    return handle < s_Handles.size() ? s_Handles[handle] : nullptr;
}
void SetNativePointer(ManagedObjectPtr, void*) {}
bool InCurrentDomain(uint32_t)
{
    return true;
}
void* NativePointer(ManagedObjectPtr)
{
    return nullptr;
}
const ScriptingHandleFunctions kHandles = {AcquireHandle, AcquireHandle, ReleaseHandle, HandleTarget, SetNativePointer, InCurrentDomain, NativePointer};

ManagedObjectPtr FakeWrapper(uintptr_t value)
{
    return reinterpret_cast<ManagedObjectPtr>(value);
}

// A bundle archive of the engine's writers: node "CAB-patch" holding the AssetBundle
// of the given internal name at 1 and two fixture assets at 2 and 3 (the one at 2 as
// a manifest when asked), listed as "assets/a.asset" and "assets/b.asset".
void WritePatchBundle(const std::string& path, const char* name, int32_t firstValue, bool secondAsManifest = false)
{
    AssetBundle* bundle =
        static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    bundle->SetName(name);
    bundle->m_AssetBundleName = name;
    BundleFields fields{*bundle};
    const TypeTree tree = GenerateTree(fields, "AssetBundle");
    const std::vector<uint8_t> object = WriteDirect(fields);
    DeleteObject(bundle);
    SerializedFileWriter writer{SerializedFileWriteSettings()};
    writer.AddObjectData(1, writer.AddType(AssetBundle::kClassID, &tree), object.data(), object.size());
    Object* second = secondAsManifest
                         ? Object::Produce(&AssetBundleManifest::s_TypeRecord, &AssetBundleManifest::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default)
                         : Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    // Local id 2 gets firstValue and id 3 gets one more: 5 and 6 in the old bundle, 50 and 51 in
    // the usual patch. With a manifest at 2, a firstValue of 9 shows up only as 10 at id 3.
    if (!secondAsManifest)
        static_cast<FixtureAsset*>(second)->m_Value = firstValue;
    writer.AddObject(2, *second);
    DeleteObject(second);
    FixtureAsset* third =
        static_cast<FixtureAsset*>(Object::Produce(&FixtureAsset::s_TypeRecord, &FixtureAsset::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    third->m_Value = firstValue + 1;
    writer.AddObject(3, *third);
    DeleteObject(third);
    dynamic_array<uint8_t> file;
    // A failing ASSERT here leaves only this helper; the failure is recorded and the calling test
    // goes on.
    ASSERT_TRUE(writer.WriteToBytes(file));
    ArchiveFileWriter archive;
    ASSERT_TRUE(archive.Open(path.c_str(), true));
    ASSERT_TRUE(archive.BeginChunkedBlock(kCompressionLz4, 0, 0x20000));
    // The node name is the same in each bundle because SetUp derives the instance ids from this
    // path and the local id.
    ASSERT_TRUE(archive.AddNodeWithData("CAB-patch", 4, file.data(), file.size()));
    ASSERT_TRUE(archive.Finish(nullptr));
}

class AssetBundlePatchTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        // Entry 0 is null, so handle 0 resolves to nothing and the first acquired handle is 1.
        s_Handles.assign(1, nullptr);
        SetScriptingHandleFunctions(&kHandles);
        WritePatchBundle(Path("old.bundle"), "patchme", 5);
        const int32_t id = LoadAssetBundleFromFileNow(EngineString(Path("old.bundle").c_str()), 0, 0);
        ASSERT_NE(id, 0);
        m_Bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
        // Both ids come from the archive path and a local id, so m_UnloadedID is known although
        // its object is not loaded. Only the asset at 2 is brought in below.
        m_AssetID = IDOf(EngineString("archive:/CAB-patch/CAB-patch"), 2);
        m_UnloadedID = IDOf(EngineString("archive:/CAB-patch/CAB-patch"), 3);
        Object* asset = LoadObjectFromPersistence(m_AssetID);
        ASSERT_NE(asset, nullptr);
        asset->SetManagedWrapper(FakeWrapper(0x5150));
    }
    void TearDown() override
    {
        // Objects go while the handle functions are still installed, since the wrapped asset holds
        // a handle that was made through them.
        UnloadAllAssetBundles(true);
        SetScriptingHandleFunctions(nullptr);
        StoredObjectTest::TearDown();
    }

    // Looks the asset up anew on each call, so a test sees whichever object holds the id after a
    // patch; null when none does.
    FixtureAsset* Asset() { return static_cast<FixtureAsset*>(FindObjectByInstanceID(m_AssetID, true)); }
    void Patch(const std::vector<std::string>& paths)
    {
        std::vector<EngineString> patchPaths;
        for (const std::string& path : paths)
            patchPaths.emplace_back(path.c_str());
        // The first argument is an array of one element, m_Bundle, so paths needs exactly one
        // entry to pass the count check.
        PatchAssetBundles(dynamic_array<AssetBundle*>(1, m_Bundle, kMemDynamicArray), patchPaths);
    }

    // The bundle SetUp loaded. The tests use it before a patch or after a refused one, and not
    // after a patch that went through.
    AssetBundle* m_Bundle = nullptr;
    int32_t m_AssetID = 0;
    int32_t m_UnloadedID = 0;
};
}

TEST_F(AssetBundlePatchTest, ASameNamePatchKeepsEveryLiveObjectsIdAndWrapper)
{
    WritePatchBundle(Path("patch.bundle"), "patchme", 50);
    SerializationLogCapture log;
    Patch({Path("patch.bundle")});
    // The streamed message is evaluated only when the expectation fails, so Messages()[0] is not
    // read from an empty list.
    EXPECT_TRUE(log.Messages().empty()) << log.Messages()[0];
    ASSERT_NE(Asset(), nullptr);
    EXPECT_EQ(Asset()->m_Value, 50);
    EXPECT_EQ(Asset()->GetManagedReference().GetTarget(), FakeWrapper(0x5150));
    // Not alive before, not brought in by the patch.
    EXPECT_EQ(FindObjectByInstanceID(m_UnloadedID, true), nullptr);
    std::vector<AssetBundle*> loaded;
    GetAllLoadedAssetBundles(loaded);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_STREQ(loaded[0]->GetName(), "patchme");
}

// The patch context indexes the old objects by instance id in HashMap memory; its
// other tables are temporary memory.
TEST_F(AssetBundlePatchTest, ThePatchIndexesItsObjectsInHashMapMemory)
{
    WritePatchBundle(Path("patch.bundle"), "patchme", 50);
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // Reset after the archive has been written, so that the counts cover the patch on this thread
    // and not the writing.
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    Patch({Path("patch.bundle")});
    memory.SetLabelCounting(false);
    EXPECT_GE(memory.GetLabelAllocationCount(kMemHashMap), 2u) << "the index's nodes and buckets";
    ASSERT_NE(Asset(), nullptr);
    EXPECT_EQ(Asset()->m_Value, 50);
}

// The patched objects are live when the patch returns, not left waiting to be
// integrated: the bundle's unload with its objects then takes every one of them.
TEST_F(AssetBundlePatchTest, PatchedObjectsAreRegisteredAndUnloadWithTheirBundle)
{
    const auto liveAssets = [] {
        dynamic_array<Object*> assets;
        FindObjectsOfType(&FixtureAsset::s_TypeRecord, assets);
        return assets.size();
    };
    // The file holds two fixture assets, but SetUp loaded just the one at local id 2.
    ASSERT_EQ(liveAssets(), 1u);
    WritePatchBundle(Path("patch.bundle"), "patchme", 50);
    Patch({Path("patch.bundle")});
    EXPECT_EQ(m_Manager->GetPendingCount(), 0u);
    ASSERT_NE(FindInstanceIDInTable(m_AssetID), nullptr);
    EXPECT_EQ(static_cast<FixtureAsset*>(FindInstanceIDInTable(m_AssetID))->m_Value, 50);
    // Still one: the old object is gone and the asset at local id 3 was not brought in.
    EXPECT_EQ(liveAssets(), 1u);
    UnloadAllAssetBundles(true);
    EXPECT_EQ(liveAssets(), 0u);
    EXPECT_EQ(m_Manager->GetPendingCount(), 0u);
    EXPECT_EQ(FindObjectByInstanceID(m_AssetID, true), nullptr);
}

// The three steps share one fixture and their order matters. The first two must leave the bundle
// unpatched, because the last one patches it; the second reuses the archive the first wrote.
TEST_F(AssetBundlePatchTest, MismatchesAreReportedAndAWrongNamePatchesNothing)
{
    // Counts that differ: nothing is unloaded.
    {
        SerializationLogCapture log;
        WritePatchBundle(Path("other.bundle"), "other", 7);
        std::vector<EngineString> paths{EngineString(Path("other.bundle").c_str())};
        PatchAssetBundles(dynamic_array<AssetBundle*>(2, m_Bundle, kMemDynamicArray), paths);
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"Incorrect number of patch bundles. 2 asset bundles were provided, but 1 patch bundles were"});
        EXPECT_EQ(Asset()->m_Value, 5);
    }
    // Another internal name: the old bundle and its objects stay as they were.
    {
        SerializationLogCapture log;
        Patch({Path("other.bundle")});
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"Bundle at index 0 has internal name 'patchme', but patch bundle has internal name 'other'"});
        ASSERT_NE(Asset(), nullptr);
        EXPECT_EQ(Asset()->m_Value, 5);
        EXPECT_EQ(Asset()->GetManagedReference().GetTarget(), FakeWrapper(0x5150));
        EXPECT_EQ(FindObjectByInstanceID(m_Bundle->GetInstanceID(), true), m_Bundle);
    }
    // An asset of another class: both classes named, a new wrapper.
    {
        SerializationLogCapture log;
        WritePatchBundle(Path("changed.bundle"), "patchme", 9, true);
        // The internal name matches, so this patch goes through despite the reported class change:
        // the old id now leads to a manifest and the marker wrapper is not carried over.
        Patch({Path("changed.bundle")});
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"Object at local file identifier 2 in asset bundle with internal name 'patchme' was of type "
                                                           "'FixtureAsset', but in the patch asset bundle is of type 'AssetBundleManifest'"});
        Object* changed = FindObjectByInstanceID(m_AssetID, true);
        ASSERT_NE(changed, nullptr);
        EXPECT_TRUE(changed->IsDerivedFrom(&AssetBundleManifest::s_TypeRecord));
        EXPECT_NE(changed->GetManagedReference().GetTarget(), FakeWrapper(0x5150));
    }
}

TEST_F(AssetBundlePatchTest, EmptyListsChangeNothing)
{
    SerializationLogCapture log;
    // Zero bundles and zero paths agree in number, so not even the count message is logged.
    PatchAssetBundles(dynamic_array<AssetBundle*>(kMemDynamicArray), {});
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(Asset()->m_Value, 5);
}

namespace
{
// The refresh a patch runs (registered by the patching module at start-up): a live
// Transform outside any hierarchy gets one built, and one with a hierarchy keeps it.
TEST(AssetBundlePatchRefresh, TransformsOutsideAHierarchyGetOne)
{
    Transform* loose =
        static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Transform* built =
        static_cast<Transform*>(Object::Produce(&Transform::s_TypeRecord, &Transform::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    built->EnsureHierarchy();
    ASSERT_EQ(loose->GetHierarchyCount(), 0u);
    // The capacity is compared across the refresh to notice a hierarchy that was rebuilt at
    // another size.
    const uint32_t capacity = built->GetHierarchyCapacity();
    RefreshAfterAssetBundlePatch();
    EXPECT_EQ(loose->GetHierarchyCount(), 1u);
    EXPECT_EQ(built->GetHierarchyCapacity(), capacity);
    DeleteObject(loose);
    DeleteObject(built);
}
}
