/*
 * Turns the packed sampler key into a full Vulkan create info, and writes a descriptor set's
 * recorded bindings to the device. The two jobs share no data. The sampler side reads a static
 * wrap-mode table that SetMirrorOnceSupport can alter, so that call has to come before the create
 * infos that depend on it.
 */
#include "Runtime/GfxDevice/vulkan/VKSamplers.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <cfloat>
#include <cstring>

namespace
{
// Engine wrap mode (repeat, clamp, mirror, mirror once) to address mode.
VkSamplerAddressMode s_WrapModes[4] = {
    VK_SAMPLER_ADDRESS_MODE_REPEAT,
    VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
    VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT,
    VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE,
};
}

void SetMirrorOnceSupport(bool supported)
{
    // A device without the mirror-clamp extension cannot take mirror clamp to edge at
    // all; mirrored repeat is the nearest mode it has: the same over the texture and its
    // first mirror image, repeating the mirror beyond them where mirror once clamps.
    // Set both ways: a device started later with the extension clamps again.
    s_WrapModes[3] = supported ? VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
}

// The fields are unpacked by shift and mask. For example, filterCompareWrapUV 0x51 gives filter 1
// (linear within a mip, nearest between mips), compare 0 (comparison on), and wrap U and V 1
// (clamp to edge).
void FillSamplerCreateInfo(VkSamplerCreateInfo& info, const VKSamplerKey& key)
{
    memset(&info, 0, sizeof(info));
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    const uint32_t filter = key.filterCompareWrapUV & 3u;
    const uint32_t compare = (key.filterCompareWrapUV >> 2) & 3u;
    info.magFilter = info.minFilter = filter != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = filter == 2 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = s_WrapModes[(key.filterCompareWrapUV >> 4) & 3u];
    info.addressModeV = s_WrapModes[(key.filterCompareWrapUV >> 6) & 3u];
    info.addressModeW = s_WrapModes[key.wrapW & 3u];
    info.mipLodBias = key.mipBias;
    info.compareEnable = compare == 0 ? VK_TRUE : VK_FALSE;
    // With depth reversed, greater means nearer: the comparison passes when the reference depth is
    // nearer than the stored one. The other operator has no effect, as comparison is then
    // disabled.
    info.compareOp = compare == 0 ? VK_COMPARE_OP_GREATER : VK_COMPARE_OP_NEVER;
    info.minLod = 0.0f;
    // No upper limit on the level of detail, so the image view's own mip count decides the last
    // mip sampled.
    info.maxLod = FLT_MAX;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    if (key.anisotropy != 0)
    {
        const int32_t maximum = GetGraphicsCaps().maxAnisoLevel;
        // A key asking for 16 on a device whose maximum is 8 gets 8. If the capped level is 1,
        // anisotropic filtering stays off.
        const int32_t level = key.anisotropy < maximum ? key.anisotropy : maximum;
        info.maxAnisotropy = float(level);
        info.anisotropyEnable = info.maxAnisotropy > 1.0f ? VK_TRUE : VK_FALSE;
    }
    else
    {
        info.maxAnisotropy = 1.0f;
        info.anisotropyEnable = VK_FALSE;
    }
}

void WriteDescriptorSetBindings(VkDescriptorSet set, const VKDescriptorBindings& bindings, VkDevice device)
{
    // Bits are cleared as bindings are written, so the loop ends after the highest one in use:
    // mask 0b101 writes bindings 0 and 2, then stops.
    uint32_t remaining = bindings.usedMask;
    for (uint32_t i = 0; i < uint32_t(VKDescriptorBindings::kMaxBindings) && remaining != 0; ++i)
    {
        const uint32_t bit = 1u << i;
        if ((remaining & bit) == 0)
            continue;
        remaining &= ~bit;
        VkWriteDescriptorSet write = {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = set;
        write.dstBinding = i;
        write.dstArrayElement = 0;
        write.descriptorCount = 1;
        // The type selects which union member is valid, so types[i] must match the record that was
        // stored in resources[i].
        write.descriptorType = VkDescriptorType(bindings.types[i]);
        const VKDescriptorBindings::Resource& resource = bindings.resources[i];
        switch (write.descriptorType)
        {
            case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
            case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
            case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
                write.pImageInfo = &resource.image;
                break;
            case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
            case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
                write.pTexelBufferView = &resource.texelView;
                break;
            case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
            case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
            case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
                write.pBufferInfo = &resource.buffer;
                break;
            default:
                break;
        }
        // Vulkan reads the write and the record it points to during this call, so both may be
        // locals or change afterwards.
        g_Vulkan.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    }
}
