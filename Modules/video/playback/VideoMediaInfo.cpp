/*
 * Stores a media stream's description and copies it between records through the VideoMediaInfo
 * getters, so the source may be another implementation of the interface. Per-track values live in
 * an array whose size is set first; the track accessors check their index against it.
 */
#include "Modules/video/playback/VideoMediaInfo.h"

#include "Runtime/memory/Allocation.h"

// The media format is not taken over, as it belongs to the class. Size and display rectangle are
// written straight to the fields, so a cropped rectangle survives the copy.
void VideoMediaInfoRecord::CopyFrom(const VideoMediaInfo& other)
{
    if (&other == this)
        return;
    m_ValueA = other.GetValueA();
    other.GetSize(m_Width, m_Height);
    other.GetDisplayRect(m_DisplayRect[0], m_DisplayRect[1], m_DisplayRect[2], m_DisplayRect[3]);
    other.GetPixelAspect(m_PixelAspectNumerator, m_PixelAspectDenominator);
    m_FrameRate = other.GetFrameRate();
    m_ValueB = other.GetValueB();
    m_FrameCount = other.GetFrameCount();
    m_AlphaLayout = other.GetAlphaLayout();
    m_SplitAlpha = other.GetSplitAlpha();
    m_ValueC = other.GetValueC();
    m_ValueD = other.GetValueD();
    const uint16_t count = other.GetAudioTrackCount();
    // The tracks must exist before the loop indexes them. The loop then overwrites all three
    // values of each track, so nothing from an earlier description remains.
    SetAudioTrackCount(count);
    for (uint16_t track = 0; track < count; ++track)
    {
        m_Tracks[track].channels = other.GetAudioChannelCount(track);
        m_Tracks[track].sampleRate = other.GetAudioSampleRate(track);
        m_Tracks[track].language = other.GetAudioLanguage(track);
    }
}

// The label places the record itself; its track array keeps the kMemVideo label from its own
// initializer.
VideoMediaInfo* VideoMediaInfoRecord::Clone(MemoryLabel label) const
{
    VideoMediaInfoRecord* copy = QUARN_NEW(VideoMediaInfoRecord, label)();
    copy->CopyFrom(*this);
    return copy;
}

// Overridden so that the copy still answers the WebM format; the base version would build a plain
// record that answers undetermined.
VideoMediaInfo* WebMMediaInfo::Clone(MemoryLabel label) const
{
    WebMMediaInfo* copy = QUARN_NEW(WebMMediaInfo, label)();
    copy->CopyFrom(*this);
    return copy;
}

// Resets the rectangle, so a crop has to be set after the size: SetSize(640, 360) leaves 0, 0,
// 640, 360.
void VideoMediaInfoRecord::SetSize(int32_t width, uint32_t height)
{
    m_Width = width;
    m_Height = height;
    SetDisplayRect(0, 0, width, int32_t(height));
}

void VideoMediaInfoRecord::GetDisplayRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    x = m_DisplayRect[0];
    y = m_DisplayRect[1];
    width = m_DisplayRect[2];
    height = m_DisplayRect[3];
}

void VideoMediaInfoRecord::SetDisplayRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_DisplayRect[0] = x;
    m_DisplayRect[1] = y;
    m_DisplayRect[2] = width;
    m_DisplayRect[3] = height;
}

void VideoMediaInfoRecord::SetAudioTrackCount(uint16_t count)
{
    m_Tracks.resize_initialized(count);
}

void VideoMediaInfoRecord::SetAudioChannelCount(uint16_t track, uint16_t channels)
{
    if (track < m_Tracks.size())
        m_Tracks[track].channels = channels;
}

// With 2 tracks, indexes 0 and 1 are valid and index 2 answers 0, the same as a track whose
// channels were not set.
uint16_t VideoMediaInfoRecord::GetAudioChannelCount(uint16_t track) const
{
    return track < m_Tracks.size() ? m_Tracks[track].channels : uint16_t(0);
}

void VideoMediaInfoRecord::SetAudioSampleRate(uint16_t track, uint32_t rate)
{
    if (track < m_Tracks.size())
        m_Tracks[track].sampleRate = rate;
}

uint32_t VideoMediaInfoRecord::GetAudioSampleRate(uint16_t track) const
{
    return track < m_Tracks.size() ? m_Tracks[track].sampleRate : 0u;
}

void VideoMediaInfoRecord::SetAudioLanguage(uint16_t track, const EngineString& language)
{
    if (track < m_Tracks.size())
        m_Tracks[track].language = language;
}

// Returns a string by value, so the caller's copy does not depend on the track array being resized
// later.
EngineString VideoMediaInfoRecord::GetAudioLanguage(uint16_t track) const
{
    return track < m_Tracks.size() ? m_Tracks[track].language : EngineString(kMemString);
}
