/*
 * Times writing the same transforms through StatePacker, once in full and once as deltas against
 * the state before. Both runs get their input from MakeTransforms and write it with
 * SerializeTransform, so the field order and the precisions match. The delta run carries its
 * baseline between iterations in two byte buffers that trade places.
 */
#include "bench/BenchPairs.h"

#include "Modules/networking/StatePacker.h"
#include "Modules/networking/kit/BitStream.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace networking;

namespace
{
struct ObservedTransform
{
    Vector3f position;
    Quaternionf rotation;
    Vector3f scale;
};

std::vector<ObservedTransform> MakeTransforms(size_t count)
{
    std::vector<ObservedTransform> transforms(count);
    for (size_t i = 0; i < count; ++i)
        transforms[i] = {{float(i), 1.0f, -float(i)}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}};
    return transforms;
}

// What a view's state writer does for one observed transform.
void SerializeTransform(StatePacker& packer, ObservedTransform& transform)
{
    packer.Serialize(transform.position, 0.00001f);
    packer.Serialize(transform.rotation, 0.0001f);
    packer.Serialize(transform.scale, 0.00001f);
}

// The baseline: every transform written in full each state.
void BM_StatePackerFull(benchmark::State& state)
{
    std::vector<ObservedTransform> transforms = MakeTransforms(size_t(state.range(0)));
    BitStream stream;
    for (auto _ : state)
    {
        stream.Reset();
        StatePacker packer(stream, false);
        for (ObservedTransform& transform : transforms)
            SerializeTransform(packer, transform);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StatePackerFull)->Arg(1000);

// Delta states of the same transforms, one in ten of them moving between states, each
// against the state recorded by the one before.
void BM_StatePackerDelta(benchmark::State& state)
{
    std::vector<ObservedTransform> transforms = MakeTransforms(size_t(state.range(0)));
    BitStream stream;
    std::vector<uint8_t> previous;
    std::vector<uint8_t> next;
    {
        // This untimed pass has no earlier state (null, size 0) and records into previous, which
        // the first timed iteration takes as its baseline.
        StatePacker first(stream, &previous, nullptr, 0, false);
        for (ObservedTransform& transform : transforms)
            SerializeTransform(first, transform);
    }
    size_t frame = 0;
    for (auto _ : state)
    {
        // Frame 0 moves elements 0, 10, 20 and so on, frame 1 moves 1, 11, 21. With 1000
        // transforms that is 100 changes per state.
        for (size_t i = frame % 10; i < transforms.size(); i += 10)
            transforms[i].position.y += 0.5f;
        ++frame;
        stream.Reset();
        StatePacker packer(stream, &next, previous.data(), int32_t(previous.size()), false);
        for (ObservedTransform& transform : transforms)
            SerializeTransform(packer, transform);
        // The recorded state becomes the next baseline without a copy. The swap has to wait until
        // the last transform is written, because the packer was given a pointer into previous.
        previous.swap(next);
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StatePackerDelta)->Arg(1000);
} // namespace

QUARN_BENCHMARK_PAIR(BM_StatePackerDelta, BM_StatePackerFull, 0.6);
