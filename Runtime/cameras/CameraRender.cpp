#include "Runtime/cameras/CameraRender.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CullResults.h"

CameraRenderingParams::CameraRenderingParams(const Camera& camera)
    : viewMatrix(camera.GetWorldToCameraMatrix())
    , projectionMatrix(camera.GetProjectionMatrix())
    , worldPosition(camera.GetCameraToWorldMatrix().GetPosition())
{
}

void DefaultRenderLoopCallbacks::Render(Camera&, int32_t, CullResults&) {}

RenderLoopCallbacks& GetDefaultRenderLoopCallbacks()
{
    static DefaultRenderLoopCallbacks callbacks;
    return callbacks;
}

void RegisterCameraPreRenderCallback(CameraPreRenderCallback, void*) {}
void UnregisterCameraPreRenderCallback(CameraPreRenderCallback, void*) {}
void SetCameraScriptCallbacks(const CameraScriptCallbacks&) {}

uint32_t CalculateCameraClearMask(uint32_t, bool, bool, bool)
{
    return 7;
}

void Camera::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
}
void Camera::AddToManager() {}
void Camera::RemoveFromManager() {}
void Camera::CustomCull(CullResults&, uint32_t) {}
void Camera::StandaloneCull(Shader*, const char*, CullResults&) {}
void Camera::Cull(const CameraCullingRequest&, CullResults&, bool) {}
void Camera::CullScene(const CameraCullingRequest&, CullResults&) {}
bool Camera::SendPreCullEvents(const CameraCullingRequest&)
{
    return true;
}
void Camera::FillCullingParameters(SceneCullingParameters&) const {}
void Camera::Render(CullResults&, ShaderPassContext&, uint32_t, RenderLoopCallbacks&, void (*)()) {}
void Camera::RenderWithDefaultCallbacks(CullResults& results, ShaderPassContext& context, uint32_t renderFlags, void (*extraCallback)())
{
    Render(results, context, renderFlags, GetDefaultRenderLoopCallbacks(), extraCallback);
}
void Camera::DoRender(CullResults&, uint32_t, RenderLoopCallbacks&) {}
void Camera::SendPostRenderEvents(uint32_t) {}
void Camera::RenderFlaresAndHalos(ShaderPassContext&, void (*)()) {}
void Camera::RenderGUILayer() {}
void Camera::CleanupAfterRender(CullResults*) {}
void Camera::SetupRender(ShaderPassContext&, uint32_t) {}
void Camera::SetupRenderWithParams(ShaderPassContext&, const CameraRenderingParams&, uint32_t) {}
void Camera::SetupCurrent(ShaderPassContext&) {}
void Camera::SetCameraShaderProps(ShaderPassContext&) {}
void Camera::SetRenderBufferStereoMode() const {}
void Camera::Clear(bool) {}
void Camera::RenderSkybox() {}
void Camera::UpdateVelocity() {}
bool Camera::ActivateTargets()
{
    return true;
}
void Camera::ActivateTargetAndViewport() {}
void Camera::CopyTargetToIntermediate() {}
void Camera::RenderDepthTextures(CullResults&, SharedRenderData&, ShaderPassContext&, uint32_t) {}
void Camera::RenderDepthTexture(CullResults&, SharedRenderData&, ShaderPassContext&, uint32_t) {}
void Camera::RenderDepthNormalsTexture(CullResults&, SharedRenderData&, ShaderPassContext&, uint32_t) {}

void Camera::AddImageFilter(const ImageFilter& filter)
{
    m_RenderLoop->GetImageEffects().AddImageFilter(filter);
}

void Camera::RemoveImageFilter(const ImageFilter& filter)
{
    m_RenderLoop->GetImageEffects().RemoveImageFilter(filter);
}

bool Camera::HasImageFilters() const
{
    return m_RenderLoop->GetImageEffects().HasFilters();
}
