#include "Runtime/cameras/ReflectionProbe.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/textures/RenderTexture.h"
#include "Runtime/textures/Texture.h"
#include "Runtime/textures/TextureDecodeValues.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>

TypeRecord ReflectionProbe::s_TypeRecord;

namespace
{
constexpr int32_t kReflectionProbeComponentLogError = 1;
constexpr int32_t kReflectionProbeComponentLogWarning = 0x200;
constexpr int32_t kReflectionProbeComponentLogPlain = 4;
constexpr int32_t kReflectionProbeComponentAllFaces = 63;

int32_t ReflectionProbeComponentFrameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

Vector4f ReflectionProbeComponentDecodeValues(int32_t textureID, float intensity)
{
    const Texture* texture = textureID != 0 ? dynamic_cast<const Texture*>(InstanceIDToObject(textureID)) : nullptr;
    if (texture == nullptr)
        return GetTextureDecodeValues(0, false);
    const int32_t colorSpace = GetActiveColorSpace();
    const bool decode = colorSpace == 1 && texture->GetStoredColorSpace() != 0;
    return GetTextureDecodeValuesWithIntensity(texture->GetUsageMode(), decode, colorSpace, intensity);
}
} // namespace

ReflectionProbeManager& GetReflectionProbeManager()
{
    static ReflectionProbeManager s_Manager;
    return s_Manager;
}

bool ReflectionProbeManager::IsEnabled(const ReflectionProbe& probe) const
{
    return std::find(m_Probes.begin(), m_Probes.end(), &probe) != m_Probes.end();
}

void ReflectionProbeManager::AddProbe(ReflectionProbe& probe)
{
    if (!IsEnabled(probe))
        m_Probes.push_back(&probe);
}

void ReflectionProbeManager::RemoveProbe(ReflectionProbe& probe)
{
    auto found = std::find(m_Probes.begin(), m_Probes.end(), &probe);
    if (found != m_Probes.end())
    {
        *found = m_Probes.back();
        m_Probes.pop_back();
    }
    for (size_t i = m_Queue.size(); i-- > 0;)
        if (m_Queue[i].probe == &probe)
        {
            for (size_t j = i; j + 1 < m_Queue.size(); ++j)
                m_Queue[j] = m_Queue[j + 1];
            m_Queue.pop_back();
        }
}

void ReflectionProbeManager::ScheduleUpdate(ReflectionProbe& probe, int32_t kind, int32_t faceMask)
{
    if (!IsEnabled(probe))
        return;
    if (m_Rendering)
    {
        LogMessage(FormatString("Reflection Probe '%s' cannot schedule a refresh at this point. Recursive rendering has been detected.",
                       probe.GetName())
                       .c_str(),
            0, "", __LINE__, kReflectionProbeComponentLogError, probe.GetInstanceID());
        return;
    }
    m_Queue.push_back(QueuedUpdate{&probe, kind, faceMask});
}

Vector4f ReflectionProbeManager::GetDefaultTextureHDRDecodeValues() const
{
    return ReflectionProbeComponentDecodeValues(m_DefaultTexture, 1.0f);
}

ReflectionProbe::ReflectionProbe(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
}

ReflectionProbe::~ReflectionProbe()
{
    RemoveFromManager();
}

// The defaults of every setting; the texture references and the run-time state stay.
void ReflectionProbe::Reset()
{
    Behaviour::Reset();
    m_Type = 0;
    m_Mode = kModeBaked;
    m_RefreshMode = kRefreshOnAwake;
    m_TimeSlicingMode = 0;
    m_Resolution = 128;
    m_UpdateFrequency = 0;
    m_Importance = 1;
    m_BoxSize = Vector3f(10, 10, 10);
    m_BoxOffset = Vector3f(0, 0, 0);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_ShadowDistance = 100.0f;
    m_CullingMask = 0xFFFFFFFFu;
    m_ClearFlags = 1;
    m_BackGroundColor = ColorRGBA(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    m_IntensityMultiplier = 1.0f;
    m_BlendDistance = 1.0f;
    m_HDR = true;
    m_BoxProjection = false;
    m_RenderDynamicObjects = false;
    m_UseOcclusionCulling = true;
    m_PendingRenderId = -1;
}

void ReflectionProbe::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_Resolution = std::max(m_Resolution, 2);
    m_UpdateFrequency = std::max(m_UpdateFrequency, 0);
    if (!(m_NearClip > 0.01f))
        m_NearClip = 0.01f;
    if (m_Importance < 0)
        m_Importance = 0;
    if (!(m_ShadowDistance > 0.0f))
        m_ShadowDistance = 0.0f;
    m_FarClip = std::max(m_FarClip, m_NearClip + 0.00001f);
}

void ReflectionProbe::AddToManager()
{
    GetReflectionProbeManager().AddProbe(*this);
}

void ReflectionProbe::RemoveFromManager()
{
    GetReflectionProbeManager().RemoveProbe(*this);
}

int32_t ReflectionProbe::GetTexture() const
{
    switch (m_Mode)
    {
    case kModeBaked:
        return m_BakedTexture;
    case kModeCustom:
        return m_CustomBakedTexture;
    case kModeRealtime:
    {
        Object* target = m_TargetTexture != 0 ? InstanceIDToObject(m_TargetTexture) : nullptr;
        return target != nullptr && target->IsDerivedFrom(&RenderTexture::s_TypeRecord) ? m_TargetTexture : m_BakedTexture;
    }
    default:
        LogMessage(FormatString("Unknown probe mode: %d", m_Mode).c_str(), 0, "", __LINE__, kReflectionProbeComponentLogError, GetInstanceID());
        return 0;
    }
}

Vector4f ReflectionProbe::GetTextureHDRDecodeValues() const
{
    return ReflectionProbeComponentDecodeValues(GetTexture(), m_IntensityMultiplier);
}

Vector3f ReflectionProbe::GetWorldCenter() const
{
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    return (transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0)) + m_BoxOffset;
}

AABB ReflectionProbe::GetWorldBounds() const
{
    const Vector3f extents(std::fabs(m_BoxSize.x * 0.5f), std::fabs(m_BoxSize.y * 0.5f), std::fabs(m_BoxSize.z * 0.5f));
    return AABB(GetWorldCenter(), extents);
}

void ReflectionProbe::SetMode(int32_t mode)
{
    if (mode == m_Mode)
        return;
    m_Mode = mode;
    MarkChanged();
}

void ReflectionProbe::SetRefreshMode(int32_t mode)
{
    if (mode == m_RefreshMode)
        return;
    m_RefreshMode = mode;
    MarkChanged();
}

void ReflectionProbe::SetImportance(int16_t importance)
{
    if (importance < 0)
    {
        LogMessage("Reflection Probe importance should be positive. The new value will be 0.", 0, "", __LINE__, kReflectionProbeComponentLogPlain,
            GetInstanceID());
        importance = 0;
    }
    m_Importance = importance;
}

void ReflectionProbe::SetBakedTexture(int32_t textureID)
{
    if (textureID == m_BakedTexture)
        return;
    m_BakedTexture = textureID;
    MarkChanged();
    if (m_ManagerIndex != -1)
        GetReflectionProbeManager().UpdateProbeEntry(*this);
}

void ReflectionProbe::SetCustomBakedTexture(int32_t textureID)
{
    if (textureID == m_CustomBakedTexture)
        return;
    m_CustomBakedTexture = textureID;
    MarkChanged();
    if (m_ManagerIndex != -1)
        GetReflectionProbeManager().UpdateProbeEntry(*this);
}

void ReflectionProbe::MarkChanged()
{
    m_Dirty = true;
    ReflectionProbeManager& manager = GetReflectionProbeManager();
    if (m_Mode == kModeRealtime && m_RefreshMode == kRefreshEveryFrame && manager.IsEnabled(*this))
        manager.ScheduleUpdate(*this, ReflectionProbeManager::kFullRefresh, kReflectionProbeComponentAllFaces);
}

int32_t ReflectionProbe::RenderProbe(int32_t timeSlicingMode, int32_t targetTextureID, bool force)
{
    ReflectionProbeManager& manager = GetReflectionProbeManager();
    if (!manager.IsEnabled(*this))
        LogMessage("Attempting to update a disabled Reflection Probe. Action will be ignored.", 0, "", __LINE__, kReflectionProbeComponentLogWarning,
            GetInstanceID());
    if (m_RefreshPending && !force)
        return m_PendingRenderId;
    m_RefreshPending = false;
    m_TargetTexture = targetTextureID;
    if (timeSlicingMode == 2)
        manager.ScheduleUpdate(*this, ReflectionProbeManager::kFullRefresh, kReflectionProbeComponentAllFaces);
    else
    {
        if (timeSlicingMode == 1)
            for (int32_t face = 0; face < 6; ++face)
                manager.ScheduleUpdate(*this, ReflectionProbeManager::kFaceRender, 1 << face);
        else
            manager.ScheduleUpdate(*this, ReflectionProbeManager::kFaceRender, kReflectionProbeComponentAllFaces);
        manager.ScheduleUpdate(*this, ReflectionProbeManager::kFollowUp, 0);
        manager.ScheduleUpdate(*this, ReflectionProbeManager::kFollowUp, 0);
        m_RefreshPending = true;
    }
    m_PendingRenderId = ReflectionProbeComponentFrameCount();
    return m_PendingRenderId;
}

template<class TransferFunction>
void ReflectionProbe::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Mode, "m_Mode");
    transfer.Transfer(m_RefreshMode, "m_RefreshMode");
    transfer.Transfer(m_TimeSlicingMode, "m_TimeSlicingMode");
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_UpdateFrequency, "m_UpdateFrequency");
    transfer.Transfer(m_BoxSize, "m_BoxSize");
    transfer.Transfer(m_BoxOffset, "m_BoxOffset");
    transfer.Transfer(m_NearClip, "m_NearClip");
    transfer.Transfer(m_FarClip, "m_FarClip");
    transfer.Transfer(m_ShadowDistance, "m_ShadowDistance");
    transfer.Transfer(m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
    transfer.Transfer(m_IntensityMultiplier, "m_IntensityMultiplier");
    transfer.Transfer(m_BlendDistance, "m_BlendDistance");
    transfer.Transfer(m_HDR, "m_HDR");
    transfer.Transfer(m_BoxProjection, "m_BoxProjection");
    transfer.Transfer(m_RenderDynamicObjects, "m_RenderDynamicObjects");
    transfer.Transfer(m_UseOcclusionCulling, "m_UseOcclusionCulling");
    transfer.Align();
    transfer.Transfer(m_Importance, "m_Importance");
    transfer.Align();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ReflectionProbe)

void RegisterReflectionProbeType()
{
    if (ReflectionProbe::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ReflectionProbe::s_TypeRecord, &Behaviour::s_TypeRecord, "ReflectionProbe", "",
        ReflectionProbe::kClassID, int32_t(sizeof(ReflectionProbe)), false, true);
    s_Info.factory = ProduceObjectOfClass<ReflectionProbe>;
    TypeRegistry::RegisterType(s_Info);
}
