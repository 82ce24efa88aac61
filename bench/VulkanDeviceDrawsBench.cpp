// Small draws through the Vulkan device on Mesa's software driver, each with its own
// colour (a new parameter stream bound, then a draw), against the same draws written
// by hand: the device's pipeline and vertex buffer bound once, then per draw the
// colour written into a uniform buffer, the descriptor set bound again at its new
// dynamic offset and vkCmdDraw. Only recording is timed; the frames are submitted and
// waited for outside the timing. Without a Vulkan device the cases are skipped.

#include "BenchPairs.h"

#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/DynamicVertexBufferVK.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"
#include "tools/quarn-fixture/VulkanPrograms.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kFragmentStageBit = 1u << 27;
constexpr int32_t kTargetSize = 64;

dynamic_array<uint8_t> ColorStream(const float color[4])
{
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    dynamic_array<uint8_t> stream(kMemTempAlloc);
    GpuParameterStreamWriter writer(stream);
    writer.EndValues();
    writer.Value(0, 1, color, 16);
    writer.Value(1, 1, matrix, 64);
    writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);
    return stream;
}

// The Vulkan device and what the draws use, for one run of a benchmark: made when the
// run starts and taken down when it ends (the device, its context and the loader; the
// real device, the capabilities and the driver variable as they were), so that the
// benchmarks after it find the engine as it was.
struct DrawBenchDevice
{
    explicit DrawBenchDevice(size_t colors);
    ~DrawBenchDevice();
    DrawBenchDevice(const DrawBenchDevice&) = delete;
    DrawBenchDevice& operator=(const DrawBenchDevice&) = delete;

    GfxDeviceVK* device = nullptr;
    GpuProgramVK* program = nullptr;
    GpuProgramParameters parameters;
    std::vector<uint8_t> blob;
    TextureID targetTexture = 0;
    RenderSurfaceBase* target = nullptr;
    GfxBuffer* vertices = nullptr;
    VertexDeclaration* declaration = nullptr;
    // One parameter stream per colour, written once.
    std::vector<dynamic_array<uint8_t>> streams;
    // The hand-written draws' own uniform buffer and descriptor set.
    VKBufferResource* uniforms = nullptr;
    uint32_t uniformStride = 256;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // The set's dynamic uniform buffers: each is bound at the draw's offset.
    uint32_t dynamicCount = 0;

private:
    GfxDevice* m_PreviousRealDevice = GetRealGfxDeviceUnchecked();
    GraphicsCaps m_PreviousCaps = GetGraphicsCaps();
    bool m_HadDriverVariable = getenv("VK_ICD_FILENAMES") != nullptr;
};

DrawBenchDevice::DrawBenchDevice(size_t colors)
{
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    GfxDevice* created = CreateGfxDeviceVK();
    if (created == nullptr)
        return;
    SetRealGfxDevice(created);
    device = GetGfxDeviceVK();
    GfxDeviceVK& vk = *device;
    blob = MakeVulkanProgramBlob(0, {TriangleVulkanVertexStage(), TriangleVulkanFragmentStage()});
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    description.constantBuffers.push_back({1u | kFragmentStageBit, 48});
    description.channelLocations[0] = 0;
    VKProgramEnvironment environment;
    environment.device = vk.GetContext()->device;
    environment.provider = vk.GetDescriptorSetProvider();
    program = CreateGpuProgramVK(description, environment);
    parameters.constantBuffers.resize_initialized(1);
    parameters.constantBuffers[0].size = 48;
    parameters.constantBuffers[0].bindPoint = int32_t(1u | kFragmentStageBit);
    parameters.constantBuffers[0].vectorCount = 1;
    parameters.constantBuffers[0].values.push_back(GpuValueParameter{FastPropertyName("_Color").index, 0, 1, 0, 1, 4, 0});
    parameters.constantBuffers[0].values.push_back(GpuValueParameter{FastPropertyName("_ColorScale").index, 16, 1, 0, 2, 2, 1});
    targetTexture = vk.CreateTextureID();
    target = vk.CreateRenderColorSurface(targetTexture, kTargetSize, kTargetSize, 1, 1, 2, 0, 0);
    const float positions[6] = {-0.75f, -0.75f, 0.0f, 0.75f, 0.75f, -0.75f};
    GfxBufferDesc desc;
    desc.size = sizeof(positions);
    desc.stride = 8;
    desc.target = BufferVK::kTargetVertex;
    vertices = vk.CreateBuffer(desc, positions);
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 2};
    declaration = vk.GetVertexDeclaration(layout);
    GfxBlendState opaque = {};
    opaque.renderTarget[0] = GfxBlendTargetDesc{0xF, 1, 0, 1, 0, 0, 0, 0};
    vk.SetBlendState(vk.CreateBlendState(opaque));
    vk.SetForceCullMode(0);
    for (size_t i = 0; i < colors; ++i)
    {
        const float shade = float(i % 256) / 255.0f;
        const float color[4] = {shade, 1.0f - shade, 0.5f, 1.0f};
        streams.push_back(ColorStream(color));
    }
    if (program == nullptr || program->IsPlaceholder())
        return;

    // The hand-written draws: a set of the program's set-0 layout over a uniform
    // buffer of their own, bound at a new dynamic offset per draw.
    const VkDevice handle = vk.GetContext()->device;
    const uint32_t alignment = uint32_t(GetGraphicsCapsVK().vulkanLimits->minUniformBufferOffsetAlignment);
    uniformStride = ((48 + alignment - 1) / alignment) * alignment;
    uniforms = vk.GetBufferAllocator()->CreateBuffer(VkDeviceSize(uniformStride) * 4096, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    const VKProgramLayout& programLayout = program->GetLayout();
    VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 8}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 8}};
    VkDescriptorPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    g_Vulkan.vkCreateDescriptorPool(handle, &poolInfo, nullptr, &pool);
    const VkDescriptorSetLayout setLayout = programLayout.sets[0]->GetLayout();
    VkDescriptorSetAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout;
    g_Vulkan.vkAllocateDescriptorSets(handle, &allocateInfo, &set);
    for (int32_t binding = 0; binding <= programLayout.highestBinding[0]; ++binding)
    {
        const int32_t type = programLayout.types[0][binding];
        if (type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC && type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER)
            continue;
        VkDescriptorBufferInfo info = {uniforms->GetBuffer(), 0, 48};
        VkWriteDescriptorSet write = {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.dstBinding = uint32_t(binding);
        write.descriptorCount = 1;
        write.descriptorType = VkDescriptorType(type);
        write.pBufferInfo = &info;
        g_Vulkan.vkUpdateDescriptorSets(handle, 1, &write, 0, nullptr);
        dynamicCount += type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC ? 1 : 0;
    }
}

DrawBenchDevice::~DrawBenchDevice()
{
    if (device != nullptr)
    {
        device->SetShadersThreadable(GpuProgramBindings());
        device->FinishRendering();
        if (pool != VK_NULL_HANDLE)
        {
            g_Vulkan.vkResetDescriptorPool(device->GetContext()->device, pool, 0);
            g_Vulkan.vkDestroyDescriptorPool(device->GetContext()->device, pool, nullptr);
        }
        DeferredReleaseNode::Release(uniforms);
        if (program != nullptr)
            QuarnDelete(program, kMemGfxDevice);
        if (vertices != nullptr)
            device->DeleteBuffer(vertices);
        if (target != nullptr)
            device->DestroyRenderSurface(target);
        device->DeleteTexture(targetTexture);
        SetRealGfxDevice(m_PreviousRealDevice);
        QuarnDelete(static_cast<GfxDevice*>(device), kMemGfxDevice);
    }
    DestroyVKContextForTests();
    // What the device handed to the engine's deferred queues goes on the next two passes.
    ProcessDeferredDeletes();
    ProcessDeferredDeletes();
    GetGraphicsCaps() = m_PreviousCaps;
    if (!m_HadDriverVariable)
        unsetenv("VK_ICD_FILENAMES");
}

void BindColor(DrawBenchDevice& bench, size_t index)
{
    GpuProgramBindings bindings;
    bindings.programs[1] = bench.program;
    bindings.programs[2] = bench.program;
    bindings.parameters[1] = &bench.parameters;
    bindings.streams[1] = bench.streams[index].data();
    bench.device->SetShadersThreadable(bindings);
}

void DrawOnce(DrawBenchDevice& bench)
{
    VertexStreamSource source;
    source.buffer = bench.vertices;
    source.stride = 8;
    DrawBuffersRange range;
    range.vertexCount = 3;
    bench.device->DrawBuffersImpl(nullptr, 0, &source, 1, &range, 1, bench.declaration, 1u);
}

// The frame begun: the target set and cleared, one draw through the device, which
// opens the pass and binds the pipeline and vertex buffer.
void BeginFrame(DrawBenchDevice& bench)
{
    RenderTargetSetup setup;
    setup.color[0] = bench.target;
    setup.colorCount = 1;
    setup.colorLoadAction[0] = kLoadActionDontCare;
    bench.device->SetRenderTargets(setup);
    bench.device->SetViewport(RectInt{0, 0, kTargetSize, kTargetSize});
    bench.device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    BindColor(bench, 0);
    DrawOnce(bench);
}

void EndFrame(DrawBenchDevice& bench)
{
    bench.device->PresentFrame();
    bench.device->FinishRendering();
}

void DeviceDraws(DrawBenchDevice& bench, size_t draws)
{
    for (size_t i = 0; i < draws; ++i)
    {
        BindColor(bench, i);
        DrawOnce(bench);
    }
}

// The frames a new device draws before the timing, as a running player's has: the
// constants ring goes round its chunks twice, so that their pages are in (fresh ring
// memory faults them in on its first writes; the hand-written draws reuse one small
// buffer from the first frame).
void WarmUpConstantsRing(DrawBenchDevice& bench, size_t draws)
{
    const VKUploadChunk* chunk = bench.device->GetConstantsRing()->GetCurrentChunk();
    const uint64_t perFrame = uint64_t(draws + 1) * bench.uniformStride;
    const uint64_t frames = chunk != nullptr ? 2 * uint64_t(chunk->capacity) / perFrame + 1 : 0;
    for (uint64_t frame = 0; frame < frames; ++frame)
    {
        BeginFrame(bench);
        DeviceDraws(bench, draws);
        EndFrame(bench);
    }
}

void BM_VKDeviceDraws(benchmark::State& state)
{
    const size_t draws = size_t(state.range(0));
    DrawBenchDevice bench(draws);
    if (bench.device == nullptr || bench.program == nullptr || bench.program->IsPlaceholder() || bench.target == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    WarmUpConstantsRing(bench, draws);
    for (auto _ : state)
    {
        state.PauseTiming();
        BeginFrame(bench);
        state.ResumeTiming();
        DeviceDraws(bench, draws);
        state.PauseTiming();
        EndFrame(bench);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(draws));
}

void BM_RawVulkanDraws(benchmark::State& state)
{
    const size_t draws = size_t(state.range(0));
    DrawBenchDevice bench(draws);
    if (bench.device == nullptr || bench.program == nullptr || bench.program->IsPlaceholder() || bench.target == nullptr ||
        bench.set == VK_NULL_HANDLE || bench.dynamicCount > 4 || draws > 4096)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    uint8_t* mapped = static_cast<uint8_t*>(bench.uniforms->GetAllocation()->mapped);
    const VkPipelineLayout layout = bench.program->GetLayout().pipelineLayout;
    const float matrix[8] = {1, 0, 0, 0, 0, 1, 0, 0};
    for (auto _ : state)
    {
        state.PauseTiming();
        BeginFrame(bench);
        // The buffer the device records into, inside its pass with the pipeline bound.
        const VkCommandBuffer commands = bench.device->GetCurrentCommandBuffer()->GetCurrent();
        state.ResumeTiming();
        for (size_t i = 0; i < draws; ++i)
        {
            const float shade = float(i % 256) / 255.0f;
            const float color[4] = {shade, 1.0f - shade, 0.5f, 1.0f};
            uint8_t* values = mapped + size_t(bench.uniformStride) * i;
            memcpy(values, color, sizeof(color));
            memcpy(values + 16, matrix, sizeof(matrix));
            const uint32_t offset = bench.uniformStride * uint32_t(i);
            const uint32_t offsets[4] = {offset, offset, offset, offset};
            g_Vulkan.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &bench.set, bench.dynamicCount, offsets);
            g_Vulkan.vkCmdDraw(commands, 3, 1, 0, 0);
        }
        state.PauseTiming();
        EndFrame(bench);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(draws));
}

// Small chunks of dynamic geometry a frame (a quad each: four positions and six 16-bit
// indices), each got, written, released and drawn, then the buffer's end of frame: through
// the device's own buffer (ranges of its geometry ring), against the buffer over ordinary
// device buffers the device used before (one buffer per chunk of a frame, reused by the
// chunks of later frames). The frames' begin, submission and wait are not timed.
void ChunkDraws(DrawBenchDevice& bench, DynamicVertexBuffer& buffer, size_t draws)
{
    static const float kQuad[8] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    static const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
    for (size_t i = 0; i < draws; ++i)
    {
        ChunkHandle chunk;
        if (!buffer.GetChunk(8, 4, 6, 0, chunk))
            continue;
        memcpy(chunk.vertexData, kQuad, sizeof(kQuad));
        memcpy(chunk.indexData, kQuadIndices, sizeof(kQuadIndices));
        buffer.ReleaseChunk(chunk, 4, 6);
        buffer.DrawChunk(chunk, 1u, 1u, bench.declaration, nullptr, 0);
    }
    buffer.ResetForFrame(AdvanceDynamicBufferFrame());
}

void RunChunkDraws(benchmark::State& state, bool deviceBuffer)
{
    const size_t draws = size_t(state.range(0));
    DrawBenchDevice bench(1);
    if (bench.device == nullptr || bench.program == nullptr || bench.program->IsPlaceholder() || bench.target == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    GenericDynamicVertexBuffer* generic = deviceBuffer ? nullptr : QUARN_NEW(GenericDynamicVertexBuffer, kMemGfxDevice)(*bench.device, 1, 0, 0);
    DynamicVertexBuffer& buffer = deviceBuffer ? *bench.device->GetDynamicVertexBuffer() : *generic;
    if (deviceBuffer && dynamic_cast<DynamicVertexBufferVK*>(&buffer) == nullptr)
    {
        state.SkipWithError("the device's buffer is not the Vulkan one");
        return;
    }
    // Warm: the generic buffer's device buffers made, the ring's chunks and the pages of
    // the record tables in.
    for (int frame = 0; frame < 4; ++frame)
    {
        BeginFrame(bench);
        ChunkDraws(bench, buffer, draws);
        EndFrame(bench);
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        BeginFrame(bench);
        state.ResumeTiming();
        ChunkDraws(bench, buffer, draws);
        state.PauseTiming();
        EndFrame(bench);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(draws));
    if (generic != nullptr)
    {
        bench.device->FinishRendering();
        QuarnDelete(generic, kMemGfxDevice);
    }
}

void BM_VKDynamicChunkDraws(benchmark::State& state)
{
    RunChunkDraws(state, true);
}

void BM_VKGenericChunkDraws(benchmark::State& state)
{
    RunChunkDraws(state, false);
}

// Instanced chunks as instancing draws them: the per-instance constants of each
// chunk filled, committed, then the chunk drawn. The device's fill goes straight into
// the bound buffer's ring memory; the baseline is the base device's staging (a
// temporary allocation per buffer, copied into the buffer by UpdateConstantBuffer at
// the commit, then freed).
template<bool kStaged>
void InstancedChunkDraws(benchmark::State& state)
{
    const size_t draws = size_t(state.range(0));
    DrawBenchDevice bench(draws);
    if (bench.device == nullptr || bench.program == nullptr || bench.program->IsPlaceholder() || bench.target == nullptr)
    {
        state.SkipWithError("no Vulkan device");
        return;
    }
    WarmUpConstantsRing(bench, draws);
    const uint64_t key = MakeConstantBufferIdentity(bench.parameters.constantBuffers[0].nameId, 48);
    const uint32_t size = 48;
    for (auto _ : state)
    {
        state.PauseTiming();
        BeginFrame(bench);
        state.ResumeTiming();
        for (size_t i = 0; i < draws; ++i)
        {
            void* data = nullptr;
            JobWaitHandle noJobs;
            if (kStaged)
                bench.device->GfxDevice::AllocateConstantBufferData(&data, &key, &size, 1);
            else
                bench.device->AllocateConstantBufferData(&data, &key, &size, 1);
            float* values = static_cast<float*>(data);
            for (int v = 0; v < 12; ++v)
                values[v] = float(i + size_t(v));
            if (kStaged)
                bench.device->GfxDevice::CommitConstantBufferData(noJobs, &data, &key, &size, 1);
            else
                bench.device->CommitConstantBufferData(noJobs, &data, &key, &size, 1);
            DrawOnce(bench);
        }
        state.PauseTiming();
        EndFrame(bench);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(draws));
}

void BM_VKInstancedConstantsInRing(benchmark::State& state)
{
    InstancedChunkDraws<false>(state);
}

void BM_VKInstancedConstantsStaged(benchmark::State& state)
{
    InstancedChunkDraws<true>(state);
}

BENCHMARK(BM_VKDeviceDraws)->Arg(1000);
BENCHMARK(BM_RawVulkanDraws)->Arg(1000);
QUARN_BENCHMARK_PAIR(BM_VKDeviceDraws, BM_RawVulkanDraws, 1.3);
BENCHMARK(BM_VKDynamicChunkDraws)->Arg(1000);
BENCHMARK(BM_VKGenericChunkDraws)->Arg(1000);
QUARN_BENCHMARK_PAIR(BM_VKDynamicChunkDraws, BM_VKGenericChunkDraws, 1.0);
BENCHMARK(BM_VKInstancedConstantsInRing)->Arg(1000);
BENCHMARK(BM_VKInstancedConstantsStaged)->Arg(1000);
QUARN_BENCHMARK_PAIR(BM_VKInstancedConstantsInRing, BM_VKInstancedConstantsStaged, 1.0);
} // namespace
