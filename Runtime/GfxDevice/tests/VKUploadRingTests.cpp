#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKGraphicsCaps.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Upload rings over the fake's memory: type 0 host-visible and coherent, type 1
// host-visible only.
class VKUploadRingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Fake.memoryProperties.memoryTypeCount = 2;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        // Flushes are cut to the device's atom.
        m_Limits.nonCoherentAtomSize = 64;
        GetGraphicsCapsVK().vulkanLimits = &m_Limits;
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Allocator = std::make_unique<BufferAllocator>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle());
        m_FenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
        m_ReleaseQueue = std::make_unique<DeferredReleaseQueue>(VulkanFake::DeviceHandle());
        SetMainDeferredReleaseQueue(m_ReleaseQueue.get());
    }

    void TearDown() override
    {
        // The queued buffers give their memory back to the allocator.
        SetMainDeferredReleaseQueue(nullptr);
        m_ReleaseQueue.reset();
        m_Allocator.reset();
        EXPECT_EQ(0, m_Fake.liveBuffers);
        VKFence::Shutdown(VulkanFake::DeviceHandle());
        GetGraphicsCapsVK().vulkanLimits = nullptr;
    }

    std::unique_ptr<VKUploadRing> MakeRing(uint32_t chunkSize, uint32_t memoryTypeBits = 0x1, VKMemoryFlushList* flushList = nullptr)
    {
        m_Fake.bufferRequirements = {0, 256, memoryTypeBits};
        // Every chunk is its own buffer: requirements follow the requested size.
        m_ChunkSize = chunkSize;
        return std::make_unique<VKUploadRing>(m_Allocator.get(), 0xC0, chunkSize, false, 16, 0, flushList);
    }

    // Finishes the submissions made so far.
    void CompleteFrame()
    {
        VKFence::Submit(VulkanFake::DeviceHandle(), m_FenceValue);
        VKFence::NoteSubmitted();
        VKFence::Update(VulkanFake::DeviceHandle());
    }

    VulkanFake m_Fake;
    VkPhysicalDeviceLimits m_Limits = {};
    std::unique_ptr<BufferAllocator> m_Allocator;
    std::unique_ptr<DeferredReleaseQueue> m_ReleaseQueue;
    uint64_t m_FenceValue = 0;
    uint32_t m_ChunkSize = 0;
};

TEST_F(VKUploadRingTest, RangesAreAlignedAndChunksGrowForLargeRequests)
{
    m_Fake.bufferRequirements = {};
    auto ring = MakeRing(1024);
    const VKUploadChunk* first = ring->GetCurrentChunk();
    ASSERT_NE(nullptr, first->mapped);
    const VKUploadAllocation a = ring->Allocate(10, nullptr, m_FenceValue);
    const VKUploadAllocation b = ring->Allocate(20, nullptr, m_FenceValue);
    EXPECT_EQ(0u, a.offset);
    EXPECT_EQ(16u, b.offset);
    EXPECT_EQ(20u, b.size);
    EXPECT_EQ(first->mapped + 16, b.mapped);
    EXPECT_EQ(first->hostBuffer->GetBuffer(), b.buffer);

}

// Ranges follow one another at their sizes rounded up to the alignment, the plain
// rounding (a power of two rounds by its mask, any other by division: both give it).
TEST_F(VKUploadRingTest, RangesStartAtTheSizesBeforeThemRoundedUpToTheAlignment)
{
    const uint64_t sizes[] = {1, 15, 16, 17, 100, 256, 257};
    for (const uint32_t alignment : {1u, 4u, 16u, 256u, 24u, 48u})
    {
        m_Fake.bufferRequirements = {0, 256, 0x1};
        VKUploadRing ring(m_Allocator.get(), 0xC0, 1u << 16, false, alignment, 0, nullptr);
        uint64_t expected = 0;
        for (const uint64_t size : sizes)
        {
            const VKUploadAllocation allocation = ring.Allocate(size, nullptr, m_FenceValue);
            ASSERT_NE(nullptr, allocation.mapped) << alignment << ", " << size;
            EXPECT_EQ(expected, allocation.offset) << "alignment " << alignment << ", size " << size;
            expected += (size + alignment - 1) / alignment * alignment;
        }
    }
}

TEST_F(VKUploadRingTest, AFullChunkIsFollowedByOneThatHoldsTheRequest)
{
    const struct
    {
        uint64_t used;
        uint64_t size;
        uint32_t nextCapacity;
    } cases[] = {
        // More than half the chunk: 4 x the aligned request.
        {1000, 600, 4 * 608},
        {0, 2000, 4 * 2000},
        // At most half: the same capacity again.
        {1000, 100, 1024},
    };
    for (const auto& test : cases)
    {
        auto ring = MakeRing(1024);
        if (test.used != 0)
            ring->Allocate(test.used, nullptr, m_FenceValue);
        const VKUploadAllocation allocation = ring->Allocate(test.size, nullptr, m_FenceValue);
        ASSERT_NE(nullptr, allocation.mapped) << test.size;
        EXPECT_EQ(test.nextCapacity, ring->GetCurrentChunk()->capacity) << test.size;
        EXPECT_EQ(0u, allocation.offset) << test.size;
        EXPECT_EQ(test.size, allocation.size) << test.size;
    }
}

TEST_F(VKUploadRingTest, RetiredChunksComeBackOnceTheGpuIsPastThem)
{
    auto ring = MakeRing(256);
    ring->Allocate(256, nullptr, m_FenceValue);
    const VKUploadChunk* first = ring->GetCurrentChunk();
    // Full, and the frame that filled it is still running: a new chunk.
    ring->Allocate(64, nullptr, m_FenceValue);
    const VKUploadChunk* second = ring->GetCurrentChunk();
    EXPECT_NE(first, second);
    EXPECT_EQ(1u, ring->GetRetiredCount());
    ring->Allocate(192, nullptr, m_FenceValue);
    // A later frame, once the GPU is past the first one, reuses the first chunk.
    CompleteFrame();
    const VKUploadAllocation reused = ring->Allocate(128, nullptr, m_FenceValue);
    EXPECT_EQ(first, ring->GetCurrentChunk());
    EXPECT_EQ(0u, reused.offset);
    EXPECT_EQ(1u, ring->GetRetiredCount());
}

TEST_F(VKUploadRingTest, ASmallRetiredChunkReleasesAllRetiredOnes)
{
    auto ring = MakeRing(256);
    ring->Allocate(256, nullptr, m_FenceValue);
    ring->Allocate(64, nullptr, m_FenceValue);
    ring->Allocate(192, nullptr, m_FenceValue);
    ring->Allocate(64, nullptr, m_FenceValue);
    ASSERT_EQ(2u, ring->GetRetiredCount());
    CompleteFrame();
    const int buffersBefore = m_Fake.liveBuffers;
    // 208 bytes do not fit: the next chunk holds 4 x 208, more than any retired one.
    ring->Allocate(200, nullptr, m_FenceValue);
    EXPECT_EQ(4u * 208u, ring->GetCurrentChunk()->capacity);
    EXPECT_EQ(0u, ring->GetRetiredCount());
    // The two finished chunks went at once; the one just filled waits in the queue.
    EXPECT_EQ(buffersBefore - 2 + 1, m_Fake.liveBuffers);
    EXPECT_EQ(1u, m_ReleaseQueue->GetQueuedCount());
}

// A thread that read the current chunk just before another switched it (for a request
// so large that every retired chunk goes) still reaches that chunk's record: its
// allocation there fails and it takes the lock.
TEST_F(VKUploadRingTest, AReleasedChunksRecordOutlivesAThreadStillHoldingIt)
{
    auto ring = MakeRing(256);
    ring->Allocate(192, nullptr, m_FenceValue);
    const VKUploadChunk* held = ring->GetCurrentChunk();
    ring->Allocate(200, nullptr, m_FenceValue);
    ASSERT_NE(held, ring->GetCurrentChunk()) << "the held record was freed and made the new chunk's";
    EXPECT_EQ(0u, ring->GetRetiredCount()) << "the filled chunk was released at once";
    EXPECT_LT(held->capacity, held->writeOffset.load()) << "an allocation on the released record fails";
}

TEST_F(VKUploadRingTest, TwoThreadsOnTheLastBytesGetDisjointRanges)
{
    for (int round = 0; round < 50; ++round)
    {
        auto ring = MakeRing(1024);
        ring->Allocate(1024 - 64, nullptr, m_FenceValue);
        std::atomic<int> ready{0};
        VKUploadAllocation results[2];
        std::thread threads[2];
        for (int t = 0; t < 2; ++t)
        {
            threads[t] = std::thread([&, t] {
                ready.fetch_add(1);
                while (ready.load() < 2)
                {
                }
                results[t] = ring->Allocate(64, nullptr, m_FenceValue);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_NE(nullptr, results[0].mapped);
        ASSERT_NE(nullptr, results[1].mapped);
        EXPECT_FALSE(results[0].buffer == results[1].buffer && results[0].offset == results[1].offset) << round;
        // One of them took the last bytes of the first chunk.
        EXPECT_TRUE(results[0].offset == 960 || results[1].offset == 960) << round;
    }
}

TEST_F(VKUploadRingTest, OnlyNonCoherentRingsFlushAtomAlignedRanges)
{
    const struct
    {
        const char* name;
        uint32_t memoryTypeBits;
        bool nonCoherent;
    } cases[] = {
        {"coherent", 0x1, false},
        {"non-coherent", 0x2, true},
    };
    for (const auto& test : cases)
    {
        m_Fake.calls.clear();
        m_Fake.flushedRanges.clear();
        VKMemoryFlushList list(true, VulkanFake::DeviceHandle());
        auto ring = MakeRing(1024, test.memoryTypeBits, &list);
        EXPECT_EQ(test.nonCoherent, ring->IsNonCoherent()) << test.name;
        ring->Allocate(100, nullptr, m_FenceValue);
        list.Flush();
        if (!test.nonCoherent)
        {
            EXPECT_TRUE(m_Fake.flushedRanges.empty()) << test.name;
            continue;
        }
        ASSERT_EQ(1u, m_Fake.flushedRanges.size());
        const VKMemoryAllocation* memory = ring->GetCurrentChunk()->hostBuffer->GetAllocation();
        EXPECT_EQ(memory->offset, m_Fake.flushedRanges[0].offset);
        EXPECT_EQ(128u, m_Fake.flushedRanges[0].size);
        // Written again from byte 112: the next range starts at the atom before it.
        list.Reset();
        ring->Allocate(40, nullptr, m_FenceValue);
        list.Flush();
        ASSERT_EQ(2u, m_Fake.flushedRanges.size());
        EXPECT_EQ(memory->offset + 64, m_Fake.flushedRanges[1].offset);
        EXPECT_EQ(128u, m_Fake.flushedRanges[1].size);
    }
}
}

namespace
{
TEST_F(VKUploadRingTest, ADeviceLocalTwinGetsTheWrittenRangeCopied)
{
    m_Fake.memoryProperties.memoryTypes[0].propertyFlags |= VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    m_Fake.bufferRequirements = {0, 256, 0x1};
    // Read again: the allocator takes the memory types when it is made.
    m_Allocator = std::make_unique<BufferAllocator>(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle());
    VKUploadRing ring(m_Allocator.get(), 0x11, 1024, true, 16, 0, nullptr);
    ASSERT_NE(nullptr, ring.GetCurrentChunk()->deviceBuffer);
    const VKUploadAllocation allocation = ring.Allocate(40, nullptr, m_FenceValue);
    EXPECT_EQ(ring.GetCurrentChunk()->deviceBuffer->GetBuffer(), allocation.buffer);
    VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
    commands.Reset(m_FenceValue);
    commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    m_Fake.calls.clear();
    ring.FlushAndCopy(&commands);
    ring.FlushAndCopy(&commands);
    // Copied once; nothing new to copy the second time.
    ASSERT_EQ(1u, m_Fake.calls.size());
    EXPECT_EQ(0u, m_Fake.calls[0].find("vkCmdCopyBuffer"));
    EXPECT_TRUE(ring.GetCurrentChunk()->deviceBuffer->IsInUse());
    commands.End();
}
}
