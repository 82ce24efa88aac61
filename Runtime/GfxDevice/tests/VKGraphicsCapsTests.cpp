/*
 * Checks how InitializeGraphicsCapsVK turns what a Vulkan device reports into two records: the
 * engine-wide GraphicsCaps and the back end's own, read through GetGraphicsCapsVK. The fixture's
 * tests script a fake driver first and then call Initialize, which loads the entry points, reads
 * the format support and fills the records, in that order; a change to the fake does not reach the
 * records before the next Initialize. Many tests walk a table with one device description per row.
 * The last test runs the same fill over Mesa's software driver.
 */
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/LavapipeScope.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/math/ColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
// Owns the scripted driver, one engine record and the log capture. The engine record is reset once
// per test, in SetUp, and not between two Initialize calls, so later table rows also check that
// values from the row before are overwritten: the anisotropy level has to drop from 16 to 1 when
// the feature goes away.
class GraphicsCapsVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake GPU"));
        Gpu().properties.limits.maxColorAttachments = 8;
        Gpu().properties.limits.maxSamplerAnisotropy = 16.0f;
        m_Fake.SupportEveryFormat();
        m_Fake.memoryProperties.memoryHeapCount = 1;
        // 256u << 20 is 268,435,456 bytes, the 256 MB that the memory test expects to find in
        // videoMemoryMB.
        m_Fake.memoryProperties.memoryHeaps[0] = {256u << 20, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
        m_Caps = std::make_unique<GraphicsCaps>();
        m_Caps->Reset();
    }

    void TearDown() override
    {
        // Format support is kept outside the fixture, so it would outlive this test and its fake
        // driver without the reset.
        ResetVKFormatSupportForTests();
        m_Caps.reset();
    }

    VulkanFake::Gpu& Gpu() { return m_Fake.gpus[0]; }

    // Reads the scripted GPU as a new device does.
    void Initialize()
    {
        // The order matters. Old format support is dropped first, the entry points have to be
        // loaded before InitializeVKFormatSupport can query the GPU, and the caps come last
        // because they draw on that format support.
        ResetVKFormatSupportForTests();
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        VKContext context;
        context.physicalDevice = VulkanFake::GpuHandle(0);
        InitializeVKFormatSupport(context.physicalDevice);
        // Cleared just before the fill, so CountPrinted sees the messages of the latest
        // InitializeGraphicsCapsVK alone. Without it a table loop would count the lines of earlier
        // rows too.
        m_Capture.Clear();
        InitializeGraphicsCapsVK(*m_Caps, context);
    }

    // Counts entries that equal the text as a whole, line break included. A part of a message does
    // not match, so callers spell out the full entry.
    size_t CountPrinted(const std::string& text) const
    {
        return size_t(std::count(m_Capture.Printed().begin(), m_Capture.Printed().end(), text));
    }

    VulkanFake m_Fake;
    std::unique_ptr<GraphicsCaps> m_Caps;
    LogCapture m_Capture;
};

TEST_F(GraphicsCapsVKTest, LimitsAndFeaturesFillTheRecord)
{
    const struct
    {
        const char* name;
        bool anisotropyFeature;
        float maxAnisotropy;
        uint32_t colorAttachments;
        // Without the feature the level is 1 whatever the limit says, and a limit of 0.5 is raised
        // to 1; otherwise 16.0 becomes 16.
        int32_t anisoLevel;
        // The attachment limit capped at eight: 16 attachments still give 8, while 3 and 4 pass
        // through.
        int32_t targets;
        // 0xCFF7 is common to all rows; 0x200000 joins it in the rows with at least eight
        // attachments and is missing with three or four.
        uint32_t shaderCaps;
        // Deferred shading draws the four G-buffer targets at once.
        bool deferred;
    } cases[] = {
        {"anisotropy 16", true, 16.0f, 8, 16, 8, 0xCFF7 | 0x200000, true},
        {"anisotropy off", false, 16.0f, 8, 1, 8, 0xCFF7 | 0x200000, true},
        {"anisotropy below 1", true, 0.5f, 8, 1, 8, 0xCFF7 | 0x200000, true},
        {"four targets", true, 16.0f, 4, 16, 4, 0xCFF7, true},
        {"three targets", true, 16.0f, 3, 16, 3, 0xCFF7, false},
        {"sixteen targets", true, 16.0f, 16, 16, 8, 0xCFF7 | 0x200000, true},
    };
    for (const auto& test : cases)
    {
        Gpu().features.samplerAnisotropy = test.anisotropyFeature;
        Gpu().properties.limits.maxSamplerAnisotropy = test.maxAnisotropy;
        Gpu().properties.limits.maxColorAttachments = test.colorAttachments;
        Initialize();
        EXPECT_EQ(test.anisoLevel, m_Caps->maxAnisoLevel) << test.name;
        EXPECT_EQ(test.targets, m_Caps->maxMRTs) << test.name;
        EXPECT_EQ(test.shaderCaps, m_Caps->shaderCaps) << test.name;
        EXPECT_EQ(test.deferred, m_Caps->hasDeferredShading) << test.name;
        EXPECT_TRUE(m_Caps->hasPrePassRenderLoop) << test.name;
    }

    // The GPU still has the sixteen attachments of the last row, which is why 0x200000 stays in
    // the expected mask. The features and limits set here bring in 0x1000, 0x30000, 0x8 and
    // 0x2000, bits that are all clear in 0xCFF7, so one that fails to arrive changes the result.
    Gpu().features.geometryShader = VK_TRUE;
    Gpu().features.tessellationShader = VK_TRUE;
    Gpu().features.imageCubeArray = VK_TRUE;
    Gpu().properties.limits.maxVertexOutputComponents = 128;
    Gpu().properties.limits.maxFragmentInputComponents = 128;
    Gpu().properties.limits.maxPerStageDescriptorSampledImages = 1000;
    Gpu().properties.limits.maxImageDimension2D = 8192;
    Initialize();
    EXPECT_EQ(0xCFF7u | 0x200000 | 0x1000 | 0x30000 | 0x8 | 0x2000, m_Caps->shaderCaps);
    EXPECT_TRUE(m_Caps->hasCubeArrayTextures);
    // The 1000 sampled images set above do not come through as they are; the record is expected to
    // stop at 64 units.
    EXPECT_EQ(64, m_Caps->maxTexUnits);
    EXPECT_TRUE(GetGraphicsCapsVK().hasAnisoFilter);
    EXPECT_EQ(8192, m_Caps->maxTextureSize);
    EXPECT_EQ(8192, m_Caps->maxRenderTextureSize);
    EXPECT_EQ(2, m_Caps->renderTextureSupportLevel) << "render textures and image effects";
    EXPECT_TRUE(m_Caps->usesReverseZ);
    EXPECT_EQ(0x1Fu, m_Caps->copyTextureSupport);
}

TEST_F(GraphicsCapsVKTest, MemoryHeapsAndTypes)
{
    const struct
    {
        const char* name;
        uint32_t heapCount;
        // Zero means a heap that is not device-local. It makes the memory separate and adds
        // nothing to videoMB: 256 MB beside a host heap, but 256 + 256 = 512 with two device
        // heaps.
        VkMemoryHeapFlags secondHeap;
        // Host-cached memory needs the visible and the cached bit on the same type, which the last
        // row checks by giving the cached bit alone.
        VkMemoryPropertyFlags typeFlags;
        bool separate;
        bool hostCached;
        bool memoryless;
        float videoMB;
    } cases[] = {
        {"one heap", 1, 0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, false, false, false, 256.0f},
        {"a host heap beside", 2, 0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, true, true, false, 256.0f},
        {"two device heaps", 2, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, false, false, true, 512.0f},
        {"cached without visible", 1, 0, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, false, false, false, 256.0f},
    };
    for (const auto& test : cases)
    {
        m_Fake.memoryProperties.memoryHeapCount = test.heapCount;
        // Written for one-heap rows as well. There it has no device-local bit, so a reader that
        // ignored memoryHeapCount would report separate memory and fail the row.
        m_Fake.memoryProperties.memoryHeaps[1] = {256u << 20, test.secondHeap};
        m_Fake.memoryProperties.memoryTypeCount = 1;
        m_Fake.memoryProperties.memoryTypes[0] = {test.typeFlags, 0};
        Initialize();
        const GraphicsCapsVK& vk = GetGraphicsCapsVK();
        EXPECT_EQ(test.separate, vk.hasSeparateDeviceMemory) << test.name;
        EXPECT_EQ(test.hostCached, vk.hasHostCachedMemory) << test.name;
        EXPECT_EQ(test.memoryless, vk.hasMemorylessRenderSurfaces) << test.name;
        EXPECT_EQ(test.memoryless, m_Caps->IsMemorylessSupported()) << test.name;
        EXPECT_FLOAT_EQ(test.videoMB, m_Caps->videoMemoryMB) << test.name;
    }
}

// Two pairs of IDs share a name, yet 0x1010 and 0x104A differ in their flags: only the second
// counts as tile-based. The flags follow the ID and not the name.
TEST_F(GraphicsCapsVKTest, VendorsNameTheGpuAndSetItsFlags)
{
    const struct
    {
        uint32_t vendor;
        uint32_t api;
        const char* name;
        bool tileBased;
        bool imagination;
        int32_t pushConstants;
        bool qualcommFlag;
        // The two rows for 0x5143 sit on either side of the boundary: API version 1.0.30 expects
        // command pools to be recreated and 1.0.31 does not, while qualcommFlag holds for both.
        bool recreatePools;
    } cases[] = {
        {0x10DE, VK_MAKE_VERSION(1, 1, 0), "NVIDIA", false, false, 0, false, false},
        {0x4144564E, VK_MAKE_VERSION(1, 1, 0), "NVIDIA", false, false, 0, false, false},
        {0x1010, VK_MAKE_VERSION(1, 1, 0), "Imagination Technologies", false, false, 0, false, false},
        {0x104A, VK_MAKE_VERSION(1, 1, 0), "Imagination Technologies", true, true, 0, false, false},
        {0x13B5, VK_MAKE_VERSION(1, 1, 0), "ARM", true, false, 1, false, false},
        {0x5143, VK_MAKE_VERSION(1, 0, 30), "Qualcomm", true, false, 0, true, true},
        {0x5143, VK_MAKE_VERSION(1, 0, 31), "Qualcomm", true, false, 0, true, false},
        {0xABCD, VK_MAKE_VERSION(1, 1, 0), "Unknown (ID=abcd)", false, false, 0, false, false},
    };
    for (const auto& test : cases)
    {
        Gpu().properties.vendorID = test.vendor;
        Gpu().properties.apiVersion = test.api;
        Initialize();
        const GraphicsCapsVK& vk = GetGraphicsCapsVK();
        // The message prints the ID in decimal, so a failure for 0x13B5 reads 5045. An unlisted ID
        // ends up in the name itself, in lower-case hex: 0xABCD gives abcd.
        EXPECT_EQ(test.name, std::string(m_Caps->vendorString.c_str())) << test.vendor;
        EXPECT_EQ(test.tileBased, m_Caps->isTileBasedGPU) << test.vendor;
        EXPECT_EQ(test.imagination, vk.isImaginationGPU) << test.vendor;
        EXPECT_EQ(test.pushConstants, vk.useFragmentPushConstants) << test.vendor;
        EXPECT_EQ(test.qualcommFlag, vk.qualcommDriverFlag) << test.vendor;
        EXPECT_EQ(test.recreatePools, vk.qualcommRecreateCommandPools) << test.vendor;
    }
}

TEST_F(GraphicsCapsVKTest, TheLogDescribesTheGpu)
{
    Gpu().properties.apiVersion = VK_MAKE_VERSION(1, 2, 182);
    Gpu().properties.deviceID = 0x2204;
    // The top bit is set, so the two forms in the log differ: hex shows 0x80000001, while the
    // second number is printed as a signed integer, -2147483647.
    Gpu().properties.driverVersion = 0x80000001u;
    Gpu().properties.deviceType = VK_PHYSICAL_DEVICE_TYPE_CPU;
    Initialize();
    EXPECT_EQ(1u, CountPrinted("Vulkan API version 1.2.182\n"));
    EXPECT_EQ(1u, CountPrinted("Vulkan vendor=[NVIDIA] id=[10de]\n"));
    EXPECT_EQ(1u, CountPrinted("Vulkan renderer=[fake GPU] id=[2204]\n"));
    EXPECT_EQ(1u, CountPrinted("Vulkan device type 4\n"));
    EXPECT_EQ(1u, CountPrinted("Vulkan driverversion=[0x80000001] uint=[-2147483647]\n"));
    EXPECT_EQ("Vulkan 1.2.182 [0x80000001]", std::string(m_Caps->fixedVersionString.c_str()));
    EXPECT_EQ("", std::string(m_Caps->driverLibraryString.c_str()));
}

// Candidates are preferred in the order 11, 2, 8, which the rows show by taking blending and
// filtering away from the front one at a time. If none has both, the first that merely renders
// wins: with format 11 unsupported that is 2.
TEST_F(GraphicsCapsVKTest, TheDefaultHdrFormatIsTheFirstThatBlendsAndFilters)
{
    const VkFormatFeatureFlags renders = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    const VkFormatFeatureFlags hdr = renders | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    const struct
    {
        const char* name;
        VkFormatFeatureFlags float32, half, packed;
        int32_t chosen;
    } cases[] = {
        {"RGBA float", hdr, hdr, hdr, 11},
        {"RGBA half", renders, hdr, hdr, 2},
        {"packed", renders, renders, hdr, 8},
        {"none blends: the first renderable", 0, renders, renders, 2},
    };
    for (const auto& test : cases)
    {
        // Every other format can render, be sampled and serve as depth, but cannot blend or filter
        // linearly, so only the three formats set below can qualify.
        m_Fake.defaultFormatProperties = VkFormatProperties{0, renders | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, 0};
        m_Fake.formatProperties[VK_FORMAT_R32G32B32A32_SFLOAT] = {0, test.float32, 0};
        m_Fake.formatProperties[VK_FORMAT_R16G16B16A16_SFLOAT] = {0, test.half, 0};
        m_Fake.formatProperties[VK_FORMAT_A2R10G10B10_UNORM_PACK32] = {0, test.packed, 0};
        m_Fake.imageSampleCounts = test.chosen == 8 ? VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_8_BIT : VK_SAMPLE_COUNT_1_BIT;
        Initialize();
        EXPECT_EQ(test.chosen, GetGraphicsCapsVK().defaultHDRRenderTextureFormat) << test.name;
        // Entries 7 and 9 mirror format 0 and the chosen format.
        EXPECT_EQ(m_Caps->supportsRenderTextureFormat[0], m_Caps->supportsRenderTextureFormat[7]) << test.name;
        EXPECT_EQ(m_Caps->renderTextureSampleCounts[0][0], m_Caps->renderTextureSampleCounts[0][7]) << test.name;
        EXPECT_EQ(m_Caps->supportsRenderTextureFormat[test.chosen], m_Caps->supportsRenderTextureFormat[9]) << test.name;
        EXPECT_EQ(m_Caps->renderTextureSampleCounts[0][test.chosen], m_Caps->renderTextureSampleCounts[0][9]) << test.name;
        EXPECT_EQ(m_Caps->supportsRandomWriteOnRenderTextureFormat[test.chosen], m_Caps->supportsRandomWriteOnRenderTextureFormat[9]);
        const std::string line = "Vulkan: default RenderTexture HDR format: " + std::to_string(test.chosen) + " (" +
            std::to_string(int(GetRenderTextureFormatVK(test.chosen, false))) + ")\n";
        EXPECT_EQ(1u, CountPrinted(line)) << test.name;
    }
}

// What the device-information report reads: sRGB textures and raw shadow-depth
// sampling on every Vulkan device, motion vectors where the two-channel half-float
// target renders.
TEST_F(GraphicsCapsVKTest, SRGBTexturesRawShadowDepthAndMotionVectorsFillTheRecord)
{
    const VkFormatFeatureFlags renders = VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    const struct
    {
        const char* name;
        // Being sampled is not enough: the middle row keeps the sampled bit and still expects no
        // render support and no motion vectors.
        VkFormatFeatureFlags rgHalf;
        bool motionVectors;
    } cases[] = {
        {"RG half renders", renders, true},
        {"RG half only samples", VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, false},
        {"RG half absent", 0, false},
    };
    for (const auto& test : cases)
    {
        // The VkFormat behind format 13 is looked up instead of spelled out, so the row changes
        // the very format whose support is checked below.
        m_Fake.formatProperties[GetRenderTextureFormatVK(13, false)] = {0, test.rgHalf, 0};
        Initialize();
        EXPECT_EQ(test.motionVectors, m_Caps->supportsRenderTextureFormat[13]) << test.name;
        EXPECT_EQ(test.motionVectors, m_Caps->hasMotionVectors) << test.name;
        EXPECT_TRUE(m_Caps->hasSRGBTextures) << test.name;
        EXPECT_TRUE(m_Caps->hasRawShadowDepthSampling) << test.name;
    }
}

// The engine record, not only the back end's own, answers the profiler's timer-query
// question and the XR eye-texture choice (multisampled eyes resolved by the device).
TEST_F(GraphicsCapsVKTest, TimerQueriesAndImplicitResolveReachTheEngineRecord)
{
    Initialize();
    EXPECT_TRUE(m_Caps->hasGPUTimerQueries);
    EXPECT_TRUE(m_Caps->hasImplicitResolve2D);
    EXPECT_TRUE(m_Caps->hasImplicitResolve2DArray);
    EXPECT_TRUE(GetGraphicsCapsVK().hasTimerQuery);
    EXPECT_TRUE(GetGraphicsCapsVK().hasMultiSampleAutoResolve);
}

// Every Vulkan device samples sRGB textures and renders into sRGB targets, so a
// project in linear colour space passes the start-up requirement check.
TEST_F(GraphicsCapsVKTest, LinearColourSpacePassesTheRequirementCheck)
{
    Initialize();
    EXPECT_TRUE(m_Caps->HasLinearRendering());
    // The query is shared by the whole process and makes linear colour the active space for the
    // check. EXPECT, unlike ASSERT, lets a failing test go on to the line that removes it, so
    // later tests are not affected.
    SetActiveColorSpaceQuery([] { return int(kLinearColorSpace); });
    EXPECT_STREQ("", CheckGPURequirements(*m_Caps).c_str());
    SetActiveColorSpaceQuery(nullptr);
}

// D24S8 is preferred, D32S8 is the fallback, and with neither the format stays undefined and a
// message is logged. Choosing a format and being able to sample it are separate questions,
// answered from different tiling features.
TEST_F(GraphicsCapsVKTest, DepthStencilFormatAndSampleCounts)
{
    const VkFormatFeatureFlags depth = VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    const struct
    {
        const char* name;
        VkFormatProperties d24, d32;
        VkFormat chosen;
        bool message;
        bool sampled;
    } cases[] = {
        {"D24S8", {0, depth, 0}, {0, depth, 0}, VK_FORMAT_D24_UNORM_S8_UINT, false, true},
        {"D32S8", {0, 0, 0}, {0, depth, 0}, VK_FORMAT_D32_SFLOAT_S8_UINT, false, true},
        // Chosen for its linear features; sampling needs the optimal ones.
        {"linear D24S8 only", {depth, 0, 0}, {0, depth, 0}, VK_FORMAT_D24_UNORM_S8_UINT, false, false},
        {"none", {0, 0, 0}, {0, 0, 0}, VK_FORMAT_UNDEFINED, true, false},
    };
    for (const auto& test : cases)
    {
        // The default has no depth bit, so the device offers no depth formats other than those set
        // below.
        m_Fake.defaultFormatProperties = {0, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0};
        m_Fake.formatProperties[VK_FORMAT_D16_UNORM] = {0, depth, 0};
        m_Fake.formatProperties[VK_FORMAT_D24_UNORM_S8_UINT] = test.d24;
        m_Fake.formatProperties[VK_FORMAT_D32_SFLOAT_S8_UINT] = test.d32;
        Initialize();
        const GraphicsCapsVK& vk = GetGraphicsCapsVK();
        EXPECT_EQ(test.chosen, vk.depthStencilFormatVK) << test.name;
        EXPECT_EQ(test.message ? 1u : 0u, CountPrinted("Can't find any supported Vulkan depth-stencil format")) << test.name;
        EXPECT_EQ(test.sampled, vk.hasNativeDepthTexture) << test.name;
        // Depth and shadow-map render textures are sampled from their depth images,
        // without a colour surface, wherever depth images can be sampled.
        EXPECT_EQ(test.sampled, m_Caps->depthRenderTexturesHaveNoColor) << test.name;
        EXPECT_EQ(test.sampled, m_Caps->shadowMapRenderTexturesHaveNoColor) << test.name;
        // Where the chosen format cannot be sampled, or there is none, the answer falls back to
        // D16, which every row supports with optimal tiling.
        EXPECT_EQ(test.sampled ? test.chosen : VK_FORMAT_D16_UNORM, GetDepthFormatVK(2, true)) << test.name;
        // The mask is 0x12: the bit position is the sample count, 1 and 4. Vulkan's own flags for
        // the same counts would be 0x5.
        EXPECT_EQ((1u << 1) | (1u << 4), vk.depth16SampleCounts) << test.name;
        EXPECT_EQ(test.chosen, GetRenderTextureFormatVK(1, false)) << test.name;
    }
}

TEST_F(GraphicsCapsVKTest, FormatUsageFromEitherTiling)
{
    // All formats not set below now support nothing, so each usage bit that appears has to come
    // from one of the three entries.
    m_Fake.defaultFormatProperties = {};
    // Sampling comes from linear tiling and rendering from optimal. formatCaps[4] has to hold
    // both, so the usage is the union of the two.
    m_Fake.formatProperties[VK_FORMAT_R8G8B8A8_SRGB] = {VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, 0};
    m_Fake.formatProperties[VK_FORMAT_R8G8B8A8_UNORM] = {0,
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT |
            VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT,
        0};
    m_Fake.formatProperties[VK_FORMAT_D16_UNORM] = {0, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, 0};
    Initialize();
    EXPECT_EQ(kVKFormatUsageSample | kVKFormatUsageRender, m_Caps->formatCaps[4]);
    // 0x1E is four bits, one for each of the four optimal features given to R8G8B8A8_UNORM above.
    EXPECT_EQ(0x1Eu, m_Caps->formatCaps[8]);
    EXPECT_EQ(kVKFormatUsageRender, m_Caps->formatCaps[87]);
    EXPECT_EQ(0u, m_Caps->formatCaps[0]);
    EXPECT_TRUE(m_Caps->supportsTextureFormat[4]);
    EXPECT_FALSE(m_Caps->supportsTextureFormat[30]);
    EXPECT_TRUE(m_Caps->supportsBlendingOnRenderTextureFormat[0]);
    EXPECT_FALSE(m_Caps->supportsBlendingOnRenderTextureFormat[3]);
    EXPECT_TRUE(m_Caps->supportsRandomWriteOnRenderTextureFormat[0]);
    // Depth formats render without a colour test; a format without a VkFormat never does.
    EXPECT_TRUE(m_Caps->supportsRenderTextureFormat[3]);
    EXPECT_FALSE(m_Caps->supportsRenderTextureFormat[21]);
    // So shadows go through native shadow maps.
    EXPECT_TRUE(m_Caps->hasShadowMapTargets);
    EXPECT_TRUE(m_Caps->hasShadowMapSampling);
    EXPECT_EQ(2, m_Caps->shadowSupportLevel);
    EXPECT_FALSE(m_Caps->refusesScreenSpaceShadows);
}

// The real loader and Mesa's software driver.
TEST(GraphicsCapsVKOnLavapipe, DescribesTheSoftwareGpu)
{
    // Declared first, so it is destroyed last and its log is still there for the final check.
    LavapipeScope lavapipe(LavapipeScope::kNoLayers);
    VKContext* context = InitializeVKContext();
    ASSERT_NE(nullptr, context);
    auto caps = std::make_unique<GraphicsCaps>();
    caps->Reset();
    InitializeGraphicsCapsVK(*caps, *context);
    // 0x10005 is Mesa's vendor ID in Vulkan. It is not among the named vendors, so the hex ID
    // appears in the name.
    EXPECT_EQ("Unknown (ID=10005)", std::string(caps->vendorString.c_str()));
    EXPECT_NE(VK_FORMAT_UNDEFINED, GetGraphicsCapsVK().depthStencilFormatVK);
    EXPECT_GT(caps->maxTextureSize, 0);
    const std::vector<std::string>& printed = lavapipe.Log().Printed();
    EXPECT_EQ(1u, std::count(printed.begin(), printed.end(), std::string("Vulkan vendor=[Unknown (ID=10005)] id=[10005]\n")));
}
}
