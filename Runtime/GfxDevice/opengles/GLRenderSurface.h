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
    uint32_t internalFormat;
    uint32_t reserved;
    // Shared by a surface and its aliases; the storage goes with the last of them.
    int32_t* sharedCount;
};
static_assert(sizeof(GLRenderSurface) == 64, "the GL render-surface record is 64 bytes");
