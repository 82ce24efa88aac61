#pragma once

#include <cstdint>

// The albedo and emission images of a GI system are drawn at twice its atlas size.
// Before they go to the kit, uncovered pixels (alpha 0) next to covered ones of the same
// region are filled from them (dilation passes), then the image is reduced by 2 x 2 box
// averaging. Pixels are RGBA: 4 bytes, or 4 half floats. `regions` (one id per pixel,
// null for none) keeps a pixel from being filled across regions. The destination
// receives (w >> reductions) x (h >> reductions) pixels packed row after row. Scratch
// buffers come from the temporary allocator. Any thread; nothing shared.
void FilterAndReduceRGBA32(const uint8_t* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes,
    uint8_t* destination, const int32_t* regions);
void FilterAndReduceRGBAHalf(const uint16_t* pixels, int32_t width, int32_t height, int32_t reductions, int32_t passes,
    uint16_t* destination, const int32_t* regions);

// One dilation pass from `from` into `to`, then the two pointers are exchanged.
void DilatePassRGBA32(uint8_t*& from, uint8_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions);
void DilatePassRGBAHalf(uint16_t*& from, uint16_t*& to, int32_t width, int32_t height, int32_t stride, const int32_t* regions);
// In place: output pixel (x, y) at y x (stride / 2) + x averages the 2 x 2 block at
// (2x, 2y). An odd last column or row pairs with itself.
void ReduceBox2xRGBA32(uint8_t* buffer, int32_t width, int32_t height, int32_t stride);
void ReduceBox2xRGBAHalf(uint16_t* buffer, int32_t width, int32_t height, int32_t stride);
