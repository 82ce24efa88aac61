#include "Runtime/cameras/BuiltinLightingState.h"

#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/shaders/TextureDecodeValues.h"

namespace
{
bool IsLightmapIndexSet(uint16_t index)
{
    return index != 0xFFFE && index != 0xFFFF;
}

const LightmapTextureIDs& LightmapEntry(const dynamic_array<LightmapTextureIDs>& entries, uint16_t index)
{
    static const LightmapTextureIDs s_Empty;
    return index < entries.size() ? entries[index] : s_Empty;
}

void SetLightingKeyword(ShaderPassContext& context, int keyword, bool on)
{
    if (on)
        context.keywords.Enable(keyword);
    else
        context.keywords.Disable(keyword);
}

BuiltinShaderParamValues& LightingDeviceBuiltins()
{
    return GetGfxDevice()->GetBuiltinParamValues();
}

FastPropertyName s_LightingStateLightmapHDRName("quarn_Lightmap_HDR");
FastPropertyName s_LightingStateDynamicLightmapHDRName("quarn_DynamicLightmap_HDR");
}

void GetLightmapDecodeValues(Vector4f& baked, Vector4f& realtime)
{
    const LightmapSettings* lightmaps = GetLightmapSettingsOrNull();
    baked = lightmaps != nullptr ? lightmaps->GetBakedLightmapDecodeInstructions() : GetTextureDecodeValues(0, false);
    GetLightmapDecodeInstructions(realtime.GetPtr());
}

void SetLightTextureProperties(const Vector4f& lightmapDecode, const Vector4f& dynamicLightmapDecode, ShaderPassContext& context)
{
    context.properties.SetVector(s_LightingStateLightmapHDRName.index, lightmapDecode.GetPtr());
    context.properties.SetVector(s_LightingStateDynamicLightmapHDRName.index, dynamicLightmapDecode.GetPtr());
}

void SetLightmapState(const SharedLightmapSettingsData& lightmaps, LightmapIndices indices, ShaderPassContext& context)
{
    const bool hasStatic = IsLightmapIndexSet(indices.staticIndex);
    const bool hasDynamic = IsLightmapIndexSet(indices.dynamicIndex);
    if (!hasStatic && !hasDynamic)
    {
        context.keywords.Disable(kKeywordLightmapOn);
        context.keywords.Disable(kKeywordDirLightmapCombined);
        context.keywords.Disable(kKeywordDynamicLightmapOn);
        return;
    }
    SetLightingKeyword(context, kKeywordDirLightmapCombined, lightmaps.m_LightmapsMode == 1);
    BuiltinShaderParamValues& builtins = LightingDeviceBuiltins();
    SetLightingKeyword(context, kKeywordLightmapOn, hasStatic);
    if (hasStatic)
    {
        const LightmapTextureIDs& entry = LightmapEntry(lightmaps.bakedTextures, indices.staticIndex);
        SetBuiltinTexture(builtins, kBuiltinTexEnvLightmap, entry.color, kTexDim2D);
        SetBuiltinTexture(builtins, kBuiltinTexEnvLightmapInd, entry.directional, kTexDim2D);
    }
    SetLightingKeyword(context, kKeywordDynamicLightmapOn, hasDynamic);
    if (hasDynamic)
    {
        const LightmapTextureIDs& entry = LightmapEntry(lightmaps.realtimeTextures, indices.dynamicIndex);
        SetBuiltinTexture(builtins, kBuiltinTexEnvDynamicLightmap, entry.color, kTexDim2D);
        if (lightmaps.m_LightmapsMode != 0)
            SetBuiltinTexture(builtins, kBuiltinTexEnvDynamicDirectionality, entry.directional, kTexDim2D);
    }
}

void SetOcclusionMaskState(bool mixing, const SharedLightData& light, ShaderPassContext& context)
{
    BuiltinShaderParamValues& builtins = LightingDeviceBuiltins();
    const int32_t channel = light.m_BakingOutput.occlusionMaskChannel;
    if (channel != -1)
    {
        float selector[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        selector[channel & 3] = 1.0f;
        builtins.SetVector(kBuiltinVectorOcclusionMaskSelector, selector);
    }
    const LightmapBakeMode mode = light.GetBakingOutput();
    if (mode.lightmapBakeType == kLightBakeMixed && mode.mixedLightingMode == kMixedLightingShadowmask)
    {
        context.keywords.Enable(kKeywordShadowsShadowmask);
        SetLightingKeyword(context, kKeywordLightmapShadowMixing, mixing);
        return;
    }
    builtins.SetVector(kBuiltinVectorOcclusionMaskSelector, 1.0f, 0.0f, 0.0f, 0.0f);
    context.keywords.Disable(kKeywordShadowsShadowmask);
    SetLightingKeyword(context, kKeywordLightmapShadowMixing, light.GetLightmapUsage() != 0);
}

void SetShadowMaskTexture(bool shadowMaskOn, const SharedLightmapSettingsData& lightmaps, LightmapIndices indices, ShaderPassContext& context)
{
    BuiltinShaderParamValues& builtins = LightingDeviceBuiltins();
    // The built-in white texture is the one the start-up set-up put in the "white" entry.
    const int32_t white = builtins.texEnvs[kBuiltinTexEnvWhite].textureID;
    int32_t texture = white;
    SetLightingKeyword(context, kKeywordShadowsShadowmask, shadowMaskOn);
    if (shadowMaskOn)
    {
        const int32_t mask = LightmapEntry(lightmaps.bakedTextures, indices.staticIndex).shadowMask;
        texture = mask != 0 ? mask : white;
    }
    SetBuiltinTexture(builtins, kBuiltinTexEnvShadowMask, texture, kTexDim2D);
}

void SetOcclusionMaskAndShadowMask(bool mixing, const SharedLightData& light, const SharedLightmapSettingsData& lightmaps,
    LightmapIndices indices, ShaderPassContext& context)
{
    SetOcclusionMaskState(mixing, light, context);
    const LightmapBakeMode mode = light.GetBakingOutput();
    SetShadowMaskTexture(mode.lightmapBakeType == kLightBakeMixed && mode.mixedLightingMode == kMixedLightingShadowmask, lightmaps,
        indices, context);
}

void SetProbeSHDirect(BuiltinShaderParamValues& builtins, ShaderPassContext& context, const SphericalHarmonicsL2& sh, bool use)
{
    SetLightingKeyword(context, kKeywordLightProbeSH, use);
    Vector4f constants[7];
    sh.GetShaderConstants(constants);
    for (int i = 0; i < 7; ++i)
        builtins.SetVector(kBuiltinVectorSHAr + i, constants[i].x, constants[i].y, constants[i].z, constants[i].w);
}
