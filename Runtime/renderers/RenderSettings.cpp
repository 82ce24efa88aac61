// The scene's render settings: the object with its defaults, consistency rules, stored
// form and class start-up, the values derived from it when a setter changes what they
// depend on, and the fog and ambient values it hands the shaders.
#include "Runtime/renderers/RenderSettings.h"
#include "Runtime/renderers/SphericalHarmonicsTransfer.h"

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/BuiltinResourceManager.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/textures/Cubemap.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/utilities/CallbackRegistry.h"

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
// Mode 1, the three-colour gradient, has no constant here: UpdateFinalAmbientProbe reaches it by
// matching none of these values.
constexpr int32_t kRenderSettingsAmbientSkybox = 0;
constexpr int32_t kRenderSettingsAmbientFlat = 3;
constexpr int32_t kRenderSettingsAmbientCustom = 4;

// The reflection resolutions the probe manager bakes: the smallest and the largest.
constexpr int32_t kRenderSettingsMinReflectionResolution = 16;
// Both bounds are powers of two, so CheckConsistency can clamp after rounding and still end on a
// power of two.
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

// Every ColorRGBA node of the stored tree carries this meta flag.
constexpr uint32_t kSettingsColorMetaFlags = 0x200000;

// Named arrays rather than literals, because TransferSettingsReference takes the type string as a
// template argument and a string literal is not allowed there.
inline constexpr char kSettingsMaterialReference[] = "PPtr<Material>";
inline constexpr char kSettingsTexture2DReference[] = "PPtr<Texture2D>";
inline constexpr char kSettingsCubemapReference[] = "PPtr<Cubemap>";
inline constexpr char kSettingsLightReference[] = "PPtr<Light>";

struct ClassManagerHooks
{
    void (*create)() = nullptr;
    void (*destroy)() = nullptr;
};
// These registrations start as constant-initialised nulls, so a static initialiser in another area
// can register its functions early without being overwritten later during start-up.
ClassManagerHooks s_ClassManagers[kRenderSettingsClassManagerCount];
RenderSettingsDefaultReflectionSink s_DefaultReflectionSink = nullptr;
RenderSettingsLightHooks s_LightHooks;
SkyboxAmbientProbeComputer s_SkyboxAmbientProbeComputer = nullptr;

void RefreshLightHalos()
{
    if (s_LightHooks.refreshHalos != nullptr)
        s_LightHooks.refreshHalos();
}

void RefreshLightFlares()
{
    if (s_LightHooks.refreshFlares != nullptr)
        s_LightHooks.refreshFlares();
}

// The object of the instance id (loaded on a miss) when it is of the class, else null.
template<class T>
T* ResolveSettingsReference(int32_t instanceID)
{
    // Id 0 means "no reference" and is answered without a lookup.
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObject(instanceID);
    // The class test is what makes the cast valid: an id may name an object of another class,
    // which then counts as unset. Derived classes pass.
    return object != nullptr && object->IsDerivedFrom(&T::s_TypeRecord) ? static_cast<T*>(object) : nullptr;
}

// The settings hold plain instance ids, while the stored form has typed references. The id travels
// through a local reference, and copying it back afterwards is what brings a value that was read
// into the member.
template<const char* TypeString, class TransferFunction>
void TransferSettingsReference(TransferFunction& transfer, int32_t& instanceID, const char* name)
{
    ReferenceByID<TypeString> reference;
    reference.instanceID = instanceID;
    transfer.Transfer(reference, name);
    instanceID = reference.instanceID;
}

int32_t BuiltinSpotCookieID()
{
    const BuiltinResourceManager* resources = GetBuiltinResourceManagerPtr();
    return resources != nullptr ? resources->FindResourceInstanceID(&Texture2D::s_TypeRecord, EngineString("Soft.psd")) : 0;
}

// Tells a live skybox from an id that is unset, gone or of another class. The derived ambient
// probe, the specular colour and SetSkyboxMaterial all branch on this answer, so they agree on
// what counts as having a skybox.
bool RenderSettingsSkyboxResolves(int32_t instanceID)
{
    Object* object = InstanceIDToObject(instanceID);
    return object != nullptr && object->IsDerivedFrom(&Material::s_TypeRecord);
}

// Converts whatever the project's colour space is, unlike SettingsColorForShaders, because the
// ambient probe is always built in linear terms. Alpha is not a colour channel and passes through.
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
    // Besides answering 0, this keeps the loop below finite: for a larger r, p would be shifted
    // out to 0 and never reach it.
    if (r == 0 || r > 0x80000000u)
        return 0;
    uint32_t p = 1;
    while (p < r)
        p <<= 1;
    // p is the first power of two not below r. For 96, p is 128 and both distances are 32, so the
    // tie goes to 128; for 95 they are 31 and 33, which gives 64. The cap keeps the result within
    // a signed 32-bit integer.
    return r - p / 2 < p - r ? int32_t(p / 2) : int32_t(std::min(p, 0x40000000u));
}
} // namespace

TypeRecord RenderSettings::s_TypeRecord;

RenderSettings::RenderSettings(MemoryLabel label, CreationMode mode)
    : LevelGameManager(label, mode)
{
    // The probes are the members without an initialiser in the class. The stored one must hold
    // defined values from the start, since SetAmbientProbe and UpdateSkyboxAmbientProbe compare
    // new coefficients with it.
    m_AmbientProbe.SetZero();
    m_FinalAmbientProbe.SetZero();
}

RenderSettings::~RenderSettings() = default;

void RenderSettings::Reset()
{
    LevelGameManager::Reset();
    // These numbers repeat the member initialisers in the class, so a default has to be changed in
    // both places. Only members are written here; the shaders, lights and reflection probes see
    // the values once ApplySettings runs.
    m_AmbientSkyColor = ColorRGBA(0.212f, 0.227f, 0.259f, 1.0f);
    m_AmbientEquatorColor = ColorRGBA(0.114f, 0.125f, 0.133f, 1.0f);
    m_AmbientGroundColor = ColorRGBA(0.047f, 0.043f, 0.035f, 1.0f);
    m_AmbientIntensity = 1.0f;
    m_AmbientMode = kRenderSettingsAmbientSkybox;
    m_SubtractiveShadowColor = ColorRGBA(0.42f, 0.478f, 0.627f, 1.0f);
    m_FinalAmbientProbe.SetZero();
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_FlareFadeSpeed = 3.0f;
    m_Fog = false;
    m_FogMode = 3;
    m_FogColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    m_LinearFogStart = 0.0f;
    m_LinearFogEnd = 300.0f;
    m_FogDensity = 0.01f;
    m_SpotCookie = BuiltinSpotCookieID();
    m_HaloTexture = 0;
    m_ReflectionIntensity = 1.0f;
    m_DefaultReflectionMode = 0;
    m_DefaultReflectionResolution = 128;
    m_ReflectionBounces = 1;
    m_CustomReflection = 0;
    m_IndirectSpecularColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
}

void RenderSettings::CheckConsistency()
{
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
    // 100 rounds to 128, 5000 rounds to 4096 and is clamped to 2048, and 0 or -1 rounds to 0 and
    // is raised to 16.
    m_DefaultReflectionResolution = std::clamp(RenderSettingsNearestPowerOfTwo(m_DefaultReflectionResolution),
        kRenderSettingsMinReflectionResolution, kRenderSettingsMaxReflectionResolution);
    // With start 50 and end 20 the end becomes 50.01. The fog setters store their values without
    // this check, so ApplyFog tests the width of the range for itself.
    if (m_LinearFogEnd < m_LinearFogStart + 0.01f)
        m_LinearFogEnd = m_LinearFogStart + 0.01f;
    m_ReflectionBounces = std::clamp(m_ReflectionBounces, 1, 5);
}

void RenderSettings::Awake(int32_t mode)
{
    LevelGameManager::Awake(mode);
    // Settings of a scene that is not current must not overwrite the global shader values; theirs
    // are applied by OnActiveSceneChanged once they are in the manager slot.
    if (mode == kAwakeDefault && GetRenderSettingsOrNull() == this)
        ApplySettings();
}

// Both scenes are ignored and the manager slot is read instead, so the slot must already hold the
// new scene's settings when the callback runs. With an empty slot the globals keep their previous
// values.
void RenderSettings::OnActiveSceneChanged(class Scene*, class Scene*)
{
    if (RenderSettings* settings = GetRenderSettingsOrNull())
        settings->ApplySettings();
}

void RenderSettings::ApplySettings()
{
    // Without a pass context only these global properties are skipped; the rest of the method
    // still runs.
    if (ShaderPassContext* globals = GetDefaultPassContextPtr())
    {
        ShaderPropertySheet& properties = globals->properties;
        properties.SetTextureByNameID(FastPropertyName("_LightTextureB0").index, GetBuiltinAttenuationTexture());
        properties.SetTextureByNameID(FastPropertyName("_LightTexture0").index, GetBuiltinWhiteTexture());
        properties.SetTextureByNameID(FastPropertyName("_ShadowMapTexture").index, GetBuiltinWhiteTexture());
        properties.SetFloat(FastPropertyName("_LightAsQuad").index, 0.0f);
        // In homogeneous coordinates w is 1 for a point and 0 for a direction: a light at the
        // origin pointing along +z, with a black colour.
        const float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        const float direction[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        properties.SetVector(FastPropertyName("_LightPos").index, position);
        properties.SetVector(FastPropertyName("_LightDir").index, direction);
        properties.SetVector(FastPropertyName("_LightColor").index, zero);
        properties.SetVector(FastPropertyName("quarn_Lightmap_HDR").index, zero);
        properties.SetVector(FastPropertyName("quarn_DynamicLightmap_HDR").index, zero);
    }
    // A cookie that is unset, gone or not a Texture2D is replaced in the member itself, so the
    // built-in id is also what gets stored later. It becomes 0 when the built-in resource manager
    // does not exist.
    if (ResolveSettingsReference<Texture2D>(m_SpotCookie) == nullptr)
        m_SpotCookie = BuiltinSpotCookieID();
    // These steps do not include ApplyAmbientColors: the ambient, specular and shadow colours
    // reach the device only when that is called.
    UpdateFinalAmbientProbe();
    ApplyFog();
    ApplyHaloTexture();
    RefreshLightHalos();
    RefreshLightFlares();
    ApplyDefaultReflection();
    UpdateIndirectSpecularColor();
}

void RenderSettings::ApplyHaloTexture() const
{
    if (ShaderPassContext* globals = GetDefaultPassContextPtr())
    {
        // Unlike the spot cookie, the fallback is not written back, so m_HaloTexture keeps its id
        // and is resolved again on the next call.
        const Texture2D* halo = ResolveSettingsReference<Texture2D>(m_HaloTexture);
        globals->properties.SetTextureByNameID(FastPropertyName("_HaloFalloff").index, halo != nullptr ? halo : GetBuiltinHaloTexture());
    }
}

void SetRenderSettingsLightHooks(const RenderSettingsLightHooks& hooks)
{
    // The whole set is replaced, so entries left null in the new hooks clear those registered
    // before. No light is refreshed at this point.
    s_LightHooks = hooks;
}

const RenderSettingsLightHooks& GetRenderSettingsLightHooks()
{
    return s_LightHooks;
}

RenderSettingsDefaultReflectionSink GetRenderSettingsDefaultReflectionSink()
{
    return s_DefaultReflectionSink;
}

void SetSkyboxAmbientProbeComputer(SkyboxAmbientProbeComputer computer)
{
    s_SkyboxAmbientProbeComputer = computer;
}

SkyboxAmbientProbeComputer GetSkyboxAmbientProbeComputer()
{
    return s_SkyboxAmbientProbeComputer;
}

bool ComputeSkyboxAmbientProbe(int32_t materialInstanceID, SphericalHarmonicsL2& probe)
{
    probe.SetZero();
    return s_SkyboxAmbientProbeComputer != nullptr && s_SkyboxAmbientProbeComputer(materialInstanceID, probe);
}

Light* RenderSettings::GetSun() const
{
    // Without a registered light class the id cannot be checked, so the sun is passed over and the
    // brightest directional light is asked for.
    if (m_Sun != 0 && s_LightHooks.lightType != nullptr)
    {
        Object* object = InstanceIDToObject(m_Sun);
        // A static_cast would need the full Light class, which belongs to an area above this one.
        // This cast does not adjust the pointer, so it relies on Object lying at the very start of
        // a Light.
        if (object != nullptr && object->IsDerivedFrom(s_LightHooks.lightType))
            return reinterpret_cast<Light*>(object);
    }
    return s_LightHooks.brightestDirectionalLight != nullptr ? s_LightHooks.brightestDirectionalLight() : nullptr;
}

void RenderSettings::ApplyDefaultReflection() const
{
    // Any mode other than 0 selects the custom cubemap. The id is handed on unresolved, so the
    // sink may receive 0 or the id of a texture that is gone.
    if (s_DefaultReflectionSink != nullptr)
        s_DefaultReflectionSink(m_DefaultReflectionMode != 0 ? m_CustomReflection : m_GeneratedSkyboxReflection, m_ReflectionIntensity);
}

void SetRenderSettingsDefaultReflectionSink(RenderSettingsDefaultReflectionSink sink)
{
    // Registering does not hand over the current reflection; the sink first hears of it at the
    // next ApplyDefaultReflection.
    s_DefaultReflectionSink = sink;
}

void RenderSettings::UpdateFinalAmbientProbe()
{
    if (m_AmbientMode == kRenderSettingsAmbientSkybox && RenderSettingsSkyboxResolves(m_SkyboxMaterial))
    {
        // AddWeighted accumulates, so the previous result has to be cleared first.
        m_FinalAmbientProbe.SetZero();
        m_FinalAmbientProbe.AddWeighted(m_AmbientProbe, GammaToLinearSpace(m_AmbientIntensity));
        return;
    }
    if (m_AmbientMode == kRenderSettingsAmbientCustom)
    {
        // The intensity plays no part in custom mode.
        m_FinalAmbientProbe = m_AmbientProbe;
        return;
    }
    const ColorRGBA sky = RenderSettingsToLinear(m_AmbientSkyColor);
    // Skybox mode gets here only without a live material, and is then lit like flat mode by the
    // sky colour alone.
    const bool single = m_AmbientMode == kRenderSettingsAmbientSkybox || m_AmbientMode == kRenderSettingsAmbientFlat;
    const ColorRGBA equator = single ? sky : RenderSettingsToLinear(m_AmbientEquatorColor);
    const ColorRGBA ground = single ? sky : RenderSettingsToLinear(m_AmbientGroundColor);
    m_FinalAmbientProbe.SetZero();
    // The equator colour lights every direction, and the two directional terms add the difference
    // towards the sky from above and towards the ground from below. A difference can be negative:
    // the default ground is darker than the equator, so light is taken away from below. With a
    // single colour both differences are zero and the light is uniform.
    m_FinalAmbientProbe.AddAmbientLight(equator);
    m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0.0f, 1.0f, 0.0f), sky - equator);
    m_FinalAmbientProbe.AddDirectionalLight(Vector3f(0.0f, -1.0f, 0.0f), ground - equator);
}

void RenderSettings::UpdateSkyboxAmbientProbe()
{
    SphericalHarmonicsL2 probe;
    // The tests run left to right, so the skybox is evaluated only in the right mode with a live
    // material. The result goes to a local probe, which leaves m_AmbientProbe untouched if the
    // computation fails.
    if (m_AmbientMode != kRenderSettingsAmbientSkybox || !RenderSettingsSkyboxResolves(m_SkyboxMaterial) ||
        !ComputeSkyboxAmbientProbe(m_SkyboxMaterial, probe))
    {
        UpdateFinalAmbientProbe();
        return;
    }
    bool differs = false;
    for (int i = 0; i < 27 && !differs; ++i)
        differs = std::fabs(probe[i] - m_AmbientProbe[i]) > 0.00001f;
    if (!differs)
        return;
    // Stored before the two updates, because both read m_AmbientProbe.
    m_AmbientProbe = probe;
    UpdateIndirectSpecularColor();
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
    // The 27 coefficients lie channel after channel, nine each, so 0, 9 and 18 are the constant
    // terms of red, green and blue. A term of 0.4 at intensity 0.5 gives 0.2. Alpha carries the
    // intensity itself.
    ColorRGBA color(m_AmbientProbe[0] * intensity, m_AmbientProbe[9] * intensity, m_AmbientProbe[18] * intensity, intensity);
    // ApplyAmbientColors uploads this colour without converting it, so it must already be in the
    // project's colour space here. The loop stops before alpha, which is not a colour.
    if (GetActiveColorSpace() == kGammaColorSpace)
        for (int i = 0; i < 3; ++i)
            color[i] = LinearToGammaSpace(color[i]);
    m_IndirectSpecularColor = color;
}

void RenderSettings::SetAmbientProbe(const SphericalHarmonicsL2& probe)
{
    bool differs = false;
    // The comparison is with the stored probe, not with the one last passed in, so a slow drift
    // made of tiny steps is still taken over once it adds up to more than the threshold.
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
    // A request for 9 bounces ends as 5. The check covers the whole object, so it also clamps fog
    // and halo values that their own setters stored unclamped, without uploading the fog again.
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
    ApplyDefaultReflection();
    UpdateIndirectSpecularColor();
}

void RenderSettings::SetSkyboxMaterial(int32_t instanceID)
{
    m_SkyboxMaterial = instanceID;
    // With a live skybox, or with the custom cubemap in use, the default reflection is left as it
    // is. The ambient probes are not touched on any path here; UpdateSkyboxAmbientProbe derives
    // them from the new material.
    if (RenderSettingsSkyboxResolves(instanceID) || m_DefaultReflectionMode == 1)
    {
        UpdateIndirectSpecularColor();
        return;
    }
    // The reflection generated from the old skybox no longer matches the scene.
    if (InstanceIDToObject(m_GeneratedSkyboxReflection) != nullptr)
        m_GeneratedSkyboxReflection = 0;
    // Must follow the clearing above, so that the sink receives 0 rather than the old reflection's
    // id.
    ApplyDefaultReflection();
    UpdateIndirectSpecularColor();
}

void RenderSettings::SetUseFog(bool fog)
{
    m_Fog = fog;
    ApplyFog();
}

void RenderSettings::SetFogMode(int32_t mode)
{
    m_FogMode = mode;
    ApplyFog();
}

void RenderSettings::SetFogColor(const ColorRGBA& color)
{
    m_FogColor = color;
    ApplyFog();
}

void RenderSettings::SetFogDensity(float density)
{
    // Stored as given; the range 0..1 is enforced by the next CheckConsistency.
    m_FogDensity = density;
    ApplyFog();
}

void RenderSettings::SetLinearFogStart(float start)
{
    m_LinearFogStart = start;
    ApplyFog();
}

void RenderSettings::SetLinearFogEnd(float end)
{
    m_LinearFogEnd = end;
    ApplyFog();
}

void RenderSettings::SetAmbientSkyColor(const ColorRGBA& color)
{
    m_AmbientSkyColor = color;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientEquatorColor(const ColorRGBA& color)
{
    m_AmbientEquatorColor = color;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientGroundColor(const ColorRGBA& color)
{
    m_AmbientGroundColor = color;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientMode(int32_t mode)
{
    // Switching to skybox or custom mode reuses whatever probe is stored; a fresh one for the
    // skybox comes from UpdateSkyboxAmbientProbe.
    m_AmbientMode = mode;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetAmbientIntensity(float intensity)
{
    m_AmbientIntensity = intensity;
    UpdateFinalAmbientProbe();
}

void RenderSettings::SetSubtractiveShadowColor(const ColorRGBA& color)
{
    m_SubtractiveShadowColor = color;
}

void RenderSettings::SetSun(int32_t lightInstanceID)
{
    // Nothing needs refreshing, since GetSun resolves the id on each call.
    m_Sun = lightInstanceID;
}

void RenderSettings::SetHaloStrength(float strength)
{
    m_HaloStrength = strength;
    RefreshLightHalos();
}

void RenderSettings::SetFlareStrength(float strength)
{
    m_FlareStrength = strength;
    RefreshLightFlares();
}

void RenderSettings::SetFlareFadeSpeed(float speed)
{
    m_FlareFadeSpeed = speed;
    RefreshLightFlares();
}

void RenderSettings::SetDefaultReflectionMode(int32_t mode)
{
    m_DefaultReflectionMode = mode;
    ApplyDefaultReflection();
}

void RenderSettings::SetCustomReflection(int32_t cubemapInstanceID)
{
    // In mode 0 the cubemap is only remembered, and the sink is handed the generated skybox
    // reflection again.
    m_CustomReflection = cubemapInstanceID;
    ApplyDefaultReflection();
}

Texture* RenderSettings::GetSpotCookie() const
{
    // Any Texture is accepted here, while ApplySettings insists on a Texture2D and replaces
    // anything else.
    return ResolveSettingsReference<Texture>(m_SpotCookie);
}

Texture* RenderSettings::GetCustomReflection() const
{
    return ResolveSettingsReference<Cubemap>(m_CustomReflection);
}


void RenderSettings::ApplyFog() const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Fog counts as off when the flag is clear or the mode is 0. The vectors are still uploaded,
    // with zero density and a range starting at 10000, so that shaders reading them do not see
    // values from an earlier scene.
    const bool on = m_Fog && m_FogMode != 0;
    const float start = on ? m_LinearFogStart : 10000.0f;
    const float end = on ? m_LinearFogEnd : 20000.0f;
    const float density = on ? m_FogDensity : 0.0f;
    const int32_t mode = on ? m_FogMode : 0;
    float z = 0.0f;
    float w = 0.0f;
    // A shader gets the linear fog factor as distance * z + w, which is 1 at the start and 0 at
    // the end. With start 0 and end 300, z is -1/300 and w is 1, so a distance of 150 gives 0.5.
    // An almost empty range would divide by nearly zero and leaves both at 0.
    if (mode == 1 && std::fabs(end - start) > 0.0001f)
    {
        z = -1.0f / (end - start);
        w = end / (end - start);
    }
    // The scaled densities below let a shader work with powers of two: 2^-(y * distance) equals
    // e^-(density * distance), and 2^-((x * distance)^2) equals e^-((density * distance)^2).
    BuiltinShaderParamValues& builtins = device->GetBuiltinParamValues();
    // density / sqrt(ln 2) and density / ln 2.
    builtins.SetVector(kSettingsVectorFogParams, density * 1.2011224f, density * 1.442695f, z, w);
    builtins.SetVector(kSettingsVectorFogStart, start, start, start, start);
    builtins.SetVector(kSettingsVectorFogEnd, end, end, end, end);
    builtins.SetVector(kSettingsVectorFogDensity, density, density, density, density);
    SettingsSetColor(builtins, kSettingsVectorFogColor, SettingsColorForShaders(m_FogColor));
    if (ShaderPassContext* globals = GetDefaultPassContextPtr())
    {
        // All three are cleared first so that at most one fog keyword is ever on. Mode 2 then
        // enables 17 + 2 - 1 = 18, FOG_EXP; mode 0 and unknown modes leave none.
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
    // Half of the converted sky colour, alpha included: in a gamma project the default red of
    // 0.212 is uploaded as 0.106.
    builtins.SetVector(kSettingsVectorLightModelAmbient, sky.r * 0.5f, sky.g * 0.5f, sky.b * 0.5f, sky.a * 0.5f);
    // Uploaded as it is, because UpdateIndirectSpecularColor has already put it in the project's
    // colour space.
    SettingsSetColor(builtins, kSettingsVectorIndirectSpecColor, m_IndirectSpecularColor);
    SettingsSetColor(builtins, kSettingsVectorShadowColor, SettingsColorForShaders(m_SubtractiveShadowColor));
}

float CalcExponentialSquaredFog(float density, float distance)
{
    // With density 0.01 and distance 100, x is 1 and the result is 1 - 1/e, about 0.63.
    const float x = density * distance;
    return 1.0f - std::exp(-(x * x));
}

// Stored form ----------------------------------------------------------------------------

template<class TransferFunction>
void RenderSettings::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(8);
    // The newest stored version the upgrades below apply to (9: none), known only when
    // reading through a stored tree.
    int32_t storedVersionAtMost = 9;
    // Transfers that write, or that cannot tell the stored version, skip this and keep 9, so none
    // of the upgrades below run for them.
    if constexpr (requires { transfer.IsVersionAtMost(1); } && TransferFunction::IsReading())
    {
        // The order must be ascending, since the first match is taken as the bound. A stored
        // version 3 fails for 1 and matches 4, so the upgrades for 4, 5, 6 and 7 run but not the
        // one for 1. Version 8 matches none.
        for (int32_t version : {1, 4, 5, 6, 7})
        {
            if (transfer.IsVersionAtMost(version))
            {
                storedVersionAtMost = version;
                break;
            }
        }
    }
    // The order of the calls from here on is the order of the fields in the stored form, and the
    // alignments are part of that layout, so neither can be changed without affecting stored data.
    LevelGameManager::Transfer(transfer);
    transfer.Transfer(m_Fog, "m_Fog");
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor", kSettingsColorMetaFlags);
    transfer.Transfer(m_FogMode, "m_FogMode");
    transfer.Transfer(m_FogDensity, "m_FogDensity");
    transfer.Transfer(m_LinearFogStart, "m_LinearFogStart");
    transfer.Transfer(m_LinearFogEnd, "m_LinearFogEnd");
    transfer.Transfer(m_AmbientSkyColor, "m_AmbientSkyColor", kSettingsColorMetaFlags);
    transfer.Transfer(m_AmbientEquatorColor, "m_AmbientEquatorColor", kSettingsColorMetaFlags);
    transfer.Transfer(m_AmbientGroundColor, "m_AmbientGroundColor", kSettingsColorMetaFlags);
    transfer.Transfer(m_AmbientIntensity, "m_AmbientIntensity");
    transfer.Transfer(m_AmbientMode, "m_AmbientMode");
    transfer.Align();
    transfer.Transfer(m_SubtractiveShadowColor, "m_SubtractiveShadowColor", kSettingsColorMetaFlags);
    TransferSettingsReference<kSettingsMaterialReference>(transfer, m_SkyboxMaterial, "m_SkyboxMaterial");
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_FlareFadeSpeed, "m_FlareFadeSpeed");
    TransferSettingsReference<kSettingsTexture2DReference>(transfer, m_HaloTexture, "m_HaloTexture");
    TransferSettingsReference<kSettingsTexture2DReference>(transfer, m_SpotCookie, "m_SpotCookie");
    transfer.Transfer(m_DefaultReflectionMode, "m_DefaultReflectionMode");
    transfer.Transfer(m_DefaultReflectionResolution, "m_DefaultReflectionResolution");
    transfer.Transfer(m_ReflectionBounces, "m_ReflectionBounces");
    transfer.Transfer(m_ReflectionIntensity, "m_ReflectionIntensity");
    TransferSettingsReference<kSettingsCubemapReference>(transfer, m_CustomReflection, "m_CustomReflection");
    transfer.Transfer(m_AmbientProbe, "m_AmbientProbe");
    TransferSettingsReference<kSettingsCubemapReference>(transfer, m_GeneratedSkyboxReflection, "m_GeneratedSkyboxReflection");
    TransferSettingsReference<kSettingsLightReference>(transfer, m_Sun, "m_Sun");
    transfer.Transfer(m_IndirectSpecularColor, "m_IndirectSpecularColor", kSettingsColorMetaFlags);

    // The upgrades run from oldest to newest and build on each other, so their order matters. This
    // one turns the single ambient colour into flat mode with all three colours equal, which makes
    // the next step harmless for such data.
    if (storedVersionAtMost <= 1)
    {
        ColorRGBA ambient = m_AmbientSkyColor;
        // Data that still uses the older name m_Ambient is found through the rename registered in
        // InitializeClass.
        transfer.Transfer(ambient, "m_AmbientLight", kSettingsColorMetaFlags);
        m_AmbientSkyColor = ambient;
        m_AmbientMode = kRenderSettingsAmbientFlat;
        m_AmbientEquatorColor = ambient;
        m_AmbientGroundColor = ambient;
    }
    // Flat mode up to version 4 kept its colour in the equator field, while
    // UpdateFinalAmbientProbe reads the sky colour.
    if (storedVersionAtMost <= 4 && m_AmbientMode == kRenderSettingsAmbientFlat)
        m_AmbientSkyColor = m_AmbientEquatorColor;
    if (storedVersionAtMost <= 5)
    {
        // UpdateFinalAmbientProbe passes the intensity through GammaToLinearSpace, so the older
        // linear value is stored as its inverse to keep the same brightness. Tri-light mode is
        // left out.
        if (m_AmbientMode != 1 && GetActiveColorSpace() == kLinearColorSpace)
            m_AmbientIntensity = LinearToGammaSpace(m_AmbientIntensity);
        m_ReflectionIntensity = LinearToGammaSpace(m_ReflectionIntensity);
    }
    if (storedVersionAtMost <= 6)
    {
        // The gradient built from the colours ignores the intensity, so older data has it
        // multiplied in: red 0.2 at intensity 1.5 becomes 0.3. This has to come after the
        // conversion above, which changes the intensity used here.
        m_AmbientSkyColor *= m_AmbientIntensity;
        m_AmbientEquatorColor *= m_AmbientIntensity;
        m_AmbientGroundColor *= m_AmbientIntensity;
    }
    if (storedVersionAtMost <= 7)
    {
        ColorRGBA shadow = m_SubtractiveShadowColor;
        transfer.Transfer(shadow, "m_MixedShadowColor", kSettingsColorMetaFlags);
        m_SubtractiveShadowColor = shadow;
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)

QUARN_INSTANTIATE_TRANSFERS(RenderSettings);

// Class start-up and the slot -----------------------------------------------------------

void SetRenderSettingsClassManager(RenderSettingsClassManager which, void (*create)(), void (*destroy)())
{
    if (which < 0 || which >= kRenderSettingsClassManagerCount)
        return;
    // A later registration for the same manager replaces the earlier pair.
    s_ClassManagers[which].create = create;
    s_ClassManagers[which].destroy = destroy;
}

void RenderSettings::InitializeClass()
{
    // The renames must be in place before any settings are read, because the stored-form code asks
    // only for the newer names.
    RegisterRenamedSerializedField("RenderSettings", "m_Ambient", "m_AmbientLight");
    RegisterRenamedSerializedField("RenderSettings", "m_AmbientSkyboxAmount", "m_AmbientIntensity");
    for (const ClassManagerHooks& hooks : s_ClassManagers)
        if (hooks.create != nullptr)
            hooks.create();
    // Registered last, so that a scene change cannot apply settings before the managers exist.
    GetGlobalCallbacks().activeSceneChanged.Register(RenderSettings::OnActiveSceneChanged);
}

void RenderSettings::CleanupClass()
{
    // Removed first, so that no scene change applies settings while the managers are being
    // destroyed. They are destroyed in the order they were created, not in reverse, so none may
    // rely on an earlier one while it is being torn down.
    GetGlobalCallbacks().activeSceneChanged.Unregister(RenderSettings::OnActiveSceneChanged);
    for (const ClassManagerHooks& hooks : s_ClassManagers)
        if (hooks.destroy != nullptr)
            hooks.destroy();
}

RenderSettings* GetRenderSettingsOrNull()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerRenderSettings);
    // An object of another class in the slot is treated like an empty slot, which keeps the cast
    // valid.
    return manager != nullptr && manager->IsDerivedFrom(&RenderSettings::s_TypeRecord) ? static_cast<RenderSettings*>(manager) : nullptr;
}

// Changes made while the slot is empty land in the shared defaults record and stay there, so later
// callers without a scene see them too.
RenderSettings& GetWritableRenderSettings()
{
    if (RenderSettings* settings = GetRenderSettingsOrNull())
        return *settings;
    // Never registered (instance id 0): no lookup finds it and no scene owns it.
    static RenderSettings* s_Defaults = [] {
        // The lambda runs once, on the first call that finds no settings, so Reset looks up the
        // built-in spot cookie at that moment and not at program start.
        static RenderSettings defaults(kMemDefault, CreationMode::Default);
        defaults.Reset();
        return &defaults;
    }();
    return *s_Defaults;
}

const RenderSettings& GetRenderSettings()
{
    return GetWritableRenderSettings();
}

void RegisterRenderSettingsType()
{
    // A type id other than -1 means the class is already registered, which makes repeated calls
    // harmless.
    if (RenderSettings::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&RenderSettings::s_TypeRecord, &LevelGameManager::s_TypeRecord,
        "RenderSettings", "", RenderSettings::kClassID, int32_t(sizeof(RenderSettings)), false, false);
    // The factory and the class hooks have to be filled in before the record is handed to
    // RegisterType.
    s_Info.factory = ProduceObjectOfClass<RenderSettings>;
    s_Info.initializeClass = RenderSettings::InitializeClass;
    s_Info.cleanupClass = RenderSettings::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}
