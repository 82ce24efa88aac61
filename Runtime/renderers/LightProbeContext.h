#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/renderers/LightProbes.h"

#include <cstdint>

class LightmapSettings;
class Texture;

// The scene's render settings as the render loops and lights read them: the ambient
// probe, the ambient sky colour (stored in gamma space) and the halo strength. Until
// render settings are kept per scene, one record with the defaults (ambient probe zero).
struct RenderSettings
{
    SphericalHarmonicsL2 ambientProbe;
    ColorRGBA m_AmbientSkyColor = ColorRGBA(0.212f, 0.227f, 0.259f, 1.0f);
    float m_HaloStrength = 0.5f;
    RenderSettings() { ambientProbe.SetZero(); }
    const ColorRGBA& GetAmbientSkyColor() const { return m_AmbientSkyColor; }

    // The rest of the scene's settings as scripts read and change them. `ambientProbe`
    // above is the probe rendering uses (derived); m_AmbientProbe the stored one of the
    // skybox or custom mode. Object references are instance ids (0 none).
    ColorRGBA m_AmbientEquatorColor = ColorRGBA(0.114f, 0.125f, 0.133f, 1.0f);
    ColorRGBA m_AmbientGroundColor = ColorRGBA(0.047f, 0.043f, 0.035f, 1.0f);
    SphericalHarmonicsL2 m_AmbientProbe = MakeZeroProbe();
    float m_AmbientIntensity = 1.0f;
    int32_t m_AmbientMode = 0;
    ColorRGBA m_SubtractiveShadowColor = ColorRGBA(0.42f, 0.478f, 0.627f, 1.0f);
    float m_FlareStrength = 1.0f;
    float m_FlareFadeSpeed = 3.0f;
    bool m_Fog = false;
    // 1 linear, 2 exponential, 3 exponential squared.
    int32_t m_FogMode = 3;
    ColorRGBA m_FogColor = ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    float m_LinearFogStart = 0.0f;
    float m_LinearFogEnd = 300.0f;
    float m_FogDensity = 0.01f;
    int32_t m_SkyboxMaterial = 0;
    float m_ReflectionIntensity = 1.0f;
    int32_t m_DefaultReflectionMode = 0;
    int32_t m_DefaultReflectionResolution = 128;
    int32_t m_ReflectionBounces = 1;
    int32_t m_CustomReflection = 0;
    int32_t m_GeneratedSkyboxReflection = 0;
    int32_t m_Sun = 0;
    ColorRGBA m_IndirectSpecularColor = ColorRGBA(0.0f, 0.0f, 0.0f, 1.0f);

    // Every field but the derived probe back to its default.
    void Reset();
    // Fog density and halo strength into 0..1, the reflection resolution to the nearest
    // power of two (a tie goes up) within 16..2048, the fog end at least 0.01 past its
    // start, the reflection bounces into 1..5.
    void CheckConsistency();
    // Rendering's ambient probe from the mode: the stored probe (skybox mode with a
    // live skybox material: scaled by the intensity in linear terms; custom mode: as
    // stored), else the sky, equator and ground colours in linear terms as a gradient
    // (flat and skybox modes use the sky colour throughout).
    void UpdateFinalAmbientProbe();
    // Refreshes the ambient lighting data after a change the setters did not see (a
    // skybox material gone, fields written directly). The skybox's own ambient probe is
    // not computed in this player: the stored probe stands for it, so it never differs
    // and only the probe rendering uses is derived again.
    void UpdateAmbient();
    // The average colour of the default reflection: the stored probe's constant terms
    // times the reflection intensity with a live skybox material, else black.
    void UpdateIndirectSpecularColor();
    // Nothing when all 27 coefficients are within 0.00001 of the stored ones; else
    // stored, then the specular colour and the probe rendering uses.
    void SetAmbientProbe(const SphericalHarmonicsL2& probe);
    void SetReflectionBounces(int32_t bounces);
    void SetDefaultReflectionResolution(int32_t resolution);
    // Stored; a changed value refreshes the specular colour.
    void SetReflectionIntensity(float intensity);
    void SetSkyboxMaterial(int32_t instanceID);

    // The default cookie of spot lights (a texture's instance id, 0 none).
    int32_t m_SpotCookie = 0;

    // The spot cookie's texture, null when unset or gone.
    Texture* GetSpotCookie() const;
    // Stores the switch and applies the fog again.
    void SetFog(bool fog);
    // The fog values to the device's built-ins, the fog keyword to the global keywords.
    void ApplyFog() const;
    // The ambient, indirect specular and shadow colours to the device's built-ins
    // (linear in a linear project).
    void ApplyAmbientColors() const;

private:
    static SphericalHarmonicsL2 MakeZeroProbe()
    {
        SphericalHarmonicsL2 probe;
        probe.SetZero();
        return probe;
    }
};
const RenderSettings& GetRenderSettings();
// The same record for writing (scene loading, tests).
RenderSettings& GetWritableRenderSettings();

// An interpolation result: four weights, the walk value and the tetrahedron (-1 none).
struct LightProbeSample
{
    float weights[4] = {};
    float walk = 0.0f;
    int32_t tetrahedron = -1;
};

// Everything probe sampling reads, captured once per frame on the main thread and
// then read by any number of jobs.
class LightProbeContext
{
public:
    static constexpr uint32_t kBaked = 2;
    static constexpr uint32_t kRealtime = 4;

    // From the settings' light probes asset: its arrays when its decomposition is
    // valid, else none; flags from HasLightProbes and HasLightProbeTetrahedra.
    void Init(LightmapSettings& lightmaps, const RenderSettings& renderSettings);
    // The same with the probe arrays given (flags from their counts).
    void Init(LightmapSettings& lightmaps, const RenderSettings& renderSettings, const LightProbeArrays* probes);

    // The sample of the position, the walk started from `hint`; false (and a cleared
    // sample of cell -1) without cells. Any thread.
    bool InterpolateProbe(const Vector3f& position, int32_t hint, LightProbeSample& out) const;
    static void ClearSample(int32_t tetrahedron, LightProbeSample& out);
    void GetProbeCoefficients(const LightProbeSample& sample, uint32_t flags, SphericalHarmonicsL2& out) const;
    void GetProbeCoefficientsOrAmbient(const LightProbeSample& sample, uint32_t flags, SphericalHarmonicsL2& out) const;
    void GetSingleProbeCoefficients(int32_t probe, uint32_t flags, SphericalHarmonicsL2& out) const;
    float InterpolateOcclusionForLight(const LightProbeSample& sample, int32_t lightIndex) const;
    float GetProbeOcclusionForLight(int32_t probe, int32_t lightIndex) const;
    // (A culled light's index: ProbeOcclusionIndexOfLight, Runtime/cameras/ActiveLights.h.)
    void GetProbeOcclusionChannels(int32_t probe, float out[4]) const;
    void InterpolateOcclusionChannels(const LightProbeSample& sample, float inOut[4]) const;

    bool HasProbes() const { return (flags & 1) != 0; }
    bool HasTetrahedra() const { return (flags & 2) != 0; }

    SphericalHarmonicsL2 ambientProbe;
    float indirectScale = 1.0f;
    LightProbeArrays probes;
    uint8_t flags = 0;

private:
    bool SampleInRange(const LightProbeSample& sample) const
    {
        return probes.tetrahedra != nullptr && sample.tetrahedron >= 0 && sample.tetrahedron < probes.tetrahedronCount;
    }
    int CellProbeCount(const LightProbeTetrahedron& cell) const { return cell.indices[3] < 0 ? 3 : 4; }
};
