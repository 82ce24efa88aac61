/*
 * Checks how an asset bundle decides what to load and whether it may load at all. One fixture
 * registers three chained bundles over two files of small assets; its tests follow ids from a
 * bundle's container through the preload table into the dependencies, then sort them and watch
 * which assets are read. The other fixture installs build settings with known hashes and writes
 * files whose stored types match or miss them. The fixtures change process-wide state, the bundle
 * manager and the manager table, so each set-up has to be undone in its tear-down.
 */
#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleCompatibility.h"
#include "Runtime/asset-bundles/AssetBundleManager.h"

#include "Runtime/memory/MemoryManager.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/serialization/SerializedFileWriter.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
// A class whose stored form stands for another class, so its hash is never compared.
struct SubstitutedTestAsset
{
    static TypeRecord s_TypeRecord;
};
TypeRecord SubstitutedTestAsset::s_TypeRecord;

// Registered under class id 241, which the compatibility cases below store with a wrong hash and
// still expect to pass. The size is Object's because the struct has no object form of its own and
// none is produced here.
void RegisterSubstitutedTestAsset()
{
    static TypeRegistrationInfo info;
    info = MakeTypeRegistrationInfo(&SubstitutedTestAsset::s_TypeRecord, &Object::s_TypeRecord, "SubstitutedTestAsset", "", 241, int32_t(sizeof(Object)), true,
        false);
    TypeRegistry::RegisterType(info);
}
// Hands the function over during static initialisation, before a test body runs.
SerializationTestTypeRegistrar s_Registrar(RegisterSubstitutedTestAsset);

constexpr int32_t kMonoScriptClassID = 115;
constexpr int32_t kMonoBehaviourClassID = 114;

// The result is neither indexed nor registered: the caller fills the container first, then calls
// BuildLookups and AddAssetBundle as its test needs, and ends with DeleteObject. The same text
// goes into the object name and into m_AssetBundleName. Dependencies are plain names, so they may
// name a bundle that does not exist yet.
AssetBundle* MakeBundle(const char* name, std::vector<const char*> dependencies = {})
{
    AssetBundle* bundle =
        static_cast<AssetBundle*>(Object::Produce(&AssetBundle::s_TypeRecord, &AssetBundle::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    bundle->SetName(name);
    bundle->m_AssetBundleName = name;
    for (const char* dependency : dependencies)
        bundle->m_Dependencies.push_back(EngineString(dependency));
    return bundle;
}

// Lists asset with the run of preload ids after the bundle's current table.
void AddAsset(AssetBundle& bundle, const char* path, int32_t asset, const std::vector<int32_t>& run)
{
    // Taken before the run is appended, so the entry points at its own slice. For b, y1 gets start
    // 0 and size 1, then x1 gets start 1 and size 1 in the same table.
    const int32_t start = int32_t(bundle.m_PreloadTable.size());
    for (int32_t id : run)
        bundle.m_PreloadTable.push_back(id);
    bundle.m_Container.emplace(EngineString(path), AssetInfo{start, int32_t(run.size()), asset});
}

// Copied into a std::vector so that googletest can compare it with a literal list and print both.
std::vector<int32_t> Ids(const dynamic_array<int32_t>& ids)
{
    return std::vector<int32_t>(ids.begin(), ids.end());
}

dynamic_array<int32_t> IdArray(const std::vector<int32_t>& ids)
{
    dynamic_array<int32_t> array(kMemTempAlloc);
    for (int32_t id : ids)
        array.push_back(id);
    return array;
}

// Takes the reads recorded since the last call, in the order they happened, so an empty result
// means that nothing was read in between.
std::vector<int32_t> ReadValues()
{
    std::vector<int32_t> values;
    for (const FixtureRecord& record : TakeFixtureReads())
        values.push_back(record.value);
    return values;
}

// Three bundles a → b → c over two files of fixture assets (values 11-15 in x.assets,
// 21-23 in y.assets): a lists x1 with the run x2, y1; b lists y1 with the run y2 and
// also x1 with the run x5; c lists y2 with the run y3.
class BundleDependencyTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        // Local ids start at 1, and the value is ten times the file's number plus the local id, so
        // a value in a failed comparison tells file and object at once: 22 is y2.
        m_X = WriteFile("x.assets", {}, {{1, 11, {}, {}}, {2, 12, {}, {}}, {3, 13, {}, {}}, {4, 14, {}, {}}, {5, 15, {}, {}}});
        m_Y = WriteFile("y.assets", {}, {{1, 21, {}, {}}, {2, 22, {}, {}}, {3, 23, {}, {}}});
        // The index equals the local id, so slot 0 stays unused at 0.
        for (int64_t local = 1; local <= 5; ++local)
            x[local] = IDOf(m_X, local);
        for (int64_t local = 1; local <= 3; ++local)
            y[local] = IDOf(m_Y, local);
        m_A = MakeBundle("a", {"b"});
        m_B = MakeBundle("b", {"c"});
        m_C = MakeBundle("c");
        AddAsset(*m_A, "assets/x1.asset", x[1], {x[2], y[1]});
        AddAsset(*m_B, "assets/y1.asset", y[1], {y[2]});
        AddAsset(*m_B, "assets/x1.asset", x[1], {x[5]});
        AddAsset(*m_C, "assets/y2.asset", y[2], {y[3]});
        // A copy of a's only container entry, so the main asset brings the same preload slice,
        // start 0 and size 2.
        m_A->m_MainAsset = m_A->m_Container.begin()->second;
        for (AssetBundle* bundle : {m_A, m_B, m_C})
        {
            // The lookups come from the container, so this has to follow the AddAsset calls above;
            // registration comes after it.
            bundle->BuildLookups();
            GetAssetBundleManager()->AddAssetBundle(*bundle);
        }
        // Drops the reads recorded during set-up, so a test counts only what it loads itself.
        TakeFixtureReads();
    }
    void TearDown() override
    {
        // A bundle leaves the manager before it is deleted, or the manager would keep a pointer to
        // a dead object.
        for (AssetBundle* bundle : {m_A, m_B, m_C})
        {
            GetAssetBundleManager()->RemoveAssetBundle(bundle);
            DeleteObject(bundle);
        }
        StoredObjectTest::TearDown();
    }

    EngineString m_X;
    EngineString m_Y;
    int32_t x[6] = {};
    int32_t y[4] = {};
    AssetBundle* m_A = nullptr;
    AssetBundle* m_B = nullptr;
    AssetBundle* m_C = nullptr;
};
}

// From a, x1 gives x2 and y1; y1 is listed by b, which a names, and gives y2; y2 is listed by c,
// which b names, and gives y3. An id that no searched bundle lists stays in the result without
// adding anything.
TEST_F(BundleDependencyTest, TheClosureFollowsRunsThroughEachFoundBundlesOwnDependencies)
{
    AssetBundleManager& manager = *GetAssetBundleManager();
    // No bundle here lists this id. It serves again below as the id of a bundle that does not
    // exist.
    const int32_t unknown = 0x7ffff000;
    struct Case
    {
        const char* what;
        AssetBundle* bundle;
        std::vector<const char*> dependencies;
        std::vector<int32_t> ids;
        std::vector<int32_t> closure;
    };
    // The given bundle's own container is searched along with the bundles named in the second
    // list. With a null bundle, x1 is first met in b and brings x5 instead of x2. Where y2 is
    // passed twice, the result holds it once.
    const Case cases[] = {
        // b's run of x1 is never used: a lists x1 itself. c is searched for y2 only
        // because y2's parent was found in b.
        {"from a", m_A, {"b"}, {x[1]}, {x[1], x[2], y[1], y[2], y[3]}},
        {"an unknown id leads nowhere", m_A, {"b"}, {unknown, x[1]}, {x[1], x[2], y[1], y[2], y[3], unknown}},
        {"no bundle: the named bundles only", nullptr, {"b"}, {x[1]}, {x[1], x[5]}},
        {"a bundle not registered is skipped", nullptr, {"missing", "c"}, {y[2], y[2]}, {y[2], y[3]}},
        {"the given names, not the bundle's own", m_A, {"c"}, {y[2]}, {y[2], y[3]}},
        {"nothing named", m_C, {}, {y[1]}, {y[1]}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<EngineString> dependencies(kMemString);
        for (const char* name : c.dependencies)
            dependencies.push_back(EngineString(name));
        dynamic_array<int32_t> ids = IdArray(c.ids);
        // The visited set and the scratch list are temporary memory, never the
        // general heap.
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        memory.ResetLabelAllocationCounts();
        // Only this thread is counted, and only around the call, so building the inputs and
        // comparing the results stay out of the count.
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        manager.CollectPreloadClosure(c.bundle, dependencies, ids, false);
        memory.SetLabelCounting(false);
        EXPECT_EQ(memory.GetLabelAllocationCount(kMemNewDelete), 0u) << c.what;
        // The cases list ids in the order they are reached, while the result comes back ascending
        // and without duplicates.
        std::vector<int32_t> expected = c.closure;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Ids(ids), expected) << c.what;
    }

    // A loaded id stays but its run is not searched.
    ASSERT_NE(LoadObjectFromPersistence(y[1]), nullptr);
    // With y1 in memory the walk stops there: x1 still brings x2 and y1, but y2 and y3 are absent,
    // unlike in the first case.
    dynamic_array<int32_t> ids = IdArray({x[1]});
    manager.CollectPreloadClosure(m_A, m_A->m_Dependencies, ids, false);
    EXPECT_EQ(Ids(ids), (std::vector<int32_t>{x[1], x[2], y[1]}));

    // The request's form holds the lock for the whole run and refuses a dead bundle.
    manager.CollectRequestPreloadDependencies(m_A->GetInstanceID(), ids, false);
    EXPECT_EQ(Ids(ids), (std::vector<int32_t>{x[1], x[2], y[1]}));
    SerializationLogCapture log;
    // Asked twice because the message must appear for each call, not just the first; the ids
    // passed in come back unchanged.
    for (int call = 0; call < 2; ++call)
        manager.CollectRequestPreloadDependencies(unknown, ids, false);
    EXPECT_EQ(log.CountExact("Asset bundle was already unloaded."), 2);
    EXPECT_EQ(Ids(ids), (std::vector<int32_t>{x[1], x[2], y[1]}));
}

TEST_F(BundleDependencyTest, LoadOrderPutsScriptsFirstThenFilesByLocalID)
{
    // A file without trees: two scripts and a fixture asset, only their table is read.
    SerializedFileWriteSettings settings;
    settings.typeTrees = false;
    SerializedFileWriter writer(settings);
    const int32_t script = writer.AddType(kMonoScriptClassID, nullptr);
    const int32_t asset = writer.AddType(FixtureAsset::kClassID, nullptr);
    // Zero bytes suffice as payload, since these objects are sorted by their table entries and not
    // loaded.
    const uint8_t bytes[16] = {};
    writer.AddObjectData(1, script, bytes, sizeof(bytes));
    writer.AddObjectData(2, script, bytes, sizeof(bytes));
    writer.AddObjectData(3, asset, bytes, sizeof(bytes));
    const std::string scriptsPath = Path("scripts.assets");
    ASSERT_TRUE(writer.WriteToFile(scriptsPath.c_str()));
    const EngineString scripts(scriptsPath.c_str());
    int32_t s[4] = {};
    for (int64_t local = 1; local <= 3; ++local)
        s[local] = IDOf(scripts, local);
    // Asking for the stream file makes the manager open each file, so its object table is known
    // before the sort runs.
    for (const EngineString* path : std::initializer_list<const EngineString*>{&m_X, &m_Y, &scripts})
        ASSERT_NE(m_Manager->GetStreamFile(*path), nullptr);
    // The expected order below counts on these indices; if the files were numbered otherwise, the
    // same input would sort differently.
    ASSERT_LT(IndexOf(m_X), IndexOf(m_Y));
    ASSERT_LT(IndexOf(m_Y), IndexOf(scripts));
    const int32_t unknown = 0x7ffff000;

    struct Case
    {
        std::vector<int32_t> ids;
        bool scriptsOnly;
        std::vector<int32_t> sorted;
    };
    // Scripts s1 and s2 come first, then the id with no known file, then x1 and x3, y2, and
    // finally s3, because its file has the highest index. s3 lies in the same file as the scripts
    // but its class is FixtureAsset, so it is not moved to the front. With scripts only, the other
    // ids are removed from the list, not just moved back.
    const Case cases[] = {
        {{y[2], unknown, s[3], x[3], s[2], x[1], s[1]}, false, {s[1], s[2], unknown, x[1], x[3], y[2], s[3]}},
        {{y[2], unknown, s[3], x[3], s[2], x[1], s[1]}, true, {s[1], s[2]}},
        {{y[2], x[1]}, true, {}},
        {{}, false, {}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<int32_t> ids = IdArray(c.ids);
        GetAssetBundleManager()->SortForLoading(ids, c.scriptsOnly);
        EXPECT_EQ(Ids(ids), c.sorted) << c.ids.size() << (c.scriptsOnly ? " scripts only" : "");
    }
}

TEST_F(BundleDependencyTest, TheMainAssetLoadsWithItsClosureInFileOrder)
{
    Object* main = m_A->GetMainAsset();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetInstanceID(), x[1]);
    // The main asset right after the (absent) scripts, then its run's closure in
    // file order.
    EXPECT_EQ(ReadValues(), (std::vector<int32_t>{11, 12, 21, 22, 23}));
    // The object is already in memory, so the second call returns it without a read.
    EXPECT_EQ(m_A->GetMainAsset(), main);
    EXPECT_TRUE(ReadValues().empty());

    // An explicit layout loads the run as listed, no other bundle searched.
    AssetBundle* layout = MakeBundle("layout", {"b"});
    // y1 and x2 were loaded above, so of this run only x4 is read, and x3 follows it as the main
    // asset: 14, then 13. The bundle is not registered with the manager, and loading its main
    // asset works all the same.
    AddAsset(*layout, "assets/x3.asset", x[3], {x[4], y[1], x[2]});
    layout->m_MainAsset = layout->m_Container.begin()->second;
    layout->m_ExplicitDataLayout = true;
    layout->BuildLookups();
    ASSERT_NE(layout->GetMainAsset(), nullptr);
    EXPECT_EQ(ReadValues(), (std::vector<int32_t>{14, 13}));
    EXPECT_EQ(FindObjectByInstanceID(y[1], true) != nullptr, true);

    // No main asset: nothing.
    AssetBundle* empty = MakeBundle("empty");
    // MakeBundle leaves the main asset at its default, and the answer to that is null.
    EXPECT_EQ(empty->GetMainAsset(), nullptr);
    DeleteObject(layout);
    DeleteObject(empty);
}

TEST_F(BundleDependencyTest, AssetNamesListEachPathOnceAndNoneForSceneBundles)
{
    AssetBundle* bundle = MakeBundle("names");
    // The container accepts equal keys, so it ends up with three entries for two paths.
    for (const char* path : {"a/x.png", "a/y.png", "a/x.png"})
        bundle->m_Container.emplace(EngineString(path), AssetInfo{});
    std::vector<EngineString> names;
    bundle->GetAllAssetNames(names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0].c_str(), "a/x.png");
    EXPECT_STREQ(names[1].c_str(), "a/y.png");
    std::vector<EngineString> scenes;
    bundle->GetAllScenePaths(scenes);
    EXPECT_TRUE(scenes.empty());

    // The same three entries now count as scenes: the asset names come back empty, while the scene
    // paths are listed per entry with the duplicate kept.
    bundle->m_IsStreamedSceneAssetBundle = true;
    // Emptied first so that names from the call above cannot be taken for a result of the next
    // one.
    names.clear();
    bundle->GetAllAssetNames(names);
    EXPECT_TRUE(names.empty());
    bundle->GetAllScenePaths(scenes);
    EXPECT_EQ(scenes.size(), 3u);
    DeleteObject(bundle);
}

namespace
{
// The quoted name is the one the caller passes to the check, not the name set on the bundle.
const char kScriptsMessage[] = "The AssetBundle 'shown' could not be loaded because it references scripts that are not compatible with the currently loaded "
                               "ones. Rebuild the AssetBundle to fix this error.";
const char kClassesMessage[] =
    "The AssetBundle 'shown' could not be loaded because it contains run-time classes of incompatible version. Rebuild the AssetBundle to fix this error.";
const char kRuntimeMessage[] = "The AssetBundle 'shown' could not be loaded because it is not compatible with this newer version of the Quarn runtime. "
                               "Rebuild the AssetBundle to fix this error.";

// The build knows one class, FixtureAsset with hash (1, 2), and one script, (7, 7) with hash (3,
// 4). The test stores files that agree or disagree with these.
class BundleCompatibilityTest : public StoredObjectTest
{
protected:
    void SetUp() override
    {
        StoredObjectTest::SetUp();
        m_Build = static_cast<BuildSettings*>(
            Object::Produce(&BuildSettings::s_TypeRecord, &BuildSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Build->Reset();
        m_Build->runtimeClassHashes.push_back(BuildSettings::ClassHash{&FixtureAsset::s_TypeRecord, Hash128(1, 2)});
        m_Build->scriptHashes.push_back(BuildSettings::ScriptHash{Hash128(7, 7), Hash128(3, 4)});
        // The check takes no settings as an argument, so they have to be installed in the manager
        // table, not just created.
        GetManagerContext().SetManager(kManagerBuildSettings, m_Build);
    }
    void TearDown() override
    {
        // The slot is emptied before the object goes, so the table holds no pointer to deleted
        // settings.
        GetManagerContext().SetManager(kManagerBuildSettings, nullptr);
        DeleteObject(m_Build);
        StoredObjectTest::TearDown();
    }

    // script identifies the script of a kMonoBehaviourClassID entry and is left at its default for
    // other classes; hash is what gets compared with the build's.
    struct StoredType
    {
        int32_t classID;
        Hash128 script;
        Hash128 hash;
    };
    EngineString WriteTypes(const std::string& name, const std::vector<StoredType>& types, bool typeTrees)
    {
        SerializedFileWriteSettings settings;
        settings.typeTrees = typeTrees;
        SerializedFileWriter writer(settings);
        int64_t local = 1;
        const uint8_t bytes[16] = {};
        for (const StoredType& type : types)
        {
            // Each type gets one object, with local ids counting up from 1, so every row of a case
            // is in use in the file.
            const int32_t index = writer.AddType(type.classID, nullptr, -1, false, type.script.u32, type.hash.u32);
            writer.AddObjectData(local++, index, bytes, sizeof(bytes));
        }
        const std::string path = Path(name);
        EXPECT_TRUE(writer.WriteToFile(path.c_str()));
        const EngineString stored(path.c_str());
        // Opens the file in the manager; the returned path is what the check then uses to find it.
        EXPECT_NE(m_Manager->GetStreamFile(stored), nullptr) << name;
        return stored;
    }

    BuildSettings* m_Build = nullptr;
};
}

TEST_F(BundleCompatibilityTest, TypeHashesOfTheBuildDecideUnlessTheFileHasTrees)
{
    const Hash128 classHash(1, 2);
    const Hash128 knownScript(7, 7);
    const Hash128 scriptHash(3, 4);
    const Hash128 other(9, 9);
    struct Case
    {
        const char* what;
        std::vector<StoredType> types;
        bool typeTrees;
        const char* message;
    };
    // With trees the hashes do not matter. Without them a class must be known to the build with an
    // equal hash, here (1, 2), and so must a script, here (7, 7) with (3, 4). Two mismatches are
    // let through: an unknown script whose stored hash is the default one, and the substituted
    // class 241.
    const Case cases[] = {
        {"matching hashes", {{FixtureAsset::kClassID, {}, classHash}, {kMonoBehaviourClassID, knownScript, scriptHash}}, false, nullptr},
        {"trees, every hash wrong", {{FixtureAsset::kClassID, {}, other}, {kMonoBehaviourClassID, knownScript, other}}, true, nullptr},
        {"no types", {}, false, nullptr},
        {"a class of another version", {{FixtureAsset::kClassID, {}, other}}, false, kClassesMessage},
        {"a script of another version", {{FixtureAsset::kClassID, {}, classHash}, {kMonoBehaviourClassID, knownScript, other}}, false, kScriptsMessage},
        {"an unknown script", {{kMonoBehaviourClassID, other, other}}, false, kScriptsMessage},
        {"an unknown script stored with no hash", {{kMonoBehaviourClassID, other, {}}}, false, nullptr},
        {"a substituted class", {{241, {}, other}, {FixtureAsset::kClassID, {}, classHash}}, false, nullptr},
        {"a class the build does not know", {{FixtureAbstractAsset::kClassID, {}, other}}, false, kClassesMessage},
    };
    int file = 0;
    for (const Case& c : cases)
    {
        // Numbered names give each case its own path, so no case can meet the file opened for an
        // earlier one.
        const EngineString path = WriteTypes("types" + std::to_string(file++) + ".assets", c.types, c.typeTrees);
        // Prefilled to show that a passing check leaves the text alone and a failing one replaces
        // it.
        EngineString error("kept");
        const bool compatible = CheckAssetBundleTypeCompatibility(path, EngineString("shown"), error);
        EXPECT_EQ(compatible, c.message == nullptr) << c.what;
        EXPECT_STREQ(error.c_str(), c.message != nullptr ? c.message : "kept") << c.what;
    }

    AssetBundle* bundle = MakeBundle("bundle");
    // Unlike the type check, this one clears the text on success, so the old content must be gone.
    EngineString error("stale");
    EXPECT_TRUE(bundle->CheckRuntimeCompatibility(EngineString("shown"), error));
    EXPECT_TRUE(error.empty());
    // A freshly produced bundle passes; with the value 0 it is refused and the runtime message is
    // written.
    bundle->m_RuntimeCompatibility = 0;
    EXPECT_FALSE(bundle->CheckRuntimeCompatibility(EngineString("shown"), error));
    EXPECT_STREQ(error.c_str(), kRuntimeMessage);
    DeleteObject(bundle);
}
