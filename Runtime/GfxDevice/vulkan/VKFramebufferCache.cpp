/*
 * Builds Vulkan framebuffers on demand and shares them between passes that have the same views,
 * size, layer count and render pass. A request first empties the caller's setup, then turns each
 * attachment, and each resolve target in use, into a view that goes both into the setup's records
 * and into a lookup key. The map is searched with that key, and a miss creates and stores a new
 * framebuffer. The map owns the handles and setups only borrow them, so a view must be removed
 * here when it is destroyed.
 */
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"

#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKImage.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/threads/LogMessageOnce.h"
#include "Runtime/utilities/EngineString.h"

#include <cstring>
#include <tuple>

namespace
{
// Errors of the print-once log.
constexpr int32_t kLogErrorMode = 1;

// Writes the record only once a view is in hand, so on failure the slot stays as it was and can
// take the next attachment.
bool MakeRecord(const VKFramebufferAttachment& attachment, VKImage* image, VKImageViewRecord& record)
{
    if (image == nullptr)
        return false;
    const VkImageView view = image->GetView(0, attachment.face, attachment.slice, attachment.mip);
    if (view == VK_NULL_HANDLE)
        return false;
    record.image = image;
    record.view = view;
    record.mip = attachment.mip;
    record.layer = image->GetDimension() == kVKImageDimensionCube ? attachment.face : attachment.slice;
    record.flag = 0;
    return true;
}
}

bool VKFramebufferKey::operator<(const VKFramebufferKey& other) const
{
    // The map treats two keys as equal when neither is less, so each field that shapes the
    // framebuffer has to take part. Counts are equal past this point, so the loop below compares
    // the same number of views on both sides.
    if (std::tie(attachmentCount, width, height, renderPass) != std::tie(other.attachmentCount, other.width, other.height, other.renderPass))
        return std::tie(attachmentCount, width, height, renderPass) < std::tie(other.attachmentCount, other.width, other.height, other.renderPass);
    for (uint32_t i = 0; i < attachmentCount && i < uint32_t(kVKMaxFramebufferViews); ++i)
    {
        if (views[i] != other.views[i])
            return views[i] < other.views[i];
    }
    return layers < other.layers;
}

VKFramebufferCache::VKFramebufferCache(VkDevice device) : m_Device(device) {}

VKFramebufferCache::~VKFramebufferCache()
{
    for (const auto& entry : m_Framebuffers)
        g_Vulkan.vkDestroyFramebuffer(m_Device, entry.second, nullptr);
    m_Framebuffers.clear();
}

VkFramebuffer VKFramebufferCache::GetFramebuffer(VKFramebufferSetup& setup, VKCommandBuffer* commands, const VKRenderPassSetup& pass,
    VkRenderPass renderPass, int32_t)
{
    // Has to run before the setup is refilled, because it clears by the old count. It also means
    // each early return leaves a null framebuffer.
    ReleaseSetup(commands, setup);
    VKFramebufferKey key;
    memset(&key, 0, sizeof(key));
    key.renderPass = renderPass;
    const uint32_t count = pass.attachmentCount < uint32_t(kVKMaxFramebufferViews) ? pass.attachmentCount : uint32_t(kVKMaxFramebufferViews);
    if (count == 0 || pass.attachments[0].image == nullptr)
        return VK_NULL_HANDLE;
    const VKFramebufferAttachment& first = pass.attachments[0];
    const VkExtent3D extent = first.image->GetExtent();
    // Shifting a 32-bit value by 32 or more is undefined, so a mip outside 1 to 31 counts as 0. A
    // 1024x512 image at mip 2 gives 256x128.
    const uint32_t shift = first.mip > 0 && first.mip < 32 ? uint32_t(first.mip) : 0;
    key.width = extent.width >> shift;
    key.height = extent.height >> shift;

    // A framebuffer with fewer attachments than its pass expects cannot be used:
    // a missing view leaves the pass without a framebuffer.
    bool complete = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Indexed by the views gathered so far, not by i, which keeps records[n] and key.views[n]
        // describing the same attachment after a failure.
        VKImageViewRecord& record = setup.records[key.attachmentCount];
        if (MakeRecord(pass.attachments[i], pass.attachments[i].image, record))
            key.views[key.attachmentCount++] = record.view;
        else
        {
            LogMessageOnce(EngineString("Missing Vulkan framebuffer attachment image?"), kLogErrorMode, 0);
            complete = false;
        }
    }
    const bool resolves = GetGraphicsCapsVK().hasMultiSampleAutoResolve;
    // Resolve views follow all the attachments: with three attachments where the first and third
    // resolve, they take slots 3 and 4. The render pass must list its attachments in this same
    // order.
    for (uint32_t i = 0; i < count && resolves; ++i)
    {
        const VKFramebufferAttachment& attachment = pass.attachments[i];
        if (attachment.resolveImage == nullptr || (attachment.storeAction != 1 && attachment.storeAction != 2))
            continue;
        if (key.attachmentCount >= uint32_t(kVKMaxFramebufferViews))
            break;
        VKImageViewRecord& record = setup.records[key.attachmentCount];
        if (MakeRecord(attachment, attachment.resolveImage, record))
            key.views[key.attachmentCount++] = record.view;
        else
        {
            LogMessageOnce(EngineString("Missing Vulkan framebuffer attachment resolve image?"), kLogErrorMode, 0);
            complete = false;
        }
    }
    key.layers = first.slice == -1 ? uint32_t(first.image->GetLayers()) : 1;
    // Set even for an incomplete pass, so that the next release clears the records already filled.
    setup.count = key.attachmentCount;
    setup.width = key.width;
    setup.height = key.height;
    if (!complete)
        return VK_NULL_HANDLE;

    // Held from search to insertion, so two threads missing on the same key cannot both create a
    // framebuffer.
    MutexAutoLock lock(m_Mutex);
    auto found = m_Framebuffers.find(key);
    if (found == m_Framebuffers.end())
    {
        VkFramebufferCreateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
        info.renderPass = renderPass;
        info.attachmentCount = key.attachmentCount;
        info.pAttachments = key.views;
        info.width = key.width;
        info.height = key.height;
        info.layers = key.layers;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        const VkResult created = g_Vulkan.vkCreateFramebuffer(m_Device, &info, nullptr, &framebuffer);
        if (created != VK_SUCCESS || framebuffer == VK_NULL_HANDLE)
        {
            // Nothing is cached and nothing reported: the next pass with these
            // attachments tries again.
            return VK_NULL_HANDLE;
        }
        found = m_Framebuffers.emplace(key, framebuffer).first;
    }
    setup.framebuffer = found->second;
    return setup.framebuffer;
}

// Forgets the borrowed handles without destroying anything; the framebuffer stays cached for later
// passes.
void VKFramebufferCache::ReleaseSetup(VKCommandBuffer*, VKFramebufferSetup& setup)
{
    for (uint32_t i = 0; i < setup.count && i < uint32_t(kVKMaxFramebufferViews); ++i)
        setup.records[i] = VKImageViewRecord{};
    setup.framebuffer = VK_NULL_HANDLE;
    setup.width = 0;
    setup.height = 0;
    setup.count = 0;
}

bool VKFramebufferCache::HasFlaggedView(const VKFramebufferSetup& setup) const
{
    for (uint32_t i = 0; i < setup.count && i < uint32_t(kVKMaxFramebufferViews); ++i)
    {
        if (setup.records[i].flag != 0)
            return true;
    }
    return false;
}

// Views are not the leading part of the key order, so the whole map is scanned. Destruction is
// immediate, so the GPU must have finished with these framebuffers. An entry left behind could
// match a later view that the driver gives the same handle value.
void VKFramebufferCache::RemoveImageView(VkImageView view)
{
    MutexAutoLock lock(m_Mutex);
    for (auto it = m_Framebuffers.begin(); it != m_Framebuffers.end();)
    {
        const VKFramebufferKey& key = it->first;
        bool uses = false;
        for (uint32_t i = 0; i < key.attachmentCount && !uses; ++i)
            uses = key.views[i] == view;
        if (uses)
        {
            g_Vulkan.vkDestroyFramebuffer(m_Device, it->second, nullptr);
            it = m_Framebuffers.erase(it);
        }
        else
            ++it;
    }
}

size_t VKFramebufferCache::GetFramebufferCount()
{
    MutexAutoLock lock(m_Mutex);
    return m_Framebuffers.size();
}
