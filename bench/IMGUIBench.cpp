#include "bench/BenchPairs.h"

#include "Modules/IMGUI/GUIClipStack.h"
#include "Modules/IMGUI/GUIContext.h"
#include "Runtime/IMGUI/ObjectGUIState.h"
#include "Runtime/input/InputEvent.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <unordered_map>

namespace
{
// Controls of a typical OnGUI: a handful of hints repeated (buttons, labels, toggles).
int32_t HintOf(int64_t control)
{
    // Seven distinct hints: controls 0, 1 and 6 give 0, 1000003 and 6000018, and control 7 gives 0
    // again.
    return int32_t(control % 7) * 1000003;
}

// One layout pass of n controls through the per-object id list, after the first pass
// created the entries.
void BM_GetControlID(benchmark::State& state)
{
    const int64_t count = state.range(0);
    GUIContext* context = CreateGUIContext(0);
    context->GetEvent().type = InputEvent::kLayout;
    ObjectGUIState ids;
    for (int pass = 0; pass < 2; ++pass)
    {
        context->BeginOnGUI(&ids);
        for (int64_t i = 0; i < count; ++i)
            context->GetControlID(HintOf(i), 0);
        context->EndOnGUI();
    }
    for (auto _ : state)
    {
        // The same ids object is handed in on each pass, so entries made by the warm-up passes are
        // there to be found.
        context->BeginOnGUI(&ids);
        int32_t sum = 0;
        for (int64_t i = 0; i < count; ++i)
            sum += context->GetControlID(HintOf(i), 0);
        context->EndOnGUI();
        benchmark::DoNotOptimize(sum);
    }
    DestroyGUIContext(0);
    DestroySharedGUIState();
    state.SetItemsProcessed(state.iterations() * count);
}

// The obvious baseline: ids kept in a hash map keyed by (hint, occurrence of the hint).
void BM_HashMapControlIDs(benchmark::State& state)
{
    const int64_t count = state.range(0);
    std::unordered_map<uint64_t, int32_t> ids;
    int32_t next = 1;
    auto pass = [&]() {
        // Counts start from zero on each pass, so the nth use of a hint forms the same key every
        // time. Counts carried over would add new entries on each pass.
        int32_t occurrences[7] = {};
        int32_t sum = 0;
        for (int64_t i = 0; i < count; ++i)
        {
            const int32_t hint = HintOf(i);
            // The hint fills the upper 32 bits and its occurrence the lower. Control 8 is the
            // second with hint 1000003, so its key is that hint shifted up, plus 1.
            const uint64_t key = uint64_t(uint32_t(hint)) << 32 | uint32_t(occurrences[i % 7]++);
            auto it = ids.find(key);
            if (it == ids.end())
                it = ids.emplace(key, next++).first;
            sum += it->second;
        }
        return sum;
    };
    pass();
    for (auto _ : state)
        benchmark::DoNotOptimize(pass());
    state.SetItemsProcessed(state.iterations() * count);
}

// n nested clips pushed, a point clipped at the deepest, all popped.
void BM_GUIClipPushClipPop(benchmark::State& state)
{
    const int64_t depth = state.range(0);
    GUIClipStack stack;
    InputEvent event(0);
    event.type = InputEvent::kMouseDrag;
    event.mousePosition = Vector2f(500.0f, 400.0f);
    stack.BeginPass(event);
    for (auto _ : state)
    {
        // Sizes shrink with depth, from 1000 × 800 at i = 0 to 748 × 611 at i = 63. Pushes and
        // pops balance, so each iteration starts at the same depth.
        for (int64_t i = 0; i < depth; ++i)
            stack.Push(event, Rectf{2.0f, 1.0f, 1000.0f - 4.0f * float(i), 800.0f - 3.0f * float(i)}, Vector2f(0.0f, -1.0f), Vector2f(), false);
        benchmark::DoNotOptimize(stack.Clip(Vector2f(600.0f, 300.0f)));
        for (int64_t i = 0; i < depth; ++i)
            stack.Pop(event);
    }
    state.SetItemsProcessed(state.iterations() * depth);
}

// The baseline: the same nested rectangles intersected in a plain loop.
void BM_RectIntersectLoop(benchmark::State& state)
{
    const int64_t depth = state.range(0);
    for (auto _ : state)
    {
        Rectf clip{-10000.0f, -10000.0f, 40000.0f, 40000.0f};
        for (int64_t i = 0; i < depth; ++i)
        {
            // Each rectangle is offset from the current clip and is 4 narrower and 3 shorter than
            // the last, so from the second on it lies inside that clip.
            const Rectf r{clip.x + 2.0f, clip.y + 1.0f, 1000.0f - 4.0f * float(i), 800.0f - 3.0f * float(i)};
            const float x0 = std::max(clip.x, r.x), y0 = std::max(clip.y, r.y);
            const float x1 = std::min(clip.x + clip.width, r.x + r.width), y1 = std::min(clip.y + clip.height, r.y + r.height);
            // Clamping to zero keeps rectangles that do not overlap from giving a negative size.
            clip = Rectf{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
            benchmark::DoNotOptimize(clip);
        }
    }
    state.SetItemsProcessed(state.iterations() * depth);
}
} // namespace

BENCHMARK(BM_GetControlID)->Arg(1000);
BENCHMARK(BM_HashMapControlIDs)->Arg(1000);
QUARN_BENCHMARK_PAIR(BM_GetControlID, BM_HashMapControlIDs, 1.0);
BENCHMARK(BM_GUIClipPushClipPop)->Arg(64);
BENCHMARK(BM_RectIntersectLoop)->Arg(64);
QUARN_BENCHMARK_PAIR(BM_GUIClipPushClipPop, BM_RectIntersectLoop, 2.0);
