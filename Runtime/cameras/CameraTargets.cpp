// What a camera draws into: its target texture or target buffers, the format of the
// intermediate targets its stack asks for, its depth textures, the reaction to
// released render textures, and the warnings for wishes that cannot be met.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <iterator>

namespace
{
// Null when there is no device; callers store that null as they would a surface.
RenderSurfaceBase* BackBufferColor()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetBackBufferColorSurface() : nullptr;
}

RenderSurfaceBase* BackBufferDepth()
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr ? device->GetBackBufferDepthSurface() : nullptr;
}

// Gives 0 both without quality settings and with an empty list of levels, so GetCurrent is asked
// only once a level exists.
int32_t CurrentQualityAntiAliasing()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().antiAliasing : 0;
}

// The range test comes first because the format indexes the caps table directly; a negative or too
// large format counts as unsupported.
bool IsFormatSupported(int32_t format)
{
    return format >= 0 && format < kRenderTextureFormatCount && GetGraphicsCaps().supportsRenderTextureFormat[format];
}
} // namespace

// Aims the camera at a texture, or at the back buffer for null. The texture is also handed on as
// the owner of the colour buffer, which is how SetTargetBuffersInternal tells a texture target
// from the screen.
void Camera::SetTargetTexture(RenderTexture* texture)
{
    RenderSurfaceBase* color = BackBufferColor();
    RenderSurfaceBase* depth = BackBufferDepth();
    if (texture != nullptr)
    {
        // Creation precedes the two surface reads below, so the camera gets the surfaces of the
        // created texture.
        if (!texture->IsCreated())
            texture->Create();
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    RenderTexture* owners[1] = {texture};
    SetTargetBuffersInternal(texture, 1, &color, depth, owners);
    // SetTargetBuffersInternal leaves this flag alone, so each of its callers sets it afterwards;
    // SetTargetBuffers is the one that sets it to true.
    m_TargetBuffersSetExplicitly = false;
}

void Camera::ResetTargetBuffers()
{
    RenderSurfaceBase* color = BackBufferColor();
    RenderTexture* owners[1] = {nullptr};
    SetTargetBuffersInternal(nullptr, 1, &color, BackBufferDepth(), owners);
    m_TargetBuffersSetExplicitly = false;
}

// Shared last step of SetTargetTexture, ResetTargetBuffers and SetTargetBuffers. Both arrays must
// hold count entries, with count from 1 to 8. It notes the old state, stores the new targets and
// then brings the camera manager up to date, in that order.
void Camera::SetTargetBuffersInternal(RenderTexture* texture, int32_t count, RenderSurfaceBase* const* colorSurfaces,
    RenderSurfaceBase* depthSurface, RenderTexture* const* owners)
{
    // ID 0 stands for no target texture, which covers both the screen and buffers set by script.
    const int32_t textureID = texture != nullptr ? texture->GetInstanceID() : 0;
    if (textureID == m_TargetTexture)
    {
        // With a texture the equal ID alone ends the call. Without one the ID is 0 before and
        // after, for instance when going from the screen to script buffers, so count, depth and
        // colours are compared instead.
        if (texture != nullptr)
            return;
        if (uint32_t(count) == m_TargetColorBufferCount && depthSurface == m_TargetDepthBuffer &&
            std::equal(colorSurfaces, colorSurfaces + count, m_TargetColorBuffers))
            return;
    }
    // Read before the fields below are overwritten; later, hadTarget would describe the new target
    // instead of the old one.
    CameraManager* manager = GetCameraManagerPtr();
    const bool wasCurrent = manager != nullptr && manager->GetCurrentCamera() == this;
    const bool hadTarget = GetTargetTexture() != nullptr || m_TargetBufferTextures[0] != nullptr;

    m_TargetTexture = textureID;
    m_CurrentTargetTexture = GetTargetTexture();
    // All eight slots are written, not just the first count. Going from three buffers to one
    // thereby clears slots 1 and 2 instead of leaving old surfaces in them.
    for (int32_t i = 0; i < 8; ++i)
    {
        m_TargetColorBuffers[i] = i < count ? colorSurfaces[i] : nullptr;
        m_TargetBufferTextures[i] = i < count ? owners[i] : nullptr;
    }
    m_TargetColorBufferCount = uint32_t(count);
    m_TargetDepthBuffer = depthSurface;
    // The new targets are already stored here, so the aspect reset can go by them.
    if (m_ImplicitAspect)
        ResetAspect();
    // A camera the manager does not hold needs no more than its own fields changed.
    if (!IsAddedToManager())
        return;
    // The texture, or else the owner of the first colour buffer; null means the camera now draws
    // to the screen.
    RenderTexture* newTarget = texture != nullptr ? texture : owners[0];
    CameraStackState* stack = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    // A camera in the middle of its own render that goes from one texture to another keeps its
    // registration, and just the stack's target changes. For buffers set by script the stack gets
    // null, since texture is null then. Any other change, including one to or from the screen,
    // registers the camera anew.
    if (m_IsRendering && wasCurrent && hadTarget && newTarget != nullptr && stack != nullptr)
        stack->SetTargetTexture(texture);
    else
    {
        RemoveFromManager();
        AddToManager();
    }
}

// Checks a script's buffers and passes them on without a target texture. A null surface means the
// back buffer's, a null owner means the screen. Every check comes before the first change, so a
// refused request leaves the camera's targets as they were.
void Camera::SetTargetBuffers(int32_t count, RenderSurfaceBase* const* colorSurfaces, RenderTexture* const* colorOwners,
    RenderSurfaceBase* depthSurface, RenderTexture* depthOwner)
{
    // Eight is the size of the local arrays and of the camera's own. A count outside the range is
    // dropped without a message.
    if (count < 1 || count > 8)
        return;
    RenderSurfaceBase* colors[8] = {};
    RenderTexture* owners[8] = {};
    for (int32_t i = 0; i < count; ++i)
    {
        colors[i] = colorSurfaces[i] != nullptr ? colorSurfaces[i] : BackBufferColor();
        // Without an owner array every colour buffer counts as the screen's.
        owners[i] = colorOwners != nullptr ? colorOwners[i] : nullptr;
    }
    RenderSurfaceBase* depth = depthSurface != nullptr ? depthSurface : BackBufferDepth();
    // The test asks whether an owner exists, not which one it is: buffers of two different
    // textures pass, one of a texture beside one of the screen does not.
    for (int32_t i = 1; i < count; ++i)
    {
        if ((owners[i] != nullptr) != (owners[0] != nullptr))
        {
            LogMessage("You're trying to mix color buffers from RenderTexture and from screen.", 0, "", __LINE__, 1, GetInstanceID());
            return;
        }
    }
    // Colour from a texture with no depth given ends here too: the depth falls back to the back
    // buffer's, whose owner is null.
    if ((owners[0] != nullptr) != (depthOwner != nullptr))
    {
        LogMessage("You're trying to mix color and depth buffers from RenderTexture and from screen.", 0, "", __LINE__, 1, GetInstanceID());
        return;
    }
    // Several colour buffers, or one from a render texture, must match each other and
    // the depth buffer in size. The screen's own pair is taken as it is: its surfaces
    // are the device's, and handing them back is how a script returns to the screen.
    if (colors[0] != nullptr && (count > 1 || owners[0] != nullptr))
    {
        // A missing depth buffer is accepted, a missing further colour buffer is not. For example,
        // a 512x512 colour with a 512x256 depth is refused.
        bool sameSize = depth == nullptr || (depth->width == colors[0]->width && depth->height == colors[0]->height);
        for (int32_t i = 1; i < count && sameSize; ++i)
            sameSize = colors[i] != nullptr && colors[i]->width == colors[0]->width && colors[i]->height == colors[0]->height;
        if (!sameSize)
        {
            LogMessage("Camera.SetTargetBuffers can only accept RenderBuffers with same size.", 0, "", __LINE__, 1, GetInstanceID());
            return;
        }
    }
    SetTargetBuffersInternal(nullptr, count, colors, depth, owners);
    m_TargetBuffersSetExplicitly = true;
}

// The first source that exists decides: the current target texture, then the first colour surface
// or the depth surface, then the camera's own setting. That setting therefore has no say while a
// surface is stored.
bool Camera::GetUsesDynamicResolution() const
{
    if (m_CurrentTargetTexture != nullptr)
        return (m_CurrentTargetTexture->GetFlags() & kRTFlagDynamicScale) != 0 && IsDynamicResolutionSupported();
    const RenderSurfaceBase* surface = m_TargetColorBuffers[0] != nullptr ? m_TargetColorBuffers[0] : m_TargetDepthBuffer;
    if (surface != nullptr)
        return (surface->flags & kSurfaceCreateDynamicScale) != 0;
    return m_AllowDynamicResolution && IsDynamicResolutionSupported();
}

// Picks the first usable format in a fixed order: an HDR format if wanted and allowed, then 8,
// then the format of the XR eye texture, then 7.
int32_t Camera::GetTargetFormat(bool hdrWanted, bool avoidHdrOnRenderer8, bool skipFormat8) const
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    const TierGraphicsSettings* tier = settings != nullptr ? &settings->GetActiveTierSettings() : nullptr;
    GfxDevice* device = GetGfxDevice();
    const bool renderer8 = device != nullptr && device->GetRenderer() == GfxRendererId(8);
    if (tier != nullptr && tier->useHDR && hdrWanted && !(renderer8 && avoidHdrOnRenderer8))
    {
        if (tier->hdrMode == 1 && IsFormatSupported(2))
            return 2;
        if (tier->hdrMode == 2 && IsFormatSupported(22))
            return 22;
        // Reached when the tier's mode names neither format above or the device lacks the one it
        // names. With hdrMode 2, no support for 22 and support for 2, the result is 2. With
        // neither supported, the choice goes on to the formats below.
        if (IsFormatSupported(2))
            return 2;
    }
    if (!skipFormat8 && IsFormatSupported(8))
        return 8;
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    if (const RenderTexture* eyeTexture = xr != nullptr ? xr->GetEyeTexture(0) : nullptr)
        return eyeTexture->GetColorFormat();
    // The last resort is returned without asking the device whether it supports it.
    return 7;
}

// Types 2, 3 and 4 come from this camera's own fields. The others are looked up in the manager's
// current stack state, and give null when there is none.
RenderTexture* Camera::GetBuiltinRenderTexture(int32_t type) const
{
    switch (type)
    {
    case 2:
        return m_CurrentTargetTexture;
    case 3:
        return m_DepthTexture;
    case 4:
        return m_DepthNormalsTexture;
    default:
        break;
    }
    const CameraManager* manager = GetCameraManagerPtr();
    CameraStackState* stack = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    // The leading colons pick the free function; the bare name would find this member.
    return stack != nullptr ? ::GetBuiltinRenderTexture(*stack, type) : nullptr;
}

// Hands both textures back to the pool and forgets them, so a second call finds nulls and does
// nothing. The pointers are dropped even when there is no pool.
void Camera::ReleaseDepthTextures()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    // Walks the addresses of the members, so that the assignment in the loop clears the members
    // themselves and not copies.
    for (RenderTexture** texture : {&m_DepthTexture, &m_DepthNormalsTexture})
    {
        if (*texture != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(*texture);
        *texture = nullptr;
    }
}

// Returns the bits of the depth textures that have to be rendered for this camera, or 0 for none.
// On a forward path with mode 0 and shadows that need depth, the result is the depth bit alone.
int32_t Camera::CalculateDepthTextureWork(bool canUseDeferredDepth, bool screenSpaceShadowsNeedDepth, bool canRenderDepthTextures) const
{
    int32_t mode = m_DepthTextureMode;
    const int32_t path = GetActualRenderingPath();
    const bool deferred = path == kRenderPathPrePass || path == kRenderPathDeferred;
    if (deferred)
    {
        // On a deferred path the depth bit depends on canUseDeferredDepth alone, whatever the
        // camera asked for, and the depth-normals bit goes in either case. A request for both
        // becomes 0 if the deferred depth can be used.
        if (!canUseDeferredDepth)
            mode |= kDepthTexDepthBit;
        else
            mode &= ~kDepthTexDepthBit;
        mode &= ~kDepthTexDepthNormalsBit;
    }
    else if (screenSpaceShadowsNeedDepth)
        mode |= kDepthTexDepthBit;
    // Other bits of the mode are removed first, so that the zero test below means neither texture
    // is wanted.
    mode &= kDepthTexDepthBit | kDepthTexDepthNormalsBit;
    if (mode == 0 || !canRenderDepthTextures || !IsValidToRender())
        return 0;
    return mode;
}

// Gathers every warning that applies instead of stopping at the first; the list is empty when none
// does.
dynamic_array<EngineString> Camera::GetCameraBufferWarnings() const
{
    dynamic_array<EngineString> warnings(kMemTempAlloc);
    if (CurrentQualityAntiAliasing() == 0 && m_AllowMSAA)
        warnings.push_back(EngineString("MSAA is requested by the camera but not enabled in quality settings. This camera will render "
                                        "without MSAA buffers. If you want MSAA enable it in the quality settings."));
    // The path the camera renders with: a deferred path the device falls back from
    // draws forward, with MSAA buffers.
    const int32_t path = GetActualRenderingPath();
    if (m_AllowMSAA && (path == kRenderPathPrePass || path == kRenderPathDeferred))
        warnings.push_back(EngineString("Deferred and MultisampleAntiAliasing is not supported. This camera will render without MSAA "
                                        "buffers. Disable Deferred if you want to use MSAA."));
    GfxDevice* device = GetGfxDevice();
    const int32_t hdrFormat = device != nullptr ? device->GetDefaultHDRRenderTextureFormat() : 2;
    if (!IsFormatSupported(hdrFormat))
        warnings.push_back(EngineString("HDR RenderTexture format is not supported on this platform. This camera will render without "
                                        "HDR buffers."));
    const RenderTexture* target = GetTargetTexture();
    // The two warnings inside exclude each other, since one needs m_AllowMSAA set and the other
    // needs it clear.
    if (target != nullptr && target->IsBindMultisampled())
    {
        if (m_AllowMSAA && m_HDR && !IsHDRRenderTextureFormat(RenderTextureFormat(target->GetColorFormat())))
            warnings.push_back(EngineString("HDR is requested on a render texture with the 'bind multisampled' flag set, but the render "
                                            "texture format is not an HDR format. The results will be undefined."));
        if (!m_AllowMSAA)
            warnings.push_back(EngineString("The camera's render texture was created with the 'bind multisampled' flag, but MSAA is "
                                            "disabled by either the camera or the quality settings. The results will be undefined."));
    }
    return warnings;
}

// Matches cameras by the ID of their target texture. A camera whose buffers were set by script has
// ID 0 there and is left to OnRenderSurfaceReleased.
void Camera::OnRenderTextureReleased(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    const int32_t id = texture->GetInstanceID();
    // Resetting a camera's targets may re-register it, never create or destroy one, so
    // the list stays as it is while walked.
    for (Camera* camera : GetAllCameras())
    {
        if (camera->m_TargetTexture != id)
            continue;
        // Disabled cameras are reset as well; they just get no message.
        camera->ResetTargetBuffers();
        if (camera->GetEnabled())
            LogMessage("Releasing render texture that is set as Camera.targetTexture!", 0, "", __LINE__, 1, camera->GetInstanceID());
    }
}

// A release takes a texture's surfaces, not the texture: a camera aimed at it keeps it as
// its target (it draws into the surfaces the texture gets on its next creation, as after a
// window resize releases every render texture) and lets go only of the surfaces it kept.
// Buffers set by script are the camera's only hold on their texture, so those cameras go
// back to the screen.
void Camera::OnRenderSurfaceReleased(RenderSurfaceBase* surface, RenderTexture* owner)
{
    for (Camera* camera : GetAllCameras())
    {
        const bool textureMatch = owner != nullptr && camera->GetTargetTexture() == owner;
        // The null test keeps a camera without a depth buffer from matching a null surface.
        bool surfaceMatch = surface != nullptr && surface == camera->m_TargetDepthBuffer;
        for (uint32_t i = 0; i < camera->m_TargetColorBufferCount && !surfaceMatch; ++i)
            surfaceMatch = surface != nullptr && camera->m_TargetColorBuffers[i] == surface;
        // Read before ResetTargetBuffers can set the target texture to 0, after which the message
        // below could not tell the two kinds of camera apart.
        const bool hadTexture = camera->GetTargetTexture() != nullptr;
        if (textureMatch)
        {
            // The target texture's ID and the buffer count stay; just the surface pointers go.
            std::fill(std::begin(camera->m_TargetColorBuffers), std::end(camera->m_TargetColorBuffers), nullptr);
            camera->m_TargetDepthBuffer = nullptr;
        }
        else if (surfaceMatch)
            camera->ResetTargetBuffers();
        // Done apart from the two cases above, so the pointer to the owner goes even from a camera
        // that matched neither.
        if (owner != nullptr && camera->m_CurrentTargetTexture == owner)
            camera->m_CurrentTargetTexture = nullptr;
        // surfaceMatch can also be true for a camera aimed at the texture itself; hadTexture
        // limits the message to buffers set by script.
        if (!hadTexture && surfaceMatch && camera->GetEnabled())
            LogMessage("Releasing render texture whose render buffer is set as Camera's target buffer with Camera.SetTargetBuffers!", 0, "",
                __LINE__, 1, camera->GetInstanceID());
    }
}
