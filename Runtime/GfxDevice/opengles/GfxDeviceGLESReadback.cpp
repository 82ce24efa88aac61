// Read-back of the bound target into CPU images, and grabs into render textures.
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/internal/GLSharedConstants.h"
#include "Runtime/GfxDevice/GfxPixelBuffer.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <vector>

namespace
{
// What GL reads into before the pixels are converted into the image's format: four
// 32-bit float channels from a floating-point source, else four 8-bit ones.
constexpr GraphicsFormat kReadbackFloat = 52;
constexpr GraphicsFormat kReadbackBytes = 8;
// The memory-barrier kind of pixel-buffer transfers (GL_PIXEL_BUFFER_BARRIER_BIT).
constexpr int kPixelBufferBarrierKind = 6;

// A surface's format as a grab sees it: a back-buffer record carries none, so its
// format follows the back-buffer hint of the capabilities (the sRGB form for an sRGB
// back buffer where there is one); a surface without a format counts as RGBA8.
GraphicsFormat EffectiveGrabFormat(const RenderSurfaceBase& surface)
{
    if (!surface.backBuffer)
    {
        const GraphicsFormat format = static_cast<const GLRenderSurface&>(surface).graphicsFormat;
        return format != 0 ? format : kReadbackBytes;
    }
    static const GraphicsFormat kLinear[6] = {8, 143, 48, 144, 53, 55};
    static const GraphicsFormat kSRGB[6] = {4, 0, 0, 0, 0, 0};
    const int32_t hint = GetGLCaps().backBufferFormatHint;
    const size_t index = hint >= 0 && hint < 6 ? size_t(hint) : 0;
    return (surface.flags & kGLSurfaceSRGB) != 0 && kSRGB[index] != 0 ? kSRGB[index] : kLinear[index];
}

// Formats GL copies between only as raw data: not normalised, or depth and stencil.
bool IsCopyClassFormat(GraphicsFormat format)
{
    return !IsNormalizedFormat(format) || IsDepthFormat(format) || IsStencilFormat(format);
}

enum class GrabCopy
{
    kCopyTexture,
    kBlit,
    kReadAndUpload,
};

// How a grab that is not drawn moves the pixels: glCopyTexSubImage2D where GL copies
// between the two formats (the same format; the same class on desktop GL; on OpenGL ES
// a non-float source of the same class with at least the destination's channels and
// alpha channels), else a framebuffer blit within the class, else a read-back of RGBA
// bytes and an upload.
GrabCopy ChooseGrabCopy(GraphicsFormat source, GraphicsFormat destination, int level)
{
    const bool sameClass = IsCopyClassFormat(source) == IsCopyClassFormat(destination);
    if (source == destination || (sameClass && IsGLDesktopLevel(level)))
        return GrabCopy::kCopyTexture;
    const auto channels = [](GraphicsFormat format) {
        return IsDepthFormat(format) || IsStencilFormat(format) ? 0u : GetComponentCount(format);
    };
    const auto alphas = [](GraphicsFormat format) {
        return IsDepthFormat(format) || IsStencilFormat(format) ? 0u : GetAlphaComponentCount(format);
    };
    if (sameClass && !IsFloatFormat(source) && channels(source) > 0 && channels(destination) > 0 &&
        channels(source) >= channels(destination) && alphas(source) >= alphas(destination))
        return GrabCopy::kCopyTexture;
    if (sameClass && GetGLCaps().hasBlitFramebuffer)
        return GrabCopy::kBlit;
    return GrabCopy::kReadAndUpload;
}
}

RenderSurfaceBase* GfxDeviceGLES::CreateResolvedCopy(const RenderSurfaceBase& source, int32_t graphicsFormat, TextureID texture)
{
    RenderSurfaceBase* copy = AllocRenderSurface(true);
    copy->textureID = texture;
    copy->width = source.width;
    copy->height = source.height;
    copy->samples = 1;
    copy->depth = 1;
    copy->dimension = kTexDim2D;
    copy->flags = 0;
    copy->backBuffer = false;
    GLRenderSurface* surface = static_cast<GLRenderSurface*>(copy);
    surface->sharedCount = QUARN_NEW(int32_t, kMemGfxDevice)(1);
    if (!CreateGLSurfaceStorage(m_CallLayer, *surface, graphicsFormat))
        copy->flags |= kSurfaceCreateFailed;
    return copy;
}

bool GfxDeviceGLES::ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    ApplyPendingTargets();
    RenderSurfaceBase* source = GetActiveRenderColorSurface(0);
    const GraphicsFormat imageFormat = GetGraphicsFormat(image.format, 0);
    if (imageFormat == 0 || IsCompressedFormat(imageFormat) || image.data == nullptr || width <= 0 || height <= 0 ||
        destinationX < 0 || destinationY < 0 || destinationX + width > image.width || destinationY + height > image.height)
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
    // A surface without a format reads as RGBA8 (and keeps that format).
    GLRenderSurface* colorRecord = backBuffer ? nullptr : static_cast<GLRenderSurface*>(source);
    if (colorRecord != nullptr && colorRecord->graphicsFormat == 0)
        colorRecord->graphicsFormat = kReadbackBytes;
    // A multisampled source is resolved into a temporary single-sample target of its
    // own format first.
    RenderSurfaceBase* resolved = nullptr;
    TextureID resolvedTexture = 0;
    if (!backBuffer && source->samples > 1)
    {
        resolvedTexture = CreateTextureID();
        resolved = CreateResolvedCopy(*source, colorRecord->graphicsFormat, resolvedTexture);
        ResolveColorSurface(source, resolved, 0);
        m_CallLayer.BindFramebuffer(1, FindFramebuffer(resolved, nullptr));
    }
    const bool floatSource = colorRecord != nullptr && IsFloatFormat(colorRecord->graphicsFormat);
    const GraphicsFormat readFormat = floatSource ? kReadbackFloat : kReadbackBytes;
    uint8_t* destination = image.GetRowPtr(destinationY) + size_t(destinationX) * GetBlockSize(imageFormat);
    if (readFormat == imageFormat && image.rowBytes == GetRowBytes(width, imageFormat))
    {
        // Rows of the read and of the image coincide: GL writes into the image.
        m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, floatSource ? GL_FLOAT : GL_UNSIGNED_BYTE, destination);
    }
    else
    {
        std::vector<uint8_t> pixels(size_t(ComputeImageSize2D(width, height, readFormat)));
        m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, floatSource ? GL_FLOAT : GL_UNSIGNED_BYTE, pixels.data());
        GfxConvertGraphicsFormat(readFormat, pixels.data(), imageFormat, destination, image.rowBytes, width, height, 1);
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
    ApplyPendingTargets();
    const GLObjectRef draw = m_CallLayer.GetBoundFramebuffer(0);
    const GLObjectRef read = m_CallLayer.GetBoundFramebuffer(1);
    RenderSurfaceBase* source = GetActiveRenderColorSurface(0);
    if (source == nullptr || m_BoundWithoutColor)
        return;
    // The back buffer's record is the base record alone: it has no format field.
    const int format = source->backBuffer ? 0 : static_cast<GLRenderSurface*>(source)->graphicsFormat;
    // Image writes into the destination (a compute dispatch, say) land before the grab
    // overwrites it; a resolve straight into it has its own barrier.
    const bool wholeResolve = !source->backBuffer && source->samples > 1 && x == 0 && y == 0 && width == source->width &&
        height == source->height && static_cast<GLRenderSurface*>(surface)->graphicsFormat == format;
    if (!wholeResolve)
        EnsureMemoryBarrier(kTextureUpdateBarrierKind, texture->lastWrittenAt);
    // A normalised colour texture (not a copy-class format) is drawn with the
    // blitter; other sources are copied by GL.
    const bool copyClass = source->backBuffer || !IsNormalizedFormat(format) || IsDepthFormat(format) || IsStencilFormat(format);
    const GLTextureObject* sourceTexture = source->samples <= 1 && !copyClass ? FindGLTexture(source->textureID) : nullptr;
    if (sourceTexture != nullptr)
    {
        m_CallLayer.BindFramebuffer(0, FindFramebuffer(surface, nullptr));
        const int from[4] = {x, y, width, height};
        const int to[4] = {0, 0, width, height};
        const bool drawn = m_Blitter.BlitRect(m_CallLayer, sourceTexture->name, from, source->width, source->height, to);
        m_CallLayer.BindFramebuffer(0, draw);
        m_CallLayer.Viewport(m_Viewport.x, m_Viewport.y, m_Viewport.width, m_Viewport.height);
        GetCurrentBinder().NoteViewportSent(m_Viewport);
        if (drawn)
            return;
    }
    // A multisampled source is resolved first: a whole-surface grab of the same format
    // straight into the destination, anything else into a temporary surface that is
    // then copied from.
    RenderSurfaceBase* resolved = nullptr;
    TextureID resolvedTexture = 0;
    if (!source->backBuffer && source->samples > 1)
    {
        const int destinationFormat = static_cast<GLRenderSurface*>(surface)->graphicsFormat;
        if (x == 0 && y == 0 && width == source->width && height == source->height && destinationFormat == format)
        {
            ResolveColorSurface(source, surface, 0);
            return;
        }
        // In the destination's format, which the copy into it then keeps.
        resolvedTexture = CreateTextureID();
        resolved = CreateResolvedCopy(*source, destinationFormat != 0 ? destinationFormat : kReadbackBytes, resolvedTexture);
        ResolveColorSurface(source, resolved, 0);
    }
    m_CallLayer.BindFramebuffer(1, resolved != nullptr ? FindFramebuffer(resolved, nullptr) : draw);
    const int32_t sourceFormat = resolved != nullptr ? static_cast<GLRenderSurface*>(resolved)->graphicsFormat : EffectiveGrabFormat(*source);
    const int32_t destinationFormat = static_cast<GLRenderSurface*>(surface)->graphicsFormat;
    const GLFunctionTable& t = m_CallLayer.Table();
    switch (ChooseGrabCopy(sourceFormat, destinationFormat, m_Level))
    {
        case GrabCopy::kCopyTexture:
            m_CallLayer.SetActiveTextureUnit(0);
            m_CallLayer.BindTexture(texture->name, GL_TEXTURE_2D);
            GL_CALL(t, glCopyTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
            break;
        case GrabCopy::kBlit:
            m_CallLayer.Blit(resolved != nullptr ? FindFramebuffer(resolved, nullptr) : draw, kGLReadBufferColor0,
                FindFramebuffer(surface, nullptr), GLObjectRef{0, kNoGLContext}, x, y, width, height, 0, 0, width, height, kGLBlitColor);
            break;
        case GrabCopy::kReadAndUpload:
        {
            EnsureMemoryBarrier(kPixelBufferBarrierKind, texture->lastWrittenAt);
            std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
            if (IsFloatFormat(sourceFormat))
            {
                // OpenGL ES reads a floating-point target as floats only: they are made
                // bytes here.
                std::vector<uint8_t> floats(size_t(ComputeImageSize2D(width, height, kReadbackFloat)));
                m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, floats.data());
                GfxConvertGraphicsFormat(kReadbackFloat, floats.data(), kReadbackBytes, pixels.data(), width * 4, width, height, 1);
            }
            else
            {
                m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            }
            UploadGLTextureSubImage2D(m_CallLayer, surface->textureID, pixels.data(), 0, 0, 0, width, height, kReadbackBytes);
            break;
        }
    }
    m_CallLayer.BindFramebuffer(1, read);
    if (resolved != nullptr)
    {
        DestroyRenderSurface(resolved);
        DeleteTexture(resolvedTexture);
    }
}
