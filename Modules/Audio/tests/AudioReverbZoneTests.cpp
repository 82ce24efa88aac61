// Reverb zones and the kit's reverbs: what each zone hands the kit, its reverb's life
// with the zone and the sound system, and what a zone does to a voice heard inside it.
#include "Modules/Audio/Public/AudioReverbZone.h"

#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioModule.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    class AudioReverbZoneScene : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (FindTypeByClassID(AudioReverbZone::kClassID) == nullptr)
                RegisterAudioModule();
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_DSPBufferSize = 256;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override
        {
            for (size_t i = m_Objects.size(); i-- > 0;)
                DestroyObjectImmediate(m_Objects[i]);
            DestroyAudioManagerInSlot(m_Manager);
        }

        AudioReverbZone* MakeZone(const Vector3f& position)
        {
            GameObject* object = CreateGameObjectWithHideFlags("Zone", false, 0, "Transform", nullptr);
            m_Objects.push_back(object);
            object->QueryComponent<Transform>()->SetPosition(position);
            AudioReverbZone* zone = static_cast<AudioReverbZone*>(AddComponentWithoutChecks(*object, &AudioReverbZone::s_TypeRecord));
            object->Activate();
            return zone;
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
        std::vector<GameObject*> m_Objects;
    };

    float Level(const std::vector<float>& samples, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; i += 2)
            sum += double(samples[i]) * double(samples[i]);
        return float(std::sqrt(sum / double((to - from) / 2)));
    }
}

TEST_F(AudioReverbZoneScene, TheKitGetsThePresetRowOrTheZonesOwnFields)
{
    AudioReverbZone* zone = MakeZone(Vector3f(1.0f, 2.0f, 3.0f));
    ASSERT_NE(nullptr, zone->GetKitReverb());
    EXPECT_EQ(1, m_Manager->m_ReverbZones.Count());
    struct Case
    {
        int32_t preset;
        int32_t environment, room, roomHF;
        float modulationDepth;
        uint32_t flags;
    };
    // Row 0 switches the reverb off; row 25 is environment 24; 27 sends the fields.
    const Case cases[] = {{1, 0, -1000, -100, 0.0f, 0x3f}, {0, -1, -10000, -10000, 0.0f, 0x33f}, {25, 24, -1000, -400, 0.31f, 0x1f},
        {9, 8, -1000, 0, 0.0f, 0x1f}};
    for (const Case& c : cases)
    {
        zone->SetReverbPreset(c.preset);
        FMOD_REVERB_PROPERTIES sent{};
        ASSERT_EQ(FMOD_OK, zone->GetKitReverb()->getProperties(&sent));
        EXPECT_EQ(c.environment, sent.Environment) << c.preset;
        EXPECT_EQ(c.room, sent.Room) << c.preset;
        EXPECT_EQ(c.roomHF, sent.RoomHF) << c.preset;
        EXPECT_EQ(c.modulationDepth, sent.ModulationDepth) << c.preset;
        EXPECT_EQ(c.flags, sent.Flags) << c.preset;
        EXPECT_EQ(5000.0f, sent.HFReference) << c.preset;
    }
    // From preset 9 to user properties: the fields keep row 9's values, now sent as
    // the zone's own (flags 0x33f, environment -1); a field changed under a preset
    // reaches the kit only once the preset is 27 or above.
    zone->SetReverbPreset(27);
    FMOD_REVERB_PROPERTIES user{};
    zone->GetKitReverb()->getProperties(&user);
    EXPECT_EQ(-1, user.Environment);
    EXPECT_EQ(0x33fu, user.Flags);
    EXPECT_EQ(2.91f, user.DecayTime);
    zone->m_DecayTime = 5.0f;
    zone->m_HFReference = 500.0f;
    zone->ValidateProperties();
    zone->ApplyProperties();
    zone->GetKitReverb()->getProperties(&user);
    EXPECT_EQ(5.0f, user.DecayTime);
    EXPECT_EQ(1000.0f, user.HFReference);

    // Placed at its GameObject with its distances; moved with it by the manager's frame.
    FMOD_VECTOR position{};
    float minDistance = 0.0f, maxDistance = 0.0f;
    zone->SetMinDistance(20.0f);
    zone->GetKitReverb()->get3DAttributes(&position, &minDistance, &maxDistance);
    EXPECT_EQ(3.0f, position.z);
    EXPECT_EQ(20.0f, minDistance);
    EXPECT_EQ(20.0f, maxDistance);
    zone->GetGameObjectPtr()->QueryComponent<Transform>()->SetPosition(Vector3f(-4.0f, 0.0f, 0.0f));
    m_Manager->m_ReverbZones.ForEach([](AudioReverbZone* listed) { listed->Update(); });
    zone->GetKitReverb()->get3DAttributes(&position, nullptr, nullptr);
    EXPECT_EQ(-4.0f, position.x);
}

TEST_F(AudioReverbZoneScene, TheReverbLivesWithTheZoneAndTheSoundSystem)
{
    AudioReverbZone* zone = MakeZone(Vector3f(0.0f, 0.0f, 0.0f));
    FMOD::Reverb* reverb = zone->GetKitReverb();
    ASSERT_NE(nullptr, reverb);
    bool active = false;
    reverb->getActive(&active);
    EXPECT_TRUE(active);
    // Disabled: inactive and unlisted, kept; enabled again: the same reverb.
    zone->SetEnabled(false);
    reverb->getActive(&active);
    EXPECT_FALSE(active);
    EXPECT_EQ(0, m_Manager->m_ReverbZones.Count());
    zone->SetEnabled(true);
    EXPECT_EQ(reverb, zone->GetKitReverb());
    EXPECT_EQ(1, m_Manager->m_ReverbZones.Count());
    // A restart of the sound system makes a new one.
    m_Manager->ResetSoundSystem(true);
    ASSERT_NE(nullptr, zone->GetKitReverb());
    reverb = zone->GetKitReverb();
    reverb->getActive(&active);
    EXPECT_TRUE(active);
    // Refused by the kit: one line with the kit's text, and no call on a missing reverb.
    AudioLogCapture log;
    FMOD_Kit_FailNextCall("System::createReverb", FMOD_ERR_MEMORY);
    AudioReverbZone* refused = MakeZone(Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(nullptr, refused->GetKitReverb());
    EXPECT_EQ(1, log.Count(FMOD_ErrorString(FMOD_ERR_MEMORY)));
    refused->SetReverbPreset(4);
    refused->SetMinDistance(2.0f);
    m_Manager->m_ReverbZones.ForEach([](AudioReverbZone* listed) { listed->Update(); });
    EXPECT_EQ(2, m_Manager->m_ReverbZones.Count());
}

TEST_F(AudioReverbZoneScene, AVoiceInsideAZoneRingsOnAndOneOutsideDoesNot)
{
    AudioClip* tone = MakeToneClip("zone-tone", 440.0f, 0.25f, 0.5f, 48000, 0.5f);
    ASSERT_NE(nullptr, tone);
    struct Run
    {
        const char* name;
        float zoneAt;    // along x; the listener stays at the origin
        int32_t preset;
        float tail = 0.0f;
    };
    Run runs[] = {{"inside", 0.0f, 9}, {"beyond the maximum", 40.0f, 9}, {"inside, preset 0", 0.0f, 0}};
    for (Run& run : runs)
    {
        AudioReverbZone* zone = MakeZone(Vector3f(run.zoneAt, 0.0f, 0.0f));
        zone->SetReverbPreset(run.preset);
        SoundChannel voice = tone->CreateChannel(true, 0);
        ASSERT_TRUE(voice.IsValid());
        voice->set3DPanLevel(0.0f);
        voice->m_Paused = false;
        voice->UpdatePauseState();
        // 0.25 s of tone, then 0.25 s after it.
        const std::vector<float> out = PullOutput(m_Manager, 94);
        run.tail = Level(out, 2 * 13200, 2 * 24000);
        voice->Stop();
        voice.Release();
        DestroyObjectImmediate(zone->GetGameObjectPtr());
        m_Objects.pop_back();
    }
    EXPECT_GT(runs[0].tail, 0.01f) << runs[0].name;
    EXPECT_LT(runs[1].tail, 1e-5f) << runs[1].name;
    EXPECT_LT(runs[2].tail, 1e-5f) << runs[2].name;
    DestroyTestClip(tone);
}
