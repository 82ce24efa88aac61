#pragma once

// The component that plays sound at its GameObject: one main channel for its clip
// and any number of one-shot channels, routed through two channel groups of its own.
// Main thread.

#include "Modules/Audio/Public/AudioBehaviour.h"
#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/serialization/PPtrTransfer.h"

#include <cstdint>

class AudioClip;
class VideoAudioFeed;
namespace FMOD
{
    class ChannelGroup;
}

inline constexpr char kAudioClipReferenceTypeString[] = "PPtr<AudioClip>";
inline constexpr char kAudioMixerGroupReferenceTypeString[] = "PPtr<AudioMixerGroup>";

// The parameters computed for the source's channels (the least its channels need
// until the per-frame update computes them from the listener).
struct AudioSourceCache
{
    float volume;
    float pitch;
    float pan;
    float spatialBlend;
    bool mute;
    int32_t priority;
    float attenuation;
};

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
    void FixedUpdate() override {}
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
    void CleanupIfIdle(bool ignoreFeeds);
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

    // The audio manager's use.
    void ApplyAllSettings();
    void ApplyCacheToChannel(SoundChannelInstance* channel) const;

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

    FMOD::ChannelGroup* m_dryGroup = nullptr;
    FMOD::ChannelGroup* m_wetGroup = nullptr;
    AudioSourceCache cache{};

    AudioListNode<AudioSource> m_ActiveNode{this};
    AudioListNode<AudioSource> m_ScheduledNode{this};
    double m_ScheduledTime = 0.0;

    void ConvertLegacyRolloff(float minVolume, float maxVolume, float rolloffFactor);

private:
    void SetupGroups();
    void InstallDefaultCurves();
};

void RegisterAudioSourceType();
