/*
 * Checks how an AssetBundle is stored, read from older versions, searched by name and used while a
 * scene loads. StreamBuilder and StreamOf lay out the expected bytes by hand, so the direct writer
 * and reader are not merely compared with each other. BundleFields and FirstVersionBundle supply
 * the fields for type trees of the current and the first version. The search test sets the
 * container and flags by hand and calls BuildLookups before it looks up names, while a read
 * rebuilds the lookups itself. The scene test stores a hand-built bundle in a serialized file and
 * follows the order in which the preload queue loads objects.
 */
#include "Runtime/asset-bundles/AssetBundle.h"

#include "Runtime/scenes/SceneManager.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/tests/ObjectStreamSupport.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The caller owns the bundle and must give it back with DeleteObject. The cast holds because the
// type asked for is AssetBundle's own record.
AssetBundle* MakeBundle()
{
    return static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
}

// The bundle's fields without the object's "Base" root, for the tree helpers.
struct BundleFields
{
    // Only a reference, so reads through the tree land in the caller's bundle, which must outlive
    // this wrapper.
    AssetBundle& bundle;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        bundle.Transfer(transfer);
    }
};

// A stream built field by field, as the direct writer lays it out.
struct StreamBuilder
{
    std::vector<uint8_t> bytes;
    // Alignment is counted from the start of the whole stream: 5 bytes grow to 8, and 8 stay 8.
    void Pad()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    // Copies the value's bytes in the machine's own byte order and adds no padding, so a one-byte
    // value needs a Pad call after it.
    template<typename T>
    void Value(T value)
    {
        uint8_t raw[sizeof(T)];
        memcpy(raw, &value, sizeof(T));
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }
    // "ab" becomes a four-byte length of 2, two letters and two zero bytes. An empty text is just
    // its length.
    void Text(const std::string& text)
    {
        Value(int32_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        Pad();
    }
    // An instance id as a direct transfer without file-local references writes it.
    void Reference(int32_t id, int64_t pathID = 0)
    {
        // The two parts follow each other without a gap, twelve bytes in all. In the scene fixture
        // below the first number selects a file and the second an object within it.
        Value(id);
        Value(pathID);
    }
    void Info(const AssetInfo& info)
    {
        Value(info.preloadIndex);
        Value(info.preloadSize);
        Reference(info.asset);
    }
};

struct StoredBundle
{
    // A list of pairs and not a map, so a test can store equal paths and choose their order. The
    // scene hashes are a list for the same reason.
    std::vector<std::pair<std::string, AssetInfo>> container;
    // Kept as a whole integer because a test stores 7 here, which a bool could not hold.
    int32_t explicitLayout = 1;
    std::vector<std::pair<std::string, std::string>> sceneHashes;
};

// The order of the calls is the stored format and must follow the bundle's own Transfer. The
// values that StoredBundle does not carry are those that Fill sets, plus the default compatibility
// number of 1.
std::vector<uint8_t> StreamOf(const StoredBundle& stored)
{
    StreamBuilder s;
    s.Text("ab");
    // A vector is stored as its element count followed by the elements, here the references 7 and
    // 9.
    s.Value(int32_t(2));
    s.Reference(7);
    s.Reference(9);
    s.Value(int32_t(stored.container.size()));
    for (const auto& entry : stored.container)
    {
        s.Text(entry.first);
        s.Info(entry.second);
    }
    s.Info(AssetInfo{0, 2, 7});
    s.Value(uint32_t(1));
    s.Text("bn");
    s.Value(int32_t(1));
    s.Text("dep");
    // The flag takes a single byte, so the padding after it is part of the format; without it the
    // next integer would start three bytes too early.
    s.Value(uint8_t(1));
    s.Pad();
    s.Value(stored.explicitLayout);
    s.Value(int32_t(2));
    s.Value(int32_t(stored.sceneHashes.size()));
    for (const auto& pair : stored.sceneHashes)
    {
        s.Text(pair.first);
        s.Text(pair.second);
    }
    return s.bytes;
}

// Gives entries such as "o:7" in container order, so one comparison checks the paths, their assets
// and the order at once.
std::vector<std::string> PathsOf(const AssetBundle& bundle)
{
    std::vector<std::string> paths;
    for (const auto& entry : bundle.m_Container)
        paths.push_back(entry.first.c_str() + std::string(":") + std::to_string(entry.second.asset));
    return paths;
}

void Fill(AssetBundle& bundle)
{
    bundle.SetName("ab");
    bundle.m_PreloadTable.push_back(7);
    bundle.m_PreloadTable.push_back(9);
    // "p" goes in before "o" on purpose: the expected stream lists "o" first, because the
    // container sorts by path.
    bundle.m_Container.emplace(EngineString("p"), AssetInfo{1, 1, 9});
    bundle.m_Container.emplace(EngineString("o"), AssetInfo{0, 1, 7});
    bundle.m_MainAsset = AssetInfo{0, 2, 7};
    bundle.m_AssetBundleName = "bn";
    bundle.m_Dependencies.push_back(EngineString("dep"));
    bundle.m_IsStreamedSceneAssetBundle = true;
    bundle.m_ExplicitDataLayout = true;
    bundle.m_PathFlags = 2;
    bundle.m_SceneHashes.emplace(EngineString("s"), EngineString("h"));
    // Must stay last, since the lookups are built from the container and flags set above.
    bundle.BuildLookups();
}
}

TEST(AssetBundle, TheStreamedFormIsTheFieldsInOrderAndReadsBackInPathOrder)
{
    AssetBundle* fresh = MakeBundle();
    EXPECT_EQ(fresh->m_RuntimeCompatibility, 1u);
    EXPECT_EQ(fresh->m_PathFlags, 3);
    EXPECT_EQ(fresh->GetHideFlags(), 61u);
    Fill(*fresh);
    ObjectData stream{*fresh};
    StoredBundle stored;
    stored.container = {{"o", {0, 1, 7}}, {"p", {1, 1, 9}}};
    stored.sceneHashes = {{"s", "h"}};
    EXPECT_EQ(WriteDirect(stream), StreamOf(stored));

    // Equal paths all stay, in stored order; an explicit layout of 7 reads as true
    // and is written back as 1; of two hashes of one scene the first stays.
    stored.container = {{"p", {1, 1, 9}}, {"p", {0, 1, 7}}, {"o", {0, 0, 0}}};
    stored.explicitLayout = 7;
    stored.sceneHashes = {{"s", "first"}, {"s", "second"}};
    AssetBundle* read = MakeBundle();
    ObjectData readStream{*read};
    const std::vector<uint8_t> bytes = StreamOf(stored);
    // The number of bytes consumed must match the stream's length, which catches a field that is
    // skipped or read with the wrong size.
    EXPECT_EQ(ReadDirect(readStream, bytes), bytes.size());
    EXPECT_STREQ(read->GetName(), "ab");
    EXPECT_EQ(std::vector<int32_t>(read->m_PreloadTable.begin(), read->m_PreloadTable.end()), (std::vector<int32_t>{7, 9}));
    // "o" moves to the front by sorting, while the two equal paths keep their stored order, 9
    // before 7.
    EXPECT_EQ(PathsOf(*read), (std::vector<std::string>{"o:0", "p:9", "p:7"}));
    EXPECT_EQ(read->m_MainAsset.preloadSize, 2);
    EXPECT_EQ(read->m_MainAsset.asset, 7);
    EXPECT_EQ(read->m_RuntimeCompatibility, 1u);
    EXPECT_STREQ(read->m_AssetBundleName.c_str(), "bn");
    ASSERT_EQ(read->m_Dependencies.size(), 1u);
    EXPECT_STREQ(read->m_Dependencies[0].c_str(), "dep");
    EXPECT_TRUE(read->m_IsStreamedSceneAssetBundle);
    EXPECT_TRUE(read->m_ExplicitDataLayout);
    EXPECT_EQ(read->m_PathFlags, 2);
    EXPECT_EQ(read->m_SceneHashes.size(), 1u);
    // The index operator would add an empty entry for a missing scene, so the size is checked
    // before it is used.
    EXPECT_STREQ(read->m_SceneHashes[EngineString("s")].c_str(), "first");
    // The lookups were rebuilt by the read: the name table stays empty under flags 2.
    EXPECT_TRUE(read->m_NameLookup.empty());
    // Each container entry counts, so the two equal paths give two of the three.
    EXPECT_EQ(read->m_FileNameLookup.size(), 3u);

    // The two erase calls remove "o:0" and then "p:9". What is left is "p:7", the only entry in
    // the expected stream below.
    read->m_Container.erase(read->m_Container.begin());
    read->m_Container.erase(read->m_Container.begin());
    read->m_SceneHashes.clear();
    read->m_SceneHashes.emplace(EngineString("s"), EngineString("h"));
    ObjectData rewritten{*read};
    stored.container = {{"p", {0, 1, 7}}};
    stored.explicitLayout = 1;
    stored.sceneHashes = {{"s", "h"}};
    EXPECT_EQ(WriteDirect(rewritten), StreamOf(stored));
    DeleteObject(read);
    DeleteObject(fresh);
}

namespace
{
// The stored shape of the first version: paths to bare references.
struct FirstVersionBundle
{
    // This version has no preload table, compatibility number or path flags, which lets the test
    // see what the bundle does with fields the data lacks.
    EngineString name;
    std::multimap<EngineString, TestReference> container;
    TestReference mainAsset;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "m_Name");
        // Marks the generated tree as version 1, and by that number the bundle recognizes the old
        // container form when it reads.
        transfer.SetVersion(1);
        transfer.Transfer(container, "m_Container");
        transfer.Transfer(mainAsset, "m_MainAsset");
    }
};

// Lists the direct children only, in stored order, and adds "|align" to a name whose node asks for
// padding after it.
std::vector<std::string> ChildLayout(TypeTreeIterator node)
{
    std::vector<std::string> layout;
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        layout.push_back(std::string(child.GetName()) + ((child->m_MetaFlag & kAlignBytesFlag) != 0 ? "|align" : ""));
    return layout;
}
}

TEST(AssetBundle, TheTreeIsVersionThreeAndOlderVersionsReadWhatTheyStore)
{
    AssetBundle* written = MakeBundle();
    Fill(*written);
    BundleFields fields{*written};
    TypeTree tree = GenerateTree(fields, "AssetBundle");
    EXPECT_EQ(tree.Root()->m_Version, 3);
    EXPECT_EQ(ChildLayout(tree.Root()),
        (std::vector<std::string>{"m_Name", "m_PreloadTable", "m_Container", "m_MainAsset", "m_RuntimeCompatibility", "m_AssetBundleName",
            "m_Dependencies", "m_IsStreamedSceneAssetBundle|align", "m_ExplicitDataLayout", "m_PathFlags", "m_SceneHashes"}));
    // Vectors are padded after their array.
    for (const char* vector : {"m_PreloadTable", "m_Dependencies"})
    {
        TypeTreeIterator node = tree.Root().FirstChild();
        while (strcmp(node.GetName(), vector) != 0)
            node = node.NextSibling();
        EXPECT_EQ(ChildLayout(node), (std::vector<std::string>{"Array|align"})) << vector;
    }
    // These bytes serve both cases below; only the version number in the tree's root is changed
    // between the reads.
    const std::vector<uint8_t> bytes = WriteDirect(fields);

    struct Case
    {
        int16_t version;
        uint32_t compatibility;
    };
    // The stream holds a compatibility number of 1 in both cases, but a version 2 tree must yield
    // 0. All other checked fields read the same.
    for (const Case& c : {Case{3, 1u}, Case{2, 0u}})
    {
        tree.Root()->m_Version = c.version;
        AssetBundle* read = MakeBundle();
        BundleFields readFields{*read};
        ReadThroughTree(readFields, "AssetBundle", tree, bytes);
        EXPECT_EQ(read->m_RuntimeCompatibility, c.compatibility) << c.version;
        EXPECT_EQ(PathsOf(*read), (std::vector<std::string>{"o:7", "p:9"}));
        EXPECT_EQ(read->m_PathFlags, 2);
        EXPECT_STREQ(read->m_SceneHashes[EngineString("s")].c_str(), "h");
        DeleteObject(read);
    }

    FirstVersionBundle first;
    first.container.emplace(EngineString("b/main.asset"), TestReference{21});
    first.container.emplace(EngineString("a/other.asset"), TestReference{22});
    first.mainAsset.instanceID = 21;
    const TypeTree firstTree = GenerateTree(first, "AssetBundle");
    AssetBundle* read = MakeBundle();
    // The table and the flags are set beforehand to values that a new bundle does not have. After
    // the read the table still holds its 5, while the flags have gone from 0 to 3.
    read->m_PreloadTable.push_back(5);
    read->m_PathFlags = 0;
    BundleFields readFields{*read};
    const std::vector<uint8_t> firstBytes = WriteDirect(first);
    ReadThroughTree(readFields, "AssetBundle", firstTree, firstBytes);
    EXPECT_EQ(PathsOf(*read), (std::vector<std::string>{"a/other.asset:22", "b/main.asset:21"}));
    // The first version stored bare references, so its entries come out with an empty preload run.
    for (const auto& entry : read->m_Container)
        EXPECT_EQ(entry.second.preloadIndex + entry.second.preloadSize, 0);
    EXPECT_EQ(read->m_MainAsset.asset, 21);
    EXPECT_EQ(read->m_MainAsset.preloadSize, 0);
    EXPECT_EQ(std::vector<int32_t>(read->m_PreloadTable.begin(), read->m_PreloadTable.end()), std::vector<int32_t>{5});
    EXPECT_EQ(read->m_RuntimeCompatibility, 0u);
    EXPECT_EQ(read->m_PathFlags, 3);
    // With flags 3 the read also fills the name table, with one entry for each of the two paths.
    EXPECT_EQ(read->m_NameLookup.size(), 2u);
    DeleteObject(read);
    DeleteObject(written);
}

namespace
{
// Collects the assets in the order of the range. A name that matches nothing gives an empty list.
std::vector<int32_t> Found(const AssetBundle& bundle, const char* name)
{
    std::vector<int32_t> ids;
    const AssetBundle::Range range = bundle.FindAssetRange(EngineString(name));
    for (auto entry = range.first; entry != range.second; ++entry)
        ids.push_back(entry->second.asset);
    return ids;
}
}

TEST(AssetBundle, NamesFindFullPathsThenNamesWithoutExtensionThenFileNames)
{
    AssetBundle* bundle = MakeBundle();
    // Sorted by path, the three "hero" entries stand as 3, 2, 1, since "assets/a" comes before
    // "assets/b" and "assets/textures". The lookups return equal names in that order.
    bundle->m_Container.emplace(EngineString("assets/textures/hero.png"), AssetInfo{0, 2, 1});
    bundle->m_Container.emplace(EngineString("assets/b/hero.prefab"), AssetInfo{2, 1, 2});
    bundle->m_Container.emplace(EngineString("assets/a/hero.png"), AssetInfo{0, 0, 3});
    bundle->m_Container.emplace(EngineString("assets/\xC4.png"), AssetInfo{0, 0, 4});
    bundle->m_Container.emplace(EngineString("assets/z/first.png"), AssetInfo{0, 1, 5});
    bundle->m_Container.emplace(EngineString("assets/a/again.png"), AssetInfo{1, 2, 5});
    bundle->m_PreloadTable.push_back(31);
    bundle->m_PreloadTable.push_back(32);
    bundle->m_PreloadTable.push_back(33);

    struct Case
    {
        int32_t pathFlags;
        bool explicitLayout;
        const char* name;
        std::vector<int32_t> ids;
    };
    // Flag 1 turns on names without extension and flag 2 file names with it; with 0 only full
    // paths match. Backslashes and ASCII capitals in the searched name are converted first, but
    // the byte C4 is not, so E4 does not find it. With the explicit layout the name is compared as
    // given, so "Assets/a/hero.png" finds nothing. A partial path such as "textures/hero.png"
    // never matches.
    const Case cases[] = {
        {3, false, "Assets\\Textures\\Hero.PNG", {1}},
        {3, false, "hero", {3, 2, 1}},
        {3, false, "hero.png", {3, 1}},
        {3, false, "textures/hero.png", {}},
        {3, false, "Assets/\xC4.PNG", {4}},
        {3, false, "assets/\xE4.png", {}},
        {0, false, "hero", {}},
        {0, false, "assets/a/hero.png", {3}},
        {1, false, "hero", {3, 2, 1}},
        {1, false, "hero.png", {}},
        {2, false, "hero", {}},
        {2, false, "hero.png", {3, 1}},
        {3, true, "Assets/a/hero.png", {}},
        {3, true, "assets/a/hero.png", {3}},
    };
    for (const Case& c : cases)
    {
        bundle->m_PathFlags = c.pathFlags;
        bundle->m_ExplicitDataLayout = c.explicitLayout;
        // The tables depend on both settings, so they are rebuilt for each case before the search.
        bundle->BuildLookups();
        EXPECT_EQ(Found(*bundle, c.name), c.ids) << c.name << " flags " << c.pathFlags;
    }

    // Runs are appended; an asset listed twice gives the run of its first path.
    dynamic_array<int32_t> ids;
    ids.push_back(99);
    // Asset 5 stands under "assets/a/again.png" and "assets/z/first.png". The first path wins, and
    // its run of two from index 1 adds 32 and 33 behind the 99.
    EXPECT_TRUE(bundle->GetAssetPreloadIDs(5, ids));
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{99, 32, 33}));
    // An asset with an empty run is still found but adds nothing. An unknown asset returns false,
    // and the list stays at three entries.
    EXPECT_TRUE(bundle->GetAssetPreloadIDs(3, ids));
    EXPECT_FALSE(bundle->GetAssetPreloadIDs(77, ids));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(bundle->GetContainerRange().first, bundle->m_Container.begin());

    bundle->m_SceneHashes.emplace(EngineString("Assets/Level.quarn"), EngineString("abc"));
    EngineString hash("kept");
    // Scene paths are compared with their case, unlike asset names, and a miss leaves the output
    // string untouched.
    EXPECT_FALSE(bundle->GetSceneHash(EngineString("assets/level.quarn"), hash));
    EXPECT_STREQ(hash.c_str(), "kept");
    EXPECT_TRUE(bundle->GetSceneHash(EngineString("Assets/Level.quarn"), hash));
    EXPECT_STREQ(hash.c_str(), "abc");

    // Rebuilding over an empty container must clear what earlier builds left in all four tables.
    bundle->m_Container.clear();
    bundle->BuildLookups();
    EXPECT_TRUE(bundle->m_NameLookup.empty() && bundle->m_FileNameLookup.empty() && bundle->m_AssetInfoLookup.empty() &&
                bundle->m_AssetTypeLookup.empty());
    DeleteObject(bundle);
}

namespace
{
// A scene whose shared file is a bundle: the bundle at local id 1 lists, for the
// scene's path, a run of its preload table naming two of three assets of another file.
class BundleSceneLoadTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        // A new scene manager keeps scenes from earlier tests out of this one.
        DestroySceneManager();
        CreateSceneManager();
        ASSERT_TRUE(WriteStandInFile(Path("other.assets"), {},
            {{1, &StandInAsset::s_TypeRecord, 1, {}}, {2, &StandInAsset::s_TypeRecord, 2, {}}, {3, &StandInAsset::s_TypeRecord, 3, {}}}));
        ASSERT_TRUE(WriteStandInFile(Path("level0"), {}, {{1, &StandInAsset::s_TypeRecord, 10, {}}}));

        StreamBuilder s;
        s.Text("");
        s.Value(int32_t(3));
        // Each reference names file 1, which is the "other.assets" added to the writer below, and
        // one of its three local ids.
        for (int64_t localID : {1, 2, 3})
            s.Reference(1, localID);
        s.Value(int32_t(2));
        s.Text("assets/first.quarn");
        // The run starts at index 1 and has two entries, so it covers the local ids 2 and 3 and
        // leaves out 1.
        s.Info(AssetInfo{1, 2, 0});
        s.Text("assets/other.quarn");
        // This run covers local id 1. It belongs to another scene, so the object must stay
        // unloaded.
        s.Info(AssetInfo{0, 1, 0});
        s.Info(AssetInfo{});
        s.Value(uint32_t(1));
        s.Text("scenes");
        s.Value(int32_t(0));
        s.Value(uint8_t(1));
        s.Pad();
        // The last three values are the layout flag, the path flags and the count of scene hashes.
        // With no hashes, nothing follows.
        s.Value(int32_t(0));
        s.Value(int32_t(3));
        s.Value(int32_t(0));
        // This bundle exists only to generate the type tree that describes the hand-built bytes,
        // and it can go once the tree is made. Bytes and tree have to agree field by field.
        AssetBundle* shape = MakeBundle();
        BundleFields fields{*shape};
        const TypeTree tree = GenerateTree(fields, "AssetBundle");
        DeleteObject(shape);
        SerializedFileWriter writer{SerializedFileWriteSettings()};
        writer.AddExternal("other.assets");
        writer.AddObjectData(1, writer.AddType(AssetBundle::kClassID, &tree), s.bytes.data(), s.bytes.size());
        StandInAsset& shared = *MakeStandIn<StandInAsset>(5);
        writer.AddObject(2, shared);
        // The object is deleted before the file is written, so AddObject must have taken over its
        // data by then.
        DeleteObject(&shared);
        ASSERT_TRUE(writer.WriteToFile(Path("sharedassets0.assets").c_str()));
        // Drops the loads recorded so far, so the test sees only those of its own scene.
        TakeStandInLoads();
    }
    void TearDown() override
    {
        // Queued operations have to finish while the scene manager they may work with still
        // exists. The base class is torn down last, in reverse of SetUp.
        GetPreloadQueue().FinishAllQueuedOperations();
        DestroySceneManager();
        CreateSceneManager();
        StoredObjectTest::TearDown();
    }
};
}

TEST_F(BundleSceneLoadTest, TheSceneEntrysPreloadRunLoadsFirst)
{
    SceneManager& manager = GetSceneManager();
    manager.CreateAndActivateScene();
    // The path is given with capitals while the bundle lists "assets/first.quarn", so the match
    // must not depend on case.
    PreloadOperation* operation = manager.CreateSceneAndQueueLoad(EngineString("Assets/First.quarn"), EngineString("level0"),
        EngineString("sharedassets0.assets"), 0, kSceneLoadAdditive, true, nullptr);
    GetPreloadQueue().FinishAllQueuedOperations();
    ASSERT_TRUE(operation->IsDone());
    const EngineString other("other.assets"), shared("sharedassets0.assets");
    // The run first (its two objects of one class in the pending table's hash
    // order), then the shared file's asset, then the scene's; the bundle's entry for
    // another scene is not followed.
    std::vector<int32_t> loads = TakeStandInLoads();
    // A fatal check, because the lines below remove the last element and sort the first two, which
    // needs a list of that length.
    ASSERT_EQ(loads.size(), 4u);
    // The scene's own object comes last and is not compared by id; the count above already
    // includes it.
    loads.pop_back();
    // Only the first two are sorted, as their order within the run is not fixed. The shared file's
    // asset must already be in third place.
    std::sort(loads.begin(), loads.begin() + 2);
    EXPECT_EQ(loads, (std::vector<int32_t>{IDOf(other, 2), IDOf(other, 3), IDOf(shared, 2)}));
    // Local id 1 is in the preload table but outside the run, so no object may have been created
    // for it.
    EXPECT_EQ(FindInstanceIDInTable(IDOf(other, 1)), nullptr);

    // The bundle knows its preloaded objects' classes from their file, loaded or not.
    Object* object = FindInstanceIDInTable(IDOf(shared, 1));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->IsDerivedFrom(&AssetBundle::s_TypeRecord));
    const AssetBundle& bundle = *static_cast<const AssetBundle*>(object);
    EXPECT_TRUE(bundle.m_IsStreamedSceneAssetBundle);
    EXPECT_STREQ(bundle.m_AssetBundleName.c_str(), "scenes");
    // The stored pair of file and local id has been turned into an instance id, even though that
    // object was never loaded.
    EXPECT_EQ(bundle.m_PreloadTable[0], IDOf(other, 1));
    EXPECT_EQ(bundle.GetAssetType(0), nullptr);
    // Gives up the test's hold on the operation, so it must come after the last use.
    operation->Release();
}
