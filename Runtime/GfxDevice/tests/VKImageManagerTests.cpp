/*
 * Exercises the sampler table of VKImageManager against the scripted VulkanFake driver. Each test
 * builds its own manager after SetUp has loaded the entry points, then compares sampler pointers,
 * since equal settings must give the same object. The fake's result codes and live counts show
 * what reached the driver.
 */
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace
{
class VKImageManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The entry points have to be in place before Make() runs. The fake's own address serves
        // as the instance handle.
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
    }

    std::unique_ptr<VKImageManager> Make()
    {
        return std::make_unique<VKImageManager>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), nullptr);
    }

    VulkanFake m_Fake;
};

TEST_F(VKImageManagerTest, SettingsPickTheirSamplers)
{
    auto manager = Make();
    ASSERT_NE(nullptr, manager->GetDefaultSampler());
    EXPECT_EQ(manager->GetDefaultSampler(), manager->GetSamplerForSettings(1));
    const struct
    {
        uint32_t a;
        uint32_t b;
        bool same;
    } cases[] = {
        {3, 0, true}, // filter 3 samples as point
        {0x100, 0, false}, // comparison on and off
        {0x04, 0x10, false}, // clamp in U against clamp in V
        {2, 1, false},
    };
    for (const auto& test : cases)
    {
        VKSampler* a = manager->GetSamplerForSettings(test.a);
        VKSampler* b = manager->GetSamplerForSettings(test.b);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(test.same, a == b) << test.a << " " << test.b;
        EXPECT_EQ(a, manager->GetSamplerForSettingsUncached(test.a));
    }
    // The manager owns its samplers, so the live count can reach 0 only once it is gone.
    manager.reset();
    EXPECT_EQ(0, m_Fake.liveSamplers);
}

TEST_F(VKImageManagerTest, TheTableGrowsAndKeepsEverySampler)
{
    auto manager = Make();
    std::set<VKSampler*> samplers;
    // 33 distinct keys: the table passes half of 64 buckets and grows to 128.
    for (uint32_t settings = 0; samplers.size() < 33; ++settings)
    {
        // Low bits 3 sample as 0 does, so 3 or 7 would add no new key. Three of every four values
        // count, and the 33rd key is 42. The default sampler is setting 1, already among them,
        // hence 33 and not 34.
        if ((settings & 3u) == 3u)
            continue;
        samplers.insert(manager->GetSamplerForSettingsUncached(settings));
    }
    EXPECT_EQ(33u, manager->GetSamplerCount());
    EXPECT_EQ(128u, manager->GetSamplerBucketCount());
    for (VKSampler* sampler : samplers)
        EXPECT_EQ(sampler, manager->GetSampler(sampler->GetKey()));
}

TEST_F(VKImageManagerTest, ARefusedSamplerIsNeitherReportedNorCached)
{
    auto manager = Make();
    VKSampler* fallback = manager->GetDefaultSampler();
    m_Fake.createSamplerResult = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    LogCapture capture;
    EXPECT_EQ(fallback, manager->GetSamplerForSettings(2));
    // Sampler creation is not among the reported calls.
    EXPECT_EQ(0u, capture.Printed().size());
    // Only the default sampler is in the table; the fallback was not stored under setting 2.
    EXPECT_EQ(1u, manager->GetSamplerCount());
    // Once the driver makes it, the setting gets its own sampler.
    m_Fake.createSamplerResult = VK_SUCCESS;
    VKSampler* made = manager->GetSamplerForSettings(2);
    EXPECT_NE(fallback, made);
    EXPECT_NE(VK_NULL_HANDLE, made->GetSampler());
    EXPECT_EQ(made, manager->GetSamplerForSettings(2));
}
}
