#pragma once

#include <cstdint>

// Compresses an RGBA32 image (rows packed, row 0 first) into DXT5 blocks (alpha true)
// or DXT1 blocks, written back to back in block-row order; partial edge blocks repeat
// their valid pixels. dither asks the block compressor for its dithered mode. The
// destination holds ((width + 3) / 4) × ((height + 3) / 4) blocks. No allocation.
void CompressImageDXT(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination, bool alpha, bool dither);
