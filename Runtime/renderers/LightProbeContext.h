#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/RenderSettings.h"

#include <cstdint>

class LightmapSettings;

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
