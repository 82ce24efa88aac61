#pragma once

// For the back end's .cpp files only: the GL types and enums, and GL_CALL, which
// calls an entry point through a function table with the prototype's own type.
// The prototypes are only named inside decltype, so nothing links against GL.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "Runtime/GfxDevice/opengles/GLFunctionTable.h"

// Entry points of ES extensions that the desktop header does not declare (named only
// inside GL_CALL's decltype).
extern "C" {
void APIENTRY glFramebufferTexture2DMultisample(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level,
    GLsizei samples);
void APIENTRY glFramebufferTextureMultiviewOVR(GLenum target, GLenum attachment, GLuint texture, GLint level, GLint baseViewIndex,
    GLsizei numViews);
void APIENTRY glFramebufferTextureMultisampleMultiviewOVR(GLenum target, GLenum attachment, GLuint texture, GLint level,
    GLsizei samples, GLint baseViewIndex, GLsizei numViews);
void APIENTRY glBlendBarrier(void);
}

#define GL_CALL(table, name) (reinterpret_cast<decltype(&::name)>((table).slots[kGLF_##name]))

#ifndef GL_TEXTURE_EXTERNAL_OES
#define GL_TEXTURE_EXTERNAL_OES 0x8D65
#endif
#ifndef GL_HALF_FLOAT_OES
#define GL_HALF_FLOAT_OES 0x8D61
#endif
#ifndef GL_MAX_SAMPLES_IMG
#define GL_MAX_SAMPLES_IMG 0x9135
#endif
#ifndef GL_TEXTURE_FREE_MEMORY_ATI
#define GL_TEXTURE_FREE_MEMORY_ATI 0x87FC
#endif
#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_STACK_OVERFLOW_KHR
#define GL_STACK_OVERFLOW_KHR 0x0503
#define GL_STACK_UNDERFLOW_KHR 0x0504
#endif
