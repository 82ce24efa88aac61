#pragma once

#include "Modules/video/playback/VideoClock.h"
#include "Modules/video/playback/VideoManager.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <string>
#include <vector>

class Camera;
class RenderTexture;
class Texture;
class ThreadedVideoPlayback;

// An event of a player for its scripts, queued where it arises and handed over in
// order at the end of the player's update.
struct VideoPlayerEvent
{
    enum Kind : int32_t
    {
        kPrepareCompleted,
        kStarted,
        kLoopPointReached,
        kSeekCompleted,
        kFrameReady,
        kClockResyncOccurred,
        kErrorReceived
    };
    Kind kind;
    int64_t frame = 0;
    double time = 0.0;
    EngineString message;
};

inline constexpr char kVideoClipReferenceTypeString[] = "PPtr<VideoClip>";
inline constexpr char kVideoCameraReferenceTypeString[] = "PPtr<Camera>";
inline constexpr char kVideoRenderTextureReferenceTypeString[] = "PPtr<RenderTexture>";
inline constexpr char kVideoRendererReferenceTypeString[] = "PPtr<Renderer>";
inline constexpr char kVideoAudioSourceReferenceTypeString[] = "PPtr<AudioSource>";

// Where a player shows its picture (m_RenderMode).
enum VideoRenderMode : int32_t
{
    kVideoRenderCameraFarPlane = 0,
    kVideoRenderCameraNearPlane = 1,
    kVideoRenderRenderTexture = 2,
    kVideoRenderMaterialOverride = 3,
    kVideoRenderAPIOnly = 4,
    kVideoRenderNone = 5
};

enum VideoAudioOutputMode : int32_t
{
    kVideoAudioOutputNone = 0,
    kVideoAudioOutputAudioSource = 1,
    kVideoAudioOutputDirect = 2
};

// The component that plays a VideoClip or a URL: its settings, defaults and stored
// form. Main thread.
class VideoPlayer final : public Behaviour, public VideoManagedPlayer
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 328;
    // The most audio tracks a player controls.
    static constexpr uint16_t kMaxAudioTracks = 64;

    VideoPlayer(MemoryLabel label, CreationMode mode);
    ~VideoPlayer() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()
    // The defaults of a player added to a GameObject (render mode and targets from its
    // renderer, camera and audio source).
    void ResetWithContext() override;
    // The controlled track count from the clip (URL: at most 64), the track arrays
    // sized to it, the URL trimmed of surrounding spaces and tabs.
    void CheckConsistency() override;
    // Joins the video manager and does what a loaded player's awake would: source
    // changed without stop, camera registration and material override. The player has
    // no awake of its own (nor an in-awake flag, which nothing would read): the decode
    // resources are made ready at the first draw, and speed and looping reach a
    // playback when one is prepared.
    void AddToManager() override;
    void RemoveFromManager() override;

    void CleanupOnMainThread() override;

    // Playback control (main thread).
    void Prepare();
    void Play();
    void Stop();
    void StepForward();
    bool IsPrepared() const { return m_Prepared; }
    double GetTime() const;
    void SetTime(double seconds);
    int64_t GetFrame() const;
    void SetFrame(int64_t frame);
    uint64_t GetFrameCount() const;
    double GetFrameRate() const;
    void SetPlaybackSpeed(float speed);
    void SetLooping(bool looping);
    // The texture the picture is presented into while prepared; null otherwise.
    Texture* GetTexture() const;
    // Whether the picture is decoded into a render texture on the GPU (true, the
    // default) or into a Texture2D filled from memory; taken by the next prepare.
    bool GetRenderTextureOutput() const { return m_RenderTextureOutput; }
    void SetRenderTextureOutput(bool value) { m_RenderTextureOutput = value; }
    // Whether the user's target texture is the output itself.
    bool IsOutputTheTarget() const { return m_OutputIsTarget; }
    ThreadedVideoPlayback* GetPlayback() const { return m_Playback; }

    // Receives each flushed event (the script bindings install it); null: none.
    typedef void (*EventHandler)(VideoPlayer& player, const VideoPlayerEvent& event);
    static void SetEventHandler(EventHandler handler);

    // VideoManagedPlayer.
    bool IsPlaying() override;
    void Pause() override;
    void ResumeAfterPause() override { Play(); }
    // Prepared step, presentation of the frame for the playback time, events.
    void Update() override;
    // Render mode 2 with a target the output is not: the picture is drawn into it.
    void Present() override;
    bool IsAddedToManager() const override { return m_AddedToManager; }

    int32_t GetRenderMode() const { return m_RenderMode; }
    // Stores the mode, remakes the output texture, reapplies the material override and
    // registers with the target camera again.
    void SetRenderMode(int32_t mode);
    // Stores a different camera and registers the camera-plane drawing with it.
    void SetTargetCamera(int32_t cameraInstanceID);
    // The camera the picture is drawn by and its stage (3: none).
    int32_t GetRegisteredCameraID() const { return m_RegisteredCameraID; }
    int32_t GetRegisteredCameraStage() const { return m_RegisteredCameraStage; }
    void SetTargetCameraAlpha(float alpha) { m_TargetCameraAlpha = alpha; }
    float GetTargetCameraAlpha() const { return m_TargetCameraAlpha; }
    void SetAspectRatio(int32_t aspectRatio) { m_AspectRatio = aspectRatio; }
    int32_t GetTargetCamera3DLayout() const { return m_TargetCamera3DLayout; }
    void SetTargetCamera3DLayout(int32_t layout) { m_TargetCamera3DLayout = layout; }
    void SetPlayOnAwake(bool value) { m_PlayOnAwake = value; }
    bool GetWaitForFirstFrame() const { return m_WaitForFirstFrame; }
    void SetWaitForFirstFrame(bool value) { m_WaitForFirstFrame = value; }
    bool GetSkipOnDrop() const { return m_SkipOnDrop; }
    void SetSkipOnDrop(bool value) { m_SkipOnDrop = value; }
    bool GetFrameReadyEventEnabled() const { return m_FrameReadyEventEnabled; }
    void SetFrameReadyEventEnabled(bool value) { m_FrameReadyEventEnabled = value; }
    int32_t GetTargetMaterialRendererID() const { return m_TargetMaterialRenderer.instanceID; }
    // A new renderer or property name reapplies the material override.
    void SetTargetMaterialRenderer(int32_t rendererInstanceID);
    void SetTargetMaterialPropertyName(const EngineString& name);

    // Audio tracks. Out-of-range tracks are ignored and read as off, none or 0.
    // A script's controlled track count: only a URL source takes it (at most 64).
    void SetControlledAudioTrackCountFromScript(uint16_t count);
    void EnableAudioTrack(uint16_t track, bool enabled);
    bool IsAudioTrackEnabled(uint16_t track) const;
    // A source serves at most one track: it leaves any other track it was on.
    void SetTargetAudioSource(uint16_t track, int32_t sourceInstanceID);
    int32_t GetTargetAudioSource(uint16_t track) const { return GetAudioSourceID(track); }
    void SetDirectAudioVolume(uint16_t track, float volume);
    float GetDirectAudioVolume(uint16_t track) const;
    void SetDirectAudioMute(uint16_t track, bool mute);
    // This playback has no direct output: false.
    bool GetDirectAudioMute(uint16_t track) const;
    // From the playback, else (clip source) from the clip, else 0 / empty.
    uint16_t GetAudioTrackCount() const;
    uint16_t GetAudioChannelCount(uint16_t track) const;
    EngineString GetAudioLanguageCode(uint16_t track) const;
    int32_t GetAudioOutputMode() const { return m_AudioOutputMode; }
    int32_t GetTargetCameraID() const { return m_TargetCamera.instanceID; }
    int32_t GetAudioSourceID(uint16_t track) const { return track < m_TargetAudioSources.size() ? m_TargetAudioSources[track].instanceID : 0; }
    void SetVideoClipID(int32_t instanceID) { m_VideoClip.instanceID = instanceID; }
    // A script's clip: a clip makes the player a clip source; the player stops and plays
    // again as set up. The same clip again changes nothing.
    void SetClip(int32_t clipInstanceID);
    // A script's source (0 clip, 1 URL), likewise.
    void SetSource(int32_t source);
    // A new target texture: the output texture is made anew and the player plays as set up.
    void SetTargetTexture(int32_t textureInstanceID);
    int32_t GetTargetTextureID() const { return m_TargetTexture.instanceID; }
    void SetAudioOutputMode(int32_t mode) { m_AudioOutputMode = mode; }
    void SetAudioSourceID(uint16_t track, int32_t instanceID)
    {
        if (track < m_TargetAudioSources.size())
            m_TargetAudioSources[track].instanceID = instanceID;
    }
    void SetTargetMaterialRendererID(int32_t instanceID) { m_TargetMaterialRenderer.instanceID = instanceID; }
    int32_t GetVideoClipID() const { return m_VideoClip.instanceID; }
    void SetDataSource(int32_t source) { m_DataSource = source; }
    int32_t GetDataSource() const { return m_DataSource; }
    void SetUrl(const EngineString& url) { m_Url = url; }
    // A script's URL: only a WebM source is taken (else the error event "Can't play
    // movie [%s]"); the player then stops and plays again as set up.
    void SetUrlFromScript(const EngineString& url);
    // 0 free running, 1 the video manager's shared time, 2 the external time below.
    void SetTimeReference(int32_t reference);
    int32_t GetTimeReference() const { return m_TimeReference; }
    double GetExternalReferenceTime() const { return m_ExternalReferenceTime.GetTime(); }
    // Only under time reference 2; otherwise a warning.
    void SetExternalReferenceTime(double seconds);
    const EngineString& GetUrl() const { return m_Url; }
    uint16_t GetControlledAudioTrackCount() const { return m_ControlledAudioTrackCount; }
    void SetControlledAudioTrackCount(uint16_t count) { m_ControlledAudioTrackCount = count; }
    size_t GetAudioTrackArraySize() const { return m_EnabledAudioTracks.size(); }
    const EngineString& GetTargetMaterialProperty() const { return m_TargetMaterialProperty; }
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    bool GetLooping() const { return m_Looping; }
    float GetPlaybackSpeed() const { return m_PlaybackSpeed; }
    int32_t GetAspectRatio() const { return m_AspectRatio; }

private:
    static void RaiseLoopPointReached(void* self);
    static void RaiseSeekCompleted(void* self);
    static void RaiseClockResyncOccurred(void* self, double time);
    void QueueEvent(VideoPlayerEvent::Kind kind, int64_t frame = 0, const std::string& message = std::string());
    void FlushEvents();
    std::string CannotPlayMessage() const;
    void ApplyPendingSeek();
    void ApplyTimeReference();
    // The source changed: the output texture and material override made where they can
    // be, a stop when asked, and play again when the world plays and play on awake.
    void SourceChanged(bool stop);
    // Routes the controlled tracks to their audio sources (mode 1); direct output (2)
    // is not offered by this playback and says so once.
    void ApplyAudioOutputMode();
    // Sets (render mode 3) or clears the output texture on the target renderer.
    void ApplyMaterialOverride();
    void ClearMaterialOverride();
    // Hands every controlled track's stored direct volume and mute to the playback.
    void ApplyDirectAudioSettings();
    void CreateOutputTexture();
    void ReleaseOutputTexture();
    void UpdateCameraRegistration();
    void UnregisterFromCamera();
    static void DrawOnCamera(Camera& camera, void* self);
    // Draws the picture into a target of W x H: a camera's (its plane by the render
    // mode) or, in render mode 2, the target texture.
    // The camera (camera modes) gives each eye's stereo shift.
    void DrawPicture(float targetWidth, float targetHeight, const Camera* camera = nullptr);
    // Fills each face of a cube target from its cell of the picture (a cross or strip
    // chosen by the picture's shape).
    void DrawCubeFaces(RenderTexture& target);
    RenderTexture* GetTargetRenderTexture() const;

    ThreadedVideoPlayback* m_Playback = nullptr;
    Texture* m_OutputTexture = nullptr;
    int32_t m_OutputTextureID = 0;
    bool m_OutputIsTarget = false;
    bool m_OutputIsPooled = false;
    bool m_RenderTextureOutput = true;
    double m_PendingSeek = -1.0;
    bool m_PendingSeekIsTime = false;
    bool m_Prepared = false;
    bool m_FirstFrameShown = false;
    bool m_PlayWhenPrepared = false;
    int32_t m_OverrideRendererID = 0;
    int32_t m_OverridePropertyID = -1;
    dynamic_array<VideoPlayerEvent> m_QueuedEvents{kMemDynamicArray};
    VideoReferenceTime m_ExternalReferenceTime;
    bool m_AddedToManager = false;
    int32_t m_RegisteredCameraID = 0;
    int32_t m_RegisteredCameraStage = 3;

    ReferenceByID<kVideoClipReferenceTypeString> m_VideoClip;
    float m_TargetCameraAlpha = 1.0f;
    int32_t m_TargetCamera3DLayout = 0;
    bool m_PlayOnAwake = true;
    ReferenceByID<kVideoCameraReferenceTypeString> m_TargetCamera;
    ReferenceByID<kVideoRenderTextureReferenceTypeString> m_TargetTexture;
    ReferenceByID<kVideoRendererReferenceTypeString> m_TargetMaterialRenderer;
    EngineString m_TargetMaterialProperty{kMemVideo};
    int32_t m_RenderMode = kVideoRenderNone;
    int32_t m_AspectRatio = 2;
    bool m_SkipOnDrop = true;
    EngineString m_Url{kMemVideo};
    int32_t m_DataSource = 0;
    bool m_Looping = false;
    float m_PlaybackSpeed = 1.0f;
    bool m_WaitForFirstFrame = true;
    bool m_FrameReadyEventEnabled = false;
    int32_t m_AudioOutputMode = kVideoAudioOutputNone;
    uint16_t m_ControlledAudioTrackCount = 0;
    // Stored as vectors of bool, one byte each.
    dynamic_array<bool> m_EnabledAudioTracks{kMemVideo};
    dynamic_array<ReferenceByID<kVideoAudioSourceReferenceTypeString>> m_TargetAudioSources{kMemVideo};
    dynamic_array<float> m_DirectAudioVolumes{kMemVideo};
    dynamic_array<bool> m_DirectAudioMutes{kMemVideo};
    int32_t m_TimeReference = 0;
};

void RegisterVideoPlayerType();
