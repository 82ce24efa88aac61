/*
 * Caches GL framebuffers by the objects they attach and separates asking for render targets from
 * binding them. SetRenderTargets records a request and marks the binding pending; BindSetup copies
 * the request into the bound state and tells GL; FinishPendingBinding then consumes the surfaces'
 * load actions and ends the pending state. Store actions are consumed on leaving, when the next
 * SetRenderTargets invalidates what the bound targets need not keep. When a surface goes away,
 * DestroySurface deletes its framebuffers at once, while ForgetSurface queues them until the
 * context is activated; the back buffer then replaces lost targets.
 */
#include "Runtime/GfxDevice/opengles/GLFramebufferBinder.h"

#include "Runtime/GfxDevice/opengles/GLCaps.h"
#include "Runtime/GfxDevice/opengles/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengles/GLRenderSurface.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLTextures.h"
#include "Runtime/GfxDevice/GraphicsFormat.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace
{
// These mark a pending discard in a surface's loadAction and storeAction. Code that acts on a mark
// writes 0 back, so it works once.
constexpr uint8_t kDontLoad = 2;
constexpr uint8_t kDontStore = 3;
// Surfaces without GL objects of their own.
constexpr uint32_t kNoStorageFlag = 0x40;

bool SameRect(const RectInt& a, const RectInt& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Null counts as no storage, so callers can pass an unset slot directly.
bool HasStorage(const RenderSurfaceBase* surface)
{
    return surface != nullptr && (surface->flags & kNoStorageFlag) == 0;
}

// Clamps the count because callers use it to index arrays of kMaxSupportedRenderTargets entries.
uint32_t ColorCountOf(const RenderTargetSetup& setup)
{
    return setup.colorCount < uint32_t(kMaxSupportedRenderTargets) ? setup.colorCount : uint32_t(kMaxSupportedRenderTargets);
}

// Name 0 is GL's default framebuffer, whatever context the reference carries.
bool IsWindowFramebuffer(GLObjectRef framebuffer)
{
    return framebuffer.name == 0;
}

int32_t SurfaceFormat(const RenderSurfaceBase* surface)
{
    // The device's back-buffer records are GL records too: the window's own have format
    // 0, one that took a stand-in's description keeps the stand-in's format.
    return static_cast<const GLRenderSurface*>(surface)->graphicsFormat;
}
}

// The key holds GL object names and no surface pointers. Two surfaces that alias the same objects
// therefore share one framebuffer, and a key stays usable after the surface records are gone.
GLFramebufferKey MakeGLFramebufferKey(const RenderTargetSetup& setup)
{
    GLFramebufferKey key;
    key.colorCount = ColorCountOf(setup);
    // A lone colour without storage is dropped, so a depth-only setup gets the same key whether it
    // passes a placeholder colour or none. With several colours the count stays, which keeps the
    // slot numbers in place.
    if (key.colorCount == 1 && !HasStorage(setup.color[0]))
        key.colorCount = 0;
    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        const RenderSurfaceBase* surface = setup.color[i];
        // An empty or back-buffer slot keeps the key's default names but still counts towards
        // colorCount.
        if (surface == nullptr || surface->backBuffer)
            continue;
        key.colorTexture[i] = uint32_t(surface->textureID);
        key.colorRenderbuffer[i] = static_cast<const GLRenderSurface*>(surface)->renderbuffer;
    }
    const RenderSurfaceBase* depth = setup.depth;
    if (HasStorage(depth) && !depth->backBuffer)
    {
        const GLRenderSurface* surface = static_cast<const GLRenderSurface*>(depth);
        key.hasDepth = true;
        key.depthTexture = uint32_t(surface->textureID);
        key.depthRenderbuffer = surface->renderbuffer;
        key.depthStencilRenderbuffer = surface->stencilRenderbuffer;
    }
    // Level, slice and face are part of the identity: rendering into the six faces of one cube map
    // at one level makes six cached framebuffers.
    key.mipLevel = uint32_t(setup.mipLevel);
    key.depthSlice = setup.depthSlice;
    key.cubeFace = setup.cubeFace;
    return key;
}

// Gives the strict ordering the cache lookup relies on. A field added to the key has to be
// compared here too, or two different setups would share a framebuffer.
bool operator<(const GLFramebufferKey& a, const GLFramebufferKey& b)
{
    if (a.colorCount != b.colorCount)
        return a.colorCount < b.colorCount;
    // The counts are equal at this point, so a's count covers b's slots as well.
    for (uint32_t i = 0; i < a.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
    {
        if (a.colorTexture[i] != b.colorTexture[i])
            return a.colorTexture[i] < b.colorTexture[i];
        if (a.colorRenderbuffer[i] != b.colorRenderbuffer[i])
            return a.colorRenderbuffer[i] < b.colorRenderbuffer[i];
    }
    if (a.hasDepth != b.hasDepth)
        return a.hasDepth < b.hasDepth;
    // Depth names are compared just when both keys have depth; without it they carry no meaning.
    if (a.hasDepth)
    {
        const auto depthA = std::tie(a.depthRenderbuffer, a.depthTexture, a.depthStencilRenderbuffer);
        const auto depthB = std::tie(b.depthRenderbuffer, b.depthTexture, b.depthStencilRenderbuffer);
        if (depthA != depthB)
            return depthA < depthB;
    }
    return std::tie(a.mipLevel, a.depthSlice, a.cubeFace) < std::tie(b.mipLevel, b.depthSlice, b.cubeFace);
}

// Derived from the ordering, so equality and lookup cannot disagree about which fields matter.
bool operator==(const GLFramebufferKey& a, const GLFramebufferKey& b)
{
    return !(a < b) && !(b < a);
}

// Starts with the back buffer as both bound and requested, while neither is marked valid yet.
// Registration asks the layer for its current context, so the layer has to be ready for that, and
// it must outlive this object because it is held by reference.
GLFramebufferBinder::GLFramebufferBinder(GLCallLayer& layer)
    : m_Layer(layer)
{
    m_BackBuffer.colorCount = 1;
    m_Bound = m_BackBuffer;
    m_Requested = m_BackBuffer;
    RegisterBackBufferFramebuffer();
}

// Changes records and makes no GL call. Targets already set or bound are left alone, so a new back
// buffer reaches them through a later SetRenderTargets or BindSetup.
void GLFramebufferBinder::SetBackBufferSetup(const RenderTargetSetup& setup, GLObjectRef framebuffer)
{
    m_BackBuffer = setup;
    m_BackBufferFramebuffer = framebuffer;
    // Until targets are set, the back buffer is what is requested and bound.
    if (!m_RequestedValid)
    {
        m_Requested = setup;
        m_RequestedFramebuffer = framebuffer;
    }
    if (!m_BoundValid)
        m_Bound = setup;
}

void GLFramebufferBinder::RegisterBackBufferFramebuffer()
{
    // The key of the window's records: one colour and a depth that attach nothing.
    RenderSurfaceBase window = {};
    window.backBuffer = true;
    window.colorSurface = true;
    RenderTargetSetup setup;
    // Pointing at a local is enough here, because the key copies names and the setup is dropped on
    // return.
    setup.color[0] = &window;
    setup.colorCount = 1;
    // Overwrites an earlier entry, so the stored context is the current one. Looking up the
    // window's setup then finds name 0 instead of creating a framebuffer.
    m_Framebuffers[MakeGLFramebufferKey(setup)] = GLObjectRef{0, m_Layer.GetCurrentContext()};
    m_BackBufferRegistered = true;
}

// Forgets the cached framebuffers without deleting them in GL; DeleteFramebuffersWhere is the path
// that deletes. The window entry goes back in at once, and the pending flag makes the next use
// bind again.
void GLFramebufferBinder::Reset()
{
    m_Framebuffers.clear();
    m_BackBufferRegistered = false;
    RegisterBackBufferFramebuffer();
    m_RequestedValid = false;
    m_BoundValid = false;
    m_RequestedFramebufferDeleted = false;
    m_BindingPending = true;
}

// Returns the cached framebuffer for the setup's key, or creates, fills, checks and caches one. A
// hit makes no attachment calls, so changing which GL objects a surface owns leads to a new key
// and not to an update of the old framebuffer.
GLObjectRef GLFramebufferBinder::FindOrCreateFramebuffer(const RenderTargetSetup& setup)
{
    EnsureBackBufferFramebuffer();
    const GLFramebufferKey key = MakeGLFramebufferKey(setup);
    auto found = m_Framebuffers.find(key);
    if (found != m_Framebuffers.end())
        return found->second;
    // Made on the draw target, which gets its binding back afterwards.
    const GLObjectRef previousDraw = m_Layer.GetBoundFramebuffer(0);
    GLObjectRef framebuffer = m_Layer.CreateFramebuffer();
    m_Layer.BindFramebuffer(0, framebuffer);
    GLFunctionTable& t = m_Layer.Table();
    const GLCaps& caps = GetGLCaps();
    const GLenum target = m_Layer.GetFramebufferTarget(0);
    GLenum drawBuffers[kMaxSupportedRenderTargets] = {};
    bool multiview = false;
    // Shared by the attachments below so that the mip-level warning appears once per framebuffer.
    bool levelRefused = false;
    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        // A skipped slot stays GL_NONE so that shader output i still goes to attachment i. With
        // colours in slots 0 and 2 the list is attachment 0, GL_NONE, attachment 2.
        drawBuffers[i] = GL_NONE;
        const GLRenderSurface* surface = static_cast<const GLRenderSurface*>(setup.color[i]);
        if (surface == nullptr || surface->backBuffer || !HasStorage(surface))
            continue;
        drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        const bool surfaceMultiview = (surface->flags & kGLSurfaceMultiview) != 0;
        // One multiview colour makes the depth attachment multiview too, since GL requires the
        // attachments of a framebuffer to agree on their views.
        multiview = multiview || surfaceMultiview;
        // A surface with a renderbuffer of its own (a multisampled colour buffer)
        // draws into it, not into the texture it resolves to.
        const GLTextureObject* texture = surface->renderbuffer == 0 ? FindGLTexture(surface->textureID) : nullptr;
        // Without a usable texture or a known format the surface's renderbuffer is attached
        // instead; name 0 there leaves the point empty.
        if (texture != nullptr && texture->name != 0 && surface->graphicsFormat != 0)
            AttachTexture(setup, *surface, GL_COLOR_ATTACHMENT0 + i, *texture, target, surfaceMultiview, levelRefused);
        else
            GL_CALL(t, glFramebufferRenderbuffer)(target, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, surface->renderbuffer);
    }
    if (key.hasDepth)
    {
        const GLRenderSurface* surface = static_cast<const GLRenderSurface*>(setup.depth);
        const bool stencil = IsStencilFormat(surface->graphicsFormat);
        const GLTextureObject* texture = surface->renderbuffer == 0 ? FindGLTexture(surface->textureID) : nullptr;
        if (texture != nullptr && texture->name != 0)
        {
            AttachTexture(setup, *surface, GL_DEPTH_ATTACHMENT, *texture, target, multiview, levelRefused);
            // Stencil comes from the surface's own stencil buffer if it has one, otherwise from
            // the same texture as depth. In the remaining cases the point is explicitly emptied.
            if (stencil && !caps.noDepthCubemap)
            {
                if (surface->stencilRenderbuffer != 0)
                    GL_CALL(t, glFramebufferRenderbuffer)(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, surface->stencilRenderbuffer);
                else
                    AttachTexture(setup, *surface, GL_STENCIL_ATTACHMENT, *texture, target, multiview, levelRefused);
            }
            else
            {
                GL_CALL(t, glFramebufferTexture2D)(target, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
            }
        }
        else
        {
            GL_CALL(t, glFramebufferRenderbuffer)(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surface->renderbuffer);
            // Packed depth-stencil renderbuffers hold the stencil too.
            const uint32_t stencilBuffer = !stencil ? 0 : surface->stencilRenderbuffer != 0 ? surface->stencilRenderbuffer : surface->renderbuffer;
            // A stencil format with renderbuffer 12 and no separate stencil buffer puts 12 on both
            // points. A format without stencil gives 0, which leaves the stencil point empty.
            GL_CALL(t, glFramebufferRenderbuffer)(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilBuffer);
        }
    }
    // Draw buffers are framebuffer state, so setting them once at creation is enough. A new
    // framebuffer draws to colour attachment 0 by default, and desktop GL without the ES2
    // compatibility rules calls that incomplete when nothing is attached; the second branch sends
    // a single GL_NONE, the zeroed first entry.
    if (key.colorCount > 0 && caps.hasDrawBuffers)
        GL_CALL(t, glDrawBuffers)(GLsizei(key.colorCount), drawBuffers);
    else if (key.colorCount == 0 && caps.avoidES2CompatibilityOnDesktop)
        GL_CALL(t, glDrawBuffers)(1, drawBuffers);
    if (caps.hasDebugLabel)
        LabelFramebuffer(setup, key, framebuffer);
    // Checked once, as the framebuffer is made: the error names the incomplete setup
    // here, where otherwise only the draws into it would fail, each with a bare GL error.
    const GLenum status = GL_CALL(t, glCheckFramebufferStatus)(target);
    // An incomplete framebuffer is logged but still cached and returned, so the message appears
    // once per key and callers get no failure value.
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        char message[96];
        snprintf(message, sizeof(message), "OpenGL: framebuffer incomplete (status 0x%X)", status);
        LogMessage(message, 0, "", 0, 1);
    }
    m_Layer.BindFramebuffer(0, previousDraw);
    m_Framebuffers.emplace(key, framebuffer);
    return framebuffer;
}

// Gives the framebuffer the label its surfaces have in common, as a debugging aid. With a colour
// labelled A and a depth labelled B the labels differ and nothing is set.
void GLFramebufferBinder::LabelFramebuffer(const RenderTargetSetup& setup, const GLFramebufferKey& key, GLObjectRef framebuffer)
{
    // The surfaces' labels as the debugger shows them: of the texture, else of the
    // renderbuffer; a surface with neither reads as unlabelled.
    constexpr int32_t kLabelSize = 128;
    auto read = [&](const RenderSurfaceBase* base, char* label) {
        label[0] = '\0';
        const GLRenderSurface* surface = static_cast<const GLRenderSurface*>(base);
        int32_t length = 0;
        if (const GLTextureObject* texture = FindGLTexture(surface->textureID))
            m_Layer.GetObjectLabel(7, texture->name, kLabelSize, &length, label);
        else if (surface->renderbuffer != 0)
            m_Layer.GetObjectLabel(8, surface->renderbuffer, kLabelSize, &length, label);
        // Ends the text at the reported length. A length of 128 or more, or none at all, turns
        // into an empty label and never writes past the buffer.
        label[length > 0 && length < kLabelSize ? length : 0] = '\0';
    };
    char first[kLabelSize] = {};
    char other[kLabelSize] = {};
    bool anyRead = false;
    // The first surface asked sets the reference and agrees by definition; later ones are compared
    // with it.
    auto agrees = [&](const RenderSurfaceBase* surface) {
        if (!anyRead)
        {
            read(surface, first);
            anyRead = true;
            return true;
        }
        read(surface, other);
        return strcmp(first, other) == 0;
    };
    for (uint32_t i = 0; i < key.colorCount; ++i)
    {
        const RenderSurfaceBase* surface = setup.color[i];
        // The null, back-buffer and storage tests come first because agrees reads the surface and
        // may make it the reference label.
        if (surface != nullptr && !surface->backBuffer && HasStorage(surface) && !agrees(surface))
            return;
    }
    if (key.hasDepth && !agrees(setup.depth))
        return;
    // One label for the whole framebuffer only when its surfaces share it.
    if (anyRead && first[0] != '\0')
        m_Layer.SetObjectLabel(9, framebuffer.context == m_Layer.GetCurrentContext() ? framebuffer.name : kInvalidGLName, first);
}

// Attaches one texture at one attachment point, choosing the GL call by the surface's dimension,
// the requested slice and the extensions present. It works on the framebuffer bound at target, so
// the caller binds it first.
void GLFramebufferBinder::AttachTexture(const RenderTargetSetup& setup, const GLRenderSurface& surface, uint32_t attachment,
    const GLTextureObject& texture, uint32_t target, bool multiview, bool& levelRefused)
{
    GLFunctionTable& t = m_Layer.Table();
    const GLCaps& caps = GetGLCaps();
    int32_t level = setup.mipLevel;
    if (level != 0 && !caps.hasFramebufferRenderMipmap)
    {
        // Once per framebuffer, however many textures it attaches.
        if (!levelRefused)
            LogMessage("Warning: Rendering to mipmap levels other than zero is not supported on this device", 0, "", 0, 0x200);
        levelRefused = true;
        level = 0;
    }
    if (level < 0)
        level = 0;
    // A level past the end is pulled back to the last one: level 7 of a texture with 5 levels
    // becomes 4. A mip count of 0 switches this check off.
    if (texture.mipCount > 0 && uint32_t(level) >= texture.mipCount)
        level = int32_t(texture.mipCount) - 1;
    const GLuint name = texture.name;
    // Every slice (or face) at once: a layered attachment, where GL has it.
    const bool layeredCall = caps.isDesktopLevel || m_Layer.GetLevel() == kGLLevelES31AEP;
    // Without the layered call just layer 0 is attached, so a request for the whole array then
    // reaches its first slice alone.
    auto attachLayered = [&]() {
        if (layeredCall)
            GL_CALL(t, glFramebufferTexture)(target, attachment, name, level);
        else
            GL_CALL(t, glFramebufferTextureLayer)(target, attachment, name, level, 0);
    };
    // Views run from layer 0 over the surface's depth, so a two-slice array gives two views. The
    // multisampled variant needs both a sample count above 1 and its own extension.
    auto attachMultiview = [&](uint32_t point) {
        const GLsizei views = surface.depth;
        if (surface.samples > 1 && caps.hasMultiviewMSAA)
            GL_CALL(t, glFramebufferTextureMultisampleMultiviewOVR)(GL_DRAW_FRAMEBUFFER, point, name, level, surface.samples, 0, views);
        else
            GL_CALL(t, glFramebufferTextureMultiviewOVR)(GL_DRAW_FRAMEBUFFER, point, name, level, 0, views);
    };
    switch (surface.dimension)
    {
        case kTexDimCube:
            // Slice -1 asks for the whole cube. Otherwise one face is attached; the face enums are
            // consecutive, and the clamp turns a face of -1 into 0, the positive X face.
            if (setup.depthSlice == -1 && layeredCall)
                GL_CALL(t, glFramebufferTexture)(target, attachment, name, level);
            else
                GL_CALL(t, glFramebufferTexture2D)(target, attachment,
                    GL_TEXTURE_CUBE_MAP_POSITIVE_X + uint32_t(std::clamp(setup.cubeFace, 0, 5)), name, level);
            break;
        case kTexDim2DArray:
            // An explicit slice wins over multiview, because a single layer cannot serve several
            // views.
            if (setup.depthSlice != -1)
                GL_CALL(t, glFramebufferTextureLayer)(target, attachment, name, level, setup.depthSlice);
            else if (multiview && caps.hasMultiview)
            {
                attachMultiview(attachment);
                // The stencil pass also attaches the texture at the combined point, which covers
                // depth and stencil together.
                if (attachment == GL_STENCIL_ATTACHMENT)
                    attachMultiview(GL_DEPTH_STENCIL_ATTACHMENT);
            }
            else
                attachLayered();
            break;
        case kTexDim3D:
        case kTexDimCubeArray:
            // The slice goes to GL unchanged. For a cube array GL counts faces, so face 3 of cube
            // 2 is slice 2 * 6 + 3 = 15, and cubeFace is not consulted.
            if (setup.depthSlice != -1)
                GL_CALL(t, glFramebufferTextureLayer)(target, attachment, name, level, setup.depthSlice);
            else
                attachLayered();
            break;
        default:
            // A real multisampled texture needs its own target. With render-to-texture
            // multisampling the texture stays single-sampled and GL resolves into it, which is why
            // ResolveColor has nothing to do in that case.
            if ((surface.flags & kGLSurfaceMultisampledTexture) != 0)
                GL_CALL(t, glFramebufferTexture2D)(target, attachment, GL_TEXTURE_2D_MULTISAMPLE, name, level);
            else if (surface.samples > 1 && caps.hasRenderToTextureMSAA)
                GL_CALL(t, glFramebufferTexture2DMultisample)(target, attachment, GL_TEXTURE_2D, name, level, surface.samples);
            else
                GL_CALL(t, glFramebufferTexture2D)(target, attachment, GL_TEXTURE_2D, name, level);
            break;
    }
}

// Goes through the same cache as full setups. A null surface gives a setup with no colour instead
// of being refused.
GLObjectRef GLFramebufferBinder::GetFramebufferForColor(RenderSurfaceBase* surface)
{
    RenderTargetSetup setup;
    setup.color[0] = surface;
    setup.colorCount = surface != nullptr ? 1 : 0;
    return FindOrCreateFramebuffer(setup);
}

GLObjectRef GLFramebufferBinder::GetFramebufferForDepth(RenderSurfaceBase* surface)
{
    RenderTargetSetup setup;
    setup.depth = surface;
    return FindOrCreateFramebuffer(setup);
}

// Copies a multisampled colour surface into its destination with a blit, then drops the contents
// that were marked as not needed. Does nothing without multisampling, or where GL resolves by
// itself.
void GLFramebufferBinder::ResolveColor(RenderSurfaceBase* destination, RenderSurfaceBase* source)
{
    const GLCaps& caps = GetGLCaps();
    if (destination == nullptr || source == nullptr || !caps.hasMSAA || caps.hasRenderToTextureMSAA)
        return;
    // Depth takes no part in a colour resolve, so it is dropped before the blit. Writing 0 back
    // keeps the call at the end from invalidating it a second time.
    if (m_Bound.depth != nullptr && m_Bound.depth->storeAction == kDontStore)
    {
        const bool noColors[kMaxSupportedRenderTargets] = {};
        InvalidateAttachments(noColors, true, false);
        m_Bound.depth->storeAction = 0;
    }
    // The source's slot among the bound colours, by its objects.
    int slot = -1;
    const GLRenderSurface* wanted = static_cast<const GLRenderSurface*>(source);
    const uint32_t count = ColorCountOf(m_Bound);
    // Looks for the source among the bound colours, because a surface drawn as one of several
    // targets can be read from the framebuffer already bound. The loop ends at the first match.
    for (uint32_t i = 0; i < count && slot < 0 && !source->backBuffer; ++i)
    {
        const RenderSurfaceBase* surface = m_Bound.color[i];
        if (surface == nullptr || surface->backBuffer)
            continue;
        const uint32_t renderbuffer = static_cast<const GLRenderSurface*>(surface)->renderbuffer;
        // A renderbuffer is compared when the bound surface has one, otherwise a non-zero texture.
        // Comparing objects and not pointers lets an alias of the same storage match.
        if (renderbuffer != 0 ? renderbuffer == wanted->renderbuffer : (surface->textureID != 0 && surface->textureID == source->textureID))
            slot = int(i);
    }
    GLObjectRef from = m_Layer.GetBoundFramebuffer(0);
    if (slot < 0)
    {
        // The source is not bound, so it is read from a framebuffer of its own, where it is the
        // sole colour and sits in slot 0.
        from = GetFramebufferForColor(source);
        slot = 0;
    }
    m_Layer.BlitWhole(from, kGLReadBufferColor0 + slot, GetFramebufferForColor(destination), destination->width, destination->height,
        kGLBlitColor);
    // This has to follow the blit: invalidated colours have undefined contents and could not be
    // resolved any more.
    InvalidateDiscardedStores();
}

// Reads from the bound framebuffer, so the depth to resolve has to belong to the currently bound
// targets.
void GLFramebufferBinder::ResolveDepth(RenderSurfaceBase* destination)
{
    if (destination == nullptr || !GetGLCaps().hasBlitFramebuffer)
        return;
    m_Layer.BlitWhole(m_BoundFramebuffer, kGLReadBufferColor0, GetFramebufferForDepth(destination), destination->width,
        destination->height, kGLBlitDepth);
    // Any value other than 0 or 1 keeps the bound setup and binds its framebuffer again after the
    // blit.
    BindSetup(2);
}

// Deletes the cached framebuffers whose key satisfies the predicate and repairs the members that
// named them. Returns true when the draw binding was among them; the old binding is not restored
// then, so the caller has to bind something.
template<typename Matches>
bool GLFramebufferBinder::DeleteFramebuffersWhere(Matches matches)
{
    GLFunctionTable& t = m_Layer.Table();
    const GLenum target = m_Layer.GetFramebufferTarget(0);
    const GLObjectRef previousDraw = m_Layer.GetBoundFramebuffer(0);
    const GLObjectRef window{0, m_Layer.GetCurrentContext()};
    bool drawDeleted = false;
    bool requestedDeleted = false;
    bool anyDeleted = false;
    for (auto it = m_Framebuffers.begin(); it != m_Framebuffers.end();)
    {
        const GLFramebufferKey& key = it->first;
        // The window's entry has name 0, which cannot be deleted, so it stays even when its key
        // matches.
        if (!matches(key) || it->second.name == 0)
        {
            ++it;
            continue;
        }
        GLObjectRef framebuffer = it->second;
        m_Layer.BindFramebuffer(0, framebuffer);
        // Detached first: a framebuffer still attached would keep its objects alive.
        for (uint32_t i = 0; i < key.colorCount; ++i)
            GL_CALL(t, glFramebufferTexture2D)(target, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        if (key.hasDepth)
        {
            // Attaching renderbuffer 0 empties the point whether a texture or a renderbuffer was
            // there.
            GL_CALL(t, glFramebufferRenderbuffer)(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
            GL_CALL(t, glFramebufferRenderbuffer)(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        }
        drawDeleted = drawDeleted || framebuffer == previousDraw;
        requestedDeleted = requestedDeleted || framebuffer == m_RequestedFramebuffer;
        if (framebuffer == m_BoundFramebuffer)
            m_BoundValid = false;
        // Replaced before the delete call below, which receives this member as the fallback and
        // must not be handed the framebuffer being deleted.
        if (framebuffer == m_BackBufferFramebuffer)
            m_BackBufferFramebuffer = window;
        m_Layer.DeleteFramebuffer(framebuffer, m_BackBufferFramebuffer);
        anyDeleted = true;
        // Erasing ends the life of key, and the returned iterator continues the walk.
        it = m_Framebuffers.erase(it);
    }
    if (anyDeleted && !drawDeleted)
        m_Layer.BindFramebuffer(0, previousDraw);
    // Accumulates over calls, since a purge runs this function several times before
    // RefindRequestedFramebuffer reads the flag and clears it.
    m_RequestedFramebufferDeleted = m_RequestedFramebufferDeleted || requestedDeleted;
    return drawDeleted;
}

// Compares surface pointers, unlike the framebuffer key. A different surface that aliases the same
// GL objects does not count as held.
bool GLFramebufferBinder::SetupHolds(const RenderTargetSetup& setup, const RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return false;
    if (setup.depth == surface)
        return true;
    const uint32_t count = ColorCountOf(setup);
    for (uint32_t i = 0; i < count; ++i)
        if (setup.color[i] == surface)
            return true;
    return false;
}

// Gathers the marked surfaces into one invalidate call. The slots are applied to the bound
// framebuffer, so the setup passed has to be m_Bound, as both callers do.
void GLFramebufferBinder::NoteDiscardedStores(const RenderTargetSetup& setup)
{
    bool colors[kMaxSupportedRenderTargets] = {};
    bool anyColor = false;
    const uint32_t count = ColorCountOf(setup);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (setup.color[i] != nullptr && setup.color[i]->storeAction == kDontStore)
        {
            colors[i] = true;
            anyColor = true;
            // Cleared even where invalidation is unsupported, so a stale mark cannot drop contents
            // drawn later.
            setup.color[i]->storeAction = 0;
        }
    }
    bool depth = false;
    if (setup.depth != nullptr && setup.depth->storeAction == kDontStore)
    {
        depth = true;
        setup.depth->storeAction = 0;
    }
    if (depth || anyColor)
        InvalidateAttachments(colors, depth, false);
}

// Makes the setup the requested one without binding it, so targets replaced before a bind cost no
// framebuffer switch. Marked contents of the bound targets are invalidated first, while their
// framebuffer is still bound.
void GLFramebufferBinder::SetRenderTargets(const RenderTargetSetup& setup, GLObjectRef framebuffer)
{
    // Leaving the bound targets: what they need not keep is dropped.
    NoteDiscardedStores(m_Bound);
    m_Requested = setup;
    m_RequestedValid = true;
    m_BindingPending = true;
    // The size comes from colour 0, or from depth when there is no such colour.
    const RenderSurfaceBase* color = setup.colorCount > 0 ? setup.color[0] : nullptr;
    if (color == nullptr)
        color = setup.depth;
    if (color != nullptr && color->width > 0 && color->height > 0)
    {
        // New targets reset viewport and scissor to the whole surface: 1024 by 512 gives 0, 0,
        // 1024, 512. A caller that wants a smaller area sets it after this call. Targets without a
        // size keep the previous rectangles.
        RectInt whole;
        whole.width = color->width;
        whole.height = color->height;
        m_RequestedViewport = whole;
        m_RequestedScissor = whole;
    }
    m_RequestedFramebuffer = framebuffer;
}

// Requests the back buffer for 0, the current request again for 1 and the bound targets for any
// other value.
void GLFramebufferBinder::SetStandardTargets(int which, bool dontLoad)
{
    // Taken by value because SetRenderTargets overwrites m_Requested, which may be the very setup
    // chosen here.
    const RenderTargetSetup setup = which == 0 ? m_BackBuffer : which == 1 ? m_Requested : m_Bound;
    const GLObjectRef framebuffer = which == 0 ? m_BackBufferFramebuffer : which == 1 ? m_RequestedFramebuffer : m_BoundFramebuffer;
    RenderTargetSetup chosen = setup;
    if (dontLoad)
    {
        chosen.colorLoadAction[0] = kDontLoad;
        chosen.depthLoadAction = kDontLoad;
        // The setup is a copy but the surface is shared. FinishPendingBinding reads the mark from
        // the surface record, so this write is the one it acts on.
        if (chosen.colorCount > 0 && chosen.color[0] != nullptr)
            chosen.color[0]->loadAction = kDontLoad;
        if (chosen.depth != nullptr)
            chosen.depth->loadAction = kDontLoad;
    }
    SetRenderTargets(chosen, framebuffer);
}

// Makes the chosen setup the bound one and tells GL. The pending flag stays set;
// FinishPendingBinding clears it once load actions are dealt with.
void GLFramebufferBinder::BindSetup(int which)
{
    if (which == 0)
    {
        m_Bound = m_BackBuffer;
        m_BoundFramebuffer = m_BackBufferFramebuffer;
    }
    else if (which == 1)
    {
        m_Bound = m_Requested;
        m_BoundFramebuffer = m_RequestedFramebuffer;
    }
    m_BoundValid = true;
    m_Layer.BindFramebuffer(0, m_BoundFramebuffer);
    // Sent after the framebuffer, and just when it differs from what GL last received. The
    // requested rectangle is used whichever setup is bound.
    if (!SameRect(m_RequestedViewport, m_SentViewport))
    {
        m_SentViewport = m_RequestedViewport;
        m_Layer.Viewport(m_SentViewport.x, m_SentViewport.y, m_SentViewport.width, m_SentViewport.height);
    }
    if (!SameRect(m_RequestedScissor, m_SentScissor))
    {
        m_SentScissor = m_RequestedScissor;
        m_Layer.Scissor(m_SentScissor.x, m_SentScissor.y, m_SentScissor.width, m_SentScissor.height);
    }
}

// Completes a binding after BindSetup: it reads the load actions of m_Bound, so calling it first
// would consume those of the previous targets. Returns the clear flags the caller still has to
// carry out, or 0.
uint32_t GLFramebufferBinder::FinishPendingBinding(std::vector<RenderSurfaceBase*>& pendingMipmaps)
{
    const GLCaps& caps = GetGLCaps();
    bool depthNotLoaded = false;
    if (m_Bound.depth != nullptr)
    {
        depthNotLoaded = m_Bound.depth->loadAction == kDontLoad;
        // A load action covers one binding. Left in place, it would discard the contents again at
        // the next one.
        m_Bound.depth->loadAction = 0;
    }
    bool colorsNotLoaded[kMaxSupportedRenderTargets] = {};
    const uint32_t count = ColorCountOf(m_Bound);
    for (uint32_t i = 0; i < count; ++i)
    {
        RenderSurfaceBase* surface = m_Bound.color[i];
        if (surface == nullptr)
            continue;
        colorsNotLoaded[i] = surface->loadAction == kDontLoad;
        surface->loadAction = 0;
        // Surfaces with both mipmap flags are queued when bound. The list is just appended to, so
        // a surface bound twice before the caller empties it appears twice.
        if ((surface->flags & kGLSurfaceMipmaps) != 0 && (surface->flags & kGLSurfaceAutoMipmaps) != 0)
            pendingMipmaps.push_back(surface);
    }
    // The separate-stencil argument is the reserved capability detection never sets on
    // any device this player drives: it is false here as in every other use of it.
    if (caps.adrenoQuirks)
        InvalidateAttachments(colorsNotLoaded, depthNotLoaded, false);
    // PowerVR and Mali load a tile unless it is cleared first: the caller clears
    // what need not be loaded.
    uint32_t clear = 0;
    if (caps.powerVROrMaliQuirks)
    {
        // Only colour 0 leads to a clear flag; marks on the other colours are consumed without
        // one. If colour 0 and depth are both marked, the result is kGfxClearColor combined with
        // kGfxClearDepthStencil.
        if (colorsNotLoaded[0])
            clear |= kGfxClearColor;
        if (depthNotLoaded)
            clear |= kGfxClearDepthStencil;
    }
    // From here on SetViewport and SetScissor go straight to GL.
    m_BindingPending = false;
    return clear;
}

void GLFramebufferBinder::SetViewport(const RectInt& rect)
{
    m_RequestedViewport = rect;
    // While a binding is pending the rectangle is just recorded and BindSetup sends it. Sent now,
    // it would apply to the targets that are about to be left.
    if (!m_BindingPending && !SameRect(rect, m_SentViewport))
    {
        m_SentViewport = rect;
        m_Layer.Viewport(rect.x, rect.y, rect.width, rect.height);
    }
}

// Handles the rectangle alone; the scissor test itself is not switched here.
void GLFramebufferBinder::SetScissor(const RectInt& rect)
{
    m_RequestedScissor = rect;
    if (!m_BindingPending && !SameRect(rect, m_SentScissor))
    {
        m_SentScissor = rect;
        m_Layer.Scissor(rect.x, rect.y, rect.width, rect.height);
    }
}

// Called before a clear, it withdraws load marks that would otherwise make FinishPendingBinding
// ask for a second clear. It works on the request, so it has an effect only while the binding is
// pending.
void GLFramebufferBinder::PrepareClear(uint32_t)
{
    if (!GetGLCaps().powerVROrMaliQuirks || !m_BindingPending)
        return;
    RenderSurfaceBase* color = m_Requested.colorCount > 0 ? m_Requested.color[0] : nullptr;
    // The viewport has to match the target exactly. A 512 wide viewport on a 1024 wide target
    // keeps the marks, so the binding still takes care of the whole surface.
    if (color == nullptr || m_RequestedViewport.x != 0 || m_RequestedViewport.y != 0 || m_RequestedViewport.width != color->width ||
        m_RequestedViewport.height != color->height)
        return;
    // The clear covers the whole target: the binding need not clear it as well.
    color->loadAction = 0;
    if (m_Requested.depth != nullptr)
        m_Requested.depth->loadAction = 0;
}

// Reduces a clear to the buffers the bound targets really have. With all three flags, a colour
// without storage and a depth format without stencil, just kGfxClearDepth remains.
uint32_t GLFramebufferBinder::ClearableFlags(uint32_t flags) const
{
    uint32_t clearable = 0;
    const RenderSurfaceBase* color = m_Bound.colorCount > 0 ? m_Bound.color[0] : nullptr;
    if ((flags & kGfxClearColor) != 0 && HasStorage(color))
        clearable |= kGfxClearColor;
    if ((flags & kGfxClearDepth) != 0 && HasStorage(m_Bound.depth))
        clearable |= kGfxClearDepth;
    // A back buffer is taken to have stencil without asking its format, since the window's own
    // record has format 0.
    if ((flags & kGfxClearStencil) != 0 && HasStorage(m_Bound.depth) &&
        (m_Bound.depth->backBuffer || IsStencilFormat(SurfaceFormat(m_Bound.depth))))
        clearable |= kGfxClearStencil;
    return clearable;
}

// Marks a surface whose contents are no longer needed; the GL work happens later, when its targets
// are left or bound again.
void GLFramebufferBinder::DiscardContents(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    bool bound = false;
    if (surface->colorSurface)
    {
        const uint32_t count = ColorCountOf(m_Requested);
        for (uint32_t i = 0; i < count; ++i)
            bound = bound || m_Requested.color[i] == surface;
    }
    else
    {
        bound = m_Requested.depth == surface;
    }
    // The store mark is set just for a requested surface on a context that can invalidate;
    // otherwise an older mark is cleared. The load mark depends on the GPU alone, as skipping the
    // load is what helps a tile-based one.
    surface->storeAction = GetGLCaps().hasInvalidateFramebuffer && bound ? kDontStore : 0;
    surface->loadAction = GetGraphicsCaps().isTileBasedGPU ? kDontLoad : 0;
}

// Tells the driver that the chosen attachments of the bound framebuffer may lose their contents.
// Slots are counted by m_Bound, so GL's binding and m_Bound have to agree when this is called.
void GLFramebufferBinder::InvalidateAttachments(const bool colors[kMaxSupportedRenderTargets], bool depth, bool separateStencil)
{
    if (!GetGLCaps().hasInvalidateFramebuffer)
        return;
    // GL names the default framebuffer's buffers GL_COLOR, GL_DEPTH and GL_STENCIL, and accepts
    // the attachment enums for other framebuffers only. Mixing them up is a GL error and nothing
    // is invalidated.
    const bool window = IsWindowFramebuffer(m_BoundFramebuffer);
    // Room for all colours plus depth and stencil, the most one call can gather.
    GLenum attachments[kMaxSupportedRenderTargets + 2];
    GLsizei count = 0;
    const uint32_t colorCount = ColorCountOf(m_Bound);
    // Colour 0 and depth on an ordinary framebuffer give attachment 0, depth and stencil, so count
    // ends at 3.
    for (uint32_t i = 0; i < colorCount; ++i)
        if (colors[i])
            attachments[count++] = window ? GLenum(GL_COLOR) : GLenum(GL_COLOR_ATTACHMENT0 + i);
    const GLFunctionTable& t = m_Layer.Table();
    if (depth)
    {
        GLenum stencil = GL_STENCIL_ATTACHMENT;
        bool hasDepth = true;
        if (window)
        {
            // The window's depth record: only when its format has depth (the window's
            // own record has none, so its depth is left to the driver).
            hasDepth = m_Bound.depth != nullptr && IsDepthFormat(SurfaceFormat(m_Bound.depth));
            stencil = GL_STENCIL;
            if (hasDepth)
                attachments[count++] = GL_DEPTH;
        }
        else
        {
            attachments[count++] = GL_DEPTH_ATTACHMENT;
        }
        if (hasDepth)
        {
            // A separate stencil goes out in a call of its own, ahead of the one for the gathered
            // attachments.
            if (separateStencil)
                GL_CALL(t, glInvalidateFramebuffer)(GL_FRAMEBUFFER, 1, &stencil);
            else
                attachments[count++] = stencil;
        }
    }
    if (count > 0)
        GL_CALL(t, glInvalidateFramebuffer)(GL_FRAMEBUFFER, count, attachments);
}

void GLFramebufferBinder::InvalidateDiscardedStores()
{
    NoteDiscardedStores(m_Bound);
}

void GLFramebufferBinder::InvalidateDepth(bool onlyBackBuffer, bool separateStencil)
{
    if (!GetGLCaps().hasInvalidateFramebuffer)
        return;
    // Two references with name 0 both mean the default framebuffer, so they count as the back
    // buffer even if their contexts differ.
    if (onlyBackBuffer && !(m_BoundFramebuffer == m_BackBufferFramebuffer || (m_BoundFramebuffer.name == 0 && m_BackBufferFramebuffer.name == 0)))
        return;
    const bool noColors[kMaxSupportedRenderTargets] = {};
    InvalidateAttachments(noColors, true, separateStencil);
}

// Drops assumptions about GL's state after something else may have changed it. The bound
// framebuffer is read back from the layer, and the default rectangles make the next BindSetup send
// any requested rectangle that differs from them.
void GLFramebufferBinder::InvalidateState()
{
    m_BindingPending = true;
    m_BoundFramebuffer = m_Layer.GetBoundFramebuffer(0);
    m_SentViewport = RectInt();
    m_SentScissor = RectInt();
}

// Brings the targets back when this context becomes current, replacing whichever of the bound and
// requested setups was lost in the meantime.
void GLFramebufferBinder::OnContextActivated()
{
    // Before the binding below: the purge leaves the draw binding to it.
    PurgePendingDeletions();
    InvalidateState();
    // Both setups survived, and the pending flag set above is enough to have the request bound
    // again.
    if (m_BoundValid && m_RequestedValid)
        return;
    if (m_BoundValid)
    {
        // The request was lost but the bound targets live on, so just the request falls back to
        // the back buffer.
        SetRenderTargets(m_BackBuffer, m_BackBufferFramebuffer);
    }
    else if (m_RequestedValid)
    {
        BindSetup(1);
    }
    else
    {
        // Binding comes first because SetRenderTargets starts by invalidating marked contents of
        // m_Bound, which should already be the back buffer by then.
        BindSetup(0);
        SetRenderTargets(m_BackBuffer, m_BackBufferFramebuffer);
    }
}

namespace
{
// Whether a framebuffer attaches one of a surface's objects.
bool KeyUses(const GLFramebufferKey& key, uint32_t texture, uint32_t renderbuffer, uint32_t stencilRenderbuffer)
{
    // Zero names are skipped because 0 in a key means that nothing is attached. Without that, a
    // surface with no texture would match the framebuffers that attach renderbuffers.
    if (key.hasDepth &&
        ((texture != 0 && key.depthTexture == texture) || (renderbuffer != 0 && key.depthRenderbuffer == renderbuffer) ||
            (stencilRenderbuffer != 0 && key.depthStencilRenderbuffer == stencilRenderbuffer)))
        return true;
    for (uint32_t i = 0; i < key.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
        if ((texture != 0 && key.colorTexture[i] == texture) || (renderbuffer != 0 && key.colorRenderbuffer[i] == renderbuffer))
            return true;
    return false;
}
}

// Deletes the framebuffers that use the surface and moves rendering off it at once, so this
// context has to be current. Returns true when the surface was among the requested targets.
bool GLFramebufferBinder::DestroySurface(const RenderSurfaceBase* surface)
{
    if (surface != nullptr && !surface->backBuffer)
    {
        const GLRenderSurface* gl = static_cast<const GLRenderSurface*>(surface);
        const uint32_t texture = uint32_t(gl->textureID);
        const uint32_t renderbuffer = gl->renderbuffer;
        const uint32_t stencil = gl->stencilRenderbuffer;
        DeleteFramebuffersWhere([&](const GLFramebufferKey& key) { return KeyUses(key, texture, renderbuffer, stencil); });
    }
    // Deleting a bound framebuffer bound its fallback.
    m_BoundFramebuffer = m_Layer.GetBoundFramebuffer(0);
    // Validity is settled before RefindRequestedFramebuffer runs; otherwise a setup that holds the
    // dying surface would get a new framebuffer around it.
    const bool requested = m_RequestedValid && SetupHolds(m_Requested, surface);
    if (requested)
        m_RequestedValid = false;
    if (m_BoundValid && SetupHolds(m_Bound, surface))
        m_BoundValid = false;
    RefindRequestedFramebuffer();
    // Rendering goes on into the back buffer.
    if (m_BoundValid && m_RequestedValid)
        return requested;
    // The request does not hold the surface, so it is bound in place of the lost targets, with the
    // framebuffer just found again if the old one was deleted.
    if (!m_BoundValid && m_RequestedValid)
    {
        BindSetup(1);
        return requested;
    }
    if (!m_BoundValid)
        BindSetup(0);
    // Reached when the request is gone. A surface that was both bound and requested gets here
    // after BindSetup(0), so the back buffer is bound and requested, and the result is true.
    SetRenderTargets(m_BackBuffer, m_BackBufferFramebuffer);
    return requested;
}

namespace
{
// Removes a surface from a setup's colour slots (the others keep their order) and
// from its depth; true when it was there.
bool RemoveFromSetup(RenderTargetSetup& setup, const RenderSurfaceBase* surface)
{
    bool removed = false;
    uint32_t kept = 0;
    const uint32_t count = ColorCountOf(setup);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (setup.color[i] == surface)
        {
            removed = true;
            continue;
        }
        // Removing B from A, B, C moves C into slot 1 and leaves a count of 2. The write position
        // never passes the read position, so no unread slot is overwritten.
        setup.color[kept++] = setup.color[i];
    }
    // Clears the freed tail so that no second pointer to a moved surface stays behind the new
    // count.
    for (uint32_t i = kept; i < count; ++i)
        setup.color[i] = nullptr;
    setup.colorCount = kept;
    if (setup.depth == surface)
    {
        setup.depth = nullptr;
        removed = true;
    }
    return removed;
}
}

// The deferred counterpart of DestroySurface: it makes no GL calls, so the context need not be
// current. Pointers to the surface leave both setups, and its GL names are copied into the pending
// lists for PurgePendingDeletions.
void GLFramebufferBinder::ForgetSurface(const RenderSurfaceBase* surface)
{
    if (RemoveFromSetup(m_Requested, surface))
        m_RequestedValid = false;
    if (RemoveFromSetup(m_Bound, surface))
        m_BoundValid = false;
    if (surface == nullptr || surface->backBuffer)
        return;
    const GLRenderSurface* gl = static_cast<const GLRenderSurface*>(surface);
    // Only what this context's framebuffers attach waits: the lists of a context
    // that is never activated again stay as small as its cache.
    const uint32_t texture = uint32_t(gl->textureID);
    const bool used = std::any_of(m_Framebuffers.begin(), m_Framebuffers.end(),
        [&](const auto& entry) { return KeyUses(entry.first, texture, gl->renderbuffer, gl->stencilRenderbuffer); });
    if (!used)
        return;
    if (gl->textureID != 0)
        m_PendingTextures.push_back(uint32_t(gl->textureID));
    if (gl->renderbuffer != 0)
        m_PendingRenderbuffers.push_back(gl->renderbuffer);
    // Stencil buffers share the list with the other renderbuffers, so the role of a queued name is
    // not recorded.
    if (gl->stencilRenderbuffer != 0)
        m_PendingRenderbuffers.push_back(gl->stencilRenderbuffer);
}

// Deletes the framebuffers whose surfaces were forgotten while the context was inactive. It needs
// the context current, and its caller has to set the draw binding afterwards, since the results of
// the deletions are ignored.
void GLFramebufferBinder::PurgePendingDeletions()
{
    for (uint32_t texture : m_PendingTextures)
        DeleteFramebuffersWhere([&](const GLFramebufferKey& key) { return KeyUses(key, texture, 0, 0); });
    // The name is tried as a colour or depth buffer and as a stencil buffer, because the list does
    // not say which it was.
    for (uint32_t renderbuffer : m_PendingRenderbuffers)
        DeleteFramebuffersWhere([&](const GLFramebufferKey& key) { return KeyUses(key, 0, renderbuffer, renderbuffer); });
    m_PendingTextures.clear();
    m_PendingRenderbuffers.clear();
    // Runs once after all deletions, so a framebuffer made again here cannot be deleted by a later
    // entry of the lists.
    RefindRequestedFramebuffer();
}

void GLFramebufferBinder::RefindRequestedFramebuffer()
{
    // A requested setup that only shared a dead surface's objects (an alias of its
    // storage) stays, with its framebuffer made again.
    if (m_RequestedFramebufferDeleted && m_RequestedValid)
        m_RequestedFramebuffer = FindOrCreateFramebuffer(m_Requested);
    // Cleared even when the request is no longer valid, so an old deletion cannot trigger a
    // rebuild for a later request.
    m_RequestedFramebufferDeleted = false;
}
