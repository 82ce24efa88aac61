/*
 * Pins down how dynamic_array grows, who owns its storage, which memory label it carries and how
 * it builds, moves and drops elements. Capacities are compared exactly, because push_back, reserve
 * and resize_initialized each choose them by a different rule. An array can also work on outside
 * storage, which it leaves alone and swaps for a block of its own once it has to grow. Several
 * tests pass an array its own elements, where the order of copying and freeing matters.
 */
#include "Runtime/utilities/dynamic_array.h"

#include "Runtime/utilities/EngineString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

TEST(DynamicArrayTest, GrowthStartsAtOneAndDoubles)
{
    dynamic_array<int32_t> array;
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(array.get_memory_label(), kMemDynamicArray);

    // The capacity expected after each push. A new block is taken only when the old one is full,
    // so the fifth element moves the capacity from 4 to 8 and the ninth from 8 to 16.
    const size_t expectedCapacities[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (size_t i = 0; i < sizeof(expectedCapacities) / sizeof(expectedCapacities[0]); ++i)
    {
        array.push_back(int32_t(i * 10));
        EXPECT_EQ(array.capacity(), expectedCapacities[i]) << "after element " << i;
    }
    for (size_t i = 0; i < array.size(); ++i)
        EXPECT_EQ(array[i], int32_t(i * 10));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data()) % alignof(int32_t), 0u);
}

TEST(DynamicArrayTest, NotOwnedStorageIsCopiedOnGrowthAndNeverFreed)
{
    // Slots 8 and 9 are guards past the bound capacity.
    int32_t outside[10];
    for (int32_t i = 0; i < 10; ++i)
        outside[i] = 100 + i;
    {
        dynamic_array<int32_t> array(kMemManager);
        // Binds the array to the stack memory with size and capacity both 8, so it starts out full
        // and the next push has to grow.
        array.assign_external(outside, 8, 8);
        EXPECT_FALSE(array.owns_data());
        EXPECT_EQ(array.capacity(), 8u);

        array.reserve(8);
        EXPECT_FALSE(array.owns_data()) << "large enough: stays not owned";
        EXPECT_EQ(array.data(), outside);

        // The ninth element does not fit, so the eight old ones are copied into an owned block of
        // twice the capacity.
        array.push_back(999);
        EXPECT_TRUE(array.owns_data());
        EXPECT_NE(array.data(), outside);
        EXPECT_EQ(array.capacity(), 16u);
        ASSERT_EQ(array.size(), 9u);
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(array[i], 100 + i);
        EXPECT_EQ(array[8], 999);
        // Destroying the array frees the new block only; freeing the stack memory
        // would be reported by the address sanitizer.
    }
    // Runs after the array is destroyed. Had the push written past the bound capacity, slot 8
    // would hold 999 instead of 108.
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(outside[i], 100 + i);

    int32_t small[4] = {1, 2, 3, 4};
    dynamic_array<int32_t> reserved;
    reserved.assign_external(small, 4, 4);
    // Doubling would give 8 here; reserve takes the 6 it was asked for.
    reserved.reserve(6);
    EXPECT_TRUE(reserved.owns_data());
    EXPECT_EQ(reserved.capacity(), 6u) << "reserve grows to exactly the request";
    EXPECT_EQ(reserved[3], 4);
    reserved.Deallocate();
    EXPECT_EQ(reserved.data(), nullptr);
    EXPECT_EQ(reserved.capacity(), 0u);
}

TEST(DynamicArrayTest, ResizeInitializedChoosesTheCapacity)
{
    // When the new size exceeds the capacity and exact is false, the rows amount to the larger of
    // the new size and twice the capacity: 4 to 5 gives 8, 4 to 9 gives 9, and at 4 to 8 both
    // agree.
    struct Case
    {
        size_t startCapacity, newSize;
        bool exact;
        size_t expectedCapacity;
    } cases[] = {
        {0, 5, false, 5},    // at least twice the capacity: the size itself
        {4, 5, false, 8},    // else twice the capacity
        {4, 5, true, 5},     // exact
        {4, 8, false, 8},
        {4, 9, false, 9},
        {8, 3, false, 8},    // shrinking keeps the storage
    };
    for (const Case& c : cases)
    {
        dynamic_array<uint64_t> array;
        // Reserve sets the capacity without adding elements, so every element the resize yields is
        // new and has to be zero.
        array.reserve(c.startCapacity);
        array.resize_initialized(c.newSize, c.exact);
        EXPECT_EQ(array.capacity(), c.expectedCapacity) << c.startCapacity << " -> " << c.newSize;
        ASSERT_EQ(array.size(), c.newSize);
        for (uint64_t value : array)
            EXPECT_EQ(value, 0u);
    }

    dynamic_array<void*> pointers;
    pointers.push_back(&pointers);
    // The capacity goes from 1 to 3, so the first pointer has to survive the move to a new block
    // while the added ones become null.
    pointers.resize_initialized(3);
    EXPECT_EQ(pointers[0], &pointers);
    EXPECT_EQ(pointers[2], nullptr);
}

TEST(DynamicArrayTest, LabelsFollowCopyAndAssignmentRules)
{
    dynamic_array<int32_t> source(kMemManager);
    for (int32_t i = 0; i < 5; ++i)
        source.push_back(i);

    // A copy takes over the label of its source, whereas an assignment further down keeps the
    // label of the array assigned to.
    dynamic_array<int32_t> copy(source);
    EXPECT_EQ(copy.get_memory_label(), kMemManager);
    EXPECT_EQ(copy.size(), 5u);
    EXPECT_NE(copy.data(), source.data());

    dynamic_array<int32_t> assigned(kMemDefault);
    assigned = source;
    EXPECT_EQ(assigned.get_memory_label(), kMemDefault);
    EXPECT_EQ(assigned[4], 4);

    dynamic_array<int32_t> movedAcross(kMemDefault);
    dynamic_array<int32_t> donor(source);
    // With different labels the elements go into a block under the receiver's label, and the donor
    // still has to end up empty.
    movedAcross = std::move(donor);
    EXPECT_EQ(movedAcross.get_memory_label(), kMemDefault);
    EXPECT_EQ(movedAcross.size(), 5u);
    EXPECT_TRUE(donor.empty());

    dynamic_array<int32_t> sameLabel(kMemManager);
    dynamic_array<int32_t> sameDonor(source);
    // Remembered before the move, since afterwards the donor can no longer be asked for it. Under
    // equal labels the block itself changes hands and nothing is copied.
    const int32_t* block = sameDonor.data();
    sameLabel = std::move(sameDonor);
    EXPECT_EQ(sameLabel.data(), block);

    dynamic_array<int32_t> copyUnderLabel(source, kMemDefault);
    EXPECT_EQ(copyUnderLabel.get_memory_label(), kMemDefault);
    EXPECT_EQ(copyUnderLabel.size(), 5u);

    dynamic_array<int32_t> relabelled(source);
    // Changing the label of a filled array keeps its contents.
    relabelled.set_memory_label(kMemDefault);
    EXPECT_EQ(relabelled.get_memory_label(), kMemDefault);
    EXPECT_EQ(relabelled[3], 3);
}

TEST(DynamicArrayTest, EraseInsertAndShrink)
{
    dynamic_array<int32_t> array;
    for (int32_t i = 0; i < 6; ++i)
        array.push_back(i);
    // The first erase turns 0 to 5 into {0, 2, 3, 4, 5}. The second removes the half-open range of
    // indices 2 and 3, which leaves {0, 2, 5}.
    array.erase(array.begin() + 1);
    array.erase(array.begin() + 2, array.begin() + 4);
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0], 0);
    EXPECT_EQ(array[1], 2);
    EXPECT_EQ(array[2], 5);

    // The steps give {-1, 0, 2, 5}, then {-1, 0, 2, 5, 7, 7}, and finally 40 and 41 go in before
    // the 2. Iterators are fetched anew for each call, because an insertion may move the storage.
    array.insert(array.begin(), -1);
    array.insert(array.end(), size_t(2), 7);
    const int32_t more[] = {40, 41};
    array.insert(array.begin() + 2, more, more + 2);
    const int32_t expected[] = {-1, 0, 40, 41, 2, 5, 7, 7};
    ASSERT_EQ(array.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(array[i], expected[i]) << i;

    // Inserting and pushing the array's own elements while it grows.
    array.insert(array.begin(), array.begin() + 2, array.begin() + 4);
    EXPECT_EQ(array[0], 40);
    EXPECT_EQ(array[1], 41);
    array.shrink_to_fit();
    EXPECT_EQ(array.capacity(), array.size());
    // After shrinking, the array is full, so this push has to grow while its argument still refers
    // to an element in the old block.
    array.push_back(array[0]);
    EXPECT_EQ(array.back(), 40);
    array.pop_back();
    EXPECT_EQ(array.size(), 10u);
}

TEST(DynamicArrayTest, HoldsEngineStringsMovedBytewise)
{
    // Every change below is made to a std::vector as well, which serves as the reference for the
    // comparison at the end.
    dynamic_array<EngineString> strings(kMemManager);
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i)
    {
        // Mix inline and heap strings; growth moves them with plain copies.
        std::string text = std::to_string(i) + (i % 3 == 0 ? std::string(20, 'x') : "");
        strings.push_back(EngineString(text.c_str()));
        expected.push_back(text);
    }
    // Elements 0 and 3 are long strings, as their numbers divide by 3. Their copies need text
    // buffers of their own, or two elements would free the same one.
    strings.push_back(strings[0]);
    expected.push_back(expected[0]);
    strings.emplace_back(strings[3]);
    expected.push_back(expected[3]);
    strings.erase(strings.begin() + 5);
    expected.erase(expected.begin() + 5);
    strings.insert(strings.begin() + 1, EngineString("inserted"));
    expected.insert(expected.begin() + 1, "inserted");

    ASSERT_EQ(strings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(strings[i].c_str(), expected[i].c_str()) << i;

    dynamic_array<EngineString> copy(strings);
    EXPECT_STREQ(copy[0].c_str(), expected[0].c_str());
    // Shrinking drops the strings from index 2 on. Growing again has to build empty strings there
    // and not bring back the old ones.
    strings.resize_initialized(2);
    EXPECT_EQ(strings.size(), 2u);
    strings.resize_initialized(4);
    EXPECT_TRUE(strings[3].empty());
}

TEST(DynamicArrayTest, GrownElementsAreValueInitialisedAfterOlderContents)
{
    // Bytes regrown within the capacity are zero again, whatever the storage held.
    dynamic_array<uint8_t> bytes(6, uint8_t(0xff), kMemManager);
    // Shrinking keeps the storage, so bytes 2 to 5 may still hold 0xff when the next call takes
    // them back into use.
    bytes.resize_initialized(2);
    bytes.resize_initialized(6);
    const uint8_t expected[] = {0xff, 0xff, 0, 0, 0, 0};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(bytes[i], expected[i]) << i;

    // A type with member initialisers gets them, not zero bytes.
    struct Marked
    {
        int32_t value = 7;
    };
    dynamic_array<Marked> marked(kMemManager);
    marked.resize_initialized(3);
    for (const Marked& element : marked)
        EXPECT_EQ(element.value, 7);

    // Copies of plain elements into and inside the array.
    dynamic_array<uint8_t> copy(kMemManager);
    // Copies {0xff, 0xff, 0}; the insertion then puts two more 0xff bytes at index 1, which leaves
    // the zero last.
    copy.assign(bytes.begin(), bytes.begin() + 3);
    copy.insert(copy.begin() + 1, bytes.begin(), bytes.begin() + 2);
    const uint8_t copied[] = {0xff, 0xff, 0xff, 0xff, 0};
    ASSERT_EQ(copy.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(copy[i], copied[i]) << i;
}

// An array that asks for an alignment keeps it on every path that allocates: growth,
// reserve, resize, copies, copy on growth out of outside storage, relabelling and a move
// across labels. 64 lies above the 16 every block gets anyway.
TEST(DynamicArrayTest, AnAskedAlignmentHoldsOnEveryAllocation)
{
    // The second template argument is the alignment asked for. Without it the element type
    // decides, which gives 1 for uint8_t and 8 for double.
    typedef dynamic_array<uint8_t, 64> Aligned;
    static_assert(Aligned::GetAlignment() == 64 && dynamic_array<uint8_t>::GetAlignment() == 1 && dynamic_array<double>::GetAlignment() == 8);
    const auto aligned = [](const Aligned& array) { return reinterpret_cast<uintptr_t>(array.data()) % 64 == 0; };
    // The rounds vary the sizes, so that a block which happens to be aligned by luck in one round
    // is less likely to pass in all eight.
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE(round);
        Aligned grown(kMemManager);
        // The check follows each push because the block is replaced several times on the way to 40
        // elements, not just at the end.
        for (int i = 0; i < 40 + round; ++i)
        {
            grown.push_back(uint8_t(i));
            ASSERT_TRUE(aligned(grown)) << "after element " << i;
        }
        Aligned reserved(kMemDefault);
        reserved.reserve(size_t(3 + round));
        EXPECT_TRUE(aligned(reserved));
        Aligned resized(size_t(5 + round), kMemDefault);
        EXPECT_TRUE(aligned(resized));
        // 300 is far beyond the capacity, so this resize has to allocate again.
        resized.resize_initialized(size_t(300 + round));
        EXPECT_TRUE(aligned(resized));

        const Aligned copy(grown);
        EXPECT_TRUE(aligned(copy));
        EXPECT_EQ(copy.get_memory_label(), kMemManager);
        const Aligned copyUnderLabel(grown, kMemDefault);
        EXPECT_TRUE(aligned(copyUnderLabel));
        Aligned assigned(kMemDefault);
        assigned = grown;
        EXPECT_TRUE(aligned(assigned));
        EXPECT_EQ(assigned.get_memory_label(), kMemDefault);

        uint8_t outside[8] = {};
        Aligned external(kMemDefault);
        // Outside storage is used at whatever address it has, here one byte into a plain array.
        // Since all 7 slots are taken, the push moves the data into an owned block, and from then
        // on the alignment has to hold.
        external.assign_external(outside + 1, 7, 7);
        external.push_back(9);
        EXPECT_TRUE(aligned(external));
        EXPECT_TRUE(external.owns_data());

        Aligned relabelled(grown);
        relabelled.set_memory_label(kMemDefault);
        EXPECT_TRUE(aligned(relabelled));
        Aligned movedAcross(kMemDefault);
        // A separate copy is moved from, so that grown stays intact for the checks after it.
        Aligned donor(grown);
        movedAcross = std::move(donor);
        EXPECT_TRUE(aligned(movedAcross));
        EXPECT_EQ(movedAcross.size(), grown.size());
        Aligned shrunk(grown);
        // The large reserve makes sure that shrink_to_fit has spare room to give up.
        shrunk.reserve(1000);
        shrunk.shrink_to_fit();
        EXPECT_TRUE(aligned(shrunk));
    }
}
