/*
 * Times three core object operations against simple baselines: finding an object by instance id,
 * computing world positions in a deep transform tree, and collecting the transforms that changed.
 * Each pair takes its data from a function that builds it on first use and keeps it for the rest
 * of the process, so both sides work on the same objects and set-up stays out of the timing. Those
 * functions start the object core before they create anything. Fixed random seeds repeat the same
 * data from run to run.
 */
#include "bench/BenchPairs.h"
#include "bench/NaiveSceneGraph.h"

#include "Runtime/objects/InstanceIDTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/math/Quaternion.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
// The object core as the player starts it, once: run-time initialisation (object
// system, change dispatches) and the job system.
void StartObjectCore()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    // Set before the work so that a nested call returns at once. The job system is added only if
    // no queue runs yet, since another benchmark may have made one.
    s_Started = true;
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    if (!JobQueueExists())
        CreateJobSystem();
}

// Lookups -------------------------------------------------------------------------

struct LookupSet
{
    std::vector<Object*> objects;
    std::vector<int32_t> order; // ids in random order
    std::unordered_map<int32_t, Object*> map;
};

// One set per object count, built on first request. The objects are never released, so the
// pointers in the map and the registered ids stay valid for all later runs.
LookupSet& GetLookupSet(size_t count)
{
    static std::unordered_map<size_t, LookupSet> s_Sets;
    LookupSet& set = s_Sets[count];
    if (!set.objects.empty())
        return set;
    StartObjectCore();
    for (size_t i = 0; i < count; ++i)
    {
        Object* object = new (NewWithLabel(sizeof(Object), kMemBaseObject, 16)) Object(kMemBaseObject);
        Object::AssignNewInstanceID(object);
        set.objects.push_back(object);
        set.order.push_back(object->GetInstanceID());
        set.map.emplace(object->GetInstanceID(), object);
    }
    // Ids are handed out in creation order. Shuffling them keeps lookups from walking through
    // memory in sequence, which would flatter both sides.
    std::shuffle(set.order.begin(), set.order.end(), std::mt19937(7));
    return set;
}

// The main thread's lookup of registered objects by instance id, in random order.
void BM_InstanceIDToObject(benchmark::State& state)
{
    LookupSet& set = GetLookupSet(size_t(state.range(0)));
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(InstanceIDToObject(set.order[next]));
        if (++next == set.order.size())
            next = 0;
    }
}

void BM_UnorderedMapFind(benchmark::State& state)
{
    LookupSet& set = GetLookupSet(size_t(state.range(0)));
    size_t next = 0;
    for (auto _ : state)
    {
        // The result is used without a check for a miss because order and map were filled from the
        // same objects.
        benchmark::DoNotOptimize(set.map.find(set.order[next])->second);
        if (++next == set.order.size())
            next = 0;
    }
}

BENCHMARK(BM_InstanceIDToObject)->Arg(1000)->Arg(100000);
BENCHMARK(BM_UnorderedMapFind)->Arg(1000)->Arg(100000);
QUARN_BENCHMARK_PAIR(BM_InstanceIDToObject, BM_UnorderedMapFind);

// World positions ------------------------------------------------------------------

constexpr size_t kTransformCount = 100000;

// The same random tree (every new transform takes a parent chosen at random among
// the earlier ones, a depth of about 12 on average) as a transform hierarchy and as
// naive nodes.
struct PoseTree
{
    std::vector<Transform*> transforms;
    std::vector<NaiveNode*> nodes;
};

// Index i means the same node in both vectors, with the same parent and local pose, so the two
// benchmarks compute the same world positions.
PoseTree& GetPoseTree()
{
    static PoseTree s_Tree;
    if (!s_Tree.transforms.empty())
        return s_Tree;
    StartObjectCore();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (size_t i = 0; i < kTransformCount; ++i)
    {
        const Vector3f position(coordinate(random), coordinate(random), coordinate(random));
        // The fixed w of 1 keeps the length at 1 or more, so normalising never meets a zero
        // quaternion.
        const Quaternionf rotation = NormalizeSafe(Quaternionf(coordinate(random), coordinate(random), coordinate(random), 1.0f));
        const Vector3f scale = Vector3f::one * (1.0f + 0.1f * coordinate(random));
        // A parent is drawn from the indices below i, so it already exists when its child is
        // linked and no cycle can form.
        const size_t parent = i == 0 ? 0 : std::uniform_int_distribution<size_t>(0, i - 1)(random);

        Transform* transform = new (NewWithLabel(sizeof(Transform), kMemTransform, 16)) Transform(kMemTransform, CreationMode::Default);
        if (i != 0)
            transform->SetParent(s_Tree.transforms[parent], Transform::kRelinkOnly);
        s_Tree.transforms.push_back(transform);
        transform->Reset();

        NaiveNode* node = new NaiveNode{i == 0 ? nullptr : s_Tree.nodes[parent], position, rotation, scale};
        s_Tree.nodes.push_back(node);
    }
    // Children were only linked so far. One build from the root makes the hierarchy for the whole
    // tree, and it must come before the loop below, which needs each transform's hierarchy and
    // slot.
    s_Tree.transforms[0]->BuildTransformHierarchy();
    for (size_t i = 0; i < kTransformCount; ++i)
    {
        Transform* transform = s_Tree.transforms[i];
        const NaiveNode* node = s_Tree.nodes[i];
        transform->GetHierarchy()->SetLocalTRS(transform->GetHierarchyIndex(), node->position, node->rotation, node->scale);
    }
    return s_Tree;
}

// Every transform's world position, walked over the hierarchy's slot arrays.
void BM_HierarchyWorldPositions(benchmark::State& state)
{
    PoseTree& tree = GetPoseTree();
    const TransformHierarchy& hierarchy = *tree.transforms[0]->GetHierarchy();
    for (auto _ : state)
    {
        Vector3f sum = Vector3f::zero;
        // All transforms hang below transform 0 and share its hierarchy, so slots 0 to 99,999
        // cover the whole tree. The order of slots need not be the order of creation.
        for (uint32_t slot = 0; slot < kTransformCount; ++slot)
            sum += hierarchy.GetWorldPosition(slot);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTransformCount));
}

void BM_NaiveParentWalkWorldPositions(benchmark::State& state)
{
    PoseTree& tree = GetPoseTree();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(SumNaiveWorldPositions(tree.nodes));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTransformCount));
}

BENCHMARK(BM_HierarchyWorldPositions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveParentWalkWorldPositions)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_HierarchyWorldPositions, BM_NaiveParentWalkWorldPositions);

// Collecting changed transforms ------------------------------------------------------

constexpr size_t kForestTrees = 1000;
constexpr size_t kTreeSize = 100;
constexpr size_t kMaxChangedPerFrame = 1000;

// 1000 trees of 100 transforms each; one system watching all of them. The baseline
// asks every transform in turn whether it changed (the same change bit, through its
// hierarchy slot) and clears it.
struct ChangeForest
{
    std::vector<Transform*> transforms;
    int32_t system = -1;
    std::vector<uint32_t> changedOrder;
};

// Builds the trees, then registers interest, then draws the transforms to move. Registration needs
// the hierarchy and slot of each transform, so it has to follow the builds.
ChangeForest& GetChangeForest()
{
    static ChangeForest s_Forest;
    if (!s_Forest.transforms.empty())
        return s_Forest;
    StartObjectCore();
    TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
    s_Forest.system = dispatch.RegisterSystem("bench", TransformChangeDispatch::kPosition);
    for (size_t tree = 0; tree < kForestTrees; ++tree)
    {
        const size_t first = s_Forest.transforms.size();
        for (size_t i = 0; i < kTreeSize; ++i)
        {
            Transform* transform = new (NewWithLabel(sizeof(Transform), kMemTransform, 16)) Transform(kMemTransform, CreationMode::Default);
            // Each node takes up to four children: nodes 1 to 4 hang from the root, 5 to 8 from
            // node 1. With 100 nodes the deepest lie four levels below the root.
            if (i != 0)
                transform->SetParent(s_Forest.transforms[first + (i - 1) / 4], Transform::kRelinkOnly);
            transform->Reset();
            s_Forest.transforms.push_back(transform);
        }
        s_Forest.transforms[first]->BuildTransformHierarchy();
    }
    for (Transform* transform : s_Forest.transforms)
        dispatch.SetSystemInterested(*transform->GetHierarchy(), transform->GetHierarchyIndex(), s_Forest.system, true);
    // Draws may repeat, so moving 1,000 entries can touch slightly fewer than 1,000 different
    // transforms. Both benchmarks read the same list from its start.
    std::mt19937 random(11);
    for (size_t i = 0; i < kMaxChangedPerFrame; ++i)
        s_Forest.changedOrder.push_back(std::uniform_int_distribution<uint32_t>(0, uint32_t(s_Forest.transforms.size() - 1))(random));
    return s_Forest;
}

// Moves the given number of transforms (outside the timing), then collects them.
void MoveSomeTransforms(ChangeForest& forest, size_t count, float frame)
{
    // count must not exceed kMaxChangedPerFrame, the length of changedOrder. The frame value grows
    // by one per round, so a transform gets a different position from the one of the round before.
    for (size_t i = 0; i < count; ++i)
        forest.transforms[forest.changedOrder[i]]->SetLocalPosition(Vector3f(frame, 0, 0));
}

void BM_CollectChangedTransforms(benchmark::State& state)
{
    ChangeForest& forest = GetChangeForest();
    TransformChangeDispatch& dispatch = *GetTransformChangeDispatch();
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    float frame = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        MoveSomeTransforms(forest, size_t(state.range(0)), frame += 1.0f);
        state.ResumeTiming();
        benchmark::DoNotOptimize(dispatch.GetAndClearChangedTransforms(forest.system, changed));
    }
}

void BM_FullScanChangedTransforms(benchmark::State& state)
{
    ChangeForest& forest = GetChangeForest();
    // The system's index selects its bit in the mask: index 3 gives the value 8. The 64-bit one
    // allows indices up to 63.
    const uint64_t bit = uint64_t(1) << forest.system;
    std::vector<TransformAccess> changed;
    // Room for all transforms is reserved up front, so the timed loop never has to grow the
    // vector.
    changed.reserve(forest.transforms.size());
    float frame = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        MoveSomeTransforms(forest, size_t(state.range(0)), frame += 1.0f);
        state.ResumeTiming();
        changed.clear();
        for (const Transform* transform : forest.transforms)
        {
            const TransformAccess access = transform->GetTransformAccess();
            uint64_t& mask = access.hierarchy->changeMasks[access.index];
            if ((mask & bit) != 0)
            {
                // Only this system's bit is cleared, which leaves the marks of other systems in
                // the same mask untouched. Without the clearing, old changes would be found again
                // in the next round.
                mask &= ~bit;
                changed.push_back(access);
            }
        }
        benchmark::DoNotOptimize(changed.data());
    }
}

BENCHMARK(BM_CollectChangedTransforms)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScanChangedTransforms)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_CollectChangedTransforms, BM_FullScanChangedTransforms);
}
