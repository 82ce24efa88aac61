/*
 * Ties a video component to its threaded playback and brings the decoded picture to a camera, a
 * render texture, a material or a script. Prepare, alone or through Play, creates the playback;
 * Update waits until it is prepared, makes the output texture and then has new frames put into it.
 * DrawOnCamera and Present draw that texture where the render mode asks, while a material override
 * hands it to a renderer. Events are queued where they arise and reach the shared handler when
 * Update flushes them. Stop undoes it all: it detaches the clock, releases the playback and gives
 * up the camera callback, the override and the texture.
 */
#include "Modules/video/playback/VideoPlayer.h"

#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/video/playback/VideoClip.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/Renderer.h"
#include "Modules/video/playback/VideoMediaInfo.h"
#include "Modules/video/playback/VideoMediaKind.h"
#include "Modules/video/playback/VideoPlaybackManager.h"
#include "Modules/video/playback/VideoPresentation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Modules/video/playback/VideoDecodePasses.h"
#include "Runtime/GfxDevice/DeviceStateBlock.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/threads/Log.h"

#include <cmath>

TypeRecord VideoPlayer::s_TypeRecord;

namespace
{
// One handler serves all the players; events flushed while it is null are dropped.
VideoPlayer::EventHandler s_EventHandler = nullptr;
constexpr TextureFormat kOutputFormatRGB24 = 3;
constexpr TextureFormat kOutputFormatRGBA32 = 4;
// Hidden and never saved.
constexpr uint32_t kOutputTextureHideFlags = 61;
} // namespace

void VideoPlayer::SetEventHandler(EventHandler handler)
{
    s_EventHandler = handler;
}

VideoPlayer::VideoPlayer(MemoryLabel label, CreationMode mode) : Behaviour(label, mode)
{
}

VideoPlayer::~VideoPlayer()
{
    // The steps below may repeat what RemoveFromManager did. Each of them resets its fields, so a
    // second run finds nothing left to undo.
    if (m_AddedToManager)
        RemoveFromManager();
    UnregisterFromCamera();
    Stop();
}

void VideoPlayer::CleanupOnMainThread()
{
    // Dropping the playback here leaves nothing for the destructor's own Stop to undo.
    Stop();
    Behaviour::CleanupOnMainThread();
}

void VideoPlayer::QueueEvent(VideoPlayerEvent::Kind kind, int64_t frame, const std::string& message)
{
    VideoPlayerEvent event;
    event.kind = kind;
    event.frame = frame;
    event.message = EngineString(message.c_str(), message.size());
    m_QueuedEvents.push_back(std::move(event));
}

void VideoPlayer::FlushEvents()
{
    dynamic_array<VideoPlayerEvent> events(kMemDynamicArray);
    // Swapped out before the loop, because a handler may call back into the player and queue more.
    // Those events wait for the next flush, and the array being walked does not change. The queue
    // is emptied even without a handler, so it cannot pile up.
    events.swap(m_QueuedEvents);
    if (s_EventHandler == nullptr)
        return;
    for (const VideoPlayerEvent& event : events)
        s_EventHandler(*this, event);
}

void VideoPlayer::RaiseLoopPointReached(void* self)
{
    // Queued rather than raised, so that scripts do not run in the middle of the playback's own
    // update.
    static_cast<VideoPlayer*>(self)->QueueEvent(VideoPlayerEvent::kLoopPointReached);
}

void VideoPlayer::RaiseSeekCompleted(void* self)
{
    static_cast<VideoPlayer*>(self)->QueueEvent(VideoPlayerEvent::kSeekCompleted);
}

void VideoPlayer::RaiseClockResyncOccurred(void* self, double time)
{
    VideoPlayer& player = *static_cast<VideoPlayer*>(self);
    player.QueueEvent(VideoPlayerEvent::kClockResyncOccurred);
    // QueueEvent takes no time, so it is written into the event just pushed, which is the last
    // one.
    player.m_QueuedEvents.back().time = time;
}

std::string VideoPlayer::CannotPlayMessage() const
{
    std::string message = "VideoPlayer cannot play ";
    if (m_DataSource == 0)
    {
        // Names the clip by its original path, not by the resource it is read from. If the clip is
        // gone the message ends without a name.
        if (VideoClip* clip = PPtr<VideoClip>(m_VideoClip.instanceID).Get())
            message += std::string("clip : ") + clip->GetOriginalPath().c_str();
    }
    else
        message += std::string("url : ") + m_Url.c_str();
    return message;
}

void VideoPlayer::Prepare()
{
    // An existing playback is kept whatever the source is now. To open another source, Stop has to
    // come first, as SourceChanged does it.
    if (m_Playback != nullptr)
        return;
    VideoClip* clip = m_DataSource == 0 ? PPtr<VideoClip>(m_VideoClip.instanceID).Get() : nullptr;
    if (clip == nullptr && m_Url.empty())
        return;
    // Tells a source that was tried and failed, which raises an error event, from one that was not
    // there to try, which stays silent.
    bool attempted = false;
    if (clip != nullptr)
    {
        attempted = true;
        const StreamedResource& resource = clip->GetExternalResources();
        const EngineString path = clip->GetResourcePathToOpen();
        // A clip without a path to open leaves m_Playback null and is reported below like a failed
        // open.
        if (!path.empty())
            m_Playback = CreateVideoPlaybackFromFile(path.c_str(), clip->GetOriginalPath().c_str(), resource.m_Offset, resource.m_Size,
                clip->GetFormat(), m_RenderTextureOutput, clip->HasSplitAlpha(), nullptr, RaiseLoopPointReached, this);
    }
    else if (m_DataSource == 1 && !m_Url.empty())
    {
        attempted = true;
        // No open callback is passed for a clip or a URL: Update polls IsPrepared and GetError
        // instead.
        m_Playback = CreateVideoPlaybackFromUrl(m_Url.c_str(), m_RenderTextureOutput, nullptr, RaiseLoopPointReached, this);
    }
    if (attempted && m_Playback == nullptr)
    {
        QueueEvent(VideoPlayerEvent::kErrorReceived, 0, CannotPlayMessage());
        return;
    }
    ApplyTimeReference();
    ApplyAudioOutputMode();
    // A time or frame set before the playback existed takes effect now.
    ApplyPendingSeek();
    // This clears m_PlayWhenPrepared too, so Play has to set it after calling Prepare, not before.
    m_Prepared = m_FirstFrameShown = m_PlayWhenPrepared = false;
    UpdateCameraRegistration();
}

void VideoPlayer::ApplyTimeReference()
{
    if (m_Playback == nullptr)
        return;
    // Stays null for mode 0, and for mode 1 when there is no video manager. In mode 2 it points
    // into this player, which is why Stop detaches it before the playback is released.
    VideoReferenceTime* reference = nullptr;
    if (m_TimeReference == 1 && GetVideoManager() != nullptr)
        reference = &GetVideoManager()->GetReferenceTime();
    else if (m_TimeReference == 2)
        reference = &m_ExternalReferenceTime;
    // A drift correction's seek tells the scripts the time it landed on.
    m_Playback->SetReferenceTime(reference, RaiseClockResyncOccurred, this);
}

void VideoPlayer::SetTimeReference(int32_t reference)
{
    m_TimeReference = reference;
    ApplyTimeReference();
}

void VideoPlayer::SetExternalReferenceTime(double seconds)
{
    if (m_TimeReference != 2)
    {
        LogMessage("VideoPlayer::SetExternalReferenceTime : Only in kExternalTimeReference can the clock be set.", 0, "", 0, 0x200, GetInstanceID());
        return;
    }
    m_ExternalReferenceTime.SetTime(seconds);
}

// Passing true drops the current playback because it belongs to the old source. Passing false
// keeps it, for a new target texture or a player being enabled. Play then returns at once if the
// kept playback is already playing.
void VideoPlayer::SourceChanged(bool stop)
{
    CreateOutputTexture();
    ApplyMaterialOverride();
    if (stop)
        Stop();
    // Also on a disabled player or one on an inactive GameObject: a script that sets a
    // source there gets its playback (it is updated once the player is enabled).
    if (IsWorldPlaying() && m_PlayOnAwake)
        Play();
}

void VideoPlayer::SetClip(int32_t clipInstanceID)
{
    // Setting the same clip again does not restart it.
    if (clipInstanceID == m_VideoClip.instanceID)
        return;
    m_VideoClip.instanceID = clipInstanceID;
    // Clearing the clip leaves the kind of source as it was.
    if (clipInstanceID != 0)
        m_DataSource = 0;
    SourceChanged(true);
    // The number of controlled audio tracks follows the clip, so the track arrays are sized anew.
    CheckConsistency();
}

void VideoPlayer::SetSource(int32_t source)
{
    if (source == m_DataSource)
        return;
    m_DataSource = source;
    SourceChanged(true);
}

void VideoPlayer::SetTargetTexture(int32_t textureInstanceID)
{
    if (textureInstanceID == m_TargetTexture.instanceID)
        return;
    m_TargetTexture.instanceID = textureInstanceID;
    // Override and output texture were made for the old target. The override goes first, because
    // it points at the texture released next; SourceChanged then builds both again if a playback
    // is running.
    ClearMaterialOverride();
    ReleaseOutputTexture();
    SourceChanged(false);
}

void VideoPlayer::SetUrlFromScript(const EngineString& url)
{
    // A refused URL leaves the present source and its playback untouched.
    if (!CanPlayVideoMedia(url.c_str()))
    {
        QueueEvent(VideoPlayerEvent::kErrorReceived, 0, std::string("Can't play movie [") + url.c_str() + "]");
        return;
    }
    m_DataSource = 1;
    m_Url = url;
    SourceChanged(true);
    CheckConsistency();
}

void VideoPlayer::ApplyAudioOutputMode()
{
    if (m_Playback == nullptr || m_AudioOutputMode == kVideoAudioOutputNone)
        return;
    int32_t enabledTracks = 0;
    // Bounded by the array as well as by the count, since the two can differ until
    // CheckConsistency has run.
    for (uint16_t track = 0; track < m_ControlledAudioTrackCount && track < m_EnabledAudioTracks.size(); ++track)
    {
        const bool enabled = m_EnabledAudioTracks[track] != 0;
        if (m_AudioOutputMode == kVideoAudioOutputAudioSource)
        {
            const int32_t sourceID = m_TargetAudioSources[track].instanceID;
            // An audio source may have been destroyed since it was assigned. Its track is then
            // turned off and gets the source ID 0.
            const bool exists = sourceID != 0 && dynamic_cast<AudioSource*>(InstanceIDToObject(sourceID)) != nullptr;
            m_Playback->SetAudioTrackSource(track, enabled && exists, exists ? sourceID : 0);
        }
        else
            m_Playback->SetAudioTrackTarget(track, enabled && m_Playback->CanSetDirectAudioVolume(), nullptr);
        // Counts the tracks that were asked for, not those that could be turned on, so the message
        // below appears only if somebody wanted sound.
        enabledTracks += enabled ? 1 : 0;
    }
    if (m_AudioOutputMode == kVideoAudioOutputDirect && !m_Playback->CanSetDirectAudioVolume() && enabledTracks > 0)
        LogMessage("Direct audio output mode not yet supported for this VideoPlayer backend. Use the AudioSource output mode instead.", 0, "", 0, 0x200,
            GetInstanceID());
}

void VideoPlayer::ClearMaterialOverride()
{
    // A property ID of -1 means that no override is in place.
    if (m_OverridePropertyID != -1)
    {
        // Looked up by ID, because the renderer may have been destroyed while it showed the video.
        if (Renderer* renderer = dynamic_cast<Renderer*>(InstanceIDToObject(m_OverrideRendererID)))
        {
            ShaderPropertySheet& sheet = renderer->GetWritableCustomProperties();
            sheet.SetTextureByNameID(m_OverridePropertyID, nullptr);
            // The sheet's hash has to follow its changed content.
            sheet.ComputeHash();
        }
    }
    m_OverrideRendererID = 0;
    m_OverridePropertyID = -1;
}

void VideoPlayer::ApplyMaterialOverride()
{
    // The old override goes first, so a change of renderer or property does not leave the texture
    // behind on the former one. The early returns below thus amount to a plain clear.
    ClearMaterialOverride();
    if (m_OutputTexture == nullptr || m_RenderMode != kVideoRenderMaterialOverride)
        return;
    Renderer* renderer = dynamic_cast<Renderer*>(InstanceIDToObject(m_TargetMaterialRenderer.instanceID));
    // Without a usable target renderer, the one on the player's own GameObject is taken.
    if (renderer == nullptr && GetGameObjectPtr() != nullptr)
        renderer = GetGameObjectPtr()->QueryComponent<Renderer>();
    if (renderer == nullptr)
        return;
    const int32_t property = PropertyNameToID(m_TargetMaterialProperty.c_str());
    ShaderPropertySheet& sheet = renderer->GetWritableCustomProperties();
    sheet.SetTextureByNameID(property, m_OutputTexture);
    sheet.ComputeHash();
    // Remembers where the texture went. The settings may name another renderer or property by the
    // time the override is cleared.
    m_OverrideRendererID = renderer->GetInstanceID();
    m_OverridePropertyID = property;
}

void VideoPlayer::SetTargetMaterialRenderer(int32_t rendererInstanceID)
{
    if (rendererInstanceID == m_TargetMaterialRenderer.instanceID)
        return;
    m_TargetMaterialRenderer.instanceID = rendererInstanceID;
    ApplyMaterialOverride();
}

void VideoPlayer::SetTargetMaterialPropertyName(const EngineString& name)
{
    if (name == m_TargetMaterialProperty)
        return;
    m_TargetMaterialProperty = name;
    ApplyMaterialOverride();
}

void VideoPlayer::ApplyPendingSeek()
{
    // The value -1.0 marks that no seek is waiting. Otherwise m_PendingSeekIsTime says whether it
    // holds seconds or a frame number: SetFrame(90) without a playback stores 90.0 and becomes
    // SeekToFrame(90) here. No callback is passed, so such a seek raises no seek-completed event.
    if (m_PendingSeek == -1.0 || m_Playback == nullptr)
        return;
    if (m_PendingSeekIsTime)
        m_Playback->SeekToTime(m_PendingSeek, nullptr, nullptr);
    else
        m_Playback->SeekToFrame(int64_t(m_PendingSeek), nullptr, nullptr);
    m_PendingSeek = -1.0;
}

void VideoPlayer::Play()
{
    if (m_Playback != nullptr && m_Playback->IsPlaying())
        return;
    // A finished video that does not loop starts over. With 300 frames this happens from frame 299
    // on. While the frame count is 0 the unsigned subtraction wraps to the largest value, so no
    // rewind is made.
    if (!m_Looping && m_Playback != nullptr && uint64_t(GetFrame()) >= GetFrameCount() - 1)
    {
        m_Playback->SeekToTime(0.0, RaiseSeekCompleted, this);
        m_PendingSeek = -1.0;
    }
    Prepare();
    if (m_Playback != nullptr)
    {
        // Until the playback is prepared the start is only noted, and Update carries it out. The
        // started event is queued now in both cases, so it can come before the prepare-completed
        // one.
        if (!m_Prepared && m_WaitForFirstFrame)
            m_PlayWhenPrepared = true;
        else
            m_Playback->Play();
        m_PendingSeek = -1.0;
        QueueEvent(VideoPlayerEvent::kStarted);
    }
    // The pause state belongs to the shared manager, so starting one player lifts it for the
    // others too.
    ResumeVideoPlaybacks();
}

void VideoPlayer::Pause()
{
    if (m_Playback != nullptr)
        m_Playback->Pause();
    // A player still preparing forgets that it was to start, and stays paused once it is ready.
    m_PlayWhenPrepared = false;
    m_PendingSeek = -1.0;
}

void VideoPlayer::Stop()
{
    if (m_Playback != nullptr)
    {
        ThreadedVideoPlayback* playback = m_Playback;
        // Cleared before the release, so code reached from there already sees a player without a
        // playback.
        m_Playback = nullptr;
        m_Prepared = m_FirstFrameShown = false;
        // The released playback must not read this player's clock nor call it back.
        playback->SetReferenceTime(nullptr, nullptr, nullptr);
        ReleaseVideoPlayback(playback);
    }
    m_PendingSeek = -1.0;
    UnregisterFromCamera();
    // The renderer lets go of the texture before the texture is given back or deleted.
    ClearMaterialOverride();
    ReleaseOutputTexture();
}

void VideoPlayer::StepForward()
{
    // Like a pause, a step drops a seek still waiting for the playback.
    m_PlayWhenPrepared = false;
    m_PendingSeek = -1.0;
    if (m_Playback == nullptr)
        return;
    // Paused first, so the step moves on from a standing picture.
    m_Playback->Pause();
    m_Playback->StepForward();
}

bool VideoPlayer::IsPlaying()
{
    return m_Playback != nullptr && m_Playback->IsPlaying();
}

double VideoPlayer::GetTime() const
{
    return m_Playback != nullptr ? m_Playback->GetTime() : 0.0;
}

void VideoPlayer::SetTime(double seconds)
{
    if (m_Playback != nullptr)
    {
        m_Playback->SeekToTime(seconds, RaiseSeekCompleted, this);
        m_PendingSeek = -1.0;
        return;
    }
    // With no playback to seek, the time waits for Prepare. A later SetTime or SetFrame overwrites
    // it, so the last one counts.
    m_PendingSeek = seconds;
    m_PendingSeekIsTime = true;
}

int64_t VideoPlayer::GetFrame() const
{
    if (m_Playback == nullptr)
        return 0;
    // Time times rate, rounded to the nearest frame: 1.99 seconds at 30 frames per second give
    // 59.7, plus 0.5 is 60.2, cut to frame 60.
    return int64_t(double(float(m_Playback->GetFrameRate())) * m_Playback->GetTime() + 0.5);
}

void VideoPlayer::SetFrame(int64_t frame)
{
    if (m_Playback != nullptr)
    {
        m_Playback->SeekToFrame(frame, RaiseSeekCompleted, this);
        m_PendingSeek = -1.0;
        return;
    }
    m_PendingSeek = double(frame);
    m_PendingSeekIsTime = false;
}

uint64_t VideoPlayer::GetFrameCount() const
{
    return m_Playback != nullptr ? uint64_t(m_Playback->GetFrameCount()) : 0u;
}

double VideoPlayer::GetFrameRate() const
{
    return m_Playback != nullptr ? m_Playback->GetFrameRate() : 0.0;
}

void VideoPlayer::SetPlaybackSpeed(float speed)
{
    // Zero, negative speeds and NaN fail the comparison and become 0.001, so the speed stays above
    // zero. The field is kept for Update, which applies it to a playback that has just been
    // prepared.
    m_PlaybackSpeed = speed > 0.001f ? speed : 0.001f;
    if (m_Playback != nullptr)
        m_Playback->SetPlaybackSpeed(m_PlaybackSpeed);
}

void VideoPlayer::SetLooping(bool looping)
{
    m_Looping = looping;
    if (m_Playback != nullptr)
        m_Playback->SetLooping(looping);
}

Texture* VideoPlayer::GetTexture() const
{
    // Null until the playback is prepared, even if a texture has already been made.
    return m_Playback != nullptr && m_Prepared ? m_OutputTexture : nullptr;
}

RenderTexture* VideoPlayer::GetTargetRenderTexture() const
{
    Object* object = InstanceIDToObject(m_TargetTexture.instanceID);
    // The ID may lead to nothing or to another kind of texture; the cast is valid only after the
    // type check.
    return object != nullptr && object->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(object) : nullptr;
}

void VideoPlayer::CreateOutputTexture()
{
    // The size may not be known before the playback is prepared, and Update calls again at that
    // point.
    if (m_Playback == nullptr || m_Playback->GetWidth() == 0 || m_Playback->GetHeight() == 0)
        return;
    const int32_t width = int32_t(m_Playback->GetWidth());
    const int32_t height = int32_t(m_Playback->GetHeight());
    // A render texture of exactly the video's size is decoded into directly.
    RenderTexture* target = m_RenderMode == kVideoRenderRenderTexture ? GetTargetRenderTexture() : nullptr;
    // For a 1920 by 1080 video a target of that size becomes the output itself. A 1280 by 720
    // target does not serve, so the player gets a texture of its own and Present draws it into the
    // target.
    const bool targetServes = target != nullptr && target->GetWidth() == width && target->GetHeight() == height;
    if (m_RenderTextureOutput)
    {
        // A pooled texture goes back before another is taken, so repeated calls do not hold
        // several. A target that served as output belongs to its owner and is not released.
        if (m_OutputTexture != nullptr && !m_OutputIsTarget)
            ReleaseOutputTexture();
        if (targetServes)
        {
            m_OutputTexture = target;
            m_OutputIsTarget = true;
        }
        else if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        {
            RenderTexture* pooled = pool->GetTempBufferFromFlags(width, height, 0, 0, 0, 0, 1, 0);
            if (pooled == nullptr)
                return;
            m_OutputTexture = pooled;
            m_OutputIsTarget = false;
            m_OutputIsPooled = true;
        }
    }
    else
    {
        // Unlike the render texture case, an existing texture is kept.
        if (m_OutputTexture != nullptr)
            return;
        if (targetServes)
        {
            m_OutputTexture = target;
            m_OutputIsTarget = true;
        }
        else
        {
            Texture2D* texture = static_cast<Texture2D*>(
                Object::Produce(&Texture2D::s_TypeRecord, &Texture2D::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
            if (texture == nullptr)
                return;
            texture->Reset();
            texture->Awake(0);
            texture->SetHideFlags(kOutputTextureHideFlags);
            const int32_t alphaLayout = m_Playback->GetAlphaLayout();
            // Layouts 1 and 3 carry transparency and need the fourth channel; the rest do with
            // three.
            const TextureFormat format = alphaLayout == 1 || alphaLayout == 3 ? kOutputFormatRGBA32 : kOutputFormatRGB24;
            if (!texture->InitTexture(width, height, format))
            {
                // The half-made texture is deleted and m_OutputTexture stays null, so Update shows
                // no frames.
                DeleteObject(texture);
                return;
            }
            texture->Apply(false, false);
            m_OutputTexture = texture;
            m_OutputIsTarget = false;
            m_OutputIsPooled = false;
        }
    }
    // The ID is kept beside the pointer, so that ReleaseOutputTexture can find out whether the
    // object still exists without reading through the pointer.
    m_OutputTextureID = m_OutputTexture != nullptr ? m_OutputTexture->GetInstanceID() : 0;
}

void VideoPlayer::ReleaseOutputTexture()
{
    // A target used directly is not the player's to free; only the pointer to it is dropped.
    if (m_OutputTexture != nullptr && !m_OutputIsTarget)
    {
        // The texture may have gone with the objects of an unloaded scene.
        if (InstanceIDToObject(m_OutputTextureID) == m_OutputTexture)
        {
            // Pool textures go back to the pool they were borrowed from, the player's own
            // Texture2D is deleted.
            if (m_OutputIsPooled)
            {
                if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
                    pool->ReleaseTempBuffer(static_cast<RenderTexture*>(m_OutputTexture));
            }
            else
                DeleteObject(m_OutputTexture);
        }
    }
    m_OutputTexture = nullptr;
    m_OutputTextureID = 0;
    m_OutputIsTarget = false;
    m_OutputIsPooled = false;
}

// Runs through three states: no playback, a playback still preparing, and a prepared one whose
// frames are shown. Each way out flushes the events, so those queued in this update are delivered
// by its end.
void VideoPlayer::Update()
{
    if (m_Playback == nullptr)
    {
        // Events can be waiting without a playback, for example after a refused URL or a failed
        // open.
        FlushEvents();
        return;
    }
    if (!m_Prepared)
    {
        if (m_Playback->IsPrepared())
        {
            m_Prepared = true;
            CreateOutputTexture();
            // The near plane's stage depends on the picture's transparency, known now;
            // the renderer gets the output texture before its first frame is shown.
            UpdateCameraRegistration();
            ApplyMaterialOverride();
            // Speed, looping, volumes and mutes chosen before this point are handed over now,
            // ahead of the start below, so playback begins with them in force.
            m_Playback->SetPlaybackSpeed(m_PlaybackSpeed);
            m_Playback->SetLooping(m_Looping);
            ApplyDirectAudioSettings();
            if (m_PlayWhenPrepared)
            {
                m_PlayWhenPrepared = false;
                m_Playback->Play();
            }
            QueueEvent(VideoPlayerEvent::kPrepareCompleted);
            FlushEvents();
            // The first frame is fetched by the next update.
            return;
        }
        if (m_Playback->GetError() != 0)
        {
            QueueEvent(VideoPlayerEvent::kErrorReceived, 0, CannotPlayMessage());
            // Stop clears m_Playback, so the next update takes the first branch and the error is
            // reported once.
            Stop();
        }
        FlushEvents();
        return;
    }
    if (m_OutputTexture != nullptr)
    {
        int64_t frame = -1;
        // Without skipping on drop every decoded frame is shown, late or not.
        const bool presented =
            m_SkipOnDrop ? m_Playback->UpdateTextureSkipping(m_OutputTexture, &frame) : m_Playback->UpdateTextureNoSkip(m_OutputTexture, &frame);
        // No new frame was due; the texture keeps the picture it has.
        if (!presented)
        {
            FlushEvents();
            return;
        }
        // Applied once more with the first picture, which also reaches a renderer that has come to
        // the GameObject since the preparation.
        if (!m_FirstFrameShown)
            ApplyMaterialOverride();
        m_FirstFrameShown = true;
        // One event per shown frame, and therefore sent only on request.
        if (m_FrameReadyEventEnabled)
            QueueEvent(VideoPlayerEvent::kFrameReady, frame);
    }
    FlushEvents();
}

void VideoPlayer::ResetWithContext()
{
    Behaviour::ResetWithContext();
    Stop();
    m_PlaybackSpeed = 1.0f;
    m_TargetCameraAlpha = 1.0f;
    m_TargetCamera3DLayout = 0;
    m_AspectRatio = 2;
    m_VideoClip.instanceID = 0;
    m_Url = "";
    m_DataSource = 0;
    m_TargetCamera.instanceID = 0;
    m_TargetTexture.instanceID = 0;
    m_TargetMaterialRenderer.instanceID = 0;
    m_TargetMaterialProperty = "_MainTex";
    m_Looping = false;
    m_FrameReadyEventEnabled = false;
    m_PlayOnAwake = m_WaitForFirstFrame = m_SkipOnDrop = true;
    m_ControlledAudioTrackCount = 1;
    // Cleared before they are resized, so that no entry keeps its old value.
    m_EnabledAudioTracks.clear();
    m_TargetAudioSources.clear();
    m_DirectAudioVolumes.clear();
    m_DirectAudioMutes.clear();
    m_EnabledAudioTracks.resize_initialized(1, uint8_t(1), false);
    m_TargetAudioSources.resize_initialized(1, ReferenceByID<kVideoAudioSourceReferenceTypeString>(), false);
    m_DirectAudioVolumes.resize_initialized(1, 1.0f, false);
    m_DirectAudioMutes.resize_initialized(1, uint8_t(0), false);
    m_AudioOutputMode = kVideoAudioOutputAudioSource;
    GameObject* gameObject = GetGameObjectPtr();
    // The defaults below depend on the other components of the GameObject; without one the picture
    // is reachable by script alone.
    if (gameObject == nullptr)
    {
        m_RenderMode = kVideoRenderAPIOnly;
        return;
    }
    // A renderer wins over a camera. With neither, the player draws to a render texture, which
    // still has to be assigned.
    if (gameObject->QueryComponent<Renderer>() != nullptr)
        m_RenderMode = kVideoRenderMaterialOverride;
    else if (Camera* camera = gameObject->QueryComponent<Camera>())
    {
        m_RenderMode = kVideoRenderCameraFarPlane;
        m_TargetCamera.instanceID = camera->GetInstanceID();
    }
    else
        m_RenderMode = kVideoRenderRenderTexture;
    // The first track plays through an AudioSource on the same GameObject. Entry 0 exists because
    // the array was sized to 1 above.
    if (AudioSource* source = gameObject->QueryComponent<AudioSource>())
        m_TargetAudioSources[0].instanceID = source->GetInstanceID();
}

void VideoPlayer::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_DataSource == 0)
    {
        VideoClip* clip = PPtr<VideoClip>(m_VideoClip.instanceID).Get();
        // For a clip the count is dictated by the clip, and a missing clip means no tracks. A URL
        // keeps the configured count, cut to the maximum.
        m_ControlledAudioTrackCount = clip != nullptr ? clip->GetAudioTrackCount() : uint16_t(0);
    }
    else if (m_ControlledAudioTrackCount > kMaxAudioTracks)
        m_ControlledAudioTrackCount = kMaxAudioTracks;
    const size_t count = m_ControlledAudioTrackCount;
    // The four arrays share one length, the track count. Added entries start enabled, without an
    // audio source, at volume 1.0 and not muted.
    m_EnabledAudioTracks.resize_initialized(count, uint8_t(1), false);
    m_TargetAudioSources.resize_initialized(count, ReferenceByID<kVideoAudioSourceReferenceTypeString>(), false);
    m_DirectAudioVolumes.resize_initialized(count, 1.0f, false);
    m_DirectAudioMutes.resize_initialized(count, uint8_t(0), false);
    // Only the surrounding spaces and tabs go.
    const char* text = m_Url.c_str();
    // For two spaces, "a.mp4" and a tab, the size is 8, begin stops at 2 and end at 7, which
    // leaves 5 characters. If there is nothing but blanks, begin meets end and the URL becomes
    // empty.
    size_t begin = 0;
    size_t end = m_Url.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    // Rebuilt only if something was cut off. The new string is complete before it is assigned, so
    // it can be copied out of the old one's buffer.
    if (begin != 0 || end != m_Url.size())
        m_Url = EngineString(text + begin, end - begin, kMemVideo);
}

void VideoPlayer::AddToManager()
{
    if (VideoManager* manager = GetVideoManager())
    {
        manager->AddVideoPlayer(this);
        // Tells the destructor that the manager still lists this player, and lets DrawOnCamera
        // draw.
        m_AddedToManager = true;
    }
    // As after loading: an enabled player that plays on awake starts in a playing
    // world, and its settings reach the camera and the renderer.
    SourceChanged(false);
    UpdateCameraRegistration();
    ApplyMaterialOverride();
}

void VideoPlayer::RemoveFromManager()
{
    Stop();
    if (VideoManager* manager = GetVideoManager())
        manager->RemoveVideoPlayer(this);
    m_AddedToManager = false;
    // The camera keeps no callback into a disabled or dying player.
    UnregisterFromCamera();
}

void VideoPlayer::UnregisterFromCamera()
{
    // Stage 3 means not registered. Otherwise the callback is removed with the stage it was added
    // with, not with the one today's settings would give. A camera that no longer exists has
    // nothing to remove.
    if (m_RegisteredCameraStage != 3)
        if (Camera* camera = dynamic_cast<Camera*>(InstanceIDToObject(m_RegisteredCameraID)))
            camera->RemoveRenderCallback(DrawOnCamera, this, m_RegisteredCameraStage);
    m_RegisteredCameraID = 0;
    m_RegisteredCameraStage = 3;
}

void VideoPlayer::UpdateCameraRegistration()
{
    // The former registration goes first, so a player is drawn by one camera at one stage at most.
    UnregisterFromCamera();
    // The camera modes come before kVideoRenderRenderTexture in numbering, so one comparison rules
    // out the other modes.
    if (m_RenderMode >= kVideoRenderRenderTexture)
        return;
    Camera* camera = dynamic_cast<Camera*>(InstanceIDToObject(m_TargetCamera.instanceID));
    if (camera == nullptr)
        return;
    const int32_t alphaLayout = m_Playback != nullptr ? m_Playback->GetAlphaLayout() : 0;
    const bool pictureHasAlpha = alphaLayout == 1 || alphaLayout == 3;
    // The stage depends on the mode, the camera alpha and the picture's transparency, so a change
    // of these needs a new registration.
    const int32_t stage = VideoCameraStage(m_RenderMode, m_TargetCameraAlpha, pictureHasAlpha);
    camera->AddRenderCallback(DrawOnCamera, this, stage);
    m_RegisteredCameraID = camera->GetInstanceID();
    m_RegisteredCameraStage = stage;
}

void VideoPlayer::DrawOnCamera(Camera& camera, void* self)
{
    VideoPlayer& player = *static_cast<VideoPlayer*>(self);
    // A player outside the manager draws nothing, even if a camera still calls it.
    if (!player.m_AddedToManager)
        return;
    const RectInt target = camera.GetCurrentTargetPixelRect();
    player.DrawPicture(float(target.width), float(target.height), &camera);
}

void VideoPlayer::Present()
{
    // If the target is itself the output texture, the frame is already in it and there is nothing
    // to draw.
    if (m_RenderMode != kVideoRenderRenderTexture || m_OutputIsTarget || m_OutputTexture == nullptr)
        return;
    RenderTexture* target = GetTargetRenderTexture();
    if (target == nullptr)
        return;
    // A cube target gets six faces cut from the picture, a 2D target the whole picture; other
    // dimensions are left alone.
    if (target->GetDimension() == kTexDimCube)
        DrawCubeFaces(*target);
    else if (target->GetDimension() == kTexDim2D)
        DrawPicture(float(target->GetWidth()), float(target->GetHeight()));
}

void VideoPlayer::DrawCubeFaces(RenderTexture& target)
{
    if (m_Playback == nullptr || !m_Playback->IsStarted() || !m_FirstFrameShown || m_OutputTexture == nullptr)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // The picture's shape says how its six faces are laid out.
    const float ratio = float(m_OutputTexture->GetDataWidth()) / float(std::max(m_OutputTexture->GetDataHeight(), 1));
    const VideoCubeLayout layout = ChooseVideoCubeLayout(ratio);
    RenderTexture* previous = RenderTexture::GetActive(0);
    {
        // The device's matrices come back at the end of this block, before the previous target is
        // made active again.
        GfxDeviceMatricesSaver saver;
        device->SetUnitOrthoProjection(-1.0f, 100.0f);
        device->SetViewMatrix(Matrix4x4f::identity);
        device->SetWorldMatrix(Matrix4x4f::identity);
        for (int32_t face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(&target, 0, face, 0, 0);
            // Cleared as a 2D target is: the face's depth must not hide its picture.
            device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
            const VideoCubeFaceCell cell = GetVideoCubeFaceCell(layout, face);
            // The cell is the part of the picture that holds this face, with the orientation in
            // which it is drawn.
            DrawVideoCompositeCell(m_OutputTexture, cell.uMin, cell.vMin, cell.uMax, cell.vMax, cell.orientation);
        }
    }
    RenderTexture::SetActive(previous, 0, -1, 0, 0);
}

// Draws the current frame for a camera callback, or for Present, which passes no camera. Nothing
// is drawn before the first frame has been shown, so an output texture without a picture does not
// appear.
void VideoPlayer::DrawPicture(float targetWidth, float targetHeight, const Camera* camera)
{
    if (m_Playback == nullptr || !m_Playback->IsStarted() || !m_FirstFrameShown)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderTexture* previous = RenderTexture::GetActive(0);
    RenderTexture* target = m_RenderMode == kVideoRenderRenderTexture ? GetTargetRenderTexture() : nullptr;
    // In render texture mode the method binds the target itself, and the target's size replaces
    // the one passed in. For a camera, the target that is already active stays.
    if (target != nullptr)
    {
        RenderTexture::SetActive(target, 0, -1, 0, 0);
        targetWidth = float(target->GetWidth());
        targetHeight = float(target->GetHeight());
    }
    const float w = VideoPictureWidth(m_RenderMode, float(std::max<uint32_t>(m_Playback->GetWidth(), 1)), m_Playback->GetPixelAspectRatioNumerator(),
        m_Playback->GetPixelAspectRatioDenominator());
    // As with the width, a size of 0 is raised to 1, so the rectangle is not computed from an
    // empty picture.
    const float h = float(std::max<uint32_t>(m_Playback->GetHeight(), 1));
    const bool onCamera = m_RenderMode != kVideoRenderRenderTexture && camera != nullptr;
    // A device rendering both eyes at once draws the picture for each, shifted by the
    // eye's projection; otherwise once, by the camera's own projection.
    const int32_t eyes = onCamera && device->GetSinglePassStereo() != 0 ? 2 : 1;
    for (int32_t eye = 0; eye < eyes; ++eye)
    {
        // Stays 0 for a render texture, which has no camera projection to make up for.
        float shift = 0.0f;
        if (onCamera)
            shift = VideoStereoShift((eyes == 2 ? camera->GetStereoProjectionMatrix(eye) : camera->GetProjectionMatrix()).GetPtr());
        const VideoPictureRect rect = ComputeVideoPictureRect(m_AspectRatio, w, h, std::max(targetWidth, 1.0f), std::max(targetHeight, 1.0f), shift);
        Matrix4x4f projection;
        // A rectangle that yields no projection skips this eye; the other one is still tried.
        if (!VideoPictureProjection(rect, projection.GetPtr()))
            continue;
        GfxDeviceMatricesSaver saver;
        // The view-projection is made when the view is set: the projection goes first.
        device->SetProjectionMatrix(projection);
        // View and world stay identity because the projection alone places the picture.
        device->SetViewMatrix(Matrix4x4f::identity);
        device->SetWorldMatrix(Matrix4x4f::identity);
        // With both eyes rendered at once, the eye's own matrices are set too and the draw is
        // directed at that eye.
        if (eyes == 2)
        {
            device->SetStereoMatrix(eye, kStereoMatrixProjection, projection);
            device->SetStereoMatrix(eye, kStereoMatrixView, Matrix4x4f::identity);
            device->SetStereoMatrix(eye, kStereoMatrixWorldToCamera, Matrix4x4f::identity);
            device->SetStereoTarget(eye);
        }
        if (m_OutputTexture == nullptr)
            continue;
        if (m_RenderMode == kVideoRenderRenderTexture)
        {
            // Only the render texture is cleared. On a camera, clearing would wipe out what the
            // camera has drawn so far.
            device->Clear(kGfxClearAll, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
            DrawVideoComposite(m_OutputTexture, 0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f);
        }
        else
        {
            const float z = m_RenderMode == kVideoRenderCameraFarPlane ? -100.0f : 0.99999899f;
            // The camera's alpha and 3D layout apply here alone; the render texture above gets the
            // picture opaque and with layout 0.
            DrawVideoComposite(m_OutputTexture, m_TargetCamera3DLayout, 0.0f, 0.0f, 1.0f, 1.0f, z, 0.0f, 0.0f, 1.0f, 1.0f, m_TargetCameraAlpha);
        }
    }
    // Put back only if it was switched above.
    if (target != nullptr)
        RenderTexture::SetActive(previous, 0, -1, 0, 0);
}

void VideoPlayer::SetTargetCamera(int32_t cameraInstanceID)
{
    if (cameraInstanceID == m_TargetCamera.instanceID)
        return;
    m_TargetCamera.instanceID = cameraInstanceID;
    // The old camera is found through m_RegisteredCameraID, so it loses the callback although
    // m_TargetCamera already names the new one.
    UpdateCameraRegistration();
}

void VideoPlayer::SetRenderMode(int32_t mode)
{
    // The mode decides whether the target may serve as the output, so the texture is made anew.
    // The order matters: the override lets go of the old texture before its release and is applied
    // once the new one exists.
    m_RenderMode = mode;
    ClearMaterialOverride();
    ReleaseOutputTexture();
    CreateOutputTexture();
    ApplyMaterialOverride();
    UpdateCameraRegistration();
}

void VideoPlayer::SetControlledAudioTrackCountFromScript(uint16_t count)
{
    // A clip's track count comes from the clip itself, so a script can set it only for a URL.
    if (m_DataSource != 1)
        return;
    const uint16_t limited = count < kMaxAudioTracks ? count : kMaxAudioTracks;
    if (limited == m_ControlledAudioTrackCount)
        return;
    m_ControlledAudioTrackCount = limited;
    m_EnabledAudioTracks.resize_initialized(limited, uint8_t(1), false);
    m_TargetAudioSources.resize_initialized(limited, ReferenceByID<kVideoAudioSourceReferenceTypeString>(), false);
    m_DirectAudioVolumes.resize_initialized(limited, 1.0f, false);
    m_DirectAudioMutes.resize_initialized(limited, uint8_t(0), false);
}

void VideoPlayer::EnableAudioTrack(uint16_t track, bool enabled)
{
    // Just recorded here; ApplyAudioOutputMode passes it on when Prepare has created a playback. A
    // track beyond the array is ignored.
    if (track < m_EnabledAudioTracks.size())
        m_EnabledAudioTracks[track] = enabled ? 1 : 0;
}

bool VideoPlayer::IsAudioTrackEnabled(uint16_t track) const
{
    return track < m_EnabledAudioTracks.size() && m_EnabledAudioTracks[track] != 0;
}

void VideoPlayer::SetTargetAudioSource(uint16_t track, int32_t sourceInstanceID)
{
    // Unlike the other track setters this one grows its array: track 3 with a single entry makes
    // four, the new ones without a source.
    if (track >= m_TargetAudioSources.size())
        m_TargetAudioSources.resize_initialized(size_t(track) + 1, ReferenceByID<kVideoAudioSourceReferenceTypeString>(), false);
    if (m_TargetAudioSources[track].instanceID == sourceInstanceID)
        return;
    // One audio source serves one track. If it was assigned to track 0 and is now set for track 1,
    // track 0 ends up with none. The loop must run before the assignment, or it would wipe the new
    // entry as well.
    if (sourceInstanceID != 0)
        for (ReferenceByID<kVideoAudioSourceReferenceTypeString>& entry : m_TargetAudioSources)
            if (entry.instanceID == sourceInstanceID)
                entry.instanceID = 0;
    m_TargetAudioSources[track].instanceID = sourceInstanceID;
}

void VideoPlayer::SetDirectAudioVolume(uint16_t track, float volume)
{
    if (track >= m_DirectAudioVolumes.size())
        return;
    // Kept in the array as well as passed on, so the next playback gets the same volume when it is
    // prepared.
    m_DirectAudioVolumes[track] = volume;
    if (m_Playback != nullptr)
        m_Playback->SetDirectAudioVolume(track, volume);
}

float VideoPlayer::GetDirectAudioVolume(uint16_t track) const
{
    return track < m_DirectAudioVolumes.size() ? m_DirectAudioVolumes[track] : 0.0f;
}

void VideoPlayer::SetDirectAudioMute(uint16_t track, bool mute)
{
    if (track >= m_DirectAudioMutes.size())
        return;
    m_DirectAudioMutes[track] = mute ? 1 : 0;
    if (m_Playback != nullptr)
        m_Playback->SetDirectAudioMute(track, mute);
}

bool VideoPlayer::GetDirectAudioMute(uint16_t track) const
{
    return m_Playback != nullptr && m_Playback->GetDirectAudioMute(track);
}

void VideoPlayer::ApplyDirectAudioSettings()
{
    // Needs a playback; Update calls it after checking for one. The array lengths are tested per
    // track, because the count may be larger than either of them.
    for (uint16_t track = 0; track < m_ControlledAudioTrackCount; ++track)
    {
        if (track < m_DirectAudioVolumes.size())
            m_Playback->SetDirectAudioVolume(track, m_DirectAudioVolumes[track]);
        if (track < m_DirectAudioMutes.size())
            m_Playback->SetDirectAudioMute(track, m_DirectAudioMutes[track] != 0);
    }
}

uint16_t VideoPlayer::GetAudioTrackCount() const
{
    return m_Playback != nullptr ? m_Playback->GetAudioTrackCount() : uint16_t(0);
}

uint16_t VideoPlayer::GetAudioChannelCount(uint16_t track) const
{
    if (m_Playback != nullptr)
        return m_Playback->GetAudioChannelCount(track);
    // Before the playback exists a clip can answer from its own data. For a URL nothing is known
    // yet, so the result is 0.
    if (m_DataSource == 0)
        if (VideoClip* clip = PPtr<VideoClip>(m_VideoClip.instanceID).Get())
            return clip->GetAudioChannelCount(track);
    return 0;
}

EngineString VideoPlayer::GetAudioLanguageCode(uint16_t track) const
{
    if (m_Playback != nullptr)
        return m_Playback->GetAudioLanguageCode(track);
    // The same order as for the channel count: the playback first, then the clip, then an empty
    // code.
    if (m_DataSource == 0)
        if (VideoClip* clip = PPtr<VideoClip>(m_VideoClip.instanceID).Get())
            return clip->GetAudioLanguage(track);
    return EngineString(kMemVideo);
}

// Reads or writes the fields in this order and under these names, so moving or renaming one
// changes the stored layout.
template<class TransferFunction>
void VideoPlayer::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_VideoClip, "m_VideoClip");
    transfer.Transfer(m_TargetCameraAlpha, "m_TargetCameraAlpha");
    transfer.Transfer(m_TargetCamera3DLayout, "m_TargetCamera3DLayout");
    transfer.Transfer(m_TargetCamera, "m_TargetCamera");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_TimeReference, "m_TimeReference");
    transfer.Transfer(m_TargetMaterialRenderer, "m_TargetMaterialRenderer");
    transfer.Transfer(m_TargetMaterialProperty, "m_TargetMaterialProperty");
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_DataSource, "m_DataSource");
    transfer.Transfer(m_PlaybackSpeed, "m_PlaybackSpeed");
    transfer.Transfer(m_AudioOutputMode, "m_AudioOutputMode");
    transfer.Transfer(m_TargetAudioSources, "m_TargetAudioSources");
    transfer.Align();
    transfer.Transfer(m_DirectAudioVolumes, "m_DirectAudioVolumes");
    transfer.Align();
    transfer.Transfer(m_Url, "m_Url");
    transfer.Transfer(m_EnabledAudioTracks, "m_EnabledAudioTracks");
    // The entries are one byte wide, so three tracks end off a four-byte boundary; aligning pads
    // the gap before the next field.
    transfer.Align();
    transfer.Transfer(m_DirectAudioMutes, "m_DirectAudioMutes");
    transfer.Align();
    transfer.Transfer(m_ControlledAudioTrackCount, "m_ControlledAudioTrackCount");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
    transfer.Transfer(m_SkipOnDrop, "m_SkipOnDrop");
    transfer.Transfer(m_Looping, "m_Looping");
    transfer.Transfer(m_WaitForFirstFrame, "m_WaitForFirstFrame");
    transfer.Transfer(m_FrameReadyEventEnabled, "m_FrameReadyEventEnabled");
    // The two-byte track count and the flags after it are packed without padding, which makes this
    // last alignment necessary.
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(VideoPlayer)

QUARN_INSTANTIATE_TRANSFERS(VideoPlayer);

void RegisterVideoPlayerType()
{
    // Static, so the record stays valid after the function has returned.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &VideoPlayer::s_TypeRecord, &Behaviour::s_TypeRecord, "VideoPlayer", "", VideoPlayer::kClassID, int32_t(sizeof(VideoPlayer)), false, true);
    s_Info.factory = ProduceObjectOfClass<VideoPlayer>;
    // The module names the assembly the class's managed side is looked up in
    // ("QuarnEngine.%sModule.dll"): this player ships the managed VideoPlayer in
    // QuarnEngine.VideoModule.dll, so under "Core" the component would map to
    // Behaviour's class and scripts would not reach it.
    s_Info.module = "Video";
    // The class's start-up makes the video manager the players join; its clean-up,
    // after every object is gone, destroys it with the playback manager.
    s_Info.initializeClass = CreateVideoManager;
    s_Info.cleanupClass = DestroyVideoManager;
    TypeRegistry::RegisterType(s_Info);
}
