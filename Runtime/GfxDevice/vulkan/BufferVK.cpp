/*
 * Puts a buffer that can be updated while the GPU still reads its older contents on top of
 * VKBufferResource. Update and BeginWrite write in place when the current resource is idle, and
 * otherwise have EnsureResource swap in another. UseInCommandBuffer and the barrier methods stamp
 * the fence value that the idle check depends on. Track keeps the last stages and accesses,
 * separately for the buffer and its counter, and records a barrier when a new access needs one.
 * Read-back runs in two halves, with the GPU work completed in between.
 */
#include "Runtime/GfxDevice/vulkan/BufferVK.h"

#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"

#include <cstring>

namespace
{
constexpr uint32_t kWriteAccessMask = 0x15540;
constexpr uint32_t kReadAccessMask = 0xAABF;
// Passed both as a stage mask and as an access mask. It overlaps kWriteAccessMask, so Track treats
// such an access as a write.
constexpr uint32_t kHostStageAccess = 0x4000;
constexpr uint32_t kTransferStage = VK_PIPELINE_STAGE_TRANSFER_BIT;

bool IsHostVisible(const VKBufferResource& resource)
{
    return (resource.GetMemoryFlags() & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
}

bool IsCoherent(const VKBufferResource& resource)
{
    return (resource.GetMemoryFlags() & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}
}

BufferVK::BufferVK(BufferAllocator* allocator, const GfxBufferDesc& desc, const void* initialData, VKCommandBuffer* commands,
    VKUploadRing* ring, uint64_t fenceValue, bool separateDeviceMemory, VKImageManager* images)
    : GfxBuffer(desc)
    , m_Allocator(allocator)
    , m_Images(images)
    , m_Dynamic(desc.usage == kUsageDynamic)
    , m_SeparateDeviceMemory(separateDeviceMemory)
{
    // Without initial data only compute buffers get a resource now; the others wait for the first
    // Update or BeginWrite, and GetNativeBuffer gives null until then.
    if (initialData != nullptr)
    {
        if (EnsureResource())
            m_Resource->Write(initialData, desc.size, 0, commands, ring, fenceValue);
    }
    else if (IsCompute())
    {
        EnsureResource();
    }
}

BufferVK::~BufferVK()
{
    // For a dynamic buffer this moves the resource into m_Retired, so it must come before the loop
    // that releases that list.
    GiveUp(m_Resource);
    m_Resource = nullptr;
    DeferredReleaseNode::Release(m_Counter);
    m_Counter = nullptr;
    // The id is removed only while it still leads to this buffer; another one registered under the
    // same id keeps its entry.
    if (IsCompute() && m_Images != nullptr && m_Images->FindComputeBuffer(GetDesc().computeBufferID) == this)
        m_Images->UnregisterComputeBuffer(GetDesc().computeBufferID);
    for (VKBufferResource* retired : m_Retired)
        DeferredReleaseNode::Release(retired);
    m_Retired.clear();
}

// Dynamic buffers keep their old resources for reuse by EnsureResource, which saves a creation per
// update; others release them at once.
void BufferVK::GiveUp(VKBufferResource* resource)
{
    if (resource == nullptr)
        return;
    if (m_Dynamic)
        m_Retired.push_back(resource);
    else
        DeferredReleaseNode::Release(resource);
}

// Replaces the current resource, even an idle one, with a reused or new one. Nothing copies the
// old contents over, so the caller has to write whatever it needs. On false m_Resource is null.
bool BufferVK::EnsureResource()
{
    const bool first = m_Resource == nullptr;
    GiveUp(m_Resource);
    m_Resource = nullptr;
    DeferredReleaseNode::Release(m_Counter);
    m_Counter = nullptr;

    const GfxBufferDesc& desc = GetDesc();
    const bool compute = IsCompute();
    const bool counted = (desc.target & kTargetAppendOrCounter) != 0;
    if (!m_Retired.empty())
    {
        // Resources join at the back, so the front was given up longest ago and is the only one
        // tested. If it is large enough but still in use, the list stays and a new resource is
        // made; if it is too small, the whole list goes.
        VKBufferResource* oldest = m_Retired.front();
        if (oldest->GetSize() >= desc.size)
        {
            if (!oldest->IsInUse())
            {
                m_Retired.pop_front();
                m_Resource = oldest;
                // The old counter was released above, so a reused resource needs a new one as
                // well.
                if (compute && counted && m_Allocator != nullptr)
                    m_Counter = m_Allocator->CreateBuffer(4, 0x23, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
                return true;
            }
        }
        else
        {
            for (VKBufferResource* retired : m_Retired)
                DeferredReleaseNode::Release(retired);
            m_Retired.clear();
        }
    }
    if (m_Allocator == nullptr)
        return false;

    VkBufferUsageFlags usage = 0;
    if ((desc.target & kTargetVertex) != 0)
        usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    else if ((desc.target & kTargetIndex) != 0)
        usage = VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    // Host-visible memory is the default. Only with m_SeparateDeviceMemory do compute buffers, and
    // those neither dynamic nor host-writable, move to device-local memory, where Write needs a
    // ring and a command buffer.
    VkMemoryPropertyFlags memory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    if (compute)
    {
        usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        if ((desc.target & kTargetIndirect) != 0)
            usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
        // A counted buffer gets a 4-byte counter instead of the texel usages, so it has no typed
        // views.
        if (counted)
            m_Counter = m_Allocator->CreateBuffer(4, 0x23, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        else
            usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
        if (m_SeparateDeviceMemory)
            memory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        // The id maps to this object and not to its resource, so later replacements need no new
        // registration.
        if (first && m_Images != nullptr)
            m_Images->RegisterComputeBuffer(desc.computeBufferID, this);
    }
    else if (desc.usage != kUsageDynamic && desc.usage != kUsageHostWritable && m_SeparateDeviceMemory)
    {
        usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        memory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    }
    m_Resource = m_Allocator->CreateBuffer(desc.size, usage, memory);
    return m_Resource != nullptr;
}

void BufferVK::Update(const void* data, VKCommandBuffer* commands, VKUploadRing* ring, uint64_t fenceValue, uint64_t size, uint64_t offset)
{
    const GfxBufferDesc& desc = GetDesc();
    // Writing in place takes an idle resource of a compute, dynamic or host-writable buffer. Any
    // other kind gets a replacement on each update, even when idle.
    const bool keep = m_Resource != nullptr && m_Resource->GetBuffer() != VK_NULL_HANDLE
        && (IsCompute() || desc.usage == kUsageDynamic || desc.usage == kUsageHostWritable) && !m_Resource->IsInUse();
    if (!keep && !EnsureResource())
        return;
    // Null data still leaves a usable resource behind, though nothing is written to it.
    if (data == nullptr)
        return;
    if (size == 0)
        size = desc.size;
    if (IsCompute() && commands != nullptr)
    {
        // One value serves as stage and access: in Vulkan the transfer stage bit and the transfer
        // write access bit are both 0x1000. The barrier has to be recorded before Write records
        // its copy.
        const uint32_t stageAccess = IsHostVisible(*m_Resource) ? kHostStageAccess : kTransferStage;
        Track(*commands, *m_Resource, m_Stages, m_Access, stageAccess, stageAccess);
    }
    // Write keeps to the resource: nothing at or past its end.
    m_Resource->Write(data, size, offset, commands, ring, fenceValue);
}

// Unlike Update, this reuses any idle resource whatever the buffer's usage. The pointer is null
// for unmapped memory or an offset at or past the end. EndWrite must follow the writes, or they
// may not reach the GPU on non-coherent memory.
void* BufferVK::BeginWrite(uint64_t offset)
{
    const bool usable = m_Resource != nullptr && m_Resource->GetBuffer() != VK_NULL_HANDLE && !m_Resource->IsInUse();
    if (!usable && !EnsureResource())
        return nullptr;
    void* mapped = m_Resource->GetAllocation()->mapped;
    if (mapped == nullptr || offset >= m_Resource->GetSize())
        return nullptr;
    return static_cast<char*>(mapped) + offset;
}

void BufferVK::EndWrite()
{
    if (m_Resource != nullptr && !IsCoherent(*m_Resource))
        m_Resource->Flush(0, UINT64_MAX);
}

VkBuffer BufferVK::UseInCommandBuffer(VKCommandBuffer& commands)
{
    if (m_Resource == nullptr)
        return VK_NULL_HANDLE;
    // From here on IsInUse can hold the resource back from being rewritten until the GPU passes
    // this value; GetNativeBuffer leaves no such mark.
    m_Resource->SetLastUse(commands.GetFenceValue());
    return m_Resource->GetBuffer();
}

VkBuffer BufferVK::GetNativeBuffer() const
{
    return m_Resource != nullptr ? m_Resource->GetBuffer() : VK_NULL_HANDLE;
}

// Compares the new access with the remembered one. After a write, any access gets a barrier; after
// reads, only a write does; with nothing remembered, the access is just noted. The references let
// the buffer and its counter share this logic.
void BufferVK::Track(VKCommandBuffer& commands, VKBufferResource& resource, uint32_t& stages, uint32_t& access, uint32_t newStages,
    uint32_t newAccess)
{
    VkBufferMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = resource.GetBuffer();
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    if ((access & kWriteAccessMask) != 0)
    {
        barrier.srcAccessMask = access;
        barrier.dstAccessMask = newAccess;
        commands.BufferBarrier(stages, newStages, 1, &barrier);
        stages = newStages;
        access = newAccess;
    }
    else if ((access & kReadAccessMask) != 0)
    {
        if ((newAccess & kWriteAccessMask) != 0)
        {
            // Only an execution dependency: the reads end before the write.
            commands.BufferBarrier(stages, newStages, 1, &barrier);
            stages = newStages;
            access = newAccess;
        }
        else
        {
            // Reads add up without a barrier, so a later write waits for all of them: a vertex
            // shader read (0x8) and a fragment shader read (0x80) leave stages at 0x88.
            stages |= newStages;
            access |= newAccess;
        }
    }
    else
    {
        stages = newStages;
        access = newAccess;
    }
    // Stamped even when no barrier was recorded, because the command buffer uses the resource
    // either way.
    resource.SetLastUse(commands.GetFenceValue());
}

VKBufferResource* BufferVK::Barrier(VKCommandBuffer& commands, uint32_t stages, uint32_t access)
{
    if (m_Resource != nullptr)
        Track(commands, *m_Resource, m_Stages, m_Access, stages, access);
    return m_Resource;
}

VKBufferResource* BufferVK::CounterBarrier(VKCommandBuffer& commands, uint32_t stages, uint32_t access)
{
    if (m_Counter != nullptr)
        Track(commands, *m_Counter, m_CounterStages, m_CounterAccess, stages, access);
    return m_Counter;
}

void BufferVK::SetCounterValue(uint32_t value, VKCommandBuffer& commands, VKUploadRing* ring, uint64_t fenceValue)
{
    if (m_Counter == nullptr)
        return;
    // The counter is requested as device-local, but Vulkan memory can be host-visible as well.
    // This test must agree with the one in Write, which picks the mapping or the copy.
    if (IsHostVisible(*m_Counter))
        CounterBarrier(commands, kHostStageAccess, kHostStageAccess);
    else
        CounterBarrier(commands, kTransferStage, VK_ACCESS_TRANSFER_WRITE_BIT);
    m_Counter->Write(&value, sizeof(value), 0, &commands, ring, fenceValue);
}

void BufferVK::CopyCounterTo(BufferVK& destination, uint32_t destinationOffset, VKCommandBuffer& commands)
{
    // Both barriers come before the range check, so the tracked states change even if no copy
    // follows. The check adds in 64 bits so a large offset can't wrap: with 16 bytes, offset 12
    // passes and 13 does not.
    VKBufferResource* target = destination.Barrier(commands, kTransferStage, VK_ACCESS_TRANSFER_WRITE_BIT);
    VKBufferResource* counter = CounterBarrier(commands, kTransferStage, VK_ACCESS_TRANSFER_READ_BIT);
    // Nothing past the destination's end.
    if (target == nullptr || counter == nullptr || uint64_t(destinationOffset) + 4 > target->GetSize())
        return;
    const VkBufferCopy region = {0, destinationOffset, 4};
    commands.CopyBuffer(counter->GetBuffer(), target->GetBuffer(), 1, &region);
}

// Returns the byte count that FinishReadBack will deliver, 0 when there is nothing to read: 256
// bytes with offset 200 and size 100 give 56. On the host-visible path temporary isn't assigned,
// so the caller must pass it in as null.
uint64_t BufferVK::PrepareReadBack(uint64_t size, uint64_t offset, VKCommandBuffer& commands, uint64_t& sourceOffset,
    VKBufferResource*& temporary)
{
    if (m_Resource == nullptr || offset >= m_Resource->GetSize())
        return 0;
    // Only what lies inside the buffer is read.
    const uint64_t count = size < m_Resource->GetSize() - offset ? size : m_Resource->GetSize() - offset;
    if (count == 0)
        return 0;
    if (IsHostVisible(*m_Resource))
    {
        Barrier(commands, kHostStageAccess, VK_ACCESS_HOST_READ_BIT);
        sourceOffset = offset;
        return count;
    }
    if (m_Allocator == nullptr)
        return 0;
    // Device-local memory can't be read through a mapping, so the range is copied to the start of
    // a host-visible buffer; hence sourceOffset is 0.
    temporary = m_Allocator->CreateBuffer(count, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    if (temporary == nullptr)
        return 0;
    Barrier(commands, kTransferStage, VK_ACCESS_TRANSFER_READ_BIT);
    const VkBufferCopy region = {offset, 0, count};
    commands.CopyBuffer(m_Resource->GetBuffer(), temporary->GetBuffer(), 1, &region);
    sourceOffset = 0;
    return count;
}

// Call only after a nonzero count from PrepareReadBack and once the GPU has finished those
// commands. Without a temporary it reads whatever m_Resource is now, so the resource must not be
// replaced in between.
void BufferVK::FinishReadBack(void* destination, uint64_t count, uint64_t sourceOffset, VKBufferResource* temporary)
{
    VKBufferResource& source = temporary != nullptr ? *temporary : *m_Resource;
    // Non-coherent memory must be invalidated before the read, or the CPU may see stale bytes.
    if (!IsCoherent(source))
        source.Invalidate(0, UINT64_MAX);
    const void* mapped = source.GetAllocation()->mapped;
    if (mapped != nullptr && destination != nullptr)
        memcpy(destination, static_cast<const char*>(mapped) + sourceOffset, size_t(count));
    // Never used by a submission of its own: destroyed at once.
    DeferredReleaseNode::Release(temporary);
}
