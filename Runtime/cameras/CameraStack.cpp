/*
 * Groups cameras that share a target into stacks and decides where such a stack draws: straight to
 * the target, into a texture of its own, or into eye textures. Building a stack merges the
 * cameras' wishes into one set of flags. Starting it turns flags and target into a single stereo
 * target type, and the texture getters further down branch on that type. The intermediate target
 * is created on first request, so flags, target, type and current camera have to be set by then.
 * Built-in temporaries are kept in slots by type, and both kinds go back to the pool together when
 * the stack releases its textures.
 */
#include "Runtime/cameras/CameraStack.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The pre-pass path counts as deferred here, so a camera on either path costs its whole stack MSAA
// and rules out drawing directly into offscreen buffers.
bool IsStackDeferred(const Camera& camera)
{
    const int32_t path = camera.GetActualRenderingPath();
    return path == kRenderPathPrePass || path == kRenderPathDeferred;
}

// Without graphics settings HDR counts as not allowed, so cameras asking for it fall back to the
// non-HDR route.
bool TierAllowsHDR()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetActiveTierSettings().useHDR;
}

// A device that exists but is not active is reported as null, so callers need one pointer test to
// tell whether XR applies.
VRDeviceModuleInterface* CameraStackActiveXRDevice()
{
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    return xr != nullptr && xr->IsDeviceActive() ? xr : nullptr;
}

bool DeviceSupportsMSAA()
{
    return GetGraphicsCaps().hasMultisampledRenderTextures;
}

// Gives 0 when there are no quality settings or no levels; the level count is tested first so that
// GetCurrent is not asked for a level from an empty list. Callers treat 0 and 1 alike, as no
// multisampling.
int32_t QualityAntiAliasing()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().antiAliasing : 0;
}

// Merges by OR: one camera asking for a feature turns it on for all cameras of the stack, and no
// call here turns a flag off. The limits of device, quality level and graphics tier are left to
// the callers, which apply them after merging.
void AddCameraFlags(const Camera& camera, CameraStackFlags& flags)
{
    // An image filter reads the picture from an intermediate texture, never from the
    // back buffer.
    flags.forceIntoRenderTexture |= camera.GetForceIntoRT() || camera.HasImageFilters();
    flags.hdr |= camera.GetAllowHDR();
    flags.deferred |= IsStackDeferred(camera);
    flags.msaa |= camera.GetAllowMSAA();
    flags.dynamicResolution |= camera.GetAllowDynamicResolution();
    // The cast is there to call GetCommandBuffers on a const camera; just the count is read and
    // nothing is changed.
    flags.hasCommandBuffers |= const_cast<Camera&>(camera).GetCommandBuffers().GetTotalCommandBufferCount() > 0;
}

// The offscreen colour count is left out because it follows from the colour surfaces, which are
// compared in all eight slots. The viewport takes part, so two cameras on one display with
// different viewports end up in different stacks.
bool SameTarget(const CameraTargetDescription& a, const CameraTargetDescription& b)
{
    return a.targetDisplay == b.targetDisplay && a.stereo == b.stereo && a.viewport == b.viewport && a.targetTexture == b.targetTexture &&
        std::equal(a.colorSurfaces, a.colorSurfaces + 8, b.colorSurfaces) && a.depthSurface == b.depthSurface;
}
} // namespace

void GetCameraStackTargetDescription(const Camera& camera, CameraTargetDescription& description)
{
    // Starts from a fresh description because the loop below counts upwards; a reused one would
    // carry its old offscreen count along.
    description = CameraTargetDescription();
    description.viewport = camera.GetNormalizedViewportRect();
    description.targetTexture = camera.GetTargetTexture();
    GfxDevice* device = GetGfxDevice();
    const RenderSurfaceBase* backBuffer = device != nullptr ? device->GetBackBufferColorSurface() : nullptr;
    for (int32_t i = 0; i < 8; ++i)
    {
        // Slots past the camera's buffer count are set to null, so SameTarget can compare all
        // eight without knowing how many are in use.
        RenderSurfaceBase* surface = i < int32_t(camera.GetTargetColorBufferCount()) ? camera.GetTargetColorBuffer(i) : nullptr;
        description.colorSurfaces[i] = surface;
        // With two colour buffers of which one is the back buffer, the count ends at 1. Without a
        // device backBuffer is null and every surface that is set counts as offscreen.
        if (surface != nullptr && surface != backBuffer)
            ++description.offscreenColorCount;
    }
    description.depthSurface = camera.GetTargetDepthBuffer();
    description.targetDisplay = camera.GetTargetDisplay();
    description.stereo = camera.GetStereoEnabled();
}

// Works in two passes: first it filters the ids down to usable cameras, then it compares each with
// the one before it. Targets A, A, B, A give three stacks of two, one and one cameras; the last A
// does not rejoin the first stack, which keeps the rendering order intact.
void BuildCameraStacks(const dynamic_array<int32_t>& cameraIds, dynamic_array<CameraStack>& stacks)
{
    stacks.clear();
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    for (int32_t id : cameraIds)
    {
        // An id whose object is gone or is not a camera is skipped without a message; the type
        // test also makes the cast below valid.
        Object* object = InstanceIDToObject(id);
        if (object == nullptr || !object->IsDerivedFrom(&Camera::s_TypeRecord))
            continue;
        Camera* camera = static_cast<Camera*>(object);
        GameObject* gameObject = camera->GetGameObjectPtr();
        if (gameObject != nullptr && gameObject->IsActive() && camera->GetEnabled())
            cameras.push_back(camera);
    }
    CameraTargetDescription previous;
    for (size_t i = 0; i < cameras.size(); ++i)
    {
        CameraTargetDescription description;
        GetCameraStackTargetDescription(*cameras[i], description);
        // The test for the first camera guarantees that a stack exists before back() is called,
        // even if that camera's description happens to equal the default one in previous.
        if (i == 0 || !SameTarget(description, previous))
            stacks.emplace_back();
        // Fetched anew for every camera, since emplace_back may move the stacks and leave an older
        // reference dangling.
        CameraStack& stack = stacks.back();
        stack.cameraIds.push_back(cameras[i]->GetInstanceID());
        AddCameraFlags(*cameras[i], stack.flags);
        stack.target = description;
        previous = description;
    }
    // The limits wait until all cameras are merged, because MSAA depends on the final deferred
    // flag: a deferred camera at the end of a stack also switches MSAA off for the forward cameras
    // before it.
    for (CameraStack& stack : stacks)
    {
        if (stack.flags.deferred || !DeviceSupportsMSAA() || QualityAntiAliasing() <= 1)
            stack.flags.msaa = false;
        if (!TierAllowsHDR())
            stack.flags.hdr = false;
    }
}

int32_t GetQualityAntiAliasingSamples()
{
    if (!DeviceSupportsMSAA())
        return 1;
    // A quality value of 0 becomes 1 sample, 4 stays 4 and 16 becomes 8.
    return std::clamp(QualityAntiAliasing(), 1, 8);
}

// Sets every member, as they have no initialisers of their own and the constructor relies on this.
// The built-in slots are nulled without returning their textures, so a state that still holds some
// needs ReleaseTextures first.
void CameraStackState::Init()
{
    std::fill(m_BuiltinTextures, m_BuiltinTextures + kBuiltinRenderTextureTypeCount, nullptr);
    m_Intermediate = StereoRenderTexture();
    m_StereoTargetType = kStereoTargetIntermediate;
    m_CurrentCamera = m_FirstCamera = m_LastCamera = nullptr;
    m_LeftEyeCamera = m_RightEyeCamera = nullptr;
    m_Target = CameraTargetDescription();
    m_CurrentEye = 0;
    m_Flags = CameraStackFlags();
    m_IsFirstStack = false;
}

// Leaves the current camera and current eye alone; whoever runs the stack sets them through
// SetCurrentCamera and SetCurrentEye as it goes.
void CameraStackState::BeginStack(const CameraStack& stack, bool isFirstStack)
{
    m_Flags = stack.flags;
    m_Target = stack.target;
    m_IsFirstStack = isFirstStack;
    // The stack holds ids rather than pointers, so a camera destroyed since the stack was built
    // resolves to null here instead of leaving a dangling pointer.
    const auto resolve = [](int32_t id) {
        Object* object = InstanceIDToObject(id);
        return object != nullptr && object->IsDerivedFrom(&Camera::s_TypeRecord) ? static_cast<Camera*>(object) : nullptr;
    };
    m_FirstCamera = stack.cameraIds.empty() ? nullptr : resolve(stack.cameraIds.front());
    m_LastCamera = stack.cameraIds.empty() ? nullptr : resolve(stack.cameraIds.back());
    m_LeftEyeCamera = m_RightEyeCamera = nullptr;
    if (m_LastCamera != nullptr)
    {
        // A last camera with any other target eye value leaves both eye cameras null, and the
        // pairing below then has nothing to match.
        if (m_LastCamera->GetStereoTargetEye() == 2)
            m_RightEyeCamera = m_LastCamera;
        else if (m_LastCamera->GetStereoTargetEye() == 1)
            m_LeftEyeCamera = m_LastCamera;
        if (stack.cameraIds.size() >= 2)
        {
            Camera* secondToLast = resolve(stack.cameraIds[stack.cameraIds.size() - 2]);
            if (secondToLast != nullptr && secondToLast->GetStereoEnabled())
            {
                // The second-to-last camera takes the eye the last one does not cover. If the last
                // camera has target eye 1, it is the left eye camera and a stereo camera before it
                // becomes the right one; GetStereoTarget then lets both draw to the device.
                if (m_LeftEyeCamera == m_LastCamera)
                    m_RightEyeCamera = secondToLast;
                else if (m_RightEyeCamera == m_LastCamera)
                    m_LeftEyeCamera = secondToLast;
            }
        }
    }
    // Must follow the assignments of flags, target and first-stack mark above, since the choice
    // reads all three.
    ComputeStereoTargetType();
    if (VRDeviceModuleInterface* xr = CameraStackActiveXRDevice())
    {
        xr->SetRenderViewportScaleSupported(!m_Flags.deferred);
        xr->CheckAntiAliasing(m_FirstCamera);
    }
}

// Does not reset the eye cameras, the current eye or the built-in slots, so it expects a state
// that has just been through Init, as CameraStackScope::Begin does.
void CameraStackState::InitForCamera(Camera& camera)
{
    m_IsFirstStack = true;
    m_Flags = CameraStackFlags();
    AddCameraFlags(camera, m_Flags);
    // Replaces the merged values with ones already limited by tier, device and quality, the same
    // limits BuildCameraStacks applies to its stacks.
    m_Flags.hdr = camera.GetAllowHDR() && TierAllowsHDR();
    m_Flags.msaa = !m_Flags.deferred && camera.GetAllowMSAA() && DeviceSupportsMSAA() && QualityAntiAliasing() > 1;
    GetCameraStackTargetDescription(camera, m_Target);
    // With one camera in all three roles, both IsFirstCamera and IsLastCamera hold throughout the
    // render.
    m_FirstCamera = m_LastCamera = m_CurrentCamera = &camera;
    ComputeStereoTargetType();
    // This may allocate the intermediate target at once, so the type and the current camera, whose
    // target format is used, have to be set before it.
    camera.SetCurrentTargetTexture(GetIntermediateTarget());
}

// The order of the tests is the priority: stereo wins over a target texture, and a target texture
// wins over target buffers and the screen.
void CameraStackState::ComputeStereoTargetType()
{
    if (m_Target.stereo)
    {
        m_StereoTargetType = ComputeXRTargetType();
        return;
    }
    if (const RenderTexture* target = m_Target.targetTexture)
    {
        const RenderTextureFormat format = RenderTextureFormat(target->GetColorFormat());
        // HDR drawing into a target whose format cannot hold it goes through the stack's own
        // texture. Depth formats, and format 9, are exempt and are drawn to directly unless the
        // deferred test below says otherwise.
        if (!IsHDRRenderTextureFormat(format) && target->GetColorFormat() != 9 && m_Flags.hdr && !IsDepthRenderTextureFormat(format))
            m_StereoTargetType = kStereoTargetIntermediate;
        else
            m_StereoTargetType =
                m_Flags.deferred && target->GetAntiAliasing() > 1 ? kStereoTargetIntermediate : kStereoTargetCameraTarget;
        return;
    }
    // A deferred stack with offscreen buffers skips this branch and becomes intermediate through
    // the deferred flag in the next one.
    if (!m_Flags.deferred && m_Target.offscreenColorCount > 0)
        m_StereoTargetType = kStereoTargetCameraTarget;
    else if (m_Flags.forceIntoRenderTexture || m_Flags.hdr || m_Flags.deferred || m_Flags.dynamicResolution || m_Flags.msaa)
        m_StereoTargetType = kStereoTargetIntermediate;
    else
        m_StereoTargetType = kStereoTargetBackBuffer;
}

// Drawing into the device's textures is the narrow case. A partial viewport, a missing eye
// texture, a later stack or any flag that needs an extra pass selects the stack's own eye
// textures; a viewport width of 0.5 is enough for that.
int32_t CameraStackState::ComputeXRTargetType() const
{
    const Rectf& v = m_Target.viewport;
    constexpr float kEpsilon = 1e-6f;
    const bool fullViewport =
        std::fabs(v.x) <= kEpsilon && std::fabs(v.y) <= kEpsilon && std::fabs(v.width - 1.0f) <= kEpsilon && std::fabs(v.height - 1.0f) <= kEpsilon;
    if (!fullViewport)
        return kStereoTargetOwnEyeTextures;
    // Without a device there are no eye textures to draw into: the stack keeps its own.
    VRDeviceModuleInterface* xr = CameraStackActiveXRDevice();
    if (xr == nullptr || xr->GetEyeTexture(0) == nullptr || m_Flags.forceIntoRenderTexture || m_Flags.hdr || m_Flags.deferred ||
        m_Flags.hasCommandBuffers || !m_IsFirstStack)
        return kStereoTargetOwnEyeTextures;
    // Without multisampling there is nothing to resolve, so the texture dimension does not matter.
    if (!m_Flags.msaa)
        return kStereoTargetDeviceEyeTextures;
    // Multisampled eyes go straight to the device only where it resolves them itself. The
    // choice goes by the eye textures' dimension (2: 2D, 5: 2D array), the kinds the two
    // resolve capabilities name; the device's stereo rendering modes (0 to 3) have no 5.
    const GraphicsCaps& caps = GetGraphicsCaps();
    switch (xr->GetEyeTextureDimension())
    {
    case 2:
        return caps.hasImplicitResolve2D ? kStereoTargetDeviceEyeTextures : kStereoTargetOwnMultisampledEyeTextures;
    case 5:
        return caps.hasImplicitResolve2DArray ? kStereoTargetDeviceEyeTextures : kStereoTargetOwnMultisampledEyeTextures;
    default:
        return kStereoTargetDeviceEyeTextures;
    }
}

// The hand-over leaves m_Intermediate as it is, so the textures still have to be returned through
// ReleaseTextures afterwards.
void CameraStackState::EndStack()
{
    VRDeviceModuleInterface* xr = CameraStackActiveXRDevice();
    if (xr == nullptr)
        return;
    // An active device does not mean this stack was stereo; one that drew to a texture or the
    // screen has no eyes to hand over.
    if (m_StereoTargetType != kStereoTargetOwnEyeTextures && m_StereoTargetType != kStereoTargetDeviceEyeTextures &&
        m_StereoTargetType != kStereoTargetOwnMultisampledEyeTextures)
        return;
    RenderTexture* left = m_Intermediate.GetTarget(0);
    RenderTexture* right = m_Intermediate.GetTarget(1);
    // When both eyes share one texture, the right one is passed as null so the same texture is not
    // handed over twice.
    xr->SetStackEyeTextures(left, right != left ? right : nullptr, m_StereoTargetType == kStereoTargetOwnMultisampledEyeTextures);
    xr->SetStackLastRenderedCamera(m_CurrentCamera);
    xr->EndCameraStack();
}

RenderTexture* CameraStackState::GetStereoTarget(bool forceOwn)
{
    switch (m_StereoTargetType)
    {
    case kStereoTargetDeviceEyeTextures:
        return DeviceEyeTexture();
    case kStereoTargetOwnMultisampledEyeTextures:
        return GetIntermediateTarget();
    case kStereoTargetOwnEyeTextures:
    {
        // Earlier cameras of the stack gather in its own textures, while the last camera or either
        // eye camera draws into the device's. Passing forceOwn keeps even those in the stack's
        // textures.
        const bool drawsToDevice =
            m_CurrentCamera != nullptr && (IsLastCamera() || m_CurrentCamera == m_LeftEyeCamera || m_CurrentCamera == m_RightEyeCamera);
        return forceOwn || !drawsToDevice ? GetIntermediateTarget() : DeviceEyeTexture();
    }
    default:
        // Types 0 to 2 have no eye texture and end up here, so callers must check the type first,
        // as GetRenderTarget does.
        LogMessage(FormatString("Unknown camera stack stereo target type: %d.", m_StereoTargetType).c_str(), 0, "", __LINE__, 1);
        return nullptr;
    }
}

RenderTexture* CameraStackState::GetFinalTarget() const
{
    if (m_StereoTargetType == kStereoTargetOwnEyeTextures || m_StereoTargetType == kStereoTargetDeviceEyeTextures ||
        m_StereoTargetType == kStereoTargetOwnMultisampledEyeTextures)
        return DeviceEyeTexture();
    return m_CurrentCamera != nullptr ? m_CurrentCamera->GetTargetTexture() : nullptr;
}

RenderTexture* CameraStackState::DeviceEyeTexture() const
{
    VRDeviceModuleInterface* xr = CameraStackActiveXRDevice();
    return xr != nullptr ? xr->GetEyeTexture(m_CurrentEye) : nullptr;
}

// Iterates by reference so that the slots themselves are nulled. A second call, such as the
// destructor's after CameraStackScope::End, therefore finds no built-in texture to return twice.
// Without a pool the pointers are simply dropped.
void CameraStackState::ReleaseTextures()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    for (RenderTexture*& texture : m_BuiltinTextures)
    {
        if (texture != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(texture);
        texture = nullptr;
    }
    m_Intermediate.Release();
}

// A first camera that clears just depth, or nothing, expects the colour already in the target. A
// separate stack texture starts without it, whereas the two direct types draw over it in place.
bool CameraStackState::NeedsTargetCopy() const
{
    if (m_StereoTargetType == kStereoTargetCameraTarget || m_StereoTargetType == kStereoTargetBackBuffer)
        return false;
    return IsFirstCamera() && m_CurrentCamera != nullptr &&
        (m_CurrentCamera->GetClearFlags() == kCameraClearDepth || m_CurrentCamera->GetClearFlags() == kCameraClearNothing);
}

// The actual target decides before the cameras' wish does: first the target texture, then the
// first colour surface or else the depth surface, and the merged flag if none is set.
bool CameraStackState::UsesDynamicScale() const
{
    if (const RenderTexture* target = m_Target.targetTexture)
        return (target->GetFlags() & kRTFlagDynamicScale) != 0 && IsDynamicResolutionSupported();
    const RenderSurfaceBase* surface = m_Target.colorSurfaces[0] != nullptr ? m_Target.colorSurfaces[0] : m_Target.depthSurface;
    if (surface != nullptr)
        return (surface->flags & kSurfaceCreateDynamicScale) != 0;
    return m_Flags.dynamicResolution;
}

// Allocation happens on the first request and later calls reuse the result, so the camera current
// at that moment fixes the colour format for the whole stack. A null result means the type has no
// such texture or none could be had.
RenderTexture* CameraStackState::GetIntermediateTarget()
{
    switch (m_StereoTargetType)
    {
    case kStereoTargetCameraTarget:
        return m_Target.targetTexture;
    case kStereoTargetDeviceEyeTextures:
        return DeviceEyeTexture();
    case kStereoTargetIntermediate:
    case kStereoTargetOwnEyeTextures:
    case kStereoTargetOwnMultisampledEyeTextures:
        break;
    default:
        return nullptr;
    }
    return !m_Intermediate.IsEmpty() ? m_Intermediate.GetTarget(m_CurrentEye == 1 ? 1 : 0) : AllocateIntermediateTargets();
}

RenderTexture* CameraStackState::AllocateIntermediateTargets()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return nullptr;
    // The full target size (-1): sRGB, mips generated, flipped projection. The stack's
    // own eye textures: the XR eye size cut to the viewport, shaped like the device's
    // eye textures, sRGB (and readable as depth when the device asks for it); own
    // multisampled eyes keep no resolve surface.
    RenderTextureDesc desc;
    desc.width = -1;
    desc.height = -1;
    desc.flags = kRTFlagAutoGenerateMips | kRTFlagSRGB | kRTFlagProjectionFlip;
    int32_t count = 1;
    VRDeviceModuleInterface* xr = CameraStackActiveXRDevice();
    if (xr != nullptr && m_StereoTargetType != kStereoTargetIntermediate)
    {
        int32_t eyeWidth = 0, eyeHeight = 0;
        xr->GetEyeTextureSize(eyeWidth, eyeHeight);
        // Adding 0.5 before floor rounds to the nearest pixel: an eye width of 1001 with a
        // viewport width of 0.5 gives 500.5, then 501.
        desc.width = int32_t(std::floor(float(eyeWidth) * m_Target.viewport.width + 0.5f));
        desc.height = int32_t(std::floor(float(eyeHeight) * m_Target.viewport.height + 0.5f));
        uint32_t eyeFlags = 0;
        xr->GetEyeTextureDescription(desc.dimension, desc.volumeDepth, eyeFlags);
        // Any answer other than 2 is treated as one texture shared by both eyes.
        count = xr->GetEyeTexturesPerStack() == 2 ? 2 : 1;
        if (m_StereoTargetType == kStereoTargetOwnMultisampledEyeTextures)
        {
            // Texture coordinates that start at the bottom keep the projection unflipped
            // unless the device's eye textures are flipped themselves.
            const bool unflipped = GetGraphicsCaps().usesOpenGLTextureCoords && (eyeFlags & kRTFlagProjectionFlip) == 0;
            desc.flags = unflipped ? kRTFlagAutoGenerateMips | kRTFlagNoResolveSurface
                                   : kRTFlagAutoGenerateMips | kRTFlagProjectionFlip | kRTFlagNoResolveSurface;
        }
        else
        {
            desc.flags = kRTFlagAutoGenerateMips | kRTFlagProjectionFlip;
        }
        desc.flags |= xr->WantsEyeDepth() ? kRTFlagSRGB | kRTFlagDepthTexture : kRTFlagSRGB;
    }
    desc.antiAliasing = m_Flags.msaa ? GetQualityAntiAliasingSamples() : 1;
    desc.colorFormat = m_CurrentCamera != nullptr ? m_CurrentCamera->GetTargetFormat(m_Flags.hdr, m_Flags.deferred, true) : 7;
    if (UsesDynamicScale())
        desc.flags |= kRTFlagDynamicScale;
    // One texture per eye is the descriptor's XR usage 1. A pair whose earlier
    // allocation failed gives back what it took before it tries again.
    if (count == 2)
        desc.vrUsage = 1;
    m_Intermediate.Release();
    m_Intermediate.Allocate(desc);
    return m_Intermediate.GetTarget(m_CurrentEye == 1 ? 1 : 0);
}

// Null is a regular answer here, given for the back buffer type and for a camera without a target
// texture, so callers cannot read it as a failure.
RenderTexture* CameraStackState::GetRenderTarget(bool forceOwn)
{
    switch (m_StereoTargetType)
    {
    case kStereoTargetCameraTarget:
        if (m_Target.targetTexture != nullptr)
            return m_Target.targetTexture;
        // Target buffers: a camera before the last draws straight into the texture that
        // owns its first colour buffer.
        if (m_CurrentCamera != nullptr && !IsLastCamera())
            return m_CurrentCamera->GetTargetBufferTexture(0);
        return nullptr;
    case kStereoTargetIntermediate:
        // The last camera skips the stack's texture and gets its own target, which is null when it
        // has no target texture. A caller that needs the shared texture passes forceOwn.
        if (!forceOwn && IsLastCamera() && m_CurrentCamera != nullptr)
            return m_CurrentCamera->GetTargetTexture();
        return GetIntermediateTarget();
    case kStereoTargetOwnEyeTextures:
    case kStereoTargetDeviceEyeTextures:
    case kStereoTargetOwnMultisampledEyeTextures:
        return GetStereoTarget(forceOwn);
    default:
        return nullptr;
    }
}

RenderTexture* CreateTemporaryBuiltinRenderTexture(CameraStackState& state, int32_t type, int32_t width, int32_t height,
    int32_t depthFormat, int32_t colorFormat, uint32_t flags, int32_t readWrite, int32_t antiAliasing)
{
    if (type == 1)
        return RenderTexture::GetActive(0);
    // GetBuiltinTexture and SetBuiltinTexture index the array unchecked, so the range has to be
    // tested before either is called.
    if (type < 0 || type >= kBuiltinRenderTextureTypeCount)
        return nullptr;
    // The first request for a type wins: a later one gets the same texture even if it asks for
    // another size, format or sample count.
    if (RenderTexture* existing = state.GetBuiltinTexture(type))
        return existing;
    if (state.UsesDynamicScale())
        flags |= kTempDynamicScale;
    int32_t volumeDepth = 1;
    // Drawing into eye textures of the stack's own: a full-size request is eye-sized,
    // and every request has a slice per eye when the eyes are a texture array.
    VRDeviceModuleInterface* xr = CameraStackActiveXRDevice();
    if (xr != nullptr && state.GetStereoTargetType() == kStereoTargetOwnEyeTextures)
    {
        int32_t eyeWidth = 0, eyeHeight = 0;
        xr->GetEyeTextureSize(eyeWidth, eyeHeight);
        const Rectf& viewport = state.GetTargetViewport();
        // Just -1 is replaced. For an eye 1000 wide and a viewport width of 0.5 it becomes 500,
        // while an explicit 256 stays 256.
        if (width == -1)
            width = int32_t(std::floor(float(eyeWidth) * viewport.width + 0.5f));
        if (height == -1)
            height = int32_t(std::floor(float(eyeHeight) * viewport.height + 0.5f));
        int32_t dimension = 2, eyeDepth = 1;
        uint32_t eyeFlags = 0;
        xr->GetEyeTextureDescription(dimension, eyeDepth, eyeFlags);
        if (dimension == 5)
        {
            flags |= kTempArray;
            volumeDepth = 2;
        }
    }
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    RenderTexture* texture = pool != nullptr
        ? pool->GetTempBufferWithUsage(width, height, depthFormat, colorFormat, flags, volumeDepth, readWrite, antiAliasing, 0)
        : nullptr;
    if (texture == nullptr)
    {
        LogMessage(FormatString("Failed to create temporary builtin render texture (type %i size %ix%i color format %i depth format %i)", type,
                       width, height, colorFormat, depthFormat)
                       .c_str(),
            0, "", __LINE__, 0x200);
        return nullptr;
    }
    state.SetBuiltinTexture(type, texture);
    return texture;
}

// Looks up without allocating; null tells the caller that the type is out of range or has not been
// created in this stack.
RenderTexture* GetBuiltinRenderTexture(CameraStackState& state, int32_t type)
{
    if (type == 1)
        return RenderTexture::GetActive(0);
    return type >= 0 && type < kBuiltinRenderTextureTypeCount ? state.GetBuiltinTexture(type) : nullptr;
}

// A second Begin without End is ignored; otherwise the saved values would be overwritten with this
// scope's own camera and state.
void CameraStackScope::Begin(Camera& camera)
{
    CameraManager* manager = GetCameraManagerPtr();
    if (manager == nullptr || m_Active)
        return;
    m_SavedCamera = manager->GetCurrentCamera();
    m_SavedState = manager->GetCurrentStackState();
    // Clears the eye and the eye cameras a previous use of this scope may have left, which
    // InitForCamera does not touch.
    m_State.Init();
    manager->SetCurrentCamera(&camera);
    manager->SetCurrentStackState(&m_State);
    m_State.InitForCamera(camera);
    m_Active = true;
}

// Can be called repeatedly, which the destructor relies on after an explicit End. Textures are
// returned even if the camera manager has gone in the meantime.
void CameraStackScope::End()
{
    if (!m_Active)
        return;
    m_State.ReleaseTextures();
    if (CameraManager* manager = GetCameraManagerPtr())
    {
        manager->SetCurrentCamera(m_SavedCamera);
        manager->SetCurrentStackState(m_SavedState);
    }
    m_Active = false;
}
