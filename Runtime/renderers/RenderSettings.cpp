// The scene render-settings record: its defaults, consistency rules, the values
// derived from it when a setter changes what they depend on, and the fog and ambient
// values it hands the shaders.
#include "Runtime/renderers/LightProbeContext.h"

#include "Runtime/GfxDevice/BuiltinShaderValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/math/ColorSpace.h"
#include "Runtime/objects/Object.h"
#include "Runtime/shaders/Material.h"
#include "Runtime/shaders/ShaderPassContext.h"
#include "Runtime/textures/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int32_t kRenderSettingsAmbientSkybox = 0;
constexpr int32_t kRenderSettingsAmbientFlat = 3;
constexpr int32_t kRenderSettingsAmbientCustom = 4;

// The reflection resolutions the probe manager bakes: the smallest and the largest.
constexpr int32_t kRenderSettingsMinReflectionResolution = 16;
constexpr int32_t kRenderSettingsMaxReflectionResolution = 2048;

// Built-in vectors and keywords of the render settings.
constexpr int32_t kSettingsVectorLightModelAmbient = 33;
constexpr int32_t kSettingsVectorShadowColor = 63;
constexpr int32_t kSettingsVectorFogStart = 83;
constexpr int32_t kSettingsVectorFogEnd = 84;
constexpr int32_t kSettingsVectorFogDensity = 85;
constexpr int32_t kSettingsVectorFogColor = 86;
constexpr int32_t kSettingsVectorFogParams = 87;
constexpr int32_t kSettingsVectorAmbientSky = 94;
constexpr int32_t kSettingsVectorAmbientEquator = 95;
constexpr int32_t kSettingsVectorAmbientGround = 96;
constexpr int32_t kSettingsVectorIndirectSpecColor = 97;
// FOG_LINEAR, FOG_EXP, FOG_EXP2.
constexpr int kSettingsKeywordFogLinear = 17;

bool RenderSettingsSkyboxResolves(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord);
}

ColorRGBA RenderSettingsToLinear(const ColorRGBA& color)
{
    return ColorRGBA(GammaToLinearSpace(color.r), GammaToLinearSpace(color.g), GammaToLinearSpace(color.b), color.a);
}

// A colour as the shaders read it: linear in a linear project.
ColorRGBA SettingsColorForShaders(const ColorRGBA& color)
{
    return GetActiveColorSpace() == kLinearColorSpace ? RenderSettingsToLinear(color) : color;
}

void SettingsSetColor(BuiltinShaderParamValues& builtins, int32_t index, const ColorRGBA& color)
{
    builtins.SetVector(index, color.r, color.g, color.b, color.a);
}

// The nearest power of two, a tie going up, compared as unsigned numbers; 0 for 0 and
// for values past the largest 32-bit power of two (negative ones among them).
int32_t RenderSettingsNearestPowerOfTwo(int32_t value)
{
    const uint32_t r = uint32_t(value);
    if (r == 0 || r > 0x80000000u)
        return 0;
    uint32_t p = 1;
    while (p < r)
        p <<= 1;
    return r - p / 2 < p - r ? int32_t(p / 2) : int32_t(std::min(p, 0x40000000u));
}
} // namespace

void RenderSettings::Reset()
{
    const SphericalHarmonicsL2 derived = ambientProbe;
    *this = RenderSettings();
    ambientProbe = derived;
}

void RenderSettings::CheckConsistency()
{
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
    m_DefaultReflectionResolution = std::clamp(RenderSettingsNearestPowerOfTwo(m_DefaultReflectionResolution),
        kRenderSettingsMinReflectionResolution, kRenderSettingsMaxReflectionResolution);
    if (m_LinearFogEnd < m_LinearFogStart + 0.01f)
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    m_ReflectionBounces = std::clamp(m_ReflectionBounces, 1, 5);
}

void RenderSettings::UpdateFinalAmbientProbe()
{
    if (m_AmbientMode == kRenderSettingsAmbientSkybox && RenderSettingsSkyboxResolves(m_SkyboxMaterial))
    {
        ambientProbe.SetZero();
        ambientProbe.AddWeighted(m_AmbientProbe, GammaToLinearSpace(m_AmbientIntensity));
        return;
    }
    if (m_AmbientMode == kRenderSettingsAmbientCustom)
    {
        ambientProbe = m_AmbientProbe;
        return;
    }
    const ColorRGBA sky = RenderSettingsToLinear(m_AmbientSkyColor);
    const bool single = m_AmbientMode == kRenderSettingsAmbientSkybox || m_AmbientMode == kRenderSettingsAmbientFlat;
    const ColorRGBA equator = single ? sky : RenderSettingsToLinear(m_AmbientEquatorColor);
    const ColorRGBA ground = single ? sky : RenderSettingsToLinear(m_AmbientGroundColor);
    ambientProbe.SetZero();
    ambientProbe.AddAmbientLight(equator);
    ambientProbe.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), sky - equator);
    ambientProbe.AddDirectionalLight(Vector3f(0.0f, -1.0f, 0.0f), ground - equator);
}

void RenderSettings::UpdateAmbient()
{
    UpdateFinalAmbientProbe();
}

void RenderSettings::UpdateIndirectSpecularColor()
{
    if (!RenderSettingsSkyboxResolves(m_SkyboxMaterial))
    {
        m_IndirectSpecularColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const float intensity = m_ReflectionIntensity;
    ColorRGBA color(m_AmbientProbe[0] * intensity, m_AmbientProbe[9] * intensity, m_AmbientProbe[18] * intensity, intensity);
    if (GetActiveColorSpace() == kGammaColorSpace)
        for (int i = 0; i < 3; ++i)
            color[i] = LinearToGammaSpace(color[i]);
    m_IndirectSpecularColor = color;
}

void RenderSettings::SetAmbientProbe(const SphericalHarmonicsL2& probe)
{
    bool differs = false;
    for (int i = 0; i < 27 && !differs; ++i)
        differs = std::fabs(probe[i] - m_AmbientProbe[i]) > 0.00001f;
    if (!differs)
        return;
    m_AmbientProbe = probe;
    UpdateIndirectSpecularColor();
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetReflectionBounces(int32_t bounces)
{
    m_ReflectionBounces = bounces;
    CheckConsistency();
}

void RenderSettings::SetDefaultReflectionResolution(int32_t resolution)
{
    m_DefaultReflectionResolution = resolution;
    CheckConsistency();
}

void RenderSettings::SetReflectionIntensity(float intensity)
{
    if (intensity == m_ReflectionIntensity)
        return;
    m_ReflectionIntensity = intensity;
    UpdateIndirectSpecularColor();
}

// No reflection probe manager takes the default reflection in this player, so only the
// specular colour follows the skybox; a generated reflection of the old skybox goes.
void RenderSettings::SetSkyboxMaterial(int32_t instanceID)
{
    m_SkyboxMaterial = instanceID;
    if (!RenderSettingsSkyboxResolves(instanceID) && m_DefaultReflectionMode != 1)
        m_GeneratedSkyboxReflection = 0;
    UpdateIndirectSpecularColor();
}

Texture* RenderSettings::GetSpotCookie() const
{
    return m_SpotCookie != 0 ? dynamic_cast<Texture*>(InstanceIDToObject(m_SpotCookie)) : nullptr;
}

void RenderSettings::SetFog(bool fog)
{
    m_Fog = fog;
    ApplyFog();
}

void RenderSettings::ApplyFog() const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const bool on = m_Fog && m_FogMode != 0;
    const float start = on ? m_LinearFogStart : 10000.0f;
    const float end = on ? m_LinearFogEnd : 20000.0f;
    const float density = on ? m_FogDensity : 0.0f;
    const int32_t mode = on ? m_FogMode : 0;
    float z = 0.0f;
    float w = 0.0f;
    if (mode == 1 && std::fabs(end - start) > 0.0001f)
    {
        z = -1.0f / (end - start);
        w = end / (end - start);
    }
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    // density / sqrt(ln 2) and density / ln 2.
    builtins.SetVector(kSettingsVectorFogParams, density * 1.2011224f, density * 1.442695f, z, w);
    builtins.SetVector(kSettingsVectorFogStart, start, start, start, start);
    builtins.SetVector(kSettingsVectorFogEnd, end, end, end, end);
    builtins.SetVector(kSettingsVectorFogDensity, density, density, density, density);
    SettingsSetColor(builtins, kSettingsVectorFogColor, SettingsColorForShaders(m_FogColor));
    if (ShaderPassContext* globals = GetDefaultPassContextPtr())
    {
        for (int k = 0; k < 3; ++k)
            globals->keywords.Disable(kSettingsKeywordFogLinear + k);
        if (mode >= 1 && mode <= 3)
            globals->keywords.Enable(kSettingsKeywordFogLinear + mode - 1);
    }
}

void RenderSettings::ApplyAmbientColors() const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    const ColorRGBA sky = SettingsColorForShaders(m_AmbientSkyColor);
    SettingsSetColor(builtins, kSettingsVectorAmbientSky, sky);
    SettingsSetColor(builtins, kSettingsVectorAmbientEquator, SettingsColorForShaders(m_AmbientEquatorColor));
    SettingsSetColor(builtins, kSettingsVectorAmbientGround, SettingsColorForShaders(m_AmbientGroundColor));
    builtins.SetVector(kSettingsVectorLightModelAmbient, sky.r * 0.5f, sky.g * 0.5f, sky.b * 0.5f, sky.a * 0.5f);
    SettingsSetColor(builtins, kSettingsVectorIndirectSpecColor, m_IndirectSpecularColor);
    SettingsSetColor(builtins, kSettingsVectorShadowColor, SettingsColorForShaders(m_SubtractiveShadowColor));
}
