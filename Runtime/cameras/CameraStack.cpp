#include "Runtime/cameras/CameraStack.h"

#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/TextureFormat.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cstring>

namespace
{
bool IsStackDeferred(const Camera& camera)
{
    const int32_t path = camera.GetActualRenderingPath();
    return path == kRenderPathPrePass || path == kRenderPathDeferred;
}

bool TierAllowsHDR()
{
    const GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetActiveTierSettings().useHDR;
}

bool DeviceSupportsMSAA()
{
    return GetGraphicsCaps().hasMultisampledRenderTextures;
}

int32_t QualityAntiAliasing()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? quality->GetCurrent().antiAliasing : 0;
}

void AddCameraFlags(const Camera& camera, CameraStackFlags& flags)
{
    flags.forceIntoRenderTexture |= camera.GetForceIntoRT();
    flags.hdr |= camera.GetAllowHDR();
    flags.deferred |= IsStackDeferred(camera);
    flags.msaa |= camera.GetAllowMSAA();
    flags.dynamicResolution |= camera.GetAllowDynamicResolution();
    flags.hasCommandBuffers |= const_cast<Camera&>(camera).GetCommandBuffers().GetTotalCommandBufferCount() > 0;
}

bool SameTarget(const CameraTargetDescription& a, const CameraTargetDescription& b)
{
    return a.targetDisplay == b.targetDisplay && a.stereo == b.stereo && a.viewport == b.viewport && a.targetTexture == b.targetTexture &&
        std::equal(a.colorSurfaces, a.colorSurfaces + 8, b.colorSurfaces) && a.depthSurface == b.depthSurface;
}
} // namespace

void GetCameraStackTargetDescription(const Camera& camera, CameraTargetDescription& description)
{
    description = CameraTargetDescription();
    description.viewport = camera.GetNormalizedViewportRect();
    description.targetTexture = camera.GetTargetTexture();
    GfxDevice* device = GetGfxDevice();
    const RenderSurfaceBase* backBuffer = device != nullptr ? device->GetBackBufferColorSurface() : nullptr;
    for (int32_t i = 0; i < 8; ++i)
    {
        RenderSurfaceBase* surface = i < int32_t(camera.GetTargetColorBufferCount()) ? camera.GetTargetColorBuffer(i) : nullptr;
        description.colorSurfaces[i] = surface;
        if (surface != nullptr && surface != backBuffer)
            ++description.offscreenColorCount;
    }
    description.depthSurface = camera.GetTargetDepthBuffer();
    description.targetDisplay = camera.GetTargetDisplay();
    description.stereo = camera.GetStereoEnabled();
}

void BuildCameraStacks(const dynamic_array<int32_t>& cameraIds, dynamic_array<CameraStack>& stacks)
{
    stacks.clear();
    dynamic_array<Camera*> cameras(kMemTempAlloc);
    for (int32_t id : cameraIds)
    {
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
        if (i == 0 || !SameTarget(description, previous))
            stacks.emplace_back();
        CameraStack& stack = stacks.back();
        stack.cameraIds.push_back(cameras[i]->GetInstanceID());
        AddCameraFlags(*cameras[i], stack.flags);
        stack.target = description;
        previous = description;
    }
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
    return std::clamp(QualityAntiAliasing(), 1, 8);
}

void CameraStackState::Init()
{
    std::fill(m_BuiltinTextures, m_BuiltinTextures + kBuiltinRenderTextureTypeCount, nullptr);
    m_Intermediate = nullptr;
    m_StereoTargetType = kStereoTargetIntermediate;
    m_CurrentCamera = m_FirstCamera = m_LastCamera = nullptr;
    m_LeftEyeCamera = m_RightEyeCamera = nullptr;
    m_Target = CameraTargetDescription();
    m_CurrentEye = 0;
    m_Flags = CameraStackFlags();
    m_IsFirstStack = false;
}

void CameraStackState::BeginStack(const CameraStack& stack, bool isFirstStack)
{
    m_Flags = stack.flags;
    m_Target = stack.target;
    m_IsFirstStack = isFirstStack;
    const auto resolve = [](int32_t id) {
        Object* object = InstanceIDToObject(id);
        return object != nullptr && object->IsDerivedFrom(&Camera::s_TypeRecord) ? static_cast<Camera*>(object) : nullptr;
    };
    m_FirstCamera = stack.cameraIds.empty() ? nullptr : resolve(stack.cameraIds.front());
    m_LastCamera = stack.cameraIds.empty() ? nullptr : resolve(stack.cameraIds.back());
    m_LeftEyeCamera = m_RightEyeCamera = nullptr;
    if (m_LastCamera != nullptr)
    {
        if (m_LastCamera->GetStereoTargetEye() == 2)
            m_RightEyeCamera = m_LastCamera;
        else if (m_LastCamera->GetStereoTargetEye() == 1)
            m_LeftEyeCamera = m_LastCamera;
        if (stack.cameraIds.size() >= 2)
        {
            Camera* secondToLast = resolve(stack.cameraIds[stack.cameraIds.size() - 2]);
            if (secondToLast != nullptr && secondToLast->GetStereoEnabled())
            {
                if (m_LeftEyeCamera == m_LastCamera)
                    m_RightEyeCamera = secondToLast;
                else if (m_RightEyeCamera == m_LastCamera)
                    m_LeftEyeCamera = secondToLast;
            }
        }
    }
    ComputeStereoTargetType();
}

void CameraStackState::InitForCamera(Camera& camera)
{
    m_IsFirstStack = true;
    m_Flags = CameraStackFlags();
    AddCameraFlags(camera, m_Flags);
    m_Flags.hdr = camera.GetAllowHDR() && TierAllowsHDR();
    m_Flags.msaa = !m_Flags.deferred && camera.GetAllowMSAA() && DeviceSupportsMSAA() && QualityAntiAliasing() > 1;
    GetCameraStackTargetDescription(camera, m_Target);
    m_FirstCamera = m_LastCamera = m_CurrentCamera = &camera;
    ComputeStereoTargetType();
    camera.SetCurrentTargetTexture(GetIntermediateTarget());
}

void CameraStackState::ComputeStereoTargetType()
{
    if (m_Target.stereo)
    {
        // No XR device: the stack keeps eye textures of its own.
        m_StereoTargetType = kStereoTargetOwnEyeTextures;
        return;
    }
    if (const RenderTexture* target = m_Target.targetTexture)
    {
        const RenderTextureFormat format = RenderTextureFormat(target->GetColorFormat());
        if (!IsHDRRenderTextureFormat(format) && target->GetColorFormat() != 9 && m_Flags.hdr && !IsDepthRenderTextureFormat(format))
            m_StereoTargetType = kStereoTargetIntermediate;
        else
            m_StereoTargetType =
                m_Flags.deferred && target->GetAntiAliasing() > 1 ? kStereoTargetIntermediate : kStereoTargetCameraTarget;
        return;
    }
    if (!m_Flags.deferred && m_Target.offscreenColorCount > 0)
        m_StereoTargetType = kStereoTargetCameraTarget;
    else if (m_Flags.forceIntoRenderTexture || m_Flags.hdr || m_Flags.deferred || m_Flags.dynamicResolution || m_Flags.msaa)
        m_StereoTargetType = kStereoTargetIntermediate;
    else
        m_StereoTargetType = kStereoTargetBackBuffer;
}

void CameraStackState::ReleaseTextures()
{
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    for (RenderTexture*& texture : m_BuiltinTextures)
    {
        if (texture != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(texture);
        texture = nullptr;
    }
    if (m_Intermediate != nullptr && pool != nullptr)
        pool->ReleaseTempBuffer(m_Intermediate);
    m_Intermediate = nullptr;
}

bool CameraStackState::NeedsTargetCopy() const
{
    if (m_StereoTargetType == kStereoTargetCameraTarget || m_StereoTargetType == kStereoTargetBackBuffer)
        return false;
    return IsFirstCamera() && m_CurrentCamera != nullptr &&
        (m_CurrentCamera->GetClearFlags() == kCameraClearDepth || m_CurrentCamera->GetClearFlags() == kCameraClearNothing);
}

bool CameraStackState::UsesDynamicScale() const
{
    if (const RenderTexture* target = m_Target.targetTexture)
        return (target->GetFlags() & kRTFlagDynamicScale) != 0 && IsDynamicResolutionSupported();
    const RenderSurfaceBase* surface = m_Target.colorSurfaces[0] != nullptr ? m_Target.colorSurfaces[0] : m_Target.depthSurface;
    if (surface != nullptr)
        return (surface->flags & kSurfaceCreateDynamicScale) != 0;
    return m_Flags.dynamicResolution;
}

RenderTexture* CameraStackState::GetIntermediateTarget()
{
    switch (m_StereoTargetType)
    {
    case kStereoTargetCameraTarget:
        return m_Target.targetTexture;
    case kStereoTargetIntermediate:
    case kStereoTargetOwnEyeTextures:
    case kStereoTargetOwnMultisampledEyeTextures:
        break;
    default:
        return nullptr;
    }
    if (m_Intermediate == nullptr)
    {
        RenderBufferManager* pool = GetRenderBufferManagerPtr();
        if (pool == nullptr)
            return nullptr;
        // The full target size (-1), sRGB, mips generated, flipped projection.
        RenderTextureDesc desc;
        desc.width = -1;
        desc.height = -1;
        desc.antiAliasing = m_Flags.msaa ? GetQualityAntiAliasingSamples() : 1;
        desc.colorFormat = m_CurrentCamera != nullptr ? m_CurrentCamera->GetTargetFormat(m_Flags.hdr, m_Flags.deferred, true) : 7;
        desc.flags = kRTFlagAutoGenerateMips | kRTFlagSRGB | kRTFlagProjectionFlip;
        if (UsesDynamicScale())
            desc.flags |= kRTFlagDynamicScale;
        m_Intermediate = pool->GetTempBuffer(desc);
    }
    return m_Intermediate;
}

RenderTexture* CameraStackState::GetRenderTarget(bool forceOwn)
{
    switch (m_StereoTargetType)
    {
    case kStereoTargetCameraTarget:
        if (m_Target.targetTexture != nullptr)
            return m_Target.targetTexture;
        if (m_CurrentCamera != nullptr && !IsLastCamera())
            return m_CurrentCamera->GetTargetTexture();
        return nullptr;
    case kStereoTargetIntermediate:
        if (!forceOwn && IsLastCamera() && m_CurrentCamera != nullptr)
            return m_CurrentCamera->GetTargetTexture();
        return GetIntermediateTarget();
    case kStereoTargetOwnEyeTextures:
    case kStereoTargetOwnMultisampledEyeTextures:
        return GetIntermediateTarget();
    case kStereoTargetBackBuffer:
        return nullptr;
    default:
        LogMessage(FormatString("Unknown camera stack stereo target type: %d.", m_StereoTargetType).c_str(), 0, "", __LINE__, 1);
        return nullptr;
    }
}

RenderTexture* CreateTemporaryBuiltinRenderTexture(CameraStackState& state, int32_t type, int32_t width, int32_t height,
    int32_t depthFormat, int32_t colorFormat, uint32_t flags, int32_t readWrite, int32_t antiAliasing)
{
    if (type == 1)
        return RenderTexture::GetActive(0);
    if (type < 0 || type >= kBuiltinRenderTextureTypeCount)
        return nullptr;
    if (RenderTexture* existing = state.GetBuiltinTexture(type))
        return existing;
    if (state.UsesDynamicScale())
        flags |= kTempDynamicScale;
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    RenderTexture* texture =
        pool != nullptr ? pool->GetTempBufferWithUsage(width, height, depthFormat, colorFormat, flags, 1, readWrite, antiAliasing, 0) : nullptr;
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

RenderTexture* GetBuiltinRenderTexture(CameraStackState& state, int32_t type)
{
    if (type == 1)
        return RenderTexture::GetActive(0);
    return type >= 0 && type < kBuiltinRenderTextureTypeCount ? state.GetBuiltinTexture(type) : nullptr;
}

void CameraStackScope::Begin(Camera& camera)
{
    CameraManager* manager = GetCameraManagerPtr();
    if (manager == nullptr || m_Active)
        return;
    m_SavedCamera = manager->GetCurrentCamera();
    m_SavedState = manager->GetCurrentStackState();
    m_State.Init();
    manager->SetCurrentCamera(&camera);
    manager->SetCurrentStackState(&m_State);
    m_State.InitForCamera(camera);
    m_Active = true;
}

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
