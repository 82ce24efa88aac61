#pragma once

#include "Runtime/GfxDevice/TextureFormat.h"

class ImageReference;

// The filtered resize of blit mode 3, between two images of one format. Working
// memory comes from the calling thread's "TempAlloc"; any thread.

// Filters per axis: the cubic B-spline when growing or keeping the size, Mitchell
// (B = C = 1/3) when shrinking 8-bit data, and the non-negative Mitchell kernel
// (Mitchell + 2/27, scaled by 27/35) when shrinking float data.
enum ResizeFilter
{
    kResizeFilterCubicBSpline = 3,
    kResizeFilterMitchell = 5,
    kResizeFilterNonNegativeMitchell = 6,
};

// The intermediate format a filtered resize from s to d runs in, or 0 for none.
TextureFormat ChooseResizeIntermediateFormat(TextureFormat source, TextureFormat destination);
// The filter of one axis of a resize in the format (an intermediate format).
ResizeFilter ChooseResizeFilter(int32_t sourceSize, int32_t destinationSize, TextureFormat format);
// Resizes between two images in the same intermediate format: clamped edges,
// alpha taken as premultiplied, sRGB decoding of the colour channels when asked.
void ResizeImageHighQuality(const ImageReference& source, ImageReference& destination, bool sRGB);
// The project's own separable resize with the given filters, the same sampling as the
// library's: what runs when an axis needs the non-negative Mitchell kernel.
void ResizeImageSeparable(const ImageReference& source, ImageReference& destination, bool sRGB, ResizeFilter filterX,
    ResizeFilter filterY);
