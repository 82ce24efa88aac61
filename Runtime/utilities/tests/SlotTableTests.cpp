/*
 * Exercises a table that hands out slot numbers and keeps per-slot data in channels attached to
 * it. A channel registers the address of its array pointer, and the table then grows the array and
 * resets a slot's entry when that slot is allocated or freed. Flag channels hold one bit per slot
 * and may keep a count of set bits; value channels hold one element per slot. The tests follow
 * slots through allocation, release and reuse and check what the channels show at each step.
 */
#include "Runtime/utilities/SlotTable.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
TEST(SlotTable, SlotsComeOutInOrderAndCapacityDoubles)
{
    // Nothing is allocated up front. Capacity grows only when a new slot does not fit: 0 to 1, 1
    // to 2, then 2 to 4 for the third slot.
    SlotTable table;
    EXPECT_EQ(table.GetCapacity(), 0);
    EXPECT_EQ(table.Allocate(), 0);
    EXPECT_EQ(table.GetCapacity(), 1);
    EXPECT_EQ(table.Allocate(), 1);
    EXPECT_EQ(table.GetCapacity(), 2);
    EXPECT_EQ(table.Allocate(), 2);
    EXPECT_EQ(table.GetCapacity(), 4);
    EXPECT_EQ(table.GetCount(), 3);
}

TEST(SlotTable, FreedSlotsAreReusedLastInFirstOut)
{
    SlotTable table;
    for (int i = 0; i < 3; ++i)
        table.Allocate();
    // Freed slots form a stack: 1 then 2 go in, so 2 then 1 come out. Only when it is empty does
    // the count rise, giving slot 3.
    table.Free(1);
    table.Free(2);
    EXPECT_TRUE(table.IsValidIndex(2)); // the count never goes down
    EXPECT_EQ(table.Allocate(), 2);
    EXPECT_EQ(table.Allocate(), 1);
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_EQ(table.Allocate(), 3);

    EXPECT_TRUE(table.IsValidIndex(0));
    EXPECT_FALSE(table.IsValidIndex(-1));
    EXPECT_FALSE(table.IsValidIndex(4));
}

TEST(SlotTable, CountedFlagChannels)
{
    SlotTable table;
    // The first flag is the bit a slot gets on allocation, the second whether set bits are
    // counted.
    SlotTableFlagChannel live(table, true, true);
    SlotTableFlagChannel marked(table, false, true);
    SlotTableFlagChannel uncounted(table, true, false);
    EXPECT_EQ(live.GetWords(), nullptr);

    const int32_t a = table.Allocate();
    const int32_t b = table.Allocate();
    const int32_t c = table.Allocate();
    EXPECT_EQ(live.GetSetCount(), 3); // a channel starting set counts the live slots
    EXPECT_TRUE(live.IsSet(b));
    EXPECT_EQ(marked.GetSetCount(), 0);
    EXPECT_FALSE(marked.IsSet(b));
    EXPECT_TRUE(uncounted.IsSet(c));
    EXPECT_EQ(uncounted.GetSetCount(), 0);

    // A channel starting clear counts only the bits its owner sets.
    marked.Set(b, true);
    // Setting a bit that is already set leaves the counter alone: b twice and c once make 2.
    marked.Set(b, true);
    marked.Set(c, true);
    EXPECT_EQ(marked.GetSetCount(), 2);

    // Freeing lowers the counters of the bits that were set and clears them.
    table.Free(b);
    EXPECT_EQ(live.GetSetCount(), 2);
    EXPECT_EQ(marked.GetSetCount(), 1);
    EXPECT_FALSE(live.IsSet(b));
    EXPECT_FALSE(marked.IsSet(b));
    EXPECT_FALSE(uncounted.IsSet(b));

    // Reallocation starts every channel over.
    EXPECT_EQ(table.Allocate(), b);
    EXPECT_TRUE(live.IsSet(b));
    EXPECT_FALSE(marked.IsSet(b));
    EXPECT_EQ(live.GetSetCount(), 3);
    (void)a;
}

TEST(SlotTable, RawFlagChannelRegistration)
{
    SlotTable table;
    // Neither the pointer nor the 77 is meaningful; registration must overwrite both, without
    // reading through the pointer.
    uint32_t* words = reinterpret_cast<uint32_t*>(uintptr_t(0x10));
    int32_t counter = 77;
    table.AddFlagChannel(&words, &counter, true);
    EXPECT_EQ(words, nullptr);
    EXPECT_EQ(counter, 0);

    for (int i = 0; i < 40; ++i)
        table.Allocate();
    // 40 slots at 32 bits a word fill word 0 and the low 8 bits of word 1.
    EXPECT_EQ(counter, 40);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1] & 0xFFu, 0xFFu);

    table.RemoveFlagChannel(&words);
    EXPECT_EQ(words, nullptr);
    table.RemoveFlagChannel(&words); // absent: nothing happens
    table.Free(3);                   // no channel left to touch
    // Removal also detaches the counter, so freeing slot 3 no longer lowers it.
    EXPECT_EQ(counter, 40);
}

TEST(SlotTable, FlagWordsGrowWhenTheWordCountChanges)
{
    SlotTable table;
    SlotTableFlagChannel flags(table, true, true);
    for (int i = 0; i < 4; ++i)
        table.Allocate();
    // An unchanged address later shows that the array was not reallocated.
    const uint32_t* atFour = flags.GetWords();
    table.Allocate(); // capacity 4 -> 8: still one word
    EXPECT_EQ(table.GetCapacity(), 8);
    EXPECT_EQ(flags.GetWords(), atFour);

    while (table.GetCount() < 33)
        table.Allocate(); // capacity 32 -> 64: two words
    // 33 slots need a second word: the 32 old bits must be carried over and slot 32 becomes bit 0
    // of word 1.
    EXPECT_EQ(table.GetCapacity(), 64);
    EXPECT_EQ(flags.GetWords()[0], 0xFFFFFFFFu); // contents kept
    EXPECT_EQ(flags.GetWords()[1] & 1u, 1u);
    EXPECT_EQ(flags.GetSetCount(), 33);
}

TEST(SlotTable, ValueChannelsCopyTheirValues)
{
    SlotTable table;
    // The two values are what a slot receives on allocation and on release; for state these are 5
    // and 9.
    SlotTableValueChannel<uint64_t> first(table, 0, 0);
    SlotTableValueChannel<uint64_t> second(table, 0, 0);
    SlotTableValueChannel<int32_t> index(table, -1, -1);
    SlotTableValueChannel<int32_t> state(table, 5, 9);

    const int32_t a = table.Allocate();
    const int32_t b = table.Allocate();
    const int32_t c = table.Allocate();
    EXPECT_EQ(index[a], -1);
    EXPECT_EQ(state[c], 5);
    EXPECT_EQ(first[b], 0u);
    first[b] = 0x123456789ull;
    second[c] = 42;
    state[b] = 1;

    table.Free(b);
    // Release writes the second value at once, without waiting for the slot's reuse.
    EXPECT_EQ(first[b], 0u);
    EXPECT_EQ(state[b], 9);
    EXPECT_EQ(second[c], 42u); // other slots untouched

    EXPECT_EQ(table.Allocate(), b);
    EXPECT_EQ(state[b], 5);
}

TEST(SlotTable, RemovingAChannelKeepsTheOthers)
{
    SlotTable table;
    SlotTableValueChannel<int32_t> kept(table, 7, 0);
    {
        // The inner scope ends this channel's life while the table lives on, so later allocations
        // must no longer write to its array.
        SlotTableValueChannel<int32_t> removed(table, 1, 2);
        table.Allocate();
        EXPECT_EQ(removed[0], 1);
    }
    // The last channel moved into the removed one's place still works.
    EXPECT_EQ(table.Allocate(), 1);
    EXPECT_EQ(kept[0], 7);
    EXPECT_EQ(kept[1], 7);

    int32_t* raw = nullptr;
    const int32_t seven = 7;
    // The raw form takes the addresses of the two values. Registration alone creates no array,
    // even with two slots in use, so the pointer cannot be indexed yet.
    table.AddValueChannel(&raw, &seven, &seven);
    EXPECT_EQ(raw, nullptr);
    table.RemoveValueChannel(&raw);
    EXPECT_EQ(raw, nullptr);
}

TEST(SlotTable, FillWithMinusOne)
{
    int32_t values[1024];
    for (int32_t& v : values)
        v = 3;
    // 1023 is one short of the array, so the last element acts as a guard: a fill that rounds up
    // to whole blocks would overwrite its 3.
    SlotTable::FillWithMinusOne(values, 1023);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(values[1022], -1);
    EXPECT_EQ(values[1023], 3);
}
}
