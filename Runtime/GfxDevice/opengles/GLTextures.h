#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstddef>
#include <cstdint>

class GLCallLayer;

// The GL format of a graphics format: sized internal format, pixel format, type
// (GL enums, 0 where unused) and whether immutable storage may be used.
struct GLFormatRecord
{
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
    bool compressed;
};

// The record of a graphics format; a zero record for formats this back end cannot
// store.
GLFormatRecord GetGLFormat(int32_t graphicsFormat);

// One per device TextureID, kept in the device texture map.
struct GLTextureObject
{
    uint32_t name = 0;
    uint32_t target = 0x0DE1; // GL_TEXTURE_2D
    int32_t format = 8;
    int32_t width = 1;
    int32_t height = 1;
    int32_t depth = 1;
    uint32_t mipCount = 1;
    bool immutable = false;
    // The device's barrier clock after the last GPU write (image store), 0 for none.
    uint64_t lastWrittenAt = 0;
};

// The mip levels a storage request keeps: a format of B x B blocks drops the
// levels smaller than a block.
uint32_t GetStorageMipCount(int32_t graphicsFormat, uint32_t requestedMips);

// The record of a TextureID, or null; created on demand by the second form.
GLTextureObject* FindGLTexture(TextureID texture);
GLTextureObject* FindOrCreateGLTexture(TextureID texture);
// Removes the record and deletes its GL texture.
void DeleteGLTexture(GLCallLayer& layer, TextureID texture);

// Makes a TextureID name the GL texture of another: a copy of the source's record
// under the alias id, replacing what the alias id named before (an earlier alias
// record is freed; its GL texture belongs to its source). False without a source.
bool AliasGLTexture(TextureID alias, TextureID source);
// Removes a record without touching its GL texture (an alias going away).
void ForgetGLTexture(TextureID texture);

// Uploads all mips of a 2D texture (data: the levels one after another). A texture
// whose immutable storage has another size, format or mip count gets a new GL
// texture: immutable storage cannot be reallocated.
void UploadGLTexture2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, size_t size, int width, int height,
    int32_t graphicsFormat, int mipCount);
// One rectangle of one mip.
void UploadGLTextureSubImage2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
    int width, int height);
