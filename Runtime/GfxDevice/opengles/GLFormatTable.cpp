/*
 * Translates between the engine's graphics-format numbers and the enums OpenGL expects, and from
 * GL sampler or texture enums to texture dimension numbers. GetGLFormat turns a number into an
 * upload record: contiguous ranges index the constant tables, the remaining numbers go through a
 * switch, and the result bends to the level and extensions found in the capability records.
 * GLGraphicsFormatFromInternalFormat goes the other way, partly over the same tables, and folds
 * numbers that share an enum into one. The dimension lookups are plain searches that do not depend
 * on the context.
 */
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"

namespace
{
// Enums of ES and vendor extensions that the core header does not carry.
constexpr uint32_t kSRGBExt = 0x8C40;
constexpr uint32_t kSRGBAlphaExt = 0x8C42;
constexpr uint32_t kSR8Ext = 0x8FBD;
constexpr uint32_t kSRG8Ext = 0x8FBE;
constexpr uint32_t kBGRA8Ext = 0x93A1;
constexpr uint32_t kDepth16NonlinearNV = 0x8E2C;
constexpr uint32_t kAlpha = 0x1906;
constexpr uint32_t kAlpha8 = 0x803C;
constexpr uint32_t kAlpha16 = 0x803E;
constexpr uint32_t kETC1 = 0x8D64;
constexpr uint32_t kATCRGB = 0x8C92;
constexpr uint32_t kATCRGBAInterpolated = 0x87EE;
// Position is the format number minus 93, so the order of entries is part of the mapping. Format
// 96 reads entry 3, 0x83F2, and the reverse switch turns 0x83F2 back into 96.
constexpr uint32_t kS3TC[6] = {0x8C4C, 0x83F0, 0x8C4E, 0x83F2, 0x8C4F, 0x83F3};
// Both directions count from format 107: entry 3, 0x8C00, is format 110.
constexpr uint32_t kPVRTC[8] = {0x8A54, 0x8C01, 0x8A55, 0x8C00, 0x8A56, 0x8C03, 0x8A57, 0x8C02};
constexpr uint32_t kRGTC[4] = {GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_SIGNED_RG_RGTC2};
constexpr uint32_t kBPTC[4] = {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
    GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM};
constexpr uint32_t kETC2[10] = {GL_COMPRESSED_SRGB8_ETC2, GL_COMPRESSED_RGB8_ETC2, GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_COMPRESSED_RGBA8_ETC2_EAC, GL_COMPRESSED_R11_EAC,
    GL_COMPRESSED_SIGNED_R11_EAC, GL_COMPRESSED_RG11_EAC, GL_COMPRESSED_SIGNED_RG11_EAC};
// sRGB then linear for 4x4, 5x5, 6x6, 8x8, 10x10, 12x12.
constexpr uint32_t kASTC[12] = {0x93D0, 0x93B0, 0x93D2, 0x93B2, 0x93D4, 0x93B4, 0x93D7, 0x93B7, 0x93DB, 0x93BB, 0x93DD, 0x93BD};

// Formats 5 to 52 in groups of four (one to four components).
struct ComponentGroup
{
    // Position is the component count minus one.
    uint32_t internalFormats[4];
    // Selects the GL_*_INTEGER client formats, because GL rejects a plain format such as GL_RGBA
    // for an integer internal format.
    bool integer;
    // Zero stands for half float, which GetGLFormat replaces with the enum of the running level.
    uint32_t type;
};

// Rows follow the format numbers in steps of four, so inserting or moving a row shifts the formats
// behind it.
const ComponentGroup kGroups[12] = {
    {{GL_R8, GL_RG8, GL_RGB8, GL_RGBA8}, false, GL_UNSIGNED_BYTE},
    {{GL_R8_SNORM, GL_RG8_SNORM, GL_RGB8_SNORM, GL_RGBA8_SNORM}, false, GL_BYTE},
    {{GL_R8UI, GL_RG8UI, GL_RGB8UI, GL_RGBA8UI}, true, GL_UNSIGNED_BYTE},
    {{GL_R8I, GL_RG8I, GL_RGB8I, GL_RGBA8I}, true, GL_BYTE},
    {{GL_R16, GL_RG16, GL_RGB16, GL_RGBA16}, false, GL_UNSIGNED_SHORT},
    {{GL_R16_SNORM, GL_RG16_SNORM, GL_RGB16_SNORM, GL_RGBA16_SNORM}, false, GL_SHORT},
    {{GL_R16UI, GL_RG16UI, GL_RGB16UI, GL_RGBA16UI}, true, GL_UNSIGNED_SHORT},
    {{GL_R16I, GL_RG16I, GL_RGB16I, GL_RGBA16I}, true, GL_SHORT},
    {{GL_R32UI, GL_RG32UI, GL_RGB32UI, GL_RGBA32UI}, true, GL_UNSIGNED_INT},
    {{GL_R32I, GL_RG32I, GL_RGB32I, GL_RGBA32I}, true, GL_INT},
    {{GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F}, false, 0}, // the half-float type depends on the level
    {{GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F}, false, GL_FLOAT},
};
constexpr uint32_t kPlainFormats[4] = {GL_RED, GL_RG, GL_RGB, GL_RGBA};
constexpr uint32_t kIntegerFormats[4] = {GL_RED_INTEGER, GL_RG_INTEGER, GL_RGB_INTEGER, GL_RGBA_INTEGER};
}

// The record holds, in order, internal format, client format, client type, a compressed flag and
// whether immutable storage applies. A number without a GL counterpart gives a record of zeros, so
// check the internal format before using the rest.
GLFormatRecord GetGLFormat(int32_t graphicsFormat)
{
    const GLCaps& caps = GetGLCaps();
    const bool es2 = caps.level == 1;
    const bool storage = caps.hasTextureStorage;
    const bool swizzle = caps.hasTextureSwizzle;
    const bool S = storage;
    const uint32_t half = es2 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    // Level 1 without texture storage takes unsized internal formats, and GL ES 2 wants the
    // internal format and the client format to be the same enum there.
    const bool es2Unsized = es2 && !storage;
    // On level 1 this depends on capability word 4, which format detection fills, so a record
    // asked for before detection can differ from one asked for after it.
    const bool sRGBTextures = caps.level != 1 || GetGraphicsCaps().formatCaps[4] != 0;
    const uint32_t s3 = es2Unsized ? kSRGBExt : GL_SRGB8;
    const uint32_t s4 = es2Unsized ? kSRGBAlphaExt : GL_SRGB8_ALPHA8;
    // EXT_sRGB wants the client format to match the unsized sRGB internal format, so both become
    // the same extension enum. Sized internal formats go with plain GL_RGB and GL_RGBA.
    const uint32_t rgb = es2Unsized && sRGBTextures ? kSRGBExt : GL_RGB;
    const uint32_t rgba = es2Unsized && sRGBTextures ? kSRGBAlphaExt : GL_RGBA;
    // With texture swizzle the bytes go up as GL_RGBA and the channel swap is left to the
    // texture's swizzle, so no BGRA client format is needed.
    const uint32_t bgra = swizzle ? GL_RGBA : GL_BGRA;
    uint32_t bgra8;
    // Swizzle decides first, then levels 5 to 12 take sized RGBA8. The remaining contexts use a
    // BGRA enum, the sized one when immutable storage is in use, since that accepts no unsized
    // format.
    if (swizzle)
        bgra8 = es2Unsized ? GL_RGBA : GL_RGBA8;
    else if (caps.level >= 5 && caps.level <= 12)
        bgra8 = GL_RGBA8;
    else
        bgra8 = storage ? kBGRA8Ext : GL_BGRA;
    const uint32_t d16 = caps.hasDepthNonlinear ? kDepth16NonlinearNV : GL_DEPTH_COMPONENT16;
    const uint32_t d24 = caps.hasDepth24 ? GL_DEPTH_COMPONENT24 : d16;
    // The type falls back together with the internal format: without 24-bit depth, format 88
    // becomes d16 with GL_UNSIGNED_SHORT. GL_UNSIGNED_INT would describe four bytes per texel
    // instead of two.
    const uint32_t d24Type = caps.hasDepth24 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    auto plain = [S](uint32_t internalFormat, uint32_t format, uint32_t type) { return GLFormatRecord{internalFormat, format, type, false, S}; };
    // Client format and type stay 0 because compressed uploads pass a byte size instead of them.
    auto compressed = [](uint32_t internalFormat, bool immutable) { return GLFormatRecord{internalFormat, 0, 0, true, immutable}; };

    const int f = graphicsFormat;
    if (f >= 5 && f <= 52)
    {
        // Format 24 gives row (24 - 5) / 4 = 4 and column 19 % 4 = 3, which is GL_RGBA16 with
        // GL_UNSIGNED_SHORT. Format 48 gives row 10, whose type 0 is replaced by the half-float
        // enum.
        const ComponentGroup& group = kGroups[(f - 5) / 4];
        const int components = (f - 5) % 4;
        return plain(group.internalFormats[components], (group.integer ? kIntegerFormats : kPlainFormats)[components],
            group.type != 0 ? group.type : half);
    }
    // Vivante GPUs are kept off immutable storage for this range, while the compressed ranges
    // below follow the storage capability alone.
    if (f >= 93 && f <= 98)
        return compressed(kS3TC[f - 93], S && !caps.isVivante);
    if (f >= 99 && f <= 102)
        return compressed(kRGTC[f - 99], S);
    if (f >= 103 && f <= 106)
        return compressed(kBPTC[f - 103], S);
    if (f >= 107 && f <= 114)
        return compressed(kPVRTC[f - 107], S);
    if (f >= 118 && f <= 127)
        return compressed(kETC2[f - 118], S);
    if (f >= 128 && f <= 139)
        return compressed(kASTC[f - 128], S);
    if (f >= 141 && f <= 144)
        return plain(GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
    // Paired labels are numbers that share one GL layout, so the reverse lookup can name just one
    // of them: 53 and 73 both give GL_RGB565, which comes back as 53.
    switch (f)
    {
        case 1: return plain(kSR8Ext, GL_RED, GL_UNSIGNED_BYTE);
        case 2: return plain(kSRG8Ext, GL_RG, GL_UNSIGNED_BYTE);
        case 3:
        case 63: return plain(s3, rgb, GL_UNSIGNED_BYTE);
        case 4: return plain(s4, rgba, GL_UNSIGNED_BYTE);
        case 53:
        case 73: return plain(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        case 54:
        case 74: return plain(GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
        case 55:
        case 75: return plain(GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
        case 56:
        case 76: return plain(GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
        case 57:
        case 77: return plain(GL_RGB10_A2UI, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV);
        case 59: return plain(GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV);
        case 60: return plain(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
        // Alpha lives in the red channel when a swizzle can move it. Otherwise the unsized
        // GL_ALPHA is used, and since immutable storage needs a sized format, the last field is
        // false even where storage exists.
        case 61: return swizzle ? plain(GL_R8, GL_RED, GL_UNSIGNED_BYTE) : GLFormatRecord{kAlpha, kAlpha, GL_UNSIGNED_BYTE, false, false};
        case 62: return plain(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
        case 64: return plain(s4, bgra, GL_UNSIGNED_BYTE);
        case 65: return plain(GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE);
        case 66: return plain(bgra8, bgra, GL_UNSIGNED_BYTE);
        // Wider internal formats over 8-bit types, as the neighbouring formats do.
        case 67: return plain(GL_RGB16_SNORM, GL_RGB, GL_BYTE);
        case 68: return plain(GL_RGBA16_SNORM, GL_RGBA, GL_BYTE);
        case 69: return plain(GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE);
        case 70: return plain(GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE);
        case 71: return plain(GL_RGB32I, GL_RGB_INTEGER, GL_BYTE);
        case 72: return plain(GL_RGBA32I, GL_RGBA_INTEGER, GL_BYTE);
        case 84: return plain(s3, GL_RGBA, GL_UNSIGNED_BYTE);
        case 85: return plain(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
        case 86: return plain(GL_RGBA32F, GL_RGBA, GL_FLOAT);
        case 87: return plain(d16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
        case 88: return plain(d24, GL_DEPTH_COMPONENT, d24Type);
        case 89:
            // Without packed depth-stencil the format loses its stencil and gets the same record
            // as format 88.
            return caps.hasPackedDepthStencil ? plain(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8)
                                              : plain(d24, GL_DEPTH_COMPONENT, d24Type);
        case 90: return plain(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
        case 91: return plain(GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV);
        case 92: return plain(GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
        case 115: return compressed(kATCRGB, S);
        case 116: return compressed(kATCRGBAInterpolated, S);
        // ETC2 decoders also read ETC1 data, so levels other than 1 can take the ETC2 enum for the
        // same bytes.
        case 117: return compressed(es2 ? kETC1 : GL_COMPRESSED_RGB8_ETC2, S);
        default: return GLFormatRecord{0, 0, 0, false, false}; // 0, 58, 78 to 83, 140, 145
    }
}

// Where several formats share an enum, one number is chosen: GL_RGBA4 serves 55, 75 and 141 to 144
// but returns 55. The result is therefore not always the number a texture was created with.
int32_t GLGraphicsFormatFromInternalFormat(uint32_t internalFormat)
{
    for (int i = 0; i < 8; ++i)
        if (internalFormat == kPVRTC[i])
            return 107 + i;
    for (int i = 0; i < 4; ++i)
        if (internalFormat == kBPTC[i])
            return 103 + i;
    for (int i = 0; i < 12; ++i)
        if (internalFormat == kASTC[i])
            return 128 + i;
    switch (internalFormat)
    {
        case kAlpha:
        // GetGLFormat produces neither kAlpha8 nor kAlpha16, so these two cases matter for enums
        // that come from elsewhere.
        case kAlpha8: return 61;
        case kAlpha16: return 62;
        case GL_RGB8: return 7;
        case GL_RGB16: return 23;
        case GL_RGBA4: return 55;
        case GL_RGB5_A1: return 54;
        case GL_RGB10_A2: return 56;
        case GL_RGBA16: return 24;
        case GL_DEPTH_COMPONENT16:
        case kDepth16NonlinearNV: return 87;
        case GL_DEPTH_COMPONENT24: return 88;
        case GL_R8: return 5;
        case GL_R16: return 21;
        case GL_RG8: return 6;
        case GL_RG16: return 22;
        case GL_R16F: return 45;
        case GL_R32F: return 49;
        case GL_RG16F: return 46;
        case GL_RG32F: return 50;
        case 0x83F0: return 94;
        case 0x83F2: return 96;
        case 0x83F3: return 98;
        case kATCRGBAInterpolated: return 116;
        case GL_RGBA32F: return 52;
        case GL_RGB32F: return 51;
        case GL_RGBA16F: return 48;
        case GL_RGB16F: return 47;
        case GL_DEPTH24_STENCIL8: return 89;
        case GL_R11F_G11F_B10F: return 60;
        case GL_RGB9_E5: return 59;
        case GL_SRGB8: return 3;
        case kSRGBAlphaExt:
        case GL_SRGB8_ALPHA8: return 4;
        case 0x8C4C: return 93;
        case 0x8C4E: return 95;
        case 0x8C4F: return 97;
        case kATCRGB: return 115;
        case GL_RGB565: return 53;
        // Both enums answer 119, so a texture made as format 117 is reported as 119.
        case kETC1:
        case GL_COMPRESSED_RGB8_ETC2: return 119;
        case GL_COMPRESSED_RED_RGTC1: return 99;
        case GL_COMPRESSED_RG_RGTC2: return 101;
        case GL_COMPRESSED_R11_EAC: return 124;
        case GL_COMPRESSED_SIGNED_R11_EAC: return 125;
        case GL_COMPRESSED_RG11_EAC: return 126;
        case GL_COMPRESSED_SIGNED_RG11_EAC: return 127;
        case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2: return 123;
        case GL_COMPRESSED_RGBA8_ETC2_EAC: return 122;
        case kBGRA8Ext: return 66;
        // GL_RGBA8 has no case of its own and gets its number here. Unlisted enums get 8 as well,
        // so the value is no proof of a match.
        default: return 8;
    }
}

namespace
{
struct SamplerTypeDimension
{
    // The search needs ascending enum values, so a new entry is placed by value and not by kind.
    uint32_t type;
    int32_t dimension;
};

// The shader sampler types by the texture dimension they read, sorted by type for
// the binary search. Besides the plain, shadow, integer and multisampled forms the
// shadow and integer forms of the arrays are here too: a sampler of a type missing
// here gets no texture unit at all.
const SamplerTypeDimension kSamplerTypes[] = {
    {GL_SAMPLER_2D, 2},
    {GL_SAMPLER_3D, 3},
    {GL_SAMPLER_CUBE, 4},
    {GL_SAMPLER_2D_SHADOW, 2},
    {GL_SAMPLER_2D_ARRAY, 5},
    {GL_SAMPLER_BUFFER, 7},
    {GL_SAMPLER_2D_ARRAY_SHADOW, 5},
    {GL_SAMPLER_CUBE_SHADOW, 4},
    {GL_INT_SAMPLER_2D, 2},
    {GL_INT_SAMPLER_3D, 3},
    {GL_INT_SAMPLER_CUBE, 4},
    {GL_INT_SAMPLER_2D_ARRAY, 5},
    {GL_INT_SAMPLER_BUFFER, 7},
    {GL_UNSIGNED_INT_SAMPLER_2D, 2},
    {GL_UNSIGNED_INT_SAMPLER_3D, 3},
    {GL_UNSIGNED_INT_SAMPLER_CUBE, 4},
    {GL_UNSIGNED_INT_SAMPLER_2D_ARRAY, 5},
    {GL_UNSIGNED_INT_SAMPLER_BUFFER, 7},
    {GL_SAMPLER_CUBE_MAP_ARRAY, 6},
    {GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW, 6},
    {GL_INT_SAMPLER_CUBE_MAP_ARRAY, 6},
    {GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY, 6},
    {GL_SAMPLER_2D_MULTISAMPLE, 2},
    {GL_INT_SAMPLER_2D_MULTISAMPLE, 2},
    {GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE, 2},
};
}

int32_t GetGLSamplerTypeDimension(uint32_t samplerType)
{
    // Finds the first entry not below the wanted type in the half-open range from low to high. For
    // GL_SAMPLER_3D, entry 1 of 25, high goes 25, 12, 6, 3, 1, then entry 0 is too small and low
    // becomes 1.
    size_t low = 0;
    size_t high = sizeof(kSamplerTypes) / sizeof(kSamplerTypes[0]);
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (kSamplerTypes[middle].type < samplerType)
            low = middle + 1;
        else
            high = middle;
    }
    const size_t count = sizeof(kSamplerTypes) / sizeof(kSamplerTypes[0]);
    // A type above the last entry leaves low equal to count, so the bound is tested before the
    // entry is read. A type that is not in the table gives -1.
    return low < count && kSamplerTypes[low].type == samplerType ? kSamplerTypes[low].dimension : -1;
}

// Accepts both kinds of enum because texture targets and sampler types do not overlap in value.
// Multisampled 2D shares 2 with plain 2D, so the number cannot tell them apart, and an unknown
// value ends as -1.
int32_t GetGLTextureDimension(uint32_t targetOrSamplerType)
{
    switch (targetOrSamplerType)
    {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_2D_MULTISAMPLE:
        return 2;
    case GL_TEXTURE_3D:
        return 3;
    case GL_TEXTURE_CUBE_MAP:
        return 4;
    case GL_TEXTURE_2D_ARRAY:
        return 5;
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        return 6;
    case GL_TEXTURE_BUFFER:
        return 7;
    default:
        return GetGLSamplerTypeDimension(targetOrSamplerType);
    }
}

bool IsGLMultisampleSamplerType(uint32_t samplerType)
{
    return samplerType == GL_SAMPLER_2D_MULTISAMPLE;
}
