/*
 * Plays a video clip as a node of a playable graph, drawing its frames into an output texture.
 * AdvanceTime counts down the start and pause delays and queues commands; ProcessFrame carries
 * them out and then presents the frame. SetTime, play-state changes and Cleanup act on the
 * playback directly, without the queue. While the world plays, the playback and the reference
 * clock handed to it are switched together between running and paused.
 */
#include "Modules/video/playback/VideoClipPlayable.h"

#include "Modules/video/playback/VideoClip.h"
#include "Modules/video/playback/VideoPlayback.h"
#include "Modules/video/playback/VideoPlaybackManager.h"
#include "Modules/video/playback/VideoScriptingClasses.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>

VideoClipPlayable::~VideoClipPlayable()
{
    // Covers a playback still held at destruction; DestroyPlayback nulls the pointer, so it is not
    // released twice.
    if (m_Playback != nullptr)
        ReleaseVideoPlayback(m_Playback);
}

void VideoClipPlayable::SetClip(VideoClip* clip)
{
    // Keeps the instance ID, not the pointer; GetClip resolves it on each call.
    m_Clip = clip != nullptr ? clip->GetInstanceID() : 0;
    // 300 frames at 30 per second give 10 seconds. A length of 0 (no clip or no positive rate)
    // turns off the wrapping in SetTime.
    m_ClipLength = clip != nullptr && clip->GetFrameRate() > 0.0 ? double(clip->GetFrameCount()) / clip->GetFrameRate() : 0.0;
}

VideoClip* VideoClipPlayable::GetClip() const
{
    return PPtr<VideoClip>(m_Clip).Get();
}

void VideoClipPlayable::SetLooped(bool looped)
{
    m_Looped = looped;
    if (m_Playback != nullptr)
        m_Playback->SetLooping(looped);
}

bool VideoClipPlayable::IsPlaying() const
{
    return m_Playback != nullptr && m_Playback->IsStarted();
}

bool VideoClipPlayable::ConnectInput(int32_t, Playable*, int32_t, float)
{
    return false;
}

void VideoClipPlayable::CreatePlayback()
{
    VideoClip* clip = GetClip();
    // AdvanceTime requests creation repeatedly, so an existing playback must be left as it is.
    if (m_Playback != nullptr || clip == nullptr)
        return;
    const StreamedResource& resource = clip->GetExternalResources();
    const EngineString path = clip->GetResourcePathToOpen();
    if (path.empty())
        return;
    m_Playback = CreateVideoPlaybackFromFile(
        path.c_str(), clip->GetOriginalPath().c_str(), resource.m_Offset, resource.m_Size, clip->GetFormat(), true, clip->HasSplitAlpha(), nullptr, nullptr, this);
    if (m_Playback == nullptr)
        return;
    // A texture already present is kept, whatever its size; only a new one takes the clip's proxy
    // size.
    if (GetOutputTexture() == nullptr)
        EnsureOutputTexture(int32_t(clip->GetProxyWidth()), int32_t(clip->GetProxyHeight()));
    // A loop setting made before this point had no playback to reach, so it is applied now along
    // with the speed.
    m_Playback->SetPlaybackSpeed(float(GetSpeed()));
    m_Playback->SetLooping(m_Looped);
}

void VideoClipPlayable::SyncPlayState()
{
    if (m_Playback == nullptr)
        return;
    if (!IsWorldPlaying())
    {
        m_Playback->Pause();
        return;
    }
    // The playback receives the address of a member, so it must be released before this object
    // goes away.
    m_Playback->SetReferenceTime(&m_ReferenceTime, nullptr, nullptr);
    if (GetPlayState() == kPlayablePlaying)
    {
        m_Playback->Play();
        m_ReferenceTime.SetRunning();
    }
    else
    {
        m_Playback->Pause();
        m_ReferenceTime.SetPaused();
    }
}

void VideoClipPlayable::DestroyPlayback()
{
    ReleaseOutputTexture();
    if (m_Playback != nullptr)
    {
        ReleaseVideoPlayback(m_Playback);
        // Null lets a later CreatePlayback start afresh.
        m_Playback = nullptr;
    }
    m_ReferenceTime.SetPaused();
}

void VideoClipPlayable::ProcessCommands()
{
    dynamic_array<int32_t> commands(kMemVideo);
    // The queue is emptied before any command runs: one queued meanwhile waits for the next call
    // and cannot disturb this loop.
    commands.swap(m_Commands);
    for (const int32_t command : commands)
    {
        switch (command)
        {
        case kCreatePlayback:
            CreatePlayback();
            break;
        case kSyncPlayState:
            SyncPlayState();
            break;
        case kDestroyPlayback:
            DestroyPlayback();
            break;
        default:
            LogMessage(FormatString("VideoClipPlayable::ProcessCommands : Command not implemented : %d", command).c_str(), 0, "", 0, 0x200);
            break;
        }
    }
}

void VideoClipPlayable::ProcessFrame(const PlayableFrameData& frame)
{
    (void)frame;
    // Commands run first, so a playback created or started by them can already be presented in
    // this frame.
    ProcessCommands();
    PresentFrame();
}

void VideoClipPlayable::PresentFrame()
{
    RenderTexture* output = GetOutputTexture();
    if (m_Playback != nullptr && output != nullptr && m_Playback->IsStarted())
        m_Playback->UpdateTextureSkipping(output, nullptr);
}

const void* VideoClipPlayable::GetScriptingClass() const
{
    if (GetMonoManagerPtr() == nullptr || !scripting::HasCurrentDomain())
        return nullptr;
    const VideoScriptingClasses* classes = GetVideoScriptingClasses();
    return classes != nullptr ? classes->videoClipPlayable : nullptr;
}

bool VideoClipPlayable::IsOfScriptingClass(const void* managedClass) const
{
    // Row 103 of the core scripting classes: the plain Playable.
    constexpr int kClassPlayable = 103;
    const CoreManagedClassTable* core = GetCoreScriptingClassesIfBuilt();
    // Matches the clip playable's own class, the plain Playable, or whatever the base accepts; a
    // null class never matches, even when GetScriptingClass returns null.
    return managedClass != nullptr &&
        (managedClass == GetScriptingClass() || (core != nullptr && managedClass == core->Class(kClassPlayable)) ||
            TexturePlayable::IsOfScriptingClass(managedClass));
}

VideoClipPlayable* CreateVideoClipPlayable(PlayableGraph& graph, VideoClip* clip, bool looped)
{
    VideoClipPlayable* playable = new VideoClipPlayable();
    graph.AddPlayable(playable);
    playable->SetOutputCount(1);
    if (!playable->IsNativeOnly())
        graph.SetHasScriptPlayables();
    playable->SetClip(clip);
    playable->SetLooped(looped);
    return playable;
}

void VideoClipPlayable::AdvanceTime(double delta)
{
    // A time that was just set stands for this step: the delta is dropped and neither delay counts
    // down.
    if (IsTimeSet())
    {
        ClearTimeSet();
        return;
    }
    const bool world = IsWorldPlaying();
    bool pausing = false;
    if (m_PauseDelay > 0.0)
    {
        if (delta >= m_PauseDelay)
        {
            // Time stops exactly at the pause point: with 0.5 left and a delta of 0.8, only 0.5 is
            // advanced.
            delta = m_PauseDelay;
            m_PauseDelay = 0.0;
            pausing = true;
        }
        else
            m_PauseDelay -= delta;
    }
    if (m_StartDelay <= 0.0)
    {
        if (world && !pausing)
        {
            // Queued on each advance; CreatePlayback returns early once a playback exists, and the
            // sync then applies the current play state.
            QueueCommand(kCreatePlayback);
            QueueCommand(kSyncPlayState);
        }
    }
    else if (delta >= m_StartDelay)
    {
        if (world)
            QueueCommand(kSyncPlayState);
        // Only the part after the start counts: a delay of 0.3 and a delta of 0.5 advance the time
        // by 0.2.
        delta -= m_StartDelay;
        m_StartDelay = 0.0;
    }
    else
    {
        // The playback is created during the wait, ahead of the start; time stands still until the
        // delay has run out.
        if (world)
            QueueCommand(kCreatePlayback);
        m_StartDelay -= delta;
        delta = 0.0;
    }
    const double speed = GetSpeed();
    // Divides the speed back out for the reference clock: a delta of 0.04 at speed 2 advances it
    // by 0.02. Speed 0 takes the delta as it is.
    m_ReferenceTime.Advance(speed != 0.0 ? delta / speed : delta);
    TexturePlayable::AdvanceTime(delta);
    if (pausing)
    {
        // The release waits for the next ProcessCommands, behind any command queued earlier in
        // this advance.
        QueueCommand(kDestroyPlayback);
        Pause();
    }
    // Cleared again so that nothing set during this advance makes the next one return early.
    ClearTimeSet();
}

// Handed to SeekToTime by SetTime, with the playable itself as the argument.
void VideoClipPlayable::PresentAfterSeek(void* self)
{
    // The new frame is shown at once, and the graph evaluates again with it.
    VideoClipPlayable* playable = static_cast<VideoClipPlayable*>(self);
    playable->PresentFrame();
    if (PlayableGraph* graph = playable->GetGraph())
        graph->EvaluateNextFrame();
}

void VideoClipPlayable::SetTime(double time)
{
    // Outside play, time 0 or less drops the playback, and a later time creates one held paused so
    // its frame can be sought.
    if (!IsWorldPlaying())
    {
        if (time <= 0.0)
            DestroyPlayback();
        else if (m_Playback == nullptr)
        {
            CreatePlayback();
            if (m_Playback != nullptr)
                m_Playback->Pause();
        }
    }
    else
        m_ReferenceTime.SetTime(time);
    // A looped clip of 10 seconds turns 23.5 into 3.5; without looping or a known length the time
    // passes unchanged. The reference clock above takes the unwrapped time.
    const double local = m_Looped && m_ClipLength > 0.0 ? std::fmod(time, m_ClipLength) : time;
    if (m_Playback != nullptr)
    {
        const double rate = m_Playback->GetFrameRate();
        const uint64_t current = uint64_t(m_Playback->GetTime() * rate);
        const uint64_t wanted = uint64_t(local * rate);
        // Compares whole frames to avoid needless seeks: at 30 per second, 1.00 and 1.02 are both
        // frame 30, while 1.04 is frame 31 and seeks.
        if (current != wanted)
            m_Playback->SeekToTime(local, PresentAfterSeek, this);
    }
    TexturePlayable::SetTime(local);
}

void VideoClipPlayable::OnPlayablesPaused(bool paused)
{
    // Outside play the reference clock is not driven, so a pause of the graph changes nothing
    // here.
    if (!IsWorldPlaying() || m_Playback == nullptr)
        return;
    if (paused)
    {
        m_ReferenceTime.SetPaused();
        m_Playback->Pause();
    }
    else
    {
        m_ReferenceTime.SetRunning();
        m_Playback->Play();
    }
}

void VideoClipPlayable::OnPlayStateChanged(int32_t state)
{
    if (m_Playback == nullptr)
        return;
    if (!IsWorldPlaying())
    {
        // Outside play a pause stops the playback altogether, and other states are ignored.
        if (state == kPlayablePaused)
            m_Playback->Stop();
        return;
    }
    if (state == kPlayablePlaying)
    {
        m_Playback->SetReferenceTime(&m_ReferenceTime, nullptr, nullptr);
        if (GetPlayState() == kPlayablePlaying)
        {
            m_Playback->Play();
            m_ReferenceTime.SetRunning();
        }
        else
        {
            m_Playback->Pause();
            m_ReferenceTime.SetPaused();
        }
    }
    else if (state == kPlayablePaused)
    {
        m_Playback->Pause();
        m_ReferenceTime.SetPaused();
    }
}

void VideoClipPlayable::Cleanup()
{
    // Releases the texture and playback before the base class cleans up.
    DestroyPlayback();
    TexturePlayable::Cleanup();
}
