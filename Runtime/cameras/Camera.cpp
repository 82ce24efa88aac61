#include "Runtime/cameras/Camera.h"
#include "Runtime/cameras/ScriptImageFilters.h"

#include "Runtime/cameras/CameraHooks.h"
#include "Runtime/cameras/CameraManager.h"
#include "Runtime/cameras/CameraRenderLoop.h"
#include "Runtime/cameras/CullingMaskField.h"
#include "Runtime/cameras/DeviceMatrixUtility.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/IntermediateRendererManager.h"
#include "Runtime/cameras/ScreenManager.h"
#include "Runtime/cameras/ShadowCache.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/renderers/LODGroupManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/services/loop/ModuleServices.h"
#include "Runtime/shaders/ShaderAsset.h"
#include "Runtime/textures/RenderBufferManager.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

TypeRecord Camera::s_TypeRecord;

namespace
{
dynamic_array<Camera*>* s_AllCameras = nullptr;

void CreateAllCameras(void*)
{
    if (s_AllCameras == nullptr)
        s_AllCameras = QUARN_NEW(dynamic_array<Camera*>, kMemPermanent)(kMemDynamicArray);
}

void DestroyAllCameras(void*)
{
    QuarnDelete(s_AllCameras, kMemPermanent);
    s_AllCameras = nullptr;
}

// The last entry moves into the freed place.
void RemoveFromAllCameras(Camera* camera)
{
    if (s_AllCameras == nullptr)
        return;
    dynamic_array<Camera*>& all = *s_AllCameras;
    const auto found = std::find(all.begin(), all.end(), camera);
    if (found != all.end())
    {
        *found = all.back();
        all.pop_back();
    }
}

RegisterRuntimeInitializeAndCleanup s_AllCamerasRegistration(CreateAllCameras, DestroyAllCameras, 0);

inline constexpr char kRenderTextureReferenceTypeString[] = "PPtr<RenderTexture>";

// The viewport's stored form.
struct CameraViewportRectField
{
    static const char* GetTypeString() { return "Rectf"; }
    [[maybe_unused]] static constexpr size_t kMinimumSerializedSize = 16;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rect.x, "x");
        transfer.Transfer(rect.y, "y");
        transfer.Transfer(rect.width, "width");
        transfer.Transfer(rect.height, "height");
    }
    Rectf rect;
};

} // namespace

dynamic_array<Camera*>& GetAllCameras()
{
    CreateAllCameras(nullptr);
    return *s_AllCameras;
}

Camera::Camera(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
    , m_CommandBuffers(CommandBufferEventLists::kCameraEventCount, kMemRenderer)
{
    if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        m_TransparencySortMode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    m_ShadowCache = ShadowCache::Create();
    m_RenderLoop = CreateRenderLoop(*this);
    GetAllCameras().push_back(this);
}

Camera::~Camera()
{
    // A camera destroyed without its clean-up must not stay listed.
    RemoveFromAllCameras(this);
    DeleteRenderLoop(m_RenderLoop);
    ShadowCache::Destroy(m_ShadowCache);
}

void Camera::CleanupOnMainThread()
{
    // What the command buffers hold for a render (temporaries, material data) goes
    // before the buffers themselves: cleared first, there would be nothing to release.
    m_CommandBuffers.ReleaseAfterExecutionAll();
    m_CommandBuffers.ClearAll();
    if (RenderTexture* target = GetTargetTexture())
    {
        // Forgotten first, so the release does not report this camera as its user.
        m_TargetTexture = 0;
        target->Release();
    }
    if (m_RenderLoop != nullptr)
        CleanupRenderLoop(*m_RenderLoop);
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    for (RenderTexture** texture : {&m_DepthTexture, &m_DepthNormalsTexture})
    {
        if (*texture != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(*texture);
        *texture = nullptr;
    }
    if (!m_IsRenderingStereo)
        m_ShadowCache->Clear();
    // The level-of-detail choices kept for this camera go with it, from every manager.
    dynamic_array<LODGroupManager*> lodManagers(kMemTempAlloc);
    CollectLODGroupManagers(lodManagers, false);
    for (LODGroupManager* lodManager : lodManagers)
        if (lodManager != nullptr)
            lodManager->RemoveCameraData(GetInstanceID());
    RemoveFromAllCameras(this);
    if (IntermediateRendererManager* manager = GetIntermediateRendererManager(); manager != nullptr && GetInstanceID() != 0)
        manager->RemoveList(GetInstanceID());
    Behaviour::CleanupOnMainThread();
}

void Camera::Reset()
{
    Behaviour::Reset();
    m_ClearFlags = kCameraClearSkybox;
    m_BackGroundColor = ColorRGBA(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    m_NormalizedViewPortRect = Rectf{0.0f, 0.0f, 1.0f, 1.0f};
    m_Depth = 0.0f;
    m_OrthographicSize = 5.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderPathUseGraphicsSettings;
    m_Aspect = 1.0f;
    m_FieldOfView = 60.0f;
    m_SavedFieldOfView = 0.0f;
    m_TargetDisplay = 0;
    m_TargetEye = 3;
    m_OpaqueSortMode = 0;
    if (const GraphicsSettings* settings = GetGraphicsSettingsPtr())
    {
        m_TransparencySortMode = settings->GetTransparencySortMode();
        m_TransparencySortAxis = settings->GetTransparencySortAxis();
    }
    m_TransparencySortFromSettings = true;
    m_Orthographic = false;
    m_HDR = true;
    m_AllowMSAA = true;
    m_ForceIntoRT = false;
    m_Scene = nullptr;
    SetProjectionDirty();
}

void Camera::CheckConsistency()
{
    Behaviour::CheckConsistency();
    if (m_RenderingPath > kRenderPathDeferred)
        m_RenderingPath = kRenderPathDeferred;
    else if (m_RenderingPath < 0)
        m_RenderingPath = kRenderPathUseGraphicsSettings;
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::SetDepth(float depth)
{
    m_Depth = depth;
    if (m_GameObject != nullptr && m_GameObject->IsActive() && GetEnabled())
    {
        RemoveFromManager();
        AddToManager();
    }
}

bool Camera::GetAllowDynamicResolution() const
{
    return m_AllowDynamicResolution && IsDynamicResolutionSupported();
}

void Camera::SetLayerCullDistances(const float distances[32])
{
    std::memcpy(m_LayerCullDistances, distances, sizeof(m_LayerCullDistances));
}

void Camera::SetTransparencySortMode(int32_t mode)
{
    m_TransparencySortMode = mode;
    m_TransparencySortFromSettings = false;
}

void Camera::SetTransparencySortAxis(const Vector3f& axis)
{
    const float length = Magnitude(axis);
    m_TransparencySortAxis = length > 1e-5f ? axis * (1.0f / length) : Vector3f(0.0f, 0.0f, 1.0f);
    m_TransparencySortFromSettings = false;
}

void Camera::SetStereoTargetEye(int32_t eye)
{
    if (eye == m_TargetEye)
        return;
    m_TargetEye = eye;
    // A camera that renders to the eyes follows the XR device (its head tracking);
    // one that no longer does leaves it.
    if (VRDeviceModuleInterface* xr = GetVRDeviceModule())
    {
        if (eye != 0)
            xr->AddCamera(*this);
        else
            xr->RemoveCamera(*this);
    }
}

void Camera::SetTargetDisplay(int32_t display)
{
    m_TargetDisplay = display;
    if (m_ImplicitAspect)
        ResetAspect();
}

void Camera::SetDepthTextureMode(int32_t mode)
{
    if ((mode & kDepthTexMotionVectorsBit) != 0 && (mode & kDepthTexDepthBit) == 0)
    {
        LogMessage("Motion vectors require depth texture. Adding this flag to depthTexureMode", 0, "", __LINE__, 0x200,
            GetInstanceID());
        mode |= kDepthTexDepthBit;
    }
    m_DepthTextureMode = mode;
}

RenderTexture* Camera::GetTargetTexture() const
{
    if (m_TargetTexture == 0)
        return nullptr;
    Object* object = InstanceIDToObject(m_TargetTexture);
    return object != nullptr && object->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? static_cast<RenderTexture*>(object)
                                                                                    : nullptr;
}

void Camera::SetReplacementShader(Shader* shader, const char* tag)
{
    m_ReplacementShader = shader != nullptr ? shader->GetInstanceID() : 0;
    m_ReplacementTag = tag != nullptr ? tag : "";
}

void Camera::ResetReplacementShader()
{
    m_ReplacementShader = 0;
    m_ReplacementTag = "";
}

void Camera::AddRenderCallback(CameraRenderCallback callback, void* userData, int32_t event)
{
    for (const RenderCallbackEntry& entry : m_RenderCallbacks)
        if (entry.callback == callback && entry.userData == userData && entry.event == event)
            return;
    m_RenderCallbacks.push_back(RenderCallbackEntry{callback, userData, event});
}

void Camera::RemoveRenderCallback(CameraRenderCallback callback, void* userData, int32_t event)
{
    for (size_t i = 0; i < m_RenderCallbacks.size(); ++i)
    {
        const RenderCallbackEntry& entry = m_RenderCallbacks[i];
        if (entry.callback == callback && entry.userData == userData && entry.event == event)
        {
            m_RenderCallbacks.erase(m_RenderCallbacks.begin() + ptrdiff_t(i));
            return;
        }
    }
}

void Camera::InvokeRenderCallbacks(int32_t event)
{
    for (size_t i = 0; i < m_RenderCallbacks.size(); ++i)
        if (m_RenderCallbacks[i].event == event)
            m_RenderCallbacks[i].callback(*this, m_RenderCallbacks[i].userData);
}

void Camera::CopyFrom(const Camera& other)
{
    Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    const Transform* otherTransform = other.m_GameObject != nullptr ? other.m_GameObject->GetTransformPtr() : nullptr;
    if (transform != nullptr && otherTransform != nullptr)
    {
        transform->SetLocalScale(otherTransform->GetLocalScale());
        transform->SetPosition(otherTransform->GetPosition());
        transform->SetRotation(NormalizeSafe(otherTransform->GetRotation()));
    }
    if (m_GameObject != nullptr && other.m_GameObject != nullptr)
        m_GameObject->SetLayer(other.m_GameObject->GetLayer());

    // Every setting from the view matrix to the scene, field by field.
    m_WorldToCameraMatrix = other.m_WorldToCameraMatrix;
    m_ProjectionMatrix = other.m_ProjectionMatrix;
    m_WorldToClipMatrix = other.m_WorldToClipMatrix;
    m_SkyboxProjectionMatrix = other.m_SkyboxProjectionMatrix;
    m_FieldOfView = other.m_FieldOfView;
    m_SavedFieldOfView = other.m_SavedFieldOfView;
    std::copy(other.m_StereoViewMatrices, other.m_StereoViewMatrices + 2, m_StereoViewMatrices);
    std::copy(other.m_StereoProjectionMatrices, other.m_StereoProjectionMatrices + 2, m_StereoProjectionMatrices);
    std::copy(other.m_StereoWorldToClipMatrices, other.m_StereoWorldToClipMatrices + 2, m_StereoWorldToClipMatrices);
    m_CullingMatrix = other.m_CullingMatrix;
    m_TargetTexture = other.m_TargetTexture;
    std::copy(other.m_TargetColorBuffers, other.m_TargetColorBuffers + 8, m_TargetColorBuffers);
    m_TargetColorBufferCount = other.m_TargetColorBufferCount;
    m_TargetDepthBuffer = other.m_TargetDepthBuffer;
    std::copy(other.m_TargetBufferTextures, other.m_TargetBufferTextures + 8, m_TargetBufferTextures);
    m_TargetDisplay = other.m_TargetDisplay;
    m_TargetEye = other.m_TargetEye;
    m_ReplacementShader = other.m_ReplacementShader;
    m_ReplacementTag = other.m_ReplacementTag.c_str();
    m_ClearFlags = other.m_ClearFlags;
    m_BackGroundColor = other.m_BackGroundColor;
    m_NormalizedViewPortRect = other.m_NormalizedViewPortRect;
    m_CullingMask = other.m_CullingMask;
    m_EventMask = other.m_EventMask;
    m_Depth = other.m_Depth;
    m_Velocity = other.m_Velocity;
    m_LastPosition = other.m_LastPosition;
    m_OrthographicSize = other.m_OrthographicSize;
    m_NearClip = other.m_NearClip;
    m_FarClip = other.m_FarClip;
    m_RenderingPath = other.m_RenderingPath;
    std::copy(other.m_LayerCullDistances, other.m_LayerCullDistances + 32, m_LayerCullDistances);
    m_Aspect = other.m_Aspect;
    m_OpaqueSortMode = other.m_OpaqueSortMode;
    m_TransparencySortMode = other.m_TransparencySortMode;
    m_TransparencySortAxis = other.m_TransparencySortAxis;
    m_TransparencySortFromSettings = other.m_TransparencySortFromSettings;
    m_DepthTextureMode = other.m_DepthTextureMode;
    m_ProjectionDirty = other.m_ProjectionDirty;
    m_SkyboxProjectionDirty = other.m_SkyboxProjectionDirty;
    m_ImplicitWorldToCameraMatrix = other.m_ImplicitWorldToCameraMatrix;
    m_ImplicitProjectionMatrix = other.m_ImplicitProjectionMatrix;
    m_ImplicitSkyboxProjectionMatrix = other.m_ImplicitSkyboxProjectionMatrix;
    m_StereoViewMatricesMode = other.m_StereoViewMatricesMode;
    m_ImplicitStereoProjectionMatrices = other.m_ImplicitStereoProjectionMatrices;
    m_ImplicitCullingMatrix = other.m_ImplicitCullingMatrix;
    m_ImplicitAspect = other.m_ImplicitAspect;
    m_Orthographic = other.m_Orthographic;
    m_OcclusionCulling = other.m_OcclusionCulling;
    m_LayerCullSpherical = other.m_LayerCullSpherical;
    m_HDR = other.m_HDR;
    m_TargetIsHDR = other.m_TargetIsHDR;
    m_AllowMSAA = other.m_AllowMSAA;
    m_AllowDynamicResolution = other.m_AllowDynamicResolution;
    m_ForceIntoRT = other.m_ForceIntoRT;
    m_ClearStencilAfterLightingPass = other.m_ClearStencilAfterLightingPass;
    m_StereoSeparation = other.m_StereoSeparation;
    m_StereoConvergence = other.m_StereoConvergence;
    m_CameraType = other.m_CameraType;
    m_Scene = other.m_Scene;
}

int32_t Camera::GetDefaultColorFormat() const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return IsHDR() ? 2 : 0;
    return IsHDR() ? device->GetDefaultHDRRenderTextureFormat() : device->GetDefaultRenderTextureFormat();
}

template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", 0x200000);
    CameraViewportRectField viewport;
    viewport.rect = m_NormalizedViewPortRect;
    transfer.Transfer(viewport, "m_NormalizedViewPortRect");
    m_NormalizedViewPortRect = viewport.rect;
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view");
    transfer.Transfer(m_Orthographic, "orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    CullingMaskField cullingMask;
    cullingMask.bits = m_CullingMask;
    transfer.Transfer(cullingMask, "m_CullingMask");
    m_CullingMask = cullingMask.bits;
    transfer.Transfer(m_RenderingPath, "m_RenderingPath", 0x800000);
    ReferenceByID<kRenderTextureReferenceTypeString> target;
    target.instanceID = m_TargetTexture;
    transfer.Transfer(target, "m_TargetTexture");
    m_TargetTexture = target.instanceID;
    transfer.Transfer(m_TargetDisplay, "m_TargetDisplay", 0x800000);
    transfer.Transfer(m_TargetEye, "m_TargetEye");
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_AllowMSAA, "m_AllowMSAA");
    transfer.Transfer(m_AllowDynamicResolution, "m_AllowDynamicResolution", 0x800000);
    transfer.Transfer(m_ForceIntoRT, "m_ForceIntoRT");
    transfer.Transfer(m_OcclusionCulling, "m_OcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_StereoConvergence, "m_StereoConvergence");
    transfer.Transfer(m_StereoSeparation, "m_StereoSeparation");
    if constexpr (TransferFunction::IsReading())
        SetProjectionDirty();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(Camera)

QUARN_INSTANTIATE_TRANSFERS(Camera);

void RegisterCameraType()
{
    InstallScriptImageFilterHooks();
    InstallCameraHooks();
    if (Camera::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &Camera::s_TypeRecord, &Behaviour::s_TypeRecord, "Camera", "", Camera::kClassID, int32_t(sizeof(Camera)), false, true);
    s_Info.factory = ProduceObjectOfClass<Camera>;
    TypeRegistry::RegisterType(s_Info);
    RegisterRenamedSerializedField("Camera", "is ortho graphic", "orthographic");
}

Camera* GetCurrentCameraPtr()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}
