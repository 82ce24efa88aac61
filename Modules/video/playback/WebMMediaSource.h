#pragma once

#include "Modules/video/playback/VideoMedia.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Modules/video/playback/WebMContainer.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <string>
#include <vector>

class VideoByteStream;
struct WebMDecoders;
struct WebMAudioTrack;

// The WebM source: a WebM container (the project's reader), VP8 video decoded with
// libvpx (a second decoder for an alpha stream in the blocks' BlockAdditional data)
// and Vorbis audio per track. Timing is frame based: times are frame / rate of one
// constant rate. Errors at open are logged with the path; the open then fails.
class WebMMediaSource : public VideoMediaSource
{
public:
    WebMMediaSource();
    ~WebMMediaSource() override;

    VideoMediaInfo& GetInfo() override { return m_Info; }
    void EnableAudioTrack(uint16_t track, bool enabled) override;
    bool DecodeNextImage(ImageReference& image) override { return DecodeNextRGBA(&image, nullptr); }
    bool TakeAudioSamples(uint16_t track, dynamic_array<float>& samples) override;
    bool SeekToTime(double seconds) override { return SeekToFrame(TimeToFrame(seconds)); }
    bool SeekToFrame(int64_t frame) override;
    bool GetFrameImage(int64_t frame, ImageReference& image) override;
    bool GetImageAtTime(ImageReference& image, double seconds) override;
    double GetDuration() const override;
    int64_t GetFrameCount() const override { return m_FrameCount; }
    void GetFrameRange(int64_t& first, int64_t& last) const override
    {
        first = 0;
        last = m_FrameCount;
    }
    int64_t TimeToFrame(double seconds) const override;
    double FrameToTime(int64_t frame) const override;
    const char* GetPath() const override { return m_Path.c_str(); }

    bool OpenRange(const char* path, uint64_t offset, uint64_t size, char mode, const VideoMediaInfo* info) override;
    // Opens a stream already made (taken over, destroyed with the source); the name
    // stands for the path in messages.
    bool OpenStream(VideoByteStream* stream, const char* name, const VideoMediaInfo* info);
    bool Close() override;
    // At the end of the stream DecodeNextRGBA leaves the image as it was and still
    // answers true and moves the counters on; DecodeNextPlanes answers false and leaves
    // them where they are.
    bool DecodeNextRGBA(ImageReference* image, VideoFrameStamp* stamp) override;
    bool DecodeNextPlanes(ImageReference* luma, ImageReference* cb, ImageReference* cr, VideoFrameStamp* stamp) override;
    bool SkipFrames(int64_t count) override;
    bool Rewind() override;

    bool IsOpen() const { return m_IsOpen; }
    int64_t GetCurrentFrame() const { return m_CurrentFrame; }
    double GetCurrentTime() const { return m_CurrentTime; }
    int32_t GetOutputWidth() const { return m_OutputWidth; }
    int32_t GetOutputHeight() const { return m_OutputHeight; }
    // The audio track's decoded samples not yet taken (interleaved floats).
    size_t GetPendingAudioSampleCount(uint16_t track) const;

    // 0: a video frame was read; 1: end of stream, nothing read; -1: read error.
    int32_t DemuxNextVideoFrame();

private:
    bool OpenOpenedStream(const VideoMediaInfo* info);
    void DestroyAudioTracks();
    // Disables every decoded track for a seek or skip; RestoreAudioTracks gives the
    // flags back, restarting the re-enabled tracks' decoders with no samples held.
    void SuspendAudioTracks(std::vector<bool>& saved);
    void RestoreAudioTracks(const std::vector<bool>& saved);
    bool DecodePacketOnly();
    // Decodes the packet just demuxed (and its alpha) and converts it into the image,
    // or without decoding converts the decoders' last pictures again; false, with the
    // image untouched, on any failure.
    bool DecodeIntoRGBA(ImageReference& image, bool decode);
    bool FailOpen();
    int32_t AudioIndexOfTrack(uint64_t trackNumber) const;
    void DecodeAudioBlock(WebMAudioTrack& track, const WebMContainer::Block& block);

    int64_t m_CurrentFrame = -1;
    double m_CurrentTime = -1.0;
    int64_t m_FrameCount = -1;
    int32_t m_OutputWidth = 0;
    int32_t m_OutputHeight = 0;
    WebMMediaInfo m_Info;
    char m_OpenMode = 0;
    bool m_IsOpen = false;
    EngineString m_Path{kMemVideo};

    WebMDecoders* m_Decoders = nullptr;
    bool m_HasAlphaStream = false;
    int32_t m_TrackWidth = 0;
    int32_t m_TrackHeight = 0;
    double m_FrameRate = 0.0;

    VideoByteStream* m_Stream = nullptr;
    WebMContainer m_Container;
    dynamic_array<WebMAudioTrack*> m_AudioTracks{kMemVideo};
    size_t m_CurrentBlock = 0;
    uint32_t m_NextFrameInBlock = 0;
    uint64_t m_VideoTrackNumber = 0;
    int64_t m_LastVideoTimeNs = 0;
    dynamic_array<uint8_t> m_VideoPacket{kMemVideo};
    dynamic_array<uint8_t> m_AlphaPacket{kMemDynamicArray};
};

// Live WebM sources in the process (made and destroyed on any thread).
int32_t GetWebMSourceCount();
