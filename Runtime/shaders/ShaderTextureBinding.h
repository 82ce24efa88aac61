#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

// The id of the built-in default texture of a dimension, through the default-texture
// source the textures install whenever they make or set their built-in textures
// (SetGfxDefaultTextureSource); 0 while there is none.
TextureID GetDefaultTextureID(int32_t dimension);
