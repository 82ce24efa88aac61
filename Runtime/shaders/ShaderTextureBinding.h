#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

// The id of the built-in default texture of a dimension; 0 while the texture system
// has none.
TextureID GetDefaultTextureID(int32_t dimension);
