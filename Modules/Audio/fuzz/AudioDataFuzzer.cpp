// libFuzzer target: bytes as a sound resource (the first byte picks how they are
// opened: as the project's sound bank, as WAV, as raw PCM, or with no suggested type)
// through the audio kit's createSound, its decoding, locking and mixing, and the
// sound layer's sample conversion of what the lock gives.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (banks and WAV files of the project's own writer in every PCM format, with
// sub-sounds and loop points, a Vorbis stream alone and in a bank, and a tracker
// module) into that folder instead of fuzzing.

#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

namespace
{
    // Created once at start and shared by every input, so each run has to stop its voices and
    // release its sound.
    FMOD::System* s_System = nullptr;
    FMOD_OUTPUT_DESCRIPTION s_Pulled{};

    // Puts one sound through locking and conversion, then through a voice and the mixer. Without a
    // format or length it is skipped; a later failure skips only its own part.
    void Exercise(FMOD::Sound* sound)
    {
        FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
        int channels = 0, bits = 0;
        unsigned int frames = 0;
        if (sound->getFormat(nullptr, &format, &channels, &bits) != FMOD_OK || sound->getLength(&frames, FMOD_TIMEUNIT_PCM) != FMOD_OK)
            return;
        void* ptr1 = nullptr;
        void* ptr2 = nullptr;
        unsigned int len1 = 0, len2 = 0;
        const unsigned int bytes = frames * unsigned(bits / 8) * unsigned(channels);
        // Starting a third of the way in but asking for the full length makes the range wrap: of
        // 300 bytes, ptr1 covers 100 to 299 and ptr2 the first 100. A bits value below 8 makes
        // bytes 0, so the division by bits / 8 below never has a zero divisor.
        if (bytes != 0 && sound->lock(bytes / 3, bytes, &ptr1, &ptr2, &len1, &len2) == FMOD_OK)
        {
            // One float per byte is enough for any format, since the narrowest sample takes a
            // whole byte.
            std::vector<float> out(size_t(len1) + len2);
            ConvertPCMToFloat(format, ptr1, len1, out.data());
            // The wrapped part goes right behind the first: after 200 bytes of 16-bit samples it
            // starts at float 100.
            if (ptr2 != nullptr)
                ConvertPCMToFloat(format, ptr2, len2, out.data() + len1 / unsigned(bits / 8));
            sound->unlock(ptr1, ptr2, len1, len2);
        }
        int musicChannels = 0;
        sound->getMusicNumChannels(&musicChannels);
        FMOD::Channel* channel = nullptr;
        if (s_System->playSound(FMOD_CHANNEL_FREE, sound, false, &channel) == FMOD_OK)
        {
            channel->setFrequency(96000.0f);
            // Looping keeps a very short sound, such as a 32-frame seed, playing through all three
            // blocks.
            channel->setMode(FMOD_LOOP_NORMAL);
            // 256 frames of two channels; the frame count has to match the buffer size set at
            // initialization.
            float block[256 * 2];
            for (int i = 0; i < 3; ++i)
                s_System->mixPulledBlock(block);
            channel->stop();
        }
    }
}

// Seeds are written before the runtime starts here, so WriteSeedCorpus starts it itself. The
// buffer size has to be set before init, which fixes it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzRuntime();
    s_Pulled.name = "FuzzOutput";
    FMOD::SetDetectedOutput(&s_Pulled);
    FMOD::System_Create(&s_System);
    s_System->setDSPBufferSize(256, 4);
    s_System->init(8, 0, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t how = data[0] & 3;
    FMOD_CREATESOUNDEXINFO exinfo{};
    exinfo.cbsize = sizeof(exinfo);
    exinfo.length = unsigned(size - 1);
    FMOD_MODE mode = FMOD_OPENMEMORY | FMOD_2D | FMOD_LOOP_OFF;
    if (how == 0)
        exinfo.suggestedsoundtype = FMOD_SOUND_TYPE_FSB;
    else if (how == 1)
        exinfo.suggestedsoundtype = FMOD_SOUND_TYPE_WAV;
    else if (how == 2)
    {
        mode |= FMOD_OPENRAW;
        // The fields share bits of the selector: 254 gives format 63 % 6 = 3 (PCM24), 1 + 7 = 8
        // channels and 8000 + 15000 = 23000 Hz.
        exinfo.format = FMOD_SOUND_FORMAT((data[0] >> 2) % 6);
        exinfo.numchannels = 1 + (data[0] >> 5);
        exinfo.defaultfrequency = 8000 + 1000 * (data[0] >> 4);
    }
    FMOD::Sound* sound = nullptr;
    if (s_System->createSound(reinterpret_cast<const char*>(data + 1), mode, &exinfo, &sound) != FMOD_OK)
        return 0;
    int subSounds = 0;
    sound->getNumSubSounds(&subSounds);
    // The cap of eight bounds the time spent on a bank that declares many sub-sounds.
    for (int i = 0; i < subSounds && i < 8; ++i)
    {
        FMOD::Sound* sub = nullptr;
        if (sound->getSubSound(i, &sub) == FMOD_OK)
            Exercise(sub);
    }
    if (subSounds == 0)
        Exercise(sound);
    sound->release();
    return 0;
}

namespace
{
    // A sine wave of count samples over all channels. The scale has to fit T, as converting an
    // out-of-range double to an integer is undefined; 2.0e9 stays below the int32_t limit of
    // 2147483647.
    template<class T>
    std::vector<T> Ramp(uint32_t count, double scale)
    {
        std::vector<T> out(count);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = T(std::sin(double(i) * 0.3) * scale);
        return out;
    }

    bool Save(const std::string& folder, const char* name, uint8_t how, const dynamic_array<uint8_t>& bytes)
    {
        return WriteFuzzSeedFile(folder + "/" + name, how, bytes.data(), bytes.size());
    }
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzRuntime();
    const std::vector<int8_t> pcm8 = Ramp<int8_t>(96, 100.0);
    const std::vector<int16_t> pcm16 = Ramp<int16_t>(128, 20000.0);
    const std::vector<float> pcmFloat = Ramp<float>(64, 0.9);
    std::vector<uint8_t> pcm24(3 * 40);
    for (size_t i = 0; i < pcm24.size(); ++i)
        pcm24[i] = uint8_t(i * 29);
    const std::vector<int32_t> pcm32 = Ramp<int32_t>(32, 2.0e9);
    // Lengths are in frames: 128 PCM16 values over two channels make 64. The entries point into
    // the vectors above, which must outlive them.
    const SoundBankSubSound sounds[] = {
        {1, 1, 22050, pcm8.data(), 96, 0, 0},
        {2, 2, 44100, pcm16.data(), 64, 8, 40},
        {3, 1, 48000, pcm24.data(), 40, 0, 0},
        {4, 1, 8000, pcm32.data(), 32, 0, 0},
        {5, 2, 96000, pcmFloat.data(), 32, 0, 31},
    };
    bool ok = true;
    dynamic_array<uint8_t> bank;
    // A failure clears ok but later seeds are still written; the && keeps a failed encoding from
    // being saved.
    ok &= WriteSoundBank(sounds, 5, bank) && Save(folder, "bank-five", 0, bank);
    dynamic_array<uint8_t> single;
    ok &= WriteSoundBank(&sounds[1], 1, single) && Save(folder, "bank-one", 0, single);
    const char* wavNames[] = {"wav-pcm8", "wav-pcm16", "wav-pcm24", "wav-pcm32", "wav-float"};
    for (int i = 0; i < 5; ++i)
    {
        dynamic_array<uint8_t> wav;
        ok &= WriteWav(sounds[i], wav) && Save(folder, wavNames[i], 1, wav);
    }
    dynamic_array<uint8_t> raw;
    raw.resize_uninitialized(pcm16.size() * 2);
    std::memcpy(raw.data(), pcm16.data(), raw.size());
    // Selector 10: the low bits give 2 (raw), 10 >> 2 gives 2 (PCM16), and the rest one channel at
    // 8000 Hz.
    ok &= Save(folder, "raw-pcm16", uint8_t(2 | (2 << 2)), raw);
    // Compressed and tracker resources, opened without a suggested type.
    dynamic_array<uint8_t> vorbis;
    ok &= EncodeVorbis(pcmFloat.data(), 32, 2, 44100, 0.1f, vorbis) && Save(folder, "vorbis-stereo", 3, vorbis);
    // Filled in after encoding, as it takes the finished stream's pointer and byte size; 32 frames
    // do not tell the compressed size.
    const SoundBankSubSound vorbisSound{8, 2, 44100, vorbis.data(), 32, 0, 0, uint32_t(vorbis.size())};
    dynamic_array<uint8_t> vorbisBank;
    ok &= WriteSoundBank(&vorbisSound, 1, vorbisBank) && Save(folder, "bank-vorbis", 0, vorbisBank);
    dynamic_array<uint8_t> tracker;
    ok &= WriteTrackerModule(4, tracker) && Save(folder, "tracker-four", 3, tracker);
    return ok ? 0 : 1;
}
