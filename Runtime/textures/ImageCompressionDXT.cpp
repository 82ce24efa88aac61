/*
 * Cuts the image into 4×4 blocks, gathers each into a 64-byte scratch tile, and lets stb_dxt,
 * compiled privately here, encode the tiles one after another into the destination.
 */
#include "Runtime/textures/ImageCompressionDXT.h"

#include <algorithm>
#include <cstring>

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

void CompressImageDXT(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination, bool alpha, bool dither)
{
    if (height < 1)
        return;
    // A negative width counts as 0; the column loop then runs no pass.
    const size_t rowBytes = size_t(std::max(width, 0)) * 4;
    const size_t blockBytes = alpha ? 16 : 8;
    // Missing columns repeat pixel 0, pixels 0 and 1, or (for three valid) pixel 1.
    static const int kColumnSource[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
    uint8_t scratch[64];
    for (int32_t y = 0; y < height; y += 4)
    {
        const int32_t rows = std::min(4, height - y);
        for (int32_t x = 0; x < width; x += 4)
        {
            const int32_t columns = std::min(4, width - x);
            for (int32_t r = 0; r < rows; ++r)
            {
                const uint8_t* line = source + size_t(y + r) * rowBytes + size_t(x) * 4;
                for (int c = 0; c < 4; ++c)
                    memcpy(scratch + (r * 4 + c) * 4, line + kColumnSource[columns][c] * 4, 4);
            }
            // Missing rows repeat from row 0 on. With three valid rows, row 3 copies row 0; with
            // one, k = 1 and k = 2 copy rows this loop has just filled, so all four match row 0.
            for (int32_t k = 0; k + rows < 4; ++k)
                memcpy(scratch + (rows + k) * 16, scratch + k * 16, 16);
            stb_compress_dxt_block(destination, scratch, alpha ? 1 : 0, dither ? STB_DXT_DITHER : STB_DXT_NORMAL);
            destination += blockBytes;
        }
    }
}
