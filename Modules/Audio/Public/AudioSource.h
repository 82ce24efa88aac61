#pragma once

// The component that plays sound at its GameObject: one main channel for its clip
// and any number of one-shot channels, routed through two channel groups of its own.
// Main thread.

#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/ExtensionProperties.h"
#include "Modules/Audio/Public/NativeAudioEffect.h"
#include "Modules/Audio/Public/mixer/AudioMixerReferences.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <vector>

class AudioClip;
class AudioManager;
class VideoAudioFeed;
class GameObject;
namespace FMOD
{
    class ChannelGroup;
    class DSP;
}

inline constexpr char kAudioClipReferenceTypeString[] = "PPtr<AudioClip>";

// What one update computes for every channel of the source, from its settings, its
// Transform and the listener.
struct AudioSourceCache
{
    Vector3f position;
    Vector3f velocity;
    float distance;
    Vector3f relativeVelocity;
    Vector3f relativePosition;
    float spatialBlendLevel;
    float spread;
    float stereoPan;
    float minDistance, maxDistance;
    float reverbZoneMix;
    int32_t reverbRoomLevel;
    float dopplerPitch;
    float dopplerLevel;
    Matrix4x4f sourceMatrix;
    Matrix4x4f listenerMatrix;
    int32_t outputChannels;
    float attenuation;
    // Raised when the way attenuation is computed changes (the custom roll-off curve):
    // each channel then makes the kit recompute its 3D state.
    int32_t settingsStamp;
    float volume;
    bool mute;
    int32_t priority;
};

// What an ambisonic decoder on the source's voices reads: the block a spatializer
// would get and, at offset 152, the output channel count. The parameter values the
// scripts set follow for the source's own use (+infinity: never set, the decoder
// keeps its own).
struct AmbisonicDecoderData
{
    SpatializerData block;
    int32_t outputChannels;
    dynamic_array<float> parameters{kMemDynamicArray};
};

// The linear velocity of a rigid body on a GameObject (false: no rigid body or no
// velocity known). The physics module's answers by default; null restores that.
typedef bool (*RigidbodyVelocityQuery)(GameObject* gameObject, Vector3f& velocity);
void SetRigidbodyVelocityQuery(RigidbodyVelocityQuery query);

class AudioSource : public AudioBehaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 82;
    static constexpr int32_t kVersion = 4;

    AudioSource(MemoryLabel label, CreationMode mode);
    ~AudioSource() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()
    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;   // EnterManagers
    void RemoveFromManager() override; // LeaveManagers

    // Playback: time 0 now, t > 0 at t seconds of the script-visible DSP clock, t < 0
    // after -t seconds.
    void Play(double time);
    void PlayOneShot(AudioClip& clip, float volumeScale);
    void Stop(bool stopOneShots);
    void Pause();
    void UnPause();
    void UpdatePauseState();
    bool IsPlaying() const;
    void SetPitch(float pitch);
    float GetPitch() const { return m_Pitch; }
    void SetClip(AudioClip* clip);
    AudioClip* GetClip() const;
    uint32_t GetTimeSamples() const;
    void SetTimeSamples(uint32_t position);
    float GetTime() const;
    void SetTime(float seconds);
    // Times in seconds of the script-visible DSP clock for the main channel.
    void SetScheduledStartTime(double time);
    void SetScheduledEndTime(double time);
    void ReleaseFMODObjects();
    // At clean-up (takeUnitsOut false) the other components are not walked: they may be
    // going in the same destruction, and the source lets go of its kit objects anyway.
    void CleanupIfIdle(bool ignoreFeeds, bool takeUnitsOut = true);
    void CleanupOnMainThread() override;

    // Video audio: a feed per track of a playing video, played through this source.
    // Null with audio disabled, for a channel count or rate below 1, a ring above 2^31
    // bytes, or when the kit gives no voice.
    VideoAudioFeed* CreateVideoAudioFeed(int channels, int sampleRate);
    // Stops and frees a feed; a live feed's source (found by the id the feed keeps)
    // then drops idle state. Safe after the source is gone.
    static void ReleaseVideoAudioFeed(VideoAudioFeed* feed);
    void AttachFeeds();
    void MuteFeeds();
    // The source goes away: every feed stops and is detached; the video frees them.
    void DetachFeeds();
    AudioList<VideoAudioFeed> m_Feeds;

    // Settings as scripts read and write them: setters keep the bounds; most take
    // effect at the next parameter update.
    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);
    bool GetMute() const { return m_Mute; }
    void SetMute(bool mute) { m_Mute = mute; }
    int32_t GetPriority() const { return m_Priority; }
    void SetPriority(int32_t priority);
    float GetDopplerLevel() const { return m_DopplerLevel; }
    void SetDopplerLevel(float level);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float distance);
    int32_t GetRolloffMode() const { return m_RolloffMode; }
    void SetRolloffMode(int32_t mode) { m_RolloffMode = mode; }
    float GetPanStereo() const { return m_Pan2D; }
    void SetPanStereo(float pan);
    float GetSpatialBlend() const;
    void SetSpatialBlend(float blend);
    float GetReverbZoneMix() const;
    void SetReverbZoneMix(float mix);
    // Degrees; stored as a single key of value / 360.
    float GetSpread() const;
    void SetSpread(float degrees);
    void SetPlayOnAwake(bool playOnAwake) { m_PlayOnAwake = playOnAwake; }
    void SetIgnoreListenerPause(bool ignore);
    bool GetSpatialize() const { return m_Spatialize; }
    bool GetSpatializePostEffects() const { return m_SpatializePostEffects; }
    bool GetBypassEffects() const { return m_BypassEffects; }
    bool GetBypassListenerEffects() const { return m_BypassListenerEffects; }
    bool GetBypassReverbZones() const { return m_BypassReverbZones; }

    // Curve types: 0 custom roll-off, 1 spatial blend, 2 reverb zone mix, 3 spread.
    enum CurveType
    {
        kCustomRolloffCurve = 0,
        kSpatialBlendCurve = 1,
        kReverbZoneMixCurve = 2,
        kSpreadCurve = 3,
    };
    AnimationCurve* GetCurve(int32_t type);
    // A copy without non-finite keys, wrap modes 2, rotation order 4; empty for an unknown type.
    AnimationCurve GetCustomCurve(int32_t type);
    // Copies the curve unless equal to the stored one and moves its last key to time
    // 1 (a curve whose last key lies at time 0 or before keeps its times).
    void SetCustomCurve(int32_t type, const AnimationCurve& curve);

    // The distance attenuation (0 to 1) at a listener distance, by the roll-off mode:
    // inverse distance (with the audio manager's roll-off scale), linear, custom.
    float CalculateRolloff(float distance) const;

    int32_t GetNumExtensionProperties() const { return m_ExtensionProperties.GetCount(); }
    int32_t GetNumExtensionPropertiesForThisExtension(int32_t extensionName) const { return m_ExtensionProperties.GetCountForExtension(extensionName); }
    int32_t ReadExtensionName(int32_t index) const { return m_ExtensionProperties.ReadExtensionName(index); }
    int32_t ReadExtensionPropertyName(int32_t index) const { return m_ExtensionProperties.ReadPropertyName(index); }
    float ReadExtensionPropertyValue(int32_t index) const { return m_ExtensionProperties.ReadValue(index); }
    bool ReadExtensionProperty(int32_t extensionName, int32_t propertyName, float* value) const
    {
        return m_ExtensionProperties.Read(extensionName, propertyName, value);
    }
    void ClearExtensionProperties(int32_t extensionName) { m_ExtensionProperties.Clear(extensionName); }
    ExtensionPropertyStore m_ExtensionProperties;

    // The audio manager's use.
    void ApplyAllSettings();
    // Applies the cache to one channel; answers whether it is virtual (true without one).
    bool ApplyCacheToChannel(SoundChannelInstance* channel);
    // The per-frame update: the cache, every channel, the virtual state, the low-pass cutoff.
    void UpdateParameters();
    // A live voice an audio clip playable plays for this source: the next update applies
    // the source's settings to it like to its own voices, then forgets it.
    void AttachPlayableChannel(const SoundChannel& channel);
    void UpdateCache();
    void UpdateLowPassFilter();

    // Serialized settings.
    ReferenceByID<kAudioMixerGroupReferenceTypeString> m_OutputAudioMixerGroup;
    ReferenceByID<kAudioClipReferenceTypeString> m_AudioClip;
    bool m_PlayOnAwake = true;
    float m_Volume = 1.0f;
    float m_Pitch = 1.0f;
    bool m_Loop = false;
    bool m_Mute = false;
    bool m_Spatialize = false;
    bool m_SpatializePostEffects = false;
    int32_t m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    float m_Pan2D = 0.0f;
    int32_t m_RolloffMode = 0;
    bool m_BypassEffects = false;
    bool m_BypassListenerEffects = false;
    bool m_BypassReverbZones = false;
    AnimationCurve m_RolloffCustomCurve;
    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;
    AnimationCurve m_ReverbZoneMixCustomCurve;

    // Run-time state.
    bool m_IgnoreListenerPause = false;
    bool m_IgnoreListenerVolume = false;
    int32_t m_VelocityUpdateMode = 0;
    bool m_UserPaused = true;
    bool m_PendingPlayOnAwake = false;
    bool m_ScheduledStartSet = false;
    bool m_ScheduledEndSet = false;
    uint64_t m_PauseStartDSPClock = 0;
    uint32_t m_SamplePosition = 0;
    bool m_NeedsLegacyUpgrade = false;
    SoundChannel m_Channel;

    struct OneShot
    {
        AudioListNode<OneShot> node{this};
        SoundChannel channel;
    };
    AudioList<OneShot> m_OneShots;
    // Voices handed over by audio clip playables for the next update: temporary job
    // memory, freed by the update that applies the cache to them.
    dynamic_array<SoundChannel> m_PlayableChannels{kMemTempJobAlloc};

    FMOD::ChannelGroup* m_dryGroup = nullptr;
    FMOD::ChannelGroup* m_wetGroup = nullptr;
    AudioSourceCache cache{};

    AudioListNode<AudioSource> m_ActiveNode{this};
    AudioListNode<AudioSource> m_ScheduledNode{this};
    double m_ScheduledTime = 0.0;

    void ConvertLegacyRolloff(float minVolume, float maxVolume, float rolloffFactor);

    // Routing: voices → the dry group → the wet group (the GameObject's filter units)
    // → the output group (the dry group goes straight there with BypassEffects).
    void SetupGroups();
    void RefreshOutputRouting();
    void RebuildFilterChain();
    bool CollectFilterDSPs(dynamic_array<FMOD::DSP*>& dsps, bool create);
    void SetDSPsActive(bool active);
    FMOD::ChannelGroup* GetOutputGroup() const;
    void SetOutputAudioMixerGroup(int32_t groupInstanceID);
    int32_t GetOutputAudioMixerGroup() const { return m_OutputAudioMixerGroup.instanceID; }
    // The mixer of the output group woken up, with the mixers down its chain.
    void WakeOutputMixer() const;
    void SetBypassEffects(bool bypass);
    void SetBypassListenerEffects(bool bypass);
    void SetBypassReverbZones(bool bypass);
    void SetIgnoreListenerVolume(bool ignore);
    void SetSpatialize(bool spatialize);
    void SetSpatializePostEffects(bool postEffects);
    // The spatializer plug-in's parameters: false without a spatializer or when the
    // plug-in refuses.
    bool SetSpatializerFloat(int32_t index, float value);
    bool GetSpatializerFloat(int32_t index, float* value) const;
    // The ambisonic decoder's parameters, stored for the voices' decoders (an index at
    // or above the decoder's parameter count is refused) and written to every decoder
    // the voices have; a parameter never set reads false.
    bool SetAmbisonicDecoderFloat(int32_t index, float value);
    bool GetAmbisonicDecoderFloat(int32_t index, float* value) const;
    // Gives an ambisonic clip's voice its decoder and brings the parameters in step.
    void SetupAmbisonicDecoder(SoundChannelInstance* channel);
    // The cached matrices (and the channel count) into the plug-ins' blocks.
    void UpdateSpatializerData();
    void UpdateAmbisonicDecoderData();
    FMOD::DSP* m_SpatializerDSP = nullptr;
    // The unit of a script filter that plays in place of a clip (owned by the filter);
    // kept out of the filter chain.
    FMOD::DSP* m_PlayingDSP = nullptr;
    // The spatializer unit's block, owned by the unit.
    SpatializerData* m_SpatializerData = nullptr;
    AmbisonicDecoderData* m_AmbisonicData = nullptr;
    // The sound of every voice of the source before its filters (its dry group): the
    // last count samples of one channel, or their spectrum (a power of two from 64 to
    // 8192 bins, window 0 to 5); zeros while the source has no groups.
    void GetOutputData(float* samples, int32_t count, int32_t channel) const;
    void GetSpectrumData(float* samples, int32_t count, int32_t channel, int32_t window) const;
    bool m_IsVirtual = false;
    static void InitializeClass();

private:
    void InstallDefaultCurves();
    // Without a clip, Play plays the first script filter of the GameObject: false when
    // Play is to end before it reports the play.
    bool PlayScriptFilter(AudioManager& manager);
    void ReleasePlayingDSP();
    void CreateSpatializer(AudioManager& manager);
    // Answers the voices' volume and sets the dry group's audibility.
    float ComputeAudibility(float attenuation, const NativeAudioEffectState* spatializerState);
    static void SetDSPInputMix(FMOD::DSP* dsp, float gain);
    AmbisonicDecoderData& GetOrCreateAmbisonicData();
    // The stored decoder parameters match the definition's count (new ones unset).
    void ResizeAmbisonicParameters(AudioManager& manager);
    void ReleaseAmbisonicData();
};

void RegisterAudioSourceType();
