#pragma once

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GLCallLayer.h"

#include <cstdint>

struct GLRenderSurface;
struct GLTextureObject;
#include <map>
#include <vector>

// What identifies one framebuffer of a context: the GL objects attached (by the
// surfaces' texture ids and renderbuffer names, not by the surface records, so
// records sharing storage share a framebuffer) and the level, slice and face.
struct GLFramebufferKey
{
    uint32_t colorCount = 0;
    uint32_t colorTexture[kMaxSupportedRenderTargets] = {};
    uint32_t colorRenderbuffer[kMaxSupportedRenderTargets] = {};
    uint32_t depthTexture = 0;
    uint32_t depthRenderbuffer = 0;
    uint32_t depthStencilRenderbuffer = 0;
    uint32_t mipLevel = 0;
    int32_t depthSlice = 0;
    int32_t cubeFace = 0;
    bool hasDepth = false;
};
// A lone colour without storage counts as no colour; a depth without storage as no
// depth; back-buffer records attach nothing.
GLFramebufferKey MakeGLFramebufferKey(const RenderTargetSetup& setup);
bool operator<(const GLFramebufferKey& a, const GLFramebufferKey& b);
bool operator==(const GLFramebufferKey& a, const GLFramebufferKey& b);

// The render-target binding of one GL context. Setting targets only records the
// wanted setup and its framebuffer; GL binds it when something is about to touch
// the targets (a draw, a clear, a read-back, a grab, a resolve, plug-in rendering),
// so a run of target changes without rendering in between costs one bind. The
// binding is also where the surfaces' load and store actions are honoured: tile-based
// GPUs are told which contents need not be loaded or kept. Viewport and scissor are
// sent to GL only when they differ from what was sent last.
class GLFramebufferBinder
{
public:
    explicit GLFramebufferBinder(GLCallLayer& layer);

    // The setup of the window's back buffer (or of the surfaces standing in for it)
    // and its framebuffer. At creation every setup is the back buffer's.
    void SetBackBufferSetup(const RenderTargetSetup& setup, GLObjectRef framebuffer);

    // The framebuffer of a setup in this context, made (with its attachments) on
    // first use; the draw binding is left as it was. The window's own setup (back-buffer
    // records only) finds the window framebuffer.
    GLObjectRef FindOrCreateFramebuffer(const RenderTargetSetup& setup);
    // Enters the window's setup into the cache as the window framebuffer (name 0);
    // the Ensure form only when it is not there since creation or the last Reset.
    void RegisterBackBufferFramebuffer();
    void EnsureBackBufferFramebuffer()
    {
        if (!m_BackBufferRegistered)
            RegisterBackBufferFramebuffer();
    }
    // The context's objects are gone (its state was lost): every cache entry is
    // dropped without GL calls and the window's entered again. The set-up targets
    // no longer have framebuffers: the next activation binds the back buffer.
    void Reset();
    size_t GetFramebufferCount() const { return m_Framebuffers.size(); }
    // The framebuffer of a surface alone (as colour 0, or as depth without colour).
    GLObjectRef GetFramebufferForColor(RenderSurfaceBase* surface);
    GLObjectRef GetFramebufferForDepth(RenderSurfaceBase* surface);
    const RenderTargetSetup& GetBackBufferSetup() const { return m_BackBuffer; }

    // Records the wanted targets; nothing is bound in GL. The bound surfaces marked
    // not to be kept are invalidated first. The requested viewport and scissor become
    // the whole of colour 0 (left as they are while its size is not known, as for a
    // back buffer whose size was never given).
    void SetRenderTargets(const RenderTargetSetup& setup, GLObjectRef framebuffer);
    // which: 0 the back-buffer setup, 1 the requested one, 2 the bound one. With
    // dontLoad their colour 0 and depth need not load their contents.
    void SetStandardTargets(int which, bool dontLoad);

    bool IsBindingPending() const { return m_BindingPending; }
    // which: 0 the back buffer, 1 the requested setup, 2 the bound one again. Binds it
    // and sends the requested viewport and scissor where they changed.
    void BindSetup(int which);
    // The second half of a pending binding, after BindSetup(1) and after the caller
    // built the mipmaps of the surfaces in the list (emptied): honours the load
    // actions and lists the newly bound surfaces whose mipmaps are built automatically.
    // Returns the clear flags (kGfxClear*) of what the caller must clear because it
    // need not be loaded on a GPU that would load it otherwise (PowerVR, Mali).
    uint32_t FinishPendingBinding(std::vector<RenderSurfaceBase*>& pendingMipmaps);

    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    const RectInt& GetRequestedViewport() const { return m_RequestedViewport; }
    const RectInt& GetRequestedScissor() const { return m_RequestedScissor; }
    // After a viewport was sent outside the binder (GL holds it now).
    void NoteViewportSent(const RectInt& rect) { m_SentViewport = rect; }

    // Of the clear flags (kGfxClear*), those the bound targets can clear: colour with
    // a colour 0 that has storage, depth with a depth surface, stencil with a depth
    // surface of the back buffer or of a format with stencil.
    uint32_t ClearableFlags(uint32_t flags) const;
    // Before a clear of these flags: on PowerVR and Mali a pending clear of the whole
    // target makes the load-action clear of the binding unnecessary.
    void PrepareClear(uint32_t flags);

    // GfxDevice::DiscardContents of a surface.
    void DiscardContents(RenderSurfaceBase* surface);
    // glInvalidateFramebuffer of the bound setup's colour slots whose flag is set,
    // of its depth (and stencil) with depth; with separateStencil the stencil first
    // on its own. Nothing without the capability.
    void InvalidateAttachments(const bool colors[kMaxSupportedRenderTargets], bool depth, bool separateStencil);
    // Invalidates what the bound setup's surfaces marked not to keep (store action 3).
    void InvalidateDiscardedStores();
    // Depth and stencil of the bound setup; with onlyBackBuffer only when the back
    // buffer is what is bound.
    void InvalidateDepth(bool onlyBackBuffer, bool separateStencil);

    // Resolves a multisampled colour surface into a destination of the same size,
    // with the binding applied: a source among the bound colours is read from the
    // bound framebuffer through its slot, any other from its own framebuffer. Only
    // where multisampled renderbuffers are in use; the bound surfaces marked not to
    // be kept are invalidated afterwards (their contents were needed for the resolve).
    void ResolveColor(RenderSurfaceBase* destination, RenderSurfaceBase* source);
    // Resolves the bound depth into a destination depth surface; nothing without
    // framebuffer blits.
    void ResolveDepth(RenderSurfaceBase* destination);

    // GL's state is unknown: the next binding binds and sends the rectangles again.
    void InvalidateState();
    // The context became current: binds what was bound or requested there last.
    void OnContextActivated();

    // A surface dies while this context is current: the framebuffers attaching its
    // objects are deleted and setups holding it become invalid. True when the
    // requested setup held it (rendering then falls back to the back buffer).
    bool DestroySurface(const RenderSurfaceBase* surface);
    // The same on another context's binder, without GL: the surface leaves its setups
    // and its framebuffers are deleted when this context is activated again (GL
    // deletes a framebuffer only in its own context).
    void ForgetSurface(const RenderSurfaceBase* surface);
    void PurgePendingDeletions();

    const RenderTargetSetup& GetRequestedSetup() const { return m_Requested; }
    const RenderTargetSetup& GetBoundSetup() const { return m_Bound; }
    GLObjectRef GetBoundFramebuffer() const { return m_BoundFramebuffer; }
    GLObjectRef GetRequestedFramebuffer() const { return m_RequestedFramebuffer; }

private:
    // Attaches the setup's level (and face or slice) of a surface's texture to the
    // framebuffer bound on the target. levelRefused: the level was refused (and
    // warned of) for an earlier attachment of the same framebuffer.
    void AttachTexture(const RenderTargetSetup& setup, const GLRenderSurface& surface, uint32_t attachment,
        const GLTextureObject& texture, uint32_t target, bool multiview, bool& levelRefused);
    // Gives a new framebuffer the label its surfaces share, if they share one.
    void LabelFramebuffer(const RenderTargetSetup& setup, const GLFramebufferKey& key, GLObjectRef framebuffer);
    static bool SetupHolds(const RenderTargetSetup& setup, const RenderSurfaceBase* surface);
    // Detaches and deletes the framebuffers whose keys match; true when the draw
    // binding was among them (the deletion bound the back buffer's instead).
    template<typename Matches>
    bool DeleteFramebuffersWhere(Matches matches);
    void RefindRequestedFramebuffer();
    void NoteDiscardedStores(const RenderTargetSetup& setup);

    GLCallLayer& m_Layer;
    std::map<GLFramebufferKey, GLObjectRef> m_Framebuffers;
    // Objects of surfaces that died while this context was not current.
    std::vector<uint32_t> m_PendingTextures;
    std::vector<uint32_t> m_PendingRenderbuffers;
    bool m_RequestedFramebufferDeleted = false;
    RenderTargetSetup m_BackBuffer;
    GLObjectRef m_BackBufferFramebuffer;
    RenderTargetSetup m_Bound;
    GLObjectRef m_BoundFramebuffer;
    RectInt m_SentViewport;
    RectInt m_SentScissor;
    bool m_BoundValid = false;
    RenderTargetSetup m_Requested;
    GLObjectRef m_RequestedFramebuffer;
    RectInt m_RequestedViewport;
    RectInt m_RequestedScissor;
    bool m_RequestedValid = false;
    bool m_BindingPending = true;
    bool m_BackBufferRegistered = false;
};
