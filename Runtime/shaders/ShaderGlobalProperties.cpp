#include "Runtime/shaders/ShaderGlobalProperties.h"

#include <map>
#include <utility>

namespace
{
std::map<int32_t, std::pair<int32_t, int32_t>>& GlobalTextures()
{
    static std::map<int32_t, std::pair<int32_t, int32_t>> s_Textures;
    return s_Textures;
}
}

void SetGlobalTextureProperty(const FastPropertyName& name, int32_t textureID, int32_t dimension)
{
    GlobalTextures()[name.index] = {textureID, dimension};
}

bool GetGlobalTextureProperty(const FastPropertyName& name, int32_t& outTextureID, int32_t& outDimension)
{
    const auto found = GlobalTextures().find(name.index);
    if (found == GlobalTextures().end())
        return false;
    outTextureID = found->second.first;
    outDimension = found->second.second;
    return true;
}

void ClearGlobalTextureProperties()
{
    GlobalTextures().clear();
}

void CleanupShaderProperties()
{
    ClearGlobalTextureProperties();
}
