// Render surfaces, render targets and the render-pass emulation of the device base.
#include "Runtime/GfxDevice/GfxDevice.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/GfxDevice/internal/DeviceErrorLog.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace
{
// Constant-initialised: the shader runtime installs it from a static initialiser.
GfxGlobalTextureBinder s_GlobalTextureBinder = nullptr;
}

// NextSubPassImpl calls the binder to expose input attachments as global textures; while it is
// null, that step is skipped.
void SetGfxGlobalTextureBinder(GfxGlobalTextureBinder binder)
{
    s_GlobalTextureBinder = binder;
}

namespace
{
// Fills the fields that colour and depth surfaces share. It must run before the platform creation
// call, which receives only the surface and a format and so depends on the size, sample count and
// flags stored here.
void FinishNewSurface(RenderSurfaceBase* surface, TextureID texture, int width, int height, int samples,
    int depth, int dimension, uint32_t surfaceFlags)
{
    surface->textureID = texture;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->depth = depth;
    surface->flags = surfaceFlags;
    surface->dimension = dimension;
    surface->backBuffer = false;
    // Memoryless contents have no backing to load from or store to, so both actions become don't
    // care. If the device lacks support, the flag stays on the surface but the actions keep the
    // zero that AllocRenderSurface wrote.
    if ((surfaceFlags & kSurfaceCreateMemoryless) != 0 && GetGraphicsCaps().IsMemorylessSupported())
    {
        surface->loadAction = kLoadActionDontCare;
        surface->storeAction = kStoreActionDontCare;
    }
}

// The range of sub-passes that write an attachment, gathered by BeginRenderPassImpl. firstUse
// starts at INT32_MAX so that the first std::min takes over the real index; an attachment used in
// sub-passes 1 and 3 ends with firstUse 1 and lastUse 3.
struct AttachmentUse
{
    int32_t firstUse = INT32_MAX;
    int32_t lastUse = 0;
    bool readAsInput = false;
};

// Clear and don't care hold only up to the first use; afterwards the attachment carries results
// that must be loaded. With firstUse 1 and a clear action, sub-pass 1 clears and sub-pass 2 loads.
// Other actions pass through unchanged.
int32_t SubPassLoadAction(uint32_t action, const AttachmentUse& use, int32_t subPass)
{
    if (action == kLoadActionClear)
        return use.firstUse >= subPass ? kLoadActionClear : kLoadActionLoad;
    if (action == kLoadActionDontCare)
        return use.firstUse >= subPass ? kLoadActionDontCare : kLoadActionLoad;
    return int32_t(action);
}

// Don't care stays don't care only in the last sub-pass that uses the attachment and
// only when no sub-pass reads it as an input: any earlier sub-pass stores, because a
// later one loads what it wrote.
int32_t SubPassStoreAction(uint32_t action, const AttachmentUse& use, int32_t subPass)
{
    // Resolving is put off to EndRenderPassImpl, which reads the original action from the
    // attachment. The sub-passes therefore only store, which keeps the samples available for that
    // final resolve.
    if (action == kStoreActionStore || action == kStoreActionResolve || action == kStoreActionStoreAndResolve)
        return kStoreActionStore;
    if (action == kStoreActionDontCare)
        return (!use.readAsInput && subPass >= use.lastUse) ? kStoreActionDontCare : kStoreActionStore;
    return int32_t(action);
}
}

RenderSurfaceBase* GfxDevice::AllocRenderSurface(bool colorSurface)
{
    // The record size depends on the surface kind and comes from the device, so the whole record
    // is zeroed and not just the RenderSurfaceBase part. The kind must be stored afterwards,
    // because CopyRenderSurfaceDesc later derives the size from it.
    const size_t size = GetRenderSurfaceRecordSize(colorSurface);
    RenderSurfaceBase* surface = static_cast<RenderSurfaceBase*>(MallocWithLabel(size, 16, kMemGfxDevice, 0, "", __LINE__));
    memset(static_cast<void*>(surface), 0, size);
    surface->samples = 1;
    surface->colorSurface = colorSurface;
    return surface;
}

// Frees the record alone. What the platform created for the surface has to be released first, as
// DestroyRenderSurface does.
void GfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    FreeWithLabel(surface, kMemGfxDevice);
}

// A raw byte copy of the whole record, including texture id, flags and the backBuffer mark. The
// destination must have been allocated for the same kind as the source, since the length is taken
// from the source.
void GfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    memcpy(static_cast<void*>(destination), source, GetRenderSurfaceRecordSize(source->colorSurface));
}

RenderSurfaceBase* GfxDevice::CreateRenderColorSurface(TextureID texture, int width, int height, int samples, int depth,
    int dimension, int colorFormat, uint32_t surfaceFlags)
{
    RenderSurfaceBase* surface = AllocRenderSurface(true);
    FinishNewSurface(surface, texture, width, height, samples, depth, dimension, surfaceFlags);
    // A platform failure does not return null: the caller still gets a record, marked with
    // kSurfaceCreateFailed, and still has to destroy it.
    if (!CreateColorSurfacePlatform(surface, colorFormat))
        surface->flags |= kSurfaceCreateFailed;
    if (ShouldRegisterWithScalableBufferManager(surface))
        GetScalableBufferManager().RegisterSurface(surface);
    TellVRDeviceOfNewSurface(surface);
    return surface;
}

// Follows the same steps as the colour version, but with a record of the depth kind and the depth
// platform call.
RenderSurfaceBase* GfxDevice::CreateRenderDepthSurface(TextureID texture, int width, int height, int samples, int depth,
    int dimension, int depthFormat, uint32_t surfaceFlags)
{
    RenderSurfaceBase* surface = AllocRenderSurface(false);
    FinishNewSurface(surface, texture, width, height, samples, depth, dimension, surfaceFlags);
    if (!CreateDepthSurfacePlatform(surface, depthFormat))
        surface->flags |= kSurfaceCreateFailed;
    if (ShouldRegisterWithScalableBufferManager(surface))
        GetScalableBufferManager().RegisterSurface(surface);
    TellVRDeviceOfNewSurface(surface);
    return surface;
}

// Takes the caller's pointer by reference and nulls it after the free, so a second call with the
// same variable does nothing. Back-buffer surfaces are left alone and the pointer keeps its value.
void GfxDevice::DestroyRenderSurface(RenderSurfaceBase*& surface)
{
    if (surface == nullptr || surface->backBuffer)
        return;
    // Jobs still pending on the calling thread's device may refer to the surface, so they are
    // finished before anything is released. That device need not be the one this method runs on.
    if (GfxDevice* device = GetGfxDevice())
        device->SyncPendingJobs();
    // The buffer manager and the VR device are told while the record and its platform objects
    // still exist; after the next two calls the pointer would be dangling.
    if (ShouldRegisterWithScalableBufferManager(surface))
        GetScalableBufferManager().UnregisterSurface(surface, false);
    TellVRDeviceOfSurfaceRelease(surface);
    DestroyRenderSurfacePlatform(surface);
    DeallocRenderSurface(surface);
    surface = nullptr;
}

// The copy keeps the source's texture id and is not registered with the scalable buffer manager,
// unlike the variant below.
RenderSurfaceBase* CloneRenderSurface(GfxDevice& device, const RenderSurfaceBase* source)
{
    RenderSurfaceBase* surface = device.AllocRenderSurface(source->colorSurface);
    device.CopyRenderSurfaceDesc(surface, source);
    return surface;
}

RenderSurfaceBase* CloneRenderSurfaceWithTextureID(GfxDevice& device, TextureID texture, const RenderSurfaceBase* source)
{
    RenderSurfaceBase* surface = device.AllocRenderSurface(source->colorSurface);
    device.CopyRenderSurfaceDesc(surface, source);
    // The byte copy brought the source's id along. It is saved before being overwritten, because
    // SetRenderSurfaceTextureID needs the old id while the surface already holds the new one.
    const TextureID previous = surface->textureID;
    surface->textureID = texture;
    device.SetRenderSurfaceTextureID(surface, previous);
    if (ShouldRegisterWithScalableBufferManager(surface))
        GetScalableBufferManager().RegisterSurface(surface);
    return surface;
}

// Writes at most kMaxSupportedRenderTargets colour entries, so the caller's array needs that much
// room. Entries past the active count are left untouched, while the depth output is written on
// every call.
int GfxDevice::GetActiveRenderTargets(RenderSurfaceBase** outColor, RenderSurfaceBase** outDepth) const
{
    const int count = GetActiveRenderTargetCount();
    for (int i = 0; i < count && i < kMaxSupportedRenderTargets; ++i)
        outColor[i] = GetActiveRenderColorSurface(i);
    *outDepth = GetActiveRenderDepthSurface();
    return count;
}

// The size is taken from colour target 0 alone, so the result is 0 when no colour surface is bound
// there.
int GfxDevice::GetCurrentTargetWidth() const
{
    const RenderSurfaceBase* surface = GetActiveRenderColorSurface(0);
    return surface != nullptr ? surface->width : 0;
}

int GfxDevice::GetCurrentTargetHeight() const
{
    const RenderSurfaceBase* surface = GetActiveRenderColorSurface(0);
    return surface != nullptr ? surface->height : 0;
}

bool GfxDevice::IsCurrentTargetBackBuffer() const
{
    const RenderSurfaceBase* surface = GetActiveRenderColorSurface(0);
    return surface != nullptr && surface->backBuffer;
}

void GfxDevice::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    // The contents are copied into the device's existing records, so pointers to those records
    // stay valid. A null argument leaves its side unchanged.
    if (m_BackBufferColor != nullptr && color != nullptr)
    {
        CopyRenderSurfaceDesc(m_BackBufferColor, color);
        // The copy overwrote this mark with the source's value. It has to be set again, because
        // DestroyRenderSurface relies on it to spare the back buffer.
        m_BackBufferColor->backBuffer = true;
    }
    if (m_BackBufferDepth != nullptr && depth != nullptr)
    {
        CopyRenderSurfaceDesc(m_BackBufferDepth, depth);
        m_BackBufferDepth->backBuffer = true;
    }
}

bool GfxDevice::IsRenderTargetSizeSupported(int width, int height) const
{
    const int maximum = GetGraphicsCaps().maxRenderTextureSize;
    return width <= maximum && height <= maximum;
}

namespace
{
std::atomic<VRViewportFullTargetQuery> s_VRViewportFullTargetQuery{nullptr};
}

void SetVRViewportFullTargetQuery(VRViewportFullTargetQuery query)
{
    s_VRViewportFullTargetQuery.store(query, std::memory_order_release);
}

bool GfxDevice::IsViewportFullTarget() const
{
    // A query that answers true settles the matter. With no query, or an answer of false, the
    // plain comparison below decides.
    const VRViewportFullTargetQuery xr = s_VRViewportFullTargetQuery.load(std::memory_order_acquire);
    if (xr != nullptr && xr(*this))
        return true;
    const RectInt viewport = GetViewport();
    const int mip = m_Context.mipLevel;
    // Each mip level halves the size, with 1 as the floor: a 1024 wide target at mip 3 is 128
    // wide, and a 4 wide one gives 0, raised to 1.
    const int width = std::max(GetCurrentTargetWidth() >> mip, 1);
    const int height = std::max(GetCurrentTargetHeight() >> mip, 1);
    return viewport.x == 0 && viewport.y == 0 && viewport.width == width && viewport.height == height;
}

// All surfaces are checked before anything changes, so a rejected setup leaves the former targets
// and context as they were. Null colour entries and a null depth surface are accepted.
void GfxDevice::SetRenderTargets(const RenderTargetSetup& setup)
{
    for (uint32_t i = 0; i < setup.colorCount && i < uint32_t(kMaxSupportedRenderTargets); ++i)
    {
        if (setup.color[i] != nullptr && !setup.color[i]->colorSurface)
        {
            LogDeviceError("SetRenderTargets: Cannot set a depth surface as a color render target");
            return;
        }
    }
    if (setup.depth != nullptr && setup.depth->colorSurface)
    {
        LogDeviceError("SetRenderTargets: Cannot set a color surface as a depth render target");
        return;
    }
    // The face, mip level and slice go into the context ahead of the device call;
    // IsViewportFullTarget later reads the mip level from there.
    m_Context.stateChanged = true;
    m_Context.cubeFace = setup.cubeFace;
    m_Context.mipLevel = setup.mipLevel;
    m_Context.depthSlice = setup.depthSlice;
    SetRenderTargetsImpl(setup);
}

// Checks the whole setup, copies it into m_ActiveRenderPass and enters sub-pass 0. The setup is
// copied, so the caller's lists need not outlive the call. Each failed check logs and returns
// before the copy, leaving the previous pass state untouched.
void GfxDevice::BeginRenderPass(const RenderPassSetup& setup)
{
    if (setup.attachments.size() == 0)
    {
        LogDeviceError("BeginRenderPass: No attachments specified");
        return;
    }
    if (setup.subPasses.size() == 0)
    {
        LogDeviceError("BeginRenderPass: No subpasses specified");
        return;
    }
    int32_t referenceWidth = 0;
    int32_t referenceHeight = 0;
    int32_t referenceSamples = 0;
    for (size_t i = 0; i < setup.attachments.size(); ++i)
    {
        const RenderSurfaceBase* surface = setup.attachments[i].surface;
        if (surface == nullptr)
        {
            LogDeviceError("BeginRenderPass: Attachment surface == NULL");
            return;
        }
        // The first attachment with a non-zero size sets the reference. If attachment 0 is 0x0 and
        // attachment 1 is 1920x1080, the latter replaces it, and all later sized attachments must
        // match 1920x1080. Attachments of size 0 are not compared.
        if (i == 0 || referenceWidth == 0 || referenceHeight == 0)
        {
            referenceWidth = surface->width;
            referenceHeight = surface->height;
            referenceSamples = surface->samples;
            continue;
        }
        if (surface->width != 0 && surface->height != 0)
        {
            if (surface->width != referenceWidth || surface->height != referenceHeight)
            {
                const EngineString message = FormatString("BeginRenderPass: Attachment resolutions must match: (%dx%d) vs (%dx%d) in attachment %d",
                    referenceWidth, referenceHeight, surface->width, surface->height, int(i));
                LogDeviceError(message.c_str());
                return;
            }
            if (surface->samples != referenceSamples)
            {
                LogDeviceError("BeginRenderPass: Attachment AA sample counts must match");
                return;
            }
        }
    }
    // -1 means no depth attachment. The index is tested against the list before it is used, and
    // the later steps likewise treat an index outside the list as no depth.
    if (setup.depthAttachmentIndex != -1)
    {
        const int32_t index = setup.depthAttachmentIndex;
        if (index >= 0 && size_t(index) < setup.attachments.size() && setup.attachments[index].surface->colorSurface)
        {
            LogDeviceError("BeginRenderPass: Cannot use color surface as depth attachment");
            return;
        }
    }
    for (const RenderPassSubPass& subPass : setup.subPasses)
    {
        // Both range and kind are checked here, because BeginRenderPassImpl and NextSubPassImpl
        // index the attachment list with these values and do not test them again.
        for (int32_t index : subPass.colorAttachments)
        {
            if (index < 0 || size_t(index) >= setup.attachments.size() || !setup.attachments[index].surface->colorSurface)
            {
                LogDeviceError("BeginRenderPass: Cannot use depth surface as color attachment");
                return;
            }
        }
    }
    m_ActiveRenderPass.subPasses = setup.subPasses;
    m_ActiveRenderPass.attachments = setup.attachments;
    m_ActiveRenderPass.depthAttachmentIndex = setup.depthAttachmentIndex;
    // Must be set before BeginRenderPassImpl, which ends by starting the sub-pass this index
    // names. Any value other than -1 also marks the pass as open for NextSubPass and
    // EndRenderPass.
    m_CurrentSubPass = 0;
    BeginRenderPassImpl();
}

// Emulates a render pass with ordinary target switches. One walk over the sub-passes collects how
// each attachment is used, a second turns the pass-wide load and store actions into per-sub-pass
// ones, and then the first sub-pass starts.
void GfxDevice::BeginRenderPassImpl()
{
    const RenderPassSetup& pass = m_ActiveRenderPass;
    const int32_t subPassCount = int32_t(pass.subPasses.size());
    dynamic_array<AttachmentUse> uses(pass.attachments.size(), kMemTempAlloc);
    const int32_t depthIndex = pass.depthAttachmentIndex;
    if (depthIndex >= 0 && size_t(depthIndex) < uses.size())
    {
        // Depth is shared by the whole pass, so it counts as used from the first to the last
        // sub-pass. With three sub-passes its range is 0 to 2: a clear happens only in sub-pass 0,
        // and a don't care store only in sub-pass 2.
        uses[depthIndex].firstUse = 0;
        uses[depthIndex].lastUse = subPassCount - 1;
    }
    for (int32_t i = 0; i < subPassCount; ++i)
    {
        for (int32_t input : pass.subPasses[i].inputAttachments)
        {
            // Reading as input does not widen firstUse or lastUse; the flag alone makes
            // SubPassStoreAction keep the contents.
            if (input >= 0 && size_t(input) < uses.size())
                uses[input].readAsInput = true;
        }
        for (int32_t color : pass.subPasses[i].colorAttachments)
        {
            uses[color].firstUse = std::min(uses[color].firstUse, i);
            uses[color].lastUse = std::max(uses[color].lastUse, i);
        }
    }
    m_SubPassActions.resize_initialized(size_t(subPassCount));
    for (int32_t i = 0; i < subPassCount; ++i)
    {
        RenderPassSubPassActions& actions = m_SubPassActions[i];
        // The entries may still hold lists from an earlier pass, and the loop below appends, so
        // they are emptied first.
        actions.colorLoadActions.clear();
        actions.colorStoreActions.clear();
        for (int32_t color : pass.subPasses[i].colorAttachments)
        {
            const RenderPassAttachment& attachment = pass.attachments[color];
            actions.colorLoadActions.push_back(SubPassLoadAction(attachment.loadAction, uses[color], i));
            actions.colorStoreActions.push_back(SubPassStoreAction(attachment.storeAction, uses[color], i));
        }
        if (depthIndex >= 0 && size_t(depthIndex) < uses.size())
        {
            const RenderPassAttachment& depth = pass.attachments[depthIndex];
            actions.depthLoadAction = SubPassLoadAction(depth.loadAction, uses[depthIndex], i);
            actions.depthStoreAction = SubPassStoreAction(depth.storeAction, uses[depthIndex], i);
        }
        else
        {
            // Neutral values for a pass without depth; NextSubPassImpl reads them only when there
            // is a depth attachment.
            actions.depthLoadAction = kLoadActionLoad;
            actions.depthStoreAction = kStoreActionStore;
        }
    }
    NextSubPassImpl();
}

void GfxDevice::NextSubPass()
{
    if (m_CurrentSubPass == -1)
    {
        LogDeviceError("NextSubPass: Not inside a renderpass");
        return;
    }
    ++m_CurrentSubPass;
    if (size_t(m_CurrentSubPass) >= m_ActiveRenderPass.subPasses.size())
    {
        LogDeviceError("NextSubPass: Already at the last subpass");
        return;
    }
    NextSubPassImpl();
}

// Turns the current sub-pass into a RenderTargetSetup with its prepared actions, binds it, issues
// the clears and finally publishes the input attachments as textures.
void GfxDevice::NextSubPassImpl()
{
    const RenderPassSetup& pass = m_ActiveRenderPass;
    const RenderPassSubPass& subPass = pass.subPasses[m_CurrentSubPass];
    const RenderPassSubPassActions& actions = m_SubPassActions[m_CurrentSubPass];
    RenderTargetSetup setup;
    setup.colorCount = uint32_t(std::min<size_t>(subPass.colorAttachments.size(), kMaxSupportedRenderTargets));
    bool clearColor = false;
    ColorRGBAf clearValue;
    for (uint32_t i = 0; i < setup.colorCount; ++i)
    {
        const RenderPassAttachment& attachment = pass.attachments[subPass.colorAttachments[i]];
        setup.color[i] = attachment.surface;
        setup.colorLoadAction[i] = uint8_t(actions.colorLoadActions[i]);
        setup.colorStoreAction[i] = uint8_t(actions.colorStoreActions[i]);
        if (actions.colorLoadActions[i] == kLoadActionClear)
        {
            clearColor = true;
            clearValue = ColorRGBAf{attachment.clear.color[0], attachment.clear.color[1], attachment.clear.color[2], attachment.clear.color[3]};
        }
    }
    if (setup.colorCount > 0)
    {
        // One 32-bit word holds the slice in bits 0 to 19, the mip level in bits 20 to 27 and the
        // cube face in bits 28 to 31. 0x20300005 gives slice 5, mip 3 and face 2. The first colour
        // attachment decides for the whole setup.
        const uint32_t packed = pass.attachments[subPass.colorAttachments[0]].packedTarget;
        setup.depthSlice = int32_t(packed & 0xFFFFFu);
        setup.mipLevel = int32_t((packed >> 20) & 0xFFu);
        setup.cubeFace = int32_t(packed >> 28);
    }
    const bool hasDepth = pass.depthAttachmentIndex >= 0 && size_t(pass.depthAttachmentIndex) < pass.attachments.size();
    bool clearDepth = false;
    float depthValue = 1.0f;
    uint32_t stencilValue = 0;
    if (hasDepth)
    {
        const RenderPassAttachment& depth = pass.attachments[pass.depthAttachmentIndex];
        setup.depth = depth.surface;
        setup.depthLoadAction = uint8_t(actions.depthLoadAction);
        setup.depthStoreAction = uint8_t(actions.depthStoreAction);
        if (actions.depthLoadAction == kLoadActionClear)
        {
            clearDepth = true;
            depthValue = depth.clear.depthStencil.depth;
            stencilValue = depth.clear.depthStencil.stencil;
        }
    }
    // Depth is marked read-only only if the sub-pass has flags set and the pass really has a depth
    // attachment.
    setup.flags = (subPass.flags != 0 && hasDepth) ? (kRenderTargetFlagSubPass | kRenderTargetFlagReadOnlyDepth) : kRenderTargetFlagSubPass;
    // Binding comes before the clear because Clear works on the targets that are current.
    SetRenderTargets(setup);
    if (clearColor || clearDepth)
        Clear((clearColor ? kGfxClearColor : 0u) | (clearDepth ? kGfxClearDepthStencil : 0u), clearValue, depthValue, stencilValue);
    // Names are assigned by position in the sub-pass's input list and not by attachment index:
    // with inputs {3, 1}, name 0 gets attachment 3 and name 1 gets attachment 1. Inputs from the
    // ninth on are not bound.
    for (size_t j = 0; j < subPass.inputAttachments.size() && j < 8; ++j)
    {
        const int32_t input = subPass.inputAttachments[j];
        if (s_GlobalTextureBinder != nullptr)
            s_GlobalTextureBinder(m_FramebufferInputNames[j], pass.attachments[input].surface->textureID, kTexDim2D);
    }
}

void GfxDevice::EndRenderPass()
{
    if (m_CurrentSubPass == -1)
    {
        LogDeviceError("EndRenderPass: Not inside a renderpass");
        return;
    }
    EndRenderPassImpl();
    // Closes the pass only after the resolves; from here NextSubPass and a second EndRenderPass
    // log an error.
    m_CurrentSubPass = -1;
}

// Performs the resolves that the sub-passes replaced with plain stores. An attachment that cannot
// be resolved is logged and skipped, so the remaining ones are still handled.
void GfxDevice::EndRenderPassImpl()
{
    for (const RenderPassAttachment& attachment : m_ActiveRenderPass.attachments)
    {
        if (attachment.storeAction != kStoreActionResolve && attachment.storeAction != kStoreActionStoreAndResolve)
            continue;
        RenderSurfaceBase* surface = attachment.surface;
        if (surface == nullptr || surface->resolveSurface == nullptr)
        {
            LogDeviceError("Error: Attempting to resolve render surface with no resolve target specified.");
            continue;
        }
        // Resolving merges several samples per pixel, so a surface with a single sample has
        // nothing to merge.
        if (surface->samples < 2)
        {
            LogDeviceError("Error: Attempting to resolve a render surface that isn't antialiased.");
            continue;
        }
        if (surface->colorSurface)
            ResolveColorSurface(surface, surface->resolveSurface, int(attachment.storeAction));
        else
            ResolveDepthIntoTexture(surface, surface->resolveSurface, int(attachment.storeAction));
    }
}

// Mirrors both edges and sorts them, so a negative height also works. For height 100, y 10 and
// height 20 the edges are 90 and 70, giving y 70 and height 20. Parts below 0 are cut: y 90 and
// height 20 give edges 10 and -10, so y 0 and height 10.
RectInt FlipRectVerticallyInHeight(int height, const RectInt& rect)
{
    const int a = height - rect.y;
    const int b = height - (rect.y + rect.height);
    RectInt flipped = rect;
    flipped.y = std::max(std::min(a, b), 0);
    flipped.height = std::max(std::max(a, b) - flipped.y, 0);
    return flipped;
}

RectInt FlipRectVertically(const RenderSurfaceBase* surface, const RectInt& rect)
{
    // Only back buffers and surfaces created top-down need the flip; for others, and for null, the
    // rectangle comes back unchanged.
    if (surface == nullptr || (!surface->backBuffer && (surface->flags & kSurfaceCreateTopDown) == 0))
        return rect;
    return FlipRectVerticallyInHeight(surface->height, rect);
}
