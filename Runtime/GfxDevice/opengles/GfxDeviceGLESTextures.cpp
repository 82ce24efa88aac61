// The device's texture operations beyond 2D uploads: thin wrappers over the texture
// code of the back end.
#include "Runtime/GfxDevice/DeviceTextureMap.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/textures/GraphicsFormat.h"

void GfxDeviceGLES::UploadTextureCube(TextureID texture, const uint8_t* data, size_t size, int faceSize, int format, int mipCount,
    uint32_t, int colorSpace)
{
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_CUBE_MAP, data, size, size / 6, faceSize, faceSize, 1,
        GetGraphicsFormat(format, colorSpace), mipCount);
}

void GfxDeviceGLES::UploadTexture3D(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
    int format, int mipCount, uint32_t)
{
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_3D, data, size, 0, width, height, depth, GetGraphicsFormat(format, 0), mipCount);
}

void GfxDeviceGLES::UploadTexture2DArray(TextureID texture, const uint8_t* data, size_t size, int width, int height, int depth,
    int format, int mipCount, uint32_t, int colorSpace)
{
    if (depth < 1)
        return;
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_2D_ARRAY, data, size, size / size_t(depth), width, height, depth,
        GetGraphicsFormat(format, colorSpace), mipCount);
}

void GfxDeviceGLES::UploadTextureCubeArray(TextureID texture, const uint8_t* data, size_t size, int faceSize, int count,
    int format, int mipCount, uint32_t, int colorSpace)
{
    if (count < 1)
        return;
    const int faces = 6 * count;
    UploadGLTextureLevels(m_CallLayer, texture, GL_TEXTURE_CUBE_MAP_ARRAY, data, size, size / size_t(faces), faceSize, faceSize, faces,
        GetGraphicsFormat(format, colorSpace), mipCount);
}

void GfxDeviceGLES::SetTextureParams(TextureID texture, int dimension, const void* samplingSettings)
{
    if (samplingSettings == nullptr)
        return;
    SetGLTextureParams(m_CallLayer, texture, dimension, *static_cast<const GLSamplerDescription*>(samplingSettings));
}

// The texture map holds this back end's records, never raw GL names: a native
// texture gets a record that names it.
void GfxDeviceGLES::UpdateExternalTextureFromNative(TextureID texture, intptr_t nativeTexture)
{
    GLTextureObject* object = FindOrCreateGLTexture(texture);
    if (object == nullptr)
        return;
    object->name = uint32_t(nativeTexture);
    object->target = GL_TEXTURE_2D;
    object->immutable = false;
}

// The GL texture belongs to its creator: it is only unbound, never deleted.
void GfxDeviceGLES::ReleaseExternalTexture(TextureID texture)
{
    const GLTextureObject* object = FindGLTexture(texture);
    if (object == nullptr)
        return;
    m_TextureUnits.ForgetTexture(object->name);
    m_CallLayer.UnbindTextureEverywhere(object->name);
    ForgetGLTexture(texture);
}

void GfxDeviceGLES::SetTextures(int, int count, const GfxTextureParam* textures)
{
    for (int i = 0; i < count && textures != nullptr; ++i)
    {
        const GfxTextureParam& param = textures[i];
        const GLTextureObject* object = FindGLTexture(param.textureID);
        const uint32_t name = object != nullptr && object->name != kInvalidGLName ? object->name : 0u;
        const uint32_t target = object != nullptr ? object->target : uint32_t(GL_TEXTURE_2D);
        // Sampling what a shader wrote needs the texture-fetch barrier first.
        if (object != nullptr && object->lastWrittenAt > m_BarrierIssuedAt[3])
            m_PendingBarriers |= 0x8u;
        m_TextureUnits.BindTexture(m_CallLayer, name, target, param.unit, uint32_t(param.samplerIndex));
    }
}
