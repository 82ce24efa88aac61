#include "Modules/video/playback/VideoPlayback.h"

#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/video/playback/VideoMedia.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Modules/video/playback/VideoMediaKind.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/threads/BackgroundJobQueue.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <cmath>

namespace
{
// The largest time below the duration a non-looping playback reports.
constexpr double kEndEpsilon = 2.220446049250313e-16;
} // namespace

void VideoPlayback::Update()
{
    UpdateAudioTracks();
    CorrectDrift();
}

void VideoPlayback::UpdateAudioTracks()
{
    // The decode threads feed the tracks: the records change under the lock only.
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (size_t track = 0; track < m_AudioOutputs.size(); ++track)
    {
        VideoAudioTrackOutput& output = m_AudioOutputs[track];
        if (output.feed == nullptr)
            continue;
        // A track plays only while its source can: the source exists, is enabled and
        // its GameObject is active. A feed of no source (the caller's own) keeps its
        // state.
        if (const int32_t sourceID = output.feed->GetSourceInstanceID(); sourceID != 0)
        {
            AudioSource* source = dynamic_cast<AudioSource*>(InstanceIDToObject(sourceID));
            output.sourceActive = source != nullptr && source->GetEnabled() && source->GetGameObjectPtr() != nullptr && source->GetGameObjectPtr()->IsActive();
        }
        // A feed of ours that its destroyed source detached is finished: freed here, so
        // the track can take the feed of the next source it is routed to. The decode
        // threads write feeds under the lock held here, so none is writing it now.
        if (m_OwnsFeed[track] && output.feed->IsDetached())
        {
            AudioSource::ReleaseVideoAudioFeed(output.feed);
            output.feed = nullptr;
            m_OwnsFeed[track] = 0;
        }
    }
}

void VideoPlayback::Play()
{
    OnPlay();
    GetClock().Start();
}

void VideoPlayback::Pause()
{
    OnPause();
    GetClock().Pause();
}

void VideoPlayback::Stop()
{
    OnStop();
    GetClock().Stop();
}

bool VideoPlayback::IsStarted()
{
    const VideoClock::State state = GetClock().GetState();
    return state == VideoClock::kRunning || state == VideoClock::kPaused;
}

void VideoPlayback::OwnerSeekCompleted(void* self)
{
    VideoPlayback& playback = *static_cast<VideoPlayback*>(self);
    playback.GetClock().SetTime(playback.GetTime());
    if (playback.m_SeekCompleted != nullptr)
        playback.m_SeekCompleted(playback.m_SeekCompletedData);
}

void VideoPlayback::DriftSeekCompleted(void* self)
{
    VideoPlayback& playback = *static_cast<VideoPlayback*>(self);
    playback.GetClock().SetDriftSeekUnderWay(false);
    if (playback.m_ReferenceChanged != nullptr)
        playback.m_ReferenceChanged(playback.m_ReferenceChangedData, playback.GetTime());
}

void VideoPlayback::SeekToTime(double seconds, Callback callback, void* userData)
{
    GetClock().SetSeekUnderWay(true);
    m_SeekCompleted = callback;
    m_SeekCompletedData = userData;
    SeekToTimeImpl(seconds, OwnerSeekCompleted, this);
}

void VideoPlayback::SeekToFrame(int64_t frame, Callback callback, void* userData)
{
    GetClock().SetSeekUnderWay(true);
    m_SeekCompleted = callback;
    m_SeekCompletedData = userData;
    SeekToFrameImpl(frame, OwnerSeekCompleted, this);
}

void VideoPlayback::StepForward()
{
    StepForwardImpl();
    GetClock().SetTime(GetTime());
}

void VideoPlayback::SetPlaybackSpeed(double speed)
{
    const double time = GetClock().GetTime();
    SetSpeedImpl(speed);
    GetClock().SetTime(time);
}

void VideoPlayback::SetReferenceTime(VideoReferenceTime* reference, TimeCallback callback, void* userData)
{
    GetClock().SetReference(reference);
    m_ReferenceChanged = callback;
    m_ReferenceChangedData = userData;
}

void VideoPlayback::SetAudioTrackSource(uint16_t track, bool enabled, int32_t sourceInstanceID)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    SetAudioTrackTarget(track, enabled, track < m_AudioOutputs.size() && m_OwnsFeed[track] ? m_AudioOutputs[track].feed : nullptr);
    m_AudioSourceIDs[track] = sourceInstanceID;
    UpdateAudioTrackOutput(track);
}

void VideoPlayback::ReleaseOwnedFeeds()
{
    for (size_t track = 0; track < m_AudioOutputs.size(); ++track)
    {
        if (m_OwnsFeed[track] && m_AudioOutputs[track].feed != nullptr)
            AudioSource::ReleaseVideoAudioFeed(m_AudioOutputs[track].feed);
        m_AudioOutputs[track].feed = nullptr;
        m_OwnsFeed[track] = 0;
    }
}

void VideoPlayback::SetAudioTrackTarget(uint16_t track, bool enabled, VideoAudioFeed* feed)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (track >= m_AudioOutputs.size())
    {
        m_AudioOutputs.resize_initialized(size_t(track) + 1, VideoAudioTrackOutput());
        m_AudioEnabled.resize_initialized(size_t(track) + 1, uint8_t(0));
        m_AudioSourceIDs.resize_initialized(size_t(track) + 1, 0);
        m_OwnsFeed.resize_initialized(size_t(track) + 1, uint8_t(0));
        for (VideoAudioTrackOutput& output : m_AudioOutputs)
        {
            if (output.feed == nullptr && output.channels == 0)
                output.sourceActive = true;
        }
    }
    m_AudioOutputs[track].feed = feed;
    m_AudioEnabled[track] = enabled ? 1 : 0;
    UpdateAudioTrackOutput(track);
}

bool VideoPlayback::IsAudioTrackEnabled(uint16_t track) const
{
    return track < m_AudioEnabled.size() && m_AudioEnabled[track] != 0;
}

uint32_t VideoPlayback::GetAudioTrackFreeFrames(uint16_t track) const
{
    if (track >= m_AudioOutputs.size())
        return 0;
    const VideoAudioTrackOutput& output = m_AudioOutputs[track];
    if (output.feed == nullptr || output.feed->IsDetached() || output.channels == 0)
        return 0;
    const SampleRingBuffer& ring = output.feed->GetRing();
    return (ring.GetCapacity() - ring.BufferedBytes()) / (uint32_t(output.channels) * 4u);
}

bool VideoPlayback::WriteVideoAudioSamples(uint16_t track, const float* samples, uint32_t frames)
{
    return ::WriteVideoAudioSamples(m_AudioOutputs, track, samples, frames);
}

void VideoPlayback::CorrectDrift()
{
    if (!CanSetTime() || !IsPlaying())
        return;
    VideoClock& clock = GetClock();
    const double duration = GetDuration();
    double drift = 0.0;
    if (!clock.ComputeDrift(duration, IsLooping(), drift))
        return;
    const double rate = GetFrameRate();
    if (!(rate > 0.0))
        return;
    drift = std::clamp(drift, -20.0 / rate, 20.0 / rate);
    if (std::fabs(drift) <= 5.0 / rate)
    {
        m_DriftStepFactor = 0.5;
        return;
    }
    if (drift < 0.0)
        m_DriftStepFactor = 0.5;
    double target = clock.GetReferencePosition() + std::fabs(drift) * m_DriftStepFactor;
    if (IsLooping())
    {
        if (target >= duration)
            target = std::fmod(target, duration);
        else if (target < 0.0)
            target = duration;
    }
    target = std::clamp(target, 0.0, duration);
    if (drift > 0.0)
        m_DriftStepFactor *= 1.5;
    clock.SetDriftSeekUnderWay(true);
    SeekToTimeImpl(target, DriftSeekCompleted, this);
}

ThreadedVideoPlayback::ThreadedVideoPlayback(const OpenOptions& options) : m_Options(options), m_Clock(options.now)
{
    int32_t format = options.format;
    if (format == kVideoMediaFormatUndetermined)
        format = GetVideoMediaFormat(options.path.c_str());
    m_Media = CreateVideoMedia(format);
    if (m_Media == nullptr)
    {
        m_Status = 2;
        m_OpenCompleted = true;
        return;
    }
    m_OpenState = QUARN_NEW(OpenState, kMemVideo){this};
    BackgroundJobQueue* queue = GetBackgroundJobQueue();
    if (queue == nullptr)
    {
        // Without the job queues (a tool, a test) the open runs here.
        Open();
        OpenCompletedJob(m_OpenState);
        return;
    }
    m_OpenJob = queue->ScheduleJob(OpenJob, m_OpenState);
}

ThreadedVideoPlayback::~ThreadedVideoPlayback()
{
    if (m_OpenState != nullptr)
    {
        // The open job still owes its main-thread half: it finds the playback gone. An
        // open that waits (on a download) is cancelled first, so that it ends now. The
        // job never replaces the media pointer: only this thread does.
        if (m_Media != nullptr)
            m_Media->Cancel();
        WaitForJobs(m_OpenJob);
        m_OpenState->playback = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    QuarnDelete(m_Output, kMemVideo);
    DestroyVideoMedia(m_Media);
    ReleaseOwnedFeeds();
}

void ThreadedVideoPlayback::OpenJob(void* state)
{
    ThreadedVideoPlayback* playback = static_cast<OpenState*>(state)->playback;
    playback->Open();
    GetBackgroundJobQueue()->ScheduleMainThreadJob(OpenCompletedJob, state);
}

void ThreadedVideoPlayback::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    VideoMediaInfoRecord wanted;
    wanted.SetAlphaLayout(m_Options.splitAlpha ? kVideoAlphaSplit : m_Options.renderTexture ? kVideoAlphaRenderTexture : kVideoAlphaNone);
    wanted.SetSplitAlpha(m_Options.splitAlpha ? 1 : 0);
    // A failed source is destroyed by the open's completion on the main thread.
    if (!m_Media->OpenAsync(m_Options.path.c_str(), m_Options.originalPath.c_str(), m_Options.offset, m_Options.size, 'r', &wanted))
    {
        m_Status = 2;
        return;
    }
    // A source that presents its frames itself does so into a render texture.
    if (m_Options.renderTexture && m_Media->SupportsDirectOutput())
        m_Output = QUARN_NEW(VideoForwardingOutput, kMemVideo)(*m_Media);
    else
        m_Output = QUARN_NEW(VideoMediaMemoryOutput, kMemVideo)(*m_Media, m_Options.framePoolSize, m_Options.renderTexture);
    m_OpenSucceeded = true;
}

void ThreadedVideoPlayback::OpenCompletedJob(void* state)
{
    OpenState* open = static_cast<OpenState*>(state);
    ThreadedVideoPlayback* playback = open->playback;
    QuarnDelete(open, kMemVideo);
    if (playback == nullptr)
        return;
    playback->m_OpenState = nullptr;
    playback->CompleteOpen();
    if (playback->m_DeferredRelease != nullptr)
        playback->m_DeferredRelease(playback, playback->m_DeferredReleaseOwner);
}

void ThreadedVideoPlayback::CompleteOpen()
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        if (!m_OpenSucceeded && m_Media != nullptr)
        {
            DestroyVideoMedia(m_Media);
            m_Media = nullptr;
        }
        if (m_OpenSucceeded && m_Media != nullptr && !m_Media->FinishOpen())
        {
            QuarnDelete(m_Output, kMemVideo);
            m_Output = nullptr;
            DestroyVideoMedia(m_Media);
            m_Media = nullptr;
            m_Status = 2;
        }
        if (m_Media != nullptr)
        {
            int32_t width = 0;
            uint32_t height = 0;
            m_Media->GetInfo().GetSize(width, height);
            m_Width = uint32_t(std::max(width, 0));
            m_Height = height;
        }
        // GPU decoding makes its plane textures here, on the main thread. An output
        // without a single frame in its pool (none could be allocated) is an output
        // error: it could never present.
        if (m_Media != nullptr && m_Output != nullptr)
            m_Output->Start();
        if (m_Media == nullptr || m_Output == nullptr || m_Output->GetStatus() != 0 ||
            (GetOutput() != nullptr && GetOutput()->GetFrames().GetCount() == 0))
        {
            m_Status = 2;
            m_Ready = false;
        }
        else
            m_Ready = true;
        m_OpenCompleted = true;
    }
    for (uint16_t track = 0; track < GetAudioTrackCount(); ++track)
        UpdateAudioTrackOutput(track);
}

double ThreadedVideoPlayback::GetTime() const
{
    const double time = m_Clock.GetTime();
    const double duration = GetDuration();
    // A clip without length has only time 0 (fmod by 0 would give no number).
    if (!(duration > 0.0))
        return 0.0;
    if (m_Looping)
        return std::fmod(time, duration);
    return std::min(time, duration - kEndEpsilon);
}

double ThreadedVideoPlayback::GetFrameRate() const
{
    return m_Media != nullptr ? double(m_Media->GetInfo().GetFrameRate()) : 30.0;
}

double ThreadedVideoPlayback::GetDuration() const
{
    return m_Media != nullptr ? double(float(m_Media->GetDuration())) : 0.0;
}

int64_t ThreadedVideoPlayback::GetFrameCount() const
{
    return m_Media != nullptr ? std::max<int64_t>(m_Media->GetFrameCount(), 0) : 0;
}

int32_t ThreadedVideoPlayback::GetAlphaLayout() const
{
    return m_Media != nullptr ? m_Media->GetInfo().GetAlphaLayout() : 0;
}

bool ThreadedVideoPlayback::IsPrepared()
{
    return m_OpenCompleted && m_Ready && m_Output != nullptr && m_Output->HasEnoughFrames();
}

uint16_t ThreadedVideoPlayback::GetAudioTrackCount() const
{
    return m_Media != nullptr ? m_Media->GetInfo().GetAudioTrackCount() : uint16_t(0);
}

uint32_t ThreadedVideoPlayback::GetPixelAspectRatioNumerator() const
{
    if (m_Media == nullptr)
        return 1;
    int32_t numerator = 1;
    uint32_t denominator = 1;
    m_Media->GetInfo().GetPixelAspect(numerator, denominator);
    return uint32_t(numerator);
}

uint32_t ThreadedVideoPlayback::GetPixelAspectRatioDenominator() const
{
    if (m_Media == nullptr)
        return 1;
    int32_t numerator = 1;
    uint32_t denominator = 1;
    m_Media->GetInfo().GetPixelAspect(numerator, denominator);
    return denominator;
}

uint16_t ThreadedVideoPlayback::GetAudioChannelCount(uint16_t track) const
{
    return m_Media != nullptr ? m_Media->GetInfo().GetAudioChannelCount(track) : uint16_t(0);
}

uint32_t ThreadedVideoPlayback::GetAudioSampleRate(uint16_t track) const
{
    return m_Media != nullptr ? m_Media->GetInfo().GetAudioSampleRate(track) : 0u;
}

EngineString ThreadedVideoPlayback::GetAudioLanguageCode(uint16_t track) const
{
    return m_Media != nullptr ? m_Media->GetInfo().GetAudioLanguage(track) : EngineString(kMemString);
}

uint32_t ThreadedVideoPlayback::GetReadyFrameCount()
{
    return m_Output != nullptr ? m_Output->GetReadyFrameCount() : 0u;
}

bool ThreadedVideoPlayback::NeedsWork()
{
    return m_PendingSeekFrame >= 0 || m_LoopRestart || (m_Output != nullptr && m_Output->NeedsFrames());
}

bool ThreadedVideoPlayback::NeedsFrames()
{
    return m_Ready && m_Output != nullptr && m_Output->NeedsFrames();
}

void ThreadedVideoPlayback::UpdateAudioTrackOutput(uint16_t track)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Media == nullptr || !m_OpenCompleted || track >= m_AudioOutputs.size())
        return;
    const uint16_t channels = GetAudioChannelCount(track);
    const uint32_t rate = GetAudioSampleRate(track);
    // A track routed to a source gets the source's feed once its format is known.
    if (m_AudioOutputs[track].feed == nullptr && m_AudioSourceIDs[track] != 0 && channels != 0 && rate != 0 && IsAudioTrackEnabled(track))
    {
        if (AudioSource* source = dynamic_cast<AudioSource*>(InstanceIDToObject(m_AudioSourceIDs[track])))
        {
            m_AudioOutputs[track].feed = source->CreateVideoAudioFeed(channels, int32_t(rate));
            m_OwnsFeed[track] = m_AudioOutputs[track].feed != nullptr ? 1 : 0;
        }
    }
    const bool playable = channels != 0 && rate != 0 && IsAudioTrackEnabled(track) && m_AudioOutputs[track].feed != nullptr;
    m_Media->EnableAudioTrack(track, playable);
    if (playable)
        m_AudioOutputs[track].channels = channels;
}

void ThreadedVideoPlayback::OnStop()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Output != nullptr)
        m_Output->Reset();
}

void ThreadedVideoPlayback::SeekToTimeImpl(double seconds, Callback callback, void* userData)
{
    if (m_Media == nullptr)
        return;
    SeekToFrameImpl(m_Media->TimeToFrame(seconds), callback, userData);
}

void ThreadedVideoPlayback::SeekToFrameImpl(int64_t frame, Callback callback, void* userData)
{
    // Under the lock: no decode step feeds sound of the old position after the drop.
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (VideoAudioTrackOutput& output : m_AudioOutputs)
    {
        if (output.feed != nullptr)
            output.feed->SkipBufferedSamples();
    }
    m_SeekCallback = callback;
    m_SeekUserData = userData;
    m_KeepPaused = false;
    const int64_t last = GetFrameCount() - 1;
    m_PendingSeekFrame = frame < 1 ? 0 : std::min(frame, std::max<int64_t>(last, 0));
}

void ThreadedVideoPlayback::SeekToTimeKeepPaused(double seconds)
{
    VideoPlayback::SeekToTime(seconds, nullptr, nullptr);
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_KeepPaused = true;
}

void ThreadedVideoPlayback::StepForwardImpl()
{
    if (!m_Ready || m_Media == nullptr)
        return;
    const double time = m_Clock.GetTime();
    const double rate = GetFrameRate();
    m_Clock.SetTime(time + (rate != 0.0 ? 1.0 / rate : 0.0));
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Output->DropFramesBefore(*this, GetTime(), GetTime());
}

void ThreadedVideoPlayback::PerformSeek()
{
    m_Output->Reset();
    double time = -1.0;
    if (m_Media->SeekToFrame(m_PendingSeekFrame))
        time = m_Media->FrameToTime(m_PendingSeekFrame);
    if (m_KeepPaused)
        time = -1.0;
    m_Completions.push_back(SeekCompletion{m_SeekCallback, m_SeekUserData, time});
    m_KeepPaused = false;
    m_SeekCallback = nullptr;
    m_SeekUserData = nullptr;
    m_PendingSeekFrame = -1;
    // The seek sets the media's position: a loop restart still pending would rewind it
    // to the beginning and lose the seek.
    m_LoopRestart = false;
}

void ThreadedVideoPlayback::FeedAudio(const VideoFrameBase* frame)
{
    const uint16_t tracks = GetAudioTrackCount();
    const double speed = GetPlaybackSpeed();
    for (uint16_t track = 0; track < tracks; ++track)
    {
        if (!IsAudioTrackEnabled(track) || track >= m_AudioOutputs.size() || GetAudioTrackFreeFrames(track) == 0)
            continue;
        // A source that presents its frames itself hands its sound without a frame.
        const dynamic_array<float>* samples =
            m_Output->GetFrameAudio(m_Output->CanPresent() ? frame : nullptr, track, GetAudioTrackFreeFrames(track));
        const uint16_t channels = m_AudioOutputs[track].channels;
        if (samples == nullptr || samples->empty() || channels == 0)
            continue;
        uint32_t frames = uint32_t(samples->size() / channels);
        // Faster than normal, only the first part of the chunk plays.
        if (speed > 1.0)
            frames = uint32_t(frames / speed);
        WriteVideoAudioSamples(track, samples->data(), frames);
    }
}

void ThreadedVideoPlayback::FeedPendingAudio(const VideoFrameBase* through)
{
    // A source that presents its frames itself hands over the sound it has decoded.
    if (!m_Output->CanPresent())
    {
        FeedAudio(nullptr);
        return;
    }
    VideoMediaMemoryOutput* memory = GetOutput();
    if (memory == nullptr)
        return;
    // The rings play what they are given in order: a frame decoded while paused is fed
    // before any decoded after it, and a frame dropped unshown has been fed already.
    memory->GetFrames().VisitReady([&](VideoFrame* frame) {
        if (!frame->audioFed)
        {
            frame->audioFed = true;
            FeedAudio(frame);
        }
        return frame != through;
    });
}

bool ThreadedVideoPlayback::DecodeStep()
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Options.openCallback != nullptr)
    {
        const Callback opened = m_Options.openCallback;
        m_Options.openCallback = nullptr;
        opened(m_Options.openUserData);
    }
    if (!m_Ready || m_Media == nullptr || m_Output == nullptr)
        return false;
    if (m_PendingSeekFrame >= 0)
    {
        PerformSeek();
        return false;
    }
    if (m_LoopRestart)
    {
        // The media starts again at its beginning once the pool has drained. Cleared
        // also when the rewind fails (a source no longer open): kept, it would make the
        // playback wanted by the scheduler for ever with nothing to decode.
        m_Media->Rewind();
        m_LoopRestart = false;
    }
    int64_t index = -1;
    if (!m_Output->DecodeNextFrame(*this, &index))
        return false;
    // Sound goes to the tracks as soon as it is decoded, so that a frame skipped at
    // presentation keeps its sound.
    if (IsPlaying())
        FeedPendingAudio(nullptr);
    const int64_t frames = GetFrameCount();
    if (m_Output->CanPresent() && m_Looping && index != 0 && frames > 1 && index >= frames - 1)
        m_LoopRestart = true;
    return true;
}

bool ThreadedVideoPlayback::UpdateTexture(double time, Texture* texture, int64_t* frameIndex)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_PendingSeekFrame >= 0 || !m_Ready || m_Output == nullptr)
        return false;
    VideoFrameBase* frame = nullptr;
    if (!m_Output->GetFrameForTime(*this, frame, time) || frame == nullptr)
        return false;
    // Presenting returns the frames before this one to the pool: their sound and its
    // own go first (frames decoded before the playback started have not been fed).
    if (IsPlaying())
        FeedPendingAudio(frame);
    return m_Output->PresentVideoFrame(texture, frame, *this, m_LoopRestart, frameIndex);
}

bool ThreadedVideoPlayback::UpdateTextureNoSkip(Texture* texture, int64_t* frameIndex)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Output == nullptr)
        return false;
    double first = 0.0;
    if (!m_Output->GetFirstReadyTime(first) && !(m_Output->IsReady() && m_Output->GetFirstReadyTime(first)))
        return false;
    return UpdateTexture(std::min(first, GetTime()), texture, frameIndex);
}

void ThreadedVideoPlayback::Update()
{
    VideoPlayback::Update();
    dynamic_array<SeekCompletion> completions(kMemVideo);
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        completions.swap(m_Completions);
    }
    if (!completions.empty())
    {
        if (completions.back().time != -1.0)
        {
            m_LastUpdateTime = -1.0;
            m_Clock.SetTime(completions.back().time);
        }
        for (const SeekCompletion& completion : completions)
        {
            if (completion.callback != nullptr)
                completion.callback(completion.userData);
        }
    }
    if (!m_Ready)
        return;
    const double time = GetTime();
    if (!m_Looping)
    {
        if (time >= GetDuration() - kEndEpsilon && time != m_LastUpdateTime)
        {
            Pause();
            if (m_Options.endCallback != nullptr)
                m_Options.endCallback(m_Options.endUserData);
        }
    }
    else if (time < m_LastUpdateTime)
    {
        // An output that presents through its source learns of the wrap only here.
        if (m_Output != nullptr && !m_Output->CanPresent())
            m_LoopRestart = true;
        if (m_Options.endCallback != nullptr)
            m_Options.endCallback(m_Options.endUserData);
    }
    m_LastUpdateTime = time;
}
