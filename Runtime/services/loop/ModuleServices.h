#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

// What the player's loop, pause and quit logic and the lower areas ask of optional
// modules and systems: only the calls they make. Each is reached through a getter
// that answers null while the module is absent, and the caller then skips the call.
// A module derives its interface from these (or takes the class over) and installs
// it from its registration function.

// The audio module (GetAudioModule): its operations in slot order. The base answers
// as the module does without a sound system (nothing, 0, false or null), so that a
// stand-in overrides only what it records.
class AudioCustomFilter;
class Camera;
class Matrix4x4f;
class MonoBehaviour;
class RenderTexture;
struct Rectf;
struct RenderSurfaceBase;
class MovieTexture;
class AudioClip;
class SoundDataProvider;
struct FMOD_GUID;
namespace FMOD
{
    class DSP;
}

class AudioModuleInterface
{
public:
    virtual ~AudioModuleInterface() = default;
    // The script-side pause of all audio.
    virtual void SetListenerPause(bool paused) { (void)paused; }
    // Whenever the player's pause state changes.
    virtual void SetPlayerPause(bool paused) { (void)paused; }
    virtual void FixedUpdate() {}
    virtual void Update() {}
    virtual uint64_t GetDSPClock() { return 0; }
    virtual int32_t GetOutputSampleRate() { return 0; }
    virtual uint32_t GetDSPBufferSize() { return 0; }
    // When a quit goes ahead.
    virtual void StopVideoTextures() {}
    virtual void UpdateVideoTextures() {}
    // When a single or first-scene load is about to destroy the scenes it replaces.
    virtual void OnSceneReplaced() {}
    virtual void PauseVideoTextures() {}
    virtual void RunVideoTextureHookA() {}
    virtual void RunVideoTextureHookB() {}
    virtual MovieTexture* CreateMovieTextureFromStream(void* downloadSource) { (void)downloadSource; return nullptr; }
    // A clip that reads a download's bytes (null when refused); the clip takes its own
    // reference to the stream.
    virtual AudioClip* CreateAudioClipFromStream(SoundDataProvider* stream, const char* url, bool realtimeStream, bool compressed, int32_t audioType)
    {
        (void)stream, (void)url, (void)realtimeStream, (void)compressed, (void)audioType;
        return nullptr;
    }
    virtual bool IsStreamingSupportedForExtension(const char* extension) { (void)extension; return false; }
    virtual FMOD::DSP* GetFilterDSP(AudioCustomFilter* filter) { (void)filter; return nullptr; }
    virtual AudioCustomFilter* CreateCustomFilter(MonoBehaviour* behaviour) { (void)behaviour; return nullptr; }
    virtual void DestroyCustomFilter(AudioCustomFilter* filter) { (void)filter; }
    virtual FMOD::DSP* GetCustomFilterDSP(AudioCustomFilter* filter) { (void)filter; return nullptr; }
    virtual void SetDSPBypass(FMOD::DSP* dsp, bool bypass) { (void)dsp, (void)bypass; }
    virtual void SpareOperation0() {}
    virtual void SpareOperation1() {}
    virtual void SpareOperation2() {}
    virtual void AwakeManager(int32_t mode) { (void)mode; }
    virtual bool SetOutputDevice(const FMOD_GUID* device) { (void)device; return false; }
    virtual void SetPreferredRecordDevice(const FMOD_GUID* device) { (void)device; }
    virtual int32_t GetNumOutputDrivers() { return 0; }
    virtual bool IsAudioDisabled() { return true; }
};

// The video module (GetVideoModule).
class VideoModuleInterface
{
public:
    virtual ~VideoModuleInterface() = default;
    // The late stage: every player presents its frame.
    virtual void PresentAll() {}
    virtual void SetPaused(bool paused) = 0;
    // The update stage: the shared reference time, the playbacks, the players.
    virtual void Update() {}
};

// The XR device module (GetVRDeviceModule): present while an XR device is in use.
class VRDeviceModuleInterface
{
public:
    virtual ~VRDeviceModuleInterface() = default;
    // Asked before every pause change; false refuses it.
    virtual bool AllowPauseStateChange(int32_t currentState, int32_t newState) = 0;
    // Told after a change to running or paused.
    virtual void SetPlayerPaused(bool paused) = 0;
    // The device wants the player to keep running without the focus.
    virtual bool WantsRunInBackground() = 0;
    // The device is active (it paces and presents frames by itself).
    virtual bool IsDeviceActive() = 0;
    // The device presents each frame itself: the player does not present the window.
    virtual bool HandlesPresent() { return false; }
    // The device paces the frames itself (active, not asking the player to pause, and its
    // back end turns vertical sync off): the swap chains present without vertical sync,
    // the threaded device's frame start does not wait for the previous present, and the
    // profiler reads GPU timer results with flags 1 instead of 3.
    virtual bool PacesPresentation() { return false; }
    // The device's settings ask for stereo rendering: the window gets a stereo GL visual.
    virtual bool IsStereoEnabled() = 0;
    // The device loads the first scene itself (through the first-scene loader below)
    // once started; the player then loads none of its own.
    virtual bool LoadsFirstScene() { return false; }
    // Starts the device in place of the player's first-scene load.
    virtual void StartInsteadOfFirstScene() {}

    // ---- What the cameras ask of the device. The defaults answer as a device that
    // leaves the cameras alone: no field of view or separation of its own, identity
    // eye matrices, an eye aspect of 1, one pass per eye, every camera rendered.
    // The device sets the field of view of the cameras it drives.
    virtual bool ControlsCameraFieldOfView() { return false; }
    // The active device takes the skybox's projection with its far plane at infinity;
    // otherwise (and while inactive) a stereo camera's sky is drawn as geometry just
    // inside the far plane.
    virtual bool SupportsInfiniteSkybox() { return false; }
    virtual float GetFieldOfView() { return 60.0f; }
    // The aspect of an eye's texture cut to the normalised viewport.
    virtual float GetEyeAspect(const Rectf& viewport) { (void)viewport; return 1.0f; }
    // The view (eye 0 left, 1 right, 2 the combined view) and the projection of an
    // eye for the camera.
    virtual void GetEyeViewMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out);
    virtual void GetEyeProjectionMatrix(const Camera& camera, int32_t eye, Matrix4x4f& out);
    // One view and projection whose frustum encloses both eyes.
    virtual void GetCullingViewAndProjection(const Camera& camera, Matrix4x4f& view, Matrix4x4f& projection);
    // A stereo camera is about to be culled: combined for one cull of both eyes (the
    // single-pass culling set-up and a single-pass stereo render), else per eye. The
    // combined culling matrices are asked for right after.
    virtual void NotifyStereoCulling(Camera& camera, bool combined) { (void)camera, (void)combined; }
    virtual void BeginEye(Camera& camera, int32_t eye) { (void)camera, (void)eye; }
    virtual void EndEye(Camera& camera, int32_t eye) { (void)camera, (void)eye; }
    // The normalised rect of the eye textures the device renders into.
    virtual Rectf GetEyeViewport();
    // An eye's part of a normalised viewport rect of a target that holds both eyes, in
    // single-pass stereo mode `mode`; false, with out left alone, where the mode gives
    // the eyes no parts of their own (the default: no single-pass layouts).
    virtual bool GetSinglePassEyeViewport(int32_t eye, int32_t mode, const Rectf& in, Rectf& out)
    {
        (void)eye, (void)mode, (void)in, (void)out;
        return false;
    }
    // The size of one eye's texture; 0 × 0 without eye textures.
    virtual void GetEyeTextureSize(int32_t& width, int32_t& height) { width = height = 0; }
    // The device's texture of an eye, null without one.
    virtual RenderTexture* GetEyeTexture(int32_t eye) { (void)eye; return nullptr; }
    // The part of an eye's texture the eye renders into, as a texture scale (x, y) and
    // offset (z, w) for sampling it: the whole texture unless the device says otherwise.
    virtual void GetEyeTextureScaleOffset(int32_t eye, float scaleOffset[4])
    {
        (void)eye;
        scaleOffset[0] = scaleOffset[1] = 1.0f;
        scaleOffset[2] = scaleOffset[3] = 0.0f;
    }
    // What the stack's own eye textures are made like: the XR device's eye-texture
    // description (its dimension, volume depth and flags are used), the number of
    // textures (1 shared by both eyes, 2 one per eye) and whether they take flags 0x804.
    virtual void GetEyeTextureDescription(int32_t& dimension, int32_t& volumeDepth, uint32_t& flags)
    {
        dimension = 2;
        volumeDepth = 1;
        flags = 0;
    }
    virtual int32_t GetEyeTexturesPerStack() { return 1; }
    // The eye textures carry depth to the device: the stack's own eye textures are made
    // with a depth texture (flags 0x804) so that it can be copied into them.
    virtual bool WantsEyeDepth() const { return false; }
    // The depth format of the eye textures (2: 24 bits).
    virtual int32_t GetEyeDepthFormat() { return 2; }
    // True, with the value, when the device reports the eyes' separation.
    virtual bool GetStereoSeparation(float& separation) { (void)separation; return false; }
    virtual bool RendersBothEyesInOnePass() { return false; }
    // A camera that renders in stereo joins the device when it wakes and when its
    // stereo eye becomes non-zero; it leaves when the eye becomes 0.
    virtual void AddCamera(Camera& camera) { (void)camera; }
    virtual void RemoveCamera(Camera& camera) { (void)camera; }
    // Whether the stereo eyes render this frame: false while the device has stopped
    // them (the back end asked the application to pause while it runs in the background);
    // the on-screen pass then draws no stereo camera.
    virtual bool IsEyeRenderingEnabled() const { return true; }
    // The texture dimension of the eye textures: 5 (2D array) or 2 (2D). Multisampled eyes
    // go straight to the device only where the matching implicit-resolve capability holds.
    virtual int32_t GetEyeTextureDimension() { return 2; }
    // Told as each camera stack begins whether its rendering path takes a render viewport
    // scale below 1 (forward does, deferred does not).
    virtual void SetRenderViewportScaleSupported(bool supported) { (void)supported; }
    // A camera stack begins with this first camera (current stack set): the device may
    // rebuild its eye textures for the quality level's anti-aliasing.
    virtual void CheckAntiAliasing(const Camera* camera) { (void)camera; }
    // The quality level's anti-aliasing or vertical sync changed and the back buffer was
    // rebuilt: the device takes the new values up (a device without eye textures of its
    // own has nothing to rebuild).
    virtual void NotifySettingsChanged() {}
    // A stack that drew into eye textures ends: the device is given the stack's own eye
    // textures (left, and right when there is one per eye; null when it drew straight
    // into the device's) and whether they are multisampled, then the last camera that
    // rendered, then the end of the stack.
    virtual void SetStackEyeTextures(RenderTexture* left, RenderTexture* right, bool multisampled)
    {
        (void)left, (void)right, (void)multisampled;
    }
    // The XR device needs nothing of the last camera: what it resolves are the textures.
    virtual void SetStackLastRenderedCamera(Camera* camera) { (void)camera; }
    virtual void EndCameraStack() {}
    // The device shows the splash screen itself (the player's splash then finishes at
    // once).
    virtual bool ShowsSplashScreen() { return false; }
    // The render loops hand the device the normalised viewport rect of the camera that
    // is about to draw (the XR device keeps its own eye viewports and takes nothing here).
    virtual void SetCameraViewportRect(const Rectf& rect) { (void)rect; }

    // ---- What the connected services report of the device. The defaults answer as
    // no device would: empty names, zero sizes and rates, no boundary, mirror mode 0.
    virtual void GetDeviceName(EngineString& name) { name.clear(); }
    virtual void GetDeviceModel(EngineString& model) { model.clear(); }
    virtual float GetRefreshRate() { return 0.0f; }
    virtual float GetAspectRatio() { return 0.0f; }
    virtual Vector3f GetPlayAreaDimensions() { return Vector3f(0.0f, 0.0f, 0.0f); }
    virtual Vector3f GetTrackedAreaDimensions() { return Vector3f(0.0f, 0.0f, 0.0f); }
    // The boundary's points as the back end gives them (it may replace the array's
    // contents); left alone without one.
    virtual void GetPlayAreaGeometry(dynamic_array<Vector3f>& points) { (void)points; }
    virtual void GetTrackedAreaGeometry(dynamic_array<Vector3f>& points) { (void)points; }
    virtual float GetRenderScale() { return 0.0f; }
    virtual uint8_t GetMirrorViewMode() { return 0; }
    // Shows the eyes in the game window; the player calls it once the cameras of the
    // main display have rendered, with the back buffer about to be presented.
    virtual void DrawMirrorView() {}
    // The interpupillary distance: how far apart the two tracked eyes are.
    virtual float GetTrackedEyeSeparation() { return 0.0f; }
    // Asked before a graphics device of the renderer is made: the adapter (or whatever
    // that device needs) the headset chose, null when it chose none.
    virtual void* GetGraphicsAdapter(int32_t renderer) { (void)renderer; return nullptr; }
    // A camera cleared its target; inside an eye pass the device masks the pixels its
    // lenses never show.
    virtual void DrawOcclusionMesh() {}

    // A graphics device made a texture-backed render surface for the device (surface
    // flag 0x400): kind 0, the surface, no data, the texture's native image and the
    // surface's own image (null when it renders into the texture's). Render thread.
    // The XR device takes its eye surfaces from the hand-over every graphics device makes
    // once the surface exists (SetVREyeSurfaceHandlers, Vulkan's too), so that this notice,
    // sent from inside Vulkan's creation, does not register a surface a second time.
    virtual void OnRenderSurfaceTextureCreated(int32_t kind, RenderSurfaceBase* surface, void* data, void* textureImage, void* surfaceImage)
    {
        (void)kind, (void)surface, (void)data, (void)textureImage, (void)surfaceImage;
    }
};

// The cluster-rendering module (GetClusterRendererModule): present while this player
// renders one part of a cluster, whose nodes show each frame together.
class ClusterRendererModuleInterface
{
public:
    virtual ~ClusterRendererModuleInterface() = default;
    // The two readiness queries: this node may start its frame as the cluster's
    // server, or as one of its clients. A frame with neither is skipped.
    virtual bool IsReadyAsServer() = 0;
    virtual bool IsReadyAsClient() = 0;
    // The node's role as scripts and cluster input see it; the defaults answer as a
    // player without a node: master, disconnected, index -1.
    virtual bool IsMaster() { return true; }
    virtual bool IsDisconnected() { return true; }
    virtual int32_t GetNodeIndex() { return -1; }
    virtual void SetNodeIndex(int32_t index) { (void)index; }
};

// The legacy networking's two game managers (the network manager and the master
// server interface), each null while the networking module is absent.
class NetworkManager
{
public:
    virtual ~NetworkManager() = default;
    // Once a frame while the world plays.
    virtual void NetworkUpdate() = 0;
    // When a quit goes ahead: connections are closed.
    virtual void NetworkShutdown() = 0;
};
NetworkManager* GetNetworkManagerPtr();
void SetNetworkManager(NetworkManager* manager);

class MasterServerInterface
{
public:
    virtual ~MasterServerInterface() = default;
    virtual void NetworkUpdate() = 0;
    virtual void NetworkShutdown() = 0;
};
MasterServerInterface* GetMasterServerInterfacePtr();
void SetMasterServerInterface(MasterServerInterface* masterServer);

// The playables and director system.
class PlayableManagerInterface
{
public:
    virtual ~PlayableManagerInterface() = default;
    virtual void SetPaused(bool paused) = 0;
};
PlayableManagerInterface* GetPlayableManagerInterface();
void SetPlayableManagerInterface(PlayableManagerInterface* manager);

class ProceduralMaterial;

// The procedural material system: it generates procedural materials' textures on a
// worker thread of its own. The materials reach it through these calls (main thread
// unless said otherwise); the defaults are those of a system that generates nothing.
class SubstanceSystem
{
public:
    virtual ~SubstanceSystem() = default;
    // The main-thread step; a non-zero mode skips the animated materials' update.
    virtual void ProcessQueue(int32_t mode) = 0;
    // Counts the loads whose Perform has begun (scene loads, on the loading thread).
    void IncrementLoadCounter() { m_LoadCounter.fetch_add(1, std::memory_order_relaxed); }
    int32_t GetLoadCounter() const { return m_LoadCounter.load(std::memory_order_relaxed); }
    // Returns once no generation is queued or running (any thread; only the main thread
    // processes meanwhile).
    virtual void WaitUntilIdle() {}
    virtual bool IsBusy() const { return false; }
    // Queues a generation (clearCache false) or a cache clear of the material.
    virtual void QueueSubstance(ProceduralMaterial& /*material*/, bool /*clearCache*/) {}
    // As QueueSubstance, unless the material is broken.
    virtual void QueueSubstanceUnlessSkipped(ProceduralMaterial& /*material*/, bool /*clearCache*/) {}
    virtual void QueueClearCache(ProceduralMaterial& /*material*/) {}
    // Queues linking; true only when a link of the material already waits.
    virtual bool QueueLink(ProceduralMaterial& /*material*/) { return false; }
    virtual void RegisterAnimated(ProceduralMaterial& /*material*/) {}
    virtual void UnregisterAnimated(int32_t /*materialInstanceID*/) {}
    // Forgets that the material's generations read texture inputs on its engine handle
    // (the material lets go of the handle).
    virtual void ForgetTextureInputUse(const ProceduralMaterial& /*material*/) {}
    // Returns once the material has no generation pending.
    virtual void WaitForMaterial(const ProceduralMaterial& /*material*/) {}
    // Drops the generations queued so far.
    virtual void CancelQueuedGenerations() {}
    virtual void SetProcessorUsage(int32_t /*mode*/) {}
    virtual int32_t GetProcessorUsage() const { return 1; }

private:
    std::atomic<int32_t> m_LoadCounter{0};
};
SubstanceSystem* GetSubstanceSystem();
void SetSubstanceSystem(SubstanceSystem* system);

// How a module that takes over the first scene loads it: the player's load of the
// build's first scene (asynchronous: the queued operation with one reference for the
// caller; synchronous: loaded, null). The player installs it before handing the first
// scene over; null before.
class AsyncOperation;
typedef AsyncOperation* (*FirstSceneLoader)(bool asynchronous);
void SetFirstSceneLoader(FirstSceneLoader loader);
FirstSceneLoader GetFirstSceneLoader();
