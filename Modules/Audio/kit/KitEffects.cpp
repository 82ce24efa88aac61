// The kit's built-in effect units (System::createDSPByType): biquad low- and
// high-pass, echo, distortion, chorus and "SFX Reverb". Each unit keeps its state in
// the unit's plug-in data and reads its parameters at the start of every block: the
// mixer holds the system's lock while it runs the units, so parameters set from the
// main thread never change within a block. Delay lines are (re)made on the mixer
// thread when the rate, the channel count or a delay length asks for it.

#include "Modules/Audio/kit/KitEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace audiokit
{
    namespace
    {
        // Size of the per-channel state arrays below. Loops that index those arrays must stop at
        // this count, whatever the channel count of the block.
        constexpr int kMaxEffectChannels = 8;
        constexpr float kTwoPi = 6.28318530717958647692f;

        // Gets from the plug-in state back to the unit, which holds the parameters and the system.
        // The cast goes through FMOD::DSP because instance refers to that base; the static_cast
        // then steps down to the derived type.
        KitDSP* UnitOf(FMOD_DSP_STATE* state)
        {
            return static_cast<KitDSP*>(reinterpret_cast<FMOD::DSP*>(state->instance));
        }

        // Millibels to a linear gain; −10000 mB and below are silence.
        float MillibelGain(float millibels)
        {
            // For example −600 mB gives 10^(−0.3), about 0.5, and 0 mB gives exactly 1. The
            // cut-off yields a true 0 where the formula would leave 0.00001.
            return millibels <= -10000.0f ? 0.0f : std::pow(10.0f, millibels / 2000.0f);
        }

        // A zeroed float block from the kit's effect memory, made again when its size
        // changes.
        struct DelayMemory
        {
            float* data = nullptr;
            // Counted in floats, not bytes; 0 while there is no block.
            size_t floats = 0;

            // Zeroes the block only when it allocates one. On a size match the old contents stay,
            // and 2 channels of 100 frames match 1 channel of 200, so a caller whose layout
            // changed has to clear it itself.
            bool Ensure(size_t wanted)
            {
                if (data != nullptr && floats == wanted)
                    return true;
                Free(data, FMOD_MEMORY_DSP_BUFFER);
                data = static_cast<float*>(Allocate(wanted * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
                // After a failed allocation both fields read as empty, so the next call tries
                // again rather than matching the old size.
                floats = data != nullptr ? wanted : 0;
                if (data != nullptr)
                    std::memset(data, 0, wanted * sizeof(float));
                return data != nullptr;
            }
            // Has to be called before the owning state is deleted, as this struct has no
            // destructor to free the block.
            void Release()
            {
                Free(data, FMOD_MEMORY_DSP_BUFFER);
                data = nullptr;
                floats = 0;
            }
        };

        // Second-order sections of the usual cookbook form, transposed direct form II.
        // Resonance 1 is the flat (Butterworth) response.
        struct BiquadState
        {
            // Read only when the filter is designed, and a change of it doesn't trigger a new
            // design, so it must be set before the first block.
            bool highPass = false;
            // These hold the parameters of the last design. The starting values differ from the
            // default parameters and from a real rate, which forces a design on the first block.
            float cutoff = -1.0f, resonance = -1.0f;
            int rate = 0;
            float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
            // The two delay values of each channel, carried from block to block so that the filter
            // runs on without a break.
            float z1[kMaxEffectChannels] = {}, z2[kMaxEffectChannels] = {};
        };

        // Computes the coefficients from the parameters, all divided by a0 so that the sample loop
        // needs no division. The delay values are left alone, so a cutoff can move while sound is
        // playing.
        void DesignBiquad(BiquadState& f, float cutoff, float resonance, int rate)
        {
            // The values are stored as requested, before clamping. Storing the clamped ones would
            // make an out-of-range cutoff differ from its parameter, and so cause a new design, in
            // every block.
            f.cutoff = cutoff;
            f.resonance = resonance;
            f.rate = rate;
            const float nyquistBound = 0.49f * float(rate);
            // The cutoff stays just below half the sample rate, 23520 Hz at 48000, where the
            // design is still valid. The inner max keeps the upper bound from falling below the
            // lower one, which std::clamp requires.
            const float frequency = std::clamp(std::isfinite(cutoff) ? cutoff : 5000.0f, 10.0f, std::max(10.0f, nyquistBound));
            // Resonance 1 gives q = 0.707 and 10 gives 7.07; lower requests are raised to 1.
            const float q = 0.70710678f * std::clamp(std::isfinite(resonance) ? resonance : 1.0f, 1.0f, 10.0f);
            const float w0 = kTwoPi * frequency / float(rate);
            const float cosW = std::cos(w0);
            const float alpha = std::sin(w0) / (2.0f * q);
            const float a0 = 1.0f + alpha;
            if (f.highPass)
            {
                f.b0 = (1.0f + cosW) * 0.5f / a0;
                f.b1 = -(1.0f + cosW) / a0;
            }
            else
            {
                f.b0 = (1.0f - cosW) * 0.5f / a0;
                f.b1 = (1.0f - cosW) / a0;
            }
            // Both responses are symmetric, so the third feed-forward term equals the first. The
            // feedback terms below are also the same for low-pass and high-pass.
            f.b2 = f.b0;
            f.a1 = -2.0f * cosW / a0;
            f.a2 = (1.0f - alpha) / a0;
        }

        FMOD_RESULT BiquadRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
        {
            KitDSP* unit = UnitOf(state);
            BiquadState& f = *static_cast<BiquadState*>(state->plugindata);
            const int rate = unit->system->sampleRate;
            // The sines and cosines are computed only when a parameter or the rate has changed
            // since the last design.
            if (f.cutoff != unit->parameters[0] || f.resonance != unit->parameters[1] || f.rate != rate)
                DesignBiquad(f, unit->parameters[0], unit->parameters[1], rate);
            const int filtered = std::min(channels, kMaxEffectChannels);
            for (int c = 0; c < filtered; ++c)
            {
                // Works on local copies of the channel's two delay values and writes them back
                // after the block.
                float z1 = f.z1[c], z2 = f.z2[c];
                for (unsigned int i = 0; i < length; ++i)
                {
                    const float x = in[size_t(i) * channels + c];
                    const float y = f.b0 * x + z1;
                    // The order matters: z1 takes the old z2 before the next line replaces it.
                    z1 = f.b1 * x - f.a1 * y + z2;
                    z2 = f.b2 * x - f.a2 * y;
                    out[size_t(i) * channels + c] = y;
                }
                f.z1[c] = z1;
                f.z2[c] = z2;
            }
            return FMOD_OK;
        }

        // Echo: a delay line of the delay's length fed back with the decay ratio, mixed
        // as dry · input + wet · echo. A steady input and its echoes add up to as much
        // as dry + wet / (1 - decay) times the input (3 times at the defaults), which
        // would pass full scale: where the mix would pass kEchoCeiling the unit's gain
        // drops at once to hold it there and comes back to 1 over about kEchoReleaseSeconds.
        // Below the ceiling the mix is exactly the sum above.
        constexpr float kEchoCeiling = 0.98f;
        constexpr float kEchoReleaseSeconds = 0.1f;

        struct EchoState
        {
            DelayMemory line;
            // Length of the line in frames. One frame holds a sample for each channel,
            // interleaved, so the line has delayFrames × channels floats.
            uint32_t delayFrames = 0;
            int channels = 0;
            // The frame that is read and then overwritten next; it holds the input of exactly
            // delayFrames ago.
            uint32_t position = 0;
            // The gain of the peak control, kept between blocks so that its recovery doesn't
            // restart at each one.
            float gain = 1.0f;
        };

        FMOD_RESULT EchoRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
        {
            KitDSP* unit = UnitOf(state);
            EchoState& e = *static_cast<EchoState*>(state->plugindata);
            const float delayMs = std::clamp(std::isfinite(unit->parameters[0]) ? unit->parameters[0] : 500.0f, 10.0f, 5000.0f);
            // Rounded to the nearest frame: 500 ms at 48000 Hz is 24000 frames. At least one frame
            // is needed for the position to wrap.
            const uint32_t delayFrames = std::max(1u, uint32_t(delayMs * float(unit->system->sampleRate) / 1000.0f + 0.5f));
            // A changed delay or channel count restarts the line, which drops the echoes still in
            // it. The null test makes the unit try again in the block after a failed allocation.
            if (delayFrames != e.delayFrames || channels != e.channels || e.line.data == nullptr)
            {
                if (!e.line.Ensure(size_t(delayFrames) * size_t(channels)))
                    return FMOD_ERR_MEMORY;
                // Ensure keeps the old contents when the total size happens to match, so the line
                // is cleared here in any case.
                std::memset(e.line.data, 0, e.line.floats * sizeof(float));
                e.delayFrames = delayFrames;
                e.channels = channels;
                e.position = 0;
                e.gain = 1.0f;
            }
            const float decay = std::clamp(unit->parameters[1], 0.0f, 1.0f);
            const float dry = std::clamp(unit->parameters[3], 0.0f, 1.0f);
            const float wet = std::clamp(unit->parameters[4], 0.0f, 1.0f);
            // The share of the remaining distance to 1 that the gain regains per frame: about
            // 0.0002 at 48000 Hz.
            const float release = 1.0f - std::exp(-1.0f / (kEchoReleaseSeconds * float(std::max(1, unit->system->sampleRate))));
            float* line = e.line.data;
            uint32_t position = e.position;
            float gain = e.gain;
            for (unsigned int i = 0; i < length; ++i)
            {
                float* tap = line + size_t(position) * channels;
                float* frame = out + size_t(i) * channels;
                float peak = 0.0f;
                for (int c = 0; c < channels; ++c)
                {
                    const float x = in[size_t(i) * channels + c];
                    const float delayed = tap[c];
                    frame[c] = dry * x + wet * delayed;
                    // The peak is taken over all channels of the frame, so they share one gain and
                    // keep their balance.
                    peak = std::max(peak, std::fabs(frame[c]));
                    // The line gets the signal before the gain is applied, so the peak control
                    // affects the output but not the level or decay of later echoes.
                    tap[c] = x + delayed * decay;
                }
                // Recovery comes first and the ceiling second; the other way round the gain could
                // rise past the limit just set. A peak of 2 brings the gain to 0.49, which puts
                // the output at 0.98.
                gain += (1.0f - gain) * release;
                if (peak * gain > kEchoCeiling)
                    gain = kEchoCeiling / peak;
                if (gain != 1.0f)
                    for (int c = 0; c < channels; ++c)
                        frame[c] *= gain;
                if (++position == e.delayFrames)
                    position = 0;
            }
            e.position = position;
            e.gain = gain;
            return FMOD_OK;
        }

        // Distortion: a soft clipper whose drive grows with the level.
        FMOD_RESULT DistortionRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
        {
            KitDSP* unit = UnitOf(state);
            // Kept below 1 because the next line divides by 1 - level.
            const float level = std::clamp(std::isfinite(unit->parameters[0]) ? unit->parameters[0] : 0.5f, 0.0f, 0.999f);
            const float k = 2.0f * level / (1.0f - level);
            const size_t floats = size_t(length) * size_t(channels);
            // Full scale maps to itself whatever the drive, and quieter samples are lifted. At
            // level 0.5, k is 2: an input of 0.5 becomes 3 × 0.5 / 2 = 0.75, while 1 stays 1. At
            // level 0 the signal passes unchanged.
            for (size_t i = 0; i < floats; ++i)
                out[i] = (1.0f + k) * in[i] / (1.0f + k * std::fabs(in[i]));
            return FMOD_OK;
        }

        // Chorus: three taps of one delay line swept by a sine a quarter turn apart.
        struct ChorusState
        {
            DelayMemory line;
            // Length of the line in frames. It depends on the rate alone, so delay and depth can
            // change without a new line.
            uint32_t frames = 0;
            int channels = 0;
            int rate = 0;
            uint32_t position = 0;
            // Sweep angle in radians, shared by the three taps and carried across blocks so that
            // the sweep doesn't jump.
            float phase = 0.0f;
        };

        FMOD_RESULT ChorusRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
        {
            KitDSP* unit = UnitOf(state);
            ChorusState& ch = *static_cast<ChorusState*>(state->plugindata);
            const int rate = unit->system->sampleRate;
            if (ch.rate != rate || ch.channels != channels || ch.line.data == nullptr)
            {
                // The longest tap: 100 ms swept by a depth of 1, with room to interpolate.
                const uint32_t frames = uint32_t(0.2f * float(rate)) + 4;
                // At 48000 Hz this is 9604 frames, while the longest tap reaches back 9600.
                if (!ch.line.Ensure(size_t(frames) * size_t(channels)))
                    return FMOD_ERR_MEMORY;
                std::memset(ch.line.data, 0, ch.line.floats * sizeof(float));
                ch.frames = frames;
                ch.channels = channels;
                ch.rate = rate;
                ch.position = 0;
            }
            const float* p = unit->parameters;
            const float dry = std::clamp(p[0], 0.0f, 1.0f);
            const float wets[3] = {std::clamp(p[1], 0.0f, 1.0f), std::clamp(p[2], 0.0f, 1.0f), std::clamp(p[3], 0.0f, 1.0f)};
            const float delayFrames = std::clamp(std::isfinite(p[4]) ? p[4] : 40.0f, 0.1f, 100.0f) * float(rate) / 1000.0f;
            const float sweepHz = std::clamp(std::isfinite(p[5]) ? p[5] : 0.8f, 0.0f, 20.0f);
            const float depth = std::clamp(p[6], 0.0f, 1.0f);
            // The factor keeps the loop gain below 1 even at full feedback, so that what
            // circulates in the line dies away.
            const float feedback = std::clamp(p[7], -1.0f, 1.0f) * 0.99f;
            const float step = kTwoPi * sweepHz / float(rate);
            float* line = ch.line.data;
            const uint32_t frames = ch.frames;
            for (unsigned int i = 0; i < length; ++i)
            {
                float taps[3][kMaxEffectChannels] = {};
                for (int t = 0; t < 3; ++t)
                {
                    // By default the delay is 1920 frames at 48000 Hz and depth 0.03 moves it by
                    // about 58 either way. The minimum of one frame keeps the tap off the frame at
                    // the write position, which hasn't been written yet and still holds the oldest
                    // sound.
                    const float delay = std::max(1.0f, delayFrames * (1.0f + depth * std::sin(ch.phase + float(t) * kTwoPi * 0.25f)));
                    float readAt = float(ch.position) - delay;
                    while (readAt < 0.0f)
                        readAt += float(frames);
                    // The remainder is needed even after the wrap above: a tiny negative position
                    // plus frames can round to exactly frames, one past the end.
                    const uint32_t a = uint32_t(readAt) % frames;
                    const uint32_t b = (a + 1) % frames;
                    const float fraction = readAt - std::floor(readAt);
                    // Blends two neighbouring frames linearly by the fractional position;
                    // whole-frame steps would be audible as the delay sweeps.
                    for (int c = 0; c < std::min(channels, kMaxEffectChannels); ++c)
                        taps[t][c] = line[size_t(a) * channels + c] * (1.0f - fraction) + line[size_t(b) * channels + c] * fraction;
                }
                float* write = line + size_t(ch.position) * channels;
                for (int c = 0; c < channels; ++c)
                {
                    const float x = in[size_t(i) * channels + c];
                    if (c >= kMaxEffectChannels)
                    {
                        write[c] = x;
                        continue;
                    }
                    // Only the first tap feeds back; the other two are heard but don't enter the
                    // line again.
                    write[c] = x + feedback * taps[0][c];
                    out[size_t(i) * channels + c] = dry * x + wets[0] * taps[0][c] + wets[1] * taps[1][c] + wets[2] * taps[2][c];
                }
                if (++ch.position == frames)
                    ch.position = 0;
                ch.phase += step;
                // Keeps the angle small, since a float that kept growing would lose the precision
                // of the small steps.
                if (ch.phase > kTwoPi)
                    ch.phase -= kTwoPi;
            }
            return FMOD_OK;
        }

        // "SFX Reverb": per channel, a pre-delay line that gives the early reflections
        // and, after the reverb delay, feeds four damped comb filters and two all-pass
        // stages; room, room HF and room LF shape what enters the room.
        constexpr float kCombMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
        constexpr float kAllPassMs[2] = {5.0f, 1.7f};
        // A little longer than the 0.4 s the two delays can add up to, so a tap stays shorter than
        // the line.
        constexpr float kMaxPreDelaySeconds = 0.41f; // reflections delay (0.3 s) plus reverb delay (0.1 s)

        struct ReverbState
        {
            // One block for all lines. Each channel has a stretch of channelFloats floats, holding
            // the pre-delay line, then the four combs, then the two all-passes.
            DelayMemory memory;
            int channels = 0;
            int rate = 0;
            uint32_t preFrames = 0;
            uint32_t combFrames[4] = {};
            uint32_t allPassFrames[2] = {};
            size_t channelFloats = 0;
            // Shared by all channels, whose pre-delay lines run in step; combs and all-passes keep
            // positions per channel.
            uint32_t prePosition = 0;
            uint32_t combPosition[kMaxEffectChannels][4] = {};
            uint32_t allPassPosition[kMaxEffectChannels][2] = {};
            // The combs' damping filters, and below them the low-pass states that split off the
            // high and low shelves. All carry over between blocks.
            float combDamp[kMaxEffectChannels][4] = {};
            float hfLow[kMaxEffectChannels] = {};
            float lfLow[kMaxEffectChannels] = {};
        };

        // Sets the line lengths and memory for a channel count and rate, and does nothing while
        // both stay the same. The layout sized here must match the pointer walk in ReverbRead.
        bool PrepareReverb(ReverbState& r, int channels, int rate)
        {
            if (r.memory.data != nullptr && r.channels == channels && r.rate == rate)
                return true;
            // Storing these before the allocation does no harm if it fails: the data pointer is
            // then null, so the test above fails and the next block tries again.
            r.channels = channels;
            r.rate = rate;
            r.preFrames = uint32_t(kMaxPreDelaySeconds * float(rate)) + 1;
            size_t floats = r.preFrames;
            for (int i = 0; i < 4; ++i)
            {
                // Each channel's combs a little longer than the last, for width.
                r.combFrames[i] = uint32_t(kCombMs[i] * float(rate) / 1000.0f) + 1;
                // Room for the per-channel stretch of 23 frames per channel index. The last
                // processed channel adds 7 × 23 = 161 of the 184 reserved.
                floats += r.combFrames[i] + 23 * kMaxEffectChannels;
            }
            for (int i = 0; i < 2; ++i)
            {
                r.allPassFrames[i] = uint32_t(kAllPassMs[i] * float(rate) / 1000.0f) + 1;
                floats += r.allPassFrames[i];
            }
            r.channelFloats = floats;
            if (!r.memory.Ensure(floats * size_t(channels)))
                return false;
            r.prePosition = 0;
            std::memset(r.combPosition, 0, sizeof(r.combPosition));
            std::memset(r.allPassPosition, 0, sizeof(r.allPassPosition));
            std::memset(r.combDamp, 0, sizeof(r.combDamp));
            std::memset(r.hfLow, 0, sizeof(r.hfLow));
            std::memset(r.lfLow, 0, sizeof(r.lfLow));
            return true;
        }

        FMOD_RESULT ReverbRead(FMOD_DSP_STATE* state, float* in, float* out, unsigned int length, int channels, int)
        {
            KitDSP* unit = UnitOf(state);
            ReverbState& r = *static_cast<ReverbState*>(state->plugindata);
            const int rate = unit->system->sampleRate;
            if (!PrepareReverb(r, channels, rate))
                return FMOD_ERR_MEMORY;
            const float* p = unit->parameters;
            const float dryGain = MillibelGain(std::clamp(p[0], -10000.0f, 0.0f));
            const float roomGain = MillibelGain(std::clamp(p[1], -10000.0f, 0.0f));
            const float roomHFGain = MillibelGain(std::clamp(p[2], -10000.0f, 0.0f));
            const float decayTime = std::clamp(std::isfinite(p[3]) ? p[3] : 1.0f, 0.1f, 20.0f);
            const float decayHFRatio = std::clamp(std::isfinite(p[4]) ? p[4] : 0.5f, 0.1f, 2.0f);
            const float reflectionsGain = MillibelGain(std::clamp(p[5], -10000.0f, 1000.0f));
            const float reflectionsDelay = std::clamp(std::isfinite(p[6]) ? p[6] : 0.0f, 0.0f, 0.3f);
            const float reverbGain = MillibelGain(std::clamp(p[7], -10000.0f, 2000.0f));
            const float reverbDelay = std::clamp(std::isfinite(p[8]) ? p[8] : 0.04f, 0.0f, 0.1f);
            const float diffusion = std::clamp(p[9], 0.0f, 100.0f) / 100.0f;
            const float density = std::clamp(p[10], 0.0f, 100.0f) / 100.0f;
            const float hfReference = std::clamp(std::isfinite(p[11]) ? p[11] : 5000.0f, 20.0f, 20000.0f);
            const float roomLFGain = MillibelGain(std::clamp(p[12], -10000.0f, 0.0f));
            const float lfReference = std::clamp(std::isfinite(p[13]) ? p[13] : 250.0f, 20.0f, 10000.0f);

            // Coefficients of one-pole low-passes at the two reference frequencies. For 5000 Hz at
            // 48000 Hz this is about 0.48 of the difference per sample.
            const float hfCoefficient = 1.0f - std::exp(-kTwoPi * hfReference / float(rate));
            const float lfCoefficient = 1.0f - std::exp(-kTwoPi * lfReference / float(rate));
            // High frequencies decay over decayTime × ratio: the comb's damping pole.
            const float damping = std::clamp(0.4f / decayHFRatio - 0.2f, 0.0f, 0.9f);
            // Full diffusion gives 0.7, none gives 0.3.
            const float allPassGain = 0.3f + 0.4f * diffusion;
            const uint32_t reflectionsTap = uint32_t(reflectionsDelay * float(rate));
            // The late tap counts from the input, so it includes the reflections delay and can't
            // come before the early tap.
            const uint32_t lateTap = uint32_t((reflectionsDelay + reverbDelay) * float(rate));
            // Lower density shortens the combs (a sparser late tail).
            const float combScale = 0.6f + 0.4f * density;

            const int processed = std::min(channels, kMaxEffectChannels);
            for (int c = 0; c < processed; ++c)
            {
                // Walks the channel's stretch in the order PrepareReverb sized it. The cursor
                // advances by the reserved length of each comb, not the length in use, so density
                // can change without moving the lines.
                float* pre = r.memory.data + r.channelFloats * size_t(c);
                float* combs[4];
                float* allPasses[2];
                uint32_t combLength[4];
                float combFeedback[4];
                float* cursor = pre + r.preFrames;
                for (int k = 0; k < 4; ++k)
                {
                    combs[k] = cursor;
                    cursor += r.combFrames[k] + 23 * kMaxEffectChannels;
                    // At 48000 Hz the first comb has 1426 frames. At full density channel 0 uses
                    // all of them and channel 1 uses 1449; at density 0 channel 0 uses 855.
                    combLength[k] = std::max(1u, uint32_t(float(r.combFrames[k]) * combScale) + 23u * uint32_t(c));
                    const float seconds = float(combLength[k]) / float(rate);
                    // Chosen so that the sound has fallen by 60 dB, to a thousandth, after
                    // decayTime, whatever the comb's length. A loop of 1426 frames lasts 0.0297 s,
                    // which for a decay of 1 s gives a feedback of about 0.81.
                    combFeedback[k] = std::pow(10.0f, -3.0f * seconds / decayTime);
                }
                for (int k = 0; k < 2; ++k)
                {
                    allPasses[k] = cursor;
                    cursor += r.allPassFrames[k];
                }
                // Each channel starts from the same stored position and moves its own copy; only
                // the last one writes it back, or the next channel would start a block too far on.
                uint32_t prePosition = r.prePosition;
                for (unsigned int i = 0; i < length; ++i)
                {
                    const float x = in[size_t(i) * channels + c];
                    // What enters the room: its level, its high and low shelves.
                    r.hfLow[c] += hfCoefficient * (x - r.hfLow[c]);
                    // The low part passes and the rest, above the reference, is scaled. With a
                    // gain of 1 the two add up to the input again.
                    float room = r.hfLow[c] + roomHFGain * (x - r.hfLow[c]);
                    r.lfLow[c] += lfCoefficient * (room - r.lfLow[c]);
                    room = (room - r.lfLow[c]) + roomLFGain * r.lfLow[c];
                    room *= roomGain;
                    // Written before the taps are read, so a delay of 0 picks up the current
                    // sample.
                    pre[prePosition] = room;
                    // Adding preFrames before subtracting keeps the unsigned result from going
                    // below zero. With 100 frames, position 10 and a tap of 30, it reads frame 80.
                    const float early = pre[(prePosition + r.preFrames - reflectionsTap) % r.preFrames];
                    const float lateInput = pre[(prePosition + r.preFrames - lateTap) % r.preFrames];
                    if (++prePosition == r.preFrames)
                        prePosition = 0;
                    float late = 0.0f;
                    for (int k = 0; k < 4; ++k)
                    {
                        uint32_t& position = r.combPosition[c][k];
                        // The wrap is tested before the access rather than after the step, because
                        // a lower density may have shortened the comb since the last block and
                        // left the position past its end.
                        if (position >= combLength[k])
                            position = 0;
                        const float delayed = combs[k][position];
                        // The low-pass sits inside the loop, so high frequencies lose a little
                        // more on each pass and die away sooner.
                        r.combDamp[c][k] = delayed * (1.0f - damping) + r.combDamp[c][k] * damping;
                        combs[k][position] = lateInput + r.combDamp[c][k] * combFeedback[k];
                        late += delayed;
                        ++position;
                    }
                    // Averages the four combs, so that their sum isn't four times as loud.
                    late *= 0.25f;
                    for (int k = 0; k < 2; ++k)
                    {
                        uint32_t& position = r.allPassPosition[c][k];
                        const float delayed = allPasses[k][position];
                        // The delayed sample was read before this write. The next line still needs
                        // late as it entered the stage, so it is replaced last.
                        allPasses[k][position] = late + delayed * allPassGain;
                        late = delayed - late * allPassGain;
                        if (++position == r.allPassFrames[k])
                            position = 0;
                    }
                    out[size_t(i) * channels + c] = dryGain * x + reflectionsGain * early + reverbGain * late;
                }
                if (c == processed - 1)
                    r.prePosition = prePosition;
            }
            return FMOD_OK;
        }

        template<class State>
        FMOD_RESULT CreateState(FMOD_DSP_STATE* state)
        {
            // Allocates the state alone. The delay lines come with the first block, once the
            // channel count is known.
            state->plugindata = New<State>(FMOD_MEMORY_NORMAL);
            return state->plugindata != nullptr ? FMOD_OK : FMOD_ERR_MEMORY;
        }

        FMOD_RESULT CreateHighPass(FMOD_DSP_STATE* state)
        {
            const FMOD_RESULT result = CreateState<BiquadState>(state);
            // The flag has to be set here: both filters share BiquadRead, and only this flag tells
            // them apart.
            if (result == FMOD_OK)
                static_cast<BiquadState*>(state->plugindata)->highPass = true;
            return result;
        }

        template<class State>
        FMOD_RESULT ReleaseState(FMOD_DSP_STATE* state)
        {
            State* s = static_cast<State*>(state->plugindata);
            // States with delay memory give it back before they are deleted, or the block would be
            // lost. BiquadState keeps its values inline and has nothing to release; the reverb
            // differs only in the name of its member.
            if constexpr (!std::is_same_v<State, BiquadState>)
            {
                if (s != nullptr)
                {
                    if constexpr (std::is_same_v<State, ReverbState>)
                        s->memory.Release();
                    else
                        s->line.Release();
                }
            }
            Delete(s, FMOD_MEMORY_NORMAL);
            state->plugindata = nullptr;
            return FMOD_OK;
        }
    }

    // Fills in the callbacks and the default parameters for a type. The parameters array needs at
    // least 14 slots, as many as the reverb sets. For an unknown type it returns false, with the
    // parameters untouched and the description holding little more than a version.
    bool DescribeBuiltinUnit(FMOD_DSP_TYPE type, FMOD_DSP_DESCRIPTION& description, float* parameters)
    {
        // Clears all callbacks first, so those a type doesn't set stay null. That includes the
        // parameter callbacks, which makes DSP::setParameter store values in the unit's own array.
        description = FMOD_DSP_DESCRIPTION{};
        description.version = 0x00010000;
        // Writes the values from index 0 in the order the read functions expect. Slots past the
        // end of the list are left as they were.
        auto set = [parameters](std::initializer_list<float> values) {
            int index = 0;
            for (float value : values)
                parameters[index++] = value;
        };
        switch (type)
        {
            case FMOD_DSP_TYPE_LOWPASS:
                CopyName(description.name, 32, "Lowpass");
                description.create = CreateState<BiquadState>;
                description.release = ReleaseState<BiquadState>;
                description.read = BiquadRead;
                set({5000.0f, 1.0f});
                return true;
            case FMOD_DSP_TYPE_HIGHPASS:
                CopyName(description.name, 32, "Highpass");
                description.create = CreateHighPass;
                description.release = ReleaseState<BiquadState>;
                description.read = BiquadRead;
                set({5000.0f, 1.0f});
                return true;
            case FMOD_DSP_TYPE_ECHO:
                CopyName(description.name, 32, "Echo");
                description.create = CreateState<EchoState>;
                description.release = ReleaseState<EchoState>;
                description.read = EchoRead;
                set({500.0f, 0.5f, 0.0f, 1.0f, 1.0f});
                return true;
            case FMOD_DSP_TYPE_DISTORTION:
                CopyName(description.name, 32, "Distortion");
                // The clipper keeps nothing between blocks, so it has no create or release
                // callback.
                description.read = DistortionRead;
                set({0.5f});
                return true;
            case FMOD_DSP_TYPE_CHORUS:
                CopyName(description.name, 32, "Chorus");
                description.create = CreateState<ChorusState>;
                description.release = ReleaseState<ChorusState>;
                description.read = ChorusRead;
                set({0.5f, 0.5f, 0.5f, 0.5f, 40.0f, 0.8f, 0.03f, 0.0f});
                return true;
            case FMOD_DSP_TYPE_SFXREVERB:
                CopyName(description.name, 32, "SFX Reverb");
                // With the defaults set below, the room level is at its −10000 mB floor, so
                // nothing enters the room and the unit passes the dry signal at gain 1 until that
                // parameter is raised.
                description.create = CreateState<ReverbState>;
                description.release = ReleaseState<ReverbState>;
                description.read = ReverbRead;
                set({0.0f, -10000.0f, 0.0f, 1.0f, 0.5f, -10000.0f, 0.02f, 0.0f, 0.04f, 100.0f, 100.0f, 5000.0f, 0.0f, 250.0f});
                return true;
            default:
                return false;
        }
    }
}
