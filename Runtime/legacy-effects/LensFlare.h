#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

// A flare drawn over the image where its GameObject is seen (class 123): a flare asset,
// a tint, a brightness and a fade-in speed, and the layers that do not hide it. It is
// registered with the flare manager while enabled in an active GameObject, and each
// setter refreshes its entry there. Main thread only.
class LensFlare : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 123;

    LensFlare(MemoryLabel label, CreationMode mode);
    ~LensFlare() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    void Awake(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    void AddToManager() override;
    void RemoveFromManager() override;

    float GetBrightness() const { return m_Brightness; }
    void SetBrightness(float brightness);
    float GetFadeSpeed() const { return m_FadeSpeed; }
    void SetFadeSpeed(float speed);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    // The flare asset's instance id, 0 for none.
    int32_t GetFlare() const { return m_Flare; }
    void SetFlare(int32_t flareInstanceID);
    uint32_t GetIgnoreLayers() const { return m_IgnoreLayers; }
    bool GetDirectional() const { return m_Directional; }
    int32_t GetFlareHandle() const { return m_FlareHandle; }

private:
    // Hands the flare asset, the transform and the settings to the manager's entry.
    void RefreshFlare();

    int32_t m_Flare = 0;
    ColorRGBA m_Color = ColorRGBA(1.0f, 1.0f, 1.0f, 0.0f);
    float m_Brightness = 1.0f;
    float m_FadeSpeed = 3.0f;
    uint32_t m_IgnoreLayers = 6;
    int32_t m_FlareHandle = -1;
    bool m_Directional = false;
};

void RegisterLensFlareType();
