#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstddef>
#include <cstdint>

class GLCallLayer;

// The GL format of a graphics format: sized internal format, pixel format, type
// (GL enums, 0 where unused), whether the format is block-compressed and whether
// immutable storage may be used.
struct GLFormatRecord
{
    uint32_t internalFormat;
    uint32_t format;
    uint32_t type;
    bool compressed;
    bool immutable;
};

// The record of a graphics format for the running context (its level and GL
// capability record); a zero record for formats GL has no form of.
GLFormatRecord GetGLFormat(int32_t graphicsFormat);
// The graphics format of a GL internal format; 8 for every format not listed.
int32_t GLGraphicsFormatFromInternalFormat(uint32_t internalFormat);
// The texture dimension (2 2D, 3 3D, 4 cube, 5 2D array, 6 cube array, 7 buffer) of
// a GL texture target or, failing that, of a shader sampler type; -1 for neither.
int32_t GetGLTextureDimension(uint32_t targetOrSamplerType);
// The texture dimension a shader sampler type reads; -1 for other values.
int32_t GetGLSamplerTypeDimension(uint32_t samplerType);
bool IsGLMultisampleSamplerType(uint32_t samplerType);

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
    // A second GL name: the linear view of an sRGB texture that shaders write as an
    // image (0 until one is needed). It goes with the texture's storage.
    uint32_t viewName = 0;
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

// Removes a texture from the process's sparse textures (its deletion).
void ForgetSparseTexture(TextureID texture);

// Forgets that the once-per-process glFinish before a texture upload was done
// (a process starting afresh; tests).
void ResetGLFirstUploadFinish();
// True the first time it is asked after start (or a reset): the caller does the glFinish.
bool TakeGLFirstUploadFinish();

// The GL target of a texture dimension (2 2D, 3 3D, 4 cube, 5 2D array, 6 cube
// array, 7 buffer); 0 for other values.
uint32_t GetGLTextureTarget(int dimension);

// The graphics format the device samples for a source format: the format itself
// when it can be sampled, else the first of its fallback chain that can; the
// format itself when nothing on the chain can.
int32_t FindSampleableFormat(int32_t graphicsFormat);

// Uploads every slice and mip of a texture: the levels of one slice follow each
// other without padding (in the source format; a format the device cannot sample
// is converted to the first of its fallback chain that it can, with a warning for a
// compressed source, and the record keeps the stored format), the slices one slice stride apart (cube faces in the order
// +X, -X, +Y, -Y, +Z, -Z; a cube array gives 6 x its element count as depth). A
// texture whose immutable storage has another target, size, format or mip count
// gets a new GL texture: immutable storage cannot be reallocated. Returns the bytes
// uploaded.
size_t UploadGLTextureLevels(GLCallLayer& layer, TextureID texture, uint32_t target, const uint8_t* data, size_t size,
    size_t sliceStride, int width, int height, int depth, int32_t graphicsFormat, int mipCount);
// The 2D form (data: the levels one after another).
void UploadGLTexture2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, size_t size, int width, int height,
    int32_t graphicsFormat, int mipCount);
// One rectangle of one mip, its texels in the given graphics format (converted to
// the sampled format when the device cannot sample that one).
void UploadGLTextureSubImage2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
    int width, int height, int32_t graphicsFormat);

// How the device reads a texture's sampling settings.
struct GLSamplerDescription
{
    int32_t dimension;
    int32_t filterMode; // 0 point, 1 bilinear, 2 trilinear
    int32_t wrapU, wrapV, wrapW; // 0 repeat, 1 clamp, 2 mirror, 3 mirror once
    int32_t anisoLevel;
    float mipBias;
    bool hasMips;
    int32_t depthCompareMode; // 0 compare on, 1 compare off, other values leave it alone
};

// Writes the sampling settings as parameters of the texture bound to the target
// (nothing for multisampled textures). sRGB decode is set when the context can
// switch it.
void ApplyGLTextureSampling(GLCallLayer& layer, uint32_t target, const GLSamplerDescription& sampler, bool sRGBDecode);
// Finds or creates the record (with a GL name of the dimension's target), binds it
// on unit 0 and applies the settings; dimensions other than 2 to 6 are ignored.
void SetGLTextureParams(GLCallLayer& layer, TextureID texture, int dimension, const GLSamplerDescription& sampler);
