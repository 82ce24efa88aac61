/*
 * Checks how a compute program builds its pipeline over a scripted driver. CreateModule comes
 * first and may be refused; the pipeline layout is made from the descriptor state passed to the
 * first GetPipeline call, and later calls reuse it whatever they bind. The descriptor set layouts
 * come from a provider shared with the fixture, which must outlive the programs and have none left
 * in the end.
 */
#include "Runtime/GfxDevice/vulkan/ComputeProgramVK.h"

#include "Runtime/GfxDevice/vulkan/VKDescriptorSetProvider.h"
#include "Runtime/GfxDevice/vulkan/VKDescriptorState.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
// Compute programs over the scripted driver.
class ComputeProgramVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Provider = new VKDescriptorSetProvider(VulkanFake::DeviceHandle());
    }

    void TearDown() override
    {
        // Read before the provider is deleted: a count above zero means a program did not give its
        // set layouts back.
        EXPECT_EQ(0u, m_Provider->GetLayoutCount());
        delete m_Provider;
        EXPECT_EQ(0, m_Fake.liveShaderModules);
        EXPECT_EQ(0, m_Fake.livePipelineLayouts);
        EXPECT_EQ(0, m_Fake.livePipelines);
    }

    // A word of set s, binding b, used by the compute stage (no stage bits).
    static uint32_t Word(uint32_t set, uint32_t binding) { return (set << 16) | binding; }

    // Wraps a made-up number as a view handle. It is good for telling bindings apart, not for use
    // with a real driver.
    static VkDescriptorImageInfo Image(uintptr_t view)
    {
        VkDescriptorImageInfo info = {};
        info.imageView = reinterpret_cast<VkImageView>(view);
        info.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        return info;
    }

    const uint32_t m_Code[5] = {0x07230203u, 0x00010000u, 0u, 1u, 0u};
    VulkanFake m_Fake;
    VKDescriptorSetProvider* m_Provider = nullptr;
};

TEST_F(ComputeProgramVKTest, FirstDispatchBindingsFixTheLayouts)
{
    ComputeProgramVK* program = new ComputeProgramVK(VulkanFake::DeviceHandle(), m_Code, sizeof(m_Code));
    ASSERT_TRUE(program->CreateModule());
    EXPECT_EQ(0u, m_Fake.pipelineLayoutsCreated.size()); // nothing before the first dispatch

    VKDescriptorState state(VK_PIPELINE_BIND_POINT_COMPUTE);
    state.BindStorageImage(Word(0, 0), Image(0x10));
    // Set 1 is skipped on purpose. A pipeline layout lists its sets by position, so the gap has to
    // be filled with a layout of no bindings for set 2 to keep its number.
    state.BindTexture(Word(2, 3), Image(0x20));
    const VkPipeline pipeline = program->GetPipeline(state, *m_Provider);
    ASSERT_NE(VK_NULL_HANDLE, pipeline);
    ASSERT_EQ(1u, m_Fake.pipelineLayoutsCreated.size());
    const std::vector<VkDescriptorSetLayout>& sets = m_Fake.pipelineLayoutsCreated[0].sets;
    ASSERT_EQ(3u, sets.size()); // sets 0 and 2: three layouts, set 1 the empty one
    EXPECT_NE(VK_NULL_HANDLE, sets[0]);
    EXPECT_NE(VK_NULL_HANDLE, sets[1]);
    EXPECT_NE(VK_NULL_HANDLE, sets[2]);
    ASSERT_NE(nullptr, program->GetLayout().sets[1]);
    EXPECT_EQ(0u, program->GetLayout().sets[1]->GetKey().count);
    // -1 marks a binding that the layout does not have; used ones hold their descriptor type.
    EXPECT_EQ(-1, program->GetLayout().types[1][0]);
    EXPECT_EQ(int32_t(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE), program->GetLayout().types[0][0]);
    EXPECT_EQ(int32_t(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER), program->GetLayout().types[2][3]);
    EXPECT_EQ(m_Fake.lastComputePipelineLayout, program->GetLayout().pipelineLayout);

    // Other bindings later: the same pipeline, nothing made anew.
    VKDescriptorState other(VK_PIPELINE_BIND_POINT_COMPUTE);
    // Set 3 is not part of the layout fixed above. The program still answers its existing
    // pipeline, so the bindings of the first dispatch have to cover what the shader uses.
    other.BindStorageImage(Word(3, 1), Image(0x30));
    EXPECT_EQ(pipeline, program->GetPipeline(other, *m_Provider));
    EXPECT_EQ(1, m_Fake.computePipelinesCreated);
    EXPECT_EQ(1u, m_Fake.pipelineLayoutsCreated.size());

    // Destruction waits for the device before it destroys anything.
    m_Fake.calls.clear();
    delete program;
    ASSERT_FALSE(m_Fake.calls.empty());
    EXPECT_EQ("vkDeviceWaitIdle", m_Fake.calls[0]);
}

TEST_F(ComputeProgramVKTest, RefusedCodeAndFailedPipelines)
{
    m_Fake.createShaderModuleResult = VK_ERROR_INVALID_SHADER_NV;
    ComputeProgramVK* refused = new ComputeProgramVK(VulkanFake::DeviceHandle(), m_Code, sizeof(m_Code));
    EXPECT_FALSE(refused->CreateModule());
    // A program without a module must still be deletable; the live counts in TearDown cover it
    // too.
    delete refused;
    m_Fake.createShaderModuleResult = VK_SUCCESS;

    // A failed pipeline is reported and made again at the next dispatch.
    ComputeProgramVK* program = new ComputeProgramVK(VulkanFake::DeviceHandle(), m_Code, sizeof(m_Code));
    ASSERT_TRUE(program->CreateModule());
    VKDescriptorState state(VK_PIPELINE_BIND_POINT_COMPUTE);
    state.BindStorageImage(Word(0, 0), Image(0x10));
    m_Fake.computePipelineResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // A failure is not remembered as the answer: the same state asked for again tries once more.
    EXPECT_EQ(VK_NULL_HANDLE, program->GetPipeline(state, *m_Provider));
    m_Fake.computePipelineResult = VK_SUCCESS;
    EXPECT_NE(VK_NULL_HANDLE, program->GetPipeline(state, *m_Provider));
    // The layout made before the failed attempt is kept and used by the second, so the retry does
    // not leave an extra one behind.
    EXPECT_EQ(1u, m_Fake.pipelineLayoutsCreated.size());
    delete program;
}
} // namespace
