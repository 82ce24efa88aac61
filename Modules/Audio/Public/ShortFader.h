#pragma once

// Short raised-cosine fades that take the click out of an interleaved float stream
// starting or stopping abruptly: 64 frames, or the whole block when it is shorter (the
// ramp then compressed into it). Plain computation, any thread.

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ShortFader
{
    uint16_t channels = 1;
    bool fadeInPending = false;
};

// r[i] = 0.5 − 0.5 cos(i π / 64), i = 0..63; built on first use, kept for the process.
const dynamic_array<float>& GetFadeRamp();
constexpr int GetFadeRampLength()
{
    return 64;
}
// Samples a full fade covers: channels × 64.
size_t GetFadeLength(const ShortFader& fader);

// Writes the last frames of source, faded out, to destination from its start (which
// may be the start of those frames themselves) and sets fadeInPending.
void FadeOut(ShortFader& fader, const float* source, size_t sampleCount, float* destination);
// Fades the first frames of the block in, in place, and clears fadeInPending.
void FadeIn(ShortFader& fader, float* block, size_t sampleCount);
