#pragma once

#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/threads/Log.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class AudioManager;
class AudioClip;
class GameObject;
struct TypeRecord;

// Every log message written while it lives (text and mode).
class AudioLogCapture
{
public:
    AudioLogCapture();
    ~AudioLogCapture();
    int Count(const std::string& text);
    bool Has(const std::string& text) { return Count(text) > 0; }
    std::vector<std::string> Messages();

private:
    static void Receive(void* self, const LogMessageData& record, LogType, bool);
    std::mutex m_Mutex;
    std::vector<std::string> m_Messages;
};

// The output the kit detects in the tests: a pulled output whose drivers, speaker
// mode and start the test chooses. Installed for its lifetime.
class TestAudioDevice
{
public:
    TestAudioDevice();
    ~TestAudioDevice();
    int drivers = 1;
    FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
    FMOD_RESULT capsResult = FMOD_OK;
    FMOD_RESULT initResult = FMOD_OK;
    FMOD_SPEAKERMODE refusedSpeakerMode = FMOD_SPEAKERMODE_MAX;
    int initCalls = 0;
    int initRate = 0;
    // A driver whose opening fails with FMOD_ERR_OUTPUT_INIT (-1: none). Driver i's GUID
    // has Data1 0x1000 + i.
    int failingDriver = -1;

private:
    FMOD_OUTPUT_DESCRIPTION m_Description{};
};

// An audio manager in slot 3, made from its class and destroyed with the fixture. While
// it lives the current directory is the test's temporary folder (the game's folder).
AudioManager* MakeAudioManagerInSlot();
void DestroyAudioManagerInSlot(AudioManager* manager);

// A clip of a sine tone (mono 16-bit) kept in a sound-bank resource under the test's
// temporary folder; silence follows for tail seconds. Destroyed with DestroyTestClip.
AudioClip* MakeToneClip(const char* name, float hz, float seconds, float amplitude = 0.5f, int rate = 48000, float tail = 0.0f);
void DestroyTestClip(AudioClip* clip);

// Pulls blocks of the manager's pulled output (256 frames, stereo) and answers the
// interleaved samples.
std::vector<float> PullOutput(AudioManager* manager, int blocks);

// Runs body(argument) in a child process (a fresh copy of the test binary running only
// the calling test, which calls this again with the same body) and answers the text
// it returned, or "child failed" when the child did not exit cleanly. A test calls it
// at most once.
std::string RunInChildProcess(std::string (*body)(const std::string&), const std::string& argument);
// Recording through SDL's disk driver: the raw 16-bit input it reads (sample i is
// DiskCaptureSample(i)), and the environment that makes a child's SDL audio use it
// (output to outputPath).
int16_t DiskCaptureSample(uint32_t i);
bool WriteDiskCaptureInput(const std::string& path, uint32_t samples);
void UseDiskAudioDriver(const std::string& inputPath, const std::string& outputPath);
// For its lifetime SDL's audio cannot start, so the kit has no recording drivers.
class NoRecordingDevices
{
public:
    NoRecordingDevices();
    ~NoRecordingDevices();

private:
    bool m_HadDriver = false;
    std::string m_Driver;
};
// Root mean square of one channel (0 left, 1 right) of interleaved stereo samples
// over frames [first, last).
double ChannelRms(const std::vector<float>& stereo, int channel, size_t first, size_t last);

// The physics module's rigid body class (54).
const TypeRecord* GetTestRigidbodyType();
