#pragma once

// One audio track of a playing video sent through an AudioSource: a ring of
// interleaved float frames the decoder thread writes and a custom kit unit ("Video
// Audio") reads on the mixer thread, playing on a voice in the source's dry group.
// One writer and one reader work without a lock (atomic positions); underruns and
// flushes are smoothed with 64-frame fades. Creation, muting, detaching and release
// run on the main thread.

#include "Modules/Audio/Public/AudioList.h"
#include "Modules/Audio/Public/ShortFader.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"

#include <atomic>
#include <cstdint>

namespace FMOD
{
    class DSP;
}
struct FMOD_DSP_STATE;
enum FMOD_RESULT : int32_t;

// Interleaved float frames in a power-of-two byte ring; positions only grow (and wrap
// at 2^32), a frame never straddles the end (both sides step over a short tail).
class SampleRingBuffer
{
public:
    SampleRingBuffer(uint32_t capacityBytes, uint32_t frameBytes);
    ~SampleRingBuffer();
    SampleRingBuffer(const SampleRingBuffer&) = delete;
    SampleRingBuffer& operator=(const SampleRingBuffer&) = delete;

    bool IsValid() const { return m_Data != nullptr; }
    uint32_t GetCapacity() const { return m_Capacity; }
    uint32_t BufferedBytes() const { return m_Write.load(std::memory_order_acquire) - m_Read.load(std::memory_order_acquire); }
    // Writer: copies whole frames that fit; answers the frames written.
    uint32_t Write(const float* samples, uint32_t frames);
    // Reader: copies up to maxFrames whole frames; answers the frames read.
    uint32_t Read(float* out, uint32_t maxFrames);
    // Reader: drops up to frames buffered frames; answers the frames dropped.
    uint64_t Drop(uint64_t frames);

private:
    uint8_t* m_Data = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_FrameBytes = 4;
    std::atomic<uint32_t> m_Read{0};
    std::atomic<uint32_t> m_Write{0};
};

class VideoAudioFeed
{
public:
    // The ring's bytes for a track: the largest power of two not above
    // 8 × channels × rate − 1; 0 for counts or rates below 1 and above 2^31 bytes.
    static uint32_t RingCapacity(int channels, int sampleRate);

    VideoAudioFeed(int channels, int sampleRate, int32_t sourceInstanceID);
    virtual ~VideoAudioFeed();
    VideoAudioFeed(const VideoAudioFeed&) = delete;
    VideoAudioFeed& operator=(const VideoAudioFeed&) = delete;

    // Decoder thread: appends frames unless the feed is detached; answers the frames
    // taken (the rest is reported as an overflow).
    uint32_t WriteSamples(const float* samples, uint32_t frames);
    // Decoder thread: drops what is buffered now (a flush).
    void SkipBufferedSamples();
    // Mixer thread: fills count samples of block.
    void ReadSamples(float* block, uint32_t count);

    bool CreateChannel();
    void ReleaseChannel();

    int GetChannelCount() const { return m_Channels; }
    int GetSampleRate() const { return m_SampleRate; }
    bool IsDetached() const { return m_Detached.load(std::memory_order_acquire); }
    const SampleRingBuffer& GetRing() const { return m_Ring; }
    SoundChannelInstance* GetChannel() const { return m_Channel.GetInstance(); }
    int32_t GetSourceInstanceID() const { return m_SourceInstanceID; }

    AudioListNode<VideoAudioFeed> m_Node{this};

private:
    friend class AudioSource;
    static FMOD_RESULT ReadCallback(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int inchannels, int outchannels);

    int m_Channels;
    SampleRingBuffer m_Ring;
    std::atomic<bool> m_Detached{false};
    FMOD::DSP* m_Dsp = nullptr;
    SoundChannel m_Channel;
    int m_SampleRate;
    std::atomic<uint64_t> m_SkipFrames{0};
    ShortFader m_Fader;
    // The source that owns a live feed: its release finds the source by this id.
    int32_t m_SourceInstanceID;
};
