// Read-back of the bound target into CPU images, and grabs into render textures.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/textures/ImageReference.h"

#include <cstring>
#include <vector>

namespace
{
// The only image layout read back: four 8-bit channels per pixel (RGBA32).
constexpr TextureFormat kReadbackFormat = 4;
}

bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    RenderSurfaceBase* source = GetActiveRenderColorSurface(0);
    if (image.GetFormat() != kReadbackFormat || image.GetImageData() == nullptr || width <= 0 || height <= 0)
        return false;
    // A target without colour slot 0 (depth only) has nothing to read.
    if (source == nullptr || m_BoundWithoutColor)
        return false;
    const bool backBuffer = source->backBuffer;
    const GLFunctionTable& t = m_CallLayer.Table();
    const GLObjectRef draw = m_CallLayer.GetBoundFramebuffer(0);
    const GLObjectRef read = m_CallLayer.GetBoundFramebuffer(1);
    m_CallLayer.BindFramebuffer(1, draw);
    if (GL_CALL(t, glCheckFramebufferStatus)(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        m_CallLayer.BindFramebuffer(1, read);
        return false;
    }
    // A multisampled source is resolved into a temporary single-sample target first.
    RenderSurfaceBase* resolved = nullptr;
    TextureID resolvedTexture = 0;
    if (!backBuffer && source->samples > 1)
    {
        resolvedTexture = CreateTextureID();
        resolved = CreateRenderColorSurface(resolvedTexture, source->width, source->height, 1, 1, kTexDim2D, 0, 0);
        ResolveColorSurface(source, resolved, 0);
        m_CallLayer.BindFramebuffer(1, FindFramebuffer(resolved, nullptr));
    }
    if (destinationX == 0 && image.GetRowBytes() == width * 4)
    {
        // Rows of the read and of the image coincide: GL writes into the image.
        m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.GetRowPtr(destinationY));
    }
    else
    {
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
        m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (int row = 0; row < height; ++row)
        {
            uint8_t* target = image.GetRowPtr(destinationY + row) + size_t(destinationX) * 4;
            memcpy(target, pixels.data() + size_t(row) * size_t(width) * 4, size_t(width) * 4);
        }
    }
    if (resolved != nullptr)
    {
        m_CallLayer.BindFramebuffer(0, draw);
        DestroyRenderSurface(resolved);
        DeleteTexture(resolvedTexture);
    }
    m_CallLayer.BindFramebuffer(1, read);
    return true;
}

void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceBase* surface, int x, int y, int width, int height)
{
    if (surface == nullptr || surface->backBuffer)
        return;
    GLTextureObject* texture = FindGLTexture(surface->textureID);
    if (texture == nullptr)
        return;
    const GLObjectRef draw = m_CallLayer.GetBoundFramebuffer(0);
    const GLObjectRef read = m_CallLayer.GetBoundFramebuffer(1);
    m_CallLayer.BindFramebuffer(1, draw);
    m_CallLayer.SetActiveTextureUnit(0);
    m_CallLayer.BindTexture(texture->name, GL_TEXTURE_2D);
    GL_CALL(m_CallLayer.Table(), glCopyTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    m_CallLayer.BindFramebuffer(1, read);
}
