#include "Runtime/utilities/GrowableBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
bool IsAligned64(const void* pointer)
{
    return (reinterpret_cast<uintptr_t>(pointer) & 63) == 0;
}

// Records of n bytes at alignment a into a buffer of 256 bytes growing by 8192 (the
// command buffer's stream) or 1024 by 1024: where the record lands and the capacity
// after it.
TEST(GrowableBuffer, GrowsByTheStepOrByTheSpanOfTheWrite)
{
    struct Case
    {
        size_t initial, step, prefill, size, alignment;
        size_t position, used, capacity;
    };
    const Case cases[] = {
        {256, 8192, 0, 300, 4, 0, 300, 256 + 8192},         // one growth covers it
        {256, 8192, 0, 256, 4, 0, 256, 256},                 // fills exactly, no growth
        {1024, 1024, 0, 5000, 8, 0, 5000, 1024 + 5000},      // larger than the step
        {1024, 1024, 10, 4, 8, 16, 24, 1024},                // position and end aligned
        {1024, 1024, 1020, 10, 4, 1020, 1032, 2048},         // crosses the end: one step
        {256, 8192, 3, 1, 4, 4, 8, 256},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "prefill " << c.prefill << ", record " << c.size << " at " << c.alignment);
        GrowableBuffer buffer(kMemDynamicArray, c.initial, c.step);
        ASSERT_EQ(buffer.GetCapacity(), c.initial);
        if (c.prefill != 0)
        {
            ASSERT_NE(buffer.Append(c.prefill, 1), nullptr);
        }
        uint8_t* record = static_cast<uint8_t*>(buffer.Append(c.size, c.alignment));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(size_t(record - buffer.GetData()), c.position);
        EXPECT_EQ(buffer.GetUsed(), c.used);
        EXPECT_EQ(buffer.GetCapacity(), c.capacity);
        EXPECT_TRUE(IsAligned64(buffer.GetData()));
        std::memset(record, 0xAB, c.size); // the whole record is writable
    }
}

TEST(GrowableBuffer, GrowthKeepsTheContents)
{
    GrowableBuffer buffer(kMemDynamicArray, 64, 64);
    for (uint32_t i = 0; i < 100; ++i)
        std::memcpy(buffer.Append(sizeof(i), 4), &i, sizeof(i));
    ASSERT_EQ(buffer.GetUsed(), 400u);
    for (uint32_t i = 0; i < 100; ++i)
    {
        uint32_t value;
        std::memcpy(&value, buffer.GetData() + i * 4, sizeof(value));
        ASSERT_EQ(value, i);
    }
    buffer.Grow(0, 0); // at least one step, contents kept, used unchanged
    EXPECT_EQ(buffer.GetUsed(), 400u);
    EXPECT_EQ(buffer.GetData()[4], 1);
}

TEST(GrowableBuffer, ACopyHasTheCapacityAndOnlyItsOwnWrites)
{
    GrowableBuffer source(kMemDynamicArray, 256, 8192);
    std::memset(source.Append(300, 4), 7, 300);
    GrowableBuffer copy(source);
    EXPECT_EQ(copy.GetCapacity(), source.GetCapacity());
    EXPECT_EQ(copy.GetUsed(), 300u);
    EXPECT_EQ(copy.GetGrowthStep(), 8192u);
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_TRUE(IsAligned64(copy.GetData()));
    EXPECT_EQ(copy.GetData()[299], 7);

    std::memset(copy.Append(4, 4), 9, 4);
    copy.GetData()[0] = 1;
    EXPECT_EQ(source.GetUsed(), 300u);
    EXPECT_EQ(source.GetData()[0], 7);

    GrowableBuffer other(kMemDynamicArray, 16, 16);
    other.CopyFrom(copy);
    EXPECT_EQ(other.GetUsed(), 304u);
    EXPECT_EQ(other.GetCapacity(), copy.GetCapacity());
    EXPECT_EQ(other.GetData()[0], 1);
    other.Clear();
    EXPECT_EQ(other.GetUsed(), 0u);
    EXPECT_EQ(other.GetCapacity(), copy.GetCapacity());
}
}
