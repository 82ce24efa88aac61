// The native side of QuarnEngine.AudioSettings, QuarnEngine.AudioListener and
// QuarnEngine.AudioExtensionManager: the audio manager's configuration, clock and
// listener-wide values, and the listener's own settings. The deprecated setters warn
// and restart the sound system with the one changed value; without a sound system
// the calls answer 0 and log only when audio is switched off in the settings.
#include "Modules/Audio/generated/AudioBindingRegistrations.h"
#include "Modules/Audio/generated/AudioBindingSupport_local.h"

#include "Modules/Audio/Public/AudioListener.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/sound/SoundUserData.h"
#include "Modules/Audio/kit/AudioKit.h"

using namespace audio_binding;

namespace
{
namespace AudioSettingsCalls
{
// Goes to ReportKitError as the source of a failing kit call. It is a fixed text, so it stays the
// same if the code moves.
constexpr const char* kAudioSettingsBindingsSource = "Modules/Audio/generated/AudioBindings.gen.cpp";

// The audio manager's answer, or the neutral value when the project has none.
template<class Result, class Read>
Result FromManager(Result none, Read read)
{
    AudioManager* manager = GetAudioManagerIfExists();
    // Result is deduced from the neutral value unless spelled out, so the literal's type matters:
    // get_dspTime passes 0.0, and a plain 0 would make Result an int and cut a time of 12.75 to
    // 12.
    return manager != nullptr ? read(*manager) : none;
}

// The kit system, or null (after logging the message when audio is switched off).
FMOD::System* SystemOrReport(const char* disabledMessage)
{
    AudioManager* manager = GetAudioManagerIfExists();
    FMOD::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    // Logs in one case: a manager exists, has no system and has audio switched off. A project
    // without a manager, or a system missing for another reason, gives null silently.
    if (system == nullptr && manager != nullptr && manager->IsAudioDisabled())
        LogBindingError(disabledMessage, 0);
    return system;
}

int32_t get_profilerCaptureFlags() { return 0; }
// The neutral value is 1 here, so a project without an audio manager reports audio as disabled.
ManagedBool get_quarnAudioDisabled() { return FromManager<ManagedBool>(1, [](AudioManager& m) { return ManagedBool(m.m_DisableAudio); }); }
int32_t get_speakerMode() { return FromManager(0, [](AudioManager& m) { return m.m_DefaultSpeakerMode; }); }
int32_t get_driverCapabilities() { return FromManager(0, [](AudioManager& m) { return m.GetDriverSpeakerMode(); }); }
// The struct comes back through a pointer instead of as a return value. Without a manager it is
// still written, with a value-initialised configuration.
void INTERNAL_CALL_GetConfiguration(AudioConfiguration* value)
{
    *value = FromManager(AudioConfiguration{}, [](AudioManager& m) { return m.GetConfiguration(); });
}
// False means either that there is no manager or that SetConfiguration did not succeed.
ManagedBool INTERNAL_CALL_Reset(const AudioConfiguration* configuration)
{
    return FromManager<ManagedBool>(0, [configuration](AudioManager& m) { return ManagedBool(m.SetConfiguration(*configuration)); });
}
double get_dspTime() { return FromManager(0.0, [](AudioManager& m) { return m.GetDSPTime(); }); }
// Without a manager script gets an empty string, not null.
ManagedStringPtr GetSpatializerPluginName()
{
    return scripting::CreateString(FromManager<const char*>("", [](AudioManager& m) { return m.GetSpatializerName().c_str(); }));
}
ManagedStringPtr GetAmbisonicDecoderPluginName()
{
    return scripting::CreateString(FromManager<const char*>("", [](AudioManager& m) { return m.GetAmbisonicDecoderName().c_str(); }));
}

// The current configuration with one field changed, applied by a restart.
template<class Change>
void ResetWith(const char* deprecation, const char* failure, Change change)
{
    // Logged before the manager is looked up, so the deprecation shows even in a project where the
    // set does nothing.
    LogBindingWarning(deprecation, 0);
    AudioManager* manager = GetAudioManagerIfExists();
    if (manager == nullptr)
        return;
    // Starting from the current configuration keeps the other fields as they are:
    // set_outputSampleRate(48000) changes sampleRate and leaves speakerMode and dspBufferSize
    // alone.
    AudioConfiguration configuration = manager->GetConfiguration();
    change(configuration);
    // The setters return nothing to script, so this warning is the sign that the change was not
    // applied.
    if (!manager->SetConfiguration(configuration))
        LogBindingWarning(failure, 0);
}

void set_speakerMode(int32_t mode)
{
    ResetWith("Setting AudioSettings.speakerMode is deprecated and has been replaced by audio project settings and the "
              "AudioSettings.GetConfiguration/AudioSettings.Reset API.",
        "Setting AudioSettings.speakerMode failed", [mode](AudioConfiguration& configuration) { configuration.speakerMode = mode; });
}

void set_outputSampleRate(int32_t rate)
{
    ResetWith("Setting AudioSettings.outputSampleRate is deprecated and has been replaced by audio project settings and the "
              "AudioSettings.GetConfiguration/AudioSettings.Reset API.",
        "Setting AudioSettings.outputSampleRate failed", [rate](AudioConfiguration& configuration) { configuration.sampleRate = rate; });
}

// The second argument is accepted but has no effect; the buffer length alone goes into the
// configuration.
void SetDSPBufferSize(int32_t bufferLength, int32_t)
{
    ResetWith("SetDSPBufferSize is deprecated and has been replaced by audio project settings and the "
              "AudioSettings.GetConfiguration/AudioSettings.Reset API.",
        "SetDSPBufferSize failed", [bufferLength](AudioConfiguration& configuration) { configuration.dspBufferSize = bufferLength; });
}

int32_t get_outputSampleRate()
{
    FMOD::System* system = SystemOrReport(
        "Audio system is disabled, so AudioSettings.outputSampleRate cannot be queried. Please check the audio project settings.");
    // Stays 0 when there is no system, and that is then the answer.
    int rate = 0;
    // Asks for the sample rate alone; FMOD skips the outputs passed as null.
    if (system != nullptr)
        system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    return rate;
}

void GetDSPBufferSize(int32_t* bufferLength, int32_t* numBuffers)
{
    FMOD::System* system = SystemOrReport(
        "Audio system is disabled, so AudioSettings.GetDSPBufferSize cannot be called. Please check the audio project settings.");
    // Without a system neither output is written, so the caller's starting values remain.
    if (system != nullptr)
        ReportKitError(kAudioSettingsBindingsSource, 150, "system->getDSPBufferSize((unsigned int*)bufferLength, numBuffers)",
            system->getDSPBufferSize(reinterpret_cast<unsigned int*>(bufferLength), numBuffers));
}

// The rows with INTERNAL_CALL_ in their names are calls that exchange a struct, passed by address.
const CallEntry kAudioSettingsCalls[] = {
    {"QuarnEngine.AudioSettings::get_profilerCaptureFlags", Fn(get_profilerCaptureFlags)},
    {"QuarnEngine.AudioSettings::get_quarnAudioDisabled", Fn(get_quarnAudioDisabled)},
    {"QuarnEngine.AudioSettings::get_speakerMode", Fn(get_speakerMode)},
    {"QuarnEngine.AudioSettings::set_speakerMode", Fn(set_speakerMode)},
    {"QuarnEngine.AudioSettings::get_driverCapabilities", Fn(get_driverCapabilities)},
    {"QuarnEngine.AudioSettings::INTERNAL_CALL_GetConfiguration", Fn(INTERNAL_CALL_GetConfiguration)},
    {"QuarnEngine.AudioSettings::INTERNAL_CALL_Reset", Fn(INTERNAL_CALL_Reset)},
    {"QuarnEngine.AudioSettings::get_dspTime", Fn(get_dspTime)},
    {"QuarnEngine.AudioSettings::GetSpatializerPluginName", Fn(GetSpatializerPluginName)},
    {"QuarnEngine.AudioSettings::GetAmbisonicDecoderPluginName", Fn(GetAmbisonicDecoderPluginName)},
    {"QuarnEngine.AudioSettings::get_outputSampleRate", Fn(get_outputSampleRate)},
    {"QuarnEngine.AudioSettings::set_outputSampleRate", Fn(set_outputSampleRate)},
    {"QuarnEngine.AudioSettings::SetDSPBufferSize", Fn(SetDSPBufferSize)},
    {"QuarnEngine.AudioSettings::GetDSPBufferSize", Fn(GetDSPBufferSize)},
};
} // namespace AudioSettingsCalls

namespace AudioListenerCalls
{
using AudioSettingsCalls::FromManager;
using AudioSettingsCalls::SystemOrReport;

// A property name as it crosses from script: one integer, passed by address. Its layout has to
// stay equal to the script struct's, since the calls below read and write that memory directly.
struct ManagedPropertyName
{
    int32_t id;
};

// For the calls on one listener instance; volume and pause take no self because they act on the
// audio manager instead.
AudioListener& Listener(ManagedObjectPtr self)
{
    return Self<AudioListener>(self);
}

// The neutral volume is 1.0 rather than 0. A set without a manager is dropped, so a following read
// still answers 1.0.
float get_volume() { return FromManager(1.0f, [](AudioManager& m) { return m.GetListenerVolume(); }); }
void set_volume(float volume)
{
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->SetListenerVolume(volume);
}
ManagedBool get_pause() { return FromManager<ManagedBool>(0, [](AudioManager& m) { return ManagedBool(m.IsListenerPaused()); }); }
void set_pause(ManagedBool paused)
{
    if (AudioManager* manager = GetAudioManagerIfExists())
        manager->SetListenerPause(paused != 0);
}
int32_t get_velocityUpdateMode(ManagedObjectPtr self) { return Listener(self).GetVelocityUpdateMode(); }
void set_velocityUpdateMode(ManagedObjectPtr self, int32_t mode) { Listener(self).SetVelocityUpdateMode(mode); }

// The master group of a running sound system whose output has the channel; an
// argument exception for a channel it does not have.
FMOD::ChannelGroup* MasterGroupFor(int32_t channel, const char* disabledMessage, const char* invalidChannel)
{
    // With no running system this function returns null before the channel is looked at, so a bad
    // channel raises an exception just while sound is running.
    FMOD::System* system = SystemOrReport(disabledMessage);
    FMOD::ChannelGroup* master = nullptr;
    if (system == nullptr || system->getMasterChannelGroup(&master) != FMOD_OK || master == nullptr)
        return nullptr;
    int channels = 0;
    // Channels count from 0: with stereo output 0 and 1 pass, while -1 and 2 raise. A failed
    // format query raises the same exception.
    if (system->getSoftwareFormat(nullptr, nullptr, &channels, nullptr, nullptr, nullptr) != FMOD_OK || channel < 0 || channel >= channels)
        scripting::RaiseArgumentException("%s", invalidChannel);
    return master;
}

void GetOutputDataHelper(ManagedArrayPtr samples, int32_t channel)
{
    // Runs before the array is touched, so a bad channel raises with the samples unchanged.
    FMOD::ChannelGroup* master = MasterGroupFor(channel,
        "Audio system is disabled, so AudioSettings.GetOutputData cannot be called. Please check the audio project settings.",
        "AudioListener.GetOutputDataHelper failed; invalid channel");
    const int32_t count = scripting::GetArrayLength(samples);
    // FMOD fills the managed array in place, over its whole length. An empty array is skipped,
    // having no element 0 to address, and without a master group the samples keep their old
    // values.
    if (master != nullptr && count != 0)
        master->getWaveData(static_cast<float*>(scripting::GetArrayElementAddress(samples, 0, sizeof(float))), count, channel);
}

// Keeps the order of GetOutputDataHelper: channel check, array length, then the fill. The window
// crosses from script as a plain integer, so the script's numbers have to match
// FMOD_DSP_FFT_WINDOW.
void GetSpectrumDataHelper(ManagedArrayPtr samples, int32_t channel, int32_t window)
{
    FMOD::ChannelGroup* master = MasterGroupFor(channel,
        "Audio system is disabled, so AudioSettings.GetSpectrumData cannot be called. Please check the audio project settings.",
        "AudioListener.GetSpectrumDataHelper failed; invalid channel");
    const int32_t count = scripting::GetArrayLength(samples);
    if (master != nullptr && count != 0)
        master->getSpectrum(static_cast<float*>(scripting::GetArrayElementAddress(samples, 0, sizeof(float))), count, channel,
            FMOD_DSP_FFT_WINDOW(window));
}

// Extension properties are counted over the whole listener here, and for one extension in the next
// call.
int32_t GetNumExtensionProperties(ManagedObjectPtr self) { return Listener(self).GetNumExtensionProperties(); }
int32_t INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension(ManagedObjectPtr self, const ManagedPropertyName* extension)
{
    return Listener(self).GetNumExtensionPropertiesForThisExtension(extension->id);
}
// The name goes back as an ID written into the caller's struct, so no string is created.
void INTERNAL_CALL_ReadExtensionName(ManagedObjectPtr self, int32_t index, ManagedPropertyName* name)
{
    name->id = Listener(self).ReadExtensionName(index);
}
void INTERNAL_CALL_ReadExtensionPropertyName(ManagedObjectPtr self, int32_t index, ManagedPropertyName* name)
{
    name->id = Listener(self).ReadExtensionPropertyName(index);
}
float ReadExtensionPropertyValue(ManagedObjectPtr self, int32_t index) { return Listener(self).ReadExtensionPropertyValue(index); }
float INTERNAL_CALL_ReadExtensionProperty(ManagedObjectPtr self, const ManagedPropertyName* extension, const ManagedPropertyName* property)
{
    float value = 0.0f;
    // The call fills value before the conditional picks it. A read that fails gives 0, which
    // script cannot tell from a stored 0.
    return Listener(self).ReadExtensionProperty(extension->id, property->id, &value) ? value : 0.0f;
}
void INTERNAL_CALL_ClearExtensionProperties(ManagedObjectPtr self, const ManagedPropertyName* extension)
{
    Listener(self).ClearExtensionProperties(extension->id);
}

// Registered under AudioExtensionManager, not AudioListener. Null means that there is no manager
// or that it has no listener at the moment.
ManagedObjectPtr GetAudioListener()
{
    AudioManager* manager = GetAudioManagerIfExists();
    AudioListener* listener = manager != nullptr ? manager->GetListener() : nullptr;
    return listener != nullptr ? scripting::GetManagedWrapper(listener) : nullptr;
}

// Rows whose function takes self belong to instance members; the object arrives as the first
// argument, ahead of the declared ones.
const CallEntry kAudioListenerCalls[] = {
    {"QuarnEngine.AudioListener::get_volume", Fn(get_volume)},
    {"QuarnEngine.AudioListener::set_volume", Fn(set_volume)},
    {"QuarnEngine.AudioListener::get_pause", Fn(get_pause)},
    {"QuarnEngine.AudioListener::set_pause", Fn(set_pause)},
    {"QuarnEngine.AudioListener::get_velocityUpdateMode", Fn(get_velocityUpdateMode)},
    {"QuarnEngine.AudioListener::set_velocityUpdateMode", Fn(set_velocityUpdateMode)},
    {"QuarnEngine.AudioListener::GetOutputDataHelper", Fn(GetOutputDataHelper)},
    {"QuarnEngine.AudioListener::GetSpectrumDataHelper", Fn(GetSpectrumDataHelper)},
    {"QuarnEngine.AudioListener::GetNumExtensionProperties", Fn(GetNumExtensionProperties)},
    {"QuarnEngine.AudioListener::INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension", Fn(INTERNAL_CALL_GetNumExtensionPropertiesForThisExtension)},
    {"QuarnEngine.AudioListener::INTERNAL_CALL_ReadExtensionName", Fn(INTERNAL_CALL_ReadExtensionName)},
    {"QuarnEngine.AudioListener::INTERNAL_CALL_ReadExtensionPropertyName", Fn(INTERNAL_CALL_ReadExtensionPropertyName)},
    {"QuarnEngine.AudioListener::ReadExtensionPropertyValue", Fn(ReadExtensionPropertyValue)},
    {"QuarnEngine.AudioListener::INTERNAL_CALL_ReadExtensionProperty", Fn(INTERNAL_CALL_ReadExtensionProperty)},
    {"QuarnEngine.AudioListener::INTERNAL_CALL_ClearExtensionProperties", Fn(INTERNAL_CALL_ClearExtensionProperties)},
    {"QuarnEngine.AudioExtensionManager::GetAudioListener", Fn(GetAudioListener)},
};
} // namespace AudioListenerCalls
} // namespace

void RegisterBindings_AudioSettings()
{
    RegisterTable(AudioSettingsCalls::kAudioSettingsCalls);
}

// Also registers AudioExtensionManager's GetAudioListener, which shares this table.
void RegisterBindings_AudioListener()
{
    RegisterTable(AudioListenerCalls::kAudioListenerCalls);
}
