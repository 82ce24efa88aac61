#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>

// What the back end knows about every core VkFormat (0 VK_FORMAT_UNDEFINED to 184
// VK_FORMAT_ASTC_12x12_SRGB_BLOCK): the block layout, fixed from start-up, and the
// features the device offers, zero until InitializeVKFormatSupport reads them once
// when the first device is created. Written only on the thread that creates the
// device, before any other thread uses it; read-only afterwards.
struct VKFormatInfo
{
    uint8_t blockWidth;
    uint8_t blockHeight;
    // Bytes per block (per texel for uncompressed formats).
    uint8_t blockBytes;
    uint8_t componentCount;
    // Bit set of kVKFormatClass*: 0 for plain colour formats.
    uint8_t flags;
    // Bit set of kVKNumeric*, one flag per numeric suffix of the format.
    uint16_t numericType;
    VkFormatFeatureFlags linearFeatures;
    VkFormatFeatureFlags optimalFeatures;
    VkFormatFeatureFlags bufferFeatures;
};

constexpr uint8_t kVKFormatClassDepth = 1;
constexpr uint8_t kVKFormatClassStencil = 2;
constexpr uint8_t kVKFormatClassCompressed = 4;

constexpr uint16_t kVKNumericSRGB = 0x01;
constexpr uint16_t kVKNumericUNorm = 0x02;
constexpr uint16_t kVKNumericSNorm = 0x04;
constexpr uint16_t kVKNumericUInt = 0x08;
constexpr uint16_t kVKNumericSInt = 0x10;
constexpr uint16_t kVKNumericUFloat = 0x20;
constexpr uint16_t kVKNumericSFloat = 0x40;
constexpr uint16_t kVKNumericUScaled = 0x80;

constexpr int kVKFormatCount = 185;
constexpr int kVKTextureFormatCount = 66;
constexpr int kVKRenderTextureFormatCount = 32;
constexpr int kVKGraphicsFormatCount = 146;

// The row of a format; formats outside the core range read as row 0 (all zero).
const VKFormatInfo& GetVKFormatInfo(VkFormat format);

// The engine's graphics format (0 to 145) as a VkFormat; 0 when it has none.
VkFormat GraphicsFormatToVkFormat(int32_t graphicsFormat);

// A texture format's row: its formats, the texture format tried next when this one
// is not usable (0 ends the chain) and its component swizzle row (-1: identity).
struct TextureFormatVKMapping
{
    int32_t linearFormat;
    int32_t sRGBFormat;
    int32_t fallback;
    int32_t swizzle;
};
const TextureFormatVKMapping& GetTextureFormatVKMapping(int32_t textureFormat);

struct VKTextureFormat
{
    VkFormat format;
    VkComponentMapping mapping;
};

uint32_t GetBlockBytes(VkFormat format);
void GetBlockExtent(VkFormat format, uint32_t& width, uint32_t& height);
bool HasDepthAspect(VkFormat format);
bool HasStencilAspect(VkFormat format);
bool IsDepthStencil(VkFormat format);
// True when the features of the tiling (linear for VK_IMAGE_TILING_LINEAR, optimal
// for any other) hold every requested bit.
bool IsFormatFeatureSupported(VkFormat format, VkImageTiling tiling, VkFormatFeatureFlags features);
// Bytes of a width x height x depth region.
uint64_t GetImageLevelSize(VkFormat format, uint32_t width, uint32_t height, uint32_t depth);
// The extent of a mip level: never below one block.
VkExtent3D GetMipExtent(uint32_t width, uint32_t height, uint32_t depth, VkFormat format, uint32_t level);
// Blits read and write these formats; depth and stencil only between equal formats.
bool CanBlitBetween(VkFormat source, VkFormat destination);

// The sRGB column when sRGB is set (0 for formats without one), else the linear
// one, and the swizzle that reads it as the texture format.
VKTextureFormat GetTextureFormatVK(int32_t textureFormat, bool sRGB);
// The same, but 0 for rows that need a swizzle.
VkFormat GetUnswizzledTextureFormatVK(int32_t textureFormat, bool sRGB);
// The first texture format on the fallback chain from textureFormat that the device
// can use with the tiling and features, and without a swizzle unless allowed; 0 when
// none.
int32_t FindSupportedTextureFormat(int32_t textureFormat, bool sRGB, VkImageTiling tiling, VkFormatFeatureFlags features,
    bool allowSwizzle);
// Render-texture format 1 is the device's depth-stencil format.
VkFormat GetRenderTextureFormatVK(int32_t renderTextureFormat, bool sRGB);
// Depth mode 0 none, 1 16-bit, other modes the device's depth-stencil format (16-bit
// when a sampled depth cannot use it).
VkFormat GetDepthFormatVK(int32_t depthMode, bool sampled);

// The names the capability set-up reads the tables by.
VkFormat GetVKFormatForRenderTextureFormat(int32_t renderTextureFormat, bool sRGB);
VkFormat GetVKFormatForTextureFormat(int32_t textureFormat, bool sRGB);
// A vertex component type (0 "Float" to 12 "SInt32") with 1 to 4 components; 0 when
// the device has no such vertex format.
VkFormat GetVKVertexFormat(int32_t componentType, int32_t componentCount);
bool VKFormatHasFeatures(VkFormat format, VkImageTiling tiling, VkFormatFeatureFlags features);

// Reads the device's features of every format once per process, with the vendors'
// corrections.
void InitializeVKFormatSupport(VkPhysicalDevice physicalDevice);
// Zeroes the feature columns and undoes the corrections, so that a test can read a
// second device in one process.
void ResetVKFormatSupportForTests();
