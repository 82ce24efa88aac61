/*
 * Checks which commands VKCommandBuffer passes straight to Vulkan and which it packs into its byte
 * stream, depending on the kind given to Begin. VulkanFake stands behind the loaded entry points
 * and logs calls as text. A typical test begins recording, empties that log, issues commands, then
 * compares the log with expected strings and the stream with bytes packed by Append. Those bytes
 * depend on order, alignment and zero padding, so a change to the stream's layout has to be
 * matched here. The last tests cover the level and usage flags of the Vulkan buffers and their
 * reuse after Reset.
 */
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Calls;

class VKCommandBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The entry points have to be loaded before a test makes a VKCommandBuffer; the fake's own
        // address serves as the instance handle. Whatever loading logs is dropped, so the test
        // body starts with an empty log.
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Fake.calls.clear();
    }

    // Swapping empties the log as it is read, so a call returns just what was logged since the
    // previous one. Tests also call it only to discard the calls of their setup.
    Calls TakeCalls()
    {
        Calls calls;
        calls.swap(m_Fake.calls);
        return calls;
    }

    static std::vector<uint8_t> StreamBytes(const VKCommandBuffer& commands)
    {
        const GrowableBuffer& stream = commands.GetStream();
        return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetUsed());
    }

    // Pads with zeros up to the next multiple of alignment, then adds the raw bytes of value.
    // After a 4-byte opcode, an 8-aligned value gives (4 + 7) / 8 * 8 = 8, so four zero bytes come
    // first. The stream has to hold zeros in such gaps too, as the comparison covers them. An
    // array argument is deduced as an array, so all its elements are added.
    template<typename T>
    static void Append(std::vector<uint8_t>& bytes, const T& value, size_t alignment)
    {
        bytes.resize((bytes.size() + alignment - 1) / alignment * alignment, 0);
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), raw, raw + sizeof(T));
    }

    // The low 16 bits in decimal, to match the text in the fake's log: 0x10022 gives 34.
    static std::string Handle(const void* handle) { return std::to_string(reinterpret_cast<uintptr_t>(handle) & 0xFFFF); }

    VulkanFake m_Fake;
};

// Just a recognizable non-null number with no object behind it: it can be passed on and compared,
// not dereferenced.
VkRenderPass FakeRenderPass()
{
    return reinterpret_cast<VkRenderPass>(uintptr_t(0x900));
}

VkFramebuffer FakeFramebuffer()
{
    return reinterpret_cast<VkFramebuffer>(uintptr_t(0x901));
}

// Vulkan forbids vkCmdCopyBuffer inside a render pass, so the kind that continues a pass has to
// put the copy into the stream, while the other two record it at once.
TEST_F(VKCommandBufferTest, ACopyGoesDirectOrIntoTheStreamByKind)
{
    const VkBuffer source = reinterpret_cast<VkBuffer>(uintptr_t(0x11));
    const VkBuffer destination = reinterpret_cast<VkBuffer>(uintptr_t(0x22));
    const VkBufferCopy region = {4, 8, 256};
    const struct
    {
        VKCommandBuffer::Kind kind;
        bool direct;
    } cases[] = {
        {VKCommandBuffer::kSecondaryInRenderPass, false},
        {VKCommandBuffer::kSecondary, true},
        {VKCommandBuffer::kPrimary, true},
    };
    for (const auto& test : cases)
    {
        VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
        commands.Begin(test.kind, FakeRenderPass(), FakeFramebuffer(), 0);
        const VkCommandBuffer buffer = commands.GetCurrent();
        TakeCalls();
        commands.CopyBuffer(source, destination, 1, &region);
        // Stays empty for the direct kinds, so the comparison at the end also proves that they
        // wrote nothing to the stream.
        std::vector<uint8_t> expected;
        if (test.direct)
        {
            EXPECT_EQ((Calls{"vkCmdCopyBuffer " + Handle(buffer) + " regions=1"}), TakeCalls()) << test.kind;
        }
        else
        {
            EXPECT_TRUE(TakeCalls().empty()) << test.kind;
            // With 8-byte handles the opcode lies at 0, source at 8, destination at 16, the count
            // at 24 and the 24-byte region at 32, after four bytes of padding: 56 bytes in all.
            Append(expected, uint32_t(VKCommandBuffer::kOpCopyBuffer), 4);
            Append(expected, source, 8);
            Append(expected, destination, 8);
            Append(expected, uint32_t(1), 4);
            Append(expected, region, 8);
        }
        EXPECT_EQ(expected, StreamBytes(commands)) << test.kind;
    }
}

// Buffer barriers of a primary are recorded at once and also remembered: End adds one memory
// barrier whose source is the union of their destination stages and accesses.
TEST_F(VKCommandBufferTest, PrimaryBufferBarriersEndInOneMemoryBarrier)
{
    VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
    commands.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    const VkCommandBuffer buffer = commands.GetCurrent();
    TakeCalls();
    VkBufferMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    commands.BufferBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 1, &barrier);
    barrier.dstAccessMask = VK_ACCESS_UNIFORM_READ_BIT;
    commands.BufferBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 1, &barrier);
    EXPECT_EQ(buffer, commands.End());
    // The union of both barriers: stages 4 | 128 = 132 and access 4 | 8 = 12, so the closing
    // barrier starts from 132 with access 12.
    const std::string stages = std::to_string(VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    const std::string access = std::to_string(VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT);
    EXPECT_EQ((Calls{
                  "vkCmdPipelineBarrier 4096 4 memory=0 buffers=1 images=0",
                  "vkCmdPipelineBarrier 4096 128 memory=0 buffers=1 images=0",
                  "vkCmdPipelineBarrier " + stages + " 32768 memory=1 buffers=0 images=0 access=" + access + "->97",
                  "vkEndCommandBuffer " + Handle(buffer),
              }),
        TakeCalls());
    // Ending a primary also puts an execute command with its handle into the stream. The handle
    // was fetched before End, because GetCurrent is null afterwards.
    std::vector<uint8_t> expected;
    Append(expected, uint32_t(VKCommandBuffer::kOpExecute), 4);
    Append(expected, buffer, 8);
    EXPECT_EQ(expected, StreamBytes(commands));
    EXPECT_EQ(VK_NULL_HANDLE, commands.GetCurrent());
}

TEST_F(VKCommandBufferTest, ABufferBarrierInsideAPrimaryRenderPassIsDropped)
{
    VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
    commands.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    VkRenderPassBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = FakeRenderPass();
    begin.framebuffer = FakeFramebuffer();
    commands.BeginRenderPass(begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    TakeCalls();
    VkBufferMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    commands.BufferBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 1, &barrier);
    commands.EndRenderPass(1, 2);
    commands.End();
    // No barrier before the end either: nothing was remembered.
    const Calls calls = TakeCalls();
    // Two calls leave no room for a barrier, neither at the request nor at the end. The find
    // checks compare only the start of each entry, so the arguments are not examined.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(0u, calls[0].find("vkCmdEndRenderPass"));
    EXPECT_EQ(0u, calls[1].find("vkEndCommandBuffer"));
}

// With this kind, beginning a pass, moving to the next subpass and ending the pass make no Vulkan
// call; all three become stream entries, in call order.
TEST_F(VKCommandBufferTest, ContinuedRenderPassesGoIntoTheStream)
{
    VKCommandBuffer commands(VulkanFake::DeviceHandle(), 0);
    commands.Begin(VKCommandBuffer::kSecondaryInRenderPass, FakeRenderPass(), FakeFramebuffer(), 0);
    TakeCalls();
    VkClearValue clears[2] = {};
    clears[1].color.float32[0] = 1.0f;
    VkRenderPassBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = FakeRenderPass();
    begin.framebuffer = FakeFramebuffer();
    begin.clearValueCount = 2;
    begin.pClearValues = clears;
    commands.BeginRenderPass(begin, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    commands.NextSubpass();
    commands.EndRenderPass(0x1234, 0x5678);
    EXPECT_TRUE(TakeCalls().empty());
    // EndRenderPass clears the current pass, even though Begin was given one.
    EXPECT_EQ(VK_NULL_HANDLE, commands.GetRenderPass());
    std::vector<uint8_t> expected;
    Append(expected, uint32_t(VKCommandBuffer::kOpBeginRenderPass), 4);
    // The struct is expected byte for byte, including the caller's pClearValues pointer, with the
    // clear values themselves following it. On a 64-bit build it takes bytes 8 to 71, the two
    // clears 72 to 103, the next opcodes sit at 104 and 108, and the two 64-bit values at 112 and
    // 120.
    Append(expected, begin, 8);
    Append(expected, clears, 4);
    Append(expected, uint32_t(VKCommandBuffer::kOpNextSubpass), 4);
    Append(expected, uint32_t(VKCommandBuffer::kOpEndRenderPass), 4);
    Append(expected, uint64_t(0x1234), 8);
    Append(expected, uint64_t(0x5678), 8);
    EXPECT_EQ(expected, StreamBytes(commands));
}

// The render pass alone is not enough: without a framebuffer a secondary buffer still gets
// inheritance info but not the continue flag. A primary ignores the pass it is given.
TEST_F(VKCommandBufferTest, SecondaryBuffersContinueOnlyAGivenPass)
{
    const std::string oneTime = std::to_string(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    const std::string continuing =
        std::to_string(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT);
    const struct
    {
        VKCommandBuffer::Kind kind;
        VkFramebuffer framebuffer;
        std::string level;
        std::string begin;
    } cases[] = {
        {VKCommandBuffer::kPrimary, VK_NULL_HANDLE, "0", " flags=" + oneTime},
        {VKCommandBuffer::kSecondaryInRenderPass, VK_NULL_HANDLE, "1", " flags=" + oneTime + " inherits"},
        {VKCommandBuffer::kSecondaryInRenderPass, FakeFramebuffer(), "1", " flags=" + continuing + " inherits"},
    };
    for (const auto& test : cases)
    {
        VKCommandBuffer commands(VulkanFake::DeviceHandle(), 3);
        // Drops anything the constructor logged, so that only the allocation and the begin remain
        // to compare.
        TakeCalls();
        commands.Begin(test.kind, FakeRenderPass(), test.framebuffer, 0);
        const std::string buffer = Handle(commands.GetCurrent());
        EXPECT_EQ((Calls{"vkAllocateCommandBuffers level=" + test.level + " -> " + buffer,
                      "vkBeginCommandBuffer " + buffer + test.begin}),
            TakeCalls())
            << test.kind;
    }
}

// After Reset, a Begin takes back a buffer recorded earlier, unless the pools are recreated, in
// which case it has to allocate anew.
TEST_F(VKCommandBufferTest, AResetRecyclesTheFramesBuffers)
{
    const struct
    {
        bool recreatePools;
        bool reused;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& test : cases)
    {
        VKCommandBuffer commands(VulkanFake::DeviceHandle(), 1, test.recreatePools);
        commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        commands.End();
        commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        // The second of two buffers is remembered because reuse starts with the one recorded last.
        const VkCommandBuffer last = commands.GetCurrent();
        commands.End();
        commands.Reset(7);
        EXPECT_EQ(7u, commands.GetFenceValue());
        EXPECT_EQ(VKCommandBuffer::kNotRecording, commands.GetKind());
        EXPECT_EQ(0u, commands.GetStream().GetUsed());
        TakeCalls();
        commands.Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        EXPECT_EQ(test.reused, commands.GetCurrent() == last) << test.recreatePools;
        const Calls calls = TakeCalls();
        // A reused buffer needs only its begin call; a new one needs an allocation as well.
        EXPECT_EQ(test.reused ? 1u : 2u, calls.size()) << test.recreatePools;
    }
}
}
