// The audio components' hot paths against their plain forms: the video feed's ring
// (a decoder writing and the mixer reading 1 MiB of stereo frames) against two memcpy
// calls per block, and the table-driven fade-in against a cosine per frame.

#include "BenchPairs.h"

#include "Modules/Audio/Public/ShortFader.h"
#include "Modules/Audio/Public/VideoAudioFeed.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    constexpr uint32_t kRingBlockFrames = 1024;
    constexpr uint32_t kRingBytesMoved = 1u << 20;
    constexpr uint32_t kFadeFrames = 64;
    constexpr int kFadeChannels = 2;
}

static void BM_VideoAudioFeedRing(benchmark::State& state)
{
    SampleRingBuffer ring(VideoAudioFeed::RingCapacity(2, 48000), 8);
    std::vector<float> in(kRingBlockFrames * 2, 0.25f), out(kRingBlockFrames * 2);
    for (auto _ : state)
    {
        for (uint32_t moved = 0; moved < kRingBytesMoved; moved += kRingBlockFrames * 8)
        {
            ring.Write(in.data(), kRingBlockFrames);
            ring.Read(out.data(), kRingBlockFrames);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRingBytesMoved);
}
BENCHMARK(BM_VideoAudioFeedRing);

// The baseline: the same blocks copied into and out of a plain buffer of the ring's
// size with a wrapping index, no atomics.
static void BM_MemcpyRing(benchmark::State& state)
{
    const uint32_t capacity = VideoAudioFeed::RingCapacity(2, 48000);
    std::vector<uint8_t> ring(capacity);
    std::vector<float> in(kRingBlockFrames * 2, 0.25f), out(kRingBlockFrames * 2);
    uint32_t write = 0, read = 0;
    const uint32_t blockBytes = kRingBlockFrames * 8;
    for (auto _ : state)
    {
        for (uint32_t moved = 0; moved < kRingBytesMoved; moved += blockBytes)
        {
            std::memcpy(ring.data() + (write & (capacity - 1)), in.data(), blockBytes);
            write += blockBytes;
            std::memcpy(out.data(), ring.data() + (read & (capacity - 1)), blockBytes);
            read += blockBytes;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRingBytesMoved);
}
BENCHMARK(BM_MemcpyRing);
QUARN_BENCHMARK_PAIR(BM_VideoAudioFeedRing, BM_MemcpyRing);

static void BM_FadeIn(benchmark::State& state)
{
    std::vector<float> block(kFadeFrames * kFadeChannels, 0.5f);
    GetFadeRamp();
    for (auto _ : state)
    {
        ShortFader fader{uint16_t(kFadeChannels), true};
        FadeIn(fader, block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FadeIn);

// The described curve computed directly: one cosine per frame.
static void BM_NaiveCosineFade(benchmark::State& state)
{
    std::vector<float> block(kFadeFrames * kFadeChannels, 0.5f);
    for (auto _ : state)
    {
        for (uint32_t k = 0; k < kFadeFrames; ++k)
        {
            const float g = 0.5f - 0.5f * std::cos(float(k) * 0.049087387f);
            for (int c = 0; c < kFadeChannels; ++c)
                block[k * kFadeChannels + uint32_t(c)] *= g;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_NaiveCosineFade);
QUARN_BENCHMARK_PAIR(BM_FadeIn, BM_NaiveCosineFade);
