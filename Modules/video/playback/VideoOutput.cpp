/*
 * Answers a playback's questions by passing them to its media source, which presents frames and
 * supplies sound itself. The playback asks for a frame by time, gets the output itself as a token,
 * and hands that back to present. A playback that lags too far seeks ahead instead of showing the
 * late frame.
 */
#include "Modules/video/playback/VideoOutput.h"

#include "Modules/video/playback/VideoMedia.h"
#include "Modules/video/playback/VideoMediaInfo.h"

#include <algorithm>
#include <cmath>

bool VideoOutput::SkipAhead(VideoOutputHost& host, int64_t frameIndex, double time, double frameDuration)
{
    if (frameIndex >= host.GetFrameCount() - 1)
        return false;
    // When the media's and host's rates agree they cancel out: at speed 1 the jump is 20/30, about
    // 0.67 s, at speed 2 about 1.33 s.
    const double jump = 20.0 * frameDuration * host.GetPlaybackSpeed() * host.GetFrameRate() / 30.0;
    double target = time + jump;
    // Looping wraps past the end: 9.8 s plus 0.67 s in a 10 s clip lands near 0.47 s.
    target = host.IsLooping() ? std::fmod(target, host.GetDuration()) : std::min(host.GetDuration(), target);
    host.SeekToTimeKeepPaused(target);
    return true;
}

bool VideoForwardingOutput::NeedsFrames()
{
    return m_Media.NeedsFrames();
}

bool VideoForwardingOutput::HasEnoughFrames()
{
    return m_Media.HasEnoughFrames();
}

bool VideoForwardingOutput::IsReady()
{
    return m_Media.IsReady();
}

uint32_t VideoForwardingOutput::GetReadyFrameCount()
{
    return m_Media.GetReadyFrameCount();
}

bool VideoForwardingOutput::GetFrameForTime(VideoOutputHost& host, VideoFrameBase*& frame, double time)
{
    frame = this;
    int64_t next = -1;
    // With no next frame there is no lateness to measure, so presenting is left to the media.
    if (!m_Media.GetNextFrame(next))
        return true;
    const float rate = m_Media.GetInfo().GetFrameRate();
    const double frameDuration = rate != 0.0f ? 1.0 / double(rate) : 0.0;
    const double late = 5.0 * frameDuration * host.GetPlaybackSpeed() * host.GetFrameRate() / 30.0;
    // At the last frame SkipAhead refuses, so that frame is still shown, however late.
    if (time - m_Media.FrameToTime(next) > late && SkipAhead(host, next, time, frameDuration))
        return false;
    return true;
}

const dynamic_array<float>* VideoForwardingOutput::GetFrameAudio(const VideoFrameBase* frame, uint16_t track, uint32_t maxFrames)
{
    if (frame != nullptr)
        return nullptr;
    // Counted in floats: 1024 stereo sample frames take 2048. The next call reuses the buffer,
    // whatever the track.
    m_Samples.resize_initialized(size_t(maxFrames) * m_Media.GetInfo().GetAudioChannelCount(track));
    m_Media.TakeAudioSamples(track, m_Samples);
    return &m_Samples;
}

bool VideoForwardingOutput::PresentVideoFrame(Texture* target, VideoFrameBase*, VideoOutputHost& host, bool loopRestartPending,
    int64_t* shownIndex)
{
    // Holds presentation back until DecodeStep has rewound the media and cleared the flag.
    if (loopRestartPending)
        return false;
    return m_Media.PresentVideoFrame(target, shownIndex, host);
}

bool VideoForwardingOutput::GetFirstReadyTime(double& time)
{
    int64_t next = -1;
    if (!m_Media.GetNextFrame(next))
        return false;
    time = m_Media.FrameToTime(next);
    return true;
}

bool VideoForwardingOutput::DecodeNextFrame(VideoOutputHost&, int64_t* decodedIndex)
{
    m_Media.DecodeNextFrame(decodedIndex);
    // True even if no index was set, so DecodeStep still goes on to feed sound.
    return true;
}
