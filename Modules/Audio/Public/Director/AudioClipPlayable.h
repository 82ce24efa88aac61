#pragma once

// The audio playable that plays one clip on one voice of the sound layer. The graph's
// preparation (possibly on a job thread) only does arithmetic on its own fields:
// time, start and pause delays, speed changes, time jumps, and a stop asked for by a
// play-state change. The frame pass on the main thread creates, re-times and ends the
// voice on the kit's DSP clock.

#include "Modules/Audio/Public/Director/AudioPlayable.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"

#include <atomic>
#include <cstdint>

class AudioClip;

class AudioClipPlayable final : public AudioPlayable
{
public:
    AudioClipPlayable();
    // Releases the voice's handle; the voice itself is not stopped.
    ~AudioClipPlayable() override;

    void PrepareFrame(const PlayableFrameData& frame) override;
    void SetTime(double time) override;
    const void* GetScriptingClass() const override;
    bool IsOfScriptingClass(const void* managedClass) const override;
    void OnPlayablesPaused(bool paused) override;
    // Runs inside the graph's preparation: the stop is recorded and carried out by the
    // next UpdateAudio on the main thread.
    void OnPlayStateChanged(int32_t state) override;
    void Cleanup() override;
    void AdvanceTime(double delta) override;
    bool ConnectInput(int32_t, Playable*, int32_t, float) override { return false; }
    void AttachToChannelGroup(FMOD::System* system) override;
    void UpdateAudio(FMOD::System* system, AudioSource* targetSource, bool allPlaying, uint64_t dspClock, uint32_t sampleRate) override;
    void DetachFromChannelGroup(FMOD::System* system) override;
    void ApplyInputWeight(float weight) override;

    // Stops a valid voice and stores the clip; no flag is set.
    void SetClip(AudioClip* clip);
    AudioClip* GetClip() const;
    void SetLooped(bool looped);
    bool GetLooped() const { return m_Looped; }
    bool IsChannelPlaying() const;
    // A value other than the stored one (a NaN always is) sets the parameters-changed flag.
    void SetStartDelay(double delay);
    void SetPauseDelay(double delay);
    double GetStartDelay() const { return m_StartDelay; }
    double GetPauseDelay() const { return m_PauseDelay; }

    // Creates (at the playable's time, never sooner than 2048 output samples ahead) or
    // re-times the voice.
    void ScheduleChannel(uint64_t dspClock, uint32_t sampleRate);

    int32_t m_Clip = 0;
    bool m_Looped = false;
    bool m_WasPlaying = false;
    double m_StartDelay = 0.0;
    double m_PauseDelay = 0.0;
    bool m_TimeChanged = false;
    bool m_ParametersChanged = false;
    float m_Speed = 1.0f;
    SoundChannel m_Channel;
    // Set by OnPlayStateChanged wherever the preparation runs.
    std::atomic<bool> m_StopRequested{false};

private:
    double ToRealTime(double delay) const;
    void StopChannel();
};

// Makes a clip playable of clip (or none) in graph, with one output port.
AudioClipPlayable* CreateAudioClipPlayable(PlayableGraph& graph, AudioClip* clip, bool looping);
