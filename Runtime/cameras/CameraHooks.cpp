/*
 * Lets the texture, renderer, quality, scene-load and material code reach the cameras through
 * function pointers. InstallCameraHooks fills the hook tables and hands them over; the local
 * functions above it are what those tables call back into. They look up the current camera, the
 * screen manager or the camera manager at each call and keep no state of their own, so they can be
 * installed before those objects exist. Where the object is absent, a query returns false or zero
 * and an action does nothing.
 */
#include "Runtime/cameras/CameraHooks.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/GrabPassTextures.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/LegacyEffectHooks.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/ScriptablePipeline.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/renderers/RenderNodeQueue.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/renderers/RendererHooks.h"
#include "Runtime/scenes/SceneLoadOperation.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/TextureHooks.h"

#include <cstdint>

namespace
{
// On false the rectangle is left as the caller passed it, so the result must be checked before it
// is used.
bool CurrentCameraPixelRect(RectInt& rect)
{
    const Camera* camera = GetCurrentCameraPtr();
    if (camera == nullptr)
        return false;
    rect = camera->GetPixelRectRounded();
    return true;
}

// Gives a viewport only while the current camera renders in stereo. For a target that is not an
// eye texture the camera's own pixel rectangle is used, and width and height play no part.
bool CurrentStereoCameraViewport(const RenderTexture* first, bool eyeTarget, int32_t width, int32_t height, RectInt& rect)
{
    const Camera* camera = GetCurrentCameraPtr();
    if (camera == nullptr || !camera->GetStereoEnabled())
        return false;
    if (!eyeTarget)
    {
        rect = camera->GetPixelRectRounded();
        return true;
    }
    const Rectf eye = camera->GetNormalizedViewportRect(first, true);
    // The normalised eye rectangle is scaled to the target's size before rounding: x 0.5 and width
    // 0.5 on a target 2000 wide give x 1000 and width 1000.
    rect = RoundRectToPixels(Rectf{eye.x * float(width), eye.y * float(height), eye.width * float(width), eye.height * float(height)});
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

size_t ProjectorCount()
{
    const CameraManager* cameras = GetCameraManagerPtr();
    return cameras != nullptr ? cameras->GetProjectors().size() : 0;
}

// Writes one node per accepted projector from index first onwards and returns how many were
// written. With first = 10 and three projectors of which the second is refused, nodes 10 and 11
// are filled and the result is 2.
uint32_t PrepareProjectorNodes(RenderNodeQueue& queue, uint32_t first, PageAllocatorCursor& cursor)
{
    CameraManager* cameras = GetCameraManagerPtr();
    const auto prepareProjector = GetLegacyEffectHooks().prepareProjectorRenderNode;
    if (cameras == nullptr || cameras->GetProjectors().empty() || prepareProjector == nullptr)
        return 0;
    const auto drawProjector = GetLegacyEffectHooks().drawProjectorExtraNode;
    uint32_t total = first;
    dynamic_array<RenderNode>& nodes = queue.GetNodeArray();
    for (const CameraManager::ProjectorEntry& entry : cameras->GetProjectors())
    {
        // The slot has to exist before the prepare call, which is given its index. The array is
        // not shrunk after a refusal, so its size can exceed the nodes in use by one; the returned
        // count is what tells them apart.
        if (nodes.size() <= total)
            nodes.resize_uninitialized(total + 1);
        // A refusal leaves total as it is, so the next projector takes the same slot and the nodes
        // stay contiguous.
        if (!prepareProjector(entry.key, total, *entry.projector, queue, cursor))
            continue;
        // The render loops draw only the renderers' nodes; the projector's node is drawn
        // by a before-queue callback at its render queue, which the forward loop and
        // DrawRenderers run when their drawing reaches that queue.
        if (drawProjector != nullptr)
            queue.AddExtraNode(RenderExtraNode{1, entry.key, drawProjector, reinterpret_cast<void*>(uintptr_t(total))});
        // Advances only after the extra node has stored the index; its user-data pointer carries
        // that number, not an address.
        ++total;
    }
    return total - first;
}

// After a scene load: the temporary render textures nothing uses any more go, and the
// device sets every state again at its next draw.
void ReleaseRenderStateAfterLoad()
{
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->GarbageCollect(0);
    if (IsGfxDevice())
        GetGfxDevice()->InvalidateState();
}

// The stack being rendered forgets a target texture that goes away.
void ForgetDestroyedStackTarget(RenderTexture* texture)
{
    CameraManager* cameras = GetCameraManagerPtr();
    CameraStackState* state = cameras != nullptr ? cameras->GetCurrentStackState() : nullptr;
    // Compares with the stack's present target, so destroying another texture leaves it alone.
    if (state != nullptr && state->GetTargetTexture() == texture)
        state->SetTargetTexture(nullptr);
}

void ReapplyScreenResolution()
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ReapplyResolution();
    if (VRDeviceModuleInterface* device = GetVRDeviceModule())
        device->NotifySettingsChanged();
}
} // namespace

void InstallCameraHooks()
{
    TextureHooks hooks;
    hooks.currentCameraPixelRect = CurrentCameraPixelRect;
    hooks.currentStereoCameraViewport = CurrentStereoCameraViewport;
    hooks.screenSize = ScreenSize;
    hooks.renderTextureReleased = Camera::OnRenderTextureReleased;
    hooks.renderSurfaceReleased = Camera::OnRenderSurfaceReleased;
    hooks.renderTextureDestroyed = ForgetDestroyedStackTarget;
    hooks.renderBufferPoolCreated = InstallGrabPassHandler;
    hooks.renderBufferPoolEmptied = ResetGrabPassTextures;
    hooks.blitTexture = BlitTexture;
    hooks.blitWithMaterial = BlitWithMaterial;
    hooks.getBlitMaterial = GetBlitMaterial;
    // Installed ahead of the pool check below: a pool that already exists is handled there, a
    // later one through renderBufferPoolCreated.
    SetTextureHooks(hooks);
    // A pool made before the cameras registered lends the grab passes its textures too.
    if (GetRenderBufferManagerPtr() != nullptr)
        InstallGrabPassHandler();
    RendererHooks rendererHooks;
    rendererHooks.currentCameraWorldToCamera = CurrentCameraWorldToCamera;
    rendererHooks.projectorCount = ProjectorCount;
    rendererHooks.prepareProjectorNodes = PrepareProjectorNodes;
    SetRendererHooks(rendererHooks);
    QualitySettings::SetBackBufferRefresh(ReapplyScreenResolution);
    SetPrepareSceneForRenderingFunction(PrepareSceneForRendering);
    SetReleaseRenderStateAfterLoadFunction(ReleaseRenderStateAfterLoad);
    SetFinishDeviceJobsBeforeUnloadFunction(SyncGfxDevicePendingJobs);
    // Passes the function itself rather than a material, so the default can be looked up when it
    // is needed instead of being fixed here.
    Material::SetRenderPipelineMaterialSource(GetRenderPipelineDefaultMaterial);
}
