#pragma once

#include "Runtime/GfxDevice/GraphicsFormat.h"

#include <cstdint>

// Software pixel conversion between graphics formats, through the image library's
// blitter and block decoders. Any thread.

// Converts width × height × depth pixels of an uncompressed source, slice by slice
// (rows packed as GetRowBytes of the source), into the destination's format with the
// given destination row bytes; each slice advances both pointers by their
// ComputeImageSize2D. A block-compressed source is one image handed to the software
// decompressor (depth is not iterated).
void ConvertImage(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat, void* destination,
    int32_t destinationRowBytes, int32_t width, int32_t height, int32_t depth);
// ConvertImage with destination rows packed as GetRowBytes of the destination format.
void ConvertImageWithPackedRows(GraphicsFormat sourceFormat, const void* source, GraphicsFormat destinationFormat,
    void* destination, int32_t width, int32_t height, int32_t depth);
