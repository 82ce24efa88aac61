/*
 * Processes interleaved float blocks for a mixer's built-in units: gain fading with metering,
 * sends into a sidechain buffer, receives out of it, and ducking driven by it.
 * MakeMixerEffectDefinition ties each kind to its callbacks, and the fader, send and duck steps
 * find their record in state->effectData. A send adds into state->sideChainBuffer; a receive or
 * duck given the same buffer mixes it in or measures it, so the send must run first to count in
 * that block. Parameters and meter values go through relaxed atomics, while hold counters and the
 * duck's gain step are plain fields.
 */
#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // log2(x) for x > 0: the binary exponent plus a cubic in the mantissa's fraction.
    inline float MixerFastLog2(float x)
    {
        // A power of two has f = 0 and gives its exponent exactly (8 gives 3). The cubic comes to
        // 1 at f = 1, so the result does not jump from one octave to the next.
        const uint32_t bits = std::bit_cast<uint32_t>(x);
        const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127;
        const float f = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
        return float(exponent) + 1.4379071f * f + f * f * (0.19438113f * f - 0.6322882f);
    }

    template <typename T>
    inline T MixerLoad(T& value)
    {
        // Relaxed order keeps each value whole but orders nothing between fields: a reader may see
        // a new peak beside an older mean square.
        return std::atomic_ref<T>(value).load(std::memory_order_relaxed);
    }

    template <typename T>
    inline void MixerStore(T& field, T value)
    {
        std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
    }

    // The order must match fields[] in DuckVolumeSetFloatParameter, and the length must match the
    // numParameters set in MakeMixerEffectDefinition.
    const AudioEffectParameterDefinition kDuckVolumeParameters[7] = {
        {"Threshold", "dB", "Sidechain threshold above which ducking is applied", -80.0f, 0.0f, -10.0f, 1.0f, 1.0f},
        {"Ratio", "%", "Ducking ratio", 0.2f, 10.0f, 2.0f, 1.0f, 1.0f},
        {"Attack Time", "s", "Attack time for sidechain level detector", 0.0f, 10.0f, 0.1f, 1.0f, 3.0f},
        {"Release Time", "s", "Release time for sidechain level detector", 0.0f, 10.0f, 0.3f, 1.0f, 3.0f},
        {"Make-up Gain", "dB", "Make-up gain", -80.0f, 40.0f, 0.0f, 1.0f, 1.0f},
        {"Knee", "dB", "Sharpness of compression curve knee", 0.0f, 50.0f, 10.0f, 1.0f, 1.0f},
        {"Sidechain Mix", "%", "Sidechain/source mix. If set to 100% the compressor detects level entirely from sidechain signal.", 0.0f, 1.0f,
            1.0f, 100.0f, 1.0f},
    };

    // Held value decay: follows the live value up at once, holds it for holdLength
    // samples, then decays.
    inline void MixerHold(float live, float& held, int32_t& counter, const MixerFaderMeterState& s)
    {
        // With a holdLength of 3, three calls without a new maximum leave the held value alone and
        // the fourth starts the decay. The added 1e-16 keeps a long decay out of denormal floats,
        // which are slow to compute with.
        if (live > held)
        {
            held = live;
            counter = s.holdLength;
        }
        else if (--counter < 0)
            held = held * s.holdRelease + 1e-16f;
    }
}

// The result is the per-step factor with which a smoother covers the fraction a of its distance in
// b steps. For a = 0.99 and b = 14400 (0.3 s at 48 kHz) it is about 0.0003. The logarithm needs a
// < 1.
float SmoothingCoefficient(float a, float b)
{
    if (b <= 0.0f)
        return 1.0f;
    return 1.0f - mixer_detail::FastExp2(MixerFastLog2(1.0f - a) / b);
}

void InitMixerFaderMeterState(MixerFaderMeterState& state, uint32_t sampleRate)
{
    // The mean square covers 99% of a step in about 0.3 s, and a peak falls to a tenth in about
    // 1.7 s. Held values stay for 2 s (96000 samples at 48 kHz) before they decay. Gains, flags
    // and meter values are not touched here.
    const float rate = float(sampleRate);
    state.smoothingCoefficient = SmoothingCoefficient(0.99f, 0.3f * rate);
    state.peakRelease = 1.0f - SmoothingCoefficient(0.9f, 1.7f * rate);
    state.holdRelease = DecibelsToGain(-10.0f / rate);
    state.holdLength = int32_t(2.0f * rate);
}

AudioEffectDefinition MakeMixerEffectDefinition(MixerInternalEffect kind)
{
    // Zeroing first leaves callbacks that a kind does not set null, and keeps the name terminated,
    // since strncpy below stops one byte short of the end.
    AudioEffectDefinition d{};
    d.structSize = 136;
    d.parameterStructSize = 64;
    const char* name = "";
    switch (kind)
    {
        case MixerInternalEffect::kSend:
            name = "Send";
            d.process = MixerSendProcess;
            break;
        case MixerInternalEffect::kReceive:
            name = "Receive";
            d.flags = kAudioEffectIsSideChainTarget;
            d.process = MixerReceiveProcess;
            break;
        case MixerInternalEffect::kDuckVolume:
            name = "Duck Volume";
            d.flags = kAudioEffectIsSideChainTarget;
            d.numParameters = 7;
            d.parameters = kDuckVolumeParameters;
            d.create = DuckVolumeCreate;
            d.release = DuckVolumeRelease;
            d.setFloatParameter = DuckVolumeSetFloatParameter;
            d.getFloatBuffer = DuckVolumeGetFloatBuffer;
            d.process = DuckVolumeProcess;
            break;
        // Both fader kinds run the same process step; the flags in the record, not the kind,
        // select gain, metering and suspension watching.
        case MixerInternalEffect::kEmbeddedFader:
            name = "EmbeddedFader";
            d.process = MixerFaderProcess;
            break;
        case MixerInternalEffect::kVUFader:
            name = "VUFader";
            d.process = MixerFaderProcess;
            break;
    }
    std::strncpy(d.name, name, sizeof(d.name) - 1);
    return d;
}

int32_t MixerFaderProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels)
{
    (void)outputChannels;
    MixerFaderMeterState& s = *static_cast<MixerFaderMeterState*>(state->effectData);
    const int32_t flags = MixerLoad(s.flags);
    const size_t channels = size_t(inputChannels);
    const float target = MixerLoad(s.targetGain);
    if ((flags & MixerFaderMeterState::kApplyGain) != 0 && std::fabs(target - 1.0f) >= 0.001f)
    {
        // The gain moves linearly over the block: from 0.5 to 0.9 in 4 frames it applies 0.5, 0.6,
        // 0.7 and 0.8, then stores 0.9 as the start of the next ramp. All channels of a frame
        // share one gain.
        float g = MixerLoad(s.currentGain);
        const float step = length != 0 ? (target - g) / float(length) : 0.0f;
        for (uint32_t frame = 0; frame < length; ++frame, g += step)
        {
            for (size_t c = 0; c < channels; ++c)
                output[frame * channels + c] = input[frame * channels + c] * g;
        }
        if (length != 0)
            MixerStore(s.currentGain, g);
    }
    else if (input != output)
        std::memcpy(output, input, size_t(length) * channels * sizeof(float));

    if ((flags & MixerFaderMeterState::kMeter) != 0 && length != 0)
    {
        // Meters read the output, so they show the level after the gain. Channels past
        // kMaxChannels still pass through but are not metered.
        const size_t metered = std::min<size_t>(channels, MixerFaderMeterState::kMaxChannels);
        for (size_t c = 0; c < metered; ++c)
        {
            // Working on a local copy keeps atomic stores out of the sample loops; each channel's
            // results are published once per block.
            MixerFaderMeterState::Channel m = s.channels[c];
            for (uint32_t frame = 0; frame < length; ++frame)
            {
                const float x = output[frame * channels + c];
                m.meanSquare += (x * x - m.meanSquare) * s.smoothingCoefficient + 1e-16f;
                MixerHold(m.meanSquare, m.heldMeanSquare, m.meanSquareHold, s);
            }
            for (uint32_t frame = 0; frame < length; ++frame)
            {
                const float x = std::fabs(output[frame * channels + c]);
                m.peak = x >= m.peak ? x : m.peak * s.peakRelease + 1e-16f;
                MixerHold(m.peak, m.heldPeak, m.peakHold, s);
            }
            MixerFaderMeterState::Channel& to = s.channels[c];
            MixerStore(to.peak, m.peak);
            MixerStore(to.heldPeak, m.heldPeak);
            MixerStore(to.meanSquare, m.meanSquare);
            MixerStore(to.heldMeanSquare, m.heldMeanSquare);
            to.peakHold = m.peakHold;
            to.meanSquareHold = m.meanSquareHold;
        }
        float peak = 0.0f, heldPeak = 0.0f, meanSquare = 0.0f, heldMeanSquare = 0.0f;
        for (size_t c = 0; c < metered; ++c)
        {
            peak = std::max(peak, s.channels[c].peak);
            heldPeak = std::max(heldPeak, s.channels[c].heldPeak);
            meanSquare = std::max(meanSquare, s.channels[c].meanSquare);
            heldMeanSquare = std::max(heldMeanSquare, s.channels[c].heldMeanSquare);
        }
        MixerStore(s.loudestPeak, peak);
        MixerStore(s.loudestHeldPeak, heldPeak);
        MixerStore(s.loudestMeanSquare, meanSquare);
        MixerStore(s.loudestHeldMeanSquare, heldMeanSquare);
    }

    if ((flags & MixerFaderMeterState::kWatchSuspension) != 0)
    {
        // Unlike the meters, this level takes in all channels, using the loudest sample of each
        // frame.
        float level = s.suspensionLevel;
        for (uint32_t frame = 0; frame < length; ++frame)
        {
            float loudest = 0.0f;
            for (size_t c = 0; c < channels; ++c)
                loudest = std::max(loudest, std::fabs(output[frame * channels + c]));
            level += (loudest * loudest - level) * s.smoothingCoefficient + 1e-16f;
        }
        MixerStore(s.suspensionLevel, level);
        // Only a positive countdown moves, and it stops at 0: 100 left with a block of 512 gives
        // 0, not -412. Negative values are left to mean suspended.
        const int32_t countdown = MixerLoad(s.suspensionCountdown);
        if (countdown > 0)
            MixerStore(s.suspensionCountdown, std::max(0, countdown - int32_t(length)));
    }
    return 0;
}

int32_t MixerSendProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels)
{
    (void)outputChannels;
    MixerEffectRuntime& e = *static_cast<MixerEffectRuntime*>(state->effectData);
    const size_t samples = size_t(length) * size_t(inputChannels);
    if (input != output)
        std::memcpy(output, input, samples * sizeof(float));
    // The dry signal has already passed through. Leaving on an empty block also avoids dividing by
    // zero samples below.
    float* side = state->sideChainBuffer;
    if (side == nullptr || samples == 0)
        return 0;
    // The ramp advances per interleaved sample, not per frame: from 0 to 1 over 256 stereo frames
    // the step is 1/512. Adding rather than assigning lets several sends share one buffer.
    float g = e.sendLevelApplied;
    const float step = (MixerLoad(e.wetLevel) - g) / float(samples);
    if (step == 0.0f)
    {
        // A steady level: the same sums as the ramp's with a step of 0, without its
        // running gain, so the loop vectorises.
        for (size_t i = 0; i < samples; ++i)
            side[i] += input[i] * g;
        return 0;
    }
    for (size_t i = 0; i < samples; ++i, g += step)
        side[i] += input[i] * g;
    // Any rounding left between g and wetLevel is made up by the next block's ramp.
    e.sendLevelApplied = g;
    return 0;
}

int32_t MixerReceiveProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels)
{
    (void)outputChannels;
    const size_t samples = size_t(length) * size_t(inputChannels);
    const float* side = state->sideChainBuffer;
    // Without a sidechain buffer the unit is a plain pass-through. The buffer is only read here,
    // not cleared.
    if (side == nullptr)
    {
        if (input != output)
            std::memcpy(output, input, samples * sizeof(float));
        return 0;
    }
    for (size_t i = 0; i < samples; ++i)
        output[i] = input[i] + side[i];
    return 0;
}

int32_t DuckVolumeCreate(AudioEffectState* state)
{
    void* memory = MallocWithLabel(sizeof(DuckVolumeState), 16, kMemAudio, kMemoryOptionNullAllowed);
    if (memory == nullptr)
        return 1;
    // Zeroing does not apply the defaults in kDuckVolumeParameters, so parameters have to be set
    // before processing; a ratio of 0 would make the gain exponent infinite. It also starts the
    // gain at silence and has the first frame compute a target.
    std::memset(memory, 0, sizeof(DuckVolumeState));
    state->effectData = memory;
    return 0;
}

int32_t DuckVolumeRelease(AudioEffectState* state)
{
    FreeWithLabel(state->effectData, kMemAudio);
    state->effectData = nullptr;
    return 0;
}

int32_t DuckVolumeSetFloatParameter(AudioEffectState* state, int32_t index, float value)
{
    DuckVolumeState& d = *static_cast<DuckVolumeState*>(state->effectData);
    float* fields[7] = {&d.threshold, &d.ratio, &d.attackTime, &d.releaseTime, &d.makeupGain, &d.knee, &d.sidechainMix};
    // An index outside 0..6 is ignored and still reports success. The value is stored as given,
    // without applying the table's range.
    if (index >= 0 && index < 7)
        MixerStore(*fields[index], value);
    return 0;
}

int32_t DuckVolumeGetFloatBuffer(AudioEffectState* state, const char* name, float* buffer, int32_t count)
{
    (void)name;
    (void)count;
    const DuckVolumeState& d = *static_cast<const DuckVolumeState*>(state->effectData);
    // The detector holds a square, hence 10 rather than 20: 0.01 reads as -20 dB, while a gain of
    // 0.5 reads as about -6 dB. Before the first processed block both are 0 and give minus
    // infinity.
    buffer[0] = 10.0f * std::log10(MixerLoad(const_cast<float&>(d.detectorLevel)));
    buffer[1] = 20.0f * std::log10(MixerLoad(const_cast<float&>(d.currentGain)));
    return 0;
}

int32_t DuckVolumeProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels)
{
    (void)outputChannels;
    DuckVolumeState& d = *static_cast<DuckVolumeState*>(state->effectData);
    const size_t n = size_t(inputChannels);
    const float rate = float(state->sampleRate);
    const float attackTime = MixerLoad(d.attackTime), releaseTime = MixerLoad(d.releaseTime);
    const float ratio = MixerLoad(d.ratio), knee = MixerLoad(d.knee), mix = MixerLoad(d.sidechainMix);
    const float attackSpan = rate * attackTime * float(n), releaseSpan = rate * releaseTime * float(n);
    // The detector covers about 99% of a level change in attackSpan updates; a span of 0 gives 1,
    // so it follows at once.
    const float attack = attackSpan > 0.0f ? 1.0f - std::pow(0.00999999f, 1.0f / attackSpan) : 1.0f;
    const float release = releaseSpan > 0.0f ? 1.0f - std::pow(0.00999999f, 1.0f / releaseSpan) : 1.0f;
    const float makeup = std::pow(10.0f, 0.05f * MixerLoad(d.makeupGain));
    // thr scales the detector so that x is 1 at the threshold; k and 1/k then mark the knee's
    // ends, knee dB below and above it.
    const float thr = std::pow(10.0f, -0.1f * MixerLoad(d.threshold));
    const float k = std::pow(10.0f, -0.1f * knee);
    // The halving turns a power ratio into an amplitude gain. At ratio 2, a level 6 dB over the
    // threshold has x = 4 and e = -0.25, giving 0.71, or 3 dB of reduction.
    const float e = (1.0f / ratio - 1.0f) * 0.5f;
    const float kneeScale = knee > 0.0f ? knee : 1.0f;
    const float* side = state->sideChainBuffer;

    float detector = d.detectorLevel, gain = d.currentGain, step = d.gainStep;
    int32_t framesLeft = d.framesLeft;
    for (uint32_t frame = 0; frame < length; ++frame)
    {
        const float* in = input + frame * n;
        float level = 1e-11f;
        for (size_t c = 0; c < n; ++c)
        {
            // A missing buffer counts as silence, so at a mix of 1 nothing is detected and only
            // the make-up gain applies.
            const float s = side != nullptr ? side[frame * n + c] : 0.0f;
            const float v = in[c] + (s - in[c]) * mix;
            level = std::max(level, v * v);
        }
        detector += (level - detector) * (detector < level ? attack : release) + 1e-16f;
        // The target is computed every 8 frames and approached in eighths, so the gain lands on it
        // just as the next one is due. Counter and step carry over between blocks, whose length
        // need not be a multiple of 8.
        if (--framesLeft < 1)
        {
            framesLeft = 8;
            const float x = thr * detector;
            float target = makeup;
            if (x >= k)
            {
                if (x < 1.0f / k)
                {
                    // w runs from 0 to twice the knee, so the curve meets the make-up gain at the
                    // lower end and x^e at the upper. With knee 10 and ratio 2, the threshold
                    // itself gets 1.25 dB of reduction. A knee of 0 never gets here, as k and 1/k
                    // are both 1.
                    const float w = 10.0f * std::log10(x) + knee;
                    target = makeup * std::pow(10.0f, e * 0.025f * w * w / kneeScale);
                }
                else
                    target = makeup * std::pow(x, e);
            }
            step = (target - gain) * 0.125f;
        }
        gain += step;
        for (size_t c = 0; c < n; ++c)
            output[frame * n + c] = in[c] * gain;
    }
    MixerStore(d.detectorLevel, detector);
    MixerStore(d.currentGain, gain);
    d.gainStep = step;
    d.framesLeft = framesLeft;
    return 0;
}
