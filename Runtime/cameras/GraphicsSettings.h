#pragma once

#include "Runtime/cameras/BuiltinShaderSettings.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Argument of GetBuiltinShaderSettings; any other value selects m_Deferred.
enum BuiltinShaderType : int32_t
{
    kBuiltinShaderDeferred = 0,
    kBuiltinShaderDeferredReflections = 1,
    kBuiltinShaderLegacyDeferred = 2,
    kBuiltinShaderScreenSpaceShadows = 3,
    kBuiltinShaderDepthNormals = 4,
    kBuiltinShaderMotionVectors = 5,
    kBuiltinShaderLightHalo = 6,
    kBuiltinShaderLensFlare = 7,
};

// The rendering settings of one graphics tier (all zero unless the project data sets them).
struct TierGraphicsSettings
{
    static const char* GetTypeString() { return "TierGraphicsSettings"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t renderingPath = 0;
    int32_t hdrMode = 0;
    int32_t realtimeGICPUUsage = 0;
    bool useCascadedShadowMaps = false;
    bool prefer32BitShadowMaps = false;
    bool enableLPPV = false;
    bool useHDR = false;
};

// A 32-define bitset stored as "fixed_bitset": a word count (always 1 written) and the
// words. A stored count other than 1 leaves the bitset as it was.
struct ShaderDefineBits
{
    static const char* GetTypeString() { return "fixed_bitset"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    uint32_t word = 0;
};

// The built-in shader defines of each tier for one shader compiler platform.
struct PlatformShaderDefines
{
    static const char* GetTypeString() { return "PlatformShaderDefines"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t shaderPlatform = 0;
    ShaderDefineBits defines[3];
};

// The project-wide rendering choices (slot 6): the shader of each built-in rendering
// feature, shaders always present, variant collections to warm up, the default sprite
// material, the scriptable pipeline asset, the transparency sort, the per-tier settings
// and per-platform shader defines, and how light colours are computed. Written on the
// main thread only; render code reads it between changes.
class GraphicsSettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 30;

    GraphicsSettings(MemoryLabel label, CreationMode mode);
    ~GraphicsSettings() override = default;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void ResetWithContext() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    BuiltinShaderSettings& GetBuiltinShaderSettings(int32_t type);
    const BuiltinShaderSettings& GetBuiltinShaderSettings(int32_t type) const;

    // Kind 0: the pipeline's default 2D material when it gives one, else the sprite
    // default; other kinds 0.
    int32_t GetDefault2DMaterialPPtr(int32_t kind) const;
    int32_t GetRenderPipelineAsset() const { return m_CustomRenderPipeline; }
    // Runs the managed pipeline clean-up first when the current asset is live.
    void SetRenderPipelineAsset(int32_t instanceID);
    bool GetLightsUseLinearIntensity() const { return m_LightsUseLinearIntensity; }
    bool GetLightsUseColorTemperature() const { return m_LightsUseColorTemperature; }
    void SetLightsUseLinearIntensity(bool value);
    void SetLightsUseColorTemperature(bool value);
    int32_t GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int32_t mode) { m_TransparencySortMode = mode; }
    const Vector3f& GetTransparencySortAxis() const { return m_TransparencySortAxis; }
    void SetTransparencySortAxis(const Vector3f& axis) { m_TransparencySortAxis = axis; }

    // Before the first scene: the preloaded variant collections are warmed up.
    void WarmUpPreloadedShaders();
    // Once at graphics start-up: the defines element of the running platform.
    void SelectPlatformShaderDefines();
    // False outside tiers 0..2 and defines 0..31.
    bool HasShaderDefine(int32_t tier, int32_t define) const;
    const PlatformShaderDefines& GetCurrentPlatformDefines() const { return m_CurrentPlatformDefines; }

    // The record of a tier, the tier clamped to 0..2.
    const TierGraphicsSettings& GetTierSettings(int32_t tier) const;
    TierGraphicsSettings& GetTierSettingsForWriting(int32_t tier);
    // The record of the device's active tier.
    const TierGraphicsSettings& GetActiveTierSettings() const;

    dynamic_array<int32_t>& GetAlwaysIncludedShaders() { return m_AlwaysIncludedShaders; }
    dynamic_array<int32_t>& GetPreloadedShaders() { return m_PreloadedShaders; }
    dynamic_array<PlatformShaderDefines>& GetShaderDefinesPerShaderCompiler() { return m_ShaderDefinesPerShaderCompiler; }
    void SetSpritesDefaultMaterial(int32_t instanceID) { m_SpritesDefaultMaterial = instanceID; }

    static void InitializeClass();
    static void CleanupClass();
    // The light colour recomputation; replaceable until lights exist (null restores it).
    typedef void (*RecalculateLightColors)(bool linearIntensity);
    static void SetRecalculateLightColorsForTests(RecalculateLightColors recalculate);

private:
    BuiltinShaderSettings m_Deferred;
    BuiltinShaderSettings m_DeferredReflections;
    BuiltinShaderSettings m_ScreenSpaceShadows;
    BuiltinShaderSettings m_LegacyDeferred;
    BuiltinShaderSettings m_MotionVectors;
    BuiltinShaderSettings m_DepthNormals;
    BuiltinShaderSettings m_LightHalo;
    BuiltinShaderSettings m_LensFlare;
    dynamic_array<int32_t> m_AlwaysIncludedShaders;
    dynamic_array<int32_t> m_PreloadedShaders;
    int32_t m_SpritesDefaultMaterial = 0;
    int32_t m_CustomRenderPipeline = 0;
    TierGraphicsSettings m_TierSettings[3];
    dynamic_array<PlatformShaderDefines> m_ShaderDefinesPerShaderCompiler;
    PlatformShaderDefines m_CurrentPlatformDefines;
    int32_t m_TransparencySortMode = 0;
    Vector3f m_TransparencySortAxis = Vector3f(0, 0, 1);
    bool m_LightsUseLinearIntensity = false;
    bool m_LightsUseColorTemperature = false;
};

// The manager in slot 6, or null.
GraphicsSettings* GetGraphicsSettingsPtr();
GraphicsSettings& GetGraphicsSettings();
void RegisterGraphicsSettingsType();
