#pragma once

#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/math/Vector3.h"

#include <cstdint>

class LightmapSettings;

// The scene's render settings as the light probes read them: the ambient probe. Until
// render settings are kept per scene, a default record (no skybox, ambient zero).
struct RenderSettings
{
    SphericalHarmonicsL2 ambientProbe;
    RenderSettings() { ambientProbe.SetZero(); }
};
const RenderSettings& GetRenderSettings();

// Four probe indices; a negative fourth index is an outer cell of three probes.
struct LightProbeTetrahedron
{
    int32_t indices[4];
};

// A probe's baked occlusion of up to four mixed lights.
struct LightProbeOcclusion
{
    int32_t lightIndices[4] = {-1, -1, -1, -1};
    float occlusion[4] = {};
    int8_t channels[4] = {-1, -1, -1, -1};
};

// The tetrahedralised probe set of a light probes asset; the asset class fills it.
struct LightProbeData
{
    const LightProbeTetrahedron* tetrahedra = nullptr;
    int32_t tetrahedronCount = 0;
    const SphericalHarmonicsL2* bakedCoefficients = nullptr;
    int32_t bakedCount = 0;
    const LightProbeOcclusion* occlusion = nullptr;
    int32_t occlusionCount = 0;
    const SphericalHarmonicsL2* realtimeCoefficients = nullptr;
    int32_t realtimeCount = 0;
    bool valid = false;
};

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

    // From the settings' probes asset (no asset class exists yet: no probes).
    void Init(LightmapSettings& lightmaps, const RenderSettings& renderSettings);
    // The same with the probe set given.
    void Init(LightmapSettings& lightmaps, const RenderSettings& renderSettings, const LightProbeData* probes);

    static void ClearSample(int32_t tetrahedron, LightProbeSample& out);
    void GetProbeCoefficients(const LightProbeSample& sample, uint32_t flags, SphericalHarmonicsL2& out) const;
    void GetProbeCoefficientsOrAmbient(const LightProbeSample& sample, uint32_t flags, SphericalHarmonicsL2& out) const;
    void GetSingleProbeCoefficients(int32_t probe, uint32_t flags, SphericalHarmonicsL2& out) const;
    float InterpolateOcclusionForLight(const LightProbeSample& sample, int32_t lightIndex) const;
    float GetProbeOcclusionForLight(int32_t probe, int32_t lightIndex) const;
    void GetProbeOcclusionChannels(int32_t probe, float out[4]) const;
    void InterpolateOcclusionChannels(const LightProbeSample& sample, float inOut[4]) const;

    bool HasProbes() const { return (flags & 1) != 0; }
    bool HasTetrahedra() const { return (flags & 2) != 0; }

    SphericalHarmonicsL2 ambientProbe;
    float indirectScale = 1.0f;
    LightProbeData probes;
    uint8_t flags = 0;

private:
    bool SampleInRange(const LightProbeSample& sample) const
    {
        return probes.tetrahedra != nullptr && sample.tetrahedron >= 0 && sample.tetrahedron < probes.tetrahedronCount;
    }
    int CellProbeCount(const LightProbeTetrahedron& cell) const { return cell.indices[3] < 0 ? 3 : 4; }
};
