#pragma once

#include "Runtime/math/AABB.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/serialization/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// A reflection probe (class 215): the texture renderers near it reflect, baked offline,
// given by the game, or rendered at run time. This player keeps the probe's settings,
// the texture it exposes and its refresh requests; capturing the surroundings is not
// done here, so a queued refresh stays queued. Main thread.
class ReflectionProbe final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 215;

    enum Mode : int32_t
    {
        kModeBaked = 0,
        kModeRealtime = 1,
        kModeCustom = 2,
    };
    enum RefreshMode : int32_t
    {
        kRefreshOnAwake = 0,
        kRefreshEveryFrame = 1,
        kRefreshViaScripting = 2,
    };

    ReflectionProbe(MemoryLabel label, CreationMode mode);
    ~ReflectionProbe() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void CheckConsistency() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;

    // The texture of the probe's mode (realtime: the target render texture when it
    // resolves, else the baked one, as no capture makes a texture of its own); an
    // unknown mode logs "Unknown probe mode: %d" and gives 0.
    int32_t GetTexture() const;
    // The decode vector of that texture with the intensity folded in.
    Vector4f GetTextureHDRDecodeValues() const;
    Vector3f GetWorldCenter() const;
    AABB GetWorldBounds() const;

    void SetMode(int32_t mode);
    void SetRefreshMode(int32_t mode);
    // A negative importance logs and stores 0.
    void SetImportance(int16_t importance);
    void SetBakedTexture(int32_t textureID);
    void SetCustomBakedTexture(int32_t textureID);
    // Marks the probe changed; realtime probes refreshed every frame queue a refresh of
    // all faces while enabled.
    void MarkChanged();
    // Queues a refresh as the time-slicing mode asks (or hands back the pending one
    // unless forced); the render id is the frame count of the request.
    int32_t RenderProbe(int32_t timeSlicingMode, int32_t targetTextureID, bool force);
    bool IsFinishedRendering(int32_t renderID) const { return m_LastRefreshFrame >= renderID; }

    int32_t m_Type = 0;
    int32_t m_Mode = kModeBaked;
    int32_t m_RefreshMode = kRefreshOnAwake;
    int32_t m_TimeSlicingMode = 0;
    int32_t m_Resolution = 128;
    int32_t m_UpdateFrequency = 0;
    int16_t m_Importance = 1;
    Vector3f m_BoxSize = Vector3f(10, 10, 10);
    Vector3f m_BoxOffset = Vector3f(0, 0, 0);
    float m_NearClip = 0.3f;
    float m_FarClip = 1000.0f;
    float m_ShadowDistance = 100.0f;
    uint32_t m_CullingMask = 0xFFFFFFFFu;
    uint32_t m_ClearFlags = 1;
    ColorRGBA m_BackGroundColor = ColorRGBA(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 0.0f);
    int32_t m_BakedTexture = 0;
    int32_t m_CustomBakedTexture = 0;
    float m_IntensityMultiplier = 1.0f;
    float m_BlendDistance = 1.0f;
    bool m_HDR = true;
    bool m_BoxProjection = false;
    bool m_RenderDynamicObjects = false;
    bool m_UseOcclusionCulling = true;

    // Run-time state.
    int32_t m_TargetTexture = 0;
    bool m_Dirty = true;
    bool m_RefreshPending = false;
    int32_t m_LastRefreshFrame = -9999;
    int32_t m_PendingRenderId = -1;
    int64_t m_ManagerIndex = -1;
};

// The enabled probes and their queued refreshes. Without a capture path the queue only
// records what was asked. Main thread.
class ReflectionProbeManager
{
public:
    enum UpdateKind : int32_t
    {
        kFullRefresh = 0,
        kFaceRender = 1,
        kFollowUp = 2,
    };
    struct QueuedUpdate
    {
        ReflectionProbe* probe;
        int32_t kind;
        int32_t faceMask;
    };

    bool IsEnabled(const ReflectionProbe& probe) const;
    void AddProbe(ReflectionProbe& probe);
    void RemoveProbe(ReflectionProbe& probe);
    // Ignored for a probe that is not enabled; refused with an error while rendering.
    void ScheduleUpdate(ReflectionProbe& probe, int32_t kind, int32_t faceMask);
    void UpdateProbeEntry(ReflectionProbe&) {}

    int32_t GetDefaultTexture() const { return m_DefaultTexture; }
    void SetDefaultTexture(int32_t textureID) { m_DefaultTexture = textureID; }
    Vector4f GetDefaultTextureHDRDecodeValues() const;
    const dynamic_array<ReflectionProbe*>& GetEnabledProbes() const { return m_Probes; }
    const dynamic_array<QueuedUpdate>& GetQueue() const { return m_Queue; }
    void ClearQueue() { m_Queue.clear(); }
    void SetRendering(bool rendering) { m_Rendering = rendering; }

private:
    dynamic_array<ReflectionProbe*> m_Probes{kMemDynamicArray};
    dynamic_array<QueuedUpdate> m_Queue{kMemDynamicArray};
    int32_t m_DefaultTexture = 0;
    bool m_Rendering = false;
};

ReflectionProbeManager& GetReflectionProbeManager();

void RegisterReflectionProbeType();
