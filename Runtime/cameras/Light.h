#pragma once

#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class CommandBuffer;
class Light;
class Transform;

// A link of the light manager's circular list of lights; both null while unlisted.
struct LightListNode
{
    LightListNode* next = nullptr;
    LightListNode* previous = nullptr;
    Light* light = nullptr;
};

// The scene component that lights objects. Its settings live in a SharedLightData
// record the light owns through one counted reference: frame copies (active-light
// lists, jobs) take further references, and the light clones the record before it
// writes while anyone else holds it. Listed in the LightManager while enabled and
// active. Main thread only; other threads read the record through their own
// references.
class Light final : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 108;

    Light(MemoryLabel label, CreationMode mode);
    ~Light() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void CheckConsistency() override;
    void Reset() override;
    void Awake(int32_t mode) override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // The record as readers see it; never null while the light lives.
    const SharedLightData& GetLightData() const { return *m_Data; }
    // One more reference for a holder that outlives this call (released with Release).
    SharedLightData* AcquireLightData() const
    {
        m_Data->AddRef();
        return m_Data;
    }

    // Clones the record when anyone else holds it; every writer calls it first.
    void MakeWritable();
    // The record for writing (made private to this light first); the caller calls
    // SetDirty when derived values depend on what it wrote.
    SharedLightData& GetWritableLightData()
    {
        MakeWritable();
        return *m_Data;
    }
    void UnshareLightData();
    // After a setting changed: the cookie re-resolved and the derived values rebuilt.
    void SetDirty();
    // Registers, refreshes or removes the light's halo in the halo manager: shown while
    // m_DrawHalo is set and the light is enabled on an active GameObject, in the light's
    // colour and range (an area light's larger side) scaled by the render settings'
    // halo strength.
    void UpdateHalo();
    // Registers, refreshes or removes the light's flare with the flare manager.
    void UpdateFlare();
    // The light's entry in the flare manager, -1 for none.
    int32_t GetFlareHandle() const { return m_FlareHandle; }
    int32_t GetHaloHandle() const { return m_HaloHandle; }

    int32_t GetLightType() const { return m_Data->m_Type; }
    // Type 3 (area) also makes the light baked.
    void SetType(int32_t type);
    const ColorRGBA& GetColor() const { return m_Data->m_Color; }
    void SetColor(const ColorRGBA& color);
    float GetIntensity() const { return m_Data->m_Intensity; }
    // Negative values store 0.
    void SetIntensity(float intensity);
    float GetRange() const { return m_Data->m_Range; }
    void SetRange(float range);
    // The GI falloff samples (SharedLightData::SetFalloffTable) of this light's record.
    bool SetFalloffTable(const float* values, int32_t count);
    float GetSpotAngle() const { return m_Data->m_SpotAngle; }
    void SetSpotAngle(float angle);
    float GetCookieSize() const { return m_Data->m_CookieSize; }
    void SetCookieSize(float size);
    int32_t GetShadows() const { return m_Data->m_Shadows.m_Type; }
    void SetShadows(int32_t type);
    int32_t GetRenderMode() const { return m_Data->m_RenderMode; }
    void SetRenderMode(int32_t mode);
    uint32_t GetCullingMask() const { return m_Data->m_CullingMask; }
    void SetCullingMask(uint32_t mask);
    int32_t GetCookie() const { return m_Data->m_Cookie; }
    // Nothing when the texture is the one set (both none included).
    void SetCookie(int32_t textureInstanceID);
    // The flare asset's instance ID (0 for none); a change refreshes the light's flare
    // while it is enabled and active.
    int32_t GetFlare() const { return m_Flare; }
    void SetFlare(int32_t flareInstanceID);
    void SetBakingOutput(const LightBakingOutput& output);
    ColorRGBA GetFinalColor(bool linearIntensity);

    // A null buffer logs "null CommandBuffer passed to Light.AddCommandBuffer" and adds
    // nothing.
    void AddCommandBuffer(int32_t event, CommandBuffer* buffer, int32_t flags = -1);
    void RemoveCommandBuffer(int32_t event, CommandBuffer* buffer);
    void RemoveCommandBuffers(int32_t event);
    void RemoveAllCommandBuffers();

    // The light's matrices from its transform, then its derived values.
    void OnTransformChanged();
    // Brings the light manager's transforms up to date unless this light's is.
    void EnsureUpToDate();

    // The light manager's list link.
    LightListNode m_ManagerLink;

private:
    void UpdateMatricesFromTransform();

    SharedLightData* m_Data;
    int32_t m_Flare = 0;
    int32_t m_HaloHandle = 0;
    int32_t m_FlareHandle = -1;
};

void RegisterLightType();
