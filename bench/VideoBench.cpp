// Video playback: the YCbCr to RGBA conversion against the formula pixel by pixel, the
// WebM source's decoding against libvpx alone on the same packets, and the video audio
// write into a track's ring against a plain copy.

#include "BenchPairs.h"

#include "Modules/Audio/Public/VideoAudioFeed.h"
#include "Modules/video/playback/VideoAudioOutput.h"
#include "Modules/video/playback/VideoByteStream.h"
#include "Modules/video/playback/VideoFrameConversion.h"
#include "Modules/video/playback/WebMContainer.h"
#include "Modules/video/playback/WebMMediaSource.h"
#include "Modules/video/playback/WebMWriter.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/ImageReference.h"

#include <benchmark/benchmark.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr TextureFormat kFormatRGBA32 = 4;

struct ConversionFixture
{
    // The chroma planes are half size, rounded up, so an odd width of 5 would still get 3 chroma
    // samples a row. For a height of 1080 the width is 1080 * 16 / 9 = 1920, with 960 x 540 chroma
    // samples. The output holds 16 bytes more than the pixels the image describes.
    explicit ConversionFixture(int32_t height)
        : width(height * 16 / 9), rows(height), y(size_t(width) * size_t(height)), cb(size_t((width + 1) / 2) * size_t((height + 1) / 2)), cr(cb.size()),
          out(size_t(width) * size_t(height) * 4 + 16), image(width, height, width * 4, kFormatRGBA32, out.data())
    {
        // The seed is fixed, so both cases of the pair convert the same bytes, and these span the
        // full 0 to 255 rather than a nominal video range.
        std::mt19937 random(7);
        for (uint8_t& value : y)
            value = uint8_t(random());
        for (size_t i = 0; i < cb.size(); ++i)
        {
            cb[i] = uint8_t(random());
            cr[i] = uint8_t(random());
        }
        planes.y = y.data();
        planes.cb = cb.data();
        planes.cr = cr.data();
        planes.yStride = width;
        planes.cbStride = planes.crStride = (width + 1) / 2;
    }
    int32_t width;
    int32_t rows;
    // The declaration order matters: members are initialised in it, cr takes its size from cb, and
    // the image takes its pointer from out. None of the vectors may be resized after construction,
    // since the image and the planes hold pointers into them.
    std::vector<uint8_t> y, cb, cr, out;
    ImageReference image;
    VideoYCbCrPlanes planes;
};

void BM_ConvertYCbCrToRGBA(benchmark::State& state)
{
    ConversionFixture fixture(int32_t(state.range(0)));
    for (auto _ : state)
    {
        ConvertYCbCrToRGBA(fixture.planes, fixture.image);
        benchmark::DoNotOptimize(fixture.out.data());
    }
    // The items are pixels: 1920 * 1080 = 2073600 an iteration.
    state.SetItemsProcessed(state.iterations() * int64_t(fixture.width) * fixture.rows);
}
BENCHMARK(BM_ConvertYCbCrToRGBA)->Arg(1080);

void BM_ScalarYCbCrToRGBA(benchmark::State& state)
{
    ConversionFixture fixture(int32_t(state.range(0)));
    for (auto _ : state)
    {
        ConvertYCbCrToRGBAScalar(fixture.planes, fixture.image);
        benchmark::DoNotOptimize(fixture.out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(fixture.width) * fixture.rows);
}
BENCHMARK(BM_ScalarYCbCrToRGBA)->Arg(1080);
QUARN_BENCHMARK_PAIR(BM_ConvertYCbCrToRGBA, BM_ScalarYCbCrToRGBA, 0.35);

// 300 frames of 320 x 240: a moving gradient, a key frame a second.
const std::vector<uint8_t>& BenchClip()
{
    // Built on the first call and kept for the process, so both decoding cases work on the same
    // bytes and neither times the encoding.
    static std::vector<uint8_t> s_Clip;
    if (s_Clip.empty())
    {
        WebMWriterOptions options;
        options.width = 320;
        options.height = 240;
        options.frameCount = 300;
        options.maxQuantizer = 40;
        // The planes are written without row padding, so the literal sizes must match the options
        // above. Luma wraps at 256: x 250 in row 0 of frame 10 gives 280, stored as 24. Chroma is
        // flat within a frame and cycles every 50 frames, Cb from 100 up to 149 while Cr goes from
        // 150 down to 101.
        options.fillFrame = [](int32_t frame, uint8_t* y, uint8_t* cb, uint8_t* cr)
        {
            for (int32_t row = 0; row < 240; ++row)
                for (int32_t x = 0; x < 320; ++x)
                    y[row * 320 + x] = uint8_t(x + row + frame * 3);
            std::memset(cb, uint8_t(100 + frame % 50), 160 * 120);
            std::memset(cr, uint8_t(150 - frame % 50), 160 * 120);
        };
        WriteWebMClip(options, s_Clip);
    }
    return s_Clip;
}

// Each iteration opens a fresh source and decodes until DecodeNextRGBA returns false, so the
// opening and the source's destruction are timed along with the frames. Every frame goes to the
// same image.
void BM_WebMDecodeFrames(benchmark::State& state)
{
    const std::vector<uint8_t>& clip = BenchClip();
    std::vector<uint8_t> rgba(320 * 240 * 4 + 16);
    ImageReference image(320, 240, 320 * 4, kFormatRGBA32, rgba.data());
    for (auto _ : state)
    {
        VideoMemoryStream* stream = QUARN_NEW(VideoMemoryStream, kMemVideo)();
        stream->Assign(clip.data(), clip.size());
        WebMMediaSource source;
        source.OpenStream(stream, "bench.webm", nullptr);
        int32_t frames = 0;
        while (source.DecodeNextRGBA(&image, nullptr))
            ++frames;
        benchmark::DoNotOptimize(frames);
    }
    // 300 is the clip's frameCount in BenchClip; the two must change together.
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_WebMDecodeFrames)->Unit(benchmark::kMillisecond);

void BM_VpxDecodeFrames(benchmark::State& state)
{
    const std::vector<uint8_t>& clip = BenchClip();
    // The packets, read out of the container once.
    VideoMemoryStream stream;
    stream.Assign(clip.data(), clip.size());
    WebMContainer container;
    container.Parse(stream);
    std::vector<std::vector<uint8_t>> packets;
    dynamic_array<uint8_t> packet(kMemVideo);
    for (const WebMContainer::Block& block : container.GetBlocks())
    {
        // The scratch array is reused for each block, so its bytes are copied into a vector of
        // their own before the next read. Just frame 0 of a block is taken.
        WebMContainer::ReadFrame(stream, container.GetFrame(block, 0), packet);
        packets.emplace_back(packet.begin(), packet.end());
    }
    for (auto _ : state)
    {
        vpx_codec_ctx_t context;
        // One decoding thread, then the frame size.
        vpx_codec_dec_cfg_t config = {1, 320, 240};
        // A new context per iteration, as the other case opens a new source. The packets must go
        // in from the first, in order, because inter frames are predicted from earlier ones.
        vpx_codec_dec_init(&context, vpx_codec_vp8_dx(), &config, 0);
        int32_t frames = 0;
        for (const std::vector<uint8_t>& packet : packets)
        {
            vpx_codec_decode(&context, packet.data(), uint32_t(packet.size()), nullptr, 0);
            // The iterator starts at null again for each packet; libvpx then hands out that
            // packet's frames until it returns null.
            vpx_codec_iter_t iterator = nullptr;
            while (vpx_codec_get_frame(&context, &iterator) != nullptr)
                ++frames;
        }
        vpx_codec_destroy(&context);
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_VpxDecodeFrames)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_WebMDecodeFrames, BM_VpxDecodeFrames, 1.3);

// A frame's worth of 48 kHz stereo (1600 sample frames at 30 fps), written and read.
constexpr uint32_t kAudioFrames = 1600;

void BM_WriteVideoAudioSamples(benchmark::State& state)
{
    VideoAudioFeed feed(2, 48000, 0);
    dynamic_array<VideoAudioTrackOutput> outputs(kMemVideo);
    outputs.resize_initialized(1, VideoAudioTrackOutput());
    outputs[0].feed = &feed;
    outputs[0].channels = 2;
    outputs[0].sourceActive = true;
    std::vector<float> samples(kAudioFrames * 2, 0.25f);
    std::vector<float> drain(kAudioFrames * 2);
    // GetRing returns a const reference, while reading consumes samples, so the const is cast
    // away.
    SampleRingBuffer& ring = const_cast<SampleRingBuffer&>(feed.GetRing());
    for (auto _ : state)
    {
        // Counts are in sample frames, not floats: 1600 stand for 3200 floats. The read takes out
        // as many as were written, so the ring doesn't fill up over the iterations.
        WriteVideoAudioSamples(outputs, 0, samples.data(), kAudioFrames);
        ring.Read(drain.data(), kAudioFrames);
        benchmark::DoNotOptimize(drain.data());
    }
    state.SetItemsProcessed(state.iterations() * kAudioFrames);
}
BENCHMARK(BM_WriteVideoAudioSamples);

void BM_MemcpyAudioSamples(benchmark::State& state)
{
    std::vector<float> samples(kAudioFrames * 2, 0.25f);
    std::vector<float> ring(65536 * 2);
    std::vector<float> drain(kAudioFrames * 2);
    size_t position = 0;
    for (auto _ : state)
    {
        // A block is never split at the ring's end. Of the 131072 floats, 40 blocks of 3200 use
        // 128000; the next would end at 131200, so the position goes back to 0. Moving on through
        // the ring keeps the copies from hitting the same cached block each time.
        if (position + samples.size() > ring.size())
            position = 0;
        std::memcpy(ring.data() + position, samples.data(), samples.size() * sizeof(float));
        std::memcpy(drain.data(), ring.data() + position, samples.size() * sizeof(float));
        position += samples.size();
        benchmark::DoNotOptimize(drain.data());
    }
    state.SetItemsProcessed(state.iterations() * kAudioFrames);
}
BENCHMARK(BM_MemcpyAudioSamples);
QUARN_BENCHMARK_PAIR(BM_WriteVideoAudioSamples, BM_MemcpyAudioSamples, 1.5);
} // namespace
