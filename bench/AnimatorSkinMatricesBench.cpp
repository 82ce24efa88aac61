#include "bench/BenchPairs.h"

#include "Modules/animation/RuntimeAllocators.h"
#include "Modules/animation/animator/AnimatorSkinning.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The skin matrices of 10,000 renderers of 60 bones each, relative to a root node and
// times their bind poses, as an optimized Animator's skinning job makes them: the
// affine products straight from the pose's columns (ComputeSkinMatrices) against full
// 4 x 4 matrix products of the same matrices. The renderers take their poses from 16
// Animators and their bind poses from 16 meshes in turn, and write into 64 output
// buffers in turn (the skinning that reads them follows at once).
namespace
{
constexpr int kRenderers = 10000;
constexpr int kBones = 60;
constexpr int kPoses = 16;
constexpr int kMeshes = 16;
constexpr int kOutputs = 64;

struct SkinScene
{
    HeapRuntimeAllocator heap{kMemTempAlloc};
    std::vector<AffinePose*> poses;
    std::vector<std::vector<Matrix4x4f>> bindPoses;
    std::vector<std::vector<uint16_t>> nodes;
    std::vector<std::vector<Matrix4x4f>> outputs;
    Quaternionf rootRotation = NormalizeSafe(Quaternionf(0.1f, 0.7f, -0.2f, 0.6f));

    SkinScene()
    {
        uint32_t seed = 2024u;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
        };
        for (int p = 0; p < kPoses; ++p)
        {
            AffinePose* pose = CreateSkeletonPoseAffine(kBones, heap);
            for (int n = 0; n < kBones; ++n)
            {
                Matrix4x4f m;
                m.SetTRS(Vector3f(next() * 5.0f, next() * 5.0f, next() * 5.0f), NormalizeSafe(Quaternionf(next(), next(), next(), next() + 1.5f)),
                    Vector3f(1.0f + next() * 0.25f, 1.0f + next() * 0.25f, 1.0f + next() * 0.25f));
                for (int c = 0; c < 4; ++c)
                    pose->m_X[n].m_Col[c] = float4{m.Get(0, c), m.Get(1, c), m.Get(2, c), 0.0f};
            }
            poses.push_back(pose);
        }
        bindPoses.resize(kMeshes, std::vector<Matrix4x4f>(kBones));
        for (std::vector<Matrix4x4f>& mesh : bindPoses)
            for (Matrix4x4f& bind : mesh)
                bind.SetTRS(Vector3f(next(), next(), next()), NormalizeSafe(Quaternionf(next(), next(), next(), 1.0f)), Vector3f(1.0f, 1.0f, 1.0f));
        // Each renderer's bones in an order of its own (a rotation of the nodes).
        nodes.resize(kRenderers, std::vector<uint16_t>(kBones));
        for (int r = 0; r < kRenderers; ++r)
            for (int b = 0; b < kBones; ++b)
                nodes[size_t(r)][size_t(b)] = uint16_t((b + r) % kBones);
        outputs.resize(kOutputs, std::vector<Matrix4x4f>(kBones));
    }
    ~SkinScene()
    {
        for (AffinePose* pose : poses)
            DestroySkeletonPoseAffine(pose, heap);
    }
};

SkinScene& TheScene()
{
    static SkinScene s_Scene;
    return s_Scene;
}

template<typename Compute>
void RunRenderers(benchmark::State& state, Compute compute)
{
    SkinScene& scene = TheScene();
    for (auto _ : state)
    {
        for (int r = 0; r < kRenderers; ++r)
        {
            const std::vector<Matrix4x4f>& binds = scene.bindPoses[size_t(r % kMeshes)];
            Matrix4x4f* out = scene.outputs[size_t(r % kOutputs)].data();
            compute(*scene.poses[size_t(r % kPoses)], 0, scene.rootRotation, scene.nodes[size_t(r)].data(), kBones, binds.data(), binds.size(), false, out);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRenderers * kBones);
}
} // namespace

static void BM_OptimizedSkinMatrices(benchmark::State& state)
{
    RunRenderers(state, ComputeSkinMatrices);
}
BENCHMARK(BM_OptimizedSkinMatrices)->Unit(benchmark::kMillisecond);

static void BM_NaiveSkinMatrices(benchmark::State& state)
{
    RunRenderers(state, ComputeSkinMatricesByFullProducts);
}
BENCHMARK(BM_NaiveSkinMatrices)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_OptimizedSkinMatrices, BM_NaiveSkinMatrices, 0.67);
