// Per-context objects of the device: GL shares textures and buffers between
// contexts, but not vertex arrays.
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

GLObjectRef GfxDeviceGLES::DefaultVertexArray(GLContextIdentity identity)
{
    if (!GetGLCaps().hasVertexArrayObjects || identity == kNoGLContext)
        return GLObjectRef{0, identity};
    // Asked while the context is current: one that GL no longer knows (deleted by a
    // plug-in, say) is made again.
    m_CallLayer.SetCurrentContext(identity);
    auto found = m_DefaultVertexArrays.find(identity);
    if (found != m_DefaultVertexArrays.end() && m_CallLayer.IsVertexArray(found->second))
        return found->second;
    const GLObjectRef vertexArray = m_CallLayer.CreateVertexArray();
    m_DefaultVertexArrays[identity] = vertexArray;
    return vertexArray;
}

// Only the current context's vertex array can be deleted; those of other contexts
// went with their contexts.
void GfxDeviceGLES::DeleteDefaultVertexArrays()
{
    for (auto& entry : m_DefaultVertexArrays)
        if (entry.first == m_CallLayer.GetCurrentContext())
            m_CallLayer.DeleteVertexArray(entry.second);
    m_DefaultVertexArrays.clear();
}

void GfxDeviceGLES::SetActiveContext(GraphicsContextHandle* handle)
{
    GLContext* context = reinterpret_cast<GLContext*>(handle);
    if (context == nullptr)
        return;
    if (GetCurrentGraphicsContext() != context || GetCurrentGLContextIdentity() == kNoGLContext)
    {
        if (!context->Activate(nullptr))
            return;
        SetCurrentGraphicsContext(context);
    }
    InvalidateState();
    // Framebuffers of surfaces that died meanwhile go before any is looked up again.
    GetCurrentBinder().PurgePendingDeletions();
    SetBackBufferSize();
    UpdateBackBufferSetup();
    GetCurrentBinder().OnContextActivated();
}
