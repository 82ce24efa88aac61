#pragma once

#include "Modules/Audio/Public/mixer/AudioEffect.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace FMOD
{
    class DSPConnection;
}

// The fader-and-meter record of a mixer group, shared by the mixer runtime (which
// writes the target gain and flags) and the fader units (which apply the gain and
// write the meters). Every field is one 32-bit slot, read and written whole.
struct MixerFaderMeterState
{
    enum Flags : int32_t
    {
        kApplyGain = 1,
        kMeter = 2,
        kWatchSuspension = 4,
    };
    static constexpr int kMaxChannels = 8;

    float targetGain;
    float currentGain;
    float smoothingCoefficient;  // mean-square smoothing per sample
    float peakRelease;           // peak decay per sample
    float holdRelease;           // held value decay per sample once the hold ran out
    float suspensionLevel;       // smoothed square of the loudest sample
    int32_t holdLength;          // samples
    int32_t flags;
    int32_t suspensionCountdown; // samples; -1 while suspended
    struct Channel
    {
        float peak;
        float heldPeak;
        float meanSquare;
        float heldMeanSquare;
        int32_t peakHold;
        int32_t meanSquareHold;
    } channels[kMaxChannels];
    float loudestPeak;
    float loudestHeldPeak;
    float loudestMeanSquare;
    float loudestHeldMeanSquare;
};

// The live record of one mixer effect.
struct MixerEffectRuntime
{
    FMOD::DSP* dsp;
    FMOD::DSPConnection* wetConnection;
    FMOD::DSPConnection* dryConnection;
    float wetLevel;          // linear; the level a Send ramps to
    float sendLevelApplied;  // the level a Send ramps from
    float* sideChainBuffer;
};

// The "Duck Volume" unit's own state, made by its create callback.
struct DuckVolumeState
{
    float detectorLevel;  // a smoothed square
    float currentGain;
    float gainStep;       // per frame
    float threshold;      // dB
    float ratio;
    float attackTime;     // s
    float releaseTime;    // s
    float makeupGain;     // dB
    float knee;           // dB
    float sidechainMix;   // 0..1
    int32_t framesLeft;   // until the next gain computation
};

enum class MixerInternalEffect
{
    kSend,
    kReceive,
    kDuckVolume,
    kEmbeddedFader,
    kVUFader,
};

// The definition of one of the mixer's own units ("Send", "Receive", "Duck Volume",
// "EmbeddedFader", "VUFader").
AudioEffectDefinition MakeMixerEffectDefinition(MixerInternalEffect kind);

namespace mixer_detail
{
    // log2(10) through the same cubic the fast logarithm uses, at m = 0.25.
    constexpr float kLog2Of10 = 3.0f + 1.4379071f * 0.25f + 0.25f * 0.25f * (0.19438113f * 0.25f - 0.6322882f);

    // 2^x for x >= -127: the integer part goes to the exponent, the fraction through a
    // quadratic. Branch-free so that loops over it vectorise: the floor is a truncation
    // corrected for negative fractions, and the power of two is the product of two
    // exact halves, which stays exact down to 2^-127 and overflows to infinity at 2^128.
    // A NaN takes the lower bound (the comparison fails), so the truncation always
    // sees a number. The clamp picks the bits through masks: a float select there is
    // turned back into a branch around the conversion, and a conversion that may raise
    // a floating-point exception is not moved past one, so the loop would stay scalar.
    inline float FastExp2(float x)
    {
        const int32_t aboveLow = -int32_t(x > -127.0f);
        int32_t bits = (std::bit_cast<int32_t>(x) & aboveLow) | (std::bit_cast<int32_t>(-127.0f) & ~aboveLow);
        const int32_t belowHigh = -int32_t(std::bit_cast<float>(bits) < 128.0f);
        bits = (bits & belowHigh) | (std::bit_cast<int32_t>(128.0f) & ~belowHigh);
        x = std::bit_cast<float>(bits);
        int32_t i = int32_t(x);
        i -= int32_t(x < float(i));
        const float f = x - float(i);
        const float fraction = 1.0f + 0.6822701f * f + 0.31772992f * f * f;
        const int32_t low = i / 2;
        const float power = std::bit_cast<float>(uint32_t(low + 127) << 23) * std::bit_cast<float>(uint32_t(i - low + 127) << 23);
        return power * fraction;
    }
}

// 10^(dB/20) through a base-2 exponent and a quadratic fraction, no library power.
inline float DecibelsToGain(float decibels)
{
    return mixer_detail::FastExp2(decibels * 0.05f * mixer_detail::kLog2Of10);
}
// 1 - (1 - a)^(1/b), or 1 when b <= 0, through fast base-2 logarithm and exponent.
float SmoothingCoefficient(float a, float b);
// Sets the meter coefficients and hold length of a record for a sample rate.
void InitMixerFaderMeterState(MixerFaderMeterState& state, uint32_t sampleRate);

// The units' process steps over interleaved blocks; state->effectData is the record.
int32_t MixerFaderProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels);
int32_t MixerSendProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels);
int32_t MixerReceiveProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels);
int32_t DuckVolumeCreate(AudioEffectState* state);
int32_t DuckVolumeRelease(AudioEffectState* state);
int32_t DuckVolumeSetFloatParameter(AudioEffectState* state, int32_t index, float value);
int32_t DuckVolumeGetFloatBuffer(AudioEffectState* state, const char* name, float* buffer, int32_t count);
int32_t DuckVolumeProcess(AudioEffectState* state, float* input, float* output, uint32_t length, int32_t inputChannels, int32_t outputChannels);
