#include "Runtime/memory/StackOrTempArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
struct alignas(16) StackOrTempMatrix
{
    float values[16] = {};
};

struct StackOrTempTriple
{
    uint8_t bytes[3] = { 7, 7, 7 };
};

// Where the elements of one array live, and what it holds.
template<typename T, size_t kAlignment = alignof(T)>
void ExpectStackOrTempPlacement(size_t count, bool onStack)
{
    StackOrTempArray<T, 2000, kAlignment> array(count);
    const uintptr_t object = reinterpret_cast<uintptr_t>(&array);
    const uintptr_t data = reinterpret_cast<uintptr_t>(array.data());
    const bool inside = data >= object && data < object + sizeof(array);
    SCOPED_TRACE(testing::Message() << count << " elements of " << sizeof(T) << " bytes");
    EXPECT_EQ(onStack, array.IsOnStack());
    EXPECT_EQ(onStack, inside);
    EXPECT_EQ(count, array.size());
    EXPECT_EQ(0u, data % kAlignment);
    const T fresh{};
    for (size_t i = 0; i < array.size(); ++i)
        ASSERT_EQ(0, std::memcmp(&array[i], &fresh, sizeof(T))) << "element " << i << " is not default-constructed";
}
} // namespace

TEST(StackOrTempArrayTest, ArraysBelowTheLimitLiveOnTheStackAndOthersInTempAlloc)
{
    ExpectStackOrTempPlacement<uint64_t>(0, true);
    ExpectStackOrTempPlacement<uint64_t>(249, true); // 1992 bytes
    ExpectStackOrTempPlacement<uint64_t>(250, false); // 2000 bytes
    ExpectStackOrTempPlacement<StackOrTempMatrix, 16>(31, true); // 1984 bytes
    ExpectStackOrTempPlacement<StackOrTempMatrix, 16>(32, false); // 2048 bytes
    ExpectStackOrTempPlacement<StackOrTempTriple>(666, true); // 1998 bytes
    ExpectStackOrTempPlacement<StackOrTempTriple>(667, false); // 2001 bytes
    ExpectStackOrTempPlacement<void*>(5000, false);
}
