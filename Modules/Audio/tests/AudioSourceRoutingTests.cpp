/*
 * Checks how a source's channel groups and filter units are wired into the mixer network, and that
 * the wiring can be heard. The fixture starts a manager on a test device and puts an idle source
 * on a GameObject; tests then change flags, add filters, or start and stop playback. Some follow
 * the network by asking groups for their parent and units for their output, others pull mixed
 * blocks and measure the level. The dry group feeds the wet group, where the filters sit, and the
 * wet group feeds one of the manager's groups.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
    class AudioSourceRouting : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            // Set before Awake, after which the sound system exists; the frame counts in the tests
            // rely on 256 frames per block.
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            m_Object = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
            m_Source = static_cast<AudioSource*>(AddComponentWithoutChecks(*m_Object, &AudioSource::s_TypeRecord));
            m_Source->Reset();
            // Cleared before the object is activated, so that activation starts no playback.
            m_Source->m_PlayOnAwake = false;
            m_Object->Activate();
        }
        void TearDown() override
        {
            // The object goes first because its source may still use the clip, and the clip goes
            // before the manager whose system played it.
            DestroyObjectImmediate(m_Object);
            if (m_Clip != nullptr)
                DestroyTestClip(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
        }

        static FMOD::ChannelGroup* Parent(FMOD::ChannelGroup* group)
        {
            FMOD::ChannelGroup* parent = nullptr;
            group->getParentGroup(&parent);
            return parent;
        }
        static FMOD::DSP* Head(FMOD::ChannelGroup* group)
        {
            FMOD::DSP* head = nullptr;
            group->getDSPHead(&head);
            return head;
        }
        // Gives the unit that a unit feeds, or null when it is not connected. Comparing it with a
        // group's head shows whether a filter is the last one in that group's chain.
        static FMOD::DSP* Output(FMOD::DSP* dsp)
        {
            FMOD::DSP* output = nullptr;
            dsp->getOutput(0, &output, nullptr);
            return output;
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        GameObject* m_Object = nullptr;
        AudioSource* m_Source = nullptr;
        AudioClip* m_Clip = nullptr;
    };
}

TEST_F(AudioSourceRouting, TheTwoFlagsChooseOneOfTheFourOutputGroups)
{
    m_Source->SetupGroups();
    ASSERT_NE(nullptr, m_Source->m_dryGroup);
    char name[32] = {};
    m_Source->m_dryGroup->getName(name, 32);
    EXPECT_STREQ("ASrcDryGroup", name);
    EXPECT_EQ(m_Source->m_wetGroup, Parent(m_Source->m_dryGroup));
    struct Case
    {
        bool bypassListenerEffects, ignoreListenerVolume;
        FMOD::ChannelGroup* group;
    };
    const Case cases[] = {
        {false, false, m_Manager->GetChannelGroupFXUseVolume()},
        {false, true, m_Manager->GetChannelGroupFXIgnoreVolume()},
        {true, false, m_Manager->GetChannelGroupNoFXUseVolume()},
        {true, true, m_Manager->GetChannelGroupNoFXIgnoreVolume()},
    };
    for (const Case& c : cases)
    {
        m_Source->SetIgnoreListenerVolume(c.ignoreListenerVolume);
        m_Source->SetBypassListenerEffects(c.bypassListenerEffects);
        EXPECT_EQ(c.group, Parent(m_Source->m_wetGroup)) << c.bypassListenerEffects << c.ignoreListenerVolume;
    }
    // A mixer group that does not resolve plays into "FX_UseVol".
    m_Source->SetIgnoreListenerVolume(false);
    m_Source->SetBypassListenerEffects(false);
    m_Source->SetOutputAudioMixerGroup(123456);
    EXPECT_EQ(m_Manager->GetChannelGroupFXUseVolume(), Parent(m_Source->m_wetGroup));
}

TEST_F(AudioSourceRouting, FiltersSitInTheWetGroupAndBypassEffectsGoesAroundThem)
{
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponentWithoutChecks(*m_Object, &AudioEchoFilter::s_TypeRecord));
    m_Source->SetupGroups();
    ASSERT_NE(nullptr, echo->GetDSP());
    EXPECT_EQ(Head(m_Source->m_wetGroup), Output(echo->GetDSP()));

    // A filter added to the GameObject later joins at once ("OnDidAddComponent").
    AudioLowPassFilter* lowPass = static_cast<AudioLowPassFilter*>(AddComponent(*m_Object, &AudioLowPassFilter::s_TypeRecord));
    ASSERT_NE(nullptr, lowPass);
    ASSERT_NE(nullptr, lowPass->GetDSP());
    EXPECT_EQ(Head(m_Source->m_wetGroup), Output(lowPass->GetDSP()));
    // The new filter is inserted next to the head, so the chain now runs echo, low pass, head.
    EXPECT_EQ(lowPass->GetDSP(), Output(echo->GetDSP()));

    m_Source->SetBypassEffects(true);
    // The dry group now plays straight into the output group, so the sound goes past the wet group
    // and its filters.
    EXPECT_EQ(m_Manager->GetChannelGroupFXUseVolume(), Parent(m_Source->m_dryGroup));
    EXPECT_EQ(Head(m_Source->m_wetGroup), Output(lowPass->GetDSP())); // the units stay where they were
    m_Source->SetBypassEffects(false);
    EXPECT_EQ(m_Source->m_wetGroup, Parent(m_Source->m_dryGroup));
}

TEST_F(AudioSourceRouting, ASourcesHighPassIsHeard)
{
    m_Clip = MakeToneClip("routing_tone", 440.0f, 0.5f, 0.5f, 48000, 0.0f);
    ASSERT_NE(nullptr, m_Clip);
    m_Source->SetClip(m_Clip);
    m_Source->Play(0.0);
    m_Manager->Update();
    // 40 blocks of 256 frames make 10240, of which the first 2048 are left out as a settling time.
    // Both pulls together take 20480 frames, about 0.43 s at 48000, so the 0.5 s tone still sounds
    // during the second.
    const double plain = ChannelRms(PullOutput(m_Manager, 40), 0, 2048, 10240);
    ASSERT_GT(plain, 0.1);
    AudioHighPassFilter* highPass = static_cast<AudioHighPassFilter*>(AddComponent(*m_Object, &AudioHighPassFilter::s_TypeRecord));
    ASSERT_NE(nullptr, highPass);
    const double filtered = ChannelRms(PullOutput(m_Manager, 40), 0, 2048, 10240);
    // -20 dB means at most a tenth of the unfiltered level.
    EXPECT_LE(20.0 * std::log10(filtered / plain), -20.0);
}

TEST_F(AudioSourceRouting, AnEchoRingsOnAfterTheClipEnds)
{
    m_Clip = MakeToneClip("echo_end_tone", 440.0f, 0.2f, 0.5f, 48000, 0.0f);
    ASSERT_NE(nullptr, m_Clip);
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponentWithoutChecks(*m_Object, &AudioEchoFilter::s_TypeRecord));
    // In milliseconds, and longer than the 0.2 s tone, so the tone and its echo do not overlap.
    echo->m_Delay = 300;
    echo->Update();
    m_Source->SetClip(m_Clip);
    m_Source->Play(0.0);
    std::vector<float> out;
    // 40 rounds of 5 blocks give 51200 frames, a little over a second. The manager is updated in
    // each round, so the test would fail if an update took the echo out as soon as the clip ended.
    for (int frame = 0; frame < 40; ++frame)
    {
        m_Manager->Update();
        const std::vector<float> blocks = PullOutput(m_Manager, 5);
        out.insert(out.end(), blocks.begin(), blocks.end());
    }
    // The tone ends at 0.2 s; its echo sounds from 0.3 s to 0.5 s, then falls.
    EXPECT_GT(ChannelRms(out, 0, 14400 + 2400, 24000 - 2400), 0.1);
    EXPECT_LT(ChannelRms(out, 0, 24000 + 2400, 28800), 0.1);
}

// A source left with nothing to play takes its filter units out of the network; the
// next play, a restart or a one-shot, puts them back in the wet group.
TEST_F(AudioSourceRouting, StoppingTakesTheFilterUnitsOutAndPlayingPutsThemBack)
{
    m_Clip = MakeToneClip("units_tone", 440.0f, 0.5f);
    ASSERT_NE(nullptr, m_Clip);
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponentWithoutChecks(*m_Object, &AudioEchoFilter::s_TypeRecord));
    m_Source->SetClip(m_Clip);
    m_Source->Play(0.0);
    // SetupGroups is not called here: Play itself creates the unit and connects it.
    ASSERT_NE(nullptr, echo->GetDSP());
    EXPECT_EQ(Head(m_Source->m_wetGroup), Output(echo->GetDSP()));
    m_Source->Play(0.0); // a restart: the old voice goes, the new one finds the units
    EXPECT_EQ(Head(m_Source->m_wetGroup), Output(echo->GetDSP()));
    m_Source->Stop(true);
    EXPECT_EQ(nullptr, Output(echo->GetDSP()));
    m_Source->PlayOneShot(*m_Clip, 1.0f);
    EXPECT_EQ(Head(m_Source->m_wetGroup), Output(echo->GetDSP()));
    m_Source->Stop(true);
    EXPECT_EQ(nullptr, Output(echo->GetDSP()));
}
