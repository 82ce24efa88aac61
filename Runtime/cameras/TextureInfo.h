#pragma once

#include <cstdint>

class Texture;
class ShaderPropertySheet;

// What a render loop binds of a texture, captured once on the thread that prepares
// the loop so that its render jobs never touch the texture object. Texture id 0: none.
struct TextureInfo
{
    int32_t textureID = 0;
    int32_t dimension = 0;
    // The texture's VR usage and whether it binds multisampled, copied as they are.
    int32_t auxiliary = 0;
    uint8_t flag = 0;
    float texelSize[2] = {0.0f, 0.0f};
    float width = 0.0f;
    float height = 0.0f;
    // HDR decode values for the texture's usage mode (and, in linear colour space, its
    // colour space).
    float decodeValues[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Fills every field from the texture; null gives texture id 0 and leaves the rest.
void CaptureTextureInfo(TextureInfo& out, const Texture* texture);
// Binds the texture (id, dimension, size and decode values) to a texture property of
// the sheet; texture id 0 binds none.
void SetTextureFromInfo(ShaderPropertySheet& sheet, int32_t name, const TextureInfo& info);
