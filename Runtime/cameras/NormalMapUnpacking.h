#pragma once

#include <cstddef>
#include <cstdint>

class ImageReference;

// Turns 8-bit RGBA normal-map pixels holding the normal's x in alpha and y in green
// into plain RGB normals, in place: R = the old alpha, G kept, B = the rebuilt z
// (truncated to a byte, 0 where x² + y² exceeds 1), A = 255. The image form walks
// width x height pixels row by row (the image must be 8-bit RGBA); an image without
// pixels is left alone.
void UnpackNormalMapAG(ImageReference& image);
void UnpackNormalMapAG(uint8_t* rgbaPixels, size_t pixelCount);
