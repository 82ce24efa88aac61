/*
 * Creates buffers over a scripted Vulkan driver and checks their memory type, typed views, writes
 * and the events sent when they are destroyed. The fixture describes three memory types and loads
 * the entry points before it makes the allocator. Tests then narrow the requirements to steer a
 * buffer to one type, which decides whether a write goes straight to mapped memory, needs a flush,
 * or is staged through an upload ring. Buffers are released before the allocator is deleted, and
 * the driver's live counts show whether anything was left behind.
 */
#include "Runtime/GfxDevice/vulkan/BufferAllocator.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKUploadRing.h"
#include "Runtime/GfxDevice/vulkan/VKResourceListeners.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr VkMemoryPropertyFlags kHostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;

// Owns the fake driver and the allocator built on it. The fake has to outlive the allocator, whose
// deletion still reaches the driver to free memory; TearDown deletes it while m_Fake is alive.
class BufferAllocatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Type 0 device-local, 1 host-visible and coherent, 2 host-visible only.
        m_Fake.memoryProperties.memoryTypeCount = 3;
        m_Fake.memoryProperties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        m_Fake.memoryProperties.memoryTypes[1].propertyFlags = kHostVisible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        m_Fake.memoryProperties.memoryTypes[2].propertyFlags = kHostVisible;
        // Size, alignment and a mask with one bit per memory type: 0x7 lets a buffer live in any
        // of the three, so the requested property flags decide.
        m_Fake.bufferRequirements = {1024, 256, 0x7};
        ASSERT_TRUE(LoadVulkanLibrary());
        // The address of the fake stands in as the instance handle. The functions must be loaded
        // before the allocator is made, since Vulkan calls go through them.
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Allocator = new BufferAllocator(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle());
    }

    void TearDown() override
    {
        // Memory is counted after the delete because the allocator may keep chunks whose buffers
        // are already gone.
        delete m_Allocator;
        EXPECT_EQ(0, m_Fake.liveMemory);
    }

    VulkanFake m_Fake;
    BufferAllocator* m_Allocator = nullptr;
};

TEST_F(BufferAllocatorTest, NoMatchingMemoryLeavesNoBuffer)
{
    // None of the three types is lazily allocated, so the search for memory fails. Vulkan reports
    // requirements for an existing VkBuffer, so by then one has been made and must be destroyed
    // again.
    EXPECT_EQ(nullptr, m_Allocator->CreateBuffer(1024, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT));
    EXPECT_EQ(0, m_Fake.liveBuffers);
    // This time a type matches but the driver refuses the memory, which must clean up in the same
    // way.
    m_Fake.failAllocationsFrom = 1;
    EXPECT_EQ(nullptr, m_Allocator->CreateBuffer(1024, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible));
    EXPECT_EQ(0, m_Fake.liveBuffers);
}

TEST_F(BufferAllocatorTest, TexelBuffersGetThreeTypedViews)
{
    VKBufferResource* texel = m_Allocator->CreateBuffer(1024, VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT, 0);
    ASSERT_NE(nullptr, texel);
    EXPECT_EQ((std::vector<VkFormat>{VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_SINT, VK_FORMAT_R32_UINT}), m_Fake.bufferViewFormats);
    // Index 0 stands for no view, and 1 to 3 follow the creation order above: float, signed,
    // unsigned. An index past them answers null instead of reading beyond the views.
    EXPECT_EQ(VK_NULL_HANDLE, texel->GetTypedView(0));
    EXPECT_NE(VK_NULL_HANDLE, texel->GetTypedView(1));
    EXPECT_NE(texel->GetTypedView(1), texel->GetTypedView(3));
    EXPECT_EQ(VK_NULL_HANDLE, texel->GetTypedView(4));
    VKBufferResource* vertex = m_Allocator->CreateBuffer(1024, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, 0);
    ASSERT_NE(nullptr, vertex);
    EXPECT_EQ(VK_NULL_HANDLE, vertex->GetTypedView(1));
    EXPECT_EQ(3, m_Fake.liveBufferViews);
    // No property flags were asked for, so the first type the mask allows is taken.
    EXPECT_EQ(0u, texel->GetAllocation()->memoryTypeIndex);
    DeferredReleaseNode::Release(texel);
    DeferredReleaseNode::Release(vertex);
    EXPECT_EQ(0, m_Fake.liveBufferViews);
    EXPECT_EQ(0, m_Fake.liveBuffers);
}

TEST_F(BufferAllocatorTest, HostWritesStayInsideTheBuffer)
{
    std::vector<unsigned char> source(2048);
    // The pattern runs from 1 to 200, so no source byte equals 0 or the 0xEE background (238).
    // Copied, zero-filled and untouched bytes can all be told apart.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(1 + i % 200);
    // The bytes from writtenFrom up to but not including writtenTo must change, and the rest must
    // not. A write is cut at the end of the buffer: 128 bytes at 960 leave 64. Nothing to write,
    // either because the size is 0 or the offset is at or past the end, answers false.
    const struct
    {
        const char* name;
        bool data;
        uint64_t size;
        uint64_t offset;
        bool answer;
        uint64_t writtenFrom;
        uint64_t writtenTo;
    } cases[] = {
        {"inside", true, 100, 10, true, 10, 110},
        {"larger than the buffer", true, 2048, 0, true, 0, 1024},
        {"zero fill", false, 64, 32, true, 32, 96},
        {"running past the end", true, 128, 960, true, 960, 1024},
        {"at the end", true, 16, 1024, false, 0, 0},
        {"past the end", true, 16, 5000, false, 0, 0},
        {"nothing", true, 0, 0, false, 0, 0},
    };
    VKBufferResource* buffer = m_Allocator->CreateBuffer(1024, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible);
    ASSERT_NE(nullptr, buffer);
    // A neighbour block of the same chunk lies right after the buffer.
    VKBufferResource* neighbour = m_Allocator->CreateBuffer(1024, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible);
    // The loop below fills and reads 2048 bytes from the buffer's mapping, which is valid only if
    // both blocks share one memory object and touch.
    ASSERT_EQ(buffer->GetAllocation()->memory, neighbour->GetAllocation()->memory);
    ASSERT_EQ(buffer->GetAllocation()->offset + 1024, neighbour->GetAllocation()->offset);
    unsigned char* mapped = static_cast<unsigned char*>(buffer->GetAllocation()->mapped);
    for (const auto& test : cases)
    {
        memset(mapped, 0xEE, 2048);
        // A null source asks for zeros.
        EXPECT_EQ(test.answer, buffer->Write(test.data ? source.data() : nullptr, test.size, test.offset, nullptr, nullptr, 1))
            << test.name;
        for (uint64_t i = 0; i < 2048; ++i)
        {
            const bool written = i >= test.writtenFrom && i < test.writtenTo;
            const unsigned char expected =
                !written ? 0xEE : (test.data ? source[i - test.writtenFrom] : 0);
            if (mapped[i] != expected)
            {
                ADD_FAILURE() << test.name << ": byte " << i << " is " << int(mapped[i]) << ", not " << int(expected);
                // One wrong byte is enough to fail the case; going on could report up to 2048 of
                // them.
                break;
            }
        }
    }
    // Coherent memory needs no flush.
    EXPECT_TRUE(m_Fake.flushedRanges.empty());
    DeferredReleaseNode::Release(buffer);
    DeferredReleaseNode::Release(neighbour);
}

TEST_F(BufferAllocatorTest, NonCoherentWritesFlushWhatTheyWrote)
{
    // Bit 2 alone leaves the type that is host-visible but not coherent.
    m_Fake.bufferRequirements.memoryTypeBits = 0x4;
    VKBufferResource* buffer = m_Allocator->CreateBuffer(1024, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostVisible);
    ASSERT_NE(nullptr, buffer);
    const std::vector<char> data(256, 5);
    EXPECT_TRUE(buffer->Write(data.data(), 256, 900, nullptr, nullptr, 1));
    ASSERT_EQ(1u, m_Fake.flushedRanges.size());
    // Flush ranges count from the start of the VkDeviceMemory, so the block's own offset is added.
    // The size is what was really written: 900 + 256 runs past 1024, leaving 124.
    EXPECT_EQ(buffer->GetAllocation()->offset + 900, m_Fake.flushedRanges[0].offset);
    EXPECT_EQ(124u, m_Fake.flushedRanges[0].size);
    DeferredReleaseNode::Release(buffer);
}

// Records destruction events in the order they arrive. The mask 0x46 has bits 1, 2 and 6 set, the
// same numbers the callbacks store. It removes itself on destruction, so the shared listener list
// keeps no pointer to a dead log.
class EventLog : public VKResourceListener
{
public:
    EventLog() : VKResourceListener(0x46) { GetVKResourceListeners().Add(this, 0x46); }
    ~EventLog() override { GetVKResourceListeners().Remove(this); }
    void OnBufferDestroyed(VkBuffer) override { kinds.push_back(1); }
    void OnShaderBufferDestroyed(VkBuffer) override { kinds.push_back(2); }
    void OnBufferViewDestroyed(VkBufferView) override { kinds.push_back(6); }
    std::vector<int> kinds;
};

TEST_F(BufferAllocatorTest, DestructionAnnouncesBuffersAndViews)
{
    // A uniform, storage or texel buffer is announced a second time as a shader buffer, and only
    // once even if it has other uses too. The three views of a texel buffer come first, since a
    // view must not outlive its buffer.
    const struct
    {
        const char* name;
        VkBufferUsageFlags usage;
        std::vector<int> kinds;
    } cases[] = {
        {"vertex", VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, {1}},
        {"uniform", VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, {1, 2}},
        {"storage", VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT, {1, 2}},
        {"texel", VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, {6, 6, 6, 1, 2}},
    };
    for (const auto& test : cases)
    {
        // Made anew for each case, so it hears one buffer and is unregistered before the next.
        EventLog log;
        VKBufferResource* buffer = m_Allocator->CreateBuffer(512, test.usage, 0);
        ASSERT_NE(nullptr, buffer) << test.name;
        DeferredReleaseNode::Release(buffer);
        EXPECT_EQ(test.kinds, log.kinds) << test.name;
    }
}
}

namespace
{
TEST_F(BufferAllocatorTest, DeviceLocalWritesGoThroughTheUploadRing)
{
    // The buffer takes device-local type 0; the ring's chunks host-visible type 1.
    m_Fake.bufferRequirements = {0, 256, 0x3};
    VKBufferResource* buffer = m_Allocator->CreateBuffer(512, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    ASSERT_NE(nullptr, buffer);
    ASSERT_EQ(0u, buffer->GetAllocation()->memoryTypeIndex);
    {
        VKUploadRing ring(m_Allocator, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 4096, false, 16, 0, nullptr);
        VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
        commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        const std::vector<unsigned char> data(100, 9);
        // Device-local memory cannot be written from the host, so without a command buffer to
        // record a copy the write is refused.
        EXPECT_FALSE(buffer->Write(data.data(), 100, 0, nullptr, &ring, 1));
        // Moves the ring on by 32 bytes, so that the staged data cannot sit at offset 0 and a
        // wrong source position would show below.
        ring.Allocate(32, nullptr, 1);
        m_Fake.calls.clear();
        // Runs past the end: 12 bytes are staged and copied.
        EXPECT_TRUE(buffer->Write(data.data(), 100, 500, &commands, &ring, 1));
        // The copy is the single driver call: the ring's chunk is already there and mapped, so
        // staging needs none.
        ASSERT_EQ(1u, m_Fake.calls.size());
        EXPECT_EQ(0u, m_Fake.calls[0].find("vkCmdCopyBuffer"));
        // 500 + 100 passes the end at 512, so 12 bytes remain. They follow the 32 taken above, a
        // position that already fits the alignment of 16.
        const unsigned char* staged = ring.GetCurrentChunk()->mapped + 32;
        EXPECT_EQ(std::vector<unsigned char>(12, 9), std::vector<unsigned char>(staged, staged + 12));
        commands.End();
    }
    DeferredReleaseNode::Release(buffer);
}
}
