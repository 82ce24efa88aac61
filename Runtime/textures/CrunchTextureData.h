#pragma once

#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

// Crunched pixel data (texture formats 28, 29, 64, 65) into plain block-compressed
// data laid out as the engine stores pixels: imageCount images of the full mip-chain
// size each, the first mipCount levels written. On success size becomes the
// buffer's byte count and format the plain format; the caller frees the buffer with
// FreeWithLabel under the label. Null, after an error, when the data cannot be
// unpacked. Any thread.
uint8_t* DecrunchTextureData(const uint8_t* data, uint64_t& size, int32_t& format, int32_t mipCount, int32_t width, int32_t height,
    int32_t imageCount, MemoryLabel label);
