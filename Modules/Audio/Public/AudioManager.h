#pragma once

// The project's audio settings (manager slot 3) and the owner of the sound system:
// its Awake starts the audio kit with the settings (with every fallback down to the
// no-sound output), builds the channel-group tree every source plays into, installs
// the kit's memory, file, system and roll-off hooks and the engine's output recorder,
// and makes the SoundManager. Per frame it keeps the pause-corrected DSP time and runs
// the kit's update. Main thread only.

#include "Modules/Audio/Public/AudioEffectRegistry.h"
#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace FMOD
{
    class System;
    class ChannelGroup;
    class DSP;
}
enum FMOD_RESULT : int32_t;
struct FMOD_GUID;
struct FMOD_VECTOR;
class ScriptBufferPair;
class SoundManager;
class SoundInstance;
class SoundDataProvider;
class AudioClip;
class SampleClip;
class AudioSource;
class AudioListener;
class AudioMixer;
class AudioReverbZone;
class GameObject;

// The five numbers a sound system is started with.
struct AudioConfiguration
{
    int32_t speakerMode;
    int32_t dspBufferSize;
    int32_t sampleRate;
    int32_t numRealVoices;
    int32_t numVirtualVoices;
};

class AudioManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 11;

    AudioManager(MemoryLabel label, CreationMode mode);
    ~AudioManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Start-up and shut-down.
    bool InitFMOD(bool realOutput);
    bool InitNormal(bool realOutput);
    void CloseFMOD();
    bool InitFMODIfEnabled(bool realOutput);
    bool ReportInitError(FMOD_RESULT result, const char* message);
    bool ReportInitErrorIfAny(FMOD_RESULT result, const char* message);
    void ReportFMODError(FMOD_RESULT result, int32_t line, const char* callText) const;
    static void LogOutputDriver(FMOD::System* system, int32_t driver);
    // Moves the kit's global reverb unit below the master group's effects.
    void RerouteSFXReverb();
    int32_t GetSpeakerModeChannelCount() const;

    // Frame work.
    void Update();
    void FixedUpdate();

    // Pause and clock.
    void SetListenerPause(bool paused);
    void SetPlayerPause(bool paused);
    bool IsListenerPaused() const { return m_ListenerPaused; }
    bool IsPaused(bool ignoreListenerPause) const;
    void UpdatePauseState();
    uint64_t GetDSPClock() const;
    double GetDSPTime() const;
    // The mixer clock at which a source scheduled for time starts: a positive time is
    // an absolute DSP time in seconds, a negative one a delay from now.
    uint64_t ScheduledStartClock(double time, uint64_t now) const;

    // Sources: the active list (those that may have channels) and the scheduled list
    // (main channels created paused, started by the next update). An object added to a
    // list it is in already moves to the list's end.
    void AddActiveSource(AudioSource* source);
    void RemoveActiveSource(AudioSource* source);
    void ScheduleSource(AudioSource* source, double time);
    void UnscheduleSource(AudioSource* source);
    bool IsScheduled(const AudioSource* source) const;
    void StartScheduledSources();
    // Listeners: the first of the list is the one sources are heard from.
    void AddListener(AudioListener* listener);
    void RemoveListener(AudioListener* listener);
    AudioListener* GetListener();
    bool HasListener() const { return !m_Listeners.Empty(); }
    AudioList<AudioListener> m_Listeners;
    // 1 (fixed step) when the GameObject or an ancestor has a Rigidbody, else 2 (per frame).
    static int32_t ResolveVelocityUpdateMode(GameObject* gameObject);
    uint64_t GetPausedDSPTime() const { return m_PausedDSPTime; }
    AudioList<AudioSource> m_Sources;
    AudioList<AudioSource> m_ScheduledSources;
    // Mixers: every awake mixer, updated once per frame in the order they woke.
    void AddMixer(AudioMixer& mixer);
    void RemoveMixer(AudioMixer& mixer);
    // Each listed mixer's update with the scaled or the unscaled frame time, as its
    // update mode says.
    void UpdateMixers(float scaledDeltaTime, float unscaledDeltaTime);
    // Every mixer's runtime released, listed or not (the kit shuts down), constants kept.
    void ReleaseMixerRuntimes();
    // The sources playing into a group of mixer route again, and so does every listed
    // mixer whose output is one of its groups; with null every active source and every
    // listed mixer.
    void RefreshMixerRouting(AudioMixer* mixer);
    // Every listed mixer makes sure of its runtime, then every active source and every
    // listed mixer routes again.
    void RefreshAllMixers();
    // Every listed mixer whose output is a group of mixer routes again.
    void RerouteMixersOutputtingTo(const AudioMixer& mixer);
    // Unloads every listed mixer whose output is a group of mixer, and the mixers
    // routed into those, down the chain; a stored chain that loops stops at a mixer met
    // again.
    void UnloadMixersRoutedInto(AudioMixer& mixer);
    AudioList<AudioMixer> m_Mixers;
    // Reverb zones: every enabled zone, newest first; each follows its GameObject
    // every frame.
    AudioList<AudioReverbZone> m_ReverbZones;
    int32_t GetOutputSampleRate() const;
    uint32_t GetDSPBufferSize() const;
    int32_t GetNumOutputDrivers() const;
    float GetCPUUsage() const;
    // The bytes the audio kit holds now.
    int32_t GetKitMemoryUsage() const;
    // The active sources whose IsPlaying answers true.
    int32_t CountPlayingSources();
    void SetListenerVolume(float volume);
    // Listener 0 of the kit: position, velocity, up and forward.
    void SetListenerAttributes(const FMOD_VECTOR& position, const FMOD_VECTOR& velocity, const FMOD_VECTOR& up, const FMOD_VECTOR& forward);
    float GetListenerVolume() const { return m_CurrentListenerVolume; }

    // Configuration changes: a full restart of the sound system keeping every
    // component and the kit's system with its output driver, and the change
    // notification guarded against recursion.
    AudioConfiguration GetConfiguration() const;
    bool SetConfiguration(const AudioConfiguration& configuration);
    void ResetSoundSystem(bool realOutput);
    void ResetSoundSystemIfRunning(bool realOutput);
    void DispatchConfigurationChanged();
    void DispatchConfigurationChangedIfPending();
    // The output device by GUID (null or all zero: driver 0).
    // While the output is recorded a device change waits for the recording to stop.
    bool SetOutputDevice(const FMOD_GUID* guid);
    void SetPreferredRecordDevice(const FMOD_GUID* guid);

    // Output recording: the kit mixes into the engine's recorder output, only when
    // RenderOutput pulls, frame by frame at the capture frame rate. A call in the wrong
    // state logs its error and answers false or 0; a switch the kit refuses is
    // reported and leaves everything as it was.
    bool StartOutputRecording();
    bool StopOutputRecording();
    // Samples per channel due for this capture frame, in whole mixer blocks.
    int32_t GetSampleCountForCaptureFrame();
    // A mixer group's signal of the next render into buffer; false unless recording.
    bool AddMixerGroupSink(Object* group, float* buffer, int32_t length, bool flag);
    // Mixes count samples (whole blocks of the output's channels) into buffer as floats.
    bool RenderOutput(float* buffer, int32_t count);
    bool IsRecordingOutput() const { return m_Recording; }

    // Microphones: the kit's recording drivers by unique name (a repeated name gets
    // " 1", " 2" ... appended), an empty name meaning the preferred device. Without a
    // sound system every query answers nothing, false or 0.
    std::vector<EngineString> GetRecordDevices();
    // -1 for an unknown name.
    int32_t GetRecordDeviceIndex(const char* name);
    void GetRecordDeviceCaps(int32_t device, int32_t* minFrequency, int32_t* maxFrequency);
    // Records the device into a new clip named "Microphone": its instance id, or 0.
    int32_t StartMicrophone(int32_t device, bool loop, int32_t lengthSeconds, int32_t frequency);
    bool EndMicrophone(int32_t device);
    bool IsMicrophoneRecording(int32_t device);
    int32_t GetMicrophonePosition(int32_t device);
    void RequestReset() { m_ResetRequested = true; }
    // A device change the next update tells about.
    void NoteDeviceChanged()
    {
        m_DeviceWasChanged = true;
        m_ConfigurationChangePending = true;
    }
    const FMOD_GUID* GetCurrentOutputDevice() const { return reinterpret_cast<const FMOD_GUID*>(m_CurrentOutputDeviceGUID); }
    // The recording device an empty device name selects (all zero: the first one).
    const FMOD_GUID* GetPreferredRecordDevice() const { return reinterpret_cast<const FMOD_GUID*>(m_PreferredRecordDeviceGUID); }
    bool IsConfigurationChangePending() const { return m_ConfigurationChangePending; }
    bool DeviceWasChanged() const { return m_DeviceWasChanged; }
    static bool IsNullGUID(const FMOD_GUID* guid);

    FMOD::System* GetFMODSystem() const { return m_FMODSystem; }
    SoundManager* GetSoundManager() const { return m_SoundManager; }
    FMOD::ChannelGroup* GetChannelGroupFXIgnoreVolume() const { return m_ChannelGroupFXIgnoreVolume; }
    FMOD::ChannelGroup* GetChannelGroupFXUseVolume() const { return m_ChannelGroupFXUseVolume; }
    FMOD::ChannelGroup* GetChannelGroupNoFXIgnoreVolume() const { return m_ChannelGroupNoFXIgnoreVolume; }
    FMOD::ChannelGroup* GetChannelGroupNoFXUseVolume() const { return m_ChannelGroupNoFXUseVolume; }
    bool IsAudioDisabled() const { return m_DisableAudio; }
    // The native effect definitions the plug-ins offer, by the settings' names: the
    // spatializer (kind 2) and the ambisonic decoder of a kind (4 for the voices);
    // null when the setting is empty or no definition of that kind has its name.
    bool HasSpatializerPlugin() const { return !m_SpatializerPlugin.empty(); }
    const AudioEffectHandle* GetSpatializerDefinition();
    const AudioEffectHandle* GetAmbisonicDecoderDefinition(int32_t kind);
    // The names of the definitions the settings select, empty when none matches; an
    // unchanged setting is answered from the last search.
    const EngineString& GetSpatializerName();
    const EngineString& GetAmbisonicDecoderName();
    AudioEffectRegistry m_EffectDefinitions;
    // The managed sample arrays shared by script filters and script-read clips, made
    // on first use and kept until the manager goes.
    ScriptBufferPair& GetScriptBufferPair();
    bool HasScriptBufferPair() const { return m_ScriptBufferPair != nullptr; }
    void DestroyScriptBufferPair();
    const AudioConfiguration& GetActiveConfiguration() const { return m_ActiveConfiguration; }
    // The speaker mode the output driver reports.
    int32_t GetDriverSpeakerMode() const { return m_DriverSpeakerMode; }
    const EngineString& GetLastErrorString() const { return m_LastErrorString; }
    int32_t GetLastErrorCode() const { return m_LastErrorCode; }
    // The kit sound of a clip fed by a download: the kit reads the stream's bytes through
    // the download-stream file callbacks. Null without a system or when the kit refuses
    // (its result and text kept as the last error, nothing logged here).
    SoundInstance* CreateStreamSound(SoundDataProvider* stream, int32_t suggestedType, int32_t format, int32_t frequency, int32_t channels, bool streaming,
        bool compressed, SampleClip* clip);
    // The kit sound of a clip fed by its movie: an endless user stream of 16-bit PCM at
    // the movie's rate and channel count, read from the clip's PCM queue. Null as above.
    SoundInstance* CreateMovieSound(AudioClip* clip);

    // Serialized settings.
    float m_Volume = 1.0f;
    float m_RolloffScale = 1.0f;
    float m_DopplerFactor = 1.0f;
    int32_t m_DefaultSpeakerMode = 2;
    int32_t m_SampleRate = 0;
    int32_t m_DSPBufferSize = 0;
    int32_t m_VirtualVoiceCount = 512;
    int32_t m_RealVoiceCount = 32;
    EngineString m_SpatializerPlugin;
    EngineString m_AmbisonicDecoderPlugin;
    bool m_DisableAudio = false;
    bool m_VirtualizeEffects = true;

private:
    const AudioEffectHandle* FindEffectOfKind(const EngineString& name, uint64_t kind);
    // The last searched setting and its answer, per plug-in setting.
    EngineString m_SpatializerNameSearched;
    EngineString m_SpatializerNameFound;
    EngineString m_AmbisonicDecoderNameSearched;
    EngineString m_AmbisonicDecoderNameFound;
    // The tests' way to make the kit refuse the switch to the recorder output.
    friend class AudioManagerRecorderAccess;
    void CompletePendingDeviceChange();
    // The capture frame rate: the time manager's, else one frame per delta time.
    double CaptureFrameRate() const;
    bool m_Recording = false;
    unsigned int m_SavedOutputHandle = 0;
    void* m_SavedOutputObject = nullptr;
    int32_t m_SavedOutputValue = 0;
    double m_CaptureSampleCarry = 0.0;
    bool m_PendingDeviceChange = false;
    uint8_t m_PendingDeviceGUID[16] = {};
    bool m_ConfigurationChangePending = false;
    bool m_DeviceWasChanged = false;
    bool m_ResetRequested = false;
    int32_t m_ConfigurationChangeDepth = 0;
    uint8_t m_PreferredRecordDeviceGUID[16] = {};
    uint8_t m_CurrentOutputDeviceGUID[16] = {};
    float m_CurrentListenerVolume = 1.0f;
    bool m_ListenerPaused = false;
    bool m_PlayerPaused = false;
    FMOD::System* m_FMODSystem = nullptr;
    std::vector<std::pair<EngineString, int32_t>> m_RecordDeviceNames;
    FMOD::ChannelGroup* m_ChannelGroupFMODMaster = nullptr;
    FMOD::ChannelGroup* m_ChannelGroupFXIgnoreVolume = nullptr;
    FMOD::ChannelGroup* m_ChannelGroupFXUseVolume = nullptr;
    FMOD::ChannelGroup* m_ChannelGroupNoFXIgnoreVolume = nullptr;
    FMOD::ChannelGroup* m_ChannelGroupNoFXUseVolume = nullptr;
    uint32_t m_DriverCaps = 0;
    int32_t m_DriverSpeakerMode = 2;
    AudioConfiguration m_ActiveConfiguration{2, 0, 0, 32, 512};
    EngineString m_LastErrorString;
    int32_t m_LastErrorCode = 0;
    uint64_t m_PausedDSPTime = 0;
    uint64_t m_PauseStartDSPClock = 0;
    int32_t m_DefaultDSPBufferSize = 0;
    SoundManager* m_SoundManager = nullptr;
    ScriptBufferPair* m_ScriptBufferPair = nullptr;
    FMOD::DSP* m_MasterDSP = nullptr;
    AudioEffectHandle* m_MasterEffect = nullptr;
    unsigned int m_OutputRecorderHandle = 0;
    void* m_OutputRecorderObject = nullptr;
    int32_t m_OutputRecorderValue = 1;
};

// The manager of slot 3 (may be null before the global managers are read).
AudioManager& GetAudioManager();
AudioManager* GetAudioManagerIfExists();
// A recording device's name not yet taken: the name itself, else the name followed by
// " 1", " 2" ... (the first of those free).
EngineString UniqueRecordDeviceName(const char* name, const std::vector<std::pair<EngineString, int32_t>>& taken);

void RegisterAudioManagerType();

// The kit's system callback: a changed device list selects the current output device
// again, or asks for a restart of the sound system.
enum FMOD_SYSTEM_CALLBACKTYPE : int32_t;
struct FMOD_SYSTEM;
FMOD_RESULT AudioSystemCallback(FMOD_SYSTEM* system, FMOD_SYSTEM_CALLBACKTYPE type, void* commanddata1, void* commanddata2);

// The kit memory hooks' label for a kit memory type ("FMODStream", "FMODSample",
// "FMODExtraDSP" or "FMOD").
MemoryLabel GetFMODMemoryLabel(uint32_t type);
// What the engine's output recorder ("QuarnAudioRenderer") was started with.
struct AudioRendererOutputState
{
    void* outputState;
    int32_t outputChannels;
    int32_t outputRate;
};
const AudioRendererOutputState& GetAudioRendererOutputState();
