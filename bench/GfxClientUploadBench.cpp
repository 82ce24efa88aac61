#include "bench/BenchPairs.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// A 2048 x 2048 RGBA texture upload (16 MiB, more than the ring's largest item, so it
// streams in 4096-byte pieces):
// - through the device client and its worker thread (threading mode 2) on the null
//   device, drained by FinishRendering;
// - baseline: one memcpy of its bytes.
namespace
{
constexpr int kClientUploadSide = 2048;
constexpr size_t kClientUploadBytes = size_t(kClientUploadSide) * kClientUploadSide * 4;

std::vector<uint8_t> ClientUploadPixels()
{
    std::vector<uint8_t> pixels(kClientUploadBytes);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 13);
    return pixels;
}

void BM_ClientTextureUpload(benchmark::State& state)
{
    SetGfxThreadingMode(kGfxThreadingThreaded);
    GfxDevice* device = CreateClientGfxDevice(kGfxRendererNull, 0);
    SetGfxDevice(device);
    const std::vector<uint8_t> pixels = ClientUploadPixels();
    for (auto _ : state)
    {
        device->UploadTexture2D(1, 2, pixels.data(), pixels.size(), kClientUploadSide, kClientUploadSide, 4, 1, 0, 0);
        device->FinishRendering();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kClientUploadBytes));
    DestroyGfxDevice();
    SetGfxThreadingMode(kGfxThreadingDirect);
}

void BM_MemcpyTextureUpload(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = ClientUploadPixels();
    std::vector<uint8_t> destination(kClientUploadBytes);
    for (auto _ : state)
    {
        memcpy(destination.data(), pixels.data(), pixels.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kClientUploadBytes));
}
}

BENCHMARK(BM_ClientTextureUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyTextureUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_ClientTextureUpload, BM_MemcpyTextureUpload);
