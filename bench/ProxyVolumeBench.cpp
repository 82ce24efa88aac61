// A light probe proxy volume resampled through its jobs (an 8 x 8 x 8 grid: 512 cells in
// 8 jobs of 64) against the same 512 probe interpolations in one plain loop: the cost
// the jobs, the coefficient reads and the texel writes add to the walk itself.

#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "Runtime/cameras/LightProbeProxyVolume.h"
#include "Runtime/cameras/LightProbeProxyVolumeManager.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/renderers/LightProbeContext.h"
#include "Runtime/renderers/LightProbes.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/renderers/RenderNodePrepare.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
template<class T>
T* ProduceProxyBenchObject()
{
    Object* object = Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
    object->Reset();
    return static_cast<T*>(object);
}

// A lattice of probes over the unit cube split into inner cells (two per lattice
// column, enough for the walk to move between cells), in the scene's lightmap settings.
struct ProxyProbeScene
{
    LightmapSettings* lightmaps = nullptr;
    LightProbes* probes = nullptr;

    ProxyProbeScene()
    {
        StartBenchEngine();
        if (!JobQueueExists())
            CreateJobSystem();
        if (GetGfxDevice() == nullptr)
        {
            GfxDevice* device = CreateNullGfxDevice();
            SetRealGfxDevice(device);
            SetGfxDevice(device);
        }
        GetGraphicsCaps().supportsTextureFormat[6] = true;
        GetGraphicsCaps().npotSupport = 2;
        probes = ProduceProxyBenchObject<LightProbes>();
        LightProbeData& data = probes->GetWritableData();
        const Vector3f positions[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        data.m_Positions.assign(positions, positions + 5);
        data.m_Tetrahedralization.m_HullRays.assign(positions, positions + 5);
        // Two inner cells sharing the face of corners 1, 2, 3.
        LightProbeTetrahedron low;
        const int32_t lowCorners[4] = {1, 2, 3, 0};
        const int32_t highCorners[4] = {1, 2, 3, 4};
        LightProbeTetrahedron high;
        for (int i = 0; i < 4; ++i)
        {
            low.indices[i] = lowCorners[i];
            high.indices[i] = highCorners[i];
            low.neighbors[i] = i == 3 ? 1 : -1;
            high.neighbors[i] = i == 3 ? 0 : -1;
        }
        low.matrix.Set(0, 0, 1.0f);
        low.matrix.Set(1, 1, 1.0f);
        low.matrix.Set(2, 2, 1.0f);
        high.matrix.Set(0, 0, -1.0f);
        high.matrix.Set(1, 1, -1.0f);
        high.matrix.Set(2, 2, -1.0f);
        data.m_Tetrahedralization.m_Tetrahedra.push_back(low);
        data.m_Tetrahedralization.m_Tetrahedra.push_back(high);
        SphericalHarmonicsL2 coefficients[5];
        for (int p = 0; p < 5; ++p)
            for (int k = 0; k < 27; ++k)
                coefficients[p][k] = float(p + k);
        probes->SetBakedCoefficients(coefficients, 5);
        lightmaps = ProduceProxyBenchObject<LightmapSettings>();
        lightmaps->SetLightProbes(probes);
        GetManagerContext().SetManager(kManagerLightmapSettings, lightmaps);
    }
    ~ProxyProbeScene()
    {
        GetManagerContext().SetManager(kManagerLightmapSettings, nullptr);
        DeleteObject(lightmaps);
        DeleteObject(probes);
    }
};

void BM_FillCoefficientTextures(benchmark::State& state)
{
    ProxyProbeScene scene;
    const uint32_t resolution = uint32_t(state.range(0));
    LightProbeProxyVolume* volume = ProduceProxyBenchObject<LightProbeProxyVolume>();
    volume->m_BoundingBoxMode = LightProbeProxyVolume::kBoundsCustom;
    volume->m_BoundingBoxSize = Vector3f(1.0f, 1.0f, 1.0f);
    volume->m_ResolutionMode = 1;
    volume->m_ResolutionX = volume->m_ResolutionY = volume->m_ResolutionZ = resolution;
    volume->UpdateBounds();
    volume->UpdateResolution();
    volume->UpdateCoefficientTextures(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(volume->FillCoefficientTextures());
    state.SetItemsProcessed(state.iterations() * int64_t(resolution * resolution * resolution));
    DeleteObject(volume);
}
BENCHMARK(BM_FillCoefficientTextures)->Arg(8)->UseRealTime();

void BM_InterpolateProbeLoop(benchmark::State& state)
{
    ProxyProbeScene scene;
    LightProbeContext context;
    CaptureLightProbeContext(context);
    const int count = int(state.range(0));
    // The same cell centres as the 8 x 8 x 8 grid over the unit box around the origin.
    std::vector<Vector3f> positions;
    positions.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        positions.push_back(Vector3f((float(i % 8) + 0.5f) / 8.0f - 0.5f, (float((i / 8) % 8) + 0.5f) / 8.0f - 0.5f,
            (float(i / 64) + 0.5f) / 8.0f - 0.5f));
    for (auto _ : state)
    {
        int32_t hint = -1;
        for (const Vector3f& position : positions)
        {
            LightProbeSample sample;
            if (context.InterpolateProbe(position, hint, sample))
                hint = sample.tetrahedron;
            benchmark::DoNotOptimize(sample);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_InterpolateProbeLoop)->Arg(512)->UseRealTime();
} // namespace

// The two run at different arguments (a grid of 8 per axis, 512 positions): paired by
// their whole names.
static BenchmarkPair s_FillAgainstLoop("BM_FillCoefficientTextures/8", "BM_InterpolateProbeLoop/512");
