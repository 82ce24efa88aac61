#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// Decodes a PNG file into RGBA 8-bit pixels (pitch 4 x width). False, with nothing
// produced, when the file does not open or is not a PNG it can read.
bool DecodePNGFile(const EngineString& path, dynamic_array<uint8_t>& pixels, int32_t& width, int32_t& height);
