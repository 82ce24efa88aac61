// Per-context objects of the device: GL shares textures and buffers between
// contexts, but not vertex arrays.
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLContextSet.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

GLContextRecord& GLContextSet::Get(GLContextIdentity identity)
{
    return m_Records.try_emplace(identity, m_Layer).first->second;
}

void GLContextSet::ForgetSurfaceInOtherContexts(const RenderSurfaceBase* surface, GLContextIdentity current)
{
    for (auto& entry : m_Records)
        if (entry.first != current)
            entry.second.binder.ForgetSurface(surface);
}

GLObjectRef GLContextSet::GetVertexArray(GLContextIdentity identity)
{
    if (!GetGLCaps().hasVertexArrayObjects || identity == kNoGLContext)
        return GLObjectRef{0, identity};
    // Asked while the context is current: one that GL no longer knows (deleted by a
    // plug-in, say) is made again.
    m_Layer.SetCurrentContext(identity);
    GLContextRecord& record = Get(identity);
    if (record.vertexArray.name != 0 && m_Layer.IsVertexArray(record.vertexArray))
        return record.vertexArray;
    record.vertexArray = m_Layer.CreateVertexArray();
    return record.vertexArray;
}

void GLContextSet::DeleteVertexArrays(GLContextIdentity current)
{
    for (auto& entry : m_Records)
    {
        if (entry.first == current && entry.second.vertexArray.name != 0)
            m_Layer.DeleteVertexArray(entry.second.vertexArray);
        entry.second.vertexArray = GLObjectRef{};
    }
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
