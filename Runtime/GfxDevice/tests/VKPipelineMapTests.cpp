#include "Runtime/GfxDevice/DeferredDelete.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsState.h"
#include "Runtime/GfxDevice/vulkan/VKPipelineMap.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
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
        m_Program.stages[VKPipelineProgramInfo::kVertexStage].module = reinterpret_cast<VkShaderModule>(uintptr_t(0x51));
    }

    void TearDown() override
    {
        ProcessDeferredDeletes();
        ProcessDeferredDeletes();
    }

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

TEST_F(VKPipelineMapTest, OnePipelinePerKeyAcrossGrowth)
{
    VKPipelineMap map;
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
        EXPECT_EQ(pipelines[i], map.FindOrCreate(Key(i), m_Context)) << i;
    }
    EXPECT_EQ(17, m_Fake.graphicsPipelinesCreated);
    // The pipeline was described from the key.
    EXPECT_FLOAT_EQ(-16.0f, m_Fake.lastPipelineDepthBias);
    EXPECT_EQ(1u, m_Fake.lastPipelineInfo.stageCount);
    map.DestroyPipelines(VulkanFake::DeviceHandle());
    EXPECT_EQ(0, m_Fake.livePipelines);
}

TEST_F(VKPipelineMapTest, AFailedCreationIsKeptAndReportedOnce)
{
    VKPipelineMap map;
    m_Fake.graphicsPipelineResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    LogCapture capture;
    EXPECT_EQ(VK_NULL_HANDLE, map.FindOrCreate(Key(0), m_Context));
    m_Fake.graphicsPipelineResult = VK_SUCCESS;
    EXPECT_EQ(VK_NULL_HANDLE, map.FindOrCreate(Key(0), m_Context));
    ASSERT_EQ(1u, capture.Printed().size());
    EXPECT_EQ("Vulkan: could not create a pipeline object [-2]\n", capture.Printed()[0]);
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
        while (ready.load() < 2)
        {
        }
        answers[index] = map.FindOrCreate(Key(7), m_Context);
    };
    std::thread first(ask, 0);
    std::thread second(ask, 1);
    first.join();
    second.join();
    EXPECT_NE(VK_NULL_HANDLE, answers[0]);
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(1, m_Fake.graphicsPipelinesCreated);
    map.DestroyPipelines(VulkanFake::DeviceHandle());
}
} // namespace
