#pragma once

#include "Runtime/GfxDevice/opengles/GLCallLayer.h"
#include "Runtime/GfxDevice/opengles/GLFramebufferBinder.h"

#include <map>

// What one GL context has of its own: GL shares textures and buffers between
// contexts, but neither framebuffers (kept by the context's binder) nor vertex arrays.
struct GLContextRecord
{
    explicit GLContextRecord(GLCallLayer& layer)
        : binder(layer)
    {
    }
    GLFramebufferBinder binder;
    // The binder was given the back buffer's setup.
    bool binderReady = false;
    // The vertex array the context draws with when no other is bound; name 0 until
    // made (and always without vertex arrays).
    GLObjectRef vertexArray;
};

// The device's per-context records, keyed by the call layer's context identity and
// made the first time their context is asked for.
class GLContextSet
{
public:
    explicit GLContextSet(GLCallLayer& layer)
        : m_Layer(layer)
    {
    }

    // The record of a context, made when missing.
    GLContextRecord& Get(GLContextIdentity identity);
    // GLFramebufferBinder::ForgetSurface on the binder of every context but the current.
    void ForgetSurfaceInOtherContexts(const RenderSurfaceBase* surface, GLContextIdentity current);
    // The context's default vertex array, made again when GL no longer knows it; the
    // context becomes the call layer's current one.
    GLObjectRef GetVertexArray(GLContextIdentity identity);
    // Deletes the current context's vertex array (those of other contexts went with
    // their contexts); every record forgets its own.
    void DeleteVertexArrays(GLContextIdentity current);

private:
    GLCallLayer& m_Layer;
    std::map<GLContextIdentity, GLContextRecord> m_Records;
};
