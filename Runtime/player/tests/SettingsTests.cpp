#include "Runtime/player/settings/BuildSettings.h"
#include "Runtime/player/settings/PlayerSettings.h"
#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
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
    EXPECT_STREQ("level1", build->SceneFileNameAt(1).c_str());
    EXPECT_STREQ("level2", build->SceneFileNameFor(EngineString("menu")).c_str());
    EXPECT_TRUE(build->SceneFileNameAt(3).empty());
    EXPECT_TRUE(build->SceneFileNameAt(-1).empty());
    EXPECT_STREQ("Cave", build->SceneNameAt(1).c_str());
    EXPECT_STREQ("Levels/Cave", BuildSettings::SceneLookupName(EngineString("ASSETS/Levels/Cave.quarn")).c_str());
    {
        PlayerLogCapture log;
        EXPECT_EQ(-1, build->RequireSceneIndex(EngineString("Nowhere")));
        EXPECT_TRUE(log.Contains("Level Nowhere couldn't be found because it has not been added to the build settings."));
    }
    DeleteObject(build);

    BuildSettings* empty = NewPlayerTestObject<BuildSettings>();
    empty->Awake(0);
    EXPECT_EQ(-1, empty->FindSceneIndex(EngineString("Cave")));
    EXPECT_TRUE(empty->sceneFileNames.empty());
    DeleteObject(empty);
}

TEST(BuildSettingsTest, SceneNamesBecomeAssetPaths)
{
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
    const std::vector<uint8_t> stream = WriteDirect(*old);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BuildSettings* read = NewPlayerTestObject<BuildSettings>();
            ReadDirect(*read, stream);
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    DeleteObject(old);
}

TEST(BuildSettingsTest, RoundTripsThroughTheWriterAndBothReaders)
{
    BuildSettings* build = SampleBuild();
    build->m_Version = "2017.2.0f3";
    build->preloadedPlugins.push_back(EngineString("plugin"));
    build->buildTags.push_back(EngineString("tag"));
    build->buildGUID = GUID(1, 2, 3, 4);
    build->hasSoftShadows = false;
    build->hasClusterRendering = true;
    build->m_GraphicsAPIs.push_back(17);
    build->m_GraphicsAPIs.push_back(4);
    const TypeRecord* gameObject = FindOrCreateTypeByClassID(1);
    const TypeRecord* unknown = FindOrCreateTypeByClassID(987654);
    build->runtimeClassHashes.push_back(BuildSettings::ClassHash{unknown, Hash128(7, 8)});
    build->runtimeClassHashes.push_back(BuildSettings::ClassHash{gameObject, Hash128(5, 6)});
    build->scriptHashes.push_back(BuildSettings::ScriptHash{Hash128(1, 1), Hash128(2, 2)});
    build->scriptHashes.push_back(BuildSettings::ScriptHash{Hash128(3, 0), Hash128(4, 4)});
    const std::vector<uint8_t> stream = WriteDirect(*build);
    const TypeTree tree = GenerateTree(*build, "BuildSettings");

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
        EXPECT_EQ(Hash128(), read->GetRuntimeClassHash(&BuildSettings::s_TypeRecord));
        EXPECT_EQ(Hash128(4, 4), read->GetScriptHash(Hash128(3, 0)));
        EXPECT_EQ(Hash128(), read->GetScriptHash(Hash128(2, 2)));
        DeleteObject(read);
    }
    DeleteObject(build);
}

TEST(BuildSettingsTest, ATreeWithoutVersionKeepsTheOldDefault)
{
    BuildSettings* read = NewPlayerTestObject<BuildSettings>();
    EXPECT_STREQ("1.6.0", read->m_Version.c_str());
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
    const SplashScreenSettings& splash = settings->GetSplashScreenSettings();
    EXPECT_TRUE(splash.m_ShowQuarnSplashScreen);
    EXPECT_FLOAT_EQ(31.0f / 255.0f, splash.m_SplashScreenBackgroundColor.g);
    EXPECT_EQ(1, splash.m_SplashScreenLogoStyle);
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
        // The tree reader leaves the padding after the last field unread.
        EXPECT_EQ(stream.size(), (used + 3) & ~size_t(3)) << reader;
        EXPECT_STREQ("My Co.", read->companyName.c_str());
        EXPECT_STREQ("Game", read->productName.c_str());
        EXPECT_EQ(1280, read->defaultScreenWidth);
        EXPECT_FALSE(read->defaultIsNativeResolution);
        EXPECT_EQ(4, read->m_StackTraceTypes[5]);
        if (reader == 0)
        {
            EXPECT_FALSE(read->mobileMTRenderingBaked);
        }
        const SplashScreenSettings& readSplash = read->GetSplashScreenSettings();
        EXPECT_FALSE(readSplash.m_ShowQuarnSplashScreen);
        EXPECT_FLOAT_EQ(0.5f, readSplash.m_SplashScreenOverlayOpacity);
        ASSERT_EQ(1u, readSplash.m_SplashScreenLogos.size());
        EXPECT_FLOAT_EQ(2.0f, readSplash.m_SplashScreenLogos[0].duration);
        DeleteObject(read);
    }
    DeleteObject(settings);
}

TEST(PlayerSettingsTest, TheOldSplashColourOfVersion12ReadsAsTheNewDefault)
{
    PlayerSettings* settings = NewPlayerTestObject<PlayerSettings>();
    const SettingsColor oldDefault{34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f};
    const SettingsColor other{0.25f, 0.5f, 0.75f, 1.0f};
    for (int version : {12, 15})
    {
        for (const SettingsColor& colour : {oldDefault, other})
        {
            settings->GetSplashScreenSettings().m_SplashScreenBackgroundColor = colour;
            const std::vector<uint8_t> stream = WriteDirect(*settings);
            TypeTree tree = GenerateTree(*settings, "PlayerSettings");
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
