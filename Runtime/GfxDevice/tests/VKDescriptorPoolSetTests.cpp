/*
 * Checks how descriptor pools are sized, filled and replaced, using a fake driver that records the
 * pools created and can refuse allocations on request. AllocateSet serves from the current pool;
 * when that is full, too small or refused by the driver, it creates one larger pool and tries
 * there. The tests follow the counts through these steps, so the order of the allocations matters.
 */
#include "Runtime/GfxDevice/vulkan/VKDescriptorPoolSet.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
class VKDescriptorPoolSetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        ASSERT_TRUE(LoadVulkanLibrary());
        // The fake's address serves as a non-null instance handle to load the functions with.
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        // Two uniform buffers a set, so 255 sets use 510.
        m_Counts[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] = 2;
    }

    // Keyed by type, so the order in which the pool sizes were passed does not matter.
    std::map<VkDescriptorType, uint32_t> Sizes(size_t pool) const
    {
        std::map<VkDescriptorType, uint32_t> sizes;
        for (const VkDescriptorPoolSize& size : m_Fake.descriptorPoolSizes[pool])
            sizes[size.type] = size.descriptorCount;
        return sizes;
    }

    VulkanFake m_Fake;
    uint32_t m_Counts[kVKDescriptorTypeCount] = {};
    VkDescriptorSetLayout m_Layout = reinterpret_cast<VkDescriptorSetLayout>(uintptr_t(0x77));
};

TEST_F(VKDescriptorPoolSetTest, PoolsGrowByHalfOfWhatTheFullOneServed)
{
    {
        VKDescriptorPoolSet pools(VulkanFake::DeviceHandle());
        ASSERT_EQ(1u, m_Fake.descriptorPoolsCreated.size());
        EXPECT_EQ(256u, m_Fake.descriptorPoolsCreated[0].maxSets);
        const std::map<VkDescriptorType, uint32_t> first = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1024},
            {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1024}, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 512},
            {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 32}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 32}, {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 32},
            {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 32}, {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 32}};
        EXPECT_EQ(first, Sizes(0));

        // The first pool serves 255 sets; the 256th comes from a second pool sized
        // from the 510 uniform buffers it gave out.
        for (int i = 0; i < 255; ++i)
            ASSERT_NE(VK_NULL_HANDLE, pools.AllocateSet(m_Counts, m_Layout)) << i;
        EXPECT_EQ(1u, pools.GetPoolCount());
        EXPECT_EQ(510u, pools.GetPool(0).used[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER]);
        EXPECT_NE(VK_NULL_HANDLE, pools.AllocateSet(m_Counts, m_Layout));
        ASSERT_EQ(2u, pools.GetPoolCount());
        EXPECT_EQ(1u, pools.GetCurrentIndex());
        // Half as much again as the 256 sets asked for so far: 256 * 1.5 = 384.
        EXPECT_EQ(384u, m_Fake.descriptorPoolsCreated[1].maxSets);
        const std::map<VkDescriptorType, uint32_t> second = Sizes(1);
        // The request that did not fit is counted in: (510 + 2) * 1.5 = 768. The unused types
        // below shrink to a quarter of the first pool's: 1024 to 256, 512 to 128, 32 to 8.
        EXPECT_EQ(768u, second.at(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER));
        EXPECT_EQ(256u, second.at(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC));
        EXPECT_EQ(128u, second.at(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER));
        EXPECT_EQ(8u, second.at(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT));
        // A type without descriptors is left out, since Vulkan does not allow a pool size of zero.
        EXPECT_EQ(0u, second.count(VK_DESCRIPTOR_TYPE_SAMPLER));
        EXPECT_EQ(256, m_Fake.descriptorSetsAllocated);
    }
    // The inner block has ended, so the destructor has run and must have destroyed both pools.
    EXPECT_EQ(0, m_Fake.liveDescriptorPools);
}

// The three steps share one pool set, so the pool indices run on from step to step.
TEST_F(VKDescriptorPoolSetTest, ARefusedAllocationTriesOneNewPool)
{
    VKDescriptorPoolSet pools(VulkanFake::DeviceHandle());
    // One refusal: the set comes from a second pool.
    m_Fake.descriptorSetResults = {VK_ERROR_OUT_OF_POOL_MEMORY};
    EXPECT_NE(VK_NULL_HANDLE, pools.AllocateSet(m_Counts, m_Layout));
    EXPECT_EQ(2u, pools.GetPoolCount());
    EXPECT_EQ(0u, pools.GetPool(0).sets);
    EXPECT_EQ(1u, pools.GetPool(1).sets);
    // Two refusals: no set, and nothing counted.
    m_Fake.descriptorSetResults = {VK_ERROR_OUT_OF_POOL_MEMORY, VK_ERROR_FRAGMENTED_POOL};
    // Pool 1 refuses first, then the new pool 2. There is no third try, but pool 2 stays, empty.
    EXPECT_EQ(VK_NULL_HANDLE, pools.AllocateSet(m_Counts, m_Layout));
    EXPECT_EQ(3u, pools.GetPoolCount());
    EXPECT_EQ(0u, pools.GetPool(2).sets);
    EXPECT_EQ(1, m_Fake.descriptorSetsAllocated);
    // A set larger than the current pool gets a pool sized for it.
    uint32_t large[kVKDescriptorTypeCount] = {};
    large[VK_DESCRIPTOR_TYPE_STORAGE_IMAGE] = 5000;
    EXPECT_NE(VK_NULL_HANDLE, pools.AllocateSet(large, m_Layout));
    // Sized from the request itself, as nothing of this type was used: 5000 * 1.5 = 7500.
    EXPECT_EQ(7500u, pools.GetPool(3).capacity[VK_DESCRIPTOR_TYPE_STORAGE_IMAGE]);
}
} // namespace
