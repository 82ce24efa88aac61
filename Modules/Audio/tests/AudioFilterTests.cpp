/*
 * Checks the audio filter components at three levels: their fields alone, their serialized form,
 * and the sound they produce. The plain tests build detached filters with MakeFilter and release
 * them with DestroyFilter, so they need no sound system. The AudioFilterScene tests run an
 * AudioManager on a test device and attach filters to GameObjects, then read the FMOD unit's
 * parameters back or measure pulled output. Tests that write a filter's members directly must call
 * a method that passes them on, such as Update, before the unit can show them.
 */
#include "Modules/Audio/Public/AudioFilterComponents.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
    // Produces a filter that belongs to no GameObject and calls Reset, so tests start from the
    // default values. The caller owns the result and ends it with DestroyFilter, unless it hands
    // the filter to a GameObject.
    template<class T>
    T* MakeFilter()
    {
        T* filter = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        filter->Reset();
        return filter;
    }

    // Runs the main-thread cleanup before deleting, as DeleteObject needs a pointer that is still
    // valid during the cleanup. Use it for detached filters; those on a GameObject go with
    // DestroyObjectImmediate on that object.
    void DestroyFilter(Object* filter)
    {
        filter->CleanupOnMainThread();
        DeleteObject(filter);
    }

    // Lists the direct children of the root in tree order, without descending into nested types: a
    // curve counts as one name. The names are copied into strings, so the tree may be a temporary.
    std::vector<std::string> FieldNames(const TypeTree& tree)
    {
        std::vector<std::string> names;
        for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
            names.push_back(child.GetName());
        return names;
    }

    // Gives 0 for a name that is not in the tree, the same as for a field with no flags. A test
    // that expects a set bit therefore also fails when the field is missing.
    uint32_t FieldFlags(const TypeTree& tree, const char* name)
    {
        for (TypeTreeIterator child = tree.Root().FirstChild(); child; child = child.NextSibling())
            if (std::string(child.GetName()) == name)
                return child->m_MetaFlag;
        return 0;
    }

    // A low-pass filter as version 2 stored it: its curve against distance.
    struct StoredLowPassVersion2
    {
        // Differs from the default resonance of a fresh filter as the later check expects it, so
        // finding 2 after the read shows that the stored value arrived.
        float resonance = 2.0f;
        AnimationCurve curve;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The version has to be part of what is written, since it tells the reading filter
            // that the curve's times are distances. The names below must match the filter's stored
            // names for the values to find their fields.
            transfer.SetVersion(2);
            transfer.Transfer(resonance, "m_LowpassResonanceQ");
            transfer.Transfer(curve, "lowpassLevelCustomCurve");
        }
    };

    // Starts from -1, a value that no caller expects, so a getParameter call that fails without
    // writing its result cannot pass for a match.
    float Parameter(FMOD::DSP* dsp, int index)
    {
        float value = -1.0f;
        dsp->getParameter(index, &value, nullptr, 0);
        return value;
    }

    // A running sound system on the test device, with GameObjects made by the test.
    class AudioFilterScene : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The buffer size is set before Awake so that it is in place when the sound system
            // starts. If the system is missing, the fatal assertion skips the test body, but
            // TearDown still runs.
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override
        {
            // Order matters: the GameObjects go first because their sources may still use the
            // clip, then the clip, and last the manager whose sound system both depended on.
            for (GameObject* object : m_Objects)
                DestroyObjectImmediate(object);
            if (m_Clip != nullptr)
                DestroyTestClip(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
        }

        // With active set to false the caller can attach and set up components before activation.
        // The object is recorded for TearDown, so a test that destroys it earlier must also take
        // it out of m_Objects.
        GameObject* MakeObject(const char* name, bool active = true)
        {
            GameObject* object = CreateGameObjectWithHideFlags(name, false, 0, "Transform", nullptr);
            if (active)
                object->Activate();
            m_Objects.push_back(object);
            return object;
        }

        // A listener "Ear" with the filter component of class T, and a 2D speaker that
        // plays the clip; answers the pulled output over blocks.
        template<class T, class Setup>
        std::vector<float> PlayThroughListenerFilter(AudioClip* clip, int blocks, Setup setup)
        {
            GameObject* ear = MakeObject("Ear");
            AddComponent(*ear, &AudioListener::s_TypeRecord);
            T* filter = static_cast<T*>(AddComponent(*ear, &T::s_TypeRecord));
            // The setup writes plain members, which do not reach the FMOD unit by themselves; the
            // Update call after it passes them on before sound is pulled.
            setup(*filter);
            filter->Update();
            // The speaker stays inactive until its source has a clip. Nothing here calls a play
            // method, so activation has to find the source fully set up for the tone to start.
            GameObject* speaker = MakeObject("Speaker", false);
            AudioSource* source = static_cast<AudioSource*>(Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0,
                kMemBaseObject, CreationMode::Default));
            source->Reset();
            source->SetClip(clip);
            speaker->AddComponentInternal(source);
            speaker->Activate();
            // One manager update comes between activation and pulling, so the new source and
            // listener are taken up before the first block is rendered.
            m_Manager->Update();
            return PullOutput(m_Manager, blocks);
        }

        // Being a fixture member, the device exists before SetUp starts the manager and outlives
        // TearDown, which closes it.
        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        AudioClip* m_Clip = nullptr;
        std::vector<GameObject*> m_Objects;
    };
}

// Covers values below, above and inside the permitted ranges. CheckConsistency works on the
// members alone, so detached filters are enough.
TEST(AudioFilters, CheckConsistencyKeepsEveryFieldInItsRange)
{
    AudioEchoFilter* echo = MakeFilter<AudioEchoFilter>();
    AudioHighPassFilter* highPass = MakeFilter<AudioHighPassFilter>();
    AudioReverbFilter* reverb = MakeFilter<AudioReverbFilter>();
    AudioLowPassFilter* lowPass = MakeFilter<AudioLowPassFilter>();
    AudioChorusFilter* chorus = MakeFilter<AudioChorusFilter>();
    struct Case
    {
        // Points into one of the filters above, so those must stay alive until the table has been
        // walked.
        float* field;
        float given;
        float kept;
    };
    // Where given and kept are equal, as with the reflections delay of 5, the row checks that a
    // legal value is left alone. The low-pass resonance has two rows, one for each end: 0.5 rises
    // to 1 and 12 falls to 10.
    const Case cases[] = {
        {&highPass->m_CutoffFrequency, 30000.0f, 22000.0f},
        {&highPass->m_HighpassResonanceQ, 0.5f, 1.0f},
        {&reverb->m_ReflectionsDelay, 5.0f, 5.0f},
        {&reverb->m_ReverbLevel, 2500.0f, 2000.0f},
        {&reverb->m_DecayTime, 0.0f, 0.1f},
        {&lowPass->m_LowpassResonanceQ, 0.5f, 1.0f},
        {&lowPass->m_LowpassResonanceQ, 12.0f, 10.0f},
        {&chorus->m_Delay, 0.0f, 0.1f},
    };
    for (const Case& c : cases)
    {
        *c.field = c.given;
        // A row does not say which filter owns its field, so all four are checked in each round.
        // Only the row's own field is compared.
        highPass->CheckConsistency();
        reverb->CheckConsistency();
        lowPass->CheckConsistency();
        chorus->CheckConsistency();
        EXPECT_EQ(c.kept, *c.field) << c.given;
    }
    // The echo delay is an unsigned integer and cannot go through the float table. Its range is 10
    // to 5000: 7 becomes 10, 6000 becomes 5000 and 300 stays.
    for (auto [given, kept] : {std::pair{7u, 10u}, std::pair{6000u, 5000u}, std::pair{300u, 300u}})
    {
        echo->m_Delay = given;
        echo->CheckConsistency();
        EXPECT_EQ(kept, echo->m_Delay);
    }
    // The float setter drops the fraction instead of rounding: 299.9 gives 299, not 300.
    echo->SetDelay(299.9f);
    EXPECT_EQ(299u, echo->m_Delay);
    for (Object* filter : {static_cast<Object*>(echo), static_cast<Object*>(highPass), static_cast<Object*>(reverb), static_cast<Object*>(lowPass),
             static_cast<Object*>(chorus)})
        DestroyFilter(filter);
}

// Pins the order of the last fields only, so the fields that come from the base classes may change
// without failing this test. StoredFormsKeepTheirFieldsAndBytes compares the full lists.
TEST(AudioFilters, StoredFieldsKeepTheirFileOrder)
{
    AudioEchoFilter* echo = MakeFilter<AudioEchoFilter>();
    AudioReverbFilter* reverb = MakeFilter<AudioReverbFilter>();
    AudioLowPassFilter* lowPass = MakeFilter<AudioLowPassFilter>();
    const std::vector<std::string> echoFields = FieldNames(GenerateTree(*echo, "AudioEchoFilter"));
    const std::vector<std::string> echoTail(echoFields.end() - 4, echoFields.end());
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ((std::vector<std::string>{"m_Delay", "m_DecayRatio", "m_WetMix", "m_DryMix"}), echoTail);
    const TypeTree reverbTree = GenerateTree(*reverb, "AudioReverbFilter");
    const std::vector<std::string> reverbFields = FieldNames(reverbTree);
    const std::vector<std::string> reverbTail(reverbFields.end() - 3, reverbFields.end());
    EXPECT_EQ((std::vector<std::string>{"m_LFReference", "m_ReflectionsDelay", "m_ReverbPreset"}), reverbTail);
    // The mask isolates one bit, so other flags on the preset field do not affect the result.
    EXPECT_EQ(0x800000u, FieldFlags(reverbTree, "m_ReverbPreset") & 0x800000u);
    const std::vector<std::string> lowPassFields = FieldNames(GenerateTree(*lowPass, "AudioLowPassFilter"));
    EXPECT_EQ("m_LowpassResonanceQ", lowPassFields[lowPassFields.size() - 2]);
    EXPECT_EQ("lowpassLevelCustomCurve", lowPassFields.back());

    // Write, read, write gives the same bytes.
    echo->m_Delay = 321;
    echo->m_WetMix = 0.25f;
    const std::vector<uint8_t> first = WriteDirect(*echo);
    // The copy starts from the defaults, a delay of 500 and a wet mix of 1, so 321 and 0.25 can
    // only have come from the bytes just read.
    AudioEchoFilter* copy = MakeFilter<AudioEchoFilter>();
    ReadDirect(*copy, first);
    EXPECT_EQ(321u, copy->m_Delay);
    EXPECT_EQ(0.25f, copy->m_WetMix);
    EXPECT_EQ(first, WriteDirect(*copy));
    for (Object* filter : {static_cast<Object*>(echo), static_cast<Object*>(reverb), static_cast<Object*>(lowPass), static_cast<Object*>(copy)})
        DestroyFilter(filter);
}

namespace
{
    // Writes two lower-case digits per byte, high half first, in memory order. A failed comparison
    // then prints text that can be set against the expected string.
    std::string Hex(const std::vector<uint8_t>& bytes)
    {
        static const char kDigits[] = "0123456789abcdef";
        std::string text;
        for (uint8_t byte : bytes)
        {
            text += kDigits[byte >> 4];
            text += kDigits[byte & 15];
        }
        return text;
    }

    // The comma is chosen before the name is appended, so the first name gets none and an empty
    // tree gives an empty string.
    std::string JoinedFieldNames(const TypeTree& tree)
    {
        std::string text;
        for (const std::string& name : FieldNames(tree))
            text += (text.empty() ? "" : ",") + name;
        return text;
    }

    // Gives each listed parameter its own value (0.5, 1.5, 2.5, ...), then checks the
    // filter's field names and stored bytes and that reading them back writes them again.
    template<class T>
    void ExpectStoredForm(const char* typeName, std::initializer_list<float T::*> parameters, const char* fields, const char* bytes,
        void (*setOthers)(T&) = nullptr)
    {
        T* filter = MakeFilter<T>();
        float value = 0.5f;
        for (float T::*parameter : parameters)
        {
            filter->*parameter = value;
            value += 1.0f;
        }
        if (setOthers != nullptr)
            setOthers(*filter);
        EXPECT_EQ(fields, JoinedFieldNames(GenerateTree(*filter, typeName))) << typeName;
        const std::vector<uint8_t> stored = WriteDirect(*filter);
        EXPECT_EQ(bytes, Hex(stored)) << typeName;
        T* copy = MakeFilter<T>();
        ReadDirect(*copy, stored);
        EXPECT_EQ(stored, WriteDirect(*copy)) << typeName;
        DestroyFilter(copy);
        DestroyFilter(filter);
    }
}

// These strings are the compatibility contract for saved data: reordering, resizing or adding a
// field changes them, and data already stored would then no longer match.
TEST(AudioFilters, StoredFormsKeepTheirFieldsAndBytes)
{
    ExpectStoredForm<AudioHighPassFilter>("AudioHighPassFilter",
        {&AudioHighPassFilter::m_CutoffFrequency, &AudioHighPassFilter::m_HighpassResonanceQ}, "m_GameObject,m_Enabled,m_CutoffFrequency,m_HighpassResonanceQ",
        "000000000000000000000000010000000000003f0000c03f");
    // The dry mix is listed before the wet mix and so gets 1.5 and 2.5 respectively, while the
    // file stores the wet mix first. The delay has four different bytes, so a change in its byte
    // order would show.
    ExpectStoredForm<AudioEchoFilter>("AudioEchoFilter",
        {&AudioEchoFilter::m_DecayRatio, &AudioEchoFilter::m_DryMix, &AudioEchoFilter::m_WetMix}, "m_GameObject,m_Enabled,m_Delay,m_DecayRatio,m_WetMix,m_DryMix",
        "00000000000000000000000001000000040302010000003f000020400000c03f",
        [](AudioEchoFilter& echo) { echo.m_Delay = 0x01020304u; });
    ExpectStoredForm<AudioDistortionFilter>("AudioDistortionFilter", {&AudioDistortionFilter::m_DistortionLevel}, "m_GameObject,m_Enabled,m_DistortionLevel",
        "000000000000000000000000010000000000003f");
    ExpectStoredForm<AudioChorusFilter>("AudioChorusFilter",
        {&AudioChorusFilter::m_DryMix, &AudioChorusFilter::m_WetMix1, &AudioChorusFilter::m_WetMix2, &AudioChorusFilter::m_WetMix3,
            &AudioChorusFilter::m_Delay, &AudioChorusFilter::m_Rate, &AudioChorusFilter::m_Depth},
        "m_GameObject,m_Enabled,m_DryMix,m_WetMix1,m_WetMix2,m_WetMix3,m_Delay,m_Rate,m_Depth",
        "000000000000000000000000010000000000003f0000c03f0000204000006040000090400000b0400000d040");
    // The parameters are listed in the order of the unit's indices, which differs from the file
    // order in one place: the reflections delay is seventh here and gets 6.5, but is stored after
    // m_LFReference.
    ExpectStoredForm<AudioReverbFilter>("AudioReverbFilter",
        {&AudioReverbFilter::m_DryLevel, &AudioReverbFilter::m_Room, &AudioReverbFilter::m_RoomHF, &AudioReverbFilter::m_DecayTime,
            &AudioReverbFilter::m_DecayHFRatio, &AudioReverbFilter::m_ReflectionsLevel, &AudioReverbFilter::m_ReflectionsDelay,
            &AudioReverbFilter::m_ReverbLevel, &AudioReverbFilter::m_ReverbDelay, &AudioReverbFilter::m_Diffusion,
            &AudioReverbFilter::m_Density, &AudioReverbFilter::m_HFReference, &AudioReverbFilter::m_RoomLF,
            &AudioReverbFilter::m_LFReference},
        "m_GameObject,m_Enabled,m_DryLevel,m_Room,m_RoomHF,m_DecayTime,m_DecayHFRatio,m_ReflectionsLevel,m_ReverbLevel,m_ReverbDelay,m_Diffusion,m_Density,m_HFReference,m_RoomLF,m_LFReference,m_ReflectionsDelay,m_ReverbPreset",
        "000000000000000000000000010000000000003f0000c03f0000204000006040000090400000b0400000f0400000084100001841000028410000384100004841000058410000d0400d0c0b0a", [](AudioReverbFilter& reverb) { reverb.m_ReverbPreset = 0x0a0b0c0d; });
}

// Follows the low-pass curve through its forms: the level behind a cutoff frequency, curves set by
// a caller, the copy given out, and old data converted on Awake.
TEST(AudioFilters, LowPassLevelsCurvesAndOldDataNormalisation)
{
    AudioLowPassFilter* lowPass = MakeFilter<AudioLowPassFilter>();
    // The curve holds a level from 0 to 1 that maps linearly onto 10 to 22000 Hz, a span of 21990.
    // The default level of 0.22727273 gives about 5007.7 Hz. Below, 5 Hz is under the range and
    // ends at level 0, while 30000 Hz ends at 22000.
    EXPECT_FLOAT_EQ(10.0f + 0.22727273f * 21990.0f, lowPass->GetCutoffFrequency());
    lowPass->SetCutoffFrequency(5.0f);
    EXPECT_EQ(0.0f, lowPass->GetCustomCutoffCurve().GetKey(0).value);
    lowPass->SetCutoffFrequency(30000.0f);
    EXPECT_EQ(22000.0f, lowPass->GetCutoffFrequency());

    AnimationCurve curve;
    // Setting a curve scales its times so that the last key lands on 1. Here they are divided by
    // 50, so slopes must be multiplied by 50 to keep the shape: -0.02 becomes -1.
    const Keyframe keys[] = {Keyframe(0.0f, 1.0f, 0.0f, -0.02f), Keyframe(50.0f, 0.0f, -0.02f, 0.0f)};
    curve.Assign(keys, keys + 2);
    lowPass->SetCustomCutoffCurve(curve);
    EXPECT_EQ(1.0f, lowPass->GetCustomCutoffCurve().GetKey(1).time);
    EXPECT_FLOAT_EQ(-1.0f, lowPass->GetCustomCutoffCurve().GetKey(1).inSlope);
    // A curve ending at time 0 keeps its times.
    const Keyframe atZero[] = {Keyframe(-1.0f, 0.5f), Keyframe(0.0f, 0.25f)};
    // Scaling would divide by the last key's time, which is 0 here, so the curve has to come
    // through with its times untouched.
    curve.Assign(atZero, atZero + 2);
    lowPass->SetCustomCutoffCurve(curve);
    EXPECT_EQ(-1.0f, lowPass->GetCustomCutoffCurve().GetKey(0).time);
    EXPECT_EQ(0.0f, lowPass->GetCustomCutoffCurve().GetKey(1).time);
    // What scripts get: the finite keys, clamped at both ends, rotation order 4,
    // whatever the filter's curve says.
    const Keyframe withNaN[] = {Keyframe(0.0f, 0.5f), Keyframe(0.5f, std::nanf("")), Keyframe(1.0f, 0.25f)};
    // Assigning through the reference skips the scaling in SetCustomCutoffCurve and puts the odd
    // keys and settings straight into the filter's own curve.
    lowPass->GetCustomCutoffCurve().Assign(withNaN, withNaN + 3);
    lowPass->GetCustomCutoffCurve().SetPreInfinityInternal(kCurveWrapRepeat);
    lowPass->GetCustomCutoffCurve().SetRotationOrder(kRotationOrderXYZ);
    const AnimationCurve copy = lowPass->CopyCustomCutoffCurve();
    ASSERT_EQ(2, copy.GetKeyCount());
    EXPECT_EQ(0.25f, copy.GetKey(1).value);
    EXPECT_EQ(kCurveWrapClamp, copy.GetPreInfinityInternal());
    EXPECT_EQ(kCurveWrapClamp, copy.GetPostInfinityInternal());
    EXPECT_EQ(kRotationOrderZXY, copy.GetRotationOrder());
    // The clean-up applies to the copy alone; the filter's curve still has its NaN key.
    EXPECT_EQ(3, lowPass->GetCustomCutoffCurve().GetKeyCount());
    DestroyFilter(lowPass);

    // Version-2 data keeps distances: they are divided by the source's maximum distance on Awake.
    StoredLowPassVersion2 stored;
    const Keyframe distanceKeys[] = {Keyframe(0.0f, 1.0f), Keyframe(250.0f, 0.5f)};
    stored.curve.Assign(distanceKeys, distanceKeys + 2);
    GameObject* object = CreateGameObjectWithHideFlags("Old", false, 0, "Transform", nullptr);
    AudioSource* source =
        static_cast<AudioSource*>(Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    source->Reset();
    // This is the divisor for the old distances: the last key at 250 ends at 250 / 500 = 0.5. It
    // does not become 1, as it would in SetCustomCutoffCurve, which divides by the last key's
    // time.
    source->m_MaxDistance = 500.0f;
    object->AddComponentInternal(source);
    AudioLowPassFilter* old = MakeFilter<AudioLowPassFilter>();
    ReadThroughTree(*old, "AudioLowPassFilter", GenerateTree(stored, "AudioLowPassFilter"), WriteDirect(stored));
    // Reading only marks the curve, because the source's maximum distance is needed for the
    // conversion. The division waits for Awake, when the filter sits beside the source.
    EXPECT_EQ(1, old->m_CurveNeedsNormalizing);
    EXPECT_EQ(2.0f, old->m_LowpassResonanceQ);
    // Source and filter must both be on the object before Awake looks for the distance. From here
    // the object owns the filter, so destroying the object ends both and DestroyFilter is not
    // called.
    object->AddComponentInternal(old);
    old->Awake(0);
    EXPECT_EQ(0.5f, old->GetCustomCutoffCurve().GetKey(1).time);
    DestroyObjectImmediate(object);
}

TEST_F(AudioFilterScene, ReverbPresetsOverwriteTheirColumnsAndKeepTheRest)
{
    GameObject* object = MakeObject("Hall");
    AudioReverbFilter* reverb = static_cast<AudioReverbFilter*>(AddComponentWithoutChecks(*object, &AudioReverbFilter::s_TypeRecord));
    FMOD::DSP* dsp = reverb->GetDSP();
    ASSERT_NE(nullptr, dsp);
    // Dry level and reflections delay are not supplied by the preset, so these two values must
    // still be in the unit afterwards, at indices 0 and 6.
    reverb->m_DryLevel = -500.0f;
    reverb->m_ReflectionsDelay = 0.05f;
    // No Update call follows: choosing a preset must write the unit's parameters by itself.
    reverb->SetReverbPreset(5);
    EXPECT_EQ(-500.0f, Parameter(dsp, 0));
    EXPECT_EQ(-1000.0f, Parameter(dsp, 1));
    EXPECT_EQ(-6000.0f, Parameter(dsp, 2));
    EXPECT_EQ(0.5f, Parameter(dsp, 3));
    EXPECT_EQ(-1376.0f, Parameter(dsp, 5));
    EXPECT_EQ(0.05f, Parameter(dsp, 6));
    EXPECT_EQ(-1104.0f, Parameter(dsp, 7));
    EXPECT_EQ(250.0f, Parameter(dsp, 13));
    // A script's room level loses to the preset at the next update.
    reverb->m_Room = -200.0f;
    reverb->Update();
    EXPECT_EQ(-1000.0f, Parameter(dsp, 1));
    // 27 and −1 are the filter's own values.
    for (int32_t own : {27, -1})
    {
        // The room level is set before the preset is chosen, so both the unit and the member show
        // whether the call left it alone.
        reverb->m_Room = -321.0f;
        reverb->SetReverbPreset(own);
        EXPECT_EQ(-321.0f, Parameter(dsp, 1)) << own;
        EXPECT_EQ(-321.0f, reverb->m_Room);
    }
}

// Catches a filter that writes a value to the wrong index, then checks the defaults. Distinct
// values make a mix-up of two parameters visible.
TEST_F(AudioFilterScene, UpdateWritesEachParameterToItsUnitIndex)
{
    // The parameters as listed get 0.5, 1.5, 2.5, ...; expected: the unit's parameters
    // from index 0 on (a NaN: an index no parameter is written to).
    const float kNone = std::nanf("");
    // Takes members in the unit's order and expected values by index, and relies on the filter
    // already having a unit. The index also advances past a NaN entry, so later values stay
    // aligned.
    auto expectUnit = [&](auto* filter, auto parameters, std::initializer_list<float> unit) {
        float value = 0.5f;
        for (auto parameter : parameters)
        {
            filter->*parameter = value;
            value += 1.0f;
        }
        filter->Update();
        int index = 0;
        for (float expected : unit)
        {
            if (!std::isnan(expected))
            {
                EXPECT_EQ(expected, Parameter(filter->GetDSP(), index)) << filter->GetType()->className << " " << index;
            }
            ++index;
        }
    };
    GameObject* object = MakeObject("Units");
    // The argument serves to carry the filter type, from which both the type record and the
    // returned pointer type follow.
    auto add = [&](auto* type) { return static_cast<std::remove_pointer_t<decltype(type)>*>(AddComponentWithoutChecks(*object, &type->s_TypeRecord)); };
    auto* highPass = add(static_cast<AudioHighPassFilter*>(nullptr));
    auto* echo = add(static_cast<AudioEchoFilter*>(nullptr));
    auto* distortion = add(static_cast<AudioDistortionFilter*>(nullptr));
    auto* chorus = add(static_cast<AudioChorusFilter*>(nullptr));
    auto* reverb = add(static_cast<AudioReverbFilter*>(nullptr));
    // Components added to an active object get their unit at once. Checking all five here stops
    // the test before expectUnit would read through a null unit.
    for (AudioFilter* filter : {static_cast<AudioFilter*>(highPass), static_cast<AudioFilter*>(echo), static_cast<AudioFilter*>(distortion),
             static_cast<AudioFilter*>(chorus), static_cast<AudioFilter*>(reverb)})
        ASSERT_NE(nullptr, filter->GetDSP());
    expectUnit(highPass, std::initializer_list<float AudioHighPassFilter::*>{&AudioHighPassFilter::m_CutoffFrequency, &AudioHighPassFilter::m_HighpassResonanceQ},
        {0.5f, 1.5f});
    // The delay is not a float, so it is set by hand, before the Update inside expectUnit. The
    // unit wants it at index 0, has nothing written at index 2, and takes dry before wet at 3 and
    // 4.
    echo->m_Delay = 321;
    expectUnit(echo, std::initializer_list<float AudioEchoFilter::*>{&AudioEchoFilter::m_DecayRatio, &AudioEchoFilter::m_DryMix, &AudioEchoFilter::m_WetMix},
        {321.0f, 0.5f, kNone, 1.5f, 2.5f});
    expectUnit(distortion, std::initializer_list<float AudioDistortionFilter::*>{&AudioDistortionFilter::m_DistortionLevel}, {0.5f});
    expectUnit(chorus,
        std::initializer_list<float AudioChorusFilter::*>{&AudioChorusFilter::m_DryMix, &AudioChorusFilter::m_WetMix1, &AudioChorusFilter::m_WetMix2,
            &AudioChorusFilter::m_WetMix3, &AudioChorusFilter::m_Delay, &AudioChorusFilter::m_Rate, &AudioChorusFilter::m_Depth},
        {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f});
    // Holds only while the filter uses its own values: with a table preset, Update would write the
    // preset's room level and others over the numbers given here.
    expectUnit(reverb,
        std::initializer_list<float AudioReverbFilter::*>{&AudioReverbFilter::m_DryLevel, &AudioReverbFilter::m_Room, &AudioReverbFilter::m_RoomHF,
            &AudioReverbFilter::m_DecayTime, &AudioReverbFilter::m_DecayHFRatio, &AudioReverbFilter::m_ReflectionsLevel,
            &AudioReverbFilter::m_ReflectionsDelay, &AudioReverbFilter::m_ReverbLevel, &AudioReverbFilter::m_ReverbDelay,
            &AudioReverbFilter::m_Diffusion, &AudioReverbFilter::m_Density, &AudioReverbFilter::m_HFReference, &AudioReverbFilter::m_RoomLF,
            &AudioReverbFilter::m_LFReference},
        {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f, 12.5f, 13.5f});

    // Reset gives back each default.
    for (AudioFilter* filter : {static_cast<AudioFilter*>(highPass), static_cast<AudioFilter*>(echo), static_cast<AudioFilter*>(distortion),
             static_cast<AudioFilter*>(chorus), static_cast<AudioFilter*>(reverb)})
        filter->Reset();
    // Each member was given another value above, with few exceptions such as the distortion level
    // of 0.5, so these comparisons show that Reset writes them.
    EXPECT_EQ(5000.0f, highPass->m_CutoffFrequency);
    EXPECT_EQ(1.0f, highPass->m_HighpassResonanceQ);
    EXPECT_EQ(500u, echo->m_Delay);
    EXPECT_EQ((std::vector<float>{0.5f, 1.0f, 1.0f}), (std::vector<float>{echo->m_DecayRatio, echo->m_DryMix, echo->m_WetMix}));
    EXPECT_EQ(0.5f, distortion->m_DistortionLevel);
    EXPECT_EQ((std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 40.0f, 0.8f, 0.03f}),
        (std::vector<float>{chorus->m_DryMix, chorus->m_WetMix1, chorus->m_WetMix2, chorus->m_WetMix3, chorus->m_Delay, chorus->m_Rate, chorus->m_Depth}));
    EXPECT_EQ((std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f, 0.5f, -10000.0f, 0.0f, 0.0f, 0.04f, 100.0f, 100.0f, 5000.0f, 0.0f, 250.0f}),
        (std::vector<float>{reverb->m_DryLevel, reverb->m_Room, reverb->m_RoomHF, reverb->m_DecayTime, reverb->m_DecayHFRatio,
            reverb->m_ReflectionsLevel, reverb->m_ReflectionsDelay, reverb->m_ReverbLevel, reverb->m_ReverbDelay, reverb->m_Diffusion,
            reverb->m_Density, reverb->m_HFReference, reverb->m_RoomLF, reverb->m_LFReference}));
    EXPECT_EQ(AudioReverbFilter::kUserPreset, reverb->m_ReverbPreset);
}

// Walks one unit through its life: absent, created bypassed, enabled, bypassed again, and gone
// when the system closes.
TEST_F(AudioFilterScene, UnitsFollowTheComponentsEnabledStateAndAudioBeingOn)
{
    // A filter on an inactive GameObject has no unit until one is asked for; that one
    // starts bypassed when the component is disabled.
    GameObject* object = MakeObject("Quiet", false);
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponentWithoutChecks(*object, &AudioEchoFilter::s_TypeRecord));
    EXPECT_EQ(nullptr, echo->GetDSP());
    echo->SetEnabled(false);
    FMOD::DSP* dsp = echo->GetOrCreateDSP();
    ASSERT_NE(nullptr, dsp);
    // Before each query the variable holds the opposite of the expected answer, so a getBypass
    // call that writes nothing makes the test fail.
    bool bypass = false;
    dsp->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    // Written while the unit is bypassed; the later check for 250 shows that becoming enabled and
    // active passes on the stored values without an Update from the test.
    echo->m_Delay = 250;
    echo->SetEnabled(true);
    object->Activate();
    dsp->getBypass(&bypass);
    EXPECT_FALSE(bypass);
    EXPECT_EQ(250.0f, Parameter(dsp, 0)); // enabling applies the parameters
    echo->SetEnabled(false);
    dsp->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    EXPECT_EQ(dsp, echo->GetDSP()); // disabling only bypasses

    // The sound system's close frees every unit: the filter forgets its own.
    m_Manager->CloseFMOD();
    EXPECT_EQ(nullptr, echo->GetDSP());
}

// Uses no scene fixture, so no sound system is started. Asking for a unit must then give null, and
// AddToManager must cope with a filter that has neither a unit nor a GameObject.
TEST(AudioFiltersWithoutAudio, NoUnitIsEverMade)
{
    AudioEchoFilter* echo = MakeFilter<AudioEchoFilter>();
    EXPECT_EQ(nullptr, echo->GetOrCreateDSP());
    echo->AddToManager();
    EXPECT_EQ(nullptr, echo->GetDSP());
    DestroyFilter(echo);
}

// Compares the same 440 Hz tone through the same chain twice, with only the cutoff changed: at 10
// Hz the high-pass lets it through, at 5000 Hz it lies far below the cutoff.
TEST_F(AudioFilterScene, ListenerFiltersShapeWhatIsHeard)
{
    m_Clip = MakeToneClip("filter_tone", 440.0f, 0.5f, 0.5f, 48000, 0.5f);
    ASSERT_NE(nullptr, m_Clip);
    const std::vector<float> plain = PlayThroughListenerFilter<AudioHighPassFilter>(m_Clip, 80, [](AudioHighPassFilter& f) { f.m_CutoffFrequency = 10.0f; });
    // The first ear and speaker must be gone before the second run, or the unfiltered tone would
    // mix into it. Clearing the list keeps TearDown from destroying them a second time.
    for (GameObject* object : m_Objects)
        DestroyObjectImmediate(object);
    m_Objects.clear();
    const std::vector<float> filtered =
        PlayThroughListenerFilter<AudioHighPassFilter>(m_Clip, 80, [](AudioHighPassFilter& f) { f.m_CutoffFrequency = 5000.0f; });
    // Measures frames 4800 to 19200, or 0.1 s to 0.4 s at 48000 Hz, which leaves out the start of
    // playback and the filter's settling.
    const double plainLevel = ChannelRms(plain, 0, 4800, 19200);
    // Guards the division below and makes sure that the tone was heard at all, since two silent
    // runs would say nothing about the filter.
    ASSERT_GT(plainLevel, 0.1);
    // The level ratio in decibels: -20 means that at most a tenth of the plain amplitude remains.
    const double drop = 20.0 * std::log10(ChannelRms(filtered, 0, 4800, 19200) / plainLevel);
    EXPECT_LE(drop, -20.0);
}

TEST_F(AudioFilterScene, AListenerEchoRepeatsTheOnset)
{
    // 0.1 s of tone, then silence: with a 300 ms echo the tone comes back at 0.3 s.
    m_Clip = MakeToneClip("echo_tone", 440.0f, 0.1f, 0.5f, 48000, 0.9f);
    ASSERT_NE(nullptr, m_Clip);
    const std::vector<float> out = PlayThroughListenerFilter<AudioEchoFilter>(m_Clip, 160, [](AudioEchoFilter& f) {
        f.m_Delay = 300;
        f.m_DecayRatio = 0.5f;
    });
    // Output is interleaved stereo, so frame n has its left sample at n * 2 and there are size / 2
    // frames. Finding the first audible frame makes the later windows independent of start-up
    // latency.
    size_t onset = 0;
    while (onset < out.size() / 2 && std::fabs(out[onset * 2]) < 1e-3f)
        ++onset;
    // Also fails when the output is silent, because the search then runs to the last frame, well
    // past 4800.
    ASSERT_LT(onset, size_t(4800));
    // 300 ms at 48000 Hz: 0.3 * 48000 = 14400 frames.
    const size_t delay = 14400;
    // The tone lasts 4800 frames, so a window of 4000 stays inside it. The gap window, 6000 to
    // 13000, lies between the tone's end and the first echo at 14400.
    const double first = ChannelRms(out, 0, onset, onset + 4000);
    EXPECT_LT(ChannelRms(out, 0, onset + 6000, onset + 13000), first * 0.01); // the gap after the tone
    EXPECT_NEAR(first, ChannelRms(out, 0, onset + delay, onset + delay + 4000), first * 0.05);
    // The first echo returns at full level and the decay ratio of 0.5 halves the second, 28800
    // frames after the onset. The last window ends at onset + 32800, so the number of pulled
    // blocks must cover that.
    EXPECT_NEAR(first * 0.5, ChannelRms(out, 0, onset + 2 * delay, onset + 2 * delay + 4000), first * 0.05);
}
