/*
 * Times a full move of a 100000-node tree: each iteration stores a new local position in every
 * node, then reads back and sums the world positions. GetMovingTree builds the tree on the first
 * call and hands the same static one to the three benchmarks, so they move the same shape and
 * values. The build draws a random shape, renumbers it depth first, then makes a transform and a
 * naive node for each number. Building happens before the timed loops, which only alternate
 * between the two position sets.
 */
#include "bench/BenchPairs.h"
#include "bench/NaiveSceneGraph.h"

#include "Runtime/objects/Transform.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/math/Quaternion.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr size_t kTransformBenchCount = 100000;

// The same random tree (each transform's parent chosen at random among the earlier
// ones) as one transform hierarchy and as naive nodes, both made in depth-first order
// as a scene loaded from a file is, with two sets of local positions to alternate
// between so that every store is a change.
struct MovingTree
{
    // Entry i of transforms, nodes and both position sets belongs to the same tree node, numbered
    // in creation order with the root at 0.
    std::vector<Transform*> transforms;
    std::vector<NaiveNode*> nodes;
    std::vector<Vector3f> positions[2];
};

MovingTree& GetMovingTree()
{
    static MovingTree s_Tree;
    // The benchmark library may call a benchmark function more than once while it settles the
    // iteration count, so the tree is built once and kept.
    if (!s_Tree.transforms.empty())
        return s_Tree;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    if (!JobQueueExists())
        CreateJobSystem();
    // The fixed seed gives the same shape and poses on each run with the same standard library.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);

    // The shape first, then the depth-first order of it.
    std::vector<std::vector<size_t>> children(kTransformBenchCount);
    // A parent is drawn from 0 to i - 1, so the links cannot form a cycle and node 0 is the root.
    // Starting at 1 also keeps i - 1 from wrapping.
    for (size_t i = 1; i < kTransformBenchCount; ++i)
        children[std::uniform_int_distribution<size_t>(0, i - 1)(random)].push_back(i);
    std::vector<size_t> parentOf(kTransformBenchCount, 0);
    std::vector<size_t> createdAt(kTransformBenchCount, 0);
    std::vector<size_t> pending{0};
    size_t next = 0;
    // An explicit stack replaces recursion. Children are pushed last to first so the first is
    // popped first: if node 0 has children 3 and 7, then 7 is pushed, then 3, and 3 and its whole
    // subtree are numbered before 7.
    while (!pending.empty())
    {
        const size_t shape = pending.back();
        pending.pop_back();
        createdAt[shape] = next++;
        for (size_t k = children[shape].size(); k-- > 0;)
        {
            parentOf[children[shape][k]] = shape;
            pending.push_back(children[shape][k]);
        }
    }
    // The inverse of createdAt, from creation number back to shape number.
    std::vector<size_t> shapeAt(kTransformBenchCount);
    for (size_t shape = 0; shape < kTransformBenchCount; ++shape)
        shapeAt[createdAt[shape]] = shape;

    for (size_t i = 0; i < kTransformBenchCount; ++i)
    {
        const Quaternionf rotation = NormalizeSafe(Quaternionf(coordinate(random), coordinate(random), coordinate(random), 1.0f));
        const Vector3f scale = Vector3f::one * (1.0f + 0.1f * coordinate(random));
        // Goes from creation number to shape, to the parent's shape, to the parent's creation
        // number. A parent is numbered before its children are pushed, so this is less than i and
        // transforms[parent] already exists.
        const size_t parent = i == 0 ? 0 : createdAt[parentOf[shapeAt[i]]];
        for (std::vector<Vector3f>& set : s_Tree.positions)
            set.push_back(Vector3f(coordinate(random), coordinate(random), coordinate(random)));

        Transform* transform = new (NewWithLabel(sizeof(Transform), kMemTransform, 16)) Transform(kMemTransform, CreationMode::Default);
        if (i != 0)
            transform->SetParent(s_Tree.transforms[parent], Transform::kRelinkOnly);
        transform->Reset();
        transform->SetSerializedPose(s_Tree.positions[0][i], rotation, scale);
        s_Tree.transforms.push_back(transform);
        s_Tree.nodes.push_back(new NaiveNode{i == 0 ? nullptr : s_Tree.nodes[parent], s_Tree.positions[0][i], rotation, scale});
    }
    // One call on the root after every node is linked and posed, instead of work per SetParent.
    s_Tree.transforms[0]->BuildTransformHierarchy();
    return s_Tree;
}

// Sets every transform's local position through the notifying setter, then reads
// every world position back.
void BM_TransformSetLocalReadWorld(benchmark::State& state)
{
    MovingTree& tree = GetMovingTree();
    size_t frame = 0;
    for (auto _ : state)
    {
        // The index runs 1, 0, 1 and so on. The tree is built with set 0, so the first pass after
        // the build stores set 1.
        const std::vector<Vector3f>& positions = tree.positions[++frame & 1];
        for (size_t i = 0; i < kTransformBenchCount; ++i)
            tree.transforms[i]->SetLocalPosition(positions[i]);
        Vector3f sum = Vector3f::zero;
        for (const Transform* transform : tree.transforms)
            sum += transform->GetPosition();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTransformBenchCount));
}

// The same, reading back as other subsystems read many transforms: through their
// TransformAccess handles, straight from the hierarchy storage.
void BM_TransformSetLocalReadWorldByAccess(benchmark::State& state)
{
    MovingTree& tree = GetMovingTree();
    // Collected once outside the timing. The loop changes positions but no parents, so the
    // hierarchy and index pairs keep naming the same nodes.
    std::vector<TransformAccess> handles;
    for (const Transform* transform : tree.transforms)
        handles.push_back(transform->GetTransformAccess());
    size_t frame = 0;
    for (auto _ : state)
    {
        const std::vector<Vector3f>& positions = tree.positions[++frame & 1];
        for (size_t i = 0; i < kTransformBenchCount; ++i)
            tree.transforms[i]->SetLocalPosition(positions[i]);
        Vector3f sum = Vector3f::zero;
        for (const TransformAccess& access : handles)
            sum += access.hierarchy->GetWorldPosition(access.index);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTransformBenchCount));
}

// The store is a plain field write that tells nobody, so the work of finding world positions falls
// to SumNaiveWorldPositions.
void BM_NaiveSetLocalReadWorld(benchmark::State& state)
{
    MovingTree& tree = GetMovingTree();
    size_t frame = 0;
    for (auto _ : state)
    {
        const std::vector<Vector3f>& positions = tree.positions[++frame & 1];
        for (size_t i = 0; i < kTransformBenchCount; ++i)
            tree.nodes[i]->position = positions[i];
        benchmark::DoNotOptimize(SumNaiveWorldPositions(tree.nodes));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTransformBenchCount));
}
}

BENCHMARK(BM_TransformSetLocalReadWorld)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformSetLocalReadWorldByAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSetLocalReadWorld)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_TransformSetLocalReadWorld, BM_NaiveSetLocalReadWorld);
QUARN_BENCHMARK_PAIR(BM_TransformSetLocalReadWorldByAccess, BM_NaiveSetLocalReadWorld);
