#pragma once

#include "Runtime/math/Matrix3x4.h"
#include "Runtime/math/SphericalHarmonics.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/NamedObject.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>
#include <utility>

// One cell of the probes' decomposition: four probe indices (a negative fourth index
// is an outer cell of three probes, extruded along their hull rays: -1 when its
// extrusion equation is cubic, any other negative value when it is quadratic), the
// cells across the faces opposite each corner (an outer cell's fourth is the inner cell
// behind its hull triangle), and the matrix of the cell's weights. Inner cell: its
// left 3x3 maps (position - corner 3) to the weights of corners 0 to 2. Outer cell:
// each row, with column 3 as the constant term, is one coefficient of the extrusion's
// polynomial. Stored as "Tetrahedron", the matrix row by row.
struct LightProbeTetrahedron
{
    static const char* GetTypeString() { return "Tetrahedron"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t indices[4] = {};
    int32_t neighbors[4] = {};
    Matrix3x4f matrix;
};

// A probe's baked occlusion of up to four mixed lights: slot k's light (its baked
// occlusion index; carried, not read), its occlusion value and the shadow-mask channel
// 0..3 it feeds (negative: unused).
struct LightProbeOcclusion
{
    static const char* GetTypeString() { return "LightProbeOcclusion"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    int32_t m_ProbeOcclusionLightIndex[4] = {-1, -1, -1, -1};
    float m_Occlusion[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int8_t m_OcclusionMaskChannel[4] = {-1, -1, -1, -1};
};

// A named range of the probe positions.
struct ProbeSetIndex
{
    static const char* GetTypeString() { return "ProbeSetIndex"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    Hash128 m_Hash;
    int32_t m_Offset = 0;
    int32_t m_Size = 0;
};

struct ProbeSetTetrahedralization
{
    static const char* GetTypeString() { return "ProbeSetTetrahedralization"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    dynamic_array<LightProbeTetrahedron> m_Tetrahedra{kMemDynamicArray};
    // One per probe position: the direction outer cells extend along from it.
    dynamic_array<Vector3f> m_HullRays{kMemDynamicArray};
};

// The probe sets sorted by hash, for lookups by hash.
struct ProbeSetLookup
{
    struct Entry
    {
        Hash128 key;
        ProbeSetIndex value;
    };
    dynamic_array<Entry> entries{kMemTempAlloc};

    // The set's first probe, or -1 when no set has the hash.
    int32_t FindOffset(const Hash128& hash) const;
};

// The flat arrays probe sampling reads, with their counts: a view of a light probes
// asset (or of test data), copied by value and read by any number of jobs while the
// asset does not change.
struct LightProbeArrays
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

// The baked decomposition and positions of a light probes asset ("LightProbeData").
struct LightProbeData
{
    static const char* GetTypeString() { return "LightProbeData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // False when index is not below the probe count.
    bool GetPosition(uint32_t index, Vector3f* out) const;
    void BuildProbeSetLookup(ProbeSetLookup& out) const;
    // Empties the tetrahedra, hull rays, probe sets and positions (not the map).
    void Clear();
    // The tetrahedron search over these arrays (see LightProbeArrays::FindTetrahedron).
    void FindTetrahedron(const Vector3f& position, int32_t& tetrahedron, float weights[4], float& t) const;

    ProbeSetTetrahedralization m_Tetrahedralization;
    dynamic_array<ProbeSetIndex> m_ProbeSets{kMemGI};
    dynamic_array<Vector3f> m_Positions{kMemGI};
    // Hash -> index into m_ProbeSets, kept in stored order (sorted by the baking tool).
    dynamic_array<std::pair<Hash128, int32_t>> m_NonTetrahedralizedProbeSetIndexMap{kMemGI};
};

// A scene's baked light probes (class 258): positions, their tetrahedral decomposition,
// one SH of baked light and one occlusion record per probe, and the realtime
// coefficients that realtime GI attaches (never stored, never owned). Every transfer
// and every setter runs the lightProbesChanged callbacks. Main thread; render jobs read
// the arrays between frames' changes.
class LightProbes : public NamedObject
{
public:
    static TypeRecord s_TypeRecord;

    LightProbes(MemoryLabel label, CreationMode mode);
    ~LightProbes() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetProbeDataSize() const { return int32_t(m_Data.m_Positions.size()); }
    int32_t GetTetrahedronCount() const { return int32_t(m_Data.m_Tetrahedralization.m_Tetrahedra.size()); }
    // Inner cells name four probes, outer cells three, and every probe has its hull ray.
    bool IsTetrahedralizationValid() const;

    void SetBakedCoefficients(const SphericalHarmonicsL2* data, int32_t count);
    void ClearBakedCoefficients();
    void SetBakedLightOcclusion(const LightProbeOcclusion* data, int32_t count);
    void ResetBakedLightOcclusion();
    // A non-null array whose count is not the probe count is ignored; otherwise waits
    // for the device's pending jobs, stores the pointer (null detaches) and notifies.
    void SetRealtimeCoefficients(const dynamic_array<SphericalHarmonicsL2>* coefficients);
    // The set's (offset, size), or (-1, 0) when no set has the hash.
    std::pair<int32_t, int32_t> FindNonTetrahedralizedProbeSet(const Hash128& hash) const;

    // The arrays for sampling; invalid (all null) without a valid tetrahedralisation.
    LightProbeArrays GetArrays() const;

    const LightProbeData& GetData() const { return m_Data; }
    LightProbeData& GetWritableData() { return m_Data; }
    const dynamic_array<SphericalHarmonicsL2>& GetBakedCoefficients() const { return m_BakedCoefficients; }
    const dynamic_array<LightProbeOcclusion>& GetBakedLightOcclusion() const { return m_BakedLightOcclusion; }
    const dynamic_array<SphericalHarmonicsL2>* GetRealtimeCoefficients() const { return m_RealtimeCoefficients; }

private:
    LightProbeData m_Data;
    dynamic_array<SphericalHarmonicsL2> m_BakedCoefficients{kMemDynamicArray};
    dynamic_array<LightProbeOcclusion> m_BakedLightOcclusion{kMemDynamicArray};
    const dynamic_array<SphericalHarmonicsL2>* m_RealtimeCoefficients = nullptr;
};

// Runs every lightProbesChanged callback in registration order.
void NotifyLightProbesChanged();
// The asset the scene's lightmap settings refer to, or null.
LightProbes* GetSceneLightProbes();

void RegisterLightProbesType();
