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

// The pixels of one read-back or grab on their way through the CPU, a temporary
// allocation given back when it goes out of scope.
struct TempAllocPixels
{
    explicit TempAllocPixels(size_t bytes)
        : data(static_cast<uint8_t*>(MallocWithLabel(bytes, 16, kMemTempAlloc)))
    {
        memset(data, 0, bytes);
    }
    ~TempAllocPixels() { FreeWithLabel(data, kMemTempAlloc); }
    TempAllocPixels(const TempAllocPixels&) = delete;
    TempAllocPixels& operator=(const TempAllocPixels&) = delete;
    uint8_t* data;
};

enum class GrabCopy
{
    kDrawn,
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

RenderSurfaceBase* GfxDeviceGLES::BoundColorSource()
{
    // What is bound, with the surfaces standing in for the back buffer in its place.
    const RenderTargetSetup& bound = GetCurrentBinder().GetBoundSetup();
    return bound.colorCount > 0 ? bound.color[0] : nullptr;
}

bool GfxDeviceGLES::NeedsResolvedCopy(const RenderSurfaceBase& source, const RenderSurfaceBase& reference) const
{
    // Only multisampled renderbuffers are resolved by a blit: with multisampled
    // rendering into textures GL resolves as it reads, and without multisampling
    // nothing is multisampled.
    const GLCaps& caps = GetGLCaps();
    if (!caps.hasMSAA || caps.hasRenderToTextureMSAA)
        return false;
    // A blit converts between floating-point and other formats, which GL's copies and
    // reads do not.
    if (caps.hasBlitFramebuffer && IsFloatFormat(EffectiveGrabFormat(source)) != IsFloatFormat(EffectiveGrabFormat(reference)))
        return true;
    if (source.backBuffer)
        return m_CallLayer.GetInteger(GL_SAMPLES) > 0;
    return source.samples > 1;
}

RenderSurfaceBase* GfxDeviceGLES::MakeResolvedCopy(RenderSurfaceBase& source, const RenderSurfaceBase& reference, TextureID& texture)
{
    if (!NeedsResolvedCopy(source, reference))
        return nullptr;
    texture = CreateTextureID();
    RenderSurfaceBase* copy = CreateResolvedCopy(source, EffectiveGrabFormat(reference), texture);
    GetCurrentBinder().ResolveColor(copy, &source);
    m_CallLayer.BindFramebuffer(1, FindFramebuffer(copy, nullptr));
    return copy;
}

bool GfxDeviceGLES::ReadbackImage(const GfxPixelBuffer& image, int x, int y, int width, int height, int destinationX, int destinationY)
{
    ApplyPendingTargets();
    // An image the pixels cannot be converted into, a rectangle outside it, or a target
    // without colour (depth only) reads nothing, and says so.
    const GraphicsFormat imageFormat = GetGraphicsFormat(image.format, 0);
    if (imageFormat == 0 || IsCompressedFormat(imageFormat) || image.data == nullptr || width <= 0 || height <= 0 ||
        destinationX < 0 || destinationY < 0 || destinationX + width > image.width || destinationY + height > image.height)
        return false;
    RenderSurfaceBase* source = BoundColorSource();
    if (source == nullptr)
        return false;
    const GLFunctionTable& t = m_CallLayer.Table();
    const GLObjectRef draw = m_CallLayer.GetBoundFramebuffer(0);
    const GLObjectRef read = m_CallLayer.GetBoundFramebuffer(1);
    m_CallLayer.BindFramebuffer(1, draw);
    // An incomplete target reads nothing: the caller is told rather than handed an
    // image of zeros as a success.
    if (GL_CALL(t, glCheckFramebufferStatus)(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        m_CallLayer.BindFramebuffer(1, read);
        return false;
    }
    // A surface without a format reads as RGBA8 (and keeps that format).
    if (!source->backBuffer && static_cast<GLRenderSurface*>(source)->graphicsFormat == 0)
        static_cast<GLRenderSurface*>(source)->graphicsFormat = kReadbackBytes;
    // A multisampled renderbuffer is resolved into a temporary single-sample surface of
    // its own format first.
    TextureID resolvedTexture = 0;
    RenderSurfaceBase* resolved = MakeResolvedCopy(*source, *source, resolvedTexture);
    const bool floatSource = IsFloatFormat(EffectiveGrabFormat(*source));
    const GraphicsFormat readFormat = floatSource ? kReadbackFloat : kReadbackBytes;
    uint8_t* destination = image.GetRowPtr(destinationY) + size_t(destinationX) * GetBlockSize(imageFormat);
    if (readFormat == imageFormat && image.rowBytes == GetRowBytes(width, imageFormat))
    {
        // Rows of the read and of the image coincide: GL writes into the image.
        m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, floatSource ? GL_FLOAT : GL_UNSIGNED_BYTE, destination);
    }
    else
    {
        TempAllocPixels pixels(size_t(ComputeImageSize2D(width, height, readFormat)));
        m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, floatSource ? GL_FLOAT : GL_UNSIGNED_BYTE, pixels.data);
        GfxConvertGraphicsFormat(readFormat, pixels.data, imageFormat, destination, image.rowBytes, width, height, 1);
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
    RenderSurfaceBase* source = BoundColorSource();
    if (source == nullptr)
        return;
    const GLObjectRef draw = m_CallLayer.GetBoundFramebuffer(0);
    const GLObjectRef read = m_CallLayer.GetBoundFramebuffer(1);
    m_CallLayer.BindFramebuffer(1, draw);
    const GLCaps& caps = GetGLCaps();
    // A multisampled renderbuffer (or a source of the other kind of format, which a blit
    // converts) goes through a resolve: a whole-surface grab of the same format straight
    // into the destination, anything else into a temporary surface in the destination's
    // format that is then copied from.
    TextureID resolvedTexture = 0;
    RenderSurfaceBase* resolved = nullptr;
    if (caps.hasMSAA && !caps.hasRenderToTextureMSAA && NeedsResolvedCopy(*source, *surface))
    {
        EnsureMemoryBarrier(kFramebufferBarrierKind, texture->lastWrittenAt);
        if (x == 0 && y == 0 && width == source->width && height == source->height &&
            EffectiveGrabFormat(*source) == EffectiveGrabFormat(*surface))
        {
            GetCurrentBinder().ResolveColor(surface, source);
            m_CallLayer.BindFramebuffer(0, draw);
            return;
        }
        resolved = MakeResolvedCopy(*source, *surface, resolvedTexture);
    }
    // Image writes into the destination (a compute dispatch, say) land before the grab
    // overwrites it.
    m_CallLayer.SetActiveTextureUnit(0);
    m_CallLayer.BindTexture(texture->name, texture->target);
    EnsureMemoryBarrier(kTextureUpdateBarrierKind, texture->lastWrittenAt);
    if (resolved != nullptr)
        source = resolved;
    const GraphicsFormat sourceFormat = EffectiveGrabFormat(*source);
    const GraphicsFormat destinationFormat = EffectiveGrabFormat(*surface);
    const GLObjectRef from = resolved != nullptr ? FindFramebuffer(resolved, nullptr) : draw;
    // A normalised colour texture (not a copy-class format) is drawn with the blitter.
    // Only a texture that holds what was rendered: not one a renderbuffer of the
    // surface resolves into, nor a multisampled texture, which the blitter cannot sample.
    const GLRenderSurface& sourceRecord = static_cast<const GLRenderSurface&>(*source);
    const bool drawable = !source->backBuffer && !IsCopyClassFormat(sourceFormat) && sourceRecord.renderbuffer == 0 &&
        (source->flags & kGLSurfaceMultisampledTexture) == 0;
    const GLTextureObject* sourceTexture = drawable ? FindGLTexture(source->textureID) : nullptr;
    bool done = false;
    if (sourceTexture != nullptr)
    {
        const GLObjectRef into = FindFramebuffer(surface, nullptr);
        m_CallLayer.BindFramebuffer(0, into);
        m_CallLayer.BindFramebuffer(1, into);
        const int rectFrom[4] = {x, y, width, height};
        const int rectTo[4] = {0, 0, width, height};
        done = m_Blitter.BlitRect(m_CallLayer, sourceTexture->name, rectFrom, source->width, source->height, rectTo);
        m_CallLayer.BindFramebuffer(0, draw);
        m_CallLayer.BindFramebuffer(1, from);
        m_CallLayer.Viewport(m_Viewport.x, m_Viewport.y, m_Viewport.width, m_Viewport.height);
        GetCurrentBinder().NoteViewportSent(m_Viewport);
        if (!done)
        {
            m_CallLayer.SetActiveTextureUnit(0);
            m_CallLayer.BindTexture(texture->name, texture->target);
        }
    }
    const GLFunctionTable& t = m_CallLayer.Table();
    switch (done ? GrabCopy::kDrawn : ChooseGrabCopy(sourceFormat, destinationFormat, m_Level))
    {
        case GrabCopy::kDrawn:
            break;
        case GrabCopy::kCopyTexture:
            GL_CALL(t, glCopyTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
            break;
        case GrabCopy::kBlit:
            m_CallLayer.Blit(from, kGLReadBufferColor0, FindFramebuffer(surface, nullptr), GLObjectRef{0, kNoGLContext}, x, y, width,
                height, 0, 0, width, height, kGLBlitColor);
            break;
        case GrabCopy::kReadAndUpload:
        {
            EnsureMemoryBarrier(kPixelBufferBarrierKind, texture->lastWrittenAt);
            TempAllocPixels pixels(size_t(width) * size_t(height) * 4);
            if (IsFloatFormat(sourceFormat))
            {
                // OpenGL ES reads a floating-point target as floats only: they are made
                // bytes here.
                TempAllocPixels floats(size_t(ComputeImageSize2D(width, height, kReadbackFloat)));
                m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, floats.data);
                GfxConvertGraphicsFormat(kReadbackFloat, floats.data, kReadbackBytes, pixels.data, width * 4, width, height, 1);
            }
            else
            {
                m_CallLayer.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data);
            }
            // Into the destination's level 0 as it is, at the grab's corner: a grab
            // smaller than the texture does not give it the grab's size.
            UploadGLTextureSubImage2D(m_CallLayer, surface->textureID, pixels.data, 0, 0, 0, width, height, kReadbackBytes);
            break;
        }
    }
    m_CallLayer.BindFramebuffer(1, read);
    if (resolved != nullptr)
    {
        m_CallLayer.BindFramebuffer(0, draw);
        DestroyRenderSurface(resolved);
        DeleteTexture(resolvedTexture);
    }
}
