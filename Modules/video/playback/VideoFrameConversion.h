#pragma once

#include <cstdint>

class ImageReference;

// The planes of one decoded 4:2:0 picture for conversion. Strides may be negative (a
// picture flipped bottom-up points at its last row). Alpha: 255 unless alphaInFrame;
// then the alpha plane when one is given, else the luma row's columns from the
// destination width on (split alpha: the right half of a double-width picture).
struct VideoYCbCrPlanes
{
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    const uint8_t* alpha = nullptr;
    int64_t yStride = 0;
    int64_t cbStride = 0;
    int64_t crStride = 0;
    int64_t alphaStride = 0;
    // Above 0, the picture's height, its planes top row first, shown bottom row first:
    // destination row r takes picture row flipHeight - 1 - r and that row's own chroma
    // row (flipping each plane apart would pair the rows of an odd-height picture with
    // the wrong chroma row). Rows past the picture's height are left alone.
    int32_t flipHeight = 0;
    bool alphaInFrame = false;
};

// Converts into an RGBA32 image whose width, height and row bytes drive the
// conversion (BT.601 limited range, integer form: c = 74 (Y - 16); R = (c + 102 (Cr -
// 128)) >> 6; G = (c - 25 (Cb - 128) - 52 (Cr - 128)) >> 6; B = (c + 127 (Cb - 128)) >> 6;
// clamped to 0..255). Sixteen pixels at a time with AVX2 where the processor has it,
// then eight with SSE2, the rest by pairs.
void ConvertYCbCrToRGBA(const VideoYCbCrPlanes& planes, ImageReference& destination);

// The same conversion one pixel at a time, straight from the formula (the reference the
// tests and the benchmark compare against).
void ConvertYCbCrToRGBAScalar(const VideoYCbCrPlanes& planes, ImageReference& destination);
