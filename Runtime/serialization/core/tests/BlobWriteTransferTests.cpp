/*
 * Checks the bytes BlobWriteTransfer lays out, with offsets, padding, byte order and shared arrays
 * compared against positions worked out by hand. Push opens a structure with its size, source
 * address and alignment, values go into the one that is open, and Pop closes it. A non-null
 * TransferOffsetPointer leaves a push pending, which the next structure, array or single value
 * takes up as the pointee. BlobValues and Node ask for that state first, so that one Transfer
 * method serves both for a pointee and for a member lying inside its owner.
 */
#include "Runtime/serialization/core/BlobWriteTransfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
std::vector<uint8_t> BlobBytes(const dynamic_array<uint8_t>& blob)
{
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

// Reads a stored offset in the host's byte order. The copy through memcpy puts no alignment demand
// on the position; the caller keeps at + 8 within the blob.
int64_t ReadOffset64(const dynamic_array<uint8_t>& blob, size_t at)
{
    int64_t value;
    memcpy(&value, blob.data() + at, 8);
    return value;
}

// An offset-pointer array of 4-byte values with its count, the shape every blob array
// of the animation data has.
struct BlobValues
{
    uint32_t count = 0;
    const int32_t* values = nullptr;

    // Size and alignment of the structure on a target with wide offset pointers.
    static constexpr uint64_t kSize = 16;
    static constexpr uint64_t kAlignment = 8;

    void Transfer(BlobWriteTransfer& transfer, BlobOffsetPointerRecord* recordOut = nullptr)
    {
        // A pending push means this structure is the root or a pointee and has to open its own 16
        // bytes. Otherwise it lies inside an owner whose Push already covers them. The answer is
        // kept in a local because the transfers below change the state, and the Pop at the end
        // must match this Push.
        const bool pushed = transfer.IsPushPending();
        if (pushed)
            transfer.Push(kSize, this, kAlignment);
        transfer.Align(kAlignment);
        transfer.ValidateLayout();
        transfer.Transfer(count, "m_Count");
        // The count takes bytes 0..3, so this skips 4..7 and puts the offset at 8..15, which fills
        // kSize.
        transfer.Align(8);
        BlobOffsetPointerRecord record;
        // The condition must be the same as that of the block below: a null pointer leaves no push
        // pending, so pushing an array after it would have no owner field.
        transfer.TransferOffsetPointer(count != 0, &record, 4);
        if (count != 0)
        {
            transfer.Push(uint64_t(count) * 4, values, 4);
            for (uint32_t i = 0; i < count; ++i)
            {
                int32_t value = values[i];
                transfer.Transfer(value, "data");
            }
            transfer.Pop();
        }
        // Called after the array's Pop, when its bytes are complete, and before anything else is
        // appended to the blob. An empty array comes here too, with the record a null pointer
        // gives.
        transfer.ReduceCopy(record, 4);
        if (recordOut != nullptr)
            *recordOut = record;
        if (pushed)
            transfer.Pop();
    }
};

TEST(BlobWriteTransferTest, AnEmptyRootGivesAnEmptyBlob)
{
    dynamic_array<uint8_t> blob(kMemDynamicArray);
    BlobWriteTransfer transfer(blob, 0, -2);
    transfer.Push(0, nullptr, 8);
    transfer.Align(8);
    transfer.Pop();
    EXPECT_EQ(blob.size(), 0u);
    EXPECT_EQ(transfer.GetStackDepth(), 0u);
}

TEST(BlobWriteTransferTest, APointerToAnArrayLeadsToTheBytesAfterItsOwner)
{
    const int32_t values[4] = {10, 20, 30, 40};
    dynamic_array<uint8_t> blob(kMemDynamicArray);
    BlobWriteTransfer transfer(blob, 0, -2);
    transfer.Push(8, nullptr, 8);
    transfer.Align(8);
    BlobOffsetPointerRecord record;
    transfer.TransferOffsetPointer(true, &record, 4);
    transfer.Push(16, values, 4);
    for (int32_t value : values)
        transfer.Transfer(value, "data");
    transfer.Pop();
    transfer.Pop();

    ASSERT_EQ(blob.size(), 24u);
    // Capacity equal to size shows that the blob grows to just what is pushed: 8 bytes for the
    // root, then 16 more for the array.
    EXPECT_EQ(blob.capacity(), 24u);
    // An offset counts from its own field: the field is at 0 and the array at 8, hence 8.
    EXPECT_EQ(ReadOffset64(blob, 0), 8);
    int32_t stored[4];
    memcpy(stored, blob.data() + 8, 16);
    EXPECT_EQ(memcmp(stored, values, 16), 0);
    EXPECT_EQ(record.position, 0u);
    EXPECT_EQ(record.target, 8u);
    // The blob held 8 bytes when the pointer was transferred, before the array was pushed.
    EXPECT_EQ(record.outputSize, 8u);
}

TEST(BlobWriteTransferTest, ANullPointerWritesZeroAndPushesNothing)
{
    dynamic_array<uint8_t> blob(kMemDynamicArray);
    BlobWriteTransfer transfer(blob, 0, -2);
    transfer.SetReduceCopy(true);
    transfer.Push(8, nullptr, 8);
    // Push has already made these 8 bytes part of the blob. Filling them with a pattern proves
    // that the zero found at the end is written by the null pointer and not left over from Push.
    memset(blob.data(), 0xAB, 8);
    // The record starts with other values, so the checks below show that a null pointer overwrites
    // all three fields with the marker 0xFFFFF.
    BlobOffsetPointerRecord record{1, 2, 3};
    transfer.TransferOffsetPointer(false, &record, 4);
    EXPECT_FALSE(transfer.IsPushPending());
    EXPECT_EQ(record.position, 0xFFFFFu);
    EXPECT_EQ(record.target, 0xFFFFFu);
    EXPECT_EQ(record.outputSize, 0xFFFFFu);
    // With reduction switched on, the marker record must still be accepted and leave the blob at 8
    // bytes.
    transfer.ReduceCopy(record, 4);
    transfer.Pop();
    ASSERT_EQ(blob.size(), 8u);
    EXPECT_EQ(ReadOffset64(blob, 0), 0);
}

TEST(BlobWriteTransferTest, ByteOrderFollowsTheSwapFlag)
{
    struct Case
    {
        uint32_t flags;
        std::vector<uint8_t> expected;
    };
    // Both layouts agree: the value at 0..3, padding at 4..7, the offset 8 at 8..15 and the
    // pointee at 16..17. The swap reverses each value within its own width, the offset included,
    // and moves no field.
    const Case cases[] = {
        {0, {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x01}},
        {kSwapEndianess, {0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x01, 0x02}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<uint8_t> blob(kMemDynamicArray);
        BlobWriteTransfer transfer(blob, c.flags, -2);
        transfer.Push(16, nullptr, 8);
        uint32_t value = 0x01020304;
        transfer.Transfer(value, "m_Value");
        transfer.Align(8);
        transfer.TransferOffsetPointer(true, nullptr, 2);
        uint16_t pointee = 0x0102;
        transfer.Transfer(pointee, "m_Pointee"); // a value of its own, pushed as the pointee
        transfer.Pop();
        EXPECT_EQ(BlobBytes(blob), c.expected) << "flags " << c.flags;
    }
}

TEST(BlobWriteTransferTest, OffsetPointerWidthFollowsTheTarget)
{
    for (int32_t target : {-2, 19, 24, 25, -1, 0, 5, 13, 20})
    {
        dynamic_array<uint8_t> blob(kMemDynamicArray);
        BlobWriteTransfer transfer(blob, 0, target);
        const bool wide = target == -2 || target == 19 || target == 24 || target == 25;
        EXPECT_EQ(transfer.HasWideOffsets(), wide) << target;
        // Twelve bytes hold a wide offset and the 4-byte value. With a narrow offset the value
        // ends at 8 and the last four bytes stay unused.
        transfer.Push(12, nullptr, 4);
        transfer.TransferOffsetPointer(false, nullptr, 4);
        int32_t after = 7;
        transfer.Transfer(after, "m_After");
        transfer.Pop();
        int32_t stored;
        memcpy(&stored, blob.data() + (wide ? 8 : 4), 4);
        EXPECT_EQ(stored, 7) << target;
    }
}

TEST(BlobWriteTransferTest, FieldsAlignToTheirAbsolutePosition)
{
    dynamic_array<uint8_t> blob(kMemDynamicArray);
    BlobWriteTransfer transfer(blob, 0, -2);
    transfer.Push(1, nullptr, 1);
    uint8_t first = 0x11;
    transfer.Transfer(first, "m_First");
    transfer.Pop();
    // A second root-level structure at an odd blob position: alignment is absolute.
    transfer.Push(12, nullptr, 1);
    bool flag = true;
    int32_t value = 0x22222222;
    transfer.Transfer(flag, "m_Flag");
    transfer.Transfer(value, "m_Value");
    transfer.Pop();
    // The first structure takes 1 byte and the second its full 12, though its fields end at 7. The
    // flag is at 1 and the value at 4, the next multiple of four in the blob, so bytes 2 and 3 are
    // padding. Counted from the structure's own start, the value would be at 5.
    ASSERT_EQ(blob.size(), 13u);
    EXPECT_EQ(blob[1], 1);
    EXPECT_EQ(blob[2], 0);
    EXPECT_EQ(blob[3], 0);
    int32_t stored;
    memcpy(&stored, blob.data() + 4, 4);
    EXPECT_EQ(stored, 0x22222222);
}

// A structure pointing to a structure that holds an array: pointees follow their
// owners depth first, and the blob copied elsewhere resolves to the same values.
struct Node
{
    int32_t id = 0;
    BlobValues values;
    const Node* next = nullptr;

    // The id at 0..3, padding to 8, the values inside the node at 8..23 and the next pointer at
    // 24..31.
    static constexpr uint64_t kSize = 32;

    // Writes the node, its array and then its successor by recursion, so the chain must end in a
    // null next. The successor finds the push pending that the pointer left and opens its own 32
    // bytes.
    void Transfer(BlobWriteTransfer& transfer)
    {
        const bool pushed = transfer.IsPushPending();
        if (pushed)
            transfer.Push(kSize, this, 8);
        transfer.Align(8);
        transfer.Transfer(id, "m_ID");
        values.Transfer(transfer);
        transfer.Align(8);
        transfer.TransferOffsetPointer(next != nullptr, nullptr, 8);
        if (next != nullptr)
            const_cast<Node*>(next)->Transfer(transfer);
        if (pushed)
            transfer.Pop();
    }
};

// Follows an offset from the address of its field. Zero stands for null, which is unambiguous
// because no field points to itself.
const uint8_t* Resolve(const uint8_t* field)
{
    int64_t offset;
    memcpy(&offset, field, 8);
    return offset == 0 ? nullptr : field + offset;
}

TEST(BlobWriteTransferTest, PointeesFollowDepthFirstAndTheBlobIsRelocatable)
{
    const int32_t firstValues[] = {1, 2, 3};
    const int32_t secondValues[] = {9};
    Node second;
    second.id = 2;
    second.values = {1, secondValues};
    Node first;
    first.id = 1;
    first.values = {3, firstValues};
    first.next = &second;

    dynamic_array<uint8_t> blob(kMemDynamicArray);
    BlobWriteTransfer transfer(blob, 0, -2);
    first.Transfer(transfer);
    EXPECT_EQ(transfer.GetStackDepth(), 0u);
    // first (0..31), its values (32..43), second (48..79), its values (80..83).
    ASSERT_EQ(blob.size(), 84u);
    // The first array ends at 44, and the second node's alignment of 8 moves it to 48. The array
    // comes before the next node because the values are transferred before the next pointer.
    EXPECT_EQ(ReadOffset64(blob, 16), 32 - 16);
    EXPECT_EQ(ReadOffset64(blob, 24), 48 - 24);
    EXPECT_EQ(ReadOffset64(blob, 48 + 16), 80 - 64);
    EXPECT_EQ(ReadOffset64(blob, 48 + 24), 0);

    // The copy starts at an odd address, so it resolves only if the offsets depend on distances
    // within the blob. The reads below go through memcpy for the same reason.
    alignas(16) uint8_t moved[96 + 3];
    uint8_t* copy = moved + 3;
    memcpy(copy, blob.data(), blob.size());
    const uint8_t* node = copy;
    std::vector<int32_t> seen;
    while (node != nullptr)
    {
        int32_t id, count;
        memcpy(&id, node, 4);
        memcpy(&count, node + 8, 4);
        seen.push_back(id);
        const uint8_t* values = Resolve(node + 16);
        for (int32_t i = 0; i < count; ++i)
        {
            int32_t value;
            memcpy(&value, values + 4 * i, 4);
            seen.push_back(value);
        }
        node = Resolve(node + 24);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 1, 2, 3, 2, 9}));
}

TEST(BlobWriteTransferTest, ReduceCopyPointsARepeatedArrayAtItsFirstCopy)
{
    const int32_t values[] = {5, 6, 7};
    BlobValues first{3, values};
    BlobValues second{3, values};
    // Differs from the first array only in its last value, so it must keep its own copy.
    const int32_t other[] = {5, 6, 8};
    BlobValues third{3, other};

    for (bool reduce : {false, true})
    {
        dynamic_array<uint8_t> blob(kMemDynamicArray);
        BlobWriteTransfer transfer(blob, 0, -2);
        transfer.SetReduceCopy(reduce);
        // Three structures of 16 bytes lie side by side, with their offset fields at 8, 24 and 40.
        // The first array therefore starts at 48.
        transfer.Push(48, nullptr, 8);
        BlobOffsetPointerRecord records[3];
        first.Transfer(transfer, &records[0]);
        second.Transfer(transfer, &records[1]);
        third.Transfer(transfer, &records[2]);
        transfer.Pop();

        const uint8_t* firstArray = Resolve(blob.data() + 8);
        const uint8_t* secondArray = Resolve(blob.data() + 24);
        const uint8_t* thirdArray = Resolve(blob.data() + 40);
        EXPECT_EQ(firstArray, blob.data() + 48);
        // Each array takes 12 bytes. With reduction the second one's bytes at 60 are given up
        // before the third is written, which then lands at 60 and ends the blob at 72. Without it
        // the arrays stand at 48, 60 and 72, and the blob ends at 84.
        if (reduce)
        {
            EXPECT_EQ(secondArray, firstArray);
            EXPECT_EQ(thirdArray, blob.data() + 60);
            EXPECT_EQ(blob.size(), 72u);
        }
        else
        {
            EXPECT_EQ(secondArray, blob.data() + 60);
            EXPECT_EQ(thirdArray, blob.data() + 72);
            EXPECT_EQ(blob.size(), 84u);
        }
        EXPECT_EQ(memcmp(secondArray, values, 12), 0);
        EXPECT_EQ(memcmp(thirdArray, other, 12), 0);
    }
}
}
