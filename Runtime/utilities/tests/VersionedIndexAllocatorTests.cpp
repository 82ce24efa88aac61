/*
 * Checks an allocator that hands out slot indices, either bare or packed into a handle with a
 * version in the top 8 bits and the index in the low 24. Freed slots go onto a last-in, first-out
 * list, and a new slot is opened only when that list is empty. The version changes when a slot is
 * used again, which lets IsValid tell an old handle from the current one.
 */
#include "Runtime/utilities/VersionedIndexAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
TEST(VersionedIndexAllocator, FirstAllocationsAreOneTwoThreeWithVersionOne)
{
    VersionedIndexAllocator indices(kMemDefault);
    EXPECT_EQ(indices.Allocate(), 1u);
    EXPECT_EQ(indices.Allocate(), 2u);
    EXPECT_EQ(indices.Allocate(), 3u);

    VersionedIndexAllocator handles(kMemDefault);
    // Version 1 in the top byte and index 1 below it: (1 << 24) | 1 = 0x01000001.
    EXPECT_EQ(handles.AllocateHandle(), 0x01000001u);
    EXPECT_EQ(handles.AllocateHandle(), 0x01000002u);
    EXPECT_EQ(handles.AllocateHandle(), 0x01000003u);
    EXPECT_TRUE(handles.IsValid(0x01000002u));
    EXPECT_EQ(handles.GetSlotCount(), 4u); // slot 0 is reserved
}

TEST(VersionedIndexAllocator, ReusedSlotGetsANewVersion)
{
    VersionedIndexAllocator allocator(kMemDefault);
    allocator.AllocateHandle();
    const uint32_t old = allocator.AllocateHandle();
    allocator.AllocateHandle();

    allocator.FreeHandle(old);
    EXPECT_FALSE(allocator.IsValid(old)); // the slot is no longer in use

    const uint32_t reused = allocator.AllocateHandle();
    // Slot 2 comes back with version 2. The old handle still names a slot in use, so only the
    // version makes it invalid.
    EXPECT_EQ(reused, 0x02000002u);
    EXPECT_FALSE(allocator.IsValid(0x01000002u));
    EXPECT_TRUE(allocator.IsValid(0x02000002u));
}

TEST(VersionedIndexAllocator, FreedIndicesAreReusedLastFreedFirst)
{
    VersionedIndexAllocator allocator(kMemDefault);
    for (int i = 0; i < 5; ++i)
        allocator.Allocate();
    allocator.Free(2);
    allocator.Free(4);
    EXPECT_EQ(allocator.Allocate(), 4u);
    EXPECT_EQ(allocator.Allocate(), 2u);
    // Both freed slots are used up by now, so the sixth slot is opened.
    EXPECT_EQ(allocator.Allocate(), 6u);
}

TEST(VersionedIndexAllocator, FreeIgnoresTheHandleVersion)
{
    VersionedIndexAllocator allocator(kMemDefault);
    const uint32_t handle = allocator.AllocateHandle();
    // The argument is 0x7F000001, whose version differs from the slot's 1, yet slot 1 is freed
    // because only the low 24 bits count.
    allocator.FreeHandle(0x7F000000u | handle);
    EXPECT_FALSE(allocator.IsValid(handle));
    EXPECT_EQ(allocator.Allocate(), 1u);
}

TEST(VersionedIndexAllocator, FreeAllMakesTheHighestIndexComeBackFirst)
{
    VersionedIndexAllocator allocator(kMemDefault);
    allocator.Allocate();
    allocator.Allocate();
    allocator.Allocate();
    // Slots are freed in ascending order, so the highest ends up on top of the list.
    allocator.FreeAll();
    EXPECT_EQ(allocator.Allocate(), 3u);
    EXPECT_EQ(allocator.Allocate(), 2u);
    EXPECT_EQ(allocator.Allocate(), 1u);
    EXPECT_EQ(allocator.Allocate(), 4u);
}

TEST(VersionedIndexAllocator, FreeAllSkipsSlotsAlreadyFree)
{
    VersionedIndexAllocator allocator(kMemDefault);
    for (int i = 0; i < 4; ++i)
        allocator.Allocate();
    allocator.Free(2);
    allocator.FreeAll();
    // 1, 3 and 4 were freed in that order on top of 2.
    EXPECT_EQ(allocator.Allocate(), 4u);
    EXPECT_EQ(allocator.Allocate(), 3u);
    EXPECT_EQ(allocator.Allocate(), 1u);
    EXPECT_EQ(allocator.Allocate(), 2u);
    // Getting 5 shows that slot 2 is in the free list once; a second entry would have been handed
    // out here.
    EXPECT_EQ(allocator.Allocate(), 5u);
}

TEST(VersionedIndexAllocator, VersionWrapsAfter256Allocations)
{
    VersionedIndexAllocator allocator(kMemDefault);
    uint32_t handle = 0;
    for (int i = 0; i < 256; ++i)
    {
        handle = allocator.AllocateHandle();
        // The versions run 1, 2, up to 255, and the last round gives 256 & 0xFF = 0.
        EXPECT_EQ(handle >> 24, uint32_t((i + 1) & 0xFF));
        // The last handle is kept in use so that its validity with version 0 can be checked below.
        if (i != 255)
            allocator.FreeHandle(handle);
    }
    EXPECT_EQ(handle, 0x00000001u);
    EXPECT_TRUE(allocator.IsValid(0x00000001u));
}

TEST(VersionedIndexAllocator, SlotZeroAndUnknownSlotsAreNeverValid)
{
    VersionedIndexAllocator allocator(kMemDefault);
    EXPECT_FALSE(allocator.IsValid(0));
    EXPECT_FALSE(allocator.IsValid(0x00FFFFFFu));
    EXPECT_FALSE(allocator.IsValid(0x01000005u)); // beyond the slots
}

TEST(VersionedIndexAllocator, DestroyReleasesTheSlots)
{
    VersionedIndexAllocator allocator(kMemDefault);
    const uint32_t handle = allocator.AllocateHandle();
    allocator.Destroy();
    // Destroying drops the reserved slot 0 as well, so the count is 0 and not 1.
    EXPECT_EQ(allocator.GetSlotCount(), 0u);
    EXPECT_FALSE(allocator.IsValid(handle));
}

TEST(VersionedIndexAllocator, GrowsPastManyIndices)
{
    VersionedIndexAllocator allocator(kMemDefault);
    for (uint32_t i = 1; i <= 1000; ++i)
        ASSERT_EQ(allocator.AllocateHandle(), 0x01000000u | i);
    // A second pass after all allocations shows that growing the table kept the earlier slots and
    // their versions.
    for (uint32_t i = 1; i <= 1000; ++i)
        ASSERT_TRUE(allocator.IsValid(0x01000000u | i));
}
}
