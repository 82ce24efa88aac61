// The Vulkan task executor's command ring and the replay of recorded command lists.
// BM_VKTaskExecutorThreaded hands 1,000,000 callback commands to the "Vulkan
// Submission Thread" through the 64 KiB ring and waits for them, against the same
// commands carried out at once (BM_VKTaskExecutorImmediate). BM_VKReplayRecordedList
// replays a list of 10,000 buffer-barrier and copy records onto a primary buffer whose
// two commands only count, against copying the list's bytes once
// (BM_MemcpyRecordedStream), the least any replay of the stream can cost. Both run on
// Mesa's software Vulkan driver; without a Vulkan device the cases are skipped.

#include "BenchPairs.h"

#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr int kExecutorCommands = 1000000;
constexpr int kReplayRecords = 10000;

// Made once per process on the first call; the process ends with it.
VKContext* BenchContext()
{
    static VKContext* s_Context = [] {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        VKContext* context = InitializeVKContext();
        return context != nullptr && context->device != VK_NULL_HANDLE ? context : nullptr;
    }();
    return s_Context;
}

uint64_t s_Calls = 0;
void Count(void*)
{
    ++s_Calls;
}

VKAPI_ATTR void VKAPI_CALL CountBarrier(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags, VkDependencyFlags, uint32_t,
    const VkMemoryBarrier*, uint32_t, const VkBufferMemoryBarrier*, uint32_t, const VkImageMemoryBarrier*)
{
    ++s_Calls;
}

VKAPI_ATTR void VKAPI_CALL CountCopy(VkCommandBuffer, VkBuffer, VkBuffer, uint32_t, const VkBufferCopy*)
{
    ++s_Calls;
}

void RunExecutor(benchmark::State& state, int32_t mode)
{
    VKContext* context = BenchContext();
    if (context == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VKTaskExecutor executor;
    executor.Initialize(nullptr, context, mode, nullptr);
    executor.Start();
    for (auto _ : state)
    {
        for (int i = 0; i < kExecutorCommands; ++i)
            executor.QueueCallback(VKQueuedCallback{Count, nullptr});
        executor.Sync();
    }
    executor.Shutdown();
    executor.Destroy();
    state.SetItemsProcessed(state.iterations() * kExecutorCommands);
}

// A list as graphics jobs record it: buffer barriers and copies, alternating.
void RecordList(VKCommandBuffer& list)
{
    VkBufferMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.size = VK_WHOLE_SIZE;
    const VkBufferCopy region = {0, 256, 1024};
    const VkBuffer source = reinterpret_cast<VkBuffer>(uintptr_t(0x1000));
    const VkBuffer destination = reinterpret_cast<VkBuffer>(uintptr_t(0x2000));
    for (int i = 0; i < kReplayRecords / 2; ++i)
    {
        list.BufferBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 1, &barrier);
        list.CopyBuffer(source, destination, 1, &region);
    }
}
}

static void BM_VKTaskExecutorThreaded(benchmark::State& state)
{
    RunExecutor(state, VKTaskExecutor::kModeThreaded);
}

static void BM_VKTaskExecutorImmediate(benchmark::State& state)
{
    RunExecutor(state, VKTaskExecutor::kModeImmediate);
}

static void BM_VKReplayRecordedList(benchmark::State& state)
{
    VKContext* context = BenchContext();
    if (context == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VKCommandBuffer list(context->device, context->queueFamilyIndex);
    RecordList(list);
    VKCommandBuffer primary(context->device, context->queueFamilyIndex);
    primary.Reset(0);
    VKTaskExecutor executor;
    executor.Initialize(nullptr, context, VKTaskExecutor::kModeImmediate, nullptr);
    executor.SetCommandBuffer(&primary);
    const auto barrier = g_Vulkan.vkCmdPipelineBarrier;
    const auto copy = g_Vulkan.vkCmdCopyBuffer;
    g_Vulkan.vkCmdPipelineBarrier = CountBarrier;
    g_Vulkan.vkCmdCopyBuffer = CountCopy;
    VKCommandBuffer* lists[1] = {&list};
    s_Calls = 0;
    for (auto _ : state)
        executor.ExecuteRecordedLists(lists, 1);
    g_Vulkan.vkCmdPipelineBarrier = barrier;
    g_Vulkan.vkCmdCopyBuffer = copy;
    if (s_Calls != uint64_t(state.iterations()) * kReplayRecords)
        state.SkipWithError("the replay did not reach every record");
    executor.ClearCommandBuffer();
    primary.End();
    executor.Destroy();
    state.SetItemsProcessed(state.iterations() * kReplayRecords);
    state.SetBytesProcessed(state.iterations() * int64_t(list.GetStream().GetUsed()));
}

static void BM_MemcpyRecordedStream(benchmark::State& state)
{
    VKContext* context = BenchContext();
    if (context == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VKCommandBuffer list(context->device, context->queueFamilyIndex);
    RecordList(list);
    const size_t used = list.GetStream().GetUsed();
    std::vector<uint8_t> copy(used);
    for (auto _ : state)
    {
        memcpy(copy.data(), list.GetStream().GetData(), used);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kReplayRecords);
    state.SetBytesProcessed(state.iterations() * int64_t(used));
}

BENCHMARK(BM_VKTaskExecutorThreaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VKTaskExecutorImmediate)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_VKTaskExecutorThreaded, BM_VKTaskExecutorImmediate, 2.0);
BENCHMARK(BM_VKReplayRecordedList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyRecordedStream)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_VKReplayRecordedList, BM_MemcpyRecordedStream, 4.0);
