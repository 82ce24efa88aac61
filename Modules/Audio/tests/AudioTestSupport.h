#pragma once

#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/threads/Log.h"

#include <mutex>
#include <string>
#include <vector>

class AudioManager;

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

private:
    FMOD_OUTPUT_DESCRIPTION m_Description{};
};

// An audio manager in slot 3, made from its class and destroyed with the fixture.
AudioManager* MakeAudioManagerInSlot();
void DestroyAudioManagerInSlot(AudioManager* manager);
