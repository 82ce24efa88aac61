/*
 * Checks a source's stored data and its playback. The data tests work on a bare source: defaults,
 * the bounds CheckConsistency applies, a write and read round trip, and the upgrade of settings
 * stored by versions 1 and 2. The playback tests use a fixture that starts a manager, writes a
 * one-second sound bank to a temporary file and points a clip at it. There, time moves in two
 * ways: the manager's Update starts and follows voices, and Pull mixes blocks so that play
 * positions advance.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // Produces a source with default settings that belongs to no GameObject. Unless it is then
    // added to one, the test has to end with DestroySource.
    AudioSource* MakeSource()
    {
        AudioSource* source = static_cast<AudioSource*>(
            Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        source->Reset();
        return source;
    }

    void DestroySource(AudioSource* source)
    {
        source->CleanupOnMainThread();
        DeleteObject(source);
    }

    float Key(const AnimationCurve& curve, int index) { return curve.GetKey(index).value; }

    // Holds one manager, one clip and at most one speaker object. A source made by MakeSpeaker
    // belongs to that object and is destroyed with it in TearDown, so tests must not destroy it
    // themselves; a source from MakeSource alone is theirs to destroy.
    class AudioSourcePlayback : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, GetSoundManager());
            // One second of a mono sine at 44100 samples per second. At 0.06 radians per sample it
            // runs at about 421 Hz.
            std::vector<int16_t> samples(44100);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = int16_t(8000.0 * std::sin(double(i) * 0.06));
            SoundBankSubSound sub{2, 1, 44100, samples.data(), uint32_t(samples.size()), 0, 0};
            dynamic_array<uint8_t> bank;
            ASSERT_TRUE(WriteSoundBank(&sub, 1, bank));
            // The bank goes through a real file because the clip finds its samples by path and
            // size. The file must be closed before the clip is used, or buffered bytes could still
            // be missing from it.
            const std::string path = ::testing::TempDir() + "source_clip.resource";
            FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(bank.data(), 1, bank.size(), file);
            std::fclose(file);
            m_Clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            m_Clip->m_Resource.m_Source = EngineString(path.c_str());
            m_Clip->m_Resource.m_Size = bank.size();
            // These fields are filled in by hand and must agree with the bank written above: 44100
            // mono samples at 44100 per second last 1.0 s.
            m_Clip->m_Frequency = 44100;
            m_Clip->m_Channels = 1;
            m_Clip->m_Length = 1.0f;
        }
        void TearDown() override
        {
            // Tests that never call MakeSpeaker leave this null. The object is destroyed before
            // the clip, since its source may still be playing it.
            if (m_Object != nullptr)
                DestroyObjectImmediate(m_Object);
            m_Clip->CleanupOnMainThread();
            DeleteObject(m_Clip);
            DestroyAudioManagerInSlot(m_Manager);
        }

        // A GameObject "Speaker" with a source of the clip, play-on-awake as asked.
        AudioSource* MakeSpeaker(bool playOnAwake)
        {
            m_Object = CreateGameObjectWithHideFlags("Speaker", false, 0, "Transform", nullptr);
            AudioSource* source = MakeSource();
            // The flag and the clip are set before the component is added and the object
            // activated, because activation is what acts on play-on-awake.
            source->m_PlayOnAwake = playOnAwake;
            source->SetClip(m_Clip);
            m_Object->AddComponentInternal(source);
            m_Object->Activate();
            return source;
        }

        // Mixes the given number of blocks and throws the samples away; the point is to move the
        // play positions on. The buffer holds 256 frames of two channels, which must match the
        // block size set in SetUp.
        void Pull(int blocks)
        {
            std::vector<float> block(256 * 2);
            for (int i = 0; i < blocks; ++i)
                m_Manager->GetFMODSystem()->mixPulledBlock(block.data());
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        AudioClip* m_Clip = nullptr;
        GameObject* m_Object = nullptr;
    };
}

TEST(AudioSourceData, ResetGivesTheDefaults)
{
    AudioSource* source = MakeSource();
    EXPECT_EQ(1.0f, source->m_Volume);
    EXPECT_EQ(1.0f, source->m_Pitch);
    EXPECT_EQ(128, source->m_Priority);
    EXPECT_EQ(1.0f, source->m_MinDistance);
    EXPECT_EQ(500.0f, source->m_MaxDistance);
    EXPECT_EQ(0, source->m_RolloffMode);
    EXPECT_TRUE(source->m_PlayOnAwake);
    EXPECT_FALSE(source->m_Loop || source->m_Mute || source->m_Spatialize || source->m_BypassEffects);
    // The default roll-off curve runs from value 1 at time 0 to value 0 at time 1, so its times
    // are already normalised distances.
    ASSERT_EQ(2, source->m_RolloffCustomCurve.GetKeyCount());
    EXPECT_EQ(1.0f, Key(source->m_RolloffCustomCurve, 0));
    EXPECT_EQ(1.0f, source->m_RolloffCustomCurve.GetKey(1).time);
    EXPECT_EQ(0.0f, Key(source->m_RolloffCustomCurve, 1));
    EXPECT_EQ(0.0f, Key(source->m_PanLevelCustomCurve, 0));
    EXPECT_EQ(0.0f, Key(source->m_SpreadCustomCurve, 0));
    EXPECT_EQ(1.0f, Key(source->m_ReverbZoneMixCustomCurve, 0));
    DestroySource(source);
}

TEST(AudioSourceData, ConsistencyBoundsEverySetting)
{
    AudioSource* source = MakeSource();
    // The fields are set directly to values out of range, as loaded data might hold them, since
    // the setters would have bounded several of them.
    source->m_MinDistance = 3.0f;
    source->m_MaxDistance = 2.0f;
    source->m_Volume = 1.5f;
    source->m_Priority = 300;
    source->m_Pitch = -5.0f;
    source->m_DopplerLevel = 7.0f;
    Keyframe reverb(0.0f, 1.05f);
    source->m_ReverbZoneMixCustomCurve.Assign(&reverb, &reverb + 1);
    source->CheckConsistency();
    // A maximum not above the minimum is raised to just over it, 3 + 0.000001, so the range
    // between the two does not become zero.
    EXPECT_EQ(3.000001f, source->m_MaxDistance);
    EXPECT_EQ(1.0f, source->m_Volume);
    EXPECT_EQ(256, source->m_Priority);
    EXPECT_EQ(-3.0f, source->m_Pitch);
    EXPECT_EQ(5.0f, source->m_DopplerLevel);
    // The reverb mix may go up to 1.1 rather than 1, so 1.05 stays as it is, while 2 is cut to 1.1
    // further down.
    EXPECT_EQ(1.05f, Key(source->m_ReverbZoneMixCustomCurve, 0));
    reverb.value = 2.0f;
    source->m_ReverbZoneMixCustomCurve.Assign(&reverb, &reverb + 1);
    source->m_MinDistance = -1.0f;
    source->CheckConsistency();
    EXPECT_EQ(1.1f, Key(source->m_ReverbZoneMixCustomCurve, 0));
    EXPECT_EQ(0.0f, source->m_MinDistance);
    DestroySource(source);
}

TEST(AudioSourceData, WriteReadWriteIsIdentical)
{
    AudioSource* source = MakeSource();
    // The values differ from the defaults, so a field lost on the way would show up in the second
    // write.
    source->m_AudioClip.instanceID = 42;
    source->m_OutputAudioMixerGroup.instanceID = 7;
    source->m_Volume = 0.25f;
    source->m_Loop = true;
    source->m_Priority = 3;
    source->m_Pan2D = -0.5f;
    source->m_RolloffMode = 2;
    source->m_BypassReverbZones = true;
    const Keyframe keys[] = {Keyframe(0.0f, 1.0f, 0.5f, -0.5f), Keyframe(0.5f, 0.25f), Keyframe(1.0f, 0.0f)};
    source->m_RolloffCustomCurve.Assign(keys, keys + 3);
    const std::vector<uint8_t> first = WriteDirect(*source);

    AudioSource* copy = MakeSource();
    // The reader must consume exactly as many bytes as were written; a smaller or larger count
    // would mean that the two directions disagree on the layout.
    EXPECT_EQ(first.size(), ReadDirect(*copy, first));
    EXPECT_EQ(first, WriteDirect(*copy));
    EXPECT_EQ(42, copy->m_AudioClip.instanceID);
    EXPECT_EQ(3, copy->m_RolloffCustomCurve.GetKeyCount());
    // Data in the current layout needs no upgrade, unlike the two older layouts below.
    EXPECT_FALSE(copy->m_NeedsLegacyUpgrade);
    DestroySource(copy);
    DestroySource(source);
}

namespace
{
    // Source settings as older versions stored them.
    struct StoredVersion1
    {
        ReferenceByID<kAudioClipReferenceTypeString> clip;
        bool playOnAwake = true;
        float volume = 1.0f, pitch = 1.0f, minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 1.0f;
        bool loop = false;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            // The version number is what lets the reader choose its upgrade path. The same
            // Transfer produces both the type tree and the bytes, so the two agree on names, types
            // and order.
            transfer.SetVersion(1);
            transfer.Transfer(clip, "m_audioClip");
            transfer.Transfer(playOnAwake, "m_PlayOnAwake");
            transfer.Transfer(volume, "m_Volume");
            transfer.Transfer(pitch, "m_Pitch");
            transfer.Transfer(minVolume, "m_MinVolume");
            transfer.Transfer(maxVolume, "m_MaxVolume");
            transfer.Transfer(rolloffFactor, "m_RolloffFactor");
            transfer.Transfer(loop, "Loop");
        }
    };

    // Holds just the three fields that the version 2 upgrade test looks at; the source reads
    // whatever the tree describes.
    struct StoredVersion2
    {
        float maxDistance = 50.0f;
        AnimationCurve rolloff, reverb;
        template<class TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            transfer.SetVersion(2);
            transfer.Transfer(maxDistance, "MaxDistance");
            transfer.Transfer(rolloff, "rolloffCustomCurve");
            transfer.Transfer(reverb, "reverbZoneMixCustomCurve");
        }
    };
}

TEST(AudioSourceData, Version1RolloffBecomesACustomCurve)
{
    StoredVersion1 stored;
    const TypeTree tree = GenerateTree(stored, "AudioSource");
    AudioSource* source = MakeSource();
    // Reading through the tree matches the stored fields by name, so the old layout need not look
    // like the current one.
    ReadThroughTree(*source, "AudioSource", tree, WriteDirect(stored));
    source->CheckConsistency();
    EXPECT_TRUE(source->m_NeedsLegacyUpgrade);
    EXPECT_EQ(2, source->m_RolloffMode);
    std::vector<float> times;
    for (int i = 0; i < source->m_RolloffCustomCurve.GetKeyCount(); ++i)
        times.push_back(source->m_RolloffCustomCurve.GetKey(i).time);
    std::vector<float> expected{0.0f};
    // The expected times start at 0, double from 0.1 and end at 500. The last doubling below 500
    // is 0.1 * 4096 = 409.6; the next, 819.2, ends the loop. That makes 15 keys, with times in
    // plain distance units rather than 0 to 1.
    for (float d = 0.1f; d < 500.0f; d *= 2.0f)
        expected.push_back(d);
    expected.push_back(500.0f);
    EXPECT_EQ(expected, times);
    EXPECT_NEAR(409.6f, times[times.size() - 2], 1e-3f);
    EXPECT_EQ(1.0f, Key(source->m_RolloffCustomCurve, 0));
    EXPECT_EQ(1.0f, Key(source->m_RolloffCustomCurve, 1)); // 0.1: under 1, full volume
    // With a stored roll-off factor of 1 the volume is 1 / distance, cut to 1 for short distances:
    // 1 / 0.1 would be 10, and 1 / 500 is 0.002.
    EXPECT_NEAR(1.0f / 500.0f, Key(source->m_RolloffCustomCurve, int(times.size()) - 1), 1e-7f);
    DestroySource(source);
}

TEST(AudioSourceData, Version2CurvesAreScaledToNormalisedDistance)
{
    StoredVersion2 stored;
    const Keyframe keys[] = {Keyframe(0.0f, 1.0f), Keyframe(25.0f, 0.5f)};
    stored.rolloff.Assign(keys, keys + 2);
    stored.reverb.Assign(keys, keys + 2);
    const TypeTree tree = GenerateTree(stored, "AudioSource");
    AudioSource* source = MakeSource();
    ReadThroughTree(*source, "AudioSource", tree, WriteDirect(stored));
    EXPECT_TRUE(source->m_NeedsLegacyUpgrade);
    EXPECT_EQ(50.0f, source->m_MaxDistance);
    // The roll-off time is divided by the stored maximum distance: 25 / 50 = 0.5.
    EXPECT_EQ(0.5f, source->m_RolloffCustomCurve.GetKey(1).time);
    EXPECT_EQ(25.0f, source->m_ReverbZoneMixCustomCurve.GetKey(1).time); // not scaled
    DestroySource(source);
}

TEST(AudioSourceData, InvalidPitchesChangeNothing)
{
    AudioSource* source = MakeSource();
    AudioLogCapture log;
    // Both calls must leave the default pitch of 1 alone and log a message, each with its own
    // text.
    source->SetPitch(std::numeric_limits<float>::quiet_NaN());
    source->SetPitch(std::numeric_limits<float>::infinity());
    EXPECT_EQ(1.0f, source->m_Pitch);
    EXPECT_TRUE(log.Has("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!"));
    EXPECT_TRUE(log.Has("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!"));
    source->SetPitch(-1.0f); // no clip: applied
    EXPECT_EQ(-1.0f, source->m_Pitch);
    DestroySource(source);
}

// A movie's audio takes pitches from 0 to 3 only; another clip keeps what it is given.
TEST_F(AudioSourcePlayback, AMoviesAudioTakesPitchesFrom0To3)
{
    // Lives on the stack, and the clip is given a pointer to it, so it has to be detached before
    // the test ends.
    MoviePlayback movie;
    movie.SetAudioFormat(2, 44100);
    AudioClip* clip = static_cast<AudioClip*>(Object::Produce(&AudioClip::s_TypeRecord, &AudioClip::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    clip->EnsureLegacyData();
    AudioSource* source = MakeSource();
    source->SetClip(clip);
    // The rows with a movie are bounded to 0 and 3. The others keep even 5, so SetPitch does not
    // apply the limit of 3 that CheckConsistency puts on the size of a pitch.
    const struct
    {
        bool movie;
        float asked, kept;
    } cases[] = {{true, -1.0f, 0.0f}, {true, 5.0f, 3.0f}, {true, 2.5f, 2.5f}, {false, 5.0f, 5.0f}, {false, -1.0f, -1.0f}};
    for (const auto& c : cases)
    {
        clip->SetMoviePlayback(c.movie ? &movie : nullptr);
        source->SetPitch(c.asked);
        EXPECT_EQ(c.kept, source->m_Pitch) << c.movie << " " << c.asked;
    }
    // Detached before the clip is cleaned up, so that the clip does not touch the movie while it
    // is being destroyed.
    clip->SetMoviePlayback(nullptr);
    DestroySource(source);
    clip->CleanupOnMainThread();
    DeleteObject(clip);
}

TEST_F(AudioSourcePlayback, ADisabledSourceRefusesToPlay)
{
    // This source was never added to a GameObject, and Play treats it as disabled: it logs a
    // message and starts nothing.
    AudioSource* source = MakeSource();
    AudioLogCapture log;
    source->Play(0.0);
    EXPECT_TRUE(log.Has("Can not play a disabled audio source"));
    EXPECT_FALSE(source->IsPlaying());
    DestroySource(source);
}

TEST_F(AudioSourcePlayback, PlayOnAwakeWithoutListenerStartsAtTheFirstUpdate)
{
    AudioSource* source = MakeSpeaker(true);
    // Activation merely notes the wish to play; the manager's first update turns it into a
    // scheduled voice, and the second one starts it.
    EXPECT_TRUE(source->m_PendingPlayOnAwake);
    EXPECT_FALSE(source->IsPlaying());
    m_Manager->Update();
    EXPECT_FALSE(source->m_PendingPlayOnAwake);
    EXPECT_TRUE(source->IsPlaying()); // scheduled: started by the next update
    m_Manager->Update();
    Pull(4);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_GT(source->GetTimeSamples(), 0u);
}

TEST_F(AudioSourcePlayback, PlayResumesAPausedSourceWhereItWas)
{
    AudioSource* source = MakeSpeaker(false);
    source->Play(0.0);
    m_Manager->Update();
    Pull(8);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    const uint32_t at = source->GetTimeSamples();
    EXPECT_GT(at, 0u);
    // The instance is remembered to prove that Play resumes the paused voice. A new voice would
    // show up as another instance, or as a position back at the start.
    SoundChannelInstance* channel = source->m_Channel.GetInstance();
    source->Play(0.0);
    EXPECT_EQ(channel, source->m_Channel.GetInstance());
    EXPECT_EQ(at, source->GetTimeSamples());
    EXPECT_TRUE(source->IsPlaying());
    source->Stop(true);
    EXPECT_FALSE(source->IsPlaying());
    // Stopping also takes the source out of the manager's active list, so later updates do not
    // visit it.
    EXPECT_FALSE(source->m_ActiveNode.IsLinked());
}

TEST_F(AudioSourcePlayback, OneShotsNeverLoopAndSettingTheSameClipKeepsPlaying)
{
    AudioSource* source = MakeSpeaker(false);
    // Looping is switched on for the source to show that the one-shot does not take it over.
    source->m_Loop = true;
    source->PlayOneShot(*m_Clip, 0.5f);
    ASSERT_FALSE(source->m_OneShots.Empty());
    SoundChannelInstance* shot = source->m_OneShots.First()->owner->channel.GetInstance();
    ASSERT_NE(nullptr, shot);
    EXPECT_FALSE(shot->m_ParameterBuffer.loop);
    EXPECT_EQ(0.5f, shot->m_VolumeScale);
    EXPECT_TRUE(source->IsPlaying());
    // Setting the clip the source already has stops nothing, while changing it, here to null, also
    // ends the one-shots.
    source->SetClip(m_Clip);
    EXPECT_FALSE(source->m_OneShots.Empty());
    source->SetClip(nullptr);
    EXPECT_TRUE(source->m_OneShots.Empty());
}

TEST_F(AudioSourcePlayback, ClosingTheSoundSystemReleasesSourcesAndClipSounds)
{
    AudioSource* source = MakeSpeaker(false);
    source->Play(0.0);
    m_Manager->Update();
    // This handle is kept across the shutdown. It turns invalid although nothing here releases it,
    // so closing the system reaches the handles that others hold.
    SoundHandle clipSound = m_Clip->GetSoundHandle();
    ASSERT_TRUE(clipSound.IsValid());
    ASSERT_NE(nullptr, source->m_dryGroup);
    m_Manager->CloseFMOD();
    EXPECT_EQ(nullptr, source->m_dryGroup);
    EXPECT_FALSE(source->m_Channel.IsValid());
    EXPECT_FALSE(clipSound.IsValid());
    EXPECT_EQ(0, m_Clip->GetLoadState());
}

TEST_F(AudioSourcePlayback, OlderDataWithA2DClipPlaysIn2D)
{
    AudioSource* source = MakeSource();
    source->SetClip(m_Clip);
    // The flag marks settings read from an older layout, where 2D or 3D was a property of the clip
    // and not of the source.
    source->m_NeedsLegacyUpgrade = true;
    Keyframe blend(0.0f, 1.0f);
    source->m_PanLevelCustomCurve.Assign(&blend, &blend + 1);
    m_Clip->m_Legacy3D = false;
    source->CheckConsistency();
    // A 2D clip turns the single-key blend from 1 to 0, and the reverb mix goes to 0 with it.
    EXPECT_EQ(0.0f, Key(source->m_PanLevelCustomCurve, 0));
    EXPECT_EQ(0.0f, Key(source->m_ReverbZoneMixCustomCurve, 0));

    // A 3D clip, or a blend curve of several keys, keeps what was stored.
    const Keyframe keys[] = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 0.5f)};
    source->m_PanLevelCustomCurve.Assign(keys, keys + 2);
    source->CheckConsistency();
    EXPECT_EQ(1.0f, Key(source->m_PanLevelCustomCurve, 0));
    source->m_PanLevelCustomCurve.Assign(&blend, &blend + 1);
    m_Clip->m_Legacy3D = true;
    source->CheckConsistency();
    EXPECT_EQ(1.0f, Key(source->m_PanLevelCustomCurve, 0));
    DestroySource(source);
}

TEST_F(AudioSourcePlayback, PositionsAndScheduledTimesReachTheMainChannel)
{
    AudioSource* source = MakeSpeaker(false);
    // Set before any voice exists, the position is remembered and handed to the voice that Play
    // creates.
    source->SetTimeSamples(1000);
    EXPECT_EQ(1000u, source->GetTimeSamples());
    EXPECT_EQ(0.0f, source->GetTime()); // no channel yet
    source->Play(0.0);
    EXPECT_EQ(1000u, source->GetTimeSamples());
    source->SetTime(0.5f);
    // 0.5 s at the clip's 44100 samples per second is sample 22050.
    EXPECT_EQ(22050u, source->GetTimeSamples());
    EXPECT_FLOAT_EQ(0.5f, source->GetTime());
    source->SetScheduledStartTime(10.0);
    unsigned int hi = 0, lo = 0;
    ASSERT_EQ(FMOD_OK, source->m_Channel->getDelay(FMOD_DELAYTYPE_DSPCLOCK_START, &hi, &lo));
    // The start delay is a 64-bit count of output samples, split into two 32-bit halves. Ten
    // seconds are ten times the output rate, with the time spent paused added on top.
    EXPECT_EQ(uint64_t(m_Manager->GetOutputSampleRate()) * 10 + m_Manager->GetPausedDSPTime(), (uint64_t(hi) << 32) | lo);
    EXPECT_TRUE(source->m_ScheduledStartSet);
}
