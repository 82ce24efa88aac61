#pragma once

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"

#include <cstdint>

struct VKContext;

// Format usage flags of a graphics format on the Vulkan device (the values kept in
// the capability record's format table).
constexpr uint32_t kVKFormatUsageSample = 0x02;
constexpr uint32_t kVKFormatUsageRandomWrite = 0x04;
constexpr uint32_t kVKFormatUsageBlend = 0x08;
constexpr uint32_t kVKFormatUsageRender = 0x10;

// What the Vulkan back end keeps of the GPU beside the engine's capability record:
// copies of the raw properties and limits, the memory layout, the chosen depth
// formats and the vendor workarounds. Filled by InitializeGraphicsCapsVK on the
// thread that creates the device, before the device exists; read-only afterwards.
struct GraphicsCapsVK
{
    // Point at the process-wide copies; null before the first device.
    const VkPhysicalDeviceProperties* vulkanProperties;
    const VkPhysicalDeviceLimits* vulkanLimits;

    bool hasSeparateDeviceMemory;
    bool hasMemorylessRenderSurfaces;
    bool hasHostCachedMemory;

    bool isImaginationGPU;
    bool hasAnisoFilter;
    // Storage buffers a compute program reads (at most 8).
    int32_t maxComputeBufferInputs;
    VkFormat depthStencilFormatVK;
    // Bit n: n samples. The 16-bit depth format's and the depth-stencil format's.
    uint64_t depth16SampleCounts;
    uint64_t depthStencilSampleCounts;
    // The render-texture formats' sample counts, linear and sRGB, live in the engine's
    // record alone (GraphicsCaps::renderTextureSampleCounts [0] and [1]).
    int32_t defaultHDRRenderTextureFormat;
    bool hasNativeDepthTexture;
    // Render passes resolve multisampled attachments themselves.
    bool hasMultiSampleAutoResolve;
    // Full-screen blits could use the device's own blit; nothing asks yet (the device
    // interface has no such blit), so the flag stays the back end's.
    bool hasNativeBlit;
    bool supportsRawShadowDepthSampling;
    bool hasSRGBReadWrite;
    bool hasTextureView;
    bool hasTimerQuery;
    bool hasBlendAdvancedCoherent;
    bool supportsTextureWrapMirrorOnce;

    bool hasDebugNames;
    float timestampPeriod;
    bool hasClipDistance;
    bool hasWireframe;
    bool vendorIsImagination;
    bool vendorIsARM;
    bool vendorIsQualcomm;
    bool qualcommDriverFlag;
    bool qualcommRecreateCommandPools;
    bool swapChainFlag;
    bool qualcommVendorFlag;
    int32_t useFragmentPushConstants;
    float armTuningValue;
    bool deviceCapsFlag;
};

GraphicsCapsVK& GetGraphicsCapsVK();

// Reads the chosen GPU's properties, limits, features, memory layout and format
// support, logs the device description and fills both records. Once per device
// creation, after the context and the format table exist.
void InitializeGraphicsCapsVK(GraphicsCaps& caps, const VKContext& context);

// The usage flags of a format from the device's answer (either tiling counts).
uint32_t FormatUsageVK(VkPhysicalDevice physicalDevice, VkFormat format);

// The plain graphics format a render-texture format is stored in; 0 when none.
int32_t GetGraphicsFormatOfRenderTextureFormatVK(int32_t renderTextureFormat);
