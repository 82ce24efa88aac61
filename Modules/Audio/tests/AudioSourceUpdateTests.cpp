/*
 * Checks what a source works out on each update: position, velocity, distance, attenuation,
 * Doppler pitch and reverb level in its cache, and how these reach its voices and filters. The
 * fixture places a fully 3D speaker at x = 10, and tests add a listener at the origin when they
 * need one. UpdateCache and UpdateParameters are called directly to look at one step; the
 * manager's Update is used where the list of active sources matters. The velocity of a body comes
 * from two file-level variables, which the fake query and the fake physics module share.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioFilterComponents.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioLowPassFilter.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/TimeManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // Kept at file level because the velocity query is a plain function pointer and cannot carry
    // state. TearDown clears the object, so a test has to set it again.
    Vector3f s_FakeVelocity;
    GameObject* s_MovingObject = nullptr;

    // The physics module's rigid-body velocity as the tests give it.
    bool FakeRigidbodyVelocity(GameObject* gameObject, Vector3f& velocity)
    {
        // Returning false means that the object has no body, and the velocity is left untouched.
        if (gameObject != s_MovingObject)
            return false;
        velocity = s_FakeVelocity;
        return true;
    }

    class AudioSourceUpdate : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
            m_Speaker = MakeObject("Speaker", Vector3f(10.0f, 0.0f, 0.0f));
            m_Source = static_cast<AudioSource*>(AddComponentWithoutChecks(*m_Speaker, &AudioSource::s_TypeRecord));
            // Defaults first, then the changes: Reset after them would undo both. The blend of 1
            // makes the source fully 3D, without which distance and Doppler would not act on it.
            m_Source->Reset();
            m_Source->m_PlayOnAwake = false;
            m_Source->SetSpatialBlend(1.0f);
            m_Speaker->Activate();
        }
        void TearDown() override
        {
            // The query is removed before the objects go, so nothing asks for the velocity of an
            // object that is being destroyed.
            SetRigidbodyVelocityQuery(nullptr);
            s_MovingObject = nullptr;
            // Objects are destroyed in the reverse order of their making, so a listener added by a
            // test goes before the speaker.
            for (size_t i = m_Objects.size(); i-- > 0;)
                DestroyObjectImmediate(m_Objects[i]);
            DestroyAudioManagerInSlot(m_Manager);
        }

        GameObject* MakeObject(const char* name, const Vector3f& position)
        {
            GameObject* object = CreateGameObjectWithHideFlags(name, false, 0, "Transform", nullptr);
            object->GetTransformPtr()->SetPosition(position);
            m_Objects.push_back(object);
            return object;
        }

        void AddListenerAtOrigin()
        {
            GameObject* ear = MakeObject("Ear", Vector3f::zero);
            AddComponentWithoutChecks(*ear, &AudioListener::s_TypeRecord);
            ear->Activate();
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        GameObject* m_Speaker = nullptr;
        AudioSource* m_Source = nullptr;
        std::vector<GameObject*> m_Objects;
    };
}

TEST_F(AudioSourceUpdate, WithoutAListenerDistanceIsZeroAndThereIsNoDoppler)
{
    s_MovingObject = m_Speaker;
    s_FakeVelocity = Vector3f(100.0f, 0.0f, 0.0f);
    SetRigidbodyVelocityQuery(FakeRigidbodyVelocity);
    m_Source->UpdateCache();
    // The second update matters: the first one after Reset has no Doppler in any case, so it alone
    // would prove nothing.
    m_Source->UpdateCache();
    EXPECT_EQ(0.0f, m_Source->cache.distance);
    EXPECT_EQ(1.0f, m_Source->cache.attenuation);
    EXPECT_EQ(1.0f, m_Source->cache.dopplerPitch);
    // Without a listener the source counts as standing straight in front, at z = 1.
    EXPECT_EQ(1.0f, m_Source->cache.relativePosition.z);
}

// A source woken after loading starts where it stands (no velocity from the origin);
// one that is not playing still takes its position when a listener hears the scene.
TEST_F(AudioSourceUpdate, AwakeStartsTheCacheWhereTheSourceStands)
{
    TimeManager* time = static_cast<TimeManager*>(
        Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    time->Reset();
    // Four captured frames per second give a fixed frame time of 0.25 s, so the velocity does not
    // depend on how fast the test runs.
    time->SetCaptureFramerate(4);
    GetManagerContext().SetManager(kManagerTimeManager, time);
    for (int frame = 0; frame < 3; ++frame)
        time->Update();
    ASSERT_EQ(4.0f, time->GetActiveClock().m_InvDeltaTime);

    // An empty cache has its position at the origin. If Awake measured movement from there, 10 m
    // in 0.25 s would read as 40 m/s.
    m_Source->cache = AudioSourceCache{};
    m_Source->Awake(kAwakeFromLoad);
    EXPECT_EQ(Vector3f(10.0f, 0.0f, 0.0f), m_Source->cache.position);
    EXPECT_EQ(Vector3f::zero, m_Source->cache.velocity);

    AddListenerAtOrigin();
    m_Source->SetEnabled(false);
    m_Source->cache = AudioSourceCache{};
    m_Source->Awake(kAwakeDefault);
    EXPECT_EQ(Vector3f(10.0f, 0.0f, 0.0f), m_Source->cache.position) << "a source not playing is still placed";
    EXPECT_FLOAT_EQ(10.0f, m_Source->cache.distance);

    // Taken out of the manager table before it is deleted, so that the table does not keep a
    // dangling pointer.
    GetManagerContext().SetManager(kManagerTimeManager, nullptr);
    DeleteObject(time);
}

namespace
{
    // A physics module whose one rigid body is on the moving object.
    class MovingBodyPhysics final : public PhysicsModuleInterface
    {
    public:
        ManagedObjectPtr ConvertCollisionToManaged(void*) override { return nullptr; }
        bool GetRigidbodyVelocity(GameObject& gameObject, Vector3f& velocity) override
        {
            return FakeRigidbodyVelocity(&gameObject, velocity);
        }
    };
}

// Without a query of its own the source asks the physics module for its body's
// velocity; without a body it measures its own movement.
TEST_F(AudioSourceUpdate, TheVelocityIsThePhysicsModulesBodyVelocity)
{
    MovingBodyPhysics physics;
    // The previous module is put back at the end, because the one used here is a local object and
    // later tests share the same setting.
    PhysicsModuleInterface* previous = GetPhysicsModule();
    SetPhysicsModule(&physics);
    s_MovingObject = m_Speaker;
    s_FakeVelocity = Vector3f(0.0f, 7.0f, 0.0f);
    m_Source->UpdateCache();
    EXPECT_EQ(Vector3f(0.0f, 7.0f, 0.0f), m_Source->cache.velocity);
    // With no body left the source falls back on its own movement, and as it has not moved since
    // the last update the velocity is zero.
    s_MovingObject = nullptr;
    m_Source->UpdateCache();
    EXPECT_EQ(Vector3f::zero, m_Source->cache.velocity);
    SetPhysicsModule(previous);
}

TEST_F(AudioSourceUpdate, DopplerOfASourceMovingAway)
{
    AddListenerAtOrigin();
    s_MovingObject = m_Speaker;
    SetRigidbodyVelocityQuery(FakeRigidbodyVelocity);
    struct Case
    {
        float speed, spatialBlend, pitch;
    };
    // The source stands on the positive x axis, so a positive speed moves it away from the
    // listener. The pitch is (340 - speed) / 340: 34 gives 0.9 and -34 gives 1.1. At 340 and above
    // it stops at 0.000001 instead of reaching zero or turning negative. A spatial blend of 0
    // takes the effect out.
    const Case cases[] = {{34.0f, 1.0f, 0.9f}, {340.0f, 1.0f, 0.000001f}, {1000.0f, 1.0f, 0.000001f}, {340.0f, 0.0f, 1.0f}, {-34.0f, 1.0f, 1.1f}};
    for (const Case& c : cases)
    {
        s_FakeVelocity = Vector3f(c.speed, 0.0f, 0.0f);
        m_Source->SetSpatialBlend(c.spatialBlend);
        m_Source->cache.dopplerLevel = 0.0f; // as after Reset: the first update has no Doppler
        m_Source->UpdateCache();
        EXPECT_EQ(1.0f, m_Source->cache.dopplerPitch);
        m_Source->UpdateCache();
        EXPECT_FLOAT_EQ(c.pitch, m_Source->cache.dopplerPitch) << c.speed << " " << c.spatialBlend;
    }
}

TEST_F(AudioSourceUpdate, AttenuationReverbSendAndLowPassFollowTheDistance)
{
    AddListenerAtOrigin();
    m_Speaker->GetTransformPtr()->SetPosition(Vector3f(0.0f, 0.0f, 4.0f));
    m_Source->UpdateCache();
    EXPECT_FLOAT_EQ(4.0f, m_Source->cache.distance);
    // With the default minimum distance of 1, four metres away gives 1 / 4.
    EXPECT_FLOAT_EQ(0.25f, m_Source->cache.attenuation);

    struct Case
    {
        float mix;
        float kept;
        int32_t room;
    };
    // Up to 1 the room level is 2000 * log10(mix), in hundredths of a decibel: 0.5 gives -602, and
    // 0 gives the floor of -10000. From 1 to 1.1 it climbs in a straight line to 1000, so 1.05
    // lies near 500. A mix of 2 is cut to 1.1 first.
    const Case cases[] = {{0.5f, 0.5f, -602}, {2.0f, 1.1f, 1000}, {0.0f, 0.0f, -10000}, {1.05f, 1.05f, 499}};
    for (const Case& c : cases)
    {
        const Keyframe key(0.0f, c.mix);
        // Written straight into the curve, past the setter, so that the bound tested here is the
        // one UpdateCache applies.
        m_Source->m_ReverbZoneMixCustomCurve.Assign(&key, &key + 1);
        m_Source->UpdateCache();
        EXPECT_FLOAT_EQ(c.kept, m_Source->cache.reverbZoneMix) << c.mix;
        EXPECT_NEAR(c.room, m_Source->cache.reverbRoomLevel, 1) << c.mix;
    }
    // The mix is still 1.05 from the last row, yet bypassing the zones sends the level to the
    // floor.
    m_Source->m_BypassReverbZones = true;
    m_Source->UpdateCache();
    EXPECT_EQ(-10000, m_Source->cache.reverbRoomLevel);

    AudioLowPassFilter* lowPass = static_cast<AudioLowPassFilter*>(AddComponentWithoutChecks(*m_Speaker, &AudioLowPassFilter::s_TypeRecord));
    ASSERT_NE(nullptr, lowPass->GetOrCreateDSP());
    // Level 0 maps to 10 Hz and level 1 to 22000 Hz. The cutoff is read back from the unit itself,
    // so this also shows that UpdateParameters passes it on.
    for (auto [level, hz] : {std::pair{0.0f, 10.0f}, std::pair{1.0f, 22000.0f}})
    {
        lowPass->SetCutoffFrequency(AudioLowPassFilter::LevelToFrequency(level));
        m_Source->UpdateParameters();
        float cutoff = 0.0f;
        lowPass->GetDSP()->getParameter(0, &cutoff, nullptr, 0);
        EXPECT_FLOAT_EQ(hz, cutoff);
    }
}

TEST_F(AudioSourceUpdate, ASourceWithoutChannelsIsVirtual)
{
    AudioEchoFilter* echo = static_cast<AudioEchoFilter*>(AddComponentWithoutChecks(*m_Speaker, &AudioEchoFilter::s_TypeRecord));
    auto echoActive = [echo] {
        bool active = false;
        echo->GetOrCreateDSP()->getActive(&active);
        return active;
    };
    EXPECT_FALSE(m_Source->m_IsVirtual);
    EXPECT_TRUE(echoActive());
    m_Source->UpdateParameters();
    EXPECT_TRUE(m_Source->m_IsVirtual);
    EXPECT_FALSE(echoActive()); // a virtual source's units are switched off
    // With this switch off a source without channels is not made virtual, and the next update
    // turns its units on again.
    m_Manager->m_VirtualizeEffects = false;
    m_Source->UpdateParameters();
    EXPECT_FALSE(m_Source->m_IsVirtual);
    EXPECT_TRUE(echoActive());
}

TEST_F(AudioSourceUpdate, AFinishedOneShotLeavesAtTheNextUpdate)
{
    AudioClip* clip = MakeToneClip("short_shot", 440.0f, 0.05f);
    ASSERT_NE(nullptr, clip);
    m_Source->PlayOneShot(*clip, 1.0f);
    // An update while the shot still sounds must leave it in the list.
    m_Source->UpdateParameters();
    ASSERT_FALSE(m_Source->m_OneShots.Empty());
    PullOutput(m_Manager, 20); // 0.1 s: the shot has ended
    // The system notices here that the voice has ended, but the source's list stays as it was
    // until its own UpdateParameters runs.
    m_Manager->GetFMODSystem()->update();
    EXPECT_FALSE(m_Source->m_OneShots.Empty());
    m_Source->UpdateParameters();
    EXPECT_TRUE(m_Source->m_OneShots.Empty());
    DestroyTestClip(clip);
}

TEST_F(AudioSourceUpdate, TheListenerHearsDistanceAndSide)
{
    AddListenerAtOrigin();
    AudioClip* clip = MakeToneClip("update_tone", 440.0f, 2.0f, 0.5f, 48000, 0.0f);
    ASSERT_NE(nullptr, clip);
    m_Source->SetClip(clip);
    // Moves the speaker, updates once and measures one channel over 8 blocks, 2048 frames. The
    // first block is skipped to give the level time to settle after the move.
    auto levelAt = [this](const Vector3f& position, int channel) {
        m_Speaker->GetTransformPtr()->SetPosition(position);
        m_Manager->Update();
        return ChannelRms(PullOutput(m_Manager, 8), channel, 256, 2048);
    };
    m_Source->Play(0.0);
    const double near = levelAt(Vector3f(0.0f, 0.0f, 1.0f), 0);
    const double far = levelAt(Vector3f(0.0f, 0.0f, 4.0f), 0);
    ASSERT_GT(near, 0.05);
    // The attenuation is 1 at 1 m and 0.25 at 4 m; the margin is 15 percent of the expected ratio.
    EXPECT_NEAR(0.25, far / near, 0.25 * 0.15);
    const double right = levelAt(Vector3f(4.0f, 0.0f, 0.0f), 1);
    const double left = levelAt(Vector3f(4.0f, 0.0f, 0.0f), 0);
    EXPECT_GE(right, 2.0 * left);
    // The clip belongs to this test while the source lives until TearDown, so playback has to stop
    // before the clip is destroyed.
    m_Source->Stop(true);
    DestroyTestClip(clip);
}

// A source whose sound ended leaves the active list; a voice an audio playable hands
// over brings it back and is followed. A source not added to its managers is not
// followed, even when something put it in the list.
TEST_F(AudioSourceUpdate, AHandOverBringsAnIdleSourceBackButADisabledOneIsNotFollowed)
{
    AddListenerAtOrigin();
    AudioClip* clip = MakeToneClip("ended_tone", 440.0f, 0.05f);
    ASSERT_NE(nullptr, clip);
    m_Source->SetClip(clip);
    m_Source->Play(0.0);
    m_Manager->Update();
    PullOutput(m_Manager, 20); // 0.1 s: the tone has ended
    m_Manager->GetFMODSystem()->update();
    // The voice is gone after the system's update, but the source leaves the active list in the
    // manager's next one.
    ASSERT_EQ(nullptr, m_Source->m_Channel.GetInstance());
    m_Manager->Update();
    EXPECT_FALSE(m_Source->m_ActiveNode.IsLinked());

    SoundChannel voice = clip->CreateChannel(true, 0);
    ASSERT_NE(nullptr, voice.GetInstance());
    m_Speaker->GetTransformPtr()->SetPosition(Vector3f(0.0f, 0.0f, 4.0f));
    m_Source->AttachPlayableChannel(voice);
    EXPECT_TRUE(m_Source->m_ActiveNode.IsLinked());
    m_Manager->Update();
    EXPECT_FLOAT_EQ(4.0f, m_Source->cache.distance);
    // The voice made outside the source now carries the source's attenuation at 4 m, 1 / 4.
    EXPECT_FLOAT_EQ(0.25f, voice->m_Attenuation);

    m_Source->SetEnabled(false);
    m_Source->AttachPlayableChannel(voice);
    EXPECT_FALSE(m_Source->m_ActiveNode.IsLinked());
    m_Manager->AddActiveSource(m_Source); // as a video feed's creation does
    m_Speaker->GetTransformPtr()->SetPosition(Vector3f(0.0f, 0.0f, 8.0f));
    m_Manager->Update();
    // The speaker now stands 8 m away, but the distance is still the 4 m cached before the source
    // was disabled.
    EXPECT_FLOAT_EQ(4.0f, m_Source->cache.distance);
    // The source was put in the list by hand, so it is taken out by hand too.
    m_Manager->RemoveActiveSource(m_Source);
    voice->Stop();
    // The voice is stopped and released, and the source lets go of the clip, before the clip
    // itself is destroyed.
    voice.Release();
    m_Source->SetClip(nullptr);
    DestroyTestClip(clip);
}

// A voice an audio playable hands over takes the source's cache once per hand-over,
// and the list that held it keeps no memory past the update.
TEST_F(AudioSourceUpdate, AHandedOverVoiceIsFollowedForOneUpdate)
{
    AddListenerAtOrigin();
    AudioClip* clip = MakeToneClip("handed_over", 440.0f, 0.5f);
    ASSERT_NE(nullptr, clip);
    SoundChannel voice = clip->CreateChannel(true, 0);
    ASSERT_NE(nullptr, voice.GetInstance());
    m_Source->AttachPlayableChannel(voice);
    // Handing over the same voice twice leaves one entry in the list.
    m_Source->AttachPlayableChannel(voice);
    EXPECT_EQ(1u, m_Source->m_PlayableChannels.size());
    m_Source->UpdateParameters();
    EXPECT_FLOAT_EQ(0.1f, voice->m_Attenuation) << "10 m away";
    EXPECT_EQ(0u, m_Source->m_PlayableChannels.size());
    EXPECT_EQ(0u, m_Source->m_PlayableChannels.capacity()) << "freed by the update";
    voice->Stop();
    voice.Release();
    DestroyTestClip(clip);
}
