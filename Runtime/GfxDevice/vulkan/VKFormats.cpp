/*
 * Answers format questions from tables that are laid out before any device exists: block layout
 * and features per VkFormat, and translations from the engine's graphics, texture, render-texture
 * and vertex formats. The layout queries work at once, but every feature check, and so blit checks
 * and fallback searches, reads zeroed columns until InitializeVKFormatSupport has filled them.
 * That call can also change the row of one render-texture format, so translations taken earlier
 * may differ from later ones. Lookups outside a table give an undefined format or an all-zero row
 * instead of failing, and the size and feature helpers build on that. The state is plain globals
 * without a lock.
 */
#include "Runtime/GfxDevice/vulkan/VKFormats.h"

#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <initializer_list>

namespace
{
// The numeric suffixes of the core formats' families, in value order.
constexpr uint16_t kEightBitSuffixes[7] = {
    kVKNumericUNorm, kVKNumericSNorm, kVKNumericUScaled, 0, kVKNumericUInt, kVKNumericSInt, kVKNumericSRGB};
// These formats have no sRGB or float member, so the family is six entries long, not seven. As in
// the other suffix arrays, the 0 stands at the SSCALED position: the header has no flag for that
// suffix, so such formats carry an empty numeric type.
constexpr uint16_t kPacked1010102Suffixes[6] = {kVKNumericUNorm, kVKNumericSNorm, kVKNumericUScaled, 0, kVKNumericUInt, kVKNumericSInt};
constexpr uint16_t kSixteenBitSuffixes[7] = {
    kVKNumericUNorm, kVKNumericSNorm, kVKNumericUScaled, 0, kVKNumericUInt, kVKNumericSInt, kVKNumericSFloat};
constexpr uint16_t kWideSuffixes[3] = {kVKNumericUInt, kVKNumericSInt, kVKNumericSFloat};

// Overwrites the whole row, feature columns included, so it belongs to table construction only:
// called after InitializeVKFormatSupport it would wipe what the device reported.
void SetRow(VKFormatInfo* table, int format, uint8_t blockWidth, uint8_t blockHeight, uint8_t blockBytes, uint8_t components,
    uint8_t flags, uint16_t numeric)
{
    table[format] = VKFormatInfo{blockWidth, blockHeight, blockBytes, components, flags, numeric, 0, 0, 0};
}

// A 1x1 block makes bytes per block equal bytes per texel, so the size arithmetic needs no
// separate path for uncompressed formats.
void SetPlain(VKFormatInfo* table, int format, uint8_t bytes, uint8_t components, uint16_t numeric)
{
    SetRow(table, format, 1, 1, bytes, components, 0, numeric);
}

void SetCompressed(VKFormatInfo* table, int format, uint8_t blockWidth, uint8_t blockHeight, uint8_t bytes, uint8_t components,
    uint16_t numeric)
{
    SetRow(table, format, blockWidth, blockHeight, bytes, components, kVKFormatClassCompressed, numeric);
}

// The fixed columns, written before main runs.
struct FormatTable
{
    // Zeroed first, so row 0 stays all zero. Out-of-range lookups are sent to that row and depend
    // on it: no bytes, no flags, no features.
    VKFormatInfo rows[kVKFormatCount] = {};

    FormatTable()
    {
        VKFormatInfo* t = rows;
        SetPlain(t, VK_FORMAT_R4G4_UNORM_PACK8, 1, 2, kVKNumericUNorm);
        // The loop relies on the 16-bit packed formats having consecutive enum values. All of them
        // take 2 bytes; only the two 5-6-5 layouts lack an alpha component.
        for (int f = VK_FORMAT_R4G4B4A4_UNORM_PACK16; f <= VK_FORMAT_A1R5G5B5_UNORM_PACK16; ++f)
        {
            const bool rgb = f == VK_FORMAT_R5G6B5_UNORM_PACK16 || f == VK_FORMAT_B5G6R5_UNORM_PACK16;
            SetPlain(t, f, 2, rgb ? 3 : 4, kVKNumericUNorm);
        }
        // R8, R8G8, R8G8B8, B8G8R8, R8G8B8A8, B8G8R8A8: seven suffixes each.
        const uint8_t eightBitComponents[6] = {1, 2, 3, 3, 4, 4};
        // Works because each family occupies seven consecutive values from VK_FORMAT_R8_UNORM (9).
        // For example family 4, suffix 6 gives 9 + 28 + 6 = 43, VK_FORMAT_R8G8B8A8_SRGB. With one
        // byte per component, the component count doubles as the byte count.
        for (int family = 0; family < 6; ++family)
        {
            for (int s = 0; s < 7; ++s)
            {
                const uint8_t components = eightBitComponents[family];
                SetPlain(t, VK_FORMAT_R8_UNORM + family * 7 + s, components, components, kEightBitSuffixes[s]);
            }
        }
        for (int s = 0; s < 7; ++s)
            SetPlain(t, VK_FORMAT_A8B8G8R8_UNORM_PACK32 + s, 4, 4, kEightBitSuffixes[s]);
        for (int family = 0; family < 2; ++family)
        {
            for (int s = 0; s < 6; ++s)
                SetPlain(t, VK_FORMAT_A2R10G10B10_UNORM_PACK32 + family * 6 + s, 4, 4, kPacked1010102Suffixes[s]);
        }
        // The 16-bit families are seven values apart, the 32-bit and 64-bit ones three. For three
        // components and suffix 2, the 32-bit line writes 98 + 6 + 2 = 106,
        // VK_FORMAT_R32G32B32_SFLOAT, with 12 bytes. The largest entry, four 64-bit components, is
        // 32 bytes and fits the uint8_t column.
        for (uint8_t components = 1; components <= 4; ++components)
        {
            for (int s = 0; s < 7; ++s)
                SetPlain(t, VK_FORMAT_R16_UNORM + (components - 1) * 7 + s, uint8_t(2 * components), components, kSixteenBitSuffixes[s]);
            for (int s = 0; s < 3; ++s)
            {
                SetPlain(t, VK_FORMAT_R32_UINT + (components - 1) * 3 + s, uint8_t(4 * components), components, kWideSuffixes[s]);
                SetPlain(t, VK_FORMAT_R64_UINT + (components - 1) * 3 + s, uint8_t(8 * components), components, kWideSuffixes[s]);
            }
        }
        SetPlain(t, VK_FORMAT_B10G11R11_UFLOAT_PACK32, 4, 3, kVKNumericUFloat);
        SetPlain(t, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, 4, 3, kVKNumericUFloat);
        SetRow(t, VK_FORMAT_D16_UNORM, 1, 1, 2, 1, kVKFormatClassDepth, kVKNumericUNorm);
        // Four bytes although only 24 bits hold depth: the unused 8 bits count towards the texel,
        // and without a stencil flag they are not reported as an aspect.
        SetRow(t, VK_FORMAT_X8_D24_UNORM_PACK32, 1, 1, 4, 1, kVKFormatClassDepth, kVKNumericUNorm);
        SetRow(t, VK_FORMAT_D32_SFLOAT, 1, 1, 4, 1, kVKFormatClassDepth, kVKNumericSFloat);
        SetRow(t, VK_FORMAT_S8_UINT, 1, 1, 1, 1, kVKFormatClassStencil, kVKNumericUInt);
        const uint8_t depthStencil = kVKFormatClassDepth | kVKFormatClassStencil;
        // The combined formats count both aspects in one byte size, here 2 + 1 = 3 and for D32
        // with S8 4 + 1 = 5. A size computed from these rows therefore covers depth and stencil
        // together, not one aspect alone. The numeric type likewise holds one flag for each
        // aspect.
        SetRow(t, VK_FORMAT_D16_UNORM_S8_UINT, 1, 1, 3, 2, depthStencil, kVKNumericUNorm | kVKNumericUInt);
        SetRow(t, VK_FORMAT_D24_UNORM_S8_UINT, 1, 1, 4, 2, depthStencil, kVKNumericUNorm | kVKNumericUInt);
        SetRow(t, VK_FORMAT_D32_SFLOAT_S8_UINT, 1, 1, 5, 2, depthStencil, kVKNumericSFloat | kVKNumericUInt);

        // From here the byte count is per block, not per texel: 8 bytes for 4x4 texels is half a
        // byte per texel, which a per-texel column could not express.
        SetCompressed(t, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 4, 4, 8, 3, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 4, 4, 8, 3, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 4, 4, 8, 4, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, 4, 4, 8, 4, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_BC2_UNORM_BLOCK, 4, 4, 16, 4, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_BC2_SRGB_BLOCK, 4, 4, 16, 4, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_BC3_UNORM_BLOCK, 4, 4, 16, 4, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_BC3_SRGB_BLOCK, 4, 4, 16, 4, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_BC4_UNORM_BLOCK, 4, 4, 8, 1, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_BC4_SNORM_BLOCK, 4, 4, 8, 1, kVKNumericSNorm);
        SetCompressed(t, VK_FORMAT_BC5_UNORM_BLOCK, 4, 4, 16, 2, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_BC5_SNORM_BLOCK, 4, 4, 16, 2, kVKNumericSNorm);
        SetCompressed(t, VK_FORMAT_BC6H_UFLOAT_BLOCK, 4, 4, 16, 3, kVKNumericUFloat);
        SetCompressed(t, VK_FORMAT_BC6H_SFLOAT_BLOCK, 4, 4, 16, 3, kVKNumericSFloat);
        SetCompressed(t, VK_FORMAT_BC7_UNORM_BLOCK, 4, 4, 16, 4, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_BC7_SRGB_BLOCK, 4, 4, 16, 4, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, 4, 4, 8, 3, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 4, 4, 8, 3, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, 4, 4, 8, 4, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, 4, 4, 8, 4, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, 4, 4, 16, 4, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, 4, 4, 16, 4, kVKNumericSRGB);
        SetCompressed(t, VK_FORMAT_EAC_R11_UNORM_BLOCK, 4, 4, 8, 1, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_EAC_R11_SNORM_BLOCK, 4, 4, 8, 1, kVKNumericSNorm);
        SetCompressed(t, VK_FORMAT_EAC_R11G11_UNORM_BLOCK, 4, 4, 16, 2, kVKNumericUNorm);
        SetCompressed(t, VK_FORMAT_EAC_R11G11_SNORM_BLOCK, 4, 4, 16, 2, kVKNumericSNorm);
        // ASTC 4x4 ... 12x12, UNORM then SRGB.
        const uint8_t astc[14][2] = {
            {4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6}, {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};
        // UNORM and SRGB alternate, so each block size advances the enum by two. Entry 7 (8x8)
        // lands on 157 + 14 = 171 for UNORM and 172 for SRGB. An ASTC block is 16 bytes whatever
        // its footprint, so only the extent varies.
        for (int i = 0; i < 14; ++i)
        {
            SetCompressed(t, VK_FORMAT_ASTC_4x4_UNORM_BLOCK + 2 * i, astc[i][0], astc[i][1], 16, 4, kVKNumericUNorm);
            SetCompressed(t, VK_FORMAT_ASTC_4x4_SRGB_BLOCK + 2 * i, astc[i][0], astc[i][1], 16, 4, kVKNumericSRGB);
        }
    }
};
// Not const, because the feature columns are filled in when the first device is created; the
// layout columns keep their start-up values.
FormatTable s_Formats;
bool s_FormatSupportRead = false;

// Indexed by the engine's graphics format, holding raw VkFormat values: index 4 gives 43,
// VK_FORMAT_R8G8B8A8_SRGB. A 0 marks a graphics format without a counterpart. Position is the only
// link between the two numberings, so inserting or dropping an entry shifts the meaning of all
// that follow.
constexpr int32_t kGraphicsFormatToVk[kVKGraphicsFormatCount] = {
    0,
    15, 22, 29, 43,
    9, 16, 23, 37,
    10, 17, 24, 38,
    13, 20, 27, 41,
    14, 21, 28, 42,
    70, 77, 84, 91,
    71, 78, 85, 92,
    74, 81, 88, 95,
    75, 82, 89, 96,
    98, 101, 104, 107,
    99, 102, 105, 108,
    76, 83, 90, 97,
    100, 103, 106, 109,
    4, 8, 2, 58, 62, 63, 123, 122,
    9, 70,
    36, 50, 30, 44, 31, 45, 34, 48, 35, 49,
    5, 7, 3, 58, 62,
    0, 0, 0, 0, 0, 0,
    43, 37, 109, 124, 125, 130, 126, 130, 127,
    132, 131, 136, 135, 138, 137, 139, 140, 141, 142, 143, 144, 146, 145,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    147, 148, 147, 150, 149, 152, 151, 153, 154, 155, 156,
    158, 157, 162, 161, 166, 165, 172, 171, 180, 179, 184, 183,
    0,
    37, 97, 129, 125, 0,
};
static_assert(sizeof(kGraphicsFormatToVk) / sizeof(kGraphicsFormatToVk[0]) == kVKGraphicsFormatCount, "one entry per graphics format");

// Swizzle rows: r, g, b, a.
constexpr VkComponentSwizzle R = VK_COMPONENT_SWIZZLE_R;
constexpr VkComponentSwizzle G = VK_COMPONENT_SWIZZLE_G;
constexpr VkComponentSwizzle B = VK_COMPONENT_SWIZZLE_B;
constexpr VkComponentSwizzle A = VK_COMPONENT_SWIZZLE_A;
constexpr VkComponentSwizzle One = VK_COMPONENT_SWIZZLE_ONE;
constexpr VkComponentSwizzle Zero = VK_COMPONENT_SWIZZLE_ZERO;
// Each entry names the stored channel that the shader sees in that position. In row 1, {G, B, A,
// R}, the shader's red comes from stored green and its alpha from stored red, which suits texels
// stored as alpha, red, green, blue. Row 5 returns zero colour with alpha taken from a
// single-channel texture. Texture rows refer to these by index, so the order must stay.
constexpr VkComponentMapping kSwizzles[7] = {
    {R, R, R, R}, {G, B, A, R}, {B, G, R, One}, {B, G, R, A}, {R, G, B, One}, {Zero, Zero, Zero, R}, {G, B, R, A}};

// Maps each texture format id to its formats, its substitute and its swizzle. The fallback column
// forms chains that FindSupportedTextureFormat walks, so a new row must lead to 0 eventually and
// never back to itself.
struct TextureMappingTable
{
    TextureFormatVKMapping rows[kVKTextureFormatCount];

    void Set(int id, VkFormat linear, VkFormat sRGB, int32_t fallback, int32_t swizzle)
    {
        rows[id] = TextureFormatVKMapping{linear, sRGB, fallback, swizzle};
    }

    TextureMappingTable()
    {
        // Formats without a VkFormat fall back to RGBA 32 bit, except those that
        // have nothing to fall back to.
        for (int id = 0; id < kVKTextureFormatCount; ++id)
            rows[id] = TextureFormatVKMapping{0, 0, 4, -1};
        // These ids get no formats below either, so a search that starts at one of them ends at
        // once with 0 instead of ending up at RGBA 32 bit.
        for (int id : {21, 37, 38, 39, 40})
            rows[id].fallback = 0;
        const VkFormat none = VK_FORMAT_UNDEFINED;
        Set(1, VK_FORMAT_R8_UNORM, none, 4, 5);
        Set(2, VK_FORMAT_R4G4B4A4_UNORM_PACK16, none, 4, 1);
        Set(3, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8_SRGB, 4, 4);
        // Most chains pass through this row, so its fallback has to be 0: with the default of 4 it
        // would point to itself.
        Set(4, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, 0, -1);
        Set(5, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, 4, 1);
        Set(6, VK_FORMAT_R32G32B32A32_SFLOAT, none, 20, 6);
        Set(7, VK_FORMAT_R5G6B5_UNORM_PACK16, none, 4, -1);
        Set(8, VK_FORMAT_R8G8B8A8_UNORM, none, 4, 2);
        // An example of a longer chain: 9 goes to 18, then 15, 16, 17 and finally 0. Precision and
        // channel count change along the way, but a single-channel source is not sent to the 8-bit
        // row 4.
        Set(9, VK_FORMAT_R16_UNORM, none, 18, 0);
        Set(10, VK_FORMAT_BC1_RGB_UNORM_BLOCK, VK_FORMAT_BC1_RGB_SRGB_BLOCK, 4, -1);
        Set(11, VK_FORMAT_BC2_UNORM_BLOCK, VK_FORMAT_BC2_SRGB_BLOCK, 4, -1);
        Set(12, VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, 4, -1);
        Set(13, VK_FORMAT_R4G4B4A4_UNORM_PACK16, none, 4, -1);
        Set(14, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, 4, 3);
        Set(15, VK_FORMAT_R16_SFLOAT, none, 16, -1);
        Set(16, VK_FORMAT_R16G16_SFLOAT, none, 17, -1);
        Set(17, VK_FORMAT_R16G16B16A16_SFLOAT, none, 0, -1);
        Set(18, VK_FORMAT_R32_SFLOAT, none, 15, -1);
        Set(19, VK_FORMAT_R32G32_SFLOAT, none, 16, -1);
        Set(20, VK_FORMAT_R32G32B32A32_SFLOAT, none, 17, -1);
        Set(22, VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, none, 0, -1);
        Set(23, VK_FORMAT_R32G32B32_SFLOAT, none, 20, -1);
        Set(24, VK_FORMAT_BC6H_UFLOAT_BLOCK, none, 16, -1);
        Set(25, VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK, 4, -1);
        Set(26, VK_FORMAT_BC4_UNORM_BLOCK, none, 4, -1);
        Set(27, VK_FORMAT_BC5_UNORM_BLOCK, none, 4, -1);
        Set(34, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 4, -1);
        Set(41, VK_FORMAT_EAC_R11_UNORM_BLOCK, none, 15, -1);
        Set(42, VK_FORMAT_EAC_R11_SNORM_BLOCK, none, 15, -1);
        Set(43, VK_FORMAT_EAC_R11G11_UNORM_BLOCK, none, 16, -1);
        Set(44, VK_FORMAT_EAC_R11G11_SNORM_BLOCK, none, 16, -1);
        Set(45, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, 4, -1);
        Set(46, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, 4, -1);
        Set(47, VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, 4, -1);
        // ASTC RGB (48-53) and RGBA (54-59): 4x4, 5x5, 6x6, 8x8, 10x10, 12x12.
        const VkFormat astc[6] = {VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_5x5_UNORM_BLOCK, VK_FORMAT_ASTC_6x6_UNORM_BLOCK,
            VK_FORMAT_ASTC_8x8_UNORM_BLOCK, VK_FORMAT_ASTC_10x10_UNORM_BLOCK, VK_FORMAT_ASTC_12x12_UNORM_BLOCK};
        // Vulkan has no separate RGB variant of an ASTC format, so the RGB and RGBA ids of one
        // block size share the same pair: ids 50 and 56 both use the 6x6 formats.
        for (int i = 0; i < 6; ++i)
        {
            // Every ASTC SRGB format follows its UNORM one.
            const VkFormat srgb = VkFormat(astc[i] + 1);
            Set(48 + i, astc[i], srgb, 4, -1);
            Set(54 + i, astc[i], srgb, 4, -1);
        }
        Set(62, VK_FORMAT_R8G8_UNORM, none, 16, -1);
        Set(63, VK_FORMAT_R8_UNORM, none, 15, -1);
    }
};
const TextureMappingTable s_TextureMappings;

// The starting values for both colour-space columns. Entry 1 is not what GetRenderTextureFormatVK
// returns, since that id is answered from the device capabilities. A 0 means the render-texture
// format has no VkFormat.
constexpr int32_t kRenderTextureLinearDefaults[kVKRenderTextureFormatCount] = {
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_D16_UNORM,
    VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R4G4B4A4_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16, 0,
    VK_FORMAT_A2R10G10B10_UNORM_PACK32, 0, VK_FORMAT_R16G16B16A16_UNORM, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R32_SFLOAT, VK_FORMAT_R16_SFLOAT, VK_FORMAT_R8_UNORM, VK_FORMAT_R32G32B32A32_SINT,
    VK_FORMAT_R32G32_SINT, VK_FORMAT_R32_SINT, VK_FORMAT_B8G8R8A8_UNORM, 0, VK_FORMAT_B10G11R11_UFLOAT_PACK32,
    VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R8G8_UNORM, 0, 0, 0, 0, 0, 0};

// A writable copy of the defaults, because InitializeVKFormatSupport may replace an entry to suit
// the device. Keeping the constants apart is what lets Reset undo that.
struct RenderTextureTable
{
    int32_t linear[kVKRenderTextureFormatCount];
    int32_t sRGB[kVKRenderTextureFormatCount];

    RenderTextureTable() { Reset(); }

    void Reset()
    {
        // Both columns start from the linear format, and just entries 0 and 20 then get a real
        // sRGB one. Asking for sRGB on any other render-texture format thus returns its linear
        // format, whereas a texture format without an sRGB column gives VK_FORMAT_UNDEFINED.
        for (int i = 0; i < kVKRenderTextureFormatCount; ++i)
            linear[i] = sRGB[i] = kRenderTextureLinearDefaults[i];
        sRGB[0] = VK_FORMAT_R8G8B8A8_SRGB;
        sRGB[20] = VK_FORMAT_B8G8R8A8_SRGB;
    }
};
RenderTextureTable s_RenderTextureFormats;
}

const VKFormatInfo& GetVKFormatInfo(VkFormat format)
{
    // Extension formats have values far above the core range, and they take the row 0 path too.
    // Callers therefore see zero bytes and no features for them, which means unknown rather than
    // empty.
    const int index = int(format);
    return s_Formats.rows[index >= 0 && index < kVKFormatCount ? index : 0];
}

VkFormat GraphicsFormatToVkFormat(int32_t graphicsFormat)
{
    if (graphicsFormat < 0 || graphicsFormat >= kVKGraphicsFormatCount)
        return VK_FORMAT_UNDEFINED;
    return VkFormat(kGraphicsFormatToVk[graphicsFormat]);
}

const TextureFormatVKMapping& GetTextureFormatVKMapping(int32_t textureFormat)
{
    // An id outside the table shares row 0, which has no formats and no swizzle but does carry the
    // default fallback of 4. Code that follows fallbacks must check the id itself, as
    // FindSupportedTextureFormat does.
    return s_TextureMappings.rows[textureFormat >= 0 && textureFormat < kVKTextureFormatCount ? textureFormat : 0];
}

uint32_t GetBlockBytes(VkFormat format)
{
    return GetVKFormatInfo(format).blockBytes;
}

// Writes 0 x 0 for an undefined or non-core format, so a caller that divides by the extent has to
// test it first.
void GetBlockExtent(VkFormat format, uint32_t& width, uint32_t& height)
{
    const VKFormatInfo& info = GetVKFormatInfo(format);
    width = info.blockWidth;
    height = info.blockHeight;
}

bool HasDepthAspect(VkFormat format)
{
    return (GetVKFormatInfo(format).flags & kVKFormatClassDepth) != 0;
}

bool HasStencilAspect(VkFormat format)
{
    return (GetVKFormatInfo(format).flags & kVKFormatClassStencil) != 0;
}

// True only when one format holds both aspects: D16 alone and S8 alone each give false. To ask
// whether a format is any kind of depth or stencil format, test the two aspects separately.
bool IsDepthStencil(VkFormat format)
{
    return HasDepthAspect(format) && HasStencilAspect(format);
}

bool IsFormatFeatureSupported(VkFormat format, VkImageTiling tiling, VkFormatFeatureFlags features)
{
    const VKFormatInfo& info = GetVKFormatInfo(format);
    const VkFormatFeatureFlags offered = tiling == VK_IMAGE_TILING_LINEAR ? info.linearFeatures : info.optimalFeatures;
    // Every requested bit must be present, not just one of them. An empty request is met by any
    // format, VK_FORMAT_UNDEFINED included, so a true result proves something only when features
    // is non-zero.
    return (offered & features) == features;
}

uint64_t GetImageLevelSize(VkFormat format, uint32_t width, uint32_t height, uint32_t depth)
{
    const VKFormatInfo& info = GetVKFormatInfo(format);
    // The zero row would otherwise cause a division by zero below.
    if (info.blockWidth == 0 || info.blockHeight == 0)
        return 0;
    // Rounds up, since a partly covered block is still stored whole: a 5 x 5 BC1 region needs (5 +
    // 3) / 4 = 2 blocks each way, so 2 x 2 x 8 = 32 bytes. Widening before the addition keeps
    // large sizes from wrapping in 32 bits. A zero width, height or depth gives 0 bytes.
    const uint64_t blocksWide = (uint64_t(width) + info.blockWidth - 1) / info.blockWidth;
    const uint64_t blocksHigh = (uint64_t(height) + info.blockHeight - 1) / info.blockHeight;
    return uint64_t(info.blockBytes) * depth * blocksWide * blocksHigh;
}

VkExtent3D GetMipExtent(uint32_t width, uint32_t height, uint32_t depth, VkFormat format, uint32_t level)
{
    const VKFormatInfo& info = GetVKFormatInfo(format);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so the level is capped; at 31
    // nearly every size is already 0 and the minimum takes over.
    const uint32_t shift = level < 32 ? level : 31;
    auto atLeast = [](uint32_t value, uint32_t minimum) { return value > minimum ? value : minimum; };
    // The block size is a lower bound, not a rounding step: a 16 x 16 BC3 image at level 3 shifts
    // to 2 and becomes 4 x 4, while 10 x 10 at level 1 stays 5 x 5. For an unknown format the
    // bound is 0, so width and height can reach 0 there; depth stays at least 1.
    return VkExtent3D{atLeast(width >> shift, info.blockWidth), atLeast(height >> shift, info.blockHeight), atLeast(depth >> shift, 1)};
}

bool CanBlitBetween(VkFormat source, VkFormat destination)
{
    if (!IsFormatFeatureSupported(source, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_BLIT_SRC_BIT)
        || !IsFormatFeatureSupported(destination, VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_BLIT_DST_BIT))
        return false;
    const uint8_t aspects = kVKFormatClassDepth | kVKFormatClassStencil;
    // Combining both sides' flags means one depth or stencil side is enough to demand equal
    // formats, so D32 to R32 is refused even when both offer the blit features.
    if (((GetVKFormatInfo(source).flags | GetVKFormatInfo(destination).flags) & aspects) != 0)
        return source == destination;
    return true;
}

VKTextureFormat GetTextureFormatVK(int32_t textureFormat, bool sRGB)
{
    const TextureFormatVKMapping& row = GetTextureFormatVKMapping(textureFormat);
    VKTextureFormat result;
    result.format = VkFormat(sRGB ? row.sRGBFormat : row.linearFormat);
    // An undefined format keeps the identity mapping even if its row names a swizzle. Texture
    // format 1 with sRGB set, for instance, has no sRGB column and comes back undefined with
    // identity components.
    if (row.swizzle >= 0 && result.format != VK_FORMAT_UNDEFINED)
        result.mapping = kSwizzles[row.swizzle];
    else
        result.mapping = VkComponentMapping{VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
            VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    return result;
}

VkFormat GetUnswizzledTextureFormatVK(int32_t textureFormat, bool sRGB)
{
    const TextureFormatVKMapping& row = GetTextureFormatVKMapping(textureFormat);
    // Refuses the row outright instead of returning its format, because without the swizzle the
    // channels would be read in the wrong places: format 14 stores blue, green, red, alpha in an
    // RGBA format.
    if (row.swizzle >= 0)
        return VK_FORMAT_UNDEFINED;
    return VkFormat(sRGB ? row.sRGBFormat : row.linearFormat);
}

int32_t FindSupportedTextureFormat(int32_t textureFormat, bool sRGB, VkImageTiling tiling, VkFormatFeatureFlags features,
    bool allowSwizzle)
{
    // Every chain ends in 0; the bound only guards against a table mistake.
    int32_t id = textureFormat;
    // The id is checked on every step, which both ends the walk at 0 and keeps the direct table
    // access below in range. A negative or too large start returns 0 without a lookup.
    for (int step = 0; id > 0 && id < kVKTextureFormatCount && step < kVKTextureFormatCount; ++step)
    {
        const TextureFormatVKMapping& row = s_TextureMappings.rows[id];
        const VkFormat format = VkFormat(sRGB ? row.sRGBFormat : row.linearFormat);
        // All three conditions must hold, or the walk moves on. With swizzles disallowed, format 1
        // is passed over for 4 even when R8 is supported. With sRGB set, rows lacking that column
        // are skipped too, so the float chain from 24 through 16 and 17 ends in 0. The result is a
        // texture format id, not a VkFormat.
        if (format != VK_FORMAT_UNDEFINED && IsFormatFeatureSupported(format, tiling, features) && (allowSwizzle || row.swizzle < 0))
            return id;
        id = row.fallback;
    }
    return 0;
}

VkFormat GetRenderTextureFormatVK(int32_t renderTextureFormat, bool sRGB)
{
    // Handled before the table because the depth-stencil format is a choice made per device; the
    // sRGB request has no effect on it.
    if (renderTextureFormat == 1)
        return GetGraphicsCapsVK().depthStencilFormatVK;
    if (renderTextureFormat < 0 || renderTextureFormat >= kVKRenderTextureFormatCount)
        return VK_FORMAT_UNDEFINED;
    return VkFormat(sRGB ? s_RenderTextureFormats.sRGB[renderTextureFormat] : s_RenderTextureFormats.linear[renderTextureFormat]);
}

VkFormat GetDepthFormatVK(int32_t depthMode, bool sampled)
{
    if (depthMode == 0)
        return VK_FORMAT_UNDEFINED;
    if (depthMode == 1)
        return VK_FORMAT_D16_UNORM;
    const GraphicsCapsVK& caps = GetGraphicsCapsVK();
    // When depth cannot be sampled natively, a depth buffer meant for sampling gets the 16-bit
    // format, which has no stencil aspect. Depth that is only rendered to keeps the device's
    // format.
    if (sampled && !caps.hasNativeDepthTexture)
        return VK_FORMAT_D16_UNORM;
    return caps.depthStencilFormatVK;
}

VkFormat GetVKFormatForRenderTextureFormat(int32_t renderTextureFormat, bool sRGB)
{
    return GetRenderTextureFormatVK(renderTextureFormat, sRGB);
}

// Drops the swizzle, so the result alone does not say how to read the channels: format 1 returns
// R8 here, though its value belongs in alpha. Use GetTextureFormatVK when creating a view.
VkFormat GetVKFormatForTextureFormat(int32_t textureFormat, bool sRGB)
{
    return GetTextureFormatVK(textureFormat, sRGB).format;
}

VkFormat GetVKVertexFormat(int32_t componentType, int32_t componentCount)
{
    if (componentCount < 1 || componentCount > 4)
        return VK_FORMAT_UNDEFINED;
    const int n = componentCount - 1;
    // Per component type, the one-component format of its family; the family's
    // wider formats follow it at the listed step.
    struct Family
    {
        VkFormat first;
        int step;
    };
    // Indexed by component type. The undefined entry at 2 keeps the later types aligned and is not
    // read, since colours return before the lookup. The step is 3 for the 32-bit families and 7
    // for the 8-bit and 16-bit ones, so type 0 with three components is 100 + 2 x 3 = 106,
    // VK_FORMAT_R32G32B32_SFLOAT.
    constexpr Family kFamilies[13] = {
        {VK_FORMAT_R32_SFLOAT, 3}, {VK_FORMAT_R16_SFLOAT, 7}, {VK_FORMAT_UNDEFINED, 0}, {VK_FORMAT_R8_UNORM, 7},
        {VK_FORMAT_R8_SNORM, 7}, {VK_FORMAT_R16_UNORM, 7}, {VK_FORMAT_R16_SNORM, 7}, {VK_FORMAT_R8_UINT, 7},
        {VK_FORMAT_R8_SINT, 7}, {VK_FORMAT_R16_UINT, 7}, {VK_FORMAT_R16_SINT, 7}, {VK_FORMAT_R32_UINT, 3}, {VK_FORMAT_R32_SINT, 3}};
    if (componentType < 0 || componentType >= 13)
        return VK_FORMAT_UNDEFINED;
    // Colours are four bytes in memory order.
    if (componentType == 2)
        return componentCount == 4 ? VK_FORMAT_R8G8B8A8_UNORM : VK_FORMAT_UNDEFINED;
    const Family& family = kFamilies[componentType];
    // The 8-bit families' third member is R8G8B8; the fourth skips B8G8R8 to R8G8B8A8.
    int offset = n * family.step;
    // For four unsigned normalised bytes the plain step would give 9 + 21 = 30,
    // VK_FORMAT_B8G8R8_UNORM; four steps give 37, VK_FORMAT_R8G8B8A8_UNORM. The range test on the
    // first format keeps the 16-bit families out, as they share the step of 7 but have no such
    // extra family in between.
    if (family.step == 7 && (family.first >= VK_FORMAT_R8_UNORM && family.first <= VK_FORMAT_R8_SRGB) && n == 3)
        offset = 4 * 7;
    return VkFormat(family.first + offset);
}

bool VKFormatHasFeatures(VkFormat format, VkImageTiling tiling, VkFormatFeatureFlags features)
{
    return IsFormatFeatureSupported(format, tiling, features);
}

void InitializeVKFormatSupport(VkPhysicalDevice physicalDevice)
{
    if (s_FormatSupportRead)
        return;
    // Later calls return early whatever device they pass, so the tables describe the first device
    // until ResetVKFormatSupportForTests clears this flag.
    s_FormatSupportRead = true;
    // Starts at 1 to leave row 0 zero, the answer for undefined and non-core formats.
    for (int format = 1; format < kVKFormatCount; ++format)
    {
        VkFormatProperties properties = {};
        g_Vulkan.vkGetPhysicalDeviceFormatProperties(physicalDevice, VkFormat(format), &properties);
        VKFormatInfo& row = s_Formats.rows[format];
        row.linearFeatures = properties.linearTilingFeatures;
        row.optimalFeatures = properties.optimalTilingFeatures;
        row.bufferFeatures = properties.bufferFeatures;
    }
    VkPhysicalDeviceProperties device = {};
    g_Vulkan.vkGetPhysicalDeviceProperties(physicalDevice, &device);
    // Must follow the loop, which assigns the feature columns and would erase the added bit. The
    // bit is set whether or not the driver reported it, and for optimal tiling only.
    if (device.vendorID == 0x13B5)
        s_Formats.rows[VK_FORMAT_B10G11R11_UFLOAT_PACK32].optimalFeatures |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
    const VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    const bool argbLacks = (s_Formats.rows[VK_FORMAT_A2R10G10B10_UNORM_PACK32].optimalFeatures & needed) != needed;
    const bool abgrHas = (s_Formats.rows[VK_FORMAT_A2B10G10R10_UNORM_PACK32].optimalFeatures & needed) == needed;
    // Swaps the 10-bit render-texture format only when the usual layout cannot be both sampled and
    // rendered to and the other one can. If neither qualifies, the default stays and a later
    // feature check has to reject it. Both columns change together because this format has no sRGB
    // variant.
    if (argbLacks && abgrHas)
        s_RenderTextureFormats.linear[8] = s_RenderTextureFormats.sRGB[8] = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
}

void ResetVKFormatSupportForTests()
{
    s_FormatSupportRead = false;
    // Clears just the device-dependent columns; the block layout is built once at start-up and
    // nothing would restore it. Zeroing the features also removes the blend bit added for one
    // vendor.
    for (VKFormatInfo& row : s_Formats.rows)
        row.linearFeatures = row.optimalFeatures = row.bufferFeatures = 0;
    s_RenderTextureFormats.Reset();
}
