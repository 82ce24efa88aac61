// libFuzzer target: bytes of a download arriving in pieces, read by the audio kit
// through the sound-data file callbacks of an audio download stream. The first byte
// picks the suggested sound type (Ogg Vorbis, WAV, or one of the four tracker types)
// and whether the sound is opened as a stream, the second the size of the pieces. The
// kit opens the sound while the bytes arrive (as a realtime stream does) and once they
// are complete; an opened sound is read back, locked and mixed.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (Vorbis, WAV and tracker files of the project's own writers, under each type
// that reads them) into that folder instead of fuzzing.

#include "Modules/Audio/Public/DownloadStreamFileCallbacks.h"
#include "Modules/Audio/Public/SoundBankWriter.h"
#include "Modules/Audio/kit/AudioKit.h"
#include "Modules/web/AudioDownloadStream.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

namespace
{
    // The suggested types the first byte picks from (its low three bits, modulo six).
    const FMOD_SOUND_TYPE kStreamFuzzTypes[] = {FMOD_SOUND_TYPE_OGGVORBIS, FMOD_SOUND_TYPE_WAV, FMOD_SOUND_TYPE_IT, FMOD_SOUND_TYPE_MOD,
        FMOD_SOUND_TYPE_S3M, FMOD_SOUND_TYPE_XM};

    FMOD::System* s_StreamFuzzSystem = nullptr;
    FMOD_OUTPUT_DESCRIPTION s_StreamFuzzOutput{};

    void ExerciseStreamSound(FMOD::Sound* sound)
    {
        FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
        int channels = 0, bits = 0;
        unsigned int frames = 0;
        if (sound->getFormat(nullptr, &format, &channels, &bits) != FMOD_OK || sound->getLength(&frames, FMOD_TIMEUNIT_PCM) != FMOD_OK)
            return;
        void* ptr1 = nullptr;
        void* ptr2 = nullptr;
        unsigned int len1 = 0, len2 = 0;
        const unsigned int bytes = frames * unsigned(std::max(bits, 0) / 8) * unsigned(std::max(channels, 0));
        if (bytes != 0 && sound->lock(bytes / 2, bytes / 3 + 1, &ptr1, &ptr2, &len1, &len2) == FMOD_OK)
            sound->unlock(ptr1, ptr2, len1, len2);
        FMOD::Channel* channel = nullptr;
        if (s_StreamFuzzSystem->playSound(FMOD_CHANNEL_FREE, sound, false, &channel) == FMOD_OK)
        {
            float block[256 * 2];
            for (int i = 0; i < 2; ++i)
                s_StreamFuzzSystem->mixPulledBlock(block);
            channel->stop();
        }
    }

    // Opens the stream's bytes as the kit does for a download clip; an opened sound is
    // exercised and released.
    void OpenThroughCallbacks(AudioDownloadStream* stream, FMOD_SOUND_TYPE type, bool asStream)
    {
        FMOD_CREATESOUNDEXINFO exinfo{};
        exinfo.cbsize = sizeof(exinfo);
        exinfo.decodebuffersize = 16384;
        exinfo.suggestedsoundtype = type;
        DownloadStreamFileCallbacks::Install(exinfo);
        const FMOD_MODE mode = FMOD_IGNORETAGS | FMOD_SOFTWARE | FMOD_3D | FMOD_LOOP_OFF | (asStream ? FMOD_CREATESTREAM : FMOD_CREATESAMPLE);
        FMOD::Sound* sound = nullptr;
        if (s_StreamFuzzSystem->createSound(reinterpret_cast<const char*>(static_cast<SoundDataProvider*>(stream)), mode, &exinfo, &sound) != FMOD_OK)
            return;
        ExerciseStreamSound(sound);
        sound->release();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzRuntime();
    s_StreamFuzzOutput.name = "FuzzOutput";
    FMOD::SetDetectedOutput(&s_StreamFuzzOutput);
    FMOD::System_Create(&s_StreamFuzzSystem);
    s_StreamFuzzSystem->setDSPBufferSize(256, 4);
    s_StreamFuzzSystem->init(8, 0, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const FMOD_SOUND_TYPE type = kStreamFuzzTypes[(data[0] & 7) % 6];
    const bool asStream = (data[0] & 8) != 0;
    const bool announced = (data[0] & 16) != 0;
    const size_t piece = 1 + size_t(data[1]) * 64;
    const uint8_t* body = data + 2;
    const size_t length = size - 2;

    AudioDownloadStream* stream = AudioDownloadStream::Create();
    if (announced)
        stream->ReceiveContentLength(length);
    // Opened before the first byte, after the first piece and halfway, as a realtime
    // stream is while its download runs; then once it is complete.
    OpenThroughCallbacks(stream, type, asStream);
    size_t at = 0;
    size_t nextOpen = std::min(piece, length / 2);
    while (at < length)
    {
        const size_t count = std::min(piece, length - at);
        stream->ReceiveData(body + at, count);
        at += count;
        if (at >= nextOpen && at < length)
        {
            OpenThroughCallbacks(stream, type, asStream);
            nextOpen = nextOpen < length / 2 ? length / 2 : length;
        }
    }
    stream->CompleteContent();
    OpenThroughCallbacks(stream, type, asStream);
    stream->Release();
    return 0;
}

namespace
{
    bool SaveStreamSeed(const std::string& folder, const std::string& name, uint8_t how, uint8_t piece, const dynamic_array<uint8_t>& bytes)
    {
        FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        if (file == nullptr)
            return false;
        std::fputc(how, file);
        std::fputc(piece, file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        return std::fclose(file) == 0;
    }
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzRuntime();
    std::vector<float> tone(600);
    std::vector<int16_t> pcm(tone.size());
    for (size_t i = 0; i < tone.size(); ++i)
    {
        tone[i] = float(0.6 * std::sin(double(i) * 0.07));
        pcm[i] = int16_t(tone[i] * 32767.0f);
    }
    bool ok = true;
    dynamic_array<uint8_t> vorbis;
    ok &= EncodeVorbis(tone.data(), uint32_t(tone.size()), 1, 22050, 0.1f, vorbis);
    ok &= SaveStreamSeed(folder, "ogg-pieces", 0, 3, vorbis) && SaveStreamSeed(folder, "ogg-stream-whole", 8 | 16, 255, vorbis);
    const SoundBankSubSound sound{2, 1, 22050, pcm.data(), uint32_t(pcm.size()), 0, 0};
    dynamic_array<uint8_t> wav;
    ok &= WriteWav(sound, wav);
    ok &= SaveStreamSeed(folder, "wav-pieces", 1 | 16, 1, wav) && SaveStreamSeed(folder, "wav-stream", 1 | 8, 0, wav);
    dynamic_array<uint8_t> tracker;
    ok &= WriteTrackerModule(4, tracker);
    dynamic_array<uint8_t> wide;
    ok &= WriteTrackerModule(8, wide);
    const char* trackerNames[] = {"it", "mod", "s3m", "xm"};
    for (uint8_t i = 0; i < 4; ++i)
    {
        ok &= SaveStreamSeed(folder, std::string("tracker-") + trackerNames[i], uint8_t(2 + i), 2, tracker);
        ok &= SaveStreamSeed(folder, std::string("tracker8-") + trackerNames[i], uint8_t((2 + i) | 16), 0, wide);
    }
    return ok ? 0 : 1;
}
