// Quality levels: the built-in levels, consistency clamps, the stored form with its
// older versions, and choosing and applying the current level.

#include "Runtime/renderers/tests/RendererTestSupport.h"

#include "Runtime/services/PlayerPrefs.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/serialization/core/TypeTree.h"

#include <cmath>
#include <cstring>

namespace
{
// At namespace scope because the refresh hook is a plain function and carries no state of its own.
// SetUp sets it back to zero.
int s_Refreshes = 0;
void CountRefresh()
{
    ++s_Refreshes;
}

class QualitySettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Selecting a level writes to the preferences, so each test starts from an empty store and
        // leaves an empty one.
        PlayerPrefs::ResetStore();
        s_Refreshes = 0;
        QualitySettings::SetBackBufferRefreshForTests(CountRefresh);
        // Saved before any level can be applied, since applying one overwrites these values in the
        // shared LOD manager.
        lodBias = GetLODGroupManager().lodBias;
        maximumLODLevel = GetLODGroupManager().maximumLODLevel;
        settings = NewTestObject<QualitySettings>();
        settings->Reset();
    }
    void TearDown() override
    {
        // The hook is removed so that later tests do not go on counting refreshes here.
        QualitySettings::SetBackBufferRefreshForTests(nullptr);
        DestroyObjectImmediate(settings);
        PlayerPrefs::ResetStore();
        // A level applied by a test leaves its LOD settings to the tests after it.
        GetLODGroupManager().lodBias = lodBias;
        GetLODGroupManager().maximumLODLevel = maximumLODLevel;
    }
    QualitySettings* settings = nullptr;
    float lodBias = 1.0f;
    int32_t maximumLODLevel = 0;
};

// Looks at direct children only, not deeper. With no match it returns an empty iterator, which
// tests as false.
TypeTreeIterator FindChild(TypeTreeIterator node, const char* name)
{
    for (TypeTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        if (strcmp(child.GetName(), name) == 0)
            return child;
    return TypeTreeIterator();
}

TEST_F(QualitySettingsTest, ResetGivesTheSixBuiltInLevels)
{
    ASSERT_EQ(settings->GetLevelCount(), 6);
    // A reset selects the last level, so tests that do not choose one start at index 5.
    EXPECT_EQ(settings->GetCurrentIndex(), 5);
    const char* names[] = {"Very Low", "Low", "Medium", "High", "Very High", "Ultra"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(settings->GetLevel(i).name.c_str(), names[i]);
    EXPECT_EQ(settings->GetLevel(5).particleRaycastBudget, 4096);
    EXPECT_FLOAT_EQ(settings->GetLevel(4).lodBias, 1.5f);
    EXPECT_EQ(settings->GetLevel(3).shadowCascades, 2);
    EXPECT_FLOAT_EQ(settings->GetLevel(5).shadowCascade4Split.z, 0.46666667f);
}

TEST_F(QualitySettingsTest, AnEmptyListGetsOneHighLevel)
{
    settings->GetLevelsForWriting().clear();
    // The current index was 5 before the list was emptied; with one level left it has to come down
    // to 0.
    settings->CheckConsistency();
    ASSERT_EQ(settings->GetLevelCount(), 1);
    EXPECT_STREQ(settings->GetLevel(0).name.c_str(), "High");
    EXPECT_EQ(settings->GetLevel(0).pixelLightCount, 2);
    EXPECT_EQ(settings->GetCurrentIndex(), 0);
}

TEST_F(QualitySettingsTest, ConsistencyClampsEveryField)
{
    // Cascades drop to the nearest of 1, 2 and 4, with 1 as the minimum: 3 becomes 2 and 5 becomes
    // 4. Anti-aliasing drops to 0, 2, 4 or 8: 3 becomes 2, 6 becomes 4, 1 becomes 0 and 16 stops
    // at 8. The LOD bias has a floor of 0.01. NaN must end there too, though a plain "less than"
    // test is false for it and would let it through.
    struct Case
    {
        int32_t cascades;
        int32_t cascadesAfter;
        int32_t antiAliasing;
        int32_t antiAliasingAfter;
        float lodBias;
        float lodBiasAfter;
    };
    const Case cases[] = {
        {3, 2, 3, 2, 0.0f, 0.01f},
        {5, 4, 6, 4, -1.0f, 0.01f},
        {0, 1, 16, 8, NAN, 0.01f},
        {4, 4, 1, 0, 0.02f, 0.02f},
    };
    for (const Case& c : cases)
    {
        QualitySetting& level = settings->GetLevelsForWriting()[0];
        level.shadowCascades = c.cascades;
        level.antiAliasing = c.antiAliasing;
        level.lodBias = c.lodBias;
        level.vSyncCount = 9;
        level.maximumLODLevel = -3;
        level.textureQuality = 11;
        settings->CheckConsistency();
        EXPECT_EQ(level.shadowCascades, c.cascadesAfter);
        EXPECT_EQ(level.antiAliasing, c.antiAliasingAfter);
        EXPECT_FLOAT_EQ(level.lodBias, c.lodBiasAfter);
        EXPECT_EQ(level.vSyncCount, 4);
        EXPECT_EQ(level.maximumLODLevel, 0);
        EXPECT_EQ(level.textureQuality, 10);
    }
    // Index 3 is the last of four levels. Once the list shrinks to three it points past the end,
    // and the check moves it to 2.
    settings->GetLevelsForWriting().resize_initialized(4);
    settings->SetCurrentIndex(3, false);
    settings->GetLevelsForWriting().resize_initialized(3);
    settings->CheckConsistency();
    EXPECT_EQ(settings->GetCurrentIndex(), 2);
}

TEST_F(QualitySettingsTest, OneLowLevelStreamsAs104Bytes)
{
    // The tail is erased before the first element, so index 2 still means the third level. What
    // remains is the second one, "Low".
    settings->GetLevelsForWriting().erase(settings->GetLevelsForWriting().begin() + 2, settings->GetLevelsForWriting().end());
    settings->GetLevelsForWriting().erase(settings->GetLevelsForWriting().begin());
    ASSERT_STREQ(settings->GetLevel(0).name.c_str(), "Low");
    const std::vector<uint8_t> bytes = WriteObject(*settings);
    // m_CurrentQuality, the count, the level, m_StrippedMaximumLODLevel.
    EXPECT_EQ(bytes.size(), 4u + 4u + 104u + 4u);
    QualitySettings* loaded = NewTestObject<QualitySettings>();
    ReadObject(*loaded, bytes);
    // Writing the loaded object again must give the same bytes, which would catch a field that is
    // written but not read back.
    EXPECT_EQ(WriteObject(*loaded), bytes);
    DestroyObjectImmediate(loaded);
}

TEST_F(QualitySettingsTest, OlderVersionsAreConverted)
{
    const char* oldNames[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    // Old names go in so that the version 4 read below can be seen to replace them: "Fastest"
    // comes back as "Very Low".
    for (int i = 0; i < 6; ++i)
        settings->GetLevelsForWriting()[size_t(i)].name = oldNames[i];
    settings->SetCurrentIndex(1, false);
    const std::vector<uint8_t> bytes = WriteObject(*settings);
    TypeTree tree = GenerateObjectTree(*settings);

    // The bytes stay the same for every read here; only the version marked in the tree selects the
    // conversion.
    tree.Root()->m_Version = 4;
    QualitySettings* v4 = NewTestObject<QualitySettings>();
    ReadObjectThroughTree(*v4, tree, bytes);
    ASSERT_EQ(v4->GetLevelCount(), 6);
    EXPECT_STREQ(v4->GetLevel(0).name.c_str(), "Very Low");
    EXPECT_STREQ(v4->GetLevel(5).name.c_str(), "Ultra");
    // The stored index was 1, so the conversion changes the selection as well as the names.
    EXPECT_EQ(v4->GetCurrentIndex(), 3);

    tree.Root()->m_Version = 2;
    QualitySettings* v2 = NewTestObject<QualitySettings>();
    ReadObjectThroughTree(*v2, tree, bytes);
    ASSERT_EQ(v2->GetLevelCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v2->GetLevel(i).shadowProjection, 0);

    // A level of version 1 takes its vertical sync from "syncToVBL".
    TypeTree levelTree = GenerateObjectTree(*settings);
    levelTree.Root()->m_Version = 5;
    // The list and its elements carry separate versions: the root is marked 5 and only the level
    // type inside the array is marked 1.
    TypeTreeIterator element = FindChild(levelTree.Root(), "m_QualitySettings").ArrayElement();
    element->m_Version = 1;
    // Renaming the field makes the softParticles value of each level arrive as "syncToVBL". It is
    // on in level 4 and off in level 0, hence the sync counts of 1 and 0.
    levelTree.SetName(FindChild(element, "softParticles"), "syncToVBL");
    QualitySettings* v1 = NewTestObject<QualitySettings>();
    ReadObjectThroughTree(*v1, levelTree, bytes);
    EXPECT_EQ(v1->GetLevel(4).vSyncCount, 1);
    EXPECT_EQ(v1->GetLevel(0).vSyncCount, 0);
    DestroyObjectImmediate(v1);
    DestroyObjectImmediate(v2);
    DestroyObjectImmediate(v4);
}

TEST_F(QualitySettingsTest, SelectionClampsAndStoresThePreference)
{
    struct Case
    {
        int32_t requested;
        int32_t selected;
    };
    const Case cases[] = {{-5, 0}, {99, 5}, {2, 2}};
    for (const Case& c : cases)
    {
        settings->SetCurrentIndex(c.requested, false);
        EXPECT_EQ(settings->GetCurrentIndex(), c.selected);
        // The preference holds the clamped index, not the requested one: asking for 99 stores 5.
        EXPECT_EQ(PlayerPrefs::GetInt("QuarnGraphicsQuality", -1), c.selected);
    }
    // Names are compared with case, so "high" finds nothing and the selection stays at 2.
    EXPECT_FALSE(settings->SetQualityLevelByName("high", false));
    EXPECT_EQ(settings->GetCurrentIndex(), 2);
    EXPECT_TRUE(settings->SetQualityLevelByName("High", false));
    EXPECT_EQ(settings->GetCurrentIndex(), 3);
}

TEST_F(QualitySettingsTest, BackBufferRefreshesOnlyWhenAsked)
{
    // Levels 3 and 4 differ in anti-aliasing; 2 and 3 in neither.
    settings->SetCurrentIndex(3, true);
    EXPECT_EQ(s_Refreshes, 1);
    // Anti-aliasing differs here, but the false argument holds the refresh back. Going back to
    // level 3 with true then refreshes.
    settings->SetCurrentIndex(4, false);
    EXPECT_EQ(s_Refreshes, 1);
    settings->SetCurrentIndex(3, true);
    EXPECT_EQ(s_Refreshes, 2);
    settings->SetCurrentIndex(2, true);
    EXPECT_EQ(s_Refreshes, 2);
    settings->SetAntiAliasing(3);
    EXPECT_EQ(settings->GetCurrent().antiAliasing, 2);
    EXPECT_EQ(s_Refreshes, 2);
    // 7 is clamped to 4, which changes the value and refreshes. Setting 4 again changes nothing,
    // so the count stays at 3.
    settings->SetVSyncCount(7);
    EXPECT_EQ(settings->GetCurrent().vSyncCount, 4);
    EXPECT_EQ(s_Refreshes, 3);
    settings->SetVSyncCount(4);
    EXPECT_EQ(s_Refreshes, 3);
    // Each of these lies below its minimum and is raised to it: 1 to 2, 0 to 1 and 0 to 0.1.
    settings->SetAsyncUploadBufferSize(1);
    settings->SetAsyncUploadTimeSlice(0);
    settings->SetResolutionScalingFixedDPIFactor(0.0f);
    EXPECT_EQ(settings->GetCurrent().asyncUploadBufferSize, 2);
    EXPECT_EQ(settings->GetCurrent().asyncUploadTimeSlice, 1);
    EXPECT_FLOAT_EQ(settings->GetCurrent().resolutionScalingFixedDPIFactor, 0.1f);
}

TEST_F(QualitySettingsTest, ApplyingPushesTheLODSettings)
{
    settings->SetStrippedMaximumLODLevel(2);
    // The false argument concerns only the back buffer; the LOD settings are pushed all the same.
    settings->SetCurrentIndex(4, false);
    EXPECT_FLOAT_EQ(GetLODGroupManager().lodBias, 1.5f);
    // The world is playing in the player: the stripped level is the floor.
    EXPECT_EQ(GetLODGroupManager().maximumLODLevel, 2);
    settings->SetStrippedMaximumLODLevel(0);
    // Applies the current level again, now without a floor, so the level's own maximum of 0 comes
    // through.
    settings->ApplySettings();
    EXPECT_EQ(GetLODGroupManager().maximumLODLevel, 0);
    GetLODGroupManager().lodBias = 1.0f;
}

TEST_F(QualitySettingsTest, AwakeTakesTheStoredPreferenceWithoutRewritingIt)
{
    settings->GetLevelsForWriting().resize_initialized(4);
    // 12 is past the last of the four levels, so Awake selects 3. The store keeps 12, so the
    // stored choice is not lost to a shorter list.
    PlayerPrefs::SetInt("QuarnGraphicsQuality", 12);
    settings->Awake(kAwakeFromLoad);
    EXPECT_EQ(settings->GetCurrentIndex(), 3);
    EXPECT_EQ(PlayerPrefs::GetInt("QuarnGraphicsQuality", 0), 12);
    GetLODGroupManager().lodBias = 1.0f;
}
} // namespace
