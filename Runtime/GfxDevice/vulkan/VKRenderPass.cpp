/*
 * Turns a render pass setup into a compact byte key, and such a key into a VkRenderPass that is
 * kept for reuse. BuildRenderPassKey asks the installed surface query for each attachment's format
 * and samples, so the query has to be set before keys are built. MakeCompatibleRenderPassKey then
 * optionally levels out the load operations. RenderPassCacheVK::Get looks the key up and, on a
 * miss, has CreateRenderPassFromKey decode it with no access to the setup, so both sides must
 * agree on every byte position.
 */
#include "Runtime/GfxDevice/vulkan/VKRenderPass.h"

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKRenderSurface.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

namespace
{
// Shared by the whole process and read without a lock, so it should be set before other threads
// build keys.
VKSurfaceKeyQuery s_SurfaceKeyQuery = nullptr;

// Rounds down, and gives 0 for both 0 and 1: 8 gives 3, 6 gives 2.
uint8_t Log2(uint32_t samples)
{
    uint8_t log = 0;
    while (samples > 1)
    {
        samples >>= 1;
        ++log;
    }
    return log;
}

// The results are the numeric values of VkAttachmentLoadOp (load 0, clear 1, don't care 2), so
// they can be cast back unchanged when the pass is made. Any other action counts as load.
uint8_t LoadOperation(uint32_t loadAction)
{
    return loadAction == kLoadActionClear ? 1 : (loadAction == kLoadActionDontCare ? 2 : 0);
}
}

void SetVKSurfaceKeyQuery(VKSurfaceKeyQuery query)
{
    s_SurfaceKeyQuery = query;
}

VKSurfaceKeyInfo GetVKSurfaceKeyInfo(const RenderSurfaceBase* surface)
{
    return s_SurfaceKeyQuery != nullptr && surface != nullptr ? s_SurfaceKeyQuery(surface) : VKSurfaceKeyInfo{};
}

bool BuildRenderPassKey(RenderPassKeyVK& key, const RenderPassSetup& setup)
{
    // Starts from a fresh key, so bytes not written below have the same values for equal setups,
    // and a refused setup leaves no half-filled key behind.
    key = RenderPassKeyVK();
    const size_t setupCount = setup.attachments.size();
    if (setupCount > RenderPassKeyVK::kMaxAttachments || setup.subPasses.size() > RenderPassKeyVK::kMaxSubpasses)
        return false;
    const bool canResolve = GetGraphicsCapsVK().hasMultiSampleAutoResolve;

    // Per setup attachment: its resolve target's index, or none.
    uint8_t resolveTarget[RenderPassKeyVK::kMaxAttachments];
    // The last subpass that writes each attachment as colour, or -1 when it has no resolve target
    // or is never written.
    int32_t lastWriter[RenderPassKeyVK::kMaxAttachments];
    uint32_t count = uint32_t(setupCount);
    for (size_t i = 0; i < setupCount; ++i)
    {
        resolveTarget[i] = RenderPassKeyVK::kNone;
        lastWriter[i] = -1;
        const RenderPassAttachment& attachment = setup.attachments[i];
        const VKSurfaceKeyInfo info = GetVKSurfaceKeyInfo(attachment.surface);
        uint8_t* record = key.Attachment(uint32_t(i));
        record[0] = uint8_t(info.format);
        const uint8_t load = LoadOperation(attachment.loadAction);
        // Depth and stencil share one load action, stored twice: bits 0-1 for colour or depth,
        // bits 2-3 for stencil. Clear gives 1 | 4 = 5.
        record[2] = uint8_t(load | (load << 2));
        if (attachment.storeAction == kStoreActionResolve || attachment.storeAction == kStoreActionDontCare)
            record[2] |= RenderPassKeyVK::kStoreDontCareBit;
        // The count the surface's image was made with (rounded up to a power of two).
        const uint32_t samples = uint32_t(ToVkSampleCount(int32_t(info.samples > 64 ? 64 : info.samples)));
        // Stored as a power of two: 4 samples become 2, and CreateRenderPassFromKey gets 4 back as
        // 1 << 2.
        record[1] = Log2(samples);
        const bool resolved = samples > 1 && canResolve && info.hasResolveTarget;
        if (resolved)
            record[1] |= RenderPassKeyVK::kResolvedBit;
        if (HasDepthAspect(info.format))
            record[1] |= RenderPassKeyVK::kDepthBit;
        // The arithmetic shift keeps the sign of the top four bits, so 0xF there becomes -1,
        // stored as 0xFF. CreateRenderPassFromKey reads none of bytes 3 to 5; they are only
        // carried in the key.
        record[3] = uint8_t(int8_t(int32_t(attachment.packedTarget) >> 28));
        record[4] = uint8_t(attachment.packedTarget & 0xFF);
        record[5] = uint8_t((attachment.packedTarget >> 8) & 0xFF);

        if (resolved && (attachment.storeAction == kStoreActionResolve || attachment.storeAction == kStoreActionStoreAndResolve))
        {
            if (count >= RenderPassKeyVK::kMaxAttachments)
            {
                key = RenderPassKeyVK();
                return false;
            }
            // Resolve targets are numbered after all the setup's attachments, so the setup's own
            // indices stay valid. With two attachments that both resolve, the targets are 2 and 3
            // and count ends at 4.
            const uint32_t target = count++;
            uint8_t* appended = key.Attachment(target);
            // The copy must come after the record is complete. The target keeps the format and
            // load operations of its source, but becomes single-sampled (sample bits 0) and is
            // always stored, even where the source's samples are dropped.
            memcpy(appended, record, RenderPassKeyVK::kAttachmentSize);
            appended[1] &= uint8_t(~(RenderPassKeyVK::kSampleBits | RenderPassKeyVK::kResolvedBit));
            appended[2] &= uint8_t(~RenderPassKeyVK::kStoreDontCareBit);
            appended[2] |= RenderPassKeyVK::kFlagBit;
            resolveTarget[i] = uint8_t(target);
        }
    }
    key.bytes[0] = uint8_t(count);
    key.bytes[RenderPassKeyVK::kSubpassCountAt] = uint8_t(setup.subPasses.size());

    // A negative or too large index means that the pass has no depth attachment.
    const bool hasDepth = setup.depthAttachmentIndex >= 0 && size_t(setup.depthAttachmentIndex) < setupCount;
    for (size_t s = 0; s < setup.subPasses.size(); ++s)
    {
        const RenderPassSubPass& subPass = setup.subPasses[s];
        if (subPass.colorAttachments.size() > RenderPassKeyVK::kMaxAttachments ||
            subPass.inputAttachments.size() > RenderPassKeyVK::kMaxAttachments)
        {
            key = RenderPassKeyVK();
            return false;
        }
        // Subpass record: byte 0 colour count, 1 input count, 2 depth bit 0x80 with the preserve
        // count in the low seven bits, from 3 colours, from 12 inputs, from 21 resolve targets,
        // from 30 preserved attachments, 39 depth index, 40 read-only depth. Each list has nine
        // bytes, so a larger kMaxAttachments would make the lists overlap.
        uint8_t* record = key.Subpass(uint32_t(s));
        record[0] = uint8_t(subPass.colorAttachments.size());
        for (size_t c = 0; c < subPass.colorAttachments.size(); ++c)
        {
            const int32_t index = subPass.colorAttachments[c];
            // An index of -1 becomes 255, which is beyond any attachment count and is decoded as
            // an unused slot.
            record[3 + c] = uint8_t(index);
            // Later subpasses overwrite earlier ones. A resolve happens at the end of its subpass,
            // so for an attachment written in subpasses 0 and 2 it must go with 2, or the later
            // drawing would be missing from it.
            if (index >= 0 && size_t(index) < setupCount && resolveTarget[index] != RenderPassKeyVK::kNone)
                lastWriter[index] = int32_t(s);
        }
        record[1] = uint8_t(subPass.inputAttachments.size());
        for (size_t c = 0; c < subPass.inputAttachments.size(); ++c)
            record[12 + c] = uint8_t(subPass.inputAttachments[c]);
        // The slots start empty because the last writer is known only after all subpasses have
        // been seen; the loop at the end fills them in.
        memset(record + 21, RenderPassKeyVK::kNone, RenderPassKeyVK::kMaxAttachments);
        // The low seven bits stay 0, so keys built here list no preserved attachments.
        record[2] = hasDepth ? 0x80 : 0;
        record[39] = hasDepth ? uint8_t(setup.depthAttachmentIndex) : RenderPassKeyVK::kNone;
        record[40] = subPass.flags != 0 ? 1 : 0;
    }
    // Every subpass uses the depth attachment when there is one, so the last subpass counts as its
    // last writer.
    if (hasDepth && resolveTarget[setup.depthAttachmentIndex] != RenderPassKeyVK::kNone && !setup.subPasses.empty())
        lastWriter[setup.depthAttachmentIndex] = int32_t(setup.subPasses.size()) - 1;
    // If attachment 1 resolves into 3 and is last written in subpass 2, byte 22 of that subpass's
    // record becomes 3.
    for (size_t c = 0; c < setupCount; ++c)
    {
        // Colour slot and attachment index coincide in the setups the engine builds.
        if (lastWriter[c] >= 0 && c < RenderPassKeyVK::kMaxAttachments)
            key.Subpass(uint32_t(lastWriter[c]))[21 + c] = resolveTarget[c];
    }
    return true;
}

// Vulkan ignores load and store operations when it decides whether render passes are compatible,
// so keys that differ only in their load operations can become equal here.
void MakeCompatibleRenderPassKey(RenderPassKeyVK& key)
{
    for (uint32_t i = 0; i < key.GetAttachmentCount(); ++i)
    {
        uint8_t* record = key.Attachment(i);
        // 0x0A is "don't care" for both load fields (2 | 2 << 2). Bits 6 and 7 are kept and bits 4
        // and 5 cleared, so a byte of 0x05 becomes 0x0A.
        record[2] = uint8_t((record[2] & 0xC0) | 0x0A);
    }
}

bool BuildCompatibleRenderPassKey(RenderPassKeyVK& key, const RenderPassSetup& setup)
{
    // The key is levelled out even when the build failed; only the returned value tells whether it
    // describes the setup.
    const bool built = BuildRenderPassKey(key, setup);
    MakeCompatibleRenderPassKey(key);
    return built;
}

VkRenderPass CreateRenderPassFromKey(VkDevice device, const RenderPassKeyVK& key)
{
    const uint32_t attachmentCount = key.GetAttachmentCount();
    const uint32_t subpassCount = key.GetSubpassCount();
    // The arrays below have fixed sizes, so counts beyond them are refused before anything is
    // decoded.
    if (attachmentCount > RenderPassKeyVK::kMaxAttachments || subpassCount > RenderPassKeyVK::kMaxSubpasses)
        return VK_NULL_HANDLE;

    VkAttachmentDescription attachments[RenderPassKeyVK::kMaxAttachments] = {};
    for (uint32_t i = 0; i < attachmentCount; ++i)
    {
        const uint8_t* record = key.Attachment(i);
        VkAttachmentDescription& description = attachments[i];
        description.format = VkFormat(record[0]);
        description.samples = VkSampleCountFlagBits(1u << (record[1] & RenderPassKeyVK::kSampleBits));
        description.loadOp = VkAttachmentLoadOp(record[2] & RenderPassKeyVK::kLoadBits);
        description.storeOp = (record[2] & RenderPassKeyVK::kStoreDontCareBit) != 0 ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
        description.stencilLoadOp = VkAttachmentLoadOp((record[2] & RenderPassKeyVK::kStencilLoadBits) >> 2);
        description.stencilStoreOp = description.storeOp;
        const VkImageLayout layout = (record[1] & RenderPassKeyVK::kDepthBit) != 0 ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL
                                                                                   : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // Equal initial and final layouts mean the pass makes no layout change of its own: an
        // image must already be in its attachment layout when the pass begins, and is still in it
        // afterwards.
        description.initialLayout = layout;
        description.finalLayout = layout;
    }
    // An index past the attachments, such as 255, or one whose format byte is 0 (undefined) turns
    // into an unused reference.
    auto reference = [&key, attachmentCount](uint8_t index) -> uint32_t {
        return index < attachmentCount && key.Attachment(index)[0] != 0 ? index : VK_ATTACHMENT_UNUSED;
    };
    auto isDepth = [&key, attachmentCount](uint8_t index) {
        return index < attachmentCount && (key.Attachment(index)[1] & RenderPassKeyVK::kDepthBit) != 0;
    };

    VkSubpassDescription subpasses[RenderPassKeyVK::kMaxSubpasses] = {};
    // The subpass descriptions point into these arrays, so they have to live until
    // vkCreateRenderPass returns and cannot move into the loop.
    VkAttachmentReference colors[RenderPassKeyVK::kMaxSubpasses][RenderPassKeyVK::kMaxAttachments];
    VkAttachmentReference inputs[RenderPassKeyVK::kMaxSubpasses][RenderPassKeyVK::kMaxAttachments];
    VkAttachmentReference resolves[RenderPassKeyVK::kMaxSubpasses][RenderPassKeyVK::kMaxAttachments];
    VkAttachmentReference depths[RenderPassKeyVK::kMaxSubpasses];
    uint32_t preserves[RenderPassKeyVK::kMaxSubpasses][RenderPassKeyVK::kMaxAttachments];
    for (uint32_t s = 0; s < subpassCount; ++s)
    {
        const uint8_t* record = key.Subpass(s);
        VkSubpassDescription& subpass = subpasses[s];
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        const uint32_t colorCount = record[0] < RenderPassKeyVK::kMaxAttachments ? record[0] : RenderPassKeyVK::kMaxAttachments;
        const uint32_t inputCount = record[1] < RenderPassKeyVK::kMaxAttachments ? record[1] : RenderPassKeyVK::kMaxAttachments;
        bool anyResolve = false;
        for (uint32_t c = 0; c < colorCount; ++c)
        {
            colors[s][c] = VkAttachmentReference{reference(record[3 + c]), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            const uint8_t target = record[21 + c];
            // Vulkan reads one resolve reference per colour slot when the array is given, so slots
            // without a target need an explicit unused entry. If no slot has a target, the array
            // is left out altogether.
            if (target == RenderPassKeyVK::kNone)
                resolves[s][c] = VkAttachmentReference{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            else
            {
                anyResolve = true;
                resolves[s][c] = VkAttachmentReference{reference(target),
                    isDepth(target) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            }
        }
        // Input attachments are read by shaders and so take the read-only layouts.
        for (uint32_t c = 0; c < inputCount; ++c)
            inputs[s][c] = VkAttachmentReference{reference(record[12 + c]),
                isDepth(record[12 + c]) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        depths[s] = VkAttachmentReference{(record[2] & 0x80) != 0 ? uint32_t(record[39]) : VK_ATTACHMENT_UNUSED,
            record[40] != 0 ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        uint32_t preserveCount = record[2] & 0x7F;
        if (preserveCount > RenderPassKeyVK::kMaxAttachments)
            preserveCount = RenderPassKeyVK::kMaxAttachments;
        for (uint32_t c = 0; c < preserveCount; ++c)
            preserves[s][c] = record[30 + c];
        subpass.colorAttachmentCount = colorCount;
        subpass.pColorAttachments = colors[s];
        subpass.inputAttachmentCount = inputCount;
        subpass.pInputAttachments = inputs[s];
        subpass.pResolveAttachments = anyResolve ? resolves[s] : nullptr;
        subpass.pDepthStencilAttachment = &depths[s];
        subpass.preserveAttachmentCount = preserveCount;
        subpass.pPreserveAttachments = preserves[s];
    }

    VkSubpassDependency dependencies[RenderPassKeyVK::kMaxSubpasses] = {};
    // Each subpass waits for the one before it: three subpasses give two dependencies, 0 to 1 and
    // 1 to 2.
    const uint32_t dependencyCount = subpassCount > 1 ? subpassCount - 1 : 0;
    for (uint32_t s = 1; s < subpassCount; ++s)
    {
        VkSubpassDependency& dependency = dependencies[s - 1];
        dependency.srcSubpass = s - 1;
        dependency.dstSubpass = s;
        dependency.srcStageMask = 0x600;
        dependency.dstStageMask = 0x180;
        dependency.srcAccessMask = 0x500;
        dependency.dstAccessMask = 0x210;
        // By region, a pixel area waits only for the same area of the previous subpass, which lets
        // tile-based GPUs keep the subpasses in tile memory.
        dependency.dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT;
    }

    VkRenderPassCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = attachmentCount;
    info.pAttachments = attachments;
    info.subpassCount = subpassCount;
    info.pSubpasses = subpasses;
    info.dependencyCount = dependencyCount;
    info.pDependencies = dependencyCount != 0 ? dependencies : nullptr;
    VkRenderPass pass = VK_NULL_HANDLE;
    const VkResult result = g_Vulkan.vkCreateRenderPass(device, &info, nullptr, &pass);
    // A refused pass is not reported; the null handle is not cached.
    return result == VK_SUCCESS ? pass : VK_NULL_HANDLE;
}

VkRenderPass RenderPassCacheVK::Get(const RenderPassKeyVK& key)
{
    if (key.GetAttachmentCount() == 0)
        return VK_NULL_HANDLE;
    // Held while the driver makes the pass, so two threads asking for the same new key get one
    // pass. The cache keeps ownership of the handle.
    MutexAutoLock lock(m_Mutex);
    auto found = m_Passes.find(key);
    if (found != m_Passes.end())
        return found->second;
    const VkRenderPass pass = CreateRenderPassFromKey(m_Device, key);
    // A refused pass is not kept: the next request asks the driver again.
    if (pass != VK_NULL_HANDLE)
        m_Passes.emplace(key, pass);
    return pass;
}

// Handles given out by Get are invalid afterwards, so the GPU must be done with them. The emptied
// map lets a later Get make passes anew.
void RenderPassCacheVK::Destroy()
{
    MutexAutoLock lock(m_Mutex);
    for (const auto& entry : m_Passes)
        g_Vulkan.vkDestroyRenderPass(m_Device, entry.second, nullptr);
    m_Passes.clear();
}

size_t RenderPassCacheVK::GetCount()
{
    // Another thread may be inserting in Get, so even reading the size takes the lock.
    MutexAutoLock lock(m_Mutex);
    return m_Passes.size();
}
