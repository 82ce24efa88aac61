#pragma once

// Animation clips of the project's own writer: the key stream encoder, the ramp clip
// (three streamed and two dense curves where curve k is (k + 1) * t over one second,
// and one constant 7) and the "anim" set written from it.

#include "Modules/animation/runtime/clip/Clip.h"

#include <cstdint>
#include <string>
#include <vector>

struct StreamedKey
{
    int32_t curve;
    float c[4]; // value = c0 u^3 + c1 u^2 + c2 u + c3, u the time since the key
};

// Appends one frame (time, key count, keys) to a streamed clip's key stream.
void AppendStreamedFrame(std::vector<uint32_t>& words, float time, const std::vector<StreamedKey>& keys);

struct RampClipFixture
{
    static constexpr uint32_t kStreamedCurves = 3;
    static constexpr uint32_t kDenseCurves = 2;
    static constexpr int32_t kFrames = 31;
    static constexpr float kSampleRate = 30.0f;

    std::vector<uint32_t> stream;
    std::vector<float> samples;
    float constant = 7.0f;
    ValueConstant binding[kStreamedCurves + kDenseCurves + 1];
    ValueArrayConstant bindingConstant;
    Clip clip;

    // badCurve, when not -1, is stored as the curve index of the last streamed key.
    explicit RampClipFixture(int32_t badCurve = -1);
    RampClipFixture(const RampClipFixture&) = delete;
    RampClipFixture& operator=(const RampClipFixture&) = delete;
};

// The clip's streamed form.
std::vector<uint8_t> WriteClipStream(Clip& clip);

// ramp.clip, bad-index.clip (a key of curve 3 of 3) and cut.clip (ramp.clip cut in
// half) into folder; the names written, none on a failed write.
std::vector<std::string> WriteAnimationFixtureSet(const std::string& folder);
