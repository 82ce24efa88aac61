// The audio kit's mixer against a plain resample-and-pan loop over the same voices,
// and the sound layer's 16-bit sample conversion against the byte-wise form.

#include "BenchPairs.h"

#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    // Times two pairs of audio workloads, each pitting the engine's code against a hand-written
    // loop that does comparable work on identical input. In the first pair, a synthetic tone is
    // wrapped in an in-memory sound bank for the mixer, while the plain loop reads the raw
    // samples. Both sides share the pan spread, start offsets and block size, so their item rates
    // can be compared directly. The second pair converts one generated byte pattern to floats.
    // Setup stays outside the timed loops throughout.
    constexpr unsigned kBlock = 1024;
    constexpr int kOutputRate = 48000;
    constexpr int kSourceRate = 44100;
    constexpr uint32_t kSourceFrames = 44100;

    // Each frame advances the phase by 0.0627 radians, so 44100 frames hold about 440 cycles. The
    // 12000 peak keeps the rounded value well inside the int16_t range.
    std::vector<int16_t> Tone()
    {
        std::vector<int16_t> samples(kSourceFrames);
        for (uint32_t i = 0; i < kSourceFrames; ++i)
            samples[i] = int16_t(std::lround(std::sin(double(i) * 0.0627) * 12000.0));
        return samples;
    }

    // Writes the low byte first whatever the host's byte order: 44100 (0xAC44) becomes 44 AC 00
    // 00.
    void AppendU32(std::vector<uint8_t>& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    }

    std::vector<uint8_t> ToneBank(const std::vector<int16_t>& samples)
    {
        std::vector<uint8_t> out{'Q', 'S', 'B', '1'};
        AppendU32(out, 1);
        // The fifth value, 40, is where the samples begin: 4 tag bytes, 4 count bytes and these
        // eight 4-byte values. The sixth is their size, 88200 bytes. Adding a value here means
        // raising that offset too.
        for (uint32_t v : {2u, 1u, uint32_t(kSourceRate), kSourceFrames, 8u + 32u, kSourceFrames * 2u, 0u, 0u})
            AppendU32(out, v);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples.data());
        out.insert(out.end(), bytes, bytes + samples.size() * 2);
        return out;
    }

    // Spreads voices evenly from -1 to 1: of 64, voice 0 gets -1 and voice 63 gets 1. A single
    // voice sits at 0, which also avoids dividing by zero.
    float VoicePan(int voice, int voices) { return voices > 1 ? -1.0f + 2.0f * float(voice) / float(voices - 1) : 0.0f; }
}

static void BM_AudioKitMixVoices(benchmark::State& state)
{
    const int voices = int(state.range(0));
    FMOD_OUTPUT_DESCRIPTION pulled{};
    pulled.name = "BenchOutput";
    FMOD::SetDetectedOutput(&pulled);
    FMOD::System* system = nullptr;
    FMOD::System_Create(&system);
    // Buffer size, format and channel count must be set before init.
    system->setDSPBufferSize(kBlock, 4);
    system->setSoftwareFormat(kOutputRate, FMOD_SOUND_FORMAT_PCMFLOAT, 0, 8, FMOD_DSP_RESAMPLER_LINEAR);
    system->setSoftwareChannels(voices);
    system->init(voices, 0, nullptr);
    const std::vector<uint8_t> bank = ToneBank(Tone());
    FMOD_CREATESOUNDEXINFO exinfo{};
    exinfo.cbsize = sizeof(exinfo);
    exinfo.length = unsigned(bank.size());
    FMOD::Sound* container = nullptr;
    system->createSound(reinterpret_cast<const char*>(bank.data()), FMOD_OPENMEMORY | FMOD_LOOP_NORMAL | FMOD_2D, &exinfo, &container);
    FMOD::Sound* sound = nullptr;
    container->getSubSound(0, &sound);
    sound->setMode(FMOD_LOOP_NORMAL);
    for (int v = 0; v < voices; ++v)
    {
        FMOD::Channel* channel = nullptr;
        // Starts paused so that pan, volume and position are in place before the voice is first
        // mixed.
        system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
        channel->setPan(VoicePan(v, voices));
        channel->setVolume(0.5f);
        // Staggers the voices by 97 frames; with 64 voices the last starts at frame 6111, inside
        // the 44100-frame tone.
        channel->setPosition(unsigned(v * 97), FMOD_TIMEUNIT_PCM);
        channel->setPaused(false);
    }
    std::vector<float> out(kBlock * 2);
    for (auto _ : state)
    {
        system->mixPulledBlock(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * voices * kBlock);
    system->release();
    // The description is a local of this function, so the global pointer to it is dropped before
    // it goes out of scope.
    FMOD::SetDetectedOutput(nullptr);
}
BENCHMARK(BM_AudioKitMixVoices)->Arg(64);

// The same voices mixed by the obvious loop: per voice, linear interpolation of the
// 16-bit source at the rate ratio, constant-power pan into the stereo block.
static void BM_PlainMixLoop(benchmark::State& state)
{
    const int voices = int(state.range(0));
    const std::vector<int16_t> samples = Tone();
    std::vector<double> positions(static_cast<size_t>(voices));
    std::vector<float> left(static_cast<size_t>(voices)), right(static_cast<size_t>(voices));
    for (int v = 0; v < voices; ++v)
    {
        positions[size_t(v)] = double(v * 97);
        // Maps pan -1..1 to 0..pi/2, so the squared gains have the same sum at every pan. A
        // centred voice gets about 0.354 per side after the 0.5 volume.
        const float angle = (VoicePan(v, voices) + 1.0f) * 0.78539816f;
        left[size_t(v)] = 0.5f * std::cos(angle);
        right[size_t(v)] = 0.5f * std::sin(angle);
    }
    const double step = double(kSourceRate) / double(kOutputRate);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state)
    {
        std::memset(out.data(), 0, out.size() * sizeof(float));
        for (int v = 0; v < voices; ++v)
        {
            double pos = positions[size_t(v)];
            for (unsigned i = 0; i < kBlock; ++i)
            {
                const size_t index = size_t(pos);
                const float frac = float(pos - double(index));
                // The last source frame interpolates towards frame 0, keeping the loop seam
                // continuous.
                const size_t next = index + 1 < kSourceFrames ? index + 1 : 0;
                const float a = float(samples[index]) * (1.0f / 32768.0f);
                const float s = a + (float(samples[next]) * (1.0f / 32768.0f) - a) * frac;
                out[i * 2] += s * left[size_t(v)];
                out[i * 2 + 1] += s * right[size_t(v)];
                pos += step;
                // One subtraction is enough because step is below 1 (0.91875). Subtracting instead
                // of resetting to zero keeps the fractional position.
                if (pos >= double(kSourceFrames))
                    pos -= double(kSourceFrames);
            }
            // Carries the position into the next iteration, so successive blocks continue the
            // tone.
            positions[size_t(v)] = pos;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * voices * kBlock);
}
BENCHMARK(BM_PlainMixLoop)->Arg(64);
QUARN_BENCHMARK_PAIR(BM_AudioKitMixVoices, BM_PlainMixLoop, 1.3);

namespace
{
    // The sample counts converted: 65,536, and the 1,000,000 an AudioClip.GetData reads.
    std::vector<uint8_t> PcmBytes(uint32_t samples)
    {
        std::vector<uint8_t> bytes(size_t(samples) * 2);
        // The cast keeps the low 8 bits; as 37 is odd, the pattern runs through all 256 byte
        // values before repeating.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 37 + 11);
        return bytes;
    }
}

static void BM_ConvertPCMToFloat(benchmark::State& state)
{
    const uint32_t samples = uint32_t(state.range(0));
    const std::vector<uint8_t> bytes = PcmBytes(samples);
    std::vector<float> out(samples);
    for (auto _ : state)
    {
        ConvertPCMToFloat(FMOD_SOUND_FORMAT_PCM16, bytes.data(), uint32_t(bytes.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the 16-bit input bytes, not the floats written.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ConvertPCMToFloat)->Arg(1 << 16)->Arg(1000000);

// The described form, sample by sample: two bytes assembled into a signed 16-bit
// value and scaled by 2^-15 in double precision.
static void BM_NaivePCMToFloat(benchmark::State& state)
{
    const uint32_t samples = uint32_t(state.range(0));
    const std::vector<uint8_t> bytes = PcmBytes(samples);
    std::vector<float> out(samples);
    for (auto _ : state)
    {
        const uint8_t* p = bytes.data();
        for (uint32_t i = 0; i < samples; ++i)
        {
            // The shift binds tighter than the OR. Going through uint16_t and then int16_t
            // restores the sign: bytes 00 80 give 0x8000, which is -32768 and scales to -1.0.
            const int16_t value = int16_t(uint16_t(p[i * 2] | p[i * 2 + 1] << 8));
            out[i] = float(double(value) / 32768.0);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_NaivePCMToFloat)->Arg(1 << 16)->Arg(1000000);
QUARN_BENCHMARK_PAIR(BM_ConvertPCMToFloat, BM_NaivePCMToFloat, 0.6);
