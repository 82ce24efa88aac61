/*
 * Describes GPU pixel formats by numeric id and answers questions about their layout, naming and
 * memory size. One table of descriptors, built on first use, backs nearly all of it: ids 1 to 52
 * are computed from their number, while the rest are copied from literal rows or expanded from
 * sRGB/UNorm pairs. Queries go through GetGraphicsFormatDesc, which sends out-of-range ids to the
 * None record, so callers need no range check of their own. A second, literal table maps texture
 * format numbers back to these ids. The size functions build on each other, from a single 2D image
 * up to a full mip chain, and the MSAA helpers stand apart from the format table.
 */
#include "Runtime/GfxDevice/GraphicsFormat.h"

#include "Runtime/math/ColorSpace.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// One-letter aliases that keep the rows below narrow. Case matters: S is sRGB while s is signed,
// and swapping them still compiles.
constexpr uint32_t C = kFormatFlagCompressed;
constexpr uint32_t P = kFormatFlagPacked;
constexpr uint32_t S = kFormatFlagSRGB;
constexpr uint32_t N = kFormatFlagNormalized;
constexpr uint32_t U = kFormatFlagUnsigned;
constexpr uint32_t s = kFormatFlagSigned;
constexpr uint32_t I = kFormatFlagInteger;
constexpr uint32_t F = kFormatFlagFloat;
constexpr uint32_t D = kFormatFlagDepth;
constexpr uint32_t St = kFormatFlagStencil;
constexpr uint32_t B = kFormatFlagBlockPadded;

struct Row
{
    // Index of the record this row fills. A repeated id would silently replace the earlier record.
    int32_t format;
    // Used in the display name for packed and compressed formats. Plain formats mostly leave it
    // empty because their name is built from the swizzle and the bit width.
    const char* name;
    // Bytes per block; for a 1×1×1 block that means bytes per pixel.
    uint8_t blockSize;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t blockDepth;
    // Codes 0 to 3 stand for R, G, B and A. Codes 4 and 5 name no channel: 4 fills an absent
    // colour slot and 5 an absent alpha slot.
    uint8_t swizzle[4];
    // Id of another format, with 0 for none. B5G6B5 (73), for example, points to R5G6B5 (53),
    // which in turn points to 8.
    int32_t fallback;
    // Id of the related format that has alpha, or 0 for none. A format that already has alpha
    // usually names itself, as 56 does, while R5G6B5 names RGBA4 (55).
    int32_t alpha;
    // Here 0 means no matching texture format, unlike the render texture column, where 0 is a real
    // value.
    int32_t textureFormat;
    int32_t renderTextureFormat;
    uint8_t colors;
    uint8_t alphas;
    uint32_t flags;
};

// Render textures need a separate "none" marker because 0 is a valid render texture format, the
// one formats 4 and 8 map to.
constexpr int32_t X = kRenderTextureFormatNone;

// The formats that follow no rule, one row each.
const Row kPlainRows[] = {
    {53, "R5G6B5", 2, 1, 1, 1, {0, 1, 2, 5}, 8, 55, 7, 4, 3, 0, P | N | U},
    {54, "RGB5A1", 2, 1, 1, 1, {0, 1, 2, 3}, 8, 55, 0, 6, 3, 1, P | N | U},
    {55, "RGBA4", 2, 1, 1, 1, {0, 1, 2, 3}, 8, 55, 13, 5, 3, 1, P | N | U},
    {56, "RGB10A2", 4, 1, 1, 1, {0, 1, 2, 3}, 0, 56, 0, 8, 3, 1, P | N | U},
    {57, "RGB10A2", 4, 1, 1, 1, {0, 1, 2, 3}, 0, 57, 0, X, 3, 1, P | U | I},
    {58, "RGB10A2", 4, 1, 1, 1, {0, 1, 2, 3}, 0, 58, 0, X, 3, 1, P | s | I},
    {59, "RGB9E5", 4, 1, 1, 1, {0, 1, 2, 5}, 47, 48, 22, X, 3, 0, P | U | F},
    {60, "RG11B10", 4, 1, 1, 1, {0, 1, 2, 5}, 47, 48, 0, 22, 3, 0, P | U | F},
    {61, "", 1, 1, 1, 1, {4, 4, 4, 0}, 8, 61, 1, X, 0, 1, N | U},
    {62, "", 2, 1, 1, 1, {4, 4, 4, 0}, 61, 62, 9, X, 0, 1, N | U},
    {63, "", 3, 1, 1, 1, {2, 1, 0, 5}, 3, 64, 8, X, 3, 0, S | N | U},
    {64, "", 4, 1, 1, 1, {2, 1, 0, 3}, 4, 64, 14, 20, 3, 1, S | N | U},
    {65, "", 3, 1, 1, 1, {2, 1, 0, 5}, 7, 66, 8, X, 3, 0, N | U},
    {66, "", 4, 1, 1, 1, {2, 1, 0, 3}, 8, 66, 14, 20, 3, 1, N | U},
    {67, "", 3, 1, 1, 1, {2, 1, 0, 5}, 11, 68, 0, X, 3, 0, N | s},
    {68, "", 4, 1, 1, 1, {2, 1, 0, 3}, 12, 68, 0, X, 3, 1, N | s},
    {69, "", 3, 1, 1, 1, {2, 1, 0, 5}, 15, 70, 0, X, 3, 0, U | I},
    {70, "", 4, 1, 1, 1, {2, 1, 0, 3}, 16, 70, 0, X, 3, 1, U | I},
    {71, "", 3, 1, 1, 1, {2, 1, 0, 5}, 19, 72, 0, X, 3, 0, s | I},
    {72, "", 4, 1, 1, 1, {2, 1, 0, 3}, 20, 72, 0, X, 3, 1, s | I},
    {73, "B5G6B5", 2, 1, 1, 1, {2, 1, 0, 5}, 53, 75, 0, X, 3, 0, P | N | U},
    {74, "BGR5A1", 2, 1, 1, 1, {2, 1, 0, 3}, 54, 75, 0, X, 3, 1, P | N | U},
    {75, "BGRA4", 2, 1, 1, 1, {2, 1, 0, 3}, 55, 75, 2, X, 3, 1, P | N | U},
    {76, "BGR10A2", 4, 1, 1, 1, {2, 1, 0, 3}, 56, 76, 0, X, 3, 1, P | N | U},
    {77, "BGR10A2", 4, 1, 1, 1, {2, 1, 0, 3}, 57, 77, 0, X, 3, 1, P | U | I},
    {78, "BGR10A2XR", 4, 1, 1, 1, {2, 1, 0, 3}, 0, 78, 0, X, 3, 1, P | S | N | U},
    {79, "BGR10A2XR", 4, 1, 1, 1, {2, 1, 0, 3}, 0, 79, 0, X, 3, 1, P | N | U},
    {80, "BGR10XR", 4, 1, 1, 1, {2, 1, 0, 5}, 0, 82, 0, X, 3, 0, P | S | N | U},
    {81, "BGR10XR", 4, 1, 1, 1, {2, 1, 0, 5}, 0, 83, 0, 27, 3, 0, P | N | U},
    {82, "BGRA10XR", 8, 1, 1, 1, {2, 1, 0, 3}, 0, 82, 0, X, 3, 1, P | S | N | U},
    {83, "BGRA10XR", 8, 1, 1, 1, {2, 1, 0, 3}, 0, 83, 0, 26, 3, 1, P | N | U},
    {84, "", 4, 1, 1, 1, {3, 0, 1, 2}, 4, 84, 5, X, 3, 1, S | N | U},
    {85, "", 4, 1, 1, 1, {3, 0, 1, 2}, 8, 85, 5, X, 3, 1, N | U},
    {86, "", 16, 1, 1, 1, {3, 0, 1, 2}, 52, 86, 6, X, 3, 1, s | F},
    {87, "D16 UInt", 2, 1, 1, 1, {0, 1, 2, 3}, 0, 0, 0, X, 1, 0, P | I | D},
    {88, "D24 UInt", 3, 1, 1, 1, {0, 1, 2, 3}, 0, 0, 0, X, 1, 0, P | I | D},
    {89, "D24 UInt S8 UInt", 4, 1, 1, 1, {0, 1, 2, 3}, 0, 0, 0, X, 2, 0, P | I | D | St},
    {90, "D32 SFloat", 4, 1, 1, 1, {0, 1, 2, 3}, 0, 0, 0, X, 1, 0, P | F | D},
    {91, "D32 SFloat S8 UInt", 8, 1, 1, 1, {0, 1, 2, 3}, 0, 0, 0, X, 2, 0, P | F | D | St},
    {92, "S8 UInt", 1, 1, 1, 1, {0, 1, 2, 3}, 0, 0, 0, X, 1, 0, P | I | St},
    {140, "YUV", 2, 2, 2, 2, {4, 4, 4, 5}, 0, 0, 21, X, 3, 0, 0},
    {141, "RGBA4", 2, 1, 1, 1, {0, 1, 2, 3}, 55, 141, 13, 7, 3, 1, P | N | U},
    {142, "RGBA4", 2, 1, 1, 1, {0, 1, 2, 3}, 55, 142, 13, 9, 3, 1, P | N | U},
    {143, "RGBA4", 2, 1, 1, 1, {0, 1, 2, 3}, 55, 0, 13, 1, 3, 1, P | N | U | D},
    {144, "RGBA4", 2, 1, 1, 1, {0, 1, 2, 3}, 55, 0, 13, 3, 3, 1, P | N | U | D},
    {145, "Video", 2, 2, 2, 2, {4, 4, 4, 5}, 0, 0, 0, 21, 3, 0, 0},
};

// Compressed formats come in pairs: the first sRGB (fallback 4), the second UNorm
// (fallback 8), unless a pair says otherwise.
struct CompressedPair
{
    // Id of the sRGB member; the UNorm member is always first + 1, so the two ids must stay
    // adjacent.
    int32_t first;
    const char* name;
    uint8_t blockSize;
    uint8_t blockWidth;
    uint8_t blockHeight;
    uint8_t swizzle[4];
    // Alpha-capable partners for the sRGB and the UNorm member. DXT1 (93, 94) has no alpha in its
    // swizzle and points to DXT5 (97, 98).
    int32_t alphaFirst;
    int32_t alphaSecond;
    int32_t textureFormatFirst;
    int32_t textureFormatSecond;
    // Adds the block-padded flag to both members, which makes the size functions raise small
    // images to the minimum texture size.
    bool blockPadded;
};

const CompressedPair kCompressedPairs[] = {
    {93, "DXT1", 8, 4, 4, {0, 1, 2, 5}, 97, 98, 10, 10, false},
    {95, "DXT3", 16, 4, 4, {0, 1, 2, 3}, 95, 96, 11, 11, false},
    {97, "DXT5", 16, 4, 4, {0, 1, 2, 3}, 97, 98, 12, 12, false},
    {105, "BC7", 16, 4, 4, {0, 1, 2, 3}, 105, 106, 25, 25, false},
    {107, "PVRTC 2BPP", 32, 16, 8, {0, 1, 2, 5}, 111, 112, 30, 30, true},
    {109, "PVRTC 4BPP", 32, 8, 8, {0, 1, 2, 5}, 113, 114, 32, 32, true},
    {111, "PVRTC 2BPP", 32, 16, 8, {0, 1, 2, 3}, 111, 112, 31, 31, true},
    {113, "PVRTC 4BPP", 32, 8, 8, {0, 1, 2, 3}, 113, 114, 33, 33, true},
    {118, "ETC2", 8, 4, 4, {0, 1, 2, 5}, 122, 123, 45, 45, true},
    {120, "ETC2 punchthrough", 8, 4, 4, {0, 1, 2, 3}, 122, 123, 46, 46, true},
    {122, "ETC2", 16, 4, 4, {0, 1, 2, 3}, 122, 123, 47, 47, true},
    {128, "ASTC4X4", 16, 4, 4, {0, 1, 2, 3}, 128, 129, 48, 48, false},
    {130, "ASTC5X5", 16, 5, 5, {0, 1, 2, 3}, 130, 131, 49, 49, false},
    {132, "ASTC6X6", 16, 6, 6, {0, 1, 2, 3}, 132, 133, 50, 50, false},
    {134, "ASTC8X8", 16, 8, 8, {0, 1, 2, 3}, 134, 135, 51, 51, false},
    {136, "ASTC10X10", 16, 10, 10, {0, 1, 2, 3}, 136, 137, 52, 52, false},
    {138, "ASTC12X12", 16, 12, 12, {0, 1, 2, 3}, 138, 139, 53, 53, false},
};

// Compressed formats that are not sRGB/UNorm pairs: one row each.
const Row kCompressedRows[] = {
    {99, "BC4", 8, 4, 4, 1, {0, 4, 4, 5}, 5, 0, 26, X, 1, 0, C | N | U},
    {100, "BC4", 8, 4, 4, 1, {0, 4, 4, 5}, 10, 0, 0, X, 1, 0, C | N | s},
    {101, "BC5", 16, 4, 4, 1, {0, 1, 4, 5}, 6, 0, 27, X, 2, 0, C | N | U},
    {102, "BC5", 16, 4, 4, 1, {0, 1, 4, 5}, 10, 0, 0, X, 2, 0, C | N | s},
    {103, "BC6H", 16, 4, 4, 1, {0, 1, 2, 5}, 48, 0, 24, X, 3, 0, C | U | F},
    {104, "BC6H", 16, 4, 4, 1, {0, 1, 2, 5}, 48, 0, 0, X, 3, 0, C | s | F},
    {115, "ATC", 8, 4, 4, 1, {0, 1, 2, 5}, 8, 116, 35, X, 3, 0, C | N | U},
    {116, "ATC", 16, 4, 4, 1, {0, 1, 2, 3}, 8, 116, 36, X, 3, 1, C | N | U},
    {117, "ETC", 8, 4, 4, 1, {0, 1, 2, 5}, 8, 123, 34, X, 3, 0, C | N | U | B},
    {124, "EAC", 8, 4, 4, 1, {0, 4, 4, 5}, 5, 0, 41, X, 1, 0, C | N | U | B},
    {125, "EAC", 8, 4, 4, 1, {0, 4, 4, 5}, 10, 0, 42, X, 1, 0, C | N | s | B},
    {126, "EAC", 16, 4, 4, 1, {0, 1, 4, 5}, 6, 0, 43, X, 2, 0, C | N | U | B},
    {127, "EAC", 16, 4, 4, 1, {0, 1, 4, 5}, 10, 0, 44, X, 2, 0, C | N | s | B},
};

// Widens a compact row into a full descriptor. Starting from an empty value keeps any field the
// row does not supply at zero.
GraphicsFormatDesc FromRow(const Row& row)
{
    GraphicsFormatDesc desc = {};
    desc.blockSize = row.blockSize;
    desc.blockWidth = row.blockWidth;
    desc.blockHeight = row.blockHeight;
    desc.blockDepth = row.blockDepth;
    for (int i = 0; i < 4; ++i)
        desc.swizzle[i] = row.swizzle[i];
    desc.fallbackFormat = row.fallback;
    desc.alphaFormat = row.alpha;
    desc.textureFormat = row.textureFormat;
    desc.renderTextureFormat = row.renderTextureFormat;
    desc.colorComponents = row.colors;
    desc.alphaComponents = row.alphas;
    desc.name = row.name;
    desc.flags = row.flags;
    return desc;
}

// Texture format for the computed ids 1 to 52. The sRGB and UNorm variants share one answer (4 and
// 8 both give 4), so the colour space is lost here and has to be passed separately on the way back
// through GetTextureGraphicsFormat.
int32_t RuleTextureFormat(int32_t format)
{
    switch (format)
    {
        case 1: case 5: return 63;
        case 2: case 6: return 62;
        case 3: case 7: return 3;
        case 4: case 8: return 4;
        case 45: return 15;
        case 46: return 16;
        case 48: return 17;
        case 49: return 18;
        case 50: return 19;
        case 51: return 23;
        case 52: return 20;
        default: return 0;
    }
}

// Render texture counterpart for ids 1 to 52. The default must be X rather than 0, since 0 is the
// genuine answer for formats 4 and 8.
int32_t RuleRenderTextureFormat(int32_t format)
{
    switch (format)
    {
        case 1: case 5: return 16;
        case 2: case 6: return 25;
        case 4: case 8: return 0;
        case 22: return 23;
        case 24: return 10;
        case 32: return 24;
        case 41: return 19;
        case 42: return 18;
        case 44: return 17;
        case 45: return 15;
        case 46: return 13;
        case 48: return 2;
        case 49: return 14;
        case 50: return 12;
        case 52: return 11;
        default: return X;
    }
}

struct GraphicsFormatTable
{
    GraphicsFormatDesc records[kGraphicsFormatTableSize];

    GraphicsFormatTable()
    {
        // Record 0 doubles as the answer for invalid ids. Its block size and block width stay 0,
        // so sizes come out as 0, and code that divides by the block width must check it first.
        GraphicsFormatDesc& none = records[0];
        none = {};
        none.swizzle[0] = 4;
        none.swizzle[1] = 4;
        none.swizzle[2] = 4;
        none.swizzle[3] = 5;
        none.name = "None";
        none.renderTextureFormat = X;

        // Indexed by group, in step with kGroupFlags: thirteen groups of four formats, each group
        // sharing one component type. Groups 0 to 4 use one byte per component, and groups 11 and
        // 12 are the 2-byte and 4-byte floats.
        static const uint8_t kComponentBytes[13] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 2, 4};
        static const uint32_t kGroupFlags[13] = {S | N | U, N | U, N | s, U | I, s | I, N | U, N | s, U | I, s | I, U | I, s | I, s | F, s | F};
        static const uint32_t kSwizzles[4][4] = {{0, 4, 4, 5}, {0, 1, 4, 5}, {0, 1, 2, 5}, {0, 1, 2, 3}};
        for (int32_t format = 1; format <= 52; ++format)
        {
            // Ids run in fours, from one to four components. Format 7 gives group 6 / 4 = 1 and
            // count 6 % 4 + 1 = 3: three one-byte UNorm components, so a 3-byte block.
            const int group = (format - 1) / 4;
            const int count = (format - 1) % 4 + 1;
            GraphicsFormatDesc& desc = records[format];
            desc = {};
            desc.blockSize = uint8_t(count * kComponentBytes[group]);
            desc.blockWidth = desc.blockHeight = desc.blockDepth = 1;
            for (int i = 0; i < 4; ++i)
                desc.swizzle[i] = kSwizzles[count - 1][i];
            // A fourth component counts as alpha and not as colour, so colours stop at 3.
            desc.colorComponents = uint8_t(std::min(count, 3));
            desc.alphaComponents = count == 4 ? 1 : 0;
            desc.name = "";
            // The last id of a group is its four-component member, the one with alpha. For format
            // 7 that is 4 * 1 + 4 = 8.
            desc.alphaFormat = 4 * group + 4;
            // Formats with fewer components fall back to the four-component member of their group,
            // which itself has no fallback unless set below.
            desc.fallbackFormat = count < 4 ? 4 * group + 4 : 0;
            // The 32-bit integer groups, ids 37 to 44, get no fallback at any component count.
            if (group == 9 || group == 10)
                desc.fallbackFormat = 0;
            // Four-component half float can still widen to four-component 32-bit float, so 45
            // leads to 48 and 48 leads to 52.
            if (format == 48)
                desc.fallbackFormat = 52;
            desc.textureFormat = RuleTextureFormat(format);
            desc.renderTextureFormat = RuleRenderTextureFormat(format);
            desc.flags = kGroupFlags[group];
        }
        // The literal rows and pairs cover ids 53 to 145, without overlapping the computed range
        // or each other, so the order of these passes does not affect the result.
        for (const Row& row : kPlainRows)
            records[row.format] = FromRow(row);
        for (const Row& row : kCompressedRows)
            records[row.format] = FromRow(row);
        for (const CompressedPair& pair : kCompressedPairs)
        {
            // Member 0 is the sRGB format and member 1 the UNorm one. They differ in fallback,
            // alpha format, texture format and the sRGB flag; the block layout is shared.
            for (int member = 0; member < 2; ++member)
            {
                GraphicsFormatDesc& desc = records[pair.first + member];
                desc = {};
                desc.blockSize = pair.blockSize;
                desc.blockWidth = pair.blockWidth;
                desc.blockHeight = pair.blockHeight;
                desc.blockDepth = 1;
                for (int i = 0; i < 4; ++i)
                    desc.swizzle[i] = pair.swizzle[i];
                desc.fallbackFormat = member == 0 ? 4 : 8;
                desc.alphaFormat = member == 0 ? pair.alphaFirst : pair.alphaSecond;
                desc.textureFormat = member == 0 ? pair.textureFormatFirst : pair.textureFormatSecond;
                desc.renderTextureFormat = X;
                desc.colorComponents = 3;
                // Alpha is derived from the swizzle: code 3 in the last slot means the format
                // stores it, code 5 means it does not.
                desc.alphaComponents = pair.swizzle[3] == 3 ? 1 : 0;
                desc.name = pair.name;
                desc.flags = (member == 0 ? (C | S | N | U) : (C | N | U)) | (pair.blockPadded ? B : 0);
            }
        }
    }
};

// The table is completed once, under the thread-safe guard of a function-local
// static, by the first accessor on any thread.
const GraphicsFormatTable& Table()
{
    static const GraphicsFormatTable s_Table;
    return s_Table;
}

// Indexed by texture format, then by 0 for the non-sRGB and 1 for the sRGB variant; a 0 entry
// means there is none. Entry 34 pairs ETC (117) with the sRGB ETC2 format (118), as ETC has no
// sRGB id of its own. Entries 62 and 63 repeat one UNorm id, so asking for sRGB there changes
// nothing.
const GraphicsFormat kTextureToGraphicsFormat[66][2] = {
    {0, 0}, {61, 0}, {75, 0}, {7, 3}, {8, 4}, {85, 84}, {86, 0}, {53, 0}, {65, 63}, {62, 0},
    {94, 93}, {96, 95}, {98, 97}, {55, 0}, {66, 64}, {45, 0}, {46, 0}, {48, 0}, {49, 0}, {50, 0},
    {52, 0}, {140, 0}, {59, 0}, {51, 0}, {103, 0}, {106, 105}, {99, 0}, {101, 0}, {94, 93}, {98, 97},
    {108, 107}, {112, 111}, {110, 109}, {114, 113}, {117, 118}, {115, 0}, {116, 0}, {0, 0}, {0, 0}, {0, 0},
    {0, 0}, {124, 0}, {125, 0}, {126, 0}, {127, 0}, {119, 118}, {121, 120}, {123, 122}, {129, 128}, {131, 130},
    {133, 132}, {135, 134}, {137, 136}, {139, 138}, {129, 128}, {131, 130}, {133, 132}, {135, 134}, {137, 136}, {139, 138},
    {117, 0}, {123, 0}, {6, 6}, {5, 5}, {117, 118}, {123, 122},
};

// True if any bit of the mask is set, so a combined mask would test for "one of these", not "all
// of these".
bool HasFlag(GraphicsFormat format, uint32_t flag)
{
    return (GetGraphicsFormatDesc(format).flags & flag) != 0;
}
}

// The reference points into a table that lives for the rest of the program, so callers may hold on
// to it. Negative and too large ids yield the None record.
const GraphicsFormatDesc& GetGraphicsFormatDesc(GraphicsFormat format)
{
    const GraphicsFormatTable& table = Table();
    if (format < 0 || format >= kGraphicsFormatTableSize)
        return table.records[0];
    return table.records[format];
}

// Unknown texture formats return 0, and so does an sRGB request for a format that has no sRGB
// variant. The bound 65 has to follow the number of entries in kTextureToGraphicsFormat.
GraphicsFormat GetTextureGraphicsFormat(int32_t textureFormat, bool sRGB)
{
    if (textureFormat < 0 || textureFormat > 65)
        return 0;
    return kTextureToGraphicsFormat[textureFormat][sRGB ? 1 : 0];
}

GraphicsFormat GetGraphicsFormat(int32_t textureFormat, int32_t colorSpace)
{
    // The sRGB variant is wanted only when the project renders in linear space and the texture
    // itself asks for it with colorSpace 1.
    const bool sRGB = GetActiveColorSpace() == kLinearColorSpace && colorSpace == 1;
    const GraphicsFormat chosen = GetTextureGraphicsFormat(textureFormat, sRGB);
    // Formats without an sRGB variant use their plain one instead of failing. Texture format 17
    // has {48, 0}, so it resolves to 48 in either case.
    return chosen != 0 ? chosen : GetTextureGraphicsFormat(textureFormat, false);
}

uint32_t GetBlockSize(GraphicsFormat format) { return GetGraphicsFormatDesc(format).blockSize; }
uint32_t GetColorComponentCount(GraphicsFormat format) { return GetGraphicsFormatDesc(format).colorComponents; }
uint32_t GetAlphaComponentCount(GraphicsFormat format) { return GetGraphicsFormatDesc(format).alphaComponents; }
// Depth and stencil count as colour components in the table, so D24 UInt S8 UInt reports 2.
uint32_t GetComponentCount(GraphicsFormat format) { return GetColorComponentCount(format) + GetAlphaComponentCount(format); }
GraphicsFormat GetAlphaGraphicsFormat(GraphicsFormat format) { return GetGraphicsFormatDesc(format).alphaFormat; }
int32_t GetTextureFormat(GraphicsFormat format) { return GetGraphicsFormatDesc(format).textureFormat; }
bool HasTextureFormat(GraphicsFormat format) { return GetTextureFormat(format) != 0; }
int32_t GetRenderTextureFormat(GraphicsFormat format) { return GetGraphicsFormatDesc(format).renderTextureFormat; }
// Compares with the marker and not with 0, which HasTextureFormat can use because texture formats
// reserve 0 for none.
bool HasRenderTextureFormat(GraphicsFormat format) { return GetRenderTextureFormat(format) != kRenderTextureFormatNone; }
bool IsCompressedFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagCompressed); }
bool IsPackedFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagPacked); }
bool IsSRGBFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagSRGB); }
bool IsNormalizedFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagNormalized); }
bool IsUnsignedFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagUnsigned); }
bool IsSignedFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagSigned); }
bool IsFloatFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagFloat); }
bool IsDepthFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagDepth); }
bool IsStencilFormat(GraphicsFormat format) { return HasFlag(format, kFormatFlagStencil); }
bool IsUNormFormat(GraphicsFormat format) { return IsNormalizedFormat(format) && IsUnsignedFormat(format); }

bool IsIntegerFormat(GraphicsFormat format)
{
    if (!IsNormalizedFormat(format))
        return true;
    return HasFlag(format, kFormatFlagInteger);
}

// Divides the block evenly among the components: format 52 gives 16 / 4 = 4 bytes. Shared-exponent
// and compressed floats such as RGB9E5 (4 / 3 = 1) and BC6H (16 / 3 = 5) match neither this test
// nor IsHalfFormat. The count check keeps a record without components from dividing by zero.
bool IsFloat32Format(GraphicsFormat format)
{
    const uint32_t count = GetComponentCount(format);
    return IsFloatFormat(format) && count != 0 && GetBlockSize(format) / count == 4;
}

bool IsHalfFormat(GraphicsFormat format)
{
    const uint32_t count = GetComponentCount(format);
    return IsFloatFormat(format) && count != 0 && GetBlockSize(format) / count == 2;
}

bool IsAlphaOnlyFormat(GraphicsFormat format) { return GetAlphaComponentCount(format) == 1 && GetColorComponentCount(format) == 0; }
bool HasAlphaChannel(GraphicsFormat format) { return GetAlphaComponentCount(format) != 0; }

// A format is unswizzled when each slot holds its own channel or the filler code for that slot.
// BGRA fails on its first slot, and the alpha-only formats fail because their alpha slot reads
// code 0.
bool IsSwizzledFormat(GraphicsFormat format)
{
    const uint32_t* w = GetGraphicsFormatDesc(format).swizzle;
    const bool plain = (w[0] == 0 || w[0] == 4) && (w[1] == 1 || w[1] == 4) && (w[2] == 2 || w[2] == 4) && (w[3] == 3 || w[3] == 5);
    return !plain;
}

// These three tests depend on the numbering of the ids and not on flags. ComputeImageSize2D
// repeats the same ranges, so a renumbering has to reach both places.
bool IsPVRTCFormat(GraphicsFormat format) { return format >= 107 && format <= 114; }
bool IsETCFormat(GraphicsFormat format) { return format >= 117 && format <= 123; }
bool IsEACFormat(GraphicsFormat format) { return format >= 124 && format <= 127; }

// For block formats the result covers one row of blocks: DXT1 at width 256 gives 256 * 8 / 4 = 512
// bytes, or 64 blocks of 8. Multiplying before dividing matters for blocks such as ASTC5X5, where
// 16 / 5 alone would drop the remainder.
int32_t GetRowBytes(int32_t width, GraphicsFormat format)
{
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(format);
    // The None record has block width 0 and would otherwise cause a division by zero.
    if (desc.blockWidth == 0)
        return 0;
    return width * int32_t(desc.blockSize) / int32_t(desc.blockWidth);
}

// Smallest side length used when sizing a block-padded format, taken from its largest block
// dimension: 16 for PVRTC 2BPP with its 16×8 block, 4 for the ETC formats. Other formats report 1,
// including DXT and ASTC, which are rounded up to whole blocks instead.
uint32_t GetMinimumTextureSize(GraphicsFormat format)
{
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(format);
    if ((desc.flags & kFormatFlagBlockPadded) == 0)
        return 1;
    return std::max({uint32_t(desc.blockWidth), uint32_t(desc.blockHeight), uint32_t(desc.blockDepth)});
}

uint64_t ComputeImageSize2D(int32_t width, int32_t height, GraphicsFormat format)
{
    // Empty or negative dimensions cost nothing, and the later casts to unsigned types rely on
    // this early return.
    if (width <= 0 || height <= 0)
        return 0;
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(format);
    if ((desc.flags & kFormatFlagBlockPadded) != 0)
    {
        // Both sides are raised to the same minimum. A 4×4 PVRTC 2BPP image is therefore sized as
        // 16×16.
        const int32_t minimum = int32_t(GetMinimumTextureSize(format));
        width = std::max(width, minimum);
        height = std::max(height, minimum);
    }
    // PVRTC, ETC and EAC are sized by bits per pixel. PVRTC 2BPP has 32 * 8 / 16 / 8 = 2 bits, so
    // the padded 16×16 image takes 16 * 2 * 16 / 8 = 64 bytes. The + 7 rounds a partial byte up.
    if ((format >= 107 && format <= 114) || (format >= 117 && format <= 127))
    {
        const uint64_t bitsPerPixel = uint64_t(desc.blockSize) * 8 / desc.blockWidth / desc.blockHeight;
        const uint64_t w = uint64_t(std::max<int32_t>(width, desc.blockWidth));
        const uint64_t h = uint64_t(std::max<int32_t>(height, desc.blockHeight));
        return (w * bitsPerPixel * h + 7) / 8;
    }
    if ((desc.flags & kFormatFlagCompressed) != 0)
    {
        // Remaining compressed formats count whole blocks, rounding up. A 5×5 DXT1 image needs 2 ×
        // 2 blocks, or 32 bytes, and a 1×1 mip still takes a full 8-byte block.
        const uint64_t blocksX = (uint64_t(width) + desc.blockWidth - 1) / desc.blockWidth;
        const uint64_t blocksY = (uint64_t(height) + desc.blockHeight - 1) / desc.blockHeight;
        return blocksX * blocksY * desc.blockSize;
    }
    // In 64 bits: a 16384 × 16384 RGBAFloat image is 4 GiB.
    return uint64_t(uint32_t(width)) * uint64_t(uint32_t(height)) * uint64_t(desc.blockSize);
}

uint64_t ComputeImageSize3D(int32_t width, int32_t height, int32_t depth, GraphicsFormat format)
{
    if (width <= 0 || height <= 0)
        return 0;
    // A negative depth becomes 0 before the cast; converted directly it would turn into a huge
    // unsigned factor. A depth of 0 gives size 0 here, whereas ComputeMipChainSize treats it as 1.
    return ComputeImageSize2D(width, height, format) * uint64_t(std::max(depth, 0));
}

uint64_t ComputeMipChainSize(int32_t width, int32_t height, int32_t depth, GraphicsFormat format, int32_t mipCount,
    int32_t layerCount, bool cube)
{
    // 24-bit data is held as 32-bit.
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(format);
    // Matches three one-byte colour components without alpha, such as 3, 7 and 65. Format 8 stands
    // in only for its 4-byte pixel, so the sRGB or signed nature of the original makes no
    // difference to the size.
    if (desc.colorComponents == 3 && desc.alphaComponents == 0 && desc.blockSize == 3)
        format = 8;
    // Length of the full chain down to 1×1×1, driven by the largest dimension: 256 gives 9 levels,
    // and 5 gives 3 (5, 2, 1).
    int32_t chain = 1;
    for (int32_t size = std::max({width, height, depth, 1}); size > 1; size >>= 1)
        ++chain;
    // Asking for more mips than the chain holds adds nothing, and a count of zero or less yields a
    // total of 0.
    const int32_t levels = std::min(mipCount, chain);
    uint64_t total = 0;
    int32_t w = width, h = height, d = std::max(depth, 1);
    for (int32_t level = 0; level < levels; ++level)
    {
        // A 4×4 image in format 8 with three mips takes 64 + 16 + 4 = 84 bytes, and 504 as a cube
        // with its six faces.
        total += ComputeImageSize2D(w, h, format) * uint64_t(d) * uint64_t(layerCount) * (cube ? 6u : 1u);
        // Each dimension halves on its own and stops at 1, so a long, thin image keeps shrinking
        // along its longer side.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        d = std::max(d / 2, 1);
    }
    return total;
}

// Levels 0 to 3 stand for 1, 2, 4 and 8 samples, each with the usage mask bit that signals support
// for it. Levels outside that range take the nearest end.
MSAALevelInfo GetMSAALevelInfo(int level)
{
    static const MSAALevelInfo kLevels[4] = {{4, 1}, {5, 2}, {6, 4}, {7, 8}};
    return kLevels[std::clamp(level, 0, 3)];
}

// Inverse of GetMSAALevelInfo for 1, 2, 4 and 8 samples. Any other count, such as 3 or 16, gives
// level 0, meaning no multisampling.
int GetMSAALevelIndex(int samples)
{
    switch (samples)
    {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        default: return 0;
    }
}

// Rounds the request down to a power of two and caps it at the highest level both masks support.
// With bits 4 to 6 set in both masks, 8 samples become 4; a request for 3 becomes 2. A result of 0
// means that the masks share no level at all, while a request of 1 or less otherwise gives 1.
int ClampSampleCount(int samples, uint32_t usageMaskA, uint32_t usageMaskB)
{
    int highest = -1;
    for (int level = 0; level < 4; ++level)
    {
        // A level counts only if its bit is set in both masks; since levels rise, the last match
        // is the highest.
        const uint32_t bit = 1u << GetMSAALevelInfo(level).usageBit;
        if ((usageMaskA & bit) != 0 && (usageMaskB & bit) != 0)
            highest = level;
    }
    if (highest < 0)
        return 0;
    int powerOfTwo = 1;
    while (powerOfTwo * 2 <= samples)
        powerOfTwo *= 2;
    return std::min(powerOfTwo, GetMSAALevelInfo(highest).samples);
}

// Builds names such as "RGBA8 UNorm" (8), "BGRA8 sRGB" (64), "R5G6B5 UNorm" (53) and "RGB
// Compressed DXT1 sRGB" (93). Packed formats start from their table name, because their components
// differ in width and one bit count could not describe them.
EngineString GetGraphicsFormatName(GraphicsFormat format)
{
    if (format == 0)
        return EngineString("None");
    // Neither video format has channel letters or a type flag, so the general path would give only
    // a number. Both share this name, even though the table calls 145 "Video".
    if (format == 140 || format == 145)
        return EngineString("YUV");
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(format);
    EngineString name;
    const bool packed = (desc.flags & kFormatFlagPacked) != 0;
    const bool compressed = (desc.flags & kFormatFlagCompressed) != 0;
    if (!packed)
    {
        // Alpha-only formats keep their channel in code 0, so the letter loop would name them "R".
        if (desc.alphaComponents == 1 && desc.colorComponents == 0)
            name += "Alpha";
        else
        {
            static const char* const kLetters[4] = {"R", "G", "B", "A"};
            for (uint32_t code : desc.swizzle)
            {
                if (code < 4)
                    name += kLetters[code];
            }
        }
    }
    else
        name += desc.name;
    if (!compressed && !packed)
    {
        const uint32_t components = uint32_t(desc.colorComponents) + desc.alphaComponents;
        char digits[16];
        // Bits per component: format 48 has 8 * 8 / 4 = 16. An out-of-range id reaches this point
        // with the None record, whose zero components would otherwise be a divisor.
        snprintf(digits, sizeof(digits), "%u", components != 0 ? uint32_t(desc.blockSize) * 8 / components : 0u);
        name += digits;
    }
    else if (compressed)
    {
        name += " Compressed ";
        name += desc.name;
    }
    // Depth and stencil names in the table already spell out their types, as in "D32 SFloat S8
    // UInt", so no suffix may follow.
    if ((desc.flags & (kFormatFlagDepth | kFormatFlagStencil)) != 0)
        return name;
    // Must come before the type suffixes: the sRGB formats also carry the normalized and unsigned
    // flags and would end up as "UNorm".
    if ((desc.flags & kFormatFlagSRGB) != 0)
    {
        name += " sRGB";
        return name;
    }
    const bool isFloat = (desc.flags & kFormatFlagFloat) != 0;
    const bool isNormalized = (desc.flags & kFormatFlagNormalized) != 0;
    const bool isUnsigned = (desc.flags & kFormatFlagUnsigned) != 0;
    const bool isSigned = (desc.flags & kFormatFlagSigned) != 0;
    // Float is tested ahead of integer because IsIntegerFormat returns true for every format
    // without the normalized flag, floats included. In the other order, format 52 would be named
    // "SInt".
    if (isFloat && isUnsigned)
        name += " UFloat";
    else if (isFloat && isSigned)
        name += " SFloat";
    else if (isNormalized && isUnsigned)
        name += " UNorm";
    else if (isNormalized && isSigned)
        name += " SNorm";
    else if (IsIntegerFormat(format) && isUnsigned)
        name += " UInt";
    else if (IsIntegerFormat(format) && isSigned)
        name += " SInt";
    return name;
}

// Only writes the log line; the decompression itself is not done here.
void WarnFormatDecompressed(GraphicsFormat format)
{
    const EngineString name = GetGraphicsFormatName(format);
    PrintToLog("WARNING: %s format is not supported, decompressing texture\n", name.c_str());
}
