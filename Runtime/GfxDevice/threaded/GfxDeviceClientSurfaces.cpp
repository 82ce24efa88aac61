// Render surfaces and render targets through the client: each client record holds a
// record of the back end's own kind, and the back end is handed only its own records.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
ClientRenderSurface* AsClientSurface(RenderSurfaceBase* surface)
{
    return static_cast<ClientRenderSurface*>(surface);
}

// The back end's record for a binding: its resolve surface is the back end's record of
// the client record's resolve surface.
RenderSurfaceBase* RealSurfaceForBinding(RenderSurfaceBase* surface)
{
    RenderSurfaceBase* real = RealSurfaceOf(surface);
    if (real != nullptr)
        real->resolveSurface = RealSurfaceOf(surface->resolveSurface);
    return real;
}

bool CreateRealSurface(GfxDevice& real, ClientRenderSurface& record, bool color, int format)
{
    if (record.realSurface == nullptr)
        return false;
    CopyDescriptionToRealSurface(record);
    const bool created = color ? real.CreateColorSurfacePlatform(record.realSurface, format)
                               : real.CreateDepthSurfacePlatform(record.realSurface, format);
    if (!created)
        record.realSurface->flags |= kSurfaceCreateFailed;
    return created;
}
}

RenderSurfaceBase* GfxDeviceClient::AllocRenderSurface(bool colorSurface)
{
    ClientRenderSurface* record = static_cast<ClientRenderSurface*>(MallocWithLabel(sizeof(ClientRenderSurface), 16, kMemGfxThread));
    InitBlankClientRenderSurface(*record, colorSurface);
    record->realSurface = OnRealDevice([&](GfxDevice& real) { return real.AllocRenderSurface(colorSurface); });
    return record;
}

void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    if (RenderSurfaceBase* real = RealSurfaceOf(surface))
        OnRealDevice([&](GfxDevice& device) { device.DeallocRenderSurface(real); });
    FreeWithLabel(surface, kMemGfxThread);
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    ClientRenderSurface* to = AsClientSurface(destination);
    const ClientRenderSurface* from = static_cast<const ClientRenderSurface*>(source);
    static_cast<RenderSurfaceBase&>(*to) = *from;
    to->handleValue = from->handleValue;
    to->contentState = from->contentState;
    if (to->realSurface != nullptr && from->realSurface != nullptr)
        OnRealDevice([&](GfxDevice& real) { real.CopyRenderSurfaceDesc(to->realSurface, from->realSurface); });
}

bool GfxDeviceClient::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat)
{
    return OnRealDevice([&](GfxDevice& real) { return CreateRealSurface(real, *AsClientSurface(surface), true, colorFormat); });
}

bool GfxDeviceClient::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    return OnRealDevice([&](GfxDevice& real) { return CreateRealSurface(real, *AsClientSurface(surface), false, depthFormat); });
}

void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (RenderSurfaceBase* real = RealSurfaceOf(surface))
        OnRealDevice([&](GfxDevice& device) { device.DestroyRenderSurfacePlatform(real); });
    // A bound surface that goes leaves the back buffer bound, as on the back ends.
    bool bound = m_ActiveDepth == surface;
    for (RenderSurfaceBase* active : m_ActiveColor)
        bound = bound || active == surface;
    if (bound)
    {
        for (RenderSurfaceBase*& active : m_ActiveColor)
            active = nullptr;
        m_ActiveDepth = nullptr;
        m_ActiveTargetCount = 1;
    }
}

void GfxDeviceClient::SetRenderSurfaceTextureID(RenderSurfaceBase* surface, TextureID previousTexture)
{
    ClientRenderSurface* record = AsClientSurface(surface);
    if (record->realSurface == nullptr)
        return;
    OnRealDevice([&](GfxDevice& real) {
        CopyDescriptionToRealSurface(*record);
        real.SetRenderSurfaceTextureID(record->realSurface, previousTexture);
    });
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind)
{
    OnRealDevice([&](GfxDevice& real) { real.ResolveColorSurface(RealSurfaceOf(source), RealSurfaceOf(destination), resolveKind); });
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind)
{
    OnRealDevice([&](GfxDevice& real) { real.ResolveDepthIntoTexture(RealSurfaceOf(source), RealSurfaceOf(destination), resolveKind); });
}

void GfxDeviceClient::DiscardContents(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    AsClientSurface(surface)->contentState = 0;
    surface->loadAction = kLoadActionDontCare;
    if (RenderSurfaceBase* real = RealSurfaceOf(surface))
        OnRealDevice([&](GfxDevice& device) { device.DiscardContents(real); });
}

void GfxDeviceClient::GenerateMips(RenderSurfaceBase* surface)
{
    if (RenderSurfaceBase* real = RealSurfaceOf(surface))
        OnRealDevice([&](GfxDevice& device) { device.GenerateMips(real); });
}

void GfxDeviceClient::CopyTexture(TextureID source, TextureID destination)
{
    OnRealDevice([&](GfxDevice& real) { real.CopyTexture(source, destination); });
}

void GfxDeviceClient::CopyTextureSlice(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, TextureID destination,
    int destinationElement, int destinationMip, int destinationMipCount)
{
    OnRealDevice([&](GfxDevice& real) {
        real.CopyTextureSlice(source, sourceElement, sourceMip, sourceMipCount, destination, destinationElement, destinationMip,
            destinationMipCount);
    });
}

void GfxDeviceClient::CopyTextureRegion(TextureID source, int sourceElement, int sourceMip, int sourceMipCount, int sourceX,
    int sourceY, int width, int height, TextureID destination, int destinationElement, int destinationMip, int destinationMipCount,
    int destinationX, int destinationY)
{
    OnRealDevice([&](GfxDevice& real) {
        real.CopyTextureRegion(source, sourceElement, sourceMip, sourceMipCount, sourceX, sourceY, width, height, destination,
            destinationElement, destinationMip, destinationMipCount, destinationX, destinationY);
    });
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    OnRealDevice([&](GfxDevice& real) { real.SetBackBufferColorDepthSurface(RealSurfaceOf(color), RealSurfaceOf(depth)); });
    // The client's records keep pointing at the back end's own back-buffer records.
    for (const auto& [record, given] : {std::pair{m_BackBufferColor, color}, std::pair{m_BackBufferDepth, depth}})
    {
        if (record == nullptr || given == nullptr)
            continue;
        static_cast<RenderSurfaceBase&>(*record) = *given;
        record->resolveSurface = nullptr;
        record->backBuffer = true;
    }
}

RenderSurfaceBase* GfxDeviceClient::GetActiveRenderColorSurface(int index) const
{
    if (IsInsideRenderPass())
    {
        if (index < 0 || index >= GetActiveRenderTargetCount())
            return nullptr;
        const int32_t attachment = m_ActiveRenderPass.subPasses[size_t(m_CurrentSubPass)].colorAttachments[size_t(index)];
        return attachment >= 0 && size_t(attachment) < m_ActiveRenderPass.attachments.size()
            ? m_ActiveRenderPass.attachments[size_t(attachment)].surface
            : nullptr;
    }
    if (index < 0 || index >= kMaxSupportedRenderTargets)
        return nullptr;
    return m_ActiveColor[index] != nullptr ? m_ActiveColor[index] : m_BackBufferColor;
}

RenderSurfaceBase* GfxDeviceClient::GetActiveRenderDepthSurface() const
{
    if (IsInsideRenderPass())
    {
        const int32_t attachment = m_ActiveRenderPass.depthAttachmentIndex;
        return attachment >= 0 && size_t(attachment) < m_ActiveRenderPass.attachments.size()
            ? m_ActiveRenderPass.attachments[size_t(attachment)].surface
            : nullptr;
    }
    return m_ActiveDepth != nullptr ? m_ActiveDepth : m_BackBufferDepth;
}

int GfxDeviceClient::GetActiveRenderTargetCount() const
{
    if (IsInsideRenderPass())
        return int(m_ActiveRenderPass.subPasses[size_t(m_CurrentSubPass)].colorAttachments.size());
    return m_ActiveTargetCount;
}

namespace
{
// A record's side, or its real surface's when it has none; a dynamically scaled record
// scales it, rounding up.
int ClientTargetSide(const RenderSurfaceBase& record, int32_t RenderSurfaceBase::*side, float factor)
{
    int value = record.*side;
    const RenderSurfaceBase* real = static_cast<const ClientRenderSurface&>(record).realSurface;
    if (value == 0 && real != nullptr)
        value = real->*side;
    if ((record.flags & kSurfaceCreateDynamicScale) != 0)
        value = int(std::ceil(double(value) * double(factor)));
    return value;
}
}

int GfxDeviceClient::GetCurrentTargetWidth() const
{
    const RenderSurfaceBase* record = GetActiveRenderColorSurface(0);
    return record != nullptr ? ClientTargetSide(*record, &RenderSurfaceBase::width, GetScalableBufferManager().GetWidthScaleFactor()) : 0;
}

int GfxDeviceClient::GetCurrentTargetHeight() const
{
    const RenderSurfaceBase* record = GetActiveRenderColorSurface(0);
    return record != nullptr ? ClientTargetSide(*record, &RenderSurfaceBase::height, GetScalableBufferManager().GetHeightScaleFactor()) : 0;
}

bool GfxDeviceClient::IsCurrentTargetBackBuffer() const
{
    const RenderSurfaceBase* record = GetActiveRenderColorSurface(0);
    return record != nullptr && record->backBuffer;
}

void GfxDeviceClient::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    const uint32_t count = std::min<uint32_t>(setup.colorCount, uint32_t(kMaxSupportedRenderTargets));
    // While the frame is timed, a record with content that leaves its slot holds it unbound.
    if (m_Stats.timing)
    {
        auto unbind = [](RenderSurfaceBase* surface) {
            if (surface != nullptr && AsClientSurface(surface)->contentState != 0)
                AsClientSurface(surface)->contentState = 3;
        };
        for (uint32_t i = 0; i < uint32_t(kMaxSupportedRenderTargets); ++i)
            if (i >= count || setup.color[i] != m_ActiveColor[i])
                unbind(m_ActiveColor[i]);
        if (setup.depth != m_ActiveDepth)
            unbind(m_ActiveDepth);
    }
    m_ActiveTargetCount = int32_t(setup.colorCount);
    for (uint32_t i = 0; i < uint32_t(kMaxSupportedRenderTargets); ++i)
        m_ActiveColor[i] = i < count ? setup.color[i] : nullptr;
    m_ActiveDepth = setup.depth;
    const RenderSurfaceBase* color = m_ActiveColor[0];
    if (color != nullptr && !color->backBuffer && m_ActiveDepth != nullptr &&
        (color->width != m_ActiveDepth->width || color->height != m_ActiveDepth->height))
        LogMessage("Dimensions of color surface does not match dimensions of depth surface", 0, "", __LINE__, 1);
    if (m_Serializing)
    {
        // The worker hands the back end its own records (TranslateRenderTargets).
        PutCommand(kGfxCmdSetRenderTargets);
        Put(setup, 8);
        SubmitCommands();
        return;
    }
    m_RealDevice->SetRenderTargets(TranslateRenderTargets(setup));
}

RenderTargetSetup TranslateRenderTargets(const RenderTargetSetup& setup)
{
    RenderTargetSetup real = setup;
    const uint32_t count = std::min<uint32_t>(setup.colorCount, uint32_t(kMaxSupportedRenderTargets));
    for (uint32_t i = 0; i < count; ++i)
        real.color[i] = RealSurfaceForBinding(setup.color[i]);
    real.depth = RealSurfaceForBinding(setup.depth);
    return real;
}
