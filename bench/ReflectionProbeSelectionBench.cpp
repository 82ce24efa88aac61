// The closest reflection probes of 10,000 renderer boxes among 32 probes against a loop
// that only computes the same overlap volumes: what the candidate list, its order and
// the blend factor add to the overlap tests.

#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "Runtime/cameras/ReflectionProbe.h"
#include "Runtime/cameras/ReflectionProbeSelection.h"
#include "Runtime/objects/Object.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int kSelectionRenderers = 10000;
constexpr int kSelectionProbes = 32;

// The scene both benchmarks run on. It owns its probes and registers them with the shared manager;
// the renderers are bare boxes without objects behind them.
struct SelectionProbeField
{
    std::vector<ReflectionProbe*> probes;
    std::vector<AABB> renderers;
    ReflectionProbeManager* manager = nullptr;

    SelectionProbeField()
    {
        StartBenchEngine();
        // The manager is created only if there is none, and it stays when the field is destroyed.
        // The second benchmark therefore finds the same manager, emptied of the first one's probes
        // by the destructor.
        if (GetReflectionProbeManager() == nullptr)
            CreateReflectionProbeManager();
        manager = GetReflectionProbeManager();
        // Probes of size 12 on a 4 x 8 grid with a spacing of 10: neighbours overlap.
        for (int i = 0; i < kSelectionProbes; ++i)
        {
            Object* object = Object::Produce(&ReflectionProbe::s_TypeRecord, &ReflectionProbe::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default);
            ReflectionProbe* probe = static_cast<ReflectionProbe*>(object);
            probe->Reset();
            probe->m_BoxSize = Vector3f(12, 12, 12);
            // Probe 9 sits at (10, 0, 10). Along x, the box at 0 spans -6 to 6 and the next one 4
            // to 16, so they share a strip 2 wide.
            probe->m_BoxOffset = Vector3f(float(i % 8) * 10.0f, 0.0f, float(i / 8) * 10.0f);
            // Alternates 1 and 2, so neighbours along a row always differ in importance.
            probe->m_Importance = int16_t(1 + i % 2);
            manager->AddProbe(*probe);
            probes.push_back(probe);
        }
        // A grid of 100 by 100. The last box is centred at (79.2, 0, 39.6), while the farthest
        // probe box ends at 76 and 36, so the renderers at the far edges touch no probe.
        for (int i = 0; i < kSelectionRenderers; ++i)
            renderers.push_back(AABB(Vector3f(float(i % 100) * 0.8f, 0.0f, float(i / 100) * 0.4f), Vector3f(0.5f, 0.5f, 0.5f)));
    }
    ~SelectionProbeField()
    {
        for (ReflectionProbe* probe : probes)
        {
            // The probe leaves the manager before it is deleted: its id is read from the live
            // object, and the manager is not left holding a dead pointer.
            manager->RemoveProbe(probe->GetInstanceID());
            DeleteObject(probe);
        }
    }
};

void BM_ClosestReflectionProbes(benchmark::State& state)
{
    SelectionProbeField field;
    dynamic_array<ReflectionProbeBlendInfo> out(kMemTempAlloc);
    // Room for every probe is reserved before timing, and the array is reused for all the
    // renderers, so the results need not grow it inside the loop.
    out.reserve(kSelectionProbes);
    for (auto _ : state)
        for (const AABB& bounds : field.renderers)
        {
            GetClosestReflectionProbes(*field.manager, bounds, nullptr, kReflectionProbeUsageBlendProbes, out);
            benchmark::DoNotOptimize(out.data());
        }
    // One item is one renderer box, so both benchmarks report renderers per second.
    state.SetItemsProcessed(state.iterations() * kSelectionRenderers);
}
BENCHMARK(BM_ClosestReflectionProbes)->UseRealTime();

void BM_ProbeOverlapVolumesOnly(benchmark::State& state)
{
    SelectionProbeField field;
    // The world bounds are copied out beforehand, so the timed loop does not touch the probe
    // objects.
    std::vector<AABB> boxes;
    for (ReflectionProbe* probe : field.probes)
        boxes.push_back(probe->GetWorldBounds());
    for (auto _ : state)
        for (const AABB& bounds : field.renderers)
        {
            // Adding up the volumes makes each of the 32 results count; otherwise the compiler
            // could drop the calls.
            float total = 0.0f;
            for (const AABB& box : boxes)
                total += ComputeProbeOverlapVolume(bounds, box);
            benchmark::DoNotOptimize(total);
        }
    state.SetItemsProcessed(state.iterations() * kSelectionRenderers);
}
BENCHMARK(BM_ProbeOverlapVolumesOnly)->UseRealTime();
} // namespace

QUARN_BENCHMARK_PAIR(BM_ClosestReflectionProbes, BM_ProbeOverlapVolumesOnly, 1.5);
