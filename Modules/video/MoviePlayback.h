#pragma once

#include "Modules/Audio/Public/sound/SoundChannel.h"

#include <cstddef>
#include <cstdint>

class AudioClip;

// The playback state of one movie: its loop and playing flags, its duration and
// the movie's sound clip. This player carries no Ogg movie decoder, so a movie's
// bytes never load: a movie texture stays at its default size with nothing to play,
// and the loop flag, duration and clip are all a script sees of it.
class MoviePlayback
{
public:
    // False: no decoder for the bytes.
    bool LoadMovieData(const uint8_t* data, size_t size)
    {
        (void)data, (void)size;
        return false;
    }
    bool IsLoaded() const { return m_HasVideo || m_HasAudio; }
    bool HasVideo() const { return m_HasVideo; }
    int32_t GetMovieWidth() const { return m_MovieWidth; }
    int32_t GetMovieHeight() const { return m_MovieHeight; }
    // True when a new frame was written into the texture.
    bool MovieUpdate() { return false; }

    void Play() { m_Playing = true; }
    void Pause() { m_Playing = false; }
    // Rewinds as well.
    void Stop() { m_Playing = false; }
    bool IsPlaying() const { return m_Playing; }

    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop) { m_Loop = loop; }
    // Seconds; negative while unknown.
    float GetDuration() const { return m_Duration; }
    void SetDuration(float seconds) { m_Duration = seconds; }
    int32_t GetAudioChannelCount() const { return m_AudioChannels; }
    int32_t GetAudioSampleRate() const { return m_AudioSampleRate; }
    // The movie's audio track as its decoder opened it (set by whoever decodes).
    void SetAudioFormat(int32_t channels, int32_t sampleRate)
    {
        m_AudioChannels = channels;
        m_AudioSampleRate = sampleRate;
    }
    // The voice playing the movie's sound (a counted reference, replacing the one held);
    // a live voice loops as the movie does.
    void SetAudioChannel(const SoundChannel& channel);
    const SoundChannel& GetAudioChannel() const { return m_AudioChannel; }

    // The clip the movie's sound is fed to (by instance id; 0 for none).
    void SetAudioClip(AudioClip* clip);
    int32_t GetAudioClipID() const { return m_AudioClipID; }
    void DetachAudioClip() { m_AudioClipID = 0; }
    void Cleanup() { m_Playing = false; }

private:
    SoundChannel m_AudioChannel;
    int32_t m_AudioClipID = 0;
    int32_t m_MovieWidth = 0;
    int32_t m_MovieHeight = 0;
    int32_t m_AudioChannels = 0;
    int32_t m_AudioSampleRate = 0;
    float m_Duration = -1.0f;
    bool m_HasVideo = false;
    bool m_HasAudio = false;
    bool m_Playing = false;
    bool m_Loop = false;
};
