#pragma once

#include "Modules/Audio/Public/sound/SoundChannel.h"

#include <cstddef>
#include <cstdint>

class AudioClip;
class BaseVideoTexture;
class SoundDataProvider;
struct MovieCodecState;

// Where a movie's clock reads its times: the player's real time, the game's frame time
// and its capture frame rate (tests hand their own).
class MovieTimeSource
{
public:
    virtual double GetRealTime() = 0;
    virtual double GetGameTime() = 0;
    virtual int32_t GetCaptureFramerate() = 0;

protected:
    ~MovieTimeSource() = default;
};

// Decodes one Ogg movie (a Theora picture stream, a Vorbis sound stream, or both) from
// bytes in memory or a download still arriving. Once a frame it paces pictures against
// its clock (the sound's position while the movie's voice plays, else real time): a
// picture's time is the one its page's granule position gives it, the step its time
// falls in converts it into its texture's image (a picture superseded within the same
// step is decoded and dropped), and the decoder keeps the next picture ready. It
// queues 16-bit PCM with the movie's AudioClip. Main thread only; nothing is allocated
// per frame once the pages' times have their room.
class MoviePlayback
{
public:
    // The PCM buffer queued with the clip whenever it is full.
    static constexpr uint32_t kAudioBufferBytes = 16384;
    // A download loads once this many bytes have arrived.
    static constexpr uint64_t kMinimumStreamBytes = 16384;
    // Bytes handed to the Ogg sync layer at a time.
    static constexpr size_t kReadSize = 4096;

    MoviePlayback();
    ~MoviePlayback();
    MoviePlayback(const MoviePlayback&) = delete;
    MoviePlayback& operator=(const MoviePlayback&) = delete;

    // The texture each decoded picture is converted into (the owning movie texture).
    void SetTexture(BaseVideoTexture* texture) { m_Texture = texture; }
    // Null: the player's TimeManager.
    void SetTimeSource(MovieTimeSource* source) { m_TimeSource = source; }

    // Parses the stream headers of the bytes (kept, not copied) and prepares decoding;
    // false (cleaned up) on a null pointer, corrupt headers or bytes ending before them.
    bool LoadMovieData(const uint8_t* data, size_t size);
    // Keeps a reference to the download and loads what has arrived once there are at
    // least kMinimumStreamBytes; false before.
    bool LoadMovieDataFromStream(SoundDataProvider* stream);
    bool IsLoaded() const { return m_HasVideo || m_HasAudio; }
    bool HasVideo() const { return m_HasVideo; }
    bool HasAudio() const { return m_HasAudio; }
    // The Theora picture size; 0 without video.
    int32_t GetMovieWidth() const { return m_HasVideo ? m_MovieWidth : 0; }
    int32_t GetMovieHeight() const { return m_HasVideo ? m_MovieHeight : 0; }

    // The per-frame decoding step: true when a new picture reached the texture's image.
    bool Update();
    // What the texture calls each frame while playing: the step, then the end of the
    // movie (rewound when looping, else stopped with its sound).
    bool MovieUpdate();
    // Seconds of movie time; stored as the last value returned.
    double GetMovieTime(bool audioPlaying);

    void Play();
    void Pause();
    // Stops the sound, clears the clip's queue and rewinds.
    void Stop();
    // Back to loaded and not started, from the first byte.
    void Rewind();
    bool IsPlaying() const { return m_Playing; }
    bool HasStarted() const { return m_Started; }
    bool IsAtEndOfData() const { return m_EndOfData; }

    bool GetLoop() const { return m_Loop; }
    // Applied to the movie's voice as well.
    void SetLoop(bool loop);
    // Seconds from a "DURATION" comment or an estimate; negative while unknown.
    float GetDuration() const { return m_Duration; }
    void SetDuration(float seconds) { m_Duration = seconds; }
    // Bits a second: Theora's target rate (500000 when unset) plus Vorbis's nominal or
    // upper rate; 0 without video.
    int32_t GetBitrate() const;
    int32_t GetAudioChannelCount() const { return m_AudioChannels; }
    int32_t GetAudioSampleRate() const { return m_AudioSampleRate; }
    // The sound format a clip takes from the movie (set by the loader; tests of the
    // audio side set it alone).
    void SetAudioFormat(int32_t channels, int32_t sampleRate)
    {
        m_AudioChannels = channels;
        m_AudioSampleRate = sampleRate;
    }
    // Usable bytes of the PCM buffer: whole sample frames of the movie's channels.
    uint32_t GetAudioBufferSize() const { return m_AudioBufferSize; }
    // Sample frames decoded into the PCM buffer so far, as its end's position.
    int64_t GetAudioGranule() const { return m_AudioGranule; }

    // The voice playing the movie's sound (a counted reference, replacing the one held);
    // a live voice loops as the movie does.
    void SetAudioChannel(const SoundChannel& channel);
    const SoundChannel& GetAudioChannel() const { return m_AudioChannel; }

    // The clip the movie's sound is fed to (by instance id; 0 for none); the clip is
    // told this playback is its movie.
    void SetAudioClip(AudioClip* clip);
    int32_t GetAudioClipID() const { return m_AudioClipID; }
    // The clip forgets this playback (when it is still its movie).
    void DetachAudioClip();
    // Frees the codec state: back to empty.
    void Cleanup();

    // Float samples to 16-bit: floor(s * 32767 + 0.5), clamped to the 16-bit range.
    static int16_t ConvertSample(float sample);

private:
    bool IsAudioPlaying() const;
    AudioClip* GetAudioClip() const;
    // Hands the sync layer the next piece of the bytes; false when none are left.
    bool FeedSyncLayer();
    // Every complete page into the found streams; false when there was none.
    bool QueuePages();
    void QueuePage();
    bool DecodeAudio(bool audioPlaying);
    // Decodes the next Theora packet into the waiting picture; false when none is
    // complete.
    bool DecodeNextPicture();
    void OutputFrame();
    double RealTime() const;
    double GameTime() const;
    int32_t CaptureFramerate() const;
    void RefreshFromStream();
    void ResetDecodingState();

    MovieCodecState* m_Codec = nullptr;
    uint8_t* m_AudioBuffer = nullptr;
    BaseVideoTexture* m_Texture = nullptr;
    MovieTimeSource* m_TimeSource = nullptr;
    SoundDataProvider* m_Stream = nullptr;
    SoundChannel m_AudioChannel;
    const uint8_t* m_Data = nullptr;
    int64_t m_DataSize = 0;
    int64_t m_ReadPosition = 0;
    int64_t m_AudioGranule = -1;
    double m_VideoFrameTime = 0.0;
    double m_LastAudioTime = 0.0;
    double m_StartTime = 0.0;
    double m_LastMovieTime = 0.0;
    int32_t m_AudioClipID = 0;
    int32_t m_MovieWidth = 0;
    int32_t m_MovieHeight = 0;
    int32_t m_AudioChannels = 0;
    int32_t m_AudioSampleRate = 0;
    uint32_t m_AudioBufferSize = 0;
    int32_t m_AudioBufferFill = 0;
    float m_Duration = -1.0f;
    bool m_Started = false;
    bool m_VideoFrameReady = false;
    bool m_AudioBufferReady = false;
    bool m_EndOfData = false;
    bool m_Playing = false;
    bool m_Loop = false;
    bool m_Loaded = false;
    bool m_HasVideo = false;
    bool m_HasAudio = false;
    bool m_VorbisStreamFound = false;
    bool m_TheoraStreamFound = false;
};
