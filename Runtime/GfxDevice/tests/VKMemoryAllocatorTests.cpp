/*
 * Tests two memory allocators, the buffer binding helper and the mapped-range flush list against a
 * fake Vulkan driver that counts live, mapped and failed memory. The block allocator carves small
 * requests out of shared chunks and gives the others their own device memory, while the direct
 * allocator serves the cases that need no chunks. Each fixture test starts with its own fake, so
 * counts such as live memory start afresh. Results are checked from two sides: the fields of the
 * returned allocation and the calls or counters the fake recorded.
 */
#include "Runtime/GfxDevice/vulkan/VKMemoryAllocator.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/MemoryManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
VkBuffer FakeBuffer()
{
    // Any non-null value will do, because only the fake driver receives this handle and nothing
    // dereferences it. It has to differ from VK_NULL_HANDLE, which the "no buffer" case uses.
    return reinterpret_cast<VkBuffer>(uintptr_t(0x4000));
}

constexpr VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;

// Type 0 device-local, type 1 host-visible and coherent, type 2 host-visible and cached.
VkPhysicalDeviceMemoryProperties MemoryProperties()
{
    // Zero-initialising leaves heapIndex at 0 for the three types, so they all refer to the single
    // heap declared below.
    VkPhysicalDeviceMemoryProperties properties = {};
    properties.memoryTypeCount = 3;
    properties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    properties.memoryTypes[1].propertyFlags = kHostVisible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    properties.memoryTypes[2].propertyFlags = kHostVisible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    properties.memoryHeapCount = 1;
    return properties;
}

// Points the Vulkan entry points at a per-test fake. SetUp has to finish before a test touches an
// allocator, since the allocators reach the driver through those entry points.
class VKMemoryAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with entry
        // points that were not loaded.
        ASSERT_TRUE(LoadVulkanLibrary());
        // The fake's own address serves as the instance handle.
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        // Drops whatever loading recorded, so a test sees only the calls it causes itself.
        m_Fake.calls.clear();
    }

    VkPhysicalDeviceMemoryProperties m_Properties = MemoryProperties();
    VulkanFake m_Fake;
};

TEST_F(VKMemoryAllocatorTest, SmallRequestsShareChunksAndLargeOnesAreDedicated)
{
    VKBlockMemoryAllocator allocator;
    const VKMemoryAllocation first = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 1000, 1, 256);
    ASSERT_TRUE(first.IsValid());
    // The heap came with chunk 0, mapped once.
    EXPECT_EQ((std::vector<VkDeviceSize>{0x40000}), m_Fake.allocationSizes);
    EXPECT_EQ(1u, allocator.GetAllocatedChunkCount(1));
    // Type 1's first chunk is the reference for the checks below: a shared block reports the
    // chunk's memory, and its mapped pointer is the chunk's base plus the block's offset.
    const VKMemoryAllocation* chunk = allocator.GetChunk(1, 0);
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(chunk->memory, first.memory);
    EXPECT_EQ(0u, first.offset);
    // The requested 1000 bytes come back as a 1024-byte block, so the size reported for a shared
    // block can exceed the request.
    EXPECT_EQ(1024u, first.size);
    // A non-zero blockHandle marks a block cut from a chunk; dedicated memory carries 0, as the
    // loop below checks.
    EXPECT_NE(0u, first.blockHandle);
    EXPECT_EQ(chunk->mapped, first.mapped);
    EXPECT_EQ(m_Properties.memoryTypes[1].propertyFlags, first.propertyFlags);

    const VKMemoryAllocation second = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 256, 1, 16);
    EXPECT_EQ(first.memory, second.memory);
    EXPECT_FALSE(second.SameAs(first));
    EXPECT_EQ(static_cast<char*>(chunk->mapped) + second.offset, second.mapped);

    // Both rows must bypass the chunks. 300 * 1024 is 307200 bytes, more than the 0x40000 (262144)
    // of a chunk; 512 bytes would fit, but not with an alignment of 4096.
    const struct
    {
        const char* name;
        VkDeviceSize size;
        VkDeviceSize alignment;
    } dedicated[] = {
        {"above the chunk size", 300 * 1024, 256},
        {"alignment above the smallest block", 512, 4096},
    };
    for (const auto& test : dedicated)
    {
        const VKMemoryAllocation allocation = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, test.size, 1, test.alignment);
        ASSERT_TRUE(allocation.IsValid()) << test.name;
        EXPECT_EQ(0u, allocation.blockHandle) << test.name;
        EXPECT_EQ(0u, allocation.offset) << test.name;
        // Dedicated memory keeps the exact size asked for, without the rounding that blocks get,
        // and the driver sees that same size.
        EXPECT_EQ(test.size, allocation.size) << test.name;
        EXPECT_EQ(test.size, m_Fake.allocationSizes.back()) << test.name;
        EXPECT_NE(nullptr, allocation.mapped) << test.name;
        allocator.Free(VulkanFake::DeviceHandle(), allocation);
    }
    // Only chunk 0 is left: each dedicated allocation gave its memory back when freed, while the
    // two small blocks still live in the chunk.
    EXPECT_EQ(1, m_Fake.liveMemory);
}

TEST_F(VKMemoryAllocatorTest, AFreedBlockIsServedAgainAndTheChunkStays)
{
    VKBlockMemoryAllocator allocator;
    const VKMemoryAllocation first = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 4096, 0, 256);
    allocator.Free(VulkanFake::DeviceHandle(), first);
    EXPECT_EQ(1u, allocator.GetAllocatedChunkCount(0));
    // Freeing the only block returns it to the heap, not to the driver, so the chunk's memory
    // stays live for the next request.
    EXPECT_EQ(1, m_Fake.liveMemory);
    const VKMemoryAllocation again = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 4096, 0, 256);
    // With the chunk empty again, an identical request gets the same block, which shows the free
    // really reached the heap.
    EXPECT_TRUE(again.SameAs(first));
    // Device-local memory is not mapped.
    EXPECT_EQ(nullptr, again.mapped);
    EXPECT_EQ(0, m_Fake.mappedMemory);
}

TEST_F(VKMemoryAllocatorTest, ChunksAreMadeOnDemandAndAllFreedWithTheAllocator)
{
    {
        VKBlockMemoryAllocator allocator;
        // A whole chunk each: the second one needs chunk 1.
        const VKMemoryAllocation a = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 0x40000, 2, 256);
        const VKMemoryAllocation b = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 0x40000, 2, 256);
        EXPECT_NE(a.memory, b.memory);
        EXPECT_EQ(0u, b.offset);
        EXPECT_EQ(2u, allocator.GetAllocatedChunkCount(2));
        EXPECT_EQ(2, m_Fake.mappedMemory);
    }
    // Neither block was freed by hand, so the allocator's destructor alone has to unmap and
    // release both chunks.
    EXPECT_EQ(0, m_Fake.liveMemory);
    EXPECT_EQ(0, m_Fake.mappedMemory);
}

TEST_F(VKMemoryAllocatorTest, ABlockWhoseChunkGetsNoMemoryGoesBackBeforeTheFallBack)
{
    VKBlockMemoryAllocator allocator;
    // Fills chunk 0 completely, so that the next request, however small, needs a new chunk.
    const VKMemoryAllocation whole = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 0x40000, 1, 256);
    ASSERT_NE(0u, whole.blockHandle);
    // Chunk 1 and then the dedicated fall-back both fail.
    m_Fake.failAllocationsFrom = m_Fake.allocationCount + 1;
    LogCapture capture;
    const VKMemoryAllocation failed = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 1024, 1, 256);
    EXPECT_FALSE(failed.IsValid());
    EXPECT_TRUE(capture.Printed().empty());
    // The chunk that got no memory must not be counted.
    EXPECT_EQ(1u, allocator.GetAllocatedChunkCount(1));
    m_Fake.failAllocationsFrom = 0;
    // The block went back: the next request of that size starts chunk 1 at offset 0.
    const VKMemoryAllocation retried = allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 1024, 1, 256);
    ASSERT_NE(0u, retried.blockHandle);
    // Had the failed request kept its block, this one would have landed beside it, at a non-zero
    // offset in chunk 1.
    EXPECT_EQ(0u, retried.offset);
    EXPECT_EQ(allocator.GetChunk(1, 1)->memory, retried.memory);
}

TEST_F(VKMemoryAllocatorTest, TwoThreadsGetDisjointBlocks)
{
    VKBlockMemoryAllocator allocator;
    // Creates type 1's heap with its first chunk before the threads start, so they compete for
    // blocks and further chunks.
    allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 256, 1, 256);
    constexpr int kPerThread = 600;
    std::vector<VKMemoryAllocation> results[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
    {
        // t is captured by value because the loop goes on changing it; each thread then appends
        // only to its own vector, which needs no lock.
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                results[t].push_back(allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 1024, 1, 256));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // All the blocks have the same size, so two that overlap in a buddy heap would share both
    // memory and offset, and the second insert would report false.
    std::set<std::pair<VkDeviceMemory, VkDeviceSize>> seen;
    for (const auto& list : results)
    {
        for (const VKMemoryAllocation& allocation : list)
        {
            EXPECT_NE(0u, allocation.blockHandle);
            EXPECT_TRUE(seen.insert({allocation.memory, allocation.offset}).second);
        }
    }
    // 1200 blocks of 1 KB and the first 256 bytes fill four chunks and start a fifth; the
    // two threads' splits of the buddy tree may leave a chunk's last blocks to a sixth.
    EXPECT_GE(allocator.GetAllocatedChunkCount(1), 5u);
    EXPECT_LE(allocator.GetAllocatedChunkCount(1), 6u);
}

TEST_F(VKMemoryAllocatorTest, TheDirectAllocatorFailsQuietly)
{
    m_Fake.failAllocationsFrom = 1;
    LogCapture capture;
    const VKMemoryAllocation allocation = GetDefaultVKMemoryAllocator().Allocate(VulkanFake::DeviceHandle(), m_Properties, 4096, 1, 256);
    EXPECT_FALSE(allocation.IsValid());
    EXPECT_EQ(0u, allocation.size);
    EXPECT_TRUE(capture.Printed().empty());
    // Freeing an allocation that failed must be harmless: no vkFreeMemory may reach the driver.
    GetDefaultVKMemoryAllocator().Free(VulkanFake::DeviceHandle(), allocation);
    EXPECT_EQ(0, std::count(m_Fake.calls.begin(), m_Fake.calls.end(), "vkFreeMemory"));
}

TEST_F(VKMemoryAllocatorTest, BufferMemoryTakesTheLowestMatchingType)
{
    // The lowest type wins that is both in memoryTypeBits and has every required flag. Bits 0x5
    // admit types 0 and 2; type 0 is not host-visible, so the third row ends at type 2. In rows
    // that fail, the type is not checked.
    const struct
    {
        const char* name;
        bool buffer;
        uint32_t memoryTypeBits;
        VkMemoryPropertyFlags required;
        bool allocated;
        uint32_t type;
    } cases[] = {
        {"device-local", true, 0x7, 0, true, 0},
        {"host-visible", true, 0x7, kHostVisible, true, 1},
        {"host-visible, type 1 refused", true, 0x5, kHostVisible, true, 2},
        {"a flag no type has", true, 0x7, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT, false, 0},
        {"no buffer", false, 0x7, 0, false, 0},
    };
    for (const auto& test : cases)
    {
        m_Fake.calls.clear();
        m_Fake.bufferRequirements = {2048, 256, test.memoryTypeBits};
        const VKMemoryAllocation allocation = AllocateBufferMemory(VulkanFake::DeviceHandle(), m_Properties, GetDefaultVKMemoryAllocator(),
            test.buffer ? FakeBuffer() : VK_NULL_HANDLE, test.required);
        EXPECT_EQ(test.allocated, allocation.IsValid()) << test.name;
        // Success includes exactly one bind; a request that finds no type or has no buffer must
        // not bind at all.
        EXPECT_EQ(test.allocated ? 1 : 0, std::count(m_Fake.calls.begin(), m_Fake.calls.end(), "vkBindBufferMemory 0"))
            << test.name;
        if (test.allocated)
        {
            EXPECT_EQ(test.type, allocation.memoryTypeIndex) << test.name;
        }
        GetDefaultVKMemoryAllocator().Free(VulkanFake::DeviceHandle(), allocation);
    }
    EXPECT_EQ(0, m_Fake.liveMemory);
}

TEST_F(VKMemoryAllocatorTest, MappedRangesCountFromTheAllocation)
{
    VKMemoryAllocation allocation;
    allocation.memory = reinterpret_cast<VkDeviceMemory>(uintptr_t(0x5000));
    allocation.offset = 2048;
    allocation.size = 1024;
    // Offsets are relative to the allocation, and VK_WHOLE_SIZE means the rest of the allocation:
    // from 64 that is 1024 - 64 = 960 bytes, starting at 2048 + 64. Passed on unresolved,
    // VK_WHOLE_SIZE would reach to the end of the whole device memory, past this block.
    const struct
    {
        VkDeviceSize offset;
        VkDeviceSize size;
        VkDeviceSize expectedOffset;
        VkDeviceSize expectedSize;
    } cases[] = {
        {64, VK_WHOLE_SIZE, 2048 + 64, 960},
        {0, VK_WHOLE_SIZE, 2048, 1024},
        {128, 256, 2048 + 128, 256},
    };
    for (const auto& test : cases)
    {
        const VkMappedMemoryRange range = MakeMappedRange(allocation, test.offset, test.size);
        EXPECT_EQ(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE, range.sType);
        EXPECT_EQ(allocation.memory, range.memory);
        EXPECT_EQ(test.expectedOffset, range.offset) << test.offset;
        EXPECT_EQ(test.expectedSize, range.size) << test.offset;
    }
    FlushMappedRange(VulkanFake::DeviceHandle(), allocation, 64, VK_WHOLE_SIZE);
    ASSERT_EQ(1u, m_Fake.flushedRanges.size());
    EXPECT_EQ(960u, m_Fake.flushedRanges[0].size);
}

// A ring that reports one written range whenever the list asks.
class RecordingRing : public VKMappedRangeSource
{
public:
    // Calls back into the list that is asking, so AddRange has to work while a flush is in
    // progress.
    void AddWrittenRanges(VKMemoryFlushList& list) override
    {
        ++asked;
        VkMappedMemoryRange range = {};
        range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
        range.size = 64;
        list.AddRange(range);
    }
    int asked = 0;
};

TEST_F(VKMemoryAllocatorTest, TheFlushListFlushesAFramesRangesInOneCall)
{
    VkMappedMemoryRange range = {};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.size = 16;
    for (bool threaded : {false, true})
    {
        m_Fake.calls.clear();
        m_Fake.flushedRanges.clear();
        VKMemoryFlushList list(threaded, VulkanFake::DeviceHandle());
        // Inactive until a ring is registered.
        list.AddRange(range);
        list.Flush();
        EXPECT_EQ(0u, list.GetPendingCount()) << threaded;
        EXPECT_TRUE(m_Fake.calls.empty()) << threaded;

        RecordingRing ring;
        // A null ring must be tolerated and contribute nothing; the counts below come from the one
        // real ring.
        list.RegisterUploadRing(nullptr);
        list.RegisterUploadRing(&ring);
        list.AddRange(range);
        list.AddRange(range);
        list.Flush();
        // Threaded, the rings add their ranges first and the list keeps its ranges
        // until the next frame's reset.
        EXPECT_EQ(threaded ? 1 : 0, ring.asked) << threaded;
        // Threaded, the two ranges added here and the one from the ring make 3 in a single call;
        // otherwise the ring is not asked and 2 remain.
        EXPECT_EQ((std::vector<std::string>{threaded ? "vkFlushMappedMemoryRanges 3" : "vkFlushMappedMemoryRanges 2"}),
            m_Fake.calls)
            << threaded;
        EXPECT_EQ(threaded ? 3u : 0u, list.GetPendingCount()) << threaded;
        list.Reset();
        EXPECT_EQ(0u, list.GetPendingCount()) << threaded;
        m_Fake.calls.clear();
        // Skipped when threaded, because there a flush would ask the ring again and get a new
        // range.
        if (!threaded)
        {
            // Nothing pending, nothing flushed.
            list.Flush();
            EXPECT_TRUE(m_Fake.calls.empty());
        }
    }
}
}

// The growable lists behind the heap's chunks and the flush list's rings and copy are
// counted as dynamic arrays, apart from the device memory bookkeeping itself.
TEST_F(VKMemoryAllocatorTest, TheAllocatorsListsAreCountedAsDynamicArrays)
{
    VkMappedMemoryRange range = {};
    range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
    range.size = 16;
    // Declared outside the table so that it outlives the list that registers it by pointer.
    RecordingRing ring;
    const struct
    {
        const char* name;
        std::function<void()> work;
    } cases[] = {
        {"chunk records and table",
            [this] {
                VKBlockMemoryAllocator allocator;
                EXPECT_TRUE(allocator.Allocate(VulkanFake::DeviceHandle(), m_Properties, 1000, 1, 256).IsValid());
            }},
        {"registered rings",
            [&] {
                VKMemoryFlushList list(false, VulkanFake::DeviceHandle());
                list.RegisterUploadRing(&ring);
            }},
    };
    for (const auto& test : cases)
    {
        MemoryManager& memory = GetMemoryManager();
        memory.InitializeMainThread();
        // Each case starts from zero, so a count left by the case before cannot make this one
        // pass.
        memory.ResetLabelAllocationCounts();
        // Restricting the count to the calling thread keeps allocations by other threads out of
        // the result.
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        test.work();
        // Counting stops before the check, so only the work itself is measured; the total stays
        // readable afterwards.
        memory.SetLabelCounting(false);
        EXPECT_LT(0u, memory.GetLabelAllocationCount(kMemDynamicArray)) << test.name;
    }
}
