#include "Modules/video/playback/VideoMediaMemoryOutput.h"

#include "Modules/video/playback/VideoDecodePasses.h"
#include "Modules/video/playback/VideoMedia.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr TextureFormat kFormatAlpha8 = 1;
constexpr TextureFormat kFormatRGBA32 = 4;
// Hidden and never saved.
constexpr uint32_t kPlaneTextureHideFlags = 61;
constexpr const char* kPlaneTextureNames[3] = {"VideoMediaMemoryOutput_YTex", "VideoMediaMemoryOutput_UTex", "VideoMediaMemoryOutput_VTex"};

// The chroma planes' size: half the colour picture's, rounded up, as the decoder gives
// them. With the alpha beside the colour (split alpha, or a separate alpha stream copied
// beside it) the chroma planes still hold the colour's chroma alone, not that of the
// whole double-width picture: the decode passes read chroma at the colour's coordinates
// for both alpha layouts, which one shader could not do if one layout's chroma spanned
// the alpha half as well.
int32_t ChromaSize(int32_t size)
{
    return (size + 1) / 2;
}

Texture2D* PlaneTexture(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Texture2D::s_TypeRecord) ? static_cast<Texture2D*>(object) : nullptr;
}

// Copies a plane into its texture's pixels and uploads them.
void UploadPlane(const Image& plane, Texture2D& texture)
{
    ImageReference destination;
    if (!texture.GetWritableImageReference(destination, 0, 0))
        return;
    ImageReference::BlitImage(destination, plane, 0);
    texture.UpdateImageData();
}
} // namespace

VideoFrame::~VideoFrame()
{
    for (dynamic_array<float>* samples : audio)
        QuarnDelete(samples, kMemDynamicArray);
}

void VideoFrameList::Append(VideoFrame* frame)
{
    VideoFrameLink& link = frame->link;
    link.previous = m_Head.previous;
    link.next = &m_Head;
    m_Head.previous->next = &link;
    m_Head.previous = &link;
    ++m_Count;
}

void VideoFrameList::Unlink(VideoFrame* frame)
{
    VideoFrameLink& link = frame->link;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.previous = link.next = &link;
    --m_Count;
}

template<typename Visit>
void VideoFrameList::ForEach(Visit&& visit)
{
    for (VideoFrameLink* link = m_Head.next; link != &m_Head;)
    {
        // The next link is read first: the visit may move the frame.
        VideoFrameLink* next = link->next;
        if (!visit(link->owner))
            return;
        link = next;
    }
}

void VideoFrameList::Fill(uint32_t count, int32_t width, int32_t height, bool planes, bool splitAlpha, bool planar)
{
    Clear();
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (uint32_t i = 0; i < count; ++i)
    {
        VideoFrame* frame = QUARN_NEW(VideoFrame, kMemVideo)();
        if (planes)
        {
            frame->image.Reallocate(splitAlpha ? 2 * width : width, height, kFormatAlpha8);
            frame->second.Reallocate(planar ? ChromaSize(width) : 2 * ChromaSize(width), ChromaSize(height), kFormatAlpha8);
            if (planar)
                frame->third.Reallocate(ChromaSize(width), ChromaSize(height), kFormatAlpha8);
        }
        else
            frame->image.Reallocate(width, height, kFormatRGBA32);
        if (frame->image.GetImageData() == nullptr ||
            (planes && (frame->second.GetImageData() == nullptr || (planar && frame->third.GetImageData() == nullptr))))
        {
            QuarnDelete(frame, kMemVideo);
            break;
        }
        Append(frame);
    }
}

VideoFrame* VideoFrameList::AcquireFree()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A ready frame not yet shown is not free: taking it would lose it.
    VideoFrame* found = nullptr;
    ForEach([&](VideoFrame* frame) {
        if (frame->inUse || frame->ready)
            return true;
        frame->inUse = true;
        found = frame;
        return false;
    });
    return found;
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
    VideoFrame* found = nullptr;
    ForEach([&](VideoFrame* frame) {
        if (frame->ready)
            found = frame;
        return found == nullptr;
    });
    return found;
}

uint32_t VideoFrameList::ReadyCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    uint32_t ready = 0;
    ForEach([&](VideoFrame* frame) {
        ready += frame->ready ? 1u : 0u;
        return true;
    });
    return ready;
}

uint32_t VideoFrameList::GetCount()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return uint32_t(m_Count);
}

void VideoFrameList::ResetAll()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ForEach([](VideoFrame* frame) {
        frame->ready = frame->inUse = false;
        return true;
    });
}

void VideoFrameList::ReleaseThrough(VideoFrame* frame)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    bool inList = false;
    ForEach([&](VideoFrame* candidate) {
        inList = candidate == frame;
        return !inList;
    });
    if (!inList)
        return;
    for (;;)
    {
        VideoFrame* first = m_Head.next->owner;
        Unlink(first);
        first->ready = first->inUse = false;
        Append(first);
        if (first == frame)
            return;
    }
}

void VideoFrameList::Clear()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ForEach([this](VideoFrame* frame) {
        Unlink(frame);
        QuarnDelete(frame, kMemVideo);
        return true;
    });
}

std::vector<VideoFrame*> VideoFrameList::Snapshot()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<VideoFrame*> frames;
    ForEach([&](VideoFrame* frame) {
        frames.push_back(frame);
        return true;
    });
    return frames;
}

VideoFrame* VideoFrameList::SelectFrameForTime(double t, double period, double* firstTime, double* lastTime)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    double first = -1.0;
    double last = -1.0;
    ForEach([&](const VideoFrame* frame) {
        if (frame->ready)
        {
            if (first < 0.0)
                first = frame->time;
            last = frame->time;
        }
        return true;
    });
    if (firstTime != nullptr)
        *firstTime = first;
    if (lastTime != nullptr)
        *lastTime = last;
    // Ready frames that wrapped around a loop point: shifted so that they count in
    // order.
    const double shift = first > last ? first - last : 0.0;
    VideoFrame* best = nullptr;
    double bestDistance = DBL_MAX;
    ForEach([&](VideoFrame* frame) {
        if (!frame->ready)
            return true;
        const double distance = std::fmod(t + shift, period) - std::fmod(frame->time + shift, period);
        if (distance >= 0.0 && distance < bestDistance && period - distance > distance)
        {
            best = frame;
            bestDistance = distance;
        }
        return true;
    });
    return best;
}

VideoMediaMemoryOutput::VideoMediaMemoryOutput(VideoMediaSource& media, uint32_t maximumFrames, bool renderTexture) : VideoOutput(media)
{
    int32_t width = 0;
    uint32_t height = 0;
    VideoMediaInfo& info = media.GetInfo();
    info.GetSize(width, height);
    const int32_t format = info.GetMediaFormat();
    m_Planar = media.DecodesToPlanes();
    if (renderTexture && (format == 0 || format == 1 || format == 3 || format == 4 || format == 5))
    {
        m_GPUDecoding = true;
        m_SplitAlpha = info.GetAlphaLayout() == 1 || info.GetAlphaLayout() == 3;
    }
    const int64_t frames = media.GetFrameCount();
    const uint32_t count = frames < 0 ? 0u : uint32_t(std::min<int64_t>(maximumFrames, frames));
    if (width > 0 && height > 0)
        m_Frames.Fill(count, width, int32_t(height), m_GPUDecoding, m_SplitAlpha, m_Planar);
}

VideoMediaMemoryOutput::~VideoMediaMemoryOutput()
{
    ReleaseTextures();
}

void VideoMediaMemoryOutput::Start()
{
    if (!m_GPUDecoding)
        return;
    if (m_PlaneTextures[0] == 0)
    {
        int32_t width = 0;
        uint32_t height = 0;
        m_Media.GetInfo().GetSize(width, height);
        const int32_t lumaWidth = m_SplitAlpha ? 2 * width : width;
        // Semi-planar: the CbCr pairs side by side in one plane, and no Cr texture.
        const int32_t sizes[3][2] = {{lumaWidth, int32_t(height)},
            {m_Planar ? ChromaSize(width) : 2 * ChromaSize(width), ChromaSize(int32_t(height))},
            {ChromaSize(width), ChromaSize(int32_t(height))}};
        for (int32_t plane = 0; plane < (m_Planar ? 3 : 2); ++plane)
        {
            Texture2D* texture = static_cast<Texture2D*>(
                Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            if (texture == nullptr)
                continue;
            texture->Reset();
            texture->Awake(4);
            texture->SetHideFlags(kPlaneTextureHideFlags);
            texture->SetName(kPlaneTextureNames[plane]);
            if (!texture->InitTexture(sizes[plane][0], sizes[plane][1], kFormatAlpha8))
            {
                DeleteObject(texture);
                continue;
            }
            texture->SetFilterMode(0);
            m_PlaneTextures[plane] = texture->GetInstanceID();
        }
    }
    if (!HasVideoDecodeMaterial())
        m_Status = kStatusNoDecodeShader;
}

void VideoMediaMemoryOutput::ReleaseTextures()
{
    for (int32_t& id : m_PlaneTextures)
    {
        DeleteObject(PlaneTexture(id));
        id = 0;
    }
}

int32_t VideoMediaMemoryOutput::GetDecodePass() const
{
    if (!m_Planar)
        return m_SplitAlpha ? kVideoDecodeFlipSemiPlanarYCbCrAToRGBA : kVideoDecodeFlipSemiPlanarYCbCrToRGB1;
    if (!m_SplitAlpha)
        return kVideoDecodeYCbCrToRGB1;
    const int32_t format = m_Media.GetInfo().GetMediaFormat();
    return format == 0 || format == 1 ? kVideoDecodeYCbCrAToRGBA : kVideoDecodeYCbCrAToRGBAFull;
}

bool VideoMediaMemoryOutput::ConvertPlanes(VideoFrame& frame, Texture* target)
{
    Texture2D* luma = PlaneTexture(m_PlaneTextures[0]);
    Texture2D* cb = PlaneTexture(m_PlaneTextures[1]);
    Texture2D* cr = PlaneTexture(m_PlaneTextures[2]);
    RenderTexture* destination = target != nullptr && target->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(target) : nullptr;
    if (frame.image.GetImageData() == nullptr || frame.second.GetImageData() == nullptr || luma == nullptr || cb == nullptr ||
        (m_Planar && cr == nullptr) || destination == nullptr)
        return false;
    UploadPlane(frame.image, *luma);
    UploadPlane(frame.second, *cb);
    if (m_Planar)
        UploadPlane(frame.third, *cr);
    // Once its planes are up the frame is reported shown, whether or not the shader has
    // the pass it needs: the frame goes back to the pool all the same, and the shown
    // index has to follow it.
    BlitVideoPlanes(GetDecodePass(), luma, cb, cr, destination);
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

bool VideoMediaMemoryOutput::GetFrameForTime(VideoOutputHost& host, VideoFrameBase*& frame, double time)
{
    VideoFrame* chosen = nullptr;
    const bool found = GetFrameForTime(host, chosen, time);
    if (found)
        frame = chosen;
    return found;
}

const dynamic_array<float>* VideoMediaMemoryOutput::GetFrameAudio(const VideoFrameBase* frame, uint16_t track, uint32_t)
{
    // The frames handed out by this output are its own pool's.
    return GetFrameAudio(static_cast<const VideoFrame*>(frame), track);
}

bool VideoMediaMemoryOutput::PresentVideoFrame(Texture* target, VideoFrameBase* frame, VideoOutputHost& host, bool, int64_t* shownIndex)
{
    return PresentVideoFrame(target, static_cast<VideoFrame*>(frame), host, shownIndex);
}

const dynamic_array<float>* VideoMediaMemoryOutput::GetFrameAudio(const VideoFrame* frame, uint16_t track) const
{
    if (frame == nullptr || track >= frame->audio.size())
        return nullptr;
    return frame->audio[track];
}

bool VideoMediaMemoryOutput::PresentVideoFrame(Texture* target, VideoFrame* frame, VideoOutputHost& host, int64_t* shownIndex)
{
    if (frame == nullptr)
        return false;
    ImageReference destination;
    Texture2D* memoryTarget = target != nullptr && target->IsDerivedFrom(&Texture2D::s_TypeRecord) ? static_cast<Texture2D*>(target) : nullptr;
    if (m_GPUDecoding)
    {
        if (ConvertPlanes(*frame, target) && shownIndex != nullptr)
            *shownIndex = frame->index;
    }
    else if (memoryTarget != nullptr && frame->image.GetImageData() != nullptr && memoryTarget->GetWritableImageReference(destination, 0, 0))
    {
        const bool sameSize = destination.GetWidth() == frame->image.GetWidth() && destination.GetHeight() == frame->image.GetHeight();
        ImageReference::BlitImage(destination, frame->image, sameSize ? 0 : 2);
        memoryTarget->UpdateImageData();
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
    const bool decoded = m_GPUDecoding ? m_Media.DecodeNextPlanes(&frame->image, &frame->second, m_Planar ? &frame->third : nullptr, &stamp)
                                       : m_Media.DecodeNextRGBA(&frame->image, &stamp);
    if (decodedIndex != nullptr)
        *decodedIndex = stamp.frame;
    if (!decoded)
    {
        m_Frames.Finish(frame, false);
        return true;
    }
    frame->index = stamp.frame;
    frame->time = stamp.time;
    frame->audioFed = false;
    const uint16_t tracks = host.GetAudioTrackCount();
    for (size_t track = tracks; track < frame->audio.size(); ++track)
        QuarnDelete(frame->audio[track], kMemDynamicArray);
    frame->audio.resize_initialized(tracks);
    for (uint16_t track = 0; track < tracks; ++track)
    {
        dynamic_array<float>*& samples = frame->audio[track];
        // A track without output carries nothing (not the sound of an earlier frame).
        if (!host.IsAudioTrackEnabled(track))
        {
            QuarnDelete(samples, kMemDynamicArray);
            samples = nullptr;
            continue;
        }
        if (samples == nullptr)
            samples = QUARN_NEW(dynamic_array<float>, kMemDynamicArray)(kMemDynamicArray);
        samples->clear();
        m_Media.TakeAudioSamples(track, *samples);
    }
    m_Frames.Finish(frame, true);
    return true;
}
