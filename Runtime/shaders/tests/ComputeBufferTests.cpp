/*
 * Drives compute buffers against a recording device and compares the text of the calls that get
 * through, so sizes, offsets and refusals are checked rather than contents. Each test makes the
 * device before its buffers, because creating a buffer already calls the device; some then clear
 * the record to leave creation out. Buffer ids are read back and put into the expected text, so no
 * test relies on a fixed id. The last test checks the list of live buffers instead of the record.
 */
#include "Runtime/shaders/ComputeBuffer.h"

#include "Runtime/shaders/tests/ComputeTestDevice.h"
#include "Runtime/shaders/tests/ShaderTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

using ComputeCalls = std::vector<std::string>;

TEST(ComputeBufferTest, TypeBitsGiveTheDeviceFlags)
{
    // Flag 4 is present unless type bit 1 or 256 is set, and the other bits add up: 2 gives 0x10 +
    // 4 = 0x14, 257 gives 0x40 + 8 = 0x48. Bit 0x1000 adds nothing, so it gives the same 4 as type
    // 0.
    const struct
    {
        uint32_t type;
        uint32_t flags;
    } cases[] = {{0, 4}, {1, 8}, {2, 0x14}, {4, 0x24}, {256, 0x40}, {257, 0x48}, {0x1000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ComputeBuffer::DeviceFlagsForType(c.type), c.flags) << c.type;

    ComputeTestDevice device;
    ComputeBuffer buffer(100, 4, 2);
    ASSERT_EQ(device.calls.size(), 1u);
    const ComputeBufferID id = buffer.GetBufferID();
    EXPECT_GT(id, 0);
    // 100 elements of 4 bytes make 400, and flags=20 is the 0x14 of type 2 in decimal.
    EXPECT_EQ(device.calls[0], "CreateBuffer size=400 flags=20 stride=4 id=" + std::to_string(id));
    buffer.Release();
    // A second release must not delete the device buffer again.
    buffer.Release();
    EXPECT_EQ(device.calls, (ComputeCalls{device.calls[0], "DeleteBuffer"}));
    EXPECT_EQ(buffer.GetBufferID(), 0);
}

TEST(ComputeBufferTest, UploadsAreCutToWholeElementsInsideTheBuffer)
{
    ComputeTestDevice device;
    ComputeBuffer buffer(100, 4, 0);
    const std::string id = std::to_string(buffer.GetBufferID());
    device.calls.clear();
    uint8_t bytes[512] = {};
    buffer.SetData(bytes, 10, 0);   // 8 bytes: two whole elements
    buffer.SetData(bytes, 16, 396); // the last element only
    buffer.SetData(bytes, 16, 2);   // not on an element
    buffer.SetData(bytes, 16, 400); // at the end
    buffer.SetData(bytes, 0, 0);
    buffer.SetData(nullptr, 16, 0);
    buffer.SetData(bytes, 3, 0); // less than one element
    // Reads are cut like writes: 512 bytes asked for at offset 8 of 400 leave 392.
    buffer.GetData(bytes, 512, 8);
    EXPECT_EQ(device.calls, (ComputeCalls{"SetData id=" + id + " bytes=8 offset=0", "SetData id=" + id + " bytes=4 offset=396",
                                "GetData id=" + id + " bytes=392 offset=8"}));
}

TEST(ComputeBufferTest, ScriptRangesOutsideTheArrayCopyNothing)
{
    ComputeTestDevice device;
    ComputeBuffer buffer(16, 4, 0);
    const std::string id = std::to_string(buffer.GetBufferID());
    device.calls.clear();
    float values[8] = {};
    // Starts and count are in elements. {6, 2, 2} ends exactly at the array's length, 6 + 2 = 8,
    // and copies; {6, 0, 3} would end at 9 and does not. In the 0x7FFFFFFF rows a 32-bit sum of
    // start and count would overflow.
    const struct
    {
        int32_t managedStart, bufferStart, count;
        bool copies;
    } cases[] = {
        {0, 0, 8, true}, {6, 2, 2, true}, {8, 0, 0, false}, {6, 0, 3, false}, {9, 0, 0, false}, {-1, 0, 2, false},
        {0, -1, 2, false}, {0, 0, -1, false}, {0x7FFFFFFF, 0, 2, false}, {2, 0, 0x7FFFFFFF, false},
    };
    for (const auto& c : cases)
    {
        device.calls.clear();
        buffer.SetDataFromArray(values, 8, sizeof(float), c.managedStart, c.bufferStart, c.count);
        buffer.GetDataIntoArray(values, 8, sizeof(float), c.managedStart, c.bufferStart, c.count);
        EXPECT_EQ(device.calls.size(), c.copies ? 2u : 0u) << c.managedStart << " " << c.bufferStart << " " << c.count;
    }
    device.calls.clear();
    // Buffer element 2 at 4 bytes each is offset 8; the managed start does not show in the record.
    buffer.SetDataFromArray(values, 8, sizeof(float), 6, 2, 2);
    EXPECT_EQ(device.calls, (ComputeCalls{"SetData id=" + id + " bytes=8 offset=8"}));
}

TEST(ComputeBufferTest, NegativeOrOverflowingSizesCreateNothing)
{
    ComputeTestDevice device;
    ShaderLogCapture log;
    // {-1, 0} has a product of zero, so a test of the product alone would let it through. 0x10000
    // * 0x10000 is 2^32, zero in 32 bits, and 2^33 * 2^33 is 2^66, zero in 64 bits.
    const struct
    {
        int64_t count, stride;
    } cases[] = {{-1, 4}, {4, -1}, {-1, 0}, {0x10000, 0x10000}, {int64_t(1) << 33, int64_t(1) << 33}};
    for (const auto& c : cases)
    {
        // The script's SInt32 values (or larger ones) widened with their sign.
        ComputeBuffer buffer(uint64_t(c.count), uint64_t(c.stride), 0);
        EXPECT_EQ(buffer.GetBufferID(), 0) << c.count << " " << c.stride;
        EXPECT_EQ(buffer.GetCount(), 0u);
        uint8_t bytes[16] = {};
        buffer.SetData(bytes, 16, 0);
    }
    EXPECT_TRUE(device.calls.empty());
    // One message per refused size; the uploads to the refused buffers add none.
    EXPECT_EQ(log.Messages().size(), std::size(cases));
}

TEST(ComputeBufferTest, CountersOnlyForCounterTypesAndCopyWarnsOnMisalignedOffsets)
{
    ComputeTestDevice device;
    ComputeBuffer plain(4, 4, 0), append(4, 4, 2), counter(4, 4, 4), args(4, 4, 256);
    device.calls.clear();
    ShaderLogCapture log;
    plain.SetCounterValue(7);
    append.SetCounterValue(8);
    counter.SetCounterValue(9);
    ComputeBuffer::CopyCount(&plain, &args, 0);
    // Offset 6 logs the warning, yet the copy is still sent. The plain source and the null
    // destination are dropped without a message.
    ComputeBuffer::CopyCount(&append, &args, 6);
    ComputeBuffer::CopyCount(&append, nullptr, 0);
    const std::string a = std::to_string(append.GetBufferID()), c = std::to_string(counter.GetBufferID()),
                      d = std::to_string(args.GetBufferID());
    EXPECT_EQ(device.calls, (ComputeCalls{"SetCounter id=" + a + " value=8", "SetCounter id=" + c + " value=9", "CopyCount " + a + " " + d + " 6"}));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(log.Messages()[0].text, "dstOffsetBytes must be a multiple of 4");
    EXPECT_EQ(log.Messages()[0].mode, 512);
}

TEST(ComputeBufferTest, WithoutComputeSupportEveryOperationDoesNothing)
{
    ComputeTestDevice device(GfxRendererId(17), false);
    ComputeBuffer buffer(4, 4, 2);
    uint8_t bytes[16] = {};
    buffer.SetData(bytes, 16, 0);
    buffer.GetData(bytes, 16, 0);
    buffer.SetCounterValue(1);
    ComputeBuffer::CopyCount(&buffer, &buffer, 0);
    EXPECT_EQ(buffer.GetBufferID(), 0);
    EXPECT_EQ(buffer.GetNativeBufferPtr(), nullptr);
    // The record was not cleared after construction, so this covers the constructor too.
    EXPECT_TRUE(device.calls.empty());
}

namespace
{
// Walks the circular list until it comes round to the head, which is a marker and not a buffer;
// with an empty list the loop ends at once. No buffer may be made or released during the walk.
std::vector<const ComputeBuffer*> ListedComputeBuffers()
{
    std::vector<const ComputeBuffer*> listed;
    const ComputeBuffer::ListNode& head = ComputeBuffer::GetAllBuffers();
    for (const ComputeBuffer::ListNode* node = head.next; node != &head; node = node->next)
        listed.push_back(node->owner);
    return listed;
}
} // namespace

TEST(ComputeBufferTest, BuffersJoinTheListNewestFirstAndLeaveItWhenReleased)
{
    ComputeTestDevice device;
    ShaderLogCapture log;
    // Buffers other code of this process still holds stay listed behind the new ones.
    const std::vector<const ComputeBuffer*> before = ListedComputeBuffers();
    const auto listed = [&before](std::vector<const ComputeBuffer*> newest) {
        newest.insert(newest.end(), before.begin(), before.end());
        return newest;
    };
    {
        ComputeBuffer first(4, 4, 0);
        // A refused size still makes a buffer that is listed until it goes.
        ComputeBuffer refused(uint64_t(int64_t(-1)), 4, 0);
        ComputeBuffer third(8, 16, 1);
        EXPECT_EQ(ListedComputeBuffers(), listed({&third, &refused, &first}));
        // A refused buffer owns nothing on the device, but its release must still unlink it.
        refused.Release();
        EXPECT_EQ(ListedComputeBuffers(), listed({&third, &first}));
        refused.Release();
        first.Release();
        EXPECT_EQ(ListedComputeBuffers(), listed({&third}));
    }
    // third was not released by hand: going out of scope took it off the list.
    EXPECT_EQ(ListedComputeBuffers(), before);
}
