/*
 * Three pairs of benchmarks time parts of the 2D engine: the block allocator against malloc, the
 * tree query against a linear scan, and a pile of 1,000 circles against one of 100. Both sides of
 * a pair take their input from the same helper, with constant seeds where it is random. Set-up
 * runs before the timing loop, or with the timer paused where an iteration needs a fresh world.
 */
#include "bench/BenchPairs.h"

#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2DynamicTree.h"
#include "Modules/physics2d/engine/b2World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kPhysicsBlockCount = 1 << 20;
constexpr int kPhysicsBlockSize = 64;

// The release order: 0 last-in first-out, 1 shuffled.
std::vector<int> PhysicsReleaseOrder(int mode)
{
    // Holds indexes, not addresses, so one order serves all rounds even when the blocks come back
    // at other addresses. The first entry is 1,048,575, the block taken last.
    std::vector<int> order(kPhysicsBlockCount);
    for (int i = 0; i < kPhysicsBlockCount; ++i)
        order[i] = kPhysicsBlockCount - 1 - i;
    // The constant seed gives both allocators the same permutation, which keeps their cache
    // behaviour comparable. A mode other than 1 leaves the descending order.
    if (mode == 1)
        std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    return order;
}
} // namespace

// 1M blocks of 64 bytes taken and given back, in LIFO or shuffled order.
static void BM_b2BlockAllocator64(benchmark::State& state)
{
    std::vector<int> order = PhysicsReleaseOrder(int(state.range(0)));
    std::vector<void*> blocks(kPhysicsBlockCount);
    b2BlockAllocator allocator;
    // One untimed round first: the chunks exist and their pages are mapped.
    for (int i = 0; i < kPhysicsBlockCount; ++i)
        blocks[i] = allocator.Allocate(kPhysicsBlockSize);
    for (int i : order)
        allocator.Release(blocks[i], kPhysicsBlockSize);
    for (auto _ : state)
    {
        for (int i = 0; i < kPhysicsBlockCount; ++i)
            blocks[i] = allocator.Allocate(kPhysicsBlockSize);
        benchmark::DoNotOptimize(blocks.data());
        for (int i : order)
            allocator.Release(blocks[i], kPhysicsBlockSize);
    }
    state.SetItemsProcessed(state.iterations() * kPhysicsBlockCount);
}

static void BM_SystemMalloc64(benchmark::State& state)
{
    std::vector<int> order = PhysicsReleaseOrder(int(state.range(0)));
    std::vector<void*> blocks(kPhysicsBlockCount);
    for (int i = 0; i < kPhysicsBlockCount; ++i)
        blocks[i] = std::malloc(kPhysicsBlockSize);
    for (int i : order)
        std::free(blocks[i]);
    for (auto _ : state)
    {
        for (int i = 0; i < kPhysicsBlockCount; ++i)
            blocks[i] = std::malloc(kPhysicsBlockSize);
        // A compiler may drop a malloc whose result is merely freed; exposing the array here keeps
        // the calls in the loop.
        benchmark::DoNotOptimize(blocks.data());
        for (int i : order)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kPhysicsBlockCount);
}

BENCHMARK(BM_b2BlockAllocator64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemMalloc64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_b2BlockAllocator64, BM_SystemMalloc64);

namespace
{
constexpr int kPhysicsProxyCount = 10000;

// 10,000 unit boxes scattered over a 200 x 200 field and 1,000 query boxes of 4 x 4.
struct PhysicsProxyField
{
    std::vector<b2AABB> boxes;
    std::vector<b2AABB> queries;

    // Instances are identical because the seed is constant, so the two query benchmarks can build
    // their own. A 4 x 4 query overlaps the unit boxes whose lower corner lies in a 5 x 5 area,
    // about 10,000 * 25 / 40,000, or 6, before any margin.
    PhysicsProxyField()
    {
        std::mt19937 random(42);
        std::uniform_real_distribution<float> where(0.0f, 200.0f);
        for (int i = 0; i < kPhysicsProxyCount; ++i)
        {
            b2AABB box;
            box.lower = b2Vec2(where(random), where(random));
            box.upper = box.lower + b2Vec2(1.0f, 1.0f);
            boxes.push_back(box);
        }
        for (int i = 0; i < 1000; ++i)
        {
            b2AABB query;
            query.lower = b2Vec2(where(random), where(random));
            query.upper = query.lower + b2Vec2(4.0f, 4.0f);
            queries.push_back(query);
        }
    }
};
} // namespace

static void BM_b2DynamicTreeQuery(benchmark::State& state)
{
    PhysicsProxyField field;
    b2DynamicTree tree;
    for (const b2AABB& box : field.boxes)
        tree.InsertProxy(box, nullptr);
    size_t q = 0;
    for (auto _ : state)
    {
        int found = 0;
        // Returning true asks the tree to go on; false would end the query at its first box. The
        // index wraps, so the 1,001st iteration takes query 0 again.
        tree.Query([&](int32_t) { ++found; return true; }, field.queries[q++ % field.queries.size()]);
        benchmark::DoNotOptimize(found);
    }
}

// The same boxes (grown by the tree's fat margin) tested one by one.
static void BM_BruteForceBoxQuery(benchmark::State& state)
{
    PhysicsProxyField field;
    // The tree reports overlaps with its enlarged boxes, so unchanged boxes would give smaller
    // counts here. The queries are not grown.
    b2Vec2 margin(b2_fatMargin, b2_fatMargin);
    for (b2AABB& box : field.boxes)
    {
        box.lower -= margin;
        box.upper += margin;
    }
    size_t q = 0;
    for (auto _ : state)
    {
        const b2AABB& query = field.queries[q++ % field.queries.size()];
        int found = 0;
        for (const b2AABB& box : field.boxes)
            found += b2Overlap(box, query) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_b2DynamicTreeQuery);
BENCHMARK(BM_BruteForceBoxQuery);
QUARN_BENCHMARK_PAIR(BM_b2DynamicTreeQuery, BM_BruteForceBoxQuery);

namespace
{
// n circles of radius 0.5 on a square grid inside a static box whose area grows with
// n, so that 1,000 circles fill ten times the area of 100.
std::unique_ptr<b2World> PhysicsCircleBox(int n)
{
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    // Rounded up so that n circles fit: 10 columns for 100 and 32 for 1,000, which makes the box
    // 12 and 36.2 wide.
    int side = int(std::ceil(std::sqrt(float(n))));
    float width = 1.1f * float(side) + 1.0f;
    b2BodyDef wallDef;
    b2Body* walls = world->CreateBody(wallDef);
    b2PolygonShape wall;
    // The floor's top lies at y = 0 and the side walls' inner faces at x = 0 and x = width. The
    // walls rise to twice the width and the top stays open.
    wall.SetOrientedBox(0.5f * width + 0.5f, 0.5f, b2Vec2(0.5f * width, -0.5f), 0.0f);
    walls->CreateFixture(wall, 0.0f);
    wall.SetOrientedBox(0.5f, width, b2Vec2(-0.5f, width), 0.0f);
    walls->CreateFixture(wall, 0.0f);
    wall.SetOrientedBox(0.5f, width, b2Vec2(width + 0.5f, width), 0.0f);
    walls->CreateFixture(wall, 0.0f);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    for (int i = 0; i < n; ++i)
    {
        b2BodyDef def;
        def.type = b2BodyType_Dynamic;
        // The pitch of 1.1 leaves gaps of 0.1, and odd rows shift by 0.05 so that circles do not
        // balance in exact columns. For n = 100, circle 37 is in column 7 of row 3, at (8.75,
        // 3.9).
        def.position = b2Vec2(1.0f + 1.1f * float(i % side) + 0.05f * float((i / side) % 2), 0.6f + 1.1f * float(i / side));
        world->CreateBody(def)->CreateFixture(circle, 1.0f);
    }
    return world;
}

void PhysicsSettleCircles(benchmark::State& state, int n)
{
    // Settling changes the world, so an iteration needs a new one; building and destroying it stay
    // outside the timer.
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<b2World> world = PhysicsCircleBox(n);
        state.ResumeTiming();
        for (int step = 0; step < 60; ++step)
            world->Advance(1.0f / 60.0f, 8, 3);
        benchmark::DoNotOptimize(world->GetBodyList()->GetPosition());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
} // namespace

// One second (60 steps) of 1,000 circles settling, against 100 in a tenth of the area.
static void BM_b2WorldAdvance1000Circles(benchmark::State& state)
{
    PhysicsSettleCircles(state, 1000);
}

static void BM_b2WorldAdvance100Circles(benchmark::State& state)
{
    PhysicsSettleCircles(state, 100);
}

BENCHMARK(BM_b2WorldAdvance1000Circles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_b2WorldAdvance100Circles)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_b2WorldAdvance1000Circles, BM_b2WorldAdvance100Circles);
