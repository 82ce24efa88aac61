// libFuzzer target: bytes as a WebM file, opened by the WebM source (with or without
// split alpha asked for, by the first byte), then read as a playback would: frames to
// RGBA and to planes, seeks and skips by the next bytes, the audio taken out with each
// frame.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (clips of the project's WebM writer: sound, alpha streams, split alpha, audio
// only, VP9 and Opus track names, cut short) into that folder instead of fuzzing.

#include "Modules/video/playback/VideoByteStream.h"
#include "Modules/video/playback/WebMMediaSource.h"
#include "Modules/video/playback/WebMWriter.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/textures/ImageReference.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr TextureFormat kFormatAlpha8 = 1;
constexpr TextureFormat kFormatRGBA32 = 4;

bool WriteSeed(const std::string& folder, const char* name, const WebMWriterOptions& options, size_t cutTo = 0)
{
    std::vector<uint8_t> bytes;
    if (!WriteWebMClip(options, bytes))
        return false;
    if (cutTo != 0 && cutTo < bytes.size())
        bytes.resize(cutTo);
    // The first byte chooses the split alpha request; the clip follows.
    bytes.insert(bytes.begin(), uint8_t(options.width == 32 ? 1 : 0));
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

int WriteSeedCorpus(const std::string& folder)
{
    WebMWriterOptions base;
    base.width = 16;
    base.height = 16;
    base.frameCount = 8;
    base.keyFrameInterval = 4;
    WebMWriterAudioTrack sound;
    sound.channels = 1;
    sound.sampleRate = 8000;
    base.audioTracks.push_back(sound);
    bool ok = WriteSeed(folder, "sound.webm", base);
    WebMWriterOptions alpha = base;
    alpha.audioTracks.clear();
    alpha.fillAlpha = [](int32_t frame, uint8_t* values) { std::memset(values, 40 * frame, 16 * 16); };
    ok = WriteSeed(folder, "alpha.webm", alpha) && ok;
    WebMWriterOptions split = base;
    split.width = 32;
    split.audioTracks.clear();
    ok = WriteSeed(folder, "split.webm", split) && ok;
    WebMWriterOptions audioOnly = base;
    audioOnly.writeVideo = false;
    ok = WriteSeed(folder, "audio-only.webm", audioOnly) && ok;
    WebMWriterOptions vp9 = base;
    vp9.videoCodecId = "V_VP9";
    ok = WriteSeed(folder, "vp9.webm", vp9) && ok;
    WebMWriterOptions opus = base;
    opus.audioTracks.insert(opus.audioTracks.begin(), WebMWriterAudioTrack());
    opus.audioTracks[0].codecId = "A_OPUS";
    ok = WriteSeed(folder, "opus.webm", opus) && ok;
    WebMWriterOptions measured = base;
    measured.writeDefaultDuration = false;
    measured.writeDuration = false;
    measured.writeCues = false;
    ok = WriteSeed(folder, "no-timing.webm", measured) && ok;
    ok = WriteSeed(folder, "cut.webm", base, 600) && ok;
    return ok ? 0 : 1;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzRuntime();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    VideoMediaInfoRecord wanted;
    if (data[0] & 1)
    {
        wanted.SetAlphaLayout(kVideoAlphaSplit);
        wanted.SetSplitAlpha(1);
    }
    VideoMemoryStream* stream = QUARN_NEW(VideoMemoryStream, kMemVideo)();
    stream->Assign(data + 1, size - 1);
    WebMMediaSource source;
    if (!source.OpenStream(stream, "fuzz.webm", &wanted))
        return 0;
    const int32_t width = source.GetOutputWidth();
    const int32_t height = source.GetOutputHeight();
    if (int64_t(width) * height > 512 * 512)
        return 0;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4 + 16);
    ImageReference image(width, height, width * 4, kFormatRGBA32, rgba.data());
    std::vector<uint8_t> luma(size_t(width) * 2 * size_t(height) + 16), cb(size_t(width) * size_t(height) + 16), cr(cb.size());
    ImageReference lumaImage(width * 2, height, width * 2, kFormatAlpha8, luma.data());
    ImageReference cbImage((width + 1) / 2, (height + 1) / 2, (width + 1) / 2, kFormatAlpha8, cb.data());
    ImageReference crImage((width + 1) / 2, (height + 1) / 2, (width + 1) / 2, kFormatAlpha8, cr.data());
    dynamic_array<float> samples;
    const uint16_t tracks = source.GetInfo().GetAudioTrackCount();
    const uint8_t steps = data[0] >> 1;
    for (int32_t step = 0; step < 40; ++step)
    {
        const uint8_t choice = uint8_t((steps + step * 37) & 7);
        bool ok = true;
        if (choice < 4)
            ok = source.DecodeNextRGBA(&image, nullptr);
        else if (choice < 6)
            ok = source.DecodeNextPlanes(&lumaImage, &cbImage, &crImage, nullptr);
        else if (choice == 6)
            source.SeekToFrame(int64_t(step * 3) % (source.GetFrameCount() + 1));
        else
            source.SkipFrames(1);
        for (uint16_t track = 0; track < tracks; ++track)
            source.TakeAudioSamples(track, samples);
        if (!ok && choice < 6)
            source.Rewind();
    }
    return 0;
}
