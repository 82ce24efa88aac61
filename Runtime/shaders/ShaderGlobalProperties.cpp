/*
 * Reads, writes and clears global textures in the property sheet of the default pass context.
 * Setting one ensures the context exists first, whereas reading and clearing accept its absence
 * and do nothing.
 */
#include "Runtime/shaders/ShaderGlobalProperties.h"

#include "Runtime/shaders/ShaderPassContext.h"

// The global properties are the default pass context's sheet. Setting one before
// graphics initialisation (the device's own tests) makes the context.
void SetGlobalTextureProperty(const FastPropertyName& name, int32_t textureID, int32_t dimension)
{
    CreateGlobalShaderPassContext();
    GetDefaultPassContextPtr()->properties.SetTextureID(name.index, textureID, dimension, 0);
}

bool GetGlobalTextureProperty(const FastPropertyName& name, int32_t& outTextureID, int32_t& outDimension)
{
    const ShaderPassContext* context = GetDefaultPassContextPtr();
    if (context == nullptr)
        return false;
    // Both early exits leave the outputs untouched, so a caller must test the return value before
    // using them. An entry that exists counts as found even if its texture ID is 0.
    const int32_t index = context->properties.FindProperty(name.index, kShaderPropTexture);
    if (index < 0)
        return false;
    const ShaderTextureEntry entry = context->properties.GetTextureEntry(index);
    outTextureID = entry.textureID;
    outDimension = entry.textureDimension;
    return true;
}

void ClearGlobalTextureProperties()
{
    if (ShaderPassContext* context = GetDefaultPassContextPtr())
        context->properties.Clear(false);
}

void CleanupShaderProperties()
{
    ClearGlobalTextureProperties();
}
