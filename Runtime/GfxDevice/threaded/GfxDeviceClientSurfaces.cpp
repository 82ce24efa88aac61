// Render surfaces and render targets through the client: each client record holds a
// record of the back end's own kind, and the back end is handed only its own records.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/ScalableBufferManager.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// Keeps client surface records paired with the back end's own records and routes surface, target
// and render-pass calls one of two ways. When not serializing, a call unwraps the client records
// to their real surfaces and goes straight to m_RealDevice; when serializing, it writes a command
// holding client record addresses and by-value arguments into the current queue. The active color,
// depth and count fields are updated on the client in both modes, so size and back-buffer queries
// need no round trip. Queued commands name records by address, so a record has to outlive the
// commands that mention it.
ClientRenderSurface* AsClientSurface(RenderSurfaceBase* surface)
{
    return static_cast<ClientRenderSurface*>(surface);
}

// The back end's record for a binding: its resolve surface is the back end's record of
// the client record's resolve surface.
RenderSurfaceBase* RealSurfaceForBinding(RenderSurfaceBase* surface)
{
    RenderSurfaceBase* real = RealSurfaceOf(surface);
    // The link is rewritten at each binding, so a resolve surface changed on the client record
    // since the last bind is picked up here.
    if (real != nullptr)
        real->resolveSurface = RealSurfaceOf(surface->resolveSurface);
    return real;
}
}

// Returns client records, not the back end's. Outside a pass an empty slot reads as the back
// buffer's color record, so null there means an index out of range or no back-buffer record.
RenderSurfaceBase* GfxDeviceClient::GetActiveRenderColorSurface(int index) const
{
    if (IsInsideRenderPass())
    {
        if (index < 0 || index >= GetActiveRenderTargetCount())
            return nullptr;
        // The slot goes through the current subpass to an index into the pass's attachments: with
        // colorAttachments {2, 0}, slot 0 gives attachments[2]. A negative or too large attachment
        // index gives null, not the back buffer.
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
        // Depth belongs to the whole pass, so the current subpass plays no part in the lookup,
        // unlike for color.
        const int32_t attachment = m_ActiveRenderPass.depthAttachmentIndex;
        return attachment >= 0 && size_t(attachment) < m_ActiveRenderPass.attachments.size()
            ? m_ActiveRenderPass.attachments[size_t(attachment)].surface
            : nullptr;
    }
    return m_ActiveDepth != nullptr ? m_ActiveDepth : m_BackBufferDepth;
}

int GfxDeviceClient::GetActiveRenderTargetCount() const
{
    // Inside a pass the count follows the current subpass and can change when the pass moves on to
    // the next one.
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
    // The flag is read from the client record even when the size came from the real one. A side of
    // 1001 at factor 0.5 gives 500.5 and becomes 501; rounding up also keeps a nonzero side at 1
    // or more for any positive factor.
    if ((record.flags & kSurfaceCreateDynamicScale) != 0)
        value = int(std::ceil(double(value) * double(factor)));
    return value;
}
}

// Creates the platform surface behind a client record. The description is a separate argument,
// though the callers in this file pass the record itself. Without a real record it returns false
// and leaves the failure flag unset.
bool CreateRealRenderSurface(GfxDevice& real, ClientRenderSurface& record, const RenderSurfaceBase& description, bool color, int format)
{
    if (record.realSurface == nullptr)
        return false;
    // The platform call gets only the real record and a format, so the description has to be in
    // that record before the call.
    CopyDescriptionToRealSurface(description, record.realSurface);
    const bool created = color ? real.CreateColorSurfacePlatform(record.realSurface, format)
                               : real.CreateDepthSurfacePlatform(record.realSurface, format);
    // Both records say so: a caller testing the client record learns of it.
    if (!created)
    {
        record.realSurface->flags |= kSurfaceCreateFailed;
        record.flags |= kSurfaceCreateFailed;
    }
    return created;
}

// Returns a usable client record in both modes. When serializing, the real half is left to the
// queued command, and the caller can already name the record in commands that follow it. The
// memory label has to match the one DeallocRenderSurface frees with.
RenderSurfaceBase* GfxDeviceClient::AllocRenderSurface(bool colorSurface)
{
    ClientRenderSurface* record = static_cast<ClientRenderSurface*>(MallocWithLabel(sizeof(ClientRenderSurface), 16, kMemGfxThread));
    InitBlankClientRenderSurface(*record, colorSurface);
    if (!m_Serializing)
    {
        record->realSurface = m_RealDevice != nullptr ? m_RealDevice->AllocRenderSurface(colorSurface) : nullptr;
        return record;
    }
    // The command names this one record by address, so playing it again would allocate for the
    // same record twice.
    MarkNotReplayable();
    PutCommand(kGfxCmdAllocRenderSurface);
    PutPointer(record);
    PutFlag(colorSurface);
    return record;
}

// While serializing the worker frees the record, after the commands that still name it.
void GfxDeviceClient::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    if (!m_Serializing)
    {
        // The real record goes first, because the only way to it here is the pointer inside the
        // client record freed below.
        if (RenderSurfaceBase* real = RealSurfaceOf(surface))
            if (m_RealDevice != nullptr)
                m_RealDevice->DeallocRenderSurface(real);
        FreeWithLabel(surface, kMemGfxThread);
        return;
    }
    MarkNotReplayable();
    PutCommand(kGfxCmdDeallocRenderSurface);
    PutPointer(surface);
}

void GfxDeviceClient::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    ClientRenderSurface* to = AsClientSurface(destination);
    const ClientRenderSurface* from = static_cast<const ClientRenderSurface*>(source);
    // Only the base part is assigned, so the destination keeps its own realSurface; assigning the
    // whole client record would leave two of them sharing one real surface. The two client fields
    // that should follow are copied by hand below.
    static_cast<RenderSurfaceBase&>(*to) = *from;
    to->handleValue = from->handleValue;
    to->contentState = from->contentState;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr && to->realSurface != nullptr && from->realSurface != nullptr)
            m_RealDevice->CopyRenderSurfaceDesc(to->realSurface, from->realSurface);
        return;
    }
    // The client half is already copied at this point; the command covers the matching copy
    // between the real records.
    PutCommand(kGfxCmdCopyRenderSurfaceDesc);
    PutPointer(destination);
    PutPointer(source);
}

bool GfxDeviceClient::HandsEyeSurfacesToVRDevice() const
{
    return m_RealDevice != nullptr && m_RealDevice->HandsEyeSurfacesToVRDevice();
}

// Picks out the surfaces whose creation and destruction go through OnRealDevice instead of the
// queue. Both the flag on the record and the real device's own answer are needed.
bool GfxDeviceClient::IsEyeSurfaceOfThisThread(const RenderSurfaceBase* surface) const
{
    return surface != nullptr && (surface->flags & kSurfaceCreateAllocatedByVRDevice) != 0 && HandsEyeSurfacesToVRDevice();
}

bool GfxDeviceClient::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int colorFormat)
{
    if (!m_Serializing)
        return m_RealDevice != nullptr && CreateRealRenderSurface(*m_RealDevice, *AsClientSurface(surface), *surface, true, colorFormat);
    // The lambda captures locals by reference and its result is returned, so this path reports the
    // real outcome of the creation, where the queued path below reports success in advance.
    if (IsEyeSurfaceOfThisThread(surface))
        return OnRealDevice([&](GfxDevice& real) {
            return CreateRealRenderSurface(real, *AsClientSurface(surface), *surface, true, colorFormat);
        });
    // Success until the worker says otherwise (the failure flag on the record).
    PutCommand(kGfxCmdCreateColorSurfacePlatform);
    PutPointer(surface);
    Put(uint32_t(colorFormat));
    // The description travels by value, so the command creates what was asked for at this moment
    // even if the caller changes the record afterwards.
    Put(*static_cast<const RenderSurfaceBase*>(surface));
    return true;
}

bool GfxDeviceClient::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int depthFormat)
{
    if (!m_Serializing)
        return m_RealDevice != nullptr && CreateRealRenderSurface(*m_RealDevice, *AsClientSurface(surface), *surface, false, depthFormat);
    if (IsEyeSurfaceOfThisThread(surface))
        return OnRealDevice([&](GfxDevice& real) {
            return CreateRealRenderSurface(real, *AsClientSurface(surface), *surface, false, depthFormat);
        });
    PutCommand(kGfxCmdCreateDepthSurfacePlatform);
    PutPointer(surface);
    Put(uint32_t(depthFormat));
    Put(*static_cast<const RenderSurfaceBase*>(surface));
    return true;
}

// Destroys the platform surface but frees neither record; that is left to DeallocRenderSurface.
// The client's bindings are brought up to date in both modes.
void GfxDeviceClient::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    if (!m_Serializing)
    {
        if (RenderSurfaceBase* real = RealSurfaceOf(surface))
            if (m_RealDevice != nullptr)
                m_RealDevice->DestroyRenderSurfacePlatform(real);
    }
    else if (IsEyeSurfaceOfThisThread(surface))
    {
        OnRealDevice([&](GfxDevice& real) {
            if (RenderSurfaceBase* record = RealSurfaceOf(surface))
                real.DestroyRenderSurfacePlatform(record);
        });
    }
    else if (surface != nullptr)
    {
        MarkNotReplayable();
        PutCommand(kGfxCmdDestroyRenderSurfacePlatform);
        PutPointer(surface);
    }
    // A bound surface that goes leaves the back buffer bound, as on the back ends.
    bool bound = m_ActiveDepth == surface;
    for (RenderSurfaceBase* active : m_ActiveColor)
        bound = bound || active == surface;
    if (bound)
    {
        // One match clears every slot, not just the matching one: if the surface sat in color slot
        // 1, slot 0 and depth are emptied too. The count becomes 1 for the back buffer's color.
        // This changes the client's view only and queues no command.
        for (RenderSurfaceBase*& active : m_ActiveColor)
            active = nullptr;
        m_ActiveDepth = nullptr;
        m_ActiveTargetCount = 1;
    }
}

void GfxDeviceClient::SetRenderSurfaceTextureID(RenderSurfaceBase* surface, TextureID previousTexture)
{
    ClientRenderSurface* record = AsClientSurface(surface);
    if (record == nullptr)
        return;
    if (!m_Serializing)
    {
        if (record->realSurface == nullptr || m_RealDevice == nullptr)
            return;
        // Only the previous texture is passed as an argument, so the rest of the record's current
        // state has to reach the real surface through its description. The queued path sends that
        // same description by value.
        CopyDescriptionToRealSurface(*record);
        m_RealDevice->SetRenderSurfaceTextureID(record->realSurface, previousTexture);
        return;
    }
    PutCommand(kGfxCmdSetRenderSurfaceTextureID);
    PutPointer(record);
    Put(uint32_t(previousTexture));
    Put(*static_cast<const RenderSurfaceBase*>(record));
}

// Writes the command and then the two addresses in a fixed order. Callers with further arguments,
// such as resolveKind, append them afterwards, so whatever reads the stream has to take the pair
// first.
void GfxDeviceClient::RecordSurfacePair(GfxCommand command, const RenderSurfaceBase* first, const RenderSurfaceBase* second)
{
    PutCommand(command);
    PutPointer(first);
    PutPointer(second);
}

void GfxDeviceClient::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ResolveColorSurface(RealSurfaceOf(source), RealSurfaceOf(destination), resolveKind);
        return;
    }
    RecordSurfacePair(kGfxCmdResolveColorSurface, source, destination);
    Put(int32_t(resolveKind));
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceBase* source, RenderSurfaceBase* destination, int resolveKind)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ResolveDepthIntoTexture(RealSurfaceOf(source), RealSurfaceOf(destination), resolveKind);
        return;
    }
    RecordSurfacePair(kGfxCmdResolveDepthIntoTexture, source, destination);
    Put(int32_t(resolveKind));
}

void GfxDeviceClient::DiscardContents(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    // Updated on the client at once in both modes. With the state at 0, SetRenderTargetsImpl no
    // longer marks the record as unbound content when it leaves its slot.
    AsClientSurface(surface)->contentState = 0;
    surface->loadAction = kLoadActionDontCare;
    if (!m_Serializing)
    {
        if (RenderSurfaceBase* real = RealSurfaceOf(surface))
            if (m_RealDevice != nullptr)
                m_RealDevice->DiscardContents(real);
        return;
    }
    PutCommand(kGfxCmdDiscardContents);
    PutPointer(surface);
}

void GfxDeviceClient::GenerateMips(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    if (!m_Serializing)
    {
        if (RenderSurfaceBase* real = RealSurfaceOf(surface))
            if (m_RealDevice != nullptr)
                m_RealDevice->GenerateMips(real);
        return;
    }
    PutCommand(kGfxCmdGenerateMips);
    PutPointer(surface);
}

void GfxDeviceClient::SetColorSurfaceInUse(RenderSurfaceBase* surface, bool inUse)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetColorSurfaceInUse(RealSurfaceOf(surface), inUse);
        return;
    }
    PutCommand(kGfxCmdSetColorSurfaceInUse);
    PutPointer(surface);
    PutFlag(inUse);
    SubmitCommands();
}

void GfxDeviceClient::SetDepthSurfaceInUse(RenderSurfaceBase* surface, bool inUse)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetDepthSurfaceInUse(RealSurfaceOf(surface), inUse);
        return;
    }
    PutCommand(kGfxCmdSetDepthSurfaceInUse);
    PutPointer(surface);
    PutFlag(inUse);
    SubmitCommands();
}

void GfxDeviceClient::SetColorSurfaceSampling(RenderSurfaceBase* surface, int filter, int wrap, int anisotropy, float mipBias)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetColorSurfaceSampling(RealSurfaceOf(surface), filter, wrap, anisotropy, mipBias);
        return;
    }
    PutCommand(kGfxCmdSetColorSurfaceSampling);
    PutPointer(surface);
    // The integers travel as 32-bit unsigned words. A negative value keeps its bits, so -1 is
    // written as 0xFFFFFFFF and a cast back to int recovers it.
    Put(uint32_t(filter));
    Put(uint32_t(wrap));
    Put(uint32_t(anisotropy));
    Put(mipBias);
    SubmitCommands();
}

void GfxDeviceClient::SetDepthSurfaceSampling(RenderSurfaceBase* surface, int view, int filter, int wrap, int anisotropy, float mipBias)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetDepthSurfaceSampling(RealSurfaceOf(surface), view, filter, wrap, anisotropy, mipBias);
        return;
    }
    PutCommand(kGfxCmdSetDepthSurfaceSampling);
    PutPointer(surface);
    Put(uint32_t(view));
    Put(uint32_t(filter));
    Put(uint32_t(wrap));
    Put(uint32_t(anisotropy));
    Put(mipBias);
    SubmitCommands();
}

void GfxDeviceClient::ScaleRenderSurface(RenderSurfaceBase* surface, float widthFactor, float heightFactor)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->ScaleRenderSurface(RealSurfaceOf(surface), widthFactor, heightFactor);
        return;
    }
    PutCommand(kGfxCmdScaleRenderSurface);
    PutPointer(surface);
    Put(widthFactor);
    Put(heightFactor);
    SubmitCommands();
}

void GfxDeviceClient::SetMultisampleSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetMultisampleSurfaceFlags(RealSurfaceOf(surface), flags);
        return;
    }
    PutCommand(kGfxCmdSetMultisampleSurfaceFlags);
    // The address is widened to 64 bits and packed with the flags into one record, so the field's
    // width does not depend on the platform's pointer size.
    Put(GfxNameRecord{uint64_t(reinterpret_cast<uintptr_t>(surface)), flags, 0}, 8);
}

void GfxDeviceClient::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->SetBackBufferColorDepthSurface(RealSurfaceOf(color), RealSurfaceOf(depth));
    }
    else
    {
        RecordSurfacePair(kGfxCmdSetBackBufferColorDepthSurface, color, depth);
        SubmitCommands();
    }
    // The client's records keep pointing at the back end's own back-buffer records.
    for (const auto& [record, given] : {std::pair{m_BackBufferColor, color}, std::pair{m_BackBufferDepth, depth}})
    {
        // A missing half is skipped, leaving that client record as it was; the call or command
        // above has still passed both arguments on.
        if (record == nullptr || given == nullptr)
            continue;
        // Assigning only the base part keeps record->realSurface. It also overwrites
        // resolveSurface and backBuffer with the given record's values, so both have to be set
        // again after the copy.
        static_cast<RenderSurfaceBase&>(*record) = *given;
        record->resolveSurface = nullptr;
        record->backBuffer = true;
    }
}

int GfxDeviceClient::GetCurrentTargetWidth() const
{
    const RenderSurfaceBase* record = GetActiveRenderColorSurface(0);
    // The scale factor is read at the time of the call, so the answer for a dynamically scaled
    // target follows the current scaling. Without any record the result is 0.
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
    // The cap keeps the loops below from reading more color slots than exist.
    const uint32_t count = std::min<uint32_t>(setup.colorCount, uint32_t(kMaxSupportedRenderTargets));
    // While the frame is timed, a record with content that leaves its slot holds it unbound.
    if (m_Stats.timing)
    {
        auto unbind = [](RenderSurfaceBase* surface) {
            if (surface != nullptr && AsClientSurface(surface)->contentState != 0)
                AsClientSurface(surface)->contentState = 3;
        };
        // This has to run before the slots are overwritten, since it compares old with new. Going
        // from {A, B} to {A}, A stays untouched, while B falls past the count and goes to state 3
        // if it had content. The comparison is per slot, so a surface that moves from slot 0 to
        // slot 1 is marked as well.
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
    // A mismatch is only logged and the binding goes ahead. The stored sides are compared without
    // dynamic scaling, and a back-buffer color record is exempt.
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

namespace
{
// A by-value snapshot of a back-buffer record. Comparing two of them catches both a switch to
// another record and new contents in the same one, which the pointer alone would not show. A
// missing record gives the default values, so missing before and after counts as unchanged.
struct BackBufferIdentity
{
    const RenderSurfaceBase* record = nullptr;
    TextureID textureID = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t samples = 0;
    uint32_t flags = 0;
    bool operator==(const BackBufferIdentity&) const = default;
};

BackBufferIdentity IdentityOfBackBuffer(const RenderSurfaceBase* real)
{
    if (real == nullptr)
        return BackBufferIdentity{};
    return BackBufferIdentity{real, real->textureID, real->width, real->height, real->samples, real->flags};
}
} // namespace

bool SetBackEndActiveDisplay(GfxDevice& device, int displayIndex)
{
    // Both snapshots have to be taken before the switch, because the back end may rewrite its
    // records in place. A change in either one is enough: if only the color width goes from 1920
    // to 1280, the result is true.
    const BackBufferIdentity colorBefore = IdentityOfBackBuffer(device.GetBackBufferColorSurface());
    const BackBufferIdentity depthBefore = IdentityOfBackBuffer(device.GetBackBufferDepthSurface());
    device.SetActiveDisplay(displayIndex);
    return !(IdentityOfBackBuffer(device.GetBackBufferColorSurface()) == colorBefore) ||
           !(IdentityOfBackBuffer(device.GetBackBufferDepthSurface()) == depthBefore);
}

RenderTargetSetup TranslateRenderTargets(const RenderTargetSetup& setup)
{
    // Starting from a copy lets everything except the surface pointers pass through unchanged and
    // leaves the caller's setup with its client records.
    RenderTargetSetup real = setup;
    // The count as the stream carries it, signed: none for 0 or less. Slots past it are
    // emptied rather than left holding client records the back end cannot read.
    const int32_t signedCount = int32_t(setup.colorCount);
    // For example, a stored count of 0xFFFFFFFF reads as -1 and clamps to 0, so every color slot
    // is emptied.
    const int32_t count = std::clamp(signedCount, 0, kMaxSupportedRenderTargets);
    for (int32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        real.color[i] = i < count ? RealSurfaceForBinding(setup.color[i]) : nullptr;
    real.depth = RealSurfaceForBinding(setup.depth);
    return real;
}

// ---- Render passes ----
// Devices without native passes (every device of this player) run the base's emulation
// on the client, which binds targets through SetRenderTargetsImpl. With native passes the
// pass travels whole (10184) or is given to the real device with its own records.

static_assert(sizeof(RenderPassAttachment) == 40, "a render-pass attachment is 40 bytes");

namespace
{
// The pass with the back end's records in place of the client's, each real record's
// resolve surface the back end's record of the client's resolve surface.
RenderPassSetup TranslateRenderPass(const RenderPassSetup& pass)
{
    RenderPassSetup real;
    // The subpasses own arrays, so they have to be constructed before the assignments below write
    // into them.
    real.subPasses.resize_initialized(pass.subPasses.size());
    for (size_t i = 0; i < pass.subPasses.size(); ++i)
    {
        real.subPasses[i].inputAttachments = pass.subPasses[i].inputAttachments;
        real.subPasses[i].colorAttachments = pass.subPasses[i].colorAttachments;
        real.subPasses[i].flags = pass.subPasses[i].flags;
    }
    real.attachments = pass.attachments;
    // Only the copy's pointers are swapped. The active pass keeps its client records, which the
    // active-surface queries hand out.
    for (RenderPassAttachment& attachment : real.attachments)
        attachment.surface = RealSurfaceForBinding(attachment.surface);
    real.depthAttachmentIndex = pass.depthAttachmentIndex;
    return real;
}
}

void GfxDeviceClient::PutIndexList(const dynamic_array<int32_t>& indices)
{
    // The list {2, 0} is written as a 64-bit count of 2 followed by 8 bytes of indices. An empty
    // list is a count of 0 with no indices after it.
    Put(uint64_t(indices.size()), 8);
    const uint32_t bytes = uint32_t(indices.size() * sizeof(int32_t));
    if (void* destination = m_CurrentQueue->GetWriteDataPointer(bytes, 4))
        if (bytes != 0)
            memcpy(destination, indices.data(), bytes);
}

void GfxDeviceClient::BeginRenderPassImpl()
{
    // NextSubPassImpl and EndRenderPassImpl test the same capability, so a pass that begins in the
    // base's emulation also continues and ends there.
    if (!GetGraphicsCaps().hasNativeRenderPass)
    {
        GfxDevice::BeginRenderPassImpl();
        return;
    }
    const RenderPassSetup& pass = m_ActiveRenderPass;
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->BeginRenderPass(TranslateRenderPass(pass));
        return;
    }
    // The stream has no field tags, so its order is the format: subpass count, then inputs, colors
    // and flags for each subpass, then attachment count, raw attachments and depth index. Any
    // change here has to be matched where the command is read.
    PutCommand(kGfxCmdBeginRenderPass);
    Put(uint64_t(pass.subPasses.size()), 8);
    for (const RenderPassSubPass& subPass : pass.subPasses)
    {
        PutIndexList(subPass.inputAttachments);
        PutIndexList(subPass.colorAttachments);
        Put(uint32_t(subPass.flags));
    }
    Put(uint64_t(pass.attachments.size()), 8);
    // Three attachments take 120 bytes. They are copied raw with their client surface pointers, so
    // translation to real records is left to the reading side.
    const uint32_t bytes = uint32_t(pass.attachments.size() * sizeof(RenderPassAttachment));
    if (void* destination = m_CurrentQueue->GetWriteDataPointer(bytes, 8))
        if (bytes != 0)
            memcpy(destination, pass.attachments.data(), bytes);
    Put(int32_t(pass.depthAttachmentIndex));
    SubmitCommands();
}

void GfxDeviceClient::NextSubPassImpl()
{
    if (!GetGraphicsCaps().hasNativeRenderPass)
    {
        GfxDevice::NextSubPassImpl();
        return;
    }
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->NextSubPass();
        return;
    }
    PutCommand(kGfxCmdNextSubPass);
    SubmitCommands();
}

void GfxDeviceClient::EndRenderPassImpl()
{
    if (!GetGraphicsCaps().hasNativeRenderPass)
    {
        GfxDevice::EndRenderPassImpl();
        return;
    }
    if (!m_Serializing)
    {
        if (m_RealDevice != nullptr)
            m_RealDevice->EndRenderPass();
        return;
    }
    PutCommand(kGfxCmdEndRenderPass);
    SubmitCommands();
}

// ---- Surface handles ----

void* GfxDeviceClient::CreateRenderSurfaceHandle()
{
    // This record uses a different memory label from AllocRenderSurface, so it has to be released
    // through ReleaseRenderSurfaceHandle and not DeallocRenderSurface.
    ClientRenderSurface* record = static_cast<ClientRenderSurface*>(MallocWithLabel(sizeof(ClientRenderSurface), 16, kMemGfxDevice));
    InitBlankClientRenderSurface(*record, true);
    return record;
}

// Ties a handle's client record to a back-end record, taking over that record's description. A
// null surface detaches the real record but leaves the last description in place.
void GfxDeviceClient::SetRenderSurfaceHandle(RenderSurfaceBase** slot, RenderSurfaceBase* surface, uint32_t value)
{
    if (slot == nullptr || *slot == nullptr)
        return;
    ClientRenderSurface* record = AsClientSurface(*slot);
    if (surface != nullptr)
        static_cast<RenderSurfaceBase&>(*record) = *surface;
    // The pointer is stored without taking ownership: ReleaseRenderSurfaceHandle frees the client
    // record and leaves this surface alone.
    record->realSurface = surface;
    record->handleValue = int32_t(value);
    record->contentState = 0;
}

// Frees at once instead of queuing a command, so no queued command may still name the record.
// Clearing the slot makes a second release through it do nothing.
void GfxDeviceClient::ReleaseRenderSurfaceHandle(RenderSurfaceBase** slot)
{
    if (slot == nullptr)
        return;
    if (*slot != nullptr)
        FreeWithLabel(*slot, kMemGfxDevice);
    *slot = nullptr;
}
