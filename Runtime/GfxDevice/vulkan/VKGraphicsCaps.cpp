#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"

#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/GfxDevice/TextureFormat.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKSamplers.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/threads/Log.h"

#include <cstdarg>
#include <initializer_list>
#include <cstdio>

namespace
{
GraphicsCapsVK s_CapsVK = {};
VkPhysicalDeviceProperties s_Properties = {};
VkPhysicalDeviceLimits s_Limits = {};

struct VendorName
{
    uint32_t id;
    const char* name;
};
constexpr VendorName kVendors[] = {
    {0x0000, "REFERENCE"}, {0x3D3D, "3dLabs"}, {0x102B, "Matrox"}, {0x5333, "S3"}, {0x1039, "SIS"}, {0x18CA, "XGI"},
    {0x8086, "Intel"}, {0x1002, "ATI"}, {0x10DE, "NVIDIA"}, {0x1023, "Trident"}, {0x104A, "Imagination Technologies"},
    {0x1106, "VIA/S3"}, {0x121A, "3dfx"}, {0x1AB8, "Parallels"}, {0x1414, "Microsoft"}, {0x15AD, "VMWare"},
    {0x5143, "Qualcomm"}, {0x4144564E, "NVIDIA"}, {0x13B5, "ARM"}, {0x1010, "Imagination Technologies"}};

constexpr uint32_t kVendorImagination = 0x104A;
constexpr uint32_t kVendorQualcomm = 0x5143;
constexpr uint32_t kVendorARM = 0x13B5;

bool HasAny(VkFormat format, VkFormatFeatureFlags feature)
{
    return VKFormatHasFeatures(format, VK_IMAGE_TILING_LINEAR, feature) || VKFormatHasFeatures(format, VK_IMAGE_TILING_OPTIMAL, feature);
}

// Bit n for n samples, from a 2D optimally tiled image of the format; empty when the
// query fails.
uint64_t SampleCountMask(VkPhysicalDevice gpu, VkFormat format, VkImageUsageFlags usage)
{
    VkImageFormatProperties properties = {};
    if (g_Vulkan.vkGetPhysicalDeviceImageFormatProperties(gpu, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0, &properties)
        != VK_SUCCESS)
        return 0;
    uint64_t mask = 0;
    for (uint32_t samples : {1u, 2u, 4u, 8u, 16u})
    {
        if ((properties.sampleCounts & samples) != 0)
            mask |= uint64_t(1) << samples;
    }
    return mask;
}

EngineString Format(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return EngineString(text);
}
}

GraphicsCapsVK& GetGraphicsCapsVK()
{
    return s_CapsVK;
}

int32_t GetGraphicsFormatOfRenderTextureFormatVK(int32_t renderTextureFormat)
{
    if (renderTextureFormat < 0 || renderTextureFormat >= kRenderTextureFormatCount)
        return 0;
    for (int32_t format = 1; format < kGraphicsFormatCount; ++format)
    {
        if (GetRenderTextureFormat(format) == renderTextureFormat && !IsSRGBFormat(format))
            return format;
    }
    return 0;
}

uint32_t FormatUsageVK(VkPhysicalDevice physicalDevice, VkFormat format)
{
    VkFormatProperties properties = {};
    g_Vulkan.vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &properties);
    const VkFormatFeatureFlags features = properties.linearTilingFeatures | properties.optimalTilingFeatures;
    uint32_t usage = 0;
    if ((features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0)
        usage |= kVKFormatUsageSample;
    if ((features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0)
        usage |= kVKFormatUsageRandomWrite;
    if ((features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0)
        usage |= kVKFormatUsageBlend;
    if ((features & (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0)
        usage |= kVKFormatUsageRender;
    return usage;
}

void InitializeGraphicsCapsVK(GraphicsCaps& caps, const VKContext& context)
{
    GraphicsCapsVK& vk = s_CapsVK;
    vk = GraphicsCapsVK{};
    const VkPhysicalDevice gpu = context.physicalDevice;

    // 1. The device's answers; the properties and limits are kept.
    VkPhysicalDeviceFeatures features = {};
    VkPhysicalDeviceMemoryProperties memory = {};
    g_Vulkan.vkGetPhysicalDeviceFeatures(gpu, &features);
    g_Vulkan.vkGetPhysicalDeviceProperties(gpu, &s_Properties);
    g_Vulkan.vkGetPhysicalDeviceMemoryProperties(gpu, &memory);
    s_Limits = s_Properties.limits;
    vk.vulkanProperties = &s_Properties;
    vk.vulkanLimits = &s_Limits;
    const VkPhysicalDeviceLimits& limits = s_Limits;

    // 2. Memory.
    if (memory.memoryHeapCount >= 2)
    {
        for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        {
            if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) == 0)
                vk.hasSeparateDeviceMemory = true;
        }
    }
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
    {
        const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
        if ((flags & VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT) != 0)
            vk.hasMemorylessRenderSurfaces = true;
        const VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        if ((flags & cached) == cached)
            vk.hasHostCachedMemory = true;
    }

    // 3. Texts and ids.
    const uint32_t vendor = s_Properties.vendorID;
    caps.rendererString = s_Properties.deviceName;
    caps.vendorString = Format("Unknown (ID=%x)", vendor);
    for (const VendorName& row : kVendors)
    {
        if (row.id == vendor)
        {
            caps.vendorString = row.name;
            break;
        }
    }
    caps.driverVersionString = Format("0x%08x", s_Properties.driverVersion);
    caps.driverLibraryString = "";
    caps.vendorID = int32_t(vendor);
    caps.rendererID = int32_t(s_Properties.deviceID);

    // 4. The device description.
    const uint32_t api = s_Properties.apiVersion;
    const uint32_t major = api >> 22;
    const uint32_t minor = (api >> 12) & 0x3FF;
    const uint32_t patch = api & 0xFFF;
    PrintToLog("Vulkan API version %d.%d.%d\n", int(major), int(minor), int(patch));
    PrintToLog("Vulkan vendor=[%s] id=[%x]\n", caps.vendorString.c_str(), vendor);
    PrintToLog("Vulkan renderer=[%s] id=[%x]\n", caps.rendererString.c_str(), s_Properties.deviceID);
    PrintToLog("Vulkan device type %d\n", int(s_Properties.deviceType));
    PrintToLog("Vulkan driverversion=[%s] uint=[%d]\n", caps.driverVersionString.c_str(), int32_t(s_Properties.driverVersion));

    // 5, 6.
    caps.fixedVersionString = Format("Vulkan %d.%d.%d [%s]", int(major), int(minor), int(patch), caps.driverVersionString.c_str());
    caps.isTileBasedGPU = vendor == kVendorImagination || vendor == kVendorQualcomm || vendor == kVendorARM;
    vk.isImaginationGPU = vendor == kVendorImagination;

    // 7. Shader capabilities (the feature bits follow below).
    caps.shaderCaps = 0xCFF7;
    if (limits.maxColorAttachments >= 8)
        caps.shaderCaps |= 0x200000;
    caps.vertexChannelMask = 0xFF;

    // 8. Vertex formats.
    for (int type = 0; type < kVertexFormatCount; ++type)
    {
        caps.vertexFormatDimensions[type] = 0;
        for (int count = 1; count <= 4; ++count)
        {
            const VkFormat format = GetVKVertexFormat(type, count);
            if (format != VK_FORMAT_UNDEFINED && (GetVKFormatInfo(format).bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT) != 0)
                caps.vertexFormatDimensions[type] |= 1u << (count - 1);
        }
    }

    // 9. Video memory: the device-local heaps.
    double deviceLocalBytes = 0.0;
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
    {
        if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0)
            deviceLocalBytes += double(memory.memoryHeaps[i].size);
    }
    caps.videoMemoryMB = float(deviceLocalBytes * (1.0 / 1048576.0));

    // 10. Limits and features.
    caps.usesOpenGLTextureCoords = false;
    caps.maxSwapInterval = 1;
    const int32_t anisotropy = int32_t(limits.maxSamplerAnisotropy);
    vk.hasAnisoFilter = features.samplerAnisotropy != VK_FALSE;
    caps.maxAnisoLevel = features.samplerAnisotropy ? (anisotropy < 1 ? 1 : anisotropy) : 1;
    caps.maxTexUnits = int32_t(limits.maxPerStageDescriptorSampledImages < 64 ? limits.maxPerStageDescriptorSampledImages : 64);
    caps.maxCubeMapSize = int32_t(limits.maxImageDimensionCube);
    caps.maxTextureSize = int32_t(limits.maxImageDimension2D);
    caps.maxRenderTextureSize = int32_t(limits.maxImageDimension2D);
    // Every image can be a colour attachment: render textures and image effects.
    caps.renderTextureSupportLevel = 2;
    caps.maxTextureArraySlices = int32_t(limits.maxImageArrayLayers);
    caps.maxConstantBufferSize = limits.maxUniformBufferRange;
    caps.maxMRTs = int32_t(limits.maxColorAttachments < 8 ? limits.maxColorAttachments : 8);
    vk.maxComputeBufferInputs = int32_t(limits.maxPerStageDescriptorStorageBuffers < 8 ? limits.maxPerStageDescriptorStorageBuffers : 8);
    caps.hasBlendLogicOps = features.logicOp != VK_FALSE;
    caps.hasSeparateMRTBlend = features.independentBlend != VK_FALSE;
    // The deferred paths: four G-buffer targets drawn at once, and the light pre-pass.
    caps.hasDeferredShading = caps.maxMRTs >= 4;
    caps.hasPrePassRenderLoop = true;
    caps.backendFlags[9] = vk.hasMemorylessRenderSurfaces;
    caps.hasNativeRenderPass = true;

    // 11. The depth-stencil format.
    if (VKFormatHasFeatures(VK_FORMAT_D16_UNORM, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        vk.depth16SampleCounts = SampleCountMask(gpu, VK_FORMAT_D16_UNORM, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    vk.depthStencilFormatVK = VK_FORMAT_UNDEFINED;
    for (VkFormat candidate : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT})
    {
        if (VKFormatHasFeatures(candidate, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
            vk.depthStencilSampleCounts = SampleCountMask(gpu, candidate, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
        if (HasAny(candidate, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
        {
            vk.depthStencilFormatVK = candidate;
            break;
        }
    }
    if (vk.depthStencilFormatVK == VK_FORMAT_UNDEFINED)
        PrintToLog("Can't find any supported Vulkan depth-stencil format");
    caps.depthSampleCounts[1] = vk.depth16SampleCounts;
    caps.depthSampleCounts[2] = vk.depthStencilSampleCounts;

    // 12. Texture formats.
    for (int id = 0; id < kTextureFormatCount; ++id)
    {
        const VkFormat format = GetVKFormatForTextureFormat(id, false);
        caps.supportsTextureFormat[id] = format != VK_FORMAT_UNDEFINED && HasAny(format, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
    }

    // 13, 14. Render-texture formats and their sample counts.
    for (int id = 0; id < kRenderTextureFormatCount; ++id)
    {
        caps.renderTextureSampleCounts[0][id] = 0;
        caps.renderTextureSampleCounts[1][id] = 0;
    }
    for (int id = 0; id < kRenderTextureFormatCount; ++id)
    {
        if (id == 7 || id == 9)
            continue;
        const VkFormat format = GetVKFormatForRenderTextureFormat(id, false);
        const bool depth = IsDepthRenderTextureFormat(RenderTextureFormat(id));
        if (format == VK_FORMAT_UNDEFINED)
        {
            caps.supportsRenderTextureFormat[id] = false;
            caps.supportsRandomWriteOnRenderTextureFormat[id] = false;
            continue;
        }
        caps.supportsRenderTextureFormat[id] = depth || HasAny(format, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT);
        caps.supportsRandomWriteOnRenderTextureFormat[id] = HasAny(format, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT);
        if (!caps.supportsRenderTextureFormat[id])
            continue;
        const VkImageUsageFlags usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        caps.renderTextureSampleCounts[0][id] = SampleCountMask(gpu, format, usage);
        const VkFormat sRGB = GetVKFormatForRenderTextureFormat(id, true);
        if (sRGB != VK_FORMAT_UNDEFINED)
            caps.renderTextureSampleCounts[1][id] = SampleCountMask(gpu, sRGB, usage);
    }

    // 15. The default HDR format: the first that blends and filters, else the first
    // renderable one. Each device creation chooses afresh (the record was cleared above):
    // a choice kept from an earlier device could name a format this GPU cannot render.
    const int32_t hdrCandidates[3] = {11, 2, 8};
    const VkFormatFeatureFlags hdrFeatures =
        VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    for (int32_t id : hdrCandidates)
    {
        if (VKFormatHasFeatures(GetVKFormatForRenderTextureFormat(id, false), VK_IMAGE_TILING_OPTIMAL, hdrFeatures))
        {
            vk.defaultHDRRenderTextureFormat = id;
            break;
        }
    }
    if (vk.defaultHDRRenderTextureFormat == 0)
    {
        for (int32_t id : hdrCandidates)
        {
            if (caps.supportsRenderTextureFormat[id])
            {
                vk.defaultHDRRenderTextureFormat = id;
                break;
            }
        }
    }

    // 16. The default entries mirror their formats.
    auto mirror = [&caps](int to, int from) {
        caps.supportsRenderTextureFormat[to] = caps.supportsRenderTextureFormat[from];
        caps.supportsRandomWriteOnRenderTextureFormat[to] = caps.supportsRandomWriteOnRenderTextureFormat[from];
        caps.renderTextureSampleCounts[0][to] = caps.renderTextureSampleCounts[0][from];
        caps.renderTextureSampleCounts[1][to] = caps.renderTextureSampleCounts[1][from];
    };
    mirror(7, 0);
    mirror(9, vk.defaultHDRRenderTextureFormat);
    PrintToLog("Vulkan: default RenderTexture HDR format: %d (%d)\n", vk.defaultHDRRenderTextureFormat,
        int(GetVKFormatForRenderTextureFormat(vk.defaultHDRRenderTextureFormat, false)));

    // 17, 18. The graphics formats' usage, and blending per render-texture format.
    for (int32_t format = 0; format < kGraphicsFormatCount; ++format)
        caps.formatCaps[format] = FormatUsageVK(gpu, GraphicsFormatToVkFormat(format));
    const int32_t packed = GetGraphicsFormatOfRenderTextureFormatVK(8);
    if (packed > 0)
        caps.formatCaps[packed] = FormatUsageVK(gpu, GetVKFormatForRenderTextureFormat(8, false));
    for (int id = 0; id < kRenderTextureFormatCount; ++id)
    {
        const int32_t format = GetGraphicsFormatOfRenderTextureFormatVK(id);
        caps.supportsBlendingOnRenderTextureFormat[id] = format > 0 && (caps.formatCaps[format] & kVKFormatUsageBlend) != 0;
    }

    // 19. What every Vulkan device does.
    caps.has3DTextures = true;
    caps.npotSupport = 2;
    caps.npotRenderTextureSupport = 2;
    caps.hasRenderToCubemap = true;
    caps.hasRenderTo3DTexture = false;
    caps.sparseTextures = 0;
    caps.copyTextureSupport = 0x1F;
    caps.usesReverseZ = true;
    caps.hasGPUSkinning = true;
    caps.hasBlendAdvanced = false;
    caps.hasMultisampledRenderTextures = true;
    vk.hasMultiSampleAutoResolve = true;
    // The render passes resolve multisampled attachments themselves, so XR eye textures of
    // either kind may be drawn multisampled and resolved by the device.
    caps.hasImplicitResolve2D = vk.hasMultiSampleAutoResolve;
    caps.hasImplicitResolve2DArray = vk.hasMultiSampleAutoResolve;
    vk.hasNativeBlit = true;
    vk.supportsRawShadowDepthSampling = true;
    vk.hasSRGBReadWrite = true;
    caps.hasSRGBTextures = vk.hasSRGBReadWrite;
    // sRGB sampling and sRGB targets are what a project in linear colour space renders
    // with: the start-up requirement check lets it run.
    caps.featureFlags[1] = vk.hasSRGBReadWrite;
    caps.hasRawShadowDepthSampling = vk.supportsRawShadowDepthSampling;
    // Motion vectors are drawn into a two-channel half-float target (format 13).
    caps.hasMotionVectors = caps.supportsRenderTextureFormat[13];
    // Shadow maps: native ones (render-texture format 3) or depth textures (format 1),
    // sampled through the comparison and raw-depth samplers every device has. The
    // screen-space collection is never refused, and the depth of a repeated draw needs
    // no bias.
    caps.hasShadowMapTargets = caps.supportsRenderTextureFormat[3] || caps.supportsRenderTextureFormat[1];
    caps.hasShadowMapSampling = true;
    caps.shadowSupportLevel = caps.supportsRenderTextureFormat[3] ? 2 : (caps.supportsRenderTextureFormat[1] ? 1 : 0);
    caps.refusesScreenSpaceShadows = false;
    caps.shadowCapabilityFlags = kShadowCapsSoftShadows;
    caps.wantsDepthBiasOnRepeatedDepthDraws = false;
    vk.hasTextureView = true;
    vk.hasTimerQuery = true;
    // The profiler asks the engine record; a device query it cannot make comes back null.
    caps.hasGPUTimerQueries = vk.hasTimerQuery;
    vk.hasBlendAdvancedCoherent = false;
    caps.vulkanFlag = true;

    // 20. Depth sampling.
    vk.hasNativeDepthTexture = caps.supportsRenderTextureFormat[1] && vk.depthStencilFormatVK != VK_FORMAT_UNDEFINED
        && VKFormatHasFeatures(vk.depthStencilFormatVK, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
    caps.canSampleDepthSurfaces = vk.hasNativeDepthTexture;
    // Depth and shadow-map render textures are then their depth images alone: the
    // shaders that sample them read the depth surface's texture.
    caps.depthRenderTexturesHaveNoColor = vk.hasNativeDepthTexture;
    caps.shadowMapRenderTexturesHaveNoColor = vk.hasNativeDepthTexture && caps.supportsRenderTextureFormat[3];

    // 21. Mirror-once wrapping.
    vk.supportsTextureWrapMirrorOnce = context.HasDeviceExtension("VK_KHR_sampler_mirror_clamp_to_edge");
    caps.hasMirrorOnceWrap = vk.supportsTextureWrapMirrorOnce;
    SetMirrorOnceSupport(vk.supportsTextureWrapMirrorOnce);

    // 22. The feature bits of the shader capabilities.
    if (features.geometryShader)
        caps.shaderCaps |= 0x1000;
    if (features.tessellationShader)
        caps.shaderCaps |= 0x30000;
    if (limits.maxVertexOutputComponents >= 128 && limits.maxFragmentInputComponents >= 128)
        caps.shaderCaps |= 0x8;
    if (features.imageCubeArray)
        caps.shaderCaps |= 0x2000;
    caps.has2DArrayTextures = (caps.shaderCaps & 0x400) != 0;
    caps.hasCubeArrayTextures = (caps.shaderCaps & 0x2000) != 0;

    // 23. Vulkan's own.
    vk.hasDebugNames = false;
    vk.timestampPeriod = limits.timestampPeriod;
    vk.hasClipDistance = features.shaderClipDistance != VK_FALSE;
    vk.hasWireframe = features.fillModeNonSolid != VK_FALSE;
    vk.vendorIsImagination = vendor == kVendorImagination;
    vk.vendorIsARM = vendor == kVendorARM;
    vk.vendorIsQualcomm = vendor == kVendorQualcomm;

    // 24. Driver workarounds.
    const bool qualcomm = vendor == kVendorQualcomm;
    vk.qualcommDriverFlag = qualcomm;
    vk.qualcommRecreateCommandPools = qualcomm && api <= 0x40001E;
    vk.swapChainFlag = false;
    vk.qualcommVendorFlag = qualcomm;
    vk.useFragmentPushConstants = vendor == kVendorARM ? 1 : 0;
    if (vendor == kVendorARM)
        vk.armTuningValue = 100.0f;
    vk.deviceCapsFlag = true;

    // Default vertex streams read one vertex with stride 0: the device makes its two
    // one-vertex default buffers when it is created, and no draw grows them.
    caps.zeroStrideDefaultVertexStreams = true;
    // Not written: four further flags set true and a 64-bit value set to 0xFFFFFFFF that
    // nothing reads. The record names neither (its unnamed flags each have a reader a
    // guessed true would change; its three 64-bit values have no index to pick), and
    // nothing could tell a right guess from a wrong one.
}
