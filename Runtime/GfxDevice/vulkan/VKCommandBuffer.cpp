/*
 * Records each command in one of two ways: straight into the current Vulkan buffer, or as an
 * opcode with its arguments in a byte stream. The kind given to Begin and the presence of a
 * current buffer decide, tested anew at each call. Begin takes or allocates a buffer, End closes
 * it and adds an execute record to the stream, and Reset makes the context ready for another
 * frame. Buffer barriers in a primary buffer also gather stage and access masks, which
 * FlushPendingBarrier turns into one memory barrier. Whoever reads the stream must take the fields
 * in the order and alignment written here.
 */
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"

#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"

#include <cstring>

namespace
{
// The structures the stream copies byte for byte, with the sizes its reader expects.
static_assert(sizeof(VkRenderPassBeginInfo) == 64 && sizeof(VkClearValue) == 16, "stream layout");
// Both structures hold a pNext pointer, so these sizes need 8-byte pointers; a 32-bit build stops
// at these checks.
static_assert(sizeof(VkImageMemoryBarrier) == 72 && sizeof(VkBufferMemoryBarrier) == 56, "stream layout");
static_assert(sizeof(VkImageSubresourceRange) == 20 && sizeof(VkBufferCopy) == 24, "stream layout");
static_assert(sizeof(VkImageCopy) == 68 && sizeof(VkBufferImageCopy) == 56, "stream layout");
static_assert(sizeof(VkImageBlit) == 80 && sizeof(VkImageResolve) == 68, "stream layout");

// Access the memory barrier before the end of a primary buffer makes visible.
constexpr VkAccessFlags kPendingBarrierDestinationAccess =
    VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

// 8 for handles and structures holding 8-byte members, else 4.
template<typename T>
constexpr size_t StreamAlignment()
{
    return alignof(T) >= 8 ? 8 : 4;
}
}

// Appends the bytes at the next offset of that alignment; the padding around them is
// zeroed so that the stream's bytes depend on the commands alone.
static void AppendToStream(GrowableBuffer& stream, const void* bytes, size_t size, size_t alignment)
{
    // Kept as an offset, since a pointer taken here would dangle if Append moved the storage; the
    // data pointer is fetched after the call for the same reason.
    const size_t before = stream.GetUsed();
    uint8_t* target = static_cast<uint8_t*>(stream.Append(size, alignment));
    if (target == nullptr)
        return;
    uint8_t* data = stream.GetData();
    memset(data + before, 0, size_t(target - (data + before)));
    memcpy(target, bytes, size);
    memset(target + size, 0, size_t(data + stream.GetUsed() - (target + size)));
}

// Pointers inside the value are copied as addresses and not followed, so data they point to must
// be put separately, as BeginRenderPass does with its clear values.
template<typename T>
void VKCommandBuffer::Put(const T& value)
{
    AppendToStream(m_Stream, &value, sizeof(T), StreamAlignment<T>());
}

// An empty array adds nothing, not even alignment padding, and its pointer may be null. Every
// caller but BeginRenderPass puts the count just before the array, so the reader knows whether
// elements follow.
template<typename T>
void VKCommandBuffer::PutArray(const T* values, uint32_t count)
{
    if (count != 0)
        AppendToStream(m_Stream, values, sizeof(T) * count, StreamAlignment<T>());
}

// Only the pool is made here. Until the first Begin there is no current buffer, so commands go to
// the stream.
VKCommandBuffer::VKCommandBuffer(VkDevice device, uint32_t queueFamily, bool recreatePools)
    : m_Device(device), m_QueueFamily(queueFamily), m_RecreatePools(recreatePools)
{
    CreatePool();
}

// Destroying a pool frees its command buffers too, so neither list is walked. The GPU must have
// finished with all of them.
VKCommandBuffer::~VKCommandBuffer()
{
    if (m_Pool != VK_NULL_HANDLE)
        g_Vulkan.vkDestroyCommandPool(m_Device, m_Pool, nullptr);
}

void VKCommandBuffer::CreatePool()
{
    VkCommandPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without the reset flag, buffers of this pool cannot be reset one by one. A used buffer
    // therefore becomes free again only through Reset, which is why used and free buffers are kept
    // in separate lists.
    info.flags = 0;
    info.queueFamilyIndex = m_QueueFamily;
    g_Vulkan.vkCreateCommandPool(m_Device, &info, nullptr, &m_Pool);
}

// The stream is not emptied here, so several buffers can be recorded in turn between two resets.
// For a primary buffer the subpass is ignored, and the render pass and framebuffer are only
// remembered; a render pass that is not null makes BufferBarrier drop its work.
void VKCommandBuffer::Begin(Kind kind, VkRenderPass renderPass, VkFramebuffer framebuffer, uint32_t subpass)
{
    m_Kind = kind;
    ++m_BeginCount;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (!m_FreeBuffers.empty())
    {
        buffer = m_FreeBuffers.back();
        m_FreeBuffers.pop_back();
    }
    else
    {
        VkCommandBufferAllocateInfo info = {};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        info.commandPool = m_Pool;
        info.level = kind == kPrimary ? VK_COMMAND_BUFFER_LEVEL_PRIMARY : VK_COMMAND_BUFFER_LEVEL_SECONDARY;
        info.commandBufferCount = 1;
        g_Vulkan.vkAllocateCommandBuffers(m_Device, &info, &buffer);
    }
    // Listed as used from the start, so Reset accounts for the buffer even if End is never called.
    m_UsedBuffers.push_back(buffer);
    m_Current = buffer;

    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    VkCommandBufferInheritanceInfo inheritance = {};
    if (kind != kPrimary)
    {
        inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
        inheritance.renderPass = renderPass;
        inheritance.subpass = subpass;
        inheritance.framebuffer = framebuffer;
        inheritance.occlusionQueryEnable = VK_FALSE;
        begin.pInheritanceInfo = &inheritance;
        // The flag declares that the buffer runs entirely inside the inherited render pass. It
        // depends on the two handles and not on the kind.
        if (renderPass != VK_NULL_HANDLE && framebuffer != VK_NULL_HANDLE)
            begin.flags |= VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    }
    g_Vulkan.vkBeginCommandBuffer(buffer, &begin);
    m_RenderPass = renderPass;
    m_Framebuffer = framebuffer;
}

// Chains onto the buffer barriers recorded earlier: their destination stages and accesses become
// the source of this one, so later graphics work waits for whatever those barriers had made wait.
void VKCommandBuffer::FlushPendingBarrier()
{
    // Without a current buffer the masks are kept, not lost, and go into the next buffer that is
    // flushed.
    if (m_PendingStageMask == 0 || m_Current == VK_NULL_HANDLE)
        return;
    VkMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = m_PendingAccessMask;
    barrier.dstAccessMask = kPendingBarrierDestinationAccess;
    g_Vulkan.vkCmdPipelineBarrier(m_Current, m_PendingStageMask, VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, 0, 1, &barrier, 0,
        nullptr, 0, nullptr);
    // Cleared so that a flush at BeginRenderPass is not repeated by the one in End.
    m_PendingStageMask = 0;
    m_PendingAccessMask = 0;
}

VkCommandBuffer VKCommandBuffer::End()
{
    // Has to come before vkEndCommandBuffer, after which the buffer takes no more commands.
    FlushPendingBarrier();
    VkCommandBuffer ended = m_Current;
    if (ended != VK_NULL_HANDLE)
    {
        g_Vulkan.vkEndCommandBuffer(ended);
        // The record's place fixes the order against deferred commands: a copy streamed while this
        // buffer was being recorded stands before its execute record.
        Put(uint32_t(kOpExecute));
        Put(ended);
    }
    // From here until the next Begin, commands of every sort go to the stream, whatever the kind
    // still says.
    m_Current = VK_NULL_HANDLE;
    return ended;
}

// The GPU must be done with every buffer of the pool, since both branches invalidate their
// recordings. The fence value is only stored; nothing here waits for it.
void VKCommandBuffer::Reset(uint64_t fenceValue)
{
    if (m_RecreatePools)
    {
        if (m_Pool != VK_NULL_HANDLE)
            g_Vulkan.vkDestroyCommandPool(m_Device, m_Pool, nullptr);
        m_Pool = VK_NULL_HANDLE;
        // These handles died with the old pool; if one stayed, Begin would hand out a destroyed
        // buffer. The used list is emptied below for both branches.
        m_FreeBuffers.clear();
        CreatePool();
    }
    else
    {
        // Returns all buffers of the pool to their initial state at once; flags of 0 let the pool
        // keep its memory for the next recording.
        g_Vulkan.vkResetCommandPool(m_Device, m_Pool, 0);
        for (VkCommandBuffer buffer : m_UsedBuffers)
            m_FreeBuffers.push_back(buffer);
    }
    m_FenceValue = fenceValue;
    m_UsedBuffers.clear();
    // The replay must have finished with the stream, whose execute records name buffers that were
    // just reset or destroyed.
    m_Stream.Clear();
    m_RenderPass = VK_NULL_HANDLE;
    m_Framebuffer = VK_NULL_HANDLE;
    m_Current = VK_NULL_HANDLE;
    m_Kind = kNotRecording;
}

void VKCommandBuffer::ImageBarrier(VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages,
    uint32_t count, const VkImageMemoryBarrier* barriers)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdPipelineBarrier(m_Current, sourceStages, destinationStages, 0, 0, nullptr, 0, nullptr, count, barriers);
        return;
    }
    // With the opcode at offset 0, the masks lie at 4 and 8, the count at 12 and the barriers from
    // 16.
    Put(uint32_t(kOpImageBarrier));
    Put(uint32_t(sourceStages));
    Put(uint32_t(destinationStages));
    Put(count);
    PutArray(barriers, count);
}

void VKCommandBuffer::BufferBarrier(VkPipelineStageFlags sourceStages, VkPipelineStageFlags destinationStages,
    uint32_t count, const VkBufferMemoryBarrier* barriers)
{
    if (RecordsDirectly())
    {
        if (m_Kind == kPrimary)
        {
            // Vulkan accepts no buffer barriers inside a render pass instance. The test covers
            // primary buffers only; a kSecondary buffer records the barrier and leaves the pending
            // masks alone.
            if (m_RenderPass != VK_NULL_HANDLE)
                return;
            // Barriers merge by OR: destinations of compute shader (0x800) and transfer (0x1000)
            // leave 0x1800 as the source stages of the later memory barrier.
            m_PendingStageMask |= destinationStages;
            for (uint32_t i = 0; i < count; ++i)
                m_PendingAccessMask |= barriers[i].dstAccessMask;
        }
        g_Vulkan.vkCmdPipelineBarrier(m_Current, sourceStages, destinationStages, 0, 0, nullptr, count, barriers, 0, nullptr);
        return;
    }
    Put(uint32_t(kOpBufferBarrier));
    Put(uint32_t(sourceStages));
    Put(uint32_t(destinationStages));
    Put(count);
    PutArray(barriers, count);
}

void VKCommandBuffer::ClearDepthStencilImage(VkImage image, VkImageLayout layout, const VkClearDepthStencilValue& value,
    uint32_t rangeCount, const VkImageSubresourceRange* ranges)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdClearDepthStencilImage(m_Current, image, layout, &value, rangeCount, ranges);
        return;
    }
    Put(uint32_t(kOpClearDepthStencilImage));
    Put(image);
    // Enums are stored as 32-bit words, so the field's width does not hang on the enum's own type.
    Put(uint32_t(layout));
    Put(value);
    Put(rangeCount);
    PutArray(ranges, rangeCount);
}

void VKCommandBuffer::ClearColorImage(VkImage image, VkImageLayout layout, const VkClearColorValue& value,
    uint32_t rangeCount, const VkImageSubresourceRange* ranges)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdClearColorImage(m_Current, image, layout, &value, rangeCount, ranges);
        return;
    }
    Put(uint32_t(kOpClearColorImage));
    Put(image);
    Put(uint32_t(layout));
    // The union is stored whole, 16 bytes, so neither side needs to know whether it holds floats
    // or integers.
    Put(value);
    Put(rangeCount);
    PutArray(ranges, rangeCount);
}

void VKCommandBuffer::CopyBuffer(VkBuffer source, VkBuffer destination, uint32_t regionCount, const VkBufferCopy* regions)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdCopyBuffer(m_Current, source, destination, regionCount, regions);
        return;
    }
    // Padding depends on where a record starts. An opcode at 0 is followed by four zero bytes and
    // the source at 8; an opcode at 4 has the source right behind it, also at 8. A reader must
    // align by the offset in the stream, not in the record.
    Put(uint32_t(kOpCopyBuffer));
    Put(source);
    Put(destination);
    Put(regionCount);
    PutArray(regions, regionCount);
}

void VKCommandBuffer::CopyImage(VkImage source, VkImageLayout sourceLayout, VkImage destination,
    VkImageLayout destinationLayout, uint32_t regionCount, const VkImageCopy* regions)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdCopyImage(m_Current, source, sourceLayout, destination, destinationLayout, regionCount, regions);
        return;
    }
    // VkImageCopy has only 4-byte members, so the regions follow the count without a gap: opcode
    // at 0, source 8, layout 16, destination 24, layout 32, count 36, regions 40.
    Put(uint32_t(kOpCopyImage));
    Put(source);
    Put(uint32_t(sourceLayout));
    Put(destination);
    Put(uint32_t(destinationLayout));
    Put(regionCount);
    PutArray(regions, regionCount);
}

void VKCommandBuffer::CopyBufferToImage(VkBuffer source, VkImage destination, VkImageLayout destinationLayout,
    uint32_t regionCount, const VkBufferImageCopy* regions)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdCopyBufferToImage(m_Current, source, destination, destinationLayout, regionCount, regions);
        return;
    }
    Put(uint32_t(kOpCopyBufferToImage));
    Put(source);
    Put(destination);
    Put(uint32_t(destinationLayout));
    Put(regionCount);
    PutArray(regions, regionCount);
}

void VKCommandBuffer::CopyImageToBuffer(VkImage source, VkImageLayout sourceLayout, VkBuffer destination,
    uint32_t regionCount, const VkBufferImageCopy* regions)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdCopyImageToBuffer(m_Current, source, sourceLayout, destination, regionCount, regions);
        return;
    }
    // The layout stands behind the image it describes, here the source, so the field order differs
    // from that of kOpCopyBufferToImage.
    Put(uint32_t(kOpCopyImageToBuffer));
    Put(source);
    Put(uint32_t(sourceLayout));
    Put(destination);
    Put(regionCount);
    PutArray(regions, regionCount);
}

void VKCommandBuffer::BlitImage(VkImage source, VkImageLayout sourceLayout, VkImage destination,
    VkImageLayout destinationLayout, uint32_t regionCount, const VkImageBlit* regions, VkFilter filter)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdBlitImage(m_Current, source, sourceLayout, destination, destinationLayout, regionCount, regions, filter);
        return;
    }
    Put(uint32_t(kOpBlitImage));
    Put(source);
    Put(uint32_t(sourceLayout));
    Put(destination);
    Put(uint32_t(destinationLayout));
    Put(regionCount);
    PutArray(regions, regionCount);
    // The filter lies behind the variable part: with the opcode at 0 and one 80-byte region at 40,
    // it is found at 120.
    Put(uint32_t(filter));
}

void VKCommandBuffer::ResolveImage(VkImage source, VkImageLayout sourceLayout, VkImage destination,
    VkImageLayout destinationLayout, uint32_t regionCount, const VkImageResolve* regions)
{
    if (RecordsDirectly())
    {
        g_Vulkan.vkCmdResolveImage(m_Current, source, sourceLayout, destination, destinationLayout, regionCount, regions);
        return;
    }
    // Same field order and region size (68 bytes) as kOpCopyImage; only the opcode tells the two
    // apart.
    Put(uint32_t(kOpResolveImage));
    Put(source);
    Put(uint32_t(sourceLayout));
    Put(destination);
    Put(uint32_t(destinationLayout));
    Put(regionCount);
    PutArray(regions, regionCount);
}

// Only a primary buffer takes this directly; kSecondary, which records transfers itself, streams
// it. The contents argument reaches the direct call alone and is not part of the record.
void VKCommandBuffer::BeginRenderPass(const VkRenderPassBeginInfo& info, VkSubpassContents contents)
{
    if (RecordsRenderPassDirectly())
    {
        // Must precede the begin: inside the pass, a memory barrier would need a matching subpass
        // self-dependency.
        FlushPendingBarrier();
        g_Vulkan.vkCmdBeginRenderPass(m_Current, &info, contents);
    }
    else
    {
        Put(uint32_t(kOpBeginRenderPass));
        // The copied pClearValues still holds the caller's address, so the values are appended
        // behind the structure. What pNext points to is not copied.
        Put(info);
        // With a null pClearValues no values follow, even if clearValueCount is not 0, so the
        // count alone does not tell the reader what comes next.
        PutArray(info.pClearValues, info.pClearValues != nullptr ? info.clearValueCount : 0);
    }
    m_RenderPass = info.renderPass;
    m_Framebuffer = info.framebuffer;
}

void VKCommandBuffer::EndRenderPass(uint64_t first, uint64_t second)
{
    if (RecordsRenderPassDirectly())
    {
        g_Vulkan.vkCmdEndRenderPass(m_Current);
    }
    else
    {
        Put(uint32_t(kOpEndRenderPass));
        Put(first);
        Put(second);
    }
    // From here on, BufferBarrier records in a primary buffer again.
    m_RenderPass = VK_NULL_HANDLE;
    m_Framebuffer = VK_NULL_HANDLE;
}

void VKCommandBuffer::NextSubpass()
{
    // The subpass contents are fixed to secondary buffers, so draws of the next subpass cannot be
    // recorded inline in the primary buffer.
    if (RecordsRenderPassDirectly())
        g_Vulkan.vkCmdNextSubpass(m_Current, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    else
        Put(uint32_t(kOpNextSubpass));
}
