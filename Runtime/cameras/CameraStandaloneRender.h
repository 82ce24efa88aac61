#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstdint>

class Camera;
class CameraStackState;
struct CullResults;
struct ShaderPassContext;

// What a render on demand (a script's Camera.Render, a cubemap face) changes and puts
// back: the device's viewport, scissor, sRGB write, active render texture and
// matrices, the camera manager's current camera and stack state, and the global
// "_CameraDepthTexture" and "_CameraDepthNormalsTexture" with their companions.
// Lives on the stack of one render. Main thread.
class SavedCameraRenderState
{
public:
    SavedCameraRenderState() : m_DepthTextures(kMemCamera) {}
    SavedCameraRenderState(const SavedCameraRenderState&) = delete;
    SavedCameraRenderState& operator=(const SavedCameraRenderState&) = delete;

    void Save(const ShaderPassContext& globals);
    // Makes the saved camera current again (set up without touching the targets),
    // then the target, sRGB write, viewport, scissor, matrices and global textures.
    void Restore(ShaderPassContext& globals);

private:
    RectInt m_Viewport = {};
    RectInt m_ScissorRect = {};
    bool m_ScissorEnabled = false;
    bool m_SRGBWrite = false;
    // 0 for the back buffer or no camera.
    int32_t m_ActiveRenderTexture = 0;
    int32_t m_CurrentCamera = 0;
    CameraStackState* m_CurrentStackState = nullptr;
    Matrix4x4f m_WorldMatrix;
    Matrix4x4f m_ViewMatrix;
    Matrix4x4f m_ProjectionMatrix;
    // Only the two depth textures, as the global sheet held them.
    ShaderPropertySheet m_DepthTextures;
};

// What renders a stereo camera's eyes once Camera::RenderStereo has culled and set
// up each one.
class StereoRenderCallbacks
{
public:
    virtual void Render(Camera* camera, CullResults* results, uint32_t renderFlags) = 0;
    virtual ~StereoRenderCallbacks() = default;
};

// The camera manager's: the camera's built-in render with the global shader
// properties; nothing for a null camera or null results.
class CameraManagerStereoRenderCallbacks final : public StereoRenderCallbacks
{
public:
    void Render(Camera* camera, CullResults* results, uint32_t renderFlags) override;
};
