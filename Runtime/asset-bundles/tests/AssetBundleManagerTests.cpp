/*
 * Checks the registry of loaded bundles: names, scene paths, pending requests, archive locations
 * and the memory labels they use. The tests build bundles by hand, register them with the
 * process-wide manager, query it and take them out again, because leftovers would show up in
 * another test's listing. The scene tests also write small archives, whose first file name decides
 * the directory of the scene files, and follow the result on to the scene manager. A bundle has to
 * leave the manager before its object is deleted.
 */
#include "Runtime/asset-bundles/AssetBundleManager.h"

#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/files/archive/ArchiveFileReader.h"
#include "Runtime/files/archive/ArchiveFileWriter.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Fills the container before BuildLookups, so the lookups cover the given paths; for a scene
// bundle these are scene paths. The bundle is not registered, and the caller has to delete it.
AssetBundle* MakeBundle(const char* name, bool scenes = false, std::vector<std::string> paths = {})
{
    AssetBundle* bundle =
        static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    bundle->SetName(name);
    bundle->m_AssetBundleName = name;
    bundle->m_IsStreamedSceneAssetBundle = scenes;
    for (const std::string& path : paths)
        bundle->m_Container.emplace(EngineString(path.c_str()), AssetInfo{});
    bundle->BuildLookups();
    return bundle;
}

// Pairs the registered key with the bundle's object name, as in "ab=ab again", so a listing shows
// which of two bundles stands behind a key.
std::vector<std::string> LoadedNames()
{
    std::vector<AssetBundleManager::NamedBundle> loaded;
    GetAssetBundleManager()->GetLoadedAssetBundles(loaded);
    std::vector<std::string> names;
    for (const auto& entry : loaded)
        names.push_back(std::string(entry.first.c_str()) + "=" + entry.second->GetName());
    return names;
}

// The warning names the bundle that came too late first and the one that keeps the path second.
const char kDuplicateScene[] = "Scene 'Assets/A/Level.quarn' from AssetBundle 'second' is already registered with another AssetBundle 'first'.";
}

namespace
{
// The blocks the calling thread takes under the label, and from the general heap,
// while the work runs.
struct LabelTally
{
    uint64_t underLabel;
    uint64_t general;
};
// The counts are reset before the work and read once counting is off, so the result covers the
// work alone, whatever ran earlier. Blocks taken by other threads do not appear in it.
LabelTally CountAllocations(MemoryLabel label, const std::function<void()>& work)
{
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    work();
    memory.SetLabelCounting(false);
    return LabelTally{memory.GetLabelAllocationCount(label), memory.GetLabelAllocationCount(kMemNewDelete)};
}
} // namespace

// The bundle's runtime lookups take the bundle's own label and its scene hashes the
// HashMap label, never the general heap.
TEST(AssetBundleManager, TheBundleLookupsAndSceneHashesCarryTheirLabels)
{
    // Produced under kMemResource, where MakeBundle uses kMemBaseObject: the first case expects
    // the lookups to follow the label the bundle was made with.
    AssetBundle* bundle =
        static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemResource, CreationMode::Default));
    // Without the name lookups (general-heap multimaps by design) only the two hash
    // maps take memory.
    bundle->m_PathFlags = 0;
    // The size is read before the insertion, so the assets get the ids 1, 2 and 3.
    for (const char* path : {"assets/a.asset", "assets/b.asset", "assets/c.asset"})
        bundle->m_Container.emplace(EngineString(path), AssetInfo{0, 0, int32_t(bundle->m_Container.size()) + 1});
    struct Case
    {
        const char* name;
        MemoryLabel label;
        std::function<void()> work;
        uint64_t atLeast;
    };
    // The numbers are lower bounds: three assets entered in two maps give at least six blocks, one
    // scene hash at least one. The general heap, in contrast, must stay at exactly zero, which
    // covers the temporary strings of the second case as well.
    const Case cases[] = {
        {"asset and type lookups", kMemResource, [&] { bundle->BuildLookups(); }, 6},
        {"scene hashes", kMemHashMap, [&] { bundle->m_SceneHashes.emplace(EngineString("a"), EngineString("1")); }, 1},
    };
    // The order matters to the size check after the loop, which relies on the first case having
    // built the lookups.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LabelTally tally = CountAllocations(c.label, c.work);
        EXPECT_GE(tally.underLabel, c.atLeast);
        EXPECT_EQ(tally.general, 0u);
    }
    EXPECT_EQ(bundle->m_AssetInfoLookup.size(), 3u);
    DeleteObject(bundle);
}

// The manager is made under the Manager label, aligned to 16, by the runtime's
// initialisation, gone after its clean-up; its request and scene tables are Manager
// memory.
TEST(AssetBundleManager, TheManagerAndItsTablesAreManagerMemoryOfTheRuntimeSpan)
{
    // The child process reports only through its exit code: 0 when the manager was null after the
    // clean-up and came back aligned, with at least one block under kMemManager, otherwise 1.
    // std::_Exit ends it without running static destructors or exit handlers.
    ASSERT_NE(GetAssetBundleManager(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetAssetBundleManager()) % 16, 0u);
    // A clean-up and a new start, in a child: the rest of this process keeps its
    // runtime.
    EXPECT_EXIT(
        {
            RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
            const bool gone = GetAssetBundleManager() == nullptr;
            const LabelTally made = CountAllocations(kMemManager, [] { RegisterRuntimeInitializeAndCleanup::ExecuteInitializations(); });
            AssetBundleManager* again = GetAssetBundleManager();
            const bool remade = again != nullptr && reinterpret_cast<uintptr_t>(again) % 16 == 0 && made.underLabel >= 1;
            std::_Exit(gone && remade ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");

    AssetBundleManager& manager = *GetAssetBundleManager();
    AssetBundle* scenes = MakeBundle("labelled scenes", true, {"Assets/Labelled/One.quarn", "Assets/Labelled/Two.quarn"});
    // The address of an int serves as the request, so the manager may store and compare the
    // pointer but must not follow it. It has to be taken out again before this local goes out of
    // scope.
    int requestStandIn = 0;
    AssetBundleRequest* request = reinterpret_cast<AssetBundleRequest*>(&requestStandIn);
    struct Case
    {
        const char* name;
        std::function<void()> work;
        uint64_t atLeast;
    };
    // Four is a lower bound for two scenes, each with a path and a name. The bundle is registered
    // inside the measured call, so what the tables take for it falls into the tally.
    const Case cases[] = {
        {"pending requests", [&] { manager.AddAssetBundleRequest(request); }, 1},
        {"scene paths and names", [&] { manager.AddAssetBundle(*scenes); }, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only the Manager label is checked here; the general count is not looked at.
        EXPECT_GE(CountAllocations(kMemManager, c.work).underLabel, c.atLeast);
    }
    manager.RemoveAssetBundleRequest(request);
    manager.RemoveAssetBundle(scenes);
    DeleteObject(scenes);
}

TEST(AssetBundleManager, NamesListInByteOrderAndARemovalDropsOnlyItsOwnEntry)
{
    AssetBundleManager& manager = *GetAssetBundleManager();
    AssetBundle* apple = MakeBundle("apple");
    AssetBundle* upper = MakeBundle("Bundle");
    AssetBundle* ab = MakeBundle("ab");
    AssetBundle* a = MakeBundle("a");
    AssetBundle* scenes = MakeBundle("scenes", true, {"Assets/Level.quarn"});
    for (AssetBundle* bundle : {apple, upper, ab, a, scenes})
        manager.AddAssetBundle(*bundle);
    // Names compare by byte value, so 'B' (0x42) comes before 'a' (0x61), and "a" before "ab". The
    // order of registration does not show, and the scene bundle is not listed although it is
    // registered.
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Bundle=Bundle", "a=a", "ab=ab", "apple=apple"}));

    // A second bundle of one name answers for it; unloading the replaced one keeps
    // the live one in the name lookups.
    AssetBundle* again = MakeBundle("ab");
    // Only the object name changes; the registered key stays "ab", which lets the listing tell the
    // two bundles apart.
    again->SetName("ab again");
    manager.AddAssetBundle(*again);
    EXPECT_EQ(manager.FindBundleByName(EngineString("ab"), false), again);
    // The entry under "ab" belongs to the newer bundle by now, so a removal has to compare the
    // bundle and not just the key.
    manager.RemoveAssetBundle(ab);
    EXPECT_EQ(manager.FindBundleByName(EngineString("ab"), false), again);
    EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"Bundle=Bundle", "a=a", "ab=ab again", "apple=apple"}));
    manager.RemoveAssetBundle(again);
    // Null is an accepted argument.
    manager.RemoveAssetBundle(nullptr);
    // The bundle replaced earlier does not come back, so the name is now unknown.
    EXPECT_EQ(manager.FindBundleByName(EngineString("ab"), false), nullptr);

    for (AssetBundle* bundle : {apple, upper, a, scenes})
        manager.RemoveAssetBundle(bundle);
    EXPECT_TRUE(LoadedNames().empty());
    for (AssetBundle* bundle : {apple, upper, ab, a, scenes, again})
        DeleteObject(bundle);
}

TEST(AssetBundleManager, AScenePathStaysWithItsFirstBundleAndWarnsOnce)
{
    AssetBundleManager& manager = *GetAssetBundleManager();
    AssetBundle* first = MakeBundle("first", true, {"Assets/A/Level.quarn"});
    AssetBundle* second = MakeBundle("second", true, {"Assets/A/Level.quarn", "Assets/B/Other.quarn"});
    // Shares only the file name Level with the first bundle; the path is another one.
    AssetBundle* third = MakeBundle("third", true, {"Assets/B/Level.quarn"});
    SerializationLogCapture log;
    manager.AddAssetBundle(*first);
    manager.AddAssetBundle(*second);
    manager.AddAssetBundle(*third);
    // One warning, for the path that the second bundle repeats. The bare name Level, which the
    // first and third bundles share, is no conflict and logs nothing.
    EXPECT_EQ(log.Messages(), std::vector<std::string>{kDuplicateScene});

    struct Case
    {
        const char* scene;
        AssetBundle* bundle;
        const char* path;
    };
    const auto check = [&](const std::vector<Case>& cases) {
        // The caller holds the manager's read lock around FindSceneBundle, here across the whole
        // list of cases.
        manager.ReadLock();
        for (const Case& c : cases)
        {
            AssetBundle* found = nullptr;
            // A miss must leave the path as it was, which the prefilled text makes visible.
            EngineString path("untouched");
            manager.FindSceneBundle(EngineString(c.scene), found, path);
            EXPECT_EQ(found, c.bundle) << c.scene;
            EXPECT_STREQ(path.c_str(), c.path) << c.scene;
        }
        manager.ReadUnlock();
    };
    // A scene answers to its full path, to the path without "Assets/" and the extension, and to
    // its bare name. "Level.quarn" is none of these and misses.
    check({
        {"Assets/A/Level.quarn", first, "Assets/A/Level.quarn"},
        {"A/Level", first, "Assets/A/Level.quarn"},
        {"Assets/B/Level.quarn", third, "Assets/B/Level.quarn"},
        // The name belongs to the first path registered under it.
        {"Level", first, "Assets/A/Level.quarn"},
        {"Other", second, "Assets/B/Other.quarn"},
        // Names are matched with their case, paths are keys as given.
        {"level", nullptr, "untouched"},
        {"assets/a/level.quarn", nullptr, "untouched"},
        {"Level.quarn", nullptr, "untouched"},
    });

    // The second bundle's removal leaves the first bundle's scene in place.
    manager.RemoveAssetBundle(second);
    // Other came from the second bundle alone and goes with it.
    check({{"Assets/A/Level.quarn", first, "Assets/A/Level.quarn"}, {"Other", nullptr, "untouched"}});
    manager.RemoveAssetBundle(first);
    manager.RemoveAssetBundle(third);
    // With the first and third bundles gone, the shared name has no owner left; it does not pass
    // on to another path.
    check({{"Level", nullptr, "untouched"}, {"Assets/B/Level.quarn", nullptr, "untouched"}});
    // The removals and lookups, misses included, add no message to the single warning.
    EXPECT_EQ(log.Messages().size(), 1u);
    for (AssetBundle* bundle : {first, second, third})
        DeleteObject(bundle);
}

TEST(AssetBundleManager, ArchiveDirectoriesComeFromTheFirstFileName)
{
    struct Case
    {
        const char* firstFile;
        const char* directory;
    };
    // A name that starts with CAB, BuildPlayer or CustomAssetBundle gives a directory: the name
    // without its extension, plus a slash. Case counts, so "cab-1" gives none, and neither does a
    // name with a folder in front or an empty one.
    const Case cases[] = {
        {"CAB-3f2a1c", "CAB-3f2a1c/"},
        {"BuildPlayer-Level1.sharedAssets", "BuildPlayer-Level1/"},
        {"CABINET.data", "CABINET/"},
        {"CustomAssetBundle-1.bin", "CustomAssetBundle-1/"},
        {"folder/bundle.data", ""},
        {"cab-1", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(GetArchiveDirectory(EngineString(c.firstFile)).c_str(), c.directory) << c.firstFile;
        // Without a directory the mount point is the bare root "archive:/".
        EXPECT_EQ(std::string(GetArchiveMountPoint(EngineString(c.firstFile)).c_str()), std::string("archive:/") + c.directory) << c.firstFile;
    }
}

namespace
{
// Scene bundles whose archives are written by the engine's archive writer.
class SceneArchiveTest : public StoredObjectTest
{
protected:
    void TearDown() override
    {
        // Runs for a bundle even if the test has already removed it, as the test below does with
        // the first one, so the manager has to accept a second removal.
        for (AssetBundle* bundle : m_Bundles)
        {
            GetAssetBundleManager()->RemoveAssetBundle(bundle);
            // The reader made in AddSceneBundle is released while the bundle still exists, since
            // the pointer is read from the bundle.
            if (bundle->m_ArchiveReader != nullptr)
                bundle->m_ArchiveReader->Release();
            DeleteObject(bundle);
        }
        StoredObjectTest::TearDown();
    }

    // The order of files matters, because the first one gives the archive's directory. The hashes
    // map a scene path to the name of its file in the archive and are in place before the bundle
    // is registered.
    AssetBundle* AddSceneBundle(const char* name, const std::vector<std::string>& files, const std::vector<std::string>& scenes,
        const std::vector<std::pair<std::string, std::string>>& hashes = {})
    {
        const std::string path = Path(std::string(name) + ".bundle");
        ArchiveFileWriter writer;
        EXPECT_TRUE(writer.Open(path.c_str(), true));
        EXPECT_TRUE(writer.BeginChunkedBlock(0, 0, 0x20000));
        // Four bytes are enough as content, since only the names of the entries matter here.
        for (const std::string& file : files)
            EXPECT_TRUE(writer.AddNodeWithData(file.c_str(), 4, "data", 4));
        EXPECT_TRUE(writer.Finish(nullptr));
        AssetBundle* bundle = MakeBundle(name, true, scenes);
        for (const auto& hash : hashes)
            bundle->m_SceneHashes.emplace(EngineString(hash.first.c_str()), EngineString(hash.second.c_str()));
        bundle->m_ArchiveReader = new ArchiveFileReader(kMemFile);
        // Reads the archive just written, so that the reader knows its entries before the bundle
        // is registered; 0 means success.
        EXPECT_EQ(bundle->m_ArchiveReader->ReadHeader(path.c_str(), 0), 0);
        GetAssetBundleManager()->AddAssetBundle(*bundle);
        // Kept in the order of creation; the last check of the test below takes index 0 for the
        // "levels" bundle.
        m_Bundles.push_back(bundle);
        return bundle;
    }

    std::vector<AssetBundle*> m_Bundles;
};
}

TEST_F(SceneArchiveTest, ScenePathsNameTheSceneAndSharedFilesInTheArchive)
{
    // The first file gives the directory BuildPlayer-Level1/, and without a hash the scene file is
    // "BuildPlayer-" plus the scene's name, which makes
    // archive:/BuildPlayer-Level1/BuildPlayer-Level1.
    AddSceneBundle("levels", {"BuildPlayer-Level1", "BuildPlayer-Level1.sharedAssets"}, {"Assets/Scenes/Level1.quarn"});
    // With a hash the scene file is the hash name, 9a1f, in the directory taken from CAB-7c2e,
    // while the shared file is named after the directory.
    AddSceneBundle("hashed", {"CAB-7c2e", "9a1f"}, {"Assets/Hashed.quarn"}, {{"Assets/Hashed.quarn", "9a1f"}});
    // A hashed scene of an archive whose first file gives no directory: nothing to name.
    AddSceneBundle("flat", {"flat/first", "abcd"}, {"Assets/Flat.quarn"}, {{"Assets/Flat.quarn", "abcd"}});
    // With neither hash nor directory the paths are built from the scene's name at the archive
    // root, although this archive holds only plain/first: the names are composed, not looked up.
    AddSceneBundle("plain", {"plain/first"}, {"Assets/Plain.quarn"});

    struct Case
    {
        const char* scene;
        bool found;
        const char* path;
        const char* sceneFile;
        const char* sharedFile;
    };
    // In the Flat case the scene is known, so its path is filled in, but the call returns false
    // and leaves both file names alone. For an unknown scene the path stays empty too.
    const Case cases[] = {
        {"Level1", true, "Assets/Scenes/Level1.quarn", "archive:/BuildPlayer-Level1/BuildPlayer-Level1",
            "archive:/BuildPlayer-Level1/BuildPlayer-Level1.sharedAssets"},
        {"Assets/Scenes/Level1.quarn", true, "Assets/Scenes/Level1.quarn", "archive:/BuildPlayer-Level1/BuildPlayer-Level1",
            "archive:/BuildPlayer-Level1/BuildPlayer-Level1.sharedAssets"},
        {"Scenes/Level1", true, "Assets/Scenes/Level1.quarn", "archive:/BuildPlayer-Level1/BuildPlayer-Level1",
            "archive:/BuildPlayer-Level1/BuildPlayer-Level1.sharedAssets"},
        {"Hashed", true, "Assets/Hashed.quarn", "archive:/CAB-7c2e/9a1f", "archive:/CAB-7c2e/CAB-7c2e.sharedAssets"},
        {"Flat", false, "Assets/Flat.quarn", "-", "-"},
        {"Plain", true, "Assets/Plain.quarn", "archive:/BuildPlayer-Plain", "archive:/BuildPlayer-Plain.sharedAssets"},
        {"level1", false, "", "-", "-"},
        {"Missing", false, "", "-", "-"},
    };
    for (const Case& c : cases)
    {
        EngineString path;
        // A dash marks a file name that the call did not write.
        EngineString sceneFile("-");
        EngineString sharedFile("-");
        EXPECT_EQ(GetAssetBundleManager()->GetScenePaths(EngineString(c.scene), path, sceneFile, sharedFile), c.found) << c.scene;
        EXPECT_STREQ(path.c_str(), c.path) << c.scene;
        EXPECT_STREQ(sceneFile.c_str(), c.sceneFile) << c.scene;
        EXPECT_STREQ(sharedFile.c_str(), c.sharedFile) << c.scene;
    }

    // The scene manager asks the bundles before the build's scenes, once the stored-object
    // manager knows both of the scene's files; until then the bundle does not count.
    SceneLoadRequest request;
    EXPECT_FALSE(ResolveSceneToLoad(EngineString("Level1"), -1, request));
    StoredObjectManager& files = *m_Manager;
    // The file lock is held around AddStreamPathInternal and dropped again before the scene is
    // resolved.
    files.LockFiles();
    files.AddStreamPathInternal(EngineString("archive:/BuildPlayer-Level1/BuildPlayer-Level1"), true);
    files.UnlockFiles();
    // The scene file alone is not enough, as the shared file is still unknown to the manager.
    EXPECT_FALSE(ResolveSceneToLoad(EngineString("Level1"), -1, request));
    files.LockFiles();
    files.AddStreamPathInternal(EngineString("archive:/BuildPlayer-Level1/BuildPlayer-Level1.sharedAssets"), true);
    files.UnlockFiles();
    ASSERT_TRUE(ResolveSceneToLoad(EngineString("Level1"), -1, request));
    EXPECT_STREQ(request.sceneFile.c_str(), "archive:/BuildPlayer-Level1/BuildPlayer-Level1");
    EXPECT_STREQ(request.sharedAssetsPath.c_str(), "archive:/BuildPlayer-Level1/BuildPlayer-Level1.sharedAssets");

    // An unregistered bundle is never found, although its object still lives.
    GetAssetBundleManager()->RemoveAssetBundle(m_Bundles[0]);
    EngineString path;
    EngineString sceneFile;
    EngineString sharedFile;
    EXPECT_FALSE(GetAssetBundleManager()->GetScenePaths(EngineString("Level1"), path, sceneFile, sharedFile));
}
