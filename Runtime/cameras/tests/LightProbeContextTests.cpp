// The light probe context: coefficients and occlusion of a probe cell, with and
// without probe data.

#include "Runtime/cameras/ActiveLights.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/GameObjectTestSupport.h"
#include "Runtime/renderers/LightmapSettings.h"

namespace
{
// Checks LightProbeContext against a small hand-made probe set whose results can be worked out on
// paper. The fixture owns the probe arrays and LightProbeArrays points into them. A test hands
// that to Init with the lightmap settings, names a cell and its weights in a LightProbeSample, and
// reads back coefficients and occlusion; Init without the arrays gives a context that has no
// probes. Probe coefficients are zero apart from element 0, so that one number shows which probes
// and weights went into a result.
SphericalHarmonicsL2 Constant(float value)
{
    SphericalHarmonicsL2 sh;
    sh.SetZero();
    sh[0] = value;
    return sh;
}

class LightProbeContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lightmaps = NewTestObject<LightmapSettings>();
        lightmaps->Reset();
        for (int i = 0; i < 5; ++i)
            baked[i] = Constant(float(i + 1));
        realtime[0] = Constant(10.0f);
        cells[0] = {{0, 1, 2, 3}, {}, {}};
        // Index -1 marks an outer cell with three probes, so its fourth weight must not count.
        cells[1] = {{1, 2, 4, -1}, {}, {}};
        // Probes 1 and 2 both name light 7, but in different slots, so a lookup has to search the
        // slots and not just read the first.
        occlusion[1].m_ProbeOcclusionLightIndex[0] = 7;
        occlusion[1].m_Occlusion[0] = 0.5f;
        occlusion[1].m_OcclusionMaskChannel[0] = 2;
        occlusion[2].m_ProbeOcclusionLightIndex[1] = 7;
        occlusion[2].m_Occlusion[1] = 0.25f;
        data.tetrahedra = cells;
        data.tetrahedronCount = 2;
        data.bakedCoefficients = baked;
        // One less than the array holds: probe 4 has occlusion but no baked coefficients, although
        // baked[4] is filled with 5 to expose a read past the count.
        data.bakedCount = 4;
        data.realtimeCoefficients = realtime;
        data.realtimeCount = 1;
        data.occlusion = occlusion;
        data.occlusionCount = 5;
        data.valid = true;
    }
    void TearDown() override { DestroyObjectImmediate(lightmaps); }
    LightmapSettings* lightmaps = nullptr;
    SphericalHarmonicsL2 baked[5];
    SphericalHarmonicsL2 realtime[1];
    LightProbeTetrahedron cells[2];
    LightProbeOcclusion occlusion[5];
    LightProbeArrays data;
};

TEST_F(LightProbeContextTest, WithoutProbesTheAmbientProbeAndFullLightRemain)
{
    RenderSettings& settings = *NewTestObject<RenderSettings>();
    settings.m_FinalAmbientProbe[0] = 0.75f;
    LightProbeContext context;
    context.Init(*lightmaps, settings);
    // The settings are gone before the first query, so the 0.75 read below can only come from what
    // Init kept in the context.
    DestroyObjectImmediate(&settings);
    EXPECT_FALSE(context.HasProbes());
    LightProbeSample sample;
    LightProbeContext::ClearSample(0, sample);
    SphericalHarmonicsL2 out;
    context.GetProbeCoefficients(sample, LightProbeContext::kBaked, out);
    EXPECT_EQ(out[0], 0.0f);
    context.GetProbeCoefficientsOrAmbient(sample, LightProbeContext::kBaked, out);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(context.InterpolateOcclusionForLight(sample, 3), 1.0f);
    float channels[4] = {0, 0, 0, 0};
    context.InterpolateOcclusionChannels(sample, channels);
    for (float channel : channels)
        EXPECT_EQ(channel, 1.0f);
    // The scene's own render settings still hold 0, so the ambient value was taken from the object
    // passed to Init.
    EXPECT_EQ(GetRenderSettings().m_FinalAmbientProbe[0], 0.0f);
}

TEST_F(LightProbeContextTest, CellsWeighTheirProbes)
{
    // Set before Init. It scales realtime coefficients alone; the baked ones stay as stored.
    lightmaps->GetWritableGISettings().m_IndirectOutputScale = 2.0f;
    LightProbeContext context;
    context.Init(*lightmaps, GetRenderSettings(), &data);
    EXPECT_TRUE(context.HasTetrahedra());
    LightProbeSample sample;
    sample.tetrahedron = 0;
    sample.weights[0] = 1.0f;
    SphericalHarmonicsL2 out;
    // Probe 0: baked 1 plus realtime 10 at indirect scale 2.
    context.GetProbeCoefficients(sample, LightProbeContext::kBaked | LightProbeContext::kRealtime, out);
    EXPECT_FLOAT_EQ(out[0], 21.0f);
    context.GetSingleProbeCoefficients(0, LightProbeContext::kRealtime, out);
    EXPECT_FLOAT_EQ(out[0], 20.0f);

    // The outer cell uses three probes; probe 4 is past the baked count.
    sample.tetrahedron = 1;
    sample.weights[0] = 0.5f;
    sample.weights[1] = 0.25f;
    sample.weights[2] = 0.25f;
    // Large on purpose: if the -1 index were not skipped, this weight would swamp the result.
    sample.weights[3] = 100.0f;
    context.GetProbeCoefficients(sample, LightProbeContext::kBaked, out);
    // 0.5 × 2 + 0.25 × 3 = 1.75; probe 4 adds nothing, and its weight is not shared out among the
    // others.
    EXPECT_FLOAT_EQ(out[0], 0.5f * 2.0f + 0.25f * 3.0f);
    // A probe without an entry for the light counts as unoccluded, so probe 4 gives 0.25 × 1 and
    // the sum is 0.25 + 0.0625 + 0.25 = 0.5625.
    EXPECT_FLOAT_EQ(context.InterpolateOcclusionForLight(sample, 7), 0.5f * 0.5f + 0.25f * 0.25f + 0.25f * 1.0f);
    EXPECT_EQ(context.GetProbeOcclusionForLight(3, 7), 1.0f);
    float channels[4] = {9, 9, 9, 9};
    context.InterpolateOcclusionChannels(sample, channels);
    // Probe 1 gives 0.5 × 0.5. Channel 0 keeps its 9 because interpolation leaves channels that no
    // probe names as they were.
    EXPECT_FLOAT_EQ(channels[2], 0.25f);
    EXPECT_EQ(channels[0], 9.0f);
    float probeChannels[4];
    context.GetProbeOcclusionChannels(1, probeChannels);
    // Unlike the interpolated form, the single-probe form also writes the unnamed channels, as 0,
    // so the array needs no initial values.
    EXPECT_EQ(probeChannels[2], 0.5f);
    EXPECT_EQ(probeChannels[0], 0.0f);
    // There are two cells, so index 2 is the first one out of range and must give zeros.
    sample.tetrahedron = 2;
    context.GetProbeCoefficients(sample, LightProbeContext::kBaked, out);
    EXPECT_EQ(out[0], 0.0f);
}
TEST_F(LightProbeContextTest, CulledLightsAnswerThroughTheirBakedOcclusionIndex)
{
    LightProbeContext context;
    context.Init(*lightmaps, GetRenderSettings(), &data);
    LightProbeSample sample;
    sample.tetrahedron = 1;
    sample.weights[0] = 0.5f;
    sample.weights[1] = 0.25f;
    sample.weights[2] = 0.25f;
    SharedLightData mixed;
    mixed.m_BakingOutput.probeOcclusionLightIndex = 7;
    SharedLightData unbaked;
    ActiveLight withIndex;
    withIndex.light = &mixed;
    ActiveLight withoutIndex;
    withoutIndex.light = &unbaked;
    ActiveLight withoutLight;
    EXPECT_FLOAT_EQ(context.InterpolateOcclusionForLight(sample, ProbeOcclusionIndexOfLight(&withIndex)), context.InterpolateOcclusionForLight(sample, 7));
    EXPECT_FLOAT_EQ(context.GetProbeOcclusionForLight(1, ProbeOcclusionIndexOfLight(&withIndex)), 0.5f);
    // No active light, a light whose baking output was left at its defaults, and an active light
    // with no light data: all three must end as full light, even in a cell where light 7 is
    // occluded.
    const ActiveLight* unoccluded[] = {nullptr, &withoutIndex, &withoutLight};
    for (const ActiveLight* light : unoccluded)
    {
        EXPECT_EQ(context.InterpolateOcclusionForLight(sample, ProbeOcclusionIndexOfLight(light)), 1.0f);
        EXPECT_EQ(context.GetProbeOcclusionForLight(1, ProbeOcclusionIndexOfLight(light)), 1.0f);
    }
}
} // namespace
