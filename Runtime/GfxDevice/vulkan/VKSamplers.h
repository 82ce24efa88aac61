#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>

// The packed sampling state the sampler cache keeps per distinct texture sampler
// (8 bytes): byte 0 the anisotropy level (0: none); byte 1 bits 0-1 the filter
// (0 point, 1 bilinear, 2 trilinear), bits 2-3 the comparison field (0 turns depth
// comparison on), bits 4-5 wrap U, bits 6-7 wrap V; byte 2 bits 0-1 wrap W; byte 3
// unused; bytes 4-7 the mip bias.
struct VKSamplerKey
{
    uint8_t anisotropy;
    uint8_t filterCompareWrapUV;
    uint8_t wrapW;
    uint8_t unused;
    float mipBias;
};
static_assert(sizeof(VKSamplerKey) == 8, "the key is stored packed");

// The whole create info of a sampler for the key; the anisotropy is capped at the
// device's maximum from the graphics capabilities.
void FillSamplerCreateInfo(VkSamplerCreateInfo& info, const VKSamplerKey& key);

// Without the mirror-clamp extension, the engine's mirror-once wrap mode samples as
// plain mirroring. Called once at device start-up, before any sampler is made.
void SetMirrorOnceSupport(bool supported);

class VKDescriptorSetLayout;

// The resources of one descriptor set's bindings as the descriptor set provider
// keeps them: per binding an image, buffer or texel-view record at the start of its
// 24-byte entry, the set's layout, the mask of bindings in use, the bytes of the
// used entries that make two contents equal (24 x (highest binding + 1)), a hash
// (0: not computed) and each binding's descriptor type. Zero it whole before
// filling it: contents are compared as bytes.
struct VKDescriptorBindings
{
    union Resource
    {
        VkDescriptorImageInfo image;
        VkDescriptorBufferInfo buffer;
        VkBufferView texelView;
    };
    static constexpr int kMaxBindings = 32;
    Resource resources[kMaxBindings];
    VKDescriptorSetLayout* layout;
    uint32_t usedMask;
    uint16_t compareLength;
    uint32_t hash;
    uint8_t types[kMaxBindings];
};
static_assert(sizeof(VKDescriptorBindings::Resource) == 24, "a binding's payload is 24 bytes");

// Writes every binding in use into the set, one vkUpdateDescriptorSets call each.
// Bindings of the types the provider never keeps (samplers, sampled images, dynamic
// storage buffers) are written with no resource pointer.
void WriteDescriptorSetBindings(VkDescriptorSet set, const VKDescriptorBindings& bindings, VkDevice device);
