#include "Runtime/shaders/ShaderTextureBinding.h"

#include "Runtime/textures/BuiltinTextures.h"
#include "Runtime/threads/Log.h"

TextureID GetDefaultTextureID(int32_t dimension)
{
    return TextureID(GetDefaultTextureIDForDimension(dimension));
}

void ResolveTextureBinding(const ShaderTextureEntry& entry, int32_t bindIndex, int32_t samplerIndex, bool samplerMultisampled,
    GfxTextureParam& out)
{
    out.unit = bindIndex;
    out.samplerIndex = samplerIndex;
    const bool textureMultisampled = entry.bindMultisampled != 0;
    out.multisampled = uint8_t(textureMultisampled ? 1 : 0);
    if (textureMultisampled == samplerMultisampled)
    {
        out.textureID = entry.textureID != 0 ? entry.textureID : GetDefaultTextureID(entry.textureDimension);
        return;
    }
    LogMessage(textureMultisampled ? "A multisampled texture being bound to a non-multisampled sampler. Disabling in order to "
                                     "avoid undefined behavior. Please use Texture2DMS in the shader."
                                   : "A non-multisampled texture being bound to a multisampled sampler. Disabling in order to "
                                     "avoid undefined behavior. Please enable the bindMS flag on the texture.",
        0, "", 0, 1, 0);
    out.textureID = GetDefaultTextureID(entry.textureDimension);
}
