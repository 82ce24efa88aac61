/*
 * Runs the audio manager against a test device and checks start-up, fallbacks, clocks, source
 * lists, logging and memory labels. The fixture makes the manager but leaves Awake to the tests,
 * because Awake acts on the settings and the device's answers, and both must be in place before
 * it. Results are then read from the manager, the kit system or captured log text. The manager
 * lives in a shared slot that a second manager takes over, so a test that makes one either keeps
 * it in m_Manager or puts the fixture's manager back for TearDown. Time is driven by hand: the
 * clocks advance by the blocks a test pulls.
 */
#include "Modules/Audio/Public/AudioManager.h"

#include "Modules/Audio/Public/AudioEffectRegistry.h"
#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // The lines PrintToLog writes while it lives.
    class PrintCapture
    {
    public:
        PrintCapture()
        {
            // Set before the hook goes in, since Hook writes through it; the destructor undoes the
            // two steps in the opposite order.
            s_Active = this;
            m_Previous = GetLogOutputHook();
            SetLogOutputHook(Hook);
        }
        ~PrintCapture()
        {
            SetLogOutputHook(m_Previous);
            s_Active = nullptr;
        }
        std::string text;

    private:
        static bool Hook(LogOutputKind, const char* format, va_list args)
        {
            char buffer[1024];
            std::vsnprintf(buffer, sizeof(buffer), format, args);
            s_Active->text += buffer;
            return false;
        }
        // The hook is a plain function with no object passed to it, so the live capture is found
        // through this static. That allows one capture at a time: a second one would take over the
        // pointer and clear it when it ends.
        static PrintCapture* s_Active;
        LogOutputHook m_Previous = nullptr;
    };
    PrintCapture* PrintCapture::s_Active = nullptr;

    class AudioManagerStart : public ::testing::Test
    {
    protected:
        void SetUp() override { m_Manager = MakeAudioManagerInSlot(); }
        void TearDown() override { DestroyAudioManagerInSlot(m_Manager); }

        FMOD_OUTPUTTYPE Output()
        {
            FMOD_OUTPUTTYPE type = FMOD_OUTPUTTYPE_AUTODETECT;
            m_Manager->GetFMODSystem()->getOutput(&type);
            return type;
        }

        TestAudioDevice m_Device;
        AudioManager* m_Manager = nullptr;
    };
}

// The kit's mode and the mode in the active configuration are separate results. Setting 6 on a
// stereo driver plays as stereo but is still reported as 6; setting 7 on the same driver reaches
// the kit as Pro Logic; a wider driver does not widen setting 2. Setting 0 is the one reported
// differently, as 1, with the kit in mono.
TEST_F(AudioManagerStart, SpeakerModeFollowsADriverWithFewerChannelsButSevenStays)
{
    struct Case
    {
        int32_t setting;
        FMOD_SPEAKERMODE driver;
        FMOD_SPEAKERMODE kit;
        int32_t active; // the setting, so that the next Awake does not restart
    } cases[] = {
        {6, FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_STEREO, 6},
        {7, FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_PROLOGIC, 7},
        {2, FMOD_SPEAKERMODE_7POINT1, FMOD_SPEAKERMODE_STEREO, 2},
        {5, FMOD_SPEAKERMODE_7POINT1, FMOD_SPEAKERMODE_5POINT1, 5},
        {0, FMOD_SPEAKERMODE_STEREO, FMOD_SPEAKERMODE_MONO, 1},
    };
    for (const Case& c : cases)
    {
        // Each row gets a fresh manager, since the mode is settled during Awake. It is stored in
        // m_Manager so that TearDown destroys the last one.
        DestroyAudioManagerInSlot(m_Manager);
        m_Manager = MakeAudioManagerInSlot();
        m_Device.speakerMode = c.driver;
        m_Manager->m_DefaultSpeakerMode = c.setting;
        m_Manager->Awake(0);
        ASSERT_NE(nullptr, m_Manager->GetFMODSystem()) << c.setting;
        FMOD_SPEAKERMODE kit = FMOD_SPEAKERMODE_RAW;
        m_Manager->GetFMODSystem()->getSpeakerMode(&kit);
        EXPECT_EQ(c.kit, kit) << c.setting;
        EXPECT_EQ(c.active, m_Manager->GetActiveConfiguration().speakerMode) << c.setting;
    }
}

TEST_F(AudioManagerStart, SettingsAreClampedAndARefusedRateFallsBack)
{
    m_Manager->m_RealVoiceCount = 300;
    m_Manager->m_VirtualVoiceCount = 0;
    m_Manager->m_SampleRate = 4000; // the kit refuses rates under 8000
    m_Manager->m_Volume = 2.0f;
    m_Manager->Awake(0);
    ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
    // The clamped values are written back to the settings themselves: 300 becomes 255 and 0
    // becomes 1. The software channel count at the end shows that the kit received 255 as well.
    EXPECT_EQ(255, m_Manager->m_RealVoiceCount);
    EXPECT_EQ(1, m_Manager->m_VirtualVoiceCount);
    EXPECT_EQ(1.0f, m_Manager->GetListenerVolume());
    // A refused rate does not stop the start: 4000 is replaced by 48000, and the device must be
    // opened at the rate the manager reports.
    EXPECT_EQ(48000, m_Manager->GetOutputSampleRate());
    EXPECT_EQ(48000, m_Device.initRate);
    int software = 0;
    m_Manager->GetFMODSystem()->getSoftwareChannels(&software);
    EXPECT_EQ(255, software);
}

TEST_F(AudioManagerStart, BufferSizeZeroKeepsTheDefaultAcrossRestarts)
{
    m_Manager->Awake(0);
    ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
    const uint32_t kitDefault = m_Manager->GetDSPBufferSize();
    EXPECT_EQ(1024u, kitDefault);
    m_Manager->m_DSPBufferSize = 256;
    m_Manager->Awake(0); // other settings: the system starts again
    EXPECT_EQ(256u, m_Manager->GetDSPBufferSize());
    // Zero means the kit's default, not the size last used. Asking the running system at this
    // point would give 256 instead of the 1024 from the first start.
    m_Manager->m_DSPBufferSize = 0;
    m_Manager->Awake(0);
    EXPECT_EQ(kitDefault, m_Manager->GetDSPBufferSize());
    ASSERT_NE(nullptr, m_Manager->GetSoundManager());
}

TEST_F(AudioManagerStart, OutputFallbacksAndTheDriverLine)
{
    struct Case
    {
        int drivers;
        FMOD_RESULT initResult;
        FMOD_SPEAKERMODE refused;
        FMOD_OUTPUTTYPE output;
        const char* logged;
    } cases[] = {
        {1, FMOD_OK, FMOD_SPEAKERMODE_MAX, FMOD_OUTPUTTYPE_PLUGIN, nullptr},
        {0, FMOD_OK, FMOD_SPEAKERMODE_MAX, FMOD_OUTPUTTYPE_NOSOUND, nullptr},
        {1, FMOD_ERR_OUTPUT_INIT, FMOD_SPEAKERMODE_MAX, FMOD_OUTPUTTYPE_NOSOUND,
            "FMOD failed to initialize the output device, attempting to initialize the null output."},
        {1, FMOD_OK, FMOD_SPEAKERMODE_5POINT1, FMOD_OUTPUTTYPE_PLUGIN,
            "FMOD could not set speaker mode to the one specified in the project settings. Falling back to stereo."},
    };
    for (const Case& c : cases)
    {
        DestroyAudioManagerInSlot(m_Manager);
        m_Manager = MakeAudioManagerInSlot();
        // The device is shared by the rows, so its four fields are set again for each one;
        // otherwise the failed init of the third row would last into the fourth.
        m_Device.drivers = c.drivers;
        m_Device.initResult = c.initResult;
        m_Device.refusedSpeakerMode = c.refused;
        // The driver is wider than setting 5, so the mode is not narrowed to fit it and the
        // refusal in the last row is reached.
        m_Device.speakerMode = FMOD_SPEAKERMODE_7POINT1;
        m_Manager->m_DefaultSpeakerMode = 5;
        AudioLogCapture log;
        PrintCapture print;
        m_Manager->Awake(0);
        ASSERT_NE(nullptr, m_Manager->GetFMODSystem()) << c.drivers;
        // A missing driver and a failed device both end on the null output, which still gives a
        // running system. A refused speaker mode keeps the device.
        EXPECT_EQ(c.output, Output()) << c.drivers;
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.Has(c.logged)) << c.logged;
        }
        if (c.output == FMOD_OUTPUTTYPE_NOSOUND)
            EXPECT_NE(std::string::npos, print.text.find("AudioManager: Using Unknown: No sound")) << print.text;
        else
            EXPECT_NE(std::string::npos, print.text.find("AudioManager: Using Unknown: Test device 0")) << print.text;
        // A voice plays silently on every output.
        EXPECT_FALSE(m_Manager->IsAudioDisabled());
    }
}

TEST_F(AudioManagerStart, AFailedStartDisablesAudioForTheRun)
{
    m_Device.capsResult = FMOD_ERR_OUTPUT_DRIVERCALL;
    AudioLogCapture log;
    m_Manager->Awake(0);
    EXPECT_EQ(nullptr, m_Manager->GetFMODSystem());
    EXPECT_EQ(nullptr, m_Manager->GetSoundManager());
    EXPECT_TRUE(m_Manager->IsAudioDisabled());
    EXPECT_EQ(1, log.Count("FMOD failed to get driver capabilities ... "));
    EXPECT_EQ(int32_t(FMOD_ERR_OUTPUT_DRIVERCALL), m_Manager->GetLastErrorCode());
    // The device answers properly now, yet the second Awake starts nothing, because the first
    // failure left audio disabled. With no system to ask, the clock and the time read 0.
    m_Device.capsResult = FMOD_OK;
    m_Manager->Awake(0);
    EXPECT_EQ(nullptr, m_Manager->GetFMODSystem());
    EXPECT_EQ(0u, m_Manager->GetDSPClock());
    EXPECT_EQ(0.0, m_Manager->GetDSPTime());
}

// The last two rows are raw numbers: 3 falls to the general label, and 0x10001 goes to the stream
// label in spite of its high bit.
TEST(AudioManagerMemory, KitMemoryTypesLandInTheirLabels)
{
    struct Case
    {
        uint32_t type;
        MemoryLabel label;
    } cases[] = {
        {FMOD_MEMORY_STREAM_FILE, kMemFMODStream}, {FMOD_MEMORY_STREAM_DECODE, kMemFMODStream}, {FMOD_MEMORY_SAMPLEDATA, kMemFMODSample},
        {FMOD_MEMORY_DSP_BUFFER, kMemFMODExtraDSP}, {FMOD_MEMORY_NORMAL, kMemFMOD}, {3, kMemFMOD}, {0x10001, kMemFMODStream},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.label, GetFMODMemoryLabel(c.type)) << c.type;
}

TEST_F(AudioManagerStart, ChannelGroupTreeAndTheMasterUnitCountTheMixedFrames)
{
    m_Manager->m_DSPBufferSize = 480;
    m_Manager->Awake(0);
    FMOD::System* system = m_Manager->GetFMODSystem();
    ASSERT_NE(nullptr, system);
    FMOD::ChannelGroup* parent = nullptr;
    // In both pairs the group that uses the volume is the child. The second lookup overwrites
    // parent, so the name read below belongs to the group without effects.
    m_Manager->GetChannelGroupFXUseVolume()->getParentGroup(&parent);
    EXPECT_EQ(m_Manager->GetChannelGroupFXIgnoreVolume(), parent);
    m_Manager->GetChannelGroupNoFXUseVolume()->getParentGroup(&parent);
    EXPECT_EQ(m_Manager->GetChannelGroupNoFXIgnoreVolume(), parent);
    char name[32] = {};
    parent->getName(name, sizeof(name));
    EXPECT_STREQ("NoFX_IgnoreVol", name);
    // This clock is global and may have advanced in earlier tests, so the difference is what
    // counts; the manager's own clock is expected to start from 0. Two pulls of 480 frames give
    // 960 on both.
    const uint64_t before = GetAudioDSPClock().tick;
    std::vector<float> block(480 * 2);
    ASSERT_EQ(FMOD_OK, system->mixPulledBlock(block.data()));
    ASSERT_EQ(FMOD_OK, system->mixPulledBlock(block.data()));
    EXPECT_EQ(before + 960, GetAudioDSPClock().tick);
    EXPECT_EQ(960u, m_Manager->GetDSPClock());
}

TEST_F(AudioManagerStart, PauseHoldsTheDSPTimeAndSchedulesAfterThePausedSamples)
{
    m_Manager->m_DSPBufferSize = 960;
    m_Manager->Awake(0);
    FMOD::System* system = m_Manager->GetFMODSystem();
    ASSERT_NE(nullptr, system);
    // One block is 960 frames of two channels. At 48000 frames a second it lasts 20 ms, so 50
    // blocks make the second noted below.
    std::vector<float> block(960 * 2);
    auto pull = [&](int blocks) {
        for (int i = 0; i < blocks; ++i)
            system->mixPulledBlock(block.data());
    };
    pull(50); // 1 s
    EXPECT_DOUBLE_EQ(1.0, m_Manager->GetDSPTime());
    m_Manager->SetPlayerPause(true);
    pull(100); // 2 s paused
    EXPECT_DOUBLE_EQ(1.0, m_Manager->GetDSPTime());
    // The listener's pause goes on before the player's comes off, so there is no moment without a
    // pause and the time stays at 1.0. IsPaused(true) leaves the listener's pause out, which is
    // why it is false while IsPaused(false) is true.
    m_Manager->SetListenerPause(true);
    m_Manager->SetPlayerPause(false);
    EXPECT_TRUE(m_Manager->IsPaused(false));
    EXPECT_FALSE(m_Manager->IsPaused(true));
    EXPECT_DOUBLE_EQ(1.0, m_Manager->GetDSPTime());
    m_Manager->SetListenerPause(false);
    pull(25);
    EXPECT_DOUBLE_EQ(1.5, m_Manager->GetDSPTime());

    const uint64_t now = m_Manager->GetDSPClock();
    // A positive time is absolute DSP time: 10 s is 480000 frames, and the 96000 frames mixed
    // while paused are added because DSP time left them out. A negative time is a delay from now,
    // 0.5 s being 24000 frames, and zero means now.
    EXPECT_EQ(uint64_t(480000 + 96000), m_Manager->ScheduledStartClock(10.0, now));
    EXPECT_EQ(now + 24000, m_Manager->ScheduledStartClock(-0.5, now));
    EXPECT_EQ(now, m_Manager->ScheduledStartClock(0.0, now));
}

TEST_F(AudioManagerStart, SettingsWriteReadWriteIdentically)
{
    m_Manager->m_Volume = 0.25f;
    m_Manager->m_DefaultSpeakerMode = 5;
    m_Manager->m_SampleRate = 44100;
    m_Manager->m_SpatializerPlugin = EngineString("Spatial");
    m_Manager->m_DisableAudio = true;
    const std::vector<uint8_t> first = WriteDirect(*m_Manager);
    AudioManager* copy = MakeAudioManagerInSlot();
    ReadDirect(*copy, first);
    EXPECT_EQ(0.25f, copy->m_Volume);
    EXPECT_EQ(44100, copy->m_SampleRate);
    EXPECT_STREQ("Spatial", copy->m_SpatializerPlugin.c_str());
    EXPECT_TRUE(copy->m_DisableAudio);
    // Comparing the bytes also covers settings not checked one by one, such as the speaker mode.
    EXPECT_EQ(first, WriteDirect(*copy));
    copy->Awake(0); // disabled: nothing starts
    EXPECT_EQ(nullptr, copy->GetFMODSystem());
    DestroyAudioManagerInSlot(copy);
    GetManagerContext().SetManager(kManagerAudioManager, m_Manager);

    m_Manager->Reset();
    EXPECT_EQ(1.0f, m_Manager->m_Volume);
    EXPECT_EQ(2, m_Manager->m_DefaultSpeakerMode);
    EXPECT_TRUE(m_Manager->m_SpatializerPlugin.empty());
    EXPECT_FALSE(m_Manager->m_DisableAudio);
}

TEST_F(AudioManagerStart, TheCleanUpUnlinksTheSourcesItListedWithOrWithoutASoundSystem)
{
    for (const bool started : {true, false})
    {
        SCOPED_TRACE(started ? "started" : "audio disabled");
        AudioManager* manager = MakeAudioManagerInSlot();
        manager->m_DisableAudio = !started;
        manager->Awake(0);
        ASSERT_EQ(started, manager->GetFMODSystem() != nullptr);
        AudioSource* sources[2];
        for (AudioSource*& source : sources)
        {
            source = static_cast<AudioSource*>(
                Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            source->Reset();
        }
        // One source goes on the active list and the other on the schedule, with a start half a
        // second from now, so the clean-up of each list is checked by itself.
        manager->AddActiveSource(sources[0]);
        manager->ScheduleSource(sources[1], -0.5);
        ASSERT_TRUE(sources[0]->m_ActiveNode.IsLinked());
        ASSERT_TRUE(manager->IsScheduled(sources[1]));
        // The list node is a member of the source, and the sources outlive this call. A node left
        // linked would still point into the manager's list when the source is cleaned up
        // afterwards.
        manager->CleanupOnMainThread();
        EXPECT_FALSE(sources[0]->m_ActiveNode.IsLinked());
        EXPECT_FALSE(manager->IsScheduled(sources[1]));
        for (AudioSource* source : sources)
        {
            source->CleanupOnMainThread();
            DeleteObject(source);
        }
        DestroyAudioManagerInSlot(manager);
    }
    GetManagerContext().SetManager(kManagerAudioManager, m_Manager);
}

TEST_F(AudioManagerStart, TheGlobalReverbMovesBelowTheMasterGroupsEffects)
{
    m_Manager->Awake(0);
    FMOD::System* system = m_Manager->GetFMODSystem();
    ASSERT_NE(nullptr, system);
    FMOD::ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    FMOD::DSP* head = nullptr;
    master->getDSPHead(&head);
    FMOD::DSP* soundcard = nullptr;
    ASSERT_EQ(FMOD_OK, head->getOutput(0, &soundcard, nullptr));
    FMOD_DSP_DESCRIPTION description{};
    // The name is the one field filled in. The unit is then attached beside the master head, as a
    // second input of the unit the head plays into.
    std::strcpy(description.name, "SFX Reverb");
    FMOD::DSP* reverb = nullptr;
    ASSERT_EQ(FMOD_OK, system->createDSP(&description, &reverb));
    ASSERT_EQ(FMOD_OK, soundcard->addInput(reverb, nullptr));
    int inputs = 0;
    soundcard->getNumInputs(&inputs);
    EXPECT_EQ(2, inputs);

    AudioLogCapture log;
    m_Manager->RerouteSFXReverb();
    EXPECT_TRUE(log.Messages().empty());
    soundcard->getNumInputs(&inputs);
    EXPECT_EQ(1, inputs);
    // The target: the input of the master head's first input (the master unit's).
    FMOD::DSP* target = nullptr;
    head->getInput(0, &target, nullptr);
    target->getInput(0, &target, nullptr);
    int targetInputs = 0;
    target->getNumInputs(&targetInputs);
    FMOD::DSP* last = nullptr;
    target->getInput(targetInputs - 1, &last, nullptr);
    EXPECT_EQ(reverb, last);
    // The test created this unit, so it releases it, while the system it belongs to is still open.
    reverb->release();
}

TEST_F(AudioManagerStart, OnlyActiveSourcesThatPlayAreCountedAndTheKitsMemoryIsReported)
{
    m_Manager->Awake(0);
    ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
    // The kit's own objects live in its memory while the system runs.
    EXPECT_GT(m_Manager->GetKitMemoryUsage(), 0);

    // A scheduled source plays (its channel waits for the start), unless paused by the
    // user; a source only scheduled is not among the active ones.
    struct Case
    {
        bool active;
        bool scheduled;
        bool userPaused;
        int32_t counted;
    } cases[] = {
        {true, true, false, 1},
        {true, false, false, 0},
        {true, true, true, 0},
        {false, true, false, 0},
    };
    std::vector<AudioSource*> sources;
    // Earlier sources stay on the lists, so the expected count is a running total: 1, 1, 1, 1 over
    // the four rows.
    int32_t expected = 0;
    for (const Case& c : cases)
    {
        AudioSource* source = static_cast<AudioSource*>(
            Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        source->Reset();
        source->m_UserPaused = c.userPaused;
        if (c.active)
            m_Manager->AddActiveSource(source);
        if (c.scheduled)
            m_Manager->ScheduleSource(source, -0.5);
        sources.push_back(source);
        expected += c.counted;
        EXPECT_EQ(expected, m_Manager->CountPlayingSources()) << c.active << c.scheduled << c.userPaused;
    }
    for (AudioSource* source : sources)
    {
        // The fourth source was not added to the active list, so removal has to accept a source
        // that is not on it.
        m_Manager->RemoveActiveSource(source);
        source->CleanupOnMainThread();
        DeleteObject(source);
    }
    EXPECT_EQ(0, m_Manager->CountPlayingSources());
}

// A failed kit call is logged with the text of the call as the manager makes it.
TEST_F(AudioManagerStart, FailedCallsAreLoggedWithTheirOwnTexts)
{
    struct Case
    {
        const char* operation;
        const char* text;
        void (*run)(AudioManager&);
    } cases[] = {
        {"ChannelGroup::addDSP", "m_ChannelGroup_FMODMaster->addDSP(m_MasterDSP, NULL)", [](AudioManager& manager) { manager.Awake(0); }},
        {"ChannelGroup::getDSPHead", "m_ChannelGroup_FMODMaster->getDSPHead(&dspMaster)", [](AudioManager& manager) { manager.RerouteSFXReverb(); }},
        {"System::getDSPBufferSize", "m_FMODSystem->getDSPBufferSize(&blockSize, NULL)",
            [](AudioManager& manager) {
                std::vector<float> buffer(2 * 1024);
                manager.RenderOutput(buffer.data(), int32_t(buffer.size()));
            }},
    };
    // The order of the rows matters: the first one runs Awake and so starts the system the other
    // two work on.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        // Before the first row there is no system to record from. Recording starts with the second
        // row and stays on, so RenderOutput in the last row runs with it.
        if (m_Manager->GetFMODSystem() != nullptr && !m_Manager->IsRecordingOutput())
        {
            ASSERT_TRUE(m_Manager->StartOutputRecording());
        }
        AudioLogCapture log;
        FMOD_Kit_FailNextCall(c.operation, FMOD_ERR_INTERNAL);
        c.run(*m_Manager);
        // Setting the result back to FMOD_OK disarms the failure, so an unused one cannot hit a
        // later call of the same name.
        FMOD_Kit_FailNextCall(c.operation, FMOD_OK);
        EXPECT_EQ(1, log.Count(FormatString("Error executing %s (%s)", c.text, FMOD_ErrorString(FMOD_ERR_INTERNAL)).c_str()));
        ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
    }
    EXPECT_TRUE(m_Manager->StopOutputRecording());
}

// An object added again to its list moves to the end, once: the first listener is the
// one sources are heard from.
TEST_F(AudioManagerStart, AnObjectAddedAgainMovesToTheEndOfItsList)
{
    AudioListener* listeners[2];
    AudioSource* sources[2];
    for (int i = 0; i < 2; ++i)
    {
        listeners[i] = static_cast<AudioListener*>(
            Object::Produce(&AudioListener::s_TypeRecord, &AudioListener::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        sources[i] = static_cast<AudioSource*>(
            Object::Produce(&AudioSource::s_TypeRecord, &AudioSource::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        sources[i]->Reset();
    }
    // Each list goes from 0 to 0, 1 and, as 0 is added again, to 1, 0. Object 1 is then first and
    // the count stays 2.
    for (int i : {0, 1, 0})
    {
        m_Manager->AddListener(listeners[i]);
        m_Manager->AddActiveSource(sources[i]);
    }
    EXPECT_EQ(listeners[1], m_Manager->GetListener());
    EXPECT_EQ(2, m_Manager->m_Listeners.Count());
    ASSERT_EQ(2, m_Manager->m_Sources.Count());
    EXPECT_EQ(sources[1], m_Manager->m_Sources.First()->owner);
    for (int i = 0; i < 2; ++i)
    {
        // Each object leaves its list before it is deleted, or the list would keep a link to freed
        // memory.
        m_Manager->RemoveListener(listeners[i]);
        m_Manager->RemoveActiveSource(sources[i]);
        DeleteObject(listeners[i]);
        sources[i]->CleanupOnMainThread();
        DeleteObject(sources[i]);
    }
}

// The registered native effect definitions are kept in a dynamic array (its first use
// reserves room for 1024 of them).
TEST_F(AudioManagerStart, TheEffectDefinitionListIsCountedAsADynamicArray)
{
    m_Manager->Awake(0);
    ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
    MemoryManager& memory = GetMemoryManager();
    memory.ResetLabelAllocationCounts();
    // Counting is limited to this thread, so that allocations made by other threads in the
    // meantime do not pass for the list's own.
    memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
    size_t count = 0;
    GetAudioEffectDefinitions(count);
    memory.SetLabelCounting(false);
    EXPECT_GE(memory.GetLabelAllocationCount(kMemDynamicArray), 1u);
}
