#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

#include <cstdint>

// The 64-byte render-surface record of the GL device: the base record, then the GL
// storage: a texture (through the surface's TextureID) or a renderbuffer, and for a
// multisampled colour surface the renderbuffer it renders into before a resolve.
struct GLRenderSurface : RenderSurfaceBase
{
    uint32_t renderbuffer;
    int32_t graphicsFormat;
    // The GL internal format of the surface's storage, kept with the surface rather than
    // in its texture object: the texture object records the graphics format, from which
    // the GL format table gives the internal format wherever a texture needs it.
    uint32_t internalFormat;
    // A depth surface's separate stencil renderbuffer where depth and stencil cannot be packed.
    uint32_t stencilRenderbuffer;
    // Shared by a surface and its aliases; the storage goes with the last of them. A
    // creation makes one only when the record has none: records are created fresh, and
    // a count already there belongs to aliases that would otherwise lose track.
    int32_t* sharedCount;
};
static_assert(sizeof(GLRenderSurface) == 64, "the GL render-surface record is 64 bytes");

class GLCallLayer;
struct VREyeSurfaceHandlers;

// Surface flag bits the GL storage reads.
constexpr uint32_t kGLSurfaceMipmaps = 0x2;
constexpr uint32_t kGLSurfaceSRGB = 0x4;
constexpr uint32_t kGLSurfaceShadowMap = 0x8;
// A placeholder without GL objects of its own: framebuffers leave it out, draws
// write no colour into it and test no depth against it.
constexpr uint32_t kGLSurfaceNoStorage = 0x40;
// With mipmaps: the chain is built from mip 0 when rendering to the surface ends.
constexpr uint32_t kGLSurfaceAutoMipmaps = 0x80;
// A 2D array whose slices are the views of one multiview draw. A bit of its own: the
// shared surface flags give 0x200 to every XR eye texture (kSurfaceCreateVRUsage),
// and an eye array drawn by instancing is attached layered, not as views (a multiview
// framebuffer refuses every draw whose program declares another number of views).
// Nothing in the player sets it yet: no render texture is made for multiview draws.
constexpr uint32_t kGLSurfaceMultiview = 0x10000;
static_assert((kGLSurfaceMultiview & (kSurfaceCreateVRUsage | kSurfaceCreateAllocatedByVRDevice)) == 0,
    "multiview is not an XR eye texture flag");

// A multisampled 2D surface with a texture id renders into a multisampled texture
// (GL_TEXTURE_2D_MULTISAMPLE, sampled as such) instead of a renderbuffer.
constexpr uint32_t kGLSurfaceMultisampledTexture = 0x4000;

inline bool IsGLPlaceholderSurface(const RenderSurfaceBase* surface)
{
    return surface != nullptr && (surface->flags & kGLSurfaceNoStorage) != 0;
}

// The graphics format of a colour surface: the render-texture format's linear
// graphics format, or its sRGB form for an sRGB surface where one exists; RGBA8 for
// formats without one.
int32_t GetGLColorSurfaceFormat(int renderTextureFormat, bool sRGB);

// Gives a surface its storage: a texture of the surface's dimension (with a mip chain
// for surfaces with mipmaps) when it has a TextureID, else a renderbuffer with the
// surface's samples, clamped to the device maximum; depth surfaces without packed
// depth-stencil also get a stencil renderbuffer. A placeholder only records its
// format. With the XR device's handlers, the texture of a surface made with the XR
// device (kSurfaceCreateAllocatedByVRDevice) is first offered to it: a texture the
// device answers replaces the surface's, and no storage is made for it. False when
// nothing could be made.
bool CreateGLSurfaceStorage(GLCallLayer& layer, GLRenderSurface& surface, int32_t graphicsFormat,
    const VREyeSurfaceHandlers* xr = nullptr);
// Deletes the renderbuffers of a surface (its texture is the caller's).
void DeleteGLSurfaceRenderbuffers(GLCallLayer& layer, GLRenderSurface& surface);

