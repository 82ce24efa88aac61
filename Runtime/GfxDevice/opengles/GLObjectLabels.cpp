/*
 * Attaches debug names to GL objects through the EXT label entry points, so that graphics
 * debuggers can show them. The device methods resolve an engine handle to a GL name and pass it to
 * GLCallLayer with an object kind, which indexes kLabelIdentifiers. Without the extension or its
 * entry point these calls do nothing, so callers need no check of their own.
 */
#include "Runtime/GfxDevice/opengles/GLBufferPool.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLDeviceBuffer.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

namespace
{
// The label identifiers of the EXT label extension, one per object kind.
constexpr GLenum kLabelIdentifiers[10] = {0x9151, 0x8B48, 0x8B40, 0x9154, 0x9153, GL_TRANSFORM_FEEDBACK, GL_SAMPLER, GL_TEXTURE,
    GL_RENDERBUFFER, GL_FRAMEBUFFER};

typedef void (*LabelObjectEXT)(GLenum type, GLuint object, GLsizei length, const GLchar* label);
typedef void (*GetObjectLabelEXT)(GLenum type, GLuint object, GLsizei bufferSize, GLsizei* length, GLchar* label);
}

void GLCallLayer::SetObjectLabel(int objectType, uint32_t name, const char* label)
{
    // The upper bound 9 is the last index of kLabelIdentifiers; a new kind needs both to grow.
    if (!GetGLCaps().hasDebugLabel || objectType < 0 || objectType > 9 || label == nullptr)
        return;
    // Length 0 tells the EXT call that the label is null-terminated.
    if (auto labelObject = reinterpret_cast<LabelObjectEXT>(m_Table.slots[kGLF_glLabelObjectEXT]))
        labelObject(kLabelIdentifiers[objectType], name, 0, label);
}

void GLCallLayer::GetObjectLabel(int objectType, uint32_t name, int32_t bufferSize, int32_t* length, char* label)
{
    // When this returns early, length and label keep what the caller put there, so they should be
    // initialised beforehand.
    if (!GetGLCaps().hasDebugLabel || objectType < 0 || objectType > 9)
        return;
    if (auto getLabel = reinterpret_cast<GetObjectLabelEXT>(m_Table.slots[kGLF_glGetObjectLabelEXT]))
        getLabel(kLabelIdentifiers[objectType], name, bufferSize, length, label);
}

void GfxDeviceGLES::SetTextureName(TextureID texture, const char* name)
{
    if (const GLTextureObject* object = FindGLTexture(texture))
        m_CallLayer.SetObjectLabel(7, object->name, name);
}

void GfxDeviceGLES::SetBufferName(GfxBuffer* buffer, const char* name)
{
    const GLDeviceBuffer* b = static_cast<const GLDeviceBuffer*>(buffer);
    if (b != nullptr && b->m_Storage != nullptr)
        m_CallLayer.SetObjectLabel(0, b->m_Storage->GetName(), name);
}

void GfxDeviceGLES::SetRenderSurfaceName(RenderSurfaceBase* base, const char* name)
{
    const GLRenderSurface* surface = static_cast<const GLRenderSurface*>(base);
    if (surface == nullptr || !GetGLCaps().hasDebugLabel)
        return;
    // The texture comes first: a multisampled surface that has both a texture and a renderbuffer
    // gets only its texture labelled.
    if (const GLTextureObject* object = FindGLTexture(surface->textureID))
        m_CallLayer.SetObjectLabel(7, object->name, name);
    else if (surface->renderbuffer != 0)
        m_CallLayer.SetObjectLabel(8, surface->renderbuffer, name);
}
