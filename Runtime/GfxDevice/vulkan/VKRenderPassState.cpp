/*
 * Decides when a Vulkan render pass really begins and ends in a command stream. SetRenderPass
 * stores a setup as a request, and the pass is begun later by EnsurePassBegun, or by SetRenderPass
 * or FinishPass when a waiting clear would otherwise be lost; until then a clear can be folded
 * into the load operations. BeginPass turns the setup into keys, a framebuffer and held
 * attachments; the ending methods close the pass, hand the attachments back and then generate
 * queued mips, in that order. In secondary mode the buffer being recorded is ended before a pass
 * command, and a new one is begun inside the pass. CaptureForJob and RestoreForJob copy this state
 * so that a job can go on recording in an open pass.
 */
#include "Runtime/GfxDevice/vulkan/VKRenderPassState.h"

#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// While this is null, mip requests are dropped: GeneratePendingMips empties its queue either way.
VKMipGenerator s_MipGenerator = nullptr;

// Render surface flags: automatic mips with more than one mip.
constexpr uint32_t kSurfaceAutoMips = 0x82;

// Compares the surfaces, their packed slice, mip and face, and the subpass lists. Load and store
// actions, clear values and depthAttachmentIndex are not compared, so two setups that differ only
// in those count as the same.
bool SameTargets(const RenderPassSetup& a, const RenderPassSetup& b)
{
    if (a.subPasses.size() != b.subPasses.size() || a.attachments.size() != b.attachments.size())
        return false;
    for (size_t s = 0; s < a.subPasses.size(); ++s)
    {
        const RenderPassSubPass& x = a.subPasses[s];
        const RenderPassSubPass& y = b.subPasses[s];
        if (x.flags != y.flags || x.colorAttachments.size() != y.colorAttachments.size() ||
            x.inputAttachments.size() != y.inputAttachments.size())
            return false;
        // The sizes are already known to be equal, and an index takes 4 bytes. The emptiness test
        // keeps a possibly null data pointer away from memcmp.
        if (!x.colorAttachments.empty() && memcmp(x.colorAttachments.data(), y.colorAttachments.data(), x.colorAttachments.size() * 4) != 0)
            return false;
        if (!x.inputAttachments.empty() && memcmp(x.inputAttachments.data(), y.inputAttachments.data(), x.inputAttachments.size() * 4) != 0)
            return false;
    }
    for (size_t i = 0; i < a.attachments.size(); ++i)
    {
        if (a.attachments[i].surface != b.attachments[i].surface || a.attachments[i].packedTarget != b.attachments[i].packedTarget)
            return false;
    }
    return true;
}

// The two setups must be different objects: the target's lists are emptied before the source's are
// read.
void CopySetup(RenderPassSetup& to, const RenderPassSetup& from)
{
    to.attachments.clear();
    for (const RenderPassAttachment& attachment : from.attachments)
        to.attachments.push_back(attachment);
    to.subPasses.clear();
    for (const RenderPassSubPass& subPass : from.subPasses)
    {
        RenderPassSubPass copy;
        for (int32_t index : subPass.colorAttachments)
            copy.colorAttachments.push_back(index);
        for (int32_t index : subPass.inputAttachments)
            copy.inputAttachments.push_back(index);
        copy.flags = subPass.flags;
        to.subPasses.push_back(copy);
    }
    to.depthAttachmentIndex = from.depthAttachmentIndex;
}

// A null surface counts as colour, so its clear value is read as a colour.
bool IsDepthSurface(const RenderSurfaceBase* surface)
{
    return surface != nullptr && !surface->colorSurface;
}

// The image is named by what the buffer records (the pass's framebuffer, its
// barriers): it stays alive until the buffer's fence has signalled.
void MarkUsedBy(VKImage& image, const VKCommandBuffer& commands)
{
    // The recorded value only rises, so a buffer with a lower fence value cannot shorten the life
    // a later one asked for.
    if (*image.GetLastUse() < commands.GetFenceValue())
        image.SetLastUse(commands.GetFenceValue());
}

// Sign-extends a field of the given width by moving it to the top of the word and shifting it back
// arithmetically. With 4 bits, 0xF becomes 0xF0000000 and then -1, while 0x5 stays 5. Bits above
// the field are dropped; the width must be 1 to 32, since 0 would shift by 32.
int32_t Signed(uint32_t value, uint32_t bits)
{
    const uint32_t shift = 32 - bits;
    return int32_t(value << shift) >> shift;
}
}

void SetVKMipGenerator(VKMipGenerator generator)
{
    s_MipGenerator = generator;
}

uint64_t RenderPassStateVK::NextKeyVersion()
{
    // One counter serves all states, so two of them never hold the same version for different
    // keys. Relaxed order is enough because only uniqueness matters. The first value given out is
    // 1, as fetch_add returns the old value.
    static std::atomic<uint64_t> s_Version{0};
    return s_Version.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Either cache may be null; BeginPass then finds no pass or no framebuffer and drops the request.
RenderPassStateVK::RenderPassStateVK(VKFramebufferCache* framebuffers, RenderPassCacheVK* renderPasses, bool secondary)
    : m_Framebuffers(framebuffers), m_RenderPasses(renderPasses), m_Secondary(secondary)
{
}

// Tells whether the requested pass matters even if nothing is drawn in it. Request bit 2 is a
// folded clear and is enough by itself. Bit 1 says the load actions were forced, and counts only
// if one of them is a clear.
bool RenderPassStateVK::HasWorkToBegin() const
{
    if (!m_PassRequested)
        return false;
    if ((m_RequestFlags & 2) != 0)
        return true;
    if ((m_RequestFlags & 1) == 0)
        return false;
    for (const RenderPassAttachment& attachment : m_Setup.attachments)
    {
        if (attachment.loadAction == kLoadActionClear)
            return true;
    }
    return false;
}

// Ends the pass with the operations it was begun with: the two zeros give EndRenderPass no other
// pass to choose. EndPass is the variant that revises the store operations.
void RenderPassStateVK::EndOpenPassPlainly(VKCommandBuffer& commands)
{
    if (!m_InsidePass)
        return;
    m_InsidePass = false;
    if (m_Secondary && commands.GetCurrent() != VK_NULL_HANDLE)
        commands.End();
    StepToLastSubpass(commands);
    commands.EndRenderPass(0, 0);
    if (m_Framebuffers != nullptr)
        m_Framebuffers->ReleaseSetup(&commands, m_Framebuffer);
    // The attachments go back to their recorded layouts before the mip generator runs, since it
    // works on the same images and outside the pass.
    ReleaseHeldAttachments(commands);
    GeneratePendingMips(commands);
}

void RenderPassStateVK::ReleaseHeldAttachments(VKCommandBuffer& commands)
{
    for (uint32_t i = 0; i < m_HeldCount; ++i)
        ReleaseAttachmentBinding(m_Held[i], commands);
    // With the count at zero a second call does nothing, so BeginPass can call this again after a
    // pass has ended.
    m_HeldCount = 0;
}

void RenderPassStateVK::SetRenderPass(VKCommandBuffer& commands, const RenderPassSetup& setup)
{
    // Setting the same targets again must not split the pass. Equal targets alone do not suffice,
    // because m_Setup outlives its pass: once that has ended, the same setup has to be requested
    // anew.
    if (SameTargets(setup, m_Setup) && (m_PassRequested || m_InsidePass))
        return;
    if (HasWorkToBegin())
    {
        // The replaced pass carries a clear: it is begun now so that the clear is not lost.
        EndOpenPassPlainly(commands);
        BeginPass(commands);
    }
    // A pass that is open here stays open until the new one is begun or FinishPass ends it. Until
    // then m_Setup describes the requested pass, while m_CurrentKey and m_Framebuffer still
    // describe the open one.
    CopySetup(m_Setup, setup);
    m_PassRequested = true;
    m_RequestFlags = 0;
    m_WaitingClear = WaitingClear{};
}

// Withdraws the request together with its waiting clear, which is then never performed. An open
// pass and m_Setup are left as they are.
void RenderPassStateVK::DropPending()
{
    m_PassRequested = false;
    m_RequestFlags = 0;
    m_WaitingClear = WaitingClear{};
}

void RenderPassStateVK::ForgetSetup()
{
    // During a pass nothing is forgotten, not even a newer request.
    if (m_InsidePass)
        return;
    DropPending();
    m_Setup = RenderPassSetup{};
}

// Without a request an open pass simply goes on. With one, the old pass must end first, as Vulkan
// passes cannot nest and BeginPass overwrites the state needed to end it.
void RenderPassStateVK::EnsurePassBegun(VKCommandBuffer& commands)
{
    if (!m_PassRequested)
        return;
    EndOpenPassPlainly(commands);
    BeginPass(commands);
}

// Requests the current setup again with one load action for all its attachments, even if its pass
// is already open, so the next EnsurePassBegun ends that pass and begins another. The slice
// outlasts the pass: BeginPass reads it without resetting it, and -1 gives the choice back to each
// attachment.
void RenderPassStateVK::ForceLoadActions(int32_t slice, uint32_t loadAction)
{
    m_PassRequested = true;
    m_Slice = slice;
    m_InPassClearsAllowed = true;
    for (RenderPassAttachment& attachment : m_Setup.attachments)
        attachment.loadAction = loadAction;
    m_RequestFlags |= 1;
}

// Turns a clear of the whole target into the load operation of the pass still to begin. False
// leaves the state untouched and means the clear was not taken. A second folded clear replaces the
// first one entirely.
bool RenderPassStateVK::TryFoldClear(uint32_t flags, const float color[4], uint32_t stencil, float depth)
{
    if (!m_PassRequested || m_Setup.attachments.empty() || m_Setup.attachments[0].surface == nullptr)
        return false;
    const RenderSurfaceBase& first = *m_Setup.attachments[0].surface;
    // Bits 20 to 27 of the packed target are the mip. The viewport must cover exactly that mip of
    // the first attachment: a surface 1024 wide at mip 2 needs a viewport at 0, 0 that is 1024 >>
    // 2 = 256 wide. The shift is capped at 31 because a larger one is undefined for a 32-bit
    // value.
    const uint32_t mip = (m_Setup.attachments[0].packedTarget >> 20) & 0xFF;
    const int32_t width = first.width >> (mip < 31 ? mip : 31);
    const int32_t height = first.height >> (mip < 31 ? mip : 31);
    if (m_Viewport.x != 0 || m_Viewport.y != 0 || m_Viewport.width != width || m_Viewport.height != height)
        return false;
    m_WaitingClear.flags = flags;
    memcpy(m_WaitingClear.color, color, sizeof(m_WaitingClear.color));
    m_WaitingClear.stencil = stencil;
    // Depth is reversed on the device, so a clear to 1.0 is kept as 0.0. BeginPass uses this value
    // as it is and must not flip it again.
    m_WaitingClear.depth = 1.0f - depth;
    m_WaitingClear.valid = true;
    m_RequestFlags |= 2;
    return true;
}

// The caller must have ended any open pass. m_InsidePass becomes true only when the pass was
// really begun, so callers cannot take a return from here as success.
void RenderPassStateVK::BeginPass(VKCommandBuffer& commands)
{
    ReleaseHeldAttachments(commands);
    bool folded = false;
    if ((m_RequestFlags & 2) != 0)
    {
        folded = true;
        // The waiting clear moves into the pass's own fields, because EndPass still needs its
        // flags after a new request may have filled m_WaitingClear again.
        m_PassClearFlags = m_WaitingClear.flags;
        memcpy(m_PassClearColor, m_WaitingClear.color, sizeof(m_PassClearColor));
        m_PassClearDepth = m_WaitingClear.depth;
        m_PassClearStencil = m_WaitingClear.stencil;
        m_WaitingClear = WaitingClear{};
        m_RequestFlags &= ~2u;
        for (RenderPassAttachment& attachment : m_Setup.attachments)
        {
            // Only attachments of a kind the clear names switch to clearing. After a colour-only
            // clear the depth attachment keeps its load action.
            const bool depth = IsDepthSurface(attachment.surface);
            if ((!depth && (m_PassClearFlags & kClearColor) != 0) || (depth && (m_PassClearFlags & kClearDepth) != 0))
                attachment.loadAction = kLoadActionClear;
        }
    }
    else
        m_PassClearFlags = 0;
    // The request is used up even if the pass cannot be begun below, so a refused setup is not
    // tried again until it is requested anew.
    m_PassRequested = false;

    RenderPassKeyVK compatible;
    // The framebuffer is made against the compatible pass. Vulkan ignores load and store
    // operations when it compares passes, so the same framebuffer also fits the full pass begun
    // below.
    const bool keyed = BuildCompatibleRenderPassKey(compatible, m_Setup);
    const VkRenderPass compatiblePass = keyed && m_RenderPasses != nullptr ? m_RenderPasses->Get(compatible) : VK_NULL_HANDLE;

    // The framebuffer of the setup's images; each image is put into its attachment
    // layout, which the pass keeps.
    VKRenderPassSetup attachments;
    m_MemorylessAttachments = 0;
    for (const RenderPassAttachment& attachment : m_Setup.attachments)
    {
        if (attachments.attachmentCount >= uint32_t(kVKMaxFramebufferViews))
            break;
        const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(attachment.surface);
        VKFramebufferAttachment& binding = attachments.attachments[attachments.attachmentCount++];
        binding.image = info.image;
        binding.resolveImage = info.resolveImage;
        // The low 20 bits are a signed slice and the top 4 a signed face. 0xF02FFFFF therefore
        // gives slice -1, mip 2 and face -1. A forced slice other than -1 replaces the packed one
        // for each attachment.
        binding.slice = m_Slice != -1 ? m_Slice : Signed(attachment.packedTarget & 0xFFFFF, 20);
        binding.mip = int32_t((attachment.packedTarget >> 20) & 0xFF);
        // A mip past the chain binds the last one (a framebuffer takes one mip a view).
        if (info.image != nullptr && binding.mip >= info.image->GetMips())
            binding.mip = info.image->GetMips() - 1;
        binding.face = Signed(attachment.packedTarget >> 28, 4);
        binding.storeAction = int32_t(attachment.storeAction);
        for (VKImage* image : {info.image, info.resolveImage})
        {
            if (image != nullptr)
                MarkUsedBy(*image, commands);
        }
        if (info.surface != nullptr)
        {
            // A render texture's surface binds its attachment: its own image moved to the
            // attachment layout, or the sub-range of its texture's image the pass renders
            // to held there (the image keeps its recorded layout); and what it resolves into.
            if (m_HeldCount < uint32_t(kVKMaxFramebufferViews))
            {
                AttachmentBindingVK& bound = m_Held[m_HeldCount++];
                BindSurfaceAttachment(bound, *info.surface, commands, binding.face, binding.slice, -1, binding.mip);
                // The bit is the attachment's index, not its slot in m_Held, because resolve
                // targets take slots too. For a resolved colour attachment followed by depth,
                // depth sits in slot 2 but sets bit 1. The count was already raised above, hence
                // the minus one.
                if (bound.memoryless != 0)
                    m_MemorylessAttachments |= 1u << (attachments.attachmentCount - 1);
            }
            if (info.resolveImage != nullptr && m_HeldCount < uint32_t(kVKMaxFramebufferViews))
                BindResolveAttachment(m_Held[m_HeldCount++], *info.surface, commands, binding.face, binding.slice, -1, binding.mip);
        }
        else
            BindDeviceImages(commands, info, binding);
        // Both bits of the mask must be set. The image is only queued, since its first levels are
        // not complete until the pass has ended.
        if (info.image != nullptr && attachment.surface != nullptr && (attachment.surface->flags & kSurfaceAutoMips) == kSurfaceAutoMips &&
            info.image->GetMips() > 1)
            m_PendingMips.push_back(info.image);
    }
    const VkFramebuffer framebuffer = compatiblePass != VK_NULL_HANDLE && m_Framebuffers != nullptr
        ? m_Framebuffers->GetFramebuffer(m_Framebuffer, &commands, attachments, compatiblePass, 0)
        : VK_NULL_HANDLE;

    // A setup too big for a key leaves the key empty, which yields no pass and so ends in the
    // early return below.
    BuildRenderPassKey(m_CurrentKey, m_Setup);
    m_KeyVersion = NextKeyVersion();
    m_CurrentRenderPass = m_RenderPasses != nullptr ? m_RenderPasses->Get(m_CurrentKey) : VK_NULL_HANDLE;
    m_CurrentSubpass = 0;
    // Without a pass or a framebuffer nothing can be begun: the pass is dropped.
    if (m_CurrentRenderPass == VK_NULL_HANDLE || framebuffer == VK_NULL_HANDLE)
    {
        ReleaseHeldAttachments(commands);
        // Nothing was rendered, so the mips queued above have nothing to be made from.
        m_PendingMips.clear();
        return;
    }

    VkClearValue clearValues[RenderPassKeyVK::kMaxAttachments] = {};
    uint32_t clearCount = 0;
    for (uint32_t i = 0; i < m_CurrentKey.GetAttachmentCount(); ++i)
    {
        // In both fields the value 1 means clear. Vulkan looks clear values up by attachment
        // index, so the array must reach the last clearing attachment: clears on 0 and 2 need
        // three entries. An operations byte of 0x04 counts as well, through its stencil field
        // alone.
        const uint8_t operations = m_CurrentKey.Attachment(i)[2];
        if ((operations & RenderPassKeyVK::kLoadBits) == 1 || ((operations & RenderPassKeyVK::kStencilLoadBits) >> 2) == 1)
            clearCount = i + 1;
    }
    // The key also counts resolve targets, which have no entry in the setup, so the index is
    // bounded by both.
    for (uint32_t i = 0; i < clearCount && i < m_Setup.attachments.size(); ++i)
    {
        const RenderPassAttachment& attachment = m_Setup.attachments[i];
        if (IsDepthSurface(attachment.surface))
        {
            // The folded depth was reversed by TryFoldClear; the attachment's own is reversed only
            // here.
            clearValues[i].depthStencil.depth = folded ? m_PassClearDepth : 1.0f - attachment.clear.depthStencil.depth;
            clearValues[i].depthStencil.stencil = folded ? m_PassClearStencil : attachment.clear.depthStencil.stencil;
        }
        else
            memcpy(clearValues[i].color.float32, folded ? m_PassClearColor : attachment.clear.color, sizeof(float) * 4);
    }
    VkRenderPassBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = m_CurrentRenderPass;
    info.framebuffer = framebuffer;
    info.renderArea.extent = VkExtent2D{m_Framebuffer.width, m_Framebuffer.height};
    info.clearValueCount = clearCount;
    info.pClearValues = clearCount != 0 ? clearValues : nullptr;
    // What was recorded before the pass sits in the open secondary buffer. It is closed so that
    // the begin comes after it, and a new buffer that inherits the pass and framebuffer takes the
    // draws.
    if (m_Secondary && commands.GetCurrent() != VK_NULL_HANDLE)
        commands.End();
    commands.BeginRenderPass(info, m_Secondary ? VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS : VK_SUBPASS_CONTENTS_INLINE);
    if (m_Secondary)
        commands.Begin(VKCommandBuffer::kSecondaryInRenderPass, m_CurrentRenderPass, framebuffer, 0);
    m_InsidePass = true;
}

// Readies the surface's own image first and then its resolve target. A texture's image is bound as
// a held sub-range and handed back when the pass ends; if no held slot is left, it is moved whole
// like the others.
void RenderPassStateVK::BindDeviceImages(VKCommandBuffer& commands, const VKSurfaceKeyInfo& info, const VKFramebufferAttachment& binding)
{
    for (int32_t which = 0; which < 2; ++which)
    {
        VKImage* image = which == 0 ? info.image : info.resolveImage;
        if (image == nullptr)
            continue;
        if ((which == 0 ? info.imageIsTexture : info.resolveIsTexture) && m_HeldCount < uint32_t(kVKMaxFramebufferViews))
        {
            BindImageAttachment(m_Held[m_HeldCount++], commands, *image, binding.face, binding.slice, binding.mip);
            continue;
        }
        // The back buffer's images (the swap chain's, its multisampled twin, its depth)
        // stay in their attachment layouts between passes; one that left it (for a copy)
        // comes back from the graphics stages and any that performed its accesses.
        const bool depth = HasDepthAspect(image->GetFormat());
        const VkImageLayout layout = depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        if (image->GetLayout() != layout)
            TransitionImage(commands, *image, layout, StagesPerformingAccess(VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, image->GetAccess()),
                depth ? VkPipelineStageFlags(VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT)
                      : VkPipelineStageFlags(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT));
    }
}

// The index must be the one right after the current subpass. Vulkan advances by a single step
// whatever is passed here, and StepToLastSubpass counts on the recorded value.
void RenderPassStateVK::NextSubpass(VKCommandBuffer& commands, int32_t index)
{
    if (!m_InsidePass)
        return;
    if (m_Secondary && commands.GetCurrent() != VK_NULL_HANDLE)
        commands.End();
    commands.NextSubpass();
    m_CurrentSubpass = index;
    if (m_Secondary)
        commands.Begin(VKCommandBuffer::kSecondaryInRenderPass, m_CurrentRenderPass, m_Framebuffer.framebuffer, uint32_t(index));
}

// The top bit of byte 2 in a subpass record says that the subpass uses depth, and byte 39 then
// holds the attachment's index. A subpass outside the key answers false.
bool RenderPassStateVK::SubpassHasDepth(int32_t subpass) const
{
    return subpass >= 0 && uint32_t(subpass) < m_CurrentKey.GetSubpassCount() && (m_CurrentKey.Subpass(uint32_t(subpass))[2] & 0x80) != 0;
}

// Vulkan allows a pass to end only in its last subpass. With three subpasses and the first one
// current, this steps twice and leaves m_CurrentSubpass at 2. An empty key gives -1 and no step.
void RenderPassStateVK::StepToLastSubpass(VKCommandBuffer& commands)
{
    const int32_t last = int32_t(m_CurrentKey.GetSubpassCount()) - 1;
    for (; m_CurrentSubpass < last; ++m_CurrentSubpass)
        commands.NextSubpass();
}

// Ends the pass once it is known what has to be kept. The answer is written into m_CurrentKey, and
// two passes made from it go to EndRenderPass: one with the final store operations, and one that
// also loads whatever was not cleared by a fold. The caller checks that a pass is open. The
// resolve mode counts only with override, the depth store action in either case.
void RenderPassStateVK::EndPass(VKCommandBuffer& commands, bool override, int32_t depthStore, int32_t resolveMode)
{
    m_InsidePass = false;
    m_KeyVersion = NextKeyVersion();
    if (m_Secondary && commands.GetCurrent() != VK_NULL_HANDLE)
        commands.End();
    StepToLastSubpass(commands);
    if (override && resolveMode != 0)
    {
        for (uint32_t i = 0; i < m_CurrentKey.GetAttachmentCount(); ++i)
        {
            uint8_t* record = m_CurrentKey.Attachment(i);
            if ((record[1] & RenderPassKeyVK::kResolvedBit) == 0)
                continue;
            // Both bits are cleared before the mode sets at most one of them. From 0x31, resolving
            // in the pass gives 0x11 and resolving after it 0x21; another mode leaves 0x01.
            record[2] = uint8_t((record[2] & ~(RenderPassKeyVK::kStoreDontCareBit | RenderPassKeyVK::kFlagBit)) |
                (resolveMode == kResolveInPass ? RenderPassKeyVK::kStoreDontCareBit : 0) |
                (resolveMode == kResolveAfterPass ? RenderPassKeyVK::kFlagBit : 0));
        }
    }
    // StepToLastSubpass has made the last subpass current, so its depth attachment is the one
    // changed. 0 stores depth and 3 discards it, through the low bit; other values leave the key's
    // choice alone.
    if (SubpassHasDepth(m_CurrentSubpass) && (depthStore == 0 || depthStore == 3))
    {
        const uint8_t depthIndex = m_CurrentKey.Subpass(uint32_t(m_CurrentSubpass))[39];
        // An index of kNone, 255, fails this test as well.
        if (depthIndex < m_CurrentKey.GetAttachmentCount())
        {
            uint8_t* record = m_CurrentKey.Attachment(depthIndex);
            record[2] = uint8_t((record[2] & ~RenderPassKeyVK::kStoreDontCareBit) | ((depthStore & 1) != 0 ? RenderPassKeyVK::kStoreDontCareBit : 0));
        }
    }
    const VkRenderPass finalPass = m_RenderPasses != nullptr ? m_RenderPasses->Get(m_CurrentKey) : VK_NULL_HANDLE;
    // Works on a copy, so m_CurrentKey keeps its load operations. Fields not covered by the folded
    // clear become 0, which means load: a depth record of 0x05 after a fold of depth without
    // stencil becomes 0x01. Without a fold m_PassClearFlags is 0, and even an attachment whose own
    // load action was a clear loads in this variant.
    RenderPassKeyVK variant = m_CurrentKey;
    for (uint32_t i = 0; i < variant.GetAttachmentCount(); ++i)
    {
        uint8_t* record = variant.Attachment(i);
        const bool depth = (record[1] & RenderPassKeyVK::kDepthBit) != 0;
        if ((!depth && (m_PassClearFlags & kClearColor) == 0) || (depth && (m_PassClearFlags & kClearDepth) == 0))
            record[2] &= uint8_t(~RenderPassKeyVK::kLoadBits);
        if (depth && (m_PassClearFlags & kClearStencil) == 0)
            record[2] &= uint8_t(~RenderPassKeyVK::kStencilLoadBits);
    }
    const VkRenderPass loading = m_RenderPasses != nullptr ? m_RenderPasses->Get(variant) : VK_NULL_HANDLE;
    commands.EndRenderPass(uint64_t(reinterpret_cast<uintptr_t>(finalPass)), uint64_t(reinterpret_cast<uintptr_t>(loading)));
    if (m_Framebuffers != nullptr)
        m_Framebuffers->ReleaseSetup(&commands, m_Framebuffer);
    ReleaseHeldAttachments(commands);
    GeneratePendingMips(commands);
}

void RenderPassStateVK::FinishPass(VKCommandBuffer& commands, bool override, int32_t depthStore, int32_t resolveMode)
{
    // What the open pass's bindings say: a memoryless surface's own image keeps nothing
    // past the pass.
    if (m_InsidePass && !m_PassRequested && m_MemorylessAttachments != 0)
    {
        bool endNow = false;
        // The memoryless bits are in the order of m_Setup, which describes the open pass only
        // while no newer request has replaced it. Asking to store the depth of a memoryless
        // attachment is one reason to end the pass now. The upper bound keeps the shift valid.
        if (depthStore == 0 && m_Setup.depthAttachmentIndex >= 0 && m_Setup.depthAttachmentIndex < 32)
            endNow = (m_MemorylessAttachments & (1u << m_Setup.depthAttachmentIndex)) != 0;
        // The other reason is a resolve mode of none or after the pass, when some subpass has an
        // entry other than kNone in bytes 21 to 29 of its record.
        for (uint32_t s = 0; s < m_CurrentKey.GetSubpassCount() && !endNow && (resolveMode == kResolveNone || resolveMode == kResolveAfterPass); ++s)
        {
            for (uint32_t c = 0; c < RenderPassKeyVK::kMaxAttachments; ++c)
                endNow = endNow || m_CurrentKey.Subpass(s)[21 + c] != RenderPassKeyVK::kNone;
        }
        if (endNow)
        {
            // With override false the resolve mode is ignored, so the 4 has no effect. The 3
            // discards depth.
            EndPass(commands, false, 3, 4);
            m_InPassClearsAllowed = false;
            return;
        }
    }
    // A requested pass that carries a clear is begun just to perform it, and is ended again right
    // below. A request without a clear stays pending.
    if (HasWorkToBegin())
    {
        EndOpenPassPlainly(commands);
        BeginPass(commands);
    }
    if (m_InsidePass)
        EndPass(commands, override, depthStore, resolveMode);
    m_InPassClearsAllowed = false;
}

// Unlike FinishPass, this does not begin a pending pass for its clear; the request is left
// waiting.
void RenderPassStateVK::EndPassDiscardDepth(VKCommandBuffer& commands)
{
    if (m_InsidePass)
        EndPass(commands, false, 3, 0);
}

// Clears part of the current subpass's attachments without leaving the pass. Nothing is recorded
// unless ForceLoadActions or a restored snapshot has allowed such clears and a pass is open.
void RenderPassStateVK::ClearInPass(VKCommandBuffer& commands, uint32_t flags, const float color[4], uint32_t stencil, float depth,
    const RectInt& rect)
{
    if (!m_InPassClearsAllowed || !m_InsidePass || commands.GetCurrent() == VK_NULL_HANDLE ||
        uint32_t(m_CurrentSubpass) >= m_CurrentKey.GetSubpassCount())
        return;
    const uint8_t* subpass = m_CurrentKey.Subpass(uint32_t(m_CurrentSubpass));
    // The worst case is nine colour attachments plus one entry for depth and stencil.
    VkClearAttachment clears[RenderPassKeyVK::kMaxAttachments + 1] = {};
    uint32_t count = 0;
    if ((flags & kClearColor) != 0)
    {
        for (uint32_t c = 0; c < subpass[0] && c < RenderPassKeyVK::kMaxAttachments; ++c)
        {
            VkClearAttachment& clear = clears[count++];
            clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            // Vulkan expects the position in the subpass's colour list here, not the attachment's
            // index in the key.
            clear.colorAttachment = c;
            memcpy(clear.clearValue.color.float32, color, sizeof(float) * 4);
        }
    }
    if ((flags & (kClearDepth | kClearStencil)) != 0 && (subpass[2] & 0x80) != 0 && subpass[39] < m_CurrentKey.GetAttachmentCount())
    {
        // The first byte of an attachment record is its format. Only aspects that the format has
        // may be named, so a stencil clear on a depth-only format adds no entry.
        const VkFormat format = VkFormat(m_CurrentKey.Attachment(subpass[39])[0]);
        VkImageAspectFlags aspect = 0;
        if ((flags & kClearDepth) != 0 && HasDepthAspect(format))
            aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
        if ((flags & kClearStencil) != 0 && HasStencilAspect(format))
            aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
        if (aspect != 0)
        {
            VkClearAttachment& clear = clears[count++];
            clear.aspectMask = aspect;
            clear.clearValue.depthStencil.depth = 1.0f - depth;
            clear.clearValue.depthStencil.stencil = stencil;
        }
    }
    if (count == 0)
        return;
    // Vulkan takes only a non-empty rectangle inside the render area: the rectangle is
    // cut to the attachments, and one with nothing inside them clears nothing.
    const int64_t left = std::max<int64_t>(rect.x, 0);
    const int64_t top = std::max<int64_t>(rect.y, 0);
    // The sum is made in 64 bits so that position plus width cannot overflow. For x = -10, a width
    // of 50 and a framebuffer 32 wide, left is 0 and right is min(40, 32) = 32.
    const int64_t right = std::min<int64_t>(int64_t(rect.x) + rect.width, m_Framebuffer.width);
    const int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, m_Framebuffer.height);
    if (right <= left || bottom <= top)
        return;
    VkClearRect cleared = {};
    cleared.rect.offset = VkOffset2D{int32_t(left), int32_t(top)};
    cleared.rect.extent = VkExtent2D{uint32_t(right - left), uint32_t(bottom - top)};
    cleared.baseArrayLayer = 0;
    cleared.layerCount = 1;
    g_Vulkan.vkCmdClearAttachments(commands.GetCurrent(), count, clears, 1, &cleared);
}

// Outside a pass the mips are made at once; inside one the image waits for the end. Only its
// address is queued, so it must stay alive until then.
void RenderPassStateVK::QueueMipGeneration(VKCommandBuffer& commands, VKImage& image)
{
    if (image.GetMips() <= 1)
        return;
    if (!m_InsidePass)
    {
        if (s_MipGenerator != nullptr)
            s_MipGenerator(commands, image);
        return;
    }
    for (VKImage* queued : m_PendingMips)
    {
        if (queued == &image)
            return;
    }
    m_PendingMips.push_back(&image);
}

void RenderPassStateVK::GeneratePendingMips(VKCommandBuffer& commands)
{
    // The same image may have been queued by the pass and by the device: once each.
    for (size_t i = 0; i < m_PendingMips.size(); ++i)
    {
        bool seen = false;
        // Only the first occurrence runs, in queue order: A, B, A generates A and then B.
        for (size_t j = 0; j < i && !seen; ++j)
            seen = m_PendingMips[j] == m_PendingMips[i];
        if (!seen && s_MipGenerator != nullptr)
            s_MipGenerator(commands, *m_PendingMips[i]);
    }
    m_PendingMips.clear();
}

// Leaves this state unchanged, and the pass stays its own to end. The snapshot shares the images
// and surfaces by pointer, so they must outlive the jobs that use it.
void RenderPassStateVK::CaptureForJob(JobSnapshot& snapshot) const
{
    snapshot.passRequested = m_PassRequested;
    snapshot.inPassClearsAllowed = m_InPassClearsAllowed;
    snapshot.viewport = m_Viewport;
    snapshot.framebuffer = m_Framebuffer;
    snapshot.currentRenderPass = m_CurrentRenderPass;
    snapshot.currentSubpass = m_CurrentSubpass;
    snapshot.currentKey = m_CurrentKey;
    snapshot.insidePass = m_InsidePass;
    snapshot.passClearFlags = m_PassClearFlags;
    memcpy(snapshot.passClearColor, m_PassClearColor, sizeof(m_PassClearColor));
    snapshot.passClearDepth = m_PassClearDepth;
    snapshot.passClearStencil = m_PassClearStencil;
    snapshot.pendingMips = m_PendingMips;
    snapshot.requestFlags = m_RequestFlags;
    snapshot.waitingClear = m_WaitingClear;
    snapshot.setup = m_Setup;
    snapshot.slice = m_Slice;
    snapshot.memorylessAttachments = m_MemorylessAttachments;
    // Null handles and no held attachments tell RestoreForJob and LeaveContinuedPass that there is
    // no pass to continue.
    snapshot.continuedPass = m_InsidePass ? m_CurrentRenderPass : VK_NULL_HANDLE;
    snapshot.continuedFramebuffer = m_InsidePass ? m_Framebuffer.framebuffer : VK_NULL_HANDLE;
    snapshot.heldCount = m_InsidePass ? m_HeldCount : 0;
    for (uint32_t i = 0; i < snapshot.heldCount; ++i)
        snapshot.held[i] = m_Held[i];
}

void RenderPassStateVK::RestoreForJob(VKCommandBuffer& commands, const JobSnapshot& snapshot, bool forJob)
{
    m_PassRequested = snapshot.passRequested;
    m_InPassClearsAllowed = snapshot.inPassClearsAllowed;
    m_Viewport = snapshot.viewport;
    m_Framebuffer = snapshot.framebuffer;
    m_CurrentRenderPass = snapshot.currentRenderPass;
    m_CurrentSubpass = snapshot.currentSubpass;
    m_CurrentKey = snapshot.currentKey;
    // The key may differ from the one this state had, so it gets a fresh version rather than one
    // already in use.
    m_KeyVersion = NextKeyVersion();
    m_InsidePass = snapshot.insidePass;
    m_PassClearFlags = snapshot.passClearFlags;
    memcpy(m_PassClearColor, snapshot.passClearColor, sizeof(m_PassClearColor));
    m_PassClearDepth = snapshot.passClearDepth;
    m_PassClearStencil = snapshot.passClearStencil;
    m_PendingMips = snapshot.pendingMips;
    m_RequestFlags = snapshot.requestFlags;
    m_WaitingClear = snapshot.waitingClear;
    m_Setup = snapshot.setup;
    m_Slice = snapshot.slice;
    m_MemorylessAttachments = snapshot.memorylessAttachments;
    // The bindings go to m_ContinuedHeld and not to m_Held, so ReleaseHeldAttachments does not
    // hand back here what the capturing state still holds.
    m_ContinuedHeldCount = snapshot.heldCount;
    for (uint32_t i = 0; i < snapshot.heldCount; ++i)
        m_ContinuedHeld[i] = snapshot.held[i];
    if (forJob)
    {
        // A job draws into what the pass already holds: it never clears again.
        m_PassClearFlags = 0;
        for (RenderPassAttachment& attachment : m_Setup.attachments)
            attachment.loadAction = kLoadActionLoad;
    }
    // The pass itself was begun by the capturing state; here only a secondary buffer that inherits
    // it is opened, at the subpass that was current.
    if (snapshot.insidePass && snapshot.continuedPass != VK_NULL_HANDLE)
        commands.Begin(VKCommandBuffer::kSecondaryInRenderPass, snapshot.continuedPass, snapshot.continuedFramebuffer,
            uint32_t(snapshot.currentSubpass));
}

// Steps out of the inherited pass for work that is not allowed inside one; ReenterContinuedPass is
// its counterpart. False means nothing was recorded and the pass is still open. Only subpass 0 can
// be left, because re-entry starts there.
bool RenderPassStateVK::LeaveContinuedPass(VKCommandBuffer& commands)
{
    if (!m_InsidePass || m_CurrentRenderPass == VK_NULL_HANDLE || m_Framebuffer.framebuffer == VK_NULL_HANDLE || m_CurrentSubpass != 0)
        return false;
    for (uint32_t i = 0; i < m_ContinuedHeldCount; ++i)
    {
        const AttachmentBindingVK& held = m_ContinuedHeld[i];
        // Vulkan does not accept undefined or preinitialized as the layout to move to, so such an
        // image could not be handed back. All bindings are tested before the first command is
        // recorded.
        if (held.image != nullptr && held.layout != held.image->GetLayout() &&
            (held.image->GetLayout() == VK_IMAGE_LAYOUT_UNDEFINED || held.image->GetLayout() == VK_IMAGE_LAYOUT_PREINITIALIZED))
            return false;
    }
    if (commands.GetCurrent() != VK_NULL_HANDLE)
        commands.End();
    // No pass to choose: the begin waiting in the stream keeps its own.
    commands.EndRenderPass(0, 0);
    for (uint32_t i = 0; i < m_ContinuedHeldCount; ++i)
    {
        const AttachmentBindingVK& held = m_ContinuedHeld[i];
        // The barrier comes after the pass has ended and returns the rendered sub-range to the
        // layout recorded for the image. Where the two already agree none is needed.
        if (held.image != nullptr && held.layout != held.image->GetLayout())
            TransitionImageRange(commands, *held.image, held.layout, held.access, held.image->GetLayout(), VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT,
                VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, held.face, held.slice, held.mip);
    }
    // The render pass, framebuffer and key are kept, as ReenterContinuedPass begins from them.
    m_InsidePass = false;
    return true;
}

void RenderPassStateVK::ReenterContinuedPass(VKCommandBuffer& commands)
{
    if (m_InsidePass || m_CurrentRenderPass == VK_NULL_HANDLE || m_Framebuffer.framebuffer == VK_NULL_HANDLE)
        return;
    for (uint32_t i = 0; i < m_ContinuedHeldCount; ++i)
    {
        const AttachmentBindingVK& held = m_ContinuedHeld[i];
        // Mirrors the barrier in LeaveContinuedPass, and must come before the begin because the
        // framebuffer expects the attachment layouts.
        if (held.image != nullptr && held.layout != held.image->GetLayout())
            TransitionImageRange(commands, *held.image, held.image->GetLayout(), held.image->GetAccess(), held.layout,
                VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, held.face, held.slice, held.mip);
    }
    // The same pass loading every attachment: compatible with the secondary buffers
    // the other jobs record for it.
    RenderPassKeyVK loading = m_CurrentKey;
    // What was drawn before leaving has to survive, so both load fields become 0: an operations
    // byte of 0x15 turns into 0x10, with its store bit kept.
    for (uint32_t i = 0; i < loading.GetAttachmentCount(); ++i)
        loading.Attachment(i)[2] &= uint8_t(~(RenderPassKeyVK::kLoadBits | RenderPassKeyVK::kStencilLoadBits));
    const VkRenderPass pass = m_RenderPasses != nullptr ? m_RenderPasses->Get(loading) : VK_NULL_HANDLE;
    VkRenderPassBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = pass != VK_NULL_HANDLE ? pass : m_CurrentRenderPass;
    info.framebuffer = m_Framebuffer.framebuffer;
    info.renderArea.extent = VkExtent2D{m_Framebuffer.width, m_Framebuffer.height};
    commands.BeginRenderPass(info, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    // The buffer may inherit m_CurrentRenderPass although the loading variant was begun, since the
    // two differ only in load operations and are therefore compatible.
    commands.Begin(VKCommandBuffer::kSecondaryInRenderPass, m_CurrentRenderPass, m_Framebuffer.framebuffer, 0);
    m_InsidePass = true;
}
