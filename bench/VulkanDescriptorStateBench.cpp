// The descriptor binding state's flush before a draw on Mesa's software Vulkan
// driver: new dynamic offsets into the same constant buffers (the common case: the
// cached set is bound again with the offsets) against a set whose content changed
// (its description built, hashed and found in the layout's cache, then bound).
// Without a Vulkan device the cases are skipped.

#include "BenchPairs.h"

#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int kFlushBenchBindings = 3;
// Binds recorded before the command buffer is reset (outside the timing).
constexpr int kFlushBenchBatch = 4096;

struct DescriptorBenchDevice
{
    VkDevice device = VK_NULL_HANDLE;
    VKDescriptorSetProvider* provider = nullptr;
    VKDescriptorSetLayout* layout = nullptr;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VKBufferResource* buffers[2] = {};
    int32_t types[VKDescriptorState::kBindingCount];
};

// Made once per process on the first call; the process ends with it.
DescriptorBenchDevice& DescriptorBenchDeviceInstance()
{
    static DescriptorBenchDevice s_Device = [] {
        DescriptorBenchDevice bench;
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        VKContext* context = InitializeVKContext();
        if (context == nullptr || context->device == VK_NULL_HANDLE)
            return bench;
        bench.device = context->device;
        BufferAllocator* allocator = new BufferAllocator(context->physicalDevice, context->device);
        for (VKBufferResource*& buffer : bench.buffers)
            buffer = allocator->CreateBuffer(64 * 1024, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
        bench.provider = new VKDescriptorSetProvider(context->device);
        // Three dynamic uniform buffers: the per-draw, per-material and per-camera
        // constants of a lit draw.
        VKDescriptorSetLayoutKey key;
        memset(&key, 0, sizeof(key));
        for (uint32_t i = 0; i < uint32_t(kFlushBenchBindings); ++i)
            key.bindings[key.count++] = VKDescriptorSetLayoutKey::Pack(i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_SHADER_STAGE_ALL_GRAPHICS);
        bench.layout = bench.provider->GetSetLayout(key);
        for (int32_t& type : bench.types)
            type = -1;
        for (int i = 0; i < kFlushBenchBindings; ++i)
            bench.types[i] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        const VkDescriptorSetLayout setLayout = bench.layout->GetLayout();
        VkPipelineLayoutCreateInfo layoutInfo = {};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = 1;
        layoutInfo.pSetLayouts = &setLayout;
        g_Vulkan.vkCreatePipelineLayout(context->device, &layoutInfo, nullptr, &bench.pipelineLayout);
        VkCommandPoolCreateInfo poolInfo = {};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        poolInfo.queueFamilyIndex = context->queueFamilyIndex;
        g_Vulkan.vkCreateCommandPool(context->device, &poolInfo, nullptr, &bench.pool);
        VkCommandBufferAllocateInfo allocateInfo = {};
        allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocateInfo.commandPool = bench.pool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        g_Vulkan.vkAllocateCommandBuffers(context->device, &allocateInfo, &bench.commands);
        return bench;
    }();
    return s_Device;
}

void BeginDescriptorBenchCommands(const DescriptorBenchDevice& bench)
{
    g_Vulkan.vkResetCommandBuffer(bench.commands, 0);
    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    g_Vulkan.vkBeginCommandBuffer(bench.commands, &begin);
}

// Each iteration binds the three buffers (the first at a new offset, or, when
// changeContent is set, alternately from the other buffer) and flushes.
void RunDescriptorFlushes(benchmark::State& state, bool changeContent)
{
    DescriptorBenchDevice& bench = DescriptorBenchDeviceInstance();
    if (bench.layout == nullptr || bench.buffers[0] == nullptr || bench.buffers[1] == nullptr || bench.commands == VK_NULL_HANDLE)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    VKDescriptorState descriptors(VK_PIPELINE_BIND_POINT_GRAPHICS);
    descriptors.SetSetLayout(0, bench.layout, bench.types, kFlushBenchBindings - 1);
    descriptors.SetPipelineLayout(bench.pipelineLayout, 1);
    BeginDescriptorBenchCommands(bench);
    int recorded = 0;
    uint32_t draw = 0;
    for (auto _ : state)
    {
        ++draw;
        const VKBufferResource* first = bench.buffers[changeContent ? (draw & 1) : 0];
        descriptors.BindUniformBuffer(0, VkDescriptorBufferInfo{first->GetBuffer(), VkDeviceSize(256 * (draw & 63)), 256}, nullptr);
        descriptors.BindUniformBuffer(1, VkDescriptorBufferInfo{bench.buffers[0]->GetBuffer(), 256 * 64, 256}, nullptr);
        descriptors.BindUniformBuffer(2, VkDescriptorBufferInfo{bench.buffers[0]->GetBuffer(), 256 * 65, 256}, nullptr);
        benchmark::DoNotOptimize(descriptors.Flush(bench.commands));
        if (++recorded == kFlushBenchBatch)
        {
            state.PauseTiming();
            g_Vulkan.vkEndCommandBuffer(bench.commands);
            BeginDescriptorBenchCommands(bench);
            recorded = 0;
            state.ResumeTiming();
        }
    }
    g_Vulkan.vkEndCommandBuffer(bench.commands);
}
} // namespace

static void BM_VKDescriptorFlushOffsets(benchmark::State& state)
{
    RunDescriptorFlushes(state, false);
}

static void BM_VKDescriptorFlushRebuild(benchmark::State& state)
{
    RunDescriptorFlushes(state, true);
}

BENCHMARK(BM_VKDescriptorFlushOffsets);
BENCHMARK(BM_VKDescriptorFlushRebuild);
QUARN_BENCHMARK_PAIR(BM_VKDescriptorFlushOffsets, BM_VKDescriptorFlushRebuild, 0.3);
