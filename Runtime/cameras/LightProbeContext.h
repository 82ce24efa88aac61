#pragma once

#include "Runtime/math/Matrix3x4.h"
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

// One cell of the probes' decomposition: four probe indices (a negative fourth index
// is an outer cell of three probes, extruded along their hull rays), the cells across
// the faces opposite each corner (an outer cell's fourth is the inner cell behind its
// hull triangle), and the matrix of the cell's weights. Inner cell: its left 3x3 maps
// (position - corner 3) to the weights of corners 0 to 2. Outer cell: each row, with
// column 3 as the constant term, is one coefficient of the extrusion's polynomial.
struct LightProbeTetrahedron
{
    int32_t indices[4] = {};
    int32_t neighbors[4] = {};
    Matrix3x4f matrix;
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
    // The probes' world positions and hull rays, one of each per probe.
    const Vector3f* positions = nullptr;
    const Vector3f* hullRays = nullptr;
    int32_t positionCount = 0;
    bool valid = false;

    // Walks from cell `tetrahedron` (0 when out of range) to the cell holding the
    // position, at most one step per cell. Writes the last cell visited and its four
    // barycentric weights (all 0 or more on success; the fourth 0 in an outer cell);
    // t is written for outer cells only. Nothing is written without cells. Any thread.
    void FindTetrahedron(const Vector3f& position, int32_t& tetrahedron, float weights[4], float& t) const;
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

    // The sample of the position, the walk started from `hint`; false (and a cleared
    // sample of cell -1) without cells. Any thread.
    bool InterpolateProbe(const Vector3f& position, int32_t hint, LightProbeSample& out) const;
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
