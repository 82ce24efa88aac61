/*
 * Computes raised-cosine gains once into a shared table and multiplies interleaved frames by them.
 * FadeOut works on the end of its source and FadeIn on the start of its block. A run of 64 frames
 * or more takes table entries one to one through ScaleFullFade, while a shorter one goes through
 * ForEachFadeFrame, which stretches its steps over the table. The two calls hand over through
 * fadeInPending: fading out sets it and fading in clears it, even when there are no frames to
 * scale.
 */
#include "Modules/Audio/Public/ShortFader.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int kRampLength = 64;

    struct FadeRampStorage
    {
        float values[kRampLength];
        dynamic_array<float> view;

        // The factor is π / 64, so entry 0 is 0, entry 32 is 0.5 and entry 63 is about 0.9994. The
        // view points at the array inside the same object, so a copied or moved storage would
        // leave it pointing at the old one.
        FadeRampStorage() : view(kMemDynamicArray)
        {
            for (int i = 0; i < kRampLength; ++i)
                values[i] = 0.5f - 0.5f * std::cos(float(i) * 0.049087387f);
            view.assign_external(values, values + kRampLength);
        }
    };

    // The gains of one fade: frames n of the block, ramp positions stepping 64 / n.
    template<class Gain>
    void ForEachFadeFrame(size_t frames, Gain&& gain)
    {
        // With 16 frames the step is 4 and frame 3 sits at ramp position 12. With 48 it is about
        // 1.33, so frame 1 lies a third of the way on from entry 1.
        const float* r = GetFadeRamp().data();
        const size_t n = std::min(frames, size_t(kRampLength));
        if (n == 0)
            return;
        const float step = float(kRampLength) / float(n);
        float p = 0.0f;
        for (size_t k = 0; k < n; ++k, p += step)
        {
            const int i = std::min(int(p), kRampLength - 1);
            // On the last frame p + step comes to about 64, one past the table, hence the clamp to
            // 63.
            const int j = std::min(int(p + step), kRampLength - 1);
            gain(k, n, r, i, j, p - float(i));
        }
    }
}

namespace
{
    // A full fade: frame k of the 64 scaled by ramp entry k (fade-in) or 63 - k
    // (fade-out). A channel count known at compile time lets the loop vectorise.
    template<size_t Channels, bool Reversed>
    void ScaleFramesByRamp(const float* in, float* out, const float* r, size_t channels)
    {
        // Channels 0 stands for a count known only at run time. Each sample is read before the
        // same index is written, so in and out may be the same buffer.
        const size_t count = Channels != 0 ? Channels : channels;
        for (size_t k = 0; k < size_t(kRampLength); ++k)
        {
            const float g = r[Reversed ? size_t(kRampLength) - 1 - k : k];
            for (size_t c = 0; c < count; ++c)
                out[k * count + c] = in[k * count + c] * g;
        }
    }

    template<bool Reversed>
    void ScaleFullFade(const float* in, float* out, size_t channels)
    {
        const float* r = GetFadeRamp().data();
        switch (channels)
        {
        case 1: return ScaleFramesByRamp<1, Reversed>(in, out, r, channels);
        case 2: return ScaleFramesByRamp<2, Reversed>(in, out, r, channels);
        case 4: return ScaleFramesByRamp<4, Reversed>(in, out, r, channels);
        case 6: return ScaleFramesByRamp<6, Reversed>(in, out, r, channels);
        case 8: return ScaleFramesByRamp<8, Reversed>(in, out, r, channels);
        default: return ScaleFramesByRamp<0, Reversed>(in, out, r, channels);
        }
    }
}

const dynamic_array<float>& GetFadeRamp()
{
    // A function-local static is initialised once even when several threads arrive together.
    static FadeRampStorage s_Ramp;
    return s_Ramp.view;
}

size_t GetFadeLength(const ShortFader& fader)
{
    return size_t(fader.channels) * size_t(kRampLength);
}

void FadeOut(ShortFader& fader, const float* source, size_t sampleCount, float* destination)
{
    fader.fadeInPending = true;
    const size_t channels = std::max<size_t>(1, fader.channels);
    const size_t frames = sampleCount / channels;
    // Of 100 stereo frames the last 64 start at sample 72.
    if (frames >= size_t(kRampLength))
        return ScaleFullFade<true>(source + (frames - size_t(kRampLength)) * channels, destination, channels);
    ForEachFadeFrame(frames, [&](size_t k, size_t n, const float* r, int i, int j, float f) {
        // The ramp is read backwards: the first faded frame gets entry 63, near full level, and
        // later ones fall towards entry 0.
        const float g = r[63 - i] + (r[63 - j] - r[63 - i]) * f;
        const float* in = source + (frames - n + k) * channels;
        float* out = destination + k * channels;
        for (size_t c = 0; c < channels; ++c)
            out[c] = in[c] * g;
    });
}

void FadeIn(ShortFader& fader, float* block, size_t sampleCount)
{
    fader.fadeInPending = false;
    const size_t channels = std::max<size_t>(1, fader.channels);
    if (sampleCount / channels >= size_t(kRampLength))
    {
        // A full fade steps one ramp entry per frame with no fraction: the gains are
        // the ramp itself.
        return ScaleFullFade<false>(block, block, channels);
    }
    ForEachFadeFrame(sampleCount / channels, [&](size_t k, size_t, const float* r, int i, int j, float f) {
        const float g = r[i] + (r[j] - r[i]) * f;
        float* frame = block + k * channels;
        for (size_t c = 0; c < channels; ++c)
            frame[c] *= g;
    });
}
