/*
 * Checks how build, player and start-up method settings are looked up, given defaults, corrected,
 * written and read back. The typical path fills an object, writes it to a byte stream, and reads
 * that stream into fresh objects, once directly and once through a generated type tree. Other
 * tests edit the tree to stand for older data while the bytes stay the same. Several tests replace
 * process-wide state, such as a handler, a colour space query or the stored-object access, and put
 * it back so that later tests are not affected.
 */
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/Mono/RuntimeInitializeOnLoadManager.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/StoredObjectAccess.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/PPtrRemapTransfer.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Builds the scene list that the lookup tests count on: two scenes called Cave at indices 0 and 1,
// and Menu at 2. Awake runs once the list is complete. The caller owns the object and must delete
// it.
BuildSettings* SampleBuild()
{
    BuildSettings* build = NewPlayerTestObject<BuildSettings>();
    build->scenes.push_back(EngineString("Assets/Levels/Cave.quarn"));
    build->scenes.push_back(EngineString("Assets/Other/Cave.quarn"));
    build->scenes.push_back(EngineString("Assets/Menu.quarn"));
    build->Awake(0);
    return build;
}
} // namespace

TEST(BuildSettingsTest, ScenesAreFoundByNameOrPathIgnoringCase)
{
    BuildSettings* build = SampleBuild();
    // Both Cave scenes match the bare name, and the lower index wins. A scene is found by its bare
    // name, by its path without the Assets folder and extension, or by its full path.
    // "Assets/Levels/Cave" is none of these, because it keeps the folder but drops the extension,
    // so it gives -1. "Menus" shows that a longer name does not match on its beginning.
    const struct
    {
        const char* name;
        int32_t index;
    } cases[] = {
        {"Cave", 0}, {"cave", 0}, {"Levels/Cave", 0}, {"assets/levels/cave.quarn", 0}, {"Other/Cave", 1},
        {"Assets/Levels/Cave", -1}, {"Menu", 2}, {"Menus", -1}, {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.index, build->FindSceneIndex(EngineString(c.name))) << c.name;
    // The file name is "level" followed by the scene's index, so "menu" is first found at index 2
    // and then gives "level2".
    EXPECT_STREQ("level1", build->SceneFileNameAt(1).c_str());
    EXPECT_STREQ("level2", build->SceneFileNameFor(EngineString("menu")).c_str());
    // With three scenes, index 3 is the first one past the end. Both it and -1 give an empty name.
    EXPECT_TRUE(build->SceneFileNameAt(3).empty());
    EXPECT_TRUE(build->SceneFileNameAt(-1).empty());
    // SceneNameAt drops the folders as well as the extension, while SceneLookupName removes just
    // the leading Assets folder and the extension. The subfolder that survives in "Levels/Cave" is
    // what tells the two Cave scenes apart.
    EXPECT_STREQ("Cave", build->SceneNameAt(1).c_str());
    EXPECT_STREQ("Levels/Cave", BuildSettings::SceneLookupName(EngineString("ASSETS/Levels/Cave.quarn")).c_str());
    {
        // The capture sits in its own block so that the log hook is restored before the rest of
        // the test runs.
        PlayerLogCapture log;
        EXPECT_EQ(-1, build->RequireSceneIndex(EngineString("Nowhere")));
        EXPECT_TRUE(log.Contains("Level Nowhere couldn't be found because it has not been added to the build settings."));
    }
    DeleteObject(build);

    // A build without scenes still has to get through Awake and answer lookups with -1.
    BuildSettings* empty = NewPlayerTestObject<BuildSettings>();
    empty->Awake(0);
    EXPECT_EQ(-1, empty->FindSceneIndex(EngineString("Cave")));
    EXPECT_TRUE(empty->sceneFileNames.empty());
    DeleteObject(empty);
}

TEST(BuildSettingsTest, SceneNamesBecomeAssetPaths)
{
    // The folder and the extension are added independently, each when it is missing, and both are
    // recognised without regard to case. "Assets" has no slash after it, so it counts as a scene
    // name and becomes "Assets/Assets.quarn". An empty name is not rejected and gives
    // "Assets/.quarn".
    const struct
    {
        const char* name;
        const char* path;
    } cases[] = {
        {"Cave", "Assets/Cave.quarn"}, {"ASSETS/Cave.QUARN", "ASSETS/Cave.QUARN"}, {"Assets", "Assets/Assets.quarn"},
        {"assets/x", "assets/x.quarn"}, {"a.quarn", "Assets/a.quarn"}, {"", "Assets/.quarn"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.path, SceneNameToAssetPath(EngineString(c.name)).c_str()) << c.name;
}

TEST(BuildSettingsTest, BuildsOfEnginesBefore5AreIncompatible)
{
    // The boundary lies at major version 5: the alpha "5.0.0a1" already passes, while "4.99.99x9"
    // fails however high its minor numbers are.
    const struct
    {
        const char* version;
        bool compatible;
    } cases[] = {
        {"5.0.0a1", true}, {"5.0.0", true}, {"2017.2.0f3", true}, {"4.6.1f1", false}, {"1.6.0", false}, {"4.99.99x9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.compatible, IsCompatibleBuildVersion(c.version)) << c.version;
}

TEST(BuildSettingsDeathTest, ReadingAnIncompatibleBuildEndsTheProcess)
{
    BuildSettings* old = SampleBuild();
    old->m_Version = "4.6.1f1";
    // The stream is written outside the death statement, so writing an old version must leave the
    // process running and the exit can come from the read alone.
    const std::vector<uint8_t> stream = WriteDirect(*old);
    // In the threadsafe style the child process runs the test binary again from the start of this
    // test instead of continuing from a fork, so the old build and its stream are made anew there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If the read returns, _exit(0) ends the child with code 0, which does not match the expected
    // code 1, so the test fails. The object made in the child is not deleted because the process
    // ends either way.
    EXPECT_EXIT(
        {
            BuildSettings* read = NewPlayerTestObject<BuildSettings>();
            ReadDirect(*read, stream);
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    DeleteObject(old);
}

// Kept at file scope so that the handler lambda can count without capturing anything.
static int s_IncompatibleReads = 0;

// A reader that must survive any file replaces the ending: the read then goes on to the
// fields after the version, and the default ending comes back with null.
TEST(BuildSettingsTest, AReplacedIncompatibleEndingIsCalledOnceAndTheReadGoesOn)
{
    BuildSettings* old = SampleBuild();
    old->m_Version = "4.6.1f1";
    // The value 21 serves as a marker: finding it again at the end of the list shows that the read
    // went past the version.
    old->m_GraphicsAPIs.push_back(21);
    const std::vector<uint8_t> stream = WriteDirect(*old);
    s_IncompatibleReads = 0;
    SetIncompatibleBuildSettingsHandler([] { ++s_IncompatibleReads; });
    BuildSettings* read = NewPlayerTestObject<BuildSettings>();
    ReadDirect(*read, stream);
    // The default is restored before the checks, because a failing ASSERT returns from the test at
    // once and would leave the counting handler installed for later tests.
    SetIncompatibleBuildSettingsHandler(nullptr);
    EXPECT_EQ(1, s_IncompatibleReads);
    ASSERT_EQ(old->m_GraphicsAPIs.size(), read->m_GraphicsAPIs.size());
    EXPECT_EQ(21, read->m_GraphicsAPIs[read->m_GraphicsAPIs.size() - 1]);
    DeleteObject(read);
    DeleteObject(old);
}

TEST(BuildSettingsTest, RoundTripsThroughTheWriterAndBothReaders)
{
    BuildSettings* build = SampleBuild();
    build->m_Version = "2017.2.0f3";
    build->preloadedPlugins.push_back(EngineString("plugin"));
    build->buildTags.push_back(EngineString("tag"));
    build->buildGUID = GUID(1, 2, 3, 4);
    // The two flags get opposite values, so a reader that swapped them or returned one value for
    // both would be noticed.
    build->hasSoftShadows = false;
    build->hasClusterRendering = true;
    build->m_GraphicsAPIs.push_back(17);
    build->m_GraphicsAPIs.push_back(4);
    // A registered class reads back as its own record (the one a loaded file's type
    // table names); an id no class registered under its placeholder.
    const TypeRecord* gameObject = &GameObject::s_TypeRecord;
    const TypeRecord* unknown = FindOrCreateTypeByClassID(987654);
    // The unregistered class goes in ahead of GameObject. The checks below find both by their type
    // record, so they do not depend on the position the entries have after reading.
    build->runtimeClassHashes.push_back(BuildSettings::ClassHash{unknown, Hash128(7, 8)});
    build->runtimeClassHashes.push_back(BuildSettings::ClassHash{gameObject, Hash128(5, 6)});
    build->scriptHashes.push_back(BuildSettings::ScriptHash{Hash128(1, 1), Hash128(2, 2)});
    build->scriptHashes.push_back(BuildSettings::ScriptHash{Hash128(3, 0), Hash128(4, 4)});
    const std::vector<uint8_t> stream = WriteDirect(*build);
    const TypeTree tree = GenerateTree(*build, "BuildSettings");

    // Reader 0 takes the stream directly in the order of the fields, reader 1 follows the
    // generated tree. Both must use up the whole stream; a smaller count would mean that writer
    // and reader disagree about the layout.
    for (int reader = 0; reader < 2; ++reader)
    {
        BuildSettings* read = NewPlayerTestObject<BuildSettings>();
        const size_t used = reader == 0 ? ReadDirect(*read, stream) : ReadThroughTree(*read, "BuildSettings", tree, stream);
        EXPECT_EQ(stream.size(), used) << reader;
        ASSERT_EQ(3u, read->scenes.size());
        EXPECT_STREQ("Assets/Other/Cave.quarn", read->scenes[1].c_str());
        ASSERT_EQ(1u, read->preloadedPlugins.size());
        EXPECT_STREQ("tag", read->buildTags[0].c_str());
        EXPECT_TRUE(read->buildGUID == GUID(1, 2, 3, 4));
        EXPECT_FALSE(read->hasSoftShadows);
        EXPECT_TRUE(read->hasClusterRendering);
        EXPECT_STREQ("2017.2.0f3", read->m_Version.c_str());
        ASSERT_EQ(2u, read->m_GraphicsAPIs.size());
        EXPECT_EQ(17, read->m_GraphicsAPIs[0]);
        EXPECT_EQ(Hash128(5, 6), read->GetRuntimeClassHash(gameObject));
        EXPECT_EQ(Hash128(7, 8), read->GetRuntimeClassHash(unknown));
        // A class without an entry gives a default Hash128 instead of failing.
        EXPECT_EQ(Hash128(), read->GetRuntimeClassHash(&BuildSettings::s_TypeRecord));
        EXPECT_EQ(Hash128(4, 4), read->GetScriptHash(Hash128(3, 0)));
        // Hash128(2, 2) is stored above as the second member of a pair. Looking it up gives the
        // default hash, which shows that the search compares the first member alone.
        EXPECT_EQ(Hash128(), read->GetScriptHash(Hash128(2, 2)));
        DeleteObject(read);
    }
    DeleteObject(build);
}

// The class hashes are keyed by class records, stored as 4-byte "Type*" class ids: data
// that names them so keeps every hash under its class through the tree reader.
TEST(BuildSettingsTest, ClassHashKeysAreStoredAsTypeRecords)
{
    BuildSettings* build = SampleBuild();
    build->m_Version = "2017.2.0f3";
    const TypeRecord* gameObject = &GameObject::s_TypeRecord;
    const TypeRecord* transform = &Transform::s_TypeRecord;
    build->runtimeClassHashes.push_back(BuildSettings::ClassHash{gameObject, Hash128(5, 6)});
    build->runtimeClassHashes.push_back(BuildSettings::ClassHash{transform, Hash128(7, 8)});
    // An entry without a class is legal data and has to survive the round trip next to the real
    // ones.
    build->runtimeClassHashes.push_back(BuildSettings::ClassHash{nullptr, Hash128(9, 9)});
    TypeTree tree = GenerateTree(*build, "BuildSettings");
    TypeTreeIterator key;
    // Searches the flat node list for the map and steps from its array element to the first half
    // of the pair. The loop ends as soon as key is set, and the ASSERT after it guards the later
    // access through key when the field was not found.
    for (size_t i = 0; i < tree.GetNodeCount() && !key; ++i)
    {
        const TypeTreeIterator node(&tree, i);
        if (strcmp(node.GetName(), "runtimeClassHashes") == 0)
            key = node.ArrayElement().FirstChild();
    }
    ASSERT_TRUE(key);
    EXPECT_STREQ("first", key.GetName());
    EXPECT_STREQ("Type*", key.GetTypeName());
    EXPECT_EQ(4, key->m_ByteSize);
    // As the stored data names it, whatever the writer here generated.
    tree.SetTypeName(key, "Type*");

    const std::vector<uint8_t> stream = WriteDirect(*build);
    BuildSettings* read = NewPlayerTestObject<BuildSettings>();
    ReadThroughTree(*read, "BuildSettings", tree, stream);
    ASSERT_EQ(3u, read->runtimeClassHashes.size());
    // The entry with the null class was pushed last but comes back at index 0, so the entries do
    // not keep the order of insertion. The other two are therefore looked up by class.
    EXPECT_EQ(nullptr, read->runtimeClassHashes[0].type);
    EXPECT_EQ(Hash128(5, 6), read->GetRuntimeClassHash(gameObject));
    EXPECT_EQ(Hash128(7, 8), read->GetRuntimeClassHash(transform));
    DeleteObject(read);
    DeleteObject(build);
}

TEST(RuntimeInitializeOnLoadManagerTest, RoundTripsThroughTheWriterAndBothReaders)
{
    auto* manager = NewPlayerTestObject<RuntimeInitializeOnLoadManager>();
    manager->m_AssemblyNames.push_back(EngineString("Game.dll"));
    manager->m_NamespaceNames.push_back(EngineString(""));
    // The empty namespace takes index 0, so the class info below, with index 1, belongs to
    // "Game.Start".
    manager->m_NamespaceNames.push_back(EngineString("Game.Start"));
    RuntimeInitializeOnLoadManager::ClassInfo info;
    info.m_NamespaceIndex = 1;
    info.m_ClassName = "Boot";
    info.m_NumOfMethods = 2;
    info.m_MethodIndex = 3;
    info.m_IsQuarnClass = true;
    manager->m_ClassInfos.push_back(info);
    RuntimeInitializeOnLoadManager::ClassMethodInfo method;
    method.m_MethodName = "Go";
    // A negative order shows that the sign survives storage.
    method.m_OrderNumber = -4;
    manager->m_ClassMethodInfos.push_back(method);
    // The four lists start with 0, 1, 2 and 3 in the order in which the loop below visits them, so
    // a list read into the wrong member shows up as a wrong first value. The last one has a second
    // entry to tell its length from the others.
    manager->m_BeforeQuarnMethodExecutionOrders.push_back(0);
    manager->m_AfterQuarnMethodExecutionOrders.push_back(1);
    manager->m_BeforeMethodExecutionOrders.push_back(2);
    manager->m_AfterMethodExecutionOrders.push_back(3);
    manager->m_AfterMethodExecutionOrders.push_back(3);
    // A string takes a 4-byte length plus its characters, filled up to a multiple of four, and an
    // array starts with a 4-byte count. The assembly names thus take 4 + 4 + 8 = 16 bytes, and the
    // namespaces 4 + 4 for the empty one + 4 + 10 + 2 fill bytes = 24. The execution order lists
    // take four counts and five numbers, 16 + 20 = 36.
    const std::vector<uint8_t> stream = WriteDirect(*manager);
    const TypeTree tree = GenerateTree(*manager, "RuntimeInitializeOnLoadManager");

    for (int reader = 0; reader < 2; ++reader)
    {
        auto* read = NewPlayerTestObject<RuntimeInitializeOnLoadManager>();
        const size_t used = reader == 0 ? ReadDirect(*read, stream) : ReadThroughTree(*read, "RuntimeInitializeOnLoadManager", tree, stream);
        EXPECT_EQ(stream.size(), used) << reader;
        ASSERT_EQ(2u, read->m_NamespaceNames.size());
        EXPECT_STREQ("Game.Start", read->m_NamespaceNames[1].c_str());
        ASSERT_EQ(1u, read->m_ClassInfos.size());
        const RuntimeInitializeOnLoadManager::ClassInfo& readInfo = read->m_ClassInfos[0];
        EXPECT_EQ(1, readInfo.m_NamespaceIndex);
        EXPECT_STREQ("Boot", readInfo.m_ClassName.c_str());
        EXPECT_EQ(2, readInfo.m_NumOfMethods);
        EXPECT_EQ(3, readInfo.m_MethodIndex);
        EXPECT_TRUE(readInfo.m_IsQuarnClass);
        ASSERT_EQ(1u, read->m_ClassMethodInfos.size());
        EXPECT_STREQ("Go", read->m_ClassMethodInfos[0].m_MethodName.c_str());
        EXPECT_EQ(-4, read->m_ClassMethodInfos[0].m_OrderNumber);
        const dynamic_array<int32_t>* lists[] = {&read->m_BeforeQuarnMethodExecutionOrders, &read->m_AfterQuarnMethodExecutionOrders,
            &read->m_BeforeMethodExecutionOrders, &read->m_AfterMethodExecutionOrders};
        for (int32_t i = 0; i < 4; ++i)
        {
            // The size is asserted before indexing, since reading element 0 of an empty list would
            // be out of bounds.
            ASSERT_LE(1u, lists[i]->size());
            EXPECT_EQ(i, (*lists[i])[0]);
        }
        EXPECT_EQ(2u, read->m_AfterMethodExecutionOrders.size());
        DeleteObject(read);
    }
    // Names 16 + 24, the class record 4 + 28 (its bool followed by three fill bytes),
    // the method record 4 + 16, the lists 36.
    EXPECT_EQ(128u, stream.size());
    DeleteObject(manager);
}

TEST(BuildSettingsTest, ATreeWithoutVersionKeepsTheOldDefault)
{
    BuildSettings* read = NewPlayerTestObject<BuildSettings>();
    EXPECT_STREQ("1.6.0", read->m_Version.c_str());
    // The default version is itself an incompatible one, so an object whose version was not filled
    // in does not pass for a build of version 5.
    EXPECT_FALSE(IsCompatibleBuildVersion(read->m_Version.c_str()));
    DeleteObject(read);
}

TEST(PlayerSettingsTest, ResetGivesTheDefaults)
{
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    EXPECT_EQ(1024, settings->defaultScreenWidth);
    EXPECT_EQ(768, settings->defaultScreenHeight);
    EXPECT_TRUE(settings->defaultIsFullScreen);
    EXPECT_TRUE(settings->defaultIsNativeResolution);
    EXPECT_EQ(6u, settings->m_StackTraceTypes.size());
    // This reference is used again after the second Reset, so Reset must change the splash
    // settings in place and not replace the object that holds them.
    const SplashScreenSettings& splash = settings->GetSplashScreenSettings();
    EXPECT_TRUE(splash.m_ShowQuarnSplashScreen);
    EXPECT_FLOAT_EQ(31.0f / 255.0f, splash.m_SplashScreenBackgroundColor.g);
    EXPECT_EQ(1, splash.m_SplashScreenLogoStyle);

    // A second Reset, as before reading an object again through a tree, brings back
    // every stored default but the names and identifiers.
    settings->companyName = "Company";
    settings->AndroidProfiler = settings->AndroidFilterTouchesWhenObscured = settings->useOnDemandResources = true;
    // The ids 12 and 14 need not name existing objects, because the test looks at the numbers
    // alone.
    settings->defaultCursor.instanceID = settings->m_HolographicTrackingLossScreen.instanceID = 12;
    settings->cursorHotspot = SettingsVector2{3.0f, 4.0f};
    settings->m_StereoRenderingPath = settings->m_ActiveColorSpace = settings->iosAppInBackgroundBehavior = settings->androidBlitType = 1;
    settings->mobileMTRenderingBaked = settings->preserveFramebufferAlpha = settings->disableDepthAndStencilBuffers = true;
    SplashScreenSettings& edited = settings->GetSplashScreenSettings();
    edited.m_SplashScreenBackgroundLandscape.instanceID = edited.m_SplashScreenBackgroundPortrait.instanceID =
        edited.m_VirtualRealitySplashScreen.instanceID = 14;
    settings->Reset();
    EXPECT_STREQ("Company", settings->companyName.c_str());
    EXPECT_FALSE(settings->AndroidProfiler || settings->AndroidFilterTouchesWhenObscured || settings->useOnDemandResources);
    EXPECT_EQ(0, settings->defaultCursor.instanceID);
    EXPECT_EQ(0, settings->m_HolographicTrackingLossScreen.instanceID);
    EXPECT_EQ(0.0f, settings->cursorHotspot.x + settings->cursorHotspot.y);
    // Joining the values with a bitwise or gives 0 only when each of them is 0, so one check
    // covers the four fields.
    EXPECT_EQ(0, settings->m_StereoRenderingPath | settings->m_ActiveColorSpace | settings->iosAppInBackgroundBehavior | settings->androidBlitType);
    EXPECT_FALSE(settings->mobileMTRenderingBaked || settings->preserveFramebufferAlpha || settings->disableDepthAndStencilBuffers);
    EXPECT_EQ(0, splash.m_SplashScreenBackgroundLandscape.instanceID | splash.m_SplashScreenBackgroundPortrait.instanceID |
                     splash.m_VirtualRealitySplashScreen.instanceID);
    DeleteObject(settings);
}

TEST(PlayerSettingsTest, RoundTripsThroughTheWriterAndBothReaders)
{
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    settings->companyName = "My Co.";
    settings->productName = "Game";
    settings->defaultScreenWidth = 1280;
    settings->defaultIsNativeResolution = false;
    settings->mobileMTRenderingBaked = true; // never written
    // Index 5 is the last of the six default entries, so the change also shows that the array is
    // stored to its end.
    settings->m_StackTraceTypes[5] = 4;
    SplashScreenSettings& splash = settings->GetSplashScreenSettings();
    splash.m_ShowQuarnSplashScreen = false;
    splash.m_SplashScreenOverlayOpacity = 0.5f;
    SplashScreenLogo logo;
    logo.duration = 2.0f;
    splash.m_SplashScreenLogos.push_back(logo);
    const std::vector<uint8_t> stream = WriteDirect(*settings);
    const TypeTree tree = GenerateTree(*settings, "PlayerSettings");

    for (int reader = 0; reader < 2; ++reader)
    {
        PlayerSettings* read = NewPlayerTestObject<PlayerSettings>();
        const size_t used = reader == 0 ? ReadDirect(*read, stream) : ReadThroughTree(*read, "PlayerSettings", tree, stream);
        EXPECT_EQ(stream.size(), used) << reader;
        EXPECT_STREQ("My Co.", read->companyName.c_str());
        EXPECT_STREQ("Game", read->productName.c_str());
        EXPECT_EQ(1280, read->defaultScreenWidth);
        EXPECT_FALSE(read->defaultIsNativeResolution);
        EXPECT_EQ(4, read->m_StackTraceTypes[5]);
        // This field is checked for the direct reader alone; the test makes no statement about its
        // value after a read through the tree.
        if (reader == 0)
        {
            EXPECT_FALSE(read->mobileMTRenderingBaked);
        }
        const SplashScreenSettings& readSplash = read->GetSplashScreenSettings();
        EXPECT_FALSE(readSplash.m_ShowQuarnSplashScreen);
        EXPECT_FLOAT_EQ(0.5f, readSplash.m_SplashScreenOverlayOpacity);
        // The logo count is asserted first because the next line indexes the list.
        ASSERT_EQ(1u, readSplash.m_SplashScreenLogos.size());
        EXPECT_FLOAT_EQ(2.0f, readSplash.m_SplashScreenLogos[0].duration);
        DeleteObject(read);
    }
    DeleteObject(settings);
}

TEST(PlayerSettingsTest, TheOldSplashColourOfVersion12ReadsAsTheNewDefault)
{
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    // The conversion depends on an exact match with this colour, so the fractions are built the
    // same way here as in the comparison below.
    const SettingsColor oldDefault{34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f};
    const SettingsColor other{0.25f, 0.5f, 0.75f, 1.0f};
    // Of the four combinations, one is converted: version 12 with the old default turns from 34,
    // 44, 54 into 35, 31, 32 (in 255ths). The same colour under version 15 stays as stored, and so
    // does the other colour under version 12.
    for (int version : {12, 15})
    {
        for (const SettingsColor& colour : {oldDefault, other})
        {
            settings->GetSplashScreenSettings().m_SplashScreenBackgroundColor = colour;
            const std::vector<uint8_t> stream = WriteDirect(*settings);
            TypeTree tree = GenerateTree(*settings, "PlayerSettings");
            // The version is set on the root node of the tree after generation. The stream does
            // not change, so the conversion depends on the tree's version and the stored colour.
            tree.m_Nodes[0].m_Version = int16_t(version);
            PlayerSettings* read = NewPlayerTestObject<PlayerSettings>();
            ReadThroughTree(*read, "PlayerSettings", tree, stream);
            const bool converted = version == 12 && colour == oldDefault;
            const SettingsColor expected = converted ? SettingsColor{35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f} : colour;
            EXPECT_TRUE(read->GetSplashScreenSettings().m_SplashScreenBackgroundColor == expected) << version;
            DeleteObject(read);
        }
    }
    DeleteObject(settings);
}

namespace
{
// Renames the first node of the tree that bears the name (as older data stored it).
void RenameStoredField(TypeTree& tree, const char* name, const char* storedName)
{
    for (size_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator node(&tree, i);
        if (strcmp(node.GetName(), name) == 0)
        {
            tree.SetName(node, storedName);
            return;
        }
    }
    // FAIL records the failure and returns from this function alone. The calling test goes on with
    // a tree that was not renamed, so further failures may follow this one.
    FAIL() << "no field " << name;
}

// Records every reference a remap visits and answers the id plus 100.
class RecordingRemap final : public RemapFunctor
{
public:
    int32_t Remap(int32_t instanceID, uint32_t) override
    {
        visited.push_back(instanceID);
        // The offset makes written-back ids easy to recognise: 11 becomes 111, outside the range
        // of the ids the test starts with.
        return instanceID + 100;
    }
    std::vector<int32_t> visited;
};

// Maps one instance id to a file reference and back, as a stored-object manager would.
class OneStoredObject final : public StoredObjectAccess
{
public:
    // Installs itself as the process-wide access for its lifetime and puts the previous one back
    // at the end. Instances must therefore be destroyed in the reverse order of their creation, as
    // local variables are.
    OneStoredObject() : m_Previous(GetStoredObjectAccess()) { SetStoredObjectAccess(this); }
    ~OneStoredObject() override { SetStoredObjectAccess(m_Previous); }
    Object* FindOrLoadObject(int32_t) override { return nullptr; }
    Object* FindPendingObject(int32_t) override { return nullptr; }
    Object* GetOrPreallocateObject(int32_t) override { return nullptr; }
    bool IsObjectInStream(int32_t) override { return false; }
    void DetachObjectFromStream(int32_t, int32_t) override {}
    // An id other than 42 leaves the reference exactly as the caller passed it in.
    void InstanceIDToFileReference(int32_t id, LocalFileReference& reference) override
    {
        if (id == 42)
            reference = LocalFileReference{3, 77};
    }
    void FileReferenceToInstanceID(const LocalFileReference& reference, int32_t& id) override
    {
        // Both parts must match, index 3 and identifier 77. Any other reference gives instance id
        // 0.
        id = reference.localFileIndex == 3 && reference.localIdentifierInFile == 77 ? 42 : 0;
    }

private:
    StoredObjectAccess* m_Previous;
};
} // namespace

TEST(PlayerSettingsTest, CheckConsistencyClampsAndSizes)
{
    // The rows cover too much, too little and already valid input. Colour space is held to 0 and 1
    // (2 becomes 1, -3 becomes 0), density to 30 through 1000, and the threshold to at most 100.
    // The third row must come out unchanged.
    const struct
    {
        int32_t colorSpace, density;
        size_t stackTraces;
        uint32_t threshold;
        int32_t expectedColorSpace, expectedDensity;
        uint32_t expectedThreshold;
    } cases[] = {
        {2, 0, 4, 150, 1, 30, 100},
        {-3, 5000, 8, 100, 0, 1000, 100},
        {1, 400, 6, 7, 1, 400, 7},
    };
    for (const auto& c : cases)
    {
        PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
        settings->m_ActiveColorSpace = c.colorSpace;
        settings->targetPixelDensity = c.density;
        settings->xboxOnePresentImmediateThreshold = c.threshold;
        settings->m_StackTraceTypes.clear();
        // Entries start at 2, so the fill value 1 cannot be mistaken for an input. Four entries 2,
        // 3, 4, 5 become 2, 3, 4, 5, 1, 1, while eight entries 2 to 9 are cut to 2 to 7.
        for (size_t i = 0; i < c.stackTraces; ++i)
            settings->m_StackTraceTypes.push_back(int32_t(i) + 2);
        settings->CheckConsistency();
        EXPECT_EQ(c.expectedColorSpace, settings->m_ActiveColorSpace);
        EXPECT_EQ(c.expectedDensity, settings->targetPixelDensity);
        EXPECT_EQ(c.expectedThreshold, settings->xboxOnePresentImmediateThreshold);
        ASSERT_EQ(6u, settings->m_StackTraceTypes.size());
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(i < c.stackTraces ? int32_t(i) + 2 : 1, settings->m_StackTraceTypes[i]) << i;
        DeleteObject(settings);
    }
}

TEST(PlayerSettingsTest, TheWholeStoredFormRoundTripsAndAStoredMacFullscreenZeroReadsAsOne)
{
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    EXPECT_STREQ("1.0", settings->bundleVersion.c_str());
    EXPECT_STREQ("public.app-category.games", settings->macAppStoreCategory.c_str());
    EXPECT_EQ(2, settings->macFullscreenMode);
    ASSERT_EQ(1u, settings->m_ColorGamuts.size());
    settings->runInBackground = true;
    settings->resizableWindow = true;
    settings->bundleVersion = "2.5";
    settings->m_SupportedAspectRatios.others = false;
    settings->vrSettings.daydream.maximumSupportedHeadTracking = 7;
    settings->vrSettings.oculus.dashSupport = true;
    settings->xboxOnePresentImmediateThreshold = 60;
    // The default list has one entry. Storing an empty list shows that a reader replaces the
    // default and does not keep it when the stored count is 0.
    settings->m_ColorGamuts.clear();
    settings->androidMaxAspectRatio = 1.5f;
    settings->cloudProjectId = "cloud";
    settings->disableOldInputManagerSupport = true;
    settings->macFullscreenMode = 0;
    // The capture covers the writing, the tree generation and both reads, and the end of the test
    // expects no log text at all. Correcting a stored 0 is thus silent, unlike setting the mode to
    // 0 through SetMacFullscreenMode, which logs a message.
    PlayerLogCapture log;
    const std::vector<uint8_t> stream = WriteDirect(*settings);
    // The write emitted the 0 it found and leaves 1 behind.
    EXPECT_EQ(1, settings->macFullscreenMode);
    // Generating the tree runs over the same fields and corrects the value too, so 0 is put back
    // first to make that visible.
    settings->macFullscreenMode = 0;
    const TypeTree tree = GenerateTree(*settings, "PlayerSettings");
    EXPECT_EQ(1, settings->macFullscreenMode);

    for (int reader = 0; reader < 2; ++reader)
    {
        PlayerSettings* read = NewPlayerTestObject<PlayerSettings>();
        const size_t used = reader == 0 ? ReadDirect(*read, stream) : ReadThroughTree(*read, "PlayerSettings", tree, stream);
        EXPECT_EQ(stream.size(), used) << reader;
        EXPECT_TRUE(read->runInBackground);
        EXPECT_TRUE(read->resizableWindow);
        EXPECT_STREQ("2.5", read->bundleVersion.c_str());
        EXPECT_FALSE(read->m_SupportedAspectRatios.others);
        // This and the hololens depth format were not edited; they show that changing one member
        // leaves its neighbours at their defaults.
        EXPECT_TRUE(read->m_SupportedAspectRatios.sixteenToNine);
        EXPECT_EQ(7, read->vrSettings.daydream.maximumSupportedHeadTracking);
        EXPECT_EQ(1, read->vrSettings.hololens.depthFormat);
        EXPECT_TRUE(read->vrSettings.oculus.dashSupport);
        EXPECT_EQ(60u, read->xboxOnePresentImmediateThreshold);
        EXPECT_TRUE(read->m_ColorGamuts.empty()) << reader;
        EXPECT_FLOAT_EQ(1.5f, read->androidMaxAspectRatio);
        EXPECT_STREQ("cloud", read->cloudProjectId.c_str());
        EXPECT_TRUE(read->disableOldInputManagerSupport);
        EXPECT_EQ(1, read->macFullscreenMode) << reader;
        DeleteObject(read);
    }
    EXPECT_EQ("", log.Text());
    DeleteObject(settings);
}

TEST(PlayerSettingsTest, FieldsStoredUnderTheirOldNamesAreRead)
{
    // InitializeClass also installs the player settings' colour space query, which is why the test
    // removes that query at its end.
    PlayerSettings::InitializeClass();
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    settings->defaultScreenWidthWeb = 1111;
    settings->bundleVersion = "3.1";
    settings->submitAnalytics = false;
    settings->m_StereoRenderingPath = 2;
    const std::vector<uint8_t> stream = WriteDirect(*settings);
    TypeTree tree = GenerateTree(*settings, "PlayerSettings");
    // The renaming touches the tree and not the stream, so 1111 is still in its place but now
    // labelled "defaultWebScreenWidth". The reader has to accept the old name to bring the number
    // into defaultScreenWidthWeb.
    RenameStoredField(tree, "defaultScreenWidthWeb", "defaultWebScreenWidth");
    RenameStoredField(tree, "bundleVersion", "iPhoneBundleVersion");
    RenameStoredField(tree, "submitAnalytics", "enableHWStatistics");
    RenameStoredField(tree, "m_StereoRenderingPath", "singlePassStereoRendering");
    PlayerSettings* read = NewPlayerTestObject<PlayerSettings>();
    ReadThroughTree(*read, "PlayerSettings", tree, stream);
    EXPECT_EQ(1111, read->defaultScreenWidthWeb);
    EXPECT_STREQ("3.1", read->bundleVersion.c_str());
    EXPECT_FALSE(read->submitAnalytics);
    EXPECT_EQ(2, read->m_StereoRenderingPath);
    DeleteObject(read);
    DeleteObject(settings);
    // Removes the query installed by InitializeClass, so later tests start without one.
    SetActiveColorSpaceQuery(nullptr);
}

TEST(PlayerSettingsTest, TheRemapVisitsEveryReferenceInOrder)
{
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    // The ids 11 to 19 are handed out in the order in which the transfer is expected to reach the
    // fields, so the visited list must simply count upwards.
    settings->defaultCursor.instanceID = 11;
    SplashScreenSettings& splash = settings->GetSplashScreenSettings();
    splash.m_SplashScreenLogos.resize_initialized(2);
    splash.m_SplashScreenLogos[0].logo.instanceID = 12;
    splash.m_SplashScreenLogos[1].logo.instanceID = 13;
    splash.m_SplashScreenBackgroundLandscape.instanceID = 14;
    splash.m_SplashScreenBackgroundPortrait.instanceID = 15;
    splash.m_VirtualRealitySplashScreen.instanceID = 16;
    settings->m_HolographicTrackingLossScreen.instanceID = 17;
    settings->preloadedAssets.resize_initialized(2);
    settings->preloadedAssets[0].instanceID = 18;
    settings->preloadedAssets[1].instanceID = 19;
    // The pass without write-back has to come first. It leaves the ids alone, so the second pass
    // sees 11 to 19 again; the other way round, the later pass would meet 111 to 119.
    for (bool writeBack : {false, true})
    {
        RecordingRemap functor;
        PPtrRemapTransfer transfer(0, writeBack);
        transfer.SetFunctor(&functor);
        settings->VirtualTransfer(transfer);
        EXPECT_EQ((std::vector<int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 19}), functor.visited);
    }
    // Each id has grown by 100 once, from the writing pass alone. The samples cover a plain field,
    // an element of the logo array, a splash field and the last preloaded asset.
    EXPECT_EQ(111, settings->defaultCursor.instanceID);
    EXPECT_EQ(113, splash.m_SplashScreenLogos[1].logo.instanceID);
    EXPECT_EQ(116, splash.m_VirtualRealitySplashScreen.instanceID);
    EXPECT_EQ(119, settings->preloadedAssets[1].instanceID);
    DeleteObject(settings);
}

TEST(PlayerSettingsTest, ReferencesAreWrittenAsFileReferencesOnlyForSerializedFiles)
{
    // The access must be in place before the first write, since it supplies the mapping between id
    // 42 and the file reference {3, 77}.
    OneStoredObject access;
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    settings->defaultCursor.instanceID = 42;
    // With empty names the cursor reference follows 44 bytes of earlier fields.
    const struct
    {
        uint32_t flags;
        int32_t fileID;
        int64_t pathID;
    } cases[] = {{kReadWriteFromSerializedFile, 3, 77}, {0, 42, 0}};
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> stream = WriteDirect(*settings, c.flags);
        int32_t fileID = 0;
        int64_t pathID = 0;
        // A reference takes 12 bytes here, a 4-byte file id at 44 and an 8-byte path id at 48. The
        // values are copied out with memcpy because the byte buffer gives no guarantee of their
        // alignment or type.
        memcpy(&fileID, &stream[44], 4);
        memcpy(&pathID, &stream[48], 8);
        EXPECT_EQ(c.fileID, fileID) << c.flags;
        EXPECT_EQ(c.pathID, pathID) << c.flags;
        PlayerSettings* read = NewPlayerTestObject<PlayerSettings>();
        // The stream is read with the flags it was written with, as the bytes themselves do not
        // say which of the two forms they hold.
        ReadDirect(*read, stream, c.flags);
        EXPECT_EQ(42, read->defaultCursor.instanceID) << c.flags;
        DeleteObject(read);
    }
    DeleteObject(settings);
}

TEST(PlayerSettingsTest, AspectRatiosAndOrientations)
{
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    settings->m_SupportedAspectRatios.sixteenToNine = false;
    settings->m_SupportedAspectRatios.others = false;
    // With 16:9 and "others" switched off, 1920 by 1080 fails by its own ratio, while a square and
    // a width of 0 fall under "others". 1300 by 1000 is 1.3 and not quite 4:3 (1.333), yet it
    // passes, so the comparison allows some tolerance.
    const struct
    {
        int32_t width, height;
        bool supported;
    } ratios[] = {{1920, 1080, false}, {1000, 1000, false}, {0, 1080, false}, {1024, 768, true}, {1300, 1000, true}, {1280, 800, true}};
    for (const auto& r : ratios)
        EXPECT_EQ(r.supported, settings->IsAspectRatioSupported(r.width, r.height)) << r.width << "x" << r.height;
    settings->m_SupportedAspectRatios.others = true;
    EXPECT_TRUE(settings->IsAspectRatioSupported(1000, 1000));
    EXPECT_TRUE(settings->IsAspectRatioSupported(0, 1080));
    // Switching "others" on does not let 16:9 back in: a ratio that has its own switch is decided
    // by that switch.
    EXPECT_FALSE(settings->IsAspectRatioSupported(1920, 1080));

    // Default orientation 4 is the case in which auto-rotation may not lose its last orientation.
    // Once 0 to 3 have been switched off one after another, orientation 0 is switched on again and
    // a message is logged. With default 1 they stay off and no such message appears.
    for (int32_t defaultOrientation : {4, 1})
    {
        settings->defaultScreenOrientation = defaultOrientation;
        PlayerLogCapture log;
        for (int32_t orientation = 0; orientation < 4; ++orientation)
            settings->SetAutoRotationAllowed(orientation, false);
        const bool rescued = defaultOrientation == 4;
        EXPECT_EQ(rescued, settings->GetAutoRotationAllowed(0));
        EXPECT_FALSE(settings->GetAutoRotationAllowed(3));
        EXPECT_EQ(rescued, log.Contains("all orientations are disabled for auto-rotation. Enabling Portrait"));
        // Valid orientations are 0 to 3. The setter ignores 5 with a message, and the getter
        // answers false for -1 with a message of its own.
        settings->SetAutoRotationAllowed(5, true);
        EXPECT_FALSE(settings->GetAutoRotationAllowed(-1));
        EXPECT_TRUE(log.Contains("orientation out of range, ignoring"));
        // The setter's text continues with a comma after "range", so looking for a line end or a
        // space there makes sure that the getter's message was logged too.
        EXPECT_TRUE(log.Contains("orientation out of range\n") || log.Contains("orientation out of range "));
        // Switches the four orientations back on so that the next round starts from the same
        // state.
        for (int32_t orientation = 0; orientation < 4; ++orientation)
            settings->SetAutoRotationAllowed(orientation, true);
    }
    {
        PlayerLogCapture log;
        // Mode 0 is not kept: the setter stores 1 in its place and logs that the requested mode is
        // deprecated.
        settings->SetMacFullscreenMode(0);
        EXPECT_EQ(1, settings->macFullscreenMode);
        EXPECT_TRUE(log.Contains("MacFullscreenMode.CaptureDisplay is deprecated and no longer supported."));
    }
    DeleteObject(settings);
}

TEST(PlayerSettingsTest, TheColourSpaceQueryAnswersThePlayerSettings)
{
    PlayerSettings::InitializeClass();
    // The query is installed but no player settings are registered yet, and the answer for that
    // case is -1.
    EXPECT_EQ(-1, GetActiveColorSpace());
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    GetManagerContext().SetManager(kManagerPlayerSettings, settings);
    EXPECT_EQ(0, GetActiveColorSpace());
    settings->SetActiveColorSpace(1);
    EXPECT_EQ(1, GetActiveColorSpace());
    // The settings are taken out of the manager table before they are deleted, so the query cannot
    // reach a deleted object.
    GetManagerContext().SetManager(kManagerPlayerSettings, nullptr);
    EXPECT_EQ(-1, GetActiveColorSpace());
    DeleteObject(settings);
    SetActiveColorSpaceQuery(nullptr);
}
