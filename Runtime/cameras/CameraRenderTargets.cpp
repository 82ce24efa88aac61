// What a camera does with its targets while it renders: activating them, copying the
// final target under an intermediate one it draws over, and rendering the depth and
// depth-normals textures before the main pass.

#include "Runtime/cameras/Camera.h"

#include "Runtime/cameras/CameraDepthPasses.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRender.h"
#include "Runtime/cameras/CameraStack.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/shadows/ForwardShadows.h"
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"
#include "Runtime/cameras/GraphicsBlit.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/RenderTargetOperations.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/objects/Object.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"

#include <cmath>

namespace
{
// Flags word of the global sheet: soft particles read the depth texture.
constexpr uint64_t kPassContextSoftParticles = 0x400000;
// Colour formats of the depth textures; depth format 2 (24 bits).
constexpr int32_t kDepthTextureColorFormat = 1;
constexpr int32_t kDepthNormalsColorFormat = 0;
constexpr int32_t kDepthTextureDepthFormat = 2;

// Camera events around the depth textures.
constexpr int32_t kCameraEventBeforeDepthTexture = 0;
constexpr int32_t kCameraEventAfterDepthTexture = 1;
constexpr int32_t kCameraEventBeforeDepthNormalsTexture = 2;
constexpr int32_t kCameraEventAfterDepthNormalsTexture = 3;

FastPropertyName s_CameraDepthTexture("_CameraDepthTexture");
FastPropertyName s_LastCameraDepthTexture("_LastCameraDepthTexture");
FastPropertyName s_CameraDepthNormalsTexture("_CameraDepthNormalsTexture");
FastPropertyName s_LastCameraDepthNormalsTexture("_LastCameraDepthNormalsTexture");

void SetGlobalTexture(ShaderPassContext& context, const FastPropertyName& name, RenderTexture* texture)
{
    TexturePropertyName property;
    property.name = name.index;
    context.properties.SetTexture(property, texture);
}

const QualitySetting* DepthQualityLevel()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? &quality->GetCurrent() : nullptr;
}

// The depth-normals slot's shader when the feature is on and the shader loads.
Shader* DepthNormalsShader()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const BuiltinShaderSettings& slot = settings->GetBuiltinShaderSettings(kBuiltinShaderDepthNormals);
    if (slot.m_Mode == 0 || slot.m_Shader == 0)
        return nullptr;
    return dynamic_cast<Shader*>(InstanceIDToObject(slot.m_Shader));
}

// A forward camera's screen-space shadows read its depth texture: the tier collects
// them, the collection's shader slot is on, shadows are rendered and the main light
// casts them. A replacement shader's render asks for no depth for them (no compiled
// shader is marked as drawing the depth texture in its stead).
bool ScreenSpaceShadowsNeedDepth(const CullResults& results)
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr || !TierUsesCascadedShadowMaps() || results.replacementShader != nullptr ||
        settings->GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows).m_Mode == 0)
        return false;
    float distance = 0.0f;
    return GetShadowsEnabledAndDistance(true, distance) && MainLightCastsShadows(results);
}

// The camera's size (-1 x -1), or in stereo the XR device's eye texture cut to the
// camera's viewport, with a slice per eye when the eye textures are a texture array.
RenderTexture* TakeDepthTexture(const Camera& camera, int32_t depthFormat, int32_t colorFormat, bool dynamicScale)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr)
        return nullptr;
    RenderTextureDesc desc;
    desc.width = -1;
    desc.height = -1;
    desc.depthFormat = depthFormat;
    desc.colorFormat = colorFormat;
    desc.flags |= kRTFlagSRGB;
    if (dynamicScale)
        desc.flags |= kRTFlagDynamicScale;
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && camera.GetStereoEnabled())
    {
        int32_t eyeWidth = 0;
        int32_t eyeHeight = 0;
        xr->GetEyeTextureSize(eyeWidth, eyeHeight);
        const Rectf& viewport = camera.GetNormalizedViewportRect();
        desc.width = int32_t(std::floor(float(eyeWidth) * viewport.width + 0.5f));
        desc.height = int32_t(std::floor(float(eyeHeight) * viewport.height + 0.5f));
        // Eyes in one texture array: a slice per eye, drawn as both eyes at once (the
        // descriptor's XR usage 2).
        if (xr->GetEyeTextureDimension() == kTexDim2DArray)
        {
            desc.dimension = kTexDim2DArray;
            desc.volumeDepth = 2;
            desc.vrUsage = 2;
        }
    }
    return pool->GetTempBuffer(desc);
}

// Makes a depth texture the active target: every slice of an array.
void ActivateDepthTexture(RenderTexture& texture)
{
    RenderTexture::SetActive(&texture, 0, -1, texture.GetDimension() == kTexDim2DArray ? -1 : 0, 0);
}
} // namespace

bool Camera::ActivateTargets()
{
    GfxDevice* device = GetGfxDevice();
    RenderSurfaceBase* colors[8];
    for (uint32_t i = 0; i < 8; ++i)
        colors[i] = m_TargetColorBuffers[i];
    if (colors[0] == nullptr && device != nullptr)
        colors[0] = device->GetBackBufferColorSurface();
    RenderSurfaceBase* depth = m_TargetDepthBuffer;
    if (depth == nullptr && device != nullptr)
        depth = device->GetBackBufferDepthSurface();
    if (m_CurrentTargetTexture != nullptr)
    {
        RenderSurfaceBase* color = m_CurrentTargetTexture->GetColorSurface();
        RenderSurfaceBase* targetDepth = m_TargetBuffersSetExplicitly ? m_TargetDepthBuffer : m_CurrentTargetTexture->GetDepthSurface();
        RenderTexture* textures[1] = {m_CurrentTargetTexture};
        RenderTexture::SetActiveMultiple(1, &color, targetDepth, textures, 0, -1, 0, 1);
        return color == nullptr || color->backBuffer;
    }
    if (!m_TargetBuffersSetExplicitly)
        m_CurrentTargetTexture = m_TargetBufferTextures[0];
    RenderTexture::SetActiveMultiple(int(m_TargetColorBufferCount), colors, depth, m_TargetBufferTextures, 0, -1, 0, 1);
    return colors[0] == nullptr || colors[0]->backBuffer;
}

void Camera::ActivateTargetAndViewport()
{
    if (m_CurrentTargetTexture != nullptr && !m_CurrentTargetTexture->IsCreated())
        m_CurrentTargetTexture->Create();
    const bool backBuffer = ActivateTargets();
    if (GfxDevice* device = GetGfxDevice())
        device->SetViewport(backBuffer ? GetPixelRectRounded(true) : GetCurrentTargetPixelRect());
}

void Camera::CopyTargetToIntermediate()
{
    // In stereo the final target is the XR device's eye texture of the eye being drawn.
    RenderTexture* finalTarget = GetTargetTexture();
    const CameraManager* manager = GetCameraManagerPtr();
    const CameraStackState* stack = manager != nullptr ? manager->GetCurrentStackState() : nullptr;
    if (stack != nullptr && GetStereoEnabled())
        finalTarget = stack->GetFinalTarget();
    RenderTexture* intermediate = m_CurrentTargetTexture;
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    GfxDevice* device = GetGfxDevice();
    if (intermediate == nullptr || intermediate == finalTarget || pool == nullptr || device == nullptr)
        return;
    RectInt rect = GetPixelRectRounded(true);
    RenderTexture* grab = nullptr;
    bool temporary = false;
    if (!GetGraphicsCaps().usesOpenGLTextureCoords || finalTarget == nullptr)
    {
        if (finalTarget == nullptr)
        {
            grab = pool->GetTempBufferFromFlags(rect.width, rect.height, 0, intermediate->GetColorFormat(), 0, 0, 1, 0);
            temporary = true;
        }
        else
            rect.y = finalTarget->GetScaledHeight() - rect.y - rect.height;
    }
    if (grab == nullptr && !temporary)
    {
        if (finalTarget->GetAntiAliasing() == intermediate->GetAntiAliasing())
            grab = intermediate;
        else
        {
            grab = pool->GetTempBufferFromFlags(rect.width, rect.height, 0, intermediate->GetColorFormat(), 0, 0,
                finalTarget->GetAntiAliasing(), 0);
            temporary = true;
        }
    }
    if (grab == nullptr)
        return;
    RenderTexture* previous = RenderTexture::GetActive(0);
    RenderTexture::SetActive(finalTarget, 0, -1, 0, 0);
    grab->GrabPixels(rect.x, rect.y, std::min(rect.width, grab->GetWidth()), std::min(rect.height, grab->GetHeight()));
    if (temporary)
    {
        grab->SetUVFlipped(false);
        const float scale[2] = {1.0f, 1.0f};
        const float offset[2] = {0.0f, 0.0f};
        if (ShaderPassContext* context = GetDefaultPassContextPtr())
            BlitTexture(*context, grab, intermediate, 0, scale, offset, false);
        pool->ReleaseTempBuffer(grab);
    }
    if (m_ClearFlags == kCameraClearNothing)
    {
        RenderTexture::SetActive(intermediate, 0, -1, 0, 0);
        device->Clear(kGfxClearDepthStencil, ColorRGBAf{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);
    }
    // A multisampled target drawn on keeps its samples.
    if (previous != nullptr && previous->GetAntiAliasing() > 1)
    {
        device->SurfaceUsageHint(previous->GetColorSurface(), 4);
        device->SurfaceUsageHint(previous->GetDepthSurface(), 4);
    }
    RenderTexture::SetActive(previous, 0, -1, 0, 0);
}

void Camera::RenderDepthTextures(CullResults& results, SharedRenderData& shared, ShaderPassContext& context, uint32_t renderFlags)
{
    context.leadingWord &= ~kPassContextSoftParticles;
    const int32_t path = GetActualRenderingPath();
    const bool deferred = path == kRenderPathPrePass || path == kRenderPathDeferred;
    const QualitySetting* quality = DepthQualityLevel();
    const bool soft = !m_Orthographic && quality != nullptr && quality->softParticles;
    if (soft && deferred)
        context.leadingWord |= kPassContextSoftParticles;
    // No deferred depth buffer doubles as the depth texture on these devices; the main
    // light's screen-space shadows read the depth texture.
    const bool canUseDeferredDepth = false;
    const bool canRenderDepthTextures = GetGraphicsCaps().supportsRenderTextureFormat[kDepthTextureColorFormat];
    const bool screenSpaceShadows = !deferred && ScreenSpaceShadowsNeedDepth(results);
    const int32_t mode = CalculateDepthTextureWork(canUseDeferredDepth, screenSpaceShadows, canRenderDepthTextures);
    if (mode == 0)
        return;
    bool rendered = false;
    if ((mode & kDepthTexDepthBit) != 0)
    {
        if (soft)
            context.leadingWord |= kPassContextSoftParticles;
        RenderDepthTexture(results, shared, context, renderFlags);
        rendered = m_DepthTexture != nullptr;
    }
    if ((mode & kDepthTexDepthNormalsBit) != 0)
    {
        RenderDepthNormalsTexture(results, shared, context, renderFlags);
        rendered = rendered || m_DepthNormalsTexture != nullptr;
    }
    const int32_t renderer = GetGraphicsCaps().rendererID;
    if (rendered && (renderer == 8 || renderer == 11 || renderer == 17))
        RenderTexture::SetActive(m_CurrentTargetTexture, 0, -1, 0, 0);
}

void Camera::RenderDepthTexture(CullResults& results, SharedRenderData& shared, ShaderPassContext& context, uint32_t)
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (m_DepthTexture != nullptr && pool != nullptr)
        pool->ReleaseTempBuffer(m_DepthTexture);
    m_DepthTexture = TakeDepthTexture(*this, kDepthTextureDepthFormat, kDepthTextureColorFormat, GetUsesDynamicResolution());
    GfxDevice* device = GetGfxDevice();
    if (m_DepthTexture == nullptr || device == nullptr)
        return;
    m_DepthTexture->SetName("Camera DepthTexture");
    m_DepthTexture->SetFilterMode(0);
    ActivateDepthTexture(*m_DepthTexture);
    device->Clear(kGfxClearAll, ColorRGBAf{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0);
    // An eye's depth holds the headset's mask too, so that what samples it skips the
    // pixels the lenses never show (the device draws it only inside an eye pass).
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
        xr->DrawOcclusionMesh();
    SetupRenderWithParams(context, CameraRenderingParams(*this), 0);
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule(); xr != nullptr && GetStereoEnabled())
        xr->SetCameraViewportRect(GetNormalizedViewportRect());
    m_CommandBuffers.ExecuteEvent(kCameraEventBeforeDepthTexture, -1, context, nullptr);
    const ReplacementShaderSelection selection{results.replacementShader, results.replacementTag};
    RenderDepthFromQueue(shared, selection, false, context);
    device->SetWorldMatrixMirrored(false);
    SetGlobalTexture(context, s_CameraDepthTexture, m_DepthTexture);
    SetGlobalTexture(context, s_LastCameraDepthTexture, m_DepthTexture);
    m_CommandBuffers.ExecuteEvent(kCameraEventAfterDepthTexture, -1, context, nullptr);
}

void Camera::RenderDepthNormalsTexture(CullResults&, SharedRenderData& shared, ShaderPassContext& context, uint32_t)
{
    Shader* shader = DepthNormalsShader();
    if (shader == nullptr)
        return;
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (m_DepthNormalsTexture != nullptr && pool != nullptr)
        pool->ReleaseTempBuffer(m_DepthNormalsTexture);
    VRDeviceModuleInterface* xr = GetVRDeviceModule();
    const int32_t depthFormat = xr != nullptr ? xr->GetEyeDepthFormat() : kDepthTextureDepthFormat;
    m_DepthNormalsTexture = TakeDepthTexture(*this, depthFormat, kDepthNormalsColorFormat, GetUsesDynamicResolution());
    GfxDevice* device = GetGfxDevice();
    if (m_DepthNormalsTexture == nullptr || device == nullptr)
        return;
    m_DepthNormalsTexture->SetName("Camera DepthNormalsTexture");
    m_DepthNormalsTexture->SetFilterMode(0);
    ActivateDepthTexture(*m_DepthNormalsTexture);
    // Through the shared target clear, which draws a quad where the device wants one (the
    // depth texture above clears on the device itself).
    ClearCurrentTarget(kGfxClearAll, ColorRGBAf{0.5f, 0.5f, 1.0f, 1.0f}, 0, context, 1.0f);
    if (xr != nullptr)
        xr->DrawOcclusionMesh();
    SetupRenderWithParams(context, CameraRenderingParams(*this), 0);
    m_CommandBuffers.ExecuteEvent(kCameraEventBeforeDepthNormalsTexture, -1, context, nullptr);
    RenderDepthNormalsFromQueue(shared, shader, "RenderType", context);
    device->SetWorldMatrixMirrored(false);
    SetGlobalTexture(context, s_CameraDepthNormalsTexture, m_DepthNormalsTexture);
    SetGlobalTexture(context, s_LastCameraDepthNormalsTexture, m_DepthNormalsTexture);
    m_CommandBuffers.ExecuteEvent(kCameraEventAfterDepthNormalsTexture, -1, context, nullptr);
}
