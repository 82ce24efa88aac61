#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <cstdint>

// The device binding of a sheet's texture value for one sampler. A multisampling
// mismatch between texture and sampler is reported as an error and binds the
// default texture of the texture's dimension instead, as does a texture id of 0.
void ResolveTextureBinding(const ShaderTextureEntry& entry, int32_t bindIndex, int32_t samplerIndex, bool samplerMultisampled,
    GfxTextureParam& out);

// The id of the built-in default texture of a dimension; 0 while the texture system
// has none.
TextureID GetDefaultTextureID(int32_t dimension);
