#include "bench/BenchPairs.h"

#include "Runtime/textures/Image.h"
#include "Runtime/textures/ImageDecoder.h"
#include "Runtime/textures/ImageEncoders.h"
#include "Runtime/textures/RenderTextureSurfaceMap.h"
#include "Runtime/textures/SharedTextureData.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// Textures:
// - GetPixels32 and SetAllPixels32 of a 1024 x 1024 RGBA32 level against memcpy of
//   its bytes;
// - LoadImage of a 1024 x 1024 PNG into a texture against the decoder into a plain
//   buffer;
// - RenderTextureSurfaceMap::Find on 1 to 8 threads against std::unordered_map under
//   a std::shared_mutex.
namespace
{
constexpr int32_t kPixelsSize = 1024;

// A texture outside the object registry: the benchmarks need no device and no ids.
Texture2D& PixelTexture()
{
    static Texture2D* s_Texture = [] {
        Texture2D* texture = new Texture2D(kMemTexture, CreationMode::Default);
        texture->InitTexture(kPixelsSize, kPixelsSize, 4, kTexInitNone);
        return texture;
    }();
    return *s_Texture;
}

void BM_TextureGetPixels32(benchmark::State& state)
{
    Texture2D& texture = PixelTexture();
    std::vector<ColorRGBA32> out(size_t(kPixelsSize) * kPixelsSize);
    for (auto _ : state)
    {
        texture.GetPixels32(0, out.data(), int32_t(out.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()) * 4);
}
BENCHMARK(BM_TextureGetPixels32)->Unit(benchmark::kMicrosecond);

void BM_TextureSetAllPixels32(benchmark::State& state)
{
    Texture2D& texture = PixelTexture();
    std::vector<ColorRGBA32> colors(size_t(kPixelsSize) * kPixelsSize, ColorRGBA32{1, 2, 3, 4});
    for (auto _ : state)
    {
        texture.SetAllPixels32(0, colors.data(), int32_t(colors.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(colors.size()) * 4);
}
BENCHMARK(BM_TextureSetAllPixels32)->Unit(benchmark::kMicrosecond);

void BM_TexturePixelsMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kPixelsSize) * kPixelsSize * 4, 7);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_TexturePixelsMemcpy)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_TextureGetPixels32, BM_TexturePixelsMemcpy);
QUARN_BENCHMARK_PAIR(BM_TextureSetAllPixels32, BM_TexturePixelsMemcpy);

// A 1024 x 1024 PNG of a smooth gradient, made by the engine's encoder.
const dynamic_array<uint8_t>& GradientPNG()
{
    static dynamic_array<uint8_t> s_Bytes = [] {
        Image image(kPixelsSize, kPixelsSize, 4);
        for (int32_t y = 0; y < kPixelsSize; ++y)
            for (int32_t x = 0; x < kPixelsSize; ++x)
            {
                uint8_t* pixel = image.GetRowPtr(y) + x * 4;
                pixel[0] = uint8_t(x);
                pixel[1] = uint8_t(y);
                pixel[2] = uint8_t(x ^ y);
                pixel[3] = 255;
            }
        dynamic_array<uint8_t> bytes;
        ConvertImageToPNGBuffer(image, bytes);
        return bytes;
    }();
    return s_Bytes;
}

void BM_TextureLoadImagePNG(benchmark::State& state)
{
    const dynamic_array<uint8_t>& png = GradientPNG();
    Texture2D texture(kMemTexture, CreationMode::Default);
    for (auto _ : state)
        benchmark::DoNotOptimize(texture.LoadImage(png.data(), png.size(), 0, false));
}
BENCHMARK(BM_TextureLoadImagePNG)->Unit(benchmark::kMillisecond);

void BM_PNGDecodeIntoBuffer(benchmark::State& state)
{
    const dynamic_array<uint8_t>& png = GradientPNG();
    std::vector<uint8_t> pixels(size_t(kPixelsSize) * kPixelsSize * 4);
    for (auto _ : state)
    {
        PNGImageDecoder decoder;
        decoder.OpenMemory(png.data(), png.size());
        decoder.ReadImage(pixels.data(), kPixelsSize * 4, true, 5);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_PNGDecodeIntoBuffer)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_TextureLoadImagePNG, BM_PNGDecodeIntoBuffer);

// Surfaces of 64 render textures; every thread looks all of them up.
constexpr int kSurfaceCount = 64;
RenderSurfaceBase g_Surfaces[kSurfaceCount];

void BM_RenderTextureSurfaceMapFind(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        RenderTextureSurfaceMap::Create();
        for (int i = 0; i < kSurfaceCount; ++i)
            RenderTextureSurfaceMap::Insert(&g_Surfaces[i], reinterpret_cast<RenderTexture*>(uintptr_t(i + 1) * 16));
    }
    for (auto _ : state)
        for (int i = 0; i < kSurfaceCount; ++i)
            benchmark::DoNotOptimize(RenderTextureSurfaceMap::Find(&g_Surfaces[i]));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSurfaceCount);
    if (state.thread_index() == 0)
        RenderTextureSurfaceMap::Destroy();
}
BENCHMARK(BM_RenderTextureSurfaceMapFind)->ThreadRange(1, 8)->UseRealTime();

std::unordered_map<const RenderSurfaceBase*, RenderTexture*> g_BaselineMap;
std::shared_mutex g_BaselineMutex;

void BM_SharedMutexMapFind(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        std::unique_lock<std::shared_mutex> lock(g_BaselineMutex);
        for (int i = 0; i < kSurfaceCount; ++i)
            g_BaselineMap[&g_Surfaces[i]] = reinterpret_cast<RenderTexture*>(uintptr_t(i + 1) * 16);
    }
    for (auto _ : state)
        for (int i = 0; i < kSurfaceCount; ++i)
        {
            std::shared_lock<std::shared_mutex> lock(g_BaselineMutex);
            const auto found = g_BaselineMap.find(&g_Surfaces[i]);
            benchmark::DoNotOptimize(found != g_BaselineMap.end() ? found->second : nullptr);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSurfaceCount);
}
BENCHMARK(BM_SharedMutexMapFind)->ThreadRange(1, 8)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_RenderTextureSurfaceMapFind, BM_SharedMutexMapFind);
} // namespace
