#pragma once

#include "Runtime/textures/Image.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class Texture;
class Texture2D;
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

// One decoded frame of the pool: its RGBA picture (or, decoded on the GPU, its luma
// plane with the Cb and Cr planes beside it, or semi-planar with one interleaved CbCr
// plane and no third), index and time, and the samples of each audio track that came
// with it (none for a track without output).
struct VideoFrame
{
    Image image;
    Image second;
    Image third;
    int64_t index = -1;
    double time = 0.0;
    bool ready = false;
    bool inUse = false;
    std::vector<std::vector<float>> audio;
    std::vector<bool> hasAudio;
};

// The frame pool in decode order, under one lock. Frames are taken free (neither in
// use nor ready), decoded with the lock released, and returned to the pool behind the
// others once shown.
class VideoFrameList
{
public:
    ~VideoFrameList() { Clear(); }

    // Replaces the pool with count frames of the size: RGBA pictures, or with planes a
    // luma plane (twice as wide with split alpha, the alpha beside the colour) and two
    // chroma planes of half the picture's size (not planar: one plane of Cb, Cr pairs,
    // as wide as the picture and half as high); a frame that cannot be allocated ends
    // the fill early.
    void Fill(uint32_t count, int32_t width, int32_t height, bool planes = false, bool splitAlpha = false, bool planar = true);
    // A frame neither in use nor ready, now in use; null when none is free.
    VideoFrame* AcquireFree();
    // Gives a frame taken with AcquireFree back: ready with its picture, or free again.
    void Finish(VideoFrame* frame, bool ready);
    VideoFrame* FirstReady();
    uint32_t ReadyCount();
    uint32_t GetCount();
    void ResetAll();
    // Returns the frames from the first through the given one to the pool, moving each
    // behind the others.
    void ReleaseThrough(VideoFrame* frame);
    void Clear();

    // The ready frame to show at time t of a period P (the clip's length), the ready
    // frames taken as wrapping around a loop point; null when none qualifies.
    VideoFrame* SelectFrameForTime(double t, double period, double* firstTime = nullptr, double* lastTime = nullptr);

    // The frames in list order (for tests).
    std::vector<VideoFrame*> Snapshot();

private:
    std::mutex m_Mutex;
    std::deque<VideoFrame*> m_Frames;
};

// The output that keeps decoded frames in memory and turns the one to show into the
// target: RGBA pictures copied into a readable Texture2D, or, for a render-texture
// target, planes uploaded into three hidden plane textures and converted on the GPU
// through the video decode passes. Decoding runs on the video thread, the rest on the
// main thread.
class VideoMediaMemoryOutput
{
public:
    // Status of an output whose GPU decoding has no decode shader.
    static constexpr int32_t kStatusNoDecodeShader = 8;

    // A pool of min(maximum, the clip's frames) frames of the media's size; a
    // render-texture target of a media that decodes to planes decodes on the GPU.
    VideoMediaMemoryOutput(VideoMediaSource& media, uint32_t maximumFrames, bool renderTexture = false);
    ~VideoMediaMemoryOutput();
    VideoMediaMemoryOutput(const VideoMediaMemoryOutput&) = delete;
    VideoMediaMemoryOutput& operator=(const VideoMediaMemoryOutput&) = delete;

    // GPU decoding: makes the plane textures, and the status 8 without the decode
    // shader. Main thread.
    void Start();
    bool UsesGPUDecoding() const { return m_GPUDecoding; }
    bool HasSplitAlpha() const { return m_SplitAlpha; }
    // Three planes, or semi-planar: luma and one interleaved CbCr plane.
    bool IsPlanar() const { return m_Planar; }
    // The decode pass that converts this output's planes.
    int32_t GetDecodePass() const;
    // The plane textures' instance ids (0: none).
    int32_t GetPlaneTextureID(int32_t plane) const { return plane >= 0 && plane < 3 ? m_PlaneTextures[plane] : 0; }

    void Reset() { m_Frames.ResetAll(); }
    bool NeedsFrames() { return m_Frames.ReadyCount() < m_Frames.GetCount(); }
    bool HasEnoughFrames() { return m_Frames.ReadyCount() >= m_Frames.GetCount() / 2; }
    bool IsReady() { return HasEnoughFrames(); }
    uint32_t GetReadyFrameCount() { return m_Frames.ReadyCount(); }
    // The frame for the playback time; false (and maybe a seek ahead) when the playback
    // has fallen behind or nothing qualifies.
    bool GetFrameForTime(VideoOutputHost& host, VideoFrame*& frame, double time);
    // The track's samples of the frame; null without them.
    const std::vector<float>* GetFrameAudio(const VideoFrame* frame, uint16_t track) const;
    // Turns the frame into the target (a readable Texture2D, or with GPU decoding a
    // render texture); a playing host returns it and the frames before it to the pool.
    bool PresentVideoFrame(Texture* target, VideoFrame* frame, VideoOutputHost& host, int64_t* shownIndex);
    bool GetFirstReadyTime(double& time);
    VideoFrame* DropFramesBefore(VideoOutputHost& host, double time, double limit);
    // Decodes the next frame into a free one with the audio that came with it; false
    // when no frame is free.
    bool DecodeNextFrame(VideoOutputHost& host, int64_t* decodedIndex);
    void ReleaseFrames() { m_Frames.Clear(); }
    VideoMediaSource& GetMedia() { return m_Media; }
    VideoFrameList& GetFrames() { return m_Frames; }
    int32_t GetStatus() const { return m_Status; }

    // Seeks ahead of a late playback by twenty frames' worth; false at the last frame.
    static bool SkipAhead(VideoOutputHost& host, int64_t frameIndex, double time, double frameDuration);

private:
    void ReleaseTextures();
    // Copies the frame's planes into the plane textures and converts them into the
    // target; false when a plane texture is gone.
    bool ConvertPlanes(VideoFrame& frame, Texture* target);

    VideoMediaSource& m_Media;
    VideoFrameList m_Frames;
    int32_t m_Status = 0;
    bool m_GPUDecoding = false;
    bool m_SplitAlpha = false;
    bool m_Planar = true;
    int32_t m_PlaneTextures[3] = {0, 0, 0};
};
