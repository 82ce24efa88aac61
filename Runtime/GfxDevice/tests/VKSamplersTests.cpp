/*
 * Checks how packed sampler keys turn into VkSamplerCreateInfo and how a descriptor binding table
 * turns into update calls. The sampler tests call FillSamplerCreateInfo directly and inspect the
 * struct; its result also depends on two process-wide inputs, the anisotropy limit in the graphics
 * caps and the mirror-once support, so each test sets the one it relies on first. The descriptor
 * test instead routes the Vulkan entry points to a fake and compares the calls it recorded.
 */
#include "Runtime/GfxDevice/vulkan/VKSamplers.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Packs four two-bit fields into one byte: filter in bits 0-1, compare in 2-3, wrapU in 4-5 and
// wrapV in 6-7. Filter 2, compare 1, wrapU 0 and wrapV 1 give 2 + 4 + 0 + 64 = 0x46. Arguments
// must stay within 0 to 3, as a larger one would spill into the next field.
VKSamplerKey Key(uint8_t anisotropy, uint8_t filter, uint8_t compare, uint8_t wrapU, uint8_t wrapV, uint8_t wrapW, float bias)
{
    VKSamplerKey key = {};
    key.anisotropy = anisotropy;
    key.filterCompareWrapUV = uint8_t(filter | (compare << 2) | (wrapU << 4) | (wrapV << 6));
    key.wrapW = wrapW;
    key.mipBias = bias;
    return key;
}

class VKSamplersTest : public GfxDeviceTest
{
};

TEST_F(VKSamplersTest, KeysBecomeCreateInfos)
{
    // The limit isn't a parameter of FillSamplerCreateInfo, so it has to be in place before the
    // loop. With 8, a request for 16 is cut to 8 while 4 passes unchanged.
    GetGraphicsCaps().maxAnisoLevel = 8;
    // Anisotropy 0 and 1 both turn the feature off and leave the maximum at 1. Compare value 0 is
    // the one here that enables depth comparison, with GREATER; 1 and 3 disable it. Filter 1 and 2
    // are both linear within a level and differ only in the mipmap mode.
    const struct
    {
        const char* name;
        VKSamplerKey key;
        VkFilter filter;
        VkSamplerMipmapMode mipmap;
        VkBool32 anisotropyEnable;
        float maxAnisotropy;
        VkBool32 compareEnable;
        VkCompareOp compareOp;
        VkSamplerAddressMode u, v, w;
    } cases[] = {
        {"trilinear, anisotropy 16 of 8", Key(16, 2, 1, 0, 1, 2, 0.5f), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, VK_TRUE,
            8.0f, VK_FALSE, VK_COMPARE_OP_NEVER, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
            VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT},
        {"anisotropy 1", Key(1, 1, 3, 1, 1, 1, 0), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE, 1.0f, VK_FALSE,
            VK_COMPARE_OP_NEVER, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
            VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE},
        {"point, depth comparison", Key(0, 0, 0, 2, 0, 0, -1), VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_FALSE,
            1.0f, VK_TRUE, VK_COMPARE_OP_GREATER, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT,
            VK_SAMPLER_ADDRESS_MODE_REPEAT},
        {"anisotropy 4 of 8", Key(4, 1, 1, 0, 0, 0, 0), VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_TRUE, 4.0f,
            VK_FALSE, VK_COMPARE_OP_NEVER, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT,
            VK_SAMPLER_ADDRESS_MODE_REPEAT},
    };
    for (const auto& test : cases)
    {
        VkSamplerCreateInfo info;
        // Garbage bytes make a field that the function forgets to write fail its check, where
        // zeroed memory would pass for pNext, flags or minLod.
        memset(&info, 0xAB, sizeof(info));
        FillSamplerCreateInfo(info, test.key);
        EXPECT_EQ(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO, info.sType) << test.name;
        EXPECT_EQ(nullptr, info.pNext) << test.name;
        EXPECT_EQ(0u, info.flags) << test.name;
        EXPECT_EQ(test.filter, info.magFilter) << test.name;
        EXPECT_EQ(test.filter, info.minFilter) << test.name;
        EXPECT_EQ(test.mipmap, info.mipmapMode) << test.name;
        EXPECT_EQ(test.anisotropyEnable, info.anisotropyEnable) << test.name;
        EXPECT_EQ(test.maxAnisotropy, info.maxAnisotropy) << test.name;
        EXPECT_EQ(test.compareEnable, info.compareEnable) << test.name;
        EXPECT_EQ(test.compareOp, info.compareOp) << test.name;
        EXPECT_EQ(test.u, info.addressModeU) << test.name;
        EXPECT_EQ(test.v, info.addressModeV) << test.name;
        EXPECT_EQ(test.w, info.addressModeW) << test.name;
        // The bias goes through unscaled, and 0.5, 0 and -1 are exact in binary, so plain equality
        // is enough.
        EXPECT_EQ(test.key.mipBias, info.mipLodBias) << test.name;
        EXPECT_EQ(0.0f, info.minLod) << test.name;
        EXPECT_EQ(FLT_MAX, info.maxLod) << test.name;
        EXPECT_EQ(VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK, info.borderColor) << test.name;
        EXPECT_EQ(VK_FALSE, info.unnormalizedCoordinates) << test.name;
    }
}

TEST_F(VKSamplersTest, MirrorOnceNeedsTheMirrorClampExtension)
{
    VkSamplerCreateInfo info;
    // Wrap mode 3 on all three axes. The same key is used for each fill, so a changed result can
    // come only from the support flag.
    const VKSamplerKey key = Key(0, 1, 1, 3, 3, 3, 0);
    // The support is process-wide: a device started by an earlier test may have left it off.
    SetMirrorOnceSupport(true);
    FillSamplerCreateInfo(info, key);
    EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, info.addressModeU);
    EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, info.addressModeV);
    SetMirrorOnceSupport(false);
    FillSamplerCreateInfo(info, key);
    // Without the extension the mode falls back to plain mirroring, which still yields a valid
    // sampler.
    EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, info.addressModeU);
    EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, info.addressModeW);
    // A device started later with the extension clamps again.
    SetMirrorOnceSupport(true);
    FillSamplerCreateInfo(info, key);
    EXPECT_EQ(VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, info.addressModeU);
}

TEST(VKDescriptorWrites, EveryBindingInUseIsOneUpdate)
{
    VulkanFake fake;
    // The library has to be loaded before the instance functions are looked up. The fake's own
    // address serves as the instance handle.
    ASSERT_TRUE(LoadVulkanLibrary());
    LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&fake));
    // Drops whatever was recorded while loading, so the final comparison sees descriptor updates
    // alone.
    fake.calls.clear();
    VKDescriptorBindings bindings = {};
    // Bits 0, 2, 7 and 31 are set. Binding 1 gets a type below but no bit, so it must produce no
    // write; bit 31 checks that the scan reaches the top of the mask, and 1u keeps that shift
    // unsigned.
    bindings.usedMask = 0x5 | (1u << 7) | (1u << 31);
    bindings.types[0] = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings.types[1] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    bindings.types[2] = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
    bindings.types[7] = VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    bindings.types[31] = VK_DESCRIPTOR_TYPE_SAMPLER;
    WriteDescriptorSetBindings(reinterpret_cast<VkDescriptorSet>(uintptr_t(0x77)), bindings, VulkanFake::DeviceHandle());
    // Calls come in ascending binding order, one write each. The type numbers are the
    // VkDescriptorType values, such as 8 for a dynamic uniform buffer, and the last word varies
    // with the type.
    EXPECT_EQ((std::vector<std::string>{
                  "vkUpdateDescriptorSets writes=1 copies=0 binding=0 type=1 image",
                  "vkUpdateDescriptorSets writes=1 copies=0 binding=2 type=8 buffer",
                  "vkUpdateDescriptorSets writes=1 copies=0 binding=7 type=5 texel",
                  "vkUpdateDescriptorSets writes=1 copies=0 binding=31 type=0 none",
              }),
        fake.calls);
}
}
