/*
 * Compares the engine's box-against-planes test with a simple scalar version. Both walk one
 * shared, lazily built set of boxes and planes, and each publishes its visible count so that the
 * two rows can be checked against each other.
 */
#include "bench/BenchPairs.h"

#include "Runtime/math/BoxPlanesTest.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// TestBoxAgainstPlanes over 1,000,000 boxes against six frustum-like planes, against
// the plain loop written out here; both count the same boxes as visible.
namespace
{
struct BoxSet
{
    std::vector<AABB> boxes;
    Plane planes[6];
};

const BoxSet& GetBoxSet()
{
    static const BoxSet s_Set = [] {
        BoxSet set;
        // A fixed seed repeats the same sequence on each run, with the unsigned arithmetic
        // wrapping at 32 bits.
        uint32_t state = 12345;
        auto next = [&] {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly, so the result lies in 0 to 1 with 1 excluded.
            return float(state >> 8) / float(1u << 24);
        };
        for (int i = 0; i < 1000000; ++i)
            set.boxes.push_back(AABB(Vector3f(next() * 200 - 100, next() * 200 - 100, next() * 200 - 100), Vector3f(next() * 4, next() * 4, next() * 4)));
        const float k = 0.70710678f;
        // Normals point inwards: a point is inside when |x| and |y| are at most z and z lies
        // between 1 and 90.
        const Plane planes[6] = {{k, 0, k, 0}, {-k, 0, k, 0}, {0, k, k, 0}, {0, -k, k, 0}, {0, 0, 1, -1}, {0, 0, -1, 90}};
        for (int i = 0; i < 6; ++i)
            set.planes[i] = planes[i];
        return set;
    }();
    return s_Set;
}

bool PlainBoxAgainstPlanes(const Plane* planes, int32_t count, const AABB& box)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const Plane& p = planes[i];
        const float s = p.a * box.m_Center.x + p.b * box.m_Center.y + p.c * box.m_Center.z + p.d;
        const float r = std::fabs(p.a) * box.m_Extent.x + std::fabs(p.b) * box.m_Extent.y + std::fabs(p.c) * box.m_Extent.z;
        // s is the centre's signed distance and r the box's reach along the normal. On the last
        // plane, a centre at z = 92 gives s = -2: an extent of 3 keeps the box, an extent of 1
        // rejects it.
        if (r + s < 0.0f)
            return false;
    }
    return true;
}

void BM_TestBoxAgainstPlanes(benchmark::State& state)
{
    const BoxSet& set = GetBoxSet();
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& box : set.boxes)
            visible += TestBoxAgainstPlanes(set.planes, 6, box) ? 1 : 0;
        // Keeps the compiler from discarding the loop as unused work.
        benchmark::DoNotOptimize(visible);
        state.counters["visible"] = visible;
    }
}
BENCHMARK(BM_TestBoxAgainstPlanes)->Unit(benchmark::kMillisecond);

void BM_PlainBoxAgainstPlanes(benchmark::State& state)
{
    const BoxSet& set = GetBoxSet();
    for (auto _ : state)
    {
        int visible = 0;
        for (const AABB& box : set.boxes)
            visible += PlainBoxAgainstPlanes(set.planes, 6, box) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
        state.counters["visible"] = visible;
    }
}
BENCHMARK(BM_PlainBoxAgainstPlanes)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_TestBoxAgainstPlanes, BM_PlainBoxAgainstPlanes);
} // namespace
