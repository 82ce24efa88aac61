#include "bench/BenchPairs.h"

#include "Runtime/cameras/RendererRegistry.h"
#include "Runtime/legacy-effects/IntermediateRenderer.h"
#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <new>

// A frame's queued mesh draws: n renderers set up and appended to a list, then the
// list emptied, as scripts queue them and the frame's end drops them. The renderers
// come from their pool; the baseline takes the same objects from the heap.
namespace
{
void SetUpQueuedDraw(MeshIntermediateRenderer& renderer, IntermediateNodeList& list, int32_t i)
{
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.SetTranslate(Vector3f(float(i), 0.0f, 0.0f));
    renderer.Initialize(matrix, nullptr, AABB(Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f)), 0, 0, kIntermediateDefaultSceneMask, 1, 1, 0);
    AppendIntermediateRenderer(list, renderer);
}
} // namespace

static void BM_QueueMeshDrawsPooled(benchmark::State& state)
{
    IntermediateNodeList list;
    const int32_t count = int32_t(state.range(0));
    for (auto _ : state)
    {
        for (int32_t i = 0; i < count; ++i)
            SetUpQueuedDraw(*new (MeshIntermediateRenderer::GetPool().Allocate()) MeshIntermediateRenderer(), list, i);
        benchmark::DoNotOptimize(list.nodes.data());
        RendererRegistry::Resize(list, 0);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_QueueMeshDrawsPooled)->Arg(256);

static void BM_QueueMeshDrawsHeap(benchmark::State& state)
{
    IntermediateNodeList list;
    const int32_t count = int32_t(state.range(0));
    for (auto _ : state)
    {
        for (int32_t i = 0; i < count; ++i)
            SetUpQueuedDraw(*QUARN_NEW(MeshIntermediateRenderer, kMemRenderer)(), list, i);
        benchmark::DoNotOptimize(list.nodes.data());
        for (SceneNode& node : list.nodes)
            QuarnDelete(static_cast<MeshIntermediateRenderer*>(node.renderer), kMemRenderer);
        list.nodes.resize_uninitialized(0);
        list.bounds.resize_uninitialized(0);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_QueueMeshDrawsHeap)->Arg(256);
QUARN_BENCHMARK_PAIR(BM_QueueMeshDrawsPooled, BM_QueueMeshDrawsHeap);
