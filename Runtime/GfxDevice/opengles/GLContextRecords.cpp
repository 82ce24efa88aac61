// Per-context objects of the device: GL shares textures and buffers between
// contexts, but not vertex arrays.
#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLContext.h"
#include "Runtime/GfxDevice/opengles/GLContextSet.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDeviceRegistry.h"

GLContextRecord& GLContextSet::Insert(GLContextIdentity identity)
{
    const auto inserted = m_Records.try_emplace(identity, m_Layer);
    GLContextRecord& record = inserted.first->second;
    // The first context the device ever drew through is the master's.
    if (inserted.second && m_Master == nullptr && m_MasterHandle == kNoGLContext)
    {
        m_MasterHandle = identity;
        m_Master = &record;
    }
    return record;
}

GLContextRecord& GLContextSet::Get(GLContextIdentity identity)
{
    return Insert(identity);
}

GLContextRecord& GLContextSet::MakeCurrent(GLContextIdentity handle)
{
    const bool master = handle == kGLMasterContextHandle;
    m_Layer.SetCurrentContext(master ? GetCurrentGLContextIdentity() : handle);
    if (master && !m_Records.empty())
    {
        if (m_Master == nullptr)
        {
            // The master's record was erased: the first that is left stands in.
            m_MasterHandle = m_Records.begin()->first;
            m_Master = &m_Records.begin()->second;
        }
        m_CurrentHandle = m_MasterHandle;
        m_Current = m_Master;
    }
    else if (m_Current == nullptr || handle != m_CurrentHandle)
    {
        // With no record yet, the master's handle itself is the key.
        m_Current = &Insert(handle);
        m_CurrentHandle = handle;
    }
    m_Layer.ResetState(GLObjectRef{0, m_Layer.GetCurrentContext()}, m_Current->vertexArray);
    return *m_Current;
}

GLContextRecord& GLContextSet::GetCurrent()
{
    if (m_Current == nullptr)
    {
        m_CurrentHandle = m_Layer.GetCurrentContext();
        m_Current = &Insert(m_CurrentHandle);
    }
    return *m_Current;
}

void GLContextSet::ResetAll()
{
    const GLContextIdentity current = m_Layer.GetCurrentContext();
    for (auto& entry : m_Records)
    {
        entry.second.binder.Reset();
        // The back buffer's setup is given again before the binder is used.
        entry.second.binderReady = false;
        // A vertex array is bound in its own context only: another's name would reach
        // GL as an unknown one.
        if (entry.first == current)
            m_Layer.BindVertexArray(entry.second.vertexArray);
    }
    m_Current = nullptr;
    m_CurrentHandle = kNoGLContext;
}

void GLContextSet::EraseContext(GLContextIdentity handle)
{
    auto found = m_Records.find(handle);
    if (found == m_Records.end())
        return;
    DestroyRecord(found->second);
    if (m_Current == &found->second)
    {
        m_Current = nullptr;
        m_CurrentHandle = kNoGLContext;
    }
    if (m_Master == &found->second)
        m_Master = nullptr;
    m_Records.erase(found);
}

void GLContextSet::DestroyRecord(GLContextRecord& record)
{
    if (GetGLCaps().hasVertexArrayObjects && record.vertexArray.name != 0)
        m_Layer.DeleteVertexArray(record.vertexArray);
}

void GLContextSet::ForgetSurfaceInOtherContexts(const RenderSurfaceBase* surface, GLContextIdentity current)
{
    for (auto& entry : m_Records)
        if (entry.first != current)
            entry.second.binder.ForgetSurface(surface);
}

void GLContextSet::ForgetStandIn(const RenderSurfaceBase* surface)
{
    for (auto& entry : m_Records)
    {
        if (entry.second.standInColor == surface)
            entry.second.standInColor = nullptr;
        if (entry.second.standInDepth == surface)
            entry.second.standInDepth = nullptr;
    }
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
    m_Contexts.MakeCurrent(GetCurrentGLContextIdentity());
    TakeContextsBackBuffer();
    InvalidateState();
    // Targets rendered in the previous context get their mipmaps now (textures are
    // shared between the contexts).
    GeneratePendingMipmaps();
    // Framebuffers of surfaces that died meanwhile go before any is looked up again.
    GetCurrentBinder().PurgePendingDeletions();
    SetBackBufferSize();
    UpdateBackBufferSetup();
    GetCurrentBinder().OnContextActivated();
}

GLFramebufferBinder* GetGLFramebufferBinder()
{
    GfxDevice* device = GetRealGfxDeviceUnchecked();
    if (device == nullptr)
        return nullptr;
    const GfxRendererId renderer = device->GetRenderer();
    if (renderer != kGfxRendererOpenGLES20 && renderer != kGfxRendererOpenGLES3x && renderer != kGfxRendererOpenGLCore)
        return nullptr;
    return &static_cast<GfxDeviceGLES*>(device)->GetCurrentBinder();
}
