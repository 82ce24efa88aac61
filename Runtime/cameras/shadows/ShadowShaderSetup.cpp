/*
 * Turns light, quality, build and device state into the shadow keywords and built-in values that
 * shaders read. The predicates decide whether shadows are drawn at all and whether they go through
 * screen space. Their results reach SetShadowKeywords as plain arguments, because nothing here
 * remembers them between calls. Cascade data takes a separate path through
 * SetCascadedShadowParameters, which owns the single-cascade keyword. Keywords stay in the pass
 * context until changed, so ClearShadowKeywords has to end a shadowed pass that must not affect
 * later ones.
 */
#include "Runtime/cameras/shadows/ShadowShaderSetup.h"

#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/shaders/ShaderPassContext.h"

namespace
{
// Also the upper end of the range that ClearShadowKeywords disables.
constexpr int kKeywordShadowsSingleCascadeIndex = 10;
// Built-in indices of the cascade values.
constexpr int32_t kShadowSetupWorldToShadow0 = 6;
constexpr int32_t kShadowSetupLightSplitsNear = 54;
constexpr int32_t kShadowSetupLightSplitsFar = 55;
// First of kMaxShadowCascades consecutive slots: with four cascades, 56 to 59, directly before the
// squared radii at 60.
constexpr int32_t kShadowSetupSplitSpheres0 = 56;
constexpr int32_t kShadowSetupSplitSqRadii = 60;
constexpr int32_t kShadowSetupCascadeScales = 61;

void ShadowSetupKeyword(ShaderPassContext& context, int keyword, bool on)
{
    if (on)
        context.keywords.Enable(keyword);
    else
        context.keywords.Disable(keyword);
}

// Null when there are no quality settings or no levels in them, so GetCurrent is not asked for a
// level that does not exist.
const QualitySetting* ShadowSetupQuality()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr && quality->GetLevelCount() > 0 ? &quality->GetCurrent() : nullptr;
}
} // namespace

// Leaves the single-cascade keyword as it was; that one follows the cascade count, not the light.
void SetShadowKeywords(ShaderPassContext& context, int32_t lightType, int32_t shadowType, int32_t shadowProjection, bool screenSpace,
    bool softAllowed)
{
    // A game built without soft shadows draws its soft lights' shadows hard.
    const BuildSettings* build = GetBuildSettingsPtr();
    // Without build settings, soft shadows count as built in.
    const bool softBuilt = build == nullptr || build->hasSoftShadows;
    ShadowSetupKeyword(context, kKeywordShadowsSoft, shadowType == kLightShadowsSoft && softAllowed && softBuilt);
    ShadowSetupKeyword(context, kKeywordShadowsSplitSpheres, lightType == kLightDirectional && shadowType != kLightShadowsNone && shadowProjection == 1);
    // Screen space wins over the light type: a point light with screenSpace set gets the screen
    // keyword, not the cube one.
    const int chosen = screenSpace ? kKeywordShadowsScreen : (lightType == kLightPoint ? kKeywordShadowsCube : kKeywordShadowsDepth);
    // The two keywords not chosen are disabled explicitly, so none survives from the previous
    // light.
    for (int keyword : {kKeywordShadowsScreen, kKeywordShadowsCube, kKeywordShadowsDepth})
        ShadowSetupKeyword(context, keyword, keyword == chosen);
}

void ClearShadowKeywords(ShaderPassContext& context)
{
    // Relies on the shadow keywords having consecutive indices up to 10; a keyword numbered
    // outside that range would stay enabled.
    for (int keyword = kKeywordShadowsDepth; keyword <= kKeywordShadowsSingleCascadeIndex; ++keyword)
        context.keywords.Disable(keyword);
}

bool SupportsShadows()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    return caps.hasShadowMapTargets && caps.hasShadowMapSampling && caps.shadowSupportLevel != 0;
}

bool GetShadowsEnabledAndDistance(bool wanted, float& outDistance)
{
    const QualitySetting* quality = ShadowSetupQuality();
    // Written even when the result is false, and 0 without a quality level, which fails the
    // distance test below.
    outDistance = quality != nullptr ? quality->shadowDistance : 0.0f;
    // A game built without shadows renders none, whatever its quality level asks.
    const BuildSettings* build = GetBuildSettingsPtr();
    const bool built = build == nullptr || build->hasShadows;
    return built && SupportsShadows() && quality != nullptr && quality->shadows != 0 && wanted && outDistance > 0.0f;
}

bool UseScreenSpaceShadows(int32_t qualityShadows, float shadowDistance)
{
    return !GetGraphicsCaps().refusesScreenSpaceShadows && qualityShadows > 1 && shadowDistance > 0.0f;
}

bool UseSoftScreenSpaceShadows(int32_t shadowType, int32_t qualityShadows, float shadowDistance)
{
    return shadowType == kLightShadowsSoft && UseScreenSpaceShadows(qualityShadows, shadowDistance) &&
        (GetGraphicsCaps().shadowCapabilityFlags & kShadowCapsSoftShadows) != 0;
}

bool TierUsesCascadedShadowMaps()
{
    const GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    // Missing graphics settings count as no cascades.
    return graphics != nullptr && graphics->GetActiveTierSettings().useCascadedShadowMaps;
}

void SetCascadedShadowParameters(BuiltinShaderParamValues& builtins, const Matrix4x4f worldToShadow[kMaxShadowCascades], int32_t cascadeCount,
    const float splitDistances[kMaxShadowCascades + 1], const Vector4f splitSpheres[kMaxShadowCascades], ShaderPassContext& context)
{
    const CascadedShadowValues values = CalculateCascadedShadowValues(worldToShadow, cascadeCount, splitDistances, splitSpheres);
    // Matrix 0 is not published here. The others go to slots 7 to 9 whatever cascadeCount is, so
    // the caller's array must be filled to its full length.
    for (int k = 1; k < kMaxShadowCascades; ++k)
        builtins.SetMatrix(kShadowSetupWorldToShadow0 + k, worldToShadow[k]);
    auto vector = [&](int32_t index, const Vector4f& v) { builtins.SetVector(index, v.x, v.y, v.z, v.w); };
    vector(kShadowSetupLightSplitsNear, values.splitsNear);
    vector(kShadowSetupLightSplitsFar, values.splitsFar);
    for (int k = 0; k < kMaxShadowCascades; ++k)
        vector(kShadowSetupSplitSpheres0 + k, values.splitSpheres[k]);
    vector(kShadowSetupSplitSqRadii, values.splitSqRadii);
    vector(kShadowSetupCascadeScales, values.cascadeScales);
    ShadowSetupKeyword(context, kKeywordShadowsSingleCascadeIndex, values.singleCascade);
}
