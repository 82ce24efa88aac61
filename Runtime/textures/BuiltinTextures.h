#pragma once

#include <cstdint>

class Texture;
class Texture2D;
struct TexEnv;

// The small textures the engine makes when graphics starts and keeps for the life of
// the player: the defaults a texture property without a usable texture samples (one
// per dimension), lookup tables of the built-in lighting shaders and the textures
// other subsystems bind (white, black, the black cubemap, attenuation, halo, the
// dither masks). Main thread; after creation the table is only read.
enum BuiltinTextureIndex
{
    kBuiltinTextureAny = 1,
    kBuiltinTextureDefault2D = 2,
    kBuiltinTextureDefault3D = 3,
    kBuiltinTextureDefaultCube = 4,
    kBuiltinTextureDefault2DArray = 5,
    kBuiltinTextureDefaultCubeArray = 6,
    kBuiltinTextureNHxRoughness = 7,
    kBuiltinTextureGrayscaleRamp = 8,
    kBuiltinTextureGrey = 9,
    kBuiltinTextureRed = 10,
    kBuiltinTextureNormalMap = 11,
    kBuiltinTextureRandomRotation = 12,
    kBuiltinTextureDitherMask3D = 13,
    kBuiltinTextureDitherMask2D = 14,
    kBuiltinTextureHalo = 15,
    kBuiltinTextureAttenuation = 16,
    kBuiltinTextureBlackCube = 17,
    kBuiltinTextureBlack = 18,
    kBuiltinTextureWhite = 19,
    kBuiltinTextureCount = 20,
};

// One texel of the texture's format at (x, y) of a width x height level.
typedef void (*PixelGenerator)(Texture2D& texture, uint8_t* texel, int32_t x, int32_t y, int32_t width, int32_t height);
typedef void (*PixelGenerator16)(Texture2D& texture, uint16_t* texel, int32_t x, int32_t y, int32_t width, int32_t height);

// Creates the whole set once (a second call does nothing until a clean-up).
void InitializeBuiltinTextures();
// Forgets the set (the objects stay, hidden) and resets the per-dimension defaults.
void CleanupBuiltinTextures();

// A hidden 2D texture (hide flags 125, anisotropy 0) filled by the generator and
// uploaded; its CPU copy stays.
Texture2D* CreateBuiltinTexture2D(const char* name, int32_t width, int32_t height, int32_t format, PixelGenerator generator,
    int32_t colorSpace);
Texture2D* CreateBuiltinTexture2D16(const char* name, int32_t width, int32_t height, int32_t format, PixelGenerator16 generator,
    int32_t colorSpace, bool mipChain);
// Level 0 of image 0, texel by texel, rows first.
void FillTextureFromGenerator(Texture2D& texture, PixelGenerator generator);
void FillTextureFromGenerator16(Texture2D& texture, PixelGenerator16 generator);

// Plain reads of the table: null before creation, after clean-up or for an entry the
// device cannot have.
Texture* GetBuiltinTexture(int32_t index);
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinBlackTexture();
uint32_t GetBuiltinBlackTextureID();
Texture* GetBuiltinBlackCubeTexture();
uint32_t GetBuiltinBlackCubeTextureID();
Texture2D* GetBuiltinAttenuationTexture();
Texture2D* GetBuiltinHaloTexture();
Texture2D* GetDitherMaskTexture2D();
Texture* GetDitherMaskTexture3D();
// The device texture of the dimension's default (0 to 6), 0 when there is none.
uint32_t GetDefaultTextureIDForDimension(int32_t dimension);
// The multisample default when multisampled, else the default of the dimension.
const TexEnv* GetDefaultTexEnv(int32_t dimension, bool multisampled);

// The built-in table's slot, for the dither masks (Texture2D or Texture3D).
void SetBuiltinTexture(int32_t index, Texture* texture);
