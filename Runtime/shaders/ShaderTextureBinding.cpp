/*
 * Passes the dimension to the graphics layer's default-texture lookup and wraps the result as a
 * TextureID.
 */
#include "Runtime/shaders/ShaderTextureBinding.h"

#include "Runtime/GfxDevice/GfxPropertyValues.h"

TextureID GetDefaultTextureID(int32_t dimension)
{
    return TextureID(GetGfxDefaultTextureID(dimension));
}
