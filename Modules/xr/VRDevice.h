#pragma once

#include "Modules/xr/VRDeviceRecords.h"
#include "Modules/xr/VRLoadingScreen.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/objects/RectTransform.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

// The loaded XR device: the engine-side state of one registered back end (enabled,
// active, render scales, presence, pause arbitration) and the frame stages through
// which it drives the back end. The device manager (VRDeviceManager.h) creates it for a
// descriptor, publishes it with SetVRDeviceModule and initialises it; everyone else
// reaches it through GetVRDeviceModule.
//
// The device talks to the back end only through the two records: the descriptor (a
// copy, so a later registration cannot change it under the device) and the back-end
// record the back end's initialise fills. Every entry may be missing; the device then
// answers its default.
//
// Main thread only, except OnRenderThreadEvent, which runs on the thread that executes
// graphics commands (the device installs itself as the graphics device's XR render-event
// handler while it lives). The main thread meets that thread at CPU fences.
// Where the device reports what analytics wants to know of it: a change of the user's
// presence and the headset's aspect ratio on entering VR mode. The default sends both
// through the connect client, nothing without one; tests install their own.
struct VRDeviceStatusReporter
{
    void (*userPresence)(int32_t presence);
    void (*aspectRatio)(float ratio);
    // The mirror mode shown after the device view was switched (0 while hidden).
    // Any entry may be null.
    void (*mirrorMode)(int32_t mode);
};
void SetVRDeviceStatusReporter(const VRDeviceStatusReporter* reporter);
// Through the installed reporter.
void ReportVRMirrorMode(int32_t mode);
// What a poll that keeps the player paused does when the back end has no wait of its
// own: sleeps 0.1 s by default; tests install their own, null restores the default.
void SetVRDevicePauseWait(void (*wait)());

class EyeTextureManager;
class GfxDevice;
struct RenderSurfaceBase;
struct RenderTextureDesc;
class RenderTexture;
struct RenderTextureDesc;

// The eyes' rectangles inside their textures that the mirror shows. With the back end's
// crop rectangle (cropViewport: the eye viewport the crop applies to) each eye shows
// that part of its viewport; otherwise the whole eye viewport. A double-wide layout, or
// eyes rendered side by side into the window (sideBySide), halves them into the left
// and right halves.
void VRComputeMirrorViewports(const VRDeviceBackendRecord& record, const Rectf& eyeViewport, uint32_t layout, bool sideBySide,
    Rectf& left, Rectf& right);
class VRTrackingState;

class VRDevice final : public VRDeviceModuleInterface
{
public:
    explicit VRDevice(const VRDeviceDescriptor& descriptor);
    ~VRDevice() override;
    VRDevice(const VRDevice&) = delete;
    VRDevice& operator=(const VRDevice&) = delete;

    // Runs the back end's initialise, enters VR mode when enabled and fills the five
    // frame stages of the player loop. False (nothing else changed) when the back end
    // refuses.
    bool Initialize(bool enabled);
    // Leaves VR mode, empties the frame stages and frees the back end (event 16).
    void Shutdown();

    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_Enabled != 0; }
    bool IsPresent() const { return m_Present != 0; }
    bool IsActive() const { return m_Active != 0; }
    int32_t GetUserPresence() const { return m_UserPresence; }
    // Cleared while the back end asks to pause and the player runs in the background.
    bool IsEyeRenderingEnabled() const override { return m_EyeRenderingEnabled != 0; }
    bool GetShowDeviceView() const { return m_ShowDeviceView != 0; }
    uint32_t GetFrameIndex() const { return m_Backend.frameIndex; }
    bool CannotDisableOrUnload() const { return m_Backend.cannotDisableOrUnload != 0; }
    const VRDeviceDescriptor& GetDescriptor() const { return m_Descriptor; }
    const VRDeviceBackendRecord& GetBackendRecord() const { return m_Backend; }

    // Enter and leave VR mode.
    void StartRendering();
    void StopRendering();
    void StopRenderingIfActive();

    // The five frame stages.
    void OnBeforeUpdate();
    void OnFixedUpdate();
    void OnAfterLateUpdate();
    void OnEndOfFrame();
    void OnPostPresent();
    // On the thread that executes graphics commands.
    void OnRenderThreadEvent(int32_t kind, uint32_t data);

    // Render scale and render viewport scale.
    float GetRenderScaleValue() const { return m_RenderScale; }
    void SetRenderScale(float scale);
    float GetRenderViewportScale() const { return m_RenderViewportScale; }
    void SetRenderViewportScale(float scale);
    // Whether the camera stack's rendering path takes a viewport scale below 1: a path
    // that does not takes the scale back to 1 (with the message) and refuses new ones.
    void SetRenderViewportScaleSupported(bool supported) override;
    bool GetRenderViewportScaleSupported() const { return m_RenderViewportScaleSupported != 0; }
    void InvalidateEyeTextures() { m_EyeTexturesInvalid = 1; }
    // The tracked nodes; null before Initialize and after Shutdown.
    VRTrackingState* GetTrackingState() const { return m_Tracking; }
    // The eye textures; null outside VR mode.
    const EyeTextureManager* GetEyeTextureManager() const { return m_EyeTextures; }
    // Request width and height times the render scale, rounded; the screen's size
    // without a request size.
    int32_t GetEyeTextureWidth() const;
    int32_t GetEyeTextureHeight() const;
    bool WantsEyeDepth() const override { return m_SubmitDepth && GetRequestFlag5(); }
    // Whether eye depth may be created and handed to the back end (with request flag 5).
    void SetSubmitDepth(bool submit) { m_SubmitDepth = submit ? 1 : 0; }
    // Request flag 5: the back end takes eye depth; flag 6: later device sets share the
    // first set's depth.
    bool GetRequestFlag5() const { return (m_Backend.eyeTextureRequest.m_RequestFlags & (1u << 5)) != 0; }
    bool GetRequestFlag6() const { return (m_Backend.eyeTextureRequest.m_RequestFlags & (1u << 6)) != 0; }
    // The layout the eye textures are made in (none without eye textures).
    uint32_t GetEffectiveEyeLayout() const;
    // What the player's stereo rendering path renders in one pass here: single pass
    // (path 1) the graphics device's single-pass layout capability (0..3), instanced
    // (path 2) 2 where texture arrays can be rendered to, else 0; any other path 0.
    int32_t GetSinglePassStereoMode() const;
    // The current eye textures of the left and right eye; either out pointer may be
    // null, and each receives null outside VR mode.
    void GetEyeTextures(RenderTexture** left, RenderTexture** right);

    // Presence, pause and the manager's per-frame services.
    void UpdatePresence();
    void UpdatePauseState();
    // The loading screen in front of the headset while the first scene loads behind
    // the player settings' XR splash image (GetSplashImage: there is one).
    bool GetSplashImage() const;
    void CreateLoadingScreen();
    void UpdateLoadingScreen();
    VRLoadingScreen* GetLoadingScreen() const { return m_LoadingScreen; }
    void SetLoadingScreenFactory(VRLoadingScreen* (*factory)()) { m_LoadingScreenFactory = factory; }
    void SetLoadingScreenHook(VRLoadingScreenPoseCallback hook) { m_LoadingScreenHook = hook; }
    VRLoadingScreenSettings LoadingScreenSettings() const;
    bool CallWhileActiveEntry();
    bool ShouldPause();
    bool RunsInBackground() const { return IsActive() && m_Backend.runInBackground != 0; }
    void SetPaused(bool paused);
    void ApplyAudioDevices();
    void Recenter();
    // The tracked cameras get back their own poses.
    void ResetCameraTracking();
    // Stops the haptics of every tracked device (nothing without a tracking state).
    void StopHaptics();
    // Cameras the head moves (while the back end drives the camera pose): a stereo
    // camera that wakes, or whose stereo eye becomes non-zero, is added (its Transform's
    // own pose kept) and one whose eye becomes 0 removed (that pose given back).
    // A back end that leaves the camera pose alone tracks no camera, so that entering or
    // leaving VR mode never puts a camera back where it was when it woke.
    // UpdateCameraFromTracking puts one camera at the centre eye (not a camera whose eye
    // views a script set); UpdateTrackedCameras does it for every stereo camera of the
    // camera manager while the world plays, keeping only the own pose of those that
    // opted out.
    void AddCamera(Camera& camera) override;
    void RemoveCamera(Camera& camera) override;
    void UpdateCameraFromTracking(Camera& camera);
    void UpdateTrackedCameras();
    bool TracksCameras() const { return m_Tracking != nullptr && m_Backend.drivesCameraPose != 0; }

    EngineString GetDeviceNameString() const { return EngineString(m_Descriptor.deviceName); }

    // Pass-through services of the back end and the tracking state; a missing entry
    // answers the neutral value.
    void* GetGraphicsAdapter(int32_t renderer) override;
    bool IsAdapterNotChosen() const { return m_AdapterNotChosen != 0; }
    // Feeds the present mode and the threaded client's present wait; the frame pacing
    // already ignores the vSync count whenever a device is active, which covers this.
    bool DisablesVSync();
    void SetEyeRenderingEnabled() { m_EyeRenderingEnabled = 1; }
    void DisableEyeRendering(bool clear);
    bool HaveAudioDevicesChanged() const;
    bool ShowCompositorSplash(void* texture, const VRFloat3& position, const VRFloat3& scale);
    void HideCompositorSplash();
    uint8_t GetDescriptorOption1() const { return m_Descriptor.option1; }
    uint8_t GetDescriptorOption3() const { return m_Descriptor.option3; }
    void* GetNativePtr() const { return IsActive() ? m_Backend.nativePtr : nullptr; }
    const VRStatValue* GetStatsRecord() const { return IsActive() ? m_Backend.stats : nullptr; }
    int32_t GetTrackingSpaceType() const;
    bool SetTrackingSpaceType(int32_t type);
    bool TryGetBoundaryDimensions(VRFloat3* out, int32_t kind);
    bool TryGetBoundaryGeometry(void* points, int32_t kind);
    bool GetBoundaryVisible() const;
    void SetBoundaryVisible(bool visible);
    bool GetBoundaryConfigured() const;
    Vector3f GetNodeLocalPosition(int32_t node) const;
    Quaternionf GetNodeLocalRotation(int32_t node) const;
    bool GetDisablePositionalTracking() const;
    void SetDisablePositionalTracking(bool disable);
    bool HasTrackingState() const { return m_Tracking != nullptr; }
    void CallAuxiliaryEntryA(void* argument);
    void CallAuxiliaryEntryB();
    // Every tracked node of this frame, ordered by node type; empty without tracking.
    void GetNodeStates(dynamic_array<VRNodeRecord>& out) const;

    // ---- VRDeviceModuleInterface
    bool AllowPauseStateChange(int32_t currentState, int32_t newState) override;
    void SetPlayerPaused(bool paused) override { SetPaused(paused); }
    bool WantsRunInBackground() override { return RunsInBackground(); }
    bool IsDeviceActive() override { return IsActive(); }
    bool HandlesPresent() override { return IsActive() && m_Backend.handlesPresent != 0; }
    bool PacesPresentation() override { return DisablesVSync(); }
    bool LoadsFirstScene() override { return IsActive() && GetSplashImage(); }
    // The loading screen shows the XR splash image in the headset: the player's own
    // splash then ends at once.
    bool ShowsSplashScreen() override { return IsActive() && GetSplashImage(); }
    void StartInsteadOfFirstScene() override { CreateLoadingScreen(); }
    bool IsStereoEnabled() override { return m_Descriptor.usesStereoWindow != 0; }
    bool ControlsCameraFieldOfView() override { return IsActive() && m_Backend.providesFieldOfView != 0; }
    // A back end that wants the sky at its far plane sets skyboxAtFarPlane.
    bool SupportsInfiniteSkybox() override { return IsActive() && m_Backend.skyboxAtFarPlane == 0; }
    float GetFieldOfView() override { return m_Backend.fieldOfView; }
    void GetDeviceName(EngineString& name) override { name = GetDeviceNameString(); }
    void GetDeviceModel(EngineString& model) override;
    float GetRefreshRate() override { return IsActive() ? m_Backend.refreshRate : 0.0f; }
    float GetAspectRatio() override { return m_Backend.aspect; }
    Vector3f GetPlayAreaDimensions() override { return BoundaryDimensions(0); }
    Vector3f GetTrackedAreaDimensions() override { return BoundaryDimensions(1); }
    // Boundary kinds 0 and 1 from the back end (the array left alone without its entry).
    void GetPlayAreaGeometry(dynamic_array<Vector3f>& points) override { TryGetBoundaryGeometry(&points, 0); }
    void GetTrackedAreaGeometry(dynamic_array<Vector3f>& points) override { TryGetBoundaryGeometry(&points, 1); }
    // The distance between the tracked left and right eyes (nodes 0 and 1); 0 without a
    // tracking state or while both are at the same place.
    float GetTrackedEyeSeparation() override;
    float GetRenderScale() override { return m_RenderScale; }
    // Stereo cameras.
    void GetEyeViewMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out) override;
    void GetEyeProjectionMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out) override;
    void GetCullingViewAndProjection(const Camera& camera, Matrix4x4f& view, Matrix4x4f& projection) override;
    float GetEyeAspect(const Rectf& viewport) override;
    Rectf GetEyeViewport() override { return EyeViewport(0); }
    // Double-wide (mode 1): the eye's half, the rect at half its width and x = (eye + x) / 2.
    bool GetSinglePassEyeViewport(int32_t eye, int32_t mode, const Rectf& in, Rectf& out) override;
    // The eye's viewport inside its texture as scale (width, height) and offset (x, y):
    // the back end's when it gives one, else the render viewport scale at (0, 0).
    void GetEyeTextureScaleOffset(int32_t eye, float scaleOffset[4]) override;
    bool GetStereoSeparation(float& separation) override;
    bool RendersBothEyesInOnePass() override;
    // Before a stereo camera culls: the back end hears event 7 with the combined flag.
    void NotifyStereoCulling(Camera& camera, bool combined) override;
    void BeginEye(Camera& camera, int32_t eye) override;
    void EndEye(Camera& camera, int32_t eye) override;
    Rectf EyeViewport(int32_t eye) const;
    float GetEffectiveRenderViewportScale() const;
    bool IsRenderingEye() const { return m_CurrentEye >= 0; }
    // What the graphics device hears when it asks whether its viewport covers its whole
    // target: yes while it renders an eye pass of a camera that covers the whole eye into
    // that eye's own texture (separate eye textures). The part of the texture outside the
    // eye viewport (a render viewport scale below 1) is never shown, so a clear may take
    // all of it; a texture that holds both eyes, or another target, is left to the viewport.
    bool IsViewportFullEyeTarget(const GfxDevice& device) const;
    void SetFovZoomFactor(float factor) { m_FovZoomFactor = factor > 1.0f ? factor : 1.0f; }
    float GetFovZoomFactor() const { return m_FovZoomFactor; }
    uint8_t GetMirrorViewMode() override { return uint8_t(m_Backend.mirrorMode); }
    // The eyes into the game window (or the mirror override), as the back end's mirror
    // mode shows them; at the end of a frame's rendering.
    void DrawMirrorView() override;
    // Hiding or showing the device's view in the window: the window is cleared once at
    // the next late update, the back end hears event 14 and analytics the mirror mode.
    void SetShowDeviceView(bool show);
    bool IsMirrorClearPending() const { return m_MirrorClearPending != 0; }
    // The back end's occlusion mesh over the current eye, scaled by the mask scale (at
    // least 1) about the eye's centre; drawn only inside an eye pass of a default eye
    // viewport and unless a graphics plug-in draws it (query 4).
    void DrawOcclusionMesh() override;
    bool GetUseOcclusionMesh() const { return m_UseOcclusionMesh != 0; }
    void SetUseOcclusionMesh(bool use) { m_UseOcclusionMesh = use ? 1 : 0; }
    float GetOcclusionMaskScale() const { return m_OcclusionMaskScale; }
    void SetOcclusionMaskScale(float scale);
    // Whether the eye viewport is the whole render viewport scale of the texture.
    bool HasDefaultEyeViewport() const;
    // Cameras whose pose scripts drive themselves (by camera instance id); the list is
    // emptied when the device starts and when it shuts down. An id of no object is
    // ignored.
    void DisableAutoCameraTracking(int32_t cameraInstanceID, bool disable);
    bool IsAutoCameraTrackingDisabled(int32_t cameraInstanceID) const;
    // A camera stack that draws into the eye textures asks again for them when the
    // quality level's anti-aliasing differs from theirs: in VR mode, for a camera that
    // takes multisampling. The form without a camera asks only about the stack.
    // The quality level's sample count is the one the stack itself uses (1 on a device
    // without multisampled render textures, at most 8), not the level's raw value: eye
    // textures made on such a device have 1 sample, and the raw value would rebuild them
    // every frame.
    void CheckAntiAliasing(const Camera* camera) override;
    void CheckAntiAliasing();
    // The quality level's anti-aliasing or vertical sync changed: the eye textures are
    // made again, with the new sample count, at the next late update.
    void NotifySettingsChanged() override { m_EyeTexturesInvalid = 1; }
    bool AreEyeTexturesInvalid() const { return m_EyeTexturesInvalid != 0; }
    // The graphics device made or destroys a surface of a device eye texture: the back
    // end may give it a native texture of its own (answered; 0 for none). fullRender
    // (may be null) tells whether cameras may render straight into it.
    uint32_t CreateEyeSurfaceTexture(uint32_t currentTextureID, RenderSurfaceBase* surface, bool* fullRender, void* native);
    bool ReleaseEyeSurfaceTexture(RenderSurfaceBase* surface);
    void SetMirrorOverride(RenderTexture* texture) { m_MirrorOverride = texture; }
    // Eye targets the cameras drew into instead of the eye textures (left, right; one
    // texture for both eyes when right is null or the same): with resolveColour their
    // multisampled colour is resolved into the current eye textures; the depth is copied
    // after when the back end takes eye depth.
    void ResolveStereoTargets(RenderTexture* left, RenderTexture* right, bool resolveColour);
    // A stack whose cameras drew into its own multisampled eye textures has them
    // resolved into the device's when it ends.
    void SetStackEyeTextures(RenderTexture* left, RenderTexture* right, bool multisampled) override;
    void EndCameraStack() override;
    void GetEyeTextureSize(int32_t& width, int32_t& height) override;
    RenderTexture* GetEyeTexture(int32_t eye) override;
    // The eye textures' description (without a manager: the eye size, 24-bit depth, one
    // 2D eye, creation flags 130); cameras' own eye textures are made like it, one per
    // eye for separate textures.
    RenderTextureDesc GetEyeTextureDesc() const;
    void GetEyeTextureDescription(int32_t& dimension, int32_t& volumeDepth, uint32_t& flags) override;
    int32_t GetEyeTexturesPerStack() override;
    // 5 (2D array) when the eye textures were asked for as an array, else 2 (2D).
    int32_t GetEyeTextureDimension() override;
    int32_t GetEyeDepthFormat() override;

private:
    void SendEvent(int32_t kind, uint32_t data);
    void SendEventFloat(int32_t kind, float data);
    void IssueRenderEvent(int32_t kind, uint32_t data);
    // Waits until the graphics thread has executed every command so far, then event 2.
    void SyncRenderThread();
    // Step one of a render event on the Vulkan device, by the back end's sync mode.
    void FlushVulkanDevice(int32_t kind);
    void FillFrameStages();
    void ClearCurrentTarget();
    bool CreateEyeTextures();
    // Deletes the eye textures after the rendering thread is done with them.
    void ReleaseEyeTexturesAndWait();
    Vector3f BoundaryDimensions(int32_t kind);
    void PollUserPresence();
    void EyeProjection(const Camera& camera, int32_t eye, float nearPlane, float farPlane, Matrix4x4f& out);
    void ApplyFovZoom(Matrix4x4f& projection) const;
    bool HasEyeTextureSets() const { return m_Backend.eyeTextureRequest.m_DeviceSetCount > 0; }
    static int32_t CameraTransformID(const Camera& camera);
    static void HandleRenderEvent(int32_t kind, uint32_t data);
    static bool AnswerViewportFullTarget(const GfxDevice& device);

    VRDeviceDescriptor m_Descriptor;
    VRDeviceBackendRecord m_Backend;
    int32_t m_SavedOrientation = 0;
    uint8_t m_Enabled = 0;
    uint8_t m_Present = 0;
    int32_t m_UserPresence = -1;
    uint8_t m_ReloadWhenPresent = 0;
    uint8_t m_Active = 0;
    uint8_t m_EyeRenderingEnabled = 1;
    uint8_t m_MirrorClearPending = 0;
    uint8_t m_AdapterNotChosen = 0;
    VRLoadingScreen* m_LoadingScreen = nullptr;
    VRLoadingScreen* (*m_LoadingScreenFactory)() = nullptr;
    VRLoadingScreenPoseCallback m_LoadingScreenHook = nullptr;
    uint8_t m_ShowDeviceView = 1;
    uint8_t m_UseOcclusionMesh = 1;
    float m_OcclusionMaskScale = 1.0f;
    std::unordered_map<int32_t, uint32_t, std::hash<int32_t>, std::equal_to<int32_t>,
        LabelAllocator<std::pair<const int32_t, uint32_t>, kMemHashMap>>
        m_NoAutoTrackingCameras;
    uint8_t m_EyeTexturesInvalid = 0;
    RenderTexture* m_MirrorOverride = nullptr;
    RenderTexture* m_StackEyeTextures[2] = {};
    bool m_StackEyesMultisampled = false;
    EyeTextureManager* m_EyeTextures = nullptr;
    VRTrackingState* m_Tracking = nullptr;
    uint8_t m_SubmitDepth = 1;
    int32_t m_CurrentEye = -1;
    // Set by BeginEye when the camera covers the whole eye.
    uint8_t m_EyePassCoversEye = 0;
    float m_FovZoomFactor = 1.0f;
    float m_RenderScale = 1.0f;
    float m_RenderViewportScale = 1.0f;
    uint32_t m_PendingFrameFence = 0;
    uint8_t m_DevicePauseRequest = 0;
    int32_t m_DevicePauseLevel = 0;
    int32_t m_AppPauseLevel = 0;
    uint8_t m_ViewportScaleChangeAllowed = 1;
    uint8_t m_RenderViewportScaleSupported = 1;
    uint8_t m_AudioOutputId[16] = {};
    uint8_t m_AudioInputId[16] = {};
};
