#pragma once

#include "Runtime/GfxDevice/TextureFormat.h"

#include <cstdint>

// The block decoders behind DecompressNativeTextureFormat (ImageReference.h). Each
// takes blocks across and down, the destination stride in pixels, the dense block
// array and a destination that holds every block whole (4 × blocks across pixels per
// row, 4 × blocks down rows). Integer-only for DXT and BC4/BC5; no state, any thread.
void DecompressDXT1(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination);
void DecompressDXT3(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination);
void DecompressDXT5(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination);
void DecompressBC7(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination);
// Unsigned BC6H into RGBAFloat (20), RGBAHalf (17) or, for any other format, RGBA32.
void DecompressBC6H(int32_t blocksAcross, int32_t blocksDown, int32_t stride, const void* source, void* destination,
    TextureFormat destinationFormat);
// Bytes R, G, B, A of a float colour: each component limited to (0, 1] (anything else
// 0), × 255, + 0.001, truncated; single precision.
void FloatColorToRGBA32(uint8_t* destination, const float color[4]);
// Whether every partition's anchor pixels lie in their own subsets (a check of the
// BC6H and BC7 tables).
bool CheckBC7PartitionAnchors();
