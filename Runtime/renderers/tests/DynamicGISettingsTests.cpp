// The GI settings record: its defaults, the realtime test, and the writable accessor
// unsharing the lightmap settings' record from render jobs that hold it.

#include "Runtime/renderers/LightmapSettings.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"

#include <gtest/gtest.h>

TEST(GISettingsTest, DefaultsAndTheRealtimeTest)
{
    const GISettings defaults;
    EXPECT_EQ(defaults.m_BounceScale, 1.0f);
    EXPECT_EQ(defaults.m_IndirectOutputScale, 1.0f);
    EXPECT_EQ(defaults.m_AlbedoBoost, 1.0f);
    EXPECT_EQ(defaults.m_TemporalCoherenceThreshold, 1.0f);
    EXPECT_EQ(defaults.m_EnvironmentLightingMode, 0u);
    EXPECT_TRUE(defaults.m_EnableBakedLightmaps);
    EXPECT_TRUE(defaults.m_EnableRealtimeLightmaps);

    struct Case
    {
        bool realtime, baked;
        uint32_t mode;
        bool usesRealtime;
    };
    // Without realtime lightmaps the answer is false in every row. With them, mode 1 gives false
    // only where baked lightmaps are on too; where those are off, the mode makes no difference.
    const Case cases[] = {
        {false, false, 0, false},
        {false, true, 0, false},
        {false, false, 1, false},
        {true, true, 0, true},
        {true, true, 1, false},
        {true, false, 1, true},
        {true, false, 0, true},
    };
    for (const Case& c : cases)
    {
        GISettings settings;
        settings.m_EnableRealtimeLightmaps = c.realtime;
        settings.m_EnableBakedLightmaps = c.baked;
        settings.m_EnvironmentLightingMode = c.mode;
        EXPECT_EQ(settings.UsesRealtimeGI(), c.usesRealtime) << c.realtime << c.baked << c.mode;
    }
}

TEST(GISettingsTest, TheWritableAccessorUnsharesTheLightmapSettingsRecord)
{
    LightmapSettings* lightmaps = NewTestObject<LightmapSettings>();
    lightmaps->Reset();
    // Written before anyone else holds the record; 3 is the value the held record must still show
    // at the end.
    lightmaps->GetWritableGISettings().m_AlbedoBoost = 3.0f;

    // Plays the part of a render job: this reference makes the record shared, so the next writable
    // access has to copy it.
    SharedLightmapSettingsData* held = lightmaps->AcquireSharedData();
    // Only reading through the accessor still leaves the held record behind.
    EXPECT_EQ(GetWritableDynamicGISettings(*lightmaps).m_AlbedoBoost, 3.0f);
    EXPECT_NE(&lightmaps->GetSharedData(), held);
    // The settings let go of the old record when they moved to the copy, which leaves the test's
    // reference.
    EXPECT_EQ(held->referenceCount.load(), 1);

    // This goes to the copy, so the settings show 5 and the held record stays at 3.
    GetWritableDynamicGISettings(*lightmaps).m_AlbedoBoost = 5.0f;
    EXPECT_EQ(held->m_GISettings.m_AlbedoBoost, 3.0f);
    EXPECT_EQ(lightmaps->GetSharedData().m_GISettings.m_AlbedoBoost, 5.0f);
    // An unshared record is written in place.
    const SharedLightmapSettingsData* own = &lightmaps->GetSharedData();
    GetWritableDynamicGISettings(*lightmaps).m_BounceScale = 2.0f;
    EXPECT_EQ(&lightmaps->GetSharedData(), own);
    // Gives up the last reference to the old record; the settings have been using the new one.
    held->Release();
    DestroyObjectImmediate(lightmaps);
}
