/*
 * Exercises BufferVK over a scripted driver: which resource a write lands in, what barriers a use
 * records, how offsets are clamped, append counters, and how long a resource lives after a
 * recorded copy. The fixture keeps one primary command buffer open for the whole test and reads
 * results from mapped memory or from the driver's lists of barriers and copies. A resource's
 * last-use value links the parts: compared with what the GPU has completed, it tells whether the
 * resource may be reused or destroyed, so tests set it by hand to play a busy or finished GPU.
 */
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/BufferVK.h"
#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Buffers over the scripted driver, recording straight into a primary buffer:
// memory type 0 device-local, 1 host-visible and coherent, 2 host-visible only.
class BufferVKTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.gpus.push_back(VulkanFake::MakeGpu(0x10DE, "fake"));
        m_Fake.memoryProperties.memoryTypeCount = 3;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        m_Fake.memoryProperties.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Mask 0x3 allows types 0 and 1, so host-visible buffers here are coherent and their bytes
        // can be compared without a flush.
        m_Fake.bufferRequirements = VkMemoryRequirements{0, 16, 0x3};
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Allocator = std::make_unique<BufferAllocator>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle());
        m_Commands = std::make_unique<VKCommandBuffer>(VulkanFake::DeviceHandle(), 0);
        // 3 is the value this recording counts as. Make and Update are given the same number, and
        // a resource used in these commands gets it as its last use.
        m_Commands->Reset(3);
        m_Commands->Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    }

    void TearDown() override
    {
        // Buffers go first, while the allocator their resources came from is alive. The allocator
        // goes last, and after it no buffer or memory may remain.
        m_Buffers.clear();
        m_Commands->End();
        m_Commands.reset();
        m_Allocator.reset();
        EXPECT_EQ(0, m_Fake.liveBuffers);
        EXPECT_EQ(0, m_Fake.liveMemory);
    }

    // The fixture owns the buffer, and the returned pointer holds until TearDown: the vector
    // stores unique_ptrs, so growing it does not move the buffers. No upload ring is passed, so a
    // buffer made here cannot stage its data.
    BufferVK* Make(int32_t target, int32_t usage, uint32_t size, const void* data = nullptr, bool separate = false)
    {
        GfxBufferDesc desc;
        desc.size = size;
        desc.target = target;
        desc.usage = usage;
        desc.computeBufferID = 9;
        m_Buffers.push_back(std::make_unique<BufferVK>(m_Allocator.get(), desc, data, m_Commands.get(), nullptr, 3, separate, nullptr));
        return m_Buffers.back().get();
    }

    // Points at the resource's first byte. Use it for host-visible buffers, and fetch it again
    // after an update, which may have switched resources.
    static const uint8_t* Bytes(const BufferVK& buffer)
    {
        return static_cast<const uint8_t*>(buffer.GetResource()->GetAllocation()->mapped);
    }

    VulkanFake m_Fake;
    std::unique_ptr<BufferAllocator> m_Allocator;
    std::unique_ptr<VKCommandBuffer> m_Commands;
    std::vector<std::unique_ptr<BufferVK>> m_Buffers;
};

TEST_F(BufferVKTest, DynamicBuffersRecycleTheirOldestResource)
{
    BufferVK* buffer = Make(BufferVK::kTargetVertex, BufferVK::kUsageDynamic, 256);
    // A dynamic buffer made without data has no resource until its first write.
    ASSERT_EQ(nullptr, buffer->GetResource());
    ASSERT_NE(nullptr, buffer->BeginWrite(0));
    VKBufferResource* first = buffer->GetResource();
    // The GPU still reads the first: the next write takes a second.
    first->SetLastUse(UINT64_MAX - 1);
    ASSERT_NE(nullptr, buffer->BeginWrite(0));
    VKBufferResource* second = buffer->GetResource();
    EXPECT_NE(first, second);
    EXPECT_EQ(1u, buffer->GetRetiredCount());
    // The oldest is still in use: a third is made, the FIFO keeps both.
    second->SetLastUse(UINT64_MAX - 1);
    buffer->EnsureResource();
    VKBufferResource* third = buffer->GetResource();
    EXPECT_NE(first, third);
    EXPECT_NE(second, third);
    EXPECT_EQ(2u, buffer->GetRetiredCount());
    // The GPU is past the first: it comes back.
    first->SetLastUse(0);
    buffer->EnsureResource();
    EXPECT_EQ(first, buffer->GetResource());
    EXPECT_EQ(2u, buffer->GetRetiredCount());
    EXPECT_EQ(3, m_Fake.liveBuffers);

    // Static buffers never keep old resources.
    BufferVK* fixed = Make(BufferVK::kTargetIndex, 0, 64);
    const uint8_t data[64] = {};
    fixed->Update(data, nullptr, nullptr, 3, 0, 0);
    // Counted as driver buffers made: the freed resource's memory may well hold the
    // new one, so its address tells nothing.
    auto created = [this] {
        const std::vector<std::string> calls = m_Fake.CallsSoFar();
        // The space at the end of the prefix keeps vkCreateBufferView calls out of the count.
        return std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.rfind("vkCreateBuffer ", 0) == 0; });
    };
    const auto before = created();
    fixed->Update(data, nullptr, nullptr, 3, 0, 0);
    EXPECT_EQ(before + 1, created());
    EXPECT_EQ(0u, fixed->GetRetiredCount());
}

TEST_F(BufferVKTest, ComputeUseRecordsTheBarriersItNeeds)
{
    BufferVK* buffer = Make(0x04, 0, 128);
    ASSERT_NE(nullptr, buffer->GetResource());
    const uint32_t shader = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    const uint32_t vertex = VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
    // Steps run in order on one buffer, each starting from the stages and access the one before
    // left. Reads add up without a barrier. A write after reads needs them finished but has no
    // data to make visible, so its source access is 0. A read after a write must name the write's
    // access. After a barrier the state holds the new use alone.
    const struct
    {
        const char* name;
        uint32_t stages;
        uint32_t access;
        bool barrier;
        uint32_t barrierSourceAccess;
        uint32_t stagesAfter;
        uint32_t accessAfter;
    } steps[] = {
        {"first use: nothing to wait for", shader, VK_ACCESS_SHADER_READ_BIT, false, 0, shader, VK_ACCESS_SHADER_READ_BIT},
        {"reads accumulate", vertex, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT, false, 0, shader | vertex,
            VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT},
        {"a write after reads waits for them only", shader, VK_ACCESS_SHADER_WRITE_BIT, true, 0, shader, VK_ACCESS_SHADER_WRITE_BIT},
        {"a read after a write sees it", vertex, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT, true, VK_ACCESS_SHADER_WRITE_BIT, vertex,
            VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        m_Fake.bufferBarriers.clear();
        // Cleared so that the check for 3 at the end of the step proves that Barrier itself marked
        // the use, also when it recorded nothing.
        buffer->GetResource()->SetLastUse(0);
        buffer->Barrier(*m_Commands, step.stages, step.access);
        ASSERT_EQ(step.barrier ? 1u : 0u, m_Fake.bufferBarriers.size());
        if (step.barrier)
        {
            const VkBufferMemoryBarrier& barrier = m_Fake.bufferBarriers[0].barrier;
            EXPECT_EQ(step.barrierSourceAccess, barrier.srcAccessMask);
            // With no write to wait for, both access masks are 0 and the barrier only orders the
            // stages.
            EXPECT_EQ(step.barrierSourceAccess != 0 ? step.access : 0u, barrier.dstAccessMask);
            EXPECT_EQ(step.stages, m_Fake.bufferBarriers[0].destinationStages);
            EXPECT_EQ(VK_WHOLE_SIZE, barrier.size);
        }
        EXPECT_EQ(step.stagesAfter, buffer->GetStages());
        EXPECT_EQ(step.accessAfter, buffer->GetAccess());
        EXPECT_EQ(3u, *buffer->GetResource()->GetLastUse());
    }
}

// Writes and reads at an offset keep to the resource: nothing past its end.
TEST_F(BufferVKTest, OffsetsStayInsideTheResource)
{
    BufferVK* buffer = Make(0x04, 0, 128);
    ASSERT_NE(nullptr, buffer->GetResource());
    uint8_t data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = uint8_t(i);
    // Size 0 at offset 0 writes the whole resource, as the comparison of all 128 bytes shows.
    buffer->Update(data, m_Commands.get(), nullptr, 3, 0, 0);
    EXPECT_EQ(0, memcmp(data, Bytes(*buffer), 128));

    // 128 bytes asked for at 64: the last 64 bytes of the resource, from the data's start.
    uint8_t more[128];
    memset(more, 0xAB, sizeof(more));
    // Marks the GPU as finished with the resource. The first 64 bytes are expected to survive, so
    // the partial write has to land in the same contents.
    buffer->GetResource()->SetLastUse(0);
    buffer->Update(more, m_Commands.get(), nullptr, 3, 128, 64);
    EXPECT_EQ(0, memcmp(data, Bytes(*buffer), 64));
    EXPECT_EQ(0, memcmp(more, Bytes(*buffer) + 64, 64));

    // The neighbour in the same memory block keeps its bytes.
    BufferVK* first = Make(0x04, 0, 256);
    BufferVK* neighbour = Make(0x04, 0, 256);
    // The check of the neighbour means something only if it starts right where the first buffer
    // ends.
    ASSERT_EQ(Bytes(*first) + 256, Bytes(*neighbour));
    const uint8_t fill[256] = {};
    memset(const_cast<uint8_t*>(Bytes(*neighbour)), 0xEE, 256);
    // 256 bytes at 192 would end at 448; only 64 fit, and the other 192 would fall on the
    // neighbour.
    first->Update(fill, m_Commands.get(), nullptr, 3, 256, 192);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(0xEE, Bytes(*neighbour)[i]) << i;

    // Reading 128 bytes at 64 gives 64 and leaves the rest of the destination alone.
    uint8_t read[128];
    memset(read, 0x5A, sizeof(read));
    bool finished = false;
    // Host-visible memory is read at once, so the callback has already run when the call returns.
    // It captures a local by reference, which is fine for that reason.
    buffer->ReadBack(read, 128, 64, *m_Commands, [&finished] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_EQ(0, memcmp(more, read, 64));
    for (int i = 64; i < 128; ++i)
        ASSERT_EQ(0x5A, read[i]) << i;
    // At or past the end: nothing at all.
    finished = false;
    // The offset equals the size, so no byte is left to read and the callback is not called. A
    // caller must not count on hearing back for an empty range.
    buffer->ReadBack(read, 16, 128, *m_Commands, [&finished] { finished = true; });
    EXPECT_FALSE(finished);

    // Device-local: through a temporary buffer of the bytes that exist.
    BufferVK* local = Make(0x04, 0, 128, nullptr, true);
    ASSERT_NE(nullptr, local->GetResource());
    EXPECT_EQ(0u, local->GetResource()->GetMemoryFlags() & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
    m_Fake.bufferCopies.clear();
    // The bytes are not checked here, just the recorded copy: 128 asked for at 64 is cut to the 64
    // that exist, so the temporary buffer gets no more than that.
    local->ReadBack(read, 128, 64, *m_Commands, [] {});
    ASSERT_EQ(1u, m_Fake.bufferCopies.size());
    EXPECT_EQ(64u, m_Fake.bufferCopies[0].srcOffset);
    EXPECT_EQ(64u, m_Fake.bufferCopies[0].size);
    // Recording the copy is itself a tracked use, so a later write will know to wait for it.
    EXPECT_EQ(VK_ACCESS_TRANSFER_READ_BIT, local->GetAccess());
}

TEST_F(BufferVKTest, CountersOfAppendBuffers)
{
    BufferVK* append = Make(0x10, 0, 64);
    BufferVK* target = Make(0x04, 0, 16);
    // The target 0x10 brings a second resource for the counter; 0x04 has none.
    ASSERT_NE(nullptr, append->GetCounterResource());
    EXPECT_EQ(nullptr, target->GetCounterResource());
    // Only append buffers lack the texel views.
    EXPECT_EQ(VK_NULL_HANDLE, append->GetResource()->GetTypedView(1));
    EXPECT_NE(VK_NULL_HANDLE, target->GetResource()->GetTypedView(1));

    m_Fake.bufferCopies.clear();
    // A counter is 4 bytes: at 12 it ends exactly at the 16 of the destination. At 14 it would end
    // at 18, so the later call records nothing.
    append->CopyCounterTo(*target, 12, *m_Commands);
    ASSERT_EQ(1u, m_Fake.bufferCopies.size());
    EXPECT_EQ(12u, m_Fake.bufferCopies[0].dstOffset);
    EXPECT_EQ(4u, m_Fake.bufferCopies[0].size);
    EXPECT_EQ(VK_ACCESS_TRANSFER_WRITE_BIT, target->GetAccess());
    // A counter copied past the destination's end is not recorded.
    append->CopyCounterTo(*target, 14, *m_Commands);
    EXPECT_EQ(1u, m_Fake.bufferCopies.size());
}

// A copy from the upload ring recorded into a device-local resource is a use of it:
// the resource outlives the buffer's next update and the buffer itself until the GPU
// has run the copy.
TEST_F(BufferVKTest, StagedCopiesKeepTheirTargetUntilTheGPUHasRunThem)
{
    // The main queue is global. It is replaced for this test and put back at the end, because the
    // local queue dies with the function.
    DeferredReleaseQueue* const previousQueue = GetMainDeferredReleaseQueue();
    DeferredReleaseQueue queue(VulkanFake::DeviceHandle());
    SetMainDeferredReleaseQueue(&queue);
    {
        VKUploadRing ring(m_Allocator.get(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 4096, false, 16, 0, nullptr);
        VKCommandBuffer uploads(VulkanFake::DeviceHandle(), 0);
        // One past what the GPU has completed, so everything recorded under this value stays
        // pending for the whole test.
        const uint64_t recording = VKFence::GetLastCompletedValue() + 1;
        uploads.Reset(recording);
        uploads.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        GfxBufferDesc desc;
        desc.size = 64;
        desc.target = BufferVK::kTargetIndex;
        const uint8_t data[64] = {1, 2, 3};
        // Kept out of m_Buffers because the test destroys it midway, with the matching
        // QuarnDelete. The data and the true flag make the constructor stage a copy into
        // device-local memory.
        BufferVK* buffer = QUARN_NEW(BufferVK, kMemGfxDevice)(m_Allocator.get(), desc, data, &uploads, &ring, recording, true, nullptr);
        ASSERT_NE(nullptr, buffer->GetResource());
        ASSERT_EQ(0u, buffer->GetResource()->GetMemoryFlags() & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT);
        // The constructor's copy alone must mark the use; without it the resource would look idle
        // and could be destroyed under the pending copy.
        EXPECT_EQ(recording, *buffer->GetResource()->GetLastUse());

        const int before = m_Fake.liveBuffers;
        buffer->Update(data, &uploads, &ring, recording, 0, 0);
        // The first resource is still the target of a pending copy, so the update makes another
        // and queues the old one. Both are alive, hence one more buffer than before.
        EXPECT_EQ(1u, queue.GetQueuedCount());
        EXPECT_EQ(before + 1, m_Fake.liveBuffers);
        QuarnDelete(buffer, kMemGfxDevice);
        // Deleting the buffer queues its current resource as well instead of destroying it.
        EXPECT_EQ(2u, queue.GetQueuedCount());
        uploads.End();
    }
    // Has to run before TearDown, which deletes the allocator and expects no live buffers.
    queue.DestroyAll();
    SetMainDeferredReleaseQueue(previousQueue);
}
}
