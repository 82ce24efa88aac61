// The audio kit's detected output: SDL2's audio device, float samples at the mixer's
// rate and channel count, fed block by block from SDL's audio thread.

#include "Modules/Audio/kit/KitInternal.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace audiokit
{
    // Bridges the kit to SDL's audio devices, both for playing the mix and for recording into a
    // sound. Opening a device builds a small state object, hands it to SDL as callback data and
    // unpauses the device; from then on SDL's own thread pulls mixed blocks through SdlCallback or
    // pushes captured samples through SdlCaptureCallback. Both callbacks take the owning system's
    // lock, so they take turns with other code holding it. The carry buffer lets SDL ask for
    // amounts that don't match the mixer's block size. Closing stops the device before the state
    // its callback uses is freed.
    class SdlOutput
    {
    public:
        KitSystem* system = nullptr;
        SDL_AudioDeviceID device = 0;
        int channels = 2;
        // The rest of the last mixed block that SDL did not take yet.
        float* carry = nullptr;
        size_t carryFloats = 0;
        size_t carryAt = 0;
    };

    namespace
    {
        bool SdlAudioStarted()
        {
            // SDL counts subsystem starts, so asking first keeps repeated queries from raising
            // that count.
            if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
                return true;
            return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }

        void SdlCallback(void* userdata, Uint8* stream, int length)
        {
            SdlOutput* output = static_cast<SdlOutput*>(userdata);
            KitSystem* system = output->system;
            float* out = reinterpret_cast<float*>(stream);
            size_t wanted = size_t(length) / sizeof(float);
            // Held until the whole request is filled, so no other holder of the lock can change
            // the system between two blocks of one request.
            std::lock_guard<std::recursive_mutex> guard(system->lock);
            while (wanted != 0)
            {
                // An exhausted carry triggers the next mix. With 2048 floats per block and a
                // request for 3000, the loop copies 2048, mixes again and copies 952, leaving 1096
                // for the next callback.
                if (output->carryAt == output->carryFloats)
                {
                    system->MixBlock(output->carry);
                    output->carryAt = 0;
                }
                const size_t n = std::min(wanted, output->carryFloats - output->carryAt);
                std::memcpy(out, output->carry + output->carryAt, n * sizeof(float));
                output->carryAt += n;
                out += n;
                wanted -= n;
            }
        }
    }

    int SdlDriverCount()
    {
        if (!SdlAudioStarted())
            return 0;
        // SDL returns -1 when it can't list the devices explicitly; that counts as none here.
        return std::max(0, SDL_GetNumAudioDevices(0));
    }

    bool SdlDriverName(int index, char* name, int length)
    {
        if (!SdlAudioStarted())
            return false;
        const char* device = SDL_GetAudioDeviceName(index, 0);
        if (device == nullptr)
            return false;
        CopyName(name, length, device);
        return true;
    }

    // Translates the name of SDL's running audio driver. A driver outside the four compared names,
    // or no driver at all, gives FMOD_OUTPUTTYPE_UNKNOWN.
    FMOD_OUTPUTTYPE SdlOutputType()
    {
        if (!SdlAudioStarted())
            return FMOD_OUTPUTTYPE_UNKNOWN;
        const char* driver = SDL_GetCurrentAudioDriver();
        if (driver == nullptr)
            return FMOD_OUTPUTTYPE_UNKNOWN;
        if (std::strcmp(driver, "dsp") == 0)
            return FMOD_OUTPUTTYPE_OSS;
        if (std::strcmp(driver, "alsa") == 0)
            return FMOD_OUTPUTTYPE_ALSA;
        if (std::strcmp(driver, "esd") == 0)
            return FMOD_OUTPUTTYPE_ESD;
        if (std::strcmp(driver, "pulseaudio") == 0)
            return FMOD_OUTPUTTYPE_PULSEAUDIO;
        return FMOD_OUTPUTTYPE_UNKNOWN;
    }

    SdlOutput* SdlOpen(KitSystem* system, int driver, int channels, int rate, unsigned int blockLength)
    {
        if (!SdlAudioStarted())
            return nullptr;
        SdlOutput* output = New<SdlOutput>(FMOD_MEMORY_NORMAL);
        if (output == nullptr)
            return nullptr;
        output->system = system;
        output->channels = channels;
        // Counts floats, not frames: 1024 frames in stereo make 2048. It must not be zero, or the
        // callback's loop would copy nothing and never end.
        output->carryFloats = size_t(blockLength) * size_t(channels);
        // Starting at the end marks the carry as used up, so the first callback mixes before it
        // copies and the unfilled buffer is never played.
        output->carryAt = output->carryFloats;
        output->carry = static_cast<float*>(Allocate(output->carryFloats * sizeof(float), FMOD_MEMORY_DSP_BUFFER));
        SDL_AudioSpec wanted{};
        wanted.freq = rate;
        wanted.format = AUDIO_F32SYS;
        wanted.channels = Uint8(channels);
        // SDL's field has 16 bits, so a larger block is capped rather than wrapped; 65536 would
        // otherwise become 0. The cap is harmless to the mixer because the carry splits its
        // blocks.
        wanted.samples = Uint16(std::min(blockLength, 32768u));
        wanted.callback = SdlCallback;
        wanted.userdata = output;
        SDL_AudioSpec obtained{};
        // A null name asks SDL for its default device, which also covers systems where SDL can't
        // list the devices.
        const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(driver, 0) : nullptr;
        // The final 0 allows no changes to the asked format, so SDL converts if needed and the
        // callback can rely on float samples and the given channel count.
        if (output->carry != nullptr)
            output->device = SDL_OpenAudioDevice(name, 0, &wanted, &obtained, 0);
        // SDL never gives out 0 as an opened device, so this one test catches both a failed carry
        // allocation and a failed open.
        if (output->device == 0)
        {
            Free(output->carry, FMOD_MEMORY_DSP_BUFFER);
            Delete(output, FMOD_MEMORY_NORMAL);
            return nullptr;
        }
        // SDL opens devices paused; the callback starts only now, when its state is complete.
        SDL_PauseAudioDevice(output->device, 0);
        return output;
    }

    // SDL waits for a running callback while closing, and that callback needs the system's lock,
    // so the caller must not hold the lock here. The order matters too: the carry and the object
    // stay in use until the device is closed.
    void SdlClose(SdlOutput* output)
    {
        SDL_CloseAudioDevice(output->device);
        Free(output->carry, FMOD_MEMORY_DSP_BUFFER);
        Delete(output, FMOD_MEMORY_NORMAL);
    }
}

namespace audiokit
{
    // State of one recording into a sound the caller supplies; closing it frees this object but
    // not the sound.
    class SdlRecording
    {
    public:
        KitSystem* system = nullptr;
        KitSound* sound = nullptr; // null once released
        SDL_AudioDeviceID device = 0;
        uint32_t position = 0;     // the next frame written
        bool loop = false;
        // Cleared when a recording without loop fills the sound, or when the sound is forgotten;
        // the device stays open in both cases.
        bool recording = false;
    };

    namespace
    {
        void SdlCaptureCallback(void* userdata, Uint8* stream, int length)
        {
            SdlRecording* recording = static_cast<SdlRecording*>(userdata);
            std::lock_guard<std::recursive_mutex> guard(recording->system->lock);
            KitSound* sound = recording->sound;
            // Captured input is dropped once recording has ended. The zero-length test also
            // matters for a looping recording, which would otherwise spin forever without using up
            // its input.
            if (!recording->recording || sound == nullptr || sound->frames == 0)
                return;
            const uint32_t frameBytes = sound->BytesPerFrame();
            uint32_t frames = uint32_t(length) / frameBytes;
            const Uint8* in = stream;
            while (frames != 0 && recording->recording)
            {
                // Stops at the sound's end. With 48000 frames, position 47500 and 1024 arriving,
                // 500 are written first; a loop puts the other 524 at the start, while a single
                // pass drops them and leaves the position at 48000.
                const uint32_t n = std::min(frames, sound->frames - recording->position);
                std::memcpy(sound->data.data() + size_t(recording->position) * frameBytes, in, size_t(n) * frameBytes);
                in += size_t(n) * frameBytes;
                frames -= n;
                recording->position += n;
                if (recording->position == sound->frames)
                {
                    if (recording->loop)
                        recording->position = 0;
                    else
                        recording->recording = false;
                }
            }
        }
    }

    int SdlRecordDriverCount()
    {
        if (!SdlAudioStarted())
            return 0;
        return std::max(0, SDL_GetNumAudioDevices(1));
    }

    bool SdlRecordDriverName(int index, char* name, int length)
    {
        if (!SdlAudioStarted())
            return false;
        const char* device = SDL_GetAudioDeviceName(index, 1);
        if (device == nullptr)
            return false;
        CopyName(name, length, device);
        return true;
    }

    SdlRecording* SdlRecordOpen(KitSystem* system, int driver, KitSound* sound, bool loop)
    {
        // The callback copies bytes without converting, so the sound must already have the 16-bit
        // mono layout requested from SDL below.
        if (!SdlAudioStarted() || sound->format != FMOD_SOUND_FORMAT_PCM16 || sound->channels != 1)
            return nullptr;
        // Unlike playback, an unknown index fails here instead of falling back to the default
        // device.
        const char* name = SDL_GetAudioDeviceName(driver, 1);
        if (name == nullptr)
            return nullptr;
        SdlRecording* recording = New<SdlRecording>(FMOD_MEMORY_NORMAL);
        if (recording == nullptr)
            return nullptr;
        recording->system = system;
        recording->sound = sound;
        recording->loop = loop;
        recording->recording = true;
        SDL_AudioSpec wanted{};
        wanted.freq = int(sound->frequency);
        wanted.format = AUDIO_S16SYS;
        wanted.channels = 1;
        wanted.samples = 1024;
        wanted.callback = SdlCaptureCallback;
        wanted.userdata = recording;
        SDL_AudioSpec obtained{};
        // SDL converts to the asked format, rate and channel count.
        recording->device = SDL_OpenAudioDevice(name, 1, &wanted, &obtained, 0);
        if (recording->device == 0)
        {
            Delete(recording, FMOD_MEMORY_NORMAL);
            return nullptr;
        }
        SDL_PauseAudioDevice(recording->device, 0);
        return recording;
    }

    void SdlRecordClose(SdlRecording* recording)
    {
        SDL_CloseAudioDevice(recording->device);
        Delete(recording, FMOD_MEMORY_NORMAL);
    }

    // Takes no lock, though the callback changes these fields on SDL's thread; hold the system's
    // lock for a consistent answer.
    bool SdlRecordActive(const SdlRecording* recording)
    {
        return recording->recording && recording->sound != nullptr;
    }

    // Counted in frames. It equals the sound's length after a finished single pass, so it isn't
    // always a valid frame index.
    uint32_t SdlRecordPosition(const SdlRecording* recording)
    {
        return recording->position;
    }

    // Must run before the sound's data goes away, under the system's lock, so that the callback
    // can't be in the middle of a copy; later callbacks then return early. A recording into
    // another sound is left alone.
    void SdlRecordForgetSound(SdlRecording* recording, const KitSound* sound)
    {
        if (recording->sound == sound)
        {
            recording->sound = nullptr;
            recording->recording = false;
        }
    }
}
