// The frame's two camera passes: the off-screen cameras, then the on-screen cameras of
// each active display, stack by stack. While a pass runs the camera lists stay as
// they are; changes made meanwhile apply at its end.

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/ReflectionProbe.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraDisplays.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CameraStandaloneRender.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/cameras/ScriptablePipeline.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/ShaderPassContext.h"

namespace
{
Camera* ResolveListedCamera(int32_t id)
{
    Object* object = InstanceIDToObject(id);
    return object != nullptr && object->IsDerivedFrom(&Camera::s_TypeRecord) ? static_cast<Camera*>(object) : nullptr;
}

// Before a camera culls: the renderers' queued additions and removals, and the
// occlusion nodes rebuilt when that is pending (occlusion data released this frame).
void UpdateRendererRegistryForCamera()
{
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        registry->UpdateBeforeRender();
}

// Additions and removals of renderers queued while the last camera culled.
void FlushRendererRegistry()
{
    if (RendererRegistry* registry = GetRendererRegistryPtr())
        registry->ApplyPendingChanges();
}

// Whether the on-screen pass for the display draws the camera.
bool DrawsOnDisplay(const Camera& camera, int32_t displayIndex)
{
    const int32_t target = camera.GetTargetDisplay();
    return (displayIndex == -1 || target == displayIndex) && IsCameraDisplayActive(target);
}

// Culls the camera and, while it stays enabled, renders it into its stack's target.
void CullAndRender(Camera& camera, CameraExtraRenderCallback callback)
{
    // Nothing renders before graphics start (the global shader values come with them).
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (globals == nullptr)
        return;
    CullResults results;
    camera.CustomCull(results, 0);
    if (!camera.GetEnabled())
        return;
    camera.UpdateVelocity();
    camera.RenderWithDefaultCallbacks(results, *globals, kRenderFlagSetRenderTarget, callback);
    if (IntermediateRendererManager* manager = GetIntermediateRendererManager())
        manager->ClearList(camera.GetInstanceID());
}

// A stereo camera of the on-screen pass renders eye by eye through the XR device,
// when there is one and its eyes render this frame; otherwise it draws nothing.
void RenderStereoCamera(Camera& camera)
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (xr == nullptr || !xr->IsEyeRenderingEnabled())
        return;
    CameraManagerStereoRenderCallbacks callbacks;
    camera.RenderStereo(kRenderFlagSetRenderTarget, 0, &callbacks);
    if (IntermediateRendererManager* manager = GetIntermediateRendererManager())
        manager->ClearList(camera.GetInstanceID());
}
} // namespace

void CameraManager::ClearIntermediateRenderers()
{
    if (IntermediateRendererManager* manager = GetIntermediateRendererManager())
        manager->ClearAll();
}

void CameraManager::RenderStacks(
    const dynamic_array<int32_t>& cameraIds, bool onscreen, int32_t displayIndex, CameraExtraRenderCallback callback)
{
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    BuildCameraStacks(cameraIds, stacks);
    for (size_t i = 0; i < stacks.size(); ++i)
    {
        const CameraStack& stack = stacks[i];
        CameraStackState state;
        SetCurrentStackState(&state);
        state.BeginStack(stack, i == 0);
        for (int32_t id : stack.cameraIds)
        {
            Camera* camera = ResolveListedCamera(id);
            if (camera == nullptr || !camera->GetEnabled())
                continue;
            if (onscreen && !DrawsOnDisplay(*camera, displayIndex))
                continue;
            UpdateRendererRegistryForCamera();
            state.SetCurrentCamera(camera);
            SetCurrentCameraId(camera);
            if (onscreen && camera->GetStereoEnabled())
                RenderStereoCamera(*camera);
            else
                CullAndRender(*camera, onscreen ? callback : nullptr);
            // The draws queued for this camera (canvas batches among them) were for
            // this render.
            if (IntermediateRendererManager* intermediates = GetIntermediateRendererManager(); intermediates != nullptr && id != 0)
                intermediates->ClearList(id);
            FlushRendererRegistry();
        }
        state.EndStack();
        state.ReleaseTextures();
        SetCurrentStackState(nullptr);
    }
}

void CameraManager::RenderOffscreenCameras()
{
    // With a scriptable pipeline the off-screen cameras go to it with the display's
    // (RenderCameras), and the probes' refreshes do not run.
    if (GetActiveRenderPipelineAsset() != nullptr)
        return;
    // The off-screen cameras, then the reflection probes' refreshes of the frame, both
    // inside the pass: cameras the captures' callbacks add or remove wait for its end.
    m_Rendering = true;
    RenderStacks(m_OffscreenCameras, false, -1, nullptr);
    if (ReflectionProbeManager* probes = GetReflectionProbeManager())
        probes->Update();
    m_Rendering = false;
    ApplyPendingChanges();
}

void CameraManager::RenderCameras(int32_t displayIndex, CameraExtraRenderCallback callback)
{
    if (GetActiveRenderPipelineAsset() != nullptr)
    {
        // Every camera of the display, on-screen ones first, to the pipeline at once;
        // the lists are not marked as rendering, so their changes apply at once.
        dynamic_array<Camera*> cameras(kMemTempAlloc);
        for (const dynamic_array<int32_t>* list : {&m_OnscreenCameras, &m_OffscreenCameras})
            for (int32_t id : *list)
                if (Camera* camera = ResolveListedCamera(id); camera != nullptr && DrawsOnDisplay(*camera, displayIndex))
                    cameras.push_back(camera);
        UpdateRendererRegistryForCamera();
        RenderWithScriptablePipeline(cameras, nullptr, nullptr);
        FlushRendererRegistry();
        return;
    }
    m_Rendering = true;
    RenderStacks(m_OnscreenCameras, true, displayIndex, callback);
    m_Rendering = false;
    ApplyPendingChanges();
}
