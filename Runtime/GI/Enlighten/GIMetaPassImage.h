#pragma once

#include "Runtime/GI/Enlighten/GIMetaPass.h"

#include <cstdint>

class ImageReference;

// A system's albedo (8-bit RGBA) and emission (half-float RGBA) images, drawn with the
// META passes of its renderers into a temporary target, read back and either copied to
// the destination as they are (process false: width x height pixels) or dilated and
// reduced (process true: (width >> reductions) x (height >> reductions) pixels).
// `regions` is the optional per-pixel region map of the dilation. Main thread; the
// device is left as it was found, but for the back buffer being active.

// Renders into the image (its size, ARGB32 or RGBAHalf); true when the read-back worked.
// With swizzle the ARGB bytes become RGBA.
bool RenderMetaPassImage(int32_t mode, const dynamic_array<MetaPassRendererEntry>& entries, uint32_t flags, ImageReference& image,
    bool swizzle);
// Refused, with its message, without a real graphics device.
bool RenderGIAlbedo(int32_t width, int32_t height, const dynamic_array<MetaPassRendererEntry>& entries, uint8_t* destination,
    int32_t reductions, int32_t filterPasses, uint32_t flags, bool process, const int32_t* const* regions);
bool RenderGIEmission(int32_t width, int32_t height, const dynamic_array<MetaPassRendererEntry>& entries, uint8_t* destination,
    int32_t reductions, int32_t filterPasses, uint32_t flags, bool process, const int32_t* const* regions);

// In place, every 4-byte pixel from A, R, G, B to R, G, B, A.
void SwizzleARGBToRGBA(uint8_t* pixels, int32_t width, int32_t height);
