#include "Runtime/GfxDevice/opengles/GLTextures.h"

#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/textures/GraphicsFormat.h"
#include "Runtime/threads/Log.h"

namespace
{
// The S3TC enums of GL_EXT_texture_compression_s3tc and GL_EXT_texture_sRGB.
constexpr uint32_t kCompressedRGBDXT1 = 0x83F0;
constexpr uint32_t kCompressedRGBADXT5 = 0x83F3;
constexpr uint32_t kCompressedSRGBDXT1 = 0x8C4C;
constexpr uint32_t kCompressedSRGBAlphaDXT5 = 0x8C4F;
}

GLFormatRecord GetGLFormat(int32_t graphicsFormat)
{
    switch (graphicsFormat)
    {
        case 3: return {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE, false};
        case 4: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
        case 5: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, false};
        case 6: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false};
        case 7: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, false};
        case 8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
        case 93: return {kCompressedSRGBDXT1, 0, 0, true};
        case 94: return {kCompressedRGBDXT1, 0, 0, true};
        case 97: return {kCompressedSRGBAlphaDXT5, 0, 0, true};
        case 98: return {kCompressedRGBADXT5, 0, 0, true};
        case 105: return {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, true};
        case 106: return {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, true};
        default: return {0, 0, 0, false};
    }
}

uint32_t GetStorageMipCount(int32_t graphicsFormat, uint32_t requestedMips)
{
    if (requestedMips < 2)
        return requestedMips;
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(graphicsFormat);
    const uint32_t block = desc.blockWidth > desc.blockHeight ? desc.blockWidth : desc.blockHeight;
    uint32_t blockMips = 1;
    for (uint32_t size = block; size > 1; size >>= 1)
        ++blockMips;
    return requestedMips > blockMips - 1 ? requestedMips - (blockMips - 1) : 1;
}

GLTextureObject* FindGLTexture(TextureID texture)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    intptr_t record = 0;
    if (map == nullptr || !map->Find(texture, record))
        return nullptr;
    return reinterpret_cast<GLTextureObject*>(record);
}

GLTextureObject* FindOrCreateGLTexture(TextureID texture)
{
    if (GLTextureObject* found = FindGLTexture(texture))
        return found;
    // The map is made at device-interface start-up; a device created on its own
    // (tests, tools) makes it here.
    if (GetDeviceTextureMap() == nullptr)
        CreateDeviceTextureMap();
    DeviceTextureMap* map = GetDeviceTextureMap();
    if (map == nullptr)
        return nullptr;
    GLTextureObject* object = QUARN_NEW(GLTextureObject, kMemGfxDevice)();
    DeviceTextureMap::Lock lock(*map);
    map->Set(texture, reinterpret_cast<intptr_t>(object));
    return object;
}

void DeleteGLTexture(GLCallLayer& layer, TextureID texture)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    GLTextureObject* object = FindGLTexture(texture);
    if (map == nullptr || object == nullptr)
        return;
    {
        DeviceTextureMap::Lock lock(*map);
        map->Erase(texture);
    }
    layer.DeleteTexture(object->name);
    QuarnDelete(object, kMemGfxDevice);
}

bool AliasGLTexture(TextureID alias, TextureID source)
{
    const GLTextureObject* original = FindGLTexture(source);
    if (original == nullptr || alias == 0)
        return false;
    GLTextureObject* copy = QUARN_NEW(GLTextureObject, kMemGfxDevice)(*original);
    DeviceTextureMap* map = GetDeviceTextureMap();
    GLTextureObject* previous = nullptr;
    {
        DeviceTextureMap::Lock lock(*map);
        intptr_t record = 0;
        if (map->Find(alias, record))
            previous = reinterpret_cast<GLTextureObject*>(record);
        map->Set(alias, reinterpret_cast<intptr_t>(copy));
    }
    QuarnDelete(previous, kMemGfxDevice);
    return true;
}

void ForgetGLTexture(TextureID texture)
{
    DeviceTextureMap* map = GetDeviceTextureMap();
    GLTextureObject* object = FindGLTexture(texture);
    if (map == nullptr || object == nullptr)
        return;
    {
        DeviceTextureMap::Lock lock(*map);
        map->Erase(texture);
    }
    QuarnDelete(object, kMemGfxDevice);
}

namespace
{
void BindOnUnitZero(GLCallLayer& layer, const GLTextureObject& object)
{
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(object.name, object.target);
}
}

void UploadGLTexture2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, size_t size, int width, int height,
    int32_t graphicsFormat, int mipCount)
{
    const GLFormatRecord gl = GetGLFormat(graphicsFormat);
    if (gl.internalFormat == 0)
    {
        LogMessage("OpenGL: texture format not supported by this device; texture not uploaded", 0, "", 0, 1);
        return;
    }
    GLTextureObject* object = FindOrCreateGLTexture(texture);
    if (object == nullptr)
        return;
    GLFunctionTable& t = layer.Table();
    const bool immutable = GetGLCaps().hasTextureStorage;
    const uint32_t levels = immutable ? GetStorageMipCount(graphicsFormat, uint32_t(mipCount < 1 ? 1 : mipCount)) : uint32_t(mipCount < 1 ? 1 : mipCount);
    // Immutable storage of another shape cannot take the new image: the texture
    // gets a new GL name with storage of its own.
    if (object->name != 0 && object->immutable
        && (object->width != width || object->height != height || object->format != graphicsFormat || object->mipCount != levels))
        layer.DeleteTexture(object->name);
    if (object->name == 0 || object->name == kInvalidGLName)
    {
        GLuint name = 0;
        GL_CALL(t, glGenTextures)(1, &name);
        object->name = name;
        object->immutable = false;
    }
    object->target = GL_TEXTURE_2D;
    BindOnUnitZero(layer, *object);

    if (immutable && !object->immutable)
    {
        GL_CALL(t, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels < 2 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
        GL_CALL(t, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GL_CALL(t, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        GL_CALL(t, glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
        GL_CALL(t, glTexStorage2D)(GL_TEXTURE_2D, GLsizei(levels), gl.internalFormat, width, height);
        object->immutable = true;
    }
    object->format = graphicsFormat;
    object->width = width;
    object->height = height;
    object->depth = 1;
    object->mipCount = levels;

    const uint8_t* level = data;
    size_t remaining = size;
    for (uint32_t mip = 0; mip < levels; ++mip)
    {
        const int w = width >> mip > 0 ? width >> mip : 1;
        const int h = height >> mip > 0 ? height >> mip : 1;
        const size_t bytes = size_t(ComputeImageSize2D(w, h, graphicsFormat));
        const uint8_t* pixels = data != nullptr && bytes <= remaining ? level : nullptr;
        if (gl.compressed)
        {
            if (object->immutable)
            {
                if (pixels != nullptr)
                    GL_CALL(t, glCompressedTexSubImage2D)(GL_TEXTURE_2D, GLint(mip), 0, 0, w, h, gl.internalFormat, GLsizei(bytes), pixels);
            }
            else
                GL_CALL(t, glCompressedTexImage2D)(GL_TEXTURE_2D, GLint(mip), gl.internalFormat, w, h, 0, GLsizei(bytes), pixels);
        }
        else if (object->immutable)
        {
            if (pixels != nullptr)
                GL_CALL(t, glTexSubImage2D)(GL_TEXTURE_2D, GLint(mip), 0, 0, w, h, gl.format, gl.type, pixels);
        }
        else
        {
            GL_CALL(t, glTexImage2D)(GL_TEXTURE_2D, GLint(mip), GLint(gl.internalFormat), w, h, 0, gl.format, gl.type, pixels);
        }
        if (pixels != nullptr)
        {
            level += bytes;
            remaining -= bytes;
        }
    }
}

void UploadGLTextureSubImage2D(GLCallLayer& layer, TextureID texture, const uint8_t* data, int mipLevel, int x, int y,
    int width, int height)
{
    GLTextureObject* object = FindGLTexture(texture);
    if (object == nullptr || object->name == 0 || data == nullptr)
        return;
    const GLFormatRecord gl = GetGLFormat(object->format);
    BindOnUnitZero(layer, *object);
    GLFunctionTable& t = layer.Table();
    if (gl.compressed)
        GL_CALL(t, glCompressedTexSubImage2D)(GL_TEXTURE_2D, mipLevel, x, y, width, height, gl.internalFormat,
            GLsizei(ComputeImageSize2D(width, height, object->format)), data);
    else
        GL_CALL(t, glTexSubImage2D)(GL_TEXTURE_2D, mipLevel, x, y, width, height, gl.format, gl.type, data);
}
