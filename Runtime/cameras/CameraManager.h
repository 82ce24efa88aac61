#pragma once

#include <cstdint>

class Camera;
class CameraStackState;

// The cameras of the loaded scenes and the work the player loop asks of them. The
// camera system installs its manager at engine start; until it does the getter answers
// null and the stages that use it do nothing. Main thread only.
class CameraManager
{
public:
    virtual ~CameraManager() = default;
    // The per-frame camera check at the frame start: true when cameras have work this
    // frame (UpdateCameras then does it).
    virtual bool NeedsCameraUpdate() = 0;
    virtual void UpdateCameras() = 0;
    // In batch mode, where nothing renders, the renderers kept between the frame's
    // cameras are dropped at the frame end.
    virtual void ClearIntermediateRenderers() = 0;
    // The screen's size changed: every camera that follows the screen's aspect
    // recomputes its aspect ratio.
    virtual void UpdateScreenAspects() = 0;

    // A camera joins or leaves the manager's lists (each call moves it to its place by
    // depth and target); during a camera pass the change waits for the pass end. Called
    // by the camera's AddToManager, RemoveFromManager and Awake.
    virtual void AddCamera(Camera* camera) { (void)camera; }
    virtual void RemoveCamera(Camera* camera) { (void)camera; }
    // After a camera renders: "OnRenderObject" of every script that asked for it.
    virtual void InvokeOnRenderObject() {}

    // The camera that is rendering (render textures sized after it, grab passes), or
    // null. Set by whoever renders a camera, cleared when it is done.
    Camera* GetCurrentCamera() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = camera; }
    // The state of the camera stack rendering now (its shared textures), or null.
    CameraStackState* GetCurrentStackState() const { return m_CurrentStackState; }
    void SetCurrentStackState(CameraStackState* state) { m_CurrentStackState = state; }

private:
    Camera* m_CurrentCamera = nullptr;
    CameraStackState* m_CurrentStackState = nullptr;
};

CameraManager* GetCameraManagerPtr();
// Does not take ownership; null removes the manager.
void SetCameraManager(CameraManager* manager);

// Frames in which the cameras had work, counted before the work is done; read by the
// systems that pace their own updates by rendered frames.
uint32_t GetRenderedFrameCount();
void IncrementRenderedFrameCount();

// The per-frame scene preparation before the cameras render: the renderer types'
// prepare callbacks, then the renderers' bounds are brought up to date.
void PrepareSceneForRendering();
