#pragma once

#include "Runtime/utilities/dynamic_array.h"
#include "Runtime/utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

class ImageReference;

// Writers of PNG, JPG and OpenEXR data. The engine's images are stored bottom row
// first; every writer emits the rows last to first, so the file starts with the top
// row. Bytes go through a write callback that must take them all. Nothing is logged;
// failures answer false. Any thread.
typedef void (*ImageWriteCallback)(void* user, const void* bytes, size_t count);

// 8-bit RGB (channels 3) or RGBA rows, zlib level 1, no interlacing.
bool EncodeImagePNG(const void* data, int32_t width, int32_t height, int32_t rowBytes, int32_t channels, void* user,
    ImageWriteCallback write);
// 8-bit RGB rows through a 65,535-byte staging buffer handed on whenever it fills.
// A library error ends the encode with false.
bool EncodeImageJPG(const void* data, int32_t width, int32_t height, int32_t rowBytes, int32_t quality, void* user,
    ImageWriteCallback write);

// RGBA32 for formats with alpha, RGB24 otherwise (converted when needed). True when
// the output is non-empty.
bool ConvertImageToPNGBuffer(const ImageReference& image, dynamic_array<uint8_t>& output);
bool ConvertImageToJPGBuffer(const ImageReference& image, dynamic_array<uint8_t>& output, int32_t quality);
bool ConvertImageToPNGFile(const ImageReference& image, const EngineString& path);

// EXR flags: bit 0 store 32-bit floats (else halves); bits 1, 2, 3 ZIP, RLE, PIZ
// compression (the first set bit wins). Channels "A" (with alpha), "B", "G", "R".
enum EXRFlags
{
    kEXRFlagFloat = 1,
    kEXRFlagZip = 2,
    kEXRFlagRle = 4,
    kEXRFlagPiz = 8,
};
bool ConvertImageToEXRBuffer(const ImageReference& image, dynamic_array<uint8_t>& output, uint32_t flags);
