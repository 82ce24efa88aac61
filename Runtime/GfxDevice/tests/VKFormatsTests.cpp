/*
 * Checks the Vulkan format helpers against a fake driver whose per-format feature bits each test
 * scripts for itself. Some tests look only at mappings and block sizes and never read a device.
 * The others set up the fake first, then call ReadDevice, which loads the entry points and copies
 * the fake's features into a table shared by the whole process. That table is filled once and kept
 * until it is reset, so features scripted after the read have no effect, and the fixture resets it
 * after each test.
 */
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{
// The format table over a scripted driver that offers only the listed formats.
class VKFormatInfoTest : public ::testing::Test
{
protected:
    // The GPU must be in the list before ReadDevice runs, because GpuHandle(0) refers to this
    // first entry. A test that needs another vendor replaces entry 0 before it reads.
    void SetUp() override { m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake")); }

    // The feature table outlives the fixture. Without this reset the next test would keep the
    // features read here, and the test that expects failure before any read would depend on test
    // order.
    void TearDown() override { ResetVKFormatSupportForTests(); }

    // Scripts the fake only; the helpers see it after the next ReadDevice. Offering a format again
    // replaces its earlier bits instead of adding to them.
    void Offer(std::initializer_list<VkFormat> formats, VkFormatFeatureFlags optimal, VkFormatFeatureFlags linear = 0)
    {
        // VkFormatProperties lists the linear bits first, then optimal, then buffer, so the two
        // arguments go in swapped. Buffer features stay 0.
        for (VkFormat format : formats)
            m_Fake.formatProperties[format] = VkFormatProperties{linear, optimal, 0};
    }

    // The order matters: the library gives the loader entry points, those give the instance
    // functions, and the format read calls through them. It returns void because ASSERT_TRUE
    // leaves the function with a plain return.
    void ReadDevice()
    {
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
    }

    VulkanFake m_Fake;
};

TEST_F(VKFormatInfoTest, RowsFollowTheFormatsBlockLayout)
{
    // Expected rows, with sizes per block; an uncompressed format counts as a 1x1 block. In flags,
    // 1 is depth, 2 is stencil and 4 is block-compressed, so D16_UNORM_S8_UINT has 3. Its 3 bytes
    // are 2 for depth plus 1 for stencil.
    const struct
    {
        VkFormat format;
        uint8_t blockWidth, blockHeight, blockBytes, components, flags;
        // A bit mask, since a combined format carries one numeric type per aspect:
        // D16_UNORM_S8_UINT is 0x02 for UNORM plus 0x08 for UINT, giving 0x0A, and
        // D32_SFLOAT_S8_UINT is 0x40 plus 0x08, giving 0x48.
        uint16_t numeric;
    } rows[] = {
        {VK_FORMAT_UNDEFINED, 0, 0, 0, 0, 0, 0x00},
        {VK_FORMAT_R4G4_UNORM_PACK8, 1, 1, 1, 2, 0, 0x02},
        {VK_FORMAT_R4G4B4A4_UNORM_PACK16, 1, 1, 2, 4, 0, 0x02},
        {VK_FORMAT_R5G6B5_UNORM_PACK16, 1, 1, 2, 3, 0, 0x02},
        {VK_FORMAT_R8_SSCALED, 1, 1, 1, 1, 0, 0x00},
        {VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 4, 4, 0, 0x02},
        {VK_FORMAT_R8G8B8A8_SRGB, 1, 1, 4, 4, 0, 0x01},
        {VK_FORMAT_A2B10G10R10_UINT_PACK32, 1, 1, 4, 4, 0, 0x08},
        {VK_FORMAT_R16G16B16A16_SFLOAT, 1, 1, 8, 4, 0, 0x40},
        {VK_FORMAT_R32G32B32A32_SFLOAT, 1, 1, 16, 4, 0, 0x40},
        {VK_FORMAT_R64G64B64A64_SFLOAT, 1, 1, 32, 4, 0, 0x40},
        {VK_FORMAT_B10G11R11_UFLOAT_PACK32, 1, 1, 4, 3, 0, 0x20},
        {VK_FORMAT_D16_UNORM, 1, 1, 2, 1, 1, 0x02},
        {VK_FORMAT_S8_UINT, 1, 1, 1, 1, 2, 0x08},
        {VK_FORMAT_D16_UNORM_S8_UINT, 1, 1, 3, 2, 3, 0x0A},
        {VK_FORMAT_D32_SFLOAT_S8_UINT, 1, 1, 5, 2, 3, 0x48},
        {VK_FORMAT_BC1_RGB_UNORM_BLOCK, 4, 4, 8, 3, 4, 0x02},
        {VK_FORMAT_BC4_UNORM_BLOCK, 4, 4, 8, 1, 4, 0x02},
        {VK_FORMAT_BC6H_UFLOAT_BLOCK, 4, 4, 16, 3, 4, 0x20},
        {VK_FORMAT_BC7_UNORM_BLOCK, 4, 4, 16, 4, 4, 0x02},
        {VK_FORMAT_EAC_R11_UNORM_BLOCK, 4, 4, 8, 1, 4, 0x02},
        {VK_FORMAT_ASTC_5x4_UNORM_BLOCK, 5, 4, 16, 4, 4, 0x02},
        {VK_FORMAT_ASTC_12x12_SRGB_BLOCK, 12, 12, 16, 4, 4, 0x01},
    };
    for (const auto& row : rows)
    {
        const VKFormatInfo& info = GetVKFormatInfo(row.format);
        EXPECT_EQ(row.blockWidth, info.blockWidth) << row.format;
        EXPECT_EQ(row.blockHeight, info.blockHeight) << row.format;
        EXPECT_EQ(row.blockBytes, info.blockBytes) << row.format;
        EXPECT_EQ(row.components, info.componentCount) << row.format;
        EXPECT_EQ(row.flags, info.flags) << row.format;
        EXPECT_EQ(row.numeric, info.numericType) << row.format;
    }
}

TEST_F(VKFormatInfoTest, SizesExtentsAndAspects)
{
    // Partial blocks count as whole ones. A 10x10 BC1 level needs 3x3 blocks of 8 bytes, 72 in
    // all, and a 5x5 one needs 2x2, 32 bytes. Even a single ASTC 12x12 texel takes a full 16-byte
    // block.
    const struct
    {
        VkFormat format;
        uint32_t width, height;
        uint64_t bytes;
    } sizes[] = {
        {VK_FORMAT_BC1_RGB_UNORM_BLOCK, 10, 10, 72},
        {VK_FORMAT_BC4_UNORM_BLOCK, 10, 10, 72},
        {VK_FORMAT_BC7_UNORM_BLOCK, 10, 10, 144},
        {VK_FORMAT_BC1_RGB_UNORM_BLOCK, 5, 5, 32},
        {VK_FORMAT_ASTC_12x12_UNORM_BLOCK, 1, 1, 16},
        {VK_FORMAT_R8G8B8A8_UNORM, 3, 2, 24},
    };
    for (const auto& size : sizes)
        EXPECT_EQ(size.bytes, GetImageLevelSize(size.format, size.width, size.height, 1)) << size.format;

    // Level 3 of 16 is 2 texels, which rounds up to one 8x8 block.
    const VkExtent3D astc = GetMipExtent(16, 16, 1, VK_FORMAT_ASTC_8x8_UNORM_BLOCK, 3);
    EXPECT_EQ(8u, astc.width);
    EXPECT_EQ(8u, astc.height);
    // Here 4 shifted by 3 gives 0, which is held at 1 and then rounded up to the block width of 4.
    // Depth stays 1 as the block is one texel deep.
    const VkExtent3D bc3 = GetMipExtent(4, 4, 1, VK_FORMAT_BC3_UNORM_BLOCK, 3);
    EXPECT_EQ(4u, bc3.width);
    EXPECT_EQ(4u, bc3.height);
    EXPECT_EQ(1u, bc3.depth);

    EXPECT_TRUE(HasDepthAspect(VK_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_TRUE(HasStencilAspect(VK_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_TRUE(IsDepthStencil(VK_FORMAT_D24_UNORM_S8_UINT));
    // A stencil-only format has one aspect, and IsDepthStencil holds only for formats with both.
    EXPECT_FALSE(HasDepthAspect(VK_FORMAT_S8_UINT));
    EXPECT_TRUE(HasStencilAspect(VK_FORMAT_S8_UINT));
    EXPECT_FALSE(IsDepthStencil(VK_FORMAT_S8_UINT));
}

TEST_F(VKFormatInfoTest, GraphicsFormatsMapToTheirVulkanFormats)
{
    EXPECT_EQ(VK_FORMAT_D32_SFLOAT_S8_UINT, GraphicsFormatToVkFormat(89));
    EXPECT_EQ(VK_FORMAT_D32_SFLOAT_S8_UINT, GraphicsFormatToVkFormat(91));
    EXPECT_EQ(VK_FORMAT_D24_UNORM_S8_UINT, GraphicsFormatToVkFormat(143));
    // Compares the two ids with each other, so it fixes that they share a format without saying
    // which.
    EXPECT_EQ(GraphicsFormatToVkFormat(117), GraphicsFormatToVkFormat(119));
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_SRGB, GraphicsFormatToVkFormat(4));
    EXPECT_EQ(VK_FORMAT_ASTC_12x12_UNORM_BLOCK, GraphicsFormatToVkFormat(139));
    EXPECT_EQ(VK_FORMAT_UNDEFINED, GraphicsFormatToVkFormat(145));
    EXPECT_EQ(VK_FORMAT_UNDEFINED, GraphicsFormatToVkFormat(146));
}

TEST_F(VKFormatInfoTest, FeatureTestsFailUntilTheDeviceIsRead)
{
    // The fake supports everything from the start, so the failure on the next line can only come
    // from the table not having been read.
    m_Fake.SupportEveryFormat();
    EXPECT_FALSE(IsFormatFeatureSupported(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT));
    ReadDevice();
    EXPECT_TRUE(IsFormatFeatureSupported(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT));
    // Read once per process: a second device does not read again.
    m_Fake.defaultFormatProperties = {};
    InitializeVKFormatSupport(VulkanFake::GpuHandle(0));
    EXPECT_TRUE(IsFormatFeatureSupported(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT));
}

TEST_F(VKFormatInfoTest, TilingSelectsTheFeatureColumn)
{
    // The two tilings get different bits, so a lookup in the wrong column fails in both
    // directions.
    Offer({VK_FORMAT_R8G8B8A8_UNORM}, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT);
    ReadDevice();
    EXPECT_TRUE(IsFormatFeatureSupported(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_LINEAR, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT));
    EXPECT_FALSE(IsFormatFeatureSupported(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_LINEAR, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT));
    EXPECT_TRUE(IsFormatFeatureSupported(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT));
    // Every requested bit must be there.
    EXPECT_FALSE(IsFormatFeatureSupported(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_TILING_OPTIMAL,
        VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT));
}

TEST_F(VKFormatInfoTest, FallbackChainsEndAtTheFirstUsableFormat)
{
    const VkFormatFeatureFlags sampled = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    // Each case offers a few formats and names the texture format id where the search must end,
    // with 0 for none. Only the chain of the requested id counts: 51 falls back to 4 when RGBA8 is
    // offered, while 9 finds nothing with the same offer.
    const struct
    {
        const char* name;
        std::initializer_list<VkFormat> offered;
        int32_t textureFormat;
        bool allowSwizzle;
        int32_t found;
    } cases[] = {
        {"ASTC on a device with RGBA8", {VK_FORMAT_R8G8B8A8_UNORM}, 51, true, 4},
        {"ASTC without RGBA8", {}, 51, true, 0},
        {"ASTC where supported", {VK_FORMAT_ASTC_8x8_UNORM_BLOCK}, 51, true, 51},
        // Alpha 16 needs a swizzle: it is skipped, then R Float, R Half, RG Half, RGBA Half.
        {"9 swizzled", {VK_FORMAT_R16_UNORM}, 9, true, 9},
        {"9 to 18", {VK_FORMAT_R16_UNORM, VK_FORMAT_R32_SFLOAT}, 9, false, 18},
        {"9 to 15", {VK_FORMAT_R16_SFLOAT}, 9, false, 15},
        {"9 to 16", {VK_FORMAT_R16G16_SFLOAT}, 9, false, 16},
        {"9 to 17", {VK_FORMAT_R16G16B16A16_SFLOAT}, 9, false, 17},
        {"9 to nothing", {VK_FORMAT_R8G8B8A8_UNORM}, 9, false, 0},
        {"id 0", {VK_FORMAT_R8G8B8A8_UNORM}, 0, true, 0},
    };
    for (const auto& test : cases)
    {
        // Both steps are needed before each case: without the reset the first case's table would
        // stay in use, and without the clear the formats of earlier cases would still be offered.
        ResetVKFormatSupportForTests();
        m_Fake.formatProperties.clear();
        Offer(test.offered, sampled);
        ReadDevice();
        EXPECT_EQ(test.found, FindSupportedTextureFormat(test.textureFormat, false, VK_IMAGE_TILING_OPTIMAL, sampled, test.allowSwizzle))
            << test.name;
    }
}

TEST_F(VKFormatInfoTest, TextureFormatsWithTheirSwizzles)
{
    // Id 1 is stored in the red channel of R8, and the swizzle moves red to alpha and zeroes red.
    // The unswizzled lookup therefore has no format to give.
    const VKTextureFormat alpha = GetTextureFormatVK(1, false);
    EXPECT_EQ(VK_FORMAT_R8_UNORM, alpha.format);
    EXPECT_EQ(VK_COMPONENT_SWIZZLE_ZERO, alpha.mapping.r);
    EXPECT_EQ(VK_COMPONENT_SWIZZLE_R, alpha.mapping.a);
    EXPECT_EQ(VK_FORMAT_UNDEFINED, GetUnswizzledTextureFormatVK(1, false));
    // No sRGB form: no format, and then no swizzle either.
    const VKTextureFormat alphaSRGB = GetTextureFormatVK(1, true);
    EXPECT_EQ(VK_FORMAT_UNDEFINED, alphaSRGB.format);
    EXPECT_EQ(VK_COMPONENT_SWIZZLE_IDENTITY, alphaSRGB.mapping.a);
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_SRGB, GetTextureFormatVK(4, true).format);
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_SRGB, GetUnswizzledTextureFormatVK(4, true));
    EXPECT_EQ(VK_FORMAT_ASTC_6x6_SRGB_BLOCK, GetTextureFormatVK(56, true).format);
    EXPECT_EQ(VK_FORMAT_UNDEFINED, GetTextureFormatVK(30, false).format);
}

TEST_F(VKFormatInfoTest, RenderTextureAndVertexFormats)
{
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_UNORM, GetRenderTextureFormatVK(0, false));
    EXPECT_EQ(VK_FORMAT_R8G8B8A8_SRGB, GetRenderTextureFormatVK(0, true));
    EXPECT_EQ(VK_FORMAT_B8G8R8A8_SRGB, GetRenderTextureFormatVK(20, true));
    // Float formats have no sRGB form, so the sRGB request returns the same format here, unlike id
    // 1 above, which returns none.
    EXPECT_EQ(VK_FORMAT_R16G16B16A16_SFLOAT, GetRenderTextureFormatVK(2, true));
    EXPECT_EQ(VK_FORMAT_UNDEFINED, GetRenderTextureFormatVK(9, false));
    EXPECT_EQ(VK_FORMAT_UNDEFINED, GetRenderTextureFormatVK(27, false));
    EXPECT_EQ(VK_FORMAT_UNDEFINED, GetDepthFormatVK(0, false));
    EXPECT_EQ(VK_FORMAT_D16_UNORM, GetDepthFormatVK(1, true));

    // Component counts matter per type: type 2 has no three-component format while type 3 does. A
    // count of 5 or a type of 13 gives VK_FORMAT_UNDEFINED.
    const struct
    {
        int32_t type, count;
        VkFormat format;
    } vertex[] = {
        {0, 3, VK_FORMAT_R32G32B32_SFLOAT}, {1, 4, VK_FORMAT_R16G16B16A16_SFLOAT}, {2, 4, VK_FORMAT_R8G8B8A8_UNORM},
        {2, 3, VK_FORMAT_UNDEFINED}, {3, 4, VK_FORMAT_R8G8B8A8_UNORM}, {3, 3, VK_FORMAT_R8G8B8_UNORM}, {8, 2, VK_FORMAT_R8G8_SINT},
        {10, 1, VK_FORMAT_R16_SINT}, {12, 4, VK_FORMAT_R32G32B32A32_SINT}, {0, 5, VK_FORMAT_UNDEFINED}, {13, 1, VK_FORMAT_UNDEFINED},
    };
    for (const auto& test : vertex)
        EXPECT_EQ(test.format, GetVKVertexFormat(test.type, test.count)) << test.type << " x" << test.count;
}

TEST_F(VKFormatInfoTest, BlitsBetweenDepthFormatsOnlyWhenEqual)
{
    // Both depth formats get both blit bits, so the refusal below comes from their being different
    // depth formats and not from missing features.
    Offer({VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT);
    Offer({VK_FORMAT_R16_UNORM}, VK_FORMAT_FEATURE_BLIT_SRC_BIT);
    ReadDevice();
    EXPECT_FALSE(CanBlitBetween(VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT));
    EXPECT_TRUE(CanBlitBetween(VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT));
    EXPECT_TRUE(CanBlitBetween(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM));
    // R16 was offered as a blit source only, so the same pair passes this way round and fails the
    // other.
    EXPECT_TRUE(CanBlitBetween(VK_FORMAT_R16_UNORM, VK_FORMAT_R8G8B8A8_UNORM));
    EXPECT_FALSE(CanBlitBetween(VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16_UNORM));
}

TEST_F(VKFormatInfoTest, VendorAndPackedFormatCorrections)
{
    const VkFormatFeatureFlags both = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    m_Fake.gpus[0] = VulkanFake::MakeGpu(0x13B5, "arm");
    Offer({VK_FORMAT_A2B10G10R10_UNORM_PACK32}, both);
    Offer({VK_FORMAT_A2R10G10B10_UNORM_PACK32}, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT);
    ReadDevice();
    // This format was not offered above, so its blend support comes from the correction made while
    // reading this GPU.
    EXPECT_TRUE(IsFormatFeatureSupported(VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_IMAGE_TILING_OPTIMAL,
        VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT));
    // A2R10G10B10 can only be sampled here while A2B10G10R10 can also be a color attachment, so
    // the read switches id 8 to the latter, for sRGB requests too.
    EXPECT_EQ(VK_FORMAT_A2B10G10R10_UNORM_PACK32, GetRenderTextureFormatVK(8, false));
    EXPECT_EQ(VK_FORMAT_A2B10G10R10_UNORM_PACK32, GetRenderTextureFormatVK(8, true));
    ResetVKFormatSupportForTests();
    // The reset also undoes the switch, so id 8 is back at its default without a device read.
    EXPECT_EQ(VK_FORMAT_A2R10G10B10_UNORM_PACK32, GetRenderTextureFormatVK(8, false));
}
}
