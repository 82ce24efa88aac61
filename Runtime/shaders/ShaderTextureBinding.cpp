#include "Runtime/shaders/ShaderTextureBinding.h"

#include "Runtime/textures/BuiltinTextures.h"

TextureID GetDefaultTextureID(int32_t dimension)
{
    return TextureID(GetDefaultTextureIDForDimension(dimension));
}
