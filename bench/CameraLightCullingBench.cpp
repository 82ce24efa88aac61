// The local-light culling of one camera over 1,000 point lights (the culling jobs run
// on the calling thread, their combination, the active-light records with bounds,
// plane crossings and shadow flags, then the list released) against a plain loop of
// the same sphere-against-planes tests.

#include "bench/BenchPairs.h"

#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/LightCulling.h"
#include "Runtime/cameras/SharedLightData.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/ProjectionPlanes.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobRanges.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int kCullingLights = 1000;

// A camera at the origin looking down -z with a 60 degree view to 100 units, and the
// point lights on a 40 x 25 grid in front of it and beside it: about half touch the
// view, some just outside it.
struct LightCullingField
{
    SceneCullingParameters parameters;
    std::unique_ptr<SceneLightCollection> lights;

    LightCullingField()
    {
        Matrix4x4f projection;
        projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
        Plane planes[kPlaneFrustumCount];
        ExtractProjectionPlanes(projection, planes);
        for (int p = 0; p < kPlaneFrustumCount; ++p)
            parameters.cullingPlanes[p] = planes[p];
        parameters.cullingPlaneCount = kPlaneFrustumCount;
        parameters.worldToClip = projection;
        parameters.hasWorldToClip = true;
        parameters.viewDirection = Vector3f(0, 0, -1);
        parameters.nearDistance = 0.3f;
        parameters.farDistance = 100.0f;
        parameters.shadowDistance = 50.0f;
        lights = std::make_unique<SceneLightCollection>(kMemTempAlloc);
        for (int i = 0; i < kCullingLights; ++i)
        {
            SharedLightData* light = QUARN_NEW(SharedLightData, kMemRenderer)();
            light->m_Type = kLightPoint;
            light->m_Range = 3.0f;
            const Vector3f position(float(i % 40) * 4.0f - 80.0f, float(i % 7) - 3.0f, -float(i / 40) * 4.0f);
            light->localToWorld.SetTranslate(position);
            light->Precalc();
            lights->local.push_back(light);
            for (float value : {position.x, position.y, position.z, light->m_Range})
                lights->spheres.push_back(value);
            lights->shadowFlags.push_back(0);
        }
    }
};

void BM_CameraLightCulling(benchmark::State& state)
{
    LightCullingField field;
    SceneLightCollection& lights = *field.lights;
    JobRange ranges[16];
    const size_t jobCount = SplitIntoJobRanges(ranges, lights.local.size(), 16);
    uint64_t starts[16];
    for (size_t job = 0; job < jobCount; ++job)
        starts[job] = ranges[job].startIndex;
    size_t counts[32];
    ActiveLights active;
    active.lights.reserve(lights.local.size());
    for (auto _ : state)
    {
        lights.PrepareCullingOutputs();
        for (size_t job = 0; job < jobCount; ++job)
            CullLocalLightsJob(field.parameters, lights, uint32_t(ranges[job].startIndex),
                uint32_t(ranges[job].startIndex + ranges[job].count), counts, job);
        CombineCullLocalLightsJobs(lights, starts, counts, jobCount);
        AddDirectionalActiveLights(lights, active);
        AddLocalActiveLights(field.parameters, lights, active);
        benchmark::DoNotOptimize(active.lights.data());
        for (ActiveLight& light : active.lights)
            light.light->Release();
        active.lights.resize_uninitialized(0);
    }
    state.SetItemsProcessed(state.iterations() * kCullingLights);
}
BENCHMARK(BM_CameraLightCulling)->UseRealTime();

void BM_LightSpheresAgainstPlanes(benchmark::State& state)
{
    LightCullingField field;
    const SceneLightCollection& lights = *field.lights;
    for (auto _ : state)
    {
        int visible = 0;
        for (int i = 0; i < kCullingLights; ++i)
        {
            const float* s = &lights.spheres[size_t(i) * 4];
            bool inside = true;
            for (int p = 0; p < field.parameters.cullingPlaneCount && inside; ++p)
            {
                const Plane& plane = field.parameters.cullingPlanes[p];
                inside = plane.a * s[0] + plane.b * s[1] + plane.c * s[2] + plane.d > -s[3];
            }
            visible += inside ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kCullingLights);
}
BENCHMARK(BM_LightSpheresAgainstPlanes)->UseRealTime();
} // namespace

QUARN_BENCHMARK_PAIR(BM_CameraLightCulling, BM_LightSpheresAgainstPlanes, 2.0);
