// The asset-bundle calls, driven from the bindings tests' scripts (AssetBundleProbe.cs)
// over bundles of the fixture's writer in a folder of the test's own.
#include "Runtime/Mono/tests/TestRuntime.h"
#include "artifacts/generated/tests/BindingProbeAssemblies.h"
#include "artifacts/generated/tests/RegistrationRecording.h"

#include "Modules/AssetBundlePatching/AssetBundlePatchingModule.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/AssetBundleStreamSource.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/asset-bundles/AssetBundle.h"
#include "Runtime/asset-bundles/AssetBundleManifest.h"
#include "Runtime/asset-bundles/AssetBundlePatching.h"
#include "Runtime/asset-bundles/AssetBundleUnloading.h"
#include "Runtime/files/AsyncReadManager.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/files/archive/Compression.h"
#include "Runtime/serialization/PreloadQueue.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/utilities/ManagedReference.h"
#include "Runtime/utilities/dynamic_array.h"
#include "artifacts/generated/common/runtime/CoreBindingRegistrations.h"
#include "tools/quarn-fixture/BundleFixtures.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace
{
ManagedClassPtr AssetBundleProbeClass()
{
    ManagedClassPtr probe = scripting::FindClass("BindingProbe.dll", "QuarnTests", "AssetBundleProbe");
    if (probe != nullptr || !EnsureTestRuntime())
        return probe;
    EnsureTestTypes();
    LoadBindingProbeAssemblies();
    return scripting::FindClass("BindingProbe.dll", "QuarnTests", "AssetBundleProbe");
}

std::string CallAssetBundleProbe(const char* method, ManagedObjectPtr argument = nullptr)
{
    ManagedClassPtr klass = AssetBundleProbeClass();
    if (klass == nullptr)
        return "no probe class";
    ManagedMethodCall call;
    call.ConstructForMethodByName(klass, method);
    if (argument != nullptr)
        call.AddObject(argument);
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}

// Three text assets (texts 5, 6, 7) under assets/config.txt, assets/sub/config.txt
// and assets/other.txt; the first is the main asset.
FixtureBundleDescription TextBundle(const char* name)
{
    FixtureBundleDescription description;
    description.name = name;
    description.node = std::string("CAB-") + name;
    description.textAssets = true;
    description.assets = {{"assets/config.txt", 5}, {"assets/sub/config.txt", 6}, {"assets/other.txt", 7}};
    return description;
}

// Counts the handles taken on one managed object and their releases, over the
// installed handle functions.
class HandleCounter
{
public:
    explicit HandleCounter(ManagedObjectPtr target)
        : m_Previous(GetScriptingHandleFunctions())
    {
        s_Counter = this;
        m_Target = target;
        m_Functions = *m_Previous;
        m_Functions.acquireStrongHandle = [](ManagedObjectPtr object) {
            const uint32_t handle = s_Counter->m_Previous->acquireStrongHandle(object);
            std::lock_guard<std::mutex> lock(s_Counter->m_Mutex);
            if (object == s_Counter->m_Target)
                s_Counter->m_Releases[handle] = 0;
            return handle;
        };
        // A stream file may be closed by whichever thread drops the archive last.
        m_Functions.releaseHandle = [](uint32_t handle) {
            {
                std::lock_guard<std::mutex> lock(s_Counter->m_Mutex);
                auto found = s_Counter->m_Releases.find(handle);
                if (found != s_Counter->m_Releases.end())
                    ++found->second;
            }
            s_Counter->m_Released.notify_all();
            s_Counter->m_Previous->releaseHandle(handle);
        };
        SetScriptingHandleFunctions(&m_Functions);
    }
    ~HandleCounter()
    {
        SetScriptingHandleFunctions(m_Previous);
        s_Counter = nullptr;
    }
    size_t Taken()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Releases.size();
    }
    // Returns once every handle taken has been released at least once (a handle never
    // released holds the test until its time-out).
    void WaitUntilEachReleased()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Released.wait(lock, [this] {
            for (const auto& entry : m_Releases)
            {
                if (entry.second == 0)
                    return false;
            }
            return true;
        });
    }
    // "taken/released once/released more often".
    std::string Releases()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t once = 0, more = 0;
        for (const auto& [handle, count] : m_Releases)
        {
            once += count == 1 ? 1 : 0;
            more += count > 1 ? 1 : 0;
        }
        return std::to_string(m_Releases.size()) + "/" + std::to_string(once) + "/" + std::to_string(more);
    }

private:
    static inline HandleCounter* s_Counter = nullptr;
    const ScriptingHandleFunctions* m_Previous;
    ScriptingHandleFunctions m_Functions;
    ManagedObjectPtr m_Target = nullptr;
    std::map<uint32_t, int> m_Releases;
    std::mutex m_Mutex;
    std::condition_variable m_Released;
};

class AssetBundleBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quarn-bundle-bindings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        setenv("QUARN_BUNDLE_PROBE_FOLDER", m_Root.c_str(), 1);
        ASSERT_TRUE(EnsureTestRuntime());
        EnsureTestTypes();
        // The scripts, the engine's assemblies among them, are loaded before a test makes
        // objects of its own: a wrapper asked for before has no managed class to be of.
        ASSERT_NE(AssetBundleProbeClass(), nullptr);
        RegisterAllInternalCalls();
        // Stored files are read through the asynchronous reads, which scripting tests
        // need nowhere else.
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        if (GetAsyncReadManager() == nullptr)
            CreateAsyncReadManager();
        m_OwnManager = GetStoredObjectManagerPtr() == nullptr;
        if (m_OwnManager)
            CreateStoredObjectManager();
        // The asynchronous loads work in jobs on threads of their own.
        m_OwnJobQueue = GetBackgroundJobQueue() == nullptr;
        if (m_OwnJobQueue)
            CreateBackgroundJobQueue();

        ASSERT_TRUE(WriteFixtureBundle(TextBundle("plain"), m_Root + "/plain.bundle"));
        FixtureBundleDescription lz4 = TextBundle("lz4");
        lz4.compression = kCompressionLz4;
        ASSERT_TRUE(WriteFixtureBundle(lz4, m_Root + "/lz4.bundle"));
        FixtureBundleDescription old = TextBundle("old");
        old.builtForThisRuntime = false;
        ASSERT_TRUE(WriteFixtureBundle(old, m_Root + "/old.bundle"));
        FixtureBundleDescription scenes = TextBundle("scenes");
        scenes.streamedScene = true;
        scenes.assets = {{"assets/scenes/level1.quarn", 1}, {"assets/scenes/level2.quarn", 2}};
        // Level1's scene and shared-assets files are in the archive; level2 has none.
        FixtureBundleDescription levelFile = TextBundle("level1");
        levelFile.withBundleObject = false;
        dynamic_array<uint8_t> level(kMemTempAlloc);
        ASSERT_TRUE(WriteFixtureBundleFile(levelFile, level));
        for (const char* node : {"BuildPlayer-level1", "BuildPlayer-level1.sharedAssets"})
            scenes.extraNodes.push_back({node, std::vector<uint8_t>(level.begin(), level.end())});
        ASSERT_TRUE(WriteFixtureBundle(scenes, m_Root + "/scenes.bundle"));
    }
    void TearDown() override
    {
        GetPreloadQueue().FinishAllQueuedOperations();
        UnloadAllAssetBundles(true);
        if (m_OwnJobQueue)
            DestroyBackgroundJobQueue();
        if (m_OwnManager)
        {
            // Stored objects carry positive ids that the next test's manager hands out
            // again: none outlives this one.
            dynamic_array<Object*> objects;
            FindObjectsOfType(&Object::s_TypeRecord, objects);
            for (Object* object : objects)
                if (object->GetInstanceID() > 0)
                    DeleteObject(object);
            DestroyStoredObjectManager();
        }
        unsetenv("QUARN_BUNDLE_PROBE_FOLDER");
        nftw(m_Root.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string m_Root;
    bool m_OwnManager = false;
    bool m_OwnJobQueue = false;
};

TEST(AssetBundleBindings, EachNameIsRegisteredOnce)
{
    ASSERT_TRUE(EnsureTestRuntime());
    std::set<std::string> names;
    size_t count = 0;
    for (void (*registration)() : {RegisterAssetBundleBindings, RegisterAssetBundleManifestBindings})
        for (const auto& [name, function] : RecordRegistrations(registration))
        {
            EXPECT_NE(function, nullptr) << name;
            names.insert(name);
            ++count;
        }
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(RecordRegistrations(RegisterAssetBundleBindings).front().first, "QuarnEngine.AssetBundleCreateRequest::get_assetBundle");
    EXPECT_EQ(RecordRegistrations(RegisterAssetBundleManifestBindings).front().first, "QuarnEngine.AssetBundleManifest::GetAllAssetBundles");
}

TEST_F(AssetBundleBindingsTest, FailedLoadsGiveNullAndNameTheirSource)
{
    CapturedLog log;
    EXPECT_EQ(CallAssetBundleProbe("FailedLoads"), "True|True|True|True|True|True|True|True");
    EXPECT_EQ(log.Count("Unable to open archive file: " + m_Root + "/missing.bundle"), 2u) << log.Text();
    // Only the reader's message for a missing file, nothing for a null array.
    EXPECT_EQ(log.Count("missing.bundle'"), 0u) << log.Text();
    EXPECT_EQ(log.Count("Failed to decompress data for the AssetBundle 'Memory'."), 1u) << log.Text();
    EXPECT_EQ(log.Count("The AssetBundle 'IO.Stream' can't be loaded"), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("Will not load AssetBundle 'plain.bundle'")) << log.Text();
}

TEST_F(AssetBundleBindingsTest, ALoadedBundleAnswersScripts)
{
    CapturedLog log;
    EXPECT_EQ(CallAssetBundleProbe("Loaded"),
        "assets/config.txt,assets/other.txt,assets/sub/config.txt|0|False|True,False|5|7|True|5,6|5,7,6|7,True|5,7,6|True,True,True|True|1|0,True");
    EXPECT_TRUE(log.Contains("The AssetBundle 'plain.bundle' can't be loaded because another AssetBundle with the same files is already loaded."))
        << log.Text();
}

TEST_F(AssetBundleBindingsTest, EverySourceLoadsAtOnceAndAsynchronously)
{
    CapturedLog log;
    EXPECT_EQ(CallAssetBundleProbe("SyncLoads"), "5|5|5|5");
    EXPECT_EQ(CallAssetBundleProbe("AsyncLoads"), "5,True|5,True|5,True|5,True");
    EXPECT_FALSE(log.Contains("AssetBundle")) << log.Text();
}

TEST_F(AssetBundleBindingsTest, ARequestWithoutCompatibilityChecksTakesAnIncompatibleBundle)
{
    CapturedLog log;
    EXPECT_EQ(CallAssetBundleProbe("CompatibilityChecks"), "True|5,True");
    EXPECT_EQ(log.Count("The AssetBundle 'old.bundle' could not be loaded because it is not compatible"), 1u) << log.Text();
}

TEST_F(AssetBundleBindingsTest, ASceneBundleRefusesAssetLoads)
{
    const std::string refused = "System.InvalidOperationException:This method cannot be used on a streamed scene AssetBundle.";
    EXPECT_EQ(CallAssetBundleProbe("SceneBundle"),
        "True|" + refused + "|" + refused + "|" + refused + "|" + refused + "|0|assets/scenes/level1.quarn,assets/scenes/level2.quarn");
}

// A scene the bundle lists but whose files its archive lacks cannot be loaded from it.
TEST_F(AssetBundleBindingsTest, TheScenesOfALoadedSceneBundleCanBeStreamed)
{
    EXPECT_EQ(CallAssetBundleProbe("SceneBundleLevels"), "True,False,False|False");
}

TEST_F(AssetBundleBindingsTest, AManifestWithoutTheBundleAndRequestsWithoutOperations)
{
    AssetBundleManifest* manifest = static_cast<AssetBundleManifest*>(
        Object::Produce(&AssetBundleManifest::s_TypeRecord, &AssetBundleManifest::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ManagedObjectPtr wrapper = scripting::GetManagedWrapper(manifest);
    ASSERT_NE(wrapper, nullptr);
    CapturedLog log;
    EXPECT_EQ(CallAssetBundleProbe("Manifest", wrapper),
        "00000000000000000000000000000000|0,0|0,0|System.NullReferenceException:GetRef|System.NullReferenceException:GetRef");
    EXPECT_EQ(log.Count("AssetBundle with name \"Missing\" doesn't exist in the AssetBundleManifest."), 1u) << log.Text();
    DeleteObject(manifest);
}
}

namespace
{
// The stream of a load is held from its start and let go exactly once by the load and
// by each stream file it opened, whether the archive was read in place (and kept open
// by the bundle until its unload) or converted, at once or in jobs.
int s_Refreshes = 0;

// The patching module's call converts its arrays for the patcher: null arrays are two
// empty lists (the patch still refreshes), a destroyed bundle stays at its index, a
// patch of another name patches nothing, and a patch of the same name reloads the
// assets scripts hold under their old wrappers.
TEST_F(AssetBundleBindingsTest, ScriptsPatchLoadedBundles)
{
    RegisterAssetBundleUtilityBindings();
    FixtureBundleDescription patched = TextBundle("plain");
    patched.assets = {{"assets/config.txt", 50}, {"assets/sub/config.txt", 60}, {"assets/other.txt", 70}};
    ASSERT_TRUE(WriteFixtureBundle(patched, m_Root + "/patched.bundle"));
    s_Refreshes = 0;
    const AssetBundlePatchRefreshStep previous = GetAssetBundlePatchRefreshStep();
    SetAssetBundlePatchRefreshStep([] { ++s_Refreshes; });
    CapturedLog log;
    EXPECT_EQ(CallAssetBundleProbe("Patching"), "7,1|True,70,True,assets/config.txt,assets/other.txt,assets/sub/config.txt") << log.Text();
    SetAssetBundlePatchRefreshStep(previous);
    EXPECT_EQ(log.Count("Incorrect number of patch bundles. 2 asset bundles were provided, but 1 patch bundles were"), 1u) << log.Text();
    EXPECT_EQ(log.Count("Bundle at index 0 has internal name 'plain', but patch bundle has internal name 'lz4'"), 1u) << log.Text();
    EXPECT_EQ(log.Count("Incorrect number"), 1u) << log.Text();
    // The two null arrays and the same-name patch ran through; the refused ones not.
    EXPECT_EQ(s_Refreshes, 2);
}

size_t ObjectsOfType(const TypeRecord* type)
{
    dynamic_array<Object*> objects;
    FindObjectsOfType(type, objects);
    return objects.size();
}

// A bundle "scripted" at path: a MonoScript of the class (local id 2, the asset
// "assets/script.asset") and a script component on it, or on the object at
// behaviourScript (local id 3).
bool WriteScriptedBundle(const std::string& path, const char* className, int64_t behaviourScript = 2)
{
    MonoScript* script =
        static_cast<MonoScript*>(Object::Produce(&MonoScript::s_TypeRecord, &MonoScript::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    script->Init(EngineString(), className, "QuarnTests", "BindingProbe.dll", false);
    FixtureBundleDescription description;
    description.name = "scripted";
    description.node = "CAB-scripted";
    description.assets = {{"assets/script.asset", 0}};
    description.objects = {script};
    description.behaviourScripts = {behaviourScript};
    const bool written = WriteFixtureBundle(description, path);
    DeleteObject(script);
    return written;
}

// The call's bundle list is growable-array memory ("DynamicArray"): a patch that the
// patcher refuses for its counts takes its block all the same, in every call.
TEST_F(AssetBundleBindingsTest, TheCallsBundleListIsAGrowableArray)
{
    RegisterAssetBundleUtilityBindings();
    CapturedLog log;
    ASSERT_EQ(CallAssetBundleProbe("PatchCountsDiffer"), "refused") << log.Text();
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    memory.ResetLabelAllocationCounts();
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    const std::string result = CallAssetBundleProbe("PatchCountsDiffer");
    memory.SetLabelCounting(false);
    EXPECT_EQ(result, "refused");
    EXPECT_GE(memory.GetLabelAllocationCount(kMemDynamicArray), 1u);
    EXPECT_EQ(log.Count("Incorrect number of patch bundles. 3 asset bundles were provided, but 1 patch bundles were"), 2u) << log.Text();
}

// Patching script components: a patch whose component has the same script keeps the
// component's wrapper; one whose script is of another class, or missing, names the
// classes and gives the component a wrapper of its own.
TEST_F(AssetBundleBindingsTest, PatchedScriptComponentsKeepTheirScriptClass)
{
    ASSERT_NE(AssetBundleProbeClass(), nullptr);
    struct Case
    {
        const char* patchClass;
        int64_t patchScript;
        const char* error;
    };
    const Case cases[] = {
        {"JsonScript", 2, nullptr},
        {"FinalFilterScript", 2,
            "Object at local file identifier 3 in asset bundle with internal name 'scripted' was of type 'QuarnTests.JsonScript', but in the patch "
            "asset bundle is of type 'QuarnTests.FinalFilterScript'"},
        {"JsonScript", 9,
            "Could not find MonoScript for MonoBehavior or ZuvuvezuvoVoviza at local file identifier 3 in asset bundle with internal name "
            "'scripted'. Expected MonoScript of type 'QuarnTests.JsonScript'"},
    };
    const size_t scripts = ObjectsOfType(&MonoScript::s_TypeRecord);
    const size_t behaviours = ObjectsOfType(&MonoBehaviour::s_TypeRecord);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(WriteScriptedBundle(m_Root + "/scripted.bundle", "JsonScript"));
        ASSERT_TRUE(WriteScriptedBundle(m_Root + "/patch.bundle", c.patchClass, c.patchScript));
        AssetBundle* bundle = static_cast<AssetBundle*>(
            FindObjectByInstanceID(LoadAssetBundleFromFileNow(EngineString((m_Root + "/scripted.bundle").c_str()), 0, 0), true));
        ASSERT_NE(bundle, nullptr);
        // The script first, as bundles load scripts before what uses them.
        const EngineString file("archive:/CAB-scripted/CAB-scripted");
        ASSERT_NE(LoadObjectFromPersistence(GetStoredObjectManager().GetInstanceIDFromPathAndLocalID(file, 2)), nullptr);
        const int32_t componentID = GetStoredObjectManager().GetInstanceIDFromPathAndLocalID(file, 3);
        Object* component = LoadObjectFromPersistence(componentID);
        ASSERT_NE(component, nullptr);
        ASSERT_TRUE(component->IsDerivedFrom(&MonoBehaviour::s_TypeRecord));
        ManagedObjectPtr wrapper = scripting::GetManagedWrapper(component);
        ASSERT_NE(wrapper, nullptr) << static_cast<MonoBehaviour*>(component)->GetScriptInstanceID();
        ManagedReference keep;
        keep.AcquireStrong(wrapper);
        CapturedLog log;
        PatchAssetBundles(dynamic_array<AssetBundle*>(1, bundle, kMemDynamicArray), {EngineString((m_Root + "/patch.bundle").c_str())});
        Object* patched = FindObjectByInstanceID(componentID, true);
        ASSERT_NE(patched, nullptr) << c.patchClass;
        EXPECT_EQ(scripting::GetManagedWrapper(patched) == wrapper, c.error == nullptr) << c.patchClass << " " << c.patchScript;
        if (c.error != nullptr)
            EXPECT_EQ(log.Count(c.error), 1u) << log.Text();
        else
            EXPECT_EQ(log.Count("asset bundle with internal name"), 0u) << log.Text();
        keep.Release();
        // The unload with objects takes the reloaded script and component along.
        UnloadAllAssetBundles(true);
        EXPECT_EQ(GetStoredObjectManager().GetPendingCount(), 0u) << c.patchClass << " " << c.patchScript;
        EXPECT_EQ(ObjectsOfType(&MonoScript::s_TypeRecord), scripts) << c.patchClass << " " << c.patchScript;
        EXPECT_EQ(ObjectsOfType(&MonoBehaviour::s_TypeRecord), behaviours) << c.patchClass << " " << c.patchScript;
    }
}

TEST_F(AssetBundleBindingsTest, AStreamIsReleasedOnceByEachHolder)
{
    struct Case
    {
        const char* bundle;
        bool async;
    };
    for (const Case c : {Case{"plain.bundle", false}, Case{"plain.bundle", true}, Case{"lz4.bundle", false}, Case{"lz4.bundle", true}})
    {
        ManagedClassPtr probe = AssetBundleProbeClass();
        ASSERT_NE(probe, nullptr);
        ManagedMethodCall make;
        make.ConstructForMethodByName(probe, "BundleStream");
        make.AddString(c.bundle);
        ManagedObjectPtr exception = nullptr;
        ManagedObjectPtr stream = make.InvokeReturningObject(&exception);
        ASSERT_NE(stream, nullptr);
        ManagedReference keep;
        keep.AcquireStrong(stream);
        std::string releases;
        {
            HandleCounter counter(stream);
            int32_t id = 0;
            if (c.async)
            {
                AssetBundleFromStreamOperation* operation = QUARN_NEW(AssetBundleFromStreamOperation, kMemDefault)(kMemDefault, stream, 0);
                operation->LoadAsync();
                id = operation->WaitForAssetBundle();
                operation->Release();
            }
            else
                id = LoadAssetBundleFromStreamNow(stream, 0, 0);
            AssetBundle* bundle = static_cast<AssetBundle*>(FindObjectByInstanceID(id, true));
            ASSERT_NE(bundle, nullptr) << c.bundle;
            EXPECT_GE(counter.Taken(), 2u) << c.bundle;
            UnloadAssetBundleFiles(*bundle, true, true);
            counter.WaitUntilEachReleased();
            releases = counter.Releases();
            EXPECT_EQ(releases, std::to_string(counter.Taken()) + "/" + std::to_string(counter.Taken()) + "/0") << c.bundle << " " << c.async;
        }
        keep.Release();
    }
}
}
