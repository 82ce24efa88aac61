#include "Modules/video/playback/VideoMediaMemoryOutput.h"

#include "Modules/video/playback/VideoMedia.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/Texture2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr TextureFormat kFormatRGBA32 = 4;
} // namespace

void VideoFrameList::Fill(uint32_t count, int32_t width, int32_t height)
{
    Clear();
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (uint32_t i = 0; i < count; ++i)
    {
        VideoFrame* frame = QUARN_NEW(VideoFrame, kMemVideo)();
        frame->image.Reallocate(width, height, kFormatRGBA32);
        if (frame->image.GetImageData() == nullptr)
        {
            QuarnDelete(frame, kMemVideo);
            break;
        }
        m_Frames.push_back(frame);
    }
}

VideoFrame* VideoFrameList::AcquireFree()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A ready frame not yet shown is not free: taking it would lose it.
    for (VideoFrame* frame : m_Frames)
    {
        if (!frame->inUse && !frame->ready)
        {
            frame->inUse = true;
            return frame;
        }
    }
    return nullptr;
}

void VideoFrameList::Finish(VideoFrame* frame, bool ready)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    frame->inUse = false;
    frame->ready = ready;
}

VideoFrame* VideoFrameList::FirstReady()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (VideoFrame* frame : m_Frames)
    {
        if (frame->ready)
            return frame;
    }
    return nullptr;
}

uint32_t VideoFrameList::ReadyCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return uint32_t(std::count_if(m_Frames.begin(), m_Frames.end(), [](const VideoFrame* frame) { return frame->ready; }));
}

uint32_t VideoFrameList::GetCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return uint32_t(m_Frames.size());
}

void VideoFrameList::ResetAll()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (VideoFrame* frame : m_Frames)
        frame->ready = frame->inUse = false;
}

void VideoFrameList::ReleaseThrough(VideoFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (std::find(m_Frames.begin(), m_Frames.end(), frame) == m_Frames.end())
        return;
    for (;;)
    {
        VideoFrame* first = m_Frames.front();
        m_Frames.pop_front();
        first->ready = first->inUse = false;
        m_Frames.push_back(first);
        if (first == frame)
            return;
    }
}

void VideoFrameList::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (VideoFrame* frame : m_Frames)
        QuarnDelete(frame, kMemVideo);
    m_Frames.clear();
}

std::vector<VideoFrame*> VideoFrameList::Snapshot()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return std::vector<VideoFrame*>(m_Frames.begin(), m_Frames.end());
}

VideoFrame* VideoFrameList::SelectFrameForTime(double t, double period, double* firstTime, double* lastTime)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    double first = -1.0;
    double last = -1.0;
    for (const VideoFrame* frame : m_Frames)
    {
        if (!frame->ready)
            continue;
        if (first < 0.0)
            first = frame->time;
        last = frame->time;
    }
    if (firstTime != nullptr)
        *firstTime = first;
    if (lastTime != nullptr)
        *lastTime = last;
    // Ready frames that wrapped around a loop point: shifted so that they count in
    // order.
    const double shift = first > last ? first - last : 0.0;
    VideoFrame* best = nullptr;
    double bestDistance = DBL_MAX;
    for (VideoFrame* frame : m_Frames)
    {
        if (!frame->ready)
            continue;
        const double distance = std::fmod(t + shift, period) - std::fmod(frame->time + shift, period);
        if (distance >= 0.0 && distance < bestDistance && period - distance > distance)
        {
            best = frame;
            bestDistance = distance;
        }
    }
    return best;
}

VideoMediaMemoryOutput::VideoMediaMemoryOutput(VideoMediaSource& media, uint32_t maximumFrames) : m_Media(media)
{
    int32_t width = 0;
    uint32_t height = 0;
    media.GetInfo().GetSize(width, height);
    const int64_t frames = media.GetFrameCount();
    const uint32_t count = frames < 0 ? 0u : uint32_t(std::min<int64_t>(maximumFrames, frames));
    if (width > 0 && height > 0)
        m_Frames.Fill(count, width, int32_t(height));
}

bool VideoMediaMemoryOutput::SkipAhead(VideoOutputHost& host, int64_t frameIndex, double time, double frameDuration)
{
    if (frameIndex >= host.GetFrameCount() - 1)
        return false;
    const double jump = 20.0 * frameDuration * host.GetPlaybackSpeed() * host.GetFrameRate() / 30.0;
    double target = time + jump;
    target = host.IsLooping() ? std::fmod(target, host.GetDuration()) : std::min(host.GetDuration(), target);
    host.SeekToTimeKeepPaused(target);
    return true;
}

bool VideoMediaMemoryOutput::GetFrameForTime(VideoOutputHost& host, VideoFrame*& frame, double time)
{
    const float rate = m_Media.GetInfo().GetFrameRate();
    const double frameDuration = rate != 0.0f ? 1.0 / double(rate) : 0.0;
    const double period = host.GetDuration();
    double first = -1.0;
    double last = -1.0;
    VideoFrame* chosen = m_Frames.SelectFrameForTime(time + 0.01 * frameDuration, period, &first, &last);
    const double distanceFirst = std::min(period - std::fabs(first - time), std::fabs(time - first));
    const double distanceLast = std::min(period - std::fabs(last - time), std::fabs(time - last));
    const double scale = host.GetPlaybackSpeed() * host.GetFrameRate() / 30.0;
    const double late = 5.0 * frameDuration * scale;
    const double jump = 20.0 * frameDuration * scale;
    if (chosen != nullptr)
    {
        if (time - chosen->time > late && SkipAhead(host, chosen->index, time, frameDuration))
            return false;
        frame = chosen;
        return true;
    }
    if ((distanceLast > distanceFirst && distanceFirst > jump) || (distanceFirst > distanceLast && distanceLast > late))
        SkipAhead(host, -1, time, frameDuration);
    return false;
}

const std::vector<float>* VideoMediaMemoryOutput::GetFrameAudio(const VideoFrame* frame, uint16_t track) const
{
    if (frame == nullptr || track >= frame->audio.size() || !frame->hasAudio[track])
        return nullptr;
    return &frame->audio[track];
}

bool VideoMediaMemoryOutput::PresentVideoFrame(Texture2D* target, VideoFrame* frame, VideoOutputHost& host, int64_t* shownIndex)
{
    if (frame == nullptr)
        return false;
    ImageReference destination;
    if (target != nullptr && frame->image.GetImageData() != nullptr && target->GetWritableImageReference(destination, 0, 0))
    {
        const bool sameSize = destination.GetWidth() == frame->image.GetWidth() && destination.GetHeight() == frame->image.GetHeight();
        ImageReference::BlitImage(destination, frame->image, sameSize ? 0 : 2);
        target->UpdateImageData();
        if (shownIndex != nullptr)
            *shownIndex = frame->index;
    }
    if (host.IsPlaying())
        m_Frames.ReleaseThrough(frame);
    return true;
}

bool VideoMediaMemoryOutput::GetFirstReadyTime(double& time)
{
    VideoFrame* frame = m_Frames.FirstReady();
    if (frame == nullptr)
        return false;
    time = frame->time;
    return true;
}

VideoFrame* VideoMediaMemoryOutput::DropFramesBefore(VideoOutputHost& host, double time, double limit)
{
    VideoFrame* frame = m_Frames.SelectFrameForTime(time, host.GetDuration());
    if (frame != nullptr && limit > frame->time)
        m_Frames.ReleaseThrough(frame);
    return frame;
}

bool VideoMediaMemoryOutput::DecodeNextFrame(VideoOutputHost& host, int64_t* decodedIndex)
{
    VideoFrame* frame = m_Frames.AcquireFree();
    if (frame == nullptr)
        return false;
    VideoFrameStamp stamp;
    const bool decoded = m_Media.DecodeNextRGBA(&frame->image, &stamp);
    if (decodedIndex != nullptr)
        *decodedIndex = stamp.frame;
    if (!decoded)
    {
        m_Frames.Finish(frame, false);
        return true;
    }
    frame->index = stamp.frame;
    frame->time = stamp.time;
    const uint16_t tracks = host.GetAudioTrackCount();
    frame->audio.resize(tracks);
    frame->hasAudio.resize(tracks, false);
    for (uint16_t track = 0; track < tracks; ++track)
    {
        frame->hasAudio[track] = host.IsAudioTrackEnabled(track);
        frame->audio[track].clear();
        if (frame->hasAudio[track])
            m_Media.TakeAudioSamples(track, frame->audio[track]);
    }
    m_Frames.Finish(frame, true);
    return true;
}
