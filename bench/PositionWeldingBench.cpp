/*
 * Times WeldVertexPositions against a weld built on std::unordered_map, over the same grid of
 * quads. The grid and its indices are built once, on first use, and copied into working arrays
 * with the timer paused, because a weld changes its arrays and each iteration must start from the
 * full grid. Both sides count the input vertices as items.
 */
#include "bench/BenchPairs.h"

#include "Runtime/services/settings/PositionWelding.h"

#include <benchmark/benchmark.h>

#include <array>
#include <initializer_list>
#include <cstring>
#include <unordered_map>

namespace
{
constexpr int kWeldCells = 500; // 500 x 500 quads, four corners each: 1,000,000 vertices

// A quad grid as a collision mesh extracts it: every quad brings its own four
// corners, so each inner grid point appears four times.
const dynamic_array<Vector3f>& WeldGrid()
{
    static dynamic_array<Vector3f> grid(kMemDefault);
    if (grid.empty())
    {
        for (int y = 0; y < kWeldCells; ++y)
            for (int x = 0; x < kWeldCells; ++x)
                for (int corner = 0; corner < 4; ++corner)
                {
                    // The comparisons add 0 or 1, so corners 0 to 3 run round the quad; corner 2
                    // of the first quad is (0.25, 0, 0.25). Multiples of 0.25 at this size are
                    // exact in a float, so shared corners have identical bits.
                    const float px = float(x + (corner == 1 || corner == 2)) * 0.25f;
                    const float pz = float(y + (corner >= 2)) * 0.25f;
                    grid.push_back(Vector3f{px, 0.0f, pz});
                }
    }
    return grid;
}

const dynamic_array<int32_t>& WeldGridIndices()
{
    static dynamic_array<int32_t> indices(kMemDefault);
    if (indices.empty())
    {
        // Two triangles per quad, sharing the diagonal from corner 0 to corner 2; quad 1 gives 4,
        // 5, 6, 4, 6, 7.
        for (int32_t quad = 0; quad < kWeldCells * kWeldCells; ++quad)
            for (int32_t i : {0, 1, 2, 0, 2, 3})
                indices.push_back(quad * 4 + i);
    }
    return indices;
}

void BM_WeldVertexPositions(benchmark::State& state)
{
    dynamic_array<Vector3f> positions(kMemDefault);
    dynamic_array<int32_t> indices(kMemDefault);
    dynamic_array<int32_t> remap(kMemDefault);
    for (auto _ : state)
    {
        state.PauseTiming();
        positions = WeldGrid();
        indices = WeldGridIndices();
        state.ResumeTiming();
        benchmark::DoNotOptimize(WeldVertexPositions(positions, indices, remap));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(WeldGrid().size()));
}

// Only spreads the keys over buckets; the map still compares all three words, so a hash collision
// can't merge different points. As the comparison is on bits, 0.0 and -0.0 would stay separate.
struct CoordinateBitsHash
{
    size_t operator()(const std::array<uint32_t, 3>& key) const
    {
        return size_t(key[0]) * 73856093u ^ size_t(key[1]) * 19349663u ^ size_t(key[2]) * 83492791u;
    }
};

// The obvious weld: a hash map from the coordinates' bits to the kept index.
void BM_UnorderedMapWeld(benchmark::State& state)
{
    dynamic_array<Vector3f> positions(kMemDefault);
    dynamic_array<int32_t> indices(kMemDefault);
    dynamic_array<int32_t> remap(kMemDefault);
    for (auto _ : state)
    {
        state.PauseTiming();
        positions = WeldGrid();
        indices = WeldGridIndices();
        state.ResumeTiming();
        std::unordered_map<std::array<uint32_t, 3>, int32_t, CoordinateBitsHash> kept;
        // Reserved for all 1,000,000 vertices, though only 501 x 501 = 251,001 points are
        // distinct, so the map never rehashes during the loop.
        kept.reserve(positions.size());
        remap.resize_uninitialized(positions.size());
        int32_t count = 0;
        for (size_t i = 0; i < positions.size(); ++i)
        {
            std::array<uint32_t, 3> key;
            memcpy(key.data(), &positions[i], sizeof(key));
            // emplace leaves an existing entry alone and returns it. Vertex 4 repeats vertex 1, so
            // remap[4] is 1; vertex 5 is new and is kept at index 4. count never exceeds i, so the
            // write below can't overwrite a position still to be read.
            auto [entry, inserted] = kept.emplace(key, count);
            if (inserted)
                positions[size_t(count++)] = positions[i];
            remap[i] = entry->second;
        }
        positions.resize_uninitialized(size_t(count));
        // Indices still refer to the old numbering here, so each goes through the finished remap
        // exactly once.
        for (int32_t& index : indices)
            index = remap[size_t(index)];
        benchmark::DoNotOptimize(positions.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(WeldGrid().size()));
}
} // namespace

BENCHMARK(BM_WeldVertexPositions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapWeld)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_WeldVertexPositions, BM_UnorderedMapWeld, 2.0);
