#pragma once

// Values that several of the back end's sources need alike; for its .cpp files only.

#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"

#include <cstdint>

// The GraphicsCaps::shaderCaps bit of compute shaders.
inline constexpr uint32_t kShaderCapCompute = 0x4000;

// The device's memory-barrier kind of texture updates (GL_TEXTURE_UPDATE_BARRIER_BIT):
// uploads and grabs into a texture that image writes changed wait for it.
inline constexpr int kTextureUpdateBarrierKind = 7;
// The memory-barrier kind of framebuffer writes (GL_FRAMEBUFFER_BARRIER_BIT): resolves
// into a texture that image writes changed wait for it.
inline constexpr int kFramebufferBarrierKind = 9;

// GL_EXT_texture_filter_anisotropic's parameter, absent from the core header.
inline constexpr GLenum kTextureMaxAnisotropy = 0x84FE;

// The GL comparison of each depth and stencil comparison value (0 and 8 pass always).
inline constexpr GLenum kCompareFunctions[9] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER,
    GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
