#include "Runtime/textures/Texture.h"

#include <unordered_map>

namespace
{
std::unordered_map<int32_t, Texture*>& TexturesById()
{
    static std::unordered_map<int32_t, Texture*> s_Textures;
    return s_Textures;
}
}

Texture::~Texture() = default;

void TextureIdMap::Add(int32_t textureID, Texture* texture)
{
    if (textureID != 0)
        TexturesById()[textureID] = texture;
}

void TextureIdMap::Remove(int32_t textureID)
{
    TexturesById().erase(textureID);
}

Texture* TextureIdMap::Find(int32_t textureID)
{
    const auto found = TexturesById().find(textureID);
    return found != TexturesById().end() ? found->second : nullptr;
}
