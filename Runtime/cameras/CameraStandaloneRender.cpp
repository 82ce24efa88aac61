// Renders outside the camera manager's passes: a camera rendered at once (scripts,
// probes, cubemap faces) with the device and manager state saved around it, and the
// per-eye sequence of a stereo camera under an XR device.

#include "Runtime/cameras/CameraStandaloneRender.h"
#include "Runtime/cameras/ScriptablePipeline.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/services/loop/PlayerLoop.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/utilities/CallbackRegistry.h"

namespace
{
FastPropertyName s_SavedStateDepthTexture("_CameraDepthTexture");
FastPropertyName s_SavedStateDepthNormalsTexture("_CameraDepthNormalsTexture");

// Turns a saved id back into an object, giving null for id 0, for an object destroyed since, and
// for one of another type.
template<class T>
T* ResolveSavedObject(int32_t instanceID)
{
    Object* object = instanceID != 0 ? InstanceIDToObject(instanceID) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}
} // namespace

// The camera and the active texture are kept as ids, because the render in between can run
// callbacks that destroy them; Restore then sees null instead of a stale pointer. The stack state
// is a plain pointer and has to outlive the render.
void SavedCameraRenderState::Save(const ShaderPassContext& globals)
{
    if (GfxDevice* device = GetGfxDevice())
    {
        m_Viewport = device->GetViewport();
        m_ScissorEnabled = device->IsScissorEnabled();
        m_ScissorRect = device->GetScissorRect();
        m_SRGBWrite = device->GetSRGBWrite();
        m_WorldMatrix = device->GetWorldMatrix();
        m_ViewMatrix = device->GetViewMatrix();
        m_ProjectionMatrix = device->GetProjectionMatrix();
    }
    const RenderTexture* active = RenderTexture::GetActive(0);
    m_ActiveRenderTexture = active != nullptr ? active->GetInstanceID() : 0;
    const CameraManager* manager = GetCameraManagerPtr();
    const Camera* current = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    m_CurrentCamera = current != nullptr ? current->GetInstanceID() : 0;
    m_CurrentStackState = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    // Emptied first so that a texture from an earlier Save cannot survive in a reused object.
    m_DepthTextures.Clear(true);
    m_DepthTextures.CopyTextureFrom(s_SavedStateDepthTexture.index, globals.properties);
    m_DepthTextures.CopyTextureFrom(s_SavedStateDepthNormalsTexture.index, globals.properties);
}

// Works from the general to the specific: camera setup, then the active texture, then the raw
// device values. The saved viewport, scissor and matrices are written after the steps that may set
// their own, so they have the last word.
void SavedCameraRenderState::Restore(ShaderPassContext& globals)
{
    Camera* camera = ResolveSavedObject<Camera>(m_CurrentCamera);
    // If the saved camera no longer exists, its stack state is dropped with it rather than left
    // current without a camera.
    if (CameraManager* manager = GetCameraManagerPtr())
        manager->SetCurrentCamera(camera, camera != nullptr ? m_CurrentStackState : nullptr);
    if (camera != nullptr)
        camera->SetupRenderWithParams(globals, CameraRenderingParams(*camera), 0);

    RenderTexture::SetActive(ResolveSavedObject<RenderTexture>(m_ActiveRenderTexture), 0, -1, 0, 0);
    if (GfxDevice* device = GetGfxDevice())
    {
        device->SetSRGBWrite(m_SRGBWrite);
        device->SetViewport(m_Viewport);
        if (m_ScissorEnabled)
            device->SetScissorRect(m_ScissorRect);
        else
            device->DisableScissor();
        device->SetProjectionMatrix(m_ProjectionMatrix);
        device->SetViewMatrix(m_ViewMatrix);
        device->SetWorldMatrix(m_WorldMatrix);
        // Has to follow the matrix calls, since the planes are derived from them.
        device->RecalculateClipPlanes();
    }
    globals.properties.CopyTextureFrom(s_SavedStateDepthTexture.index, m_DepthTextures);
    globals.properties.CopyTextureFrom(s_SavedStateDepthNormalsTexture.index, m_DepthTextures);
}

void CameraManagerStereoRenderCallbacks::Render(Camera* camera, CullResults* results, uint32_t renderFlags)
{
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    if (camera == nullptr || results == nullptr || globals == nullptr)
        return;
    camera->RenderWithDefaultCallbacks(*results, *globals, renderFlags);
}

void Camera::StandaloneRender(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag)
{
    StandaloneRenderImpl(renderFlags, replacementShader, replacementTag, GetDefaultRenderLoopCallbacks());
}

// Layers its saved state: device and manager state outermost, then the one-camera stack, then a
// device frame if none is open.
void Camera::StandaloneRenderImpl(uint32_t renderFlags, Shader* replacementShader, const char* replacementTag,
    RenderLoopCallbacks& callbacks)
{
    // Nothing renders before graphics start (the global shader values come with them).
    ShaderPassContext* globals = GetDefaultPassContextPtr();
    // Hooks and callbacks run during the render may ask this same camera to render again; such a
    // nested call returns at once. Every later exit must therefore clear the mark, or the camera
    // would not render standalone again.
    if (m_IsStandaloneRendering || globals == nullptr)
        return;
    m_IsStandaloneRendering = true;
    PrepareSceneForRendering();
    if (m_CameraType != kCameraTypeInternal)
    {
        RunCanvasHooksBeforeRender();
        GetGlobalCallbacks().beforeStandaloneCameraRender.Invoke(*this);
    }
    const bool restore = (renderFlags & kRenderFlagDontRestoreRenderState) == 0;
    SavedCameraRenderState saved;
    // Has to come before the stack begins, so that the outer camera and stack state are recorded
    // and not the temporary ones.
    if (restore)
        saved.Save(*globals);
    CameraStackScope stack;
    stack.Begin(*this);
    if (m_ImplicitAspect)
        ResetAspect();

    GfxDevice* device = GetGfxDevice();
    // Remembers who opened the frame. A call made inside a running frame leaves ending it to the
    // outer code, and the mark also implies that device is not null further down.
    const bool beganFrame = device != nullptr && !device->IsInsideFrame();
    if (beganFrame)
    {
        device->BeginFrame();
        if (!device->IsValidState())
        {
            m_IsStandaloneRendering = false;
            device->EndFrame();
            stack.End();
            m_CurrentTargetTexture = GetTargetTexture();
            return;
        }
    }
    UpdateVelocity();
    // With a render pipeline asset set, the built-in culling and render loop are bypassed and no
    // cull results are made here.
    if (GetActiveRenderPipelineAsset() != nullptr)
    {
        RenderScriptable(*globals, renderFlags | kRenderFlagStandalone, nullptr, nullptr);
    }
    else
    {
        CullResults results;
        StandaloneCull(replacementShader, replacementTag, results);
        // A replacement shader also adds kRenderFlagNoCallbacks to the flags of the built-in
        // render.
        const uint32_t flags = renderFlags | kRenderFlagStandalone | (replacementShader != nullptr ? kRenderFlagNoCallbacks : 0u);
        Render(results, *globals, flags, callbacks);
        // The draws queued for this camera were for this render.
        if (IntermediateRendererManager* intermediates = GetIntermediateRendererManager(); intermediates != nullptr && GetInstanceID() != 0)
            intermediates->ClearList(GetInstanceID());
    }
    // Runs before the stack ends, so the earlier render texture is active again by the time the
    // stack's textures return to the pool.
    if (restore)
        saved.Restore(*globals);
    if (beganFrame)
        device->EndFrame();
    stack.End();
    // The one-camera stack's textures went back to the pool with it: the camera points
    // at its own target again, also when the render stopped early.
    m_CurrentTargetTexture = GetTargetTexture();
    m_IsStandaloneRendering = false;
}

// Saves the camera's matrices, viewport and aspect, culls once for both eyes or once per eye,
// draws the eyes in turn and puts everything back. The culls and the eye loop both change the
// camera itself, so an early return added between saving and restoring would leave it with one
// eye's settings.
void Camera::RenderStereo(uint32_t renderFlags, uint32_t cullFlags, StereoRenderCallbacks* callbacks)
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (callbacks == nullptr || xr == nullptr)
        return;
    m_IsRenderingStereo = true;
    MatrixState savedMatrices;
    GetMatrixState(savedMatrices);
    const Rectf savedViewport = m_NormalizedViewPortRect;
    const float savedAspect = m_Aspect;
    const bool savedImplicitAspect = m_ImplicitAspect;
    if (m_StereoViewMatricesMode != 0 && AreStereoViewMatricesWithinSingleCullTolerance())
        m_StereoViewMatricesMode = 2;
    // Bit 1 selects the left eye and bit 2 the right. A value of 3 gives eyes 0 and 1, 1 gives eye
    // 0 alone and 2 gives eye 1 alone. A value of 0 gives the empty range from 1 to 1, so nothing
    // is culled per eye or drawn.
    const int32_t firstEye = (m_TargetEye & 1) != 0 ? 0 : 1;
    const int32_t endEye = (m_TargetEye & 2) != 0 ? 2 : 1;
    m_Aspect = xr->GetEyeAspect(m_NormalizedViewPortRect);
    SetProjectionDirty();
    // Marks the eye aspect as explicitly set for the duration of the render; the earlier mode was
    // saved above and decides at the end how the aspect is restored.
    m_ImplicitAspect = false;

    const bool combined = UsesSinglePassStereo();
    // Indexed by eye, so a render of the right eye alone fills slot 1 and leaves slot 0 unused.
    // The combined cull uses slot 0 for both.
    CullResults results[2];
    if (combined)
    {
        // Only the cull that stands for both eyes is announced to the device; eyes culled
        // one by one are ordinary culls.
        xr->NotifyStereoCulling(*this, true);
        Matrix4x4f view;
        Matrix4x4f projection;
        xr->GetCullingViewAndProjection(*this, view, projection);
        SetWorldToCameraMatrix(view);
        SetProjectionMatrix(projection);
        CustomCull(results[0], cullFlags | kCullFlagStereoCombined);
    }
    else
    {
        // This function does not set the mark again, so with separate culls the eyes are drawn
        // with it off as well.
        m_IsRenderingStereo = false;
        for (int32_t eye = firstEye; eye < endEye; ++eye)
        {
            SetWorldToCameraMatrix(GetStereoViewMatrix(eye));
            SetProjectionMatrix(GetStereoProjectionMatrix(eye));
            CustomCull(results[eye], cullFlags);
        }
    }
    UpdateVelocity();

    // The camera stack hands out the textures of the eye being drawn.
    const CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    for (int32_t eye = firstEye; eye < endEye; ++eye)
    {
        if (stack != nullptr)
            stack->SetCurrentEye(eye);
        InvokeStereoEyeRenderCallbacks(1, eye);
        xr->BeginEye(*this, eye);
        InvokeStereoEyeRenderCallbacks(0, eye);
        if (m_HasStereoNonJitteredProjection[eye])
        {
            m_HasNonJitteredProjection = true;
            m_NonJitteredProjectionMatrix = m_StereoNonJitteredProjectionMatrices[eye];
        }
        // Set for every eye, because the camera still carries the matrices of the combined cull,
        // of the last eye culled or of the eye drawn before.
        SetWorldToCameraMatrix(GetStereoViewMatrix(eye));
        SetProjectionMatrix(GetStereoProjectionMatrix(eye));
        callbacks->Render(this, combined ? &results[0] : &results[eye], renderFlags);
        xr->EndEye(*this, eye);
        // Undoes any change made to the viewport while this eye was drawn, so the next one starts
        // from the camera's own rectangle.
        SetNormalizedViewportRect(savedViewport);
    }

    // Back to eye 0, as the stack would otherwise go on handing out the right eye's texture to
    // whatever draws next.
    if (stack != nullptr)
        stack->SetCurrentEye(0);
    m_IsRenderingStereo = false;
    // Pointing the targets back at the back buffers forgets the target texture: a
    // camera rendering into one keeps it.
    RenderTexture* target = GetTargetTexture();
    ResetTargetBuffers();
    if (target != nullptr)
        SetTargetTexture(target);
    m_CurrentTargetTexture = GetTargetTexture();
    ActivateTargets();
    m_ShadowCache->Clear();
    SetNormalizedViewportRect(savedViewport);
    // Brings back the view and projection that culling and drawing replaced; the aspect follows
    // separately because it may have to be derived anew.
    SetMatrixState(savedMatrices);
    // An aspect the camera follows is derived again; one set by a script is kept.
    if (savedImplicitAspect)
        ResetAspect();
    else
        SetAspect(savedAspect);
}
