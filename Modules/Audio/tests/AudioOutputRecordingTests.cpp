// Output recording: the frame-locked pull of the mix through the recorder output, the
// wrong-state messages, and device changes while recording.
#include "Modules/Audio/Public/AudioClip.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    // A running system at 48000 Hz in blocks of 1024, captured at 60 frames a second.
    class AudioOutputRecording : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_Time = static_cast<TimeManager*>(
                Object::Produce(&TimeManager::s_TypeRecord, &TimeManager::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            ASSERT_NE(nullptr, m_Time);
            m_Time->Reset();
            m_Time->SetCaptureFramerate(60);
            GetManagerContext().SetManager(kManagerTimeManager, m_Time);
            m_Device.drivers = 2;
            m_Manager = MakeAudioManagerInSlot();
            m_Manager->m_SampleRate = 48000;
            m_Manager->m_DSPBufferSize = 1024;
            m_Manager->Awake(0);
            ASSERT_NE(nullptr, m_Manager->GetFMODSystem());
        }
        void TearDown() override
        {
            DestroyAudioManagerInSlot(m_Manager);
            GetManagerContext().SetManager(kManagerTimeManager, nullptr);
            DeleteObject(m_Time);
        }

        int Driver()
        {
            int driver = -1;
            m_Manager->GetFMODSystem()->getDriver(&driver);
            return driver;
        }

        TestAudioDevice m_Device;
        TimeManager* m_Time = nullptr;
        AudioManager* m_Manager = nullptr;
    };
}

TEST_F(AudioOutputRecording, EachFrameRendersItsShareInWholeBlocks)
{
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    EXPECT_TRUE(m_Manager->IsRecordingOutput());
    // 800 samples a frame on average, handed out as whole blocks of 1024.
    std::vector<int> counts;
    std::vector<float> buffer(2 * 1024);
    for (int frame = 0; frame < 10; ++frame)
    {
        const int count = m_Manager->GetSampleCountForCaptureFrame();
        counts.push_back(count);
        EXPECT_TRUE(m_Manager->RenderOutput(buffer.data(), count * 2));
    }
    EXPECT_EQ((std::vector<int>{0, 1024, 1024, 1024, 0, 1024, 1024, 1024, 1024, 0}), counts);
    // While recording the kit mixes only when pulled: each render moved the clock.
    unsigned int hi = 0, lo = 0;
    ASSERT_EQ(FMOD_OK, m_Manager->GetFMODSystem()->getDSPClock(&hi, &lo));
    EXPECT_EQ(7u * 1024u, lo);
    EXPECT_TRUE(m_Manager->StopOutputRecording());
    EXPECT_FALSE(m_Manager->IsRecordingOutput());
}

TEST_F(AudioOutputRecording, ACountOffTheBlockSizeRendersWholeBlocksAndCarriesTheFullCount)
{
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    std::vector<float> buffer(2 * 1500, 7.0f);
    // 1500 frames: one block is mixed, the 476 frames after it stay as they were.
    EXPECT_TRUE(m_Manager->RenderOutput(buffer.data(), 2 * 1500));
    EXPECT_EQ(0.0f, buffer[2 * 1024 - 1]);
    EXPECT_EQ(7.0f, buffer[2 * 1024]);
    EXPECT_EQ(7.0f, buffer.back());
    // The carry went down by 1500 - 800: nothing is due for the next frame.
    EXPECT_EQ(0, m_Manager->GetSampleCountForCaptureFrame());
    EXPECT_TRUE(m_Manager->StopOutputRecording());
}

class AudioManagerRecorderAccess
{
public:
    // A handle the kit has no output for: the switch to it is refused.
    static unsigned int BreakRecorder(AudioManager& manager)
    {
        const unsigned int handle = manager.m_OutputRecorderHandle;
        manager.m_OutputRecorderHandle = 0xFFFFu;
        return handle;
    }
    static void RestoreRecorder(AudioManager& manager, unsigned int handle) { manager.m_OutputRecorderHandle = handle; }
};

// A refused switch is reported and leaves the manager idle on its normal output, which
// a later recording still returns to.
TEST_F(AudioOutputRecording, ARefusedSwitchLeavesTheNormalOutputAndNothingRecording)
{
    FMOD::System* system = m_Manager->GetFMODSystem();
    unsigned int before = 0;
    void* beforeObject = nullptr;
    ASSERT_EQ(FMOD_OK, system->getCurrentOutput(&before, &beforeObject, nullptr));
    const unsigned int recorder = AudioManagerRecorderAccess::BreakRecorder(*m_Manager);
    {
        AudioLogCapture log;
        EXPECT_FALSE(m_Manager->StartOutputRecording());
        EXPECT_FALSE(m_Manager->IsRecordingOutput());
        std::vector<float> buffer(2048);
        EXPECT_FALSE(m_Manager->RenderOutput(buffer.data(), 2048));
        EXPECT_EQ(1, log.Count(FormatString("FMOD failed to switch to output recorder ... %s", FMOD_ErrorString(FMOD_ERR_INVALID_PARAM)).c_str()));
        EXPECT_EQ(1, log.Count("Error: AudioRender.Render() called while system was not recording."));
    }
    unsigned int after = 0;
    void* afterObject = nullptr;
    ASSERT_EQ(FMOD_OK, system->getCurrentOutput(&after, &afterObject, nullptr));
    EXPECT_EQ(before, after);
    EXPECT_EQ(beforeObject, afterObject);
    AudioManagerRecorderAccess::RestoreRecorder(*m_Manager, recorder);
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    EXPECT_TRUE(m_Manager->StopOutputRecording());
    ASSERT_EQ(FMOD_OK, system->getCurrentOutput(&after, &afterObject, nullptr));
    EXPECT_EQ(before, after);
    EXPECT_EQ(beforeObject, afterObject);
}

// The kit refusing its output format while a frame renders is reported with the call
// as written; the frame still renders.
TEST_F(AudioOutputRecording, ARefusedOutputFormatIsReportedWithItsCall)
{
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    std::vector<float> buffer(2 * 1024);
    {
        AudioLogCapture log;
        FMOD_Kit_FailNextCall("System::getSoftwareFormat", FMOD_ERR_INTERNAL);
        EXPECT_TRUE(m_Manager->RenderOutput(buffer.data(), 2 * 1024));
        FMOD_Kit_FailNextCall("System::getSoftwareFormat", FMOD_OK);
        const std::string expected = FormatString("Error executing m_FMODSystem->getSoftwareFormat(NULL, &outputFormat, NULL, NULL, NULL, &bits) (%s)",
            FMOD_ErrorString(FMOD_ERR_INTERNAL)).c_str();
        EXPECT_EQ(1, log.Count(expected)) << expected;
    }
    EXPECT_TRUE(m_Manager->StopOutputRecording());
}

TEST_F(AudioOutputRecording, CallsInTheWrongStateAreRefused)
{
    AudioLogCapture log;
    std::vector<float> buffer(2048);
    EXPECT_FALSE(m_Manager->StopOutputRecording());
    EXPECT_FALSE(m_Manager->RenderOutput(buffer.data(), 2048));
    EXPECT_EQ(0, m_Manager->GetSampleCountForCaptureFrame());
    EXPECT_FALSE(m_Manager->AddMixerGroupSink(nullptr, buffer.data(), 2048, false));
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    EXPECT_FALSE(m_Manager->StartOutputRecording());
    EXPECT_TRUE(m_Manager->StopOutputRecording());
    for (const char* message : {"Error: AudioRender.Stop() called while system was not recording.",
             "Error: AudioRender.Render() called while system was not recording.",
             "Error: AudioRender.GetSampleCountForCaptureFrame() called while system was not recording.",
             "Error: AudioRender.AddMixerGroupSink() called while system was not recording. This function must be called every frame for the mixer "
             "groups that should be recorded.",
             "Error: AudioRender.Start() called while system was already recording."})
        EXPECT_EQ(1, log.Count(message)) << message;
}

TEST_F(AudioOutputRecording, ADeviceChangeWhileRecordingWaitsForTheStop)
{
    ASSERT_EQ(0, Driver());
    ASSERT_TRUE(m_Manager->StartOutputRecording());
    FMOD_GUID second{};
    second.Data1 = 0x1001;
    EXPECT_TRUE(m_Manager->SetOutputDevice(&second));
    EXPECT_EQ(0, Driver()) << "deferred";
    EXPECT_TRUE(m_Manager->StopOutputRecording());
    EXPECT_EQ(1, Driver());
}

TEST(MicrophoneDeviceNames, RepeatedNamesGetTheFirstFreeNumber)
{
    struct Case
    {
        std::vector<const char*> drivers;
        std::vector<const char*> listed;
    };
    const Case cases[] = {
        {{"N", "N"}, {"N", "N 1"}},
        {{"N", "Other", "N", "N"}, {"N", "Other", "N 1", "N 2"}},
        // A driver already called "N 1" makes the second "N" skip to "N 2".
        {{"N 1", "N", "N"}, {"N 1", "N", "N 2"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::pair<EngineString, int32_t>> taken;
        for (const char* driver : c.drivers)
            taken.emplace_back(UniqueRecordDeviceName(driver, taken), int32_t(taken.size()));
        ASSERT_EQ(c.listed.size(), taken.size());
        for (size_t i = 0; i < taken.size(); ++i)
            EXPECT_STREQ(c.listed[i], taken[i].first.c_str()) << c.drivers[i] << " at " << i;
    }
}

namespace
{
    constexpr int32_t kMicrophoneRate = 8000;

    // In a child whose SDL audio is the disk driver: one second recorded from the
    // default device into the "Microphone" clip, then read back through the clip.
    std::string RecordMicrophoneInChild(const std::string& input)
    {
        UseDiskAudioDriver(input, input + ".out");
        AudioManager* manager = MakeAudioManagerInSlot();
        manager->Awake(0);
        if (manager->GetFMODSystem() == nullptr)
            return "no system";
        const std::vector<EngineString> devices = manager->GetRecordDevices();
        if (devices.size() != 1)
            return "devices " + std::to_string(devices.size());
        std::string found = std::to_string(manager->GetRecordDeviceIndex("")) + " " + std::to_string(manager->GetRecordDeviceIndex(devices[0].c_str())) + " " +
                            std::to_string(manager->GetRecordDeviceIndex("No Such Device"));
        const int32_t id = manager->StartMicrophone(0, false, 1, kMicrophoneRate);
        AudioClip* clip = dynamic_cast<AudioClip*>(FindInstanceIDInTable(id));
        if (clip == nullptr)
            return found + " | no clip";
        found += " | " + std::string(clip->GetName()) + " " + std::to_string(clip->GetChannelCount()) + " " + std::to_string(clip->GetFrequency());
        while (manager->IsMicrophoneRecording(0))
            SDL_Delay(1);
        found += " | " + std::to_string(manager->GetMicrophonePosition(0));
        std::vector<float> samples(static_cast<size_t>(kMicrophoneRate));
        const bool read = clip->GetData(samples.data(), uint32_t(kMicrophoneRate), 0);
        uint32_t matching = 0;
        while (matching < samples.size() && samples[matching] == float(DiskCaptureSample(matching)) / 32768.0f)
            ++matching;
        found += " | " + std::string(read ? "read " : "unread ") + std::to_string(matching) + " " + (manager->EndMicrophone(0) ? "ended" : "not ended");
        DestroyTestClip(clip);
        DestroyAudioManagerInSlot(manager);
        return found;
    }
}

TEST(MicrophoneRecording, TheDefaultDeviceRecordsOneSecondIntoTheMicrophoneClip)
{
    const std::string input = ::testing::TempDir() + "quarn_microphone_in.raw";
    ASSERT_TRUE(WriteDiskCaptureInput(input, uint32_t(kMicrophoneRate) * 2));
    EXPECT_EQ("0 0 -1 | Microphone 1 8000 | 8000 | read 8000 ended", RunInChildProcess(RecordMicrophoneInChild, input));
    std::remove(input.c_str());
    std::remove((input + ".out").c_str());
}

namespace
{
    // In a child whose SDL audio is the disk driver without its input file: the driver
    // lists its capture device, which then cannot be opened. Answers the clip's id and
    // the messages that name the start.
    std::string StartMicrophoneWithoutInputInChild(const std::string& input)
    {
        UseDiskAudioDriver(input, input + ".out");
        AudioManager* manager = MakeAudioManagerInSlot();
        manager->Awake(0);
        if (manager->GetFMODSystem() == nullptr)
            return "no system";
        if (manager->GetRecordDevices().size() != 1)
            return "no listed device";
        std::string found;
        {
            AudioLogCapture log;
            found = std::to_string(manager->StartMicrophone(0, false, 1, kMicrophoneRate));
            for (const std::string& message : log.Messages())
                if (message.find("Microphone") != std::string::npos)
                    found += " | " + message;
        }
        DestroyAudioManagerInSlot(manager);
        return found;
    }
}

// A recording device that cannot be opened is reported as the recording device, not the
// output.
TEST(MicrophoneRecording, ADeviceThatCannotBeOpenedIsReportedAsTheRecordingDevice)
{
    const std::string input = ::testing::TempDir() + "quarn_microphone_missing.raw";
    std::remove(input.c_str());
    EXPECT_EQ("0 | Starting Microphone failed. result=68 (Error initializing the recording device. )",
        RunInChildProcess(StartMicrophoneWithoutInputInChild, input));
    std::remove((input + ".out").c_str());
}
