/*
 * Checks the table that turns a pipeline key into a Vulkan pipeline, creating it on first request
 * and returning the same one afterwards. Most of the tests use a scripted driver, whose counters
 * and last recorded description show how often a pipeline was made and from what. Two of them run
 * threads against one map, to cover simultaneous requests for a key and lookups during growth. The
 * last test repeats the path on the lavapipe software driver, with a small shader module and
 * render pass keys filled in by hand. Every test calls DestroyPipelines itself before its map goes
 * out of scope.
 */
#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsState.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineMap.h"
#include "Runtime/GfxDevice/vulkan/VKSpecializationConstants.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Pipeline maps over the scripted driver, with keys that differ in their depth bias.
class VKPipelineMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.SupportEveryFormat();
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Context.device = VulkanFake::DeviceHandle();
        m_Context.deviceInfo = &m_DeviceInfo;
        // An arbitrary non-null handle that makes the vertex stage present. The scripted driver
        // gets no shader code, and the growth test expects exactly this one stage in the
        // description.
        m_Program.stages[VKPipelineProgramInfo::kVertexStage].module = reinterpret_cast<VkShaderModule>(uintptr_t(0x51));
    }

    void TearDown() override
    {
        // Runs after the test body, when its maps are gone, but before the fixture's members are
        // destroyed, so the scripted driver still exists while queued objects are released.
        ProcessDeferredDeletes();
        ProcessDeferredDeletes();
    }

    // Equal indices give equal keys and different indices differ in the bias alone. The key stores
    // the addresses of the fixture's program and raster state, so it is valid only while the
    // fixture lives.
    GraphicsPipelineKey Key(int index) const
    {
        GraphicsPipelineKey key;
        key.program = &m_Program;
        key.globalDepthBias = float(index);
        // A raster state, so that the bias reaches the description.
        key.raster = &m_Raster;
        return key;
    }

    VulkanFake m_Fake;
    VKPipelineDeviceInfo m_DeviceInfo;
    VKPipelineCreationContext m_Context;
    VKPipelineProgramInfo m_Program;
    DeviceRasterState m_Raster = {};
};

TEST_F(VKPipelineMapTest, EachPipelineGetsTheConstantsOfItsKeysMask)
{
    // Two constants of the vertex stage ("true" in base64, escaped as parameter names).
    VKSpecializationConstants constants;
    // The low bits number the constants 0 and 1, and that number is both the mask bit that
    // switches a constant on and its place in the data handed to the driver.
    const VKSpecializationConstantSource sources[] = {{"dHJ1ZQXCXC", 0 | (1u << 26)}, {"dHJ1ZQXCXC", 1 | (1u << 26)}};
    ASSERT_TRUE(constants.Setup(sources, 2));
    constants.AttachToStages(m_Program.stages);
    m_Program.specialization = &constants;

    VKPipelineMap map;
    struct Case
    {
        // Bit 0 belongs to the first constant and bit 1 to the second, so 0b10 yields {0, 1} for
        // the program's part of the data.
        uint64_t mask;
        bool rowsTurned;
        // The program's constants, then the device's row order.
        std::vector<uint32_t> data;
    };
    // The last two cases share a mask and differ only in the row order flag. That flag has to be
    // part of the key as well as of the data, or the fourth request would return the third
    // pipeline.
    const Case cases[] = {{0b10, false, {0, 1, 0}}, {0b01, false, {1, 0, 0}}, {0b11, false, {1, 1, 0}}, {0b11, true, {1, 1, 1}}};
    for (const Case& c : cases)
    {
        GraphicsPipelineKey key = Key(0);
        key.specializationMask = c.mask;
        if (c.rowsTurned)
            key.flags |= GraphicsPipelineKey::kProjectionInvertedBit;
        EXPECT_NE(VK_NULL_HANDLE, map.FindOrCreate(key, m_Context));
        EXPECT_EQ(m_Fake.lastSpecializationData, c.data) << c.mask;
    }
    // One creation per case: had two of the keys been taken for equal, the count would be lower
    // and the data of the earlier pipeline would still be recorded.
    EXPECT_EQ(4, m_Fake.graphicsPipelinesCreated);
    map.DestroyPipelines(m_Context.device);
}

TEST_F(VKPipelineMapTest, OnePipelinePerKeyAcrossGrowth)
{
    VKPipelineMap map;
    // The table starts with 32 buckets and takes 16 keys, half of that, without growing. The 17th
    // doubles it to 64.
    EXPECT_EQ(32u, map.GetBucketCount());
    std::vector<VkPipeline> pipelines;
    for (int i = 0; i < 16; ++i)
        pipelines.push_back(map.FindOrCreate(Key(i), m_Context));
    EXPECT_EQ(32u, map.GetBucketCount());
    // The 17th key grows the table; the first sixteen keep their pipelines.
    pipelines.push_back(map.FindOrCreate(Key(16), m_Context));
    EXPECT_EQ(64u, map.GetBucketCount());
    EXPECT_EQ(17u, map.GetCount());
    for (int i = 0; i < 17; ++i)
    {
        EXPECT_NE(VK_NULL_HANDLE, pipelines[i]);
        // These requests come after the growth, so they show that the rehashed table still finds
        // the old entries. The count below stays at 17 because none of them creates anything.
        EXPECT_EQ(pipelines[i], map.FindOrCreate(Key(i), m_Context)) << i;
    }
    EXPECT_EQ(17, m_Fake.graphicsPipelinesCreated);
    // The pipeline was described from the key.
    EXPECT_FLOAT_EQ(-16.0f, m_Fake.lastPipelineDepthBias);
    EXPECT_EQ(1u, m_Fake.lastPipelineInfo.stageCount);
    map.DestroyPipelines(VulkanFake::DeviceHandle());
    // Shows that pipelines made before the growth were carried over and destroyed along with the
    // later one.
    EXPECT_EQ(0, m_Fake.livePipelines);
}

TEST_F(VKPipelineMapTest, AFailedCreationIsKeptAndReportedOnce)
{
    VKPipelineMap map;
    m_Fake.graphicsPipelineResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    LogCapture capture;
    EXPECT_EQ(VK_NULL_HANDLE, map.FindOrCreate(Key(0), m_Context));
    // The driver would succeed from here on, so a null answer to the second request can only come
    // from the stored failure. Without storing it, a broken pipeline would be tried and reported
    // again on every draw that uses it.
    m_Fake.graphicsPipelineResult = VK_SUCCESS;
    EXPECT_EQ(VK_NULL_HANDLE, map.FindOrCreate(Key(0), m_Context));
    ASSERT_EQ(1u, capture.Printed().size());
    // -2 is the numeric value of VK_ERROR_OUT_OF_DEVICE_MEMORY.
    EXPECT_EQ("Vulkan: could not create a pipeline object [-2]\n", capture.Printed()[0]);
    // The stored failure belongs to its key and doesn't block others. The map now holds a null
    // entry beside a real one, and DestroyPipelines has to cope with both.
    EXPECT_NE(VK_NULL_HANDLE, map.FindOrCreate(Key(1), m_Context));
    map.DestroyPipelines(VulkanFake::DeviceHandle());
    EXPECT_EQ(0, m_Fake.livePipelines);
}

TEST_F(VKPipelineMapTest, TwoThreadsAskingForOneKeyGetOnePipeline)
{
    VKPipelineMap map;
    std::atomic<int> ready{0};
    VkPipeline answers[2] = {};
    auto ask = [&](int index) {
        ready.fetch_add(1);
        // Spins until both threads have arrived, so that they ask at nearly the same moment and
        // have a chance to miss together.
        while (ready.load() < 2)
        {
        }
        // Each thread writes a slot of its own and the slots are read after both joins, so the
        // answers need no lock.
        answers[index] = map.FindOrCreate(Key(7), m_Context);
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    EXPECT_NE(VK_NULL_HANDLE, answers[0]);
    EXPECT_EQ(answers[0], answers[1]);
    // Equal answers alone would not be enough: the loser of the race might have made a second
    // pipeline and thrown it away.
    EXPECT_EQ(1, m_Fake.graphicsPipelinesCreated);
    map.DestroyPipelines(VulkanFake::DeviceHandle());
}
// Graphics jobs look known keys up without the lock while another thread adds new
// ones: an addition must never write a slot a reader is comparing (the thread
// sanitizer run reports the race an insert in place makes).
TEST_F(VKPipelineMapTest, LookupsOfKnownKeysRunBesideAdditions)
{
    VKPipelineMap map;
    // Added before the readers start, so their requests always concern a key that is already
    // present.
    const VkPipeline known = map.FindOrCreate(Key(0), m_Context);
    ASSERT_NE(VK_NULL_HANDLE, known);
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::atomic<int> mismatches{0};
    auto look = [&] {
        started.fetch_add(1);
        // The acquire load pairs with the release store below, which ends the loop.
        while (!stop.load(std::memory_order_acquire))
            if (map.FindOrCreate(Key(0), m_Context) != known)
                mismatches.fetch_add(1);
    };
    std::thread first(look);
    std::thread second(look);
    // Waits until both readers are running, so that the additions really overlap with lookups.
    while (started.load() < 2)
    {
    }
    // With the known key this makes 41 entries, well past the 17 at which the table grows, so the
    // readers also look up while it is being replaced.
    for (int i = 1; i <= 40; ++i)
        EXPECT_NE(VK_NULL_HANDLE, map.FindOrCreate(Key(i), m_Context));
    stop.store(true, std::memory_order_release);
    first.join();
    second.join();
    // Mismatches are counted in the reader threads and judged here, after the joins.
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(41u, map.GetCount());
    EXPECT_EQ(41, m_Fake.graphicsPipelinesCreated);
    map.DestroyPipelines(VulkanFake::DeviceHandle());
}
} // namespace

#include "Runtime/GfxDevice/vulkan/GfxDeviceVK.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"
#include "Runtime/memory/Allocation.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// A vertex stage writing a constant position: the smallest module a pipeline takes.
const uint32_t kConstantPositionVertex[] = {
    0x07230203u, 0x00010000u, 0u, 12u, 0u,
    (2u << 16) | 17u, 1u,                                      // OpCapability Shader
    (3u << 16) | 14u, 0u, 1u,                                  // OpMemoryModel Logical GLSL450
    (6u << 16) | 15u, 0u, 1u, 0x6E69616Du, 0u, 2u,             // OpEntryPoint Vertex %1 "main" %2
    (4u << 16) | 71u, 2u, 11u, 0u,                             // OpDecorate %2 BuiltIn Position
    (2u << 16) | 19u, 3u,                                      // %3 = OpTypeVoid
    (3u << 16) | 33u, 4u, 3u,                                  // %4 = OpTypeFunction %3
    (3u << 16) | 22u, 5u, 32u,                                 // %5 = OpTypeFloat 32
    (4u << 16) | 23u, 6u, 5u, 4u,                              // %6 = OpTypeVector %5 4
    (4u << 16) | 32u, 7u, 3u, 6u,                              // %7 = OpTypePointer Output %6
    (4u << 16) | 59u, 7u, 2u, 3u,                              // %2 = OpVariable %7 Output
    (4u << 16) | 43u, 5u, 8u, 0u,                              // %8 = OpConstant %5 0.0
    (4u << 16) | 43u, 5u, 9u, 0x3F800000u,                     // %9 = OpConstant %5 1.0
    (7u << 16) | 44u, 6u, 10u, 8u, 8u, 8u, 9u,                 // %10 = OpConstantComposite %6 ...
    (5u << 16) | 54u, 3u, 1u, 0u, 4u,                          // %1 = OpFunction %3 None %4
    (2u << 16) | 248u, 11u,                                    // OpLabel
    (3u << 16) | 62u, 2u, 10u,                                 // OpStore %2 %10
    (1u << 16) | 253u,                                         // OpReturn
    (1u << 16) | 56u,                                          // OpFunctionEnd
};

// Pipelines described from keys are accepted by lavapipe under the validation layer:
// a blended colour pass, a depth-only pass with a reversed less-equal test, and
// vertex input the stage does not read.
TEST(VKPipelineMapOnLavapipe, DescribedPipelinesValidate)
{
    LavapipeScope lavapipe;
    GfxDevice* device = lavapipe.CreateDevice();
    ASSERT_NE(nullptr, device);
    GfxDeviceVK& vk = lavapipe.Device();
    const VkDevice handle = vk.GetContext()->device;

    VkShaderModuleCreateInfo moduleInfo = {};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // codeSize is in bytes although the code is an array of 32-bit words, so the plain sizeof is
    // right.
    moduleInfo.codeSize = sizeof(kConstantPositionVertex);
    moduleInfo.pCode = kConstantPositionVertex;
    VkShaderModule module = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, g_Vulkan.vkCreateShaderModule(handle, &moduleInfo, nullptr, &module));
    // Left empty because the shader uses no descriptors and no push constants.
    VkPipelineLayoutCreateInfo layoutInfo = {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, g_Vulkan.vkCreatePipelineLayout(handle, &layoutInfo, nullptr, &layout));

    VKPipelineProgramInfo program;
    program.stages[VKPipelineProgramInfo::kVertexStage].stage = VK_SHADER_STAGE_VERTEX_BIT;
    program.stages[VKPipelineProgramInfo::kVertexStage].module = module;
    program.stages[VKPipelineProgramInfo::kVertexStage].pName = "main";
    program.layout = layout;

    // The map gets its render passes from this cache by the key's pass description, so it has to
    // outlive the map's use of the context.
    RenderPassCacheVK passes(handle);
    VKPipelineDeviceInfo deviceInfo;
    deviceInfo.physicalDevice = vk.GetContext()->physicalDevice;
    VKPipelineCreationContext context;
    context.device = handle;
    context.renderPasses = &passes;
    context.deviceInfo = &deviceInfo;

    DeviceBlendState blend = {};
    for (GfxBlendTargetDesc& target : blend.sourceState.renderTarget)
        target = GfxBlendTargetDesc{0xF, 5, 10, 1, 0, 0, 0, 0};
    DeviceDepthState depth = {};
    depth.sourceState = GfxDepthState{1, 4};
    DeviceRasterState raster = {};
    raster.sourceState = GfxRasterState{2, 1, 1.0f, 1};
    ChannelLayout channels = {};
    channels.channels[0] = ChannelInfo{0, 0, 0, 3};

    GraphicsPipelineKey colorKey;
    colorKey.program = &program;
    colorKey.blend = &blend;
    colorKey.raster = &raster;
    const uint32_t strides[] = {12};
    // The module declares an output variable and no inputs, so this stream is the vertex input
    // that the stage doesn't read.
    colorKey.SetVertexStreams(strides, 1, &channels);
    colorKey.renderPass.bytes[0] = 1;
    // A key keeps a format in one byte. Both formats used here fit: VK_FORMAT_R8G8B8A8_UNORM is 37
    // and VK_FORMAT_D32_SFLOAT is 126.
    colorKey.renderPass.Attachment(0)[0] = uint8_t(VK_FORMAT_R8G8B8A8_UNORM);
    colorKey.renderPass.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
    colorKey.renderPass.Subpass(0)[0] = 1;
    // This range has to hold kNone explicitly, since zero is itself a valid attachment index.
    memset(colorKey.renderPass.Subpass(0) + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);

    GraphicsPipelineKey depthKey;
    depthKey.program = &program;
    // No blend or raster state is set, so this key also covers a description made with those
    // pointers left at their defaults.
    depthKey.depth = &depth;
    depthKey.primitiveType = 2;
    depthKey.renderPass.bytes[0] = 1;
    depthKey.renderPass.Attachment(0)[0] = uint8_t(VK_FORMAT_D32_SFLOAT);
    depthKey.renderPass.Attachment(0)[1] = RenderPassKeyVK::kDepthBit;
    depthKey.renderPass.bytes[RenderPassKeyVK::kSubpassCountAt] = 1;
    depthKey.renderPass.Subpass(0)[2] = 0x80;
    depthKey.renderPass.Subpass(0)[39] = 0;
    memset(depthKey.renderPass.Subpass(0) + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);

    VKPipelineMap map;
    const VkPipeline color = map.FindOrCreate(colorKey, context);
    const VkPipeline depthOnly = map.FindOrCreate(depthKey, context);
    EXPECT_NE(VK_NULL_HANDLE, color);
    EXPECT_NE(VK_NULL_HANDLE, depthOnly);
    // A repeated request must find the entry by comparing the whole key, including the hand-filled
    // render pass bytes.
    EXPECT_EQ(color, map.FindOrCreate(colorKey, context));
    // The pipelines go before the render passes, layout and module they were made from, and all of
    // them before Finish, while the device handle is still valid.
    map.DestroyPipelines(handle);
    passes.Destroy();
    g_Vulkan.vkDestroyPipelineLayout(handle, layout, nullptr);
    g_Vulkan.vkDestroyShaderModule(handle, module, nullptr);
    lavapipe.Finish();
    // The text searched for is the map's own message for a refused pipeline, the one
    // AFailedCreationIsKeptAndReportedOnce pins down.
    for (const std::string& line : lavapipe.Log().Printed())
        EXPECT_EQ(std::string::npos, line.find("could not create")) << line;
}
} // namespace
