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
    // Surfaces standing in for this context's back buffer (a downscaled screen renders
    // into them), null for the window's own. A stand-in is set while its context is
    // current and belongs to that context alone: another context's back buffer is its
    // own window.
    RenderSurfaceBase* standInColor = nullptr;
    RenderSurfaceBase* standInDepth = nullptr;
};

// The handle that names the master context to GLContextSet::MakeCurrent.
constexpr GLContextIdentity kGLMasterContextHandle = 1;

// The device's per-context records, keyed by the call layer's context identity and
// made the first time their context is asked for. One record is selected: the one
// of the context the device draws through now.
class GLContextSet
{
public:
    explicit GLContextSet(GLCallLayer& layer)
        : m_Layer(layer)
    {
    }
    GLContextSet(const GLContextSet&) = delete;
    GLContextSet& operator=(const GLContextSet&) = delete;

    // Selects the record of a context (made when missing) and resets the call layer's
    // state for it. kGLMasterContextHandle names the master's: the call layer takes the
    // platform's current context, and the first record ever made is selected (the
    // handle itself is the key while the set is empty).
    GLContextRecord& MakeCurrent(GLContextIdentity handle);
    // The selected record; with none selected, the record of the call layer's current
    // context, which becomes the selected one.
    GLContextRecord& GetCurrent();
    GLContextIdentity GetCurrentHandle() const { return m_CurrentHandle; }
    // The record of a context, made when missing.
    GLContextRecord& Get(GLContextIdentity identity);
    bool Contains(GLContextIdentity identity) const { return m_Records.count(identity) != 0; }
    size_t GetRecordCount() const { return m_Records.size(); }
    // GLFramebufferBinder::ForgetSurface on the binder of every context but the current.
    void ForgetSurfaceInOtherContexts(const RenderSurfaceBase* surface, GLContextIdentity current);
    // A destroyed surface stands in for no context's back buffer any more.
    void ForgetStandIn(const RenderSurfaceBase* surface);
    // The context's default vertex array, made again when GL no longer knows it; the
    // context becomes the call layer's current one.
    GLObjectRef GetVertexArray(GLContextIdentity identity);
    // Deletes the current context's vertex array (those of other contexts went with
    // their contexts); every record forgets its own.
    void DeleteVertexArrays(GLContextIdentity current);
    // After the device's state was lost: every binder forgets its framebuffers (no GL
    // calls) and the current context binds its default vertex array again; no record
    // stays selected.
    void ResetAll();
    // Drops the record of a context (its vertex array deleted; framebuffers are not);
    // a context without a record changes nothing.
    void EraseContext(GLContextIdentity handle);

private:
    GLContextRecord& Insert(GLContextIdentity identity);
    void DestroyRecord(GLContextRecord& record);

    GLCallLayer& m_Layer;
    std::map<GLContextIdentity, GLContextRecord> m_Records;
    GLContextIdentity m_CurrentHandle = kNoGLContext;
    GLContextRecord* m_Current = nullptr;
    GLContextIdentity m_MasterHandle = kNoGLContext;
    GLContextRecord* m_Master = nullptr;
};
