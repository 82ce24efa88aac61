#pragma once

// A crunched-data writer for the tests, the fuzz seeds and the benchmark: palettes
// given entry by entry, blocks as palette indices, every section coded with
// canonical prefix codes built from its symbol counts. The player itself never
// writes crunched data.

#include <cstdint>
#include <vector>

struct CrunchTestBlock
{
    uint16_t color = 0;       // colour endpoint index
    uint16_t color1 = 0;      // ETC: the second endpoint, when hasSecond
    bool hasSecond = false;   // ETC: two sub-block colours
    bool flip = true;         // ETC: false only with hasSecond
    uint16_t colorSelector = 0;
    uint16_t alpha0 = 0;
    uint16_t alpha1 = 0;
    uint16_t alphaSelector0 = 0;
    uint16_t alphaSelector1 = 0;
};

struct CrunchTestImage
{
    uint32_t format = 0; // crunch format value, 0 "DXT1" to 12 "ET2A"
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t levels = 1;
    uint32_t faces = 1;
    uint32_t userData0 = 1;
    // DXT: two RGB565 colours (first in the low half); ETC: bytes red, green, blue,
    // table codeword, each below 32.
    std::vector<uint32_t> colorEndpoints;
    // Linear rasters: texel (x, y) at bits 2(4y + x), 0 to 3 along the colour line.
    std::vector<uint32_t> colorSelectors;
    // Alpha 0 in the low byte, alpha 1 in the high byte.
    std::vector<uint16_t> alphaEndpoints;
    // Linear 3-bit rasters: texel i = 4y + x at bits 3i.
    std::vector<uint64_t> alphaSelectors;
    // blocks[level][face]: row by row, ⌈w/4⌉ × ⌈h/4⌉ blocks of that level.
    std::vector<std::vector<std::vector<CrunchTestBlock>>> blocks;
};

std::vector<uint8_t> WriteCrunchTestData(const CrunchTestImage& image);

// A texture whose blocks all use one endpoint and one selector of each kind the
// format has (block (x, y) of every level and face; selectors vary by block when
// paletteSize > 1, so that blocks differ).
CrunchTestImage MakeCrunchTestImage(uint32_t format, uint32_t width, uint32_t height, uint32_t levels, uint32_t faces,
    uint32_t paletteSize = 1);

// The plain blocks the decoder must give for a texture of the writer, per level and
// face, for the DXT-family formats 0, 2 and 7 to 9 and the ETC formats 10 to 12.
std::vector<uint8_t> ExpectedCrunchBlocks(const CrunchTestImage& image, uint32_t level, uint32_t face);
