// The audio kit's mixer and the start of the voices it mixes (System::playSound and
// playDSP). One block: voices are resampled (linear) and panned into their group's
// sub-mix, the groups run their unit chains and fold into their parents, children
// first, and the master group's result is the output. The voices, channel groups,
// effect units and reverb zones themselves are KitChannel.cpp, KitChannelGroup.cpp,
// KitDSP.cpp and KitReverb.cpp.

#include "Modules/Audio/kit/KitInternal.h"

#include "Modules/Audio/kit/KitMixer_local.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace audiokit
{
    namespace
    {
        // Upper limit on how many unit frames one output frame may consume. playDSP sizes the feed
        // buffer with it and MixFeedVoice clamps its step to it, so the two uses must stay in
        // agreement.
        constexpr uint32_t kMaxFeedStep = 4;

        // Turns one stored sample into a float. The index counts samples, not frames, so callers
        // multiply by the channel count first. Integer formats are divided by two to the power of
        // (bits - 1): in 16 bits, -32768 becomes -1.0 and 16384 becomes 0.5. The format is a
        // template argument, so the inner loops carry no branch per sample.
        template<FMOD_SOUND_FORMAT F>
        inline float ReadSample(const uint8_t* data, size_t index)
        {
            if constexpr (F == FMOD_SOUND_FORMAT_PCM8)
                return float(int8_t(data[index])) * (1.0f / 128.0f);
            else if constexpr (F == FMOD_SOUND_FORMAT_PCM16)
            {
                int16_t value;
                // Copied rather than cast because the data is a plain byte array, which need not
                // be aligned or typed for the sample.
                std::memcpy(&value, data + index * 2, 2);
                return float(value) * (1.0f / 32768.0f);
            }
            else if constexpr (F == FMOD_SOUND_FORMAT_PCM24)
            {
                const uint8_t* p = data + index * 3;
                // The three bytes, lowest first, go into the top 24 bits, and the shift back down
                // carries the sign along: FF FF FF becomes FFFFFF00 and then -1, not 16777215.
                const int32_t value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                return float(value) * (1.0f / 8388608.0f);
            }
            else if constexpr (F == FMOD_SOUND_FORMAT_PCM32)
            {
                int32_t value;
                std::memcpy(&value, data + index * 4, 4);
                return float(value) * (1.0f / 2147483648.0f);
            }
            else
            {
                // Float samples pass through without scaling or clamping, so they may lie outside
                // -1 to 1.
                float value;
                std::memcpy(&value, data + index * 4, 4);
                return value;
            }
        }

        // What one voice mixes this block: its samples seen as frames [first, first +
        // count) of the sound, its loop and the gain of each (source, output) pair.
        struct VoiceMix
        {
            // Points at frame first, not at frame 0 of the sound, so readers subtract first from a
            // position before indexing.
            const uint8_t* data;
            uint32_t first;
            uint32_t count;
            // Length of the whole sound, which may be longer than the view. It decides where a
            // voice that does not loop ends.
            uint32_t frames;
            uint32_t loopStart;
            // Inclusive, like the sound's own loopEnd, so one past the loop is loopEnd + 1.
            uint32_t loopEnd;
            bool loop;
            int sourceChannels;
            int outputChannels;
            // Row is the source channel, column the output channel; both counts have to stay
            // within 8.
            float gains[8][8];
        };

        // Mixes frames from pos on into out (outputChannels interleaved) until either
        // the frame count is done, the view ends or the sound ends. Answers the frames
        // written; sets ended at the end of a sound that does not loop.
        template<FMOD_SOUND_FORMAT F>
        int MixFrames(const VoiceMix& v, double& pos, double step, float* out, int frames, bool& ended)
        {
            const int sc = v.sourceChannels;
            const int oc = v.outputChannels;
            const uint32_t viewEnd = v.first + v.count; // one past the last frame held
            // One past the last frame that may be played before the voice wraps or ends.
            const uint32_t playEnd = v.loop ? v.loopEnd + 1 : v.frames;
            int done = 0;
            while (done < frames)
            {
                // Fast stretch: both interpolation frames lie inside the view and before
                // the loop end or the sound's end.
                const uint32_t safe = std::min(viewEnd, playEnd);
                // Interpolation reads index and index + 1, so the position has to stay below the
                // last frame. With safe = 100 the limit is 99: index is at most 98 and its
                // neighbour at most 99. The test for zero keeps the unsigned subtraction from
                // wrapping.
                const double fastLimit = safe >= 1 ? double(safe - 1) : 0.0;
                if (pos >= double(v.first) && pos < fastLimit && step >= 0.0)
                {
                    int n = frames - done;
                    // Number of steps until the position reaches the limit. From 97.5 with a step
                    // of 0.5 and a limit of 99, that is 3 frames: 97.5, 98 and 98.5. A step of 0
                    // never gets there, so the whole request is mixed from one point.
                    if (step > 0.0)
                        n = std::min<int>(n, int(std::ceil((fastLimit - pos) / step)));
                    const uint8_t* data = v.data;
                    const double base = double(v.first);
                    // The two commonest layouts have loops of their own, which skip the gain
                    // matrix. They have to give the same result as the general loop below.
                    if (sc == 1 && oc == 2)
                    {
                        const float gl = v.gains[0][0], gr = v.gains[0][1];
                        for (int i = 0; i < n; ++i)
                        {
                            const double local = pos - base;
                            const size_t index = size_t(local);
                            const float frac = float(local - double(index));
                            const float a = ReadSample<F>(data, index);
                            const float s = a + (ReadSample<F>(data, index + 1) - a) * frac;
                            out[0] += s * gl;
                            out[1] += s * gr;
                            out += 2;
                            pos += step;
                        }
                    }
                    else if (sc == 2 && oc == 2)
                    {
                        // Only the diagonal is read, because FillGains leaves the cross gains at
                        // zero for a two-channel source on two outputs.
                        const float gl = v.gains[0][0], gr = v.gains[1][1];
                        for (int i = 0; i < n; ++i)
                        {
                            const double local = pos - base;
                            const size_t index = size_t(local);
                            const float frac = float(local - double(index));
                            const float l0 = ReadSample<F>(data, index * 2), r0 = ReadSample<F>(data, index * 2 + 1);
                            const float l = l0 + (ReadSample<F>(data, index * 2 + 2) - l0) * frac;
                            const float r = r0 + (ReadSample<F>(data, index * 2 + 3) - r0) * frac;
                            out[0] += l * gl;
                            out[1] += r * gr;
                            out += 2;
                            pos += step;
                        }
                    }
                    else
                    {
                        // Any other layout: each source channel is interpolated once and then
                        // added to every output through its row of gains.
                        for (int i = 0; i < n; ++i)
                        {
                            const double local = pos - base;
                            const size_t index = size_t(local);
                            const float frac = float(local - double(index));
                            for (int c = 0; c < sc; ++c)
                            {
                                const float a = ReadSample<F>(data, index * size_t(sc) + size_t(c));
                                const float s = a + (ReadSample<F>(data, (index + 1) * size_t(sc) + size_t(c)) - a) * frac;
                                for (int o = 0; o < oc; ++o)
                                    out[o] += s * v.gains[c][o];
                            }
                            out += oc;
                            pos += step;
                        }
                    }
                    done += n;
                    // Tests everything again from the top, since the stretch may have stopped at
                    // the limit with frames still to mix.
                    continue;
                }
                // One frame at a boundary: the loop wraps, the sound ends or the view ends.
                if (pos < double(v.first) || pos >= double(viewEnd))
                    return done; // the caller refills the view
                // From here the position lies inside the view but its neighbour may not, so a
                // single frame is mixed with the neighbour chosen by hand.
                const uint32_t index = uint32_t(pos);
                uint32_t next = index + 1;
                // At the loop's last frame the neighbour is the loop's first one, so the seam is
                // interpolated too. With a loop from 10 to 99 and a position of 99.25, the result
                // is three quarters of frame 99 and one quarter of frame 10.
                if (v.loop && next > v.loopEnd)
                    next = v.loopStart;
                // A neighbour past the sound or outside the view cannot be read, so the frame is
                // blended with itself and its value is held. After a wrap the neighbour can also
                // lie before a stream's window, hence the test against first.
                if (next >= v.frames || next < v.first || next >= viewEnd)
                    next = index;
                const float frac = float(pos - double(index));
                for (int c = 0; c < sc; ++c)
                {
                    const float a = ReadSample<F>(v.data, size_t(index - v.first) * size_t(sc) + size_t(c));
                    const float b = ReadSample<F>(v.data, size_t(next - v.first) * size_t(sc) + size_t(c));
                    const float s = a + (b - a) * frac;
                    for (int o = 0; o < oc; ++o)
                        out[o] += s * v.gains[c][o];
                }
                out += oc;
                ++done;
                pos += step;
                if (v.loop)
                {
                    // Subtracting the span keeps the fraction: in a loop from 10 to 99 the span is
                    // 90, and 100.25 becomes 10.25. It repeats because one step can be longer than
                    // a short loop.
                    const double span = double(v.loopEnd + 1) - double(v.loopStart);
                    while (pos >= double(v.loopEnd + 1) && span > 0.0)
                        pos -= span;
                }
                else if (pos >= double(v.frames))
                {
                    ended = true;
                    return done;
                }
            }
            return done;
        }

        // Picks the format once per call, so that MixFrames runs in a version compiled for it. A
        // format without a reader ends the voice at once instead of reading its bytes wrongly.
        int MixAny(FMOD_SOUND_FORMAT format, const VoiceMix& v, double& pos, double step, float* out, int frames, bool& ended)
        {
            switch (format)
            {
            case FMOD_SOUND_FORMAT_PCM8: return MixFrames<FMOD_SOUND_FORMAT_PCM8>(v, pos, step, out, frames, ended);
            case FMOD_SOUND_FORMAT_PCM16: return MixFrames<FMOD_SOUND_FORMAT_PCM16>(v, pos, step, out, frames, ended);
            case FMOD_SOUND_FORMAT_PCM24: return MixFrames<FMOD_SOUND_FORMAT_PCM24>(v, pos, step, out, frames, ended);
            case FMOD_SOUND_FORMAT_PCM32: return MixFrames<FMOD_SOUND_FORMAT_PCM32>(v, pos, step, out, frames, ended);
            case FMOD_SOUND_FORMAT_PCMFLOAT: return MixFrames<FMOD_SOUND_FORMAT_PCMFLOAT>(v, pos, step, out, frames, ended);
            default: ended = true; return 0;
            }
        }

        // Product of the pitches from this group up to the top: 1.5 inside a parent of 0.5 gives
        // 0.75. No group at all gives 1.
        float GroupPitch(const KitGroup* group)
        {
            float pitch = 1.0f;
            for (; group != nullptr; group = group->parent)
                pitch *= group->pitch;
            return pitch;
        }

        void FillGains(const KitChannel* c, int sourceChannels, int outputChannels, float (&gains)[8][8])
        {
            // Pairs not set below have to be silent, because the general loop of MixFrames and
            // MixFeedVoice add every pair.
            std::memset(gains, 0, sizeof(gains));
            const float gain = VoiceGain(c);
            // panLevel blends from the voice's own pan (0) to the one computed from its place (1).
            // With pan 0, pan3D 0.8 and panLevel 0.5 the result is 0.4.
            float pan = c->is3D ? c->pan + (c->pan3D - c->pan) * c->panLevel : c->pan;
            pan = std::clamp(pan, -1.0f, 1.0f);
            if (outputChannels == 1)
            {
                // A mono output gets the average of the source channels, so channels that are all
                // at full level do not add up past the voice's gain. Pan has no effect here.
                for (int s = 0; s < sourceChannels; ++s)
                    gains[s][0] = gain / float(sourceChannels);
                return;
            }
            if (sourceChannels == 1)
            {
                // Constant-power pan: -1 to 1 maps to an angle from 0 to a quarter turn. In the
                // centre both sides get about 0.707 of the gain, and the squares of the two gains
                // always add up to the same power. With more than two outputs only the first two
                // are used.
                const float angle = (pan + 1.0f) * 0.78539816f;
                gains[0][0] = gain * std::cos(angle);
                gains[0][1] = gain * std::sin(angle);
                return;
            }
            if (sourceChannels == 2)
            {
                // For a stereo source pan acts as a balance: it lowers the opposite side and never
                // raises or mixes the other. Pan 0.25 gives left 0.75 and right 1, and the centre
                // leaves both at full gain, unlike the mono case.
                gains[0][0] = gain * (pan > 0.0f ? 1.0f - pan : 1.0f);
                gains[1][1] = gain * (pan < 0.0f ? 1.0f + pan : 1.0f);
                return;
            }
            // Wider sources are dealt out over the outputs in turn, without pan: six channels on
            // two outputs put 0, 2 and 4 on the first and 1, 3 and 5 on the second.
            for (int s = 0; s < sourceChannels; ++s)
                gains[s][s % outputChannels] = gain;
        }

        // Lists the groups breadth first from the master, so a parent comes before its children.
        // MixBlock walks the list backwards and depends on this. A group that cannot be reached
        // from the master is not mixed.
        void RebuildOrder(KitSystem* system)
        {
            system->mixOrder.clear();
            // Leaves orderDirty set, so the next block tries again.
            if (system->master == nullptr)
                return;
            system->mixOrder.push_back(system->master);
            // The list grows while it is walked, so it is indexed and its size read anew each
            // time; an iterator would be invalidated by push_back.
            for (size_t i = 0; i < system->mixOrder.size(); ++i)
            {
                for (KitGroup* child : system->mixOrder[i]->children)
                    system->mixOrder.push_back(child);
            }
            system->orderDirty = false;
        }

        // Runs the units in place over buffer, each one hearing the result of the one before.
        // scratch must be another buffer of at least the same size.
        void RunChain(Vector<KitDSP*>& chain, float* buffer, float* scratch, unsigned int frames, int channels)
        {
            const size_t floats = size_t(frames) * size_t(channels);
            for (KitDSP* dsp : chain)
            {
                if (!dsp->bypass && dsp->active && dsp->description.read != nullptr)
                {
                    // The unit reads the copy and writes into buffer. A unit that writes nothing
                    // therefore leaves the sound as it was.
                    std::memcpy(scratch, buffer, floats * sizeof(float));
                    const auto start = std::chrono::steady_clock::now();
                    dsp->description.read(&dsp->state, scratch, buffer, frames, channels, channels);
                    // Adds up over the block; MixBlock turns the sum into mixShare and clears it.
                    dsp->blockNanoseconds +=
                        uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
                }
                // Its output connection's mix, also past a unit that changes nothing.
                if (dsp->outputMix != 1.0f)
                {
                    for (size_t k = 0; k < floats; ++k)
                        buffer[k] *= dsp->outputMix;
                }
            }
        }

        // Refills a user stream's window so that it holds the frame at pos.
        void RefillUserStream(KitSound* sound, uint32_t frame)
        {
            // A window that goes on exactly where the last one stopped needs no seek. After frames
            // 4096 to 8191, frame 8192 is simply read on, while a jump to frame 0 calls the
            // position callback first.
            if (frame != sound->windowStart + sound->windowFrames && sound->pcmSetPosition != nullptr)
                sound->pcmSetPosition(sound->Handle(), 0, frame, FMOD_TIMEUNIT_PCM);
            sound->windowStart = frame;
            uint32_t frames = sound->decodeFrames;
            // Shortens the window at the end of a sound of known length: with 10000 frames and a
            // decode size of 4096, a window at 8192 holds 1808. The inner minimum keeps the
            // subtraction from wrapping for a frame past the end, which yields an empty window. A
            // length of 0 means unknown, and the full size is asked for.
            if (sound->frames != 0)
                frames = std::min(frames, sound->frames - std::min(frame, sound->frames));
            sound->windowFrames = frames;
            // A reader that has nothing yet (or fails) leaves silence, not the last window.
            if (frames != 0)
            {
                std::memset(sound->data.data(), 0, size_t(frames) * sound->BytesPerFrame());
                sound->pcmRead(sound->Handle(), sound->data.data(), frames * sound->BytesPerFrame());
            }
        }

        // A unit of its own channel count and rate (the voice's frequency) feeding a
        // voice: pulls what the resampler needs, interpolates linearly and pans like a
        // sound of that many channels.
        void MixFeedVoice(KitSystem* system, KitChannel* c, KitDSP* dsp, float* out, unsigned int offset, unsigned int end)
        {
            const int channels = dsp->description.channels;
            const int outputChannels = system->outputChannels;
            const unsigned int frames = end - offset;
            if (frames == 0)
                return;
            // A voice without a usable frequency runs at the output rate.
            const double rate = double(c->frequency > 0.0f ? c->frequency : float(system->sampleRate)) * double(GroupPitch(c->group));
            const double step = std::clamp(rate / double(system->sampleRate), 0.0, double(kMaxFeedStep));
            // The last output frame sits at feedPosition + (frames - 1) * step and needs the unit
            // frame below it and the next one, hence the 2. From 0.5 with 1024 frames and a step
            // of 1, that is floor(1023.5) + 2 = 1025 frames.
            const uint32_t needed =
                std::min(dsp->feedCapacity, uint32_t(std::floor(dsp->feedPosition + double(frames - 1) * step)) + 2);
            if (needed > dsp->feedHeld)
            {
                // New frames go behind those left over from the last block, so the unit's output
                // stays continuous across blocks.
                float* at = dsp->feedFrames + size_t(dsp->feedHeld) * size_t(channels);
                const uint32_t pulled = needed - dsp->feedHeld;
                // The same memory is handed over as input and output, so zeroing it gives the unit
                // a silent input and leaves silence if it writes nothing.
                std::memset(at, 0, size_t(pulled) * size_t(channels) * sizeof(float));
                dsp->description.read(&dsp->state, at, at, pulled, channels, channels);
                dsp->feedHeld = needed;
            }
            float gains[8][8];
            FillGains(c, channels, outputChannels, gains);
            const float* in = dsp->feedFrames;
            double position = dsp->feedPosition;
            for (unsigned int k = 0; k < frames; ++k, position += step)
            {
                // Both indices stop at the last frame held, which repeats it instead of reading
                // past the feed. needed is at least 2, so feedHeld - 1 cannot wrap.
                const uint32_t i = std::min(uint32_t(position), dsp->feedHeld - 1);
                const uint32_t j = std::min(i + 1, dsp->feedHeld - 1);
                const float f = float(position - double(uint32_t(position)));
                float* o = out + size_t(offset + k) * size_t(outputChannels);
                for (int s = 0; s < channels; ++s)
                {
                    const float a = in[size_t(i) * size_t(channels) + size_t(s)];
                    const float v = a + (in[size_t(j) * size_t(channels) + size_t(s)] - a) * f;
                    for (int ch = 0; ch < outputChannels; ++ch)
                        o[ch] += v * gains[s][ch];
                }
            }
            // Whole frames behind the position are finished with. At a step of 1 from position 0,
            // 1025 frames are held and 1024 used, so one stays as the next block's first. At a
            // step of 4, 4094 are held but the position reaches 4096: all are used, and the other
            // 2 remain in feedPosition as frames to skip.
            const uint32_t used = std::min(dsp->feedHeld, uint32_t(position));
            // Source and target can overlap, so this has to be memmove.
            std::memmove(dsp->feedFrames, dsp->feedFrames + size_t(used) * size_t(channels), size_t(dsp->feedHeld - used) * size_t(channels) * sizeof(float));
            dsp->feedHeld -= used;
            dsp->feedPosition = position - double(used);
        }

        // Adds one voice's share of the block to out, between its start and end clocks. An
        // inaudible voice adds nothing, but one that plays a sound still moves on, so that it is
        // in the right place when it becomes real again.
        void MixVoice(KitSystem* system, KitChannel* c, float* out, uint64_t blockStart, bool audible)
        {
            const unsigned int length = system->blockLength;
            const uint64_t start = c->StartClock();
            // Due in a later block; neither the position nor the unit moves until then.
            if (start >= blockStart + length)
                return;
            // Sample-exact start inside the block: with blockStart 4096 and a start clock of 4296
            // the voice begins at frame 200. A start clock of 0 or in the past means the block's
            // first frame.
            unsigned int offset = start > blockStart ? unsigned(start - blockStart) : 0;
            unsigned int end = length;
            const uint64_t endClock = c->EndClock();
            // An end clock of 0 means that none is set.
            if (endClock != 0)
            {
                if (endClock <= blockStart + offset)
                {
                    c->ended.store(true, std::memory_order_release);
                    return;
                }
                if (endClock < blockStart + length)
                    end = unsigned(endClock - blockStart);
            }
            // Comes after the end clock test, so a paused voice still ends once its end clock has
            // passed.
            if (c->paused)
                return;
            const int outputChannels = system->outputChannels;
            if (c->dspSource != nullptr)
            {
                // A voice fed by an effect unit: the unit writes the block itself.
                KitDSP* dsp = c->dspSource;
                // A unit that is not heard is not read either, so it produces nothing and keeps
                // its state as it is in the meantime.
                if (!audible || dsp->bypass || !dsp->active || dsp->description.read == nullptr)
                    return;
                if (dsp->feedFrames != nullptr)
                {
                    MixFeedVoice(system, c, dsp, out, offset, end);
                    if (endClock != 0 && endClock <= blockStart + length)
                        c->ended.store(true, std::memory_order_release);
                    return;
                }
                const size_t floats = size_t(length) * size_t(outputChannels);
                float* voice = system->voiceBuffer;
                std::memset(voice, 0, floats * sizeof(float));
                // A unit without a feed renders in the output's own channel count and rate. It
                // runs over the whole block even if the voice starts or ends within it; only the
                // part from offset to end is added below. Pan does not apply here, only the
                // voice's gain.
                dsp->description.read(&dsp->state, voice, voice, length, outputChannels, outputChannels);
                const float gain = VoiceGain(c);
                for (size_t i = size_t(offset) * size_t(outputChannels); i < size_t(end) * size_t(outputChannels); ++i)
                    out[i] += voice[i] * gain;
                if (endClock != 0 && endClock <= blockStart + length)
                    c->ended.store(true, std::memory_order_release);
                return;
            }
            KitSound* sound = c->sound;
            if (sound == nullptr || sound->channels <= 0)
                return;
            VoiceMix v;
            v.frames = sound->frames;
            // A stream of unknown length has no loop end to wrap at.
            v.loop = c->loop && sound->frames != 0;
            // Forces the loop into the sound and its end to at least its start, so the loop has
            // one frame or more. With 1000 frames, a start of 200 and an end of 100, the end
            // becomes 200.
            v.loopStart = std::min(sound->loopStart, sound->frames != 0 ? sound->frames - 1 : 0);
            v.loopEnd = std::min(std::max(sound->loopEnd, v.loopStart), sound->frames != 0 ? sound->frames - 1 : 0);
            v.sourceChannels = sound->channels;
            v.outputChannels = outputChannels;
            FillGains(c, sound->channels, outputChannels, v.gains);
            // Source frames per output frame: 44100 Hz on a 48000 Hz output gives 0.91875. A
            // negative frequency counts as 0, and the voice stays where it is.
            const double step = std::max(0.0, double(c->frequency) * double(GroupPitch(c->group)) / double(system->sampleRate));
            float* scratch = out;
            // Matters for user streams, which are mixed at zero gain while virtual so that their
            // data goes on being read in order. Other sounds take the shortcut further down.
            if (!audible)
                std::memset(&v.gains, 0, sizeof(v.gains));
            bool ended = false;
            unsigned int at = offset;
            int guard = 0;
            while (at < end && !ended)
            {
                if (sound->userStream)
                {
                    const uint32_t frame = uint32_t(c->position);
                    // The window is fetched again only when the position has left it, be it by
                    // playing on, looping or a jump.
                    if (frame < sound->windowStart || frame >= sound->windowStart + sound->windowFrames)
                        RefillUserStream(sound, frame);
                    v.data = sound->data.data();
                    v.first = sound->windowStart;
                    v.count = sound->windowFrames;
                    if (sound->frames == 0)
                        v.frames = sound->windowStart + sound->windowFrames + 1; // open-ended stream
                    // An empty window means the position is at or past the end, or that nothing
                    // can be decoded, so the voice ends instead of asking forever.
                    if (v.count == 0)
                    {
                        ended = true;
                        break;
                    }
                }
                else
                {
                    v.data = sound->data.data();
                    v.first = 0;
                    v.count = sound->frames;
                    if (v.count == 0)
                    {
                        ended = true;
                        break;
                    }
                }
                if (!audible && !sound->userStream)
                {
                    // A virtual voice only moves on.
                    const unsigned int n = end - at;
                    c->position += step * n;
                    if (v.loop)
                    {
                        const double span = double(v.loopEnd + 1) - double(v.loopStart);
                        // One block can pass a short loop several times, so the remainder is taken
                        // rather than one span. In a loop from 0 to 99, position 350.5 becomes
                        // 50.5.
                        if (c->position >= double(v.loopEnd + 1) && span > 0.0)
                            c->position = double(v.loopStart) + std::fmod(c->position - double(v.loopStart), span);
                    }
                    else if (c->position >= double(v.frames))
                        ended = true;
                    break;
                }
                // May mix fewer frames than asked when the window runs out; the next pass refills
                // it and goes on at the frame reached.
                const int done = MixAny(sound->format, v, c->position, step, scratch + size_t(at) * size_t(outputChannels), int(end - at), ended);
                at += unsigned(done);
                // The view of a sound held in memory cannot be refilled, so calls that mix nothing
                // are repeated only twice before the block is given up. Without the count this
                // loop could spin under the system's lock.
                if (done == 0 && !sound->userStream && ++guard > 2)
                    break;
            }
            if (ended)
                c->ended.store(true, std::memory_order_release);
            else if (endClock != 0 && endClock <= blockStart + length)
                c->ended.store(true, std::memory_order_release);
        }

        // Takes the first free slot in index order. When all are in use it answers null; no
        // playing voice is stolen.
        KitChannel* FreeChannel(KitSystem* system)
        {
            for (KitChannel* channel : system->channels)
            {
                if (!channel->inUse)
                    return channel;
            }
            return nullptr;
        }

        // Puts a slot back to the defaults, both before a start and after an end. inUse is left to
        // the callers. Fields added to KitChannel belong here too, or a new voice inherits them
        // from the last one in the slot.
        void ResetChannel(KitChannel* c)
        {
            c->sound = nullptr;
            c->dspSource = nullptr;
            c->position = 0.0;
            c->frequency = 0.0f;
            c->volume = 1.0f;
            c->pan = 0.0f;
            c->paused = false;
            c->mute = false;
            c->priority = 128;
            std::memset(c->delayHi, 0, sizeof(c->delayHi));
            std::memset(c->delayLo, 0, sizeof(c->delayLo));
            c->loop = false;
            c->mode = 0;
            c->group = c->system->master;
            c->userData = nullptr;
            c->callback = nullptr;
            c->pos = c->vel = FMOD_VECTOR{0, 0, 0};
            c->coneOrientation = FMOD_VECTOR{0, 0, 1};
            c->coneInside = c->coneOutside = 360.0f;
            c->coneOutsideVolume = 1.0f;
            c->minDistance = 1.0f;
            c->maxDistance = 10000.0f;
            c->panLevel = 1.0f;
            c->spread = 0.0f;
            c->reverb = FMOD_REVERB_CHANNELPROPERTIES{};
            c->is3D = false;
            c->dirty3D = true;
            c->gain3D = 1.0f;
            c->pan3D = 0.0f;
            c->isVirtual = false;
            c->ended.store(false);
            // Only forgets the units. Their own pointers back to this channel have to be cleared
            // first, as EndChannel does.
            c->chain.clear();
        }

        thread_local bool ending = false; // re-entrance of EndChannel through a stop inside the END callback
    }

    // Appends a mixed block (times the group's gain) to the group's output history.
    void KeepGroupHistory(KitGroup* group, float gain, unsigned int length)
    {
        const size_t channels = size_t(group->historyChannels);
        for (unsigned int frame = 0; frame < length; ++frame)
        {
            float* to = group->history + size_t(group->historyEnd) * channels;
            const float* from = group->buffer + size_t(frame) * channels;
            for (size_t c = 0; c < channels; ++c)
                to[c] = from[c] * gain;
            group->historyEnd = (group->historyEnd + 1) % KitGroup::kHistoryFrames;
        }
    }

    void KitSystem::MixBlock(float* out)
    {
        const unsigned int length = blockLength;
        const size_t floats = size_t(length) * size_t(outputChannels);
        // Clock of the block's first frame, which the voices' start and end clocks are compared
        // with. It stays the same for the whole block and is advanced at the very end.
        const uint64_t blockStart = dspClock.load(std::memory_order_relaxed);
        const auto mixStart = std::chrono::steady_clock::now();
        if (orderDirty)
            RebuildOrder(this);
        // All sub-mixes are cleared before any voice runs, because voices and child groups only
        // ever add to them.
        for (KitGroup* group : mixOrder)
            std::memset(group->buffer, 0, floats * sizeof(float));

        // Real voices: the most important by priority (lower first), then by audibility;
        // the rest play on virtually.
        ranking.clear();
        for (KitChannel* c : channels)
        {
            // A voice that has ended holds its slot until EndChannel frees it, but it is neither
            // mixed nor counted against the real voices.
            if (!c->inUse || c->ended.load(std::memory_order_relaxed))
                continue;
            c->audibility = VoiceGain(c) * GroupAudibility(c->group);
            ranking.push_back(c);
        }
        const size_t real = std::min(ranking.size(), size_t(std::max(0, softwareChannels)));
        if (real < ranking.size())
        {
            // Only the split between real and virtual matters, so a partial sort is enough: of 70
            // voices with 64 software channels, the first 64 entries are real in no particular
            // order. The index as the last key makes the choice unambiguous, so equal voices do
            // not trade places from block to block.
            std::nth_element(ranking.begin(), ranking.begin() + ptrdiff_t(real), ranking.end(), [](const KitChannel* a, const KitChannel* b) {
                if (a->priority != b->priority)
                    return a->priority < b->priority;
                if (a->audibility != b->audibility)
                    return a->audibility > b->audibility;
                return a->index < b->index;
            });
        }
        for (size_t i = 0; i < ranking.size(); ++i)
        {
            KitChannel* c = ranking[i];
            c->isVirtual = i >= real;
            KitGroup* group = c->group != nullptr ? c->group : master;
            // Without units of its own a voice can go straight into the group's buffer. The chain
            // of a virtual voice is not run at all.
            if (c->chain.empty() || c->isVirtual)
            {
                MixVoice(this, c, group->buffer, blockStart, !c->isVirtual);
                continue;
            }
            float* voice = mixBuffer == out ? voiceBuffer : mixBuffer;
            std::memset(voice, 0, floats * sizeof(float));
            MixVoice(this, c, voice, blockStart, true);
            // The voice needs a block of its own so that its units do not touch what is already in
            // the group. The scratch is whichever of the two buffers is not the voice; it may be
            // out itself, which receives its result only in the group pass below.
            RunChain(c->chain, voice, voiceBuffer == voice ? mixBuffer : voiceBuffer, length, outputChannels);
            for (size_t k = 0; k < floats; ++k)
                group->buffer[k] += voice[k];
        }

        // Backwards through the order, so a group's children are already in its buffer when its
        // own chain runs.
        for (size_t i = mixOrder.size(); i-- > 0;)
        {
            KitGroup* group = mixOrder[i];
            // An inactive head silences its group and the groups under it.
            bool silenced = false;
            for (KitGroup* up = group; up != nullptr && !silenced; up = up->parent)
                silenced = !up->head.active;
            if (silenced)
            {
                // Nothing else writes out in this case, so the silence has to be put there
                // explicitly.
                if (group->parent == nullptr)
                    std::memset(out, 0, floats * sizeof(float));
                continue;
            }
            // Added before the master's chain runs, so the master's units process the reverb
            // together with the dry sound.
            if (group == master)
                MixReverbZones(group->buffer, voiceBuffer, length);
            RunChain(group->chain, group->buffer, voiceBuffer, length, outputChannels);
            // The head's output connection carries the group into its parent.
            const float gain = group->mute ? 0.0f : group->volume * group->head.outputMix;
            if (group->history != nullptr)
                KeepGroupHistory(group, gain, length);
            if (group->parent == nullptr)
            {
                // Assigned, not added, so out needs no clearing by the caller.
                for (size_t k = 0; k < floats; ++k)
                    out[k] = group->buffer[k] * gain;
            }
            else
            {
                float* parent = group->parent->buffer;
                for (size_t k = 0; k < floats; ++k)
                    parent[k] += group->buffer[k] * gain;
            }
        }
        // At least 1, because the share below divides by it.
        const uint64_t mixNanoseconds =
            std::max<uint64_t>(1, uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - mixStart).count()));
        for (KitDSP* dsp : dsps)
        {
            // A unit that took 2 ms of a 10 ms block gets 13107 of 65535. The time is cleared for
            // every unit, so one that does not run in the next block shows 0.
            dsp->mixShare = uint16_t(std::min<uint64_t>(65535, dsp->blockNanoseconds * 65535 / mixNanoseconds));
            dsp->blockNanoseconds = 0;
        }
        dspClock.store(blockStart + length, std::memory_order_release);
    }

    void KitSystem::MixReverbZones(float* buffer, float* scratch, unsigned int frames)
    {
        if (zoneReverb == nullptr || zoneReverb->description.read == nullptr)
            return;
        // The strongest zone wins; the first of equal ones.
        const KitReverb* strongest = nullptr;
        float weight = 0.0f;
        for (const KitReverb* zone : reverbs)
        {
            if (!zone->active)
                continue;
            const float dx = listenerPos.x - zone->position.x, dy = listenerPos.y - zone->position.y, dz = listenerPos.z - zone->position.z;
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            float w = 0.0f;
            // Full strength inside the minimum distance, falling linearly to nothing at the
            // maximum: with 10 and 30, a listener 20 away gets 0.5. The division is reached only
            // when the maximum is greater than the minimum.
            if (distance <= zone->minDistance)
                w = 1.0f;
            else if (distance < zone->maxDistance)
                w = (zone->maxDistance - distance) / (zone->maxDistance - zone->minDistance);
            // Strictly greater, so a zone of weight 0 is never chosen.
            if (w > weight)
            {
                weight = w;
                strongest = zone;
            }
        }
        if (strongest == nullptr)
        {
            // Out of every zone the tail ends: the next zone starts from a quiet room.
            if (zoneReverbRan && zoneReverb->description.release != nullptr && zoneReverb->description.create != nullptr)
            {
                // Releasing and creating the unit anew drops its inner state. zoneReverbRan makes
                // this happen once on leaving, not in every block outside the zones.
                zoneReverb->description.release(&zoneReverb->state);
                zoneReverb->description.create(&zoneReverb->state);
            }
            zoneReverbRan = false;
            return;
        }
        zoneReverbRan = true;
        const FMOD_REVERB_PROPERTIES& p = strongest->properties;
        // Written again for every block, so a change of zone or of its properties is heard from
        // the next block on.
        float* parameters = zoneReverb->parameters;
        parameters[0] = -10000.0f; // wet only: the dry sound is already in the block
        parameters[1] = float(p.Room);
        parameters[2] = float(p.RoomHF);
        parameters[3] = p.DecayTime;
        parameters[4] = p.DecayHFRatio;
        parameters[5] = float(p.Reflections);
        parameters[6] = p.ReflectionsDelay;
        parameters[7] = float(p.Reverb);
        parameters[8] = p.ReverbDelay;
        parameters[9] = p.Diffusion;
        parameters[10] = p.Density;
        parameters[11] = p.HFReference;
        parameters[12] = float(p.RoomLF);
        parameters[13] = p.LFReference;
        const size_t floats = size_t(frames) * size_t(outputChannels);
        std::memcpy(scratch, buffer, floats * sizeof(float));
        // Here the unit reads the block and writes into scratch, the reverse of RunChain, so the
        // dry sound stays in buffer. If the unit fails, the block goes on without reverb.
        if (zoneReverb->description.read(&zoneReverb->state, buffer, scratch, frames, outputChannels, outputChannels) != FMOD_OK)
            return;
        for (size_t k = 0; k < floats; ++k)
            buffer[k] += weight * scratch[k];
    }

    void EndChannel(KitChannel* channel)
    {
        // While an END callback runs on this thread, this returns for any voice, so a stop from
        // inside the callback cannot end the same voice twice.
        if (!channel->inUse || ending)
            return;
        if (channel->callback != nullptr)
        {
            ending = true;
            // Called before anything is reset, so the callback still finds the voice's sound, user
            // data and settings.
            channel->callback(channel->Handle(), FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
            ending = false;
        }
        if (channel->sound != nullptr)
            --channel->sound->playingChannels;
        // The units outlive the voice. Their pointers are cleared before ResetChannel empties the
        // chain, or they would go on pointing at a slot that the next voice takes over.
        for (KitDSP* dsp : channel->chain)
            dsp->channel = nullptr;
        if (channel->dspSource != nullptr)
            channel->dspSource->channel = nullptr;
        channel->inUse = false;
        ResetChannel(channel);
    }

    // Works out a voice's distance gain and pan from the listener and stores them for the mixer. A
    // 2D voice gets neutral values.
    void Recompute3D(KitSystem* system, KitChannel* c)
    {
        c->dirty3D = false;
        if (!c->is3D)
        {
            c->gain3D = 1.0f;
            c->pan3D = 0.0f;
            return;
        }
        const FMOD_VECTOR d{c->pos.x - system->listenerPos.x, c->pos.y - system->listenerPos.y, c->pos.z - system->listenerPos.z};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        float attenuation;
        // A rolloff callback replaces the distance curve completely; the voice's minimum and
        // maximum distance are then not used here.
        if (system->rolloffCallback != nullptr)
            attenuation = system->rolloffCallback(c->Handle(), distance);
        else
        {
            // Inverse distance: with a minimum of 2, a voice 8 away gets 0.25. Nearer than the
            // minimum it stays at 1, and past the maximum it falls no further. The inner maximum
            // keeps the bounds in order, which std::clamp requires.
            const float clamped = std::clamp(distance, c->minDistance, std::max(c->minDistance, c->maxDistance));
            attenuation = clamped > 0.0f ? c->minDistance / clamped : 1.0f;
        }
        // A callback can answer anything, so a value that is not finite counts as full volume and
        // the rest is held to 0 to 1.
        c->gain3D = std::isfinite(attenuation) ? std::clamp(attenuation, 0.0f, 1.0f) : 1.0f;
        const FMOD_VECTOR& f = system->listenerForward;
        const FMOD_VECTOR& u = system->listenerUp;
        // Up cross forward. With up (0, 1, 0) and forward (0, 0, 1) this gives (1, 0, 0), so
        // positive x is on the right.
        FMOD_VECTOR right{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z, u.x * f.y - u.y * f.x};
        const float rightLength = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
        // With the voice at the listener, or up and forward parallel, there is no direction to
        // divide by, and the voice is centred.
        if (distance > 1e-6f && rightLength > 1e-6f)
        {
            // Cosine of the angle between the voice's direction and the right-hand side: a voice
            // at (3, 0, 4) before the default listener gives 0.6. The spread then narrows it: 180
            // degrees halves that to 0.3, and 360 puts the voice in the centre.
            const float side = (d.x * right.x + d.y * right.y + d.z * right.z) / (distance * rightLength);
            c->pan3D = std::clamp(side, -1.0f, 1.0f) * (1.0f - std::clamp(c->spread, 0.0f, 360.0f) / 360.0f);
        }
        else
            c->pan3D = 0.0f;
    }

    // Takes the unit out of everything that points at it and only then frees it. dsp is invalid
    // afterwards.
    void ReleaseDSPNow(KitDSP* dsp)
    {
        KitSystem* system = dsp->system;
        if (dsp->group != nullptr)
        {
            auto& chain = dsp->group->chain;
            chain.erase(std::remove(chain.begin(), chain.end(), dsp), chain.end());
        }
        if (dsp->channel != nullptr)
        {
            auto& chain = dsp->channel->chain;
            chain.erase(std::remove(chain.begin(), chain.end(), dsp), chain.end());
            // The voice that this unit feeds is ended as well, since MixVoice reads through
            // dspSource.
            if (dsp->channel->dspSource == dsp)
                EndChannel(dsp->channel);
        }
        auto drop = [dsp](KitDSP* other) {
            auto& inputs = other->extraInputs;
            inputs.erase(std::remove(inputs.begin(), inputs.end(), dsp), inputs.end());
        };
        for (KitDSP* other : system->dsps)
            drop(other);
        // The groups' head units and the soundcard unit are members of their owners, so they are
        // visited on their own in addition to the system's list.
        for (KitGroup* group : system->groups)
            drop(&group->head);
        drop(&system->soundcard);
        auto& list = system->dsps;
        list.erase(std::remove(list.begin(), list.end(), dsp), list.end());
        // Runs once the unit is unlinked but still whole, so the callback can free what it keeps
        // in its state.
        if (dsp->description.release != nullptr)
            dsp->description.release(&dsp->state);
        Delete(dsp, FMOD_MEMORY_NORMAL);
    }
}

using namespace audiokit;

FMOD_RESULT FMOD::System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel)
{
    KitSystem* self = Impl(this);
    // Cleared before any check, so a failed call leaves the caller with null instead of an old
    // handle.
    if (channel != nullptr)
        *channel = nullptr;
    if (sound == nullptr || channelid != FMOD_CHANNEL_FREE)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(self->lock);
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    KitSound* s = Impl(sound);
    // The state is read first, because a non-blocking open may still be filling the sound in; the
    // fields below are used only when it is neither loading nor failed.
    const int32_t state = s->openState.load(std::memory_order_acquire);
    if (state == FMOD_OPENSTATE_LOADING)
        return FMOD_ERR_NOTREADY;
    if (state == FMOD_OPENSTATE_ERROR)
        return s->openResult;
    // A container without samples of its own cannot be played, only its sub-sounds.
    if (!s->subSounds.empty() && s->frames == 0)
        return FMOD_ERR_SUBSOUNDS;
    KitChannel* c = FreeChannel(self);
    if (c == nullptr)
        return FMOD_ERR_CHANNEL_ALLOC;
    ResetChannel(c);
    c->inUse = true;
    c->sound = s;
    c->frequency = s->frequency;
    c->paused = paused;
    c->mode = s->mode;
    // Both loop modes play the same way here: forward, jumping back to the loop's start.
    c->loop = (s->mode & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
    c->is3D = (s->mode & FMOD_3D) != 0;
    // Counted down again by EndChannel.
    ++s->playingChannels;
    if (s->userStream)
        s->windowFrames = 0;
    // Done at once so that the first block already has the right gain and pan.
    Recompute3D(self, c);
    if (channel != nullptr)
        *channel = c;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::playDSP(FMOD_CHANNELINDEX channelid, DSP* dsp, bool paused, Channel** channel)
{
    KitSystem* self = Impl(this);
    if (channel != nullptr)
        *channel = nullptr;
    if (dsp == nullptr || channelid != FMOD_CHANNEL_FREE)
        return FMOD_ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> guard(self->lock);
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    KitChannel* c = FreeChannel(self);
    if (c == nullptr)
        return FMOD_ERR_CHANNEL_ALLOC;
    ResetChannel(c);
    KitDSP* unit = Impl(dsp);
    const int unitChannels = unit->description.channels;
    // Only a unit with a fixed count of 1 to 8 channels gets a feed and goes through the
    // resampler; the others render straight in the output's format. The buffer is made on the
    // first play and stays with the unit until its destructor.
    if (unitChannels > 0 && unitChannels <= 8 && unit->feedFrames == nullptr)
    {
        // Room for one block at up to four times the output rate, plus the
        // interpolation's neighbours.
        unit->feedCapacity = self->blockLength * kMaxFeedStep + 4;
        unit->feedFrames = static_cast<float*>(Allocate(size_t(unit->feedCapacity) * size_t(unitChannels) * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
        // inUse is not set yet, so the slot simply stays free.
        if (unit->feedFrames == nullptr)
            return FMOD_ERR_MEMORY;
        unit->feedHeld = 0;
        unit->feedPosition = 0.0;
    }
    c->inUse = true;
    c->dspSource = unit;
    unit->channel = c;
    // The output rate means a step of 1 until the frequency or a group's pitch is changed.
    c->frequency = float(self->sampleRate);
    c->paused = paused;
    if (channel != nullptr)
        *channel = c;
    return FMOD_OK;
}
