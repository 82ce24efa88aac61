// The Vulkan upload ring's allocation, the per-draw cost of per-frame data, against a
// bare atomic fetch-add on one counter (the least any shared ring can cost). The ring
// runs on Mesa's software Vulkan driver; without a Vulkan device the case is skipped.

#include "BenchPairs.h"

#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace
{
constexpr uint64_t kUploadBenchSize = 64;

struct UploadRingBenchDevice
{
    BufferAllocator* allocator = nullptr;
    VKUploadRing* ring = nullptr;
};

// Made once per process on the first call; the process ends with it.
UploadRingBenchDevice& BenchDevice()
{
    static UploadRingBenchDevice s_Device = [] {
        UploadRingBenchDevice device;
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        VKContext* context = InitializeVKContext();
        if (context == nullptr || context->device == VK_NULL_HANDLE)
            return device;
        device.allocator = new BufferAllocator(context->physicalDevice, context->device);
        // The dynamic geometry ring of the device: 4 MiB chunks of vertex and index data.
        device.ring = new VKUploadRing(device.allocator, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
            4u << 20, false, 16, 0, nullptr);
        return device;
    }();
    return s_Device;
}

// A ring of one counter, wrapped by a mask.
std::atomic<uint64_t> s_AtomicRingOffset{0};
}

static void BM_VKUploadRingAllocate(benchmark::State& state)
{
    UploadRingBenchDevice& device = BenchDevice();
    if (device.ring == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    for (auto _ : state)
    {
        // Fence value 0: a retired chunk is free again at once, as if the GPU kept up.
        const VKUploadAllocation allocation = device.ring->Allocate(kUploadBenchSize, nullptr, 0);
        benchmark::DoNotOptimize(allocation.mapped);
    }
}

static void BM_AtomicFetchAddRing(benchmark::State& state)
{
    for (auto _ : state)
    {
        const uint64_t offset = s_AtomicRingOffset.fetch_add(kUploadBenchSize, std::memory_order_relaxed) & ((4u << 20) - 1);
        benchmark::DoNotOptimize(offset);
    }
}

BENCHMARK(BM_VKUploadRingAllocate)->Threads(8)->UseRealTime();
BENCHMARK(BM_AtomicFetchAddRing)->Threads(8)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_VKUploadRingAllocate, BM_AtomicFetchAddRing, 1.5);
