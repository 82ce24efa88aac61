#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/memory/locks/Mutex.h"

#include <cstdint>
#include <map>

class VKCommandBuffer;
class VKImage;

// Eight colour attachments, one depth attachment and eight resolve attachments.
constexpr int kVKMaxFramebufferViews = 17;

// One attachment of the pass being begun, as the render-pass layer keeps it: the
// image behind its surface for the frame's image index, the multisampled surface's
// resolve image (null without one), the mip, cube face and depth slice (-1 all
// slices) it renders to, and its store action (1 resolve, 2 store and resolve).
struct VKFramebufferAttachment
{
    VKImage* image = nullptr;
    VKImage* resolveImage = nullptr;
    int32_t mip = 0;
    int32_t face = 0;
    int32_t slice = 0;
    int32_t storeAction = 0;
};

struct VKRenderPassSetup
{
    VKFramebufferAttachment attachments[kVKMaxFramebufferViews];
    uint32_t attachmentCount = 0;
};

// An attachment's view and the image it belongs to, for the pass's duration.
struct VKImageViewRecord
{
    VKImage* image = nullptr;
    VkImageView view = VK_NULL_HANDLE;
    int32_t mip = 0;
    int32_t layer = 0;
    // Set by the render-pass layer for views whose image needs attention after the pass.
    uint8_t flag = 0;
};

struct VKFramebufferKey
{
    uint32_t attachmentCount;
    uint32_t width;
    uint32_t height;
    VkRenderPass renderPass;
    VkImageView views[kVKMaxFramebufferViews];
    uint32_t layers;

    bool operator<(const VKFramebufferKey& other) const;
};

struct VKFramebufferSetup
{
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VKImageViewRecord records[kVKMaxFramebufferViews];
    uint32_t count = 0;
};

// The device's framebuffers by attachments, render pass and size. Framebuffers live
// until one of their views is destroyed, or the cache. The render thread and
// graphics-job threads ask; the mutex guards the map, keys are built outside it.
class VKFramebufferCache
{
public:
    explicit VKFramebufferCache(VkDevice device);
    // Destroys every framebuffer.
    ~VKFramebufferCache();
    VKFramebufferCache(const VKFramebufferCache&) = delete;
    VKFramebufferCache& operator=(const VKFramebufferCache&) = delete;

    // Fills the setup with the framebuffer of the attachments, made on first use.
    // An attachment without a view ("Missing Vulkan framebuffer attachment image?",
    // once) or a framebuffer the driver refuses gives a null framebuffer that is not
    // cached: the caller does not begin that pass.
    VkFramebuffer GetFramebuffer(VKFramebufferSetup& setup, VKCommandBuffer* commands, const VKRenderPassSetup& pass,
        VkRenderPass renderPass, int32_t imageIndex);
    // Releases the setup's view records and empties it.
    void ReleaseSetup(VKCommandBuffer* commands, VKFramebufferSetup& setup);
    // True when a used view record has its flag byte set. No record sets it: the image
    // layer keeps no per-view state a pass must be told of, so the render-pass state
    // has nothing to ask and does not call this.
    bool HasFlaggedView(const VKFramebufferSetup& setup) const;
    // Destroys and forgets every framebuffer that uses the view.
    void RemoveImageView(VkImageView view);

    size_t GetFramebufferCount();

private:
    Mutex m_Mutex;
    std::map<VKFramebufferKey, VkFramebuffer> m_Framebuffers;
    VkDevice m_Device;
};
