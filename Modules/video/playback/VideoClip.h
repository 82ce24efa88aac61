#pragma once

#include "Modules/video/playback/VideoMediaInfo.h"
#include "Runtime/files/StreamedResource.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// The imported video a VideoPlayer plays. It holds no pixels: it describes the video
// (proxy size, frame rate and count, pixel aspect, audio tracks, split alpha, the path
// it was imported from) and says where its encoded bytes lie (a byte range of a
// resource file of the build). Read on the main thread; the setters exist for
// building clips.
class VideoClip final : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 329;

    VideoClip(MemoryLabel label, CreationMode mode);
    ~VideoClip() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The track count is the length of the channel counts; each getter answers against
    // its own array (0 or an empty string out of range).
    uint16_t GetAudioTrackCount() const { return uint16_t(m_AudioChannelCount.size()); }
    uint16_t GetAudioChannelCount(uint16_t track) const;
    uint32_t GetAudioSampleRate(uint16_t track) const;
    EngineString GetAudioLanguage(uint16_t track) const;
    // Resizes all three per-track arrays (new tracks: 0 channels, 0 Hz, no language).
    void SetAudioTrackCount(uint16_t count);
    void SetAudioChannelCount(uint16_t track, uint16_t channels);
    void SetAudioSampleRate(uint16_t track, uint32_t rate);
    void SetAudioLanguage(uint16_t track, const EngineString& language);

    EngineString GetResourcePath() const { return m_ExternalResources.m_Source; }
    const StreamedResource& GetExternalResources() const { return m_ExternalResources; }
    void SetExternalResources(const EngineString& path, uint64_t offset, uint64_t size);
    // The stored resource path as the path the clip's bytes are read from (made absolute
    // as the file system names it). Empty when the streamed-resource rule refuses it:
    // the path comes from a downloadable file, so one with a ".." part, one outside the
    // game's data and mounted archives, or a URL, is not opened and the clip fails as a
    // missing file does.
    EngineString GetResourcePathToOpen() const;
    // Frame count / frame rate, 0 without a positive rate.
    double GetLength() const;

    uint32_t GetProxyWidth() const { return m_ProxyWidth; }
    uint32_t GetProxyHeight() const { return m_ProxyHeight; }
    void SetProxySize(uint32_t width, uint32_t height)
    {
        m_ProxyWidth = width;
        m_ProxyHeight = height;
    }
    uint32_t GetPixelAspectRatioNumerator() const { return m_PixelAspecRatioNum; }
    uint32_t GetPixelAspectRatioDenominator() const { return m_PixelAspecRatioDen; }
    void SetPixelAspectRatio(uint32_t numerator, uint32_t denominator)
    {
        m_PixelAspecRatioNum = numerator;
        m_PixelAspecRatioDen = denominator;
    }
    uint64_t GetFrameCount() const { return m_FrameCount; }
    void SetFrameCount(uint64_t count) { m_FrameCount = count; }
    double GetFrameRate() const { return m_FrameRate; }
    void SetFrameRate(double rate) { m_FrameRate = rate; }
    int32_t GetFormat() const { return m_Format; }
    void SetFormat(int32_t format) { m_Format = format; }
    bool HasSplitAlpha() const { return m_HasSplitAlpha; }
    void SetHasSplitAlpha(bool value) { m_HasSplitAlpha = value; }
    const EngineString& GetOriginalPath() const { return m_OriginalPath; }
    void SetOriginalPath(const EngineString& path) { m_OriginalPath = path; }
    uint32_t GetStoredWidth() const { return m_Width; }
    uint32_t GetStoredHeight() const { return m_Height; }

    // Live clips in the process.
    static int32_t GetLiveCount();

private:
    int32_t m_Format = kVideoMediaFormatUndetermined;
    uint32_t m_ProxyWidth = 0;
    uint32_t m_ProxyHeight = 0;
    uint64_t m_FrameCount = 0;
    double m_FrameRate = 0.0;
    EngineString m_OriginalPath{kMemVideo};
    // A second size kept with the clip; scripts see the proxy size.
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    bool m_HasSplitAlpha = false;
    uint32_t m_PixelAspecRatioNum = 1;
    uint32_t m_PixelAspecRatioDen = 1;
    dynamic_array<uint16_t> m_AudioChannelCount{kMemDynamicArray};
    dynamic_array<uint32_t> m_AudioSampleRate{kMemDynamicArray};
    dynamic_array<EngineString> m_AudioLanguage{kMemString};
    StreamedResource m_ExternalResources;
};

void RegisterVideoClipType();
