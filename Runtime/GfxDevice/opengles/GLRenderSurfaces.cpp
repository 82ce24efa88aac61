#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLFormatSupport.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"

namespace
{
// Mips of a full chain: floor(log2(largest side)) + 1.
uint32_t FullMipCount(int width, int height, int depth)
{
    int size = width > height ? width : height;
    if (depth > size)
        size = depth;
    uint32_t count = 1;
    while (size > 1)
    {
        size >>= 1;
        ++count;
    }
    return count;
}

uint32_t CreateRenderbuffer(GLCallLayer& layer, int samples, uint32_t internalFormat, int width, int height)
{
    GLFunctionTable& t = layer.Table();
    GLuint name = 0;
    GL_CALL(t, glGenRenderbuffers)(1, &name);
    GL_CALL(t, glBindRenderbuffer)(GL_RENDERBUFFER, name);
    if (samples > 1 && GetGLCaps().hasMSAA)
        GL_CALL(t, glRenderbufferStorageMultisample)(GL_RENDERBUFFER, samples, internalFormat, width, height);
    else
        GL_CALL(t, glRenderbufferStorage)(GL_RENDERBUFFER, internalFormat, width, height);
    GL_CALL(t, glBindRenderbuffer)(GL_RENDERBUFFER, 0);
    return name;
}
}

int32_t GetGLColorSurfaceFormat(int renderTextureFormat, bool sRGB)
{
    const int32_t linear = GetGraphicsFormatOfRenderTextureFormat(renderTextureFormat);
    if (linear <= 0)
        return 8;
    if (sRGB)
        for (int32_t format = 1; format < kGraphicsFormatTableSize; ++format)
            if (IsSRGBFormat(format) && GetRenderTextureFormat(format) == renderTextureFormat)
                return format;
    return linear;
}

namespace
{
// An eye texture made with the XR device: the device is given the surface's GL texture
// (named now when it has none) with the surface and the texture's record, and may answer
// a texture of its own, which takes the place of the surface's (the GL name made here is
// deleted). True when it did: the storage is then the device's. 0 or the same name: the
// surface keeps its texture and gets its storage as any other.
bool TakeXREyeTextureStorage(GLCallLayer& layer, GLRenderSurface& surface, const VREyeSurfaceHandlers& xr, uint32_t target,
    int depth, uint32_t mips)
{
    GLTextureObject* object = FindOrCreateGLTexture(surface.textureID);
    if (object == nullptr)
        return false;
    if (object->name == 0 || object->name == kInvalidGLName)
    {
        GLuint name = 0;
        GL_CALL(layer.Table(), glGenTextures)(1, &name);
        object->name = name;
        object->immutable = false;
    }
    object->target = target;
    object->format = surface.graphicsFormat;
    uint32_t previous = object->name;
    const uint32_t answer = xr.created(previous, &surface, nullptr, object);
    if (answer == 0 || answer == previous)
        return false;
    layer.DeleteTexture(previous);
    object->name = answer;
    object->immutable = false;
    object->width = surface.width;
    object->height = surface.height;
    object->depth = depth;
    object->mipCount = mips;
    // The sampler state that follows is set on the device's texture.
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(object->name, target);
    return true;
}

// Multisampled texture storage (no mips, no sampler state): immutable where the
// context and the format allow it.
bool CreateGLMultisampledTexture(GLCallLayer& layer, GLRenderSurface& surface)
{
    GLTextureObject* object = FindOrCreateGLTexture(surface.textureID);
    if (object == nullptr)
        return false;
    const GLFunctionTable& t = layer.Table();
    if (object->name == 0 || object->name == kInvalidGLName)
    {
        GLuint name = 0;
        GL_CALL(t, glGenTextures)(1, &name);
        object->name = name;
    }
    object->target = GL_TEXTURE_2D_MULTISAMPLE;
    object->format = surface.graphicsFormat;
    object->width = surface.width;
    object->height = surface.height;
    object->depth = 1;
    object->mipCount = 1;
    const GLFormatRecord format = GetGLFormat(surface.graphicsFormat);
    object->immutable = GetGLCaps().hasTextureStorageMultisample && format.immutable;
    layer.SetActiveTextureUnit(0);
    layer.BindTexture(object->name, GL_TEXTURE_2D_MULTISAMPLE);
    if (object->immutable)
        GL_CALL(t, glTexStorage2DMultisample)(GL_TEXTURE_2D_MULTISAMPLE, surface.samples, format.internalFormat, surface.width,
            surface.height, GL_TRUE);
    else
        GL_CALL(t, glTexImage2DMultisample)(GL_TEXTURE_2D_MULTISAMPLE, surface.samples, format.internalFormat, surface.width,
            surface.height, GL_TRUE);
    return object->name != 0;
}
}

bool CreateGLSurfaceStorage(GLCallLayer& layer, GLRenderSurface& surface, int32_t graphicsFormat, const VREyeSurfaceHandlers* xr)
{
    surface.graphicsFormat = graphicsFormat;
    surface.internalFormat = GetGLFormat(graphicsFormat).internalFormat;
    if (IsGLPlaceholderSurface(&surface))
        return true;
    const int maxSamples = GetGLCaps().maxSamples > 0 ? GetGLCaps().maxSamples : 1;
    if (surface.samples > maxSamples)
        surface.samples = maxSamples;
    const GLCaps& caps = GetGLCaps();
    const bool multisampledTexture = surface.samples > 1 && surface.dimension == kTexDim2D && (surface.flags & kGLSurfaceMultisampledTexture) != 0;
    if (surface.textureID != 0 && surface.renderbuffer == 0 && multisampledTexture && caps.hasMultisampledTextures)
        return CreateGLMultisampledTexture(layer, surface);
    // A texture id without the multisampled-texture bit is the storage itself when it
    // is drawn single-sampled, and also multisampled where the driver resolves into the
    // texture as it draws (render-to-texture multisampling). Elsewhere a multisampled
    // surface draws into a multisampled renderbuffer that resolves into the texture: a
    // single-sampled texture beside multisampled depth would be no complete framebuffer.
    if (surface.textureID != 0 && surface.renderbuffer == 0 && !multisampledTexture && (surface.samples <= 1 || caps.hasRenderToTextureMSAA))
    {
        const int dimension = surface.dimension >= 2 && surface.dimension <= 6 ? surface.dimension : 2;
        const uint32_t target = GetGLTextureTarget(dimension);
        const int depth = dimension == 3 || dimension == 5 ? surface.depth : (dimension == 6 ? 6 * surface.depth : 1);
        const uint32_t mips = (surface.flags & kGLSurfaceMipmaps) != 0 ? FullMipCount(surface.width, surface.height, dimension == 3 ? depth : 1) : 1;
        const bool xrStorage = xr != nullptr && xr->created != nullptr && (surface.flags & kSurfaceCreateAllocatedByVRDevice) != 0 &&
            TakeXREyeTextureStorage(layer, surface, *xr, target, depth, mips);
        if (!xrStorage)
            UploadGLTextureLevels(layer, surface.textureID, target, nullptr, 0, 0, surface.width, surface.height, depth, graphicsFormat, int(mips));
        const GLTextureObject* object = FindGLTexture(surface.textureID);
        if (object == nullptr)
            return false;
        if (dimension == 2)
        {
            const GLSamplerDescription bilinearClamp = {2, 1, 1, 1, 1, 1, 0.0f, false, 2};
            ApplyGLTextureSampling(layer, target, bilinearClamp, true);
        }
        if (IsDepthFormat(graphicsFormat) && (surface.flags & kGLSurfaceShadowMap) != 0 && GetGLCaps().level != 1)
        {
            GL_CALL(layer.Table(), glTexParameteri)(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            GL_CALL(layer.Table(), glTexParameteri)(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        return true;
    }
    if (surface.renderbuffer == 0)
        surface.renderbuffer = CreateRenderbuffer(layer, surface.samples, surface.internalFormat, surface.width, surface.height);
    if (!surface.colorSurface && surface.stencilRenderbuffer == 0 && !caps.hasPackedDepthStencil && !caps.noDepthCubemap
        && (IsDepthFormat(graphicsFormat) || IsStencilFormat(graphicsFormat)))
        surface.stencilRenderbuffer = CreateRenderbuffer(layer, surface.samples, GetGLFormat(92).internalFormat, surface.width, surface.height);
    return surface.renderbuffer != 0;
}

void DeleteGLSurfaceRenderbuffers(GLCallLayer& layer, GLRenderSurface& surface)
{
    for (uint32_t* name : {&surface.renderbuffer, &surface.stencilRenderbuffer})
    {
        if (*name == 0)
            continue;
        GLuint value = *name;
        GL_CALL(layer.Table(), glDeleteRenderbuffers)(1, &value);
        *name = 0;
    }
}

void GfxDeviceGLES::GeneratePendingMipmaps()
{
    for (RenderSurfaceBase* surface : m_PendingMipmaps)
        if (const GLTextureObject* object = FindGLTexture(surface->textureID))
            m_CallLayer.GenerateMipmaps(object->name, object->target);
    m_PendingMipmaps.clear();
}
