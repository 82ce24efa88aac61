#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"

#include <cstdint>

class Light;
class Texture;

// The scene's fog, ambient lighting, skybox, halo and flare values, default reflection
// and sun (slot 25 of the manager table while its scene's managers are current). Object
// references are instance ids (0 none). The ambient sky colour is stored in gamma space.
// m_FinalAmbientProbe is derived (the probe rendering uses) and never stored;
// m_AmbientProbe is the stored probe of the skybox or custom mode. Main thread.
class RenderSettings : public LevelGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 104;

    RenderSettings(MemoryLabel label, CreationMode mode);
    ~RenderSettings() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    // Mode 0 applies the settings when this object is the current one.
    void Awake(int32_t mode) override;
    // Fog density and halo strength into 0..1, the reflection resolution to the nearest
    // power of two (a tie goes up) within 16..2048, the fog end at least 0.01 past its
    // start, the reflection bounces into 1..5.
    void CheckConsistency() override;
    // Every stored default but the skybox material, the generated reflection, the sun
    // and the stored ambient probe (which only the constructor clears); the spot cookie
    // becomes the built-in "Soft.psd" when the built-in resources know it.
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Class start-up: the stored-field renames, the class-level managers (see
    // SetRenderSettingsClassManager) and the active-scene-changed callback. The custom
    // render textures' manager and the built-in generated textures are made by the
    // player's start-up right after the class start-up and post start-up (and freed
    // right after the class clean-up), not here: every program that starts the
    // classes, the test programs among them, would otherwise hold and upload them.
    static void InitializeClass();
    static void CleanupClass();
    static void OnActiveSceneChanged(class Scene* previous, class Scene* next);

    const ColorRGBA& GetAmbientSkyColor() const { return m_AmbientSkyColor; }
    const SphericalHarmonicsL2& GetAmbientProbe() const { return m_AmbientProbe; }
    // The spot cookie's texture (loaded when needed), null when unset or gone.
    Texture* GetSpotCookie() const;
    // The custom reflection cubemap, null when unset or gone.
    Texture* GetCustomReflection() const;

    // Rendering's ambient probe from the mode: the stored probe (skybox mode with a
    // live skybox material: scaled by the intensity in linear terms; custom mode: as
    // stored), else the sky, equator and ground colours in linear terms as a gradient
    // (flat and skybox modes use the sky colour throughout).
    void UpdateFinalAmbientProbe();
    // In skybox mode with a live skybox material: the skybox's own ambient probe
    // (see SetSkyboxAmbientProbeComputer) replaces the stored one when one of its 27
    // coefficients differs by more than 0.00001, then the specular colour and the probe
    // rendering uses follow. Otherwise (and when no probe can be computed) only the
    // probe rendering uses is derived again.
    void UpdateSkyboxAmbientProbe();
    // The average colour of the default reflection: the stored probe's constant terms
    // times the reflection intensity with a live skybox material, else black.
    void UpdateIndirectSpecularColor();
    // The default light textures and vectors, the spot cookie, the derived probe, the fog,
    // the halo texture, every light's halo and flare, the default reflection and the
    // specular colour, as a scene that becomes current needs them.
    void ApplySettings();
    // The custom cubemap (mode 1) or the generated skybox reflection, with the intensity,
    // to the reflection probes.
    void ApplyDefaultReflection() const;
    // The halo texture (the built-in "QuarnHalo" when unset or gone) as the global
    // "_HaloFalloff".
    void ApplyHaloTexture() const;
    // The fog values to the device's built-ins, the fog keyword to the global keywords.
    void ApplyFog() const;
    // The ambient, indirect specular and shadow colours to the device's built-ins
    // (linear in a linear project).
    void ApplyAmbientColors() const;
    // The sun light; when unset or gone, the brightest directional light of the scene
    // (null when there is none).
    Light* GetSun() const;

    // The setters: each stores its value and refreshes what depends on it (the fog, the
    // probe rendering uses, the lights' halos or flares, the default reflection).
    void SetUseFog(bool fog);
    void SetFogMode(int32_t mode);
    void SetFogColor(const ColorRGBA& color);
    void SetFogDensity(float density);
    void SetLinearFogStart(float start);
    void SetLinearFogEnd(float end);
    void SetAmbientSkyColor(const ColorRGBA& color);
    void SetAmbientEquatorColor(const ColorRGBA& color);
    void SetAmbientGroundColor(const ColorRGBA& color);
    void SetAmbientMode(int32_t mode);
    void SetAmbientIntensity(float intensity);
    // Nothing when all 27 coefficients are within 0.00001 of the stored ones; else
    // stored, then the specular colour and the probe rendering uses.
    void SetAmbientProbe(const SphericalHarmonicsL2& probe);
    // Uploaded by the next ApplyAmbientColors.
    void SetSubtractiveShadowColor(const ColorRGBA& color);
    // A live material refreshes the specular colour. Without one (and without the
    // custom reflection mode) the generated skybox reflection goes and the default
    // reflection is handed on again.
    void SetSkyboxMaterial(int32_t instanceID);
    void SetSun(int32_t lightInstanceID);
    void SetHaloStrength(float strength);
    void SetFlareStrength(float strength);
    void SetFlareFadeSpeed(float speed);
    void SetDefaultReflectionMode(int32_t mode);
    void SetCustomReflection(int32_t cubemapInstanceID);
    // A changed value goes to the default reflection and the specular colour; the same
    // value does nothing.
    void SetReflectionIntensity(float intensity);
    // Stored, then CheckConsistency.
    void SetReflectionBounces(int32_t bounces);
    void SetDefaultReflectionResolution(int32_t resolution);

    ColorRGBA m_AmbientSkyColor = ColorRGBA(0.212f, 0.227f, 0.259f, 1.0f);
    ColorRGBA m_AmbientEquatorColor = ColorRGBA(0.114f, 0.125f, 0.133f, 1.0f);
    ColorRGBA m_AmbientGroundColor = ColorRGBA(0.047f, 0.043f, 0.035f, 1.0f);
    SphericalHarmonicsL2 m_AmbientProbe;
    float m_AmbientIntensity = 1.0f;
    // 0 skybox, 1 tri-light, 3 flat, 4 custom.
    int32_t m_AmbientMode = 0;
    ColorRGBA m_SubtractiveShadowColor = ColorRGBA(0.42f, 0.478f, 0.627f, 1.0f);
    SphericalHarmonicsL2 m_FinalAmbientProbe;
    float m_HaloStrength = 0.5f;
    float m_FlareStrength = 1.0f;
    float m_FlareFadeSpeed = 3.0f;
    bool m_Fog = false;
    // 1 linear, 2 exponential, 3 exponential squared.
    int32_t m_FogMode = 3;
    ColorRGBA m_FogColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    int32_t m_SpotCookie = 0;
    int32_t m_HaloTexture = 0;
    int32_t m_SkyboxMaterial = 0;
    float m_ReflectionIntensity = 1.0f;
    // 0 the generated skybox reflection, 1 the custom cubemap.
    int32_t m_DefaultReflectionMode = 0;
    int32_t m_DefaultReflectionResolution = 128;
    int32_t m_ReflectionBounces = 1;
    int32_t m_CustomReflection = 0;
    int32_t m_GeneratedSkyboxReflection = 0;
    int32_t m_Sun = 0;
    ColorRGBA m_IndirectSpecularColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);
};

// The render settings in manager slot 25 as stored (no load, no check), or null.
RenderSettings* GetRenderSettingsOrNull();
// The settings in slot 25; where no scene has put one there (a player before its first
// scene, tests drawing without a scene) a record of the defaults that lives as long
// as the process, so that the render loops always read defined values.
const RenderSettings& GetRenderSettings();
RenderSettings& GetWritableRenderSettings();

// 1 - e^(-(density * distance)^2): the share of light exponential-squared fog removes
// over the distance.
float CalcExponentialSquaredFog(float density, float distance);

// The class-level managers the render settings' class start-up creates and its
// clean-up destroys, in this order: lights, reflection probes, light probe proxy
// volumes. Their areas lie above this one and register their pair here from a static
// initialiser; an empty pair is skipped. Creating twice keeps the one.
enum RenderSettingsClassManager : int32_t
{
    kRenderSettingsLightManager = 0,
    kRenderSettingsReflectionProbeManager,
    kRenderSettingsProxyVolumeManager,
    kRenderSettingsClassManagerCount,
};
void SetRenderSettingsClassManager(RenderSettingsClassManager which, void (*create)(), void (*destroy)());

// Where the default reflection goes (the reflection probe manager, an area above this
// one, registers it at start-up): the texture instance id and the intensity.
typedef void (*RenderSettingsDefaultReflectionSink)(int32_t textureInstanceID, float intensity);
void SetRenderSettingsDefaultReflectionSink(RenderSettingsDefaultReflectionSink sink);
RenderSettingsDefaultReflectionSink GetRenderSettingsDefaultReflectionSink();

// What the render settings ask of the lights, an area above this one, which registers
// it at start-up: the light class (to resolve the sun), every light's halo and flare
// refresh, and the brightest directional light of the scene. Empty entries do nothing.
struct RenderSettingsLightHooks
{
    const TypeRecord* lightType = nullptr;
    void (*refreshHalos)() = nullptr;
    void (*refreshFlares)() = nullptr;
    Light* (*brightestDirectionalLight)() = nullptr;
};
void SetRenderSettingsLightHooks(const RenderSettingsLightHooks& hooks);
const RenderSettingsLightHooks& GetRenderSettingsLightHooks();

// Fills `probe` with a skybox material's ambient lighting (zeroed first), answering
// whether it could; the skybox layer registers it. Without one nothing is computed.
typedef bool (*SkyboxAmbientProbeComputer)(int32_t materialInstanceID, SphericalHarmonicsL2& probe);
void SetSkyboxAmbientProbeComputer(SkyboxAmbientProbeComputer computer);
SkyboxAmbientProbeComputer GetSkyboxAmbientProbeComputer();
// The probe zeroed, then the registered computer's answer (false without one).
bool ComputeSkyboxAmbientProbe(int32_t materialInstanceID, SphericalHarmonicsL2& probe);

void RegisterRenderSettingsType();
