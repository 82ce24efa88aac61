#pragma once

#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One quality level: a bundle of rendering trade-offs. The defaults are those of the
// built-in level "Very Low".
struct QualitySetting
{
    static const char* GetTypeString() { return "QualitySetting"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    EngineString name = EngineString("Very Low");
    int32_t pixelLightCount = 0;
    int32_t shadows = 0;
    int32_t shadowResolution = 0;
    int32_t shadowProjection = 1;
    int32_t shadowCascades = 1;
    float shadowDistance = 15.0f;
    float shadowNearPlaneOffset = 3.0f;
    float shadowCascade2Split = 1.0f / 3.0f;
    Vector3f shadowCascade4Split = Vector3f(0.06666667f, 0.2f, 0.46666667f);
    int32_t shadowmaskMode = 0;
    int32_t blendWeights = 1;
    int32_t textureQuality = 1;
    int32_t anisotropicTextures = 0;
    int32_t antiAliasing = 0;
    int32_t vSyncCount = 0;
    bool softParticles = false;
    bool softVegetation = false;
    bool realtimeReflectionProbes = false;
    bool billboardsFaceCameraPosition = false;
    float lodBias = 0.3f;
    int32_t maximumLODLevel = 0;
    int32_t particleRaycastBudget = 4;
    int32_t asyncUploadTimeSlice = 2;
    int32_t asyncUploadBufferSize = 4;
    float resolutionScalingFixedDPIFactor = 1.0f;
};

// The project's ordered list of quality levels and the index of the one in force
// (slot 11). Applying a level pushes texture filtering, the texture mip limit and the
// LOD settings; anti-aliasing and vertical sync changes refresh the back buffer when
// asked; other fields are read by their users from the current level. The choice is
// kept in the player preference "QuarnGraphicsQuality". Main thread only.
class QualitySettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 47;

    QualitySettings(MemoryLabel label, CreationMode mode);
    ~QualitySettings() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Clamps the index into the list, stores it (and the preference) and applies it.
    void SetCurrentIndex(int32_t index, bool applyExpensiveChanges);
    int32_t GetCurrentIndex() const { return m_CurrentQuality; }
    // Case-sensitive; false (nothing changed) when no level has the name.
    bool SetQualityLevelByName(const EngineString& name, bool applyExpensiveChanges);
    // The cheap part: texture filtering and limit, LOD bias and maximum level.
    void ApplySettings();
    // The cheap part, then, when asked, the back-buffer refresh when anti-aliasing or
    // vertical sync differ from the level at previousIndex.
    void ApplySettings(int32_t previousIndex, bool applyExpensiveChanges);

    int32_t GetLevelCount() const { return int32_t(m_QualitySettings.size()); }
    const QualitySetting& GetCurrent() const { return m_QualitySettings[size_t(m_CurrentQuality)]; }
    QualitySetting& GetCurrentForWriting() { return m_QualitySettings[size_t(m_CurrentQuality)]; }
    const QualitySetting& GetLevel(int32_t index) const { return m_QualitySettings[size_t(index)]; }
    dynamic_array<QualitySetting>& GetLevelsForWriting() { return m_QualitySettings; }
    dynamic_array<EngineString> GetLevelNames() const;
    int32_t GetVSyncCount() const { return m_QualitySettings.empty() ? 0 : GetCurrent().vSyncCount; }
    int32_t GetStrippedMaximumLODLevel() const { return m_StrippedMaximumLODLevel; }
    void SetStrippedMaximumLODLevel(int32_t level) { m_StrippedMaximumLODLevel = level; }

    // The six built-in levels, "Very Low" to "Ultra".
    static void BuildDefaultLevels(dynamic_array<QualitySetting>& out);
    static float GetShadowDistance();

    // Per-field setters of the current level (the script properties).
    void SetShadows(int32_t value);
    void SetShadowCascades(int32_t value);
    void SetAntiAliasing(int32_t value);
    void SetVSyncCount(int32_t value);
    void SetLODBias(float value);
    void SetMaximumLODLevel(int32_t value);
    void SetMasterTextureLimit(int32_t value);
    void SetAnisotropicFiltering(int32_t value);
    void SetBlendWeights(int32_t value);
    void SetParticleRaycastBudget(int32_t value);
    void SetAsyncUploadTimeSlice(int32_t value);
    void SetAsyncUploadBufferSize(int32_t value);
    void SetResolutionScalingFixedDPIFactor(float value);
    void SetShadowCascade2Split(float value);
    void SetShadowDistance(float value);

    // The back-buffer refresh: the screen's resolution requested again. Installed by
    // the screen's owner (the cameras) at start-up; nothing happens without one.
    // Replaceable for tests (null restores the installed one).
    typedef void (*BackBufferRefresh)();
    static void SetBackBufferRefresh(BackBufferRefresh refresh);
    static void SetBackBufferRefreshForTests(BackBufferRefresh refresh);

private:
    void ClampCurrentIndex();
    template<class Value>
    void SetAndApplyIfChanged(Value QualitySetting::*field, Value value, bool apply);

    dynamic_array<QualitySetting> m_QualitySettings;
    int32_t m_StrippedMaximumLODLevel = 0;
    int32_t m_CurrentQuality = 0;
};

// The manager in slot 11, or null.
QualitySettings* GetQualitySettingsPtr();
QualitySettings& GetQualitySettings();
void RegisterQualitySettingsType();
