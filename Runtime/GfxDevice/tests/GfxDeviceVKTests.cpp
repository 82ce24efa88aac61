#include "Runtime/GfxDevice/GfxDeviceFactory.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GfxTextureParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/PluginInterfaces.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramVK.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VKDisplayList.h"
#include "Runtime/GfxDevice/vulkan/VKProgramParameters.h"
#include "Runtime/GfxDevice/vulkan/smolv/Smolv.h"
#include "Runtime/GfxDevice/vulkan/VKConstantBufferState.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/ComputeProgramVK.h"
#include "Runtime/GfxDevice/vulkan/DynamicVertexBufferVK.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VKTextures.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VKVertexDeclarations.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/textures/ImageReference.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/ThreadSharedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
typedef std::vector<std::string> Names;

class GfxDeviceVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.gpus[0].properties.limits.nonCoherentAtomSize = 64;
        m_Fake.gpus[0].properties.limits.minUniformBufferOffsetAlignment = 256;
        m_Fake.gpus[0].properties.limits.maxColorAttachments = 8;
        m_Fake.gpus[0].properties.limits.maxVertexInputBindingStride = 2048;
        m_Fake.SupportEveryFormat();
        m_Fake.memoryProperties.memoryTypeCount = 2;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        m_Fake.bufferRequirements = {0, 256, 0x3};
        m_Fake.memoryProperties.memoryHeapCount = 1;
        m_Fake.memoryProperties.memoryHeaps[0] = {1u << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
        m_SavedMode = GetGfxThreadingMode();
    }

    void TearDown() override
    {
        Destroy();
        SetGfxThreadingMode(m_SavedMode);
        SetVKProcessorCountQuery(nullptr);
        DestroyVKContextForTests();
    }

    GfxDeviceVK* Create()
    {
        m_Device = static_cast<GfxDeviceVK*>(CreateGfxDeviceVK());
        return m_Device;
    }

    void Destroy()
    {
        if (m_Device != nullptr)
            QuarnDelete(static_cast<GfxDevice*>(m_Device), kMemGfxDevice);
        m_Device = nullptr;
    }

    // The calls of the log that name one of the prefixes, in order.
    Names CallsStartingWith(const Names& prefixes, size_t from = 0) const
    {
        Names found;
        const std::vector<std::string> calls = m_Fake.CallsSoFar();
        for (size_t i = from; i < calls.size(); ++i)
        {
            for (const std::string& prefix : prefixes)
            {
                if (calls[i].compare(0, prefix.size(), prefix) == 0)
                {
                    found.push_back(calls[i].substr(0, prefix.size()));
                    break;
                }
            }
        }
        return found;
    }

    VulkanFake m_Fake;
    GfxDeviceVK* m_Device = nullptr;
    GfxThreadingMode m_SavedMode = kGfxThreadingAuto;
};

TEST_F(GfxDeviceVKTest, CreationAndDestructionFollowTheirOrder)
{
    ASSERT_NE(nullptr, Create());
    EXPECT_EQ(m_Device, GetGfxDeviceVK());
    EXPECT_EQ(kGfxRendererVulkan, m_Device->GetRenderer());
    EXPECT_FALSE(m_Device->IsJobsDevice());
    // Nothing records until the first operation takes a worker context.
    EXPECT_EQ(GfxDeviceVKJobs::kNoCommandBuffer, m_Device->GetCommandBufferState());
    EXPECT_EQ(nullptr, m_Device->GetCurrentCommandBuffer());
    EXPECT_EQ(1u, m_Device->GetFenceValue());
    EXPECT_EQ(1, m_Device->GetDisplayList().GetCount());
    EXPECT_EQ(0u, m_Device->GetIdleJobsDeviceCount());
    EXPECT_TRUE(GetGraphicsCaps().vulkanFlag);
    // The rings take the device's alignments.
    EXPECT_EQ(4u << 20, m_Device->GetGeometryRing()->GetCurrentChunk()->capacity);
    EXPECT_EQ(8u << 20, m_Device->GetConstantsRing()->GetCurrentChunk()->capacity);
    for (VKUploadRing* ring : {m_Device->GetGeometryRing(), m_Device->GetConstantsRing()})
    {
        const uint64_t first = ring->Allocate(1, nullptr, 1).offset;
        EXPECT_EQ(ring == m_Device->GetGeometryRing() ? 64u : 256u, ring->Allocate(1, nullptr, 1).offset - first);
    }

    const Names watched = {"vkCreateDevice", "vkCreateFence", "vkCreateBuffer", "vkCreatePipelineCache", "vkCreateCommandPool",
        "vkQueueSubmit", "vkQueueWaitIdle", "vkDestroyPipelineCache", "vkDestroyFence", "vkDestroyCommandPool", "vkDestroyBuffer",
        "vkDeviceWaitIdle"};
    // Fences, the two rings' first chunks, the pipeline cache, the primary context, then
    // (the task executor started) the two one-vertex default vertex buffers.
    const Names created = {"vkCreateDevice", "vkCreateFence", "vkCreateFence", "vkCreateFence", "vkCreateBuffer", "vkCreateBuffer",
        "vkCreatePipelineCache", "vkCreateCommandPool", "vkCreateBuffer", "vkCreateBuffer"};
    EXPECT_EQ(created, CallsStartingWith(watched));
    const size_t mark = m_Fake.CallsSoFar().size();
    Destroy();
    EXPECT_EQ(nullptr, GetGfxDeviceVK());
    // The frame's last submission and the executor's closing one, the pipeline cache
    // after the queue is idle, the default vertex buffers (used by no work in flight),
    // the fences once the queue is idle again, the released objects, the contexts, then
    // the rings' chunks.
    const Names destroyed = {"vkQueueSubmit", "vkQueueSubmit", "vkQueueWaitIdle", "vkDestroyPipelineCache", "vkDestroyBuffer",
        "vkDestroyBuffer", "vkQueueWaitIdle", "vkDestroyFence",
        "vkDestroyFence", "vkDestroyFence", "vkDeviceWaitIdle", "vkDestroyCommandPool", "vkDestroyBuffer", "vkDestroyBuffer",
        "vkDeviceWaitIdle", "vkDeviceWaitIdle"};
    EXPECT_EQ(destroyed, CallsStartingWith(watched, mark));
    EXPECT_EQ(0, m_Fake.liveBuffers);
    EXPECT_EQ(0, m_Fake.liveMemory);
    EXPECT_EQ(0, m_Fake.liveFences);
    EXPECT_EQ(0, m_Fake.livePipelineCaches);
    EXPECT_EQ(0, m_Fake.liveSamplers);
}

// Default vertex streams read one vertex with stride 0: the device makes both one-vertex
// buffers when it is created (with memory of its own, their vertices are copied in through
// the upload buffer), and a draw of any size reads them without a buffer being made or
// grown.
TEST_F(GfxDeviceVKTest, DefaultVertexStreamsReadTheOneVertexMadeWithTheDevice)
{
    for (const bool separate : {false, true})
    {
        SCOPED_TRACE(separate ? "separate device memory" : "shared memory");
        if (separate)
        {
            m_Fake.memoryProperties.memoryHeapCount = 2;
            m_Fake.memoryProperties.memoryHeaps[1] = {1u << 30, 0};
            m_Fake.memoryProperties.memoryTypes[1].heapIndex = 1;
        }
        m_Fake.bufferCopies.clear();
        ASSERT_NE(nullptr, Create());
        EXPECT_EQ(separate, GetGraphicsCapsVK().hasSeparateDeviceMemory);
        EXPECT_TRUE(GetGraphicsCaps().zeroStrideDefaultVertexStreams);
        std::vector<VkDeviceSize> copied;
        for (const VkBufferCopy& copy : m_Fake.bufferCopies)
            copied.push_back(copy.size);
        const std::vector<VkDeviceSize> uploaded = separate ? std::vector<VkDeviceSize>{16, 28} : std::vector<VkDeviceSize>{};
        EXPECT_EQ(uploaded, copied);
        const size_t mark = m_Fake.CallsSoFar().size();
        const struct
        {
            int type;
            uint64_t size;
        } types[] = {{0, 16}, {1, 28}};
        for (const auto& test : types)
        {
            GfxBuffer* one = m_Device->GetDefaultVertexBuffer(test.type, 1);
            ASSERT_NE(nullptr, one) << test.type;
            EXPECT_EQ(test.size, one->GetDesc().size) << test.type;
            EXPECT_EQ(one, m_Device->GetDefaultVertexBuffer(test.type, 4096)) << test.type;
            EXPECT_EQ(0u, GfxDevice::GetDefaultVertexStride(test.type)) << test.type;
        }
        EXPECT_EQ(Names{}, CallsStartingWith({"vkCreateBuffer", "vkDestroyBuffer"}, mark));
        Destroy();
        EXPECT_EQ(0, m_Fake.liveBuffers);
        EXPECT_EQ(0, m_Fake.liveMemory);
        DestroyVKContextForTests();
    }
}

namespace
{
struct PluginDeviceEvent
{
    void* device;
    int32_t renderer;
    int32_t eventType;
};
std::vector<PluginDeviceEvent> s_PluginDeviceEvents;
void RecordPluginDeviceEvent(void* device, int32_t renderer, int32_t eventType)
{
    s_PluginDeviceEvents.push_back({device, renderer, eventType});
}
} // namespace

// Plug-ins hear of the device as renderer 21 with no device pointer, as from every back end.
TEST_F(GfxDeviceVKTest, PluginsAreToldOfTheDeviceWithoutADevicePointer)
{
    s_PluginDeviceEvents.clear();
    SetNativePluginNotifiers(RecordPluginDeviceEvent, nullptr);
    ASSERT_NE(nullptr, Create());
    Destroy();
    SetNativePluginNotifiers(nullptr, nullptr);
    ASSERT_EQ(2u, s_PluginDeviceEvents.size());
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(nullptr, s_PluginDeviceEvents[i].device) << i;
        EXPECT_EQ(kGfxRendererVulkan, s_PluginDeviceEvents[i].renderer) << i;
        EXPECT_EQ(int32_t(i), s_PluginDeviceEvents[i].eventType) << i;
    }
}

TEST_F(GfxDeviceVKTest, NoDeviceWithoutAContext)
{
    const struct
    {
        const char* name;
        bool gpu;
        VkResult createDevice;
    } cases[] = {
        {"no GPU", false, VK_SUCCESS},
        {"the device is refused", true, VK_ERROR_INITIALIZATION_FAILED},
    };
    for (const auto& test : cases)
    {
        VulkanFake fake;
        if (test.gpu)
            fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        fake.createDeviceResult = test.createDevice;
        EXPECT_EQ(nullptr, CreateGfxDeviceVK()) << test.name;
        EXPECT_EQ(nullptr, GetGfxDeviceVK()) << test.name;
        EXPECT_EQ(0, std::count(fake.calls.begin(), fake.calls.end(), "vkCreateFence 1 flags=0")) << test.name;
        DestroyVKContextForTests();
    }
}

TEST_F(GfxDeviceVKTest, GraphicsJobsModeKeepsADevicePerProcessorAndOne)
{
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    SetVKProcessorCountQuery([] { return 8; });
    ASSERT_NE(nullptr, Create());
    EXPECT_EQ(9u, m_Device->GetIdleJobsDeviceCount());
    // The device returned last is taken first; each has its own render-pass state.
    GfxDeviceVKJobs* first = m_Device->TakeIdleJobsDevice();
    GfxDeviceVKJobs* second = m_Device->TakeIdleJobsDevice();
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(first->IsJobsDevice());
    EXPECT_EQ(kGfxRendererVulkan, first->GetRenderer());
    // Both present at the end of the frame that rendered.
    EXPECT_TRUE(m_Device->PresentsAtEndOfFrame());
    EXPECT_TRUE(first->PresentsAtEndOfFrame());
    EXPECT_NE(first->GetRenderPassState(), second->GetRenderPassState());
    m_Device->ReturnIdleJobsDevice(second);
    m_Device->ReturnIdleJobsDevice(first);
    EXPECT_EQ(first, m_Device->TakeIdleJobsDevice());
    m_Device->ReturnIdleJobsDevice(first);
    EXPECT_EQ(9u, m_Device->GetIdleJobsDeviceCount());
}

TEST_F(GfxDeviceVKTest, PipelinesKeepTheFragmentStageWhenTheCapabilitiesAskForIt)
{
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    SetVKProcessorCountQuery([] { return 1; });
    for (const bool always : {true, false})
    {
        GetGraphicsCaps().alwaysNeedsFragmentStage = always;
        ASSERT_NE(nullptr, Create());
        EXPECT_EQ(always, m_Device->GetPipelineDeviceInfo().fragmentStageAlways);
        // The job devices describe their pipelines with the device's facts.
        GfxDeviceVKJobs* jobs = m_Device->TakeIdleJobsDevice();
        ASSERT_NE(nullptr, jobs);
        EXPECT_EQ(always, jobs->GetPipelineDeviceInfo().fragmentStageAlways);
        m_Device->ReturnIdleJobsDevice(jobs);
        Destroy();
        DestroyVKContextForTests();
    }
}

TEST_F(GfxDeviceVKTest, StateObjectsAreSharedAndJobsRefuseBuffers)
{
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    SetVKProcessorCountQuery([] { return 1; });
    ASSERT_NE(nullptr, Create());
    GfxDeviceVKJobs* jobs = m_Device->TakeIdleJobsDevice();
    ASSERT_NE(nullptr, jobs);

    // One object per description, whichever device asks; another description gets
    // its own, carrying its values.
    const GfxDepthState lessEqual = {1, 4};
    const GfxDepthState always = {0, 8};
    DeviceDepthState* first = m_Device->CreateDepthState(lessEqual);
    EXPECT_EQ(first, m_Device->CreateDepthState(lessEqual));
    EXPECT_EQ(first, jobs->CreateDepthState(lessEqual));
    DeviceDepthState* second = m_Device->CreateDepthState(always);
    EXPECT_NE(first, second);
    EXPECT_EQ(8, second->sourceState.depthFunc);
    GfxRasterState raster = {};
    raster.cullMode = 2;
    EXPECT_EQ(m_Device->CreateRasterState(raster), jobs->CreateRasterState(raster));
    EXPECT_EQ(2, m_Device->CreateRasterState(raster)->sourceState.cullMode);

    {
        LogCapture capture;
        GfxBufferDesc desc = {};
        desc.size = 64;
        EXPECT_EQ(nullptr, jobs->CreateBuffer(desc, nullptr));
        jobs->DeleteBuffer(nullptr);
        EXPECT_EQ(1u, capture.CountMessages("Can't create buffers from graphics jobs"));
        EXPECT_EQ(1u, capture.CountMessages("Can't delete buffers from graphics jobs"));
        // The jobs device copies the main device's context; the main device refuses.
        jobs->CopyContextDataFrom(*m_Device);
        EXPECT_EQ(0u, capture.CountMessages("vulkan: CopyContextDataFrom call is invalid on core device."));
        m_Device->CopyContextDataFrom(*jobs);
        EXPECT_EQ(1u, capture.CountMessages("vulkan: CopyContextDataFrom call is invalid on core device."));
        // Surface records are the same size on both devices.
        EXPECT_EQ(m_Device->GetRenderSurfaceRecordSize(true), jobs->GetRenderSurfaceRecordSize(true));
        EXPECT_EQ(m_Device->GetRenderSurfaceRecordSize(false), jobs->GetRenderSurfaceRecordSize(false));
        // Programs are set through the threadable form only; both devices refuse the other.
        const GpuProgramBindings none = {};
        m_Device->SetShadersMainThread(none);
        jobs->SetShadersMainThread(none);
        EXPECT_EQ(2u, capture.CountMessages("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead"));
    }
    m_Device->ReturnIdleJobsDevice(jobs);
}

// Read-backs are the main device's: a jobs device answers false and writes nothing.
TEST_F(GfxDeviceVKTest, AJobsDeviceReadsNothingBack)
{
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    SetVKProcessorCountQuery([] { return 1; });
    ASSERT_NE(nullptr, Create());
    GfxDeviceVKJobs* jobs = m_Device->TakeIdleJobsDevice();
    ASSERT_NE(nullptr, jobs);
    std::vector<uint8_t> pixels(4 * 4 * 4, 0x5A);
    ImageReference image(4, 4, 4 * 4, TextureFormat(4), pixels.data());
    EXPECT_FALSE(jobs->CaptureScreenshot(0, 0, 4, 4, pixels.data()));
    EXPECT_FALSE(jobs->ReadbackImage(image.AsPixelBuffer(), 0, 0, 4, 4, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(4 * 4 * 4, 0x5A), pixels);
    m_Device->ReturnIdleJobsDevice(jobs);
}

// The recording operations both devices carry: the sRGB-write and wireframe answers
// follow their settings, a discarded surface loads nothing in its next pass,
// random-write targets are kept for indices 0 to 7 until cleared, and buffers are
// written through either. A jobs device makes no surface images.
TEST_F(GfxDeviceVKTest, BothDevicesKeepTheirRecordingState)
{
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    SetVKProcessorCountQuery([] { return 1; });
    ASSERT_NE(nullptr, Create());
    GfxDeviceVKJobs* jobs = m_Device->TakeIdleJobsDevice();
    ASSERT_NE(nullptr, jobs);
    for (GfxDeviceVKJobs* device : {static_cast<GfxDeviceVKJobs*>(m_Device), jobs})
    {
        SCOPED_TRACE(device == jobs ? "jobs device" : "main device");
        for (const bool on : {true, false})
        {
            device->SetSRGBWrite(on);
            EXPECT_EQ(on, device->GetSRGBWrite());
            device->SetWireframe(on);
            EXPECT_EQ(on && GetGraphicsCapsVK().hasWireframe, device->GetWireframe());
        }
        RenderSurfaceBase surface = {};
        surface.loadAction = kLoadActionLoad;
        device->DiscardContents(&surface);
        EXPECT_EQ(kLoadActionDontCare, surface.loadAction);
        device->DiscardContents(nullptr);

        device->SetRandomWriteTargetTexture(8, 5);
        device->SetRandomWriteTargetBuffer(-1, ComputeBufferID(3));
        EXPECT_FALSE(device->HasRandomWriteTargets());
    }
    // A random-write target is looked up when it is set: an id that names no texture
    // or buffer sets nothing.
    GfxBufferDesc computeDesc;
    computeDesc.size = 64;
    computeDesc.stride = 4;
    computeDesc.target = BufferVK::kTargetCompute;
    GfxBuffer* target = m_Device->CreateBuffer(computeDesc, nullptr);
    ASSERT_NE(nullptr, target);
    const ComputeBufferID targetID = ComputeBufferID(target->GetDesc().computeBufferID);
    m_Device->SetRandomWriteTargetTexture(0, TextureID(0x7777));
    m_Device->SetRandomWriteTargetBuffer(1, ComputeBufferID(uint32_t(targetID) + 100));
    EXPECT_FALSE(m_Device->HasRandomWriteTargets());
    m_Device->SetRandomWriteTargetBuffer(7, targetID);
    EXPECT_TRUE(m_Device->HasRandomWriteTargets());
    m_Device->ClearRandomWriteTargets();
    EXPECT_FALSE(m_Device->HasRandomWriteTargets());
    m_Device->DeleteBuffer(target);
    // The main device's buffer is written through either device.
    GfxBufferDesc desc;
    desc.size = 64;
    desc.stride = 4;
    desc.target = BufferVK::kTargetVertex;
    GfxBuffer* buffer = m_Device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, buffer);
    for (GfxDeviceVKJobs* device : {static_cast<GfxDeviceVKJobs*>(m_Device), jobs})
    {
        void* mapped = device->BeginBufferWrite(buffer, 16, 16);
        EXPECT_NE(nullptr, mapped) << (device == jobs ? "jobs device" : "main device");
        device->EndBufferWrite(buffer, 16);
    }
    m_Device->DeleteBuffer(buffer);
    RenderSurfaceBase record = {};
    record.colorSurface = true;
    EXPECT_FALSE(jobs->CreateColorSurfacePlatform(&record, 0));
    EXPECT_FALSE(jobs->CreateDepthSurfacePlatform(&record, 2));
    m_Device->ReturnIdleJobsDevice(jobs);
}

TEST_F(GfxDeviceVKTest, StoredProgramsBecomeVulkanProgramsFreedAfterTheirFrame)
{
    ASSERT_NE(nullptr, Create());
    SetRealGfxDevice(m_Device);
    // A vertex stage, a constant buffer in set 0 and a texture in set 1, as the
    // stored parameter records carry their binding words.
    const uint32_t module[7] = {0x07230203u, 0x00010000u, 0u, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> code;
    ASSERT_TRUE(SmolvEncode(module, 7, code));
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entry[2] = {44u, uint32_t(code.size())};
    memcpy(&blob[4], entry, sizeof(entry));
    blob.insert(blob.end(), code.begin(), code.end());
    GpuProgramParameters parameters;
    parameters.constantBuffers.resize_initialized(1);
    parameters.constantBuffers[0].bindPoint = int32_t((1u << 26) | 0u);
    parameters.constantBuffers[0].size = 64;
    parameters.textureParams.push_back(GpuTextureParameter{0, int32_t((1u << 27) | (1u << 16) | 2u), -1, 0, 2});
    CreateGpuProgramArgs args;
    args.parameters = &parameters;

    GpuProgram* program = m_Device->CreateGpuProgram(25, blob, args);
    ASSERT_NE(nullptr, program);
    ASSERT_TRUE(program->IsSupported());
    GpuProgramVK* vulkan = static_cast<GpuProgramVK*>(program);
    EXPECT_EQ(2u, vulkan->GetLayout().setCount);
    EXPECT_EQ(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, vulkan->GetLayout().types[0][0]);
    EXPECT_EQ(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, vulkan->GetLayout().types[1][2]);
    EXPECT_EQ(2u, m_Device->GetDescriptorSetProvider()->GetLayoutCount());
    EXPECT_EQ(1, m_Fake.liveShaderModules);

    // Short blobs stand in without Vulkan objects; other types stay the null device's.
    dynamic_array<uint8_t> shortBlob;
    shortBlob.resize_initialized(43, uint8_t(0));
    GpuProgram* placeholder = m_Device->CreateGpuProgram(25, shortBlob, args);
    ASSERT_NE(nullptr, placeholder);
    EXPECT_EQ(nullptr, dynamic_cast<GpuProgramVK*>(placeholder));
    m_Device->DestroyGpuProgram(placeholder);

    // The frame that may use its pipelines is not finished: the program waits.
    m_Device->DestroyGpuProgram(program);
    EXPECT_EQ(1, m_Fake.liveShaderModules);
    SetRealGfxDevice(nullptr);
    Destroy();
    EXPECT_EQ(0, m_Fake.liveShaderModules);
    EXPECT_EQ(0, m_Fake.livePipelineLayouts);
    EXPECT_EQ(0, m_Fake.liveDescriptorSetLayouts);
}

// Through the device: the subprogram's instance limit sizes an instanced program's
// per-instance array, and its constant buffers named like the engine's built-in ones
// give the base program's built-in indices and the program's mask.
TEST_F(GfxDeviceVKTest, ProgramsTakeTheirInstanceLimitAndBuiltinBuffersFromTheSubprogram)
{
    ASSERT_NE(nullptr, Create());
    SetRealGfxDevice(m_Device);
    // An instancing struct holding an array of elements of the compiled length 2.
    std::vector<uint32_t> module = {0x07230203u, 0x00010000u, 0u, 20u, 0u};
    const char name[20] = "QuarnInstancingA";
    module.push_back((7u << 16) | 5u);
    module.push_back(10u);
    uint32_t text[5] = {};
    memcpy(text, name, 17);
    module.insert(module.end(), text, text + 5);
    for (const std::vector<uint32_t>& op : std::vector<std::vector<uint32_t>>{
             {21, 1, 32, 0}, {43, 1, 2, 2}, {22, 3, 32}, {30, 4, 3}, {28, 5, 4, 2}, {30, 10, 5}})
    {
        module.push_back(uint32_t(op.size() << 16) | op[0]);
        module.insert(module.end(), op.begin() + 1, op.end());
    }
    dynamic_array<uint8_t> code;
    ASSERT_TRUE(SmolvEncode(module.data(), module.size(), code));
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entry[2] = {44u, uint32_t(code.size())};
    memcpy(&blob[4], entry, sizeof(entry));
    blob.insert(blob.end(), code.begin(), code.end());
    GpuProgramParameters parameters;
    parameters.constantBuffers.resize_initialized(3);
    const char* names[3] = {"TestGlobals", "QuarnDrawCallInfo", "QuarnStereoGlobals"};
    for (int k = 0; k < 3; ++k)
    {
        parameters.constantBuffers[k].nameId = FastPropertyName(names[k]).index;
        parameters.constantBuffers[k].bindPoint = int32_t((1u << 26) | uint32_t(k));
        parameters.constantBuffers[k].size = 16;
    }
    // The new length constant: 4 words {OpConstant, the uint type, a new id, value}.
    auto lengthConstants = [](const std::vector<uint32_t>& words, uint32_t value) {
        size_t count = 0;
        for (size_t i = 5; i + 3 < words.size(); i += words[i] >> 16 != 0 ? words[i] >> 16 : 1)
            count += words[i] == ((4u << 16) | 43u) && words[i + 1] == 1u && words[i + 2] >= 20u && words[i + 3] == value ? 1 : 0;
        return count;
    };
    const struct
    {
        uint32_t instanceLimit;
        size_t patchedConstants;
    } cases[] = {{125, 1}, {0, 0}};
    for (const auto& c : cases)
    {
        CreateGpuProgramArgs args;
        args.parameters = &parameters;
        args.instanceLimit = c.instanceLimit;
        m_Fake.shaderModulesCreated.clear();
        GpuProgram* program = m_Device->CreateGpuProgram(25, blob, args);
        ASSERT_NE(nullptr, program);
        ASSERT_TRUE(program->IsSupported());
        ASSERT_EQ(1u, m_Fake.shaderModulesCreated.size());
        EXPECT_EQ(c.patchedConstants, lengthConstants(m_Fake.shaderModulesCreated[0], c.instanceLimit)) << c.instanceLimit;
        EXPECT_EQ(module.size() + 4 * c.patchedConstants, m_Fake.shaderModulesCreated[0].size());
        const int32_t builtins[8] = {2, -1, -1, -1, -1, -1, -1, 1};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(builtins[i], program->m_BuiltinConstantBuffers[i]) << kGpuBuiltinConstantBufferNames[i];
        EXPECT_EQ(0x81u, static_cast<GpuProgramVK*>(program)->GetBuiltinConstantBufferMask());
        m_Device->DestroyGpuProgram(program);
    }
    SetRealGfxDevice(nullptr);
    Destroy();
}

TEST_F(GfxDeviceVKTest, VertexLayoutsGetOneDeclarationWhicheverDeviceAsks)
{
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    SetVKProcessorCountQuery([] { return 1; });
    ASSERT_NE(nullptr, Create());
    GfxDeviceVKJobs* jobs = m_Device->TakeIdleJobsDevice();
    ASSERT_NE(nullptr, jobs);
    ChannelLayout positionAndUV = {};
    positionAndUV.channels[0] = ChannelInfo{0, 0, 0, 3};
    positionAndUV.channels[4] = ChannelInfo{1, 0, 0, 2};
    ChannelLayout positionOnly = {};
    positionOnly.channels[0] = ChannelInfo{0, 0, 0, 3};
    VertexDeclaration* first = m_Device->GetVertexDeclaration(positionAndUV);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, m_Device->GetVertexDeclaration(positionAndUV));
    EXPECT_EQ(first, jobs->GetVertexDeclaration(positionAndUV));
    VertexDeclaration* second = m_Device->GetVertexDeclaration(positionOnly);
    EXPECT_NE(first, second);
    const VertexDeclarationVK* declaration = dynamic_cast<const VertexDeclarationVK*>(first);
    ASSERT_NE(nullptr, declaration);
    EXPECT_EQ(0x11u, declaration->channelMask);
    EXPECT_TRUE(declaration->layout == positionAndUV);
    m_Device->ReturnIdleJobsDevice(jobs);
}

TEST_F(GfxDeviceVKTest, RenderStateCallsWriteThePipelineKey)
{
    ASSERT_NE(nullptr, Create());
    const GraphicsPipelineKey& key = m_Device->GetGraphicsState().key;
    EXPECT_TRUE(key == GraphicsPipelineKey());

    const GfxDepthState lessEqual = {1, 4};
    DeviceDepthState* depth = m_Device->CreateDepthState(lessEqual);
    m_Device->SetDepthState(depth);
    EXPECT_EQ(depth, key.depth);
    GfxStencilState stencilDescription = {};
    stencilDescription.stencilEnable = 1;
    DeviceStencilState* stencil = m_Device->CreateStencilState(stencilDescription);
    m_Device->SetStencilState(stencil, 5);
    EXPECT_EQ(stencil, key.stencil);
    EXPECT_EQ(5u, m_Device->GetGraphicsState().stencilReference);

    m_Device->SetInvertCulling(true);
    m_Device->SetWorldMatrixMirrored(true);
    EXPECT_EQ(GraphicsPipelineKey::kInvertCullingBit | GraphicsPipelineKey::kMirroredBit, key.flags);
    m_Device->SetInvertCulling(false);
    EXPECT_EQ(GraphicsPipelineKey::kMirroredBit, key.flags);
    // The base's field answers what is forced (the lighting passes read it back).
    m_Device->SetForceCullMode(2);
    EXPECT_EQ(2, key.forcedCullMode);
    EXPECT_EQ(2, m_Device->GetForcedCullMode());
    m_Device->SetForceCullMode(-1);
    EXPECT_EQ(GraphicsPipelineKey::kNoForcedCull, key.forcedCullMode);
    EXPECT_EQ(-1, m_Device->GetForcedCullMode());
    m_Device->SetGlobalDepthBias(1.5f, 2.5f);
    EXPECT_EQ(1.5f, key.globalDepthBias);
    EXPECT_EQ(2.5f, key.globalSlopeBias);

    // Drawing into a render texture turns the projection's y around, so that its rows
    // hold the engine's bottom-up images; the draws' keys read the state.
    m_Device->SetProjectionMatrix(Matrix4x4f::identity);
    const float upright = m_Device->GetBuiltinParamValues().matrices[kBuiltinMatrixProjection][5];
    m_Device->SetInvertProjectionMatrix(true);
    EXPECT_TRUE(m_Device->GetInvertProjectionMatrix());
    EXPECT_EQ(-upright, m_Device->GetBuiltinParamValues().matrices[kBuiltinMatrixProjection][5]);
    m_Device->SetInvertProjectionMatrix(false);
    EXPECT_FALSE(m_Device->GetInvertProjectionMatrix());
    EXPECT_EQ(upright, m_Device->GetBuiltinParamValues().matrices[kBuiltinMatrixProjection][5]);

    // Wireframe only where the device fills polygons as lines.
    for (bool lines : {false, true})
    {
        GetGraphicsCapsVK().hasWireframe = lines;
        m_Device->SetWireframe(true);
        EXPECT_EQ(lines, (key.flags & GraphicsPipelineKey::kWireframeBit) != 0) << lines;
        m_Device->SetWireframe(false);
    }
}

// Records the uniform buffers a constant-buffer state binds.
struct UniformBindings
{
    struct Bound
    {
        int32_t word;
        VkDescriptorBufferInfo info;
        const void* contents;
    };
    std::vector<Bound> bound;
    void BindUniformBuffer(int32_t word, const VkDescriptorBufferInfo& info, const void* contents)
    {
        bound.push_back(Bound{word, info, contents});
    }
};

// A program's buffers lie one after another in their prepared allocation, each at the
// sizes before it rounded up to the alignment (the plain rounding, whatever the
// alignment: a power of two rounds by its mask).
TEST_F(GfxDeviceVKTest, PreparedConstantBuffersFollowAtTheirAlignedSizes)
{
    ASSERT_NE(nullptr, Create());
    const uint32_t sizes[] = {32, 300, 16, 1};
    dynamic_array<GpuConstantBuffer> buffers;
    buffers.resize_initialized(4);
    for (size_t i = 0; i < 4; ++i)
        buffers[i].size = int32_t(sizes[i]);
    for (const uint32_t alignment : {1u, 16u, 256u, 48u, 100u})
    {
        VKConstantBufferState state(m_Device->GetConstantsRing(), alignment);
        state.Prepare(1, buffers, 4096);
        ASSERT_EQ(4u, state.GetRecordCount());
        uint64_t expected = state.GetRecord(0).offset;
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(expected, state.GetRecord(i).offset) << "alignment " << alignment << ", buffer " << i;
            expected += (sizes[i] + alignment - 1) / alignment * alignment;
        }
    }
}

TEST_F(GfxDeviceVKTest, ConstantBuffersAreCopiedOnlyWhenABoundBufferChanges)
{
    ASSERT_NE(nullptr, Create());
    VKUploadRing* ring = m_Device->GetConstantsRing();
    VKConstantBufferState state(ring, 256);
    dynamic_array<GpuConstantBuffer> buffers;
    buffers.resize_initialized(2);
    buffers[0].nameId = 7;
    buffers[0].size = 32;
    buffers[0].bindPoint = 0x100;
    buffers[1].nameId = 9;
    buffers[1].size = 300;
    state.Prepare(1, buffers, 256 + 512);
    ASSERT_EQ(2u, state.GetRecordCount());
    const VKConstantBufferRecord first = state.GetRecord(0);
    ASSERT_NE(nullptr, first.contents);
    EXPECT_EQ(first.offset + 256, state.GetRecord(1).offset);
    EXPECT_EQ(MakeConstantBufferIdentity(9, 300), state.GetRecord(1).identity);
    EXPECT_EQ(1, state.FindByIdentity(MakeConstantBufferIdentity(9, 300)));
    EXPECT_EQ(-1, state.FindByIdentity(MakeConstantBufferIdentity(9, 16)));
    auto used = [ring] { return ring->GetCurrentChunk()->writeOffset.load(); };

    // Prepared memory is written in place, without allocating.
    const uint64_t afterPrepare = used();
    EXPECT_EQ(first.contents, state.GetWritablePointer(1, 0));
    const float values[4] = {1, 2, 3, 4};
    EXPECT_EQ(first.contents, state.Write(1, 0, values, 16, 0, false));
    EXPECT_EQ(afterPrepare, used());

    UniformBindings bindings;
    state.BindAll(bindings);
    ASSERT_EQ(1u, bindings.bound.size());
    EXPECT_EQ(0x100, bindings.bound[0].word);
    EXPECT_EQ(32u, bindings.bound[0].info.range);
    EXPECT_EQ(first.contents, bindings.bound[0].contents);

    // Equal bytes after the bind: nothing written, nothing allocated.
    EXPECT_EQ(nullptr, state.Write(1, 0, values, 16, 0, false));
    EXPECT_EQ(afterPrepare, used());
    // Different bytes: one copy of the whole buffer, then writes go there directly.
    const float other[4] = {5, 6, 7, 8};
    uint8_t* copied = state.Write(1, 0, other, 16, 16, false);
    ASSERT_NE(nullptr, copied);
    EXPECT_NE(first.contents + 16, copied);
    const uint64_t afterCopy = used();
    EXPECT_GT(afterCopy, afterPrepare);
    const uint8_t* contents = state.GetRecord(0).contents;
    EXPECT_EQ(0, memcmp(contents, values, 16));
    EXPECT_EQ(0, memcmp(first.contents, values, 16));
    EXPECT_EQ(copied, state.Write(1, 0, other, 16, 16, false));
    EXPECT_EQ(contents, state.Write(1, 0, other, 16, 0, false));
    EXPECT_EQ(afterCopy, used());

    // A forced write after a bind always moves, even with equal bytes.
    state.BindAll(bindings);
    uint8_t* forced = state.Write(1, 0, other, 16, 0, true);
    ASSERT_NE(nullptr, forced);
    EXPECT_NE(contents, forced);

    // Replacing buffer 7 by 11 appends its record and moves the binding to it.
    const uint64_t previous[2] = {MakeConstantBufferIdentity(7, 32), MakeConstantBufferIdentity(9, 300)};
    const uint64_t replacements[2] = {MakeConstantBufferIdentity(11, 64), MakeConstantBufferIdentity(9, 300)};
    state.SwitchBuffers(1, previous, replacements, 2);
    ASSERT_EQ(3u, state.GetRecordCount());
    EXPECT_EQ(-1, state.GetRecord(0).bindingWord);
    EXPECT_EQ(0x100, state.GetRecord(2).bindingWord);
    EXPECT_EQ(64u, state.GetRecord(2).size);
    EXPECT_NE(nullptr, state.GetRecord(2).contents);
    bindings.bound.clear();
    state.BindAll(bindings);
    ASSERT_EQ(1u, bindings.bound.size());
    EXPECT_EQ(state.GetRecord(2).contents, bindings.bound[0].contents);
    // Equal identities change nothing.
    state.SwitchBuffers(1, replacements, replacements, 2);
    EXPECT_EQ(3u, state.GetRecordCount());
}

TEST_F(GfxDeviceVKTest, ParameterValuesReachTheConstantBuffersInTheirLayout)
{
    ASSERT_NE(nullptr, Create());
    struct Case
    {
        const char* name;
        GpuValueParameter member;
        std::vector<float> values;
        uint16_t count;
        // The bytes written from the member's offset, as 32-bit words; the word
        // after them stays as it was.
        std::vector<uint32_t> expected;
    };
    const uint32_t one = 0x3F800000u;
    const uint32_t two = 0x40000000u;
    const uint32_t three = 0x40400000u;
    const Case cases[] = {
        {"one float", {0, 16, 1, 0, 1, 1, 0}, {1.0f}, 1, {one}},
        {"three ints, 16 bytes apart", {0, 16, 3, 1, 1, 1, 0}, {1.9f, -2.7f, 3.2f}, 3,
            {1, 0, 0, 0, 0xFFFFFFFEu, 0, 0, 0, 3}},
        {"a float array", {0, 16, 2, 0, 1, 1, 0}, {1.0f, 2.0f}, 2, {one, 0, 0, 0, two}},
        {"one float3", {0, 16, 1, 0, 1, 3, 0}, {1.0f, 2.0f, 3.0f, 4.0f}, 1, {one, two, three}},
        {"two int2", {0, 16, 2, 2, 1, 2, 0}, {1.5f, 2.5f, 0, 0, -3.5f, 4.5f, 0, 0}, 2, {1, 2, 0, 0, 0xFFFFFFFDu, 4}},
        {"a matrix", {0, 16, 1, 0, 4, 4, 1}, std::vector<float>(16, 1.0f), 1, std::vector<uint32_t>(16, one)},
        // Longer than the buffer: cut to what fits before its end (128 bytes).
        {"three matrices at 64", {0, 64, 3, 0, 4, 4, 1}, std::vector<float>(48, 2.0f), 3, std::vector<uint32_t>(16, two)},
        {"five vectors at 80", {0, 80, 5, 0, 1, 4, 0}, std::vector<float>(20, 3.0f), 5, std::vector<uint32_t>(12, three)},
        {"a float past the end", {0, 128, 1, 0, 1, 1, 0}, {1.0f}, 1, {}},
        // A 2 x 2 matrix as the buffer's last member (two 16-byte columns): the columns
        // that fit, not nothing.
        {"a 2 x 2 matrix at the end", {0, 96, 1, 0, 2, 2, 1}, std::vector<float>(16, 1.0f), 1, std::vector<uint32_t>(8, one)},
    };
    for (const Case& test : cases)
    {
        VKConstantBufferState state(m_Device->GetConstantsRing(), 256);
        GpuProgramParameters parameters;
        // A value outside every buffer, then an empty buffer before the one written.
        parameters.valueParams.push_back(GpuValueParameter{0, 0, 1, 0, 1, 4, 0});
        parameters.constantBuffers.resize_initialized(2);
        parameters.constantBuffers[0].size = 16;
        parameters.constantBuffers[1].size = 128;
        parameters.constantBuffers[1].values.push_back(test.member);
        state.Prepare(1, parameters.constantBuffers, 512);
        uint8_t* contents = state.GetWritablePointer(1, 1);
        ASSERT_NE(nullptr, contents) << test.name;
        memset(contents, 0xAB, 128);

        dynamic_array<uint8_t> stream;
        GpuParameterStreamWriter writer(stream);
        const float outside[4] = {9, 9, 9, 9};
        writer.Value(0, 1, outside, 16);
        writer.EndValues();
        // An index the buffer does not have is read past.
        writer.Value(3, 1, outside, 16);
        writer.EndValues();
        const size_t elementBytes = (test.member.flags & 1) ? 64 : test.member.columnCount == 1 ? 4 : 16;
        writer.Value(0, test.count, test.values.data(), elementBytes);
        writer.EndValues();
        writer.Textures(0, nullptr);
        const size_t texturesAt = stream.size() - 4;

        EXPECT_EQ(stream.data() + texturesAt, ApplyGpuProgramVKConstants(parameters, state, 1, stream.data())) << test.name;
        const uint8_t* written = state.GetRecord(1).contents + test.member.index;
        // A case that expects no words copies none (an empty vector's data() may be null).
        std::vector<uint32_t> words(test.expected.size());
        if (!words.empty())
            memcpy(words.data(), written, 4 * words.size());
        EXPECT_EQ(test.expected, words) << test.name;
        const size_t end = size_t(test.member.index) + 4 * test.expected.size();
        if (end < 128)
        {
            uint32_t after;
            memcpy(&after, state.GetRecord(1).contents + end, 4);
            EXPECT_EQ(0xABABABABu, after) << test.name;
        }
    }
}

TEST_F(GfxDeviceVKTest, FinishedWorkReturnsToTheFreeListsInFenceOrder)
{
    ASSERT_NE(nullptr, Create());
    const VkSemaphore a = m_Device->AcquireSemaphore();
    const VkSemaphore b = m_Device->AcquireSemaphore();
    const VkSemaphore c = m_Device->AcquireSemaphore();
    EXPECT_EQ(0u, VKFence::GetLastCompletedValue());
    m_Device->ParkSemaphore(0, a);
    m_Device->ParkSemaphore(1, b);
    // An earlier value behind a later one waits for it.
    m_Device->ParkSemaphore(0, c);
    m_Device->RecycleCompletedWork();
    EXPECT_EQ(1u, m_Device->GetFreeSemaphoreCount());
    EXPECT_EQ(a, m_Device->AcquireSemaphore());

    // The frame with value 1 is submitted; once its fence is seen finished, the rest follow.
    m_Device->SubmitCommandBuffers();
    EXPECT_EQ(2u, m_Device->GetFenceValue());
    EXPECT_EQ(1u, m_Device->GetPrimaryInFlightCount());
    m_Device->SubmitCommandBuffers();
    EXPECT_EQ(1u, VKFence::GetLastCompletedValue());
    m_Device->RecycleCompletedWork();
    EXPECT_EQ(2u, m_Device->GetFreeSemaphoreCount());
    EXPECT_EQ(1u, m_Device->GetPrimaryInFlightCount());
    EXPECT_EQ(1u, m_Device->GetFreePrimaryCount());
    // The last freed is taken first.
    EXPECT_EQ(c, m_Device->AcquireSemaphore());
    EXPECT_EQ(b, m_Device->AcquireSemaphore());
    m_Device->ParkSemaphore(3, a);
    m_Device->ParkSemaphore(3, b);
    m_Device->ParkSemaphore(3, c);
}

// A device without a swap chain (it draws into render textures only) reuses what its
// finished frames used: each frame takes its context and primary buffer from the free
// lists again instead of making new ones, and nothing piles up in flight.
TEST_F(GfxDeviceVKTest, FramesWithoutASwapChainReuseFinishedContexts)
{
    ASSERT_NE(nullptr, Create());
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(46, 64, 32, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, surface);
    RenderTargetSetup texture;
    texture.color[0] = surface;
    texture.colorCount = 1;
    ColorRGBAf color;
    size_t pools[6] = {};
    for (int frame = 0; frame < 6; ++frame)
    {
        m_Device->SetRenderTargets(texture);
        m_Device->SetViewport(RectInt{0, 0, 64, 32});
        m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
        EXPECT_EQ(-1, m_Device->GetBackBufferImageIndex()) << frame;
        m_Device->PresentFrame();
        pools[frame] = CallsStartingWith({"vkCreateCommandPool"}).size();
    }
    EXPECT_EQ(pools[2], pools[5]);
    EXPECT_GE(2u, m_Device->GetPrimaryInFlightCount());
    m_Device->DestroyRenderSurface(surface);
}

TEST_F(GfxDeviceVKTest, TheMostRecentlyFreedContextIsTakenFirst)
{
    ASSERT_NE(nullptr, Create());
    VKCommandBuffer* first = m_Device->AcquirePrimaryCommandBuffer();
    VKCommandBuffer* second = m_Device->AcquirePrimaryCommandBuffer();
    ASSERT_NE(first, second);
    m_Device->FreePrimary(first);
    m_Device->FreePrimary(second);
    EXPECT_EQ(second, m_Device->AcquirePrimaryCommandBuffer());
    EXPECT_EQ(m_Device->GetFenceValue(), second->GetFenceValue());
    m_Device->FreePrimary(second);

    VKCommandBuffer* worker = m_Device->AcquireWorkerCommandBuffer();
    m_Device->ParkWorker(0, worker);
    m_Device->RecycleCompletedWork();
    EXPECT_EQ(worker, m_Device->AcquireWorkerCommandBuffer());
    m_Device->ParkWorker(0, worker);
    m_Device->RecycleCompletedWork();

    VKCommandBuffer* upload = m_Device->GetUploadCommandBuffer();
    EXPECT_EQ(VKCommandBuffer::kPrimary, upload->GetKind());
    EXPECT_EQ(upload, m_Device->GetUploadCommandBuffer());
}

TEST_F(GfxDeviceVKTest, TheFactoryMakesTheVulkanDeviceOnceRegistered)
{
    RegisterVulkanBackendCreator();
    GfxDevice* device = CreateRealGfxDevice(kGfxRendererVulkan);
    ASSERT_NE(nullptr, device);
    m_Device = GetGfxDeviceVK();
    EXPECT_EQ(device, static_cast<GfxDevice*>(m_Device));
    EXPECT_EQ(GetGraphicsCapsVK().defaultHDRRenderTextureFormat, device->GetDefaultHDRRenderTextureFormat());
}

// The real loader and Mesa's software driver with the Khronos validation layer,
// whose messages go to the standard output.
TEST(GfxDeviceVKOnLavapipe, CreatesAndDestroysCleanly)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    // The capture sees the layer: a create info of the wrong type is reported.
    {
        StandardOutputCapture probe;
        VkSemaphoreCreateInfo wrong = {};
        wrong.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        VkSemaphore semaphore = VK_NULL_HANDLE;
        g_Vulkan.vkCreateSemaphore(GetVKContext().device, &wrong, nullptr, &semaphore);
        g_Vulkan.vkDestroySemaphore(GetVKContext().device, semaphore, nullptr);
        EXPECT_NE(std::string::npos, probe.Finish(false).find("Validation Error"));
    }
    EXPECT_EQ(device, static_cast<GfxDevice*>(GetGfxDeviceVK()));
    EXPECT_NE(VkQueue(VK_NULL_HANDLE), GetVKContext().queue);
    GetGfxDeviceVK()->SubmitCommandBuffers();
    GetGfxDeviceVK()->RecycleCompletedWork();
    lavapipe.Finish();
    EXPECT_EQ(nullptr, GetGfxDeviceVK());
    EXPECT_EQ(1u, std::count_if(lavapipe.Log().Printed().begin(), lavapipe.Log().Printed().end(),
                      [](const std::string& line) { return line.find("Vulkan: default RenderTexture HDR format: ") == 0; }));
}

// With statistics on, every change of render targets counts in the frame's draw
// counters; with them off nothing is counted.
TEST(GfxDeviceVKOnLavapipe, RenderTargetChangesCountWhileStatisticsAreOn)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    RenderSurfaceBase* first = device->CreateRenderColorSurface(71, 16, 16, 1, 1, 2, 0, 0);
    RenderSurfaceBase* second = device->CreateRenderColorSurface(72, 16, 16, 1, 1, 2, 0, 0);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    RenderTargetSetup targets[2];
    targets[0].color[0] = first;
    targets[1].color[0] = second;
    for (RenderTargetSetup& target : targets)
    {
        target.colorCount = 1;
        target.colorLoadAction[0] = kLoadActionDontCare;
    }

    GfxDeviceStats& stats = device->GetFrameStats();
    stats.timing = false;
    device->SetRenderTargets(targets[0]);
    EXPECT_EQ(0u, stats.m_Draw.renderTargetChanges);
    stats.timing = true;
    device->SetRenderTargets(targets[1]);
    device->SetRenderTargets(targets[0]);
    stats.timing = false;
    EXPECT_EQ(2u, stats.m_Draw.renderTargetChanges);
    device->DestroyRenderSurface(first);
    device->DestroyRenderSurface(second);
}

// With statistics on, data given to a buffer at creation, by an update or through a
// mapped write counts as a vertex or index upload of that many bytes (a buffer of both
// kinds in both); a buffer made without data, or any upload with statistics off, counts nothing.
TEST(GfxDeviceVKOnLavapipe, BufferUploadsCountWhileStatisticsAreOn)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    const uint8_t data[64] = {};
    enum Way { kAtCreation, kByUpdate, kByWrite, kWithoutData };
    const struct
    {
        int32_t target;
        Way way;
        bool timing;
        uint32_t counts[2];
        uint64_t bytes[2];
    } cases[] = {
        {BufferVK::kTargetVertex, kAtCreation, true, {1, 0}, {64, 0}},
        {BufferVK::kTargetIndex, kAtCreation, true, {0, 1}, {0, 64}},
        {BufferVK::kTargetVertex | BufferVK::kTargetIndex, kAtCreation, true, {1, 1}, {64, 64}},
        {BufferVK::kTargetIndex, kByUpdate, true, {0, 1}, {0, 24}},
        {BufferVK::kTargetVertex, kByWrite, true, {1, 0}, {16, 0}},
        {BufferVK::kTargetVertex, kWithoutData, true, {0, 0}, {0, 0}},
        {BufferVK::kTargetVertex, kAtCreation, false, {0, 0}, {0, 0}},
        {BufferVK::kTargetIndex, kByUpdate, false, {0, 0}, {0, 0}},
    };
    GfxDeviceStats& stats = device->GetFrameStats();
    for (const auto& test : cases)
    {
        GfxBufferDesc desc;
        desc.size = sizeof(data);
        desc.stride = 4;
        desc.target = test.target;
        desc.usage = BufferVK::kUsageDynamic;
        stats.Reset();
        stats.timing = test.timing;
        GfxBuffer* buffer = device->CreateBuffer(desc, test.way == kAtCreation ? data : nullptr);
        ASSERT_NE(nullptr, buffer);
        if (test.way == kByUpdate)
            device->UpdateBuffer(buffer, data, 24);
        if (test.way == kByWrite)
        {
            ASSERT_NE(nullptr, device->BeginBufferWrite(buffer, 16, 16));
            device->EndBufferWrite(buffer, 16);
        }
        stats.timing = false;
        for (int kind = 0; kind < 2; ++kind)
        {
            EXPECT_EQ(test.counts[kind], stats.m_Draw.uploadCounts[kind]) << "target " << test.target << ", way " << test.way << ", kind " << kind;
            EXPECT_EQ(test.bytes[kind], stats.m_Draw.uploadTotals[kind]) << "target " << test.target << ", way " << test.way << ", kind " << kind;
        }
        device->DeleteBuffer(buffer);
    }
}

// A render texture made and destroyed before anything was submitted: the barriers and
// the clear that made its image ready are still to run, so the image stays until the
// GPU is past them (the driver would run them on a destroyed image).
TEST(GfxDeviceVKOnLavapipe, ARenderTextureDestroyedBeforeItsFirstSubmissionKeepsItsImageForIt)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    RenderSurfaceBase* color = device->CreateRenderColorSurface(71, 16, 16, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, color);
    device->DestroyRenderSurface(color);
    device->FinishRendering();
}

// A clear of part of a render texture clears its viewport's part of the target: a
// viewport reaching past the target is cut to it, and one with nothing inside the
// target, or nothing at all, clears nothing; the layer reports none of them.
// An explicit pass of two sub-passes on the real driver, under the validation layer,
// ended in its first sub-pass and in its second: each attachment holds its clear.
TEST(GfxDeviceVKOnLavapipe, AnExplicitPassOfTwoSubPassesClearsAndStoresBothTargets)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    constexpr int kSize = 8;
    RenderSurfaceBase* surfaces[2] = {device->CreateRenderColorSurface(75, kSize, kSize, 1, 1, 2, 0, 0),
        device->CreateRenderColorSurface(76, kSize, kSize, 1, 1, 2, 0, 0)};
    ASSERT_TRUE(surfaces[0] != nullptr && surfaces[1] != nullptr);
    const float colors[2][4] = {{1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
    RenderPassSetup pass;
    for (int i = 0; i < 2; ++i)
    {
        RenderPassAttachment attachment;
        attachment.surface = surfaces[i];
        attachment.loadAction = kLoadActionClear;
        memcpy(attachment.clear.color, colors[i], sizeof(colors[i]));
        pass.attachments.push_back(attachment);
    }
    pass.subPasses.resize_initialized(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[1].inputAttachments.push_back(0);
    pass.subPasses[1].colorAttachments.push_back(1);
    for (const bool advanced : {false, true})
    {
        SCOPED_TRACE(advanced ? "ended in the second sub-pass" : "ended in the first sub-pass");
        device->BeginRenderPass(pass);
        if (advanced)
            device->NextSubPass();
        device->EndRenderPass();
        for (int i = 0; i < 2; ++i)
        {
            RenderTargetSetup target;
            target.color[0] = surfaces[i];
            target.colorCount = 1;
            device->SetRenderTargets(target);
            std::vector<uint8_t> pixels(kSize * kSize * 4, 0x5A);
            ImageReference image(kSize, kSize, kSize * 4, TextureFormat(4), pixels.data());
            ASSERT_TRUE(device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0));
            int cleared = 0;
            for (int p = 0; p < kSize * kSize; ++p)
                cleared += pixels[size_t(p) * 4] == (i == 0 ? 255 : 0) && pixels[size_t(p) * 4 + 2] == (i == 0 ? 0 : 255) ? 1 : 0;
            EXPECT_EQ(kSize * kSize, cleared) << "attachment " << i;
        }
        device->PresentFrame();
    }
    device->DestroyRenderSurface(surfaces[0]);
    device->DestroyRenderSurface(surfaces[1]);
    lavapipe.Finish();
}

TEST(GfxDeviceVKOnLavapipe, AClearOfAViewportStaysInsideTheTarget)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    constexpr int kSize = 32;
    RenderSurfaceBase* color = device->CreateRenderColorSurface(71, kSize, kSize, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, color);
    RenderTargetSetup target;
    target.color[0] = color;
    target.colorCount = 1;
    target.colorLoadAction[0] = kLoadActionDontCare;
    device->SetRenderTargets(target);
    const auto readBack = [&] {
        std::vector<uint8_t> pixels(kSize * kSize * 4, 0x5A);
        ImageReference image(kSize, kSize, kSize * 4, TextureFormat(4), pixels.data());
        EXPECT_TRUE(device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0));
        return pixels;
    };
    const auto count = [&](const std::vector<uint8_t>& pixels, uint8_t red, uint8_t green, uint8_t blue, int left, int right) {
        int found = 0;
        for (int y = 0; y < kSize; ++y)
        {
            for (int x = left; x < right; ++x)
            {
                const uint8_t* p = &pixels[size_t(y * kSize + x) * 4];
                found += p[0] == red && p[1] == green && p[2] == blue && p[3] == 255 ? 1 : 0;
            }
        }
        return found;
    };
    struct Case
    {
        RectInt viewport;
        // The columns from `from` on are blue, those before it red (the rows are
        // always whole, so either row order reads the same).
        int from;
    } cases[] = {
        {{16, -8, 32, 48}, 16},
        {{-8, -8, 24, 48}, 32},
        {{8, 8, 0, 16}, kSize},
        {{8, 8, 16, 0}, kSize},
        {{kSize, 0, 8, kSize}, kSize},
        {{0, -16, kSize, 8}, kSize},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.viewport.x << "," << test.viewport.y << " " << test.viewport.width << "x" << test.viewport.height);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        device->SetViewport(test.viewport);
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
        const std::vector<uint8_t> pixels = readBack();
        if (test.viewport.x < 0)
        {
            // Cut on the left: the columns up to its right edge are blue.
            EXPECT_EQ(kSize * 16, count(pixels, 0, 0, 255, 0, 16));
            EXPECT_EQ(kSize * 16, count(pixels, 255, 0, 0, 16, kSize));
            continue;
        }
        EXPECT_EQ(kSize * test.from, count(pixels, 255, 0, 0, 0, test.from));
        EXPECT_EQ(kSize * (kSize - test.from), count(pixels, 0, 0, 255, test.from, kSize));
    }
    device->PresentFrame();
    device->DestroyRenderSurface(color);
    lavapipe.Finish();
}

// A screenshot reads the drawn target's pixels as RGBA8 rows from the bottom up (as the
// screenshot's image holds them), the rectangle's lower left corner first.
TEST(GfxDeviceVKOnLavapipe, AScreenshotReadsWhatWasDrawn)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    constexpr int kSize = 16;
    RenderSurfaceBase* color = device->CreateRenderColorSurface(72, kSize, kSize, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, color);
    RenderTargetSetup target;
    target.color[0] = color;
    target.colorCount = 1;
    target.colorLoadAction[0] = kLoadActionDontCare;
    device->SetRenderTargets(target);
    // The lower four rows red, the rest blue.
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    device->SetViewport(RectInt{0, 0, kSize, 4});
    device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    std::vector<uint8_t> pixels(8 * 8 * 4, 0x5A);
    ASSERT_TRUE(device->CaptureScreenshot(2, 1, 8, 8, pixels.data()));
    for (int row = 0; row < 8; ++row)
    {
        const uint8_t* p = &pixels[size_t(row) * 8 * 4];
        const bool red = row < 3;
        EXPECT_EQ(red ? 255 : 0, p[0]) << "row " << row;
        EXPECT_EQ(0, p[1]) << "row " << row;
        EXPECT_EQ(red ? 0 : 255, p[2]) << "row " << row;
        EXPECT_EQ(255, p[3]) << "row " << row;
    }
    device->PresentFrame();
    device->DestroyRenderSurface(color);
    lavapipe.Finish();
}

// The read through an image of its own, as on Qualcomm's drivers, gives the pixels the
// direct read gives (and the validation layer reports nothing).
TEST(GfxDeviceVKOnLavapipe, AReadbackThroughAnImageOfItsOwnReadsTheSamePixels)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    constexpr int kSize = 16;
    RenderSurfaceBase* color = device->CreateRenderColorSurface(75, kSize, kSize, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, color);
    RenderTargetSetup target;
    target.color[0] = color;
    target.colorCount = 1;
    target.colorLoadAction[0] = kLoadActionDontCare;
    device->SetRenderTargets(target);
    device->SetViewport(RectInt{0, 0, kSize, kSize});
    device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f, 0);
    device->SetViewport(RectInt{0, 0, kSize, 4});
    device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    const bool saved = GetGraphicsCapsVK().qualcommDriverFlag;
    std::vector<uint8_t> read[2];
    for (const bool qualcomm : {false, true})
    {
        GetGraphicsCapsVK().qualcommDriverFlag = qualcomm;
        std::vector<uint8_t>& pixels = read[qualcomm ? 1 : 0];
        pixels.assign(8 * 8 * 4, 0x5A);
        EXPECT_TRUE(device->CaptureScreenshot(2, 1, 8, 8, pixels.data())) << qualcomm;
    }
    GetGraphicsCapsVK().qualcommDriverFlag = saved;
    EXPECT_EQ(read[0], read[1]);
    EXPECT_EQ(255, read[1][0]) << "the lowest row is red";
    EXPECT_EQ(255, read[1][size_t(7 * 8 * 4) + 2]) << "the highest row is blue";
    device->PresentFrame();
    device->DestroyRenderSurface(color);
    lavapipe.Finish();
}

// A multisampled target reads back what was drawn, resolved first: into its texture when
// it has one, otherwise into an image made for the read.
TEST(GfxDeviceVKOnLavapipe, AMultisampledTargetReadsBackResolved)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    constexpr int kSize = 16;
    for (const TextureID texture : {TextureID(74), TextureID(0)})
    {
        RenderSurfaceBase* color = device->CreateRenderColorSurface(texture, kSize, kSize, 4, 1, 2, 0, 0);
        ASSERT_NE(nullptr, color);
        RenderTargetSetup target;
        target.color[0] = color;
        target.colorCount = 1;
        target.colorLoadAction[0] = kLoadActionDontCare;
        device->SetRenderTargets(target);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kGfxClearColor, ColorRGBAf{0.0f, 1.0f, 0.0f, 1.0f}, 1.0f, 0);
        std::vector<uint8_t> pixels(4 * 4 * 4, 0x5A);
        ASSERT_TRUE(device->CaptureScreenshot(2, 2, 4, 4, pixels.data())) << "texture " << texture;
        for (size_t at = 0; at < pixels.size(); at += 4)
            EXPECT_EQ((std::vector<uint8_t>{0, 255, 0, 255}), std::vector<uint8_t>(pixels.begin() + long(at), pixels.begin() + long(at) + 4))
                << "texture " << texture << ", pixel " << at / 4;
        device->SetRenderTargets(RenderTargetSetup{});
        device->DestroyRenderSurface(color);
        if (texture != 0)
            device->DeleteTexture(texture);
    }
    device->PresentFrame();
    lavapipe.Finish();
}

// A multisampled render texture set as the target with its colour stored resolves into
// its texture when its pass ends, unless its colour is not wanted; the texture is then
// copied into a single-sampled target and read back.
TEST(GfxDeviceVKOnLavapipe, AMultisampledTargetResolvesIntoItsTextureWhenItsPassEnds)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice(true);
    ASSERT_NE(nullptr, device);
    constexpr int kSize = 16;
    struct Case
    {
        const char* name;
        uint8_t storeAction;
        // The texture afterwards: red when resolved, else never drawn into.
        bool resolved;
    } cases[] = {
        {"stored", kStoreActionStore, true},
        {"don't care", kStoreActionDontCare, false},
        {"resolved", kStoreActionResolve, true},
    };
    const TextureID multisampledTexture = 91;
    const TextureID readTexture = 92;
    RenderSurfaceBase* single = device->CreateRenderColorSurface(readTexture, kSize, kSize, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, single);
    RenderTargetSetup readTarget;
    readTarget.color[0] = single;
    readTarget.colorCount = 1;
    readTarget.colorLoadAction[0] = kLoadActionLoad;
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        RenderSurfaceBase* multisampled =
            device->CreateRenderColorSurface(multisampledTexture, kSize, kSize, 4, 1, 2, 0, 0);
        ASSERT_NE(nullptr, multisampled);
        RenderTargetSetup target;
        target.color[0] = multisampled;
        target.colorCount = 1;
        target.colorLoadAction[0] = kLoadActionDontCare;
        target.colorStoreAction[0] = test.storeAction;
        device->SetRenderTargets(target);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kGfxClearColor, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        // Another target ends the multisampled one's pass.
        device->SetRenderTargets(readTarget);
        device->CopyTexture(multisampledTexture, readTexture);
        std::vector<uint8_t> pixels(kSize * kSize * 4, 0x5A);
        ImageReference image(kSize, kSize, kSize * 4, TextureFormat(4), pixels.data());
        ASSERT_TRUE(device->ReadbackImage(image.AsPixelBuffer(), 0, 0, kSize, kSize, 0, 0));
        int red = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            red += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 0 && pixels[i + 3] == 255 ? 1 : 0;
        EXPECT_EQ(test.resolved ? kSize * kSize : 0, red);
        device->DestroyRenderSurface(multisampled);
    }
    device->PresentFrame();
    device->DestroyRenderSurface(single);
    lavapipe.Finish();
}
}

namespace
{
// One frame of the device on a scripted 320 x 240 X11 surface, immediate and with
// the submission thread.
class GfxDeviceVKFrameTest : public GfxDeviceVKTest, public ::testing::WithParamInterface<int>
{
protected:
    // The GPU offers VK_KHR_maintenance1: the back buffer is drawn bottom-up.
    bool m_NegativeViewports = false;
    // Its host-visible memory is not coherent: written ranges are flushed.
    bool m_NonCoherentHostMemory = false;

    void SetUp() override
    {
        GfxDeviceVKTest::SetUp();
        if (m_NegativeViewports)
            m_Fake.gpus[0].extensions.push_back("VK_KHR_maintenance1");
        if (m_NonCoherentHostMemory)
            m_Fake.memoryProperties.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        m_Fake.surfaceCapabilities.minImageCount = 2;
        m_Fake.surfaceCapabilities.maxImageCount = 8;
        m_Fake.surfaceCapabilities.currentExtent = VkExtent2D{320, 240};
        m_Fake.surfaceCapabilities.supportedUsageFlags = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        m_Fake.surfaceFormats = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
        m_Fake.presentModes = {VK_PRESENT_MODE_FIFO_KHR};
        // The submission thread's contexts are not recycled before it submits them.
        m_Fake.resetFencesWaitForSubmission = true;
        SetGfxThreadingMode(GfxThreadingMode(GetParam()));
        SetVKProcessorCountQuery([]() { return 1; });
        ASSERT_NE(nullptr, Create());
        m_Window.backend = 1;
        m_Window.width = 320;
        m_Window.height = 240;
        ASSERT_TRUE(m_Device->RecreateSwapChain(m_Window));
        m_Device->SetViewport(RectInt{0, 0, 320, 240});
        m_Fake.ClearCalls();
        m_Fake.submissions.clear();
    }

    size_t Count(const std::string& prefix) const
    {
        size_t count = 0;
        for (const std::string& call : m_Fake.CallsSoFar())
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    // Calls starting with the prefix that do not hold the text.
    size_t CountWithout(const std::string& prefix, const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& call : m_Fake.CallsSoFar())
            count += call.rfind(prefix, 0) == 0 && call.find(text) == std::string::npos ? 1 : 0;
        return count;
    }

    // Secondary buffers begun to continue a render pass (one-time submit and
    // render-pass continue): one for each pass the device entered. The passes' begins
    // and ends reach the primary buffer only when the context is replayed.
    size_t PassBuffersBegun() const
    {
        size_t count = 0;
        for (const std::string& call : m_Fake.CallsSoFar())
            count += call.rfind("vkBeginCommandBuffer ", 0) == 0 && call.find(" flags=3 inherits") != std::string::npos ? 1 : 0;
        return count;
    }

    VKWindowDescription m_Window;
};

TEST_P(GfxDeviceVKFrameTest, TwoClearsAcquireOnceAndAFullClearIsTheLoadOperation)
{
    ColorRGBAf color;
    color.r = 0.15f;
    color.g = 0.2f;
    color.b = 0.3f;
    color.a = 1.0f;
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    EXPECT_EQ(0u, Count("vkCmdClearAttachments"));
    // The second clear finds the pass open and is recorded inside it.
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(1u, Count("vkAcquireNextImageKHR"));
    EXPECT_EQ(1u, Count("vkCmdClearAttachments"));
    EXPECT_EQ(1u, PassBuffersBegun());
    // The device records into a worker context, not the frame's primary buffer: the
    // pass is begun on the primary when the context is replayed.
    EXPECT_NE(m_Device->GetPrimaryCommandBuffer(), m_Device->GetCurrentCommandBuffer());
    EXPECT_EQ(0u, Count("vkCmdBeginRenderPass"));
    EXPECT_LE(0, m_Device->GetBackBufferImageIndex());

    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass"));
    // Colour and the back buffer's depth are both cleared by the pass, depth reversed
    // (1 becomes 0), and the subpass tests against that depth.
    ASSERT_FALSE(m_Fake.renderPassClearValues.empty());
    ASSERT_EQ(2u, m_Fake.renderPassClearValues[0].size());
    EXPECT_EQ(0.2f, m_Fake.renderPassClearValues[0][0].color.float32[1]);
    EXPECT_EQ(0.0f, m_Fake.renderPassClearValues[0][1].depthStencil.depth);
    const VulkanFake::RenderPassRecord& pass = m_Fake.renderPassesCreated.back();
    ASSERT_EQ(2u, pass.attachments.size());
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, pass.attachments[0].loadOp);
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, pass.attachments[1].loadOp);
    EXPECT_EQ(GetGraphicsCapsVK().depthStencilFormatVK, pass.attachments[1].format);
    ASSERT_EQ(1u, pass.depths.size());
    EXPECT_EQ(1u, pass.depths[0].attachment);
    ASSERT_EQ(1u, m_Fake.presentations.size());
    ASSERT_EQ(1u, m_Fake.submissions.size());
    // The frame's submission waits for the image, carries the frame's fence and
    // signals what the present waits on.
    EXPECT_EQ(1u, m_Fake.submissions[0].buffers);
    EXPECT_EQ(1u, m_Fake.submissions[0].waits.size());
    EXPECT_NE(VkFence(VK_NULL_HANDLE), m_Fake.submissions[0].fence);
    EXPECT_EQ(m_Fake.submissions[0].signals, m_Fake.presentations[0].waits);
    EXPECT_EQ(-2, m_Device->GetBackBufferImageIndex());
    // The image went to the presentation layout last.
    ASSERT_FALSE(m_Fake.imageBarriers.empty());
    EXPECT_EQ(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, m_Fake.imageBarriers.back().newLayout);

    // The next frame acquires again; a frame without an image presents nothing.
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(2u, Count("vkAcquireNextImageKHR"));
    m_Device->PresentFrame();
    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    EXPECT_EQ(2u, m_Fake.presentations.size());
}

// A further display's present (the present-now flag clear) is queued with the work
// so far and no fence; the frame keeps its image and fence value and goes on.
// A declaration made during a frame is found without the cache's lock from the next
// frame on: the frame's start commits what was made meanwhile.
TEST_P(GfxDeviceVKFrameTest, TheFramesStartCommitsTheNewVertexDeclarations)
{
    VertexDeclarationCacheVK& cache = *m_Device->GetVertexDeclarations();
    ChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    VertexDeclaration* declaration = m_Device->GetVertexDeclaration(layout);
    ASSERT_NE(nullptr, declaration);
    const size_t committed = cache.GetCommittedCount();
    EXPECT_EQ(1u, cache.GetPendingCount());

    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    ASSERT_LE(0, m_Device->GetBackBufferImageIndex());
    EXPECT_EQ(0u, cache.GetPendingCount());
    EXPECT_EQ(committed + 1, cache.GetCommittedCount());
    EXPECT_EQ(declaration, m_Device->GetVertexDeclaration(layout));
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
}

// A player whose settings turn the depth and stencil buffers off gets a back buffer
// without depth: its passes have the colour attachment alone.
TEST_P(GfxDeviceVKFrameTest, ABackBufferWithoutDepthWhenTheSettingsSaySo)
{
    ASSERT_NE(nullptr, m_Device->GetBackBufferDepthImage());
    SetVKBackBufferWithoutDepthQuery([] { return true; });
    const bool recreated = m_Device->RecreateSwapChain(m_Window);
    SetVKBackBufferWithoutDepthQuery(nullptr);
    ASSERT_TRUE(recreated);
    EXPECT_EQ(nullptr, m_Device->GetBackBufferDepthImage());
    m_Fake.renderPassesCreated.clear();
    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    ASSERT_FALSE(m_Fake.renderPassesCreated.empty());
    EXPECT_EQ(1u, m_Fake.renderPassesCreated.back().attachments.size());
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();

    // Depth again once the setting is off.
    ASSERT_TRUE(m_Device->RecreateSwapChain(m_Window));
    EXPECT_NE(nullptr, m_Device->GetBackBufferDepthImage());
}

TEST_P(GfxDeviceVKFrameTest, APresentNotNowKeepsTheFrame)
{
    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    const int32_t index = m_Device->GetBackBufferImageIndex();
    ASSERT_LE(0, index);
    const uint64_t fenceValue = m_Device->GetFenceValue();
    m_Device->PresentBackBuffer(false);
    m_Device->GetTaskExecutor()->Sync();
    ASSERT_EQ(1u, m_Fake.submissions.size());
    ASSERT_EQ(1u, m_Fake.presentations.size());
    EXPECT_EQ(VkFence(VK_NULL_HANDLE), m_Fake.submissions[0].fence);
    EXPECT_EQ(index, m_Device->GetBackBufferImageIndex());
    EXPECT_EQ(index, m_Device->GetDisplayList().GetOutput(0)->imageIndex);
    EXPECT_EQ(fenceValue, m_Device->GetFenceValue());
    EXPECT_EQ(GfxDeviceVKJobs::kOutsideRenderPass, m_Device->GetCommandBufferState());
    // It goes on in a fresh worker context, in a secondary buffer outside passes.
    ASSERT_NE(nullptr, m_Device->GetCurrentCommandBuffer());
    EXPECT_NE(m_Device->GetPrimaryCommandBuffer(), m_Device->GetCurrentCommandBuffer());
    EXPECT_EQ(VKCommandBuffer::kSecondary, m_Device->GetCurrentCommandBuffer()->GetKind());
    EXPECT_NE(VkCommandBuffer(VK_NULL_HANDLE), m_Device->GetCurrentCommandBuffer()->GetCurrent());

    // The main display's present ends the frame with its fence.
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    ASSERT_EQ(2u, m_Fake.submissions.size());
    EXPECT_NE(VkFence(VK_NULL_HANDLE), m_Fake.submissions[1].fence);
    EXPECT_EQ(2u, m_Fake.presentations.size());
    EXPECT_EQ(-2, m_Device->GetBackBufferImageIndex());
    EXPECT_EQ(-2, m_Device->GetDisplayList().GetOutput(0)->imageIndex);
}

// The wait for the GPU holds the frame's image first (acquiring one outside a frame),
// submits what was recorded, and goes on outside a pass whether it began inside one or not.
TEST_P(GfxDeviceVKFrameTest, TheWaitForTheGPUHoldsTheFramesImageAndEndsOutsideAPass)
{
    for (const bool inPass : {true, false})
    {
        if (inPass)
        {
            ColorRGBAf color = {};
            m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
            ASSERT_EQ(GfxDeviceVKJobs::kInsideRenderPass, m_Device->GetCommandBufferState());
        }
        else
            ASSERT_EQ(-2, m_Device->GetBackBufferImageIndex()) << "outside a frame";
        const size_t submitted = m_Fake.submissions.size();
        m_Device->FinishCommands();
        EXPECT_LE(0, m_Device->GetBackBufferImageIndex()) << "in pass " << inPass;
        EXPECT_LT(submitted, m_Fake.submissions.size()) << "in pass " << inPass;
        EXPECT_EQ(GfxDeviceVKJobs::kOutsideRenderPass, m_Device->GetCommandBufferState()) << "in pass " << inPass;
        ASSERT_NE(nullptr, m_Device->GetCurrentCommandBuffer());
        m_Device->PresentFrame();
        m_Device->GetTaskExecutor()->Sync();
    }
}

// The recording states in the device's worker context: 2 leaves any pass (storing what
// it drew) for a secondary buffer outside passes, 1 enters the current target's pass,
// the back buffer's when nothing is prepared (after a present that kept the frame,
// say), loading what it holds, in a secondary buffer continuing it; asking for the
// state the device is in begins no buffer. The passes reach the primary buffer, begun
// and ended, when the context is submitted.
TEST_P(GfxDeviceVKFrameTest, CommandBufferStatesEnterAndLeaveTheBackBuffersPass)
{
    ColorRGBAf color;
    color.r = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    ASSERT_EQ(GfxDeviceVKJobs::kInsideRenderPass, m_Device->GetCommandBufferState());
    m_Device->PresentBackBuffer(false);
    m_Device->GetTaskExecutor()->Sync();
    ASSERT_EQ(GfxDeviceVKJobs::kOutsideRenderPass, m_Device->GetCommandBufferState());
    m_Fake.ClearCalls();
    m_Fake.renderPassesCreated.clear();

    struct Step
    {
        uint32_t requested;
        uint32_t state;
        VKCommandBuffer::Kind kind;
        size_t passBuffers;
        size_t buffers;
    };
    const Step steps[] = {
        {GfxDeviceVKJobs::kOutsideRenderPass, GfxDeviceVKJobs::kOutsideRenderPass, VKCommandBuffer::kSecondary, 0, 0},
        {GfxDeviceVKJobs::kInsideRenderPass, GfxDeviceVKJobs::kInsideRenderPass, VKCommandBuffer::kSecondaryInRenderPass, 1, 1},
        {GfxDeviceVKJobs::kInsideRenderPass, GfxDeviceVKJobs::kInsideRenderPass, VKCommandBuffer::kSecondaryInRenderPass, 1, 1},
        {GfxDeviceVKJobs::kOutsideRenderPass, GfxDeviceVKJobs::kOutsideRenderPass, VKCommandBuffer::kSecondary, 1, 2},
        {GfxDeviceVKJobs::kOutsideRenderPass, GfxDeviceVKJobs::kOutsideRenderPass, VKCommandBuffer::kSecondary, 1, 2},
        {GfxDeviceVKJobs::kInsideRenderPass, GfxDeviceVKJobs::kInsideRenderPass, VKCommandBuffer::kSecondaryInRenderPass, 2, 3},
    };
    VKCommandBuffer* context = m_Device->GetCurrentCommandBuffer();
    ASSERT_NE(nullptr, context);
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        SCOPED_TRACE(i);
        m_Device->SetCommandBufferState(steps[i].requested);
        m_Device->GetTaskExecutor()->Sync();
        EXPECT_EQ(steps[i].state, m_Device->GetCommandBufferState());
        EXPECT_EQ(steps[i].passBuffers, PassBuffersBegun());
        EXPECT_EQ(steps[i].buffers, Count("vkBeginCommandBuffer"));
        // One worker context records the whole way; nothing reaches the primary yet.
        EXPECT_EQ(context, m_Device->GetCurrentCommandBuffer());
        EXPECT_NE(m_Device->GetPrimaryCommandBuffer(), m_Device->GetCurrentCommandBuffer());
        EXPECT_EQ(steps[i].kind, context->GetKind());
        EXPECT_NE(VkCommandBuffer(VK_NULL_HANDLE), context->GetCurrent());
        EXPECT_EQ(0u, Count("vkCmdBeginRenderPass"));
    }
    // Submitted, the context's two passes are begun and ended on the primary buffer.
    m_Device->SetCommandBufferState(GfxDeviceVKJobs::kOutsideRenderPass);
    m_Device->Flush();
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(2u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(2u, Count("vkCmdEndRenderPass"));
    // The entered passes keep what the back buffer holds.
    ASSERT_FALSE(m_Fake.renderPassesCreated.empty());
    for (const auto& pass : m_Fake.renderPassesCreated)
        EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_LOAD, pass.attachments[0].loadOp);

    // A clear after the kept present lands in the pass; the frame ends it once.
    m_Device->SetCommandBufferState(GfxDeviceVKJobs::kOutsideRenderPass);
    m_Device->PresentBackBuffer(false);
    m_Device->GetTaskExecutor()->Sync();
    m_Fake.ClearCalls();
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(GfxDeviceVKJobs::kInsideRenderPass, m_Device->GetCommandBufferState());
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdEndRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdClearAttachments"));
}

// A render texture that was the target when a present kept the frame is entered again,
// loading what was drawn into it.
TEST_P(GfxDeviceVKFrameTest, ARenderTextureTargetIsEnteredAgainAfterAKeptPresent)
{
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(45, 64, 32, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, surface);
    ColorRGBAf color;
    color.g = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    RenderTargetSetup texture;
    texture.color[0] = surface;
    texture.colorCount = 1;
    m_Device->SetRenderTargets(texture);
    m_Device->SetViewport(RectInt{0, 0, 64, 32});
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Device->PresentBackBuffer(false);
    m_Device->GetTaskExecutor()->Sync();
    m_Fake.ClearCalls();
    m_Fake.renderPassesCreated.clear();

    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(GfxDeviceVKJobs::kInsideRenderPass, m_Device->GetCommandBufferState());
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdEndRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdClearAttachments"));
    for (const auto& pass : m_Fake.renderPassesCreated)
        EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_LOAD, pass.attachments[0].loadOp);
    m_Device->DestroyRenderSurface(surface);
}

// The back buffer bound again later in a frame keeps what was drawn into it before:
// the frame's image is acquired after the first binding (at the clear), and the
// binding after a render texture's pass takes the surfaces' pending load actions as
// every caller's does, so the frame's start must not leave them at "don't load".
TEST_P(GfxDeviceVKFrameTest, TheBackBufferBoundAgainInAFrameLoadsWhatWasDrawn)
{
    auto bindTakingPendingActions = [this](RenderSurfaceBase* color, RenderSurfaceBase* depth) {
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.colorLoadAction[0] = uint8_t(color->loadAction);
        color->loadAction = kLoadActionLoad;
        if (depth != nullptr)
        {
            setup.depth = depth;
            setup.depthLoadAction = uint8_t(depth->loadAction);
            depth->loadAction = kLoadActionLoad;
        }
        m_Device->SetRenderTargets(setup);
    };
    RenderSurfaceBase* texture = m_Device->CreateRenderColorSurface(45, 64, 32, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, texture);
    m_Fake.renderPassBegins.clear();
    ColorRGBAf color;
    color.g = 1.0f;
    bindTakingPendingActions(m_Device->GetBackBufferColorSurface(), m_Device->GetBackBufferDepthSurface());
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    bindTakingPendingActions(texture, nullptr);
    m_Device->SetViewport(RectInt{0, 0, 64, 32});
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    bindTakingPendingActions(m_Device->GetBackBufferColorSurface(), m_Device->GetBackBufferDepthSurface());
    m_Device->SetViewport(RectInt{0, 0, 320, 240});
    m_Device->SetCommandBufferState(GfxDeviceVKJobs::kInsideRenderPass);
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    // The back buffer's passes are those with its depth beside its colour.
    std::vector<VkAttachmentLoadOp> backBufferLoads;
    for (const VkRenderPassBeginInfo& begin : m_Fake.renderPassBegins)
    {
        for (const auto& pass : m_Fake.renderPassesCreated)
        {
            if (pass.handle == begin.renderPass && pass.attachments.size() == 2)
                backBufferLoads.push_back(pass.attachments[0].loadOp);
        }
    }
    // Cleared by the first pass, loaded by the second.
    EXPECT_EQ((std::vector<VkAttachmentLoadOp>{VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_LOAD_OP_LOAD}), backBufferLoads);
    m_Device->DestroyRenderSurface(texture);
}

// A further display of the window layer's: its output gets a swap chain of its own
// over its window and its first image through a fence the device waits on. A frame
// drawing into both presents the further display first, without a fence, and the
// main one last with the frame's fence; the back buffer's records and depth follow
// the current display. Closing the device destroys the further swap chain and window.
bool s_FurtherDisplayActive = false;
int s_FurtherWindowsDestroyed = 0;

TEST_P(GfxDeviceVKFrameTest, AFurtherDisplayPresentsThroughItsOwnSwapChain)
{
    // Surfaces let the swap chain choose: each display's extent is its own.
    m_Fake.surfaceCapabilities.currentExtent = VkExtent2D{0xFFFFFFFFu, 0xFFFFFFFFu};
    m_Fake.surfaceCapabilities.minImageExtent = VkExtent2D{1, 1};
    m_Fake.surfaceCapabilities.maxImageExtent = VkExtent2D{4096, 4096};
    s_FurtherDisplayActive = false;
    s_FurtherWindowsDestroyed = 0;
    VKDisplayWindowing windowing;
    windowing.displayCount = [] { return 2; };
    windowing.describeDisplay = [](int32_t index, VKDisplayInfo& info) {
        info.available = true;
        info.active = index == 0 || s_FurtherDisplayActive;
        info.width = index == 0 ? 320 : 200;
        info.height = index == 0 ? 240 : 100;
        return index < 2;
    };
    windowing.createOutput = [](VKDisplayOutput& output, int32_t index, VKDisplayHost& host) {
        output.window = reinterpret_cast<void*>(uintptr_t(0x5150));
        output.displayIndex = index;
        output.width = 200;
        output.height = 100;
        output.fullScreen = true;
        return host.CreateDisplaySwapChain(output);
    };
    windowing.destroyWindow = [](void*) { ++s_FurtherWindowsDestroyed; };
    windowing.describeWindow = [](void*, VKWindowDescription& description) { description.backend = 1; };
    SetVKDisplayWindowing(windowing);
    m_Device->GetDisplayList().Resize();
    VKSwapChain* mainChain = m_Device->GetSwapChain();
    VKImage* mainDepth = m_Device->GetBackBufferDepthImage();

    LogCapture capture;
    ASSERT_TRUE(m_Device->ActivateDisplay(1));
    s_FurtherDisplayActive = true;
    EXPECT_EQ(1u, std::count(capture.Printed().begin(), capture.Printed().end(), std::string("Activating display 1\n")));
    EXPECT_EQ(1u, Count("vkCreateSwapchainKHR"));
    ASSERT_EQ(2u, m_Fake.swapchainsCreated.size());
    EXPECT_EQ(200u, m_Fake.swapchainsCreated[1].imageExtent.width);
    EXPECT_EQ(100u, m_Fake.swapchainsCreated[1].imageExtent.height);
    VKDisplayOutput* further = m_Device->GetDisplayList().GetOutput(1);
    ASSERT_NE(nullptr, further);
    ASSERT_NE(nullptr, further->swapChain);
    EXPECT_NE(mainChain, further->swapChain);
    EXPECT_EQ(0, further->imageIndex);
    // The acquisition is waited for at once: nothing the frame submits waits on it.
    EXPECT_EQ((Names{"vkAcquireNextImageKHR", "vkWaitForFences", "vkResetFences"}),
        CallsStartingWith({"vkAcquireNextImageKHR", "vkWaitForFences", "vkResetFences"}));
    EXPECT_EQ(mainChain, m_Device->GetSwapChain()) << "activation leaves the main display current";

    ColorRGBAf green = {0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_EQ(1, m_Device->SetActiveDisplay(1));
    EXPECT_EQ(further->swapChain, m_Device->GetSwapChain());
    EXPECT_EQ(200, m_Device->GetBackBufferColorSurface()->width);
    EXPECT_EQ(100, m_Device->GetBackBufferDepthSurface()->height);
    ASSERT_NE(nullptr, m_Device->GetBackBufferDepthImage());
    EXPECT_NE(mainDepth, m_Device->GetBackBufferDepthImage());
    EXPECT_EQ(200u, m_Device->GetBackBufferDepthImage()->GetExtent().width);
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, green, 1.0f, 0);
    EXPECT_EQ(0u, Count("vkCmdClearAttachments")) << "a full clear of the further display is its pass's load operation";
    ColorRGBAf red = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(1, m_Device->SetActiveDisplay(0));
    EXPECT_EQ(mainChain, m_Device->GetSwapChain());
    EXPECT_EQ(320, m_Device->GetBackBufferColorSurface()->width);
    EXPECT_EQ(240, m_Device->GetBackBufferDepthSurface()->height);
    EXPECT_EQ(mainDepth, m_Device->GetBackBufferDepthImage());
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, red, 1.0f, 0);

    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    // Each display's pass cleared its own image: green first, then red (the passes
    // the presents enter again load what they hold).
    std::vector<std::vector<VkClearValue>> cleared;
    for (const std::vector<VkClearValue>& values : m_Fake.renderPassClearValues)
    {
        if (!values.empty())
            cleared.push_back(values);
    }
    ASSERT_EQ(2u, cleared.size());
    EXPECT_EQ(1.0f, cleared[0][0].color.float32[1]);
    EXPECT_EQ(1.0f, cleared[1][0].color.float32[0]);
    ASSERT_EQ(2u, m_Fake.presentations.size());
    EXPECT_EQ(further->swapChain->GetSwapchain(), m_Fake.presentations[0].swapchain);
    EXPECT_EQ(mainChain->GetSwapchain(), m_Fake.presentations[1].swapchain);
    // The main image's acquisition submitted the further display's pass first.
    ASSERT_EQ(3u, m_Fake.submissions.size());
    EXPECT_EQ(VkFence(VK_NULL_HANDLE), m_Fake.submissions[1].fence);
    EXPECT_NE(VkFence(VK_NULL_HANDLE), m_Fake.submissions[2].fence);
    EXPECT_EQ(mainChain, m_Device->GetSwapChain());
    EXPECT_EQ(320, m_Device->GetBackBufferColorSurface()->width);
    // The further display holds its next image already; the main one acquires with
    // the next frame.
    EXPECT_EQ(1, further->imageIndex);
    EXPECT_EQ(-2, m_Device->GetBackBufferImageIndex());

    // A frame that only draws the main display presents both again.
    m_Device->Clear(kGfxClearColor, red, 1.0f, 0);
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(4u, m_Fake.presentations.size());

    m_Fake.ClearCalls();
    Destroy();
    EXPECT_EQ(1, s_FurtherWindowsDestroyed);
    EXPECT_EQ(2u, Count("vkDestroySwapchainKHR"));
    SetVKDisplayWindowing(VKDisplayWindowing());
}

// Consecutive draws of one state bind the pipeline and the vertex buffer once per
// recording; a frame recorded later binds both again, even in a command buffer handle
// used before; a program made after the first one was freed gets a pipeline of its
// own, never the freed one's.
TEST_P(GfxDeviceVKFrameTest, DrawsOfOneStateBindOncePerRecording)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[7] = {0x07230203u, 0x00010000u, 0u, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> code;
    ASSERT_TRUE(SmolvEncode(module, 7, code));
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entries[4] = {44u, uint32_t(code.size()), 44u, uint32_t(code.size())};
    memcpy(&blob[4], entries, sizeof(entries));
    blob.insert(blob.end(), code.begin(), code.end());
    GpuProgramParameters parameters;
    const auto bind = [&](GpuProgram* program) {
        GpuProgramBindings bindings;
        bindings.programs[1] = program;
        bindings.programs[2] = program;
        bindings.parameters[1] = &parameters;
        m_Device->SetShadersThreadable(bindings);
    };
    CreateGpuProgramArgs args;
    args.parameters = &parameters;
    GpuProgram* first = m_Device->CreateGpuProgram(25, blob, args);
    ASSERT_TRUE(first != nullptr && first->IsSupported());
    const float positions[6] = {-1, -1, 0, 1, 1, -1};
    GfxBufferDesc desc;
    desc.size = sizeof(positions);
    desc.target = BufferVK::kTargetVertex;
    desc.stride = 8;
    GfxBuffer* vertices = m_Device->CreateBuffer(desc, positions);
    ASSERT_NE(nullptr, vertices);
    VertexStreamSource source;
    source.buffer = vertices;
    source.stride = 8;
    DrawBuffersRange range;
    range.vertexCount = 3;
    const auto draw = [&] { m_Device->DrawBuffersImpl(nullptr, 2, &source, 1, &range, 1, nullptr, 1); };

    bind(first);
    draw();
    draw();
    draw();
    EXPECT_EQ(3u, Count("vkCmdDraw "));
    EXPECT_EQ(1u, Count("vkCmdBindPipeline"));
    EXPECT_EQ(1u, Count("vkCmdBindVertexBuffers"));
    m_Device->PresentFrame();
    m_Device->FinishRendering();
    m_Device->RecycleCompletedWork();

    for (int frame = 0; frame < 3; ++frame)
    {
        m_Fake.ClearCalls();
        draw();
        draw();
        EXPECT_EQ(1u, Count("vkCmdBindPipeline")) << frame;
        EXPECT_EQ(1u, Count("vkCmdBindVertexBuffers")) << frame;
        m_Device->PresentFrame();
        m_Device->FinishRendering();
        m_Device->RecycleCompletedWork();
    }
    // A frame without draws between: the next frame may record into the buffer the
    // last draws went to, begun again with the same handle, which holds nothing bound.
    for (int frame = 0; frame < 3; ++frame)
    {
        m_Device->PresentFrame();
        m_Device->FinishRendering();
        m_Device->RecycleCompletedWork();
        m_Fake.ClearCalls();
        draw();
        EXPECT_EQ(1u, Count("vkCmdBindPipeline")) << "after an empty frame " << frame;
        EXPECT_EQ(1u, Count("vkCmdBindVertexBuffers")) << "after an empty frame " << frame;
        m_Device->PresentFrame();
        m_Device->FinishRendering();
        m_Device->RecycleCompletedWork();
    }

    m_Device->DestroyGpuProgram(first);
    ProcessDeferredDeletes();
    ProcessDeferredDeletes();
    CreateGpuProgramArgs secondArgs;
    secondArgs.parameters = &parameters;
    GpuProgram* second = m_Device->CreateGpuProgram(25, blob, secondArgs);
    ASSERT_TRUE(second != nullptr && second->IsSupported());
    m_Fake.ClearCalls();
    bind(second);
    draw();
    EXPECT_EQ(1u, Count("vkCreateGraphicsPipelines")) << "the new program's own pipeline";
    EXPECT_EQ(1u, Count("vkCmdDraw "));
    m_Device->PresentFrame();
    m_Device->FinishRendering();
    bind(nullptr);
    m_Device->DestroyGpuProgram(second);
    m_Device->DeleteBuffer(vertices);
}

// A vertex and fragment program whose fragment stage reads framebuffer input 1 at set
// 0 binding 3 (input 0 unused).
GpuProgramVK* MakeFramebufferInputProgram(GfxDeviceVK& device)
{
    const uint32_t module[7] = {0x07230203u, 0x00010000u, 0u, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> code;
    if (!SmolvEncode(module, 7, code))
        return nullptr;
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entries[4] = {44u, uint32_t(code.size()), 44u, uint32_t(code.size())};
    memcpy(&blob[4], entries, sizeof(entries));
    blob.insert(blob.end(), code.begin(), code.end());
    VKProgramDescription description;
    description.blob = blob.data();
    description.blobSize = blob.size();
    description.textures.push_back({"hlslcc_fbinput_1", (1u << 27) | 3u, 2});
    VKProgramEnvironment environment;
    environment.device = device.GetContext()->device;
    environment.provider = device.GetDescriptorSetProvider();
    return CreateGpuProgramVK(description, environment);
}

// The program bound with an empty parameter stream (kept in the caller's storage).
void BindProgramWithoutValues(GfxDeviceVK& device, GpuProgramVK* program, dynamic_array<uint8_t>& stream, GpuProgramParameters& parameters)
{
    GpuParameterStreamWriter writer(stream);
    writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);
    GpuProgramBindings bindings;
    bindings.programs[1] = program;
    bindings.programs[2] = program;
    bindings.parameters[1] = &parameters;
    bindings.streams[1] = stream.data();
    device.SetShadersThreadable(bindings);
}

// A draw binds each framebuffer input of its program to the input attachment of the
// current sub-pass with the same index, as the view the framebuffer attaches; a sub-pass
// without input attachments binds none.
TEST_P(GfxDeviceVKFrameTest, ADrawBindsItsProgramsFramebufferInputsToTheSubPassInputAttachments)
{
    SetRealGfxDevice(m_Device);
    GpuProgramVK* program = MakeFramebufferInputProgram(*m_Device);
    ASSERT_TRUE(program != nullptr && !program->IsPlaceholder());

    RenderSurfaceBase* surfaces[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        surfaces[i] = m_Device->CreateRenderColorSurface(TextureID(81 + i), 16, 16, 1, 1, 2, 0, 0);
        ASSERT_NE(nullptr, surfaces[i]);
    }
    RenderTargetSetup targets;
    targets.color[0] = surfaces[0];
    targets.colorCount = 1;
    m_Device->SetRenderTargets(targets);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    m_Device->Clear(kGfxClearColor, ColorRGBAf{}, 1.0f, 0);
    ASSERT_NE(nullptr, m_Device->GetCurrentCommandBuffer());
    // Sub-pass 0 writes the first two surfaces; sub-pass 1 reads them as its input
    // attachments 0 and 1 and writes the third.
    RenderPassSetup pass;
    for (RenderSurfaceBase* surface : surfaces)
    {
        RenderPassAttachment attachment;
        attachment.surface = surface;
        attachment.loadAction = kLoadActionDontCare;
        pass.attachments.push_back(attachment);
    }
    pass.subPasses.resize_initialized(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[0].colorAttachments.push_back(1);
    pass.subPasses[1].inputAttachments.push_back(0);
    pass.subPasses[1].inputAttachments.push_back(1);
    pass.subPasses[1].colorAttachments.push_back(2);
    RenderPassStateVK& passes = *m_Device->GetRenderPassState();
    passes.SetRenderPass(*m_Device->GetCurrentCommandBuffer(), pass);
    m_Device->Clear(kGfxClearColor, ColorRGBAf{}, 1.0f, 0);
    ASSERT_TRUE(passes.IsInsidePass());
    ASSERT_FALSE(m_Fake.framebufferAttachments.empty());
    const std::vector<VkImageView> attached = m_Fake.framebufferAttachments.back();
    ASSERT_EQ(3u, attached.size());

    dynamic_array<uint8_t> stream;
    GpuProgramParameters parameters;
    BindProgramWithoutValues(*m_Device, program, stream, parameters);
    const std::string inputWrite = "vkUpdateDescriptorSets writes=1 copies=0 binding=3 type=" + std::to_string(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT);
    m_Fake.ClearCalls();
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(1u, Count("vkCmdDraw"));
    EXPECT_EQ(0u, Count(inputWrite)) << "sub-pass 0 reads no input attachment";

    passes.NextSubpass(*m_Device->GetCurrentCommandBuffer(), 1);
    m_Fake.imageDescriptors.clear();
    m_Fake.ClearCalls();
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(1u, Count("vkCmdDraw"));
    ASSERT_EQ(1u, Count(inputWrite));
    ASSERT_EQ(1u, m_Fake.imageDescriptors.size());
    EXPECT_EQ(attached[1], m_Fake.imageDescriptors[0].imageView) << "the second input attachment's view";
    EXPECT_EQ(VkSampler(VK_NULL_HANDLE), m_Fake.imageDescriptors[0].sampler);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_Fake.imageDescriptors[0].imageLayout);

    m_Device->SetShadersThreadable(GpuProgramBindings());
    QuarnDelete(program, kMemGfxDevice);
    m_Device->SetRenderTargets(targets);
    for (RenderSurfaceBase* surface : surfaces)
        m_Device->DestroyRenderSurface(surface);
}

// The device's explicit render pass (what script render passes begin, advance and end)
// is one Vulkan render pass with both sub-passes: the second sub-pass's draw reads the
// first one's attachment as its input attachment, through the same framebuffer; at the
// end the back buffer is the target again.
TEST_P(GfxDeviceVKFrameTest, AnExplicitRenderPassRunsItsSubPassesInOneVulkanPass)
{
    SetRealGfxDevice(m_Device);
    GpuProgramVK* program = MakeFramebufferInputProgram(*m_Device);
    ASSERT_TRUE(program != nullptr && !program->IsPlaceholder());
    RenderSurfaceBase* surfaces[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        surfaces[i] = m_Device->CreateRenderColorSurface(TextureID(91 + i), 16, 16, 1, 1, 2, 0, 0);
        ASSERT_NE(nullptr, surfaces[i]);
    }
    RenderPassSetup pass;
    for (RenderSurfaceBase* surface : surfaces)
    {
        RenderPassAttachment attachment;
        attachment.surface = surface;
        attachment.loadAction = kLoadActionClear;
        pass.attachments.push_back(attachment);
    }
    pass.subPasses.resize_initialized(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[0].colorAttachments.push_back(1);
    pass.subPasses[1].inputAttachments.push_back(0);
    pass.subPasses[1].inputAttachments.push_back(1);
    pass.subPasses[1].colorAttachments.push_back(2);
    dynamic_array<uint8_t> stream;
    GpuProgramParameters parameters;
    const std::string inputWrite = "vkUpdateDescriptorSets writes=1 copies=0 binding=3 type=" + std::to_string(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT);

    m_Device->BeginRenderPass(pass);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    BindProgramWithoutValues(*m_Device, program, stream, parameters);
    EXPECT_EQ(surfaces[1], m_Device->GetActiveRenderColorSurface(1));
    m_Device->DrawNullGeometry(0, 3, 1);
    m_Device->NextSubPass();
    EXPECT_EQ(surfaces[2], m_Device->GetActiveRenderColorSurface(0));
    m_Fake.imageDescriptors.clear();
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(2u, Count("vkCmdDraw"));
    ASSERT_EQ(1u, Count(inputWrite)) << "the second sub-pass reads the first one's attachments";
    ASSERT_EQ(1u, m_Fake.imageDescriptors.size());
    ASSERT_FALSE(m_Fake.framebufferAttachments.empty());
    const std::vector<VkImageView> attached = m_Fake.framebufferAttachments.back();
    ASSERT_EQ(3u, attached.size());
    EXPECT_EQ(attached[1], m_Fake.imageDescriptors[0].imageView);
    m_Device->EndRenderPass();
    EXPECT_EQ(m_Device->GetBackBufferColorSurface(), m_Device->GetActiveRenderColorSurface(0));

    m_Device->SetShadersThreadable(GpuProgramBindings());
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(1u, Count("vkCmdNextSubpass"));
    // The pass begun clears its three attachments (the framebuffer's compatible pass
    // and the one for ending without draws are made beside it).
    const auto both = std::find_if(m_Fake.renderPassesCreated.begin(), m_Fake.renderPassesCreated.end(),
        [](const VulkanFake::RenderPassRecord& record) {
            return record.attachments.size() == 3 && record.attachments[2].loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR;
        });
    ASSERT_NE(m_Fake.renderPassesCreated.end(), both);
    EXPECT_EQ(2u, both->resolves.size()) << "one render pass with both sub-passes";
    QuarnDelete(program, kMemGfxDevice);
    for (RenderSurfaceBase* surface : surfaces)
        m_Device->DestroyRenderSurface(surface);
}

// The device's release of a shared object drops the caller's reference: at once
// without the submission thread, after the work queued before it with one.
TEST_P(GfxDeviceVKFrameTest, ReleasingASharedObjectDropsTheCallersReference)
{
    class Shared final : public ThreadSharedObject
    {
    public:
        explicit Shared(std::atomic<int>& gone) : ThreadSharedObject(kMemGfxDevice), m_Gone(gone) {}
        ~Shared() override { m_Gone.fetch_add(1); }

    private:
        std::atomic<int>& m_Gone;
    };
    std::atomic<int> gone{0};
    Shared* shared = new (MallocWithLabel(sizeof(Shared), alignof(Shared), kMemGfxDevice)) Shared(gone);
    shared->AddRef();
    m_Device->ReleaseRefCountedObject(shared);
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(1, shared->GetRefCount());
    m_Device->ReleaseRefCountedObject(shared);
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(1, gone.load());
}

// Callbacks handed to the executor wait on the device's deferred-callback queue: they
// run neither where the executor carries them out (the submission thread) nor at
// once, but on the device's thread when the next frame starts, in queue order.
TEST_P(GfxDeviceVKFrameTest, QueuedCallbacksRunOnTheDevicesThreadWhenTheNextFrameStarts)
{
    struct Call
    {
        int tag;
        std::thread::id thread;
    };
    struct Entry
    {
        std::vector<Call>* calls;
        int tag;
    };
    std::vector<Call> calls;
    Entry entries[3] = {{&calls, 1}, {&calls, 2}, {&calls, 3}};
    auto note = [](void* data) {
        const Entry& entry = *static_cast<Entry*>(data);
        entry.calls->push_back(Call{entry.tag, std::this_thread::get_id()});
    };
    VKTaskExecutor& executor = *m_Device->GetTaskExecutor();
    for (Entry& entry : entries)
        executor.QueueCallback(VKQueuedCallback{note, &entry});
    executor.Sync();
    EXPECT_TRUE(calls.empty());

    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    ASSERT_EQ(3u, calls.size());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(i + 1, calls[size_t(i)].tag);
        EXPECT_EQ(std::this_thread::get_id(), calls[size_t(i)].thread);
    }
    // One queued during the frame waits for the frame after it.
    executor.QueueCallback(VKQueuedCallback{note, &entries[0]});
    m_Device->PresentFrame();
    executor.Sync();
    EXPECT_EQ(3u, calls.size());
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(4u, calls.size());
    m_Device->PresentFrame();
    // The device's destruction runs what is still queued, once the executor is done.
    executor.QueueCallback(VKQueuedCallback{note, &entries[1]});
    Destroy();
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ(2, calls[4].tag);
    EXPECT_EQ(std::this_thread::get_id(), calls[4].thread);
}

// A Vulkan render pass ends in its last sub-pass: an explicit pass ended early steps
// through the rest, and one left for a transfer inside it is begun again and stepped on
// to the sub-pass it was in, whose draws still read their input attachments.
TEST_P(GfxDeviceVKFrameTest, AnExplicitPassEndsInItsLastSubPassAndGoesOnWhereItWasLeft)
{
    SetRealGfxDevice(m_Device);
    GpuProgramVK* program = MakeFramebufferInputProgram(*m_Device);
    ASSERT_TRUE(program != nullptr && !program->IsPlaceholder());
    RenderSurfaceBase* surfaces[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        surfaces[i] = m_Device->CreateRenderColorSurface(TextureID(111 + i), 16, 16, 1, 1, 2, 0, 0);
        ASSERT_NE(nullptr, surfaces[i]);
    }
    RenderPassSetup pass;
    for (RenderSurfaceBase* surface : surfaces)
    {
        RenderPassAttachment attachment;
        attachment.surface = surface;
        pass.attachments.push_back(attachment);
    }
    pass.subPasses.resize_initialized(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[0].colorAttachments.push_back(1);
    pass.subPasses[1].inputAttachments.push_back(0);
    pass.subPasses[1].inputAttachments.push_back(1);
    pass.subPasses[1].colorAttachments.push_back(2);
    dynamic_array<uint8_t> stream;
    GpuProgramParameters parameters;
    const std::string inputWrite = "vkUpdateDescriptorSets writes=1 copies=0 binding=3 type=" + std::to_string(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT);
    struct Case
    {
        bool leftInSecondSubPass;
        size_t inputWrites;
        Names passCommands;
    };
    const Names endedEarly = {"vkCmdBeginRenderPass", "vkCmdNextSubpass", "vkCmdEndRenderPass"};
    const Names leftAndResumed = {"vkCmdBeginRenderPass", "vkCmdNextSubpass", "vkCmdEndRenderPass", "vkCmdBeginRenderPass", "vkCmdNextSubpass",
        "vkCmdEndRenderPass"};
    const Case cases[] = {{false, 0, endedEarly}, {true, 1, leftAndResumed}};
    for (const Case& c : cases)
    {
        m_Fake.ClearCalls();
        m_Device->BeginRenderPass(pass);
        m_Device->SetViewport(RectInt{0, 0, 16, 16});
        BindProgramWithoutValues(*m_Device, program, stream, parameters);
        if (c.leftInSecondSubPass)
        {
            m_Device->NextSubPass();
            // What a copy or an upload inside the pass does first.
            m_Device->EnsureOutsideRenderPass();
        }
        m_Device->DrawNullGeometry(0, 3, 1);
        EXPECT_EQ(c.inputWrites, Count(inputWrite)) << c.leftInSecondSubPass;
        m_Device->EndRenderPass();
        m_Device->SetShadersThreadable(GpuProgramBindings());
        m_Device->PresentFrame();
        m_Device->GetTaskExecutor()->Sync();
        Names expected = c.passCommands;
        // The back buffer's own pass, begun for the present.
        expected.push_back("vkCmdBeginRenderPass");
        expected.push_back("vkCmdEndRenderPass");
        EXPECT_EQ(expected, CallsStartingWith({"vkCmdBeginRenderPass", "vkCmdNextSubpass", "vkCmdEndRenderPass"})) << c.leftInSecondSubPass;
    }
    QuarnDelete(program, kMemGfxDevice);
    for (RenderSurfaceBase* surface : surfaces)
        m_Device->DestroyRenderSurface(surface);
}

// A frame that got no image (the surface lost) records nothing of an explicit pass:
// neither its begin, its next sub-pass nor its end takes a context.
TEST_P(GfxDeviceVKFrameTest, AnExplicitPassWithoutAFrameImageRecordsNothing)
{
    RenderSurfaceBase* surfaces[2] = {m_Device->CreateRenderColorSurface(TextureID(121), 16, 16, 1, 1, 2, 0, 0),
        m_Device->CreateRenderColorSurface(TextureID(122), 16, 16, 1, 1, 2, 0, 0)};
    ASSERT_TRUE(surfaces[0] != nullptr && surfaces[1] != nullptr);
    RenderPassSetup pass;
    for (RenderSurfaceBase* surface : surfaces)
    {
        RenderPassAttachment attachment;
        attachment.surface = surface;
        pass.attachments.push_back(attachment);
    }
    pass.subPasses.resize_initialized(2);
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[1].colorAttachments.push_back(1);
    m_Fake.acquireResults = {VK_ERROR_SURFACE_LOST_KHR};
    {
        LogCapture log;
        m_Device->BeginRenderPass(pass);
        m_Device->NextSubPass();
        m_Device->EndRenderPass();
    }
    EXPECT_EQ(-2, m_Device->GetBackBufferImageIndex());
    EXPECT_EQ(nullptr, m_Device->GetCurrentCommandBuffer());
    m_Device->DestroyRenderSurface(surfaces[0]);
    m_Device->DestroyRenderSurface(surfaces[1]);
}

// An explicit pass's multisampled attachment to be resolved: into its own texture the
// pass resolves it (its samples not kept); into another surface the pass keeps the
// samples and the resolve follows the pass's end.
TEST_P(GfxDeviceVKFrameTest, AnExplicitPassResolvesInsideItOrAfterItsEnd)
{
    struct Case
    {
        bool intoOwnTexture;
        VkAttachmentStoreOp samplesStored;
        bool resolvedInPass;
        size_t resolvesAfter;
    };
    const Case cases[] = {
        {true, VK_ATTACHMENT_STORE_OP_DONT_CARE, true, 0},
        {false, VK_ATTACHMENT_STORE_OP_STORE, false, 1},
    };
    for (const Case& c : cases)
    {
        RenderSurfaceBase* samples = m_Device->CreateRenderColorSurface(TextureID(101), 16, 16, 4, 1, 2, 0, 0);
        RenderSurfaceBase* other = m_Device->CreateRenderColorSurface(TextureID(102), 16, 16, 1, 1, 2, 0, 0);
        ASSERT_TRUE(samples != nullptr && other != nullptr);
        samples->resolveSurface = c.intoOwnTexture ? samples : other;
        RenderPassSetup pass;
        RenderPassAttachment attachment;
        attachment.surface = samples;
        attachment.loadAction = kLoadActionClear;
        attachment.storeAction = kStoreActionResolve;
        pass.attachments.push_back(attachment);
        pass.subPasses.resize_initialized(1);
        pass.subPasses[0].colorAttachments.push_back(0);
        m_Fake.renderPassesCreated.clear();
        m_Fake.ClearCalls();
        m_Device->BeginRenderPass(pass);
        m_Device->EndRenderPass();
        m_Device->PresentFrame();
        m_Device->GetTaskExecutor()->Sync();

        EXPECT_EQ(c.resolvesAfter, Count("vkCmdResolveImage")) << c.intoOwnTexture;
        const auto begun = std::find_if(m_Fake.renderPassesCreated.begin(), m_Fake.renderPassesCreated.end(),
            [](const VulkanFake::RenderPassRecord& record) {
                return record.attachments[0].samples == VK_SAMPLE_COUNT_4_BIT && record.attachments[0].loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR;
            });
        ASSERT_NE(m_Fake.renderPassesCreated.end(), begun) << c.intoOwnTexture;
        EXPECT_EQ(c.samplesStored, begun->attachments[0].storeOp) << c.intoOwnTexture;
        const bool resolvedInPass = !begun->resolves.empty() && !begun->resolves[0].empty() &&
                                    begun->resolves[0][0].attachment != VK_ATTACHMENT_UNUSED;
        EXPECT_EQ(c.resolvedInPass, resolvedInPass) << c.intoOwnTexture;
        samples->resolveSurface = nullptr;
        m_Device->DestroyRenderSurface(samples);
        m_Device->DestroyRenderSurface(other);
    }
}

// The end of an explicit pass stores its depth as the pass's setup says, also when a
// memoryless multisampled attachment of it is resolved inside the pass.
TEST_P(GfxDeviceVKFrameTest, AnExplicitPassKeepsTheDepthItsSetupStores)
{
    // Each case's colour has a format of its own, so that its passes are made anew.
    const struct
    {
        uint32_t colorFlags;
        int colorFormat;
    } cases[] = {{0u, 0}, {uint32_t(kSurfaceCreateMemoryless), 2}};
    for (const auto& c : cases)
    {
        const uint32_t colorFlags = c.colorFlags;
        RenderSurfaceBase* samples = m_Device->CreateRenderColorSurface(TextureID(141), 16, 16, 4, 1, 2, c.colorFormat, colorFlags);
        RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(TextureID(142), 16, 16, 4, 1, 2, 2, 0);
        ASSERT_TRUE(samples != nullptr && depth != nullptr) << colorFlags;
        samples->resolveSurface = samples;
        RenderPassSetup pass;
        RenderPassAttachment color;
        color.surface = samples;
        color.loadAction = kLoadActionClear;
        color.storeAction = kStoreActionResolve;
        pass.attachments.push_back(color);
        RenderPassAttachment stored;
        stored.surface = depth;
        stored.loadAction = kLoadActionClear;
        stored.storeAction = kStoreActionStore;
        pass.attachments.push_back(stored);
        pass.depthAttachmentIndex = 1;
        pass.subPasses.resize_initialized(1);
        pass.subPasses[0].colorAttachments.push_back(0);
        m_Fake.renderPassesCreated.clear();
        m_Device->BeginRenderPass(pass);
        m_Device->EndRenderPass();
        m_Device->PresentFrame();
        m_Device->GetTaskExecutor()->Sync();
        size_t begun = 0;
        for (const VulkanFake::RenderPassRecord& record : m_Fake.renderPassesCreated)
        {
            if (record.attachments.size() < 2 || record.attachments[0].samples != VK_SAMPLE_COUNT_4_BIT ||
                record.attachments[0].loadOp != VK_ATTACHMENT_LOAD_OP_CLEAR)
                continue;
            ++begun;
            EXPECT_EQ(VK_ATTACHMENT_STORE_OP_STORE, record.attachments[1].storeOp) << colorFlags;
        }
        EXPECT_LE(1u, begun) << colorFlags;
        samples->resolveSurface = nullptr;
        m_Device->DestroyRenderSurface(samples);
        m_Device->DestroyRenderSurface(depth);
    }
}

TEST_P(GfxDeviceVKFrameTest, ABuiltinMatrixReachesEveryConstantBufferThatRegistersIt)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[7] = {0x07230203u, 0x00010000u, 0u, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> code;
    ASSERT_TRUE(SmolvEncode(module, 7, code));
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entries[4] = {44u, uint32_t(code.size()), 44u, uint32_t(code.size())};
    memcpy(&blob[4], entries, sizeof(entries));
    blob.insert(blob.end(), code.begin(), code.end());
    // Two constant buffers of the vertex stage; the object-to-world matrix is read in
    // both (first at byte 0 of buffer 0, then at byte 64 of buffer 1), its inverse once.
    GpuProgramParameters parameters;
    parameters.constantBuffers.resize_initialized(2);
    parameters.constantBuffers[0].nameId = 3;
    parameters.constantBuffers[0].bindPoint = int32_t(1u << 26);
    parameters.constantBuffers[0].size = 64;
    parameters.constantBuffers[1].nameId = 4;
    parameters.constantBuffers[1].bindPoint = int32_t((1u << 26) | 1u);
    parameters.constantBuffers[1].size = 128;
    GpuPropertyNameSet names;
    parameters.AddMatrixParam("quarn_ObjectToWorld", 0, 0, 0, 4, 4, 0, -1, &names);
    parameters.AddMatrixParam("quarn_ObjectToWorld", 64, 0, 0, 4, 4, 1, -1, &names);
    parameters.AddMatrixParam("quarn_WorldToObject", 0, 0, 0, 4, 4, 1, -1, &names);
    CreateGpuProgramArgs args;
    args.parameters = &parameters;
    GpuProgram* program = m_Device->CreateGpuProgram(25, blob, args);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    dynamic_array<uint8_t> stream;
    GpuParameterStreamWriter writer(stream);
    writer.EndValues();
    writer.EndValues();
    writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);
    GpuProgramBindings bindings;
    bindings.programs[1] = program;
    bindings.programs[2] = program;
    bindings.parameters[1] = &parameters;
    bindings.streams[1] = stream.data();
    m_Device->SetShadersThreadable(bindings);

    Matrix4x4f world = Matrix4x4f::identity;
    world[12] = 5.0f;
    world[13] = -2.0f;
    Matrix4x4f inverse;
    world.InvertGeneral3D(inverse);
    m_Device->SetWorldMatrix(world);
    m_Device->DrawNullGeometry(0, 3, 1);
    ASSERT_EQ(1u, Count("vkCmdDraw 3 1 0 0"));
    const VKConstantBufferState& constants = m_Device->GetConstantBufferState();
    ASSERT_EQ(2u, constants.GetRecordCount());
    ASSERT_NE(nullptr, constants.GetRecord(0).contents);
    ASSERT_NE(nullptr, constants.GetRecord(1).contents);
    EXPECT_EQ(0, memcmp(world.GetPtr(), constants.GetRecord(0).contents, sizeof(world)));
    EXPECT_EQ(0, memcmp(world.GetPtr(), constants.GetRecord(1).contents + 64, sizeof(world)));
    EXPECT_EQ(0, memcmp(inverse.GetPtr(), constants.GetRecord(1).contents, sizeof(inverse)));
    m_Device->DestroyGpuProgram(program);
}

TEST_P(GfxDeviceVKFrameTest, DrawsRecordOnlyWithTheProgramsPipeline)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[7] = {0x07230203u, 0x00010000u, 0u, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> code;
    ASSERT_TRUE(SmolvEncode(module, 7, code));
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entries[4] = {44u, uint32_t(code.size()), 44u, uint32_t(code.size())};
    memcpy(&blob[4], entries, sizeof(entries));
    blob.insert(blob.end(), code.begin(), code.end());
    GpuProgramParameters parameters;
    parameters.constantBuffers.resize_initialized(1);
    parameters.constantBuffers[0].nameId = 3;
    parameters.constantBuffers[0].bindPoint = int32_t(1u << 26);
    parameters.constantBuffers[0].size = 64;
    // A texture in set 1, bound through the stream's texture records.
    const uint32_t textureWord = (1u << 27) | (1u << 16) | 2u;
    parameters.textureParams.push_back(GpuTextureParameter{0, int32_t(textureWord), -1, 0, 2});
    // The object-to-world matrix lives at byte 0 of the buffer.
    parameters.builtinMatrices[kGpuBuiltinObjectToWorld].index = 0;
    parameters.builtinMatrices[kGpuBuiltinObjectToWorld].cbNameId = 3;
    parameters.builtinMatrices[kGpuBuiltinObjectToWorld].cbSize = 64;
    CreateGpuProgramArgs args;
    args.parameters = &parameters;
    GpuProgram* program = m_Device->CreateGpuProgram(25, blob, args);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    m_Device->UploadTexture2D(7, 2, pixels, sizeof(pixels), 2, 2, 4, 1, 0, 0);
    GfxTextureParam texture = {};
    texture.unit = int32_t(textureWord);
    texture.textureID = 7;
    GfxTextureParam missing = texture;
    missing.textureID = 8;
    const GfxTextureParam textures[2] = {texture, missing};
    dynamic_array<uint8_t> stream;
    GpuParameterStreamWriter writer(stream);
    writer.EndValues();
    writer.EndValues();
    writer.Textures(2, textures);
    writer.EndBuffers();
    writer.Samplers(0);
    GpuProgramBindings bindings;
    bindings.programs[1] = program;
    bindings.programs[2] = program;
    bindings.parameters[1] = &parameters;
    bindings.streams[1] = stream.data();
    EXPECT_FALSE(m_Device->IsShaderActive(0));
    m_Device->SetShadersThreadable(bindings);
    ASSERT_EQ(program, m_Device->GetBoundProgram());
    // The program has its vertex and fragment stages only.
    const bool expectedStages[6] = {true, true, true, false, false, false};
    for (int stage = 0; stage < 6; ++stage)
        EXPECT_EQ(expectedStages[stage], m_Device->IsShaderActive(stage)) << stage;

    const uint16_t indices[8] = {0, 1, 2, 3, 0, 2, 1, 3};
    GfxBufferDesc desc;
    desc.size = sizeof(indices);
    desc.target = BufferVK::kTargetIndex;
    desc.stride = 2;
    GfxBuffer* indexBuffer = m_Device->CreateBuffer(desc, indices);
    ASSERT_NE(nullptr, indexBuffer);
    DrawBuffersRange range;
    range.topology = 0;
    range.firstIndexByte = 6;
    range.indexCount = 3;

    // Statistics on: a refused draw counts nothing.
    m_Device->GetFrameStats().timing = true;
    // A pipeline the driver refuses: nothing is bound or drawn, and the refusal is
    // reported once.
    {
        LogCapture capture;
        m_Fake.graphicsPipelineResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
        m_Device->DrawBuffersImpl(indexBuffer, 2, nullptr, 0, &range, 1, nullptr, 0);
        m_Device->DrawBuffersImpl(indexBuffer, 2, nullptr, 0, &range, 1, nullptr, 0);
        EXPECT_EQ(0u, Count("vkCmdDraw"));
        EXPECT_EQ(0u, Count("vkCmdBindPipeline"));
        EXPECT_TRUE(m_Fake.descriptorSetBinds.empty());
        EXPECT_EQ(1u, size_t(std::count_if(capture.Printed().begin(), capture.Printed().end(),
                          [](const std::string& line) { return line.find("Vulkan: could not create a pipeline object") != std::string::npos; })));
        m_Fake.graphicsPipelineResult = VK_SUCCESS;
    }

    EXPECT_EQ(0u, m_Device->GetFrameStats().m_Draw.groups[0].counts[0]);

    // Another render state gets its pipeline: 16-bit indices from byte 6 start at
    // index 3, 32-bit ones from byte 8 at index 2.
    m_Device->SetForceCullMode(1);
    m_Device->DrawBuffersImpl(indexBuffer, 2, nullptr, 0, &range, 1, nullptr, 0);
    range.firstIndexByte = 8;
    range.instanceCount = 2;
    m_Device->DrawBuffersImpl(indexBuffer, 4, nullptr, 0, &range, 1, nullptr, 0);
    // Two draw calls and batches: 1 and 2 instances of one triangle, 3 indices each.
    const GfxDeviceStats::DrawGroup& counted = m_Device->GetFrameStats().m_Draw.groups[0];
    EXPECT_EQ(2u, counted.counts[0]);
    EXPECT_EQ(2u, counted.counts[1]);
    EXPECT_EQ(3u, counted.totals[0]);
    EXPECT_EQ(3u, counted.totals[1]);
    m_Device->GetFrameStats().timing = false;
    Names drawCalls;
    for (const std::string& call : m_Fake.CallsSoFar())
    {
        if (call.rfind("vkCmdDrawIndexed", 0) == 0 || call.rfind("vkCmdBindIndexBuffer", 0) == 0)
            drawCalls.push_back(call);
    }
    EXPECT_EQ((Names{"vkCmdBindIndexBuffer offset=0 type=0", "vkCmdDrawIndexed 3 1 3 0 0", "vkCmdBindIndexBuffer offset=0 type=1",
                  "vkCmdDrawIndexed 3 2 2 0 0"}),
        drawCalls);
    EXPECT_EQ(1u, Count("vkCmdBindPipeline"));
    // The program's constant buffer and texture are bound once, the buffer with its
    // dynamic offset; the texture without an image is skipped.
    ASSERT_EQ(1u, m_Fake.descriptorSetBinds.size());
    EXPECT_EQ(2u, m_Fake.descriptorSetBinds[0].sets.size());
    EXPECT_EQ(1u, m_Fake.descriptorSetBinds[0].dynamicOffsets.size());
    EXPECT_EQ(1u, Count("vkUpdateDescriptorSets writes=1 copies=0 binding=2 type=1 image"));
    const VkPipelineLayout layout = static_cast<GpuProgramVK*>(program)->GetLayout().pipelineLayout;
    EXPECT_EQ(layout, m_Fake.descriptorSetBinds[0].layout);

    // A new world matrix reaches the program's constant buffer before the next draw,
    // in fresh memory: the same set is bound again with another offset.
    Matrix4x4f world = Matrix4x4f::identity;
    world[12] = 5.0f;
    m_Device->SetWorldMatrix(world);
    m_Device->DrawBuffersImpl(indexBuffer, 4, nullptr, 0, &range, 1, nullptr, 0);
    ASSERT_EQ(1u, m_Device->GetConstantBufferState().GetRecordCount());
    EXPECT_EQ(0, memcmp(world.GetPtr(), m_Device->GetConstantBufferState().GetRecord(0).contents, sizeof(world)));
    ASSERT_EQ(2u, m_Fake.descriptorSetBinds.size());
    // Set 0 alone, the texture's set unchanged.
    ASSERT_EQ(1u, m_Fake.descriptorSetBinds[1].sets.size());
    EXPECT_EQ(m_Fake.descriptorSetBinds[0].sets[0], m_Fake.descriptorSetBinds[1].sets[0]);

    // The next frame's command buffer gets the pipeline and both sets again, with
    // the bindings the program left.
    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    const size_t pipelineBinds = Count("vkCmdBindPipeline");
    m_Device->DrawBuffersImpl(indexBuffer, 4, nullptr, 0, &range, 1, nullptr, 0);
    EXPECT_EQ(pipelineBinds + 1, Count("vkCmdBindPipeline"));
    ASSERT_EQ(3u, m_Fake.descriptorSetBinds.size());
    EXPECT_EQ(m_Fake.descriptorSetBinds[0].sets, m_Fake.descriptorSetBinds[2].sets);
    EXPECT_NE(m_Fake.descriptorSetBinds[0].dynamicOffsets, m_Fake.descriptorSetBinds[1].dynamicOffsets);

    // A vertex stream with its declaration, without indices: one more pipeline
    // (the key holds the layout), the stream bound from binding 0.
    const float positions[12] = {};
    GfxBufferDesc vertexDesc;
    vertexDesc.size = sizeof(positions);
    vertexDesc.target = BufferVK::kTargetVertex;
    vertexDesc.stride = 12;
    GfxBuffer* vertexBuffer = m_Device->CreateBuffer(vertexDesc, positions);
    ASSERT_NE(nullptr, vertexBuffer);
    ChannelLayout positions3 = {};
    positions3.channels[0] = ChannelInfo{0, 0, 0, 3};
    VertexStreamSource source;
    source.buffer = vertexBuffer;
    source.stride = 12;
    DrawBuffersRange plain;
    plain.vertexCount = 4;
    plain.firstVertex = 0;
    const int pipelinesBefore = m_Fake.graphicsPipelinesCreated;
    m_Device->DrawBuffersImpl(nullptr, 0, &source, 1, &plain, 1, m_Device->GetVertexDeclaration(positions3), 1);
    EXPECT_EQ(pipelinesBefore + 1, m_Fake.graphicsPipelinesCreated);
    EXPECT_EQ(1u, Count("vkCmdBindVertexBuffers first=0 count=1"));
    EXPECT_EQ(1u, Count("vkCmdDraw 4 1 0 0"));
    m_Device->DeleteBuffer(vertexBuffer);

    // Without a program of its own the draw records nothing.
    m_Device->SetShadersThreadable(GpuProgramBindings());
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(0u, Count("vkCmdDraw 3 1 0 0"));
    m_Device->SetShadersThreadable(bindings);
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(1u, Count("vkCmdDraw 3 1 0 0"));
    // Procedural indices: the buffer's own index width, from index 0.
    m_Device->DrawProceduralIndexed(indexBuffer, 0, 6, 2);
    EXPECT_EQ(1u, Count("vkCmdDrawIndexed 6 2 0 0 0"));

    // Rectangles are flipped into the back buffer's top-down rows (240 high); the
    // scissor follows the viewport until one is set, and never starts above row 0.
    const auto lastRectangle = [this](const std::string& command) {
        std::string found;
        for (const std::string& call : m_Fake.CallsSoFar())
        {
            if (call.rfind(command, 0) == 0)
                found = call.substr(call.rfind(' ') + 1);
        }
        return found;
    };
    m_Device->SetViewport(RectInt{10, 20, 100, 50});
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ("10,170,100,50", lastRectangle("vkCmdSetViewport"));
    EXPECT_EQ("10,170,100,50", lastRectangle("vkCmdSetScissor"));
    m_Device->SetScissorRect(RectInt{0, 0, 20, 300});
    EXPECT_TRUE(m_Device->IsScissorEnabled());
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ("0,0,20,240", lastRectangle("vkCmdSetScissor"));
    m_Device->DisableScissor();
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ("10,170,100,50", lastRectangle("vkCmdSetScissor"));

    m_Device->DestroyGpuProgram(program);
    EXPECT_EQ(nullptr, m_Device->GetBoundProgram());
    m_Device->DeleteBuffer(indexBuffer);
    SetRealGfxDevice(nullptr);
}

// A program of one minimal vertex and fragment module with no bindings, bound.
GpuProgram* BindMinimalProgram(GfxDeviceVK& device, GpuProgramParameters& parameters)
{
    const uint32_t module[7] = {0x07230203u, 0x00010000u, 0u, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> code;
    if (!SmolvEncode(module, 7, code))
        return nullptr;
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entries[4] = {44u, uint32_t(code.size()), 44u, uint32_t(code.size())};
    memcpy(&blob[4], entries, sizeof(entries));
    blob.insert(blob.end(), code.begin(), code.end());
    CreateGpuProgramArgs args;
    args.parameters = &parameters;
    GpuProgram* program = device.CreateGpuProgram(25, blob, args);
    if (program == nullptr || !program->IsSupported())
        return program;
    GpuProgramBindings bindings;
    bindings.programs[1] = program;
    bindings.parameters[1] = &parameters;
    device.SetShadersThreadable(bindings);
    return program;
}

// Chunks of the device's dynamic vertex buffer drawn one after another share the index
// binding of the ring's buffer: bound once at its start, each draw's first index names
// its own range; the vertex ranges are bound at their own offsets.
TEST_P(GfxDeviceVKFrameTest, DynamicChunksOfOneRingBufferShareTheIndexBinding)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*m_Device, parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    DynamicVertexBufferVK* buffer = dynamic_cast<DynamicVertexBufferVK*>(m_Device->GetDynamicVertexBuffer());
    ASSERT_NE(nullptr, buffer);
    ChunkHandle chunks[3];
    const uint16_t indices[3] = {0, 1, 2};
    for (ChunkHandle& chunk : chunks)
    {
        ASSERT_TRUE(buffer->GetChunk(8, 3, 3, 0, chunk));
        memset(chunk.vertexData, 0, 24);
        memcpy(chunk.indexData, indices, sizeof(indices));
        buffer->ReleaseChunk(chunk, 3, 3);
    }
    m_Fake.ClearCalls();
    Names expected;
    for (const ChunkHandle& chunk : chunks)
    {
        buffer->DrawChunk(chunk, 1, 1, nullptr, nullptr, 0);
        const ChunkRecordVK* record = buffer->GetChunkRecord(chunk, false);
        ASSERT_NE(nullptr, record);
        expected.push_back("vkCmdDrawIndexed 3 1 " + std::to_string(record->indices.offset / 2) + " 0 0");
    }
    EXPECT_EQ(1u, Count("vkCmdBindIndexBuffer"));
    EXPECT_EQ(1u, Count("vkCmdBindIndexBuffer offset=0 type=0"));
    EXPECT_EQ(3u, Count("vkCmdBindVertexBuffers"));
    Names draws;
    for (const std::string& call : m_Fake.CallsSoFar())
        if (call.rfind("vkCmdDrawIndexed ", 0) == 0)
            draws.push_back(call.substr(0, call.find(" cb=") == std::string::npos ? call.size() : call.find(" cb=")));
    EXPECT_EQ(expected, draws);
    m_Device->PresentFrame();
    m_Device->FinishRendering();
    m_Device->AdvanceDynamicVertexBufferFrame(uint32_t(AdvanceDynamicBufferFrame()));
    m_Device->SetShadersThreadable(GpuProgramBindings());
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// A sheet's values reach the bound program: its members replace the bound ones in
// the program's constant buffer, what it lacks stays, its textures are bound, and
// without a program or with an empty sheet nothing changes.
TEST_P(GfxDeviceVKFrameTest, ASheetsValuesReachTheBoundProgram)
{
    SetRealGfxDevice(m_Device);
    const int32_t color = FastPropertyName("_Color").index;
    const int32_t tint = FastPropertyName("_Tint").index;
    const int32_t mainTexture = FastPropertyName("_MainTex").index;
    GpuProgramParameters parameters;
    parameters.constantBuffers.resize_initialized(1);
    parameters.constantBuffers[0].nameId = 3;
    parameters.constantBuffers[0].bindPoint = int32_t(1u << 27);
    parameters.constantBuffers[0].size = 32;
    parameters.constantBuffers[0].vectorCount = 2;
    parameters.constantBuffers[0].values.push_back(GpuValueParameter{color, 0, 1, 0, 1, 4, 0});
    parameters.constantBuffers[0].values.push_back(GpuValueParameter{tint, 16, 1, 0, 1, 4, 0});
    const uint32_t textureWord = (1u << 27) | 2u;
    parameters.textureParams.push_back(GpuTextureParameter{mainTexture, int32_t(textureWord), -1, 0, 2});

    ShaderPropertySheet sheet(kMemTempAlloc);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    sheet.SetVector(color, red);
    sheet.SetTextureID(mainTexture, 7, 2, 0);
    // No program bound yet: nothing to write into.
    m_Device->SetShaderProperties(sheet.GetDeviceValues());

    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    m_Device->UploadTexture2D(7, 2, pixels, sizeof(pixels), 2, 2, 4, 1, 0, 0);
    ASSERT_EQ(1u, m_Device->GetConstantBufferState().GetRecordCount());
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    dynamic_array<uint8_t> stream;
    GpuParameterStreamWriter writer(stream);
    writer.EndValues();
    writer.Value(0, 1, blue, 16);
    writer.Value(1, 1, green, 16);
    writer.EndValues();
    writer.Textures(0, nullptr);
    writer.EndBuffers();
    writer.Samplers(0);
    GpuProgramBindings bindings;
    bindings.programs[1] = program;
    bindings.parameters[1] = &parameters;
    bindings.streams[1] = stream.data();
    m_Device->SetShadersThreadable(bindings);
    const auto contents = [this](size_t offset) {
        std::vector<float> values(4);
        memcpy(values.data(), m_Device->GetConstantBufferState().GetRecord(0).contents + offset, 16);
        return values;
    };

    ShaderPropertySheet empty(kMemTempAlloc);
    m_Device->SetShaderProperties(empty.GetDeviceValues());
    EXPECT_EQ(std::vector<float>(blue, blue + 4), contents(0)) << "an empty sheet keeps the bound values";
    m_Device->SetShaderProperties(sheet.GetDeviceValues());
    EXPECT_EQ(std::vector<float>(red, red + 4), contents(0)) << "the sheet's colour replaces the bound one";
    EXPECT_EQ(std::vector<float>(green, green + 4), contents(16)) << "the member the sheet lacks stays";
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(1u, Count("vkCmdDraw 3 1 0 0"));
    EXPECT_EQ(1u, Count("vkUpdateDescriptorSets writes=1 copies=0 binding=2 type=1 image")) << "the sheet's texture is bound";

    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// Compute through the device: code the driver refuses is no program; a program's
// constant buffers and a storage buffer go into the compute state; a dispatch inside
// the back buffer's pass ends it, binds the compute pipeline and the sets and records
// the groups, and the pass goes on for the next draw. Empty groups or no program
// dispatch nothing; the indirect form reads its groups from a compute buffer.
// Instancing's constant buffers by key: an update writes the bound program's buffer
// of that key whole, a fill goes straight into the buffer's ring memory and its
// commit copies nothing, a switch moves the binding to the resized key; a key the
// program has no buffer of changes nothing (its fill goes to scratch memory).
TEST_P(GfxDeviceVKFrameTest, ConstantBuffersByKeyReachTheBoundProgramsBuffers)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    parameters.constantBuffers.resize_initialized(1);
    parameters.constantBuffers[0].nameId = 7;
    parameters.constantBuffers[0].bindPoint = int32_t(1u << 27);
    parameters.constantBuffers[0].size = 32;
    GpuProgram* program = BindMinimalProgram(*m_Device, parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    const VKConstantBufferState& state = m_Device->GetConstantBufferState();
    ASSERT_EQ(1u, state.GetRecordCount());
    const uint64_t key = MakeConstantBufferIdentity(7, 32);
    const uint64_t unknown = MakeConstantBufferIdentity(8, 32);

    float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    m_Device->UpdateConstantBuffer(key, values, sizeof(values));
    ASSERT_NE(nullptr, state.GetRecord(0).contents);
    EXPECT_EQ(0, memcmp(state.GetRecord(0).contents, values, sizeof(values)));
    const float other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    m_Device->UpdateConstantBuffer(unknown, other, sizeof(other));
    m_Device->UpdateConstantBuffer(key, nullptr, 0);
    EXPECT_EQ(0, memcmp(state.GetRecord(0).contents, values, sizeof(values)));

    const uint64_t keys[2] = {key, unknown};
    const uint32_t sizes[2] = {32, 64};
    void* data[2] = {};
    m_Device->AllocateConstantBufferData(data, keys, sizes, 2);
    ASSERT_TRUE(data[0] != nullptr && data[1] != nullptr);
    EXPECT_EQ(static_cast<void*>(state.GetRecord(0).contents), data[0]);
    memcpy(data[0], other, sizeof(other));
    memset(data[1], 0xAB, 64);
    JobWaitHandle noJobs;
    m_Device->CommitConstantBufferData(noJobs, data, keys, sizes, 2);
    EXPECT_EQ(nullptr, data[0]);
    EXPECT_EQ(0, memcmp(state.GetRecord(0).contents, other, sizeof(other)));

    const uint64_t resized = MakeConstantBufferIdentity(7, 64);
    m_Device->SetConstantBuffers(&key, &resized, 1, 2);
    const int32_t index = state.FindByIdentity(resized);
    ASSERT_GE(index, 0);
    EXPECT_EQ(int32_t(1u << 27), state.GetRecord(size_t(index)).bindingWord);
    EXPECT_EQ(-1, state.GetRecord(0).bindingWord);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// With memory of its own the GPU's buffers are copied to and from through the ring and
// staging buffers: those copies run in the frame's order, after the dispatch recorded
// before them (a read-back reads what the dispatch wrote), not ahead of the frame.
TEST_P(GfxDeviceVKFrameTest, ComputeBufferCopiesRunAfterTheDispatchesBeforeThem)
{
    SetRealGfxDevice(m_Device);
    GetGraphicsCapsVK().hasSeparateDeviceMemory = true;
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(module), sizeof(module));
    ASSERT_NE(nullptr, program);
    GfxBufferDesc desc;
    desc.size = 256;
    desc.stride = 4;
    desc.target = BufferVK::kTargetCompute;
    GfxBuffer* storage = m_Device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, storage);
    const ComputeBufferID storageId = ComputeBufferID(storage->GetDesc().computeBufferID);
    const uint32_t outputWord = (2u << 16) | 1u;
    ComputeResourceBindings resources;
    resources.outputCount = 1;
    resources.outputBuffers = &storageId;
    const TextureID noTexture = 0;
    resources.outputTextures = &noTexture;
    resources.outputBindPoints = &outputWord;
    m_Device->UpdateComputeResources(resources);
    m_Device->GetTaskExecutor()->Sync();
    m_Fake.ClearCalls();
    m_Fake.executed.clear();

    m_Device->DispatchComputeProgram(program, 4, 2, 1);
    uint8_t read[16] = {};
    m_Device->GetComputeBufferData(storageId, read, sizeof(read), 0);
    m_Device->GetTaskExecutor()->Sync();
    GetGraphicsCapsVK().hasSeparateDeviceMemory = false;
    std::vector<std::string> order;
    for (const std::string& call : m_Fake.executed)
    {
        if (call.rfind("vkCmdDispatch 4 2 1", 0) == 0 || call.rfind("vkCmdCopyBuffer ", 0) == 0)
            order.push_back(call.substr(0, call.find(' ')));
    }
    EXPECT_EQ((std::vector<std::string>{"vkCmdDispatch", "vkCmdCopyBuffer"}), order);

    m_Device->DeleteBuffer(storage);
    m_Device->DestroyComputeProgram(program);
    SetRealGfxDevice(nullptr);
}

// Descriptor sets bound in one command buffer are not bound in the next: a dispatch
// recorded after a flush, with the resources given before it, binds its sets again
// from the bindings it keeps.
// A texture a dispatch writes is made general after the graphics and compute work
// before it (and the transfers its general layout's accesses name), for the compute
// stage and those accesses' stages: not between every command and every other.
TEST_P(GfxDeviceVKFrameTest, AStorageImageOfADispatchWaitsForTheGraphicsAndComputeWork)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(module), sizeof(module));
    ASSERT_NE(nullptr, program);
    const TextureID written = TextureID(151);
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(written, 16, 16, 1, 1, 2, 0, kSurfaceCreateRandomWrite);
    ASSERT_NE(nullptr, surface);
    VKImage* image = GetSurfaceImage(*static_cast<RenderSurfaceVK*>(surface));
    ASSERT_TRUE(image != nullptr && image->GetStorageView() != VK_NULL_HANDLE);
    const ComputeBufferID noBuffer = ComputeBufferID(0);
    const uint32_t imageWord = 0x80000000u;
    ComputeResourceBindings resources;
    resources.outputCount = 1;
    resources.outputBuffers = &noBuffer;
    resources.outputTextures = &written;
    resources.outputBindPoints = &imageWord;
    const VkPipelineStageFlags waitedFor = VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    // The first from the shader-read layout, the second from the general one.
    for (int dispatch = 0; dispatch < 2; ++dispatch)
    {
        m_Device->GetTaskExecutor()->Sync();
        m_Fake.imageBarrierStages.clear();
        m_Device->UpdateComputeResources(resources);
        m_Device->DispatchComputeProgram(program, 4, 4, 1);
        m_Device->GetTaskExecutor()->Sync();
        size_t found = 0;
        for (const VulkanFake::ImageBarrier& barrier : m_Fake.imageBarrierStages)
        {
            if (barrier.barrier.image != image->GetImage() || barrier.barrier.newLayout != VK_IMAGE_LAYOUT_GENERAL)
                continue;
            ++found;
            EXPECT_EQ(waitedFor, barrier.source & waitedFor) << dispatch;
            EXPECT_EQ(0u, barrier.source & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) << dispatch;
            EXPECT_NE(0u, barrier.destination & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT) << dispatch;
            EXPECT_EQ(0u, barrier.destination & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) << dispatch;
        }
        EXPECT_EQ(1u, found) << dispatch;
    }

    m_Device->DestroyRenderSurface(surface);
    m_Device->DestroyComputeProgram(program);
    SetRealGfxDevice(nullptr);
}

// A depth texture a dispatch samples is made readable for the compute stage after the
// work before it; its pass's end made it readable only for the vertex and fragment
// shaders.
TEST_P(GfxDeviceVKFrameTest, ADepthTextureADispatchSamplesIsReadableForTheComputeStage)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(module), sizeof(module));
    ASSERT_NE(nullptr, program);
    const TextureID sampled = TextureID(152);
    RenderSurfaceBase* surface = m_Device->CreateRenderDepthSurface(sampled, 16, 16, 1, 1, 2, 2, 0);
    ASSERT_NE(nullptr, surface);
    VKImage* image = GetSurfaceImage(*static_cast<RenderSurfaceVK*>(surface));
    ASSERT_NE(nullptr, image);
    const int32_t textureWord = 3;
    ComputeResourceBindings resources;
    resources.textureCount = 1;
    resources.textures = &sampled;
    resources.textureBindPoints = &textureWord;
    m_Device->GetTaskExecutor()->Sync();
    m_Fake.imageBarrierStages.clear();
    m_Device->UpdateComputeResources(resources);
    m_Device->DispatchComputeProgram(program, 4, 4, 1);
    m_Device->GetTaskExecutor()->Sync();
    size_t found = 0;
    for (const VulkanFake::ImageBarrier& barrier : m_Fake.imageBarrierStages)
    {
        if (barrier.barrier.image != image->GetImage())
            continue;
        ++found;
        EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, barrier.barrier.newLayout);
        EXPECT_NE(0u, barrier.destination & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    }
    EXPECT_EQ(1u, found);
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->GetLayout());

    m_Device->DestroyRenderSurface(surface);
    m_Device->DestroyComputeProgram(program);
    SetRealGfxDevice(nullptr);
}

// A colour render texture a dispatch samples waits for what wrote it last: the pass
// that drew it (whose end made it readable for the fragment shader only) or a dispatch
// that wrote it as a storage image (which left it in the general layout). It is
// shader-readable for the compute stage, after the writes' stage and access.
TEST_P(GfxDeviceVKFrameTest, AColourRenderTextureADispatchSamplesIsReadableForTheComputeStage)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(module), sizeof(module));
    ASSERT_NE(nullptr, program);
    const struct
    {
        const char* name;
        TextureID sampled;
        bool drawnInAPass;
        VkPipelineStageFlags writer;
        VkAccessFlags written;
    } cases[] = {
        {"drawn in a pass", TextureID(153), true, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
        {"written by a dispatch", TextureID(154), false, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TextureID sampled = test.sampled;
        RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(sampled, 16, 16, 1, 1, 2, 0, kSurfaceCreateRandomWrite);
        ASSERT_NE(nullptr, surface);
        VKImage* image = GetSurfaceImage(*static_cast<RenderSurfaceVK*>(surface));
        ASSERT_TRUE(image != nullptr && image->GetStorageView() != VK_NULL_HANDLE);
        if (test.drawnInAPass)
        {
            RenderTargetSetup target;
            target.color[0] = surface;
            target.colorCount = 1;
            m_Device->SetRenderTargets(target);
            m_Device->SetViewport(RectInt{0, 0, 16, 16});
            m_Device->Clear(kGfxClearColor, ColorRGBAf{0.25f, 0.5f, 0.75f, 1.0f}, 1.0f, 0);
            RenderTargetSetup back;
            back.color[0] = m_Device->GetBackBufferColorSurface();
            back.colorCount = 1;
            back.depth = m_Device->GetBackBufferDepthSurface();
            m_Device->SetRenderTargets(back);
        }
        else
        {
            const ComputeBufferID noBuffer = ComputeBufferID(0);
            const uint32_t imageWord = 0x80000000u;
            ComputeResourceBindings writes;
            writes.outputCount = 1;
            writes.outputBuffers = &noBuffer;
            writes.outputTextures = &sampled;
            writes.outputBindPoints = &imageWord;
            m_Device->UpdateComputeResources(writes);
            m_Device->DispatchComputeProgram(program, 4, 4, 1);
        }
        const int32_t textureWord = 3;
        ComputeResourceBindings reads;
        reads.textureCount = 1;
        reads.textures = &sampled;
        reads.textureBindPoints = &textureWord;
        m_Device->GetTaskExecutor()->Sync();
        const VkImageLayout writtenIn = test.drawnInAPass ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
        EXPECT_TRUE(std::any_of(m_Fake.imageBarrierStages.begin(), m_Fake.imageBarrierStages.end(),
            [&](const VulkanFake::ImageBarrier& barrier) {
                return barrier.barrier.image == image->GetImage() && barrier.barrier.newLayout == writtenIn;
            }));
        m_Fake.imageBarrierStages.clear();
        m_Device->UpdateComputeResources(reads);
        m_Device->DispatchComputeProgram(program, 4, 4, 1);
        m_Device->GetTaskExecutor()->Sync();
        size_t found = 0;
        for (const VulkanFake::ImageBarrier& barrier : m_Fake.imageBarrierStages)
        {
            if (barrier.barrier.image != image->GetImage())
                continue;
            ++found;
            EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, barrier.barrier.newLayout);
            EXPECT_EQ(test.writer, barrier.source & test.writer);
            EXPECT_EQ(test.written, barrier.barrier.srcAccessMask & test.written);
            EXPECT_NE(0u, barrier.destination & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            EXPECT_NE(0u, barrier.barrier.dstAccessMask & VK_ACCESS_SHADER_READ_BIT);
        }
        EXPECT_EQ(1u, found);
        EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->GetLayout());
        m_Device->DestroyRenderSurface(surface);
    }

    m_Device->DestroyComputeProgram(program);
    SetRealGfxDevice(nullptr);
}

namespace
{
// The stages a barrier's stage mask stands for: the graphics bit for each stage of the
// graphics pipeline, the all-commands bit for every stage.
VkPipelineStageFlags ExpandedStages(VkPipelineStageFlags stages)
{
    constexpr VkPipelineStageFlags kGraphicsStages = 0x7FEu;
    if ((stages & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT) != 0)
        return ~VkPipelineStageFlags(0);
    if ((stages & VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT) != 0)
        stages |= kGraphicsStages;
    return stages;
}

// The stages that the image's barriers recorded after the one at index `after` order
// after work of the writer stages done just after that barrier: the chain of barriers
// whose first scope holds a stage already ordered, each adding its second scope.
VkPipelineStageFlags StagesOrderedAfter(const std::vector<VulkanFake::ImageBarrier>& barriers, VkImage image, size_t after,
    VkPipelineStageFlags writers)
{
    VkPipelineStageFlags ordered = writers;
    for (size_t i = after + 1; i < barriers.size(); ++i)
    {
        if (barriers[i].barrier.image == image && (ExpandedStages(barriers[i].source) & ordered) != 0)
            ordered |= ExpandedStages(barriers[i].destination);
    }
    return ordered & ~writers;
}

// The index of the last barrier on the image the predicate holds for; barriers.size()
// when none does.
size_t LastBarrierOn(const std::vector<VulkanFake::ImageBarrier>& barriers, VkImage image,
    const std::function<bool(const VulkanFake::ImageBarrier&)>& holds)
{
    for (size_t i = barriers.size(); i-- > 0;)
    {
        if (barriers[i].barrier.image == image && holds(barriers[i]))
            return i;
    }
    return barriers.size();
}
} // namespace

// A texture a dispatch samples straight after its pixels arrive: the barriers after the
// last copy into its image order the compute stage after that copy, whether it was
// uploaded whole or had a region updated in place or, while the GPU may still read it,
// in a fresh image; each barrier waits for transfer work at the transfer stage.
TEST_P(GfxDeviceVKFrameTest, AnUploadedTextureADispatchSamplesIsReadableForTheComputeStage)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(module), sizeof(module));
    ASSERT_NE(nullptr, program);
    // Two levels of RGBA32: 2 x 2 and 1 x 1.
    uint8_t pixels[20];
    for (size_t i = 0; i < sizeof(pixels); ++i)
        pixels[i] = uint8_t(i * 12);
    enum Arrival
    {
        kUploadedWhole,
        kRegionInPlace,
        kRegionInAFreshImage,
    };
    const struct
    {
        const char* name;
        TextureID texture;
        Arrival arrival;
    } cases[] = {
        {"uploaded whole", TextureID(155), kUploadedWhole},
        {"a region updated in place", TextureID(156), kRegionInPlace},
        {"a region updated in a fresh image", TextureID(157), kRegionInAFreshImage},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TextureID sampled = test.texture;
        if (test.arrival != kUploadedWhole)
        {
            m_Device->UploadTexture2D(sampled, 2, pixels, sizeof(pixels), 2, 2, 4, 2, 0, 0);
            TextureVK* texture = GetVKTextureIdTable().Find(sampled);
            ASSERT_TRUE(texture != nullptr && texture->GetImage() != nullptr);
            texture->GetImage()->SetLastUse(test.arrival == kRegionInPlace ? 0 : UINT64_MAX - 1);
        }
        m_Device->GetTaskExecutor()->Sync();
        m_Fake.imageBarrierStages.clear();
        if (test.arrival == kUploadedWhole)
            m_Device->UploadTexture2D(sampled, 2, pixels, sizeof(pixels), 2, 2, 4, 2, 0, 0);
        else
            m_Device->UploadTextureSubData2D(sampled, pixels, 8, 0, 0, 0, 2, 1, 4, 0);
        const int32_t textureWord = 3;
        ComputeResourceBindings reads;
        reads.textureCount = 1;
        reads.textures = &sampled;
        reads.textureBindPoints = &textureWord;
        m_Device->UpdateComputeResources(reads);
        m_Device->DispatchComputeProgram(program, 1, 1, 1);
        m_Device->GetTaskExecutor()->Sync();

        TextureVK* texture = GetVKTextureIdTable().Find(sampled);
        ASSERT_TRUE(texture != nullptr && texture->GetImage() != nullptr);
        const VkImage image = texture->GetImage()->GetImage();
        const std::vector<VulkanFake::ImageBarrier>& barriers = m_Fake.imageBarrierStages;
        // The copies follow a barrier into the transfer stage.
        const size_t copied =
            LastBarrierOn(barriers, image, [](const VulkanFake::ImageBarrier& barrier) { return (barrier.destination & VK_PIPELINE_STAGE_TRANSFER_BIT) != 0; });
        ASSERT_LT(copied, barriers.size());
        EXPECT_NE(0u, StagesOrderedAfter(barriers, image, copied, VK_PIPELINE_STAGE_TRANSFER_BIT) & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        EXPECT_NE(0u, StagesOrderedAfter(barriers, image, copied, VK_PIPELINE_STAGE_TRANSFER_BIT) & VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
        const size_t last = LastBarrierOn(barriers, image, [](const VulkanFake::ImageBarrier&) { return true; });
        EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, barriers[last].barrier.newLayout);
        EXPECT_NE(0u, barriers[last].barrier.dstAccessMask & VK_ACCESS_SHADER_READ_BIT);
        for (const VulkanFake::ImageBarrier& barrier : barriers)
        {
            if (barrier.barrier.image == image && (barrier.barrier.srcAccessMask & (VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT)) != 0)
                EXPECT_NE(0u, ExpandedStages(barrier.source) & VK_PIPELINE_STAGE_TRANSFER_BIT) << "from layout " << barrier.barrier.oldLayout;
        }
        m_Device->DeleteTexture(sampled);
    }

    m_Device->DestroyComputeProgram(program);
    SetRealGfxDevice(nullptr);
}

// A colour or depth render texture a draw samples in its vertex shader after the pass
// that drew it: the barriers after the pass order the vertex shader, as well as the
// fragment shader, after the pass's writes, and leave it shader-readable (the draw
// records no barrier of its own: none may go inside the pass it samples the texture in).
TEST_P(GfxDeviceVKFrameTest, ARenderTextureADrawSamplesInItsVertexShaderIsReadableThereAfterItsPass)
{
    SetRealGfxDevice(m_Device);
    const struct
    {
        const char* name;
        bool depth;
        VkImageLayout drawnIn;
        VkPipelineStageFlags writers;
    } cases[] = {
        {"colour", false, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT},
        {"depth", true, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
            VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        const TextureID colorTexture = m_Device->CreateTextureID();
        const TextureID depthTexture = m_Device->CreateTextureID();
        RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(colorTexture, 16, 16, 1, 1, 2, 0, 0);
        RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(depthTexture, 16, 16, 1, 1, 2, 2, 0);
        ASSERT_TRUE(color != nullptr && depth != nullptr);
        VKImage* image = GetSurfaceImage(*static_cast<RenderSurfaceVK*>(test.depth ? depth : color));
        ASSERT_NE(nullptr, image);
        m_Device->GetTaskExecutor()->Sync();
        m_Fake.imageBarrierStages.clear();
        RenderTargetSetup target;
        target.color[0] = color;
        target.colorCount = 1;
        target.depth = depth;
        m_Device->SetRenderTargets(target);
        m_Device->SetViewport(RectInt{0, 0, 16, 16});
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf{0.25f, 0.5f, 0.75f, 1.0f}, 0.25f, 0);
        RenderTargetSetup back;
        back.color[0] = m_Device->GetBackBufferColorSurface();
        back.colorCount = 1;
        back.depth = m_Device->GetBackBufferDepthSurface();
        m_Device->SetRenderTargets(back);
        GpuProgramParameters parameters;
        const uint32_t vertexTextureWord = (1u << 26) | 2u;
        parameters.textureParams.push_back(GpuTextureParameter{0, int32_t(vertexTextureWord), -1, 0, 2});
        GpuProgram* program = BindMinimalProgram(*m_Device, parameters);
        ASSERT_TRUE(program != nullptr && program->IsSupported());
        GfxTextureParam sampled = {};
        sampled.unit = int32_t(vertexTextureWord);
        sampled.textureID = test.depth ? depthTexture : colorTexture;
        m_Device->SetTextures(1, 1, &sampled);
        m_Device->DrawNullGeometry(0, 3, 1);
        m_Device->Flush();
        m_Device->GetTaskExecutor()->Sync();

        const std::vector<VulkanFake::ImageBarrier>& barriers = m_Fake.imageBarrierStages;
        const VkImageLayout drawnIn = test.drawnIn;
        // The pass follows the barrier into the attachment layout.
        const size_t held = LastBarrierOn(barriers, image->GetImage(),
            [drawnIn](const VulkanFake::ImageBarrier& barrier) { return barrier.barrier.newLayout == drawnIn; });
        ASSERT_LT(held, barriers.size());
        const VkPipelineStageFlags ordered = StagesOrderedAfter(barriers, image->GetImage(), held, test.writers);
        EXPECT_NE(0u, ordered & VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
        EXPECT_NE(0u, ordered & VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        const size_t last = LastBarrierOn(barriers, image->GetImage(), [](const VulkanFake::ImageBarrier&) { return true; });
        EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, barriers[last].barrier.newLayout);
        EXPECT_NE(0u, barriers[last].barrier.dstAccessMask & VK_ACCESS_SHADER_READ_BIT);
        EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->GetLayout());
        m_Device->PresentFrame();
        m_Device->DestroyGpuProgram(program);
        m_Device->DestroyRenderSurface(color);
        m_Device->DestroyRenderSurface(depth);
    }
    SetRealGfxDevice(nullptr);
}

// Copies, blits, resolves, clears and mip generation, as a dispatch may meet them on
// either side: each barrier that brings an image into the transfer stage after other
// work waits for the compute stage too (a dispatch may have read or written the image),
// and the barriers after the transfer order the compute stage after it, as well as the
// graphics stages, so that a dispatch sampling the image straight after reads what the
// transfer wrote.
TEST_P(GfxDeviceVKFrameTest, ATransferIsOrderedAfterAndBeforeTheComputeStage)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(module), sizeof(module));
    ASSERT_NE(nullptr, program);
    // 2 x 2 texels of RGBA32 (16 bytes) or RGBA half (32 bytes).
    uint8_t pixels[32];
    for (size_t i = 0; i < sizeof(pixels); ++i)
        pixels[i] = uint8_t(i * 7);
    const auto uploaded = [&](int format) {
        const TextureID texture = m_Device->CreateTextureID();
        m_Device->UploadTexture2D(texture, 2, pixels, format == 17 ? 32 : 16, 2, 2, format, 1, 0, 0);
        return texture;
    };
    const TextureID source = uploaded(4);
    const TextureID sameFormat = uploaded(4);
    const TextureID otherFormat = uploaded(17);
    const TextureID written = m_Device->CreateTextureID();
    RenderSurfaceBase* storage = m_Device->CreateRenderColorSurface(written, 2, 2, 1, 1, 2, 0, kSurfaceCreateRandomWrite);
    RenderSurfaceBase* multisampled = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 4, 1, 2, 0, 0);
    RenderSurfaceBase* resolved = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 1, 1, 2, 0, 0);
    RenderSurfaceBase* mipped = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 1, 1, 2, 0, kSurfaceCreateMipmap);
    ASSERT_TRUE(storage != nullptr && multisampled != nullptr && resolved != nullptr && mipped != nullptr);
    RenderSurfaceBase* cleared = nullptr;

    const struct
    {
        const char* name;
        std::function<void()> transfer;
        // The images the transfer moves into the transfer stage.
        size_t images;
    } cases[] = {
        {"a copy", [&] { m_Device->CopyTexture(source, sameFormat); }, 2},
        {"a blit", [&] { m_Device->CopyTexture(source, otherFormat); }, 2},
        {"a resolve", [&] { m_Device->ResolveColorSurface(multisampled, resolved, 0); }, 2},
        {"a clear", [&] { cleared = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 16, 16, 1, 1, 2, 0, 0); }, 1},
        {"mip generation", [&] { m_Device->GenerateMips(mipped); }, 1},
        {"a copy of what a dispatch wrote",
            [&] {
                const ComputeBufferID noBuffer = ComputeBufferID(0);
                const uint32_t imageWord = 0x80000000u;
                ComputeResourceBindings writes;
                writes.outputCount = 1;
                writes.outputBuffers = &noBuffer;
                writes.outputTextures = &written;
                writes.outputBindPoints = &imageWord;
                m_Device->UpdateComputeResources(writes);
                m_Device->DispatchComputeProgram(program, 1, 1, 1);
                m_Device->CopyTexture(written, sameFormat);
            },
            2},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        m_Device->GetTaskExecutor()->Sync();
        m_Fake.imageBarrierStages.clear();
        test.transfer();
        m_Device->GetTaskExecutor()->Sync();

        const std::vector<VulkanFake::ImageBarrier>& barriers = m_Fake.imageBarrierStages;
        const auto intoTransfer = [](const VulkanFake::ImageBarrier& barrier) {
            return (barrier.destination & VK_PIPELINE_STAGE_TRANSFER_BIT) != 0;
        };
        std::vector<VkImage> images;
        for (const VulkanFake::ImageBarrier& barrier : barriers)
        {
            if (intoTransfer(barrier) && std::find(images.begin(), images.end(), barrier.barrier.image) == images.end())
                images.push_back(barrier.barrier.image);
        }
        EXPECT_EQ(test.images, images.size());
        for (const VkImage image : images)
        {
            for (const VulkanFake::ImageBarrier& barrier : barriers)
            {
                // A barrier into the transfer stage after work other than transfers.
                const VkPipelineStageFlags waitedFor = ExpandedStages(barrier.source);
                const bool waitsForOtherWork = (waitedFor & ~VkPipelineStageFlags(VK_PIPELINE_STAGE_TRANSFER_BIT)) != 0;
                if (barrier.barrier.image == image && intoTransfer(barrier) && waitsForOtherWork)
                    EXPECT_NE(0u, barrier.source & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT) << "from layout " << barrier.barrier.oldLayout;
            }
            const size_t transferred = LastBarrierOn(barriers, image, intoTransfer);
            const VkPipelineStageFlags ordered = StagesOrderedAfter(barriers, image, transferred, VK_PIPELINE_STAGE_TRANSFER_BIT);
            EXPECT_NE(0u, ordered & VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            EXPECT_NE(0u, ordered & VK_PIPELINE_STAGE_VERTEX_SHADER_BIT);
            EXPECT_NE(0u, ordered & VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        }
    }

    m_Device->DestroyRenderSurface(cleared);
    m_Device->DestroyRenderSurface(mipped);
    m_Device->DestroyRenderSurface(resolved);
    m_Device->DestroyRenderSurface(multisampled);
    m_Device->DestroyRenderSurface(storage);
    m_Device->DeleteTexture(source);
    m_Device->DeleteTexture(sameFormat);
    m_Device->DeleteTexture(otherFormat);
    m_Device->DestroyComputeProgram(program);
    SetRealGfxDevice(nullptr);
}

TEST_P(GfxDeviceVKFrameTest, DispatchInANewCommandBufferBindsItsSetsAgain)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    ComputeProgram* program = m_Device->CreateComputeProgram(reinterpret_cast<const uint8_t*>(module), sizeof(module));
    ASSERT_NE(nullptr, program);
    GfxBufferDesc desc;
    desc.size = 256;
    desc.stride = 4;
    desc.target = BufferVK::kTargetCompute;
    GfxBuffer* storage = m_Device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, storage);
    const ComputeBufferID storageId = ComputeBufferID(storage->GetDesc().computeBufferID);
    const uint32_t outputWord = (2u << 16) | 1u;
    ComputeResourceBindings resources;
    resources.outputCount = 1;
    resources.outputBuffers = &storageId;
    const TextureID noTexture = 0;
    resources.outputTextures = &noTexture;
    resources.outputBindPoints = &outputWord;
    m_Device->UpdateComputeResources(resources);

    // The program's layouts are made at its first dispatch.
    const auto computeBinds = [&]() {
        const VkPipelineLayout layout = reinterpret_cast<ComputeProgramVK*>(program)->GetLayout().pipelineLayout;
        size_t count = 0;
        for (const VulkanFake::DescriptorSetBind& bind : m_Fake.descriptorSetBinds)
            count += bind.bindPoint == VK_PIPELINE_BIND_POINT_COMPUTE && bind.layout == layout ? 1u : 0u;
        return count;
    };
    m_Device->DispatchComputeProgram(program, 4, 2, 1);
    ASSERT_EQ(1u, computeBinds());
    // Within one command buffer the sets stay bound.
    m_Device->DispatchComputeProgram(program, 4, 2, 1);
    EXPECT_EQ(1u, computeBinds());
    m_Device->Flush();
    m_Device->GetTaskExecutor()->Sync();
    m_Device->DispatchComputeProgram(program, 4, 2, 1);
    ASSERT_EQ(2u, computeBinds());
    EXPECT_EQ(m_Fake.descriptorSetBinds.front().sets, m_Fake.descriptorSetBinds.back().sets) << "the cached sets, bound again";

    m_Device->DeleteBuffer(storage);
    m_Device->DestroyComputeProgram(program);
    SetRealGfxDevice(nullptr);
}

TEST_P(GfxDeviceVKFrameTest, ComputeProgramsDispatchThroughTheDevice)
{
    SetRealGfxDevice(m_Device);
    const uint32_t module[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    const uint8_t* code = reinterpret_cast<const uint8_t*>(module);
    m_Fake.createShaderModuleResult = VK_ERROR_INVALID_SHADER_NV;
    EXPECT_EQ(nullptr, m_Device->CreateComputeProgram(code, sizeof(module)));
    m_Fake.createShaderModuleResult = VK_SUCCESS;
    EXPECT_EQ(nullptr, m_Device->CreateComputeProgram(code, 0));
    ComputeProgram* program = m_Device->CreateComputeProgram(code, sizeof(module));
    ASSERT_NE(nullptr, program);

    ComputeBufferID constantIds[2] = {};
    const uint32_t constantSizes[2] = {16, 32};
    m_Device->CreateComputeConstantBuffers(2, constantSizes, constantIds);
    EXPECT_EQ(1u, uint32_t(constantIds[0]));
    EXPECT_EQ(2u, uint32_t(constantIds[1]));
    // The second buffer is not bound by the kernel.
    uint8_t constants[48] = {};
    const uint32_t offsets[2] = {0, 16};
    const int32_t constantBindings[2] = {0, -1};
    m_Device->UpdateComputeConstantBuffers(2, constantIds, 3u, constants, constantSizes, offsets, constantBindings);

    GfxBufferDesc desc;
    desc.size = 256;
    desc.stride = 4;
    desc.target = BufferVK::kTargetCompute;
    GfxBuffer* storage = m_Device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, storage);
    const ComputeBufferID storageId = ComputeBufferID(storage->GetDesc().computeBufferID);
    // Written by the kernel at set 2 binding 1.
    const uint32_t outputWord = (2u << 16) | 1u;
    ComputeResourceBindings resources;
    resources.outputCount = 1;
    resources.outputBuffers = &storageId;
    const TextureID noTexture = 0;
    resources.outputTextures = &noTexture;
    resources.outputBindPoints = &outputWord;
    m_Device->UpdateComputeResources(resources);
    EXPECT_NE(0u, m_Device->GetComputeDescriptorState().GetValidMask(0) & 1u) << "the constant buffer at binding 0";
    EXPECT_NE(0u, m_Device->GetComputeDescriptorState().GetValidMask(2) & 2u) << "the storage buffer at set 2";

    // Inside the back buffer's pass.
    GpuProgramParameters parameters;
    GpuProgram* drawing = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(drawing != nullptr && drawing->IsSupported());
    m_Device->DrawNullGeometry(0, 3, 1);
    ASSERT_EQ(1u, PassBuffersBegun());
    // The submission thread may still be logging the work before: it finishes first.
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    m_Fake.ClearCalls();
    m_Fake.executed.clear();
    m_Device->DispatchComputeProgram(program, 4, 2, 1);
    // In the queue's order once submitted: the pass ends before the dispatch's
    // secondary buffer runs.
    m_Device->Flush();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    std::vector<std::string> recorded;
    for (const std::string& call : m_Fake.executed)
    {
        if (call.rfind("vkCmdEndRenderPass", 0) == 0 || call.rfind("vkCmdDispatch", 0) == 0 ||
            (call.rfind("vkCmdBindPipeline", 0) == 0 && call.find(" point=1 ") != std::string::npos))
            recorded.push_back(call.substr(0, call.find(' ')));
    }
    EXPECT_EQ((std::vector<std::string>{"vkCmdEndRenderPass", "vkCmdBindPipeline", "vkCmdDispatch"}), recorded);
    EXPECT_EQ(1u, Count("vkCmdDispatch 4 2 1"));
    ASSERT_FALSE(m_Fake.descriptorSetBinds.empty());
    const VulkanFake::DescriptorSetBind& bound = m_Fake.descriptorSetBinds.back();
    EXPECT_EQ(VK_PIPELINE_BIND_POINT_COMPUTE, bound.bindPoint);
    EXPECT_EQ(reinterpret_cast<ComputeProgramVK*>(program)->GetLayout().pipelineLayout, bound.layout);
    // Sets 0 and 2: three set layouts.
    ASSERT_FALSE(m_Fake.pipelineLayoutsCreated.empty());
    EXPECT_EQ(3u, m_Fake.pipelineLayoutsCreated.back().sets.size());
    // The next draw goes on in the pass, loading what it stored.
    const size_t passBuffers = PassBuffersBegun();
    m_Device->DrawNullGeometry(0, 3, 1);
    ASSERT_EQ(passBuffers + 1, PassBuffersBegun());
    EXPECT_EQ(1u, Count("vkCmdDraw 3 1 0 0"));

    // Nothing to dispatch: no program, empty groups.
    // The submission thread may still be logging the work before: it finishes first.
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    m_Fake.ClearCalls();
    m_Device->DispatchComputeProgram(nullptr, 1, 1, 1);
    m_Device->DispatchComputeProgram(program, 0, 1, 1);
    EXPECT_EQ(0u, Count("vkCmdDispatch"));
    // Indirect: the groups from a compute buffer at the offset; an id naming none
    // dispatches nothing.
    GfxBufferDesc argumentsDesc;
    argumentsDesc.size = 32;
    argumentsDesc.stride = 4;
    argumentsDesc.target = BufferVK::kTargetIndirect;
    GfxBuffer* arguments = m_Device->CreateBuffer(argumentsDesc, nullptr);
    ASSERT_NE(nullptr, arguments);
    m_Device->DispatchComputeProgramIndirect(program, ComputeBufferID(arguments->GetDesc().computeBufferID), 12);
    m_Device->DispatchComputeProgramIndirect(program, ComputeBufferID(999), 0);
    EXPECT_EQ(1u, Count("vkCmdDispatchIndirect "));
    EXPECT_EQ(1u, Count("vkCmdDispatch"));
    bool atOffset = false;
    for (const std::string& call : m_Fake.CallsSoFar())
        atOffset = atOffset || (call.rfind("vkCmdDispatchIndirect ", 0) == 0 && call.size() > 3 && call.substr(call.size() - 3) == " 12");
    EXPECT_TRUE(atOffset);

    m_Device->DestroyComputeProgram(program);
    EXPECT_EQ(nullptr, program);
    m_Device->DeleteBuffer(arguments);
    m_Device->DeleteBuffer(storage);
    m_Device->DestroyGpuProgram(drawing);
    SetRealGfxDevice(nullptr);
}

// Indirect draws take one draw's arguments from a compute buffer at the offset; the
// buffer is made ready for indirect reads before the pass begins, and a buffer id
// that names nothing draws nothing.
TEST_P(GfxDeviceVKFrameTest, IndirectDrawsReadOneDrawsArgumentsFromAComputeBuffer)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    GfxBufferDesc argumentsDesc;
    argumentsDesc.size = 64;
    argumentsDesc.stride = 4;
    argumentsDesc.target = BufferVK::kTargetIndirect;
    GfxBuffer* arguments = m_Device->CreateBuffer(argumentsDesc, nullptr);
    ASSERT_NE(nullptr, arguments);
    const ComputeBufferID id = ComputeBufferID(arguments->GetDesc().computeBufferID);
    ASSERT_NE(0u, uint32_t(id));
    // The arguments are written first: their reads wait for the write.
    const uint32_t drawArguments[8] = {3, 1, 0, 0, 6, 1, 0, 0};
    m_Device->SetComputeBufferData(id, drawArguments, sizeof(drawArguments), 0);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    GfxBufferDesc indexDesc;
    indexDesc.size = sizeof(indices);
    indexDesc.target = BufferVK::kTargetIndex;
    indexDesc.stride = 2;
    GfxBuffer* indexBuffer = m_Device->CreateBuffer(indexDesc, indices);
    ASSERT_NE(nullptr, indexBuffer);

    const struct
    {
        const char* name;
        std::function<void(ComputeBufferID)> draw;
        const char* command;
    } cases[] = {
        {"null geometry", [this](ComputeBufferID buffer) { m_Device->DrawNullGeometryIndirect(0, buffer, 16); }, "vkCmdDrawIndirect "},
        {"procedural indices", [this, indexBuffer](ComputeBufferID buffer) { m_Device->DrawProceduralIndexedIndirect(indexBuffer, 0, buffer, 16); },
            "vkCmdDrawIndexedIndirect "},
        {"buffers with indices", [this, indexBuffer](ComputeBufferID buffer) { m_Device->DrawBuffersIndirect(indexBuffer, nullptr, 0, 0, buffer, 16, nullptr, 0); },
            "vkCmdDrawIndexedIndirect "},
        {"buffers without indices", [this](ComputeBufferID buffer) { m_Device->DrawBuffersIndirect(nullptr, nullptr, 0, 0, buffer, 16, nullptr, 0); },
            "vkCmdDrawIndirect "},
    };
    const auto drawsOf = [this](const char* command) {
        std::vector<std::string> found;
        for (const std::string& call : m_Fake.CallsSoFar())
        {
            if (call.rfind(command, 0) == 0)
                found.push_back(call);
        }
        return found;
    };
    // The first draw's frame: the barrier for the indirect read comes before the pass.
    const auto barrierBeforePass = [this]() {
        // In the queue's order, once submitted.
        m_Device->Flush();
        m_Device->GetTaskExecutor()->Sync();
        const std::vector<std::string>& calls = m_Fake.executed;
        size_t barrier = calls.size(), begin = calls.size();
        for (size_t i = 0; i < calls.size(); ++i)
        {
            const std::string& call = calls[i];
            if (call.rfind("vkCmdPipelineBarrier ", 0) == 0 && barrier == calls.size())
            {
                const size_t second = call.find(' ', 21);
                if ((std::stoul(call.substr(second + 1)) & VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT) != 0)
                    barrier = i;
            }
            if (call.rfind("vkCmdBeginRenderPass", 0) == 0 && begin == calls.size())
                begin = i;
        }
        return barrier < begin && begin < calls.size();
    };
    bool first = true;
    for (const auto& c : cases)
    {
        m_Fake.ClearCalls();
        m_Fake.executed.clear();
        c.draw(id);
        if (first)
        {
            EXPECT_TRUE(barrierBeforePass());
        }
        first = false;
        const std::vector<std::string> draws = drawsOf(c.command);
        ASSERT_EQ(1u, draws.size()) << c.name;
        EXPECT_EQ(" 16 1 0", draws[0].substr(draws[0].size() - 7)) << c.name;
        // Nothing of the buffer that is not there.
        m_Fake.ClearCalls();
        c.draw(ComputeBufferID(uint32_t(id) + 100));
        EXPECT_TRUE(drawsOf("vkCmdDrawIndirect").empty() && drawsOf("vkCmdDrawIndexedIndirect").empty()) << c.name;
    }

    m_Device->DeleteBuffer(indexBuffer);
    m_Device->DeleteBuffer(arguments);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// A render texture is a target of its own: its colour and depth surfaces make the
// pass, the engine's rectangles stay as they are in its rows, the next frame begins
// its pass again, and once the back buffer is the target again what it drew is in the
// shader-read layout for the draws that sample it.
TEST_P(GfxDeviceVKFrameTest, RenderTexturesAreDrawnIntoThenReadByShaders)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    const auto lastViewport = [this]() {
        std::string found;
        for (const std::string& call : m_Fake.CallsSoFar())
        {
            if (call.rfind("vkCmdSetViewport", 0) == 0)
                found = call.substr(call.rfind(' ') + 1);
        }
        return found;
    };
    const auto sampledBarriers = [this](VkImageLayout from) {
        return std::count_if(m_Fake.imageBarriers.begin(), m_Fake.imageBarriers.end(), [from](const VkImageMemoryBarrier& barrier) {
            return barrier.oldLayout == from && barrier.newLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        });
    };

    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(41, 64, 32, 1, 1, 2, 0, 0);
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(42, 64, 32, 1, 1, 2, 2, 0);
    ASSERT_TRUE(color != nullptr && depth != nullptr);
    RenderTargetSetup texture;
    texture.color[0] = color;
    texture.depth = depth;
    texture.colorCount = 1;
    texture.colorLoadAction[0] = kLoadActionClear;
    texture.depthLoadAction = kLoadActionClear;
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.depth = m_Device->GetBackBufferDepthSurface();
    back.colorCount = 1;

    for (int frame = 0; frame < 2; ++frame)
    {
        // The second frame names the texture before the frame's image is acquired.
        m_Device->SetRenderTargets(texture);
        m_Device->SetViewport(RectInt{10, 4, 30, 8});
        const size_t begins = m_Fake.renderPassBegins.size();
        const size_t passBuffers = PassBuffersBegun();
        const size_t barriers = size_t(sampledBarriers(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
        m_Device->DrawNullGeometry(0, 3, 1);
        EXPECT_EQ(1u, Count("vkCmdDraw 3 1 0 0")) << frame;
        ASSERT_EQ(passBuffers + 1, PassBuffersBegun()) << frame;
        if (frame == 0)
        {
            // The second frame's pass is the same one, from the cache.
            ASSERT_FALSE(m_Fake.renderPassesCreated.empty());
            const VulkanFake::RenderPassRecord& pass = m_Fake.renderPassesCreated.back();
            ASSERT_EQ(2u, pass.attachments.size());
            EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, pass.attachments[0].loadOp);
            EXPECT_TRUE(HasDepthAspect(pass.attachments[1].format));
            ASSERT_EQ(1u, pass.depths.size());
            EXPECT_EQ(1u, pass.depths[0].attachment);
        }
        EXPECT_EQ("10,4,30,8", lastViewport()) << frame;

        // Back to the back buffer: the texture's colour and depth become readable, and
        // rectangles turn into the back buffer's top-down rows again.
        m_Device->SetRenderTargets(back);
        m_Device->DrawNullGeometry(0, 3, 1);
        EXPECT_EQ(passBuffers + 2, PassBuffersBegun()) << frame;
        EXPECT_EQ("10,228,30,8", lastViewport()) << frame;
        m_Device->PresentFrame();
        static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
        // Submitted: the texture's pass over its whole size, then the back buffer's.
        ASSERT_EQ(begins + 2, m_Fake.renderPassBegins.size()) << frame;
        EXPECT_EQ(64u, m_Fake.renderPassBegins[begins].renderArea.extent.width) << frame;
        EXPECT_EQ(32u, m_Fake.renderPassBegins[begins].renderArea.extent.height) << frame;
        EXPECT_EQ(320u, m_Fake.renderPassBegins[begins + 1].renderArea.extent.width) << frame;
        // Between them (the barriers after a pass's end are replayed with it).
        EXPECT_EQ(barriers + 1, size_t(sampledBarriers(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL))) << frame;
        EXPECT_LE(size_t(frame + 1), size_t(sampledBarriers(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL))) << frame;
        m_Fake.ClearCalls();
    }
    EXPECT_EQ(Count("vkCmdBeginRenderPass"), Count("vkCmdEndRenderPass"));

    // A shader samples the depth surface's texture through its depth aspect alone (a
    // view of both aspects cannot be sampled).
    TextureVK* depthTexture = GetVKTextureIdTable().Find(42);
    ASSERT_TRUE(depthTexture != nullptr && depthTexture->GetImage() != nullptr);
    ASSERT_NE(VkImageView(VK_NULL_HANDLE), depthTexture->GetImage()->GetDepthView());
    GpuProgramParameters sampling;
    const uint32_t textureWord = (1u << 27) | 2u;
    sampling.textureParams.push_back(GpuTextureParameter{0, int32_t(textureWord), -1, 0, 2});
    GpuProgram* reader = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), sampling);
    ASSERT_TRUE(reader != nullptr && reader->IsSupported());
    GfxTextureParam sampled = {};
    sampled.unit = int32_t(textureWord);
    sampled.textureID = 42;
    m_Device->SetTextures(2, 1, &sampled);
    m_Fake.imageDescriptors.clear();
    m_Device->DrawNullGeometry(0, 3, 1);
    ASSERT_EQ(1u, m_Fake.imageDescriptors.size());
    EXPECT_EQ(depthTexture->GetImage()->GetDepthView(), m_Fake.imageDescriptors[0].imageView);
    m_Device->DestroyGpuProgram(reader);
    m_Device->DestroyRenderSurface(color);
    m_Device->DestroyRenderSurface(depth);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// The default images a program's texture bindings read without a texture are made
// with the program, of the kinds it declares, so that graphics jobs (which make no
// uploads) find them; a texture without an image then binds the one of its binding.
TEST_P(GfxDeviceVKFrameTest, AProgramsTextureBindingsHaveTheirDefaultImagesMadeWithIt)
{
    SetRealGfxDevice(m_Device);
    VKImageManager& images = *m_Device->GetImageManager();
    for (int32_t dimension = 2; dimension <= 6; ++dimension)
        EXPECT_EQ(nullptr, images.GetDefaultImage(dimension)) << dimension;
    GpuProgramParameters parameters;
    const uint32_t arrayWord = (1u << 27) | 2u;
    const uint32_t volumeWord = (1u << 27) | 3u;
    parameters.textureParams.push_back(GpuTextureParameter{0, int32_t(arrayWord), -1, 0, 5});
    parameters.textureParams.push_back(GpuTextureParameter{1, int32_t(volumeWord), -1, 0, 3});
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    for (int32_t dimension = 2; dimension <= 6; ++dimension)
        EXPECT_EQ(dimension == 3 || dimension == 5, images.GetDefaultImage(dimension) != nullptr) << dimension;
    EXPECT_EQ(VK_IMAGE_VIEW_TYPE_2D_ARRAY, ImageViewTypeForDimension(images.GetDefaultImage(5)->GetDimension()));

    GfxTextureParam unknown[2] = {};
    unknown[0].unit = int32_t(arrayWord);
    unknown[0].textureID = 4711;
    unknown[1].unit = int32_t(volumeWord);
    unknown[1].textureID = 4712;
    m_Device->SetTextures(2, 2, unknown);
    m_Fake.imageDescriptors.clear();
    m_Device->DrawNullGeometry(0, 3, 1);
    ASSERT_EQ(2u, m_Fake.imageDescriptors.size());
    std::vector<VkImageView> views = {m_Fake.imageDescriptors[0].imageView, m_Fake.imageDescriptors[1].imageView};
    std::sort(views.begin(), views.end());
    std::vector<VkImageView> expected = {images.GetDefaultImage(5)->GetMainView(), images.GetDefaultImage(3)->GetMainView()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, views);
    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// A texture bound before the frame's back buffer is acquired is drawn with in the
// frame's own submission (the acquisition submits what was recorded before it, uploads
// among them, under the earlier fence value): its image is stamped with the fence value
// of every buffer a draw records its binding into, so a replaced image waits for the
// frames that sample it instead of being destroyed under them.
TEST_P(GfxDeviceVKFrameTest, ATextureBoundBeforeTheFramesImageIsStampedByTheDrawsThatUseIt)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    const uint32_t textureWord = (1u << 27) | 2u;
    parameters.textureParams.push_back(GpuTextureParameter{0, int32_t(textureWord), -1, 0, 2});
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.depth = m_Device->GetBackBufferDepthSurface();
    back.colorCount = 1;
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GfxTextureParam sampled = {};
    sampled.unit = int32_t(textureWord);
    sampled.textureID = 47;
    for (int frame = 0; frame < 3; ++frame)
    {
        // A new image every frame, as a video's planes are uploaded whole.
        m_Device->UploadTexture2D(47, 2, pixels, sizeof(pixels), 2, 2, 4, 1, 0, 0);
        TextureVK* texture = GetVKTextureIdTable().Find(47);
        ASSERT_TRUE(texture != nullptr && texture->GetImage() != nullptr);
        VKImage* image = texture->GetImage();
        // Bound once, in the first frame only: the binding stays for the later ones.
        if (frame == 0)
            m_Device->SetTextures(2, 1, &sampled);
        const uint64_t bound = m_Device->GetFenceValue();
        m_Device->SetRenderTargets(back);
        m_Device->DrawNullGeometry(0, 3, 1);
        const uint64_t drawn = m_Device->GetFenceValue();
        EXPECT_LT(bound, drawn) << "the acquisition submitted the uploads first, frame " << frame;
        EXPECT_EQ(drawn, *image->GetLastUse()) << "frame " << frame;
        EXPECT_EQ(drawn, *texture->GetSampler()->GetLastUse()) << "frame " << frame;
        m_Device->PresentFrame();
        static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    }
    m_Device->DeleteTexture(47);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// Sampler settings given before a texture's first upload stay with it: the texture set
// up before its pixels samples as one set up after them.
TEST_P(GfxDeviceVKFrameTest, SamplerSettingsGivenBeforeTheFirstUploadStay)
{
    GfxTextureParams params = {};
    params.dimension = 2;
    params.filterMode = 0;
    params.wrapU = params.wrapV = params.wrapW = 1;
    params.anisoLevel = 1;
    params.depthCompareMode = 2;
    const uint8_t pixels[16] = {};
    const TextureID before = 61, after = 62;
    ASSERT_EQ(nullptr, GetVKTextureIdTable().Find(before));
    m_Device->SetTextureParams(before, 2, &params);
    m_Device->UploadTexture2D(before, 2, pixels, sizeof(pixels), 2, 2, 4, 1, 0, 0);
    m_Device->UploadTexture2D(after, 2, pixels, sizeof(pixels), 2, 2, 4, 1, 0, 0);
    const uint64_t defaultKey = GetVKTextureIdTable().Find(after)->GetSamplerKey();
    m_Device->SetTextureParams(after, 2, &params);
    TextureVK* first = GetVKTextureIdTable().Find(before);
    TextureVK* second = GetVKTextureIdTable().Find(after);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_NE(defaultKey, second->GetSamplerKey()) << "the settings differ from the default sampler";
    EXPECT_EQ(second->GetSamplerKey(), first->GetSamplerKey());
    m_Device->DeleteTexture(before);
    m_Device->DeleteTexture(after);
}

// A compute texture's word names its sampler in the high 16 bits: below 0x200 an entry
// of the table of sampler settings, otherwise the texture's own sampler.
TEST_P(GfxDeviceVKFrameTest, ComputeTexturesTakeTheSamplerTheirWordNames)
{
    const uint8_t pixels[16] = {};
    const TextureID texture = 63;
    m_Device->UploadTexture2D(texture, 2, pixels, sizeof(pixels), 2, 2, 4, 1, 0, 0);
    TextureVK* object = GetVKTextureIdTable().Find(texture);
    ASSERT_TRUE(object != nullptr && object->GetSampler() != nullptr);
    VKImageManager& images = *m_Device->GetImageManager();
    const VkSampler own = object->GetSampler()->GetSampler();
    const struct
    {
        uint32_t word;
        VkSampler sampler;
    } cases[] = {
        {(0u << 16) | 3u, images.GetSamplerForSettings(0)->GetSampler()},
        {(6u << 16) | 3u, images.GetSamplerForSettings(6)->GetSampler()},
        {(0x1FFu << 16) | 3u, images.GetSamplerForSettings(0x1FF)->GetSampler()},
        {(0x200u << 16) | 3u, own},
        {0xFFFF0003u, own},
    };
    const int32_t dimension = 2;
    for (const auto& test : cases)
    {
        const int32_t word = int32_t(test.word);
        ComputeResourceBindings resources;
        resources.textureCount = 1;
        resources.textures = &texture;
        resources.textureDimensions = &dimension;
        resources.textureBindPoints = &word;
        m_Device->UpdateComputeResources(resources);
        EXPECT_EQ(test.sampler, m_Device->GetComputeDescriptorState().GetBinding(0, 3).payload.image.sampler) << std::hex << test.word;
    }
    EXPECT_NE(images.GetSamplerForSettings(0)->GetSampler(), images.GetSamplerForSettings(6)->GetSampler());
    m_Device->DeleteTexture(texture);
}

// A shader that samples the depth of the target it draws into (the deferred light
// passes read the camera's depth while its stencil masks them) reads it in a read-only
// depth pass: the open pass goes on as one whose depth reference is read-only, keeping
// what it drew, and the descriptor names the read-only layout. The same texture
// sampled while another target is drawn is read in the shader-read layout.
TEST_P(GfxDeviceVKFrameTest, ATargetsOwnDepthIsSampledInAReadOnlyDepthPass)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(71, 64, 32, 1, 1, 2, 0, 0);
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(72, 64, 32, 1, 1, 2, 2, 0);
    ASSERT_TRUE(color != nullptr && depth != nullptr);
    RenderTargetSetup target;
    target.color[0] = color;
    target.depth = depth;
    target.colorCount = 1;
    target.colorLoadAction[0] = kLoadActionClear;
    target.depthLoadAction = kLoadActionClear;
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.depth = m_Device->GetBackBufferDepthSurface();
    back.colorCount = 1;

    m_Device->SetRenderTargets(target);
    m_Device->DrawNullGeometry(0, 3, 1);
    const size_t begins = PassBuffersBegun();
    const size_t passes = m_Fake.renderPassesCreated.size();

    TextureVK* depthTexture = GetVKTextureIdTable().Find(72);
    ASSERT_TRUE(depthTexture != nullptr && depthTexture->GetImage() != nullptr);
    GpuProgramParameters sampling;
    const uint32_t textureWord = (1u << 27) | 2u;
    sampling.textureParams.push_back(GpuTextureParameter{0, int32_t(textureWord), -1, 0, 2});
    GpuProgram* reader = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), sampling);
    ASSERT_TRUE(reader != nullptr && reader->IsSupported());
    GfxTextureParam sampled = {};
    sampled.unit = int32_t(textureWord);
    sampled.textureID = 72;
    m_Fake.imageDescriptors.clear();
    m_Device->SetTextures(2, 1, &sampled);
    m_Device->DrawNullGeometry(0, 3, 1);
    ASSERT_EQ(1u, m_Fake.imageDescriptors.size());
    EXPECT_EQ(depthTexture->GetImage()->GetDepthView(), m_Fake.imageDescriptors[0].imageView);
    EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, m_Fake.imageDescriptors[0].imageLayout);
    // The pass was ended and begun again as the read-only one, loading both attachments
    // (the pipeline's compatible pass is made beside it).
    EXPECT_EQ(begins + 1, PassBuffersBegun());
    int readOnlyPasses = 0;
    for (size_t i = passes; i < m_Fake.renderPassesCreated.size(); ++i)
    {
        const VulkanFake::RenderPassRecord& pass = m_Fake.renderPassesCreated[i];
        ASSERT_EQ(2u, pass.attachments.size());
        ASSERT_EQ(1u, pass.depths.size());
        EXPECT_EQ(VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, pass.depths[0].layout);
        if (pass.attachments[0].loadOp == VK_ATTACHMENT_LOAD_OP_LOAD && pass.attachments[1].loadOp == VK_ATTACHMENT_LOAD_OP_LOAD &&
            pass.attachments[1].stencilLoadOp == VK_ATTACHMENT_LOAD_OP_LOAD)
            ++readOnlyPasses;
    }
    EXPECT_EQ(1, readOnlyPasses);
    // Sampled again in the same pass: nothing begins again.
    m_Device->SetTextures(2, 1, &sampled);
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ(begins + 1, PassBuffersBegun());

    // Drawing into the back buffer, the texture is read in the shader-read layout.
    m_Device->SetRenderTargets(back);
    m_Fake.imageDescriptors.clear();
    m_Device->SetTextures(2, 1, &sampled);
    m_Device->DrawNullGeometry(0, 3, 1);
    ASSERT_EQ(1u, m_Fake.imageDescriptors.size());
    EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, m_Fake.imageDescriptors[0].imageLayout);
    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    EXPECT_EQ(Count("vkCmdBeginRenderPass"), Count("vkCmdEndRenderPass"));
    m_Device->DestroyGpuProgram(reader);
    m_Device->DestroyRenderSurface(color);
    m_Device->DestroyRenderSurface(depth);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// Draws that alternate between targets of incompatible passes inside one frame each
// get the pipeline of their own pass (the wanted key's render pass follows every new
// pass); a pass that differs in its load actions alone shares the pipeline.
TEST_P(GfxDeviceVKFrameTest, DrawsFollowTheirPassIntoThePipelineKey)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(51, 64, 32, 1, 1, 2, 0, 0);
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(52, 64, 32, 1, 1, 2, 2, 0);
    ASSERT_TRUE(color != nullptr && depth != nullptr);
    RenderTargetSetup withDepth;
    withDepth.color[0] = color;
    withDepth.depth = depth;
    withDepth.colorCount = 1;
    withDepth.colorLoadAction[0] = kLoadActionClear;
    withDepth.depthLoadAction = kLoadActionClear;
    RenderTargetSetup colorOnly = withDepth;
    colorOnly.depth = nullptr;
    RenderTargetSetup loading = withDepth;
    loading.colorLoadAction[0] = kLoadActionLoad;
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.depth = m_Device->GetBackBufferDepthSurface();
    back.colorCount = 1;

    const struct
    {
        const char* name;
        const RenderTargetSetup* targets;
        size_t newPipelines;
    } steps[] = {
        {"texture with depth", &withDepth, 1},
        {"back buffer", &back, 1},
        {"texture with depth again", &withDepth, 0},
        {"texture without depth", &colorOnly, 1},
        {"back buffer again", &back, 0},
        {"texture with depth, its colour loaded", &loading, 0},
    };
    m_Fake.ClearCalls();
    size_t pipelines = 0;
    for (const auto& step : steps)
    {
        m_Device->SetRenderTargets(*step.targets);
        const size_t binds = Count("vkCmdBindPipeline");
        m_Device->DrawNullGeometry(0, 3, 1);
        pipelines += step.newPipelines;
        EXPECT_EQ(pipelines, Count("vkCreateGraphicsPipelines")) << step.name;
        EXPECT_EQ(binds + 1, Count("vkCmdBindPipeline")) << step.name << ": each pass binds its pipeline";
        // A second draw in the same pass needs nothing new.
        m_Device->DrawNullGeometry(0, 3, 1);
        EXPECT_EQ(pipelines, Count("vkCreateGraphicsPipelines")) << step.name;
        EXPECT_EQ(binds + 1, Count("vkCmdBindPipeline")) << step.name;
    }
    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    m_Device->DestroyRenderSurface(color);
    m_Device->DestroyRenderSurface(depth);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// A device destroyed in the middle of a frame (the player ended by a signal) ends the
// pass it had open before its last command buffer is submitted.
TEST_P(GfxDeviceVKFrameTest, DestructionEndsTheOpenPass)
{
    ColorRGBAf color;
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    ASSERT_EQ(1u, PassBuffersBegun());
    Destroy();
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdEndRenderPass"));
}

// Waiting for the GPU inside a pass (a read-back, the player's shutdown) ends the pass
// in the submitted buffer and goes on with it in the next, as a flush does.
TEST_P(GfxDeviceVKFrameTest, FinishingRenderingInsideAPassEndsItFirst)
{
    ColorRGBAf color;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    ASSERT_EQ(1u, PassBuffersBegun());
    m_Device->FinishRendering();
    // The submitted part holds the whole pass; the pass goes on in a new buffer, begun
    // on the primary once that is submitted.
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdEndRenderPass"));
    EXPECT_EQ(2u, PassBuffersBegun());
    EXPECT_EQ(GfxDeviceVKJobs::kInsideRenderPass, m_Device->GetCommandBufferState());
    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    EXPECT_EQ(2u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(Count("vkCmdBeginRenderPass"), Count("vkCmdEndRenderPass"));
}

// A render texture target is read back unless it is memoryless, which keeps nothing to
// read: then nothing is copied and the read fails.
TEST_P(GfxDeviceVKFrameTest, AMemorylessTargetIsNotReadBack)
{
    struct Case
    {
        uint32_t flags;
        bool read;
    };
    const Case cases[] = {{0, true}, {kSurfaceCreateMemoryless, false}};
    for (const Case& c : cases)
    {
        RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(TextureID(131), 16, 16, 1, 1, 2, 0, c.flags);
        ASSERT_NE(nullptr, color);
        RenderTargetSetup target;
        target.color[0] = color;
        target.colorCount = 1;
        m_Device->SetRenderTargets(target);
        uint8_t pixels[4 * 4 * 4];
        ImageReference destination(4, 4, 4 * 4, TextureFormat(4), pixels);
        const size_t copiesBefore = m_Fake.bufferImageCopies.size();
        EXPECT_EQ(c.read, m_Device->ReadbackImage(destination.AsPixelBuffer(), 0, 0, 4, 4, 0, 0)) << c.flags;
        EXPECT_EQ(c.read ? copiesBefore + 1 : copiesBefore, m_Fake.bufferImageCopies.size()) << c.flags;
        RenderTargetSetup back;
        back.color[0] = m_Device->GetBackBufferColorSurface();
        back.colorCount = 1;
        back.depth = m_Device->GetBackBufferDepthSurface();
        m_Device->SetRenderTargets(back);
        m_Device->DestroyRenderSurface(color);
    }
}

TEST_P(GfxDeviceVKFrameTest, ReadbackIsClippedToTheBackBufferAndTheDestination)
{
    struct Case
    {
        const char* name;
        int x, y, width, height, destinationX, destinationY;
        bool read;
        // The region copied out of the 320 x 240 image (top-down rows).
        int offsetX, offsetY, extentWidth, extentHeight;
    };
    const Case cases[] = {
        {"inside", 10, 20, 4, 3, 0, 0, true, 10, 217, 4, 3},
        {"past the right edge", 318, 0, 6, 2, 0, 0, true, 318, 238, 2, 2},
        {"below and left of the image", -2, -3, 5, 5, 0, 0, true, 0, 238, 3, 2},
        {"cut by the destination", 0, 0, 16, 16, 4, 6, true, 0, 238, 4, 2},
        {"a destination left of its image", 0, 0, 4, 4, -1, 0, true, 1, 236, 3, 4},
        {"wholly outside", 400, 0, 4, 4, 0, 0, false, 0, 0, 0, 0},
        {"empty", 5, 5, 0, 3, 0, 0, false, 0, 0, 0, 0},
    };
    for (const Case& test : cases)
    {
        uint8_t pixels[8 * 8 * 4];
        memset(pixels, 0x5A, sizeof(pixels));
        ImageReference destination(8, 8, 8 * 4, TextureFormat(4), pixels);
        const size_t copiesBefore = m_Fake.bufferImageCopies.size();
        EXPECT_EQ(test.read, m_Device->ReadbackImage(destination.AsPixelBuffer(), test.x, test.y, test.width, test.height, test.destinationX,
                                 test.destinationY))
            << test.name;
        if (!test.read)
        {
            EXPECT_EQ(copiesBefore, m_Fake.bufferImageCopies.size()) << test.name;
            continue;
        }
        ASSERT_EQ(copiesBefore + 1, m_Fake.bufferImageCopies.size()) << test.name;
        const VkBufferImageCopy& region = m_Fake.bufferImageCopies.back();
        EXPECT_EQ(test.offsetX, region.imageOffset.x) << test.name;
        EXPECT_EQ(test.offsetY, region.imageOffset.y) << test.name;
        EXPECT_EQ(uint32_t(test.extentWidth), region.imageExtent.width) << test.name;
        EXPECT_EQ(uint32_t(test.extentHeight), region.imageExtent.height) << test.name;
    }
}

// On Qualcomm's drivers a region off the image's origin is read through an image of its
// own: copied there to the origin first, then read from (0, 0). A region at the origin,
// or any region on another driver, is read straight from the image.
TEST_P(GfxDeviceVKFrameTest, AReadbackOffTheOriginGoesThroughAnImageOnQualcommsDrivers)
{
    struct Case
    {
        bool qualcomm;
        int x, y;
        bool detour;
        // Where the buffer copy reads in its image (top-down rows of the 320 x 240 image).
        int offsetX, offsetY;
    };
    const Case cases[] = {
        {true, 10, 20, true, 0, 0},
        {true, 0, 237, false, 0, 0},
        {false, 10, 20, false, 10, 217},
    };
    const bool saved = GetGraphicsCapsVK().qualcommDriverFlag;
    for (const Case& test : cases)
    {
        GetGraphicsCapsVK().qualcommDriverFlag = test.qualcomm;
        uint8_t pixels[4 * 4 * 4];
        ImageReference destination(4, 4, 4 * 4, TextureFormat(4), pixels);
        const size_t imageCopiesBefore = m_Fake.imageCopies.size();
        const size_t copiesBefore = m_Fake.bufferImageCopies.size();
        EXPECT_TRUE(m_Device->ReadbackImage(destination.AsPixelBuffer(), test.x, test.y, 4, 3, 0, 0)) << test.qualcomm << " " << test.x;
        ASSERT_EQ(copiesBefore + 1, m_Fake.bufferImageCopies.size());
        ASSERT_EQ(imageCopiesBefore + (test.detour ? 1 : 0), m_Fake.imageCopies.size()) << test.qualcomm << " " << test.x;
        if (test.detour)
        {
            const VkImageCopy& copy = m_Fake.imageCopies.back();
            EXPECT_EQ(10, copy.srcOffset.x);
            EXPECT_EQ(217, copy.srcOffset.y);
            EXPECT_EQ(0, copy.dstOffset.x);
            EXPECT_EQ(0, copy.dstOffset.y);
            EXPECT_EQ(4u, copy.extent.width);
            EXPECT_EQ(3u, copy.extent.height);
        }
        const VkBufferImageCopy& region = m_Fake.bufferImageCopies.back();
        EXPECT_EQ(test.offsetX, region.imageOffset.x) << test.qualcomm << " " << test.x;
        EXPECT_EQ(test.offsetY, region.imageOffset.y) << test.qualcomm << " " << test.x;
        EXPECT_EQ(4u, region.imageExtent.width);
        EXPECT_EQ(3u, region.imageExtent.height);
    }
    GetGraphicsCapsVK().qualcommDriverFlag = saved;
}

// Copies out of the back buffer cannot be recorded inside its pass: a read-back or a
// grab after a draw ends the open pass first, and the next draw goes on in the pass
// again, loading what it stored.
TEST_P(GfxDeviceVKFrameTest, ReadBacksAndGrabsEndTheOpenPassFirst)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(51, 16, 16, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, grabbed);
    uint8_t pixels[4 * 4 * 4];
    ImageReference destination(4, 4, 4 * 4, TextureFormat(4), pixels);
    const struct
    {
        const char* name;
        std::function<void()> copy;
        const char* command;
    } cases[] = {
        {"read-back", [&] { m_Device->ReadbackImage(destination.AsPixelBuffer(), 0, 0, 4, 4, 0, 0); }, "vkCmdCopyImageToBuffer"},
        {"grab", [&] { m_Device->GrabIntoRenderTexture(grabbed, 0, 0, 16, 16); }, "vkCmdCopyImage "},
    };
    for (const auto& c : cases)
    {
        m_Device->DrawNullGeometry(0, 3, 1);
        ASSERT_TRUE(static_cast<GfxDeviceVK*>(m_Device)->GetRenderPassState()->IsInsidePass()) << c.name;
        // The submission thread may still be logging the work before: it finishes first.
        static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
        m_Fake.ClearCalls();
        m_Fake.executed.clear();
        const size_t begins = PassBuffersBegun();
        c.copy();
        // In the queue's order once submitted.
        m_Device->Flush();
        static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
        std::vector<std::string> order;
        for (const std::string& call : m_Fake.executed)
        {
            if (call.rfind("vkCmdEndRenderPass", 0) == 0 || call.rfind(c.command, 0) == 0)
                order.push_back(call.substr(0, call.find(' ')));
        }
        ASSERT_FALSE(order.empty()) << c.name;
        EXPECT_EQ("vkCmdEndRenderPass", order.front()) << c.name;
        m_Device->DrawNullGeometry(0, 3, 1);
        EXPECT_EQ(begins + 1, PassBuffersBegun()) << c.name;
        EXPECT_EQ(1u, Count("vkCmdDraw 3 1 0 0")) << c.name;
    }
    m_Device->DestroyRenderSurface(grabbed);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

TEST_P(GfxDeviceVKFrameTest, GrabsAreClippedToBothImages)
{
    struct Case
    {
        const char* name;
        int x, y, width, height;
        bool copied;
        // Source offset and extent in the 320 x 240 back buffer's top-down rows, and
        // the offset in the 64 x 32 texture.
        int sourceX, sourceY, extentWidth, extentHeight, destinationX, destinationY;
    };
    const Case cases[] = {
        {"inside", 10, 20, 16, 8, true, 10, 212, 16, 8, 0, 0},
        {"larger than the texture", 0, 0, 320, 240, true, 0, 0, 64, 32, 0, 0},
        {"past the top and left", -4, 230, 16, 16, true, 0, 0, 12, 10, 4, 6},
        {"wholly outside", 330, 0, 8, 8, false, 0, 0, 0, 0, 0, 0},
    };
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(41, 64, 32, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, surface);
    for (const Case& test : cases)
    {
        const size_t before = m_Fake.imageCopies.size();
        m_Device->GrabIntoRenderTexture(surface, test.x, test.y, test.width, test.height);
        if (!test.copied)
        {
            EXPECT_EQ(before, m_Fake.imageCopies.size()) << test.name;
            continue;
        }
        ASSERT_EQ(before + 1, m_Fake.imageCopies.size()) << test.name;
        const VkImageCopy& copy = m_Fake.imageCopies.back();
        EXPECT_EQ(test.sourceX, copy.srcOffset.x) << test.name;
        EXPECT_EQ(test.sourceY, copy.srcOffset.y) << test.name;
        EXPECT_EQ(uint32_t(test.extentWidth), copy.extent.width) << test.name;
        EXPECT_EQ(uint32_t(test.extentHeight), copy.extent.height) << test.name;
        EXPECT_EQ(test.destinationX, copy.dstOffset.x) << test.name;
        EXPECT_EQ(test.destinationY, copy.dstOffset.y) << test.name;
    }
    m_Device->DestroyRenderSurface(surface);
}

// Copies out of the back buffer are recorded outside its pass (no transfer may be
// recorded inside one); the pass goes on afterwards, loading what it stored.
TEST_P(GfxDeviceVKFrameTest, CopiesOutOfTheBackBufferLeaveItsPass)
{
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(43, 64, 32, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, surface);
    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Device->GrabIntoRenderTexture(surface, 0, 0, 16, 16);
    uint8_t memory[16 * 16 * 4] = {};
    ImageReference target(16, 16, 16 * 4, TextureFormat(4), memory);
    EXPECT_TRUE(m_Device->ReadbackImage(target.AsPixelBuffer(), 0, 0, 16, 16, 0, 0));
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    bool inside = false;
    size_t copies = 0;
    size_t passes = 0;
    // In the queue's order.
    for (const std::string& call : m_Fake.executed)
    {
        if (call.rfind("vkCmdBeginRenderPass", 0) == 0)
        {
            inside = true;
            ++passes;
        }
        else if (call.rfind("vkCmdEndRenderPass", 0) == 0)
            inside = false;
        else if (call.rfind("vkCmdCopyImage", 0) == 0 || call.rfind("vkCmdResolveImage", 0) == 0)
        {
            ++copies;
            EXPECT_FALSE(inside) << call;
        }
    }
    EXPECT_EQ(2u, copies);
    EXPECT_LE(2u, passes) << "the back buffer's pass goes on after the copies";
    EXPECT_EQ(1u, m_Fake.presentations.size());
    m_Device->DestroyRenderSurface(surface);
}

// A wait for the GPU between passes leaves a new buffer behind: what is cleared next
// is recorded into it once it records, not lost.
TEST_P(GfxDeviceVKFrameTest, AClearAfterAWaitBetweenPassesIsRecorded)
{
    RenderSurfaceBase* surface = m_Device->CreateRenderColorSurface(44, 64, 32, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, surface);
    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    RenderTargetSetup texture;
    texture.color[0] = surface;
    texture.colorCount = 1;
    m_Device->SetRenderTargets(texture);
    m_Device->SetViewport(RectInt{0, 0, 64, 32});
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(back);
    m_Device->SetViewport(RectInt{0, 0, 320, 240});
    m_Device->FinishRendering();
    m_Fake.ClearCalls();
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    // One primary buffer carries it, the clear in the pass's secondary buffer.
    EXPECT_EQ(1u, CountWithout("vkBeginCommandBuffer ", " inherits"));
    EXPECT_EQ(1u, PassBuffersBegun());
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdEndRenderPass"));
    m_Device->DestroyRenderSurface(surface);
}

TEST_P(GfxDeviceVKFrameTest, RecreationKeepsTheBackBufferAsTarget)
{
    ColorRGBAf color;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Fake.surfaceCapabilities.currentExtent = VkExtent2D{400, 300};
    m_Window.width = 400;
    m_Window.height = 300;
    ASSERT_TRUE(m_Device->RecreateSwapChain(m_Window));
    EXPECT_TRUE(m_Device->IsBackBufferActive());
    EXPECT_EQ(400, m_Device->GetBackBufferColorSurface()->width);
    // The depth image is made again at the new size.
    VKImage* depth = static_cast<GfxDeviceVK*>(m_Device)->GetBackBufferDepthImage();
    ASSERT_NE(nullptr, depth);
    EXPECT_EQ(400u, depth->GetExtent().width);
    EXPECT_EQ(300u, depth->GetExtent().height);
    EXPECT_EQ(400, m_Device->GetBackBufferDepthSurface()->width);
    m_Device->SetViewport(RectInt{0, 0, 400, 300});
    // The camera clears through the device only when the viewport covers the target.
    EXPECT_TRUE(m_Device->IsViewportFullTarget());
    m_Fake.renderPassClearValues.clear();
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Device->PresentFrame();
    static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor()->Sync();
    EXPECT_EQ(1u, m_Fake.renderPassClearValues.size());
    EXPECT_EQ(1u, m_Fake.presentations.size());
}

TEST_P(GfxDeviceVKFrameTest, FlushInsideAPassContinuesIt)
{
    ColorRGBAf color;
    color.g = 0.5f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    ASSERT_EQ(1u, PassBuffersBegun());
    VKCommandBuffer* first = m_Device->GetCurrentCommandBuffer();
    m_Fake.renderPassesCreated.clear();
    m_Device->Flush();
    GfxDeviceVK* device = static_cast<GfxDeviceVK*>(m_Device);
    device->GetTaskExecutor()->Sync();
    // The first part is submitted, its pass begun and ended on the primary buffer; the
    // pass is open again in a new context, loading what it stored.
    EXPECT_EQ(1u, m_Fake.submissions.size());
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass"));
    EXPECT_EQ(1u, Count("vkCmdEndRenderPass"));
    EXPECT_EQ(2u, PassBuffersBegun());
    ASSERT_FALSE(m_Fake.renderPassesCreated.empty());
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_LOAD, m_Fake.renderPassesCreated.back().attachments[0].loadOp);
    EXPECT_EQ(VK_ATTACHMENT_STORE_OP_STORE, m_Fake.renderPassesCreated.back().attachments[0].storeOp);
    EXPECT_LE(0, m_Device->GetBackBufferImageIndex());
    // The device records inside the pass again, in the fresh context.
    EXPECT_EQ(GfxDeviceVKJobs::kInsideRenderPass, m_Device->GetCommandBufferState());
    ASSERT_NE(nullptr, device->GetCurrentCommandBuffer());
    EXPECT_NE(first, device->GetCurrentCommandBuffer());
    EXPECT_NE(device->GetPrimaryCommandBuffer(), device->GetCurrentCommandBuffer());
    EXPECT_EQ(VKCommandBuffer::kSecondaryInRenderPass, device->GetCurrentCommandBuffer()->GetKind());
    // A clear now lands inside the continued pass; the frame presents once.
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    EXPECT_EQ(1u, Count("vkAcquireNextImageKHR"));
    m_Device->PresentFrame();
    device->GetTaskExecutor()->Sync();
    EXPECT_EQ(2u, m_Fake.submissions.size());
    EXPECT_EQ(1u, m_Fake.presentations.size());
    EXPECT_EQ(Count("vkCmdBeginRenderPass"), Count("vkCmdEndRenderPass"));

    // Outside a pass it only submits.
    m_Device->Flush();
    device->GetTaskExecutor()->Sync();
    EXPECT_EQ(3u, m_Fake.submissions.size());
    EXPECT_EQ(GfxDeviceVKJobs::kNoCommandBuffer, m_Device->GetCommandBufferState());
    EXPECT_EQ(Count("vkCmdBeginRenderPass"), Count("vkCmdEndRenderPass"));
}

// A multisampled render texture whose colour and depth are to be stored: the colour
// resolves into its texture when the pass ends, and the depth, which has nothing to
// resolve into, stays stored.
TEST_P(GfxDeviceVKFrameTest, AMultisampledTargetsDepthStaysStoredWhenItsPassEnds)
{
    RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(191, 16, 16, 4, 1, 2, 0, 0);
    RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(192, 16, 16, 4, 1, 2, 2, 0);
    ASSERT_TRUE(color != nullptr && depth != nullptr);
    RenderTargetSetup targets;
    targets.color[0] = color;
    targets.colorCount = 1;
    targets.depth = depth;
    m_Device->SetRenderTargets(targets);
    m_Device->SetViewport(RectInt{0, 0, 16, 16});
    m_Fake.renderPassesCreated.clear();
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    m_Device->SetRenderTargets(back);

    size_t begun = 0;
    for (const auto& pass : m_Fake.renderPassesCreated)
    {
        // The passes begun (clearing here), not those made for pipelines and
        // framebuffers, which load nothing.
        ASSERT_LE(2u, pass.attachments.size());
        const VkAttachmentDescription& samples = pass.attachments[0];
        if (samples.samples != VK_SAMPLE_COUNT_4_BIT || samples.loadOp == VK_ATTACHMENT_LOAD_OP_DONT_CARE)
            continue;
        ++begun;
        ASSERT_FALSE(pass.resolves.empty());
        ASSERT_FALSE(pass.resolves[0].empty());
        EXPECT_NE(VK_ATTACHMENT_UNUSED, pass.resolves[0][0].attachment) << "the colour resolves";
        EXPECT_EQ(VK_ATTACHMENT_STORE_OP_STORE, pass.attachments[1].storeOp) << "the depth";
    }
    EXPECT_LE(1u, begun);
    m_Device->DestroyRenderSurface(color);
    m_Device->DestroyRenderSurface(depth);
}

TEST_P(GfxDeviceVKFrameTest, ATargetSwitchStoresTheDepthItsSetupWouldDiscard)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*static_cast<GfxDeviceVK*>(m_Device), parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    RenderSurfaceBase* grabbed = m_Device->CreateRenderColorSurface(195, 16, 16, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, grabbed);
    RenderTargetSetup back;
    back.color[0] = m_Device->GetBackBufferColorSurface();
    back.colorCount = 1;
    back.depth = m_Device->GetBackBufferDepthSurface();
    // A pass left for a transfer goes on loading its depth afterwards; a pass left for
    // other targets may be read by them. Both store their depth although the setup
    // says it is not needed.
    // Each case draws into a colour format of its own, so that its passes are made anew
    // and not found in the cache.
    const struct
    {
        const char* name;
        int colorFormat;
        std::function<void()> leave;
    } cases[] = {
        {"a copy out of the pass", 0, [&] { m_Device->GrabIntoRenderTexture(grabbed, 0, 0, 16, 16); }},
        {"the back buffer as target", 2, [&] { m_Device->SetRenderTargets(back); }},
    };
    for (const auto& c : cases)
    {
        RenderSurfaceBase* color = m_Device->CreateRenderColorSurface(193, 16, 16, 1, 1, 2, c.colorFormat, 0);
        RenderSurfaceBase* depth = m_Device->CreateRenderDepthSurface(194, 16, 16, 1, 1, 2, 2, 0);
        ASSERT_TRUE(color != nullptr && depth != nullptr) << c.name;
        RenderTargetSetup targets;
        targets.color[0] = color;
        targets.colorCount = 1;
        targets.depth = depth;
        targets.depthStoreAction = kStoreActionDontCare;
        m_Device->SetRenderTargets(targets);
        m_Device->SetViewport(RectInt{0, 0, 16, 16});
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, ColorRGBAf{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
        m_Device->DrawNullGeometry(0, 3, 1);
        ASSERT_TRUE(static_cast<GfxDeviceVK*>(m_Device)->GetRenderPassState()->IsInsidePass()) << c.name;
        // The pass as begun (clearing, its depth not stored) exists by now: what is made
        // from here on is the pass as it ends.
        m_Fake.renderPassesCreated.clear();
        c.leave();
        const bool stored = std::any_of(m_Fake.renderPassesCreated.begin(), m_Fake.renderPassesCreated.end(),
            [](const VulkanFake::RenderPassRecord& pass) {
                return pass.attachments.size() == 2 && pass.attachments[0].loadOp == VK_ATTACHMENT_LOAD_OP_CLEAR &&
                       pass.attachments[1].storeOp == VK_ATTACHMENT_STORE_OP_STORE;
            });
        EXPECT_TRUE(stored) << c.name;
        m_Device->SetRenderTargets(back);
        m_Device->DestroyRenderSurface(color);
        m_Device->DestroyRenderSurface(depth);
    }
    m_Device->DestroyRenderSurface(grabbed);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

// A multisampled back buffer draws into a twin of the swap chain's image and resolves
// into it within the pass.
TEST_P(GfxDeviceVKFrameTest, MultisampledBackBufferResolvesInThePass)
{
    m_Fake.imageSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    m_Window.samples = 2;
    ASSERT_TRUE(m_Device->RecreateSwapChain(m_Window));
    GfxDeviceVK* device = static_cast<GfxDeviceVK*>(m_Device);
    ASSERT_NE(nullptr, device->GetBackBufferTwin());
    EXPECT_EQ(4, m_Device->GetBackBufferColorSurface()->samples);
    EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, device->GetBackBufferTwin()->GetSamples());
    m_Fake.renderPassesCreated.clear();
    ColorRGBAf color;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    ASSERT_FALSE(m_Fake.renderPassesCreated.empty());
    EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, m_Fake.renderPassesCreated.back().attachments[0].samples);
    // The depth attachment has the drawn image's samples.
    ASSERT_NE(nullptr, device->GetBackBufferDepthImage());
    EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, device->GetBackBufferDepthImage()->GetSamples());
    size_t depthAttachments = 0;
    for (const VkAttachmentDescription& attachment : m_Fake.renderPassesCreated.back().attachments)
    {
        if (attachment.format != GetGraphicsCapsVK().depthStencilFormatVK)
            continue;
        ++depthAttachments;
        EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, attachment.samples);
    }
    EXPECT_EQ(1u, depthAttachments);
    m_Fake.imageResolves.clear();
    m_Device->PresentFrame();
    device->GetTaskExecutor()->Sync();
    EXPECT_EQ(1u, m_Fake.presentations.size());
    // Resolved into the swap chain's image before it is presented.
    ASSERT_EQ(1u, m_Fake.imageResolves.size());
    EXPECT_EQ(320u, m_Fake.imageResolves[0].extent.width);
    EXPECT_EQ(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, m_Fake.imageBarriers.back().newLayout);

    // One sample again: no twin.
    m_Window.samples = 1;
    ASSERT_TRUE(m_Device->RecreateSwapChain(m_Window));
    EXPECT_EQ(nullptr, device->GetBackBufferTwin());
    EXPECT_EQ(1, m_Device->GetBackBufferColorSurface()->samples);

    // A driver whose swap chains must not be multisampled gets one sample whatever
    // is asked.
    GetGraphicsCapsVK().swapChainFlag = true;
    m_Window.samples = 4;
    ASSERT_TRUE(m_Device->RecreateSwapChain(m_Window));
    EXPECT_EQ(nullptr, device->GetBackBufferTwin());
    EXPECT_EQ(1, m_Device->GetBackBufferColorSurface()->samples);
    GetGraphicsCapsVK().swapChainFlag = false;
}

// What each of a batch's jobs saw: the device it recorded with and the buffer it drew
// into. Job 0 finishes last: on a jobs device (in parallel with the others) it waits
// for them.
struct DrawJobLog
{
    GpuProgram* program = nullptr;
    GpuProgramParameters* parameters = nullptr;
    GfxDevice* main = nullptr;
    // Every job draws these indices too.
    GfxBuffer* sharedIndices = nullptr;
    std::latch othersDone{2};
    GfxDevice* devices[3] = {};
    VkCommandBuffer buffers[3] = {};
};

void DrawJob(void* record, void* userData)
{
    DrawJobLog& log = *static_cast<DrawJobLog*>(userData);
    const int index = int(reinterpret_cast<intptr_t>(record));
    GfxDeviceVKJobs* device = static_cast<GfxDeviceVKJobs*>(GetGfxDevice());
    const bool parallel = device != log.main;
    if (index == 0 && parallel)
        log.othersDone.wait();
    GpuProgramBindings bindings;
    bindings.programs[1] = log.program;
    bindings.parameters[1] = log.parameters;
    device->SetShadersThreadable(bindings);
    device->DrawNullGeometry(0, 10 + index, 1);
    device->DrawProceduralIndexed(log.sharedIndices, 0, 6, 1);
    log.devices[index] = device;
    VKCommandBuffer* commands = device->GetCurrentCommandBuffer();
    log.buffers[index] = commands != nullptr ? commands->GetCurrent() : VK_NULL_HANDLE;
    if (index != 0 && parallel)
        log.othersDone.count_down();
}

// A frame as a batch of jobs finds it: the device current, a program bound, the pass
// cleared and drawn into once. Answers the program, null when it cannot be made.
GpuProgram* BeginJobsFrame(GfxDeviceVK& device, GpuProgramParameters& parameters)
{
    SetRealGfxDevice(&device);
    GpuProgram* program = BindMinimalProgram(device, parameters);
    if (program == nullptr)
        return nullptr;
    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    device.Clear(kGfxClearColor | kGfxClearDepth, color, 1.0f, 0);
    device.DrawNullGeometry(0, 3, 1);
    return program;
}

// Mode 4: three jobs record in parallel, each with a jobs device of its own into a
// secondary buffer continuing the pass; the batch submits four contexts in order (the
// device's own, holding the pass's begin and its draw before the batch, then the jobs'
// in job order, though the first job finishes last), and the device goes on in the same
// pass in a new context. The pass is begun once and its secondary buffers run in one
// vkCmdExecuteCommands between its begin and end. Other modes: the jobs run on the
// device itself, one after another, and there are no jobs devices.
TEST_P(GfxDeviceVKFrameTest, ThreeJobsSubmitFourContextsInOrder)
{
    const bool parallel = GetParam() == int(kGfxThreadingNativeJobs);
    const TestJobSystem jobSystem;
    GpuProgramParameters parameters;
    GpuProgram* program = BeginJobsFrame(*m_Device, parameters);
    ASSERT_NE(nullptr, program);

    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    GfxBufferDesc indexDesc;
    indexDesc.size = sizeof(indices);
    indexDesc.target = BufferVK::kTargetIndex;
    indexDesc.stride = 2;
    GfxBuffer* sharedIndices = m_Device->CreateBuffer(indexDesc, indices);
    ASSERT_NE(nullptr, sharedIndices);

    DrawJobLog log;
    log.sharedIndices = sharedIndices;
    log.program = program;
    log.parameters = &parameters;
    log.main = m_Device;
    void* records[3] = {reinterpret_cast<void*>(intptr_t(0)), reinterpret_cast<void*>(intptr_t(1)), reinterpret_cast<void*>(intptr_t(2))};
    m_Device->ExecuteAsync(3, DrawJob, records, &log, JobWaitHandle());
    // The device's own draw after the batch.
    m_Device->DrawNullGeometry(0, 4, 1);
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(1u, Count("vkCmdDraw " + std::to_string(10 + i) + " ")) << i;
        ASSERT_NE(nullptr, log.devices[i]);
        EXPECT_EQ(parallel, log.devices[i] != m_Device) << i;
        EXPECT_EQ(parallel, static_cast<GfxDeviceVKJobs*>(log.devices[i])->IsJobsDevice()) << i;
    }
    EXPECT_EQ(1u, Count("vkCmdDraw 4 "));
    EXPECT_EQ(3u, Count("vkCmdDrawIndexed 6 1 0 0 0"));
    // One pass, begun for secondary buffers, holds every draw.
    size_t secondaryPasses = 0;
    for (const std::string& call : m_Fake.CallsSoFar())
        secondaryPasses += call.rfind("vkCmdBeginRenderPass ", 0) == 0 && call.find(" contents=1") != std::string::npos ? 1 : 0;
    EXPECT_EQ(1u, secondaryPasses);
    EXPECT_EQ(1u, Count("vkCmdBeginRenderPass "));
    EXPECT_EQ(1u, Count("vkCmdEndRenderPass "));
    if (parallel)
    {
        // The device's buffer before the batch, the jobs' in job order, the device's after.
        const std::vector<VkCommandBuffer>& executed = m_Fake.executedCommandBuffers;
        const auto at = std::find(executed.begin(), executed.end(), log.buffers[0]);
        ASSERT_TRUE(at != executed.end());
        const size_t first = size_t(at - executed.begin());
        ASSERT_LE(1u, first);
        ASSERT_LT(first + 3, executed.size());
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NE(VkCommandBuffer(VK_NULL_HANDLE), log.buffers[i]);
            EXPECT_EQ(log.buffers[i], executed[first + size_t(i)]) << i;
        }
        EXPECT_NE(log.buffers[0], log.buffers[1]);
        EXPECT_NE(log.buffers[1], log.buffers[2]);
        // All five run in the pass, in one execution right after its begin.
        const std::vector<std::string> inQueue = [this] {
            std::vector<std::string> found;
            for (const std::string& call : m_Fake.executed)
            {
                if (call.rfind("vkCmdBeginRenderPass ", 0) == 0 || call.rfind("vkCmdEndRenderPass ", 0) == 0 ||
                    call.rfind("vkCmdExecuteCommands ", 0) == 0)
                    found.push_back(call.substr(0, call.find(' ')) + call.substr(call.rfind(' ')));
            }
            return found;
        }();
        const auto begin = std::find(inQueue.begin(), inQueue.end(), "vkCmdBeginRenderPass contents=1");
        ASSERT_TRUE(begin != inQueue.end());
        ASSERT_LT(size_t(begin - inQueue.begin()) + 2, inQueue.size());
        EXPECT_EQ("vkCmdExecuteCommands count=5", *(begin + 1));
        EXPECT_EQ("vkCmdEndRenderPass " + std::string(), (begin + 2)->substr(0, 19));
        EXPECT_EQ(2u, m_Device->GetIdleJobsDeviceCount());
        // The frame is one submission of one primary buffer under one fence.
        ASSERT_EQ(1u, m_Fake.submissions.size());
        EXPECT_EQ(1u, m_Fake.submissions[0].buffers);
    }
    else
    {
        // The device's own pass buffer took every job's draws.
        EXPECT_EQ(log.buffers[0], log.buffers[1]);
        EXPECT_EQ(log.buffers[1], log.buffers[2]);
        EXPECT_EQ(0u, m_Device->GetIdleJobsDeviceCount());
    }
    EXPECT_EQ(1u, m_Fake.presentations.size());

    m_Device->DeleteBuffer(sharedIndices);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
    Destroy();
}

// What a grabbing job is given: the surface it grabs into and the program it draws with.
struct GrabJobLog
{
    RenderSurfaceBase* grabbed = nullptr;
    GpuProgram* program = nullptr;
    GpuProgramParameters* parameters = nullptr;
};

void GrabAndDrawJob(void*, void* userData)
{
    const GrabJobLog& log = *static_cast<GrabJobLog*>(userData);
    GfxDeviceVKJobs* device = static_cast<GfxDeviceVKJobs*>(GetGfxDevice());
    device->GrabIntoRenderTexture(log.grabbed, 10, 20, 16, 8);
    GpuProgramBindings bindings;
    bindings.programs[1] = log.program;
    bindings.parameters[1] = log.parameters;
    device->SetShadersThreadable(bindings);
    device->DrawNullGeometry(0, 7, 1);
}

// A job's grab of the back buffer, drawn top-down here: the job's pass ends, the
// rectangle's rows (212 to 220) are copied and the pass begins again, loading what it
// stored, for the job's draw after the grab; then the device's own draw in the same
// pass. On the device itself (other modes) the grab leaves the pass the same way.
TEST_P(GfxDeviceVKFrameTest, AJobsGrabLeavesThePassForTheCopyAndEntersItAgain)
{
    const TestJobSystem jobSystem;
    GpuProgramParameters parameters;
    GpuProgram* program = BeginJobsFrame(*m_Device, parameters);
    ASSERT_NE(nullptr, program);
    SetGfxDevice(m_Device);
    GrabJobLog log;
    log.grabbed = m_Device->CreateRenderColorSurface(91, 64, 32, 1, 1, 2, 0, 0);
    ASSERT_NE(nullptr, log.grabbed);
    log.program = program;
    log.parameters = &parameters;
    void* records[1] = {nullptr};
    m_Device->ExecuteAsync(1, GrabAndDrawJob, records, &log, JobWaitHandle());
    m_Device->DrawNullGeometry(0, 4, 1);
    m_Device->SyncPendingJobs();
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    ASSERT_LE(1u, m_Fake.imageCopies.size());
    const VkImageCopy& copy = m_Fake.imageCopies.back();
    EXPECT_EQ(10, copy.srcOffset.x);
    EXPECT_EQ(212, copy.srcOffset.y);
    EXPECT_EQ(16u, copy.extent.width);
    EXPECT_EQ(8u, copy.extent.height);

    // In the queue: the first pass's draw, its end, the copy, the pass again (loading)
    // with the job's draw after the grab and the device's.
    Names order;
    for (const std::string& call : m_Fake.executed)
    {
        for (const char* name : {"vkCmdBeginRenderPass", "vkCmdEndRenderPass", "vkCmdCopyImage ", "vkCmdDraw 3 ", "vkCmdDraw 7 ", "vkCmdDraw 4 "})
        {
            if (call.rfind(name, 0) == 0)
                order.push_back(name);
        }
    }
    EXPECT_EQ((Names{"vkCmdBeginRenderPass", "vkCmdDraw 3 ", "vkCmdEndRenderPass", "vkCmdCopyImage ", "vkCmdBeginRenderPass", "vkCmdDraw 7 ",
                  "vkCmdDraw 4 ", "vkCmdEndRenderPass"}),
        order);
    // The pass entered again clears nothing.
    ASSERT_LE(2u, m_Fake.renderPassBegins.size());
    EXPECT_EQ(0u, m_Fake.renderPassBegins.back().clearValueCount);
    m_Device->DestroyRenderSurface(log.grabbed);
    m_Device->DestroyGpuProgram(program);
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
    Destroy();
}

// The device records into worker contexts: what it draws lies in a secondary buffer
// that continues the pass, what it records outside passes in secondary buffers of
// their own. The submission replays them onto the frame's primary buffer, which holds
// the pass's begin (for secondary contents), the executions and the end, in order.
TEST_P(GfxDeviceVKFrameTest, TheDevicesCommandsArriveInSecondaryBuffersExecutedByThePrimary)
{
    SetRealGfxDevice(m_Device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(*m_Device, parameters);
    ASSERT_NE(nullptr, program);
    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
    m_Device->DrawNullGeometry(0, 3, 1);
    VKCommandBuffer* context = m_Device->GetCurrentCommandBuffer();
    ASSERT_NE(nullptr, context);
    EXPECT_NE(m_Device->GetPrimaryCommandBuffer(), context);
    EXPECT_EQ(VKCommandBuffer::kSecondaryInRenderPass, context->GetKind());
    const VkCommandBuffer drawnInto = context->GetCurrent();
    EXPECT_EQ(1u, Count("vkCmdDraw 3 1 0 0"));
    EXPECT_EQ(0u, Count("vkCmdBeginRenderPass"));

    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    Names order;
    for (const std::string& call : m_Fake.executed)
    {
        for (const char* name : {"vkCmdBeginRenderPass", "vkCmdEndRenderPass", "vkCmdExecuteCommands", "vkCmdDraw"})
        {
            if (call.rfind(name, 0) == 0)
                order.push_back(call.rfind("vkCmdBeginRenderPass", 0) == 0 ? call.substr(0, 20) + call.substr(call.rfind(' ')) : name);
        }
    }
    // The image's barrier ahead of the pass, the pass with the draw, the barrier to
    // the presentation layout after it.
    EXPECT_EQ((Names{"vkCmdExecuteCommands", "vkCmdBeginRenderPass contents=1", "vkCmdExecuteCommands", "vkCmdDraw",
                  "vkCmdEndRenderPass", "vkCmdExecuteCommands"}),
        order);
    ASSERT_EQ(3u, m_Fake.executedCommandBuffers.size());
    EXPECT_EQ(drawnInto, m_Fake.executedCommandBuffers[1]);
    // One primary buffer, with the frame's fence.
    ASSERT_EQ(1u, m_Fake.submissions.size());
    EXPECT_EQ(1u, m_Fake.submissions[0].buffers);
    EXPECT_NE(VkFence(VK_NULL_HANDLE), m_Fake.submissions[0].fence);
    // The contexts wait for their fence value in the worker in-flight list; the
    // device has none until the next frame.
    EXPECT_EQ(nullptr, m_Device->GetCurrentCommandBuffer());
    EXPECT_EQ(GfxDeviceVKJobs::kNoCommandBuffer, m_Device->GetCommandBufferState());
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

void WaitAtTheGate(void* gate)
{
    static_cast<std::latch*>(gate)->wait();
}

void CountTheJob(void*, void* userData)
{
    static_cast<std::atomic<int>*>(userData)->fetch_add(1, std::memory_order_relaxed);
}

// A batch's jobs are pending jobs of the device: SyncPendingJobs returns once every job
// has run, so a caller may free their data then (the deferred G-buffer jobs'). The jobs
// wait for a gate opened only after the batch was handed over.
// A job draws with the program its record names, as DrawJob does, and notes whether
// its device holds the batch's random-write targets.
struct RandomWriteJobLog
{
    GpuProgram* program = nullptr;
    GpuProgramParameters* parameters = nullptr;
    bool hadTargets = false;
};

void DrawWithTheTargetsJob(void*, void* userData)
{
    RandomWriteJobLog& log = *static_cast<RandomWriteJobLog*>(userData);
    GfxDeviceVKJobs* device = static_cast<GfxDeviceVKJobs*>(GetGfxDevice());
    log.hadTargets = device->HasRandomWriteTargets();
    GpuProgramBindings bindings;
    bindings.programs[1] = log.program;
    bindings.parameters[1] = log.parameters;
    device->SetShadersThreadable(bindings);
    device->DrawNullGeometry(0, 21, 1);
}

// The random-write targets set on the device before a batch are the jobs' too: a job's
// draw binds the target buffer at the program's random-write word, as the device's own
// draw does.
TEST_P(GfxDeviceVKFrameTest, JobsDrawWithTheDevicesRandomWriteTargets)
{
    const TestJobSystem jobSystem;
    // A storage buffer of the fragment stage at set 0 binding 3, random-write slot 0.
    constexpr uint32_t kTargetWord = (1u << 27) | (1u << 25) | 3u;
    GpuProgramParameters parameters;
    parameters.uavParams.push_back(GpuUAVParameter{FastPropertyName("_Written").index, int32_t(kTargetWord), 0});
    GpuProgram* program = BeginJobsFrame(*m_Device, parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    GfxBufferDesc desc;
    desc.size = 64;
    desc.stride = 4;
    desc.target = BufferVK::kTargetCompute;
    GfxBuffer* written = m_Device->CreateBuffer(desc, nullptr);
    ASSERT_NE(nullptr, written);
    m_Device->SetRandomWriteTargetBuffer(0, ComputeBufferID(written->GetDesc().computeBufferID));

    RandomWriteJobLog log;
    log.program = program;
    log.parameters = &parameters;
    void* records[1] = {};
    m_Fake.ClearCalls();
    m_Device->ExecuteAsync(1, DrawWithTheTargetsJob, records, &log, JobWaitHandle());
    m_Device->SyncPendingJobs();
    EXPECT_TRUE(log.hadTargets);
    EXPECT_EQ(1u, Count("vkCmdDraw 21 "));
    EXPECT_LE(1u, Count("vkUpdateDescriptorSets writes=1 copies=0 binding=3 type=7 buffer")) << "the target at the program's word";

    m_Device->ClearRandomWriteTargets();
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    m_Device->DeleteBuffer(written);
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
    Destroy();
}

TEST_P(GfxDeviceVKFrameTest, SyncPendingJobsWaitsForEveryJobOfTheBatch)
{
    const bool parallel = GetParam() == int(kGfxThreadingNativeJobs);
    const TestJobSystem jobSystem;
    GpuProgramParameters parameters;
    GpuProgram* program = BeginJobsFrame(*m_Device, parameters);
    ASSERT_NE(nullptr, program);

    std::latch gate(1);
    JobWaitHandle gateFence;
    ScheduleJob(gateFence, WaitAtTheGate, &gate);
    // Run one after another on the device, the jobs wait for the gate inside the call.
    if (!parallel)
        gate.count_down();
    std::atomic<int> ran{0};
    void* records[3] = {};
    m_Device->ExecuteAsync(3, CountTheJob, records, &ran, gateFence);
    if (parallel)
        gate.count_down();
    m_Device->SyncPendingJobs();
    EXPECT_EQ(3, ran.load(std::memory_order_relaxed));

    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    WaitForJobs(gateFence);
    EXPECT_EQ(3, ran.load(std::memory_order_relaxed));
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
    Destroy();
}

struct UploadJobLog
{
    std::latch taken{3};
    VKCommandBuffer* uploads[3] = {};
};

void TakeTheUploadBuffer(void* record, void* userData)
{
    UploadJobLog& log = *static_cast<UploadJobLog*>(userData);
    const int index = int(reinterpret_cast<intptr_t>(record));
    log.uploads[index] = static_cast<GfxDeviceVKJobs*>(GetGfxDevice())->GetUploadCommandBuffer();
    log.taken.count_down();
}

struct SharedBufferLog
{
    std::latch asked{3};
    DynamicVertexBuffer* dynamic[3] = {};
    GfxBuffer* defaults[3] = {};
    GfxBuffer* larger[3] = {};
};

void AskForTheSharedBuffers(void* record, void* userData)
{
    SharedBufferLog& log = *static_cast<SharedBufferLog*>(userData);
    const int index = int(reinterpret_cast<intptr_t>(record));
    GfxDevice* device = GetGfxDevice();
    log.dynamic[index] = device->GetDynamicVertexBuffer();
    log.defaults[index] = device->GetDefaultVertexBuffer(0, 1);
    // Last of all on the main device, where it grows the buffer.
    if (index == 2)
        log.larger[index] = device->GetDefaultVertexBuffer(0, 4096);
    log.asked.count_down();
}

// Jobs draw dynamic geometry and meshes without some channels from the main device's
// dynamic and default vertex buffers: a jobs device makes no buffers of its own, and
// destroying the device frees the dynamic buffer once. With zero-stride default streams
// (the device's own capability) every job reads the one-vertex buffer, whatever its
// vertex count. Without them, a default buffer too small for a job is not grown by it
// (that makes a buffer): the job gets none.
TEST_P(GfxDeviceVKFrameTest, JobsUseTheMainDevicesDynamicAndDefaultVertexBuffers)
{
    const bool parallel = GetParam() == int(kGfxThreadingNativeJobs);
    const TestJobSystem jobSystem;
    GpuProgramParameters parameters;
    GpuProgram* program = BeginJobsFrame(*m_Device, parameters);
    ASSERT_NE(nullptr, program);
    DynamicVertexBuffer* dynamic = m_Device->GetDynamicVertexBuffer();
    ASSERT_NE(nullptr, dynamic);

    for (const bool zeroStride : {true, false})
    {
        SCOPED_TRACE(zeroStride ? "zero stride" : "sized");
        GetGraphicsCaps().zeroStrideDefaultVertexStreams = zeroStride;
        GfxBuffer* defaults = m_Device->GetDefaultVertexBuffer(0, 1);
        ASSERT_NE(nullptr, defaults);
        SharedBufferLog log;
        void* records[3] = {reinterpret_cast<void*>(intptr_t(0)), reinterpret_cast<void*>(intptr_t(1)), reinterpret_cast<void*>(intptr_t(2))};
        m_Device->ExecuteAsync(3, AskForTheSharedBuffers, records, &log, JobWaitHandle());
        log.asked.wait();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(dynamic, log.dynamic[i]) << i;
            EXPECT_EQ(defaults, log.defaults[i]) << i;
        }
        if (zeroStride)
            EXPECT_EQ(defaults, log.larger[2]);
        else
            EXPECT_EQ(parallel, log.larger[2] == nullptr);
    }
    GetGraphicsCaps().zeroStrideDefaultVertexStreams = true;

    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    m_Device->SyncPendingJobs();
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
    Destroy();
}

struct DynamicDrawJobLog
{
    GpuProgram* program = nullptr;
    GpuProgramParameters* parameters = nullptr;
    VertexDeclaration* declaration = nullptr;
    VkCommandBuffer buffers[3] = {};
};

// Each job draws a chunk of 21 + 3 x index vertices from its device's dynamic buffer.
void DrawDynamicChunkJob(void* record, void* userData)
{
    DynamicDrawJobLog& log = *static_cast<DynamicDrawJobLog*>(userData);
    const int index = int(reinterpret_cast<intptr_t>(record));
    GfxDeviceVKJobs* device = static_cast<GfxDeviceVKJobs*>(GetGfxDevice());
    GpuProgramBindings bindings;
    bindings.programs[1] = log.program;
    bindings.parameters[1] = log.parameters;
    device->SetShadersThreadable(bindings);
    DynamicVertexBuffer* buffer = device->GetDynamicVertexBuffer();
    const uint32_t vertices = uint32_t(21 + 3 * index);
    ChunkHandle chunk;
    if (buffer == nullptr || !buffer->GetChunk(12, vertices, 0, 0, chunk))
        return;
    memset(chunk.vertexData, 0, 12 * vertices);
    buffer->ReleaseChunk(chunk, vertices, 0);
    buffer->DrawChunk(chunk, 1, 1, log.declaration, nullptr, 0);
    VKCommandBuffer* commands = device->GetCurrentCommandBuffer();
    log.buffers[index] = commands != nullptr ? commands->GetCurrent() : VK_NULL_HANDLE;
}

// A job's dynamic geometry is drawn into the job's own secondary buffer, not into the
// context the main device records in meanwhile.
TEST_P(GfxDeviceVKFrameTest, JobsDrawDynamicChunksIntoTheirOwnBuffers)
{
    const TestJobSystem jobSystem;
    GpuProgramParameters parameters;
    GpuProgram* program = BeginJobsFrame(*m_Device, parameters);
    ASSERT_NE(nullptr, program);
    ChannelLayout positions = {};
    positions.channels[0] = ChannelInfo{0, 0, 0, 3};
    DynamicDrawJobLog log;
    log.program = program;
    log.parameters = &parameters;
    log.declaration = m_Device->GetVertexDeclaration(positions);

    void* records[3] = {reinterpret_cast<void*>(intptr_t(0)), reinterpret_cast<void*>(intptr_t(1)), reinterpret_cast<void*>(intptr_t(2))};
    m_Device->ExecuteAsync(3, DrawDynamicChunkJob, records, &log, JobWaitHandle());
    m_Device->SyncPendingJobs();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(VkCommandBuffer(VK_NULL_HANDLE), log.buffers[i]) << i;
        const std::vector<std::string>& recorded = m_Fake.secondaryRecordings[log.buffers[i]];
        const std::string draw = "vkCmdDraw " + std::to_string(21 + 3 * i) + " ";
        size_t found = 0;
        for (const std::string& call : recorded)
            found += call.rfind(draw, 0) == 0 ? 1 : 0;
        EXPECT_EQ(1u, found) << i;
    }

    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
    Destroy();
}

// The device's upload buffer is the render thread's: it takes, begins and submits it
// while the batch runs. A job asking for one gets what the job was given (nothing here),
// never the device's, so the jobs and the device do not race on it.
TEST_P(GfxDeviceVKFrameTest, JobsNeverTakeTheDevicesUploadBuffer)
{
    const bool parallel = GetParam() == int(kGfxThreadingNativeJobs);
    const TestJobSystem jobSystem;
    GpuProgramParameters parameters;
    GpuProgram* program = BeginJobsFrame(*m_Device, parameters);
    ASSERT_NE(nullptr, program);

    UploadJobLog log;
    void* records[3] = {reinterpret_cast<void*>(intptr_t(0)), reinterpret_cast<void*>(intptr_t(1)), reinterpret_cast<void*>(intptr_t(2))};
    m_Device->ExecuteAsync(3, TakeTheUploadBuffer, records, &log, JobWaitHandle());
    // The render thread goes on with its own uploads and a submission meanwhile.
    VKCommandBuffer* own = m_Device->GetUploadCommandBuffer();
    m_Device->Flush();
    VKCommandBuffer* next = m_Device->GetUploadCommandBuffer();
    log.taken.wait();
    for (int i = 0; i < 3; ++i)
    {
        if (parallel)
            EXPECT_EQ(nullptr, log.uploads[i]) << i;
        else
            EXPECT_NE(nullptr, log.uploads[i]) << i;
    }
    EXPECT_NE(nullptr, own);
    EXPECT_NE(nullptr, next);

    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    m_Device->SyncPendingJobs();
    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
    Destroy();
}

// The rows a viewport (x, y, width, height as the fake logs it; a turned one has a
// negative height) covers, as "first-end".
std::string ViewportRows(const std::string& logged)
{
    int values[4] = {};
    if (sscanf(logged.c_str(), "%d,%d,%d,%d", &values[0], &values[1], &values[2], &values[3]) != 4)
        return "unreadable " + logged;
    const int first = std::min(values[1], values[1] + values[3]);
    const int end = std::max(values[1], values[1] + values[3]);
    return std::to_string(first) + "-" + std::to_string(end);
}

// A clear inside a partial viewport covers the rows the viewport's draws cover, in
// the target's own row order: the back buffer's (top-down, or bottom-up where
// viewports turn), a render texture made top-down, a plain one. expectedBackBufferRows:
// the rows of the viewport (10, 20, 100, 50) in the 320 x 240 back buffer.
void ExpectClearsCoverTheDrawnRows(GfxDeviceVK& device, VulkanFake& fake, const std::string& expectedBackBufferRows)
{
    SetRealGfxDevice(&device);
    SetGfxDevice(&device);
    GpuProgramParameters parameters;
    GpuProgram* program = BindMinimalProgram(device, parameters);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    constexpr uint32_t kTopDown = 0x8000;
    RenderSurfaceBase* topDown = device.CreateRenderColorSurface(61, 320, 240, 1, 1, 2, 0, kTopDown);
    RenderSurfaceBase* plain = device.CreateRenderColorSurface(62, 320, 240, 1, 1, 2, 0, 0);
    ASSERT_TRUE(topDown != nullptr && plain != nullptr);
    const struct
    {
        const char* name;
        RenderSurfaceBase* color;
        std::string rows;
    } cases[] = {
        {"back buffer", device.GetBackBufferColorSurface(), expectedBackBufferRows},
        {"render texture made top-down", topDown, "170-220"},
        {"plain render texture", plain, "20-70"},
    };
    ColorRGBAf color;
    color.r = color.g = color.b = color.a = 1.0f;
    for (const auto& c : cases)
    {
        RenderTargetSetup setup;
        setup.color[0] = c.color;
        setup.colorCount = 1;
        if (c.color == device.GetBackBufferColorSurface())
            setup.depth = device.GetBackBufferDepthSurface();
        device.SetRenderTargets(setup);
        device.SetViewport(RectInt{0, 0, 320, 240});
        device.Clear(kGfxClearColor, color, 1.0f, 0);
        device.SetViewport(RectInt{10, 20, 100, 50});
        device.DrawNullGeometry(0, 3, 1);
        std::string viewport;
        for (const std::string& call : fake.CallsSoFar())
        {
            if (call.rfind("vkCmdSetViewport", 0) == 0)
                viewport = call.substr(call.rfind(' ') + 1);
        }
        const size_t rects = fake.clearRects.size();
        device.Clear(kGfxClearColor, color, 1.0f, 0);
        ASSERT_EQ(rects + 1, fake.clearRects.size()) << c.name;
        const VkRect2D& cleared = fake.clearRects.back().rect;
        EXPECT_EQ(c.rows, ViewportRows(viewport)) << c.name;
        EXPECT_EQ(c.rows, std::to_string(cleared.offset.y) + "-" + std::to_string(cleared.offset.y + int32_t(cleared.extent.height))) << c.name;
        EXPECT_EQ(10, cleared.offset.x) << c.name;
        EXPECT_EQ(100u, cleared.extent.width) << c.name;
    }
    RenderTargetSetup back;
    back.color[0] = device.GetBackBufferColorSurface();
    back.depth = device.GetBackBufferDepthSurface();
    back.colorCount = 1;
    device.SetRenderTargets(back);
    device.PresentFrame();
    device.GetTaskExecutor()->Sync();
    device.DestroyRenderSurface(topDown);
    device.DestroyRenderSurface(plain);
    device.DestroyGpuProgram(program);
    SetGfxDevice(nullptr);
    SetRealGfxDevice(nullptr);
}

// A device without VK_KHR_depth_stencil_resolve cannot resolve a multisampled depth
// surface: it says so once, records nothing and leaves the destination as it was.
TEST_P(GfxDeviceVKFrameTest, AMultisampledDepthResolveWithoutTheExtensionIsAnErrorOnce)
{
    ClearLogMessageOnceRegistry();
    SetGfxDevice(m_Device);
    RenderSurfaceBase* multisampled = m_Device->CreateRenderDepthSurface(81, 64, 32, 4, 1, 2, 2, 0);
    RenderSurfaceBase* single = m_Device->CreateRenderDepthSurface(82, 64, 32, 1, 1, 2, 2, 0);
    ASSERT_TRUE(multisampled != nullptr && single != nullptr);
    ASSERT_EQ(VK_SAMPLE_COUNT_4_BIT, GetVKSurfaceKeyInfo(multisampled).image->GetSamples());
    LogCapture log;
    const size_t copies = m_Fake.imageCopies.size();
    m_Device->ResolveDepthIntoTexture(multisampled, single, 0);
    m_Device->ResolveDepthIntoTexture(multisampled, single, 0);
    m_Device->PresentFrame();
    m_Device->GetTaskExecutor()->Sync();
    EXPECT_EQ(1u, log.CountMessages("ResolveDepthIntoTexture: this Vulkan device cannot resolve multisampled depth (it lacks "
                                    "VK_KHR_depth_stencil_resolve); the destination keeps its contents"));
    EXPECT_EQ(copies, m_Fake.imageCopies.size());
    EXPECT_EQ(0u, Count("vkCmdBeginRenderPass"));
    m_Device->DestroyRenderSurface(multisampled);
    m_Device->DestroyRenderSurface(single);
    SetGfxDevice(nullptr);
}

// Without VK_KHR_maintenance1 the back buffer's rows run top-down.
TEST_P(GfxDeviceVKFrameTest, AClearInAPartialViewportCoversTheRowsItsDrawsCover)
{
    ExpectClearsCoverTheDrawnRows(*m_Device, m_Fake, "170-220");
}

// Waits on a fence between its reset and the submission that carries it, in the
// driver's call order (the submission thread writes the fence while it submits).
std::vector<std::string> WaitsOnUnsubmittedFences(const std::vector<std::string>& calls)
{
    std::map<std::string, bool> submitted;
    std::vector<std::string> early;
    for (const std::string& call : calls)
    {
        const auto fenceOf = [&call](const char* prefix) {
            return call.rfind(prefix, 0) == 0 ? call.substr(strlen(prefix), call.find(' ', strlen(prefix)) - strlen(prefix)) : std::string();
        };
        if (std::string fence = fenceOf("vkResetFences "); !fence.empty())
            submitted[fence] = false;
        else if (call.rfind("vkQueueSubmit ", 0) == 0 && call.find(" fence=") != std::string::npos)
            submitted[call.substr(call.find(" fence=") + 7)] = true;
        else if (std::string waited = fenceOf("vkWaitForFences "); !waited.empty() && submitted.count(waited) != 0 && !submitted[waited])
            early.push_back(call);
    }
    return early;
}

// With native graphics jobs the submission thread hands the fences to the queue. Held
// at a latch, it has submitted none of the frame's: the submissions the device makes
// meanwhile wait on none of them, and once it runs again every fence is waited on only
// after the queue took it.
TEST_P(GfxDeviceVKFrameTest, TheDeviceWaitsOnNoFenceTheQueueHasNotTaken)
{
    if (GetParam() != int(kGfxThreadingNativeJobs))
        GTEST_SKIP() << "only the submission thread submits later than the device";
    VKTaskExecutor* executor = static_cast<GfxDeviceVK*>(m_Device)->GetTaskExecutor();
    executor->Sync();
    Semaphore latch;
    executor->WaitOnSemaphore(&latch);
    m_Device->Flush();
    m_Device->Flush();
    EXPECT_EQ(std::vector<std::string>{}, WaitsOnUnsubmittedFences(m_Fake.CallsSoFar()));
    latch.Signal();
    for (int i = 0; i < 6; ++i)
        m_Device->Flush();
    executor->Sync();
    EXPECT_EQ(std::vector<std::string>{}, WaitsOnUnsubmittedFences(m_Fake.CallsSoFar()));
    EXPECT_LT(0u, Count("vkWaitForFences"));
}

INSTANTIATE_TEST_SUITE_P(Modes, GfxDeviceVKFrameTest, ::testing::Values(int(kGfxThreadingDirect), int(kGfxThreadingNativeJobs)));

class GfxDeviceVKBottomUpTest : public GfxDeviceVKFrameTest
{
protected:
    GfxDeviceVKBottomUpTest() { m_NegativeViewports = true; }
};

// Where viewports can turn around, the back buffer's rows run bottom-up as a render
// texture's: draws get a viewport turned upside down over the engine's rectangle (the
// scissor as given), read-backs take the rows as they lie, and the present turns the
// picture upright into the swap chain's image, texel for pixel.
TEST_P(GfxDeviceVKBottomUpTest, TheBackBufferIsDrawnBottomUpAndTurnedAtPresent)
{
    SetRealGfxDevice(m_Device);
    ASSERT_NE(nullptr, m_Device->GetSwapChain());
    EXPECT_TRUE(m_Device->GetSwapChain()->DrawsBottomUp());
    const uint32_t module[7] = {0x07230203u, 0x00010000u, 0u, 4u, 0u, (2u << 16) | 17u, 1u};
    dynamic_array<uint8_t> code;
    ASSERT_TRUE(SmolvEncode(module, 7, code));
    dynamic_array<uint8_t> blob;
    blob.resize_initialized(44, uint8_t(0));
    const uint32_t entries[4] = {44u, uint32_t(code.size()), 44u, uint32_t(code.size())};
    memcpy(&blob[4], entries, sizeof(entries));
    blob.insert(blob.end(), code.begin(), code.end());
    GpuProgramParameters parameters;
    CreateGpuProgramArgs args;
    args.parameters = &parameters;
    GpuProgram* program = m_Device->CreateGpuProgram(25, blob, args);
    ASSERT_TRUE(program != nullptr && program->IsSupported());
    dynamic_array<uint8_t> stream;
    GpuParameterStreamWriter writer(stream);
    writer.Empty(0);
    GpuProgramBindings bindings;
    bindings.programs[1] = program;
    bindings.programs[2] = program;
    bindings.parameters[1] = &parameters;
    bindings.streams[1] = stream.data();
    m_Device->SetShadersThreadable(bindings);

    const auto lastRectangle = [this](const std::string& command) {
        std::string found;
        for (const std::string& call : m_Fake.CallsSoFar())
        {
            if (call.rfind(command, 0) == 0)
                found = call.substr(call.rfind(' ') + 1);
        }
        return found;
    };
    m_Device->SetViewport(RectInt{10, 20, 100, 50});
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ("10,70,100,-50", lastRectangle("vkCmdSetViewport"));
    EXPECT_EQ("10,20,100,50", lastRectangle("vkCmdSetScissor"));
    m_Device->SetScissorRect(RectInt{0, 5, 20, 300});
    m_Device->DrawNullGeometry(0, 3, 1);
    EXPECT_EQ("0,5,20,300", lastRectangle("vkCmdSetScissor"));
    m_Device->DisableScissor();

    uint8_t pixels[4 * 3 * 4];
    ImageReference destination(4, 3, 4 * 4, TextureFormat(4), pixels);
    const size_t copiesBefore = m_Fake.bufferImageCopies.size();
    ASSERT_TRUE(m_Device->ReadbackImage(destination.AsPixelBuffer(), 10, 20, 4, 3, 0, 0));
    ASSERT_EQ(copiesBefore + 1, m_Fake.bufferImageCopies.size());
    EXPECT_EQ(10, m_Fake.bufferImageCopies.back().imageOffset.x);
    EXPECT_EQ(20, m_Fake.bufferImageCopies.back().imageOffset.y);

    const size_t blitsBefore = m_Fake.imageBlits.size();
    m_Device->PresentFrame();
    ASSERT_EQ(blitsBefore + 1, m_Fake.imageBlits.size());
    const VkImageBlit& blit = m_Fake.imageBlits.back();
    EXPECT_EQ(240, blit.srcOffsets[0].y);
    EXPECT_EQ(0, blit.srcOffsets[1].y);
    EXPECT_EQ(320, blit.srcOffsets[1].x);
    EXPECT_EQ(0, blit.dstOffsets[0].y);
    EXPECT_EQ(240, blit.dstOffsets[1].y);
    EXPECT_EQ(VK_FILTER_NEAREST, m_Fake.blitFilters.back());

    m_Device->DestroyGpuProgram(program);
    SetRealGfxDevice(nullptr);
}

TEST_P(GfxDeviceVKBottomUpTest, AClearInAPartialViewportCoversTheRowsItsDrawsCover)
{
    ExpectClearsCoverTheDrawnRows(*m_Device, m_Fake, "20-70");
}

INSTANTIATE_TEST_SUITE_P(Modes, GfxDeviceVKBottomUpTest, ::testing::Values(int(kGfxThreadingDirect), int(kGfxThreadingNativeJobs)));

class GfxDeviceVKNonCoherentTest : public GfxDeviceVKFrameTest
{
protected:
    GfxDeviceVKNonCoherentTest() { m_NonCoherentHostMemory = true; }
};

// The ranges written into the upload rings are flushed with the submission that reads
// them; a new frame starts with none left over from the frames before (with the
// submission thread they are kept for it until the frame's start).
TEST_P(GfxDeviceVKNonCoherentTest, AFrameStartsWithNoRangesLeftToFlush)
{
    ComputeBufferID constantIds[1] = {};
    const uint32_t constantSizes[1] = {16};
    m_Device->CreateComputeConstantBuffers(1, constantSizes, constantIds);
    const uint8_t constants[16] = {1, 2, 3};
    const uint32_t offsets[1] = {0};
    const int32_t bindings[1] = {0};
    for (int frame = 0; frame < 3; ++frame)
    {
        ColorRGBAf color;
        color.r = color.g = color.b = color.a = 1.0f;
        m_Device->Clear(kGfxClearColor, color, 1.0f, 0);
        EXPECT_EQ(0u, m_Device->GetFlushList().GetPendingCount()) << frame;
        m_Device->UpdateComputeConstantBuffers(1, constantIds, 1u, constants, constantSizes, offsets, bindings);
        EXPECT_LE(1u, m_Device->GetFlushList().GetPendingCount()) << frame;
        m_Device->PresentFrame();
        m_Device->GetTaskExecutor()->Sync();
    }
    EXPECT_LE(1u, Count("vkFlushMappedMemoryRanges"));
}

INSTANTIATE_TEST_SUITE_P(Modes, GfxDeviceVKNonCoherentTest, ::testing::Values(int(kGfxThreadingDirect), int(kGfxThreadingNativeJobs)));

TEST(GfxDeviceVKSamples, BackBufferSampleCounts)
{
    const VkSampleCountFlags oneAndFour = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    const VkSampleCountFlags upToFour = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT;
    const struct
    {
        int32_t requested;
        VkSampleCountFlags supported;
        int32_t chosen;
    } cases[] = {{0, upToFour, 1}, {1, upToFour, 1}, {2, oneAndFour, 4}, {8, upToFour, 4}, {4, upToFour, 4}, {2, upToFour, 2},
        {8, VK_SAMPLE_COUNT_1_BIT, 1}, {3, upToFour, 2}, {2, VK_SAMPLE_COUNT_1_BIT, 1}};
    for (const auto& test : cases)
        EXPECT_EQ(test.chosen, ChooseBackBufferSampleCount(test.requested, test.supported)) << test.requested << " of " << test.supported;
}
}
