#pragma once

#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Media formats of a video source (a clip's m_Format and what detection answers).
enum VideoMediaFormat : int32_t
{
    // Containers left to a platform media framework; this player has no decoder.
    kVideoMediaFormatPlatform = 0,
    // Ogg video: plays only as a movie texture.
    kVideoMediaFormatOgg = 3,
    // WebM with VP8: the one format the playback engine decodes.
    kVideoMediaFormatWebM = 4,
    kVideoMediaFormatUndetermined = 6
};

// How alpha travels with the picture (VideoMediaInfo::GetAlphaLayout).
enum VideoAlphaLayout : int32_t
{
    kVideoAlphaNone = 0,
    // A separate alpha stream beside the colour stream.
    kVideoAlphaSeparateStream = 1,
    // The owner presents into a render texture.
    kVideoAlphaRenderTexture = 2,
    // Alpha stored as an image beside the colour in a double-width picture.
    kVideoAlphaSplit = 3
};

// The description of one media stream: picture size and visible rectangle, pixel
// aspect, frame rate and count, alpha layout and, per audio track, channels, rate and
// language. An interface so that a source can keep a variant of its own; the values
// A to D are only stored, copied and reset for their users.
class VideoMediaInfo
{
public:
    virtual ~VideoMediaInfo() = default;

    // Every field through the other record's getters, then the tracks.
    virtual void CopyFrom(const VideoMediaInfo& other) = 0;
    // A new record of the same class, copied from this one (free with QuarnDelete).
    virtual VideoMediaInfo* Clone(MemoryLabel label) const = 0;
    virtual int32_t GetValueA() const = 0;
    virtual void SetValueA(int32_t value) = 0;
    virtual void GetSize(int32_t& width, uint32_t& height) const = 0;
    // Also makes the display rectangle the whole picture.
    virtual void SetSize(int32_t width, uint32_t height) = 0;
    virtual void GetDisplayRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const = 0;
    virtual void SetDisplayRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void GetPixelAspect(int32_t& numerator, uint32_t& denominator) const = 0;
    virtual void SetPixelAspect(int32_t numerator, uint32_t denominator) = 0;
    virtual float GetFrameRate() const = 0;
    virtual void SetFrameRate(float rate) = 0;
    // A property of the class, never copied.
    virtual int32_t GetMediaFormat() const = 0;
    virtual int32_t GetValueB() const = 0;
    virtual void SetValueB(int32_t value) = 0;
    virtual uint64_t GetFrameCount() const = 0;
    virtual void SetFrameCount(uint64_t count) = 0;
    virtual int32_t GetAlphaLayout() const = 0;
    virtual void SetAlphaLayout(int32_t layout) = 0;
    virtual void SetSplitAlpha(int32_t value) = 0;
    virtual int32_t GetSplitAlpha() const = 0;
    virtual int32_t GetValueC() const = 0;
    virtual void SetValueC(int32_t value) = 0;
    virtual int32_t GetValueD() const = 0;
    virtual void SetValueD(int32_t value) = 0;
    // New tracks have 0 channels, 0 Hz and an empty language.
    virtual void SetAudioTrackCount(uint16_t count) = 0;
    virtual uint16_t GetAudioTrackCount() const = 0;
    // Setters ignore a track at or past the count; getters answer 0 or an empty string.
    virtual void SetAudioChannelCount(uint16_t track, uint16_t channels) = 0;
    virtual uint16_t GetAudioChannelCount(uint16_t track) const = 0;
    virtual void SetAudioSampleRate(uint16_t track, uint32_t rate) = 0;
    virtual uint32_t GetAudioSampleRate(uint16_t track) const = 0;
    virtual void SetAudioLanguage(uint16_t track, const EngineString& language) = 0;
    virtual EngineString GetAudioLanguage(uint16_t track) const = 0;

    // True when the picture carries alpha (a separate stream or split alpha).
    bool HasAlpha() const
    {
        const int32_t layout = GetAlphaLayout();
        return layout == kVideoAlphaSeparateStream || layout == kVideoAlphaSplit;
    }
};

// The plain record (media format 6, not determined).
class VideoMediaInfoRecord : public VideoMediaInfo
{
public:
    void CopyFrom(const VideoMediaInfo& other) override;
    VideoMediaInfo* Clone(MemoryLabel label) const override;
    int32_t GetValueA() const override { return m_ValueA; }
    void SetValueA(int32_t value) override { m_ValueA = value; }
    void GetSize(int32_t& width, uint32_t& height) const override
    {
        width = m_Width;
        height = m_Height;
    }
    void SetSize(int32_t width, uint32_t height) override;
    void GetDisplayRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override;
    void SetDisplayRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetPixelAspect(int32_t& numerator, uint32_t& denominator) const override
    {
        numerator = m_PixelAspectNumerator;
        denominator = m_PixelAspectDenominator;
    }
    void SetPixelAspect(int32_t numerator, uint32_t denominator) override
    {
        m_PixelAspectNumerator = numerator;
        m_PixelAspectDenominator = denominator;
    }
    float GetFrameRate() const override { return m_FrameRate; }
    void SetFrameRate(float rate) override { m_FrameRate = rate; }
    int32_t GetMediaFormat() const override { return kVideoMediaFormatUndetermined; }
    int32_t GetValueB() const override { return m_ValueB; }
    void SetValueB(int32_t value) override { m_ValueB = value; }
    uint64_t GetFrameCount() const override { return m_FrameCount; }
    void SetFrameCount(uint64_t count) override { m_FrameCount = count; }
    int32_t GetAlphaLayout() const override { return m_AlphaLayout; }
    void SetAlphaLayout(int32_t layout) override { m_AlphaLayout = layout; }
    void SetSplitAlpha(int32_t value) override { m_SplitAlpha = value; }
    int32_t GetSplitAlpha() const override { return m_SplitAlpha; }
    int32_t GetValueC() const override { return m_ValueC; }
    void SetValueC(int32_t value) override { m_ValueC = value; }
    int32_t GetValueD() const override { return m_ValueD; }
    void SetValueD(int32_t value) override { m_ValueD = value; }
    void SetAudioTrackCount(uint16_t count) override;
    uint16_t GetAudioTrackCount() const override { return uint16_t(m_Tracks.size()); }
    void SetAudioChannelCount(uint16_t track, uint16_t channels) override;
    uint16_t GetAudioChannelCount(uint16_t track) const override;
    void SetAudioSampleRate(uint16_t track, uint32_t rate) override;
    uint32_t GetAudioSampleRate(uint16_t track) const override;
    void SetAudioLanguage(uint16_t track, const EngineString& language) override;
    EngineString GetAudioLanguage(uint16_t track) const override;

private:
    struct AudioTrack
    {
        uint16_t channels = 0;
        uint32_t sampleRate = 0;
        EngineString language{kMemString};
    };

    int32_t m_ValueA = 0;
    int32_t m_Width = 0;
    uint32_t m_Height = 0;
    int32_t m_DisplayRect[4] = {-1, -1, -1, -1};
    int32_t m_PixelAspectNumerator = 1;
    uint32_t m_PixelAspectDenominator = 1;
    float m_FrameRate = 0.0f;
    int32_t m_ValueB = 0;
    uint64_t m_FrameCount = 0;
    int32_t m_AlphaLayout = kVideoAlphaNone;
    int32_t m_SplitAlpha = 1;
    int32_t m_ValueC = 1;
    int32_t m_ValueD = 2;
    dynamic_array<AudioTrack> m_Tracks{kMemVideo};
};

// The WebM source's record: media format 4.
class WebMMediaInfo : public VideoMediaInfoRecord
{
public:
    VideoMediaInfo* Clone(MemoryLabel label) const override;
    int32_t GetMediaFormat() const override { return kVideoMediaFormatWebM; }
};
