#pragma once

#include <cstdint>

class ImageReference;

// Moves the pixels of one view into another: a row copy when nothing changes, a
// format conversion, and a rescale to the destination's size by nearest (mode 1) or
// bilinear (mode 2) sampling; mode 0 (and any other) converts the top-left overlap
// without scaling. Float and half formats go to RemapFloatImage. Scaled images are
// below 32768 pixels on each side (16.16 fixed point). A conversion without a
// converter logs "Remapping between formats %d -> %d is not supported" and writes
// nothing. No state beyond the luminance table; any thread, one writer per
// destination.
void RemapImage(const ImageReference& source, ImageReference& destination, int mode);
// RemapImage from the source read bottom row first.
void RemapImageFlipped(const ImageReference& source, ImageReference& destination, int mode);
// Copies or converts the source with its top-left corner at (x, y) of the
// destination, clipped to both, without scaling.
void RemapImageAt(const ImageReference& source, ImageReference& destination, int32_t x, int32_t y);
void RemapImageAtFlipped(const ImageReference& source, ImageReference& destination, int32_t x, int32_t y);
