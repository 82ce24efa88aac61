#pragma once

#include <cstdint>

// The record through which a shader texture property names its device texture: the
// bound texture and its dimension, the dimension the property expects (1 accepts
// every texture), a word property sheets fill, whether the texture is sampled as
// multisampled, and the built-in texture property to fall back to (-1 none).
struct TexEnv
{
    uint32_t textureID = 0;
    int32_t textureDimension = 0;
    int32_t propertyDimension = 1;
    int32_t extra = 0;
    int32_t multisampled = 0;
    int32_t defaultName = -1;

    // Binds the texture; a texture (or a dimension) that does not match a property of
    // a fixed dimension logs "Error assigning %s texture to %s texture property '%s':
    // Dimensions must match" and stays bound all the same.
    void AssignTexture(uint32_t id, int32_t dimension, int32_t propertyName);
};
static_assert(sizeof(TexEnv) == 24, "a texture environment is six words");

// The name of a TextureDimension in messages ("NONE", "any", "2D", "3D", "cubemap",
// "texarray", "cubearray").
const char* GetTextureDimensionName(int32_t dimension);

// Binds the built-in textures to built-in texture properties 0 to 20 of the calling
// thread's device ("white", "black", ..., "quarn_SpecCube0"). Main thread.
void BindBuiltinTextureProperties();
// Makes the 2D dither mask (4 x 64) and, with 3D textures, the 3D one (4 x 4 x 16):
// 16 blocks of 4 x 4 texels of 0 or 255, block i with i texels set for i up to 7 and
// block 15 - i its complement.
void CreateDitherMaskTextures();
