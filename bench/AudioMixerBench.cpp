// The mixer's hot paths against their plain forms: the fast decibel conversion
// against std::pow, the fader with metering over 1024 frames of 8 channels against a
// loop that converts the gain with std::pow per frame and meters with std::sqrt and
// std::log10, a Send into a Receive against a copy and an add loop, a recording sink
// against two copies, and the suspend ratio's fast power against std::pow.

#include "BenchPairs.h"

#include "Modules/Audio/Public/mixer/AudioEffect.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    constexpr uint32_t kMixerBenchFrames = 1024;
    constexpr int kMixerBenchChannels = 8;
    constexpr int kMixerBenchConversions = 4096;

    std::vector<float> MixerBenchDecibels()
    {
        std::vector<float> dB(kMixerBenchConversions);
        for (int i = 0; i < kMixerBenchConversions; ++i)
            dB[size_t(i)] = -80.0f + 100.0f * float(i) / float(kMixerBenchConversions);
        return dB;
    }

    std::vector<float> MixerBenchSignal()
    {
        std::vector<float> signal(size_t(kMixerBenchFrames) * kMixerBenchChannels);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] = std::sin(float(i) * 0.01f) * 0.5f;
        return signal;
    }
}

static void BM_DecibelsToGain(benchmark::State& state)
{
    const std::vector<float> dB = MixerBenchDecibels();
    std::vector<float> gains(dB.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < dB.size(); ++i)
            gains[i] = DecibelsToGain(dB[i]);
        benchmark::DoNotOptimize(gains.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchConversions);
}
BENCHMARK(BM_DecibelsToGain);

static void BM_StdPowDecibelsToGain(benchmark::State& state)
{
    const std::vector<float> dB = MixerBenchDecibels();
    std::vector<float> gains(dB.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < dB.size(); ++i)
            gains[i] = std::pow(10.0f, dB[i] / 20.0f);
        benchmark::DoNotOptimize(gains.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchConversions);
}
BENCHMARK(BM_StdPowDecibelsToGain);
QUARN_BENCHMARK_PAIR(BM_DecibelsToGain, BM_StdPowDecibelsToGain, 0.25);

// Alternating targets keep the gain ramping every block.
static void BM_MixerFaderProcess(benchmark::State& state)
{
    const std::vector<float> in = MixerBenchSignal();
    std::vector<float> out(in.size());
    MixerFaderMeterState fader{};
    InitMixerFaderMeterState(fader, 48000);
    fader.flags = MixerFaderMeterState::kApplyGain | MixerFaderMeterState::kMeter;
    AudioEffectState unit{};
    unit.effectData = &fader;
    bool up = false;
    for (auto _ : state)
    {
        fader.targetGain = up ? 0.9f : 0.5f;
        up = !up;
        MixerFaderProcess(&unit, const_cast<float*>(in.data()), out.data(), kMixerBenchFrames, kMixerBenchChannels, kMixerBenchChannels);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(fader.loudestPeak);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchFrames);
}
BENCHMARK(BM_MixerFaderProcess);

// The obvious fader: the gain in decibels ramped per frame and converted with
// std::pow, peaks and mean squares per channel, the level in decibels per frame.
static void BM_NaiveFaderPowLoop(benchmark::State& state)
{
    const std::vector<float> in = MixerBenchSignal();
    std::vector<float> out(in.size());
    float peak[kMixerBenchChannels] = {}, meanSquare[kMixerBenchChannels] = {}, levels[kMixerBenchChannels] = {};
    float currentDecibels = -6.0f;
    bool up = false;
    for (auto _ : state)
    {
        const float target = up ? -1.0f : -6.0f;
        up = !up;
        const float step = (target - currentDecibels) / float(kMixerBenchFrames);
        for (uint32_t frame = 0; frame < kMixerBenchFrames; ++frame, currentDecibels += step)
        {
            const float g = std::pow(10.0f, currentDecibels / 20.0f);
            for (int c = 0; c < kMixerBenchChannels; ++c)
            {
                const float x = in[size_t(frame) * kMixerBenchChannels + size_t(c)] * g;
                out[size_t(frame) * kMixerBenchChannels + size_t(c)] = x;
                peak[c] = std::max(std::fabs(x), peak[c] * 0.9999f);
                meanSquare[c] += (x * x - meanSquare[c]) * 0.0003f;
                levels[c] = 20.0f * std::log10(std::sqrt(meanSquare[c]) + 1e-9f);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(peak);
        benchmark::DoNotOptimize(levels);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchFrames);
}
BENCHMARK(BM_NaiveFaderPowLoop);
QUARN_BENCHMARK_PAIR(BM_MixerFaderProcess, BM_NaiveFaderPowLoop, 0.5);

static void BM_MixerSendReceive(benchmark::State& state)
{
    const std::vector<float> in = MixerBenchSignal();
    std::vector<float> sent(in.size()), side(in.size(), 0.0f), received(in.size());
    MixerEffectRuntime send{};
    send.wetLevel = 0.75f;
    send.sendLevelApplied = 0.75f;
    AudioEffectState sendUnit{}, receiveUnit{};
    sendUnit.effectData = &send;
    sendUnit.sideChainBuffer = side.data();
    receiveUnit.sideChainBuffer = side.data();
    for (auto _ : state)
    {
        MixerSendProcess(&sendUnit, const_cast<float*>(in.data()), sent.data(), kMixerBenchFrames, kMixerBenchChannels, kMixerBenchChannels);
        MixerReceiveProcess(&receiveUnit, const_cast<float*>(in.data()), received.data(), kMixerBenchFrames, kMixerBenchChannels, kMixerBenchChannels);
        std::memset(side.data(), 0, side.size() * sizeof(float));
        benchmark::DoNotOptimize(received.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchFrames);
}
BENCHMARK(BM_MixerSendReceive);

// The plain form: copy the input on, add it scaled into a buffer, add the buffer to
// the other input, clear the buffer.
static void BM_MemcpyAddLoop(benchmark::State& state)
{
    const std::vector<float> in = MixerBenchSignal();
    std::vector<float> sent(in.size()), side(in.size(), 0.0f), received(in.size());
    for (auto _ : state)
    {
        std::memcpy(sent.data(), in.data(), in.size() * sizeof(float));
        for (size_t i = 0; i < in.size(); ++i)
            side[i] += in[i] * 0.75f;
        for (size_t i = 0; i < in.size(); ++i)
            received[i] = in[i] + side[i];
        std::memset(side.data(), 0, side.size() * sizeof(float));
        benchmark::DoNotOptimize(received.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchFrames);
}
BENCHMARK(BM_MemcpyAddLoop);
QUARN_BENCHMARK_PAIR(BM_MixerSendReceive, BM_MemcpyAddLoop, 1.5);

// A recording sink's process step over 1024 frames of 8 channels, its buffer renewed
// each block (the copy into the sink and the pass-through to the mix), against the same
// two copies with memcpy.
static void BM_MixerGroupSinkProcess(benchmark::State& state)
{
    const std::vector<float> in = MixerBenchSignal();
    std::vector<float> out(in.size()), recorded(in.size());
    AudioMixer::MixerGroupSink sink{nullptr, recorded.data(), uint32_t(recorded.size()), 0, nullptr, false};
    AudioEffectState effect{};
    effect.effectData = &sink;
    for (auto _ : state)
    {
        sink.written = 0;
        MixerGroupSinkProcess(&effect, const_cast<float*>(in.data()), out.data(), kMixerBenchFrames, kMixerBenchChannels, kMixerBenchChannels);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(recorded.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchFrames);
}
BENCHMARK(BM_MixerGroupSinkProcess);

static void BM_MemcpySinkBlock(benchmark::State& state)
{
    const std::vector<float> in = MixerBenchSignal();
    std::vector<float> out(in.size()), recorded(in.size());
    for (auto _ : state)
    {
        std::memcpy(recorded.data(), in.data(), in.size() * sizeof(float));
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(recorded.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchFrames);
}
BENCHMARK(BM_MemcpySinkBlock);
QUARN_BENCHMARK_PAIR(BM_MixerGroupSinkProcess, BM_MemcpySinkBlock, 1.2);

// The suspend ratio of a threshold by the mixer's fast power against std::pow.
static void BM_SuspendRatioFastPow(benchmark::State& state)
{
    const std::vector<float> dB = MixerBenchDecibels();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float value : dB)
            sum += MixerSuspendRatio(value);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchConversions);
}
BENCHMARK(BM_SuspendRatioFastPow);

static void BM_StdPowSuspendRatio(benchmark::State& state)
{
    const std::vector<float> dB = MixerBenchDecibels();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float value : dB)
            sum += std::pow(10.0f, value / 10.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixerBenchConversions);
}
BENCHMARK(BM_StdPowSuspendRatio);
QUARN_BENCHMARK_PAIR(BM_SuspendRatioFastPow, BM_StdPowSuspendRatio, 0.5);
