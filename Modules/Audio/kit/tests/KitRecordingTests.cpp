// The kit's recording drivers: SDL's capture devices, here SDL's disk driver reading a
// file of known 16-bit samples. Each case runs in a child process, where SDL's audio
// starts with the disk driver, and writes its findings to a pipe.
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/tests/AudioTestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    constexpr int kRecordRate = 8000;
    constexpr uint32_t kRecordFrames = 4000;

    FMOD::Sound* RecordSound(FMOD::System* system, FMOD_SOUND_FORMAT format, int channels)
    {
        FMOD_CREATESOUNDEXINFO exinfo{};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.numchannels = channels;
        exinfo.defaultfrequency = kRecordRate;
        exinfo.format = format;
        exinfo.length = kRecordFrames * 2u * uint32_t(channels);
        FMOD::Sound* sound = nullptr;
        return system->createSound(nullptr, FMOD_OPENUSER | FMOD_SOFTWARE | FMOD_3D, &exinfo, &sound) == FMOD_OK ? sound : nullptr;
    }

    // Starts SDL's audio on the disk driver reading input, then records with a kit
    // system on no sound output.
    std::string RecordInChild(const std::string& input)
    {
        UseDiskAudioDriver(input, input + ".out");
        FMOD::SetDetectedOutput(nullptr);
        FMOD::System* system = nullptr;
        if (FMOD::System_Create(&system) != FMOD_OK || system->setOutput(FMOD_OUTPUTTYPE_NOSOUND) != FMOD_OK || system->init(8, 0, nullptr) != FMOD_OK)
            return "no system";
        std::string found;
        int drivers = 0;
        system->getRecordNumDrivers(&drivers);
        char name[512] = {};
        FMOD_GUID guid{}, again{};
        system->getRecordDriverInfo(0, name, int(sizeof(name)), &guid);
        system->getRecordDriverInfo(0, nullptr, 0, &again);
        FMOD_CAPS caps = 0;
        int low = -1, high = -1;
        system->getRecordDriverCaps(0, &caps, &low, &high);
        found += std::to_string(drivers) + " " + (name[0] != 0 ? "named" : "unnamed") + " " +
                 (std::memcmp(&guid, &again, sizeof(guid)) == 0 ? "same-guid" : "other-guid") + " " + std::to_string(caps) + " " +
                 std::to_string(low) + " " + std::to_string(high);

        // Refusals: a driver out of range, a stereo or float sound.
        FMOD::Sound* stereo = RecordSound(system, FMOD_SOUND_FORMAT_PCM16, 2);
        FMOD::Sound* floats = RecordSound(system, FMOD_SOUND_FORMAT_PCMFLOAT, 1);
        FMOD::Sound* sound = RecordSound(system, FMOD_SOUND_FORMAT_PCM16, 1);
        if (stereo == nullptr || floats == nullptr || sound == nullptr)
            return found + " | no sounds";
        found += " | " + std::to_string(system->recordStart(drivers, sound, false)) + " " + std::to_string(system->recordStart(0, stereo, false)) + " " +
                 std::to_string(system->recordStart(0, floats, false));

        // Once through, stopping at the end: the file's samples, in order.
        if (system->recordStart(0, sound, false) != FMOD_OK)
            return found + " | not started";
        bool recording = true;
        while (recording && system->isRecording(0, &recording) == FMOD_OK && recording)
            SDL_Delay(1);
        unsigned int position = 0;
        system->getRecordPosition(0, &position);
        void* data = nullptr;
        unsigned int bytes = 0;
        sound->lock(0, kRecordFrames * 2, &data, nullptr, &bytes, nullptr);
        uint32_t matching = 0;
        const int16_t* samples = static_cast<const int16_t*>(data);
        while (matching < bytes / 2 && samples[matching] == DiskCaptureSample(matching))
            ++matching;
        sound->unlock(data, nullptr, bytes, 0);
        found += " | " + std::to_string(position) + " " + std::to_string(matching);

        // Looped into a sound released while recording: recording ends, nothing is
        // written into the freed sound, and the stop still closes the device.
        FMOD::Sound* looped = RecordSound(system, FMOD_SOUND_FORMAT_PCM16, 1);
        system->recordStart(0, looped, true);
        looped->release();
        system->isRecording(0, &recording);
        found += " | " + std::string(recording ? "recording" : "ended") + " " + std::to_string(system->recordStop(0));
        system->isRecording(0, &recording);
        found += std::string(recording ? " recording" : " ended");
        stereo->release();
        floats->release();
        sound->release();
        system->release();
        return found;
    }
}

TEST(AudioKitRecording, TheDiskCaptureDeviceRecordsItsFileOnceThroughAndRefusesOtherSounds)
{
    const std::string input = ::testing::TempDir() + "quarn_kit_record_in.raw";
    ASSERT_TRUE(WriteDiskCaptureInput(input, kRecordFrames * 2));
    const std::string found = RunInChildProcess(RecordInChild, input);
    // One device, its GUID stable, 16-bit at any rate; 37 out of range, 25 for the wrong
    // formats; all 4000 frames matching; a released sound ends its recording.
    const std::string expected = "1 named same-guid 16 0 0 | 37 25 25 | " + std::to_string(kRecordFrames) + " " + std::to_string(kRecordFrames) +
                                 " | ended 0 ended";
    EXPECT_EQ(expected, found);
    std::remove(input.c_str());
    std::remove((input + ".out").c_str());
}

namespace
{
    // Plays through SDL's disk driver, whose device thread runs the mixer callback
    // back to back, and selects the output driver again and again: each selection
    // opens a device and closes the one playing.
    std::string SwitchDriversInChild(const std::string& output)
    {
        UseDiskAudioDriver(output + ".in", output);
        FMOD::SetDetectedOutput(nullptr);
        FMOD::System* system = nullptr;
        if (FMOD::System_Create(&system) != FMOD_OK || system->setDSPBufferSize(256, 4) != FMOD_OK || system->init(8, 0, nullptr) != FMOD_OK)
            return "no system";
        int switched = 0;
        for (int i = 0; i < 50; ++i)
            switched += system->setDriver(0) == FMOD_OK ? 1 : 0;
        system->release();
        return "switched " + std::to_string(switched);
    }
}

// Closing the device that plays waits for its mixer callback, which takes the kit's
// lock: a driver selection closes the old device after letting the lock go, so it never
// waits on a callback that waits on it.
TEST(AudioKitOutput, SelectingADriverWhileTheDevicePlaysClosesTheOldDeviceOutsideTheLock)
{
    const std::string output = ::testing::TempDir() + "quarn_kit_switch_out.raw";
    EXPECT_EQ("switched 50", RunInChildProcess(SwitchDriversInChild, output));
    std::remove(output.c_str());
}
