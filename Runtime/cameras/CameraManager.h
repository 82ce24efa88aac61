#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class Camera;
class CameraStackState;
class Projector;

// The extra callback of an on-screen pass's camera renders (the screen capture's
// re-render passes one; CameraRender.h); null for none.
typedef void (*CameraExtraRenderCallback)();

// The registry of the enabled cameras and the per-frame camera passes. Cameras sit in
// two lists by ascending depth (on-screen, and off-screen for cameras with a target
// texture), held as instance ids and resolved at each use; list changes made while a
// pass renders wait for its end. It also knows the camera rendering now, the
// projectors by render queue and the OnRenderObject receivers. The graphics settings'
// class start-up makes the one manager (CreateCameraManager); until then the getter
// answers null and the stages that use it do nothing. The per-frame hooks are virtual
// so that tests can stand in for the manager. Main thread only.
class CameraManager
{
public:
    CameraManager();
    virtual ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // The per-frame camera check at the frame start: true when a camera uses motion
    // vectors (UpdateCameras then keeps every camera's matrices as the previous ones).
    virtual bool NeedsCameraUpdate() { return AnyCameraUsesMotionVectors(); }
    virtual void UpdateCameras() { UpdatePreviousMatrices(); }
    // In batch mode, where nothing renders, the renderers kept between the frame's
    // cameras are dropped at the frame end.
    virtual void ClearIntermediateRenderers();
    // The screen's size changed: every camera that follows the screen's aspect
    // recomputes its aspect ratio.
    virtual void UpdateScreenAspects() { ResetCameraAspects(); }

    // ---- Registration (null cameras count as id 0); virtual, like the hooks, for
    // the tests' stand-ins. Called by the camera's AddToManager, RemoveFromManager
    // and Awake.
    virtual void AddCamera(Camera* camera);
    virtual void RemoveCamera(Camera* camera);
    // Removals, then additions, that waited for the end of a pass.
    void ApplyPendingChanges();
    const dynamic_array<int32_t>& GetOnscreenCameras() const { return m_OnscreenCameras; }
    const dynamic_array<int32_t>& GetOffscreenCameras() const { return m_OffscreenCameras; }
    bool IsRendering() const { return m_Rendering; }

    // ---- The camera rendering now (render textures sized after it, grab passes)
    // Resolves the current id; null for none or a camera that no longer exists.
    Camera* GetCurrentCamera() const;
    void SetCurrentCamera(Camera* camera, CameraStackState* state);
    // The camera alone; the stack state stays.
    void SetCurrentCameraId(Camera* camera);
    void SetCurrentCamera(Camera* camera) { SetCurrentCameraId(camera); }
    // The state of the camera stack rendering now (its shared textures), or null.
    CameraStackState* GetCurrentStackState() const { return m_CurrentStackState; }
    void SetCurrentStackState(CameraStackState* state) { m_CurrentStackState = state; }

    // ---- Projectors, visited by ascending key (their render queue, Projector.h);
    // equal keys in the order of addition.
    struct ProjectorEntry
    {
        int32_t key;
        Projector* projector;
    };
    void AddProjector(Projector* projector);
    // Every entry of the projector.
    void RemoveProjector(Projector* projector);
    const dynamic_array<ProjectorEntry>& GetProjectors() const { return m_Projectors; }

    // After a camera renders: "OnRenderObject" of every receiver; receivers that leave
    // or join during the calls are handled.
    virtual void InvokeOnRenderObject();

    // ---- Operations over every listed camera (on-screen list first)
    void UpdatePreviousMatrices();
    // An enabled camera whose depth texture mode has the motion-vectors bit.
    bool AnyCameraUsesMotionVectors() const;
    void ResetCameraAspects();

    // ---- The frame's passes
    // Every off-screen camera, stack by stack.
    virtual void RenderOffscreenCameras();
    // The on-screen cameras of one display (-1: any display) that is active.
    virtual void RenderCameras(int32_t displayIndex, CameraExtraRenderCallback callback);

private:
    void RenderStacks(const dynamic_array<int32_t>& cameraIds, bool onscreen, int32_t displayIndex,
        CameraExtraRenderCallback callback);

    int32_t m_CurrentCamera = 0;
    CameraStackState* m_CurrentStackState = nullptr;
    dynamic_array<int32_t> m_OnscreenCameras;
    dynamic_array<int32_t> m_OffscreenCameras;
    dynamic_array<int32_t> m_PendingAdditions;
    dynamic_array<int32_t> m_PendingRemovals;
    bool m_Rendering = false;
    dynamic_array<ProjectorEntry> m_Projectors;
};

CameraManager* GetCameraManagerPtr();
// The installed manager; only where one must exist.
CameraManager& GetCameraManager();
// Does not take ownership; null removes the manager.
void SetCameraManager(CameraManager* manager);
// The engine's own manager: made and installed by the graphics settings' class
// start-up, destroyed (and uninstalled when installed) by its clean-up.
void CreateCameraManager();
void DestroyCameraManager();

// Frames in which the cameras had work, counted before the work is done; read by the
// systems that pace their own updates by rendered frames.
uint32_t GetRenderedFrameCount();
void IncrementRenderedFrameCount();

// The per-frame scene preparation before the cameras render: the renderer types'
// prepare callbacks, then the renderers' bounds are brought up to date.
void PrepareSceneForRendering();
