#include "Runtime/cameras/CameraHooks.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/GrabPassTextures.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/TextureHooks.h"

namespace
{
bool CurrentCameraPixelRect(RectInt& rect)
{
    const Camera* camera = GetCurrentCameraPtr();
    if (camera == nullptr)
        return false;
    rect = camera->GetPixelRectRounded();
    return true;
}

bool ScreenSize(int32_t& width, int32_t& height)
{
    const ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return false;
    width = screen->GetWidth();
    height = screen->GetHeight();
    return true;
}

bool CurrentCameraWorldToCamera(Matrix4x4f& worldToCamera)
{
    const Camera* camera = GetCurrentCameraPtr();
    if (camera == nullptr)
        return false;
    worldToCamera = camera->GetWorldToCameraMatrix();
    return true;
}

void ReapplyScreenResolution()
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ReapplyResolution();
}
} // namespace

void InstallCameraHooks()
{
    TextureHooks hooks;
    hooks.currentCameraPixelRect = CurrentCameraPixelRect;
    hooks.screenSize = ScreenSize;
    hooks.renderTextureReleased = Camera::OnRenderTextureReleased;
    hooks.renderSurfaceReleased = Camera::OnRenderSurfaceReleased;
    hooks.renderBufferPoolCreated = InstallGrabPassHandler;
    hooks.renderBufferPoolEmptied = ResetGrabPassTextures;
    hooks.blitTexture = BlitTexture;
    hooks.blitWithMaterial = BlitWithMaterial;
    hooks.getBlitMaterial = GetBlitMaterial;
    SetTextureHooks(hooks);
    // A pool made before the cameras registered lends the grab passes its textures too.
    if (GetRenderBufferManagerPtr() != nullptr)
        InstallGrabPassHandler();
    RendererHooks rendererHooks;
    rendererHooks.currentCameraWorldToCamera = CurrentCameraWorldToCamera;
    SetRendererHooks(rendererHooks);
    QualitySettings::SetBackBufferRefresh(ReapplyScreenResolution);
    SetPrepareSceneForRenderingFunction(PrepareSceneForRendering);
}
