// Output recording: the frame-locked pull of the mix through the recorder output, the
// wrong-state messages, and device changes while recording.
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/tests/AudioTestSupport.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/player/TimeManager.h"

#include <gtest/gtest.h>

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
