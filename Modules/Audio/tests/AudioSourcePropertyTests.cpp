/*
 * Checks how an audio source bounds its settings, stores its custom curves and computes roll-off,
 * on sources that belong to no GameObject. Each test produces a source, calls setters or writes
 * fields directly, reads the result back and destroys the source itself. Spread, reverb zone mix
 * and spatial blend live in curves, so the tests look at the keys as well as at the getters. The
 * roll-off test also needs an audio manager, whose scale enters the result.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/DestroyObject.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Produces a source by hand and resets it, so that a test starts from the default settings.
    // The caller owns the result and hands it to DestroyPropertySource.
    AudioSource* MakePropertySource()
    {
        AudioSource* source =
            static_cast<AudioSource*>(Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        source->Reset();
        return source;
    }

    void DestroyPropertySource(AudioSource* source)
    {
        source->CleanupOnMainThread();
        DeleteObject(source);
    }
}

TEST(AudioSourceProperties, SettersKeepTheirBounds)
{
    AudioSource* source = MakePropertySource();
    source->SetVolume(1.5f);
    EXPECT_EQ(1.0f, source->GetVolume());
    source->SetPriority(-4);
    EXPECT_EQ(0, source->GetPriority());
    source->SetDopplerLevel(7.0f);
    EXPECT_EQ(5.0f, source->GetDopplerLevel());
    source->SetPanStereo(-2.0f);
    EXPECT_EQ(-1.0f, source->GetPanStereo());
    source->SetMinDistance(-3.0f);
    EXPECT_EQ(0.0f, source->GetMinDistance());
    source->SetMinDistance(1.0f);
    source->SetMaxDistance(0.5f);
    EXPECT_EQ(1.0f, source->GetMaxDistance());
    // A minimum above the maximum is kept; the next ApplyAllSettings raises the maximum.
    source->SetMinDistance(8.0f);
    EXPECT_EQ(8.0f, source->GetMinDistance());
    EXPECT_EQ(1.0f, source->GetMaxDistance());

    // Spread is stored as a fraction of 360 degrees: 720 is bounded to 360 and kept as key value
    // 1, which the getter turns back into 360.
    source->SetSpread(720.0f);
    EXPECT_EQ(1.0f, source->m_SpreadCustomCurve.GetKey(0).value);
    EXPECT_EQ(360.0f, source->GetSpread());
    source->SetReverbZoneMix(2.0f);
    EXPECT_FLOAT_EQ(1.1f, source->GetReverbZoneMix());
    const Keyframe keys[] = {Keyframe(0.0f, 0.1f), Keyframe(0.5f, 0.9f), Keyframe(1.0f, 0.2f)};
    source->m_PanLevelCustomCurve.Assign(keys, keys + 3);
    source->SetSpatialBlend(0.3f);
    ASSERT_EQ(1, source->m_PanLevelCustomCurve.GetKeyCount());
    EXPECT_EQ(0.0f, source->m_PanLevelCustomCurve.GetKey(0).time);
    EXPECT_FLOAT_EQ(0.3f, source->GetSpatialBlend());
    DestroyPropertySource(source);
}

TEST(AudioSourceProperties, OnlyTheSpatialBlendFlattensACurveThatAlreadyStartsAtTheValue)
{
    AudioSource* source = MakePropertySource();
    struct Case
    {
        const char* name;
        AnimationCurve AudioSource::*curve;
        void (AudioSource::*set)(float);
        float value;       // given to the setter
        float firstKey;    // what it stores
        int keysAfterSame; // keys left after setting the value the curve starts at
    };
    // Spread shows why value and firstKey differ: 180 degrees is stored as 0.5. Setting the value
    // already in key 0 keeps the three keys in the first two rows but not for the spatial blend.
    const Case cases[] = {
        {"reverb zone mix", &AudioSource::m_ReverbZoneMixCustomCurve, &AudioSource::SetReverbZoneMix, 1.0f, 1.0f, 3},
        {"spread", &AudioSource::m_SpreadCustomCurve, &AudioSource::SetSpread, 180.0f, 0.5f, 3},
        {"spatial blend", &AudioSource::m_PanLevelCustomCurve, &AudioSource::SetSpatialBlend, 0.25f, 0.25f, 1},
    };
    for (const Case& c : cases)
    {
        AnimationCurve& curve = source->*c.curve;
        const Keyframe keys[] = {Keyframe(0.0f, c.firstKey), Keyframe(0.5f, 0.1f), Keyframe(1.0f, 0.0f)};
        curve.Assign(keys, keys + 3);
        (source->*c.set)(c.value);
        EXPECT_EQ(c.keysAfterSame, curve.GetKeyCount()) << c.name;
        // Another value always becomes the single key.
        (source->*c.set)(0.0f);
        ASSERT_EQ(1, curve.GetKeyCount()) << c.name;
        EXPECT_EQ(0.0f, curve.GetKey(0).value) << c.name;
        // An empty curve grows its key even for the value its getter reads.
        curve.Assign(keys, keys);
        (source->*c.set)(0.0f);
        EXPECT_EQ(1, curve.GetKeyCount()) << c.name;
    }
    DestroyPropertySource(source);
}

TEST(AudioSourceProperties, CustomCurvesAreNormalisedAndEqualOnesChangeNothing)
{
    AudioSource* source = MakePropertySource();
    source->SetMaxDistance(500.0f);
    AnimationCurve curve;
    // The last key lies at 250, so storing the curve divides the times by 250 and they run from 0
    // to 1. The roll-off lookup then divides by the maximum distance: 250 / 500 = 0.5, which is
    // time 125 on the curve as given.
    const Keyframe keys[] = {Keyframe(0.0f, 1.0f), Keyframe(250.0f, 0.0f)};
    curve.Assign(keys, keys + 2);
    const float atHalf = curve.Evaluate(125.0f);
    source->SetCustomCurve(AudioSource::kCustomRolloffCurve, curve);
    EXPECT_EQ(1, source->cache.settingsStamp);
    EXPECT_EQ(0.0f, source->m_RolloffCustomCurve.GetKey(0).time);
    EXPECT_EQ(1.0f, source->m_RolloffCustomCurve.GetKey(1).time);
    source->SetRolloffMode(2);
    EXPECT_FLOAT_EQ(atHalf, source->CalculateRolloff(250.0f));
    // The stored curve again: no change, no new stamp.
    const AnimationCurve stored = source->GetCustomCurve(AudioSource::kCustomRolloffCurve);
    source->SetCustomCurve(AudioSource::kCustomRolloffCurve, stored);
    EXPECT_EQ(1, source->cache.settingsStamp);
    // A curve whose last key lies at time 0 keeps its times (and its single key's value).
    AnimationCurve single;
    const Keyframe one(0.0f, 0.75f);
    single.Assign(&one, &one + 1);
    source->SetCustomCurve(AudioSource::kSpatialBlendCurve, single);
    EXPECT_EQ(0.0f, source->m_PanLevelCustomCurve.GetKey(0).time);
    EXPECT_EQ(0.75f, source->GetSpatialBlend());
    EXPECT_EQ(1, source->cache.settingsStamp); // only the roll-off curve stamps
    // Copies drop keys that are not finite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Keyframe broken[] = {Keyframe(0.0f, 1.0f), Keyframe(nan, 0.5f)};
    source->m_ReverbZoneMixCustomCurve.Assign(broken, broken + 2);
    EXPECT_EQ(1, source->GetCustomCurve(AudioSource::kReverbZoneMixCurve).GetKeyCount());
    // An index that names no curve gives an empty curve.
    EXPECT_EQ(0, source->GetCustomCurve(7).GetKeyCount());
    DestroyPropertySource(source);
}

TEST(AudioSourceProperties, RolloffByModeDistanceAndScale)
{
    // CalculateRolloff takes its scale from the manager, which is therefore made before the source
    // and destroyed after it.
    AudioManager* manager = MakeAudioManagerInSlot();
    AudioSource* source = MakePropertySource();
    struct Case
    {
        int32_t mode;
        float minDistance, maxDistance, scale, distance, expected;
    };
    // Mode 0 gives 1 inside the minimum distance, then falls: with minimum 1 and scale 2, distance
    // 4 gives 1 / (1 + 2 * (4 - 1)) = 1 / 7. Mode 1 falls linearly, (10 - 2.5) / 10 = 0.75, and is
    // 0 past the maximum or when both bounds are equal. Mode 2 looks up distance / maximum in the
    // curve and gives 0 for a maximum of 0. Mode 3 does not attenuate here.
    const Case cases[] = {
        {0, 1.0f, 500.0f, 1.0f, 0.5f, 1.0f},       {0, 1.0f, 500.0f, 1.0f, 4.0f, 0.25f}, {0, 1.0f, 500.0f, 2.0f, 4.0f, 1.0f / 7.0f},
        {0, 0.0f, 500.0f, 1.0f, 0.0f, 0.0f},       {1, 2.0f, 2.0f, 1.0f, 1.0f, 0.0f},    {1, 0.0f, 10.0f, 1.0f, 2.5f, 0.75f},
        {1, 0.0f, 10.0f, 1.0f, 20.0f, 0.0f},       {2, 0.0f, 0.0f, 1.0f, 3.0f, 0.0f},    {2, 0.0f, 100.0f, 1.0f, 50.0f, 0.5f},
        {3, 1.0f, 500.0f, 1.0f, 100.0f, 1.0f},
    };
    // Both tangents are -1, the slope between the two keys, so the curve is a straight line and
    // gives 0.5 at the middle.
    const Keyframe line[] = {Keyframe(0.0f, 1.0f, -1.0f, -1.0f), Keyframe(1.0f, 0.0f, -1.0f, -1.0f)};
    source->m_RolloffCustomCurve.Assign(line, line + 2);
    for (const Case& c : cases)
    {
        // The fields are written directly, past the setters and their bounds, so each row reaches
        // the calculation exactly as listed.
        source->m_RolloffMode = c.mode;
        source->m_MinDistance = c.minDistance;
        source->m_MaxDistance = c.maxDistance;
        manager->m_RolloffScale = c.scale;
        EXPECT_FLOAT_EQ(c.expected, source->CalculateRolloff(c.distance)) << c.mode << " " << c.distance;
    }
    DestroyPropertySource(source);
    DestroyAudioManagerInSlot(manager);
}

TEST(AudioSourceProperties, ExtensionPropertiesOfAnEmptyStore)
{
    AudioSource* source = MakePropertySource();
    float value = 0.0f;
    EXPECT_EQ(0, source->GetNumExtensionProperties());
    // Index -1 and index 0 are both out of range in an empty store and read as 0.
    EXPECT_EQ(0, source->ReadExtensionName(-1));
    EXPECT_EQ(0, source->ReadExtensionName(0));
    EXPECT_FALSE(source->ReadExtensionProperty(1, 1, &value));
    DestroyPropertySource(source);
}
