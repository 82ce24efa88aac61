/*
 * Times how one sorting group hands out orders to its renderers against a bare std::sort of the
 * same number of keys, and pairs the two results. Both benchmarks draw on one static scene that
 * the first call to SortingBenchScene builds, outside the timed loops. The group manager has to
 * update once before keys are collected, because the keys and the group's index are read back from
 * the objects afterwards.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/sprites/SortingGroup.h"
#include "Runtime/sprites/SpriteRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
// One group holding its items less one sprite renderers, their orders spread by a fixed
// generator; the renderers already carry the group's index, as after its first pass.
struct SortingScene
{
    SortingGroup* group = nullptr;
    dynamic_array<Renderer*> renderers{kMemDynamicArray};
    dynamic_array<SortingGroup*> groups{kMemDynamicArray};
    std::vector<uint32_t> keys;
};

SortingScene& SortingBenchScene(int items)
{
    static SortingScene s_Scene;
    // A scene once built is returned whatever count is asked for, so both benchmarks have to pass
    // the same argument. A first call with a count below 1 leaves group null, which
    // BM_AssignSortingOrders checks.
    if (s_Scene.group != nullptr || items < 1)
        return s_Scene;
    StartBenchEngine();
    InitializeSortingGroupManager();
    GameObject* root = CreateGameObjectWithComponents("Group", "Transform", nullptr);
    s_Scene.group = static_cast<SortingGroup*>(AddComponent(*root, &SortingGroup::s_TypeRecord));
    uint32_t state = 0x2545F491u;
    // Starts at 1 because the group takes one item itself: 4095 items make 4094 renderers, and the
    // group's key pushed last brings the keys to 4095.
    for (int i = 1; i < items; ++i)
    {
        GameObject* child = CreateGameObjectWithComponents("Sprite", "Transform", nullptr);
        child->GetTransformPtr()->SetParent(root->GetTransformPtr());
        auto* renderer = static_cast<SpriteRenderer*>(AddComponent(*child, &SpriteRenderer::s_TypeRecord));
        state = state * 1664525u + 1013904223u;
        // The upper 16 bits give 0 to 65535, so orders run from -100 to 99: 65535 % 200 is 135,
        // which becomes 35. With 4094 renderers on 200 values, many orders are equal.
        renderer->SetSortingOrder(int16_t(int32_t(state >> 16) % 200 - 100));
    }
    if (SortingGroupManager* manager = GetSortingGroupManager())
        manager->Update();
    s_Scene.groups.push_back(s_Scene.group);
    for (size_t i = 0; i < root->GetTransformPtr()->GetChildrenCount(); ++i)
    {
        GameObject* child = root->GetTransformPtr()->GetChild(i).GetGameObjectPtr();
        Renderer* renderer = child->QueryComponent<SpriteRenderer>();
        s_Scene.renderers.push_back(renderer);
        s_Scene.keys.push_back(renderer->GetSortingKey());
    }
    s_Scene.keys.push_back(s_Scene.group->GetSortingKey());
    return s_Scene;
}
} // namespace

// The ordering of one outermost group: its entries gathered, sorted by key and given
// their orders.
static void BM_AssignSortingOrders(benchmark::State& state)
{
    SortingScene& scene = SortingBenchScene(int(state.range(0)));
    if (scene.group == nullptr)
    {
        state.SkipWithError("no sorting group");
        return;
    }
    const uint32_t index = uint32_t(scene.group->GetIndex());
    for (auto _ : state)
        benchmark::DoNotOptimize(AssignSortingOrders(1, index, index, scene.renderers, scene.groups));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AssignSortingOrders)->Arg(4095)->Unit(benchmark::kMicrosecond);

// The same keys copied and sorted alone.
static void BM_SortSortingKeys(benchmark::State& state)
{
    SortingScene& scene = SortingBenchScene(int(state.range(0)));
    std::vector<uint32_t> keys;
    for (auto _ : state)
    {
        // Copied anew in each iteration, since the sort would otherwise meet keys it has already
        // ordered.
        keys = scene.keys;
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortSortingKeys)->Arg(4095)->Unit(benchmark::kMicrosecond);
// The library appends the argument to a benchmark's name, so these strings have to change together
// with Arg(4095).
static BenchmarkPair s_AssignAgainstSort("BM_AssignSortingOrders/4095", "BM_SortSortingKeys/4095");
