#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

class ImageReference;
class Texture;
class VideoMediaInfo;
class VideoOutputHost;

// The index and time (seconds) of a decoded frame.
struct VideoFrameStamp
{
    int64_t frame = 0;
    double time = 0.0;
};

// A media source: opens a clip, describes it, seeks and decodes one frame at a time
// with the audio that comes before the next frame. Opened on one thread, then used by
// one decode thread at a time under its playback's lock.
class VideoMedia
{
public:
    virtual ~VideoMedia() = default;

    virtual VideoMediaInfo& GetInfo() = 0;
    virtual void EnableAudioTrack(uint16_t track, bool enabled) = 0;
    virtual bool DecodeNextImage(ImageReference& image) = 0;
    // Swaps the track's decoded interleaved samples into the array (storage and label;
    // the track keeps the array's old storage, emptied).
    virtual bool TakeAudioSamples(uint16_t track, dynamic_array<float>& samples) = 0;
    virtual bool SeekToTime(double seconds) = 0;
    virtual bool SeekToFrame(int64_t frame) = 0;
    virtual bool GetFrameImage(int64_t frame, ImageReference& image) = 0;
    virtual bool GetImageAtTime(ImageReference& image, double seconds) = 0;
    virtual double GetDuration() const = 0;
    virtual int64_t GetFrameCount() const = 0;
    virtual void GetFrameRange(int64_t& first, int64_t& last) const = 0;
    virtual int64_t TimeToFrame(double seconds) const = 0;
    virtual double FrameToTime(int64_t frame) const = 0;
    virtual const char* GetPath() const = 0;
};

class VideoMediaSource : public VideoMedia
{
public:
    virtual bool Open(const char* path, char mode, const VideoMediaInfo* info) { return OpenRange(path, 0, 0, mode, info); }
    // A byte range of the path (size 0: to its end); only mode 'r' (reading) opens.
    virtual bool OpenRange(const char* path, uint64_t offset, uint64_t size, char mode, const VideoMediaInfo* info) = 0;
    // Opens on the calling thread; a source may do the work elsewhere and finish later.
    // The second path (a clip's source path, or the URL again) is for a source that needs
    // to know where the data came from; this one opens the first.
    virtual bool OpenAsync(const char* path, const char* secondPath, uint64_t offset, uint64_t size, char mode, const VideoMediaInfo* info)
    {
        (void)secondPath;
        return OpenRange(path, offset, size, mode, info);
    }
    virtual bool FinishOpen() { return true; }
    virtual bool Close() = 0;
    virtual bool DecodeNextRGBA(ImageReference* image, VideoFrameStamp* stamp) = 0;
    // The next picture's planes; a source that does not decode to three planes fills the
    // luma plane and, in cb, the interleaved CbCr plane (cr is null).
    virtual bool DecodeNextPlanes(ImageReference* luma, ImageReference* cb, ImageReference* cr, VideoFrameStamp* stamp) = 0;
    virtual bool SkipFrames(int64_t count) = 0;
    virtual bool Rewind() = 0;
    // Any thread: an open under way (a download) gives up as soon as it sees it.
    virtual void Cancel() { m_CancelRequested.store(true, std::memory_order_release); }
    virtual bool IsCancelled() const { return m_CancelRequested.load(std::memory_order_acquire); }
    // Three planes (Y, Cb, Cr), else semi-planar (Y and interleaved CbCr).
    virtual bool DecodesToPlanes() const { return true; }
    // A source that presents its frames itself (through the forwarding output) answers
    // true and the direct-output operations below; the rest answer nothing.
    virtual bool SupportsDirectOutput() const { return false; }
    virtual bool HasEnoughFrames() { return false; }
    virtual bool IsReady() { return false; }
    virtual bool NeedsFrames() { return false; }
    virtual uint32_t GetReadyFrameCount() { return 0; }
    virtual bool DecodeNextFrame(int64_t* decodedIndex)
    {
        (void)decodedIndex;
        return false;
    }
    virtual bool PresentVideoFrame(Texture* target, int64_t* shownIndex, VideoOutputHost& host)
    {
        (void)target;
        (void)shownIndex;
        (void)host;
        return false;
    }
    // The index of the frame it shows next; false when it has none.
    virtual bool GetNextFrame(int64_t& frame)
    {
        (void)frame;
        return false;
    }
    virtual void Shutdown() { Close(); }

protected:
    std::atomic<bool> m_CancelRequested{false};
};

// A new source for the media format (the WebM source for format 4; null for the rest).
// There is no table of open-for-reading and open-for-writing functions per format: no
// caller would use one, formats 0 and 3 have no source here and no source writes.
VideoMediaSource* CreateVideoMedia(int32_t mediaFormat);
void DestroyVideoMedia(VideoMediaSource* media);

// What the platform says about the decode threads: how many to run, and what to do
// as each starts (named "QuarnVideo") and stops.
class VideoPlatformHooks
{
public:
    virtual ~VideoPlatformHooks() = default;
    virtual int32_t GetDecodeThreadCount() { return 4; }
    virtual void OnDecodeThreadStart(const char* threadName) { (void)threadName; }
    virtual void OnDecodeThreadStop() {}
};

// The installed hooks (the built-in default on first use).
VideoPlatformHooks& GetVideoPlatformHooks();
// Not owned; installed until reset.
void SetVideoPlatformHooks(VideoPlatformHooks* hooks);
void ResetVideoPlatformHooks();
