#pragma once

#include "Runtime/GfxDevice/vulkan/VulkanTypes.h"
#include "Runtime/utilities/GrowableBuffer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One recording context of the Vulkan device: a command pool with its buffers, the
// buffer being recorded and its kind, and the deferred command stream. Work a
// secondary buffer cannot hold (render-pass begin and end, and transfers and
// barriers while a render pass is continued) goes into the stream, which the
// submission thread replays into its primary buffer, executing the recorded
// secondary buffers where the stream names them. One thread at a time; no Vulkan
// result is tested.
class VKCommandBuffer
{
public:
    enum Kind : uint32_t
    {
        kPrimary = 0,
        kSecondaryInRenderPass = 1,
        kSecondary = 2,
        kNotRecording = 3,
    };

    // The stream's record opcodes; 14 to 17 belong to the submission thread.
    enum Opcode : uint32_t
    {
        kOpExecute = 0,
        kOpBeginRenderPass = 1,
        kOpEndRenderPass = 2,
        kOpNextSubpass = 3,
        kOpImageBarrier = 4,
        kOpBufferBarrier = 5,
        kOpClearDepthStencilImage = 6,
        kOpClearColorImage = 7,
        kOpCopyBuffer = 8,
        kOpCopyImage = 9,
        kOpCopyBufferToImage = 10,
        kOpCopyImageToBuffer = 11,
        kOpBlitImage = 12,
        kOpResolveImage = 13,
    };

    // recreatePools: the pool is destroyed and made anew at each reset (a driver
    // workaround the capabilities ask for) instead of being reset.
    VKCommandBuffer(VkDevice device, uint32_t queueFamily, bool recreatePools = false);
    ~VKCommandBuffer();
    VKCommandBuffer(const VKCommandBuffer&) = delete;
    VKCommandBuffer& operator=(const VKCommandBuffer&) = delete;

    void Begin(Kind kind, VkRenderPass renderPass, VkFramebuffer framebuffer, uint32_t subpass);
    // Records the pending barrier, ends the buffer and names it in the stream.
    VkCommandBuffer End();
    // Recycles every buffer of the frame, empties the stream and stamps the fence value.
    void Reset(uint64_t fenceValue);
    void FlushPendingBarrier();

    void ImageBarrier(VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages, uint32_t count,
        const VkImageMemoryBarrier* barriers);
    // In a primary buffer: dropped while a render pass is current, else recorded and
    // remembered for the one memory barrier recorded before the buffer ends or a
    // render pass begins.
    void BufferBarrier(VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages, uint32_t count,
        const VkBufferMemoryBarrier* barriers);
    void ClearDepthStencilImage(VkImage image, VkImageLayout layout, const VkClearDepthStencilValue& value,
        uint32_t rangeCount, const VkImageSubresourceRange* ranges);
    void ClearColorImage(VkImage image, VkImageLayout layout, const VkClearColorValue& value, uint32_t rangeCount,
        const VkImageSubresourceRange* ranges);
    void CopyBuffer(VkBuffer source, VkBuffer destination, uint32_t regionCount, const VkBufferCopy* regions);
    void CopyImage(VkImage source, VkImageLayout sourceLayout, VkImage destination, VkImageLayout destinationLayout,
        uint32_t regionCount, const VkImageCopy* regions);
    void CopyBufferToImage(VkBuffer source, VkImage destination, VkImageLayout destinationLayout, uint32_t regionCount,
        const VkBufferImageCopy* regions);
    void CopyImageToBuffer(VkImage source, VkImageLayout sourceLayout, VkBuffer destination, uint32_t regionCount,
        const VkBufferImageCopy* regions);
    void BlitImage(VkImage source, VkImageLayout sourceLayout, VkImage destination, VkImageLayout destinationLayout,
        uint32_t regionCount, const VkImageBlit* regions, VkFilter filter);
    void ResolveImage(VkImage source, VkImageLayout sourceLayout, VkImage destination, VkImageLayout destinationLayout,
        uint32_t regionCount, const VkImageResolve* regions);

    void BeginRenderPass(const VkRenderPassBeginInfo& info, VkSubpassContents contents);
    // The two values belong to the render-pass tracker; only the stream keeps them.
    void EndRenderPass(uint64_t first, uint64_t second);
    void NextSubpass();

    VkCommandBuffer GetCurrent() const { return m_Current; }
    // Counts the buffers begun: a handle begun again after a reset holds no state of
    // its earlier recording, and its count differs.
    uint64_t GetBeginCount() const { return m_BeginCount; }
    Kind GetKind() const { return m_Kind; }
    const GrowableBuffer& GetStream() const { return m_Stream; }
    // The replay points begin infos at their clear values in place.
    GrowableBuffer& GetMutableStream() { return m_Stream; }
    uint64_t GetFenceValue() const { return m_FenceValue; }
    VkRenderPass GetRenderPass() const { return m_RenderPass; }

private:
    // Direct recording for kinds 0 and 2 with a buffer; the stream otherwise.
    bool RecordsDirectly() const { return m_Current != VK_NULL_HANDLE && (m_Kind == kPrimary || m_Kind == kSecondary); }
    bool RecordsRenderPassDirectly() const { return m_Current != VK_NULL_HANDLE && m_Kind == kPrimary; }
    void CreatePool();
    template<typename T>
    void Put(const T& value);
    template<typename T>
    void PutArray(const T* values, uint32_t count);

    VkCommandBuffer m_Current = VK_NULL_HANDLE;
    uint64_t m_BeginCount = 0;
    VkDevice m_Device;
    uint32_t m_QueueFamily;
    Kind m_Kind = kNotRecording;
    dynamic_array<VkCommandBuffer> m_FreeBuffers{kMemGfxDevice};
    dynamic_array<VkCommandBuffer> m_UsedBuffers{kMemGfxDevice};
    VkCommandPool m_Pool = VK_NULL_HANDLE;
    GrowableBuffer m_Stream{kMemGfxDevice, 1024, 1024};
    VkRenderPass m_RenderPass = VK_NULL_HANDLE;
    VkFramebuffer m_Framebuffer = VK_NULL_HANDLE;
    uint64_t m_FenceValue = 0;
    uint32_t m_PendingStageMask = 0;
    uint32_t m_PendingAccessMask = 0;
    bool m_RecreatePools;
};
