// A web camera's frame into its texture's image: the packed 4:2:2 YUYV frame
// converted (table-driven, rows bottom first, 4 bytes a pixel) against copying the
// image's bytes.

#include "BenchPairs.h"

#include "Modules/Audio/video-textures/BaseVideoTexture.h"
#include "Runtime/memory/Allocation.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

namespace
{
    constexpr int32_t kWidth = 1280;
    constexpr int32_t kHeight = 720;

    // The smallest concrete video texture. Update does nothing because the benchmarks pass the
    // frames in themselves.
    class BenchVideoTexture final : public BaseVideoTexture
    {
    public:
        BenchVideoTexture() : BaseVideoTexture(kMemBaseObject, CreationMode::Default) {}
        void Update() override {}
    };

    // Builds the texture in labelled memory with placement new, so it must go back through
    // FreeTexture and not through delete. InitVideoMemory comes before the return because both
    // benchmarks write to the image buffer straight away.
    BenchVideoTexture* MakeTexture()
    {
        void* memory = NewWithLabel(sizeof(BenchVideoTexture), kMemBaseObject, 16, __FILE__, __LINE__);
        auto* texture = new (memory) BenchVideoTexture();
        texture->InitVideoMemory(kWidth, kHeight);
        return texture;
    }

    void FreeTexture(BenchVideoTexture* texture)
    {
        // The destructor is called by hand, before the memory is returned under the label it was
        // allocated with.
        texture->~BenchVideoTexture();
        FreeWithLabel(texture, kMemBaseObject);
    }

    // A synthetic frame at 2 bytes a pixel, 1280 * 720 * 2 = 1,843,200 bytes. i * 31 alone repeats
    // every 256 bytes; the shifted term adds one more every 2048 bytes, so byte 0 is 0 and byte
    // 2048 is 1.
    std::vector<uint8_t> CameraFrame()
    {
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 2);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint8_t(i * 31 + (i >> 11));
        return frame;
    }
}

static void BM_WebCamConvertYuyv(benchmark::State& state)
{
    BenchVideoTexture* texture = MakeTexture();
    const std::vector<uint8_t> frame = CameraFrame();
    for (auto _ : state)
    {
        texture->ConvertPackedYCbCr422(frame.data());
        benchmark::DoNotOptimize(texture->GetImageBuffer());
        benchmark::ClobberMemory();
    }
    // Counts the 4-byte output pixels, 3,686,400 bytes a frame, not the input of half that size,
    // so the rate compares directly with the copy's.
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    FreeTexture(texture);
}
BENCHMARK(BM_WebCamConvertYuyv)->Name("BM_WebCamConvertYuyv/1280x720")->Unit(benchmark::kMicrosecond);

static void BM_WebCamMemcpyImage(benchmark::State& state)
{
    BenchVideoTexture* texture = MakeTexture();
    std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4, 128);
    for (auto _ : state)
    {
        memcpy(texture->GetImageBuffer(), source.data(), source.size());
        benchmark::DoNotOptimize(texture->GetImageBuffer());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    FreeTexture(texture);
}
BENCHMARK(BM_WebCamMemcpyImage)->Name("BM_WebCamMemcpyImage/1280x720")->Unit(benchmark::kMicrosecond);

QUARN_BENCHMARK_PAIR(BM_WebCamConvertYuyv, BM_WebCamMemcpyImage, 4.0);
