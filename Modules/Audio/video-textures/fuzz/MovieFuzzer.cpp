// libFuzzer target: bytes as an Ogg movie, loaded by a MoviePlayback and played the way
// a movie texture plays it: its picture converted into an image of the movie's size,
// the clock stepped by amounts the first byte chooses (some backwards, some hitches),
// rewinds and stops among the steps, looping or not.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (movies of the project's Ogg writer: pictures and sound, pictures only, sound
// only in one and six channels, a second picture stream, duration comments, cut short)
// into that folder instead of fuzzing.

#include "Modules/Audio/video-textures/BaseVideoTexture.h"
#include "Modules/Audio/video-textures/MoviePlayback.h"
#include "Modules/Audio/video-textures/OggMovieWriter.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{
struct SteppedClock final : MovieTimeSource
{
    double GetRealTime() override { return realTime; }
    double GetGameTime() override { return gameTime; }
    int32_t GetCaptureFramerate() override { return captureFramerate; }
    double realTime = 0.0;
    double gameTime = 0.0;
    int32_t captureFramerate = 0;
};

// The movie texture's image, without the rest of a movie texture.
class FuzzVideoTexture final : public BaseVideoTexture
{
public:
    FuzzVideoTexture() : BaseVideoTexture(kMemBaseObject, CreationMode::Default) {}
    void Update() override {}
    TextureFormat GetBufferTextureFormat() const override { return kVideoFormatRGBA32; }
};

bool WriteSeed(const std::string& folder, const char* name, const OggMovieWriterOptions& options, uint8_t control, size_t cutTo = 0)
{
    std::vector<uint8_t> bytes = WriteOggMovie(options);
    if (bytes.empty())
        return false;
    if (cutTo != 0 && cutTo < bytes.size())
        bytes.resize(cutTo);
    bytes.insert(bytes.begin(), control);
    FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

int WriteSeedCorpus(const std::string& folder)
{
    OggMovieWriterOptions base;
    base.width = 16;
    base.height = 16;
    base.frameCount = 6;
    base.audioChannels = 1;
    base.audioSampleRate = 8000;
    base.audioSeconds = 0.25;
    base.fillFrame = [](int32_t frame, uint8_t* y, uint8_t*, uint8_t*) { std::memset(y, 40 * frame, 16 * 16); };
    bool ok = WriteSeed(folder, "movie.ogv", base, 0x00);
    OggMovieWriterOptions pictures = base;
    pictures.audioChannels = 0;
    pictures.width = 24;
    pictures.height = 10;
    pictures.fillFrame = nullptr;
    pictures.videoComments.push_back("DURATION=0.2");
    ok = WriteSeed(folder, "pictures.ogv", pictures, 0x05) && ok;
    OggMovieWriterOptions sound = base;
    sound.width = 0;
    sound.height = 0;
    sound.audioComments.push_back("DURATION=0.25");
    ok = WriteSeed(folder, "sound.ogg", sound, 0x12) && ok;
    OggMovieWriterOptions surround = sound;
    surround.audioChannels = 6;
    ok = WriteSeed(folder, "surround.ogg", surround, 0x23) && ok;
    OggMovieWriterOptions second = pictures;
    second.fillSecondStream = [](int32_t, uint8_t* y, uint8_t*, uint8_t*) { std::memset(y, 235, 24 * 10); };
    ok = WriteSeed(folder, "second-stream.ogv", second, 0x41) && ok;
    ok = WriteSeed(folder, "cut.ogv", base, 0x80, 900) && ok;
    OggMovieWriterOptions across = pictures;
    across.chromaLayout = OggChromaLayout::k422;
    ok = WriteSeed(folder, "pictures-422.ogv", across, 0x05) && ok;
    OggMovieWriterOptions full = base;
    full.chromaLayout = OggChromaLayout::k444;
    full.width = 21;
    full.height = 13;
    full.fillFrame = nullptr;
    ok = WriteSeed(folder, "movie-444.ogv", full, 0x00) && ok;
    return ok ? 0 : 1;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    StartFuzzRuntime();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t control = data[0];
    SteppedClock clock;
    clock.captureFramerate = (control & 2) != 0 ? 30 : 0;
    FuzzVideoTexture* texture = new (NewWithLabel(sizeof(FuzzVideoTexture), kMemBaseObject, 16, __FILE__, __LINE__)) FuzzVideoTexture();
    Object::AssignNewInstanceID(texture);
    {
        MoviePlayback playback;
        playback.SetTimeSource(&clock);
        playback.SetTexture(texture);
        playback.SetLoop((control & 1) != 0);
        if (playback.LoadMovieData(data + 1, size - 1))
        {
            // Pictures past a modest size decode without an image to convert into.
            if (playback.HasVideo() && int64_t(playback.GetMovieWidth()) * playback.GetMovieHeight() <= 512 * 512)
                texture->InitVideoMemory(playback.GetMovieWidth(), playback.GetMovieHeight());
            playback.Play();
            for (int32_t step = 0; step < 48; ++step)
            {
                const uint8_t choice = uint8_t(((control >> 2) + step * 29) & 15);
                if (choice == 0)
                    clock.realTime -= 0.5; // time running backwards
                else if (choice == 1)
                    clock.realTime += 2.0; // a hitch
                else
                    clock.realTime += double(choice) / 240.0;
                clock.gameTime += 1.0 / 30.0;
                if (choice == 2)
                    playback.Rewind();
                else if (choice == 3 && (control & 0x80) != 0)
                    playback.Stop();
                else if (choice == 4)
                    playback.Play();
                playback.MovieUpdate();
                playback.GetMovieTime(false);
            }
            playback.GetBitrate();
            playback.Stop();
        }
    }
    DestroyObjectImmediate(texture);
    return 0;
}
