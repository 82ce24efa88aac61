/*
 * Decodes BC1 to BC7 texture blocks into plain pixels on the CPU. DecompressNativeTextureFormat
 * picks a decoder by format number; ForEachBlock then walks the source blocks row by row and has
 * each one written as a 4×4 square at its place in the destination. The DXT, BC4 and BC5 paths
 * share the two palette helpers, while BC7 and BC6H share the bit reader, partition and anchor
 * tables, weights and interpolation. Those two must read fields strictly in stream order, since a
 * field's position follows from the lengths of the ones before it.
 */
#include "Runtime/textures/TextureDecompression.h"

#include "Runtime/math/Half.h"
#include "Runtime/textures/ImageReference.h"

#include <cstring>
#include <utility>

namespace
{
// Narrows each component to a byte without clamping, so callers must pass values of 0 to 255.
inline void WriteRGBA(uint8_t* pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    pixel[0] = uint8_t(r);
    pixel[1] = uint8_t(g);
    pixel[2] = uint8_t(b);
    pixel[3] = uint8_t(a);
}

// The four RGBA32 palette entries of a DXT colour half.
void ColorPalette(const uint8_t* block, bool allowThreeColor, uint8_t palette[4][4])
{
    // Both endpoints are little-endian 5:6:5 words, put together byte by byte so that neither host
    // byte order nor block alignment matters.
    const uint32_t c0 = uint32_t(block[0]) | (uint32_t(block[1]) << 8);
    const uint32_t c1 = uint32_t(block[2]) | (uint32_t(block[3]) << 8);
    uint32_t e[2][3];
    const uint32_t colors[2] = {c0, c1};
    for (int i = 0; i < 2; ++i)
    {
        const uint32_t r = colors[i] >> 11, g = (colors[i] >> 5) & 63, b = colors[i] & 31;
        // The top bits are repeated in the freed low bits so that the full range is reached: 31
        // becomes 248 | 7 = 255, where a shift alone would stop at 248.
        e[i][0] = (r << 3) | (r >> 2);
        e[i][1] = (g << 2) | (g >> 4);
        e[i][2] = (b << 3) | (b >> 2);
    }
    WriteRGBA(palette[0], e[0][0], e[0][1], e[0][2], 255);
    WriteRGBA(palette[1], e[1][0], e[1][1], e[1][2], 255);
    // The order of the packed words is itself the mode flag. With c0 > c1 there are four opaque
    // colours; otherwise, equal words included, index 2 is the midpoint and index 3 transparent
    // black. DXT3 and DXT5 pass false, as they keep alpha apart and always use four colours.
    if (!allowThreeColor || c0 > c1)
    {
        // The thirds are truncated, not rounded; components 255 and 0 give 170 here and 85 in the
        // next entry.
        WriteRGBA(palette[2], (2 * e[0][0] + e[1][0]) / 3, (2 * e[0][1] + e[1][1]) / 3, (2 * e[0][2] + e[1][2]) / 3, 255);
        WriteRGBA(palette[3], (e[0][0] + 2 * e[1][0]) / 3, (e[0][1] + 2 * e[1][1]) / 3, (e[0][2] + 2 * e[1][2]) / 3, 255);
    }
    else
    {
        WriteRGBA(palette[2], (e[0][0] + e[1][0]) / 2, (e[0][1] + e[1][1]) / 2, (e[0][2] + e[1][2]) / 2, 255);
        WriteRGBA(palette[3], 0, 0, 0, 0);
    }
}

// Writes all four bytes of each pixel, alpha included, so a separate alpha half has to be decoded
// after this one or it would be overwritten.
void DecodeColorHalf(const uint8_t* block, bool allowThreeColor, uint8_t* destination, int32_t stride)
{
    uint8_t palette[4][4];
    ColorPalette(block, allowThreeColor, palette);
    for (int y = 0; y < 4; ++y)
    {
        // One byte holds a row's four 2-bit indices with the leftmost pixel in the lowest bits:
        // 0xE4 selects entries 0, 1, 2, 3 from left to right.
        const uint32_t bits = block[4 + y];
        uint8_t* row = destination + size_t(y) * size_t(stride) * 4;
        for (int x = 0; x < 4; ++x)
            memcpy(row + x * 4, palette[(bits >> (2 * x)) & 3], 4);
    }
}

// The eight values of a DXT5 alpha half (also BC4 and each BC5 channel).
void AlphaPalette(uint32_t a0, uint32_t a1, uint8_t palette[8])
{
    palette[0] = uint8_t(a0);
    palette[1] = uint8_t(a1);
    // Here too the endpoint order selects the mode: a0 > a1 gives six steps in between, anything
    // else four steps plus exact 0 and 255.
    if (a0 > a1)
    {
        // Adding 3, about half the divisor, rounds to nearest: a0 = 255 and a1 = 0 give (6 × 255 +
        // 3) / 7 = 219 for entry 2.
        for (uint32_t k = 2; k < 8; ++k)
            palette[k] = uint8_t(((8 - k) * a0 + (k - 1) * a1 + 3) / 7);
    }
    else
    {
        for (uint32_t k = 2; k < 6; ++k)
            palette[k] = uint8_t(((6 - k) * a0 + (k - 1) * a1 + 2) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Writes the sixteen alpha-half values into byte `channel` of each RGBA32 pixel.
void DecodeAlphaHalf(const uint8_t* block, uint8_t* destination, int32_t stride, int channel)
{
    uint8_t palette[8];
    AlphaPalette(block[0], block[1], palette);
    // The 3-bit indices cross byte boundaries (pixel 2 uses bits 6 to 8), so the six bytes are
    // first joined into one 48-bit number.
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= uint64_t(block[2 + i]) << (8 * i);
    // Only the chosen byte of each pixel is written; the other three keep what the caller put
    // there before.
    for (int i = 0; i < 16; ++i)
        destination[(size_t(i >> 2) * size_t(stride) + size_t(i & 3)) * 4 + channel] = palette[(indices >> (3 * i)) & 7];
}

// Calls `decode` once per block with the block's start and the address of its top left pixel. The
// source has no padding between block rows, while the destination may be wider than the blocks,
// which is why the two advance differently.
template<typename BlockFunction>
void ForEachBlock(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination, size_t blockBytes,
    size_t pixelBytes, BlockFunction decode)
{
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (int32_t by = 0; by < blocksDown; ++by)
    {
        for (int32_t bx = 0; bx < blocksAcross; ++bx)
        {
            // The stride counts pixels, not bytes. With stride 8 and 4-byte pixels, block (1, 1)
            // starts at (1 × 4 × 8 + 4) × 4 = byte 144. The size_t casts keep large images from
            // overflowing 32 bits.
            decode(in, out + (size_t(by) * 4 * size_t(stride) + size_t(bx) * 4) * pixelBytes);
            in += blockBytes;
        }
    }
}

// Reads a little-endian bit stream of 128 bits, least significant bit first.
struct BlockBits
{
    const uint8_t* data;
    uint32_t position = 0;

    // Returns the next `count` bits with the first one read in bit 0, and moves on. A count of 0
    // gives 0 and consumes nothing, which lets the decoders read fields that a mode lacks without
    // a test.
    uint32_t Read(uint32_t count)
    {
        uint32_t value = 0;
        // Past bit 127 the result is filled with zeros instead of reading beyond the block, though
        // the position still advances.
        for (uint32_t i = 0; i < count; ++i, ++position)
            if (position < 128)
                value |= uint32_t((data[position >> 3] >> (position & 7)) & 1) << i;
        return value;
    }
};

// Two-subset partitions: bit i is the subset of pixel i, counted row by row from the top left.
// 0xCCCC sets bits 2 and 3 of each row, so the right half of the block is subset 1.
const uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-subset partitions, one entry per pixel in the same row order, holding the subset number
// directly.
const uint8_t kPartitions3[64][16] = {
    {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
    {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
    {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}, {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
    {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
    {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
    {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}, {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
    {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}, {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
    {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}, {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
    {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
    {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}, {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}, {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
    {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}, {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}, {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}, {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
    {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}, {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
    {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}, {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
    {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}, {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
    {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}, {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
    {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
    {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
    {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
    {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

// The pixel of subset 1 whose index is stored one bit short in each two-subset partition. It must
// match kPartitions2, or every index after it is read from the wrong bit.
const uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6, 6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
// The same for subset 1 of the three-subset partitions.
const uint8_t kAnchor3a[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3, 3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
    8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
};
// And for subset 2. These positions aren't ordered against kAnchor3a: partition 1 has its subset 1
// anchor at pixel 3 and this one at 8, partition 3 has them at 15 and 3.
const uint8_t kAnchor3b[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8, 15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
    15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8, 15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
};

// Interpolation weights in 64ths for 2-, 3- and 4-bit indices. Each table is symmetric (21 + 43 =
// 64), so swapping the endpoints and inverting the index gives the same colour.
const uint8_t kWeights2[4] = {0, 21, 43, 64};
const uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Any width other than 2 or 3 gets the 4-bit table, so callers must pass 2, 3 or 4.
const uint8_t* WeightsFor(uint32_t bits)
{
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// Adding 32 rounds to nearest: from 0 to 255 at weight 21 gives (5355 + 32) >> 6 = 84. Equal
// endpoints come back unchanged, and 16-bit endpoints, as BC6H uses, still fit in 32 bits.
inline uint32_t Interpolate(uint32_t e0, uint32_t e1, uint32_t weight)
{
    return ((64 - weight) * e0 + weight * e1 + 32) >> 6;
}

// One-subset modes fall through to 0, whatever the partition.
uint32_t SubsetOf(uint32_t subsets, uint32_t partition, uint32_t pixel)
{
    if (subsets == 2)
        return (kPartitions2[partition] >> pixel) & 1;
    if (subsets == 3)
        return kPartitions3[partition][pixel];
    return 0;
}

// Tells whether a pixel's index is stored without its top bit, which is then taken as 0. Pixel 0
// is the anchor of subset 0 in every partition.
bool IsAnchor(uint32_t subsets, uint32_t partition, uint32_t pixel)
{
    if (pixel == 0)
        return true;
    if (subsets == 2)
        return pixel == kAnchor2[partition];
    if (subsets == 3)
        return pixel == kAnchor3a[partition] || pixel == kAnchor3b[partition];
    return false;
}

// Field widths in bits of one BC7 mode. endpointPBits means a low bit for each endpoint,
// sharedPBits one for both endpoints of a subset; index2Bits is nonzero where colour and alpha
// have separate indices.
struct BC7Mode
{
    uint8_t subsets, partitionBits, rotationBits, selectorBits, colorBits, alphaBits, endpointPBits, sharedPBits, indexBits, index2Bits;
};

// The position in the table is the mode number, so the rows can't be reordered. The widths of a
// row fill the block exactly; mode 0 takes 1 mode bit + 4 partition + 72 colour + 6 low bits + 45
// index bits = 128.
const BC7Mode kBC7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2}, {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Widens a value to 8 bits by repeating its top bits below: 16 in 5 bits becomes 128 | 4 = 132.
// One repetition fills the gap only for widths of 4 to 8; 8 leaves the value as it is.
inline uint32_t ExpandBits(uint32_t value, uint32_t bits)
{
    value <<= 8 - bits;
    return value | (value >> bits);
}

// One BC7 block into sixteen RGBA32 pixels (the 8-bit values the library's float
// colours round back to).
void DecodeBC7Block(const uint8_t* block, uint8_t pixels[16][4])
{
    // The mode is the position of the lowest set bit, so a zero first byte names none and yields
    // transparent black. The test must precede __builtin_ctz, whose result is undefined for 0.
    if (block[0] == 0)
    {
        memset(pixels, 0, 64);
        return;
    }
    const uint32_t modeIndex = uint32_t(__builtin_ctz(block[0]));
    const BC7Mode& mode = kBC7Modes[modeIndex];
    BlockBits bits{block};
    // Skips the mode prefix, which is modeIndex zeros and the closing one.
    bits.Read(modeIndex + 1);
    const uint32_t partition = bits.Read(mode.partitionBits);
    const uint32_t rotation = bits.Read(mode.rotationBits);
    const uint32_t selector = bits.Read(mode.selectorBits);
    uint32_t endpoints[3][2][4] = {};
    // Endpoints are stored by channel: all reds of all subsets, then the greens, then the blues,
    // so the channel has to be the outermost loop.
    for (int channel = 0; channel < 3; ++channel)
        for (uint32_t s = 0; s < mode.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                endpoints[s][e][channel] = bits.Read(mode.colorBits);
    // Alpha follows the colours. Modes without it get 255 at both ends, which interpolates to 255
    // at any weight.
    for (uint32_t s = 0; s < mode.subsets; ++s)
        for (int e = 0; e < 2; ++e)
            endpoints[s][e][3] = mode.alphaBits != 0 ? bits.Read(mode.alphaBits) : 255;
    uint32_t colorBits = mode.colorBits, alphaBits = mode.alphaBits;
    // The low bits come after all endpoints in the stream, so they are collected first and
    // appended to the values afterwards.
    if (mode.endpointPBits != 0 || mode.sharedPBits != 0)
    {
        uint32_t p[3][2];
        for (uint32_t s = 0; s < mode.subsets; ++s)
        {
            if (mode.endpointPBits != 0)
            {
                p[s][0] = bits.Read(1);
                p[s][1] = bits.Read(1);
            }
            else
            {
                p[s][0] = p[s][1] = bits.Read(1);
            }
        }
        // Each low bit extends all channels of its endpoint by one bit. Alpha is left out in modes
        // that don't store it, since shifting the filled-in 255 would push it out of the byte
        // range.
        for (uint32_t s = 0; s < mode.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                for (int c = 0; c < 4; ++c)
                    if (c < 3 || mode.alphaBits != 0)
                        endpoints[s][e][c] = (endpoints[s][e][c] << 1) | p[s][e];
        // The widths grow with the appended bit, so that ExpandBits widens from the real
        // precision.
        ++colorBits;
        if (alphaBits != 0)
            ++alphaBits;
    }
    for (uint32_t s = 0; s < mode.subsets; ++s)
        for (int e = 0; e < 2; ++e)
        {
            for (int c = 0; c < 3; ++c)
                endpoints[s][e][c] = ExpandBits(endpoints[s][e][c], colorBits);
            if (alphaBits != 0)
                endpoints[s][e][3] = ExpandBits(endpoints[s][e][3], alphaBits);
        }
    uint32_t primary[16], secondary[16] = {};
    // All primary indices precede the secondary ones, so both sets are read in full before any
    // pixel is built. An anchor takes one bit less: three subsets with 3-bit indices use 16 × 3 -
    // 3 = 45 bits.
    for (uint32_t i = 0; i < 16; ++i)
        primary[i] = bits.Read(mode.indexBits - (IsAnchor(mode.subsets, partition, i) ? 1 : 0));
    // Both modes with a second index set have a single subset, so pixel 0 is the only anchor here.
    if (mode.index2Bits != 0)
        for (uint32_t i = 0; i < 16; ++i)
            secondary[i] = bits.Read(mode.index2Bits - (i == 0 ? 1 : 0));
    for (uint32_t i = 0; i < 16; ++i)
    {
        const uint32_t s = SubsetOf(mode.subsets, partition, i);
        uint32_t colorIndex = primary[i], colorIndexBits = mode.indexBits;
        uint32_t alphaIndex = primary[i], alphaIndexBits = mode.indexBits;
        // Normally the primary index drives colour and the secondary alpha; a set selector
        // exchanges them. The width must travel with the index, as mode 4 uses 2 bits for one and
        // 3 for the other and so needs different weight tables.
        if (mode.index2Bits != 0)
        {
            if (selector == 0)
            {
                alphaIndex = secondary[i];
                alphaIndexBits = mode.index2Bits;
            }
            else
            {
                colorIndex = secondary[i];
                colorIndexBits = mode.index2Bits;
            }
        }
        const uint32_t cw = WeightsFor(colorIndexBits)[colorIndex];
        const uint32_t aw = WeightsFor(alphaIndexBits)[alphaIndex];
        uint32_t out[4];
        for (int c = 0; c < 3; ++c)
            out[c] = Interpolate(endpoints[s][0][c], endpoints[s][1][c], cw);
        out[3] = Interpolate(endpoints[s][0][3], endpoints[s][1][3], aw);
        // Rotation 1, 2 or 3 means that red, green or blue was stored in the alpha slot; it's
        // swapped back only after interpolation, because the slots have their own precision and
        // index.
        if (rotation != 0)
            std::swap(out[3], out[rotation - 1]);
        WriteRGBA(pixels[i], out[0], out[1], out[2], out[3]);
    }
}

// BC6H field names of the endpoint layouts.
enum BC6HField : uint8_t
{
    // W and X are the endpoints of region 0, Y and Z those of region 1. The decoder adds the
    // channel number to RW, RX, RY and RZ, so each group must stay in R, G, B order.
    RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ
};

// One run of bits of a field in stream order: bits b, b±1, ..., a (a range [a:b]).
struct BC6HSegment
{
    uint8_t field, a, b;
};

// One endpoint layout. deltaBits holds the stored width of the X, Y and Z fields for R, G and B;
// with `transformed` set these are signed offsets from W. Unused segments stay zero and mark the
// end of the list.
struct BC6HMode
{
    uint8_t modeValue, regions, transformed, endpointBits, deltaBits[3];
    BC6HSegment segments[24];
};

// Rows are found by modeValue, so their order is free. The segments cover only the bits between
// the mode value and the partition or indices.
const BC6HMode kBC6HModes[14] = {
    {0x00, 2, 1, 10, {5, 5, 5}, {{GY, 4, 4}, {BY, 4, 4}, {BZ, 4, 4}, {RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 4, 0}, {GZ, 4, 4}, {GY, 3, 0},
        {GX, 4, 0}, {BZ, 0, 0}, {GZ, 3, 0}, {BX, 4, 0}, {BZ, 1, 1}, {BY, 3, 0}, {RY, 4, 0}, {BZ, 2, 2}, {RZ, 4, 0}, {BZ, 3, 3}}},
    {0x01, 2, 1, 7, {6, 6, 6}, {{GY, 5, 5}, {GZ, 4, 4}, {GZ, 5, 5}, {RW, 6, 0}, {BZ, 0, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 6, 0}, {BY, 5, 5},
        {BZ, 2, 2}, {GY, 4, 4}, {BW, 6, 0}, {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 5, 0}, {GY, 3, 0}, {GX, 5, 0}, {GZ, 3, 0}, {BX, 5, 0},
        {BY, 3, 0}, {RY, 5, 0}, {RZ, 5, 0}}},
    {0x02, 2, 1, 11, {5, 4, 4}, {{RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 4, 0}, {RW, 10, 10}, {GY, 3, 0}, {GX, 3, 0}, {GW, 10, 10},
        {BZ, 0, 0}, {GZ, 3, 0}, {BX, 3, 0}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 3, 0}, {RY, 4, 0}, {BZ, 2, 2}, {RZ, 4, 0}, {BZ, 3, 3}}},
    {0x06, 2, 1, 11, {4, 5, 4}, {{RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 3, 0}, {RW, 10, 10}, {GZ, 4, 4}, {GY, 3, 0}, {GX, 4, 0},
        {GW, 10, 10}, {GZ, 3, 0}, {BX, 3, 0}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 3, 0}, {RY, 3, 0}, {BZ, 0, 0}, {BZ, 2, 2}, {RZ, 3, 0},
        {GY, 4, 4}, {BZ, 3, 3}}},
    {0x0A, 2, 1, 11, {4, 4, 5}, {{RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 3, 0}, {RW, 10, 10}, {BY, 4, 4}, {GY, 3, 0}, {GX, 3, 0},
        {GW, 10, 10}, {BZ, 0, 0}, {GZ, 3, 0}, {BX, 4, 0}, {BW, 10, 10}, {BY, 3, 0}, {RY, 3, 0}, {BZ, 1, 1}, {BZ, 2, 2}, {RZ, 3, 0},
        {BZ, 4, 4}, {BZ, 3, 3}}},
    {0x0E, 2, 1, 9, {5, 5, 5}, {{RW, 8, 0}, {BY, 4, 4}, {GW, 8, 0}, {GY, 4, 4}, {BW, 8, 0}, {BZ, 4, 4}, {RX, 4, 0}, {GZ, 4, 4}, {GY, 3, 0},
        {GX, 4, 0}, {BZ, 0, 0}, {GZ, 3, 0}, {BX, 4, 0}, {BZ, 1, 1}, {BY, 3, 0}, {RY, 4, 0}, {BZ, 2, 2}, {RZ, 4, 0}, {BZ, 3, 3}}},
    {0x12, 2, 1, 8, {6, 5, 5}, {{RW, 7, 0}, {GZ, 4, 4}, {BY, 4, 4}, {GW, 7, 0}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 7, 0}, {BZ, 3, 3}, {BZ, 4, 4},
        {RX, 5, 0}, {GY, 3, 0}, {GX, 4, 0}, {BZ, 0, 0}, {GZ, 3, 0}, {BX, 4, 0}, {BZ, 1, 1}, {BY, 3, 0}, {RY, 5, 0}, {RZ, 5, 0}}},
    {0x16, 2, 1, 8, {5, 6, 5}, {{RW, 7, 0}, {BZ, 0, 0}, {BY, 4, 4}, {GW, 7, 0}, {GY, 5, 5}, {GY, 4, 4}, {BW, 7, 0}, {GZ, 5, 5}, {BZ, 4, 4},
        {RX, 4, 0}, {GZ, 4, 4}, {GY, 3, 0}, {GX, 5, 0}, {GZ, 3, 0}, {BX, 4, 0}, {BZ, 1, 1}, {BY, 3, 0}, {RY, 4, 0}, {BZ, 2, 2}, {RZ, 4, 0},
        {BZ, 3, 3}}},
    {0x1A, 2, 1, 8, {5, 5, 6}, {{RW, 7, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 7, 0}, {BY, 5, 5}, {GY, 4, 4}, {BW, 7, 0}, {BZ, 5, 5}, {BZ, 4, 4},
        {RX, 4, 0}, {GZ, 4, 4}, {GY, 3, 0}, {GX, 4, 0}, {BZ, 0, 0}, {GZ, 3, 0}, {BX, 5, 0}, {BY, 3, 0}, {RY, 4, 0}, {BZ, 2, 2}, {RZ, 4, 0},
        {BZ, 3, 3}}},
    {0x1E, 2, 0, 6, {6, 6, 6}, {{RW, 5, 0}, {GZ, 4, 4}, {BZ, 0, 0}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 5, 0}, {GY, 5, 5}, {BY, 5, 5}, {BZ, 2, 2},
        {GY, 4, 4}, {BW, 5, 0}, {GZ, 5, 5}, {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 5, 0}, {GY, 3, 0}, {GX, 5, 0}, {GZ, 3, 0}, {BX, 5, 0},
        {BY, 3, 0}, {RY, 5, 0}, {RZ, 5, 0}}},
    {0x03, 1, 0, 10, {10, 10, 10}, {{RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 9, 0}, {GX, 9, 0}, {BX, 9, 0}}},
    {0x07, 1, 1, 11, {9, 9, 9}, {{RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 8, 0}, {RW, 10, 10}, {GX, 8, 0}, {GW, 10, 10}, {BX, 8, 0},
        {BW, 10, 10}}},
    {0x0B, 1, 1, 12, {8, 8, 8}, {{RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 7, 0}, {RW, 10, 11}, {GX, 7, 0}, {GW, 10, 11}, {BX, 7, 0},
        {BW, 10, 11}}},
    {0x0F, 1, 1, 16, {4, 4, 4}, {{RW, 9, 0}, {GW, 9, 0}, {BW, 9, 0}, {RX, 3, 0}, {RW, 10, 15}, {GX, 3, 0}, {GW, 10, 15}, {BX, 3, 0},
        {BW, 10, 15}}},
};

// Moves the field's top bit into the sign position and shifts back, copying it down: 0x1D in 5
// bits becomes -3. The width must not be 0, as that would shift by 32.
int32_t SignExtend(uint32_t value, uint32_t bits)
{
    const uint32_t shift = 32 - bits;
    return int32_t(value << shift) >> shift;
}

// Scales an endpoint to 16 bits. Zero and the largest value map exactly to 0 and 0xFFFF; others
// land in the middle of their step, so 32 in 6 bits becomes 32768 + 512 = 33280.
uint32_t UnquantizeBC6H(uint32_t value, uint32_t bits)
{
    if (bits >= 15)
        return value;
    if (value == 0)
        return 0;
    if (value == (1u << bits) - 1)
        return 0xFFFF;
    return ((value << 16) + 0x8000) >> bits;
}

// One unsigned BC6H block into sixteen float colours (alpha 1); invalid modes give
// opaque black.
void DecodeBC6HBlock(const uint8_t* block, float colors[16][4])
{
    BlockBits bits{block};
    // Mode values 0 and 1 take two bits; with 2 or 3 in those bits, three more follow as the upper
    // part. Reading five for all would swallow endpoint bits of the short modes.
    uint32_t modeValue = bits.Read(2);
    if (modeValue > 1)
        modeValue |= bits.Read(3) << 2;
    const BC6HMode* mode = nullptr;
    for (const BC6HMode& candidate : kBC6HModes)
        if (candidate.modeValue == modeValue)
            mode = &candidate;
    // Reached for 0x13, 0x17, 0x1B and 0x1F, the values without a layout.
    if (mode == nullptr)
    {
        for (int i = 0; i < 16; ++i)
        {
            colors[i][0] = colors[i][1] = colors[i][2] = 0.0f;
            colors[i][3] = 1.0f;
        }
        return;
    }
    uint32_t fields[12] = {};
    for (const BC6HSegment& segment : mode->segments)
    {
        // The zero-filled tail reads as {RW, 0, 0}, so a layout can't use that as a real segment;
        // the rows here carry bit 0 of RW inside a longer run.
        if (segment.a == 0 && segment.b == 0 && segment.field == RW)
            break;
        // Most runs go upward from bit b, but some are stored reversed: {RW, 10, 15} delivers bit
        // 15 first and bit 10 last.
        const int step = segment.a >= segment.b ? 1 : -1;
        for (int bit = segment.b;; bit += step)
        {
            fields[segment.field] |= bits.Read(1) << bit;
            if (bit == segment.a)
                break;
        }
    }
    // Five bits reach only the first 32 entries of kPartitions2.
    const uint32_t partition = mode->regions == 2 ? bits.Read(5) : 0;
    const uint32_t epb = mode->endpointBits;
    const uint32_t mask = (1u << epb) - 1;
    // Endpoints: region 0 (w, x), region 1 (y, z), per channel.
    uint32_t endpoints[2][2][3];
    for (int c = 0; c < 3; ++c)
    {
        const uint32_t w = fields[RW + c];
        uint32_t others[3] = {fields[RX + c], fields[RY + c], fields[RZ + c]};
        // Offsets are added modulo the endpoint width: with 10 bits, W = 2 and an offset of -3
        // give 1023. This must happen before unquantizing, since the offsets are in stored units.
        if (mode->transformed)
            for (uint32_t& value : others)
                value = uint32_t(int32_t(w) + SignExtend(value, mode->deltaBits[c])) & mask;
        endpoints[0][0][c] = UnquantizeBC6H(w, epb);
        endpoints[0][1][c] = UnquantizeBC6H(others[0], epb);
        endpoints[1][0][c] = UnquantizeBC6H(others[1], epb);
        endpoints[1][1][c] = UnquantizeBC6H(others[2], epb);
    }
    const uint32_t indexBits = mode->regions == 2 ? 3 : 4;
    const uint8_t* weights = WeightsFor(indexBits);
    for (uint32_t i = 0; i < 16; ++i)
    {
        // Pixels must be visited in order, as each read moves the shared bit position. With one
        // region, SubsetOf gives 0 and the second pair of endpoints is never used.
        const uint32_t index = bits.Read(indexBits - (IsAnchor(mode->regions, partition, i) ? 1 : 0));
        const uint32_t region = SubsetOf(mode->regions, partition, i);
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t value = Interpolate(endpoints[region][0][c], endpoints[region][1][c], weights[index]);
            // The 31/64 scale turns the 16-bit value into the bits of a half float. The maximum
            // 0xFFFF becomes 0x7BFF, the largest finite half, so infinity, NaN and negative values
            // can't occur.
            colors[i][c] = HalfToFloat(uint16_t((value * 31) >> 6));
        }
        colors[i][3] = 1.0f;
    }
}
} // namespace

void FloatColorToRGBA32(uint8_t* destination, const float color[4])
{
    for (int c = 0; c < 4; ++c)
    {
        // A NaN fails the first comparison and becomes 0, which keeps the conversion to a byte
        // defined.
        float v = color[c] > 0.0f ? (color[c] < 1.0f ? color[c] : 1.0f) : 0.0f;
        // The small addition lifts products that rounding left just under a whole number;
        // otherwise it truncates, so 0.5 gives 127. At 1.0 the sum is 255.001, still 255.
        destination[c] = uint8_t(v * 255.0f + 0.001f);
    }
}

// The only format that allows the three-colour mode, and with it transparent pixels.
void DecompressDXT1(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination)
{
    ForEachBlock(blocksAcross, blocksDown, stride, source, destination, 8, 4,
        [stride](const uint8_t* block, uint8_t* out) { DecodeColorHalf(block, true, out, stride); });
}

void DecompressDXT3(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination)
{
    ForEachBlock(blocksAcross, blocksDown, stride, source, destination, 16, 4, [stride](const uint8_t* block, uint8_t* out) {
        // Colour first: it sets alpha to 255, which the loop below then replaces.
        DecodeColorHalf(block + 8, false, out, stride);
        for (int i = 0; i < 16; ++i)
        {
            // Two pixels share a byte, the left one in the low nibble. Multiplying by 17 spreads 0
            // to 15 evenly over 0 to 255.
            const uint32_t nibble = (block[i >> 1] >> ((i & 1) * 4)) & 15;
            out[(size_t(i >> 2) * size_t(stride) + size_t(i & 3)) * 4 + 3] = uint8_t(nibble * 17);
        }
    });
}

void DecompressDXT5(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination)
{
    ForEachBlock(blocksAcross, blocksDown, stride, source, destination, 16, 4, [stride](const uint8_t* block, uint8_t* out) {
        DecodeColorHalf(block + 8, false, out, stride);
        // The alpha half is the first 8 bytes of the block and has to be written after the colour
        // half.
        DecodeAlphaHalf(block, out, stride, 3);
    });
}

void DecompressBC7(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination)
{
    ForEachBlock(blocksAcross, blocksDown, stride, source, destination, 16, 4, [stride](const uint8_t* block, uint8_t* out) {
        uint8_t pixels[16][4];
        DecodeBC7Block(block, pixels);
        // The block is decoded into a dense 4×4 array, so each 16-byte row is copied to its own
        // place in the strided image.
        for (int y = 0; y < 4; ++y)
            memcpy(out + size_t(y) * size_t(stride) * 4, pixels[4 * y], 16);
    });
}

void DecompressBC6H(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination,
    TextureFormat destinationFormat)
{
    // The pixel size must agree with the branches below, because both the block offsets and the
    // pixel offsets are built from it.
    const size_t pixelBytes = destinationFormat == 20 ? 16 : destinationFormat == 17 ? 8 : 4;
    ForEachBlock(blocksAcross, blocksDown, stride, source, destination, 16, pixelBytes,
        [stride, pixelBytes, destinationFormat](const uint8_t* block, uint8_t* out) {
            float colors[16][4];
            DecodeBC6HBlock(block, colors);
            for (int i = 0; i < 16; ++i)
            {
                uint8_t* pixel = out + (size_t(i >> 2) * size_t(stride) + size_t(i & 3)) * pixelBytes;
                if (destinationFormat == 20)
                {
                    memcpy(pixel, colors[i], 16);
                }
                else if (destinationFormat == 17)
                {
                    for (int c = 0; c < 4; ++c)
                    {
                        const uint16_t half = FloatToHalf(colors[i][c]);
                        memcpy(pixel + 2 * c, &half, 2);
                    }
                }
                else
                {
                    FloatColorToRGBA32(pixel, colors[i]);
                }
            }
        });
}

// Returns false with the destination untouched for a format it can't decode. The destination
// format matters only for BC6H; the other formats write four bytes per pixel whatever was asked
// for.
bool DecompressNativeTextureFormat(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height,
    const void* source, int32_t destinationWidth, int32_t, void* destination)
{
    // Partial blocks count as whole ones and are written whole: width 5 gives 2 blocks and 8
    // pixels per row. destinationWidth must be at least that, or the last block of a row spills
    // into the next row.
    const int32_t across = (width + 3) / 4;
    const int32_t down = (height + 3) / 4;
    const int32_t stride = destinationWidth;
    switch (sourceFormat)
    {
        case 10: DecompressDXT1(across, down, stride, source, destination); return true;
        case 11: DecompressDXT3(across, down, stride, source, destination); return true;
        case 12: DecompressDXT5(across, down, stride, source, destination); return true;
        case 24: DecompressBC6H(across, down, stride, source, destination, destinationFormat); return true;
        case 25: DecompressBC7(across, down, stride, source, destination); return true;
        case 26:
            ForEachBlock(across, down, stride, source, destination, 8, 4, [stride](const uint8_t* block, uint8_t* out) {
                // The single channel goes to red only, so the square is cleared first to give
                // green, blue and alpha a defined 0.
                for (int y = 0; y < 4; ++y)
                    memset(out + size_t(y) * size_t(stride) * 4, 0, 16);
                DecodeAlphaHalf(block, out, stride, 0);
            });
            return true;
        case 27:
            ForEachBlock(across, down, stride, source, destination, 16, 4, [stride](const uint8_t* block, uint8_t* out) {
                for (int y = 0; y < 4; ++y)
                    memset(out + size_t(y) * size_t(stride) * 4, 0, 16);
                // Red comes from the first 8 bytes and green from the last 8, each with its own
                // endpoints; blue and alpha stay 0.
                DecodeAlphaHalf(block, out, stride, 0);
                DecodeAlphaHalf(block + 8, out, stride, 1);
            });
            return true;
        default: return false;
    }
}

bool DecompressTextureData(TextureFormat sourceFormat, TextureFormat destinationFormat, int32_t width, int32_t height, int32_t,
    const void* source, int32_t destinationWidth, int32_t destinationHeight, void* destination)
{
    return DecompressNativeTextureFormat(sourceFormat, destinationFormat, width, height, source, destinationWidth, destinationHeight,
        destination);
}

// Reads only the constant tables. A mismatch would make the decoders shorten the wrong pixel's
// index and shift every bit after it.
bool CheckBC7PartitionAnchors()
{
    for (uint32_t p = 0; p < 64; ++p)
    {
        // The second anchor must lie in subset 1 and pixel 0 in subset 0.
        if (((kPartitions2[p] >> kAnchor2[p]) & 1) != 1 || (kPartitions2[p] & 1) != 0)
            return false;
        // Likewise, the anchors must lie in subsets 0, 1 and 2 in that order.
        if (kPartitions3[p][0] != 0 || kPartitions3[p][kAnchor3a[p]] != 1 || kPartitions3[p][kAnchor3b[p]] != 2)
            return false;
    }
    return true;
}
