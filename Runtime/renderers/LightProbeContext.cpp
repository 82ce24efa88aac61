/*
 * Holds a snapshot of the scene's light probe data and answers lighting and occlusion queries from
 * it. Init must run first, since the const getters read what it stores. A position becomes a cell
 * and corner weights through InterpolateProbe, and the getters that take a sample blend the cell's
 * corner probes by those weights; the others take a probe index directly. Missing arrays or a
 * sample out of range give zero or ambient lighting, or an occlusion of 1, rather than an error.
 */
#include "Runtime/renderers/LightProbeContext.h"

#include "Runtime/renderers/LightmapSettings.h"

void LightProbeContext::Init(LightmapSettings& lightmaps, const RenderSettings& renderSettings)
{
    const LightProbes* asset = lightmaps.GetLightProbes();
    const LightProbeArrays arrays = asset != nullptr ? asset->GetArrays() : LightProbeArrays();
    Init(lightmaps, renderSettings, &arrays);
    const bool hasProbes = lightmaps.HasLightProbes();
    // Replaces the flags that the call above derived from the array counts, so this has to come
    // after it.
    flags = uint8_t((hasProbes ? 1 : 0) | (hasProbes && lightmaps.HasLightProbeTetrahedra() ? 2 : 0));
}

void LightProbeContext::Init(LightmapSettings& lightmaps, const RenderSettings& renderSettings, const LightProbeArrays* data)
{
    ambientProbe = renderSettings.m_FinalAmbientProbe;
    indirectScale = lightmaps.GetSharedData().m_GISettings.m_IndirectOutputScale;
    // Copies the pointers and counts, not the data behind them, so the arrays must outlive all
    // sampling through this context.
    probes = data != nullptr && data->valid ? *data : LightProbeArrays();
    const bool hasProbes = data != nullptr && data->bakedCount > 0;
    // Bit 0 stands for probes, bit 1 for cells as well: 8 baked probes with 5 tetrahedra give 3,
    // the same probes without tetrahedra give 1, and no baked probes give 0 whatever the cell
    // count.
    flags = uint8_t((hasProbes ? 1 : 0) | (hasProbes && data->tetrahedronCount > 0 ? 2 : 0));
}

void LightProbeContext::ClearSample(int32_t tetrahedron, LightProbeSample& out)
{
    out = LightProbeSample();
    out.tetrahedron = tetrahedron;
}

void LightProbeContext::GetProbeCoefficients(const LightProbeSample& sample, uint32_t queryFlags, SphericalHarmonicsL2& out) const
{
    out.SetZero();
    if (!SampleInRange(sample))
        return;
    const LightProbeTetrahedron& cell = probes.tetrahedra[sample.tetrahedron];
    // Each corner's baked and realtime parts are weighed straight into the result
    // (w b + w s r = w (b + s r)), without a per-corner sum.
    for (int i = 0, n = CellProbeCount(cell); i < n; ++i)
    {
        // The unsigned cast lets one comparison reject both ends: an index of -1 becomes
        // 4294967295 and fails the count tests below.
        const uint32_t probe = uint32_t(cell.indices[i]);
        const float weight = sample.weights[i];
        if ((queryFlags & kBaked) != 0 && probes.bakedCoefficients != nullptr && probe < uint32_t(probes.bakedCount))
            out.AddWeighted(probes.bakedCoefficients[probe], weight);
        if ((queryFlags & kRealtime) != 0 && probes.realtimeCoefficients != nullptr && probe < uint32_t(probes.realtimeCount))
            out.AddWeighted(probes.realtimeCoefficients[probe], weight * indirectScale);
    }
}

// The choice depends on whether cells exist, not on the sample: with cells present, an
// out-of-range sample yields zero, not the ambient probe.
void LightProbeContext::GetProbeCoefficientsOrAmbient(const LightProbeSample& sample, uint32_t queryFlags, SphericalHarmonicsL2& out) const
{
    if (probes.tetrahedra != nullptr && probes.tetrahedronCount > 0)
        GetProbeCoefficients(sample, queryFlags, out);
    else
        out = ambientProbe;
}

void LightProbeContext::GetSingleProbeCoefficients(int32_t probe, uint32_t queryFlags, SphericalHarmonicsL2& out) const
{
    out.SetZero();
    const uint32_t index = uint32_t(probe);
    // The baked part is assigned and the realtime part added, so the baked part has to come first
    // or it would overwrite the other.
    if ((queryFlags & kBaked) != 0 && probes.bakedCoefficients != nullptr && index < uint32_t(probes.bakedCount))
        out = probes.bakedCoefficients[index];
    if ((queryFlags & kRealtime) != 0 && probes.realtimeCoefficients != nullptr && index < uint32_t(probes.realtimeCount))
        out.AddWeighted(probes.realtimeCoefficients[index], indirectScale);
}

float LightProbeContext::GetProbeOcclusionForLight(int32_t probe, int32_t lightIndex) const
{
    // A negative light index is refused up front, because it could otherwise equal a negative
    // index stored in a slot. The result 1 means the light is not occluded.
    if (lightIndex < 0 || probes.occlusion == nullptr || probe < 0 || probe >= probes.occlusionCount)
        return 1.0f;
    const LightProbeOcclusion& record = probes.occlusion[probe];
    for (int slot = 0; slot < 4; ++slot)
        if (record.m_ProbeOcclusionLightIndex[slot] == lightIndex)
            return record.m_Occlusion[slot];
    return 1.0f;
}

float LightProbeContext::InterpolateOcclusionForLight(const LightProbeSample& sample, int32_t lightIndex) const
{
    if (lightIndex < 0 || probes.occlusion == nullptr || !SampleInRange(sample))
        return 1.0f;
    const LightProbeTetrahedron& cell = probes.tetrahedra[sample.tetrahedron];
    float result = 0.0f;
    // A corner without a record for this light counts as 1. With four weights of 0.25 and one
    // corner storing 0.2, the result is 0.05 + 0.75 = 0.8.
    for (int i = 0, n = CellProbeCount(cell); i < n; ++i)
        result += sample.weights[i] * GetProbeOcclusionForLight(cell.indices[i], lightIndex);
    return result;
}

void LightProbeContext::GetProbeOcclusionChannels(int32_t probe, float out[4]) const
{
    if (probes.occlusion == nullptr || probe < 0 || probe >= probes.occlusionCount)
    {
        for (int c = 0; c < 4; ++c)
            out[c] = 1.0f;
        return;
    }
    // Once a record exists, a channel that none of its slots names ends at 0, unlike the 1 given
    // for a missing record. Slots sharing a channel add up.
    for (int c = 0; c < 4; ++c)
        out[c] = 0.0f;
    const LightProbeOcclusion& record = probes.occlusion[probe];
    for (int slot = 0; slot < 4; ++slot)
        if (record.m_OcclusionMaskChannel[slot] >= 0 && record.m_OcclusionMaskChannel[slot] < 4)
            out[record.m_OcclusionMaskChannel[slot]] += record.m_Occlusion[slot];
}

// On success this writes just the channels that some corner's slot names and leaves the caller's
// values in the others, so inOut must be filled beforehand. Without occlusion data or a valid cell
// all four become 1.
void LightProbeContext::InterpolateOcclusionChannels(const LightProbeSample& sample, float inOut[4]) const
{
    if (probes.occlusion == nullptr || !SampleInRange(sample))
    {
        for (int c = 0; c < 4; ++c)
            inOut[c] = 1.0f;
        return;
    }
    float accumulated[4] = {};
    // Remembers which channels were named, since an accumulated value of 0 may be a real, fully
    // occluded result and can't serve as the test.
    uint32_t mask = 0;
    const LightProbeTetrahedron& cell = probes.tetrahedra[sample.tetrahedron];
    for (int i = 0, n = CellProbeCount(cell); i < n; ++i)
    {
        const int32_t probe = cell.indices[i];
        if (probe < 0 || probe >= probes.occlusionCount)
            continue;
        const LightProbeOcclusion& record = probes.occlusion[probe];
        for (int slot = 0; slot < 4; ++slot)
        {
            const int channel = record.m_OcclusionMaskChannel[slot];
            if (channel < 0 || channel >= 4)
                continue;
            accumulated[channel] += record.m_Occlusion[slot] * sample.weights[i];
            mask |= 1u << channel;
        }
    }
    // With weights 0.5 and 0.5 and occlusions 0.4 and 0.8 on channel 2, the mask is 4 and inOut[2]
    // becomes 0.6; channels 0, 1 and 3 stay as they came in.
    for (int c = 0; c < 4; ++c)
        if ((mask & (1u << c)) != 0)
            inOut[c] = accumulated[c];
}
