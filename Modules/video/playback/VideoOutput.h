#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Texture;
class VideoMediaSource;

// What an output asks of the playback it serves.
class VideoOutputHost
{
public:
    virtual ~VideoOutputHost() = default;
    virtual double GetDuration() const = 0;
    virtual double GetPlaybackSpeed() const = 0;
    virtual double GetFrameRate() const = 0;
    virtual int64_t GetFrameCount() const = 0;
    virtual bool IsLooping() const = 0;
    virtual bool IsPlaying() const = 0;
    // A seek that leaves a paused playback paused, without its seek callback.
    virtual void SeekToTimeKeepPaused(double seconds) = 0;
    virtual uint16_t GetAudioTrackCount() const = 0;
    virtual bool IsAudioTrackEnabled(uint16_t track) const = 0;
};

// A frame an output hands its playback to show; only the output that gave it knows
// what it holds.
class VideoFrameBase
{
public:
    virtual ~VideoFrameBase() = default;
};

// Decides when its playback decodes, picks the frame to show for a playback time and
// turns it into the target texture. Decoding runs on the video thread, the rest on the
// main thread.
class VideoOutput
{
public:
    // Status of an output whose GPU decoding has no decode shader.
    static constexpr int32_t kStatusNoDecodeShader = 8;

    explicit VideoOutput(VideoMediaSource& media) : m_Media(media) {}
    virtual ~VideoOutput() = default;
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    virtual void Reset() {}
    virtual bool NeedsFrames() = 0;
    virtual bool HasEnoughFrames() = 0;
    virtual bool IsReady() { return HasEnoughFrames(); }
    virtual uint32_t GetReadyFrameCount() = 0;
    // The frame for the playback time; false (and maybe a seek ahead) when the playback
    // has fallen behind or nothing is to be shown.
    virtual bool GetFrameForTime(VideoOutputHost& host, VideoFrameBase*& frame, double time) = 0;
    // At most maxFrames sample frames of the track that came with the frame; null
    // without them.
    virtual const dynamic_array<float>* GetFrameAudio(const VideoFrameBase* frame, uint16_t track, uint32_t maxFrames) = 0;
    virtual bool PresentVideoFrame(Texture* target, VideoFrameBase* frame, VideoOutputHost& host, bool loopRestartPending,
        int64_t* shownIndex) = 0;
    // Whether frames are turned into the target by this output (else the media does it).
    virtual bool CanPresent() = 0;
    virtual bool GetFirstReadyTime(double& time) = 0;
    virtual VideoFrameBase* DropFramesBefore(VideoOutputHost& host, double time, double limit) = 0;
    virtual bool DecodeNextFrame(VideoOutputHost& host, int64_t* decodedIndex) = 0;
    virtual int32_t GetStatus() const { return m_Status; }
    virtual void Start() {}
    virtual void ReleaseFrames() {}
    VideoMediaSource& GetMedia() { return m_Media; }

    // Seeks ahead of a late playback by twenty frames' worth; false at the last frame.
    static bool SkipAhead(VideoOutputHost& host, int64_t frameIndex, double time, double frameDuration);

protected:
    VideoMediaSource& m_Media;
    int32_t m_Status = 0;
};

// The output of a media source that presents its frames itself: every question goes to
// the media, the frame handed out is the output, and the sound comes from the media
// when asked without a frame.
class VideoForwardingOutput : public VideoOutput, public VideoFrameBase
{
public:
    explicit VideoForwardingOutput(VideoMediaSource& media) : VideoOutput(media) {}

    bool NeedsFrames() override;
    bool HasEnoughFrames() override;
    bool IsReady() override;
    uint32_t GetReadyFrameCount() override;
    bool GetFrameForTime(VideoOutputHost& host, VideoFrameBase*& frame, double time) override;
    const dynamic_array<float>* GetFrameAudio(const VideoFrameBase* frame, uint16_t track, uint32_t maxFrames) override;
    bool PresentVideoFrame(Texture* target, VideoFrameBase* frame, VideoOutputHost& host, bool loopRestartPending,
        int64_t* shownIndex) override;
    bool CanPresent() override { return false; }
    bool GetFirstReadyTime(double& time) override;
    VideoFrameBase* DropFramesBefore(VideoOutputHost&, double, double) override { return nullptr; }
    bool DecodeNextFrame(VideoOutputHost& host, int64_t* decodedIndex) override;

private:
    dynamic_array<float> m_Samples{kMemVideo};
};
