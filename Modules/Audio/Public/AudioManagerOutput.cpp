// The audio manager's output: its configuration, the output device and the recording
// of what it plays.

#include "Modules/Audio/Public/AudioManager.h"

#include "Modules/Audio/Public/AudioManager_local.h"
#include "Modules/Audio/Public/AudioReverbZone.h"
#include "Modules/Audio/Public/AudioScriptingClasses.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// A null pointer and sixteen zero bytes mean the same thing here, the default device, so
// SetOutputDevice needs just one test for both. The pointer is tested first because memcmp reads
// all 16 bytes.
bool AudioManager::IsNullGUID(const FMOD_GUID* guid)
{
    static const uint8_t kZero[16] = {};
    return guid == nullptr || std::memcmp(guid, kZero, 16) == 0;
}

// Mixes two sources: speaker mode and voice counts come from m_ActiveConfiguration, while buffer
// size and sample rate are asked of the kit, so those two show what it runs with. Without a sound
// system all five values are zero.
AudioConfiguration AudioManager::GetConfiguration() const
{
    AudioConfiguration config{0, 0, 0, 0, 0};
    if (m_FMODSystem == nullptr)
        return config;
    config.speakerMode = m_ActiveConfiguration.speakerMode;
    QUARN_AUDIO_CALL(m_FMODSystem->getDSPBufferSize((unsigned int*)&config.dspBufferSize, NULL));
    QUARN_AUDIO_CALL(m_FMODSystem->getSoftwareFormat(&config.sampleRate, NULL, NULL, NULL, NULL, NULL));
    config.numRealVoices = m_ActiveConfiguration.numRealVoices;
    config.numVirtualVoices = m_ActiveConfiguration.numVirtualVoices;
    return config;
}

// Stores the request in the manager's own fields, then rebuilds the sound system from them. False
// means there was no system to begin with or none that works after the reset.
bool AudioManager::SetConfiguration(const AudioConfiguration& configuration)
{
    if (m_FMODSystem == nullptr)
        return false;
    m_DefaultSpeakerMode = configuration.speakerMode;
    m_DSPBufferSize = configuration.dspBufferSize;
    m_SampleRate = configuration.sampleRate;
    m_RealVoiceCount = configuration.numRealVoices;
    m_VirtualVoiceCount = configuration.numVirtualVoices;
    // Has to come after the five assignments and before the reset, so that the reset works with
    // checked values.
    CheckConsistency();
    if (m_FMODSystem != nullptr)
        ResetSoundSystem(true);
    // The pointer is tested again because the reset lies in between. The update serves as a probe:
    // FMOD_ERR_UNINITIALIZED alone counts as failure, and another error code still answers true.
    return m_FMODSystem != nullptr && m_FMODSystem->update() != FMOD_ERR_UNINITIALIZED;
}

void AudioManager::DispatchConfigurationChanged()
{
    // The flag is copied and both flags are cleared before the handlers run. A handler that causes
    // a new change sets them again, and clearing them afterwards would lose that change.
    const bool deviceWasChanged = m_DeviceWasChanged;
    m_DeviceWasChanged = false;
    m_ConfigurationChangePending = false;
    ++m_ConfigurationChangeDepth;
    // The depth counts nested calls. The first call runs at depth 1 and one made from its handlers
    // at depth 2; a third, at depth 3, logs and notifies nobody, which ends an endless chain of
    // handlers that reconfigure audio.
    if (m_ConfigurationChangeDepth > 2)
        LogMessage("It appears that OnAudioConfigurationChanged is being called recursively and therefore the calls have been aborted after two "
                   "recursions. Use the deviceWasChanged argument to only call AudioSettings.SetConfiguration in response to device changes.",
            0, "", 0, 1, 0);
    else
    {
        GetGlobalCallbacks().audioConfigurationChanged.Invoke();
        InvokeOnAudioConfigurationChanged(deviceWasChanged);
    }
    // Runs on the aborted path too, so each increment is matched and the next outermost call
    // starts at 1 again.
    --m_ConfigurationChangeDepth;
}

void AudioManager::DispatchConfigurationChangedIfPending()
{
    if (m_ConfigurationChangePending)
        DispatchConfigurationChanged();
}

// The kit selects drivers by index, so the GUID has to be looked up among them. True can also mean
// that the request was just stored: during a recording the switch waits for
// CompletePendingDeviceChange.
bool AudioManager::SetOutputDevice(const FMOD_GUID* guid)
{
    if (m_FMODSystem == nullptr)
        return false;
    if (m_Recording)
    {
        // A null request is stored as zeros, which IsNullGUID later reads as the default device.
        // There is one slot, so of several requests during a recording the last one wins.
        if (guid != nullptr)
            std::memcpy(m_PendingDeviceGUID, guid, 16);
        else
            std::memset(m_PendingDeviceGUID, 0, 16);
        m_PendingDeviceChange = true;
        return true;
    }
    // The default case must be handled before the comparisons below, which read 16 bytes through
    // guid.
    if (IsNullGUID(guid))
    {
        std::memset(m_CurrentOutputDeviceGUID, 0, 16);
        return m_FMODSystem->setDriver(0) == FMOD_OK;
    }
    int count = 0, current = 0;
    if (m_FMODSystem->getNumDrivers(&count) != FMOD_OK || m_FMODSystem->getDriver(&current) != FMOD_OK)
        return false;
    char name[64];
    FMOD_GUID found{};
    // The requested driver is already in use: this succeeds without touching the output and
    // without marking a configuration change.
    if (m_FMODSystem->getDriverInfo(current, name, 64, &found) == FMOD_OK && std::memcmp(&found, guid, 16) == 0)
        return true;
    for (int driver = 0; driver < count; ++driver)
    {
        if (m_FMODSystem->getDriverInfo(driver, name, 64, &found) != FMOD_OK || std::memcmp(&found, guid, 16) != 0)
            continue;
        const FMOD_RESULT result = m_FMODSystem->setDriver(driver);
        // The driver exists but its output could not be opened, so the earlier driver is selected
        // again. Other errors let the search go on, and it ends in false if no later driver
        // matches.
        if (result == FMOD_ERR_OUTPUT_INIT)
        {
            QUARN_AUDIO_CALL(m_FMODSystem->setDriver(current));
            return false;
        }
        if (result == FMOD_OK)
        {
            // Marks the change without notifying anyone; the handlers run when
            // DispatchConfigurationChangedIfPending is next called.
            m_DeviceWasChanged = true;
            m_ConfigurationChangePending = true;
            std::memcpy(m_CurrentOutputDeviceGUID, guid, 16);
            return true;
        }
    }
    return false;
}

void AudioManager::CompletePendingDeviceChange()
{
    if (!m_PendingDeviceChange)
        return;
    m_PendingDeviceChange = false;
    FMOD_GUID guid;
    std::memcpy(&guid, m_PendingDeviceGUID, 16);
    // SetOutputDevice leaves the two flags alone for the default driver and for one already in
    // use. Setting them here announces a postponed change in those cases as well.
    if (SetOutputDevice(&guid))
    {
        m_DeviceWasChanged = true;
        m_ConfigurationChangePending = true;
        return;
    }
    LogMessage("Default audio device was changed while the system was recording, but the audio system failed to initialize it. Attempting to reset "
               "sound system.",
        0, "", 0, 0x200, 0);
    // Leaves a request for a reset in place of resetting here, in the middle of stopping a
    // recording.
    m_ResetRequested = true;
}

bool AudioManager::StartOutputRecording()
{
    if (m_Recording)
    {
        LogMessage("Error: AudioRender.Start() called while system was already recording.", 0, "", 0, 1, 0);
        return false;
    }
    if (m_FMODSystem == nullptr)
        return false;
    unsigned int handle = 0;
    void* output = nullptr;
    int value = 0;
    ReportInitErrorIfAny(m_FMODSystem->getCurrentOutput(&handle, &output, &value), "FMOD failed to switch to get current output ... ");
    // A switch the kit refuses leaves the normal output playing: nothing is recorded,
    // and the saved output stays the one of an earlier recording. The start answers
    // false: true would report a failed start as a success, and the renders after it
    // would pull blocks away from the output that plays, or get none.
    const FMOD_RESULT switched = m_FMODSystem->switchOutput(m_OutputRecorderHandle, m_OutputRecorderObject, m_OutputRecorderValue);
    if (switched != FMOD_OK)
        return ReportInitError(switched, "FMOD failed to switch to output recorder ... ");
    // Kept until StopOutputRecording, which hands the three values back to switchOutput to restore
    // this output.
    m_SavedOutputHandle = handle;
    m_SavedOutputObject = output;
    m_SavedOutputValue = value;
    // Samples left over from an earlier recording must not lengthen the first frame of this one.
    m_CaptureSampleCarry = 0.0;
    m_Recording = true;
    return true;
}

bool AudioManager::StopOutputRecording()
{
    if (!m_Recording)
    {
        LogMessage("Error: AudioRender.Stop() called while system was not recording.", 0, "", 0, 1, 0);
        return false;
    }
    // A failed switch back is reported but does not keep the recording open: the state is cleared
    // and the answer is still true.
    if (m_FMODSystem != nullptr)
        ReportInitErrorIfAny(m_FMODSystem->switchOutput(m_SavedOutputHandle, m_SavedOutputObject, m_SavedOutputValue),
            "FMOD failed to switch back to normal output ... ");
    // Must be cleared before the pending device change is completed, or SetOutputDevice would see
    // a recording and store the request once more.
    m_Recording = false;
    CompletePendingDeviceChange();
    return true;
}

// A capture frame rate that is set wins over the measured frame time. Otherwise the rate is the
// reciprocal of the frame's delta, so 0.02 s gives 50. Zero means that no rate is known, and
// callers must test for it before dividing.
double AudioManager::CaptureFrameRate() const
{
    const TimeManager* time = GetTimeManagerPtr();
    if (time == nullptr)
        return 0.0;
    if (time->GetCaptureFramerate() != 0)
        return double(time->GetCaptureFramerate());
    const float delta = time->GetFrameClock().m_DeltaTime;
    return delta > 0.0f ? 1.0 / double(delta) : 0.0;
}

// Tells how many sample frames per channel the next render should ask for, in whole mixer blocks.
// It reads the carry but leaves it unchanged, so asking twice gives the same answer; RenderOutput
// does the bookkeeping.
int32_t AudioManager::GetSampleCountForCaptureFrame()
{
    if (!m_Recording)
    {
        LogMessage("Error: AudioRender.GetSampleCountForCaptureFrame() called while system was not recording.", 0, "", 0, 1, 0);
        return 0;
    }
    unsigned int blockSize = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getDSPBufferSize(&blockSize, NULL));
    const double rate = CaptureFrameRate();
    if (blockSize == 0 || rate <= 0.0)
        return 0;
    // With 48000 Hz at 60 frames per second 800 samples are due; blocks of 256 fit three times,
    // giving 768. The 32 left over are carried, and by the eighth frame the carry of 224 makes
    // 1024 due, which is four blocks.
    const double due = std::max(0.0, double(GetAudioRendererOutputState().outputRate) / rate + m_CaptureSampleCarry);
    return int32_t(blockSize) * int32_t(std::floor(due / double(blockSize)));
}

bool AudioManager::AddMixerGroupSink(Object* group, float* buffer, int32_t length, bool flag)
{
    if (!m_Recording)
    {
        LogMessage("Error: AudioRender.AddMixerGroupSink() called while system was not recording. This function must be called every frame for the mixer "
                   "groups that should be recorded.",
            0, "", 0, 1, 0);
        return false;
    }
    // A sink without a buffer would only be dropped again by the next render.
    if (group == nullptr || !group->IsDerivedFrom(&AudioMixerGroup::s_TypeRecord) || buffer == nullptr || length <= 0)
        return false;
    // The type test above is what makes this downcast valid.
    return static_cast<AudioMixerGroup*>(group)->AddSink(buffer, uint32_t(length), flag);
}
// Pulls mixed blocks into the caller's buffer as interleaved floats. The count covers all
// channels: 1536 with two channels is 768 frames. Only whole blocks are mixed, so a remainder
// smaller than a block is left unwritten.
bool AudioManager::RenderOutput(float* buffer, int32_t count)
{
    if (!m_Recording)
    {
        LogMessage("Error: AudioRender.Render() called while system was not recording.", 0, "", 0, 1, 0);
        return false;
    }
    unsigned int blockSize = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getDSPBufferSize(&blockSize, NULL));
    const AudioRendererOutputState& output = GetAudioRendererOutputState();
    // At least one channel, since the count is divided by this.
    const int32_t channels = std::max(1, output.outputChannels);
    int64_t frames = count / channels;
    const double rate = CaptureFrameRate();
    // Adds what this frame owes and subtracts what was asked for. Asking for 1024 when 800 are due
    // leaves -224, and the next frame then owes 576.
    m_CaptureSampleCarry = std::max(0.0, (rate > 0.0 ? double(output.outputRate) / rate : 0.0) + m_CaptureSampleCarry) - double(frames);
    FMOD_SOUND_FORMAT outputFormat = FMOD_SOUND_FORMAT_NONE;
    int bits = 0;
    QUARN_AUDIO_CALL(m_FMODSystem->getSoftwareFormat(NULL, &outputFormat, NULL, NULL, NULL, &bits));
    // The sinks are processed before the first block is pulled and cleared only after the last
    // one.
    m_Mixers.ForEach([](AudioMixer* mixer) { mixer->ProcessSinks(); });
    // A block size of zero would never reduce the frames left, so the loop would not end.
    while (blockSize != 0 && frames >= int64_t(blockSize))
    {
        QUARN_AUDIO_CALL(m_FMODSystem->mixPulledBlock(buffer));
        const size_t samples = size_t(blockSize) * size_t(channels);
        // Widened in place from the last sample back; float output needs nothing.
        if (bits == 8 || bits == 16 || bits == 24)
        {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
            // Going backwards, each float lands on bytes that have already been read. With 16
            // bits, sample 3 is read from bytes 6 and 7 and written to bytes 12 to 15; going
            // forwards, writing sample 0 would destroy sample 1.
            for (size_t i = samples; i-- > 0;)
            {
                if (bits == 8)
                    buffer[i] = std::clamp(float(int8_t(bytes[i])) / 128.0f, -1.0f, 1.0f);
                else if (bits == 16)
                {
                    int16_t value;
                    std::memcpy(&value, bytes + i * 2, 2);
                    buffer[i] = std::clamp(float(value) / 32768.0f, -1.0f, 1.0f);
                }
                else
                {
                    // The three bytes go into the top of the word, so the shift back down extends
                    // the sign: ff ff ff becomes 0xffffff00 and then -1.
                    const int32_t value = int32_t(uint32_t(bytes[i * 3]) << 8 | uint32_t(bytes[i * 3 + 1]) << 16 | uint32_t(bytes[i * 3 + 2]) << 24) >> 8;
                    buffer[i] = float(value) * (1.0f / 8388608.0f);
                }
            }
        }
        buffer += samples;
        frames -= int64_t(blockSize);
    }
    // A sink lasts one render: one not renewed by then goes with the next render.
    m_Mixers.ForEach([](AudioMixer* mixer) { mixer->ClearSinkBuffers(); });
    return true;
}
