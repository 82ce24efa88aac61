#pragma once

#include "Modules/video/playback/VideoOutput.h"
#include "Runtime/textures/Image.h"

#include <cstdint>
#include <mutex>
#include <vector>

class Texture;
class Texture2D;
class VideoMediaSource;
struct VideoFrame;

// A frame's place in its pool: the frames are linked into the list through their own
// links (the list's head is a link without an owner), so the pool allocates nothing of
// its own beside the frames.
struct VideoFrameLink
{
    VideoFrameLink* previous = this;
    VideoFrameLink* next = this;
    VideoFrame* owner = nullptr;
};

// One decoded frame of the pool: its RGBA picture (or, decoded on the GPU, its luma
// plane with the Cb and Cr planes beside it, or semi-planar with one interleaved CbCr
// plane and no third), index and time, and the samples of each audio track that came
// with it (none for a track without output).
struct VideoFrame : VideoFrameBase
{
    ~VideoFrame() override;

    Image image;
    Image second;
    Image third;
    int64_t index = -1;
    double time = 0.0;
    bool ready = false;
    bool inUse = false;
    // The playback has handed this decode's sound to its tracks (each chunk goes out
    // once, in decode order).
    bool audioFed = false;
    // Owned, one a track of the playback.
    dynamic_array<dynamic_array<float>*> audio{kMemVideo};
    VideoFrameLink link{&link, &link, this};
};

// The frame pool in decode order, under one lock. Frames are taken free (neither in
// use nor ready), decoded with the lock released, and returned to the pool behind the
// others once shown.
class VideoFrameList
{
public:
    VideoFrameList() = default;
    VideoFrameList(const VideoFrameList&) = delete;
    VideoFrameList& operator=(const VideoFrameList&) = delete;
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
    // Visits the ready frames in decode order under the lock until the visitor answers
    // false; the visitor must not call back into the list.
    template<typename Visit>
    void VisitReady(Visit&& visit)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (VideoFrameLink* link = m_Head.next; link != &m_Head; link = link->next)
        {
            if (link->owner->ready && !visit(link->owner))
                return;
        }
    }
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
    // Under the lock.
    void Append(VideoFrame* frame);
    void Unlink(VideoFrame* frame);
    template<typename Visit>
    void ForEach(Visit&& visit);

    std::mutex m_Mutex;
    // The head: next is the first frame, previous the last.
    VideoFrameLink m_Head;
    uint64_t m_Count = 0;
};

// The output that keeps decoded frames in memory and turns the one to show into the
// target: RGBA pictures copied into a readable Texture2D, or, for a render-texture
// target, planes uploaded into three hidden plane textures and converted on the GPU
// through the video decode passes. Decoding runs on the video thread, the rest on the
// main thread.
class VideoMediaMemoryOutput : public VideoOutput
{
public:
    // A pool of min(maximum, the clip's frames) frames of the media's size; a
    // render-texture target of a media that decodes to planes decodes on the GPU.
    VideoMediaMemoryOutput(VideoMediaSource& media, uint32_t maximumFrames, bool renderTexture = false);
    ~VideoMediaMemoryOutput() override;

    // GPU decoding: makes the plane textures, and the status 8 without the decode
    // shader. Main thread.
    void Start() override;
    bool UsesGPUDecoding() const { return m_GPUDecoding; }
    bool HasSplitAlpha() const { return m_SplitAlpha; }
    // Three planes, or semi-planar: luma and one interleaved CbCr plane.
    bool IsPlanar() const { return m_Planar; }
    // The decode pass that converts this output's planes.
    int32_t GetDecodePass() const;
    // The plane textures' instance ids (0: none).
    int32_t GetPlaneTextureID(int32_t plane) const { return plane >= 0 && plane < 3 ? m_PlaneTextures[plane] : 0; }

    void Reset() override { m_Frames.ResetAll(); }
    bool NeedsFrames() override { return m_Frames.ReadyCount() < m_Frames.GetCount(); }
    bool HasEnoughFrames() override { return m_Frames.ReadyCount() >= m_Frames.GetCount() / 2; }
    uint32_t GetReadyFrameCount() override { return m_Frames.ReadyCount(); }
    // The frame for the playback time; false (and maybe a seek ahead) when the playback
    // has fallen behind or nothing qualifies.
    bool GetFrameForTime(VideoOutputHost& host, VideoFrame*& frame, double time);
    bool GetFrameForTime(VideoOutputHost& host, VideoFrameBase*& frame, double time) override;
    // The track's samples of the frame; null without them.
    const dynamic_array<float>* GetFrameAudio(const VideoFrame* frame, uint16_t track) const;
    const dynamic_array<float>* GetFrameAudio(const VideoFrameBase* frame, uint16_t track, uint32_t maxFrames) override;
    // Turns the frame into the target (a readable Texture2D, or with GPU decoding a
    // render texture); a playing host returns it and the frames before it to the pool.
    bool PresentVideoFrame(Texture* target, VideoFrame* frame, VideoOutputHost& host, int64_t* shownIndex);
    bool PresentVideoFrame(Texture* target, VideoFrameBase* frame, VideoOutputHost& host, bool loopRestartPending,
        int64_t* shownIndex) override;
    bool CanPresent() override { return true; }
    bool GetFirstReadyTime(double& time) override;
    VideoFrame* DropFramesBefore(VideoOutputHost& host, double time, double limit) override;
    // Decodes the next frame into a free one with the audio that came with it; false
    // when no frame is free.
    bool DecodeNextFrame(VideoOutputHost& host, int64_t* decodedIndex) override;
    void ReleaseFrames() override { m_Frames.Clear(); }
    VideoFrameList& GetFrames() { return m_Frames; }

private:
    void ReleaseTextures();
    // Copies the frame's planes into the plane textures and converts them into the
    // target through the decode pass (nothing is drawn when the shader lacks it); false,
    // with nothing copied, when a plane or a plane texture is missing.
    bool ConvertPlanes(VideoFrame& frame, Texture* target);

    VideoFrameList m_Frames;
    bool m_GPUDecoding = false;
    bool m_SplitAlpha = false;
    bool m_Planar = true;
    int32_t m_PlaneTextures[3] = {0, 0, 0};
};
