/*
 * Compares two ways of reading the same stored array through a type tree. The bytes and both trees
 * are made once, on first use, and shared; the trees differ only in a flag on the element node, so
 * any difference in time comes from the path the reader chooses. Each iteration runs a complete
 * read with a new reader over the same bytes, and the result is checked after timing.
 */
#include "bench/BenchPairs.h"

#include "Runtime/math/Vector3.h"
#include "Runtime/serialization/core/ByteArrayCacheReader.h"
#include "Runtime/serialization/core/ByteArrayCacheWriter.h"
#include "Runtime/serialization/core/DirectWriteTransfer.h"
#include "Runtime/serialization/core/TypeTree.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <benchmark/benchmark.h>

#include <cstring>

// An array of 100,000 Vector3 read through its stored type tree, as a script's
// Vector3[] field is: by position when the stored element is laid out as the running
// code's (the element node found once), against one "data" lookup per element (the
// same data with the stored element node marked aligned, which rules the positions
// out).

namespace
{
constexpr int kPointCount = 100000;

struct BenchPoints
{
    dynamic_array<Vector3f> points{kMemTempAlloc};
    static const char* GetTypeString() { return "BenchPoints"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(points, "points");
    }
};

struct StoredPoints
{
    dynamic_array<uint8_t> bytes{kMemTempAlloc};
    TypeTree tree;
    TypeTree perElementTree;
};

const StoredPoints& Stored()
{
    // Built on the first call and kept for the rest of the process, so both benchmarks read
    // identical data.
    static StoredPoints* s_Stored = [] {
        StoredPoints* stored = new StoredPoints();
        BenchPoints source;
        source.points.resize_initialized(kPointCount);
        for (int i = 0; i < kPointCount; ++i)
            source.points[i] = Vector3f(float(i), float(-i), 0.5f * float(i));
        ByteArrayCacheWriter cache(stored->bytes);
        DirectWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(&cache);
        source.Transfer(write);
        // Finishes the cached writer before anything reads the byte array it writes to.
        write.GetCachedWriter().FinishWriting();
        TypeTreeGenerateTransfer generate(stored->tree, 0, &source, int32_t(sizeof(source)));
        generate.BeginTransfer("Base", BenchPoints::GetTypeString(), &source, 0);
        source.Transfer(generate);
        generate.EndTransfer();
        // Copied before the flag is set, so the plain tree keeps the layout that allows reading by
        // position.
        stored->perElementTree = stored->tree;
        for (size_t i = 0; i < stored->perElementTree.GetNodeCount(); ++i)
        {
            TypeTreeIterator node(&stored->perElementTree, i);
            // Only the tree's description changes; the stored bytes are the same for both reads.
            if (strcmp(node.GetName(), "data") == 0)
                node->m_MetaFlag |= kAlignBytesFlag;
        }
        return stored;
    }();
    return *s_Stored;
}

void ReadPoints(benchmark::State& state, const TypeTree& tree)
{
    const StoredPoints& stored = Stored();
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    stream.assign(stored.bytes.begin(), stored.bytes.end());
    // Lives outside the loop so that the last read can be checked once timing is over.
    BenchPoints target;
    for (auto _ : state)
    {
        // The cache and the transfer are made anew each time, so every iteration reads from offset
        // 0.
        ByteArrayCacheReader cache(stream);
        TypeTreeReadTransfer transfer;
        transfer.Init(tree.Root(), 0, stream.size(), 0, kMemTempAlloc).InitRead(&cache, 0, stream.size());
        transfer.BeginTransfer(CommonString::Base(), BenchPoints::GetTypeString(), nullptr, true);
        target.Transfer(transfer);
        transfer.EndTransfer();
        transfer.GetCachedReader().End();
        benchmark::DoNotOptimize(target.points.data());
    }
    // Checks the count and the last point's y, -99999. Whole numbers of this size are exact in a
    // float, so comparing for equality works.
    if (target.points.size() != size_t(kPointCount) || target.points[kPointCount - 1].y != -float(kPointCount - 1))
        state.SkipWithError("the points were not read back");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPointCount);
}

void BM_SafeReadArrayFixedStride(benchmark::State& state)
{
    ReadPoints(state, Stored().tree);
}
BENCHMARK(BM_SafeReadArrayFixedStride)->Unit(benchmark::kMicrosecond);

void BM_SafeReadArrayPerElement(benchmark::State& state)
{
    ReadPoints(state, Stored().perElementTree);
}
BENCHMARK(BM_SafeReadArrayPerElement)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_SafeReadArrayFixedStride, BM_SafeReadArrayPerElement);
} // namespace
